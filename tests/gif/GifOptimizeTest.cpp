// The frame optimiser: animations built by hand for each step and animations made by ImageMagick
// and gifsicle, optimised and saved, must show what they showed before (ImageMagick's coalesced
// frames with their delays, identical frames in a row taken as one) and must not grow. Mutated
// files go through the optimiser without a crash.

#include "gif/GifOptimize.h"
#include "gif/GifPicture.h"
#include "tests/gif/GifTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <sstream>

using namespace giftest;
using testsupport::FileSize;
using testsupport::HaveTool;
using testsupport::RunWith;
using testsupport::TempDir;
using Bytes = std::vector<uint8_t>;

namespace {

constexpr TGifOptimizeFlags kAll = ofCrop | ofMerge | ofCleanup | ofSortColorMaps | ofReduceColors;
constexpr TGifOptimizeFlags kAllButMerge = ofCrop | ofCleanup | ofSortColorMaps | ofReduceColors;

// Colours of the hand-built pictures' global table.
enum : uint8_t { K = 0, R = 1, G = 2, B = 3, W = 4 };

struct FrameSpec {
    int Left, Top, Width, Height;
    Bytes Pixels;      // one byte a pixel; a single byte fills the frame
    int Disposal = -1; // -1: no control extension
    int Delay = 10;
    int Transparent = -1;
};

std::unique_ptr<TGifPicture> Build(int width, int height, const std::vector<FrameSpec>& frames)
{
    auto p = std::make_unique<TGifPicture>();
    p->Header().Width = uint16_t(width);
    p->Header().Height = uint16_t(height);
    for (TColor c : {clBlack, clRed, clLime, clBlue, clWhite})
        p->GlobalTable().AppendColor(c);
    for (const FrameSpec& s : frames) {
        auto* f = new TGifSubImage(p.get());
        f->SetFrameRect(s.Left, s.Top, s.Width, s.Height);
        const size_t n = size_t(s.Width) * size_t(s.Height);
        if (s.Pixels.size() == 1)
            std::memset(f->Pixels(), s.Pixels[0], n);
        else
            std::memcpy(f->Pixels(), s.Pixels.data(), std::min(n, s.Pixels.size()));
        if (s.Disposal >= 0) {
            auto* gce = new TGifGraphicControlExtension(f);
            f->Extensions().Add(gce);
            gce->SetDisposalMethod(s.Disposal);
            gce->SetDelayTime(uint16_t(s.Delay));
            if (s.Transparent >= 0) {
                gce->SetTransparentIndex(s.Transparent);
                gce->SetTransparentColorFlag(true);
            }
        }
        p->AppendFrame(f);
    }
    return p;
}

void AddLoop(TGifSubImage& frame, int count)
{
    auto* loop = new TGifLoopExtension(&frame);
    loop->LoopCount = uint16_t(count);
    frame.Extensions().Insert(0, loop);
}

int LoopCount(TGifSubImage& frame)
{
    for (int i = 0; i < frame.Extensions().Count(); ++i)
        if (auto* loop = dynamic_cast<TGifLoopExtension*>(frame.Extensions().ItemAt(i)))
            return loop->LoopCount;
    return -1;
}

int Delay(TGifSubImage& frame) { return frame.ControlExtension() ? frame.ControlExtension()->GetDelayTime() : 0; }
int Disposal(TGifSubImage& frame)
{
    return frame.ControlExtension() ? frame.ControlExtension()->GetDisposalMethod() : -1;
}

// What an animation shows, by ImageMagick: the coalesced frames (transparent pixels all alike)
// with their delays, a frame equal to the one before taken into it.
struct Shown {
    Bytes Pixels;
    int Delay;
    bool operator==(const Shown&) const = default;
};

std::vector<Shown> Timeline(const std::string& gif, const TempDir& dir)
{
    const std::string raw = dir / "coalesced.rgba";
    testsupport::RunOptions quiet;
    quiet.KeepErrors = false;
    std::vector<Shown> shown;
    auto size = RunWith({"identify", "-format", "%W %H\n", gif}, quiet);
    auto delays = RunWith({"identify", "-format", "%T\n", gif}, quiet);
    auto run = RunWith({"convert", gif, "-coalesce", "-depth", "8", "rgba:" + raw}, quiet);
    EXPECT_EQ(run.ExitCode, 0) << gif;
    int w = 0, h = 0;
    std::istringstream(size.Output) >> w >> h;
    const Bytes all = ReadAll(raw);
    const size_t frameBytes = size_t(w) * size_t(h) * 4;
    std::istringstream d(delays.Output);
    for (size_t at = 0; frameBytes > 0 && at + frameBytes <= all.size(); at += frameBytes) {
        Shown s{Bytes(all.begin() + long(at), all.begin() + long(at + frameBytes)), 0};
        d >> s.Delay;
        for (size_t i = 0; i < s.Pixels.size(); i += 4)
            if (s.Pixels[i + 3] == 0)
                std::memset(&s.Pixels[i], 0, 4);
        if (!shown.empty() && shown.back().Pixels == s.Pixels)
            shown.back().Delay += s.Delay;
        else
            shown.push_back(std::move(s));
    }
    return shown;
}

// Optimises a saved copy of the file; the result is written beside it.
std::string OptimizeFile(const std::string& gif, TGifOptimizeFlags options, const std::string& out)
{
    TGifPicture p;
    p.LoadFromFile(gif);
    p.OptimizeFrames(options, crNone, dtNearest, 8);
    p.SaveToFile(out);
    return out;
}

bool HaveImageMagick() { return HaveTool("convert") && HaveTool("identify"); }

// The hand-built picture saved, optimised and saved again: both must show the same.
void ExpectSameShown(TGifPicture& before, TGifOptimizeFlags options, const char* what)
{
    if (!HaveImageMagick())
        return;
    TempDir dir("gifopt");
    before.SaveToFile(dir / "before.gif");
    OptimizeFile(dir / "before.gif", options, dir / "after.gif");
    EXPECT_EQ(Timeline(dir / "before.gif", dir), Timeline(dir / "after.gif", dir)) << what;
}

} // namespace

