// Recording through the metafile canvas: the header the system writes, sizes, the round trip
// record - save - load - play, and saving as a Windows metafile.

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/graphics/Icon.h"
#include "platform/graphics/Metafile.h"
#include "tests/metafile/MetafileTestSupport.h"

namespace {

// Each test runs with MORVANTIS_SCREEN set to 1024 x 768 at 24 bits, which matches the device size
// the header test expects. TearDown removes the setting so that later tests do not see it.
class MetafileRecord : public testing::Test {
protected:
    void SetUp() override { setenv("MORVANTIS_SCREEN", "1024x768x24", 1); }
    void TearDown() override { unsetenv("MORVANTIS_SCREEN"); }
};

// Everything the system draws on metafile canvases: pens, brushes, fonts, text, lines, shapes,
// clipping, bitmaps and other metafiles.
void Paint(TCanvas& c, TMetafile* nested)
{
    c.Pen().SetColor(clNavy);
    c.Pen().SetWidth(3);
    c.MoveTo(5, 5);
    c.LineTo(190, 20);
    c.Pen().SetWidth(1);
    c.Pen().SetStyle(psDash);
    c.Polyline({Point(5, 30), Point(60, 45), Point(20, 60), Point(90, 70)});
    c.Pen().SetStyle(psSolid);
    c.Brush().SetColor(clYellow);
    c.Rectangle(100, 30, 150, 60);
    c.Brush().SetStyle(bsDiagCross);
    c.Brush().SetColor(clGreen);
    c.Ellipse(150, 30, 195, 75);
    c.Brush().SetStyle(bsSolid);
    c.Brush().SetColor(clFuchsia);
    c.RoundRect(10, 80, 60, 110, 12, 12);
    // The pie is drawn in the solid fuchsia brush, and the chord and arc after it with a clear
    // brush.
    c.Pie(60, 80, 100, 120, 100, 80, 60, 80);
    c.Brush().SetStyle(bsClear);
    c.Chord(100, 80, 140, 120, 140, 100, 100, 100);
    c.Arc(140, 80, 180, 120, 180, 80, 140, 120);
    const TPoint star[] = {{30, 120}, {40, 145}, {15, 130}, {45, 130}, {20, 145}};
    c.Brush().SetStyle(bsSolid);
    c.Brush().SetColor(clAqua);
    // With the winding rule, the centre of the self-crossing five-point star is filled as well.
    c.SetPolyFillMode(WINDING);
    c.Polygon(star, 5);
    const TPoint bez[] = {{50, 140}, {70, 110}, {90, 150}, {110, 125}};
    c.PolyBezier(bez, 4);
    c.Font().SetName("Arial");
    c.Font().SetHeight(-14);
    c.Font().SetColor(clMaroon);
    c.Font().SetStyle(fsBold);
    c.TextOut(112, 128, "Morvantis");
    // A transparent background mode, so the text does not paint a background box.
    c.SetBkMode(TRANSPARENT);
    // Right and baseline alignment make (195, 110) the right end of the text's baseline.
    c.SetTextAlign(TA_RIGHT | TA_BASELINE);
    c.Font().SetStyle(fsItalic);
    c.TextOut(195, 110, "W\xC3\xA4nde"); // a non-ASCII character
    c.SetTextAlign(TA_LEFT | TA_TOP);
    c.Brush().SetColor(clSilver);
    c.FillRect(Rect(160, 132, 196, 146));
    c.SetPixel(2, 148, clRed);

    TBitmap tile;
    tile.SetPixelFormat(pf24bit);
    tile.SetSize(4, 4);
    // A 4 x 4 checkerboard, stretched to 16 x 16 at (62, 92) and drawn unscaled at (185, 138).
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            tile.SetPixelColor(x, y, (x + y) % 2 ? clBlue : clWhite);
    c.StretchDraw(Rect(62, 92, 78, 108), &tile);
    c.Draw(185, 138, &tile);

    // An icon over a shape: only its opaque part covers the shape.
    TIcon icon;
    icon.LoadFromFile(FixturePath("dot.ico"));
    c.Draw(165, 45, &icon);

    if (nested) {
        // The clip is saved and restored around the nested picture, so that the clip limits only
        // that picture. RestoreDC(-1) returns to the state saved just before.
        c.SaveDC();
        c.IntersectClipRect(120, 0, 200, 28);
        // The target is 110..200 by 0..30, clipped to 120..200 by 0..28. This cuts 10 columns on
        // the left and 2 rows at the bottom.
        c.StretchDraw(Rect(110, 0, 200, 30), nested);
        c.RestoreDC(-1);
    }
}

// Records Paint, with the given fixture as the nested metafile, into a 200 x 150 metafile.
void RecordPaint(TMetafile& m, const char* nestedFile)
{
    TMetafile nested;
    nested.LoadFromFile(FixturePath(nestedFile));
    m.SetWidth(200);
    m.SetHeight(150);
    // No reference canvas is given. The canvas lives until the function returns, before the caller
    // uses m.
    TMetafileCanvas canvas(m, nullptr, "Morvantis.exe", "x");
    Paint(canvas, &nested);
}

TEST_F(MetafileRecord, RecordSaveLoadPlayGivesTheSamePixels)
{
    TMetafile nested;
    nested.LoadFromFile(FixturePath("mixed.emf"));

    auto direct = BlankBitmap(200, 150);
    Paint(direct->Canvas(), &nested);

    TMetafile m;
    m.SetWidth(200);
    m.SetHeight(150);
    {
        // The canvas is kept in its own block, so it is destroyed before m is saved.
        TMetafileCanvas canvas(m, nullptr, "Morvantis.exe", "12:00:00 - 15.12.2026");
        Paint(canvas, &nested);
    }
    TMemoryStream saved;
    m.SaveToStream(saved);
    // Rewound so that the load reads from the first byte.
    saved.SetPosition(0);
    TMetafile loaded;
    loaded.LoadFromStream(saved);
    EXPECT_EQ(loaded.Width(), 200);
    EXPECT_EQ(loaded.Height(), 150);

    auto played = Render(loaded, 200, 150);
    EXPECT_EQ(DifferentPixels(*direct, *played), 0);
    EXPECT_EQ(played->GetPixelColor(172, 52), RGB(0, 0, 0xC0)); // the icon's middle
    EXPECT_EQ(played->GetPixelColor(166, 46), clGreen);         // its transparent corner
}

TEST_F(MetafileRecord, HeaderCarriesCreatorDescriptionFrameAndReference)
{
    TMetafile m;
    m.SetWidth(300);
    m.SetHeight(200);
    {
        TMetafileCanvas canvas(m, nullptr, "Morvantis.exe", "09:41:07 - 15.12.2026");
        canvas.Rectangle(10, 20, 110, 70);
    }
    EXPECT_EQ(m.CreatedBy(), "Morvantis.exe");
    EXPECT_EQ(m.Description(), "09:41:07 - 15.12.2026");
    TMemoryStream s;
    m.SaveToStream(s);
    const uint8_t* b = s.Memory();
    // A raw cursor over the saved bytes, for the description fields that the parsed header does
    // not expose.
    RecordCursor c(b, size_t(s.Size()));

    EmfDocument doc;
    std::string error;
    ASSERT_TRUE(ParseEmf(std::vector<uint8_t>(b, b + s.Size()), doc, error)) << error;
    const EmfHeader& h = doc.Header;
    // The recorded bounds are inclusive: the rectangle 10..110 by 20..70 gives right and bottom
    // edges one pixel in, at 109 and 69.
    EXPECT_EQ(h.Bounds, (TRect{10, 20, 109, 69}));
    // 300 x 2540 / 96 = 7937.5 rounds to 7938, and 200 x 2540 / 96 = 5291.7 rounds to 5292.
    EXPECT_EQ(h.Frame, (TRect{0, 0, 7938, 5292})); // 300 x 200 pixels at 96 dpi
    EXPECT_EQ(h.Device, (TSize{1024, 768}));
    EXPECT_EQ(h.Millimeters, (TSize{271, 203}));
    EXPECT_EQ(h.Micrometers, (TSize{270933, 203200}));
    EXPECT_EQ(h.Bytes, uint32_t(s.Size()));
    EXPECT_EQ(h.Records, doc.Records.size());
    EXPECT_FALSE(doc.Truncated);

    // The description: creator, NUL, title, NUL, NUL, as UTF-16.
    c.seek(60); // nDescription, offDescription
    uint32_t chars = c.u32(), offset = c.u32();
    std::u16string expected = u"Morvantis.exe";
    expected += u'\0';
    expected += u"09:41:07 - 15.12.2026";
    expected += u'\0';
    expected += u'\0';
    // Asserted, so the loop below reads only as many characters as expected. That is 13 + 1 + 21 +
    // 1 + 1 = 37 UTF-16 units.
    ASSERT_EQ(chars, expected.size());
    std::u16string got;
    c.seek(offset);
    for (uint32_t i = 0; i < chars; ++i)
        got += char16_t(c.u16());
    EXPECT_EQ(got, expected);
}

TEST_F(MetafileRecord, RecordsAreWellFormed)
{
    // The structure any reader relies on: sizes that are multiples of 4 and add up to nBytes,
    // object indexes below nHandles, a header first and an EOF last.
    TMetafile m;
    RecordPaint(m, "shapes.emf");
    const EmfDocument* doc = m.Emf();
    ASSERT_NE(doc, nullptr);
    uint64_t sum = 0;
    for (const EmfRecord& r : doc->Records) {
        EXPECT_EQ(r.Size % 4, 0u);
        sum += r.Size;
        // A cursor placed at the record's parameters, so the first u32 read is the object index.
        RecordCursor c = doc->Params(r);
        if (r.Type == EMR_SELECTOBJECT || r.Type == EMR_DELETEOBJECT || r.Type == EMR_CREATEPEN ||
            r.Type == EMR_CREATEBRUSHINDIRECT || r.Type == EMR_EXTCREATEFONTINDIRECTW) {
            uint32_t index = c.u32();
            // Indexes with the top bit set are exempt. Every other index must lie from 1 up to
            // Handles - 1.
            if (!(index & 0x80000000u)) {
                EXPECT_GT(index, 0u);
                EXPECT_LT(index, doc->Header.Handles);
            }
        }
    }
    EXPECT_EQ(sum, doc->Header.Bytes);
    EXPECT_EQ(doc->Records.front().Type, EMR_HEADER);
    EXPECT_EQ(doc->Records.back().Type, EMR_EOF);
}

TEST_F(MetafileRecord, PensThatComeBackAreMadeOnceAndNoSelectedPenIsDeleted)
{
    // Lines whose colours cycle through a few pens (as a drawing's colour numbers do) and
    // through more pens than the recording keeps: the same pixels as drawn directly, a pen
    // made once for each colour when they are few, and never a selected pen deleted.
    for (int colours : {3, 40}) {
        SCOPED_TRACE(colours);
        auto paint = [colours](TCanvas& c) {
            for (int i = 0; i < 140; ++i) {
                // The colour depends only on i % colours, so with 3 colours the 140 lines repeat
                // the same three pens.
                c.Pen().SetColor(
                    TColor(RGB(40 + 5 * (i % colours), 255 - 6 * (i % colours), (i % colours) % 2 ? 0 : 200)));
                c.MoveTo(5, i + 5);
                c.LineTo(195, i + 5);
            }
        };
        auto direct = BlankBitmap(200, 150);
        paint(direct->Canvas());
        TMetafile m;
        m.SetWidth(200);
        m.SetHeight(150);
        {
            TMetafileCanvas canvas(m, nullptr);
            paint(canvas);
        }
        EXPECT_EQ(DifferentPixels(*direct, *Render(m, 200, 150)), 0);

        const EmfDocument* doc = m.Emf();
        ASSERT_NE(doc, nullptr);
        int made = 0;
        // The index of the most recent selection of any object. A deletion must never name it.
        uint32_t selected = 0;
        for (const EmfRecord& r : doc->Records) {
            RecordCursor c = doc->Params(r);
            if (r.Type == EMR_CREATEPEN)
                ++made;
            else if (r.Type == EMR_SELECTOBJECT)
                selected = c.u32();
            else if (r.Type == EMR_DELETEOBJECT) {
                EXPECT_NE(c.u32(), selected);
            }
        }
        if (colours == 3)
            EXPECT_EQ(made, 3);
        else
            EXPECT_GE(made, colours);
    }
}

TEST_F(MetafileRecord, PixelSizesSurviveTheTripThroughHundredthsOfAMillimetre)
{
    for (int w : {1, 2, 3, 47, 97, 186, 1000, 1023, 2048, 4000, 20000}) {
        TMetafile m;
        m.SetWidth(w);
        m.SetHeight(w + 1);
        EXPECT_EQ(m.Width(), w);
        EXPECT_EQ(m.Height(), w + 1);
        // For example, w = 97 gives 97 x 2540 / 96 = 2566.46, and MMWidth must be within half a
        // unit of that.
        EXPECT_NEAR(m.MMWidth(), w * 2540.0 / 96, 0.5);
    }
}

TEST_F(MetafileRecord, DrawingAMetafileOnItsOwnCanvasUsesItsPreviousPicture)
{
    TMetafile m;
    m.LoadFromFile(FixturePath("shapes.emf"));
    {
        TMetafileCanvas canvas(m, nullptr);
        // The metafile is drawn onto its own recording canvas, once full size and once reduced.
        canvas.StretchDraw(Rect(0, 0, 187, 137), &m);
        canvas.StretchDraw(Rect(20, 20, 80, 60), &m);
    }
    EXPECT_FALSE(m.Empty());
    auto b = Render(m, 187, 137);
    // The centre of the new picture must show something, so the earlier picture was really played
    // into it.
    EXPECT_NE(b->GetPixelColor(90, 70), TColor(0xFFFFFF));
}

TEST_F(MetafileRecord, SavedAsWindowsMetafileWhenNotEnhanced)
{
    TMetafile m;
    RecordPaint(m, "shapes.emf");
    auto emfPixels = Render(m, 200, 150);
    m.SetEnhanced(false);
    TMemoryStream s;
    m.SaveToStream(s);
    // The output must be at least the size of the placeable block before its fields are read.
    ASSERT_GT(s.Size(), int64_t(kWmfPlaceableSize));
    RecordCursor c(s.Memory(), size_t(s.Size()));
    EXPECT_EQ(c.u32(), kWmfPlaceableKey);
    // Key 4, handle 2, box 8, inch 2 and reserved 4 bytes put the little-endian checksum at bytes
    // 20 and 21.
    EXPECT_EQ(WmfPlaceableChecksum(s.Memory()), uint16_t(s.Memory()[20] | (s.Memory()[21] << 8)));

    s.SetPosition(0);
    TMetafile wmf;
    wmf.LoadFromStream(s);
    EXPECT_FALSE(wmf.Enhanced());
    EXPECT_EQ(wmf.Width(), 200);
    EXPECT_EQ(wmf.Height(), 150);
    auto wmfPixels = Render(wmf, 200, 150);
    // 16-bit records and 8-bit text lose a little; the picture stays the same.
    EXPECT_LT(DifferentPixels(*emfPixels, *wmfPixels), 200 * 150 / 20);

    // A Windows metafile saved as one keeps its records; made enhanced, it is recorded anew.
    TMemoryStream again;
    wmf.SaveToStream(again);
    // An equal size shows that the records were kept rather than encoded again.
    EXPECT_EQ(again.Size(), s.Size());
    wmf.SetEnhanced(true);
    TMemoryStream asEmf;
    wmf.SaveToStream(asEmf);
    EXPECT_TRUE(LooksLikeEmf(asEmf.Memory(), size_t(asEmf.Size())));
}

TEST_F(MetafileRecord, AssignAndClear)
{
    TMetafile a;
    a.LoadFromFile(FixturePath("shapes.wmf"));
    TMetafile b;
    // Assign takes the kind, the size and the 2540 units per inch from the source.
    b.Assign(&a);
    EXPECT_FALSE(b.Enhanced());
    EXPECT_EQ(b.MMWidth(), a.MMWidth());
    EXPECT_EQ(b.Inch(), 2540);
    b.Clear();
    EXPECT_TRUE(b.Empty());
    EXPECT_EQ(b.Width(), 0);
    // Assigning null leaves b empty, and a is unaffected by anything done to b.
    b.Assign(nullptr);
    EXPECT_TRUE(b.Empty());
    EXPECT_FALSE(a.Empty());
}

} // namespace

namespace {

TEST(MetafilePicture, PictureChoosesTheMetafileByExtension)
{
    // Registration lets TPicture choose TMetafile by the .emf and .wmf extensions.
    RegisterMetafileFormats();
    for (const char* name : {"shapes.emf", "shapes.wmf"}) {
        TPicture picture;
        picture.LoadFromFile(FixturePath(name));
        ASSERT_NE(picture.Graphic(), nullptr);
        EXPECT_EQ(picture.Graphic()->ClassName(), "TMetafile");
        EXPECT_GT(picture.Width(), 180);
    }
    EXPECT_TRUE(TPicture::SupportsClipboardFormat(CF_ENHMETAFILE));
    // Unregistered, so later tests do not see these formats.
    TPicture::UnregisterFileFormats();
}

} // namespace
