// Decodes a 6000 x 4000 picture as BMP and as JPEG with our readers and with the reference
// tools, each a whole process on the same file, paired in turns; prints the median times and the
// median run's own peak memory. The reference commands, started from an argv:
//   convert <file>.bmp null:
//   djpeg -outfile /dev/null <file>.jpg
//   convert <file>.jpg null:
// Our side is this program started again as a child:
//   bench_graphics_decode bmp FILE     loads FILE into a TBitmap and ends
//   bench_graphics_decode jpeg FILE    loads FILE into a 24-bit TJPEGImage, decodes it and ends
//   bench_graphics_decode start        ends at once: what starting this program costs, timed in
//                                      turns with the djpeg pairs
//   bench_graphics_decode [runs]       the comparison (default 9 pairs); an in-process figure
//                                      (best of three decodes) stands beside it

#include "bench/BenchPicture.h"
#include "bench/BenchSupport.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace bench;

namespace {

void DecodeJpeg(const std::string& file)
{
    TJPEGImage j;
    j.SetPixelFormat(jf24Bit);
    j.LoadFromFile(file);
    j.DIBNeeded();
}

struct Pair {
    const char* what;
    std::vector<std::string> ours;
    const char* tool;
    std::vector<std::string> theirs;
    std::vector<std::string> start = {}; // when given: our program started to end at once
};

void RunPaired(const Pair& p, int runs)
{
    std::vector<ToolRun> ours, theirs, starts;
    for (int i = 0; i < runs; ++i) {
        ours.push_back(RunTool(p.ours));
        theirs.push_back(RunTool(p.theirs));
        if (!p.start.empty())
            starts.push_back(RunTool(p.start));
    }
    auto seconds = [](const ToolRun& r) { return r.Ok ? r.Seconds : -1.0; };
    const ToolRun o = MedianBy(ours, seconds), t = MedianBy(theirs, seconds);
    Report(o.Ok ? p.what : "(failed)", o.Seconds, p.tool, t.Ok, t.Seconds);
    std::printf("%-12s ours %7.1f MiB   %-22s %7.1f MiB\n", "peak memory", o.PeakKiB / 1024.0, p.tool,
                t.PeakKiB / 1024.0);
    if (!starts.empty()) {
        const ToolRun s = MedianBy(starts, seconds);
        std::printf("%-12s ours %7.3f s    (the same program started and ended without decoding, %.1f MiB)\n",
                    "start alone", s.Seconds, s.PeakKiB / 1024.0);
    }
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "bmp") {
        TBitmap b;
        b.LoadFromFile(argv[2]);
        return b.Empty() ? 1 : 0;
    }
    if (argc == 2 && std::string(argv[1]) == "start")
        return 0;
    if (argc == 3 && std::string(argv[1]) == "jpeg") {
        DecodeJpeg(argv[2]);
        return 0;
    }
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    const std::string dir = ScratchFolder("morvantis-bench");
    if (dir.empty())
        return 1;
    const std::string bmp = dir + "/picture.bmp", jpg = dir + "/picture.jpg";
    MakePicture(bmp, jpg);
    std::printf("picture %d x %d: BMP %lld bytes, JPEG %lld bytes; median of %d runs each, in turns\n", kWidth, kHeight,
                (long long)std::filesystem::file_size(bmp), (long long)std::filesystem::file_size(jpg), runs);

    const std::string self = std::filesystem::canonical("/proc/self/exe").string();
    RunPaired({"BMP decode", {self, "bmp", bmp}, "convert bmp null:", {"convert", bmp, "null:"}}, runs);
    RunPaired({"JPEG decode", {self, "jpeg", jpg}, "djpeg", {"djpeg", "-outfile", "/dev/null", jpg}, {self, "start"}},
              runs);
    RunPaired({"JPEG decode", {self, "jpeg", jpg}, "convert jpg null:", {"convert", jpg, "null:"}}, runs);

    const double inProcess = Seconds([&] { DecodeJpeg(jpg); });
    std::printf("%-12s in process, best of %d: %.3f s\n", "JPEG decode", kRuns, inProcess);
    std::filesystem::remove_all(dir);
    return 0;
}
