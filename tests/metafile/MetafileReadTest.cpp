// Reading metafiles made by LibreOffice, and hostile ones.

#include <gtest/gtest.h>

#include <functional>

#include "platform/graphics/EmfWriter.h"
#include "platform/graphics/Metafile.h"
#include "tests/metafile/MetafileTestSupport.h"

namespace {

TEST(MetafileRead, EmfHeaderAndRecordsOfALibreOfficeFile)
{
    EmfDocument doc;
    std::string error;
    ASSERT_TRUE(ParseEmf(ReadFixture("shapes.emf"), doc, error)) << error;
    EXPECT_FALSE(doc.Truncated);
    // Asserted rather than expected, so that front() and back() below never run on an empty record
    // list.
    ASSERT_GE(doc.Records.size(), 3u);
    EXPECT_EQ(doc.Records.front().Type, EMR_HEADER);
    EXPECT_EQ(doc.Records.back().Type, EMR_EOF);
    EXPECT_EQ(doc.Records.size(), 413u); // LibreOffice's header counts one record fewer
    // Frame is in hundredths of a millimetre, Device in pixels and Micrometers in micrometres, so
    // the frame's 4939 and the reference size's 49400 describe nearly the same width.
    EXPECT_EQ(doc.Header.Frame, (TRect{0, 0, 4939, 3616}));
    EXPECT_EQ(doc.Header.Device, (TSize{187, 137}));
    EXPECT_EQ(doc.Header.Micrometers, (TSize{49400, 36170}));
}

// The records are walked in the document's own bytes: a copy or a moved document walks its own,
// the walk ends with the last whole record of a cut file, and every record found lies inside
// the bytes and follows the one before it.
TEST(MetafileRead, RecordsAreWalkedInTheDocumentsOwnBytes)
{
    // Read once; the whole-file case and the cut case both come from these bytes.
    const std::vector<uint8_t> real = ReadFixture("shapes.emf");
    // Each case gives the record count and the Truncated flag that parsing its bytes must produce.
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        size_t records;
        bool truncated;
    } cases[] = {
        {"whole file", real, 413, false},
        // Cut inside the sixth record: the header and the four after it remain.
        {"cut", {}, 0, true},
    };
    {
        EmfDocument whole;
        std::string error;
        ASSERT_TRUE(ParseEmf(real, whole, error)) << error;
        // A copy of the record, so its offset and size stay usable after the whole document goes
        // out of scope at the block's end.
        const EmfRecord sixth = whole.Records[5];
        // The cut ends half way into the sixth record. For example, a 40-byte sixth record at
        // offset 900 leaves 920 bytes: records 0 to 4 are whole, and the partial sixth is dropped.
        cases[1].bytes.assign(real.begin(), real.begin() + sixth.Offset + sixth.Size / 2);
        cases[1].records = 5;
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Held on the heap so that it can be freed on its own, before the copy and the moved-to
        // document are checked.
        auto original = std::make_unique<EmfDocument>();
        std::string error;
        ASSERT_TRUE(ParseEmf(c.bytes, *original, error)) << error;
        // Copied before the move, because the move leaves *original in an unspecified state.
        EmfDocument copied = *original;
        EmfDocument moved = std::move(*original);
        // Freed here, so any document that still read the original's storage would read freed
        // memory, which the sanitizer build reports.
        original.reset();
        for (const EmfDocument* doc : {&copied, &moved}) {
            EXPECT_EQ(doc->Truncated, c.truncated);
            ASSERT_EQ(doc->Records.size(), c.records);
            // next is where the following record must start: offset 0 for the header, then each
            // record's offset plus its size.
            size_t n = 0, next = 0;
            for (const EmfRecord& r : doc->Records) {
                EXPECT_EQ(r.Offset, next);
                // Widened to size_t before adding, so a large offset plus size cannot wrap and
                // pass the check.
                EXPECT_LE(size_t(r.Offset) + r.Size, doc->Bytes.size());
                next = r.Offset + r.Size;
                ++n;
            }
            EXPECT_EQ(n, c.records);
            EXPECT_EQ(doc->Records.front().Type, EMR_HEADER);
            // For the cut file, the walk ends at the end of the fifth record and not at the end of
            // the bytes.
            EXPECT_EQ(doc->Records.back().Offset + doc->Records.back().Size, next);
            EXPECT_EQ(doc->Records[c.records - 1].Offset, doc->Records.back().Offset);
        }
    }
}

