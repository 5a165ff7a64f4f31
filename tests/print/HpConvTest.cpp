// The plot-file converter: the forms of HP-GL and HP-GL/2 that plot files use, the program's
// command line and output, and plots of gnuplot and plotutils drawn like hp2xx draws them.

#include "tools/hp/HpglReader.h"

#include "platform/graphics/Bitmap.h"
#include "plotter/Plotters.h"
#include "tests/print/PrintTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace testsupport;

namespace {

std::string Convert(const std::string& input) { return hpgl::WriteDialect(hpgl::Read(input)); }

// HP-GL/2 encoded polyline numbers: base 64, least significant digit first, sign in the lowest
// bit, the last digit marked.
std::string Encoded(long v)
{
    unsigned long u = v < 0 ? (unsigned long)(-v) * 2 + 1 : (unsigned long)v * 2;
    std::string out;
    do {
        unsigned d = unsigned(u % 64);
        u /= 64;
        out += char(u ? 63 + d : 191 + d);
    } while (u);
    return out;
}

// The same picture at the same size: b's ink stretched onto a's ink box.
InkImage FitTo(const InkImage& b, const InkImage& a)
{
    RenderedPage::Box ba = a.Bounds(), bb = b.Bounds();
    InkImage out;
    out.Width = a.Width;
    out.Height = a.Height;
    out.Ink.assign(size_t(a.Width) * a.Height, 0);
    double sx = double(ba.Right - ba.Left) / std::max(1, bb.Right - bb.Left);
    double sy = double(ba.Bottom - ba.Top) / std::max(1, bb.Bottom - bb.Top);
    for (int y = bb.Top; y < bb.Bottom; ++y)
        for (int x = bb.Left; x < bb.Right; ++x)
            if (b.At(x, y)) {
                int tx = ba.Left + int((x - bb.Left) * sx), ty = ba.Top + int((y - bb.Top) * sy);
                if (tx >= 0 && ty >= 0 && tx < out.Width && ty < out.Height)
                    out.Ink[size_t(ty) * out.Width + tx] = 1;
            }
    return out;
}

// hp2xx's drawing of a plot file, fitted into 150 mm at 50 dpi (paper-size requests ignored).
InkImage Hp2xx(const std::string& file) { return Hp2xxDrawing(file, {"-N", "-d", "50", "-w", "150", "-h", "150"}); }

RunResult HpConv(const std::vector<std::string>& args)
{
    std::vector<std::string> argv{BinPath("HpConv")};
    argv.insert(argv.end(), args.begin(), args.end());
    return Run(argv);
}

// The converted file as the plotter viewer loads it: no command outside its dialect.
size_t LoadedSteps(const std::string& file)
{
    PlotMessagePump = nullptr;
    NewPlotSteps();
    PlotCanvasWidth = 2048;
    TBitmap canvas;
    canvas.NewImage(2048, 1454, pf24bit, nullptr, true);
    PlotHpglFile(file, canvas.Canvas());
    return HpglUnknownCommand == 0 ? PlotSteps.size() : 0;
}

} // namespace

