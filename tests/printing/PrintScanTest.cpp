// Scanning into the print window on SANE's test backend: "Copy to Printer" from the main window
// scans a page into the preview and hands it back; without a scanner the source selection runs
// first, and choosing none says so; a jammed scan leaves no picture behind.

#include "platform/base/FileUtils.h"
#include "tests/printing/PrintWindowFixture.h"
#include "viewer/Helpers.h"

#include <cstdio>

using namespace testsupport;

namespace {

// SANE reads SANE_CONFIG_DIR once a process, so every test shares one folder.
TempDir& Conf()
{
    static TempDir conf("sane");
    return conf;
}

class PrintScan : public PrintWindowTest {
protected:
    void SetUp() override
    {
        PrintWindowTest::SetUp();
        setenv("SANE_CONFIG_DIR", conf.Path().c_str(), 1);
        WriteText(conf / "dll.conf", "test\n");
        // A small colour page: 30 x 20 mm at 50 dpi.
        Settings("");
        CurrentExt = PictureExt = ".JPG";
    }

    void TearDown() override
    {
        PrintWindowTest::TearDown();
        unsetenv("SANE_CONFIG_DIR");
    }

    void Settings(const std::string& lines) const
    {
        WriteText(conf / "test.conf", "mode Color\ndepth 8\ntest-picture \"Color pattern\"\nresolution 50.0\n"
                                      "tl_x 0.0\ntl_y 0.0\nbr_x 30.0\nbr_y 20.0\n" +
                                          lines);
    }
    static std::string ScanFile() { return GetWinDir() + "/Temp/Scan.bmp"; }

    // The size scanimage gives the same page.
    TSize ReferenceSize() const
    {
        std::string pnm = dir / "reference.pnm";
        RunResult r = testsupport::Run({"scanimage", "-d", "test:0", "--format=pnm", "-o", pnm},
                                       {"SANE_CONFIG_DIR=" + conf.Path().string()});
        EXPECT_EQ(r.ExitCode, 0) << r.Output;
        // "P6", comment lines, then "width height".
        std::string text = ReadText(pnm);
        size_t pos = 0;
        std::string line;
        TSize size{0, 0};
        while (pos < text.size()) {
            size_t end = text.find('\n', pos);
            line = text.substr(pos, end - pos);
            pos = end + 1;
            if (line.empty() || line[0] == '#' || line[0] == 'P')
                continue;
            std::sscanf(line.c_str(), "%d %d", &size.cx, &size.cy);
            break;
        }
        return size;
    }

    TempDir& conf = Conf();
};

} // namespace

TEST_F(PrintScan, CopyToPrinterScansIntoThePreviewAndHandsItBack)
{
    if (!HaveTool("scanimage"))
        GTEST_SKIP() << "scanimage is missing";
    TSize reference = ReferenceSize();
    ASSERT_GT(reference.cx, 0);
    StoreSetting("Twain", "0");
    TBitmap shown;
    shown.NewImage(10, 10, pf24bit, nullptr, true);
    ViewForm->Image1->Picture().SetGraphic(&shown);
    // The print window opens, finds no scanner and asks for one; the scan arrives, and "Close"
    // leaves the main window to close too.
    Reply("test:0\nPrinterForm => Close\n");
    ViewForm->Desktop1Click(ViewForm->CopytoPrinter1);
    std::string log = ScriptLog();
    EXPECT_NE(log.find("kind=SelectSource"), std::string::npos) << log;
    EXPECT_EQ(log.find("No scanner found"), std::string::npos) << log;
    EXPECT_EQ(ReadSetting("Twain"), "1");
    EXPECT_EQ(form->PrintImage->Picture().Width(), reference.cx);
    EXPECT_EQ(form->PrintImage->Picture().Height(), reference.cy);
    EXPECT_TRUE(form->Aquire1->Enabled());
    EXPECT_TRUE(options->Button4->Enabled());
    // "Close" leaves CloseAll set, so the main window closed as well (and took its temp files,
    // the scan among them, with it).
    EXPECT_TRUE(CloseAll);
    EXPECT_FALSE(ViewForm->Visible());
    EXPECT_FALSE(CopyToPrinter);
}

TEST_F(PrintScan, WithoutAScannerAquireAsksAndChoosingNoneSaysSo)
{
    StoreSetting("Twain", "0");
    Reply("Cancel\nOK\n");
    form->AquireBtnClick(nullptr);
    EXPECT_NE(ScriptLog().find("text= No scanner found. "), std::string::npos) << ScriptLog();
    EXPECT_EQ(ReadSetting("Twain"), "0");
    EXPECT_TRUE(form->PrintImage->Picture().Graphic() == nullptr);
    EXPECT_FALSE(FileExists(ScanFile()));
    // Activation turns the acquire controls off while no scanner is chosen.
    form->FormActivate(nullptr);
    EXPECT_FALSE(form->Aquire1->Enabled());
}

