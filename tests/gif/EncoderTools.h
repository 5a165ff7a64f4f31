#pragma once
// Helpers for the encoder and reduction tests: test colours, a minimal GIF file around image
// data and the image data of a file's first frame. Running the independent tools (giflib,
// netpbm, ImageMagick) and temporary folders come from tests/support.

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace enctest {

// The test colour of index i: red is the index itself, so every colour is distinct.
inline void TestColor(int i, uint8_t& r, uint8_t& g, uint8_t& b)
{
    r = uint8_t(i);
    g = uint8_t((i * 7 + 3) & 0xFF);
    b = uint8_t((i * 13 + 5) & 0xFF);
}

inline void PutWord(std::vector<uint8_t>& out, int v)
{
    out.push_back(uint8_t(v & 0xFF));
    out.push_back(uint8_t((v >> 8) & 0xFF));
}

// A one-frame GIF89a with a global table of 2^tableBits test colours around the image data.
inline std::vector<uint8_t> WrapImageData(const std::vector<uint8_t>& imageData, int width, int height, int tableBits,
                                          bool interlaced)
{
    std::vector<uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a'};
    PutWord(gif, width);
    PutWord(gif, height);
    gif.push_back(uint8_t(0x80 | (7 << 4) | (tableBits - 1))); // global table follows
    gif.push_back(0);                                          // background
    gif.push_back(0);                                          // aspect
    for (int i = 0; i < (1 << tableBits); ++i) {
        uint8_t r, g, b;
        TestColor(i, r, g, b);
        gif.insert(gif.end(), {r, g, b});
    }
    gif.push_back(0x2C);
    PutWord(gif, 0);
    PutWord(gif, 0);
    PutWord(gif, width);
    PutWord(gif, height);
    gif.push_back(interlaced ? 0x40 : 0x00);
    gif.insert(gif.end(), imageData.begin(), imageData.end());
    gif.push_back(0x3B);
    return gif;
}

// The image data (code size byte through the terminating 0) of the first frame of a GIF file;
// empty when the file does not hold one.
inline std::vector<uint8_t> FirstImageData(const std::vector<uint8_t>& gif)
{
    size_t p = 13;
    if (gif.size() < p)
        return {};
    if (gif[10] & 0x80)
        p += 3u << ((gif[10] & 7) + 1);
    auto skipSubBlocks = [&](size_t q) {
        while (q < gif.size() && gif[q] != 0)
            q += size_t(gif[q]) + 1;
        return q + 1;
    };
    while (p < gif.size()) {
        if (gif[p] == 0x21) {
            p = skipSubBlocks(p + 2);
        } else if (gif[p] == 0x2C) {
            if (p + 10 > gif.size())
                return {};
            uint8_t packed = gif[p + 9];
            p += 10;
            if (packed & 0x80)
                p += 3u << ((packed & 7) + 1);
            size_t end = skipSubBlocks(p + 1);
            if (end > gif.size())
                return {};
            return std::vector<uint8_t>(gif.begin() + long(p), gif.begin() + long(end));
        } else {
            return {};
        }
    }
    return {};
}

} // namespace enctest
