#pragma once
// Shared set-up of the plotter tests: a fresh emulated installation, an automation script that
// answers every message box with its default, the plotter unit's state as at program start, and
// a small raster canvas to draw on.

#include "platform/graphics/Bitmap.h"
#include "plotter/HpglForm.h"
#include "plotter/Monitor.h"
#include "plotter/Plotters.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace plottest {

inline void ResetPlotState()
{
    PlotOptionFields = TPlotOptionFields();
    NewPlotSteps();
    HpglIdle = -1;
    HpglProgress.clear();
    HpglUnknownCommand = 0;
    HpglFileCut = 0;
    PlotMaxX = PlotMaxY = PlotMinX = PlotMinY = 0;
    PlotOffsetX = PlotOffsetY = 0;
    PlotCanvasWidth = 2048;
    PlotCanvasHeight = 0;
    UnitsPerPixel = 0;
    PaperFormat.clear();
    PlotScale = 1;
    PlotFactor = 1;
    PlotSpeed = 0;
    PlotOutputPending = 0;
    ResizeRequested = 0;
    PlotTarget.clear();
    PlotInColor = 0;
    PlotPens = {};
    ScaleText.clear();
    // As after the plotter window's first activation: the replay does not centre.
    ViewerOpened = -1;
    ViewerPrintIdle = -1;
    PlotMessagePump = [] {};
}

// The plotter window, its message window and its options window made as the program makes
// them, with no file remembered from an earlier load.
inline void CreatePlotterWindows()
{
    LastGoodFile.clear();
    LastFileDate.clear();
    ViewerCancelled = 0;
    MeasureStep = 0;
    Application->CreateForm(HpglForm);
    Application->CreateForm(MessageForm);
    Application->CreateForm(OptionForm);
}

// Deletes the windows CreatePlotterWindows made, the picture on show first.
inline void DeletePlotterWindows()
{
    HpglForm->Monitor1->PictureControl->Picture().SetGraphic(nullptr);
    delete HpglForm;
    delete MessageForm;
    delete OptionForm;
    HpglForm = nullptr;
    MessageForm = nullptr;
    OptionForm = nullptr;
}

// A parameterised case's name from its description: letters and digits, "_" for the rest.
inline std::string CaseName(const char* what)
{
    std::string n;
    for (const char* p = what; *p; ++p)
        n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return n;
}

class PlotTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetPlotState();
        script_ = dir_ / "answers.txt";
        testsupport::WriteText(script_, "");
        setenv("MORVANTIS_AUTOMATION", script_.c_str(), 1);
        bitmap_.SetSize(2048, 1449);
    }
    void TearDown() override { unsetenv("MORVANTIS_AUTOMATION"); }

    // Writes the bytes as a plot file in the test's folder and loads it.
    std::string Load(const std::string& bytes, const std::string& name = "plot.plt")
    {
        const std::string path = dir_ / name;
        testsupport::WriteText(path, bytes);
        PlotHpglFile(path, bitmap_.Canvas());
        return path;
    }
    std::string AutomationLog() const
    {
        return testsupport::FileSize(script_ + ".log") < 0 ? std::string() : testsupport::ReadText(script_ + ".log");
    }

    testsupport::TempRoot root_;
    testsupport::TempDir dir_{"plotter"};
    std::string script_;
    TBitmap bitmap_;
};

// A pseudo-terminal standing in for the plotter's serial line. The test keeps the slave side
// open in raw mode with XON/XOFF, so that an XOFF sent from the plotter's side holds output.
class FakePlotter {
public:
    FakePlotter()
    {
        char name[256];
        if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0)
            throw std::runtime_error("openpty");
        termios t{};
        tcgetattr(slave_, &t);
        cfmakeraw(&t);
        t.c_iflag |= IXON | IXOFF;
        tcsetattr(slave_, TCSANOW, &t);
        device_ = name;
        reader_ = std::thread([this] { ReadLoop(); });
    }
    ~FakePlotter()
    {
        stop_ = true;
        reader_.join();
        ::close(slave_);
        ::close(master_);
    }
    const std::string& Device() const { return device_; }
    void Send(char c) { ASSERT_EQ(::write(master_, &c, 1), 1); }
    std::string Received()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return received_;
    }
    // Waits until n bytes came or about five seconds passed (a safety stop, not a measurement).
    std::string Await(size_t n)
    {
        for (int i = 0; i < 500 && Received().size() < n; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return Received();
    }

private:
    void ReadLoop()
    {
        while (!stop_) {
            pollfd p{master_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            char buf[4096];
            const ssize_t n = ::read(master_, buf, sizeof buf);
            if (n > 0) {
                std::lock_guard<std::mutex> lock(mutex_);
                received_.append(buf, size_t(n));
            }
        }
    }

    int master_ = -1, slave_ = -1;
    std::string device_;
    std::thread reader_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::string received_;
};

} // namespace plottest
