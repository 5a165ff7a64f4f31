// The main window opening pictures: fitting to a set screen, placement, the Info menu, and what
// happens with bad or unusual files.

#include "platform/base/FileUtils.h"
#include "platform/base/SysUtils.h"
#include "platform/system/Processes.h"
#include "platform/system/WindowsInstall.h"
#include "platform/ui/Threads.h"
#include "tests/viewer/ViewerFixture.h"
#include "viewer/Fit.h"
#include "viewer/Helpers.h"
#include "viewer/RunF.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;
using namespace testsupport;

// FitToScreen is checked against a 1024 x 768 screen. A picture is shrunk only when a side is
// larger than the screen, and the smaller of the two ratios scales both sides. For 3000 x 1000,
// the ratios are 1024/3000 ≈ 0.341 and 768/1000 = 0.768, so 0.341 wins and the height becomes
// 341.33, which rounds to 341. For 1000 x 1536, the ratio 768/1536 = 0.5 wins and gives 500 x 768.
TEST(Fit, ShrinksOnlyPicturesLargerThanTheScreenRoundingHalvesToEven)
{
    // w and h are the picture's own size; fitted, fw and fh are the expected result.
    struct Case {
        int w, h;
        bool fitted;
        int fw, fh;
    } cases[] = {
        {3000, 1000, true, 1024, 341}, // Round(341.33)
        {1024, 768, false, 1024, 768}, // as large as the screen: not shrunk
        {800, 600, false, 800, 600},   {2048, 1000, true, 1024, 500},
        {1000, 1536, true, 500, 768},  {2048, 5, true, 1024, 2}, // 2.5 rounds to even
        {2048, 7, true, 1024, 4},                                // 3.5 rounds to even
    };
    for (const Case& c : cases) {
        TFit fit = FitToScreen(c.w, c.h, 1024, 768);
        EXPECT_EQ(fit.Fitted, c.fitted) << c.w << "x" << c.h;
        EXPECT_EQ(fit.Width, c.fw) << c.w << "x" << c.h;
        EXPECT_EQ(fit.Height, c.fh) << c.w << "x" << c.h;
        // Unshrunk pictures keep the factor at 100. A shrunk picture's factor is a ratio, checked
        // for one case below.
        if (!c.fitted) {
            EXPECT_EQ(fit.Factor, 100);
        }
    }
    // The wide case shows that the factor is the smaller ratio itself, here RatioX, not a
    // percentage.
    TFit wide = FitToScreen(3000, 1000, 1024, 768);
    EXPECT_EQ(wide.RatioX, (long double)1024 / 3000);
    EXPECT_EQ(wide.RatioY, (long double)768 / 1000);
    EXPECT_EQ(wide.Factor, wide.RatioX);
}

// The window takes the fitted size, but the Format caption keeps the file's 3000 x 1000.
// CurrentExt is stored upper-case while the caption shows the extension in lower case.
TEST_F(ViewerWindow, AWidePictureIsShrunkCentredAndKeepsItsOwnSizeInTheInfoMenu)
{
    Open(Bitmap("wide.bmp", 3000, 1000, pf24bit));
    EXPECT_EQ(ViewForm->ClientWidth(), 1024);
    EXPECT_EQ(ViewForm->ClientHeight(), 341);
    EXPECT_EQ(FitFactor, (long double)1024 / 3000);
    EXPECT_EQ(ViewForm->Left(), 0);
    EXPECT_EQ(ViewForm->Top(), 214); // Round(427 * 0.5) = 214 (213.5 to even)
    EXPECT_EQ(ViewForm->Format1->Caption(), "Format = 3000 x 1000  (.bmp)");
    EXPECT_EQ(CurrentExt, ".BMP");
}

