// Paste of pictures that another program put on the clipboard: xclip offers a BMP or a PNG on
// a private X server. A BMP is taken as the clipboard's bitmap; a PNG alone becomes the bitmap
// Windows would make of it, pasted through the picture's menu with real clicks.

#include "platform/ui/Clipboard.h"
#include "tests/support/XInput.h"
#include "tests/viewer/ClipboardOfferFixture.h"
#include "viewer/Helpers.h"

#include <filesystem>

using namespace testsupport;

namespace {

const auto* const display = ::testing::AddGlobalTestEnvironment(new xinput::DisplayEnvironment(60 + getpid() % 200));

class PasteFromOtherPrograms : public ClipboardOfferWindow {
protected:
    static void PastedPicture(TColor colour)
    {
        ViewForm->Desktop1Click(ViewForm->Paste1);
        EXPECT_EQ(CurrentFileName, GetWindowsDir() + "/Temp/ClipBrd.bmp");
        EXPECT_EQ(CurrentExt, ".BMP");
        EXPECT_EQ(ViewForm->Format1->Caption(), "Format = 40 x 30  (.bmp)");
        RunResult r = testsupport::Run({"identify", "-format", "%w %h", CurrentFileName});
        EXPECT_EQ(r.Output, "40 30");
        EXPECT_EQ(ViewForm->Image1->Picture().Bitmap().Canvas().Pixel(5, 5) & 0xFFFFFF, colour);
    }
};

} // namespace

TEST_F(PasteFromOtherPrograms, ABmpBecomesTheClipboardBitmap)
{
    TBitmap b;
    b.SetPixelFormat(pf24bit);
    b.SetSize(40, 30);
    b.Canvas().Brush().SetColor(clRed);
    b.Canvas().FillRect(Rect(0, 0, 40, 30));
    b.SaveToFile(dir / "red.bmp");
    Offer(dir / "red.bmp", "image/bmp");
    ASSERT_TRUE(Clipboard().HasFormat(CF_PICTURE));
    PastedPicture(clRed);
}

TEST_F(PasteFromOtherPrograms, APngAloneIsPastedAsTheBitmapWindowsMakesOfIt)
{
    // The menu waits for the clicks below, not for an answer from a script.
    unsetenv("MORVANTIS_AUTOMATION");
    std::string shown = Bitmap("shown.bmp", 120, 80, pf24bit);
    // On the screen, with the start-up work of its first activation done.
    ViewForm->Label2->SetCaption("");
    ViewForm->Show();
    ASSERT_TRUE(xinput::WaitUntil([] {
        return ViewForm->windowHandle() && ViewForm->windowHandle()->isExposed() &&
               ViewForm->Label2->Caption() == GetWindowsName();
    }));
    Open(shown);
    // Left half opaque blue, right half transparent.
    ASSERT_EQ(testsupport::Run({"convert", "-size", "20x30", "xc:blue", "(", "-size", "20x30", "xc:none", ")",
                                "+append", "png32:" + dir / "half.png"})
                  .ExitCode,
              0);
    Offer(dir / "half.png", "image/png");
    // The pointer over the picture enables Paste; a right click and "Paste" in the menu.
    xinput::InputScript script;
    script.Then(
        "the picture", [] { return true; }, [] { xinput::Click(xinput::Centre(ViewForm->ClientWidget()), 3); });
    script.ClickMenu("Paste");
    EXPECT_EQ(script.Run(20000, [] { return CurrentFileName == GetWindowsDir() + "/Temp/ClipBrd.bmp"; }), "");
    EXPECT_EQ(CurrentExt, ".BMP");
    EXPECT_EQ(ViewForm->Format1->Caption(), "Format = 40 x 30  (.bmp)");
    EXPECT_EQ(testsupport::Run({"identify", "-format", "%w %h %z", CurrentFileName}).Output, "40 30 8");
    TCanvas& c = ViewForm->Image1->Picture().Bitmap().Canvas();
    EXPECT_EQ(c.Pixel(5, 5) & 0xFFFFFF, clBlue);
    EXPECT_EQ(c.Pixel(35, 5) & 0xFFFFFF, clWhite);
}
