// Speed of the GIF codec's encoders and colour reduction, against giflib's tools and ImageMagick
// in the same run.
//
//   GifEncBench [runs] [folder]   (default 3 runs each, the median is printed; files are made
//                                 in a fresh temporary folder unless one is given)
//
// All figures are processor seconds (user + system), the median of the runs; ImageMagick is held
// to one thread. Ours is timed in-process on data in memory. The tools are separate processes that read and
// write files, so each is also timed doing only that reading and writing (its baseline), and
// the difference is printed beside the total:
// - encoding a 4000 x 3000 raster of 256 colours: our LZW and run-length encoders; giflib's
//   giftool copying the GIF (decode + LZW encode) against gif2rgb (decode only); ImageMagick
//   rewriting the GIF against decoding it to raw gray (decode + encode against decode).
// - reducing a 12-megapixel picture: web-safe palette with Floyd-Steinberg, and the octree;
//   ImageMagick -remap netscape: with Floyd-Steinberg and -colors 256 without dithering, against
//   only reading the picture; giflib's gif2rgb -s (median cut + LZW encode) for scale.

#include "bench/BenchSupport.h"
#include "gif/GifColorReduction.h"
#include "gif/GifEncoder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

// Processor seconds (user + system) rather than wall time, so that other load on the machine
// moves the figures as little as possible.
double CpuNow()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

double Seconds(const std::function<void()>& work)
{
    double start = CpuNow();
    work();
    return CpuNow() - start;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double Repeat(int runs, const std::function<void()>& work)
{
    std::vector<double> t;
    for (int i = 0; i < runs; ++i)
        t.push_back(Seconds(work));
    return Median(t);
}

// Runs a program from its argv (no shell), stdout to a file when given; its processor seconds,
// or -1 when it failed.
double RunTimed(const std::vector<std::string>& argv, const std::string& outPath = {}, const std::string& inPath = {})
{
    const bench::ToolRun run = bench::RunTool(argv, {.InputFile = inPath, .OutputFile = outPath});
    return run.Ok ? run.CpuSeconds : -1;
}

double RepeatTool(int runs, const std::vector<std::string>& argv, const std::string& outPath = {},
                  const std::string& inPath = {})
{
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        double s = RunTimed(argv, outPath, inPath);
        if (s < 0)
            return -1;
        t.push_back(s);
    }
    return Median(t);
}

// A photograph-like picture: smooth gradients, a few waves and some sensor noise.
std::vector<uint8_t> MakePhoto()
{
    std::vector<uint8_t> bgr(size_t(kWidth) * kHeight * 3);
    uint32_t seed = 12345;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            seed = seed * 1664525u + 1013904223u;
            int noise = int((seed >> 24) % 13) - 6;
            double fx = x / double(kWidth), fy = y / double(kHeight);
            int r = int(255 * fx * (0.6 + 0.4 * std::sin(7 * fy)));
            int g = int(180 * fy + 60 * std::sin(fx * 11 + fy * 3));
            int b = int(128 + 110 * std::cos(fx * 5 - fy * 9));
            uint8_t* p = &bgr[(size_t(y) * kWidth + size_t(x)) * 3];
            p[0] = uint8_t(std::clamp(b + noise, 0, 255));
            p[1] = uint8_t(std::clamp(g + noise, 0, 255));
            p[2] = uint8_t(std::clamp(r + noise, 0, 255));
        }
    return bgr;
}

TPixelRows RowsOf(const std::vector<uint8_t>& bgr)
{
    return TPixelRows{kWidth, kHeight, [&bgr](int y) { return &bgr[size_t(y) * kWidth * 3]; }};
}

// Reduces the picture; returns the palette and fills the indices.
HPALETTE Reduce(const std::vector<uint8_t>& bgr, TGifColorReduction method, TGifDitherMode mode,
                std::vector<uint8_t>& indices)
{
    TPixelRows rows = RowsOf(bgr);
    TGifReduction r = PrepareReduction(rows, method, mode, nullptr, 8);
    DitherRows(rows, *r.Ditherer, [&](int y) { return &indices[size_t(y) * kWidth]; });
    return r.Palette;
}

