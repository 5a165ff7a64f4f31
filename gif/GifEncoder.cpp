/*
 * Writes the image-data part of a GIF frame: the minimum code size byte, the codes in sub-blocks
 * of at most 255 bytes, and a zero terminator. TGifEncoder holds the shared code widths, clear and
 * end codes, bit packer and raster walk, in interlaced pass order when asked. TLZWEncoder builds a
 * string table in a hashed slot array. TRLEEncoder writes only pixel codes and run codes whose
 * table entries it tracks, placing clears to keep widths in step.
 */
#include "gif/GifEncoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
constexpr const char* InvalidStreamOperation = "Invalid stream operation";
constexpr uint32_t KeyMask = THashTable::KeyMask;
} // namespace

// ---- streams ----------------------------------------------------------------------------

int64_t TGifStream::Read(void*, int64_t) { throw Exception(InvalidStreamOperation); }
int64_t TGifStream::Write(const void*, int64_t) { throw Exception(InvalidStreamOperation); }
int64_t TGifStream::Seek(int64_t, TSeekOrigin) { throw Exception(InvalidStreamOperation); }

TGifWriter::~TGifWriter()
{
    try {
        Flush();
    } catch (...) {
        // A destructor must not throw; writers that need the error call Flush themselves.
    }
}

int64_t TGifWriter::Write(const void* buffer, int64_t count)
{
    const uint8_t* p = static_cast<const uint8_t*>(buffer);
    int64_t left = count;
    while (left > 0) {
        // Byte 0 of buffer_ is kept for the length, so data occupies bytes 1..255. With count_ at
        // 200, for example, 56 bytes fit before a sub-block goes out.
        int n = int(std::min<int64_t>(left, 256 - count_));
        std::memcpy(buffer_ + count_, p, size_t(n));
        count_ += n;
        p += n;
        left -= n;
        // Pending means the buffer holds bytes, also those that follow a full sub-block.
        pending_ = true;
        if (count_ == 256)
            EmitSubBlock();
    }
    return count;
}

void TGifWriter::EmitSubBlock()
{
    buffer_[0] = uint8_t(count_ - 1);
    // Reset first: a failing target must not leave the same bytes pending for the destructor.
    int n = count_;
    count_ = 1;
    pending_ = false;
    target_.WriteBuffer(buffer_, n);
}

// ---- hash table -------------------------------------------------------------------------

void THashTable::MarkAllEmpty() { std::memset(slots_, 0xFF, sizeof slots_); }

// Doubling modulo 8009 walks a cycle of only 4004 slots, so a probe is bounded: should a cycle
// ever be full, Store reports it and the encoder starts a fresh table instead of spinning.
bool THashTable::Store(uint32_t key, int code)
{
    int h = HashSlotOf(key);
    for (int probes = 0; (slots_[h] & KeyMask) != KeyMask; ++probes) {
        if (probes == SlotCount)
            return false;
        h = NextProbeSlot(h);
    }
    // The key goes above the low 12 bits and the code into them. A slot whose key bits are all
    // ones counts as empty, which filling with 0xFF produces.
    slots_[h] = (key << 12) | uint32_t(code & 0xFFF);
    return true;
}

// ---- shared code emitter ----------------------------------------------------------------

