// Morvantis started for real on a private X server with pictures made by other programs
// (tests/fixtures/viewer/make.sh): what its window shows on the screen, grabbed by ImageMagick's
// import, against an independent renderer's picture of the same file.

#include "platform/system/Processes.h"
#include "platform/system/WindowList.h"
#include "platform/system/WindowsInstall.h"
#include "tests/support/TestSupport.h"
#include "tests/support/XServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

namespace fs = std::filesystem;
using namespace testsupport;

namespace {

std::string ViewerFixture(const std::string& name) { return Fixture("viewer/" + name); }

struct Pixels {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    bool Empty() const { return rgb.empty(); }
    uint32_t At(int x, int y) const
    {
        const uint8_t* p = rgb.data() + (size_t(y) * size_t(width) + size_t(x)) * 3;
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
};

// A binary PPM of ImageMagick or djpeg (no comments).
Pixels ReadPpm(const std::string& path)
{
    Pixels px;
    std::string data = FileSize(path) > 0 ? ReadText(path) : std::string();
    int maxval = 0, used = 0;
    if (std::sscanf(data.c_str(), "P6 %d %d %d%n", &px.width, &px.height, &maxval, &used) != 3 || maxval != 255)
        return {};
    size_t need = size_t(px.width) * size_t(px.height) * 3;
    if (data.size() < size_t(used) + 1 + need)
        return {};
    px.rgb.assign(data.begin() + used + 1, data.begin() + long(size_t(used) + 1 + need));
    return px;
}

int MaxDifference(const Pixels& a, const Pixels& b)
{
    if (a.Empty() || a.width != b.width || a.height != b.height)
        return 256;
    int worst = 0;
    for (size_t i = 0; i < a.rgb.size(); ++i)
        worst = std::max(worst, std::abs(int(a.rgb[i]) - int(b.rgb[i])));
    return worst;
}

class RealFilesOnScreen : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (HaveTool("Xvfb") && HaveTool("import") && HaveTool("xwininfo"))
            server_ = std::make_unique<XServer>(620 + getpid() % 150);
    }
    static void TearDownTestSuite() { server_.reset(); }

    void SetUp() override
    {
        if (!server_ || server_->Display().empty())
            GTEST_SKIP() << "no Xvfb, import or xwininfo";
        dir_ = root_.base;
        setenv("MORVANTIS_AUTOMATION", (dir_ / "script").c_str(), 1);
        setenv("MORVANTIS_SCREEN", "1024x768x24", 1);
        MorvantisRoot();
    }

    void TearDown() override
    {
        if (viewer_ && viewer_->Running()) {
            viewer_->Terminate();
            viewer_->WaitForExit(5000);
        }
        unsetenv("MORVANTIS_AUTOMATION");
    }

