// Canvas primitives on the raster device against small hand-checked pixel maps: '#' is black,
// '.' white, 'o' any other colour.

#include "platform/graphics/Canvas.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/ParallelRows.h"
#include "platform/graphics/RasterDevice.h"

#include "TestSupport.h"
#include <atomic>
#include <random>

namespace {

std::unique_ptr<TBitmap> Blank(int w, int h, TPixelFormat format = pf24bit)
{
    auto b = std::make_unique<TBitmap>();
    b->SetPixelFormat(format);
    b->SetSize(w, h);
    return b;
}

std::string Map(const TBitmap& b)
{
    std::string s;
    for (int y = 0; y < b.Height(); ++y) {
        for (int x = 0; x < b.Width(); ++x) {
            TColor c = b.GetPixelColor(x, y);
            s += c == clBlack ? '#' : c == clWhite ? '.' : 'o';
        }
        s += '\n';
    }
    return s;
}

std::string Rows(std::initializer_list<const char*> rows)
{
    std::string s;
    for (const char* r : rows)
        s += std::string(r) + "\n";
    return s;
}

TRect InkBounds(const TBitmap& b, TColor background = clWhite)
{
    TRect r{b.Width(), b.Height(), -1, -1};
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x)
            if (b.GetPixelColor(x, y) != background) {
                r.Left = std::min(r.Left, x);
                r.Top = std::min(r.Top, y);
                r.Right = std::max(r.Right, x + 1);
                r.Bottom = std::max(r.Bottom, y + 1);
            }
    return r;
}

} // namespace

TEST(Canvas, LineToLeavesOutItsLastPixel)
{
    auto b = Blank(7, 6);
    TCanvas& c = b->Canvas();
    c.MoveTo(1, 1);
    c.LineTo(5, 1); // horizontal: x 1..4
    c.MoveTo(0, 2);
    c.LineTo(0, 5); // vertical: y 2..4
    c.MoveTo(2, 2);
    c.LineTo(5, 5); // diagonal: (2,2) (3,3) (4,4)
    EXPECT_EQ(Map(*b), Rows({".......", ".####..", "#.#....", "#..#...", "#...#..", "......."}));
    EXPECT_EQ(c.PenPos(), Point(5, 5));
}

TEST(Canvas, RectangleExcludesRightAndBottom)
{
    auto b = Blank(8, 6);
    b->Canvas().Rectangle(1, 1, 6, 5);
    EXPECT_EQ(Map(*b), Rows({"........", ".#####..", ".#...#..", ".#...#..", ".#####..", "........"}));
}

TEST(Canvas, FillsAndFrames)
{
    auto b = Blank(8, 6);
    TCanvas& c = b->Canvas();
    c.Brush().SetColor(clBlack);
    c.Pen().SetStyle(psClear);
    c.Rectangle(0, 0, 4, 3); // without a pen: one pixel smaller
    c.FillRect(Rect(5, 0, 7, 2));
    c.FrameRect(Rect(4, 3, 8, 6));
    EXPECT_EQ(Map(*b), Rows({"###..##.", "###..##.", "........", "....####", "....#..#", "....####"}));
}

TEST(Canvas, PolygonFillExcludesRightAndBottomEdges)
{
    auto b = Blank(7, 7);
    TCanvas& c = b->Canvas();
    c.Brush().SetColor(clBlack);
    c.Pen().SetStyle(psClear);
    std::vector<TPoint> square{{1, 1}, {5, 1}, {5, 5}, {1, 5}};
    c.Polygon(square);
    EXPECT_EQ(Map(*b), Rows({".......", ".####..", ".####..", ".####..", ".####..", ".......", "......."}));
    // With a pen the outline covers all of its vertices.
    auto d = Blank(7, 7);
    d->Canvas().Polygon(square);
    EXPECT_EQ(InkBounds(*d), Rect(1, 1, 6, 6));
}

