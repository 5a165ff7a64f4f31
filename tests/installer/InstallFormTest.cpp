// The install window in this process: program names, member names, the install road over
// packages made with the zip tool, the folder chooser, aborting and closing during the
// extraction, failed members and refused names.

#include "tests/installer/SetupTestSupport.h"

#include "installer/InstallForm.h"
#include "installer/Regs.h"
#include "platform/base/FileUtils.h"
#include "platform/base/SysUtils.h"
#include "platform/system/Registry.h"
#include "platform/system/WindowsInstall.h"

#include <gtest/gtest.h>

#include <QTimer>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <random>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <tuple>

using namespace setuptest;
using namespace testsupport;
namespace fs = std::filesystem;

namespace {

// Initializes the application once, before any test, so every test below can create forms.
class UiEnvironment : public ::testing::Environment {
public:
    void SetUp() override { Application->Initialize(); }
};
::testing::Environment* const env = ::testing::AddGlobalTestEnvironment(new UiEnvironment);

// Leading bytes of every setup made here; written alone as a setup, they are rejected as not a
// PKZip file.
const std::string Stub = "MZ stand-in for the Installer program\n" + std::string(3000, '\x90');

std::string Noise(size_t size)
{
    // The fixed seed returns the same bytes for a given size. They do not compress, so a stored
    // member keeps its full size.
    std::mt19937 gen(7);
    std::string s(size, '\0');
    for (char& c : s)
        c = char(gen() & 0xFF);
    return s;
}

class InstallRoad : public ::testing::Test {
protected:
    void SetUp() override { MorvantisRoot(); }

    // A setup named name carrying the entries, installed by pressing Install.
    void Install(TInstallForm& form, const std::string& setup)
    {
        // FormActivate fills the folder field from SetupFile, and the press installs into that
        // folder.
        form.SetupFile = setup;
        form.FormActivate(&form);
        form.PressButton("InstallBtn");
    }

    std::string Setup(const std::vector<Entry>& entries, const std::string& name = "Morvantis-setup",
                      bool store = false)
    {
        // store is passed on to MakePackage; tests that patch member bytes or need a long
        // extraction ask for it.
        return MakeSetup(dir, name, Stub, MakePackage(dir, "package", entries, store));
    }

    // Trailing slash included, as the folder field shows it.
    std::string Folder() { return ProgramFilesFolder() + "/Morvantis/"; }
    static std::string Value(HKEY root, const std::string& key, const std::string& name)
    {
        TRegistry reg(root);
        // A key that cannot be opened reads as "(no key)", so a missing key differs from an empty
        // value.
        return reg.OpenKeyReadOnly(key) ? reg.ReadString(name) : "(no key)";
    }

    // dir is declared before script, and members are built in declaration order, so dir exists
    // when script is made from it.
    TempDir dir{"setup"};
    TempRoot root;
    Script script{dir, ""};
};

} // namespace

TEST(InstallNames, ProgramNameEndsBeforeTheFirstBlankDashUnderscoreOrDot)
{
    const std::pair<const char*, const char*> cases[] = {
        {"Morvantis.exe", "Morvantis"},
        {"Morvantis-setup.exe", "Morvantis"},
        {"Morvantis_1.exe", "Morvantis"},
        {"Morvantis", "Morvantis"},
        {"Morvantis setup", "Morvantis"},
        {"-setup", ""},
        {".Morvantis", ""},
    };
    // A name that ends at its first character gives an empty program name, as the last two cases
    // show.
    for (auto [display, name] : cases)
        EXPECT_EQ(ProgramNameOf(display), name) << display;
}

TEST(InstallNames, ConvertStrGivesThePathExtractionWrites)
{
    const std::pair<const char*, const char*> cases[] = {
        {"Docs/", ""},
        {"Docs\\", ""},
        {"Sub/Lib.Dll", "Sub/Lib.Dll"},
        {"../../etc/passwd", "etc/passwd"},
        {"C:\\Windows\\x.ini", "Windows/x.ini"},
        {"/abs/file.txt", "abs/file.txt"},
        {"a/../b.txt", "a/b.txt"},
        {"", ""},
    };
    // ConvertStr rewrites name in place: folder entries become empty, drive letters, leading
    // slashes and ".." parts are dropped, and backslashes become slashes.
    for (auto [stored, path] : cases) {
        std::string name = stored;
        TInstallForm::ConvertStr(name);
        EXPECT_EQ(name, path) << stored;
    }
}

TEST_F(InstallRoad, WindowProposesTheProgramFilesFolderAndItsStates)
{
    TInstallForm form;
    form.SetupFile = dir / "Morvantis-setup.exe";
    WriteText(form.SetupFile, "x");
    form.FormActivate(&form);
    EXPECT_EQ(form.ClientWidth(), 289);
    EXPECT_EQ(form.ClientHeight(), 70);
    EXPECT_EQ(form.Caption(), "Install: Morvantis");
    EXPECT_EQ(form.Edit1->Text(), Folder());
    EXPECT_EQ(form.Label1->Caption(), "Install to: " + Folder() + " ?");
    EXPECT_EQ(form.InstallBtn->Caption(), "Install");
    // The progress bar starts at width 0 with a caption of 67 'I' characters.
    EXPECT_EQ(form.ProgressBar->Caption(), std::string(67, 'I'));
    EXPECT_EQ(form.ProgressBar->Width(), 0);
}

