/*
 * Builds the hint window's controls in code, sets its text each time it activates, closes it on Ok
 * or Enter and centres it on the plotter window's client area. CentreMessageForm sets a file-level
 * flag as well as moving a window that exists, so a window made later centres itself in its
 * constructor.
 */
#include "plotter/MsgUnit.h"

#include "platform/base/SysUtils.h"
#include "plotter/Plotters.h"
#include "viewer/Helpers.h"

#include <functional>

TFormVariable<TMessageForm> MessageForm;

namespace {

// The plotter window has placed the hint window at least once.
bool placedOnPlotter = false;

} // namespace

void CentreMessageForm()
{
    placedOnPlotter = true;
    // Made() is asked rather than creating the window, so a call before it exists only sets the
    // flag.
    if (TMessageForm* form = MessageForm.Made())
        form->CentreOnPlotter();
}

std::string DriverHintText()
{
    return "For Wmf, Emf, Wmf, Dxf to Plt select\n\r"
           "the HP 7475A printer driver which \n\r"
           "comes with your Windows version\n\r"
           "and configure \"print to file\".";
}

TMessageForm::TMessageForm()
{
    Name = "MessageForm";
    SetCaption(std::string(24, ' ') + "Hint");
    SetBorderStyle(bsSingle);
    SetBorderIcons(0);
    Font().SetName("MS Sans Serif");
    Font().SetSize(8);
    SetClientWidth(222);
    SetClientHeight(310);
    // The same handler is bound to the check box and the button further down, so Enter closes the
    // window whichever of the three has the keys.
    OnKeyDown = std::bind_front(&TMessageForm::FormKeyDown, this);

    Panel1 = new TPanel(this);
    Panel1->Name = "Panel1";
    Panel1->SetAlign(alClient);

    TitleLabel = new TLabel(Panel1);
    TitleLabel->Name = "TitleLabel";
    TitleLabel->SetAutoSize(false);
    TitleLabel->SetAlignment(taCenter);
    TitleLabel->SetBounds(3, 12, 216, 16);
    TitleLabel->Font().SetStyle(fsBold);
    TitleLabel->SetCaption("DXF-Emf-WMF-WPG To PLT");

    TextLabel = new TLabel(Panel1);
    TextLabel->Name = "TextLabel";
    TextLabel->SetLeft(16);
    TextLabel->SetTop(40);

    LegendPanel = new TPanel(Panel1);
    LegendPanel->Name = "LegendPanel";
    LegendPanel->SetBounds(16, 104, 193, 145);
    TLabel* legend = new TLabel(LegendPanel);
    legend->SetCaption("Configure Pen Color Pallet Like This.");
    legend->SetLeft(8);
    legend->SetTop(6);
    // The pen order of the plot output and of the palette cycle.
    const TColor pens[6] = {clBlack, clBlue, clGreen, clRed, clFuchsia, clAqua};
    // Rows are 19 pixels apart from 26, each label 2 pixels below its swatch: pen 3 (i = 2) has
    // its swatch at 64 and its label at 66.
    for (int i = 0; i < 6; ++i) {
        int top = 26 + i * 19;
        TLabel* pen = new TLabel(LegendPanel);
        pen->SetCaption("Pen" + std::to_string(i + 1));
        pen->SetLeft(24);
        pen->SetTop(top + 2);
        PenPanels[i] = new TPanel(LegendPanel);
        PenPanels[i]->Name = "PenPanel" + std::to_string(i + 1);
        PenPanels[i]->SetBounds(80, top, 89, 16);
        PenPanels[i]->SetColor(pens[i]);
    }

    CheckBox1 = new TCheckBox(Panel1);
    CheckBox1->Name = "CheckBox1";
    CheckBox1->SetCaption("Do not show again");
    CheckBox1->SetBounds(16, 258, 140, 17);
    CheckBox1->OnClick = std::bind_front(&TMessageForm::CheckBox1Click, this);

    Button1 = new TButton(Panel1);
    Button1->Name = "Button1";
    Button1->SetCaption("Ok");
    Button1->SetBounds(74, 280, 75, 25);
    Button1->OnClick = std::bind_front(&TMessageForm::Button1Click, this);
    for (TWinControl* c : {static_cast<TWinControl*>(CheckBox1), static_cast<TWinControl*>(Button1)})
        c->OnKeyDown = std::bind_front(&TMessageForm::FormKeyDown, this);
    // A window made after the plotter window's first command is centred at once, as if it had been
    // there for that call.
    if (placedOnPlotter)
        CentreOnPlotter();
}

void TMessageForm::CentreOnPlotter()
{
    // Width() is the whole window, not the 222-pixel client: a client area 800 wide and a window
    // 230 wide give (800 − 230) · 0.5 = 285 past the area's left edge.
    SetLeft(int(Round((ViewerBounds.ClientWidth - Width()) * 0.5)) + ViewerBounds.Left);
    SetTop(int(Round((ViewerBounds.ClientHeight - Height()) * 0.5)) + ViewerBounds.Top);
}

void TMessageForm::Activate()
{
    // The text is set on every activation, before the base class's activation runs.
    FormActivate(this);
    TForm::Activate();
}

void TMessageForm::FormActivate(TObject*) { TextLabel->SetCaption(DriverHintText()); }

void TMessageForm::Button1Click(TObject*) { Close(); }

void TMessageForm::FormKeyDown(TObject*, WORD& Key, TShiftState)
{
    if (Key == VK_RETURN)
        Close();
}

void TMessageForm::CheckBox1Click(TObject*)
{
    // Nothing reads the setting; it is kept as the window has always stored it.
    if (CheckBox1->Checked())
        StoreSetting("Message", "Not Show");
}
