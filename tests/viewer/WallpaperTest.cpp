// Setting the picture as the emulated desktop's wallpaper (centred, tiled, stretched) from a
// bitmap and a GIF, its undo, the re-apply on the first start, and the screen-saver pair.

#include "viewer/Wallpaper.h"
#include "platform/base/FileUtils.h"
#include "platform/system/IniFiles.h"
#include "platform/system/SystemParameters.h"
#include "tests/viewer/ViewerFixture.h"
#include "viewer/Helpers.h"

using namespace testsupport;

namespace {

// Desktop values are read as strings under HKEY_CURRENT_USER at this key, so the expected styles
// and tile flags below are the strings "0", "1" and "2", not numbers.
const char* const DesktopKey = "\\Control Panel\\desktop";

// Returns whatever ReadRegString leaves in v, which starts empty.
std::string DesktopValue(const std::string& name)
{
    std::string v;
    ReadRegString(HKEY_CURRENT_USER, DesktopKey, name, v);
    return v;
}

// Asks the system which wallpaper is in effect, as distinct from the registry value; the buffer
// starts zeroed, so the result is a terminated string even if nothing is written into it.
std::string AppliedWallpaper()
{
    char buffer[1024] = {};
    SystemParametersInfo(SPI_GETDESKWALLPAPER, sizeof buffer, buffer, 0);
    return buffer;
}

// Each test first makes sure the Temp folder under the emulated Windows folder exists.
class Wallpaper : public ViewerWindow {
protected:
    void SetUp() override
    {
        ViewerWindow::SetUp();
        ForceDirectories(GetWindowsDir() + "/Temp");
    }

    // 40 x 30, red left and blue right, made by ImageMagick in the kind the name says.
    std::string Picture(const std::string& name)
    {
        // The +append option joins two 20 x 30 canvases side by side, which gives the 40 x 30 that
        // identify later reports for the program's bitmap.
        std::string path = dir / name;
        EXPECT_EQ(testsupport::Run({"convert", "-size", "20x30", "xc:red", "xc:blue", "+append", path}).ExitCode, 0);
        return path;
    }
};

// One menu item, with the WallpaperStyle and TileWallpaper strings expected after it is clicked.
struct TStyleCase {
    const char* item;
    const char* style;
    const char* tile;
};

} // namespace

TEST_F(Wallpaper, EachStyleFromABitmapAndAGifWritesTheValuesAndABitmapAndUndoPutsTheOldOnesBack)
{
    // N5 gives style 0 tile 0 (centred), N6 gives style 0 tile 1 (tiled), and N7 gives style 2
    // tile 0 (stretched).
    const TStyleCase cases[] = {{"N5", "0", "0"}, {"N6", "0", "1"}, {"N7", "2", "0"}};
    // The three styles run for both a bitmap and a GIF, six runs in all; SCOPED_TRACE names the
    // run in any failure message.
    for (const char* picture : {"sunset.bmp", "sunset.gif"}) {
        for (const TStyleCase& c : cases) {
            SCOPED_TRACE(std::string(picture) + " " + c.item);
            // The wallpaper before: another bitmap, tiled; and files named as the program's
            // bitmap would be named after the picture, or after itself.
            std::string old = GetWindowsDir() + "/Clouds.bmp";
            Bitmap("clouds.bmp", 8, 8, pf24bit);
            CopyFile(dir / "clouds.bmp", old, false);
            std::string oldValues[3] = {old, "0", "1"};
            WallpaperSettings(oldValues[0], oldValues[1], oldValues[2], 1);
            // These two files must still hold their text after undo, so the program may neither
            // overwrite nor delete a file that already has either name.
            std::string namesake = GetWindowsDir() + "/sunset.bmp";
            std::string ownName = GetWindowsDir() + "/Morvantis Wallpaper.bmp";
            WriteText(namesake, "the user's own file");
            WriteText(ownName, "another file of the user");
            // Called with the form's Old fields, this stands for an activation, which takes the
            // snapshot that undo returns to; it has to come after the old values are written.
            WallpaperSettings(ViewForm->OldWallpaper, ViewForm->OldWallpaperStyle, ViewForm->OldTileWallpaper, 2);

            Open(Picture(picture));
            TMenuItem* item = c.item == std::string("N5")   ? ViewForm->N5
                              : c.item == std::string("N6") ? ViewForm->N6
                                                            : ViewForm->N7;
            ViewForm->Desktop1Click(item);

            std::string made = DesktopValue("Wallpaper");
            // The program's bitmap goes into the Windows folder under a name it did not find
            // there, and the system reports it as applied.
            EXPECT_EQ(ExtractFilePath(made), GetWindowsDir() + "/");
            EXPECT_NE(made, namesake);
            EXPECT_NE(made, ownName);
            EXPECT_EQ(DesktopValue("WallpaperStyle"), c.style);
            EXPECT_EQ(DesktopValue("TileWallpaper"), c.tile);
            EXPECT_EQ(AppliedWallpaper(), made);
            RunResult id = testsupport::Run({"identify", "-format", "%m %w %h", made});
            // Even the GIF ends up as a bitmap file; either format name is accepted for it.
            EXPECT_TRUE(id.Output == "BMP3 40 30" || id.Output == "BMP 40 30") << id.Output;
            EXPECT_TRUE(ViewForm->Undo1->Visible());
            EXPECT_EQ(ViewForm->Undo1->Caption(), "Undo WallPaper");

            // Undo goes through the same click handler; it restores all three values, deletes the
            // program's bitmap, keeps the earlier one and hides its own menu item.
            ViewForm->Desktop1Click(ViewForm->Undo1);
            EXPECT_EQ(DesktopValue("Wallpaper"), old);
            EXPECT_EQ(DesktopValue("WallpaperStyle"), "0");
            EXPECT_EQ(DesktopValue("TileWallpaper"), "1");
            EXPECT_EQ(AppliedWallpaper(), old);
            EXPECT_FALSE(FileExists(made));
            EXPECT_TRUE(FileExists(old));
            EXPECT_EQ(ReadText(namesake), "the user's own file");
            EXPECT_EQ(ReadText(ownName), "another file of the user");
            EXPECT_FALSE(ViewForm->Undo1->Visible());
        }
    }
}

