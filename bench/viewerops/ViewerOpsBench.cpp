// The picture operations as whole processes, each beside ImageMagick's run on the same picture
// in the same call, with wall time, processor time and peak memory:
// - rotating a 4000 x 3000 picture by 45 degrees (RotatePictureBy, the result left in the Temp
//   folder) against "convert -filter point -distort SRT 45";
// - reducing a 12-megapixel picture to 8 bits (ConvertPixelFormat to 8 bits, with its road
//   through the JPEG codec) against "convert +dither -remap" onto the same 256-colour palette;
// - resizing a 60-frame 320 x 240 animation to half its size (ResizeAnimation, its window
//   answered through the automation script, with its road through the frame files and
//   "\Resize.ini") against "gifsicle --scale 0.5".
//
//   bench_viewerops [runs [resize]]   (default 3; the median of the runs is printed; with
//                                     "resize" only the resize of the animation is compared)
//   bench_viewerops rotate|reduce FILE   one operation on a BMP file, as the timed process
//   bench_viewerops resize FILE          the resize of a GIF animation, as the timed process

#include "bench/BenchSupport.h"
#include "gif/GifPicture.h"
#include "platform/base/FileUtils.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Graphic.h"
#include "platform/graphics/Palette.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"
#include "viewer/GifJpgConv.h"
#include "viewer/GraphConv.h"
#include "viewer/Helpers.h"
#include "viewer/ResizeUnit.h"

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

// A 60-frame 320 x 240 animation of 256 colours: a moving gradient with a bar, every frame whole.
void MakeAnimation(const std::string& path)
{
    TGifPicture gif;
    for (int f = 0; f < 60; ++f) {
        TBitmap frame;
        frame.NewImage(320, 240, pf24bit, nullptr, false);
        for (int y = 0; y < 240; ++y) {
            uint8_t* p = frame.ScanLine(y);
            for (int x = 0; x < 320; ++x, p += 3) {
                const bool bar = std::abs(x - f * 5) < 12;
                p[0] = uint8_t(bar ? 0 : (x + f * 4) & 0xE0);
                p[1] = uint8_t(bar ? 0 : (y * 2) & 0xE0);
                p[2] = uint8_t(bar ? 255 : ((x + y) / 2) & 0xC0);
            }
        }
        gif.AppendFrame(&frame);
        TGifSubImage* sub = gif.FrameAt(gif.FrameCount() - 1);
        auto* gce = new TGifGraphicControlExtension(sub);
        gce->SetDelayTime(8);
        sub->Extensions().Add(gce);
    }
    gif.SaveToFile(path);
}

// One operation in this process: the timed child.
int RunOperation(int argc, char** argv)
{
    std::string op = argv[1], file = argv[2];
    Application->Initialize(argc, argv);
    RegisterStandardGraphicFormats();
    ForceDirectories(GetWindowsDir() + "/Temp");
    TImage image(nullptr);
    if (op == "resize") {
        // The resize window is answered by a script of this run's own: half the width, GO!
        const std::string script = GetWindowsDir() + "/answers.txt";
        if (FILE* f = std::fopen(script.c_str(), "w")) {
            std::fputs("Resize => Edit1=50; GO!\n", f);
            std::fclose(f);
        }
        DeleteFile(script + ".pos");
        setenv("MORVANTIS_AUTOMATION", script.c_str(), 1);
        RegisterGifPicture();
        Application->CreateForm(ResizeForm);
        image.Picture().LoadFromFile(file);
        PictureExt = ".GIF";
        AnimatedPicture = true;
        ResizeAnimation(&image);
        auto* gif = dynamic_cast<TGifPicture*>(image.Picture().Graphic());
        return gif && gif->Width() == 160 && gif->FrameCount() == 60 && AnimatedPicture ? 0 : 1;
    }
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

// The resize, paired: ours and gifsicle's in turn, medians of each and of the pairs' ratios.
void ResizeComparison(const std::string& dir, const std::string& self, int runs)
{
    const std::string anim = dir + "/anim.gif", half = dir + "/half.gif";
    MakeAnimation(anim);
    std::vector<ToolRun> resizes, scales;
    std::vector<double> ratios;
    for (int i = 0; i < std::max(runs, 5); ++i) {
        resizes.push_back(RunTool({self, "resize", anim}));
        scales.push_back(RunTool({"gifsicle", "--scale", "0.5", anim, "-o", half}));
        if (resizes.back().Ok && scales.back().Ok)
            ratios.push_back(resizes.back().Seconds / scales.back().Seconds);
    }
    auto byTime = [](const ToolRun& r) { return r.Ok ? r.Seconds : -1.0; };
    const ToolRun r = MedianBy(resizes, byTime), g = MedianBy(scales, byTime);
    std::sort(ratios.begin(), ratios.end());
    std::printf("resize 60 frames of 320 x 240 to half (median of %zu pairs): ours %s%.3f s cpu %.3f s peak %ld MiB; "
                "gifsicle --scale %.3f s cpu %.3f s peak %ld MiB; median ratio of pairs %.2f\n",
                resizes.size(), r.Ok ? "" : "(failed) ", r.Seconds, r.CpuSeconds, r.PeakKiB / 1024, g.Seconds,
                g.CpuSeconds, g.PeakKiB / 1024, ratios.empty() ? 0.0 : ratios[ratios.size() / 2]);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[2]) != "resize")
        return RunOperation(argc, argv);
    int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    std::string dir = ScratchFolder("morvantis-ops");
    if (dir.empty())
        return 1;
    setenv("MORVANTIS_ROOT", (dir + "/root").c_str(), 1);
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::string self = std::filesystem::canonical("/proc/self/exe").string();
    if (argc > 2) {
        ResizeComparison(dir, self, runs);
        std::filesystem::remove_all(dir);
        return 0;
    }
    std::string photo = dir + "/photo.bmp", palette = dir + "/palette.bmp", out = dir + "/out.bmp";
    MakePhoto(photo);
    WritePalette(palette);

    TFigures ours = Median(runs, {self, "rotate", photo});
    TFigures magick = Median(runs, {"convert", photo, "-filter", "point", "-distort", "SRT", "45", out});
    Print("rotate 45", ours, "convert -distort SRT", magick);

    ours = Median(runs, {self, "reduce", photo});
    magick = Median(runs, {"convert", photo, "+dither", "-remap", palette, out});
    Print("to 8 bits", ours, "convert -remap", magick);
    ResizeComparison(dir, self, runs);

    std::filesystem::remove_all(dir);
    return ours.Ok ? 0 : 1;
}
