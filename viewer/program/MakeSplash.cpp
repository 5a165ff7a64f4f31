// Draws the main window's splash into a BMP file at build time; the viewer carries the file as
// its "Splash" resource, so its start draws no text.
//     MakeSplash <output.bmp>

#include "platform/base/Streams.h"
#include "viewer/Main.h"

#include <cstdio>
#include <exception>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: MakeSplash <output.bmp>\n");
        return 2;
    }
    try {
        std::unique_ptr<TBitmap> splash = DrawSplash();
        TFileStream out(argv[1], fmCreate);
        splash->SaveToStream(out);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "MakeSplash: %s\n", e.what());
        return 1;
    }
    return 0;
}
