#pragma once
// Path and file helpers with the semantics the programs expect from Windows and the class
// library. Paths are host paths with "/" as the delimiter. Below the emulated Windows
// installation ($MORVANTIS_ROOT) names are found without regard to case, as on Windows
// ("System.ini" and "SYSTEM.INI" are one file); elsewhere the host's own rules apply.

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

struct stat;

constexpr char PathDelim = '/';

// Everything up to and including the last "/" (empty when there is none).
std::string ExtractFilePath(const std::string& fileName);
// The same without the trailing "/" (but "/" stays "/").
std::string ExtractFileDir(const std::string& fileName);
std::string ExtractFileName(const std::string& fileName);
// The extension with its dot ("" when the name has none; a dot in a folder name is no extension).
std::string ExtractFileExt(const std::string& fileName);
// Replaces the extension (or appends extension when there is none); extension includes its dot.
std::string ChangeFileExt(const std::string& fileName, const std::string& extension);
std::string IncludeTrailingPathDelimiter(const std::string& path);
std::string ExcludeTrailingPathDelimiter(const std::string& path);
// Absolute form of a relative path against the current folder; "." and ".." removed.
std::string ExpandFileName(const std::string& fileName);

// The current folder when the process started, before any program moved into a file's folder.
std::string StartupDir();
// Absolute form of a relative path against the folder the process started in (StartupDir);
// "." and ".." removed. Names given on the command line are meant from there.
std::string ExpandStartupFileName(const std::string& fileName);

// The root of the emulated Windows installation: $MORVANTIS_ROOT, else
// ${XDG_DATA_HOME:-$HOME/.local/share}/morvantis. Only the name; platform/system creates it.
// A relative $MORVANTIS_ROOT means the folder the process started in: the variable is made
// absolute at start, so a change of the current folder and the child processes keep the root.
std::string MorvantisRootPath();
// The path with every existing component below the root spelt as it is on disk, found without
// regard to case. Components that do not exist keep the caller's spelling. Paths outside the
// root come back unchanged.
std::string ResolvePathCase(const std::string& path);

bool FileExists(const std::string& fileName); // a file (not a folder)
bool DirectoryExists(const std::string& dirName);
// Creates the folder and every missing parent; true when the folder exists afterwards.
bool ForceDirectories(const std::string& dirName);
bool CreateDir(const std::string& dirName);
bool RemoveDir(const std::string& dirName);
// Never throws, never fails loudly: false when nothing was deleted.
bool DeleteFile(const std::string& fileName);
// Windows MoveFile: fails when the target exists; works across file systems (copy, then delete
// the source). On failure the target is left as it was.
bool MoveFile(const std::string& oldName, const std::string& newName);
bool RenameFile(const std::string& oldName, const std::string& newName);
// Copies through a new file that is renamed over the target, so a failed copy never leaves a
// half-written target. failIfExists as the Windows call.
bool CopyFile(const std::string& source, const std::string& target, bool failIfExists);

// Size in bytes, -1 when there is no such file.
int64_t FileSizeByName(const std::string& fileName);
// Modification time (seconds since 1970), -1 when there is no such file.
std::time_t FileAge(const std::string& fileName);
// True when two stat results describe one file in one state: the same device and inode, size
// and modification time (to the nanosecond).
bool SameFileState(const struct stat& a, const struct stat& b);

std::string GetCurrentDir();
bool SetCurrentDir(const std::string& dir);

// Everything the last error of a file helper left, as the Windows GetLastError code
// (ERROR_FILE_NOT_FOUND 2, ERROR_PATH_NOT_FOUND 3, ERROR_ACCESS_DENIED 5,
// ERROR_ALREADY_EXISTS 183 ...).
int GetLastFileError();

// File attributes of the class library's directory search.
enum : int {
    faReadOnly = 0x01,
    faHidden = 0x02,
    faSysFile = 0x04,
    faVolumeID = 0x08,
    faDirectory = 0x10,
    faArchive = 0x20,
    faAnyFile = 0x3F,
};

// One entry of a directory search. The listing is taken whole at FindFirst.
struct TSearchRec {
    std::string Name; // name without folder
    int64_t Size = 0;
    int Attr = 0;
    std::time_t Time = 0; // modification time
    // Internal state of the search.
    std::shared_ptr<std::vector<TSearchRec>> Pending;
    size_t Index = 0;
};

// FindFirst("folder/*.bmp", attr, rec): 0 when an entry was found, else an error code
// (ERROR_FILE_NOT_FOUND 2, ERROR_PATH_NOT_FOUND 3, ERROR_NO_MORE_FILES 18). The mask of the last
// component matches without regard to case ("*", "?", "*.*" matches every name). Plain files
// always match; folders, hidden (dot) files and system files only when attr asks for them.
// Entries come in name order; "." and ".." are never listed.
int FindFirst(const std::string& pathMask, int attr, TSearchRec& rec);
int FindNext(TSearchRec& rec);
void FindClose(TSearchRec& rec);

// Names (without folder) of the entries of FindFirst/FindNext in one call.
std::vector<std::string> ListFiles(const std::string& pathMask, int attr);

// Reads the whole file; false (errno set) when it cannot be read. maxSize guards against files
// that cannot be ours.
bool ReadWholeFile(const std::string& path, std::string& contents, size_t maxSize);

// The program's own file (ParamStr(0)) and its arguments.
std::string ParamStr(int index);
int ParamCount();

// Windows error codes the helpers report.
enum : int {
    ERROR_SUCCESS = 0,
    ERROR_FILE_NOT_FOUND = 2,
    ERROR_PATH_NOT_FOUND = 3,
    ERROR_ACCESS_DENIED = 5,
    ERROR_NO_MORE_FILES = 18,
    ERROR_NOT_SAME_DEVICE = 17,
    ERROR_WRITE_FAULT = 29,
    ERROR_SHARING_VIOLATION = 32,
    ERROR_FILE_EXISTS = 80,
    ERROR_DISK_FULL = 112,
    ERROR_DIR_NOT_EMPTY = 145,
    ERROR_ALREADY_EXISTS = 183,
};
