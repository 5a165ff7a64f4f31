/*
 * Builds the JPEG quality window in code and keeps one instance in JpgForm. The bar runs from 0 to
 * 100 with ticks every 5, and Panel2 shows its position through TrackBarChange. Each activation
 * resets Ok to false. The Ok button or Enter sets it and closes the window; Cancel clears it and
 * closes.
 */
#include "viewer/JpgUnit.h"

#include "platform/base/SysUtils.h"

TFormVariable<TJpgForm> JpgForm;

TJpgForm::TJpgForm()
{
    Name = "JpgForm";
    SetCaption("Jpg");
    SetBorderStyle(bsDialog);
    SetBorderIcons(biSystemMenu);
    SetPosition(poScreenCenter);
    SetClientWidth(347);
    SetClientHeight(149);

    Label1 = NewLabel(this, "Label1", "CompressionQuality", 0, 8);
    Label1->SetAutoSize(false);
    Label1->SetAlignment(taCenter);
    Label1->SetBounds(40, 8, 267, 16);
    Label2 = NewLabel(this, "Label2", "Poor", 8, 40);
    Label3 = NewLabel(this, "Label3", "Good", 312, 40);
    Label4 = NewLabel(this, "Label4", "0", 44, 72);
    Label5 = NewLabel(this, "Label5", "50", 166, 72);
    Label6 = NewLabel(this, "Label6", "100", 288, 72);

    TrackBar = new TTrackBar(this);
    TrackBar->Name = "TrackBar";
    TrackBar->SetBounds(40, 32, 267, 37);
    TrackBar->SetMin(0);
    TrackBar->SetMax(100);
    TrackBar->SetFrequency(5);
    TrackBar->OnChange = std::bind_front(&TJpgForm::TrackBarChange, this);

    Panel2 = new TPanel(this);
    Panel2->Name = "Panel2";
    Panel2->SetBounds(152, 92, 41, 21);
    Panel2->SetBevelOuter(bvLowered);
    // This must come after Panel2 is created: OnChange is already attached, and TrackBarChange
    // writes to Panel2.
    TrackBar->SetPosition(90); // shows "90" through TrackBarChange

    Button1 = new TButton(this);
    Button1->Name = "Button1";
    Button1->SetCaption("Ok");
    Button1->SetBounds(72, 118, 75, 25);
    Button1->OnClick = std::bind_front(&TJpgForm::Button1Click, this);

    Button2 = new TButton(this);
    Button2->Name = "Button2";
    Button2->SetCaption("Cancel");
    Button2->SetBounds(200, 118, 75, 25);
    Button2->OnClick = std::bind_front(&TJpgForm::Button2Click, this);

    // One handler is shared by the form, the bar and the Ok button, so Enter confirms from any of
    // them; the Cancel button does not get it.
    auto keys = std::bind_front(&TJpgForm::FormKeyDown, this);
    OnKeyDown = keys;
    TrackBar->OnKeyDown = keys;
    Button1->OnKeyDown = keys;
    OnActivate = std::bind_front(&TJpgForm::FormActivate, this);
}

// Every showing starts as not confirmed, so a window closed any other way leaves Ok false.
void TJpgForm::FormActivate(TObject*) { Ok = false; }

void TJpgForm::FormKeyDown(TObject*, WORD& Key, TShiftState)
{
    // Enter acts exactly like the Ok button, and other keys are passed over.
    if (Key == VK_RETURN)
        Button1Click(Button1);
}

void TJpgForm::TrackBarChange(TObject*) { Panel2->SetCaption(IntToStr(TrackBar->Position())); }

void TJpgForm::Button1Click(TObject*)
{
    Ok = true;
    Close();
}

void TJpgForm::Button2Click(TObject*)
{
    Ok = false;
    Close();
}
