// Start-up to a mapped window, as a person sees it: each run starts the program as a whole
// process on an X display and stops the clock when its main window is mapped (viewable), against
// an empty Qt 6 window started the same way in the same run (this program in its --empty-window
// role). Peak memory is read from the process when its window appears. The time to the first
// picture in the window (the viewer's splash, the empty window's background) is printed beside
// it: a window mapped sooner but painted later is no gain.
// Run: xvfb-run -a build/bin/bench_startup [runs [viewer [against]]]   (without DISPLAY it starts
// xvfb-run itself); viewer is another build of Morvantis to time instead of the one beside this
// program ("-" for that one), against a second build timed in the same turns, for a before and
// after of one sitting: each turn starts the builds and the empty window in an order that moves
// on by one every turn, and each build's ratio is taken to the empty window of its own turn.

#include "bench/BenchSupport.h"
#include "bench/XWindows.h"

#include <QApplication>
#include <QWidget>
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

// A colour of the screen and how far a pixel may be from it.
struct Colour {
    int r, g, b;
};

bool Near(const uint8_t* bgr, const Colour& c)
{
    return std::abs(bgr[2] - c.r) <= 8 && std::abs(bgr[1] - c.g) <= 8 && std::abs(bgr[0] - c.b) <= 8;
}

// True when the pixel at (x, y) of the window shows that colour.
bool Shows(xcb_connection_t* c, xcb_window_t w, int x, int y, const Colour& colour)
{
    xcb_get_image_reply_t* r = xcb_get_image_reply(
        c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, w, int16_t(x), int16_t(y), 1, 1, ~0u), nullptr);
    if (!r)
        return false;
    bool ok = xcb_get_image_data_length(r) >= 3 && Near(xcb_get_image_data(r), colour); // blue, green, red
    free(r);
    return ok;
}

// Two points of a window, measured from its top left and its bottom right corners, and the
// colours they show once the window has been painted.
struct Painted {
    int left, top;
    Colour topLeft;
    int right, bottom;
    Colour bottomRight;
};

// The viewer's splash: the dusk sky near its top left and bottom right corners, away from the
// texts; the empty window: the background of Qt's own palette.
constexpr Painted kSplash = {5, 5, {23, 31, 109}, 5, 10, {192, 116, 63}};
constexpr Painted kEmpty = {5, 5, {239, 239, 239}, 5, 5, {239, 239, 239}};

// What one start showed: when its window was mapped and when it showed its first picture.
struct Sample {
    double mapped = -1, painted = -1; // seconds from the start, -1 when it never came
    long peakKiB = -1;                // the program's peak memory at the map
};

// Starts argv, waits until its window of that name is mapped and painted, stops it.
Sample TimeToMap(const std::vector<std::string>& argv, const std::string& name, const std::vector<std::string>& env,
                 const Painted& look)
{
    Sample s;
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c))
        return s;
    const auto start = std::chrono::steady_clock::now();
    bench::ToolOptions options;
    options.Env = env;
    pid_t pid = bench::StartTool(argv, options);
    // Once the window is up, only its two pixels are read: the polling itself must not hold up
    // the X server that is drawing the picture.
    xcb_window_t shown = 0;
    bench::x::Geometry g;
    auto painted = [&] {
        return Shows(c, shown, look.left, look.top, look.topLeft) &&
               Shows(c, shown, g.width - 1 - look.right, g.height - 1 - look.bottom, look.bottomRight);
    };
    bench::x::Watched w = bench::x::WatchUntil(start, pid, 20, std::chrono::microseconds(300), [&] {
        if (shown)
            return painted();
        for (xcb_window_t win : bench::x::ViewableWindows(c)) {
            if (bench::x::WindowName(c, win) != name)
                continue;
            s.mapped = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            s.peakKiB = bench::PeakKiBOf(pid);
            g = bench::x::GeometryOf(c, win);
            if (!g.valid)
                return false;
            shown = win;
            return painted();
        }
        return false;
    });
    s.painted = w.seconds;
    xcb_disconnect(c);
    return s;
}

