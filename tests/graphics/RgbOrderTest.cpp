// Red-green-blue rows turned into the DIB's blue-green-red order, into another row and in
// place, for every length around the steps the fast path takes.

#include "platform/graphics/RgbOrder.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<uint8_t> Row(size_t pixels)
{
    std::vector<uint8_t> row(pixels * 3);
    for (size_t i = 0; i < row.size(); ++i)
        row[i] = uint8_t(i * 37 + 11);
    return row;
}

std::vector<uint8_t> Swapped(const std::vector<uint8_t>& rgb)
{
    std::vector<uint8_t> bgr(rgb.size());
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
        bgr[i] = rgb[i + 2];
        bgr[i + 1] = rgb[i + 1];
        bgr[i + 2] = rgb[i];
    }
    return bgr;
}

TEST(RgbOrder, EveryLengthIntoAnotherRowAndInPlace)
{
    for (size_t pixels = 0; pixels <= 40; ++pixels) {
        SCOPED_TRACE(pixels);
        const std::vector<uint8_t> rgb = Row(pixels);
        const std::vector<uint8_t> expected = Swapped(rgb);

        // One byte past the row on each side shows a write beyond it.
        std::vector<uint8_t> out(rgb.size() + 2, 0xA5);
        RgbToBgr(rgb.data(), out.data() + 1, pixels);
        EXPECT_EQ(std::vector<uint8_t>(out.begin() + 1, out.end() - 1), expected);
        EXPECT_EQ(out.front(), 0xA5);
        EXPECT_EQ(out.back(), 0xA5);

        std::vector<uint8_t> row = rgb;
        RgbToBgr(row.data(), row.data(), pixels);
        EXPECT_EQ(row, expected);
    }
}

} // namespace
