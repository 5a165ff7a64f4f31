// Retained canvases as they reach the screen (the widget tree rendered offscreen): what the
// canvas drew shows, graphic controls are transparent where they drew nothing, the form's own
// canvas lies over the graphic controls and under the windowed ones, and erasing a band of it
// brings back what lies beneath.

#include "UiTestSupport.h"

#include "platform/graphics/Bitmap.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Gauges.h"
#include "platform/ui/StdCtrls.h"

#include <QImage>
#include <QPixmap>

using uitest::RunUntil;

static ::testing::Environment* const env = ::testing::AddGlobalTestEnvironment(new uitest::UiEnvironment);

namespace {

TColor PixelAt(TForm& form, int x, int y)
{
    Application->ProcessMessages();
    QImage img = form.grab().toImage();
    // The grab covers the whole window; client coordinates start below a menu bar (none here).
    QRgb p = img.pixel(x, y);
    return RGB(qRed(p), qGreen(p), qBlue(p));
}

} // namespace

TEST(Paint, PaintBoxDrawingShowsAndTheRestIsTransparent)
{
    TForm form;
    form.SetBorderStyle(bsNone);
    form.SetColor(clGray);
    form.SetClientWidth(120);
    form.SetClientHeight(80);
    auto* box = new TPaintBox(&form);
    box->SetBounds(10, 10, 100, 60);
    box->OnPaint = [box](TObject*) {
        box->Canvas().Brush().SetColor(clRed);
        box->Canvas().FillRect(Rect(0, 0, 20, 20));
    };
    form.Show();
    EXPECT_EQ(PixelAt(form, 15, 15), clRed);
    EXPECT_EQ(PixelAt(form, 50, 50), clGray); // the box drew nothing there
    EXPECT_EQ(PixelAt(form, 5, 5), clGray);

    // Drawing at any time, outside OnPaint, reaches the screen too.
    box->Canvas().SetPixel(60, 30, clBlue);
    EXPECT_EQ(PixelAt(form, 70, 40), clBlue);
}

TEST(Paint, ImageStretchesItsPictureAndTheFormCanvasLiesOverIt)
{
    TForm form;
    form.SetBorderStyle(bsNone);
    form.SetColor(clWhite);
    form.SetClientWidth(100);
    form.SetClientHeight(100);
    auto* image = new TImage(&form);
    image->SetAlign(alClient);
    image->SetStretch(true);
    auto bmp = std::make_unique<TBitmap>();
    bmp->SetPixelFormat(pf24bit);
    bmp->SetSize(2, 2);
    bmp->Canvas().SetPixel(0, 0, clRed);
    bmp->Canvas().SetPixel(1, 0, clLime);
    bmp->Canvas().SetPixel(0, 1, clBlue);
    bmp->Canvas().SetPixel(1, 1, clBlack);
    image->Picture().SetGraphic(std::move(bmp));
    auto* panel = new TPanel(&form);
    panel->SetBounds(60, 60, 30, 30);
    panel->SetBevelOuter(bvNone);
    panel->SetColor(clYellow);
    form.Show();
    EXPECT_EQ(PixelAt(form, 10, 10), clRed);
    EXPECT_EQ(PixelAt(form, 90, 10), clLime);
    EXPECT_EQ(PixelAt(form, 10, 90), clBlue);
    EXPECT_EQ(PixelAt(form, 70, 70), clYellow);

    // The form's canvas draws over the picture but not over the panel.
    form.Canvas().SetPixel(20, 20, clFuchsia);
    form.Canvas().SetPixel(70, 70, clFuchsia);
    EXPECT_EQ(PixelAt(form, 20, 20), clFuchsia);
    EXPECT_EQ(PixelAt(form, 70, 70), clYellow);

    // Invalidating a band around the pixel and repainting brings the picture back there.
    TRect outer = Rect(19, 19, 22, 22), inner = Rect(21, 21, 22, 22);
    form.Canvas().SetPixel(21, 21, clFuchsia);
    form.InvalidateRect(&outer, true);
    form.ValidateRect(&inner);
    form.UpdateWindow();
    EXPECT_EQ(PixelAt(form, 20, 20), clRed);
    EXPECT_EQ(PixelAt(form, 21, 21), clFuchsia);
}

TEST(Paint, AnImageCoveredByItsPictureLetsTheFormShowAgainWhenThePictureShrinks)
{
    TForm form;
    form.SetBorderStyle(bsNone);
    form.SetColor(clGray);
    form.SetClientWidth(60);
    form.SetClientHeight(60);
    auto* image = new TImage(&form);
    image->SetAlign(alClient);
    image->SetStretch(true);
    image->SetCenter(true);
    auto bmp = std::make_unique<TBitmap>();
    bmp->SetPixelFormat(pf24bit);
    bmp->SetSize(20, 20);
    bmp->Canvas().Brush().SetColor(clRed);
    bmp->Canvas().FillRect(Rect(0, 0, 20, 20));
    image->Picture().SetGraphic(std::move(bmp));
    form.Show();
    EXPECT_EQ(PixelAt(form, 2, 2), clRed);
    EXPECT_EQ(PixelAt(form, 30, 30), clRed);

    // Unstretched, the picture sits in the middle and the form's colour shows around it.
    image->SetStretch(false);
    EXPECT_EQ(PixelAt(form, 2, 2), clGray);
    EXPECT_EQ(PixelAt(form, 30, 30), clRed);
}