void TGifEncoder::WriteImageData(TStream& stream, int bits, int width, int height, bool interlaced,
                                 const uint8_t* raster, int colorCount)
{
    // Worked example: bits 4 give clear code 16, end code 17, first free code 18 and a starting
    // width of 5 bits; 1-bit images are written as 2 bits.
    if (bits < 2)
        bits = 2;
    // Codes are at most 12 bits wide, so the first free code must leave room for a table.
    if (bits > 8)
        bits = 8;
    colorCount_ = colorCount;
    bits_ = bits;
    stream_ = &stream;
    width_ = width;
    height_ = height;
    interlaced_ = interlaced;
    raster_ = raster;

    WriteStreamByte(stream, uint8_t(bits));

    initialSize_ = currentSize_ = bits + 1;
    maxCode_ = TopCode(currentSize_);
    clearCode_ = 1 << bits;
    endCode_ = clearCode_ + 1;
    firstFreeCode_ = clearCode_ + 2;
    accumulator_ = 0;
    bitCount_ = 0;
    clearFlag_ = false;
    row_ = 0;
    pass_ = 0;
    started_ = false;

    // The writer lives on this stack frame, so writer_ is cleared on every exit to keep no pointer
    // to it.
    TGifWriter writer(stream);
    writer_ = &writer;
    try {
        if (raster && width > 0 && height > 0)
            EncodePixels();
        EmitCode(endCode_);
    } catch (...) {
        writer_ = nullptr;
        throw;
    }
    writer.Flush();
    writer_ = nullptr;

    WriteStreamByte(stream, 0);
}

void TGifEncoder::EmitCode(int code)
{
    if (bitCount_ == 0)
        accumulator_ = uint32_t(code);
    else
        accumulator_ = (accumulator_ & ((1u << bitCount_) - 1)) | (uint32_t(code) << bitCount_);
    bitCount_ += currentSize_;
    while (bitCount_ >= 8) {
        writer_->PutByte(uint8_t(accumulator_));
        accumulator_ >>= 8;
        bitCount_ -= 8;
    }
    if (code == endCode_) {
        while (bitCount_ > 0) {
            writer_->PutByte(uint8_t(accumulator_));
            accumulator_ >>= 8;
            bitCount_ -= 8;
        }
        bitCount_ = 0;
    }
}

void TGifEncoder::EmitClear()
{
    clearFlag_ = true;
    EmitCode(clearCode_);
}

bool TGifEncoder::NextSpan(const uint8_t*& pixels, int64_t& count)
{
    if (!interlaced_) {
        if (started_)
            return false;
        started_ = true;
        pixels = raster_;
        count = int64_t(width_) * int64_t(height_);
        return count > 0;
    }
    // Each pass steps through the rows at its own stride; a pass whose first row lies below the
    // frame is passed over for the next one.
    static const int firstRow[4] = {0, 4, 2, 1};
    static const int stride[4] = {8, 8, 4, 2};
    if (started_)
        row_ += stride[pass_];
    started_ = true;
    // Worked example for height 3: pass 0 gives row 0, rows 8 and 4 lie below, so pass 2 gives row
    // 2. Row 6 lies below, so pass 3 gives row 1, then stops at 3: the order is 0, 2, 1.
    while (row_ >= height_) {
        if (++pass_ > 3)
            return false;
        row_ = firstRow[pass_];
    }
    pixels = raster_ + int64_t(row_) * width_;
    count = width_;
    return true;
}

// ---- LZW encoder ------------------------------------------------------------------------

void TLZWEncoder::EmitCode(int code)
{
    TGifEncoder::EmitCode(code);
    // The decoder adds its table entry one code later than we do, so the width grows when the
    // next free code (before this string's entry) has passed the largest code of the width.
    if (nextFreeCode_ > maxCode_ || clearFlag_) {
        if (clearFlag_) {
            currentSize_ = initialSize_;
            maxCode_ = TopCode(initialSize_);
            clearFlag_ = false;
        } else {
            ++currentSize_;
            // At 12 bits, the limit lies past every code, so the width never grows beyond 12;
            // nextFreeCode_ never exceeds 4095 because of the clear below.
            maxCode_ = currentSize_ == 12 ? 4096 : TopCode(currentSize_);
        }
    }
}

void TLZWEncoder::EmitClear()
{
    TGifEncoder::EmitClear();
    hashTable_->MarkAllEmpty();
    nextFreeCode_ = clearCode_ + 2;
}

