// The plotter window's Print (to the "PDF file" printer) and Save as metafile of small drawings
// whose nested block references multiply: 1,000 references to a block of 1,000 references to a
// block of one line, one circle or one page-wide text. Each command runs as a whole process of
// the viewer, beside the same viewer only showing the drawing and closing, and beside ezdxf
// reading the same file and expanding every reference, each with its own time and peak memory.
//
//   DxfPrintBench [runs] [viewer]   default 3 runs each (the median is printed) and the
//                                   Morvantis beside this program; a run ends after 300 s

#include "bench/BenchSupport.h"
#include "platform/system/IniFiles.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr double kTimeout = 300;

std::string Groups(const std::vector<std::pair<int, std::string>>& groups)
{
    std::string text;
    for (const auto& [code, value] : groups)
        text += std::to_string(code) + "\r\n" + value + "\r\n";
    return text;
}

// The innermost block holds the entity; a block of 1,000 references to it at ten places; the
// drawing 1,000 references to that block at nine places.
void WriteDrawing(const std::string& path, const std::vector<std::pair<int, std::string>>& entity)
{
    std::string text =
        Groups({{0, "SECTION"}, {2, "BLOCKS"}, {0, "BLOCK"}, {2, "L0"}, {8, "0"}, {10, "0.0"}, {20, "0.0"}});
    text += Groups(entity);
    text += Groups({{0, "ENDBLK"}, {0, "BLOCK"}, {2, "L1"}, {8, "0"}, {10, "0.0"}, {20, "0.0"}});
    for (int k = 0; k < 1000; ++k)
        text += Groups({{0, "INSERT"}, {8, "0"}, {2, "L0"}, {10, std::to_string(k % 10) + ".0"}, {20, "0.0"}});
    text += Groups({{0, "ENDBLK"}, {0, "ENDSEC"}, {0, "SECTION"}, {2, "ENTITIES"}});
    for (int k = 0; k < 1000; ++k)
        text += Groups({{0, "INSERT"}, {8, "0"}, {2, "L1"}, {10, std::to_string(k % 9) + ".0"}, {20, "0.0"}});
    text += Groups({{0, "ENDSEC"}, {0, "EOF"}});
    std::ofstream(path, std::ios::binary) << text;
}

// ezdxf expands every reference of the drawing, as drawing it would.
const char* const kExpand = "import sys, ezdxf\n"
                            "from ezdxf.disassemble import recursive_decompose\n"
                            "d = ezdxf.readfile(sys.argv[1])\n"
                            "n = sum(1 for e in recursive_decompose(d.modelspace()))\n"
                            "print(n)\n";

bench::ToolRun Median(const std::vector<std::string>& argv, const bench::ToolOptions& options, int runs,
                      const std::function<void()>& before = {})
{
    std::vector<bench::ToolRun> all;
    for (int i = 0; i < runs; ++i) {
        if (before)
            before();
        all.push_back(bench::RunTool(argv, options));
        // A run that was cut at the time limit is not run again.
        if (all.back().TimedOut)
            return all.back();
    }
    std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.Seconds < b.Seconds; });
    bench::ToolRun m = all[all.size() / 2];
    for (const auto& r : all)
        m.Ok = m.Ok && r.Ok;
    return m;
}

void Print(const char* what, const bench::ToolRun& r)
{
    if (r.TimedOut)
        std::printf("  %-34s > %.0f s (ended at the limit)\n", what, kTimeout);
    else
        std::printf("  %-34s %8.2f s %8.1f MiB peak%s\n", what, r.Seconds, r.PeakKiB / 1024.0,
                    r.Ok ? "" : "  (failed)");
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const std::string self = std::filesystem::canonical("/proc/self/exe").string();
    const std::string viewer =
        argc > 2 ? std::string(argv[2]) : (std::filesystem::path(self).parent_path() / "Morvantis").string();
    const std::string dir = bench::ScratchFolder("dxfprintbench");
    if (dir.empty())
        return 1;
    const std::string root = dir + "/root", script = dir + "/script";
    setenv("MORVANTIS_ROOT", root.c_str(), 1);
    bench::ToolOptions options;
    options.Env = {"MORVANTIS_ROOT=" + root, "MORVANTIS_AUTOMATION=" + script, "MORVANTIS_SCREEN=1024x768x24",
                   "QT_QPA_PLATFORM=offscreen"};
    options.TimeoutSeconds = kTimeout;
    const std::string pdf = dir + "/out.pdf", emf = dir + "/out.emf";
    // A fresh script before each run, and no output of an earlier run left.
    auto answers = [&](const std::string& lines) {
        return [&, lines] {
            std::ofstream(script) << lines;
            std::filesystem::remove(script + ".pos");
            std::filesystem::remove(pdf);
            std::filesystem::remove(emf);
        };
    };

    struct Drawing {
        const char* name;
        std::vector<std::pair<int, std::string>> entity;
    } drawings[] = {
        {"lines", {{0, "LINE"}, {10, "0.0"}, {20, "0.0"}, {11, "1000.0"}, {21, "700.0"}}},
        {"circles", {{0, "CIRCLE"}, {10, "500.0"}, {20, "350.0"}, {40, "340.0"}}},
        {"texts", {{0, "TEXT"}, {10, "0.0"}, {20, "0.0"}, {40, "300.0"}, {1, "WWWWWWWWWW"}}},
    };
    // A first start seeds the emulated installation; the printer is then the "PDF file" one.
    const std::string first = dir + "/first.dxf";
    WriteDrawing(first, {{0, "LINE"}, {11, "1.0"}, {21, "1.0"}});
    answers("HpglForm => Menu1\nPopupMenu1 => Close (All)\n")();
    bench::RunTool({viewer, first}, options);
    WriteProfileString("windows", std::string("device"), std::string("PDF file,PDF,FILE:"));

    std::printf("viewer %s; median of %d runs\n", viewer.c_str(), runs);
    for (const Drawing& d : drawings) {
        const std::string path = dir + "/" + d.name + ".dxf";
        WriteDrawing(path, d.entity);
        std::printf("1,000 references to 1,000 references to one %s: %.1f KB\n", d.name,
                    double(std::filesystem::file_size(path)) / 1024);
        Print("show and close",
              Median({viewer, path}, options, runs, answers("HpglForm => Menu1\nPopupMenu1 => Close (All)\n")));
        Print("Print to the PDF file printer",
              Median({viewer, path}, options, runs,
                     answers("HpglForm => Menu1\nPopupMenu1 => Print1\nOK\n" + pdf + "\n")));
        Print("Save as metafile",
              Median({viewer, path}, options, runs, answers("HpglForm => Menu1\nPopupMenu1 => Wmf1\n" + emf + "\n")));
        Print("ezdxf: read, expand references", Median({"/usr/bin/python3", "-c", kExpand, path}, options, runs));
    }
    std::filesystem::remove_all(dir);
    return 0;
}
