#include "installer/ArcZipArchive.h"

#include "installer/ArcUtils.h"
#include "installer/ArcZDecoder.h"
#include "platform/base/ByteStream.h"

#include <algorithm>
#include <cstring>

std::function<void(const std::string& Caption, const std::string& Text)> ArcDiskPrompt;

namespace {

std::string ReadBytes(TStream& stream, size_t count)
{
    std::string s(count, '\0');
    if (count)
        stream.ReadBuffer(s.data(), int64_t(count));
    return s;
}

// Names end at their first NUL byte, whatever their stored length says.
std::string CutAtNul(std::string s)
{
    size_t p = s.find('\0');
    if (p != std::string::npos)
        s.resize(p);
    return s;
}

// Reads a fixed-size record and checks its signature; the reader stands behind the signature.
ByteReader ReadRecord(TStream& stream, uint8_t* buf, size_t size, uint32_t signature)
{
    stream.ReadBuffer(buf, int64_t(size));
    ByteReader in(buf, size);
    if (in.u32() != signature)
        throw EArcZipInvalid();
    return in;
}

// Reads the directory's many small records through one buffer of 4096 bytes, so that a
// directory costs a few file calls rather than several for each entry. When it goes away the
// stream it reads from is left just behind the last byte taken.
class TArcReadAhead : public TStream {
public:
    explicit TArcReadAhead(TStream& stream) : stream_(stream), pos_(stream.Position()) {}
    ~TArcReadAhead() override
    {
        try {
            stream_.SetPosition(pos_);
        } catch (...) {
            // A destructor must not throw; the next read of the stream sets its own position.
        }
    }

    int64_t Read(void* buffer, int64_t count) override
    {
        auto* out = static_cast<uint8_t*>(buffer);
        int64_t done = 0;
        while (done < count) {
            if (pos_ < start_ || pos_ >= start_ + length_) {
                stream_.SetPosition(pos_);
                start_ = pos_;
                length_ = std::max<int64_t>(0, stream_.Read(buf_, sizeof buf_));
                if (length_ == 0)
                    break;
            }
            int64_t n = std::min(count - done, start_ + length_ - pos_);
            std::memcpy(out + done, buf_ + (pos_ - start_), size_t(n));
            pos_ += n;
            done += n;
        }
        return done;
    }
    int64_t Write(const void*, int64_t) override { return 0; }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override
    {
        int64_t base = origin == soFromCurrent ? pos_ : origin == soFromEnd ? stream_.Size() : 0;
        pos_ = std::max<int64_t>(0, base + offset);
        return pos_;
    }
    int64_t Size() override { return stream_.Size(); }

private:
    TStream& stream_;
    int64_t pos_;
    int64_t start_ = 0;
    int64_t length_ = 0;
    uint8_t buf_[4096];
};

// The archive file while its members are read: they lie one after another, so their headers
// and small members come from one buffer, a file call for many members instead of a seek and
// reads for each; reads as large as the buffer go straight to the file.
class TArcMemberReader : public TStream {
public:
    explicit TArcMemberReader(std::unique_ptr<TStream> file) : file_(std::move(file)), pos_(file_->Position())
    {
        filePos_ = pos_;
    }

    int64_t Read(void* buffer, int64_t count) override
    {
        auto* out = static_cast<uint8_t*>(buffer);
        int64_t done = 0;
        while (done < count) {
            if (pos_ >= start_ && pos_ < start_ + length_) {
                const int64_t n = std::min(count - done, start_ + length_ - pos_);
                std::memcpy(out + done, buf_.get() + (pos_ - start_), size_t(n));
                pos_ += n;
                done += n;
                continue;
            }
            if (filePos_ != pos_) {
                file_->SetPosition(pos_);
                filePos_ = pos_;
            }
            if (count - done >= BufferSize) {
                const int64_t got = std::max<int64_t>(0, file_->Read(out + done, count - done));
                pos_ += got;
                filePos_ = pos_;
                return done + got;
            }
            if (!buf_)
                buf_.reset(new uint8_t[BufferSize]);
            start_ = pos_;
            length_ = std::max<int64_t>(0, file_->Read(buf_.get(), BufferSize));
            filePos_ = pos_ + length_;
            if (length_ == 0)
                break;
        }
        return done;
    }
    int64_t Write(const void* buffer, int64_t count) override
    {
        length_ = 0;
        file_->SetPosition(pos_);
        const int64_t done = file_->Write(buffer, count);
        pos_ = filePos_ = file_->Position();
        return done;
    }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override
    {
        const int64_t base = origin == soFromCurrent ? pos_ : origin == soFromEnd ? file_->Size() : 0;
        if (base + offset < 0)
            return -1;
        pos_ = base + offset;
        return pos_;
    }
    int64_t Size() override { return file_->Size(); }
    void SetSize(int64_t newSize) override
    {
        length_ = 0;
        file_->SetSize(newSize);
        filePos_ = -1;
    }

private:
    static constexpr int64_t BufferSize = 1 << 16;
    std::unique_ptr<TStream> file_;
    std::unique_ptr<uint8_t[]> buf_;
    int64_t pos_;
    int64_t filePos_; // the file's own position, -1 when not known
    int64_t start_ = 0;
    int64_t length_ = 0;
};

void ShowDiskPrompt(const std::string& text)
{
    if (ArcDiskPrompt)
        ArcDiskPrompt(ArcText(11, 80), text);
}

} // namespace

