// Colour tables: growth, lookup, writing, and the reordering by use that rewrites the pixels
// of the frames using the table.

#include "gif/GifPicture.h"

#include <gtest/gtest.h>

namespace {

// A picture with one frame whose local table holds `colors` entries RGB(i*10, 0, 255-i). It
// records every codec warning so that tests can tell warning paths from throwing ones.
struct Frame {
    TGifPicture picture;
    std::vector<std::string> warnings;
    TGifSubImage* frame = nullptr;

    Frame(int width, int height, int colors)
    {
        picture.OnCodecWarning = [this](TObject*, int, const std::string& m) { warnings.push_back(m); };
        auto f = std::make_unique<TGifSubImage>(&picture);
        f->SetFrameRect(0, 0, width, height);
        for (int i = 0; i < colors; ++i)
            f->LocalTable().AppendColor(RGB(i * 10, 0, 255 - i));
        frame = f.get();
        // The picture takes ownership here. The raw pointer in frame stays valid only while
        // picture lives.
        picture.AppendFrame(f.release());
    }
    // Copies over the start of the pixel buffer without a bound check, so the list must not exceed
    // PixelCount().
    void SetPixels(std::initializer_list<uint8_t> values) { std::copy(values.begin(), values.end(), frame->Pixels()); }
    std::vector<uint8_t> PixelValues() const
    {
        return std::vector<uint8_t>(frame->Pixels(), frame->Pixels() + frame->PixelCount());
    }
};

} // namespace

TEST(GifColorMap, GrowAndWrite)
{
    Frame f(1, 1, 0);
    TGifColorMap& t = f.frame->LocalTable();
    // Capacity rounds up to a power of two: 3 gives 16, 17 gives 32 and 250 gives 256.
    t.Grow(3);
    EXPECT_EQ(t.Capacity(), 16);
    t.Grow(17);
    EXPECT_EQ(t.Capacity(), 32);
    t.Grow(250);
    EXPECT_EQ(t.Capacity(), 256);

    // WriteTable pads the entry count to a power of two at 3 bytes each. So 1 colour writes 2
    // entries (6 bytes), 5 colours write 8 entries (24 bytes), and the padding bytes are zero, as
    // byte 23 checks.
    const std::pair<int, int64_t> sizes[] = {{0, 0}, {1, 6}, {5, 24}, {256, 768}};
    for (auto [colors, bytes] : sizes) {
        t.ResetColors();
        for (int i = 0; i < colors; ++i)
            t.AppendColor(RGB(i, 1, 2));
        TMemoryStream s;
        t.WriteTable(s);
        EXPECT_EQ(s.Size(), bytes) << colors;
        if (colors == 5) {
            EXPECT_EQ(s.Memory()[23], 0);
        }
    }
    // The table holds 256 colours here, so one more throws ColorTableOverflow, and the count stays
    // at 256.
    try {
        t.AppendColor(clWhite);
        FAIL();
    } catch (const GIFException& e) {
        EXPECT_STREQ(e.what(), gifmsg::ColorTableOverflow);
    }
    EXPECT_EQ(t.Count(), 256);
}

TEST(GifColorMap, FindColorAtAndRemove)
{
    Frame f(1, 1, 0);
    TGifColorMap& t = f.frame->LocalTable();
    for (TColor c : {clRed, clBlue, clRed})
        t.AppendColor(c);
    // In this unsorted table, the duplicated red is found at index 2, not 0.
    EXPECT_EQ(t.FindColor(clRed), 2);
    EXPECT_EQ(t.FindColor(clLime), -1);
    EXPECT_EQ(t.FindOrAppendColor(clLime), 3);

    // An out-of-range index on a non-empty table returns a colour and raises InvalidColorIndex as
    // a warning. RemoveColorAt instead throws for an index past the end.
    EXPECT_EQ(t.ColorAt(300), clRed);
    EXPECT_EQ(f.warnings, (std::vector<std::string>{gifmsg::InvalidColorIndex}));
    try {
        t.RemoveColorAt(4);
        FAIL();
    } catch (const GIFException& e) {
        EXPECT_STREQ(e.what(), gifmsg::InvalidColorIndex);
    }
    // Removing index 0 shifts the rest down, so blue moves to 0 and the count drops from 4 to 3.
    t.RemoveColorAt(0);
    EXPECT_EQ(t.ColorAt(0), clBlue);
    EXPECT_EQ(t.Count(), 3);

    t.ResetColors();
    try {
        // On an empty table, ColorAt throws ColorTableEmpty rather than warning.
        t.ColorAt(0);
        FAIL();
    } catch (const GIFException& e) {
        EXPECT_STREQ(e.what(), gifmsg::ColorTableEmpty);
    }
}

TEST(GifColorMap, SortByUseRewritesPixels)
{
    // Only colours 3 and 5 of eight are used, 5 more often.
    Frame f(5, 1, 8);
    f.SetPixels({5, 3, 5, 5, 3});
    TGifColorMap& t = f.frame->LocalTable();
    const TColor c3 = t.ColorAt(3), c5 = t.ColorAt(5);
    // Colour 5 is used three times and colour 3 twice. The six unused entries are dropped, 5
    // becomes 0 and 3 becomes 1, and the pixels are rewritten to match.
    EXPECT_TRUE(t.SortByUse());
    EXPECT_TRUE(t.Sorted());
    EXPECT_EQ(t.Count(), 2);
    EXPECT_EQ(t.ColorAt(0), c5);
    EXPECT_EQ(t.ColorAt(1), c3);
    EXPECT_EQ(f.PixelValues(), (std::vector<uint8_t>{0, 1, 0, 0, 1}));
    // A sorted table finds the lowest index of a repeated colour.
    t.AppendColor(c5);
    EXPECT_EQ(t.FindColor(c5), 2);
}

