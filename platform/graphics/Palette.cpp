/*
 * Palettes are built from entry lists capped at 256, and the fixed palettes are made once and
 * shared. Nearest-colour lookup first builds, once per palette, a 32768-cell table that only marks
 * the cells containing entries. Later lookups reuse a cell's cached answer, search exactly inside
 * marked cells, or search for the cell's centre and cache that result. Relaxed atomics are enough
 * because threads racing on one cell compute the same answer for it.
 */
#include "platform/graphics/Palette.h"

#include <climits>

TPalette::TPalette(std::vector<TPaletteEntry> entries) : entries_(std::move(entries))
{
    // Entries past the 256th are dropped, so every index fits the table's index + 1 encoding.
    if (entries_.size() > 256)
        entries_.resize(256);
}

TPalette::TPalette(const TPaletteEntry* entries, int count)
    : TPalette(std::vector<TPaletteEntry>(entries, entries + (count > 0 ? count : 0)))
{
}

std::vector<TRGBQuad> TPalette::Quads() const
{
    std::vector<TRGBQuad> quads;
    quads.reserve(entries_.size());
    for (const TPaletteEntry& e : entries_)
        quads.push_back(TRGBQuad{e.peBlue, e.peGreen, e.peRed, 0});
    return quads;
}

int TPalette::IndexOf(TColor color) const
{
    for (size_t i = 0; i < entries_.size(); ++i)
        if (EntryToColor(entries_[i]) == (color & 0xFFFFFF))
            return int(i);
    return -1;
}

int TPalette::SearchNearest(int r, int g, int b) const
{
    int best = -1;
    long bestDistance = LONG_MAX;
    for (size_t i = 0; i < entries_.size(); ++i) {
        const TPaletteEntry& e = entries_[i];
        long dr = e.peRed - r, dg = e.peGreen - g, db = e.peBlue - b;
        // This is the squared Euclidean distance; each term is at most 255 squared, so the sum
        // stays far below LONG_MAX.
        long d = dr * dr + dg * dg + db * db;
        // The strict comparison keeps the first of equally near entries.
        if (d < bestDistance) {
            bestDistance = d;
            best = int(i);
            // An exact match cannot be beaten, so the scan stops.
            if (d == 0)
                break;
        }
    }
    return best;
}

void TPalette::BuildInverse() const
{
    // A cell is answered by the entry nearest to its centre, searched when a colour first falls
    // into it: most bitmaps ask for a handful of colours, and searching all 32768 cells of every
    // palette made each new paletted bitmap cost millions of comparisons. Cells that hold an
    // entry of their own (or several) are marked so that colours inside them are searched
    // exactly.
    inverse_.reset(new std::atomic<uint16_t>[32768]());
    for (const TPaletteEntry& e : entries_) {
        // The cell uses the five high bits of each component: red 200, green 100, blue 30 give
        // cell 25 << 10 | 12 << 5 | 3.
        int cell = ((e.peRed >> 3) << 10) | ((e.peGreen >> 3) << 5) | (e.peBlue >> 3);
        inverse_[size_t(cell)].store(kAmbiguousCell, std::memory_order_relaxed);
    }
}

int TPalette::NearestIndex(int r, int g, int b) const
{
    if (entries_.empty())
        return -1;
    // call_once lets concurrent first lookups share one table build.
    std::call_once(inverseOnce_, [this] { BuildInverse(); });
    const int cell = ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
    std::atomic<uint16_t>& slot = inverse_[size_t(cell)];
    const uint16_t known = slot.load(std::memory_order_relaxed);
    if (known == kAmbiguousCell) {
        // Entries lie inside this cell: an exact entry must win over the cell's answer.
        for (size_t i = 0; i < entries_.size(); ++i) {
            const TPaletteEntry& e = entries_[i];
            if (e.peRed == r && e.peGreen == g && e.peBlue == b)
                return int(i);
        }
        // With no exact entry, the search uses the actual colour rather than the cell centre, and
        // nothing is cached because the answer varies inside the cell.
        return SearchNearest(r, g, b);
    }
    // Stored values are index + 1, so 0 can mean not yet looked up.
    if (known != 0)
        return known - 1;
    // For an unmarked cell, its centre answers for all its colours; for cell (25, 12, 3) the
    // search runs with 204, 100, 28.
    const int found = SearchNearest(((cell >> 10) & 31) * 8 + 4, ((cell >> 5) & 31) * 8 + 4, (cell & 31) * 8 + 4);
    slot.store(uint16_t(found + 1), std::memory_order_relaxed);
    return found;
}

