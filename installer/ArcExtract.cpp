#include "installer/ArcExtract.h"

#include "installer/ArcUnzipHelper.h"
#include "installer/ArcUtils.h"
#include "installer/ArcZDecoder.h"
#include "platform/base/FileUtils.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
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

// The class library's file-creation error, with the reason when there is one to give.
[[noreturn]] void RefusePath(const std::string& target, const std::string& reason = "")
{
    throw EFCreateError("Cannot create file " + target + (reason.empty() ? "" : ". " + reason));
}

// What WalkInsideBase looks at: only the names (no "..", inside the base folder), or also every
// folder on the way, or also making the missing ones.
enum class TWalk { Names, Folders, MakeFolders };

// Remembers a folder that the link check found (or made) as a real folder under base.
void RememberFolder(TArcZipArchive& Archive, const std::string& base, const std::string& path, const struct stat& st)
{
    if (Archive.VerifiedBase != base) {
        Archive.VerifiedFolders.clear();
        Archive.VerifiedBase = base;
    }
    Archive.VerifiedFolders[path] = {uint64_t(st.st_dev), uint64_t(st.st_ino)};
}

// Whether folder is one the link check verified under base and its path still leads to that
// very folder: one stat instead of a walk from the base folder for every member. A link put in
// place of a verified folder, or of one above it, leads elsewhere, and the member's folders are
// walked (and refused) again.
bool KnownFolder(const TArcZipArchive& Archive, const std::string& base, const std::string& folder)
{
    if (Archive.VerifiedBase != base)
        return false;
    const auto it = Archive.VerifiedFolders.find(folder);
    if (it == Archive.VerifiedFolders.end())
        return false;
    struct stat st;
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && uint64_t(st.st_dev) == it->second.Device &&
           uint64_t(st.st_ino) == it->second.Inode;
}

// Walks the folders between the base folder and target's file name. Each must be a real
// folder, never a link already there, so that nothing is written outside the base folder; with
// MakeFolders, missing folders are made. The folders found are remembered with the archive.
void WalkInsideBase(TArcZipArchive& Archive, const std::string& base, const std::string& target, TWalk walk)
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
        if (walk != TWalk::Names && !part.empty() && part != ".") {
            struct stat st;
            if (::lstat(path.c_str(), &st) != 0) {
                if (walk != TWalk::MakeFolders)
                    throw EArcNoSuchDirectory();
                if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST)
                    throw EInOutError(std::strerror(errno), errno);
                // What is there now: the folder made here, or whatever came first.
                if (::lstat(path.c_str(), &st) != 0)
                    throw EInOutError(std::strerror(errno), errno);
            }
            if (S_ISLNK(st.st_mode))
                RefusePath(target);
            if (!S_ISDIR(st.st_mode)) {
                if (walk == TWalk::MakeFolders)
                    throw EInOutError(std::strerror(ENOTDIR), ENOTDIR);
                RefusePath(target);
            }
            RememberFolder(Archive, base, path, st);
        }
        path += '/';
        start = end + 1;
    }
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

std::string LowerAscii(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return s;
}

// A member's file that is not there by its own spelling, in the emulated Windows tree, where
// names are found without regard to case: when the folder holds no other spelling of it either,
// it is made here as a new file (never through a link) and its descriptor returned; else -1, and
// the caller opens it the usual way, which finds the other spelling. The folder's names are read
// once and kept with the archive, so a new file costs no reading of its whole folder; an install
// is the only writer of its folders while it runs.
int MakeNewMemberFile(TArcZipArchive& Archive, const std::string& target)
{
    const size_t cut = target.rfind('/');
    if (cut == std::string::npos)
        return -1;
    const std::string folder = target.substr(0, cut), name = target.substr(cut + 1);
    if (name.empty() || name == "." || name == "..")
        return -1;
    // The folder whose names are kept was found inside the emulated tree already.
    if (Archive.NamesFolder.empty() || Archive.NamesFolder != folder) {
        const std::string root = MorvantisRootPath() + "/";
        if (target.compare(0, root.size(), root) != 0 || cut < root.size() - 1)
            return -1;
        Archive.NamesFolder.clear();
        Archive.NamesInFolder.clear();
        DIR* d = ::opendir(folder.c_str());
        if (!d)
            return -1;
        while (dirent* e = ::readdir(d))
            Archive.NamesInFolder.emplace(LowerAscii(e->d_name), e->d_name);
        ::closedir(d);
        Archive.NamesFolder = folder;
    }
    const std::string key = LowerAscii(name);
    if (Archive.NamesInFolder.count(key))
        return -1;
    const int fd = ::open(target.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0)
        Archive.NamesInFolder.emplace(key, name);
    return fd;
}

// Opens a member's file for writing: made new when no spelling of it is there, else the file
// there, of whatever spelling, emptied. It is never opened through a link: a link in its place,
// by its own or by another spelling, or anything else that is not a plain file, refuses the
// member. path gets the file opened.
int OpenMemberFile(TArcZipArchive& Archive, const std::string& target, std::string& path)
{
    if (const int fd = MakeNewMemberFile(Archive, target); fd >= 0) {
        path = target;
        return fd;
    }
    path = ResolvePathCase(target);
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        RefusePath(target, S_ISLNK(st.st_mode) ? "A link is in its place" : "Something else is in its place");
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0) {
        const int e = errno;
        RefusePath(target, e == ELOOP ? std::string("A link is in its place") : std::string(std::strerror(e)));
    }
    // What was put there between the look and the open is refused as well.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        RefusePath(target, "Something else is in its place");
    }
    return fd;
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

    const std::string base = Archive.BaseFolder();
    std::string folder = ExtractFileDir(target);
    // A folder verified for an earlier member that still leads to the same folder is neither
    // looked for nor walked again.
    const bool known = !folder.empty() && KnownFolder(Archive, base, folder);
    bool walked = false;
    if (!known && !folder.empty() && !FolderExists(folder)) {
        if (!(Archive.ExtractOptions & eoCreateDirs))
            throw EArcNoSuchDirectory();
        Archive.NamesFolder.clear(); // a folder made here is a new name in its parent
        WalkInsideBase(Archive, base, target, TWalk::MakeFolders);
        walked = true;
    }

    // A folder entry has nothing to write once its folder is there.
    if (folderEntry) {
        WalkInsideBase(Archive, base, target, known || walked ? TWalk::Names : TWalk::Folders);
        return;
    }

    struct stat st;
    const bool there = ::lstat(target.c_str(), &st) == 0;
    bool asked = false;
    if (there && !S_ISDIR(st.st_mode) && Archive.OnConfirmOverwrite) {
        bool confirm = true;
        Archive.OnConfirmOverwrite(target, confirm);
        if (!confirm)
            return;
        asked = true;
    }

    // The last check before the file is opened: after the handler, which may have changed the
    // path or what is on disk, the whole walk; the open itself looks at the file.
    if (asked)
        WalkInsideBase(Archive, base, target, TWalk::Folders);
    else
        WalkInsideBase(Archive, base, target, known || walked ? TWalk::Names : TWalk::Folders);
    std::string written;
    const int outputHandle = OpenMemberFile(Archive, target, written);
    std::unique_ptr<TStream> output = std::make_unique<TMemberFile>(outputHandle);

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
        ::unlink(written.c_str());
        throw;
    } catch (...) {
        finish();
        ::unlink(written.c_str());
        throw;
    }
    finish();
}
