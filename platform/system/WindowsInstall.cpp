/*
 * Creates, seeds and describes the emulated installation folder. MorvantisRoot does the setup: the
 * first call for a root in a process creates the folder, takes an exclusive file lock in it, seeds
 * folders, ini files and registry defaults when no marker file exists yet, applies identity.ini's
 * product name, and remembers the root so later calls return at once. The directory getters and
 * the identity functions build on that root; the path converters use the root path without
 * creating it.
 */
#include "platform/system/WindowsInstall.h"

#include "platform/base/Exceptions.h"
#include "platform/base/FileUtils.h"
#include "platform/base/SysUtils.h"
#include "platform/system/IniFiles.h"
#include "platform/system/Processes.h"
#include "platform/system/Registry.h"
#include "platform/system/SharedFile.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Guards readyRoot and serialises the first-use setup between threads.
std::recursive_mutex rootMutex;
std::string readyRoot;             // the root this process has made sure of
thread_local bool seeding = false; // registry and ini calls during seeding must not recurse

const char* const ShellFoldersKey = "\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
const char* const WindowsKey = "\\Software\\Microsoft\\Windows\\CurrentVersion";
const char* const WindowsNTKey = "\\Software\\Microsoft\\Windows NT\\CurrentVersion";
const char* const AppPathsKey = "\\Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";

std::string identityFile(const std::string& root) { return root + "/identity.ini"; }

// Anything other than "NT" or "32S"/"WIN32S", including an empty or unknown value, maps to the 95
// family; case and surrounding spaces are ignored.
int familyOf(const std::string& text)
{
    std::string f = UpperCase(Trim(text));
    if (f == "NT")
        return VER_PLATFORM_WIN32_NT;
    if (f == "32S" || f == "WIN32S")
        return VER_PLATFORM_WIN32s;
    return VER_PLATFORM_WIN32_WINDOWS;
}

// The user's XDG pictures folder (user-dirs.dirs), when it exists.
std::string xdgPictures()
{
    const char* home = std::getenv("HOME");
    if (!home || !*home)
        return {};
    const char* cfg = std::getenv("XDG_CONFIG_HOME");
    // XDG_CONFIG_HOME falls back to ~/.config; only the exact quoted form is recognised, and a
    // leading $HOME is expanded, so "$HOME/Photos" gives the home folder plus "/Photos".
    std::string file = std::string(cfg && *cfg ? cfg : std::string(home) + "/.config") + "/user-dirs.dirs";
    std::string text, dir;
    if (ReadWholeFile(file, text, 1 << 20)) {
        size_t p = text.find("XDG_PICTURES_DIR=\"");
        if (p != std::string::npos) {
            size_t start = p + 18, end = text.find('"', start);
            if (end != std::string::npos) {
                dir = text.substr(start, end - start);
                if (dir.compare(0, 5, "$HOME") == 0)
                    dir = std::string(home) + dir.substr(5);
            }
        }
    }
    // Without a usable setting ~/Pictures is tried; the result is empty unless the folder exists.
    if (dir.empty())
        dir = std::string(home) + "/Pictures";
    struct stat st;
    return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? ExcludeTrailingPathDelimiter(dir) : std::string();
}

// Leaves an existing value as it is, so values a user or program changed are not replaced.
void writeIfMissing(HKEY root, const std::string& key, const std::string& name, const std::string& value)
{
    TRegistry reg(root);
    if (reg.OpenKey(key, true) && !reg.ValueExists(name))
        reg.WriteString(name, value);
}

// Unlike seeding, this overwrites ProductName whenever it differs, so an edited identity.ini takes
// effect on a process's first MorvantisRoot call; Win32s or an empty name writes nothing.
void applyIdentity(const std::string& root)
{
    std::string file = identityFile(root);
    if (!FileExists(file))
        return;
    int family = familyOf(GetPrivateProfileString("Windows", "Family", "95", file));
    std::string name = GetPrivateProfileString("Windows", "ProductName", "", file);
    if (family == VER_PLATFORM_WIN32s || name.empty())
        return;
    TRegistry reg(HKEY_LOCAL_MACHINE);
    if (reg.OpenKey(family == VER_PLATFORM_WIN32_NT ? WindowsNTKey : WindowsKey, true) &&
        reg.ReadString("ProductName") != name)
        reg.WriteString("ProductName", name);
}

