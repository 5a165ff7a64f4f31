#pragma once
// The resize window: the new size of a picture as a percent, a width or a height, with the
// aspect ratio kept, and for animations the looping of the result. The module state below is
// shared with the resize operations: they set the original size before the window shows and
// read the new size, the scale and the looping choice afterwards.

#include "platform/ui/ComCtrls.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"

// Size of the picture to resize; set by the caller before the window shows.
extern int ResizeOrigWidth;
extern int ResizeOrigHeight;
// The size entered, stored when "GO!" is pressed.
extern int ResizeNewWidth;
extern int ResizeNewHeight;
// Percent / 100 as last computed by Calculate; the animation resize scales by it.
extern long double ResizeScale;

class TResizeForm : public TForm {
public:
    TResizeForm();
    std::string ClassName() const override { return "TResizeForm"; }

    TPanel* Panel1;
    TLabel* Label1; // "Percent"
    TLabel* Label2; // "With"
    TLabel* Label3; // "Height"
    TEdit* Edit1;   // percent
    TEdit* Edit2;   // width
    TEdit* Edit3;   // height
    TCheckBox* CheckBox1;
    TButton* Button1; // "GO!"
    TButton* Button2; // "Cancel"
    TPanel* Panel5;   // looping of an animation, in the buttons' place
    TRadioButton* Loop;
    TRadioButton* RepeatLoop;
    TLabel* Label4; // "Repeat Count"
    TEdit* Edit4;
    TUpDown* UpDown1;

    void FormActivate(TObject* Sender);
    void FormClose(TObject* Sender, TCloseAction& Action);
    void Edit1Change(TObject* Sender);
    void Edit1KeyDown(TObject* Sender, WORD& Key, TShiftState Shift);
    void Button1MouseMove(TObject* Sender, TShiftState Shift, int X, int Y);
    void Button1Click(TObject* Sender);
    void Button2Click(TObject* Sender);
    void LoopClick(TObject* Sender);

    // Makes the three edits agree: the one changed last decides, the aspect ratio is kept,
    // halves round to even. A text that is no whole number, an original size of 0 or a result
    // beyond the integer range raises EConvertError and leaves the edits as they were.
    void Calculate();
    // The layout for an animation: the ratio always kept, the looping choice shown. FormClose
    // returns to the normal layout.
    void AnimationLayout();

    // The user changed an edit since the window showed and did not cancel.
    bool Changed = false;

private:
    bool percentChanged_ = false;
    bool widthChanged_ = false;
    bool heightChanged_ = false;
    bool calculating_ = false;
};

extern TFormVariable<TResizeForm> ResizeForm;
