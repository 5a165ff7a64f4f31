#include "installer/ArcExtract.h"

#include "installer/ArcUnzipHelper.h"
#include "installer/ArcUtils.h"
#include "installer/ArcZDecoder.h"
#include "platform/base/FileUtils.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::string JoinBase(const std::string& base, const std::string& name)
{
    if (base.empty())
        return name;
    return base.back() == '/' ? base + name : base + "/" + name;
}

[[noreturn]] void RefusePath(const std::string& target) { throw EFCreateError("Cannot create file " + target); }

// Walks the folders between the base folder and target's file name. Each must be a real
// folder, never a link already there, so that nothing is written outside the base folder; with
// create set, missing folders are made.
void WalkInsideBase(const std::string& base, const std::string& target, bool create)
{
    std::string prefix = base.empty() ? std::string() : (base.back() == '/' ? base : base + "/");
    if (target.compare(0, prefix.size(), prefix) != 0)
        RefusePath(target);
    std::string rel = target.substr(prefix.size());
    if (rel.empty() || rel[0] == '/')
        RefusePath(target);
    std::string path = prefix;
    size_t start = 0;
    for (;;) {
        size_t end = rel.find('/', start);
        std::string part = rel.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (part == "..")
            RefusePath(target);
        if (end == std::string::npos)
            return; // the file name itself
        path += part;
        if (!part.empty() && part != ".") {
            struct stat st;
            if (::lstat(path.c_str(), &st) != 0) {
                if (!create)
                    throw EArcNoSuchDirectory();
                if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST)
                    throw EInOutError(std::strerror(errno), errno);
            } else if (S_ISLNK(st.st_mode)) {
                RefusePath(target);
            } else if (!S_ISDIR(st.st_mode)) {
                if (create)
                    throw EInOutError(std::strerror(ENOTDIR), ENOTDIR);
                RefusePath(target);
            }
        }
        path += '/';
        start = end + 1;
    }
}

bool FileOrLinkExists(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

void SetDosTime(int fd, uint16_t date, uint16_t time)
{
    struct tm tm {};
    tm.tm_sec = (time & 0x1F) * 2;
    tm.tm_min = (time >> 5) & 0x3F;
    tm.tm_hour = time >> 11;
    tm.tm_mday = date & 0x1F;
    tm.tm_mon = ((date >> 5) & 0x0F) - 1;
    tm.tm_year = (date >> 9) + 80;
    tm.tm_isdst = -1;
    time_t t = mktime(&tm);
    if (t == time_t(-1))
        return;
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = t;
    times[1].tv_nsec = 0;
    ::futimens(fd, times);
}

} // namespace

void ExtractMember(TArcZipArchive& Archive, TArcZipItem& Item, const std::string& Name)
{
    if ((Item.VersionNeeded() & 0xFF) > 20)
        throw EArcZipVersion();

    if (Archive.Spanned && Item.DiskNumberStart() != Archive.CurrentDisk) {
        Archive.CurrentDisk = Item.DiskNumberStart();
        Archive.ChangeDisk([&](bool& abort) { Archive.RequestNthDisk(Archive.CurrentDisk + 1, abort); });
    }

    Archive.Stream->SetPosition(Item.LocalHeaderOffset());
    TArcZipLocalFileHeader local;
    local.Read(*Archive.Stream);

    std::string name = ReduceMemberName(Name);
    bool folderEntry = !name.empty() && name.back() == '/';
    if (!(Archive.ExtractOptions & eoRestorePath)) {
        if (folderEntry)
            return; // without paths a folder entry stands for nothing
        name = ExtractFileName(name);
    }
    std::string target = JoinBase(Archive.BaseFolder(), name);

    std::string folder = ExtractFileDir(target);
    if (!folder.empty() && !FolderExists(folder)) {
        if (!(Archive.ExtractOptions & eoCreateDirs))
            throw EArcNoSuchDirectory();
        WalkInsideBase(Archive.BaseFolder(), target, true);
    }

    // A folder entry has nothing to write once its folder is there.
    if (folderEntry) {
        WalkInsideBase(Archive.BaseFolder(), target, false);
        return;
    }

    if (FileOrLinkExists(target) && Archive.OnConfirmOverwrite) {
        bool confirm = true;
        Archive.OnConfirmOverwrite(target, confirm);
        if (!confirm)
            return;
    }

    // The last check before the file is opened, also of a path the handler may have changed.
    WalkInsideBase(Archive.BaseFolder(), target, false);
    struct stat st;
    if (::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
        ::unlink(target.c_str()); // write a file of our own, not through a link
    auto output = std::make_unique<TFileStream>(target, fmCreate);

    std::unique_ptr<TArcUnzipHelper> helper;
    auto finish = [&] {
        if (Archive.Spanned && helper)
            Archive.CurrentDisk = helper->CurrentDisk;
        helper.reset();
        output.reset();
    };
    try {
        if (Item.Encrypted()) {
            // Members written with a data descriptor check against the time: their CRC was not
            // known when the encryption header was made.
            uint32_t check = (Item.GeneralFlags() & 8) ? uint32_t(Item.Header.LastModTime) << 16 : Item.Crc32();
            Item.Decoder = std::make_unique<TArcZDecoder>(Archive.Password, true, check, &Archive.Stream);
            Item.Decoder->OnNeedPassword = Archive.OnNeedPassword;
            Item.Decoder->Retries = Archive.PasswordRetries;
        }
        helper = std::make_unique<TArcUnzipHelper>(&Archive.Stream, Item.Decoder.get(), *output);
        helper->CompressedSize = Item.CompressedSize();
        helper->UncompressedSize = Item.UncompressedSize();
        helper->Method = uint8_t(Item.Method() > 255 ? 255 : Item.Method());
        helper->Dictionary = Item.ImplodeDictionary();
        helper->Trees = Item.ImplodeTrees();
        helper->ProgressRoute = Archive.ProgressRoute;
        helper->DiskHandler = Archive.OnRequestNthDisk;
        if (Archive.Spanned) {
            helper->ArchiveFileName = Archive.ArchiveFileName;
            helper->CurrentDisk = Archive.CurrentDisk;
            helper->LastDisk = Archive.EndRecord.DiskNumber;
            helper->Spanned = true;
            helper->OpenMode = Archive.OpenMode;
        }
        uint32_t crc = helper->Execute();
        if (crc != Item.Crc32())
            throw EArcZipBadCRC();
        SetDosTime(output->Handle(), Item.Header.LastModDate, Item.Header.LastModTime);
    } catch (const EArcUserAbort&) {
        finish();
        Archive.Status = asInvalid;
        ::unlink(target.c_str());
        throw;
    } catch (...) {
        finish();
        ::unlink(target.c_str());
        throw;
    }
    finish();
}
