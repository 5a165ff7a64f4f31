// The plotter window in the test's own process beside a real main window: captions, measuring,
// the hand-back to the main window, a failed open, a converted plot that still cannot be read,
// the metafile export and the driver hint window.

#include "plotter/HpglForm.h"

#include "dxf/DxfView.h"
#include "platform/base/FileUtils.h"
#include "platform/base/SysUtils.h"
#include "platform/system/Resources.h"
#include "platform/system/WindowsInstall.h"
#include "platform/ui/Clipboard.h"
#include "plotter/Monitor.h"
#include "plotter/Plotters.h"
#include "printing/Printers.h"
#include "tests/plotter/PlotTestSupport.h"
#include "tests/viewer/ViewerFixture.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>

using testsupport::FileSize;
using testsupport::ReadText;
using testsupport::WriteText;

namespace {

const char* const SquarePlot = "IN;SP1;PU0,0;PD4000,0,4000,4000,0,4000,0,0;PU;";

// A small drawing: one line from (0, 0) to (100, 50).
const char* const LineDrawing =
    "0\nSECTION\n2\nENTITIES\n0\nLINE\n8\n0\n10\n0.0\n20\n0.0\n30\n0.0\n11\n100.0\n21\n50.0\n31\n0.0\n"
    "0\nENDSEC\n0\nEOF\n";

class PlotterWindow : public ViewerWindow {
protected:
    void SetUp() override
    {
        ViewerWindow::SetUp();
        plottest::ResetPlotState();
        PlotMessagePump = nullptr;
        plottest::CreatePlotterWindows();
        Answer("");
    }

    void TearDown() override
    {
        plottest::DeletePlotterWindows();
        ViewerWindow::TearDown();
    }

    // Every file gets the same date: the window reads a file afresh when its date differs from
    // the last file's, and two files written either side of a second's turn would make the
    // outcome depend on the clock.
    std::string Write(const std::string& name, const std::string& bytes) const
    {
        std::string path = dir / name;
        WriteText(path, bytes);
        std::filesystem::last_write_time(path, FixedDate);
        return path;
    }
    static inline const std::filesystem::file_time_type FixedDate =
        std::filesystem::file_time_type::clock::now() - std::chrono::hours(24);

    // The window as the main window opens it for a plot file, without its modal loop.
    void Activate(const std::string& path)
    {
        ViewForm->OpenDialog1->FileName = path;
        PlotFilePending = true;
        HpglForm->FormActivate(HpglForm);
    }

    // Opens a file through the window's Open command.
    void OpenThroughMenu(const std::string& path)
    {
        Answer(path + "\n");
        HpglForm->Menu1Click(HpglForm->Open1);
    }

    // Opens a plot long enough to be cancelled while it loads through the Open command, and
    // clicks "Cancel" as soon as the window offers it; true when it was clicked.
    bool OpenALongPlotAndCancel()
    {
        std::string longer = "IN;SP1;";
        for (int i = 0; i < 200; ++i)
            longer += "PU0,0;PD" + std::to_string(i * 10) + ",100;";
        std::string other = Write("other.plt", longer);
        bool clicked = false;
        PlotMessagePump = [&] {
            // "Cancel" is offered while the plot loads.
            if (!clicked && HpglForm->Redraw1->Visible() && HpglForm->Redraw1->Caption() == "Cancel") {
                clicked = true;
                HpglForm->Menu1Click(HpglForm->Redraw1);
            }
        };
        OpenThroughMenu(other);
        PlotMessagePump = nullptr;
        return clicked;
    }

    // A person's click on the zoom panel, the pointer moved there first.
    void Click(int x, int y)
    {
        TPaintBox* box = HpglForm->Monitor1->BandBox;
        box->MouseMove(TShiftState(), x, y);
        box->MouseDown(mbLeft, ssLeft, x, y);
        box->MouseUp(mbLeft, TShiftState(), x, y);
    }

    // The main window as the program shows it before it opens the plotter window: its start-up
    // work (which takes the test program's own arguments for a file) is done by then.
    void ShowMain()
    {
        ViewForm->Show();
        for (int i = 0; i < 20; ++i)
            Application->ProcessMessages();
    }

