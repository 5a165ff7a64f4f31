#include "gif/GifLzwDecoder.h"

#include "gif/GifStream.h"

#include <algorithm>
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

private:
    void Push(int value)
    {
        if (sp_ >= kStackSize)
            RaiseGifError(gifmsg::CircularTableEntry);
        stack_[sp_++] = uint16_t(value);
    }

    void ResetTable()
    {
        for (int i = 0; i < clearCode_; ++i) {
            prefix_[i] = 0;
            suffix_[i] = uint16_t(i);
        }
        std::memset(prefix_ + clearCode_, 0, sizeof(uint16_t) * size_t(kTableSize - clearCode_));
        std::memset(suffix_ + clearCode_, 0, sizeof(uint16_t) * size_t(kTableSize - clearCode_));
        codeSize_ = minSize_ + 1;
        growLimit_ = 2 * clearCode_;
        nextFree_ = clearCode_ + 2;
        sp_ = 0;
    }

    int ExpandNextCode()
    {
        for (;;) {
            int code = TakeCodeBits(codeSize_);
            if (code < 0)
                return code;
            if (code == clearCode_) {
                ResetTable();
                do
                    code = TakeCodeBits(codeSize_);
                while (code == clearCode_);
                firstCode_ = code;
                oldCode_ = code;
                return code;
            }
            if (code == endCode_) {
                if (!zeroBlock_)
                    SkipRemainingData();
                return -2;
            }
            const int inCode = code;
            if (code >= nextFree_) {
                Push(firstCode_);
                code = oldCode_;
            }
            // Codes never exceed 12 bits, and oldCode_ is always such a code, so the table is
            // indexed within its 4096 entries; a chain that loops fills the stack and is refused.
            while (code >= clearCode_) {
                Push(suffix_[code]);
                if (prefix_[code] == code)
                    RaiseGifError(gifmsg::CircularTableEntry);
                code = prefix_[code];
            }
            firstCode_ = suffix_[code];
            Push(firstCode_);
            if (nextFree_ <= kTableSize - 1) {
                prefix_[nextFree_] = uint16_t(oldCode_);
                suffix_[nextFree_] = uint16_t(firstCode_);
                ++nextFree_;
                if (nextFree_ >= growLimit_ && growLimit_ <= kTableSize - 1) {
                    growLimit_ *= 2;
                    ++codeSize_;
                }
            }
            oldCode_ = inCode;
            return stack_[--sp_];
        }
    }

    void SkipRemainingData()
    {
        uint8_t size;
        while (ReadStreamByte(stream_, size) && size != 0) {
            int64_t left = streamSize_ - stream_.Position();
            stream_.Seek(std::min<int64_t>(size, std::max<int64_t>(left, 0)), soFromCurrent);
        }
    }

    int TakeCodeBits(int n)
    {
        if (fresh_) {
            fresh_ = false;
            return clearCode_;
        }
        // Refilled as soon as the bits left are not more than a code needs.
        if (bitPos_ + n >= bitsAvail_) {
            if (done_) {
                if (bitPos_ >= bitsAvail_)
                    warn_(gifmsg::BitBufferUnderrun);
                return -1;
            }
            window_[0] = window_[byteCount_ - 2];
            window_[1] = window_[byteCount_ - 1];
            uint8_t c;
            if (!ReadStreamByte(stream_, c))
                return -1;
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
        }
        const int at = bitPos_ >> 3;
        uint32_t bits = uint32_t(window_[at]) | (uint32_t(window_[at + 1]) << 8) |
                        (uint32_t(window_[at + 2]) << 16);
        int code = int((bits >> (bitPos_ & 7)) & ((1u << n) - 1));
        bitPos_ += n;
        return code;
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

// Fills one row; false when the data ended inside it.
bool DecodeRow(LzwDecoder& d, uint8_t* row, int width)
{
    int x = 0;
    while (x < width) {
        x += d.Drain(row + x, width - x);
        if (x >= width)
            break;
        int v = d.Pull();
        if (v < 0)
            return false;
        row[x++] = uint8_t(v);
    }
    return true;
}

}  // namespace

void DecodeGifRaster(TStream& stream, uint8_t* pixels, int width, int height, bool interlaced,
                     const TGifWarningSink& warn)
{
    auto decoder = std::make_unique<LzwDecoder>(stream, warn);
    LzwDecoder& d = *decoder;
    if (!d.Start())
        return;
    const size_t w = size_t(std::max(width, 0));
    try {
        if (w > 0 && height > 0) {
            if (!interlaced) {
                for (int y = 0; y < height; ++y)
                    if (!DecodeRow(d, pixels + w * size_t(y), width))
                        break;
            } else {
                static const int starts[4] = {0, 4, 2, 1};
                static const int steps[4] = {8, 8, 4, 2};
                bool more = true;
                for (int pass = 0; pass < 4 && more; ++pass)
                    for (int y = starts[pass]; y < height && more; y += steps[pass])
                        more = DecodeRow(d, pixels + w * size_t(y), width);
            }
        }
    } catch (...) {
        // The data after the failure is still passed over as far as the decoder can tell.
        try {
            d.Pull();
        } catch (...) {
        }
        throw;
    }
    d.Pull();
}
