// Converts an 8000 x 6000 RGB TIFF (one strip, strips of 32 rows as ImageMagick writes them, one
// strip a row) to a bitmap file and times it against tiffcp copying the same file and
// ImageMagick converting it to BMP, in the same run.
// Each command runs as its own process, so that its peak memory is its own: the converter
// program as the viewer starts it (hidden, in a fresh emulated Windows folder), and the
// library alone (this program's --convert).
//
//   TiffBench [runs]             the comparison (default 4 runs each, the median is printed)
//   TiffBench --convert in out   one conversion, as the converter program does it
//   TiffBench --make out rows    only writes the test file, with that many rows a strip

#include "bench/BenchSupport.h"
#include "tiffconv/Readtiff.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kWidth = 8000;
constexpr int kHeight = 6000;

void Put(std::vector<uint8_t>& out, uint32_t v, int n)
{
    for (int i = 0; i < n; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

// A little-endian RGB TIFF with `rowsPerStrip` rows a strip; the directory after the data.
void WriteRgbTiff(const std::string& path, int rowsPerStrip)
{
    const uint32_t rowBytes = kWidth * 3;
    const uint32_t strips = (kHeight + rowsPerStrip - 1) / rowsPerStrip;
    std::ofstream f(path, std::ios::binary);
    std::vector<uint8_t> head = {'I', 'I', 42, 0};
    const uint64_t dataEnd = 8 + uint64_t(rowBytes) * kHeight;
    const uint32_t offsetsAt = uint32_t(dataEnd);
    const uint32_t countsAt = offsetsAt + strips * 4;
    const uint32_t bitsAt = countsAt + strips * 4;
    const uint32_t ifdAt = bitsAt + 6;
    Put(head, ifdAt, 4);
    f.write(reinterpret_cast<const char*>(head.data()), 8);

    std::vector<uint8_t> row(rowBytes);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            row[size_t(x) * 3] = uint8_t(x);
            row[size_t(x) * 3 + 1] = uint8_t(y);
            row[size_t(x) * 3 + 2] = uint8_t(x ^ y);
        }
        f.write(reinterpret_cast<const char*>(row.data()), rowBytes);
    }
    std::vector<uint8_t> tail;
    for (uint32_t s = 0; s < strips; ++s)
        Put(tail, 8 + s * rowsPerStrip * rowBytes, 4);
    for (uint32_t s = 0; s < strips; ++s) {
        uint32_t rows = std::min<uint32_t>(rowsPerStrip, kHeight - s * rowsPerStrip);
        Put(tail, rows * rowBytes, 4);
    }
    Put(tail, 8, 2), Put(tail, 8, 2), Put(tail, 8, 2);
    struct E {
        uint16_t tag, type;
        uint32_t count, value;
    };
    const E entries[] = {
        {256, 4, 1, kWidth},
        {257, 4, 1, kHeight},
        {258, 3, 3, bitsAt},
        {259, 3, 1, 1},
        {262, 3, 1, 2},
        {273, 4, strips, strips == 1 ? 8u : offsetsAt},
        {277, 3, 1, 3},
        {278, 4, 1, uint32_t(rowsPerStrip)},
        {279, 4, strips, strips == 1 ? rowBytes * kHeight : countsAt},
        {284, 3, 1, 1},
    };
    Put(tail, sizeof entries / sizeof entries[0], 2);
    for (const E& e : entries) {
        Put(tail, e.tag, 2);
        Put(tail, e.type, 2);
        Put(tail, e.count, 4);
        Put(tail, e.value, 4);
    }
    Put(tail, 0, 4);
    f.write(reinterpret_cast<const char*>(tail.data()), std::streamsize(tail.size()));
}

struct Figure {
    double Seconds = 0;
    double CpuSeconds = 0; // user and system time: what a busy machine changes least
    long PeakKiB = 0;
    int Status = 0;
};

// Each run writes a new file, as the viewer's converter does (the viewer deletes the old
// result first): overwriting a large file costs the file system more than writing a new one.
Figure RunOnce(const std::vector<std::string>& argv, const std::string& output)
{
    std::filesystem::remove(output);
    const bench::ToolRun run = bench::RunTool(argv);
    return Figure{run.Seconds, run.CpuSeconds, run.PeakKiB, run.ExitCode};
}

Figure Median(std::vector<Figure> all)
{
    std::sort(all.begin(), all.end(), [](const Figure& a, const Figure& b) { return a.Seconds < b.Seconds; });
    Figure m = all[all.size() / 2];
    std::vector<double> cpu;
    for (const Figure& f : all)
        cpu.push_back(f.CpuSeconds);
    std::sort(cpu.begin(), cpu.end());
    m.CpuSeconds = cpu[cpu.size() / 2];
    for (const Figure& f : all)
        if (f.Status != 0)
            m.Status = f.Status;
    return m;
}

