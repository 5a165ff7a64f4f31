#include "tiffconv/Readtiff.h"

#include "platform/base/Streams.h"

#include "TiffBuilder.h"
#include "TiffTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

using testsupport::FileSize;
using testsupport::ReadAll;
using testsupport::WriteAll;
using tifftest::DifferentPixels;
using tifftest::Fixture;

namespace {

class Convert : public tifftest::TiffFolderTest {
protected:
    void SetUp() override
    {
        SetTiffMessageHandler([this](const std::string& m) { messages_.push_back(m); });
    }
    void TearDown() override { SetTiffMessageHandler(nullptr); }
    // Converts and writes the result file as the program does.
    // The converter program streams the same file row by row, with the same messages.
    std::string ConvertToBmp(const std::string& tif)
    {
        const size_t before = messages_.size();
        TDibBitmap bmp;
        TiffToBitmap(tif, bmp);
        std::string out = (dir_ / "Temp.bmp").string();
        bmp.SaveToFile(out);
        last_ = bmp;

        const size_t converted = messages_.size();
        TTiffPictures pictures;
        TiffPictures(tif, pictures);
        const std::string streamed = (dir_ / "Streamed.bmp").string();
        WriteTiffBitmap(tif, pictures, streamed);
        EXPECT_EQ(std::vector<std::string>(messages_.begin() + long(converted), messages_.end()),
                  std::vector<std::string>(messages_.begin() + long(before), messages_.begin() + long(converted)));
        messages_.resize(converted);
        EXPECT_EQ(ReadAll(streamed), ReadAll(out));
        return out;
    }
    std::vector<std::string> messages_;
    TDibBitmap last_;
};

// A small uncompressed image of the given kind, one strip unless rowsPerStrip says otherwise.
TiffBuilder Image(int width, int height, int photometric, int bits, const std::vector<uint8_t>& data,
                  uint32_t rowsPerStrip = 0, bool big = false)
{
    TiffBuilder b(big);
    uint32_t at = b.Blob(data);
    b.Short(256, uint32_t(width));
    b.Short(257, uint32_t(height));
    b.Short(258, uint32_t(bits));
    b.Short(259, 1);
    b.Short(262, uint32_t(photometric));
    b.Long(273, at);
    b.Long(278, rowsPerStrip ? rowsPerStrip : uint32_t(height));
    b.Long(279, uint32_t(data.size()));
    return b;
}

// The read calls this process has made so far.
long ReadCalls()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    long value = 0;
    while (io >> key >> value)
        if (key == "syscr:")
            return value;
    return -1;
}

} // namespace