// With 2540 units per inch, each placeable box unit is a hundredth of a millimetre. The box's 4940
// x 3617 therefore matches the enhanced fixture's frame to within one unit.
TEST(MetafileRead, PlaceableWmfOfALibreOfficeFile)
{
    WmfDocument doc;
    std::string error;
    ASSERT_TRUE(ParseWmf(ReadFixture("shapes.wmf"), doc, error)) << error;
    EXPECT_TRUE(doc.Placeable.Present);
    EXPECT_EQ(doc.Placeable.Inch, 2540);
    EXPECT_EQ(doc.Placeable.Box, (TRect{0, 0, 4940, 3617}));
    EXPECT_FALSE(doc.Truncated);
    EXPECT_EQ(doc.Records.back().Function, META_EOF);
}

TEST(MetafileRead, SizesKindAndInchOfLoadedFiles)
{
    TMetafile emf;
    TMemoryStream s1 = StreamOf(ReadFixture("shapes.emf"));
    emf.LoadFromStream(s1);
    EXPECT_TRUE(emf.Enhanced());
    // For an enhanced file, the millimetre sizes are the header frame's 4939 x 3616 unchanged.
    EXPECT_EQ(emf.MMWidth(), 4939);
    EXPECT_EQ(emf.MMHeight(), 3616);
    EXPECT_EQ(emf.Width(), 187); // 4939 * 96 / 2540 = 186.7
    EXPECT_EQ(emf.Height(), 137);
    // Inch is 0 for an enhanced metafile, which has no placeable box.
    EXPECT_EQ(emf.Inch(), 0);

    TMetafile wmf;
    TMemoryStream s2 = StreamOf(ReadFixture("shapes.wmf"));
    wmf.LoadFromStream(s2);
    EXPECT_FALSE(wmf.Enhanced());
    // The placeable box is already in hundredths of a millimetre at 2540 per inch, so MMWidth and
    // MMHeight are its 4940 and 3617.
    EXPECT_EQ(wmf.Inch(), 2540);
    EXPECT_EQ(wmf.MMWidth(), 4940);
    EXPECT_EQ(wmf.MMHeight(), 3617);
}

TEST(MetafileRead, PlainWmfTakesItsSizeFromTheWindow)
{
    std::vector<uint8_t> bytes = ReadFixture("shapes.wmf");
    // Removing the leading placeable block leaves a plain Windows metafile with no box and no
    // units per inch.
    bytes.erase(bytes.begin(), bytes.begin() + kWmfPlaceableSize);
    TMetafile m;
    TMemoryStream s = StreamOf(bytes);
    m.LoadFromStream(s);
    EXPECT_FALSE(m.Enhanced());
    EXPECT_EQ(m.Inch(), 0);
    // Only positive sizes are checked, because this test does not fix the window's extent.
    EXPECT_GT(m.Width(), 0);
    EXPECT_GT(m.Height(), 0);
    auto b = Render(m, 60, 40);
    // The centre of a 60 x 40 rendering is (30, 20).
    EXPECT_NE(b->GetPixelColor(30, 20), TColor(0xFFFFFF)); // something was drawn
}

