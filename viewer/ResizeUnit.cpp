/*
 * Builds the resize window's controls in code and binds every handler to this instance. The three
 * edits stay in step through flags: Edit1Change records which edit the user typed in, and
 * Calculate, run on Enter or on any pointer move over the window, derives the other two from it.
 * "GO!" copies the width and height edits into the module state and closes, while Cancel closes
 * with Changed cleared.
 */
#include "viewer/ResizeUnit.h"

#include "platform/base/Exceptions.h"
#include "platform/base/SysUtils.h"

#include <climits>
#include <cmath>

TFormVariable<TResizeForm> ResizeForm;

int ResizeOrigWidth = 0;
int ResizeOrigHeight = 0;
int ResizeNewWidth = 0;
int ResizeNewHeight = 0;
// A scale of 1 leaves an animation unscaled until Calculate writes a percent.
long double ResizeScale = 1;

namespace {

// Nearest whole number, halves to even; a value that is no number or does not fit an integer
// is refused as a text that is no valid integer would be.
int WholeNumber(long double value, const std::string& typed)
{
    // Under the default rounding mode halves go to even, so 2.5 gives 2 and 3.5 gives 4.
    long double r = std::nearbyintl(value);
    if (!std::isfinite(r))
        throw EConvertError("'" + typed + "' is not a valid integer value");
    // Checked before the cast, because converting an out-of-range value to int is undefined
    // behaviour.
    if (r < INT_MIN || r > INT_MAX)
        throw EConvertError("'" + FloatToStrF(double(r), ffFixed, 18, 0) + "' is not a valid integer value");
    return int(r);
}

// The percent that a typed side gives against the original side.
int PercentOf(int side, int original, const std::string& typed)
{
    // An original side of 0 would divide by zero, so it is reported as a bad typed value.
    if (original == 0)
        throw EConvertError("'" + typed + "' is not a valid integer value");
    // For example, a width of 150 against an original 200 gives 150 / 200 * 100 = 75.
    return WholeNumber((long double)side / original * 100, typed);
}

int SideOf(int percent, int original, const std::string& typed)
{
    // For example, 75 percent of an original 640 gives 480.
    return WholeNumber(percent * (long double)original * 0.01L, typed);
}

} // namespace

TResizeForm::TResizeForm()
{
    Name = "ResizeForm";
    SetCaption("Resize");
    SetBorderStyle(bsSingle);
    SetBorderIcons(0);
    SetFormStyle(fsStayOnTop);
    SetPosition(poScreenCenter);
    SetClientWidth(248);
    SetClientHeight(138);

    Panel1 = new TPanel(this);
    Panel1->Name = "Panel1";
    Panel1->SetBounds(8, 8, 232, 89);
    // Every edit gets the same 57 x 21 size; the texts given here are replaced by FormActivate.
    auto edit = [](TWinControl* parent, const std::string& name, const std::string& text, int left, int top) {
        TEdit* e = new TEdit(parent);
        e->Name = name;
        e->SetBounds(left, top, 57, 21);
        e->SetText(text);
        return e;
    };
    Label1 = NewLabel(Panel1, "Label1", "Percent", 12, 10);
    Label2 = NewLabel(Panel1, "Label2", "With", 88, 10);
    Label3 = NewLabel(Panel1, "Label3", "Height", 164, 10);
    Edit1 = edit(Panel1, "Edit1", "100", 12, 28);
    Edit2 = edit(Panel1, "Edit2", "0", 88, 28);
    Edit3 = edit(Panel1, "Edit3", "0", 164, 28);
    CheckBox1 = new TCheckBox(Panel1);
    CheckBox1->Name = "CheckBox1";
    CheckBox1->SetCaption("Keep aspect ratio");
    CheckBox1->SetBounds(12, 62, 150, 17);
    CheckBox1->SetChecked(true);

    Button1 = new TButton(this);
    Button1->Name = "Button1";
    Button1->SetCaption("GO!");
    Button1->SetBounds(32, 104, 75, 25);
    Button1->OnClick = std::bind_front(&TResizeForm::Button1Click, this);
    Button2 = new TButton(this);
    Button2->Name = "Button2";
    Button2->SetCaption("Cancel");
    Button2->SetBounds(140, 104, 75, 25);
    Button2->OnClick = std::bind_front(&TResizeForm::Button2Click, this);

    Panel5 = new TPanel(this);
    Panel5->Name = "Panel5";
    // Hidden here; AnimationLayout shows it and moves the buttons from 104 down to 160 so they
    // clear it.
    Panel5->SetBounds(8, 100, 232, 57);
    Panel5->SetVisible(false);
    Loop = new TRadioButton(Panel5);
    Loop->Name = "Loop";
    Loop->SetCaption("Looping");
    Loop->SetBounds(8, 8, 100, 17);
    RepeatLoop = new TRadioButton(Panel5);
    RepeatLoop->Name = "RepeatLoop";
    RepeatLoop->SetCaption("Repeat Forever");
    RepeatLoop->SetBounds(8, 32, 110, 17);
    RepeatLoop->SetChecked(true);
    Label4 = NewLabel(Panel5, "Label4", "Repeat Count", 124, 8);
    Edit4 = edit(Panel5, "Edit4", "1", 124, 26);
    // Disabled because "Repeat Forever" starts checked; LoopClick enables it only while "Looping"
    // is chosen.
    Edit4->SetEnabled(false);
    Edit4->SetColor(clBtnFace);
    UpDown1 = new TUpDown(Panel5);
    UpDown1->Name = "UpDown1";
    UpDown1->SetMin(1);
    UpDown1->SetMax(32767);
    UpDown1->SetPosition(1);
    UpDown1->SetAssociate(Edit4);
    Loop->OnClick = std::bind_front(&TResizeForm::LoopClick, this);
    RepeatLoop->OnClick = std::bind_front(&TResizeForm::LoopClick, this);

    // All three edits share these handlers, and Edit1Change tells them apart by Sender.
    for (TEdit* e : {Edit1, Edit2, Edit3}) {
        e->OnChange = std::bind_front(&TResizeForm::Edit1Change, this);
        e->OnKeyDown = std::bind_front(&TResizeForm::Edit1KeyDown, this);
    }
    // Moving the pointer towards "GO!" over any of these brings the edits up to date first.
    for (TControl* c : std::initializer_list<TControl*>{this, Panel1, Label2, Label3, CheckBox1, Button1, Panel5,
                                                        Label4, Loop, RepeatLoop})
        c->OnMouseMove = std::bind_front(&TResizeForm::Button1MouseMove, this);

    OnActivate = std::bind_front(&TResizeForm::FormActivate, this);
    OnClose = std::bind_front(&TResizeForm::FormClose, this);
}