TEST(GifColorMap, SortByUseOfAnOrderedTable)
{
    // Uses 3, 2, 1 and one unused colour at the end: nothing moves, the table is marked sorted.
    Frame f(6, 1, 4);
    f.SetPixels({0, 0, 0, 1, 1, 2});
    TGifColorMap& t = f.frame->LocalTable();
    EXPECT_TRUE(t.SortByUse());
    EXPECT_TRUE(t.Sorted());
    // When nothing moves, the unused last entry is kept.
    EXPECT_EQ(t.Count(), 4);
    EXPECT_EQ(f.PixelValues(), (std::vector<uint8_t>{0, 0, 0, 1, 1, 2}));

    Frame one(1, 1, 1);
    // A one-colour table has nothing to sort, so it reports false and stays unsorted.
    EXPECT_FALSE(one.frame->LocalTable().SortByUse());
    EXPECT_FALSE(one.frame->LocalTable().Sorted());
}

TEST(GifColorMap, SortKeepsTheTransparentColour)
{
    Frame f(4, 1, 4);
    f.SetPixels({3, 3, 1, 2});
    auto gce = std::make_unique<TGifGraphicControlExtension>(f.frame);
    gce->SetTransparentColorFlag(true);
    gce->SetTransparentIndex(2);
    f.frame->Extensions().Add(gce.release());
    const TColor transparent = f.frame->LocalTable().ColorAt(2);
    // The transparent index follows its colour through the sort. Pixel (3, 0), which held index 2,
    // is remapped to the new index.
    EXPECT_TRUE(f.frame->LocalTable().SortByUse());
    const int t = f.frame->ControlExtension()->TransparentIndex();
    EXPECT_EQ(f.frame->LocalTable().ColorAt(t), transparent);
    EXPECT_EQ(f.frame->PixelIndexAt(3, 0), t);
}

TEST(GifColorMap, GlobalTableSortsEveryFrameUsingIt)
{
    TGifPicture p;
    // An empty global table reports false.
    EXPECT_FALSE(p.GlobalTable().Optimize());
    for (TColor c : {clRed, clLime, clBlue})
        p.GlobalTable().AppendColor(c);
    for (int i = 0; i < 2; ++i) {
        auto f = std::make_unique<TGifSubImage>(&p);
        f->SetFrameRect(0, 0, 2, 1);
        f->Pixels()[0] = 2;
        f->Pixels()[1] = uint8_t(i == 0 ? 2 : 1);
        p.AppendFrame(f.release());
    }
    // A frame with its own table is not a user of the global one.
    auto own = std::make_unique<TGifSubImage>(&p);
    own->SetFrameRect(0, 0, 1, 1);
    own->LocalTable().AppendColor(clWhite);
    own->LocalTable().AppendColor(clBlack);
    own->Pixels()[0] = 1;
    p.AppendFrame(own.release());

    // Blue is used three times and lime once over the two global-table frames, while red is
    // unused. The result is two entries with blue at 0: frame 0's pixel 2 becomes 0, and frame 1's
    // pixel 1 (lime) becomes 1.
    EXPECT_TRUE(p.GlobalTable().Optimize());
    EXPECT_EQ(p.GlobalTable().Count(), 2);
    EXPECT_EQ(p.GlobalTable().ColorAt(0), clBlue);
    EXPECT_EQ(p.FrameAt(0)->PixelIndexAt(1, 0), 0);
    EXPECT_EQ(p.FrameAt(1)->PixelIndexAt(1, 0), 1);
    // The frame with its own table keeps its pixel unchanged.
    EXPECT_EQ(p.FrameAt(2)->PixelIndexAt(0, 0), 1);
}

TEST(GifColorMap, PalettesAndColourTables)
{
    Frame f(1, 1, 3);
    HPALETTE pal = f.frame->LocalTable().MakePalette();
    ASSERT_TRUE(pal);
    EXPECT_EQ(pal->Count(), 3);
    // Entry 1 carries red 1·10 = 10, and each entry's flags read 4.
    EXPECT_EQ(pal->Entry(1).peRed, 10);
    EXPECT_EQ(pal->Entry(1).peFlags, 4);

    TGifColorMap& t = f.frame->LocalTable();
    // Copying the VGA palette yields 16 entries, with red at index 9.
    t.CopyFromPalette(VGAPalette());
    EXPECT_EQ(t.Count(), 16);
    EXPECT_EQ(t.ColorAt(9), clRed);
    // Quads are read in blue, green, red, reserved order, so 0xFF in the first byte is blue and
    // 0x80 in the second quad's green byte is clGreen.
    const uint8_t quads[8] = {0xFF, 0, 0, 0, 0, 0x80, 0, 0};
    t.CopyFromColorTable(quads, 2);
    EXPECT_EQ(t.ColorAt(0), clBlue);
    EXPECT_EQ(t.ColorAt(1), clGreen);
    t.ResetColors();
    // An empty table gives no palette.
    EXPECT_FALSE(t.MakePalette());
}