void TLZWEncoder::EncodePixels()
{
    hashTable_ = std::make_unique<THashTable>();
    struct Release {
        std::unique_ptr<THashTable>& table;
        ~Release() { table.reset(); }
    } release{hashTable_};

    nextFreeCode_ = clearCode_ + 2;
    EmitClear();
    THashTable& table = *hashTable_;
    const uint8_t* p = nullptr;
    int64_t n = 0;
    if (!NextSpan(p, n))
        return;
    int prefix = CheckPixel(*p++);
    --n;
    do {
        for (; n > 0; --n) {
            const int c = CheckPixel(*p++);
            const uint32_t key = (uint32_t(prefix) << 8) | uint32_t(c);
            const int code = table.FindCode(key);
            // A known string just becomes the new prefix; only an unknown one emits the prefix and
            // is added under the next free code.
            if (code >= 0) {
                prefix = code;
                continue;
            }
            EmitCode(prefix);
            prefix = c;
            // A full code range or a probe finding no empty slot both lead to a clear, which
            // restarts the widths and the table.
            if (nextFreeCode_ > 4094 || !table.Store(key, nextFreeCode_))
                EmitClear();
            else
                ++nextFreeCode_;
        }
    } while (NextSpan(p, n));
    EmitCode(prefix);
}

// ---- run-length encoder -----------------------------------------------------------------

int TRLEEncoder::RunCodeCost(int64_t count, int n)
{
    // per is the pixels covered by run codes of lengths 1..n, costing n codes. For count 10 and n
    // 3, per is 6, costing 3 codes, and the 4 left need k = 3, so 6 codes in all.
    const int64_t per = int64_t(n) * (n + 1) / 2;
    int64_t cost = 0;
    if (per > 0 && count >= per) {
        cost += (count / per) * n;
        count %= per;
    }
    if (count > 0) {
        // Smallest k with k(k + 1) >= 2 count, from the integer square root either way.
        int64_t k = int64_t(std::sqrt(double(count)));
        while (k > 0 && (k - 1) * k >= 2 * count)
            --k;
        while (k * (k + 1) < 2 * count)
            ++k;
        cost += k;
    }
    return int(std::min<int64_t>(cost, INT32_MAX));
}

void TRLEEncoder::EmitClear()
{
    // Codes are counted from the clear, and both the width steps and the next automatic clear fall
    // at fixed counts from here.
    nextBump_ = bumpStart_;
    autoClearLimit_ = clearStart_;
    outputCount_ = 0;
    longestRunCode_ = 0;
    TGifEncoder::EmitClear();
    currentSize_ = initialSize_;
}

void TRLEEncoder::OutputCounted(int code)
{
    clearFlag_ = false;
    EmitCode(code);
    ++outputCount_;
    // Worked example for bits 4: bumpStart_ is 15, so after 15 counted codes the width goes from 5
    // to 6, and the next step comes 32 codes later, at 47.
    if (outputCount_ == nextBump_) {
        nextBump_ += 1 << currentSize_;
        ++currentSize_;
    }
    if (outputCount_ == autoClearLimit_)
        EmitClear();
}

void TRLEEncoder::RestoreClearLimit()
{
    autoClearLimit_ = clearStart_;
    if (outputCount_ >= autoClearLimit_)
        EmitClear();
}

void TRLEEncoder::SendRunAfterClear(int64_t count)
{
    const int base = firstFreeCode_;
    // The automatic clear limit is lifted for the run and restored after it, clearing at once if
    // the count has passed it.
    LiftClearLimit();
    runCodePixel_ = runPixel_;
    int64_t n = 1;
    while (count > 0) {
        if (n == 1) {
            longestRunCode_ = 1;
            OutputCounted(runPixel_);
            --count;
        } else if (count < n) {
            ++longestRunCode_;
            // The code takes base + n - 2 as a run of n pixels. For count 7, codes for 1, 2 and 3
            // pixels use 6, the last pixel goes alone, and longestRunCode_ ends at 4.
            OutputCounted(count == 1 ? runPixel_ : base + int(count) - 2);
            break;
        } else {
            longestRunCode_ = int(n);
            OutputCounted(base + int(n) - 2);
            count -= n;
        }
        // A clear inside OutputCounted resets outputCount_ to 0, and run lengths then start over
        // at 1.
        n = outputCount_ > 0 ? n + 1 : 1;
    }
    RestoreClearLimit();
}