// A 4 x 4 picture is not enlarged; the window gets a 50-pixel black client instead. It is centred:
// (1024 - 50) / 2 = 487 and (768 - 50) / 2 = 359.
TEST_F(ViewerWindow, ATinyPictureGetsAFiftyPixelBlackWindow)
{
    Open(Bitmap("tiny.bmp", 4, 4, pf24bit));
    EXPECT_EQ(ViewForm->ClientWidth(), 50);
    EXPECT_EQ(ViewForm->ClientHeight(), 50);
    EXPECT_EQ(ViewForm->Color(), clBlack);
    EXPECT_EQ(FitFactor, 100);
    EXPECT_EQ(ViewForm->Left(), 487);
    EXPECT_EQ(ViewForm->Top(), 359);
}

// The colour table has 4 bytes per entry: 2 entries for 1 bit, 16 for 4 bits, 256 for 8 bits. Rows
// of 40 pixels take 5, 20, 40, 120 and 160 bytes, and the 1-bit row pads up to 8. Sizes from 1024
// bytes on are shown in KB: 2278 / 1024 = 2.225.
TEST_F(ViewerWindow, TheInfoMenuTellsEachBitmapDepth)
{
    // Sizes of a 40 x 30 bitmap file: 54 header bytes, the colour table, rows padded to 4 bytes.
    struct Case {
        TPixelFormat format;
        const char* text;
        // These say whether the Convert menu and each of its target depths is enabled for that
        // source depth.
        bool convert, to4, to8, to24;
        int64_t bytes;
        const char* size;
    } cases[] = {
        {pf1bit, "1 Bit Black/White", false, true, true, true, 54 + 8 + 30 * 8, "Filesize 302 Bytes"},
        {pf4bit, "4 Bit 16 Colors", true, false, false, false, 54 + 64 + 30 * 20, "Filesize 718 Bytes"},
        {pf8bit, "8 Bit 256 Colors", true, true, false, false, 54 + 1024 + 30 * 40, "Filesize 2.225 KB"},
        {pf24bit, "24 Bit True Colors", true, true, true, false, 54 + 30 * 120, "Filesize 3.568 KB"},
        {pf32bit, "32 Bit True Colors", true, true, true, true, 54 + 30 * 160, "Filesize 4.740 KB"},
    };
    for (const Case& c : cases) {
        // The first two characters of the text ("1 ", "4 ", "8 ", "24", "32") keep each depth in a
        // file of its own.
        std::string path = Bitmap(std::string("depth") + c.text[0] + c.text[1] + ".bmp", 40, 30, c.format);
        Open(path);
        SCOPED_TRACE(c.text);
        EXPECT_TRUE(ViewForm->BitCount1->Visible());
        EXPECT_EQ(ViewForm->BitCount1->Caption(), c.text);
        EXPECT_EQ(ViewForm->Convert1->Enabled(), c.convert);
        EXPECT_EQ(ViewForm->N4Bit16color1->Enabled(), c.to4);
        EXPECT_EQ(ViewForm->N8Bit256color1->Enabled(), c.to8);
        EXPECT_EQ(ViewForm->N24BitTrueColor1->Enabled(), c.to24);
        // The Gif item is offered only for the palette depths of 1, 4 and 8 bits.
        EXPECT_EQ(ViewForm->Gif1->Visible(), c.format == pf1bit || c.format == pf4bit || c.format == pf8bit);
        EXPECT_EQ(FileSize(path), c.bytes);
        EXPECT_TRUE(ViewForm->FileSize1->Visible());
        EXPECT_EQ(ViewForm->FileSize1->Caption(), c.size);
    }
    // The file holds 54 + 1024 * 400 * 3 = 1228854 bytes, and 1228854 / 1048576 ≈ 1.172 MB.
    Open(Bitmap("large.bmp", 1024, 400, pf24bit)); // 1228854 bytes
    EXPECT_EQ(ViewForm->FileSize1->Caption(), "Filesize 1.172 MB");
}

