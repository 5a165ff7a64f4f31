#pragma once
// Registry string values and the uninstall entry of the setup.

#include "platform/system/Registry.h"

#include <string>

// Operations of RegistryString.
constexpr int RegOpWrite = 1;  // create or open the key, write the value
constexpr int RegOpRead = 2;   // create or open the key, read the value into Value
constexpr int RegOpDelete = 3; // delete the key

// One registry operation; an empty ValueName is the key's default value. A key that cannot
// be created or a value that cannot be written raises ERegistryException.
void RegistryString(HKEY Root, int Operation, const std::string& Key, std::string& Value, const std::string& ValueName);
// HKLM "\Software\MicroSoft\Windows\CurrentVersion\Uninstall\" + Name: "DisplayName" := Name,
// then "UnInstallString" := Command.
void RegisterUninstall(const std::string& Command, const std::string& Name);
// A file type: the extension's key names the type (extension without dot + "_Auto_File" when
// TypeName is empty), the type holds the description, its icon ("%1" for ".ICO") and its open
// command (Command + " %1").
void RegisterExtension(HKEY Root, const std::string& Extension, const std::string& TypeName, const std::string& Command,
                       const std::string& Icon, const std::string& Description);
