// The picture operations on an image control: what each leaves in the picture, in the Temp
// folder and in the shared state.

#include "viewer/GraphConv.h"
#include "gif/GifPicture.h"
#include "platform/base/Exceptions.h"
#include "platform/base/FileUtils.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Graphic.h"
#include "platform/graphics/Icon.h"
#include "platform/graphics/Jpeg.h"
#include "platform/graphics/Metafile.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"
#include "tests/support/TestSupport.h"
#include "tests/viewer/OperationsFixture.h"
#include "viewer/BGForm.h"
#include "viewer/Helpers.h"
#include "viewer/Main.h"
#include "viewer/ResizeUnit.h"
#include "viewer/RotateUnit.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <regex>

using namespace testsupport;

namespace {

class Operations : public PictureOperationsTest {
protected:
    // A picture of distinct colours (x, y) -> red x * 20, green y * 30, blue 100.
    static TColor At(int x, int y) { return TColor(uint32_t(x * 20) | uint32_t(y * 30) << 8 | 100u << 16); }
    // Fills a w x h bitmap with the At pattern, e.g. At(2, 1) has red 40, green 30, blue 100. Each
    // component stays in its own byte only while x is at most 12 and y at most 8; past that the
    // products carry into the next byte, so a larger picture can repeat colours.
    void Show(int w, int h, TPixelFormat format = pf24bit)
    {
        auto b = std::make_unique<TBitmap>();
        b->NewImage(w, h, pf24bit, nullptr, true);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                b->SetPixelColor(x, y, At(x, y));
        // The pixels are set at 24 bits and the depth is changed afterwards, so a lower depth
        // holds whatever the conversion makes of the At colours, not the colours themselves.
        b->SetPixelFormat(format);
        image_->Picture().SetGraphic(std::unique_ptr<TGraphic>(std::move(b)));
        PictureExt = ".BMP";
        // The shared format is set to the requested depth, not read back from the bitmap.
        PicturePixelFormat = format;
    }
    void ShowBitmap(std::unique_ptr<TBitmap> b)
    {
        // Read before the move: once b is moved into the picture it no longer points at the
        // bitmap.
        PicturePixelFormat = b->PixelFormat();
        image_->Picture().SetGraphic(std::unique_ptr<TGraphic>(std::move(b)));
        PictureExt = ".BMP";
    }
    // The shown graphic as a bitmap; the expectation fails the test when another kind is shown.
    TBitmap& Bitmap()
    {
        auto* b = dynamic_cast<TBitmap*>(image_->Picture().Graphic());
        EXPECT_NE(b, nullptr);
        return *b;
    }
    // Row by row, so the colour of (x, y) is at index y * width + x. The top byte of each TColor
    // is masked off, so comparisons see red, green and blue only.
    std::vector<TColor> Pixels()
    {
        std::vector<TColor> colors;
        TBitmap& b = Bitmap();
        for (int y = 0; y < b.Height(); ++y)
            for (int x = 0; x < b.Width(); ++x)
                colors.push_back(b.GetPixelColor(x, y) & 0xFFFFFF);
        return colors;
    }
    // An enhanced metafile picture: a red rectangle on white, w x h.
    void ShowMetafile(int w, int h)
    {
        auto mf = std::make_unique<TMetafile>();
        mf->SetWidth(w);
        mf->SetHeight(h);
        {
            // The canvas lives in its own block so that it is destroyed, ending the drawing into
            // mf, before mf is saved.
            TMetafileCanvas canvas(*mf, nullptr);
            canvas.Brush().SetColor(clWhite);
            canvas.FillRect(Rect(0, 0, w, h));
            canvas.Brush().SetColor(clRed);
            canvas.FillRect(Rect(2, 2, w - 2, h - 2));
        }
        mf->SaveToFile(Temp("source.emf"));
        // Loaded back from the file so the picture comes in as a loaded metafile; the same file
        // later serves as CurrentFileName in the crop-to-fit test.
        image_->Picture().LoadFromFile(Temp("source.emf"));
        PictureExt = ".EMF";
    }
};

} // namespace

