#include "viewer/RunF.h"

#include "platform/system/Shell.h"
#include "platform/ui/Forms.h"

namespace {

bool waiting = false;

// How long a helper asked to close may take to end before it is stopped outright.
constexpr int HelperCloseMs = 5000;

// The viewer is closing while a helper it waits for still runs (a message of the helper waits
// for a person, say): the helper goes with the viewer. It is asked to close, as the viewer was,
// so that it answers its own message as cancelled and ends in order; one that does not end in
// time is stopped.
void EndHelper(TProcess& process)
{
    process.Terminate();
    if (!process.WaitForExit(HelperCloseMs)) {
        process.Kill();
        process.WaitForExit(HelperCloseMs);
    }
}

} // namespace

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
    bool ended = false;
    try {
        ended = process->WaitFor([] { return Application && Application->Terminated(); });
    } catch (...) {
        waiting = false;
        EndHelper(*process);
        throw;
    }
    waiting = false;
    if (!ended)
        EndHelper(*process);
    return true;
}
