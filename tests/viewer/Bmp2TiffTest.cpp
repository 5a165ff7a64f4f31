// The TIFF writer: the layout of each kind byte for byte, checked against libtiff's tiffdump,
// and the pixels read back by ImageMagick and by Rastovo equal to the bitmap's.

#include "viewer/Bmp2Tiff.h"
#include "platform/base/Exceptions.h"
#include "platform/base/FileUtils.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Graphic.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>

using namespace testsupport;

namespace {

// Reads a little-endian 16-bit value; at() throws std::out_of_range on a file too short for the
// offset, so the test fails rather than reading past the end.
uint16_t U16(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b.at(at) | b.at(at + 1) << 8); }
// The low half comes first, so the bytes 28 00 00 00 give 40.
uint32_t U32(const std::vector<uint8_t>& b, size_t at) { return U16(b, at) | uint32_t(U16(b, at + 2)) << 16; }

// One 12-byte directory entry, cut down to the fields the tests compare. Value is the raw 4-byte
// field: it holds the value when the data fits, and otherwise the file offset of the data.
struct TDirEntry {
    uint16_t Type;
    uint32_t Count;
    uint32_t Value;
};

// The directory as tiffdump shows it: tag -> type, count and the value (or the first value).
std::map<int, TDirEntry> Dump(const std::string& file, uint32_t& ifdOffset)
{
    // A non-zero exit from tiffdump is recorded as a failure, but parsing goes on, so the returned
    // map may then be empty.
    RunResult r = testsupport::Run({"tiffdump", file});
    EXPECT_EQ(r.ExitCode, 0) << r.Output;
    std::map<int, TDirEntry> entries;
    std::smatch m;
    // When this line is missing, ifdOffset is left as it was, so callers set it to 0 first.
    std::regex dir(R"(Directory 0: offset (\d+))");
    if (std::regex_search(r.Output, m, dir))
        ifdOffset = uint32_t(std::stoul(m[1]));
    // "ImageWidth (256) SHORT (3) 1<10>"
    std::regex line(R"(\((\d+)\) [A-Z]+ \((\d+)\) (\d+)<([^ >]*))");
    // The captures are 1 tag, 2 type number, 3 count and 4 the text after '<' up to a space or
    // '>'. A value that does not start with a digit is stored as 0. A tag seen twice keeps its
    // last match.
    for (auto it = std::sregex_iterator(r.Output.begin(), r.Output.end(), line); it != std::sregex_iterator(); ++it) {
        const std::smatch& e = *it;
        std::string value = e[4];
        entries[std::stoi(e[1])] = {uint16_t(std::stoi(e[2])), uint32_t(std::stoul(e[3])),
                                    value.empty() || !isdigit(uint8_t(value[0])) ? 0u : uint32_t(std::stoul(value))};
    }
    return entries;
}

// The directory read from the file's own bytes: tag -> type, count and the value field.
std::map<int, TDirEntry> RawEntries(const std::vector<uint8_t>& bytes)
{
    std::map<int, TDirEntry> entries;
    // The header's long at offset 4 is the directory offset. The entry count is the word there,
    // and entries follow 2 bytes later at 12 bytes each. With the directory at 40, entry 3 starts
    // at 40 + 2 + 36 = 78.
    uint32_t ifd = U32(bytes, 4);
    for (int i = 0; i < U16(bytes, ifd); ++i) {
        size_t at = ifd + 2 + 12 * size_t(i);
        entries[U16(bytes, at)] = {U16(bytes, at + 2), U32(bytes, at + 4), U32(bytes, at + 8)};
    }
    return entries;
}

// A bitmap of the format with a pattern that touches every index of small palettes.
std::unique_ptr<TBitmap> Pattern(int width, int height, TPixelFormat format)
{
    auto bitmap = std::make_unique<TBitmap>();
    TBitmap& b = *bitmap;
    b.NewImage(width, height, format, nullptr, true);
    int bits = b.BitsPerPixel();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Indexed depths get x*7 + y*3, masked to the depth. For 4 bits at (3,1) this is 24 &
            // 15 = 8. For 1 bit it reduces to (x + y) & 1, a checkerboard.
            if (bits <= 8)
                b.SetPixelValue(x, y, uint32_t(x * 7 + y * 3) & ((1u << bits) - 1));
            else
                b.SetPixelColor(x, y, TColor(uint32_t(x * 40) | uint32_t(y * 60) << 8 | uint32_t((x + y) * 25) << 16));
        }
    return bitmap;
}