TEST_F(Operations, GrayscaleAveragesTheThreeComponentsAndKeepsTheDepth)
{
    auto b = std::make_unique<TBitmap>();
    b->NewImage(3, 1, pf24bit, nullptr, true);
    b->SetPixelColor(0, 0, RGB(10, 20, 31));
    b->SetPixelColor(1, 0, RGB(255, 255, 254));
    b->SetPixelColor(2, 0, RGB(0, 0, 2));
    ShowBitmap(std::move(b));
    MakeGrayscale(image_.get());
    // The averages are truncated, not rounded: (10 + 20 + 31) / 3 = 20.33 gives 20, (255 + 255 +
    // 254) / 3 = 254.67 gives 254, and (0 + 0 + 2) / 3 gives 0.
    EXPECT_EQ(Pixels(), (std::vector<TColor>{RGB(20, 20, 20), RGB(254, 254, 254), RGB(0, 0, 0)}));
    EXPECT_EQ(Bitmap().PixelFormat(), pf24bit);
    EXPECT_EQ(PictureExt, ".BMP");
    EXPECT_TRUE(FileExists(Temp("Temp.bmp")));

    // A 32-bit picture counts as 24; a 4-bit one stays 4-bit.
    Show(4, 4, pf32bit);
    MakeGrayscale(image_.get());
    EXPECT_EQ(Bitmap().PixelFormat(), pf24bit);
    Show(4, 4, pf4bit);
    MakeGrayscale(image_.get());
    EXPECT_EQ(Bitmap().PixelFormat(), pf4bit);
    EXPECT_EQ(PicturePixelFormat, pf4bit);
}

TEST_F(Operations, ConvertPixelFormatReachesEachDepthThroughTheTempFiles)
{
    for (TPixelFormat format : {pf1bit, pf4bit, pf8bit, pf24bit}) {
        SCOPED_TRACE(PixelFormatBits(format));
        // Deleted each round so the Temp.bmp read below is the one this depth wrote.
        DeleteFile(Temp("Temp.bmp"));
        Show(16, 8);
        ConvertPixelFormat(image_.get(), format);
        EXPECT_EQ(Bitmap().PixelFormat(), format);
        EXPECT_EQ(PictureExt, ".BMP");
        TBitmap saved;
        saved.LoadFromFile(Temp("Temp.bmp"));
        EXPECT_EQ(saved.PixelFormat(), format);
    }
    EXPECT_TRUE(FileExists(Temp("Temp.jpg"))); // the 8-bit road goes through JPEG
}

TEST_F(Operations, ConvertToBitmapByKind)
{
    // A bitmap: nothing but the kind changes.
    Show(5, 5);
    TGraphic* before = image_->Picture().Graphic();
    ConvertToBitmap(image_.get());
    EXPECT_EQ(image_->Picture().Graphic(), before);
    EXPECT_EQ(PictureExt, ".BMP");

    // A metafile: rendered into 8 bits.
    ShowMetafile(20, 10);
    ConvertToBitmap(image_.get());
    EXPECT_EQ(PictureExt, ".BMP");
    EXPECT_EQ(Bitmap().PixelFormat(), pf8bit);
    // (10, 5) lies inside the red rectangle from (2, 2) to (18, 8), so the rendering kept the
    // metafile's drawing.
    EXPECT_EQ(Bitmap().GetPixelColor(10, 5) & 0xFFFFFF, clRed);

    // An icon: 4 bits.
    image_->Picture().LoadFromFile(Fixture("graphics/icon8.ico"));
    PictureExt = ".ICO";
    ConvertToBitmap(image_.get());
    EXPECT_EQ(Bitmap().PixelFormat(), pf4bit);

    // A JPEG: decoded into a bitmap of its size.
    Show(16, 16);
    TJPEGImage jpeg;
    jpeg.Assign(&Bitmap());
    jpeg.SaveToFile(Temp("source.jpg"));
    image_->Picture().LoadFromFile(Temp("source.jpg"));
    PictureExt = ".JPG";
    ConvertToBitmap(image_.get());
    EXPECT_EQ(Bitmap().Width(), 16);
    EXPECT_EQ(PictureExt, ".BMP");
}

