// The picture operations as whole processes, each beside ImageMagick's run on the same picture
// in the same call, with wall time, processor time and peak memory:
// - rotating a 4000 x 3000 picture by 45 degrees (RotatePictureBy, the result left in the Temp
//   folder) against "convert -filter point -distort SRT 45";
// - reducing a 12-megapixel picture to 8 bits (ConvertPixelFormat to 8 bits, with its road
//   through the JPEG codec) against "convert +dither -remap" onto the same 256-colour palette.
//
//   bench_viewerops [runs]            (default 3; the median of the runs is printed)
//   bench_viewerops rotate|reduce FILE   one operation on a BMP file, as the timed process

#include "bench/BenchSupport.h"
#include "platform/base/FileUtils.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Graphic.h"
#include "platform/graphics/Palette.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"
#include "viewer/GraphConv.h"
#include "viewer/Helpers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace bench;

namespace {

constexpr int kPictureWidth = 4000, kPictureHeight = 3000;

// A photograph-like picture: gradients, a few waves and a little noise.
void MakePhoto(const std::string& path)
{
    TBitmap picture;
    picture.NewImage(kPictureWidth, kPictureHeight, pf24bit, nullptr, false);
    uint32_t seed = 99;
    for (int y = 0; y < kPictureHeight; ++y) {
        uint8_t* p = picture.ScanLine(y);
        for (int x = 0; x < kPictureWidth; ++x, p += 3) {
            seed = seed * 1664525u + 1013904223u;
            int noise = int(seed >> 28) - 8;
            double fx = double(x) / kPictureWidth, fy = double(y) / kPictureHeight;
            p[0] = uint8_t(std::clamp(int(128 + 100 * std::cos(fx * 5 - fy * 9)) + noise, 0, 255));
            p[1] = uint8_t(std::clamp(int(180 * fy + 60 * std::sin(fx * 11)) + noise, 0, 255));
            p[2] = uint8_t(std::clamp(int(255 * fx) + noise, 0, 255));
        }
    }
    picture.SaveToFile(path);
}

// The 8-bit palette the bitmaps reduce to, as a 256 x 1 picture for ImageMagick's -remap.
void WritePalette(const std::string& path)
{
    HPALETTE palette = FixedPaletteForBits(8);
    TBitmap strip;
    strip.NewImage(palette->Count(), 1, pf24bit, nullptr, true);
    for (int i = 0; i < palette->Count(); ++i)
        strip.SetPixelColor(i, 0, palette->Color(i));
    strip.SaveToFile(path);
}

// One operation in this process: the timed child.
int RunOperation(int argc, char** argv)
{
    std::string op = argv[1], file = argv[2];
    Application->Initialize(argc, argv);
    RegisterStandardGraphicFormats();
    ForceDirectories(GetWindowsDir() + "/Temp");
    TImage image(nullptr);
    image.Picture().LoadFromFile(file);
    PictureExt = ".BMP";
    PicturePixelFormat = pf24bit;
    if (op == "rotate")
        RotatePictureBy(&image, 45, clBlack);
    else if (op == "reduce")
        ConvertPixelFormat(&image, pf8bit);
    else
        return 2;
    return 0;
}

struct TFigures {
    bool Ok = true;
    double Wall = 0, Cpu = 0;
    long PeakKiB = 0;
};

TFigures Median(int runs, const std::vector<std::string>& argv)
{
    std::vector<ToolRun> all;
    TFigures f;
    for (int i = 0; i < runs; ++i) {
        ToolRun r = RunTool(argv);
        f.Ok = f.Ok && r.Ok;
        all.push_back(r);
    }
    auto median = [&](auto field) {
        std::vector<double> v;
        for (const ToolRun& r : all)
            v.push_back(double(field(r)));
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    f.Wall = median([](const ToolRun& r) { return r.Seconds; });
    f.Cpu = median([](const ToolRun& r) { return r.CpuSeconds; });
    f.PeakKiB = long(median([](const ToolRun& r) { return r.PeakKiB; }));
    return f;
}

void Print(const char* what, const TFigures& ours, const char* tool, const TFigures& theirs)
{
    Report(what, ours.Wall, tool, theirs.Ok, theirs.Wall);
    std::printf("%-12s ours cpu %7.3f s peak %6ld MiB   %-13s cpu %7.3f s peak %6ld MiB\n", "", ours.Cpu,
                ours.PeakKiB / 1024, "", theirs.Cpu, theirs.PeakKiB / 1024);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3)
        return RunOperation(argc, argv);
    int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    std::string dir = ScratchFolder("morvantis-ops");
    if (dir.empty())
        return 1;
    setenv("MORVANTIS_ROOT", (dir + "/root").c_str(), 1);
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::string self = std::filesystem::canonical("/proc/self/exe").string();
    std::string photo = dir + "/photo.bmp", palette = dir + "/palette.bmp", out = dir + "/out.bmp";
    MakePhoto(photo);
    WritePalette(palette);

    TFigures ours = Median(runs, {self, "rotate", photo});
    TFigures magick = Median(runs, {"convert", photo, "-filter", "point", "-distort", "SRT", "45", out});
    Print("rotate 45", ours, "convert -distort SRT", magick);

    ours = Median(runs, {self, "reduce", photo});
    magick = Median(runs, {"convert", photo, "+dither", "-remap", palette, out});
    Print("to 8 bits", ours, "convert -remap", magick);

    std::filesystem::remove_all(dir);
    return ours.Ok ? 0 : 1;
}
