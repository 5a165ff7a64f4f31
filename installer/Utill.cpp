#include "installer/Utill.h"

#include "installer/BrowseForm.h"
#include "platform/base/Exceptions.h"
#include "platform/base/FileUtils.h"
#include "platform/base/Streams.h"
#include "platform/base/SysUtils.h"
#include "platform/system/WindowsInstall.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

std::string ChooseFolder()
{
    auto* form = new TBrowseForm(Application);
    form->ShowModal();
    return BrowseResult;
}

std::string SystemFolder() { return GetSystemDirectory(); }

void CopyFileBlocks(const std::string& Source, const std::string& Dest)
{
    if (!CopyFile(Source, Dest, false)) {
        int code = GetLastFileError();
        throw EInOutError("I/O error " + IntToStr(code), code);
    }
}

void DeleteIfExists(const std::string& Path)
{
    if (FileExists(Path))
        DeleteFile(Path);
}

void WriteFileNoFollow(const std::string& Path, const std::string& Contents)
{
    const std::string path = ResolvePathCase(Path);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        const int code = errno == ELOOP    ? ERROR_ACCESS_DENIED
                         : errno == ENOSPC ? ERROR_DISK_FULL
                         : errno == ENOENT ? ERROR_PATH_NOT_FOUND
                                           : ERROR_ACCESS_DENIED;
        throw EInOutError("I/O error " + IntToStr(code), code);
    }
    errno = 0;
    const bool written = WriteHandle(fd, Contents.data(), int64_t(Contents.size())) == int64_t(Contents.size());
    const int e = errno;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        const int code = e == ENOSPC ? ERROR_DISK_FULL : ERROR_WRITE_FAULT;
        throw EInOutError("I/O error " + IntToStr(code), code);
    }
}
