// Drawing GIF frames and pictures: frame placement on the target, tiling, drawing through the
// transparency mask, the picture's draw paths, and animations composed frame by frame with
// every disposal method (hand-worked screens of four pixels).

#include "gif/GifPainter.h"
#include "platform/graphics/Canvas.h"
#include "platform/ui/Forms.h"
#include "tests/gif/GifTestSupport.h"
#include "tests/gif/PainterClock.h"

#include <gtest/gtest.h>

#include <functional>

using namespace giftest;

namespace {

// Indices of the 2-bit gray table that Header() writes.
constexpr TColor Gray[4] = {RGB(0, 0, 0), RGB(85, 85, 85), RGB(170, 170, 170), RGB(255, 255, 255)};

struct Frame {
    int left, top, width, height;
    std::vector<int> pixels; // colour indices, row after row
    int disposal = 1;
    int transparent = -1; // transparent index, or -1
    int delay = 5;
};

// LZW data that stays at 3-bit codes: a clear code in front of every pixel, so the decoder's
// table never grows.
std::vector<uint8_t> UncompressedData(const std::vector<int>& pixels)
{
    std::vector<std::pair<int, int>> codes;
    for (int p : pixels) {
        codes.emplace_back(4, 3);
        codes.emplace_back(p, 3);
    }
    codes.emplace_back(5, 3);
    return ImageData(2, PackCodes(codes));
}

std::vector<uint8_t> GifBytes(int width, int height, const std::vector<Frame>& frames)
{
    std::vector<uint8_t> out = Header(width, height, 2);
    for (const Frame& f : frames) {
        Append(out, ControlExtension(f.disposal, f.delay, f.transparent));
        Append(out, Descriptor(f.left, f.top, f.width, f.height));
        Append(out, UncompressedData(f.pixels));
    }
    out.push_back(0x3B);
    return out;
}

std::unique_ptr<TGifPicture> Picture(int width, int height, const std::vector<Frame>& frames)
{
    auto p = std::make_unique<TGifPicture>();
    MemoryStream stream(GifBytes(width, height, frames));
    p->LoadFromStream(stream);
    return p;
}

std::unique_ptr<TBitmap> Target(int width, int height, TColor fill)
{
    auto b = std::make_unique<TBitmap>();
    b->SetPixelFormat(pf24bit);
    b->SetSize(width, height);
    b->Canvas().Brush().SetColor(fill);
    b->Canvas().FillRect(Rect(0, 0, width, height));
    return b;
}

std::vector<TColor> Row(const TBitmap& b, int y, int width)
{
    std::vector<TColor> row;
    for (int x = 0; x < width; ++x)
        row.push_back(b.GetPixelColor(x, y) & 0xFFFFFF);
    return row;
}

} // namespace

TEST(GifDraw, MapToTargetRectScalesFromTheLogicalScreen)
{
    struct Case {
        int screenW, screenH;
        TRect frame; // left, top, width, height
        TRect target;
        TRect expected;
    };
    const Case cases[] = {
        {10, 10, {2, 3, 4, 5}, {0, 0, 10, 10}, {2, 3, 6, 8}},
        {10, 10, {2, 3, 4, 5}, {0, 0, 20, 20}, {4, 6, 12, 16}},
        {10, 10, {2, 3, 4, 5}, {5, 5, 15, 15}, {7, 8, 11, 13}},
        // 4/3 rounds to 1, 8/3 to 3.
        {3, 3, {1, 1, 1, 1}, {0, 0, 4, 4}, {1, 1, 3, 3}},
        // A screen of width and height 0 takes its extent from the frames.
        {0, 0, {2, 2, 2, 2}, {0, 0, 8, 8}, {4, 4, 8, 8}},
    };
    for (const Case& c : cases) {
        const int n = c.frame.Right * c.frame.Bottom;
        auto p = Picture(c.screenW, c.screenH,
                         {{c.frame.Left, c.frame.Top, c.frame.Right, c.frame.Bottom, std::vector<int>(n, 1)}});
        ASSERT_EQ(p->FrameCount(), 1);
        EXPECT_EQ(p->FrameAt(0)->MapToTargetRect(c.target), c.expected)
            << "screen " << c.screenW << "x" << c.screenH << " target width " << c.target.Width();
    }
}

