// TJPEGImage against the reference tools of the same library: decoding gives djpeg's pixels for
// the same settings, encoding uses cjpeg's quantisation tables for the same quality, an
// unchanged image saves its bytes, and bad files raise EJPEG.

#include "platform/graphics/Jpeg.h"
#include "TestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <new>
#include <random>

#include <jpeglib.h>

using namespace gfxtest;

namespace {

// A picture with smooth areas, edges and colour detail.
std::unique_ptr<TBitmap> TestPicture(int w = 61, int h = 37)
{
    auto b = std::make_unique<TBitmap>();
    b->SetPixelFormat(pf24bit);
    b->SetSize(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int r = (x * 255) / w, g = (y * 255) / h, bl = ((x * 7 + y * 13) % 97) * 2;
            if ((x / 8 + y / 8) % 3 == 0)
                r = 255 - r;
            b->SetPixelColor(x, y, RGB(r, g, bl));
        }
    return b;
}

// The payloads of all DQT segments, in file order.
std::vector<std::vector<uint8_t>> QuantTables(const std::vector<uint8_t>& f)
{
    std::vector<std::vector<uint8_t>> tables;
    size_t pos = 2;
    while (pos + 4 <= f.size() && f[pos] == 0xFF) {
        uint8_t marker = f[pos + 1];
        size_t len = (size_t(f[pos + 2]) << 8) | f[pos + 3];
        if (marker == 0xDA)
            break;
        if (marker == 0xDB)
            tables.emplace_back(f.begin() + long(pos + 4), f.begin() + long(pos + 2 + len));
        pos += 2 + len;
    }
    return tables;
}

// A four-component file written by the library: inks that vary across the picture (255 is no
// ink, as Adobe's programs store them), coded as CMYK or YCCK, with Adobe's marker or without.
std::vector<uint8_t> FourComponentJpeg(int w, int h, bool adobeMarker, bool ycck)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(w);
    cinfo.image_height = JDIMENSION(h);
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&cinfo);
    jpeg_set_colorspace(&cinfo, ycck ? JCS_YCCK : JCS_CMYK);
    cinfo.write_Adobe_marker = adobeMarker ? TRUE : FALSE;
    jpeg_set_quality(&cinfo, 85, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<uint8_t> row(size_t(w) * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            row[4 * size_t(x)] = uint8_t(255 - x * 255 / w);
            row[4 * size_t(x) + 1] = uint8_t(255 - y * 255 / h);
            row[4 * size_t(x) + 2] = uint8_t(255 - (x + y) % 64 * 3);
            row[4 * size_t(x) + 3] = uint8_t(x / 16 % 2 ? 215 : 255);
        }
        JSAMPROW in = row.data();
        jpeg_write_scanlines(&cinfo, &in, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::vector<uint8_t> bytes(buffer, buffer + size);
    std::free(buffer);
    return bytes;
}

// Where the segment of a JPEG file at pos (a marker with its length) ends.
size_t SegmentEnd(const std::vector<uint8_t>& bytes, size_t pos)
{
    return pos + 2 + ((size_t(bytes[pos + 2]) << 8) | bytes[pos + 3]);
}

// Where the header of the first scan begins; 0 when the file has none.
size_t FirstScan(const std::vector<uint8_t>& bytes)
{
    for (size_t pos = 2; pos + 4 <= bytes.size() && bytes[pos] == 0xFF; pos = SegmentEnd(bytes, pos))
        if (bytes[pos + 1] == 0xDA)
            return pos;
    return 0;
}

// Makes the frame header claim a picture of w x h pixels.
void ClaimSize(std::vector<uint8_t>& bytes, int w, int h)
{
    for (size_t pos = 2; pos + 9 <= bytes.size() && bytes[pos] == 0xFF && bytes[pos + 1] != 0xDA;
         pos = SegmentEnd(bytes, pos)) {
        const uint8_t marker = bytes[pos + 1];
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            bytes[pos + 5] = uint8_t(h >> 8);
            bytes[pos + 6] = uint8_t(h);
            bytes[pos + 7] = uint8_t(w >> 8);
            bytes[pos + 8] = uint8_t(w);
        }
    }
}