// Runs under the folder lock while no marker exists; a throw leaves the marker unwritten, so the
// next caller seeds again.
void seed(const std::string& root)
{
    const std::string win = root + "/WINDOWS";
    for (const char* sub : {"/WINDOWS/Temp", "/WINDOWS/SYSTEM", "/WINDOWS/Desktop", "/WINDOWS/Start Menu/Programs",
                            "/Program Files", "/registry", "/instances"}) {
        if (!ForceDirectories(root + sub))
            throw EInOutError("Cannot create folder " + root + sub, GetLastFileError());
    }
    ::chmod((root + "/registry").c_str(), 0700);
    if (!FileExists(win + "/win.ini"))
        ReplaceFile(win + "/win.ini", "[windows]\r\n\r\n[Devices]\r\n\r\n[PrinterPorts]\r\n", 0644);
    if (!FileExists(win + "/system.ini"))
        ReplaceFile(win + "/system.ini", "[boot]\r\n", 0644);

    writeIfMissing(HKEY_CURRENT_USER, ShellFoldersKey, "Desktop", win + "/Desktop");
    writeIfMissing(HKEY_CURRENT_USER, ShellFoldersKey, "Programs", win + "/Start Menu/Programs");
    writeIfMissing(HKEY_CURRENT_USER, ShellFoldersKey, "Start Menu", win + "/Start Menu");
    std::string pictures = xdgPictures();
    if (!pictures.empty())
        writeIfMissing(HKEY_CURRENT_USER, ShellFoldersKey, "My Pictures", pictures);
    writeIfMissing(HKEY_LOCAL_MACHINE, WindowsKey, "ProgramFilesDir", root + "/Program Files");

    std::string file = identityFile(root);
    int family = familyOf(GetPrivateProfileString("Windows", "Family", "95", file));
    // Here a missing ProductName gets the default; applyIdentity afterwards writes only a
    // non-empty name from the file.
    std::string name = GetPrivateProfileString("Windows", "ProductName", "Microsoft Windows 98", file);
    if (family != VER_PLATFORM_WIN32s)
        writeIfMissing(HKEY_LOCAL_MACHINE, family == VER_PLATFORM_WIN32_NT ? WindowsNTKey : WindowsKey, "ProductName",
                       name);

    // "mspaint.exe" is whatever picture editor this machine has.
    std::string editor;
    // The first candidate found on the host wins; with none, the App Paths default value names
    // xdg-open.
    for (const char* candidate : {"kolourpaint", "pinta", "mtpaint", "gimp", "krita", "drawing", "xdg-open"}) {
        editor = FindHostProgram(candidate);
        if (!editor.empty())
            break;
    }
    writeIfMissing(HKEY_LOCAL_MACHINE, std::string(AppPathsKey) + "mspaint.exe", "",
                   editor.empty() ? "xdg-open" : editor);
}

// Marks this thread as seeding for the scope and clears the mark even when seeding throws, so
// nested MorvantisRoot calls return the bare path instead of setting up again.
struct SeedingScope {
    SeedingScope() { seeding = true; }
    ~SeedingScope() { seeding = false; }
};

} // namespace