// The names carry blanks, a semicolon, $( ) and a backquote. The files x and X are what the
// embedded commands would make if a name reached a shell, so their absence is checked at the end.
TEST_F(ViewerWindow, NamesWithBlanksAndShellCharactersOpen)
{
    fs::create_directories(dir.Path() / "a folder; $(touch x)");
    for (const char* name : {"a folder; $(touch x)/my picture.bmp", "a;touch X`.bmp"}) {
        std::string path = Bitmap(name, 64, 48, pf24bit);
        Open(path);
        EXPECT_EQ(ViewForm->ClientWidth(), 64) << name;
        EXPECT_EQ(ViewForm->Format1->Caption(), "Format = 64 x 48  (.bmp)");
    }
    EXPECT_FALSE(fs::exists(dir.Path() / "x"));
    EXPECT_FALSE(fs::exists(dir.Path() / "X"));
}

// Cut to 100 bytes, the file still starts like a bitmap but lacks its pixels. Neither the picture
// nor the window size may change.
TEST_F(ViewerWindow, ATruncatedPictureLeavesThePreviousOneOnShow)
{
    Open(Bitmap("good.bmp", 120, 90, pf24bit));
    std::string bad = Bitmap("bad.bmp", 300, 200, pf24bit);
    fs::resize_file(bad, 100);
    Open(bad);
    EXPECT_EQ(ViewForm->Image1->Picture().Width(), 120);
    EXPECT_EQ(ViewForm->ClientWidth(), 120);
}

// An 8-bit bitmap under the name LOGO.SYS. It must open as a bitmap in place: no LOGO.bmp is left
// behind, and LogoSysFile records the .SYS path.
TEST_F(ViewerWindow, ABootLogoIsShownWithoutRenamingTheFile)
{
    std::string bmp = Bitmap("logo-src.bmp", 320, 400, pf8bit);
    std::string sys = (dir.Path() / "LOGO.SYS").string();
    fs::rename(bmp, sys);
    Open(sys);
    EXPECT_TRUE(fs::exists(sys));
    EXPECT_FALSE(fs::exists(dir.Path() / "LOGO.bmp"));
    EXPECT_EQ(ViewForm->Image1->Picture().Width(), 320);
    EXPECT_EQ(LogoSysFile, sys);
    EXPECT_EQ(CurrentExt, ".BMP");
    EXPECT_EQ(ViewForm->Format1->Caption(), "Format = 320 x 400  (.bmp)");
}

// Widths 10, 11 and 12 tell the pictures apart. The text file is not counted, so the list holds 3.
// From the last picture Next wraps to the first, and Previous then walks backwards from it.
TEST_F(ViewerWindow, NextAndPreviousWrapAroundTheFolder)
{
    fs::path walk = dir.Path() / "walk";
    fs::create_directories(walk);
    for (const char* n : {"a.bmp", "b.bmp", "c.bmp"})
        Bitmap(std::string("walk/") + n, 10 + n[0] - 'a', 10, pf24bit);
    WriteText((walk / "notes.txt").string(), "not a picture");
    Open((walk / "c.bmp").string());
    EXPECT_EQ(ViewForm->FileListBox.Count(), 3);
    ViewForm->Desktop1Click(ViewForm->NextPicture1);
    EXPECT_EQ(ExtractFileName(CurrentFileName), "a.bmp");
    ViewForm->Desktop1Click(ViewForm->PrevPicture1);
    EXPECT_EQ(ExtractFileName(CurrentFileName), "c.bmp");
    ViewForm->Desktop1Click(ViewForm->PrevPicture1);
    EXPECT_EQ(ExtractFileName(CurrentFileName), "b.bmp");
}

namespace {
// A GIF of the given frame colours, 30 ms a frame, made by ImageMagick.
std::string MakeGif(const fs::path& path, const std::vector<std::string>& colours)
{
    std::vector<std::string> args = {"convert", "-size", "40x30"};
    for (const std::string& c : colours)
        args.push_back("xc:" + c);
    for (const char* a : {"-loop", "0", "-set", "delay", "3"})
        args.push_back(a);
    args.push_back(path.string());
    // An empty path means ImageMagick failed, which callers assert against before using the file.
    return Run(args).ExitCode == 0 ? path.string() : "";
}
} // namespace

