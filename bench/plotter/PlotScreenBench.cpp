// Drawings and plots opened by the viewer as a person opens them: each run starts Morvantis as a
// whole process on an X display with the file on its command line and stops the clock when the
// plotter window shows the drawing (its delayed opening, the one-second tick of the main window,
// included), against the reference tool's whole run on the same file in the same run, the two
// alternating. The viewer's peak memory is read from the process itself once the drawing is on
// the screen; the tool's is its own (RunTool).
//
//   dxf       the 36 MB DXF drawing of bench/PlotInputs.h      against dxf2vrml
//   narrow    the 1 MB plot of the viewer's HPGL dialect      against hp2xx -m png
//   gnuplot   the 1 MB gnuplot plot (the viewer converts it)  against hp2xx -m png
//   zoom      the narrow plot zoomed in ten steps by clicks on Zoom In: the peak memory of each
//             step (the process's peak is reset before every click)
//
// "On the screen" is decided against the window as it settles at the end of a first, untimed
// run: the clock stops when nearly all of that window's drawn pixels (everything but white and
// light greys) show their final colour.
//
// Run: build/bin/bench_plot_screen [runs [case...]] [--viewer path] [--against path]
//      [--shots folder]
//      (without DISPLAY it starts xvfb-run itself; --viewer times another build of Morvantis;
//      --against times a second build in the same turns, for a before and after of one sitting;
//      --shots keeps the settled windows there as PPM pictures, to compare builds)

#include "bench/BenchSupport.h"
#include "bench/PlotInputs.h"
#include "bench/XWindows.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A window's pixels (32 bits each: blue, green, red, unused) and where it lies on the screen.
struct Shot {
    xcb_window_t window = 0;
    std::string name;
    int x = 0, y = 0, width = 0, height = 0;
    std::vector<uint32_t> pixels;
    bool Valid() const { return window != 0 && !pixels.empty(); }
};

// The viewable top-level window whose name begins with prefix, grabbed whole; an invalid shot
// when there is none.
Shot Grab(xcb_connection_t* c, const std::string& prefix)
{
    Shot shot;
    for (xcb_window_t w : bench::x::ViewableWindows(c)) {
        std::string name = bench::x::WindowName(c, w);
        if (name.compare(0, prefix.size(), prefix) != 0)
            continue;
        const bench::x::Geometry g = bench::x::GeometryOf(c, w);
        if (!g.valid)
            continue;
        shot.window = w;
        shot.name = name;
        shot.x = g.x, shot.y = g.y, shot.width = g.width, shot.height = g.height;
        break;
    }
    if (!shot.window || shot.width < 64 || shot.height < 64)
        return Shot{};
    xcb_get_image_reply_t* r = xcb_get_image_reply(c,
                                                   xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, shot.window, 0, 0,
                                                                 uint16_t(shot.width), uint16_t(shot.height), ~0u),
                                                   nullptr);
    if (!r)
        return Shot{};
    const size_t n = size_t(shot.width) * size_t(shot.height);
    if (xcb_get_image_data_length(r) >= int(n * 4)) {
        shot.pixels.resize(n);
        std::memcpy(shot.pixels.data(), xcb_get_image_data(r), n * 4);
        for (uint32_t& p : shot.pixels)
            p &= 0xFFFFFF;
    }
    free(r);
    return shot;
}

// Drawn pixels: anything but white and the light greys of the panels (a grey of 100 and up).
bool Ink(uint32_t p)
{
    const uint32_t b = p & 0xFF, g = (p >> 8) & 0xFF, r = (p >> 16) & 0xFF;
    return !(r == g && g == b && r >= 100);
}

// The share of the final window's drawn pixels that the shot shows in their final colour.
double Likeness(const Shot& shot, const Shot& final)
{
    if (!shot.Valid() || shot.width != final.width || shot.height != final.height)
        return 0;
    size_t ink = 0, same = 0;
    for (size_t i = 0; i < final.pixels.size(); ++i)
        if (Ink(final.pixels[i])) {
            ++ink;
            same += shot.pixels[i] == final.pixels[i];
        }
    return ink ? double(same) / double(ink) : 0;
}

// True when the middle of the window (half its width and height) shows a drawing: a percent of
// its pixels drawn. The window's bars and the empty canvas of a load that runs show none there.
bool Drawn(const Shot& shot)
{
    if (!shot.Valid())
        return false;
    size_t ink = 0, all = 0;
    for (int y = shot.height / 4; y < shot.height * 3 / 4; ++y)
        for (int x = shot.width / 4; x < shot.width * 3 / 4; ++x, ++all)
            ink += Ink(shot.pixels[size_t(y) * size_t(shot.width) + size_t(x)]);
    return ink * 100 >= all;
}

constexpr double kOnScreen = 0.98;
constexpr const char* kPlotterWindow = "Cad Viewer:";

// From the start to the drawing on the screen, and the process's peak at that moment.
using ViewerRun = bench::x::Watched;