TEST_F(InstallRoad, WholeRoadWithShortcutsDllsUninstallLogAndRegistration)
{
    // A third field of true marks the entries whose run bits the test checks. Each LogBook.log
    // line names a member and a digit. The empty line yields no shortcut and no error, and the
    // line starting with "..\\.." still names Outside.txt inside the folder.
    const std::vector<Entry> entries = {
        {"App/Viewer.exe", "viewer program", true},
        {"Docs/", ""},
        {"Docs\\", ""},
        {"Docs/Read.txt", "read me"},
        {"Sub/Lib.Dll", "a library"},
        {"Outside.txt", "inside after all"},
        {"LogBook.log", "App\\Viewer.exe,8\r\nDocs\\Read.txt,1\r\n\r\n..\\..\\Outside.txt,2\r\n"},
        {"Vacatrix.exe", "uninstaller", true},
    };
    TInstallForm form;
    Install(form, Setup(entries));
    const std::string folder = Folder();
    const std::string win = GetWindowsDirectory();
    const std::string programs = ProgramsFolder(), desktop = DesktopFolder();

    EXPECT_EQ(form.Panel1->Caption(), "Installation Complete.");
    EXPECT_EQ(form.InstallBtn->Caption(), "Exit");
    EXPECT_EQ(ReadText(folder + "App/Viewer.exe"), "viewer program");
    // The program keeps its run bits.
    EXPECT_NE(fs::status(folder + "App/Viewer.exe").permissions() & fs::perms::owner_exec, fs::perms::none);
    // The library goes to the System folder instead of the install folder, and neither the log
    // book nor the uninstaller stays in it.
    EXPECT_EQ(ReadText(win + "/SYSTEM/Lib.Dll"), "a library");
    EXPECT_FALSE(FileExists(folder + "Sub/Lib.Dll"));
    EXPECT_FALSE(FileExists(folder + "LogBook.log"));
    EXPECT_FALSE(FileExists(folder + "Vacatrix.exe"));
    EXPECT_EQ(ReadText(win + "/Vacatrix.exe"), "uninstaller");
    // Digit 8 is above 4, so Viewer.exe is the program run last.
    EXPECT_EQ(RunAfterFile, folder + "App/Viewer.exe");
    // The line that climbs out of the folder stays inside it.
    EXPECT_TRUE(FileExists(programs + "/Morvantis/Outside.lnk"));
    EXPECT_FALSE(FileExists(root.base + "/Outside.lnk"));

    bool crlf = false;
    std::vector<std::string> log = CrLfLines(ReadText(folder + "Morvantis.ulg"), crlf);
    EXPECT_TRUE(crlf);
    // Members come first, in archive order, at the paths they were written to, with folder entries
    // leaving none. Then follow the shortcuts in log-book order, the log itself, and the uninstall
    // shortcut. Lib.Dll is listed at its System path, while LogBook.log and Vacatrix.exe keep
    // their folder paths although neither stays there.
    const std::vector<std::string> expected = {
        folder + "App/Viewer.exe",
        folder + "Docs/Read.txt",
        win + "/SYSTEM/Lib.Dll",
        folder + "Outside.txt",
        folder + "LogBook.log",
        folder + "Vacatrix.exe",
        programs + "/Morvantis/Viewer.lnk",
        desktop + "/Viewer.lnk",
        desktop + "/Read.lnk",
        programs + "/Morvantis/Outside.lnk",
        folder + "Morvantis.ulg",
        programs + "/Morvantis/UnInstall.lnk",
    };
    EXPECT_EQ(log, expected);
    // Existence is checked only from the shortcuts on, because the first six include files that
    // were moved away; index 10 is the uninstall log, already read above.
    for (size_t i = 6; i < expected.size(); ++i)
        if (i != 10) {
            EXPECT_TRUE(FileExists(expected[i])) << expected[i];
        }

    const std::string uninstall = "\\Software\\MicroSoft\\Windows\\CurrentVersion\\Uninstall\\Morvantis";
    EXPECT_EQ(Value(HKEY_LOCAL_MACHINE, uninstall, "DisplayName"), "Morvantis");
    // The uninstall command is the uninstaller in the Windows folder followed by the log's path.
    EXPECT_EQ(Value(HKEY_LOCAL_MACHINE, uninstall, "UnInstallString"),
              win + "/Vacatrix.exe " + folder + "Morvantis.ulg");
    // The .ulg type opens with the same uninstaller, passing the file as %1, and takes the
    // uninstaller's first icon.
    EXPECT_EQ(Value(HKEY_CLASSES_ROOT, "\\.ulg", ""), "UlgFile");
    EXPECT_EQ(Value(HKEY_CLASSES_ROOT, "\\UlgFile\\Shell\\Open\\Command", ""), win + "/Vacatrix.exe %1");
    EXPECT_EQ(Value(HKEY_CLASSES_ROOT, "\\UlgFile\\DefaultIcon", ""), win + "/Vacatrix.exe,0");
}

