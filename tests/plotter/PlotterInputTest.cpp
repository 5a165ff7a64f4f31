// The plotter window and its options window driven by real clicks and keys on a private X
// server: the resize and plot panels' Ok and Plot buttons take clicks; a resize refused for its
// file name, or failed on its folder, names the file and the reason and leaves the next resize
// to write and open its file.

#include "plotter/HpglForm.h"

#include "dxf/DxfView.h"
#include "platform/base/FileUtils.h"
#include "platform/system/IniFiles.h"
#include "plotter/Monitor.h"
#include "plotter/Plotters.h"
#include "tests/plotter/PlotTestSupport.h"
#include "tests/support/XInput.h"
#include "tests/viewer/ViewerFixture.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>

#include <chrono>
#include <filesystem>

using namespace testsupport;

namespace {

const auto* const display = ::testing::AddGlobalTestEnvironment(new xinput::DisplayEnvironment(520 + getpid() % 200));

const char* const SquarePlot = "IN;SP1;PU0,0;PD4000,0,4000,4000,0,4000,0,0;PU;";

class PlotterInput : public ViewerWindow {
protected:
    void SetUp() override
    {
        if (!xinput::DisplayEnvironment::Running())
            GTEST_SKIP() << "no Xvfb or xdotool";
        ViewerWindow::SetUp();
        plottest::ResetPlotState();
        PlotMessagePump = [] { Application->ProcessMessages(); };
        plottest::CreatePlotterWindows();
        // The windows wait for the clicks below, not for answers from a script.
        unsetenv("MORVANTIS_AUTOMATION");
    }
    void TearDown() override
    {
        if (!xinput::DisplayEnvironment::Running())
            return;
        plottest::DeletePlotterWindows();
        ViewerWindow::TearDown();
    }

    // The script's first step: the plotter window shown modally on the plot, as the main
    // window opens it; the next steps run inside its loop.
    xinput::InputScript OnPlot(const std::string& path)
    {
        ViewForm->OpenDialog1->FileName = path;
        CurrentExt = ".PLT";
        PlotFilePending = true;
        xinput::InputScript script;
        // Posted: the script's timer does not fire again while one of its own steps runs.
        script.Then("the plotter window", nullptr, [] { QTimer::singleShot(0, [] { ViewForm->ShowCad(); }); });
        Captioned(script, "Cad Viewer:  PlotSize = A4:  File = " + ExtractFileName(path) + ".");
        return script;
    }

    // Waits for the plotter window's caption, its menu on the bar and no other window on top.
    static void Captioned(xinput::InputScript& script, const std::string& caption)
    {
        script.Then(
            "the caption " + caption,
            [=] {
                return HpglForm->Caption() == caption && HpglForm->Menu1->isVisible() && HpglForm->windowHandle() &&
                       HpglForm->windowHandle()->isExposed() && !OptionForm->isVisible() &&
                       !QApplication::activeModalWidget() && !QApplication::activePopupWidget();
            },
            [] {});
    }

    // "Menu", then an item of its popup.
    static void Menu(xinput::InputScript& script, const std::string& item)
    {
        script.Then(
            "the Menu label", [] { return HpglForm->Menu1->isVisible(); },
            [] { xinput::Click(xinput::Centre(HpglForm->Menu1)); });
        script.ClickMenu(item);
    }

    // The options window on the screen with the panel of the command (a window of the
    // program's own modal loop, with no message box over it).
    static void OptionsShown(xinput::InputScript& script, TPanel* panel)
    {
        script.Then(
            "the options window",
            [=] {
                return OptionForm->isVisible() && OptionForm->windowHandle() &&
                       OptionForm->windowHandle()->isExposed() && panel->isVisible() &&
                       !QApplication::activeModalWidget();
            },
            [] {});
    }

    // A click on a button of the options window, at its centre, as a person clicks it.
    static void ClickOption(xinput::InputScript& script, const std::string& button)
    {
        script.Then(
            "\"" + button + "\" in the options window",
            [=] { return OptionForm->isVisible() && xinput::ButtonOf(OptionForm, button) != nullptr; },
            [=] { xinput::Click(xinput::Centre(xinput::ButtonOf(OptionForm, button))); });
    }

