#include "gif/GifSubImage.h"

#include "gif/GifColorReduction.h"
#include "gif/GifDib.h"
#include "gif/GifDither.h"
#include "gif/GifLzwDecoder.h"
#include "gif/GifPicture.h"
#include "platform/base/ByteStream.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/Icon.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Frames bigger than this switch their new bitmap to 1 bit a pixel before it gets its size, so
// that it holds little memory until the rows arrive.
constexpr int64_t kLargeFramePixels = 500000;
// A raster is refused above this many pixels, and so is a picture whose frames would hold
// more than this together: a small file cannot make the codec take any memory it claims.
constexpr int64_t kMaxRasterPixels = int64_t(1) << 30;
constexpr int64_t kPictureRasterBudget = int64_t(1) << 30;

// The most pixels LZW data of the given length can describe: a code takes at least one bit, and
// the n-th code after a clear gives at most n pixels (each new table entry is one pixel longer
// than an old one), and never more than the 4096 of the longest entry.
int64_t MostPixelsOf(int64_t dataBytes)
{
    const int64_t codes = 8 * dataBytes + 1;
    if (codes <= 4096)
        return codes * (codes + 1) / 2;
    return int64_t(4096) * 4097 / 2 + (codes - 4096) * 4096;
}

// The bytes of the data sub-blocks of the image data at the stream position (after the minimum
// code size byte), as far as the stream holds them; the position is left where it was.
int64_t ImageDataBytes(TStream& stream)
{
    const int64_t start = stream.Position(), end = stream.Size();
    int64_t at = start + 1, total = 0;
    uint8_t size = 0;
    stream.SetPosition(at);
    while (at < end && ReadStreamByte(stream, size) && size != 0) {
        const int64_t take = std::min<int64_t>(size, end - at - 1);
        total += take;
        at += 1 + take;
        stream.SetPosition(at);
    }
    stream.SetPosition(start);
    return total;
}

} // namespace

TGifSubImage::TGifSubImage(TGifPicture* image)
    : TGifItem(image), localTable_(std::make_unique<TGifLocalColorMap>(this)),
      extensions_(std::make_unique<TGifExtensionList>(image))
{
}

TGifSubImage::~TGifSubImage()
{
    if (image_)
        image_->Frames().Remove(this);
    Clear();
    extensions_.reset();
    localTable_.reset();
    framePalette_.reset();
}

void TGifSubImage::Clear()
{
    extensions_->Clear();
    localTable_->ResetColors();
    pixels_.clear();
    SetBoundsField(4, 0);
    SetBoundsField(3, 0);
    isTransparent_ = false;
    controlExtension_ = nullptr;
    FreeBitmap();
    ReleaseMask();
}

bool TGifSubImage::IsBlank() const { return pixels_.empty() || Descriptor.Width == 0 || Descriptor.Height == 0; }

int TGifSubImage::GetBoundsField(int index) const
{
    switch (index) {
    case 1: return Descriptor.Left;
    case 2: return Descriptor.Top;
    case 3: return Descriptor.Width;
    case 4: return Descriptor.Height;
    default: return 0;
    }
}

void TGifSubImage::SetBoundsField(int index, int value)
{
    const TGifImageDescriptor& d = Descriptor;
    switch (index) {
    case 1: SetFrameRect(value, d.Top, d.Width, d.Height); break;
    case 2: SetFrameRect(d.Left, value, d.Width, d.Height); break;
    case 3: SetFrameRect(d.Left, d.Top, value, d.Height); break;
    case 4: SetFrameRect(d.Left, d.Top, d.Width, value); break;
    default: break;
    }
}

