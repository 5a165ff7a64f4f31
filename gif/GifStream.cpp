/*
 * Provides the codec's shared stream helpers: exact and single-byte reads, text in GIF data
 * sub-blocks, the colour-bit count, and a buffered read-only file stream. TGifFileReader keeps its
 * own position, pos_, apart from the file's. It refills a 64 KiB window only when pos_ falls
 * outside it, so Seek only moves pos_ and the next Read reseeks the file. Errors leave through
 * RaiseGifError as GIFException.
 */
#include "gif/GifStream.h"

#include <algorithm>
#include <cstring>

std::string GifVersionText(TGifFormatVersion version)
{
    static const char versions[] = "87a89a";
    if (version != fv87a && version != fv89a)
        return std::string();
    // fv87a (1) starts at offset 0 and reads "87a"; fv89a (2) starts at offset 3 and reads "89a".
    return std::string(versions + 3 * (int(version) - 1), 3);
}

void RaiseGifError(const std::string& message) { throw GIFException(message); }

void ReadStreamExact(TStream& stream, void* buffer, int64_t count)
{
    if (count <= 0)
        return;
    if (stream.Read(buffer, count) != count)
        RaiseGifError(gifmsg::PrematureEnd);
}

bool ReadStreamByte(TStream& stream, uint8_t& value) { return stream.Read(&value, 1) == 1; }

void WriteStreamByte(TStream& stream, uint8_t value) { stream.WriteBuffer(&value, 1); }

void WriteTextSubBlocks(TStream& stream, const TGifStrings& strings)
{
    for (const std::string& s : strings) {
        size_t done = 0;
        while (done < s.size()) {
            // A 600-byte string goes out as sub-blocks of 255, 255 and 90 bytes.
            size_t n = std::min<size_t>(255, s.size() - done);
            WriteStreamByte(stream, uint8_t(n));
            stream.WriteBuffer(s.data() + done, int64_t(n));
            done += n;
        }
    }
    WriteStreamByte(stream, 0);
}

void ReadTextSubBlocks(TStream& stream, TGifStrings& strings)
{
    strings.clear();
    uint8_t size = 0;
    char block[256];
    while (ReadStreamByte(stream, size) && size != 0) {
        ReadStreamExact(stream, block, size);
        // strnlen stops at size, so block needs no terminating zero of its own.
        strings.emplace_back(block, ::strnlen(block, size));
    }
}

int BitsForColors(int count)
{
    if (count <= 0)
        return 0;
    int bits = 1;
    // For count 5, 2 and 4 are too few and 8 is enough, so the result is 3; count 1 gives 1.
    while ((1 << bits) < count && bits < 31)
        ++bits;
    return bits;
}

TGifFileReader::TGifFileReader(const std::string& fileName)
    : file_(fileName, fmOpenRead | fmShareDenyWrite), buffer_(size_t(kBufferSize))
{
    size_ = std::max<int64_t>(0, file_.Size());
}

int64_t TGifFileReader::Read(void* buffer, int64_t count)
{
    auto* out = static_cast<uint8_t*>(buffer);
    int64_t done = 0;
    while (done < count) {
        // Any other offset, including one left by a Seek, means pos_ is outside the window.
        const int64_t offset = pos_ - bufferStart_;
        if (offset >= 0 && offset < bufferCount_) {
            const int64_t n = std::min(count - done, bufferCount_ - offset);
            std::memcpy(out + done, buffer_.data() + offset, size_t(n));
            done += n;
            pos_ += n;
            continue;
        }
        // Large reads go straight to the caller's memory.
        if (count - done >= kBufferSize) {
            // The file's own position may not match pos_, so it is set again before every file
            // read.
            file_.Seek(pos_, soFromBeginning);
            const int64_t n = file_.Read(out + done, count - done);
            if (n <= 0)
                break;
            done += n;
            pos_ += n;
            continue;
        }
        file_.Seek(pos_, soFromBeginning);
        bufferStart_ = pos_;
        bufferCount_ = std::max<int64_t>(0, file_.Read(buffer_.data(), kBufferSize));
        // At end of file the loop stops and the caller gets a short count.
        if (bufferCount_ == 0)
            break;
    }
    return done;
}

int64_t TGifFileReader::Seek(int64_t offset, TSeekOrigin origin)
{
    const int64_t base = origin == soFromCurrent ? pos_ : origin == soFromEnd ? size_ : 0;
    const int64_t target = base + offset;
    // A target past the end is accepted; Read from there returns 0.
    if (target < 0)
        return -1;
    pos_ = target;
    return pos_;
}