TEST(Canvas, EllipseStaysInsideItsBox)
{
    auto b = Blank(12, 10);
    b->Canvas().Ellipse(1, 1, 10, 8);
    EXPECT_EQ(InkBounds(*b), Rect(1, 1, 10, 8));
    // Symmetric about the box's centre lines.
    for (int y = 1; y < 8; ++y)
        for (int x = 1; x < 10; ++x) {
            EXPECT_EQ(b->GetPixelColor(x, y), b->GetPixelColor(10 - x, y)) << x << "," << y;
            EXPECT_EQ(b->GetPixelColor(x, y), b->GetPixelColor(x, 8 - y)) << x << "," << y;
        }
    // Outline only, interior white (the brush is white).
    EXPECT_EQ(b->GetPixelColor(5, 4), clWhite);
    EXPECT_EQ(b->GetPixelColor(1, 4), clBlack);
    EXPECT_EQ(b->GetPixelColor(5, 1), clBlack);
}

TEST(Canvas, ArcsRunCounterClockwiseFromStartToEnd)
{
    // From the right radial to the top radial: the upper-right quarter only.
    auto quarter = Blank(21, 21);
    quarter->Canvas().Arc(0, 0, 20, 20, 20, 10, 10, 0);
    TRect q = InkBounds(*quarter);
    EXPECT_GE(q.Left, 9);
    EXPECT_LE(q.Bottom, 11);
    EXPECT_EQ(q.Right, 20);
    EXPECT_EQ(q.Top, 0);
    // Swapping the radials draws the other three quarters.
    auto rest = Blank(21, 21);
    rest->Canvas().Arc(0, 0, 20, 20, 10, 0, 20, 10);
    TRect r = InkBounds(*rest);
    EXPECT_EQ(r, Rect(0, 0, 20, 20));
    EXPECT_EQ(rest->GetPixelColor(17, 3), clWhite);
    // Equal radials: the whole ellipse, the same pixels as Ellipse with a clear brush.
    auto whole = Blank(21, 21);
    whole->Canvas().Arc(0, 0, 20, 20, 20, 10, 20, 10);
    auto ellipse = Blank(21, 21);
    ellipse->Canvas().Brush().SetStyle(bsClear);
    ellipse->Canvas().Ellipse(0, 0, 20, 20);
    EXPECT_EQ(Map(*whole), Map(*ellipse));
}

TEST(Canvas, PieAndChordFillTheirSide)
{
    auto pie = Blank(21, 21);
    pie->Canvas().Brush().SetColor(clRed);
    pie->Canvas().Pie(0, 0, 20, 20, 20, 10, 10, 0);
    EXPECT_EQ(pie->GetPixelColor(14, 5), clRed);   // inside the upper-right quarter
    EXPECT_EQ(pie->GetPixelColor(5, 14), clWhite); // the opposite quarter is untouched
    EXPECT_EQ(pie->GetPixelColor(10, 6), clBlack); // the radial to the top
    auto chord = Blank(21, 21);
    chord->Canvas().Brush().SetColor(clRed);
    chord->Canvas().Chord(0, 0, 20, 20, 20, 10, 10, 0);
    EXPECT_EQ(chord->GetPixelColor(16, 4), clRed);   // between the arc and the chord
    EXPECT_EQ(chord->GetPixelColor(12, 8), clWhite); // on the centre's side of the chord
}

TEST(Canvas, XorPenDrawnTwiceRestores)
{
    auto b = Blank(20, 20);
    TCanvas& c = b->Canvas();
    c.Brush().SetColor(clYellow);
    c.Rectangle(2, 2, 15, 15);
    std::string before = Map(*b);
    TBitmap copy;
    copy.Assign(b.get());
    c.Pen().SetMode(pmNotXor);
    c.Pen().SetWidth(3);
    c.Brush().SetStyle(bsClear);
    for (int i = 0; i < 2; ++i) {
        std::vector<TPoint> pts{{0, 0}, {18, 5}, {3, 17}, {0, 0}};
        c.Polyline(pts);
        c.Ellipse(1, 1, 19, 12);
    }
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            ASSERT_EQ(b->GetPixelColor(x, y), copy.GetPixelColor(x, y)) << x << "," << y;
    // Once only it changes pixels.
    c.MoveTo(0, 10);
    c.LineTo(19, 10);
    EXPECT_NE(Map(*b), before);
}

