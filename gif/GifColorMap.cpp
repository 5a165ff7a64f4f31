/*
 * Holds a GIF colour table of up to 256 RGB entries and keeps it in step with the pixels that
 * index it. The base class stores the entries, reads and writes them in the file layout, and
 * converts them to and from platform colours and palettes. Every edit calls the virtual Changed,
 * through which the global and local subclasses drop a palette built from the old colours.
 * SortByUse counts use through CountColorUse, reorders the entries most used first and calls
 * RemapPixels so the pixels keep their colours. The global table walks every frame whose effective
 * table it is; a local table walks only its own frame.
 */
#include "gif/GifColorMap.h"

#include "gif/GifPicture.h"
#include "gif/GifSubImage.h"

#include <algorithm>

TGifRGB TGifColorMap::ToRGB(TColor color)
{
    return TGifRGB{uint8_t(GetRValue(color)), uint8_t(GetGValue(color)), uint8_t(GetBValue(color))};
}

TColor TGifColorMap::ToColor(const TGifRGB& rgb) { return RGB(rgb.Red, rgb.Green, rgb.Blue); }

// Releases the storage as well, so Capacity() drops to zero and the next Grow allocates afresh.
void TGifColorMap::ResetColors()
{
    colors_.clear();
    colors_.shrink_to_fit();
    count_ = 0;
    sorted_ = false;
}

void TGifColorMap::Grow(int n)
{
    if (n < Capacity())
        return;
    // Capacity goes in steps: 16 for up to 16 colours, otherwise n rounded up to a multiple of 32
    // and capped at 256; n = 17 gives 32 and n = 100 gives 128.
    int capacity = n <= 16 ? 16 : std::min(256, (n + 31) / 32 * 32);
    colors_.resize(size_t(capacity));
}

void TGifColorMap::ReadTable(TStream& stream, int n)
{
    // The old entries are dropped first, and a count outside 0..256 is clamped so the read stays
    // within 256 entries.
    ResetColors();
    n = std::clamp(n, 0, 256);
    Grow(n);
    // Reads the n * 3 file bytes straight into the entry array, which holds each entry as red,
    // green and blue bytes.
    ReadStreamExact(stream, colors_.data(), int64_t(n) * 3);
    count_ = n;
}

void TGifColorMap::WriteTable(TStream& stream) const
{
    if (count_ == 0)
        return;
    // The table is padded with zero bytes to 1 << TableBits() entries; five colours with
    // TableBits() of 3 are written as 24 bytes, the last nine zero.
    std::vector<uint8_t> bytes(size_t(3) << TableBits(), 0);
    for (int i = 0; i < count_; ++i) {
        bytes[size_t(i) * 3] = colors_[size_t(i)].Red;
        bytes[size_t(i) * 3 + 1] = colors_[size_t(i)].Green;
        bytes[size_t(i) * 3 + 2] = colors_[size_t(i)].Blue;
    }
    stream.WriteBuffer(bytes.data(), int64_t(bytes.size()));
}

int TGifColorMap::FindColor(TColor color) const
{
    const TGifRGB rgb = ToRGB(color);
    if (sorted_) {
        // Most used colours come first, so the first hit is the best one.
        for (int i = 0; i < count_; ++i)
            if (colors_[size_t(i)] == rgb)
                return i;
    } else {
        // An unsorted table is searched from the end, so with duplicate colours the last copy is
        // returned; -1 means no entry matches.
        for (int i = count_ - 1; i >= 0; --i)
            if (colors_[size_t(i)] == rgb)
                return i;
    }
    return -1;
}

int TGifColorMap::AppendColor(TColor color)
{
    // A full table raises an error rather than growing past 256 entries.
    if (count_ >= 256)
        RaiseGifError(gifmsg::ColorTableOverflow);
    if (count_ >= Capacity())
        Grow(count_ + 1);
    colors_[size_t(count_)] = ToRGB(color);
    int index = count_++;
    // A new entry at the end no longer follows usage order, so the sorted flag is cleared.
    sorted_ = false;
    Changed();
    return index;
}

int TGifColorMap::FindOrAppendColor(TColor color)
{
    int index = FindColor(color);
    return index >= 0 ? index : AppendColor(color);
}

void TGifColorMap::RemoveColorAt(int index)
{
    if (index < 0 || index >= count_)
        RaiseGifError(gifmsg::InvalidColorIndex);
    // Later entries shift down one place, so every index above the removed one now names a
    // different colour; pixels are not remapped here.
    std::copy(colors_.begin() + index + 1, colors_.begin() + count_, colors_.begin() + index);
    --count_;
    sorted_ = false;
    Changed();
}

