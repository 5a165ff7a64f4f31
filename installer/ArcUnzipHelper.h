#pragma once
// One member's decompression: reads the member's data from the archive stream (through the
// decryption when it has one), decodes it and writes it to the output file with its CRC-32.
// Methods: stored (0), shrunk (1), reduced (2 to 5), imploded (6), deflated (8).

#include "installer/ArcArchive.h"
#include "installer/ArcZipArchive.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

class TArcBufferedStream;
class TArcZDecoder;
struct TArcHuffTable;

// Whether deflated data is decoded by the fast loop wherever the input and the output leave it
// room (the careful loop takes the rest); the tests turn it off to hold the fast loop against
// the careful one on the same data.
extern bool ArcInflateFastLoop;

class TArcUnzipHelper : public TArcObject {
public:
    TArcUnzipHelper(std::unique_ptr<TStream>* ArchiveStream, TArcZDecoder* Decoder, TStream& Output);
    ~TArcUnzipHelper() override;

    int64_t UncompressedSize = 0;
    int64_t CompressedSize = 0;
    uint8_t Method = 8;
    uint8_t Dictionary = 1; // imploding: 1 = 4 KB, 2 = 8 KB
    uint8_t Trees = 2;      // imploding: 2 or 3 Shannon-Fano trees
    TArcProgressHandler ProgressRoute;
    TArcRequestNthDiskHandler DiskHandler;
    std::string ArchiveFileName;
    uint16_t CurrentDisk = 0;
    uint16_t LastDisk = 0; // the disk that holds the end record; no data lies beyond it
    unsigned OpenMode = fmOpenRead;
    bool Spanned = false;

    // Decodes the member; returns its CRC-32.
    uint32_t Execute();

    virtual void ReportProgress(uint8_t Percent, bool& Abort);
    virtual void RequestDisk(int DiskNumber, bool& Abort);

private:
    static constexpr int WindowSize = 32768;
    static constexpr int InputSize = 1 << 16;
    static constexpr int OutputSize = 1 << 18;
    // Room behind the window's end for a back-reference copied eight bytes at a time.
    static constexpr int WindowSlack = 16;

    // Input: the member's compressed bytes, a chunk at a time.
    bool RefillInput();
    int NextByte()
    {
        if (inPos_ < inLen_)
            return in_[size_t(inPos_++)];
        return RefillInput() ? in_[size_t(inPos_++)] : -1;
    }
    int64_t ReadChunk(uint8_t* buffer, int64_t count);

    // Eight input bytes as one number, the first byte lowest.
    static uint64_t Load64(const uint8_t* p)
    {
        if constexpr (std::endian::native == std::endian::little) {
            uint64_t v;
            std::memcpy(&v, p, 8);
            return v;
        }
        uint64_t v = 0;
        for (int i = 0; i < 8; ++i)
            v |= uint64_t(p[i]) << (8 * i);
        return v;
    }

    // Bits, lowest first. Past the end of the member the reader supplies zero bits; taking one
    // of those sets the end-of-input flag (and is an error for deflate).
    void FillBits(int count)
    {
        if (bitCount_ >= count)
            return;
        if (inLen_ - inPos_ >= 8) {
            // Whole bytes at once while the chunk holds eight more: as many as fit below 64 bits.
            const uint64_t v = Load64(in_.get() + inPos_);
            const int bytes = (63 - bitCount_) >> 3;
            bitBuf_ |= v << bitCount_;
            bitCount_ += bytes * 8;
            bitBuf_ &= (uint64_t(1) << bitCount_) - 1;
            inPos_ += bytes;
            return;
        }
        while (bitCount_ < count) {
            int b = NextByte();
            if (b < 0) {
                b = 0;
                phantomBits_ += 8;
            }
            bitBuf_ |= uint64_t(b) << bitCount_;
            bitCount_ += 8;
        }
    }
    uint32_t PeekBits(int count)
    {
        FillBits(count);
        return uint32_t(bitBuf_ & ((uint64_t(1) << count) - 1));
    }
    void DropBits(int count)
    {
        bitBuf_ >>= count;
        bitCount_ -= count;
        if (bitCount_ < phantomBits_) {
            endOfInput_ = true;
            phantomBits_ = bitCount_;
        }
    }
    uint32_t ReadBits(int count)
    {
        uint32_t v = PeekBits(count);
        DropBits(count);
        return v;
    }

    // Output through the window, which doubles as the output buffer: up to 32 KB of history
    // before the block being filled, written out whenever a 32 KB block is full and at the
    // member's end. After the second block the newest 32 KB slide to the front, so a
    // back-reference never wraps: it reads window_[wpos_ - distance].
    static int64_t BlockEnd(int64_t position) { return (position / WindowSize + 1) * WindowSize; }
    void PutByte(uint8_t b)
    {
        if (total_ >= UncompressedSize)
            OutputOverrun();
        window_[size_t(wpos_++)] = b;
        ++total_;
        if (wpos_ % WindowSize == 0 || total_ == UncompressedSize)
            FlushOutput();
    }
    // PutByte for a run of bytes.
    void PutBytes(const uint8_t* data, int64_t count);
    // Copies length bytes from distance back; positions before the start of the member give 0.
    void CopyBack(int64_t distance, int64_t length);
    void FlushOutput();
    [[noreturn]] void OutputOverrun();
    void WriteOut(const uint8_t* data, int64_t count);

    void Unstore();
    void Unshrink();
    void Unreduce(int factor);
    void Explode();
    void Inflate();
    void InflateStored();
    void InflateCodes(const TArcHuffTable& lengths, const TArcHuffTable& distances);
    bool InflateFast(const TArcHuffTable& lengths, const TArcHuffTable& distances);
    void InflateDynamic();
    int DecodeSymbol(const TArcHuffTable& table);

    std::unique_ptr<TStream>* archiveStream_;
    TArcZDecoder* decoder_;
    TStream& output_;
    std::unique_ptr<TArcBufferedStream> buffered_;
    uint32_t crc_ = 0xFFFFFFFF;
    uint8_t lastPercent_ = 0;

    std::unique_ptr<uint8_t[]> window_; // not cleared: no byte is read before it is written
    int64_t wpos_ = 0;                  // next write position in the window
    int64_t flushed_ = 0;               // window bytes before this position are written
    int64_t total_ = 0;                 // bytes decoded so far
    int64_t written_ = 0;               // bytes handed to the output

    std::unique_ptr<uint8_t[]> in_;
    int64_t inSize_ = 0;
    int64_t inPos_ = 0;
    int64_t inLen_ = 0;
    int64_t toRead_ = 0;
    bool endOfInput_ = false;

    uint64_t bitBuf_ = 0;
    int bitCount_ = 0;
    int phantomBits_ = 0;
};