TEST(Canvas, PenStylesAndWidths)
{
    auto b = Blank(16, 5);
    TCanvas& c = b->Canvas();
    c.Brush().SetStyle(bsClear); // transparent gaps
    c.Pen().SetStyle(psDot);
    c.MoveTo(0, 0);
    c.LineTo(16, 0);
    c.Pen().SetStyle(psSolid);
    c.Pen().SetWidth(3);
    c.MoveTo(2, 3);
    c.LineTo(12, 3);
    EXPECT_EQ(Map(*b), Rows({"###...###...###.", "................", ".#############..", ".#############..",
                             ".#############.."}));
}

TEST(Canvas, TextIsPlacedByThePersistentAlignment)
{
    auto b = Blank(80, 40);
    TCanvas& c = b->Canvas();
    c.Font().SetName("Arial");
    c.Font().SetHeight(-14);
    c.Brush().SetStyle(bsClear);
    int width = c.TextWidth("Hello");
    int height = c.TextHeight("Hello");
    EXPECT_GT(width, 20);
    EXPECT_GE(height, 14);
    c.TextOut(5, 4, "Hello");
    TRect ink = InkBounds(*b);
    EXPECT_GE(ink.Left, 5);
    EXPECT_GE(ink.Top, 4);
    EXPECT_LE(ink.Right, 5 + width + 1);
    EXPECT_LE(ink.Bottom, 4 + height);
    EXPECT_EQ(c.PenPos(), Point(5 + width, 4));

    auto r = Blank(80, 40);
    TCanvas& rc = r->Canvas();
    rc.Font().SetHeight(-14);
    rc.Brush().SetStyle(bsClear);
    rc.SetTextAlign(TA_RIGHT | TA_BASELINE);
    rc.TextOut(70, 30, "Hello");
    rc.TextOut(70, 30, ""); // the alignment stays for later calls
    EXPECT_EQ(rc.TextAlign(), unsigned(TA_RIGHT | TA_BASELINE));
    TRect rink = InkBounds(*r);
    EXPECT_LE(rink.Right, 71);
    EXPECT_GE(rink.Right, 66);
    EXPECT_LE(rink.Bottom, 31); // letters without descenders end at the baseline
    EXPECT_GE(rink.Top, 30 - height);

    // An opaque brush fills the text cell with the background colour.
    auto o = Blank(80, 40);
    o->Canvas().Brush().SetColor(clRed);
    o->Canvas().TextOut(0, 0, "Hello");
    EXPECT_EQ(o->GetPixelColor(1, 1), clRed);
}