// The median of the ratios of pairs run in one turn: the steadier figure on a busy machine.
double MedianRatio(const std::vector<Sample>& ours, const std::vector<Sample>& empty, double Sample::*when)
{
    std::vector<double> ratios;
    for (size_t i = 0; i < ours.size() && i < empty.size(); ++i)
        if (ours[i].*when > 0 && empty[i].*when > 0)
            ratios.push_back(ours[i].*when / empty[i].*when);
    std::sort(ratios.begin(), ratios.end());
    return ratios.empty() ? 0.0 : ratios[ratios.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--empty-window") == 0) {
        QApplication app(argc, argv);
        QWidget w;
        w.setWindowTitle("Empty");
        w.resize(395, 240);
        w.show();
        return app.exec();
    }
    bench::NeedDisplay(argc, argv, "-screen 0 1280x1024x24");
    // One connection stays open for the whole run: an X server left without clients resets,
    // and a start that meets the reset finds no display.
    xcb_connection_t* keep = xcb_connect(nullptr, nullptr);
    int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    std::string self = std::filesystem::canonical("/proc/self/exe").string();
    // The builds to time: the one beside this program or the one named, and a second one.
    std::string beside = std::string(std::filesystem::path(self).parent_path() / "Morvantis");
    std::vector<std::string> viewers = {argc > 2 && std::strcmp(argv[2], "-") != 0 ? std::string(argv[2]) : beside};
    if (argc > 3)
        viewers.push_back(argv[3]);
    std::string scratch = bench::ScratchFolder("startup");
    // Each build has a root of its own; a first start seeds it, so every measured start is a
    // later one.
    std::vector<std::vector<std::string>> envs;
    for (size_t v = 0; v < viewers.size(); ++v) {
        envs.push_back({"MORVANTIS_ROOT=" + scratch + "/root" + std::to_string(v)});
        TimeToMap({viewers[v]}, "Morvantis", envs[v], kSplash);
    }
    std::vector<std::vector<Sample>> ours(viewers.size());
    std::vector<Sample> empty;
    const size_t players = viewers.size() + 1; // the builds, then the empty window
    for (int i = 0; i < runs; ++i)
        for (size_t k = 0; k < players; ++k) {
            size_t who = (size_t(i) + k) % players;
            if (who == viewers.size())
                empty.push_back(TimeToMap({self, "--empty-window"}, "Empty", {}, kEmpty));
            else
                ours[who].push_back(TimeToMap({viewers[who]}, "Morvantis", envs[who], kSplash));
        }
    auto byMap = [](const Sample& r) { return r.mapped; };
    auto byPaint = [](const Sample& r) { return r.painted; };
    Sample e = bench::MedianBy(empty, byMap);
    const double emptyPaint = bench::MedianBy(empty, byPaint).painted;
    bool ok = e.mapped > 0;
    for (size_t v = 0; v < viewers.size(); ++v) {
        Sample o = bench::MedianBy(ours[v], byMap);
        const double paint = bench::MedianBy(ours[v], byPaint).painted;
        std::printf("start-up to a mapped window (median of %d): %s %.1f ms, peak %ld KiB; "
                    "empty Qt 6 window %.1f ms, peak %ld KiB; ratio %.2f, median ratio of pairs %.2f\n",
                    runs, v == 0 ? "Morvantis" : "against", o.mapped * 1000, o.peakKiB, e.mapped * 1000, e.peakKiB,
                    e.mapped > 0 ? o.mapped / e.mapped : 0.0, MedianRatio(ours[v], empty, &Sample::mapped));
        std::printf("  first picture in the window: %.1f ms; empty Qt 6 window %.1f ms; median ratio of pairs %.2f\n",
                    paint * 1000, emptyPaint * 1000, MedianRatio(ours[v], empty, &Sample::painted));
        ok = ok && o.mapped > 0;
    }
    xcb_disconnect(keep);
    std::filesystem::remove_all(scratch);
    return ok ? 0 : 1;
}
