#pragma once
// The viewer's settings store and its small Windows helpers (unit Win). Rastovo and Installer
// link this library too, for GetWindowsDir and GetDisplayName.

#include "platform/system/Registry.h"

#include <cstdint>
#include <string>

// Pseudo roots of ReadRegString; any other number is a registry root.
constexpr HKEY RegRootClasses = 100;      // HKEY_CLASSES_ROOT, the caller's key
constexpr HKEY RegRootShellFolders = 200; // HKCU "Software\Microsoft\Windows\CurrentVersion\Explorer\Shell Folders"
constexpr HKEY RegRootWindows = 300;      // HKLM "Software\Microsoft\Windows\CurrentVersion\"
constexpr HKEY RegRootWindowsNT = 301;    // HKLM "Software\Microsoft\Windows NT\CurrentVersion\"

// Modes of RegAccess and ProgramSetting.
constexpr int RegWriteString = 1;
constexpr int RegReadString = 2;
constexpr int RegDeleteKey = 9;

// Size in bytes of the first entry a directory search finds for the name; 0 when none.
int64_t FileSizeOf(const std::string& name);
// Deletes the file when it exists; never fails.
void DelFile(const std::string& name);

// One registry operation on a fresh registry object; every error is swallowed. Key begins with
// "\" (taken from the root); an empty Name is the key's default value.
void RegAccess(HKEY root, int mode, const std::string& key, std::string& value, const std::string& name);
// The settings key of this program: HKCU "\Software\Halvernik\" + GetProgramName().
std::string SettingsKey();
void ProgramSetting(int mode, const std::string& name, std::string& value);
// One setting read (empty when missing) or stored, without the in-out parameter.
std::string ReadSetting(const std::string& name);
void StoreSetting(const std::string& name, const std::string& value);
// Clears value, then reads it from the key (never created); pseudo roots as above.
void ReadRegString(HKEY root, const std::string& key, const std::string& name, std::string& value);

std::string GetDesktopDir();
std::string GetWindowsName();
std::string GetWindowsDir();
std::string GetShortName(const std::string& path);
std::string GetDisplayName(const std::string& path);
std::string GetProgramName();
// Removes the extension and its dot; stops at the last "/" so a folder name is never cut, and
// leaves a name without extension as it is.
void RemoveExt(std::string& name);
bool ChangeExt(std::string& name, const std::string& ext);