TEST(GifOptimize, UnchangedPixelsBecomeTransparentAndFramesShrinkToTheChange)
{
    // A 4 x 4 red square moves right by 2 pixels over white.
    const int w = 16, h = 12;
    auto frame = [&](int x) {
        Bytes px(size_t(w * h), W);
        for (int y = 4; y < 8; ++y)
            for (int i = x; i < x + 4; ++i)
                px[size_t(y * w + i)] = R;
        return FrameSpec{0, 0, w, h, px, 1, 10};
    };
    auto p = Build(w, h, {frame(2), frame(4), frame(6)});
    AddLoop(*p->FrameAt(0), 0);
    ExpectSameShown(*p, kAll, "moving square");
    p->OptimizeFrames(kAll, crNone, dtNearest, 8);
    ASSERT_EQ(p->FrameCount(), 3);
    EXPECT_EQ(p->FrameAt(0)->Width(), w);
    for (int i = 1; i < 3; ++i) {
        TGifSubImage& f = *p->FrameAt(i);
        EXPECT_TRUE(f.IsTransparent());
        // Only the columns that changed: two that turn red, two that turn white again.
        EXPECT_EQ(f.Width(), 6) << i;
        EXPECT_EQ(f.Height(), 4) << i;
        EXPECT_EQ(f.Top(), 4);
    }
    EXPECT_EQ(LoopCount(*p->FrameAt(0)), 0);
}

TEST(GifOptimize, DisposalThatChangesNothingBecomesUnspecified)
{
    struct Case {
        const char* what;
        FrameSpec next;
        int expected;
    } cases[] = {
        {"covered whole by an opaque frame", {0, 0, 8, 8, {G}, 1, 10}, 0},
        {"the next frame smaller", {2, 2, 4, 4, {G}, 1, 10}, 2},
        {"the next frame restores the disposed state", {0, 0, 8, 8, {G}, 3, 10}, 2},
        {"the next frame transparent", {0, 0, 8, 8, {G, K}, 1, 10, K}, 2},
    };
    for (const Case& c : cases) {
        // A third frame keeps the restore of the second one visible to the comparison.
        auto p = Build(8, 8, {{1, 1, 6, 6, {R}, 2, 10}, c.next, {6, 6, 2, 2, {B}, 1, 10}});
        ExpectSameShown(*p, kAll, c.what);
        p->OptimizeFrames(ofCleanup, crNone, dtNearest, 8);
        EXPECT_EQ(Disposal(*p->FrameAt(0)), c.expected) << c.what;
    }
}

