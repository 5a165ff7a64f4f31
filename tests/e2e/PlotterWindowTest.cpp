// Morvantis started for real on plot files and drawings made by independent tools: the plotter
// window's caption with the paper format, its drawing exported, printing to the "PDF file"
// printer, a dropped bitmap handed back to the main window and "Close (All)" ending the program.

#include "platform/base/FileUtils.h"
#include "platform/system/IniFiles.h"
#include "platform/system/Processes.h"
#include "platform/system/Registry.h"
#include "platform/system/WindowsInstall.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <regex>
#include <thread>

using namespace testsupport;

namespace {

class PlotterWindowE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("MORVANTIS_AUTOMATION", Script().c_str(), 1);
        setenv("MORVANTIS_SCREEN", "1024x768x24", 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        MorvantisRoot();
    }
    void TearDown() override { unsetenv("MORVANTIS_AUTOMATION"); }

    std::string Script() const { return dir_ / "script"; }
    std::string Log() const { return FileSize(Script() + ".log") < 0 ? std::string() : ReadText(Script() + ".log"); }

    // Runs the viewer on the file with the script until it ends; false when it did not end.
    bool RunViewer(const std::string& file, const std::string& script)
    {
        return RunViewerIn(dir_.Path().string(), file, script);
    }
    // The same, started in that folder.
    bool RunViewerIn(const std::string& workDir, const std::string& file, const std::string& script)
    {
        // A new script read from its first answer; the log goes on.
        WriteText(Script(), script);
        std::filesystem::remove(Script() + ".pos");
        int error = 0;
        auto p = TProcess::Start(BinPath("Morvantis"), {file}, SW_SHOWNORMAL, workDir, error);
        if (!p)
            return false;
        if (!p->WaitForExit(120000)) {
            p->Terminate();
            p->WaitForExit(5000);
            return false;
        }
        return p->ExitCode() == 0;
    }

    // The captions the plotter window had when its scripted answers were taken.
    std::vector<std::string> FormCaptions() const
    {
        std::vector<std::string> captions;
        std::regex form("kind=Form\tcaption=([^\t]*)\tname=HpglForm");
        std::string log = Log();
        for (std::sregex_iterator i(log.begin(), log.end(), form), end; i != end; ++i)
            captions.push_back((*i)[1]);
        return captions;
    }

    TempRoot root_;
    TempDir dir_{"plotter-e2e"};
};

// A plot or drawing made by an outside tool, and the caption the window shows for it.
struct Made {
    const char* name;
    const char* caption; // a pattern
    std::function<bool(const std::string& path)> make;
};

bool Gnuplot(const std::string& path)
{
    return Run({"gnuplot", "-e", "set terminal hpgl; set output '" + path + "'; plot sin(x), cos(x)"}).ExitCode == 0;
}

bool PlotutilsGraph(const std::string& path)
{
    RunOptions o;
    o.Input = "0 0\n1 3\n2 1\n3 4\n4 2\n";
    o.OutputFile = path;
    return RunWith({"graph", "-T", "hpgl"}, o).ExitCode == 0;
}

bool Hp2xxNormalised(const std::string& path)
{
    std::string source = path + ".src";
    return Gnuplot(source) && Run({"hp2xx", "-q", "-m", "hpgl", "-f", path, source}).ExitCode == 0;
}

bool Ezdxf(const std::string& path, const std::string& version)
{
    return Run({"/usr/bin/python3", "-c",
                "import sys, ezdxf\n"
                "d = ezdxf.new(sys.argv[2]); m = d.modelspace()\n"
                "m.add_line((0, 0), (100, 50)); m.add_circle((50, 25), 20)\n"
                "m.add_polyline2d([(0, 0), (100, 0), (100, 50), (0, 50)], close=True)\n"
                "d.saveas(sys.argv[1])\n",
                path, version})
               .ExitCode == 0;
}

// The records of an enhanced metafile other than its header and its end.
int DrawingRecords(const std::string& emf)
{
    auto u32 = [&](size_t at) {
        return uint32_t(uint8_t(emf[at])) | uint32_t(uint8_t(emf[at + 1])) << 8 | uint32_t(uint8_t(emf[at + 2])) << 16 |
               uint32_t(uint8_t(emf[at + 3])) << 24;
    };
    int n = 0;
    for (size_t at = 0; at + 8 <= emf.size();) {
        uint32_t type = u32(at), size = u32(at + 4);
        if (size < 8)
            break;
        n += type != 1 && type != 14;
        at += size;
    }
    return n;
}

class MadeByTools : public PlotterWindowE2E, public ::testing::WithParamInterface<Made> {};

