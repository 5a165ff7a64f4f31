// The zoom panel: fitting, the zoom steps and the previous-state stack, the rubber band and
// window zoom, the refusals at the size limits, and memory at the largest zoom of a large plot.

#include "tests/plotter/PlotTestSupport.h"
#include "tests/ui/UiTestSupport.h"

#include "platform/graphics/Metafile.h"
#include "plotter/Monitor.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>

#include <fstream>

using namespace plottest;

namespace {

::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new uitest::UiEnvironment);

class MonitorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterStandardGraphicFormats();
        RegisterMetafileFormats();
        form_ = std::make_unique<TForm>();
        form_->SetClientWidth(500);
        form_->SetClientHeight(330);
        monitor_ = new TMonitor(form_.get());
        monitor_->SetAlign(alClient);
        form_->Show();
        uitest::RunUntil([&] { return monitor_->InnerPanel->Width() == 500 && monitor_->InnerPanel->Height() == 300; });
    }

    // A picture of that size as a bitmap file, loaded into the panel.
    void LoadBitmap(int width, int height)
    {
        TBitmap b;
        b.NewImage(width, height, pf24bit, nullptr, true);
        b.SaveToFile(dir_ / "picture.bmp");
        monitor_->LoadPicture(dir_ / "picture.bmp");
    }

    TMonitorState Canvas() const { return monitor_->CurrentState(); }

    void Drag(TPoint from, TPoint to)
    {
        monitor_->BandBox->OnMouseDown(monitor_->BandBox, mbLeft, TShiftState(ssLeft), from.X, from.Y);
        monitor_->BandBox->OnMouseMove(monitor_->BandBox, TShiftState(ssLeft), to.X, to.Y);
    }

    testsupport::TempDir dir_{"monitor"};
    std::unique_ptr<TForm> form_;
    TMonitor* monitor_ = nullptr;
};

TEST_F(MonitorTest, SmallPictureAtFullSizeCentred)
{
    LoadBitmap(200, 100);
    EXPECT_EQ(Canvas(), (TMonitorState{200, 100, 150, 100, 1}));
    EXPECT_EQ(monitor_->ZoomText, "Zoom = 1 : 1");
    EXPECT_EQ(monitor_->Ready, -1);
    EXPECT_TRUE(monitor_->PlusBtn->Enabled());
    EXPECT_FALSE(monitor_->LastBtn->Enabled());
}

struct Step {
    const char* button; // "In", "Out", "Prev", "Redraw"
    TMonitorState canvas;
    const char* zoomText;
    bool prevEnabled;
};

// A 1000 x 600 picture in a 500 x 300 inner panel fits at half size; then zoom steps of 1.25.
TEST_F(MonitorTest, ZoomStepsAndThePreviousState)
{
    LoadBitmap(1000, 600);
    EXPECT_EQ(Canvas(), (TMonitorState{500, 300, 0, 0, 1}));
    EXPECT_EQ(monitor_->ZoomText, "Zoom = 1 : 0.5");
    const Step steps[] = {
        {"In", {625, 375, -62, -38, 1}, "Zoom = 1 : 0.625", true},
        {"In", {781, 469, -140, -84, 1}, "Zoom = 1 : 0.781", true},
        // Back to the state after the first step; then Prev. Zoom is off.
        {"Prev", {625, 375, -62, -38, 1}, "Zoom = 1 : 0.625", false},
        {"Out", {500, 300, 0, 0, 1}, "Zoom = 1 : 0.5", true},
        {"Out", {400, 240, 50, 30, 1}, "Zoom = 1 : 0.4", true},
        {"Redraw", {500, 300, 0, 0, 1}, "Zoom = 1 : 0.5", false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.button);
        TSpeedButton* b = std::string(s.button) == "In"     ? monitor_->PlusBtn
                          : std::string(s.button) == "Out"  ? monitor_->MinusBtn
                          : std::string(s.button) == "Prev" ? monitor_->LastBtn
                                                            : monitor_->ResetBtn;
        monitor_->ZoomBtnClick(b);
        EXPECT_EQ(Canvas(), s.canvas);
        EXPECT_EQ(monitor_->ZoomText, s.zoomText);
        EXPECT_EQ(monitor_->LastBtn->Enabled(), s.prevEnabled);
        EXPECT_TRUE(monitor_->ResetBtn->Enabled());
        EXPECT_EQ(Screen->Cursor(), crDefault);
    }
}

TEST_F(MonitorTest, StepsPastTheLimitsAreRefused)
{
    LoadBitmap(1000, 600);
    monitor_->CanvasPanel->SetBounds(0, 0, 30000, 18000);
    monitor_->ZoomBtnClick(monitor_->PlusBtn);
    EXPECT_EQ(Canvas().Width, 30000);
    EXPECT_EQ(Screen->Cursor(), crDefault);
    monitor_->CanvasPanel->SetBounds(0, 0, 9, 100);
    monitor_->ZoomBtnClick(monitor_->MinusBtn);
    EXPECT_EQ(Canvas().Width, 9);
    EXPECT_EQ(Screen->Cursor(), crDefault);
}

