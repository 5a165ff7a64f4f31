// The drawing panel: what it draws for each kind of entity, compared with ezdxf's geometry of the
// same file placed by the panel's fit; the fit and the two projections; loading on a raster, a
// metafile canvas and without canvas; the progress and idle flag while a load runs; drawings
// read ahead.

#include "dxf/DxfView.h"
#include "dxf/DxfReadAhead.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Metafile.h"
#include "platform/ui/Forms.h"
#include "tests/dxf/DxfTestSupport.h"

#include <QTimer>

#ifdef DXF_TEST_PLOTTER
#include "platform/print/PlotterDevice.h"
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

using namespace dxftest;
using testsupport::Fixture;

namespace {

constexpr int kW = 2048, kH = 1454;

struct Fit {
    double s, left, top;
    int X(double x) const { return int(std::nearbyint((x - left) * s)); }
    int Y(double y) const { return int(std::nearbyint((top - y) * s)); }
};

// The panel's fit of extents into w x h, worked out here from ezdxf's extents.
Fit FitOf(double minx, double miny, double maxx, double maxy, int w, int h)
{
    const double usable = std::min(w, h) - 40;
    const double s = std::min(usable / (maxx - minx), usable / (maxy - miny));
    return Fit{s, (maxx + minx) / 2 - w * 0.5 / s, (maxy + miny) / 2 + h * 0.5 / s};
}

bool Close(const std::vector<int>& a, const std::vector<int>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::abs(a[i] - b[i]) > 1)
            return false;
    return true;
}

class Panel : public ::testing::Test {
protected:
    std::unique_ptr<TForm> form_ = std::make_unique<TForm>();
    TDxfView* view_ = new TDxfView(form_.get());
};

TEST_F(Panel, DrawsWhatEzdxfSeesPlacedByTheFit)
{
    const auto want = Expected(Fixture("dxf/panel.expected"));
    ASSERT_EQ(want.back().kind, "EXTENTS");
    const auto& e = want.back().v;
    const Fit fit = FitOf(e[0], e[1], e[2], e[3], kW, kH);
    RecordingDevice device(TSize{kW, kH});
    TCanvas canvas(&device);
    uitest::Script script("");
    view_->LoadFile(Fixture("dxf/panel.dxf"), kW, kH, &canvas);
    EXPECT_EQ(view_->IsEmpty, 0);
    EXPECT_NEAR(view_->ScaleX(), fit.s, 1e-9);

    // What each primitive of ezdxf's should have made the canvas do.
    std::vector<Call> expected;
    const std::map<int, unsigned> alignOfText = {{0, TA_LEFT}, {1, TA_CENTER}, {2, TA_RIGHT}};
    int texts = 0;
    for (const Prim& p : want) {
        Call c;
        const auto& v = p.v;
        if (p.kind == "LINE") {
            c.kind = "Polyline";
            c.v = {fit.X(v[0]), fit.Y(v[1]), fit.X(v[2]), fit.Y(v[3])};
        } else if (p.kind == "CURVE") {
            const double r = std::hypot(v[2], v[3]);
            c.kind = v.size() == 9 ? "Arc" : "Ellipse";
            c.v = {fit.X(v[0] - r), fit.Y(v[1] + r), fit.X(v[0] + r), fit.Y(v[1] - r)};
            if (v.size() == 9)
                c.v.insert(c.v.end(), {fit.X(v[5]), fit.Y(v[6]), fit.X(v[7]), fit.Y(v[8])});
        } else if (p.kind == "TEXT") {
            c.kind = "Text";
            c.v = {fit.X(v[0]), fit.Y(v[1])};
            c.fontHeight = fit.Y(0) - fit.Y(v[2]) + 2;
            c.align = TA_BASELINE | alignOfText.at(texts++);
        } else if (p.kind == "POLY" || p.kind == "FACE") {
            const size_t first = p.kind == "POLY" ? 2 : 1;
            c.kind = p.kind == "FACE" || v[0] == 1 ? "Polygon" : "Polyline";
            for (size_t i = first; i + 1 < v.size(); i += 2)
                c.v.insert(c.v.end(), {fit.X(v[i]), fit.Y(v[i + 1])});
        } else {
            continue;
        }
        expected.push_back(c);
    }
    std::vector<bool> used(device.calls.size());
    for (const Call& w : expected) {
        bool found = false;
        for (size_t i = 0; i < device.calls.size() && !found; ++i) {
            const Call& got = device.calls[i];
            if (used[i] || got.kind != w.kind || !Close(got.v, w.v))
                continue;
            if (w.kind == "Text" && (got.align != w.align || std::abs(got.fontHeight - w.fontHeight) > 1))
                continue;
            used[i] = found = true;
        }
        EXPECT_TRUE(found) << w.kind << " " << ::testing::PrintToString(w.v);
    }
    for (size_t i = 0; i < device.calls.size(); ++i) {
        const Call& got = device.calls[i];
        EXPECT_TRUE(used[i]) << "extra " << got.kind << " " << ::testing::PrintToString(got.v);
        EXPECT_EQ(got.face, "FF_ROMAN");
        EXPECT_EQ(got.brush, bsClear);
    }
    // The line lies on layer RED, the last layer.
    EXPECT_EQ(device.calls.back().pen, clRed);
}

