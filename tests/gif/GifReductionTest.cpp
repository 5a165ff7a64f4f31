// Colour reduction: the palettes, the colour lookups, the octree and ReduceBitmapColors.

#include "gif/GifColorReduction.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

namespace {

// Pixels of one image as 24-bit rows (blue, green, red), row 0 at the top.
struct Pixels {
    int width = 0, height = 0;
    std::vector<uint8_t> bgr;
    // The buffer is zero-filled, so pixels never set stay black; the sizes are widened to size_t
    // before multiplying so that large images do not overflow int.
    Pixels(int w, int h) : width(w), height(h), bgr(size_t(w) * size_t(h) * 3) {}
    void Set(int x, int y, int r, int g, int b)
    {
        // Pixel (x, y) starts (y * width + x) * 3 bytes in, with no row padding; for example, (2,
        // 1) in a 37-wide image is at (37 + 2) * 3 = 117.
        uint8_t* p = &bgr[(size_t(y) * size_t(width) + size_t(x)) * 3];
        // The bytes are stored blue first, so Set takes red, green and blue but writes them in
        // reverse.
        p[0] = uint8_t(b), p[1] = uint8_t(g), p[2] = uint8_t(r);
    }
    TPixelRows Rows() const
    {
        // The row callback captures this, so the returned TPixelRows must not outlive the Pixels
        // it came from; row y starts at y * width * 3.
        return TPixelRows{width, height, [this](int y) { return &bgr[size_t(y) * size_t(width) * 3]; }};
    }
};

struct Mapped {
    int index;
    BYTE r, g, b;
};

// The result packs the palette index returned by MapColor together with the colour that MapColor
// writes back through its three output arguments.
Mapped Map(TColorLookup& lookup, int r, int g, int b)
{
    Mapped m{};
    m.index = lookup.MapColor(r, g, b, m.r, m.g, m.b);
    return m;
}

// Reduces the pixels and returns the palette and the indices (row-major).
HPALETTE Reduce(const Pixels& px, TGifColorReduction reduction, TGifDitherMode dither, std::vector<uint8_t>& indices,
                const HPALETTE& given = nullptr, int bits = 8)
{
    // The same rows value feeds both PrepareReduction and DitherRows, so both see the same image.
    TPixelRows rows = px.Rows();
    TGifReduction r = PrepareReduction(rows, reduction, dither, given, bits);
    // When the method, dither mode or given palette cannot be used, the result is nullptr;
    // NothingToRunGivesNoReduction relies on this.
    if (!r.Ready())
        return nullptr;
    // Each pixel gets one byte, and every value is reset to 0 before dithering, so results from an
    // earlier call never leak into this one.
    indices.assign(size_t(px.width) * size_t(px.height), 0);
    // DitherRows asks for one output row at a time; row y of the indices starts y * width bytes
    // in.
    DitherRows(rows, *r.Ditherer, [&](int y) { return &indices[size_t(y) * size_t(px.width)]; });
    return r.Palette;
}

// Distinct colours, each in its own 5:5:5 cell and none in the cell of a stock colour (the
// fast lookup answers a cell with the first entry that lies in it).
std::vector<TPaletteEntry> FewColours(int n)
{
    // These are the 5:5:5 cells that hold a stock colour. A colour in one of them could be
    // answered with the stock entry, not its own.
    std::set<int> stockCells;
    for (const TPaletteEntry& e : StockPalette20()->Entries())
        stockCells.insert(TFastColorLookup::KeyOf(e.peRed, e.peGreen, e.peBlue));
    std::vector<TPaletteEntry> colours;
    for (int i = 0; int(colours.size()) < n; ++i) {
        // Each channel is 8 * k plus an offset below 8, which keeps it inside cell k. For example,
        // i = 1 gives (11, 57, 110).
        TPaletteEntry e{BYTE(8 * (i % 32) + 3), BYTE(8 * ((i * 7) % 32) + 1), BYTE(8 * ((i * 13) % 32) + 6), 0};
        // Any candidate that falls in a stock cell is skipped, and i moves on to the next
        // candidate.
        if (!stockCells.count(TFastColorLookup::KeyOf(e.peRed, e.peGreen, e.peBlue)))
            colours.push_back(e);
    }
    return colours;
}

} // namespace

