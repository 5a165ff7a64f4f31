/*
 * Converts pictures and plot files for the plotter window. Emf2Plt prints a picture through the
 * plotter driver into a file. TestFile lets a plot file in the loader's dialect pass unchanged.
 * Otherwise it writes the converter resource to the Temp folder, runs it hidden with
 * HpCommandLine, waits, and moves its output into Temp under the file's own name. HpOutputPath and
 * HpCommandLine keep the last run's output and arguments, and PlotDriverMissing tells callers such
 * as ExportDxf that nothing was written.
 */
#include "plotter/Emf2Plt.h"

#include "platform/base/FileUtils.h"
#include "platform/base/SysUtils.h"
#include "platform/system/Processes.h"
#include "platform/system/Resources.h"
#include "platform/system/WindowsInstall.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Forms.h"
#include "plotter/Plotters.h"
#include "printing/Printers.h"

#include <fstream>

std::string HpOutputPath;
std::vector<std::string> HpCommandLine;
int32_t PlotDriverMissing = 0;

namespace {

// The first three bytes are "IN;" (a shorter file does not begin so).
bool BeginsWithIn(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    char head[3] = {};
    // A file of fewer than three bytes fails the read and yields false.
    return file.read(head, 3) && head[0] == 'I' && head[1] == 'N' && head[2] == ';';
}

} // namespace

void Emf2Plt(TGraphic& picture, const std::string& target)
{
    if (!FileExists(GetPrinterDriverDirectory() + "/Hpplot.drv")) {
        ShowMessage("For this operation you need \n\rthe HP 7475A printer driver which \n\r"
                    "comes with your Windows version\n\rand configure \"print to file\".");
        PlotDriverMissing = -1;
        return;
    }
    TPrinter* printer = SharedPrinter();
    printer->SelectDevice("HP 7475A", "HPPLOT", "FILE:", nullptr);
    printer->SetPageOrientation(poLandscape);
    printer->JobTitle = "MorvantisDocument";
    printer->OutputFile = target;
    printer->StartJob();
    // The picture is centred: on a page 3000 px wide, a picture 1000 px wide gives x = Round(2000
    // * 0.5) = 1000. A larger picture gets a negative offset and overhangs both edges equally.
    int x = int(Round((printer->PageWidthPx() - picture.Width()) * 0.5));
    int y = int(Round((printer->PageHeightPx() - picture.Height()) * 0.5));
    printer->JobCanvas().Draw(x, y, &picture);
    printer->FinishJob();
}

std::string TestFile(const std::string& path, const std::function<void()>& converting)
{
    if (!FileExists(path))
        return path;
    // A nonzero HpglUnknownCommand from the last load forces conversion even when the file begins
    // with "IN;".
    if (BeginsWithIn(path) && HpglUnknownCommand == 0)
        return path;

    if (converting)
        converting();
    std::string name = ExtractFileName(path);
    std::string stem = name;
    size_t dot = stem.rfind('.');
    // dot > 0 keeps a name that begins with its only dot whole, so "a.b.plt" gives "a.b" but
    // ".plt" stays ".plt".
    if (dot != std::string::npos && dot > 0)
        stem.erase(dot);
    HpOutputPath = GetWindowsDirectory() + "/" + stem + ".###";
    // The converter gets full paths in its argv: no shell, no short names.
    HpCommandLine = {"-a0", ExpandFileName(path), HpOutputPath};
    std::string temp = GetTempDirectory();
    std::string program = temp + "/Hp.exe";
    // A result left from an earlier run must not pass for this one's. The converter is run once
    // and deleted: it is written without a flush to the disk.
    DeleteFile(HpOutputPath);
    if (WriteResourceToFile("HP", program, true, false) && FileExists(program)) {
        int error = 0;
        // A start that fails leaves process empty and writes no output, so the check below fails.
        std::unique_ptr<TProcess> process = TProcess::Start(program, HpCommandLine, SW_HIDE, temp, error);
        if (process)
            process->WaitFor([] { return Application && Application->Terminated(); });
    }
    DeleteFile(program);

    // Only output that itself begins with "IN;" is taken; clearing HpglFileName makes the loader
    // read the copy.
    if (FileExists(HpOutputPath) && BeginsWithIn(HpOutputPath)) {
        std::string copy = temp + "/" + name;
        DeleteFile(copy);
        if (MoveFile(HpOutputPath, copy)) {
            HpglFileName.clear();
            return copy;
        }
    }
    // Any partial output is removed before the failure is shown.
    DeleteFile(HpOutputPath);
    ShowMessage("Can not Load " + name);
    return {};
}
