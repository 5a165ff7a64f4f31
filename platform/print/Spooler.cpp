/*
 * Implements a Windows-style printing interface over CUPS destinations, one PDF file printer and
 * HPGL plotters listed in win.ini. A printer context is built from a printer entry and a device
 * mode, works out its page geometry once, and passes drawing calls to the page device of a running
 * job. StartDoc creates a spool file and a page writer, and StartPage and EndPage open and finish
 * each page. EndDoc then either renames the spool file onto the output file or submits it to CUPS,
 * and every way a job ends deletes any spool file that remains. The last error and the last
 * held-job notice are kept in strings behind one mutex.
 */
#include "platform/print/Spooler.h"

#include "platform/base/FileUtils.h"
#include "platform/base/SysUtils.h"
#include "platform/print/Cups.h"
#include "platform/print/PageWriter.h"
#include "platform/system/IniFiles.h"
#include "platform/system/WindowsInstall.h"

#include <cmath>
#include <cstdlib>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

// StartDoc asks this for the output file of a job on a printer that is not a CUPS destination when
// none was given; if it is unset or answers with an empty string, StartDoc fails.
std::function<std::string(const std::string& docName)> OutputFileQuery;

namespace {

constexpr const char* PdfPrinterName = "PDF file";
constexpr const char* PlotterDriver = "HPPLOT";
constexpr const char* PlotterDriverFile = "Hpplot.drv";

// Guards lastError and lastNotice, which callers on any thread may set or read.
std::mutex errorMutex;
std::string lastError;
std::string lastNotice;

void SetError(const std::string& text)
{
    std::lock_guard<std::mutex> guard(errorMutex);
    lastError = text;
}

// Fields of "a,b,c" with the blanks around each removed.
std::vector<std::string> SplitFields(const std::string& text)
{
    // Empty text gives one empty field, and "a,,b" keeps its empty middle field; " HPPLOT , FILE:
    // " yields HPPLOT and FILE:.
    std::vector<std::string> fields;
    size_t start = 0;
    while (true) {
        size_t comma = text.find(',', start);
        fields.push_back(Trim(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return fields;
}

// The plotter entries of win.ini [Devices] ("HP 7475A=HPPLOT,FILE:") whose driver file is
// installed.
std::vector<TPrinterInfo> InstalledPlotters()
{
    std::vector<TPrinterInfo> result;
    // Without the driver file no plotter is listed, whatever win.ini says.
    if (!FileExists(GetPrinterDriverDirectory() + "/" + PlotterDriverFile))
        return result;
    TIniFile win("win.ini");
    for (const std::string& line : win.ReadSectionValues("Devices")) {
        size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::vector<std::string> fields = SplitFields(line.substr(eq + 1));
        // Only entries whose driver field is HPPLOT, in any letter case, and that have at least a
        // port field count.
        if (fields.size() < 2 || !SameText(fields[0], PlotterDriver))
            continue;
        TPrinterInfo p;
        p.PrinterName = Trim(line.substr(0, eq));
        p.DriverName = PlotterDriver;
        p.PortName = fields[1];
        // Further fields are joined back onto the port with commas, up to the first empty one.
        for (size_t i = 2; i < fields.size() && !fields[i].empty(); ++i)
            p.PortName += "," + fields[i];
        p.Kind = TPrinterKind::Plotter;
        result.push_back(p);
    }
    return result;
}

// Enumerates anew on every call, so each lookup asks CUPS and may write win.ini. When names
// repeat, the first in EnumPrinters order wins: CUPS destinations come before the PDF printer and
// the plotters.
bool FindPrinter(const std::string& name, TPrinterInfo& found)
{
    for (const TPrinterInfo& p : EnumPrinters())
        if (p.PrinterName == name) {
            found = p;
            return true;
        }
    return false;
}

TDevMode DefaultMode(const TPrinterInfo& p)
{
    TDevMode mode;
    // The device name is cut to 31 characters. A plotter's mode does not offer copies or
    // collation, so DocumentProperties will not take those over for it.
    mode.dmDeviceName = p.PrinterName.substr(0, 31);
    mode.dmFields = p.Kind == TPrinterKind::Plotter ? DM_ORIENTATION | DM_PAPERSIZE
                                                    : DM_ORIENTATION | DM_PAPERSIZE | DM_COPIES | DM_COLLATE;
    return mode;
}

// The plotter draws 4 plotter units (0.1 mm) per device pixel: 254 pixels per inch on its
// hard-clip area of an A4 sheet (10900 x 7650 units across, landscape).
TPageGeometry PlotterGeometry(bool landscape)
{
    // A4 with margins of 940 and 1225 hundredths of a millimetre. At 254 dpi these become 94 and
    // 123 pixels, leaving 1912 × 2724 pixels, that is 7648 × 10896 units. In landscape the sheet
    // turns, giving 2724 × 1912 pixels.
    return GeometryFromMedia(21000, 29700, (21000 - 19120) / 2, (29700 - 27250) / 2, (21000 - 19120) / 2,
                             (29700 - 27250) / 2, 254, 254, landscape);
}

TPageGeometry PrinterGeometry(const TPrinterInfo& p, const TDevMode& mode)
{
    // Any orientation other than portrait counts as landscape.
    bool landscape = mode.dmOrientation != DMORIENT_PORTRAIT;
    if (p.Kind == TPrinterKind::Plotter)
        return PlotterGeometry(landscape);
    cups::TMedia media;
    if (p.Kind == TPrinterKind::Cups && cups::DefaultMedia(p.PrinterName, media)) {
        // A destination that names no resolution is treated as 300 dpi.
        int dx = media.DpiX > 0 ? media.DpiX : 300, dy = media.DpiY > 0 ? media.DpiY : 300;
        return GeometryFromMedia(media.Width, media.Length, media.Left, media.Top, media.Right, media.Bottom, dx, dy,
                                 landscape);
    }
    // Where CUPS says nothing: A4 at 300 dpi, the whole sheet printable.
    return GeometryFromMedia(21000, 29700, 0, 0, 0, 0, 300, 300, landscape);
}

// A file of the spooler's own in folder, made under a unique name.
std::string NewSpoolFile(const std::string& folder, const std::string& stem)
{
    // mkstemp replaces the six X's and creates the file exclusively, so two jobs never get the
    // same name.
    std::string pattern = IncludeTrailingPathDelimiter(folder) + stem + "XXXXXX";
    int fd = ::mkstemp(pattern.data());
    if (fd < 0)
        return {};
    // A document written for the user gets the modes of any new file, not the spool's 0600.
    mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    ::close(fd);
    // The file is left on disk, empty and closed; the caller deletes it through EndJob.
    return pattern;
}

// Deletes the spool file unless it was renamed away, in which case SpoolFile is empty. It then
// destroys the job and its writer; with no job it touches no file.
void EndJob(TPrinterDC& dc, std::unique_ptr<TPrintJob>& job)
{
    if (job && !job->SpoolFile.empty())
        DeleteFile(job->SpoolFile);
    job.reset();
}

} // namespace

// An open printer handle holds a copy of the printer's entry, taken at OpenPrinter.
class TPrinterHandle {
public:
    TPrinterInfo Printer;
};

// The order is CUPS destinations, then the one PDF file printer, then installed plotters; flags is
// not consulted. Each call also makes sure win.ini names a default printer.
std::vector<TPrinterInfo> EnumPrinters(unsigned flags)
{
    std::vector<TPrinterInfo> list;
    for (const std::string& name : cups::DestinationNames())
        list.push_back({name, "CUPS", "CUPS:", TPrinterKind::Cups});
    list.push_back({PdfPrinterName, "PDF", "FILE:", TPrinterKind::PdfFile});
    for (const TPrinterInfo& p : InstalledPlotters())
        list.push_back(p);
    EnsureDefaultPrinter();
    return list;
}

void EnsureDefaultPrinter()
{
    TIniFile win("win.ini");
    // An existing device entry is left alone, whatever it names.
    if (win.ValueExists("windows", "device"))
        return;
    std::string name = cups::DefaultDestination();
    // When CUPS gives no default, the PDF file printer becomes the default, written as
    // "name,driver,port".
    std::string value = name.empty() ? std::string(PdfPrinterName) + ",PDF,FILE:" : name + ",CUPS,CUPS:";
    try {
        win.WriteString("windows", "device", value);
    } catch (const EIniFileException&) {
        // An installation that cannot be written keeps having no default printer.
    }
}

// Checks the name against a fresh enumeration; with a null printer argument it only tests that the
// printer exists.
bool OpenPrinter(const std::string& printerName, HPRINTER* printer)
{
    TPrinterInfo found;
    if (!FindPrinter(printerName, found)) {
        if (printer)
            *printer = nullptr;
        SetError("There is no printer " + printerName);
        return false;
    }
    if (printer) {
        *printer = new TPrinterHandle;
        (*printer)->Printer = found;
    }
    return true;
}

// Returns false only for a null handle.
bool ClosePrinter(HPRINTER printer)
{
    delete printer;
    return printer != nullptr;
}

// Mode 0 asks for the buffer size; without DM_OUT_BUFFER nothing is written and 1 is returned. The
// output starts from the printer's defaults and takes only the orientation from the input, plus
// copies and collation where the printer offers them; paper size and all other input fields are
// dropped.
int DocumentProperties(HPRINTER printer, const std::string& deviceName, TDevMode* out, const TDevMode* in, int mode)
{
    if (!printer)
        return -1;
    if (mode == 0)
        return int(sizeof(TDevMode));
    if (!(mode & DM_OUT_BUFFER))
        return 1;
    if (!out)
        return -1;
    TDevMode result = DefaultMode(printer->Printer);
    if ((mode & DM_IN_BUFFER) && in) {
        if (in->dmFields & DM_ORIENTATION)
            result.dmOrientation = in->dmOrientation;
        if ((in->dmFields & DM_COPIES) && (result.dmFields & DM_COPIES))
            result.dmCopies = in->dmCopies;
        if ((in->dmFields & DM_COLLATE) && (result.dmFields & DM_COLLATE))
            result.dmCollate = in->dmCollate;
    }
    *out = result;
    return 1;
}

// Converts hundredths of a millimetre to pixels as value × dpi / 2540, rounded, with negatives
// taken as 0: at 300 dpi, A4's 21000 × 29700 becomes 2480 × 3508. The printable area is what the
// margins leave, at least 1 pixel each way.
TPageGeometry GeometryFromMedia(int width, int length, int left, int top, int right, int bottom, int dpiX, int dpiY,
                                bool landscape)
{
    // Landscape swaps the sheet's sides and moves each margin: the new left is the old top, the
    // new top the old right, the new right the old bottom and the new bottom the old left.
    if (landscape) {
        // The sheet turned a quarter counter-clockwise: its left edge is now at the top.
        int l = left, t = top, r = right, b = bottom;
        std::swap(width, length);
        left = t;
        top = r;
        right = b;
        bottom = l;
    }
    auto px = [](int hundredthsMm, int dpi) {
        return int(std::lround(double(std::max(0, hundredthsMm)) * dpi / 2540.0));
    };
    TPageGeometry g;
    g.DpiX = dpiX;
    g.DpiY = dpiY;
    g.PhysicalWidth = px(width, dpiX);
    g.PhysicalHeight = px(length, dpiY);
    g.OffsetX = px(left, dpiX);
    g.OffsetY = px(top, dpiY);
    g.Width = std::max(1, g.PhysicalWidth - g.OffsetX - px(right, dpiX));
    g.Height = std::max(1, g.PhysicalHeight - g.OffsetY - px(bottom, dpiY));
    return g;
}

// When the name is not found, the error names an unreachable print service if CUPS does not
// answer, and the missing printer otherwise. Orientation, copies and collation are taken from the
// given mode whatever its dmFields say, and fewer than one copy becomes one.
static HDC MakeDC(const std::string& device, const TDevMode* deviceMode, bool informationOnly)
{
    TPrinterInfo printer;
    if (!FindPrinter(device, printer)) {
        const std::string unreachable = PrintServiceUnreachable();
        SetError(unreachable.empty() ? "There is no printer " + device : unreachable);
        return nullptr;
    }
    TDevMode mode = DefaultMode(printer);
    if (deviceMode) {
        mode.dmOrientation = deviceMode->dmOrientation;
        mode.dmCopies = deviceMode->dmCopies < 1 ? 1 : deviceMode->dmCopies;
        mode.dmCollate = deviceMode->dmCollate;
    }
    return new TPrinterDC(printer, mode, informationOnly);
}

HDC CreateDC(const std::string&, const std::string& device, const std::string&, const TDevMode* deviceMode)
{
    return MakeDC(device, deviceMode, false);
}

HDC CreateIC(const std::string&, const std::string& device, const std::string&, const TDevMode* deviceMode)
{
    return MakeDC(device, deviceMode, true);
}

bool DeleteDC(HDC dc)
{
    if (!dc)
        return false;
    // A running job is aborted first, so its spool file is deleted along with the context.
    AbortDoc(dc);
    delete dc;
    return true;
}

// Only the physical page size and the printing offset are answered, in device pixels; any other
// escape returns 0.
int Escape(HDC dc, int escape, TPoint* out)
{
    if (!dc || !out)
        return 0;
    const TPageGeometry& g = dc->Geometry();
    switch (escape) {
    case GETPHYSPAGESIZE: *out = Point(g.PhysicalWidth, g.PhysicalHeight); return 1;
    case GETPRINTINGOFFSET: *out = Point(g.OffsetX, g.OffsetY); return 1;
    default: return 0;
    }
}

std::string LastPrintError()
{
    std::lock_guard<std::mutex> guard(errorMutex);
    return lastError;
}

// Empty while the server answers.
std::string PrintServiceUnreachable()
{
    const std::string reason = cups::Unreachable();
    return reason.empty() ? std::string() : "The print service cannot be reached (" + reason + ").";
}

std::string LastPrintNotice()
{
    std::lock_guard<std::mutex> guard(errorMutex);
    return lastNotice;
}

namespace {

void SetNotice(const std::string& text)
{
    std::lock_guard<std::mutex> guard(errorMutex);
    lastNotice = text;
}

} // namespace

// The procedure is called with the context and 0 at StartDoc, after each page and while a job is
// sent to CUPS; an answer of false cancels.
int SetAbortProc(HDC dc, TAbortProc proc)
{
    if (!dc)
        return -1;
    dc->abortProc_ = std::move(proc);
    return 1;
}

int StartDoc(HDC dc, const TDocInfo& info)
{
    // An information context has a geometry but cannot run a job.
    if (!dc || dc->InformationOnly()) {
        SetError("The printer context cannot print");
        return -1;
    }
    if (dc->job_) {
        SetError("A print job is already running on this printer");
        return -1;
    }
    auto job = std::make_unique<TPrintJob>();
    job->DocName = info.DocName;
    job->Output = info.Output;
    const TPrinterInfo& p = dc->Printer();
    // Only CUPS destinations print without an output file.
    if (job->Output.empty() && p.Kind != TPrinterKind::Cups) {
        // A printer on "FILE:" needs a file to print into.
        if (OutputFileQuery)
            job->Output = OutputFileQuery(info.DocName);
        if (job->Output.empty()) {
            SetError("No output file was given for the printer " + p.PrinterName);
            return -1;
        }
    }
    // The spool file is made in the output file's folder, so the final rename stays within one
    // file system; for CUPS it goes to the temporary folder.
    std::string folder = job->Output.empty() ? GetTempDirectory() : ExtractFileDir(ExpandFileName(job->Output));
    if (!job->Output.empty() && !DirectoryExists(folder)) {
        SetError("Cannot write " + job->Output + ": the folder does not exist");
        return -1;
    }
    // The spool name is a hidden name built from the output's: "out/plan.pdf" gets ".plan.pdf."
    // followed by six unique characters in the same folder.
    job->SpoolFile = NewSpoolFile(folder, job->Output.empty() ? "Spool-" : "." + ExtractFileName(job->Output) + ".");
    if (job->SpoolFile.empty()) {
        SetError("Cannot write " + (job->Output.empty() ? folder : job->Output));
        return -1;
    }
    // Plotters always write HPGL. A job for CUPS is a PDF of one copy, since the copies travel
    // with the request.
    if (p.Kind == TPrinterKind::Plotter)
        job->Writer = NewPlotterWriter(dc->Geometry(), job->SpoolFile);
    else if (job->Output.empty())
        job->Writer = NewPdfWriter(dc->Geometry(), info.DocName, job->SpoolFile);
    else
        // A document that goes to a file holds its copies itself; CUPS makes those of a job
        // it is sent.
        job->Writer = NewPdfWriter(dc->Geometry(), info.DocName, job->SpoolFile, dc->Mode().dmCopies,
                                   dc->Mode().dmCollate != DMCOLLATE_FALSE);
    // Job ids count up from 1 across the process and are shared by all contexts.
    static int nextId = 0;
    job->Id = ++nextId;
    dc->job_ = std::move(job);
    // The job is stored before the abort procedure is asked, so that AbortDoc can remove it
    // together with its spool file.
    if (!dc->KeepGoing()) {
        AbortDoc(dc);
        SetError("The print job was cancelled");
        return -1;
    }
    return dc->job_->Id;
}

// Calling this again while a page is open keeps that page. If the writer throws, the job stays
// open without a page.
int StartPage(HDC dc)
{
    if (!dc || !dc->job_) {
        SetError("No print job is running");
        return -1;
    }
    if (!dc->job_->Page) {
        try {
            dc->job_->Page = dc->job_->Writer->StartPage();
        } catch (const std::exception& e) {
            // A page too large for memory: the job cannot go on.
            SetError(std::string("The page cannot be made: ") + e.what());
            return -1;
        }
    }
    return 1;
}

int EndPage(HDC dc)
{
    if (!dc || !dc->job_) {
        SetError("No print job is running");
        return -1;
    }
    TPrintJob& job = *dc->job_;
    // Without an open page this succeeds and does nothing.
    if (!job.Page)
        return 1;
    // The page pointer is cleared first because the writer's EndPage invalidates the device.
    job.Page = nullptr;
    std::string error;
    if (!job.Writer->EndPage(error)) {
        SetError(error);
        return -1;
    }
    // A cancel after the page returns -1 but does not end the job; AbortDoc, EndDoc or DeleteDC
    // removes it.
    if (!dc->KeepGoing()) {
        SetError("The print job was cancelled");
        return -1;
    }
    return 1;
}

// Finishes and delivers the document, and ends the job on every path, so a failed document leaves
// no spool file behind.
int EndDoc(HDC dc)
{
    if (!dc || !dc->job_) {
        SetError("No print job is running");
        return -1;
    }
    TPrintJob& job = *dc->job_;
    std::string error;
    int result = -1;
    // The notice is cleared first, so a held-job reason from an earlier document does not linger.
    SetNotice("");
    // An open page is ended first; if that fails or is cancelled, the job is dropped.
    if (job.Page && EndPage(dc) <= 0) {
        EndJob(*dc, dc->job_);
        return -1;
    }
    if (!job.Writer->Finish(error)) {
        SetError(error);
    } else if (!job.Output.empty()) {
        // The document replaces the output file only when it is complete.
        if (::rename(job.SpoolFile.c_str(), job.Output.c_str()) == 0) {
            // Clearing the name stops EndJob from deleting the delivered file.
            job.SpoolFile.clear();
            result = 1;
        } else {
            SetError("Cannot write " + job.Output);
        }
    } else {
        // Copies, orientation and collation travel in the request, so the PDF holds each page
        // once.
        cups::TJobRequest request;
        request.Destination = dc->Printer().PrinterName;
        request.Title = job.DocName;
        request.FileName = job.SpoolFile;
        request.Format = job.Writer->Format();
        request.Copies = dc->Mode().dmCopies;
        request.Landscape = dc->Mode().dmOrientation != DMORIENT_PORTRAIT;
        request.Collate = dc->Mode().dmCollate != DMCOLLATE_FALSE;
        // The abort procedure is asked between blocks of data while the file is sent.
        const int jobId = cups::SubmitJob(
            request, [dc] { return dc->KeepGoing(); }, error);
        if (jobId > 0) {
            result = 1;
            // A job that is accepted but held gives a notice, not an error, and the result stays
            // 1.
            SetNotice(cups::HeldReason(request.Destination, jobId));
        } else {
            SetError(error);
        }
    }
    // For CUPS this deletes the spool file once the server has taken the job.
    EndJob(*dc, dc->job_);
    return result;
}

int AbortDoc(HDC dc)
{
    if (!dc || !dc->job_)
        return -1;
    EndJob(*dc, dc->job_);
    return 1;
}

// ---------------------------------------------------------------------------------------------
// The context as a canvas device

TPrinterDC::TPrinterDC(const TPrinterInfo& printer, const TDevMode& mode, bool informationOnly)
    : printer_(printer), mode_(mode), geometry_(PrinterGeometry(printer, mode)), informationOnly_(informationOnly)
{
}

// Destroying a context with a running job ends the job and deletes its spool file.
TPrinterDC::~TPrinterDC() { EndJob(*this, job_); }

// Null outside a page, which turns each drawing call below into a no-op between EndPage and
// StartPage or when no job runs.
TCanvasDevice* TPrinterDC::Page() const { return job_ ? job_->Page : nullptr; }

// With no abort procedure the job keeps going.
bool TPrinterDC::KeepGoing() { return !abortProc_ || abortProc_(this, 0); }

TSize TPrinterDC::Size() const { return TSize{geometry_.Width, geometry_.Height}; }

// Sizes in millimetres come from the printable area: 2480 pixels at 300 dpi give 209.97, rounded
// to 210. A plotter reports 1 bit, 6 colours and no raster abilities; other printers report 24
// bits and no palette.
int TPrinterDC::DeviceCaps(int index) const
{
    const TPageGeometry& g = geometry_;
    bool plotter = printer_.Kind == TPrinterKind::Plotter;
    switch (index) {
    case TECHNOLOGY: return plotter ? DT_PLOTTER : DT_RASPRINTER;
    case HORZRES: return g.Width;
    case VERTRES: return g.Height;
    case HORZSIZE: return int(std::lround(g.Width * 25.4 / g.DpiX));
    case VERTSIZE: return int(std::lround(g.Height * 25.4 / g.DpiY));
    case LOGPIXELSX: return g.DpiX;
    case LOGPIXELSY: return g.DpiY;
    case PHYSICALWIDTH: return g.PhysicalWidth;
    case PHYSICALHEIGHT: return g.PhysicalHeight;
    case PHYSICALOFFSETX: return g.OffsetX;
    case PHYSICALOFFSETY: return g.OffsetY;
    case BITSPIXEL: return plotter ? 1 : 24;
    case PLANES: return 1;
    case NUMCOLORS: return plotter ? 6 : -1;
    case SIZEPALETTE: return 0;
    case RASTERCAPS: return plotter ? 0 : RC_BITBLT | RC_STRETCHBLT | RC_DI_BITMAP;
    default: return TCanvasDevice::DeviceCaps(index);
    }
}

void TPrinterDC::Polyline(const TDrawState& st, const TPoint* points, int count)
{
    if (TCanvasDevice* p = Page())
        p->Polyline(st, points, count);
}

void TPrinterDC::PolyPolygon(const TDrawState& st, const TPoint* points, const int* counts, int polygons)
{
    if (TCanvasDevice* p = Page())
        p->PolyPolygon(st, points, counts, polygons);
}

void TPrinterDC::PolyBezier(const TDrawState& st, const TPoint* points, int count)
{
    if (TCanvasDevice* p = Page())
        p->PolyBezier(st, points, count);
}

void TPrinterDC::Rectangle(const TDrawState& st, const TRect& r)
{
    if (TCanvasDevice* p = Page())
        p->Rectangle(st, r);
}

void TPrinterDC::RoundRect(const TDrawState& st, const TRect& r, int ellipseWidth, int ellipseHeight)
{
    if (TCanvasDevice* p = Page())
        p->RoundRect(st, r, ellipseWidth, ellipseHeight);
}

void TPrinterDC::Ellipse(const TDrawState& st, const TRect& r)
{
    if (TCanvasDevice* p = Page())
        p->Ellipse(st, r);
}

void TPrinterDC::ArcShape(const TDrawState& st, TArcKind kind, const TRect& r, TPoint start, TPoint end)
{
    if (TCanvasDevice* p = Page())
        p->ArcShape(st, kind, r, start, end);
}

void TPrinterDC::TextOut(const TDrawState& st, int x, int y, unsigned options, const TRect* rect,
                         const std::string& text, const int* dx)
{
    if (TCanvasDevice* p = Page())
        p->TextOut(st, x, y, options, rect, text, dx);
}

// Text can be measured before any page exists; the base device's measurement is used then.
TSize TPrinterDC::TextExtent(const TDrawState& st, const std::string& text)
{
    TCanvasDevice* p = Page();
    return p ? p->TextExtent(st, text) : TCanvasDevice::TextExtent(st, text);
}

TTextMetric TPrinterDC::TextMetrics(const TDrawState& st)
{
    TCanvasDevice* p = Page();
    return p ? p->TextMetrics(st) : TCanvasDevice::TextMetrics(st);
}

void TPrinterDC::FillRect(const TDrawState& st, const TRect& r)
{
    if (TCanvasDevice* p = Page())
        p->FillRect(st, r);
}

// Reading a pixel without a page gives CLR_INVALID.
TColor TPrinterDC::GetPixel(const TDrawState& st, int x, int y)
{
    TCanvasDevice* p = Page();
    return p ? p->GetPixel(st, x, y) : CLR_INVALID;
}

void TPrinterDC::SetPixel(const TDrawState& st, int x, int y, TColor color)
{
    if (TCanvasDevice* p = Page())
        p->SetPixel(st, x, y, color);
}

void TPrinterDC::StretchBlt(const TDrawState& st, const TRect& dest, const TBitmap* src, const TRect& srcRect,
                            DWORD rop, TColor srcBkColor, const TBitmap* mask, TPoint maskOrg, DWORD backRop)
{
    if (TCanvasDevice* p = Page())
        p->StretchBlt(st, dest, src, srcRect, rop, srcBkColor, mask, maskOrg, backRop);
}

void TPrinterDC::FloodFill(const TDrawState& st, int x, int y, TColor color, TFillStyle style)
{
    if (TCanvasDevice* p = Page())
        p->FloodFill(st, x, y, color, style);
}