    int Count(const std::string& text, const std::string& part) const
    {
        int n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++n;
        return n;
    }
};

TEST_F(PlotterWindow, CaptionNamesThePaperFormatAndTheFile)
{
    struct Case {
        const char* name;
        std::string bytes;
        const char* caption;
    } cases[] = {
        {"plan.plt", SquarePlot, "Cad Viewer:  PlotSize = A4:  File = plan.plt."},
        {"big.hpg", "IN;SP1;PU0,0;PD30000,20000;PU;", "Cad Viewer:  PlotSize = A1:  File = big.hpg."},
        {"part.dxf", LineDrawing, "Cad Viewer:  File = part.dxf."},
        {"huge.000", "IN;SP1;PU0,0;PD50000,10000;PU;", "Cad Viewer:  PlotSize = A>:  File = huge.000."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Activate(Write(c.name, c.bytes));
        EXPECT_EQ(HpglForm->Caption(), c.caption);
        // Plots and drawings are drawn into the 2048 x 1454 metafile shown on the zoom panel.
        EXPECT_EQ(HpglForm->Monitor1->PictureControl->Picture().Width(), 2048);
        EXPECT_EQ(HpglForm->Monitor1->PictureControl->Picture().Height(), 1454);
        EXPECT_TRUE(FileExists(GetWinDir() + "/Temp/Cad.emf"));
        EXPECT_EQ(LastGoodFile, dir / c.name);
        TCloseAction action = caHide;
        HpglForm->FormClose(HpglForm, action);
    }
    EXPECT_EQ(ReadSetting("OpenPlt"), IncludeTrailingPathDelimiter(dir.Path().string()));
    // Only the plot beyond A0 is warned about.
    EXPECT_EQ(Count(Log(), "text=                Warning!\\n\\r\\n\\rPlotterFormat bigger then A0."), 1) << Log();
}

TEST_F(PlotterWindow, MenusFollowTheKindAndTheDriver)
{
    struct Case {
        const char* name;
        std::string bytes;
        bool driver;
        // Enabled: Save As..., Hpg, Dxf, Emf / Wmf, ReSize, Print, Measure shown. The DXF
        // export is offered for plots only: a drawing gets its item shown but not enabled.
        bool saveAs, hpg, dxf, wmf, resize, print, measure;
    } cases[] = {
        {"plan.plt", SquarePlot, false, true, false, true, true, true, true, true},
        {"part.dxf", LineDrawing, false, true, false, false, true, false, true, true},
        {"plan.plt", SquarePlot, true, true, false, true, true, true, true, true},
        {"part.dxf", LineDrawing, true, true, true, false, true, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.driver ? " with the driver" : ""));
        PrinterDriverDir = c.driver ? ExcludeTrailingPathDelimiter(GetPrinterDriverDirectory()) : dir / "none";
        if (c.driver) {
            ForceDirectories(PrinterDriverDir);
            WriteText(PrinterDriverDir + "/Hpplot.drv", "driver");
        }
        Activate(Write(c.name, c.bytes));
        THpglForm* f = HpglForm;
        EXPECT_EQ(f->Export1->Enabled(), c.saveAs);
        EXPECT_EQ(f->Hpg1->Visible() && f->Hpg1->Enabled(), c.hpg);
        EXPECT_EQ(f->Dxf1->Visible() && f->Dxf1->Enabled(), c.dxf);
        EXPECT_EQ(f->Wmf1->Enabled(), c.wmf);
        EXPECT_EQ(f->ReSize1->Enabled(), c.resize);
        EXPECT_EQ(f->Print1->Enabled(), c.print);
        EXPECT_EQ(f->Measure1->Visible(), c.measure);
        EXPECT_TRUE(f->Menu1->Visible());
        EXPECT_FALSE(f->Redraw1->Visible());
    }
}

TEST_F(PlotterWindow, CancelDuringALoadGoesBackToTheLastGoodFile)
{
    std::string good = Write("good.plt", SquarePlot);
    Activate(good);
    EXPECT_TRUE(OpenALongPlotAndCancel());
    EXPECT_EQ(ViewForm->OpenDialog1->FileName, good);
    EXPECT_EQ(HpglForm->Caption(), "Cad Viewer:  PlotSize = A4:  File = good.plt.");
    EXPECT_EQ(ViewerCancelled, 0);
    EXPECT_TRUE(HpglForm->Menu1->Visible());
}

TEST_F(PlotterWindow, AResizeAfterACancelledLoadWritesThePlotOnShow)
{
    std::string good = Write("good.plt", SquarePlot);
    Activate(good);
    ASSERT_TRUE(OpenALongPlotAndCancel());
    ASSERT_EQ(ViewForm->OpenDialog1->FileName, good);
    // The cancelled load took the steps with it; the resize writes the square on show.
    Answer("OptionForm => Edit2=resized.plt; OkBtn\n");
    HpglForm->Menu1Click(HpglForm->ReSize1);
    std::string written = FileSize(dir / "resized.plt") > 0 ? ReadText(dir / "resized.plt") : "";
    EXPECT_NE(written.find("PU3960,2200;PD7960,2200;"), std::string::npos) << written << Log();
    EXPECT_EQ(HpglForm->Caption(), "Cad Viewer:  PlotSize = A4:  File = resized.plt.");
}

TEST_F(PlotterWindow, ProgressShowsOnTheGauge)
{
    HpglForm->FormActivate(HpglForm);
    HpglForm->Timer1Timer(HpglForm->Timer1);
    EXPECT_FALSE(HpglForm->GaugeLabel->Visible());
    HpglIdle = 0;
    HpglProgress = "42%";
    HpglForm->Timer1Timer(HpglForm->Timer1);
    EXPECT_TRUE(HpglForm->GaugeLabel->Visible());
    EXPECT_EQ(HpglForm->GaugeLabel->Caption(), "   42%   ");
    // The plot-file converter running pauses the display.
    HpglProgress = "50%";
    HpglForm->Redraw1->SetCaption("Wait");
    HpglForm->Timer1Timer(HpglForm->Timer1);
    EXPECT_EQ(HpglForm->GaugeLabel->Caption(), "   42%   ");
    HpglIdle = -1;
}

TEST_F(PlotterWindow, DxfExportOfAPlot)
{
    Activate(Write("plan.plt", SquarePlot));
    std::string target = dir / "plan.dxf";
    Answer(target + "\n");
    HpglForm->Menu1Click(HpglForm->Dxf1);
    std::string dxf = FileSize(target) > 0 ? ReadText(target) : std::string();
    EXPECT_EQ(dxf.substr(0, 10), "0\r\nSECTION");
    EXPECT_NE(dxf.find("POLYLINE"), std::string::npos);
    // The open file keeps its kind.
    EXPECT_EQ(CurrentExt, ".PLT");
    EXPECT_TRUE(HpglForm->Menu1->Visible());
}

TEST_F(PlotterWindow, MeasuresMillimetresBetweenTwoClicks)
{
    Activate(Write("a4.plt", SquarePlot));
    ASSERT_EQ(PaperFormat, "A4");
    const int shownWidth = HpglForm->Monitor1->PictureControl->Width();
    ASSERT_GT(shownWidth, 0);

    HpglForm->Menu1Click(HpglForm->Measure1);
    EXPECT_EQ(HpglForm->Measure1->Caption(), "First Point");
    Click(300, 200);
    EXPECT_EQ(HpglForm->Measure1->Caption(), "Second Point.");
    Click(400, 200);
    // 100 pixels of an A4 sheet shown shownWidth pixels wide: 100 x 11886 / shownWidth x 0.025
    // millimetres (14.5 at 2048 pixels).
    std::string mm = FloatToStrF(100 * 11886.0 / shownWidth * 0.025, ffFixed, 8, 1);
    EXPECT_EQ(HpglForm->Measure1->Caption(), "X = " + mm + " m/m.  Y = 0.0 m/m.  Z = " + mm + " m/m.");
    EXPECT_EQ(MeasureStep, 0);
    // The mouse position is in plotter units, y counted from the bottom.
    const int shownHeight = HpglForm->Monitor1->PictureControl->Height();
    HpglForm->Monitor1->BandBox->MouseMove(TShiftState(), shownWidth / 2, shownHeight - 1);
    EXPECT_EQ(HpglForm->Monitor1->PixelLabel->Caption(),
              "PlotUnit: X= " + IntToStr(Round(shownWidth / 2 * 11886.0 / shownWidth)) + "  Y= 0");

    // A drag ends a measurement.
    HpglForm->Menu1Click(HpglForm->Measure1);
    Click(10, 10);
    TPaintBox* box = HpglForm->Monitor1->BandBox;
    box->MouseDown(mbLeft, ssLeft, 10, 10);
    box->MouseMove(ssLeft, 30, 30);
    box->MouseMove(ssLeft, 40, 40);
    EXPECT_EQ(HpglForm->Measure1->Caption(), "Measure");
    EXPECT_EQ(MeasureStep, 0);
}

TEST_F(PlotterWindow, MeasuresADrawingInItsOwnUnits)
{
    Activate(Write("line.dxf", LineDrawing));
    HpglForm->Menu1Click(HpglForm->Measure1);
    TPaintBox* box = HpglForm->Monitor1->BandBox;
    // The drawing's two ends, found through the panel's own mapping.
    double x0, y0, x1, y1;
    HpglForm->Monitor1->BandBox->MouseMove(TShiftState(), 5, 5);
    Click(5, 5);
    x0 = HpglForm->DxfView->WorldPoint.x;
    y0 = HpglForm->DxfView->WorldPoint.y;
    box->MouseMove(TShiftState(), 105, 45);
    Click(105, 45);
    x1 = HpglForm->DxfView->WorldPoint.x;
    y1 = HpglForm->DxfView->WorldPoint.y;
    double dx = std::fabs(x1 - x0), dy = std::fabs(y1 - y0);
    EXPECT_GT(dx, 0);
    EXPECT_EQ(HpglForm->Measure1->Caption(),
              "X = " + FloatToStrF(dx, ffFixed, 8, 1) + " m/m.  Y = " + FloatToStrF(dy, ffFixed, 8, 1) +
                  " m/m.  Z = " + FloatToStrF(std::sqrt(dx * dx + dy * dy), ffFixed, 8, 1) + " m/m.");
    EXPECT_NE(HpglForm->Monitor1->PixelLabel->Caption().find("DrawUnit: X= "), std::string::npos);
}

TEST_F(PlotterWindow, APrintedDrawingIsCutWhereTheScreenCutsIt)
{
    // 2,000 references of a block that holds one text of 250 letters, in 40 rows from the
    // bottom of the drawing up, each text as wide as many pages: a 50 KB drawing whose every
    // text drawn straight onto the printer's raster took seconds. Printed as it is shown, the
    // page holds what the first few rows cover before the work that the screen allows is
    // spent, and the rows above stay blank.
    std::string text = "0\nSECTION\n2\nBLOCKS\n0\nBLOCK\n2\nT\n0\nTEXT\n40\n10\n1\n" + std::string(250, 'W') +
                       "\n0\nENDBLK\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n";
    for (int k = 0; k < 2000; ++k)
        text += "0\nINSERT\n2\nT\n10\n" + std::to_string(k % 50) + "\n20\n" + std::to_string(k / 50) + "\n";
    Activate(Write("texts.dxf", text + "0\nENDSEC\n0\nEOF\n"));
    ASSERT_EQ(HpglForm->DxfView->IsEmpty, 0);

    SharedPrinter()->SelectDevice("PDF file", "", "FILE:", nullptr);
    const std::string pdf = dir / "texts.pdf";
    Answer("OK\n" + pdf + "\n");
    HpglForm->Menu1Click(HpglForm->Print1);
    ASSERT_GT(FileSize(pdf), 0) << Log();
    ASSERT_EQ(testsupport::Run({"pdftoppm", "-gray", "-r", "30", "-singlefile", pdf, dir / "page"}).ExitCode, 0);
    int w = 0, h = 0, used = 0;
    const std::string pgm = ReadText(dir / "page.pgm");
    ASSERT_EQ(std::sscanf(pgm.c_str(), "P5 %d %d 255%n", &w, &h, &used), 2);
    auto inked = [&](double from, double to) {
        int n = 0;
        for (int y = int(from * h); y < int(to * h); ++y)
            for (int x = 0; x < w; ++x)
                n += static_cast<unsigned char>(pgm[size_t(used + 1 + y * w + x)]) < 128;
        return n;
    };
    // The drawing spans the page's height less a ninth above and below; its bottom row of
    // texts stands on the lower edge, its top row at the upper edge.
    EXPECT_GT(inked(0.75, 0.9), w / 10);
    EXPECT_EQ(inked(0.05, 0.5), 0);
}

TEST_F(PlotterWindow, AFailedOpenIsToldAndTheLastGoodFileStays)
{
    std::string good = Write("good.plt", SquarePlot);
    Activate(good);
    ASSERT_EQ(HpglForm->Caption(), "Cad Viewer:  PlotSize = A4:  File = good.plt.");
    OpenThroughMenu(Write("broken.emf", "not a metafile at all, just words"));
    EXPECT_NE(Log().find("text=Can not Load broken.emf"), std::string::npos) << Log();
    EXPECT_EQ(ViewForm->OpenDialog1->FileName, good);
    EXPECT_EQ(CurrentExt, ".PLT");
    EXPECT_EQ(HpglForm->Caption(), "Cad Viewer:  PlotSize = A4:  File = good.plt.");
}

TEST_F(PlotterWindow, ARefusedDrawingOfAnotherDateFallsBackToTheLastGoodFile)
{
    // An R2000 drawing from ezdxf, written now: its date differs from the plot's.
    std::string drawing = dir / "r2000.dxf";
    if (testsupport::Run({"/usr/bin/python3", "-c",
                          "import sys, ezdxf\n"
                          "d = ezdxf.new('R2000'); m = d.modelspace()\n"
                          "m.add_line((0, 0), (100, 50)); m.add_circle((50, 25), 20)\n"
                          "d.saveas(sys.argv[1])\n",
                          drawing})
            .ExitCode != 0)
        GTEST_SKIP() << "ezdxf is not installed";
    std::string good = Write("good.plt", SquarePlot);
    Activate(good);
    ASSERT_EQ(HpglForm->Caption(), "Cad Viewer:  PlotSize = A4:  File = good.plt.");
    OpenThroughMenu(drawing);
    // The drawing was not shown; the plot stays on screen, and the window names it.
    EXPECT_NE(Log().find("caption=DXF Read Error"), std::string::npos) << Log();
    EXPECT_EQ(ViewForm->OpenDialog1->FileName, good);
    EXPECT_EQ(CurrentExt, ".PLT");
    EXPECT_EQ(HpglForm->Caption(), "Cad Viewer:  PlotSize = A4:  File = good.plt.");
}

TEST_F(PlotterWindow, FileErrorsNameTheFileAndTheReason)
{
    struct Case {
        const char* what;
        std::function<void(const std::string& plan)> run;
        std::string text; // as the log writes it
    } cases[] = {
        {"a DXF export of a plot removed since",
         [this](const std::string& plan) {
             std::filesystem::remove(plan);
             Answer(dir / "plan.dxf" + "\n");
             HpglForm->Menu1Click(HpglForm->Dxf1);
         },
         "text=Cannot open " + (dir / "plan.plt") + "\\n\\rNo such file or directory."},
        {"a metafile export into a missing folder",
         [this](const std::string&) {
             Answer(dir / "no/plan.emf" + "\n");
             HpglForm->Menu1Click(HpglForm->Wmf1);
         },
         "text=Cannot save " + (dir / "no/plan.emf") + "\\n\\rNo such file or directory."},
        {"a DXF export into a missing folder",
         [this](const std::string&) {
             Answer(dir / "no/plan.dxf" + "\n");
             HpglForm->Menu1Click(HpglForm->Dxf1);
         },
         "text=Cannot save " + (dir / "no/plan.dxf") + "\\n\\rNo such file or directory."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string plan = Write("plan.plt", SquarePlot);
        Activate(plan);
        c.run(plan);
        EXPECT_NE(Log().find(c.text), std::string::npos) << Log();
        EXPECT_EQ(Log().find("I/O error"), std::string::npos) << Log();
        EXPECT_TRUE(HpglForm->Menu1->Visible());
    }
}

TEST_F(PlotterWindow, AConvertedPlotThatStillCannotBeReadIsConvertedOnce)
{
    // A converter whose result still holds a command outside the loader's dialect.
    static std::string program = "#!/usr/bin/python3\nimport sys\nopen(sys.argv[3], 'w').write('IN;ZZ;PD1,1;')\n";
    static const TResourceEntry entries[] = {{"HP", reinterpret_cast<const uint8_t*>(program.data()), program.size()}};
    RegisterResources(entries, 1);
    std::string good = Write("good.plt", SquarePlot);
    Activate(good);
    OpenThroughMenu(Write("odd.plt", "IN;SP1;PD10,10;XX5;"));
    EXPECT_EQ(Count(Log(), "text=Can not Load odd.plt"), 1) << Log();
    EXPECT_EQ(ViewForm->OpenDialog1->FileName, good);
    EXPECT_EQ(HpglUnknownCommand, 0);
    EXPECT_EQ(HpglForm->Caption(), "Cad Viewer:  PlotSize = A4:  File = good.plt.");
}

TEST_F(PlotterWindow, MetafileExportKeepsTheOldFileUntilTheNewOneIsWhole)
{
    Activate(Write("plan.plt", SquarePlot));
    std::string target = dir / "plan.emf";
    WriteText(target, "old");
    // The overwrite question answered Yes.
    Answer(target + "\nYes\n");
    HpglForm->Menu1Click(HpglForm->Wmf1);
    std::string bytes = ReadText(target);
    ASSERT_GT(bytes.size(), 44u);
    EXPECT_EQ(bytes.substr(40, 4), " EMF");
    // Answered No, the old file stays as it was and nothing is left beside it.
    WriteText(target, "old");
    Answer(target + "\nNo\n");
    HpglForm->Menu1Click(HpglForm->Wmf1);
    EXPECT_EQ(ReadText(target), "old");
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
        files += e.path().extension() == ".emf";
    EXPECT_EQ(files, 1);
}

TEST_F(PlotterWindow, ExitHandsTheDrawingBackThroughTheClipboard)
{
    ShowMain();
    ViewForm->OpenDialog1->FileName = Write("plan.plt", SquarePlot);
    CurrentExt = ".PLT";
    PlotFilePending = true;
    Answer("HpglForm => Menu1\nPopupMenu1 => Exit (Cad View)\n");
    ViewForm->ShowCad();
    EXPECT_FALSE(CloseAll);
    EXPECT_EQ(CurrentExt, ".EMF");
    // The main window keeps the drawing as Cad.emf in the Temp folder.
    std::string saved = ReadText(GetWinDir() + "/Temp/Cad.emf");
    ASSERT_GT(saved.size(), 44u);
    EXPECT_EQ(saved.substr(40, 4), " EMF");
    TMetafile* shown = dynamic_cast<TMetafile*>(ViewForm->Image1->Picture().Graphic());
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->Width(), 2048);
    EXPECT_EQ(shown->Height(), 1454);
    EXPECT_FALSE(Clipboard().HasFormat(CF_ENHMETAFILE));
    EXPECT_NE(Log().find("caption=Cad Viewer:  PlotSize = A4:  File = plan.plt."), std::string::npos) << Log();
}

TEST_F(PlotterWindow, ADroppedBitmapGoesToTheMainWindow)
{
    ShowMain();
    std::string picture = Bitmap("dropped.bmp", 40, 30, pf24bit);
    ViewForm->OpenDialog1->FileName = Write("plan.plt", SquarePlot);
    CurrentExt = ".PLT";
    PlotFilePending = true;
    Answer("HpglForm => Drop=" + picture + "\n");
    ViewForm->ShowCad();
    EXPECT_FALSE(CloseAll);
    EXPECT_EQ(CurrentExt, ".BMP");
    TBitmap* shown = dynamic_cast<TBitmap*>(ViewForm->Image1->Picture().Graphic());
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->Width(), 40);
    EXPECT_EQ(shown->Height(), 30);
}

