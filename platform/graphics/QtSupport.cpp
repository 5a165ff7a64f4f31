/*
 * Creates a private QGuiApplication only when no Qt application exists yet, once per process,
 * choosing the offscreen platform when no display variable is set; IsPrivateGuiApplication reports
 * whether the running application is that one.
 */
#include "platform/graphics/QtSupport.h"

#include <QGuiApplication>

#include <cstdlib>
#include <mutex>

namespace {
QGuiApplication* privateApp = nullptr;
}

void EnsureGuiApplication()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (QCoreApplication::instance() != nullptr)
            return;
        // Without a display the offscreen platform serves; fonts come from fontconfig.
        if (std::getenv("QT_QPA_PLATFORM") == nullptr && std::getenv("DISPLAY") == nullptr &&
            std::getenv("WAYLAND_DISPLAY") == nullptr)
            setenv("QT_QPA_PLATFORM", "offscreen", 0);
        // Static, because Qt keeps references to argc and argv for the application's whole life.
        static int argc = 1;
        static char name[] = "morvantis";
        static char* argv[] = {name, nullptr};
        privateApp = new QGuiApplication(argc, argv);
    });
}

bool IsPrivateGuiApplication() { return privateApp != nullptr && QCoreApplication::instance() == privateApp; }
