#pragma once
// TBitmap: a device-independent bitmap. Rows are stored bottom-up, each padded to 4 bytes,
// pixels in blue-green-red order; 1, 4 and 8 bits use a palette (colour table). "Device" is
// 32 bits here. New bitmaps and newly grown areas are white. Changing the pixel format converts
// the pixels: to more bits exactly, to fewer bits by the nearest entry of the target's fixed
// palette (or the bitmap's own palette when one was set for that depth), without dithering.

#include "platform/graphics/BitmapBits.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/Graphic.h"

#include <cstdint>
#include <memory>
#include <vector>

enum TPixelFormat { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };
enum TTransparentMode { tmAuto, tmFixed };
enum TBitmapHandleType { bmDIB, bmDDB };

// Bits per pixel of a format (device = 32, custom = 0).
int PixelFormatBits(TPixelFormat format);
// The format for a bit count (1, 4, 8, 15, 16, 24, 32); pfCustom for others.
TPixelFormat BitsToPixelFormat(int bits);
// Bytes of a row padded to 32 bits: ((width * bits + 31) / 32) * 4, computed in 64 bits.
int64_t DibRowBytes(int64_t width, int bits);

class TBitmap : public TGraphic {
public:
    TBitmap();
    ~TBitmap() override;
    std::string ClassName() const override { return "TBitmap"; }

    // TGraphic
    void Draw(TCanvas& canvas, const TRect& rect) override;
    bool Empty() const override { return width_ == 0 || height_ == 0; }
    int Width() const override { return width_; }
    int Height() const override { return height_; }
    void SetWidth(int value) override;
    void SetHeight(int value) override;
    // Resizes keeping the pixels that stay inside; new areas are white. Sizes above the
    // layer's limit (1 GiB of pixels) raise EOutOfResources "Out of system resources".
    void SetSize(int width, int height);
    // Replaces the image by a new one: size, format and (for 1/4/8 bits) palette, nullptr
    // giving the format's fixed palette. Pixels are white when fillWhite, else zero (for
    // codecs that write every row). Same size limit as SetSize.
    void NewImage(int width, int height, TPixelFormat format, HPALETTE palette, bool fillWhite);
    void LoadFromStream(TStream& stream) override; // BMP file (EInvalidGraphic on bad data)
    void SaveToStream(TStream& stream) override;   // BMP file, 40-byte header
    // A BMP file held in memory that stays as it is while the program runs (a picture carried
    // in the program's own file): rows stored as the bitmap keeps them are read where they lie
    // until the bitmap is first changed, so the picture costs no copy to load.
    void LoadFromResidentMemory(const uint8_t* data, size_t size);
    // Replaces the image by rows read in place from such memory (see LoadFromResidentMemory);
    // bits holds the image's bottom row first, as the bitmap keeps it.
    void NewResidentImage(int width, int height, TPixelFormat format, HPALETTE palette, const uint8_t* bits);
    HPALETTE Palette() const override { return palette_; }
    // Sets the colour table of a 1/4/8-bit bitmap (pixels keep their indices; a shorter
    // palette is padded with black); for deeper formats the palette is only remembered.
    void SetPalette(HPALETTE value) override;
    bool Transparent() const override;
    void SetTransparent(bool value) override;

    // Copies another bitmap (nullptr empties the bitmap); other graphics copy themselves
    // when they know TBitmap (JPEG images do), otherwise EConvertError
    // "Cannot assign a X to a TBitmap" (icons, metafiles: draw them instead).
    void Assign(const TPersistent* Source) override;

    TPixelFormat PixelFormat() const { return format_; }
    void SetPixelFormat(TPixelFormat value);
    int BitsPerPixel() const { return PixelFormatBits(format_); }
    // Pointer to the first byte of row y (0 = top row); EInvalidGraphicOperation
    // "Scan line index out of range" outside 0..Height-1.
    uint8_t* ScanLine(int y);
    const uint8_t* ScanLine(int y) const;
    int RowBytes() const { return int(DibRowBytes(width_, BitsPerPixel())); }
    // All pixel bytes, bottom row first (the DIB image).
    uint8_t* Bits() { return bits_.data(); }
    const uint8_t* Bits() const { return bits_.data(); }
    int64_t ImageSize() const { return int64_t(bits_.size()); }
    // The colour table (2^bits quads for 1/4/8 bits; empty for deeper formats).
    std::vector<TRGBQuad> ColorTable() const;

