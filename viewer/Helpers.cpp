/*
 * Gives the viewer small file helpers, a registry wrapper that swallows every error, the program's
 * settings store and some path and name helpers. ProgramSetting, ReadSetting and StoreSetting all
 * go through RegAccess, under HKEY_CURRENT_USER and the key that SettingsKey builds from the
 * executable's name. ReadRegString first turns a pseudo root into a real root and key, then reads
 * one string.
 */
#include "viewer/Helpers.h"

#include "platform/base/FileUtils.h"
#include "platform/system/WindowsInstall.h"

int64_t FileSizeOf(const std::string& name)
{
    TSearchRec rec;
    // FindFirst returns 0 on a match; FindClose runs whether or not anything was found.
    int64_t size = FindFirst(name, faAnyFile, rec) == 0 ? rec.Size : 0;
    FindClose(rec);
    return size;
}

void DelFile(const std::string& name)
{
    if (FileExists(name))
        DeleteFile(name);
}

void RegAccess(HKEY root, int mode, const std::string& key, std::string& value, const std::string& name)
{
    // Mode 0 does nothing at all; unlike a read, it leaves value as it was.
    if (mode == 0)
        return;
    if (mode == RegReadString)
        value.clear(); // a read that fails gives the empty string
    TRegistry reg(root);
    try {
        // Only a write may create the key; reads and deletes find it or do nothing.
        if (reg.OpenKey(key, mode == RegWriteString)) {
            switch (mode) {
            case RegWriteString: reg.WriteString(name, value); break;
            case RegReadString: value = reg.ReadString(name); break;
            // This removes the key that was passed in, not one value of it, and name is not used.
            case RegDeleteKey: reg.DeleteKey(key); break;
            default: break;
            }
        }
    } catch (const Exception&) {
        // Settings are a convenience: a registry that cannot be used leaves them as they were.
    }
    // Reached both after success and after a swallowed exception.
    reg.CloseKey();
}

std::string SettingsKey() { return "\\Software\\Halvernik\\" + GetProgramName(); }

void ProgramSetting(int mode, const std::string& name, std::string& value)
{
    RegAccess(HKEY_CURRENT_USER, mode, SettingsKey(), value, name);
}

std::string ReadSetting(const std::string& name)
{
    std::string value;
    ProgramSetting(RegReadString, name, value);
    return value;
}

void StoreSetting(const std::string& name, const std::string& value)
{
    // A copy, because ProgramSetting takes the value by non-const reference.
    std::string v = value;
    ProgramSetting(RegWriteString, name, v);
}

void ReadRegString(HKEY root, const std::string& key, const std::string& name, std::string& value)
{
    value.clear();
    HKEY realRoot = root;
    std::string realKey = key;
    // The shell-folder and Windows pseudo roots replace the caller's key as well. RegRootClasses
    // keeps the caller's key, and a real root passes through unchanged.
    switch (root) {
    case RegRootClasses: realRoot = HKEY_CLASSES_ROOT; break;
    case RegRootShellFolders:
        realRoot = HKEY_CURRENT_USER;
        realKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
        break;
    case RegRootWindows:
        realRoot = HKEY_LOCAL_MACHINE;
        realKey = "Software\\Microsoft\\Windows\\CurrentVersion\\";
        break;
    case RegRootWindowsNT:
        realRoot = HKEY_LOCAL_MACHINE;
        realKey = "Software\\Microsoft\\Windows NT\\CurrentVersion\\";
        break;
    default: break;
    }
    TRegistry reg(realRoot);
    try {
        if (reg.OpenKey(realKey, false))
            value = reg.ReadString(name);
    } catch (const Exception&) {
        // A read that throws leaves the empty string rather than a partial value.
        value.clear();
    }
    reg.CloseKey();
}

std::string GetDesktopDir()
{
    std::string dir;
    ReadRegString(RegRootShellFolders, "", "Desktop", dir);
    return dir;
}

std::string GetWindowsName()
{
    std::string name;
    switch (Win32Platform()) {
    case VER_PLATFORM_WIN32_WINDOWS:
        // A real root is passed here, so there is no mapping and the key is used as given.
        ReadRegString(HKEY_LOCAL_MACHINE, "\\Software\\Microsoft\\Windows\\CurrentVersion", "ProductName", name);
        return name;
    case VER_PLATFORM_WIN32_NT:
        ReadRegString(HKEY_LOCAL_MACHINE, "\\Software\\Microsoft\\Windows NT\\CurrentVersion", "ProductName", name);
        return name;
    // Any other platform gets the fixed name without a registry read.
    default: return "Windows";
    }
}

std::string GetWindowsDir() { return ExcludeTrailingPathDelimiter(GetWindowsDirectory()); }

// Host file systems have no 8.3 names, so the path is its own short form.
std::string GetShortName(const std::string& path) { return path; }

// The shell here shows every name with its extension; a file it cannot find keeps the path.
std::string GetDisplayName(const std::string& path)
{
    std::string real = ResolvePathCase(path);
    if (!FileExists(real) && !DirectoryExists(real))
        return path;
    std::string name = ExtractFileName(ExcludeTrailingPathDelimiter(real));
    // An empty file name, as for a bare root folder, falls back to the path; the result is cut to
    // 260 characters.
    return name.empty() ? path : name.substr(0, 260);
}

std::string GetProgramName()
{
    std::string name = ExtractFileName(ParamStr(0));
    // For example, "viewer.exe" has the extension ".exe", so 10 − 4 leaves "viewer". A name
    // without an extension stays whole.
    return name.substr(0, name.size() - ExtractFileExt(name).size());
}

void RemoveExt(std::string& name)
{
    size_t slash = name.rfind('/');
    size_t dot = name.rfind('.');
    // In "a.d/file" the dot comes before the last slash, so nothing is removed. Only "/" counts as
    // a separator.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return;
    name.resize(dot);
}

bool ChangeExt(std::string& name, const std::string& ext)
{
    RemoveExt(name);
    // "jpg" and ".jpg" both give "name.jpg", while an empty ext gives "name.". The function always
    // returns true.
    name += !ext.empty() && ext[0] == '.' ? ext : "." + ext;
    return true;
}
