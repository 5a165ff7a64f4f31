#pragma once
// Real input on the private X server of XServer.h: pointer moves, clicks and keys sent through
// the XTEST extension (xdotool), so they reach the program as a person's would, through the
// window system and Qt's own event handling. A script of steps sends them one after another
// while the program runs its own message loops (popup menus, modal windows, message boxes):
// each step waits until what it needs is on the screen, then acts. Header only; for tests that
// link Qt Widgets and run with QT_QPA_PLATFORM=xcb on that server.

#include "tests/support/TestSupport.h"
#include "tests/support/XServer.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace testsupport::xinput {

// A private X server for a whole test program, started before the application object exists
// (add it with ::testing::AddGlobalTestEnvironment); Qt then runs on it, under the window
// manager unless WindowManager::None asks for the bare server. Running() is false when Xvfb or
// xdotool is missing or the server would not start.
class DisplayEnvironment : public ::testing::Environment {
public:
    explicit DisplayEnvironment(int firstDisplay, WindowManager manager = WindowManager::Openbox)
        : first_(firstDisplay), manager_(manager)
    {
    }
    void SetUp() override
    {
        if (!HaveTool("Xvfb") || !HaveTool("xdotool"))
            return;
        server_ = std::make_unique<XServer>(first_, manager_);
        if (server_->Display().empty()) {
            server_.reset();
            return;
        }
        setenv("DISPLAY", server_->Display().c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    }
    void TearDown() override { server_.reset(); }
    static bool Running() { return server_ != nullptr; }
    // True when the window manager runs on the server.
    static bool Managed() { return server_ && server_->Managed(); }

private:
    int first_;
    WindowManager manager_;
    static inline std::unique_ptr<XServer> server_;
};

// xdotool with these arguments on $DISPLAY; true when it succeeded.
inline bool Xdo(const std::vector<std::string>& args)
{
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return Run(argv).ExitCode == 0;
}

// A move waits until the pointer is there; xdotool's own wait would time out when it already is.
inline bool MoveTo(QPoint global)
{
    const std::string x = std::to_string(global.x()), y = std::to_string(global.y());
    RunResult where = Run({"xdotool", "getmouselocation", "--shell"});
    if (where.ExitCode == 0 && where.Output.find("X=" + x + "\n") != std::string::npos &&
        where.Output.find("Y=" + y + "\n") != std::string::npos)
        return true;
    return Xdo({"mousemove", "--sync", x, y});
}

// Moves the pointer there, then presses and releases the button (1 left, 3 right).
inline bool Click(QPoint global, int button = 1) { return MoveTo(global) && Xdo({"click", std::to_string(button)}); }

inline bool DoubleClick(QPoint global)
{
    return MoveTo(global) && Xdo({"click", "--repeat", "2", "--delay", "80", "1"});
}

// Keys by their X names ("Return", "Escape", "ctrl+a"), each pressed and released in turn.
inline bool Key(const std::vector<std::string>& keys)
{
    std::vector<std::string> args{"key", "--delay", "30"};
    args.insert(args.end(), keys.begin(), keys.end());
    return Xdo(args);
}

inline bool Type(const std::string& text) { return Xdo({"type", "--delay", "30", text}); }

// The centre of a widget, or of a rectangle inside it, on the screen.
inline QPoint Centre(const QWidget* w) { return w->mapToGlobal(w->rect().center()); }
inline QPoint Centre(const QWidget* w, const QRect& inside) { return w->mapToGlobal(inside.center()); }

inline QString Plain(const QString& caption)
{
    QString s = caption;
    s.remove('&');
    return s.trimmed();
}

// A top-level window on the screen (shown and exposed) whose title is title.
inline QWidget* ShownWindow(const std::string& title)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle() == QString::fromStdString(title) && w->windowHandle() &&
            w->windowHandle()->isExposed())
            return w;
    return nullptr;
}

// The window manager's close button in the title bar of a window's frame: openbox puts it last
// at the bar's right end, a square as high as the bar.
inline QPoint CloseButtonOf(const QWidget* window)
{
    const QRect frame = window->frameGeometry();
    const int bar = window->geometry().top() - frame.top();
    return QPoint(frame.right() - bar / 2, frame.top() + bar / 2);
}