void TResizeForm::FormActivate(TObject*)
{
    // ResizeOrigWidth and ResizeOrigHeight must be set before the window activates, or the edits
    // show stale sizes.
    Edit1->SetText("100");
    Edit2->SetText(IntToStr(ResizeOrigWidth));
    Edit3->SetText(IntToStr(ResizeOrigHeight));
    // Showing the original size is no change of the user's.
    percentChanged_ = widthChanged_ = heightChanged_ = false;
    Changed = false;
}

void TResizeForm::FormClose(TObject*, TCloseAction&)
{
    // Undoes AnimationLayout, so the next normal resize opens with the buttons in their usual
    // place.
    SetHeight(165);
    Button1->SetTop(104);
    Button2->SetTop(104);
    Panel5->SetVisible(false);
}

void TResizeForm::AnimationLayout()
{
    CheckBox1->SetEnabled(false);
    SetHeight(220);
    Button1->SetTop(160);
    Button2->SetTop(160);
    Panel5->SetVisible(true);
}

void TResizeForm::Edit1Change(TObject* Sender)
{
    // Skips the edits' own text writes during Calculate, so those writes set no flag.
    if (calculating_)
        return;
    if (Sender == Edit1)
        percentChanged_ = true;
    else if (Sender == Edit2)
        widthChanged_ = true;
    else if (Sender == Edit3)
        heightChanged_ = true;
    Changed = true;
}

void TResizeForm::Calculate()
{
    // With the box disabled (an animation) the ratio is always kept.
    if (!CheckBox1->Checked() && CheckBox1->Enabled())
        return;
    // StrToInt raises on a text that is no whole number, before any edit is rewritten.
    int p = StrToInt(Edit1->Text());
    int w = StrToInt(Edit2->Text());
    int h = StrToInt(Edit3->Text());
    // Only one source is used, taken in the order percent, width, height. For example, with an
    // original of 300 x 200 and a width of 100 typed, p = 33 and h = 66, because h comes from the
    // rounded percent.
    if (percentChanged_) {
        w = SideOf(p, ResizeOrigWidth, Edit1->Text());
        h = SideOf(p, ResizeOrigHeight, Edit1->Text());
    } else if (widthChanged_) {
        p = PercentOf(w, ResizeOrigWidth, Edit2->Text());
        h = SideOf(p, ResizeOrigHeight, Edit2->Text());
    } else if (heightChanged_) {
        p = PercentOf(h, ResizeOrigHeight, Edit3->Text());
        w = SideOf(p, ResizeOrigWidth, Edit3->Text());
    }
    // Writing the edits is no change of the user's.
    calculating_ = true;
    Edit1->SetText(IntToStr(p));
    Edit2->SetText(IntToStr(w));
    Edit3->SetText(IntToStr(h));
    // Clearing the flags makes a repeat call, as every mouse move makes, write the same values
    // again.
    percentChanged_ = widthChanged_ = heightChanged_ = false;
    calculating_ = false;
    // Derived from the rounded percent, so it can differ slightly from the typed width against the
    // original.
    ResizeScale = p * 0.01L;
}

void TResizeForm::Edit1KeyDown(TObject*, WORD& Key, TShiftState)
{
    if (Key == VK_RETURN) {
        Calculate();
        // Skipped if Calculate raises, so a bad entry never closes the window.
        Button1Click(Button1);
    }
}

void TResizeForm::Button1MouseMove(TObject*, TShiftState, int, int) { Calculate(); }

void TResizeForm::Button1Click(TObject*)
{
    // Reads the edits as they stand, which Calculate may not have brought into step if the pointer
    // did not move.
    ResizeNewWidth = StrToInt(Edit2->Text());
    ResizeNewHeight = StrToInt(Edit3->Text());
    Close();
}

void TResizeForm::Button2Click(TObject*)
{
    // The caller reads Changed as false and leaves the picture alone.
    Changed = false;
    Close();
}

void TResizeForm::LoopClick(TObject*)
{
    // The radio buttons exclude each other, so one check settles whether a repeat count applies.
    bool looping = Loop->Checked();
    Edit4->SetEnabled(looping);
    Edit4->SetColor(looping ? clWindow : clBtnFace);
}
