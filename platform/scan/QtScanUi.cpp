// The scan's messages in the application's message box and the source choice in the "Select
// Source" dialog. It installs itself before main in every program linked to platform_scan; the
// scan core reaches it through ScanUi.h.

#include "platform/scan/ScanUi.h"

#include "platform/scan/SourceDialog.h"
#include "platform/ui/Forms.h"

namespace {

void Tell(const std::string& text) { Application->MessageBox(text, "Scanner", MB_OK | MB_ICONERROR); }

constexpr TScanUi kQtUi{Tell, SelectSourceDialog};

struct Installer {
    Installer() { InstallScanUi(&kQtUi); }
} installer;

} // namespace

// Referenced by name from the link line of every program linked to platform_scan, so that this
// file (and with it the windows' part) is part of the program though nothing calls into it.
extern "C" const int morvantis_scan_ui = 1;