TEST_F(InstallRoad, ShortcutDigitsMakeTheirShortcutsInOrder)
{
    // Digit, then the shortcut folders it asks for in order: g group, p top of Programs, d desktop.
    const std::pair<char, const char*> digits[] = {{'0', ""},  {'1', "d"}, {'2', "g"}, {'3', "gd"}, {'4', "p"},
                                                   {'5', "p"}, {'6', "d"}, {'7', "g"}, {'8', "gd"}, {'9', ""}};
    std::string logbook;
    std::vector<Entry> entries;
    // Each member F<digit>.exe gets one log-book line with its own digit, so the expected list
    // follows the table's order.
    for (auto [digit, where] : digits) {
        std::string file = std::string("F") + digit + ".exe";
        entries.push_back({file, "x"});
        logbook += file + "," + digit + "\r\n";
    }
    entries.push_back({"LogBook.log", logbook});
    TInstallForm form;
    Install(form, Setup(entries));
    std::vector<std::string> shortcuts;
    // ItemBook lists everything the install wrote, and the .lnk entries among them are the
    // shortcuts in the order they were made.
    for (int i = 0; i < form.ItemBook.Count(); ++i)
        if (EndsText(".lnk", form.ItemBook[i]))
            shortcuts.push_back(form.ItemBook[i]);
    std::vector<std::string> expected;
    const std::string group = ProgramsFolder() + "/Morvantis/", top = ProgramsFolder() + "/",
                      desk = DesktopFolder() + "/";
    for (auto [digit, where] : digits)
        for (const char* w = where; *w; ++w)
            expected.push_back((*w == 'g' ? group : *w == 'p' ? top : desk) + "F" + digit + ".lnk");
    EXPECT_EQ(shortcuts, expected);
    // The last line above 4 is started.
    EXPECT_EQ(RunAfterFile, Folder() + "F9.exe");
    // Without the uninstaller there is no uninstall log and no registration.
    EXPECT_FALSE(FileExists(Folder() + "Morvantis.ulg"));
    EXPECT_EQ(Value(HKEY_CLASSES_ROOT, "\\.ulg", ""), "(no key)");
}

TEST_F(InstallRoad, ALogBookLineWithoutDigitEndsTheRoadNamingTheLine)
{
    TInstallForm form;
    Install(form,
            Setup({{"A.exe", "a"}, {"B.exe", "b"}, {"LogBook.log", "A.exe,1\r\nB.exe,x\r\n"}, {"Vacatrix.exe", "u"}}));
    // Lines count from 1, and the line is quoted as written, without its CRLF.
    EXPECT_NE(script.Log().find("text=LogBook.log, line 2: \"B.exe,x\" does not end in a digit."), std::string::npos)
        << script.Log();
    // The earlier line's shortcut is there; nothing after the shortcuts ran.
    EXPECT_TRUE(FileExists(DesktopFolder() + "/A.lnk"));
    EXPECT_FALSE(FileExists(Folder() + "Morvantis.ulg"));
    // The uninstaller is still in the install folder and was not moved to the Windows folder.
    EXPECT_TRUE(FileExists(Folder() + "Vacatrix.exe"));
    // The window is back at Install, not left with an "Abort" that does nothing.
    EXPECT_EQ(form.InstallBtn->Caption(), "Install");
    EXPECT_TRUE(form.BrowseBtn->Enabled());
    EXPECT_EQ(form.Panel1->Caption(), "Installation Interruption.");
    EXPECT_EQ(form.Label1->Caption(), "Install to: " + Folder() + " ?");
}

TEST_F(InstallRoad, BrowseChoosesTheParentFolder)
{
    const std::string chosen = root.path + "/Program Files";
    // The script answers the browse dialog by picking chosen in the directory list and pressing
    // OK; the program name is then appended to that parent.
    Script browse(dir, "BrowseForm => DirectoryListBox1=" + chosen + "; OkBtn\n");
    TInstallForm form;
    form.SetupFile = dir / "Morvantis.exe";
    WriteText(form.SetupFile, "x");
    form.FormActivate(&form);
    form.PressButton("BrowseBtn");
    EXPECT_EQ(form.Edit1->Text(), chosen + "/Morvantis");
    EXPECT_EQ(form.Label1->Caption(), "Install to: " + chosen + "/Morvantis ?");
    // The caption is matched exactly as the dialog has it, spacing and spelling included.
    EXPECT_NE(browse.Log().find("caption=                 Choos Directory\tname=BrowseForm"), std::string::npos)
        << browse.Log();
}