// The file without its first scan, header and data, so that its second scan comes first.
std::vector<uint8_t> WithoutFirstScan(const std::vector<uint8_t>& bytes)
{
    const size_t scan = FirstScan(bytes);
    size_t end = SegmentEnd(bytes, scan);
    // The data runs to the next marker: 0xFF followed by neither a stuffed 0 nor a restart.
    auto marker = [&](size_t i) {
        return bytes[i] == 0xFF && bytes[i + 1] != 0 && (bytes[i + 1] < 0xD0 || bytes[i + 1] > 0xD7);
    };
    while (end + 1 < bytes.size() && !marker(end))
        ++end;
    std::vector<uint8_t> copy(bytes.begin(), bytes.begin() + long(scan));
    copy.insert(copy.end(), bytes.begin() + long(end), bytes.end());
    return copy;
}

class JpegTools : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!testsupport::HaveTool("cjpeg") || !testsupport::HaveTool("djpeg"))
            GTEST_SKIP() << "libjpeg-turbo-progs not installed";
        picture_ = TestPicture();
        WritePpm(dir_ / "in.ppm", *picture_);
        ASSERT_EQ(testsupport::Run({"cjpeg", "-quality", "85", "-outfile", dir_ / "in.jpg", dir_ / "in.ppm"}).ExitCode,
                  0);
    }
    // djpeg's output for the options, read back.
    Ppm Djpeg(std::vector<std::string> options)
    {
        std::vector<std::string> argv{"djpeg"};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.insert(argv.end(), {"-outfile", dir_ / "ref.pnm", dir_ / "in.jpg"});
        EXPECT_EQ(testsupport::Run(argv).ExitCode, 0);
        return ReadPpm(dir_ / "ref.pnm");
    }
    testsupport::TempDir dir_{"graphics"};
    std::unique_ptr<TBitmap> picture_;
};

} // namespace

TEST_F(JpegTools, DecodesLikeDjpeg)
{
    struct Case {
        const char* name;
        TJPEGScale scale;
        TJPEGPerformance performance;
        bool grayscale;
        TJPEGPixelFormat format;
        std::vector<std::string> djpeg;
    };
    const std::vector<Case> cases{
        {"full size", jsFullSize, jpBestQuality, false, jf24Bit, {"-dct", "int"}},
        {"half", jsHalf, jpBestQuality, false, jf24Bit, {"-scale", "1/2"}},
        {"quarter", jsQuarter, jpBestQuality, false, jf24Bit, {"-scale", "1/4"}},
        {"eighth", jsEighth, jpBestQuality, false, jf24Bit, {"-scale", "1/8"}},
        {"best speed", jsFullSize, jpBestSpeed, false, jf24Bit, {"-dct", "fast", "-nosmooth"}},
        {"grayscale", jsFullSize, jpBestQuality, true, jf24Bit, {"-grayscale"}},
        {"8 bits", jsFullSize, jpBestQuality, false, jf8Bit, {"-colors", "236", "-onepass", "-dither", "fs"}},
        {"8 bits fast",
         jsFullSize,
         jpBestSpeed,
         false,
         jf8Bit,
         {"-colors", "236", "-onepass", "-dither", "ordered", "-dct", "fast", "-nosmooth"}},
    };
    for (const Case& c : cases) {
        TJPEGImage jpeg;
        jpeg.SetScale(c.scale);
        jpeg.SetPerformance(c.performance);
        jpeg.SetGrayscale(c.grayscale);
        jpeg.SetPixelFormat(c.format);
        jpeg.LoadFromFile(dir_ / "in.jpg");
        Ppm ref = Djpeg(c.djpeg);
        EXPECT_EQ(jpeg.Width(), ref.width) << c.name;
        EXPECT_EQ(jpeg.Height(), ref.height) << c.name;
        TBitmap& b = jpeg.Bitmap();
        EXPECT_EQ(MaxDifference(b, ref), 0) << c.name;
        EXPECT_EQ(b.PixelFormat(), c.format == jf8Bit || c.grayscale ? pf8bit : pf24bit) << c.name;
    }
}

TEST_F(JpegTools, QuantisationTablesMatchCjpeg)
{
    for (int quality : {1, 10, 24, 50, 75, 90, 100}) {
        TJPEGImage jpeg;
        jpeg.Assign(picture_.get());
        jpeg.SetCompressionQuality(quality);
        TMemoryStream ours;
        jpeg.SaveToStream(ours);
        std::string q = std::to_string(quality);
        ASSERT_EQ(testsupport::Run({"cjpeg", "-baseline", "-quality", q, "-outfile", dir_ / "q.jpg", dir_ / "in.ppm"})
                      .ExitCode,
                  0);
        std::vector<std::vector<uint8_t>> expected = QuantTables(testsupport::ReadAll(dir_ / "q.jpg"));
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(QuantTables(ours.Bytes()), expected) << "quality " << quality;
    }
}