// Waits until the window shows a drawing and has not changed for `quiet` seconds; the last
// shot, or an invalid one when the process ended or the time ran out.
Shot Settle(xcb_connection_t* c, pid_t pid, double quiet, double limit)
{
    const auto start = Clock::now();
    Shot last;
    auto stableSince = Clock::now();
    while (Since(start) < limit) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return Shot{};
        Shot now = Grab(c, kPlotterWindow);
        if (Drawn(now) && last.Valid() && now.pixels == last.pixels && now.name == last.name) {
            if (Since(stableSince) >= quiet)
                return now;
        } else {
            stableSince = Clock::now();
        }
        last = std::move(now);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return Shot{};
}

class Viewer {
public:
    Viewer(std::string program, std::string root) : program_(std::move(program)), root_(std::move(root)) {}

    pid_t Start(const std::string& file) const
    {
        bench::ToolOptions options;
        options.Env = {"MORVANTIS_ROOT=" + root_, "MORVANTIS_SCREEN=1280x1024x24"};
        options.WorkDir = std::filesystem::path(file).parent_path();
        return bench::StartTool({program_, file}, options);
    }

    // An untimed run: the window as it settles with the drawing.
    Shot Final(xcb_connection_t* c, const std::string& file) const
    {
        pid_t pid = Start(file);
        Shot s = Settle(c, pid, 2.0, 180);
        bench::StopTool(pid);
        return s;
    }

    ViewerRun Timed(xcb_connection_t* c, const std::string& file, const Shot& final) const
    {
        const auto start = Clock::now();
        pid_t pid = Start(file);
        return bench::x::WatchUntil(start, pid, 120, std::chrono::milliseconds(3),
                                    [&] { return Likeness(Grab(c, kPlotterWindow), final) >= kOnScreen; });
    }

    const std::string& Program() const { return program_; }

private:
    std::string program_;
    std::string root_;
};

double Median(std::vector<double> v)
{
    v.erase(std::remove_if(v.begin(), v.end(), [](double d) { return d < 0; }), v.end());
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Where the settled windows are kept as PPM pictures (--shots), so that builds can be compared.
std::string ShotFolder;

void SaveShot(const Shot& shot, const std::string& label)
{
    if (ShotFolder.empty() || !shot.Valid())
        return;
    std::ofstream out(ShotFolder + "/" + label + ".ppm", std::ios::binary);
    out << "P6\n" << shot.width << " " << shot.height << "\n255\n";
    for (uint32_t p : shot.pixels) {
        const char rgb[3] = {char((p >> 16) & 0xFF), char((p >> 8) & 0xFF), char(p & 0xFF)};
        out.write(rgb, 3);
    }
}

// The timed runs of one viewer build.
struct ViewerRuns {
    std::vector<double> seconds, peaks, ratios;
};

// One file: paired runs of the viewer and the reference tool, and of a second build (--against)
// in the same turns when there is one.
void Compare(xcb_connection_t* c, const std::vector<const Viewer*>& viewers, const std::string& label,
             const std::string& file, const std::vector<std::string>& tool, int runs)
{
    std::vector<Shot> finals;
    for (const Viewer* viewer : viewers) {
        finals.push_back(viewer->Final(c, file));
        if (!finals.back().Valid()) {
            std::printf("%-8s the viewer %s did not show the drawing\n", label.c_str(), viewer->Program().c_str());
            return;
        }
    }
    SaveShot(finals[0], label);
    if (finals.size() > 1)
        SaveShot(finals[1], label + "-against");
    std::vector<ViewerRuns> ours(viewers.size());
    std::vector<double> theirs, theirsPeak;
    for (int i = 0; i < runs; ++i) {
        std::vector<ViewerRun> o(viewers.size());
        // The builds take turns at going first.
        for (size_t k = 0; k < viewers.size(); ++k) {
            const size_t v = (k + size_t(i)) % viewers.size();
            o[v] = viewers[v]->Timed(c, file, finals[v]);
        }
        bench::ToolRun t = bench::RunTool(tool);
        theirs.push_back(t.Ok ? t.Seconds : -1);
        theirsPeak.push_back(t.Ok ? double(t.PeakKiB) : -1);
        for (size_t v = 0; v < viewers.size(); ++v) {
            ours[v].seconds.push_back(o[v].seconds);
            ours[v].peaks.push_back(double(o[v].peakKiB));
            if (o[v].seconds > 0 && t.Ok)
                ours[v].ratios.push_back(o[v].seconds / t.Seconds);
        }
    }
    const double t = Median(theirs);
    for (size_t v = 0; v < viewers.size(); ++v) {
        const double o = Median(ours[v].seconds);
        std::printf("%-8s %-9s %7.3f s (%.3f s beyond the 1 s tick) %7.1f MiB | %-9s %7.3f s %7.1f MiB | "
                    "ratio %.2f, of pairs %.2f, beyond the tick %.2f\n",
                    label.c_str(), v == 0 ? "Morvantis" : "against", o, o - 1.0, Median(ours[v].peaks) / 1024,
                    tool[0].c_str(), t, Median(theirsPeak) / 1024, t > 0 ? o / t : 0.0, Median(ours[v].ratios),
                    t > 0 ? (o - 1.0) / t : 0.0);
    }
    std::fflush(stdout);
}

// The plotter window zoomed in step by step with real clicks on its Zoom In button.
void Zoom(xcb_connection_t* c, const Viewer& viewer, const std::string& file, int steps)
{
    pid_t pid = viewer.Start(file);
    Shot shot = Settle(c, pid, 2.0, 180);
    if (!shot.Valid()) {
        std::printf("zoom     the viewer did not show the drawing\n");
        bench::StopTool(pid);
        return;
    }
    std::printf("zoom     fit: now %.1f MiB, peak of the load %.1f MiB\n", bench::StatusKiB(pid, "VmRSS") / 1024.0,
                bench::StatusKiB(pid, "VmHWM") / 1024.0);
    // The Zoom In button: 22 x 22 at 74 pixels from the right of the 30-pixel bar at the
    // window's bottom.
    const int x = shot.x + shot.width - 74 + 11, y = shot.y + shot.height - 30 + 4 + 11;
    double worst = 0;
    for (int step = 1; step <= steps; ++step) {
        std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5";
        bench::RunTool({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "click", "1"});
        // The step has shown once the window changed and then stayed as it is.
        const auto clicked = Clock::now();
        while (Since(clicked) < 120 && Grab(c, kPlotterWindow).pixels == shot.pixels)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        Shot after = Settle(c, pid, 1.0, 120);
        if (!after.Valid()) {
            std::printf("zoom     step %d: the window did not settle\n", step);
            break;
        }
        const double peak = bench::StatusKiB(pid, "VmHWM") / 1024.0;
        worst = std::max(worst, peak);
        SaveShot(after, "zoom" + std::to_string(step));
        shot = std::move(after);
        std::printf("zoom     step %2d: peak %7.1f MiB, now %7.1f MiB\n", step, peak,
                    bench::StatusKiB(pid, "VmRSS") / 1024.0);
        std::fflush(stdout);
    }
    std::printf("zoom     largest peak of a step %.1f MiB\n", worst);
    bench::StopTool(pid);
}

} // namespace

