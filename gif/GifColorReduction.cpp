/*
 * Maps 24-bit pixels to palette indexes for the GIF codec. MakeReductionPalette picks or builds
 * the palette of a reduction method, from fixed gray, web-safe and stock tables up to an octree
 * built over the pixels. CreateColorLookup pairs the method with a lookup that maps an RGB colour
 * to an index of that palette. PrepareReduction runs these two and then makes a ditherer over the
 * lookup. DitherRows drives the ditherer of a Ready result over every row. Pixels arrive as rows
 * of blue, green and red bytes.
 */
#include "gif/GifColorReduction.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Palette entry flag of the gray and black-and-white palettes: keep the entries out of the
// system palette's colour matching (PC_NOCOLLAPSE).
constexpr BYTE NoCollapse = 0x04;

HPALETTE GrayPalette(std::initializer_list<int> grays)
{
    std::vector<TPaletteEntry> entries;
    for (int g : grays)
        entries.push_back(TPaletteEntry{BYTE(g), BYTE(g), BYTE(g), NoCollapse});
    return CreatePalette(std::move(entries));
}

std::vector<TPaletteEntry> EntriesOf(const HPALETTE& palette, int limit = 256)
{
    // A null palette gives no entries; otherwise at most the first limit entries are kept.
    if (!palette)
        return {};
    const std::vector<TPaletteEntry>& all = palette->Entries();
    return std::vector<TPaletteEntry>(all.begin(), all.begin() + std::min<long>(limit, long(all.size())));
}

} // namespace

// ---- palettes ---------------------------------------------------------------------------

HPALETTE MakeWebSafePalette()
{
    std::vector<TPaletteEntry> entries;
    entries.reserve(216);
    // Red varies slowest and blue fastest, which is the order of the indexes TWebSafeColorLookup
    // returns.
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b)
                entries.push_back(TPaletteEntry{BYTE(51 * r), BYTE(51 * g), BYTE(51 * b), 0});
    return CreatePalette(std::move(entries));
}

HPALETTE MakeGray256Palette()
{
    std::vector<TPaletteEntry> entries(256);
    for (int i = 0; i < 256; ++i)
        entries[size_t(i)] = TPaletteEntry{BYTE(i), BYTE(i), BYTE(i), NoCollapse};
    return CreatePalette(std::move(entries));
}

HPALETTE MakeBlackWhitePalette() { return GrayPalette({0, 255}); }

HPALETTE MakeGray4Palette() { return GrayPalette({0, 128, 192, 255}); }

// The platform's 8-bit bitmaps and the codec share one halftone palette.
HPALETTE MakeHalftonePalette() { return HalftonePalette(); }

HPALETTE MakeOctreePalette(const TPixelRows& rows, int maxColors, int colorBits, bool withSystemColors)
{
    // Only 1..256 colours are allowed: 0 becomes 1 and 300 becomes 256.
    maxColors = std::clamp(maxColors, 1, 256);
    int paletteSize = maxColors;
    int first = 0;
    std::vector<TPaletteEntry> entries;
    if (withSystemColors) {
        std::vector<TPaletteEntry> stock = EntriesOf(StockPalette20());
        // resize makes sure there are 20 stock entries, padding with zero entries when the stock
        // palette has fewer.
        stock.resize(20);
        // With system colours the caller's maxColors is replaced: 236 octree colours fill entries
        // 10..245, between ten stock colours at each end.
        maxColors = 236;
        paletteSize = 256;
        first = 10;
        entries.resize(256);
        std::copy(stock.begin(), stock.begin() + 10, entries.begin());
        std::copy(stock.begin() + 10, stock.end(), entries.begin() + 246);
    } else {
        entries.resize(size_t(paletteSize));
    }

    std::vector<TRGBQuad> table(static_cast<size_t>(maxColors));
    {
        // The block ends the quantizer, freeing its tree, before the palette is built.
        TColorQuantizer quantizer(maxColors, colorBits);
        quantizer.AddPixels(rows);
        // FillColorTable writes one entry per leaf, and AddPixels merges until there are no more
        // leaves than maxColors, so the table has room.
        quantizer.FillColorTable(table.data());
    }
    // Entries the picture's colours do not reach stay black.
    for (int i = 0; i < maxColors; ++i) {
        const TRGBQuad& q = table[size_t(i)];
        entries[size_t(first + i)] = TPaletteEntry{q.rgbRed, q.rgbGreen, q.rgbBlue, 0};
    }
    return CreatePalette(std::move(entries));
}