void TGifSubImage::SetFrameRect(int left, int top, int width, int height)
{
    // The descriptor holds 16-bit fields; a bitmap that does not fit is refused rather than
    // silently cut to another size.
    if (left < 0 || top < 0 || width < 0 || height < 0 || left > 0xFFFF || top > 0xFFFF || width > 0xFFFF ||
        height > 0xFFFF)
        RaiseGifError(gifmsg::ImageTooLarge);
    const bool sizeChanged = width != Descriptor.Width || height != Descriptor.Height;
    Descriptor.Left = uint16_t(left);
    Descriptor.Top = uint16_t(top);
    Descriptor.Width = uint16_t(width);
    Descriptor.Height = uint16_t(height);
    if (sizeChanged) {
        FreeBitmap();
        ReleaseMask();
        AllocateRaster();
    }
    if (!image_)
        return;
    TGifHeader& header = image_->Header();
    bool warned = false;
    if (header.Width < left + width) {
        if (header.Width >= 1) {
            Warning(1, gifmsg::WidthTooSmall);
            warned = true;
        }
        header.Width = uint16_t(std::min(left + width, 0xFFFF));
    }
    if (header.Height < top + height) {
        if (header.Height > 0) {
            Warning(1, gifmsg::HeightTooSmall);
            warned = true;
        }
        header.Height = uint16_t(std::min(top + height, 0xFFFF));
    }
    if (warned)
        Warning(1, gifmsg::ExceedsScreen);
}

TRect TGifSubImage::FrameRect() const
{
    return Bounds(Descriptor.Left, Descriptor.Top, Descriptor.Width, Descriptor.Height);
}

void TGifSubImage::SetInterlaced(bool value)
{
    Descriptor.PackedFields = uint8_t(value ? Descriptor.PackedFields | 0x40 : Descriptor.PackedFields & ~0x40);
}

TGifColorMap& TGifSubImage::EffectiveColorMap()
{
    if (localTable_->Count() > 0 || !image_)
        return *localTable_;
    TGifColorMap& global = image_->GlobalTable();
    return global.Count() > 0 ? global : *localTable_;
}

uint8_t* TGifSubImage::RowAt(int y)
{
    if (y < 0 || y >= Descriptor.Height)
        RaiseGifError(gifmsg::InvalidPixelCoordinates);
    EnsureRaster();
    return pixels_.data() + size_t(y) * Descriptor.Width;
}

uint8_t TGifSubImage::PixelIndexAt(int x, int y)
{
    if (x < 0 || x >= Descriptor.Width)
        RaiseGifError(gifmsg::InvalidPixelCoordinates);
    if (y < 0 || y >= Descriptor.Height)
        RaiseGifError(gifmsg::InvalidPixelCoordinates);
    EnsureRaster();
    // Read through the view, so that a raster shared with a copy stays shared.
    return pixels_.view()[size_t(y) * Descriptor.Width + size_t(x)];
}

void TGifSubImage::EnsureRaster()
{
    if (pixels_.empty())
        AllocateRaster();
    if (pixels_.empty())
        RaiseGifError(gifmsg::ImageEmpty);
}

void TGifSubImage::AllocateRaster() { AllocateFilledRaster(0); }

void TGifSubImage::AllocateFilledRaster(int fill)
{
    pixels_.clear();
    const int64_t n = int64_t(Descriptor.Width) * int64_t(Descriptor.Height);
    if (n == 0)
        return;
    if (n > kMaxRasterPixels)
        RaiseGifError(gifmsg::ImageTooLarge);
    try {
        // Zeroed memory comes untouched from the system; only other fills write every pixel.
        pixels_.allocate(size_t(n), fill == 0);
        if (fill > 0)
            std::memset(pixels_.data(), fill, size_t(n));
    } catch (const std::bad_alloc&) {
        RaiseGifError(gifmsg::ImageTooLarge);
    }
}

HPALETTE TGifSubImage::FramePalette()
{
    if (cachedBitmap_ && cachedBitmap_->Palette())
        return cachedBitmap_->Palette();
    if (framePalette_)
        return framePalette_;
    if (WantsDither()) {
        framePalette_ = MakeWebSafePalette();
        return framePalette_;
    }
    if (localTable_->Count() == 0)
        return image_ ? image_->GetPaletteHandle() : nullptr;
    framePalette_ = localTable_->MakePalette();
    return framePalette_;
}