TEST_F(Operations, RotateByAQuarterTurnPermutesThePixelsExactly)
{
    // Even sizes too: a turn about a whole pixel would lose a row or column there and add a
    // line of border colour.
    struct TCase {
        int Angle;
        bool Swapped;
        // Source pixel of target (x, y) for a w x h source.
        int (*Sx)(int x, int y, int w, int h);
        int (*Sy)(int x, int y, int w, int h);
    };
    // For 90 on a 5 x 3 source, target (0, 0) comes from source (4, 0), the top-right corner, and
    // the result is 3 x 5. -90 and 450 are expected to give exactly the same permutation as 90.
    const TCase cases[] = {
        {90, true, [](int, int y, int w, int) { return w - 1 - y; }, [](int x, int, int, int) { return x; }},
        {180, false, [](int x, int, int w, int) { return w - 1 - x; },
         [](int, int y, int, int h) { return h - 1 - y; }},
        {270, true, [](int, int y, int, int) { return y; }, [](int x, int, int, int h) { return h - 1 - x; }},
        {-90, true, [](int, int y, int w, int) { return w - 1 - y; }, [](int x, int, int, int) { return x; }},
        {450, true, [](int, int y, int w, int) { return w - 1 - y; }, [](int x, int, int, int) { return x; }},
    };
    // The 2 x 1 and 1 x 1 sizes check that a turn keeps even a single row or single pixel.
    const TSize sizes[] = {{5, 3}, {4, 3}, {3, 4}, {6, 4}, {2, 1}, {1, 1}};
    for (const TSize& size : sizes)
        for (const TCase& c : cases) {
            const int w = size.cx, h = size.cy;
            SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " by " + std::to_string(c.Angle));
            Show(w, h);
            RotatePictureBy(image_.get(), c.Angle, clBlack);
            TBitmap& b = Bitmap();
            ASSERT_EQ(b.Width(), c.Swapped ? h : w);
            ASSERT_EQ(b.Height(), c.Swapped ? w : h);
            for (int y = 0; y < b.Height(); ++y)
                for (int x = 0; x < b.Width(); ++x)
                    ASSERT_EQ(b.GetPixelColor(x, y) & 0xFFFFFF, At(c.Sx(x, y, w, h), c.Sy(x, y, w, h)))
                        << x << "," << y;
            EXPECT_EQ(PictureExt, ".BMP");
            EXPECT_EQ(PicturePixelFormat, pf24bit);
        }
}

TEST_F(Operations, RotatedSizeIsTheBoundingBox)
{
    // The bounding box of the turned rectangle, worked out independently.
    for (int angle : {1, 30, 45, 89, 90, 91, 135, 179, 180, 200, 269, 271, 300, 359}) {
        for (auto [w, h] : {std::pair{100, 50}, std::pair{40, 130}, std::pair{4000, 3000}}) {
            SCOPED_TRACE(std::to_string(angle) + " " + std::to_string(w) + "x" + std::to_string(h));
            // Worked in long double so the reference box does not share the float rounding of the
            // code under test.
            long double a = angle * 3.14159265358979323846L / 180;
            long double across = std::fabs(w * std::cos(a)) + std::fabs(h * std::sin(a));
            long double down = std::fabs(w * std::sin(a)) + std::fabs(h * std::cos(a));
            TSize size = RotatedSize(w, h, angle);
            // nearbyint rounds to nearest under the default rounding mode, with halves going to
            // the even neighbour.
            EXPECT_EQ(size.cx, int(std::nearbyint(across)));
            EXPECT_EQ(size.cy, int(std::nearbyint(down)));
        }
    }
    Show(100, 50);
    RotatePictureBy(image_.get(), 45, clBlack);
    // For 100 x 50 at 45 degrees both sides are (100 + 50) * 0.7071 = 106.07, which rounds to 106.
    EXPECT_EQ(Bitmap().Width(), 106);
    EXPECT_EQ(Bitmap().Height(), 106);
    // The corners are border colour, the centre the picture's.
    EXPECT_EQ(Bitmap().GetPixelColor(0, 0) & 0xFFFFFF, clBlack);
    // The centre of the 106 x 106 result maps back to the source centre (50, 25).
    EXPECT_EQ(Bitmap().GetPixelColor(53, 53) & 0xFFFFFF, At(50, 25));
}

