/*
 * The shared printer object and its canvas. SharedPrinter makes one TPrinter on first use. It
 * keeps the list of installed printers, the current device's mode record and a device handle that
 * moves between none, an information context and a device context as calls need it. Queries such
 * as page size and resolution ask only for an information context. StartJob opens a device context
 * and a document, the job canvas draws on it, and FinishJob ends or aborts the document. Selecting
 * a device or changing orientation or copies drops the handle, so the next query makes a new one
 * with the new mode.
 */
#include "printing/Printers.h"

#include "platform/base/FileUtils.h"
#include "platform/base/SysUtils.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Palette.h"
#include "platform/graphics/ScreenMetrics.h"
#include "platform/system/IniFiles.h"
#include "platform/system/WindowsInstall.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"

namespace {

const char* const SPrinting = "Printing in progress";
const char* const SNotPrinting = "Printer is not currently printing";
const char* const SInvalidPrinter = "Printer selected is not valid";
const char* const SNoDefaultPrinter = "There is no default printer currently selected";
const char* const SInvalidPrinterOp = "Operation not supported on selected printer";

// Names a printer entry by its port, e.g. device "P" and port "LPT1:" give "P on LPT1:".
std::string DeviceOnPort(const std::string& device, const std::string& port) { return device + " on " + port; }

// The abort procedure of every job: the program stays responsive while the spooler works, and
// an aborted job stops.
bool AbortProc(HDC, int)
{
    // Without an application object the procedure only reports the abort flag.
    if (Application)
        Application->ProcessMessages();
    // Returning false tells the spooler to stop the job; true lets it go on.
    return !SharedPrinter()->Aborted();
}

// The user cancelled the question of the job that is being started.
bool outputFileCancelled = false;

// A job on "FILE:" without an output file asks where to write, as Windows does: in the folder
// the job names, else the current folder, never wherever a file dialog was last.
std::string AskOutputFile(const std::string&)
{
    TSaveDialog dialog;
    dialog.Title = "Print To File";
    // The overwrite prompt asks before replacing a file, and ofNoChangeDir leaves the current
    // folder as it was.
    dialog.Options = dialog.Options | ofOverwritePrompt | ofNoChangeDir;
    const std::string& folder = SharedPrinter()->OutputFolder;
    dialog.InitialDir = folder.empty() ? GetCurrentDir() : folder;
    // StartJob clears this flag before the document starts and reads it after a failed start, to
    // tell a cancel from an error.
    outputFileCancelled = !dialog.Execute();
    return outputFileCancelled ? std::string() : dialog.FileName;
}

// The printer dialogs of the class library: the printer (from the printer object's list),
// the orientation and, for the print dialog, the copies. OK makes the choice current through
// SelectDevice, as the class library's dialog does with the device GetDevice gave it.
bool RunPrinterSetup(TCommonDialog& dialog)
{
    TPrinter* printer = SharedPrinter();
    // Non-null only for a print dialog, which also gets a copies row; the taller form (200 against
    // 164) makes room for it.
    auto* print = dynamic_cast<TPrintDialog*>(&dialog);
    TForm form;
    form.Name = "PrinterSetup";
    form.SetCaption(print ? "Print" : "Print Setup");
    form.SetBorderStyle(bsDialog);
    form.SetPosition(poScreenCenter);
    form.SetClientWidth(320);
    form.SetClientHeight(print ? 200 : 164);

    TLabel* label = new TLabel(&form);
    label->SetCaption("Printer");
    label->SetBounds(8, 12, 60, 16);
    TComboBox* names = new TComboBox(&form);
    names->Name = "Printer1";
    names->SetStyle(csDropDownList);
    names->SetBounds(72, 8, 240, 22);
    for (const TPrinter::TListEntry& e : printer->DeviceList())
        names->Items().Add(e.Name);
    // This may select the default printer first and throw EPrinter when there is none; nothing
    // here catches that.
    int current = printer->CurrentDeviceIndex();
    names->SetItemIndex(current);

    TRadioGroup* orientation = new TRadioGroup(&form);
    orientation->Name = "Orientation1";
    orientation->SetCaption("Orientation");
    orientation->SetBounds(8, 40, 304, 72);
    orientation->Items().Add("Portrait");
    orientation->Items().Add("Landscape");
    // Without a device mode PageOrientation throws, so the group is disabled and its choice is
    // ignored after OK.
    try {
        orientation->SetItemIndex(printer->PageOrientation() == poPortrait ? 0 : 1);
    } catch (const EPrinter&) {
        orientation->SetEnabled(false);
    }

    TEdit* copies = nullptr;
    if (print) {
        TLabel* l = new TLabel(&form);
        l->SetCaption("Copies");
        l->SetBounds(8, 128, 60, 16);
        copies = new TEdit(&form);
        copies->Name = "Copies1";
        copies->SetBounds(72, 124, 60, 22);
        copies->SetText(IntToStr(print->Copies));
    }
    TButton* ok = new TButton(&form);
    ok->Name = "OkBtn";
    ok->SetCaption("OK");
    ok->ModalResult = mrOk;
    ok->Default = true;
    // Both buttons sit 36 pixels above the bottom of the client area, so they follow the height
    // chosen above.
    ok->SetBounds(148, form.ClientHeight() - 36, 78, 26);
    TButton* cancel = new TButton(&form);
    cancel->Name = "CancelBtn";
    cancel->SetCaption("Cancel");
    cancel->ModalResult = mrCancel;
    cancel->Cancel = true;
    cancel->SetBounds(234, form.ClientHeight() - 36, 78, 26);

    if (form.ShowModal() != mrOk)
        return false;
    int chosen = names->ItemIndex();
    // A device is selected only when the choice changed, so an unchanged OK keeps the current
    // device mode.
    if (chosen >= 0 && chosen != current) {
        const TPrinterDevice& d = *printer->DeviceList()[size_t(chosen)].Device;
        std::string device = d.Device, driver = d.Driver, port = d.Port;
        // A null mode drops the old printer's mode, and SelectDevice fetches the new printer's
        // default mode.
        printer->SelectDevice(device, driver, port, nullptr);
    }
    // Orientation is applied after the selection, so it goes to the newly chosen printer.
    if (orientation->Enabled() && orientation->ItemIndex() >= 0) {
        try {
            printer->SetPageOrientation(orientation->ItemIndex() == 0 ? poPortrait : poLandscape);
        } catch (const EPrinter&) {
            // The newly chosen printer has no settings to change.
        }
    }
    if (print && copies) {
        int n = 0;
        // For example, "0", "-2" or "abc" become 1 and "3" stays 3.
        print->Copies = TryStrToInt(copies->Text(), n) && n > 0 ? n : 1;
    }
    return true;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TPrinterCanvas

void TPrinterCanvas::CreateHandle()
{
    // If a device context is already open, it stays and serves as the information context.
    printer_->SetDeviceState(psHandleIC);
    UpdateFont();
    SetDevice(printer_->dc_);
}

void TPrinterCanvas::Changing()
{
    // Drawing is allowed only while a job runs; otherwise the canvas raises EPrinter.
    if (!printer_->Printing())
        throw EPrinter(SNotPrinting);
    TCanvas::Changing();
    UpdateFont();
}

void TPrinterCanvas::UpdateFont()
{
    if (!printer_->dc_)
        return;
    int ppi = printer_->dc_->DeviceCaps(LOGPIXELSY);
    // The point size read before the change is set again after it, so the size in points stays and
    // the pixel height follows the printer's resolution.
    if (ppi != Font().PixelsPerInch()) {
        int size = Font().Size();
        Font().SetPixelsPerInch(ppi);
        Font().SetSize(size);
    }
}

// ---------------------------------------------------------------------------------------------
// TPrinter

TPrinter::TPrinter()
{
    // Hooks are installed only when none is set yet, so hooks assigned earlier stay.
    if (!OutputFileQuery)
        OutputFileQuery = AskOutputFile;
    if (!PrinterDialogHook)
        PrinterDialogHook = RunPrinterSetup;
}

TPrinter::~TPrinter()
{
    // An unfinished job is ended; its errors are swallowed.
    if (printing_) {
        try {
            FinishJob();
        } catch (const Exception&) {
            // The program is ending; a job that fails now has nobody to tell.
        }
    }
    // The canvas is detached before its device context is deleted.
    if (canvas_)
        canvas_->SetDevice(static_cast<TCanvasDevice*>(nullptr));
    DeleteDC(dc_);
    canvas_.reset();
    delete devMode_;
    if (printerHandle_)
        ClosePrinter(printerHandle_);
}

void TPrinter::CheckPrinting(bool value)
{
    // The argument is the required state: CheckPrinting(true) throws "not printing" outside a job,
    // and CheckPrinting(false) throws "in progress" during one.
    if (printing_ != value)
        throw EPrinter(value ? SNotPrinting : SPrinting);
}

const std::vector<TPrinter::TListEntry>& TPrinter::DeviceList()
{
    // The list is built once and cached; SelectDevice may append to it later.
    if (listBuilt_)
        return printers_;
    std::vector<TListEntry> list;
    // On NT, local and connected printers each give one entry, with empty driver and port; other
    // platforms list local printers, one entry per port.
    bool nt = Win32Platform() == VER_PLATFORM_WIN32_NT;
    for (const TPrinterInfo& p :
         EnumPrinters(nt ? PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS : PRINTER_ENUM_LOCAL)) {
        if (nt) {
            list.push_back({p.PrinterName, std::make_unique<TPrinterDevice>("", p.PrinterName, "")});
            continue;
        }
        // One entry for each port of the printer's list; an empty field ends the list.
        std::string ports = p.PortName;
        size_t pos = 0;
        while (pos < ports.size()) {
            while (pos < ports.size() && ports[pos] == ' ')
                ++pos;
            size_t comma = ports.find(',', pos);
            std::string port = ports.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
            if (port.empty())
                break;
            list.push_back(
                {DeviceOnPort(p.PrinterName, port), std::make_unique<TPrinterDevice>("", p.PrinterName, port)});
            if (comma == std::string::npos)
                break;
            pos = comma + 1;
        }
    }
    printers_ = std::move(list);
    listBuilt_ = true;
    return printers_;
}

int TPrinter::CurrentDeviceIndex()
{
    // -1 means no device is selected yet; the first query picks the default printer and may throw.
    if (printerIndex_ == -1)
        SelectDefaultDevice();
    return printerIndex_;
}

void TPrinter::SelectDefaultDevice()
{
    const std::vector<TListEntry>& list = DeviceList();
    // The part before the first comma is compared with each entry's device name; with one entry
    // per port, the first matching port wins.
    std::string value = GetProfileString("windows", "device", "", 79);
    std::string device = value.substr(0, value.find(','));
    for (const TListEntry& e : list)
        if (e.Device->Device == device) {
            SelectDevice(e.Device->Device, e.Device->Driver, e.Device->Port, nullptr);
            return;
        }
    // Reached also when the value is empty or no printers are listed.
    throw EPrinter(SNoDefaultPrinter);
}

void TPrinter::ReadCapabilities()
{
    // Capabilities come from the mode's field flags; without a mode there are none.
    capabilities_ = 0;
    if (!devMode_)
        return;
    if (devMode_->dmFields & DM_COPIES)
        capabilities_ |= pcCopies;
    if (devMode_->dmFields & DM_ORIENTATION)
        capabilities_ |= pcOrientation;
    if (devMode_->dmFields & DM_COLLATE)
        capabilities_ |= pcCollation;
}

void TPrinter::SelectDevice(const std::string& device, const std::string& driver, const std::string& port,
                            TDevMode* deviceMode)
{
    // Changing the device is refused during a job.
    CheckPrinting(false);
    // The printer takes ownership of the given mode and deletes the previous one unless it is the
    // same pointer.
    if (deviceMode != devMode_) {
        delete devMode_;
        devMode_ = deviceMode;
    }
    ReadCapabilities();
    if (printerHandle_) {
        ClosePrinter(printerHandle_);
        printerHandle_ = nullptr;
    }
    // The old handle is dropped so the next query makes one for the new device.
    SetDeviceState(psNoHandle);

    // The list must be built before it is searched.
    DeviceList();
    int index = -1;
    for (size_t i = 0; i < printers_.size(); ++i)
        if (printers_[i].Device->IsEqual(device, port)) {
            index = int(i);
            break;
        }
    if (index < 0) {
        printers_.push_back({DeviceOnPort(device, port), std::make_unique<TPrinterDevice>(driver, device, port)});
        index = int(printers_.size()) - 1;
    }
    printerIndex_ = index;

    // Only when the printer opens and no mode was given is its default mode fetched.
    if (OpenPrinter(device, &printerHandle_)) {
        if (!devMode_) {
            DocumentProperties(printerHandle_, device, nullptr, nullptr, 0);
            devMode_ = new TDevMode;
            // On failure the mode stays null, so orientation and copy changes raise "not
            // supported".
            if (DocumentProperties(printerHandle_, device, devMode_, nullptr, DM_OUT_BUFFER) < 0) {
                delete devMode_;
                devMode_ = nullptr;
            }
        }
        ReadCapabilities();
    }
}

// The mode stays the printer's; the caller gets only its pointer.
void TPrinter::GetDevice(std::string& device, std::string& driver, std::string& port, TDevMode*& deviceMode)
{
    const TPrinterDevice& d = *printers_.at(size_t(CurrentDeviceIndex())).Device;
    device = d.Device;
    driver = d.Driver;
    port = d.Port;
    deviceMode = devMode_;
}

void TPrinter::SetDeviceState(TPrinterState state)
{
    // Asking for the current state does nothing.
    if (state == state_)
        return;
    // Dropping the handle is refused during a job; the canvas is detached first.
    if (state == psNoHandle) {
        CheckPrinting(false);
        if (canvas_)
            canvas_->SetDevice(static_cast<TCanvasDevice*>(nullptr));
        DeleteDC(dc_);
        dc_ = nullptr;
        state_ = psNoHandle;
        return;
    }
    // A device context serves as an information context as well.
    if (state == psHandleIC && state_ == psHandleDC)
        return;
    // An existing information context is released before the device context is made.
    if (state == psHandleDC) {
        if (canvas_)
            canvas_->SetDevice(static_cast<TCanvasDevice*>(nullptr));
        DeleteDC(dc_);
        dc_ = nullptr;
        state_ = psNoHandle;
    }
    const TPrinterDevice& d = *printers_.at(size_t(CurrentDeviceIndex())).Device;
    HDC dc = state == psHandleDC ? CreateDC(d.Driver, d.Device, d.Port, devMode_)
                                 : CreateIC(d.Driver, d.Device, d.Port, devMode_);
    if (!dc) {
        // A queue the print service no longer has is not valid; with the service out of reach
        // the queue may be there still, and the user hears what is wrong instead.
        const std::string unreachable = PrintServiceUnreachable();
        throw EPrinter(unreachable.empty() ? SInvalidPrinter : unreachable);
    }
    // The old handle is deleted only after the new one exists; in the device-context case it is
    // already null.
    DeleteDC(dc_);
    dc_ = dc;
    if (canvas_)
        canvas_->SetDevice(dc_);
    state_ = state;
}

HDC TPrinter::DeviceHandle()
{
    // During a job the open device context is returned as it is.
    SetDeviceState(psHandleIC);
    return dc_;
}

TPrinterCanvas& TPrinter::JobCanvas()
{
    // The canvas is made on first use and kept for the printer's life.
    if (!canvas_)
        canvas_ = std::make_unique<TPrinterCanvas>(this);
    return *canvas_;
}

int TPrinter::PageWidthPx()
{
    SetDeviceState(psHandleIC);
    // HORZRES is the width of the printable area in device pixels.
    return dc_->DeviceCaps(HORZRES);
}

int TPrinter::PageHeightPx()
{
    SetDeviceState(psHandleIC);
    return dc_->DeviceCaps(VERTRES);
}

TDevMode& TPrinter::RequireDeviceMode()
{
    // The call makes sure a device is selected, which also fetches its default mode.
    CurrentDeviceIndex();
    if (!devMode_)
        throw EPrinter(SInvalidPrinterOp);
    return *devMode_;
}

TPrinterOrientation TPrinter::PageOrientation()
{
    return RequireDeviceMode().dmOrientation == DMORIENT_PORTRAIT ? poPortrait : poLandscape;
}

void TPrinter::SetPageOrientation(TPrinterOrientation value)
{
    CheckPrinting(false);
    TDevMode& mode = RequireDeviceMode();
    // The handle is dropped before the mode changes, so the next handle is made with the new
    // orientation.
    SetDeviceState(psNoHandle);
    mode.dmOrientation = value == poPortrait ? DMORIENT_PORTRAIT : DMORIENT_LANDSCAPE;
}

void TPrinter::SetCopyCount(WORD copies)
{
    CheckPrinting(false);
    TDevMode& mode = RequireDeviceMode();
    SetDeviceState(psNoHandle);
    mode.dmCopies = short(copies);
}

void TPrinter::ResetJob()
{
    // Title, output file and folder are cleared, so each job must set them again; this runs after
    // every finished or failed job.
    printing_ = false;
    aborted_ = false;
    pageNumber_ = 0;
    OutputFile.clear();
    OutputFolder.clear();
    JobTitle.clear();
}

void TPrinter::StartJob()
{
    CheckPrinting(false);
    // Output needs a full device context, not an information context.
    SetDeviceState(psHandleDC);
    JobCanvas().Refresh();
    canvas_->UpdateFont();
    // From here the job counts as running; a failed start clears this again through ResetJob.
    printing_ = true;
    aborted_ = false;
    pageNumber_ = 1;
    TDocInfo info;
    // Titles are cut to 31 characters, e.g. a 40-character title starts its job under its first
    // 31.
    info.DocName = JobTitle.substr(0, 31);
    // The output file is used whole: a path cut short would write somewhere else.
    info.Output = OutputFile;
    SetAbortProc(dc_, AbortProc);
    // Cleared so an answer from an earlier question does not carry over.
    outputFileCancelled = false;
    // A job that cannot start is reported, not left looking like a running job; one the user
    // cancelled in the output file question ends silently: a cancel is no error.
    if (StartDoc(dc_, info) <= 0 || StartPage(dc_) <= 0) {
        std::string reason = LastPrintError();
        // This also closes a document that started but could not begin its page.
        AbortDoc(dc_);
        ResetJob();
        // EAbort is the silent exception, so a cancelled question shows no error.
        if (outputFileCancelled)
            throw EAbort(reason);
        throw EPrinter(reason);
    }
}

void TPrinter::FinishJob()
{
    CheckPrinting(true);
    // Cleared first so a failed or aborted job leaves no notice.
    jobNotice_.clear();
    bool ok = EndPage(dc_) > 0;
    // The document is ended only when its page ended and the job was not aborted; otherwise
    // AbortDoc runs below.
    if (ok && !aborted_) {
        ok = EndDoc(dc_) > 0;
        if (ok)
            jobNotice_ = LastPrintNotice();
    }
    // The reason is taken before AbortDoc and ResetJob run.
    std::string reason = ok ? std::string() : LastPrintError();
    if (!ok || aborted_)
        AbortDoc(dc_);
    // The reset runs in every case, so a failed job still leaves the printer ready for the next
    // one.
    ResetJob();
    // An aborted job whose page ended returns without an exception.
    if (!ok)
        throw EPrinter(reason);
}

void TPrinter::PrintBitmap(TCanvasDevice* dc, int X, int Y, const TBitmap& bitmap)
{
    // Without a device or with an empty bitmap nothing is drawn.
    if (!dc || bitmap.Empty())
        return;
    // The copy's depth follows the screen, as a copy through the screen's device context would.
    bool paletteScreen = ScreenDepth() <= 8;
    TBitmap copy;
    copy.Assign(&bitmap);
    if (paletteScreen) {
        // 8-bit bitmaps are kept; others go through 24 bits and are mapped pixel by pixel onto an
        // 8-bit image using the bitmap's palette, or the halftone palette when it has none.
        if (bitmap.BitsPerPixel() != 8) {
            HPALETTE palette = bitmap.Palette() ? bitmap.Palette() : HalftonePalette();
            copy.SetPixelFormat(pf24bit);
            TBitmap mapped;
            mapped.NewImage(copy.Width(), copy.Height(), pf8bit, palette, false);
            for (int y = 0; y < copy.Height(); ++y)
                for (int x = 0; x < copy.Width(); ++x)
                    mapped.SetPixelColor(x, y, copy.GetPixelColor(x, y));
            // The copy takes over the mapped image.
            copy.Swap(mapped);
        }
    } else {
        copy.SetPixelFormat(pf24bit);
    }
    TCanvas target(dc);
    // Source and destination sizes are equal, so the bitmap is placed at X, Y without scaling.
    StretchDIBits(target, X, Y, copy.Width(), copy.Height(), copy, 0, 0, copy.Width(), copy.Height(), SRCCOPY);
}

TPoint TPrinter::Escape(int escape)
{
    SetDeviceState(psHandleIC);
    TPoint p;
    ::Escape(dc_, escape, &p);
    return p;
}

void TPrinter::GetResolution(int& x, int& y)
{
    SetDeviceState(psHandleIC);
    x = dc_->DeviceCaps(LOGPIXELSX);
    y = dc_->DeviceCaps(LOGPIXELSY);
}

void TPrinter::GetPhysPageSize(int& width, int& height)
{
    TPoint p = Escape(GETPHYSPAGESIZE);
    width = p.X;
    height = p.Y;
}

void TPrinter::GetPrintOffsetMM(int& x, int& y)
{
    TPoint p = Escape(GETPRINTINGOFFSET);
    int rx, ry;
    GetResolution(rx, ry);
    // Pixels divided by pixels per inch times 25.4 give millimetres, e.g. 118 at 600 ppi gives
    // 4.995, rounded to 5.
    x = int(Round(double(p.X) / rx * 25.4));
    y = int(Round(double(p.Y) / ry * 25.4));
}

void TPrinter::GetPhysPageSizeMM(int& width, int& height)
{
    int w, h, rx, ry;
    GetPhysPageSize(w, h);
    GetResolution(rx, ry);
    // e.g. 4960 pixels at 600 ppi give 209.97, rounded to 210 mm.
    width = int(Round(double(w) / rx * 25.4));
    height = int(Round(double(h) / ry * 25.4));
}

TPrinter* SharedPrinter()
{
    // The printer is made on the first call and lives until the program ends; its destructor then
    // ends any open job.
    static std::unique_ptr<TPrinter> printer;
    if (!printer)
        printer = std::make_unique<TPrinter>();
    return printer.get();
}
