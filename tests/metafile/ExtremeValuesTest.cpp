// Extreme numbers in metafiles: every 32-bit field of every EMF record (and every 16-bit word of
// the first WMF record of each kind) of a few files is set to the values that break careless
// arithmetic (INT_MIN, INT_MAX, -1, 2^30), and each such file loads, draws (also mirrored at a few
// pixels, where shapes and corners shrink to nothing) and saves without an integer overflow, a
// crash or a hang; an enhanced one is also saved as a Windows metafile, a Windows one played
// into a Windows metafile recording. The sanitizer tree runs this with UBSan stopping on the
// first overflow.
//
// A field is set in every record of its kind at once: each record meets the value where it
// stands, among the records the file has around it, and a file of a thousand records costs as
// many mutants as its record kinds have fields, not a thousand times more.

#include "MetafileTestSupport.h"
#include "platform/graphics/EmfFormat.h"
#include "platform/graphics/EmfWriter.h"
#include "platform/graphics/Metafile.h"
#include "platform/graphics/WmfFormat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <map>

namespace {

// The destinations every mutant is drawn on, made once: a picture, and a few pixels where shapes
// and corners shrink to nothing.
struct Targets {
    std::unique_ptr<TBitmap> picture = BlankBitmap(48, 40);
    std::unique_ptr<TBitmap> tiny = BlankBitmap(5, 4);
};

void LoadDrawSave(const std::vector<uint8_t>& bytes, Targets& t)
{
    TMetafile m;
    if (!LoadOrRefuse(bytes, m))
        return;
    m.Draw(t.picture->Canvas(), Rect(0, 0, 48, 40));
    m.Draw(t.tiny->Canvas(), Rect(4, 3, 0, 0)); // mirrored, a few pixels
    TMemoryStream out;
    m.SaveToStream(out);
    if (m.Emf()) {
        // Saved as a Windows metafile: the enhanced records played into Windows records.
        m.SetEnhanced(false);
        TMemoryStream converted;
        m.SaveToStream(converted);
        return;
    }
    // Played into a Windows metafile recording, as the plotter's conversions do.
    TMetafile wmf;
    wmf.SetEnhanced(false);
    wmf.SetWidth(48);
    wmf.SetHeight(40);
    {
        TMetafileCanvas c(wmf, nullptr);
        c.StretchDraw(Rect(0, 0, 48, 40), &m);
    }
    TMemoryStream wmfOut;
    wmf.SaveToStream(wmfOut);
}

// A metafile recorded by the platform with the record kinds whose numbers feed arithmetic:
// shapes with corners, curves, text with advances and an escapement, bitmaps, clipping.
std::vector<uint8_t> RecordedEmf()
{
    TMetafile mf;
    mf.SetWidth(60);
    mf.SetHeight(50);
    {
        TMetafileCanvas c(mf, nullptr);
        c.Pen().SetWidth(3);
        c.RoundRect(2, 2, 40, 30, 12, 9);
        c.Ellipse(5, 5, 50, 45);
        c.Arc(0, 0, 40, 40, 40, 20, 0, 20);
        TPoint bez[] = {{1, 1}, {20, 40}, {40, -10}, {55, 30}};
        c.PolyBezier(bez, 3);
        c.Font().SetHeight(-11);
        c.Font().SetName("Arial");
        c.TextOut(3, 20, "Wg");
        c.Font().SetOrientation(300);
        std::vector<int> dx = {7, 9, 4};
        c.ExtTextOut(5, 40, 0, nullptr, "abc", dx.data());
        TBitmap bmp;
        bmp.NewImage(6, 5, pf24bit, nullptr, true);
        bmp.Canvas().SetPixel(1, 1, clRed);
        c.StretchDraw(Rect(10, 10, 40, 35), &bmp);
        c.Draw(30, 30, &bmp);
        c.IntersectClipRect(5, 5, 30, 30);
        c.Rectangle(0, 0, 60, 50);
    }
    TMemoryStream s;
    mf.SaveToStream(s);
    std::vector<uint8_t> bytes(size_t(s.Size()));
    s.SetPosition(0);
    s.ReadBuffer(bytes.data(), int64_t(bytes.size()));
    return bytes;
}

uint32_t F(float v)
{
    uint32_t u;
    std::memcpy(&u, &v, 4);
    return u;
}

// Records the recorder does not write but files do: mapping, clipping by region and offset,
// rounded corners, arcs by angle, pens and fonts with an escapement, text with advances.
std::vector<uint8_t> HandWrittenEmf()
{
    EmfWriter w;
    w.Simple(EMR_SETMAPMODE, {MM_ANISOTROPIC});
    w.Simple(EMR_SETWINDOWEXTEX, {200, 150});
    w.Simple(EMR_SETVIEWPORTEXTEX, {100, 75});
    w.Simple(EMR_SETVIEWPORTORGEX, {3, 4});
    w.Simple(EMR_SCALEVIEWPORTEXTEX, {3, 2, 5, 4});
    w.Simple(EMR_SCALEWINDOWEXTEX, {1, 2, 1, 3});
    w.Simple(EMR_SETWORLDTRANSFORM, {F(1.0f), F(0.2f), F(-0.2f), F(1.0f), F(5.0f), F(6.0f)});
    w.Simple(EMR_MODIFYWORLDTRANSFORM, {F(1.0f), 0, 0, F(1.0f), F(2.0f), F(3.0f), 2});
    w.Simple(EMR_CREATEPEN, {1, 0, 6, 0, 0x0000FF}); // solid
    w.Simple(EMR_SELECTOBJECT, {1});
    w.Simple(EMR_INTERSECTCLIPRECT, {5, 5, 180, 140});
    w.Simple(EMR_EXCLUDECLIPRECT, {20, 20, 30, 30});
    w.Simple(EMR_OFFSETCLIPRGN, {7, uint32_t(-3)});
    // One clipping rectangle as region data: header (size, type, count, bytes, bounds), rectangle.
    w.Simple(EMR_EXTSELECTCLIPRGN, {48, RGN_AND, 32, 1, 1, 16, 10, 10, 90, 70, 10, 10, 90, 70});
    w.Simple(EMR_ROUNDRECT, {0, 0, 0, 0, 10, 10, 120, 90, 30, 20});
    w.Simple(EMR_ANGLEARC, {60, 50, 40, F(30.0f), F(200.0f)});
    w.Simple(EMR_ARC, {0, 0, 0, 0, 10, 10, 150, 120, 150, 60, 10, 60});
    w.Simple(EMR_PIE, {0, 0, 0, 0, 10, 10, 150, 120, 10, 60, 150, 60});
    w.Simple(EMR_SETPIXELV, {40, 40, 0x00FF00});
    w.Simple(EMR_MOVETOEX, {0, 0});
    w.Simple(EMR_LINETO, {190, 140});
    // A Bezier of 16-bit points: bounds, count, points.
    w.Simple(EMR_POLYBEZIER16,
             {0, 0, 0, 0, 4, (20u << 16) | 10u, (100u << 16) | 60u, (5u << 16) | 120u, (90u << 16) | 180u});
    w.Simple(EMR_POLYPOLYLINE16, {0, 0, 0, 0, 2, 5, 2, 3, (10u << 16) | 10u, (50u << 16) | 50u, (10u << 16) | 90u,
                                  (60u << 16) | 20u, (20u << 16) | 60u});
    // A font with an escapement: LOGFONTW (height, width, escapement, orientation, weight, four
    // bytes of flags and charset, four of precision and pitch, face name).
    w.Simple(EMR_EXTCREATEFONTINDIRECTW, {2,
                                          uint32_t(-14),
                                          0,
                                          450,
                                          450,
                                          400,
                                          0,
                                          0,
                                          'A' | ('r' << 16),
                                          'i' | ('a' << 16),
                                          'l',
                                          0,
                                          0,
                                          0,
                                          0,
                                          0,
                                          0,
                                          0,
                                          0,
                                          0,
                                          0,
                                          0,
                                          0,
                                          0,
                                          0,
                                          0});
    w.Simple(EMR_SELECTOBJECT, {2});
    // Text with advances: bounds, graphics mode, scales, then the text record (reference point,
    // count, string offset, options, rectangle, advances offset), the string and the advances.
    w.Simple(EMR_EXTTEXTOUTW,
             {0, 0, 0, 0, 1, F(1.0f), F(1.0f), 30, 60, 2, 76, 0, 0, 0, 0, 0, 80, 'a' | ('b' << 16), 9, 11});
    // A pattern blit without a source bitmap.
    w.Simple(EMR_BITBLT, {0, 0, 0, 0, 15, 15, 40, 30, 0xF00021, 0, 0, F(1.0f), 0, 0, F(1.0f), 0, 0, 0, 0, 0, 0, 0, 0});
    return w.Finish(TRect{0, 0, 2646, 1984}, TSize{1024, 768}, TSize{271, 203}, TSize{270933, 203200}, "test",
                    "extremes");
}

// A picture of a few reference pixels, so that one logical unit is several pixels where it is
// drawn: rounded corners with a wide pen, a device bitmap of two rows, and a clipping region
// moved a long way in many steps, each of which stays on the device.
std::vector<uint8_t> CloseUpEmf()
{
    EmfWriter w;
    w.Simple(EMR_CREATEPEN, {1, 0, 3, 0, 0x0000FF});
    w.Simple(EMR_SELECTOBJECT, {1});
    w.Simple(EMR_ROUNDRECT, {1, 1, 8, 8, 4, 3});
    // Bounds, destination and source (x, y, width, height), info header and bits (offset and
    // size), usage, first scan and scans; then a 2 x 2 24-bit bottom-up DIB.
    w.Simple(EMR_SETDIBITSTODEVICE, {0,          0,          0,         0,  2,  2,   0,
                                     0,          2,          2,         76, 40, 116, 16,
                                     0,          0,          2,         40, 2,  2,   1 | (24u << 16),
                                     0,          16,         0,         0,  0,  0,   0x0000FF00,
                                     0x00FF0000, 0xFF000000, 0x0000FFFF});
    w.Simple(EMR_INTERSECTCLIPRECT, {1, 1, 9, 9});
    for (int i = 0; i < 160; ++i)
        w.Simple(EMR_OFFSETCLIPRGN, {1000000, 1000000});
    w.Simple(EMR_RECTANGLE, {0, 0, 9, 9});
    return w.Finish(TRect{0, 0, 264, 264}, TSize{1024, 768}, TSize{271, 203}, TSize{270933, 203200}, "test",
                    "close-up");
}

// Where a record carries data rather than numbers: the pixels of its bitmap, the characters of
// its text or description, a comment's bytes, a font's names. The spans are read from the record
// as it stands in the file; fields wholly inside one are left as they are.
struct Span {
    uint64_t from, to;
};

std::vector<Span> DataSpans(const std::vector<uint8_t>& file, const EmfRecord& r)
{
    auto u32 = [&](uint32_t at) -> uint64_t {
        uint32_t v = 0;
        if (at + 4 <= r.Size)
            std::memcpy(&v, file.data() + r.Offset + at, 4);
        return v;
    };
    auto counted = [&](uint32_t offAt, uint32_t countAt, uint64_t unit) {
        return Span{u32(offAt), u32(offAt) + u32(countAt) * unit};
    };
    switch (r.Type) {
    case EMR_HEADER: return {counted(64, 60, 2)}; // description
    case EMR_GDICOMMENT: return {{12, r.Size}};
    case EMR_EXTCREATEFONTINDIRECTW: return {{40, r.Size}}; // face name and the longer names
    case EMR_EXTTEXTOUTA: return {counted(48, 44, 1)};
    case EMR_EXTTEXTOUTW: return {counted(48, 44, 2)};
    case EMR_SETDIBITSTODEVICE:
    case EMR_STRETCHDIBITS: return {counted(56, 60, 1)};
    case EMR_BITBLT:
    case EMR_STRETCHBLT: return {counted(92, 96, 1)};
    case EMR_CREATEMONOBRUSH:
    case EMR_CREATEDIBPATTERNBRUSHPT: return {counted(24, 28, 1)};
    default: return {};
    }
}

bool InData(const std::vector<Span>& spans, uint32_t at)
{
    for (const Span& s : spans)
        if (at >= s.from && at + 4 <= s.to)
            return true;
    return false;
}

const int32_t kExtremes32[] = {INT_MIN, INT_MAX, -1, 0x40000000};
const int16_t kExtremes16[] = {SHRT_MIN, SHRT_MAX, -1, 0x4000};

} // namespace

