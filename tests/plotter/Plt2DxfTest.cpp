// The HPGL-to-DXF converter: the exact bytes of small plots, layers of pens, the sound answers
// where a plot has no extents, ticks outside a run, cancelling and failures; its output read by
// ezdxf (no audit errors, the segments of hp2xx's own DXF of the same plot) and by the
// project's DXF reader.

#include "tests/plotter/PlotTestSupport.h"

#include "dxf/DxfLayers.h"
#include "platform/base/Exceptions.h"
#include "plotter/Plt2Dxf.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace plottest;

namespace {

using Lines = std::vector<std::string>;

std::string Join(const Lines& lines)
{
    std::string s;
    for (const std::string& l : lines)
        s += l + "\r\n";
    return s;
}

// The whole file: the header with its eight fields as patched, the entities, the end.
std::string Dxf(const Lines& fields, const Lines& entities)
{
    Lines all = {"0", "SECTION", "2", "HEADER"};
    const char* names[] = {"$EXTMIN", "$EXTMAX", "$LIMMIN", "$LIMMAX"};
    for (int i = 0; i < 4; ++i)
        all.insert(all.end(), {"9", names[i], "10", fields[size_t(2 * i)], "20", fields[size_t(2 * i + 1)]});
    all.insert(all.end(), {"0", "ENDSEC", "0", "SECTION", "2", "ENTITIES"});
    all.insert(all.end(), entities.begin(), entities.end());
    all.insert(all.end(), {"0", "ENDSEC", "0", "EOF"});
    return Join(all);
}

Lines Polyline(const std::string& pen, const std::string& colour)
{
    return {"0", "POLYLINE", "8", pen, "62", colour, "66", "1", "40", "0.000", "41", "0.000"};
}

Lines Vertex(const std::string& pen, const std::string& colour, const std::string& x, const std::string& y)
{
    return {"0", "VERTEX", "8", pen, "62", colour, "10", x, "20", y};
}

Lines Cat(std::initializer_list<Lines> parts)
{
    Lines out;
    for (const Lines& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

const Lines kNoExtents(8, "     0.000");
const Lines kSeqend = {"0", "SEQEND"};

class Plt2Dxf : public PlotTest {
protected:
    std::string Convert(const std::string& plot)
    {
        testsupport::WriteText(dir_ / "in.plt", plot);
        ConvertPltToDxf(dir_ / "in.plt", dir_ / "out.dxf");
        EXPECT_EQ(PltToDxfIdle, 1);
        return testsupport::ReadText(dir_ / "out.dxf");
    }
};

struct ExactCase {
    const char* what;
    const char* plot;
    std::string dxf;
};

class Plt2DxfBytes : public Plt2Dxf, public ::testing::WithParamInterface<ExactCase> {};

TEST_P(Plt2DxfBytes, Exact)
{
    const std::string out = Convert(GetParam().plot);
    EXPECT_EQ(out, GetParam().dxf);
    EXPECT_EQ(out.substr(0, 210).find("ENTITIES"), std::string::npos);
    EXPECT_EQ(out.substr(199, 11), "0\r\nENDSEC\r\n");
}

const ExactCase kExact[] = {
    {"pen down run with two pairs", "SP1;PU0,0;PD400,0,400,400;PU;",
     Dxf({"     0.000", "     0.000", "    10.000", "    10.000", "   -10.000", "   -10.000", "    20.000",
          "    20.000"},
         Cat({Polyline("PEN1", "0"), Vertex("PEN1", "0", "0.000", "0.000"), Vertex("PEN1", "0", "10.000", "0.000"),
              Vertex("PEN1", "0", "10.000", "10.000"), kSeqend}))},
    // A run of one vertex gets a second at the same point; nothing grew the extents.
    {"pen down and up without numbers", "PD;PU;",
     Dxf(kNoExtents, Cat({Polyline("PEN", "0"), Vertex("PEN", "0", "0.000", "0.000"),
                          Vertex("PEN", "0", "0.000", "0.000"), kSeqend}))},
    {"circle", "PU100,100;CI40;",
     Dxf(kNoExtents, {"0", "CIRCLE", "8", "PEN", "62", "0", "10", "2.500", "20", "2.500", "40", "1.000"})},
    {"relative moves", "PR10,10;PD10,0;",
     Dxf({"     0.250", "     0.250", "     0.500", "     0.250", "    -9.750", "    -9.750", "    10.500",
          "    10.250"},
         Cat({Polyline("PEN", "0"), Vertex("PEN", "0", "0.250", "0.250"), Vertex("PEN", "0", "0.500", "0.250"),
              kSeqend}))},
    {"ticks in a run", "PA200,200;PD;XT;YT;PU;",
     Dxf(kNoExtents, Cat({Polyline("PEN", "0"), Vertex("PEN", "0", "5.000", "5.000"),
                          Vertex("PEN", "0", "5.000", "4.500"), Vertex("PEN", "0", "5.000", "5.500"),
                          Vertex("PEN", "0", "5.000", "5.000"), Vertex("PEN", "0", "4.500", "5.000"),
                          Vertex("PEN", "0", "5.500", "5.000"), Vertex("PEN", "0", "5.000", "5.000"), kSeqend}))},
    // Outside a run a tick is a little polyline of its own; no vertex stands alone.
    {"tick outside a run", "SC0,100,0,400;PA200,200;XT;",
     Dxf(kNoExtents, Cat({Polyline("PEN", "0"), Vertex("PEN", "0", "5.000", "4.950"),
                          Vertex("PEN", "0", "5.000", "5.050"), Vertex("PEN", "0", "5.000", "5.000"), kSeqend}))},
    // A line break after the last command does not repeat it.
    {"trailing line break", "PU100,100;CI40;\r\n",
     Dxf(kNoExtents, {"0", "CIRCLE", "8", "PEN", "62", "0", "10", "2.500", "20", "2.500", "40", "1.000"})},
    // Too wide for three decimals: the whole digits stay, fewer decimals.
    {"far point", "PD;PA2000000000,-4;PU;",
     Dxf({"50000000.0", "    -0.100", "50000000.0", "    -0.100", "49999990.0", "   -10.100", "50000010.0",
          "     9.900"},
         Cat({Polyline("PEN", "0"), Vertex("PEN", "0", "0.000", "0.000"), Vertex("PEN", "0", "50000000.000", "-0.100"),
              kSeqend}))},
};

INSTANTIATE_TEST_SUITE_P(Plots, Plt2DxfBytes, ::testing::ValuesIn(kExact),
                         [](const ::testing::TestParamInfo<ExactCase>& i) { return CaseName(i.param.what); });

TEST_F(Plt2Dxf, PensToLayers)
{
    const struct {
        const char* plot;
        const char* layer;
    } cases[] = {
        {"SP1;CI4;", "PEN1\r\n62\r\n0\r\n"},
        {"SP2;CI4;", "PEN2\r\n62\r\n1\r\n"},
        {"SP4;CI4;", "PEN4\r\n62\r\n2\r\n"},
        {"SP7;CI4;", "PEN7\r\n62\r\n4\r\n"},
        {"SP9;CI4;", "PEN9\r\n62\r\n9\r\n"},
        // Beyond the colour numbers a layer can have: the nearest one.
        {"SP300;CI4;", "PEN255\r\n62\r\n255\r\n"},
        {"SP-3;CI4;", "PEN0\r\n62\r\n0\r\n"},
    };
    for (const auto& c : cases)
        EXPECT_NE(Convert(c.plot).find(std::string("CIRCLE\r\n8\r\n") + c.layer), std::string::npos) << c.plot;
}

TEST_F(Plt2Dxf, TokenizerCorners)
{
    auto count = [](const std::string& s, const std::string& what) {
        size_t n = 0;
        for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1))
            ++n;
        return n;
    };
    // An arc ends the run like a pen-up; the next PD starts a new one where the pen is.
    const std::string arc = Convert("PA0,0;PD400,0;AA10,10,90;PD800,0;");
    EXPECT_EQ(count(arc, "POLYLINE"), 2u);
    EXPECT_EQ(count(arc, "SEQEND"), 2u);
    // Blanks inside numbers are dropped; a decimal point ends the number.
    EXPECT_NE(Convert("PA1 0,2 0;PD;PU;").find("10\r\n0.250\r\n20\r\n0.500\r\n"), std::string::npos);
    // "12.5,40" reads as PA 12 and a further PA 40 (with the y read before).
    EXPECT_NE(Convert("PA12.5,40;PD;PU;").find("10\r\n1.000\r\n20\r\n0.000\r\n"), std::string::npos);
    // An unknown second letter is ignored: the pen neither moves nor repeats the PD.
    const std::string pw = Convert("PA40,40;PD;PW80,80;PU;");
    EXPECT_EQ(count(pw, "VERTEX"), 2u);
    EXPECT_EQ(pw.find("2.000"), std::string::npos);
    // Lower case is no command.
    EXPECT_EQ(count(Convert("pd10,10;pu;"), "POLYLINE"), 0u);
}

TEST_F(Plt2Dxf, CancelLeavesNoOutput)
{
    testsupport::WriteText(dir_ / "in.plt", "PD10,10;PD20,20;PU;");
    PlotMessagePump = [] { PltToDxfIdle = 1; };
    ConvertPltToDxf(dir_ / "in.plt", dir_ / "new.dxf");
    EXPECT_EQ(testsupport::FileSize(dir_ / "new.dxf"), -1);
    testsupport::WriteText(dir_ / "old.dxf", "old");
    ConvertPltToDxf(dir_ / "in.plt", dir_ / "old.dxf");
    EXPECT_EQ(testsupport::ReadText(dir_ / "old.dxf"), "old");
    EXPECT_EQ(PltToDxfIdle, 1);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.Path()), {}), 3);
}

