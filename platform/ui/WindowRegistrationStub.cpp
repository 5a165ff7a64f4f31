// Used while the system layer's window list is not built: forms stay unregistered.
#include "platform/ui/WindowRegistration.h"

HWND RegisterFormWindow(const std::string&, const std::string&, std::function<intptr_t(unsigned)>) { return 0; }
void UnregisterFormWindow(HWND) {}
void SetFormWindowCaption(HWND, const std::string&) {}
int StartupShow() { return 1; }
