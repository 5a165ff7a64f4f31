#include "platform/base/FileUtils.h"

#include "platform/base/Masks.h"
#include "platform/base/SysUtils.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

static thread_local int lastFileError = 0;

int GetLastFileError() { return lastFileError; }

static int windowsError(int e)
{
    switch (e) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    case ENOSPC: return ERROR_DISK_FULL;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case ETXTBSY:
    case EBUSY: return ERROR_SHARING_VIOLATION;
    default: return ERROR_WRITE_FAULT;
    }
}

static bool fail(int e)
{
    lastFileError = windowsError(e);
    return false;
}

static bool succeed()
{
    lastFileError = 0;
    return true;
}

std::string ExtractFilePath(const std::string& fileName)
{
    size_t p = fileName.rfind('/');
    return p == std::string::npos ? std::string() : fileName.substr(0, p + 1);
}

std::string ExtractFileDir(const std::string& fileName)
{
    size_t p = fileName.rfind('/');
    if (p == std::string::npos)
        return {};
    return p == 0 ? std::string("/") : fileName.substr(0, p);
}

std::string ExtractFileName(const std::string& fileName)
{
    size_t p = fileName.rfind('/');
    return p == std::string::npos ? fileName : fileName.substr(p + 1);
}

std::string ExtractFileExt(const std::string& fileName)
{
    size_t slash = fileName.rfind('/');
    size_t dot = fileName.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    return fileName.substr(dot);
}

std::string ChangeFileExt(const std::string& fileName, const std::string& extension)
{
    std::string ext = ExtractFileExt(fileName);
    return fileName.substr(0, fileName.size() - ext.size()) + extension;
}

std::string IncludeTrailingPathDelimiter(const std::string& path)
{
    return !path.empty() && path.back() == '/' ? path : path + "/";
}

std::string ExcludeTrailingPathDelimiter(const std::string& path)
{
    std::string p = path;
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    return p;
}

std::string GetCurrentDir()
{
    char buf[4096];
    return getcwd(buf, sizeof buf) ? std::string(buf) : std::string();
}

bool SetCurrentDir(const std::string& dir)
{
    return chdir(ResolvePathCase(dir).c_str()) == 0 ? succeed() : fail(errno);
}

std::string ExpandFileName(const std::string& fileName)
{
    std::string path = fileName;
    if (path.empty() || path[0] != '/')
        path = IncludeTrailingPathDelimiter(GetCurrentDir()) + path;
    std::vector<std::string> parts;
    for (const auto& part : SplitString(path, '/')) {
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
    }
    std::string out;
    for (const auto& p : parts)
        out += "/" + p;
    if (out.empty())
        out = "/";
    if (fileName.size() > 1 && fileName.back() == '/')
        out += '/';
    return out;
}

std::string StartupDir()
{
    // Taken at the first call, which the initialiser below makes before main runs.
    static const std::string dir = GetCurrentDir();
    return dir;
}

std::string ExpandStartupFileName(const std::string& fileName)
{
    if (!fileName.empty() && fileName[0] == '/')
        return ExpandFileName(fileName);
    const std::string base = StartupDir();
    return ExpandFileName(base.empty() ? fileName : IncludeTrailingPathDelimiter(base) + fileName);
}

namespace {

// A relative root is made absolute once, against the folder the process started in, before
// anything can change the current folder; child processes inherit the absolute name.
bool MakeRootAbsolute()
{
    const std::string start = StartupDir();
    if (const char* r = std::getenv("MORVANTIS_ROOT"); r && *r && r[0] != '/' && !start.empty())
        setenv("MORVANTIS_ROOT", ExpandStartupFileName(r).c_str(), 1);
    return true;
}

const bool rootMadeAbsolute = MakeRootAbsolute();

} // namespace

std::string MorvantisRootPath()
{
    std::string given; // the root as the environment names it
    bool fromStart = false;
    if (const char* r = std::getenv("MORVANTIS_ROOT"); r && *r) {
        given = r;
        fromStart = true; // a relative name is taken from the start folder, which stays
    } else if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) {
        given = std::string(x) + "/morvantis";
    } else {
        const char* home = std::getenv("HOME");
        given = std::string(home && *home ? home : "/tmp") + "/.local/share/morvantis";
    }
    // Every registry and settings access asks for the root: each thread keeps its last answer
    // for as long as the environment names the same root, unless that answer depends on the
    // current folder.
    struct Last {
        std::string Given, Root;
        bool FromStart = false;
    };
    thread_local Last last;
    const bool keep = fromStart || given[0] == '/';
    if (keep && !last.Root.empty() && last.Given == given && last.FromStart == fromStart)
        return last.Root;
    std::string root = ExcludeTrailingPathDelimiter(ExpandFileName(fromStart ? ExpandStartupFileName(given) : given));
    if (keep)
        last = {std::move(given), root, fromStart};
    return root;
}

