// The print window on the "PDF file" printer (A4 at 300 dpi, the whole sheet printable) and on
// the private CUPS server: where a picture lands on the page for each placement and margin,
// the automatic orientation, the fit of a large picture, copies, the hand-over with the main
// window, pictures opened, dropped, drawn, refused and saved, closing during a print, and the
// print list.

#include "platform/base/FileUtils.h"
#include "platform/base/SysUtils.h"
#include "platform/print/Spooler.h"
#include "plotter/Plotters.h"
#include "tests/print/PrintTestSupport.h"
#include "tests/printing/PrintWindowFixture.h"

#include <filesystem>

using namespace testsupport;

namespace {

class PrintWindow : public PrintWindowTest {
protected:
    void SetUp() override
    {
        PrintWindowTest::SetUp();
        savedQuery = OutputFileQuery;
    }

    void TearDown() override
    {
        OutputFileQuery = savedQuery;
        PrintWindowTest::TearDown();
    }

    static void Screen(int depth)
    {
        setenv("MORVANTIS_SCREEN", ("1024x768x" + std::to_string(depth)).c_str(), 1);
        ScreenDepth = depth;
    }

    // A black bitmap file of that size.
    std::string BlackBitmap(const std::string& name, int w, int h) const
    {
        TBitmap b;
        b.NewImage(w, h, pf24bit, nullptr, true);
        b.Canvas().Brush().SetColor(clBlack);
        b.Canvas().FillRect(Rect(0, 0, w, h));
        std::string path = dir / name;
        b.SaveToFile(path);
        return path;
    }

    // Shows a bitmap file in the preview as a picture from the main window comes in.
    void Show(const std::string& path)
    {
        form->PrintImage->Picture().LoadFromFile(path);
        CurrentExt = ".BMP";
    }

    // The relayout that an option change starts, run now instead of a second later.
    void Relayout()
    {
        form->Zoom1Change(nullptr);
        form->Timer1Timer(nullptr);
    }

    // Prints the preview into a PDF file and returns the ink box of its page at 300 dpi.
    RenderedPage::Box Print(const std::string& name, RenderedPage* page = nullptr)
    {
        std::string pdf = dir / name;
        SharedPrinter()->OutputFile = pdf;
        form->PrintBtnClick(nullptr);
        RenderedPage rendered = RenderPdf(pdf, 300);
        EXPECT_TRUE(rendered.Ok()) << name;
        if (page)
            *page = rendered;
        return rendered.DarkBounds();
    }

    std::function<std::string(const std::string&)> savedQuery;
};

TRadioButton* Radio(TPrinterOptions* o, const std::string& name)
{
    for (TRadioButton* r : {o->TopLeft1, o->TopCenter1, o->TopRight1, o->CenterLeft1, o->Center1, o->CenterRight1,
                            o->BottomLeft1, o->BottomCenter1, o->BottomRight1, o->fit1})
        if (r->Name == name)
            return r;
    return nullptr;
}

} // namespace

TEST_F(PrintWindow, ControlsAndCaptions)
{
    EXPECT_EQ(form->Caption(), "Printer");
    EXPECT_EQ(form->ClientWidth(), 336);
    EXPECT_EQ(form->Label2->Caption(), "Wait");
    EXPECT_EQ(form->Label1->Caption(), "Convert Picture To Printeble Format.");
    EXPECT_EQ(form->Panel3->Caption(), "0%");
    EXPECT_FALSE(form->Panel1->Visible());
    EXPECT_FALSE(form->Timer1->Enabled());
    EXPECT_EQ(form->Timer1->Interval(), 1000u);
    EXPECT_EQ(form->Timer2->Interval(), 250u);
    std::vector<std::string> items;
    for (int i = 0; i < form->Menu1->Count(); ++i)
        items.push_back(form->Menu1->Items(i)->Caption());
    EXPECT_EQ(items, (std::vector<std::string>{"Print", "Printer Select", "Scanner Select", "Aquire", "Open Picture",
                                               "Save Picture", "Exit Print", "Close"}));
    EXPECT_EQ(form->Options2->Caption(), "Options");
    EXPECT_FALSE(form->P1->Visible());
    EXPECT_EQ(form->Cancel1->Caption(), "Cancel List Printing");
}

