// The install window on a private X server under its window manager, driven by real clicks and
// keys: while thousands of members are written the screen keeps showing the member being
// written, a click on "Abort" reaches the window and stops the install, and the screen then
// shows the interrupted state; a typed folder outlives a switch to another window and back; a
// folder that cannot be made and a bad "LogBook.log" line are reported and leave the window
// usable; the folder chooser opens above the window, which stays on top, and the folder chosen
// there is where the install writes; the window's close button does nothing while the chooser
// is open; an install whose main program finds no room on the disk is headed interrupted, with
// the reason.

#include "tests/installer/SetupTestSupport.h"
#include "tests/support/XInput.h"

#include "installer/BrowseForm.h"
#include "installer/InstallForm.h"
#include "installer/Regs.h"
#include "platform/base/FileUtils.h"
#include "platform/system/WindowsInstall.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QListWidget>
#include <QScreen>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <sys/resource.h>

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

// The entry of a list box shown with that text, or null.
QListWidgetItem* ListEntry(TListBox* box, const std::string& text)
{
    auto* list = box->findChild<QListWidget*>();
    if (!list || !list->isVisible())
        return nullptr;
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->text() == QString::fromStdString(text))
            return list->item(i);
    return nullptr;
}

// The functions a window asks the window manager to offer in its title bar (its Motif hints:
// 1 all, 8 minimise, 16 maximise, 32 close); -1 when it names none.
long MotifFunctions(QWidget* w)
{
    const std::string out = Run({"xprop", "-id", std::to_string(w->winId()), "_MOTIF_WM_HINTS"}).Output;
    const size_t eq = out.find(" = ");
    if (eq == std::string::npos)
        return -1;
    std::istringstream in(out.substr(eq + 3));
    std::string flags, functions;
    std::getline(in, flags, ',');
    std::getline(in, functions, ',');
    return (std::stol(flags, nullptr, 16) & 1) ? std::stol(functions, nullptr, 16) : -1;
}

QPoint EntryCentre(TListBox* box, const std::string& text)
{
    auto* list = box->findChild<QListWidget*>();
    return list->viewport()->mapToGlobal(list->visualItemRect(ListEntry(box, text)).center());
}

// Each test runs in a fresh emulated root beside a folder of its own for the setup file. The
// automation script there is not in force: the tests' clicks answer the window, not a script.
class InstallWindow : public ::testing::Test {
protected:
    InstallWindow() { unsetenv("MORVANTIS_AUTOMATION"); }

    // Shows the window and waits until the X server shows it and its activation has named it
    // after the program (title).
    static bool ShowNamed(TInstallForm& form, const std::string& title)
    {
        form.Show();
        return xinput::WaitUntil(
            [&] { return form.windowHandle() && form.windowHandle()->isExposed() && form.Caption() == title; });
    }

    // Once the window has drawn itself, whether the screen shows what its panel and its label
    // draw now.
    static bool ShownAsDrawn(TInstallForm& form)
    {
        QApplication::processEvents();
        return xinput::WaitUntil(
            [&] { return OnScreen(form.Panel1) == Drawn(form.Panel1) && OnScreen(form.Label1) == Drawn(form.Label1); },
            3000);
    }

    // The program a setup file starts with, as long as a small program.
    static inline const std::string Stub = "MZ stand-in for the Installer program\n" + std::string(3000, '\x90');

    TempDir dir{"setup-window"};
    TempRoot root;
    Script script{dir, ""};
};

} // namespace

