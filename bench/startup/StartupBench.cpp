// Start-up to a mapped window, as a person sees it: each run starts the program as a whole
// process on an X display and stops the clock when its main window is mapped (viewable), against
// an empty Qt 6 window started the same way in the same run (this program in its --empty-window
// role). Peak memory is read from the process when its window appears.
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

// True when a viewable top-level window of that name exists.
bool Mapped(xcb_connection_t* c, const std::string& name)
{
    for (xcb_window_t w : bench::x::ViewableWindows(c))
        if (bench::x::WindowName(c, w) == name)
            return true;
    return false;
}

using Sample = bench::x::Watched;

// Starts argv, waits until its window of that name is mapped, stops it.
Sample TimeToMap(const std::vector<std::string>& argv, const std::string& name, const std::vector<std::string>& env)
{
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c))
        return Sample{};
    const auto start = std::chrono::steady_clock::now();
    bench::ToolOptions options;
    options.Env = env;
    pid_t pid = bench::StartTool(argv, options);
    Sample s = bench::x::WatchUntil(start, pid, 20, std::chrono::microseconds(300), [&] { return Mapped(c, name); });
    xcb_disconnect(c);
    return s;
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
        TimeToMap({viewers[v]}, "Morvantis", envs[v]);
    }
    std::vector<std::vector<Sample>> ours(viewers.size());
    std::vector<Sample> empty;
    const size_t players = viewers.size() + 1; // the builds, then the empty window
    for (int i = 0; i < runs; ++i)
        for (size_t k = 0; k < players; ++k) {
            size_t who = (size_t(i) + k) % players;
            if (who == viewers.size())
                empty.push_back(TimeToMap({self, "--empty-window"}, "Empty", {}));
            else
                ours[who].push_back(TimeToMap({viewers[who]}, "Morvantis", envs[who]));
        }
    auto byTime = [](const Sample& r) { return r.seconds; };
    Sample e = bench::MedianBy(empty, byTime);
    bool ok = e.seconds > 0;
    for (size_t v = 0; v < viewers.size(); ++v) {
        Sample o = bench::MedianBy(ours[v], byTime);
        // Each pair ran in one turn, so the median of the pairs' ratios is the steadier figure on
        // a busy machine.
        std::vector<double> ratios;
        for (size_t i = 0; i < ours[v].size(); ++i)
            if (ours[v][i].seconds > 0 && empty[i].seconds > 0)
                ratios.push_back(ours[v][i].seconds / empty[i].seconds);
        std::sort(ratios.begin(), ratios.end());
        std::printf("start-up to a mapped window (median of %d): %s %.1f ms, peak %ld KiB; "
                    "empty Qt 6 window %.1f ms, peak %ld KiB; ratio %.2f, median ratio of pairs %.2f\n",
                    runs, v == 0 ? "Morvantis" : "against", o.seconds * 1000, o.peakKiB, e.seconds * 1000, e.peakKiB,
                    e.seconds > 0 ? o.seconds / e.seconds : 0.0, ratios.empty() ? 0.0 : ratios[ratios.size() / 2]);
        ok = ok && o.seconds > 0;
    }
    xcb_disconnect(keep);
    return ok ? 0 : 1;
}
