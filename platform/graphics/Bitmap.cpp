/*
 * Keeps a bitmap's pixels as a buffer whose rows are stored bottom row first and padded to four
 * bytes. Alongside the pixels it holds a format, a palette for depths up to 8 bits, transparency
 * settings and a cached transparency mask. Allocate is the single place the buffer is sized.
 * Resizing, format conversion and mask building all build on it, often by swapping the old image
 * into a temporary TBitmap and copying from it. Changed invalidates the cached mask before
 * notifying, and the canvas, created on demand, reports its drawing through Changed too.
 */
#include "platform/graphics/Bitmap.h"

#include "platform/graphics/Canvas.h"
#include "platform/graphics/PixelAccess.h"
#include "platform/graphics/RasterDevice.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// No bitmap may hold more than this many bytes of pixels.
constexpr int64_t kMaxImageBytes = int64_t(1) << 30;

} // namespace

int PixelFormatBits(TPixelFormat format)
{
    switch (format) {
    case pf1bit: return 1;
    case pf4bit: return 4;
    case pf8bit: return 8;
    case pf15bit: return 15;
    case pf16bit: return 16;
    case pf24bit: return 24;
    case pfDevice:
    // The device format counts as 32 bits per pixel.
    case pf32bit: return 32;
    default: return 0;
    }
}

TPixelFormat BitsToPixelFormat(int bits)
{
    switch (bits) {
    case 1: return pf1bit;
    case 4: return pf4bit;
    case 8: return pf8bit;
    case 15: return pf15bit;
    case 16: return pf16bit;
    case 24: return pf24bit;
    case 32: return pf32bit;
    default: return pfCustom;
    }
}

int64_t DibRowBytes(int64_t width, int bits)
{
    if (bits == 15)
        bits = 16;
    // Rows round up to whole 32-bit words, and 15-bit pixels occupy 16 bits. Width 3 at 24 bits
    // gives (72 + 31) / 32 = 3 words, so 12 bytes with 3 of padding.
    return ((width * bits + 31) / 32) * 4;
}

TBitmap::TBitmap() = default;
TBitmap::~TBitmap() = default;

void TBitmap::Allocate(int width, int height, TPixelFormat format, bool fillWhite, const uint8_t* resident)
{
    if (width < 0 || height < 0)
        throw EInvalidGraphicOperation("Invalid bitmap dimensions");
    if (format == pfCustom)
        format = pfDevice;
    int bits = PixelFormatBits(format);
    int64_t size = DibRowBytes(width, bits) * int64_t(height);
    // The size is checked before any memory is taken, so a huge width or height raises
    // EOutOfResources rather than attempting the allocation.
    if (size > kMaxImageBytes)
        throw EOutOfResources("Out of system resources");
    if (bits <= 8) {
        // A palette already set is kept when it fits the depth, which lets NewImage supply one. A
        // missing or too large palette is replaced by the fixed palette for the depth, and deeper
        // formats hold none.
        if (!palette_ || palette_->Count() > (1 << bits))
            palette_ = FixedPaletteForBits(bits);
    } else {
        palette_.reset();
    }
    width_ = width;
    height_ = height;
    format_ = format;
    if (resident) {
        // The resident bytes go to bits_ through UseResident, and no white fill is applied.
        bits_.UseResident(resident, size_t(size));
        return;
    }
    try {
        bits_.Reset(size_t(size));
    } catch (const std::bad_alloc&) {
        throw EOutOfResources("Out of system resources");
    }
    if (fillWhite && size > 0) {
        uint32_t white = ColorToPixelValue(clWhite);
        if (bits == 24 || bits == 32 || bits == 8) {
            // At 8 bits, white is the nearest palette index, one byte per pixel. At 24 and 32 bits
            // the blue, green and red bytes are set to 0xFF, and the fourth byte of a 32-bit pixel
            // is not written here.
            if (bits == 8)
                std::memset(bits_.data(), int(white), bits_.size());
            else if (bits == 24)
                std::memset(bits_.data(), 0xFF, bits_.size());
            else
                for (size_t i = 0; i < bits_.size(); i += 4) {
                    bits_[i] = bits_[i + 1] = bits_[i + 2] = 0xFF;
                }
        } else {
            // Packed and sub-byte formats are written pixel by pixel through the row addressing.
            for (int y = 0; y < height; ++y) {
                uint8_t* row = ScanLine(y);
                for (int x = 0; x < width; ++x)
                    WritePixelValue(row, x, bits, white);
            }
        }
    }
    maskValid_ = false;
}

