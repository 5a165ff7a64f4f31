#include "gif/GifLzwDecoder.h"

#include "gif/GifStream.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

namespace {

constexpr int kTableSize = 4096;
constexpr int kStackSize = 8192;
constexpr int kMaxCodeBits = 12;

// One frame's decoder state. The table and the output stack have fixed sizes; every write to
// them is checked against those sizes, whatever the data says.
class LzwDecoder {
public:
    LzwDecoder(TStream& stream, const TGifWarningSink& warn) : stream_(stream), warn_(warn)
    {
        streamSize_ = stream.Size();
        std::fill(start_, start_ + kTableSize, -1);
    }

    // Returns false when the stream ends before the minimum code size.
    bool Start()
    {
        uint8_t m;
        if (!ReadStreamByte(stream_, m))
            return false;
        // A clear code above 2048 would not leave room for the table's own entries.
        if (m > 11)
            RaiseGifError(gifmsg::InvalidCodeSize);
        minSize_ = m;
        codeSize_ = m + 1;
        clearCode_ = 1 << m;
        endCode_ = clearCode_ + 1;
        nextFree_ = clearCode_ + 2;
        growLimit_ = 2 * clearCode_;
        return true;
    }

    // Next pixel value, or -2 after an end code, -1 when the codes ran out.
    int Pull()
    {
        if (sp_ > 0)
            return stack_[--sp_];
        return ExpandNextCode();
    }

    // Copies up to n values that are already expanded, in order; returns how many.
    int Drain(uint8_t* out, int n)
    {
        int k = std::min(n, sp_);
        for (int i = 0; i < k; ++i)
            out[i] = uint8_t(stack_[--sp_]);
        return k;
    }

    void ResetTable()
    {
        for (int i = 0; i < clearCode_; ++i) {
            prefix_[i] = 0;
            suffix_[i] = uint16_t(i);
        }
        std::memset(prefix_ + clearCode_, 0, sizeof(uint16_t) * size_t(kTableSize - clearCode_));
        std::memset(suffix_ + clearCode_, 0, sizeof(uint16_t) * size_t(kTableSize - clearCode_));
        // An entry never assigned expands to its suffix 0 and the literal 0.
        std::fill(length_ + clearCode_, length_ + kTableSize, 2);
        codeSize_ = minSize_ + 1;
        growLimit_ = 2 * clearCode_;
        nextFree_ = clearCode_ + 2;
        sp_ = 0;
    }

    // Codes until one produces output: returns its first value and leaves the rest on the
    // output stack, or a negative value when the data is finished.
    int ExpandNextCode()
    {
        const int code = TakeCodeBits(codeSize_);
        if (code < 0)
            return code;
        if (code == clearCode_) [[unlikely]]
            return AfterClear();
        if (code == endCode_) [[unlikely]]
            return AtEndCode();
        return ExpandCode(code);
    }

    // Fills out[0..n) as far as the data goes; returns how many values were written.
    int DecodeSpan(uint8_t* out, int n)
    {
        int x = 0;
        while (x < n) {
            if (sp_ > 0) {
                x += Drain(out + x, n - x);
                continue;
            }
            const int code = TakeCodeBits(codeSize_);
            if (code < 0)
                return x;
            int value;
            if (code == clearCode_) [[unlikely]]
                value = AfterClear();
            else if (code == endCode_) [[unlikely]]
                value = AtEndCode();
            else {
                // Most strings fit where they go and are written there straight away.
                const bool repeat = code >= nextFree_;
                const int len = repeat ? LengthOf(oldCode_) + 1 : LengthOf(code);
                if (len <= n - x && ExpandInPlace(code, repeat, out + x, len)) {
                    x += len;
                    continue;
                }
                value = ExpandCode(code);
            }
            if (value < 0)
                return x;
            out[x++] = uint8_t(value);
        }
        return x;
    }

    int LengthOf(int code) const { return code < clearCode_ ? 1 : length_[code]; }

    // Whether DecodeLinear may be used: literals fit a byte, so every string that the table
    // holds is a run of bytes as they were written.
    bool CanDecodeLinear() const { return clearCode_ <= 256; }

