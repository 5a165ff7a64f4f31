// The HP 7475A plotter driver behind the printer object: a metafile printed to it becomes HPGL
// that hp2xx draws like the platform draws the metafile, and that the plotter viewer loads.

#include "printing/Printers.h"

#include "platform/base/SysUtils.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Metafile.h"
#include "platform/print/PlotterDevice.h"
#include "platform/system/IniFiles.h"
#include "platform/system/WindowsInstall.h"
#include "plotter/Plotters.h"
#include "tests/print/PrintTestSupport.h"

#include <gtest/gtest.h>

#include <regex>

using namespace testsupport;

namespace {

// Little-endian record writer for the metafile fixture.
struct Emf {
    std::vector<uint8_t> bytes;
    int records = 0;
    void u32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(v >> (8 * i)));
    }
    void i32(int32_t v) { u32(uint32_t(v)); }
    void u16(uint16_t v)
    {
        bytes.push_back(uint8_t(v));
        bytes.push_back(uint8_t(v >> 8));
    }
    // A record: type, then its size once the fields are written.
    size_t begin(uint32_t type)
    {
        size_t at = bytes.size();
        u32(type);
        u32(0);
        ++records;
        return at;
    }
    void end(size_t at)
    {
        while (bytes.size() % 4)
            bytes.push_back(0);
        uint32_t size = uint32_t(bytes.size() - at);
        for (int i = 0; i < 4; ++i)
            bytes[at + 4 + i] = uint8_t(size >> (8 * i));
    }
    void rect(int l, int t, int r, int b)
    {
        i32(l);
        i32(t);
        i32(r);
        i32(b);
    }
    void simple(uint32_t type, std::initializer_list<int32_t> fields)
    {
        size_t at = begin(type);
        for (int32_t f : fields)
            i32(f);
        end(at);
    }
};

// Lines, two hollow ellipses, a filled polygon and a line of text on a 600 x 400 picture,
// written record by record as the format describes them.
std::vector<uint8_t> FixtureEmf()
{
    Emf e;
    size_t h = e.begin(1);      // EMR_HEADER
    e.rect(0, 0, 599, 399);     // bounds, device pixels
    e.rect(0, 0, 15875, 10583); // frame, 0.01 mm: 600 x 400 pixels at 96 dpi
    e.u32(0x464D4520);          // " EMF"
    e.u32(0x10000);             // version
    e.u32(0);                   // file size, set below
    e.u32(0);                   // records, set below
    e.u16(7);                   // handles
    e.u16(0);                   // reserved
    e.u32(0);                   // description length
    e.u32(0);                   // description offset
    e.u32(0);                   // palette entries
    e.i32(1024);                // reference device, pixels
    e.i32(768);
    e.i32(271); // reference device, millimetres
    e.i32(203);
    e.end(h);
    e.simple(38, {1, 0, 1, 0, 0x000000}); // EMR_CREATEPEN 1: solid black
    e.simple(37, {1});                    // EMR_SELECTOBJECT
    e.simple(39, {2, 1, 0, 0});           // EMR_CREATEBRUSHINDIRECT 2: hollow
    e.simple(37, {2});
    e.simple(27, {20, 20});  // EMR_MOVETOEX
    e.simple(54, {580, 20}); // EMR_LINETO
    e.simple(27, {20, 20});
    e.simple(54, {20, 380});
    e.simple(54, {580, 380});
    e.simple(38, {3, 0, 1, 0, 0x0000FF}); // pen 3: red
    e.simple(37, {3});
    e.simple(42, {60, 60, 260, 200}); // EMR_ELLIPSE
    e.simple(42, {300, 80, 400, 180});
    e.simple(38, {4, 0, 1, 0, 0xFF0000}); // pen 4: blue
    e.simple(39, {5, 0, 0xFF0000, 0});    // brush 5: solid blue
    e.simple(37, {4});
    e.simple(37, {5});
    {
        size_t at = e.begin(86); // EMR_POLYGON16
        e.rect(420, 220, 560, 360);
        e.u32(4);
        for (int v : {420, 220, 560, 240, 500, 360, 430, 330})
            e.u16(uint16_t(v));
        e.end(at);
    }
    e.simple(24, {0x008000}); // EMR_SETTEXTCOLOR: green
    e.simple(18, {1});        // EMR_SETBKMODE: transparent
    {
        size_t at = e.begin(82); // EMR_EXTCREATEFONTINDIRECTW 6
        e.u32(6);
        e.i32(-40); // height
        e.i32(0);   // width
        e.i32(0);   // escapement
        e.i32(0);   // orientation
        e.i32(700); // weight
        e.u32(0);   // italic, underline, strike-out, charset
        e.u32(0);   // precisions, quality, pitch and family
        std::string face = "Arial";
        for (int i = 0; i < 32; ++i)
            e.u16(i < int(face.size()) ? uint16_t(face[size_t(i)]) : 0);
        e.end(at);
    }
    e.simple(37, {6});
    {
        std::string text = "Plot 42";
        size_t at = e.begin(84);   // EMR_EXTTEXTOUTW
        e.rect(60, 260, 260, 310); // bounds
        e.u32(1);                  // graphics mode: compatible
        e.u32(0);                  // x scale (float 0)
        e.u32(0);                  // y scale
        e.i32(60);                 // reference point
        e.i32(260);
        e.u32(uint32_t(text.size())); // characters
        e.u32(76);                    // string offset
        e.u32(0);                     // options
        e.rect(0, 0, -1, -1);         // clip rectangle: none
        e.u32(0);                     // no advances
        for (char c : text)
            e.u16(uint16_t(c));
        e.end(at);
    }
    {
        size_t at = e.begin(14); // EMR_EOF
        e.u32(0);
        e.u32(16);
        e.u32(20);
        e.end(at);
    }
    uint32_t size = uint32_t(e.bytes.size()), records = uint32_t(e.records);
    for (int i = 0; i < 4; ++i) {
        e.bytes[48 + i] = uint8_t(size >> (8 * i));
        e.bytes[52 + i] = uint8_t(records >> (8 * i));
    }
    return e.bytes;
}