TEST_F(Plt2Dxf, FailuresRaiseAndRestoreIdle)
{
    EXPECT_THROW(ConvertPltToDxf(dir_ / "missing.plt", dir_ / "out.dxf"), EInOutError);
    EXPECT_EQ(PltToDxfIdle, 1);
    EXPECT_EQ(testsupport::FileSize(dir_ / "out.dxf"), -1);
    testsupport::WriteText(dir_ / "in.plt", "PD10,10;");
    EXPECT_THROW(ConvertPltToDxf(dir_ / "in.plt", dir_ / "no/such/out.dxf"), EInOutError);
    EXPECT_EQ(PltToDxfIdle, 1);
    EXPECT_THROW(ConvertPltToDxf(dir_ / "in.plt", dir_ / "*.dxf"), EInOutError);
}

// Pens, runs of several pairs, relative moves; no circles (hp2xx writes them as lines).
const char* kDrawing = "IN;SP1;PU1000,2000;PD1400,2000,1400,2400;PU;SP2;PU4000,400;PD4400,800,4000,1200,3600,800;PU;"
                       "SP3;PA6000,6000;PD6100,6000;PA6100,6100;PU;SP4;PR200,0;PD0,300,-150,0;PA8000,100;PU;";

const char* kSegments = R"(
import sys, ezdxf
doc = ezdxf.readfile(sys.argv[1])
print("audit-errors", len(doc.audit().errors))
segs = []
for e in doc.modelspace():
    if e.dxftype() == "POLYLINE":
        pts = [(v.dxf.location.x, v.dxf.location.y) for v in e.vertices]
        segs += [(a, b) for a, b in zip(pts, pts[1:]) if a != b]
    elif e.dxftype() == "LINE":
        a, b = (e.dxf.start.x, e.dxf.start.y), (e.dxf.end.x, e.dxf.end.y)
        if a != b:
            segs.append((a, b))