void TGifSubImage::ReplaceFramePalette(HPALETTE palette)
{
    if (palette == framePalette_)
        return;
    framePalette_ = palette;
    if (cachedBitmap_ && cachedBitmap_->Palette() != palette) {
        FreeBitmap();
        if (image_) {
            image_->SetPaletteModified(true);
            image_->Changed(this);
        }
    }
}

bool TGifSubImage::WantsDither() const { return image_ && image_->WantsDither(); }

void TGifSubImage::Progress(TProgressStage stage, int percent, bool redraw, const char* message)
{
    if (image_)
        image_->ItemProgress(this, stage, percent, redraw, message);
}

void TGifSubImage::FreeBitmap() { cachedBitmap_.reset(); }

void TGifSubImage::ReleaseMask()
{
    transparencyMask_.reset();
    maskStale_ = true;
}

TBitmap* TGifSubImage::RenderedBitmap()
{
    if (cachedBitmap_ || IsBlank())
        return cachedBitmap_.get();
    Progress(psStarting, 0, false, gifmsg::Rendering);
    auto finish = [this](int percent) {
        const bool modified = image_ && image_->PaletteModified();
        Progress(psEnding, percent, modified, gifmsg::Rendering);
        if (modified)
            image_->Changed(this);
    };
    try {
        cachedBitmap_ = WantsDither() ? RenderDithered() : RenderPlain();
    } catch (const EAbort&) {
        finish(0);
        return nullptr;
    } catch (...) {
        finish(0);
        throw;
    }
    finish(100);
    return cachedBitmap_.get();
}

bool TGifSubImage::MaskPresent()
{
    if (maskStale_ && isTransparent_) {
        FreeBitmap();
        RenderedBitmap();
    }
    return transparencyMask_ != nullptr;
}

std::unique_ptr<TBitmap> TGifSubImage::StartRender()
{
    auto bitmap = std::make_unique<TBitmap>();
    if (int64_t(Descriptor.Width) * Descriptor.Height > kLargeFramePixels)
        bitmap->SetPixelFormat(pf1bit);
    return bitmap;
}

void TGifSubImage::FinishMask(std::vector<uint8_t>& mask, bool any)
{
    if (!any)
        return;
    const int w = Descriptor.Width, h = Descriptor.Height;
    const size_t rowBytes = size_t((w + 15) / 16) * 2;
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetPixelFormat(pf1bit);
    bitmap->SetPalette(MonochromePalette());
    bitmap->SetHandleType(bmDDB);
    bitmap->SetSize(w, h);
    const size_t copy = std::min<size_t>(rowBytes, size_t(bitmap->RowBytes()));
    for (int y = 0; y < h; ++y)
        std::memcpy(bitmap->ScanLine(y), mask.data() + size_t(y) * rowBytes, copy);
    transparencyMask_ = std::move(bitmap);
}

std::unique_ptr<TBitmap> TGifSubImage::RenderPlain()
{
    auto bitmap = StartRender();
    const int w = Descriptor.Width, h = Descriptor.Height;
    if (IsBlank()) {
        bitmap->SetPalette(FramePalette());
        bitmap->SetSize(w, h);
        return bitmap;
    }
    const bool buildMask = maskStale_ && isTransparent_;
    maskStale_ = false;
    const uint8_t transparent = controlExtension_ ? controlExtension_->TransparentIndex() : 0;
    const size_t maskRow = size_t((w + 15) / 16) * 2;
    std::vector<uint8_t> mask;
    if (buildMask)
        mask.assign(maskRow * size_t(h), 0);
    bool anyMasked = false;
    // The bitmap is made at its final size and format and takes the rows straight from the
    // raster: one pass, no copy in between.
    NewFrameBitmap(*bitmap, FramePalette());
    const uint8_t* pixels = pixels_.view();
    for (int y = 0; y < h; ++y) {
        if (y % 32 == 0)
            Progress(psRunning, y * 100 / h, false, gifmsg::Rendering);
        const uint8_t* src = pixels + size_t(y) * size_t(w);
        std::memcpy(bitmap->ScanLine(y), src, size_t(w));
        if (buildMask) {
            uint8_t* m = mask.data() + size_t(y) * maskRow;
            for (int x = 0; x < w; ++x)
                if (src[x] == transparent) {
                    m[x >> 3] |= uint8_t(0x80 >> (x & 7));
                    anyMasked = true;
                }
        }
    }
    FinishMask(mask, anyMasked);
    return bitmap;
}