TEST(GifReduction, LookupsMapToTheirPalettes)
{
    // Each case gives the input colour, followed by the expected palette index and the colour the
    // lookup returns.
    struct Case {
        const char* name;
        TColorLookup* lookup;
        int r, g, b;
        int index, outR, outG, outB;
    };
    TWebSafeColorLookup web;
    TMonochromeLookup mono;
    TGrayScaleLookup gray;
    // The web-safe index is red level * 36 + green level * 6 + blue level, with levels in steps of
    // 51. For example, 48 maps to level 1 in each channel, giving 36 + 6 + 1 = 43, and (229, 230,
    // 255) maps to levels (4, 5, 5), giving index 179 and colour (204, 255, 255). Monochrome
    // splits between 127 and 128.
    const std::vector<Case> cases = {
        {"web 24", &web, 24, 24, 24, 0, 0, 0, 0},
        {"web 48", &web, 48, 48, 48, 43, 51, 51, 51},
        // The nearest level: 25 is nearer 0, 26 nearer 51.
        {"web 25", &web, 25, 25, 25, 0, 0, 0, 0},
        {"web 26", &web, 26, 26, 26, 43, 51, 51, 51},
        {"web 229/230", &web, 229, 230, 255, 4 * 36 + 5 * 6 + 5, 204, 255, 255},
        {"web red", &web, 255, 0, 0, 180, 255, 0, 0},
        {"mono 128", &mono, 128, 128, 128, 1, 255, 255, 255},
        {"mono 127", &mono, 127, 127, 127, 0, 0, 0, 0},
        {"gray red", &gray, 255, 0, 0, 76, 76, 76, 76},
        {"gray white", &gray, 255, 255, 255, 255, 255, 255, 255},
    };
    for (const Case& c : cases) {
        Mapped m = Map(*c.lookup, c.r, c.g, c.b);
        // The case name goes into each failure message, so a failing row can be told apart from
        // the others.
        EXPECT_EQ(m.index, c.index) << c.name;
        EXPECT_EQ(int(m.r), c.outR) << c.name;
        EXPECT_EQ(int(m.g), c.outG) << c.name;
        EXPECT_EQ(int(m.b), c.outB) << c.name;
    }
    EXPECT_EQ(web.ColorCount(), 216);
    EXPECT_EQ(gray.ColorCount(), 256);
    EXPECT_EQ(mono.ColorCount(), 2);
}

TEST(GifReduction, WebSafeLookupAgreesWithItsPalette)
{
    HPALETTE palette = MakeWebSafePalette();
    ASSERT_EQ(palette->Count(), 216);
    TWebSafeColorLookup lookup;
    // Green runs down while red runs up, and blue stays at half of red, so all three channels
    // cross several levels.
    for (int v = 0; v < 256; ++v) {
        Mapped m = Map(lookup, v, 255 - v, v / 2);
        // The colour returned by the lookup must be the entry at its index in the separately built
        // palette.
        const TPaletteEntry& e = palette->Entry(m.index);
        EXPECT_EQ((std::array<int, 3>{e.peRed, e.peGreen, e.peBlue}), (std::array<int, 3>{m.r, m.g, m.b}));
        // 25 is half of the 51 gap between levels, so this is the farthest any channel can be from
        // its nearest level.
        EXPECT_LE(std::abs(v - m.r), 25) << v;
    }
}