TEST_F(InstallWindow, TheScreenFollowsTheMembersAndAClickOnAbortStopsTheInstall)
{
    if (!xinput::DisplayEnvironment::Running())
        GTEST_SKIP() << "no Xvfb or xdotool";
    std::vector<Entry> entries;
    for (int i = 0; i < 6000; ++i)
        entries.push_back({"Docs/member" + std::to_string(i) + ".txt", std::string(600 + i % 500, char('a' + i % 26))});
    entries.push_back({"Vacatrix.exe", "u"});
    TInstallForm form;
    form.SetupFile = MakeSetup(dir, "Morvantis-setup", Stub, MakePackage(dir, "package", entries));
    // On a quick machine the members could all be written before the click on "Abort" comes:
    // from the middle member on, once the screen has been taken with an earlier one on the
    // label, the install goes on reporting one member's progress, as a long member would, until
    // the click has reached the window (for half a minute at most).
    QImage first, later;
    std::string firstCaption;
    const auto handler = form.ArcUnZipper1.OnArchiveItemProgress;
    TArcArchiveItem* last = nullptr;
    int members = 0;
    form.ArcUnZipper1.OnArchiveItemProgress = [&, handler](TArcObject* sender, TArcArchiveItem* item, uint8_t progress,
                                                           bool& abort) {
        handler(sender, item, progress, abort);
        if (item != last) {
            last = item;
            ++members;
        }
        if (members < 3000 || firstCaption.empty() || form.Label1->Caption() == firstCaption)
            return;
        QElapsedTimer held;
        held.start();
        while (!AbortRequested && held.elapsed() < 30000) {
            QThread::msleep(2);
            handler(sender, item, progress, abort);
        }
    };
    // Shown, the window is activated, which names it after the program.
    const std::string title = "Install: Morvantis";
    ASSERT_TRUE(ShowNamed(form, title));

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
            "a later member",
            [&] {
                return clock.elapsed() > 200 && form.Label1->Caption() != firstCaption &&
                       xinput::ButtonOf(&form, "Abort") != nullptr;
            },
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
    ASSERT_TRUE(ShownAsDrawn(form)) << "the window on the screen is not what it draws";
    if (const char* keep = std::getenv("INSTALL_WINDOW_PNG"))
        xinput::GrabScreen(keep);
    form.Hide();
}

namespace {

// A window's X window gets the input focus, as a window manager gives it on a switch or a click.
void Focus(QWidget* w) { xinput::Xdo({"windowfocus", std::to_string(w->winId())}); }

// Steps that type text into a field by keys once ready() holds: the field is clicked (its
// window gets the focus, as a window manager gives it), emptied and typed into.
void TypeInto(xinput::InputScript& steps, const std::string& what, std::function<bool()> ready, QWidget* edit,
              const std::string& text)
{
    steps
        .Then(what, std::move(ready),
              [edit] {
                  xinput::Click(xinput::Centre(edit));
                  Focus(edit->window());
              })
        .Then(
            what + ", the field focused", [edit] { return edit->window()->isActiveWindow() && edit->hasFocus(); },
            [text] {
                xinput::Key({"ctrl+a", "BackSpace"});
                xinput::Type(text);
            });
}

} // namespace

TEST_F(InstallWindow, AFolderTypedStaysWhenTheUserSwitchesToAnotherWindowAndBack)
{
    if (!xinput::DisplayEnvironment::Running())
        GTEST_SKIP() << "no Xvfb or xdotool";
    TInstallForm form;
    form.SetupFile = dir / "Morvantis-setup";
    WriteText(form.SetupFile, "x");
    const std::string title = "Install: Morvantis";
    ASSERT_TRUE(ShowNamed(form, title));
    const std::string proposal = ProgramFilesFolder() + "/Morvantis/";
    EXPECT_EQ(form.Edit1->Text(), proposal);

    const std::string typed = root.path + "/Apps/Viewer";
    xinput::InputScript typing;
    TypeInto(typing, "the field", nullptr, form.Edit1, typed);
    ASSERT_EQ(typing.Run(20000, [&] { return form.Edit1->Text() == typed; }), "") << form.Edit1->Text();

    // Another program's window comes to the front, then the install window again.
    QWidget other;
    other.setWindowTitle("Another program");
    other.setGeometry(40, 40, 200, 120);
    other.show();
    ASSERT_TRUE(xinput::WaitUntil([&] { return other.windowHandle() && other.windowHandle()->isExposed(); }));
    xinput::Click(xinput::Centre(&other));
    Focus(&other);
    ASSERT_TRUE(xinput::WaitUntil([&] { return other.isActiveWindow() && !form.isActiveWindow(); }));
    xinput::Click(xinput::Centre(form.Label1));
    Focus(&form);
    ASSERT_TRUE(xinput::WaitUntil([&] { return form.isActiveWindow(); }));
    // The activation ran (the label shows the field) and kept what was typed.
    ASSERT_TRUE(xinput::WaitUntil([&] { return form.Label1->Caption() == "Install to: " + typed + " ?"; }))
        << form.Label1->Caption();
    EXPECT_EQ(form.Edit1->Text(), typed);
    other.hide();
    form.Hide();
}

