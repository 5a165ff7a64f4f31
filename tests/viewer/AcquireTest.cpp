// The main window's "Acquire" on SANE's test backend, driven by real clicks on a private X
// server: right click on the picture, "Acquire", "Acquire", then the source selection and the
// message boxes as a person answers them. A scan becomes the picture; Cancel in "Select
// Source" scans nothing, and a jammed scan leaves the shown picture, even with an older
// Scan.bmp in the Temp folder.

#include "platform/base/FileUtils.h"
#include "tests/support/XInput.h"
#include "tests/viewer/ViewerFixture.h"
#include "viewer/Helpers.h"

#include <memory>

using namespace testsupport;

namespace {

// SANE reads its configuration folder once a process: one folder for every test.
TempDir& Conf()
{
    static TempDir conf("sane");
    return conf;
}

// The bare server: the main window shown again for the second case is activated at once there.
const auto* const display =
    ::testing::AddGlobalTestEnvironment(new xinput::DisplayEnvironment(260 + getpid() % 200, WindowManager::None));

class Acquire : public ViewerWindow {
protected:
    void SetUp() override
    {
        if (!xinput::DisplayEnvironment::Running() || !HaveTool("scanimage"))
            GTEST_SKIP() << "no Xvfb, xdotool or scanimage";
        setenv("SANE_CONFIG_DIR", Conf().Path().c_str(), 1);
        WriteText(Conf() / "dll.conf", "test\n");
        ViewerWindow::SetUp();
        // The dialogs wait for the clicks below, not for answers from a script.
        unsetenv("MORVANTIS_AUTOMATION");
        ForceDirectories(GetWindowsDir() + "/Temp");
        Settings("");
    }
    void TearDown() override
    {
        if (xinput::DisplayEnvironment::Running() && HaveTool("scanimage"))
            ViewerWindow::TearDown();
        unsetenv("SANE_CONFIG_DIR");
    }

    // A small colour page (30 x 20 mm at 50 dpi), then the case's own lines.
    static void Settings(const std::string& lines)
    {
        WriteText(Conf() / "test.conf", "mode Color\ndepth 8\ntest-picture \"Color pattern\"\nresolution 50.0\n"
                                        "tl_x 0.0\ntl_y 0.0\nbr_x 30.0\nbr_y 20.0\n" +
                                            lines);
    }
    static std::string ScanFile() { return GetWindowsDir() + "/Temp/Scan.bmp"; }

    // A 120 x 80 picture on the screen, and an older 7 x 7 scan in the Temp folder.
    void ShowPicture()
    {
        shown = Bitmap("shown.bmp", 120, 80, pf24bit);
        TBitmap old;
        old.NewImage(7, 7, pf24bit, nullptr, true);
        old.SaveToFile(ScanFile());
        // The start-up work of the window's first activation runs before the picture opens.
        ViewForm->Label2->SetCaption("");
        ViewForm->Show();
        ASSERT_TRUE(xinput::WaitUntil([] {
            return ViewForm->windowHandle() && ViewForm->windowHandle()->isExposed() &&
                   ViewForm->Label2->Caption() == GetWindowsName();
        }));
        Open(shown);
        ASSERT_TRUE(xinput::WaitUntil([] { return ViewForm->Image1->Picture().Width() == 120; }));
    }

    // A right click on the picture and "Acquire", "Acquire" in its menu.
    static xinput::InputScript AcquireByMenu()
    {
        xinput::InputScript script;
        script.Then(
            "the picture", [] { return true; }, [] { xinput::Click(xinput::Centre(ViewForm->ClientWidget()), 3); });
        script.ClickMenu("Acquire").ClickMenu("Acquire");
        return script;
    }

    std::string shown;
};

} // namespace

TEST_F(Acquire, AChosenSourceScansAndTheScanBecomesThePicture)
{
    StoreSetting("Twain", "");
    ShowPicture();
    std::string message;
    xinput::InputScript script = AcquireByMenu();
    script.ClickButton("Select Source", "Select");
    std::string missing = script.Run(20000, [] { return CurrentFileName == ScanFile(); });
    EXPECT_EQ(missing, "");
    EXPECT_EQ(ReadSetting("Twain"), "1");
    TBitmap scan;
    scan.LoadFromFile(ScanFile());
    EXPECT_GT(scan.Width(), 7);
    EXPECT_EQ(ViewForm->Image1->Picture().Width(), scan.Width());
}

TEST_F(Acquire, CancelInTheSourceSelectionOrAJamLeavesThePicture)
{
    struct Case {
        const char* name;
        const char* twain;    // the stored choice before
        const char* settings; // the backend's
        const char* dialog;   // answered with Cancel first, or none
        const char* message;  // the message box then answered with OK
    } cases[] = {
        // In this order: a command run while no scanner is chosen disables the acquire items.
        {"a jam", "1", "read-status-code \"SANE_STATUS_JAMMED\"\n", nullptr,
         "The scan failed: Document feeder jammed. No picture was taken."},
        {"cancel in Select Source", "", "", "Select Source", " No scanner found. "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoreSetting("Twain", c.twain);
        Settings(c.settings);
        ShowPicture();
        std::string message;
        xinput::InputScript script = AcquireByMenu();
        if (c.dialog)
            script.ClickButton(c.dialog, "Cancel");
        script.ClickModal("OK", &message);
        // Whatever else comes (a scan shown in the picture's place) has time to arrive.
        bool settled = false;
        script.Then(
            "a pause", [] { return true; }, [&] { QTimer::singleShot(1500, [&] { settled = true; }); });
        EXPECT_EQ(script.Run(20000, [&] { return settled; }), "");
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(CurrentFileName, shown);
        EXPECT_EQ(ViewForm->Image1->Picture().Width(), 120);
        EXPECT_EQ(ReadSetting("Twain"), c.twain);
        TBitmap left;
        left.LoadFromFile(ScanFile());
        EXPECT_EQ(left.Width(), 7);
        ViewForm->Hide();
    }
}