TEST_P(MadeByTools, OpensWithItsCaptionAndDrawsIntoTheExport)
{
    const Made& m = GetParam();
    std::string file = dir_ / m.name;
    ASSERT_TRUE(m.make(file)) << m.name;
    std::string exported = dir_ / "export.emf";
    // The drawing leaves the window as a metafile; the window then closes with everything.
    ASSERT_TRUE(RunViewer(file, "HpglForm => Menu1\nPopupMenu1 => Wmf1\n" + exported + "\n")) << Log();
    std::vector<std::string> captions = FormCaptions();
    ASSERT_EQ(captions.size(), 1u) << Log();
    EXPECT_TRUE(std::regex_match(captions[0], std::regex(m.caption))) << captions[0];
    // Lines were drawn: records besides the header and the end of the file.
    std::string emf = FileSize(exported) > 44 ? ReadText(exported) : std::string();
    ASSERT_GT(emf.size(), 44u) << Log();
    EXPECT_EQ(emf.substr(40, 4), " EMF");
    EXPECT_GE(DrawingRecords(emf), 3) << m.name;
    EXPECT_EQ(Log().find("Can not Load"), std::string::npos) << Log();
}

INSTANTIATE_TEST_SUITE_P(
    Plots, MadeByTools,
    ::testing::Values(Made{"gnuplot.plt", "Cad Viewer:  PlotSize = A[0-4]:  File = gnuplot\\.plt\\.", Gnuplot},
                      Made{"graph.hpg", "Cad Viewer:  PlotSize = A[0-4]:  File = graph\\.hpg\\.", PlotutilsGraph},
                      Made{"normal.plt", "Cad Viewer:  PlotSize = A[0-4]:  File = normal\\.plt\\.", Hp2xxNormalised},
                      Made{"part.dxf", "Cad Viewer:  File = part\\.dxf\\.",
                           [](const std::string& p) { return Ezdxf(p, "R12"); }}),
    [](const ::testing::TestParamInfo<Made>& info) {
        std::string n;
        for (const char* c = info.param.name; *c; ++c)
            n += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        return n;
    });

// A plot or drawing named on the command line relative to the folder the viewer starts in.
struct RelativeName {
    const char* argument;
    const char* caption;
};

class RelativeNames : public PlotterWindowE2E, public ::testing::WithParamInterface<RelativeName> {};

TEST_P(RelativeNames, OpenWithTheirDrawing)
{
    std::filesystem::create_directories(dir_ / "f");
    WriteText(dir_ / "f/sq.plt", "IN;SP1;PU0,0;PD4000,0;PU0,2000;PD4000,2000;PU0,4000;PD4000,4000;PU;");
    ASSERT_TRUE(Ezdxf(dir_ / "f/part.dxf", "R12"));
    std::string exported = dir_ / "export.emf";
    ASSERT_TRUE(RunViewer(GetParam().argument, "HpglForm => Menu1\nPopupMenu1 => Wmf1\n" + exported + "\n")) << Log();
    EXPECT_EQ(FormCaptions(), std::vector<std::string>{GetParam().caption}) << Log();
    std::string emf = FileSize(exported) > 44 ? ReadText(exported) : std::string();
    ASSERT_GT(emf.size(), 44u) << Log();
    EXPECT_GE(DrawingRecords(emf), 3) << GetParam().argument;
}

INSTANTIATE_TEST_SUITE_P(Folders, RelativeNames,
                         ::testing::Values(RelativeName{"f/sq.plt", "Cad Viewer:  PlotSize = A4:  File = sq.plt."},
                                           RelativeName{"./f/sq.plt", "Cad Viewer:  PlotSize = A4:  File = sq.plt."},
                                           RelativeName{"f/../f/part.dxf", "Cad Viewer:  File = part.dxf."}));

TEST_F(PlotterWindowE2E, ARelativeRootStaysWhereTheViewerStarted)
{
    // The root named relative to the start folder; the drawing lies in a folder of its own,
    // which the plotter window makes the current one.
    std::filesystem::create_directories(root_.base + "/f");
    ASSERT_TRUE(Ezdxf(root_.base + "/f/part.dxf", "R12"));
    std::string exported = dir_ / "export.emf";
    setenv("MORVANTIS_ROOT", "root", 1);
    bool ended = RunViewerIn(root_.base, "f/part.dxf", "HpglForm => Menu1\nPopupMenu1 => Wmf1\n" + exported + "\n");
    setenv("MORVANTIS_ROOT", root_.path.c_str(), 1);
    ASSERT_TRUE(ended) << Log();
    EXPECT_FALSE(std::filesystem::exists(root_.base + "/f/root"));
    EXPECT_GT(FileSize(exported), 44) << Log();
    // The program's settings went into the root the test made.
    TRegistry reg(HKEY_CURRENT_USER);
    ASSERT_TRUE(reg.OpenKeyReadOnly("\\Software\\Halvernik\\Morvantis"));
    EXPECT_EQ(reg.ReadString("Moved"), "0");
}