TEST_F(PlotterWindow, APlotOpenedByTheMainWindowMakesThePlotterWindowBeforeTheTick)
{
    ShowMain();
    // The plotter window as the program has it before its first use: not made yet.
    delete HpglForm;
    HpglForm = nullptr;
    Application->CreateForm(HpglForm);
    ASSERT_EQ(HpglForm.Made(), nullptr);
    CurrentFileName = Write("plan.plt", SquarePlot);
    ViewForm->CheckFile();
    // The tick that opens it is still awaited, and the window is ready for it.
    EXPECT_TRUE(ViewForm->Timer1->Enabled());
    EXPECT_TRUE(ViewForm->ShowCadPending);
    EXPECT_NE(HpglForm.Made(), nullptr);
    EXPECT_FALSE(HpglForm->Visible());
    ViewForm->Timer1->SetEnabled(false);
    ViewForm->ShowCadPending = false;
}

TEST_F(PlotterWindow, CloseAllEndsBothWindows)
{
    ShowMain();
    ViewForm->OpenDialog1->FileName = Write("plan.plt", SquarePlot);
    CurrentExt = ".PLT";
    PlotFilePending = true;
    Answer("HpglForm => Menu1\nPopupMenu1 => Close (All)\n");
    ViewForm->ShowCad();
    EXPECT_TRUE(CloseAll);
    EXPECT_FALSE(ViewForm->Visible());
    EXPECT_EQ(ReadSetting("Moved"), "0");
    EXPECT_FALSE(ReadSetting("Width").empty());
}

