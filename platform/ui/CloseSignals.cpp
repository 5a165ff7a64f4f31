#include "platform/ui/CloseSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The handler only writes the signal's number into a pipe; the event loop reads it and runs
// the close on the user-interface thread, where the program's own close handlers may run.
int closePipe[2] = {-1, -1};

constexpr int CloseSignalList[] = {SIGTERM, SIGHUP, SIGINT};
constexpr int CloseSignalCount = int(std::size(CloseSignalList));

// Which of them this handling took over (those not ignored at start); written before any is
// caught, only read by the handler.
volatile sig_atomic_t caught[CloseSignalCount] = {};

void OnCloseSignal(int signal)
{
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    [[maybe_unused]] ssize_t n = ::write(closePipe[1], &number, 1);
    // The next one ends the program at once: a program that cannot close (a message nobody
    // answers, a long operation) can still be stopped.
    struct sigaction plain = {};
    plain.sa_handler = SIG_DFL;
    sigemptyset(&plain.sa_mask);
    for (int i = 0; i < CloseSignalCount; ++i)
        if (caught[i])
            sigaction(CloseSignalList[i], &plain, nullptr);
    errno = saved;
}

} // namespace

void InstallCloseSignals(const std::function<void()>& close)
{
    if (closePipe[0] >= 0 || !QCoreApplication::instance())
        return;
    if (::pipe2(closePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        closePipe[0] = closePipe[1] = -1;
        return;
    }
    auto* notifier = new QSocketNotifier(closePipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [close] {
        unsigned char buffer[16];
        bool any = false;
        while (::read(closePipe[0], buffer, sizeof buffer) > 0)
            any = true;
        if (any && close)
            close();
    });
    struct sigaction action = {};
    action.sa_handler = OnCloseSignal;
    sigemptyset(&action.sa_mask);
    // While one of them is handled the others wait, so the handler's reset is never torn.
    for (int s : CloseSignalList)
        sigaddset(&action.sa_mask, s);
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < CloseSignalCount; ++i) {
        // A signal the program was started to ignore (nohup) stays ignored.
        struct sigaction old = {};
        if (sigaction(CloseSignalList[i], nullptr, &old) != 0 || old.sa_handler == SIG_IGN)
            continue;
        caught[i] = 1;
        sigaction(CloseSignalList[i], &action, nullptr);
    }
}
