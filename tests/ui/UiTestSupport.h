#pragma once
// Shared set-up of the ui tests: a fresh emulated installation, the application object on the
// offscreen platform, and helpers for automation scripts and their logs.

#include "platform/ui/Forms.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>

namespace uitest {

// The emulated installation every ui test of the program shares; made by UiEnvironment.
inline std::unique_ptr<testsupport::TempRoot>& SharedRoot()
{
    static std::unique_ptr<testsupport::TempRoot> root;
    return root;
}

// The scratch folder that holds the emulated root ("root" inside it), for scripts and files.
inline std::filesystem::path TempRoot() { return SharedRoot() ? SharedRoot()->base : std::string(); }

class UiEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        SharedRoot() = std::make_unique<testsupport::TempRoot>();
        unsetenv("MORVANTIS_AUTOMATION");
        if (!getenv("QT_QPA_PLATFORM"))
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
        Application->Initialize();
    }
    void TearDown() override { SharedRoot().reset(); }
};

// Points MORVANTIS_AUTOMATION at a new script with these lines for the life of the object.
class Script {
public:
    explicit Script(const std::string& lines)
    {
        static int n = 0;
        path_ = (TempRoot() / ("script" + std::to_string(getpid()) + "-" + std::to_string(++n))).string();
        std::ofstream(path_) << lines;
        setenv("MORVANTIS_AUTOMATION", path_.c_str(), 1);
    }
    ~Script() { unsetenv("MORVANTIS_AUTOMATION"); }
    std::string Log() const
    {
        std::ifstream in(path_ + ".log");
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// Lets the event loop run until done() or about five seconds of waiting (a safety stop for a
// broken test, not a measurement).
template <class F>
bool RunUntil(F done)
{
    for (int i = 0; i < 500 && !done(); ++i) {
        Application->ProcessMessages();
        usleep(10000);
    }
    return done();
}

// Swallows the window system's activations of one window, as a window system that gives it no
// focus.
class NoActivation : public QObject {
public:
    explicit NoActivation(QWidget* w) : w_(w) { QCoreApplication::instance()->installEventFilter(this); }
    ~NoActivation() override { QCoreApplication::instance()->removeEventFilter(this); }
    bool eventFilter(QObject* o, QEvent* e) override { return o == w_ && e->type() == QEvent::WindowActivate; }

private:
    QWidget* w_;
};

} // namespace uitest