// A 600 x 400 picture prints landscape (3508 x 2480 pixels); margins in millimetres become
// Round(mm / 25.4 * 300) pixels: 5 -> 59, 10 -> 118, 20 -> 236.
TEST_F(PrintWindow, EachPlacementPutsThePictureWhereTheArithmeticSays)
{
    std::string picture = BlackBitmap("wide.bmp", 600, 400);
    struct Case {
        const char* radio;
        int left, top; // margins in mm
        int depth;     // screen depth
        RenderedPage::Box box;
    } cases[] = {
        {"TopLeft1", 5, 5, 24, {59, 59, 659, 459}},
        {"TopCenter1", 5, 10, 24, {1454, 118, 2054, 518}},
        {"TopRight1", 20, 5, 24, {3508 - 600 - 236, 59, 3508 - 236, 459}},
        {"CenterLeft1", 10, 5, 24, {118, 1040, 718, 1440}},
        {"Center1", 5, 5, 24, {1454, 1040, 2054, 1440}},
        {"CenterRight1", 10, 5, 24, {2790, 1040, 3390, 1440}},
        {"BottomLeft1", 0, 0, 24, {0, 2080, 600, 2480}},
        {"BottomCenter1", 5, 20, 24, {1454, 1844, 2054, 2244}},
        {"BottomRight1", 20, 20, 24, {2672, 1844, 3272, 2244}},
        // Stretched between the margins: 3390 x 2362 at the left margin on a palette screen;
        // on a true-colour screen 87 % of that (2949 x 2055), centred across.
        {"fit1", 5, 5, 8, {59, 59, 3449, 2421}},
        {"fit1", 5, 5, 24, {279, 59, 3228, 2114}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.radio) + " " + std::to_string(c.depth));
        Screen(c.depth);
        Show(picture);
        Radio(options, c.radio)->SetChecked(true);
        options->LeftMargin1->SetText(std::to_string(c.left));
        options->TopMargin1->SetText(std::to_string(c.top));
        Relayout();
        EXPECT_EQ(options->PaperPosition->Caption(), "Paper Orientation = Landscape");
        RenderedPage page;
        RenderedPage::Box b = Print("place" + std::to_string(++n) + ".pdf", &page);
        EXPECT_NEAR(page.Width, 3508, 1); // pdftoppm may round 297 mm up a pixel
        EXPECT_NEAR(page.Height, 2480, 1);
        EXPECT_NEAR(b.Left, c.box.Left, 1);
        EXPECT_NEAR(b.Top, c.box.Top, 1);
        EXPECT_NEAR(b.Right, c.box.Right, 1);
        EXPECT_NEAR(b.Bottom, c.box.Bottom, 1);
        EXPECT_EQ(form->Caption(), "Printer.");
    }
}

TEST_F(PrintWindow, AutomaticOrientationFollowsThePicture)
{
    struct Case {
        int w, h;
        const char* caption;
        int pageWidth;
    } cases[] = {
        {800, 600, "Paper Orientation = Landscape", 3508},
        {600, 800, "Paper Orientation = Portrait", 2480},
        {600, 600, "Paper Orientation = Portrait", 2480},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        Show(BlackBitmap("o.bmp", c.w, c.h));
        Relayout();
        EXPECT_EQ(options->PaperPosition->Caption(), c.caption);
        RenderedPage page;
        RenderedPage::Box b = Print("o.pdf", &page);
        EXPECT_NEAR(page.Width, c.pageWidth, 1);
        EXPECT_NEAR(b.Left, (c.pageWidth - c.w) / 2, 1);
        EXPECT_NEAR(b.Right - b.Left, c.w, 1);
    }
    // A chosen orientation holds whatever the picture.
    options->Portrait->SetChecked(true);
    Show(BlackBitmap("o.bmp", 800, 600));
    Relayout();
    EXPECT_EQ(options->PaperPosition->Caption(), "Paper Orientation = Portrait");
}

