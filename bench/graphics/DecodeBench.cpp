// Decodes a 6000 x 4000 picture as BMP and as JPEG with our readers and with the reference
// tools (ImageMagick's convert, libjpeg-turbo's djpeg), each the best of a few runs, and prints
// both figures. The reference commands, started from an argv:
//   convert <file>.bmp null:
//   djpeg -outfile /dev/null <file>.jpg
//   convert <file>.jpg null:

#include "bench/BenchPicture.h"
#include "bench/BenchSupport.h"

#include <filesystem>

using namespace bench;

int main()
{
    std::string dir = std::filesystem::temp_directory_path() / ("morvantis-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::string bmp = dir + "/picture.bmp", jpg = dir + "/picture.jpg";

    MakePicture(bmp, jpg);
    std::printf("picture %d x %d: BMP %lld bytes, JPEG %lld bytes\n", kWidth, kHeight,
                (long long)std::filesystem::file_size(bmp), (long long)std::filesystem::file_size(jpg));

    double ourBmp = Seconds([&] {
        TBitmap b;
        b.LoadFromFile(bmp);
    });
    bool imOk = true;
    double imBmp = Seconds([&] { imOk = RunTool({"convert", bmp, "null:"}).Ok && imOk; });
    Report("BMP decode", ourBmp, "convert bmp null:", imOk, imBmp);

    double ourJpg = Seconds([&] {
        TJPEGImage j;
        j.SetPixelFormat(jf24Bit);
        j.LoadFromFile(jpg);
        j.DIBNeeded();
    });
    bool djOk = true;
    double djpeg = Seconds([&] { djOk = RunTool({"djpeg", "-outfile", "/dev/null", jpg}).Ok && djOk; });
    Report("JPEG decode", ourJpg, "djpeg", djOk, djpeg);
    bool imJpgOk = true;
    double imJpg = Seconds([&] { imJpgOk = RunTool({"convert", jpg, "null:"}).Ok && imJpgOk; });
    Report("JPEG decode", ourJpg, "convert jpg null:", imJpgOk, imJpg);

    std::filesystem::remove_all(dir);
    return 0;
}