TEST(ExtremeValues, EveryFieldOfEveryEnhancedRecord)
{
    Targets targets;
    for (const std::vector<uint8_t>& original :
         {ReadFixture("shapes.emf"), ReadFixture("mixed.emf"), RecordedEmf(), HandWrittenEmf(), CloseUpEmf()}) {
        EmfDocument doc;
        std::string error;
        std::vector<uint8_t> copy = original;
        ASSERT_TRUE(ParseEmf(copy, doc, error)) << error;
        std::map<uint32_t, std::vector<EmfRecord>> kinds;
        for (const EmfRecord& r : doc.Records)
            kinds[r.Type].push_back(r);
        size_t mutants = 0;
        for (const auto& [type, records] : kinds) {
            uint32_t longest = 0;
            std::vector<std::vector<Span>> data;
            for (const EmfRecord& r : records) {
                longest = std::max(longest, r.Size);
                data.push_back(DataSpans(original, r));
            }
            // Every field past type and size that holds a number.
            for (uint32_t at = 8; at + 4 <= longest; at += 4) {
                for (int32_t v : kExtremes32) {
                    std::vector<uint8_t> bytes = original;
                    for (size_t i = 0; i < records.size(); ++i)
                        if (at + 4 <= records[i].Size && !InData(data[i], at))
                            std::memcpy(bytes.data() + records[i].Offset + at, &v, 4);
                    if (bytes == original)
                        continue; // data in every record of the kind, or the value already there
                    SCOPED_TRACE(testing::Message() << "record " << type << " offset " << at << " value " << v);
                    LoadDrawSave(bytes, targets);
                    ++mutants;
                }
            }
        }
        EXPECT_GT(mutants, 50u);
    }
}