TEST(GifDraw, TilesRepeatTheScreenAndClipTheLast)
{
    // 10 x 10 frame, light gray but for a white pixel at (0,0) and a dark one at (4,4).
    std::vector<int> pixels(100, 2);
    pixels[0] = 3;
    pixels[44] = 1;
    auto p = Picture(10, 10, {{0, 0, 10, 10, pixels}});
    p->DrawFlags = dfTile;
    auto target = Target(25, 25, clRed);
    p->Draw(target->Canvas(), Rect(0, 0, 25, 25));
    for (int ty = 0; ty < 3; ++ty)
        for (int tx = 0; tx < 3; ++tx) {
            EXPECT_EQ(target->GetPixelColor(tx * 10, ty * 10), Gray[3]) << tx << "," << ty;
            EXPECT_EQ(target->GetPixelColor(tx * 10 + 4, ty * 10 + 4), Gray[1]) << tx << "," << ty;
        }
    EXPECT_EQ(target->GetPixelColor(24, 23), Gray[2]);
}

TEST(GifDraw, TransparentPixelsKeepTheTarget)
{
    // A 2 x 1 frame: light gray, then the transparent index.
    auto p = Picture(2, 1, {{0, 0, 2, 1, {2, 3}, 1, 3}});
    struct Case {
        TGifDrawFlags flags;
        TRect rect;
        std::vector<TColor> row0;
    };
    const Case cases[] = {
        {dfTransparent, Rect(0, 0, 2, 1), {Gray[2], clRed}},
        {0, Rect(0, 0, 2, 1), {Gray[2], Gray[3]}},
        // Stretched through the mask.
        {dfTransparent, Rect(0, 0, 4, 2), {Gray[2], Gray[2], clRed, clRed}},
        {dfTransparent, Rect(1, 0, 3, 1), {clRed, Gray[2], clRed, clRed}},
    };
    for (const Case& c : cases) {
        p->DrawFlags = c.flags;
        auto target = Target(4, 2, clRed);
        target->Canvas().SetTextColor(clLime);
        target->Canvas().SetBkColor(clNavy);
        p->Draw(target->Canvas(), c.rect);
        std::vector<TColor> expected = c.row0;
        expected.resize(4, clRed);
        EXPECT_EQ(Row(*target, 0, 4), expected) << "flags " << c.flags << " width " << c.rect.Width();
        EXPECT_EQ(target->Canvas().TextColor(), clLime);
        EXPECT_EQ(target->Canvas().BkColor(), clNavy);
    }
}

TEST(GifDraw, OneFrameNeverStartsAPainter)
{
    auto p = Picture(2, 1, {{0, 0, 2, 1, {1, 2}}});
    p->DrawFlags = dfAsync | dfAnimate | dfLoop;
    auto target = Target(2, 1, clRed);
    p->Draw(target->Canvas(), Rect(0, 0, 2, 1));
    EXPECT_EQ(p->DrawPainter(), nullptr);
    EXPECT_EQ(p->PainterCount(), 0);
    EXPECT_EQ(Row(*target, 0, 2), (std::vector<TColor>{Gray[1], Gray[2]}));
}

// Each row is the target after a frame was shown; R is the target's own colour, which the
// transparent painting restores for disposal 2 (the others fill with the background, index 0).
TEST(GifDraw, AnimationsComposeWithEveryDisposal)
{
    const TColor R = clRed, B = Gray[0], d = Gray[1], l = Gray[2], w = Gray[3];
    struct Case {
        const char* name;
        std::vector<Frame> frames;
        TGifDrawFlags flags;
        std::vector<std::vector<TColor>> shown;
    };
    auto base = [](int disposal) { return Frame{0, 0, 4, 1, {1, 1, 1, 1}, disposal}; };
    auto middle = [](int disposal) { return Frame{1, 0, 2, 1, {2, 2}, disposal}; };
    const Frame last{2, 0, 2, 1, {3, 3}, 1};
    const TGifDrawFlags anim = dfAnimate;
    const Case cases[] = {
        {"keep", {base(1), middle(1), last}, anim, {{d, d, d, d}, {d, l, l, d}, {d, l, w, w}}},
        {"unspecified", {base(0), middle(0), last}, anim, {{d, d, d, d}, {d, l, l, d}, {d, l, w, w}}},
        {"background", {base(1), middle(2), last}, anim, {{d, d, d, d}, {d, l, l, d}, {d, B, w, w}}},
        {"background, transparent",
         {base(1), middle(2), last},
         anim | dfTransparent,
         {{d, d, d, d}, {d, l, l, d}, {d, R, w, w}}},
        {"previous", {base(1), middle(3), last}, anim, {{d, d, d, d}, {d, l, l, d}, {d, d, w, w}}},
        // A frame to restore after one restored to the background paints on the saved copy.
        {"previous after background", {base(2), middle(3), last}, anim, {{d, d, d, d}, {B, l, l, B}, {B, B, w, w}}},
        // Transparent pixels show what lies below.
        {"transparent pixel",
         {base(1), {1, 0, 2, 1, {2, 0}, 1, 0}, {0, 0, 4, 1, {0, 0, 0, 3}, 1, 0}},
         anim | dfTransparent,
         {{d, d, d, d}, {d, l, d, d}, {d, l, d, w}}},
        // Without dfAnimate only the first frame is painted.
        {"still", {base(1), middle(1), last}, dfTransparent, {{d, d, d, d}}},
    };
    for (const Case& c : cases) {
        ClockScope scope;
        auto p = Picture(4, 1, c.frames);
        ASSERT_EQ(p->FrameCount(), int(c.frames.size())) << c.name;
        auto target = Target(4, 1, R);
        std::vector<std::vector<TColor>> shown;
        p->OnFrameShown = [&](TObject*) { shown.push_back(Row(*target, 0, 4)); };
        TGifPainter* variable = nullptr;
        EXPECT_EQ(p->StartPainter(&variable, target->Canvas(), Rect(0, 0, 4, 1), c.flags), nullptr);
        EXPECT_EQ(shown, c.shown) << c.name;
    }
}

