// The file associations through a first start, a second start and the uninstall switch, with
// an open and a play verb of another program: each verb gets its own old command back.

#include "viewer/Associations.h"
#include "platform/base/FileUtils.h"
#include "platform/system/Registry.h"
#include "tests/support/TestSupport.h"
#include "viewer/Helpers.h"

#include <gtest/gtest.h>

namespace {

std::string Classes(const std::string& key, const std::string& name = "")
{
    std::string v;
    ReadRegString(HKEY_CLASSES_ROOT, key, name, v);
    return v;
}

void WriteClasses(const std::string& key, const std::string& value, const std::string& name = "")
{
    TRegistry reg(HKEY_CLASSES_ROOT);
    ASSERT_TRUE(reg.OpenKey(key, true));
    reg.WriteString(name, value);
}

// What every activation does, or the activation with the uninstall switch.
void Activate(bool restore)
{
    for (const char* ext : AssociatedExtensions)
        RegisterFileType(ext, "", restore);
}

} // namespace

TEST(Associations, OpenAndPlayVerbsOfAnotherProgramComeBackEachWithItsOwnCommand)
{
    testsupport::TempRoot root;
    WriteClasses("\\.gif", "Player.Gif");
    WriteClasses("\\Player.Gif\\shell\\open\\command", "/usr/bin/viewer %1");
    WriteClasses("\\Player.Gif\\shell\\play\\command", "/usr/bin/player --loop %1");
    WriteClasses("\\Player.Gif\\DefaultIcon", "/usr/share/player.ico,0");
    WriteClasses("\\Player.Gif\\shell\\open\\DropTarget", "{0000-DROP}", "Clsid");
    std::string ours = ParamStr(0) + " %L";

    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        Activate(false);
        EXPECT_EQ(Classes("\\Player.Gif\\shell\\open\\command"), ours);
        EXPECT_EQ(Classes("\\Player.Gif\\shell\\play\\command"), ours);
        EXPECT_EQ(Classes("\\Player.Gif\\DefaultIcon"), ParamStr(0) + ",0");
        EXPECT_EQ(Classes("\\Player.Gif\\shell\\open\\DropTarget", "Clsid"), "");
        // The second start finds its own commands and keeps what the first one saved.
        EXPECT_EQ(ReadSetting("gifOldUsr"), "/usr/bin/viewer %1");
        EXPECT_EQ(ReadSetting("gifOldPlay"), "/usr/bin/player --loop %1");
        EXPECT_EQ(ReadSetting("gifOldIcon"), "/usr/share/player.ico,0");
        EXPECT_EQ(ReadSetting("gifDropTarget"), "{0000-DROP}");
    }
    // A type that had no name and no play verb gets one of its own and no play command.
    EXPECT_EQ(Classes("\\.000"), "000File");
    EXPECT_EQ(Classes("\\000File\\shell\\play\\command"), "");

    Activate(true);
    EXPECT_EQ(Classes("\\Player.Gif\\shell\\open\\command"), "/usr/bin/viewer %1");
    EXPECT_EQ(Classes("\\Player.Gif\\shell\\play\\command"), "/usr/bin/player --loop %1");
    EXPECT_EQ(Classes("\\Player.Gif\\DefaultIcon"), "/usr/share/player.ico,0");
    EXPECT_EQ(Classes("\\Player.Gif\\shell\\open\\DropTarget", "Clsid"), "{0000-DROP}");
    EXPECT_EQ(Classes("\\.000"), "000File");
}

namespace {

// The values under key (of HKEY_CLASSES_ROOT, and every key below it) that name this program.
int ValuesNamingUs(const std::string& key)
{
    TRegistry reg(HKEY_CLASSES_ROOT);
    if (!reg.OpenKeyReadOnly(key.empty() ? "\\" : key))
        return 0;
    int count = 0;
    for (const std::string& name : reg.GetValueNames())
        if (reg.GetDataType(name) == rdString && reg.ReadString(name).find(ParamStr(0)) != std::string::npos)
            ++count;
    for (const std::string& sub : reg.GetKeyNames())
        count += ValuesNamingUs(key + "\\" + sub);
    return count;
}

} // namespace

TEST(Associations, TypesWithoutAnEarlierOpenerNoLongerNameTheProgramAfterTheUninstallSwitch)
{
    testsupport::TempRoot root;
    // One type opens with another program beforehand, without an icon of its own.
    WriteClasses("\\.bmp", "Paint.Picture");
    WriteClasses("\\Paint.Picture\\shell\\open\\command", "/usr/bin/paint %1");
    Activate(false);
    // An icon and an open command for each of the thirteen types, but no icon for "ico".
    EXPECT_EQ(ValuesNamingUs(""), 25);
    Activate(true);
    EXPECT_EQ(ValuesNamingUs(""), 0);
    EXPECT_EQ(Classes("\\Paint.Picture\\shell\\open\\command"), "/usr/bin/paint %1");
    // The type names the program made stay, as the extensions name them.
    EXPECT_EQ(Classes("\\.000"), "000File");
    EXPECT_EQ(Classes("\\.gif"), "gifFile");
}