TEST_F(PlotterWindowE2E, PaperFormatFollowsTheLargestPoint)
{
    // An A4 plot, and one reaching beyond A2.
    WriteText(dir_ / "small.plt", "IN;SP1;PU0,0;PD4000,0,4000,4000;PU;");
    WriteText(dir_ / "large.plt", "IN;SP1;PU0,0;PD30000,20000;PU;");
    for (const char* name : {"small.plt", "large.plt"})
        ASSERT_TRUE(RunViewer(dir_ / name, "HpglForm => Menu1\nPopupMenu1 => Close (All)\n")) << Log();
    EXPECT_EQ(FormCaptions(), (std::vector<std::string>{"Cad Viewer:  PlotSize = A4:  File = small.plt.",
                                                        "Cad Viewer:  PlotSize = A1:  File = large.plt."}));
}

TEST_F(PlotterWindowE2E, PrintsToThePdfFilePrinter)
{
    WriteProfileString("windows", std::string("device"), std::string("PDF file,PDF,FILE:"));
    std::string file = dir_ / "plan.plt";
    ASSERT_TRUE(Gnuplot(file));
    std::string pdf = dir_ / "plan.pdf";
    ASSERT_TRUE(RunViewer(file, "HpglForm => Menu1\nPopupMenu1 => Print1\nOK\n" + pdf + "\n")) << Log();
    ASSERT_GT(FileSize(pdf), 0) << Log();
    EXPECT_EQ(ReadText(pdf).substr(0, 5), "%PDF-");
    // The page holds the plot: dark pixels on it.
    ASSERT_EQ(testsupport::Run({"pdftoppm", "-gray", "-r", "100", "-singlefile", pdf, dir_ / "page"}).ExitCode, 0);
    std::string pgm = ReadText(dir_ / "page.pgm");
    size_t dark = 0;
    // Past the few bytes of the header ("P5", the size, 255).
    for (size_t i = 20; i < pgm.size(); ++i)
        dark += static_cast<unsigned char>(pgm[i]) < 200;
    EXPECT_GT(dark, 500u);
    EXPECT_NE(Log().find("title=Print To File"), std::string::npos) << Log();
}

TEST_F(PlotterWindowE2E, ADroppedBitmapReturnsToTheMainWindow)
{
    ASSERT_EQ(testsupport::Run({"convert", "-size", "40x30", "xc:red", "BMP3:" + (dir_ / "red.bmp")}).ExitCode, 0);
    std::string file = dir_ / "plan.plt";
    WriteText(file, "IN;SP1;PU0,0;PD4000,0,4000,4000;PU;");
    // The drop closes the plotter window without closing the program: the main window comes
    // back with the bitmap and stays, without opening its command line's plot again, so the
    // plotter window is not asked a second time and the viewer ends only when it is told to.
    WriteText(Script(), "HpglForm => Drop=" + (dir_ / "red.bmp") +
                            "\nHpglForm => Menu1\n"
                            "PopupMenu1 => Close (All)\n");
    std::filesystem::remove(Script() + ".pos");
    int error = 0;
    auto p = TProcess::Start(BinPath("Morvantis"), {file}, SW_SHOWNORMAL, dir_.Path().string(), error);
    ASSERT_TRUE(p);
    for (int i = 0; i < 600 && Log().find("answer=Drop=") == std::string::npos && p->Running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_NE(Log().find("answer=Drop=" + (dir_ / "red.bmp")), std::string::npos) << Log();
    // The main window's timer would open the plotter window within a second.
    EXPECT_FALSE(p->WaitForExit(4000)) << Log();
    ::kill(p->Pid(), SIGTERM);
    ASSERT_TRUE(p->WaitForExit(20000));
    EXPECT_EQ(p->ExitCode(), 0);
    std::vector<std::string> captions = FormCaptions();
    ASSERT_EQ(captions.size(), 1u) << Log();
    EXPECT_EQ(captions[0], "Cad Viewer:  PlotSize = A4:  File = plan.plt.");
}

TEST_F(PlotterWindowE2E, TheStartOfAProgramFileIsNoPlot)
{
    // The first 64 KiB of the viewer's own program file under a plot's name.
    std::vector<uint8_t> program = ReadAll(BinPath("Morvantis"));
    ASSERT_GT(program.size(), 65536u);
    program.resize(65536);
    std::string file = dir_ / "program.plt";
    WriteAll(file, program);
    ASSERT_TRUE(RunViewer(file, "HpglForm => Menu1\nPopupMenu1 => Close (All)\n")) << Log();
    // The plot-file converter's own refusal, and no plot.
    EXPECT_NE(Log().find("text=Can not Load program.plt"), std::string::npos) << Log();
    EXPECT_EQ(Log().find("PlotterFormat bigger then A0."), std::string::npos) << Log();
    EXPECT_EQ(FormCaptions(), std::vector<std::string>{"Cad Viewer:  File = ."}) << Log();
}

} // namespace
