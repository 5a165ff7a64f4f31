// The setup's shell and registry helpers: shortcut files as lnkinfo reads them, the PIF patch,
// the special folders, the block copy and the registry operations.

#include "installer/Pif.h"
#include "installer/Regs.h"
#include "installer/ShellLink.h"
#include "installer/Utill.h"
#include "installer/WinInfo.h"
#include "platform/base/Exceptions.h"
#include "platform/base/FileUtils.h"
#include "platform/system/WindowsInstall.h"
#include "tests/installer/SetupTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace setuptest;
using namespace testsupport;
namespace fs = std::filesystem;

namespace {

// Runs fn and returns the ErrorCode of an EInOutError it throws, or 0 when it returns normally.
// Other exception types pass through and fail the test.
int ErrorOf(const std::function<void()>& fn)
{
    try {
        fn();
    } catch (const EInOutError& e) {
        return e.ErrorCode;
    }
    return 0;
}

} // namespace

TEST(SetupShell, ShortcutsHoldTheWindowsPathOfTheTargetAndItsFolder)
{
    if (!HaveTool("lnkinfo"))
        GTEST_SKIP() << "lnkinfo is not installed";
    TempRoot root;
    TempDir outside("outside");
    const std::string r = MorvantisRoot();
    // Target is the host file. Path and Folder are the fields lnkinfo is expected to report.
    struct Case {
        std::string Target, Path, Folder;
    } cases[] = {
        {r + "/Program Files/Morvantis/Morvantis", "C:\\Program Files\\Morvantis\\Morvantis",
         "C:\\Program Files\\Morvantis"},
        {r + "/Program Files/Bilder Ansicht/Zoë.exe", "C:\\Program Files\\Bilder Ansicht\\Zoë.exe",
         "C:\\Program Files\\Bilder Ansicht"},
        {outside / "Viewer.exe", "Z:" + outside.Path().string() + "\\Viewer.exe", "Z:" + outside.Path().string()},
    };
    for (Case& c : cases) {
        // Turns slashes into backslashes in the expected strings. For the third case, a temp path
        // such as /tmp/x becomes Z:\tmp\x\Viewer.exe, while the targets inside the root map to C:.
        for (std::string* p : {&c.Path, &c.Folder})
            for (char& ch : *p)
                if (ch == '/')
                    ch = '\\';
        fs::create_directories(fs::path(c.Target).parent_path());
        WriteText(c.Target, "program bytes");
        // The link is named after the target's stem, e.g. Zoë.lnk on the emulated desktop.
        const std::string link = r + "/WINDOWS/Desktop/" + fs::path(c.Target).stem().string() + ".lnk";
        MakeShortcut(c.Target, link);
        // MakeShortcut records the file it wrote in LastLinkPath.
        EXPECT_EQ(LastLinkPath, link);
        RunResult info = testsupport::Run({"lnkinfo", link});
        ASSERT_EQ(info.ExitCode, 0) << info.Output;
        EXPECT_EQ(LnkInfoField(info.Output, "Local path"), c.Path) << info.Output;
        EXPECT_EQ(LnkInfoField(info.Output, "Working directory"), c.Folder) << info.Output;
        // "program bytes" is 13 characters.
        EXPECT_EQ(LnkInfoField(info.Output, "File size"), "13 bytes") << info.Output;
        EXPECT_EQ(LnkInfoField(info.Output, "Description"), "") << info.Output;
    }
}

TEST(SetupShell, ShortcutHeaderFlagsAndStrings)
{
    TShellLink link;
    link.Path = "/nowhere/App.exe";
    link.WorkingDirectory = "/nowhere";
    std::string bytes = ShellLinkBytes(link);
    // The first four bytes hold 0x4C, which is 76. The length check keeps the reads at 0x14 and
    // 0x3C in range.
    ASSERT_GE(bytes.size(), 76u);
    EXPECT_EQ(bytes.substr(0, 4), std::string("\x4C\0\0\0", 4));
    // HasLinkInfo, HasWorkingDir and IsUnicode; no name string without a description.
    EXPECT_EQ(uint8_t(bytes[0x14]), 0x92);
    EXPECT_EQ(uint8_t(bytes[0x3C]), 1); // shown normally
    // The working folder as a counted UTF-16 string, then the terminal block.
    const std::string folder = "Z:\\nowhere";
    std::string wide;
    for (char c : folder)
        wide += c, wide += '\0';
    EXPECT_EQ(bytes.substr(bytes.size() - 4 - wide.size() - 2),
              std::string(1, char(folder.size())) + '\0' + wide + std::string(4, '\0'));
}

TEST(SetupShell, PifPatchChangesOnlyTheKnownBytesInPlace)
{
    TempDir dir("pif");
    // Size is the file length. The At fields are written before the patch, and the Want fields are
    // expected after it.
    struct Case {
        size_t Size;
        uint8_t At63, At1AD, At2D4; // bytes found
        uint8_t Want63, Want1AD, Want2D4;
    } cases[] = {
        {967, 0x00, 0x02, 0x00, 0x10, 0x0A, 0x01},
        {967, 0x05, 0x03, 0x07, 0x05, 0x03, 0x07},  // other values stay
        {545, 0x00, 0x02, 0, 0x10, 0x0A, 0},        // shorter than the last place
        {5000, 0x00, 0x02, 0x00, 0x10, 0x0A, 0x01}, // longer than the patch buffer
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes(c.Size);
        // A changing background pattern, so a stray write anywhere else shows up in the whole-file
        // comparison.
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = uint8_t(i * 7 + 3);
        bytes[0x63] = c.At63;
        bytes[0x1AD] = c.At1AD;
        // The third place is written and checked only when the file reaches it.
        if (c.Size > 0x2D4)
            bytes[0x2D4] = c.At2D4;
        // PatchPifFile takes no argument; the test points LastLinkPath at the file first.
        LastLinkPath = dir / "Dos.pif";
        WriteAll(LastLinkPath, bytes);
        PatchPifFile();
        std::vector<uint8_t> want = bytes;
        want[0x63] = c.Want63;
        want[0x1AD] = c.Want1AD;
        if (c.Size > 0x2D4)
            want[0x2D4] = c.Want2D4;
        // Comparing the whole file also shows that its length is unchanged.
        EXPECT_EQ(ReadAll(LastLinkPath), want) << c.Size;
    }
}

