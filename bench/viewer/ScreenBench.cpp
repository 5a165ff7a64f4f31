// From starting the viewer with a 6000 x 4000 JPEG to the picture on the screen, as a person
// sees it, against `feh --scale-down` started the same way in the same run: each run starts the
// program as a whole process on an X display and stops the clock when a few pixels of its window
// show the picture's colours. The viewer's own start-up (its activation work runs first) is part
// of its figure; the time to its first mapped window is printed beside it, so the split shows.
// Peak memory is read from each process once its picture is on the screen.
// Run: build/bin/bench_viewer_screen [runs]   (without DISPLAY it starts xvfb-run itself)

#include "bench/BenchSupport.h"
#include "bench/XWindows.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Jpeg.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kWidth = 6000, kHeight = 4000;

// The colour each quarter of the picture is made of; a quarter's middle still shows it after any
// shrinking to the screen, whatever window frame or menu bar lies around the picture.
struct Quarter {
    uint8_t r, g, b;
};
constexpr Quarter kQuarters[4] = {{220, 40, 40}, {40, 200, 40}, {40, 40, 220}, {220, 200, 40}};

// A photograph-like JPEG (quality 90): the four quarter colours with gradients and fine noise, so
// that decoding costs what a photograph costs.
void MakePicture(const std::string& jpg)
{
    TBitmap picture;
    picture.NewImage(kWidth, kHeight, pf24bit, nullptr, false);
    uint32_t seed = 12345;
    for (int y = 0; y < kHeight; ++y) {
        uint8_t* row = picture.ScanLine(y);
        for (int x = 0; x < kWidth; ++x) {
            const Quarter& q = kQuarters[(y >= kHeight / 2 ? 2 : 0) + (x >= kWidth / 2 ? 1 : 0)];
            seed = seed * 1103515245u + 12345u;
            int noise = int((seed >> 16) & 15) - 8;
            int shade = (x % (kWidth / 2)) * 24 / (kWidth / 2) + (y % (kHeight / 2)) * 24 / (kHeight / 2) - 24;
            row[3 * x] = uint8_t(std::clamp(q.b + shade + noise, 0, 255));
            row[3 * x + 1] = uint8_t(std::clamp(q.g + shade + noise, 0, 255));
            row[3 * x + 2] = uint8_t(std::clamp(q.r + shade + noise, 0, 255));
        }
    }
    TJPEGImage jpeg;
    jpeg.Assign(&picture);
    jpeg.SetCompressionQuality(90);
    jpeg.SaveToFile(jpg);
}

bool Near(int a, int b) { return std::abs(a - b) <= 48; }

// True when the pixel at (x, y) of the window shows that quarter's colour.
bool Shows(xcb_connection_t* c, xcb_window_t w, int x, int y, const Quarter& q)
{
    xcb_get_image_reply_t* r = xcb_get_image_reply(
        c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, w, int16_t(x), int16_t(y), 1, 1, ~0u), nullptr);
    if (!r)
        return false;
    bool ok = false;
    if (xcb_get_image_data_length(r) >= 3) {
        const uint8_t* p = xcb_get_image_data(r); // blue, green, red on a 24-bit screen
        ok = Near(p[2], q.r) && Near(p[1], q.g) && Near(p[0], q.b);
    }
    free(r);
    return ok;
}

// What the screen shows now: whether a top-level window is mapped, and whether one of them shows
// the picture (the middle of each of its quarters in that quarter's colour).
struct Seen {
    bool mapped = false;
    bool picture = false;
};

Seen Look(xcb_connection_t* c)
{
    Seen seen;
    for (xcb_window_t w : bench::x::ViewableWindows(c)) {
        const bench::x::Geometry g = bench::x::GeometryOf(c, w);
        if (!g.valid || g.width < 64 || g.height < 64)
            continue;
        const int width = g.width, height = g.height;
        seen.mapped = true;
        seen.picture = Shows(c, w, width / 4, height / 4, kQuarters[0]) &&
                       Shows(c, w, 3 * width / 4, height / 4, kQuarters[1]) &&
                       Shows(c, w, width / 4, 3 * height / 4, kQuarters[2]) &&
                       Shows(c, w, 3 * width / 4, 3 * height / 4, kQuarters[3]);
        if (seen.picture)
            break;
    }
    return seen;
}

struct Sample {
    double mapped = -1; // seconds to the first mapped window
    double shown = -1;  // seconds to the picture on the screen
    long peakKiB = -1;
};

// Starts argv, waits until its window shows the picture, stops it.
Sample TimeToPicture(xcb_connection_t* c, const std::vector<std::string>& argv, const std::vector<std::string>& env)
{
    Sample s;
    bench::ToolOptions options;
    options.Env = env;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = bench::StartTool(argv, options);
    bench::x::Watched w = bench::x::WatchUntil(start, pid, 30, std::chrono::microseconds(300), [&] {
        Seen seen = Look(c);
        if (seen.mapped && s.mapped < 0)
            s.mapped = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return seen.picture;
    });
    s.shown = w.seconds;
    s.peakKiB = w.peakKiB;
    return s;
}

} // namespace

int main(int argc, char** argv)
{
    bench::NeedDisplay(argc, argv, "-screen 0 1920x1080x24");
    // One connection stays open for the whole run: an X server left without clients resets.
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }
    int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    std::string self = std::filesystem::canonical("/proc/self/exe").string();
    std::string viewer = std::filesystem::path(self).parent_path() / "Morvantis";
    std::string dir = bench::ScratchFolder("screen");
    std::string jpg = dir + "/picture.jpg";
    MakePicture(jpg);
    std::vector<std::string> env = {"MORVANTIS_ROOT=" + dir + "/root", "MORVANTIS_SCREEN=1920x1080x24"};
    // A first start seeds the fresh emulated installation; every measured start is a later one.
    TimeToPicture(c, {viewer, jpg}, env);
    std::vector<Sample> ours, feh;
    for (int i = 0; i < runs; ++i) {
        ours.push_back(TimeToPicture(c, {viewer, jpg}, env));
        feh.push_back(TimeToPicture(c, {"feh", "--scale-down", jpg}, {}));
    }
    auto byTime = [](const Sample& r) { return r.shown; };
    Sample o = bench::MedianBy(ours, byTime), f = bench::MedianBy(feh, byTime);
    std::printf("6000 x 4000 JPEG to the screen (median of %d paired runs, Xvfb 1920x1080x24):\n", runs);
    std::printf(
        "  Morvantis      %7.1f ms  peak %7ld KiB  (window mapped at %.1f ms: start-up and activation included)\n",
        o.shown * 1000, o.peakKiB, o.mapped * 1000);
    std::printf("  feh --scale-down %5.1f ms  peak %7ld KiB  (window mapped at %.1f ms)\n", f.shown * 1000, f.peakKiB,
                f.mapped * 1000);
    if (o.shown > 0 && f.shown > 0)
        std::printf("  ratio %.2f\n", o.shown / f.shown);
    xcb_disconnect(c);
    std::filesystem::remove_all(dir);
    return o.shown > 0 && f.shown > 0 ? 0 : 1;
}