TEST_F(PrintWindow, TheRelayoutFitsALargePictureAndTheTextsTellTheSizes)
{
    // 4000 x 3000 prints landscape and does not fit the preview: the zoom is lowered so that the
    // picture fits the page between the margins, to 88 % of that on a true-colour screen.
    Show(BlackBitmap("large.bmp", 4000, 3000));
    Relayout();
    int zoom = std::stoi(options->Zoom1->Text());
    EXPECT_LT(zoom, 100);
    // Limited by the height: (2480 - about 118) / 3000 = 0.79, times 0.88.
    EXPECT_NEAR(zoom, 69, 1);
    EXPECT_EQ(options->Label2->Caption(), "Paper = 297 x 210 m/m. 300 x 300 Dpi");
    RenderedPage::Box b = Print("large.pdf");
    EXPECT_NEAR(b.Right - b.Left, 4000 * zoom / 100, 1);
    EXPECT_NEAR(b.Bottom - b.Top, 3000 * zoom / 100, 1);
    EXPECT_EQ(options->Label10->Caption(), std::to_string(int(Round(4000 * zoom / 100 / 300.0 * 25.4))) + " x " +
                                               std::to_string(int(Round(3000 * zoom / 100 / 300.0 * 25.4))) + " m/m.");

    // An empty picture has nothing to fit: the zoom stays.
    form->PrintImage->Picture().SetGraphic(nullptr);
    options->Zoom1->SetText("100");
    Relayout();
    EXPECT_EQ(options->Zoom1->Text(), "100");

    // Fields that are not numbers: the margins fall back to 10, the sizes keep their texts.
    options->LeftMargin1->SetText("x");
    options->Zoom1->SetText("y");
    std::string size = options->Label10->Caption();
    Relayout();
    EXPECT_EQ(options->LeftMargin1->Text(), "10");
    EXPECT_EQ(options->TopMargin1->Text(), "10");
    EXPECT_EQ(options->Label10->Caption(), size);
}

TEST_F(PrintWindow, ASecondPrintIsRefusedBeforeItTouchesAnything)
{
    Show(BlackBitmap("p.bmp", 100, 100));
    TPrinter* printer = SharedPrinter();
    printer->OutputFile = dir / "other.pdf";
    printer->StartJob();
    TImage* copy = form->PrinterCanvas;
    try {
        form->PrintBtnClick(nullptr);
        ADD_FAILURE() << "no refusal";
    } catch (const EPrinter& e) {
        EXPECT_STREQ(e.what(), "Printing in progress");
    }
    EXPECT_EQ(form->PrinterCanvas, copy);
    EXPECT_EQ(form->Caption(), "Printer");
    EXPECT_TRUE(printer->Printing());
    printer->FinishJob();
}

TEST_F(PrintWindow, CopiesReachTheCupsJob)
{
    REQUIRE_CUPS();
    SharedPrinter()->SelectDevice("Office", "", "CUPS:", nullptr);
    options->Copys1->SetText("0");
    EXPECT_EQ(options->Copys1->Text(), "1");
    options->Copys1->SetText("many");
    EXPECT_EQ(options->Copys1->Text(), "1");
    // Outside the range of the field's arrows: held to it, not wrapped at 16 bits.
    options->Copys1->SetText("70000");
    EXPECT_EQ(options->Copys1->Text(), "1000");
    options->Copys1->SetText("-1");
    EXPECT_EQ(options->Copys1->Text(), "1");
    options->Copys1->SetText("3");
    Show(BlackBitmap("c.bmp", 300, 200));
    Relayout();
    size_t before = SharedCups().Jobs("Office").size();
    form->PrintBtnClick(nullptr);
    std::vector<PrivateCups::Job> jobs = SharedCups().Jobs("Office");
    ASSERT_EQ(jobs.size(), before + 1);
    EXPECT_EQ(jobs.back().Copies, 3);
}