void TGifSubImage::NewFrameBitmap(TBitmap& bitmap, const HPALETTE& palette)
{
    const int w = Descriptor.Width, h = Descriptor.Height;
    if (DibRowBytes(w, 8) * h > int64_t(1) << 30)
        throw EOutOfMemory(gifmsg::DibAllocFailed);
    bitmap.NewImage(w, h, pf8bit, DibTablePalette(palette), false);
}

TGifFormatVersion TGifSubImage::NeededVersion() const
{
    if (localTable_->Sorted())
        return fv89a;
    TGifFormatVersion v = fv87a;
    for (int i = 0; i < extensions_->Count(); ++i)
        v = std::max(v, extensions_->ItemAt(i)->NeededVersion());
    return v;
}

void TGifSubImage::LoadFromStream(TStream& stream)
{
    Clear();
    extensions_->LoadFromStream(stream, *this);
    uint8_t b;
    if (!ReadStreamByte(stream, b))
        return;
    stream.Seek(-1, soFromCurrent);
    if (b == ';' || b == 0)
        return;
    uint8_t d[10];
    ReadStreamExact(stream, d, 10);
    ByteReader in(d, sizeof d);
    Descriptor.Separator = in.u8();
    Descriptor.Left = in.u16();
    Descriptor.Top = in.u16();
    Descriptor.Width = in.u16();
    Descriptor.Height = in.u16();
    Descriptor.PackedFields = in.u8();
    if ((Descriptor.Width == 0 || Descriptor.Height == 0) && image_) {
        Descriptor.Width = uint16_t(image_->ScreenWidth());
        Descriptor.Height = uint16_t(image_->ScreenHeight());
        Warning(1, gifmsg::ExceedsScreen);
    }
    if (Descriptor.PackedFields & 0x80)
        localTable_->ReadTable(stream, 2 << (Descriptor.PackedFields & 7));
    DecodeRaster(stream);
    if (GifRenderOnLoad)
        RenderedBitmap();
}

void TGifSubImage::BoundToDataAndScreen(TStream& stream)
{
    const int64_t w = Descriptor.Width, h = Descriptor.Height;
    if (w == 0 || w * h <= kLargeFramePixels)
        return;
    // Rows past the last one the data can reach: interlaced data reaches every eighth row first.
    const int64_t dataRows = (MostPixelsOf(ImageDataBytes(stream)) + w - 1) / w;
    int64_t rows = std::min(h, IsInterlaced() ? 8 * dataRows : dataRows);
    // Rows below the logical screen are never shown. Interlaced rows are not cut there, since the
    // rows of the later passes would then land on other rows.
    bool offScreen = false;
    if (image_ && !IsInterlaced() && image_->ScreenHeight() > 0) {
        const int64_t shown = std::max<int64_t>(int64_t(image_->ScreenHeight()) - Descriptor.Top, 1);
        if (shown < rows) {
            rows = shown;
            offScreen = true;
        }
    }
    if (rows >= h)
        return;
    Descriptor.Height = uint16_t(std::max<int64_t>(rows, 1));
    if (offScreen)
        Warning(1, gifmsg::ExceedsScreen);
}

