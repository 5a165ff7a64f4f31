// The slide show over a folder (its order, one picture every 50 ticks of the 100 ms timer on a
// clock the test moves), the screen saver off while it runs and back afterwards, the backdrop,
// and the arrow keys' guard on the viewer's tick count.

#include "platform/base/FileUtils.h"
#include "platform/system/IniFiles.h"
#include "tests/viewer/ViewerFixture.h"
#include "viewer/TickClock.h"
#include "viewer/Wallpaper.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

using namespace testsupport;

namespace {

class SlideShow : public ViewerWindow {
protected:
    void SetUp() override
    {
        ViewerWindow::SetUp();
        ForceDirectories(GetWindowsDir() + "/Temp");
        // The test drives the timer itself, on its own clock.
        ViewForm->Timer2->SetEnabled(false);
        SavedScreenSaver.clear();
    }
    void TearDown() override
    {
        SetViewerTickCount({});
        ViewerWindow::TearDown();
    }

    // Moves the clock by one timer interval and lets the timer tick.
    void Tick()
    {
        clock.Advance(100);
        ViewForm->Timer2Timer(ViewForm->Timer2);
    }

    static std::string SystemIniSaver() { return GetPrivateProfileString("Boot", "SCRNSAVE.EXE", "", "system.ini"); }

    FakeClock clock;
};

} // namespace

TEST_F(SlideShow, ShowsTheFolderInItsOrderEveryFiveSecondsWithoutScreenSaverAndPutsItBack)
{
    for (const char* name : {"b.bmp", "A.bmp", "c.BMP", "D.bmp"})
        Bitmap(name, 10 + int(name[0] % 7), 10, pf24bit);
    WriteText(dir / "notes.txt", "not a picture");
    TIniFile("system.ini").WriteString("boot", "SCRNSAVE.EXE", "/x/ssaver.scr");
    Open(dir / "A.bmp");
    ASSERT_EQ(ViewForm->FileListBox.Count(), 4);

    ViewForm->Desktop1Click(ViewForm->SlideShow1);
    EXPECT_TRUE(SlideShowOn);
    EXPECT_TRUE(BGForm->Visible());
    EXPECT_EQ(ViewForm->FormStyle(), fsStayOnTop);

    // Which picture is on show at each step of the clock.
    std::vector<std::pair<uint64_t, std::string>> shown;
    uint64_t start = clock.Now();
    std::string last = CurrentFileName;
    while (clock.Now() - start < 21000) {
        Tick();
        if (CurrentFileName != last) {
            last = CurrentFileName;
            shown.emplace_back(clock.Now() - start, ExtractFileName(last));
            EXPECT_EQ(SystemIniSaver(), "None");
        }
    }
    std::vector<std::pair<uint64_t, std::string>> expected = {
        {5000, "b.bmp"}, {10000, "c.BMP"}, {15000, "D.bmp"}, {20000, "A.bmp"}};
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(SavedScreenSaver, "/x/ssaver.scr");

    // Any key ends the show; the next tick puts the screen saver, the window and the backdrop
    // back.
    WORD key = 'X';
    ViewForm->FormKeyDown(ViewForm, key, {});
    EXPECT_FALSE(SlideShowOn);
    Tick();
    EXPECT_EQ(SystemIniSaver(), "/x/ssaver.scr");
    std::string reg;
    ReadRegString(HKEY_CURRENT_USER, "\\Control Panel\\Desktop", "SCRNSAVE.EXE", reg);
    EXPECT_EQ(reg, "/x/ssaver.scr");
    EXPECT_EQ(ViewForm->FormStyle(), fsNormal);
    EXPECT_FALSE(BGForm->Visible());
    EXPECT_FALSE(ScreenSaverPending());
}

TEST_F(SlideShow, APictureThatCannotBeShownIsPassedOver)
{
    Bitmap("a.bmp", 11, 10, pf24bit);
    WriteText(dir / "b.bmp", "BM but not a bitmap");
    Bitmap("c.bmp", 13, 10, pf24bit);
    Answer(""); // the broken picture's message takes its default
    Open(dir / "a.bmp");
    ASSERT_EQ(ViewForm->FileListBox.Count(), 3);
    ViewForm->Desktop1Click(ViewForm->SlideShow1);
    std::vector<std::string> shown;
    std::string last = CurrentFileName;
    uint64_t start = clock.Now();
    while (clock.Now() - start < 20000) {
        Tick();
        if (CurrentFileName != last) {
            last = CurrentFileName;
            shown.push_back(ExtractFileName(last));
        }
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"b.bmp", "c.bmp", "a.bmp", "b.bmp"}));
    SlideShowOn = false;
    Tick();
}

TEST_F(SlideShow, AClickOnTheBackdropEndsTheShowAndClosingDuringAShowPutsTheScreenSaverBack)
{
    Bitmap("one.bmp", 20, 20, pf24bit);
    TIniFile("system.ini").WriteString("boot", "SCRNSAVE.EXE", "/x/ssaver.scr");
    Open(dir / "one.bmp");
    ViewForm->Desktop1Click(ViewForm->SlideShow1);
    for (int i = 0; i < 120; ++i)
        Tick();
    // A folder of one picture: the show runs and the picture stays.
    EXPECT_EQ(CurrentFileName, dir / "one.bmp");
    EXPECT_EQ(SystemIniSaver(), "None");
    BGForm->FormClick(BGForm);
    EXPECT_FALSE(SlideShowOn);

    // Closed before the next tick: the screen saver comes back all the same.
    TCloseAction action = caFree;
    ViewForm->FormClose(ViewForm, action);
    EXPECT_EQ(SystemIniSaver(), "/x/ssaver.scr");
}

