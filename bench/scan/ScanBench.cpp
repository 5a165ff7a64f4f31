// Scans a page of 200 x 200 mm at 300 dpi (2362 x 2362 pixels, 8 bits a sample) from SANE's
// test backend and writes it as BMP, against scanimage writing the same page as PNM, in the same
// run. Both are whole processes on the same backend settings, run in turns; the median time and
// the median run's own peak memory of each.
//
// The program is linked to the scan core alone, as a program that only scans links it: the
// whole process is the start of a program without a GUI library, SANE, the scan and the BMP
// file, the road of the viewer's Acquire command from the source manager to the scan's file. It
// leaves out what the viewer has loaded already when it scans (Qt and its application), and
// the picture's loading into the viewer after the file is written.
//
//   ScanBench [Color|Gray] [runs]   the comparison (default Color, 9 pairs); an in-process figure
//                                   (best of three scans in this program) stands beside it
//   ScanBench --scan out.bmp        one scan, as the viewer makes it
//   ScanBench --start               starts and ends without a scan: what the program's start costs

#include "../BenchSupport.h"

#include "platform/scan/Twain.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

// The viewer's road from its Acquire command to the scan's file.
int Scan(const std::string& out)
{
    HDIB h = TWAIN_LoadSourceManager() > 0 ? TWAIN_AcquireNative(0, TWAIN_ANYTYPE) : 0;
    bool ok = h > 0 && TWAIN_WriteNativeToFilename(h, out) == 0;
    TWAIN_FreeNative(h);
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--scan")
        return Scan(argv[2]);
    if (argc == 2 && std::string(argv[1]) == "--start")
        return 0;
    const std::string mode = argc > 1 ? argv[1] : "Color";
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 9;
    const std::string dir = bench::ScratchFolder("scanbench");
    if (dir.empty())
        return 1;
    std::ofstream(dir + "/dll.conf") << "test\n";
    std::ofstream(dir + "/test.conf") << "number_of_devices 1\ntest-picture \"Color pattern\"\nmode " << mode
                                      << "\ndepth 8\nresolution 300.0\ntl_x 0.0\ntl_y 0.0\nbr_x 200.0\nbr_y 200.0\n";
    setenv("SANE_CONFIG_DIR", dir.c_str(), 1);
    setenv("MORVANTIS_ROOT", (dir + "/root").c_str(), 1);

    const std::string self = std::filesystem::canonical("/proc/self/exe").string();
    // A scan that has not ended after this long is stopped and counted, so that one run stuck in
    // the scanner library cannot hold up the comparison.
    bench::ToolOptions limited;
    limited.TimeoutSeconds = 30;
    std::vector<bench::ToolRun> ourRuns, theirRuns, startRuns;
    int stuck = 0, theirStuck = 0;
    for (int i = 0; i < runs; ++i) {
        ourRuns.push_back(bench::RunTool({self, "--scan", dir + "/ours.bmp"}, limited));
        theirRuns.push_back(
            bench::RunTool({"scanimage", "-d", "test:0", "--format=pnm", "-o", dir + "/theirs.pnm"}, limited));
        startRuns.push_back(bench::RunTool({self, "--start"}, limited));
        stuck += ourRuns.back().TimedOut ? 1 : 0;
        theirStuck += theirRuns.back().TimedOut ? 1 : 0;
    }
    auto seconds = [](const bench::ToolRun& r) { return r.Ok ? r.Seconds : -1.0; };
    const bench::ToolRun ours = bench::MedianBy(ourRuns, seconds), theirs = bench::MedianBy(theirRuns, seconds);

    std::printf("page 2362 x 2362 %s, 8 bits a sample; median of %d runs each, in turns\n", mode.c_str(), runs);
    bench::Report(ours.Ok ? "scan" : "scan (failed)", ours.Seconds, "scanimage --format=pnm", theirs.Ok,
                  theirs.Seconds);
    std::printf("%-12s ours %7.1f MiB   %-22s %7.1f MiB\n", "peak memory", ours.PeakKiB / 1024.0, "scanimage",
                theirs.PeakKiB / 1024.0);
    const bench::ToolRun start = bench::MedianBy(startRuns, seconds);
    std::printf("%-12s ours %7.3f s    (the same program started and ended without a scan)\n", "start alone",
                start.Seconds);
    // Beside it, the scan alone inside a running program, as the viewer's scan costs.
    const double inProcess = bench::Seconds([&] { Scan(dir + "/inside.bmp"); });
    std::printf("%-12s in process, best of %d: %.3f s\n", "scan", bench::kRuns, inProcess);
    if (stuck || theirStuck)
        std::printf("stopped after %.0f s: %d of our runs, %d of scanimage's\n", limited.TimeoutSeconds, stuck,
                    theirStuck);
    std::filesystem::remove_all(dir);
    return ours.Ok ? 0 : 1;
}
