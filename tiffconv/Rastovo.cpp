// Rastovo: converts one uncompressed TIFF file to the bitmap "Temp.bmp" in the Temp folder of
// the Windows folder, for the viewer that started it.

#include "platform/system/Processes.h"
#include "platform/ui/Forms.h"
#include "tiffconv/Readtiff.h"
#include "tiffconv/Unit1.h"

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    RastovoParams.assign(argv + 1, argv + argc);
    RastovoArgc = argc;
    RastovoArgv = argv;
    SetTiffMessageHandler(ShowConverterMessage);
    // Started hidden, the window would never be shown nor activated: the work is done right
    // away without it, and the application is made only for a message box.
    if (StartupShowCommand() == SW_HIDE) {
        // The viewer that started it waits for it: should the viewer end without closing it
        // (stopped outright), the converter is asked to close too, instead of leaving its
        // message on the screen with nobody waiting for the result.
        const pid_t parent = ::getppid();
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            return 0;
        ConvertTiffParams();
        return 0;
    }
    Application->Initialize(argc, argv);
    Application->CreateForm(Form1);
    Application->Run();
    return 0;
}