TEST(ExtremeValues, EveryWordOfEveryWindowsRecord)
{
    Targets targets;
    for (const std::vector<uint8_t>& original : {ReadFixture("shapes.wmf"), ReadFixture("mixed.wmf")}) {
        WmfDocument doc;
        std::string error;
        ASSERT_TRUE(ParseWmf(original, doc, error)) << error;
        size_t mutants = 0;
        std::map<uint16_t, int> seen;
        for (const WmfRecord& r : doc.Records) {
            if (++seen[r.Function] > 1)
                continue;
            for (uint32_t at = 6; at + 2 <= r.Size && at < 6 + 2 * 40; at += 2) {
                for (int16_t v : kExtremes16) {
                    std::vector<uint8_t> bytes = original;
                    std::memcpy(bytes.data() + r.Offset + at, &v, 2);
                    SCOPED_TRACE(testing::Message() << "record " << r.Function << " offset " << at << " value " << v);
                    LoadDrawSave(bytes, targets);
                    ++mutants;
                }
            }
        }
        EXPECT_GT(mutants, 50u);
    }
}

TEST(ExtremeValues, TextAdvancesPastTheIntegerRangeKeepThePenInsideIt)
{
    // Text placed at the pen, with advances whose sum leaves the 32-bit range, in a run of
    // records: each moves the pen further. Drawn and converted to a Windows metafile.
    EmfWriter w;
    // The text "ab", both of its advances the one given.
    auto textAtThePen = [&w](int32_t advance) {
        const uint32_t dx = uint32_t(advance);
        w.Simple(EMR_EXTTEXTOUTW,
                 {0, 0, 0, 0, 1, F(1.0f), F(1.0f), 30, 60, 2, 76, 0, 0, 0, 0, 0, 80, 'a' | ('b' << 16), dx, dx});
    };
    w.Simple(EMR_SETTEXTALIGN, {TA_UPDATECP});
    for (int i = 0; i < 3; ++i)
        textAtThePen(INT_MAX);
    w.Simple(EMR_SETTEXTALIGN, {TA_UPDATECP | TA_RIGHT});
    textAtThePen(INT_MIN);
    Targets targets;
    LoadDrawSave(
        w.Finish(TRect{0, 0, 2646, 1984}, TSize{1024, 768}, TSize{271, 203}, TSize{270933, 203200}, "test", "advances"),
        targets);

    // On a canvas the pen stops at the end of the integer range.
    auto b = BlankBitmap(20, 20);
    TCanvas& c = b->Canvas();
    c.SetTextAlign(TA_UPDATECP);
    c.MoveTo(5, 10);
    const int huge[] = {INT_MAX, INT_MAX};
    c.ExtTextOut(0, 0, 0, nullptr, "ab", huge);
    EXPECT_EQ(c.PenPos().X, INT_MAX);
    c.SetTextAlign(TA_UPDATECP | TA_RIGHT);
    for (int i = 0; i < 3; ++i)
        c.ExtTextOut(0, 0, 0, nullptr, "ab", huge);
    EXPECT_EQ(c.PenPos().X, INT_MIN);
}

