#include "platform/scan/ScanPage.h"

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Palette.h"
#include "platform/graphics/RgbOrder.h"

#include <algorithm>
#include <cstring>

namespace {

// Samples in a line: one a pixel for gray and single colour planes, three for RGB.
int Channels(int kind) { return kind == SANE_FRAME_RGB ? 3 : 1; }

// The frame kind as the backend stored it: read as the integer it is, since a backend may
// store a number the enumeration does not name.
int FrameKind(const SANE_Parameters& p)
{
    static_assert(sizeof(p.format) == sizeof(int));
    int kind;
    std::memcpy(&kind, &p.format, sizeof kind);
    return kind;
}

// Sample i of a line as 0..255: 16-bit samples come in the host's byte order and keep their
// high byte; a 1-bit sample (first sample in the top bit) is full intensity when set.
uint8_t Sample(const uint8_t* line, int depth, int64_t i)
{
    switch (depth) {
    case 8: return line[i];
    case 16: {
        uint16_t v;
        std::memcpy(&v, line + 2 * i, 2);
        return uint8_t(v >> 8);
    }
    default: return (line[i >> 3] >> (7 - (i & 7))) & 1 ? 255 : 0;
    }
}

// Lines a hand scanner's page starts with before it grows.
constexpr int64_t kFirstLines = 256;

const char* const kTooLarge = "The scan is larger than this program can hold.";

} // namespace

TScanPage::TScanPage() = default;
TScanPage::~TScanPage() = default;

void TScanPage::BeginFrame(const SANE_Parameters& p)
{
    int slot = 0;
    const int kind = FrameKind(p);
    switch (kind) {
    case SANE_FRAME_GRAY:
    case SANE_FRAME_RGB:
    case SANE_FRAME_RED: slot = 0; break;
    case SANE_FRAME_GREEN: slot = 1; break;
    case SANE_FRAME_BLUE: slot = 2; break;
    default: throw EScanError("The scanner sent a kind of picture this program cannot read.");
    }
    if (p.depth != 1 && p.depth != 8 && p.depth != 16)
        throw EScanError("The scanner sent a kind of picture this program cannot read.");
    const int64_t lineBits = int64_t(p.pixels_per_line) * Channels(kind) * p.depth;
    if (p.pixels_per_line <= 0 || p.bytes_per_line <= 0 || int64_t(p.bytes_per_line) * 8 < lineBits)
        throw EScanError("The scanner sent lines this program cannot read.");

    const bool planar = kind != SANE_FRAME_GRAY && kind != SANE_FRAME_RGB;
    if (bitmap_) {
        // Only the planes of a three-pass scan follow one another, each once, all alike.
        if (!planar || !planar_ || present_[slot] || frame_.pixels_per_line != p.pixels_per_line ||
            frame_.depth != p.depth)
            throw EScanError("The scanner sent frames that do not make one picture.");
    }
    // A line longer than the limit is refused by itself, whatever the line count says (a hand
    // scanner gives -1, and 0 is no count at all).
    if (int64_t(p.bytes_per_line) > kMaxBytes ||
        (p.lines >= 0 && total_ + int64_t(p.bytes_per_line) * p.lines > kMaxBytes))
        throw EScanError(kTooLarge);
    const bool gray = kind == SANE_FRAME_GRAY;
    const int bits = gray ? (p.depth == 1 ? 1 : 8) : 24;
    const int64_t lines = p.lines >= 0 ? p.lines : kFirstLines;
    if (!bitmap_) {
        if (DibRowBytes(p.pixels_per_line, bits) * std::max<int64_t>(lines, 1) > kMaxBytes)
            throw EScanError(kTooLarge);
        bitmap_ = std::make_unique<TBitmap>();
        // A picture of no lines yet still gets one, so that it keeps its format and palette.
        bitmap_->NewImage(p.pixels_per_line, int(std::max<int64_t>(lines, 1)),
                          bits == 1   ? pf1bit
                          : bits == 8 ? pf8bit
                                      : pf24bit,
                          bits == 8 ? GrayPalette256() : nullptr, false);
        prefetch_.Start(bitmap_->Bits(), size_t(bitmap_->ImageSize()));
    }
    planar_ = planar;
    slot_ = slot;
    present_[slot] = true;
    lines_[slot] = 0;
    frame_ = p;
    kind_ = kind;
    // Only the bytes of a line that hold its pixels are kept; what a backend pads a line with
    // beyond them, however much it announces, is counted off as it comes and never stored.
    line_.assign(size_t((lineBits + 7) / 8), 0);
    filled_ = 0;
}

