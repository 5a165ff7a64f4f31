#pragma once
// Unit CadUnit: the plotter window. It shows one file at a time on its zoom panel: HPGL plots
// (tested, converted when the loader cannot read them, loaded and drawn into a 2048 x 1454
// metafile), DXF drawings (drawn into the same metafile by the drawing panel) and metafiles
// (WPG converted to one first). It exports HPGL, DXF and metafiles, re-plots HPGL into a file
// or to a plotter, prints, measures in millimetres between two clicks and shows the mouse
// position in plotter or drawing units.
//
// The window works on the main window's shared state: the main window's open dialog holds the
// file on show (its file name is the window's open file throughout), CurrentExt names its kind,
// CloseAll tells the main window whether to close too when this window closes, and the window
// leaves its picture on the clipboard for the main window when it closes.

#include "platform/graphics/Metafile.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Menus.h"
#include "platform/ui/StdCtrls.h"
#include "plotter/MsgUnit.h"
#include "plotter/PlotOptions.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TDxfView;
class TMonitor;

class THpglForm : public TForm {
public:
    THpglForm();
    ~THpglForm() override;
    std::string ClassName() const override { return "THpglForm"; }

    // Components
    TPanel* Panel1;
    TLabel* Menu1;
    TLabel* Redraw1;
    TLabel* GaugeLabel;
    TLabel* Measure1;
    TDxfView* DxfView;
    TMonitor* Monitor1;
    TPrinterSetupDialog* PrinterSetupDialog;
    TPopupMenu* PopupMenu1;
    TTimer* Timer1;
    TMenuItem *Open1, *Export1, *Hpg1, *Dxf1, *Wmf1, *ReSize1, *Print1, *Plot1, *Scale1, *Options1, *PenColor1, *Exit1,
        *Exit2;

    // Handlers
    void FormActivate(TObject* Sender);
    void FormClose(TObject* Sender, TCloseAction& Action);
    void FormResize(TObject* Sender);
    void FormKeyDown(TObject* Sender, WORD& Key, TShiftState Shift);
    void FormMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
    void FormMouseMove(TObject* Sender, TShiftState Shift, int X, int Y);
    void Timer1Timer(TObject* Sender);
    void WMDropFiles(TObject* Sender, const std::vector<std::string>& Files);
    // Every menu item and the three labels; with the form itself as sender it only refreshes
    // the window (the common prologue and epilogue, no command).
    void Menu1Click(TObject* Sender);

    // Shows the open file.
    void RunFile();
    // The busy state (menu hidden, exports disabled, "Cancel" offered for HPGL) and the idle one.
    void DoDisable();
    void DoEnable();

protected:
    void Activate() override;

private:
    void BuildComponents();
    void BuildMenu();
    // The refresh's two halves around a command.
    void Prologue(TObject* Sender);
    void Epilogue();
    // The open file (the main window's open dialog) and the kind taken from it.
    std::string OpenFile() const;
    void SetOpenFile(const std::string& path);
    // Execute the save dialog for an export, remember and restore CurrentExt around SaveCheck;
    // true when the chosen file may be written.
    bool AskExportFile(const std::string& ext, const std::string& filter);
    void ExportDxf();
    void ExportMetafile();
    void ExportHpgl();
    void PrintPicture();
    void CancelRun();
    // Back to the last file shown without failure, after a failed or refused open.
    void BackToLastGood();
    void ShowCaption();
    // Runs a step whose error is reported as the class library reports an escaped one, so
    // that the rest of the command (the idle state above all) still runs.
    void Reported(const std::function<void()>& step);
    // The activation work runs once for each showing.
    bool activated_ = false;
    // A menu item chosen from the pop-up runs after the click on "Menu" is finished.
    bool inPopup_ = false;
    TObject* chosen_ = nullptr;
    // The converted copy TestFile made last: a copy that the loader still cannot read is not
    // converted again.
    std::string convertedCopy_;
};

// State of the unit, one copy for the process.
// Shared so that a load that is running when the window closes keeps its metafile to the end.
extern std::shared_ptr<TMetafile> CadMetafile;
extern std::string CadMetafileComment;
extern std::string LastGoodFile;
extern std::string LastFileDate;
extern int32_t ViewerCancelled;
extern int32_t MeasureStep;
struct TMeasurePoint {
    double x = 0, y = 0;
};
extern TMeasurePoint MeasureFirstPoint;

// The modification date and time of the file as text; empty when the file cannot be found.
void FileDateText(const std::string& path, std::string& text);
// The short form of a path, or the path itself when it has none.
void ShortPath(const std::string& path, std::string& text);

extern TFormVariable<THpglForm> HpglForm;

// The options window is created at start-up with the other windows.
using PlotOptions::OptionForm;
using PlotOptions::TOptionForm;
