#include "viewer/Associations.h"

#include "platform/base/Exceptions.h"
#include "platform/base/FileUtils.h"
#include "platform/base/SysUtils.h"
#include "platform/system/Registry.h"
#include "platform/system/Shell.h"
#include "viewer/Helpers.h"

const char* const AssociatedExtensions[13] = {"bmp", "wmf", "emf", "wpg", "jpg", "jpeg", "gif",
                                              "tif", "ico", "plt", "000", "hpg", "dxf"};

namespace {

const char* const UninstallRoot = "\\Software\\MicroSoft\\Windows\\CurrentVersion\\Uninstall\\";

std::string ProgramPath() { return ParamStr(0); }

std::string ReadClasses(const std::string& key, const std::string& name = "")
{
    std::string value;
    ReadRegString(HKEY_CLASSES_ROOT, key, name, value);
    return value;
}

void WriteClasses(const std::string& key, const std::string& value, const std::string& name = "")
{
    std::string v = value;
    RegAccess(HKEY_CLASSES_ROOT, RegWriteString, key, v, name);
}

// The file part of a command: the text after its last "\" (here also "/") or ":", upper case.
std::string CommandFilePart(const std::string& command)
{
    size_t cut = command.find_last_of("\\/:");
    return UpperCase(cut == std::string::npos ? command : command.substr(cut + 1));
}

std::string OurCommand() { return ProgramPath() + " %L"; }

// Removes the default value of key when it is still value, what the program wrote there.
// Registry errors are swallowed, as everywhere in the associations.
void RemoveClassesValue(const std::string& key, const std::string& value)
{
    if (ReadClasses(key) != value)
        return;
    try {
        TRegistry reg(HKEY_CLASSES_ROOT);
        if (reg.OpenKey(key, false))
            reg.DeleteValue("");
    } catch (const Exception&) {
        // A registry that cannot be written keeps the value; the program ends all the same.
    }
}

void WriteUninstall(const std::string& keyName, const std::string& displayName)
{
    std::string key = UninstallRoot + keyName;
    std::string name = displayName;
    RegAccess(HKEY_LOCAL_MACHINE, RegWriteString, key, name, "DisplayName");
    std::string command = ProgramPath() + " UnInstall";
    RegAccess(HKEY_LOCAL_MACHINE, RegWriteString, key, command, "UnInstallString");
}

} // namespace

void SaveOldAssociation(const std::string& ext)
{
    std::string type = ReadClasses("\\." + ext);
    if (ext.size() > 4)
        type = ext;
    std::string oldIcon = ReadClasses("\\" + type + "\\DefaultIcon");
    std::string ours = UpperCase(ExtractFileName(ProgramPath()) + " %L");

    std::string open = ReadClasses("\\" + type + "\\shell\\open\\command");
    if (!open.empty() && CommandFilePart(open) != ours) {
        StoreSetting(ext + "OldUsr", open);
        StoreSetting(ext + "OldIcon", oldIcon);
    }
    std::string dropKey = "\\" + type + "\\shell\\open\\DropTarget";
    std::string drop = ReadClasses(dropKey, "Clsid");
    if (!drop.empty()) {
        StoreSetting(ext + "DropTarget", drop);
        WriteClasses(dropKey, "", "Clsid");
    }
    // The play command is kept in a value of its own, so that restoring gives each verb its
    // own old command.
    std::string play = ReadClasses("\\" + type + "\\shell\\play\\command");
    if (!play.empty() && CommandFilePart(play) != ours) {
        StoreSetting(ext + "OldPlay", play);
        StoreSetting(ext + "OldIcon", oldIcon);
    }
}

void RegisterFileType(const std::string& ext, const std::string& icon, bool restore)
{
    std::string iconValue = icon.empty() ? ProgramPath() + ",0" : icon;
    if (!restore)
        SaveOldAssociation(ext);
    std::string oldUsr = ReadSetting(ext + "OldUsr");
    std::string oldPlay = ReadSetting(ext + "OldPlay");
    std::string oldIcon = ReadSetting(ext + "OldIcon");
    std::string dropTarget = ReadSetting(ext + "DropTarget");
    std::string command = restore ? oldUsr : OurCommand();
    std::string playCommand = restore ? oldPlay : OurCommand();
    std::string iconToWrite = restore ? oldIcon : iconValue;

    std::string type;
    bool shortName = ext.size() < 6;
    if (shortName) {
        type = ReadClasses("\\." + ext);
        if (type.empty())
            type = ext + "File";
        WriteClasses("\\." + ext, type);
    } else {
        type = ext;
    }
    if (!iconToWrite.empty() && (ext != "ico" || !shortName))
        WriteClasses("\\" + type + "\\DefaultIcon", iconToWrite);
    std::string openKey = "\\" + type + "\\shell\\open\\command";
    if (!command.empty() && (shortName || !ReadClasses(openKey).empty()))
        WriteClasses(openKey, command);
    if (shortName && restore && !dropTarget.empty())
        WriteClasses("\\" + type + "\\shell\\open\\DropTarget", dropTarget, "Clsid");
    std::string playKey = "\\" + type + "\\shell\\play\\command";
    if (!ReadClasses(playKey).empty() && !playCommand.empty())
        WriteClasses(playKey, playCommand);
    // What had no earlier value to put back goes when it still names this program, so that no
    // file type is left to open with a program that is being removed.
    if (restore) {
        if (oldIcon.empty())
            RemoveClassesValue("\\" + type + "\\DefaultIcon", iconValue);
        if (oldUsr.empty())
            RemoveClassesValue(openKey, OurCommand());
        if (oldPlay.empty())
            RemoveClassesValue(playKey, OurCommand());
    }

    if (!restore)
        WriteUninstall(GetProgramName(), GetProgramName());
}

void WriteUninstallEntry() { WriteUninstall("Morvantis", "Morvantis"); }

void RunUninstall()
{
    std::string log = ProgramPath();
    ChangeExt(log, ".ulg");
    if (FileExists(log))
        ShellExecute("Open", log, "", "", 1);
    std::string none;
    RegAccess(HKEY_LOCAL_MACHINE, RegDeleteKey, std::string(UninstallRoot) + "Morvantis", none, "");
    RegAccess(HKEY_CURRENT_USER, RegDeleteKey, "\\Software\\Halvernik\\Morvantis", none, "");
    DeleteFile(IncludeTrailingPathDelimiter(GetDesktopDir()) + "Morvantis.lnk");
}
