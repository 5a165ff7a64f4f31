// The GIF and JPEG conversions, GIF optimising and the resize of animations on an image
// control: the files they leave, what the pictures show by ImageMagick, the JPEG quantisation
// tables beside cjpeg's at the same quality, and the delays and loop counts by gifsicle.

#include "viewer/GifJpgConv.h"
#include "gif/GifPicture.h"
#include "platform/base/FileUtils.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Graphic.h"
#include "platform/graphics/Jpeg.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"
#include "tests/support/TestSupport.h"
#include "tests/viewer/OperationsFixture.h"
#include "viewer/GifUnit.h"
#include "viewer/GraphConv.h"
#include "viewer/Helpers.h"
#include "viewer/JpgUnit.h"
#include "viewer/ResizeUnit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>

using namespace testsupport;
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

class Conversions : public PictureOperationsTest {
protected:
    static std::string Scratch(const std::string& name) { return root_->base + "/" + name; }

    static RunResult Tool(const std::vector<std::string>& argv)
    {
        RunOptions options;
        options.KeepErrors = false;
        return RunWith(argv, options);
    }
    static bool HaveTools() { return HaveTool("convert") && HaveTool("gifsicle") && HaveTool("cjpeg"); }

    // A 24-bit picture: white, a lime square, a red bar, on the image control.
    void ShowDrawing(int w, int h)
    {
        auto b = std::make_unique<TBitmap>();
        b->NewImage(w, h, pf24bit, nullptr, true);
        for (int y = 2; y < 6; ++y)
            for (int x = 2; x < 6; ++x)
                b->SetPixelColor(x, y, clLime);
        for (int x = 0; x < w; ++x)
            b->SetPixelColor(x, 0, clRed);
        image_->Picture().SetGraphic(std::unique_ptr<TGraphic>(std::move(b)));
        PictureExt = ".BMP";
    }
    void ShowFile(const std::string& file, const std::string& ext)
    {
        image_->Picture().LoadFromFile(file);
        PictureExt = ext;
    }
    TGifPicture* Gif() { return dynamic_cast<TGifPicture*>(image_->Picture().Graphic()); }

    // ImageMagick's coalesced frames of a GIF, red, green, blue and alpha.
    static Bytes Coalesced(const std::string& gif)
    {
        const std::string out = Scratch("coalesced.rgba");
        EXPECT_EQ(Tool({"convert", gif, "-coalesce", "-depth", "8", "rgba:" + out}).ExitCode, 0);
        return ReadAll(out);
    }
};

// The quantisation tables of a JPEG file: every DQT segment's bytes, in order.
Bytes QuantTables(const std::string& file)
{
    const Bytes d = ReadAll(file);
    Bytes tables;
    for (size_t p = 2; p + 4 <= d.size() && d[p] == 0xFF;) {
        const uint8_t marker = d[p + 1];
        const size_t length = size_t(d[p + 2]) << 8 | d[p + 3];
        if (marker == 0xDB)
            tables.insert(tables.end(), d.begin() + long(p + 4), d.begin() + long(std::min(d.size(), p + 2 + length)));
        if (marker == 0xDA)
            break;
        p += 2 + length;
    }
    return tables;
}

// A 3-frame 100 x 80 animation of full frames with delays 10, 20 and 30.
std::string MakeAnimation(const std::string& file)
{
    RunOptions quiet;
    quiet.KeepErrors = false;
    RunWith({"convert", "-size", "100x80", "-delay", "10", "xc:white", "-delay", "20", "xc:red", "-delay", "30",
             "xc:blue", "-loop", "0", file},
            quiet);
    return file;
}

} // namespace