TEST(Canvas, TextDrawnAgainOrCutByTheEdgeDrawsTheSamePixels)
{
    // Fonts, sizes and masks of texts are kept between drawings: each drawing must still get its
    // own font's, wherever the bitmap cuts it.
    auto draw = [](int w, int x, bool bold, const std::string& text) {
        auto b = Blank(w, 30);
        TCanvas& c = b->Canvas();
        c.Font().SetName("Arial");
        c.Font().SetHeight(-16);
        c.Font().SetStyle(bold ? TFontStyles(fsBold) : TFontStyles(0));
        c.Brush().SetStyle(bsClear);
        c.TextOut(x, 4, text);
        return std::make_pair(Map(*b), c.TextWidth(text));
    };
    const auto plain = draw(100, 10, false, "Wallpaper"), bold = draw(100, 10, true, "Wallpaper");
    EXPECT_NE(plain.first, bold.first);
    EXPECT_GT(bold.second, plain.second);
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(draw(100, 10, false, "Wallpaper"), plain);
        EXPECT_EQ(draw(100, 10, true, "Wallpaper"), bold);
        EXPECT_NE(draw(100, 10, false, "Wallpapers").first, plain.first);
    }
    // The same text 10 pixels further left on a bitmap 10 pixels narrower: the columns that
    // remain are those of the whole drawing.
    const std::string cut = draw(90, 0, false, "Wallpaper").first, whole = plain.first;
    for (size_t row = 0, a = 0, b = 0; row < 30; ++row, a += 91, b += 101)
        EXPECT_EQ(cut.substr(a, 90), whole.substr(b + 10, 90)) << "row " << row;
    const std::string left = draw(100, -6, false, "Wallpaper").first, shifted = draw(100, 4, false, "Wallpaper").first;
    for (size_t row = 0, a = 0; row < 30; ++row, a += 101)
        EXPECT_EQ(left.substr(a, 90), shifted.substr(a + 10, 90)) << "row " << row;
}

TEST(Canvas, SmallTextAdvancesByWholePixelsOfEachLetter)
{
    // Without antialiasing, letters are laid out by whole-pixel advances, as on Windows: a text
    // is as wide as its letters one by one, so that the gaps between them are those of the
    // letters themselves and do not vary along the line ("P DF", "Land scape").
    auto b = Blank(10, 10);
    TCanvas& c = b->Canvas();
    for (const char* face : {"MS Sans Serif", "Times New Roman", "Courier New"})
        for (int height : {-11, -13, -16})
            for (const std::string text : {"PDF on FILE:", "Paper = 297 x 210 m/m.", "Landscape", "TopCenter"}) {
                c.Font().SetName(face);
                c.Font().SetHeight(height);
                int letters = 0;
                for (char ch : text)
                    letters += c.TextWidth(std::string(1, ch));
                EXPECT_EQ(c.TextWidth(text), letters) << face << " " << height << " \"" << text << "\"";
            }
}

TEST(Canvas, StretchDrawBetweenTwentyFourAndThirtyTwoBitsKeepsEveryPixel)
{
    const TPixelFormat pairs[2][2] = {{pf24bit, pf32bit}, {pf32bit, pf24bit}};
    for (const auto& pair : pairs) {
        TBitmap src;
        src.SetPixelFormat(pair[0]);
        src.SetSize(5, 3);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x)
                src.SetPixelColor(x, y, RGB(x * 50 + 1, y * 90 + 2, 200 - x - y));
        auto d = Blank(12, 4, pair[1]);
        // Mirrored into part of the target; the columns right of it keep their white.
        d->Canvas().StretchDraw(Rect(10, 0, 0, 3), &src);
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 10; ++x)
                EXPECT_EQ(d->GetPixelColor(x, y), src.GetPixelColor(4 - x / 2, y)) << x << "," << y;
            EXPECT_EQ(d->GetPixelColor(10, y), clWhite);
            if (pair[1] == pf32bit) {
                EXPECT_EQ(d->ScanLine(y)[4 * 3 + 3], 0);
            }
        }
        EXPECT_EQ(d->GetPixelColor(0, 3), clWhite);
    }
}