int main(int argc, char** argv)
{
    bench::NeedDisplay(argc, argv, "-screen 0 1280x1024x24");
    // One connection stays open for the whole run: an X server left without clients resets.
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }
    const std::string self = std::filesystem::canonical("/proc/self/exe").string();
    std::string program = std::filesystem::path(self).parent_path() / "Morvantis";
    std::string against;
    int runs = 7;
    std::vector<std::string> cases;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--viewer" && i + 1 < argc)
            program = std::filesystem::absolute(argv[++i]).string();
        else if (a == "--against" && i + 1 < argc)
            against = std::filesystem::absolute(argv[++i]).string();
        else if (a == "--shots" && i + 1 < argc)
            ShotFolder = argv[++i];
        else if (std::isdigit(static_cast<unsigned char>(a[0])))
            runs = std::max(1, std::atoi(a.c_str()));
        else
            cases.push_back(a);
    }
    if (cases.empty())
        cases = {"dxf", "narrow", "gnuplot", "zoom"};
    const std::string dir = bench::ScratchFolder("plotscreen");
    if (dir.empty())
        return 1;
    const Viewer viewer(program, dir + "/root");
    // The second build keeps its own emulated installation, as a second user would.
    const Viewer second(against, dir + "/root-against");
    std::vector<const Viewer*> viewers{&viewer};
    if (!against.empty())
        viewers.push_back(&second);
    std::printf("%s, median of %d paired runs, Xvfb 1280x1024x24\n", program.c_str(), runs);
    if (!against.empty())
        std::printf("against %s in the same turns\n", against.c_str());
    for (const std::string& k : cases) {
        if (k == "dxf") {
            const std::string dxf = dir + "/drawing.dxf";
            if (!bench::MakeDxfDrawing(dxf)) {
                std::printf("dxf      ezdxf could not make the drawing\n");
                continue;
            }
            Compare(c, viewers, "dxf", dxf, {"dxf2vrml", dxf, "-o", dir + "/drawing.wrl"}, runs);
        } else if (k == "narrow" || k == "gnuplot" || k == "zoom") {
            const std::string plot = dir + "/" + k + ".plt";
            if (k == "gnuplot") {
                if (!bench::MakeGnuplotPlot(plot)) {
                    std::printf("gnuplot  gnuplot could not make the plot\n");
                    continue;
                }
            } else {
                bench::WriteNarrowPlot(plot);
            }
            if (k == "zoom") {
                Zoom(c, viewer, plot, 10);
                continue;
            }
            Compare(c, viewers, k, plot, {"hp2xx", "-q", "-m", "png", "-f", dir + "/hp2xx.png", plot}, runs);
        } else {
            std::printf("%s: no such case (dxf, narrow, gnuplot, zoom)\n", k.c_str());
        }
    }
    xcb_disconnect(c);
    std::filesystem::remove_all(dir);
    return 0;
}
