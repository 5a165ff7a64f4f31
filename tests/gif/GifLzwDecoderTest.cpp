// The LZW decoder on hand-made image data: the corners of the format, interlacing, and data
// that is cut short or hostile.

#include "gif/GifLzwDecoder.h"
#include "gif/GifEncoder.h"
#include "gif/GifStream.h"
#include "tests/gif/GifTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace giftest;

namespace {

struct Decoded {
    std::vector<uint8_t> pixels;
    std::vector<std::string> warnings;
    int64_t position = 0;
};

Decoded Decode(const std::vector<uint8_t>& data, int width, int height, bool interlaced = false, uint8_t fill = 0)
{
    Decoded d;
    // Garbage first: the decoder writes every pixel.
    d.pixels.assign(size_t(width) * size_t(height), 0xA5);
    MemoryStream stream(data);
    DecodeGifRaster(stream, d.pixels.data(), width, height, interlaced, fill,
                    [&](const std::string& w) { d.warnings.push_back(w); });
    d.position = stream.Position();
    return d;
}

using Bytes = std::vector<uint8_t>;

} // namespace

TEST(GifLzwDecoder, CornersOfTheCodeStream)
{
    struct Case {
        const char* name;
        Bytes data;
        Bytes expected;
    };
    const Case cases[] = {
        {"starts with a clear code", ImageData(2, PackCodes({{4, 3}, {1, 3}, {2, 3}, {5, 3}})), {1, 2}},
        {"starts without a clear code", ImageData(2, PackCodes({{1, 3}, {2, 3}, {5, 3}})), {1, 2}},
        {"several clear codes", ImageData(2, PackCodes({{4, 3}, {4, 3}, {4, 3}, {3, 3}, {5, 3}})), {3}},
        // Code 6 is the next free code: the old string plus its own first character.
        {"KwKwK", ImageData(2, PackCodes({{4, 3}, {1, 3}, {6, 3}, {5, 3}})), {1, 1, 1}},
        {"code above the next free one", ImageData(2, PackCodes({{4, 3}, {1, 3}, {7, 3}, {5, 3}})), {1, 1, 1}},
        {"table string", ImageData(2, PackCodes({{4, 3}, {2, 3}, {3, 3}, {6, 3}, {5, 3}})), {2, 3, 2, 3}},
        {"clear then end stores the end code", ImageData(2, PackCodes({{4, 3}, {5, 3}})), {5}},
    };
    for (const Case& c : cases) {
        Decoded d = Decode(c.data, int(c.expected.size()), 1);
        EXPECT_EQ(d.pixels, c.expected) << c.name;
    }
}

TEST(GifLzwDecoder, CodeSizeGrowsWithTheTable)
{
    // m = 2: once codes 6 and 7 are in the table (after the third code) codes are 4 bits wide.
    Bytes data = ImageData(2, PackCodes({{4, 3}, {0, 3}, {1, 3}, {2, 3}, {3, 4}, {0, 4}, {5, 4}}));
    EXPECT_EQ(Decode(data, 5, 1).pixels, (Bytes{0, 1, 2, 3, 0}));
}

TEST(GifLzwDecoder, InterlacedRowsLandInPassOrder)
{
    // One pixel a row; the k-th row of the stream carries the value k + 1.
    struct Case {
        int height;
        Bytes expected;
    };
    const Case cases[] = {
        {1, {1}}, {2, {1, 2}}, {3, {1, 3, 2}}, {5, {1, 4, 3, 5, 2}}, {9, {1, 6, 4, 7, 3, 8, 5, 9, 2}},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<int, int>> codes{{16, 5}};
        for (int k = 0; k < c.height; ++k)
            codes.push_back({k + 1, 5});
        codes.push_back({17, 5});
        EXPECT_EQ(Decode(ImageData(4, PackCodes(codes)), 1, c.height, true).pixels, c.expected) << c.height;
    }
}

TEST(GifLzwDecoder, StreamStandsAfterTheImageData)
{
    Bytes data = ImageData(2, PackCodes({{4, 3}, {1, 3}, {2, 3}, {5, 3}}));
    const int64_t end = int64_t(data.size());
    data.push_back(';');
    Decoded d = Decode(data, 2, 1);
    EXPECT_EQ(d.position, end);
    EXPECT_TRUE(d.warnings.empty());
}

