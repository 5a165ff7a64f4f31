#include "gif/GifDib.h"

#include <cstring>
#include <new>

namespace {

// Pixel memory the writer asks for at most; more is refused like a failed allocation.
constexpr int64_t kMaxDibBytes = int64_t(1) << 30;

void PutWord(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

void PutDWord(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

}  // namespace

TDIBReader::TDIBReader(TBitmap& bitmap, TPixelFormat format) : TDIB(bitmap, format)
{
    SetBitmapPixelFormat(bitmap, format);
}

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
        info_.assign(bits == 8 ? 40 + 1024 : 40, 0);
        uint8_t* h = info_.data();
        PutDWord(h + 0, 40);                           // biSize
        PutDWord(h + 4, uint32_t(width_));             // biWidth
        PutDWord(h + 8, uint32_t(height_));            // biHeight: rows bottom-up
        PutWord(h + 12, 1);                            // biPlanes
        PutWord(h + 14, uint16_t(bits));               // biBitCount
        PutDWord(h + 16, 0);                           // biCompression: BI_RGB
        PutDWord(h + 20, 0);                           // biSizeImage
        PutDWord(h + 24, 0);                           // biXPelsPerMeter
        PutDWord(h + 28, 0);                           // biYPelsPerMeter
        PutDWord(h + 32, bits == 8 ? 256 : 0);         // biClrUsed
        int n = 0;
        if (bits == 8 && palette_) {
            std::vector<TPaletteEntry> entries(256);
            n = GetPaletteEntries(palette_, 0, 256, entries.data());
            PaletteEntriesToQuads(entries.data(), n);
            std::memcpy(h + 40, entries.data(), size_t(n) * 4);
        }
        PutDWord(h + 36, uint32_t(n));                 // biClrImportant
        const int64_t height = height_ < 0 ? -int64_t(height_) : int64_t(height_);
        rowBytes_ = AlignedRowBytes(width_, bits, 32);
        const int64_t size = rowBytes_ * height;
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
    TMemoryStream stream;
    const uint32_t offset = uint32_t(14 + info_.size());
    uint8_t file[14] = {'B', 'M'};
    PutDWord(file + 2, uint32_t(offset + pixels_.size()));  // bfSize
    PutWord(file + 6, 0);                                     // bfReserved1
    PutWord(file + 8, 0);                                     // bfReserved2
    PutDWord(file + 10, offset);                              // bfOffBits
    stream.WriteBuffer(file, 14);
    stream.WriteBuffer(info_.data(), int64_t(info_.size()));
    stream.WriteBuffer(pixels_.data(), int64_t(pixels_.size()));
    stream.SetPosition(0);
    bitmap_.LoadFromStream(stream);
}

TPixelFormat GetBitmapPixelFormat(const TBitmap& bitmap) { return bitmap.PixelFormat(); }

void SetBitmapPixelFormat(TBitmap& bitmap, TPixelFormat format) { bitmap.SetPixelFormat(format); }

int64_t AlignedRowBytes(int64_t pixels, int bits, int alignment)
{
    return ((pixels * bits + alignment - 1) & ~int64_t(alignment - 1)) / 8;
}

void PaletteEntriesToQuads(TPaletteEntry* entries, int n)
{
    for (int i = 0; i < n; ++i) {
        const TPaletteEntry e = entries[i];
        entries[i] = TPaletteEntry{e.peBlue, e.peGreen, e.peRed, 0};
    }
}
