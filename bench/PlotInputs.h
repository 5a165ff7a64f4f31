#pragma once
// The drawings and plots the plotter benchmarks open: a 36 MB DXF drawing made by ezdxf, a 1 MB
// plot of the viewer's own HPGL dialect and a 1 MB gnuplot plot (which the viewer converts
// first). Each is made the same way on every run, so the figures of different runs compare.

#include "bench/BenchSupport.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>

namespace bench {

// 200,000 LINEs of seven colours and 5,000 POLYLINEs of 20 vertices over 1000 x 700 units.
inline bool MakeDxfDrawing(const std::string& path)
{
    static const char* const script = R"(
import random, sys
import ezdxf
random.seed(7)
doc = ezdxf.new("R12")
m = doc.modelspace()
for i in range(200000):
    x, y = random.uniform(0, 1000), random.uniform(0, 700)
    m.add_line((x, y), (x + random.uniform(-20, 20), y + random.uniform(-20, 20)),
               dxfattribs={"color": 1 + i % 7})
for i in range(5000):
    x, y = random.uniform(0, 1000), random.uniform(0, 700)
    m.add_polyline2d([(x + 3 * k, y + random.uniform(-5, 5)) for k in range(20)])
doc.saveas(sys.argv[1])
)";
    const std::string maker = path + ".py";
    std::ofstream(maker) << script;
    const bool ok = RunTool({"/usr/bin/python3", maker, path}).Ok;
    std::remove(maker.c_str());
    return ok;
}

// About 1 MB of the narrow dialect (IN, SP, PU, PD) like a drawing: runs of short pen-down
// strokes wandering over an A4 sheet, long lines now and then, six pens.
inline void WriteNarrowPlot(const std::string& path)
{
    constexpr size_t kPlotBytes = 1000 * 1000;
    std::string plot = "IN;SP1;";
    uint32_t seed = 4711;
    auto next = [&](int n) {
        seed = seed * 1103515245u + 12345u;
        return int((seed >> 8) % uint32_t(n));
    };
    int x = 5000, y = 4000;
    while (plot.size() < kPlotBytes) {
        if (next(40) == 0)
            plot += "SP" + std::to_string(1 + next(6)) + ";";
        x = next(11886), y = next(8411);
        plot += "PU" + std::to_string(x) + "," + std::to_string(y) + ";";
        const int strokes = 1 + next(30);
        for (int i = 0; i < strokes; ++i) {
            const bool longLine = next(50) == 0;
            x = std::clamp(x + (longLine ? next(8000) - 4000 : next(400) - 200), 0, 11886);
            y = std::clamp(y + (longLine ? next(6000) - 3000 : next(400) - 200), 0, 8411);
            plot += "PD" + std::to_string(x) + "," + std::to_string(y) + ";";
        }
    }
    std::ofstream(path, std::ios::binary) << plot;
}

// About 1 MB of gnuplot's HP-GL: six damped sine curves of 12,500 samples with axes, tics and
// labels (PA, LB, SC and the like, outside the narrow dialect).
inline bool MakeGnuplotPlot(const std::string& path)
{
    return RunTool({"gnuplot", "-e",
                    "set terminal hpgl; set output '" + path +
                        "'; set samples 12500; plot for [i=1:6] sin(i*x)*exp(-x*x/200) title sprintf('f%d',i)"})
        .Ok;
}

} // namespace bench
