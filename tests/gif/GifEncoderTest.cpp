// The LZW and run-length encoders: exact bytes for small cases, byte identity with giflib's
// gifbuild for LZW, and decoding of run-length output by giflib, netpbm and ImageMagick.

#include "gif/GifEncoder.h"
#include "gif/GifLzwDecoder.h"
#include "tests/gif/EncoderTools.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <type_traits>

using namespace enctest;
using testsupport::HaveTool;
using testsupport::TempDir;

namespace {

// Each test turns a raster into GIF image data through Encode, which runs WriteGifRaster into a
// memory stream and returns the bytes. The bytes are then checked in one of three ways: against
// literal expected bytes, by decoding them back with DecodeGifRaster, or against the image data of
// a file that gifbuild builds from the same raster. MakeRaster draws every raster from a seeded
// generator, so each case gives the same pixels on every run. For the external decoders the data
// is wrapped into a whole GIF file, and each tool's RGB output is compared with the raster
// expanded through TestColor. A test is skipped when none of its tools are installed.
std::vector<uint8_t> Encode(TGifEncoding encoding, int bits, int width, int height, bool interlaced,
                            const std::vector<uint8_t>& raster, int colors)
{
    TMemoryStream out;
    // An empty raster goes in as a null pointer rather than the data of an empty vector; the
    // width-0 cases below pass an empty raster.
    WriteGifRaster(out, encoding, bits, width, height, interlaced, raster.empty() ? nullptr : raster.data(), colors);
    return out.Bytes();
}

// Raster shapes for MakeRaster, from barely compressible (Random) to one repeated index (Flat).
enum Pattern { Random, Gradient, Stripes, Runs, Flat };

// Fills width*height indices row by row, each below colors. Random and Runs depend on the seed;
// Gradient and Stripes depend only on position. For example, Gradient with 5 colours at x=2, y=1
// gives (2+3)%5 = 0, and Stripes at x=7, y=4 gives ((1)^(1))%colors = 0.
std::vector<uint8_t> MakeRaster(Pattern pattern, int width, int height, int colors, unsigned seed)
{
    // The size is computed in size_t so that large width*height products do not overflow int.
    std::vector<uint8_t> raster(size_t(width) * size_t(height));
    std::mt19937 rng(seed);
    size_t i = 0;
    // The run state lives outside both loops, so a run left unfinished at a row's end carries on
    // into the next row.
    int runLeft = 0, runColor = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x, ++i) {
            switch (pattern) {
            case Random: raster[i] = uint8_t(rng() % unsigned(colors)); break;
            case Gradient: raster[i] = uint8_t((x + 3 * y) % colors); break;
            case Stripes: raster[i] = uint8_t(((x / 5) ^ (y / 3)) % colors); break;
            case Runs:
                // Runs of random length (1 to 400) and colour, crossing rows.
                if (runLeft == 0) {
                    runLeft = 1 + int(rng() % 400);
                    runColor = int(rng() % unsigned(colors));
                }
                raster[i] = uint8_t(runColor);
                --runLeft;
                break;
            // Flat uses the highest index, colors-1, so it also tests the top of the table.
            case Flat: raster[i] = uint8_t(colors - 1); break;
            }
        }
    return raster;
}

std::string PatternName(Pattern p)
{
    // The order must match the Pattern enum, because the value indexes this array.
    static const char* names[] = {"random", "gradient", "stripes", "runs", "flat"};
    return names[p];
}

// One raster of a table of cases.
struct RasterCase {
    Pattern pattern;
    int colors, width, height;
    bool interlaced;
    std::string Name() const
    {
        return PatternName(pattern) + " " + std::to_string(colors) + " colours " + std::to_string(width) + "x" +
               std::to_string(height) + (interlaced ? " interlaced" : "");
    }
};

