// The plotter options window: percentages and target formats, the pen palette, the scale, the
// port cycle, the refusal of a percentage of 0, and its values through the settings store into
// the output pass.

#include "tests/plotter/PlotTestSupport.h"
#include "tests/ui/UiTestSupport.h"

#include "platform/base/Exceptions.h"
#include "platform/base/FileUtils.h"
#include "platform/base/SysUtils.h"
#include "platform/system/IniFiles.h"
#include "plotter/PlotOptions.h"
#include "viewer/Helpers.h"

#include <gtest/gtest.h>

using namespace plottest;
using PlotOptions::TOptionForm;

namespace {

::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new uitest::UiEnvironment);

class OptionFormTest : public PlotTest {
protected:
    void SetUp() override
    {
        PlotTest::SetUp();
        form_ = std::make_unique<TOptionForm>();
    }
    void Activate(uint8_t mode)
    {
        OptionMode = mode;
        form_->FormActivate(form_.get());
    }
    std::unique_ptr<TOptionForm> form_;
};

TEST_F(OptionFormTest, FormatButtonStepsToTheNextSheet)
{
    // A plot 40000 units wide lies on A0.
    PaperFormat = "A0";
    PlotMaxX = 40000;
    PlotMinX = 0;
    Activate(1);
    EXPECT_TRUE(form_->RezizePanel->Visible());
    EXPECT_TRUE(form_->OffsetPanel->Visible());
    EXPECT_EQ(form_->ClientWidth(), 360);
    form_->FormatBtn->SetChecked(true);
    EXPECT_TRUE(form_->FormatBtns1->Checked());
    EXPECT_FALSE(form_->Edit1->Enabled());
    form_->Button11Click(form_->Button11);
    EXPECT_EQ(PaperFormat, "A1");
    EXPECT_EQ(form_->Edit1->Text(), "71");
    EXPECT_EQ(form_->Edit3->Text(), "71");
    EXPECT_EQ(form_->FormatBtns1->Caption(), "Plot From A0 To A1");
    EXPECT_EQ(form_->FormatBtn->Caption(), "Resize Form A0 To A1");
    EXPECT_EQ(ReadSetting("FormatSize"), "A1");
    // Cancel brings the sheet of the loaded plot back.
    form_->Button8Click(form_->Button8);
    EXPECT_EQ(PaperFormat, "A0");
}

TEST_F(OptionFormTest, PercentPicksTheSheetThatHoldsTheScaledPlot)
{
    PaperFormat = "A0";
    PlotMaxX = 40000;
    PlotMinX = 0;
    Activate(2);
    EXPECT_TRUE(form_->PlotPanel->Visible());
    form_->Edit3->SetText("50");
    EXPECT_EQ(form_->Edit1->Text(), "50");
    EXPECT_EQ(PaperFormat, "A2");
    EXPECT_EQ(PlotOptionFields.Edit1, "50");
}

TEST_F(OptionFormTest, PenPaletteCycles)
{
    Activate(3);
    EXPECT_TRUE(form_->PalletPanel->Visible());
    EXPECT_FALSE(form_->OffsetPanel->Visible());
    EXPECT_EQ(form_->ClientWidth(), 193);
    // Pen 4 is yellow after Restore, which is not in the cycle.
    form_->Button4Click(form_->Button4);
    form_->P1Click(form_->P[3]);
    EXPECT_EQ(form_->P[3]->Color(), clYellow);
    form_->P1Click(form_->P[0]);
    EXPECT_EQ(form_->P[0]->Color(), clBlue);
    EXPECT_EQ(PlotPens[1], clBlue);
    EXPECT_EQ(PlotOptionFields.PenPanels[0], clBlue);
    const TColor cycle[] = {clBlack, clBlue, clGreen, clRed, clFuchsia, clAqua, clBlack};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(NextPenColor(cycle[i]), cycle[i + 1]);
}