TColor TGifColorMap::ColorAt(int index)
{
    // An index out of range gives a severity-1 warning and falls back to entry 0; only an empty
    // table raises an error.
    if (index < 0 || index >= count_) {
        Warning(1, gifmsg::InvalidColorIndex);
        if (count_ == 0)
            RaiseGifError(gifmsg::ColorTableEmpty);
        index = 0;
    }
    return ToColor(colors_[size_t(index)]);
}

void TGifColorMap::CopyFromColorTable(const uint8_t* entries, int n)
{
    ResetColors();
    n = std::clamp(n, 0, 256);
    if (n == 0)
        return;
    Grow(n);
    for (int i = 0; i < n; ++i) {
        const uint8_t* q = entries + size_t(i) * 4;
        // Source entries are blue, green, red, reserved, so bytes 2, 1 and 0 give red, green and
        // blue.
        colors_[size_t(i)] = TGifRGB{q[2], q[1], q[0]};
    }
    count_ = n;
    Changed();
}

void TGifColorMap::CopyFromPalette(const HPALETTE& palette)
{
    ResetColors();
    std::vector<TPaletteEntry> entries(256);
    // n is the number of entries the palette gave; zero or less leaves the table empty without
    // calling Changed.
    const int n = GetPaletteEntries(palette, 0, 256, entries.data());
    if (n <= 0)
        return;
    Grow(n);
    for (int i = 0; i < n; ++i)
        colors_[size_t(i)] = TGifRGB{entries[size_t(i)].peRed, entries[size_t(i)].peGreen, entries[size_t(i)].peBlue};
    count_ = n;
    Changed();
}

void TGifColorMap::CopyFromBitmapColorTable(const std::vector<TRGBQuad>& table)
{
    ResetColors();
    const int n = std::min<int>(256, int(table.size()));
    static_assert(sizeof(TRGBQuad) == 4);
    // The static_assert ties TRGBQuad to four bytes, the entry size CopyFromColorTable steps by.
    CopyFromColorTable(reinterpret_cast<const uint8_t*>(table.data()), n);
    Changed();
}

HPALETTE TGifColorMap::MakePalette() const
{
    if (count_ == 0)
        return nullptr;
    constexpr BYTE PC_NOCOLLAPSE = 0x04;
    std::vector<TPaletteEntry> entries(static_cast<size_t>(count_));
    for (int i = 0; i < count_; ++i)
        entries[size_t(i)] =
            TPaletteEntry{colors_[size_t(i)].Red, colors_[size_t(i)].Green, colors_[size_t(i)].Blue, PC_NOCOLLAPSE};
    return CreatePalette(std::move(entries));
}

void TGifColorMap::Assign(const TGifColorMap& source)
{
    // Without this guard ResetColors would clear the source before it is copied.
    if (&source == this)
        return;
    ResetColors();
    // The copy takes the source's capacity, though only the first count entries carry colours; the
    // rest stay black.
    colors_.assign(source.colors_.size(), TGifRGB{});
    count_ = source.count_;
    sorted_ = source.sorted_;
    std::copy(source.colors_.begin(), source.colors_.begin() + count_, colors_.begin());
    Changed();
}

namespace {

// Largest use first. The partitioning is kept exactly as it is, since which of several equally
// used colours ends up first decides the order of the written table.
void SortUsage(TGifColorUsage& u, int left, int right)
{
    int i;
    do {
        i = left;
        int j = right;
        // The middle element's count is the pivot; i stops at a count not above it, j at one not
        // below it, and equal counts are swapped as well.
        const int32_t pivot = u[size_t((left + right) / 2)].Count;
        do {
            while (u[size_t(i)].Count > pivot)
                ++i;
            while (u[size_t(j)].Count < pivot)
                --j;
            if (i <= j) {
                std::swap(u[size_t(i)], u[size_t(j)]);
                ++i;
                --j;
            }
        } while (i <= j);
        // The left part is sorted recursively, while the loop goes on with the right part from i.
        if (left < j)
            SortUsage(u, left, j);
        left = i;
    } while (i < right);
}

} // namespace

