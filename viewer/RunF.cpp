#include "viewer/RunF.h"

#include "platform/system/Shell.h"
#include "platform/ui/Forms.h"

namespace {
bool waiting = false;
}

bool RunAndWaitBusy() { return waiting; }

bool RunAndWait(const std::string& fileName, const std::string& params, int showCmd, bool wait)
{
    // A second wait inside the first would leave the outer program's result unread when the
    // inner one returns; refuse it, as the commands that could start it are ignored meanwhile.
    if (wait && waiting)
        return false;
    std::unique_ptr<TProcess> process;
    int result = ShellExecuteEx("", fileName, params, "", showCmd, wait ? &process : nullptr);
    if (result <= 32)
        return false;
    if (!wait || !process)
        return true;
    waiting = true;
    try {
        process->WaitFor([] { return Application && Application->Terminated(); });
    } catch (...) {
        waiting = false;
        throw;
    }
    waiting = false;
    return true;
}