void TScanPage::Append(const uint8_t* data, size_t count)
{
    if (slot_ < 0)
        return;
    total_ += int64_t(count);
    if (total_ > kMaxBytes)
        throw EScanError(kTooLarge);
    const size_t lineBytes = size_t(frame_.bytes_per_line);
    const size_t used = line_.size();
    while (count > 0) {
        if (filled_ == 0 && count >= lineBytes) {
            // A whole line in the portion goes straight from there into the picture.
            PutWanted(data);
            data += lineBytes;
            count -= lineBytes;
            continue;
        }
        // The line's pixels are kept, its padding only counted; the line counts once all of
        // it has come.
        size_t take = std::min(count, lineBytes - filled_);
        if (filled_ < used)
            std::memcpy(line_.data() + filled_, data, std::min(take, used - filled_));
        filled_ += take;
        data += take;
        count -= take;
        if (filled_ == lineBytes) {
            filled_ = 0;
            PutWanted(line_.data());
        }
    }
}

void TScanPage::PutWanted(const uint8_t* line)
{
    // Lines past the announced ones are dropped.
    if (frame_.lines < 0 || lines_[slot_] < frame_.lines)
        PutLine(line);
}

void TScanPage::Reserve(int64_t lines)
{
    if (lines <= bitmap_->Height())
        return;
    const int64_t grown = std::max<int64_t>(lines, int64_t(bitmap_->Height()) * 2);
    const int64_t most = kMaxBytes / bitmap_->RowBytes();
    if (lines > most || lines > INT32_MAX)
        throw EScanError(kTooLarge);
    prefetch_.Stop();
    bitmap_->SetSize(bitmap_->Width(), int(std::min({grown, most, int64_t(INT32_MAX)})));
}

void TScanPage::PutLine(const uint8_t* in)
{
    const int64_t y = lines_[slot_];
    Reserve(y + 1);
    const int width = frame_.pixels_per_line;
    const int depth = frame_.depth;
    uint8_t* out = bitmap_->ScanLine(int(y));
    switch (kind_) {
    case SANE_FRAME_GRAY:
        if (depth == 8) {
            std::memcpy(out, in, size_t(width));
        } else if (depth == 1) {
            // SANE's line art sets a bit for black; the DIB's palette has black at 0.
            const size_t bytes = size_t((width + 7) / 8);
            for (size_t i = 0; i < bytes; ++i)
                out[i] = uint8_t(~in[i]);
            if (width % 8)
                out[bytes - 1] &= uint8_t(0xFF << (8 - width % 8));
        } else {
            for (int x = 0; x < width; ++x)
                out[x] = Sample(in, depth, x);
        }
        break;
    case SANE_FRAME_RGB:
        if (depth == 8) {
            RgbToBgr(in, out, size_t(width));
            break;
        }
        for (int x = 0; x < width; ++x) {
            out[3 * x + 2] = Sample(in, depth, 3 * int64_t(x));
            out[3 * x + 1] = Sample(in, depth, 3 * int64_t(x) + 1);
            out[3 * x + 0] = Sample(in, depth, 3 * int64_t(x) + 2);
        }
        break;
    default:
        // A plane of a three-pass scan: red, green or blue of the DIB's blue-green-red pixels.
        for (int x = 0; x < width; ++x)
            out[3 * x + 2 - slot_] = Sample(in, depth, x);
        break;
    }
    ++lines_[slot_];
}

std::unique_ptr<TBitmap> TScanPage::Picture()
{
    int64_t height = -1;
    for (int i = 0; i < 3; ++i)
        if (present_[i])
            height = height < 0 ? lines_[i] : std::min(height, lines_[i]);
    if (!bitmap_ || height <= 0)
        throw EScanError("The scanner sent no picture.");
    prefetch_.Stop();
    if (height < bitmap_->Height())
        bitmap_->SetSize(bitmap_->Width(), int(height));
    slot_ = -1;
    return std::move(bitmap_);
}
