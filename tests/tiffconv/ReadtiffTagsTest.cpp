/*
 * Tests TFiletiff, which reads a TIFF header and its chain of TGraphictiff directories once it is
 * given a file name. It also tests the strip table each directory builds from its offset and
 * byte-count entries. Files are assembled with TiffBuilder and saved through the fixture's Save.
 * The cases cover byte order, repeated tags, strip arrays stored inside the entry or at an offset,
 * bad headers, looping or oversized directories, the limit of 256 directories, and a missing file,
 * which is created empty.
 */
#include "tiffconv/ReadtiffTags.h"

#include "TiffBuilder.h"
#include "TiffTestSupport.h"

#include <gtest/gtest.h>

using testsupport::ReadAll;
using testsupport::WriteAll;
using tifftest::DifferentPixels;
using tifftest::Fixture;

namespace {

class TiffTags : public tifftest::TiffFolderTest {};

// The layout the viewer's own writer uses for a 1-bit bitmap 10 x 3.
TiffBuilder ViewerBilevel()
{
    TiffBuilder b;
    b.Blob(std::vector<uint8_t>(6, 0x5A)); // image data at 8
    uint32_t xres = b.Blob(b.Longs({877, 10}));
    uint32_t yres = b.Blob(b.Longs({877, 10}));
    uint32_t soft = b.Blob({'Z', 'o', 'r', 'p', 'a', ' ', 's', 'o', 'f', 't'});
    b.Long(254, 0);
    b.Short(256, 10);
    b.Short(257, 3);
    b.Short(258, 1);
    b.Short(259, 1);
    b.Short(262, 1);
    b.Long(273, 8);
    b.Short(277, 1);
    b.Long(278, 3);
    b.Long(279, 6);
    b.Entry(282, 5, 1, xres, true);
    b.Entry(283, 5, 1, yres, true);
    b.Short(296, 2);
    b.Entry(305, 2, 10, soft, true);
    return b;
}

} // namespace

TEST_F(TiffTags, ViewerLayoutReadsAsOneDirectoryWithOneStrip)
{
    TiffBuilder b = ViewerBilevel();
    // 214 bytes add up as 8 header + 6 data + 8 + 8 for the two rationals + 10 text = 40, then a
    // 14-entry directory of 2 + 14 × 12 + 4 = 174.
    EXPECT_EQ(b.Bytes().size(), 214u);
    TFiletiff f;
    f.SetFileName(Save(b));
    ASSERT_TRUE(f.Valid());
    ASSERT_EQ(f.GetIfdCount(), 1);
    TGraphictiff* ifd = f.GetIfd(0);
    EXPECT_EQ(ifd->EntryCount, 14);
    EXPECT_EQ(ifd->NextOffset, 0u);
    ASSERT_EQ(ifd->GetStripCount(), 1);
    EXPECT_EQ(ifd->GetStrip(0)->Offset, 8u);
    EXPECT_EQ(ifd->GetStrip(0)->ByteCount, 6u);
    // Asking for a strip past the last one gives nullptr rather than failing.
    EXPECT_EQ(ifd->GetStrip(1), nullptr);
    EXPECT_FALSE(ifd->ErrorFlag);
}

TEST_F(TiffTags, BigEndianShortAndLongValues)
{
    TiffBuilder b(true);
    b.Short(256, 300);
    b.Long(257, 70000);
    // A type 1 (BYTE) entry keeps its value in the field itself, and in this big-endian file it
    // must still read back as 8.
    b.Entry(258, 1, 1, 8);
    TFiletiff f;
    f.SetFileName(Save(b));
    ASSERT_TRUE(f.Valid());
    EXPECT_FALSE(f.LittleEndian());
    TGraphictiff* ifd = f.GetIfd(0);
    EXPECT_EQ(ifd->FindEntry(256)->Value, 300u);
    EXPECT_EQ(ifd->FindEntry(257)->Value, 70000u);
    EXPECT_EQ(ifd->FindEntry(258)->Value, 8u);
}

