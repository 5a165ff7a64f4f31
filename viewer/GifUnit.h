#pragma once
// The GIF options window: whether a colour of the picture becomes the transparent colour, and
// which. ConvertToGif sets the swatch to the picture's bottom-left colour before it shows the
// window and reads Ok, the check box and the swatch afterwards.

#include "platform/ui/Dialogs.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"

class TGifForm : public TForm {
public:
    TGifForm();
    std::string ClassName() const override { return "TGifForm"; }

    TCheckBox* CheckBox1;
    TPanel* Panel1; // the colour swatch
    TButton* Button1;
    TButton* Button2;
    TColorDialog* ColorDialog1;

    void FormActivate(TObject* Sender);
    void FormKeyDown(TObject* Sender, WORD& Key, TShiftState Shift);
    void Panel1Click(TObject* Sender);
    void Button1Click(TObject* Sender);
    void Button2Click(TObject* Sender);

    // The window was left with "Ok" (or Enter).
    bool Ok = false;
};

extern TFormVariable<TGifForm> GifForm;
