#pragma once
// The printer object: the one way of the viewer to the printers. It keeps the list of
// installed printers, the current one with its device mode, an information or device context
// on it, the canvas of the page and one print job at a time. Beyond the usual core:
//   - OutputFile: when set, the next job is written to that file instead of the printer's port
//     (the plotter window writes HPGL files through the plotter driver this way);
//   - JobTitle: the next job's name; the spooler sees its first 31 characters;
//   - both are emptied when a job ends;
//   - PrintBitmap, and the page layout queries GetResolution, GetPrintOffsetMM,
//     GetPhysPageSize and GetPhysPageSizeMM.
// There is one printer object in the process (SharedPrinter).

#include "platform/base/Exceptions.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/Object.h"
#include "platform/print/Spooler.h"

#include <memory>
#include <string>
#include <vector>

class TBitmap;
class TPrinter;

class EPrinter : public Exception {
    using Exception::Exception;
};

// One entry of the printer list. Two entries are the same printer when device and port agree.
class TPrinterDevice : public TObject {
public:
    TPrinterDevice(const std::string& driver, const std::string& device, const std::string& port)
        : Driver(driver), Device(device), Port(port)
    {
    }
    std::string ClassName() const override { return "TPrinterDevice"; }
    bool IsEqual(const std::string& device, const std::string& port) const { return Device == device && Port == port; }
    std::string Driver, Device, Port;
};

class TPrinterCanvas : public TCanvas {
public:
    explicit TPrinterCanvas(TPrinter* printer) : printer_(printer) {}
    std::string ClassName() const override { return "TPrinterCanvas"; }
    // Drawing needs a running job.
    void Changing() override;
    // Keeps a size in points the same on paper: the font follows the printer's resolution.
    void UpdateFont();

protected:
    // Takes the printer's information (or device) context as the canvas's device.
    void CreateHandle() override;

private:
    friend class TPrinter;
    TPrinter* printer_;
};

enum TPrinterOrientation { poPortrait, poLandscape };
enum TPrinterState { psNoHandle, psHandleIC, psHandleDC };
enum TPrinterCapability : unsigned { pcCopies = 1, pcOrientation = 2, pcCollation = 4 };

class TPrinter : public TObject {
public:
    struct TListEntry {
        std::string Name;
        std::unique_ptr<TPrinterDevice> Device;
    };

    TPrinter();
    ~TPrinter() override;
    TPrinter(const TPrinter&) = delete;
    TPrinter& operator=(const TPrinter&) = delete;
    std::string ClassName() const override { return "TPrinter"; }

    // The installed printers, "%s on %s" (printer, port) on the Windows 95 family and the bare
    // printer names on NT; built on first use.
    const std::vector<TListEntry>& DeviceList();
    // The current printer's index; selects the default printer when none is selected yet.
    int CurrentDeviceIndex();
    // Makes that printer current. deviceMode (nullptr: none) is taken over by the printer
    // object; without one the printer's defaults are asked for.
    void SelectDevice(const std::string& device, const std::string& driver, const std::string& port,
                      TDevMode* deviceMode);
    // The WIN.INI default printer.
    void SelectDefaultDevice();
    // For the printer set-up dialog; deviceMode stays owned by the printer object.
    void GetDevice(std::string& device, std::string& driver, std::string& port, TDevMode*& deviceMode);
    void SetDeviceState(TPrinterState state);
    HDC DeviceHandle();
    TPrinterCanvas& JobCanvas();

    int PageWidthPx();
    int PageHeightPx();
    TPrinterOrientation PageOrientation();
    void SetPageOrientation(TPrinterOrientation value);
    void SetCopyCount(WORD copies);

    void StartJob();
    void FinishJob();
    // After FinishJob: why the job just sent waits instead of printing (a stopped queue holds
    // it), or empty.
    const std::string& JobNotice() const { return jobNotice_; }

    // Draws bitmap at (X, Y) of dc at its own size, through a device-independent copy whose
    // depth follows the screen (8 bits with the bitmap's palette on a palette screen, else 24).
    void PrintBitmap(TCanvasDevice* dc, int X, int Y, const TBitmap& bitmap);
    void GetResolution(int& x, int& y);
    void GetPrintOffsetMM(int& x, int& y);
    void GetPhysPageSize(int& width, int& height);
    void GetPhysPageSizeMM(int& width, int& height);

    bool Printing() const { return printing_; }
    bool Aborted() const { return aborted_; }
    int PageNumber() const { return pageNumber_; }
    unsigned Capabilities() const { return capabilities_; }
    TPrinterState DeviceState() const { return state_; }

    std::string JobTitle;
    std::string OutputFile;
    // Where the next job's question for an output file opens (a printer on "FILE:" without
    // OutputFile); the current folder when empty. Cleared when a job ends, as the two above.
    std::string OutputFolder;

private:
    friend class TPrinterCanvas;
    void CheckPrinting(bool value);
    TDevMode& RequireDeviceMode();
    void ReadCapabilities();
    // Ends the job's bookkeeping: no job, no page, title and output emptied.
    void ResetJob();
    TPoint Escape(int escape);

    std::unique_ptr<TPrinterCanvas> canvas_;
    std::string jobNotice_;
    int pageNumber_ = 0;
    std::vector<TListEntry> printers_;
    bool listBuilt_ = false;
    int printerIndex_ = -1;
    bool printing_ = false;
    bool aborted_ = false;
    unsigned capabilities_ = 0;
    TPrinterState state_ = psNoHandle;
    HDC dc_ = nullptr;
    TDevMode* devMode_ = nullptr;
    HPRINTER printerHandle_ = nullptr;
};

// The process's printer object, made on the first call.
TPrinter* SharedPrinter();
