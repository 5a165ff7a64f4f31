// Black-and-white pictures on screen: a 1-bit bitmap read from a file shows its own two colours
// through an image control, whatever they are and whatever the window's colour; only masks the
// system makes itself take the canvas's text and background colours.

#include "UiTestSupport.h"
#include "tests/support/TestSupport.h"

#include "platform/graphics/Bitmap.h"
#include "platform/ui/ExtCtrls.h"

#include <QImage>
#include <QPixmap>

static ::testing::Environment* const env = ::testing::AddGlobalTestEnvironment(new uitest::UiEnvironment);

namespace {

// A 1-bit BMP of 8 x 2 pixels whose top row is 10110010 and bottom row its inverse, with the
// colour table {c0, c1}.
std::vector<uint8_t> OneBitBmp(TColor c0, TColor c1)
{
    std::vector<uint8_t> b;
    auto u16 = [&](uint32_t v) {
        b.push_back(uint8_t(v));
        b.push_back(uint8_t(v >> 8));
    };
    auto u32 = [&](uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    };
    auto quad = [&](TColor c) {
        b.push_back(GetBValue(c));
        b.push_back(GetGValue(c));
        b.push_back(GetRValue(c));
        b.push_back(0);
    };
    u16(0x4D42);          // "BM"
    u32(14 + 40 + 8 + 8); // file size
    u32(0);
    u32(14 + 40 + 8); // bits offset
    u32(40);          // info header size
    u32(8);           // width
    u32(2);           // height, bottom-up
    u16(1);
    u16(1); // bits per pixel
    u32(0);
    u32(8);
    u32(2835);
    u32(2835);
    u32(2);
    u32(0);
    quad(c0);
    quad(c1);
    // Bottom row first, each padded to four bytes.
    for (uint8_t row : {uint8_t(0x4D), uint8_t(0xB2)}) {
        b.push_back(row);
        b.push_back(0);
        b.push_back(0);
        b.push_back(0);
    }
    return b;
}

bool TopRowBit(int x) { return (0xB2 >> (7 - x)) & 1; }

// Shows the picture stretched over a teal window of 8 x 2 pixels, as the main window does, and
// reads back what reached the screen.
QImage ShowOnTeal(std::unique_ptr<TBitmap> picture, int width, int height)
{
    TForm form;
    form.SetBorderStyle(bsNone);
    form.SetColor(clTeal);
    form.SetClientWidth(width);
    form.SetClientHeight(height);
    auto* image = new TImage(&form);
    image->SetAlign(alClient);
    image->SetStretch(true);
    image->Picture().SetGraphic(std::move(picture));
    form.Show();
    Application->ProcessMessages();
    return form.grab().toImage();
}

TColor At(const QImage& img, int x, int y)
{
    QRgb p = img.pixel(x, y);
    return RGB(qRed(p), qGreen(p), qBlue(p));
}

} // namespace

TEST(MonoPicture, OneBitFilesShowTheirOwnColours)
{
    struct Case {
        TColor c0, c1;
    } cases[] = {{clBlack, clWhite}, {clWhite, clBlack}, {clRed, clBlue}, {RGB(0x20, 0x40, 0x60), clYellow}};
    testsupport::TempDir dir("mono");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.c0 << " " << c.c1);
        const std::string file = dir / "mono.bmp";
        testsupport::WriteAll(file, OneBitBmp(c.c0, c.c1));
        auto bmp = std::make_unique<TBitmap>();
        bmp->LoadFromFile(file);
        ASSERT_EQ(bmp->PixelFormat(), pf1bit);
        QImage shown = ShowOnTeal(std::move(bmp), 16, 4); // stretched two times
        for (int x = 0; x < 8; ++x) {
            TColor top = TopRowBit(x) ? c.c1 : c.c0, bottom = TopRowBit(x) ? c.c0 : c.c1;
            EXPECT_EQ(At(shown, 2 * x, 0), top) << "x " << x;
            EXPECT_EQ(At(shown, 2 * x + 1, 1), top) << "x " << x;
            EXPECT_EQ(At(shown, 2 * x, 3), bottom) << "x " << x;
        }
    }
}

TEST(MonoPicture, CopiesAndMasksKeepTheirRoles)
{
    // A copy of a file's bitmap still draws with its colour table...
    testsupport::TempDir dir("mono");
    const std::string file = dir / "mono.bmp";
    testsupport::WriteAll(file, OneBitBmp(clBlack, clWhite));
    TBitmap loaded;
    loaded.LoadFromFile(file);
    auto copy = std::make_unique<TBitmap>();
    copy->Assign(&loaded);
    QImage shown = ShowOnTeal(std::move(copy), 8, 2);
    EXPECT_EQ(At(shown, 1, 1), clWhite); // bottom row, bit 0 of 0xB2 inverted: 1 = white
    EXPECT_EQ(At(shown, 0, 0), clWhite);
    EXPECT_EQ(At(shown, 1, 0), clBlack);

    // ...while a monochrome device bitmap drawn onto a canvas takes its text and background
    // colours, as masks are meant to.
    TBitmap mask;
    mask.Assign(&loaded);
    mask.SetMonochrome(true);
    TBitmap target;
    target.NewImage(8, 2, pf24bit, nullptr, true);
    target.Canvas().SetTextColor(clRed);
    target.Canvas().SetBkColor(clLime);
    target.Canvas().Draw(0, 0, &mask);
    EXPECT_EQ(target.GetPixelColor(0, 0), clLime); // a set bit takes the background colour
    EXPECT_EQ(target.GetPixelColor(1, 0), clRed);  // a clear bit the text colour
}

TEST(MonoPicture, BilevelTiffThroughRastovoShowsBlackAndWhite)
{
    testsupport::TempDir dir("mono-tiff");
    const std::string root = dir / "root";
    std::filesystem::create_directories(root + "/WINDOWS/Temp");
    const std::string script = dir / "answers.txt";
    testsupport::WriteText(script, "");
    testsupport::RunResult r =
        testsupport::Run({testsupport::BinPath("Rastovo"), testsupport::Fixture("tiffconv/bilevel.tif")},
                         {"MORVANTIS_ROOT=" + root, "MORVANTIS_AUTOMATION=" + script, "MORVANTIS_SHOWCMD=0",
                          "QT_QPA_PLATFORM=offscreen"});
    ASSERT_EQ(r.ExitCode, 0) << r.Output;
    auto bmp = std::make_unique<TBitmap>();
    bmp->LoadFromFile(root + "/WINDOWS/Temp/Temp.bmp");
    const int w = bmp->Width(), h = bmp->Height();
    ASSERT_GT(w, 0);
    TBitmap reference;
    reference.Assign(bmp.get());
    reference.SetPixelFormat(pf24bit);
    QImage shown = ShowOnTeal(std::move(bmp), w, h);
    long wrong = 0, white = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            TColor c = At(shown, x, y);
            wrong += c != reference.GetPixelColor(x, y);
            white += c == clWhite;
        }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(white, 0);
}
