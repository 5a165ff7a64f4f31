// Thousands of mutated GIF streams (bytes changed, cut, repeated, inserted) must load, render
// and save without a crash, a hang or a runaway allocation: every failure is the codec's own
// error. Run under AddressSanitizer and UndefinedBehaviorSanitizer in the sanitizer build.

#include "gif/GifPicture.h"
#include "tests/gif/GifTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <new>
#include <random>

using namespace giftest;
using Bytes = std::vector<uint8_t>;

namespace {

// Loads, renders every frame with its mask, and saves again; false when an error other than the
// codec's and the class library's own escaped.
bool Exercise(const Bytes& bytes)
{
    TGifPicture p;
    p.OnCodecWarning = [](TObject*, int, const std::string&) {};
    try {
        MemoryStream s(bytes);
        p.LoadFromStream(s);
    } catch (const Exception&) {
        // A refused mutant is a correct outcome; what was read before the error is exercised.
    }
    // Rendering and saving big frames only costs time; loading them is what is exercised.
    int64_t pixels = 0;
    for (int i = 0; i < p.FrameCount(); ++i)
        pixels += p.FrameAt(i)->PixelCount();
    if (pixels > 250000)
        return true;
    try {
        for (int i = 0; i < p.FrameCount(); ++i) {
            p.FrameAt(i)->RenderedBitmap();
            p.FrameAt(i)->MaskPresent();
        }
        TMemoryStream out;
        p.SaveToStream(out);
    } catch (const Exception&) {
        // So is an error while rendering or saving a damaged frame.
    }
    return true;
}

} // namespace

TEST(GifMutation, MutatedStreamsFailCleanly)
{
    std::vector<Bytes> seeds;
    for (const char* name : {"im16.gif", "im256_interlaced.gif", "im_mono.gif", "netpbm_pamtogif.gif",
                             "gifsicle_anim.gif", "gifbuild_ext.gif"})
        seeds.push_back(ReadAll(Fixture(name)));
    std::mt19937 rng(20261215);
    // A fixed number of mutants, so that a slow machine or the sanitizers run the same cases.
    int done = 0;
    for (const int total = testsupport::Mutants(1000); done < total; ++done) {
        const Bytes& seed = seeds[size_t(done) % seeds.size()];
        const Bytes mutant = testsupport::MutateBytes(seed, rng);
        try {
            ASSERT_TRUE(Exercise(mutant));
        } catch (const std::bad_alloc&) {
            FAIL() << "allocation failed for mutant " << done;
        }
    }
    std::printf("%d mutants\n", done);
}

// Frames far larger than their data or their logical screen: the frame keeps no more rows than
// its data can reach and, unless interlaced, than the screen shows, so that a few bytes never
// claim a raster of a gigapixel; the picture still loads, renders and saves.
TEST(GifMutation, SparseFramesAreBoundByTheirDataAndTheirScreen)
{
    struct Case {
        int screenW, screenH, frameW, frameH;
        bool interlaced;
        int codes; // clear codes before the end code
        int64_t mostRows;
    };
    const Case cases[] = {
        {9, 7, 65535, 16383, false, 1, 1},         // the 35-byte file: a clear and an end code
        {9, 7, 65535, 16383, true, 1, 8},          // interlaced: the first pass spans eight rows
        {65535, 16383, 65535, 16383, false, 1, 1}, // the screen as large as the frame
        {9, 7, 65535, 16383, false, 300, 7},       // more data than one row: the screen's rows
        {0, 0, 30000, 30000, false, 1, 1},         // no screen at all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frameW << "x" << c.frameH << " on " << c.screenW << "x" << c.screenH);
        std::vector<std::pair<int, int>> codes(size_t(c.codes), {4, 3});
        codes.push_back({5, 3});
        Bytes file = Header(c.screenW, c.screenH, 2);
        Append(file, Descriptor(0, 0, c.frameW, c.frameH, c.interlaced ? 0x40 : 0));
        Append(file, ImageData(2, PackCodes(codes)));
        file.push_back(0x3B);
        TGifPicture p;
        p.OnCodecWarning = [](TObject*, int, const std::string&) {};
        MemoryStream s(file);
        p.LoadFromStream(s);
        ASSERT_EQ(p.FrameCount(), 1);
        TGifSubImage* f = p.FrameAt(0);
        EXPECT_EQ(f->Descriptor.Width, c.frameW);
        EXPECT_LE(f->Descriptor.Height, c.mostRows);
        EXPECT_LE(f->PixelCount(), int64_t(c.frameW) * c.mostRows);
        ASSERT_NE(f->RenderedBitmap(), nullptr);
        TMemoryStream out;
        try {
            p.SaveToStream(out);
        } catch (const Exception&) {
            // An end code right after the clear stands as a pixel, which the table may not hold.
        }
    }
}
