#pragma once
// Starting the helper programs and the picture editor, and waiting for them.

#include <string>

// Starts fileName with the parameter string params (split by the Windows rules, never through
// a shell), hidden (showCmd 0) or shown (1). With wait, it returns when the program has ended
// or the application is closing, which ends the program too; the message loop runs meanwhile
// without spinning. A start that fails returns false at once; callers of helper programs judge
// success by the result file.
bool RunAndWait(const std::string& fileName, const std::string& params, int showCmd, bool wait);

// True while RunAndWait waits. The main window ignores commands meanwhile, and a second wait
// never starts inside the first.
bool RunAndWaitBusy();
