// Start-up to a mapped window, as a person sees it: each run starts the program as a whole
// process on an X display and stops the clock when its main window is mapped (viewable), against
// an empty Qt 6 window started the same way in the same run (this program in its --empty-window
// role). Peak memory is read from the process when its window appears.
// Run: xvfb-run -a build/bin/bench_startup [runs [viewer]]   (without DISPLAY it starts xvfb-run
// itself); viewer is another build of Morvantis to time instead of the one beside this program.

#include "bench/BenchSupport.h"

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

// The name of a window, or "" when it has none.
std::string WindowName(xcb_connection_t* c, xcb_window_t w)
{
    xcb_get_property_reply_t* r = xcb_get_property_reply(
        c, xcb_get_property(c, 0, w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256), nullptr);
    if (!r)
        return std::string();
    std::string name(static_cast<const char*>(xcb_get_property_value(r)), size_t(xcb_get_property_value_length(r)));
    free(r);
    return name;
}

// True when a viewable top-level window of that name exists.
bool Mapped(xcb_connection_t* c, xcb_window_t root, const std::string& name)
{
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
    if (!tree)
        return false;
    bool found = false;
    xcb_window_t* kids = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
        xcb_get_window_attributes_reply_t* a =
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, kids[i]), nullptr);
        bool viewable = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
        free(a);
        found = viewable && WindowName(c, kids[i]) == name;
    }
    free(tree);
    return found;
}

struct Sample {
    double seconds = -1;
    long peakKiB = -1;
};

// Starts argv, waits until its window of that name is mapped, stops it.
Sample TimeToMap(const std::vector<std::string>& argv, const std::string& name, const std::vector<std::string>& env)
{
    Sample s;
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c))
        return s;
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    auto start = std::chrono::steady_clock::now();
    bench::ToolOptions options;
    options.Env = env;
    pid_t pid = bench::StartTool(argv, options);
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
        if (Mapped(c, root, name)) {
            s.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            s.peakKiB = bench::PeakKiBOf(pid);
            break;
        }
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            pid = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    bench::StopTool(pid);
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
    // A second argument times another build of the viewer (an older one, say) the same way.
    std::string viewer =
        argc > 2 ? std::string(argv[2]) : std::string(std::filesystem::path(self).parent_path() / "Morvantis");
    std::string root = bench::ScratchFolder("startup") + "/root";
    std::vector<std::string> env = {"MORVANTIS_ROOT=" + root};
    // A first start seeds the emulated installation; every measured start is a later one.
    TimeToMap({viewer}, "Morvantis", env);
    std::vector<Sample> ours, empty;
    for (int i = 0; i < runs; ++i) {
        ours.push_back(TimeToMap({viewer}, "Morvantis", env));
        empty.push_back(TimeToMap({self, "--empty-window"}, "Empty", {}));
    }
    auto byTime = [](const Sample& r) { return r.seconds; };
    Sample o = bench::MedianBy(ours, byTime), e = bench::MedianBy(empty, byTime);
    // Each pair ran back to back, so the median of the pairs' ratios is the steadier figure on a
    // busy machine.
    std::vector<double> ratios;
    for (size_t i = 0; i < ours.size(); ++i)
        if (ours[i].seconds > 0 && empty[i].seconds > 0)
            ratios.push_back(ours[i].seconds / empty[i].seconds);
    std::sort(ratios.begin(), ratios.end());
    std::printf("start-up to a mapped window (median of %d): Morvantis %.1f ms, peak %ld KiB; "
                "empty Qt 6 window %.1f ms, peak %ld KiB; ratio %.2f, median ratio of pairs %.2f\n",
                runs, o.seconds * 1000, o.peakKiB, e.seconds * 1000, e.peakKiB,
                e.seconds > 0 ? o.seconds / e.seconds : 0.0, ratios.empty() ? 0.0 : ratios[ratios.size() / 2]);
    xcb_disconnect(keep);
    return o.seconds > 0 && e.seconds > 0 ? 0 : 1;
}
