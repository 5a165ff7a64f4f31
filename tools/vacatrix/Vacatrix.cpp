// Vacatrix: the uninstaller that the setup installs. Given the uninstall log (one full path a
// line), it asks whether to go on, removes the files the log lists and the folders they leave
// empty, the file types' values that name a removed program, and the uninstall entry named like
// the log.

#include "platform/base/Classes.h"
#include "platform/base/FileUtils.h"
#include "platform/base/SysUtils.h"
#include "platform/system/Registry.h"
#include "platform/system/WindowsInstall.h"
#include "platform/ui/Forms.h"

#include <algorithm>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

const char* const Caption = "Vacatrix";

bool inside(const std::string& path, const std::string& folder)
{
    std::string f = IncludeTrailingPathDelimiter(folder);
    return path.size() > f.size() && path.compare(0, f.size(), f) == 0;
}

// A path the log may remove: below the emulated Windows installation or below the folder of
// the log itself (a program installed elsewhere), never anything else of the host.
bool removable(const std::string& path, const std::string& root, const std::string& installFolder)
{
    if (path.empty() || path[0] != '/' || path.find("/../") != std::string::npos || EndsText("/..", path))
        return false;
    return inside(path, root) || inside(path, installFolder);
}

// Whether a registry value names program: the program's path, then its end, a blank (before
// the command's parameters) or a comma (before an icon's index).
bool namesProgram(const std::string& value, const std::string& program)
{
    return value.size() >= program.size() && value.compare(0, program.size(), program) == 0 &&
           (value.size() == program.size() || value[program.size()] == ' ' || value[program.size()] == ',');
}

// The file types whose icon, open or play command names a program that has been removed lose
// that value: they would open with a program that is not there any more.
void removeAssociations(const std::vector<std::string>& removed)
{
    if (removed.empty())
        return;
    TRegistry reg(HKEY_CLASSES_ROOT);
    if (!reg.OpenKeyReadOnly("\\"))
        return;
    const std::vector<std::string> types = reg.GetKeyNames();
    reg.CloseKey();
    for (const std::string& type : types) {
        for (const char* verb : {"\\DefaultIcon", "\\shell\\open\\command", "\\shell\\play\\command"}) {
            const std::string key = "\\" + type + verb;
            TRegistry k(HKEY_CLASSES_ROOT);
            if (!k.OpenKey(key, false) || k.GetDataType("") != rdString)
                continue;
            const std::string value = k.ReadString("");
            for (const std::string& program : removed)
                if (namesProgram(value, program)) {
                    k.DeleteValue("");
                    break;
                }
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    Application->Initialize(argc, argv);
    // The log's path arrives whole from the file type's "%1", or split at its blanks from the
    // uninstall entry's command line.
    std::string log;
    for (int i = 1; i < argc; ++i)
        log += std::string(i > 1 ? " " : "") + argv[i];
    if (log.empty() || !FileExists(log)) {
        Application->MessageBox("Cannot find the uninstall log " + log + ".", Caption, MB_OK | MB_ICONERROR);
        return 1;
    }
    log = ExpandFileName(ResolvePathCase(log));
    std::string name = ExtractFileName(log);
    name = name.substr(0, name.size() - ExtractFileExt(name).size());
    if (Application->MessageBox("Remove " + name + " and all of its files?", Caption, MB_YESNO | MB_ICONQUESTION) !=
        IDYES)
        return 0;

    TStringList lines;
    try {
        lines.LoadFromFile(log);
    } catch (const Exception& e) {
        Application->MessageBox(e.Message(), Caption, MB_OK | MB_ICONERROR);
        return 1;
    }
    const std::string root = MorvantisRoot();
    const std::string installFolder = ExtractFileDir(log);
    std::vector<std::string> failed, folders, removed;
    for (const std::string& line : lines) {
        std::string path = TrimRight(line);
        if (path.empty())
            continue;
        path = ResolvePathCase(path);
        if (!removable(path, root, installFolder)) {
            failed.push_back(path);
            continue;
        }
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0)
            continue; // gone already (the setup moves some files, the user may have deleted others)
        if (S_ISDIR(st.st_mode) || !DeleteFile(path)) {
            failed.push_back(path);
            continue;
        }
        removed.push_back(path);
        // The folders that held the program's files: the install folder and its sub-folders,
        // and the Start-menu group named after the program.
        for (std::string dir = ExtractFileDir(path); dir.size() > 1; dir = ExtractFileDir(dir)) {
            if (dir == installFolder || inside(dir, installFolder) || SameText(ExtractFileName(dir), name))
                folders.push_back(dir);
            else
                break;
        }
    }
    // Deepest first, so a parent is empty once its children are gone.
    std::sort(folders.begin(), folders.end(), [](const std::string& a, const std::string& b) {
        return a.size() != b.size() ? a.size() > b.size() : a < b;
    });
    folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
    for (const std::string& dir : folders)
        RemoveDir(dir); // only succeeds on an empty folder

    try {
        removeAssociations(removed);
    } catch (const Exception& e) {
        failed.push_back(e.Message());
    }
    try {
        TRegistry reg(HKEY_LOCAL_MACHINE);
        reg.DeleteKey("\\Software\\MicroSoft\\Windows\\CurrentVersion\\Uninstall\\" + name);
    } catch (const Exception& e) {
        failed.push_back(e.Message());
    }

    if (failed.empty()) {
        Application->MessageBox(name + " has been removed.", Caption, MB_OK | MB_ICONINFORMATION);
        return 0;
    }
    std::string text = name + " has been removed, but not these:";
    for (const std::string& f : failed)
        text += "\n" + f;
    Application->MessageBox(text, Caption, MB_OK | MB_ICONWARNING);
    return 2;
}