void TGifSubImage::DecodeRaster(TStream& stream)
{
    pixels_.clear();
    // A frame larger than any raster is refused as it stands; any other is bounded by what its
    // data can describe and by the logical screen it is shown on, so that a few bytes declaring
    // a frame of a gigapixel cost no more than the rows they can fill.
    if (int64_t(Descriptor.Width) * Descriptor.Height > kMaxRasterPixels)
        RaiseGifError(gifmsg::ImageTooLarge);
    BoundToDataAndScreen(stream);
    const int64_t n = int64_t(Descriptor.Width) * int64_t(Descriptor.Height);
    // The frames of one picture share a budget, so that a short file of many huge frames is
    // refused instead of taking gigabytes. A frame that its data cannot fill loads partly: the
    // pixels the data does not reach keep the fill value, and with fill 0 they take no memory.
    if (image_ && n > 0) {
        int64_t total = n;
        for (int i = 0; i < image_->FrameCount(); ++i)
            if (image_->FrameAt(i) != this)
                total += image_->FrameAt(i)->PixelCount();
        if (total > kPictureRasterBudget)
            RaiseGifError(gifmsg::ImageTooLarge);
    }
    const uint8_t fill = isTransparent_ && controlExtension_ ? controlExtension_->TransparentIndex() : 0;
    // The decoder writes every pixel it reaches; with fill 0 the rest is zero already.
    AllocateFilledRaster(fill == 0 ? 0 : -1);
    const TGifWarningSink warn = [this](const std::string& text) { Warning(1, text); };
    if (fill == 0)
        DecodeGifRasterOverFill(stream, Pixels(), Descriptor.Width, Descriptor.Height, IsInterlaced(), 0, warn);
    else
        DecodeGifRaster(stream, Pixels(), Descriptor.Width, Descriptor.Height, IsInterlaced(), fill, warn);
}

void TGifSubImage::UpdatePackedByte()
{
    if (localTable_->Count() > 0) {
        uint8_t packed = 0x80;
        if (localTable_->Sorted())
            packed |= 0x20;
        packed |= uint8_t(LocalColorDepth() & 7);
        Descriptor.PackedFields = packed;
    } else {
        Descriptor.PackedFields &= 0x58;
    }
}

void TGifSubImage::SaveToStream(TStream& stream)
{
    extensions_->SaveToStream(stream);
    if (IsBlank())
        return;
    UpdatePackedByte();
    const TGifImageDescriptor& d = Descriptor;
    const uint8_t bytes[10] = {
        d.Separator,      uint8_t(d.Left),       uint8_t(d.Left >> 8), uint8_t(d.Top),         uint8_t(d.Top >> 8),
        uint8_t(d.Width), uint8_t(d.Width >> 8), uint8_t(d.Height),    uint8_t(d.Height >> 8), d.PackedFields};
    stream.WriteBuffer(bytes, 10);
    localTable_->WriteTable(stream);
    EncodeRaster(stream);
}

void TGifSubImage::EncodeRaster(TStream& stream)
{
    int bits, colors;
    if (localTable_->Count() > 0) {
        bits = localTable_->TableBits();
        colors = localTable_->Count();
    } else {
        bits = image_ ? image_->MaxTableBits() : 8;
        colors = 1 << bits;
    }
    WriteGifRaster(stream, image_ ? image_->Encoding : DefaultGifEncoding, bits, Descriptor.Width, Descriptor.Height,
                   IsInterlaced(), PixelView(), colors);
}

void TGifSubImage::AssignTo(TPersistent& dest) const
{
    auto* bitmap = dynamic_cast<TBitmap*>(&dest);
    if (!bitmap) {
        TGifItem::AssignTo(dest);
        return;
    }
    TBitmap* rendered = const_cast<TGifSubImage*>(this)->RenderedBitmap();
    if (rendered)
        bitmap->Assign(rendered);
    else
        bitmap->Assign(static_cast<const TPersistent*>(nullptr));
}

