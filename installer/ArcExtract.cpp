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
#include <utility>
#include <vector>

namespace {

std::string JoinBase(const std::string& base, const std::string& name)
{
    if (base.empty())
        return name;
    return base.back() == '/' ? base + name : base + "/" + name;
}

// The class library's file-creation error, with the reason when there is one to give.
[[noreturn]] void RefusePath(const std::string& target, const std::string& reason = "")
{
    throw EFCreateError("Cannot create file " + target + (reason.empty() ? "" : ". " + reason));
}

const char* const LinkInPlace = "A link is in its place";
const char* const OtherInPlace = "Something else is in its place";

std::string LowerAscii(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return s;
}

// The spelling under which the open folder holds name without regard to case, or empty when
// it holds none. The names of the folder last asked are kept with the archive, by the folder's
// device and inode, so a folder of many members is read once; an install is the only writer of
// its folders while it runs, and what it makes there is added.
std::string SpellingIn(TArcZipArchive& Archive, int folder, const std::string& name)
{
    struct stat st;
    if (::fstat(folder, &st) != 0)
        return std::string();
    const TArcZipArchive::TArcFolderId id{uint64_t(st.st_dev), uint64_t(st.st_ino)};
    if (!Archive.NamesKept || Archive.NamesFolder.Device != id.Device || Archive.NamesFolder.Inode != id.Inode) {
        Archive.NamesKept = false;
        Archive.NamesInFolder.clear();
        for (const std::string& there : NamesInOpenFolder(folder))
            Archive.NamesInFolder.emplace(LowerAscii(there), there);
        Archive.NamesFolder = id;
        Archive.NamesKept = true;
    }
    const auto it = Archive.NamesInFolder.find(LowerAscii(name));
    return it == Archive.NamesInFolder.end() ? std::string() : it->second;
}

// Adds a name made in the open folder to the names kept of it.
void KeepMadeName(TArcZipArchive& Archive, int folder, const std::string& name)
{
    struct stat st;
    if (Archive.NamesKept && ::fstat(folder, &st) == 0 && Archive.NamesFolder.Device == uint64_t(st.st_dev) &&
        Archive.NamesFolder.Inode == uint64_t(st.st_ino))
        Archive.NamesInFolder.emplace(LowerAscii(name), name);
}

// Why name in the open folder is no folder to go through: a link, or something else (with
// create, the system's reason; without, the folder is not there).
[[noreturn]] void RefuseFolder(int folder, const std::string& name, const std::string& target, int error, bool create)
{
    struct stat st;
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
        RefusePath(target, LinkInPlace);
    if (!create)
        throw EArcNoSuchDirectory();
    throw EInOutError(std::strerror(error), error);
}

// Opens the folder part of target, found from the base folder one name at a time, each opened
// relative to the folder before it and never through a link: a link anywhere on the way, put
// there before or while the extraction runs, refuses the member, so nothing is written outside
// the base folder. With create, missing folders are made. In the emulated Windows tree a name
// is found without regard to case. file gets the last name of target (empty for a folder
// entry, whose names are all folders).
TArcFolderHandle OpenMemberFolder(TArcZipArchive& Archive, const std::string& target, bool folderEntry, bool create,
                                  std::string& file)
{
    const std::string& base = Archive.BaseFolder();
    const std::string prefix = base.empty() ? std::string() : (base.back() == '/' ? base : base + "/");
    if (target.compare(0, prefix.size(), prefix) != 0)
        RefusePath(target);
    const std::string rel = target.substr(prefix.size());
    if (rel.empty() || rel[0] == '/')
        RefusePath(target);
    const std::string root = MorvantisRootPath() + "/";
    const bool caseless = target.compare(0, root.size(), root) == 0;

    // The base folder is opened once for the members that go there; the walk starts from it.
    if (Archive.BaseHandle.Get() < 0 || Archive.BaseHandleFolder != base) {
        Archive.BaseHandle =
            TArcFolderHandle(::open(base.empty() ? "." : base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (Archive.BaseHandle.Get() < 0)
            throw EInOutError(std::strerror(errno), errno);
        Archive.BaseHandleFolder = base;
    }
    int at = Archive.BaseHandle.Get();
    TArcFolderHandle folder;
    // The folder of the file, a descriptor of its own also when it is the base folder.
    auto found = [&] {
        if (folder.Get() < 0) {
            folder = TArcFolderHandle(::fcntl(at, F_DUPFD_CLOEXEC, 0));
            if (folder.Get() < 0)
                throw EInOutError(std::strerror(errno), errno);
        }
        return std::move(folder);
    };
    size_t start = 0;
    for (;;) {
        const size_t end = rel.find('/', start);
        const std::string part = rel.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (part == "..")
            RefusePath(target);
        if (end == std::string::npos && !folderEntry) {
            if (part.empty() || part == ".")
                RefusePath(target);
            file = part;
            return found();
        }
        if (!part.empty() && part != ".") {
            const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
            std::string name = part;
            auto open = [&](int& error) {
                const int fd = ::openat(at, name.c_str(), flags);
                error = fd < 0 ? errno : 0;
                return fd;
            };
            int error = 0;
            int next = open(error);
            if (error == ENOENT && caseless) {
                if (std::string other = SpellingIn(Archive, at, part); !other.empty()) {
                    name = other;
                    next = open(error);
                }
            }
            if (error == ENOENT) {
                if (!create)
                    throw EArcNoSuchDirectory();
                if (::mkdirat(at, name.c_str(), 0755) != 0 && errno != EEXIST)
                    throw EInOutError(std::strerror(errno), errno);
                KeepMadeName(Archive, at, name);
                // What is there now: the folder made here, or whatever came first.
                next = open(error);
            }
            if (next < 0)
                RefuseFolder(at, name, target, error, create);
            folder = TArcFolderHandle(next);
            at = folder.Get();
        }
        if (end == std::string::npos)
            return found();
        start = end + 1;
    }
}

// The spelling under which the open folder holds the member's file: its own when it is there
// or when no spelling of it is there (a new file), else the other spelling there.
std::string MemberFileName(TArcZipArchive& Archive, int folder, const std::string& target, const std::string& name)
{
    struct stat st;
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        return name;
    const std::string root = MorvantisRootPath() + "/";
    if (target.compare(0, root.size(), root) != 0)
        return name;
    const std::string other = SpellingIn(Archive, folder, name);
    return other.empty() ? name : other;
}

// Makes the member's file in the open folder as a new file. A plain file there, of whatever
// spelling, is removed first, so that the member never writes into a file that another name
// (a hard link) shares; a link in its place, or anything else that is not a plain file,
// refuses the member, and so does whatever is put there between the removal and the making.
int MakeMemberFile(TArcZipArchive& Archive, int folder, const std::string& target, const std::string& name)
{
    struct stat st;
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISREG(st.st_mode))
            RefusePath(target, S_ISLNK(st.st_mode) ? LinkInPlace : OtherInPlace);
        if (::unlinkat(folder, name.c_str(), 0) != 0 && errno != ENOENT)
            RefusePath(target, std::strerror(errno));
    }
    const int fd = ::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        const int e = errno;
        if (e == EEXIST || e == ELOOP) {
            const bool link = ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
            RefusePath(target, link ? LinkInPlace : OtherInPlace);
        }
        RefusePath(target, std::strerror(e));
    }
    KeepMadeName(Archive, folder, name);
    return fd;
}