    // Runs the script; the windows it left open (it stopped on the way) are closed, so that
    // their loops end.
    static std::string Run(xinput::InputScript& script)
    {
        QTimer stop;
        stop.setSingleShot(true);
        QObject::connect(&stop, &QTimer::timeout, [] {
            if (OptionForm->isVisible())
                OptionForm->Close();
            if (HpglForm->Visible())
                HpglForm->Close();
        });
        stop.start(60000);
        return script.Run(45000, [] { return !HpglForm->Visible(); });
    }

    // A click into the edit, everything in it selected and the text typed over it.
    static void TypeInto(xinput::InputScript& script, TEdit* edit, const std::string& text)
    {
        script.Then(
            "typing " + text, [=] { return edit->isVisible() && edit->isEnabled(); },
            [=] {
                xinput::Click(xinput::Centre(edit));
                xinput::Key({"ctrl+a"});
                xinput::Type(text);
            });
        script.Then(
            "the typed text", [=] { return edit->Text() == text; }, [] {});
    }

    // Once a message box is on the screen, a grab of the screen for a person to look at (when
    // MORVANTIS_KEEP_SHOTS names a folder for it).
    static void LookAtTheBox(xinput::InputScript& script, const std::string& shot)
    {
        script.Then(
            "a look at the box",
            [] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                return box && box->windowHandle() && box->windowHandle()->isExposed();
            },
            [=] {
                if (const char* keep = std::getenv("MORVANTIS_KEEP_SHOTS"))
                    xinput::GrabScreen(std::string(keep) + "/" + shot);
            });
    }

    // A command of the menu, its panel of the options window, a text typed into one of the
    // panel's fields and a click on one of its buttons.
    static void Options(xinput::InputScript& script, const std::string& command, TPanel* panel, TEdit* edit,
                        const std::string& text, const std::string& button)
    {
        Menu(script, command);
        OptionsShown(script, panel);
        TypeInto(script, edit, text);
        ClickOption(script, button);
    }

    // After a refused resize: the resize panel still up, one of its fields typed over and Ok
    // again, which resizes the plot into resized.plt and opens that.
    static void ResizeAgain(xinput::InputScript& script, TEdit* edit, const std::string& text)
    {
        OptionsShown(script, OptionForm->RezizePanel);
        TypeInto(script, edit, text);
        ClickOption(script, "Ok");
        Captioned(script, "Cad Viewer:  PlotSize = A4:  File = resized.plt.");
    }

    std::string Plot(const std::string& name) const
    {
        std::string path = dir / name;
        WriteText(path, SquarePlot);
        return path;
    }
};

TEST_F(PlotterInput, AResizeRefusedForItsNameLeavesTheNextOneToWriteAndOpenItsFile)
{
    std::string plan = Plot("plan.plt");
    std::string refused;
    xinput::InputScript script = OnPlot(plan);
    Menu(script, "ReSize");
    OptionsShown(script, OptionForm->RezizePanel);
    // Ok with the field's first value, "*.plt": the name is refused while the window stays.
    ClickOption(script, "Ok");
    script.ClickModal("OK", &refused);
    ResizeAgain(script, OptionForm->Edit2, "resized.plt");
    script.Then("a look at the screen", nullptr, [] {
        if (const char* keep = std::getenv("MORVANTIS_KEEP_SHOTS"))
            xinput::GrabScreen(std::string(keep) + "/plotter-resized.png");
    });
    Menu(script, "Close (All)");
    EXPECT_EQ(Run(script), "");

    // The box shows the text's line break as one.
    EXPECT_EQ(refused, "Cannot save " + (dir / "*.plt") + "\nA file name cannot hold the wildcards * and ?.");
    EXPECT_FALSE(std::filesystem::exists(dir / "*.plt"));
    std::string written = FileSize(dir / "resized.plt") > 0 ? ReadText(dir / "resized.plt") : "";
    EXPECT_EQ(written.substr(0, 11), "IN;PU0,0;VS") << written;
    EXPECT_NE(written.find("PD"), std::string::npos) << written;
    EXPECT_EQ(LastGoodFile, dir / "resized.plt");
}