TEST_F(InstallRoad, AbortDuringALargeMemberLeavesNoPartialFileAndASecondInstallCompletes)
{
    // 12 MiB of noise, stored uncompressed, keeps the extraction busy writing this member.
    const std::string big = Noise(12 << 20);
    const std::string setup =
        Setup({{"Big.dat", big}, {"Small.txt", "small"}, {"Vacatrix.exe", "u"}}, "Morvantis-setup", true);
    TInstallForm form;
    // The person clicks once more as soon as the window handles messages during the extraction.
    QTimer::singleShot(0, [&] { form.PressButton("InstallBtn"); });
    Install(form, setup);
    EXPECT_EQ(form.Panel1->Caption(), "Installation Interruption.");
    EXPECT_EQ(form.InstallBtn->Caption(), "Install");
    EXPECT_TRUE(form.BrowseBtn->Enabled());
    EXPECT_EQ(form.Label1->Caption(), "Install to: " + Folder() + " ?");
    // No part of the big member is left, and nothing after it was written.
    EXPECT_FALSE(FileExists(Folder() + "Big.dat"));
    EXPECT_FALSE(FileExists(Folder() + "Small.txt"));
    EXPECT_FALSE(FileExists(Folder() + "Morvantis.ulg"));

    // A second press on the same form installs everything, so the abort left the form ready for
    // another run.
    form.PressButton("InstallBtn");
    EXPECT_EQ(form.Panel1->Caption(), "Installation Complete.");
    EXPECT_EQ(FileSize(Folder() + "Big.dat"), int64_t(big.size()));
    EXPECT_TRUE(ReadText(Folder() + "Big.dat") == big);
    EXPECT_TRUE(FileExists(Folder() + "Morvantis.ulg"));
}

TEST_F(InstallRoad, TheFolderIsFixedWhenInstallIsPressed)
{
    // Stored and large, so the timer's edit and activation land while the archive is unpacked.
    const std::string setup = Setup({{"Big.dat", Noise(4 << 20)}, {"Small.txt", "small"}}, "Morvantis-setup", true);
    const std::string elsewhere = root.path + "/Elsewhere/";
    TInstallForm form;
    // Another folder typed and the window activated again while the archive is unpacked.
    QTimer::singleShot(0, [&] {
        form.Edit1->SetText(elsewhere);
        form.FormActivate(&form);
    });
    Install(form, setup);
    EXPECT_EQ(form.Panel1->Caption(), "Installation Complete.");
    EXPECT_EQ(ReadText(Folder() + "Small.txt"), "small");
    // The folder typed during the extraction is never even created.
    EXPECT_FALSE(DirectoryExists(elsewhere));
}

TEST_F(InstallRoad, ClosingDuringTheExtractionAbortsAndSaysSo)
{
    const std::string setup = Setup({{"Big.dat", Noise(12 << 20)}, {"Vacatrix.exe", "u"}}, "Morvantis-setup", true);
    TInstallForm form;
    // The form is shown so that Close, run from the timer during the extraction, acts on a visible
    // window.
    form.Show();
    QTimer::singleShot(0, [&] { form.Close(); });
    Install(form, setup);
    EXPECT_FALSE(FileExists(Folder() + "Big.dat"));
    EXPECT_FALSE(FileExists(Folder() + "Morvantis.ulg"));
    EXPECT_FALSE(form.Visible());
    // The interruption message still reaches the log after the window is closed.
    EXPECT_NE(script.Log().find("text=Installation Interruption."), std::string::npos) << script.Log();
}

TEST_F(InstallRoad, FailedMembersAreListedAndReported)
{
    // Stored, so the marker text sits in the package byte for byte and one changed byte fails only
    // that member's CRC.
    std::string package = MakePackage(dir, "package", {{"Good.txt", "good"}, {"Bad.txt", "CORRUPT THIS MEMBER"}}, true);
    std::string bytes = ReadText(package);
    size_t at = bytes.find("CORRUPT THIS MEMBER");
    ASSERT_NE(at, std::string::npos);
    bytes[at] = 'X';
    WriteText(package, bytes);
    TInstallForm form;
    Install(form, MakeSetup(dir, "Morvantis-setup", Stub, package));
    // A member missing: the install is not called complete, and Install can be pressed again.
    EXPECT_EQ(form.Panel1->Caption(), "Installation Interruption.");
    EXPECT_EQ(form.InstallBtn->Caption(), "Install");
    EXPECT_TRUE(form.BrowseBtn->Enabled());
    EXPECT_EQ(script.Log().find("Installation Complete."), std::string::npos) << script.Log();
    EXPECT_TRUE(FileExists(Folder() + "Good.txt"));
    EXPECT_FALSE(FileExists(Folder() + "Bad.txt"));
    // The failed member stays in ItemBook, at its place after Good.txt.
    EXPECT_EQ(form.ItemBook.IndexOf(Folder() + "Bad.txt"), 1);
    // The log records newlines in message text as the two characters \n, hence the escaped
    // backslash.
    EXPECT_NE(script.Log().find("These files could not be installed:\\nBad.txt: Failed CRC Check"), std::string::npos)
        << script.Log();
}

namespace {

// Sets the method of the member name in its local and central headers.
void SetMethod(std::string& zip, const std::string& name, uint16_t method)
{
    // Counted from the signature, local headers hold the name at 30 and the method at 8, central
    // headers at 46 and 10. Every occurrence of a signature is tried, and the name comparison
    // rejects hits inside member data.
    for (auto [signature, nameAt, methodAt] : {std::tuple{"PK\x03\x04", 30, 8}, std::tuple{"PK\x01\x02", 46, 10}}) {
        // The search resumes just past the signature found.
        for (size_t at = zip.find(signature); at != std::string::npos; at = zip.find(signature, at + 4)) {
            if (zip.compare(at + nameAt, name.size(), name) != 0)
                continue;
            zip[at + methodAt] = char(method & 0xFF);
            zip[at + methodAt + 1] = char(method >> 8);
        }
    }
}

} // namespace