TEST_F(Panel, PixelToWorldInvertsWorldToPixel)
{
    uitest::Script script("");
    view_->LoadFile(Fixture("dxf/panel.dxf"), kW, kH, nullptr);
    const double half = 0.5 / view_->ScaleX();
    for (const xyz_point& p : {make_xyz(0, 0, 0), make_xyz(12.34, 56.7, 0), make_xyz(-300, 1e3, 0)}) {
        TPoint px;
        view_->WorldToPixel(p, nullptr, px);
        double x, y;
        view_->PixelToWorld(px, x, y);
        EXPECT_LE(std::fabs(x - p.x), half);
        EXPECT_LE(std::fabs(y - p.y), half);
    }
    // Halves go to the even neighbour; a point far outside any device leaves the pixel alone.
    view_->FitExtents(100, 100); // extents 0..100 x 0..55: scale 0.6
    TPoint px{7, 7};
    view_->WorldToPixel(make_xyz(1e300, -1e300, 0), nullptr, px);
    EXPECT_EQ(px, Point(7, 7));
}

TEST_F(Panel, FitCentresTheExtentsOnTheSmallerSide)
{
    testsupport::TempDir dir("dxf-view");
    uitest::Script script("");
    // 100 wide and 10 high: 14.14 pixels a unit, 1414 across and 141 high, centred.
    view_->LoadFile(Write(dir, "w.dxf",
                          "0\nSECTION\n2\nHEADER\n9\n$EXTMIN\n10\n0\n20\n0\n9\n$EXTMAX\n10\n100\n20\n10\n"
                          "0\nENDSEC\n0\nSECTION\n2\nENTITIES\n0\nLINE\n10\n0\n20\n0\n11\n100\n21\n10\n"
                          "0\nENDSEC\n0\nEOF\n"),
                    kW, kH, nullptr);
    EXPECT_DOUBLE_EQ(view_->ScaleX(), 14.14);
    TPoint a, b;
    view_->WorldToPixel(make_xyz(0, 0, 0), nullptr, a);
    view_->WorldToPixel(make_xyz(100, 10, 0), nullptr, b);
    EXPECT_EQ(b.X - a.X, 1414);
    EXPECT_NEAR(a.Y - b.Y, 141, 1); // 141.4 pixels, each end rounded
    EXPECT_EQ(a.X + b.X, kW);
    EXPECT_EQ(a.Y + b.Y, kH);

    // One point: scale 1 with the point in the centre. A nil canvas only fits.
    view_->LoadFile(Write(dir, "p.dxf",
                          "0\nSECTION\n2\nHEADER\n9\n$EXTMIN\n10\n5\n20\n5\n9\n$EXTMAX\n10\n5\n20\n5\n"
                          "0\nENDSEC\n0\nSECTION\n2\nENTITIES\n0\nPOINT\n10\n5\n20\n5\n0\nENDSEC\n0\nEOF\n"),
                    kW, kH, nullptr);
    EXPECT_EQ(view_->ScaleX(), 1.0);
    view_->DrawOn(300, 200, nullptr);
    view_->WorldToPixel(make_xyz(5, 5, 0), nullptr, a);
    EXPECT_EQ(a, Point(150, 100));
    double x, y;
    view_->PixelToWorld(Point(150, 100), x, y);
    EXPECT_EQ(x, 5);
    EXPECT_EQ(y, 5);
}