// The entry of dir whose name equals name without regard to case; empty when none.
static std::string findNoCase(const std::string& dir, const std::string& name)
{
    DIR* d = opendir(dir.empty() ? "/" : dir.c_str());
    if (!d)
        return {};
    std::string found;
    while (dirent* e = readdir(d)) {
        if (SameText(e->d_name, name)) {
            found = e->d_name;
            break;
        }
    }
    closedir(d);
    return found;
}

std::string ResolvePathCase(const std::string& path)
{
    if (path.empty())
        return path;
    std::string root = MorvantisRootPath();
    std::string abs = path[0] == '/' ? path : ExpandFileName(path);
    if (abs.size() <= root.size() || abs.compare(0, root.size(), root) != 0 || abs[root.size()] != '/')
        return path;
    struct stat st;
    if (::stat(abs.c_str(), &st) == 0)
        return path; // the common case: spelt as on disk already
    // The next most common: a new file in a folder that is spelt as on disk (every file a setup
    // or a save writes). Only the last name needs looking up, not every folder from the root.
    {
        const bool slash = abs.back() == '/';
        const std::string bare = slash ? abs.substr(0, abs.size() - 1) : abs;
        const size_t cut = bare.rfind('/');
        if (cut != std::string::npos && cut >= root.size()) {
            const std::string folder = bare.substr(0, cut), name = bare.substr(cut + 1);
            if (!name.empty() && name != "." && name != ".." && ::stat(folder.c_str(), &st) == 0 &&
                S_ISDIR(st.st_mode)) {
                const std::string real = findNoCase(folder, name);
                return real.empty() ? path : folder + "/" + real + (slash ? "/" : "");
            }
        }
    }
    std::string cur = root;
    size_t pos = root.size() + 1;
    bool exists = true;
    while (pos <= abs.size()) {
        size_t end = abs.find('/', pos);
        if (end == std::string::npos)
            end = abs.size();
        std::string part = abs.substr(pos, end - pos);
        if (!part.empty()) {
            std::string next = cur + "/" + part;
            if (exists && ::lstat(next.c_str(), &st) != 0) {
                std::string real = findNoCase(cur, part);
                if (!real.empty())
                    next = cur + "/" + real;
                else
                    exists = false;
            }
            cur = next;
        }
        pos = end + 1;
    }
    if (abs.back() == '/')
        cur += '/';
    return cur;
}