# hp2xx puts the drawing's lower left corner at the origin; compare from the corner.
mx = min(min(a[0], b[0]) for a, b in segs)
my = min(min(a[1], b[1]) for a, b in segs)
rel = lambda p: (round(p[0] - mx, 3), round(p[1] - my, 3))
for s in sorted(tuple(sorted((rel(a), rel(b)))) for a, b in segs):
    print("%.3f %.3f %.3f %.3f" % (s[0][0], s[0][1], s[1][0], s[1][1]))
)";

TEST_F(Plt2Dxf, EzdxfReadsTheSegmentsOfHp2xx)
{
    const std::string python = "/usr/bin/python3";
    if (testsupport::Run({python, "-c", "import ezdxf"}).ExitCode != 0 || !testsupport::HaveTool("hp2xx"))
        GTEST_SKIP() << "ezdxf or hp2xx missing";
    testsupport::WriteText(dir_ / "in.plt", kDrawing);
    ConvertPltToDxf(dir_ / "in.plt", dir_ / "ours.dxf");
    ASSERT_EQ(testsupport::Run({"hp2xx", "-q", "-t", "-m", "dxf", "-f", dir_ / "hp2xx.dxf", dir_ / "in.plt"}).ExitCode,
              0);
    testsupport::WriteText(dir_ / "segments.py", kSegments);
    const testsupport::RunResult ours = testsupport::Run({python, dir_ / "segments.py", dir_ / "ours.dxf"});
    const testsupport::RunResult theirs = testsupport::Run({python, dir_ / "segments.py", dir_ / "hp2xx.dxf"});
    ASSERT_EQ(ours.ExitCode, 0) << ours.Output;
    ASSERT_EQ(theirs.ExitCode, 0) << theirs.Output;
    EXPECT_EQ(ours.Output.substr(0, 15), "audit-errors 0\n");
    EXPECT_EQ(ours.Output, theirs.Output);
    EXPECT_GT(std::count(ours.Output.begin(), ours.Output.end(), '\n'), 8);
}

TEST_F(Plt2Dxf, ReadBackByTheDrawingReader)
{
    testsupport::WriteText(dir_ / "in.plt", kDrawing + std::string("SP6;PU2000,2000;CI400;"));
    ConvertPltToDxf(dir_ / "in.plt", dir_ / "ours.dxf");
    DXF_Object drawing(dir_ / "ours.dxf", nullptr);
    std::vector<std::string> layers;
    int polylines = 0, circles = 0;
    for (auto& layer : drawing.layers) {
        layers.push_back(layer->name);
        for (auto& list : layer->entity_lists)
            for (auto& e : list->entities) {
                polylines += std::string(e->class_name()) == "Polyline_";
                circles += std::string(e->class_name()) == "Circle_";
            }
    }
    std::sort(layers.begin(), layers.end());
    EXPECT_EQ(layers, (std::vector<std::string>{"PEN1", "PEN2", "PEN3", "PEN4", "PEN6"}));
    EXPECT_EQ(polylines, 4);
    EXPECT_EQ(circles, 1);
    // The header's extents: from (25, 10) mm to (200, 160) mm.
    EXPECT_NEAR(drawing.minimum.x, 25, 1e-9);
    EXPECT_NEAR(drawing.maximum.y, 160, 1e-9);
    EXPECT_EQ(AutomationLog(), "");
}

} // namespace