std::string MorvantisRoot()
{
    std::string root = MorvantisRootPath();
    // A nested call during seeding gets the path without waiting for the setup it is part of.
    if (seeding)
        return root;
    std::lock_guard<std::recursive_mutex> guard(rootMutex);
    // Later calls for the same root return at once; a changed root path sets up again.
    if (readyRoot == root)
        return root;
    SeedingScope scope;
    struct stat st;
    // The parent is created with its ancestors and the root itself with mode 0700; EEXIST from a
    // concurrent creator is accepted.
    if (::stat(root.c_str(), &st) != 0) {
        std::string parent = ExtractFileDir(root);
        if (!parent.empty() && !ForceDirectories(parent))
            throw EInOutError("Cannot create folder " + parent, GetLastFileError());
        if (::mkdir(root.c_str(), 0700) != 0 && errno != EEXIST)
            throw EInOutError("Cannot create folder " + root, ENOENT);
    }
    ::chmod(root.c_str(), 0700);
    // One process seeds; the others wait for it and find the marker.
    int lockFd = ::open((root + "/.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockFd < 0)
        throw EInOutError("Cannot use folder " + root, errno);
    // Blocks until a process that is seeding releases the lock; EINTR retries.
    while (::flock(lockFd, LOCK_EX) != 0 && errno == EINTR) {}
    try {
        std::string marker = root + "/.seeded";
        // The marker is written only after seeding succeeds, so an interrupted seeding is redone.
        if (::access(marker.c_str(), F_OK) != 0) {
            seed(root);
            ReplaceFile(marker, "1\n", 0600);
        }
        applyIdentity(root);
    } catch (...) {
        ::close(lockFd);
        throw;
    }
    ::close(lockFd);
    // Recorded only after success, so a failed setup is tried again on the next call.
    readyRoot = root;
    return root;
}

std::string GetWindowsDirectory() { return MorvantisRoot() + "/WINDOWS"; }

std::string GetSystemDirectory() { return GetWindowsDirectory() + "/SYSTEM"; }

std::string GetPrinterDriverDirectory() { return GetSystemDirectory(); }

std::string GetTempDirectory()
{
    std::string dir = GetWindowsDirectory() + "/Temp";
    ForceDirectories(dir);
    return dir;
}

int Win32Platform()
{
    return familyOf(GetPrivateProfileString("Windows", "Family", "95", identityFile(MorvantisRoot())));
}

std::string WindowsProductName()
{
    return GetPrivateProfileString("Windows", "ProductName", "Microsoft Windows 98", identityFile(MorvantisRoot()));
}

void SetWindowsIdentity(int platform, const std::string& productName)
{
    std::string root = MorvantisRoot();
    // Any platform other than NT or Win32s is written as "95".
    std::string family = platform == VER_PLATFORM_WIN32_NT ? "NT" : platform == VER_PLATFORM_WIN32s ? "32s" : "95";
    std::string file = identityFile(root);
    if (!WritePrivateProfileString("Windows", std::string("Family"), family, file) ||
        !WritePrivateProfileString("Windows", std::string("ProductName"), productName, file))
        throw EInOutError("Cannot write " + file, GetLastFileError());
    applyIdentity(root);
}

// With root "/r", "/r/WINDOWS/win.ini" becomes "C:\WINDOWS\win.ini", "/r" gives "C:\" and "/tmp/x"
// gives "Z:\tmp\x"; comparing with root + "/" keeps "/rx" from counting as below the root.
std::string HostPathToWindows(const std::string& hostPath)
{
    std::string root = MorvantisRootPath();
    std::string rest;
    std::string drive;
    if (hostPath == root || hostPath == root + "/") {
        drive = "C:";
    } else if (hostPath.compare(0, root.size() + 1, root + "/") == 0) {
        drive = "C:";
        rest = hostPath.substr(root.size());
    } else {
        drive = "Z:";
        rest = hostPath;
    }
    for (char& c : rest)
        if (c == '/')
            c = '\\';
    return drive + (rest.empty() ? "\\" : rest);
}

std::string WindowsPathToHost(const std::string& windowsPath)
{
    std::string p = windowsPath;
    for (char& c : p)
        if (c == '\\')
            c = '/';
    // Only a letter followed by ':' is treated as a drive: "c:\WINDOWS" becomes the root plus
    // "/WINDOWS" resolved for case, "D:\data" becomes "/data" and a bare "D:" becomes "/"; a path
    // without a drive only has its separators turned.
    if (p.size() >= 2 && p[1] == ':' && std::isalpha(static_cast<unsigned char>(p[0]))) {
        char d = char(std::toupper(static_cast<unsigned char>(p[0])));
        std::string rest = p.substr(2);
        if (rest.empty())
            rest = "/";
        if (d == 'C')
            return ResolvePathCase(MorvantisRootPath() + (rest == "/" ? std::string() : rest));
        return rest;
    }
    return p;
}
