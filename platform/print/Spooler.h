#pragma once
// The print spooler: the printers this machine offers, their device modes, information and
// device contexts, and print jobs. It plays the Windows spooler calls (EnumPrinters,
// OpenPrinter, DocumentProperties, CreateDC, StartDoc, ...) on three kinds of printer:
//
//   - every CUPS destination (driver "CUPS", port "CUPS:"): pages are drawn at device
//     resolution, encoded as one PDF and sent as one CUPS job;
//   - "PDF file" (driver "PDF", port "FILE:"), always present: the same PDF written to a file;
//   - "HP 7475A" (driver "HPPLOT", port "FILE:") while win.ini [Devices] names it and its driver
//     file "Hpplot.drv" lies in the printer driver folder: drawing becomes HPGL.
//
// A job with an output (TDocInfo::Output) is written to that file whatever the printer's port.
// A job on "FILE:" without an output asks OutputFileQuery for one, or fails.
//
// The default printer is win.ini [windows] "device" ("name,driver,port"). An installation that
// has no such entry yet gets the CUPS default (or "PDF file" when CUPS names none) the first
// time the printers are listed.

#include "platform/graphics/Canvas.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// Kinds of printer the spooler drives.
enum class TPrinterKind { Cups, PdfFile, Plotter };

// One printer of the list (EnumPrinters).
struct TPrinterInfo {
    std::string PrinterName;
    std::string DriverName;
    std::string PortName; // one port; the Windows 95 list may hold several separated by ","
    TPrinterKind Kind = TPrinterKind::Cups;
};

constexpr unsigned PRINTER_ENUM_LOCAL = 0x02, PRINTER_ENUM_CONNECTIONS = 0x04;
// Every printer, in list order: CUPS destinations, "PDF file", then the plotter when installed.
std::vector<TPrinterInfo> EnumPrinters(unsigned flags = PRINTER_ENUM_LOCAL);
// Writes win.ini [windows] "device" when the installation has none yet (see above).
void EnsureDefaultPrinter();

// Device mode: the settings of one printer (DEVMODE's fields that matter here).
constexpr DWORD DM_ORIENTATION = 0x00000001, DM_PAPERSIZE = 0x00000002, DM_COPIES = 0x00000100, DM_COLLATE = 0x00008000;
constexpr short DMORIENT_PORTRAIT = 1, DMORIENT_LANDSCAPE = 2;
constexpr short DMCOLLATE_FALSE = 0, DMCOLLATE_TRUE = 1;
constexpr short DMPAPER_LETTER = 1, DMPAPER_A4 = 9;
struct TDevMode {
    std::string dmDeviceName;
    DWORD dmFields = 0;
    short dmOrientation = DMORIENT_PORTRAIT; // any value other than 1 is landscape
    short dmPaperSize = DMPAPER_A4;
    short dmCopies = 1;
    short dmCollate = DMCOLLATE_TRUE;
};

// A printer opened with OpenPrinter.
class TPrinterHandle;
using HPRINTER = TPrinterHandle*;
// Opens a printer by its name; false (and *printer null) when there is no such printer.
bool OpenPrinter(const std::string& printerName, HPRINTER* printer);
bool ClosePrinter(HPRINTER printer);

constexpr int DM_OUT_BUFFER = 2, DM_IN_BUFFER = 8;
// Mode 0: the size of the printer's device mode (> 0). DM_OUT_BUFFER: fills out with the
// printer's defaults, or with in merged over them under DM_IN_BUFFER; 1 (IDOK). Negative on failure.
int DocumentProperties(HPRINTER printer, const std::string& deviceName, TDevMode* out, const TDevMode* in, int mode);

// Page geometry in device pixels for the orientation asked for.
struct TPageGeometry {
    int DpiX = 300, DpiY = 300;
    int PhysicalWidth = 0, PhysicalHeight = 0;
    int OffsetX = 0, OffsetY = 0; // printable area from the paper's top-left corner
    int Width = 0, Height = 0;    // printable area
};
// Paper of width x length with its margins (all in hundredths of a millimetre, as CUPS gives
// them) at a resolution, turned for landscape: the paper's left edge becomes the top.
TPageGeometry GeometryFromMedia(int width, int length, int left, int top, int right, int bottom, int dpiX, int dpiY,
                                bool landscape);