// Copy and the other editing items are visible for a two-frame GIF but are hidden for the
// three-frame animation.
TEST_F(ViewerWindow, TwoFramesAreAStillPictureThreeAnAnimationThatPlays)
{
    std::string two = MakeGif(dir.Path() / "two.gif", {"red", "blue"});
    std::string three = MakeGif(dir.Path() / "three.gif", {"red", "lime", "blue"});
    ASSERT_FALSE(two.empty());
    ASSERT_FALSE(three.empty());

    Open(two);
    EXPECT_FALSE(AnimatedPicture);
    EXPECT_TRUE(ViewForm->Copy1->Visible());
    EXPECT_EQ(ViewForm->Format1->Caption(), "Format = 40 x 30  (.gif)");

    Open(three);
    EXPECT_TRUE(AnimatedPicture);
    for (TMenuItem* item : {ViewForm->Copy1, ViewForm->Print1, ViewForm->Rotate1, ViewForm->N8, ViewForm->Convert1,
                            ViewForm->Mirror1, ViewForm->Crop1, ViewForm->Croptofit1})
        EXPECT_FALSE(item->Visible()) << item->Caption();
    ViewForm->Show();
    std::set<TColor> seen;
    uint32_t until = GetTickCount() + 10000; // a busy machine may hold frames back; the loop ends at the third
    // The signed difference of the unsigned tick counts stays right even if the counter wraps
    // during the wait.
    while (int32_t(until - GetTickCount()) > 0 && seen.size() < 3) {
        Application->ProcessMessages();
        ViewForm->Image1->Update();
        // Masking to the low 24 bits compares the colour alone, so each frame colour is counted
        // once.
        seen.insert(ViewForm->Image1->TControl::Canvas().Pixel(20, 15) & 0xFFFFFF);
    }
    EXPECT_GE(seen.size(), 3u) << "the animation should show all three frames";
    TCloseAction action = caHide;
    ViewForm->FormClose(ViewForm, action); // stops the animation, as closing the window does
    ViewForm->Hide();
}

TEST_F(ViewerWindow, NextAndPreviousGoPastAPictureThatCannotBeOpened)
{
    fs::path walk = dir.Path() / "broken";
    fs::create_directories(walk);
    for (const char* n : {"a.bmp", "b.bmp", "c.bmp"})
        Bitmap(std::string("broken/") + n, 10 + n[0] - 'a', 10, pf24bit);
    fs::resize_file(walk / "b.bmp", 20);
    Open((walk / "a.bmp").string());
    ViewForm->Desktop1Click(ViewForm->NextPicture1);
    EXPECT_EQ(ExtractFileName(CurrentFileName), "b.bmp");
    EXPECT_EQ(ViewForm->Image1->Picture().Width(), 10); // a.bmp stays on show
    ViewForm->Desktop1Click(ViewForm->NextPicture1);
    EXPECT_EQ(ExtractFileName(CurrentFileName), "c.bmp");
    EXPECT_EQ(ViewForm->Image1->Picture().Width(), 12);
    ViewForm->Desktop1Click(ViewForm->PrevPicture1);
    EXPECT_EQ(ExtractFileName(CurrentFileName), "b.bmp");
    ViewForm->Desktop1Click(ViewForm->PrevPicture1);
    EXPECT_EQ(ExtractFileName(CurrentFileName), "a.bmp");
    EXPECT_EQ(ViewForm->Image1->Picture().Width(), 10);
}