    // Pixel access in colours (palette resolved); out of range reads give clNone-free black.
    TColor GetPixelColor(int x, int y) const;
    void SetPixelColor(int x, int y, TColor color);
    // Index of a palette pixel (1/4/8 bits), or the packed value for deeper formats.
    uint32_t GetPixelValue(int x, int y) const;
    void SetPixelValue(int x, int y, uint32_t value);
    // The value a colour takes in this bitmap's format (nearest palette index for palette
    // formats, packed 5:5:5 / 5:6:5 / BGR otherwise).
    uint32_t ColorToPixelValue(TColor color) const;
    TColor PixelValueToColor(uint32_t value) const;

    TCanvas& Canvas();
    bool HasCanvas() const { return canvas_ != nullptr; }

    // Monochrome: 1 bit a pixel with the black/white palette.
    bool Monochrome() const;
    void SetMonochrome(bool value);

    TTransparentMode TransparentMode() const { return transparentMode_; }
    void SetTransparentMode(TTransparentMode value);
    // tmAuto: the colour of the bottom-left pixel; tmFixed: the colour set.
    TColor TransparentColor() const;
    void SetTransparentColor(TColor value);

    // A monochrome mask of the bitmap's size: white (1) where the pixel has the colour,
    // black (0) elsewhere.
    std::unique_ptr<TBitmap> CreateMask(TColor transparentColor) const;
    // Turns this bitmap into its own mask for that colour (the class library's Mask).
    void Mask(TColor transparentColor);
    // The transparency mask for the current transparent colour, kept until the next change.
    const TBitmap& MaskHandle();

    TBitmapHandleType HandleType() const { return handleType_; }
    void SetHandleType(TBitmapHandleType value) { handleType_ = value; }
    bool HandleAllocated() const { return !Empty(); }
    bool IgnorePalette = false;
    // Kept for callers of the class library; the pixels always stay in memory.
    void Dormant() {}
    void FreeImage() {}
    void ReleaseHandle() {}

    // Exchanges every pixel and property with another bitmap (canvases stay with their owner).
    void Swap(TBitmap& other);

    void Changed(TObject* Sender) override;

protected:
    void AssignTo(TPersistent& Dest) const override;

private:
    void Allocate(int width, int height, TPixelFormat format, bool fillWhite, const uint8_t* resident = nullptr);
    void ConvertTo(TPixelFormat target);
    void LoadFrom(TStream& stream, const uint8_t* resident);
    // Sets the transparent flag without a change notification.
    void SetTransparentFlag(bool value);

    int width_ = 0;
    int height_ = 0;
    TPixelFormat format_ = pfDevice;
    HPALETTE palette_;
    TBitmapBits bits_;
    std::unique_ptr<TCanvas> canvas_;
    TTransparentMode transparentMode_ = tmAuto;
    TColor transparentColor_ = clDefault;
    TBitmapHandleType handleType_ = bmDIB;
    std::unique_ptr<TBitmap> mask_;
    bool maskValid_ = false;
    friend class TRasterDevice;
};

// BMP file reading and writing behind TBitmap::LoadFromStream / SaveToStream.
// ReadBmp reads one BMP file (BITMAPFILEHEADER first) from the stream's position. With resident,
// the memory the stream reads from (from its start), rows that need no conversion are used in
// place (see TBitmap::LoadFromResidentMemory).
void ReadBmp(TStream& stream, TBitmap& bitmap, const uint8_t* resident = nullptr);
// ReadDib reads a packed DIB (info header, colour table, bits) as used in icons, the clipboard
// and metafiles. size bounds what may be read; bitsOffset, when >= 0, is where the pixels start
// relative to the header. The bitmap receives the pixels.
void ReadDib(const uint8_t* data, int64_t size, TBitmap& bitmap, int64_t bitsOffset = -1);
void WriteBmp(TStream& stream, const TBitmap& bitmap);
// Packed DIB (40-byte header, colour table, bits) without file header.
std::vector<uint8_t> WriteDib(const TBitmap& bitmap);
