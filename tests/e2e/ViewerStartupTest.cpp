// Morvantis started for real: the command line, the uninstall switch, a second instance, the
// first start, the plotter driver and the temp files on close.

#include "platform/base/FileUtils.h"
#include "platform/graphics/Bitmap.h"
#include "platform/system/Processes.h"
#include "platform/system/Registry.h"
#include "platform/system/WindowList.h"
#include "platform/system/WindowsInstall.h"
#include "tests/support/TestSupport.h"
#include "tests/support/XServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Resolved once for the whole file; the uninstall test at the end of the first-start test expects
// exactly this path followed by " UnInstall" in the registry.
const std::string Viewer = testsupport::BinPath("Morvantis");

// Every test starts from its own scratch root, and each process started through Start is kept in
// running_, so TearDown can end any viewer that a failed assertion left behind.
class ViewerStartup : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The root lies inside the test's scratch folder, beside the script and the pictures.
        dir_ = root_.base;
        // Log() reads script.log from this same folder, and the tests look there for the texts of
        // the viewer's messages.
        setenv("MORVANTIS_AUTOMATION", (dir_ / "script").c_str(), 1);
        setenv("MORVANTIS_SCREEN", "1024x768x24", 1);
        // Viewers start without a display by default; the second-instance test switches to xcb
        // only around the one Start that must appear on its X server.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        MorvantisRoot(); // seeded before the program starts
    }

    void TearDown() override
    {
        // Each viewer still running is terminated and given up to 5 s, so no instance outlives its
        // test and meets the next one.
        for (auto& p : running_)
            if (p->Running()) {
                p->Terminate();
                p->WaitForExit(5000);
            }
    }

    // The returned reference stays valid while running_ grows, because the vector moves only the
    // unique_ptrs and never the TProcess objects they own.
    TProcess& Start(const std::vector<std::string>& args)
    {
        int error = 0;
        auto p = TProcess::Start(Viewer, args, SW_SHOWNORMAL, dir_.string(), error);
        EXPECT_TRUE(p) << "error " << error;
        running_.push_back(std::move(p));
        return *running_.back();
    }

    // The viewer's main window of that process, once it shows.
    static HWND WaitForWindow(int pid)
    {
        // 200 tries of 50 ms give about 10 s; the result is 0 when no TViewForm window of that
        // process appears by then.
        for (int i = 0; i < 200; ++i) {
            for (const TWindowEntry& w : EnumWindows())
                if (w.Pid == pid && w.ClassName == "TViewForm")
                    return w.Handle;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return 0;
    }

    // Start-up work runs once the window is active; wait for one of its effects.
    static bool WaitFor(const std::function<bool()>& done)
    {
        // The condition is checked before each sleep, so one that already holds returns at once;
        // otherwise it is given about 10 s.
        for (int i = 0; i < 200; ++i) {
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    static void CloseWindow(HWND wnd)
    {
        intptr_t answer = 0;
        // The answer is not used; the tests see the close only through WaitForExit.
        SendMessageTimeout(wnd, WM_CLOSE, 0, "", 5000, &answer);
    }

    static std::string Setting(const std::string& name)
    {
        // A key that cannot be opened reads as "", which fails any comparison with "1" or "0"
        // instead of throwing.
        TRegistry reg(HKEY_CURRENT_USER);
        if (!reg.OpenKeyReadOnly("\\Software\\Halvernik\\Morvantis"))
            return "";
        return reg.ReadString(name);
    }

    std::string Log()
    {
        // Before the log file exists the stream fails to open and the range is empty, so polling
        // callers simply see "".
        std::ifstream f(dir_ / "script.log");
        return std::string(std::istreambuf_iterator<char>(f), {});
    }

    // The trailing slash lets file names be appended directly.
    std::string Temp() { return GetWindowsDirectory() + "/Temp/"; }

    testsupport::TempRoot root_;
    fs::path dir_;
    std::vector<std::unique_ptr<TProcess>> running_;
};

} // namespace

TEST_F(ViewerStartup, ParametersAreJoinedIntoOnePathAndTheFileOpens)
{
    // An unreadable WPG is the one kind whose opening says so in a message: it proves the
    // joined name reached the loader.
    std::ofstream(dir_ / "my drawing.wpg") << "not a WordPerfect graphic";
    // The path is split at its space into two arguments; only joining them again with one space
    // names the file written above.
    TProcess& p = Start({(dir_ / "my").string(), "drawing.wpg"});
    HWND wnd = WaitForWindow(p.Pid());
    ASSERT_NE(wnd, 0);
    // Polls up to 100 times 100 ms for the message, then checks its exact "text=" form once more
    // so a failure prints the whole log.
    for (int i = 0; i < 100 && Log().find("Unknow File Format!!") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_NE(Log().find("text=Unknow File Format!!"), std::string::npos) << Log();
    CloseWindow(wnd);
    EXPECT_TRUE(p.WaitForExit(10000));
}

TEST_F(ViewerStartup, FirstStartRegistersInstallsTheDriverAndCloseCleansUp)
{
    // Seeded before start so that their absence after the close proves the close removed them.
    for (const char* name : {"Temp.gif", "Temp.bmp", "Cad.emf", "ClipBrd.emf"})
        std::ofstream(Temp() + name) << "x";
    TProcess& p = Start({});
    HWND wnd = WaitForWindow(p.Pid());
    ASSERT_NE(wnd, 0);
    // The driver file is written first, then its win.ini entries: wait for the last of them.
    std::string text;
    // win.ini is read again on each poll; device is the first match, and the search from device +
    // 1 requires a second entry, so a file with only the ",15,45" line keeps waiting.
    ASSERT_TRUE(WaitFor([&] {
        std::ifstream ini(GetWindowsDirectory() + "/win.ini");
        text.assign(std::istreambuf_iterator<char>(ini), {});
        size_t device = text.find("HP 7475A=HPPLOT,FILE:");
        return FileExists(GetPrinterDriverDirectory() + "/Hpplot.drv") &&
               text.find("HP 7475A=HPPLOT,FILE:,15,45") != std::string::npos && device != std::string::npos &&
               text.find("HP 7475A=HPPLOT,FILE:", device + 1) != std::string::npos;
    }));
    EXPECT_EQ(Setting("FirstTime"), "1");
    EXPECT_TRUE(FileExists(GetPrinterDriverDirectory() + "/Hpplot.drv"));

    TRegistry classes(HKEY_CLASSES_ROOT);
    ASSERT_TRUE(classes.OpenKeyReadOnly("\\.000"));
    EXPECT_EQ(classes.ReadString(""), "000File");
    TRegistry uninstall(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(uninstall.OpenKeyReadOnly("\\Software\\MicroSoft\\Windows\\CurrentVersion\\Uninstall\\Morvantis"));
    EXPECT_EQ(uninstall.ReadString("UnInstallString"), Viewer + " UnInstall");

    CloseWindow(wnd);
    EXPECT_TRUE(p.WaitForExit(10000));
    for (const char* name : {"Temp.gif", "Temp.bmp", "Cad.emf", "ClipBrd.emf"})
        EXPECT_FALSE(FileExists(Temp() + name)) << name;
    // A close resets "Moved" to "0".
    EXPECT_EQ(Setting("Moved"), "0");
}

TEST_F(ViewerStartup, UnderALongRootThePlotterDriverIsInstalledInTheWholeDriverFolder)
{
    // The two long components make the root longer than 210 characters, which pushes the driver
    // folder past the 200 checked below.
    std::string longRoot = (dir_ / std::string(150, 'r') / std::string(60, 'o')).string();
    // The root is seeded again under the new variable before the viewer starts.
    setenv("MORVANTIS_ROOT", longRoot.c_str(), 1);
    MorvantisRoot();
    ASSERT_GT(GetPrinterDriverDirectory().size(), 200u);
    TProcess& p = Start({});
    HWND wnd = WaitForWindow(p.Pid());
    ASSERT_NE(wnd, 0);
    EXPECT_TRUE(WaitFor([] { return FileExists(GetPrinterDriverDirectory() + "/Hpplot.drv"); }));
    CloseWindow(wnd);
    EXPECT_TRUE(p.WaitForExit(10000));
}

TEST_F(ViewerStartup, OnWindowsXpNoDriverIsInstalled)
{
    SetWindowsIdentity(VER_PLATFORM_WIN32_NT, "Microsoft Windows XP");
    TProcess& p = Start({});
    HWND wnd = WaitForWindow(p.Pid());
    ASSERT_NE(wnd, 0);
    // The absence of the driver cannot be waited for, so the test waits for "FirstTime" as the
    // sign that start-up work has run, and only then checks.
    ASSERT_TRUE(WaitFor([] { return Setting("FirstTime") == "1"; }));
    EXPECT_FALSE(FileExists(GetPrinterDriverDirectory() + "/Hpplot.drv"));
    CloseWindow(wnd);
    EXPECT_TRUE(p.WaitForExit(10000));
}

TEST_F(ViewerStartup, TheUninstallSwitchIsCaseSensitiveAndRemovesTheTraces)
{
    // Another program opened bitmaps before; the switch in other letters is only a file name.
    {
        TRegistry classes(HKEY_CLASSES_ROOT);
        ASSERT_TRUE(classes.OpenKey("\\.bmp", true));
        classes.WriteString("", "Paint.Picture");
        ASSERT_TRUE(classes.OpenKey("\\Paint.Picture\\shell\\open\\command", true));
        classes.WriteString("", "/usr/bin/paint %1");
    }
    // In lower case the switch is only a file name, so the viewer starts normally and records the
    // earlier bitmap command as "bmpOldUsr".
    TProcess& normal = Start({"uninstall"});
    HWND wnd = WaitForWindow(normal.Pid());
    ASSERT_NE(wnd, 0);
    ASSERT_TRUE(WaitFor([] { return Setting("FirstTime") == "1"; }));
    EXPECT_EQ(Setting("bmpOldUsr"), "/usr/bin/paint %1");
    CloseWindow(wnd);
    EXPECT_TRUE(normal.WaitForExit(10000));

    TProcess& removing = Start({"UnInstall"});
    // In its exact case the switch ends the process on its own without a window; afterwards the
    // earlier command is still there and the program's keys are gone.
    EXPECT_TRUE(removing.WaitForExit(20000));
    TRegistry classes(HKEY_CLASSES_ROOT);
    ASSERT_TRUE(classes.OpenKeyReadOnly("\\Paint.Picture\\shell\\open\\command"));
    EXPECT_EQ(classes.ReadString(""), "/usr/bin/paint %1");
    TRegistry user(HKEY_CURRENT_USER);
    EXPECT_FALSE(user.KeyExists("\\Software\\Halvernik\\Morvantis"));
    TRegistry machine(HKEY_LOCAL_MACHINE);
    EXPECT_FALSE(machine.KeyExists("\\Software\\MicroSoft\\Windows\\CurrentVersion\\Uninstall\\Morvantis"));
}

namespace {
// True once a top-level window of that size sits at that place on the display.
bool WindowAt(const std::string& display, const std::string& geometry)
{
    testsupport::RunOptions options;
    options.Env = {"DISPLAY=" + display};
    for (int i = 0; i < 100; ++i) {
        // Each window's geometry appears in xwininfo's output as WIDTHxHEIGHT+X+Y; the test looks
        // for it as a substring for up to about 10 s.
        if (testsupport::RunWith({"xwininfo", "-root", "-children"}, options).Output.find(geometry) !=
            std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}
} // namespace

TEST_F(ViewerStartup, ASecondInstanceClosesTheFirstAndTakesTheStoredPosition)
{
    if (!testsupport::HaveTool("Xvfb") || !testsupport::HaveTool("xwininfo"))
        GTEST_SKIP() << "no Xvfb or xwininfo";
    // The display number depends on the process id, so parallel test processes tend to take
    // different displays within 400 to 599.
    testsupport::XServer x(400 + getpid() % 200);
    ASSERT_FALSE(x.Display().empty());
    TProcess& first = Start({});
    HWND one = WaitForWindow(first.Pid());
    ASSERT_NE(one, 0);
    // The first instance's own start-up closes any other instance that runs by then: the second
    // starts only after it, or a slow first start (right after a build) closes the second.
    ASSERT_TRUE(WaitFor([] { return Setting("FirstTime") == "1"; }));
    {
        TRegistry reg(HKEY_CURRENT_USER);
        ASSERT_TRUE(reg.OpenKey("\\Software\\Halvernik\\Morvantis", true));
        // The stored place that the second instance must take instead of centring.
        reg.WriteString("Moved", "1");
        reg.WriteString("MovedL", "100");
        reg.WriteString("MovedT", "50");
    }
    TBitmap b;
    // With a 200 x 100 picture on the 1024 x 768 screen, the centred place would be (1024 - 200) /
    // 2 = 412 and (768 - 100) / 2 = 334.
    b.SetSize(200, 100);
    b.SaveToFile((dir_ / "pic.bmp").string());
    // The second instance shows on the private display, where its place can be read.
    setenv("DISPLAY", x.Display().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    TProcess& second = Start({(dir_ / "pic.bmp").string()});
    // The child takes its environment when it is spawned, so resetting right away keeps later
    // starts offscreen.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The first instance is expected to end by itself within 15 s once the second one starts.
    EXPECT_TRUE(first.WaitForExit(15000));
    HWND two = WaitForWindow(second.Pid());
    ASSERT_NE(two, 0);
    EXPECT_TRUE(second.Running());
    // The picture's size at the stored place, not centred (that would be +412+334).
    EXPECT_TRUE(WindowAt(x.Display(), "200x100+100+50"));
    CloseWindow(two);
    EXPECT_TRUE(second.WaitForExit(10000));
    EXPECT_EQ(Setting("Moved"), "0");
}

TEST_F(ViewerStartup, ClosingTheWindowWhileAnAnimationPlaysEndsTheProgram)
{
    std::string gif = (dir_ / "anim.gif").string();
    int error = 0;
    auto convert =
        TProcess::Start(FindProgram("convert"),
                        {"-size", "40x30", "xc:red", "xc:lime", "xc:blue", "-loop", "0", "-set", "delay", "3", gif},
                        SW_HIDE, "", error);
    // Three 40 x 30 frames at 3 hundredths of a second each, looping forever, so the animation is
    // still playing when the close arrives.
    ASSERT_TRUE(convert && convert->WaitForExit(30000) && convert->ExitCode() == 0);
    TProcess& p = Start({gif});
    HWND wnd = WaitForWindow(p.Pid());
    ASSERT_NE(wnd, 0);
    // Gives the animation time to run before the close is sent.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    CloseWindow(wnd);
    EXPECT_TRUE(p.WaitForExit(10000));
}

namespace {
// Shared by the two signal tests: created before each start and expected to be gone after a close.
const char* const TempNames[] = {"Temp.bmp", "Cad.emf", "ClipBrd.bmp"};
} // namespace

TEST_F(ViewerStartup, HangupAndInterruptCloseTheViewerAsACloseRequestDoes)
{
    for (int signal : {SIGHUP, SIGINT}) {
        for (const char* name : TempNames)
            std::ofstream(Temp() + name) << "x";
        {
            TRegistry reg(HKEY_CURRENT_USER);
            ASSERT_TRUE(reg.OpenKey("\\Software\\Halvernik\\Morvantis", true));
            // Set to "1" so that finding "0" afterwards proves the close path ran rather than a
            // plain death by the signal.
            reg.WriteString("Moved", "1");
        }
        TProcess& p = Start({});
        ASSERT_NE(WaitForWindow(p.Pid()), 0);
        ASSERT_EQ(::kill(p.Pid(), signal), 0);
        ASSERT_TRUE(p.WaitForExit(10000)) << signal;
        // Exit code 0 means the viewer closed itself instead of being ended by the signal.
        EXPECT_EQ(p.ExitCode(), 0) << signal;
        for (const char* name : TempNames)
            EXPECT_FALSE(FileExists(Temp() + name)) << signal << " " << name;
        EXPECT_EQ(Setting("Moved"), "0") << signal;
        // No window of the ended process may remain in the shared window list.
        for (const TWindowEntry& w : EnumWindows())
            EXPECT_NE(w.Pid, p.Pid()) << signal << " " << w.ClassName;
    }
}

TEST_F(ViewerStartup, AHangupIgnoredAtStartStaysIgnored)
{
    // nohup starts the viewer with SIGHUP ignored.
    const std::string nohup = FindHostProgram("nohup");
    if (nohup.empty())
        GTEST_SKIP() << "no nohup";
    for (const char* name : TempNames)
        std::ofstream(Temp() + name) << "x";
    int error = 0;
    // nohup replaces itself with the viewer, so the process id seen here is the viewer's, and
    // WaitForWindow can find its window by that id.
    auto started = TProcess::Start(nohup, {Viewer}, SW_SHOWNORMAL, dir_.string(), error);
    ASSERT_TRUE(started) << error;
    TProcess& p = *started;
    // The reference is taken before the move; it stays valid because only the owning pointer moves
    // into running_.
    running_.push_back(std::move(started));
    HWND wnd = WaitForWindow(p.Pid());
    ASSERT_NE(wnd, 0);
    ASSERT_EQ(::kill(p.Pid(), SIGHUP), 0);
    // A message answered after the signal: the loop has run past it.
    intptr_t answer = 0;
    // Message 0 does nothing, yet an answer shows that the viewer's loop has handled events queued
    // after the hangup.
    EXPECT_EQ(SendMessageTimeout(wnd, 0, 0, "", 5000, &answer), TSendResult::Answered);
    EXPECT_TRUE(p.Running());
    // The temp files are still present, so no close has run.
    for (const char* name : TempNames)
        EXPECT_TRUE(FileExists(Temp() + name)) << name;
    // The first signal it takes still closes it as a close request.
    ASSERT_EQ(::kill(p.Pid(), SIGTERM), 0);
    ASSERT_TRUE(p.WaitForExit(10000));
    EXPECT_EQ(p.ExitCode(), 0);
    for (const char* name : TempNames)
        EXPECT_FALSE(FileExists(Temp() + name)) << name;
}
