// The printer object: the list, selecting printers, jobs with their title, output, copies and
// orientation, refusals, bitmaps and the layout queries.

#include "printing/Printers.h"

#include "platform/graphics/Bitmap.h"
#include "platform/system/IniFiles.h"
#include "platform/system/WindowsInstall.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Forms.h"
#include "tests/print/PrintTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

using namespace testsupport;

namespace {

// Collects each device-list entry's display name in list order, so a test can compare the whole
// list with one vector.
std::vector<std::string> ListNames(TPrinter& printer)
{
    std::vector<std::string> names;
    for (const TPrinter::TListEntry& e : printer.DeviceList())
        names.push_back(e.Name);
    return names;
}

// Runs f and returns the text of the EPrinter it throws. Any other exception passes through to the
// test. A call that throws nothing yields "(no EPrinter)", which matches no expected message, so
// the comparison fails.
std::string Message(const std::function<void()>& f)
{
    try {
        f();
    } catch (const EPrinter& e) {
        return e.what();
    }
    return "(no EPrinter)";
}

// Selects the "PDF file" device on port FILE: with an empty driver; the job tests that write into
// a file use it.
void SelectPdfFile(TPrinter& printer) { printer.SelectDevice("PDF file", "", "FILE:", nullptr); }

} // namespace

TEST(PrinterList, EntriesFollowTheWindowsFamily)
{
    REQUIRE_CUPS();
    TempRoot root;
    {
        // This printer lives only in this block, so the TPrinter below is built afresh after the
        // Windows identity changes.
        TPrinter printer;
        EXPECT_EQ(ListNames(printer),
                  (std::vector<std::string>{"Margins on CUPS:", "Office on CUPS:", "PDF file on FILE:"}));
        EXPECT_EQ(printer.DeviceList()[1].Device->Device, "Office");
        EXPECT_EQ(printer.DeviceList()[1].Device->Port, "CUPS:");
        EXPECT_EQ(printer.DeviceList()[1].Device->Driver, "");
        // The default of the new installation is the CUPS default.
        EXPECT_EQ(printer.CurrentDeviceIndex(), 1);
    }
    // Under an NT identity the names lose their " on port" suffix and the PDF entry's port reads
    // as empty, as the checks below show.
    SetWindowsIdentity(VER_PLATFORM_WIN32_NT, "Microsoft Windows XP");
    TPrinter printer;
    EXPECT_EQ(ListNames(printer), (std::vector<std::string>{"Margins", "Office", "PDF file"}));
    EXPECT_EQ(printer.DeviceList()[2].Device->Port, "");
}

TEST(PrinterList, SelectDeviceFindsOrAppends)
{
    TempRoot root;
    TPrinter printer;
    // The size is taken before any selection, so the test can tell an entry that was found from
    // one that was appended.
    size_t count = printer.DeviceList().size();
    SelectPdfFile(printer);
    EXPECT_EQ(printer.DeviceList().size(), count);
    EXPECT_EQ(printer.DeviceList()[size_t(printer.CurrentDeviceIndex())].Name, "PDF file on FILE:");
    // This name and port are not in the list, so the entry is appended at the end and becomes
    // current: its index equals the old size.
    printer.SelectDevice("HP 7475A", "HPPLOT", "FILE:", nullptr);
    ASSERT_EQ(printer.DeviceList().size(), count + 1);
    EXPECT_EQ(printer.DeviceList().back().Name, "HP 7475A on FILE:");
    EXPECT_EQ(printer.DeviceList().back().Device->Driver, "HPPLOT");
    EXPECT_EQ(printer.CurrentDeviceIndex(), int(count));
    // Not installed: no device mode, no context.
    EXPECT_EQ(Message([&] { printer.PageOrientation(); }), "Operation not supported on selected printer");
    EXPECT_EQ(Message([&] { printer.PageWidthPx(); }), "Printer selected is not valid");
}

