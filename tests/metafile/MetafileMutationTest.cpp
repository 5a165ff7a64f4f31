// Mutated metafiles (bytes changed, cut, repeated, inserted) of both kinds load, draw, save and
// convert or are refused as no valid metafile, never a crash, an overflow, a hang or a runaway
// allocation. Run under AddressSanitizer and UndefinedBehaviorSanitizer in the sanitizer build.

#include "MetafileTestSupport.h"
#include "platform/graphics/Metafile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <new>
#include <random>

namespace {

// Loads, draws at a small size and mirrored, saves, and saves as the other kind; counts the
// mutants that loaded.
void Exercise(const std::vector<uint8_t>& bytes, TBitmap& target, int& loaded)
{
    TMetafile m;
    if (!LoadOrRefuse(bytes, m))
        return;
    ++loaded;
    try {
        m.Draw(target.Canvas(), Rect(0, 0, 32, 24));
        m.Draw(target.Canvas(), Rect(31, 23, 0, 0));
        TMemoryStream out;
        m.SaveToStream(out);
        m.SetEnhanced(!m.Enhanced());
        TMemoryStream converted;
        m.SaveToStream(converted);
    } catch (const EInvalidGraphic&) {
        // A damaged picture may be refused when it is saved; that is a correct outcome too.
    }
}

void RunMutants(const std::vector<std::vector<uint8_t>>& seeds, uint32_t seed)
{
    auto target = BlankBitmap(32, 24);
    std::mt19937 rng(seed);
    // A fixed number of mutants, so that a slow machine or the sanitizers run the same cases.
    int done = 0, loaded = 0;
    for (const int total = testsupport::Mutants(300); done < total; ++done) {
        const std::vector<uint8_t> mutant = testsupport::MutateBytes(seeds[size_t(done) % seeds.size()], rng);
        try {
            Exercise(mutant, *target, loaded);
        } catch (const std::bad_alloc&) {
            FAIL() << "allocation failed for mutant " << done;
        }
    }
    std::printf("%d mutants, %d loaded\n", done, loaded);
    EXPECT_GT(loaded, 0);
}

} // namespace

TEST(MetafileMutation, MutatedEnhancedMetafilesFailCleanly)
{
    RunMutants({ReadFixture("shapes.emf"), ReadFixture("mixed.emf")}, 20261219);
}

TEST(MetafileMutation, MutatedWindowsMetafilesFailCleanly)
{
    RunMutants({ReadFixture("shapes.wmf"), ReadFixture("mixed.wmf")}, 20261220);
}
