/*
 * Writes, reads or deletes registry strings, and uses this to register an uninstall entry and a
 * file type with its icon and open command.
 */
#include "installer/WinInfo.h"

#include "platform/base/SysUtils.h"

void RegistryString(HKEY Root, int Operation, const std::string& Key, std::string& Value, const std::string& ValueName)
{
    TRegistry reg(Root);
    switch (Operation) {
    case RegOpWrite:
    case RegOpRead:
        // Reading also opens the key with creation allowed, so a read of a missing key creates it.
        if (!reg.OpenKey(Key, true))
            throw ERegistryException("Failed to create key " + Key);
        if (Operation == RegOpWrite)
            reg.WriteString(ValueName, Value);
        else
            Value = reg.ReadString(ValueName);
        break;
    // The delete's result is not checked, and reg is still closed after the switch.
    case RegOpDelete: reg.DeleteKey(Key); break;
    default: break;
    }
    reg.CloseKey();
}

void RegisterUninstall(const std::string& Command, const std::string& Name)
{
    // The uninstall entry takes Name both as its subkey and as its display name.
    const std::string key = "\\Software\\MicroSoft\\Windows\\CurrentVersion\\Uninstall\\" + Name;
    std::string value = Name;
    RegistryString(HKEY_LOCAL_MACHINE, RegOpWrite, key, value, "DisplayName");
    value = Command;
    RegistryString(HKEY_LOCAL_MACHINE, RegOpWrite, key, value, "UnInstallString");
}

void RegisterExtension(HKEY Root, const std::string& Extension, const std::string& TypeName, const std::string& Command,
                       const std::string& Icon, const std::string& Description)
{
    // For example, "ulg" becomes ".ulg" and, with no TypeName, the type "ulg_Auto_File".
    std::string ext = Extension.empty() || Extension[0] == '.' ? Extension : "." + Extension;
    std::string type = TypeName.empty() ? ext.substr(ext.empty() ? 0 : 1) + "_Auto_File" : TypeName;
    std::string value = type;
    RegistryString(Root, RegOpWrite, "\\" + ext, value, "");
    value = Description;
    RegistryString(Root, RegOpWrite, "\\" + type, value, "");
    // A ".ICO" file, matched ignoring case, is shown by its own contents via "%1" instead of Icon.
    value = SameText(ext, ".ICO") ? "%1" : Icon;
    RegistryString(Root, RegOpWrite, "\\" + type + "\\DefaultIcon", value, "");
    // The shell substitutes the opened file's path for "%1".
    value = Command + " %1";
    RegistryString(Root, RegOpWrite, "\\" + type + "\\Shell\\Open\\Command", value, "");
}