TEST_F(InstallRoad, FailedMembersGiveTheReaderReasonsAndGetNoShortcut)
{
    // Method.txt asks for group and desktop shortcuts and Bad.txt for the run-last start, and both
    // members are made to fail.
    std::string package = MakePackage(dir, "package",
                                      {{"Good.exe", "good"},
                                       {"Method.txt", "a Deflate64 member"},
                                       {"Bad.txt", "CORRUPT THIS MEMBER"},
                                       {"LogBook.log", "Good.exe,1\r\nMethod.txt,3\r\nBad.txt,9\r\n"}},
                                      true);
    std::string bytes = ReadText(package);
    // Method 9 is one the reader reports as unsupported.
    SetMethod(bytes, "Method.txt", 9);
    bytes[bytes.find("CORRUPT THIS MEMBER")] = 'X';
    WriteText(package, bytes);
    TInstallForm form;
    Install(form, MakeSetup(dir, "Morvantis-setup", Stub, package));
    EXPECT_EQ(form.Panel1->Caption(), "Installation Interruption.");
    EXPECT_NE(script.Log().find("text=Installation Interruption.\\n\\nThese files could not be installed:"
                                "\\nMethod.txt: Cannot extract file - unsupported compression method"
                                "\\nBad.txt: Failed CRC Check\t"),
              std::string::npos)
        << script.Log();
    // Shortcuts only to the file that is there; the missing run-last file is not started.
    EXPECT_TRUE(FileExists(DesktopFolder() + "/Good.lnk"));
    EXPECT_FALSE(FileExists(DesktopFolder() + "/Method.lnk"));
    EXPECT_FALSE(FileExists(ProgramsFolder() + "/Morvantis/Method.lnk"));
    // Bad.txt, the run-last file, was not written, so nothing is set to run and no start is tried.
    EXPECT_EQ(RunAfterFile, "");
    EXPECT_EQ(script.Log().find("Cannot start"), std::string::npos) << script.Log();
}

TEST_F(InstallRoad, AnInstallThatWroteNothingIsNotCalledComplete)
{
    // Every member encrypted, and the setup knows no password.
    const std::string stage = dir / "secret-files";
    fs::create_directories(stage);
    WriteText(stage + "/A.txt", "a");
    WriteText(stage + "/LogBook.log", "A.txt,1\r\n");
    WriteText(stage + "/Vacatrix.exe", "u");
    RunOptions o;
    o.WorkDir = stage;
    // -P encrypts every member with the password, and -X leaves out extra file attributes.
    RunResult r =
        RunWith({"zip", "-q", "-X", "-P", "secret", dir / "secret.zip", "A.txt", "LogBook.log", "Vacatrix.exe"}, o);
    ASSERT_EQ(r.ExitCode, 0) << r.Output;
    TInstallForm form;
    Install(form, MakeSetup(dir, "Morvantis-setup", Stub, dir / "secret.zip"));
    // Since nothing was written, the message opens with "Nothing was installed." and lists every
    // member with its reason.
    EXPECT_NE(script.Log().find("text=Nothing was installed.\\n\\nThese files could not be installed:"
                                "\\nA.txt: Cannot extract file - invalid password"
                                "\\nLogBook.log: Cannot extract file - invalid password"
                                "\\nVacatrix.exe: Cannot extract file - invalid password\t"),
              std::string::npos)
        << script.Log();
    EXPECT_EQ(script.Log().find("Installation Complete."), std::string::npos) << script.Log();
    EXPECT_EQ(form.Panel1->Caption(), "Installation Interruption.");
    EXPECT_EQ(form.InstallBtn->Caption(), "Install");
    EXPECT_TRUE(form.BrowseBtn->Enabled());
    // With nothing written, no uninstall log, shortcut or registry key follows.
    EXPECT_FALSE(FileExists(Folder() + "Morvantis.ulg"));
    EXPECT_FALSE(FileExists(DesktopFolder() + "/A.lnk"));
    EXPECT_EQ(Value(HKEY_CLASSES_ROOT, "\\.ulg", ""), "(no key)");
}

TEST_F(InstallRoad, AWriteThatFailsGivesTheSystemsReason)
{
    // A file size limit below the member's size stands for a full disk: the write fails
    // part of the way.
    struct rlimit saved;
    // The current limits are saved so they can be put back after the press.
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // The setup, over 3 MiB, is written before the limit drops.
    const std::string setup = Setup({{"Big.dat", Noise(3 << 20)}, {"Small.txt", "small"}}, "Morvantis-setup", true);
    TInstallForm form;
    form.SetupFile = setup;
    form.FormActivate(&form);
    // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of ending the process.
    auto* previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = saved;
    // 1 MiB lies below the 3 MiB member and above the small one.
    limit.rlim_cur = 1 << 20;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    form.PressButton("InstallBtn");
    // Limit and signal handling are restored right after the press, before any check and before
    // later tests run.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    // The reason ends with the system's own text for EFBIG, so the expected text is built with
    // strerror.
    EXPECT_NE(script.Log().find("\\nBig.dat: Stream write error. " + std::string(std::strerror(EFBIG))),
              std::string::npos)
        << script.Log();
    // The partly written member is removed, and the next member still installs.
    EXPECT_FALSE(FileExists(Folder() + "Big.dat"));
    EXPECT_EQ(ReadText(Folder() + "Small.txt"), "small");
}

