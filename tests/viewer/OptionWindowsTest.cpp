// The four option windows: the resize window's arithmetic, the rotate window's angle text, and
// each window's answer for its OK and Cancel roads under automation.

#include "platform/base/Exceptions.h"
#include "platform/ui/Forms.h"
#include "tests/support/TestSupport.h"
#include "viewer/GifUnit.h"
#include "viewer/JpgUnit.h"
#include "viewer/ResizeUnit.h"
#include "viewer/RotateUnit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

using namespace testsupport;

namespace {

// Every test gets fresh windows, a fresh root and its own automation script.
class OptionWindows : public ::testing::Test {
protected:
    // The screen and the automation script path are set before Application->Initialize and before
    // the four windows are made, so every window of this test is built under this test's settings.
    void SetUp() override
    {
        setenv("MORVANTIS_SCREEN", "1024x768x24", 1);
        setenv("MORVANTIS_AUTOMATION", script().c_str(), 1);
        Application->Initialize();
        resize = std::make_unique<TResizeForm>();
        rotate = std::make_unique<TRotateForm>();
        gif = std::make_unique<TGifForm>();
        jpg = std::make_unique<TJpgForm>();
    }
    // Unsetting the variable keeps a later test from finding this test's script path.
    void TearDown() override { unsetenv("MORVANTIS_AUTOMATION"); }

    // The script lies in this test's own TempDir, so the answers of one test never reach another.
    std::string script() const { return dir / "script"; }
    void Answer(const std::string& lines) { WriteText(script(), lines); }

    // The resize window shown for a picture of that size, as a person finds it.
    void ShowFor(int w, int h)
    {
        ResizeOrigWidth = w;
        ResizeOrigHeight = h;
        // FormActivate is called directly with the original size in the shared globals, which
        // fills the fields as the activation of a shown window would, without a modal loop.
        resize->FormActivate(resize.get());
    }
    std::string Fields() const
    {
        return resize->Edit1->Text() + " " + resize->Edit2->Text() + " " + resize->Edit3->Text();
    }

    TempRoot root;
    TempDir dir{"options"};
    std::unique_ptr<TResizeForm> resize;
    std::unique_ptr<TRotateForm> rotate;
    std::unique_ptr<TGifForm> gif;
    std::unique_ptr<TJpgForm> jpg;
};

} // namespace

TEST_F(OptionWindows, CalculateFollowsTheEditTypedLast)
{
    struct Case {
        int w, h;
        const char* edit; // "Edit1" percent, "Edit2" width, "Edit3" height
        const char* typed;
        bool keep;          // "Keep aspect ratio"
        const char* fields; // percent, width, height afterwards
        long double scale;
    } cases[] = {
        {200, 100, "Edit2", "150", true, "75 150 75", 0.75L},
        {200, 100, "Edit1", "33", true, "33 66 33", 0.33L},
        {200, 100, "Edit3", "101", true, "101 202 101", 1.01L},
        {10, 5, "Edit1", "50", true, "50 5 2", 0.5L},         // 2.5 rounds to even
        {10, 7, "Edit1", "50", true, "50 5 4", 0.5L},         // 3.5 rounds to even
        {3, 3, "Edit2", "1", true, "33 1 1", 0.33L},          // the height follows the rounded percent
        {200, 100, "Edit2", "150", false, "100 150 100", -1}, // taken as typed
        {200, 100, "Edit1", "50", false, "50 200 100", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.edit) + "=" + c.typed);
        resize->CheckBox1->SetChecked(c.keep);
        ShowFor(c.w, c.h);
        // With -1 set first, a case whose expected scale is -1 proves that Calculate left
        // ResizeScale alone.
        ResizeScale = -1;
        resize->FindChildControl(c.edit)->SetText(c.typed);
        // Typing into an edit marks the window as changed before any calculation.
        EXPECT_TRUE(resize->Changed);
        // The last edit typed drives the others, e.g. 200 x 100 with width 150: 150 / 200 gives 75
        // percent, and the height is 100 x 0.75 = 75. For 3 x 3 with width 1, the percent rounds
        // to 33, so the height is 3 x 0.33 = 0.99, which rounds to 1.
        resize->Calculate();
        EXPECT_EQ(Fields(), c.fields);
        EXPECT_NEAR(double(ResizeScale), double(c.scale), 1e-12);
    }
}