// Without an activation in between, a second style replaces the program's own first bitmap, so the
// first file is gone.
TEST_F(Wallpaper, ASecondWallpaperReplacesTheProgramsFirstBitmapButNeverTheOneUndoReturnsTo)
{
    Open(Picture("a.bmp"));
    WallpaperSettings(ViewForm->OldWallpaper, ViewForm->OldWallpaperStyle, ViewForm->OldTileWallpaper, 2);
    ViewForm->Desktop1Click(ViewForm->N5);
    std::string first = DesktopValue("Wallpaper");
    ViewForm->Desktop1Click(ViewForm->N7);
    std::string second = DesktopValue("Wallpaper");
    EXPECT_FALSE(FileExists(first));
    EXPECT_TRUE(FileExists(second));

    // Activated again: the program's bitmap is now the wallpaper that undo returns to.
    WallpaperSettings(ViewForm->OldWallpaper, ViewForm->OldWallpaperStyle, ViewForm->OldTileWallpaper, 2);
    // After the new snapshot, the third click must leave the second file alone; undo then restores
    // it with the stretched style "2" that N7 wrote, and deletes the third.
    ViewForm->Desktop1Click(ViewForm->N6);
    std::string third = DesktopValue("Wallpaper");
    EXPECT_NE(third, second);
    EXPECT_TRUE(FileExists(second));
    ViewForm->Desktop1Click(ViewForm->Undo1);
    EXPECT_EQ(DesktopValue("Wallpaper"), second);
    EXPECT_EQ(DesktopValue("WallpaperStyle"), "2");
    EXPECT_TRUE(FileExists(second));
    EXPECT_FALSE(FileExists(third));
}

TEST_F(Wallpaper, TheFirstStartAppliesTheWallpaperOnceMore)
{
    std::string old = GetWindowsDir() + "/Clouds.bmp";
    ForceDirectories(GetWindowsDir());
    Bitmap("clouds.bmp", 8, 8, pf24bit);
    CopyFile(dir / "clouds.bmp", old, false);
    {
        // The braces end reg before FormActivate reads the key. WallpaperStyle is left unwritten,
        // so the snapshot and the desktop value both read as empty.
        TRegistry reg(HKEY_CURRENT_USER);
        ASSERT_TRUE(reg.OpenKey(DesktopKey, true));
        reg.WriteString("Wallpaper", old);
        reg.WriteString("TileWallpaper", "1");
    }
    // The first activation takes the snapshot and writes it back through the desktop.
    ViewForm->FormActivate(ViewForm);
    EXPECT_EQ(ReadSetting("FirstTime"), "1");
    EXPECT_EQ(ViewForm->OldWallpaper, old);
    EXPECT_EQ(ViewForm->OldTileWallpaper, "1");
    EXPECT_EQ(ViewForm->OldWallpaperStyle, "");
    EXPECT_EQ(AppliedWallpaper(), old);
    EXPECT_EQ(DesktopValue("WallpaperStyle"), "");
}

TEST(ScreenSaver, SystemIniComesFirstThenTheRegistryAndSettingWritesBoth)
{
    TempRoot root;
    // This test uses its own temporary root rather than the fixture, so at the start no screen
    // saver is set.
    EXPECT_EQ(GetScreenSaver(), "");
    std::string value = "/x/reg.scr";
    RegAccess(HKEY_CURRENT_USER, RegWriteString, "\\Control Panel\\Desktop", value, "SCRNSAVE.EXE");
    EXPECT_EQ(GetScreenSaver(), "/x/reg.scr");
    // Once system.ini has a boot entry, it wins over the registry value that was read before.
    TIniFile("system.ini").WriteString("boot", "scrnsave.exe", "/x/ini.scr");
    EXPECT_EQ(GetScreenSaver(), "/x/ini.scr");

    int active = 0;
    // Switching the screen saver off first ensures that the 1 read back afterwards comes from
    // SetScreenSaver.
    SystemParametersInfo(SPI_SETSCREENSAVEACTIVE, 0, nullptr, 0);
    EXPECT_TRUE(SetScreenSaver("None"));
    SystemParametersInfo(SPI_GETSCREENSAVEACTIVE, 0, &active, 0);
    EXPECT_EQ(active, 1);
    // The section, key and file are spelled in another case than when they were written, and the
    // registry key is spelled "Desktop" here but "desktop" in DesktopKey; the test expects both
    // lookups to match.
    EXPECT_EQ(GetPrivateProfileString("Boot", "SCRNSAVE.EXE", "", "SYSTEM.INI"), "None");
    std::string reg;
    ReadRegString(HKEY_CURRENT_USER, "\\Control Panel\\Desktop", "SCRNSAVE.EXE", reg);
    EXPECT_EQ(reg, "None");
}