TEST_F(Conversions, OptimizingKeepsTheSmallerResultOnlyWhenItSaves)
{
    if (!HaveTools())
        GTEST_SKIP() << "ImageMagick, gifsicle or cjpeg missing";
    // Full frames of moving squares: both ways save bytes and the frames show the same.
    const std::string full = Scratch("full.gif");
    ASSERT_EQ(Tool({"convert",
                    "-delay",
                    "5",
                    "-size",
                    "64x48",
                    "xc:white",
                    "(",
                    "+clone",
                    "-fill",
                    "red",
                    "-draw",
                    "rectangle 4,4 20,20",
                    ")",
                    "(",
                    "+clone",
                    "-fill",
                    "blue",
                    "-draw",
                    "rectangle 30,10 50,40",
                    ")",
                    "-loop",
                    "0",
                    full})
                  .ExitCode,
              0);
    const Bytes original = ReadAll(full);
    ShowFile(full, ".GIF");
    DeleteFile(Temp("Optimize.gif"));
    OptimizeGif(image_.get(), full, false);
    EXPECT_EQ(GifSavedBytes, long(original.size()) - long(FileSize(Temp("Optimize.gif"))));
    EXPECT_GT(GifSavedBytes, 0);
    EXPECT_EQ(ReadAll(full), original);
    EXPECT_EQ(Coalesced(Temp("Optimize.gif")), Coalesced(full));
    ASSERT_NE(Gif(), nullptr);
    EXPECT_EQ(Gif()->FrameCount(), 3);

    // A file gifsicle optimised already: no way is smaller, nothing is written or shown anew.
    const std::string tight = Scratch("tight.gif");
    ASSERT_EQ(Tool({"gifsicle", "-O3", full, "-o", tight}).ExitCode, 0);
    ShowFile(tight, ".GIF");
    TGraphic* shown = image_->Picture().Graphic();
    DeleteFile(Temp("Optimize.gif"));
    OptimizeGif(image_.get(), tight, false);
    EXPECT_EQ(GifSavedBytes, 0);
    EXPECT_FALSE(FileExists(Temp("Optimize.gif")));
    EXPECT_EQ(image_->Picture().Graphic(), shown);

    // Written back, the optimised file replaces the original and is what shows.
    const std::string back = Scratch("back.gif");
    fs::copy_file(full, back, fs::copy_options::overwrite_existing);
    OptimizeGif(image_.get(), back, true);
    EXPECT_LT(FileSize(back), FileSize(full));
    EXPECT_EQ(Coalesced(back), Coalesced(full));
    EXPECT_EQ(Gif()->FrameCount(), 3);
}

TEST_F(Conversions, OptimizingAFileThatIsNoGifWritesNothingBack)
{
    // No result comes out of it: the file is not emptied and the picture stays.
    const std::string notGif = Scratch("not.gif");
    WriteText(notGif, "this is no picture at all");
    ShowDrawing(8, 8);
    TGraphic* shown = image_->Picture().Graphic();
    OptimizeGif(image_.get(), notGif, true);
    EXPECT_EQ(ReadText(notGif), "this is no picture at all");
    EXPECT_EQ(image_->Picture().Graphic(), shown);
    OptimizeGif(image_.get(), notGif, false);
    EXPECT_EQ(GifSavedBytes, 0);
}

TEST_F(Conversions, TheColourChosenInTheGifWindowIsTheTransparentOne)
{
    if (!HaveTools())
        GTEST_SKIP() << "ImageMagick missing";
    // The corner is white; lime is chosen in the colour dialog behind the swatch.
    ShowDrawing(12, 10);
    Answer("GifForm => Panel1; Ok\n65280\n"); // lime as a decimal colour value
    ConvertToGif(image_.get());
    EXPECT_EQ(PictureExt, ".GIF");
    EXPECT_TRUE(TransparentGif);
    EXPECT_TRUE(image_->Transparent());
    ASSERT_NE(Gif(), nullptr);
    const std::string raw = Scratch("converted.rgba");
    ASSERT_EQ(Tool({"convert", Temp("Temp.gif"), "-depth", "8", "rgba:" + raw}).ExitCode, 0);
    const Bytes px = ReadAll(raw);
    ASSERT_EQ(px.size(), size_t(12 * 10 * 4)) << Log();
    auto alpha = [&](int x, int y) { return px[size_t(y * 12 + x) * 4 + 3]; };
    EXPECT_EQ(alpha(3, 3), 0);   // lime
    EXPECT_EQ(alpha(0, 9), 255); // white, the corner
    EXPECT_EQ(alpha(5, 0), 255); // red
}

TEST_F(Conversions, QuietGifConversionAsksNothingAndChangesNoState)
{
    ShowDrawing(12, 10);
    QuietConvert = true;
    // Should the window show, it is cancelled and the log tells.
    Answer("GifForm => Cancel\n");
    ConvertToGif(image_.get());
    EXPECT_EQ(Log().find("GifForm"), std::string::npos) << Log();
    EXPECT_TRUE(QuietConvert);
    EXPECT_FALSE(TransparentGif);
    EXPECT_FALSE(image_->Transparent());
    EXPECT_EQ(PictureExt, ".GIF");
    ASSERT_NE(Gif(), nullptr);
    EXPECT_FALSE(Gif()->HasTransparentFrame());
    EXPECT_TRUE(FileExists(Temp("Temp.gif")));
}

