#include "platform/ui/WindowRegistration.h"

#include "platform/system/Processes.h"

HWND RegisterFormWindow(const std::string& className, const std::string& caption,
                        std::function<intptr_t(unsigned msg)> handler)
{
    try {
        return RegisterWindow(className, caption,
                              [handler](unsigned msg, intptr_t, const std::string&) { return handler(msg); });
    } catch (...) {
        // A program without a usable root still runs; other instances just cannot find it.
        return 0;
    }
}

void UnregisterFormWindow(HWND handle)
{
    try {
        UnregisterWindow(handle);
    } catch (...) {
        // A window that goes must not fail; its entry is dropped once the program has ended.
    }
}

void SetFormWindowCaption(HWND handle, const std::string& caption)
{
    try {
        SetWindowCaption(handle, caption);
    } catch (...) {
        // Other instances then see the old caption; the window itself is unaffected.
    }
}

int StartupShow() { return StartupShowCommand(); }