int Convert(const std::string& in, const std::string& out)
{
    SetTiffMessageHandler([](const std::string& m) { std::fprintf(stderr, "%s\n", m.c_str()); });
    TDibBitmap bmp;
    TiffToBitmap(in, bmp);
    bmp.SaveToFile(out);
    return bmp.Empty() ? 1 : 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::string(argv[1]) == "--convert")
        return Convert(argv[2], argv[3]);
    if (argc == 4 && std::string(argv[1]) == "--make") {
        WriteRgbTiff(argv[2], std::clamp(std::atoi(argv[3]), 1, kHeight));
        return 0;
    }
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 4;

    const std::string dir = bench::ScratchFolder("tiffbench");
    if (dir.empty())
        return 1;
    const std::string self = std::filesystem::canonical("/proc/self/exe").string();
    // The converter beside this program, started hidden as the viewer starts it; its result
    // goes into the Temp folder of a fresh Windows folder, its message boxes to the automation.
    const std::string rastovo = (std::filesystem::path(self).parent_path() / "Rastovo").string();
    std::filesystem::create_directories(dir + "/root/WINDOWS/Temp");
    std::ofstream(dir + "/answers.txt") << "";
    setenv("MORVANTIS_ROOT", (dir + "/root").c_str(), 1);
    setenv("MORVANTIS_AUTOMATION", (dir + "/answers.txt").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("MORVANTIS_SHOWCMD", "0", 1);
    const double imageMiB = double(kWidth) * kHeight * 3 / 1048576.0;
    std::printf("image %d x %d RGB, %.1f MiB of pixels; median of %d runs, in turns\n", kWidth, kHeight, imageMiB,
                runs);
    std::printf("%-24s %-12s %10s %8s %10s %8s\n", "file", "command", "seconds", "cpu s", "peak MiB", "x image");

    for (int rowsPerStrip : {kHeight, 32, 1}) {
        const std::string name = rowsPerStrip == kHeight ? "one strip"
                                 : rowsPerStrip == 1     ? "one strip a row"
                                                         : "strips of " + std::to_string(rowsPerStrip) + " rows";
        const std::string tif = dir + "/in.tif";
        WriteRgbTiff(tif, rowsPerStrip);
        struct Cmd {
            const char* label;
            std::vector<std::string> argv;
            std::string output;
        } cmds[] = {
            {"Rastovo", {rastovo, tif}, dir + "/root/WINDOWS/Temp/Temp.bmp"},
            {"library", {self, "--convert", tif, dir + "/ours.bmp"}, dir + "/ours.bmp"},
            {"tiffcp", {"tiffcp", "-c", "none", tif, dir + "/copy.tif"}, dir + "/copy.tif"},
            {"ImageMagick", {"convert", tif, dir + "/magick.bmp"}, dir + "/magick.bmp"},
        };
        // The commands take turns, so that a change in the machine's speed meets them all; each
        // round starts one command further on, so that each follows every other one as often
        // (what ImageMagick leaves behind, 500 MiB freed and its bitmap still being written to
        // disk, slows whatever runs next).
        std::vector<std::vector<Figure>> figures(std::size(cmds));
        for (int r = 0; r < runs; ++r)
            for (size_t k = 0; k < std::size(cmds); ++k) {
                const size_t i = (k + size_t(r)) % std::size(cmds);
                figures[i].push_back(RunOnce(cmds[i].argv, cmds[i].output));
            }
        Figure ours;
        for (size_t i = 0; i < std::size(cmds); ++i) {
            const Cmd& c = cmds[i];
            Figure f = Median(figures[i]);
            if (i == 0)
                ours = f;
            std::printf("%-24s %-12s %10.3f %8.3f %10.1f %8.2f%s", name.c_str(), c.label, f.Seconds, f.CpuSeconds,
                        f.PeakKiB / 1024.0, f.PeakKiB / 1024.0 / imageMiB, f.Status ? "  (failed)" : "");
            if (c.label != std::string("Rastovo") && c.label != std::string("library"))
                std::printf("   Rastovo/this: time %.2f, cpu %.2f, peak %.2f", ours.Seconds / f.Seconds,
                            f.CpuSeconds > 0 ? ours.CpuSeconds / f.CpuSeconds : 0.0,
                            f.PeakKiB ? double(ours.PeakKiB) / double(f.PeakKiB) : 0.0);
            std::printf("\n");
            std::fflush(stdout);
        }
        std::filesystem::remove(dir + "/ours.bmp");
        std::filesystem::remove(dir + "/root/WINDOWS/Temp/Temp.bmp");
        std::filesystem::remove(dir + "/copy.tif");
        std::filesystem::remove(dir + "/magick.bmp");
    }
    std::filesystem::remove_all(dir);
    return 0;
}
