// Decoding time and peak memory of the GIF codec against giflib's gif2rgb -1, whole processes
// on the same files: one 4000 x 3000 picture of 256 colours (12 megapixels) and a 300-frame
// 800 x 600 animation, written to a scratch folder first. Our process loads the file and builds
// every frame's bitmap as the viewer does to show it (the first kept, the others let go once
// shown, as the painter of a playing animation does); gif2rgb
// decodes every frame onto its screen and writes the RGB bytes to /dev/null. Both are started
// through the benchmark launcher, so each peak is the process's own. The runs alternate, ours
// then gif2rgb, and the medians are printed with the median of the pairs' time ratios; the
// animation's line also gives the frames' raw index bytes.
//
//   GifDecodeBench [pairs]    runs the comparison (default 9 pairs)
//   GifDecodeBench --decode FILE   decodes FILE as the measured process does
//   GifDecodeBench --write DIR     writes the two files into DIR and ends
//   GifDecodeBench --play          the viewer's memory while it plays the animation: Morvantis
//                                  (beside this program) is started with the file on an X
//                                  display (its own xvfb-run when none is set) and its resident
//                                  memory read every 100 ms for 25 s; its base is the same
//                                  start with an 8 x 8 picture

#include "bench/BenchSupport.h"
#include "gif/GifEncoder.h"
#include "gif/GifPicture.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

void Word(TStream& s, int v) { s.WriteWord(uint16_t(v)); }

// A smooth pattern with some noise: compresses like a photograph reduced to 256 colours.
void Fill(std::vector<uint8_t>& raster, int width, int height, int phase)
{
    uint32_t seed = 12345u + uint32_t(phase);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            seed = seed * 1103515245u + 12345u;
            const int noise = int((seed >> 16) & 3);
            raster[size_t(y) * width + x] = uint8_t((x + phase) / 16 + (y / 12) * 3 + noise);
        }
}

void WritePicture(const std::string& path, int width, int height, int frames)
{
    TFileStream s(path, fmCreate);
    s.WriteString("GIF89a");
    Word(s, width);
    Word(s, height);
    s.WriteByte(0xF7);
    s.WriteByte(0);
    s.WriteByte(0);
    for (int i = 0; i < 256; ++i) {
        s.WriteByte(uint8_t(i));
        s.WriteByte(uint8_t(255 - i));
        s.WriteByte(uint8_t(i * 7));
    }
    std::vector<uint8_t> raster(size_t(width) * height);
    for (int f = 0; f < frames; ++f) {
        Fill(raster, width, height, f * 4);
        if (frames > 1) {
            const uint8_t gce[8] = {0x21, 0xF9, 4, 0x04, 4, 0, 0, 0};
            s.WriteBuffer(gce, 8);
        }
        s.WriteByte(0x2C);
        Word(s, 0);
        Word(s, 0);
        Word(s, width);
        Word(s, height);
        s.WriteByte(0);
        WriteGifRaster(s, geLzw, 8, width, height, false, raster.data(), 256);
    }
    s.WriteByte(';');
}

// The measured process, doing what the viewer does to show the file: the picture, the first
// frame's bitmap (the viewer takes its pixel format), which stays, and every other frame's
// bitmap as the painter makes it to show the frame and lets it go once shown.
int Decode(const std::string& path)
{
    TGifPicture picture;
    picture.LoadFromFile(path);
    for (int i = 0; i < picture.FrameCount(); ++i) {
        TGifSubImage* frame = picture.FrameAt(i);
        if (!frame->RenderedBitmap())
            return 1;
        if (i > 0)
            frame->FreeBitmap();
    }
    return picture.FrameCount() > 0 ? 0 : 1;
}

double Ratio(double a, double b) { return b > 0 ? a / b : 0; }

void Compare(const char* title, const std::string& self, const std::string& path, double rawMiB, int pairs)
{
    std::vector<bench::ToolRun> ours, theirs;
    std::vector<double> ratios;
    for (int i = 0; i < pairs; ++i) {
        ours.push_back(bench::RunTool({self, "--decode", path}));
        theirs.push_back(bench::RunTool({"gif2rgb", "-1", "-o", "/dev/null", path}));
        if (ours.back().Ok && theirs.back().Ok)
            ratios.push_back(ours.back().Seconds / theirs.back().Seconds);
    }
    auto byTime = [](const bench::ToolRun& r) { return r.Ok ? r.Seconds : -1.0; };
    const bench::ToolRun o = bench::MedianBy(ours, byTime), t = bench::MedianBy(theirs, byTime);
    std::sort(ratios.begin(), ratios.end());
    std::printf("%s (median of %d alternating pairs)\n", title, pairs);
    std::printf("  ours       %s %7.3f s  cpu %7.3f s  peak %8.1f MiB\n", o.Ok ? "  " : "!!", o.Seconds, o.CpuSeconds,
                double(o.PeakKiB) / 1024);
    if (t.Ok) {
        std::printf("  gif2rgb       %7.3f s  cpu %7.3f s  peak %8.1f MiB\n", t.Seconds, t.CpuSeconds,
                    double(t.PeakKiB) / 1024);
        std::printf("  time ratio %.2f (median of pair ratios %.2f)  memory ratio %.2f\n", Ratio(o.Seconds, t.Seconds),
                    ratios.empty() ? 0.0 : ratios[ratios.size() / 2], Ratio(double(o.PeakKiB), double(t.PeakKiB)));
    } else {
        std::printf("  gif2rgb       (not available)\n");
    }
    std::printf("  raw index bytes %.1f MiB; ours / raw %.2f\n", rawMiB, double(o.PeakKiB) / 1024 / rawMiB);
}