    // Fills out[0..n) in one run as far as the data goes; returns how many values were written
    // (also kept in Reached() while it runs, for the caller that meets an exception). Every
    // string after the first of a table is the string of an earlier code plus one byte, and it
    // was written to out already: it is copied from there instead of walking its prefix chain.
    // A table entry is "placed" when its string lies at a known position of out; entries that
    // malformed data makes (codes past the next free one, codes after a clear that are not
    // literals) are not, and take the general way with every entry made from them.
    int DecodeLinear(uint8_t* out, int n)
    {
        int x = 0;
        while (x < n) {
            reached_ = x;
            if (sp_ > 0) [[unlikely]] {
                x += Drain(out + x, n - x);
                continue;
            }
            const int code = TakeCodeBits(codeSize_);
            if (code < 0) [[unlikely]]
                break;
            if (code < clearCode_) {
                out[x] = uint8_t(code);
                firstCode_ = code;
                AddPlacedEntry();
                Placed(code, x, true);
                x += 1;
                continue;
            }
            if (code < nextFree_) {
                const int s = start_[code];
                if (s >= 0) [[likely]] {
                    const int len = length_[code];
                    if (len <= n - x) [[likely]] {
                        CopyEarlier(out, s, x, len, n);
                        firstCode_ = out[s];
                        AddPlacedEntry();
                        Placed(code, x, true);
                        x += len;
                        continue;
                    }
                }
            } else if (code != clearCode_ && code != endCode_ && oldPlaced_) {
                // The string of the old code and its own first byte.
                const int len = LengthOf(oldCode_) + 1;
                if (len <= n - x) {
                    const int s = oldStart_;
                    CopyEarlier(out, s, x, len - 1, n);
                    out[x + len - 1] = out[s];
                    firstCode_ = out[s];
                    const bool next = code == nextFree_ && nextFree_ <= kTableSize - 1;
                    AddPlacedEntry();
                    Placed(code, x, next);
                    x += len;
                    continue;
                }
            }
            // The general way; the entry it adds is placed when the old code was.
            const int before = nextFree_;
            const bool oldPlaced = oldPlaced_;
            const int oldStart = oldStart_;
            int value;
            if (code == clearCode_) [[unlikely]] {
                value = AfterClear();
                if (value < 0)
                    break;
                out[x] = uint8_t(value);
                Placed(value, x, value < clearCode_);
                x += 1;
                continue;
            }
            if (code == endCode_) [[unlikely]] {
                AtEndCode();
                break;
            }
            const bool repeat = code >= nextFree_;
            value = ExpandCode(code);
            if (nextFree_ == before + 1 && oldPlaced)
                start_[before] = oldStart;
            // Placed: a literal, a placed entry, or the entry just made for it.
            const bool placed = repeat ? oldPlaced && code == before && nextFree_ == before + 1
                                       : code < clearCode_ || start_[code] >= 0;
            Placed(code, x, placed);
            out[x++] = uint8_t(value);
        }
        reached_ = x;
        return x;
    }

    // How far DecodeLinear has written for certain (for a caller that meets an exception).
    int Reached() const { return reached_; }

    // The new entry for the string just taken, placed where the old code's string was written
    // when that is known: the old string and this one's first byte lie there in a row.
    void AddPlacedEntry()
    {
        const int at = nextFree_;
        AddEntry();
        if (nextFree_ == at + 1 && oldPlaced_)
            start_[at] = oldStart_;
    }

    // The code just taken becomes the old code, its string written at x (placed or not).
    void Placed(int code, int x, bool placed)
    {
        oldCode_ = code;
        oldStart_ = x;
        oldPlaced_ = placed;
    }

    // Copies out[s, s + len) to out[x, x + len), s + len <= x <= n - len. A short string is
    // moved as 16 bytes when there is room, whatever lies behind it: the bytes past its end
    // are written again by the strings that follow (the caller mends them where none follows).
    static void CopyEarlier(uint8_t* out, int s, int x, int len, int n)
    {
        if (len <= 16 && n - x >= 16) {
            uint8_t t[16];
            std::memcpy(t, out + s, 16);
            std::memcpy(out + x, t, 16);
            return;
        }
        if (len >= 16) {
            int i = 0;
            for (; i + 16 <= len; i += 16)
                std::memcpy(out + x + i, out + s + i, 16);
            if (i < len)
                std::memcpy(out + x + len - 16, out + s + len - 16, 16);
            return;
        }
        for (int i = 0; i < len; ++i)
            out[x + i] = out[s + i];
    }

    void AddEntry()
    {
        if (nextFree_ <= kTableSize - 1) {
            prefix_[nextFree_] = uint16_t(oldCode_);
            suffix_[nextFree_] = uint16_t(firstCode_);
            length_[nextFree_] = std::min(LengthOf(oldCode_) + 1, kStackSize);
            start_[nextFree_] = -1;
            ++nextFree_;
            if (nextFree_ >= growLimit_ && growLimit_ <= kTableSize - 1) {
                growLimit_ *= 2;
                ++codeSize_;
            }
        }
    }