TEST(Paint, PictureChangesRepaintTheImage)
{
    TForm form;
    form.SetBorderStyle(bsNone);
    form.SetClientWidth(40);
    form.SetClientHeight(40);
    auto* image = new TImage(&form);
    image->SetBounds(0, 0, 40, 40);
    form.Show();
    // An empty picture gives its canvas a bitmap of the control's size.
    image->Canvas().Brush().SetColor(clGreen);
    image->Canvas().FillRect(Rect(0, 0, 40, 40));
    EXPECT_EQ(image->Picture().Width(), 40);
    EXPECT_EQ(PixelAt(form, 5, 5), clGreen);
}

TEST(Paint, APictureAtTheImagesOwnSizeShowsPixelForPixelAndFollowsItsChanges)
{
    TForm form;
    form.SetBorderStyle(bsNone);
    form.SetColor(clGray);
    form.SetClientWidth(30);
    form.SetClientHeight(20);
    auto* image = new TImage(&form);
    image->SetAlign(alClient);
    image->SetStretch(true);
    // A picture of 24 bits as big as the image, with a different colour in every row and
    // column near its corners, so that a row or a side turned round shows.
    auto bmp = std::make_unique<TBitmap>();
    bmp->SetPixelFormat(pf24bit);
    bmp->SetSize(30, 20);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x)
            bmp->Canvas().SetPixel(x, y, RGB(x * 8, y * 12, 200));
    image->Picture().SetGraphic(std::move(bmp));
    form.Show();
    for (auto [x, y] : {std::pair{0, 0}, {29, 0}, {0, 19}, {29, 19}, {13, 7}})
        EXPECT_EQ(PixelAt(form, x, y), RGB(x * 8, y * 12, 200)) << x << "," << y;

    // Drawing on the picture shows at once.
    image->Canvas().SetPixel(3, 4, clLime);
    EXPECT_EQ(PixelAt(form, 3, 4), clLime);
    // Grown, the image stretches the picture over its new size.
    form.SetClientWidth(60);
    EXPECT_EQ(PixelAt(form, 59, 19), RGB(29 * 8, 19 * 12, 200));
    EXPECT_EQ(PixelAt(form, 7, 4), clLime);
    // Back at the picture's own size, the change made meanwhile shows.
    image->Canvas().SetPixel(20, 10, clRed);
    form.SetClientWidth(30);
    EXPECT_EQ(PixelAt(form, 20, 10), clRed);
    EXPECT_EQ(PixelAt(form, 0, 19), RGB(0, 19 * 12, 200));
}

TEST(Paint, LabelAndGaugeDrawTheirText)
{
    TForm form;
    form.SetBorderStyle(bsNone);
    form.SetColor(clWhite);
    form.SetClientWidth(100);
    form.SetClientHeight(60);
    auto* label = new TLabel(&form);
    label->SetTransparent(true);
    label->SetCaption("  Menu");
    auto* gauge = new TGauge(&form);
    gauge->SetBounds(50, 10, 32, 32);
    gauge->SetKind(gkPie);
    gauge->SetProgress(50);
    EXPECT_EQ(gauge->PercentDone(), 50);
    EXPECT_GT(label->Width(), 10);
    form.Show();
    // Some ink of the caption, and the gauge's right half filled with its fore colour.
    QImage img = (Application->ProcessMessages(), form.grab().toImage());
    bool ink = false;
    for (int y = 0; y < label->Height(); ++y)
        for (int x = 0; x < label->Width(); ++x)
            if (qRed(img.pixel(x, y)) < 128)
                ink = true;
    EXPECT_TRUE(ink);
    QRgb right = img.pixel(50 + 24, 10 + 16), left = img.pixel(50 + 8, 10 + 20);
    EXPECT_EQ(qRed(right), 0);
    EXPECT_EQ(qRed(left), 255);
}

namespace {
class TBigBox : public TPaintBox {
public:
    using TPaintBox::TPaintBox;
    QSize BackingSize() const { return backing_ ? QSize(backing_->Width(), backing_->Height()) : QSize(); }
};
} // namespace

