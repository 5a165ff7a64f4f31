#pragma once
// What the benchmarks of windows read off an X display through xcb: the viewable top-level
// windows, their names and places, and a wait that stops the clock on a started program once
// the screen shows what was waited for. Header only; the benchmark links xcb itself.

#include "bench/BenchSupport.h"

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace bench::x {

// The name of a window, or "" when it has none.
inline std::string WindowName(xcb_connection_t* c, xcb_window_t w)
{
    xcb_get_property_reply_t* r = xcb_get_property_reply(
        c, xcb_get_property(c, 0, w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256), nullptr);
    if (!r)
        return std::string();
    std::string name(static_cast<const char*>(xcb_get_property_value(r)), size_t(xcb_get_property_value_length(r)));
    free(r);
    return name;
}

inline xcb_window_t Root(xcb_connection_t* c) { return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root; }

// The top-level windows that are viewable and can be drawn in, bottom to top.
inline std::vector<xcb_window_t> ViewableWindows(xcb_connection_t* c)
{
    std::vector<xcb_window_t> found;
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, Root(c)), nullptr);
    if (!tree)
        return found;
    xcb_window_t* kids = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
        xcb_get_window_attributes_reply_t* a =
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, kids[i]), nullptr);
        if (a && a->map_state == XCB_MAP_STATE_VIEWABLE && a->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT)
            found.push_back(kids[i]);
        free(a);
    }
    free(tree);
    return found;
}

struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
    bool valid = false;
};

inline Geometry GeometryOf(xcb_connection_t* c, xcb_window_t w)
{
    Geometry geometry;
    if (xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr)) {
        geometry = {g->x, g->y, g->width, g->height, true};
        free(g);
    }
    return geometry;
}

struct Watched {
    double seconds = -1; // from the start to what was waited for, or -1 when it never came
    long peakKiB = -1;   // the program's peak memory at that moment
};

// Polls `shown` every `pause` until it is true of a program started at `start`, which then gets
// its time and its peak memory; stops polling when the program ends or `limit` seconds pass, and
// ends it.
template <class Shown>
Watched WatchUntil(std::chrono::steady_clock::time_point start, pid_t pid, double limit,
                   std::chrono::microseconds pause, Shown shown)
{
    Watched watched;
    auto since = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
    while (pid > 0 && since() < limit) {
        if (shown()) {
            watched.seconds = since();
            watched.peakKiB = bench::PeakKiBOf(pid);
            break;
        }
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            pid = -1;
            break;
        }
        std::this_thread::sleep_for(pause);
    }
    bench::StopTool(pid);
    return watched;
}

} // namespace bench::x