std::unique_ptr<TBitmap> TGifSubImage::RenderDithered()
{
    auto bitmap = StartRender();
    const int w = Descriptor.Width, h = Descriptor.Height;
    const HPALETTE palette = FramePalette();
    if (IsBlank()) {
        bitmap->SetPalette(palette);
        bitmap->SetSize(w, h);
        return bitmap;
    }
    // Colours of the effective table; an index past its end reads the first colour, so a
    // corrupt raster never reads outside the table.
    TGifColorMap& table = EffectiveColorMap();
    TGifRGB colors[256];
    for (int i = 0; i < 256; ++i)
        colors[i] = table.Count() == 0 ? TGifRGB{} : table.Entry(i < table.Count() ? i : 0);

    const bool buildMask = maskStale_ && isTransparent_;
    maskStale_ = false;
    const uint8_t transparent = controlExtension_ ? controlExtension_->TransparentIndex() : 0;
    const size_t maskRow = size_t((w + 15) / 16) * 2;
    std::vector<uint8_t> mask;
    if (buildMask)
        mask.assign(maskRow * size_t(h), 0);
    bool anyMasked = false;

    const bool skipTransparent = isTransparent_ && controlExtension_;
    TWebSafeColorLookup lookup;
    TFloydSteinbergDitherer ditherer(w, &lookup);
    BYTE r, g, b;
    const TGifRGB& tc = colors[transparent];
    const uint8_t transparentFill = uint8_t(lookup.MapColor(tc.Red, tc.Green, tc.Blue, r, g, b));
    NewFrameBitmap(*bitmap, palette);
    const uint8_t* pixels = pixels_.view();
    {
        for (int y = 0; y < h; ++y) {
            if (y % 32 == 0)
                Progress(psRunning, y * 100 / h, false, gifmsg::Rendering);
            const uint8_t* src = pixels + size_t(y) * size_t(w);
            uint8_t* dst = bitmap->ScanLine(y);
            uint8_t* m = buildMask ? mask.data() + size_t(y) * maskRow : nullptr;
            if (skipTransparent)
                std::memset(dst, transparentFill, size_t(w));
            while (ditherer.InRow()) {
                const int x = ditherer.Column();
                // A transparent pixel keeps the fill and takes no part in the error diffusion,
                // so the colour behind the transparent index never changes the visible ones.
                if (skipTransparent && src[x] == transparent) {
                    if (buildMask) {
                        m[x >> 3] |= uint8_t(0x80 >> (x & 7));
                        anyMasked = true;
                    }
                    ditherer.SkipPixel();
                    continue;
                }
                const TGifRGB& c = colors[src[x]];
                dst[x] = uint8_t(ditherer.MapPixel(c.Red, c.Green, c.Blue, r, g, b));
            }
            ditherer.NextRow();
        }
    }
    FinishMask(mask, anyMasked);
    return bitmap;
}

// --- Copying other graphics in

void TGifSubImage::Assign(const TPersistent* source)
{
    if (source == this)
        return;
    if (!source) {
        Clear();
        return;
    }
    if (auto* frame = dynamic_cast<const TGifSubImage*>(source))
        CopyFromFrame(*frame);
    else if (auto* bitmap = dynamic_cast<const TBitmap*>(source))
        CopyFromBitmap(*bitmap);
    else if (auto* graphic = dynamic_cast<const TGraphic*>(source))
        CopyFromGraphic(*graphic);
    else if (auto* picture = dynamic_cast<const TPicture*>(source))
        Assign(picture->Graphic());
    else
        TGifItem::Assign(source);
}

void TGifSubImage::CopyFromFrame(const TGifSubImage& source)
{
    Clear();
    if (source.IsBlank())
        return;
    Descriptor = source.Descriptor;
    isTransparent_ = source.isTransparent_;
    // The copy shares the source's raster until one of the two changes its pixels.
    if (source.pixels_.size() == size_t(Descriptor.Width) * Descriptor.Height)
        pixels_.share(source.pixels_);
    else
        AllocateRaster();
    localTable_->Assign(*source.localTable_);
    TMemoryStream stream;
    source.extensions_->SaveToStream(stream);
    stream.SetPosition(0);
    extensions_->LoadFromStream(stream, *this);
    if (source.cachedBitmap_) {
        cachedBitmap_ = std::make_unique<TBitmap>();
        cachedBitmap_->Assign(source.cachedBitmap_.get());
    }
}

