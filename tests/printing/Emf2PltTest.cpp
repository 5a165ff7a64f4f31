// The plotter window's conversions: pictures to HPGL through the plotter driver, and plot files
// through the plot-file converter.

#include "plotter/Emf2Plt.h"

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Metafile.h"
#include "platform/system/IniFiles.h"
#include "platform/system/Resources.h"
#include "platform/system/WindowsInstall.h"
#include "plotter/Plotters.h"
#include "printing/Printers.h"
#include "tests/print/PrintTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using namespace testsupport;

namespace {

// The converter embedded as the viewer embeds it.
void EmbedConverter()
{
    // The program bytes and the entry table are static, so the pointer and size passed to
    // RegisterResources stay valid after this returns; the converter binary is read from disk only
    // on the first call.
    static std::vector<uint8_t> program = ReadAll(BinPath("HpConv"));
    static const TResourceEntry entries[] = {{"HP", program.data(), program.size()}};
    // Registration happens on the first call only, so every test's SetUp can call this without
    // registering the entry twice.
    static bool done = false;
    if (!done)
        RegisterResources(entries, 1);
    done = true;
}

// Each test gets a fresh temporary root and directory; the automation variable points at an empty
// answers file, and the messages the code shows are then read back from its ".log" companion
// through Log.
class Conversions : public ::testing::Test {
protected:
    void SetUp() override
    {
        script_ = dir_ / "answers.txt";
        WriteText(script_, "");
        ::setenv("MORVANTIS_AUTOMATION", script_.c_str(), 1);
        // These plotter globals persist between tests; a value left by an earlier test would
        // change what TestFile or Emf2Plt does, as HpglUnknownCommand = -1 does in
        // TestFileConvertsOtherPlots.
        PlotMessagePump = nullptr;
        NewPlotSteps();
        HpglUnknownCommand = 0;
        PlotDriverMissing = 0;
        EmbedConverter();
    }
    void TearDown() override { ::unsetenv("MORVANTIS_AUTOMATION"); }

    // A missing log (negative size) gives an empty string, so a find on it returns npos instead of
    // reading a file that is not there.
    std::string Log() const { return FileSize(script_ + ".log") < 0 ? std::string() : ReadText(script_ + ".log"); }

    // Registers the HP 7475A under Devices with the HPPLOT driver on the FILE: port and puts a
    // driver file in place; Emf2PltNeedsTheDriver leaves this out to reach the missing-driver
    // path.
    static void InstallPlotter()
    {
        WriteProfileString("Devices", std::string("HP 7475A"), std::string("HPPLOT,FILE:"));
        WriteText(GetPrinterDriverDirectory() + "/Hpplot.drv", "driver");
    }

    // A drawing recorded as the plotter window records DXF drawings: a metafile.
    static void Drawing(TMetafile& picture)
    {
        TBitmap reference;
        reference.SetSize(16, 16);
        {
            // The bitmap's canvas is the reference device for the recording; the inner scope ends
            // the metafile canvas, and so the recording, before the caller uses the picture.
            TMetafileCanvas canvas(picture, reference.Canvas().Handle());
            canvas.Rectangle(10, 10, 600, 400);
            canvas.Pen().SetColor(clBlue);
            canvas.Ellipse(100, 100, 300, 250);
            canvas.Font().SetHeight(-30);
            canvas.Font().SetColor(clRed);
            canvas.TextOut(320, 300, "Cad");
        }
    }

    // Declared before dir_, so it is built first and destroyed last; script_ is filled in SetUp,
    // after both exist.
    TempRoot root_;
    TempDir dir_{"conversions"};
    std::string script_;
};

// Loads an HPGL file as the viewer does, onto a 2048 x 1454 canvas, and returns the number of plot
// steps, or 0 if an unknown command was met, so one number checks both that the file loads and
// that it drew something.
size_t LoadedSteps(const std::string& file)
{
    // Clears steps from any earlier load so only this file's steps are counted.
    NewPlotSteps();
    PlotCanvasWidth = 2048;
    TBitmap canvas;
    canvas.NewImage(2048, 1454, pf24bit, nullptr, true);
    PlotHpglFile(file, canvas.Canvas());
    return HpglUnknownCommand == 0 ? PlotSteps.size() : 0;
}

} // namespace

// Without the installed driver, Emf2Plt flags PlotDriverMissing as -1, writes no file and shows
// the message checked below.
TEST_F(Conversions, Emf2PltNeedsTheDriver)
{
    TMetafile picture;
    Drawing(picture);
    Emf2Plt(picture, dir_ / "out.plt");
    EXPECT_EQ(PlotDriverMissing, -1);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "out.plt"));
    // Line breaks appear in the log escaped as backslash-n backslash-r, hence the doubled
    // backslashes.
    EXPECT_NE(Log().find("text=For this operation you need \\n\\rthe HP 7475A printer driver which \\n\\r"
                         "comes with your Windows version\\n\\rand configure \"print to file\"."),
              std::string::npos)
        << Log();
}

