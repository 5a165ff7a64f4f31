// The frame optimiser against gifsicle -O2, both as whole processes on the same file in the
// same run: wall time, processor time, peak memory and the size of the result. The input is a
// 300-frame 800 x 600 animation that ImageMagick draws (a ball and a bar moving over a dithered
// gradient). ImageMagick's resource limits do not hold 300 such frames at once, so it draws six
// batches of 50 and their frames are put into one file here byte for byte, each batch's global
// colour table becoming the local table of the batch's first frame.
//
//   bench_gifopt [runs] [animation.gif]   (default 3 runs; an animation made before is reused)
//   bench_gifopt optimize IN OUT [options]   load, OptimizeFrames (default all options), save

#include "bench/BenchSupport.h"
#include "gif/GifPicture.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace bench;

namespace {

constexpr int kFrames = 300, kBatch = 50;

// Past a chain of data sub-blocks starting at p; the end of the data when it runs out.
size_t SkipSubBlocks(const std::vector<uint8_t>& d, size_t p)
{
    while (p < d.size() && d[p] != 0)
        p += size_t(d[p]) + 1;
    return std::min(d.size(), p + 1);
}

// The frames of the files in order, in one GIF: the first file's header and looping extension,
// the others' frames with their global table moved into the frame where it was used.
bool JoinBatches(const std::vector<std::string>& files, const std::string& out)
{
    std::vector<uint8_t> joined;
    for (size_t k = 0; k < files.size(); ++k) {
        std::ifstream in(files[k], std::ios::binary);
        const std::vector<uint8_t> d((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (d.size() < 14)
            return false;
        const uint8_t screen = d[10];
        const size_t tableBytes = (screen & 0x80) ? size_t(3) << ((screen & 7) + 1) : 0;
        size_t p = 13 + tableBytes;
        if (p > d.size())
            return false;
        const std::vector<uint8_t> global(d.begin() + 13, d.begin() + long(p));
        if (k == 0)
            joined.insert(joined.end(), d.begin(), d.begin() + long(p));
        while (p < d.size() && d[p] != 0x3B) {
            if (d[p] == 0x21 && p + 2 <= d.size()) {
                const size_t end = SkipSubBlocks(d, p + 2);
                // Only the first file's application (looping) extension is kept.
                if (k == 0 || d[p + 1] != 0xFF)
                    joined.insert(joined.end(), d.begin() + long(p), d.begin() + long(end));
                p = end;
            } else if (d[p] == 0x2C && p + 11 <= d.size()) {
                std::vector<uint8_t> descriptor(d.begin() + long(p), d.begin() + long(p + 10));
                size_t q = p + 10;
                std::vector<uint8_t> table;
                if (descriptor[9] & 0x80) {
                    const size_t n = size_t(3) << ((descriptor[9] & 7) + 1);
                    table.assign(d.begin() + long(q), d.begin() + long(std::min(d.size(), q + n)));
                    q += n;
                } else if (k > 0) {
                    descriptor[9] = uint8_t(descriptor[9] | 0x80 | (screen & 7));
                    table = global;
                }
                const size_t end = SkipSubBlocks(d, q + 1);
                joined.insert(joined.end(), descriptor.begin(), descriptor.end());
                joined.insert(joined.end(), table.begin(), table.end());
                joined.insert(joined.end(), d.begin() + long(std::min(q, d.size())), d.begin() + long(end));
                p = end;
            } else {
                return false;
            }
        }
    }
    joined.push_back(0x3B);
    std::ofstream o(out, std::ios::binary);
    o.write(reinterpret_cast<const char*>(joined.data()), std::streamsize(joined.size()));
    return bool(o);
}

bool MakeAnimation(const std::string& folder, const std::string& out)
{
    std::vector<std::string> batches;
    for (int b = 0; b * kBatch < kFrames; ++b) {
        std::vector<std::string> argv{"convert", "-size", "800x600", "gradient:navy-gold", "-colors", "64"};
        for (int i = b * kBatch; i < std::min(kFrames, (b + 1) * kBatch); ++i) {
            const int cx = 40 + i * 2, cy = 300 + int(150 * std::sin(i / 15.0));
            argv.insert(argv.end(),
                        {"(", "-clone", "0", "-fill", "red", "-draw",
                         "circle " + std::to_string(cx) + "," + std::to_string(cy) + " " + std::to_string(cx + 40) +
                             "," + std::to_string(cy),
                         "-fill", "white", "-draw",
                         "rectangle " + std::to_string(700 - i) + ",50 " + std::to_string(760 - i) + ",90", ")"});
        }
        const std::string batch = folder + "/batch" + std::to_string(b) + ".gif";
        argv.insert(argv.end(), {"-delete", "0", "-set", "delay", "4", "-loop", "0", batch});
        if (!RunTool(argv).Ok)
            return false;
        batches.push_back(batch);
    }
    return JoinBatches(batches, out);
}

int Optimize(const std::string& in, const std::string& out, int options)
{
    try {
        TGifPicture picture;
        picture.LoadFromFile(in);
        picture.OptimizeFrames(TGifOptimizeFlags(options), crNone, dtNearest, 8);
        picture.SaveToFile(out);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}

long Size(const std::string& path)
{
    std::error_code ec;
    auto n = std::filesystem::file_size(path, ec);
    return ec ? -1 : long(n);
}

ToolRun Median(std::vector<ToolRun> runs)
{
    std::sort(runs.begin(), runs.end(), [](const ToolRun& a, const ToolRun& b) { return a.Seconds < b.Seconds; });
    return runs[runs.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 4 && std::string(argv[1]) == "optimize")
        return Optimize(argv[2], argv[3], argc >= 5 ? std::atoi(argv[4]) : 31);
    const int runs = argc >= 2 ? std::max(1, std::atoi(argv[1])) : 3;
    const std::string folder = ScratchFolder("bench-gifopt");
    if (folder.empty())
        return 1;
    std::string input = argc >= 3 ? argv[2] : folder + "/anim.gif";
    if (argc < 3) {
        std::printf("making the animation with ImageMagick...\n");
        if (!MakeAnimation(folder, input)) {
            std::printf("ImageMagick or gifsicle missing: nothing to compare\n");
            std::filesystem::remove_all(folder);
            return 1;
        }
    }
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string ours = folder + "/ours.gif", theirs = folder + "/gifsicle.gif";
    std::vector<ToolRun> a, b;
    for (int i = 0; i < runs; ++i) {
        a.push_back(RunTool({self, "optimize", input, ours}));
        b.push_back(RunTool({"gifsicle", "-O2", input, "-o", theirs}));
    }
    const ToolRun o = Median(a), g = Median(b);
    std::printf("input %s: %ld bytes, %d frames of 800 x 600\n", input.c_str(), Size(input), kFrames);
    std::printf("%-10s %8.3f s wall %8.3f s cpu %8ld KiB peak %10ld bytes%s\n", "ours", o.Seconds, o.CpuSeconds,
                o.PeakKiB, Size(ours), o.Ok ? "" : "  (failed)");
    std::printf("%-10s %8.3f s wall %8.3f s cpu %8ld KiB peak %10ld bytes%s\n", "gifsicle", g.Seconds, g.CpuSeconds,
                g.PeakKiB, Size(theirs), g.Ok ? "" : "  (failed)");
    if (o.Ok && g.Ok)
        std::printf("ratio      time %.2f   size %.3f\n", o.Seconds / g.Seconds, double(Size(ours)) / Size(theirs));
    std::filesystem::remove_all(folder);
    return 0;
}