TEST(Canvas, StretchDrawSamplesCentresAndMirrorsExactly)
{
    TBitmap src;
    src.SetPixelFormat(pf24bit);
    src.SetSize(4, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            src.SetPixelColor(x, y, RGB(x * 60, y * 100, 7));
    auto plain = Blank(4, 3);
    plain->Canvas().StretchDraw(Rect(0, 0, 4, 3), &src);
    auto mirrored = Blank(4, 3);
    mirrored->Canvas().StretchDraw(Rect(4, 0, 0, 3), &src);
    auto flipped = Blank(4, 3);
    flipped->Canvas().StretchDraw(Rect(0, 3, 4, 0), &src);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(plain->GetPixelColor(x, y), src.GetPixelColor(x, y));
            EXPECT_EQ(mirrored->GetPixelColor(x, y), src.GetPixelColor(3 - x, y));
            EXPECT_EQ(flipped->GetPixelColor(x, y), src.GetPixelColor(x, 2 - y));
        }
    // Twice as large: each source pixel covers two; two thirds: the pixel under each centre.
    auto big = Blank(8, 6);
    big->Canvas().StretchDraw(Rect(0, 0, 8, 6), &src);
    for (int x = 0; x < 8; ++x)
        EXPECT_EQ(big->GetPixelColor(x, 5), src.GetPixelColor(x / 2, 2));
    auto small = Blank(3, 2);
    small->Canvas().StretchDraw(Rect(0, 0, 3, 2), &src);
    const int columns[3] = {0, 2, 3}; // floor((2k + 1) * 4 / 6)
    for (int x = 0; x < 3; ++x)
        EXPECT_EQ(small->GetPixelColor(x, 0), src.GetPixelColor(columns[x], 0));
    // A transparent bitmap leaves its transparent colour's pixels alone.
    src.SetTransparentColor(src.GetPixelColor(0, 0));
    src.SetTransparent(true);
    auto t = Blank(4, 3);
    t->Canvas().Brush().SetColor(clBlue);
    t->Canvas().FillRect(Rect(0, 0, 4, 3));
    t->Canvas().Draw(0, 0, &src);
    EXPECT_EQ(t->GetPixelColor(0, 0), clBlue);
    EXPECT_EQ(t->GetPixelColor(1, 0), src.GetPixelColor(1, 0));
}

TEST(Canvas, RasterOperations)
{
    const TColor S = RGB(0xF0, 0x0F, 0x55), D = RGB(0xCC, 0x33, 0xAA), P = RGB(0x12, 0x34, 0x56);
    struct Case {
        DWORD rop;
        TColor expected;
        const char* name;
    };
    auto bits = [](TColor c) { return uint32_t(c) & 0xFFFFFF; };
    const Case cases[] = {
        {SRCCOPY, S, "SRCCOPY"},
        {SRCAND, TColor(bits(S) & bits(D)), "SRCAND"},
        {SRCPAINT, TColor(bits(S) | bits(D)), "SRCPAINT"},
        {SRCINVERT, TColor(bits(S) ^ bits(D)), "SRCINVERT"},
        {SRCERASE, TColor(bits(S) & ~bits(D) & 0xFFFFFF), "SRCERASE"},
        {NOTSRCCOPY, TColor(~bits(S) & 0xFFFFFF), "NOTSRCCOPY"},
        {NOTSRCERASE, TColor(~(bits(S) | bits(D)) & 0xFFFFFF), "NOTSRCERASE"},
        {MERGEPAINT, TColor((~bits(S) | bits(D)) & 0xFFFFFF), "MERGEPAINT"},
        {MERGECOPY, TColor(bits(S) & bits(P)), "MERGECOPY"},
        {PATCOPY, P, "PATCOPY"},
        {PATINVERT, TColor(bits(P) ^ bits(D)), "PATINVERT"},
        {DSTINVERT, TColor(~bits(D) & 0xFFFFFF), "DSTINVERT"},
        {BLACKNESS, clBlack, "BLACKNESS"},
        {WHITENESS, clWhite, "WHITENESS"},
    };
    TBitmap src;
    src.SetPixelFormat(pf24bit);
    src.SetSize(1, 1);
    src.SetPixelColor(0, 0, S);
    for (const Case& c : cases) {
        auto dest = Blank(1, 1);
        dest->SetPixelColor(0, 0, D);
        dest->Canvas().Brush().SetColor(P);
        BitBlt(dest->Canvas(), 0, 0, 1, 1, &src.Canvas(), 0, 0, c.rop);
        EXPECT_EQ(dest->GetPixelColor(0, 0), c.expected) << c.name;
    }
}

