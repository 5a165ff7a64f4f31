// The HPGL loader: the dialect's rules against the steps and flags it leaves, the whole-file
// and NUL rules, the cache of the loaded file, cancelling, and the replay onto a raster.

#include "platform/base/FileUtils.h"
#include "platform/system/WindowsInstall.h"
#include "tests/plotter/PlotTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace plottest;

namespace {

PlotStep U(int x, int y) { return PlotStep{x, y, 'U'}; }
PlotStep D(int x, int y) { return PlotStep{x, y, 'D'}; }
PlotStep P(TColor c) { return PlotStep{c, 0, 'P'}; }

// The empty A4 sheet the extents start from: its width and round(width x 0.7076).
constexpr int kA4 = 11886, kA4Y = 8411;

struct LoadCase {
    const char* what;
    std::string bytes;
    std::vector<PlotStep> steps;
    bool outside; // marked as outside the dialect
    int minX, minY, maxX, maxY;
};

class HpglLoader : public PlotTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(HpglLoader, StepsAndFlags)
{
    const LoadCase& c = GetParam();
    const std::string path = Load(c.bytes);
    EXPECT_EQ(PlotSteps, c.steps);
    EXPECT_EQ(HpglUnknownCommand, c.outside ? -1 : 0);
    EXPECT_EQ(HpglFileName, c.outside ? std::string() : path);
    EXPECT_EQ(PlotMinX, c.minX);
    EXPECT_EQ(PlotMinY, c.minY);
    EXPECT_EQ(PlotMaxX, c.maxX);
    EXPECT_EQ(PlotMaxY, c.maxY);
    EXPECT_EQ(HpglIdle, -1);
    EXPECT_EQ(PlotFactor, 1);
}

const LoadCase kCases[] = {
    {"two pairs", "IN;PD10,20,30,40;", {D(10, 20), D(30, 40)}, false, 10, 20, 30, 40},
    {"odd number left over", "IN;PD10,20,30;", {D(10, 20)}, false, 10, 20, 10, 20},
    {"blanks anywhere", "IN;P D 1 0 , 2 0 ;", {D(10, 20)}, false, 10, 20, 10, 20},
    {"line breaks", "IN;\r\nPU5,6;\r\nPD7,8;\n", {U(5, 6), D(7, 8)}, false, 7, 8, 7, 8},
    {"negative", "IN;PD-5,-7;", {D(-5, -7)}, false, -5, -7, 0, 0},
    {"no parameters", "IN;PD;PU;", {}, false, kA4, kA4Y, 0, 0},
    {"pen up only: no extents", "IN;PU1,2;PU3,4;", {U(1, 2), U(3, 4)}, false, kA4, kA4Y, 0, 0},
    {"extents from pen-down only", "IN;PU100,100;PD20000,5;", {U(100, 100), D(20000, 5)}, false, kA4, 5, 20000, 5},
    {"VS and PG without effect", "IN;VS30;PG;PD1,2;", {D(1, 2)}, false, 1, 2, 1, 2},
    {"last command without ;", "IN;PD1,1", {}, false, kA4, kA4Y, 0, 0},
    {"NUL ends the plot", std::string("IN;PD1,1;\0PD2,2;", 17), {D(1, 1)}, false, 1, 1, 1, 1},
    {"first command not IN", "PU0,0;PD1,1;", {}, true, kA4, kA4Y, 0, 0},
    {"empty command", "IN;;PD1,1;", {}, true, kA4, kA4Y, 0, 0},
    {"lower case", "IN;pd1,1;", {}, true, kA4, kA4Y, 0, 0},
    {"IN after the first command", "IN;PD1,1;IN;PD2,2;", {D(1, 1)}, true, 1, 1, 1, 1},
    {"unknown command", "IN;PD1,1;CI40;PD2,2;", {D(1, 1)}, true, 1, 1, 1, 1},
    {"fraction", "IN;PD1.5,2;", {}, true, kA4, kA4Y, 0, 0},
    {"exponent", "IN;PD1e3,2;", {}, true, kA4, kA4Y, 0, 0},
    {"sign in the middle", "IN;PD1-2,3;", {}, true, kA4, kA4Y, 0, 0},
    {"beyond 32 bits", "IN;PD99999999999,1;", {}, true, kA4, kA4Y, 0, 0},
    {"empty parameter", "IN;PD10,20,;", {}, true, kA4, kA4Y, 0, 0},
    {"tab kept in the text", "IN;PD\t1,2;", {}, true, kA4, kA4Y, 0, 0},
    {"blank inside the first command", "I N;PD1,2;", {D(1, 2)}, false, 1, 2, 1, 2},
    {"blank after the semicolon", "IN; PD1,2; PU3 ,4;", {D(1, 2), U(3, 4)}, false, 1, 2, 1, 2},
    {"plus sign", "IN;PD+5,6;", {D(5, 6)}, false, 5, 6, 5, 6},
    {"sign without digits", "IN;PD-,6;", {}, true, kA4, kA4Y, 0, 0},
    {"32-bit limits", "IN;PD-2147483648,2147483647;", {D(INT32_MIN, INT32_MAX)}, false, INT32_MIN, kA4Y, 0, INT32_MAX},
    {"one beyond 32 bits", "IN;PD2147483648,1;", {}, true, kA4, kA4Y, 0, 0},
    // Lists long enough to be read eight bytes at a time, with what breaks them inside those.
    {"signs and eight digits in a long list",
     "IN;PD-12,-34,+56,78,12345678,9;",
     {D(-12, -34), D(56, 78), D(12345678, 9)},
     false,
     -12,
     -34,
     12345678,
     78},
    {"fraction in a long list", "IN;PD10,20,1.5,2,30,40;", {}, true, kA4, kA4Y, 0, 0},
    {"sign in the middle of a long list", "IN;PD10,20,1-2,30,40,50;", {}, true, kA4, kA4Y, 0, 0},
    {"empty parameter in a long list", "IN;PD10,20,,30,40,50,60;", {}, true, kA4, kA4Y, 0, 0},
    // Runs longer than eight bytes, with what ends or changes a command at every offset of them.
    {"long runs broken by blanks and line breaks",
     "IN;PD1234567,7654321,1111111,2222222 ,3333333\r\n,4444444;PU12345678,1;",
     {D(1234567, 7654321), D(1111111, 2222222), D(3333333, 4444444), U(12345678, 1)},
     false,
     kA4,
     kA4Y,
     3333333,
     7654321},
    {"NUL inside a long run",
     std::string("IN;PD1234567,7654321;PD11111\0"
                 "11,2;",
                 34),
     {D(1234567, 7654321)},
     false,
     kA4,
     kA4Y,
     1234567,
     7654321},
    {"bytes above 127 before a command",
     "IN;PD1,2;\xFF\xFE\xFD\xFC\xFB\xFA\xF9\xF8PD3,4;",
     {D(1, 2)},
     true,
     1,
     2,
     1,
     2},
};

INSTANTIATE_TEST_SUITE_P(Dialect, HpglLoader, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<LoadCase>& i) { return CaseName(i.param.what); });