TEST_F(JpegTools, UnchangedImagesSaveTheirOwnBytes)
{
    std::vector<uint8_t> original = testsupport::ReadAll(dir_ / "in.jpg");
    TJPEGImage jpeg;
    jpeg.SetCompressionQuality(20);
    jpeg.LoadFromFile(dir_ / "in.jpg");
    jpeg.DIBNeeded(); // decoding changes nothing
    TMemoryStream saved;
    jpeg.SaveToStream(saved);
    EXPECT_EQ(saved.Bytes(), original);
    // Drawing on the bitmap makes a new encoding.
    jpeg.Bitmap().Canvas().FillRect(Rect(0, 0, 5, 5));
    TMemoryStream changed;
    jpeg.SaveToStream(changed);
    EXPECT_NE(changed.Bytes(), original);
    EXPECT_EQ(QuantTables(changed.Bytes()).size(), 2u);
}

TEST(Jpeg, AssignsToAndFromBitmaps)
{
    std::unique_ptr<TBitmap> picture = TestPicture(16, 16);
    TJPEGImage jpeg;
    jpeg.Assign(picture.get());
    EXPECT_EQ(jpeg.Width(), 16);
    TMemoryStream stream;
    jpeg.SaveToStream(stream);
    stream.SetPosition(0);
    TJPEGImage loaded;
    int starts = 0, ends = 0;
    loaded.OnProgress = [&](TObject*, TProgressStage stage, BYTE, bool, const TRect&, const std::string&) {
        starts += stage == psStarting;
        ends += stage == psEnding;
    };
    loaded.LoadFromStream(stream);
    TBitmap bitmap;
    bitmap.Assign(&loaded);
    EXPECT_EQ(bitmap.Width(), 16);
    EXPECT_EQ(bitmap.PixelFormat(), pf24bit);
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(ends, 1);
    EXPECT_THROW(loaded.SetWidth(3), EInvalidGraphicOperation);
}

TEST(Jpeg, BadFilesRaiseEJPEG)
{
    std::unique_ptr<TBitmap> picture = TestPicture(64, 64);
    TJPEGImage source;
    source.Assign(picture.get());
    TMemoryStream good;
    source.SaveToStream(good);
    std::vector<uint8_t> bytes = good.Bytes();

    auto load = [](const std::vector<uint8_t>& data) {
        TReadOnlyMemoryStream s(data.data(), int64_t(data.size()));
        TJPEGImage jpeg;
        jpeg.LoadFromStream(s);
        jpeg.DIBNeeded();
    };
    EXPECT_THROW(load({}), EJPEG);
    EXPECT_THROW(load({'B', 'M', 0, 0, 0, 0}), EJPEG);
    EXPECT_THROW(load(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 20)), EJPEG);
    // Cut in the middle of the image data: the part that was read, grey below as the library
    // fills it, and the library's warning.
    {
        std::vector<uint8_t> half(bytes.begin(), bytes.begin() + long(bytes.size() / 2));
        TReadOnlyMemoryStream s(half.data(), int64_t(half.size()));
        TJPEGImage jpeg;
        jpeg.LoadFromStream(s);
        EXPECT_NO_THROW(jpeg.DIBNeeded());
        EXPECT_EQ(jpeg.CutWarning(), "Premature end of JPEG file");
        EXPECT_EQ(jpeg.Bitmap().Width(), 64);
        EXPECT_EQ(jpeg.Bitmap().GetPixelColor(63, 63), RGB(128, 128, 128));
    }
    // A frame header claiming 65000 x 65000 pixels is refused before any pixel memory.
    std::vector<uint8_t> huge = bytes;
    for (size_t i = 2; i + 9 < huge.size(); ++i)
        if (huge[i] == 0xFF && huge[i + 1] == 0xC0) {
            huge[i + 5] = 0xFD;
            huge[i + 6] = 0xE8; // height
            huge[i + 7] = 0xFD;
            huge[i + 8] = 0xE8; // width
            break;
        }
    try {
        load(huge);
        ADD_FAILURE() << "a picture of 65000 x 65000 pixels was decoded";
    } catch (const EJPEGTooLarge& e) {
        EXPECT_STREQ(e.what(), "JPEG image too large (65000 x 65000)");
    }
    // The image that failed to load keeps what it had.
    TJPEGImage kept;
    kept.Assign(&source);
    std::vector<uint8_t> junk{1, 2, 3, 4, 5};
    TReadOnlyMemoryStream s(junk.data(), int64_t(junk.size()));
    EXPECT_THROW(kept.LoadFromStream(s), EJPEG);
    EXPECT_EQ(kept.Width(), 64);
}