TEST_F(InstallWindow, AFolderThatCannotBeMadeAndABadLogBookLineLeaveTheWindowUsable)
{
    if (!xinput::DisplayEnvironment::Running())
        GTEST_SKIP() << "no Xvfb or xdotool";
    WriteText(ProgramFilesFolder() + "/Plain", "a file where a folder would go");
    TInstallForm form;
    form.SetupFile = MakeSetup(
        dir, "Morvantis-setup", Stub,
        MakePackage(dir, "package", {{"A.exe", "a"}, {"B.exe", "b"}, {"LogBook.log", "A.exe,1\r\nB.exe,x\r\n"}}));
    const std::string title = "Install: Morvantis";
    ASSERT_TRUE(ShowNamed(form, title));
    const std::string blocked = ProgramFilesFolder() + "/Plain/Morvantis/";
    const std::string good = ProgramFilesFolder() + "/Morvantis/";

    std::string folderText, lineText;
    xinput::InputScript steps;
    TypeInto(steps, "the field", nullptr, form.Edit1, blocked);
    steps
        .Then(
            "the blocked folder typed", [&] { return form.Edit1->Text() == blocked; },
            [&] { xinput::Click(xinput::Centre(xinput::ButtonOf(&form, "Install"))); })
        .ClickModal("OK", &folderText);
    // Browse is usable again, and another folder can be typed and installed to.
    TypeInto(
        steps, "Browse enabled",
        [&] { return !QApplication::activeModalWidget() && xinput::ButtonOf(&form, "Browse") != nullptr; }, form.Edit1,
        good);
    steps
        .Then(
            "the good folder typed", [&] { return form.Edit1->Text() == good; },
            [&] { xinput::Click(xinput::Centre(xinput::ButtonOf(&form, "Install"))); })
        .ClickModal("OK", &lineText);
    const std::string missing = steps.Run(60000, [&] {
        return form.Panel1->Caption() == "Installation Interruption." &&
               xinput::ButtonOf(&form, "Install") != nullptr && xinput::ButtonOf(&form, "Browse") != nullptr;
    });
    ASSERT_EQ(missing, "");
    EXPECT_EQ(folderText.rfind("Cannot create the folder " + blocked + ": ", 0), 0u) << folderText;
    EXPECT_EQ(lineText, "LogBook.log, line 2: \"B.exe,x\" does not end in a digit.");
    EXPECT_EQ(form.Label1->Caption(), "Install to: " + good + " ?");
    EXPECT_TRUE(FileExists(DesktopFolder() + "/A.lnk"));

    // The window on the screen is what it draws now.
    ASSERT_TRUE(ShownAsDrawn(form));
    if (const char* keep = std::getenv("INSTALL_WINDOW_PNG"))
        xinput::GrabScreen(std::string(keep) + ".usable.png");
    form.Hide();
}

