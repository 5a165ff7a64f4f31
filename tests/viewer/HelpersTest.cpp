/*
 * Tests the viewer's helper functions against a temporary root made fresh by each TempRoot:
 * per-program settings under a registry key, the pseudo-roots of ReadRegString, the Windows name
 * from the identity set, and file-name and file helpers. The Windows folder and the user hive both
 * live under root.path, so a test can damage the hive or place files there. Failed registry reads
 * always leave the output string empty.
 */
#include "viewer/Helpers.h"
#include "platform/base/FileUtils.h"
#include "platform/system/Registry.h"
#include "platform/system/WindowsInstall.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using testsupport::TempRoot;

TEST(ViewerHelpers, AFreshUserHasNoSettingsAndTheFirstWriteMakesTheKey)
{
    TempRoot root;
    EXPECT_EQ(SettingsKey(), "\\Software\\Halvernik\\" + GetProgramName());
    for (const char* name : {"Moved", "MovedL", "OpenPic", "SavePic", "Twain", "FirstTime", "bmpOldUsr"}) {
        std::string v = "junk";
        // Each absent value overwrites the "junk" with the empty string.
        ProgramSetting(RegReadString, name, v);
        EXPECT_EQ(v, "") << name;
    }
    TRegistry reg(HKEY_CURRENT_USER);
    // Reading absent values must not create the key; only the first write does.
    EXPECT_FALSE(reg.KeyExists(SettingsKey())); // reading made nothing
    std::string one = "1";
    ProgramSetting(RegWriteString, "FirstTime", one);
    EXPECT_TRUE(reg.KeyExists(SettingsKey()));
    std::string v;
    // Value names match without regard to case: "firsttime" finds "FirstTime".
    ProgramSetting(RegReadString, "firsttime", v);
    EXPECT_EQ(v, "1");
    // Mode 0 does nothing; mode 9 removes the key itself.
    std::string untouched = "x";
    RegAccess(HKEY_CURRENT_USER, 0, SettingsKey(), untouched, "FirstTime");
    EXPECT_EQ(untouched, "x");
    std::string none;
    RegAccess(HKEY_CURRENT_USER, RegDeleteKey, SettingsKey(), none, "");
    EXPECT_FALSE(reg.KeyExists(SettingsKey()));
    // Deleting a key that is not there raises nothing and creates nothing.
    RegAccess(HKEY_CURRENT_USER, RegDeleteKey, "\\Software\\Nothing", none, "");
    EXPECT_FALSE(reg.KeyExists("\\Software\\Nothing"));
}

TEST(ViewerHelpers, RegistryErrorsAreSwallowed)
{
    TempRoot root;
    MorvantisRoot();
    std::string hive = root.path + "/registry/user.reg";
    // A hive file that is not a hive makes every registry access fail.
    testsupport::WriteText(hive, "not a hive");
    std::string v = "kept";
    ProgramSetting(RegReadString, "Moved", v);
    EXPECT_EQ(v, ""); // a failed read gives the empty string
    std::string one = "1";
    ProgramSetting(RegWriteString, "Moved", one);
    // The failed write leaves the broken hive byte for byte as it was.
    EXPECT_EQ(testsupport::ReadText(hive), "not a hive");
    // With the registry unreadable, the desktop folder cannot be found either.
    EXPECT_EQ(GetDesktopDir(), "");
}

