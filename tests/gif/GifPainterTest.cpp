// The animation painter: paint times with an injected clock (delays, speeds, loop counts),
// disposal compositing against ImageMagick's coalesced frames, and the life of asynchronous
// painters that run in threads of their own.

#include "gif/GifPainter.h"
#include "platform/graphics/Canvas.h"
#include "tests/gif/GifTestSupport.h"
#include "tests/gif/PainterClock.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace giftest;

namespace {

// Frames of 2 x 2 with the given delays (-1: no control extension); a looping extension with
// loops when loops >= 0.
std::unique_ptr<TGifPicture> Animation(const std::vector<int>& delays, int loops)
{
    auto p = std::make_unique<TGifPicture>();
    p->GlobalTable().AppendColor(clRed);
    p->GlobalTable().AppendColor(clBlue);
    for (size_t i = 0; i < delays.size(); ++i) {
        auto f = std::make_unique<TGifSubImage>(p.get());
        f->SetFrameRect(0, 0, 2, 2);
        std::fill(f->Pixels(), f->Pixels() + 4, uint8_t(i & 1));
        if (i == 0 && loops >= 0) {
            auto loop = std::make_unique<TGifLoopExtension>(f.get());
            loop->LoopCount = uint16_t(loops);
            f->Extensions().Add(loop.release());
        }
        if (delays[i] >= 0) {
            auto g = std::make_unique<TGifGraphicControlExtension>(f.get());
            g->SetDelayTime(uint16_t(delays[i]));
            f->Extensions().Add(g.release());
        }
        p->AppendFrame(f.release());
    }
    return p;
}

// The threads of this process. The count of /proc/self/status is taken in one go; a listing of
// /proc/self/task can skip a live thread while others end during the walk.
int ThreadCount()
{
    int n = 0;
    if (FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f))
            if (std::sscanf(line, "Threads: %d", &n) == 1)
                break;
        std::fclose(f);
    }
    return n;
}

} // namespace

TEST(GifPainter, PaintTimesFollowDelaysAndSpeed)
{
    struct Case {
        std::vector<int> delays;
        int loops;
        int speed;
        TGifDrawFlags flags;
        std::vector<int64_t> shownAt; // ms after the start
    };
    const TGifDrawFlags anim = dfAnimate | dfLoop;
    const Case cases[] = {
        // 0 or no control extension: 10 units; 1 and 2: 3 units; 12 ms a unit.
        {{0, -1, 1, 2, 50}, -1, 100, anim, {12, 132, 252, 288, 324}},
        {{10, 10}, -1, 200, anim, {6, 66}},
        {{10, 10}, -1, 50, anim, {24, 264}},
        // Speed 0: a synchronous painter waits 12 s a frame.
        {{10, 10}, -1, 0, anim, {12000, 24000}},
        // Count 3 plays three times in all; count 0 once when synchronous; without dfLoop once.
        {{5, 5}, 3, 100, anim, {12, 72, 132, 192, 252, 312}},
        {{5, 5}, 0, 100, anim, {12, 72}},
        {{5, 5}, 3, 100, dfAnimate, {12, 72}},
        {{5, 5}, 0, 100, anim | dfLoopForever, {}},
        // Without dfAnimate only the first frame is painted.
        {{5, 5}, -1, 100, dfLoop, {12}},
    };
    for (const Case& c : cases) {
        ClockScope scope;
        auto p = Animation(c.delays, c.loops);
        p->SetPlaybackSpeed(c.speed);
        std::vector<int64_t> times;
        const int64_t start = scope.clock.Now();
        p->OnFrameShown = [&](TObject* sender) {
            times.push_back(scope.clock.Now() - start);
            // An endless animation is stopped after a while.
            if (times.size() >= 7)
                static_cast<TGifPainter*>(sender)->Halt();
        };
        TBitmap target;
        target.SetPixelFormat(pf24bit);
        target.SetSize(4, 4);
        TGifPainter* variable = reinterpret_cast<TGifPainter*>(1);
        EXPECT_EQ(p->StartPainter(&variable, target.Canvas(), Rect(0, 0, 4, 4), c.flags), nullptr);
        EXPECT_EQ(variable, nullptr);
        if (c.flags & dfLoopForever)
            EXPECT_EQ(times.size(), 7u);
        else
            EXPECT_EQ(times, c.shownAt) << c.delays.size() << " frames, speed " << c.speed;
        EXPECT_EQ(p->PainterCount(), 0);
    }
}