// The resident memory of a running process (VmRSS), or -1.
long ResidentKiBOf(pid_t pid) { return bench::StatusKiB(pid, "VmRSS"); }

struct PlayRun {
    long LastKiB = -1; // resident at the end
    long MostKiB = -1; // the most resident while it ran
    long PeakKiB = -1; // the kernel's peak (VmHWM)
};

// Starts the viewer with a file and samples its memory for the given time, then stops it.
PlayRun Watch(const std::string& viewer, const std::string& file, const std::vector<std::string>& env, double seconds)
{
    PlayRun run;
    bench::ToolOptions options;
    options.Env = env;
    const pid_t pid = bench::StartTool({viewer, file}, options);
    if (pid <= 0)
        return run;
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < seconds) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const long now = ResidentKiBOf(pid);
        if (now < 0)
            break;
        run.LastKiB = now;
        run.MostKiB = std::max(run.MostKiB, now);
        run.PeakKiB = bench::PeakKiBOf(pid);
    }
    bench::StopTool(pid);
    return run;
}

int Play(int argc, char** argv)
{
    bench::NeedDisplay(argc, argv, "-screen 0 1280x1024x24");
    const std::string self = std::filesystem::canonical("/proc/self/exe").string();
    const std::string viewer = (std::filesystem::path(self).parent_path() / "Morvantis").string();
    const std::string dir = bench::ScratchFolder("gifplaybench");
    if (dir.empty())
        return 1;
    const std::string anim = dir + "/anim.gif", tiny = dir + "/tiny.gif";
    WritePicture(anim, 800, 600, 300);
    WritePicture(tiny, 8, 8, 1);
    const std::vector<std::string> env = {"MORVANTIS_ROOT=" + dir + "/root", "MORVANTIS_SCREEN=1280x1024x24"};
    // A first start seeds the emulated installation; the measured starts are later ones.
    Watch(viewer, tiny, env, 3);
    const PlayRun base = Watch(viewer, tiny, env, 5);
    const PlayRun play = Watch(viewer, anim, env, 25);
    const double raw = 300.0 * 800 * 600 / 1024;
    std::printf("the viewer playing 300 frames of 800 x 600 (raw index bytes %.1f MiB)\n", raw / 1024);
    std::printf("  base (8 x 8 picture)  resident %.1f MiB, peak %.1f MiB\n", double(base.LastKiB) / 1024,
                double(base.PeakKiB) / 1024);
    std::printf("  playing               resident at the end %.1f MiB, most %.1f MiB, peak %.1f MiB\n",
                double(play.LastKiB) / 1024, double(play.MostKiB) / 1024, double(play.PeakKiB) / 1024);
    std::printf("  above the base / raw: at the end %.2f, most %.2f, peak %.2f\n",
                double(play.LastKiB - base.LastKiB) / raw, double(play.MostKiB - base.LastKiB) / raw,
                double(play.PeakKiB - base.PeakKiB) / raw);
    std::filesystem::remove_all(dir);
    return base.LastKiB > 0 && play.LastKiB > 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--decode")
        return Decode(argv[2]);
    if (argc >= 2 && std::string(argv[1]) == "--play")
        return Play(argc, argv);
    if (argc == 3 && std::string(argv[1]) == "--write") {
        WritePicture(std::string(argv[2]) + "/big.gif", 4000, 3000, 1);
        WritePicture(std::string(argv[2]) + "/anim.gif", 800, 600, 300);
        return 0;
    }
    const int pairs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    const std::string dir = bench::ScratchFolder("gifdecbench");
    if (dir.empty())
        return 1;
    const std::string self = std::filesystem::canonical("/proc/self/exe").string();
    const std::string big = dir + "/big.gif";
    const std::string anim = dir + "/anim.gif";
    WritePicture(big, 4000, 3000, 1);
    WritePicture(anim, 800, 600, 300);
    std::printf("file sizes: %lld and %lld bytes\n", (long long)std::filesystem::file_size(big),
                (long long)std::filesystem::file_size(anim));
    Compare("4000 x 3000, 256 colours", self, big, 4000.0 * 3000 / 1048576, pairs);
    Compare("300 frames of 800 x 600", self, anim, 300.0 * 800 * 600 / 1048576, pairs);
    std::filesystem::remove_all(dir);
    return 0;
}