int TPalette::NearestIndex(TColor color) const
{
    return NearestIndex(GetRValue(color), GetGValue(color), GetBValue(color));
}

HPALETTE CreatePalette(std::vector<TPaletteEntry> entries)
{
    return std::make_shared<const TPalette>(std::move(entries));
}

HPALETTE CreatePalette(const TPaletteEntry* entries, int count)
{
    return std::make_shared<const TPalette>(entries, count);
}

HPALETTE CreatePaletteFromQuads(const TRGBQuad* quads, int count)
{
    std::vector<TPaletteEntry> entries;
    for (int i = 0; i < count && i < 256; ++i)
        entries.push_back(TPaletteEntry{quads[i].rgbRed, quads[i].rgbGreen, quads[i].rgbBlue, 0});
    return CreatePalette(std::move(entries));
}

int GetPaletteEntries(const HPALETTE& palette, int start, int count, TPaletteEntry* out)
{
    if (!palette || start < 0 || count <= 0)
        return 0;
    int n = 0;
    // Copying stops at the palette's end, so out needs room for count entries but may receive
    // fewer.
    for (int i = start; i < palette->Count() && n < count; ++i)
        out[n++] = palette->Entry(i);
    return n;
}

namespace {

HPALETTE MakeMonochrome() { return CreatePalette({{0, 0, 0, 0}, {255, 255, 255, 0}}); }

HPALETTE MakeVGA()
{
    const TColor colors[16] = {clBlack, clMaroon, clGreen, clOlive,  clNavy, clPurple,  clTeal, clSilver,
                               clGray,  clRed,    clLime,  clYellow, clBlue, clFuchsia, clAqua, clWhite};
    std::vector<TPaletteEntry> entries;
    for (TColor c : colors)
        entries.push_back(ColorToEntry(c));
    return CreatePalette(std::move(entries));
}

HPALETTE MakeHalftone()
{
    std::vector<TPaletteEntry> entries;
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b)
                entries.push_back(TPaletteEntry{BYTE(r * 51), BYTE(g * 51), BYTE(b * 51), 0});
    // i = 9, 18, 27, 36 reproduce the cube levels 51 to 204, leaving 40 grays; i = 1 gives (255 +
    // 22) / 45 = 6, and the cube's 216 plus these 40 make 256 entries.
    for (int i = 1; i <= 44; ++i) {
        if (i % 9 == 0)
            continue; // 51, 102, 153, 204: already in the cube
        BYTE v = BYTE((i * 255 + 22) / 45);
        entries.push_back(TPaletteEntry{v, v, v, 0});
    }
    return CreatePalette(std::move(entries));
}

HPALETTE MakeStock20()
{
    const TColor colors[20] = {clBlack,  clMaroon,     clGreen,   clOlive,   clNavy,    clPurple, clTeal,
                               clSilver, clMoneyGreen, clSkyBlue, clCream,   clMedGray, clGray,   clRed,
                               clLime,   clYellow,     clBlue,    clFuchsia, clAqua,    clWhite};
    std::vector<TPaletteEntry> entries;
    for (TColor c : colors)
        entries.push_back(ColorToEntry(c));
    return CreatePalette(std::move(entries));
}

HPALETTE MakeGray()
{
    std::vector<TPaletteEntry> entries;
    for (int i = 0; i < 256; ++i)
        entries.push_back(TPaletteEntry{BYTE(i), BYTE(i), BYTE(i), 0});
    return CreatePalette(std::move(entries));
}

} // namespace

HPALETTE MonochromePalette()
{
    // A function-local static is built on the first call, thread-safely, and the same pointer is
    // returned afterwards.
    static const HPALETTE p = MakeMonochrome();
    return p;
}
HPALETTE VGAPalette()
{
    static const HPALETTE p = MakeVGA();
    return p;
}
HPALETTE HalftonePalette()
{
    static const HPALETTE p = MakeHalftone();
    return p;
}
HPALETTE StockPalette20()
{
    static const HPALETTE p = MakeStock20();
    return p;
}
HPALETTE GrayPalette256()
{
    static const HPALETTE p = MakeGray();
    return p;
}

// Other bit counts, such as 24 or 32, have no fixed palette.
HPALETTE FixedPaletteForBits(int bits)
{
    switch (bits) {
    case 1: return MonochromePalette();
    case 4: return VGAPalette();
    case 8: return HalftonePalette();
    default: return nullptr;
    }
}
