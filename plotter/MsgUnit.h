#pragma once
// Unit MsgUnit: the small hint window about exporting metafiles, WPG pictures and DXF drawings
// as HPGL through the HP 7475A plotter driver: which driver to choose, that it must print to a
// file, and how its pen palette should be set. It is created at start-up and centred on the
// plotter window's client area at every command there; nothing shows it.

#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"

#include <string>

class TMessageForm : public TForm {
public:
    TMessageForm();
    std::string ClassName() const override { return "TMessageForm"; }

    TPanel* Panel1;
    TLabel* TitleLabel;
    TLabel* TextLabel;
    TPanel* LegendPanel;
    TPanel* PenPanels[6]; // pens 1 to 6: black, blue, green, red, fuchsia, aqua
    TCheckBox* CheckBox1;
    TButton* Button1;

    void FormActivate(TObject* Sender);
    void Button1Click(TObject* Sender);
    // Enter closes the window (on the form, the button and the check box).
    void FormKeyDown(TObject* Sender, WORD& Key, TShiftState Shift);
    // A checked box stores the setting "Message" as "Not Show".
    void CheckBox1Click(TObject* Sender);
    // Centred on the plotter window's client area as it was at its last command (ViewerBounds).
    void CentreOnPlotter();

protected:
    void Activate() override;
};

// The text the hint shows: four lines, each break a line feed and a carriage return.
std::string DriverHintText();

extern TFormVariable<TMessageForm> MessageForm;

// The plotter window's commands centre the hint window on its client area. The window is made
// on first use: one not made yet is not made for this, it takes its place when it is made.
void CentreMessageForm();