// Smallest bit count whose table holds colors entries, never below 1: 2 gives 1, 37 gives 6 (64
// entries), 256 gives 8.
int TableBitsFor(int colors)
{
    int bits = 1;
    while ((1 << bits) < colors)
        ++bits;
    return bits;
}

// The decoder is called with or without a fill value for pixels the data does not reach, as its
// header declares it; our data reaches every pixel, so the fill never shows.
template <class Decoder>
void CallDecoder(Decoder decode, TStream& in, uint8_t* pixels, int width, int height, bool interlaced,
                 const TGifWarningSink& warn)
{
    // Chosen at compile time: if the decoder accepts the seven-argument form, the fill value 0xEE
    // is passed; otherwise the six-argument form is called.
    if constexpr (std::is_invocable_v<Decoder, TStream&, uint8_t*, int, int, bool, uint8_t, const TGifWarningSink&>)
        decode(in, pixels, width, height, interlaced, uint8_t(0xEE), warn);
    else
        decode(in, pixels, width, height, interlaced, warn);
}

std::vector<uint8_t> DecodeWithOurDecoder(const std::vector<uint8_t>& data, int width, int height, bool interlaced)
{
    // Prefilled with the same 0xEE as the fill, so a pixel the data never reaches fails the
    // comparison wherever the raster holds another index.
    std::vector<uint8_t> pixels(size_t(width) * size_t(height), 0xEE);
    TReadOnlyMemoryStream in(data.data(), int64_t(data.size()));
    std::vector<std::string> warnings;
    CallDecoder(&DecodeGifRaster, in, pixels.data(), width, height, interlaced,
                [&](const std::string& w) { warnings.push_back(w); });
    // gtest builds the streamed message only when the check fails, so front() is read only when at
    // least one warning exists.
    EXPECT_TRUE(warnings.empty()) << warnings.front();
    return pixels;
}

} // namespace

// ---- exact bytes ------------------------------------------------------------------------

