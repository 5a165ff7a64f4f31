#pragma once
// The photograph-like test picture of the decoding benchmarks, 6000 x 4000.

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Jpeg.h"

#include <algorithm>
#include <string>

namespace bench {

constexpr int kWidth = 6000, kHeight = 4000;

// Writes a picture of smooth gradients with fine noise as BMP and as JPEG (quality 90).
inline void MakePicture(const std::string& bmp, const std::string& jpg)
{
    TBitmap picture;
    picture.NewImage(kWidth, kHeight, pf24bit, nullptr, false);
    uint32_t seed = 12345;
    for (int y = 0; y < kHeight; ++y) {
        uint8_t* row = picture.ScanLine(y);
        for (int x = 0; x < kWidth; ++x) {
            seed = seed * 1103515245u + 12345u;
            int noise = int((seed >> 16) & 15) - 8;
            row[3 * x] = uint8_t(std::clamp((x * 255) / kWidth + noise, 0, 255));
            row[3 * x + 1] = uint8_t(std::clamp((y * 255) / kHeight + noise, 0, 255));
            row[3 * x + 2] = uint8_t(std::clamp(((x + y) * 127) / (kWidth + kHeight) + 64 + noise, 0, 255));
        }
    }
    picture.SaveToFile(bmp);
    TJPEGImage jpeg;
    jpeg.Assign(&picture);
    jpeg.SetCompressionQuality(90);
    jpeg.SaveToFile(jpg);
}

} // namespace bench