TEST_F(JpegTools, LargePicturesDecodeLikeDjpegAndFailCleanly)
{
    // Large enough for its pixel memory to be made present beside the decoding.
    std::unique_ptr<TBitmap> picture = TestPicture(2400, 1600);
    WritePpm(dir_ / "large.ppm", *picture);
    ASSERT_EQ(testsupport::Run({"cjpeg", "-quality", "90", "-outfile", dir_ / "in.jpg", dir_ / "large.ppm"}).ExitCode,
              0);
    TJPEGImage jpeg;
    jpeg.LoadFromFile(dir_ / "in.jpg");
    Ppm ref = Djpeg({"-dct", "int"});
    EXPECT_EQ(MaxDifference(jpeg.Bitmap(), ref), 0);
    EXPECT_EQ(jpeg.CutWarning(), "");

    // A file cut in the middle of its pixels decodes as far as it goes, as djpeg decodes it
    // (which warns and ends with 2), and keeps the library's warning.
    std::vector<uint8_t> bytes = testsupport::ReadAll(dir_ / "in.jpg");
    bytes.resize(bytes.size() / 2);
    testsupport::WriteAll(dir_ / "cut.jpg", bytes);
    TJPEGImage broken;
    broken.LoadFromFile(dir_ / "cut.jpg");
    EXPECT_NO_THROW(broken.DIBNeeded());
    EXPECT_EQ(broken.CutWarning(), "Premature end of JPEG file");
    testsupport::RunResult cut =
        testsupport::Run({"djpeg", "-dct", "int", "-outfile", dir_ / "cut.pnm", dir_ / "cut.jpg"});
    EXPECT_EQ(cut.ExitCode, 2) << cut.Output;
    EXPECT_NE(cut.Output.find("Premature end of JPEG file"), std::string::npos) << cut.Output;
    EXPECT_EQ(MaxDifference(broken.Bitmap(), ReadPpm(dir_ / "cut.pnm")), 0);

    // A decoding stopped half-way fails cleanly and leaves no picture behind.
    TJPEGImage stopped;
    stopped.LoadFromFile(dir_ / "in.jpg");
    stopped.OnProgress = [](TObject*, TProgressStage, BYTE percent, bool, const TRect&, const std::string&) {
        if (percent >= 50)
            throw EAbort("stopped");
    };
    EXPECT_THROW(stopped.DIBNeeded(), EAbort);
    stopped.OnProgress = nullptr;
    EXPECT_EQ(MaxDifference(stopped.Bitmap(), ref), 0);
}

// A file whose data ends long before its rows (a few hundred bytes claiming a picture of millions
// of pixels) decodes only the rows its data can reach, however many the header claims, and gives
// djpeg's picture of the whole file: those rows, the same grey below, and the library's warning.
TEST_F(JpegTools, AFileWhoseDataEndsLongBeforeItsRowsDecodesOnlyWhatItsDataReaches)
{
    std::unique_ptr<TBitmap> picture = TestPicture(64, 64);
    struct Case {
        const char* name;
        bool progressive;
        size_t keep; // bytes kept after the start of the first scan; 0: the first 568 bytes
    } cases[] = {{"progressive, cut in a later table", true, 0},
                 {"progressive, cut in its first scan", true, 40},
                 {"baseline, cut in its scan", false, 300}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TJPEGImage source;
        source.SetProgressiveEncoding(c.progressive);
        source.Assign(picture.get());
        TMemoryStream saved;
        source.SaveToStream(saved);
        std::vector<uint8_t> bytes = saved.Bytes();
        size_t scan = 0;
        for (size_t i = 2; i + 9 < bytes.size() && !scan; ++i) {
            if (bytes[i] == 0xFF && (bytes[i + 1] == 0xC0 || bytes[i + 1] == 0xC2)) {
                bytes[i + 5] = 2000 >> 8; // height
                bytes[i + 6] = 2000 & 0xFF;
                bytes[i + 7] = 3000 >> 8; // width
                bytes[i + 8] = 3000 & 0xFF;
            }
            if (bytes[i] == 0xFF && bytes[i + 1] == 0xDA)
                scan = i + 2 + ((size_t(bytes[i + 2]) << 8) | bytes[i + 3]);
        }
        ASSERT_NE(scan, 0u);
        bytes.resize(c.keep ? scan + c.keep : 568);
        testsupport::WriteAll(dir_ / "claims.jpg", bytes);

        TJPEGImage jpeg;
        jpeg.LoadFromFile(dir_ / "claims.jpg");
        ASSERT_NO_THROW(jpeg.DIBNeeded());
        EXPECT_EQ(jpeg.Width(), 3000);
        EXPECT_EQ(jpeg.Height(), 2000);
        EXPECT_EQ(jpeg.CutWarning(), "Premature end of JPEG file");
        // At most some 4,500 bits of data over rows of 188 blocks of 16 x 16 pixels: no more
        // than 30 rows of blocks can have been reached.
        EXPECT_GT(jpeg.DecodedRows(), 0);
        EXPECT_LE(jpeg.DecodedRows(), 30 * 16);
        testsupport::RunResult ref =
            testsupport::Run({"djpeg", "-dct", "int", "-outfile", dir_ / "claims.pnm", dir_ / "claims.jpg"});
        EXPECT_EQ(ref.ExitCode, 2) << ref.Output; // decoded with warnings
        EXPECT_EQ(MaxDifference(jpeg.Bitmap(), ReadPpm(dir_ / "claims.pnm")), 0);
    }
    // A whole picture has all its rows decoded.
    TJPEGImage whole;
    whole.LoadFromFile(dir_ / "in.jpg");
    whole.DIBNeeded();
    EXPECT_EQ(whole.DecodedRows(), whole.Height());
}