TEST_F(TiffTags, TwoDirectoriesInChainOrderAndLastEqualTagWins)
{
    TiffBuilder b;
    b.Short(256, 1);
    // This second 256 entry in the same directory is the one FindEntry returns.
    b.Short(256, 2);
    b.NextIfd();
    b.Short(256, 3);
    TFiletiff f;
    f.SetFileName(Save(b));
    ASSERT_EQ(f.GetIfdCount(), 2);
    EXPECT_EQ(f.GetIfd(0)->FindEntry(256)->Value, 2u);
    EXPECT_EQ(f.GetIfd(1)->FindEntry(256)->Value, 3u);
    EXPECT_EQ(f.GetIfd(2), nullptr);
    EXPECT_EQ(f.GetIfd(0)->FindEntry(999), nullptr);
}

TEST_F(TiffTags, EmptyHeaderIsValidWithoutDirectoriesAndBadHeadersAreNot)
{
    struct Case {
        std::vector<uint8_t> bytes;
        bool valid;
    } cases[] = {
        {{'I', 'I', 42, 0, 0, 0, 0, 0}, true},
        {{'M', 'M', 0, 42, 0, 0, 0, 0}, true},
        {{'I', 'I', 43, 0, 8, 0, 0, 0}, false},
        {{'M', 'I', 42, 0, 8, 0, 0, 0}, false},
        {{'I', 'I', 42, 0, 8, 0, 0}, false}, // 7 bytes
        {{}, false},
    };
    for (const Case& c : cases) {
        std::string p = (dir_ / "h.tif").string();
        WriteAll(p, c.bytes);
        TFiletiff f;
        f.SetFileName(p);
        EXPECT_EQ(f.Valid(), c.valid) << c.bytes.size();
        // No case yields a directory, whether or not its header is accepted.
        EXPECT_EQ(f.GetIfdCount(), 0);
    }
}

TEST_F(TiffTags, StripArraysInTheValueFieldAndAtAnOffset)
{
    TiffBuilder b;
    uint32_t counts = b.Blob(b.Longs({10, 20, 30}));
    b.Entry(273, 3, 2, 0, false); // two SHORT offsets in the field
    // This entry repeats tag 273 and comes later, so it is the one that is read. Both SHORT
    // offsets, 100 and 200, sit in the value field because 2 × 2 bytes fit in its four.
    b.RawEntry(273, 3, 2, b.Shorts({100, 200}));
    b.RawEntry(279, 3, 2, b.Shorts({7, 9}));
    b.NextIfd();
    uint32_t offs = b.Blob(b.Shorts({1, 2, 3}));
    b.Entry(273, 3, 3, offs, true);
    // Here the offsets are SHORTs at an offset and the counts are the LONGs 10, 20, 30, so strip 2
    // reads offset 3 and byte count 30.
    b.Entry(279, 4, 3, counts, true);
    b.NextIfd();
    b.Long(273, 8); // counts differ: no table
    b.RawEntry(279, 3, 2, b.Shorts({1, 2}));
    TFiletiff f;
    f.SetFileName(Save(b));
    ASSERT_EQ(f.GetIfdCount(), 3);
    TGraphictiff* a = f.GetIfd(0);
    ASSERT_EQ(a->GetStripCount(), 2);
    EXPECT_EQ(a->GetStrip(0)->Offset, 100u);
    EXPECT_EQ(a->GetStrip(1)->Offset, 200u);
    EXPECT_EQ(a->GetStrip(1)->ByteCount, 9u);
    TGraphictiff* c = f.GetIfd(1);
    ASSERT_EQ(c->GetStripCount(), 3);
    EXPECT_EQ(c->GetStrip(2)->Offset, 3u);
    EXPECT_EQ(c->GetStrip(2)->ByteCount, 30u);
    EXPECT_FALSE(f.GetIfd(2)->HasStripTable());
    EXPECT_EQ(f.GetIfd(2)->GetStrip(0), nullptr);
}