// A visible, enabled button inside window whose caption (without '&') is text.
inline QAbstractButton* ButtonOf(QWidget* window, const std::string& text)
{
    if (!window)
        return nullptr;
    for (QAbstractButton* b : window->findChildren<QAbstractButton*>())
        if (b->isVisible() && b->isEnabled() && Plain(b->text()) == QString::fromStdString(text))
            return b;
    return nullptr;
}

// The open popup menu's enabled item whose caption (without '&') is text; null when no menu is
// open or it has no such item.
inline QAction* MenuItem(const std::string& text)
{
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu || !menu->windowHandle() || !menu->windowHandle()->isExposed())
        return nullptr;
    for (QAction* a : menu->actions())
        if (a->isVisible() && a->isEnabled() && Plain(a->text()) == QString::fromStdString(text))
            return a;
    return nullptr;
}

inline bool ClickMenuItem(const std::string& text)
{
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    QAction* a = MenuItem(text);
    return a && Click(Centre(menu, menu->actionGeometry(a)));
}

// The windows shown now, for a failure message: each title, "(popup)" for a popup menu.
inline std::string OnScreen()
{
    std::string list;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible())
            continue;
        if (!list.empty())
            list += ", ";
        if (auto* menu = qobject_cast<QMenu*>(w)) {
            list += "(popup:";
            for (QAction* a : menu->actions())
                list += " \"" + Plain(a->text()).toStdString() + (a->isEnabled() ? "\"" : "\" disabled");
            list += ")";
        } else {
            list += "\"" + w->windowTitle().toStdString() + "\"";
            if (auto* box = qobject_cast<QMessageBox*>(w))
                list += " saying \"" + box->text().toStdString() + "\"";
        }
        if (w == QApplication::activeModalWidget())
            list += " (modal)";
    }
    return list;
}

struct Step {
    std::string What;            // for the failure message
    std::function<bool()> Ready; // what the step waits for; empty: nothing
    std::function<void()> Act;
};

// Steps that each wait for their condition, then act, checked every 50 ms from a timer, which
// also fires inside the message loops of menus and modal windows that a step opened.
class InputScript {
public:
    InputScript& Then(std::string what, std::function<bool()> ready, std::function<void()> act)
    {
        steps_.push_back({std::move(what), std::move(ready), std::move(act)});
        return *this;
    }
    // A click on a window's button once the window shows it.
    InputScript& ClickButton(const std::string& window, const std::string& button)
    {
        return Then(
            "\"" + button + "\" in \"" + window + "\"",
            [=] { return ButtonOf(ShownWindow(window), button) != nullptr; },
            [=] { Click(Centre(ButtonOf(ShownWindow(window), button))); });
    }
    // A click on a button of the modal window on top (a message box, a dialog) once it shows
    // it; a message box's text goes to *text when given.
    InputScript& ClickModal(const std::string& button, std::string* text = nullptr)
    {
        auto modal = [] {
            QWidget* w = QApplication::activeModalWidget();
            return w && w->windowHandle() && w->windowHandle()->isExposed() ? w : nullptr;
        };
        return Then(
            "\"" + button + "\" in a modal window", [=] { return ButtonOf(modal(), button) != nullptr; },
            [=] {
                QWidget* w = modal();
                if (auto* box = qobject_cast<QMessageBox*>(w); box && text)
                    *text = box->text().toStdString();
                Click(Centre(ButtonOf(w, button)));
            });
    }
    // A click on an item of a window's menu bar once the window shows it.
    InputScript& ClickMenuBar(QWidget* window, const std::string& item)
    {
        auto action = [=]() -> std::pair<QMenuBar*, QAction*> {
            auto* bar = window ? window->findChild<QMenuBar*>() : nullptr;
            if (!bar || !bar->isVisible() || !window->windowHandle() || !window->windowHandle()->isExposed())
                return {nullptr, nullptr};
            for (QAction* a : bar->actions())
                if (a->isVisible() && a->isEnabled() && Plain(a->text()) == QString::fromStdString(item))
                    return {bar, a};
            return {nullptr, nullptr};
        };
        return Then(
            "menu bar item \"" + item + "\"", [=] { return action().second != nullptr; },
            [=] {
                auto [bar, a] = action();
                Click(Centre(bar, bar->actionGeometry(a)));
            });
    }
    // A click on an item of the open popup menu once it shows it. After a click that opens a
    // sub-menu, the next item is looked for in the sub-menu, once it is open. A menu that closed
    // after its click and opens again (the same menu of a menu bar, chosen from twice) is open
    // anew: its items are looked for there.
    InputScript& ClickMenu(const std::string& item)
    {
        return Then(
            "menu item \"" + item + "\"",
            [=, this] {
                if (lastMenu_ && !lastMenu_->isVisible())
                    lastMenu_ = nullptr;
                QWidget* popup = QApplication::activePopupWidget();
                return popup && popup != lastMenu_ && MenuItem(item) != nullptr;
            },
            [=, this] {
                lastMenu_ = QApplication::activePopupWidget();
                ClickMenuItem(item);
            });
    }