bool FileExists(const std::string& fileName)
{
    struct stat st;
    return !fileName.empty() && ::stat(ResolvePathCase(fileName).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& dirName)
{
    struct stat st;
    return !dirName.empty() && ::stat(ResolvePathCase(dirName).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CreateDir(const std::string& dirName)
{
    return ::mkdir(ResolvePathCase(dirName).c_str(), 0777) == 0 ? succeed() : fail(errno);
}

bool RemoveDir(const std::string& dirName)
{
    return ::rmdir(ResolvePathCase(dirName).c_str()) == 0 ? succeed() : fail(errno);
}

bool ForceDirectories(const std::string& dirName)
{
    if (dirName.empty())
        return fail(ENOENT);
    std::string dir = ExcludeTrailingPathDelimiter(ResolvePathCase(ExpandFileName(dirName)));
    if (DirectoryExists(dir))
        return succeed();
    std::string parent = ExtractFileDir(dir);
    if (!parent.empty() && parent != dir && !ForceDirectories(parent))
        return false;
    if (::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST)
        return fail(errno);
    return DirectoryExists(dir) ? succeed() : fail(ENOTDIR);
}

bool DeleteFile(const std::string& fileName)
{
    if (fileName.empty())
        return fail(ENOENT);
    std::string p = ResolvePathCase(fileName);
    struct stat st;
    if (::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return fail(EISDIR);
    return ::unlink(p.c_str()) == 0 ? succeed() : fail(errno);
}

// Copies the bytes and the mode of source into a new file beside target and renames it over
// target (or, with noReplace, links it there only when target does not exist).
static bool copyThroughTemp(const std::string& source, const std::string& target, bool noReplace)
{
    int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return fail(errno);
    struct stat st;
    if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        int e = S_ISDIR(st.st_mode) ? EISDIR : errno;
        ::close(in);
        return fail(e);
    }
    std::string dir = ExtractFileDir(target);
    std::string tmp =
        (dir.empty() ? std::string(".") : dir) + "/.copy-" + std::to_string(getpid()) + "-" + ExtractFileName(target);
    // The new file is made here, never written through a link of its name that is in the way.
    int out = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, st.st_mode & 07777);
    if (out < 0) {
        int e = errno;
        ::close(in);
        return fail(e);
    }
    char buf[65536];
    bool ok = true;
    int err = 0;
    for (;;) {
        ssize_t n = ::read(in, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            err = errno;
            break;
        }
        if (n == 0)
            break;
        for (ssize_t off = 0; off < n;) {
            ssize_t w = ::write(out, buf + off, size_t(n - off));
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                ok = false;
                err = errno;
                break;
            }
            off += w;
        }
        if (!ok)
            break;
    }
    ::close(in);
    if (ok && ::fsync(out) != 0) {
        ok = false;
        err = errno;
    }
    if (::close(out) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok) {
        if (noReplace) {
            // link() refuses an existing target, so nobody's file is replaced in a race.
            if (::link(tmp.c_str(), target.c_str()) != 0) {
                ok = false;
                err = errno;
            }
        } else if (::rename(tmp.c_str(), target.c_str()) != 0) {
            ok = false;
            err = errno;
        }
    }
    ::unlink(tmp.c_str());
    if (!ok)
        return fail(err);
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::utimensat(AT_FDCWD, target.c_str(), times, AT_SYMLINK_NOFOLLOW);
    return succeed();
}

bool MoveFile(const std::string& oldName, const std::string& newName)
{
    std::string from = ResolvePathCase(oldName);
    std::string to = ResolvePathCase(newName);
    struct stat st;
    if (::lstat(from.c_str(), &st) != 0)
        return fail(errno);
    struct stat tst;
    // The same file under another spelling is a rename, not a clash.
    bool same = ::lstat(to.c_str(), &tst) == 0 && tst.st_ino == st.st_ino && tst.st_dev == st.st_dev;
    if (!same && ::lstat(to.c_str(), &tst) == 0)
        return fail(EEXIST);
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), same ? 0 : RENAME_NOREPLACE) == 0)
        return succeed();
    int e = errno;
    if (e == EINVAL || e == ENOSYS) {
        // A file system without the no-replace flag: the check above has to do.
        if (::rename(from.c_str(), to.c_str()) == 0)
            return succeed();
        e = errno;
    }
    if (e != EXDEV || S_ISDIR(st.st_mode))
        return fail(e);
    if (!copyThroughTemp(from, to, true))
        return false;
    if (::unlink(from.c_str()) != 0) {
        // Keep one copy only: the source could not go, so the new copy goes again.
        int ue = errno;
        ::unlink(to.c_str());
        return fail(ue);
    }
    return succeed();
}

bool RenameFile(const std::string& oldName, const std::string& newName) { return MoveFile(oldName, newName); }

bool CopyFile(const std::string& source, const std::string& target, bool failIfExists)
{
    std::string from = ResolvePathCase(source);
    std::string to = ResolvePathCase(target);
    struct stat st;
    if (failIfExists && ::lstat(to.c_str(), &st) == 0)
        return fail(EEXIST);
    return copyThroughTemp(from, to, failIfExists);
}

int64_t FileSizeByName(const std::string& fileName)
{
    struct stat st;
    if (::stat(ResolvePathCase(fileName).c_str(), &st) != 0 || S_ISDIR(st.st_mode))
        return -1;
    return int64_t(st.st_size);
}

std::time_t FileAge(const std::string& fileName)
{
    struct stat st;
    if (::stat(ResolvePathCase(fileName).c_str(), &st) != 0 || S_ISDIR(st.st_mode))
        return -1;
    return st.st_mtime;
}