TEST(MetafileRead, NoMetafileIsRefusedWithTheLibraryMessage)
{
    const std::vector<uint8_t> emf = ReadFixture("shapes.emf");
    // Cases: nothing at all; a bitmap-file signature; 200 identical bytes; and a real enhanced
    // file cut inside its header.
    const std::vector<std::vector<uint8_t>> cases = {
        {},
        {'B', 'M', 0, 0},
        std::vector<uint8_t>(200, 0x41),
        std::vector<uint8_t>(emf.begin(), emf.begin() + 60),
    };
    for (const auto& bytes : cases) {
        TMetafile m;
        TMemoryStream s = StreamOf(bytes);
        try {
            m.LoadFromStream(s);
            // A non-fatal failure, so the loop still tries the remaining inputs.
            ADD_FAILURE() << "loaded " << bytes.size() << " bytes";
        } catch (const EInvalidGraphic& e) {
            EXPECT_STREQ(e.what(), "Metafile is not valid");
        }
        // A refused load leaves the metafile empty instead of half-filled.
        EXPECT_TRUE(m.Empty());
    }
}

// ---- hostile files ----

// An enhanced metafile of 100 x 100 screen pixels with the records that body writes.
std::vector<uint8_t> MakeEmf(const std::function<void(EmfWriter&)>& body)
{
    EmfWriter w;
    body(w);
    // A frame of 2646 hundredths of a millimetre is 2646 x 96 / 2540 = 100.0 pixels. The reference
    // device sizes are the ones the recording test expects in a recorded header.
    return w.Finish(TRect{0, 0, 2646, 2646}, TSize{1024, 768}, TSize{271, 203}, TSize{270933, 203200}, "test",
                    "hostile");
}

// Shorthand that writes one record as its type and a list of 32-bit parameters, with no checks on
// their values.
void Raw(EmfWriter& w, uint32_t type, std::initializer_list<uint32_t> params) { w.Simple(type, params); }

// Loads, draws and saves; a hostile file may be refused or drawn in part, but must not crash,
// hang or allocate without bound (the sanitizer build and the test's time-out watch that).
void LoadAndDraw(const std::vector<uint8_t>& bytes)
{
    TMetafile m;
    // A refusal ends the check; only files that loaded go on to be drawn and saved.
    if (!LoadOrRefuse(bytes, m))
        return;
    auto b = BlankBitmap(64, 64);
    m.Draw(b->Canvas(), Rect(0, 0, 64, 64));
    TMemoryStream out;
    m.SaveToStream(out);
}

