#pragma once
// The system-wide parameters of the emulated desktop that the programs set: the wallpaper and
// whether the screen saver is active. They act on the emulated installation only (its
// registry), never on the host's desktop. A change is the desktop's for this session; with
// SPIF_UPDATEINIFILE it is also written to the user's profile (HKEY_CURRENT_USER
// "Control Panel\Desktop"), where the next session finds it.

#include <string>

constexpr unsigned SPI_GETSCREENSAVEACTIVE = 16;
constexpr unsigned SPI_SETSCREENSAVEACTIVE = 17;
constexpr unsigned SPI_SETDESKWALLPAPER = 20;
constexpr unsigned SPI_GETDESKWALLPAPER = 0x0073;

constexpr unsigned SPIF_UPDATEINIFILE = 1;
constexpr unsigned SPIF_SENDCHANGE = 2;

// As the Windows call:
// - SPI_SETDESKWALLPAPER: pvParam is the bitmap's path (a C string); an empty path or nullptr
//   removes the wallpaper. False, with nothing changed, when the file is not a bitmap.
// - SPI_GETDESKWALLPAPER: copies the path into the char buffer pvParam of uiParam characters.
// - SPI_SETSCREENSAVEACTIVE: uiParam non-zero turns screen saving on.
// - SPI_GETSCREENSAVEACTIVE: pvParam is an int set to 1 or 0.
// Any other action gives false.
bool SystemParametersInfo(unsigned uiAction, unsigned uiParam, void* pvParam, unsigned fWinIni);