struct PenCase {
    const char* bytes;
    bool color;
    std::vector<PlotStep> steps;
};

class HpglPens : public PlotTest, public ::testing::WithParamInterface<PenCase> {};

TEST_P(HpglPens, PenStepsHoldColours)
{
    PlotOptionFields.ColorBtn = GetParam().color;
    Load(GetParam().bytes);
    EXPECT_EQ(PlotSteps, GetParam().steps);
    EXPECT_EQ(HpglUnknownCommand, 0);
}

// The window's design palette: black, red, green, yellow, blue, fuchsia; pen 0 is white.
INSTANTIATE_TEST_SUITE_P(Pens, HpglPens,
                         ::testing::Values(PenCase{"IN;SP3;", true, {P(clGreen)}},
                                           PenCase{"IN;SP3;", false, {P(clBlack)}},
                                           PenCase{"IN;SP2;SP8;SP;", true, {P(clRed), P(clRed), P(clRed)}},
                                           PenCase{"IN;SP0;SP6;", true, {P(clWhite), P(clFuchsia)}},
                                           PenCase{"IN;SP6;SP1;", false, {P(clBlack), P(clBlack)}}));

TEST_F(PlotTest, ProgressCountsTheCommandsEnd)
{
    Load("IN;PD1,1;");
    EXPECT_EQ(HpglProgress, "90%");
}

