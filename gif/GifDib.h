#pragma once
// Row access to bitmap pixels for the codec: TDIBReader reads a bitmap in a fixed pixel format;
// TDIBWriter builds an 8- or 24-bit device-independent bitmap of its own and hands its rows and
// colour table to the bitmap when it is finished or freed. Also the unit's small helpers
// for pixel formats and colour tables.

#include "gif/GifStream.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Palette.h"

#include <cstdint>
#include <vector>

class TDIB {
public:
    TDIB(TBitmap& bitmap, TPixelFormat format) : bitmap_(bitmap), pixelFormat_(format) {}
    virtual ~TDIB() = default;
    TDIB(const TDIB&) = delete;
    TDIB& operator=(const TDIB&) = delete;
    virtual uint8_t* RowPointer(int row) = 0;
    TBitmap& Bitmap() const { return bitmap_; }
    TPixelFormat PixelFormat() const { return pixelFormat_; }

protected:
    TBitmap& bitmap_;
    TPixelFormat pixelFormat_;
};

// Converts the bitmap to the format at creation (permanently) and reads its scan lines.
class TDIBReader : public TDIB {
public:
    TDIBReader(TBitmap& bitmap, TPixelFormat format);
    uint8_t* RowPointer(int row) override { return bitmap_.ScanLine(row); }
};

class TDIBWriter : public TDIB {
public:
    // pf8bit or pf24bit only ("Unsupported PixelFormat"); height and width above 0 ("Invalid
    // image dimensions").
    TDIBWriter(TBitmap& bitmap, HPALETTE palette, int height, int width, TPixelFormat format);
    // Loads what was written into the bitmap (when any row was asked for).
    ~TDIBWriter() override;

    // Row 0 is the top row. The DIB is made on the first call.
    uint8_t* RowPointer(int row) override;
    // Hands the DIB to the bitmap now and frees it; freeing the writer then does nothing more.
    void Finish();

    void EnsureDib();
    void AllocateDib();
    void FreeDib();
    void LoadIntoBitmap();

    const std::vector<uint8_t>& InfoBlock() const { return info_; }
    int64_t RowBytes() const { return rowBytes_; }
    bool HasDib() const { return !pixels_.empty(); }

private:
    int Bits() const { return pixelFormat_ == pf8bit ? 8 : 24; }

    std::vector<uint8_t> info_;
    std::vector<uint8_t> pixels_;
    int64_t rowBytes_ = 0;
    HPALETTE palette_;
    int height_;
    int width_;
};

// Refuses a missing object with EOutOfResources "Out of system resources".
template <class T>
T CheckGdiObject(T handle)
{
    if (!handle)
        throw EOutOfResources("Out of system resources");
    return handle;
}

TPixelFormat GetBitmapPixelFormat(const TBitmap& bitmap);
void SetBitmapPixelFormat(TBitmap& bitmap, TPixelFormat format);
// Bytes of a row of pixels at bits each, padded to a multiple of alignment bits.
int64_t AlignedRowBytes(int64_t pixels, int bits, int alignment);
// The colour table an 8-bit DIB made with this palette carries, as a palette of 256 entries:
// the palette's colours (flags 0), then black.
HPALETTE DibTablePalette(const HPALETTE& palette);
// Palette entries (red, green, blue, flags) into colour-table quads (blue, green, red, 0).
void PaletteEntriesToQuads(TPaletteEntry* entries, int n);