TEST(GifOptimize, FrameAfterRestorePreviousIsComparedWithTheFrameBefore)
{
    // Frame 1 flashes a blue square and restores; frame 2 is frame 0 with one pixel changed.
    Bytes last(64, W);
    last[9] = G;
    auto p = Build(8, 8, {{0, 0, 8, 8, {W}, 1, 10}, {2, 2, 3, 3, {B}, 3, 10}, {0, 0, 8, 8, last, 1, 10}});
    // Without the cleanup, which would find frame 1's restore needless under the frame after.
    ExpectSameShown(*p, ofMerge | ofCrop, "restore previous");
    p->OptimizeFrames(ofMerge | ofCrop, crNone, dtNearest, 8);
    ASSERT_EQ(p->FrameCount(), 3);
    TGifSubImage& f = *p->FrameAt(2);
    EXPECT_EQ(f.Width(), 1);
    EXPECT_EQ(f.Height(), 1);
    EXPECT_EQ(f.Left(), 1);
    EXPECT_EQ(f.Top(), 1);
}

TEST(GifOptimize, RepeatedFrameIsDroppedAndItsTimeGoesToTheFrameBefore)
{
    struct Case {
        const char* what;
        int firstDelay, repeatDelay, expected;
    } cases[] = {
        {"plain sum", 10, 25, 35},
        // The sum stops at the largest delay the file can hold instead of wrapping round.
        {"saturating", 65000, 1000, 65535},
    };
    for (const Case& c : cases) {
        auto p = Build(8, 8,
                       {{0, 0, 8, 8, {R}, 1, 5},
                        {0, 0, 8, 8, {G}, 1, c.firstDelay},
                        {0, 0, 8, 8, {G}, 1, c.repeatDelay},
                        {0, 0, 8, 8, {B}, 1, 5}});
        if (c.firstDelay + c.repeatDelay <= 65535)
            ExpectSameShown(*p, kAll, c.what);
        p->OptimizeFrames(kAll, crNone, dtNearest, 8);
        ASSERT_EQ(p->FrameCount(), 3) << c.what;
        // The frame before was opaque: its time still grows.
        EXPECT_EQ(Delay(*p->FrameAt(1)), c.expected) << c.what;
    }
}

TEST(GifOptimize, EmptyFrameShowingADisposedStateStays)
{
    // Frame 1 is cleared to the background after its delay; the empty frame 2 shows that for
    // its own delay, so it cannot go. A frame that restores the background is not cropped.
    auto p = Build(8, 8,
                   {{0, 0, 8, 8, {W}, 1, 10},
                    {2, 2, 4, 4, {R}, 2, 10},
                    {0, 0, 8, 8, {K}, 1, 30, K},
                    {1, 1, 6, 6, {B, K}, 2, 10, K},
                    {0, 0, 2, 2, {G}, 1, 10}});
    ExpectSameShown(*p, kAll, "disposed state");
    p->OptimizeFrames(kAll, crNone, dtNearest, 8);
    ASSERT_EQ(p->FrameCount(), 5);
    EXPECT_EQ(Delay(*p->FrameAt(2)), 30);
    EXPECT_EQ(p->FrameAt(3)->Width(), 6);
}

TEST(GifOptimize, DroppedFirstFrameHandsOnTheLoopingExtension)
{
    auto p = Build(8, 8, {{0, 0, 8, 8, {K}, 1, 10, K}, {0, 0, 8, 8, {R}, 1, 10}, {0, 0, 8, 8, {G}, 1, 10}});
    AddLoop(*p->FrameAt(0), 4);
    p->OptimizeFrames(kAll, crNone, dtNearest, 8);
    ASSERT_EQ(p->FrameCount(), 2);
    EXPECT_EQ(LoopCount(*p->FrameAt(0)), 4);
}