TEST(ViewerHelpers, PseudoRootsOfReadRegString)
{
    TempRoot root;
    std::string v = "junk";
    // The shell-folders pseudo-root ignores the key and answers from the install layout under the
    // root.
    ReadRegString(RegRootShellFolders, "ignored\\key", "Desktop", v);
    EXPECT_EQ(v, root.path + "/WINDOWS/Desktop");
    EXPECT_EQ(GetDesktopDir(), root.path + "/WINDOWS/Desktop");
    ReadRegString(RegRootWindows, "", "ProgramFilesDir", v);
    EXPECT_EQ(v, root.path + "/Program Files");
    {
        TRegistry reg(HKEY_CLASSES_ROOT);
        ASSERT_TRUE(reg.OpenKey("\\.bmp", true));
        reg.WriteString("", "Paint.Picture");
        TRegistry nt(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(nt.OpenKey("\\Software\\Microsoft\\Windows NT\\CurrentVersion", true));
        nt.WriteString("CurrentVersion", "5.1");
    }
    // Key names match without regard to case: ".BMP" finds the ".bmp" written above.
    ReadRegString(RegRootClasses, "\\.BMP", "", v);
    EXPECT_EQ(v, "Paint.Picture");
    ReadRegString(RegRootWindowsNT, "", "CurrentVersion", v);
    EXPECT_EQ(v, "5.1");
    // A missing key clears v, which still held "5.1".
    ReadRegString(HKEY_CLASSES_ROOT, "\\.gif", "", v);
    EXPECT_EQ(v, "");
    ReadRegString(HKEY_CURRENT_USER, "\\Software\\Missing", "x", v);
    EXPECT_EQ(v, "");
    TRegistry reg(HKEY_CURRENT_USER);
    EXPECT_FALSE(reg.KeyExists("\\Software\\Missing"));
}

TEST(ViewerHelpers, WindowsNameFollowsTheIdentity)
{
    TempRoot root;
    // A fresh root plays Windows 98 until an identity is set.
    EXPECT_EQ(GetWindowsName(), "Microsoft Windows 98");
    SetWindowsIdentity(VER_PLATFORM_WIN32_NT, "Microsoft Windows XP");
    EXPECT_EQ(GetWindowsName(), "Microsoft Windows XP");
    SetWindowsIdentity(VER_PLATFORM_WIN32s, "Windows 3.11");
    // The Win32s platform gives the bare "Windows", whatever name is passed with it.
    EXPECT_EQ(GetWindowsName(), "Windows");
    EXPECT_EQ(GetWindowsDir(), root.path + "/WINDOWS");
}

TEST(ViewerHelpers, RemoveExtAndChangeExt)
{
    struct Case {
        const char* name;
        const char* removed;
    } cases[] = {
        {"/pics/Logo.sys", "/pics/Logo"},
        {"/my.pics/photo.jpeg", "/my.pics/photo"},
        {"/my.pics/photo", "/my.pics/photo"}, // never into the folder name
        {"archive.tar.gz", "archive.tar"},
        {"noext", "noext"},
        {"trailing.", "trailing"},
        {"", ""},
    };
    for (const auto& c : cases) {
        std::string n = c.name;
        RemoveExt(n);
        EXPECT_EQ(n, c.removed) << c.name;
    }
    // ChangeExt takes the new extension with or without its dot, with the same result.
    std::string a = "/win/Logos.sys", b = a;
    EXPECT_TRUE(ChangeExt(a, "bmp"));
    EXPECT_TRUE(ChangeExt(b, ".bmp"));
    EXPECT_EQ(a, "/win/Logos.bmp");
    EXPECT_EQ(b, a);
    std::string p = "/opt/Morvantis.app/Morvantis";
    // The dot in the folder name is not an extension, so ".ulg" is appended.
    ChangeExt(p, ".ulg");
    EXPECT_EQ(p, "/opt/Morvantis.app/Morvantis.ulg");
}

TEST(ViewerHelpers, FilesAndNames)
{
    TempRoot root;
    std::string temp = GetWindowsDir() + "/Temp";
    testsupport::WriteText(temp + "/Temp.bmp", std::string(1234, 'x'));
    // The size lookup matches names without regard to case and takes wildcards; with no match it
    // gives 0.
    EXPECT_EQ(FileSizeOf(temp + "/temp.BMP"), 1234);
    EXPECT_EQ(FileSizeOf(temp + "/*.bmp"), 1234);
    EXPECT_EQ(FileSizeOf(temp + "/none.bmp"), 0);
    DelFile(temp + "/TEMP.bmp");
    EXPECT_FALSE(FileExists(temp + "/Temp.bmp"));
    DelFile(temp + "/Temp.bmp"); // nothing there: no error
    DelFile("");

    // Paths come back unchanged, spaces included.
    EXPECT_EQ(GetShortName("/a b/c d.wpg"), "/a b/c d.wpg");
    std::string setup = root.base + "/Morvantis-Setup";
    testsupport::WriteText(setup, "x");
    EXPECT_EQ(GetDisplayName(setup), "Morvantis-Setup");
    // An existing file shows its base name; a missing one gives back the path it was given.
    EXPECT_EQ(GetDisplayName(root.base + "/missing file"), root.base + "/missing file");
    EXPECT_EQ(GetProgramName(), "viewer_HelpersTest");
}