TEST_F(InstallRoad, AFolderThatCannotBeMadeIsReportedAndTheWindowStaysUsable)
{
    // A plain file sits where a parent of the typed install folder would have to be created.
    WriteText(ProgramFilesFolder() + "/Plain", "a file where a folder would go");
    TInstallForm form;
    form.SetupFile = Setup({{"A.txt", "a"}});
    form.FormActivate(&form);
    const std::string folder = ProgramFilesFolder() + "/Plain/Morvantis/";
    form.Edit1->SetText(folder);
    form.PressButton("InstallBtn");
    // Only the text up to the colon is matched; the reason after it comes from the system.
    EXPECT_NE(script.Log().find("text=Cannot create the folder " + folder + ": "), std::string::npos) << script.Log();
    EXPECT_TRUE(form.BrowseBtn->Enabled());
    EXPECT_EQ(form.InstallBtn->Caption(), "Install");
    EXPECT_EQ(form.Label1->Caption(), "Install to: " + folder + " ?");
}

TEST_F(InstallRoad, AFolderTypedInAnotherLetterCaseIsTheTreesFolder)
{
    // An existing folder spelled in lowercase, plus the new name Morv below it.
    const std::string typed = root.path + "/program files/Morv";
    TInstallForm form;
    form.SetupFile = Setup({{"A.txt", "a"}, {"Vacatrix.exe", "u"}});
    form.FormActivate(&form);
    form.Edit1->SetText(typed);
    form.PressButton("InstallBtn");
    // The existing folder's spelling is used, and the field is rewritten to it with a trailing
    // slash.
    const std::string folder = ProgramFilesFolder() + "/Morv/";
    EXPECT_EQ(form.Panel1->Caption(), "Installation Complete.") << script.Log();
    EXPECT_EQ(script.Log().find("Directory does not exist"), std::string::npos) << script.Log();
    EXPECT_EQ(ReadText(folder + "A.txt"), "a");
    EXPECT_EQ(form.Edit1->Text(), folder);
    bool crlf = false;
    const std::vector<std::string> log = CrLfLines(ReadText(folder + "Morvantis.ulg"), crlf);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), folder + "A.txt");
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(root.path))
        names.push_back(e.path().filename().string());
    // No second folder in lowercase spelling was made beside the existing one.
    EXPECT_EQ(std::count(names.begin(), names.end(), "program files"), 0);
}

TEST_F(InstallRoad, ATypedFolderOutlivesAnActivationAndTheProposalFollowsTheName)
{
    TInstallForm form;
    form.SetupFile = dir / "Morvantis-setup.exe";
    WriteText(form.SetupFile, "x");
    form.FormActivate(&form);
    EXPECT_EQ(form.Edit1->Text(), Folder());
    // While the field holds the proposal, the proposal follows the setup's name.
    form.SetupFile = dir / "Other-setup.exe";
    WriteText(form.SetupFile, "x");
    form.FormActivate(&form);
    EXPECT_EQ(form.Edit1->Text(), ProgramFilesFolder() + "/Other/");
    const std::string typed = root.path + "/Elsewhere/Other";
    form.Edit1->SetText(typed);
    // A typed value survives another activation, and the label follows it.
    form.FormActivate(&form);
    EXPECT_EQ(form.Edit1->Text(), typed);
    EXPECT_EQ(form.Label1->Caption(), "Install to: " + typed + " ?");
}

TEST_F(InstallRoad, AnUninstallerStoredWithoutRunBitsIsMadeRunnable)
{
    TInstallForm form;
    // The uninstaller entry has no third field, so it arrives without run bits, yet it is runnable
    // where it lands.
    Install(form, Setup({{"A.txt", "a"}, {"Vacatrix.exe", "#!/bin/sh\n"}}));
    const std::string uninstaller = GetWindowsDirectory() + "/Vacatrix.exe";
    ASSERT_TRUE(FileExists(uninstaller));
    EXPECT_NE(fs::status(uninstaller).permissions() & fs::perms::owner_exec, fs::perms::none);
}