TEST(GifEncoder, SmallCasesGiveExactBytes)
{
    struct Case {
        const char* name;
        TGifEncoding encoding;
        int bits, width, height, colors;
        std::vector<uint8_t> raster;
        std::vector<uint8_t> expected;
    };
    // Each expected vector is the minimum code size, then one sub-block with its length byte in
    // front, then the zero block that ends the data.
    const std::vector<Case> cases = {
        // Codes clear (4), 0 and end (5), 3 bits each.
        {"lzw 1x1", geLzw, 2, 1, 1, 4, {0}, {2, 2, 0x44, 0x01, 0}},
        // No pixels: the end code alone in one sub-block.
        {"lzw width 0", geLzw, 2, 0, 5, 4, {}, {2, 1, 0x05, 0}},
        {"rle width 0", geRunLength, 2, 0, 5, 4, {}, {2, 1, 0x05, 0}},
        // A two-colour table still gets code size 2.
        {"lzw 2 colours", geLzw, 1, 1, 1, 2, {1}, {2, 2, 0x4C, 0x01, 0}},
        // A run of 10 right after the clear: runs of 1, 2, 3 and 4 pixels (codes 0, 6, 7, 8;
        // the width grows to 4 bits after the third code).
        {"rle run 10", geRunLength, 2, 10, 1, 4, std::vector<uint8_t>(10, 0), {2, 3, 0x84, 0x8F, 0x05, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Encode(c.encoding, c.bits, c.width, c.height, false, c.raster, c.colors), c.expected) << c.name;
    }
}

TEST(GifEncoder, PixelNotBelowColourCountFails)
{
    // Both encoders must check the index range before writing.
    for (TGifEncoding encoding : {geLzw, geRunLength}) {
        std::vector<uint8_t> raster = {0, 1, 2, 3, 4};
        TMemoryStream out;
        try {
            // The last pixel, 4, equals the colour count 4, so the call has to throw; ADD_FAILURE
            // is reached only if it returns.
            WriteGifRaster(out, encoding, 2, 5, 1, false, raster.data(), 4);
            ADD_FAILURE() << "no error for encoding " << int(encoding);
        } catch (const GIFException& e) {
            EXPECT_STREQ(e.what(), "Color not in color table");
        }
    }
}

TEST(GifEncoder, WriterPacksFullSubBlocks)
{
    // Sizes around multiples of 255. The writer must emit full 255-byte sub-blocks, each led by a
    // length byte, then one shorter block. For 511 that is 2*256 + (1+1) = 514 bytes, with a last
    // length byte of 1.
    for (int n : {254, 255, 256, 510, 511}) {
        TMemoryStream out;
        {
            TGifWriter writer(out);
            std::vector<uint8_t> bytes(size_t(n), 0xAB);
            writer.Write(bytes.data(), n);
            writer.Flush();
        }
        const std::vector<uint8_t>& b = out.Bytes();
        size_t full = size_t(n) / 255, rest = size_t(n) % 255;
        // The expected size counts no zero terminator block, so Flush must not add one.
        ASSERT_EQ(b.size(), full * 256 + (rest ? rest + 1 : 0)) << n;
        for (size_t i = 0; i < full; ++i) {
            EXPECT_EQ(b[i * 256], 255) << n;
        }
        if (rest) {
            EXPECT_EQ(b[full * 256], rest) << n;
        }
    }
    TMemoryStream target;
    TGifWriter writer(target);
    // The writer is output only: reading or seeking it must throw.
    EXPECT_THROW(writer.Read(nullptr, 1), Exception);
    EXPECT_THROW(writer.Seek(0, soFromBeginning), Exception);
}

TEST(GifEncoder, LzwCodeWidthStopsAtTwelveBits)
{
    // A random 256-colour raster fills the table many times over: every clear must restart at
    // 9 bits, and the data must decode back exactly.
    const int w = 300, h = 200;
    // 60000 random pixels with 256 colours and seed 7; at 8 bits each pixel starts from a 9-bit
    // code, so the 4096-entry table fills repeatedly.
    std::vector<uint8_t> raster = MakeRaster(Random, w, h, 256, 7);
    std::vector<uint8_t> data = Encode(geLzw, 8, w, h, false, raster, 256);
    EXPECT_EQ(DecodeWithOurDecoder(data, w, h, false), raster);
}

// Every interlaced height sends all rows in pass order, and both encoders decode back.
TEST(GifEncoder, BothEncodersRoundTripThroughOurDecoder)
{
    // 2 encodings × 2 interlace settings × 17 heights × 3 widths make 204 rasters. Heights 1 to 17
    // cover every mix of the four interlace passes (rows 8k, 8k+4, 4k+2 and 2k+1), including
    // passes that are empty.
    for (TGifEncoding encoding : {geLzw, geRunLength})
        for (bool interlaced : {false, true})
            for (int h = 1; h <= 17; ++h)
                for (int w : {1, 3, 40}) {
                    // Odd heights use Runs and even heights Random, with 5 colours inside an
                    // 8-entry table at 3 bits; the seed h*w varies per size.
                    std::vector<uint8_t> raster = MakeRaster(h % 2 ? Runs : Random, w, h, 5, unsigned(h * w));
                    std::vector<uint8_t> data = Encode(encoding, 3, w, h, interlaced, raster, 8);
                    EXPECT_EQ(DecodeWithOurDecoder(data, w, h, interlaced), raster)
                        << "encoding " << int(encoding) << " interlaced " << interlaced << " " << w << "x" << h;
                }
}

// ---- byte identity with giflib ----------------------------------------------------------

namespace {

// Writes gifbuild's text description: the screen size, a colour map from TestColor, one image at
// 0,0 (interlaced if asked), then the pixels as two hex digits each, one raster row per line.
std::string GifbuildSpec(const std::vector<uint8_t>& raster, int width, int height, int colors, bool interlaced)
{
    std::ostringstream s;
    s << "screen width " << width << "\nscreen height " << height << "\nscreen map\n";
    for (int i = 0; i < colors; ++i) {
        uint8_t r, g, b;
        TestColor(i, r, g, b);
        s << "\trgb " << int(r) << " " << int(g) << " " << int(b) << "\n";
    }
    s << "end\nimage\nimage left 0\nimage top 0\n";
    if (interlaced)
        s << "image interlaced\n";
    s << "image bits " << width << " by " << height << " hex\n";
    // An index is printed as high then low nibble, so 0xAB becomes "ab".
    static const char hex[] = "0123456789abcdef";
    size_t i = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x, ++i)
            s << hex[raster[i] >> 4] << hex[raster[i] & 15];
        s << "\n";
    }
    return s.str();
}

} // namespace