TEST(Paint, AHugeZoomedControlKeepsOnlyItsVisiblePart)
{
    // A drawing zoomed to 30000 x 20000 pixels inside a small window.
    TForm form;
    form.SetBorderStyle(bsNone);
    form.SetColor(clWhite);
    form.SetClientWidth(200);
    form.SetClientHeight(100);
    auto* box = new TBigBox(&form);
    box->SetBounds(-1000, -500, 30000, 20000);
    int paints = 0;
    box->OnPaint = [&](TObject*) {
        ++paints;
        box->Canvas().Brush().SetColor(clRed);
        box->Canvas().FillRect(Rect(1000, 500, 1010, 510));       // at the window's top left
        box->Canvas().FillRect(Rect(29000, 19000, 29010, 19010)); // far out of sight
    };
    form.Show();
    EXPECT_EQ(PixelAt(form, 5, 5), clRed);
    EXPECT_EQ(PixelAt(form, 50, 50), clWhite);
    QSize s = box->BackingSize();
    EXPECT_LE(int64_t(s.width()) * s.height(), int64_t(4096) * 4096);
    EXPECT_GE(paints, 1);

    // Moving the drawing brings other parts into view; they are painted anew.
    box->SetBounds(-28950, -18950, 30000, 20000);
    EXPECT_EQ(PixelAt(form, 55, 55), clRed);
}

TEST(Paint, AHugeStretchedPictureShowsItsVisiblePart)
{
    TForm form;
    form.SetBorderStyle(bsNone);
    form.SetClientWidth(200);
    form.SetClientHeight(100);
    auto* image = new TImage(&form);
    image->SetStretch(true);
    image->SetBounds(0, 0, 30000, 20000);
    auto bmp = std::make_unique<TBitmap>();
    bmp->SetPixelFormat(pf24bit);
    bmp->SetSize(300, 200);
    bmp->Canvas().Brush().SetColor(clBlue);
    bmp->Canvas().FillRect(Rect(0, 0, 300, 200));
    bmp->Canvas().Brush().SetColor(clLime);
    bmp->Canvas().FillRect(Rect(0, 0, 1, 1)); // becomes the top-left 100 x 100 pixels
    image->Picture().SetGraphic(std::move(bmp));
    form.Show();
    EXPECT_EQ(PixelAt(form, 50, 50), clLime);
    EXPECT_EQ(PixelAt(form, 150, 50), clBlue);
}

TEST(Paint, APlainPanelShowsItsColourAndWhatIsDrawnOnItsCanvas)
{
    TForm form;
    form.SetBorderStyle(bsNone);
    form.SetColor(clWhite);
    form.SetClientWidth(120);
    form.SetClientHeight(80);
    auto* plain = new TPanel(&form);
    plain->SetBevelOuter(bvNone);
    plain->SetBounds(10, 10, 100, 60);
    plain->SetColor(clGray);
    auto* bevelled = new TPanel(plain);
    bevelled->SetBounds(60, 30, 30, 20);
    bevelled->SetColor(clGreen);
    form.Show();
    EXPECT_EQ(PixelAt(form, 15, 15), clGray);
    EXPECT_EQ(PixelAt(form, 5, 5), clWhite);
    EXPECT_EQ(PixelAt(form, 80, 50), clGreen); // inside the bevel of the panel on top

    // A new colour, and drawing on the canvas, reach the screen.
    plain->SetColor(clNavy);
    EXPECT_EQ(PixelAt(form, 15, 15), clNavy);
    plain->Canvas().Brush().SetColor(clRed);
    plain->Canvas().FillRect(Rect(0, 0, 20, 20));
    EXPECT_EQ(PixelAt(form, 15, 15), clRed);
    EXPECT_EQ(PixelAt(form, 40, 40), clNavy);

    // Given a caption, the panel draws it.
    plain->SetCaption("Wait");
    Application->ProcessMessages();
    QImage img = form.grab().toImage().copy(10, 10, 100, 60);
    bool text = false;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            text |= RGB(qRed(img.pixel(x, y)), qGreen(img.pixel(x, y)), qBlue(img.pixel(x, y))) == clBlack;
    EXPECT_TRUE(text);
}

TEST(Paint, AFormCanvasSetUpBeforeItsFirstDrawingDrawsWithWhatWasSet)
{
    TForm form;
    form.SetBorderStyle(bsNone);
    form.SetColor(clWhite);
    form.SetClientWidth(60);
    form.SetClientHeight(40);
    form.Font().SetColor(clMaroon);
    form.Show();
    // Asked for and set up, the canvas has drawn nothing yet: the form shows only its colour.
    TCanvas& c = form.Canvas();
    EXPECT_EQ(c.Font().Color(), clMaroon);
    EXPECT_EQ(c.Brush().Color(), clWhite);
    c.Pen().SetColor(clBlue);
    c.Pen().SetMode(pmCopy);
    c.MoveTo(0, 20);
    c.Brush().SetColor(clRed);
    EXPECT_EQ(PixelAt(form, 10, 5), clWhite);
    // The first drawing makes what the canvas draws on and keeps the pen, its position and the
    // brush.
    c.FillRect(Rect(0, 0, 20, 10));
    c.LineTo(50, 20);
    EXPECT_EQ(PixelAt(form, 10, 5), clRed);
    EXPECT_EQ(PixelAt(form, 30, 20), clBlue);
    EXPECT_EQ(PixelAt(form, 30, 30), clWhite);
    EXPECT_EQ(c.PenPos().X, 50);
}
