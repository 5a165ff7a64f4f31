/*
 * Byte streams with checked reads and writes. TStream builds buffer copies and little-endian
 * integer access on three virtual primitives, Read, Write and Seek. TFileStream maps those
 * primitives onto a POSIX file descriptor through ReadHandle and WriteHandle, which keep going
 * after interrupted or short transfers. TMemoryStream keeps a growable vector with its own
 * position, and TReadOnlyMemoryStream reads a borrowed buffer. The base Size seeks to learn the
 * size and then puts the position back.
 */
#include "platform/base/Streams.h"

#include "platform/base/Exceptions.h"
#include "platform/base/FileUtils.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int64_t TStream::Size()
{
    // Remembers the position, seeks to the end to learn the size, then restores the position: a
    // stream at 10 of 40 bytes returns 40 and is left at 10.
    int64_t pos = Seek(0, soFromCurrent);
    int64_t end = Seek(0, soFromEnd);
    Seek(pos, soFromBeginning);
    return end;
}

void TStream::SetSize(int64_t) { throw EStreamError("Stream size cannot be changed"); }

void TStream::Reserve(int64_t) {}

void TStream::ReadBuffer(void* buffer, int64_t count)
{
    // A negative count fails before Read is called, and so does a short read, as at the end of the
    // stream.
    if (count < 0 || Read(buffer, count) != count)
        throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, int64_t count)
{
    if (count < 0 || Write(buffer, count) != count)
        throw EWriteError("Stream write error");
}

int64_t TStream::CopyFrom(TStream& source, int64_t count)
{
    // A count of 0 rewinds the source and copies all of it; an empty source then copies nothing
    // and returns 0.
    if (count == 0) {
        source.SetPosition(0);
        count = source.Size();
    }
    // The buffer is at most 1 MiB (1 << 20), so 3 MiB moves in three chunks and a 100-byte copy
    // uses a 100-byte buffer.
    std::vector<uint8_t> buf(size_t(std::min<int64_t>(count, 1 << 20)));
    int64_t left = count;
    while (left > 0) {
        int64_t n = std::min<int64_t>(left, int64_t(buf.size()));
        // Each chunk goes through the checked calls, so a source that runs short raises EReadError
        // instead of copying less.
        source.ReadBuffer(buf.data(), n);
        WriteBuffer(buf.data(), n);
        left -= n;
    }
    return count;
}

uint8_t TStream::ReadByte()
{
    uint8_t b;
    ReadBuffer(&b, 1);
    return b;
}

uint16_t TStream::ReadWord()
{
    uint8_t b[2];
    ReadBuffer(b, 2);
    // Byte 0 is the low byte: the bytes 0x34 0x12 read as 0x1234.
    return uint16_t(b[0] | (b[1] << 8));
}

uint32_t TStream::ReadDWord()
{
    uint8_t b[4];
    ReadBuffer(b, 4);
    return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
}

void TStream::WriteWord(uint16_t v)
{
    uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
    WriteBuffer(b, 2);
}

void TStream::WriteDWord(uint32_t v)
{
    uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    WriteBuffer(b, 4);
}

// --- TFileStream

