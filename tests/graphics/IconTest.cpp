// Icons: the image nearest to 32 x 32 is chosen and drawn through its mask (or alpha) like
// ImageMagick flattens it on white; hostile files raise "Icon image is not valid".

#include "platform/graphics/Icon.h"
#include "TestSupport.h"

#include <cstdio>
#include <new>
#include <random>

using namespace gfxtest;

namespace {

std::unique_ptr<TIcon> LoadIcon(const std::vector<uint8_t>& bytes)
{
    TReadOnlyMemoryStream s(bytes.data(), int64_t(bytes.size()));
    auto icon = std::make_unique<TIcon>();
    icon->LoadFromStream(s);
    return icon;
}

void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

} // namespace

TEST(Icon, DrawsThroughItsMaskLikeImageMagick)
{
    for (const char* name : {"icon32", "icon8", "icon2"}) {
        TIcon icon;
        icon.LoadFromFile(Fixture(std::string(name) + ".ico"));
        EXPECT_EQ(icon.Width(), 32) << name;
        EXPECT_EQ(icon.Height(), 32) << name;
        EXPECT_TRUE(icon.Transparent());
        std::unique_ptr<TBitmap> flat = icon.ToBitmap(clWhite);
        EXPECT_EQ(MaxDifference(*flat, ReadPpm(Fixture(std::string(name) + ".ref.ppm"))), 0) << name;
    }
}

TEST(Icon, KeepsTheTargetWhereTransparentAndSavesItsBytes)
{
    TIcon icon;
    icon.LoadFromFile(Fixture("icon8.ico"));
    TBitmap target;
    target.SetPixelFormat(pf24bit);
    target.SetSize(64, 64);
    target.Canvas().Brush().SetColor(clGreen);
    target.Canvas().FillRect(Rect(0, 0, 64, 64));
    target.Canvas().StretchDraw(Rect(0, 0, 64, 64), &icon);
    EXPECT_EQ(target.GetPixelColor(0, 0), clGreen);    // corner: transparent
    EXPECT_EQ(target.GetPixelColor(31, 31), clYellow); // the square in the middle
    TMemoryStream saved;
    icon.SaveToStream(saved);
    EXPECT_EQ(saved.Bytes(), testsupport::ReadAll(Fixture("icon8.ico")));
    // An icon is not a bitmap: copying one into a bitmap is the class library's error.
    TBitmap b;
    try {
        b.Assign(&icon);
        FAIL() << "no error";
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "Cannot assign a TIcon to a TBitmap");
    }
}

TEST(Icon, HostileFilesAreRefused)
{
    std::vector<uint8_t> good = testsupport::ReadAll(Fixture("icon8.ico"));
    ASSERT_NO_THROW(LoadIcon(good));
    auto with = [&](size_t at, uint32_t v) {
        std::vector<uint8_t> f = good;
        Put32(f, at, v);
        return f;
    };
    uint32_t imageOffset = uint32_t(good[18]) | (uint32_t(good[19]) << 8);
    std::vector<std::vector<uint8_t>> cases{
        {},
        {0, 0, 1, 0},
        with(0, 0x00050000),                                  // not an icon type
        with(4, 0xFFFF),                                      // more entries than the file holds
        with(6 + 12, 0x7FFFFFF0),                             // image offset past the end
        with(6 + 8, 0x7FFFFFFF),                              // image size past the end
        with(imageOffset + 4, 100000),                        // width
        with(imageOffset + 8, 0x7FFFFFFE),                    // height
        with(imageOffset + 14, 0x00030003),                   // bit count 3
        std::vector<uint8_t>(good.begin(), good.end() - 200), // truncated
    };
    // An icon holding only a PNG image.
    std::vector<uint8_t> png = good;
    png[imageOffset] = 0x89;
    png[imageOffset + 1] = 'P';
    png[imageOffset + 2] = 'N';
    png[imageOffset + 3] = 'G';
    cases.push_back(png);
    for (size_t i = 0; i < cases.size(); ++i) {
        try {
            LoadIcon(cases[i]);
            ADD_FAILURE() << "case " << i << " loaded";
        } catch (const EInvalidGraphic& e) {
            EXPECT_STREQ(e.what(), "Icon image is not valid") << "case " << i;
        }
    }
}

// Mutated icons (bytes changed, cut, repeated, inserted) load and draw or are refused with the
// reader's error, never a crash, an overflow or a runaway allocation.
TEST(Icon, MutatedFilesFailCleanly)
{
    std::vector<std::vector<uint8_t>> seeds;
    for (const char* name : {"icon2.ico", "icon8.ico", "icon32.ico"})
        seeds.push_back(testsupport::ReadAll(Fixture(name)));
    seeds.push_back(testsupport::ReadAll(testsupport::Fixture("metafile/dot.ico")));
    TBitmap target;
    target.SetPixelFormat(pf24bit);
    target.SetSize(40, 40);
    std::mt19937 rng(20261217);
    // A fixed number of mutants, so that a slow machine or the sanitizers run the same cases.
    int done = 0, loaded = 0;
    for (const int total = testsupport::Mutants(1000); done < total; ++done) {
        const std::vector<uint8_t> mutant = testsupport::MutateBytes(seeds[size_t(done) % seeds.size()], rng);
        try {
            std::unique_ptr<TIcon> icon = LoadIcon(mutant);
            ++loaded;
            target.Canvas().Draw(2, 2, icon.get());
            TMemoryStream out;
            icon->SaveToStream(out);
        } catch (const Exception&) {
            // A refused mutant is a correct outcome.
        } catch (const std::bad_alloc&) {
            FAIL() << "allocation failed for mutant " << done;
        }
    }
    std::printf("%d mutants, %d loaded\n", done, loaded);
    EXPECT_GT(loaded, 0);
}
