#pragma once
// Raster encoders of the GIF codec: turn a frame's colour indices into GIF image data (the LZW
// minimum code size byte, the codes packed into data sub-blocks of at most 255 bytes, and the
// terminating 0).
//
// Two encoders are offered. TLZWEncoder is a hashed LZW compressor. TRLEEncoder sends only
// literal pixels and codes for runs of one colour; it keeps the decoder's table in step without
// building one of its own, which makes it fast and patent-free at the price of larger files.

#include "gif/GifStream.h"
#include "platform/base/Streams.h"

#include <cstdint>
#include <memory>

// Which encoder writes a frame's raster. Anything other than geRunLength means LZW.
enum TGifEncoding : uint8_t { geLzw = 0, geRunLength = 1 };

// A stream of the codec that supports nothing by default: every operation raises
// "Invalid stream operation". Derived classes override what they support.
class TGifStream : public TStream {
public:
    explicit TGifStream(TStream& target) : target_(target) {}
    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;

protected:
    TStream& target_;
    // Byte 0 is the sub-block size, bytes 1..255 its data.
    uint8_t buffer_[256] = {};
    // The next free position in the buffer; 1 when empty.
    int count_ = 1;
};

// Packs bytes into data sub-blocks on the target stream. All sub-blocks but the last are 255
// bytes long.
class TGifWriter : public TGifStream {
public:
    explicit TGifWriter(TStream& target) : TGifStream(target) {}
    // Destruction writes a pending sub-block only if Flush was never reached; a failure there is
    // swallowed, since the image data is broken anyway.
    ~TGifWriter() override;

    int64_t Write(const void* buffer, int64_t count) override;
    void PutByte(uint8_t value)
    {
        buffer_[count_++] = value;
        pending_ = true;
        if (count_ == 256)
            EmitSubBlock();
    }
    void EmitSubBlock();
    // Writes the last, partial sub-block when bytes are pending.
    void Flush()
    {
        if (pending_)
            EmitSubBlock();
    }

private:
    bool pending_ = false;
};

// 8009 slots of (key shl 12) or code; key = (prefix shl 8) or pixel. Empty slots have their upper
// 20 bits all set.
class THashTable {
public:
    static constexpr int SlotCount = 8009;
    // Upper 20 bits of a slot: the key; all ones mark an empty slot.
    static constexpr uint32_t KeyMask = 0xFFFFF000u;
    THashTable() { MarkAllEmpty(); }
    void MarkAllEmpty();
    // False when the key's probe cycle has no empty slot left.
    bool Store(uint32_t key, int code);
    // The code stored under key, or -1.
    int FindCode(uint32_t key) const
    {
        const uint32_t wanted = key << 12;
        int h = HashSlotOf(key);
        for (int probes = 0; probes < SlotCount; ++probes) {
            const uint32_t slot = slots_[h];
            if ((slot & KeyMask) == wanted)
                return int(slot & 0xFFF);
            if ((slot & KeyMask) == KeyMask)
                return -1;
            h = NextProbeSlot(h);
        }
        return -1;
    }

    static int HashSlotOf(uint32_t key) { return int((key ^ (key >> 4)) % SlotCount); }
    static int NextProbeSlot(int h)
    {
        int d = h == 0 ? 1 : SlotCount - h;
        h -= d;
        if (h < 0)
            h += SlotCount;
        return h;
    }

private:
    uint32_t slots_[SlotCount];
};

class TGifEncoder {
public:
    virtual ~TGifEncoder() = default;

    // Writes the whole image data of one raster: code size byte, sub-blocks, terminator. Bits
    // below 2 become 2. Every pixel must be below colorCount, or GIFException "Color not in
    // color table" is raised and the image data is left incomplete.
    void WriteImageData(TStream& stream, int bits, int width, int height, bool interlaced, const uint8_t* raster,
                        int colorCount);

    static int TopCode(int n) { return (1 << n) - 1; }

protected:
    virtual void EmitCode(int code);
    virtual void EmitClear();
    virtual void EncodePixels() = 0;

    // The next stretch of pixels in sending order: the whole raster at once, or for an interlaced
    // frame one row at a time in the order of the four passes. False when all are taken.
    bool NextSpan(const uint8_t*& pixels, int64_t& count);
    // A pixel must be below the colour count.
    int CheckPixel(uint8_t c) const
    {
        if (c >= colorCount_)
            RaiseGifError(gifmsg::ColorNotInTable);
        return c;
    }

    int colorCount_ = 0;
    int bits_ = 2;
    TStream* stream_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    bool interlaced_ = false;
    const uint8_t* raster_ = nullptr;
    TGifWriter* writer_ = nullptr;

    uint32_t accumulator_ = 0;
    int bitCount_ = 0;
    int currentSize_ = 0;
    int initialSize_ = 0;
    int maxCode_ = 0;
    int clearCode_ = 0;
    int endCode_ = 0;
    int firstFreeCode_ = 0;
    bool clearFlag_ = false;

    int row_ = 0;
    int pass_ = 0;
    bool started_ = false;
};

class TLZWEncoder final : public TGifEncoder {
protected:
    void EmitCode(int code) override;
    void EmitClear() override;
    void EncodePixels() override;

private:
    std::unique_ptr<THashTable> hashTable_;
    int nextFreeCode_ = 0;
};

class TRLEEncoder final : public TGifEncoder {
public:
    // The number of codes for a run of count pixels when the longest run code available grows
    // by one with every code sent, starting from 1, and at most n codes go out before a clear.
    static int RunCodeCost(int64_t count, int n);

protected:
    void EmitClear() override;
    void EncodePixels() override;

private:
    void OutputCounted(int code);
    void LiftClearLimit() { autoClearLimit_ = maxRunCodes_; }
    void RestoreClearLimit();
    void SendRunAfterClear(int64_t count);
    void SendRunCheapest(int64_t count);
    void SendRunFromTable(int64_t count);
    void SendRun(int64_t count);

    int maxRunCodes_ = 0;
    int bumpStart_ = 0;
    int clearStart_ = 0;
    int runPixel_ = -1;
    int longestRunCode_ = 0;
    int runCodePixel_ = -1;
    int outputCount_ = 0;
    int autoClearLimit_ = 0;
    int nextBump_ = 0;
};

// Writes one raster with the encoder the encoding asks for.
void WriteGifRaster(TStream& stream, TGifEncoding encoding, int bits, int width, int height, bool interlaced,
                    const uint8_t* raster, int colorCount);