TEST(Canvas, MaskBltAndMonochromeConversions)
{
    TBitmap src;
    src.SetPixelFormat(pf24bit);
    src.SetSize(2, 1);
    src.SetPixelColor(0, 0, clRed);
    src.SetPixelColor(1, 0, clLime);
    TBitmap mask;
    mask.SetMonochrome(true);
    mask.SetSize(2, 1);
    mask.SetPixelValue(0, 0, 1);
    mask.SetPixelValue(1, 0, 0);
    auto dest = Blank(2, 1);
    dest->Canvas().Brush().SetColor(clBlue);
    dest->Canvas().FillRect(Rect(0, 0, 2, 1));
    // Where the mask is 1 the target stays, where it is 0 the source is copied.
    MaskBlt(dest->Canvas(), 0, 0, 2, 1, &src.Canvas(), 0, 0, mask, 0, 0, MAKEROP4(DSTCOPY, SRCCOPY));
    EXPECT_EQ(dest->GetPixelColor(0, 0), clBlue);
    EXPECT_EQ(dest->GetPixelColor(1, 0), clLime);

    // Monochrome to colour: 0 bits take the text colour, 1 bits the background colour.
    auto colour = Blank(2, 1);
    colour->Canvas().SetTextColor(clRed);
    colour->Canvas().SetBkColor(clYellow);
    BitBlt(colour->Canvas(), 0, 0, 2, 1, &mask.Canvas(), 0, 0, SRCCOPY);
    EXPECT_EQ(colour->GetPixelColor(0, 0), clYellow);
    EXPECT_EQ(colour->GetPixelColor(1, 0), clRed);
    // Colour to monochrome: the source's background colour becomes white, the rest black.
    TBitmap mono;
    mono.SetMonochrome(true);
    mono.SetSize(2, 1);
    src.Canvas().SetBkColor(clLime);
    BitBlt(mono.Canvas(), 0, 0, 2, 1, &src.Canvas(), 0, 0, SRCCOPY);
    EXPECT_EQ(mono.GetPixelColor(0, 0), clBlack);
    EXPECT_EQ(mono.GetPixelColor(1, 0), clWhite);
}

TEST(Canvas, PaletteBitmapsTakeTheNearestEntry)
{
    auto b = Blank(4, 1, pf4bit);
    TCanvas& c = b->Canvas();
    c.Pen().SetColor(RGB(250, 10, 5));
    c.MoveTo(0, 0);
    c.LineTo(2, 0);
    EXPECT_EQ(b->GetPixelValue(0, 0), 9u); // VGA red
    EXPECT_EQ(b->GetPixelColor(1, 0), clRed);
    EXPECT_EQ(b->GetPixelColor(2, 0), clWhite);
    // Raster operations work on the indices: inverting white (15) gives black (0).
    PatBlt(c, 2, 0, 2, 1, DSTINVERT);
    EXPECT_EQ(b->GetPixelColor(3, 0), clBlack);
}