TFileStream::TFileStream(const std::string& fileName, unsigned mode) : fileName_(fileName)
{
    // Names inside the emulated Windows tree are found without regard to case.
    const std::string path = ResolvePathCase(fileName);
    // fmCreate (0xFFFF) is tested before the access bits, since its low bits would otherwise pick
    // an access mode. Creating truncates an existing file, and the process umask filters 0644 as
    // usual.
    if (mode == fmCreate) {
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd_ < 0)
            throw EFCreateError("Cannot create file " + fileName);
        return;
    }
    int flags = O_CLOEXEC;
    // Only the low two bits choose the access. The share flags above them are ignored, and the
    // unused value 3 opens read-only.
    switch (mode & 3) {
    case fmOpenWrite: flags |= O_WRONLY; break;
    case fmOpenReadWrite: flags |= O_RDWR; break;
    default: flags |= O_RDONLY; break;
    }
    fd_ = ::open(path.c_str(), flags);
    if (fd_ >= 0) {
        struct stat st;
        // Opening a directory read-only succeeds on POSIX, so it is closed here and reported as a
        // file that cannot be opened.
        if (fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    if (fd_ < 0)
        throw EFOpenError("Cannot open file " + fileName);
}

TFileStream::~TFileStream()
{
    if (fd_ >= 0)
        ::close(fd_);
}

int64_t ReadHandle(int fd, void* buffer, int64_t count)
{
    int64_t done = 0;
    auto* p = static_cast<uint8_t*>(buffer);
    while (done < count) {
        // Pipes and large requests can return fewer bytes, so the loop asks again for the rest.
        // EINTR retries, and 0 (end of file) or another error stops with the bytes done so far.
        ssize_t n = ::read(fd, p + done, size_t(count - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    return done;
}

int64_t WriteHandle(int fd, const void* buffer, int64_t count)
{
    int64_t done = 0;
    auto* p = static_cast<const uint8_t*>(buffer);
    while (done < count) {
        // A write that moves 0 bytes or fails stops the loop, so a full disk shows as a count
        // below the request, which WriteBuffer turns into an error.
        ssize_t n = ::write(fd, p + done, size_t(count - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    return done;
}

int64_t TFileStream::Read(void* buffer, int64_t count) { return ReadHandle(fd_, buffer, count); }

int64_t TFileStream::Write(const void* buffer, int64_t count) { return WriteHandle(fd_, buffer, count); }

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin)
{
    int whence = origin == soFromCurrent ? SEEK_CUR : origin == soFromEnd ? SEEK_END : SEEK_SET;
    off_t r = ::lseek(fd_, off_t(offset), whence);
    return r < 0 ? -1 : int64_t(r);
}

void TFileStream::SetSize(int64_t newSize)
{
    if (::ftruncate(fd_, off_t(newSize)) != 0)
        throw EStreamError("Stream write error");
    // A position past the new end is pulled back to it, so the next write does not leave a
    // zero-filled gap.
    if (Position() > newSize)
        Seek(newSize, soFromBeginning);
}

void TFileStream::Reserve(int64_t size)
{
    if (size <= 0)
        return;
    // The room is set aside without changing the file's size, so the file still ends where its
    // bytes do. A disk without the room, or a size beyond what the file system holds, fails as
    // the writes would; anything else (a pipe, a file system that sets no room aside) is left
    // to the writes.
    if (::fallocate(fd_, FALLOC_FL_KEEP_SIZE, 0, off_t(size)) != 0 &&
        (errno == ENOSPC || errno == EDQUOT || errno == EFBIG))
        throw EWriteError("Stream write error");
}

// --- TMemoryStream

int64_t TMemoryStream::Read(void* buffer, int64_t count)
{
    if (count <= 0 || pos_ >= Size())
        return 0;
    int64_t n = std::min(count, Size() - pos_);
    std::memcpy(buffer, data_.data() + pos_, size_t(n));
    pos_ += n;
    return n;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count)
{
    if (count <= 0)
        return 0;
    // Writing past the end grows the vector, and resize fills any gap with zeros: writing 2 bytes
    // at position 10 of a 4-byte stream gives 12 bytes, with bytes 4 to 9 zero.
    if (pos_ + count > Size())
        data_.resize(size_t(pos_ + count));
    std::memcpy(data_.data() + pos_, buffer, size_t(count));
    pos_ += count;
    return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin)
{
    int64_t base = origin == soFromCurrent ? pos_ : origin == soFromEnd ? Size() : 0;
    int64_t p = base + offset;
    // Only negative positions are clamped. A position past the end is kept, and Read then returns
    // 0 while Write grows the data.
    if (p < 0)
        p = 0;
    pos_ = p;
    return pos_;
}

void TMemoryStream::SetSize(int64_t newSize)
{
    data_.resize(size_t(std::max<int64_t>(0, newSize)));
    if (pos_ > newSize)
        pos_ = newSize;
}

void TMemoryStream::Clear()
{
    data_.clear();
    pos_ = 0;
}

void TMemoryStream::LoadFromStream(TStream& source)
{
    // The whole source is loaded from its start whatever its position, and this stream's position
    // ends at 0.
    source.SetPosition(0);
    int64_t n = source.Size();
    data_.resize(size_t(n));
    if (n)
        source.ReadBuffer(data_.data(), n);
    pos_ = 0;
}

void TMemoryStream::LoadFromFile(const std::string& fileName)
{
    TFileStream f(fileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(f);
}

void TMemoryStream::SaveToStream(TStream& target)
{
    // Every byte is written from the start, whatever the position; an empty stream writes nothing.
    if (!data_.empty())
        target.WriteBuffer(data_.data(), Size());
}

void TMemoryStream::SaveToFile(const std::string& fileName)
{
    TFileStream f(fileName, fmCreate);
    SaveToStream(f);
}

// --- TReadOnlyMemoryStream

int64_t TReadOnlyMemoryStream::Read(void* buffer, int64_t count)
{
    if (count <= 0 || pos_ >= size_)
        return 0;
    int64_t n = std::min(count, size_ - pos_);
    std::memcpy(buffer, data_ + pos_, size_t(n));
    pos_ += n;
    return n;
}

int64_t TReadOnlyMemoryStream::Seek(int64_t offset, TSeekOrigin origin)
{
    int64_t base = origin == soFromCurrent ? pos_ : origin == soFromEnd ? size_ : 0;
    // Clamped at 0 only; past size_, the next Read returns 0.
    pos_ = std::max<int64_t>(0, base + offset);
    return pos_;
}
