// WpgConv: turns a WordPerfect graphic into an enhanced metafile.
//     WpgConv -p <input.wpg> <output.emf>
// Exit code 0 when the metafile was written; otherwise nothing is written and the code is 1
// (bad command line or unreadable input) or 2 (the output could not be written).

#include "platform/base/Streams.h"
#include "platform/graphics/Metafile.h"
#include "tools/wpg/WpgCommandLine.h"
#include "tools/wpg/WpgDrawing.h"
#include "tools/wpg/WpgReader.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <unistd.h>

namespace {

// WordPerfect graphics are small; anything larger is not one.
constexpr int64_t kMaxInput = int64_t(64) << 20;
// The longer side of the metafile at most, in pixels.
constexpr int kMaxPixels = 8192;

bool ReadInput(const std::string& name, std::vector<uint8_t>& bytes)
{
    try {
        TFileStream f(name, fmOpenRead | fmShareDenyNone);
        int64_t size = f.Size();
        if (size <= 0 || size > kMaxInput)
            return false;
        bytes.resize(size_t(size));
        f.ReadBuffer(bytes.data(), size);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

int main(int argc, char** argv)
{
    TWpgArguments args;
    if (!ParseWpgArguments(std::vector<std::string>(argv + 1, argv + argc), args)) {
        std::fprintf(stderr, "usage: %s -p <input.wpg> <output.emf>\n", argv[0]);
        return 1;
    }
    std::vector<uint8_t> bytes;
    TWpgDrawing drawing;
    if (!ReadInput(args.Input, bytes) || !ReadWpg(bytes, drawing)) {
        std::fprintf(stderr, "%s: not a readable WPG file\n", args.Input.c_str());
        return 1;
    }

    // Written beside the target and renamed over it, so that a failure leaves no file.
    const std::string temp = args.Output + ".part" + std::to_string(getpid());
    try {
        const double ppi = WpgPixelsPerInch(drawing, kMaxPixels);
        TMetafile metafile;
        metafile.SetWidth(std::max(1, int(std::lround(drawing.PageWidth * ppi))));
        metafile.SetHeight(std::max(1, int(std::lround(drawing.PageHeight * ppi))));
        {
            TMetafileCanvas canvas(metafile, nullptr, "WpgConv", std::filesystem::path(args.Input).filename().string());
            PaintWpgDrawing(canvas, drawing, ppi);
        }
        metafile.SaveToFile(temp);
        std::filesystem::rename(temp, args.Output);
    } catch (const std::exception& e) {
        std::error_code ec;
        std::filesystem::remove(temp, ec);
        std::fprintf(stderr, "%s: %s\n", args.Output.c_str(), e.what());
        return 2;
    }
    return 0;
}