TEST_F(PlotTest, SameFileAgainOnlyReplays)
{
    const std::string path = Load("IN;PD10,20,30,40;");
    testsupport::WriteText(path, "IN;PD1,1;");
    HpglProgress.clear();
    PlotHpglFile(path, bitmap_.Canvas());
    EXPECT_EQ(PlotSteps, (std::vector<PlotStep>{D(10, 20), D(30, 40)}));
    EXPECT_EQ(HpglProgress, "");
    EXPECT_EQ(PlotMaxX, 30);
    // A new step list forgets the file, so the next load reads it again.
    NewPlotSteps();
    PlotHpglFile(path, bitmap_.Canvas());
    EXPECT_EQ(PlotSteps, std::vector<PlotStep>{D(1, 1)});
}

TEST_F(PlotTest, MissingFileGivesNoStepsButIsRemembered)
{
    const std::string path = dir_ / "none.plt";
    PlotHpglFile(path, bitmap_.Canvas());
    EXPECT_TRUE(PlotSteps.empty());
    EXPECT_EQ(HpglFileName, path);
    EXPECT_EQ(PaperFormat, "A4");
    EXPECT_EQ(HpglIdle, -1);
}

TEST_F(PlotTest, CancelStopsTheScanAndDrawsNothing)
{
    std::string bytes = "IN;";
    for (int i = 0; i < 400; ++i)
        bytes += "PD1,1;";
    int pumps = 0;
    PlotMessagePump = [&] {
        ++pumps;
        HpglIdle = -1;
    };
    Load(bytes);
    EXPECT_EQ(pumps, 1);
    EXPECT_LT(PlotSteps.size(), 100u);
    EXPECT_EQ(HpglFileName, "");
    EXPECT_EQ(HpglUnknownCommand, 0);
    EXPECT_EQ(bitmap_.Canvas().Pixel(0, 0), clWhite);
}