// The colours ImageMagick reads from the file, row by row (0x00BBGGRR).
std::vector<TColor> MagickPixels(const std::string& file, const TempDir& dir)
{
    std::string raw = dir / "pixels.rgb";
    // ImageMagick writes headerless 8-bit R,G,B triples, so there are bytes / 3 pixels in file
    // order.
    RunResult r = testsupport::Run({"convert", file, "-depth", "8", "rgb:" + raw});
    EXPECT_EQ(r.ExitCode, 0) << r.Output;
    std::vector<uint8_t> bytes = ReadAll(raw);
    std::vector<TColor> colors;
    // The i + 2 test drops a trailing partial triple.
    for (size_t i = 0; i + 2 < bytes.size(); i += 3)
        colors.push_back(TColor(bytes[i] | bytes[i + 1] << 8 | bytes[i + 2] << 16));
    return colors;
}

// The bitmap's colours in the same row order as MagickPixels. The top byte is masked so only RGB
// is compared.
std::vector<TColor> Colors(const TBitmap& b)
{
    std::vector<TColor> colors;
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x)
            colors.push_back(b.GetPixelColor(x, y) & 0xFFFFFF);
    return colors;
}

// The largest difference in any one channel of any pixel is checked against the tolerance. A
// single green off by 2 fails a tolerance of 1. The ASSERT returns only from this helper, and the
// caller goes on.
void ExpectNear(const std::vector<TColor>& got, const std::vector<TColor>& want, int tolerance)
{
    ASSERT_EQ(got.size(), want.size());
    int worst = 0;
    for (size_t i = 0; i < got.size(); ++i)
        for (int shift : {0, 8, 16})
            worst = std::max(worst, std::abs(int((got[i] >> shift) & 0xFF) - int((want[i] >> shift) & 0xFF)));
    EXPECT_LE(worst, tolerance);
}

// Rastovo's bitmap of the file, read from the Temp folder of a fresh root.
std::vector<TColor> RastovoPixels(const std::string& file, const TempDir& dir)
{
    // A fresh root per call means Temp.bmp can only come from this run.
    std::string root = dir / "root";
    ForceDirectories(root + "/WINDOWS/Temp");
    std::string script = dir / "answers.txt";
    // The empty answer script gives the program no answers, and the log written beside it must
    // stay empty.
    WriteText(script, "");
    RunResult r =
        testsupport::Run({BinPath("Rastovo"), file},
                         {"MORVANTIS_ROOT=" + root, "MORVANTIS_AUTOMATION=" + script, "QT_QPA_PLATFORM=offscreen"});
    EXPECT_EQ(r.ExitCode, 0) << r.Output;
    EXPECT_EQ(ReadText(script + ".log"), "");
    TBitmap result;
    // The program's copy of the shown picture is read back from Temp.bmp under the root.
    result.LoadFromFile(root + "/WINDOWS/Temp/Temp.bmp");
    return Colors(result);
}

} // namespace

TEST(TiffWriter, BilevelLayoutOfATenByThreeBitmap)
{
    TempDir dir("tiff");
    auto bOwner = Pattern(10, 3, pf1bit);
    TBitmap& b = *bOwner;
    std::string file = dir / "a.tif";
    WriteTiffToFile(file, b);
    std::vector<uint8_t> bytes = ReadAll(file);
    // The size is 8 header bytes, 6 pixel bytes, 16 for the two rationals and 10 Software bytes,
    // which is 40. The directory then adds 2 + 14*12 + 4, giving 214.
    ASSERT_EQ(bytes.size(), 214u);
    EXPECT_EQ(bytes[0], 'I');
    EXPECT_EQ(bytes[1], 'I');
    // "II" marks little-endian and 42 is the TIFF magic number; the first directory follows at 40.
    EXPECT_EQ(U16(bytes, 2), 42);
    EXPECT_EQ(U32(bytes, 4), 40u);
    EXPECT_EQ(U16(bytes, 40), 14);
    // Rows of 2 bytes, top row first, exactly as the bitmap stores them.
    for (int y = 0; y < 3; ++y) {
        EXPECT_EQ(bytes[8 + 2 * y], b.ScanLine(y)[0]);
        EXPECT_EQ(bytes[9 + 2 * y], b.ScanLine(y)[1]);
    }
    // The XResolution rational at 14 and the YResolution rational at 22 are both 877/10.
    EXPECT_EQ(U32(bytes, 14), 877u);
    EXPECT_EQ(U32(bytes, 18), 10u);
    EXPECT_EQ(U32(bytes, 22), 877u);
    EXPECT_EQ(std::string(bytes.begin() + 30, bytes.begin() + 40), "Zorpa soft");
    // The next-directory offset sits at 40 + 2 + 168 = 210 and is 0, so there is a single
    // directory.
    EXPECT_EQ(U32(bytes, 210), 0u);

    uint32_t ifd = 0;
    std::map<int, TDirEntry> e = Dump(file, ifd);
    EXPECT_EQ(ifd, 40u);
    ASSERT_EQ(e.size(), 14u);
    EXPECT_EQ(e[256].Value, 10u);
    EXPECT_EQ(e[257].Value, 3u);
    EXPECT_EQ(e[258].Value, 1u);
    EXPECT_EQ(e[262].Value, 1u);
    EXPECT_EQ(e[273].Value, 8u);
    EXPECT_EQ(e[279].Value, 6u);
    EXPECT_EQ(e[305].Count, 10u);
    // Bilevel output has neither PlanarConfiguration (284) nor ColorMap (320).
    EXPECT_EQ(e.count(284), 0u);
    EXPECT_EQ(e.count(320), 0u);
}

