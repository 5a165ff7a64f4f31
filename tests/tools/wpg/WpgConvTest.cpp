#include "tools/wpg/WpgCommandLine.h"
#include "tools/wpg/WpgDrawing.h"
#include "tools/wpg/WpgReader.h"

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Metafile.h"

#include "WpgWriter.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using testsupport::RunResult;
using testsupport::WriteAll;

namespace {

std::string Converter() { return testsupport::BinPath("WpgConv"); }

class WpgConv : public ::testing::Test {
protected:
    testsupport::TempDir temp_{"wpgconv"};
    const fs::path& dir_ = temp_.Path();
};

// The pixels of a picture that ImageMagick reads, as 24-bit rows of a BMP it writes.
bool ReadWithMagick(const std::string& source, int width, int height, TBitmap& out, const fs::path& dir)
{
    const std::string bmp = (dir / "magick.bmp").string();
    RunResult r = testsupport::Run({"convert", "-background", "white", "-density", "96", source, "-flatten", "-resize",
                                    std::to_string(width) + "x" + std::to_string(height) + "!", "-type", "TrueColor",
                                    "BMP3:" + bmp});
    if (r.ExitCode != 0)
        return false;
    out.LoadFromFile(bmp);
    out.SetPixelFormat(pf24bit);
    return out.Width() == width && out.Height() == height;
}

// Share of pixels of a that no pixel of b within one pixel matches to `tolerance` in every
// channel: smoothed or shifted edges count as matching, missing or wrong areas do not.
double DifferentShare(const TBitmap& a, const TBitmap& b, int tolerance)
{
    auto close = [&](const uint8_t* p, const uint8_t* q) {
        for (int c = 0; c < 3; ++c)
            if (std::abs(int(p[c]) - int(q[c])) > tolerance)
                return false;
        return true;
    };
    long differ = 0;
    for (int y = 0; y < a.Height(); ++y) {
        for (int x = 0; x < a.Width(); ++x) {
            const uint8_t* p = a.ScanLine(y) + x * 3;
            bool matched = false;
            for (int dy = -1; dy <= 1 && !matched; ++dy)
                for (int dx = -1; dx <= 1 && !matched; ++dx) {
                    int yy = y + dy, xx = x + dx;
                    if (yy >= 0 && yy < b.Height() && xx >= 0 && xx < b.Width())
                        matched = close(p, b.ScanLine(yy) + xx * 3);
                }
            differ += !matched;
        }
    }
    return double(differ) / (double(a.Width()) * a.Height());
}

} // namespace

TEST_F(WpgConv, BothVersionsConvertToMetafilesThatDrawLikeWpg2svg)
{
    for (int version : {1, 2}) {
        SCOPED_TRACE(version);
        const fs::path in = dir_ / "in.wpg", out = dir_ / "Temp.emf";
        WriteAll(in.string(), version == 1 ? SampleWpg1() : SampleWpg2());
        fs::remove(out);

        RunResult r = testsupport::Run({Converter(), "-p", in.string(), out.string()});
        ASSERT_EQ(r.ExitCode, 0) << r.Output;
        TMetafile mf;
        mf.LoadFromFile(out.string());
        ASSERT_TRUE(mf.Enhanced());
        // 2 x 1 inches on the 96-dpi screen.
        EXPECT_NEAR(mf.Width(), 192, 1);
        EXPECT_NEAR(mf.Height(), 96, 1);

        TBitmap ours;
        ours.NewImage(192, 96, pf24bit, nullptr, true);
        ours.Canvas().StretchDraw(Rect(0, 0, 192, 96), &mf);

        // The reference: libwpg's own SVG rendering, drawn by ImageMagick.
        RunResult svg = testsupport::Run({"wpg2svg", in.string()});
        ASSERT_EQ(svg.ExitCode, 0);
        const fs::path svgFile = dir_ / "ref.svg";
        std::ofstream(svgFile) << svg.Output;
        TBitmap reference;
        ASSERT_TRUE(ReadWithMagick(svgFile.string(), 192, 96, reference, dir_));
        // Edges differ by smoothing and by a pixel here and there; the shapes must agree.
        EXPECT_LT(DifferentShare(ours, reference, 60), 0.01);
        EXPECT_LT(DifferentShare(reference, ours, 128), 0.01); // blended edge colours
        // And the picture is not blank.
        TBitmap white;
        white.NewImage(192, 96, pf24bit, nullptr, true);
        EXPECT_GT(DifferentShare(ours, white, 60), 0.2);
    }
}

