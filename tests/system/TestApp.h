#pragma once
// The one Qt application object of a test program, made on first use.

#include <QCoreApplication>

inline QCoreApplication& TestApplication()
{
    static int argc = 1;
    static char arg0[] = "morvantis-test";
    static char* argv[] = {arg0, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}