TEST_F(PlotterInput, AResizeFailedOnItsFolderLeavesTheNextOneToWriteAndOpenItsFile)
{
    std::string plan = Plot("plan.plt");
    std::string failed;
    xinput::InputScript script = OnPlot(plan);
    Options(script, "ReSize", OptionForm->RezizePanel, OptionForm->Edit2, "no/such.plt", "Ok");
    // The pass could not make its file: said with the file and the system's reason, and the
    // window stays on its plot.
    script.ClickModal("OK", &failed);
    Captioned(script, "Cad Viewer:  PlotSize = A4:  File = plan.plt.");
    Options(script, "ReSize", OptionForm->RezizePanel, OptionForm->Edit2, "resized.plt", "Ok");
    Captioned(script, "Cad Viewer:  PlotSize = A4:  File = resized.plt.");
    Menu(script, "Close (All)");
    EXPECT_EQ(Run(script), "");

    EXPECT_EQ(failed, "Cannot save " + (dir / "no/such.plt") + "\nNo such file or directory.");
    std::string written = FileSize(dir / "resized.plt") > 0 ? ReadText(dir / "resized.plt") : "";
    EXPECT_EQ(written.substr(0, 11), "IN;PU0,0;VS") << written;
    // The square, centred on the sheet at its own size: the loaded steps were kept for it.
    EXPECT_NE(written.find("PU3960,2200;PD7960,2200;"), std::string::npos) << written;
}

TEST_F(PlotterInput, ThePlotButtonTakesAClick)
{
    std::string plan = Plot("plan.plt");
    const std::string target = dir / "plotted.hpg";
    xinput::InputScript script = OnPlot(plan);
    Menu(script, "Plot");
    OptionsShown(script, OptionForm->PlotPanel);
    script.Then("a look at the screen", nullptr, [] {
        if (const char* keep = std::getenv("MORVANTIS_KEEP_SHOTS"))
            xinput::GrabScreen(std::string(keep) + "/plotter-plot-panel.png");
    });
    // The port field names a file instead of a port.
    TypeInto(script, OptionForm->Edit4, target);
    ClickOption(script, "Plot");
    Captioned(script, "Cad Viewer:  PlotSize = A4:  File = plan.plt.");
    Menu(script, "Close (All)");
    EXPECT_EQ(Run(script), "");
    std::string written = FileSize(target) > 0 ? ReadText(target) : "";
    EXPECT_EQ(written.substr(0, 11), "IN;PU0,0;VS") << written;
}

// A resize at a percentage that takes the plot beyond the coordinates a plotter takes is
// refused while the window stays with its fields; the next percentage resizes.
TEST_F(PlotterInput, AResizeBeyondThePlottersCoordinatesIsRefusedAndTheWindowStays)
{
    std::string plan = Plot("plan.plt");
    std::string refused;
    xinput::InputScript script = OnPlot(plan);
    Menu(script, "ReSize");
    OptionsShown(script, OptionForm->RezizePanel);
    TypeInto(script, OptionForm->Edit2, "resized.plt");
    TypeInto(script, OptionForm->Edit1, "999999999");
    ClickOption(script, "Ok");
    LookAtTheBox(script, "plotter-resize-refused.png");
    script.ClickModal("OK", &refused);
    ResizeAgain(script, OptionForm->Edit1, "200");
    Menu(script, "Close (All)");
    EXPECT_EQ(Run(script), "");

    EXPECT_EQ(refused, "At 999999999 % the plot leaves the plotter's coordinates, -1073741824 to 1073741823 units.");
    // The square at twice its size, centred on the A4 sheet.
    std::string written = FileSize(dir / "resized.plt") > 0 ? ReadText(dir / "resized.plt") : "";
    EXPECT_EQ(written.substr(0, 11), "IN;PU0,0;VS") << written;
    EXPECT_NE(written.find("PU1920,160;PD9920,160;PD9920,8160;"), std::string::npos) << written;
}

// A plot to a port whose device is not there: the box names the port, its device and the
// system's reason, and the window stays on its plot.
TEST_F(PlotterInput, APortThatCannotBeOpenedSaysWhy)
{
    std::string plan = Plot("plan.plt");
    const std::string device = dir / "lp0";
    WriteProfileString("ports", "LPT1:", device);
    std::string failed;
    xinput::InputScript script = OnPlot(plan);
    Options(script, "Plot", OptionForm->PlotPanel, OptionForm->Edit4, "Lpt1", "Plot");
    LookAtTheBox(script, "plotter-port-error.png");
    script.ClickModal("OK", &failed);
    Captioned(script, "Cad Viewer:  PlotSize = A4:  File = plan.plt.");
    Menu(script, "Close (All)");
    EXPECT_EQ(Run(script), "");

    EXPECT_EQ(failed, "Cannot open LPT1 at " + device + "\nNo such file or directory.");
    EXPECT_FALSE(std::filesystem::exists(device));
}

} // namespace