// Every supported kind gives exactly the source's pixels, by ImageMagick's own reading.
TEST_F(Convert, SupportedKindsGiveTheSourcePixels)
{
    struct Case {
        const char* file;
        const char* reference;
        int bitCount;
    } cases[] = {
        {"bilevel.tif", "bilevel.tif", 1},
        {"bilevel-white.tif", "bilevel-white.tif", 1},
        {"bilevel-lsb.tif", "bilevel.tif", 1},
        {"gray4.tif", "gray4.tif", 4},
        {"gray8.tif", "gray8.tif", 8},
        {"gray8-white.tif", "gray8-white.tif", 8},
        {"palette4.tif", "palette4.tif", 4},
        {"palette8.tif", "palette8.tif", 8},
        {"rgb.tif", "rgb.tif", 24},
        {"rgb-mm.tif", "rgb-mm.tif", 24},
        {"rgb-rowstrips.tif", "rgb-rowstrips.tif", 24},
        {"rgb-mm-strips.tif", "rgb-mm-strips.tif", 24},
        {"two.tif", "two.tif[1]", 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        messages_.clear();
        std::string out = ConvertToBmp(Fixture(c.file));
        EXPECT_TRUE(messages_.empty()) << messages_.front();
        EXPECT_EQ(last_.BitCount(), c.bitCount);
        EXPECT_EQ(last_.Width(), 37);
        EXPECT_EQ(last_.Height(), 23);
        EXPECT_EQ(DifferentPixels(Fixture(c.reference), out), 0);
    }
}

TEST_F(Convert, RefusalsGiveTheirMessageAndAnEmptyResult)
{
    struct Case {
        const char* file;
        std::vector<std::string> messages;
    } cases[] = {
        {"rgb-lzw.tif", {"Cant read compressed RGB Full Color Image"}},
        {"bilevel-g4.tif", {"Cant read compressed bilevel image"}},
        {"gray8-zip.tif", {"Cant read compressed Gray Scale Image"}},
        {"palette-lzw.tif", {"Cant read compressed ColorPaletImage"}},
        {"cmyk.tif", {"Error evaluating Photometric interpretation: 5"}},
        {"rgb16.tif", {"Error: Bits Per Sample (RGB) not 8"}},
        // Pixels of other layouts than the readers take would come out wrong or empty.
        {"rgba.tif", {"Error: Bits Per Sample (RGB) not 8"}},
        {"rgb-planar.tif", {"Error: Bits Per Sample (RGB) not 8"}},
        {"gray16.tif", {"Error: Bits Per Sample not 4 or 8"}},
        {"gray-alpha.tif", {"Error: Bits Per Sample not 4 or 8"}},
        {"gray8-lsb.tif", {"Error reading image data"}},
        {"rgb-tiled.tif", {"Error reading image data"}},
        {"make.sh", {"<" + Fixture("make.sh") + "> is not a valid tiff file"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        messages_.clear();
        std::string out = ConvertToBmp(Fixture(c.file));
        EXPECT_EQ(messages_, c.messages);
        EXPECT_TRUE(last_.Empty());
        EXPECT_EQ(FileSize(out), 0);
    }
}

TEST_F(Convert, MissingTagsAreNamedInTheReadersOrder)
{
    const std::vector<uint8_t> px(4, 0);
    struct Case {
        int photometric;
        int bits;
        std::vector<uint16_t> drop;
        const char* message;
    } cases[] = {
        {1, 1, {256}, "Error reading tag Image Width"},     {1, 1, {257, 259}, "Error reading tag Image Height"},
        {1, 1, {259}, "Error reading tag Compression"},     {1, 8, {259}, "Error reading tag Compression"},
        {2, 8, {258}, "Error reading tag Bits Per Sample"}, {3, 8, {258}, "Error reading tag Bits Per Sample"},
        {3, 8, {}, "Error reading tag Color Table Offset"}, {2, 8, {273}, "Error reading image data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        TiffBuilder b(false);
        uint32_t at = b.Blob(px);
        auto add = [&](uint16_t tag, uint32_t v, bool isLong = false) {
            for (uint16_t d : c.drop)
                if (d == tag)
                    return;
            isLong ? b.Long(tag, v) : b.Short(tag, v);
        };
        add(256, 1);
        add(257, 1);
        add(258, uint32_t(c.bits));
        add(259, 1);
        add(262, uint32_t(c.photometric));
        add(273, at, true);
        add(279, 4, true);
        messages_.clear();
        ConvertToBmp(Save(b));
        EXPECT_EQ(messages_, std::vector<std::string>{c.message});
    }

    TiffBuilder none = Image(1, 1, 1, 8, {0});
    none.NextIfd();
    none.Short(256, 1);
    messages_.clear();
    ConvertToBmp(Save(none));
    EXPECT_EQ(messages_, std::vector<std::string>{"Error reading tag Photometric interpretation"});
    EXPECT_EQ(last_.BitCount(), 8); // the first directory was converted before
}

TEST_F(Convert, ReaderMessagesGoOnWithTheNextDirectory)
{
    TiffBuilder b = Image(2, 1, 1, 8, {1, 2});
    b.NextIfd();
    b.Short(256, 1);
    b.Short(257, 1);
    b.Short(258, 5);
    b.Short(259, 1);
    b.Short(262, 1); // grey with 5 bits: refused with the grey reader's message
    b.NextIfd();
    b.Short(256, 1);
    b.Short(262, 2); // RGB without a height: its message, then the next directory
    b.NextIfd();
    b.Short(256, 1);
    b.Short(262, 9); // ends the conversion
    b.NextIfd();
    b.Short(262, 2);
    ConvertToBmp(Save(b));
    EXPECT_EQ(messages_,
              (std::vector<std::string>{"Error: Bits Per Sample not 4 or 8", "Error reading tag Image Height",
                                        "Error evaluating Photometric interpretation: 9"}));
    EXPECT_EQ(last_.Width(), 2);
}

TEST_F(Convert, PalettesFollowTheTiffValues)
{
    // A colour map of 48 values gives 16 colours; the other indices keep the grey ramp.
    TiffBuilder b;
    std::vector<uint32_t> map(48);
    for (int i = 0; i < 16; ++i) {
        map[size_t(i)] = uint32_t(i * 16) << 8 | 0x7F;
        map[size_t(16 + i)] = 0x1200;
        map[size_t(32 + i)] = 0xFF00;
    }
    uint32_t cm = b.Blob(b.Shorts(map));
    uint32_t at = b.Blob({0x01, 0x23});
    b.Short(256, 4);
    b.Short(257, 1);
    b.Short(258, 4);
    b.Short(259, 1);
    b.Short(262, 3);
    b.Long(273, at);
    b.Long(279, 2);
    b.Entry(320, 3, 48, cm, true);
    ConvertToBmp(Save(b));
    ASSERT_TRUE(messages_.empty());
    ASSERT_EQ(last_.BitCount(), 4);
    EXPECT_EQ(last_.Colors()[3].Red, 48);
    EXPECT_EQ(last_.Colors()[3].Green, 0x12);
    EXPECT_EQ(last_.Colors()[3].Blue, 0xFF);
    EXPECT_EQ(last_.Colors()[200].Red, 200);
    EXPECT_EQ(last_.Colors()[200].Blue, 200);
    EXPECT_EQ(last_.ScanLine(0)[0], 0x01);
    EXPECT_EQ(last_.ScanLine(0)[1], 0x23);

    // Bilevel with BlackIsZero: index 0 black; grey with WhiteIsZero: 0 is white.
    ConvertToBmp(Save(Image(10, 2, 1, 1, {0x80, 0x40, 0x01, 0x02})));
    EXPECT_EQ(last_.Colors()[0].Red, 0);
    EXPECT_EQ(last_.Colors()[1].Red, 255);
    EXPECT_EQ(last_.Stride(), 4); // rows of 2 bytes padded to 4
    EXPECT_EQ(last_.ScanLine(1)[0], 0x01);
    EXPECT_EQ(last_.ScanLine(1)[1], 0x02);
    ConvertToBmp(Save(Image(1, 1, 0, 8, {0})));
    EXPECT_EQ(last_.Colors()[0].Red, 255);
    EXPECT_EQ(last_.Colors()[255].Red, 0);
    ConvertToBmp(Save(Image(1, 1, 1, 4, {0})));
    EXPECT_EQ(last_.Colors()[1].Green, 17);
    EXPECT_EQ(last_.Colors()[15].Green, 255);
    EXPECT_TRUE(messages_.empty());
}

TEST_F(Convert, SampleSizesOfRgbImages)
{
    const std::vector<uint8_t> px = {1, 2, 3};
    // 8, 8, 16 at an offset is refused; a single 8 stands for all three.
    TiffBuilder b(true);
    uint32_t bits = b.Blob(b.Shorts({8, 8, 16}));
    uint32_t at = b.Blob(px);
    b.Short(256, 1);
    b.Short(257, 1);
    b.Entry(258, 3, 3, bits, true);
    b.Short(259, 1);
    b.Short(262, 2);
    b.Long(273, at);
    b.Long(279, 3);
    ConvertToBmp(Save(b));
    EXPECT_EQ(messages_, std::vector<std::string>{"Error: Bits Per Sample (RGB) not 8"});

    messages_.clear();
    ConvertToBmp(Save(Image(1, 1, 2, 8, px, 0xFFFFFFFFu, true)));
    EXPECT_TRUE(messages_.empty());
    ASSERT_EQ(last_.BitCount(), 24);
    EXPECT_EQ(last_.ScanLine(0)[0], 3); // blue, green, red
    EXPECT_EQ(last_.ScanLine(0)[2], 1);
}

// A single sample size may stand for all samples; a pixel of more samples than the reader
// takes is refused all the same.
TEST_F(Convert, ExtraSamplesWithASingleSampleSizeAreRefused)
{
    struct Case {
        int photometric, samples;
        const char* message;
    } cases[] = {{1, 2, "Error: Bits Per Sample not 4 or 8"}, {2, 4, "Error: Bits Per Sample (RGB) not 8"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.samples);
        messages_.clear();
        TiffBuilder b = Image(2, 2, c.photometric, 8, std::vector<uint8_t>(size_t(4 * c.samples), 200));
        b.Short(277, uint32_t(c.samples));
        ConvertToBmp(Save(b));
        EXPECT_EQ(messages_, std::vector<std::string>{c.message});
        EXPECT_TRUE(last_.Empty());
    }
}

// Counts, offsets and sizes that do not fit the file end the reader with a message and never
// read outside what was read.
TEST_F(Convert, HostileFilesGiveErrorsInsteadOfReadingOutside)
{
    const std::vector<uint8_t> px(12, 7);
    struct Case {
        const char* name;
        std::function<TiffBuilder()> make;
        std::string message;
    } cases[] = {
        {"strip past the end",
         [&] {
             TiffBuilder b = Image(2, 2, 2, 8, px);
             b.Long(279, 4000);
             return b;
         },
         "Error reading image data"},
        {"strip sum past the file",
         [&] {
             TiffBuilder b(false);
             uint32_t at = b.Blob(px);
             b.Short(256, 2);
             b.Short(257, 2);
             b.Short(258, 8);
             b.Short(259, 1);
             b.Short(262, 2);
             std::vector<uint32_t> offs(600, at), counts(600, 12);
             b.Entry(273, 4, 600, b.Blob(b.Longs(offs)), true);
             b.Entry(279, 4, 600, b.Blob(b.Longs(counts)), true);
             return b;
         },
         "Error reading image data"},
        {"height past the strips", [&] { return Image(2, 3, 2, 8, px); }, "Error reading image data"},
        {"width past 65535",
         [&] {
             TiffBuilder b = Image(2, 2, 2, 8, px);
             b.Long(256, 70000);
             return b;
         },
         "Error reading image data"},
        {"height 0", [&] { return Image(2, 0, 2, 8, px); }, "Error reading image data"},
        {"palette of 16 bits",
         [&] {
             TiffBuilder b = Image(2, 2, 3, 16, px);
             b.Entry(320, 3, 3, 8, true);
             return b;
         },
         "Out Of Memory "},
        {"colour map past the end",
         [&] {
             TiffBuilder b = Image(2, 2, 3, 8, px);
             b.Entry(320, 3, 768, 0x7FFFFF00, true);
             return b;
         },
         ""},
        {"bits per sample past the end",
         [&] {
             TiffBuilder b = Image(2, 2, 2, 8, px);
             b.Entry(258, 3, 3, 0xFFFFFFF0, true);
             return b;
         },
         "Error: Bits Per Sample (RGB) not 8"},
        {"inline bits per sample count 2",
         [&] {
             TiffBuilder b = Image(2, 2, 2, 8, px);
             b.RawEntry(258, 3, 2, b.Shorts({8, 8}));
             return b;
         },
         "Error: Bits Per Sample (RGB) not 8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        messages_.clear();
        ConvertToBmp(Save(c.make()));
        if (c.message.empty())
            continue;
        EXPECT_EQ(messages_, std::vector<std::string>{c.message});
        EXPECT_TRUE(last_.Empty());
    }

    // RowsPerStrip 0 is no row count.
    messages_.clear();
    TiffBuilder zero = Image(2, 2, 2, 8, px);
    zero.Long(278, 0);
    ConvertToBmp(Save(zero));
    EXPECT_EQ(messages_, std::vector<std::string>{"Error reading image data"});

    // Strips that hold more than the rows need: the rows are taken from the front.
    messages_.clear();
    ConvertToBmp(Save(Image(1, 2, 2, 8, px)));
    EXPECT_TRUE(messages_.empty());
    EXPECT_EQ(last_.Height(), 2);
}

// A picture larger than the converter's blocks, with padded rows, comes out whole and in the
// source's pixels whatever its strips; strips that follow each other in the file are read many
// rows at a time, not a row at a time.
TEST_F(Convert, LargePicturesAreReadInBlocks)
{
    const int width = 601, height = 700, rowBytes = width * 3;
    std::vector<uint8_t> pixels(size_t(rowBytes) * height);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint8_t(i * 7 + i / 1000);
    struct Case {
        const char* name;
        int rowsPerStrip;
        bool reversed; // the strips lie in the file last one first
        long maxReads;
    } cases[] = {
        {"a row a strip", 1, false, 20},
        {"strips of 7 rows, last one first", 7, true, height / 7 + 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int strips = (height + c.rowsPerStrip - 1) / c.rowsPerStrip;
        const size_t stripCount = size_t(strips);
        std::vector<uint32_t> offsets(stripCount), counts(stripCount);
        TiffBuilder b;
        for (int n = 0; n < strips; ++n) {
            const int s = c.reversed ? strips - 1 - n : n;
            const size_t from = size_t(s) * size_t(c.rowsPerStrip) * size_t(rowBytes);
            const size_t to = std::min(pixels.size(), from + size_t(c.rowsPerStrip) * size_t(rowBytes));
            offsets[size_t(s)] = b.Blob(std::vector<uint8_t>(pixels.begin() + long(from), pixels.begin() + long(to)));
            counts[size_t(s)] = uint32_t(to - from);
        }
        b.Short(256, uint32_t(width));
        b.Short(257, uint32_t(height));
        b.Short(258, 8);
        b.Short(259, 1);
        b.Short(262, 2);
        b.Entry(273, 4, uint32_t(strips), b.Blob(b.Longs(offsets)), true);
        b.Short(277, 3);
        b.Long(278, uint32_t(c.rowsPerStrip));
        b.Entry(279, 4, uint32_t(strips), b.Blob(b.Longs(counts)), true);
        const std::string tif = Save(b);

        messages_.clear();
        const std::string out = ConvertToBmp(tif);
        EXPECT_TRUE(messages_.empty());
        EXPECT_EQ(DifferentPixels(tif, out), 0);

        TTiffPictures pictures;
        TiffPictures(tif, pictures);
        const long before = ReadCalls();
        WriteTiffBitmap(tif, pictures, (dir_ / "Streamed.bmp").string());
        EXPECT_LE(ReadCalls() - before, c.maxReads);
        TDibBitmap bmp;
        const long whole = ReadCalls();
        TiffToBitmap(tif, bmp);
        EXPECT_LE(ReadCalls() - whole, c.maxReads + 40); // and the directory
    }
}

// Bytes changed at random in real files never crash the reader (run under the sanitizers).
TEST_F(Convert, DamagedFilesDoNotCrash)
{
    SetTiffMessageHandler([](const std::string&) {});
    uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
    const char* names[] = {"rgb-rowstrips.tif", "palette8.tif", "two.tif", "rgb-mm-strips.tif", "bilevel-lsb.tif"};
    // A fixed number of mutants, so that a slow machine or the sanitizers run the same cases.
    const int rounds = testsupport::Mutants(750) / int(std::size(names));
    for (const char* name : names) {
        const std::vector<uint8_t> original = ReadAll(Fixture(name));
        for (int round = 0; round < rounds; ++round) {
            std::vector<uint8_t> bytes = original;
            int changes = 1 + int(next() % 8);
            for (int k = 0; k < changes; ++k) {
                // Mostly the directory, where the counts and offsets are.
                size_t at = next() % 2 ? bytes.size() - 1 - next() % std::min<size_t>(bytes.size(), 300)
                                       : next() % bytes.size();
                bytes[at] = uint8_t(next());
            }
            if (round % 10 == 0)
                bytes.resize(next() % bytes.size());
            std::string p = (dir_ / "damaged.tif").string();
            WriteAll(p, bytes);
            TDibBitmap bmp;
            TiffToBitmap(p, bmp);
            if (!bmp.Empty()) {
                EXPECT_GE(int64_t(bmp.Bits().size()), bmp.Stride() * bmp.Height());
            }
        }
    }
}

TEST_F(Convert, PixelsThatCannotBeReadLeaveThePictureBefore)
{
    // The file changed after its directories were read: the second picture's strip is gone,
    // and the first one (grey) is the result; with its strip gone too nothing is.
    TTiffPictures pictures;
    TiffPictures(Fixture("two.tif"), pictures);
    ASSERT_EQ(pictures.size(), 2u);
    const uint32_t end = uint32_t(FileSize(Fixture("two.tif")));
    pictures[1].Strips.back().Offset = end;
    const std::string out = (dir_ / "Temp.bmp").string();
    WriteTiffBitmap(Fixture("two.tif"), pictures, out);
    EXPECT_EQ(messages_, std::vector<std::string>{"Error reading image data"});
    EXPECT_EQ(DifferentPixels(Fixture("gray8.tif"), out), 0);

    pictures[0].Strips.back().Offset = end;
    WriteTiffBitmap(Fixture("two.tif"), pictures, out);
    EXPECT_EQ(messages_.size(), 3u);
    EXPECT_EQ(FileSize(out), 0);

    // A directory before it that left no result leaves none either, not the rows written so far.
    pictures[0] = TTiffPicture{};
    WriteTiffBitmap(Fixture("two.tif"), pictures, out);
    EXPECT_EQ(messages_.size(), 4u);
    EXPECT_EQ(FileSize(out), 0);
}

TEST(DibBitmap, WritesAStandardBitmapFile)
{
    std::array<TRgbQuad, 256> colors{};
    colors[1] = TRgbQuad{0x30, 0x20, 0x10, 0};
    TDibBitmap bmp;
    bmp.Assign(3, 2, 8, colors, TPixelBuffer{1, 0, 0, 0, 0, 1, 0, 0});
    TMemoryStream m;
    bmp.SaveToStream(m);
    const uint8_t* p = m.Memory();
    ASSERT_EQ(m.Size(), 14 + 40 + 1024 + 8);
    EXPECT_EQ(p[0], 'B');
    EXPECT_EQ(p[1], 'M');
    auto dword = [&](int at) {
        return uint32_t(p[at]) | uint32_t(p[at + 1]) << 8 | uint32_t(p[at + 2]) << 16 | uint32_t(p[at + 3]) << 24;
    };
    EXPECT_EQ(dword(2), uint32_t(m.Size())); // bfSize
    EXPECT_EQ(dword(10), 14u + 40u + 1024u); // bfOffBits
    EXPECT_EQ(dword(14), 40u);               // biSize
    EXPECT_EQ(dword(18), 3u);
    EXPECT_EQ(dword(22), 2u); // bottom-up
    EXPECT_EQ(p[28], 8);
    EXPECT_EQ(p[54 + 4], 0x30); // colour table at 54: entry 1 blue
    EXPECT_EQ(p[54 + 6], 0x10);
    EXPECT_EQ(p[1078], 0); // the bottom row first
    EXPECT_EQ(p[1078 + 1], 1);
    EXPECT_EQ(p[1078 + 4], 1);
}
