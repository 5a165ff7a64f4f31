#pragma once
// The desktop wallpaper values and the screen-saver setting of the emulated Windows
// installation. "Set as wallpaper" and the slide show change the registry and System.ini of
// $MORVANTIS_ROOT and the emulated desktop's parameters, never the host's desktop.

#include <string>

// Mode 2 reads HKEY_CURRENT_USER "Control Panel\desktop" "Wallpaper", "WallpaperStyle" and
// "TileWallpaper" into the variables (missing values read as ""); mode 1 writes them, creating
// the key, and applies the wallpaper to the desktop. Registry errors are swallowed.
void WallpaperSettings(std::string& Wallpaper, std::string& Style, std::string& Tile, int Mode);

// The last screen saver seen that is not "None"; the slide show puts it back when it ends.
extern std::string SavedScreenSaver;
// System.ini [Boot] "SCRNSAVE.EXE", or when that is empty the registry value "SCRNSAVE.EXE"
// under HKEY_CURRENT_USER "Control Panel\Desktop".
std::string GetScreenSaver();
// Writes the name to the registry value and to System.ini, then turns screen saving on; the
// result is that of turning it on. A System.ini that cannot be written raises
// EIniFileException (the registry's errors are swallowed).
bool SetScreenSaver(const std::string& Name);
// Takes the current screen saver into SavedScreenSaver when it is a real one.
void TrackScreenSaver();
// The slide show's "None", remembered so that the saved screen saver goes back later.
void ScreenSaverOff();
// Puts SavedScreenSaver back when ScreenSaverOff left "None" in place; does nothing otherwise.
// Raises what SetScreenSaver raises and stays pending then, so a later call tries again.
void RestoreScreenSaver();
bool ScreenSaverPending();
