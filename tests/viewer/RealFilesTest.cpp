// Pictures as other programs write them (tests/fixtures/viewer/make.sh): a ".jpeg" file, a
// JPEG cut short, icons with soft alpha or PNG images, a two-frame transparent animation. What
// the window holds is compared with an independent renderer's picture of the same file.

#include "gif/GifPicture.h"
#include "gif/GifSubImage.h"
#include "platform/graphics/Icon.h"
#include "platform/graphics/Jpeg.h"
#include "tests/graphics/TestSupport.h"
#include "tests/viewer/ViewerFixture.h"

#include <chrono>
#include <thread>

namespace fs = std::filesystem;

namespace {

std::string Fixture(const std::string& name) { return testsupport::Fixture("viewer/" + name); }

// Largest colour difference between the image control's pixels and the reference.
int ShownDifference(TControl& image, const gfxtest::Ppm& ref)
{
    int worst = 256;
    if (image.Width() != ref.width || image.Height() != ref.height)
        return worst;
    worst = 0;
    TCanvas& c = image.TControl::Canvas();
    for (int y = 0; y < ref.height; ++y)
        for (int x = 0; x < ref.width; ++x) {
            TColor a = c.Pixel(x, y), b = ref.At(x, y);
            worst = std::max({worst, std::abs(GetRValue(a) - GetRValue(b)), std::abs(GetGValue(a) - GetGValue(b)),
                              std::abs(GetBValue(a) - GetBValue(b))});
        }
    return worst;
}

void RunMessages(int ms, const std::function<void()>& each = {})
{
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
        Application->ProcessMessages();
        if (each)
            each();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

} // namespace

TEST_F(ViewerWindow, AJpegNamedDotJpegOpensAsAJpeg)
{
    for (const char* name : {"photo.jpeg", "Photo.JPEG", ".jpeg"}) {
        SCOPED_TRACE(name);
        std::string path = dir / name;
        fs::copy_file(Fixture("photo.jpg"), path, fs::copy_options::overwrite_existing);
        Open(Bitmap("before.bmp", 20, 10, pf24bit));
        Open(path);
        EXPECT_EQ(CurrentExt, ".JPG");
        auto* jpeg = dynamic_cast<TJPEGImage*>(ViewForm->Image1->Picture().Graphic());
        ASSERT_NE(jpeg, nullptr);
        EXPECT_EQ(gfxtest::MaxDifference(jpeg->Bitmap(), gfxtest::ReadPpm(Fixture("photo.ref.ppm"))), 0);
        EXPECT_EQ(ViewForm->Format1->Caption(), "Format = 120 x 90  (.jpg)");
        EXPECT_TRUE(ViewForm->BitCount1->Visible());
        fs::remove(path);
    }
    EXPECT_EQ(Log().find("kind="), std::string::npos) << Log();
}

TEST_F(ViewerWindow, ACutJpegShowsWhatWasDecodedAndSaysTheFileIsDamaged)
{
    Open(Fixture("photo.jpg"));
    EXPECT_EQ(Log().find("Premature end"), std::string::npos) << Log();
    Open(Fixture("cut.jpg"));
    auto* jpeg = dynamic_cast<TJPEGImage*>(ViewForm->Image1->Picture().Graphic());
    ASSERT_NE(jpeg, nullptr);
    EXPECT_EQ(ViewForm->ClientWidth(), 120);
    EXPECT_FALSE(ViewForm->Panel2->Visible()) << "the splash went";
    // djpeg's picture of the same file: the top as far as the data goes, grey below.
    EXPECT_EQ(gfxtest::MaxDifference(jpeg->Bitmap(), gfxtest::ReadPpm(Fixture("cut.ref.ppm"))), 0);
    EXPECT_NE(Log().find("text=Premature end of JPEG file."), std::string::npos) << Log();
}

TEST_F(ViewerWindow, AnIconOfPngImagesOnlySaysItCannotBeShownAndAnotherImageIsPicked)
{
    Open(Bitmap("before.bmp", 20, 10, pf24bit));
    Open(Fixture("png256.ico"));
    EXPECT_EQ(ViewForm->Image1->Picture().Width(), 20) << "the previous picture stays";
    EXPECT_NE(Log().find("text=Icon image is not valid."), std::string::npos) << Log();

    fs::remove(Script() + ".log");
    Open(Fixture("png-and-16.ico"));
    auto* icon = dynamic_cast<TIcon*>(ViewForm->Image1->Picture().Graphic());
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->Width(), 16);
    EXPECT_EQ(icon->Image()->GetPixelColor(5, 5) & 0xFFFFFF, clRed);
    EXPECT_EQ(Log().find("kind="), std::string::npos) << Log();

    // An icon that is not one at all still leaves the previous picture without a word.
    std::string junk = dir / "junk.ico";
    testsupport::WriteText(junk, std::string(64, 'x'));
    Open(junk);
    EXPECT_EQ(Log().find("kind="), std::string::npos) << Log();
}