TEST_F(TiffTags, HostileDirectoriesEndTheReadingWithoutFailing)
{
    // A chain that leads back to its first directory is read once.
    TiffBuilder loop;
    loop.Short(256, 1);
    loop.NextIfd();
    loop.Short(256, 2);
    loop.LastNext(~0u);
    TFiletiff f;
    f.SetFileName(Save(loop, "loop.tif"));
    // Both directories are read, and reading stops when the chain comes back to one already seen.
    EXPECT_EQ(f.GetIfdCount(), 2);

    // A directory that points at itself.
    TiffBuilder self;
    self.Short(256, 1);
    self.LastNext(8);
    TFiletiff g;
    g.SetFileName(Save(self, "self.tif"));
    EXPECT_EQ(g.GetIfdCount(), 1);

    // An entry count far beyond the file, and a first offset beyond the file.
    std::string p = (dir_ / "count.tif").string();
    WriteAll(p, {'I', 'I', 42, 0, 8, 0, 0, 0, 0xFF, 0xFF, 0x00, 0x01, 3, 0, 1, 0, 0, 0, 5, 0, 0, 0});
    TFiletiff h;
    h.SetFileName(p);
    ASSERT_EQ(h.GetIfdCount(), 1);
    // The reader keeps the one entry it could read, sets ErrorFlag and ends the chain with
    // NextOffset 0.
    EXPECT_TRUE(h.GetIfd(0)->ErrorFlag);
    EXPECT_EQ(h.GetIfd(0)->Entries.size(), 1u);
    EXPECT_EQ(h.GetIfd(0)->NextOffset, 0u);

    WriteAll(p, {'I', 'I', 42, 0, 0xF0, 0xFF, 0xFF, 0x7F});
    TFiletiff k;
    k.SetFileName(p);
    ASSERT_EQ(k.GetIfdCount(), 1);
    // A first directory that cannot be reached still counts as one directory, marked with
    // ErrorFlag.
    EXPECT_TRUE(k.GetIfd(0)->ErrorFlag);

    // A strip array whose offset lies past the end of the file gives no table.
    TiffBuilder far;
    far.Entry(273, 4, 4, 0x7FFFFFF0, true);
    far.Entry(279, 4, 4, 0x7FFFFFF0, true);
    TFiletiff m;
    m.SetFileName(Save(far, "far.tif"));
    EXPECT_FALSE(m.GetIfd(0)->HasStripTable());
}

TEST_F(TiffTags, ChainsLongerThanTheByteIndexStopAt256)
{
    TiffBuilder b;
    for (int i = 0; i < 300; ++i) {
        if (i)
            b.NextIfd();
        b.Short(256, uint32_t(i));
    }
    TFiletiff f;
    f.SetFileName(Save(b));
    // Only the first 256 directories are kept, indices 0 to 255, so the last one kept holds the
    // value 255.
    EXPECT_EQ(f.GetIfdCount(), 256);
    EXPECT_EQ(f.GetIfd(255)->FindEntry(256)->Value, 255u);
}

TEST_F(TiffTags, NamesAreReadOnceAndMissingFilesAreCreatedEmpty)
{
    std::string p = (dir_ / "new.tif").string();
    TFiletiff f;
    // Byte order is set before the name, so the empty file created for a missing name gets the
    // big-endian header.
    f.SetLittleEndian(false);
    f.SetFileName(p);
    EXPECT_EQ(ReadAll(p), (std::vector<uint8_t>{'M', 'M', 0, 42, 0, 0, 0, 0}));
    EXPECT_TRUE(f.Valid());
    EXPECT_EQ(f.FileName(), p);
    // An empty name clears the file name and leaves the object invalid.
    f.SetFileName("");
    EXPECT_FALSE(f.Valid());
    EXPECT_EQ(f.FileName(), "");
    EXPECT_EQ(SwapLong(0x11223344u), 0x44332211u);
    EXPECT_EQ(SwapShort(0x1122), 0x2211);
}