// The "PDF file" printer offers copies and writes as many pages as asked.
TEST_F(PrintWindow, CopiesOfThePdfFilePrinterAreInItsFile)
{
    options->Copys1->SetText("3");
    Show(BlackBitmap("c.bmp", 300, 200));
    Relayout();
    Print("copies.pdf");
    EXPECT_EQ(PdfPageCount(dir / "copies.pdf"), 3);
}

TEST_F(PrintWindow, MarginsAreNoLessThanThePrintingOffset)
{
    REQUIRE_CUPS();
    // The "Margins" queue leaves 12 points (4 mm at 600 dpi) unprintable all round.
    SharedPrinter()->SelectDevice("Margins", "", "CUPS:", nullptr);
    Show(BlackBitmap("m.bmp", 300, 200));
    options->TopLeft1->SetChecked(true);
    options->LeftMargin1->SetText("2");
    options->TopMargin1->SetText("9");
    Relayout();
    EXPECT_EQ(options->LeftMargin1->Text(), "4");
    EXPECT_EQ(options->TopMargin1->Text(), "9");
    // A margin equal to the offset is no margin on the printable area: its mark is hidden.
    EXPECT_EQ(form->LeftMargin, 0);
    EXPECT_FALSE(form->Ml->Visible());
    EXPECT_TRUE(form->Mt->Visible());
}

TEST_F(PrintWindow, TheHandOverWithTheMainWindow)
{
    TBitmap picture;
    picture.NewImage(120, 80, pf24bit, nullptr, true);
    ViewForm->Image1->Picture().SetGraphic(&picture);
    PictureExt = ".BMP";
    form->FormActivate(nullptr);
    EXPECT_TRUE(CloseAll);
    EXPECT_TRUE(form->Activated);
    EXPECT_EQ(CurrentExt, ".BMP");
    EXPECT_EQ(form->PrintImage->Picture().Width(), 120);
    EXPECT_TRUE(form->Timer1->Enabled());
    // No scanner chosen: both acquire controls are off.
    EXPECT_FALSE(form->Aquire1->Enabled());
    EXPECT_FALSE(options->Button4->Enabled());

    // The preview's picture goes back to the main window; "Exit Print" keeps the main window.
    Show(BlackBitmap("back.bmp", 50, 40));
    PictureExt = ".GIF"; // what the main window showed before
    form->ExitBtnClick(form->ExitPrint1);
    TCloseAction action = caHide;
    form->FormClose(nullptr, action);
    EXPECT_FALSE(CloseAll);
    EXPECT_FALSE(form->Activated);
    EXPECT_EQ(ViewForm->Image1->Picture().Width(), 50);
    EXPECT_EQ(PictureExt, ".BMP");

    // "Close" and Space leave CloseAll as activation set it.
    form->FormActivate(nullptr);
    form->ExitBtnClick(form->Close1);
    EXPECT_TRUE(CloseAll);
    CloseAll = false;
    WORD key = VK_SPACE;
    form->FormKeyDown(nullptr, key, TShiftState{});
    EXPECT_TRUE(CloseAll);
}

TEST_F(PrintWindow, AnAnimatedGifIsRefused)
{
    if (!HaveTool("convert"))
        GTEST_SKIP() << "ImageMagick is missing";
    std::string gif = dir / "anim.gif";
    ASSERT_EQ(testsupport::Run({"convert", "-size", "8x8", "xc:red", "xc:blue", "-loop", "0", gif}).ExitCode, 0);
    Show(BlackBitmap("before.bmp", 70, 30));
    Reply(gif + "\nOK\n");
    form->OpenPicture1Click(nullptr);
    EXPECT_NE(ScriptLog().find("text=Can Not Print Animations."), std::string::npos) << ScriptLog();
    EXPECT_TRUE(AnimatedPicture);
    EXPECT_EQ(form->PrintImage->Picture().Width(), 70);
    EXPECT_EQ(CurrentExt, ".BMP");
    EXPECT_EQ(CurrentFileName, "");
    EXPECT_NE(ScriptLog().find("title=Open Picture To Print"), std::string::npos);
}

