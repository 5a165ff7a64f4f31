// The shipped setup run for real in a fresh emulated root under automation: what it installs
// against unzip's reading of its package, the uninstall log, the shortcuts as lnkinfo reads
// them, the registry; a setup joined without "zip -A"; the uninstaller on the log; one SIGTERM
// while the setup's message waits for a person (clicked into being on a private X server).

#include "tests/installer/SetupTestSupport.h"

#include "platform/base/FileUtils.h"
#include "platform/base/SysUtils.h"
#include "platform/system/Processes.h"
#include "platform/system/Registry.h"
#include "platform/system/WindowList.h"
#include "platform/system/WindowsInstall.h"
#include "tests/support/XServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <sstream>
#include <thread>

using namespace setuptest;
using namespace testsupport;
namespace fs = std::filesystem;

namespace {

bool WaitFor(const std::function<bool()>& done, int seconds = 60)
{
    for (int i = 0; i < seconds * 20; ++i) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return done();
}

HWND WindowOf(const std::string& className)
{
    for (const TWindowEntry& w : EnumWindows())
        if (w.ClassName == className)
            return w.Handle;
    return 0;
}

std::string Value(HKEY root, const std::string& key, const std::string& name)
{
    TRegistry reg(root);
    return reg.OpenKeyReadOnly(key) ? reg.ReadString(name) : "(no key)";
}

// The string values under key of HKEY_CLASSES_ROOT, and every key below it, that name program.
int ClassesValuesNaming(const std::string& program, const std::string& key = "")
{
    TRegistry reg(HKEY_CLASSES_ROOT);
    if (!reg.OpenKeyReadOnly(key.empty() ? "\\" : key))
        return 0;
    int count = 0;
    for (const std::string& name : reg.GetValueNames())
        if (reg.GetDataType(name) == rdString && reg.ReadString(name).find(program) != std::string::npos)
            ++count;
    for (const std::string& sub : reg.GetKeyNames())
        count += ClassesValuesNaming(program, key + "\\" + sub);
    return count;
}

class ShippedSetup : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!HaveTool("unzip") || !HaveTool("lnkinfo") || !HaveTool("zip"))
            GTEST_SKIP() << "zip, unzip and lnkinfo are needed";
        setenv("MORVANTIS_SCREEN", "1024x768x24", 1);
        MorvantisRoot();
    }

    // A program of this root that a failed test left running (the viewer the setup started).
    void TearDown() override
    {
        for (const TWindowEntry& w : EnumWindows())
            if (w.Pid > 0)
                ::kill(w.Pid, SIGTERM);
    }

    // Runs a program of this system and waits for its end; false when it did not end in time.
    bool RunToEnd(const std::string& program, const std::vector<std::string>& args, int& exitCode)
    {
        int error = 0;
        auto p = TProcess::Start(program, args, SW_SHOWNORMAL, dir.Path().string(), error);
        if (!p)
            return false;
        bool ended = p->WaitForExit(180000);
        if (!ended) {
            p->Terminate();
            p->WaitForExit(5000);
        }
        exitCode = p->ExitCode();
        return ended;
    }

    TempDir dir{"setup-e2e"};
    TempRoot root;
};

} // namespace

