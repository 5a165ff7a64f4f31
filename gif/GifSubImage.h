#pragma once
// One image of a GIF picture: its descriptor, its pixels as colour indices, its local colour
// table, the extensions in front of it, and a rendered bitmap with a transparency mask built on
// demand. Frames are made by reading a GIF stream or by copying other graphics in.

#include "gif/GifBlocks.h"
#include "gif/GifColorMap.h"
#include "gif/GifExtensions.h"
#include "gif/GifRasterMemory.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Palette.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

class TCanvas;

// The image descriptor as it lies in the file.
struct TGifImageDescriptor {
    uint8_t Separator = 0x2C;
    uint16_t Left = 0;
    uint16_t Top = 0;
    uint16_t Width = 0;
    uint16_t Height = 0;
    uint8_t PackedFields = 0;
};

// Raster memory. Copies of a frame share one block until one of them writes to it (data()
// makes the block its own first); reading through view() never copies. A block asked for
// zeroed comes from the system's zero pages, so the part of a frame that no data reaches
// costs no memory until something writes there.
class TGifRaster {
public:
    bool empty() const { return size_ == 0; }
    size_t size() const { return size_; }
    uint8_t* data()
    {
        if (data_ && data_.use_count() > 1) {
            std::shared_ptr<uint8_t[]> own = Allocate(size_, false);
            std::memcpy(own.get(), data_.get(), size_);
            data_ = std::move(own);
        }
        return data_.get();
    }
    const uint8_t* data() const { return data_.get(); }
    const uint8_t* view() const { return data_.get(); }
    void clear()
    {
        data_.reset();
        size_ = 0;
    }
    // Uncleared unless zeroed is asked for (std::bad_alloc when memory runs out).
    void allocate(size_t n, bool zeroed = false)
    {
        clear();
        if (n) {
            data_ = Allocate(n, zeroed);
            size_ = n;
        }
    }
    void share(const TGifRaster& other)
    {
        data_ = other.data_;
        size_ = other.size_;
    }

private:
    static std::shared_ptr<uint8_t[]> Allocate(size_t n, bool zeroed) { return AllocateGifRasterMemory(n, zeroed); }

    std::shared_ptr<uint8_t[]> data_;
    size_t size_ = 0;
};

class TGifSubImage : public TGifItem {
public:
    explicit TGifSubImage(TGifPicture* image);
    ~TGifSubImage() override;
    std::string ClassName() const override { return "TGifSubImage"; }

    void Clear();
    bool IsBlank() const;

    // 1 left, 2 top, 3 width, 4 height; other indexes read 0 and write nothing.
    int GetBoundsField(int index) const;
    void SetBoundsField(int index, int value);
    void SetFrameRect(int left, int top, int width, int height);
    TRect FrameRect() const;
    int Left() const { return Descriptor.Left; }
    int Top() const { return Descriptor.Top; }
    int Width() const { return Descriptor.Width; }
    int Height() const { return Descriptor.Height; }

    bool IsInterlaced() const { return (Descriptor.PackedFields & 0x40) != 0; }
    void SetInterlaced(bool value);
    int LocalTableBits() const { return localTable_->TableBits(); }
    int LocalColorDepth() const { return LocalTableBits() - 1; }
    TGifLocalColorMap& LocalTable() { return *localTable_; }
    const TGifLocalColorMap& LocalTable() const { return *localTable_; }
    // The local table when it has colours, else the global one when it has colours, else the
    // (empty) local table.
    TGifColorMap& EffectiveColorMap();

    uint8_t PixelIndexAt(int x, int y);
    uint8_t* RowAt(int y);
    void EnsureRaster();
    void AllocateRaster();
    // The raster with every pixel at fill; uncleared when fill is negative.
    void AllocateFilledRaster(int fill);
    uint8_t* Pixels() { return pixels_.empty() ? nullptr : pixels_.data(); }
    const uint8_t* Pixels() const { return pixels_.empty() ? nullptr : pixels_.view(); }
    // The raster for reading only: a frame that shares its raster with a copy keeps sharing.
    const uint8_t* PixelView() const { return Pixels(); }
    int64_t PixelCount() const { return int64_t(pixels_.size()); }

    TGifExtensionList& Extensions() { return *extensions_; }
    bool IsTransparent() const { return isTransparent_; }
    void SetIsTransparent(bool value) { isTransparent_ = value; }
    TGifGraphicControlExtension* ControlExtension() const { return controlExtension_; }
    void SetControlExtension(TGifGraphicControlExtension* extension) { controlExtension_ = extension; }

    HPALETTE FramePalette();
    void ReplaceFramePalette(HPALETTE palette);
    // The rendered frame (8 bits a pixel with the frame palette), or none for a blank frame.
    TBitmap* RenderedBitmap();
    TBitmap* CachedBitmap() const { return cachedBitmap_.get(); }
    // The monochrome mask (1 where the pixel is transparent), rebuilt when stale.
    bool MaskPresent();
    TBitmap* TransparencyMask() const { return transparencyMask_.get(); }
    void FreeBitmap();
    void ReleaseMask();

    TGifFormatVersion NeededVersion() const override;
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) override;
    void DecodeRaster(TStream& stream);
    // Cuts the height of a large frame read from a file to the rows its image data can reach
    // and, unless interlaced, to the rows on the logical screen.
    void BoundToDataAndScreen(TStream& stream);
    void EncodeRaster(TStream& stream);

    // Copy of another frame, a bitmap, an icon, a metafile, any other graphic, or the graphic
    // of a picture container; nullptr clears the frame.
    void Assign(const TPersistent* source) override;
    void CopyFrom(const TPersistent* source) { Assign(source); }
    void ImportMask(TBitmap& mask);

    // Drawing (the frame's rectangle mapped from the logical screen into rect).
    TRect MapToTargetRect(const TRect& rect) const;
    void DrawFrame(TCanvas& canvas, const TRect& rect, bool transparent, bool tile);

    TGifImageDescriptor Descriptor;

protected:
    void AssignTo(TPersistent& dest) const override;

private:
    void CopyFromFrame(const TGifSubImage& source);
    void CopyFromBitmap(const TBitmap& source);
    void CopyFromGraphic(const TGraphic& source);
    void UpdatePackedByte();
    std::unique_ptr<TBitmap> RenderPlain();
    std::unique_ptr<TBitmap> RenderDithered();
    std::unique_ptr<TBitmap> StartRender();
    // The frame's 8-bit bitmap at its size with the DIB colour table of palette, rows unset.
    void NewFrameBitmap(TBitmap& bitmap, const HPALETTE& palette);
    void FinishMask(std::vector<uint8_t>& mask, bool any);
    void Progress(TProgressStage stage, int percent, bool redraw, const char* message);
    bool WantsDither() const;

    std::unique_ptr<TBitmap> cachedBitmap_;
    std::unique_ptr<TBitmap> transparencyMask_;
    bool maskStale_ = true;
    HPALETTE framePalette_;
    TGifRaster pixels_;
    std::unique_ptr<TGifLocalColorMap> localTable_;
    std::unique_ptr<TGifExtensionList> extensions_;
    bool isTransparent_ = false;
    TGifGraphicControlExtension* controlExtension_ = nullptr;
};