void InstallPlotter()
{
    WriteProfileString("Devices", std::string("HP 7475A"), std::string("HPPLOT,FILE:"));
    WriteText(GetPrinterDriverDirectory() + "/Hpplot.drv", "driver");
}

InkImage InkOfBitmap(TBitmap& bitmap)
{
    InkImage ink;
    ink.Width = bitmap.Width();
    ink.Height = bitmap.Height();
    ink.Ink.assign(size_t(ink.Width) * ink.Height, 0);
    for (int y = 0; y < ink.Height; ++y)
        for (int x = 0; x < ink.Width; ++x)
            ink.Ink[size_t(y) * ink.Width + x] = bitmap.GetPixelColor(x, y) != clWhite;
    return ink;
}

} // namespace

TEST(PlotterDriver, PensByNearestColour)
{
    struct Case {
        TColor colour;
        int pen;
    } cases[] = {
        {clBlack, 1},          {RGB(0, 0, 200), 2}, {RGB(0, 128, 0), 3},
        {RGB(0, 255, 0), 3},   {clRed, 4},          {RGB(255, 0, 255), 5},
        {RGB(0, 255, 255), 6}, {clWhite, 0},        {RGB(240, 240, 240), 0},
        {RGB(60, 60, 60), 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TPlotterDevice::PenOf(c.colour), c.pen) << std::hex << c.colour;
}

TEST(PlotterDriver, StrokesAreClippedAbsoluteAndYUp)
{
    TPlotterDevice device(TSize{100, 50});
    TCanvas canvas(&device);
    canvas.MoveTo(-50, 10);
    canvas.LineTo(50, 10); // enters the page at x = 0
    canvas.Pen().SetColor(clWhite);
    canvas.LineTo(60, 20); // white: not drawn
    canvas.Pen().SetColor(clRed);
    canvas.MoveTo(10, 40);
    canvas.LineTo(20, 40);
    canvas.LineTo(20, 45); // continues the same stroke
    device.Finish();
    EXPECT_EQ(device.Hpgl(), "IN;SP1;PU0,160;PD200,160;SP4;PU40,40;PD80,40,80,20;PU;SP0;");
}

TEST(PlotterDriver, MetafileBecomesHpglThatDrawsTheSame)
{
    if (!HaveTool("hp2xx"))
        GTEST_SKIP() << "hp2xx is not installed";
    TempRoot root;
    TempDir dir("plot");
    InstallPlotter();
    WriteAll(dir / "fixture.emf", FixtureEmf());
    TMetafile picture;
    picture.LoadFromFile(dir / "fixture.emf");
    ASSERT_EQ(picture.Width(), 600);
    ASSERT_EQ(picture.Height(), 400);

    // As the plotter window's export does it.
    TPrinter printer;
    printer.SelectDevice("HP 7475A", "HPPLOT", "FILE:", nullptr);
    printer.SetPageOrientation(poLandscape);
    printer.JobTitle = "MorvantisDocument";
    printer.OutputFile = dir / "out.plt";
    printer.StartJob();
    int w = printer.PageWidthPx(), h = printer.PageHeightPx();
    EXPECT_GT(w, h);
    int x = int(Round((w - picture.Width()) * 0.5)), y = int(Round((h - picture.Height()) * 0.5));
    printer.JobCanvas().Draw(x, y, &picture);
    printer.FinishJob();
    EXPECT_EQ(printer.OutputFile, "");

    std::string hpgl = ReadText(dir / "out.plt");
    ASSERT_GE(hpgl.size(), 10u);
    EXPECT_EQ(hpgl.substr(0, 3), "IN;");
    EXPECT_EQ(hpgl.substr(hpgl.size() - 7), "PU;SP0;");
    // Only pen selections and absolute pen moves after the start.
    std::regex command("(SP[0-6]|PU|PU-?\\d+,-?\\d+|PD-?\\d+,-?\\d+(,-?\\d+,-?\\d+)*)");
    size_t start = 3;
    for (size_t semi; (semi = hpgl.find(';', start)) != std::string::npos; start = semi + 1)
        EXPECT_TRUE(std::regex_match(hpgl.substr(start, semi - start), command)) << hpgl.substr(start, semi - start);
    for (const char* pen : {"SP1;", "SP2;", "SP3;", "SP4;"})
        EXPECT_NE(hpgl.find(pen), std::string::npos) << pen;

    // The platform's own drawing of the metafile at the same place of a page.
    TBitmap reference;
    reference.NewImage(w, h, pf24bit, nullptr, true);
    reference.Canvas().Draw(x, y, &picture);
    InkImage drawn = InkOfBitmap(reference);
    InkImage plotted = RenderHpgl(dir / "out.plt", w * PlotterUnitsPerPixel, h * PlotterUnitsPerPixel);
    ASSERT_TRUE(plotted.Ok());
    plotted = plotted.AlignedTo(drawn);
    // Every plotted stroke lies on the drawing, and every outline of the drawing was plotted
    // (fills are plotted as their outlines), within 0.3 mm.
    EXPECT_GT(InkCoverage(plotted, drawn, 3), 0.98);
    EXPECT_GT(InkCoverage(drawn.Edges(), plotted, 3), 0.95);
    RenderedPage::Box a = drawn.Bounds(), b = plotted.Bounds();
    EXPECT_NEAR(a.Right - a.Left, b.Right - b.Left, 3);
    EXPECT_NEAR(a.Bottom - a.Top, b.Bottom - b.Top, 3);

    // The plotter viewer loads it as it is.
    PlotMessagePump = nullptr;
    NewPlotSteps();
    PlotCanvasWidth = 2048;
    TBitmap canvas;
    canvas.NewImage(2048, 1454, pf24bit, nullptr, true);
    PlotHpglFile(dir / "out.plt", canvas.Canvas());
    EXPECT_EQ(HpglUnknownCommand, 0);
    EXPECT_GT(PlotSteps.size(), 100u);
}

TEST(PlotterDriver, FilePortWithoutOutputFails)
{
    TempRoot root;
    InstallPlotter();
    auto saved = OutputFileQuery;
    OutputFileQuery = [](const std::string&) { return std::string(); };
    TPrinter printer;
    printer.SelectDevice("HP 7475A", "HPPLOT", "FILE:", nullptr);
    try {
        printer.StartJob();
        ADD_FAILURE() << "the job started";
    } catch (const EPrinter& e) {
        EXPECT_NE(std::string(e.what()).find("No output file"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(printer.Printing());
    OutputFileQuery = saved;
}