TEST(GifLzwDecoder, EndCodeSkipsTheRestOfTheData)
{
    // Codes after the end code and further sub-blocks are passed over up to the terminator.
    Bytes codes = PackCodes({{4, 3}, {1, 3}, {5, 3}});
    Bytes data{2, uint8_t(codes.size())};
    Append(data, codes);
    Append(data, {3, 9, 9, 9, 2, 7, 7, 0});
    const int64_t end = int64_t(data.size());
    data.push_back(';');
    Decoded d = Decode(data, 4, 1, false, 0xEE);
    EXPECT_EQ(d.pixels, (Bytes{1, 0xEE, 0xEE, 0xEE}));
    EXPECT_EQ(d.position, end);
}

TEST(GifLzwDecoder, DataCutShort)
{
    // Before the minimum code size: nothing happens.
    EXPECT_EQ(Decode({}, 3, 1, false, 7).pixels, (Bytes{7, 7, 7}));

    // A sub-block that announces more bytes than there are.
    Bytes codes = PackCodes({{4, 3}, {1, 3}, {2, 3}, {3, 3}, {1, 3}});
    Bytes data{2, 40};
    Append(data, codes);
    Decoded d = Decode(data, 8, 1, false, 9);
    EXPECT_EQ(d.pixels[0], 1);
    EXPECT_EQ(d.pixels[7], 9);
    ASSERT_FALSE(d.warnings.empty());
    EXPECT_EQ(d.warnings[0], gifmsg::PrematureEnd);

    // No end code: the codes run out after the terminating sub-block.
    Decoded u = Decode(ImageData(2, PackCodes({{4, 3}, {1, 3}, {2, 3}})), 10, 1, false, 3);
    EXPECT_EQ(u.pixels[0], 1);
    EXPECT_EQ(u.pixels[1], 2);
    EXPECT_EQ(u.pixels[9], 3);
    ASSERT_FALSE(u.warnings.empty());
    EXPECT_EQ(u.warnings[0], gifmsg::BitBufferUnderrun);

    // The stream ends where a sub-block size is expected.
    Bytes open = ImageData(2, PackCodes({{4, 3}, {2, 3}, {2, 3}}), false);
    Decoded o = Decode(open, 6, 1, false, 4);
    EXPECT_EQ(o.pixels[0], 2);
    EXPECT_EQ(o.pixels[5], 4);
}

TEST(GifLzwDecoder, HostileDataIsRefused)
{
    // A minimum code size above 11 would not leave room for the table.
    for (int m : {12, 13, 200, 255}) {
        Bytes data = ImageData(m, {0xFF, 0xFF});
        EXPECT_THROW(Decode(data, 4, 4), GIFException) << m;
        try {
            Decode(data, 4, 4);
        } catch (const GIFException& e) {
            EXPECT_STREQ(e.what(), gifmsg::InvalidCodeSize);
        }
    }
    // m = 11 is the largest that works: clear 2048, 12-bit codes.
    Bytes eleven = ImageData(11, PackCodes({{2048, 12}, {100, 12}, {2049, 12}}));
    EXPECT_EQ(Decode(eleven, 1, 1).pixels, (Bytes{100}));

    // An entry that is its own prefix.
    Bytes self = ImageData(2, PackCodes({{4, 3}, {7, 3}, {7, 3}, {7, 3}, {7, 4}}));
    try {
        Decode(self, 100, 1);
        FAIL() << "no error";
    } catch (const GIFException& e) {
        EXPECT_STREQ(e.what(), gifmsg::CircularTableEntry);
    }

    // Entries 25 and 18 name each other as prefix: the expansion would never end.
    Bytes cycle = ImageData(
        4, PackCodes(
               {{16, 5}, {25, 5}, {25, 5}, {0, 5}, {0, 5}, {0, 5}, {0, 5}, {0, 5}, {18, 5}, {0, 5}, {25, 5}, {17, 5}}));
    try {
        Decode(cycle, 20000, 1);
        FAIL() << "no error";
    } catch (const GIFException& e) {
        EXPECT_STREQ(e.what(), gifmsg::CircularTableEntry);
    }
}