TEST(PrinterList, DefaultPrinterMustBeListed)
{
    TempRoot root;
    // The profile entry is name, driver and port joined by commas. A name that is not listed makes
    // CurrentDeviceIndex throw instead of falling back to another printer.
    WriteProfileString("windows", std::string("device"), std::string("Gone,CUPS,CUPS:"));
    TPrinter printer;
    EXPECT_EQ(Message([&] { printer.CurrentDeviceIndex(); }), "There is no default printer currently selected");
    // No new TPrinter is built, so this same object reads the changed profile on the next call.
    WriteProfileString("windows", std::string("device"), std::string("PDF file,PDF,FILE:"));
    EXPECT_EQ(printer.DeviceList()[size_t(printer.CurrentDeviceIndex())].Device->Device, "PDF file");
}

TEST(PrintJob, TitleIsCutOutputIsWholeBothAreEmptiedAfterwards)
{
    REQUIRE_CUPS();
    TempRoot root;
    TPrinter printer;
    printer.SelectDevice("Office", "", "CUPS:", nullptr);
    // Each case pairs a title with the job name CUPS should record. Titles are cut to 31
    // characters, so the 40-character title shows as its first 31.
    struct Case {
        std::string title, seen;
    } cases[] = {
        {std::string(31, 'a'), std::string(31, 'a')},
        {std::string(31, 'b') + "123456789", std::string(31, 'b')},
    };
    for (const Case& c : cases) {
        printer.JobTitle = c.title;
        printer.StartJob();
        printer.JobCanvas().TextOut(100, 100, "Hello");
        printer.FinishJob();
        // FinishJob empties JobTitle, which is why each pass sets the title again before StartJob.
        EXPECT_EQ(printer.JobTitle, "");
        ASSERT_FALSE(SharedCups().Jobs("Office").empty());
        EXPECT_EQ(SharedCups().Jobs("Office").back().Name, c.seen);
    }

    // An output path longer than 128 characters is used as it is.
    TempDir dir("out");
    // 120 characters plus the temporary folder and "/picture.pdf" make the path longer than 128
    // characters.
    std::string folder = dir / std::string(120, 'd');
    std::filesystem::create_directories(folder);
    std::string out = folder + "/picture.pdf";
    SelectPdfFile(printer);
    printer.OutputFile = out;
    printer.JobTitle = "To file";
    printer.StartJob();
    EXPECT_EQ(printer.PageNumber(), 1);
    printer.JobCanvas().Rectangle(0, 0, 10, 10);
    printer.FinishJob();
    EXPECT_EQ(PdfPageCount(out), 1);
    EXPECT_EQ(printer.OutputFile, "");
    EXPECT_EQ(printer.JobTitle, "");
    // After FinishJob the page number is 0 again and Printing() is false, the same state as before
    // StartJob.
    EXPECT_EQ(printer.PageNumber(), 0);
    EXPECT_FALSE(printer.Printing());
}

TEST(PrintJob, CopiesAndOrientationReachTheJob)
{
    REQUIRE_CUPS();
    TempRoot root;
    TPrinter printer;
    printer.SelectDevice("Office", "", "CUPS:", nullptr);
    EXPECT_EQ(printer.Capabilities(), unsigned(pcCopies | pcOrientation | pcCollation));
    EXPECT_EQ(printer.PageOrientation(), poPortrait);
    int portraitWidth = printer.PageWidthPx();
    printer.SetCopyCount(3);
    printer.SetPageOrientation(poLandscape);
    EXPECT_EQ(printer.PageOrientation(), poLandscape);
    // In landscape the page keeps the 3508:2480 side ratio with width as the long side. The
    // product is taken before the integer division, so it matches the printer's own rounding.
    EXPECT_EQ(printer.PageWidthPx(), printer.PageHeightPx() * 3508 / 2480);
    EXPECT_NE(printer.PageWidthPx(), portraitWidth);
    printer.JobTitle = "Three";
    printer.StartJob();
    printer.FinishJob();
    PrivateCups::Job job = SharedCups().Jobs("Office").back();
    EXPECT_EQ(job.Name, "Three");
    EXPECT_EQ(job.Copies, 3);
    // The job queue records the landscape orientation as 4.
    EXPECT_EQ(job.Orientation, 4);
}

