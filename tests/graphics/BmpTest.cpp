// BMP reading and writing: every variant decodes to the pixels ImageMagick reads from it,
// written files read back identical and are read by ImageMagick too, and hostile files are
// refused with EInvalidGraphic.

#include "platform/graphics/Bmp.h"
#include "TestSupport.h"
#include "platform/graphics/Bitmap.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <random>
#include <utility>

using namespace gfxtest;

namespace {

uint32_t Get32(const std::vector<uint8_t>& b, size_t at)
{
    return uint32_t(b[at]) | (uint32_t(b[at + 1]) << 8) | (uint32_t(b[at + 2]) << 16) | (uint32_t(b[at + 3]) << 24);
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

std::unique_ptr<TBitmap> Load(const std::vector<uint8_t>& bytes)
{
    TReadOnlyMemoryStream stream(bytes.data(), int64_t(bytes.size()));
    auto b = std::make_unique<TBitmap>();
    b->LoadFromStream(stream);
    return b;
}
const TBitmap& FromBytes(const std::vector<uint8_t>& bytes)
{
    static std::unique_ptr<TBitmap> last;
    last = Load(bytes);
    return *last;
}

// Keeps the first keep bytes of the info header (and sets its size), dropping the rest.
std::vector<uint8_t> ShortenHeader(std::vector<uint8_t> file, uint32_t keep)
{
    uint32_t size = Get32(file, 14);
    file.erase(file.begin() + 14 + keep, file.begin() + 14 + size);
    Put32(file, 14, keep);
    Put32(file, 10, Get32(file, 10) - (size - keep));
    return file;
}

// Inserts extra zero bytes at the end of the info header (and counts them in its size).
std::vector<uint8_t> LengthenHeader(std::vector<uint8_t> file, uint32_t extra)
{
    uint32_t size = Get32(file, 14);
    file.insert(file.begin() + 14 + size, extra, 0);
    Put32(file, 14, size + extra);
    Put32(file, 10, Get32(file, 10) + extra);
    return file;
}

// A bitmap of the format whose pixels have colourAt's colours.
std::unique_ptr<TBitmap> Painted(TPixelFormat format, int width, int height, TColor (*colourAt)(int x, int y))
{
    auto b = std::make_unique<TBitmap>();
    b->SetPixelFormat(format);
    b->SetSize(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            b->SetPixelColor(x, y, colourAt(x, y));
    return b;
}

} // namespace

struct VariantCase {
    const char* file;
    int tolerance;       // 5- and 6-bit channels may round differently
    TPixelFormat format; // what the bitmap holds after reading
};

class BmpVariant : public ::testing::TestWithParam<VariantCase> {};

TEST_P(BmpVariant, DecodesLikeImageMagick)
{
    const VariantCase& c = GetParam();
    std::string name = c.file;
    TBitmap b;
    b.LoadFromFile(Fixture(name + ".bmp"));
    Ppm ref = ReadPpm(Fixture(name + ".ref.ppm"));
    ASSERT_EQ(b.Width(), 13);
    ASSERT_EQ(b.Height(), 7);
    EXPECT_EQ(b.PixelFormat(), c.format);
    EXPECT_LE(MaxDifference(b, ref), c.tolerance);
}

INSTANTIATE_TEST_SUITE_P(Files, BmpVariant,
                         ::testing::Values(VariantCase{"mono1", 0, pf1bit}, VariantCase{"pal4", 0, pf4bit},
                                           VariantCase{"win_4", 0, pf4bit}, VariantCase{"pal8", 0, pf8bit},
                                           VariantCase{"rle8", 0, pf8bit}, VariantCase{"os2_8", 0, pf8bit},
                                           VariantCase{"os2_24", 0, pf24bit}, VariantCase{"rgb24", 0, pf24bit},
                                           VariantCase{"rgb555", 1, pf15bit}, VariantCase{"rgb565", 1, pf16bit},
                                           VariantCase{"v5_32", 0, pf32bit}),
                         [](const auto& info) { return std::string(info.param.file); });

// Header forms no tool here writes, made from the fixtures by rearranging their bytes.
TEST(Bmp, HeaderVariantsMadeFromFixtures)
{
    Ppm rgbRef = ReadPpm(Fixture("rgb24.ref.ppm"));
    Ppm v5Ref = ReadPpm(Fixture("v5_32.ref.ppm"));
    std::vector<uint8_t> rgb24 = testsupport::ReadAll(Fixture("rgb24.bmp"));
    std::vector<uint8_t> v5 = testsupport::ReadAll(Fixture("v5_32.bmp"));

    // Top-down rows: negative height, rows reversed.
    {
        std::vector<uint8_t> f = rgb24;
        uint32_t off = Get32(f, 10);
        size_t stride = 40; // 13 * 3 padded to 4
        std::vector<uint8_t> pixels(f.begin() + off, f.begin() + off + 7 * stride);
        for (size_t r = 0; r < 7; ++r)
            std::memcpy(f.data() + off + r * stride, pixels.data() + (6 - r) * stride, stride);
        Put32(f, 22, uint32_t(-7));
        EXPECT_EQ(MaxDifference(FromBytes(f), rgbRef), 0) << "top-down";
    }
    // OS/2 2.x: a 64-byte header whose first 40 bytes are the Windows fields.
    EXPECT_EQ(MaxDifference(FromBytes(LengthenHeader(rgb24, 24)), rgbRef), 0) << "OS/2 2.x";
    // V4 (108), V3 (56, with alpha mask) and V2 (52) headers keep the masks inside the header.
    EXPECT_EQ(MaxDifference(FromBytes(ShortenHeader(v5, 108)), v5Ref), 0) << "V4";
    EXPECT_EQ(MaxDifference(FromBytes(ShortenHeader(v5, 56)), v5Ref), 0) << "V3";
    EXPECT_EQ(MaxDifference(FromBytes(ShortenHeader(v5, 52)), v5Ref), 0) << "V2";
    // A 40-byte header followed by the three masks.
    {
        std::vector<uint8_t> f = ShortenHeader(v5, 52);
        Put32(f, 14, 40); // the 12 mask bytes now follow the header
        EXPECT_EQ(MaxDifference(FromBytes(f), v5Ref), 0) << "40 + masks";
    }
    // 16 bits without bit fields is 5:5:5.
    {
        std::vector<uint8_t> f = ShortenHeader(testsupport::ReadAll(Fixture("rgb555.bmp")), 40);
        Put32(f, 30, 0);
        const TBitmap& b = FromBytes(f);
        EXPECT_EQ(b.PixelFormat(), pf15bit);
        EXPECT_LE(MaxDifference(b, ReadPpm(Fixture("rgb555.ref.ppm"))), 1) << "16-bit BI_RGB";
    }
}

namespace {

// A small BMP with a 40-byte header, a colour table and the given pixel bytes.
std::vector<uint8_t> MakeBmp(int width, int height, int bits, uint32_t compression, const std::vector<uint32_t>& colors,
                             const std::vector<uint8_t>& pixels)
{
    std::vector<uint8_t> f(54, 0);
    f[0] = 'B';
    f[1] = 'M';
    uint32_t off = uint32_t(54 + colors.size() * 4);
    Put32(f, 10, off);
    Put32(f, 14, 40);
    Put32(f, 18, uint32_t(width));
    Put32(f, 22, uint32_t(height));
    f[26] = 1;
    f[28] = uint8_t(bits);
    Put32(f, 30, compression);
    Put32(f, 34, uint32_t(pixels.size()));
    Put32(f, 46, uint32_t(colors.size()));
    for (uint32_t c : colors)
        for (int i = 0; i < 4; ++i)
            f.push_back(uint8_t(c >> (8 * i))); // stored as blue, green, red, 0
    f.insert(f.end(), pixels.begin(), pixels.end());
    Put32(f, 2, uint32_t(f.size()));
    return f;
}

std::string Indices(const TBitmap& b)
{
    std::string s;
    for (int y = 0; y < b.Height(); ++y) {
        for (int x = 0; x < b.Width(); ++x)
            s += char('0' + b.GetPixelValue(x, y));
        s += '|';
    }
    return s;
}

} // namespace

TEST(Bmp, RunLengthEncodedByHand)
{
    std::vector<uint32_t> colors{0x000000, 0xFFFFFF, 0x0000FF, 0x00FF00, 0xFF0000};
    // RLE8, 6 x 3, rows bottom-up: bottom row "4 x 1, 2 x 2", then an absolute run "3 4 3"
    // and end of line, then a delta of 2 along the top row, "4" and end of bitmap.
    std::vector<uint8_t> rle8{4, 1, 2, 2, 0, 0, 0, 3, 3, 4, 3, 0, 0, 0, 0, 2, 2, 0, 1, 4, 0, 1};
    const TBitmap& b = FromBytes(MakeBmp(6, 3, 8, 1, colors, rle8));
    EXPECT_EQ(b.PixelFormat(), pf8bit);
    EXPECT_EQ(Indices(b), "004000|343000|111122|");
    // RLE4, 5 x 2: bottom row a run of 5 alternating 1/2, top row absolute "3 4 0".
    std::vector<uint8_t> rle4{5, 0x12, 0, 0, 0, 3, 0x34, 0x00, 0, 1};
    std::unique_ptr<TBitmap> cp = Load(MakeBmp(5, 2, 4, 2, colors, rle4));
    const TBitmap& c = *cp;
    EXPECT_EQ(c.PixelFormat(), pf4bit);
    EXPECT_EQ(Indices(c), "34000|12121|");
    EXPECT_EQ(c.GetPixelColor(0, 0), RGB(0, 0xFF, 0)); // entry 3, stored as blue, green, red
}

// A run-length picture keeps the rows its stream fills, up to the last row in which it sets a
// pixel or ends a line; rows above that no data describes cost nothing. The 1,080-byte file of a
// full colour table and an end-of-bitmap mark declaring 16000 x 16000 loads as one row.
TEST(Bmp, RunLengthRowsThatNoDataFillsAreLeftOut)
{
    std::vector<uint32_t> colors{0x000000, 0xFFFFFF, 0x0000FF, 0x00FF00, 0xFF0000};
    std::vector<uint32_t> full(256, 0x808080);
    struct Case {
        const char* what;
        int width, height, bits;
        std::vector<uint32_t> table;
        std::vector<uint8_t> stream;
        int rows;
        const char* indices; // top row first; nullptr for pictures too wide to spell
    };
    const Case cases[] = {
        {"end of bitmap only, 16000 x 16000", 16000, 16000, 8, full, {0, 1}, 1, nullptr},
        {"RLE4, end of bitmap only", 16000, 16000, 4, colors, {0, 1}, 1, nullptr},
        {"one run in the bottom row", 4, 5, 8, colors, {2, 1, 0, 1}, 1, "1100|"},
        {"a run in the second row", 4, 5, 8, colors, {2, 1, 0, 0, 1, 2, 0, 1}, 2, "2000|1100|"},
        {"a blank row closed by its end of line", 4, 5, 8, colors, {1, 1, 0, 0, 0, 0, 0, 1}, 2, "0000|1000|"},
        {"a delta up two rows, then a run", 4, 5, 8, colors, {0, 2, 1, 2, 3, 4, 0, 1}, 3, "0444|0000|0000|"},
        {"top-down, one run", 4, -5, 8, colors, {2, 3, 0, 1}, 1, "3300|"},
        {"every row filled", 3, 3, 8, colors, {3, 1, 0, 0, 3, 2, 0, 0, 3, 3, 0, 1}, 3, "333|222|111|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> file = MakeBmp(c.width, c.height, c.bits, c.bits == 8 ? 1 : 2, c.table, c.stream);
        if (c.table.size() == 256) {
            EXPECT_EQ(file.size(), 1080u);
        }
        std::unique_ptr<TBitmap> b = Load(file);
        EXPECT_EQ(b->Width(), c.width);
        EXPECT_EQ(b->Height(), c.rows);
        EXPECT_LE(b->ImageSize(), int64_t(c.rows) * ((c.width * c.bits + 31) / 32 * 4));
        if (c.indices) {
            EXPECT_EQ(Indices(*b), c.indices);
        }
    }
}

TEST(Bmp, WrittenFilesReadBackIdentical)
{
    for (TPixelFormat format : {pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit}) {
        auto painted = Painted(format, 11, 5, [](int x, int y) -> TColor { return RGB(x * 23, y * 50, (x + y) * 15); });
        TBitmap& b = *painted;
        TMemoryStream stream;
        b.SaveToStream(stream);
        const std::vector<uint8_t>& f = stream.Bytes();
        int bits = PixelFormatBits(format);
        size_t table = bits <= 8 ? (size_t(4) << bits) : bits == 16 ? 12 : 0;
        EXPECT_EQ(Get32(f, 2), f.size()) << "bfSize, format " << format;
        EXPECT_EQ(Get32(f, 10), 54 + table) << "bfOffBits";
        EXPECT_EQ(Get32(f, 14), 40u) << "biSize";
        stream.SetPosition(0);
        TBitmap back;
        back.LoadFromStream(stream);
        EXPECT_EQ(back.PixelFormat(), format);
        ASSERT_EQ(back.ImageSize(), b.ImageSize());
        EXPECT_EQ(std::memcmp(back.Bits(), b.Bits(), size_t(b.ImageSize())), 0) << "format " << format;
        EXPECT_EQ(back.ColorTable(), b.ColorTable());
    }
}

TEST(Bmp, ResidentFilesAreReadInPlaceUntilFirstChanged)
{
    for (TPixelFormat format : {pf1bit, pf8bit, pf24bit}) {
        auto painted = Painted(format, 13, 4, [](int x, int y) { return (x + y) % 3 ? clBlack : clWhite; });
        TBitmap& b = *painted;
        TMemoryStream stream;
        b.SaveToStream(stream);
        const std::vector<uint8_t> file = stream.Bytes();
        const uint8_t* rows = file.data() + Get32(file, 10);

        TBitmap resident;
        resident.LoadFromResidentMemory(file.data(), file.size());
        const TBitmap& shown = resident;
        EXPECT_EQ(shown.Bits(), rows) << "format " << format;
        EXPECT_EQ(resident.ColorTable(), b.ColorTable());
        TBitmap copy;
        copy.Assign(&resident);
        EXPECT_EQ(std::as_const(copy).Bits(), rows) << "a copy reads in place too";

        // The first change works on a copy of its own; the file and the other bitmap keep theirs.
        resident.SetPixelColor(0, 0, clRed);
        EXPECT_NE(shown.Bits(), rows);
        EXPECT_EQ(std::memcmp(shown.Bits(), rows, size_t(shown.ImageSize() - shown.RowBytes())), 0);
        EXPECT_EQ(file, stream.Bytes()) << "the resident bytes stay as they are";
        EXPECT_EQ(copy.GetPixelColor(0, 0), b.GetPixelColor(0, 0));
        EXPECT_EQ(std::memcmp(std::as_const(copy).Bits(), b.Bits(), size_t(b.ImageSize())), 0);
    }
    // Rows stored otherwise than the bitmap keeps them (top-down here) are decoded as from a stream.
    std::unique_ptr<TBitmap> b =
        Painted(pf24bit, 3, 2, [](int x, int y) { return x == 1 && y == 0 ? clBlue : clWhite; });
    TMemoryStream stream;
    b->SaveToStream(stream);
    std::vector<uint8_t> file = stream.Bytes();
    Put32(file, 22, uint32_t(-2));
    TBitmap topDown;
    topDown.LoadFromResidentMemory(file.data(), file.size());
    EXPECT_EQ(topDown.GetPixelColor(1, 1), clBlue);
    EXPECT_FALSE(std::as_const(topDown).Bits() >= file.data() &&
                 std::as_const(topDown).Bits() < file.data() + file.size());
    // A truncated file is refused as from a stream.
    file.resize(file.size() - 4);
    EXPECT_THROW(TBitmap().LoadFromResidentMemory(file.data(), 20), EInvalidGraphic);
}

TEST(Bmp, WrittenFilesAreReadByImageMagick)
{
    if (!testsupport::HaveTool("convert"))
        GTEST_SKIP() << "ImageMagick not installed";
    testsupport::TempDir dir{"graphics"};
    for (TPixelFormat format : {pf1bit, pf4bit, pf8bit, pf16bit, pf24bit}) {
        TBitmap b;
        b.LoadFromFile(Fixture("rgb24.bmp"));
        b.SetPixelFormat(format);
        b.SaveToFile(dir / "out.bmp");
        ASSERT_EQ(testsupport::Run({"convert", dir / "out.bmp", "-depth", "8", dir / "out.ppm"}).ExitCode, 0);
        EXPECT_LE(MaxDifference(b, ReadPpm(dir / "out.ppm")), format == pf16bit ? 1 : 0) << "format " << format;
    }
}

TEST(Bmp, HostileFilesAreRefused)
{
    std::vector<uint32_t> gray{0x000000, 0xFFFFFF};
    std::vector<uint8_t> good = MakeBmp(4, 2, 8, 0, gray, std::vector<uint8_t>(8, 1));
    ASSERT_NO_THROW(FromBytes(good));
    auto with = [&](size_t at, uint32_t v) {
        std::vector<uint8_t> f = good;
        Put32(f, at, v);
        return f;
    };
    struct Hostile {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Hostile> cases{
        {"empty", {}},
        {"signature only", {'B', 'M'}},
        {"not BM", with(0, 0x12345678)},
        {"header size 0", with(14, 0)},
        {"header size huge", with(14, 0x7FFFFFFF)},
        {"width 0", with(18, 0)},
        {"width negative", with(18, uint32_t(-5))},
        {"height of INT_MIN", with(22, 0x80000000u)},
        {"huge uncompressed size", with(18, 100000)},
        {"huge size overflowing 32 bits", with(22, 0x7FFFFFFF)},
        {"bit count 3", with(26, 0x00030001)},
        {"JPEG inside", with(30, 4)},
        {"RLE8 with 4 bits",
         [&] {
             auto f = with(30, 1);
             Put32(f, 26, 0x00040001);
             return f;
         }()},
        {"truncated pixels", std::vector<uint8_t>(good.begin(), good.end() - 5)},
        {"truncated header", std::vector<uint8_t>(good.begin(), good.begin() + 30)},
        {"RLE8 without end", MakeBmp(4, 2, 8, 1, gray, {4, 1, 0, 0})},
        {"RLE8 absolute run past the end", MakeBmp(4, 2, 8, 1, gray, {0, 200, 1, 1})},
        {"RLE8 of a billion pixels",
         [&] {
             auto f = MakeBmp(4, 2, 8, 1, gray, {0, 1});
             Put32(f, 18, 40000);
             Put32(f, 22, 40000);
             return f;
         }()},
    };
    for (const Hostile& h : cases)
        EXPECT_THROW(FromBytes(h.bytes), EInvalidGraphic) << h.what;

    // Oddities that are read: a colour count beyond the table, an offset past the file, a
    // delta leaving the picture.
    EXPECT_NO_THROW(FromBytes(with(46, 0xFFFFFFFF)));
    EXPECT_NO_THROW(FromBytes(with(10, 0x7FFFFFFF)));
    EXPECT_NO_THROW(FromBytes(MakeBmp(4, 2, 8, 1, gray, {0, 2, 255, 255, 0, 1})));
}

// The header facts the viewer's file information shows, for the header kinds a file may carry.
TEST(Bmp, HeaderFactsOfEachHeaderKind)
{
    std::vector<uint8_t> rgb24 = testsupport::ReadAll(Fixture("rgb24.bmp"));
    auto facts = [](const std::vector<uint8_t>& bytes) {
        TReadOnlyMemoryStream stream(bytes.data(), int64_t(bytes.size()));
        return ReadBmpFacts(stream);
    };
    std::vector<uint8_t> topDown = rgb24;
    Put32(topDown, 22, uint32_t(-7));
    std::vector<uint8_t> used = rgb24;
    Put32(used, 46, 5);
    // OS/2 1.x core header: 16-bit width and height, planes and bit count.
    std::vector<uint8_t> core = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 26, 0, 0, 0, 12, 0, 0, 0, 9, 0, 4, 0, 1, 0, 8, 0};
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int width, height, bits;
        bool topDown, os2;
        uint32_t colorsUsed;
    } cases[] = {
        {"bottom-up", rgb24, 13, 7, 24, false, false, 0},
        {"top-down", topDown, 13, 7, 24, true, false, 0},
        {"colours used", used, 13, 7, 24, false, false, 5},
        {"OS/2 2.x", LengthenHeader(rgb24, 24), 13, 7, 24, false, true, 0},
        {"OS/2 1.x", core, 9, 4, 8, false, true, 0},
    };
    for (const Case& c : cases) {
        std::optional<TBmpFacts> f = facts(c.bytes);
        ASSERT_TRUE(f) << c.name;
        EXPECT_EQ(f->Width, c.width) << c.name;
        EXPECT_EQ(f->Height, c.height) << c.name;
        EXPECT_EQ(f->BitCount, c.bits) << c.name;
        EXPECT_EQ(f->TopDown, c.topDown) << c.name;
        EXPECT_EQ(f->Os2, c.os2) << c.name;
        EXPECT_EQ(f->ColorsUsed, c.colorsUsed) << c.name;
        EXPECT_EQ(f->FileSize, Get32(c.bytes, 2)) << c.name;
    }
    EXPECT_EQ(facts(rgb24)->FileSize, rgb24.size());

    // Not a bitmap, a header size out of range, or bytes that end inside the headers.
    std::vector<uint8_t> notBmp = rgb24;
    notBmp[0] = 'X';
    std::vector<uint8_t> badSize = rgb24;
    Put32(badSize, 14, 8);
    std::vector<uint8_t> cut(rgb24.begin(), rgb24.begin() + 40);
    for (const auto& bytes : {notBmp, badSize, cut, std::vector<uint8_t>{'B', 'M'}})
        EXPECT_FALSE(facts(bytes));
}

// Mutated files (bytes changed, cut, repeated, inserted) of every header kind and compression
// load or are refused with the reader's error, never a crash, an overflow or a runaway
// allocation; what loads also gives its header facts and saves again.
TEST(Bmp, MutatedFilesFailCleanly)
{
    std::vector<std::vector<uint8_t>> seeds;
    for (const char* name : {"rle8.bmp", "pal4.bmp", "pal8.bmp", "mono1.bmp", "os2_8.bmp", "os2_24.bmp", "rgb555.bmp",
                             "rgb565.bmp", "v5_32.bmp", "win_4.bmp"})
        seeds.push_back(testsupport::ReadAll(Fixture(name)));
    std::vector<uint32_t> colors{0x000000, 0xFFFFFF, 0x0000FF, 0x00FF00, 0xFF0000};
    seeds.push_back(MakeBmp(5, 2, 4, 2, colors, {5, 0x12, 0, 0, 0, 3, 0x34, 0x00, 0, 1}));
    std::mt19937 rng(20261216);
    // A fixed number of mutants, so that a slow machine or the sanitizers run the same cases.
    int done = 0, loaded = 0;
    for (const int total = testsupport::Mutants(1000); done < total; ++done) {
        const std::vector<uint8_t> mutant = testsupport::MutateBytes(seeds[size_t(done) % seeds.size()], rng);
        try {
            TReadOnlyMemoryStream facts(mutant.data(), int64_t(mutant.size()));
            ReadBmpFacts(facts);
        } catch (const Exception&) {
        }
        try {
            std::unique_ptr<TBitmap> b = Load(mutant);
            ++loaded;
            TMemoryStream out;
            b->SaveToStream(out);
        } catch (const Exception&) {
            // A refused mutant is a correct outcome.
        } catch (const std::bad_alloc&) {
            FAIL() << "allocation failed for mutant " << done;
        }
        // Read in place, every row the bitmap keeps lies inside the file.
        try {
            TBitmap resident;
            resident.LoadFromResidentMemory(mutant.data(), mutant.size());
            TMemoryStream out;
            resident.SaveToStream(out);
            resident.SetPixelColor(0, 0, clRed);
        } catch (const Exception&) {
        } catch (const std::bad_alloc&) {
            FAIL() << "allocation failed for resident mutant " << done;
        }
    }
    std::printf("%d mutants, %d loaded\n", done, loaded);
    EXPECT_GT(loaded, 0);
}
