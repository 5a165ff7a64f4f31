// Bitmaps, palettes, the picture container and the small services around them.

#include "platform/graphics/Bitmap.h"
#include "TestSupport.h"
#include "platform/graphics/Fonts.h"
#include "platform/graphics/Icon.h"
#include "platform/graphics/PngWriter.h"
#include "platform/graphics/ScreenMetrics.h"

#include <cstdlib>

using namespace gfxtest;

TEST(Bitmap, NewAndGrownAreasAreWhite)
{
    // Each format, pfDevice included, must start white and keep white in the area added by
    // growing; a format that fails is named by the streamed value.
    for (TPixelFormat format : {pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfDevice}) {
        TBitmap b;
        b.SetPixelFormat(format);
        b.SetSize(5, 3);
        EXPECT_EQ(b.PixelFormat(), format);
        EXPECT_EQ(b.GetPixelColor(4, 2), clWhite) << format;
        b.SetPixelColor(0, 0, clBlack);
        // Growing from 5 x 3 to 9 x 6 keeps the old pixels at the top left; the new column 5..8
        // and the new rows 3..5 start white.
        b.SetSize(9, 6);
        EXPECT_EQ(b.GetPixelColor(0, 0), clBlack) << format; // kept at the top left
        EXPECT_EQ(b.GetPixelColor(8, 5), clWhite) << format;
        EXPECT_EQ(b.GetPixelColor(1, 0), clWhite) << format;
    }
}

TEST(Bitmap, RowsAreBottomUpAndPadded)
{
    TBitmap b;
    b.SetPixelFormat(pf24bit);
    b.SetSize(5, 3);
    // 5 pixels of 3 bytes make 15 bytes, padded to a multiple of 4 gives 16; three rows give 48.
    EXPECT_EQ(b.RowBytes(), 16);
    EXPECT_EQ(b.ImageSize(), 48);
    // Rows are stored bottom-up, so the top row 0 comes last, two rows of 16 bytes after Bits(),
    // and row 2 comes first.
    EXPECT_EQ(b.ScanLine(0), b.Bits() + 2 * 16);
    EXPECT_EQ(b.ScanLine(2), b.Bits());
    // Pixel 1 of row 0 starts 3 bytes into the row, and its bytes are stored blue, green, red.
    b.SetPixelColor(1, 0, RGB(1, 2, 3));
    const uint8_t* p = b.ScanLine(0) + 3;
    EXPECT_EQ(p[0], 3); // blue first
    EXPECT_EQ(p[2], 1);
    EXPECT_THROW(b.ScanLine(3), EInvalidGraphicOperation);
    // 13 pixels at 1 bit need 2 bytes, padded to 4; at 4 bits 52 bits need 7 bytes, padded to 8;
    // at 15 bits 195 bits need 25 bytes, padded to 28.
    EXPECT_EQ(DibRowBytes(13, 1), 4);
    EXPECT_EQ(DibRowBytes(13, 4), 8);
    EXPECT_EQ(DibRowBytes(13, 15), 28);
}

TEST(Bitmap, ConversionsUpAreExactAndDownTakeTheNearestEntry)
{
    TBitmap b;
    b.SetPixelFormat(pf24bit);
    b.SetSize(4, 1);
    b.SetPixelColor(0, 0, RGB(250, 10, 5));
    b.SetPixelColor(1, 0, RGB(128, 128, 128));
    b.SetPixelColor(2, 0, RGB(12, 200, 99));
    b.SetPixelColor(3, 0, clBlack);

    TBitmap four;
    four.Assign(&b);
    four.SetPixelFormat(pf4bit);
    // Index 9 of the 16-entry VGA palette is clRed, which FixedPalettes checks, so RGB(250, 10, 5)
    // lands on the nearest entry.
    EXPECT_EQ(four.GetPixelValue(0, 0), 9u); // VGA red
    EXPECT_EQ(four.GetPixelColor(1, 0), clGray);
    EXPECT_EQ(four.GetPixelColor(3, 0), clBlack);

    TBitmap eight;
    eight.Assign(&b);
    eight.SetPixelFormat(pf8bit);
    EXPECT_EQ(eight.GetPixelColor(1, 0), RGB(130, 130, 130)); // the halftone gray ramp
    EXPECT_EQ(eight.GetPixelColor(0, 0), RGB(255, 0, 0));
    // Back up to 24 bits: the palette colours exactly.
    TColor reduced = eight.GetPixelColor(2, 0);
    eight.SetPixelFormat(pf24bit);
    EXPECT_EQ(eight.GetPixelColor(2, 0), reduced);

    TBitmap mono;
    mono.Assign(&b);
    // Reducing to two colours keeps each pixel's nearest of black and white.
    mono.SetMonochrome(true);
    EXPECT_TRUE(mono.Monochrome());
    EXPECT_EQ(mono.GetPixelColor(3, 0), clBlack);
    EXPECT_EQ(mono.GetPixelColor(1, 0), clWhite); // 128 is nearer to white

    // 15 bits up to 32 and back: exact.
    TBitmap fifteen;
    fifteen.Assign(&b);
    fifteen.SetPixelFormat(pf15bit);
    TColor c15 = fifteen.GetPixelColor(2, 0);
    // The expected values agree with keeping each channel's top five bits and repeating their top
    // three below them: 200 is 11001, widened to 11001110, which is 206.
    EXPECT_EQ(c15, RGB(8, 206, 99));
    fifteen.SetPixelFormat(pf32bit);
    EXPECT_EQ(fifteen.GetPixelColor(2, 0), c15);
    fifteen.SetPixelFormat(pf15bit);
    EXPECT_EQ(fifteen.GetPixelColor(2, 0), c15);
}