TEST(GifLzwDecoder, ZeroSizedFrameReadsUpToTheEndCode)
{
    Bytes data = ImageData(2, PackCodes({{4, 3}, {5, 3}}));
    Decoded d = Decode(data, 0, 0);
    // The final terminator stays for the frame list reader, which skips zero bytes.
    EXPECT_LE(d.position, int64_t(data.size()));
    EXPECT_GE(d.position, int64_t(data.size()) - 1);
}

namespace {

// A decoding of data as w x h pixels: the pixels, the warnings, where the stream stands and
// the error, if any.
struct Outcome {
    Bytes pixels;
    std::vector<std::string> warnings;
    int64_t position = 0;
    std::string error;
};

Outcome DecodeAs(const Bytes& data, int width, int height, bool interlaced, uint8_t fill, bool overFill)
{
    Outcome o;
    o.pixels.assign(size_t(width) * size_t(height), overFill ? fill : 0xA5);
    MemoryStream stream(data);
    const TGifWarningSink warn = [&](const std::string& w) { o.warnings.push_back(w); };
    try {
        if (overFill)
            DecodeGifRasterOverFill(stream, o.pixels.data(), width, height, interlaced, fill, warn);
        else
            DecodeGifRaster(stream, o.pixels.data(), width, height, interlaced, fill, warn);
    } catch (const GIFException& e) {
        o.error = e.what();
    }
    o.position = stream.Position();
    return o;
}

} // namespace

TEST(GifLzwDecoder, WholeFrameRunDecodesAsRowByRow)
{
    // The rows of a frame that is not interlaced are decoded in one run, copying strings from
    // where they were written before; one interlaced row of the same length takes the way of
    // the prefix chains. Both must give the same pixels, warnings, errors and stream position
    // for sound data (made by the encoder) and for damaged and random data. (After an error the
    // frame fails as a whole, and the row way fills its whole row: the pixels are not compared.)
    uint32_t seed = 20261216u;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    int compared = 0, failed = 0;
    for (int round = 0; round < 600; ++round) {
        const int bits = 1 + int(next() % 8);
        const int width = 1 + int(next() % 40), height = 1 + int(next() % 30);
        const int total = width * height;
        Bytes data;
        if (round % 3 == 2) {
            // Random codes in random sub-blocks.
            data.push_back(uint8_t(round % 5 == 0 ? 2 + next() % 10 : bits < 2 ? 2 : bits));
            for (int left = int(next() % 600); left > 0;) {
                const int n = std::min(left, 1 + int(next() % 255));
                data.push_back(uint8_t(n));
                for (int i = 0; i < n; ++i)
                    data.push_back(uint8_t(next()));
                left -= n;
            }
            if (next() % 4 != 0)
                data.push_back(0);
        } else {
            // The encoder's data for runs and noise, then some bytes flipped or cut off.
            Bytes raster(static_cast<size_t>(total), 0);
            const int colors = 1 << bits;
            for (int i = 0; i < total; ++i)
                raster[size_t(i)] = uint8_t(next() % 3 == 0 ? next() % colors : (i / 7) % colors);
            TMemoryStream out;
            WriteGifRaster(out, geLzw, bits, width, total / width, false, raster.data(), colors);
            data = out.Bytes();
            if (round % 3 == 1) {
                for (int k = 1 + int(next() % 4); k > 0; --k)
                    data[1 + next() % (data.size() - 1)] ^= uint8_t(1 + next() % 255);
                if (next() % 2)
                    data.resize(1 + next() % data.size());
            }
        }
        data.push_back(0x3B); // what follows the image data in a file
        const uint8_t fill = uint8_t(next() % 2 ? 0 : next());
        for (bool overFill : {false, true}) {
            const Outcome run = DecodeAs(data, width, height, false, fill, overFill);
            const Outcome rows = DecodeAs(data, total, 1, true, fill, overFill);
            ++compared;
            const bool same = (!run.error.empty() || run.pixels == rows.pixels) && run.warnings == rows.warnings &&
                              run.position == rows.position && run.error == rows.error;
            if (!same && ++failed <= 5)
                ADD_FAILURE() << "round " << round << " (" << width << " x " << height << ", " << bits << " bits, "
                              << (overFill ? "over the fill" : "filled") << "): error '" << run.error << "' / '"
                              << rows.error << "', position " << run.position << " / " << rows.position;
        }
    }
    EXPECT_EQ(compared, 1200);
    EXPECT_EQ(failed, 0);
}