namespace {
// Little-endian, low byte first: 0x1234 is written as 0x34, 0x12.
void PutU16(std::vector<unsigned char>& b, uint16_t v)
{
    b.push_back(v & 0xFF);
    b.push_back(v >> 8);
}
// The low 16 bits go first, each half itself little-endian.
void PutU32(std::vector<unsigned char>& b, uint32_t v)
{
    PutU16(b, v & 0xFFFF);
    PutU16(b, v >> 16);
}

// A 24-bit bitmap of 40 x 30 with the 12-byte OS/2 1.x core header.
void MakeOs2(const std::string& path)
{
    std::vector<unsigned char> b;
    // A row of 40 pixels at 3 bytes is 120 bytes, already a multiple of 4, so no row padding is
    // needed.
    const uint32_t pixels = 40 * 3 * 30;
    b.push_back('B');
    b.push_back('M');
    // 14 + 12 + 3600 = 3626 bytes, the size the Info menu case expects.
    PutU32(b, 14 + 12 + pixels); // bfSize
    PutU32(b, 0);                // bfReserved1, bfReserved2
    PutU32(b, 14 + 12);          // bfOffBits
    PutU32(b, 12);               // bcSize
    PutU16(b, 40);               // bcWidth
    PutU16(b, 30);               // bcHeight
    PutU16(b, 1);                // bcPlanes
    PutU16(b, 24);               // bcBitCount
    // Every pixel byte is 0x80, so the image is a flat grey.
    b.resize(b.size() + pixels, 0x80);
    WriteAll(path, b);
}

// A bitmap file of 40 x 30 at 8 bits with its BITMAPINFOHEADER height made negative (rows
// stored top-down).
void MakeTopDown(const std::string& path)
{
    // The 8-bit file is 54 + 1024 + 30 * 40 = 2278 bytes, the same as a bottom-up one, so only the
    // header differs.
    TBitmap b;
    b.SetPixelFormat(pf8bit);
    b.SetSize(40, 30);
    b.SaveToFile(path);
    std::vector<unsigned char> bytes = ReadAll(path);
    int32_t h = -30;
    // Offset 22 is the height field: the 14-byte file header, then the 4-byte header size and the
    // 4-byte width.
    std::memcpy(&bytes[22], &h, 4);
    WriteAll(path, bytes);
}
} // namespace

// Both headers must give the true 40 x 30 size and bit depth. The OS/2 file's 3626 bytes read as
// 3626 / 1024 = 3.541 KB.
TEST_F(ViewerWindow, TheInfoMenuReadsOs2AndTopDownBitmapHeaders)
{
    std::string os2 = (dir.Path() / "os2.bmp").string();
    MakeOs2(os2);
    std::string topDown = (dir.Path() / "topdown.bmp").string();
    MakeTopDown(topDown);
    struct Case {
        std::string path;
        const char* bits;
        const char* size;
    } cases[] = {
        {os2, "24 Bit True Colors", "Filesize 3.541 KB"},   // 3626 bytes
        {topDown, "8 Bit 256 Colors", "Filesize 2.225 KB"}, // 2278 bytes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Open(c.path);
        EXPECT_EQ(ViewForm->Image1->Picture().Width(), 40);
        EXPECT_EQ(ViewForm->Format1->Caption(), "Format = 40 x 30  (.bmp)");
        EXPECT_EQ(ViewForm->BitCount1->Caption(), c.bits);
        EXPECT_EQ(ViewForm->FileSize1->Caption(), c.size);
    }
}

// Only read permission is set. Opening must show the picture and leave the permission bits exactly
// as they were.
TEST_F(ViewerWindow, ViewingLeavesAReadOnlyFileReadOnly)
{
    std::string path = Bitmap("locked.bmp", 20, 10, pf24bit);
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    Open(path);
    EXPECT_EQ(ViewForm->Image1->Picture().Width(), 20);
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
}

// Two files are dropped and only the first one opens, under its full path of more than 260
// characters.
TEST_F(ViewerWindow, ADroppedFileOpensUnderItsWholeName)
{
    // Longer than the 260 characters a Windows path could hold.
    fs::path deep = dir.Path() / std::string(120, 'd') / std::string(120, 'e');
    fs::create_directories(deep);
    std::string path = (deep / (std::string(40, 'f') + ".bmp")).string();
    ASSERT_GT(path.size(), 260u);
    // Bitmap joins its name to the test folder, so the deep path is made relative to that folder
    // first.
    Bitmap((fs::path(path).lexically_relative(dir.Path())).string(), 33, 22, pf24bit);
    ViewForm->WMDropFiles(ViewForm, {path, Bitmap("second.bmp", 5, 5, pf24bit)});
    EXPECT_EQ(CurrentFileName, path);
    EXPECT_EQ(ViewForm->Image1->Picture().Width(), 33);
    EXPECT_EQ(ViewForm->Format1->Caption(), "Format = 33 x 22  (.bmp)");
}

