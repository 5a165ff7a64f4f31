// Rastovo: converts one uncompressed TIFF file to the bitmap "Temp.bmp" in the Temp folder of
// the Windows folder, for the viewer that started it.

#include "platform/system/Processes.h"
#include "tiffconv/Readtiff.h"
#include "tiffconv/Unit1.h"

int main(int argc, char** argv)
{
    RastovoParams.assign(argv + 1, argv + argc);
    SetTiffMessageHandler(ShowConverterMessage);
    Application->Initialize(argc, argv);
    Application->CreateForm(Form1);
    // Started hidden, the window is never shown nor activated; its work is done right away.
    if (StartupShowCommand() == SW_HIDE)
        Form1->FormActivate(Form1);
    Application->Run();
    return 0;
}