TEST_F(Conversions, Emf2PltWritesALoadablePlotAndKeepsThePlotterSelected)
{
    InstallPlotter();
    TMetafile picture;
    Drawing(picture);
    Emf2Plt(picture, dir_ / "out.plt");
    EXPECT_EQ(PlotDriverMissing, 0);
    std::string hpgl = ReadText(dir_ / "out.plt");
    EXPECT_EQ(hpgl.substr(0, 3), "IN;");
    EXPECT_NE(hpgl.find("SP2;"), std::string::npos); // the blue ellipse
    EXPECT_NE(hpgl.find("SP4;"), std::string::npos); // the red text
    EXPECT_GT(LoadedSteps(dir_ / "out.plt"), 50u);
    TPrinter* printer = SharedPrinter();
    // After the export, the shared printer still has the plotter selected in landscape, with the
    // job title and output file emptied.
    EXPECT_EQ(printer->DeviceList()[size_t(printer->CurrentDeviceIndex())].Device->Device, "HP 7475A");
    EXPECT_EQ(printer->PageOrientation(), poLandscape);
    EXPECT_EQ(printer->JobTitle, "");
    EXPECT_EQ(printer->OutputFile, "");
}

// A file already in the dialect, and a missing file, come back unchanged, and the conversion
// callback is never called.
TEST_F(Conversions, TestFileLoadsDialectFilesAsTheyAre)
{
    std::string plain = dir_ / "plain.plt";
    WriteText(plain, "IN;SP1;PU0,0;PD100,100;");
    EXPECT_EQ(TestFile(plain), plain);
    EXPECT_EQ(TestFile(dir_ / "missing.plt"), dir_ / "missing.plt");
    bool converting = false;
    EXPECT_EQ(TestFile(plain, [&] { converting = true; }), plain);
    EXPECT_FALSE(converting);
}

// A plot that does not start with "IN;" goes through the converter: the callback fires, the result
// lands in the temporary directory under the same name, and the original is left untouched.
TEST_F(Conversions, TestFileConvertsOtherPlots)
{
    std::string plan = dir_ / "Plan 1.plt";
    const std::string original = "\x1b.Y\x1b.I81;;17:in;sc0,100,0,100;sp1;pa0,0;pd;pa100,0,100,100;pu;";
    WriteText(plan, original);
    HpglFileName = plan;
    bool converting = false;
    std::string loaded = TestFile(plan, [&] { converting = true; });
    EXPECT_TRUE(converting);
    EXPECT_EQ(loaded, GetTempDirectory() + "/Plan 1.plt");
    EXPECT_EQ(ReadText(loaded).substr(0, 6), "IN;SP1");
    EXPECT_GT(LoadedSteps(loaded), 2u);
    EXPECT_EQ(ReadText(plan), original);
    EXPECT_EQ(HpOutputPath, GetWindowsDirectory() + "/Plan 1.###");
    // The converter gets "-a0", the input and an output in the Windows directory with the ".###"
    // extension; that intermediate file and the extracted program are both gone afterwards.
    EXPECT_EQ(HpCommandLine, (std::vector<std::string>{"-a0", plan, GetWindowsDirectory() + "/Plan 1.###"}));
    EXPECT_FALSE(std::filesystem::exists(HpOutputPath));
    EXPECT_FALSE(std::filesystem::exists(GetTempDirectory() + "/Hp.exe"));

    // A file that begins with "IN;" but held a command outside the dialect at its last load.
    std::string odd = dir_ / "odd.plt";
    WriteText(odd, "IN;SP1;PA0,0;PD;CI100;");
    // With -1 left from a previous load, the file is converted even though it starts with "IN;".
    HpglUnknownCommand = -1;
    EXPECT_EQ(TestFile(odd), GetTempDirectory() + "/odd.plt");
}

TEST_F(Conversions, TestFileReportsAFileWithoutPlotAndIgnoresStaleResults)
{
    std::string empty = dir_ / "empty.plt";
    // The literal is split so that "E" is not read as another hex digit of the escape.
    WriteText(empty, "\x1b"
                     "E nothing to plot here");
    // A leftover result holding valid HPGL must not be taken as this file's conversion; it is
    // removed instead.
    WriteText(GetWindowsDirectory() + "/empty.###", "IN;SP1;PU0,0;PD5,5;");
    EXPECT_EQ(TestFile(empty), "");
    EXPECT_FALSE(std::filesystem::exists(GetWindowsDirectory() + "/empty.###"));
    EXPECT_FALSE(std::filesystem::exists(GetTempDirectory() + "/empty.plt"));
    EXPECT_NE(Log().find("text=Can not Load empty.plt"), std::string::npos) << Log();
}