TEST_F(InstallWindow, TheChooserOpensAboveTheWindowAndTheFolderChosenThereIsWhereTheInstallWrites)
{
    if (!xinput::DisplayEnvironment::Managed())
        GTEST_SKIP() << "no Xvfb, xdotool or window manager";
    const std::string target = (dir.Path() / "Target").string();
    fs::create_directories(target);
    // The chooser opens on the current folder.
    const fs::path started = fs::current_path();
    fs::current_path(dir.Path());
    TInstallForm form;
    form.SetupFile = MakeSetup(dir, "Morvantis-setup", "MZ stand-in for the Installer program\n",
                               MakePackage(dir, "package", {{"Readme.txt", "read me"}}));
    const std::string title = "Install: Morvantis", chooserTitle = "                 Choos Directory";
    ASSERT_TRUE(ShowNamed(form, title));

    TBrowseForm* chooser = nullptr;
    bool above = false;
    long functions = -1;
    std::string field, drive;
    xinput::InputScript steps;
    steps.ClickButton(title, "Browse")
        .Then(
            "the chooser on the screen with \"Target\" in its list",
            [&] {
                chooser = dynamic_cast<TBrowseForm*>(xinput::ShownWindow(chooserTitle));
                return chooser && ListEntry(chooser->DirectoryListBox1, "Target") != nullptr;
            },
            [&] {
                above = xinput::StackedAbove(chooser, &form);
                functions = MotifFunctions(chooser);
                drive = chooser->DriveComboBox1->Text();
                if (const char* keep = std::getenv("INSTALL_CHOOSER_PNG"))
                    xinput::GrabScreen(keep);
                xinput::DoubleClick(EntryCentre(chooser->DirectoryListBox1, "Target"));
            })
        .Then(
            "the list in \"Target\"", [&] { return chooser->DirectoryListBox1->Directory() == target; }, [] {})
        .ClickButton(chooserTitle, "Ok")
        // The window manager activates the install window on its own once the chooser is gone;
        // the field is read after that.
        .Then(
            "the install window active again",
            [&] { return !xinput::ShownWindow(chooserTitle) && form.isActiveWindow(); },
            [&] { field = form.Edit1->Text(); })
        .ClickButton(title, "Install");
    const std::string missing = steps.Run(30000, [&] { return form.Panel1->Caption() == "Installation Complete."; });
    fs::current_path(started);
    ASSERT_EQ(missing, "");
    EXPECT_TRUE(above) << "the window manager stacks the chooser under the install window";
    EXPECT_EQ(drive, "z:") << "the drive of the folder the list shows";
    // A window without border icons: no minimise, no maximise, and not everything either.
    EXPECT_NE(functions, -1);
    EXPECT_EQ(functions & (1 | 8 | 16), 0) << functions;
    EXPECT_EQ(field, target + "/Morvantis");
    EXPECT_EQ(ReadText(target + "/Morvantis/Readme.txt"), "read me");
    form.Hide();
}

TEST_F(InstallWindow, TheCloseButtonLeavesTheWindowAloneWhileTheChooserIsOpenAndClosesItAfterwards)
{
    if (!xinput::DisplayEnvironment::Managed())
        GTEST_SKIP() << "no Xvfb, xdotool or window manager";
    TInstallForm form;
    form.SetupFile = dir / "Morvantis-setup";
    WriteText(form.SetupFile, "x");
    const std::string title = "Install: Morvantis", chooserTitle = "                 Choos Directory";
    ASSERT_TRUE(ShowNamed(form, title));

    // The chooser covers the middle of the install window; the right end of the window's title
    // bar, with its close button, is still to be clicked.
    QElapsedTimer sinceClose;
    xinput::InputScript steps;
    steps.ClickButton(title, "Browse")
        .Then(
            "the chooser on the screen", [&] { return xinput::ShownWindow(chooserTitle) != nullptr; },
            [&] {
                if (const char* keep = std::getenv("INSTALL_CLOSE_PNG"))
                    xinput::GrabScreen(std::string(keep) + ".chooser.png");
                xinput::Click(xinput::CloseButtonOf(&form));
                sinceClose.start();
            })
        // The window manager's close request has had time to arrive.
        .Then(
            "a moment after the click", [&] { return sinceClose.isValid() && sinceClose.elapsed() > 800; }, [] {})
        .ClickButton(chooserTitle, "Cancel");
    ASSERT_EQ(steps.Run(30000,
                        [&] {
                            return !xinput::ShownWindow(chooserTitle) && xinput::ShownWindow(title) &&
                                   form.isActiveWindow();
                        }),
              "")
        << xinput::OnScreen();
    if (const char* keep = std::getenv("INSTALL_CLOSE_PNG"))
        xinput::GrabScreen(std::string(keep) + ".after.png");
    EXPECT_TRUE(form.Visible());
    EXPECT_EQ(form.Caption(), title);

    // With the chooser gone the same button closes the window.
    xinput::Click(xinput::CloseButtonOf(&form));
    EXPECT_TRUE(xinput::WaitUntil([&] { return !form.Visible(); }));
}

