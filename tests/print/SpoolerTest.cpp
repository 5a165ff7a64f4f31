// The spooler: printer list, default printer, page geometry, PDF to a file and CUPS jobs.

#include "platform/print/Spooler.h"

#include "platform/base/FileUtils.h"
#include "platform/system/IniFiles.h"
#include "platform/system/WindowsInstall.h"
#include "tests/print/PrintTestSupport.h"

#include <cups/cups.h>
#include <gtest/gtest.h>

#include <filesystem>

using namespace testsupport;

namespace {

// Each printer becomes "name|driver|port", so a whole list can be compared in one expectation.
std::vector<std::string> Names(const std::vector<TPrinterInfo>& list)
{
    std::vector<std::string> names;
    for (const TPrinterInfo& p : list)
        names.push_back(p.PrinterName + "|" + p.DriverName + "|" + p.PortName);
    return names;
}

// A black rectangle on the page of a running job.
void DrawBlock(HDC dc, const TRect& r)
{
    TCanvas canvas(dc);
    canvas.Brush().SetColor(clBlack);
    canvas.Pen().SetColor(clBlack);
    canvas.FillRect(r);
}

// The Devices entry pairs the driver HPPLOT with the port FILE:, and the driver file only needs to
// exist. The two flags let a test supply each half on its own.
void InstallPlotter(bool entry, bool driverFile)
{
    if (entry)
        WriteProfileString("Devices", std::string("HP 7475A"), std::string("HPPLOT,FILE:"));
    if (driverFile)
        WriteText(GetPrinterDriverDirectory() + "/Hpplot.drv", "driver");
}

} // namespace

TEST(Geometry, FromMedia)
{
    struct Case {
        int w, l, left, top, right, bottom, dpi;
        bool landscape;
        TPageGeometry expected;
    } cases[] = {
        // A4 without margins at 300 dpi.
        {21000, 29700, 0, 0, 0, 0, 300, false, {300, 300, 2480, 3508, 0, 0, 2480, 3508}},
        // 4.23 mm all round: 50 pixels at 300 dpi.
        {21000, 29700, 423, 423, 423, 423, 300, false, {300, 300, 2480, 3508, 50, 50, 2380, 3408}},
        // Turned: the paper's left margin becomes the bottom one, its top the left.
        {21000, 29700, 254, 508, 762, 1016, 100, true, {100, 100, 1169, 827, 20, 30, 1169 - 20 - 40, 827 - 30 - 10}},
    };
    // Media sizes are in hundredths of a millimetre, and pixels are mm / 25.4 × dpi: 210 mm at 300
    // dpi is 2480.3, so 2480, and 4.23 mm is 49.96, so 50, giving 2480 − 100 = 2380. In the turned
    // case at 100 dpi, the margins 2.54, 5.08, 7.62 and 10.16 mm are 10, 20, 30 and 40 pixels on a
    // 1169×827 sheet.
    for (const Case& c : cases) {
        TPageGeometry g = GeometryFromMedia(c.w, c.l, c.left, c.top, c.right, c.bottom, c.dpi, c.dpi, c.landscape);
        EXPECT_EQ(g.PhysicalWidth, c.expected.PhysicalWidth);
        EXPECT_EQ(g.PhysicalHeight, c.expected.PhysicalHeight);
        EXPECT_EQ(g.OffsetX, c.expected.OffsetX);
        EXPECT_EQ(g.OffsetY, c.expected.OffsetY);
        EXPECT_EQ(g.Width, c.expected.Width);
        EXPECT_EQ(g.Height, c.expected.Height);
    }
}

TEST(PrinterList, CupsDestinationsPdfFileAndInstalledPlotter)
{
    REQUIRE_CUPS();
    TempRoot root;
    EXPECT_EQ(Names(EnumPrinters()),
              (std::vector<std::string>{"Margins|CUPS|CUPS:", "Office|CUPS|CUPS:", "PDF file|PDF|FILE:"}));
    // A new installation takes the CUPS default as its default printer.
    EXPECT_EQ(GetProfileString("windows", "device", ""), "Office,CUPS,CUPS:");

    // The plotter needs both its win.ini entry and its driver file.
    InstallPlotter(true, false);
    // With the entry alone, the plotter is not listed.
    EXPECT_EQ(EnumPrinters().size(), 3u);
    // The entry from the first call is still there, so this call completes the pair.
    InstallPlotter(false, true);
    std::vector<TPrinterInfo> list = EnumPrinters();
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[3].PrinterName, "HP 7475A");
    EXPECT_EQ(list[3].DriverName, "HPPLOT");
    EXPECT_EQ(list[3].PortName, "FILE:");
    EXPECT_EQ(list[3].Kind, TPrinterKind::Plotter);
}