TEST_F(PrintWindow, OpeningDroppingAndSaving)
{
    // A dropped folder or a missing file only resets the zoom and the placement.
    options->Zoom1->SetText("50");
    options->TopLeft1->SetChecked(true);
    form->WMDropFiles(nullptr, {dir.Path().string()});
    form->WMDropFiles(nullptr, {dir / "gone.bmp"});
    EXPECT_EQ(options->Zoom1->Text(), "100");
    EXPECT_TRUE(options->Center1->Checked());
    EXPECT_EQ(ScriptLog(), "");

    // A dropped picture opens without the dialog.
    std::string picture = BlackBitmap("drop.bmp", 64, 48);
    form->WMDropFiles(nullptr, {picture});
    EXPECT_EQ(form->PrintImage->Picture().Width(), 64);
    EXPECT_EQ(CurrentExt, ".BMP");
    EXPECT_EQ(ScriptLog(), "");

    // A boot logo is read as a bitmap.
    std::string logo = dir / "Logo.sys";
    std::rename(BlackBitmap("logo.bmp", 32, 20).c_str(), logo.c_str());
    form->WMDropFiles(nullptr, {logo});
    EXPECT_EQ(form->PrintImage->Picture().Width(), 32);
    EXPECT_EQ(CurrentExt, ".BMP");

    // Saving offers the kind on show; an existing file is replaced only after the question.
    std::string target = dir / "saved.bmp";
    WriteText(target, "old");
    Reply(target + "\nNo\n" + target + "\nYes\n");
    form->Button5Click(nullptr);
    EXPECT_EQ(ReadText(target), "old");
    form->Button5Click(nullptr);
    TBitmap saved;
    saved.LoadFromFile(target);
    EXPECT_EQ(saved.Width(), 32);
    EXPECT_NE(ScriptLog().find("title=Save Picture\t"), std::string::npos) << ScriptLog();
    EXPECT_NE(ScriptLog().find("filter=File (*.bmp)|*.bmp"), std::string::npos) << ScriptLog();
    EXPECT_NE(ScriptLog().find("filename=*.bmp"), std::string::npos) << ScriptLog();

    // A cancelled open dialog keeps the picture and still starts a relayout.
    form->Timer1->SetEnabled(false);
    Reply("Cancel\n");
    form->OpenPicture1Click(nullptr);
    EXPECT_EQ(form->PrintImage->Picture().Width(), 32);
    EXPECT_TRUE(form->Timer1->Enabled());
}

// A save that fails names the file chosen and the system's reason, leaves no file of its own
// behind, and leaves the save dialog (from which the main window takes its last save folder)
// naming the last picture that was saved, not the one that failed.
TEST_F(PrintWindow, AFailedSaveNamesTheFileAndIsNotRemembered)
{
    std::string good = dir / "good.bmp";
    Show(BlackBitmap("shown.bmp", 20, 10));
    Reply(good + "\n");
    form->Button5Click(nullptr);
    EXPECT_TRUE(FileExists(good));
    EXPECT_EQ(ViewForm->SaveDialog1->FileName, good);

    ForceDirectories(dir / "other");
    const std::string existing = dir / "other/old.bmp";
    struct Case {
        std::string target;
        bool emptyPreview;
        std::string answers; // after the file name: the overwrite question's, the message's
        std::string reason;
    } cases[] = {
        {dir / "missing/new.bmp", false, "OK\n", "No such file or directory"},
        // Over an existing file, with nothing to write: the old file stays as it was.
        {existing, true, "Yes\nOK\n", "Nothing was written."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        if (c.emptyPreview) {
            WriteText(existing, "old");
            form->PrintImage->Picture().SetGraphic(nullptr);
        }
        Reply(c.target + "\n" + c.answers);
        form->Button5Click(nullptr);
        EXPECT_NE(ScriptLog().find("text=Cannot save " + c.target + "\\n\\r" + c.reason), std::string::npos)
            << ScriptLog();
        EXPECT_EQ(ScriptLog().find("~"), std::string::npos) << ScriptLog();
        EXPECT_EQ(ViewForm->SaveDialog1->FileName, good);
    }
    EXPECT_EQ(ReadText(existing), "old");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "other"), {}), 1);
}