TEST(PrintJob, RefusalsAndFailures)
{
    TempRoot root;
    TPrinter printer;
    SelectPdfFile(printer);
    // Without StartJob, both finishing and drawing on the job canvas give the same refusal.
    EXPECT_EQ(Message([&] { printer.FinishJob(); }), "Printer is not currently printing");
    EXPECT_EQ(Message([&] { printer.JobCanvas().LineTo(5, 5); }), "Printer is not currently printing");

    TempDir dir("out");
    printer.OutputFile = dir / "job.pdf";
    printer.StartJob();
    // While a job runs, setting copies or orientation, starting again and changing device are each
    // refused with one message.
    EXPECT_EQ(Message([&] { printer.SetCopyCount(2); }), "Printing in progress");
    EXPECT_EQ(Message([&] { printer.SetPageOrientation(poLandscape); }), "Printing in progress");
    EXPECT_EQ(Message([&] { printer.StartJob(); }), "Printing in progress");
    EXPECT_EQ(Message([&] { printer.SelectDevice("PDF file", "", "FILE:", nullptr); }), "Printing in progress");
    printer.FinishJob();

    // A job that cannot start says why and leaves no job running.
    printer.OutputFile = dir / "no/such/folder/job.pdf";
    printer.JobTitle = "Lost";
    // The message contains the output path, so the test looks for the missing folder in it rather
    // than matching the whole text.
    EXPECT_NE(Message([&] { printer.StartJob(); }).find("no/such/folder"), std::string::npos);
    EXPECT_FALSE(printer.Printing());
    EXPECT_EQ(printer.OutputFile, "");
    EXPECT_EQ(printer.JobTitle, "");
    EXPECT_EQ(printer.PageNumber(), 0);

    // A job whose document cannot be written at its end says so too.
    std::string gone = dir / "gone";
    std::filesystem::create_directories(gone);
    printer.OutputFile = gone + "/job.pdf";
    printer.StartJob();
    printer.JobCanvas().Rectangle(0, 0, 100, 100);
    // The folder is removed after StartJob succeeded, so only writing the document in FinishJob
    // can fail.
    std::filesystem::remove_all(gone);
    EXPECT_NE(Message([&] { printer.FinishJob(); }).find("gone"), std::string::npos);
    EXPECT_FALSE(printer.Printing());
    EXPECT_EQ(printer.OutputFile, "");
}

TEST(PrintJob, FontSizeFollowsThePrinterResolution)
{
    TempRoot root;
    TempDir dir("out");
    TPrinter printer;
    SelectPdfFile(printer);
    // The size is set before StartJob. The job then applies 300 pixels per inch, so 12 points
    // become 12*300/72 = 50 pixels, stored as the height -50.
    printer.JobCanvas().Font().SetSize(12);
    printer.OutputFile = dir / "font.pdf";
    printer.StartJob();
    EXPECT_EQ(printer.JobCanvas().Font().PixelsPerInch(), 300);
    EXPECT_EQ(printer.JobCanvas().Font().Size(), 12);
    EXPECT_EQ(printer.JobCanvas().Font().Height(), -50);
    printer.FinishJob();
}

