// Imploded members (method 6): literals and back references over a 4 or 8 KB dictionary, coded
// with two or three Shannon-Fano trees that are stored at the start of the member.

#include "installer/ArcUnzipHelper.h"

#include <algorithm>
#include <vector>

namespace {

// A tree decoded through a table indexed by the next 16 bits: each entry gives the value and
// how many bits its code takes.
struct ShannonFanoTree {
    std::vector<uint16_t> value;
    std::vector<uint8_t> length;
};

struct TreeEntry {
    int value;
    int bits;
    uint16_t code;
};

uint16_t Reverse16(uint16_t v)
{
    uint16_t r = 0;
    for (int i = 0; i < 16; ++i) {
        r = uint16_t((r << 1) | (v & 1));
        v >>= 1;
    }
    return r;
}

} // namespace

// Reads one stored tree of `size` codes and builds its decoding table.
static ShannonFanoTree ReadTree(int size, const std::function<uint32_t(int)>& readBits, const bool& endOfInput)
{
    std::vector<TreeEntry> entries;
    int descriptors = int(readBits(8)) + 1;
    for (int i = 0; i < descriptors; ++i) {
        uint32_t b = readBits(8);
        int count = int(b >> 4) + 1;
        int bits = int(b & 15) + 1;
        // The descriptors must cover the tree exactly; more would write past it.
        if (int(entries.size()) + count > size)
            throw EArcZipBadCRC();
        for (int k = 0; k < count; ++k)
            entries.push_back(TreeEntry{int(entries.size()), bits, 0});
    }
    if (int(entries.size()) != size || endOfInput)
        throw EArcZipBadCRC();

    std::stable_sort(entries.begin(), entries.end(),
                     [](const TreeEntry& a, const TreeEntry& b) { return a.bits < b.bits; });
    uint16_t code = 0, increment = 0;
    int lastBits = 0;
    for (size_t i = entries.size(); i-- > 0;) {
        code = uint16_t(code + increment);
        if (entries[i].bits != lastBits) {
            lastBits = entries[i].bits;
            increment = uint16_t(1u << (16 - lastBits));
        }
        entries[i].code = Reverse16(code);
    }

    // Codes are compared shortest first and, within a length, in sorted order; filling the
    // table in the opposite order lets the winning code overwrite the others.
    int maxBits = entries.back().bits;
    ShannonFanoTree tree;
    tree.value.assign(65536, 0);
    tree.length.assign(65536, uint8_t(maxBits));
    for (size_t i = entries.size(); i-- > 0;) {
        const TreeEntry& e = entries[i];
        uint32_t low = e.code & ((1u << e.bits) - 1);
        for (uint32_t idx = low; idx < 65536; idx += 1u << e.bits) {
            tree.value[idx] = uint16_t(e.value);
            tree.length[idx] = uint8_t(e.bits);
        }
    }
    return tree;
}

void TArcUnzipHelper::Explode()
{
    auto readBits = [this](int n) { return ReadBits(n); };
    ShannonFanoTree literals;
    if (Trees == 3)
        literals = ReadTree(256, readBits, endOfInput_);
    ShannonFanoTree lengths = ReadTree(64, readBits, endOfInput_);
    ShannonFanoTree distances = ReadTree(64, readBits, endOfInput_);
    auto decode = [this](const ShannonFanoTree& t) {
        uint32_t bits = PeekBits(16);
        DropBits(t.length[bits]);
        return int(t.value[bits]);
    };

    const int lowBits = Dictionary == 2 ? 7 : 6;
    const int minMatch = Trees == 3 ? 3 : 2;
    while (!endOfInput_ && total_ < UncompressedSize) {
        if (ReadBits(1)) {
            int c = Trees == 3 ? decode(literals) : int(ReadBits(8));
            if (endOfInput_)
                break;
            PutByte(uint8_t(c));
        } else {
            int low = int(ReadBits(lowBits));
            int high = decode(distances);
            int length = decode(lengths);
            if (length == 63)
                length += int(ReadBits(8));
            length += minMatch;
            if (endOfInput_)
                break;
            CopyBack((int64_t(high) << lowBits) + low + 1, length);
        }
    }
}