TEST_F(WpgConv, ReadsTheShapesLibwpgReports)
{
    TWpgDrawing d;
    ASSERT_TRUE(ReadWpg(SampleWpg1(), d));
    EXPECT_DOUBLE_EQ(d.PageWidth, 2.0);
    EXPECT_DOUBLE_EQ(d.PageHeight, 1.0);
    ASSERT_EQ(d.Shapes.size(), 4u);
    EXPECT_EQ(d.Shapes[0].Kind, TWpgShape::Rectangle);
    EXPECT_EQ(d.Shapes[1].Kind, TWpgShape::Lines);
    EXPECT_EQ(d.Shapes[2].Kind, TWpgShape::Polygons);
    EXPECT_EQ(d.Shapes[3].Kind, TWpgShape::Ellipse);
    EXPECT_TRUE(d.Shapes[0].Style.Fill);
    EXPECT_EQ(d.Shapes[3].Style.FillColor, RGB(255, 255, 0));
    EXPECT_NEAR(d.Shapes[0].Style.PenWidth, 0.02, 1e-9);

    ASSERT_TRUE(ReadWpg(SampleWpg2(), d));
    ASSERT_EQ(d.Shapes.size(), 3u);
    EXPECT_EQ(d.Shapes[0].Style.PenColor, RGB(255, 0, 0));
    EXPECT_EQ(d.Shapes[0].Style.FillColor, RGB(0, 0, 255));
    EXPECT_FALSE(d.Shapes[2].Style.Fill);
}

TEST_F(WpgConv, TextAndBitmapsArriveInTheMetafile)
{
    TWpgDrawing d;
    ASSERT_TRUE(ReadWpg(SampleWpg1Extras(), d));
    ASSERT_EQ(d.Shapes.size(), 2u);
    EXPECT_EQ(d.Shapes[0].Kind, TWpgShape::Text);
    EXPECT_EQ(d.Shapes[0].TextValue, "Hello");
    ASSERT_EQ(d.Shapes[1].Kind, TWpgShape::Picture);
    EXPECT_NEAR(d.Shapes[1].TopLeft.X, 0.2, 1e-9);
    EXPECT_NEAR(d.Shapes[1].BottomRight.Y, 0.6, 1e-9);

    const fs::path in = dir_ / "extras.wpg", out = dir_ / "Temp.emf";
    WriteAll(in.string(), SampleWpg1Extras());
    ASSERT_EQ(testsupport::Run({Converter(), "-p", in.string(), out.string()}).ExitCode, 0);
    TMetafile mf;
    mf.LoadFromFile(out.string());
    TBitmap ours;
    ours.NewImage(192, 96, pf24bit, nullptr, true);
    ours.Canvas().StretchDraw(Rect(0, 0, 192, 96), &mf);

    testsupport::RunResult svg = testsupport::Run({"wpg2svg", in.string()});
    const fs::path svgFile = dir_ / "ref.svg";
    std::ofstream(svgFile) << svg.Output;
    TBitmap reference;
    ASSERT_TRUE(ReadWithMagick(svgFile.string(), 192, 96, reference, dir_));
    // The bitmap covers 0.2 to 1.0 inch across and 0.2 to 0.6 down: 8 x 4 cells of 9.6
    // pixels square. ImageMagick smooths the reference, so the cells are compared at their centres.
    int matching = 0;
    for (int j = 0; j < 4; ++j) {
        for (int i = 0; i < 8; ++i) {
            int x = int(19.2 + 9.6 * (i + 0.5)), y = int(19.2 + 9.6 * (j + 0.5));
            const uint8_t* p = ours.ScanLine(y) + x * 3;
            const uint8_t* q = reference.ScanLine(y) + x * 3;
            bool same = true;
            for (int c = 0; c < 3; ++c)
                same &= std::abs(int(p[c]) - int(q[c])) <= 48;
            bool white = p[0] > 240 && p[1] > 240 && p[2] > 240;
            matching += same && !white;
        }
    }
    EXPECT_GE(matching, 28); // of 32 cells
    // The text stands right of the bitmap: something dark there.
    int dark = 0;
    for (int y = 40; y < 96; ++y)
        for (int x = 100; x < 192; ++x)
            dark += ours.ScanLine(y)[x * 3] < 100;
    EXPECT_GT(dark, 20);
}

TEST_F(WpgConv, UnreadableInputWritesNothing)
{
    const fs::path out = dir_ / "Temp.emf";
    const std::vector<uint8_t> sample = SampleWpg1();
    std::vector<std::vector<uint8_t>> inputs = {
        {}, // empty
        {'n', 'o', 't', ' ', 'a', ' ', 'w', 'p', 'g'},
        std::vector<uint8_t>(sample.begin(), sample.begin() + 12), // cut header
    };
    int i = 0;
    for (const auto& bytes : inputs) {
        SCOPED_TRACE(i++);
        const fs::path in = dir_ / "bad.wpg";
        WriteAll(in.string(), bytes);
        RunResult r = testsupport::Run({Converter(), "-p", in.string(), out.string()});
        EXPECT_NE(r.ExitCode, 0);
        EXPECT_FALSE(fs::exists(out));
    }
    // A missing input, a bad command line.
    EXPECT_NE(testsupport::Run({Converter(), "-p", (dir_ / "none.wpg").string(), out.string()}).ExitCode, 0);
    EXPECT_NE(testsupport::Run({Converter(), (dir_ / "none.wpg").string()}).ExitCode, 0);
    EXPECT_FALSE(fs::exists(out));
    for (const auto& e : fs::directory_iterator(dir_))
        EXPECT_EQ(e.path().filename().string().find(".part"), std::string::npos);
}

