#pragma once
// Internal: SIGTERM, SIGHUP and SIGINT (the session ending, a terminal closed, Ctrl+C) end a
// program the way a close request to its application window does, so that its close handlers
// run: settings put back, temp files removed, its windows taken out of the window list. A
// signal the program was started to ignore stays ignored; a second one of them ends the
// program at once, as without this handling.

#include <functional>

// `close` runs on the thread of the Qt event loop, from the loop, for the first signal.
// Needs the Qt application; the first call installs, later calls do nothing.
void InstallCloseSignals(const std::function<void()>& close);
