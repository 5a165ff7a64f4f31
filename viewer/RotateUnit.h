#pragma once
// The rotate window: the angle in whole degrees and the colour of the uncovered corners.
// RotatePicture sets the border swatch to the picture's bottom-left colour before it shows the
// window and reads Ok, the angle text and the swatch afterwards.

#include "platform/ui/Dialogs.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"

class TRotateForm : public TForm {
public:
    TRotateForm();
    std::string ClassName() const override { return "TRotateForm"; }

    TLabel* Label1;     // "Rotate"
    TEdit* Edit1;       // the angle
    TLabel* Label2;     // "Deg."
    TLabel* Label3;     // "BorderColor  --->"
    TPanel* Panel1;     // the border colour
    TLabel* Label4;     // "Or --->"
    TPanel* Panel2;     // the desktop background colour
    TButton* Button1;   // "Rotate"
    TButton* CancelBtn; // "Cancel"
    TColorDialog* ColorDialog1;

    void FormActivate(TObject* Sender);
    void Edit1Change(TObject* Sender);
    void Edit1KeyDown(TObject* Sender, WORD& Key, TShiftState Shift);
    void Panel1Click(TObject* Sender);
    void Panel2Click(TObject* Sender);
    void Button1Click(TObject* Sender);
    void CancelBtnClick(TObject* Sender);

    // "Rotate" was pressed with an angle other than 0.
    bool Ok = false;
};

extern TFormVariable<TRotateForm> RotateForm;

// What the angle edit shows for a typed text: the absolute value of the whole number modulo
// 360, "0" for anything that is no whole number.
std::string NormalizeAngleText(const std::string& text);