// Records cut short, lengths past the end and counts that promise more than there is: the
// converter ends normally (written or not), never by a signal.
TEST_F(WpgConv, DamagedFilesDoNotCrash)
{
    uint32_t seed = 4711;
    auto next = [&] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
    for (int version : {1, 2}) {
        const std::vector<uint8_t> original = version == 1 ? SampleWpg1() : SampleWpg2();
        for (int round = 0; round < 25; ++round) {
            std::vector<uint8_t> bytes = original;
            int changes = 1 + int(next() % 6);
            for (int k = 0; k < changes; ++k)
                bytes[16 + next() % (bytes.size() - 16)] = uint8_t(next());
            if (round % 5 == 0)
                bytes.resize(16 + next() % (bytes.size() - 16));
            const fs::path in = dir_ / "damaged.wpg", out = dir_ / "out.emf";
            WriteAll(in.string(), bytes);
            fs::remove(out);
            RunResult r = testsupport::Run({Converter(), "-p", in.string(), out.string()});
            EXPECT_GE(r.ExitCode, 0) << "version " << version << " round " << round;
            EXPECT_EQ(r.ExitCode == 0, fs::exists(out));
        }
    }
}

// Mutated drawings of both versions (bytes changed, cut, repeated, inserted) are read and
// painted into a metafile as the converter does, or refused, never with a crash, an overflow or
// a runaway allocation. In the test's own process, so that the sanitizer build sees them.
TEST(WpgMutation, MutatedDrawingsReadAndPaintCleanly)
{
    const std::vector<std::vector<uint8_t>> seeds = {SampleWpg1(), SampleWpg2(), SampleWpg1Extras()};
    std::mt19937 rng(20261222);
    // A fixed number of mutants, so that a slow machine or the sanitizers run the same cases.
    int done = 0, read = 0;
    for (const int total = testsupport::Mutants(300); done < total; ++done) {
        const std::vector<uint8_t> mutant = testsupport::MutateBytes(seeds[size_t(done) % seeds.size()], rng);
        TWpgDrawing drawing;
        if (!ReadWpg(mutant, drawing))
            continue;
        ++read;
        try {
            const double ppi = WpgPixelsPerInch(drawing, 256);
            TMetafile metafile;
            metafile.SetWidth(std::max(1, int(std::lround(drawing.PageWidth * ppi))));
            metafile.SetHeight(std::max(1, int(std::lround(drawing.PageHeight * ppi))));
            {
                TMetafileCanvas canvas(metafile, nullptr);
                PaintWpgDrawing(canvas, drawing, ppi);
            }
            TMemoryStream out;
            metafile.SaveToStream(out);
        } catch (const Exception&) {
            // The converter reports such a drawing and writes nothing; a correct outcome.
        } catch (const std::bad_alloc&) {
            FAIL() << "allocation failed for mutant " << done;
        }
    }
    std::printf("%d mutants, %d read\n", done, read);
    EXPECT_GT(read, 0);
}

TEST_F(WpgConv, PathsWithBlanksArriveWhole)
{
    fs::create_directories(dir_ / "My Pictures");
    const fs::path in = dir_ / "My Pictures" / "a b.wpg";
    WriteAll(in.string(), SampleWpg1());
    const fs::path out = dir_ / "Temp.emf";
    // The viewer passes the paths unquoted; split into words they still find the file.
    std::vector<std::string> words = {"-p"};
    std::string s = in.string() + " " + out.string();
    size_t start = 0;
    for (size_t blank; (blank = s.find(' ', start)) != std::string::npos; start = blank + 1)
        words.push_back(s.substr(start, blank - start));
    words.push_back(s.substr(start));
    TWpgArguments a;
    ASSERT_TRUE(ParseWpgArguments(words, a));
    EXPECT_EQ(a.Input, in.string());
    EXPECT_EQ(a.Output, out.string());

    std::vector<std::string> argv = {Converter()};
    argv.insert(argv.end(), words.begin(), words.end());
    EXPECT_EQ(testsupport::Run(argv).ExitCode, 0);
    EXPECT_TRUE(fs::exists(out));
    EXPECT_FALSE(ParseWpgArguments({"-x", "a", "b"}, a));
    EXPECT_FALSE(ParseWpgArguments({"-p", "a"}, a));
}

TEST(WpgCurves, ArcsAndEllipsesEndWhereTheyShould)
{
    std::vector<TWpgPoint> pts;
    FlattenArc(pts, {0, 0}, 1, 1, 0, false, true, {2, 0});
    ASSERT_FALSE(pts.empty());
    EXPECT_DOUBLE_EQ(pts.back().X, 2);
    // Half a circle of radius 1 through (1, -1) or (1, 1).
    double farthest = 0;
    for (const auto& p : pts)
        farthest = std::max(farthest, std::fabs(p.Y));
    EXPECT_NEAR(farthest, 1, 0.01);
    auto e = EllipseFigure({5, 5}, 2, 1, 90);
    double maxY = 0;
    for (const auto& p : e)
        maxY = std::max(maxY, p.Y);
    EXPECT_NEAR(maxY, 7, 0.01); // turned a quarter: the long axis upright
}