TEST_F(SlideShow, AMouseButtonDuringTheShowOnlyEndsIt)
{
    Bitmap("one.bmp", 20, 20, pf24bit);
    Open(dir / "one.bmp");
    ViewForm->Desktop1Click(ViewForm->SlideShow1);
    ViewForm->FormMouseDown(ViewForm, mbRight, {}, 5, 5);
    EXPECT_FALSE(SlideShowOn);
    EXPECT_EQ(Log(), ""); // no menu opened
}

TEST_F(SlideShow, HoweverTheShowEndsNextAndPreviousGoToTheNeighboursOfThePictureOnShow)
{
    for (const char* name : {"a.bmp", "b.bmp", "c.bmp", "d.bmp"})
        Bitmap(name, 20, 20, pf24bit);
    const std::pair<const char*, std::function<void()>> endings[] = {
        {"a key",
         [] {
             WORD key = VK_ESCAPE;
             ViewForm->FormKeyDown(ViewForm, key, {});
         }},
        {"a click", [] { ViewForm->FormMouseDown(ViewForm, mbLeft, {}, 5, 5); }},
        {"the picture menu", [] { ViewForm->PopupMenu1Popup(ViewForm->PopupMenu1); }},
        {"a click on the backdrop", [] { BGForm->FormClick(BGForm); }},
        {"a key on the backdrop",
         [] {
             WORD key = VK_ESCAPE;
             BGForm->FormKeyDown(BGForm, key, {});
         }},
    };
    for (const auto& [way, end] : endings)
        for (int steps : {0, 1}) {
            SCOPED_TRACE(std::string(way) + " after " + std::to_string(steps) + " steps");
            Open(dir / "a.bmp");
            ViewForm->Desktop1Click(ViewForm->SlideShow1);
            for (int i = 0; i < 50 * steps; ++i)
                Tick();
            const std::string onShow = steps ? "b.bmp" : "a.bmp", next = steps ? "c.bmp" : "b.bmp";
            ASSERT_EQ(ExtractFileName(CurrentFileName), onShow);
            end();
            EXPECT_FALSE(SlideShowOn);
            ViewForm->Desktop1Click(ViewForm->NextPicture1);
            EXPECT_EQ(ExtractFileName(CurrentFileName), next);
            ViewForm->Desktop1Click(ViewForm->PrevPicture1);
            EXPECT_EQ(ExtractFileName(CurrentFileName), onShow);
            Tick();
        }
}

TEST_F(SlideShow, AnArrowKeyOpensOnePictureAndIgnoresKeysUntil250MillisecondsHavePassed)
{
    for (const char* name : {"a.bmp", "b.bmp", "c.bmp"})
        Bitmap(name, 20, 20, pf24bit);
    Open(dir / "c.bmp");
    // The wait reads the clock over and over; time passes 10 ms a read, and a second Right key
    // arrives during the wait.
    int reads = 0;
    uint64_t pressed = 0, released = 0;
    SetViewerTickCount([&] {
        clock.Advance(10);
        if (++reads == 3) {
            WORD again = VK_RIGHT;
            ViewForm->FormKeyDown(ViewForm, again, {});
        }
        return uint32_t(clock.Now());
    });
    WORD key = VK_RIGHT;
    pressed = clock.Now();
    ViewForm->FormKeyDown(ViewForm, key, {});
    released = clock.Now();
    // Right on the last picture opens the first, once.
    EXPECT_EQ(CurrentFileName, dir / "a.bmp");
    EXPECT_FALSE(ViewForm->KeyGuard);
    EXPECT_GE(released - pressed, 250u);

    key = VK_LEFT;
    ViewForm->FormKeyDown(ViewForm, key, {});
    EXPECT_EQ(CurrentFileName, dir / "c.bmp");
    EXPECT_FALSE(ViewForm->KeyGuard);
}

TEST_F(SlideShow, ArrowKeysDoNothingWithoutPictures)
{
    WORD key = VK_RIGHT;
    ViewForm->FormKeyDown(ViewForm, key, {});
    key = VK_DOWN;
    ViewForm->FormKeyDown(ViewForm, key, {});
    EXPECT_EQ(CurrentFileName, "");
    EXPECT_FALSE(ViewForm->KeyGuard);
}

TEST_F(SlideShow, TheGaugeShowsLoadProgressAndStaysAwayDuringTheShow)
{
    EXPECT_EQ(ViewForm->Gauge->Kind(), gkPie);
    ViewForm->Image1Progress(ViewForm->Image1, psRunning, 40, false, TRect{}, "");
    EXPECT_TRUE(ViewForm->Panel3->Visible());
    EXPECT_EQ(ViewForm->Gauge->Progress(), 40);
    ViewForm->Image1Progress(ViewForm->Image1, psEnding, 100, false, TRect{}, "");
    EXPECT_FALSE(ViewForm->Panel3->Visible());
    SlideShowOn = true;
    ViewForm->Image1Progress(ViewForm->Image1, psRunning, 50, false, TRect{}, "");
    EXPECT_FALSE(ViewForm->Panel3->Visible());
    EXPECT_EQ(ViewForm->Gauge->Progress(), 100);
}
