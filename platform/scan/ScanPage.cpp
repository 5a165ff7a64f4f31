#include "platform/scan/ScanPage.h"

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Palette.h"

#include <algorithm>
#include <cstring>

namespace {

// Samples in a line: one a pixel for gray and single colour planes, three for RGB.
int Channels(SANE_Frame format) { return format == SANE_FRAME_RGB ? 3 : 1; }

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

}  // namespace

int64_t TScanPage::Frame::Lines() const
{
    int64_t whole = int64_t(Bytes.size()) / Parameters.bytes_per_line;
    return Parameters.lines >= 0 ? std::min<int64_t>(whole, Parameters.lines) : whole;
}

void TScanPage::BeginFrame(const SANE_Parameters& p)
{
    int slot = 0;
    switch (p.format) {
    case SANE_FRAME_GRAY:
    case SANE_FRAME_RGB:
    case SANE_FRAME_RED: slot = 0; break;
    case SANE_FRAME_GREEN: slot = 1; break;
    case SANE_FRAME_BLUE: slot = 2; break;
    default: throw EScanError("The scanner sent a kind of picture this program cannot read.");
    }
    if (p.depth != 1 && p.depth != 8 && p.depth != 16)
        throw EScanError("The scanner sent a kind of picture this program cannot read.");
    const int64_t lineBits = int64_t(p.pixels_per_line) * Channels(p.format) * p.depth;
    if (p.pixels_per_line <= 0 || p.bytes_per_line <= 0 || int64_t(p.bytes_per_line) * 8 < lineBits)
        throw EScanError("The scanner sent lines this program cannot read.");

    const bool planar = p.format != SANE_FRAME_GRAY && p.format != SANE_FRAME_RGB;
    const bool first = !present_[0] && !present_[1] && !present_[2];
    if (!first) {
        // Only the planes of a three-pass scan follow one another, each once, all alike.
        const SANE_Parameters& a = frames_[present_[0] ? 0 : present_[1] ? 1 : 2].Parameters;
        if (!planar || !planar_ || present_[slot] || a.pixels_per_line != p.pixels_per_line || a.depth != p.depth)
            throw EScanError("The scanner sent frames that do not make one picture.");
    }
    planar_ = planar;
    if (p.lines >= 0 && total_ + int64_t(p.bytes_per_line) * p.lines > kMaxBytes)
        throw EScanError("The scan is larger than this program can hold.");
    present_[slot] = true;
    current_ = &frames_[slot];
    current_->Parameters = p;
    current_->Bytes.clear();
    if (p.lines >= 0)
        current_->Bytes.reserve(size_t(int64_t(p.bytes_per_line) * p.lines));
}

void TScanPage::Append(const uint8_t* data, size_t count)
{
    if (!current_ || count == 0)
        return;
    total_ += int64_t(count);
    if (total_ > kMaxBytes)
        throw EScanError("The scan is larger than this program can hold.");
    const SANE_Parameters& p = current_->Parameters;
    size_t take = count;
    if (p.lines >= 0) {
        const size_t room = size_t(int64_t(p.bytes_per_line) * p.lines) - current_->Bytes.size();
        take = std::min(take, room);
    }
    current_->Bytes.insert(current_->Bytes.end(), data, data + take);
}

std::unique_ptr<TBitmap> TScanPage::Picture() const
{
    int64_t height = -1;
    int width = 0, depth = 8;
    for (int i = 0; i < 3; ++i) {
        if (!present_[i])
            continue;
        height = height < 0 ? frames_[i].Lines() : std::min(height, frames_[i].Lines());
        width = frames_[i].Parameters.pixels_per_line;
        depth = frames_[i].Parameters.depth;
    }
    if (height <= 0)
        throw EScanError("The scanner sent no picture.");
    if (height > INT32_MAX)
        throw EScanError("The scan is larger than this program can hold.");

    auto bitmap = std::make_unique<TBitmap>();
    const int h = int(height);
    const Frame& f0 = frames_[0];
    if (!planar_ && f0.Parameters.format == SANE_FRAME_GRAY) {
        const int bpl = f0.Parameters.bytes_per_line;
        if (depth == 1) {
            // SANE's line art sets a bit for black; the DIB's palette has black at 0.
            bitmap->NewImage(width, h, pf1bit, nullptr, false);
            const size_t bytes = size_t((width + 7) / 8);
            for (int y = 0; y < h; ++y) {
                const uint8_t* in = f0.Bytes.data() + int64_t(y) * bpl;
                uint8_t* out = bitmap->ScanLine(y);
                for (size_t i = 0; i < bytes; ++i)
                    out[i] = uint8_t(~in[i]);
                if (width % 8)
                    out[bytes - 1] &= uint8_t(0xFF << (8 - width % 8));
            }
        } else {
            bitmap->NewImage(width, h, pf8bit, GrayPalette256(), false);
            for (int y = 0; y < h; ++y) {
                const uint8_t* in = f0.Bytes.data() + int64_t(y) * bpl;
                uint8_t* out = bitmap->ScanLine(y);
                for (int x = 0; x < width; ++x)
                    out[x] = Sample(in, depth, x);
            }
        }
        return bitmap;
    }

    bitmap->NewImage(width, h, pf24bit, nullptr, false);
    for (int y = 0; y < h; ++y) {
        uint8_t* out = bitmap->ScanLine(y);
        if (!planar_) {
            const uint8_t* in = f0.Bytes.data() + int64_t(y) * f0.Parameters.bytes_per_line;
            for (int x = 0; x < width; ++x) {
                out[3 * x + 2] = Sample(in, depth, 3 * int64_t(x));
                out[3 * x + 1] = Sample(in, depth, 3 * int64_t(x) + 1);
                out[3 * x + 0] = Sample(in, depth, 3 * int64_t(x) + 2);
            }
            continue;
        }
        // Planes of a three-pass scan: red, green, blue into the DIB's blue-green-red order;
        // a plane that never came stays dark.
        for (int c = 0; c < 3; ++c) {
            if (!present_[c])
                continue;
            const uint8_t* in = frames_[c].Bytes.data() + int64_t(y) * frames_[c].Parameters.bytes_per_line;
            for (int x = 0; x < width; ++x)
                out[3 * x + 2 - c] = Sample(in, depth, x);
        }
    }
    return bitmap;
}