TEST_F(ViewerWindow, StartUpRunsAgainEachTimeTheWindowIsShownAgain)
{
    // Start-up is seen as done once Label2 shows the system name. At most 50 message-loop runs are
    // allowed for it.
    auto showAndWait = [] {
        ViewForm->Show();
        for (int i = 0; i < 50 && ViewForm->Label2->Caption() != GetWindowsName(); ++i)
            Application->ProcessMessages();
    };
    showAndWait();
    ASSERT_EQ(ViewForm->Label2->Caption(), GetWindowsName());
    // Hidden and shown again, as around the print and plotter windows: the start-up work is
    // done once more, which names the system again and resets the fit factor.
    ViewForm->Hide();
    BGForm->Show();
    for (int i = 0; i < 20; ++i)
        Application->ProcessMessages();
    BGForm->Hide();
    // The blank label and a factor of 0.5 are set so that a second start-up shows itself by
    // restoring both.
    ViewForm->Label2->SetCaption("");
    FitFactor = 0.5;
    showAndWait();
    EXPECT_EQ(ViewForm->Label2->Caption(), GetWindowsName());
    EXPECT_EQ(FitFactor, 100);
    ViewForm->Hide();
}

TEST_F(ViewerWindow, TheWholePrinterDriverFolderIsUsedUnderALongRoot)
{
    // The root is long enough that the printer driver folder passes 200 characters.
    std::string longRoot = root.base + "/" + std::string(150, 'r') + "/" + std::string(60, 'o');
    setenv("MORVANTIS_ROOT", longRoot.c_str(), 1);
    ASSERT_GT(GetPrinterDriverDirectory().size(), 200u);
    ViewForm->FormActivate(ViewForm);
    // FormActivate must store the whole folder, only without its trailing delimiter.
    EXPECT_EQ(PrinterDriverDir, ExcludeTrailingPathDelimiter(GetPrinterDriverDirectory()));
    // The fixture's own root is put back for the tests that follow.
    setenv("MORVANTIS_ROOT", root.path.c_str(), 1);
}

namespace {
// Runs fn from the message loop once the condition holds: the first message-loop run inside an
// operation or a helper wait, not the one at the start of a command.
void WhenInside(const std::function<bool()>& inside, std::function<void()> fn, int tries = 10000)
{
    // The lambda is queued, so it runs on a later pass of the message loop. Each pass that finds
    // the condition false queues it again, up to tries times, and after the last try fn is dropped
    // without running.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [inside, fn, tries] {
            if (inside())
                fn();
            else if (tries > 0)
                WhenInside(inside, fn, tries - 1);
        },
        Qt::QueuedConnection);
}
} // namespace