TEST_F(InstallRoad, LinksInTheWayOfAnyFileTheSetupWritesAreNotFollowed)
{
    // Links of other spellings than the setup's own names, each leading outside.
    const std::string outside = dir / "outside";
    fs::create_directories(outside);
    // Each target outside holds "keep"; any write through a link would change it.
    for (const char* name : {"member", "log", "shortcut"})
        WriteText(outside + "/" + name, "keep");
    fs::create_directories(Folder());
    // The link names differ from the setup's names only in letter case (LINK for the member link,
    // MORVANTIS.ULG for the log, A.LNK for the desktop shortcut), so each lies where a case-blind
    // lookup finds the setup's file.
    fs::create_symlink(outside + "/member", Folder() + "LINK");
    fs::create_symlink(outside + "/log", Folder() + "MORVANTIS.ULG");
    fs::create_directories(DesktopFolder());
    fs::create_symlink(outside + "/shortcut", DesktopFolder() + "/A.LNK");
    TInstallForm form;
    Install(
        form,
        Setup({{"A.txt", "a"}, {"link", "through the link"}, {"LogBook.log", "A.txt,1\r\n"}, {"Vacatrix.exe", "u"}}));
    for (const char* name : {"member", "log", "shortcut"})
        EXPECT_EQ(ReadText(outside + "/" + name), "keep") << name;
    // The member behind a link fails with this reason while the other members install.
    EXPECT_NE(script.Log().find("\\nlink: Cannot create file " + Folder() + "link. A link is in its place"),
              std::string::npos)
        << script.Log();
    EXPECT_EQ(ReadText(Folder() + "A.txt"), "a");
    // The shortcut took the place of the link, as a file of its own.
    EXPECT_FALSE(fs::is_symlink(DesktopFolder() + "/A.LNK"));
}

TEST_F(InstallRoad, AFolderMovedAwayAndLinkedBackGetsNoRunBitsAndNoDllMoved)
{
    // While the last member is written another program moves the folder "Sub" out of the
    // install folder and leaves a link to it in its place: the program and the library in it
    // are no files of the install any more. The program there gets no run bits, and the library
    // is neither copied to the System folder nor deleted.
    const std::string moved = dir / "moved";
    TInstallForm form;
    // The form's own progress handler is kept and called first, so the form's progress work still
    // happens.
    const auto handler = form.ArcUnZipper1.OnArchiveItemProgress;
    form.ArcUnZipper1.OnArchiveItemProgress = [&, handler](TArcObject* sender, TArcArchiveItem* item, uint8_t progress,
                                                           bool& abort) {
        handler(sender, item, progress, abort);
        // Acts once, at the last member Z.txt: the is_symlink check keeps later progress calls
        // from moving the folder again.
        if (item->StoredName() != "Z.txt" || fs::is_symlink(Folder() + "Sub"))
            return;
        // The real folder moves outside the install folder and a directory link takes its place.
        fs::rename(Folder() + "Sub", moved);
        fs::create_directory_symlink(moved, Folder() + "Sub");
    };
    Install(form, Setup({{"Sub/Lib.Dll", "a library"}, {"Sub/Tool.exe", "#!/bin/sh\n", true}, {"Z.txt", "last"}}));
    ASSERT_TRUE(fs::is_symlink(Folder() + "Sub"));
    EXPECT_EQ(ReadText(moved + "/Lib.Dll"), "a library");
    EXPECT_FALSE(FileExists(GetWindowsDirectory() + "/SYSTEM/Lib.Dll"));
    // Tool.exe, marked for run bits, got none once its folder no longer lay inside the install
    // folder.
    EXPECT_EQ(fs::status(moved + "/Tool.exe").permissions() & fs::perms::owner_exec, fs::perms::none);
    EXPECT_EQ(ReadText(Folder() + "Z.txt"), "last");
}

TEST_F(InstallRoad, ProgramFileWithoutArchiveFailsAndLeavesTheFolderEmpty)
{
    TInstallForm form;
    // Only the leading bytes, with no package after them.
    WriteText(dir / "Morvantis-setup", Stub);
    Install(form, dir / "Morvantis-setup");
    EXPECT_NE(script.Log().find("text=Invalid file - not a PKZip file"), std::string::npos) << script.Log();
    EXPECT_EQ(form.InstallBtn->Caption(), "Install");
    // With no archive, Browse stays disabled and the labels stay empty; the folder is created but
    // stays empty.
    EXPECT_FALSE(form.BrowseBtn->Enabled());
    EXPECT_EQ(form.Panel1->Caption(), "");
    EXPECT_EQ(form.Label1->Caption(), "Install to: ");
    ASSERT_TRUE(DirectoryExists(Folder()));
    EXPECT_TRUE(fs::is_empty(Folder()));
}

TEST_F(InstallRoad, ADirectoryThatFailsHalfwayEndsTheRoadWithItsErrorAndInstallsNothing)
{
    std::string setup = Setup({{"A.txt", "a"}, {"B.txt", "b"}, {"C.txt", "c"}});
    std::string bytes = ReadText(setup);
    // The last central header, found from the end of the file.
    size_t last = bytes.rfind(std::string("PK\x01\x02", 4));
    ASSERT_NE(last, std::string::npos);
    // Offset 28 from the signature is the file name length, low byte first; the new length reaches
    // past the rest of the file.
    bytes[last + 28] = char(0x60); // the last name runs past the end of the file
    bytes[last + 29] = char(0xEA);
    WriteText(setup, bytes);
    TInstallForm form;
    Install(form, setup);
    EXPECT_NE(script.Log().find("text=Stream read error"), std::string::npos) << script.Log();
    // No items are kept when the directory fails partway, so nothing is listed and nothing is
    // extracted.
    EXPECT_EQ(form.ArcUnZipper1.ItemCount(), 0);
    EXPECT_EQ(form.ItemBook.Count(), 0);
    EXPECT_EQ(form.InstallBtn->Caption(), "Install");
    ASSERT_TRUE(DirectoryExists(Folder()));
    EXPECT_TRUE(fs::is_empty(Folder()));
}