// Per depth: where the blocks lie, the entries that differ, and the pixels read back.
TEST(TiffWriter, EveryDepthLaysOutItsBlocksAndReadsBackItsPixels)
{
    struct TCase {
        TPixelFormat Format;
        int Width;
        int Entries;
        uint32_t Data; // StripOffsets
        uint32_t RowBytes;
        uint16_t Photometric;
        uint16_t Samples;
        uint32_t XResolution;
    };
    // Data is where the pixels start. Bilevel pixels follow the 8-byte header. Palette pixels
    // follow the colour map of 3 * 2^bits shorts and 26 bytes of rationals and Software: 8 + 96 +
    // 26 = 130 for 4 bits, 8 + 1536 + 26 = 1570 for 8 bits. RGB pixels follow 16 rational bytes, 6
    // BitsPerSample bytes and 10 Software bytes: 8 + 32 = 40. Odd 4-bit widths round up, so 5
    // pixels take 3 bytes. The 32-bit case keeps 18 bytes per row, written as three samples.
    const TCase cases[] = {
        {pf1bit, 13, 14, 8, 2, 1, 1, 8 + 2 * 5},
        {pf4bit, 10, 15, 130, 5, 3, 1, 104}, // every column kept: 5 bytes, ImageWidth 10
        {pf4bit, 5, 15, 130, 3, 3, 1, 104},
        {pf8bit, 7, 15, 1570, 7, 3, 1, 1544},
        {pf24bit, 6, 15, 40, 18, 2, 3, 8},
        {pf32bit, 6, 15, 40, 18, 2, 3, 8},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(PixelFormatBits(c.Format));
        TempDir dir("tiff");
        auto bOwner = Pattern(c.Width, 5, c.Format);
        TBitmap& b = *bOwner;
        std::string file = dir / "p.tif";
        WriteTiffToFile(file, b);
        uint32_t ifd = 0;
        std::map<int, TDirEntry> e = Dump(file, ifd);
        std::vector<uint8_t> bytes = ReadAll(file);
        std::map<int, TDirEntry> raw = RawEntries(bytes);
        EXPECT_EQ(int(e.size()), c.Entries);
        EXPECT_EQ(int(raw.size()), c.Entries);
        EXPECT_EQ(e[256].Value, uint32_t(c.Width));
        EXPECT_EQ(e[257].Value, 5u);
        EXPECT_EQ(e[273].Value, c.Data);
        EXPECT_EQ(e[278].Value, 5u);
        EXPECT_EQ(e[279].Value, c.RowBytes * 5);
        EXPECT_EQ(e[262].Value, c.Photometric);
        EXPECT_EQ(e[277].Value, c.Samples);
        EXPECT_EQ(e[282].Value, 87u); // 877/10
        EXPECT_EQ(e[296].Value, 2u);
        // Software follows the two 8-byte rationals. For RGB it also follows the three
        // BitsPerSample shorts: 8 + 16 + 6 = 30.
        EXPECT_EQ(raw[282].Value, c.XResolution);
        EXPECT_EQ(raw[283].Value, c.XResolution + 8);
        EXPECT_EQ(raw[305].Value, c.XResolution + 16 + (c.Samples == 3 ? 6 : 0));
        // Bilevel output puts the directory after Software: 18 + 26 = 44 for width 13. The other
        // kinds put it after the pixels: 40 + 18*5 = 130 for 24 bits.
        EXPECT_EQ(ifd, c.Photometric == 1 ? c.XResolution + 26 : c.Data + c.RowBytes * 5);
        // The directory ends the file: 130 + 2 + 15*12 + 4 = 316 bytes for 24 bits.
        EXPECT_EQ(FileSize(file), int64_t(ifd) + 2 + 12 * c.Entries + 4);
        if (c.Photometric == 3) {
            // With 4 bits there are 16 colours, so the map holds 48 shorts: red at 8, green at 40
            // and blue at 72.
            int colors = 1 << PixelFormatBits(c.Format);
            EXPECT_EQ(e[320].Count, uint32_t(3 * colors));
            EXPECT_EQ(raw[320].Value, 8u);
            std::vector<TRGBQuad> table = b.ColorTable();
            for (int i = 0; i < colors; ++i) {
                // Each 8-bit component is shifted into the high byte, so 0xFF becomes 0xFF00.
                EXPECT_EQ(U16(bytes, 8 + 2 * i), table[i].rgbRed << 8);
                EXPECT_EQ(U16(bytes, 8 + 2 * (colors + i)), table[i].rgbGreen << 8);
                EXPECT_EQ(U16(bytes, 8 + 2 * (2 * colors + i)), table[i].rgbBlue << 8);
            }
        }
        if (c.Samples == 3) {
            EXPECT_EQ(e[258].Count, 3u);
            EXPECT_EQ(e[258].Value, 8u);
            // Three shorts do not fit in the 4-byte field, so the raw field holds their offset,
            // 24, while tiffdump shows the first value, 8.
            EXPECT_EQ(raw[258].Value, 24u);
            EXPECT_EQ(U16(bytes, 24), 8);
            EXPECT_EQ(U16(bytes, 26), 8);
            EXPECT_EQ(U16(bytes, 28), 8);
            // PlanarConfiguration 1 means the samples are interleaved pixel by pixel.
            EXPECT_EQ(e[284].Value, 1u);
        }
        EXPECT_EQ(std::string(bytes.begin() + raw[305].Value, bytes.begin() + raw[305].Value + 10), "Zorpa soft");
        // The colour map holds each component in the high byte; ImageMagick scales the
        // 16-bit values down by 257 and may land one below.
        ExpectNear(MagickPixels(file, dir), Colors(b), c.Photometric == 3 ? 1 : 0);
        // The viewer must reproduce the colours exactly.
        EXPECT_EQ(RastovoPixels(file, dir), Colors(b));
    }
}

