// Waiting for a child while the Qt event loop runs, so that windows stay responsive. It installs
// itself before main in every program linked to platform_system; the core reaches it through
// ProcessWait.h.

#include "platform/system/ProcessWait.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <memory>

namespace {

bool WaitInEventLoop(TProcess& child, int pidfd, const std::function<bool()>& stop)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        return false;
    QEventLoop loop;
    std::unique_ptr<QSocketNotifier> notifier;
    QTimer poll;
    if (pidfd >= 0) {
        notifier = std::make_unique<QSocketNotifier>(pidfd, QSocketNotifier::Read);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, &loop, [&] {
            if (!child.Running())
                loop.quit();
        });
    } else {
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (!child.Running())
                loop.quit();
        });
        poll.start(50);
    }
    QTimer stopCheck;
    if (stop) {
        QObject::connect(&stopCheck, &QTimer::timeout, &loop, [&] {
            if (stop())
                loop.quit();
        });
        stopCheck.start(250);
    }
    QObject::connect(app, &QCoreApplication::aboutToQuit, &loop, &QEventLoop::quit);
    if (child.Running() && !(stop && stop()))
        loop.exec();
    return true;
}

struct Installer {
    Installer() { InstallEventLoopWait(WaitInEventLoop); }
} installer;

} // namespace

// Referenced by name from the link line of every program linked to platform_system, so that
// this file (and with it the wait) is part of the program though nothing calls into it.
extern "C" const int morvantis_qt_process_wait = 1;