TEST(Canvas, ClippingAndMapping)
{
    auto b = Blank(8, 4);
    TCanvas& c = b->Canvas();
    c.Brush().SetColor(clBlack);
    c.IntersectClipRect(1, 0, 7, 4);
    c.ExcludeClipRect(3, 1, 5, 3);
    c.FillRect(Rect(0, 0, 8, 4));
    EXPECT_EQ(Map(*b), Rows({".######.", ".##..##.", ".##..##.", ".######."}));
    EXPECT_EQ(c.ClipRect(), Rect(1, 0, 7, 4));

    auto m = Blank(12, 12);
    TCanvas& mc = m->Canvas();
    int saved = mc.SaveDC();
    mc.SetMapMode(MM_ANISOTROPIC);
    mc.SetWindowExt(100, 100);
    mc.SetViewportExt(10, 10);
    mc.SetViewportOrg(1, 1);
    mc.Brush().SetColor(clBlack);
    mc.Pen().SetStyle(psClear);
    mc.Rectangle(0, 0, 101, 51); // device (1,1)-(11,6), one smaller without a pen
    EXPECT_EQ(InkBounds(*m), Rect(1, 1, 10, 5));
    EXPECT_EQ(mc.LPtoDP(Point(50, 50)), Point(6, 6));
    mc.RestoreDC(saved);
    EXPECT_EQ(mc.MapMode(), MM_TEXT);
    EXPECT_EQ(mc.Pen().Style(), psSolid);
    EXPECT_EQ(mc.LPtoDP(Point(5, 5)), Point(5, 5));
}

TEST(Canvas, FloodFillAndFocusRect)
{
    auto b = Blank(8, 6);
    TCanvas& c = b->Canvas();
    c.Rectangle(1, 1, 7, 5);
    c.Brush().SetColor(clBlack);
    c.FloodFill(3, 3, clBlack, fsBorder);
    EXPECT_EQ(Map(*b), Rows({"........", ".######.", ".######.", ".######.", ".######.", "........"}));
    auto f = Blank(9, 6);
    std::string before = Map(*f);
    f->Canvas().DrawFocusRect(Rect(1, 1, 8, 5));
    EXPECT_NE(Map(*f), before);
    EXPECT_EQ(f->GetPixelColor(4, 3), clWhite); // only the frame
    f->Canvas().DrawFocusRect(Rect(1, 1, 8, 5));
    EXPECT_EQ(Map(*f), before);
}

TEST(Canvas, DrawingWithoutADeviceIsRefused)
{
    TCanvas c;
    EXPECT_FALSE(c.HandleAllocated());
    EXPECT_THROW(c.LineTo(1, 1), EInvalidOperation);
    EXPECT_THROW(c.LineTo(1, 1), Exception);
}

TEST(Canvas, LargeStretchSharedAmongThreadsSamplesEveryRowOnce)
{
    // Large enough to be shared out by rows; mirrored, and partly off the target.
    TBitmap src;
    src.SetPixelFormat(pf24bit);
    src.SetSize(1500, 1000);
    for (int y = 0; y < 1000; ++y) {
        uint8_t* row = src.ScanLine(y);
        for (int x = 0; x < 1500; ++x) {
            row[3 * x] = uint8_t(x);
            row[3 * x + 1] = uint8_t(x >> 8 | y << 3);
            row[3 * x + 2] = uint8_t(y);
        }
    }
    auto d = Blank(1300, 900, pf32bit);
    d->Canvas().StretchDraw(Rect(1400, -50, 0, 950), &src);
    for (int y = 0; y < 900; y += 7)
        for (int x = 0; x < 1300; x += 13) {
            const int sx = 1499 - int((2 * int64_t(x) + 1) * 1500 / 2800);
            const int sy = int((2 * int64_t(y + 50) + 1) * 1000 / 2000);
            ASSERT_EQ(d->GetPixelColor(x, y), src.GetPixelColor(sx, sy)) << x << "," << y;
        }
}

TEST(Canvas, RowBandsCoverEveryRowOnceAndPassFailuresOn)
{
    for (int64_t pixels : {int64_t(0), int64_t(1) << 20, int64_t(1) << 30}) {
        for (int rows : {1, 3, 1000}) {
            std::vector<std::atomic<int>> seen(static_cast<size_t>(rows));
            ParallelRows(0, rows - 1, pixels, [&](int y0, int y1) {
                for (int y = y0; y <= y1; ++y)
                    ++seen[size_t(y)];
            });
            for (int y = 0; y < rows; ++y)
                ASSERT_EQ(seen[size_t(y)].load(), 1) << pixels << " " << rows << " " << y;
        }
    }
    EXPECT_THROW(ParallelRows(0, 999, int64_t(1) << 30,
                              [](int y0, int) {
                                  if (y0 > 0)
                                      throw EInvalidGraphicOperation("band");
                              }),
                 EInvalidGraphicOperation);
}

