/*
 * Writes a file under a temporary name in its target's folder and renames it onto the target in
 * Commit, and turns errno values into EInOutError with Windows codes. The constructor checks the
 * name, resolves the path, refuses folders and missing folders, and then creates the temporary
 * file. Write gathers bytes in buffer_ and hands them to WriteFd once 64 KiB are waiting. WriteAt
 * and Commit flush that buffer first. The destructor removes the temporary file whenever Commit
 * has not cleared fd_.
 */
#include "plotter/ReplacingFile.h"

#include "platform/base/Exceptions.h"
#include "platform/base/FileUtils.h"
#include "platform/base/SysUtils.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Codes handed to EInOutError by InOutErrorCode and CheckFileName; kChunk is the buffered size at
// which Write flushes.
constexpr int kPathNotFound = 3, kAccessDenied = 5, kWriteFault = 29, kDiskFull = 112, kInvalidName = 123;
constexpr size_t kChunk = 64 * 1024;

} // namespace

void RaiseFileError(const std::string& what, const std::string& path, const std::string& reason, int code)
{
    // The message is what, a blank and the path, then "\n\r" and the reason.
    throw EInOutError(what + " " + path + "\n\r" + reason, code);
}

void RaiseFileError(const std::string& what, const std::string& path, int error)
{
    RaiseFileError(what, path, std::strerror(error), InOutErrorCode(error));
}

void CheckFileName(const std::string& target)
{
    const std::string name = ExtractFileName(target);
    if (name.empty())
        RaiseFileError("Cannot save", target, "No file name was given.", kInvalidName);
    if (name.find_first_of("*?") != std::string::npos)
        RaiseFileError("Cannot save", ExpandFileName(target), "A file name cannot hold the wildcards * and ?.",
                       kInvalidName);
}

int InOutErrorCode(int error)
{
    // ENOENT and ENOTDIR both give 3, and any errno not listed gives 29.
    switch (error) {
    case ENOENT:
    case ENOTDIR: return kPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return kAccessDenied;
    case ENOSPC: return kDiskFull;
    case ENAMETOOLONG: return kInvalidName;
    default: return kWriteFault;
    }
}

TReplacingFile::TReplacingFile(const std::string& target)
{
    CheckFileName(target);
    target_ = ResolvePathCase(ExpandFileName(target));
    if (DirectoryExists(target_))
        RaiseFileError("Cannot save", target_, EISDIR);
    const std::string folder = ExtractFilePath(target_);
    if (!folder.empty() && !DirectoryExists(folder))
        RaiseFileError("Cannot save", target_, FileExists(ExcludeTrailingPathDelimiter(folder)) ? ENOTDIR : ENOENT);
    // Names look like "~name.<pid>-<attempt>.tmp". O_EXCL never reuses an existing file, so EEXIST
    // moves on to the next attempt, any other error is raised at once, and after 100 taken names
    // EEXIST is raised.
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
        temp_ = folder + "~" + ExtractFileName(target_) + "." + IntToStr(getpid()) + "-" + IntToStr(attempt) + ".tmp";
        fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd_ < 0 && errno != EEXIST)
            RaiseFileError("Cannot save", target_, errno);
    }
    if (fd_ < 0)
        RaiseFileError("Cannot save", target_, EEXIST);
}

TReplacingFile::~TReplacingFile()
{
    if (fd_ >= 0) {
        ::close(fd_);
        ::unlink(temp_.c_str());
    }
}

void TReplacingFile::WriteFd(const char* data, size_t size, int64_t offset)
{
    size_t done = 0;
    // write and pwrite may take fewer bytes than asked, so the loop goes on from done. A zero
    // count is raised as EIO rather than looping forever.
    while (done < size) {
        const ssize_t n = offset < 0 ? ::write(fd_, data + done, size - done)
                                     : ::pwrite(fd_, data + done, size - done, off_t(offset) + off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            RaiseFileError("Cannot save", target_, n < 0 ? errno : EIO);
        done += size_t(n);
    }
}

void TReplacingFile::Flush()
{
    if (!buffer_.empty())
        WriteFd(buffer_.data(), buffer_.size(), -1);
    buffer_.clear();
}

void TReplacingFile::Write(const std::string& bytes)
{
    buffer_ += bytes;
    if (buffer_.size() >= kChunk)
        Flush();
}

void TReplacingFile::WriteAt(int64_t offset, const std::string& bytes)
{
    // Buffered appends must reach the file before pwrite overwrites bytes among them at their
    // offset.
    Flush();
    WriteFd(bytes.data(), bytes.size(), offset);
}

void TReplacingFile::Commit()
{
    Flush();
    const int fd = fd_;
    // fd_ is cleared before close, so the destructor neither closes again nor unlinks. Every
    // failure path below unlinks the temporary file itself, and an EINTR from close counts as
    // success.
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) {
        const int error = errno;
        ::unlink(temp_.c_str());
        RaiseFileError("Cannot save", target_, error);
    }
    if (std::rename(temp_.c_str(), target_.c_str()) != 0) {
        const int error = errno;
        ::unlink(temp_.c_str());
        RaiseFileError("Cannot save", target_, error);
    }
}