// Text whose origin lies at the end of the integer range, or whose characters its advances carry
// past it: the pen moved there by advances of INT_MIN (also given as x and y pairs) or the
// characters placed by advances of INT_MAX, then a run with the font's own advances at that pen.
// The text and its mask are placed on the device without leaving the integers, on a small picture
// and on one of a screen's size.
TEST(ExtremeValues, TextAtTheEndOfTheIntegerRangeIsPlacedInsideIt)
{
    struct Case {
        const char* name;
        uint32_t align;
        bool pairs; // advances given as x and y pairs
        int32_t advance;
    } cases[] = {
        {"pen moved by advances of INT_MIN in pairs", TA_UPDATECP, true, INT_MIN},
        {"pen moved by advances of INT_MIN", TA_UPDATECP, false, INT_MIN},
        {"right-aligned at the pen, INT_MIN in pairs", TA_UPDATECP | TA_RIGHT, true, INT_MIN},
        {"advances of INT_MAX in pairs", TA_UPDATECP, true, INT_MAX},
        {"advances of INT_MAX", 0, false, INT_MAX},
        {"centred, advances of INT_MAX", TA_CENTER, false, INT_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EmfWriter w;
        w.Simple(EMR_SETTEXTALIGN, {c.align});
        // The text "ab" at (30, 60) or the pen, with the case's advances or the font's own.
        auto text = [&](bool withAdvances) {
            ByteWriter& r = w.BeginRecord(EMR_EXTTEXTOUTW);
            const uint32_t options = c.pairs ? 0x2000 : 0; // ETO_PDY
            for (uint32_t v : {0u, 0u, 0u, 0u, 1u, F(1.0f), F(1.0f), 30u, 60u, 2u, 76u, options, 0u, 0u, 0u, 0u})
                r.u32(v);
            r.u32(withAdvances ? 80 : 0); // offDx
            r.u32('a' | ('b' << 16));
            for (int i = 0; withAdvances && i < (c.pairs ? 4 : 2); ++i)
                r.u32(uint32_t(c.advance));
            w.EndRecord();
        };
        for (int i = 0; i < 3; ++i)
            text(true);
        text(false);
        // A picture of 10 x 7.5 pixels, so that drawing it larger takes the positions further.
        const std::vector<uint8_t> bytes =
            w.Finish(TRect{0, 0, 264, 198}, TSize{1024, 768}, TSize{271, 203}, TSize{270933, 203200}, "test", "text");
        Targets targets;
        LoadDrawSave(bytes, targets);
        TMetafile m;
        ASSERT_TRUE(LoadOrRefuse(bytes, m));
        auto screen = BlankBitmap(640, 480);
        m.Draw(screen->Canvas(), Rect(0, 0, 640, 480));
    }
}