TEST_F(OptionWindows, AnAnimationAlwaysKeepsTheRatioAndFormCloseUndoesItsLayout)
{
    resize->CheckBox1->SetChecked(false);
    // The animation layout shows Panel5 and moves the buttons down to 160. With the keep box
    // cleared, width 100 of 200 still gives 50 percent and height 50.
    resize->AnimationLayout();
    EXPECT_TRUE(resize->Panel5->Visible());
    EXPECT_EQ(resize->Button1->Top(), 160);
    ShowFor(200, 100);
    resize->Edit2->SetText("100");
    resize->Calculate();
    EXPECT_EQ(Fields(), "50 100 50");

    TCloseAction action = caHide;
    // FormClose hides Panel5 and puts both buttons back at 104.
    resize->FormClose(resize.get(), action);
    EXPECT_FALSE(resize->Panel5->Visible());
    EXPECT_EQ(resize->Button1->Top(), 104);
    EXPECT_EQ(resize->Button2->Top(), 104);
}

TEST_F(OptionWindows, RepeatCountIsEnabledOnlyForLooping)
{
    // RepeatLoop starts checked, so the repeat count stays disabled until Loop is chosen. Its
    // colour tells a person whether it is enabled.
    EXPECT_TRUE(resize->RepeatLoop->Checked());
    EXPECT_FALSE(resize->Edit4->Enabled());
    resize->Loop->SetChecked(true);
    EXPECT_TRUE(resize->Edit4->Enabled());
    EXPECT_EQ(resize->Edit4->Color(), clWindow);
    resize->RepeatLoop->SetChecked(true);
    EXPECT_FALSE(resize->Edit4->Enabled());
    EXPECT_EQ(resize->Edit4->Color(), clBtnFace);
}

TEST_F(OptionWindows, SizesThatDivideByZeroOrOverflowAreRefusedAndTheWindowStaysUsable)
{
    struct Case {
        int w, h;
        const char* edit;
        const char* typed;
    } cases[] = {
        {0, 0, "Edit2", "150"},                                               // no percent of a side of 0
        {200, 0, "Edit3", "10"},         {200, 100, "Edit1", "99999999999"},  // no integer
        {200, 100, "Edit2", "12a"},      {5000, 5000, "Edit1", "2000000000"}, // the side would not fit an integer
        {1, 100, "Edit2", "2000000000"},                                      // nor the percent
    };
    // Each bad input throws EConvertError and leaves all three fields as they were. Percent
    // 2000000000 of a 5000 side would be 100000000000, past the integer range. Width 2000000000 of
    // a side of 1 would need a percent of 200000000000.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.edit) + "=" + c.typed);
        ShowFor(c.w, c.h);
        resize->FindChildControl(c.edit)->SetText(c.typed);
        std::string before = Fields();
        EXPECT_THROW(resize->Calculate(), EConvertError);
        EXPECT_EQ(Fields(), before);
        // A corrected edit is noticed and calculated.
        ShowFor(200, 100);
        resize->Edit2->SetText("150");
        resize->Calculate();
        EXPECT_EQ(Fields(), "75 150 75");
    }
    resize->Edit2->SetText("x");
    // The OK button runs the same conversion, so bad text throws there too.
    EXPECT_THROW(resize->Button1Click(resize->Button1), EConvertError);
}

TEST_F(OptionWindows, TheAngleEditShowsTheAbsoluteValueModulo360)
{
    struct Case {
        const char* typed;
        const char* shown;
    } cases[] = {
        {"450", "90"}, {"-90", "90"}, {"360", "0"},         {"359", "359"},         {"-", "0"},   {"", "0"},
        {"abc", "0"},  {"12a", "0"},  {"99999999999", "0"}, {"-2147483648", "128"}, {"720", "0"},
    };
    for (const Case& c : cases) {
        // Text 7 is set first so that each case changes the text, even when the case's own text
        // would be shown unchanged.
        rotate->Edit1->SetText("7");
        // The edit shows the absolute value modulo 360, and anything that is not an integer shows
        // 0. For -2147483648 the absolute value 2147483648 is 360 x 5965232 + 128, so 128 is
        // shown.
        rotate->Edit1->SetText(c.typed);
        EXPECT_EQ(rotate->Edit1->Text(), c.shown) << c.typed;
    }
}

