#include "installer/Pif.h"

#include "installer/ShellLink.h"
#include "platform/base/Exceptions.h"
#include "platform/base/FileUtils.h"
#include "platform/base/SysUtils.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

std::string LastLinkPath;

bool MakeShellLink(const std::string& Target, const std::string& LinkPath, const std::string& Description)
{
    TShellLink link;
    link.Path = Target;
    link.Description = Description;
    link.WorkingDirectory = ExcludeTrailingPathDelimiter(ExtractFilePath(Target));
    // The results of setting the link's parts and of saving it are not checked: whether a
    // shortcut exists afterwards is what MakeShortcut looks at.
    SaveShellLink(link, ResolvePathCase(LinkPath));
    return true;
}

void MakeShortcut(const std::string& Target, const std::string& LinkPath)
{
    LastLinkPath = LinkPath;
    MakeShellLink(Target, LinkPath, "");
    if (!FileExists(LinkPath)) {
        LastLinkPath = LinkPath.substr(0, LinkPath.size() >= 4 ? LinkPath.size() - 4 : 0) + ".pif";
        PatchPifFile();
    }
}

namespace {

struct TPifChange {
    off_t Offset;
    uint8_t Found;
    uint8_t Written;
};

// Window instead of full screen; close the window on exit; run in the background as well.
constexpr TPifChange PifChanges[] = {
    {0x63, 0x00, 0x10},
    {0x1AD, 0x02, 0x0A},
    {0x2D4, 0x00, 0x01},
};

// The run time's file error: the Windows code of errno, in its usual text.
[[noreturn]] void ioError(int code) { throw EInOutError("I/O error " + IntToStr(code), code); }

// The Windows code of a failed open, read or write.
int windowsCode(int e)
{
    return e == ENOENT    ? ERROR_FILE_NOT_FOUND
           : e == ENOTDIR ? ERROR_PATH_NOT_FOUND
           : e == ENOSPC  ? ERROR_DISK_FULL
                          : ERROR_ACCESS_DENIED;
}

} // namespace

void PatchPifFile()
{
    std::string path = ResolvePathCase(LastLinkPath);
    // The shell's file is patched, never a file a link of its name leads to.
    int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        ioError(windowsCode(errno));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    for (const TPifChange& change : PifChanges) {
        uint8_t byte = 0;
        ssize_t n = ::pread(fd, &byte, 1, change.Offset);
        if (n < 0)
            ioError(windowsCode(errno));
        if (n == 0 || byte != change.Found)
            continue; // beyond the end, or a value the patch does not know: left alone
        if (::pwrite(fd, &change.Written, 1, change.Offset) != 1)
            ioError(windowsCode(errno));
    }
}