TEST(GifPainter, ComposedFramesMatchImageMagick)
{
    ClockScope scope;
    TGifPicture p;
    p.LoadFromFile(Fixture("gifsicle_anim.gif"));
    const auto expected = ReadAll(Fixture("gifsicle_anim.coalesced.rgba"));
    const int w = p.ScreenWidth(), h = p.ScreenHeight();
    ASSERT_EQ(expected.size(), size_t(w) * h * 4 * 3);
    TBitmap target;
    target.SetPixelFormat(pf24bit);
    target.SetSize(w, h);
    int frame = 0, mismatches = 0, compared = 0;
    // Compared where something defined shows: the frame's own opaque pixels, and its transparent
    // pixels where an earlier frame lay (what that frame's disposal left). Screen areas no frame
    // ever covered are undefined: ImageMagick fills them its own way, the painter keeps the
    // target's content.
    p.OnFrameShown = [&](TObject*) {
        TGifSubImage* f = p.FrameAt(frame);
        const TRect r = f->FrameRect();
        auto earlier = [&](int x, int y) {
            for (int i = 0; i < frame; ++i) {
                const TRect q = p.FrameAt(i)->FrameRect();
                if (x >= q.Left && x < q.Right && y >= q.Top && y < q.Bottom)
                    return true;
            }
            return false;
        };
        for (int y = r.Top; y < r.Bottom; ++y)
            for (int x = r.Left; x < r.Right; ++x) {
                const uint8_t* e = expected.data() + ((size_t(frame) * h + y) * w + x) * 4;
                const bool clear = f->IsTransparent() &&
                                   f->PixelIndexAt(x - r.Left, y - r.Top) == f->ControlExtension()->TransparentIndex();
                if (e[3] == 0 || (clear && !earlier(x, y)))
                    continue;
                ++compared;
                const TColor c = target.GetPixelColor(x, y);
                const bool bad = GetRValue(c) != e[0] || GetGValue(c) != e[1] || GetBValue(c) != e[2];
                if (bad && mismatches < 5)
                    ADD_FAILURE() << "frame " << frame << " at " << x << "," << y << " got " << std::hex << c
                                  << " want " << int(e[0]) << "," << int(e[1]) << "," << int(e[2]);
                mismatches += bad;
            }
        ++frame;
    };
    TGifPainter* variable = nullptr;
    p.StartPainter(&variable, target.Canvas(), Rect(0, 0, w, h), dfAnimate | dfTransparent);
    EXPECT_EQ(frame, 3);
    EXPECT_GT(compared, 150);
    EXPECT_EQ(mismatches, 0);
}

TEST(GifPainter, EventsAndCanvasCheck)
{
    ClockScope scope;
    auto p = Animation({5, 5, 5}, -1);
    std::vector<int> shown;
    p->OnFrameShown = [&](TObject* sender) {
        auto* painter = static_cast<TGifPainter*>(sender);
        shown.push_back(painter->ActiveFrame);
        // Jumping from frame 0 straight to frame 2.
        if (painter->ActiveFrame == 0)
            painter->ActiveFrame = 2;
    };
    int runEnds = 0;
    p->OnRunEnd = [&](TObject*) { ++runEnds; };
    TBitmap target;
    target.SetSize(2, 2);
    TGifPainter* variable = nullptr;
    p->StartPainter(&variable, target.Canvas(), Rect(0, 0, 2, 2), dfAnimate | dfCheckCanvas);
    EXPECT_EQ(shown, (std::vector<int>{0, 2}));
    EXPECT_EQ(runEnds, 1);
    // An empty rectangle starts nothing.
    EXPECT_EQ(p->StartPainter(&variable, target.Canvas(), Rect(0, 0, 0, 2), dfAnimate), nullptr);
}

TEST(GifPainter, AsynchronousPaintersEndWithTheirPictures)
{
    const int threadsBefore = ThreadCount();
    std::vector<std::unique_ptr<TGifPicture>> pictures;
    std::vector<std::unique_ptr<TBitmap>> targets;
    for (int i = 0; i < 8; ++i) {
        pictures.push_back(Animation({1, 1, 1}, 0));
        targets.push_back(std::make_unique<TBitmap>());
        targets.back()->SetPixelFormat(pf24bit);
        targets.back()->SetSize(4, 4);
        pictures.back()->DrawFlags = dfAsync | dfAnimate | dfLoop;
        pictures.back()->DrawInto(targets.back()->Canvas(), Rect(0, 0, 4, 4));
    }
    // DrawInto waited for the first frame of each.
    for (auto& p : pictures) {
        ASSERT_NE(p->DrawPainter(), nullptr);
        EXPECT_TRUE(p->DrawPainter()->Painted());
    }
    for (int i = 0; i < 20; ++i)
        CheckSynchronize(5);
    pictures[0]->SetPlaybackSpeed(300);
    pictures[1]->StopDrawPainter();
    EXPECT_EQ(pictures[1]->DrawPainter(), nullptr);
    pictures.clear();
    for (int i = 0; i < 50 && ThreadCount() > threadsBefore; ++i)
        CheckSynchronize(10);
    EXPECT_EQ(ThreadCount(), threadsBefore);
}

TEST(GifPainter, AnimationHoldsItsFramesOnce)
{
    // A frame's bitmap that the painter made only to show it goes once it is shown; one that was
    // there before (the first frame's, made by whoever showed the picture) stays; the frames
    // still show their own colours.
    ClockScope scope;
    auto p = Animation({5, 5, 5}, -1);
    ASSERT_NE(p->FrameAt(0)->RenderedBitmap(), nullptr);
    std::vector<TColor> colours;
    TBitmap target;
    target.SetPixelFormat(pf24bit);
    target.SetSize(2, 2);
    std::vector<bool> heldWhileShown;
    p->OnFrameShown = [&](TObject* sender) {
        colours.push_back(target.GetPixelColor(1, 1));
        heldWhileShown.push_back(p->FrameAt(static_cast<TGifPainter*>(sender)->ActiveFrame)->CachedBitmap() != nullptr);
    };
    TGifPainter* variable = nullptr;
    p->StartPainter(&variable, target.Canvas(), Rect(0, 0, 2, 2), dfAnimate);
    EXPECT_EQ(colours, (std::vector<TColor>{clRed, clBlue, clRed}));
    EXPECT_EQ(heldWhileShown, (std::vector<bool>{true, false, false}));
    EXPECT_NE(p->FrameAt(0)->CachedBitmap(), nullptr);
    EXPECT_EQ(p->FrameAt(1)->CachedBitmap(), nullptr);
    EXPECT_EQ(p->FrameAt(2)->CachedBitmap(), nullptr);
}