TEST_F(Panel, ADrawingFarSmallerThanItsHeaderSheetFillsTheArea)
{
    // pstoedit's header: a sheet from (0, 0) to (41.67, 41.67) around a drawing of under two
    // units near the origin. The drawing, not the sheet, spans the area's height, less the
    // 20 pixels each side.
    RecordingDevice device(TSize{kW, kH});
    TCanvas canvas(&device);
    uitest::Script script("");
    view_->LoadFile(Fixture("dxf/stale-sheet.dxf"), kW, kH, &canvas);
    ASSERT_EQ(device.calls.size(), 1u);
    const std::vector<int>& v = device.calls[0].v;
    ASSERT_EQ(v.size(), 6u);
    const auto [left, right] = std::minmax({v[0], v[2], v[4]});
    const auto [top, bottom] = std::minmax({v[1], v[3], v[5]});
    EXPECT_EQ(right - left, kH - 40);
    EXPECT_EQ(bottom - top, kH - 40);
    EXPECT_EQ(left + right, kW);
    EXPECT_EQ(top + bottom, kH);
}

TEST_F(Panel, ATextFarTallerThanItsDrawingGetsTheTallestFont)
{
    // A header box one unit high, three quarters of a million units up, with a text of 1.5
    // million units: its foot and head lie a billion pixel rows either side of the area, in
    // the second file as far apart as two pixel rows can be, 2^31 - 2.
    struct Case {
        const char *low, *high, *height;
    } cases[] = {
        {"750000", "750001", "1500000"},
        {"759363.782886", "759364.782886", "1518729.594060"},
    };
    testsupport::TempDir dir("dxf-view");
    uitest::Script script("");
    for (const Case& c : cases) {
        RecordingDevice device(TSize{kW, kH});
        TCanvas canvas(&device);
        const std::string middle = std::to_string((std::stod(c.low) + std::stod(c.high)) / 2);
        view_->LoadFile(Write(dir, "t.dxf",
                              std::string("0\nSECTION\n2\nHEADER\n9\n$EXTMIN\n10\n0\n20\n") + c.low +
                                  "\n9\n$EXTMAX\n10\n1\n20\n" + c.high +
                                  "\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n0\nTEXT\n10\n0.5\n20\n" + middle + "\n40\n" +
                                  c.height + "\n1\nHi\n0\nENDSEC\n0\nEOF\n"),
                        kW, kH, &canvas);
        ASSERT_EQ(device.calls.size(), 1u) << c.height;
        EXPECT_EQ(device.calls[0].kind, "Text");
        EXPECT_EQ(device.calls[0].fontHeight, 32767) << c.height;
        EXPECT_EQ(device.calls[0].v, (std::vector<int>{kW / 2, kH / 2})) << c.height;
    }
}

TEST_F(Panel, AFileWithNothingDrawableLeavesThePanelEmptyAndTheCanvasUntouched)
{
    testsupport::TempDir dir("dxf-view");
    RecordingDevice device(TSize{kW, kH});
    TCanvas canvas(&device);
    uitest::Script script("");
    view_->LoadFile(Write(dir, "e.dxf", "0\nSECTION\n2\nENTITIES\n0\nLWPOLYLINE\n8\nX\n0\nENDSEC\n0\nEOF\n"), kW, kH,
                    &canvas);
    EXPECT_EQ(view_->IsEmpty, -1);
    EXPECT_EQ(view_->Drawing(), nullptr);
    EXPECT_EQ(view_->ListBox()->Items().Count(), 0);
    EXPECT_TRUE(device.calls.empty());
}

