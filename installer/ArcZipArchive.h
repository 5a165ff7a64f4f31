#pragma once
// The zip archive: its records as read from the file, the search for the end of the central
// directory, archives behind a program file, spanned sets with their disk requests.

#include "installer/ArcArchive.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>
#include <unordered_map>
#include <utility>

class ByteReader;
class TArcZDecoder;
class TArcZipArchive;
class TArcZipItem;

// The fields that local and central headers share.
class TArcZipFileHeader {
public:
    explicit TArcZipFileHeader(uint32_t signature) : Signature(signature) {}
    virtual ~TArcZipFileHeader() = default;

    uint32_t Signature;
    uint16_t VersionNeeded = 0;
    uint16_t Flags = 0;
    uint16_t Method = 0;
    uint16_t LastModTime = 0;
    uint16_t LastModDate = 0;
    uint32_t Crc32 = 0;
    uint32_t CompressedSize = 0;
    uint32_t UncompressedSize = 0;
    std::string FileName; // cut at its first NUL byte
    std::string ExtraField;

    // Reads the record at the stream's position and leaves the stream behind it; a wrong
    // signature raises EArcZipInvalid, a short file EReadError.
    virtual void Read(TStream& stream) = 0;

protected:
    // The shared fields, read from where the record's reader stands.
    void ReadShared(ByteReader& in);
};

class TArcZipLocalFileHeader : public TArcZipFileHeader {
public:
    static constexpr uint32_t Mark = 0x04034B50;
    TArcZipLocalFileHeader() : TArcZipFileHeader(Mark) {}
    void Read(TStream& stream) override;
};

class TArcZipDirectoryFileHeader : public TArcZipFileHeader {
public:
    static constexpr uint32_t Mark = 0x02014B50;
    TArcZipDirectoryFileHeader() : TArcZipFileHeader(Mark) {}
    void Read(TStream& stream) override;

    uint16_t VersionMadeBy = 0;
    std::string FileComment;
    uint16_t DiskNumberStart = 0;
    uint16_t InternalAttributes = 0;
    uint32_t ExternalAttributes = 0;
    uint32_t LocalHeaderOffset = 0;
};

// The end of central directory record.
class TArcZipDirectoryFileFooter {
public:
    static constexpr uint32_t Mark = 0x06054B50;
    void Read(TStream& stream);

    uint16_t DiskNumber = 0;
    uint16_t StartDiskNumber = 0;
    uint16_t EntriesOnDisk = 0;
    uint16_t TotalEntries = 0;
    uint32_t DirectorySize = 0;
    uint32_t DirectoryOffset = 0;
    std::string ZipComment;
};

class TArcZipDataDescriptor {
public:
    uint32_t Crc32 = 0;
    uint32_t CompressedSize = 0;
    uint32_t UncompressedSize = 0;
};

class TArcZipItem : public TArcArchiveItem {
public:
    TArcZipItem();
    ~TArcZipItem() override;

    int64_t CompressedSize() const override { return Header.CompressedSize; }
    std::string StoredName() const override { return Header.FileName; }
    int64_t UncompressedSize() const override { return Header.UncompressedSize; }
    void SetCompressedSize(int64_t v) override { Header.CompressedSize = uint32_t(v); }
    void SetStoredName(const std::string& v) override { Header.FileName = v; }
    void SetUncompressedSize(int64_t v) override { Header.UncompressedSize = uint32_t(v); }

    uint16_t VersionNeeded() const { return Header.VersionNeeded; }
    uint16_t GeneralFlags() const { return Header.Flags; }
    uint16_t Method() const { return Header.Method; }
    uint32_t Crc32() const { return Header.Crc32; }
    uint16_t DiskNumberStart() const { return Header.DiskNumberStart; }
    uint32_t LocalHeaderOffset() const { return Header.LocalHeaderOffset; }
    bool Encrypted() const { return (Header.Flags & 1) != 0; }
    // Imploded members only: the sliding dictionary (1 = 4 KB, 2 = 8 KB) and tree count.
    uint8_t ImplodeDictionary() const { return (Header.Flags & 2) ? 2 : 1; }
    uint8_t ImplodeTrees() const { return (Header.Flags & 4) ? 3 : 2; }

