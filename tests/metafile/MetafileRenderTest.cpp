// Playback of metafiles made by LibreOffice, compared with LibreOffice's own rendering of the
// same files (see tests/fixtures/metafile/README and Similarity in MetafileTestSupport.h).

#include <gtest/gtest.h>

#include "platform/graphics/Metafile.h"
#include "tests/metafile/MetafileTestSupport.h"

namespace {

struct RenderCase {
    const char* file;
    const char* reference;
    double minimum; // share of matching 2 x 2 blocks
};

class MetafileRender : public testing::TestWithParam<RenderCase> {};

TEST_P(MetafileRender, CloseToLibreOffice)
{
    const RenderCase& c = GetParam();
    Ppm ref = ReadPpm(c.reference);
    ASSERT_GT(ref.Width, 0);
    TMetafile m;
    m.LoadFromFile(FixturePath(c.file));
    auto ours = Render(m, ref.Width, ref.Height);
    double similarity = Similarity(*ours, ref);
    EXPECT_GE(similarity, c.minimum) << c.file;
}

INSTANTIATE_TEST_SUITE_P(LibreOfficeFiles, MetafileRender,
                         // LibreOffice anti-aliases edges and smooths the scaled bitmap; its text differs a little.
                         testing::Values(RenderCase{"shapes.emf", "shapes-lo.ppm", 0.90},
                                         RenderCase{"shapes.wmf", "shapes-lo.ppm", 0.90},
                                         RenderCase{"mixed.emf", "mixed-lo.ppm", 0.82},
                                         RenderCase{"mixed.wmf", "mixed-lo.ppm", 0.82}));

// A device that only counts what it is asked to draw, as a plotter would receive it.
class CountingDevice : public TCanvasDevice {
public:
    TSize Size() const override { return TSize{2000, 2000}; }
    void Polyline(const TDrawState&, const TPoint*, int) override { ++lines; }
    void PolyPolygon(const TDrawState&, const TPoint*, const int*, int) override { ++polygons; }
    void Rectangle(const TDrawState&, const TRect&) override { ++shapes; }
    void RoundRect(const TDrawState&, const TRect&, int, int) override { ++shapes; }
    void Ellipse(const TDrawState&, const TRect&) override { ++shapes; }
    void ArcShape(const TDrawState&, TArcKind, const TRect&, TPoint, TPoint) override { ++shapes; }
    void TextOut(const TDrawState&, int, int, unsigned, const TRect*, const std::string&, const int*) override
    {
        ++texts;
    }
    void FillRect(const TDrawState&, const TRect&) override { ++fills; }
    void SetPixel(const TDrawState&, int, int, TColor) override {}
    void StretchBlt(const TDrawState&, const TRect&, const TBitmap* src, const TRect&, DWORD, TColor, const TBitmap*,
                    TPoint, DWORD) override
    {
        blits += src != nullptr;
    }
    int lines = 0, polygons = 0, shapes = 0, texts = 0, fills = 0, blits = 0;
};

TEST(MetafilePlayback, ReachesAnyDeviceAsVectors)
{
    TMetafile m;
    m.LoadFromFile(FixturePath("mixed.emf"));
    CountingDevice device;
    TCanvas canvas(&device);
    m.Draw(canvas, Rect(100, 100, 1100, 900));
    EXPECT_GT(device.polygons, 5); // LibreOffice writes strokes as outlines too
    EXPECT_EQ(device.texts, 1);
    EXPECT_EQ(device.blits, 1); // the embedded image
}

TEST(MetafilePlayback, StretchesAndMirrorsIntoTheRectangle)
{
    TMetafile m;
    m.LoadFromFile(FixturePath("shapes.emf"));
    auto normal = Render(m, 186, 137);
    // Twice the size: each pixel of the normal rendering is near the same colour at twice its
    // coordinates; mirrored, the left edge turns into the right one.
    auto big = BlankBitmap(372, 274);
    m.Draw(big->Canvas(), Rect(0, 0, 372, 274));
    auto mirrored = BlankBitmap(186, 137);
    m.Draw(mirrored->Canvas(), Rect(186, 0, 0, 137));
    int same = 0, mirrorSame = 0, total = 0;
    for (int y = 4; y < 133; y += 3) {
        for (int x = 4; x < 182; x += 3) {
            ++total;
            same += normal->GetPixelColor(x, y) == big->GetPixelColor(2 * x, 2 * y);
            mirrorSame += normal->GetPixelColor(x, y) == mirrored->GetPixelColor(185 - x, y);
        }
    }
    EXPECT_GT(same, total * 9 / 10);
    EXPECT_GT(mirrorSame, total * 9 / 10);
}

TEST(MetafilePlayback, LeavesTheCallersCanvasAsItWas)
{
    TMetafile m;
    m.LoadFromFile(FixturePath("mixed.emf"));
    auto b = BlankBitmap(100, 100);
    TCanvas& c = b->Canvas();
    c.Pen().SetColor(clRed);
    c.Brush().SetColor(clLime);
    c.SetTextColor(clBlue);
    m.Draw(c, Rect(10, 10, 60, 60));
    EXPECT_EQ(c.Pen().Color(), clRed);
    EXPECT_EQ(c.Brush().Color(), clLime);
    EXPECT_EQ(c.TextColor(), clBlue);
    EXPECT_EQ(c.ClipRegion(), nullptr);
    EXPECT_EQ(c.WorldTransform(), TXForm{});
    // Nothing outside the rectangle was touched.
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(b->GetPixelColor(i, 5), TColor(0xFFFFFF));
        EXPECT_EQ(b->GetPixelColor(70, i), TColor(0xFFFFFF));
    }
}

} // namespace