TEST_F(Panel, OutlineListsLayersAndListsAndSelectsExactlyTheLists)
{
    uitest::Script script("");
    view_->LoadFile(Fixture("dxf/panel.dxf"), kW, kH, nullptr);
    std::vector<std::string> lines(view_->ListBox()->Items().begin(), view_->ListBox()->Items().end());
    EXPECT_EQ(lines, (std::vector<std::string>{"panel.dxf", "  0", "    Block_", "    Circle_", "    Arc_", "    Text_",
                                               "    Polyline_", "    Face3D_", "    Insert_", "  RED", "    Line_"}));
    for (int i = 0; i < int(lines.size()); ++i)
        EXPECT_EQ(view_->ListBox()->Selected(i), lines[size_t(i)].rfind("    ", 0) == 0) << lines[size_t(i)];
}

TEST_F(Panel, AMetafileRecordingPlaysBackToTheSameRaster)
{
    constexpr int w = 600, h = 400;
    uitest::Script script("");
    TMetafile metafile;
    metafile.SetWidth(w);
    metafile.SetHeight(h);
    {
        TMetafileCanvas canvas(metafile, nullptr);
        view_->LoadFile(Fixture("dxf/panel.dxf"), w, h, &canvas);
    }
    TBitmap direct, played;
    for (TBitmap* b : {&direct, &played}) {
        b->SetPixelFormat(pf32bit);
        b->SetSize(w, h);
    }
    view_->DrawOn(w, h, &direct.Canvas());
    played.Canvas().StretchDraw(Rect(0, 0, w, h), &metafile);
    int differ = 0, inked = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            differ += direct.Canvas().Pixel(x, y) != played.Canvas().Pixel(x, y);
            inked += direct.Canvas().Pixel(x, y) != clWhite;
        }
    EXPECT_GT(inked, 500);
    EXPECT_EQ(differ, 0);
}

#ifdef DXF_TEST_PLOTTER
TEST_F(Panel, DrawsOnThePlotter)
{
    // A page of 1000 x 700 device pixels: the red line goes to pen 4, the rest to pen 1.
    TPlotterDevice plotter(TSize{1000, 700});
    TCanvas canvas(&plotter);
    uitest::Script script("");
    view_->LoadFile(Fixture("dxf/panel.dxf"), 1000, 700, &canvas);
    plotter.Finish();
    const std::string& hpgl = plotter.Hpgl();
    EXPECT_EQ(hpgl.rfind("IN;", 0), 0u);
    EXPECT_NE(hpgl.find("SP1;"), std::string::npos);
    EXPECT_NE(hpgl.find("SP4;"), std::string::npos);
    EXPECT_GT(std::count(hpgl.begin(), hpgl.end(), 'D'), 10);
}
#endif

TEST_F(Panel, WhileALoadRunsTheIdleFlagIsClearAndASecondLoadDoesNothing)
{
    testsupport::TempDir dir("dxf-view");
    std::string body;
    for (int i = 0; i < 120000; ++i)
        body += "0\nLINE\n8\n0\n10\n" + std::to_string(i) + "\n20\n0\n11\n" + std::to_string(i) + "\n21\n5\n";
    const std::string big = Write(dir, "big.dxf", "0\nSECTION\n2\nENTITIES\n" + body + "0\nENDSEC\n0\nEOF\n");
    const std::string small = Write(dir, "small.dxf", "0\nSECTION\n2\nENTITIES\n0\nPOINT\n0\nENDSEC\n0\nEOF\n");
    uitest::Script script("");
    TDxfView* other = new TDxfView(form_.get());
    // The panel's own read, and the wait for a drawing still being read ahead.
    for (const bool ahead : {false, true}) {
        form_->Show();
        int idle = 1;
        std::string progress;
        bool windowStayed = false;
        QTimer::singleShot(0, [&] {
            idle = DxfIdle;
            progress = DxfProgress;
            other->LoadFile(small, kW, kH, nullptr); // refused: a load is under way
            view_->LoadFile(small, kW, kH, nullptr);
            form_->close(); // waits for the load
            windowStayed = form_->Visible();
        });
        if (ahead)
            DxfReadAhead(big);
        DxfBlocksRead = -7;
        view_->LoadFile(big, kW, kH, nullptr);
        EXPECT_EQ(DxfBlocksRead == -7, ahead);
        EXPECT_EQ(idle, 0) << ahead;
        EXPECT_EQ(progress.back(), '%') << ahead;
        EXPECT_EQ(other->IsEmpty, 0) << ahead;
        EXPECT_EQ(other->Drawing(), nullptr) << ahead;
        EXPECT_EQ(All<Line_>(*view_->Drawing()).size(), 120000u) << ahead;
        EXPECT_TRUE(windowStayed) << ahead;
        EXPECT_FALSE(form_->Visible()) << ahead;
        EXPECT_EQ(DxfIdle, -1) << ahead;
        // The timer copies the flag again, whatever a window wrote into it.
        view_->ReaderIdle = 5;
        EXPECT_TRUE(uitest::RunUntil([&] { return view_->ReaderIdle == -1; })) << ahead;
        EXPECT_EQ(view_->ProgressText, "100%") << ahead;
    }
}

