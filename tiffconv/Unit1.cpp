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

void ShowConverterMessage(const std::string& text) { ShowMessage(text); }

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

    const std::string path = JoinParams(RastovoParams);
    struct stat st;
    if (!path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        SetCaption(path);
        // A failure is reported as the class library reports it; the window closes in every
        // case, since nobody could close a window that lies off the screen.
        try {
            TiffToBitmap(path, Image1.Picture);
        } catch (...) {
            Application->HandleException(std::current_exception());
        }
        try {
            Image1.Picture.SaveToFile(ResultFileName());
        } catch (...) {
            Application->HandleException(std::current_exception());
        }
    }
    Close();
}
