// Decoding speed of the GIF codec against giflib's giftext -r, in the same run: a 4000 x 3000
// 256-colour picture and a 200-frame 640 x 480 animation, written to a temporary folder first.
// Prints megapixels per second for both decoders (best of three runs each).

#include "bench/BenchSupport.h"
#include "gif/GifEncoder.h"
#include "gif/GifPicture.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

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

// Seconds of one run of the program, stdout to /dev/null; negative when it could not run.
double RunToolSeconds(const std::vector<std::string>& argv)
{
    const bench::ToolRun run = bench::RunTool(argv);
    return run.Ok ? run.Seconds : -1;
}

double DecodeOnce(const std::string& path, int64_t& pixels)
{
    const auto start = Clock::now();
    TGifPicture picture;
    picture.LoadFromFile(path);
    const double t = std::chrono::duration<double>(Clock::now() - start).count();
    pixels = 0;
    for (int i = 0; i < picture.FrameCount(); ++i)
        pixels += picture.FrameAt(i)->PixelCount();
    return t;
}

void Compare(const char* title, const std::string& path)
{
    int64_t pixels = 0;
    double ours = 1e9, tool = 1e9;
    for (int run = 0; run < 3; ++run) {
        ours = std::min(ours, DecodeOnce(path, pixels));
        const double t = RunToolSeconds({"giftext", "-r", path});
        if (t >= 0)
            tool = std::min(tool, t);
    }
    const double mp = double(pixels) / 1e6;
    std::printf("%-34s %8.1f MP   ours %8.1f MP/s   giftext -r %8.1f MP/s\n", title, mp, mp / ours,
                tool < 1e9 ? mp / tool : 0.0);
}

}  // namespace

int main()
{
    const auto dir = std::filesystem::temp_directory_path() / ("gifdecbench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string big = (dir / "big.gif").string();
    const std::string anim = (dir / "anim.gif").string();
    WritePicture(big, 4000, 3000, 1);
    WritePicture(anim, 640, 480, 200);
    std::printf("file sizes: %lld and %lld bytes\n", (long long)std::filesystem::file_size(big),
                (long long)std::filesystem::file_size(anim));
    Compare("4000 x 3000, 256 colours", big);
    Compare("200 frames of 640 x 480", anim);
    std::filesystem::remove_all(dir);
    return 0;
}