TEST(GifDraw, PaintedOnAStretchedTarget)
{
    ClockScope scope;
    auto p = Picture(2, 1, {{0, 0, 2, 1, {1, 1}, 1}, {1, 0, 1, 1, {2}, 2}, {0, 0, 1, 1, {3}, 1}});
    auto target = Target(8, 2, clRed);
    std::vector<std::vector<TColor>> shown;
    p->OnFrameShown = [&](TObject*) { shown.push_back(Row(*target, 1, 8)); };
    TGifPainter* variable = nullptr;
    p->StartPainter(&variable, target->Canvas(), Rect(2, 0, 6, 2), dfAnimate);
    const TColor R = clRed, B = Gray[0], d = Gray[1], l = Gray[2], w = Gray[3];
    const std::vector<std::vector<TColor>> expected{
        {R, R, d, d, d, d, R, R}, {R, R, d, d, l, l, R, R}, {R, R, w, w, B, B, R, R}};
    EXPECT_EQ(shown, expected);
}

TEST(GifDraw, NestedDrawDrawsNothing)
{
    ClockScope scope;
    auto p = Picture(2, 1, {{0, 0, 2, 1, {1, 1}, 1}, {0, 0, 2, 1, {2, 2}, 1}});
    p->DrawFlags = dfAnimate | dfDirect;
    auto target = Target(2, 1, clRed);
    auto other = Target(2, 1, clRed);
    int shown = 0;
    p->OnFrameShown = [&](TObject*) {
        ++shown;
        p->Draw(other->Canvas(), Rect(0, 0, 2, 1));
    };
    p->Draw(target->Canvas(), Rect(0, 0, 2, 1));
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(Row(*target, 0, 2), (std::vector<TColor>{Gray[2], Gray[2]}));
    EXPECT_EQ(Row(*other, 0, 2), (std::vector<TColor>{clRed, clRed}));
}

TEST(GifDraw, DrawingAgainKeepsTheRunningPainter)
{
    const std::vector<Frame> frames{{0, 0, 2, 1, {1, 1}, 1, -1, 2}, {0, 0, 2, 1, {2, 2}, 1, -1, 2}};
    const TGifDrawFlags anim = dfAsync | dfAnimate | dfLoop | dfLoopForever;

    // On the backing bitmap: the first draw waits for the first frame and shows it; later draws
    // show the backing bitmap and keep the painter.
    auto backed = Picture(2, 1, frames);
    backed->DrawFlags = anim;
    auto target = Target(4, 2, clRed);
    backed->Draw(target->Canvas(), Rect(0, 0, 2, 1));
    TGifPainter* first = backed->DrawPainter();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->Painted());
    EXPECT_EQ(target->GetPixelColor(0, 0), Gray[1]);
    backed->Draw(target->Canvas(), Rect(0, 0, 2, 1));
    EXPECT_EQ(backed->DrawPainter(), first);
    backed->StopAllPainters();
    EXPECT_EQ(backed->DrawPainter(), nullptr);
    EXPECT_EQ(backed->PainterCount(), 0);

    // Straight on the canvas: the same rectangle keeps the painter, another one replaces it.
    auto direct = Picture(2, 1, frames);
    direct->DrawFlags = anim | dfDirect;
    direct->Draw(target->Canvas(), Rect(0, 0, 2, 1));
    first = direct->DrawPainter();
    ASSERT_NE(first, nullptr);
    direct->Draw(target->Canvas(), Rect(0, 0, 2, 1));
    EXPECT_EQ(direct->DrawPainter(), first);
    direct->Draw(target->Canvas(), Rect(0, 0, 4, 2));
    ASSERT_NE(direct->DrawPainter(), nullptr);
    EXPECT_EQ(direct->DrawPainter()->TargetRect(), Rect(0, 0, 4, 2));
    EXPECT_EQ(direct->PainterCount(), 1);
    for (int i = 0; i < 200 && target->GetPixelColor(3, 1) == clRed; ++i)
        CheckSynchronize(5);
    EXPECT_NE(target->GetPixelColor(3, 1), clRed);
    direct->StopAllPainters();
    EXPECT_EQ(direct->DrawPainter(), nullptr);
    EXPECT_EQ(direct->PainterCount(), 0);
}