    // Runs the steps, and then the message loop until until() holds (when given), for at most
    // timeoutMs. Empty when every step acted (and until() came), else what was waited for.
    // On a time-out the popup menus and modal windows still open are closed, so that the
    // message loops they run end.
    std::string Run(int timeoutMs = 20000, std::function<bool()> until = {})
    {
        size_t next = 0;
        bool finished = false;
        std::string onScreen;
        QElapsedTimer clock;
        clock.start();
        QEventLoop loop;
        QTimer timer;
        timer.setInterval(50);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            if (finished)
                return;
            if (next < steps_.size()) {
                Step& s = steps_[next];
                if (!s.Ready || s.Ready()) {
                    ++next; // first, as the action may open a loop of its own that fires this timer
                    s.Act();
                    return;
                }
            } else if (!until || until()) {
                finished = true;
                loop.quit();
                return;
            }
            if (clock.elapsed() > timeoutMs) {
                finished = true;
                onScreen = OnScreen();
                while (QWidget* popup = QApplication::activePopupWidget())
                    popup->close();
                if (QWidget* modal = QApplication::activeModalWidget())
                    modal->close();
                loop.quit();
            }
        });
        timer.start();
        loop.exec();
        // A modal window closed above may still hold the loop of the caller that opened it.
        while (QApplication::activeModalWidget() && clock.elapsed() < timeoutMs + 5000) {
            QApplication::activeModalWidget()->close();
            QApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        if (next < steps_.size())
            return steps_[next].What + " (on the screen: " + onScreen + ")";
        if (until && !until())
            return "the end condition (on the screen: " + onScreen + ")";
        return {};
    }

private:
    std::vector<Step> steps_;
    QPointer<QWidget> lastMenu_;
};

// Waits (running the message loop) until ready() holds; false after timeoutMs.
inline bool WaitUntil(const std::function<bool()>& ready, int timeoutMs = 10000)
{
    QElapsedTimer clock;
    clock.start();
    while (!ready()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// The top-level windows as the window manager stacks them, the lowest first (its
// _NET_CLIENT_LIST_STACKING on the root window); empty without a window manager.
inline std::vector<unsigned long> Stacking()
{
    std::vector<unsigned long> ids;
    const std::string out = Run({"xprop", "-root", "_NET_CLIENT_LIST_STACKING"}).Output;
    const size_t hash = out.find('#');
    if (out.find("window id") == std::string::npos || hash == std::string::npos)
        return ids;
    std::string list = out.substr(hash + 1);
    for (char& c : list)
        if (c == ',')
            c = ' ';
    std::istringstream in(list);
    for (std::string id; in >> id;)
        ids.push_back(std::stoul(id, nullptr, 16));
    return ids;
}

// True when the window manager stacks upper's window above lower's.
inline bool StackedAbove(QWidget* upper, QWidget* lower)
{
    const std::vector<unsigned long> ids = Stacking();
    auto at = [&](QWidget* w) {
        return std::find(ids.begin(), ids.end(), static_cast<unsigned long>(w->winId())) - ids.begin();
    };
    const auto u = at(upper), l = at(lower);
    return u < long(ids.size()) && l < long(ids.size()) && u > l;
}

// Grabs the whole screen of $DISPLAY into a PNG file (ImageMagick's import), for looking at
// what a window drew.
inline bool GrabScreen(const std::string& png) { return Run({"import", "-window", "root", png}).ExitCode == 0; }

} // namespace testsupport::xinput
