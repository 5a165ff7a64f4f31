// What lies behind a picture shows where the picture leaves pixels free: the transparent pixels
// of a playing animation and the undrawn background of a metafile show the window's colour, as
// on the window's own surface, never the colour the controls use internally as their
// transparency key. Painting never starts another paint from inside itself.

#include "UiTestSupport.h"
#include "tests/support/TestSupport.h"

#include "gif/GifPicture.h"
#include "platform/graphics/Metafile.h"
#include "platform/ui/ExtCtrls.h"

#include <QImage>
#include <QPixmap>
#include <QtGlobal>

#include <fstream>
#include <mutex>

static ::testing::Environment* const env = ::testing::AddGlobalTestEnvironment(new uitest::UiEnvironment);

namespace {

constexpr TColor kBehind = clTeal;

// Qt's warnings while the test runs; a paint inside a paint shows up here.
std::vector<std::string>& Warnings()
{
    static std::vector<std::string> w;
    return w;
}
void Collect(QtMsgType type, const QMessageLogContext&, const QString& msg)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        Warnings().push_back(msg.toStdString());
}

struct Frame {
    int width = 0, height = 0;
    std::vector<TColor> pixels;
    TColor At(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

// A binary PPM as written by ImageMagick.
Frame ReadPpm(const std::string& path)
{
    Frame f;
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxval = 0;
    in >> magic >> f.width >> f.height >> maxval;
    in.get();
    if (magic != "P6" || maxval != 255)
        return Frame{};
    for (int i = 0; i < f.width * f.height; ++i) {
        unsigned char rgb[3];
        in.read(reinterpret_cast<char*>(rgb), 3);
        f.pixels.push_back(RGB(rgb[0], rgb[1], rgb[2]));
    }
    return f;
}

Frame Grab(TForm& form, int width, int height)
{
    Application->ProcessMessages();
    QImage img = form.grab().toImage();
    Frame f;
    f.width = width;
    f.height = height;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            QRgb p = img.pixel(x, y);
            f.pixels.push_back(RGB(qRed(p), qGreen(p), qBlue(p)));
        }
    return f;
}

bool Same(const Frame& a, const Frame& b) { return a.width == b.width && a.height == b.height && a.pixels == b.pixels; }

// A form of the picture's size in kBehind with one image control over it, as the main window
// shows a picture.
struct Window {
    TForm form;
    TImage* image;
    Window(int width, int height)
    {
        form.SetBorderStyle(bsNone);
        form.SetColor(kBehind);
        form.SetClientWidth(width);
        form.SetClientHeight(height);
        image = new TImage(&form);
        image->SetAlign(alClient);
        image->SetStretch(true);
    }
};

} // namespace

TEST(KeyColour, TransparentPixelsOfAPlayingAnimationShowTheWindowBehind)
{
    ASSERT_TRUE(testsupport::HaveTool("convert"));
    testsupport::TempDir dir("keycolour");
    const std::string gif = dir / "anim.gif";
    // Three frames with transparent parts, each disposed to the background.
    testsupport::RunResult made = testsupport::Run({"convert",
                                                    "-delay",
                                                    "8",
                                                    "-dispose",
                                                    "background",
                                                    "(",
                                                    "-size",
                                                    "40x24",
                                                    "xc:none",
                                                    "-fill",
                                                    "red",
                                                    "-draw",
                                                    "circle 20,12 20,2",
                                                    ")",
                                                    "(",
                                                    "-size",
                                                    "40x24",
                                                    "xc:none",
                                                    "-fill",
                                                    "blue",
                                                    "-draw",
                                                    "rectangle 4,4 30,18",
                                                    ")",
                                                    "(",
                                                    "-size",
                                                    "40x24",
                                                    "xc:none",
                                                    "-fill",
                                                    "lime",
                                                    "-draw",
                                                    "rectangle 20,0 39,23",
                                                    ")",
                                                    "-loop",
                                                    "0",
                                                    gif});
    ASSERT_EQ(made.ExitCode, 0) << made.Output;
    testsupport::RunResult ref = testsupport::Run(
        {"convert", gif, "-coalesce", "-background", "#008080", "-alpha", "remove", dir / "frame-%d.ppm"});
    ASSERT_EQ(ref.ExitCode, 0) << ref.Output;
    std::vector<Frame> expected;
    for (int i = 0; i < 3; ++i)
        expected.push_back(ReadPpm(dir / ("frame-" + std::to_string(i) + ".ppm")));
    ASSERT_EQ(expected[0].width, 40);

    Warnings().clear();
    QtMessageHandler old = qInstallMessageHandler(Collect);
    {
        Window w(40, 24);
        // As the main window does: progress lets the message loop run and repaints at once.
        w.image->OnProgress = [&w](TObject*, TProgressStage, BYTE, bool, const TRect&, const std::string&) {
            Application->ProcessMessages();
            w.form.Repaint();
        };
        auto picture = std::make_unique<TGifPicture>();
        picture->LoadFromFile(gif);
        w.image->Picture().SetGraphic(std::move(picture));
        w.form.Show();
        // Every picture that reaches the screen is one of the composed frames over the window's
        // colour; the animation shows all three in time.
        std::vector<bool> seen(3, false);
        int shown = 0, stray = 0;
        uitest::RunUntil([&] {
            Frame now = Grab(w.form, 40, 24);
            bool known = false;
            for (size_t i = 0; i < expected.size(); ++i)
                if (Same(now, expected[i]))
                    seen[i] = known = true;
            ++shown;
            stray += !known;
            return seen[0] && seen[1] && seen[2];
        });
        EXPECT_TRUE(seen[0] && seen[1] && seen[2]) << "frames seen " << seen[0] << seen[1] << seen[2];
        // A grab may catch the screen between two frames' tiles only if painting were torn; allow
        // none beyond the very first paint.
        EXPECT_LE(stray, 1) << "of " << shown;
    }
    qInstallMessageHandler(old);
    for (const std::string& m : Warnings())
        EXPECT_EQ(m.find("epaint"), std::string::npos) << m;
}

TEST(KeyColour, AMetafileShowsTheWindowWhereItDrawsNothing)
{
    // An ellipse alone: its corners are left free.
    auto mf = std::make_unique<TMetafile>();
    mf->SetWidth(40);
    mf->SetHeight(30);
    {
        TMetafileCanvas c(*mf, nullptr);
        c.Brush().SetColor(clRed);
        c.Pen().SetColor(clRed);
        c.Ellipse(5, 5, 35, 25);
    }
    for (bool transparent : {false, true}) {
        SCOPED_TRACE(transparent);
        auto copy = std::make_unique<TMetafile>();
        copy->Assign(mf.get());
        Window w(40, 30);
        w.image->SetTransparent(transparent);
        w.image->Picture().SetGraphic(std::move(copy));
        w.image->SetTransparent(transparent);
        w.form.Show();
        Frame shown = Grab(w.form, 40, 30);
        EXPECT_EQ(shown.At(0, 0), kBehind);
        EXPECT_EQ(shown.At(39, 29), kBehind);
        EXPECT_EQ(shown.At(20, 15), clRed);
    }
}