// Information and device contexts. The context is the canvas device of the printer: drawing
// goes to the page of the running job, device coordinates count from the printable area's
// top-left corner, and GetDeviceCaps answers HORZRES, VERTRES, LOGPIXELSX/Y, PHYSICALWIDTH,
// PHYSICALHEIGHT, PHYSICALOFFSETX/Y, TECHNOLOGY, RASTERCAPS and the rest.
class TPrinterDC;
using HDC = TPrinterDC*;
// Null when the device is not a printer of the list (driver may be empty; the device name
// decides). The device mode is copied; without one the printer's defaults apply.
HDC CreateDC(const std::string& driver, const std::string& device, const std::string& port, const TDevMode* deviceMode);
HDC CreateIC(const std::string& driver, const std::string& device, const std::string& port, const TDevMode* deviceMode);
// Ends a running job as AbortDoc does, then frees the context.
bool DeleteDC(HDC dc);

// Escapes answered by printer contexts.
constexpr int GETPHYSPAGESIZE = 12, GETPRINTINGOFFSET = 13;
// Fills out; > 0 when the escape is known.
int Escape(HDC dc, int escape, TPoint* out);

// Jobs. Failures give a result <= 0 and leave the reason in LastPrintError().
struct TDocInfo {
    std::string DocName; // the job's title as the spooler shows it
    std::string Output;  // a file to write instead of the printer's port; empty: the port
};
// Called while a job spools (at StartDoc, between pages and while data is sent): it may run
// the program's message loop; false cancels the job.
using TAbortProc = std::function<bool(HDC dc, int error)>;
int SetAbortProc(HDC dc, TAbortProc proc);
int StartDoc(HDC dc, const TDocInfo& info); // the job id (> 0)
int StartPage(HDC dc);
int EndPage(HDC dc);
int EndDoc(HDC dc);
int AbortDoc(HDC dc);
std::string LastPrintError();
// Empty while the print service answers; otherwise the message that says it cannot be reached,
// and where it was looked for. A printer of the service that cannot be found then is not gone,
// only out of reach.
std::string PrintServiceUnreachable();
// After an EndDoc that sent its job: why the job waits instead of printing (a stopped queue
// holds it, with the queue's state message); empty when it is on its way.
std::string LastPrintNotice();

// Asked for the file of a job on "FILE:" that has no output; an empty answer cancels the job.
// The printing layer installs a file dialog here.
extern std::function<std::string(const std::string& docName)> OutputFileQuery;

class TPrintJob;

class TPrinterDC : public TCanvasDevice {
public:
    TPrinterDC(const TPrinterInfo& printer, const TDevMode& mode, bool informationOnly);
    ~TPrinterDC() override;

    const TPrinterInfo& Printer() const { return printer_; }
    const TDevMode& Mode() const { return mode_; }
    const TPageGeometry& Geometry() const { return geometry_; }
    bool InformationOnly() const { return informationOnly_; }
    // The job running on this context, or nullptr.
    TPrintJob* Job() const { return job_.get(); }

    TSize Size() const override;
    int DeviceCaps(int index) const override;
    void Polyline(const TDrawState& st, const TPoint* points, int count) override;
    void PolyPolygon(const TDrawState& st, const TPoint* points, const int* counts, int polygons) override;
    void PolyBezier(const TDrawState& st, const TPoint* points, int count) override;
    void Rectangle(const TDrawState& st, const TRect& r) override;
    void RoundRect(const TDrawState& st, const TRect& r, int ellipseWidth, int ellipseHeight) override;
    void Ellipse(const TDrawState& st, const TRect& r) override;
    void ArcShape(const TDrawState& st, TArcKind kind, const TRect& r, TPoint start, TPoint end) override;
    void TextOut(const TDrawState& st, int x, int y, unsigned options, const TRect* rect, const std::string& text,
                 const int* dx) override;
    TSize TextExtent(const TDrawState& st, const std::string& text) override;
    TTextMetric TextMetrics(const TDrawState& st) override;
    void FillRect(const TDrawState& st, const TRect& r) override;
    TColor GetPixel(const TDrawState& st, int x, int y) override;
    void SetPixel(const TDrawState& st, int x, int y, TColor color) override;
    void StretchBlt(const TDrawState& st, const TRect& dest, const TBitmap* src, const TRect& srcRect, DWORD rop,
                    TColor srcBkColor, const TBitmap* mask, TPoint maskOrg, DWORD backRop) override;
    void FloodFill(const TDrawState& st, int x, int y, TColor color, TFillStyle style) override;

private:
    friend int SetAbortProc(HDC, TAbortProc);
    friend int StartDoc(HDC, const TDocInfo&);
    friend int StartPage(HDC);
    friend int EndPage(HDC);
    friend int EndDoc(HDC);
    friend int AbortDoc(HDC);
    // The page being drawn, or nullptr outside a page.
    TCanvasDevice* Page() const;
    bool KeepGoing();

    TPrinterInfo printer_;
    TDevMode mode_;
    TPageGeometry geometry_;
    bool informationOnly_;
    TAbortProc abortProc_;
    std::unique_ptr<TPrintJob> job_;
};
