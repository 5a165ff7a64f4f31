#include "viewer/Wallpaper.h"

#include "platform/base/FileUtils.h"
#include "platform/base/SysUtils.h"
#include "platform/system/IniFiles.h"
#include "platform/system/SystemParameters.h"
#include "viewer/GraphConv.h"
#include "viewer/Helpers.h"
#include "viewer/Main.h"

std::string SavedScreenSaver;

namespace {

const char* const WallpaperKey = "\\Control Panel\\desktop";
const char* const ScreenSaverKey = "\\Control Panel\\Desktop";

bool screenSaverOff = false;

// The wallpaper bitmap is a file of the program's own in the Windows folder, under a name no
// file has yet: a bitmap of the same name that was there before is never written over, and
// undo deletes only what the program made.
std::string NewWallpaperName()
{
    std::string base = GetWindowsDir() + "/Morvantis Wallpaper";
    std::string name = base + ".bmp";
    for (int n = 2; FileExists(name); ++n) {
        if (n > 9999)
            throw EInOutError("No free name for the wallpaper bitmap in " + GetWindowsDir(), 183);
        name = base + " " + IntToStr(n) + ".bmp";
    }
    return name;
}

} // namespace

void WallpaperSettings(std::string& Wallpaper, std::string& Style, std::string& Tile, int Mode)
{
    if (Mode == 2) {
        RegAccess(HKEY_CURRENT_USER, RegReadString, WallpaperKey, Wallpaper, "Wallpaper");
        RegAccess(HKEY_CURRENT_USER, RegReadString, WallpaperKey, Tile, "TileWallpaper");
        RegAccess(HKEY_CURRENT_USER, RegReadString, WallpaperKey, Style, "WallpaperStyle");
    } else if (Mode == 1) {
        RegAccess(HKEY_CURRENT_USER, RegWriteString, WallpaperKey, Wallpaper, "Wallpaper");
        RegAccess(HKEY_CURRENT_USER, RegWriteString, WallpaperKey, Tile, "TileWallpaper");
        RegAccess(HKEY_CURRENT_USER, RegWriteString, WallpaperKey, Style, "WallpaperStyle");
        // Host paths may be longer than Windows' 256-character buffer: the whole path is passed.
        SystemParametersInfo(SPI_SETDESKWALLPAPER, 0, const_cast<char*>(Wallpaper.c_str()), SPIF_UPDATEINIFILE);
    }
}

std::string GetScreenSaver()
{
    std::string name;
    try {
        name = GetPrivateProfileString("Boot", "SCRNSAVE.EXE", "", "System.ini");
    } catch (const Exception&) {
        // An unreadable System.ini says nothing; the registry may.
    }
    if (name.empty())
        ReadRegString(HKEY_CURRENT_USER, ScreenSaverKey, "SCRNSAVE.EXE", name);
    return name;
}

bool SetScreenSaver(const std::string& Name)
{
    std::string value = Name;
    RegAccess(HKEY_CURRENT_USER, RegWriteString, ScreenSaverKey, value, "SCRNSAVE.EXE");
    TIniFile("SYSTEM.INI").WriteString("Boot", "SCRNSAVE.EXE", Name);
    return SystemParametersInfo(SPI_SETSCREENSAVEACTIVE, 1, nullptr, 0);
}

void TrackScreenSaver()
{
    std::string s = GetScreenSaver();
    if (!s.empty() && UpperCase(s) != "NONE")
        SavedScreenSaver = s;
}

void ScreenSaverOff()
{
    // What is set now is what goes back, also when no tick has seen it yet.
    TrackScreenSaver();
    screenSaverOff = true;
    SetScreenSaver("None");
}

void RestoreScreenSaver()
{
    if (!screenSaverOff)
        return;
    SetScreenSaver(SavedScreenSaver);
    screenSaverOff = false;
}

bool ScreenSaverPending() { return screenSaverOff; }

// --- The main window's wallpaper commands

void TViewForm::Clip()
{
    if (CurrentExt != ".BMP")
        ConvertToBitmap(Image1);
    // A bitmap that could not be written whole does not stay behind.
    std::string name = NewWallpaperName();
    try {
        Image1->Picture().SaveToFile(name);
    } catch (...) {
        DelFile(name);
        throw;
    }
    std::string previous = WallpaperMade ? WallpaperFile : "";
    WallpaperFile = name;
    WallpaperMade = true;
    // The bitmap this program made for an earlier wallpaper of this session goes, unless it is
    // the one that undo puts back.
    if (!previous.empty() && !SameText(previous, OldWallpaper))
        DelFile(previous);
}

void TViewForm::SetWallpaper(TObject* Sender)
{
    Clip();
    std::string style = Sender == N7 ? "2" : "0";
    std::string tile = Sender == N6 ? "1" : "0";
    WallpaperSettings(WallpaperFile, style, tile, 1);
    Undo1->SetCaption("Undo WallPaper");
    Undo1->SetVisible(true);
}

void TViewForm::UndoWallpaper()
{
    WallpaperSettings(OldWallpaper, OldWallpaperStyle, OldTileWallpaper, 1);
    Undo1->SetVisible(false);
    if (WallpaperMade && !SameText(WallpaperFile, OldWallpaper))
        DelFile(WallpaperFile);
    WallpaperMade = false;
}