TEST_F(Operations, RotationOfSizesThatCannotBeTurnedFailsCleanly)
{
    EXPECT_THROW(RotatedSize(0, 10, 45), EConvertError);
    EXPECT_THROW(RotatedSize(10, 0, 45), EConvertError);
    // INT_MAX at 45 degrees gives sides of about 1.41 * INT_MAX, which no int can hold.
    EXPECT_THROW(RotatedSize(INT_MAX, INT_MAX, 45), EConvertError);
    // With no graphic shown, the rotation throws the same exception as an unturnable size.
    image_->Picture().SetGraphic(nullptr);
    EXPECT_THROW(RotatePictureBy(image_.get(), 45, clBlack), EConvertError);
}

TEST_F(Operations, RotatingAMetafileLeavesAnEightBitBitmap)
{
    ShowMetafile(30, 20);
    // Set to 24 first, so the check below shows that the rotation itself writes 8.
    PicturePixelFormat = pf24bit;
    RotatePictureBy(image_.get(), 90, clWhite);
    EXPECT_EQ(PictureExt, ".BMP");
    EXPECT_EQ(Bitmap().PixelFormat(), pf8bit);
    EXPECT_EQ(PicturePixelFormat, pf8bit);
    // The 30 x 20 metafile comes out turned to 20 x 30.
    EXPECT_EQ(Bitmap().Width(), 20);
    EXPECT_EQ(Bitmap().Height(), 30);
}

TEST_F(Operations, OptionWindowAnswersDriveRotateAndResize)
{
    struct TCase {
        const char* Script;
        void (*Operation)(TImage*);
        int W, H;
    };
    const TCase cases[] = {
        {"Rotate Picture => Edit1=90; Rotate", RotatePicture, 3, 5},
        {"Rotate Picture => Edit1=90; Cancel", RotatePicture, 5, 3},
        {"Resize => Edit2=10; GO!", ResizePicture, 10, 6}, // the aspect ratio kept
        {"Resize => Edit2=10; Cancel", ResizePicture, 5, 3},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Script);
        Show(5, 3);
        std::vector<TColor> start = Pixels();
        Answer(std::string(c.Script) + "\n");
        c.Operation(image_.get());
        EXPECT_EQ(Bitmap().Width(), c.W);
        EXPECT_EQ(Bitmap().Height(), c.H);
        // Only the cancelled cases end at the starting 5 x 3, so only those compare every pixel
        // with the start.
        if (c.W == 5 && c.H == 3) {
            EXPECT_EQ(Pixels(), start); // cancelled: the picture unchanged
        }
        // The rotation's proposed border colour is the bottom-left pixel.
        EXPECT_EQ(RotateForm->Panel1->Color(), At(0, 2));
    }
}

TEST_F(Operations, FlipTwiceGivesTheStartingPixels)
{
    for (TPixelFormat format : {pf24bit, pf8bit}) {
        // The direction strings are passed exactly as FlipPicture is given them in the viewer,
        // "Vertikal" included.
        for (const char* direction : {"Horizontal", "Vertikal"}) {
            SCOPED_TRACE(std::string(direction) + " " + std::to_string(PixelFormatBits(format)));
            Show(7, 4, format);
            std::vector<TColor> start = Pixels();
            FlipPicture(image_.get(), direction);
            std::vector<TColor> once = Pixels();
            // At gives every pixel of a 7 x 4 picture its own colour, so any flip must change the
            // list.
            EXPECT_NE(once, start);
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 7; ++x) {
                    // Horizontal mirrors the column (6 - x on a width of 7); the other direction
                    // mirrors the row (3 - y on a height of 4).
                    int sx = std::string(direction) == "Horizontal" ? 6 - x : x;
                    int sy = std::string(direction) == "Horizontal" ? y : 3 - y;
                    EXPECT_EQ(once[size_t(y * 7 + x)], start[size_t(sy * 7 + sx)]);
                }
            FlipPicture(image_.get(), direction);
            EXPECT_EQ(Pixels(), start);
            EXPECT_EQ(Bitmap().PixelFormat(), format);
        }
    }
}

