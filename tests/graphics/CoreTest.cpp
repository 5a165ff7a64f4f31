// The graphics core linked alone, as a program that only reads and writes pictures links it:
// pictures decode and draw without a GUI library in the process, the screen is the default
// one, and text, which needs the font engine of the text library, fails with an exception
// instead of drawing nothing.

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Fonts.h"
#include "platform/graphics/Jpeg.h"
#include "platform/graphics/ScreenMetrics.h"

#include "platform/base/Exceptions.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

TEST(GraphicsCore, JpegRoundTripWithoutQt)
{
    TBitmap picture;
    picture.SetPixelFormat(pf24bit);
    picture.SetSize(40, 24);
    picture.Canvas().Brush().SetColor(RGB(200, 40, 10));
    picture.Canvas().FillRect(TRect{0, 0, 40, 24});
    picture.Canvas().Pen().SetColor(RGB(0, 0, 255));
    picture.Canvas().MoveTo(0, 12);
    picture.Canvas().LineTo(40, 12);

    testsupport::TempDir dir("core");
    const std::string file = dir / "core.jpg";
    {
        TJPEGImage jpeg;
        jpeg.Assign(&picture);
        jpeg.SetCompressionQuality(95);
        jpeg.SaveToFile(file);
    }
    TJPEGImage back;
    back.SetPixelFormat(jf24Bit);
    back.LoadFromFile(file);
    TBitmap decoded;
    decoded.Assign(&back);
    ASSERT_EQ(decoded.Width(), 40);
    ASSERT_EQ(decoded.Height(), 24);
    const TColor corner = decoded.GetPixelColor(2, 2);
    EXPECT_NEAR(GetRValue(corner), 200, 8);
    EXPECT_NEAR(GetGValue(corner), 40, 8);
    EXPECT_NEAR(GetBValue(corner), 10, 8);

    for (const std::string& name : testsupport::LoadedLibraries())
        EXPECT_EQ(name.find("libQt6"), std::string::npos) << name;
}

TEST(GraphicsCore, ScreenIsTheDefaultOrTheOverride)
{
    unsetenv("MORVANTIS_SCREEN");
    EXPECT_EQ(ScreenWidth(), 1024);
    EXPECT_EQ(ScreenHeight(), 768);
    EXPECT_EQ(ScreenDepth(), 32);
    setenv("MORVANTIS_SCREEN", "800x600x8", 1);
    EXPECT_EQ(ScreenDepth(), 8);
    unsetenv("MORVANTIS_SCREEN");
}

TEST(GraphicsCore, TextWithoutFontEngineThrows)
{
    TBitmap b;
    b.SetSize(16, 16);
    EXPECT_THROW(b.Canvas().TextWidth("x"), EInvalidOperation);
    EXPECT_THROW(b.Canvas().TextOut(0, 0, "x"), EInvalidOperation);
    EXPECT_THROW(GetFontMetrics(TLogFont{}), EInvalidOperation);
    EXPECT_EQ(MapFontFace("Arial"), "Liberation Sans");
}

} // namespace
