// The main window driven by real input on a private X server: a picture pasted over a GIF is
// drawn as it is, the Save dialog saves under the name it shows, a bitmap saved as a Windows
// metafile comes back whole, an arrow key onto a file that cannot be shown leaves the Info menu
// as it was, and the undo of a boot logo puts the old logo back without a word of failure. What
// the window draws is read back from the X server's screen.

#include "platform/base/FileUtils.h"
#include "platform/system/WindowsInstall.h"
#include "platform/ui/Clipboard.h"
#include "tests/support/XInput.h"
#include "tests/viewer/ClipboardOfferFixture.h"
#include "viewer/Helpers.h"

#include <QFileDialog>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QScreen>

#include <filesystem>

namespace fs = std::filesystem;
using namespace testsupport;

namespace {

const auto* const display = ::testing::AddGlobalTestEnvironment(new xinput::DisplayEnvironment(260 + getpid() % 200));

class MainWindowInput : public ClipboardOfferWindow {
protected:
    void SetUp() override
    {
        ClipboardOfferWindow::SetUp();
        if (IsSkipped())
            return;
        // Menus and dialogs wait for the input below, not for answers from a script.
        unsetenv("MORVANTIS_AUTOMATION");
        // On the screen, with the start-up work of its first activation done.
        ViewForm->Label2->SetCaption("");
        ViewForm->Show();
        ASSERT_TRUE(xinput::WaitUntil([] {
            return ViewForm->windowHandle() && ViewForm->windowHandle()->isExposed() &&
                   ViewForm->Label2->Caption() == GetWindowsName();
        }));
    }
    // "Save as" and the kind from the picture menu, then "Save" in the Save dialog, until the
    // file wanted is there; the name the dialog offered.
    static std::string SaveAs(const std::string& kind, const std::string& wanted)
    {
        std::string typed;
        xinput::InputScript script;
        script.Then(
            "the picture", [] { return true; }, [] { xinput::Click(xinput::Centre(ViewForm->ClientWidget()), 3); });
        script.ClickMenu("Save as");
        script.ClickMenu(kind);
        script.Then(
            "the Save dialog",
            [] {
                auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                return dialog && dialog->windowHandle() && dialog->windowHandle()->isExposed() &&
                       xinput::ButtonOf(dialog, "Save");
            },
            [&] {
                QWidget* dialog = QApplication::activeModalWidget();
                if (auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit"))
                    typed = edit->text().toStdString();
                xinput::Click(xinput::Centre(xinput::ButtonOf(dialog, "Save")));
            });
        EXPECT_EQ(script.Run(20000, [&] { return FileExists(wanted); }), "");
        return typed;
    }
    // Pixels of that colour in the main window's client area, as the X server's screen holds it.
    static int OnScreen(TColor colour)
    {
        QWidget* client = ViewForm->ClientWidget();
        const QPoint origin = client->mapToGlobal(QPoint(0, 0));
        QImage shot = QGuiApplication::primaryScreen()
                          ->grabWindow(0, origin.x(), origin.y(), client->width(), client->height())
                          .toImage();
        const QRgb wanted = qRgb(GetRValue(colour), GetGValue(colour), GetBValue(colour));
        int n = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                n += (shot.pixel(x, y) & 0xFFFFFF) == (wanted & 0xFFFFFF);
        return n;
    }
};

} // namespace

TEST_F(MainWindowInput, APicturePastedWhileAGifIsOnShowIsDrawnAsItIs)
{
    std::string gif = dir / "shown.gif";
    ASSERT_EQ(testsupport::Run({"convert", "-size", "60x40", "xc:red", "xc:blue", "+append", gif}).ExitCode, 0);
    Open(gif);
    ASSERT_EQ(CurrentExt, ".GIF");
    // A cyan picture from another program: its corner colour is all it has.
    TBitmap b;
    b.SetPixelFormat(pf24bit);
    b.SetSize(300, 200);
    b.Canvas().Brush().SetColor(clAqua);
    b.Canvas().FillRect(Rect(0, 0, 300, 200));
    b.SaveToFile(dir / "cyan.bmp");
    Offer(dir / "cyan.bmp", "image/bmp");
    xinput::InputScript script;
    script.Then(
        "the picture", [] { return true; }, [] { xinput::Click(xinput::Centre(ViewForm->ClientWidget()), 3); });
    script.ClickMenu("Paste");
    EXPECT_EQ(script.Run(20000, [] { return CurrentFileName == GetWindowsDir() + "/Temp/ClipBrd.bmp"; }), "");
    ASSERT_EQ(ViewForm->ClientWidth(), 300);
    // Every pixel of the window cyan, none of it white through a transparent corner colour.
    int cyan = 0;
    xinput::WaitUntil([&] { return (cyan = OnScreen(clAqua)) == 300 * 200; }, 5000);
    EXPECT_EQ(cyan, 300 * 200);
    if (cyan != 300 * 200)
        xinput::GrabScreen(dir / "paste.png");
}

TEST_F(MainWindowInput, SavedAsTifUnderTheNameTheDialogShows)
{
    const std::string name = "it's \"\xC3\xA4 \xC3\xB6\"";
    std::string shown = Bitmap(name + ".bmp", 40, 30, pf24bit);
    StoreSetting("SavePic", dir.Path().string());
    Open(shown);
    const std::string wanted = dir / (name + ".tif");
    EXPECT_EQ(SaveAs("Tif", wanted), name + ".tif");
    EXPECT_NE(testsupport::Run({"identify", "-format", "%m %w %h", wanted}).Output.find("TIFF 40 30"),
              std::string::npos);
    EXPECT_FALSE(FileExists(dir / "\xC3\xA4 \xC3\xB6.tif"));
}

TEST_F(MainWindowInput, ABitmapSavedAsWmfShowsAgainWithItsLastColumnAndRow)
{
    // Red on the left half, blue on the right.
    StoreSetting("SavePic", dir.Path().string());
    Open(Halves("halves.bmp"));
    const std::string wanted = dir / "halves.wmf";
    EXPECT_EQ(SaveAs("Wmf", wanted), "halves.wmf");
    // Opened again, the metafile fills a window of the whole picture, both halves whole (the
    // window had the size of the enhanced metafile that the picture on show became).
    Open(wanted);
    EXPECT_EQ(ViewForm->Image1->Picture().Width(), 40);
    EXPECT_EQ(ViewForm->Image1->Picture().Height(), 30);
    ASSERT_TRUE(xinput::WaitUntil([] { return ViewForm->ClientWidth() == 40 && ViewForm->ClientHeight() == 30; }));
    int red = 0, blue = 0;
    xinput::WaitUntil([&] { return (red = OnScreen(clRed)) == 20 * 30 && (blue = OnScreen(clBlue)) == 20 * 30; }, 5000);
    EXPECT_EQ(red, 20 * 30);
    EXPECT_EQ(blue, 20 * 30);
    if (HasFailure())
        xinput::GrabScreen(dir / "wmf.png");
}

TEST_F(MainWindowInput, AnArrowKeyOntoAFileThatCannotBeShownLeavesTheInfoMenuAsItWas)
{
    fs::create_directories(dir.Path() / "walk");
    std::string good = Bitmap("walk/a.bmp", 120, 90, pf8bit);
    std::string half = Bitmap("walk/b.bmp", 300, 200, pf24bit);
    fs::resize_file(half, 2000);
    Open(good);
    const std::string format = ViewForm->Format1->Caption(), size = ViewForm->FileSize1->Caption(),
                      bits = ViewForm->BitCount1->Caption();
    ASSERT_EQ(format, "Format = 120 x 90  (.bmp)");
    // The key goes where the pointer is.
    ASSERT_TRUE(xinput::MoveTo(xinput::Centre(ViewForm->ClientWidget())));
    ASSERT_TRUE(xinput::Key({"Right"}));
    EXPECT_TRUE(xinput::WaitUntil([&] { return CurrentFileName == half; }));
    // The key's guard lets the opening end.
    xinput::WaitUntil([] { return !ViewForm->KeyGuard; });
    EXPECT_EQ(ViewForm->Image1->Picture().Width(), 120);
    EXPECT_EQ(ViewForm->Format1->Caption(), format);
    EXPECT_EQ(ViewForm->FileSize1->Caption(), size);
    EXPECT_EQ(ViewForm->BitCount1->Caption(), bits);
}

TEST_F(MainWindowInput, UndoSystemLogoPutsTheOldStartUpLogoBackAndSaysNothingOfAFailure)
{
    // Windows 98, with a start-up logo of the user's on drive C:.
    SetWindowsIdentity(VER_PLATFORM_WIN32_WINDOWS, "Microsoft Windows 98");
    const std::string logo = MorvantisRoot() + "/Logo";
    WriteText(logo + ".sys", "the user's own logo");
    Open(Bitmap("p.bmp", 200, 100, pf24bit));
    std::string said;
    xinput::InputScript script;
    auto rightClick = [] { xinput::Click(xinput::Centre(ViewForm->ClientWidget()), 3); };
    script.Then(
        "the picture", [] { return true; }, rightClick);
    script.ClickMenu("Save as");
    script.ClickMenu("SystemLogo.sys");
    script.ClickMenu("StartUp Logo");
    script.ClickModal("OK", &said);
    // The window now covers the screen with the new logo; the picture menu from there.
    script.Then(
        "the new logo", [&] { return FileExists(logo + "1.sys") && !QApplication::activeModalWidget(); }, rightClick);
    script.ClickMenu("Undo SystemLogo");
    // Done once the old logo is back and no message waits for an answer; a message the undo
    // opens comes before the command returns, and is noted.
    std::string afterUndo;
    EXPECT_EQ(script.Run(20000,
                         [&] {
                             if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                                 afterUndo = box->text().toStdString();
                             return !FileExists(logo + "1.sys") && ReadText(logo + ".sys") == "the user's own logo" &&
                                    !ViewForm->Undo1->Visible() && !QApplication::activeModalWidget();
                         }),
              "");
    EXPECT_NE(said.find("Old " + logo + ".sys renamed as"), std::string::npos) << said;
    EXPECT_EQ(afterUndo, "");
    EXPECT_EQ(ReadText(logo + ".sys"), "the user's own logo");
    EXPECT_EQ(LogoSysFile, "");
    if (HasFailure())
        xinput::GrabScreen(dir / "logo-undone.png");
}
