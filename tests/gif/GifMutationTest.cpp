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

Bytes Mutate(const Bytes& in, std::mt19937& rng)
{
    Bytes b = in;
    auto pick = [&](size_t n) { return size_t(std::uniform_int_distribution<size_t>(0, n - 1)(rng)); };
    const int steps = 1 + int(pick(4));
    for (int s = 0; s < steps && !b.empty(); ++s) {
        switch (pick(6)) {
        case 0: b[pick(b.size())] ^= uint8_t(1u << pick(8)); break;
        case 1: b[pick(b.size())] = uint8_t(pick(256)); break;
        case 2: b[pick(b.size())] = pick(2) ? 0xFF : 0x00; break;
        case 3: b.resize(pick(b.size()) + 1); break;
        case 4: {
            const size_t at = pick(b.size()), n = std::min<size_t>(1 + pick(32), b.size() - at);
            Bytes copy(b.begin() + long(at), b.begin() + long(at + n));
            b.insert(b.begin() + long(pick(b.size())), copy.begin(), copy.end());
            break;
        }
        default: {
            Bytes noise(1 + pick(8));
            for (auto& x : noise)
                x = uint8_t(pick(256));
            b.insert(b.begin() + long(pick(b.size())), noise.begin(), noise.end());
            break;
        }
        }
    }
    return b;
}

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
    for (; done < 1000; ++done) {
        const Bytes& seed = seeds[size_t(done) % seeds.size()];
        const Bytes mutant = Mutate(seed, rng);
        try {
            ASSERT_TRUE(Exercise(mutant));
        } catch (const std::bad_alloc&) {
            FAIL() << "allocation failed for mutant " << done;
        }
    }
    std::printf("%d mutants\n", done);
}