namespace {

// Thin lines and solid fills on 24- and 32-bit bitmaps write the colour's blue, green and red
// bytes (and a zero fourth byte) into exactly the pixels drawn, on the first and the last row
// as anywhere, and leave the neighbours white.
TEST(Canvas, SolidPixelsOfThinLinesAndFillsHoldTheirColourBytes)
{
    const TColor colour = RGB(0x12, 0x34, 0x56);
    for (TPixelFormat format : {pf24bit, pf32bit}) {
        SCOPED_TRACE(format == pf24bit ? "24 bits" : "32 bits");
        auto b = Blank(9, 5, format);
        TCanvas& c = b->Canvas();
        c.Pen().SetColor(colour);
        c.MoveTo(1, 0);
        c.LineTo(8, 0); // the top row, from x 1 to 7
        c.MoveTo(0, 4);
        c.LineTo(3, 4); // the bottom row, from x 0 to 2
        c.Brush().SetColor(colour);
        c.FillRect(Rect(4, 2, 7, 3)); // row 2, from x 4 to 6
        const int bytes = format == pf32bit ? 4 : 3;
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 9; ++x) {
                const bool drawn = (y == 0 && x >= 1 && x <= 7) || (y == 4 && x <= 2) || (y == 2 && x >= 4 && x <= 6);
                const uint8_t* p = b->ScanLine(y) + bytes * x;
                const uint8_t expected[3] = {drawn ? uint8_t(0x56) : uint8_t(0xFF),
                                             drawn ? uint8_t(0x34) : uint8_t(0xFF),
                                             drawn ? uint8_t(0x12) : uint8_t(0xFF)};
                EXPECT_EQ(p[0], expected[0]) << x << "," << y;
                EXPECT_EQ(p[1], expected[1]) << x << "," << y;
                EXPECT_EQ(p[2], expected[2]) << x << "," << y;
                if (bytes == 4) {
                    EXPECT_EQ(p[3], 0) << x << "," << y;
                }
            }
    }
}

TEST(Canvas, ThinLinesDrawThePixelsOfLineDdaInsideTheClip)
{
    // Lines wholly inside one clip rectangle, lines crossing between the two rectangles of a
    // clip with a hole, and lines running off the bitmap, in every direction and slope.
    std::mt19937 random(44);
    std::uniform_int_distribution<int> coordinate(-12, 51);
    for (TPixelFormat format : {pf8bit, pf24bit, pf32bit}) {
        SCOPED_TRACE(format);
        for (int line = 0; line < 400; ++line) {
            const TPoint a{coordinate(random), coordinate(random)}, b{coordinate(random), coordinate(random)};
            SCOPED_TRACE(testing::Message() << a.X << "," << a.Y << " to " << b.X << "," << b.Y);
            auto drawn = Blank(40, 40, format);
            TCanvas& c = drawn->Canvas();
            c.ExcludeClipRect(0, 17, 40, 23);
            c.MoveTo(a.X, a.Y);
            c.LineTo(b.X, b.Y);
            std::vector<bool> expected(40 * 40, false);
            LineDDA(a.X, a.Y, b.X, b.Y, [&](int x, int y) {
                if (x >= 0 && x < 40 && y >= 0 && y < 40 && (y < 17 || y >= 23))
                    expected[size_t(y * 40 + x)] = true;
            });
            for (int y = 0; y < 40; ++y)
                for (int x = 0; x < 40; ++x)
                    ASSERT_EQ(drawn->GetPixelColor(x, y) == clBlack, expected[size_t(y * 40 + x)]) << x << "," << y;
        }
    }
}

} // namespace
