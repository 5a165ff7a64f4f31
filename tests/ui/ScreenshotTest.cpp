// A small form on a real X server (xvfb-run): the pixels of a screenshot of the window are
// the pixels its paint box's canvas drew. The test runs itself under xvfb-run; the inner run
// is marked by MORVANTIS_SCREENSHOT_INNER.

#include "UiTestSupport.h"

#include "platform/ui/ExtCtrls.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWindow>

#include <cstdlib>
#include <string>
#include <vector>

using uitest::RunUntil;

namespace {

bool Inner() { return std::getenv("MORVANTIS_SCREENSHOT_INNER") != nullptr; }

// The inner run talks to the X server, not to the offscreen platform.
class ScreenEnvironment : public uitest::UiEnvironment {
public:
    void SetUp() override
    {
        if (Inner())
            setenv("QT_QPA_PLATFORM", "xcb", 1);
        uitest::UiEnvironment::SetUp();
    }
};

std::string SelfPath()
{
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, size_t(n)) : std::string();
}

} // namespace

static ::testing::Environment* const env = ::testing::AddGlobalTestEnvironment(new ScreenEnvironment);

TEST(Screenshot, WindowShowsWhatTheCanvasDrew)
{
    if (!Inner()) {
        if (access("/usr/bin/xvfb-run", X_OK) != 0)
            GTEST_SKIP() << "xvfb-run is not installed";
        std::string self = SelfPath();
        std::vector<std::string> args = {
            "/usr/bin/xvfb-run",    "-a", "-s",
            "-screen 0 640x480x24", self, "--gtest_filter=Screenshot.WindowShowsWhatTheCanvasDrew"};
        testsupport::RunResult inner = testsupport::Run(args, {"MORVANTIS_SCREENSHOT_INNER=1"});
        EXPECT_EQ(inner.ExitCode, 0) << "the run under xvfb failed:\n" << inner.Output;
        return;
    }

    TForm form;
    form.SetBorderStyle(bsNone);
    form.SetColor(clWhite);
    form.SetBounds(20, 30, 64, 48);
    auto* box = new TPaintBox(&form);
    box->SetAlign(alClient);
    box->OnPaint = [box](TObject*) {
        TCanvas& c = box->Canvas();
        c.Brush().SetColor(clNavy);
        c.FillRect(Rect(0, 0, 32, 24));
        c.Pen().SetColor(clRed);
        c.MoveTo(0, 40);
        c.LineTo(64, 40);
        c.Brush().SetColor(clLime);
        c.Ellipse(36, 4, 60, 28);
    };
    form.Show();
    ASSERT_TRUE(RunUntil([&] { return form.windowHandle() && form.windowHandle()->isExposed(); }));
    for (int i = 0; i < 20; ++i)
        Application->ProcessMessages();

    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    QImage shot = screen->grabWindow(form.winId()).toImage();
    ASSERT_EQ(shot.width(), 64);
    ASSERT_EQ(shot.height(), 48);

    // What the canvas holds, pixel by pixel (the paint box's retained canvas).
    TCanvas& c = box->Canvas();
    int mismatches = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            TColor drawn = c.Pixel(x, y);
            QRgb p = shot.pixel(x, y);
            TColor shown = RGB(qRed(p), qGreen(p), qBlue(p));
            // Where the paint box drew nothing, the form's white shows.
            TColor expected = drawn == clTransparentKey ? clWhite : drawn;
            if (shown != expected)
                ++mismatches;
        }
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(c.Pixel(5, 5), clNavy);
    EXPECT_EQ(c.Pixel(10, 40), clRed);
}
