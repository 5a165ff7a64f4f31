// The output pass: the exact HPGL it writes to a file and to a serial port (a pseudo-terminal
// opened here, read by a thread), XON/XOFF holding the port, the time-out, and the targets
// that are refused.

#include "tests/plotter/PlotTestSupport.h"

#include "platform/base/Exceptions.h"
#include "platform/base/FileUtils.h"
#include "platform/system/IniFiles.h"
#include "platform/system/Ports.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

using namespace plottest;

namespace {

// A plot whose smallest pen-down point is (0, 0); pens 2 and 5 and a pen without colour (4 is
// yellow in the window's palette).
const char* kPlot = "IN;SP2;PD0,0,400,800;SP5;PU10,10;SP4;PD2,2;";

class HpglOutput : public PlotTest {
protected:
    // Loads the plot, then runs the output pass over it as the options window would leave it.
    void OutputPass(const std::string& target, double factor, bool color)
    {
        const std::string path = Load(kPlot);
        PlotOptionFields.ColorBtn = color;
        PlotOptionFields.Edit6 = "0";
        PlotOptionFields.Edit7 = "0";
        PlotTarget = target;
        PlotFactor = factor;
        PlotOutputPending = -1;
        PlotHpglFile(path, bitmap_.Canvas());
    }
};

TEST_F(HpglOutput, FileGetsScaledHpgl)
{
    const std::string target = dir_ / "out.plt";
    OutputPass(target, 0.5, false);
    EXPECT_EQ(testsupport::ReadText(target), "IN;PU0,0;VS20;SP1;SP1;PD0,0;PD200,400;SP1;PU5,5;SP1;PD1,1;");
    EXPECT_EQ(HpglIdle, -1);
    EXPECT_EQ(PlotFactor, 1);
    EXPECT_EQ(PlotSteps.size(), 7u);
}

TEST_F(HpglOutput, PenNumbersFollowThePalette)
{
    const std::string target = dir_ / "out.plt";
    PlotSpeed = 30;
    OutputPass(target, 1, true);
    // Pen 2 is red (pen 4 of the plotter), pen 5 blue (2); yellow has no pen and keeps "4".
    EXPECT_EQ(testsupport::ReadText(target), "IN;PU0,0;VS30;SP1;SP4;PD0,0;PD400,800;SP2;PU10,10;SP4;PD2,2;");
}

TEST_F(HpglOutput, OffsetsInMillimetres)
{
    const std::string path = Load("IN;PD40,80,80,80;");
    PlotOptionFields.Edit6 = "2";
    PlotOptionFields.Edit7 = "1";
    PlotTarget = dir_ / "out.plt";
    PlotFactor = 1;
    PlotOutputPending = -1;
    PlotHpglFile(path, bitmap_.Canvas());
    // The smallest point (40, 80) moves to (2 mm, 1 mm) = (80, 40).
    EXPECT_EQ(testsupport::ReadText(PlotTarget), "IN;PU0,0;VS20;SP1;PD80,40;PD120,40;");
}

TEST_F(HpglOutput, RefusedTargetsLeaveNoFileAndThePlotAsItWas)
{
    const struct {
        std::string target;
        std::string message; // the file and the reason
        int code;
    } cases[] = {
        {"*.plt", "Cannot save " + ExpandFileName("*.plt") + "\n\rA file name cannot hold the wildcards * and ?.", 123},
        {dir_ / "a?.plt", "Cannot save " + (dir_ / "a?.plt") + "\n\rA file name cannot hold the wildcards * and ?.",
         123},
        {dir_ / "no/such/folder/x.plt",
         "Cannot save " + (dir_ / "no/such/folder/x.plt") + "\n\rNo such file or directory", 3},
        {dir_.Path().string(), "Cannot save " + dir_.Path().string() + "\n\rIs a directory", 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        NewPlotSteps();
        // As the options window leaves it after a failed pass.
        PlotOutputPending = 0;
        try {
            OutputPass(c.target, 1, true);
            ADD_FAILURE() << "no error";
        } catch (const EInOutError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
            EXPECT_EQ(e.ErrorCode, c.code);
        }
        EXPECT_EQ(HpglIdle, -1);
        EXPECT_EQ(PlotFactor, 1);
        // The plot stays loaded: its steps and its name, for the next pass.
        EXPECT_EQ(HpglFileName, dir_ / "plot.plt");
        EXPECT_EQ(PlotSteps.size(), 7u);
    }
    EXPECT_EQ(testsupport::FileSize("*.plt"), -1);
    // Only the plot itself is in the folder: no temporary file was left behind.
    int files = 0;
    for (auto& e : std::filesystem::directory_iterator(dir_.Path()))
        files += e.is_regular_file() && e.path().filename() != "answers.txt";
    EXPECT_EQ(files, 1);
}

TEST_F(HpglOutput, CancelledPassKeepsTheOldFile)
{
    const std::string target = dir_ / "out.plt";
    testsupport::WriteText(target, "old");
    std::string bytes = "IN;";
    for (int i = 0; i < 400; ++i)
        bytes += "PD1,1;";
    const std::string path = Load(bytes);
    PlotMessagePump = [] { HpglIdle = -1; };
    PlotTarget = target;
    PlotOutputPending = -1;
    PlotHpglFile(path, bitmap_.Canvas());
    EXPECT_EQ(testsupport::ReadText(target), "old");
    EXPECT_EQ(HpglIdle, -1);
    // The loaded plot stays whole for the next pass.
    EXPECT_EQ(HpglFileName, path);
    EXPECT_EQ(PlotSteps.size(), 400u);
}

TEST_F(HpglOutput, APassThatFailedOnItsTargetLeavesTheNextOneToWrite)
{
    EXPECT_THROW(OutputPass(dir_ / "no/such/folder/x.plt", 1, true), EInOutError);
    PlotOutputPending = 0;
    // The next pass over the loaded plot, as the options window starts it again.
    PlotTarget = dir_ / "out.plt";
    PlotOutputPending = -1;
    PlotHpglFile(HpglFileName, bitmap_.Canvas());
    EXPECT_EQ(testsupport::ReadText(dir_ / "out.plt"), "IN;PU0,0;VS20;SP1;SP4;PD0,0;PD400,800;SP2;PU10,10;SP4;PD2,2;");
}

TEST_F(HpglOutput, NameOfAPortIsNeverAFile)
{
    const std::string target = dir_ / "lpt1.plt";
    WriteProfileString("ports", "LPT1:", std::string(dir_ / "no-such-device"));
    EXPECT_THROW(OutputPass(target, 1, true), EInOutError);
    EXPECT_EQ(testsupport::FileSize(target), -1);
    EXPECT_EQ(testsupport::FileSize(dir_ / "no-such-device"), -1);
}

// A port that cannot be opened is named with its device and the system's reason, as a file
// that cannot be written is.
TEST_F(HpglOutput, PortThatCannotBeOpenedSaysWhy)
{
    const struct {
        std::string device;
        std::string reason;
        int code;
    } cases[] = {
        {dir_ / "no-such-device", "No such file or directory", 2},
        {dir_.Path().string(), "Is a directory", 29},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        WriteProfileString("ports", "LPT2:", c.device);
        try {
            OutputPass("Lpt2", 1, true);
            ADD_FAILURE() << "no error";
        } catch (const EInOutError& e) {
            EXPECT_EQ(std::string(e.what()), "Cannot open LPT2 at " + c.device + "\n\r" + c.reason);
            EXPECT_EQ(e.ErrorCode, c.code);
        }
        EXPECT_EQ(HpglIdle, -1);
    }
}

const std::string kExpectedOnPort = "IN;PU0,0;VS20;SP1;SP4;PD0,0;PD400,800;SP2;PU10,10;SP4;PD2,2;";

TEST_F(HpglOutput, SerialPortGetsTheExactBytes)
{
    FakePlotter plotter;
    WriteProfileString("ports", "COM2:", plotter.Device() + ",19200,e,7,2,x");
    const TPortSettings s = ReadPortSettings("com2");
    EXPECT_EQ(s.Device, plotter.Device());
    EXPECT_EQ(s.Speed, 19200);
    EXPECT_EQ(s.Parity, 'e');
    EXPECT_EQ(s.DataBits, 7);
    EXPECT_EQ(s.StopBits, 2);
    EXPECT_EQ(s.Flow, 'x');
    OutputPass("Com2", 1, true);
    EXPECT_EQ(plotter.Await(kExpectedOnPort.size()), kExpectedOnPort);
}

TEST_F(HpglOutput, XoffHoldsThePortUntilXon)
{
    FakePlotter plotter;
    WriteProfileString("ports", "COM1:", plotter.Device() + ",9600,n,8,1,x");
    plotter.Send('\x13');
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // While the port is held the user interface keeps running; after a while the plotter lets
    // the bytes through.
    int pumps = 0;
    std::string whileHeld = "unset";
    PlotMessagePump = [&] {
        if (++pumps == 10) {
            whileHeld = plotter.Received();
            plotter.Send('\x11');
        }
    };
    OutputPass("COM1", 1, true);
    EXPECT_GE(pumps, 10);
    EXPECT_EQ(whileHeld, "");
    EXPECT_EQ(plotter.Await(kExpectedOnPort.size()), kExpectedOnPort);
}

TEST_F(HpglOutput, HeldPortTimesOut)
{
    FakePlotter plotter;
    WriteProfileString("ports", "COM3:", plotter.Device());
    WriteProfileString("windows", "TransmissionRetryTimeout", std::string("1"));
    plotter.Send('\x13');
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    int pumps = 0;
    PlotMessagePump = [&] { ++pumps; };
    try {
        OutputPass("com3:", 1, true);
        ADD_FAILURE() << "no time-out";
    } catch (const EInOutError& e) {
        EXPECT_EQ(e.ErrorCode, 121);
        EXPECT_EQ(std::string(e.what()),
                  "Cannot write to COM3 at " + plotter.Device() + "\n\rThe port took no data for 1 seconds");
    }
    EXPECT_GT(pumps, 5);
    EXPECT_EQ(HpglIdle, -1);
    EXPECT_EQ(plotter.Received(), "");
}

struct PortNameCase {
    const char* name;
    const char* port;
};

TEST(PortNames, LikeWindows)
{
    const PortNameCase cases[] = {
        {"Lpt1", "LPT1"},
        {"lpt2", "LPT2"},
        {"COM1", "COM1"},
        {"Com4:", "COM4"},
        {"/home/u/plots/com3.plt", "COM3"},
        {"LPT1:.txt", "LPT1"},
        {"Com5", ""},
        {"lpt", ""},
        {"xlpt1", ""},
        {"/dev/lp0", ""},
        {"plan.plt", ""},
        {"", ""},
    };
    for (const PortNameCase& c : cases)
        EXPECT_EQ(PortOfName(c.name), c.port) << c.name;
}

TEST(PortSettings, DefaultsAndWindowsForm)
{
    testsupport::TempRoot root;
    EXPECT_EQ(ReadPortSettings("Lpt2").Device, "/dev/lp1");
    EXPECT_FALSE(ReadPortSettings("Lpt2").Serial);
    const TPortSettings com = ReadPortSettings("Com4");
    EXPECT_EQ(com.Device, "/dev/ttyS3");
    EXPECT_TRUE(com.Serial);
    EXPECT_EQ(com.Speed, 9600);
    EXPECT_EQ(com.Parity, 'n');
    EXPECT_EQ(com.DataBits, 8);
    EXPECT_EQ(com.StopBits, 1);
    EXPECT_EQ(com.Flow, 'x');
    EXPECT_EQ(com.TimeoutSeconds, 45);
    // The Windows form without a device keeps the default device; "p" is RTS/CTS, no fifth field
    // keeps XON/XOFF, an empty one means none; an unusable speed keeps its default.
    WriteProfileString("ports", "COM1:", std::string("2400,o,8,1,p"));
    EXPECT_EQ(ReadPortSettings("com1").Device, "/dev/ttyS0");
    EXPECT_EQ(ReadPortSettings("com1").Speed, 2400);
    EXPECT_EQ(ReadPortSettings("com1").Parity, 'o');
    EXPECT_EQ(ReadPortSettings("com1").Flow, 'p');
    WriteProfileString("ports", "COM1:", std::string("/dev/ttyUSB0,1234,n,8,1,"));
    EXPECT_EQ(ReadPortSettings("com1").Device, "/dev/ttyUSB0");
    EXPECT_EQ(ReadPortSettings("com1").Speed, 9600);
    EXPECT_EQ(ReadPortSettings("com1").Flow, 0);
    EXPECT_THROW(ReadPortSettings("Com9"), EInOutError);
}

} // namespace