TEST_F(Panel, ATimerThatComesDueWhileALargeDrawingIsReadRunsBeforeTheReadEnds)
{
    // The message loop runs while the whole of a large file is read, not only at its start.
    testsupport::TempDir dir("dxf-view");
    std::string body;
    for (int i = 0; i < 120000; ++i)
        body +=
            "0\nLINE\n8\n0\n10\n" + std::to_string(i) + ".25\n20\n0.5\n11\n" + std::to_string(i) + ".75\n21\n5.125\n";
    const std::string big = Write(dir, "big.dxf", "0\nSECTION\n2\nENTITIES\n" + body + "0\nENDSEC\n0\nEOF\n");
    uitest::Script script("");
    int idleWhenDue = 1;
    QTimer::singleShot(5, [&] { idleWhenDue = DxfIdle; });
    view_->LoadFile(big, kW, kH, nullptr);
    EXPECT_EQ(All<Line_>(*view_->Drawing()).size(), 120000u);
    EXPECT_EQ(idleWhenDue, 0);
}

TEST_F(Panel, AnErrorThatEscapesTheLoadLeavesThePanelAsItWas)
{
    uitest::Script script("");
    view_->LoadFile(Fixture("dxf/panel.dxf"), kW, kH, nullptr);
    const int lines = view_->ListBox()->Items().Count();
    EXPECT_THROW(view_->LoadFile("/nonexistent/x.dxf", kW, kH, nullptr), EInOutError);
    EXPECT_EQ(view_->ListBox()->Items().Count(), lines);
    EXPECT_NE(view_->Drawing(), nullptr);
    EXPECT_EQ(DxfIdle, -1);
    EXPECT_FALSE(view_->Loading());
}

// What a drawing holds, as far as the panel shows it: its outline, extents and entity counts.
std::string Summary(const DXF_Object& d)
{
    std::string s = std::to_string(d.max_extents().x) + " " + std::to_string(d.max_extents().y) + " " +
                    std::to_string(d.min_extents().x) + " " + std::to_string(d.min_extents().y) + "\n";
    for (auto& layer : d.layers)
        for (size_t i = 0; i < layer->entity_lists.size(); ++i)
            s += layer->name + "/" + layer->entity_lists[i]->name + " " +
                 std::to_string(layer->entity_lists[i]->count()) + "\n";
    return s;
}

// The panel's drawing of its drawing, on a 640 x 480 raster.
std::vector<TColor> Raster(TDxfView& view)
{
    TBitmap b;
    b.SetPixelFormat(pf32bit);
    b.SetSize(640, 480);
    view.DrawOn(640, 480, &b.Canvas());
    std::vector<TColor> pixels;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
            pixels.push_back(b.Canvas().Pixel(x, y));
    return pixels;
}