TEST_F(ShippedSetup, InstallsThePackageAndTheUninstallerRemovesIt)
{
    const std::string setup = BinPath("Morvantis-setup");
    ASSERT_TRUE(FileExists(setup));
    int code = -1;
    {
        Script script(dir, "InstallForm => InstallBtn\n");
        ASSERT_TRUE(RunToEnd(setup, {}, code)) << script.Log();
        EXPECT_EQ(code, 0);
        // The package's run-last file is the viewer: it starts, registers itself, and is closed.
        ASSERT_TRUE(WaitFor([] { return WindowOf("TViewForm") != 0; })) << script.Log();
        ASSERT_TRUE(
            WaitFor([] { return !Value(HKEY_CURRENT_USER, "\\Software\\Halvernik\\Morvantis", "FirstTime").empty(); }));
        intptr_t answer = 0;
        SendMessageTimeout(WindowOf("TViewForm"), WM_CLOSE, 0, "", 10000, &answer);
        ASSERT_TRUE(WaitFor([] { return WindowOf("TViewForm") == 0; }));
    }

    const std::string folder = MorvantisRoot() + "/Program Files/Morvantis/";
    const std::string win = GetWindowsDirectory();
    const std::string programs = win + "/Start Menu/Programs";
    const std::string desktop = win + "/Desktop";

    // Every member as unzip reads it out of the setup file.
    RunResult list = testsupport::Run({"unzip", "-Z1", setup});
    ASSERT_EQ(list.ExitCode, 0) << list.Output;
    std::vector<std::string> members;
    for (const std::string& name : SplitString(list.Output, '\n'))
        if (!name.empty() && name.back() != '/')
            members.push_back(name);
    EXPECT_EQ(members, (std::vector<std::string>{"Morvantis", "Demo/Morvantis.bmp", "Vacatrix.exe", "LogBook.log"}));
    for (const std::string& name : members) {
        RunOptions o;
        o.OutputFile = dir / "member";
        ASSERT_EQ(RunWith({"unzip", "-p", setup, name}, o).ExitCode, 0);
        if (name == "LogBook.log") {
            EXPECT_EQ(ReadText(dir / "member"), "Morvantis,8\r\n");
            EXPECT_FALSE(FileExists(folder + name));
            continue;
        }
        const std::string installed = name == "Vacatrix.exe" ? win + "/Vacatrix.exe" : folder + name;
        EXPECT_TRUE(ReadAll(dir / "member") == ReadAll(installed)) << name;
    }
    EXPECT_FALSE(FileExists(folder + "Vacatrix.exe"));
    EXPECT_NE(fs::status(folder + "Morvantis").permissions() & fs::perms::owner_exec, fs::perms::none);

    bool crlf = false;
    EXPECT_EQ(CrLfLines(ReadText(folder + "Morvantis.ulg"), crlf),
              (std::vector<std::string>{folder + "Morvantis", folder + "Demo/Morvantis.bmp", folder + "Vacatrix.exe",
                                        folder + "LogBook.log", programs + "/Morvantis/Morvantis.lnk",
                                        desktop + "/Morvantis.lnk", folder + "Morvantis.ulg",
                                        programs + "/Morvantis/UnInstall.lnk"}));
    EXPECT_TRUE(crlf);

    const std::string winFolder = "C:\\Program Files\\Morvantis";
    const std::pair<std::string, std::string> links[] = {
        {programs + "/Morvantis/Morvantis.lnk", winFolder + "\\Morvantis"},
        {desktop + "/Morvantis.lnk", winFolder + "\\Morvantis"},
        {programs + "/Morvantis/UnInstall.lnk", winFolder + "\\Morvantis.ulg"},
    };
    for (const auto& [link, target] : links) {
        RunResult info = testsupport::Run({"lnkinfo", link});
        ASSERT_EQ(info.ExitCode, 0) << link << info.Output;
        EXPECT_EQ(LnkInfoField(info.Output, "Local path"), target) << info.Output;
        EXPECT_EQ(LnkInfoField(info.Output, "Working directory"), winFolder) << info.Output;
    }

    const std::string entry = "\\Software\\MicroSoft\\Windows\\CurrentVersion\\Uninstall\\Morvantis";
    EXPECT_EQ(Value(HKEY_LOCAL_MACHINE, entry, "DisplayName"), "Morvantis");
    // The viewer writes the entry of the same name again with its own command.
    EXPECT_EQ(Value(HKEY_LOCAL_MACHINE, entry, "UnInstallString"), folder + "Morvantis UnInstall");
    EXPECT_EQ(Value(HKEY_CLASSES_ROOT, "\\.ulg", ""), "UlgFile");
    EXPECT_EQ(Value(HKEY_CLASSES_ROOT, "\\UlgFile\\Shell\\Open\\Command", ""), win + "/Vacatrix.exe %1");
    EXPECT_EQ(Value(HKEY_CLASSES_ROOT, "\\UlgFile\\DefaultIcon", ""), win + "/Vacatrix.exe,0");

    // The viewer's file types name it.
    EXPECT_EQ(ClassesValuesNaming(folder + "Morvantis"), 25);

    // The uninstaller asks first; answered Yes, it removes what the log lists and the entry.
    TempDir second("setup-e2e-uninstall");
    Script script(second, "Vacatrix => Yes\n");
    ASSERT_TRUE(RunToEnd(win + "/Vacatrix.exe", {folder + "Morvantis.ulg"}, code)) << script.Log();
    EXPECT_EQ(code, 0) << script.Log();
    EXPECT_NE(script.Log().find("text=Remove Morvantis and all of its files?"), std::string::npos) << script.Log();
    EXPECT_NE(script.Log().find("text=Morvantis has been removed."), std::string::npos) << script.Log();
    EXPECT_FALSE(DirectoryExists(folder));
    EXPECT_FALSE(DirectoryExists(programs + "/Morvantis"));
    EXPECT_FALSE(FileExists(desktop + "/Morvantis.lnk"));
    EXPECT_TRUE(DirectoryExists(desktop));
    EXPECT_EQ(Value(HKEY_LOCAL_MACHINE, entry, "DisplayName"), "(no key)");
    // No file type opens with the viewer that is gone.
    EXPECT_EQ(ClassesValuesNaming(folder + "Morvantis"), 0);
}