TEST(TiffWriter, ThirtyTwoBitsGiveTheFileOfTwentyFourAndSavingTwiceTheSameBytes)
{
    TempDir dir("tiff");
    auto b24Owner = Pattern(9, 4, pf24bit);
    TBitmap& b24 = *b24Owner;
    TBitmap b32;
    b32.Assign(&b24);
    // b32 holds the same pixels as b24 at 32 bits. Its file must equal the 24-bit file byte for
    // byte, and a second save must equal the first, so nothing in the output changes between
    // saves.
    b32.SetPixelFormat(pf32bit);
    WriteTiffToFile(dir / "24.tif", b24);
    WriteTiffToFile(dir / "32.tif", b32);
    WriteTiffToFile(dir / "again.tif", b24);
    EXPECT_EQ(ReadAll(dir / "24.tif"), ReadAll(dir / "32.tif"));
    EXPECT_EQ(ReadAll(dir / "24.tif"), ReadAll(dir / "again.tif"));
}

TEST(TiffWriter, WhiteThenBlackBitmapKeepsItsColours)
{
    TempDir dir("tiff");
    TBitmap b;
    // Index 0 is white and index 1 is black. PhotometricInterpretation 0 (WhiteIsZero) is expected
    // instead of the 1 that the Pattern bitmap gets.
    b.NewImage(12, 3, pf1bit, CreatePalette({{255, 255, 255, 0}, {0, 0, 0, 0}}), true);
    // Black pixels go on row 1 at x = 0, 3, 6 and 9.
    for (int x = 0; x < 12; x += 3)
        b.SetPixelValue(x, 1, 1);
    std::string file = dir / "wb.tif";
    WriteTiffToFile(file, b);
    uint32_t ifd = 0;
    EXPECT_EQ(Dump(file, ifd)[262].Value, 0u);
    EXPECT_EQ(MagickPixels(file, dir), Colors(b));
    EXPECT_EQ(RastovoPixels(file, dir), Colors(b));
}