TEST(PrinterList, DefaultIsKeptOrPdfFileWithoutCupsDefault)
{
    REQUIRE_CUPS();
    {
        TempRoot root;
        // A device already set to a CUPS queue is expected to survive listing, even though that
        // queue is not the CUPS default.
        WriteProfileString("windows", std::string("device"), std::string("Margins,CUPS,CUPS:"));
        EnumPrinters();
        EXPECT_EQ(GetProfileString("windows", "device", ""), "Margins,CUPS,CUPS:");
    }
    {
        // No server answering: no CUPS default either.
        cupsSetServer(("127.0.0.1:" + std::to_string(1)).c_str());
        TempRoot root;
        EXPECT_EQ(Names(EnumPrinters()), (std::vector<std::string>{"PDF file|PDF|FILE:"}));
        EXPECT_EQ(GetProfileString("windows", "device", ""), "PDF file,PDF,FILE:");
        cupsSetServer(SharedCups().Server().c_str());
    }
}

TEST(DeviceContext, PdfFileIsA4At300DpiAndTurns)
{
    TempRoot root;
    HDC dc = CreateIC("", "PDF file", "FILE:", nullptr);
    ASSERT_NE(dc, nullptr);
    // The PDF file printer is A4 at 300 dpi: 2480×3508 pixels, with no unprintable border.
    EXPECT_EQ(dc->DeviceCaps(HORZRES), 2480);
    EXPECT_EQ(dc->DeviceCaps(VERTRES), 3508);
    EXPECT_EQ(dc->DeviceCaps(LOGPIXELSX), 300);
    EXPECT_EQ(dc->DeviceCaps(LOGPIXELSY), 300);
    EXPECT_EQ(dc->DeviceCaps(PHYSICALWIDTH), 2480);
    EXPECT_EQ(dc->DeviceCaps(PHYSICALOFFSETX), 0);
    EXPECT_EQ(dc->DeviceCaps(TECHNOLOGY), DT_RASPRINTER);
    DeleteDC(dc);

    TDevMode mode;
    mode.dmFields = DM_ORIENTATION;
    mode.dmOrientation = DMORIENT_LANDSCAPE;
    dc = CreateIC("", "PDF file", "FILE:", &mode);
    ASSERT_NE(dc, nullptr);
    // Landscape swaps the two sizes.
    EXPECT_EQ(dc->DeviceCaps(HORZRES), 3508);
    EXPECT_EQ(dc->DeviceCaps(VERTRES), 2480);
    DeleteDC(dc);
    EXPECT_EQ(CreateIC("", "No such printer", "LPT1:", nullptr), nullptr);
}

TEST(DeviceContext, MarginsAndResolutionFromCups)
{
    REQUIRE_CUPS();
    TempRoot root;
    HDC dc = CreateIC("", "Margins", "CUPS:", nullptr);
    ASSERT_NE(dc, nullptr);
    // 12 points are 4.23 mm: 100 pixels at 600 dpi.
    EXPECT_EQ(dc->DeviceCaps(LOGPIXELSX), 600);
    EXPECT_EQ(dc->DeviceCaps(PHYSICALWIDTH), 4961);
    EXPECT_EQ(dc->DeviceCaps(PHYSICALOFFSETX), 100);
    EXPECT_EQ(dc->DeviceCaps(PHYSICALOFFSETY), 100);
    EXPECT_EQ(dc->DeviceCaps(HORZRES), 4961 - 200);
    TPoint offset, size;
    EXPECT_GT(Escape(dc, GETPRINTINGOFFSET, &offset), 0);
    EXPECT_GT(Escape(dc, GETPHYSPAGESIZE, &size), 0);
    EXPECT_EQ(offset, Point(100, 100));
    EXPECT_EQ(size, Point(4961, 7016));
    DeleteDC(dc);
}

