/*
 * Builds the transparent-colour window in code: a check box, a colour swatch that opens a colour
 * dialog when clicked, and Ok and Cancel buttons. Ok, or Enter in the form, on the Ok button or on
 * the check box, sets Ok and closes the window; Cancel clears Ok and closes it.
 */
#include "viewer/GifUnit.h"

TFormVariable<TGifForm> GifForm;

TGifForm::TGifForm()
{
    Name = "GifForm";
    SetCaption("TransparentColor");
    SetBorderStyle(bsSingle);
    SetBorderIcons(0);
    SetFormStyle(fsStayOnTop);
    SetPosition(poScreenCenter);
    SetClientWidth(305);
    SetClientHeight(71);

    CheckBox1 = new TCheckBox(this);
    CheckBox1->Name = "CheckBox1";
    CheckBox1->SetCaption("With this color as Transparent-Color   --->");
    CheckBox1->SetBounds(8, 10, 240, 17);
    CheckBox1->SetChecked(true);

    Panel1 = new TPanel(this);
    Panel1->Name = "Panel1";
    Panel1->SetBounds(256, 6, 41, 25);
    Panel1->SetBevelOuter(bvLowered);
    Panel1->SetHint("Click to Change color.");
    Panel1->SetShowHint(true);
    Panel1->OnClick = std::bind_front(&TGifForm::Panel1Click, this);

    Button1 = new TButton(this);
    Button1->Name = "Button1";
    Button1->SetCaption("Ok");
    Button1->SetBounds(64, 40, 75, 25);
    Button1->OnClick = std::bind_front(&TGifForm::Button1Click, this);

    Button2 = new TButton(this);
    Button2->Name = "Button2";
    Button2->SetCaption("Cancel");
    Button2->SetBounds(166, 40, 75, 25);
    Button2->OnClick = std::bind_front(&TGifForm::Button2Click, this);

    ColorDialog1 = new TColorDialog(this);

    // One handler serves the form and both controls, so Enter acts as Ok wherever the focus is
    // among them.
    auto keys = std::bind_front(&TGifForm::FormKeyDown, this);
    OnKeyDown = keys;
    Button1->OnKeyDown = keys;
    CheckBox1->OnKeyDown = keys;
    OnActivate = std::bind_front(&TGifForm::FormActivate, this);
}

// Ok is cleared each time the window is activated, so an Ok from an earlier showing never carries
// over to this one.
void TGifForm::FormActivate(TObject*) { Ok = false; }

void TGifForm::FormKeyDown(TObject*, WORD& Key, TShiftState)
{
    if (Key == VK_RETURN)
        Button1Click(Button1);
}

void TGifForm::Panel1Click(TObject*)
{
    // The dialog opens at the swatch's current colour; if the dialog is cancelled, the swatch
    // keeps its colour.
    ColorDialog1->Color = Panel1->Color();
    if (ColorDialog1->Execute())
        Panel1->SetColor(ColorDialog1->Color);
}

void TGifForm::Button1Click(TObject*)
{
    Ok = true;
    Close();
}

void TGifForm::Button2Click(TObject*)
{
    Ok = false;
    Close();
}
