#pragma once
// The user's special folders and the program files folder, as the registry names them.

#include "platform/system/Registry.h"

#include <string>

// Kinds of ReadFolderPath; any other kind is itself the root key, used with the caller's key.
constexpr HKEY FolderKindShellFolders = 100; // HKCU "...\Explorer\Shell Folders"
constexpr HKEY FolderKindWindows = 200;      // HKLM "...\Windows\CurrentVersion\" (key ignored)

// The string value (empty when the key or the value is missing). The key is opened with
// creation allowed.
std::string ReadFolderPath(HKEY Kind, const std::string& Key, const std::string& ValueName);
// Without a trailing "/".
std::string DesktopFolder();
std::string ProgramsFolder();
std::string ProgramFilesFolder();