TEST_F(ShippedSetup, ViewerUnInstallHandsTheLogToTheUninstaller)
{
    int code = -1;
    {
        Script script(dir, "InstallForm => InstallBtn\n");
        ASSERT_TRUE(RunToEnd(BinPath("Morvantis-setup"), {}, code)) << script.Log();
        ASSERT_TRUE(WaitFor([] { return WindowOf("TViewForm") != 0; })) << script.Log();
        ASSERT_TRUE(
            WaitFor([] { return !Value(HKEY_CURRENT_USER, "\\Software\\Halvernik\\Morvantis", "FirstTime").empty(); }));
        intptr_t answer = 0;
        SendMessageTimeout(WindowOf("TViewForm"), WM_CLOSE, 0, "", 10000, &answer);
        ASSERT_TRUE(WaitFor([] { return WindowOf("TViewForm") == 0; }));
    }
    const std::string folder = MorvantisRoot() + "/Program Files/Morvantis";
    ASSERT_TRUE(FileExists(folder + "/Morvantis.ulg"));
    // The viewer's uninstall switch opens the log through the shell, whose ".ulg" type names
    // the uninstaller.
    TempDir second("setup-e2e-uninstall");
    Script script(second, "Vacatrix => Yes\n");
    ASSERT_TRUE(RunToEnd(folder + "/Morvantis", {"UnInstall"}, code));
    EXPECT_TRUE(WaitFor([&] { return !DirectoryExists(folder); })) << script.Log();
    EXPECT_NE(script.Log().find("text=Remove Morvantis and all of its files?"), std::string::npos) << script.Log();
    // The uninstaller runs on its own: its last message is waited for, or it would log it into
    // the scratch folder after the test has removed it.
    EXPECT_TRUE(WaitFor([&] { return script.Log().find("text=Morvantis has been removed.") != std::string::npos; }))
        << script.Log();
    EXPECT_EQ(ClassesValuesNaming(folder + "/Morvantis"), 0);
}