TEST_F(OptionFormTest, ScaleFields)
{
    const struct {
        const char *a, *b;
        double scale;
        const char *percent, *text;
    } cases[] = {
        {"2", "1", 0.5, "50", "Scale = 2 : 1"},
        {"1", "2", 2, "200", "Scale = 1 : 0.5"},
        {"0", "1", 1, "100", "Scale = 1 : 1"},
        {"1", "x", 1, "100", "Scale = 1 : 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.a + std::string(":") + c.b);
        Activate(4);
        form_->Edit8->SetText(c.a);
        form_->Edit9->SetText(c.b);
        form_->Button6Click(form_->Button6);
        EXPECT_DOUBLE_EQ(PlotScale, c.scale);
        EXPECT_EQ(form_->Edit1->Text(), c.percent);
        EXPECT_EQ(ScaleText, c.text);
        EXPECT_FALSE(form_->ScalePanel->Visible());
    }
}

TEST_F(OptionFormTest, PortCycle)
{
    const char* order[] = {"Lpt1", "Lpt2", "Com1", "Com2", "Com3", "Com4", "Lpt1"};
    for (int i = 0; i < 6; ++i) {
        form_->Edit4->SetText(order[i]);
        form_->UpDown1Click(form_->UpDown1, btNext);
        EXPECT_EQ(form_->Edit4->Text(), order[i + 1]);
    }
    form_->Edit4->SetText("COM9");
    form_->UpDown1Click(form_->UpDown1, btPrev);
    EXPECT_EQ(form_->Edit4->Text(), "Lpt1");
}

TEST_F(OptionFormTest, PercentageOfZeroIsRefused)
{
    Activate(2);
    form_->Edit3->SetText("0");
    EXPECT_THROW(form_->OkBtnClick(form_->PlotBtn), EConvertError);
    form_->Edit3->SetText("50");
    form_->Edit5->SetText("fast");
    EXPECT_THROW(form_->OkBtnClick(form_->PlotBtn), EConvertError);
    EXPECT_EQ(PlotOutputPending, 0);
    EXPECT_TRUE(form_->PlotPanel->Visible());
}

// A percentage whose plot would leave the coordinates a plotter takes is refused like one of
// 0: the window stays with its fields and nothing is pending. The plot draws a 4000 units
// square and moves the pen 100000 units left of it: at 1100000 % that move is beyond the range.
TEST_F(OptionFormTest, PercentageBeyondThePlottersCoordinatesIsRefused)
{
    Load("IN;PU0,0;PD4000,0,4000,4000,0,4000,0,0;PU-100000,0;");
    const struct {
        uint8_t mode;
        const char* percent;
        bool refused;
    } cases[] = {
        {1, "999999999", true},
        {2, "999999999", true},
        {1, "1000000", false},
        {1, "1100000", true},
        // Far past every sheet: the sheet chosen while it is typed is "A>".
        {1, "1e20", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.percent);
        PlotOutputPending = 0;
        Activate(c.mode);
        (c.mode == 1 ? form_->Edit1 : form_->Edit3)->SetText(c.percent);
        form_->Edit6->SetText("0");
        form_->Edit7->SetText("0");
        form_->Edit2->SetText(dir_ / "resized.plt");
        TObject* button = c.mode == 1 ? form_->OkBtn : form_->PlotBtn;
        if (c.refused) {
            try {
                form_->OkBtnClick(button);
                ADD_FAILURE() << "not refused";
            } catch (const EConvertError& e) {
                EXPECT_EQ(std::string(e.what()), std::string("At ") + c.percent +
                                                     " % the plot leaves the plotter's coordinates, -1073741824 "
                                                     "to 1073741823 units");
            }
            EXPECT_EQ(PlotOutputPending, 0);
            EXPECT_EQ(form_->Edit6->Text(), "0");
            EXPECT_TRUE((c.mode == 1 ? form_->RezizePanel : form_->PlotPanel)->Visible());
        } else {
            form_->OkBtnClick(button);
            EXPECT_EQ(PlotOutputPending, -1);
        }
    }
    // No percentage put up a box of its own while it was entered.
    EXPECT_EQ(AutomationLog(), "");
}

TEST_F(OptionFormTest, OffsetsAreDividedByTheFactor)
{
    Activate(2);
    form_->Edit3->SetText("50");
    form_->Edit6->SetText("10");
    form_->Edit7->SetText("3");
    form_->OkBtnClick(form_->PlotBtn);
    EXPECT_EQ(PlotFactor, 0.5);
    EXPECT_EQ(PlotOptionFields.Edit6, "20");
    EXPECT_EQ(PlotOptionFields.Edit7, "6");
    EXPECT_EQ(PlotTarget, "Lpt1");
    EXPECT_EQ(PlotOutputPending, -1);
    EXPECT_EQ(ResizeRequested, 0);
}

// The stored options come back on activation, reach the output pass (port, speed, pens) and
// are stored again on close.
TEST_F(OptionFormTest, SettingsRoundTripIntoTheOutputPass)
{
    FakePlotter plotter;
    WriteProfileString("ports", "COM2:", plotter.Device());
    StoreSetting("Port", "Com2");
    StoreSetting("Speed", "45");
    // Pen 1 blue, pen 2 aqua, the rest as designed.
    const TColor pens[6] = {clBlue, clAqua, clGreen, clYellow, clBlue, clFuchsia};
    for (int i = 0; i < 6; ++i)
        StoreSetting("Pen" + IntToStr(i + 1), IntToStr(pens[i]));
    StoreSetting("Color", "1");
    Load("IN;SP1;PD0,0,40,40;SP2;PU0,0;");

    PlotOptions::OptionForm = form_.get();
    uitest::Script script("OptionForm => PlotBtn\n");
    ShowPlotOptions(2);
    PlotOptions::OptionForm = nullptr;
    // Centred on the A4 sheet: (11886 - 40) / 2 units = 148 mm, (8410.5 - 40) / 2 = 105 mm.
    const std::string expected = "IN;PU0,0;VS45;SP1;SP2;PD5920,4200;PD5960,4240;SP6;PU5920,4200;";
    EXPECT_EQ(plotter.Await(expected.size()), expected);
    EXPECT_EQ(PlotOutputPending, 0);
    EXPECT_EQ(ReadSetting("Port"), "Com2");
    EXPECT_EQ(ReadSetting("Speed"), "45");
    EXPECT_EQ(ReadSetting("Pen2"), IntToStr(clAqua));
    EXPECT_EQ(ReadSetting("Color"), "1");
}

// A target that is no file name (the resize panel's default "*.plt") is refused by Ok with the
// file and the reason, while the window stays: nothing pending, no resize to open and no file
// of that name.
TEST_F(OptionFormTest, WildcardNameIsNeverAFile)
{
    Load("IN;PD0,0,40,40;");
    PlotOptions::OptionForm = form_.get();
    uitest::Script script("OptionForm => OkBtn\n");
    ShowPlotOptions(1);
    PlotOptions::OptionForm = nullptr;
    EXPECT_NE(script.Log().find("text=Cannot save " + ExpandFileName("*.plt") +
                                "\\n\\rA file name cannot hold the wildcards * and ?."),
              std::string::npos)
        << script.Log();
    EXPECT_EQ(PlotOutputPending, 0);
    EXPECT_EQ(ResizeRequested, 0);
    EXPECT_EQ(testsupport::FileSize("*.plt"), -1);
    EXPECT_EQ(HpglIdle, -1);
}

} // namespace
