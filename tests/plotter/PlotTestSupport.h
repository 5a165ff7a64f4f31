#pragma once
// Shared set-up of the plotter tests: a fresh emulated installation, an automation script that
// answers every message box with its default, the plotter unit's state as at program start, and
// a small raster canvas to draw on.

#include "platform/graphics/Bitmap.h"
#include "plotter/Plotters.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <memory>
#include <string>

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
    PlotTarget.clear();
    PlotInColor = 0;
    PlotPens = {};
    ScaleText.clear();
    // As after the plotter window's first activation: the replay does not centre.
    ViewerOpened = -1;
    ViewerPrintIdle = -1;
    PlotMessagePump = [] {};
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

} // namespace plottest