// A file of exactly the loader's limit is read whole; one byte more and the last command (its
// ";" beyond the limit) is never seen, and the user is told the file was cut.
TEST_F(PlotTest, WholeFileLimit)
{
    // "IN;", pen-up moves, blanks, and a last pen-down command whose ";" is the file's last byte.
    auto plot = [](size_t size) {
        std::string b = "IN;";
        while (b.size() + 12 <= size)
            b += "PU1,1;";
        b += std::string(size - b.size() - 6, ' ');
        return b + "PD2,2;";
    };
    const std::string exact = plot(size_t(HpglMaxBytes));
    ASSERT_EQ(exact.size(), size_t(HpglMaxBytes));
    Load(exact, "exact.plt");
    ASSERT_FALSE(PlotSteps.empty());
    EXPECT_EQ(PlotSteps.back(), D(2, 2));
    EXPECT_EQ(HpglFileCut, 0);
    EXPECT_EQ(AutomationLog(), "");

    const std::string longer = plot(size_t(HpglMaxBytes) + 1);
    ASSERT_EQ(longer.size(), size_t(HpglMaxBytes) + 1);
    NewPlotSteps();
    Load(longer, "longer.plt");
    ASSERT_FALSE(PlotSteps.empty());
    EXPECT_EQ(PlotSteps.back(), U(1, 1));
    EXPECT_EQ(HpglFileCut, -1);
    EXPECT_NE(AutomationLog().find("longer.plt is longer than 1023999 bytes"), std::string::npos);

    // A converted copy lies in the Temp folder under the user's file's name: the warning names
    // the copy by its path.
    const std::string copy = GetTempDirectory() + "/short.plt";
    testsupport::WriteText(copy, longer);
    testsupport::WriteText(script_ + ".log", "");
    NewPlotSteps();
    PlotHpglFile(copy, bitmap_.Canvas());
    EXPECT_EQ(HpglFileCut, -1);
    EXPECT_NE(AutomationLog().find("The file " + ExpandFileName(copy) + " is longer than 1023999 bytes"),
              std::string::npos)
        << AutomationLog();

    // A plot that cannot tell its size (a named pipe) is read up to the limit all the same.
    const std::string pipe = GetTempDirectory() + "/piped.plt";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    std::thread writer([&] {
        // Waits at most five seconds for the loader to open the pipe, then gives up.
        int fd = -1;
        for (int i = 0; i < 500 && fd < 0; ++i) {
            fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (fd < 0)
            return;
        ::fcntl(fd, F_SETFL, 0);
        for (size_t done = 0; done < longer.size();) {
            const ssize_t n = ::write(fd, longer.data() + done, longer.size() - done);
            if (n <= 0)
                break;
            done += size_t(n);
        }
        ::close(fd);
    });
    testsupport::WriteText(script_ + ".log", "");
    NewPlotSteps();
    PlotHpglFile(pipe, bitmap_.Canvas());
    writer.join();
    ASSERT_FALSE(PlotSteps.empty());
    EXPECT_EQ(PlotSteps.back(), U(1, 1));
    EXPECT_EQ(HpglFileCut, -1);
}

// The sheet's width spans the canvas and y counts upwards from the canvas's bottom edge.
TEST_F(PlotTest, ReplayFlipsY)
{
    // A4 on 2048 pixels: 11886 / 2048 units a pixel; (1161, 580) lands on (200, 1449 - 100).
    Load("IN;PU0,580;PD1161,580;");
    EXPECT_EQ(PlotCanvasHeight, 1449);
    EXPECT_EQ(bitmap_.Canvas().Pixel(0, 1349), clBlack);
    EXPECT_EQ(bitmap_.Canvas().Pixel(199, 1349), clBlack);
    EXPECT_EQ(bitmap_.Canvas().Pixel(200, 1349), clWhite);
    EXPECT_EQ(bitmap_.Canvas().Pixel(100, 1348), clWhite);
}

TEST_F(PlotTest, ReplayDrawsInPenColours)
{
    Load("IN;SP3;PU0,580;PD1161,580;SP2;PU0,1160;PD1161,1160;");
    EXPECT_EQ(bitmap_.Canvas().Pixel(50, 1349), clGreen);
    EXPECT_EQ(bitmap_.Canvas().Pixel(50, 1249), clRed);
}

TEST_F(PlotTest, ReplayShiftsANegativeMinimumToTheCorner)
{
    // Smallest pen-down point (-1161, 580): shifted by +1161 in x and -580 in y, so the line
    // runs from the corner (0, 1449) to (200, 1349).
    Load("IN;PD-1161,580,0,1160;");
    EXPECT_EQ(PlotOffsetX, 1161);
    EXPECT_EQ(PlotOffsetY, -580);
    EXPECT_EQ(bitmap_.Canvas().Pixel(100, 1399), clBlack);
    // No negative minimum: no shift.
    NewPlotSteps();
    Load("IN;PU10,10;PD20,20;", "b.plt");
    EXPECT_EQ(PlotOffsetX, 0);
    EXPECT_EQ(PlotOffsetY, 0);
}

TEST_F(PlotTest, PrintingCentresOnTheSheet)
{
    ViewerPrintIdle = 0;
    Load("IN;PD0,0,1000,500;");
    // Sheet 11886 wide: (11886 - 1000) / 2 = 5443; height 11886 x 0.7076 = 8410.5: (8410.5 - 500) / 2.
    EXPECT_EQ(PlotOffsetX, 5443);
    EXPECT_EQ(PlotOffsetY, 3955);
}

// A load with a canvas of no width, and an "A>" sheet without width, draw nothing and do not
// divide by zero.
TEST_F(PlotTest, ZeroWidthsAreGuarded)
{
    PlotCanvasWidth = 0;
    Load("IN;PU0,0;PD1000,1000;");
    EXPECT_EQ(UnitsPerPixel, 0);
    EXPECT_EQ(PlotSteps.size(), 2u);
    EXPECT_EQ(bitmap_.Canvas().Pixel(0, 1448), clWhite);

    PlotCanvasWidth = 2048;
    NewPlotSteps();
    Load("IN;PU0,0;PD0,40000;", "tall.plt");
    EXPECT_EQ(PaperFormat, "A>");
    CalcPlotScale();
    EXPECT_GT(UnitsPerPixel, 0);
    EXPECT_NEAR(UnitsPerPixel * 2048 * PaperRatio, 40000, 1);
}

TEST_F(PlotTest, HugeCoordinatesKeepTheirSlope)
{
    // From (0, 0) far to the right and up: the visible start of the line must still run at 45
    // degrees up from the lower left corner.
    Load("IN;PU0,0;PD2000000000,2000000000;");
    for (int i : {10, 100, 500, 1400})
        EXPECT_EQ(bitmap_.Canvas().Pixel(i, 1449 - i), clBlack) << i;
}

} // namespace