TEST(GifOptimize, BorrowedTransparentIndexIsNotOneTheFrameShows)
{
    // Frame 0 is transparent through blue (3); frame 1 is opaque and shows blue where frame 0
    // showed red. Borrowing index 3 would make that blue vanish.
    Bytes first(64, R), second(64, R);
    first[0] = B;
    for (int i = 8; i < 16; ++i)
        second[size_t(i)] = B;
    auto p = Build(8, 8, {{0, 0, 8, 8, first, 1, 10, B}, {0, 0, 8, 8, second, 1, 10}});
    ExpectSameShown(*p, kAll, "borrowed index");
    p->OptimizeFrames(ofMerge, crNone, dtNearest, 8);
    TGifSubImage& f = *p->FrameAt(1);
    ASSERT_TRUE(f.IsTransparent());
    EXPECT_NE(f.ControlExtension()->TransparentIndex(), B);
    EXPECT_EQ(f.PixelIndexAt(0, 1), B);
    EXPECT_EQ(f.PixelIndexAt(1, 0), f.ControlExtension()->TransparentIndex());

    // Where the frame does not use it, the index is shared and the table does not grow.
    Bytes plain(64, R);
    auto q = Build(8, 8, {{0, 0, 8, 8, first, 1, 10, B}, {0, 0, 8, 8, plain, 1, 10}});
    q->FrameAt(1)->Pixels()[63] = G;
    q->OptimizeFrames(ofMerge, crNone, dtNearest, 8);
    EXPECT_EQ(q->FrameAt(1)->ControlExtension()->TransparentIndex(), B);
    EXPECT_EQ(q->GlobalTable().Count(), 5);
}

TEST(GifOptimize, CleanupDropsWhatChangesNothing)
{
    struct Case {
        const char* what;
        int frames;
        int delay, disposal, transparent;
        bool keepsControl, keepsLoop;
    } cases[] = {
        {"single frame with delay and disposal", 1, 50, 2, -1, false, false},
        {"single transparent frame", 1, 50, 2, K, true, false},
        {"animation frame with delay", 2, 50, 1, -1, true, true},
        {"animation frame without delay", 2, 0, 1, -1, false, true},
        {"animation frame restoring the background", 2, 0, 2, -1, true, true},
    };
    for (const Case& c : cases) {
        std::vector<FrameSpec> frames{{0, 0, 4, 4, {R, K}, c.disposal, c.delay, c.transparent}};
        if (c.frames == 2)
            frames.push_back({1, 1, 2, 2, {G}, 1, 10});
        auto p = Build(4, 4, frames);
        AddLoop(*p->FrameAt(0), 2);
        auto* comment = new TGifCommentExtension(p->FrameAt(0));
        comment->Text = {"made by hand"};
        p->FrameAt(0)->Extensions().Add(comment);
        p->OptimizeFrames(ofCleanup, crNone, dtNearest, 8);
        TGifSubImage& f = *p->FrameAt(0);
        EXPECT_EQ(f.ControlExtension() != nullptr, c.keepsControl) << c.what;
        EXPECT_EQ(LoopCount(f) >= 0, c.keepsLoop) << c.what;
        for (int i = 0; i < f.Extensions().Count(); ++i)
            EXPECT_EQ(dynamic_cast<TGifCommentExtension*>(f.Extensions().ItemAt(i)), nullptr) << c.what;
    }
}

TEST(GifOptimize, UnusedTransparencyIsCleared)
{
    auto p = Build(4, 4, {{0, 0, 4, 4, {R}, 1, 10, K}, {0, 0, 4, 4, {G, K}, 1, 10, K}});
    p->OptimizeFrames(ofCleanup, crNone, dtNearest, 8);
    EXPECT_FALSE(p->FrameAt(0)->IsTransparent());
    EXPECT_TRUE(p->FrameAt(1)->IsTransparent());
}