// Four-component (CMYK and YCCK) files, whole and cut short, give djpeg's picture: the part
// read in its colours, the grey of the missing part below, and the library's warning when cut.
// A plain CMYK file without Adobe's marker holds its inks the same way as one with it.
TEST_F(JpegTools, FourComponentFilesWholeAndCutShortDecodeLikeDjpeg)
{
    struct Case {
        const char* name;
        bool adobeMarker;
        bool ycck;
    } cases[] = {
        {"CMYK without Adobe's marker", false, false}, {"CMYK with Adobe's marker", true, false}, {"YCCK", true, true}};
    for (const Case& c : cases) {
        const std::vector<uint8_t> whole = FourComponentJpeg(96, 80, c.adobeMarker, c.ycck);
        for (bool cut : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.name << (cut ? ", cut short" : ", whole"));
            std::vector<uint8_t> bytes = whole;
            if (cut)
                bytes.resize(bytes.size() / 2);
            testsupport::WriteAll(dir_ / "four.jpg", bytes);
            TJPEGImage jpeg;
            jpeg.LoadFromFile(dir_ / "four.jpg");
            ASSERT_NO_THROW(jpeg.DIBNeeded());
            EXPECT_EQ(jpeg.CutWarning(), cut ? "Premature end of JPEG file" : "");
            testsupport::RunResult ref =
                testsupport::Run({"djpeg", "-dct", "int", "-outfile", dir_ / "four.pnm", dir_ / "four.jpg"});
            EXPECT_EQ(ref.ExitCode, cut ? 2 : 0) << ref.Output;
            const Ppm expected = ReadPpm(dir_ / "four.pnm");
            EXPECT_EQ(MaxDifference(jpeg.Bitmap(), expected), 0);
            // The top left corner is light (little ink there), not black.
            EXPECT_GT(GetRValue(jpeg.Bitmap().GetPixelColor(0, 0)), 200);
        }
    }
}