TEST_F(PrintScan, AJammedScanWritesNoScanFileAndLeavesThePreview)
{
    StoreSetting("Twain", "1");
    // An older scan lies in the Temp folder; it must not be taken for this one.
    TBitmap old;
    old.NewImage(7, 7, pf24bit, nullptr, true);
    old.SaveToFile(ScanFile());
    TBitmap shown;
    shown.NewImage(40, 30, pf24bit, nullptr, true);
    form->PrintImage->Picture().SetGraphic(&shown);
    Settings("read-status-code \"SANE_STATUS_JAMMED\"\n");
    Reply("OK\n");
    form->AquireBtnClick(nullptr);
    EXPECT_NE(ScriptLog().find("No picture was taken."), std::string::npos) << ScriptLog();
    EXPECT_EQ(form->PrintImage->Picture().Width(), 40);
    TBitmap left;
    left.LoadFromFile(ScanFile());
    EXPECT_EQ(left.Width(), 7);

    // The next scan works and replaces the picture.
    Settings("");
    form->AquireBtnClick(nullptr);
    EXPECT_GT(form->PrintImage->Picture().Width(), 7);
    EXPECT_EQ(CurrentExt, ".BMP");
}

// A page scanned in the print window, which the main window opened with "Print" or "Copy to
// Printer" while it showed a picture file, is what the main window shows after "Exit Print",
// also once it is active again and has done its start-up work, not the file it showed before.
TEST_F(PrintScan, AScanMadeInThePrintWindowIsWhatTheMainWindowShowsAfterExitPrint)
{
    if (!HaveTool("scanimage"))
        GTEST_SKIP() << "scanimage is missing";
    const TSize reference = ReferenceSize();
    ASSERT_GT(reference.cx, 0);
    StoreSetting("Twain", "1");
    const std::string red = Bitmap("red.bmp", 200, 100, pf24bit);
    // The first activation, which takes the test program's own command line.
    ViewForm->FormActivate(nullptr);
    struct Case {
        const char* name;
        TMenuItem* command;
        const char* script; // of the print window
    } cases[] = {
        {"Print, then Aquire", ViewForm->Print1, "PrinterForm => Menu/Aquire; Menu/Exit Print\n"},
        {"Copy to Printer", ViewForm->CopytoPrinter1, "PrinterForm => Menu/Exit Print\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Open(red);
        ASSERT_EQ(ViewForm->Image1->Picture().Width(), 200);
        Reply(c.script);
        ViewForm->Desktop1Click(c.command);
        // The main window's activation when it shows again.
        ViewForm->FormActivate(nullptr);
        EXPECT_FALSE(CloseAll);
        EXPECT_EQ(ViewForm->Image1->Picture().Width(), reference.cx) << ScriptLog();
        EXPECT_EQ(ViewForm->Image1->Picture().Height(), reference.cy);
        EXPECT_EQ(CurrentFileName, ScanFile());
    }
}

// "Copy to Printer" whose scan brings no picture (here a jammed feeder): the print window is
// laid out for its printer all the same, so the options window names the printer and the
// paper, and Print, with nothing to print, neither prints nor says "Unknown Picture Format".
TEST_F(PrintScan, ACopyToPrinterWithoutAScanLeavesTheWindowLaidOutAndPrintsNothing)
{
    StoreSetting("Twain", "1");
    Settings("read-status-code \"SANE_STATUS_JAMMED\"\n");
    const std::string pdf = dir / "nothing.pdf";
    SharedPrinter()->OutputFile = pdf;
    Reply("OK\n");
    CopyToPrinter = true;
    form->FormActivate(nullptr);
    EXPECT_NE(ScriptLog().find("No picture was taken."), std::string::npos) << ScriptLog();
    ASSERT_TRUE(form->Timer1->Enabled());
    form->Timer1Timer(nullptr);
    EXPECT_EQ(options->Label1->Caption(), "Printer = PDF file on FILE:");
    EXPECT_EQ(options->Label2->Caption().rfind("Paper = ", 0), 0u) << options->Label2->Caption();
    form->PrintBtnClick(nullptr);
    EXPECT_EQ(ScriptLog().find("Unknown Picture Format"), std::string::npos) << ScriptLog();
    EXPECT_FALSE(FileExists(pdf));
    SharedPrinter()->OutputFile.clear();
}