TEST_F(Operations, FlippingAMetafileOrAnIconGivesABitmap)
{
    ShowMetafile(20, 10);
    FlipPicture(image_.get(), "Horizontal");
    EXPECT_EQ(PictureExt, ".BMP");
    EXPECT_EQ(Bitmap().Width(), 20);

    image_->Picture().LoadFromFile(Fixture("graphics/icon8.ico"));
    PictureExt = ".ICO";
    // The width is taken from the icon before the flip, since afterwards only the bitmap is left.
    int w = image_->Picture().Width();
    FlipPicture(image_.get(), "Vertikal");
    EXPECT_EQ(PictureExt, ".BMP");
    EXPECT_EQ(Bitmap().Width(), w);
}

TEST_F(Operations, FindCropRectOnBorders)
{
    struct TCase {
        const char* Name;
        int W, H;
        // Right and bottom are exclusive, so Rect(0, 0, 5, 4) blackens a 5 x 4 block, matching the
        // expected width and height.
        TRect Content; // drawn in black on white; empty: a uniform picture
        bool Result;
        int Left, Top, Width, Height;
    };
    const TCase cases[] = {
        {"touches top and left", 20, 10, Rect(0, 0, 5, 4), true, 0, 0, 5, 4},
        {"2-pixel border", 20, 10, Rect(2, 2, 18, 8), true, 2, 2, 16, 6},
        {"1-pixel border", 20, 10, Rect(1, 1, 19, 9), false, 1, 1, 18, 8},
        {"uniform", 20, 10, Rect(0, 0, 0, 0), true, 0, 0, 1, 1},
        {"uniform 4 x 4", 4, 4, Rect(0, 0, 0, 0), false, 0, 0, 1, 1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        auto b = std::make_unique<TBitmap>();
        b->NewImage(c.W, c.H, pf24bit, nullptr, true);
        b->Canvas().Brush().SetColor(clBlack);
        // An empty rectangle paints nothing, which leaves the picture uniformly white.
        b->Canvas().FillRect(c.Content);
        ShowBitmap(std::move(b));
        EXPECT_EQ(FindCropRect(image_.get()), c.Result);
        EXPECT_EQ(CropLeft, c.Left);
        EXPECT_EQ(CropTop, c.Top);
        EXPECT_EQ(CropWidth, c.Width);
        EXPECT_EQ(CropHeight, c.Height);
    }
}

TEST_F(Operations, CropCutsTheRectangleByPixels)
{
    Show(10, 8, pf24bit);
    // The arguments go width, height, left, top, as the pixel checks show: a 3 x 2 cut whose first
    // pixel is source (4, 5).
    CropPicture(image_.get(), 3, 2, 4, 5);
    TBitmap& b = Bitmap();
    ASSERT_EQ(b.Width(), 3);
    ASSERT_EQ(b.Height(), 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(b.GetPixelColor(x, y) & 0xFFFFFF, At(x + 4, y + 5));
    TBitmap saved;
    saved.LoadFromFile(Temp("Temp.bmp"));
    EXPECT_EQ(saved.Width(), 3);

    // An 8-bit picture comes back at 8 bits.
    Show(10, 8, pf8bit);
    // A 4 x 4 cut from the origin, which must keep the 8-bit depth.
    CropPicture(image_.get(), 4, 4, 0, 0);
    EXPECT_EQ(Bitmap().PixelFormat(), pf8bit);
}

TEST_F(Operations, CropOfAJpegLeavesABitmapNamedAsOne)
{
    Show(16, 16);
    TJPEGImage jpeg;
    jpeg.Assign(&Bitmap());
    jpeg.SaveToFile(Temp("source.jpg"));
    image_->Picture().LoadFromFile(Temp("source.jpg"));
    PictureExt = ".JPG";
    PicturePixelFormat = pf24bit;
    // Removed first so that its absence afterwards shows the crop wrote no JPEG.
    DeleteFile(Temp("Temp.jpg"));
    CropPicture(image_.get(), 8, 8, 2, 2);
    EXPECT_EQ(PictureExt, ".BMP");
    EXPECT_TRUE(FileExists(Temp("Temp.bmp")));
    EXPECT_FALSE(FileExists(Temp("Temp.jpg")));
    EXPECT_EQ(Bitmap().Width(), 8);
}

TEST_F(Operations, ResizeAndMetafiles)
{
    Show(10, 10, pf8bit);
    ResizeBitmap(image_.get(), 20, 5);
    EXPECT_EQ(Bitmap().Width(), 20);
    EXPECT_EQ(Bitmap().Height(), 5);
    EXPECT_EQ(Bitmap().PixelFormat(), pf8bit);

    Show(10, 10);
    // The source is a bitmap, yet the result is an enhanced metafile with its kind recorded in
    // PictureExt.
    ResizeMetafile(image_.get(), 40, 30);
    EXPECT_EQ(PictureExt, ".EMF");
    auto* mf = dynamic_cast<TMetafile*>(image_->Picture().Graphic());
    ASSERT_NE(mf, nullptr);
    EXPECT_EQ(mf->Width(), 40);
    EXPECT_EQ(mf->Height(), 30);
    EXPECT_EQ(mf->CreatedBy(), "Morvantis.exe");
    // Long time, " - ", short date.
    EXPECT_TRUE(std::regex_match(mf->Description(), std::regex(R"(\d\d:\d\d:\d\d - \d\d/\d\d/\d{4})")))
        << mf->Description();
    EXPECT_TRUE(FileExists(Temp("Temp.emf")));

    Show(10, 10);
    ConvertToMetafile(image_.get());
    mf = dynamic_cast<TMetafile*>(image_->Picture().Graphic());
    ASSERT_NE(mf, nullptr);
    // A 10 x 10 bitmap is expected to give a 9 x 9 metafile.
    EXPECT_EQ(mf->Width(), 9);
    EXPECT_EQ(mf->Height(), 9);
}

TEST_F(Operations, NothingElseRunsInsideARotation)
{
    Show(9, 9);
    bool ran = false, busy = false;
    std::vector<TColor> seen;
    // Queued, the lambda runs only when events are processed, which the test expects to happen
    // while the rotation is under way, so ran must be true afterwards.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [&] {
            ran = true;
            busy = PictureOperationBusy();
            // A command arriving now finds the operation busy and leaves the picture alone.
            FlipPicture(image_.get(), "Horizontal");
            // The pixels seen inside must still be the starting ones: the flip was refused, and
            // the rotation had not yet replaced the picture.
            seen = Pixels();
        },
        Qt::QueuedConnection);
    // Taken after the lambda is queued but before any events are processed, so it is the picture
    // before both operations.
    std::vector<TColor> start = Pixels();
    RotatePictureBy(image_.get(), 90, clBlack);
    EXPECT_TRUE(ran);
    EXPECT_TRUE(busy);
    EXPECT_EQ(seen, start);
    // The busy flag must be cleared once the rotation returns.
    EXPECT_FALSE(PictureOperationBusy());
}