TEST_F(Panel, ADrawingReadAheadIsTheDrawingTheLoadReadsItself)
{
    uitest::Script script("");
    for (const char* name : {"basic", "inserts", "meshes", "panel", "dxfsphere", "potrace", "pstoedit", "gnuplot"}) {
        const std::string path = Fixture(std::string("dxf/") + name + ".dxf");
        TDxfView* itself = new TDxfView(form_.get());
        itself->LoadFile(path, 640, 480, nullptr);
        ASSERT_NE(itself->Drawing(), nullptr) << name;
        DxfReadAhead(path);
        std::unique_ptr<DXF_Object> ahead = TakeDxfReadAhead(path, nullptr);
        ASSERT_NE(ahead, nullptr) << name;
        EXPECT_EQ(Summary(*ahead), Summary(*itself->Drawing())) << name;
        // Taken once: the next load reads the file.
        EXPECT_EQ(TakeDxfReadAhead(path, nullptr), nullptr) << name;

        // The panel draws the drawing it took exactly as the one it read.
        DxfReadAhead(path);
        DxfBlocksRead = -7;
        view_->LoadFile(path, 640, 480, nullptr);
        EXPECT_EQ(DxfBlocksRead, -7) << name << ": the panel read the file again";
        EXPECT_EQ(Raster(*view_), Raster(*itself)) << name;
        delete itself;
    }
}

TEST_F(Panel, ALoadReadsTheFileItselfUnlessADrawingWasReadAheadFromItAsItIs)
{
    testsupport::TempDir dir("dxf-view");
    const std::string point = "0\nSECTION\n2\nENTITIES\n0\nPOINT\n8\n0\n10\n1\n20\n2\n0\nENDSEC\n0\nEOF\n";
    const std::string twoPoints =
        "0\nSECTION\n2\nENTITIES\n0\nPOINT\n8\n0\n10\n1\n20\n2\n0\nPOINT\n8\n0\n10\n3\n20\n4\n0\nENDSEC\n0\nEOF\n";
    // A reference to a block the file does not have: the reader asks whether to go on.
    const std::string unknownBlock = "0\nSECTION\n2\nENTITIES\n0\nINSERT\n8\n0\n2\nNOPE\n10\n0\n20\n0\n0\nPOINT\n8\n0\n"
                                     "10\n1\n20\n2\n0\nENDSEC\n0\nEOF\n";
    const std::string path = dir / "d.dxf", other = Write(dir, "other.dxf", point);
    struct Case {
        const char* what;
        std::string file;
        std::function<void()> between; // what happens after the read ahead, before the load
        bool taken;
        size_t points, boxes;
    };
    const std::vector<Case> cases = {
        {"unchanged", point, [] {}, true, 1, 0},
        {"written again", point, [&] { testsupport::WriteText(path, twoPoints); }, false, 2, 0},
        {"another file loaded first", point,
         [&] { std::unique_ptr<TDxfView>(new TDxfView(form_.get()))->LoadFile(other, kW, kH, nullptr); }, false, 1, 0},
        {"dropped", point, [] { DropDxfReadAhead(); }, false, 1, 0},
        {"a read that asks the user", unknownBlock, [] {}, false, 1, 1},
    };
    for (const Case& c : cases) {
        testsupport::WriteText(path, c.file);
        uitest::Script script("");
        DxfReadAhead(path);
        c.between();
        DxfBlocksRead = -7;
        view_->LoadFile(path, kW, kH, nullptr);
        EXPECT_EQ(DxfBlocksRead == -7, c.taken) << c.what;
        ASSERT_NE(view_->Drawing(), nullptr) << c.what;
        EXPECT_EQ(All<Point_>(*view_->Drawing()).size(), c.points) << c.what;
        EXPECT_EQ(Boxes(script.Log()).size(), c.boxes) << c.what;
        EXPECT_EQ(DxfIdle, -1) << c.what;
    }
}

TEST_F(Panel, ADrawingReadAheadCanBeDroppedWhileItRuns)
{
    testsupport::TempDir dir("dxf-view");
    std::string body;
    for (int i = 0; i < 200000; ++i)
        body += "0\nLINE\n8\n0\n10\n" + std::to_string(i) + "\n20\n0\n11\n1\n21\n5\n";
    const std::string big = Write(dir, "big.dxf", "0\nSECTION\n2\nENTITIES\n" + body + "0\nENDSEC\n0\nEOF\n");
    // Dropped as soon as it starts, again and again: each read stops at its next block, and
    // nothing is left to take.
    for (int i = 0; i < 20; ++i) {
        DxfReadAhead(big);
        DropDxfReadAhead();
    }
    EXPECT_EQ(TakeDxfReadAhead(big, nullptr), nullptr);
    EXPECT_EQ(DxfIdle, -1);
}

} // namespace