void SetDosTime(int fd, uint16_t date, uint16_t time)
{
    const time_t t = DosDateTimeToTime(date, time);
    if (t == time_t(-1))
        return;
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = t;
    times[1].tv_nsec = 0;
    ::futimens(fd, times);
}

// The output of a member: its descriptor as a stream, the position kept here so that asking
// for it costs no call. A write that fails says why (a full disk, a file size limit).
class TMemberFile : public TStream {
public:
    explicit TMemberFile(int fd) : fd_(fd) {}
    ~TMemberFile() override { ::close(fd_); }
    TMemberFile(const TMemberFile&) = delete;
    TMemberFile& operator=(const TMemberFile&) = delete;

    int64_t Read(void* buffer, int64_t count) override
    {
        const int64_t done = ReadHandle(fd_, buffer, count);
        pos_ += done;
        return done;
    }
    int64_t Write(const void* buffer, int64_t count) override
    {
        errno = 0;
        const int64_t done = WriteHandle(fd_, buffer, count);
        pos_ += done;
        if (done < count && errno != 0)
            throw EWriteError("Stream write error. " + std::string(std::strerror(errno)));
        return done;
    }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override
    {
        if (origin == soFromCurrent && offset == 0)
            return pos_;
        const int whence = origin == soFromCurrent ? SEEK_CUR : origin == soFromEnd ? SEEK_END : SEEK_SET;
        const off_t r = ::lseek(fd_, off_t(offset), whence);
        if (r < 0)
            return -1;
        pos_ = int64_t(r);
        return pos_;
    }
    void SetSize(int64_t newSize) override
    {
        if (::ftruncate(fd_, off_t(newSize)) != 0)
            throw EStreamError("Stream write error");
        if (pos_ > newSize)
            Seek(newSize, soFromBeginning);
    }
    int Handle() const { return fd_; }

private:
    int fd_;
    int64_t pos_ = 0;
};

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

    const bool create = (Archive.ExtractOptions & eoCreateDirs) != 0;
    std::string file;
    TArcFolderHandle folder = OpenMemberFolder(Archive, target, folderEntry, create, file);
    // A folder entry has nothing to write once its folder is there.
    if (folderEntry)
        return;

    std::string spelt = MemberFileName(Archive, folder.Get(), target, file);
    struct stat st;
    if (Archive.OnConfirmOverwrite && ::fstatat(folder.Get(), spelt.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        !S_ISDIR(st.st_mode)) {
        bool confirm = true;
        const std::string asked = target;
        Archive.OnConfirmOverwrite(target, confirm);
        if (!confirm)
            return;
        // The handler may have named another path: it is found from the base folder as well.
        if (target != asked) {
            folder = OpenMemberFolder(Archive, target, false, create, file);
            spelt = MemberFileName(Archive, folder.Get(), target, file);
        }
    }
    const int outputHandle = MakeMemberFile(Archive, folder.Get(), target, spelt);
    std::unique_ptr<TStream> output = std::make_unique<TMemberFile>(outputHandle);
    // A member that fails is removed from the folder it was made in, wherever its path leads now.
    auto remove = [&] { ::unlinkat(folder.Get(), spelt.c_str(), 0); };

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
        SetDosTime(outputHandle, Item.Header.LastModDate, Item.Header.LastModTime);
    } catch (const EArcUserAbort&) {
        finish();
        Archive.Status = asInvalid;
        remove();
        throw;
    } catch (...) {
        finish();
        remove();
        throw;
    }
    finish();
}