TEST(MetafileRead, HostileEnhancedMetafiles)
{
    // The largest 32-bit signed value, used as a count, index, coordinate or extent.
    const uint32_t big = 0x7FFFFFFF;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> cases = {
        {"polyline count beyond the record", MakeEmf([&](EmfWriter& w) {
             // Bounds, then a count of 2^31 - 1 points, when the record holds only one 32-bit
             // value of point data.
             Raw(w, EMR_POLYLINE16, {0, 0, 10, 10, big, 0});
         })},
        {"polypolygon with huge polygon count", MakeEmf([&](EmfWriter& w) {
             // The polygon count claims 2^31 - 1 polygons, while two counts follow.
             Raw(w, EMR_POLYPOLYGON16, {0, 0, 10, 10, big, 4, 2, 2});
         })},
        {"polypolygon counts past the total", MakeEmf([&](EmfWriter& w) {
             // Two polygons whose counts of 1000 each far exceed the total of 1 and the single
             // point present.
             Raw(w, EMR_POLYPOLYGON, {0, 0, 10, 10, 2, 1, 1000, 1000, 5, 5});
         })},
        {"object indexes out of the table", MakeEmf([&](EmfWriter& w) {
             Raw(w, EMR_CREATEPEN, {big, 0, 5, 0, 0xFF});
             Raw(w, EMR_CREATEBRUSHINDIRECT, {0, 0, 0xFF, 0});
             Raw(w, EMR_SELECTOBJECT, {big});
             // This index has its top bit set, which is the form the recording test exempts from
             // the table bound.
             Raw(w, EMR_SELECTOBJECT, {0xFFFFFFFF});
             Raw(w, EMR_DELETEOBJECT, {big});
             Raw(w, EMR_RECTANGLE, {1, 1, 50, 50});
         })},
        {"an object selected after its deletion", MakeEmf([&](EmfWriter& w) {
             Raw(w, EMR_CREATEPEN, {1, 0, 5, 0, 0xFF});
             Raw(w, EMR_DELETEOBJECT, {1});
             Raw(w, EMR_SELECTOBJECT, {1});
             Raw(w, EMR_LINETO, {60, 60});
         })},
        {"deep save levels", MakeEmf([&](EmfWriter& w) {
             for (int i = 0; i < 5000; ++i)
                 Raw(w, EMR_SAVEDC, {});
             // 5000 saved levels, then a relative restore far deeper than that and an absolute
             // restore past the depth.
             Raw(w, EMR_RESTOREDC, {uint32_t(-100000)});
             Raw(w, EMR_RESTOREDC, {12345});
         })},
        {"clip region with a huge rectangle count", MakeEmf([&](EmfWriter& w) {
             // The region header claims 2^31 - 1 rectangles, but its data is 48 bytes, with a
             // single rectangle after the header.
             Raw(w, EMR_EXTSELECTCLIPRGN, {48, RGN_COPY, 32, 1, big, 16, 0, 0, 10, 10, 0, 0, 10, 10});
         })},
        {"bitmap offsets past the record", MakeEmf([&](EmfWriter& w) {
             // The bitmap header lies inside the record, but the offset to the pixel data lies far
             // past the record's end.
             Raw(w, EMR_STRETCHDIBITS, {0, 0, 10, 10, 0, 0, 0, 0, 10, 10, 80, 40, 0xFFFFFF00, 400, 0, SRCCOPY, 10, 10});
         })},
        {"bitmap of absurd dimensions", MakeEmf([&](EmfWriter& w) {
             ByteWriter& b = w.BeginRecord(EMR_STRETCHDIBITS);
             for (uint32_t v :
                  {0u, 0u, 10u, 10u, 0u, 0u, 0u, 0u, 10u, 10u, 80u, 40u, 120u, 4u, 0u, uint32_t(SRCCOPY), 10u, 10u})
                 b.u32(v);
             // A bitmap of a million by a million pixels, with only four bytes of pixel data
             // given.
             for (uint32_t v : {40u, 1000000u, 1000000u, 0x00180001u, 0u, 0u, 0u, 0u, 0u, 0u})
                 b.u32(v);
             b.u32(0);
             w.EndRecord();
         })},
        {"text with a huge character count", MakeEmf([&](EmfWriter& w) {
             // The character count is 2^31 - 1, while the record carries a single character.
             Raw(w, EMR_EXTTEXTOUTW, {0, 0, 10, 10, 1, 0, 0, 5, 5, big, 76, 0, 0, 0, 0, 0, 80, 0x41});
         })},
        {"long text in a large font", MakeEmf([&](EmfWriter& w) {
             ByteWriter& f = w.BeginRecord(EMR_EXTCREATEFONTINDIRECTW);
             f.u32(1);
             f.i32(-60);
             f.zeros(88);
             w.EndRecord();
             Raw(w, EMR_SELECTOBJECT, {1});
             ByteWriter& b = w.BeginRecord(EMR_EXTTEXTOUTW);
             // The 17 values after the 8-byte record header end at 76, the string offset given.
             // The 200,000 characters, about 400 KB, follow directly and are genuinely present.
             for (uint32_t v : {0u, 0u, 10u, 10u, 1u, 0u, 0u, 5u, 5u, 200000u, 76u, 0u, 0u, 0u, 0u, 0u, 0u})
                 b.u32(v);
             for (int i = 0; i < 200000; ++i)
                 b.u16('M');
             w.EndRecord();
         })},
        {"fonts of absurd height", MakeEmf([&](EmfWriter& w) {
             ByteWriter& b = w.BeginRecord(EMR_EXTCREATEFONTINDIRECTW);
             b.u32(1);
             // The height is near the int32 limit, so any scaling or measuring of the glyphs can
             // overflow.
             b.i32(-2000000000);
             b.zeros(88);
             w.EndRecord();
             Raw(w, EMR_SELECTOBJECT, {1});
             Raw(w, EMR_EXTTEXTOUTW, {0, 0, 10, 10, 1, 0, 0, 5, 5, 1, 76, 0, 0, 0, 0, 0, 80, 0x41, 10});
         })},
        {"mapping that blows coordinates up", MakeEmf([&](EmfWriter& w) {
             // Window extent 1 and viewport extent 2^31 - 1 multiply every logical unit by that
             // much. A 1000-unit ellipse and a pen 100,000 units wide go far beyond any device
             // range.
             Raw(w, EMR_SETMAPMODE, {MM_ANISOTROPIC});
             Raw(w, EMR_SETWINDOWEXTEX, {1, 1});
             Raw(w, EMR_SETVIEWPORTEXTEX, {big, big});
             Raw(w, EMR_ELLIPSE, {0, 0, 1000, 1000});
             Raw(w, EMR_CREATEPEN, {1, 0, 100000, 0, 0});
             Raw(w, EMR_SELECTOBJECT, {1});
             Raw(w, EMR_LINETO, {big, big});
         })},
        {"world transform of infinities and huge scales", MakeEmf([&](EmfWriter& w) {
             // The matrix entries are given as raw float bit patterns; they are then multiplied
             // again, and a rectangle and an arc of radius 2^31 - 1 are drawn through them.
             Raw(w, EMR_SETWORLDTRANSFORM, {0x7F800000, 0, 0, 0x7FC00000, 0, 0});
             Raw(w, EMR_MODIFYWORLDTRANSFORM, {0x7E000000, 0, 0, 0x7E000000, 0, 0, MWT_LEFTMULTIPLY});
             Raw(w, EMR_RECTANGLE, {0, 0, 10, 10});
             Raw(w, EMR_ANGLEARC, {5, 5, big, 0x7F800000, 0});
         })},
        {"the picture painted over and over", MakeEmf([&](EmfWriter& w) {
             // 200,000 full-picture rectangles test for time rather than memory, so the time-out
             // is what watches this case.
             for (int i = 0; i < 200000; ++i)
                 Raw(w, EMR_RECTANGLE, {0, 0, 1000, 1000});
         })},
        {"path of many open figures", MakeEmf([&](EmfWriter& w) {
             Raw(w, EMR_BEGINPATH, {});
             // 20,000 three-point curve segments in one open path, stroked and filled at once.
             for (int i = 0; i < 20000; ++i)
                 Raw(w, EMR_POLYBEZIERTO16, {0, 0, 0, 0, 3, 0, 0, 30000, 30000, 60000, 60000});
             Raw(w, EMR_ENDPATH, {});
             Raw(w, EMR_STROKEANDFILLPATH, {});
         })},
    };

    // Damaged framing of a real file: cut short, and one record's size running past the end.
    std::vector<uint8_t> real = ReadFixture("shapes.emf");
    cases.push_back({"cut in half", std::vector<uint8_t>(real.begin(), real.begin() + real.size() / 2)});
    std::vector<uint8_t> pastEnd = real;
    EmfDocument doc;
    std::string error;
    ASSERT_TRUE(ParseEmf(real, doc, error));
    ByteWriter patch;
    patch.bytes() = pastEnd;
    // The size field is the second 32-bit value of an enhanced record, 4 bytes after its type.
    patch.put_u32_at(doc.Records[5].Offset + 4, 0xFFFFFFF0);
    cases.push_back({"record size past the end", patch.bytes()});
    // With a size of zero, a walk that advances by each record's size would stay on the same
    // record for ever.
    patch.put_u32_at(doc.Records[5].Offset + 4, 0);
    cases.push_back({"record size zero", patch.bytes()});
    // The real bytes are restored first, so the header case does not also carry the record
    // patches.
    patch.bytes() = real;
    patch.put_u32_at(48, 0xFFFFFFFF); // nBytes
    patch.put_u32_at(4, 0xFFFFFF00);  // header size
    cases.push_back({"header sizes past the end", patch.bytes()});

    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        LoadAndDraw(bytes);
    }
}