TEST(TiffWriter, SixteenBitBitmapIsWrittenAsRgb)
{
    TempDir dir("tiff");
    auto bOwner = Pattern(6, 4, pf16bit);
    TBitmap& b = *bOwner;
    std::string file = dir / "16.tif";
    WriteTiffToFile(file, b);
    uint32_t ifd = 0;
    std::map<int, TDirEntry> e = Dump(file, ifd);
    EXPECT_EQ(e[262].Value, 2u);
    EXPECT_EQ(e[277].Value, 3u);
    EXPECT_EQ(MagickPixels(file, dir), Colors(b));
}

TEST(TiffWriter, SizesAbove65535UseLongFields)
{
    TempDir dir("tiff");
    // A width of 70000 exceeds a SHORT, so ImageWidth must be LONG (type 4), while ImageLength 2
    // stays SHORT (type 3). Each row of 70000 bits is 8750 bytes.
    auto bOwner = Pattern(70000, 2, pf1bit);
    TBitmap& b = *bOwner;
    std::string file = dir / "wide.tif";
    WriteTiffToFile(file, b);
    uint32_t ifd = 0;
    std::map<int, TDirEntry> e = Dump(file, ifd);
    EXPECT_EQ(e[256].Type, 4);
    EXPECT_EQ(e[256].Value, 70000u);
    EXPECT_EQ(e[257].Type, 3);
    EXPECT_EQ(e[279].Value, 2u * 8750);
    RunResult r = testsupport::Run({"tiffinfo", file});
    EXPECT_NE(r.Output.find("Image Width: 70000 Image Length: 2"), std::string::npos) << r.Output;
}

TEST(TiffWriter, AnEmptyBitmapOrAFailedWriteLeavesTheOldFileAsItWas)
{
    TempDir dir("tiff");
    std::string file = dir / "old.tif";
    WriteText(file, "the user's file");
    TBitmap empty;
    // The empty bitmap is rejected before the target file is touched.
    EXPECT_THROW(WriteTiffToFile(file, empty), EInvalidGraphic);
    EXPECT_EQ(ReadText(file), "the user's file");

    // A write that fails on the way: a stream that takes only the first bytes.
    struct TShortStream : TMemoryStream {
        // Once more than 100 bytes are held, Write returns 0. The 4800 pixel bytes of a 40 x 40,
        // 24-bit image pass that limit, and the writer must turn the short write into EWriteError.
        int64_t Write(const void* buffer, int64_t count) override
        {
            return Size() > 100 ? 0 : TMemoryStream::Write(buffer, count);
        }
    } shortStream;
    auto bOwner = Pattern(40, 40, pf24bit);
    TBitmap& b = *bOwner;
    EXPECT_THROW(WriteTiffToStream(shortStream, b), EWriteError);

    // A folder that cannot take the temporary file: nothing is written.
    std::string missing = dir / "no-such-folder/new.tif";
    // The temporary file beside the target cannot be created, so the call throws and no file
    // appears.
    EXPECT_THROW(WriteTiffToFile(missing, b), EFCreateError);
    EXPECT_FALSE(FileExists(missing));
    // Only old.tif remains in the folder, so no temporary file was left behind by either failure.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), std::filesystem::directory_iterator()), 1);
}

TEST(TiffWriter, SaveAsTiffWritesThePicturesBitmap)
{
    TempRoot root;
    // The application and the graphic formats are set up before the TImage is made.
    Application->Initialize();
    RegisterStandardGraphicFormats();
    TempDir dir("tiff");
    TImage image(nullptr);
    auto bOwner = Pattern(8, 8, pf8bit);
    TBitmap& b = *bOwner;
    image.Picture().SetGraphic(&b);
    // SaveAsTiff on the image must give the same bytes as writing its bitmap directly.
    SaveAsTiff(&image, dir / "saved.tif");
    WriteTiffToFile(dir / "direct.tif", b);
    EXPECT_EQ(ReadAll(dir / "saved.tif"), ReadAll(dir / "direct.tif"));
}
