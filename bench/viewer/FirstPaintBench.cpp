// From opening a 6000 x 4000 JPEG and BMP in the main window to its first paint (decode, fit to
// the screen, stretch and paint), against djpeg's and ImageMagick's decoding of the same file in
// the same run. The program's own start-up is not counted. Run: build/bin/bench_viewer_firstpaint

#include "bench/BenchPicture.h"
#include "bench/BenchSupport.h"
#include "gif/GifPicture.h"
#include "platform/graphics/Graphic.h"
#include "platform/graphics/Metafile.h"
#include "platform/ui/Forms.h"
#include "viewer/BGForm.h"
#include "viewer/Main.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

using namespace bench;

int main(int argc, char** argv)
{
    std::string dir = std::filesystem::temp_directory_path() / ("morvantis-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    setenv("MORVANTIS_ROOT", (dir + "/root").c_str(), 1);
    setenv("MORVANTIS_SCREEN", "1920x1080x24", 1);
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::string bmp = dir + "/picture.bmp", jpg = dir + "/picture.jpg";
    MakePicture(bmp, jpg);

    Application->Initialize(argc, argv);
    RegisterStandardGraphicFormats();
    RegisterMetafileFormats();
    RegisterGifPicture();
    Application->CreateForm(ViewForm);
    Application->CreateForm(BGForm);
    ViewForm->Show();
    // The window's activation is start-up and is not timed: arriving in the middle of the first
    // picture's decode, it would show the same file a second time inside the first.
    for (int i = 0; i < 400 && !ViewForm->Active(); ++i) {
        Application->ProcessMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    Application->ProcessMessages();
    ScreenDepth = 24;

    auto firstPaint = [&](const std::string& file) {
        return Seconds([&] {
            CurrentFileName = file;
            ViewForm->CheckFile();
            ViewForm->Update();
            Application->ProcessMessages();
        });
    };
    double ourJpg = firstPaint(jpg);
    bool djOk = true;
    double djpeg = Seconds([&] { djOk = RunTool({"djpeg", "-outfile", "/dev/null", jpg}).Ok && djOk; });
    Report("JPEG paint", ourJpg, "djpeg", djOk, djpeg);
    bool imJpgOk = true;
    double imJpg = Seconds([&] { imJpgOk = RunTool({"convert", jpg, "null:"}).Ok && imJpgOk; });
    Report("JPEG paint", ourJpg, "convert jpg null:", imJpgOk, imJpg);

    double ourBmp = firstPaint(bmp);
    bool imOk = true;
    double imBmp = Seconds([&] { imOk = RunTool({"convert", bmp, "null:"}).Ok && imOk; });
    Report("BMP paint", ourBmp, "convert bmp null:", imOk, imBmp);

    std::filesystem::remove_all(dir);
    return 0;
}