TEST_F(PlotterWindow, ReSizeWritesANewPlotAndOpensIt)
{
    Activate(Write("plan.plt", SquarePlot));
    Answer("OptionForm => Edit2=resized.plt; Edit1=50; OkBtn\n");
    HpglForm->Menu1Click(HpglForm->ReSize1);
    std::string written = dir / "resized.plt";
    ASSERT_GT(FileSize(written), 0) << Log();
    EXPECT_EQ(ReadText(written).substr(0, 11), "IN;PU0,0;VS");
    // Half the size, centred on the sheet: the 4000-unit square is 2000 units wide.
    EXPECT_NE(ReadText(written).find("PU4960,3200;PD6960,3200;"), std::string::npos) << ReadText(written);
    EXPECT_EQ(ViewForm->OpenDialog1->FileName, written);
    EXPECT_EQ(HpglForm->Caption(), "Cad Viewer:  PlotSize = A4:  File = resized.plt.");
    EXPECT_EQ(ResizeRequested, 0);
    EXPECT_TRUE(HpglForm->Menu1->Visible());
}

TEST_F(PlotterWindow, CadViewOverABitmapOpensAnEmptyWindow)
{
    ShowMain();
    Open(Bitmap("shown.bmp", 40, 30, pf24bit));
    ASSERT_EQ(CurrentExt, ".BMP");
    Answer("HpglForm => Menu1\nPopupMenu1 => Close (All)\n");
    ViewForm->ShowCad();
    // The window stayed for its menu.
    EXPECT_NE(Log().find("name=PopupMenu1"), std::string::npos) << Log();
    EXPECT_NE(Log().find("caption=Cad Viewer:  File = ."), std::string::npos) << Log();
    EXPECT_TRUE(CloseAll);
}