namespace {

bool IsPaletteFormat(TPixelFormat f) { return f == pf1bit || f == pf4bit || f == pf8bit; }

// The colours a palette bitmap's pixels index: its palette, else its colour table.
void TableFromBitmap(TGifColorMap& table, const TBitmap& bitmap)
{
    if (bitmap.Palette() && bitmap.Palette()->Count() > 0)
        table.CopyFromPalette(bitmap.Palette());
    else
        table.CopyFromBitmapColorTable(bitmap.ColorTable());
}

} // namespace

void TGifSubImage::CopyFromBitmap(const TBitmap& source)
{
    Clear();
    if (source.Empty())
        return;
    if (source.Width() > 0xFFFF || source.Height() > 0xFFFF)
        RaiseGifError(gifmsg::ImageTooLarge);
    SetBoundsField(3, source.Width());
    SetBoundsField(4, source.Height());
    TPixelFormat format = source.PixelFormat();
    if (IsPaletteFormat(format)) {
        cachedBitmap_ = std::make_unique<TBitmap>();
        cachedBitmap_->Assign(&source);
    } else {
        // The reduction converts its source in place; the caller's bitmap stays as it is.
        TBitmap copy;
        copy.Assign(&source);
        TGifColorReduction reduction = image_ ? image_->ColorReduction : crWebSafe;
        TGifDitherMode dither = image_ ? image_->DitherMode : dtNearest;
        const int bits = image_ ? image_->ReductionBits : 8;
        cachedBitmap_ = ReduceBitmapColors(copy, reduction, dither, nullptr, bits);
        format = cachedBitmap_->PixelFormat();
    }
    if (!IsPaletteFormat(format))
        format = pf24bit;
    const int w = Descriptor.Width, h = Descriptor.Height;
    EnsureRaster();
    Progress(psStarting, 0, false, gifmsg::Converting);
    auto finish = [this](int percent) {
        Progress(psEnding, percent, image_ && image_->PaletteModified(), gifmsg::Converting);
    };
    try {
        if (cachedBitmap_->Width() < w || cachedBitmap_->Height() < h)
            RaiseGifError(gifmsg::InvalidDimensions);
        TDIBReader reader(*cachedBitmap_, format);
        if (format != pf24bit)
            TableFromBitmap(*localTable_, *cachedBitmap_);
        // 24 bits: a ring of the last colours met saves most table searches.
        struct RingEntry {
            TColor Color = 0;
            int Index = -1;
        } ring[8];
        int current = 0;
        for (int y = 0; y < h; ++y) {
            if (y % 32 == 0)
                Progress(psRunning, y * 100 / h, false, gifmsg::Converting);
            const uint8_t* src = reader.RowPointer(y);
            uint8_t* dst = pixels_.data() + size_t(y) * size_t(w);
            switch (format) {
            case pf8bit: std::memcpy(dst, src, size_t(w)); break;
            case pf4bit:
                for (int x = 0; x < w; ++x)
                    dst[x] = (x & 1) ? (src[x >> 1] & 0x0F) : (src[x >> 1] >> 4);
                break;
            case pf1bit:
                for (int x = 0; x < w; ++x)
                    dst[x] = (src[x >> 3] >> (7 - (x & 7))) & 1;
                break;
            default:
                for (int x = 0; x < w; ++x) {
                    const uint8_t* p = src + size_t(x) * 3;
                    const TColor color = RGB(p[2], p[1], p[0]);
                    int i = current, index = -1;
                    do {
                        if (ring[i].Index < 0)
                            break;
                        if (ring[i].Color == color) {
                            index = ring[i].Index;
                            current = i;
                            break;
                        }
                        i = (i + 7) & 7;
                    } while (i != current);
                    if (index < 0) {
                        index = localTable_->FindOrAppendColor(color);
                        current = (current + 1) & 7;
                        ring[current] = RingEntry{color, index};
                    }
                    dst[x] = uint8_t(index);
                }
                break;
            }
        }
        if (source.Transparent()) {
            std::unique_ptr<TBitmap> mask = source.CreateMask(source.TransparentColor());
            ImportMask(*mask);
        }
    } catch (...) {
        finish(0);
        throw;
    }
    finish(100);
}