TEST(GifReduction, FastLookupFirstEntryAndFirstColourOfACellWin)
{
    std::vector<TPaletteEntry> entries(8, TPaletteEntry{200, 200, 200, 0});
    for (int i = 0; i < 8; ++i)
        entries[size_t(i)] = {BYTE(30 * i), BYTE(10), BYTE(250 - 30 * i), 0};
    // Entry 7 now duplicates entry 3; the lookup below must still answer 3.
    entries[7] = entries[3];
    TFastColorLookup lookup(CreatePalette(entries));
    // The duplicate entry still counts toward the total.
    EXPECT_EQ(lookup.ColorCount(), 8);
    EXPECT_EQ(Map(lookup, entries[3].peRed, entries[3].peGreen, entries[3].peBlue).index, 3);

    // (16..23, 16..23, 16..23) has no entry of its own: the first colour looked up decides.
    TFastColorLookup cell(CreatePalette({{0, 0, 0, 0}, {40, 40, 40, 0}}));
    // (23, 23, 23) is 17 per channel from 40 but 23 from 0, so it maps to index 1. That answer is
    // then cached for cell (2, 2, 2).
    EXPECT_EQ(Map(cell, 23, 23, 23).index, 1);
    // (16, 16, 16) is nearer black, but it lies in the same cell, so the cached index 1 comes
    // back.
    Mapped later = Map(cell, 16, 16, 16);
    EXPECT_EQ(later.index, 1);
    EXPECT_EQ(int(later.r), 40);

    // Ties go to the lowest index.
    TFastColorLookup ties(CreatePalette({{200, 200, 200, 0}, {100, 0, 0, 0}, {0, 100, 0, 0}}));
    // (50, 50, 0) is 50 * 50 * 2 = 5000 in squared distance from both entries 1 and 2, so the
    // lower index wins.
    EXPECT_EQ(Map(ties, 50, 50, 0).index, 1);
}

TEST(GifReduction, FixedPalettes)
{
    HPALETTE gray = MakeGray256Palette();
    ASSERT_EQ(gray->Count(), 256);
    // The gray palettes carry the flag 0x04 in every entry checked here, while the web-safe entry
    // below has 0.
    EXPECT_EQ(gray->Entry(77), (TPaletteEntry{77, 77, 77, 0x04}));
    HPALETTE gray4 = MakeGray4Palette();
    ASSERT_EQ(gray4->Count(), 4);
    EXPECT_EQ(gray4->Entry(1), (TPaletteEntry{128, 128, 128, 0x04}));
    EXPECT_EQ(gray4->Entry(2), (TPaletteEntry{192, 192, 192, 0x04}));
    HPALETTE bw = MakeBlackWhitePalette();
    ASSERT_EQ(bw->Count(), 2);
    EXPECT_EQ(bw->Entry(1), (TPaletteEntry{255, 255, 255, 0x04}));
    EXPECT_EQ(MakeWebSafePalette()->Entry(43), (TPaletteEntry{51, 51, 51, 0}));
    // The codec's halftone palette is the platform's.
    EXPECT_EQ(*MakeHalftonePalette(), *HalftonePalette());
}

TEST(GifReduction, OctreeIsLosslessForFewColours)
{
    for (int n : {1, 2, 7, 50, 200}) {
        std::vector<TPaletteEntry> colours = FewColours(n);
        Pixels px(37, 29);
        // Seeding with n makes each colour count reproducible from run to run.
        std::mt19937 rng(static_cast<unsigned>(n));
        std::vector<int> source(size_t(px.width) * size_t(px.height));
        for (int y = 0; y < px.height; ++y)
            for (int x = 0; x < px.width; ++x) {
                int c = int(rng() % unsigned(n));
                source[size_t(y * px.width + x)] = c;
                px.Set(x, y, colours[size_t(c)].peRed, colours[size_t(c)].peGreen, colours[size_t(c)].peBlue);
            }
        for (TGifColorReduction method : {crOctree, crOctreeSystem}) {
            std::vector<uint8_t> indices;
            // The source has no more colours than the palette can hold, so nothing is left over to
            // diffuse. Floyd-Steinberg must then give exact colours.
            HPALETTE palette = Reduce(px, method, dtFloydSteinberg, indices);
            ASSERT_TRUE(palette);
            EXPECT_EQ(palette->Count(), 256);
            for (size_t i = 0; i < indices.size(); ++i) {
                const TPaletteEntry& want = colours[size_t(source[i])];
                const TPaletteEntry& got = palette->Entry(indices[i]);
                // ASSERT stops at the first wrong pixel, which avoids thousands of repeated
                // failures.
                ASSERT_EQ((std::array<int, 3>{got.peRed, got.peGreen, got.peBlue}),
                          (std::array<int, 3>{want.peRed, want.peGreen, want.peBlue}))
                    << n << " colours, method " << int(method) << ", pixel " << i;
            }
        }
    }
}

