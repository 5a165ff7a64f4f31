/*
 * Tests the emulated Windows installation that MorvantisRoot creates on first use under the test's
 * root. The root gets private permissions, the usual folders, and ini files and registry values
 * that point back into it. Seeding a root that already exists keeps registry and profile values
 * written earlier. The reported platform and product name come from identity.ini in the root.
 * HostPathToWindows and WindowsPathToHost map the root to C: and other host paths to Z:.
 */
#include "platform/system/WindowsInstall.h"
#include "platform/base/FileUtils.h"
#include "platform/system/IniFiles.h"
#include "platform/system/Registry.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using testsupport::TempRoot;

namespace {
// Returns the marker "<no key>" when the key cannot be opened, so a missing key shows up in the
// failure message instead of as an empty string.
std::string regString(HKEY root, const std::string& key, const std::string& name)
{
    TRegistry reg(root);
    return reg.OpenKey(key, false) ? reg.ReadString(name) : std::string("<no key>");
}
} // namespace

TEST(WindowsInstall, FirstUseCreatesAPrivateSeededRoot)
{
    TempRoot root;
    EXPECT_EQ(MorvantisRoot(), root.path);
    struct stat st;
    ASSERT_EQ(stat(root.path.c_str(), &st), 0);
    // 0700 means only the owner may read, write or enter the root.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(GetWindowsDirectory(), root.path + "/WINDOWS");
    EXPECT_EQ(GetSystemDirectory(), root.path + "/WINDOWS/SYSTEM");
    EXPECT_EQ(GetPrinterDriverDirectory(), GetSystemDirectory());
    for (const char* dir : {"/WINDOWS/Temp", "/WINDOWS/SYSTEM", "/WINDOWS/Desktop", "/WINDOWS/Start Menu/Programs",
                            "/Program Files", "/registry"})
        EXPECT_TRUE(DirectoryExists(root.path + dir)) << dir;
    EXPECT_TRUE(FileExists(root.path + "/WINDOWS/win.ini"));
    EXPECT_TRUE(FileExists(root.path + "/WINDOWS/system.ini"));
    const std::string shell = "\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
    EXPECT_EQ(regString(HKEY_CURRENT_USER, shell, "Desktop"), root.path + "/WINDOWS/Desktop");
    EXPECT_EQ(regString(HKEY_CURRENT_USER, shell, "Programs"), root.path + "/WINDOWS/Start Menu/Programs");
    EXPECT_EQ(regString(HKEY_CURRENT_USER, shell, "Start Menu"), root.path + "/WINDOWS/Start Menu");
    EXPECT_EQ(regString(HKEY_LOCAL_MACHINE, "\\Software\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir"),
              root.path + "/Program Files");
    EXPECT_EQ(regString(HKEY_LOCAL_MACHINE, "\\Software\\Microsoft\\Windows\\CurrentVersion", "ProductName"),
              "Microsoft Windows 98");
    EXPECT_EQ(Win32Platform(), VER_PLATFORM_WIN32_WINDOWS);
    // Only checks that some default value exists for this App Paths key, not what the value is.
    EXPECT_NE(
        regString(HKEY_LOCAL_MACHINE, "\\Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\mspaint.exe", ""),
        "");
    EXPECT_TRUE(DirectoryExists(GetTempDirectory()));
}

TEST(WindowsInstall, SeedingKeepsWhatIsThere)
{
    TempRoot root;
    MorvantisRoot();
    TRegistry reg(HKEY_CURRENT_USER);
    ASSERT_TRUE(reg.OpenKey("\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", false));
    // These values are changed before the second seeding, so it can be seen that seeding does not
    // overwrite them.
    reg.WriteString("Desktop", "/elsewhere");
    WriteProfileString("windows", std::string("device"), std::string("PDF file,pdf,FILE:"));
    // A second process makes sure of the same root.
    std::string saved = root.path;
    {
        // Seeding a different root in between must leave the first root's values alone; the
        // variable is set back by hand afterwards.
        TempRoot other;
        MorvantisRoot();
    }
    setenv("MORVANTIS_ROOT", saved.c_str(), 1);
    EXPECT_EQ(MorvantisRoot(), saved);
    EXPECT_EQ(reg.ReadString("Desktop"), "/elsewhere");
    EXPECT_EQ(GetProfileString("windows", "device", ""), "PDF file,pdf,FILE:");
}

TEST(WindowsInstall, IdentityIsASettingOfTheRoot)
{
    TempRoot root;
    // The root folder is made by hand so that identity.ini is already there before anything seeds
    // the root.
    ASSERT_TRUE(ForceDirectories(root.path));
    testsupport::WriteText(root.path + "/identity.ini", "[Windows]\nFamily=NT\nProductName=Microsoft Windows XP\n");
    EXPECT_EQ(Win32Platform(), VER_PLATFORM_WIN32_NT);
    EXPECT_EQ(regString(HKEY_LOCAL_MACHINE, "\\Software\\Microsoft\\Windows NT\\CurrentVersion", "ProductName"),
              "Microsoft Windows XP");
    // Changes the platform, the product name and the matching registry value together.
    SetWindowsIdentity(VER_PLATFORM_WIN32_WINDOWS, "Microsoft Windows 95");
    EXPECT_EQ(Win32Platform(), VER_PLATFORM_WIN32_WINDOWS);
    EXPECT_EQ(WindowsProductName(), "Microsoft Windows 95");
    EXPECT_EQ(regString(HKEY_LOCAL_MACHINE, "\\Software\\Microsoft\\Windows\\CurrentVersion", "ProductName"),
              "Microsoft Windows 95");
}

TEST(WindowsInstall, WindowsFormPaths)
{
    TempRoot root;
    MorvantisRoot();
    EXPECT_EQ(HostPathToWindows(root.path + "/Program Files/Morvantis/Morvantis"),
              "C:\\Program Files\\Morvantis\\Morvantis");
    EXPECT_EQ(HostPathToWindows(root.path), "C:\\");
    EXPECT_EQ(HostPathToWindows("/usr/bin/x"), "Z:\\usr\\bin\\x");
    // Windows paths are matched without regard to case: windows\temp maps to the folder
    // WINDOWS/Temp.
    EXPECT_EQ(WindowsPathToHost("C:\\windows\\temp"), root.path + "/WINDOWS/Temp");
    EXPECT_EQ(WindowsPathToHost("C:\\Logo.sys"), root.path + "/Logo.sys");
    EXPECT_EQ(WindowsPathToHost("Z:\\usr\\bin\\x"), "/usr/bin/x");
}