TEST_F(OptionWindows, EachWindowAnswersItsOkAndCancelRoads)
{
    // Each ShowModal takes the next line in order: the window's caption, then the fields to set,
    // then the button to press.
    Answer("Resize => Edit2=150; GO!\n"
           "Resize => Edit2=150; Cancel\n"
           "Rotate Picture => Edit1=450; Rotate\n"
           "Rotate Picture => Edit1=360; Rotate\n"
           "Rotate Picture => Edit1=90; Cancel\n"
           "TransparentColor => CheckBox1=0; Ok\n"
           "TransparentColor => Cancel\n"
           "Jpg => TrackBar=75; Ok\n"
           "Jpg => Cancel\n");
    ResizeOrigWidth = 200;
    ResizeOrigHeight = 100;
    // A 200 x 100 picture with width 150 gives 150 x 75 at scale 0.75.
    resize->ShowModal();
    EXPECT_TRUE(resize->Changed);
    EXPECT_EQ(ResizeNewWidth, 150);
    EXPECT_EQ(ResizeNewHeight, 75);
    EXPECT_EQ(ResizeScale, 0.75L);
    resize->ShowModal();
    EXPECT_FALSE(resize->Changed);

    rotate->ShowModal();
    EXPECT_TRUE(rotate->Ok);
    EXPECT_EQ(rotate->Edit1->Text(), "90");
    rotate->ShowModal();
    EXPECT_FALSE(rotate->Ok); // 360 is read as 0: no turn
    rotate->ShowModal();
    EXPECT_FALSE(rotate->Ok);

    gif->ShowModal();
    EXPECT_TRUE(gif->Ok);
    EXPECT_FALSE(gif->CheckBox1->Checked());
    gif->ShowModal();
    EXPECT_FALSE(gif->Ok);
    EXPECT_FALSE(gif->CheckBox1->Checked()); // kept between showings

    // The JPEG window starts at quality 90 and shows it on Panel2.
    EXPECT_EQ(jpg->TrackBar->Position(), 90);
    EXPECT_EQ(jpg->Panel2->Caption(), "90");
    jpg->ShowModal();
    EXPECT_TRUE(jpg->Ok);
    EXPECT_EQ(jpg->Panel2->Caption(), "75");
    jpg->ShowModal();
    EXPECT_FALSE(jpg->Ok);
    EXPECT_EQ(jpg->TrackBar->Position(), 75); // the last quality stays
}

TEST_F(OptionWindows, EnterActsAsTheirOkButton)
{
    WORD enter = VK_RETURN;
    gif->FormActivate(gif.get());
    // Enter in each window's key handler counts as pressing its OK button.
    gif->FormKeyDown(gif->CheckBox1, enter, TShiftState());
    EXPECT_TRUE(gif->Ok);
    jpg->FormActivate(jpg.get());
    jpg->FormKeyDown(jpg->TrackBar, enter, TShiftState());
    EXPECT_TRUE(jpg->Ok);
    rotate->FormActivate(rotate.get());
    rotate->Edit1->SetText("45");
    rotate->Edit1KeyDown(rotate->Edit1, enter, TShiftState());
    EXPECT_TRUE(rotate->Ok);

    ShowFor(200, 100);
    resize->Edit3->SetText("50");
    // The resize window's Edit1KeyDown handler serves Edit3 too. Height 50 of 100 is 50 percent,
    // which gives width 100.
    resize->Edit1KeyDown(resize->Edit3, enter, TShiftState());
    EXPECT_EQ(ResizeNewWidth, 100);
    EXPECT_EQ(ResizeNewHeight, 50);
}

TEST_F(OptionWindows, TheBorderSwatchTakesTheChosenOrTheBackgroundColour)
{
    // A "#RRGGBB" line would read as a comment: the colour goes as its decimal value.
    Answer(std::to_string(RGB(0x10, 0x20, 0x30)) + "\nCancel\n");
    // The first click takes the decimal colour from the script. The second click meets Cancel, and
    // the swatch falls back to the background colour.
    rotate->Panel1Click(rotate->Panel1);
    EXPECT_EQ(rotate->Panel1->Color(), RGB(0x10, 0x20, 0x30));
    rotate->Panel1Click(rotate->Panel1);
    EXPECT_EQ(rotate->Panel1->Color(), ColorToRGB(clBackground));
    rotate->Panel1->SetColor(clRed);
    // Panel2 resets the swatch to the background colour, whatever colour it held.
    rotate->Panel2Click(rotate->Panel2);
    EXPECT_EQ(rotate->Panel1->Color(), ColorToRGB(clBackground));
}