TEST_F(Conversions, AFailedGifSaveLeavesNoOlderTempGif)
{
    // A bitmap wider than a GIF can hold cannot become one; the Temp.gif of an earlier
    // conversion must not survive to be taken for this one's.
    ShowDrawing(4, 4);
    QuietConvert = true;
    ConvertToGif(image_.get());
    ASSERT_TRUE(FileExists(Temp("Temp.gif")));
    auto wide = std::make_unique<TBitmap>();
    wide->NewImage(70000, 1, pf24bit, nullptr, true);
    image_->Picture().SetGraphic(std::unique_ptr<TGraphic>(std::move(wide)));
    PictureExt = ".BMP";
    QuietConvert = true;
    EXPECT_ANY_THROW(ConvertToGif(image_.get()));
    EXPECT_FALSE(FileExists(Temp("Temp.gif")));
}

TEST_F(Conversions, JpegQualityMatchesCjpegAtTheSameQuality)
{
    if (!HaveTools())
        GTEST_SKIP() << "cjpeg missing";
    auto cjpegTables = [&](int quality) {
        const std::string bmp = Scratch("picture.bmp"), jpg = Scratch("cjpeg.jpg");
        TBitmap b;
        b.NewImage(16, 16, pf24bit, nullptr, true);
        b.SaveToFile(bmp);
        EXPECT_EQ(Tool({"cjpeg", "-quality", std::to_string(quality), "-outfile", jpg, bmp}).ExitCode, 0);
        return QuantTables(jpg);
    };
    struct Case {
        const char* what;
        bool quiet;
        std::string answer;
        int quality;
    } cases[] = {
        {"the window's track bar", false, "JpgForm => TrackBar=37; Ok\n", 37},
        {"quiet", true, "JpgForm => Cancel\n", 80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto b = std::make_unique<TBitmap>();
        b->NewImage(16, 16, pf24bit, nullptr, true);
        image_->Picture().SetGraphic(std::unique_ptr<TGraphic>(std::move(b)));
        PictureExt = ".BMP";
        QuietConvert = c.quiet;
        Answer(c.answer);
        DeleteFile(Temp("Temp.jpg"));
        ConvertToJpeg(image_.get());
        EXPECT_EQ(PictureExt, ".JPG");
        EXPECT_FALSE(QuietConvert);
        EXPECT_EQ(PicturePixelFormat, pf24bit);
        ASSERT_FALSE(QuantTables(Temp("Temp.jpg")).empty());
        EXPECT_EQ(QuantTables(Temp("Temp.jpg")), cjpegTables(c.quality));
        EXPECT_NE(dynamic_cast<TJPEGImage*>(image_->Picture().Graphic()), nullptr);
    }

    // Rendered without asking: the JPEG class's own default quality.
    ShowDrawing(16, 16);
    RenderToJpeg(image_.get());
    EXPECT_EQ(QuantTables(Temp("Temp.jpg")), cjpegTables(JPEGDefaults().CompressionQuality));

    // Asked and cancelled: nothing changes.
    ShowDrawing(16, 16);
    TGraphic* shown = image_->Picture().Graphic();
    DeleteFile(Temp("Temp.jpg"));
    Answer("JpgForm => Cancel\n");
    RenderToJpegAsked(image_.get());
    EXPECT_EQ(image_->Picture().Graphic(), shown);
    EXPECT_FALSE(FileExists(Temp("Temp.jpg")));
    EXPECT_EQ(PictureExt, ".BMP");
}

TEST_F(Conversions, ResizedAnimationKeepsDelaysAndLoopsAndLeavesNoFrameFiles)
{
    if (!HaveTools())
        GTEST_SKIP() << "ImageMagick or gifsicle missing";
    struct Case {
        const char* answer;
        const char* loop;
    } cases[] = {
        {"Resize => Edit1=50; Loop=1; Edit4=5; GO!\n", "loop count 5"},
        {"Resize => Edit1=50; RepeatLoop=1; GO!\n", "loop forever"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        ShowFile(MakeAnimation(Scratch("anim.gif")), ".GIF");
        AnimatedPicture = true;
        Answer(c.answer);
        ResizeAnimation(image_.get());
        EXPECT_TRUE(AnimatedPicture);
        ASSERT_NE(Gif(), nullptr);
        EXPECT_EQ(Gif()->Width(), 50);
        EXPECT_EQ(Gif()->Height(), 40);
        const std::string info = Tool({"gifsicle", "--info", Temp("Temp.gif")}).Output;
        EXPECT_NE(info.find(c.loop), std::string::npos) << info;
        const std::regex delay("delay ([0-9.]+)s");
        std::vector<std::string> delays;
        for (auto it = std::sregex_iterator(info.begin(), info.end(), delay); it != std::sregex_iterator(); ++it)
            delays.push_back((*it)[1]);
        EXPECT_EQ(delays, (std::vector<std::string>{"0.10", "0.20", "0.30"})) << info;
        // Each frame keeps its own colour (white, red, blue), whatever the first frame's table.
        const Bytes frames = Coalesced(Temp("Temp.gif"));
        ASSERT_EQ(frames.size(), size_t(3 * 50 * 40 * 4));
        const uint32_t expected[] = {0xFFFFFF, 0xFF0000, 0x0000FF};
        for (int f = 0; f < 3; ++f) {
            const uint8_t* p = &frames[size_t(f * 50 * 40 + 20 * 50 + 25) * 4];
            EXPECT_EQ(uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2], expected[f]) << "frame " << f;
        }
        for (const char* left : {"Frame0.bmp", "Frame1.bmp", "Frame2.bmp", "Frame3.bmp"})
            EXPECT_FALSE(FileExists(Temp(left))) << left;
        EXPECT_FALSE(FileExists(GetWindowsDir() + "/Resize.ini"));
    }
}

TEST_F(Conversions, FirstFrameSmallerThanTheScreenGivesItsCornerColourAsBackground)
{
    if (!HaveTools())
        GTEST_SKIP() << "ImageMagick or gifsicle missing";
    // A green 40 x 30 first frame and a red 10 x 10 second frame on a 100 x 80 screen: every
    // frame is composed over green, never over the frames before it.
    const std::string green = Scratch("green.gif"), red = Scratch("red10.gif"), anim = Scratch("small.gif");
    Tool({"convert", "-size", "40x30", "xc:lime", green});
    Tool({"convert", "-size", "10x10", "xc:red", red});
    ASSERT_EQ(
        Tool({"gifsicle", "--logical-screen", "100x80", "--delay=10", green, "--position", "60,50", red, "-o", anim})
            .ExitCode,
        0);
    ShowFile(anim, ".GIF");
    AnimatedPicture = true;
    Answer("Resize => Edit1=50; GO!\n");
    ResizeAnimation(image_.get());
    const Bytes frames = Coalesced(Temp("Temp.gif"));
    ASSERT_EQ(frames.size(), size_t(2 * 50 * 40 * 4));
    auto at = [&](int f, int x, int y) {
        const uint8_t* p = &frames[size_t(f * 50 * 40 + y * 50 + x) * 4];
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    };
    EXPECT_EQ(at(0, 45, 35), 0x00FF00u);
    EXPECT_EQ(at(1, 45, 35), 0x00FF00u);
    EXPECT_EQ(at(1, 32, 27), 0xFF0000u);
}

TEST_F(Conversions, ResizeOfATransparentFrameAtTheEdgeDoesNotFail)
{
    if (!HaveTools())
        GTEST_SKIP() << "ImageMagick or gifsicle missing";
    // The second frame is one transparent pixel in the last column: its scaled corner plus one
    // lies past the new frame's width.
    const std::string red = Scratch("red.gif"), dot = Scratch("dot.gif"), anim = Scratch("edge.gif");
    Tool({"convert", "-size", "100x80", "xc:red", red});
    Tool({"convert", "-size", "1x1", "xc:blue", dot});
    ASSERT_EQ(Tool({"gifsicle", "--delay=10", red, "--transparent", "#0000FF", "--position", "99,0", dot, "-o", anim})
                  .ExitCode,
              0);
    ShowFile(anim, ".GIF");
    AnimatedPicture = true;
    Answer("Resize => Edit1=50; GO!\n");
    EXPECT_NO_THROW(ResizeAnimation(image_.get()));
    ASSERT_NE(Gif(), nullptr);
    EXPECT_EQ(Gif()->Width(), 50);
    EXPECT_FALSE(FileExists(Temp("Frame1.bmp")));
}

TEST_F(Conversions, AFailedResizeLeavesNoFrameFilesAndTheAnimationShown)
{
    if (!HaveTools())
        GTEST_SKIP() << "ImageMagick missing";
    ShowFile(MakeAnimation(Scratch("anim.gif")), ".GIF");
    TGraphic* shown = image_->Picture().Graphic();
    AnimatedPicture = true;
    // A folder where Resize.ini should be written makes the first pass fail.
    const std::string ini = GetWindowsDir() + "/Resize.ini";
    ForceDirectories(ini);
    Answer("Resize => Edit1=50; GO!\n");
    EXPECT_ANY_THROW(ResizeAnimation(image_.get()));
    RemoveDir(ini);
    EXPECT_TRUE(AnimatedPicture);
    EXPECT_EQ(image_->Picture().Graphic(), shown);
    for (const char* left : {"Frame0.bmp", "Frame1.bmp", "Frame2.bmp"})
        EXPECT_FALSE(FileExists(Temp(left))) << left;

    // Cancelled, nothing happens at all.
    Answer("Resize => Cancel\n");
    ResizeAnimation(image_.get());
    EXPECT_EQ(image_->Picture().Graphic(), shown);
}