// Pictures that are well formed but cannot be shown say why at once, and the previous picture
// stays: a JPEG whose header claims more pixels than are decoded, and a plain metafile whose
// records never tell its size.
TEST_F(ViewerWindow, APictureThatCannotBeShownSaysWhy)
{
    std::vector<uint8_t> jpeg = testsupport::ReadAll(Fixture("photo.jpg"));
    for (size_t i = 2; i + 9 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
            jpeg[i + 5] = 33300 >> 8; // height
            jpeg[i + 6] = 33300 & 0xFF;
            jpeg[i + 7] = 22500 >> 8; // width
            jpeg[i + 8] = 22500 & 0xFF;
            break;
        }
    const std::string large = dir / "large.jpg";
    testsupport::WriteAll(large, jpeg);

    // A metafile of text records without a placeable header or a window extent.
    std::vector<uint8_t> wmf;
    auto u16 = [&](unsigned v) {
        wmf.push_back(uint8_t(v));
        wmf.push_back(uint8_t(v >> 8));
    };
    auto u32 = [&](unsigned v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    };
    const int texts = 22;
    u16(1);                 // in memory
    u16(9);                 // header words
    u16(0x300);             // version
    u32(9 + texts * 8 + 3); // file words
    u16(0);                 // objects
    u32(8);                 // largest record
    u16(0);                 // parameters
    for (int i = 0; i < texts; ++i) {
        u32(8);      // record words
        u16(0x0521); // TEXTOUT
        u16(4);      // characters
        for (char ch : std::string("Text"))
            wmf.push_back(uint8_t(ch));
        u16(unsigned(20 * i)); // y
        u16(10);               // x
    }
    u32(3);
    u16(0); // end of file
    const std::string plain = dir / "plain.wmf";
    testsupport::WriteAll(plain, wmf);

    const struct {
        std::string path, message;
    } cases[] = {{large, "text=JPEG image too large (22500 x 33300)\t"}, {plain, "text=Metafile is not valid."}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        Open(Bitmap("before.bmp", 20, 10, pf24bit));
        fs::remove(Script() + ".log");
        Open(c.path);
        EXPECT_EQ(ViewForm->Image1->Picture().Width(), 20) << "the previous picture stays";
        EXPECT_NE(Log().find(c.message), std::string::npos) << Log();
    }
}

TEST_F(ViewerWindow, SoftAlphaIconsBlendOverTheWindow)
{
    // Shown first: its first activation sizes the window to the splash.
    ViewForm->Show();
    RunMessages(200);
    for (const char* name : {"r78", "soft3"}) {
        SCOPED_TRACE(name);
        Open(Fixture(std::string(name) + ".ico"));
        ASSERT_EQ(ViewForm->Color(), clBackground);
        RunMessages(50);
        ViewForm->Image1->Update();
        // The references lie over the desktop's colour, the window's colour for icons.
        EXPECT_LE(ShownDifference(*ViewForm->Image1, gfxtest::ReadPpm(Fixture(std::string(name) + ".ref.ppm"))), 1);
    }
    ViewForm->Hide();
}

TEST_F(ViewerWindow, TheLoadGaugeNeverCoversAShownTwoFrameAnimation)
{
    ViewForm->Show();
    RunMessages(200);
    Open(Fixture("twoframes.gif"));
    ASSERT_EQ(ViewForm->ClientWidth(), 80);
    ASSERT_FALSE(AnimatedPicture);
    bool gauge = ViewForm->Panel3->Visible();
    // The animation renders a frame again each time it shows it once its bitmap went; so every
    // frame is rendered by the playing animation here.
    auto* gif = dynamic_cast<TGifPicture*>(ViewForm->Image1->Picture().Graphic());
    ASSERT_NE(gif, nullptr);
    for (int i = 0; i < gif->FrameCount(); ++i)
        gif->FrameAt(i)->FreeBitmap();
    int reports = 0;
    // The gauge as each progress report leaves it, also inside a painting step of the animation
    // (which runs the message loop there, so the gauge would reach the screen).
    auto report = ViewForm->Image1->OnProgress;
    ViewForm->Image1->OnProgress = [&](TObject* sender, TProgressStage stage, BYTE percent, bool redraw, const TRect& r,
                                       const std::string& message) {
        report(sender, stage, percent, redraw, r, message);
        ++reports;
        gauge = gauge || ViewForm->Panel3->Visible();
    };
    std::set<TColor> seen;
    // The second frame comes a second after the first.
    RunMessages(1500, [&] {
        gauge = gauge || ViewForm->Panel3->Visible();
        ViewForm->Image1->Update();
        seen.insert(ViewForm->Image1->TControl::Canvas().Pixel(60, 45) & 0xFFFFFF);
    });
    ViewForm->Image1->OnProgress = report;
    EXPECT_GT(reports, 0) << "the frames were rendered while they played";
    EXPECT_FALSE(gauge);
    EXPECT_TRUE(seen.count(clGreen)) << "the second frame was shown";
    TCloseAction action = caHide;
    ViewForm->FormClose(ViewForm, action);
    ViewForm->Hide();
}