    // The string of code written backwards from out + len - 1. False (nothing decided, the
    // caller takes the general way) when the chain does not end in a literal after len values,
    // which happens only for tables that name later entries as prefixes.
    bool ExpandInPlace(int code, bool repeat, uint8_t* out, int len)
    {
        uint8_t* p = out + len - 1;
        int c = code;
        if (repeat) {
            *p-- = uint8_t(firstCode_);
            c = oldCode_;
        }
        while (c >= clearCode_ && p > out) {
            *p-- = uint8_t(suffix_[c]);
            c = prefix_[c];
        }
        if (c >= clearCode_ || p != out)
            return false;
        firstCode_ = suffix_[c];
        *p = uint8_t(firstCode_);
        AddEntry();
        oldCode_ = code;
        return true;
    }

    int ExpandCode(int code)
    {
        const int inCode = code;
        int sp = sp_;
        if (code >= nextFree_) {
            stack_[sp++] = uint16_t(firstCode_);
            code = oldCode_;
        }
        // Codes never exceed 12 bits, and oldCode_ is always such a code, so the table is
        // indexed within its 4096 entries; a chain that loops fills the stack and is refused.
        while (code >= clearCode_) {
            if (sp >= kStackSize - 1)
                RaiseGifError(gifmsg::CircularTableEntry);
            stack_[sp++] = suffix_[code];
            if (prefix_[code] == code)
                RaiseGifError(gifmsg::CircularTableEntry);
            code = prefix_[code];
        }
        firstCode_ = suffix_[code];
        stack_[sp++] = uint16_t(firstCode_);
        sp_ = sp;
        AddEntry();
        oldCode_ = inCode;
        return stack_[--sp_];
    }

    [[gnu::noinline]] int AtEndCode()
    {
        if (!zeroBlock_)
            SkipRemainingData();
        return -2;
    }

    [[gnu::noinline]] int AfterClear()
    {
        ResetTable();
        int code;
        do
            code = TakeCodeBits(codeSize_);
        while (code == clearCode_);
        firstCode_ = code;
        oldCode_ = code;
        return code;
    }

    [[gnu::noinline]] void SkipRemainingData()
    {
        uint8_t size;
        while (ReadStreamByte(stream_, size) && size != 0) {
            int64_t left = streamSize_ - stream_.Position();
            stream_.Seek(std::min<int64_t>(size, std::max<int64_t>(left, 0)), soFromCurrent);
        }
    }

    int TakeCodeBits(int n)
    {
        if (fresh_) [[unlikely]] {
            fresh_ = false;
            return clearCode_;
        }
        // Refilled as soon as the bits left are not more than a code needs.
        if (bitPos_ + n >= bitsAvail_) [[unlikely]] {
            if (!Refill())
                return -1;
        }
        const int at = bitPos_ >> 3;
        uint32_t bits = uint32_t(window_[at]) | (uint32_t(window_[at + 1]) << 8) | (uint32_t(window_[at + 2]) << 16);
        int code = int((bits >> (bitPos_ & 7)) & ((1u << n) - 1));
        bitPos_ += n;
        return code;
    }

    // The next sub-block after the two bytes kept from the last one; false when no code can be
    // taken any more.
    [[gnu::noinline]] bool Refill()
    {
        if (done_) {
            if (bitPos_ >= bitsAvail_)
                warn_(gifmsg::BitBufferUnderrun);
            return false;
        }
        window_[0] = window_[byteCount_ - 2];
        window_[1] = window_[byteCount_ - 1];
        uint8_t c;
        if (!ReadStreamByte(stream_, c))
            return false;
        int count = c;
        if (count == 0) {
            zeroBlock_ = true;
            done_ = true;
        } else {
            int64_t left = streamSize_ - stream_.Position();
            if (left < count) {
                warn_(gifmsg::PrematureEnd);
                count = int(std::max<int64_t>(left, 0));
            }
            ReadStreamExact(stream_, window_ + 2, count);
        }
        byteCount_ = count + 2;
        bitPos_ = bitPos_ - bitsAvail_ + 16;
        bitsAvail_ = 8 * (count + 2);
        return true;
    }

    TStream& stream_;
    const TGifWarningSink& warn_;
    int64_t streamSize_ = 0;

    int minSize_ = 0;
    int codeSize_ = 0;
    int clearCode_ = 0;
    int endCode_ = 0;
    int nextFree_ = 0;
    int growLimit_ = 0;
    int firstCode_ = 0;
    int oldCode_ = 0;