TEST(Bitmap, FixedPalettes)
{
    ASSERT_EQ(MonochromePalette()->Count(), 2);
    EXPECT_EQ(MonochromePalette()->Color(0), clBlack);
    ASSERT_EQ(VGAPalette()->Count(), 16);
    EXPECT_EQ(VGAPalette()->Color(7), clSilver);
    EXPECT_EQ(VGAPalette()->Color(8), clGray);
    EXPECT_EQ(VGAPalette()->Color(9), clRed);
    EXPECT_EQ(StockPalette20()->Count(), 20);
    HPALETTE h = HalftonePalette();
    ASSERT_EQ(h->Count(), 256);
    int grays = 0;
    for (int i = 0; i < 256; ++i) {
        TColor c = h->Color(i);
        grays += GetRValue(c) == GetGValue(c) && GetGValue(c) == GetBValue(c);
        // IndexOf finds each colour at its own index only if no colour appears twice in the table.
        EXPECT_EQ(h->IndexOf(c), i) << "entries are distinct";
    }
    EXPECT_EQ(grays, 46);
    // Every palette colour finds itself, whatever 5:5:5 cell it shares.
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(h->NearestIndex(h->Color(i)), i);
    EXPECT_EQ(h->NearestIndex(RGB(3, 2, 1)), 0);
}

TEST(Bitmap, MasksAndTransparency)
{
    TBitmap b;
    b.SetPixelFormat(pf8bit);
    b.SetSize(3, 2);
    b.SetPixelColor(1, 0, clRed);
    EXPECT_EQ(b.TransparentColor(), clWhite); // automatic: the bottom-left pixel
    b.SetTransparentColor(clRed);
    EXPECT_EQ(b.TransparentMode(), tmFixed);
    // In the mask, pixels of the given colour come out white and every other pixel black.
    std::unique_ptr<TBitmap> mask = b.CreateMask(clRed);
    EXPECT_TRUE(mask->Monochrome());
    EXPECT_EQ(mask->GetPixelColor(1, 0), clWhite);
    EXPECT_EQ(mask->GetPixelColor(0, 0), clBlack);
    EXPECT_EQ(b.MaskHandle().GetPixelColor(1, 0), clWhite);
}

TEST(Bitmap, AssignAndItsErrors)
{
    TBitmap a;
    a.SetPixelFormat(pf4bit);
    a.SetSize(2, 2);
    a.SetPixelColor(0, 1, clBlue);
    TBitmap b;
    b.Assign(&a);
    EXPECT_EQ(b.PixelFormat(), pf4bit);
    EXPECT_EQ(b.GetPixelColor(0, 1), clBlue);
    // Assigning null leaves b empty.
    b.Assign(nullptr);
    EXPECT_TRUE(b.Empty());
    TPicture picture;
    try {
        TIcon icon;
        // An icon cannot be converted into a bitmap, so Assign raises EConvertError with the
        // message checked below.
        b.Assign(&icon);
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "Cannot assign a TIcon to a TBitmap");
    }
    // 100000 x 100000 is 10^10 pixels, which is refused with EOutOfResources.
    EXPECT_THROW(b.SetSize(100000, 100000), EOutOfResources);
}