// The fields both headers share, from "version needed to extract" to "uncompressed size".
void TArcZipFileHeader::ReadShared(ByteReader& in)
{
    VersionNeeded = in.u16();
    Flags = in.u16();
    Method = in.u16();
    LastModTime = in.u16();
    LastModDate = in.u16();
    Crc32 = in.u32();
    CompressedSize = in.u32();
    UncompressedSize = in.u32();
}

void TArcZipLocalFileHeader::Read(TStream& stream)
{
    uint8_t b[30];
    ByteReader in = ReadRecord(stream, b, sizeof b, Signature);
    ReadShared(in);
    uint16_t nameLength = in.u16();
    uint16_t extraLength = in.u16();
    std::string both = ReadBytes(stream, size_t(nameLength) + extraLength); // one file call
    FileName = CutAtNul(both.substr(0, nameLength));
    ExtraField = both.substr(nameLength);
}

void TArcZipDirectoryFileHeader::Read(TStream& stream)
{
    uint8_t b[46];
    ByteReader in = ReadRecord(stream, b, sizeof b, Signature);
    VersionMadeBy = in.u16();
    ReadShared(in);
    uint16_t nameLength = in.u16();
    uint16_t extraLength = in.u16();
    uint16_t commentLength = in.u16();
    DiskNumberStart = in.u16();
    InternalAttributes = in.u16();
    ExternalAttributes = in.u32();
    LocalHeaderOffset = in.u32();
    FileName = CutAtNul(ReadBytes(stream, nameLength));
    ExtraField = ReadBytes(stream, extraLength);
    FileComment = ReadBytes(stream, commentLength);
}

void TArcZipDirectoryFileFooter::Read(TStream& stream)
{
    uint8_t b[22];
    ByteReader in = ReadRecord(stream, b, sizeof b, Mark);
    DiskNumber = in.u16();
    StartDiskNumber = in.u16();
    EntriesOnDisk = in.u16();
    TotalEntries = in.u16();
    DirectorySize = in.u32();
    DirectoryOffset = in.u32();
    ZipComment = ReadBytes(stream, in.u16());
}

TArcZipItem::TArcZipItem() = default;
TArcZipItem::~TArcZipItem() = default;

void ArcChangeDisk(std::unique_ptr<TStream>& stream, const std::string& fileName, unsigned mode,
                   const std::function<void(bool& Abort)>& request)
{
    if (!dynamic_cast<TFileStream*>(stream.get()))
        throw EArcZipBadSpanStream();
    stream.reset();
    bool abort = false;
    request(abort);
    if (abort)
        throw EArcUserAbort();
    stream = std::make_unique<TFileStream>(fileName, mode == fmCreate ? unsigned(fmOpenRead) : mode);
}

TArcZipArchive::TArcZipArchive(const std::string& FileName, unsigned Mode) : TArcArchive(FileName, Mode) {}

TArcZipArchive::TArcZipArchive(std::unique_ptr<TStream> stream, const std::string& FileName, unsigned Mode)
    : TArcArchive(std::move(stream), FileName, Mode)
{
}

TArcZipItem* TArcZipArchive::ItemAt(int Index) const
{
    if (Index < 0 || Index >= ItemCount())
        throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
    return static_cast<TArcZipItem*>(Items[size_t(Index)].get());
}

void TArcZipArchive::ChangeDisk(const std::function<void(bool& Abort)>& request)
{
    try {
        ArcChangeDisk(Stream, ArchiveFileName, OpenMode, request);
    } catch (const EArcUserAbort&) {
        Status = asInvalid;
        throw;
    }
}

int64_t TArcZipArchive::FindEndRecord()
{
    static const uint8_t mark[4] = {0x50, 0x4B, 0x05, 0x06};
    int64_t size = Stream->Size();
    int64_t distance = 0;
    int64_t window = 28;
    uint8_t buf[32];
    for (;;) {
        distance += 28;
        if (distance > size)
            distance = size;
        if (distance > 2048)
            throw EArcZipInvalid();
        int64_t n = std::min(window, size);
        Stream->SetPosition(size - distance);
        Stream->ReadBuffer(buf, n);
        for (int64_t i = 0; i + 4 <= n; ++i) {
            if (std::memcmp(buf + i, mark, 4) == 0) {
                int64_t pos = size - distance + i;
                Stream->SetPosition(pos);
                return pos;
            }
        }
        if (distance == size)
            throw EArcZipInvalid();
        window = 32;
    }
}

void TArcZipArchive::LoadArchive()
{
    // A directory that fails part of the way keeps none of its items: a half list would
    // otherwise be extracted and listed as if it were the whole archive.
    try {
        ReadDirectory();
    } catch (...) {
        Items.clear();
        throw;
    }
}