void TGifSubImage::CopyFromGraphic(const TGraphic& source)
{
    Clear();
    if (source.Empty())
        return;
    const std::string kind = source.ClassName();
    const bool drawFirst = kind == "TIcon" || kind == "TMetafile";
    auto draw = [&](TBitmap& bitmap) {
        bitmap.SetPixelFormat(pf24bit);
        bitmap.SetSize(source.Width(), source.Height());
        bitmap.Canvas().Draw(0, 0, const_cast<TGraphic*>(&source));
    };
    TBitmap temp;
    if (drawFirst) {
        try {
            draw(temp);
        } catch (const GIFException&) {
            throw;
        } catch (const Exception&) {
            temp.Assign(&source);
        }
    } else {
        try {
            temp.Assign(&source);
        } catch (const EConvertError&) {
            draw(temp);
        }
    }
    CopyFromBitmap(temp);
    if (kind == "TIcon") {
        if (auto* icon = dynamic_cast<const TIcon*>(&source); icon && icon->MaskBitmap()) {
            TBitmap mask;
            mask.Assign(icon->MaskBitmap());
            ImportMask(mask);
        }
    } else if (kind == "TMetafile") {
        // Drawn once on white and once on black: where the background shows through, the
        // two differ.
        TBitmap white, black;
        for (TBitmap* b : {&white, &black}) {
            b->SetPixelFormat(pf24bit);
            b->SetSize(source.Width(), source.Height());
            b->Canvas().Brush().SetColor(b == &white ? clWhite : clBlack);
            b->Canvas().FillRect(Rect(0, 0, source.Width(), source.Height()));
            b->Canvas().Draw(0, 0, const_cast<TGraphic*>(&source));
        }
        for (int y = 0; y < white.Height(); ++y) {
            uint8_t* wr = white.ScanLine(y);
            const uint8_t* br = black.ScanLine(y);
            for (int i = 0; i < white.Width() * 3; ++i)
                wr[i] ^= br[i];
        }
        ImportMask(white);
    }
}

void TGifSubImage::ImportMask(TBitmap& mask)
{
    localTable_->Optimize();
    const int n = localTable_->Count();
    if (n < 1 || n > 255)
        return;
    const int t = localTable_->AppendColor(clBlack);
    // Read at 8 bits a pixel; black becomes 0 and nothing else does.
    TBitmap bytes;
    bytes.Assign(&mask);
    TDIBReader reader(bytes, pf8bit);
    const int w = std::min<int>(Descriptor.Width, bytes.Width());
    const int h = std::min<int>(Descriptor.Height, bytes.Height());
    bool any = false;
    EnsureRaster();
    for (int y = 0; y < h; ++y) {
        const uint8_t* m = reader.RowPointer(y);
        uint8_t* p = pixels_.data() + size_t(y) * Descriptor.Width;
        for (int x = 0; x < w; ++x)
            if (m[x] != 0) {
                p[x] = uint8_t(t);
                any = true;
            }
    }
    if (!any) {
        localTable_->RemoveColorAt(t);
        return;
    }
    auto gce = std::make_unique<TGifGraphicControlExtension>(this);
    gce->SetTransparentColorFlag(true);
    gce->SetTransparentIndex(t);
    extensions_->Add(gce.release());
    FreeBitmap();
    ReleaseMask();
}