TEST(HpglReader, FormsOfRealPlotFiles)
{
    const std::string pe =
        "PE<=" + Encoded(100) + Encoded(100) + Encoded(50) + Encoded(0) + Encoded(0) + Encoded(50) + ";";
    struct Case {
        const char* what;
        std::string in, out;
    } cases[] = {
        {"plain", "IN;SP1;PU0,0;PD100,0,100,100;", "IN;SP1;PU0,0;PD100,0,100,100;PU;SP0;"},
        {"lower case, blanks, no terminators", "in sp1 pu 0 0 pd 100 0 100 100",
         "IN;SP1;PU0,0;PD100,0,100,100;PU;SP0;"},
        {"decimals and signs, moved to positive", "IN;SP2;PU-10.4,-20;PD+10.4,-20;", "IN;SP2;PU0,0;PD21,0;PU;SP0;"},
        {"relative", "IN;SP1;PU100,100;PR;PD50,0,0,50;", "IN;SP1;PU100,100;PD150,100,150,150;PU;SP0;"},
        {"PA then pen down", "IN;SP1;PA10,10;PD;PA20,10;PU;PA30,10;PD;PA40,10;",
         "IN;SP1;PU10,10;PD20,10;PU30,10;PD40,10;PU;SP0;"},
        {"scaling", "IN;IP0,0,1000,1000;SC0,10,0,10;SP1;PU0,0;PD10,10;", "IN;SP1;PU0,0;PD1000,1000;PU;SP0;"},
        {"point factor scaling", "IN;SC0,2,0,3,2;SP1;PU0,0;PD10,10;", "IN;SP1;PU0,0;PD20,30;PU;SP0;"},
        {"rotation", "IN;RO90;SP1;PU0,0;PD100,0;", "IN;SP1;PU0,0;PD0,100;PU;SP0;"},
        {"input window", "IN;IW0,0,50,50;SP1;PU0,10;PD100,10;", "IN;SP1;PU0,10;PD50,10;PU;SP0;"},
        {"circle", "IN;SP1;PU100,100;CI50,90;", "IN;SP1;PU150,100;PD100,150,50,100,100,50,150,100;PU;SP0;"},
        {"edge rectangle", "IN;SP1;PU0,0;EA100,50;", "IN;SP1;PU0,0;PD100,0,100,50,0,50,0,0;PU;SP0;"},
        {"relative filled rectangle as outline", "IN;SP1;PU10,10;RR10,10;",
         "IN;SP1;PU10,10;PD20,10,20,20,10,20,10,10;PU;SP0;"},
        {"polygon edges", "IN;SP1;PU0,0;PM0;PD100,0,100,100;PM2;EP;", "IN;SP1;PU0,0;PD100,0,100,100;PU;SP0;"},
        {"polygon fill as outline", "IN;SP1;PU0,0;PM0;PD100,0,100,100;PM2;FP;",
         "IN;SP1;PU0,0;PD100,0,100,100,0,0;PU;SP0;"},
        {"arc", "IN;SP1;PU100,0;PD;AA0,0,90,45;", "IN;SP1;PU100,0;PD71,71,0,100;PU;SP0;"},
        {"encoded polyline", "IN;SP1;" + pe, "IN;SP1;PU100,100;PD150,100,150,150;PU;SP0;"},
        {"pen changes", "IN;SP1;PU0,0;PD10,0;SP3;PD20,0;", "IN;SP1;PU0,0;PD10,0;SP3;PU10,0;PD20,0;PU;SP0;"},
        {"pen 1 until another is selected", "IN;PU0,0;PD10,0;", "IN;SP1;PU0,0;PD10,0;PU;SP0;"},
        {"no pen draws nothing", "IN;SP0;PU0,0;PD10,0;SP1;PU0,5;PD5,5;", "IN;SP1;PU0,5;PD5,5;PU;SP0;"},
        {"unknown commands read over", "INNP8SP1PW0.25;XX1,2;PU0,0;PD10,0;", "IN;SP1;PU0,0;PD10,0;PU;SP0;"},
        {"PCL and PJL wrapper",
         "\x1b%-12345X@PJL ENTER LANGUAGE=HPGL2\r\n\x1b"
         "E\x1b%0BIN;SP1;PU0,0;PD10,0;\x1b%0A\x1b"
         "E",
         "IN;SP1;PU0,0;PD10,0;PU;SP0;"},
        {"device control", "\x1b.Y\x1b.I81;;17:\x1b.N;19:\x1b.M500:IN;SP1;PU0,0;PD10,0;",
         "IN;SP1;PU0,0;PD10,0;PU;SP0;"},
        {"PCL raster data skipped", "\x1b*b4WPDPD\x1b%1BIN;SP1;PU0,0;PD10,0;", "IN;SP1;PU0,0;PD10,0;PU;SP0;"},
        {"no plot", "IN;SP1;PU0,0;PU100,100;", ""},
        {"not a plot file", "Hello, world.\n", ""},
        {"the start of a program file",
         std::string("\x7f"
                     "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x03\0\x3e\0",
                     20) +
             "SP1;PU0,0;PD100,0;",
         ""},
        {"a control byte between the commands", "IN;SP1;PU0,0;PD100,0;\x02PD100,100;", ""},
        {"zero bytes padding the end", std::string("IN;SP1;PU0,0;PD10,0;\0\0\0", 23), "IN;SP1;PU0,0;PD10,0;PU;SP0;"},
        {"a zero byte before more commands", std::string("IN;SP1;PU0,0;PD10,0;\0PD20,0;", 28), ""},
        {"a DOS end-of-file mark", "IN;SP1;PU0,0;PD10,0;\x1a\x01PD20,0;", "IN;SP1;PU0,0;PD10,0;PU;SP0;"},
        {"tabs, breaks and XON/XOFF", "IN;\tSP1;\r\n\x11PU0,0;\fPD10,0;\x13", "IN;SP1;PU0,0;PD10,0;PU;SP0;"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Convert(c.in), c.out) << c.what;
}

TEST(HpglReader, TextCutAtALengthStopsAtTheNextStrokeOrCommand)
{
    // "IN;" is 3 bytes, "SP1;PU0,0;" takes the text to 13, "PD10,0;" to 20, "PU20,0;" to 27.
    const std::string plot = "IN;SP1;PU0,0;PD10,0;PU20,0;PD30,0,40,0;";
    const struct {
        size_t maxBytes;
        const char* out;
    } cases[] = {
        {2, "IN;PU;SP0;"},
        {3, "IN;SP1;PU0,0;PU;SP0;"},
        {12, "IN;SP1;PU0,0;PU;SP0;"},
        {13, "IN;SP1;PU0,0;PD10,0;PU;SP0;"},
        {20, "IN;SP1;PU0,0;PD10,0;PU20,0;PU;SP0;"},
        {26, "IN;SP1;PU0,0;PD10,0;PU20,0;PU;SP0;"},
        {27, "IN;SP1;PU0,0;PD10,0;PU20,0;PD30,0,40,0;PU;SP0;"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hpgl::WriteDialect(hpgl::Read(plot), c.maxBytes), c.out) << c.maxBytes;
    // A stroke's points go in commands of 64 pairs; the cut falls between two of them.
    std::string pairs, longStroke = "IN;SP1;PU0,0;PD";
    for (int i = 1; i <= 64; ++i)
        pairs += (i > 1 ? "," : "") + std::to_string(i) + ",0";
    longStroke += pairs + ",65,0;";
    const std::string first = "IN;SP1;PU0,0;PD" + pairs + ";";
    EXPECT_EQ(hpgl::WriteDialect(hpgl::Read(longStroke), first.size()), first + "PD65,0;PU;SP0;");
    EXPECT_EQ(hpgl::WriteDialect(hpgl::Read(longStroke), first.size() - 1), first + "PU;SP0;");
}

TEST(HpglReader, LabelsAreDrawn)
{
    // Two characters 0.5 cm wide and 1 cm high: 200 by 400 plotter units, 1.5 widths apart.
    hpgl::Plot plot = hpgl::Read("IN;SP1;PU1000,1000;SI0.5,1;LBAB\x03PU;");
    ASSERT_FALSE(plot.strokes.empty());
    double minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
    for (const hpgl::Point& p : plot.points) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    EXPECT_NEAR(minX, 1000, 60);
    EXPECT_NEAR(maxX, 1000 + 300 + 200, 80);
    EXPECT_NEAR(minY, 1000, 30);
    EXPECT_NEAR(maxY, 1400, 40);
    // Another terminator, a direction and a slant give other strokes of the same label.
    EXPECT_EQ(Convert("IN;SP1;PU1000,1000;SI0.5,1;DT*;LBAB*"), hpgl::WriteDialect(plot));
    EXPECT_NE(Convert("IN;SP1;PU1000,1000;SI0.5,1;DI0,1;LBAB\x03"), hpgl::WriteDialect(plot));
    EXPECT_NE(Convert("IN;SP1;PU1000,1000;SI0.5,1;SL0.5;LBAB\x03"), hpgl::WriteDialect(plot));
}

// Arcs and circles are worked out in user units and mapped to the sheet point by point, as a
// plotter does: a mirrored y axis turns each sweep the other way on the sheet, and units of
// two sizes draw a circle as an ellipse. Each fixture's conversion, drawn by hp2xx, is the
// drawing hp2xx makes of the fixture itself.
TEST(HpConvProgram, ArcsAndCirclesFollowTheScalingAsHp2xxDrawsThem)
{
    if (!HaveTool("hp2xx"))
        GTEST_SKIP() << "hp2xx is not installed";
    TempDir dir("hpconv");
    for (const char* name : {"rounded-mirrored.plt", "circle-anisotropic.plt"}) {
        SCOPED_TRACE(name);
        const std::string fixture = Fixture(std::string("hpgl/") + name), out = dir / (std::string(name) + ".###");
        RunResult r = HpConv({"-a0", fixture, out});
        ASSERT_EQ(r.ExitCode, 0) << r.Output;
        const InkImage theirs = Hp2xx(fixture), ours = Hp2xx(out);
        ASSERT_TRUE(theirs.Ok());
        ASSERT_TRUE(ours.Ok());
        // hp2xx sizes its picture by the plot's extent: the same shape gives the same size.
        EXPECT_NEAR(ours.Width, theirs.Width, 1);
        EXPECT_NEAR(ours.Height, theirs.Height, 1);
        EXPECT_GT(InkCoverage(ours, theirs, 2), 0.98);
        EXPECT_GT(InkCoverage(theirs, ours, 2), 0.98);
    }
}

// hp2xx draws no wedges and its three-point arcs differ: these curves are checked against their
// mirror image. Under a y axis that the scaling mirrors, every curve is the mirror image of the
// same curve under the plain scaling.
TEST(HpglReader, CurvesMirrorWithTheScaling)
{
    const char* const plain = "IN;IP0,0,1000,1000;SC0,1000,0,1000;SP1;";
    const char* const mirrored = "IN;IP0,1000,1000,0;SC0,1000,0,1000;SP1;";
    for (const char* curve : {"PU300,300;EW200,10,120;", "PU600,200;PD;AT700,350,800,200;",
                              "PU600,200;PD;RT100,150,200,0;", "PU500,500;PD;AR-100,50,-90;", "PU300,300;CI150;"}) {
        SCOPED_TRACE(curve);
        const hpgl::Plot a = hpgl::Read(std::string(plain) + curve), b = hpgl::Read(std::string(mirrored) + curve);
        ASSERT_EQ(a.points.size(), b.points.size());
        ASSERT_GT(a.points.size(), 4u);
        for (size_t i = 0; i < a.points.size(); ++i) {
            EXPECT_NEAR(b.points[i].x, a.points[i].x, 1e-6) << i;
            EXPECT_NEAR(b.points[i].y, 1000 - a.points[i].y, 1e-6) << i;
        }
    }
}

TEST(HpConvProgram, WritesTheDialectOrNothing)
{
    TempDir dir("hpconv");
    WriteText(dir / "plan 1.plt", "in;sp1;pu0,0;pd100,0;");
    // The viewer's "-a0" and any other option are ignored; paths with blanks arrive whole.
    RunResult r = HpConv({"-a0", "-q", dir / "plan 1.plt", dir / "PLAN1.###"});
    EXPECT_EQ(r.ExitCode, 0) << r.Output;
    EXPECT_EQ(ReadText(dir / "PLAN1.###"), "IN;SP1;PU0,0;PD100,0;PU;SP0;");

    WriteText(dir / "empty.plt", "IN;SP1;PU10,10;");
    r = HpConv({"-a0", dir / "empty.plt", dir / "empty.###"});
    EXPECT_NE(r.ExitCode, 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "empty.###"));
    EXPECT_NE(HpConv({"-a0", dir / "missing.plt", dir / "x.###"}).ExitCode, 0);
    EXPECT_NE(HpConv({"-a0", dir / "plan 1.plt"}).ExitCode, 0);
    // Nothing but the input files and the one result: no temporary file stays behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 3);
}

TEST(HpConvProgram, RefusesTheStartOfAProgramFile)
{
    // The first 64 KiB of this test's own program file: the commands its bytes spell are no plot.
    TempDir dir("hpconv");
    std::vector<uint8_t> program = ReadAll("/proc/self/exe");
    ASSERT_GT(program.size(), 65536u);
    program.resize(65536);
    WriteAll(dir / "program.plt", program);
    RunResult r = HpConv({"-a0", dir / "program.plt", dir / "PROGRAM.###"});
    EXPECT_NE(r.ExitCode, 0);
    EXPECT_NE(r.Output.find("holds no plot"), std::string::npos) << r.Output;
    EXPECT_FALSE(std::filesystem::exists(dir / "PROGRAM.###"));
}

TEST(HpConvProgram, LoadsNoGraphicsOrWindowLibraries)
{
    // The viewer starts the converter for every plot of another dialect: it reads and writes
    // text only, and the libraries of Qt, fonts and OpenGL would cost it most of its run.
    // LD_TRACE_LOADED_OBJECTS makes the dynamic loader list what the program loads, and stop.
    RunResult r = testsupport::Run({BinPath("HpConv")}, {"LD_TRACE_LOADED_OBJECTS=1"});
    EXPECT_NE(r.Output.find("libc.so"), std::string::npos) << r.Output;
    for (const char* library :
         {"libQt6", "libfontconfig", "libfreetype", "libharfbuzz", "libGL", "libEGL", "libX11", "libcups"})
        EXPECT_EQ(r.Output.find(library), std::string::npos) << library << " in\n" << r.Output;
}

TEST(HpConvProgram, PlotsOfOtherProgramsDrawLikeHp2xxDrawsThem)
{
    for (const char* tool : {"gnuplot", "graph", "hp2xx"})
        if (!HaveTool(tool))
            GTEST_SKIP() << tool << " is not installed";
    TempDir dir("plots");
    struct Case {
        const char* name;
        std::vector<std::string> make; // writes the plot to stdout or to <name>
        std::vector<std::string> env;
        std::string reference; // the file hp2xx draws for comparison
    } cases[] = {
        {"gnuplot.plt",
         {"gnuplot", "-e", "set terminal hpgl; set output '" + dir / "gnuplot.plt" + "'; plot sin(x), x*x/20"},
         {},
         ""},
        // hp2xx cannot read encoded polylines: the PCL 5 plot is compared with gnuplot's HP-GL
        // of the same curve.
        {"gnuplot.pcl",
         {"gnuplot", "-e",
          "set terminal pcl5; set output '" + dir / "gnuplot.pcl" +
              "'; unset key; unset tics; unset border; plot sin(x)"},
         {},
         "same.plt"},
        {"graph1.hpgl", {"graph", "-T", "hpgl", "-L", "Squares"}, {"HPGL_VERSION=1"}, ""},
        {"graph2.hpgl", {"graph", "-T", "hpgl", "-L", "Squares"}, {"HPGL_VERSION=2"}, ""},
    };
    testsupport::Run(
        {"gnuplot", "-e",
         "set terminal hpgl; set output '" + dir / "same.plt" + "'; unset key; unset tics; unset border; plot sin(x)"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunResult made = testsupport::Run(c.make, c.env, "0 0\n1 1\n2 4\n3 9\n4 16\n");
        if (c.make[0] == std::string("graph"))
            WriteText(dir / c.name, made.Output);
        ASSERT_GT(FileSize(dir / c.name), 100);
        std::string out = dir / (std::string(c.name) + ".###");
        RunResult r = HpConv({"-a0", dir / c.name, out});
        ASSERT_EQ(r.ExitCode, 0) << r.Output;
        EXPECT_EQ(ReadText(out).substr(0, 3), "IN;");
        EXPECT_GT(LoadedSteps(out), 50u);
        InkImage theirs = Hp2xx(c.reference.empty() ? dir / c.name : dir / c.reference);
        InkImage ours = Hp2xx(out);
        ASSERT_TRUE(theirs.Ok());
        ASSERT_TRUE(ours.Ok());
        InkImage fitted = FitTo(ours, theirs);
        EXPECT_GT(InkCoverage(fitted, theirs, 3), 0.9);
        EXPECT_GT(InkCoverage(theirs, fitted, 3), 0.9);
    }
}