void TBitmap::SetSize(int width, int height)
{
    // An unchanged size returns without raising Changed.
    if (width == width_ && height == height_)
        return;
    if (width < 0)
        width = 0;
    if (height < 0)
        height = 0;
    if (Empty() || width == 0 || height == 0) {
        Allocate(width, height, format_, true);
    } else {
        // The old image moves into a temporary so the new buffer can be allocated white and the
        // overlapping top-left area copied back. For example, 100x50 resized to 80x60 keeps 80x50
        // and leaves the 10 new bottom rows white.
        TBitmap old;
        old.Swap(*this);
        palette_ = old.palette_;
        Allocate(width, height, old.format_, true);
        int bits = BitsPerPixel();
        int copyW = std::min(width, old.width_);
        int copyH = std::min(height, old.height_);
        for (int y = 0; y < copyH; ++y) {
            const uint8_t* src = old.ScanLine(y);
            uint8_t* dst = ScanLine(y);
            // Whole-byte formats copy each row's overlap at once, with 15-bit pixels as 2 bytes
            // each. 1-bit and 4-bit pixels share bytes, so they go one at a time.
            if (bits >= 8)
                std::memcpy(dst, src, size_t(copyW) * size_t((bits == 15 ? 16 : bits) / 8));
            else
                for (int x = 0; x < copyW; ++x)
                    WritePixelValue(dst, x, bits, ReadPixelValue(src, x, bits));
        }
        // The transparency settings went to old in the Swap and are brought back. The flag is
        // restored without calling OnChange, leaving the single notification below.
        transparentMode_ = old.transparentMode_;
        transparentColor_ = old.transparentColor_;
        SetTransparentFlag(old.TGraphic::Transparent());
    }
    Changed(this);
}

void TBitmap::NewImage(int width, int height, TPixelFormat format, HPALETTE palette, bool fillWhite)
{
    // Set first so that Allocate keeps it when it fits the format's depth.
    palette_ = std::move(palette);
    Allocate(width, height, format, fillWhite);
    Changed(this);
}

void TBitmap::NewResidentImage(int width, int height, TPixelFormat format, HPALETTE palette, const uint8_t* bits)
{
    palette_ = std::move(palette);
    Allocate(width, height, format, false, bits);
    Changed(this);
}

void TBitmap::SetWidth(int value) { SetSize(value, height_); }
void TBitmap::SetHeight(int value) { SetSize(width_, value); }

void TBitmap::SetTransparentFlag(bool value)
{
    if (value != TGraphic::Transparent()) {
        // OnChange is detached while the base setter runs, so no handler is called from inside it;
        // the callers raise Changed themselves.
        TNotifyEvent keep = std::move(OnChange);
        OnChange = nullptr;
        TGraphic::SetTransparent(value);
        OnChange = std::move(keep);
    }
}

uint8_t* TBitmap::ScanLine(int y)
{
    if (y < 0 || y >= height_)
        throw EInvalidGraphicOperation("Scan line index out of range");
    // Row y = 0 is the last in memory; with height 10 it starts at 9 * RowBytes.
    return bits_.data() + size_t(height_ - 1 - y) * size_t(RowBytes());
}

const uint8_t* TBitmap::ScanLine(int y) const
{
    if (y < 0 || y >= height_)
        throw EInvalidGraphicOperation("Scan line index out of range");
    return bits_.data() + size_t(height_ - 1 - y) * size_t(RowBytes());
}

std::vector<TRGBQuad> TBitmap::ColorTable() const
{
    int bits = BitsPerPixel();
    if (bits > 8)
        return {};
    // The table has 2^bits entries; indexes the palette does not cover stay default-constructed.
    std::vector<TRGBQuad> table(size_t(1) << bits);
    if (palette_)
        for (int i = 0; i < palette_->Count() && i < int(table.size()); ++i)
            table[size_t(i)] = ColorToQuad(palette_->Color(i));
    return table;
}

void TBitmap::SetPalette(HPALETTE value)
{
    int bits = BitsPerPixel();
    // A palette with more entries than the depth can index is cut to its first 2^bits entries; no
    // palette at these depths means the fixed one.
    if (bits <= 8 && value && value->Count() > (1 << bits)) {
        std::vector<TPaletteEntry> entries(value->Entries().begin(), value->Entries().begin() + (1 << bits));
        value = CreatePalette(std::move(entries));
    }
    if (bits <= 8 && !value)
        value = FixedPaletteForBits(bits);
    palette_ = std::move(value);
    SetPaletteModified(true);
    Changed(this);
}