    TArcZipDirectoryFileHeader Header;
    std::unique_ptr<TArcZDecoder> Decoder;
};

using TArcExtractHandler = std::function<void(TArcZipArchive& Archive, TArcZipItem& Item, const std::string& Name)>;
using TArcNeedPasswordHandler = std::function<void(std::string& Password)>;
using TArcRequestDiskHandler = std::function<void(TArcObject* Sender, bool& Abort)>;
using TArcRequestNthDiskHandler = std::function<void(TArcObject* Sender, uint8_t DiskNumber, bool& Abort)>;

// Shows a disk prompt (caption, text) when no disk handler is set; the setup program points it
// at its message box. Without it the prompt is answered with OK at once.
extern std::function<void(const std::string& Caption, const std::string& Text)> ArcDiskPrompt;

// Releases a spanned set's stream, lets request ask for the next disk and reopens the file
// read-only; EArcZipBadSpanStream when the stream is not a file, EArcUserAbort on abort.
void ArcChangeDisk(std::unique_ptr<TStream>& stream, const std::string& fileName, unsigned mode,
                   const std::function<void(bool& Abort)>& request);

// A descriptor of a folder, closed when it goes.
class TArcFolderHandle {
public:
    TArcFolderHandle() = default;
    explicit TArcFolderHandle(int fd) : fd_(fd) {}
    ~TArcFolderHandle() { Reset(); }
    TArcFolderHandle(TArcFolderHandle&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    TArcFolderHandle& operator=(TArcFolderHandle&& other) noexcept
    {
        if (this != &other) {
            Reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    int Get() const { return fd_; }
    void Reset()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

class TArcZipArchive : public TArcArchive {
public:
    TArcZipArchive(const std::string& FileName, unsigned Mode);
    TArcZipArchive(std::unique_ptr<TStream> Stream, const std::string& FileName, unsigned Mode);

    int64_t StubSize = 0;
    TArcZipDirectoryFileFooter EndRecord;
    TArcExtractHandler ExtractHandler;
    bool Executable = false;
    TArcNeedPasswordHandler OnNeedPassword;
    std::string Password;
    uint8_t PasswordRetries = 3;
    bool Spanned = false;
    uint16_t CurrentDisk = 0;
    TArcRequestDiskHandler OnRequestLastDisk;
    TArcRequestNthDiskHandler OnRequestNthDisk;
    // The names in the emulated Windows folder the last member went to, by their lower-case
    // spelling: a new member is looked up here instead of reading the folder again for each
    // one. Filled when a member first goes to the folder, known by its device and inode; the
    // names made there are added.
    struct TArcFolderId {
        uint64_t Device = 0, Inode = 0;
    };
    bool NamesKept = false;
    TArcFolderId NamesFolder;
    std::unordered_map<std::string, std::string> NamesInFolder;
    // The base folder the members are extracted into, opened once: every member's folders are
    // opened from it one name at a time (the extraction's own part).
    std::string BaseHandleFolder;
    TArcFolderHandle BaseHandle;

    TArcZipItem* ItemAt(int Index) const;
    // Positions the stream on the end record and returns its position; EArcZipInvalid when
    // the last 2044 bytes hold none.
    int64_t FindEndRecord();

    void ExtractItem(int Index, const std::string& Name) override;
    void LoadArchive() override;
    void RequestLastDisk(bool& Abort) override;
    void RequestNthDisk(int DiskNumber, bool& Abort) override;

    // ArcChangeDisk on the archive's stream; an abort also makes the archive invalid.
    void ChangeDisk(const std::function<void(bool& Abort)>& request);

private:
    // The directory's records into the item list, from the end record on.
    void ReadDirectory();
};
