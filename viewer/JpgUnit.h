#pragma once
// The JPEG options window: the compression quality on a bar from "Poor" to "Good". The JPEG
// conversions read Ok and the bar's position; the bar keeps its position between showings.

#include "platform/ui/ComCtrls.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"

class TJpgForm : public TForm {
public:
    TJpgForm();
    std::string ClassName() const override { return "TJpgForm"; }

    TLabel* Label1; // "CompressionQuality"
    TLabel* Label2; // "Poor"
    TLabel* Label3; // "Good"
    TLabel* Label4; // "0"
    TLabel* Label5; // "50"
    TLabel* Label6; // "100"
    TTrackBar* TrackBar;
    TPanel* Panel2; // shows the bar's position
    TButton* Button1;
    TButton* Button2;

    void FormActivate(TObject* Sender);
    void FormKeyDown(TObject* Sender, WORD& Key, TShiftState Shift);
    void TrackBarChange(TObject* Sender);
    void Button1Click(TObject* Sender);
    void Button2Click(TObject* Sender);

    // The window was left with "Ok" (or Enter); closing it otherwise leaves false.
    bool Ok = false;
};

extern TFormVariable<TJpgForm> JpgForm;