TEST(Picture, LoadsByExtensionThroughTheRegistry)
{
    // The format registry is shared, so it is emptied first to make the .bmp lookup fail, then
    // filled again for the loads below and for later tests.
    TPicture::UnregisterFileFormats();
    TPicture picture;
    try {
        picture.LoadFromFile(Fixture("rgb24.bmp"));
        FAIL();
    } catch (const EInvalidGraphic& e) {
        EXPECT_STREQ(e.what(), "Unknown picture file extension (.bmp)");
    }
    RegisterStandardGraphicFormats();
    int changes = 0;
    // Counted with at least one, since a single load may report more than one change.
    picture.OnChange = [&](TObject*) { ++changes; };
    picture.LoadFromFile(Fixture("rgb24.bmp"));
    ASSERT_NE(picture.Graphic(), nullptr);
    EXPECT_EQ(picture.Graphic()->ClassName(), "TBitmap");
    EXPECT_EQ(picture.Width(), 13);
    EXPECT_GE(changes, 1);
    picture.LoadFromFile(Fixture("icon32.ico"));
    EXPECT_EQ(picture.Graphic()->ClassName(), "TIcon");
    // Asking for the bitmap of an icon picture replaces the icon by an empty bitmap.
    EXPECT_TRUE(picture.Bitmap().Empty());
    TPicture copy;
    // The copy takes the empty bitmap that Bitmap() put in place of the icon.
    copy.Assign(&picture);
    EXPECT_EQ(copy.Graphic()->ClassName(), "TBitmap");
    EXPECT_NE(TPicture::GraphicFilter().find("Bitmaps (*.bmp)|*.bmp"), std::string::npos);
    EXPECT_TRUE(TPicture::SupportsClipboardFormat(CF_DIB));
    // A file that cannot be opened raises EFOpenError rather than a graphic error.
    EXPECT_THROW(picture.LoadFromFile("/nonexistent/x.bmp"), EFOpenError);
}

TEST(Services, ScreenMetricsAndFontFaces)
{
    TScreenMetrics m;
    EXPECT_TRUE(ParseScreenOverride("800x600x8", m));
    EXPECT_EQ(m.Width, 800);
    EXPECT_EQ(m.Depth, 8);
    // In order, these are: empty, two fields only, depth 7, zero width, a trailing separator, a
    // width that is too large, and fields that are not digits. Each is refused and leaves n at its
    // default width of 1024.
    for (const char* bad : {"", "800x600", "800x600x7", "0x600x8", "800x600x8x", "99999999x1x8", "axbxc"}) {
        TScreenMetrics n;
        EXPECT_FALSE(ParseScreenOverride(bad, n)) << bad;
        EXPECT_EQ(n.Width, 1024);
    }
    // The override is set before the calls so that they report it, and removed afterwards so that
    // later tests see the default metrics.
    setenv("MORVANTIS_SCREEN", "1280x1024x16", 1);
    EXPECT_EQ(ScreenWidth(), 1280);
    EXPECT_EQ(ScreenDepth(), 16);
    unsetenv("MORVANTIS_SCREEN");
    EXPECT_EQ(ScreenPixelsPerInch(), 96);

    EXPECT_EQ(MapFontFace("MS Sans Serif"), "Liberation Sans");
    EXPECT_EQ(MapFontFace("FF_ARIAL"), "Liberation Sans");
    EXPECT_EQ(MapFontFace("times new roman"), "Liberation Serif");
    EXPECT_EQ(MapFontFace("FF_ROMAN"), "Liberation Serif");
    EXPECT_EQ(MapFontFace("Courier New"), "Liberation Mono");
    // A positive height is the cell height, a negative one the character height.
    TLogFont cell;
    cell.FaceName = "Arial";
    cell.Height = 20;
    // A 20-pixel cell height is matched within one pixel; the -20 character height gives a larger
    // cell.
    EXPECT_NEAR(GetFontMetrics(cell).Height, 20, 1);
    TLogFont em = cell;
    em.Height = -20;
    EXPECT_GT(GetFontMetrics(em).Height, 20);
}

TEST(Bitmap, PngForOtherProgramsReadsBackWithEveryPixel)
{
    // The test needs ImageMagick's convert to decode the PNG, so it skips without it.
    if (!testsupport::HaveTool("convert"))
        GTEST_SKIP() << "ImageMagick not installed";
    testsupport::TempDir dir("graphics");
    // Wide enough for the image data to need several stored blocks; a 4-bit picture too.
    for (TPixelFormat format : {pf24bit, pf4bit}) {
        TBitmap b;
        b.SetPixelFormat(format);
        b.SetSize(300, 90);
        for (int y = 0; y < 90; ++y)
            for (int x = 0; x < 300; ++x)
                b.SetPixelColor(x, y, RGB(x * 7 % 256, y * 3, (x ^ y) & 0xFF));
        // 300 pixels of 3 bytes make a 900-byte row and 90 rows of image data, enough to need
        // several stored blocks.
        std::vector<uint8_t> png = EncodePng(b);
        testsupport::WriteAll(dir / "copy.png", png);
        ASSERT_EQ(testsupport::Run({"convert", dir / "copy.png", dir / "copy.ppm"}).ExitCode, 0);
        EXPECT_EQ(MaxDifference(b, ReadPpm(dir / "copy.ppm")), 0) << format;
    }
}
