// Loads and replays a 1 MB plot of the viewer's HPGL dialect onto a 2048 x 1454 raster and saves
// it as a bitmap file, against hp2xx rendering the same file to PNG at about the same size, in
// the same run. Each command runs as its own process, so that its peak memory is its own.
//
//   bench_plotter_replay [runs]           the comparison (default 3 runs each, the median)
//   bench_plotter_replay --render in out  one load and replay, as the plotter window does it
//   bench_plotter_replay --make out       only writes the test plot

#include "bench/BenchSupport.h"
#include "bench/PlotInputs.h"
#include "platform/graphics/Bitmap.h"
#include "plotter/Plotters.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 2048, kHeight = 1454;

int Render(const std::string& in, const std::string& out)
{
    TBitmap bitmap;
    bitmap.NewImage(kWidth, kHeight, pf24bit, nullptr, true);
    PlotCanvasWidth = kWidth;
    ViewerOpened = -1;
    ViewerPrintIdle = -1;
    PlotScale = 1;
    PlotHpglFile(in, bitmap.Canvas());
    bitmap.SaveToFile(out);
    return PlotSteps.empty() || HpglUnknownCommand != 0 ? 1 : 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::string(argv[1]) == "--render")
        return Render(argv[2], argv[3]);
    if (argc == 3 && std::string(argv[1]) == "--make") {
        bench::WriteNarrowPlot(argv[2]);
        return 0;
    }
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;

    const std::string dir = bench::ScratchFolder("plotbench");
    if (dir.empty())
        return 1;
    const std::string self = std::filesystem::canonical("/proc/self/exe").string();
    const std::string plot = dir + "/drawing.plt";
    bench::WriteNarrowPlot(plot);
    std::printf("plot of %.2f MB onto %d x %d; median of %d runs\n", double(std::filesystem::file_size(plot)) / 1e6,
                kWidth, kHeight, runs);
    std::printf("%-10s %10s %12s\n", "command", "seconds", "peak MiB");
    struct Cmd {
        const char* label;
        std::vector<std::string> argv;
    } cmds[] = {
        {"ours", {self, "--render", plot, dir + "/ours.bmp"}},
        // A4 landscape at 175 dpi is about 2046 x 1447 pixels.
        {"hp2xx", {"hp2xx", "-q", "-m", "png", "-w", "297", "-h", "210", "-d", "175", "-f", dir + "/hp2xx.png", plot}},
    };
    double ours = 0;
    for (const Cmd& c : cmds) {
        std::vector<bench::ToolRun> all;
        bool failed = false;
        for (int i = 0; i < runs; ++i) {
            all.push_back(bench::RunTool(c.argv));
            failed = failed || !all.back().Ok;
        }
        const bench::ToolRun f = bench::MedianBy(all, [](const bench::ToolRun& r) { return r.Ok ? r.Seconds : -1; });
        if (ours == 0)
            ours = f.Seconds;
        std::printf("%-10s %10.3f %12.1f%s", c.label, f.Seconds, f.PeakKiB / 1024.0, failed ? "  (failed)" : "");
        if (c.label != std::string("ours") && f.Seconds > 0)
            std::printf("   ours/this %.2f", ours / f.Seconds);
        std::printf("\n");
        std::fflush(stdout);
    }
    std::filesystem::remove_all(dir);
    return 0;
}