uint32_t TBitmap::ColorToPixelValue(TColor color) const
{
    color = ColorToRGB(color);
    int bits = BitsPerPixel();
    if (bits <= 8) {
        // Without palette entries, every colour maps to index 0.
        if (!palette_ || palette_->Count() == 0)
            return 0;
        return uint32_t(palette_->NearestIndex(color));
    }
    return ColorToPacked(uint32_t(color), bits);
}

TColor TBitmap::PixelValueToColor(uint32_t value) const
{
    int bits = BitsPerPixel();
    if (bits <= 8) {
        // An index beyond the palette reads as black.
        if (!palette_ || int(value) >= palette_->Count())
            return clBlack;
        return palette_->Color(int(value));
    }
    return TColor(PackedToColor(value, bits));
}

uint32_t TBitmap::GetPixelValue(int x, int y) const
{
    // Coordinates outside the image read as 0, and SetPixelValue ignores them.
    if (x < 0 || x >= width_ || y < 0 || y >= height_)
        return 0;
    return ReadPixelValue(ScanLine(y), x, BitsPerPixel());
}

void TBitmap::SetPixelValue(int x, int y, uint32_t value)
{
    if (x < 0 || x >= width_ || y < 0 || y >= height_)
        return;
    WritePixelValue(ScanLine(y), x, BitsPerPixel(), value);
    // A pixel write invalidates the mask without raising Changed.
    maskValid_ = false;
}

TColor TBitmap::GetPixelColor(int x, int y) const
{
    if (x < 0 || x >= width_ || y < 0 || y >= height_)
        return clBlack;
    return PixelValueToColor(GetPixelValue(x, y));
}

void TBitmap::SetPixelColor(int x, int y, TColor color) { SetPixelValue(x, y, ColorToPixelValue(color)); }

void TBitmap::ConvertTo(TPixelFormat target)
{
    if (target == pfCustom)
        return;
    int fromBits = BitsPerPixel();
    int toBits = PixelFormatBits(target);
    // An empty bitmap only needs a new buffer. A palette is kept only when reducing from a deeper
    // format and it fits the new depth; otherwise Allocate picks the fixed one.
    if (Empty()) {
        HPALETTE keep = palette_;
        if (toBits <= 8 && !(keep && keep->Count() <= (1 << toBits) && fromBits > 8))
            palette_.reset();
        Allocate(width_, height_, target, true);
        return;
    }
    // Same depth, so the pixels already have the target layout.
    if (fromBits == toBits) {
        format_ = target; // pfDevice <-> pf32bit: same pixels
        return;
    }
    TBitmap old;
    old.Swap(*this);
    // A palette set on a deeper bitmap is used for the reduction when it fits the depth;
    // otherwise the fixed palette of the depth.
    if (toBits <= 8 && fromBits > 8 && old.palette_ && old.palette_->Count() <= (1 << toBits))
        palette_ = old.palette_;
    else
        palette_.reset();
    // No white fill is needed, since every pixel is written below.
    Allocate(old.width_, old.height_, target, false);
    transparentMode_ = old.transparentMode_;
    transparentColor_ = old.transparentColor_;
    SetTransparentFlag(old.TGraphic::Transparent());

    // Palette sources are converted through their colour table; a cache keeps the
    // value-to-value mapping for palette targets.
    std::vector<uint32_t> lut;
    if (fromBits <= 8) {
        // One entry per source index, 16 for a 4-bit image, maps through the entry's colour to the
        // target's value, so each pixel costs one lookup.
        lut.resize(size_t(1) << fromBits);
        for (size_t i = 0; i < lut.size(); ++i)
            lut[i] = ColorToPixelValue(old.PixelValueToColor(uint32_t(i)));
    }
    for (int y = 0; y < height_; ++y) {
        const uint8_t* src = old.ScanLine(y);
        uint8_t* dst = ScanLine(y);
        if (!lut.empty()) {
            for (int x = 0; x < width_; ++x)
                WritePixelValue(dst, x, toBits, lut[ReadPixelValue(src, x, fromBits)]);
        } else if (fromBits == 32 && toBits == 24) {
            for (int x = 0; x < width_; ++x) {
                dst[3 * x] = src[4 * x];
                dst[3 * x + 1] = src[4 * x + 1];
                dst[3 * x + 2] = src[4 * x + 2];
            }
        } else if (fromBits == 24 && toBits == 32) {
            for (int x = 0; x < width_; ++x) {
                dst[4 * x] = src[3 * x];
                dst[4 * x + 1] = src[3 * x + 1];
                dst[4 * x + 2] = src[3 * x + 2];
                dst[4 * x + 3] = 0;
            }
        } else {
            for (int x = 0; x < width_; ++x) {
                // Other deep conversions go through the colour, and a palette target takes its
                // nearest index.
                TColor c = TColor(PackedToColor(ReadPixelValue(src, x, fromBits), fromBits));
                WritePixelValue(dst, x, toBits, ColorToPixelValue(c));
            }
        }
    }
}