// The script answers the Rotate dialog with 90. While the rotation is busy, fn sends a Right key,
// 60 slide-show ticks (more than the 50 that step a show on), six Timer1 ticks and a Close. None
// of these may act before the rotation has finished.
TEST_F(ViewerWindow, KeysTimersAndCloseWaitForAPictureOperation)
{
    fs::path walk = dir.Path() / "busy";
    fs::create_directories(walk);
    Bitmap("busy/a.bmp", 30, 20, pf24bit);
    Bitmap("busy/b.bmp", 12, 12, pf24bit);
    // Shown first: its start-up work takes the test program's command line as a file name.
    ViewForm->Show();
    for (int i = 0; i < 50 && ViewForm->Label2->Caption() != GetWindowsName(); ++i)
        Application->ProcessMessages();
    Open((walk / "a.bmp").string());
    // Answer restarts the script from its first line, so this is the answer the Rotate dialog
    // reads.
    Answer("Rotate Picture => Edit1=90; Rotate\n");
    bool ran = false, visibleInside = false;
    int widthInside = 0;
    std::string shownInside;
    WhenInside(PictureOperationBusy, [&] {
        ran = true;
        WORD right = VK_RIGHT;
        ViewForm->FormKeyDown(ViewForm, right, TShiftState());
        SlideShowOn = true;
        for (int i = 0; i < 60; ++i)
            ViewForm->Timer2Timer(ViewForm);
        SlideShowOn = false;
        ViewForm->Timer1->SetEnabled(true);
        for (int i = 0; i < 6; ++i)
            ViewForm->Timer1Timer(ViewForm);
        ViewForm->Timer1->SetEnabled(false);
        ViewForm->Close();
        widthInside = ViewForm->Image1->Picture().Width();
        shownInside = CurrentFileName;
        visibleInside = ViewForm->Visible();
    });
    ViewForm->Desktop1Click(ViewForm->Rotate1);
    ASSERT_TRUE(ran);
    EXPECT_EQ(ExtractFileName(shownInside), "a.bmp");
    EXPECT_EQ(ReadSetting("MovedL"), "");
    // The close waited for the rotation, with the picture left to it, and happened afterwards.
    EXPECT_TRUE(visibleInside);
    // 30 is the unrotated width; a 90 degree turn would make it 20.
    EXPECT_EQ(widthInside, 30);
    EXPECT_FALSE(ViewForm->Visible());
    // After the close, the setting Moved is 0 while MovedL stays empty.
    EXPECT_EQ(ReadSetting("Moved"), "0");
}

TEST_F(ViewerWindow, KeysAreIgnoredWhileAHelperProgramRuns)
{
    fs::path walk = dir.Path() / "wait";
    fs::create_directories(walk);
    Bitmap("wait/a.bmp", 30, 20, pf24bit);
    Bitmap("wait/b.bmp", 12, 12, pf24bit);
    Open((walk / "a.bmp").string());
    bool ran = false;
    std::string shownInside;
    WhenInside(RunAndWaitBusy, [&] {
        ran = true;
        WORD right = VK_RIGHT;
        ViewForm->FormKeyDown(ViewForm, right, TShiftState());
        shownInside = CurrentFileName;
    });
    RunAndWait(FindHostProgram("sleep"), "1", SW_HIDE, true);
    ASSERT_TRUE(ran);
    EXPECT_EQ(ExtractFileName(shownInside), "a.bmp");
}

TEST_F(ViewerWindow, ADamagedGifShowsWhatWasReadAndTellsTheCodecWarning)
{
    std::string gif = (dir.Path() / "damaged.gif").string();
    // A fixed seed: an unseeded plasma differs at every run, and a cut that happens to fall just
    // before a sub-block's size byte ends the picture data without a warning.
    ASSERT_EQ(testsupport::Run({"convert", "-seed", "1", "-size", "60x40", "plasma:", "-colors", "64", gif}).ExitCode,
              0);
    std::string whole = (dir.Path() / "whole.gif").string();
    fs::copy_file(gif, whole);
    // Two thirds of the file is kept, so the picture data ends early.
    fs::resize_file(gif, FileSize(gif) * 2 / 3);
    Open(whole);
    // The whole copy must open without any message. This rules out the warning coming from the
    // file itself rather than from the cut.
    EXPECT_EQ(Log().find("kind=ShowMessage"), std::string::npos) << Log();
    Open(gif);
    EXPECT_EQ(ViewForm->Image1->Picture().Width(), 60);
    EXPECT_EQ(CurrentExt, ".GIF");
    EXPECT_NE(Log().find("text=Premature end of data"), std::string::npos) << Log();
}

