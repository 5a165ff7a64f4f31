// The install window on a private X server, driven by real clicks: while thousands of members
// are written the screen keeps showing the member being written, a click on "Abort" reaches the
// window and stops the install, and the screen then shows the interrupted state.

#include "tests/installer/SetupTestSupport.h"
#include "tests/support/XInput.h"

#include "installer/InstallForm.h"
#include "installer/Regs.h"
#include "platform/base/FileUtils.h"
#include "platform/system/WindowsInstall.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>

#include <filesystem>

using namespace setuptest;
using namespace testsupport;
namespace fs = std::filesystem;

namespace {

// The server comes first: the application object is made on it.
const auto* const display = ::testing::AddGlobalTestEnvironment(new xinput::DisplayEnvironment(660 + getpid() % 200));

class UiEnvironment : public ::testing::Environment {
public:
    void SetUp() override { Application->Initialize(); }
};
const auto* const ui = ::testing::AddGlobalTestEnvironment(new UiEnvironment);

// The part of a control inside its window (a long label runs past the window's edge), as the X
// server shows it and as the control draws it.
QRect Visible(const QWidget* w)
{
    const QWidget* window = w->window();
    const QRect inWindow(w->mapTo(window, QPoint(0, 0)), w->size());
    return inWindow.intersected(window->rect()).translated(-w->mapTo(window, QPoint(0, 0)));
}

// What the X server shows of the window in r, in w's coordinates.
QImage OnScreen(const QWidget* w, const QRect& r)
{
    const QPoint at = w->mapToGlobal(r.topLeft());
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, at.x(), at.y(), r.width(), r.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

QImage OnScreen(const QWidget* w) { return OnScreen(w, Visible(w)); }

// The row of the window that a label starts, from its left to the window's edge, whatever
// width its text gives it.
QImage RowOnScreen(const QWidget* w)
{
    return OnScreen(w, QRect(0, 0, w->window()->width() - w->mapTo(w->window(), QPoint(0, 0)).x(), w->height()));
}

QImage Drawn(QWidget* w) { return w->grab(Visible(w)).toImage().convertToFormat(QImage::Format_RGB32); }

} // namespace

TEST(InstallWindow, TheScreenFollowsTheMembersAndAClickOnAbortStopsTheInstall)
{
    if (!xinput::DisplayEnvironment::Running())
        GTEST_SKIP() << "no Xvfb or xdotool";
    TempDir dir("setup-window");
    TempRoot root;
    Script script(dir, "");
    unsetenv("MORVANTIS_AUTOMATION"); // the clicks below answer, not a script
    std::vector<Entry> entries;
    for (int i = 0; i < 6000; ++i)
        entries.push_back({"Docs/member" + std::to_string(i) + ".txt", std::string(600 + i % 500, char('a' + i % 26))});
    entries.push_back({"Vacatrix.exe", "u"});
    const std::string stub = "MZ stand-in for the Installer program\n" + std::string(3000, '\x90');
    TInstallForm form;
    form.SetupFile = MakeSetup(dir, "Morvantis-setup", stub, MakePackage(dir, "package", entries));
    form.Show();
    // Shown, the window is activated, which names it after the program.
    const std::string title = "Install: Morvantis";
    ASSERT_TRUE(xinput::WaitUntil(
        [&] { return form.windowHandle() && form.windowHandle()->isExposed() && form.Caption() == title; }));

    QImage first, later;
    std::string firstCaption;
    QElapsedTimer clock;
    xinput::InputScript steps;
    steps.ClickButton(title, "Install")
        .Then(
            "a member on the label", [&] { return form.Label1->Caption().rfind("Install: Docs/", 0) == 0; },
            [&] {
                first = RowOnScreen(form.Label1);
                firstCaption = form.Label1->Caption();
                clock.start();
            })
        .Then(
            "a later member", [&] { return clock.elapsed() > 200 && form.Label1->Caption() != firstCaption; },
            [&] {
                later = RowOnScreen(form.Label1);
                // "Abort" is the button "Install" was: the pointer moves a little on it first.
                xinput::Click(xinput::Centre(xinput::ButtonOf(&form, "Abort")) + QPoint(2, 1));
            });
    const std::string missing =
        steps.Run(60000, [&] { return form.Panel1->Caption() == "Installation Interruption."; });
    ASSERT_EQ(missing, "");
    ASSERT_FALSE(first.isNull());
    EXPECT_NE(first, later) << "the screen shows the members as they are written";

    // Stopped part of the way: the last members and the uninstall log were not written.
    const std::string folder = ProgramFilesFolder() + "/Morvantis/";
    EXPECT_TRUE(DirectoryExists(folder + "Docs"));
    EXPECT_FALSE(FileExists(folder + "Docs/member5999.txt"));
    EXPECT_FALSE(FileExists(folder + "Morvantis.ulg"));
    EXPECT_EQ(form.InstallBtn->Caption(), "Install");

    // Once the window has drawn itself, the screen shows what its controls draw now.
    QApplication::processEvents();
    ASSERT_TRUE(xinput::WaitUntil(
        [&] { return OnScreen(form.Panel1) == Drawn(form.Panel1) && OnScreen(form.Label1) == Drawn(form.Label1); },
        3000))
        << "the window on the screen is not what it draws";
    if (const char* keep = std::getenv("INSTALL_WINDOW_PNG"))
        xinput::GrabScreen(keep);
    form.Hide();
}
