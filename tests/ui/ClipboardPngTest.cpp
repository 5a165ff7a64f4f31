// Another program's PNG taken as the clipboard's bitmap: the picture as ImageMagick drew it,
// transparent parts on white, too large a picture refused, and damaged PNG files (a fixed set
// of mutants) give no bitmap or a whole one, never a crash.

#include "platform/graphics/Bitmap.h"
#include "platform/ui/Clipboard.h"
#include "platform/ui/Forms.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

using namespace testsupport;

namespace {

class ClipboardPng : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Application->Initialize(); }

    // A PNG made by ImageMagick: left half opaque blue, right half fully transparent.
    std::vector<uint8_t> HalfTransparent()
    {
        std::string png = dir / "half.png";
        RunResult r = testsupport::Run(
            {"convert", "-size", "20x30", "xc:blue", "(", "-size", "20x30", "xc:none", ")", "+append", "png32:" + png});
        EXPECT_EQ(r.ExitCode, 0) << r.Output;
        return ReadAll(png);
    }

    static std::unique_ptr<TBitmap> Read(const std::vector<uint8_t>& bmp)
    {
        auto b = std::make_unique<TBitmap>();
        b->LoadFromFile(WriteTemp(bmp));
        return b;
    }
    static std::string WriteTemp(const std::vector<uint8_t>& bytes)
    {
        static TempDir temp("clipbmp");
        std::string path = temp / "c.bmp";
        WriteAll(path, bytes);
        return path;
    }

    TempDir dir{"clippng"};
};

uint32_t Crc(const uint8_t* p, size_t n)
{
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x)
{
    for (int i = 0; i < 4; ++i)
        v[at + size_t(i)] = uint8_t(x >> (24 - 8 * i));
}

} // namespace

TEST_F(ClipboardPng, APngBecomesA24BitBitmapWithItsTransparencyOnWhite)
{
    if (!HaveTool("convert"))
        GTEST_SKIP() << "no ImageMagick";
    std::vector<uint8_t> bmp = PngToBitmapFile(HalfTransparent());
    ASSERT_FALSE(bmp.empty());
    std::unique_ptr<TBitmap> b = Read(bmp);
    EXPECT_EQ(b->Width(), 40);
    EXPECT_EQ(b->Height(), 30);
    EXPECT_EQ(b->BitsPerPixel(), 24);
    EXPECT_EQ(b->GetPixelColor(5, 5) & 0xFFFFFF, clBlue);
    EXPECT_EQ(b->GetPixelColor(35, 25) & 0xFFFFFF, clWhite);
}

TEST_F(ClipboardPng, AntialiasedEdgesLieOnWhiteRoundedToTheNearestLevel)
{
    if (!HaveTool("convert") || !HaveTool("stream"))
        GTEST_SKIP() << "no ImageMagick";
    for (const char* kind : {"png32", "png64"}) {
        SCOPED_TRACE(kind);
        // A half-transparent disc with soft edges, in 8 or 16 bits a sample.
        std::string png = dir / "disc.png";
        RunResult r = testsupport::Run({"convert", "-size", "100x60", "xc:none", "-fill", "#3080c0b0", "-draw",
                                        "circle 50,30 50,5", std::string(kind) + ":" + png});
        ASSERT_EQ(r.ExitCode, 0) << r.Output;
        // ImageMagick's samples of the PNG, 16 bits each; the test blends them over white itself.
        std::string raw = dir / "disc.rgba";
        ASSERT_EQ(testsupport::Run({"stream", "-map", "rgba", "-storage-type", "short", png, raw}).ExitCode, 0);
        std::vector<uint8_t> samples = ReadAll(raw);
        ASSERT_EQ(samples.size(), size_t(100 * 60 * 4 * 2));
        std::unique_ptr<TBitmap> b = Read(PngToBitmapFile(ReadAll(png)));
        ASSERT_EQ(b->Width(), 100);
        int soft = 0, off = 0;
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 100; ++x) {
                const uint8_t* p = &samples[size_t(y * 100 + x) * 8];
                auto sample = [&](int i) { return uint64_t(p[2 * i] | p[2 * i + 1] << 8); };
                const uint64_t a = sample(3);
                soft += a > 0 && a < 65535;
                // The nearest 8-bit level of c a + 65535 (65535 - a), in units of 65535 x 257.
                auto level = [&](int i) { return (sample(i) * a + 65535 * (65535 - a) + 8421247) / 16842495; };
                const TColor want = TColor(level(0) | level(1) << 8 | level(2) << 16);
                off += (b->GetPixelColor(x, y) & 0xFFFFFF) != want;
            }
        EXPECT_GT(soft, 100);
        EXPECT_EQ(off, 0);
    }
}

TEST_F(ClipboardPng, TooLargeAPictureAndNoPngGiveNoBitmap)
{
    if (!HaveTool("convert"))
        GTEST_SKIP() << "no ImageMagick";
    // The header claims 20000 x 20000 pixels (its checksum made to fit): refused before any
    // pixel memory is taken.
    std::vector<uint8_t> png = HalfTransparent();
    ASSERT_GT(png.size(), 33u);
    Put32(png, 16, 20000);
    Put32(png, 20, 20000);
    Put32(png, 29, Crc(&png[12], 17));
    EXPECT_TRUE(PngToBitmapFile(png).empty());
    EXPECT_TRUE(PngToBitmapFile({}).empty());
    EXPECT_TRUE(PngToBitmapFile({'B', 'M', 0, 0}).empty());
}

TEST_F(ClipboardPng, DamagedPngFilesGiveNoBitmapOrAWholeOne)
{
    if (!HaveTool("convert"))
        GTEST_SKIP() << "no ImageMagick";
    const std::vector<uint8_t> good = HalfTransparent();
    ASSERT_FALSE(good.empty());
    std::mt19937 gen(43);
    for (int m = 0; m < 400; ++m) {
        std::vector<uint8_t> bad = good;
        switch (m % 4) {
        case 0: // a few bytes changed
            for (int k = 0; k < 1 + m % 5; ++k)
                bad[gen() % bad.size()] = uint8_t(gen());
            break;
        case 1: // cut short
            bad.resize(gen() % bad.size());
            break;
        case 2: // a byte changed in the header and its checksum kept right
            bad[16 + gen() % 13] = uint8_t(gen());
            Put32(bad, 29, Crc(&bad[12], 17));
            break;
        default: // a run of bytes repeated
        {
            size_t at = gen() % bad.size(), n = 1 + gen() % 64;
            std::vector<uint8_t> run(bad.begin() + long(at), bad.begin() + long(std::min(bad.size(), at + n)));
            bad.insert(bad.begin() + long(at), run.begin(), run.end());
        }
        }
        std::vector<uint8_t> bmp = PngToBitmapFile(bad);
        if (bmp.empty())
            continue;
        std::unique_ptr<TBitmap> b = Read(bmp);
        EXPECT_GT(b->Width(), 0) << "mutant " << m;
        EXPECT_LE(int64_t(b->Width()) * b->Height(), int64_t(64) * 1024 * 1024) << "mutant " << m;
    }
}