void TArcZipArchive::ReadDirectory()
{
    Items.clear();
    int64_t size = Stream->Size();
    if (size == 0)
        return;

    uint8_t magic[4] = {0, 0, 0, 0};
    Stream->SetPosition(0);
    Stream->Read(magic, 4);
    // A setup program here is an ELF file; its appended archive is read like one behind "MZ".
    bool mz = magic[0] == 'M' && magic[1] == 'Z';
    bool elf = magic[0] == 0x7F && magic[1] == 'E' && magic[2] == 'L' && magic[3] == 'F';
    bool pk = magic[0] == 'P' && magic[1] == 'K';
    Executable = mz || elf;
    if (pk && ByteReader(magic, 4).u32() == 0x08074B50) {
        Spanned = true;
        ChangeDisk([this](bool& abort) { RequestLastDisk(abort); });
    }

    int64_t endPos = FindEndRecord();
    if (!Executable && !pk)
        Spanned = true; // taken to be the last disk of a set
    EndRecord.Read(*Stream);
    CurrentDisk = EndRecord.DiskNumber;

    if (Spanned && EndRecord.DiskNumber != EndRecord.StartDiskNumber) {
        CurrentDisk = EndRecord.StartDiskNumber;
        ChangeDisk([this](bool& abort) { RequestNthDisk(CurrentDisk + 1, abort); });
    }

    Stream->SetPosition(EndRecord.DirectoryOffset);
    auto reader = std::make_unique<TArcReadAhead>(*Stream);
    int count = 0;
    int64_t smallestOffset = -1;
    bool abort = false;
    for (;;) {
        int64_t pos = reader->Position();
        if (CurrentDisk == EndRecord.DiskNumber) {
            if (pos == endPos)
                break;
            // A directory that overlaps the end record is damaged; reading on would take the
            // end record and what follows for headers.
            if (pos > endPos)
                throw EArcZipInvalid();
        }
        if (Spanned && EndRecord.DiskNumber > CurrentDisk && count == EndRecord.EntriesOnDisk) {
            ++CurrentDisk;
            reader.reset();
            ChangeDisk([this](bool& abort) { RequestNthDisk(CurrentDisk + 1, abort); });
            reader = std::make_unique<TArcReadAhead>(*Stream);
        }
        // The progress below divides by the entry count, which a damaged record may give as 0.
        if (EndRecord.TotalEntries == 0)
            throw EArcZipInvalid();
        auto item = std::make_unique<TArcZipItem>();
        item->Header.Read(*reader);
        // Without the UTF-8 flag a name is in the DOS code page, and the rest of the system,
        // paths on disk included, works in UTF-8. Archivers on Unix hosts store the bytes of
        // their own file names instead, which are UTF-8 already and stay as they are.
        bool unixHost = (item->Header.VersionMadeBy >> 8) == 3;
        if (!(item->Header.Flags & 0x800) && !unixHost)
            item->Header.FileName = Cp437ToUtf8(item->Header.FileName);
        item->FStoredName = item->Header.FileName;
        item->LastModTime = item->Header.LastModTime;
        item->LastModDate = item->Header.LastModDate;
        item->DiskFileName = item->Header.FileName;
        std::replace(item->DiskFileName.begin(), item->DiskFileName.end(), '/', '\\');
        item->State = 1;
        if (Executable && (smallestOffset < 0 || item->Header.LocalHeaderOffset < smallestOffset))
            smallestOffset = item->Header.LocalHeaderOffset;
        Items.push_back(std::move(item));
        ++count;
        NotifyArchiveProgress(uint8_t(PercentOf(count, EndRecord.TotalEntries)), abort);
        if (abort) {
            Status = asInvalid;
            throw EArcUserAbort();
        }
    }
    reader.reset();
    NotifyArchiveProgress(100, abort);
    if (Executable)
        StubSize = smallestOffset < 0 ? 0 : smallestOffset;
    Dirty = false;
}

void TArcZipArchive::ExtractItem(int Index, const std::string& Name)
{
    if (!ExtractHandler)
        throw EArcZipNoExtraction();
    // A set of disks keeps its file stream, which a change of disk replaces.
    if (!Spanned && dynamic_cast<TFileStream*>(Stream.get()))
        Stream = std::make_unique<TArcMemberReader>(std::move(Stream));
    ExtractHandler(*this, *ItemAt(Index), Name);
}

void TArcZipArchive::RequestLastDisk(bool& Abort)
{
    Abort = false;
    if (OnRequestLastDisk)
        OnRequestLastDisk(this, Abort);
    else
        ShowDiskPrompt(ArcText(12, 255));
}

void TArcZipArchive::RequestNthDisk(int DiskNumber, bool& Abort)
{
    Abort = false;
    if (OnRequestNthDisk)
        OnRequestNthDisk(this, uint8_t(DiskNumber), Abort);
    else
        ShowDiskPrompt(ArcFormat(ArcText(14, 255), {std::to_string(DiskNumber)}));
}