TEST_F(MonitorTest, BandEnablesWindowZoomPastTenPixels)
{
    LoadBitmap(1000, 600);
    Drag({100, 100}, {110, 110});
    EXPECT_FALSE(monitor_->BoxBtn->Enabled());
    EXPECT_EQ(monitor_->BandValid, -1);
    Drag({100, 100}, {111, 103});
    EXPECT_TRUE(monitor_->BoxBtn->Enabled());
    Drag({100, 100}, {102, 101});
    EXPECT_EQ(monitor_->BandValid, 0);
    // A 100 x 50 band fills the 500 x 300 panel: s = 0.2, the canvas grows five times and the
    // band's contents are centred.
    Drag({100, 50}, {200, 100});
    monitor_->ZoomBtnClick(monitor_->BoxBtn);
    EXPECT_EQ(Canvas(), (TMonitorState{2500, 1500, -500, -225, 2.5}));
    EXPECT_EQ(monitor_->ZoomText, "Zoom = 2.5 : 1");
    EXPECT_TRUE(monitor_->WindowZoomed);
    EXPECT_TRUE(monitor_->LastBtn->Enabled());
    // A window zoom keeps the canvas where it is on Zoom In.
    monitor_->ZoomBtnClick(monitor_->PlusBtn);
    EXPECT_EQ(Canvas().Left, -500);
}

TEST_F(MonitorTest, TooSmallASectionIsRefused)
{
    LoadBitmap(1000, 600);
    uitest::Script script("");
    // A 12 x 3 band of a 5000 pixel canvas would need one of 208333 pixels.
    monitor_->CanvasPanel->SetBounds(0, 0, 5000, 3000);
    Drag({0, 0}, {12, 3});
    monitor_->ZoomBtnClick(monitor_->BoxBtn);
    EXPECT_EQ(Canvas(), (TMonitorState{5000, 3000, 0, 0, 1}));
    EXPECT_NE(script.Log().find("text=Section to small"), std::string::npos);
    EXPECT_EQ(Screen->Cursor(), crDefault);
}

long PeakKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

// Starts a new peak: the kernel's peak of this process becomes what it holds now.
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// A 2048 x 1454 drawing of 4000 lines all over an A4 plot, as the plotter window makes it.
void MakeLargePlot(TMetafile& drawing, const testsupport::TempDir& dir)
{
    std::string plot = "IN;SP1;";
    for (int i = 0; i < 4000; ++i)
        plot += "PU" + std::to_string((i * 37) % 11886) + "," + std::to_string((i * 91) % 8411) + ";PD" +
                std::to_string((i * 53) % 11886) + "," + std::to_string((i * 17) % 8411) + ";";
    testsupport::WriteText(dir / "large.plt", plot);
    ResetPlotState();
    drawing.SetWidth(2048);
    drawing.SetHeight(1454);
    TMetafileCanvas canvas(drawing, nullptr);
    PlotHpglFile(dir / "large.plt", canvas);
}

// The largest zoom of a 2048 x 1454 plot puts a canvas of about 32000 x 22700 pixels (2.9 GB
// as one 32-bit image) behind a 500 x 300 window: only the visible part may be drawn.
TEST_F(MonitorTest, LargestZoomOfALargePlotStaysSmall)
{
    TMetafile drawing;
    MakeLargePlot(drawing, dir_);
    drawing.SaveToFile(dir_ / "large.emf");
    monitor_->LoadPicture(dir_ / "large.emf");
    form_->Repaint();
    Application->ProcessMessages();
    const long before = PeakKiB();
    // Straight to the largest zoom, then the window paints.
    int steps = 0;
    for (int w = 0; steps < 40 && Canvas().Width != w; ++steps) {
        w = Canvas().Width;
        monitor_->ZoomBtnClick(monitor_->PlusBtn);
    }
    // Grabbing the panel paints it now: the visible part of the plot must be there.
    const QImage shown = monitor_->InnerPanel->grab().toImage();
    int dark = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            dark += qGray(shown.pixel(x, y)) < 128;
    EXPECT_GT(dark, 0);
    EXPECT_GT(Canvas().Width, 25000);
    EXPECT_LE(Canvas().Width, TMonitor::MaxCanvasSide);
    std::printf("canvas %d x %d after %d steps; peak memory grew by %ld KiB\n", Canvas().Width, Canvas().Height, steps,
                PeakKiB() - before);
    EXPECT_LT(PeakKiB() - before, 64 * 1024) << "after " << steps << " steps";
}

// Each zoom step, up to canvases many times the window's size, holds only what shows: a step's
// peak stays far below one image of its canvas (28 MB at the ninth step here, which the canvas,
// the picture and their screen copies would each hold), and what shows is the drawing at that
// size, pixel for pixel.
TEST_F(MonitorTest, EveryZoomStepHoldsOnlyWhatShows)
{
    TMetafile drawing;
    MakeLargePlot(drawing, dir_);
    drawing.SaveToFile(dir_ / "large.emf");
    monitor_->LoadPicture(dir_ / "large.emf");
    form_->Repaint();
    Application->ProcessMessages();
    for (int step = 1; step <= 9; ++step) {
        ResetPeak();
        const long before = PeakKiB();
        monitor_->ZoomBtnClick(monitor_->PlusBtn);
        const QImage shown = monitor_->InnerPanel->grab().toImage();
        EXPECT_LT(PeakKiB() - before, 8 * 1024) << "step " << step;
        // The drawing at the canvas's size, as a picture of its own.
        const TMonitorState c = Canvas();
        TBitmap whole;
        whole.NewImage(c.Width, c.Height, pf32bit, nullptr, true);
        whole.Canvas().StretchDraw(Rect(0, 0, c.Width, c.Height), &drawing);
        int differ = 0, dark = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x) {
                const int cx = x - c.Left, cy = y - c.Top;
                if (cx < 0 || cy < 0 || cx >= c.Width || cy >= c.Height)
                    continue;
                const QRgb p = shown.pixel(x, y);
                dark += qGray(p) < 128;
                differ += RGB(qRed(p), qGreen(p), qBlue(p)) != whole.Canvas().Pixel(cx, cy);
            }
        EXPECT_GT(dark, 100) << "step " << step;
        EXPECT_EQ(differ, 0) << "step " << step << ": canvas " << c.Width << " x " << c.Height;
    }
}

} // namespace