TEST(GifEncoder, LzwOutputMatchesGifbuild)
{
    if (!HaveTool("gifbuild"))
        GTEST_SKIP() << "gifbuild (giflib-tools) not installed";
    const std::vector<RasterCase> cases = {
        {Random, 2, 64, 48, false},
        {Random, 3, 33, 17, false},
        {Random, 4, 100, 80, false},
        {Random, 16, 120, 90, false},
        {Random, 100, 97, 61, false},
        {Random, 256, 64, 64, false},
        // Large enough to fill the table and force clears at every code size.
        {Random, 2, 400, 300, false},
        {Random, 256, 250, 200, false},
        {Random, 37, 300, 200, true},
        {Gradient, 256, 300, 211, false},
        {Gradient, 5, 71, 13, true},
        {Stripes, 8, 200, 150, true},
        {Stripes, 64, 120, 7, true},
        {Runs, 4, 500, 400, false},
        {Flat, 2, 1000, 700, false},
        {Flat, 256, 5, 1, true},
        {Random, 4, 1, 1, false},
        {Runs, 200, 320, 240, true},
    };
    TempDir dir("gifenc");
    int n = 0;
    for (const RasterCase& c : cases) {
        SCOPED_TRACE(c.Name());
        // Seeds start at 1 and differ per case, so the same-shape cases still get different
        // pixels.
        std::vector<uint8_t> raster = MakeRaster(c.pattern, c.width, c.height, c.colors, unsigned(++n));
        std::string spec = GifbuildSpec(raster, c.width, c.height, c.colors, c.interlaced);
        std::string specPath = dir / "spec.txt", gifPath = dir / "ref.gif";
        testsupport::WriteAll(specPath, std::vector<uint8_t>(spec.begin(), spec.end()));
        testsupport::RunOptions toGif{.OutputFile = gifPath, .KeepErrors = false};
        ASSERT_EQ(testsupport::RunWith({"gifbuild", specPath}, toGif).ExitCode, 0);
        // Only the first image's data is compared, so header and colour map bytes from gifbuild
        // play no part.
        std::vector<uint8_t> reference = FirstImageData(testsupport::ReadAll(gifPath));
        ASSERT_FALSE(reference.empty());

        // The table size passed is the power of two from TableBitsFor; for example, 100 colours
        // give 7 bits and 128 entries.
        std::vector<uint8_t> ours =
            Encode(geLzw, TableBitsFor(c.colors), c.width, c.height, c.interlaced, raster, 1 << TableBitsFor(c.colors));
        // The size is compared on its own so that a mismatch reports two numbers; EXPECT_TRUE
        // avoids printing both whole vectors.
        EXPECT_EQ(ours.size(), reference.size());
        EXPECT_TRUE(ours == reference);
    }
}

// ---- run-length output read by the independent decoders ---------------------------------