// Three pictures of the list, each printed at zoom 100 in the centre of its own page; the
// options close, and the menu entry names the file being printed.
TEST_F(PrintWindow, AListOfThreePicturesPrintsThreePagesPlacedAsTheWindowPlacesThem)
{
    struct Picture {
        const char* name;
        int w, h;
    } pictures[] = {{"a.bmp", 600, 400}, {"b.bmp", 300, 500}, {"c.bmp", 200, 200}};
    for (const Picture& p : pictures) {
        options->ListBox1->Items().Add(BlackBitmap(p.name, p.w, p.h));
        options->ListBox2->Items().Add(p.name);
    }
    // The orientation that the last layout set holds for every file of the list.
    Show(BlackBitmap("shown.bmp", 100, 300));
    Relayout();
    std::vector<std::string> pdfs, captions;
    OutputFileQuery = [&](const std::string&) {
        captions.push_back(form->P1->Caption());
        EXPECT_TRUE(form->P1->Visible());
        pdfs.push_back(dir / ("list" + std::to_string(pdfs.size() + 1) + ".pdf"));
        return pdfs.back();
    };
    Reply("Yes\n");
    options->Button7Click(nullptr);
    EXPECT_NE(ScriptLog().find("text=Print all this 3 files ?"), std::string::npos) << ScriptLog();
    ASSERT_EQ(pdfs.size(), 3u);
    EXPECT_EQ(captions, (std::vector<std::string>{"File File 1  a.bmp", "File File 2  b.bmp", "File File 3  c.bmp"}));
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(pdfs[i]);
        EXPECT_EQ(PdfPageCount(pdfs[i]), 1);
        RenderedPage page = RenderPdf(pdfs[i], 300);
        EXPECT_NEAR(page.Width, 2480, 1);
        RenderedPage::Box b = page.DarkBounds();
        EXPECT_NEAR(b.Left, (2480 - pictures[i].w) / 2, 1);
        EXPECT_NEAR(b.Top, (3508 - pictures[i].h) / 2, 1);
        EXPECT_NEAR(b.Right - b.Left, pictures[i].w, 1);
        EXPECT_NEAR(b.Bottom - b.Top, pictures[i].h, 1);
    }
    EXPECT_FALSE(form->P1->Visible());
    EXPECT_EQ(form->PrintImage->Picture().Width(), 200);

    // "Cancel List Printing" while the second file prints: it completes, the third is skipped,
    // and the next list printing starts normally.
    pdfs.clear();
    captions.clear();
    OutputFileQuery = [&](const std::string&) {
        if (pdfs.size() == 1)
            form->Cancel1Click(nullptr);
        pdfs.push_back(dir / ("cancel" + std::to_string(pdfs.size() + 1) + ".pdf"));
        return pdfs.back();
    };
    Reply("Yes\n");
    options->Button7Click(nullptr);
    EXPECT_EQ(pdfs.size(), 2u);
    EXPECT_EQ(PdfPageCount(pdfs.back()), 1);
    EXPECT_FALSE(ListCancel);
    pdfs.clear();
    OutputFileQuery = [&](const std::string&) {
        pdfs.push_back(dir / ("again" + std::to_string(pdfs.size() + 1) + ".pdf"));
        return pdfs.back();
    };
    Reply("Yes\n");
    options->Button7Click(nullptr);
    EXPECT_EQ(pdfs.size(), 3u);
}

TEST_F(PrintWindow, ClosingDuringAPrintWaitsForItsEnd)
{
    Show(BlackBitmap("p.bmp", 100, 100));
    form->Activated = true;
    bool openDuringPrint = false;
    OutputFileQuery = [&](const std::string&) {
        form->Close();
        openDuringPrint = form->Activated;
        return dir / "closing.pdf";
    };
    form->PrintBtnClick(nullptr);
    EXPECT_TRUE(openDuringPrint);
    EXPECT_EQ(PdfPageCount(dir / "closing.pdf"), 1);
    EXPECT_FALSE(form->Activated); // closed once the job was done
    EXPECT_FALSE(form->PrintRunning());
}

