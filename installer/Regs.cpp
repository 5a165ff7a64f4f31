/*
 * Reads one registry string value; two pseudo root kinds stand for fixed keys (the user's shell
 * folders under HKCU, the current Windows version under HKLM), and the three folder helpers below
 * read their values through them.
 */
#include "installer/Regs.h"

std::string ReadFolderPath(HKEY Kind, const std::string& Key, const std::string& ValueName)
{
    HKEY root = Kind;
    std::string key = Key;
    // For either pseudo kind the caller's Key is replaced, so whatever key is passed is ignored.
    if (Kind == FolderKindShellFolders) {
        root = HKEY_CURRENT_USER;
        key = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
    } else if (Kind == FolderKindWindows) {
        root = HKEY_LOCAL_MACHINE;
        key = "Software\\Microsoft\\Windows\\CurrentVersion";
    }
    TRegistry reg(root);
    if (!reg.OpenKey(key, true))
        return {};
    std::string value = reg.ReadString(ValueName);
    reg.CloseKey();
    return value;
}

std::string DesktopFolder() { return ReadFolderPath(FolderKindShellFolders, "", "Desktop"); }

std::string ProgramsFolder() { return ReadFolderPath(FolderKindShellFolders, "", "Programs"); }

std::string ProgramFilesFolder() { return ReadFolderPath(FolderKindWindows, "", "ProgramFilesDir"); }
