#pragma once
// The print window: a preview of the current printer's printable area, shrunk to the screen,
// with the picture placed on it at one of nine positions or stretched between the margins. The
// settings live in the print-list window (PrinterOptions), which floats above it. Printing turns
// a copy of the picture into a bitmap of the printed size and hands it to the printer object.
// Pictures also come in through the open dialog, a drop, or a scan; plot files and DXF drawings
// are drawn into a metafile first, so that they print like any picture.

#include "platform/ui/Dialogs.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Menus.h"
#include "printing/OptionUnit.h"

#include <string>
#include <vector>

class TBitmap;
class TDxfView;

class TPrinterForm : public TForm {
public:
    TPrinterForm();
    ~TPrinterForm() override;
    std::string ClassName() const override { return "TPrinterForm"; }

    // Components
    TPanel* Panel2;        // the page: the printable area at preview scale
    TImage* PrintImage;    // the preview picture
    TImage* Ml;            // left margin mark
    TImage* Mt;            // top margin mark
    TImage* PrinterCanvas; // the print copy, made anew at every print
    TPanel* Panel1;        // the wait box
    TLabel* Label2;        // "Wait"
    TLabel* Label1;        // what is being waited for
    TPanel* Panel3;        // the percentage
    TDxfView* DxfView;
    TPrinterSetupDialog* PrinterSetupDialog1;
    TTimer* Timer1; // the delayed relayout
    TTimer* Timer2; // progress of a drawing conversion
    TMainMenu* MainMenu1;
    TMenuItem *Menu1, *Print1, *PrinterSelect1, *ScannerSelect1, *Aquire1, *OpenPicture1, *SavePicture1, *ExitPrint1,
        *Close1, *Options2, *P1, *Cancel1;

    // Handlers the print-list window calls too.
    void OpenPicture1Click(TObject* Sender);
    void Button5Click(TObject* Sender);
    void PrintBtnClick(TObject* Sender);
    void Printer1Click(TObject* Sender);
    void AquireBtnClick(TObject* Sender);
    void OkBtnClick(TObject* Sender);
    void Zoom1Change(TObject* Sender);
    void Copys1Change(TObject* Sender);
    // The copies field left (or its number taken for a print): 0 or not a number becomes "1",
    // and the number keeps to the range of the field's arrows.
    void Copys1Exit(TObject* Sender);
    // Prints the files of the print list one after the other.
    void PrintList();

    void FormActivate(TObject* Sender);
    void FormClose(TObject* Sender, TCloseAction& Action);
    void FormCloseQuery(TObject* Sender, bool& CanClose);
    void FormKeyDown(TObject* Sender, WORD& Key, TShiftState Shift);
    void WMDropFiles(TObject* Sender, const std::vector<std::string>& Files);
    void Timer1Timer(TObject* Sender);
    void Timer2Timer(TObject* Sender);
    void UpDateForm();
    void Calc();
    void GetScanner(TObject* Sender);
    void Options2Click(TObject* Sender);
    void ExitBtnClick(TObject* Sender);
    void Cancel1Click(TObject* Sender);
    void PrintImageProgress(TObject* Sender, TProgressStage Stage, BYTE PercentDone, bool RedrawNow, const TRect& R,
                            const std::string& Msg);

    // The window's layout state: margins in device pixels while a print is prepared and in
    // preview pixels after a layout; the page and the zoomed picture likewise.
    int LeftMargin = 0;
    int TopMargin = 0;
    int PageWidth = 0;
    int PageHeight = 0;
    int ZoomWidth = 0;
    int ZoomHeight = 0;
    int TickCount = 0;
    long double ScreenFactor = 1;
    long double ZoomPercent = 100;
    // The setting "Twain", and during a scan the scan file's path.
    std::string ScannerText;
    bool Dropped = false;
    bool Converting = false;
    bool Activated = false;
    // A print is under way (it lets messages through, so handlers can run meanwhile).
    bool PrintRunning() const { return printRunning_; }

private:
    TPrinterOptions& Options();
    void SetAquireEnabled(bool enabled);
    // A field of the options window the user is typing into: its text stays as typed (an
    // emptied or half-typed number is not put right under the caret); the rules take it when
    // the field is left or the picture printed.
    bool Typing(TEdit* field);
    // A margin or zoom field being typed into holds no number yet.
    bool HalfTyped();
    // Both margin fields no less than the printing offset; a field that is not a number raises
    // the class library's conversion error.
    void ClampMargins();
    // The margins as the relayout takes them: clamped, and both fields not being typed into
    // "10" when one is not a number.
    void TakeMargins();
    // The margin fields in device pixels of the printable area.
    void DeviceMargins(int& left, int& top);
    // Plot files and drawings drawn into the drawing metafile, which becomes the preview.
    void Drawing();
    void CentreWaitBox();
    void LoadScan(const std::string& path);

    bool printRunning_ = false;
    bool relayoutRunning_ = false;
    bool closeAfterPrint_ = false;
    // The last picture saved from this showing of the window; empty when none was.
    std::string savedPicture_;
};

extern TFormVariable<TPrinterForm> PrinterForm;
// Set by the main window: the print window scans a page instead of taking the main picture.
extern bool CopyToPrinter;
// Stops list printing before the next file.
extern bool ListCancel;
// The bitmap handed to the printer, made for each print and freed after it.
extern TBitmap* PrintJobBitmap;
