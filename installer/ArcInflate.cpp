// Deflated members (method 8): the deflate format of RFC 1951, decoded with two-level Huffman
// lookup tables. Every length, distance and table is checked, so damaged data ends in
// EArcZipInflateBlock and never reads or writes outside the window.

#include "installer/ArcUnzipHelper.h"

#include <algorithm>
#include <cstring>

// One table entry: a symbol with its code length, or (sub != 0) the start of a second-level
// table indexed by the next `sub` bits. An entry with neither is a code that does not exist.
struct TArcHuffEntry {
    uint16_t symbol = 0;
    uint8_t length = 0;
    uint8_t sub = 0;
};

struct TArcHuffTable {
    int rootBits = 0;
    std::vector<TArcHuffEntry> entries;

    // Builds the canonical code of the lengths. False when the code is over-subscribed, or
    // incomplete with a longest code above 1 bit and allowIncomplete not set. All-zero lengths
    // give an empty table.
    bool Build(const uint8_t* lengths, int count, int root, bool allowIncomplete);
};

namespace {

constexpr int MaxBits = 15;
constexpr int MaxSymbols = 288;
constexpr int MaxRootBits = 9;

const uint16_t LengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const uint8_t LengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const uint16_t DistanceBase[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                   33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                   1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const uint8_t DistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                   6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
const uint8_t CodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

uint32_t Reverse(uint32_t code, int length)
{
    uint32_t r = 0;
    for (int i = 0; i < length; ++i) {
        r = (r << 1) | (code & 1);
        code >>= 1;
    }
    return r;
}

} // namespace

bool TArcHuffTable::Build(const uint8_t* lengths, int count, int root, bool allowIncomplete)
{
    rootBits = root;
    int counts[MaxBits + 1] = {};
    int maxLength = 0;
    for (int i = 0; i < count; ++i) {
        if (lengths[i] > MaxBits)
            return false;
        ++counts[lengths[i]];
        if (lengths[i] > maxLength)
            maxLength = lengths[i];
    }
    entries.assign(size_t(1) << root, TArcHuffEntry{});
    if (maxLength == 0)
        return true;
    int left = 1;
    for (int len = 1; len <= MaxBits; ++len) {
        left = (left << 1) - counts[len];
        if (left < 0)
            return false;
    }
    if (left > 0 && maxLength > 1 && !allowIncomplete)
        return false;

    uint32_t next[MaxBits + 2] = {};
    counts[0] = 0;
    for (int len = 1; len <= MaxBits; ++len)
        next[len + 1] = (next[len] + uint32_t(counts[len])) << 1;

    // Codes are read lowest bit first, so the tables are indexed by the reversed code.
    // At most 288 symbols and 9 root bits: the work arrays live on the stack.
    if (count > MaxSymbols || root > MaxRootBits)
        return false;
    uint32_t reversed[MaxSymbols] = {};
    uint8_t subBits[1 << MaxRootBits] = {};
    const size_t rootSize = size_t(1) << root;
    for (int s = 0; s < count; ++s) {
        int len = lengths[s];
        if (!len)
            continue;
        reversed[s] = Reverse(next[len]++, len);
        if (len > root) {
            uint32_t low = reversed[s] & ((1u << root) - 1);
            subBits[low] = std::max<uint8_t>(subBits[low], uint8_t(len - root));
        }
    }
    for (size_t low = 0; low < rootSize; ++low) {
        if (!subBits[low])
            continue;
        entries[low].symbol = uint16_t(entries.size());
        entries[low].sub = subBits[low];
        entries.resize(entries.size() + (size_t(1) << subBits[low]));
    }
    for (int s = 0; s < count; ++s) {
        int len = lengths[s];
        if (!len)
            continue;
        uint32_t code = reversed[s];
        TArcHuffEntry e{uint16_t(s), uint8_t(len), 0};
        if (len <= root) {
            for (uint32_t i = code; i < (1u << root); i += 1u << len)
                entries[i] = e;
        } else {
            const TArcHuffEntry& link = entries[code & ((1u << root) - 1)];
            int extra = len - root;
            for (uint32_t i = code >> root; i < (1u << link.sub); i += 1u << extra)
                entries[link.symbol + i] = e;
        }
    }
    return true;
}

int TArcUnzipHelper::DecodeSymbol(const TArcHuffTable& table)
{
    FillBits(MaxBits);
    uint32_t bits = uint32_t(bitBuf_);
    const TArcHuffEntry* e = &table.entries[bits & ((1u << table.rootBits) - 1)];
    if (e->sub)
        e = &table.entries[e->symbol + ((bits >> table.rootBits) & ((1u << e->sub) - 1))];
    if (!e->length)
        throw EArcZipInflateBlock();
    DropBits(e->length);
    if (endOfInput_)
        throw EArcZipInflateBlock();
    return e->symbol;
}

void TArcUnzipHelper::InflateStored()
{
    DropBits(bitCount_ & 7);
    uint32_t len = ReadBits(16);
    uint32_t nlen = ReadBits(16);
    if (endOfInput_ || len != (~nlen & 0xFFFF))
        throw EArcZipInflateBlock();
    // The bit reader may hold a few bytes of the block already; the rest is copied straight
    // from the input chunks.
    while (len > 0 && bitCount_ >= 8) {
        uint8_t b = uint8_t(ReadBits(8));
        if (endOfInput_)
            throw EArcZipInflateBlock();
        PutByte(b);
        --len;
    }
    while (len > 0) {
        if (inPos_ >= inLen_ && !RefillInput())
            throw EArcZipInflateBlock();
        const int64_t n = std::min<int64_t>(len, inLen_ - inPos_);
        PutBytes(in_.data() + inPos_, n);
        inPos_ += n;
        len -= uint32_t(n);
    }
}

void TArcUnzipHelper::InflateCodes(const TArcHuffTable& lengths, const TArcHuffTable& distances)
{
    const TArcHuffEntry* lengthEntries = lengths.entries.data();
    const TArcHuffEntry* distanceEntries = distances.entries.data();
    const uint32_t lengthMask = (1u << lengths.rootBits) - 1;
    const uint32_t distanceMask = (1u << distances.rootBits) - 1;
    // One table look-up; the bits are there already.
    auto decode = [this](const TArcHuffEntry* entries, uint32_t mask, int rootBits) {
        const uint32_t bits = uint32_t(bitBuf_);
        const TArcHuffEntry* e = &entries[bits & mask];
        if (e->sub)
            e = &entries[e->symbol + ((bits >> rootBits) & ((1u << e->sub) - 1))];
        if (!e->length)
            throw EArcZipInflateBlock();
        DropBits(e->length);
        if (endOfInput_)
            throw EArcZipInflateBlock();
        return int(e->symbol);
    };
    auto take = [this](int count) {
        const uint32_t v = uint32_t(bitBuf_) & ((1u << count) - 1);
        DropBits(count);
        return v;
    };
    for (;;) {
        // Bits enough for the longest length code with its extra bits and the longest distance
        // code with its extra bits: 15 + 5 + 15 + 13.
        FillBits(48);
        int symbol = decode(lengthEntries, lengthMask, lengths.rootBits);
        if (symbol < 256) {
            PutByte(uint8_t(symbol));
            continue;
        }
        if (symbol == 256)
            return;
        symbol -= 257;
        if (symbol >= 29)
            throw EArcZipInflateBlock();
        int length = LengthBase[symbol] + int(take(LengthExtra[symbol]));
        int d = decode(distanceEntries, distanceMask, distances.rootBits);
        if (d >= 30)
            throw EArcZipInflateBlock();
        int64_t distance = DistanceBase[d] + int64_t(take(DistanceExtra[d]));
        if (endOfInput_ || distance > total_)
            throw EArcZipInflateBlock();
        CopyBack(distance, length);
    }
}

void TArcUnzipHelper::InflateDynamic()
{
    int hlit = int(ReadBits(5)) + 257;
    int hdist = int(ReadBits(5)) + 1;
    int hclen = int(ReadBits(4)) + 4;
    if (hlit > 286 || hdist > 30)
        throw EArcZipInflateBlock();
    uint8_t codeLengths[19] = {};
    for (int i = 0; i < hclen; ++i)
        codeLengths[CodeLengthOrder[i]] = uint8_t(ReadBits(3));
    TArcHuffTable lengthCodes;
    if (endOfInput_ || !lengthCodes.Build(codeLengths, 19, 7, false))
        throw EArcZipInflateBlock();

    uint8_t lengths[286 + 30] = {};
    int n = 0;
    int previous = 0;
    while (n < hlit + hdist) {
        int symbol = DecodeSymbol(lengthCodes);
        int repeat = 1;
        int value = symbol;
        if (symbol == 16) {
            repeat = 3 + int(ReadBits(2));
            value = previous;
        } else if (symbol == 17) {
            repeat = 3 + int(ReadBits(3));
            value = 0;
        } else if (symbol == 18) {
            repeat = 11 + int(ReadBits(7));
            value = 0;
        }
        if (endOfInput_ || n + repeat > hlit + hdist)
            throw EArcZipInflateBlock();
        std::memset(lengths + n, value, size_t(repeat));
        n += repeat;
        previous = value;
    }
    TArcHuffTable literals, distances;
    if (!literals.Build(lengths, hlit, 9, false) || !distances.Build(lengths + hlit, hdist, 6, false))
        throw EArcZipInflateBlock();
    InflateCodes(literals, distances);
}

namespace {

// The fixed codes of block type 1; the distance code is incomplete by design.
struct FixedTables {
    TArcHuffTable lengths, distances;
    FixedTables()
    {
        uint8_t l[288];
        std::memset(l, 8, 144);
        std::memset(l + 144, 9, 112);
        std::memset(l + 256, 7, 24);
        std::memset(l + 280, 8, 8);
        uint8_t d[30];
        std::memset(d, 5, 30);
        lengths.Build(l, 288, 7, false);
        distances.Build(d, 30, 5, true);
    }
};

} // namespace

void TArcUnzipHelper::Inflate()
{
    static const FixedTables fixed;
    bool last = false;
    while (!last) {
        last = ReadBits(1) != 0;
        uint32_t type = ReadBits(2);
        if (endOfInput_)
            throw EArcZipInflateBlock();
        switch (type) {
        case 0: InflateStored(); break;
        case 1: InflateCodes(fixed.lengths, fixed.distances); break;
        case 2: InflateDynamic(); break;
        default: throw EArcZipInflateBlock();
        }
    }
}
