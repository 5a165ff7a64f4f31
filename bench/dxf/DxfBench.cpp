// Loads a 35 MB drawing of 200,000 LINEs and 5,000 POLYLINEs of 20 vertices (made with ezdxf in
// the set-up) and draws it onto a 2048 x 1454 raster, against dime's dxf2vrml reading and
// converting the same file, in the same run. Each command runs as its own process, so that its
// time and peak memory are its own.
//
//   DxfBench [runs]        the comparison (default 3 runs each, the median is printed)
//   DxfBench --load file   one load and drawing, as the plotter window does it

#include "bench/BenchSupport.h"
#include "bench/PlotInputs.h"
#include "dxf/DxfView.h"
#include "platform/graphics/Bitmap.h"
#include "platform/ui/Forms.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 2048, kHeight = 1454;

int Load(const std::string& path)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Message boxes of a damaged file would wait for a person.
    const std::string script = path + ".answers";
    std::ofstream(script).flush();
    setenv("MORVANTIS_AUTOMATION", script.c_str(), 1);
    Application->Initialize();
    TForm form;
    TDxfView* view = new TDxfView(&form);
    TBitmap raster;
    raster.SetPixelFormat(pf32bit);
    raster.SetSize(kWidth, kHeight);
    view->LoadFile(path, kWidth, kHeight, &raster.Canvas());
    long entities = 0;
    if (view->Drawing())
        for (auto& layer : view->Drawing()->layers)
            for (auto& list : layer->entity_lists)
                if (list->name != "Block_")
                    entities += list->count();
    std::printf("%ld entities\n", entities);
    return entities == 205000 ? 0 : 1;
}

bench::ToolRun Median(const std::vector<std::string>& argv, int runs)
{
    std::vector<bench::ToolRun> all;
    for (int i = 0; i < runs; ++i)
        all.push_back(bench::RunTool(argv));
    std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.Seconds < b.Seconds; });
    bench::ToolRun m = all[all.size() / 2];
    for (const auto& r : all)
        m.Ok = m.Ok && r.Ok;
    return m;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--load")
        return Load(argv[2]);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const std::string dir = bench::ScratchFolder("dxfbench");
    if (dir.empty())
        return 1;
    const std::string drawing = dir + "/drawing.dxf";
    if (!bench::MakeDxfDrawing(drawing)) {
        std::fprintf(stderr, "ezdxf could not make the drawing\n");
        std::filesystem::remove_all(dir);
        return 1;
    }
    const std::string self = std::filesystem::canonical("/proc/self/exe").string();
    std::printf("drawing: 200000 LINEs, 5000 POLYLINEs of 20 vertices, %.1f MB; median of %d runs\n",
                double(std::filesystem::file_size(drawing)) / 1e6, runs);
    const bench::ToolRun ours = Median({self, "--load", drawing}, runs);
    const bench::ToolRun theirs = Median({"dxf2vrml", drawing, "-o", dir + "/drawing.wrl"}, runs);
    std::printf("%-28s %8.3f s %9.1f MiB peak%s\n", "ours: load, draw 2048x1454", ours.Seconds, ours.PeakKiB / 1024.0,
                ours.Ok ? "" : "  (failed)");
    std::printf("%-28s %8.3f s %9.1f MiB peak%s\n", "dxf2vrml: read, convert", theirs.Seconds, theirs.PeakKiB / 1024.0,
                theirs.Ok ? "" : "  (failed)");
    if (theirs.Ok)
        std::printf("ours/dxf2vrml %.2f\n", ours.Seconds / theirs.Seconds);
    std::filesystem::remove_all(dir);
    return 0;
}