// Each pass draws a red rectangle, saves it as EMF or WMF, and cuts 3 bytes off a copy. The cut
// file must still show what was drawn and report that it is not valid.
TEST_F(ViewerWindow, ATruncatedMetafileShowsWhatWasReadAndSaysTheFileIsNotValid)
{
    for (bool enhanced : {true, false}) {
        SCOPED_TRACE(enhanced ? "EMF" : "WMF");
        TMetafile mf;
        mf.SetWidth(50);
        mf.SetHeight(40);
        {
            // The canvas lives in its own block, so drawing ends before the format is chosen and
            // the file is saved.
            TMetafileCanvas canvas(mf, nullptr);
            canvas.Brush().SetColor(clRed);
            canvas.FillRect(Rect(5, 5, 45, 35));
        }
        mf.SetEnhanced(enhanced);
        std::string ext = enhanced ? ".emf" : ".wmf";
        std::string whole = (dir.Path() / ("whole" + ext)).string();
        std::string cut = (dir.Path() / ("cut" + ext)).string();
        mf.SaveToFile(whole);
        fs::copy_file(whole, cut);
        // The end-of-file record loses its last bytes.
        fs::resize_file(cut, FileSize(cut) - 3);
        // The log is removed so that a message from an earlier pass cannot match.
        fs::remove(Script() + ".log");
        Open(whole);
        EXPECT_EQ(Log().find("Metafile is not valid"), std::string::npos) << Log();
        Open(cut);
        auto* shown = dynamic_cast<TMetafile*>(ViewForm->Image1->Picture().Graphic());
        ASSERT_NE(shown, nullptr);
        EXPECT_FALSE(shown->Empty());
        // The caption must follow the size of the metafile actually shown.
        EXPECT_EQ(ViewForm->Format1->Caption(),
                  "Format = " + IntToStr(shown->Width()) + " x " + IntToStr(shown->Height()) + "  (" + ext + ")");
        EXPECT_NE(Log().find("text=Metafile is not valid."), std::string::npos) << Log();
        fs::remove(whole);
        fs::remove(cut);
    }
}

TEST_F(ViewerWindow, AFileThatCannotBeShownLeavesTheInfoMenuDescribingThePictureOnShow)
{
    // Each bad file is of a different kind: a bitmap cut to 2000 bytes, an empty file, a PNG under
    // a .jpg name, a folder named .bmp, and a file without permissions. Opening any of them must
    // leave the Info menu as the 120 x 90 picture left it.
    std::string good = Bitmap("good.bmp", 120, 90, pf8bit);
    std::string half = Bitmap("half.bmp", 300, 200, pf24bit);
    fs::resize_file(half, 2000);
    std::string empty = (dir.Path() / "empty.bmp").string();
    WriteText(empty, "");
    std::string png = (dir.Path() / "png.jpg").string();
    ASSERT_EQ(testsupport::Run({"convert", "-size", "30x20", "xc:red", "png:" + png}).ExitCode, 0);
    std::string folder = (dir.Path() / "folder.bmp").string();
    fs::create_directories(folder);
    std::string locked = Bitmap("locked.bmp", 50, 40, pf24bit);
    fs::permissions(locked, fs::perms::none);
    // What the Info menu says, item by item, with what is visible.
    auto info = [] {
        std::string text;
        for (int i = 0; i < ViewForm->Info1->Count(); ++i) {
            TMenuItem* item = ViewForm->Info1->Items(i);
            // Hidden items are marked, so a change in visibility alone also breaks the comparison.
            text += item->Caption() + (item->Visible() ? "|" : " (hidden)|");
        }
        return text;
    };
    std::vector<std::string> bad = {half, empty, png, folder};
    // Only where the test is not run by the superuser, who may read it all the same.
    if (::access(locked.c_str(), R_OK) != 0)
        bad.push_back(locked);
    for (const std::string& file : bad) {
        SCOPED_TRACE(file);
        // The good picture is opened again before each bad file, so every case starts from the
        // same Info menu.
        Open(good);
        const std::string shown = info();
        ASSERT_NE(shown.find("Format = 120 x 90  (.bmp)"), std::string::npos) << shown;
        Open(file);
        EXPECT_EQ(ViewForm->Image1->Picture().Width(), 120);
        EXPECT_EQ(info(), shown);
    }
    // Owner permissions are given back to the locked file at the end.
    fs::permissions(locked, fs::perms::owner_all);
}