void TBitmap::SetPixelFormat(TPixelFormat value)
{
    if (value == format_ || value == pfCustom)
        return;
    ConvertTo(value);
    Changed(this);
}

TCanvas& TBitmap::Canvas()
{
    if (!canvas_) {
        // The bitmap owns the canvas, so the captured this stays valid as long as the canvas.
        // Drawing raises Changed, which also drops the cached mask.
        canvas_ = std::make_unique<TCanvas>(std::make_unique<TRasterDevice>(*this));
        canvas_->OnChange = [this](TObject*) { Changed(this); };
    }
    return *canvas_;
}

bool TBitmap::Monochrome() const
{
    // Monochrome requires 1 bit per pixel with black at index 0 and white at index 1.
    if (format_ != pf1bit || !palette_ || palette_->Count() < 2)
        return false;
    return palette_->Color(0) == clBlack && palette_->Color(1) == clWhite;
}

void TBitmap::SetMonochrome(bool value)
{
    if (value && Monochrome()) {
        handleType_ = bmDDB; // already black and white: it only becomes a device bitmap
        return;
    }
    if (!value && !Monochrome())
        return;
    if (value) {
        // Dropping the palette first makes ConvertTo take the fixed 1-bit palette; the monochrome
        // palette is set afterwards.
        palette_.reset();
        ConvertTo(pf1bit);
        palette_ = MonochromePalette();
        handleType_ = bmDDB;
    } else {
        ConvertTo(pfDevice);
        handleType_ = bmDIB;
    }
    Changed(this);
}

bool TBitmap::Transparent() const { return TGraphic::Transparent(); }

void TBitmap::SetTransparent(bool value) { TGraphic::SetTransparent(value); }

void TBitmap::SetTransparentMode(TTransparentMode value)
{
    if (value == transparentMode_)
        return;
    // Automatic mode forgets the fixed colour. Fixed mode without a colour takes the current
    // automatic one, so the transparent colour stays the same.
    if (value == tmAuto)
        transparentColor_ = clDefault;
    else if (transparentColor_ == clDefault)
        transparentColor_ = TransparentColor();
    transparentMode_ = value;
    maskValid_ = false;
    Changed(this);
}

TColor TBitmap::TransparentColor() const
{
    if (transparentMode_ == tmFixed && transparentColor_ != clDefault)
        return transparentColor_;
    if (Empty())
        return clDefault;
    // The automatic colour is the bottom-left pixel, on the last row, y = height_ - 1.
    return GetPixelColor(0, height_ - 1);
}

void TBitmap::SetTransparentColor(TColor value)
{
    transparentColor_ = value;
    // clDefault selects automatic mode; any other colour fixes it.
    transparentMode_ = value == clDefault ? tmAuto : tmFixed;
    maskValid_ = false;
    Changed(this);
}

std::unique_ptr<TBitmap> TBitmap::CreateMask(TColor transparentColor) const
{
    auto mask = std::make_unique<TBitmap>();
    mask->palette_ = MonochromePalette();
    mask->handleType_ = bmDDB;
    // The mask has this bitmap's size at one bit per pixel; a set bit marks a pixel of the
    // transparent colour.
    mask->Allocate(width_, height_, pf1bit, false);
    if (Empty())
        return mask;
    int bits = BitsPerPixel();
    transparentColor = ColorToRGB(transparentColor);
    // Compare colours (not values) so that equal palette entries all count.
    std::vector<uint8_t> match;
    // With a palette, each index is tested by its colour, so several entries holding the same
    // colour all match.
    if (bits <= 8) {
        match.resize(size_t(1) << bits);
        for (size_t i = 0; i < match.size(); ++i)
            match[i] = PixelValueToColor(uint32_t(i)) == transparentColor;
    }
    // Deeper pixels compare packed values, so at 15 or 16 bits every colour that packs to the same
    // value matches.
    uint32_t packed = bits > 8 ? ColorToPacked(uint32_t(transparentColor), bits) : 0;
    for (int y = 0; y < height_; ++y) {
        const uint8_t* src = ScanLine(y);
        uint8_t* dst = mask->ScanLine(y);
        for (int x = 0; x < width_; ++x) {
            uint32_t v = ReadPixelValue(src, x, bits);
            bool hit = bits <= 8 ? match[v] != 0 : v == packed;
            if (hit)
                dst[x >> 3] |= uint8_t(0x80u >> (x & 7));
        }
    }
    return mask;
}