TEST(GifOptimize, TrimClearsAFrameTransparentEverywhere)
{
    auto p = Build(6, 6, {{1, 1, 4, 4, {K}, 1, 10, K}, {0, 0, 6, 6, {K, K, K, K, K, K, K, K, G}, 1, 10, K}});
    TrimTransparentEdges(*p->FrameAt(0));
    EXPECT_TRUE(p->FrameAt(0)->IsBlank());
    EXPECT_EQ(p->FrameAt(0)->ControlExtension(), nullptr);
    TrimTransparentEdges(*p->FrameAt(1));
    EXPECT_EQ(p->FrameAt(1)->FrameRect(), Bounds(2, 1, 1, 1));
    EXPECT_EQ(p->FrameAt(1)->PixelIndexAt(0, 0), G);
}

TEST(GifOptimize, ReductionMethodIsCheckedOnlyWithoutCleanup)
{
    auto p = Build(4, 4, {{0, 0, 4, 4, {R}, 1, 10}, {0, 0, 4, 4, {G}, 1, 10}});
    try {
        p->OptimizeFrames(ofReduceColors, crGivenPalette, dtNearest, 8);
        FAIL() << "no error";
    } catch (const GIFException& e) {
        EXPECT_STREQ(e.what(), "Invalid reduction method");
    }
    EXPECT_NO_THROW(p->OptimizeFrames(kAll, crGivenPalette, dtNearest, 8));
    EXPECT_NO_THROW(p->OptimizeFrames(ofReduceColors, crOctree, dtNearest, 8));
    TGifPicture empty;
    EXPECT_NO_THROW(empty.OptimizeFrames(ofReduceColors, crGivenPalette, dtNearest, 8));
}

TEST(GifOptimize, ToolMadeAnimationsShowTheSameAndDoNotGrow)
{
    if (!HaveImageMagick() || !HaveTool("gifsicle"))
        GTEST_SKIP() << "ImageMagick or gifsicle missing";
    TempDir dir("gifopt-tools");
    testsupport::RunOptions quiet;
    quiet.KeepErrors = false;
    auto run = [&](std::vector<std::string> argv) { ASSERT_EQ(RunWith(argv, quiet).ExitCode, 0) << argv[0]; };
    // Full frames of moving shapes, the same with ImageMagick's own layer optimising, shapes on
    // a transparent canvas cleared after each frame, and gifsicle's frames with every disposal.
    const std::vector<std::string> shapes = {"-size",
                                             "60x40",
                                             "xc:white",
                                             "(",
                                             "+clone",
                                             "-fill",
                                             "red",
                                             "-draw",
                                             "rectangle 5,5 20,20",
                                             ")",
                                             "(",
                                             "+clone",
                                             "-fill",
                                             "blue",
                                             "-draw",
                                             "circle 40,20 40,30",
                                             ")",
                                             "(",
                                             "+clone",
                                             "-fill",
                                             "lime",
                                             "-draw",
                                             "rectangle 25,0 50,12",
                                             ")",
                                             "(",
                                             "-clone",
                                             "0",
                                             ")",
                                             "(",
                                             "-clone",
                                             "0",
                                             ")"};
    auto convert = [&](std::vector<std::string> options, const std::string& out) {
        std::vector<std::string> argv{"convert", "-delay", "7"};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.insert(argv.end(), shapes.begin(), shapes.end());
        argv.insert(argv.end(), {"-loop", "3", dir / out});
        run(argv);
    };
    convert({}, "im_full.gif");
    run({"convert", dir / "im_full.gif", "-layers", "optimize", dir / "im_layers.gif"});
    run({"convert",
         "-dispose",
         "Background",
         "-delay",
         "12",
         "-size",
         "30x30",
         "xc:none",
         "-fill",
         "red",
         "-draw",
         "circle 10,10 10,4",
         "(",
         "-size",
         "30x30",
         "xc:none",
         "-fill",
         "blue",
         "-draw",
         "rectangle 12,12 26,26",
         ")",
         "(",
         "-size",
         "30x30",
         "xc:none",
         "-fill",
         "blue",
         "-draw",
         "rectangle 12,12 26,26",
         ")",
         "-loop",
         "0",
         dir / "im_dispose.gif"});
    run({"convert", "-size", "10x10", "xc:red", dir / "f1.gif"});
    run({"convert", "-size", "6x4", "xc:blue", dir / "f2.gif"});
    run({"convert", "-size", "10x10", "xc:none", "-fill", "lime", "-draw", "rectangle 2,2 5,5", dir / "f3.gif"});
    run({"gifsicle", "--loop=2", "--delay=5", dir / "f1.gif", "--disposal=background", dir / "f2.gif", "--position",
         "4,5", dir / "f3.gif", "--disposal=previous", dir / "f1.gif", dir / "f1.gif", "-o", dir / "gs_disposal.gif"});
    run({"gifsicle", "-O3", dir / "im_full.gif", "-o", dir / "gs_o3.gif"});

    for (const char* name : {"im_full.gif", "im_layers.gif", "im_dispose.gif", "gs_disposal.gif", "gs_o3.gif"}) {
        const std::string in = dir / name;
        const auto shown = Timeline(in, dir);
        // Against the file as this codec writes it unchanged: the encoders of the tools that made
        // the files differ from this one by a few bytes, and the viewer keeps the original file
        // when no optimised copy is smaller.
        const int64_t plain = FileSize(OptimizeFile(in, 0, dir / "plain.gif"));
        for (TGifOptimizeFlags options : {kAll, kAllButMerge}) {
            const std::string out = OptimizeFile(in, options, dir / "out.gif");
            EXPECT_EQ(Timeline(out, dir), shown) << name << " options " << int(options);
            EXPECT_LE(FileSize(out), plain) << name << " options " << int(options);
            // The loop count as gifsicle reads it.
            auto info = [&](const std::string& f) {
                std::string text = RunWith({"gifsicle", "--info", f}, quiet).Output;
                size_t at = text.find("loop");
                return at == std::string::npos ? std::string() : text.substr(at, text.find('\n', at) - at);
            };
            EXPECT_EQ(info(out), info(in)) << name;
        }
    }
}