// ---- colour lookups ---------------------------------------------------------------------

TFastColorLookup::TFastColorLookup(const HPALETTE& palette) : entries_(EntriesOf(palette)), inverse_(32768, int16_t(-1))
{
    colorCount_ = int(entries_.size());
    // The first entry of a cell wins.
    for (int i = 0; i < colorCount_; ++i) {
        const TPaletteEntry& e = entries_[size_t(i)];
        // KeyOf keeps the top five bits of each channel: (255, 0, 8) lands in cell 31 + 0 + 1024 =
        // 1055.
        int16_t& cell = inverse_[size_t(KeyOf(e.peRed, e.peGreen, e.peBlue))];
        if (cell < 0)
            cell = int16_t(i);
    }
}

int TFastColorLookup::Search(int red, int green, int blue) const
{
    int best = 0;
    int bestDistance = 1 << 30;
    for (int i = 0; i < colorCount_; ++i) {
        const TPaletteEntry& e = entries_[size_t(i)];
        int d = std::abs(red - e.peRed) + std::abs(green - e.peGreen) + std::abs(blue - e.peBlue);
        // The strict comparison keeps the lowest index when distances tie.
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

int TFastColorLookup::MapColor(int red, int green, int blue, BYTE& outRed, BYTE& outGreen, BYTE& outBlue)
{
    int16_t& cell = inverse_[size_t(KeyOf(red, green, blue))];
    // An empty cell is searched once and the answer stored, so later colours of the same cell
    // reuse it; an empty palette gives index 0 and black.
    if (cell < 0) {
        if (colorCount_ == 0) {
            outRed = outGreen = outBlue = 0;
            return 0;
        }
        cell = int16_t(Search(red, green, blue));
    }
    const TPaletteEntry& e = entries_[size_t(cell)];
    outRed = e.peRed;
    outGreen = e.peGreen;
    outBlue = e.peBlue;
    return cell;
}

int TWebSafeColorLookup::MapColor(int red, int green, int blue, BYTE& outRed, BYTE& outGreen, BYTE& outBlue)
{
    // The nearest of the levels 0, 51, ..., 255.
    int r = (red + 25) / 51, g = (green + 25) / 51, b = (blue + 25) / 51;
    outRed = BYTE(51 * r);
    outGreen = BYTE(51 * g);
    outBlue = BYTE(51 * b);
    // (30, 128, 255) gives levels 1, 3 and 5, hence index 36 + 18 + 5 = 59 and colour (51, 153,
    // 255).
    return r * 36 + g * 6 + b;
}

int TGrayScaleLookup::MapColor(int red, int green, int blue, BYTE& outRed, BYTE& outGreen, BYTE& outBlue)
{
    // The weights sum to 256, so the shift keeps the result in 0..255 with white at 255; the index
    // is the gray, entry gray of MakeGray256Palette.
    int gray = (77 * red + 150 * green + 29 * blue) >> 8;
    outRed = outGreen = outBlue = BYTE(gray);
    return gray;
}

int TMonochromeLookup::MapColor(int red, int green, int blue, BYTE& outRed, BYTE& outGreen, BYTE& outBlue)
{
    // 32512 is 127 * 256, so a pixel is white when its weighted gray is above 127; index 1 is
    // white in MakeBlackWhitePalette.
    bool white = 77 * red + 150 * green + 29 * blue > 32512;
    outRed = outGreen = outBlue = white ? 255 : 0;
    return white ? 1 : 0;
}

// ---- octree -----------------------------------------------------------------------------

TColorQuantizer::TColorQuantizer(int maxColors, int colorBits)
    : maxColors_(std::max(maxColors, 1)), colorBits_(std::clamp(colorBits, 1, 8))
{
}

TColorQuantizer::~TColorQuantizer() { FreeTree(root_); }

void TColorQuantizer::FreeTree(TOctreeNode* node)
{
    if (!node)
        return;
    // Children are freed before the node itself, so the whole subtree goes.
    for (int i = 7; i >= 0; --i)
        FreeTree(node->Child[i]);
    delete node;
}

void TColorQuantizer::AddPixels(const TPixelRows& rows)
{
    for (int y = 0; y < rows.Height; ++y) {
        const uint8_t* p = rows.Row(y);
        for (int x = 0; x < rows.Width; ++x, p += 3) {
            // Row bytes are blue, green, red, hence the reversed order.
            InsertColor(p[2], p[1], p[0]);
            // Merging after every pixel holds the leaf count at maxColors_ or below; it stops
            // early only when nothing is left to merge.
            while (leafCount_ > maxColors_ && MergeDeepestNode()) {}
        }
    }
}

void TColorQuantizer::InsertColor(int red, int green, int blue)
{
    TOctreeNode** slot = &root_;
    for (int level = 0;; ++level) {
        if (!*slot) {
            TOctreeNode* node = new TOctreeNode;
            // A node at depth colorBits_ is a leaf; nodes above it go to the front of their
            // level's reducible list, which MergeDeepestNode pops.
            if (level == colorBits_) {
                node->Leaf = true;
                ++leafCount_;
            } else {
                node->Next = reducible_[level];
                reducible_[level] = node;
            }
            *slot = node;
        }
        TOctreeNode* node = *slot;
        // After a merge a leaf can sit above depth colorBits_, and colours reaching it are summed
        // there.
        if (node->Leaf) {
            ++node->PixelCount;
            node->RedSum += red;
            node->GreenSum += green;
            node->BlueSum += blue;
            return;
        }
        const int shift = 7 - level;
        // Each level takes the next lower bit of every channel: red 200, green 0 and blue 255 at
        // level 0 give bits 1, 0, 1, so child 5.
        const int child = (((red >> shift) & 1) << 2) | (((green >> shift) & 1) << 1) | ((blue >> shift) & 1);
        slot = &node->Child[child];
    }
}

bool TColorQuantizer::MergeDeepestNode()
{
    int level = colorBits_ - 1;
    // The search starts just above the leaf depth and stops at level 0, where the root is listed.
    while (level > 0 && !reducible_[level])
        --level;
    TOctreeNode* node = reducible_[level];
    if (!node)
        return false;
    // The node created last at that level is merged first, as the list is pushed at the front.
    reducible_[level] = node->Next;
    node->Next = nullptr;
    int children = 0;
    for (TOctreeNode*& child : node->Child) {
        if (!child)
            continue;
        node->PixelCount += child->PixelCount;
        node->RedSum += child->RedSum;
        node->GreenSum += child->GreenSum;
        node->BlueSum += child->BlueSum;
        FreeTree(child);
        child = nullptr;
        ++children;
    }
    node->Leaf = true;
    // The children become one leaf: three children lower the count by two.
    leafCount_ -= children - 1;
    return true;
}

void TColorQuantizer::CollectLeaves(const TOctreeNode* node, TRGBQuad*& out, int& n) const
{
    if (!node)
        return;
    if (node->Leaf) {
        TRGBQuad q;
        // The colour is the leaf's average: red sums of 100 and 201 over two pixels give 150.
        if (node->PixelCount > 0) {
            q.rgbRed = BYTE(node->RedSum / node->PixelCount);
            q.rgbGreen = BYTE(node->GreenSum / node->PixelCount);
            q.rgbBlue = BYTE(node->BlueSum / node->PixelCount);
        }
        *out++ = q;
        ++n;
        return;
    }
    // Children are visited in index order 0..7, which fixes the order of the table entries.
    for (const TOctreeNode* child : node->Child)
        CollectLeaves(child, out, n);
}

int TColorQuantizer::FillColorTable(TRGBQuad* entries)
{
    int n = 0;
    // The caller's array must hold LeafCount() entries.
    CollectLeaves(root_, entries, n);
    return n;
}

// ---- reduction --------------------------------------------------------------------------

HPALETTE MakeReductionPalette(const TPixelRows& rows, TGifColorReduction reduction, const HPALETTE& given, int bits)
{
    switch (reduction) {
    case crNone: return nullptr;
    case crSystem20: return StockPalette20();
    case crHalftone: return MakeHalftonePalette();
    case crGray4: return MakeGray4Palette();
    case crMonochrome: return MakeBlackWhitePalette();
    case crGray256: return MakeGray256Palette();
    case crWebSafe: return MakeWebSafePalette();
    // bits is clamped to 1..8: bits 4 gives 16 colours, bits 0 gives 2.
    case crOctree: return MakeOctreePalette(rows, 1 << std::clamp(bits, 1, 8), 8, false);
    // MakeOctreePalette replaces the 256 with 236 octree colours, since system colours are asked
    // for.
    case crOctreeSystem: return MakeOctreePalette(rows, 256, 8, true);
    case crGivenPalette:
        // A frame's table holds 256 colours at most; entries beyond are not taken.
        return CreatePalette(EntriesOf(given));
    }
    // Values above crGivenPalette reach here.
    return nullptr;
}

std::unique_ptr<TColorLookup> CreateColorLookup(TGifColorReduction reduction, const HPALETTE& palette)
{
    switch (reduction) {
    case crNone: return nullptr;
    // Monochrome, 256-gray and web-safe lookups compute the index by formula and ignore the
    // palette; the other methods search the palette through the cell cache.
    case crMonochrome: return std::make_unique<TMonochromeLookup>(palette);
    case crGray256: return std::make_unique<TGrayScaleLookup>(palette);
    case crWebSafe: return std::make_unique<TWebSafeColorLookup>(palette);
    case crSystem20:
    case crHalftone:
    case crGray4:
    case crOctree:
    case crOctreeSystem:
    case crGivenPalette: return std::make_unique<TFastColorLookup>(palette);
    }
    return nullptr;
}

TGifReduction PrepareReduction(const TPixelRows& rows, TGifColorReduction reduction, TGifDitherMode dither,
                               const HPALETTE& given, int bits)
{
    TGifReduction r;
    // The empty result leaves every member null, so Ready() is false.
    if (reduction == crNone || reduction > crGivenPalette)
        return r;
    r.Palette = MakeReductionPalette(rows, reduction, given, bits);
    r.Lookup = CreateColorLookup(reduction, r.Palette);
    // A lookup with no colours gets no ditherer, so the result is not Ready.
    if (!r.Lookup || r.Lookup->ColorCount() == 0)
        return r;
    // The lookup stays owned by the result; the ditherer receives only its raw pointer.
    r.Ditherer = CreateDitherer(dither, rows.Width, r.Lookup.get());
    return r;
}

void DitherRows(const TPixelRows& rows, TDitherEngine& ditherer, const std::function<uint8_t*(int row)>& targetRow)
{
    // The ditherer's output colour is not needed here; only the index is stored.
    BYTE r, g, b;
    for (int y = 0; y < rows.Height; ++y) {
        const uint8_t* source = rows.Row(y);
        uint8_t* target = targetRow(y);
        // InRow and Column give the columns in the ditherer's own order for the row, and NextRow
        // moves it on to the next row.
        while (ditherer.InRow()) {
            const int x = ditherer.Column();
            const uint8_t* p = source + size_t(x) * 3;
            target[x] = uint8_t(ditherer.MapPixel(p[2], p[1], p[0], r, g, b));
        }
        ditherer.NextRow();
    }
}