    uint16_t prefix_[kTableSize] = {};
    uint16_t suffix_[kTableSize] = {};
    int length_[kTableSize] = {};
    // Where an entry's string was written in DecodeLinear's output, or -1 (see there).
    int start_[kTableSize];
    int oldStart_ = 0;
    bool oldPlaced_ = false;
    int reached_ = 0;
    uint16_t stack_[kStackSize];
    int sp_ = 0;

    // Two bytes kept from the previous sub-block, one sub-block, and slack for the last code's
    // look-ahead bytes.
    uint8_t window_[2 + 255 + 4] = {};
    int byteCount_ = 2;
    int bitPos_ = 0;
    int bitsAvail_ = 0;

    bool fresh_ = true;
    bool done_ = false;
    bool zeroBlock_ = false;

    static_assert(kMaxCodeBits == 12);
};

// Rows top to bottom, or in the four passes of interlaced data.
class RowOrder {
public:
    RowOrder(int height, bool interlaced) : height_(height), interlaced_(interlaced) { Skip(); }
    bool Done() const { return pass_ >= 4 || row_ >= height_; }
    int Row() const { return row_; }
    void Next()
    {
        row_ += interlaced_ ? kSteps[pass_] : 1;
        Skip();
    }

private:
    // A pass whose rows all lie below the height is passed over.
    void Skip()
    {
        while (interlaced_ && pass_ < 4 && row_ >= height_)
            if (++pass_ < 4)
                row_ = kStarts[pass_];
    }
    static constexpr int kStarts[4] = {0, 4, 2, 1};
    static constexpr int kSteps[4] = {8, 8, 4, 2};
    int height_;
    bool interlaced_;
    int pass_ = 0;
    int row_ = 0;
};

// Fills one row from x on; false when the data ended inside it (x then tells where).
bool DecodeRow(LzwDecoder& d, uint8_t* row, int width, int& x)
{
    x += d.DecodeSpan(row + x, width - x);
    return x >= width;
}

} // namespace

namespace {

void Decode(TStream& stream, uint8_t* pixels, int width, int height, bool interlaced, uint8_t fill,
            const TGifWarningSink& warn, bool prefilled)
{
    const size_t w = size_t(std::max(width, 0));
    RowOrder order(std::max(height, 0), interlaced);
    int x = 0;
    // Whatever way decoding ends, the pixels it did not reach get the fill value.
    auto fillRest = [&] {
        if (w == 0 || prefilled)
            return;
        for (; !order.Done(); order.Next(), x = 0)
            std::memset(pixels + w * size_t(order.Row()) + x, fill, w - size_t(x));
    };
    auto decoder = std::make_unique<LzwDecoder>(stream, warn);
    LzwDecoder& d = *decoder;
    try {
        if (!d.Start()) {
            fillRest();
            return;
        }
    } catch (...) {
        fillRest();
        throw;
    }
    // Rows in order lie in one run of memory and are decoded as one.
    if (!interlaced && w > 0 && height > 0 && w * size_t(height) <= size_t(INT_MAX) && d.CanDecodeLinear()) {
        const int total = int(w * size_t(height));
        // What the decoder reached gets the fill from there on; past an early end up to 15
        // bytes of its look-ahead copies are mended, also over memory that is the fill already.
        auto fillFrom = [&](int at) {
            const int upTo = prefilled ? std::min(total, at + 16) : total;
            if (at < upTo)
                std::memset(pixels + at, fill, size_t(upTo - at));
        };
        try {
            fillFrom(d.DecodeLinear(pixels, total));
        } catch (...) {
            fillFrom(d.Reached());
            try {
                d.Pull();
            } catch (...) {
                // The first failure is the one reported; a second from the same damaged data is not.
            }
            throw;
        }
        d.Pull();
        return;
    }
    try {
        if (w > 0)
            for (; !order.Done(); order.Next(), x = 0)
                if (!DecodeRow(d, pixels + w * size_t(order.Row()), width, x))
                    break;
    } catch (...) {
        fillRest();
        // The data after the failure is still passed over as far as the decoder can tell.
        try {
            d.Pull();
        } catch (...) {
            // The first failure is the one reported; a second from the same damaged data is not.
        }
        throw;
    }
    fillRest();
    d.Pull();
}

} // namespace

void DecodeGifRaster(TStream& stream, uint8_t* pixels, int width, int height, bool interlaced, uint8_t fill,
                     const TGifWarningSink& warn)
{
    Decode(stream, pixels, width, height, interlaced, fill, warn, false);
}

void DecodeGifRasterOverFill(TStream& stream, uint8_t* pixels, int width, int height, bool interlaced, uint8_t fill,
                             const TGifWarningSink& warn)
{
    Decode(stream, pixels, width, height, interlaced, fill, warn, true);
}