// A screen of width 0 tiles by the frames' extent, also where disposal 2 restores the tiles.
TEST(GifDraw, TilesOfAScreenWithoutExtent)
{
    ClockScope scope;
    auto p = Picture(0, 0, {{0, 0, 2, 1, {1, 1}, 1}, {1, 0, 1, 1, {2}, 2}, {1, 0, 1, 1, {3}, 1}});
    auto target = Target(4, 1, clRed);
    std::vector<std::vector<TColor>> shown;
    p->OnFrameShown = [&](TObject*) { shown.push_back(Row(*target, 0, 4)); };
    TGifPainter* variable = nullptr;
    p->StartPainter(&variable, target->Canvas(), Rect(0, 0, 4, 1), dfAnimate | dfTile);
    const TColor d = Gray[1], l = Gray[2], w = Gray[3];
    const std::vector<std::vector<TColor>> expected{{d, d, d, d}, {d, l, d, l}, {d, w, d, w}};
    EXPECT_EQ(shown, expected);
}

// The backing bitmap of an animation, and the painter's bitmaps with it, take the size of the
// area it is shown in, not that of a huge logical screen.
TEST(GifDraw, BackingBitmapIsNoLargerThanWhereItIsShown)
{
    const std::vector<Frame> frames{{0, 0, 2, 1, {1, 1}, 2, -1, 2}, {0, 0, 2, 1, {2, 2}, 2, -1, 2}};
    auto p = Picture(3000, 2000, frames);
    p->DrawFlags = dfAsync | dfAnimate | dfLoop | dfLoopForever;
    auto target = Target(6, 4, clRed);
    p->Draw(target->Canvas(), Rect(0, 0, 6, 4));
    ASSERT_NE(p->DrawPainter(), nullptr);
    EXPECT_EQ(p->DrawPainter()->TargetRect(), Rect(0, 0, 6, 4));
    TBitmap* backing = p->FirstFrameBitmap();
    ASSERT_NE(backing, nullptr);
    EXPECT_EQ(backing->Width(), 6);
    EXPECT_EQ(backing->Height(), 4);
    p->StopAllPainters();

    // A screen of no size is as large as its frames: the animation shows.
    auto z = Picture(0, 0, frames);
    z->DrawFlags = dfAsync | dfAnimate | dfLoop | dfLoopForever;
    auto small = Target(2, 1, clRed);
    z->Draw(small->Canvas(), Rect(0, 0, 2, 1));
    EXPECT_EQ(small->GetPixelColor(0, 0), Gray[1]);
    z->StopAllPainters();
    TBitmap* first = z->FirstFrameBitmap();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->Width(), 2);
    EXPECT_EQ(first->GetPixelColor(1, 0), Gray[1]);
}