TEST(PdfFile, PagesLandWhereTheyWereDrawn)
{
    TempRoot root;
    TempDir dir("pdf");
    std::string out = dir / "page.pdf";
    HDC dc = CreateDC("", "PDF file", "FILE:", nullptr);
    ASSERT_NE(dc, nullptr);
    ASSERT_GT(StartDoc(dc, {"Two pages", out}), 0) << LastPrintError();
    ASSERT_GT(StartPage(dc), 0);
    DrawBlock(dc, Rect(300, 600, 600, 750));
    ASSERT_GT(EndPage(dc), 0);
    ASSERT_GT(StartPage(dc), 0);
    DrawBlock(dc, Rect(0, 0, 150, 150));
    ASSERT_GT(EndPage(dc), 0);
    ASSERT_GT(EndDoc(dc), 0) << LastPrintError();
    DeleteDC(dc);

    EXPECT_EQ(PdfPageCount(out), 2);
    // Rendering at 100 dpi divides the 300-dpi coordinates by three: Rect(300, 600, 600, 750)
    // becomes 100, 200, 200, 250, and the tolerance of 1 covers rounding.
    RenderedPage page = RenderPdf(out, 100);
    ASSERT_TRUE(page.Ok());
    EXPECT_NEAR(page.Width, 827, 1);
    EXPECT_NEAR(page.Height, 1169, 1);
    RenderedPage::Box b = page.DarkBounds();
    EXPECT_NEAR(b.Left, 100, 1);
    EXPECT_NEAR(b.Top, 200, 1);
    EXPECT_NEAR(b.Right, 200, 1);
    EXPECT_NEAR(b.Bottom, 250, 1);
    RenderedPage second = RenderPdf(out, 100, 2);
    // The second page's block, 150 pixels at 300 dpi, ends near 50 at 100 dpi.
    b = second.DarkBounds();
    EXPECT_EQ(b.Left, 0);
    EXPECT_EQ(b.Top, 0);
    EXPECT_NEAR(b.Right, 50, 1);
    // Only the new document is in the folder, no spool files beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

// A document written to a file holds its copies: collated, as whole sets; uncollated, each
// page's copies together. The pages are told apart by where their block lies.
TEST(PdfFile, CopiesAreWrittenIntoTheFile)
{
    TempRoot root;
    TempDir dir("pdf");
    struct Case {
        short copies;
        short collate;
        std::vector<int> order; // the page drawn, for each page of the file
    } cases[] = {
        {1, DMCOLLATE_TRUE, {1, 2}},
        {3, DMCOLLATE_TRUE, {1, 2, 1, 2, 1, 2}},
        {3, DMCOLLATE_FALSE, {1, 1, 1, 2, 2, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.copies) + (c.collate ? " collated" : " uncollated"));
        // The file name includes copies and collate so each case writes its own file.
        std::string out = dir / ("copies" + std::to_string(c.copies) + std::to_string(c.collate) + ".pdf");
        TDevMode mode;
        mode.dmFields = DM_COPIES | DM_COLLATE;
        mode.dmCopies = c.copies;
        mode.dmCollate = c.collate;
        HDC dc = CreateDC("", "PDF file", "FILE:", &mode);
        ASSERT_NE(dc, nullptr);
        ASSERT_GT(StartDoc(dc, {"Copies", out}), 0) << LastPrintError();
        for (int page = 1; page <= 2; ++page) {
            ASSERT_GT(StartPage(dc), 0);
            // At 100 dpi the block's top lies at page × 100, which is 100 for page 1 and 200 for
            // page 2; this is how the rendered pages are told apart.
            DrawBlock(dc, Rect(0, page * 300, 300, page * 300 + 150));
            ASSERT_GT(EndPage(dc), 0);
        }
        ASSERT_GT(EndDoc(dc), 0) << LastPrintError();
        DeleteDC(dc);
        ASSERT_EQ(PdfPageCount(out), int(c.order.size()));
        for (size_t i = 0; i < c.order.size(); ++i) {
            RenderedPage page = RenderPdf(out, 100, int(i) + 1);
            EXPECT_NEAR(page.DarkBounds().Top, c.order[i] * 100, 1) << "page " << i + 1;
        }
    }
}

TEST(PdfFile, FailuresAreReportedAndLeaveTheOldFile)
{
    TempRoot root;
    TempDir dir("pdf");
    HDC dc = CreateDC("", "PDF file", "FILE:", nullptr);
    ASSERT_NE(dc, nullptr);
    // No folder to write into.
    EXPECT_LE(StartDoc(dc, {"x", dir / "missing/out.pdf"}), 0);
    EXPECT_NE(LastPrintError().find("missing/out.pdf"), std::string::npos);

    // An aborted job leaves the old file as it was.
    std::string out = dir / "keep.pdf";
    WriteText(out, "original");
    ASSERT_GT(StartDoc(dc, {"x", out}), 0);
    StartPage(dc);
    DrawBlock(dc, Rect(0, 0, 10, 10));
    // After the abort, the old content and a single folder entry are left, so no temporary file
    // stays behind.
    EXPECT_GT(AbortDoc(dc), 0);
    EXPECT_EQ(ReadText(out), "original");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);

    // "FILE:" without an output: asked for one; no answer cancels the job.
    auto saved = OutputFileQuery;
    // With no query set, a job without an output file cannot start.
    OutputFileQuery = nullptr;
    EXPECT_LE(StartDoc(dc, {"x", ""}), 0);
    std::string asked;
    // The query receives the document's name and returns the path to write to.
    OutputFileQuery = [&](const std::string& doc) {
        asked = doc;
        return dir / "asked.pdf";
    };
    ASSERT_GT(StartDoc(dc, {"Asked", ""}), 0);
    EXPECT_GT(EndDoc(dc), 0);
    EXPECT_EQ(asked, "Asked");
    EXPECT_EQ(PdfPageCount(dir / "asked.pdf"), 1);
    // The query is a shared setting, so the saved one is put back for later tests.
    OutputFileQuery = saved;

    // An abort procedure that says stop cancels the job.
    SetAbortProc(dc, [](HDC, int) { return false; });
    EXPECT_LE(StartDoc(dc, {"x", dir / "stopped.pdf"}), 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "stopped.pdf"));
    DeleteDC(dc);
}