// A file of a few hundred bytes may claim a picture whose coefficients the library keeps whole
// while it decodes (a file of several scans) and whose rows past its data cannot be known to be
// grey (arithmetic-coded, or starting with a scan of later coefficients). Such a picture is
// refused from its header, before the library or the bitmap takes any memory, when that buffer
// and the bitmap together take more than 1 GiB; one whose two fit decodes as djpeg decodes it.
TEST_F(JpegTools, PicturesWhoseBitmapAndCoefficientBufferPassTheBudgetAreRefused)
{
    struct Case {
        const char* name;
        std::vector<std::string> coding; // cjpeg's options
        bool laterCoefficientsFirst;
        size_t keep; // bytes kept after the header of the first scan
        int width, height;
        bool refused;
    } cases[] = {
        {"arithmetic, progressive, cut after its first scan header",
         {"-arithmetic", "-progressive"},
         false,
         0,
         16384,
         16384,
         true},
        {"progressive, starting with a scan of later coefficients", {"-progressive"}, true, 40, 16384, 16384, true},
        {"arithmetic, progressive, whose buffers fit", {"-arithmetic", "-progressive"}, false, 0, 3000, 2000, false},
        {"progressive, starting with later coefficients, whose buffers fit",
         {"-progressive"},
         true,
         40,
         3000,
         2000,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> cjpeg{"cjpeg"};
        cjpeg.insert(cjpeg.end(), c.coding.begin(), c.coding.end());
        cjpeg.insert(cjpeg.end(), {"-outfile", dir_ / "coded.jpg", dir_ / "in.ppm"});
        ASSERT_EQ(testsupport::Run(cjpeg).ExitCode, 0);
        std::vector<uint8_t> bytes = testsupport::ReadAll(dir_ / "coded.jpg");
        if (c.laterCoefficientsFirst)
            bytes = WithoutFirstScan(bytes);
        ClaimSize(bytes, c.width, c.height);
        ASSERT_NE(FirstScan(bytes), 0u);
        bytes.resize(SegmentEnd(bytes, FirstScan(bytes)) + c.keep);
        EXPECT_LT(bytes.size(), 400u);
        testsupport::WriteAll(dir_ / "claims.jpg", bytes);

        TJPEGImage jpeg;
        jpeg.LoadFromFile(dir_ / "claims.jpg");
        EXPECT_EQ(jpeg.Width(), c.width);
        EXPECT_EQ(jpeg.Height(), c.height);
        if (c.refused) {
            try {
                jpeg.DIBNeeded();
                ADD_FAILURE() << "decoded";
            } catch (const EJPEGTooLarge& e) {
                EXPECT_EQ(std::string(e.what()),
                          "JPEG image too large (" + std::to_string(c.width) + " x " + std::to_string(c.height) + ")");
            }
            continue;
        }
        ASSERT_NO_THROW(jpeg.DIBNeeded());
        EXPECT_EQ(jpeg.CutWarning(), "Premature end of JPEG file");
        testsupport::RunResult ref =
            testsupport::Run({"djpeg", "-dct", "int", "-outfile", dir_ / "claims.pnm", dir_ / "claims.jpg"});
        EXPECT_EQ(ref.ExitCode, 2) << ref.Output;
        EXPECT_EQ(MaxDifference(jpeg.Bitmap(), ReadPpm(dir_ / "claims.pnm")), 0);
    }
}

// A file cut before its picture begins is no picture.
TEST_F(JpegTools, AFileCutInItsHeaderIsRefused)
{
    std::vector<uint8_t> bytes = testsupport::ReadAll(dir_ / "in.jpg");
    bytes.resize(200);
    TReadOnlyMemoryStream cut(bytes.data(), int64_t(bytes.size()));
    TJPEGImage broken;
    EXPECT_THROW(broken.LoadFromStream(cut), EJPEG);
}

// Mutated JPEG files (bytes changed, cut, repeated, inserted) of baseline, progressive and grey
// pictures decode or are refused with EJPEG, never a crash or a runaway allocation.
TEST(Jpeg, MutatedFilesFailCleanly)
{
    std::vector<std::vector<uint8_t>> seeds;
    for (int kind = 0; kind < 3; ++kind) {
        std::unique_ptr<TBitmap> picture = TestPicture(24 + 8 * kind, 16 + 5 * kind);
        TJPEGImage jpeg;
        jpeg.SetProgressiveEncoding(kind == 1);
        jpeg.Assign(picture.get());
        if (kind == 2)
            jpeg.SetGrayscale(true);
        TMemoryStream s;
        jpeg.SaveToStream(s);
        seeds.push_back(s.Bytes());
    }
    std::mt19937 rng(20261218);
    // A fixed number of mutants, so that a slow machine or the sanitizers run the same cases.
    int done = 0, decoded = 0;
    for (const int total = testsupport::Mutants(500); done < total; ++done) {
        const std::vector<uint8_t> mutant = testsupport::MutateBytes(seeds[size_t(done) % seeds.size()], rng);
        try {
            TReadOnlyMemoryStream s(mutant.data(), int64_t(mutant.size()));
            TJPEGImage jpeg;
            jpeg.LoadFromStream(s);
            jpeg.DIBNeeded();
            ++decoded;
            TBitmap bitmap;
            bitmap.Assign(&jpeg);
        } catch (const Exception&) {
            // A refused mutant is a correct outcome.
        } catch (const std::bad_alloc&) {
            FAIL() << "allocation failed for mutant " << done;
        }
    }
    std::printf("%d mutants, %d decoded\n", done, decoded);
    EXPECT_GT(decoded, 0);
}