TEST_F(ShippedSetup, AnUninstallerStoredWithoutRunBitsStartsFromTheViewersUnInstall)
{
    // The package as Python's zipfile writes it: every member 0600, the viewer and the
    // uninstaller among them; the viewer is made runnable as the run-last file.
    const std::string setup = BinPath("Morvantis-setup");
    const std::string stage = dir / "stage";
    fs::create_directories(stage);
    RunOptions o;
    o.WorkDir = stage;
    ASSERT_EQ(RunWith({"unzip", "-q", setup}, o).ExitCode, 0);
    for (const auto& e : fs::recursive_directory_iterator(stage))
        if (e.is_regular_file())
            fs::permissions(e.path(), fs::perms(0600));
    ASSERT_EQ(RunWith({"zip", "-q", "-r", "-X", dir / "private.zip", "."}, o).ExitCode, 0);
    const std::string installer =
        MakeSetup(dir, "Morvantis-setup", ReadText(BinPath("Installer")), dir / "private.zip");
    int code = -1;
    {
        Script script(dir, "InstallForm => InstallBtn\n");
        ASSERT_TRUE(RunToEnd(installer, {}, code)) << script.Log();
        ASSERT_TRUE(WaitFor([] { return WindowOf("TViewForm") != 0; })) << script.Log();
        ASSERT_TRUE(
            WaitFor([] { return !Value(HKEY_CURRENT_USER, "\\Software\\Halvernik\\Morvantis", "FirstTime").empty(); }));
        intptr_t answer = 0;
        SendMessageTimeout(WindowOf("TViewForm"), WM_CLOSE, 0, "", 10000, &answer);
        ASSERT_TRUE(WaitFor([] { return WindowOf("TViewForm") == 0; }));
    }
    const std::string folder = MorvantisRoot() + "/Program Files/Morvantis";
    TempDir second("setup-e2e-uninstall");
    Script script(second, "Vacatrix => Yes\n");
    ASSERT_TRUE(RunToEnd(folder + "/Morvantis", {"UnInstall"}, code));
    EXPECT_TRUE(WaitFor([&] { return !DirectoryExists(folder); })) << script.Log();
    EXPECT_TRUE(WaitFor([&] { return script.Log().find("text=Morvantis has been removed.") != std::string::npos; }))
        << script.Log();
    EXPECT_EQ(ClassesValuesNaming(folder + "/Morvantis"), 0);
}

TEST_F(ShippedSetup, UninstallerAnsweredNoRemovesNothing)
{
    const std::string folder = MorvantisRoot() + "/Program Files/Tool/";
    fs::create_directories(folder);
    WriteText(folder + "Tool.txt", "x");
    WriteText(folder + "Tool.ulg", folder + "Tool.txt\r\n" + folder + "Tool.ulg\r\n/etc/hostname\r\n");
    Script script(dir, "Vacatrix => No\n");
    int code = -1;
    ASSERT_TRUE(RunToEnd(BinPath("Vacatrix"), {folder + "Tool.ulg"}, code));
    EXPECT_TRUE(FileExists(folder + "Tool.txt"));

    // Answered Yes, a path outside the installation and the log's folder is left alone.
    Script yes(dir, "Vacatrix => Yes\n");
    ASSERT_TRUE(RunToEnd(BinPath("Vacatrix"), {folder + "Tool.ulg"}, code));
    EXPECT_EQ(code, 2);
    EXPECT_FALSE(DirectoryExists(folder));
    EXPECT_TRUE(FileExists("/etc/hostname"));
    EXPECT_NE(yes.Log().find("not these:\\n/etc/hostname"), std::string::npos) << yes.Log();
}

TEST_F(ShippedSetup, SetupJoinedWithoutZipAFailsAndLeavesTheFolderEmpty)
{
    const std::string package =
        MakePackage(dir, "package", {{"Morvantis", "viewer", true}, {"LogBook.log", "Morvantis,3\r\n"}});
    const std::string setup = MakeSetup(dir, "Morvantis-setup", ReadText(BinPath("Installer")), package, false);
    Script script(dir, "InstallForm => InstallBtn\n");
    int error = 0;
    auto p = TProcess::Start(setup, {}, SW_SHOWNORMAL, dir.Path().string(), error);
    ASSERT_TRUE(p);
    EXPECT_TRUE(WaitFor([&] { return script.Log().find("Invalid file - not a PKZip file") != std::string::npos; }))
        << script.Log();
    // The window stays, with its folder made and empty; its close box ends the program.
    const std::string folder = MorvantisRoot() + "/Program Files/Morvantis";
    EXPECT_TRUE(DirectoryExists(folder));
    EXPECT_TRUE(fs::is_empty(folder));
    intptr_t answer = 0;
    SendMessageTimeout(WindowOf("TInstallForm"), WM_CLOSE, 0, "", 10000, &answer);
    EXPECT_TRUE(p->WaitForExit(20000));
}