TEST(SetupShell, ShortcutThatCannotBeWrittenLooksForThePif)
{
    TempDir dir("pif");
    // A folder stands where the shortcut should go, so no ".lnk" can be written.
    fs::create_directories(dir / "Tool.lnk");
    // With no .lnk writable and no .pif present, the call throws error 2, and LastLinkPath already
    // names the .pif.
    EXPECT_EQ(ErrorOf([&] { MakeShortcut(dir / "Tool.exe", dir / "Tool.lnk"); }), 2);
    EXPECT_EQ(LastLinkPath, dir / "Tool.pif");
    // The shell's program information file is patched when it is there.
    WriteAll(dir / "Tool.pif", std::vector<uint8_t>(967, 0x02));
    MakeShortcut(dir / "Tool.exe", dir / "Tool.lnk");
    EXPECT_EQ(LastLinkPath, dir / "Tool.pif");
    EXPECT_EQ(ReadAll(dir / "Tool.pif")[0x1AD], 0x0A);
}

TEST(SetupShell, SpecialFoldersComeFromTheRegistry)
{
    TempRoot root;
    const std::string r = MorvantisRoot();
    EXPECT_EQ(DesktopFolder(), r + "/WINDOWS/Desktop");
    EXPECT_EQ(ProgramsFolder(), r + "/WINDOWS/Start Menu/Programs");
    EXPECT_EQ(ProgramFilesFolder(), r + "/Program Files");
    EXPECT_EQ(SystemFolder(), r + "/WINDOWS/SYSTEM");
    TRegistry reg(HKEY_CURRENT_USER);
    // With the Shell Folders key gone, the desktop and Programs lookups yield empty strings.
    ASSERT_TRUE(reg.DeleteKey("\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders"));
    EXPECT_EQ(DesktopFolder(), "");
    EXPECT_EQ(ProgramsFolder(), "");
}

TEST(SetupShell, BlockCopyReplacesOnlyWithACompleteCopy)
{
    TempDir dir("copy");
    WriteText(dir / "empty", "");
    // An empty source yields an empty copy rather than an error.
    CopyFileBlocks(dir / "empty", dir / "empty-copy");
    EXPECT_EQ(FileSize(dir / "empty-copy"), 0);
    WriteText(dir / "big", std::string(5000, 'b'));
    WriteText(dir / "target", "old");
    CopyFileBlocks(dir / "big", dir / "target");
    EXPECT_EQ(ReadText(dir / "target"), std::string(5000, 'b'));
    // A missing source throws error 2 and leaves the earlier target content whole.
    EXPECT_EQ(ErrorOf([&] { CopyFileBlocks(dir / "missing", dir / "target"); }), 2);
    EXPECT_EQ(ReadText(dir / "target"), std::string(5000, 'b'));
    DeleteIfExists(dir / "big");
    // A second delete of a file that is already gone must not throw.
    DeleteIfExists(dir / "big");
    EXPECT_FALSE(FileExists(dir / "big"));
}

TEST(SetupShell, RegistryOperationsAndTheUninstallEntry)
{
    TempRoot root;
    MorvantisRoot();
    std::string value = "UlgFile";
    // Write and read share the by-reference value argument; a read overwrites it, which is why it
    // is cleared first.
    RegistryString(HKEY_CLASSES_ROOT, RegOpWrite, ".ulg", value, "");
    value.clear();
    RegistryString(HKEY_CLASSES_ROOT, RegOpRead, ".ulg", value, "");
    EXPECT_EQ(value, "UlgFile");
    // Writes DisplayName and UnInstallString under the Uninstall key named by the second argument.
    RegisterUninstall("/w/Vacatrix.exe /p/Morvantis.ulg", "Morvantis");
    TRegistry reg(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKeyReadOnly("\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Morvantis"));
    EXPECT_EQ(reg.ReadString("DisplayName"), "Morvantis");
    EXPECT_EQ(reg.ReadString("UnInstallString"), "/w/Vacatrix.exe /p/Morvantis.ulg");
    // The key was written as ".ulg" and is deleted as "\\.ulg"; the check shows both forms reach
    // the same key.
    RegistryString(HKEY_CLASSES_ROOT, RegOpDelete, "\\.ulg", value, "");
    TRegistry classes(HKEY_CLASSES_ROOT);
    EXPECT_FALSE(classes.KeyExists("\\.ulg"));

    // With an empty class name, the class is named from the extension without its dot plus
    // "_Auto_File", and the open command is the program followed by %1.
    RegisterExtension(HKEY_CLASSES_ROOT, ".ico", "", "/bin/App", "/bin/App,0", "Icons");
    ASSERT_TRUE(classes.OpenKeyReadOnly("\\.ico"));
    EXPECT_EQ(classes.ReadString(""), "ico_Auto_File");
    ASSERT_TRUE(classes.OpenKeyReadOnly("\\ico_Auto_File\\DefaultIcon"));
    EXPECT_EQ(classes.ReadString(""), "%1");
    ASSERT_TRUE(classes.OpenKeyReadOnly("\\ico_Auto_File\\Shell\\Open\\Command"));
    EXPECT_EQ(classes.ReadString(""), "/bin/App %1");
}