// Plot files and drawings become a metafile of 2048 x 1454 in the preview, and print like any
// picture; a drawing with nothing in it leaves the preview as it was.
TEST_F(PrintWindow, PlotFilesAndDrawingsAreDrawnIntoTheDrawingMetafile)
{
    std::string plt = dir / "square.plt";
    WriteText(plt, "IN;SP1;PU400,400;PD8000,400,8000,6000,400,6000,400,400;PU;\n");
    std::string dxf = dir / "line.dxf";
    WriteText(dxf, "0\nSECTION\n2\nENTITIES\n0\nLINE\n8\n0\n10\n0.0\n20\n0.0\n30\n0.0\n11\n100.0\n21\n50.0\n31\n0.0\n"
                   "0\nENDSEC\n0\nEOF\n");
    std::string empty = dir / "empty.dxf";
    WriteText(empty, "0\nSECTION\n2\nENTITIES\n0\nENDSEC\n0\nEOF\n");
    int n = 0;
    for (const std::string& file : {plt, dxf}) {
        SCOPED_TRACE(file);
        Show(BlackBitmap("before.bmp", 70, 30));
        std::remove((GetWinDir() + "/Temp/Temp.emf").c_str());
        form->WMDropFiles(nullptr, {file});
        EXPECT_NE(dynamic_cast<TMetafile*>(form->PrintImage->Picture().Graphic()), nullptr);
        EXPECT_EQ(form->PrintImage->Picture().Width(), 2048);
        EXPECT_EQ(form->PrintImage->Picture().Height(), 1454);
        EXPECT_EQ(CurrentExt, ".EMF");
        EXPECT_EQ(CurrentFileName, "");
        EXPECT_TRUE(FileExists(GetWinDir() + "/Temp/Temp.emf"));
        EXPECT_FALSE(form->Timer2->Enabled());
        EXPECT_TRUE(PlotSteps.empty());
        EXPECT_EQ(HpglFileName, ""); // the plotter window reads the file anew
        EXPECT_EQ(SharedPrinter()->PageOrientation(), poLandscape);
        Relayout();
        RenderedPage::Box b = Print("drawing" + std::to_string(++n) + ".pdf");
        EXPECT_GT(b.Right - b.Left, 100);
        EXPECT_GT(b.Bottom - b.Top, 10);
        EXPECT_EQ(CurrentExt, ".EMF"); // the print converted only its own copy
    }
    Show(BlackBitmap("before.bmp", 70, 30));
    form->WMDropFiles(nullptr, {empty});
    EXPECT_EQ(form->PrintImage->Picture().Width(), 70);
}

TEST_F(PrintWindow, PrinterSelectStartsARelayoutOnlyWhenConfirmed)
{
    Reply("Cancel\nOK\n");
    form->Printer1Click(nullptr);
    EXPECT_FALSE(form->Timer1->Enabled());
    form->Printer1Click(nullptr);
    EXPECT_TRUE(form->Timer1->Enabled());
    EXPECT_NE(ScriptLog().find("kind=PrinterSetupDialog"), std::string::npos) << ScriptLog();
}

TEST_F(PrintWindow, ATrueColourBitmapOnAPaletteScreenIsShownThroughEightBits)
{
    Screen(8);
    Show(BlackBitmap("deep.bmp", 60, 40));
    Relayout();
    EXPECT_EQ(CurrentExt, ".JPG");
    auto* bitmap = dynamic_cast<TBitmap*>(form->PrintImage->Picture().Graphic());
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->BitsPerPixel(), 8);
}

TEST_F(PrintWindow, AJpegNamedJpegKeepsItsOwnExtension)
{
    if (!HaveTool("convert"))
        GTEST_SKIP() << "ImageMagick is missing";
    std::string jpeg = dir / "photo.jpeg";
    ASSERT_EQ(testsupport::Run({"convert", "-size", "24x16", "xc:gray", jpeg}).ExitCode, 0);
    form->WMDropFiles(nullptr, {jpeg});
    EXPECT_EQ(CurrentExt, ".JPE");
    EXPECT_EQ(form->PrintImage->Picture().Width(), 24);
}
