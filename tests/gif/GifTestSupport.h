#pragma once
// Helpers shared by the GIF codec's tests: their fixture folder, and building GIF byte streams
// by hand (LZW codes packed into data sub-blocks) for the cases no tool writes.

#include "platform/base/Streams.h"
#include "tests/support/TestSupport.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace giftest {

inline std::string Fixture(const std::string& name) { return testsupport::Fixture("gif/" + name); }
using testsupport::ReadAll;

// Packs (code, bits) pairs least significant bit first.
inline std::vector<uint8_t> PackCodes(const std::vector<std::pair<int, int>>& codes)
{
    std::vector<uint8_t> out;
    uint32_t acc = 0;
    int n = 0;
    for (auto [code, bits] : codes) {
        acc |= uint32_t(code) << n;
        n += bits;
        while (n >= 8) {
            out.push_back(uint8_t(acc));
            acc >>= 8;
            n -= 8;
        }
    }
    if (n > 0)
        out.push_back(uint8_t(acc));
    return out;
}

// Minimum code size, the bytes as sub-blocks of at most 255, and (when terminate) the 0 block.
inline std::vector<uint8_t> ImageData(int minCodeSize, const std::vector<uint8_t>& bytes, bool terminate = true)
{
    std::vector<uint8_t> out{uint8_t(minCodeSize)};
    for (size_t i = 0; i < bytes.size(); i += 255) {
        size_t n = std::min<size_t>(255, bytes.size() - i);
        out.push_back(uint8_t(n));
        out.insert(out.end(), bytes.begin() + long(i), bytes.begin() + long(i + n));
    }
    if (terminate)
        out.push_back(0);
    return out;
}

inline void Append(std::vector<uint8_t>& to, const std::vector<uint8_t>& bytes)
{
    to.insert(to.end(), bytes.begin(), bytes.end());
}

inline void AppendWord(std::vector<uint8_t>& to, int v)
{
    to.push_back(uint8_t(v));
    to.push_back(uint8_t(v >> 8));
}

// "GIF89a", the screen, and a global table of 2^(bits) grays when bits > 0.
inline std::vector<uint8_t> Header(int width, int height, int bits)
{
    std::vector<uint8_t> out{'G', 'I', 'F', '8', '9', 'a'};
    AppendWord(out, width);
    AppendWord(out, height);
    out.push_back(bits > 0 ? uint8_t(0x80 | ((bits - 1) << 4) | (bits - 1)) : 0);
    out.push_back(0);
    out.push_back(0);
    for (int i = 0; bits > 0 && i < (1 << bits); ++i)
        for (int c = 0; c < 3; ++c)
            out.push_back(uint8_t(i * 255 / ((1 << bits) - 1)));
    return out;
}

inline std::vector<uint8_t> Descriptor(int left, int top, int width, int height, uint8_t packed = 0)
{
    std::vector<uint8_t> out{0x2C};
    AppendWord(out, left);
    AppendWord(out, top);
    AppendWord(out, width);
    AppendWord(out, height);
    out.push_back(packed);
    return out;
}

inline std::vector<uint8_t> ControlExtension(int disposal, int delay, int transparent)
{
    std::vector<uint8_t> out{0x21, 0xF9, 4, uint8_t((disposal << 2) | (transparent >= 0 ? 1 : 0))};
    AppendWord(out, delay);
    out.push_back(uint8_t(transparent >= 0 ? transparent : 0));
    out.push_back(0);
    return out;
}

class MemoryStream : public TMemoryStream {
public:
    explicit MemoryStream(const std::vector<uint8_t>& bytes)
    {
        WriteBuffer(bytes.data(), int64_t(bytes.size()));
        SetPosition(0);
    }
};

} // namespace giftest
