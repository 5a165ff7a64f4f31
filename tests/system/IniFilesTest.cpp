/*
 * Checks the profile-file layer against Windows behaviour. Bare names such as "WIN.INI" resolve to
 * lowercase files in the Windows folder, and sections and keys match whatever their case. A change
 * rewrites only the lines it touches, and the profile calls keep their Windows limits. TIniFile
 * goes to the file on each call, while TMemIniFile reads the file once, keeps changes in memory
 * and writes them only on UpdateFile. Every test creates a TempRoot before its first profile call
 * and keeps it for the whole test.
 */
#include "platform/system/IniFiles.h"
#include "platform/base/FileUtils.h"
#include "platform/system/WindowsInstall.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using testsupport::TempRoot;

TEST(IniFiles, BareNamesLiveInTheWindowsFolderAndIgnoreCase)
{
    TempRoot root;
    // WriteProfileString takes no file name, yet the same entry is then found through
    // GetPrivateProfileString with "WIN.INI", so both calls reach one file, win.ini.
    EXPECT_TRUE(WriteProfileString("PrinterPorts", std::string("HP 7475A"), std::string("HPPLOT,FILE:,15,45")));
    EXPECT_TRUE(WriteProfileString("Devices", std::string("HP 7475A"), std::string("HPPLOT,FILE:")));
    // Section and key are both given in another case than they were written in, and they still
    // match.
    EXPECT_EQ(GetProfileString("printerports", "hp 7475a", ""), "HPPLOT,FILE:,15,45");
    EXPECT_EQ(GetPrivateProfileString("DEVICES", "HP 7475A", "", "WIN.INI"), "HPPLOT,FILE:");
    std::string text = testsupport::ReadText(GetWindowsDirectory() + "/win.ini");
    // A file the profile calls create uses CRLF line ends and keeps the spelling of the first
    // write.
    EXPECT_NE(text.find("[PrinterPorts]\r\nHP 7475A=HPPLOT,FILE:,15,45\r\n"), std::string::npos) << text;

    TIniFile sys("SYSTEM.INI");
    // The name is lowercased and placed in the Windows folder: "SYSTEM.INI" becomes
    // ".../system.ini".
    EXPECT_EQ(sys.FileName(), GetWindowsDirectory() + "/system.ini");
    sys.WriteString("Boot", "SCRNSAVE.EXE", "/x/ssaver.scr");
    // A second object with a third spelling of the file name reads what the first one wrote.
    EXPECT_EQ(TIniFile("System.ini").ReadString("boot", "scrnsave.exe", "none"), "/x/ssaver.scr");
    EXPECT_EQ(sys.ReadString("boot", "missing", "dflt"), "dflt");
    // A missing key and a missing section both give the default, including an empty one.
    EXPECT_EQ(sys.ReadString("nosection", "x", ""), "");
}

TEST(IniFiles, ChangesTouchOnlyTheirLines)
{
    TempRoot root;
    std::string file = GetWindowsDirectory() + "/Resize.ini";
    // LF line ends, a comment, blanks around a value, a blank line between sections and a line
    // without "=" must all survive the edits below.
    testsupport::WriteText(file, "; frames\n[A]\nLeft = 1 \n\n[B]\nTop=2\nbroken line\n");
    TIniFile ini("Resize.ini");
    // The blanks in "Left = 1 " are not part of the number.
    EXPECT_EQ(ini.ReadInteger("a", "LEFT", 0), 1);
    // A new key goes after the last entry of its section, before the blank line.
    ini.WriteInteger("A", "Delay", 10);
    // An existing key is replaced in place and keeps the spelling "Top" from the file.
    ini.WriteInteger("b", "top", 3);
    // A new section is added at the end, after a blank line.
    ini.WriteBool("C", "Transparent", true);
    EXPECT_EQ(testsupport::ReadText(file),
              "; frames\n[A]\nLeft = 1 \nDelay=10\n\n[B]\nTop=3\nbroken line\n\n[C]\nTransparent=1\n");
    EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"A", "B", "C"}));
    // Key names come back in file order, and "broken line" is not a key.
    EXPECT_EQ(ini.ReadSection("A"), (std::vector<std::string>{"Left", "Delay"}));
    EXPECT_EQ(ini.ReadSectionValues("B"), (std::vector<std::string>{"Top=3"}));
    ini.DeleteKey("A", "left");
    ini.EraseSection("b");
    EXPECT_FALSE(ini.SectionExists("B"));
    EXPECT_FALSE(ini.ValueExists("A", "Left"));
    EXPECT_TRUE(ini.ReadBool("C", "Transparent", false));
    // Erasing B took "[B]", its entries, the broken line and the blank line after it.
    EXPECT_EQ(testsupport::ReadText(file), "; frames\n[A]\nDelay=10\n\n[C]\nTransparent=1\n");
}