TEST_F(ShippedSetup, OneSigtermWhileAMessageWaitsAnswersItAndEndsTheSetupCleanly)
{
    if (!HaveTool("Xvfb") || !HaveTool("xdotool"))
        GTEST_SKIP() << "Xvfb and xdotool are needed";
    XServer x(700 + getpid() % 200);
    ASSERT_FALSE(x.Display().empty());
    auto xdo = [&](const std::vector<std::string>& args) {
        std::vector<std::string> argv{"xdotool"};
        argv.insert(argv.end(), args.begin(), args.end());
        RunOptions o;
        o.Env = {"DISPLAY=" + x.Display()};
        o.KeepErrors = false;
        return RunWith(argv, o).Output;
    };
    auto shown = [&] {
        std::istringstream ids(xdo({"search", "--onlyvisible", "--name", "^Install: Morvantis$"}));
        std::vector<std::string> found;
        for (std::string id; ids >> id;)
            found.push_back(id);
        return found;
    };
    // Every member encrypted and no password known: the setup says "Nothing was installed." in
    // a message box that waits for a person.
    const std::string stage = dir / "secret-files";
    fs::create_directories(stage);
    WriteText(stage + "/A.txt", "a");
    RunOptions o;
    o.WorkDir = stage;
    ASSERT_EQ(RunWith({"zip", "-q", "-X", "-P", "secret", dir / "secret.zip", "A.txt"}, o).ExitCode, 0);
    const std::string setup = MakeSetup(dir, "Morvantis-setup", ReadText(BinPath("Installer")), dir / "secret.zip");
    unsetenv("MORVANTIS_AUTOMATION");
    setenv("DISPLAY", x.Display().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    int error = 0;
    auto p = TProcess::Start(setup, {}, SW_SHOWNORMAL, dir.Path().string(), error);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ASSERT_TRUE(p);
    ASSERT_TRUE(WaitFor([&] { return shown().size() == 1; }, 30));
    // A click on Install (8,44 in the window, 60 x 25), the window's place as the server has it.
    RunOptions on;
    on.Env = {"DISPLAY=" + x.Display()};
    std::istringstream place(RunWith({"xwininfo", "-id", shown()[0]}, on).Output);
    int left = -1, top = -1;
    for (std::string line; std::getline(place, line);) {
        if (line.find("Absolute upper-left X:") != std::string::npos)
            left = std::stoi(line.substr(line.find(':') + 1));
        else if (line.find("Absolute upper-left Y:") != std::string::npos)
            top = std::stoi(line.substr(line.find(':') + 1));
    }
    ASSERT_GE(left, 0);
    xdo({"mousemove", "--sync", std::to_string(left + 38), std::to_string(top + 56)});
    xdo({"click", "1"});
    // The window and the message box above it.
    ASSERT_TRUE(WaitFor([&] { return shown().size() == 2; }, 30));
    ASSERT_TRUE(p->Running());

    ASSERT_EQ(::kill(p->Pid(), SIGTERM), 0);
    // Ended as on a close request by the one signal: a normal end, and none of its windows
    // left in the window list.
    const bool ended = p->WaitForExit(10000);
    if (!ended)
        p->Kill();
    ASSERT_TRUE(ended);
    EXPECT_EQ(p->ExitCode(), 0);
    const std::string instances = MorvantisRoot() + "/instances";
    if (DirectoryExists(instances)) {
        for (const auto& entry : fs::directory_iterator(instances))
            EXPECT_NE(entry.path().extension(), ".win") << entry.path();
    }
}