// A painter's event handler may stop, empty, reload or destroy the picture: the calls return,
// and the next picture shows.
TEST(GifDraw, PainterEventsMayStopAndReloadThePicture)
{
    ClockScope scope;
    const std::vector<Frame> frames{{0, 0, 2, 1, {1, 1}, 1, -1, 2}, {0, 0, 2, 1, {2, 2}, 1, -1, 2}};
    using Call = std::function<void(std::unique_ptr<TGifPicture>&)>;
    const std::vector<std::pair<const char*, Call>> calls{
        {"RemoveAll", [](auto& p) { p->RemoveAll(); }},
        {"StopAllPainters", [](auto& p) { p->StopAllPainters(); }},
        {"StopDrawPainter", [](auto& p) { p->StopDrawPainter(); }},
        {"destroy", [](auto& p) { p.reset(); }},
        {"LoadFromStream",
         [&](auto& p) {
             MemoryStream next(GifBytes(2, 1, {frames[1], frames[0], frames[1]}));
             p->LoadFromStream(next);
         }},
    };
    for (const auto& [name, call] : calls) {
        auto p = Picture(2, 1, frames);
        p->DrawFlags = dfAsync | dfAnimate;
        auto target = Target(2, 1, clRed);
        bool returned = false;
        p->OnRunEnd = [&, call = call](TObject*) {
            call(p);
            returned = true;
        };
        p->Draw(target->Canvas(), Rect(0, 0, 2, 1));
        for (int i = 0; i < 2000 && !returned; ++i)
            CheckSynchronize(5);
        EXPECT_TRUE(returned) << name;
        if (!p)
            continue;
        EXPECT_EQ(p->PainterCount(), 0) << name;
        if (std::string(name) == "LoadFromStream") {
            // The next picture plays when it is drawn again.
            EXPECT_EQ(p->FrameCount(), 3);
            p->OnRunEnd = nullptr;
            target->Canvas().Brush().SetColor(clRed);
            target->Canvas().FillRect(Rect(0, 0, 2, 1));
            p->Draw(target->Canvas(), Rect(0, 0, 2, 1));
            EXPECT_EQ(target->GetPixelColor(0, 0), Gray[2]);
            p->StopAllPainters();
        }
    }
}

// Drawn again right after a change, an animation starts afresh instead of keeping the painter
// that the change halted.
TEST(GifDraw, DrawingRightAfterAChangeDrawsTheNewState)
{
    const std::vector<Frame> frames{{0, 0, 2, 1, {1, 1}, 1, -1, 2}, {0, 0, 2, 1, {2, 2}, 1, -1, 2}};
    auto p = Picture(2, 1, frames);
    p->DrawFlags = dfAsync | dfAnimate | dfLoop | dfLoopForever;
    auto target = Target(2, 1, clRed);
    p->Draw(target->Canvas(), Rect(0, 0, 2, 1));
    TGifPainter* first = p->DrawPainter();
    ASSERT_NE(first, nullptr);
    // A change halts the painter and drops the backing bitmap.
    p->DropDrawing();
    target->Canvas().Brush().SetColor(clRed);
    target->Canvas().FillRect(Rect(0, 0, 2, 1));
    p->Draw(target->Canvas(), Rect(0, 0, 2, 1));
    ASSERT_NE(p->DrawPainter(), nullptr);
    EXPECT_FALSE(p->DrawPainter()->Terminated());
    EXPECT_NE(target->GetPixelColor(0, 0), clRed);
    p->StopAllPainters();
}

// Last in this program: the application's quit request cannot be taken back.
TEST(GifDraw, QuitRequestEndsASynchronousPainter)
{
    ClockScope scope;
    Application->Initialize();
    auto p = Picture(2, 1, {{0, 0, 2, 1, {1, 1}, 1}, {0, 0, 2, 1, {2, 2}, 1}});
    auto target = Target(2, 1, clRed);
    int shown = 0;
    p->OnFrameShown = [&](TObject* sender) {
        if (++shown == 3)
            Application->Terminate();
        // Guards the test against a painter that would not stop.
        if (shown > 20)
            static_cast<TGifPainter*>(sender)->Halt();
    };
    TGifPainter* variable = nullptr;
    p->StartPainter(&variable, target->Canvas(), Rect(0, 0, 2, 1), dfAnimate | dfLoop | dfLoopForever);
    EXPECT_EQ(shown, 3);
    EXPECT_TRUE(Application->Terminated());
    EXPECT_EQ(p->PainterCount(), 0);

    // Once quitting, drawing an animation renders and paints nothing: the wait for the first
    // frame ends at once and the painter ends before its first step.
    auto quitting = Picture(2, 1, {{0, 0, 2, 1, {1, 1}, 1}, {0, 0, 2, 1, {2, 2}, 1}});
    quitting->DrawFlags = dfAsync | dfAnimate | dfLoop | dfLoopForever;
    auto other = Target(2, 1, clRed);
    quitting->Draw(other->Canvas(), Rect(0, 0, 2, 1));
    for (int i = 0; i < 50; ++i)
        CheckSynchronize(5);
    EXPECT_EQ(quitting->FrameAt(0)->CachedBitmap(), nullptr);
    EXPECT_EQ(other->GetPixelColor(0, 0), clRed);
    quitting->StopAllPainters();
    EXPECT_EQ(quitting->PainterCount(), 0);
}