TEST(CupsJob, NameCopiesOrientationAndDocument)
{
    REQUIRE_CUPS();
    TempRoot root;
    TDevMode mode;
    mode.dmFields = DM_ORIENTATION | DM_COPIES;
    mode.dmOrientation = DMORIENT_LANDSCAPE;
    mode.dmCopies = 2;
    HDC dc = CreateDC("", "Office", "CUPS:", &mode);
    ASSERT_NE(dc, nullptr);
    // Landscape A4 at 300 dpi makes the width 3508.
    ASSERT_EQ(dc->DeviceCaps(HORZRES), 3508);
    int calls = 0;
    // The procedure always says continue and only counts calls; the test later requires at least
    // two.
    SetAbortProc(dc, [&](HDC, int) { return ++calls > 0; });
    ASSERT_GT(StartDoc(dc, {"Quarterly report", ""}), 0) << LastPrintError();
    StartPage(dc);
    // At 100 dpi the block covers 1000..1100 by 100..200 on a 1169-pixel-wide landscape page.
    DrawBlock(dc, Rect(3000, 300, 3300, 600));
    ASSERT_GT(EndDoc(dc), 0) << LastPrintError();
    DeleteDC(dc);
    EXPECT_GE(calls, 2);

    std::vector<PrivateCups::Job> jobs = SharedCups().Jobs("Office");
    ASSERT_FALSE(jobs.empty());
    // The last row is taken as this test's job. Orientation 4 is landscape, as Jobs maps it.
    EXPECT_EQ(jobs.back().Name, "Quarterly report");
    EXPECT_EQ(jobs.back().Copies, 2);
    EXPECT_EQ(jobs.back().Orientation, 4);
    // The backend writes the document after the job is accepted, so the test waits for the file
    // before rendering it.
    ASSERT_TRUE(SharedCups().WaitForDocument("Office"));
    RenderedPage page = RenderPdf(SharedCups().DocumentFile("Office"), 100);
    ASSERT_TRUE(page.Ok());
    EXPECT_NEAR(page.Width, 1169, 1);
    RenderedPage::Box b = page.DarkBounds();
    EXPECT_NEAR(b.Left, 1000, 1);
    EXPECT_NEAR(b.Top, 100, 1);
    EXPECT_NEAR(b.Right, 1100, 1);
    EXPECT_NEAR(b.Bottom, 200, 1);
}
