// Rastovo: converts one uncompressed TIFF file to the bitmap "Temp.bmp" in the Temp folder of
// the Windows folder, for the viewer that started it.

#include "platform/system/Processes.h"
#include "platform/ui/Forms.h"
#include "tiffconv/Readtiff.h"
#include "tiffconv/Unit1.h"

int main(int argc, char** argv)
{
    RastovoParams.assign(argv + 1, argv + argc);
    RastovoArgc = argc;
    RastovoArgv = argv;
    SetTiffMessageHandler(ShowConverterMessage);
    // Started hidden, the window would never be shown nor activated: the work is done right
    // away without it, and the application is made only for a message box.
    if (StartupShowCommand() == SW_HIDE) {
        ConvertTiffParams();
        return 0;
    }
    Application->Initialize(argc, argv);
    Application->CreateForm(Form1);
    Application->Run();
    return 0;
}