TEST_F(PlotterWindow, AHintWindowMadeAfterARefreshStandsWhereTheRefreshCentredIt)
{
    HpglForm->Menu1Click(HpglForm);
    EXPECT_EQ(MessageForm.Made(), nullptr) << "centring alone does not make the hint window";
    const int left = HpglForm->Left(), top = HpglForm->Top();
    const int width = HpglForm->ClientWidth(), height = HpglForm->ClientHeight();
    // The plotter window moves after its refresh: the hint keeps the refresh's place.
    HpglForm->SetLeft(left + 37);
    EXPECT_EQ(MessageForm->Left(), int(Round((width - MessageForm->Width()) * 0.5)) + left);
    EXPECT_EQ(MessageForm->Top(), int(Round((height - MessageForm->Height()) * 0.5)) + top);
    // Once made, every refresh places it again.
    HpglForm->Menu1Click(HpglForm);
    EXPECT_EQ(MessageForm->Left(), int(Round((width - MessageForm->Width()) * 0.5)) + left + 37);
}

TEST_F(PlotterWindow, DriverHintTextAndItsSetting)
{
    MessageForm->FormActivate(MessageForm);
    EXPECT_EQ(MessageForm->TextLabel->Caption(),
              "For Wmf, Emf, Wmf, Dxf to Plt select\n\rthe HP 7475A printer driver which \n\r"
              "comes with your Windows version\n\rand configure \"print to file\".");
    EXPECT_EQ(MessageForm->Caption(), std::string(24, ' ') + "Hint");
    EXPECT_EQ(MessageForm->ClientWidth(), 222);
    EXPECT_EQ(MessageForm->ClientHeight(), 310);
    MessageForm->CheckBox1->SetChecked(true);
    EXPECT_EQ(ReadSetting("Message"), "Not Show");
    // The plotter window centres it on its client area at every command.
    HpglForm->Menu1Click(HpglForm);
    EXPECT_EQ(MessageForm->Left(),
              int(Round((HpglForm->ClientWidth() - MessageForm->Width()) * 0.5)) + HpglForm->Left());
    MessageForm->Show();
    WORD key = VK_RETURN;
    MessageForm->FormKeyDown(MessageForm->Button1, key, TShiftState());
    EXPECT_FALSE(MessageForm->Visible());
}

} // namespace
