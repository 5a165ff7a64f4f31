/*
 * Gives the graphics tests a fixture path under a "graphics/" subfolder, a reader and a writer for
 * binary PPM images, and a measure of how far a TBitmap is from a decoded reference. ReadPpm
 * splits the header into words, skipping whitespace and '#' comments, then copies the pixel bytes
 * into an RGB vector that Ppm::At indexes. WritePpm always writes P6 with maxval 255 from the
 * bitmap's pixel colours, so its output can be read back by ReadPpm. MaxDifference compares two
 * images component by component and reports the worst gap, with a fixed value for images of
 * different size.
 */
#pragma once
// What the graphics tests add to the shared helpers (tests/support): their fixture folder, and
// binary PPM files, the independent decoders' output.

#include "platform/graphics/Bitmap.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace gfxtest {

inline std::string Fixture(const std::string& name) { return testsupport::Fixture("graphics/" + name); }

struct Ppm {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
    TColor At(int x, int y) const
    {
        // Pixels are stored row by row, three bytes each: in a 4-wide image, (x=2, y=1) starts at
        // byte (1*4+2)*3 = 18.
        const uint8_t* p = rgb.data() + (size_t(y) * size_t(width) + size_t(x)) * 3;
        return RGB(p[0], p[1], p[2]);
    }
};

// Binary PPM (P6, maxval 255) as written by ImageMagick, netpbm and djpeg.
inline Ppm ReadPpm(const std::string& path)
{
    std::vector<uint8_t> bytes = testsupport::ReadAll(path);
    Ppm ppm;
    size_t pos = 0;
    // Returns the next whitespace-separated word, or an empty string at the end of the data; a '#'
    // skips to the end of its line, and the newline then ends any word in progress.
    auto token = [&]() {
        std::string t;
        while (pos < bytes.size()) {
            char c = char(bytes[pos]);
            if (c == '#') {
                while (pos < bytes.size() && bytes[pos] != '\n')
                    ++pos;
            } else if (isspace(static_cast<unsigned char>(c))) {
                if (!t.empty())
                    break;
                ++pos;
            } else {
                t += c;
                ++pos;
            }
        }
        return t;
    };
    std::string magic = token();
    // P5 is accepted as well; its one gray byte per pixel is copied into all three channels below.
    bool gray = magic == "P5";
    if (magic != "P6" && !gray)
        return ppm;
    // std::stoi throws on an empty or non-numeric word, so a truncated header fails the test
    // instead of giving a zero size.
    ppm.width = std::stoi(token());
    ppm.height = std::stoi(token());
    // The value is read but not used: every sample is taken as one byte.
    token(); // maxval
    // Exactly one byte is skipped, not a whole run of whitespace, because the first pixel byte may
    // itself look like whitespace.
    ++pos;   // the single whitespace after maxval
    size_t n = size_t(ppm.width) * size_t(ppm.height);
    ppm.rgb.resize(n * 3);
    for (size_t i = 0; i < n; ++i)
        for (int c = 0; c < 3; ++c) {
            size_t src = gray ? pos + i : pos + i * 3 + size_t(c);
            // Bytes past the end of the file read as 0, so a short file gives black pixels rather
            // than a read beyond the vector.
            ppm.rgb[i * 3 + size_t(c)] = src < bytes.size() ? bytes[src] : 0;
        }
    return ppm;
}

inline void WritePpm(const std::string& path, const TBitmap& bitmap)
{
    std::string header = "P6\n" + std::to_string(bitmap.Width()) + " " + std::to_string(bitmap.Height()) + "\n255\n";
    std::vector<uint8_t> bytes(header.begin(), header.end());
    for (int y = 0; y < bitmap.Height(); ++y)
        for (int x = 0; x < bitmap.Width(); ++x) {
            TColor c = bitmap.GetPixelColor(x, y);
            bytes.push_back(uint8_t(GetRValue(c)));
            bytes.push_back(uint8_t(GetGValue(c)));
            bytes.push_back(uint8_t(GetBValue(c)));
        }
    testsupport::WriteAll(path, bytes);
}

// Largest difference of any colour component between the bitmap and the reference.
inline int MaxDifference(const TBitmap& bitmap, const Ppm& ref)
{
    if (bitmap.Width() != ref.width || bitmap.Height() != ref.height)
        return 256;
    int worst = 0;
    for (int y = 0; y < ref.height; ++y)
        for (int x = 0; x < ref.width; ++x) {
            TColor a = bitmap.GetPixelColor(x, y), b = ref.At(x, y);
            worst = std::max({worst, std::abs(GetRValue(a) - GetRValue(b)), std::abs(GetGValue(a) - GetGValue(b)),
                              std::abs(GetBValue(a) - GetBValue(b))});
        }
    return worst;
}

} // namespace gfxtest