TEST_F(InstallRoad, DosNamesAreInstalledAndListedInUtf8)
{
    // The zip tool names a Unix host; the package is made to look as if it came from DOS,
    // with a name in code page 437.
    std::string package = MakePackage(dir, "package", {{"Docs/Mxller.txt", "m"}});
    std::string bytes = ReadText(package);
    // Every copy of the name, local and central, gets byte 0x81 as its second letter, which code
    // page 437 reads as ü. The change stops the match at at, so the next find moves on.
    for (size_t at = bytes.find("Mxller"); at != std::string::npos; at = bytes.find("Mxller", at))
        bytes[at + 1] = char(0x81);
    size_t central = bytes.find(std::string("PK\x01\x02", 4));
    ASSERT_NE(central, std::string::npos);
    // Byte 5 of the central header is the high byte of "version made by", the host system; 0 means
    // MS-DOS.
    bytes[central + 5] = 0;
    WriteText(package, bytes);
    TInstallForm form;
    Install(form, MakeSetup(dir, "Morvantis-setup", Stub, package));
    EXPECT_EQ(form.Panel1->Caption(), "Installation Complete.");
    const std::string installed = Folder() + "Docs/M\u00fcller.txt";
    EXPECT_EQ(ReadText(installed), "m");
    // ItemBook holds the path in UTF-8 as well.
    EXPECT_GE(form.ItemBook.IndexOf(installed), 0);
}

TEST_F(InstallRoad, AnEmptyProgramNameIsRefused)
{
    TInstallForm form;
    // "-setup" gives an empty program name, as ProgramNameOf shows above.
    Install(form, Setup({{"A.txt", "a"}}, "-setup"));
    EXPECT_NE(script.Log().find("text=The name of the setup file names no program."), std::string::npos)
        << script.Log();
    EXPECT_FALSE(DirectoryExists(ProgramFilesFolder() + "/A.txt"));
    // Nothing at all is made in the Program Files folder.
    EXPECT_TRUE(fs::is_empty(ProgramFilesFolder()));
}

TEST_F(InstallRoad, ADosPackageGivesItsProgramsRunBitsAndStartsTheRunLastProgram)
{
    // "zip -k" makes the archive as a DOS archiver would: MS-DOS names, no Unix modes.
    const std::string stage = dir / "dos-files";
    const std::string started = dir / "started";
    fs::create_directories(stage);
    WriteText(stage + "/RUN.BAT", "#!/bin/sh\necho yes > '" + started + "'\n");
    WriteText(stage + "/TOOL.COM", "#!/bin/sh\n");
    WriteText(stage + "/READ.TXT", "read me");
    WriteText(stage + "/LOGBOOK.LOG", "RUN.BAT,9\r\n");
    // Every file gets mode 0644, so any run bits after the install come from the installer, not
    // from the archive.
    for (const char* name : {"RUN.BAT", "TOOL.COM", "READ.TXT", "LOGBOOK.LOG"})
        fs::permissions(stage + "/" + name, fs::perms(0644));
    RunOptions o;
    o.WorkDir = stage;
    RunResult r =
        RunWith({"zip", "-q", "-k", "-X", dir / "dos.zip", "RUN.BAT", "TOOL.COM", "READ.TXT", "LOGBOOK.LOG"}, o);
    ASSERT_EQ(r.ExitCode, 0) << r.Output;
    TInstallForm form;
    Install(form, MakeSetup(dir, "Morvantis-setup", Stub, dir / "dos.zip"));
    const auto runnable = [](const std::string& path) {
        return (fs::status(path).permissions() & fs::perms::owner_exec) != fs::perms::none;
    };
    // .BAT and .COM files get run bits, the .TXT file none.
    EXPECT_TRUE(runnable(Folder() + "RUN.BAT"));
    EXPECT_TRUE(runnable(Folder() + "TOOL.COM"));
    EXPECT_FALSE(runnable(Folder() + "READ.TXT"));
    // The shell makes the file before it writes the line: wait for the line itself.
    for (int i = 0; i < 100 && ReadText(started) != "yes\n"; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(ReadText(started), "yes\n");
    EXPECT_EQ(script.Log().find("Cannot start"), std::string::npos) << script.Log();
}

TEST_F(InstallRoad, ARunLastProgramThatCannotStartIsReported)
{
    // Not a program this machine can run, run bits or not.
    TInstallForm form;
    // Viewer.exe holds a few bytes this machine cannot run, and digit 5 makes it the run-last
    // program.
    Install(form, Setup({{"Viewer.exe", "MZ\x90"}, {"LogBook.log", "Viewer.exe,5\r\n"}}));
    // The text after the colon is the system's reason and is not matched.
    EXPECT_NE(script.Log().find("text=Cannot start " + Folder() + "Viewer.exe: "), std::string::npos) << script.Log();
}