TEST(IniFiles, ProfileCallsKeepWindowsLimits)
{
    TempRoot root;
    std::string longValue(100, 'x');
    ASSERT_TRUE(WriteProfileString("windows", std::string("device"), longValue));
    // The size counts the closing null, as the Windows buffer size does, so 79 gives 78
    // characters.
    EXPECT_EQ(GetProfileString("windows", "device", "", 79), std::string(78, 'x'));
    ASSERT_TRUE(WriteProfileString("windows", std::string("quoted"), std::string("\" padded \"")));
    // Enclosing double quotes are stripped and the blanks inside them kept.
    EXPECT_EQ(GetProfileString("windows", "quoted", ""), " padded ");
    ASSERT_TRUE(WriteProfileString("windows", std::string("n"), std::string("42px")));
    // Only the leading digits count: "42px" gives 42.
    EXPECT_EQ(GetProfileInt("windows", "n", 0), 42);
    EXPECT_EQ(GetProfileInt("windows", "quoted", -1), -1);
    // A line break would smuggle in entries of its own.
    EXPECT_FALSE(WriteProfileString("windows", std::string("evil"), std::string("1\r\n[Boot]\r\nx=y")));
    EXPECT_EQ(GetProfileString("windows", "evil", "none"), "none");
    // A TIniFile that cannot write throws, while the profile calls above report failure by
    // returning false.
    EXPECT_THROW(TIniFile("/nonexistent/dir/x.ini").WriteString("a", "b", "c"), EIniFileException);
    // An empty optional deletes the key.
    EXPECT_TRUE(WriteProfileString("windows", std::string("n"), std::nullopt));
    EXPECT_EQ(GetProfileString("windows", "n", "gone"), "gone");
}

TEST(IniFiles, MemIniFileReadsOnceAndWritesOnUpdateFile)
{
    TempRoot root;
    std::string file = GetWindowsDirectory() + "/Resize.ini";
    testsupport::WriteText(file, "; frames\n[A]\nLeft = 1 \n\n[B]\nTop=2\n");
    {
        TMemIniFile ini("resize.ini");
        // The lowercase name finds the existing "Resize.ini".
        EXPECT_EQ(ini.FileName(), file);
        EXPECT_EQ(ini.ReadInteger("a", "LEFT", 0), 1);
        ini.WriteInteger("A", "Delay", 10);
        ini.WriteBool("C", "Transparent", true);
        ini.WriteString("b", "top", "None");
        // Another program's change after the file was read is not seen; its own changes are,
        // and nothing reaches the disk before UpdateFile.
        testsupport::WriteText(file, "[A]\nLeft=7\n");
        EXPECT_EQ(ini.ReadInteger("A", "Left", 0), 1);
        EXPECT_EQ(ini.ReadInteger("a", "delay", 0), 10);
        EXPECT_TRUE(ini.ReadBool("c", "transparent", false));
        EXPECT_EQ(ini.ReadString("B", "Top", ""), "None");
        EXPECT_TRUE(ini.SectionExists("c"));
        EXPECT_FALSE(ini.ValueExists("C", "Left"));
        EXPECT_EQ(testsupport::ReadText(file), "[A]\nLeft=7\n");
        // A value a profile file cannot hold is refused at once.
        EXPECT_THROW(ini.WriteString("A", "x", "1\r\n[Boot]"), EIniFileException);
        // An "=" in a key name is refused too.
        EXPECT_THROW(ini.WriteString("A", "x=y", "1"), EIniFileException);
        ini.UpdateFile();
        // The memory copy replaces the other program's text, and the original comment and spacing
        // come back with it.
        EXPECT_EQ(testsupport::ReadText(file),
                  "; frames\n[A]\nLeft = 1 \nDelay=10\n\n[B]\nTop=None\n\n[C]\nTransparent=1\n");
        ini.WriteInteger("A", "Dropped", 1);
    }
    // Changes after the last UpdateFile go with the object.
    EXPECT_FALSE(TIniFile("Resize.ini").ValueExists("A", "Dropped"));
    // A fresh TMemIniFile reads the file anew and sees what UpdateFile wrote.
    EXPECT_EQ(TMemIniFile("Resize.ini").ReadInteger("a", "Delay", 0), 10);

    // A file that cannot be written: the error comes from UpdateFile, the folder is left alone.
    TMemIniFile missing("/nonexistent/dir/x.ini");
    EXPECT_EQ(missing.ReadString("a", "b", "dflt"), "dflt");
    missing.WriteString("a", "b", "c");
    // Reading a missing file gave the default without error, and only the write fails.
    EXPECT_THROW(missing.UpdateFile(), EIniFileException);
    const std::string folder = GetWindowsDirectory() + "/Folder.ini";
    // A folder carries the file's name, so the write must fail without removing it.
    ForceDirectories(folder);
    TMemIniFile onFolder(folder);
    onFolder.WriteString("a", "b", "c");
    EXPECT_THROW(onFolder.UpdateFile(), EIniFileException);
    EXPECT_TRUE(DirectoryExists(folder));
}