void TBitmap::Mask(TColor transparentColor)
{
    // The image is replaced by its own mask; the transparency settings are left as they were.
    std::unique_ptr<TBitmap> mask = CreateMask(transparentColor);
    width_ = mask->width_;
    height_ = mask->height_;
    format_ = pf1bit;
    palette_ = MonochromePalette();
    handleType_ = bmDDB;
    bits_ = std::move(mask->bits_);
    Changed(this);
}

const TBitmap& TBitmap::MaskHandle()
{
    if (!mask_ || !maskValid_) {
        // Rebuilt only after something cleared maskValid_: Changed, pixel writes, the transparency
        // setters, Allocate or Swap.
        mask_ = CreateMask(TransparentColor());
        maskValid_ = true;
    }
    return *mask_;
}

void TBitmap::Swap(TBitmap& other)
{
    std::swap(width_, other.width_);
    std::swap(height_, other.height_);
    std::swap(format_, other.format_);
    std::swap(palette_, other.palette_);
    std::swap(bits_, other.bits_);
    std::swap(transparentMode_, other.transparentMode_);
    std::swap(transparentColor_, other.transparentColor_);
    std::swap(handleType_, other.handleType_);
    // The transparent flag lives in TGraphic, so it is exchanged through SetTransparentFlag, which
    // calls no handler.
    bool t = TGraphic::Transparent();
    SetTransparentFlag(other.TGraphic::Transparent());
    other.SetTransparentFlag(t);
    // Each object keeps its own mask_; both are marked stale because their images changed.
    maskValid_ = false;
    other.maskValid_ = false;
}

void TBitmap::Changed(TObject* Sender)
{
    // Cleared before notifying, so a handler that draws sees a fresh mask.
    maskValid_ = false;
    TGraphic::Changed(Sender);
}

void TBitmap::Assign(const TPersistent* Source)
{
    if (Source == this)
        return;
    // A null source empties the image but keeps the format.
    if (Source == nullptr) {
        width_ = height_ = 0;
        bits_.Clear();
        Allocate(0, 0, format_, false);
        Changed(this);
        return;
    }
    if (auto* src = dynamic_cast<const TBitmap*>(Source)) {
        width_ = src->width_;
        height_ = src->height_;
        format_ = src->format_;
        palette_ = src->palette_;
        bits_ = src->bits_;
        transparentMode_ = src->transparentMode_;
        transparentColor_ = src->transparentColor_;
        handleType_ = src->handleType_;
        IgnorePalette = src->IgnorePalette;
        SetTransparentFlag(src->TGraphic::Transparent());
        maskValid_ = false;
        Changed(this);
        return;
    }
    TGraphic::Assign(Source);
}

void TBitmap::AssignTo(TPersistent& Dest) const { TGraphic::AssignTo(Dest); }

void TBitmap::Draw(TCanvas& canvas, const TRect& rect)
{
    if (Empty())
        return;
    TRect src = Rect(0, 0, width_, height_);
    // Transparent drawing passes the mask with the raster operations below. Otherwise the canvas's
    // copy mode applies, with the whole image stretched into rect.
    if (Transparent()) {
        // Pixels of the transparent colour leave the target as it is.
        canvas.StretchBitmap(rect, *this, src, DSTCOPY, &MaskHandle(), SRCCOPY);
        return;
    }
    canvas.StretchBitmap(rect, *this, src, canvas.CopyMode());
}

void TBitmap::LoadFromStream(TStream& stream) { LoadFrom(stream, nullptr); }

void TBitmap::LoadFromResidentMemory(const uint8_t* data, size_t size)
{
    TReadOnlyMemoryStream stream(data, int64_t(size));
    // ReadBmp receives the start of the buffer as well as the stream over it.
    LoadFrom(stream, data);
}

void TBitmap::LoadFrom(TStream& stream, const uint8_t* resident)
{
    // Decoding into a temporary leaves this bitmap unchanged when ReadBmp raises. The transparency
    // settings are not taken from the loaded image.
    TBitmap loaded;
    ReadBmp(stream, loaded, resident);
    width_ = loaded.width_;
    height_ = loaded.height_;
    format_ = loaded.format_;
    palette_ = std::move(loaded.palette_);
    bits_ = std::move(loaded.bits_);
    maskValid_ = false;
    SetPaletteModified(true);
    Changed(this);
}

void TBitmap::SaveToStream(TStream& stream) { WriteBmp(stream, *this); }
