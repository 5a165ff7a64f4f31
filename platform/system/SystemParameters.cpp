/*
 * Answers the emulated desktop's parameter calls from a per-session value that falls back to the
 * user's profile in the emulated registry. Setters check their input, write the profile when
 * SPIF_UPDATEINIFILE is given, and only then set the session value, so a failed write leaves the
 * session unchanged. Getters prefer the session value. One mutex serialises every action.
 */
#include "platform/system/SystemParameters.h"

#include "platform/base/FileUtils.h"
#include "platform/system/Registry.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>

namespace {

const char* const DesktopKey = "\\Control Panel\\Desktop";

// The session's values; until a program sets one, the profile's value holds.
std::mutex sessionMutex;
std::optional<std::string> sessionWallpaper;
std::optional<bool> sessionScreenSaveActive;

// A key that cannot be opened or a registry exception yields an empty string, so callers cannot
// tell a missing value from an empty one.
std::string ReadProfile(const std::string& name)
{
    try {
        TRegistry reg(HKEY_CURRENT_USER);
        if (reg.OpenKeyReadOnly(DesktopKey))
            return reg.ReadString(name);
    } catch (const Exception&) {
        // A profile that cannot be read holds nothing.
    }
    return "";
}

// Reports failure rather than throwing, so the caller can refuse the change before touching the
// session value.
bool WriteProfile(const std::string& name, const std::string& value)
{
    try {
        TRegistry reg(HKEY_CURRENT_USER);
        if (!reg.OpenKey(DesktopKey, true))
            return false;
        reg.WriteString(name, value);
        return true;
    } catch (const Exception&) {
        return false;
    }
}

// The desktop draws only bitmaps: the file must begin with a bitmap's signature.
bool IsBitmapFile(const std::string& path)
{
    std::ifstream f(ResolvePathCase(path), std::ios::binary);
    char head[2] = {};
    // A missing file or one shorter than two bytes makes the read fail, so it counts as not a
    // bitmap.
    return f.read(head, 2) && head[0] == 'B' && head[1] == 'M';
}

} // namespace

bool SystemParametersInfo(unsigned uiAction, unsigned uiParam, void* pvParam, unsigned fWinIni)
{
    std::lock_guard lock(sessionMutex);
    switch (uiAction) {
    case SPI_SETDESKWALLPAPER: {
        // A null pvParam becomes an empty path, which skips the bitmap check and clears the
        // wallpaper.
        std::string path = pvParam ? static_cast<const char*>(pvParam) : "";
        if (!path.empty() && !IsBitmapFile(path))
            return false;
        if ((fWinIni & SPIF_UPDATEINIFILE) && !WriteProfile("Wallpaper", path))
            return false;
        sessionWallpaper = path;
        return true;
    }
    case SPI_GETDESKWALLPAPER: {
        if (!pvParam || uiParam == 0)
            return false;
        std::string path = sessionWallpaper ? *sessionWallpaper : ReadProfile("Wallpaper");
        // Leaves room for the terminator: with uiParam 5 and a 10-character path, 4 characters are
        // copied and byte 4 is set to 0.
        size_t n = std::min<size_t>(path.size(), uiParam - 1);
        std::memcpy(pvParam, path.data(), n);
        static_cast<char*>(pvParam)[n] = 0;
        return true;
    }
    case SPI_SETSCREENSAVEACTIVE:
        if ((fWinIni & SPIF_UPDATEINIFILE) && !WriteProfile("ScreenSaveActive", uiParam ? "1" : "0"))
            return false;
        sessionScreenSaveActive = uiParam != 0;
        return true;
    case SPI_GETSCREENSAVEACTIVE: {
        if (!pvParam)
            return false;
        // With no session value, only a stored "0" means inactive; a missing or unreadable profile
        // reads as empty and so counts as active.
        bool active = sessionScreenSaveActive ? *sessionScreenSaveActive : ReadProfile("ScreenSaveActive") != "0";
        *static_cast<int*>(pvParam) = active ? 1 : 0;
        return true;
    }
    default: return false;
    }
}
