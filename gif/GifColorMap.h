#pragma once
// A GIF colour table in memory: up to 256 RGB colours with a sorted flag, read and written in
// the GIF layout. The global table belongs to the header, a local table to one frame; both
// can reorder themselves by use and rewrite the pixels of the frames that use them.

#include "gif/GifStream.h"
#include "platform/base/Types.h"
#include "platform/graphics/Palette.h"

#include <array>
#include <cstdint>
#include <vector>

class TGifHeader;
class TGifSubImage;

// One entry as it lies in a GIF file.
struct TGifRGB {
    uint8_t Red = 0;
    uint8_t Green = 0;
    uint8_t Blue = 0;
    friend bool operator==(const TGifRGB&, const TGifRGB&) = default;
};

// How often an old index is used; built and consumed by SortByUse.
struct TGifColorUse {
    int32_t Count = 0;
    int32_t OldIndex = 0;
};
using TGifColorUsage = std::array<TGifColorUse, 256>;
// New index for each old index.
using TGifColorTranslation = std::array<uint8_t, 256>;

class TGifColorMap {
public:
    TGifColorMap() = default;
    virtual ~TGifColorMap() = default;
    TGifColorMap(const TGifColorMap&) = delete;
    TGifColorMap& operator=(const TGifColorMap&) = delete;

    virtual void Warning(int severity, const std::string& text) = 0;
    virtual void CountColorUse(TGifColorUsage& usage) = 0;
    virtual void RemapPixels(const TGifColorTranslation& translation) = 0;
    virtual bool Optimize() = 0;
    virtual void Changed() = 0;

    void ResetColors();
    void Grow(int n);
    void ReadTable(TStream& stream, int n);
    void WriteTable(TStream& stream) const;
    int TableBits() const { return BitsForColors(count_); }

    int FindColor(TColor color) const;
    int AppendColor(TColor color);
    int FindOrAppendColor(TColor color);
    void RemoveColorAt(int index);
    TColor ColorAt(int index);

    // Takes n entries laid out as a DIB colour table (blue, green, red, reserved).
    void CopyFromColorTable(const uint8_t* entries, int n);
    // Takes up to 256 entries of the palette (flags ignored).
    void CopyFromPalette(const HPALETTE& palette);
    // Takes the colour table of a 1, 4 or 8-bit bitmap.
    void CopyFromBitmapColorTable(const std::vector<TRGBQuad>& table);
    // A new palette of the colours (flag PC_NOCOLLAPSE), or none for an empty table.
    HPALETTE MakePalette() const;
    // Copy of another table (capacity, count, colours, sorted flag).
    void Assign(const TGifColorMap& source);
    bool SortByUse();

    int Count() const { return count_; }
    int Capacity() const { return int(colors_.size()); }
    bool Sorted() const { return sorted_; }
    const TGifRGB& Entry(int index) const { return colors_[size_t(index)]; }
    TGifRGB* Data() { return colors_.data(); }
    const TGifRGB* Data() const { return colors_.data(); }

    static TGifRGB ToRGB(TColor color);
    static TColor ToColor(const TGifRGB& rgb);

private:
    std::vector<TGifRGB> colors_;
    int count_ = 0;
    bool sorted_ = false;
};

class TGifGlobalColorMap : public TGifColorMap {
public:
    explicit TGifGlobalColorMap(TGifHeader* header) : header_(header) {}
    ~TGifGlobalColorMap() override;
    void Warning(int severity, const std::string& text) override;
    void CountColorUse(TGifColorUsage& usage) override;
    void RemapPixels(const TGifColorTranslation& translation) override;
    bool Optimize() override;
    void Changed() override;
    TGifHeader* Header() const { return header_; }

private:
    TGifHeader* header_;
};

class TGifLocalColorMap : public TGifColorMap {
public:
    explicit TGifLocalColorMap(TGifSubImage* frame) : frame_(frame) {}
    ~TGifLocalColorMap() override;
    void Warning(int severity, const std::string& text) override;
    void CountColorUse(TGifColorUsage& usage) override;
    void RemapPixels(const TGifColorTranslation& translation) override;
    bool Optimize() override;
    void Changed() override;
    TGifSubImage* Frame() const { return frame_; }

private:
    TGifSubImage* frame_;
};
