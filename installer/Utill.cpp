/*
 * File helpers used while installing: the folder chooser's result, the System folder, copying,
 * deleting, and writing without following links. OpenInstalledFile finds an installed file by
 * walking descriptors one path name at a time. Failures are raised as EInOutError carrying a
 * Windows error code, which the caller's error handling shows.
 */
#include "installer/Utill.h"

#include "installer/ArcUtils.h"
#include "installer/BrowseForm.h"
#include "platform/base/Exceptions.h"
#include "platform/base/FileUtils.h"
#include "platform/base/Streams.h"
#include "platform/base/SysUtils.h"
#include "platform/system/WindowsInstall.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::string ChooseFolder()
{
    // The form is owned by Application and is not freed here; its choice is read from BrowseResult
    // once the modal loop ends.
    auto* form = new TBrowseForm(Application);
    form->ShowModal();
    return BrowseResult;
}

std::string SystemFolder() { return GetSystemDirectory(); }

void CopyFileBlocks(const std::string& Source, const std::string& Dest)
{
    // The false lets an existing Dest be overwritten.
    if (!CopyFile(Source, Dest, false)) {
        int code = GetLastFileError();
        throw EInOutError("I/O error " + IntToStr(code), code);
    }
}

void DeleteIfExists(const std::string& Path)
{
    // DeleteFile's result is not checked.
    if (FileExists(Path))
        DeleteFile(Path);
}

void WriteFileNoFollow(const std::string& Path, const std::string& Contents)
{
    const std::string path = ResolvePathCase(Path);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        // With O_NOFOLLOW, a link in Path's place fails with ELOOP, which is reported as access
        // denied.
        const int code = errno == ELOOP    ? ERROR_ACCESS_DENIED
                         : errno == ENOSPC ? ERROR_DISK_FULL
                         : errno == ENOENT ? ERROR_PATH_NOT_FOUND
                                           : ERROR_ACCESS_DENIED;
        throw EInOutError("I/O error " + IntToStr(code), code);
    }
    // errno is cleared so that e reflects only the write: a short write without an error code
    // becomes a write fault.
    errno = 0;
    const bool written = WriteHandle(fd, Contents.data(), int64_t(Contents.size())) == int64_t(Contents.size());
    const int e = errno;
    // The descriptor is closed before any throw, and a failed close also counts as a failed write.
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        const int code = e == ENOSPC ? ERROR_DISK_FULL : ERROR_WRITE_FAULT;
        throw EInOutError("I/O error " + IntToStr(code), code);
    }
}

int OpenInstalledFile(const std::string& Folder, const std::string& Relative, int& Parent, std::string& Name)
{
    Parent = -1;
    const std::string root = MorvantisRootPath() + "/";
    // Case-insensitive lookup applies only under the emulated root.
    const bool caseless = Folder.compare(0, root.size(), root) == 0;
    int at = ::open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const std::vector<std::string> parts = SplitString(Relative, '/');
    for (size_t i = 0; at >= 0 && i < parts.size(); ++i) {
        std::string name = parts[i];
        if (name.empty() || name == ".")
            continue;
        // A ".." ends the walk, so the call returns -1.
        if (name == "..")
            break; // never out of the folder
        const bool last = i + 1 == parts.size();
        const int flags =
            last ? O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC : O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        int next = ::openat(at, name.c_str(), flags);
        // In the emulated tree a missing name is retried with the first entry that matches it
        // ignoring case.
        if (next < 0 && errno == ENOENT && caseless) {
            const std::vector<std::string> names = NamesInOpenFolder(at);
            const auto other =
                std::find_if(names.begin(), names.end(), [&](const std::string& n) { return SameText(n, name); });
            if (other != names.end()) {
                name = *other;
                next = ::openat(at, name.c_str(), flags);
            }
        }
        struct stat st;
        // A last name that opens but is no plain file, such as a folder or device, is refused.
        if (last && next >= 0 && (::fstat(next, &st) != 0 || !S_ISREG(st.st_mode))) {
            ::close(next);
            next = -1;
        }
        // The folder descriptor stays open as Parent; for "a/b.txt", Parent is the descriptor of
        // "a" and Name is "b.txt".
        if (last && next >= 0) {
            Parent = at;
            Name = name;
            return next;
        }
        ::close(at);
        // The previous folder is closed at each step, so only one folder descriptor is held along
        // the way.
        at = next;
    }
    if (at >= 0)
        ::close(at);
    return -1;
}