bool TGifColorMap::SortByUse()
{
    if (count_ <= 1)
        return false;
    sorted_ = true;
    // usage covers all 256 indexes because pixels may hold indexes at or above count; only the
    // first count entries are sorted.
    TGifColorUsage usage{};
    for (int i = 0; i < 256; ++i)
        usage[size_t(i)] = TGifColorUse{0, i};
    CountColorUse(usage);
    SortUsage(usage, 0, count_ - 1);

    // If the sort kept every colour in place, no pixel needs rewriting.
    bool identity = true;
    for (int k = 0; k < count_; ++k)
        identity = identity && usage[size_t(k)].OldIndex == k;
    if (identity)
        return true;

    // Indexes at or above the count keep their value; they are not colours of this table.
    TGifColorTranslation translation;
    for (int i = 0; i < 256; ++i)
        translation[size_t(i)] = uint8_t(i);
    // Each old index maps to its rank: counts {5, 0, 9} on indexes 0..2 sort as 2, 0, 1, so 2
    // becomes 0, 0 becomes 1 and 1 becomes 2.
    for (int k = 0; k < count_; ++k)
        translation[size_t(usage[size_t(k)].OldIndex)] = uint8_t(k);
    RemapPixels(translation);

    // The old colours are copied first, since the entries are overwritten in place in a different
    // order.
    const std::vector<TGifRGB> old(colors_.begin(), colors_.begin() + count_);
    for (int i = 0; i < count_; ++i)
        colors_[translation[size_t(i)]] = old[size_t(i)];
    // Counts are in descending order, so the first zero cuts off every unused colour; in the
    // example count becomes 2.
    for (int k = 0; k < count_; ++k)
        if (usage[size_t(k)].Count == 0) {
            count_ = k;
            break;
        }
    Changed();
    return true;
}

// --- TGifGlobalColorMap: the header's table, used by every frame without a local one.

TGifGlobalColorMap::~TGifGlobalColorMap()
{
    // Clears the entries and drops the picture's palette handle built from them.
    ResetColors();
    Changed();
}

void TGifGlobalColorMap::Warning(int severity, const std::string& text)
{
    if (header_ && header_->Image())
        header_->Image()->RaiseWarning(header_, severity, text);
}

namespace {

template <class F>
void ForUserFrames(TGifHeader* header, TGifColorMap* table, F f)
{
    TGifPicture* image = header ? header->Image() : nullptr;
    if (!image)
        return;
    for (int i = 0; i < image->FrameCount(); ++i) {
        TGifSubImage* frame = image->FrameAt(i);
        // Frames are matched by the address of their effective table, so a frame with its own
        // local table is left out.
        if (&frame->EffectiveColorMap() == table)
            f(*frame);
    }
}

// Rewrites a frame's raster and keeps its transparent index on the same colour.
void RemapFrame(TGifSubImage& frame, const TGifColorTranslation& t)
{
    uint8_t* p = frame.Pixels();
    const int64_t n = frame.PixelCount();
    for (int64_t i = 0; i < n; ++i)
        p[i] = t[p[i]];
    // The transparent index is translated like the pixels, so transparency stays on the same
    // colour.
    if (frame.IsTransparent() && frame.ControlExtension())
        frame.ControlExtension()->SetTransparentIndex(t[frame.ControlExtension()->TransparentIndex()]);
}

void CountFrame(TGifSubImage& frame, TGifColorUsage& usage)
{
    const uint8_t* p = frame.PixelView();
    const int64_t n = frame.PixelCount();
    for (int64_t i = 0; i < n; ++i)
        ++usage[p[i]].Count;
}

} // namespace

void TGifGlobalColorMap::CountColorUse(TGifColorUsage& usage)
{
    ForUserFrames(header_, this, [&](TGifSubImage& f) { CountFrame(f, usage); });
}

void TGifGlobalColorMap::RemapPixels(const TGifColorTranslation& translation)
{
    ForUserFrames(header_, this, [&](TGifSubImage& f) { RemapFrame(f, translation); });
}

bool TGifGlobalColorMap::Optimize()
{
    TGifPicture* image = header_ ? header_->Image() : nullptr;
    // With no frames every count is zero and SortByUse could cut the table down to no colours, so
    // nothing is done.
    if (!image || image->FrameCount() == 0)
        return false;
    return SortByUse();
}

void TGifGlobalColorMap::Changed()
{
    // Dropping the picture's palette handle makes any later palette come from the changed table.
    if (header_ && header_->Image())
        header_->Image()->SetPaletteHandle(nullptr);
}

// --- TGifLocalColorMap: one frame's own table.

TGifLocalColorMap::~TGifLocalColorMap()
{
    ResetColors();
    Changed();
}

void TGifLocalColorMap::Warning(int severity, const std::string& text)
{
    if (frame_ && frame_->Image())
        frame_->Image()->RaiseWarning(frame_, severity, text);
}

void TGifLocalColorMap::CountColorUse(TGifColorUsage& usage)
{
    if (frame_)
        CountFrame(*frame_, usage);
}

void TGifLocalColorMap::RemapPixels(const TGifColorTranslation& translation)
{
    if (frame_)
        RemapFrame(*frame_, translation);
}

// No frame check is needed here: CountColorUse and RemapPixels do nothing when frame_ is null.
bool TGifLocalColorMap::Optimize() { return SortByUse(); }

void TGifLocalColorMap::Changed()
{
    // The frame's palette is replaced by none after each change, as the global table drops the
    // picture's handle.
    if (frame_)
        frame_->ReplaceFramePalette(nullptr);
}
