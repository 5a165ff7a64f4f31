/*
 * Runs the rotate dialog: an edit that keeps a whole angle from 0 to 359, a swatch for the border
 * colour, and Rotate and Cancel buttons that set Ok and close. The border colour comes from the
 * colour dialog, or from the desktop background when that dialog is cancelled or the second swatch
 * is clicked. Each activation resets the angle to "0" and Ok to false, so a window closed any
 * other way reads as cancelled.
 */
#include "viewer/RotateUnit.h"

#include "platform/base/SysUtils.h"

#include <algorithm>
#include <cstdlib>

TFormVariable<TRotateForm> RotateForm;

std::string NormalizeAngleText(const std::string& text)
{
    int value = 0;
    // Text that is no whole number, such as "" or "12a", shows as "0"; "-725" gives 725 % 360 = 5.
    if (!TryStrToInt(text, value))
        return "0";
    // In 64 bits, so that the smallest integer has an absolute value too.
    return IntToStr(std::llabs(int64_t(value)) % 360);
}

TRotateForm::TRotateForm()
{
    Name = "RotateForm";
    SetCaption("Rotate Picture");
    SetBorderStyle(bsSingle);
    SetBorderIcons(0);
    SetPosition(poScreenCenter);
    SetClientWidth(193);
    SetClientHeight(104);

    Label1 = NewLabel(this, "Label1", "Rotate", 8, 12);
    Edit1 = new TEdit(this);
    Edit1->Name = "Edit1";
    Edit1->SetBounds(56, 8, 65, 21);
    Edit1->SetText("0");
    Label2 = NewLabel(this, "Label2", "Deg.", 128, 12);
    Label3 = NewLabel(this, "Label3", "BorderColor  --->", 8, 44);
    Panel1 = new TPanel(this);
    Panel1->Name = "Panel1";
    Panel1->SetBounds(112, 40, 25, 21);
    Panel1->SetHint("Click to Change Color.");
    Panel1->SetShowHint(true);
    Panel1->OnClick = std::bind_front(&TRotateForm::Panel1Click, this);
    Label4 = NewLabel(this, "Label4", "Or --->", 140, 44);
    Panel2 = new TPanel(this);
    Panel2->Name = "Panel2";
    // The swatch sits right of the label's text as the fonts here measure it, so that the
    // arrow is not drawn under it; the window's edge keeps it inside.
    Panel2->SetBounds(std::min(std::max(168, Label4->Left() + Label4->Width() + 2), ClientWidth() - 17 - 2), 40, 17,
                      21);
    Panel2->SetHint("BackGround Color");
    Panel2->SetShowHint(true);
    Panel2->SetColor(ColorToRGB(clBackground));
    Panel2->OnClick = std::bind_front(&TRotateForm::Panel2Click, this);

    Button1 = new TButton(this);
    Button1->Name = "Button1";
    Button1->SetCaption("Rotate");
    Button1->SetBounds(16, 72, 75, 25);
    Button1->OnClick = std::bind_front(&TRotateForm::Button1Click, this);
    CancelBtn = new TButton(this);
    CancelBtn->Name = "CancelBtn";
    CancelBtn->SetCaption("Cancel");
    CancelBtn->SetBounds(104, 72, 75, 25);
    CancelBtn->OnClick = std::bind_front(&TRotateForm::CancelBtnClick, this);

    ColorDialog1 = new TColorDialog(this);

    Edit1->OnChange = std::bind_front(&TRotateForm::Edit1Change, this);
    Edit1->OnKeyDown = std::bind_front(&TRotateForm::Edit1KeyDown, this);
    OnActivate = std::bind_front(&TRotateForm::FormActivate, this);
}

void TRotateForm::FormActivate(TObject*)
{
    Edit1->SetText("0");
    Ok = false;
}

void TRotateForm::Edit1Change(TObject*)
{
    // Rewriting the text fires this again; the second time the text is already as it should be.
    std::string shown = NormalizeAngleText(Edit1->Text());
    // Typing "365" rewrites the text to "5"; the call that rewrite fires finds "5" unchanged and
    // stops there.
    if (shown != Edit1->Text())
        Edit1->SetText(shown);
}

void TRotateForm::Edit1KeyDown(TObject*, WORD& Key, TShiftState)
{
    // Enter acts as the Rotate button with the text as it stands.
    if (Key == VK_RETURN)
        Button1Click(Button1);
}

void TRotateForm::Panel1Click(TObject*)
{
    // The dialog opens on the swatch's current colour; cancelling it sets the background colour
    // rather than keeping the old one.
    ColorDialog1->Color = Panel1->Color();
    Panel1->SetColor(ColorDialog1->Execute() ? ColorDialog1->Color : ColorToRGB(clBackground));
}

void TRotateForm::Panel2Click(TObject*) { Panel1->SetColor(ColorToRGB(clBackground)); }

void TRotateForm::Button1Click(TObject*)
{
    Ok = Edit1->Text() != "0";
    Close();
}

void TRotateForm::CancelBtnClick(TObject*)
{
    Ok = false;
    Close();
}