    // Starts the viewer on the file on the private display; false when its window does not come.
    bool Show(const std::string& file)
    {
        setenv("DISPLAY", server_->Display().c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        int error = 0;
        viewer_ = TProcess::Start(BinPath("Morvantis"), {file}, SW_SHOWNORMAL, dir_.string(), error);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        if (!viewer_)
            return false;
        for (int i = 0; i < 200; ++i) {
            for (const TWindowEntry& w : EnumWindows())
                if (w.Pid == viewer_->Pid() && w.ClassName == "TViewForm")
                    return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // The screen's pixels where a centred window of that client size lies.
    Pixels Grab(int w, int h)
    {
        const int left = (1024 - w + 1) / 2, top = (768 - h + 1) / 2;
        std::string shot = (dir_ / "shot.ppm").string();
        fs::remove(shot);
        RunOptions o;
        o.Env = {"DISPLAY=" + server_->Display()};
        std::string crop =
            std::to_string(w) + "x" + std::to_string(h) + "+" + std::to_string(left) + "+" + std::to_string(top);
        if (RunWith({"import", "-window", "root", "-crop", crop, "+repage", "-depth", "8", "ppm:" + shot}, o)
                .ExitCode != 0)
            return {};
        return ReadPpm(shot);
    }

    // The grab that first comes within `tolerance` of the reference; the last grab otherwise.
    Pixels GrabLike(const Pixels& ref, int tolerance)
    {
        Pixels shot;
        for (int i = 0; i < 60; ++i) {
            shot = Grab(ref.width, ref.height);
            if (MaxDifference(shot, ref) <= tolerance)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return shot;
    }

    std::string Log() const
    {
        std::string log = (dir_ / "script.log").string();
        return FileSize(log) > 0 ? ReadText(log) : std::string();
    }

    static inline std::unique_ptr<XServer> server_;
    TempRoot root_;
    fs::path dir_;
    std::unique_ptr<TProcess> viewer_;
};

} // namespace

// Soft edges and a partly transparent fill lie over the window's colour (the desktop's teal),
// as ImageMagick lays the icon over that colour.
TEST_F(RealFilesOnScreen, SoftAlphaIconsShowAsOverTheWindowColour)
{
    for (const char* name : {"r78", "soft3"}) {
        SCOPED_TRACE(name);
        Pixels ref = ReadPpm(ViewerFixture(std::string(name) + ".ref.ppm"));
        ASSERT_FALSE(ref.Empty());
        ASSERT_TRUE(Show(ViewerFixture(std::string(name) + ".ico")));
        EXPECT_LE(MaxDifference(GrabLike(ref, 1), ref), 1);
        viewer_->Terminate();
        viewer_->WaitForExit(5000);
    }
}

// The ".jpeg" file shows as djpeg decodes it; the cut one as far as djpeg decodes it, with the
// library's warning in a message.
TEST_F(RealFilesOnScreen, JpegFilesShowAsDjpegDecodesThem)
{
    fs::copy_file(ViewerFixture("photo.jpg"), dir_ / "photo.jpeg");
    Pixels whole = ReadPpm(ViewerFixture("photo.ref.ppm"));
    ASSERT_TRUE(Show((dir_ / "photo.jpeg").string()));
    EXPECT_LE(MaxDifference(GrabLike(whole, 0), whole), 0);
    viewer_->Terminate();
    viewer_->WaitForExit(5000);

    Pixels cut = ReadPpm(ViewerFixture("cut.ref.ppm"));
    ASSERT_TRUE(Show(ViewerFixture("cut.jpg")));
    EXPECT_LE(MaxDifference(GrabLike(cut, 0), cut), 0);
    for (int i = 0; i < 50 && Log().find("Premature end of JPEG file") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_NE(Log().find("text=Premature end of JPEG file."), std::string::npos) << Log();
}

// Between the two frames of a transparent two-frame animation the window shows the first
// frame, never the load gauge over it.
TEST_F(RealFilesOnScreen, TheLoadGaugeStaysAwayFromATwoFrameAnimation)
{
    ASSERT_TRUE(Show(ViewerFixture("twoframes.gif")));
    const uint32_t blue = 0x0000FF, green = 0x008000;
    // The first frame: its blue square.
    Pixels shot;
    for (int i = 0; i < 100; ++i) {
        shot = Grab(80, 60);
        if (!shot.Empty() && shot.At(20, 20) == blue)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_FALSE(shot.Empty());
    ASSERT_EQ(shot.At(20, 20), blue);
    // Until the second frame (a second later) and after it, the gauge's place in the middle of
    // the window but outside both squares keeps what the first frame showed there.
    const uint32_t free = shot.At(25, 45);
    ASSERT_EQ(shot.At(5, 5), free);
    bool second = false;
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1800);
    while (std::chrono::steady_clock::now() < until) {
        shot = Grab(80, 60);
        ASSERT_FALSE(shot.Empty());
        EXPECT_EQ(shot.At(25, 45), free) << "something covers the picture";
        second = second || shot.At(60, 45) == green;
    }
    EXPECT_TRUE(second) << "the second frame was shown";
}