void TRLEEncoder::SendRunCheapest(int64_t count)
{
    // Clearing and using run codes wins only when strictly cheaper than one code per pixel: 10
    // pixels cost a clear plus 4 run codes, 5 against 10.
    if (RunCodeCost(count, maxRunCodes_) + 1 < count) {
        EmitClear();
        SendRunAfterClear(count);
    } else {
        for (int64_t i = 0; i < count; ++i)
            OutputCounted(runPixel_);
    }
}

void TRLEEncoder::SendRunFromTable(int64_t count)
{
    const int base = firstFreeCode_;
    int64_t repeats = count / longestRunCode_;
    int64_t leftover = count % longestRunCode_;
    int64_t extra = leftover > 0 ? 1 : 0;
    // Past the run-code budget the repeats are capped, and the rest is priced as a clear plus a
    // fresh sequence.
    if (outputCount_ + repeats + extra > maxRunCodes_) {
        repeats = maxRunCodes_ - outputCount_;
        leftover = count - repeats * longestRunCode_;
        extra = RunCodeCost(leftover, maxRunCodes_) + 1;
    }
    // Worked example: longest run 4 and count 10 give 2 repeats and a leftover of 2, 3 codes in
    // all, against 4 + 1 = 5 for a restart, so the table is reused.
    if (RunCodeCost(count, maxRunCodes_) + 1 < repeats + extra) {
        EmitClear();
        SendRunAfterClear(count);
        return;
    }
    LiftClearLimit();
    const int runCode = base + longestRunCode_ - 2;
    for (int64_t i = 0; i < repeats; ++i)
        OutputCounted(runCode);
    if (leftover > 0) {
        // A clear raised during the repeats leaves no run codes counted as defined, so the
        // leftover goes out as a fresh sequence.
        if (clearFlag_)
            SendRunAfterClear(leftover);
        else if (leftover == 1)
            OutputCounted(runPixel_);
        else
            OutputCounted(base + int(leftover) - 2);
    }
    RestoreClearLimit();
}

void TRLEEncoder::SendRun(int64_t count)
{
    if (count == 1)
        OutputCounted(runPixel_);
    else if (clearFlag_)
        SendRunAfterClear(count);
    else if (longestRunCode_ > 1 && runCodePixel_ == runPixel_)
        SendRunFromTable(count);
    else
        SendRunCheapest(count);
}

void TRLEEncoder::EncodePixels()
{
    bumpStart_ = clearCode_ - 1;
    clearStart_ = bits_ <= 3 ? 9 : clearCode_ - 2;
    maxRunCodes_ = TopCode(12) - firstFreeCode_;
    // -1 matches no pixel, so the first pixel starts a new run and no run code counts as defined.
    runCodePixel_ = -1;
    EmitClear();
    runPixel_ = -1;
    int64_t count = 0;
    const uint8_t* p = nullptr;
    int64_t n = 0;
    while (NextSpan(p, n)) {
        for (const uint8_t* end = p + n; p < end;) {
            const int c = CheckPixel(*p);
            if (c != runPixel_) {
                if (count > 0)
                    SendRun(count);
                runPixel_ = c;
                count = 0;
            }
            // The rest of the run within this stretch in one go.
            const uint8_t* q = p + 1;
            while (q < end && *q == c)
                ++q;
            count += q - p;
            p = q;
        }
    }
    if (count > 0)
        SendRun(count);
}

// ---- choosing an encoder ----------------------------------------------------------------

void WriteGifRaster(TStream& stream, TGifEncoding encoding, int bits, int width, int height, bool interlaced,
                    const uint8_t* raster, int colorCount)
{
    if (encoding == geRunLength) {
        TRLEEncoder encoder;
        encoder.WriteImageData(stream, bits, width, height, interlaced, raster, colorCount);
    } else {
        TLZWEncoder encoder;
        encoder.WriteImageData(stream, bits, width, height, interlaced, raster, colorCount);
    }
}
