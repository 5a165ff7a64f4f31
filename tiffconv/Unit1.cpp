#include "tiffconv/Unit1.h"

#include "platform/ui/Dialogs.h"
#include "tiffconv/Readtiff.h"
#include "viewer/Helpers.h"

#include <sys/stat.h>

TForm1* Form1 = nullptr;
std::vector<std::string> RastovoParams;

std::string JoinParams(const std::vector<std::string>& params)
{
    std::string path;
    for (const std::string& p : params)
        path += p + " ";
    if (!path.empty())
        path.pop_back();
    return path;
}

std::string ResultFileName() { return GetWindowsDir() + "/Temp/Temp.bmp"; }

int RastovoArgc = 0;
char** RastovoArgv = nullptr;

namespace {

// A converter started hidden makes its application (message loop and message boxes) only once
// it has something to show.
void StartApplication() { Application->Initialize(RastovoArgc, RastovoArgv); }

void ReportException(std::exception_ptr e)
{
    StartApplication();
    Application->HandleException(e);
}

} // namespace

void ShowConverterMessage(const std::string& text)
{
    StartApplication();
    ShowMessage(text);
}

bool ConvertTiffParams()
{
    const std::string path = JoinParams(RastovoParams);
    struct stat st;
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    // A failure is reported as the class library reports it, and the result file is written in
    // every case (empty when nothing could be converted)...
    TTiffPictures pictures;
    try {
        TiffPictures(path, pictures);
    } catch (...) {
        ReportException(std::current_exception());
    }
    // ... unless the converter was asked to close while a message waited: the viewer that
    // waited for the result is closing itself and has cleared its Temp folder already.
    if (Application->Terminated())
        return true;
    try {
        WriteTiffBitmap(path, pictures, ResultFileName());
    } catch (...) {
        ReportException(std::current_exception());
    }
    return true;
}

TForm1::TForm1()
{
    Name = "Form1";
    SetCaption("Form1");
    SetBounds(-150, -40, 123, 35);
    SetColor(clWhite);
    OnActivate = [this](TObject* Sender) { FormActivate(Sender); };
    // Shown without becoming the active window (another program has the focus): the work
    // starts all the same.
    OnShow = [this](TObject* Sender) { FormActivate(Sender); };
}

void TForm1::FormActivate(TObject* Sender)
{
    // Activation comes again whenever a message box closes, and showing comes first; the work
    // is done once.
    if (converted_)
        return;
    converted_ = true;

    // The window closes in every case, since nobody could close a window that lies off the screen.
    const std::string path = JoinParams(RastovoParams);
    struct stat st;
    if (!path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        SetCaption(path);
    ConvertTiffParams();
    Close();
}