bool SameFileState(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

static bool hasWildcards(const std::string& s) { return s.find_first_of("*?") != std::string::npos; }

int FindFirst(const std::string& pathMask, int attr, TSearchRec& rec)
{
    FindClose(rec);
    std::string resolved = ResolvePathCase(pathMask);
    std::string dir = ExtractFileDir(resolved);
    std::string mask = ExtractFileName(resolved);
    if (dir.empty())
        dir = ".";
    if (mask.empty())
        mask = "*";
    DIR* d = opendir(dir.c_str());
    if (!d) {
        lastFileError = ERROR_PATH_NOT_FOUND;
        return ERROR_PATH_NOT_FOUND;
    }
    auto found = std::make_shared<std::vector<TSearchRec>>();
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        if (hasWildcards(mask) ? !MatchesMask(name, mask) : !SameText(name, mask))
            continue;
        struct stat st;
        std::string full = dir + "/" + name;
        if (::stat(full.c_str(), &st) != 0 && ::lstat(full.c_str(), &st) != 0)
            continue;
        TSearchRec r;
        r.Name = name;
        r.Size = S_ISDIR(st.st_mode) ? 0 : int64_t(st.st_size);
        r.Time = st.st_mtime;
        if (S_ISDIR(st.st_mode))
            r.Attr |= faDirectory;
        else if (S_ISREG(st.st_mode))
            r.Attr |= faArchive;
        else
            r.Attr |= faSysFile;
        if (name[0] == '.')
            r.Attr |= faHidden;
        if ((st.st_mode & S_IWUSR) == 0) // the read-only attribute
            r.Attr |= faReadOnly;
        // Plain files always; the special kinds only when asked for.
        int special = r.Attr & (faDirectory | faHidden | faSysFile);
        if ((special & ~attr) != 0)
            continue;
        found->push_back(std::move(r));
    }
    closedir(d);
    std::sort(found->begin(), found->end(), [](const TSearchRec& a, const TSearchRec& b) { return a.Name < b.Name; });
    rec.Pending = found;
    rec.Index = 0;
    if (found->empty()) {
        FindClose(rec);
        lastFileError = ERROR_FILE_NOT_FOUND;
        return ERROR_FILE_NOT_FOUND;
    }
    return FindNext(rec);
}

int FindNext(TSearchRec& rec)
{
    if (!rec.Pending || rec.Index >= rec.Pending->size()) {
        lastFileError = ERROR_NO_MORE_FILES;
        return ERROR_NO_MORE_FILES;
    }
    const TSearchRec& r = (*rec.Pending)[rec.Index++];
    rec.Name = r.Name;
    rec.Size = r.Size;
    rec.Attr = r.Attr;
    rec.Time = r.Time;
    return 0;
}

void FindClose(TSearchRec& rec)
{
    rec.Pending.reset();
    rec.Index = 0;
}

std::vector<std::string> ListFiles(const std::string& pathMask, int attr)
{
    std::vector<std::string> names;
    TSearchRec rec;
    for (int r = FindFirst(pathMask, attr, rec); r == 0; r = FindNext(rec))
        names.push_back(rec.Name);
    FindClose(rec);
    return names;
}

bool ReadWholeFile(const std::string& path, std::string& contents, size_t maxSize)
{
    contents.clear();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || size_t(st.st_size) > maxSize) {
        ::close(fd);
        errno = EFBIG;
        return false;
    }
    // Read to the end rather than trusting the size: files under /proc report 0.
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        if (contents.size() + size_t(n) > maxSize) {
            ::close(fd);
            contents.clear();
            errno = EFBIG;
            return false;
        }
        contents.append(buf, size_t(n));
    }
    ::close(fd);
    return true;
}

// Read once, and without a file stream: the first file stream of a process sets up the C++
// locale, which the start-up of a program otherwise never needs.
static const std::vector<std::string>& commandLineArgs()
{
    static const std::vector<std::string> read = [] {
        std::string all;
        ReadWholeFile("/proc/self/cmdline", all, 1 << 20);
        // Every argument ends with a NUL: what follows the last one is no argument.
        std::vector<std::string> args = SplitString(all, '\0');
        if (args.back().empty())
            args.pop_back();
        return args;
    }();
    return read;
}

std::string ParamStr(int index)
{
    if (index == 0) {
        // The program's file as it was started; a file moved or deleted meanwhile keeps the
        // name it was started under, and the settings and associations ask for it often.
        static const std::string self = [] {
            char buf[4096];
            ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
            return n > 0 ? std::string(buf, size_t(n)) : std::string();
        }();
        return self;
    }
    const std::vector<std::string>& args = commandLineArgs();
    return index > 0 && size_t(index) < args.size() ? args[size_t(index)] : std::string();
}

int ParamCount()
{
    const int count = int(commandLineArgs().size()) - 1;
    return count < 0 ? 0 : count;
}