TEST(GifReduction, OctreePaletteSizes)
{
    Pixels px(3, 1);
    px.Set(0, 0, 255, 0, 0);
    px.Set(1, 0, 0, 255, 0);
    px.Set(2, 0, 0, 0, 255);
    std::vector<uint8_t> indices;
    // Bits 1: two colours for three; bits outside 1..8 are taken as the nearest of them.
    for (auto [bits, size] :
         {std::pair{1, 2}, std::pair{0, 2}, std::pair{-5, 2}, std::pair{3, 8}, std::pair{8, 256}, std::pair{12, 256}}) {
        HPALETTE palette = Reduce(px, crOctree, dtNearest, indices, nullptr, bits);
        ASSERT_TRUE(palette) << bits;
        EXPECT_EQ(palette->Count(), size) << bits;
    }
    // Entries the picture does not fill are black.
    HPALETTE palette = Reduce(px, crOctree, dtNearest, indices, nullptr, 3);
    // With three colours and 8 slots, entries 3 to 7 stay zero.
    for (int i = 3; i < 8; ++i)
        EXPECT_EQ(palette->Entry(i), (TPaletteEntry{0, 0, 0, 0}));
}

TEST(GifReduction, OctreeWithSystemColoursKeepsThemAtTheEnds)
{
    std::vector<TPaletteEntry> colours = FewColours(5);
    Pixels px(5, 1);
    for (int x = 0; x < 5; ++x)
        px.Set(x, 0, colours[size_t(x)].peRed, colours[size_t(x)].peGreen, colours[size_t(x)].peBlue);
    std::vector<uint8_t> indices;
    HPALETTE palette = Reduce(px, crOctreeSystem, dtNearest, indices);
    ASSERT_TRUE(palette);
    ASSERT_EQ(palette->Count(), 256);
    const std::vector<TPaletteEntry>& stock = StockPalette20()->Entries();
    // The first ten stock colours fill slots 0 to 9, and the last ten fill slots 246 to 255.
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(palette->Entry(i), stock[size_t(i)]);
        EXPECT_EQ(palette->Entry(246 + i), stock[size_t(10 + i)]);
    }
    std::set<int> used(indices.begin(), indices.end());
    // Image colours go only into the 236 slots between the two stock blocks.
    for (int i : used) {
        EXPECT_GE(i, 10);
        EXPECT_LT(i, 246);
    }
}

