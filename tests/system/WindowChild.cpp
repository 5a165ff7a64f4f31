// Test helper: registers one top-level window with the caption given as argv[1] and runs an
// event loop. argv[2] says how it answers WM_CLOSE: "close" (answers 0 and ends), "refuse"
// (answers 1 and stays), "hang" (does not get to its messages for a while).
#include "platform/system/WindowList.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstring>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    QCoreApplication app(argc, argv);
    std::string mode = argv[2];
    HWND wnd = RegisterWindow("TApplication", argv[1], [&](unsigned msg, intptr_t, const std::string&) -> intptr_t {
        if (msg != WM_CLOSE)
            return -1;
        if (mode == "refuse")
            return 1;
        QTimer::singleShot(0, &app, &QCoreApplication::quit);
        return 0;
    });
    if (!wnd)
        return 3;
    if (mode == "hang")
        QTimer::singleShot(0, [] { ::sleep(3); });
    // Never outlive the test that started it.
    QTimer::singleShot(20000, &app, &QCoreApplication::quit);
    int rc = app.exec();
    UnregisterWindow(wnd);
    return rc;
}
