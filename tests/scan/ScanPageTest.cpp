// A scanned page put together from frames as a backend might send them: short and overlong
// frames, planes of a three-pass scan, and parameters no picture can be made of.

#include "platform/scan/ScanPage.h"
#include "tests/support/TestSupport.h"

#include "platform/graphics/Bitmap.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>

// The largest single request made of operator new since the test last cleared it: what a page
// holds for its lines is counted here.
static std::atomic<size_t> largestNew{0};

void* operator new(size_t size)
{
    size_t seen = largestNew.load(std::memory_order_relaxed);
    while (size > seen && !largestNew.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {}
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
// The compiler takes the free of a block that its own operator new gave for a mismatch.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

// The kind is stored as the integer a backend may write, also one the enumeration does not name.
SANE_Parameters Params(int kind, int ppl, int bpl, int lines, int depth, bool last = true)
{
    SANE_Parameters p{};
    std::memcpy(&p.format, &kind, sizeof kind);
    p.last_frame = last ? SANE_TRUE : SANE_FALSE;
    p.pixels_per_line = ppl;
    p.bytes_per_line = bpl;
    p.lines = lines;
    p.depth = depth;
    return p;
}

void Feed(TScanPage& page, const std::vector<uint8_t>& bytes, size_t portion)
{
    for (size_t i = 0; i < bytes.size(); i += portion)
        page.Append(bytes.data() + i, std::min(portion, bytes.size() - i));
}

TEST(ScanPage, HalfLinesAndBytesPastTheLastLineAreDropped)
{
    // 2 pixels a line padded to 4 bytes; 3 lines announced, 3.5 lines and more sent.
    TScanPage page;
    page.BeginFrame(Params(SANE_FRAME_GRAY, 2, 4, 3, 8));
    std::vector<uint8_t> bytes = {10, 20, 0, 0, 30, 40, 0, 0, 50, 60, 0, 0, 70, 80, 0, 0, 90, 99};
    Feed(page, bytes, 3);
    auto bmp = page.Picture();
    ASSERT_EQ(bmp->Height(), 3);
    EXPECT_EQ(bmp->GetPixelColor(1, 2), RGB(60, 60, 60));

    TScanPage shortPage;
    shortPage.BeginFrame(Params(SANE_FRAME_GRAY, 2, 4, 3, 8));
    Feed(shortPage, {1, 2, 0, 0, 3, 4}, 1);
    EXPECT_EQ(shortPage.Picture()->Height(), 1);
}

// A line's padding is counted off as it comes, however long the backend says its lines are:
// the page holds the pixels of one line, not the announced line.
TEST(ScanPage, PaddingOfAnyLengthCostsNothing)
{
    const size_t limit = size_t(1) << 20;
    {
        // 3 gray pixels in lines of 1003 bytes, in portions that cut pixels and padding alike.
        largestNew = 0;
        TScanPage page;
        page.BeginFrame(Params(SANE_FRAME_GRAY, 3, 1003, 2, 8));
        std::vector<uint8_t> bytes(2006, 0xEE);
        bytes[0] = 10, bytes[1] = 20, bytes[2] = 30;
        bytes[1003] = 40, bytes[1004] = 50, bytes[1005] = 60;
        Feed(page, bytes, 7);
        auto bmp = page.Picture();
        ASSERT_EQ(bmp->Height(), 2);
        EXPECT_EQ(bmp->GetPixelColor(0, 0), RGB(10, 10, 10));
        EXPECT_EQ(bmp->GetPixelColor(2, 1), RGB(60, 60, 60));
        EXPECT_LT(largestNew.load(), limit);
    }
    {
        // 4 pixels a line announced with 436 MB a line, and the frame ends before any pixel.
        largestNew = 0;
        TScanPage page;
        page.BeginFrame(Params(SANE_FRAME_GRAY, 4, 436 << 20, 1, 8));
        Feed(page, {1, 2}, 1);
        EXPECT_LT(largestNew.load(), limit);
        try {
            page.Picture();
            ADD_FAILURE() << "a picture";
        } catch (const EScanError& e) {
            EXPECT_EQ(e.Message(), "The scanner sent no picture.");
        }
    }
}

TEST(ScanPage, ThreePassPlanesComeInAnyOrder)
{
    TScanPage page;
    page.BeginFrame(Params(SANE_FRAME_BLUE, 1, 1, 1, 8, false));
    Feed(page, {30}, 1);
    page.BeginFrame(Params(SANE_FRAME_RED, 1, 1, 1, 8, false));
    Feed(page, {10}, 1);
    page.BeginFrame(Params(SANE_FRAME_GREEN, 1, 1, 1, 8));
    Feed(page, {20}, 1);
    EXPECT_EQ(page.Picture()->GetPixelColor(0, 0), RGB(10, 20, 30));
}

TEST(ScanPage, OneBitColourSetsFullIntensity)
{
    // Three pixels of three 1-bit samples: 101 011 110, first sample in the top bit.
    TScanPage page;
    page.BeginFrame(Params(SANE_FRAME_RGB, 3, 2, 1, 1));
    Feed(page, {0b10101111, 0b00000000}, 2);
    auto bmp = page.Picture();
    EXPECT_EQ(bmp->BitsPerPixel(), 24);
    EXPECT_EQ(bmp->GetPixelColor(0, 0), RGB(255, 0, 255));
    EXPECT_EQ(bmp->GetPixelColor(1, 0), RGB(0, 255, 255));
    EXPECT_EQ(bmp->GetPixelColor(2, 0), RGB(255, 255, 0));
}

TEST(ScanPage, ParametersWithoutAPictureAreRefused)
{
    struct Case {
        const char* name;
        std::vector<SANE_Parameters> frames;
    };
    const Case cases[] = {
        {"unknown kind", {Params(7, 4, 4, 1, 8)}},
        {"kind 8", {Params(8, 4, 4, 1, 8)}},
        {"negative kind", {Params(-1, 4, 4, 1, 8)}},
        {"long line, hand scanner", {Params(SANE_FRAME_GRAY, 8, INT32_MAX, -1, 8)}},
        {"long line, no lines", {Params(SANE_FRAME_GRAY, 8, INT32_MAX, 0, 8)}},
        {"line past the limit", {Params(SANE_FRAME_GRAY, 8, int(TScanPage::kMaxBytes) + 1, -1, 8)}},
        {"depth 4", {Params(SANE_FRAME_GRAY, 4, 4, 1, 4)}},
        {"no pixels", {Params(SANE_FRAME_GRAY, 0, 4, 1, 8)}},
        {"negative line", {Params(SANE_FRAME_GRAY, 4, -4, 1, 8)}},
        {"line too short", {Params(SANE_FRAME_RGB, 4, 11, 1, 8)}},
        {"16-bit line too short", {Params(SANE_FRAME_GRAY, 4, 7, 1, 16)}},
        {"too large", {Params(SANE_FRAME_GRAY, 65536, 65536, 65536, 8)}},
        {"largest int", {Params(SANE_FRAME_RGB, INT32_MAX, INT32_MAX, INT32_MAX, 16)}},
        {"gray twice", {Params(SANE_FRAME_GRAY, 4, 4, 1, 8, false), Params(SANE_FRAME_GRAY, 4, 4, 1, 8)}},
        {"plane twice", {Params(SANE_FRAME_RED, 4, 4, 1, 8, false), Params(SANE_FRAME_RED, 4, 4, 1, 8)}},
        {"planes differ", {Params(SANE_FRAME_RED, 4, 4, 1, 8, false), Params(SANE_FRAME_GREEN, 5, 5, 1, 8)}},
        {"plane after gray", {Params(SANE_FRAME_GRAY, 4, 4, 1, 8, false), Params(SANE_FRAME_BLUE, 4, 4, 1, 8)}},
    };
    for (const Case& c : cases) {
        TScanPage page;
        EXPECT_THROW(
            {
                for (const SANE_Parameters& p : c.frames)
                    page.BeginFrame(p);
            },
            EScanError)
            << c.name;
    }
    TScanPage empty;
    empty.BeginFrame(Params(SANE_FRAME_GRAY, 4, 4, -1, 8));
    Feed(empty, {1, 2, 3}, 3);
    EXPECT_THROW(empty.Picture(), EScanError);
}

// A fixed number of random frames: each gives a picture of its whole lines or a clear error.
TEST(ScanPage, RandomFramesNeverCrash)
{
    std::mt19937 rng(31);
    const int kinds[] = {SANE_FRAME_GRAY, SANE_FRAME_RGB, SANE_FRAME_RED, SANE_FRAME_GREEN, SANE_FRAME_BLUE, 7, 8, -1};
    const int depths[] = {1, 8, 16, 0, 2};
    int pictures = 0;
    for (int n = 0, total = testsupport::Mutants(2000); n < total; ++n) {
        TScanPage page;
        try {
            int frames = 1 + int(rng() % 3);
            for (int f = 0; f < frames; ++f) {
                int ppl = int(rng() % 40) - 2;
                int bpl = int(rng() % 200) - 2;
                int lines = int(rng() % 30) - 2;
                page.BeginFrame(Params(kinds[rng() % 8], ppl, bpl, lines, depths[rng() % 5], f == frames - 1));
                std::vector<uint8_t> bytes(rng() % 3000);
                for (uint8_t& b : bytes)
                    b = uint8_t(rng());
                Feed(page, bytes, 1 + rng() % 500);
            }
            auto bmp = page.Picture();
            ASSERT_GT(bmp->Width(), 0);
            ASSERT_GT(bmp->Height(), 0);
            ++pictures;
        } catch (const EScanError&) {
        }
    }
    EXPECT_GT(pictures, 50);
}

} // namespace