TEST(GifOptimize, MutatedFilesGoThroughTheOptimiser)
{
    std::vector<Bytes> seeds;
    for (const char* name : {"gifsicle_anim.gif", "im16.gif", "gifbuild_ext.gif", "im_mono.gif"})
        seeds.push_back(ReadAll(Fixture(name)));
    std::mt19937 rng(32);
    auto pick = [&](size_t n) { return size_t(std::uniform_int_distribution<size_t>(0, n - 1)(rng)); };
    // A fixed number of mutants, so that the sanitizer build runs the same cases.
    for (int done = 0, total = testsupport::Mutants(1000); done < total; ++done) {
        Bytes b = seeds[size_t(done) % seeds.size()];
        for (int s = 0, steps = 1 + int(pick(4)); s < steps; ++s) {
            switch (pick(3)) {
            case 0: b[pick(b.size())] ^= uint8_t(1u << pick(8)); break;
            case 1: b[pick(b.size())] = uint8_t(pick(256)); break;
            default: b.resize(std::max<size_t>(pick(b.size()) + 1, 14)); break;
            }
        }
        TGifPicture p;
        p.OnCodecWarning = [](TObject*, int, const std::string&) {};
        try {
            MemoryStream s(b);
            p.LoadFromStream(s);
        } catch (const Exception&) {
        }
        int64_t pixels = 0;
        for (int i = 0; i < p.FrameCount(); ++i)
            pixels += p.FrameAt(i)->PixelCount();
        if (pixels > 250000)
            continue;
        try {
            p.OptimizeFrames(done % 2 ? kAll : kAllButMerge, crNone, dtNearest, 8);
            TMemoryStream out;
            p.SaveToStream(out);
            out.SetPosition(0);
            TGifPicture again;
            again.OnCodecWarning = p.OnCodecWarning;
            again.LoadFromStream(out);
        } catch (const Exception&) {
        }
    }
}