void PutWord(std::vector<uint8_t>& out, int v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

void WriteGif(const std::string& path, const HPALETTE& palette, const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a'};
    PutWord(gif, kWidth);
    PutWord(gif, kHeight);
    gif.insert(gif.end(), {0xF7, 0, 0});
    for (int i = 0; i < 256; ++i) {
        TPaletteEntry e = i < palette->Count() ? palette->Entry(i) : TPaletteEntry{};
        gif.insert(gif.end(), {e.peRed, e.peGreen, e.peBlue});
    }
    gif.push_back(0x2C);
    PutWord(gif, 0), PutWord(gif, 0), PutWord(gif, kWidth), PutWord(gif, kHeight);
    gif.push_back(0);
    gif.insert(gif.end(), data.begin(), data.end());
    gif.push_back(0x3B);
    WriteFile(path, gif);
}

void WritePhotoFiles(const std::vector<uint8_t>& bgr, const std::string& ppm, const std::string& rgb)
{
    std::string header = "P6\n" + std::to_string(kWidth) + " " + std::to_string(kHeight) + "\n255\n";
    std::vector<uint8_t> pixels(bgr.size());
    for (size_t i = 0; i < bgr.size(); i += 3) {
        pixels[i] = bgr[i + 2];
        pixels[i + 1] = bgr[i + 1];
        pixels[i + 2] = bgr[i];
    }
    std::vector<uint8_t> file(header.begin(), header.end());
    file.insert(file.end(), pixels.begin(), pixels.end());
    WriteFile(ppm, file);
    WriteFile(rgb, pixels);
}

void Row(const char* what, double ours, const char* tool, double total, double baseline)
{
    const double mp = double(kWidth) * kHeight / 1e6;
    std::printf("%-34s ours %7.3f s (%6.1f MP/s)", what, ours, mp / ours);
    if (total < 0) {
        std::printf("   %s: not available\n", tool);
        return;
    }
    std::printf("   %s %7.3f s", tool, total);
    if (baseline >= 0)
        std::printf(" (less its I/O baseline %.3f s: %7.3f s, %6.1f MP/s)", baseline, total - baseline,
                    mp / std::max(total - baseline, 1e-9));
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    // One thread for ImageMagick, as ours: the figures compare the work of one processor.
    setenv("MAGICK_THREAD_LIMIT", "1", 1);
    std::string dir;
    bool own = false;
    if (argc > 2) {
        dir = argv[2];
    } else {
        dir = bench::ScratchFolder("gifencbench");
        if (dir.empty()) {
            std::perror("mkdtemp");
            return 1;
        }
        own = true;
    }
    const std::string ppm = dir + "/photo.ppm", rgb = dir + "/photo.rgb", gif = dir + "/raster.gif";
    const std::string out = dir + "/out.bin";

    std::printf("GIF encoders and colour reduction, %dx%d, median of %d runs\n", kWidth, kHeight, runs);
    std::vector<uint8_t> photo = MakePhoto();
    WritePhotoFiles(photo, ppm, rgb);

    // The raster to encode: the picture through the octree, 256 colours.
    std::vector<uint8_t> raster(size_t(kWidth) * kHeight);
    HPALETTE palette = Reduce(photo, crOctree, dtNearest, raster);

    TMemoryStream lzw, rle;
    double tLzw = Repeat(runs, [&] {
        lzw.Clear();
        WriteGifRaster(lzw, geLzw, 8, kWidth, kHeight, false, raster.data(), 256);
    });
    double tRle = Repeat(runs, [&] {
        rle.Clear();
        WriteGifRaster(rle, geRunLength, 8, kWidth, kHeight, false, raster.data(), 256);
    });
    WriteGif(gif, palette, lzw.Bytes());

    double giftool = RepeatTool(runs, {"giftool"}, out, gif);
    double gifDecode = RepeatTool(runs, {"gif2rgb", "-1", "-o", "/dev/null", gif});
    double imGif = RepeatTool(runs, {"convert", gif, "gif:" + out});
    double imGifDecode = RepeatTool(runs, {"convert", gif, "null:"});

    std::printf("LZW data %lld bytes, run-length data %lld bytes\n", (long long)lzw.Size(), (long long)rle.Size());
    Row("LZW encode", tLzw, "giftool copy", giftool, gifDecode);
    Row("run-length encode", tRle, "giftool copy", giftool, gifDecode);
    Row("LZW encode", tLzw, "ImageMagick GIF->GIF", imGif, imGifDecode);

    std::vector<uint8_t> indices(size_t(kWidth) * kHeight);
    double tWeb = Repeat(runs, [&] { Reduce(photo, crWebSafe, dtFloydSteinberg, indices); });
    double tOct = Repeat(runs, [&] { Reduce(photo, crOctree, dtNearest, indices); });
    // ImageMagick's null: output discards the result, so the baseline is reading the picture.
    double imRead = RepeatTool(runs, {"convert", ppm, "null:"});
    double imWeb = RepeatTool(runs, {"convert", ppm, "-dither", "FloydSteinberg", "-remap", "netscape:", "null:"});
    double imOct = RepeatTool(runs, {"convert", ppm, "+dither", "-colors", "256", "null:"});
    // gif2rgb -s reads raw RGB and writes a GIF of 2^8 colours to its standard output.
    double giflibQuant =
        RepeatTool(runs, {"gif2rgb", "-1", "-c", "8", "-s", std::to_string(kWidth), std::to_string(kHeight), rgb}, out);

    Row("web-safe + Floyd-Steinberg", tWeb, "ImageMagick -remap netscape:", imWeb, imRead);
    Row("octree 256", tOct, "ImageMagick -colors 256", imOct, imRead);
    Row("octree 256", tOct, "giflib gif2rgb -s (median cut+LZW)", giflibQuant, -1);

    if (own)
        std::filesystem::remove_all(dir);
    return 0;
}