TEST(MetafileRead, APolylineWithAPointNoDeviceTakesIsNotDrawnWhereverThePointLies)
{
    // A unit is about 671,000 device pixels here (2^20 times the picture's 64 / 100): points
    // up to 24 units out fit the device's range of 2^24, one 30 units out does not.
    struct Case {
        const char* what;
        int32_t scaleX;
        std::vector<int32_t> xy;
        bool drawn;
    };
    const int32_t s = 1 << 20;
    const std::vector<Case> cases = {
        {"all within", s, {0, 0, 10, 10, 20, 0, 24, 24}, true},
        {"far point last", s, {0, 0, 10, 10, 20, 0, 30, 5}, false},
        {"far point first", s, {30, 5, 0, 0, 10, 10, 20, 0}, false},
        {"far point between", s, {0, 0, 10, 10, 5, 30, 20, 0}, false},
        {"far point below zero", s, {0, 0, 10, 10, -30, 5, 20, 0}, false},
        {"mirrored, all within", -s, {0, 0, -10, 10, -20, 0, -24, 24}, true},
        {"mirrored, far point between", -s, {0, 0, -10, 10, -30, 0, -20, 0}, false},
        {"mirrored, far point beyond zero", -s, {0, 0, -10, 10, 30, 0, -20, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = MakeEmf([&](EmfWriter& w) {
            Raw(w, EMR_SETMAPMODE, {MM_ANISOTROPIC});
            Raw(w, EMR_SETWINDOWEXTEX, {1, 1});
            // The viewport extent scales x by scaleX and y by s per unit. A negative scaleX
            // mirrors x.
            Raw(w, EMR_SETVIEWPORTEXTEX, {uint32_t(c.scaleX), uint32_t(s)});
            ByteWriter& b = w.BeginRecord(EMR_POLYLINE);
            for (int i = 0; i < 4; ++i)
                b.u32(0); // bounds
            // The number of points is half the number of values, since the values are x, y pairs.
            b.u32(uint32_t(c.xy.size() / 2));
            for (int32_t v : c.xy)
                b.i32(v);
            w.EndRecord();
        });
        TMetafile m;
        ASSERT_TRUE(LoadOrRefuse(bytes, m));
        auto b = BlankBitmap(64, 64);
        m.Draw(b->Canvas(), Rect(0, 0, 64, 64));
        int ink = 0;
        // The diagonal from (1, 1) to (59, 59). The first segment, from (0, 0) to (10, 10), runs
        // along it when drawn. In the mirrored cases, -10 times -s lands on the same diagonal.
        for (int i = 1; i < 60; ++i)
            ink += b->GetPixelColor(i, i) != TColor(0xFFFFFF);
        EXPECT_EQ(ink > 0, c.drawn) << ink;
    }
}

// A Windows metafile with a placeable box of 100 x 100 at 96 units per inch.
std::vector<uint8_t> MakeWmf(const std::vector<std::vector<uint16_t>>& records, uint16_t objects = 2)
{
    ByteWriter w;
    // The placeable block: key, handle, box, units per inch, a reserved value, then the checksum.
    w.u32(kWmfPlaceableKey);
    w.u16(0);
    for (int16_t v : {0, 0, 100, 100})
        w.i16(v);
    w.u16(96);
    w.u32(0);
    // Computed over the bytes written so far, so it must come after the fields it covers and
    // before the standard header.
    w.u16(WmfPlaceableChecksum(w.bytes().data()));
    // The standard header: type, a header size of 9 words, version, size in words, number of
    // objects, largest record and a parameter count.
    w.u16(1);
    w.u16(9);
    w.u16(0x0300);
    w.u32(0); // size, patched below
    w.u16(objects);
    w.u32(0);
    w.u16(0);
    for (const auto& r : records) {
        // Sizes are counted in 16-bit words: 2 for the size field itself, plus the function and
        // parameters held in r. For example, {META_LINETO, 50, 50} is 5 words.
        w.u32(uint32_t(r.size() + 2));
        for (uint16_t v : r)
            w.u16(v);
    }
    // The closing record: 3 words, with no parameters.
    w.u32(3);
    w.u16(META_EOF);
    // The size field sits 6 bytes into the standard header. It counts the words after the
    // placeable block.
    w.put_u32_at(kWmfPlaceableSize + 6, uint32_t((w.size() - kWmfPlaceableSize) / 2));
    return w.bytes();
}

TEST(MetafileRead, HostileWindowsMetafiles)
{
    // 70,000 pens against a declared table of 2 objects, then a selection of the highest 16-bit
    // index.
    std::vector<std::vector<uint16_t>> manyObjects;
    for (int i = 0; i < 70000; ++i)
        manyObjects.push_back({META_CREATEPENINDIRECT, 0, 1, 0, 0xFF, 0});
    manyObjects.push_back({META_SELECTOBJECT, 65535});
    manyObjects.push_back({META_LINETO, 50, 50});

    std::vector<std::pair<std::string, std::vector<uint8_t>>> cases = {
        {"polygon count beyond the record", MakeWmf({{META_POLYGON, 65535, 1, 1, 2, 2}})},
        {"polypolygon counts beyond the record", MakeWmf({{META_POLYPOLYGON, 3, 65535, 65535, 65535, 1, 1}})},
        {"objects beyond the table", MakeWmf(manyObjects)},
        {"selection of missing objects",
         MakeWmf({{META_SELECTOBJECT, 40000}, {META_DELETEOBJECT, 7}, {META_SELECTCLIPREGION, 3}})},
        {"text longer than its record",
         MakeWmf({{META_TEXTOUT, 60000, 0x4141}, {META_EXTTEXTOUT, 5, 5, 30000, 6, 0, 0}})},
        {"bitmap of absurd dimensions",
         MakeWmf({{META_STRETCHDIB, 0x20, 0xCC, 0,  10, 10, 0, 0, 10, 10, 0, 0, 40, 0, 0x4240, 0xF,
                   0x4240,          0xF,  1,    24, 0,  0,  0, 0, 0,  0,  0, 0, 0,  0, 0,      0}})},
        {"mapping that blows coordinates up",
         MakeWmf({{META_SETWINDOWEXT, 1, 1}, {META_ELLIPSE, 32767, 32767, 0, 0}, {META_SCALEWINDOWEXT, 0, 1, 0, 1}})},
        {"deep save levels", MakeWmf(std::vector<std::vector<uint16_t>>(5000, {META_SAVEDC}))},
    };
    std::vector<uint8_t> real = ReadFixture("shapes.wmf");
    cases.push_back({"cut in half", std::vector<uint8_t>(real.begin(), real.begin() + real.size() / 2)});
    WmfDocument doc;
    std::string error;
    ASSERT_TRUE(ParseWmf(real, doc, error));
    ByteWriter patch;
    patch.bytes() = real;
    // A Windows metafile record starts with its 32-bit size, so the patch goes at the offset
    // itself, not 4 bytes in as for an enhanced record.
    patch.put_u32_at(doc.Records[4].Offset, 0x7FFFFFFF);
    cases.push_back({"record size past the end", patch.bytes()});
    patch.put_u32_at(doc.Records[4].Offset, 0);
    cases.push_back({"record size zero", patch.bytes()});

    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        LoadAndDraw(bytes);
    }
}

} // namespace
