#pragma once
// Unit PlotOptions: the plotter options window. Shown modally by ShowPlotOptions (Plotters.h)
// with one of four panels: resize a plot into a new HPGL file, plot it to a port, edit the pen
// palette, or set the drawing scale for measuring. Its Ok and Plot buttons only fill the shared
// state of the plotter unit (speed, factor, offsets, target, the pending flag); the output pass
// runs after the window has closed. The window's fields that the loader reads and writes live in
// PlotOptionFields: the window shows them on activation and writes its edits back into them.
// Its settings ("Port", "Speed", "Pen1" to "Pen6", "Color", "FormatSize") are kept in the
// settings store.
//
// The class carries its unit's name as a namespace while the plotter window's placeholder of
// the same name is still there.

#include "platform/ui/ComCtrls.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"

#include <string>

namespace PlotOptions {

class TOptionForm : public TForm {
public:
    TOptionForm();
    std::string ClassName() const override { return "TOptionForm"; }

    TPanel* RezizePanel;
    TEdit* Edit2; // file name of the resized plot
    TRadioButton* FormatBtn;
    TRadioButton* PercentBtn;
    TEdit* Edit1;      // percentage
    TButton* Button11; // "Format"
    TCheckBox* ColorBtn1;
    TButton* PenColorBtn1;
    TButton* OkBtn;
    TButton* Button10; // "Cancel"

    TPanel* PlotPanel;
    TRadioButton* FormatBtns1;
    TRadioButton* PercentBtn1;
    TEdit* Edit3;     // percentage, kept equal to Edit1
    TButton* Button3; // "Format"
    TEdit* Edit5;     // pen speed
    TUpDown* UpDown2;
    TCheckBox* ColorBtn;
    TEdit* Edit4; // port
    TUpDown* UpDown1;
    TButton* PenColorBtn;
    TButton* PlotBtn;
    TButton* Button8; // "Cancel"

    TPanel* PalletPanel;
    TPanel* P[6]; // P1 to P6, the pens' colours
    TButton* OkBtn2;
    TButton* Button4; // "Restore"

    TPanel* ScalePanel;
    TEdit* Edit8;
    TEdit* Edit9;
    TButton* Button6; // "Ok"
    TButton* Button7; // "Cancel"

    TPanel* OffsetPanel;
    TEdit* Edit6; // offset x in millimetres
    TEdit* Edit7; // offset y in millimetres
    TCheckBox* PaperCenter;

    void FormActivate(TObject* Sender);
    void FormClose(TObject* Sender, TCloseAction& Action);
    void PaperCheck();
    // Pens 1 to 6 of PlotPens take the colours of P1 to P6.
    void PenColors();
    void Button11Click(TObject* Sender);
    void FormatBtnClick(TObject* Sender);
    void Edit1Change(TObject* Sender);
    void UpDown1Click(TObject* Sender, TUDBtnType Button);
    void ColorBtnClick(TObject* Sender);
    void PenColorBtn1Click(TObject* Sender);
    void OkBtn2Click(TObject* Sender);
    void P1Click(TObject* Sender);
    void Button4Click(TObject* Sender);
    void OkBtnClick(TObject* Sender);
    void Button8Click(TObject* Sender);
    void Button6Click(TObject* Sender);

private:
    // The window's edits into PlotOptionFields, and back.
    void StoreFields();
    void ShowFields();
    bool syncing_ = false;
};

extern TFormVariable<TOptionForm> OptionForm;

} // namespace PlotOptions

// A text as a number in the platform's format, else with "." as the decimal separator, else 0.
double ReadRealText(const std::string& text);
// Black -> blue -> green -> red -> fuchsia -> aqua -> black; any other colour stays.
TColor NextPenColor(TColor color);
