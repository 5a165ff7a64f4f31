#pragma once
// Internal: the forms' and the application's entries in the system's window list (so that other
// processes find them with FindWindow and can send WM_CLOSE).

#include "platform/system/WindowList.h"

#include <functional>
#include <string>

// 0 when the window list is not available.
HWND RegisterFormWindow(const std::string& className, const std::string& caption,
                        std::function<intptr_t(unsigned msg)> handler);
void UnregisterFormWindow(HWND handle);
void SetFormWindowCaption(HWND handle, const std::string& caption);

// The show command this process was started with (1, normal, when none was given; 0 hidden,
// 2/6/7 minimised, 3 maximised): the main form's first showing follows it.
int StartupShow();
