/*
 * Gives the codec row access to pixels. TDIBReader fixes the bitmap's pixel format once and hands
 * out its scan lines directly. TDIBWriter builds its own buffers on the first RowPointer call.
 * These are an info block (BMP header, plus a 256-quad colour table for 8 bits) and a pixel area
 * padded to 32-bit rows. Finish, or the destructor, copies those rows and that table into the
 * bitmap and then frees the buffers.
 */
#include "gif/GifDib.h"

#include "platform/base/ByteStream.h"
#include "platform/graphics/Bmp.h"

#include <cstring>
#include <new>

namespace {

// Pixel memory the writer asks for at most; more is refused like a failed allocation.
constexpr int64_t kMaxDibBytes = int64_t(1) << 30;

} // namespace

TDIBReader::TDIBReader(TBitmap& bitmap, TPixelFormat format) : TDIB(bitmap, format)
{
    SetBitmapPixelFormat(bitmap, format);
}

// Only a zero height or width is refused here. A negative height makes the rows top-down:
// AllocateDib, RowPointer and LoadIntoBitmap take its absolute value and map row to line directly.
TDIBWriter::TDIBWriter(TBitmap& bitmap, HPALETTE palette, int height, int width, TPixelFormat format)
    : TDIB(bitmap, format), palette_(std::move(palette)), height_(height), width_(width)
{
    if (format != pf8bit && format != pf24bit)
        RaiseGifError(gifmsg::UnsupportedPixelFormat);
    if (height == 0 || width == 0)
        RaiseGifError(gifmsg::InvalidDimensions);
}

TDIBWriter::~TDIBWriter()
{
    try {
        Finish();
    } catch (...) {
        // Freeing must not fail; callers that need the error call Finish themselves.
    }
}

void TDIBWriter::Finish()
{
    LoadIntoBitmap();
    // Freeing after loading makes any later Finish, including the one in the destructor, return at
    // LoadIntoBitmap's empty check.
    FreeDib();
}

void TDIBWriter::FreeDib()
{
    info_.clear();
    info_.shrink_to_fit();
    pixels_.clear();
    pixels_.shrink_to_fit();
}

void TDIBWriter::AllocateDib()
{
    FreeDib();
    try {
        const int bits = Bits();
        // An 8-bit DIB carries a table of 256 entries; those the palette does not fill are 0.
        std::vector<TPaletteEntry> entries(256);
        int n = 0;
        if (bits == 8 && palette_) {
            // n is the count of entries actually returned; only those become quads and count as
            // important colours.
            n = GetPaletteEntries(palette_, 0, 256, entries.data());
            PaletteEntriesToQuads(entries.data(), n);
        }
        TBmpInfoFields fields;
        fields.Width = width_;
        fields.Height = height_; // positive: rows bottom-up
        fields.BitCount = uint16_t(bits);
        fields.ColorsUsed = bits == 8 ? 256 : 0;
        fields.ColorsImportant = uint32_t(n);
        ByteWriter header;
        WriteBmpInfoHeader(header, fields);
        if (bits == 8) {
            // n quads from the palette, then zero bytes up to the full 256 × 4 = 1024-byte table
            // that ColorsUsed announces.
            header.raw(entries.data(), size_t(n) * 4);
            header.zeros(size_t(256 - n) * 4);
        }
        info_ = std::move(header.bytes());
        const int64_t height = height_ < 0 ? -int64_t(height_) : int64_t(height_);
        // Padded to 32 bits: width 10 at 24 bits is 240 bits, rounded up to 256, so 32 bytes a
        // row; at 8 bits, 80 rounds to 96, so 12 bytes.
        rowBytes_ = AlignedRowBytes(width_, bits, 32);
        const int64_t size = rowBytes_ * height;
        // A negative width, an empty size or a size over the limit is turned into the same
        // out-of-memory error as a failed resize.
        if (width_ < 0 || size <= 0 || size > kMaxDibBytes)
            throw std::bad_alloc();
        pixels_.resize(size_t(size));
    } catch (const std::bad_alloc&) {
        FreeDib();
        throw EOutOfMemory(gifmsg::DibAllocFailed);
    } catch (...) {
        FreeDib();
        throw;
    }
}

void TDIBWriter::EnsureDib()
{
    if (pixels_.empty())
        AllocateDib();
}

uint8_t* TDIBWriter::RowPointer(int row)
{
    EnsureDib();
    if (pixels_.empty())
        RaiseGifError(gifmsg::NoDib);
    const int height = height_ < 0 ? -height_ : height_;
    if (row < 0 || row >= height)
        throw EInvalidGraphicOperation(gifmsg::ScanLineOutOfRange);
    const int64_t line = height_ > 0 ? int64_t(height_ - row - 1) : int64_t(row);
    return pixels_.data() + line * rowBytes_;
}

void TDIBWriter::LoadIntoBitmap()
{
    if (pixels_.empty())
        return;
    // The bitmap takes the rows as they are, bottom-up with the same padding; its colour
    // table is the DIB's (256 entries for 8 bits).
    const int height = height_ < 0 ? -height_ : height_;
    HPALETTE table;
    if (Bits() == 8)
        table = CreatePaletteFromQuads(reinterpret_cast<const TRGBQuad*>(info_.data() + kBmpInfoHeaderSize), 256);
    bitmap_.NewImage(width_, height, pixelFormat_, table, false);
    const size_t rowBytes = size_t(rowBytes_);
    for (int row = 0; row < height; ++row) {
        const int64_t line = height_ > 0 ? int64_t(height_ - row - 1) : int64_t(row);
        // The bitmap's scan lines are addressed top-down by row, so each gets the stored line
        // mapped as in RowPointer.
        std::memcpy(bitmap_.ScanLine(row), pixels_.data() + size_t(line) * rowBytes, rowBytes);
    }
}

HPALETTE DibTablePalette(const HPALETTE& palette)
{
    std::vector<TPaletteEntry> entries(256);
    const int n = palette ? GetPaletteEntries(palette, 0, 256, entries.data()) : 0;
    for (int i = 0; i < n; ++i)
        entries[size_t(i)].peFlags = 0;
    return CreatePalette(std::move(entries));
}

TPixelFormat GetBitmapPixelFormat(const TBitmap& bitmap) { return bitmap.PixelFormat(); }

void SetBitmapPixelFormat(TBitmap& bitmap, TPixelFormat format) { bitmap.SetPixelFormat(format); }

int64_t AlignedRowBytes(int64_t pixels, int bits, int alignment)
{
    // Worked example: 10 pixels at 8 bits with alignment 32 give (80 + 31) & ~31 = 96 bits, so 12
    // bytes.
    return ((pixels * bits + alignment - 1) & ~int64_t(alignment - 1)) / 8;
}

void PaletteEntriesToQuads(TPaletteEntry* entries, int n)
{
    for (int i = 0; i < n; ++i) {
        const TPaletteEntry e = entries[i];
        entries[i] = TPaletteEntry{e.peBlue, e.peGreen, e.peRed, 0};
    }
}
