#include "platform/system/SharedFile.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

TFolderLock::TFolderLock(const std::string& folder, bool exclusive)
{
    fd_ = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0)
        return;
    while (::flock(fd_, exclusive ? LOCK_EX : LOCK_SH) != 0) {
        if (errno != EINTR) {
            ::close(fd_);
            fd_ = -1;
            return;
        }
    }
}

TFolderLock::~TFolderLock()
{
    if (fd_ >= 0)
        ::close(fd_); // closing releases the lock
}

bool ReplaceFile(const std::string& path, const std::string& contents, unsigned mode, bool durable)
{
    return ReplaceFileBytes(path, contents.data(), contents.size(), mode, durable);
}

bool ReplaceFileBytes(const std::string& path, const void* data, size_t size, unsigned mode, bool durable)
{
    struct stat st;
    if (::stat(path.c_str(), &st) == 0)
        mode = st.st_mode & 07777;
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string tmp = dir + "/." + name + ".new-" + std::to_string(getpid());
    // Made here, never written through a link of its name that is in the way.
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0)
        return false;
    bool ok = true;
    size_t done = 0;
    const char* bytes = static_cast<const char*>(data);
    while (done < size) {
        ssize_t n = ::write(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        done += size_t(n);
    }
    ok = ok && ::fchmod(fd, mode) == 0 && (!durable || ::fdatasync(fd) == 0);
    ok = ::close(fd) == 0 && ok;
    if (ok && !durable && ::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE) == 0) {
        // Renaming over an existing file makes some file systems (ext4) start writing the new
        // file's data out at once, to keep it across a crash: a millisecond and more on each
        // window caption change. A file that needs no trip to the disk trades places with the
        // old one instead, as atomically, and the old one goes.
        ::unlink(tmp.c_str());
        return true;
    }
    if (ok && ::rename(tmp.c_str(), path.c_str()) == 0)
        return true;
    int e = errno;
    ::unlink(tmp.c_str());
    errno = e;
    return false;
}