TEST(GifEncoder, RunLengthOutputDecodesWithIndependentTools)
{
    struct Tool {
        const char* program;
        std::vector<std::string> args; // "IN" and "OUT" are replaced; no OUT: output on stdout
    };
    std::vector<Tool> tools;
    if (HaveTool("gif2rgb"))
        tools.push_back({"gif2rgb", {"gif2rgb", "-1", "-o", "OUT", "IN"}});
    if (HaveTool("giftopnm"))
        tools.push_back({"giftopnm", {"giftopnm", "IN"}});
    if (HaveTool("convert"))
        tools.push_back({"convert", {"convert", "IN", "rgb:OUT"}});
    if (tools.empty())
        GTEST_SKIP() << "no GIF decoding tools installed";

    const std::vector<RasterCase> cases = {
        {Runs, 2, 300, 200, false},     {Runs, 4, 640, 480, true},      {Runs, 16, 500, 300, false},
        {Runs, 256, 400, 300, false},   {Random, 2, 150, 100, false},   {Random, 8, 120, 90, true},
        {Random, 256, 200, 150, false}, {Gradient, 37, 211, 97, false}, {Stripes, 5, 300, 40, true},
        {Flat, 2, 2000, 1500, false},   {Flat, 256, 1200, 900, false},  {Flat, 4, 1, 1, false},
    };
    TempDir dir("gifenc");
    // Seeds start at 101 here, apart from the gifbuild cases.
    int n = 100;
    for (const RasterCase& c : cases) {
        SCOPED_TRACE(c.Name());
        std::vector<uint8_t> raster = MakeRaster(c.pattern, c.width, c.height, c.colors, unsigned(++n));
        int bits = TableBitsFor(c.colors);
        std::vector<uint8_t> data = Encode(geRunLength, bits, c.width, c.height, c.interlaced, raster, 1 << bits);
        std::string gifPath = dir / "rle.gif";
        // WrapImageData turns the bare image data into a complete GIF file that the tools can
        // open.
        testsupport::WriteAll(gifPath, WrapImageData(data, c.width, c.height, bits, c.interlaced));

        // Three bytes per pixel, the same colours the file's table holds through TestColor.
        std::vector<uint8_t> expected;
        expected.reserve(raster.size() * 3);
        for (uint8_t p : raster) {
            uint8_t r, g, b;
            TestColor(p, r, g, b);
            expected.insert(expected.end(), {r, g, b});
        }
        for (const Tool& tool : tools) {
            std::string outPath = dir / "out.raw";
            std::vector<std::string> argv;
            bool toStdout = true;
            for (const std::string& a : tool.args) {
                if (a == "IN")
                    argv.push_back(gifPath);
                else if (a == "OUT" || a == "rgb:OUT") {
                    // Dropping the last three characters ("OUT") keeps any prefix: "OUT" becomes
                    // outPath, and "rgb:OUT" becomes "rgb:" + outPath.
                    argv.push_back(a.substr(0, a.size() - 3) + outPath);
                    toStdout = false;
                } else
                    argv.push_back(a);
            }
            // Tools that name no output file write to stdout, which the run then captures into
            // outPath; otherwise no output file is passed.
            testsupport::RunOptions quiet{.OutputFile = toStdout ? outPath : std::string(), .KeepErrors = false};
            ASSERT_EQ(testsupport::RunWith(argv, quiet).ExitCode, 0) << tool.program;
            std::vector<uint8_t> got = testsupport::ReadAll(outPath);
            if (std::string(tool.program) == "giftopnm") {
                // Strip the "P6\nW H\n255\n" header.
                size_t lines = 0, p = 0;
                // Everything up to and including the third newline is dropped; with the header
                // shown above, the pixel bytes start right after it.
                while (p < got.size() && lines < 3)
                    if (got[p++] == '\n')
                        ++lines;
                // The offset is cast to long for the iterator arithmetic.
                got.erase(got.begin(), got.begin() + long(p));
            }
            EXPECT_EQ(got.size(), expected.size()) << tool.program;
            EXPECT_TRUE(got == expected) << tool.program;
        }
    }
}
