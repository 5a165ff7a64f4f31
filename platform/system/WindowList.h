#pragma once
// The top-level windows of this system's running programs, shared between processes. Each
// registered window has an entry file in the root's "instances/" folder (process, class name,
// caption) and listens on a local socket of its process. FindWindow sees only windows of this
// system whose process still lives; entries left by ended processes are ignored and removed.
// Messages between processes are requests with an answer and a time-out: a window whose
// program does not answer in time counts as not answering.
//
// The ui layer registers every top-level form and keeps the caption up to date; the handler it
// gives runs on the thread that registered the window, from the Qt event loop.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

using HWND = intptr_t; // 0 is no window

constexpr unsigned WM_CLOSE = 0x0010;
constexpr unsigned WM_QUERYENDSESSION = 0x0011;
constexpr unsigned WM_WININICHANGE = 0x001A;

// Receives a message sent to the window; the result goes back to the sender.
using TWindowMessageHandler = std::function<intptr_t(unsigned msg, intptr_t wParam, const std::string& text)>;

// Needs a QCoreApplication in this process for messages to arrive. Returns 0 when the window
// cannot be registered.
HWND RegisterWindow(const std::string& className, const std::string& caption, TWindowMessageHandler handler);
void UnregisterWindow(HWND wnd);
void SetWindowCaption(HWND wnd, const std::string& caption);

struct TWindowEntry {
    HWND Handle = 0;
    int Pid = 0;
    std::string ClassName;
    std::string Caption;
};

// Live windows of this system, in no particular order.
std::vector<TWindowEntry> EnumWindows();
// className and caption empty mean "any"; otherwise matched without regard to case, as the
// Windows call does.
HWND FindWindow(const std::string& className, const std::string& caption);
bool IsWindow(HWND wnd);

enum class TSendResult { Answered, TimedOut, NoWindow };
// Sends a message and waits up to timeoutMs for the answer. Messages to a window of this
// process are handled at once.
TSendResult SendMessageTimeout(HWND wnd, unsigned msg, intptr_t wParam, const std::string& text, int timeoutMs,
                               intptr_t* result);