TEST_F(InstallWindow, AnInstallWhoseMainProgramFindsNoRoomIsHeadedInterrupted)
{
    if (!xinput::DisplayEnvironment::Running())
        GTEST_SKIP() << "no Xvfb or xdotool";
    // The uninstaller and the demo fit; the viewer, three times the room left, does not. A file
    // size limit of 1 MB stands for the full disk: its writes fail part of the way.
    std::string viewer(3 << 20, '\0');
    uint32_t seed = 12345;
    for (char& c : viewer) {
        seed = seed * 1103515245u + 12345u;
        c = char(seed >> 24);
    }
    TInstallForm form;
    form.SetupFile = MakeSetup(dir, "Morvantis-setup", Stub,
                               MakePackage(dir, "package",
                                           {{"Vacatrix.exe", "u"},
                                            {"Demo.txt", "demo"},
                                            {"Morvantis.exe", viewer},
                                            {"LogBook.log", "Morvantis.exe,8\r\nDemo.txt,1\r\n"}},
                                           true));
    const std::string title = "Install: Morvantis";
    ASSERT_TRUE(ShowNamed(form, title));

    const char* keep = std::getenv("INSTALL_WINDOW_PNG");
    std::string report;
    xinput::InputScript steps;
    steps.ClickButton(title, "Install")
        .Then(
            "the report on the screen",
            [] {
                QWidget* w = QApplication::activeModalWidget();
                return w && w->windowHandle() && w->windowHandle()->isExposed();
            },
            [&] {
                if (keep)
                    xinput::GrabScreen(std::string(keep) + ".full-report.png");
            })
        .ClickModal("OK", &report);
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto* previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = saved;
    limit.rlim_cur = 1 << 20;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    const std::string missing = steps.Run(60000, [&] {
        return !QApplication::activeModalWidget() && form.Panel1->Caption() == "Installation Interruption." &&
               xinput::ButtonOf(&form, "Install") != nullptr;
    });
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    ASSERT_EQ(missing, "");
    // The heading says the install was interrupted, and the list says why the viewer is missing.
    EXPECT_EQ(report, "Installation Interruption.\n\nThese files could not be installed:\nMorvantis.exe: Stream write "
                      "error. " +
                          std::string(std::strerror(EFBIG)));
    EXPECT_EQ(script.Log().find("Installation Complete."), std::string::npos) << script.Log();
    const std::string folder = ProgramFilesFolder() + "/Morvantis/";
    EXPECT_FALSE(FileExists(folder + "Morvantis.exe"));
    EXPECT_EQ(ReadText(folder + "Demo.txt"), "demo");
    // What is there can be uninstalled: the road went on with the members written.
    EXPECT_TRUE(FileExists(DesktopFolder() + "/Demo.lnk"));
    EXPECT_TRUE(FileExists(folder + "Morvantis.ulg"));
    EXPECT_EQ(RunAfterFile, "");

    // The screen shows the interrupted state as the window draws it, with Install to press again.
    ASSERT_TRUE(ShownAsDrawn(form)) << "the window on the screen is not what it draws";
    EXPECT_TRUE(form.BrowseBtn->Enabled());
    if (keep)
        xinput::GrabScreen(std::string(keep) + ".full.png");
    form.Hide();
}