TEST(GifReduction, QuantizerKeepsToItsColoursAndAveragesLargeLeaves)
{
    Pixels px(200, 50);
    std::mt19937 rng(5);
    for (int y = 0; y < px.height; ++y)
        for (int x = 0; x < px.width; ++x)
            px.Set(x, y, int(rng() % 256), int(rng() % 256), int(rng() % 256));
    TColorQuantizer q(16, 8);
    q.AddPixels(px.Rows());
    EXPECT_LE(q.LeafCount(), 16);
    std::vector<TRGBQuad> table(16);
    // FillColorTable writes one entry per leaf and returns the count, so table needs room for 16
    // entries.
    EXPECT_EQ(q.FillColorTable(table.data()), q.LeafCount());

    // 9 million white pixels sum to more than 2^31 per channel; the average stays white.
    std::vector<uint8_t> row(3000 * 3, 255);
    TColorQuantizer big(2, 8);
    // Every row points to the same buffer, which gives 3000 * 3000 white pixels without allocating
    // them. 9,000,000 * 255 = 2,295,000,000 exceeds 2^31 = 2,147,483,648.
    big.AddPixels(TPixelRows{3000, 3000, [&](int) { return row.data(); }});
    TRGBQuad white;
    ASSERT_EQ(big.FillColorTable(&white), 1);
    EXPECT_EQ(white, (TRGBQuad{255, 255, 255, 0}));
}

TEST(GifReduction, NothingToRunGivesNoReduction)
{
    Pixels px(4, 4);
    std::vector<uint8_t> indices;
    // 10 and 7 are outside the enums, and a given-palette request without a palette, or with an
    // empty one, has nothing to map to.
    EXPECT_FALSE(Reduce(px, TGifColorReduction(10), dtNearest, indices));
    EXPECT_FALSE(Reduce(px, crNone, dtNearest, indices));
    EXPECT_FALSE(Reduce(px, crWebSafe, TGifDitherMode(7), indices));
    EXPECT_FALSE(Reduce(px, crGivenPalette, dtNearest, indices, nullptr));
    EXPECT_FALSE(Reduce(px, crGivenPalette, dtNearest, indices, CreatePalette(std::vector<TPaletteEntry>{})));
}

TEST(GifReduction, GivenPaletteIsCutTo256Entries)
{
    std::vector<TPaletteEntry> entries(300);
    for (int i = 0; i < 300; ++i)
        entries[size_t(i)] = {BYTE(i % 256), BYTE(i / 256 * 100), 7, 0};
    Pixels px(2, 1);
    px.Set(0, 0, 40, 0, 7);
    px.Set(1, 0, 44, 100, 7); // only entry 300 - 256 + 44 would hold it exactly
    std::vector<uint8_t> indices;
    HPALETTE palette = Reduce(px, crGivenPalette, dtNearest, indices, CreatePalette(entries));
    ASSERT_TRUE(palette);
    EXPECT_EQ(palette->Count(), 256);
    // Only the first 256 entries are kept, so (40, 0, 7) matches entry 40 exactly. (44, 100, 7)
    // then has no green-100 entry left, and entry 44 is nearest, 100 away in green.
    EXPECT_EQ(indices[0], 40);
    EXPECT_EQ(indices[1], 44);
}

TEST(GifReduction, EveryMethodAndModeGivesIndicesInsideItsPalette)
{
    Pixels px(31, 17);
    std::mt19937 rng(9);
    for (int y = 0; y < px.height; ++y)
        for (int x = 0; x < px.width; ++x)
            px.Set(x, y, int(rng() % 256), int(rng() % 256), int(rng() % 256));
    HPALETTE given = CreatePalette({{10, 20, 30, 0}, {200, 100, 50, 0}, {0, 255, 0, 0}});
    // The loops walk every value from crSystem20 to crGivenPalette and from dtNearest to dtBurkes.
    // Bits 4 applies to the methods that use it, and the three-entry palette is used by
    // crGivenPalette.
    for (int method = crSystem20; method <= crGivenPalette; ++method)
        for (int mode = dtNearest; mode <= dtBurkes; ++mode) {
            std::vector<uint8_t> indices;
            HPALETTE palette = Reduce(px, TGifColorReduction(method), TGifDitherMode(mode), indices, given, 4);
            ASSERT_TRUE(palette) << method << " " << mode;
            // Any index at or beyond the palette count would point to a colour that does not
            // exist.
            for (uint8_t i : indices)
                ASSERT_LT(int(i), palette->Count()) << method << " " << mode;
        }
}