TEST(PrintBitmap, LandsAtItsPlaceAtOneDevicePixelEachAndStaysUnchanged)
{
    // Each pass sets a 32-bit or an 8-bit screen format through the environment before TempRoot,
    // the bitmap and the printer are built.
    for (const char* screen : {"1024x768x32", "1024x768x8"}) {
        SCOPED_TRACE(screen);
        ::setenv("MORVANTIS_SCREEN", screen, 1);
        TempRoot root;
        TempDir dir("out");
        TBitmap bitmap;
        // A black 300x150 picture with one red pixel. The checks after the job show that printing
        // leaves its format and pixels unchanged.
        bitmap.NewImage(300, 150, pf24bit, nullptr, true);
        bitmap.Canvas().Brush().SetColor(clBlack);
        bitmap.Canvas().FillRect(Rect(0, 0, 300, 150));
        bitmap.SetPixelColor(0, 0, clRed);
        TPrinter printer;
        SelectPdfFile(printer);
        printer.OutputFile = dir / "bitmap.pdf";
        printer.StartJob();
        // At 300 pixels per inch, rendered at 100 dpi, each 3 device pixels become 1: left 600
        // becomes 200, top 300 becomes 100, right 600+300 becomes 300 and bottom 300+150 becomes
        // 150.
        printer.PrintBitmap(printer.JobCanvas().Handle(), 600, 300, bitmap);
        printer.FinishJob();
        EXPECT_EQ(bitmap.PixelFormat(), pf24bit);
        EXPECT_EQ(bitmap.GetPixelColor(0, 0), clRed);
        RenderedPage page = RenderPdf(dir / "bitmap.pdf", 100);
        RenderedPage::Box b = page.DarkBounds();
        EXPECT_NEAR(b.Left, 200, 1);
        EXPECT_NEAR(b.Top, 100, 1);
        EXPECT_NEAR(b.Right, 300, 1);
        EXPECT_NEAR(b.Bottom, 150, 1);
    }
    ::unsetenv("MORVANTIS_SCREEN");
}

TEST(LayoutQueries, ResolutionOffsetAndPaper)
{
    REQUIRE_CUPS();
    TempRoot root;
    TPrinter printer;
    printer.SelectDevice("Margins", "", "CUPS:", nullptr);
    // x and y are reused as the outputs of each query below.
    int x = 0, y = 0;
    printer.GetResolution(x, y);
    EXPECT_EQ(x, 600);
    EXPECT_EQ(y, 600);
    // 100 pixels at 600 dpi are 4.23 mm.
    printer.GetPrintOffsetMM(x, y);
    EXPECT_EQ(x, 4);
    EXPECT_EQ(y, 4);
    printer.GetPhysPageSize(x, y);
    // At 600 dpi, 4961 x 7016 pixels equal 210 x 297 mm (4961/600*25.4 = 210.0), as the next query
    // reports.
    EXPECT_EQ(x, 4961);
    EXPECT_EQ(y, 7016);
    printer.GetPhysPageSizeMM(x, y);
    EXPECT_EQ(x, 210);
    EXPECT_EQ(y, 297);
    // The printable width is the physical width less 200 pixels, twice the 100-pixel offset above.
    EXPECT_EQ(printer.PageWidthPx(), 4961 - 200);
}

TEST(PrinterDialogs, ChoosePrinterOrientationAndCopies)
{
    TempRoot root;
    TempDir dir("setup");
    Application->Initialize();
    // The shared printer starts on the PDF file, so the dialog begins from a known device.
    SharedPrinter()->SelectDevice("PDF file", "", "FILE:", nullptr);
    // The dialogs are driven through this hook, so the rest of the test needs it to be set.
    ASSERT_TRUE(PrinterDialogHook);
    std::string script = dir / "answers.txt";
    ::setenv("MORVANTIS_AUTOMATION", script.c_str(), 1);

    // The printer object's list is offered; OK makes the choice current.
    WriteText(script, "PrinterSetup => Orientation1=Landscape; Copies1=3; OK\n");
    TPrintDialog print;
    // The script chooses landscape and 3 copies and presses OK. The hook returns true, and the
    // choice reaches both the shared printer and the dialog's Copies.
    EXPECT_TRUE(PrinterDialogHook(print));
    EXPECT_EQ(SharedPrinter()->PageOrientation(), poLandscape);
    EXPECT_EQ(print.Copies, 3);

    WriteText(script, "PrinterSetup => Orientation1=Portrait; Cancel\n");
    ::unlink((script + ".pos").c_str());
    // The script's .pos file has been removed, then the setup dialog is cancelled. The hook
    // returns false, and the landscape chosen earlier stays.
    TPrinterSetupDialog setup;
    EXPECT_FALSE(PrinterDialogHook(setup));
    EXPECT_EQ(SharedPrinter()->PageOrientation(), poLandscape);
    ::unsetenv("MORVANTIS_AUTOMATION");
}
