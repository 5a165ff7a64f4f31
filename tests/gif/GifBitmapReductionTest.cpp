// ReduceBitmapColors on class-library bitmaps.

#include "gif/GifColorReduction.h"

#include <gtest/gtest.h>

namespace {

// Builds a fresh web-safe lookup and returns only the index MapColor picks, dropping its r, g, b
// outputs, so the tests get the expected palette index of any pixel colour.
int WebSafeIndex(TColor c)
{
    TWebSafeColorLookup lookup;
    BYTE r, g, b;
    return lookup.MapColor(GetRValue(c), GetGValue(c), GetBValue(c), r, g, b);
}

// Draws the gradient at 24 bits and only then converts to the requested format. For example, pixel
// (3, 2) is RGB(120, 60, 195).
std::unique_ptr<TBitmap> ColourBitmap(int w, int h, TPixelFormat format)
{
    auto bmp = std::make_unique<TBitmap>();
    bmp->SetPixelFormat(pf24bit);
    bmp->SetSize(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            bmp->SetPixelColor(x, y, RGB(40 * x, 30 * y, 255 - 20 * x));
    bmp->SetPixelFormat(format);
    return bmp;
}

} // namespace

TEST(GifReduction, ReduceBitmapColorsNoneCopiesAt24Bits)
{
    auto source = ColourBitmap(5, 4, pf32bit);
    // With crNone the result is a 24-bit copy, and the source keeps its 32-bit format.
    auto result = ReduceBitmapColors(*source, crNone, dtNearest, nullptr, 8);
    EXPECT_EQ(source->PixelFormat(), pf32bit);
    EXPECT_EQ(result->PixelFormat(), pf24bit);
    EXPECT_EQ(result->Width(), 5);
    EXPECT_EQ(result->GetPixelColor(3, 2), source->GetPixelColor(3, 2));
}

TEST(GifReduction, ReduceBitmapColorsGivesAnEightBitBitmapOfThePalette)
{
    auto source = ColourBitmap(6, 5, pf32bit);
    auto result = ReduceBitmapColors(*source, crWebSafe, dtNearest, nullptr, 8);
    // Unlike crNone, a real reduction leaves the source converted to 24 bits.
    EXPECT_EQ(source->PixelFormat(), pf24bit);
    ASSERT_EQ(result->PixelFormat(), pf8bit);
    ASSERT_EQ(result->Width(), 6);
    ASSERT_EQ(result->Height(), 5);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(int(result->GetPixelValue(x, y)), WebSafeIndex(source->GetPixelColor(x, y)));
    std::vector<TRGBQuad> table = result->ColorTable();
    ASSERT_EQ(table.size(), 256u);
    // Index 43 = 1·36 + 1·6 + 1 is level 1 (51) on every channel. Index 255 lies past the 6×6×6 =
    // 216 web-safe colours and reads as zero.
    EXPECT_EQ(table[43], (TRGBQuad{51, 51, 51, 0}));
    EXPECT_EQ(table[255], (TRGBQuad{0, 0, 0, 0}));
}

TEST(GifReduction, ReduceBitmapColorsUnknownMethodGivesAnEmptyBitmap)
{
    auto source = ColourBitmap(3, 3, pf24bit);
    // Out-of-range enum values yield an empty bitmap, not an exception.
    EXPECT_TRUE(ReduceBitmapColors(*source, TGifColorReduction(10), dtNearest, nullptr, 8)->Empty());
    EXPECT_TRUE(ReduceBitmapColors(*source, crWebSafe, TGifDitherMode(9), nullptr, 8)->Empty());
}