TEST_F(Operations, TheMainWindowOffersCropToFitForABorderWorthCutting)
{
    // The forms are created only on the first run in the process; later tests reuse them.
    if (!ViewForm) {
        Application->CreateForm(ViewForm);
        Application->CreateForm(BGForm);
    }
    // A fixed screen depth so the main window's check does not depend on the machine running the
    // test.
    ScreenDepth = 24;
    struct TCase {
        const char* Name;
        int W, H, Border;
        bool Offered;
    };
    const TCase cases[] = {
        {"bordered.bmp", 60, 40, 5, true},
        {"edge.bmp", 60, 40, 1, false},
        {"large.bmp", 1100, 300, 20, false}, // wider than the screen: shown shrunk
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TBitmap b;
        b.NewImage(c.W, c.H, pf24bit, nullptr, true);
        b.Canvas().Brush().SetColor(clBlue);
        b.Canvas().FillRect(Rect(c.Border, c.Border, c.W - c.Border, c.H - c.Border));
        std::string path = root_->base + "/" + c.Name;
        b.SaveToFile(path);
        // CheckFile works from CurrentFileName, so each picture is saved to disk first and named
        // here.
        CurrentFileName = path;
        ViewForm->CheckFile();
        EXPECT_EQ(ViewForm->Croptofit1->Visible(), c.Offered);
    }
    // A metafile is never offered.
    ShowMetafile(60, 40);
    CurrentFileName = Temp("source.emf");
    ViewForm->CheckFile();
    EXPECT_FALSE(ViewForm->Croptofit1->Visible());
}
