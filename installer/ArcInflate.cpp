// Deflated members (method 8): the deflate format of RFC 1951, decoded with two-level Huffman
// lookup tables. Every length, distance and table is checked, so damaged data ends in
// EArcZipInflateBlock and never reads or writes outside the window.

#include "installer/ArcUnzipHelper.h"

#include <algorithm>
#include <cstring>

// What a symbol of a table stands for, so that the fast loop needs no look-up beyond the entry.
enum TArcHuffKind : uint8_t {
    hkLiteral,  // a byte (and every symbol of a table of code lengths)
    hkLength,   // a match length: base plus `extra` bits
    hkEnd,      // the end of the block
    hkDistance, // a match distance: base plus `extra` bits
    hkInvalid,  // a symbol the format does not allow (286, 287; distances 30, 31)
};

// What the symbols of a table mean.
enum class TArcHuffAlphabet { CodeLengths, LiteralsLengths, Distances };

// One table entry: a symbol with its code length, or (sub != 0) the start of a second-level
// table indexed by the next `sub` bits. An entry with neither is a code that does not exist.
struct TArcHuffEntry {
    uint16_t symbol = 0;
    uint8_t length = 0;
    uint8_t sub = 0;
    uint16_t base = 0; // the byte, or the length or distance before its extra bits
    uint8_t extra = 0;
    uint8_t kind = hkInvalid;
};

struct TArcHuffTable {
    int rootBits = 0;
    std::vector<TArcHuffEntry> entries;

    // Builds the canonical code of the lengths. False when the code is over-subscribed, or
    // incomplete with a longest code above 1 bit and allowIncomplete not set. All-zero lengths
    // give an empty table.
    bool Build(const uint8_t* lengths, int count, int root, bool allowIncomplete, TArcHuffAlphabet alphabet);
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

// Bytes with their bits in reverse order.
struct TReversedBytes {
    uint8_t of[256] = {};
    constexpr TReversedBytes()
    {
        for (int b = 0; b < 256; ++b)
            for (int i = 0; i < 8; ++i)
                if (b & (1 << i))
                    of[b] = uint8_t(of[b] | (0x80 >> i));
    }
};
constexpr TReversedBytes ReversedBytes;

// The low `length` bits of code (at most 15) in reverse order.
uint32_t Reverse(uint32_t code, int length)
{
    const uint32_t r = uint32_t(ReversedBytes.of[code & 0xFF]) << 8 | ReversedBytes.of[(code >> 8) & 0xFF];
    return r >> (16 - length);
}

// The entry of symbol s with its code length.
TArcHuffEntry EntryOf(int s, int length, TArcHuffAlphabet alphabet)
{
    TArcHuffEntry e{uint16_t(s), uint8_t(length), 0, uint16_t(s), 0, hkLiteral};
    if (alphabet == TArcHuffAlphabet::LiteralsLengths) {
        if (s == 256) {
            e.kind = hkEnd;
        } else if (s > 256) {
            e.kind = s - 257 < 29 ? hkLength : hkInvalid;
            if (e.kind == hkLength) {
                e.base = LengthBase[s - 257];
                e.extra = LengthExtra[s - 257];
            }
        }
    } else if (alphabet == TArcHuffAlphabet::Distances) {
        e.kind = s < 30 ? hkDistance : hkInvalid;
        if (s < 30) {
            e.base = DistanceBase[s];
            e.extra = DistanceExtra[s];
        }
    }
    return e;
}

} // namespace

bool TArcHuffTable::Build(const uint8_t* lengths, int count, int root, bool allowIncomplete, TArcHuffAlphabet alphabet)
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
    // The second-level tables follow the root table, in one allocation.
    size_t size = rootSize;
    for (size_t low = 0; low < rootSize; ++low) {
        if (!subBits[low])
            continue;
        entries[low].symbol = uint16_t(size);
        entries[low].sub = subBits[low];
        size += size_t(1) << subBits[low];
    }
    entries.resize(size);
    for (int s = 0; s < count; ++s) {
        int len = lengths[s];
        if (!len)
            continue;
        uint32_t code = reversed[s];
        const TArcHuffEntry e = EntryOf(s, len, alphabet);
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
        PutBytes(in_.get() + inPos_, n);
        inPos_ += n;
        len -= uint32_t(n);
    }
}

namespace {

// The fast loop reads eight bytes at a time from its position, so it stops this many bytes
// before the end of the input chunk; the careful loop takes the bytes from there.
constexpr int64_t FastInputMargin = 8;

// The entry for the code at the bottom of bits, second level included.
inline const TArcHuffEntry& Lookup(const TArcHuffEntry* entries, uint32_t mask, int rootBits, uint64_t bits)
{
    const TArcHuffEntry* e = &entries[bits & mask];
    if (e->sub)
        e = &entries[e->symbol + ((uint32_t(bits) >> rootBits) & ((1u << e->sub) - 1))];
    return *e;
}

} // namespace

// Decodes symbols while the input chunk holds FastInputMargin bytes more: the bits of a whole
// match (at most 48) come from one refill of the 64-bit buffer, a literal is written without a
// check of its own beyond the room left in the output block, and a match that fits in that
// room is copied in one go. What does not fit goes through PutByte and CopyBack, which flush,
// slide and stop at the member's end as the careful loop does. Every check against damaged
// data is the careful loop's: a code that does not exist, a symbol the format does not allow,
// a distance before the member's start. True at the end of the block; false when the input
// margin is reached, with all state handed back to the careful loop.
bool TArcUnzipHelper::InflateFast(const TArcHuffTable& lengths, const TArcHuffTable& distances)
{
    const TArcHuffEntry* lengthEntries = lengths.entries.data();
    const TArcHuffEntry* distanceEntries = distances.entries.data();
    const uint32_t lengthMask = (1u << lengths.rootBits) - 1;
    const uint32_t distanceMask = (1u << distances.rootBits) - 1;
    const int lengthRoot = lengths.rootBits, distanceRoot = distances.rootBits;
    uint8_t* const window = window_.get();
    const uint8_t* const inStart = in_.get();
    const uint8_t* const inLast = inStart + inLen_ - FastInputMargin;

    const uint8_t* in = inStart + inPos_;
    uint64_t bits = bitBuf_;
    int count = bitCount_;
    uint8_t* out = window + wpos_;
    uint8_t* limit = out; // the end of the room: the block's end, or the member's if sooner
    auto load = [&] {
        bits = bitBuf_;
        count = bitCount_;
        in = inStart + inPos_;
        out = window + wpos_;
        limit = window + std::min(BlockEnd(wpos_), wpos_ + (UncompressedSize - total_));
    };
    auto save = [&] {
        bitBuf_ = count ? bits & (~uint64_t(0) >> (64 - count)) : 0;
        bitCount_ = count;
        inPos_ = in - inStart;
        total_ += (out - window) - wpos_;
        wpos_ = out - window;
    };
    // The room is used up: the block is full or the member complete.
    auto flush = [&] {
        save();
        FlushOutput();
        load();
    };
    load();

    while (in <= inLast) {
        const int bytes = (63 - count) >> 3;
        bits |= Load64(in) << count;
        in += bytes;
        count += bytes << 3;

        const TArcHuffEntry* e = &Lookup(lengthEntries, lengthMask, lengthRoot, bits);
        if (!e->length)
            throw EArcZipInflateBlock();
        bits >>= e->length;
        count -= e->length;
        if (e->kind == hkLiteral) {
            if (out == limit) {
                save();
                PutByte(uint8_t(e->base)); // past the member's end: an error
                load();
                continue;
            }
            *out++ = uint8_t(e->base);
            if (out == limit)
                flush();
            // A second literal from the same refill: at least 41 bits are left for it.
            e = &Lookup(lengthEntries, lengthMask, lengthRoot, bits);
            if (e->kind != hkLiteral || !e->length || out == limit)
                continue;
            bits >>= e->length;
            count -= e->length;
            *out++ = uint8_t(e->base);
            if (out == limit)
                flush();
            continue;
        }
        if (e->kind == hkEnd) {
            save();
            return true;
        }
        if (e->kind != hkLength)
            throw EArcZipInflateBlock();
        // At least 41 bits are left: 5 extra bits of the length, 15 of the distance code and
        // its 13 extra bits.
        const int length = e->base + int(uint32_t(bits) & ((1u << e->extra) - 1));
        bits >>= e->extra;
        count -= e->extra;
        const TArcHuffEntry& d = Lookup(distanceEntries, distanceMask, distanceRoot, bits);
        if (!d.length || d.kind != hkDistance)
            throw EArcZipInflateBlock();
        bits >>= d.length;
        count -= d.length;
        const int64_t distance = d.base + int64_t(uint32_t(bits) & ((1u << d.extra) - 1));
        bits >>= d.extra;
        count -= d.extra;
        // Until the first slide the window begins with the member's first byte; after it, 32 KB
        // of history lie before out. Either way a distance up to out's offset is inside.
        if (distance > out - window)
            throw EArcZipInflateBlock();
        if (length > limit - out) {
            save();
            CopyBack(distance, length);
            load();
            continue;
        }
        const uint8_t* from = out - distance;
        uint8_t* const end = out + length;
        if (distance >= 8) {
            // Eight bytes at a time, ending up to 7 bytes past the match in the window's slack;
            // each read lies at least 8 bytes behind its write, so it reads only bytes written.
            do {
                std::memcpy(out, from, 8);
                out += 8;
                from += 8;
            } while (out < end);
        } else if (distance == 1) {
            std::memset(out, *from, size_t(length));
        } else {
            for (uint8_t* p = out; p < end; ++p)
                *p = *(p - distance);
        }
        out = end;
        if (out == limit)
            flush();
    }
    save();
    return false;
}

void TArcUnzipHelper::InflateCodes(const TArcHuffTable& lengths, const TArcHuffTable& distances)
{
    const TArcHuffEntry* lengthEntries = lengths.entries.data();
    const TArcHuffEntry* distanceEntries = distances.entries.data();
    const uint32_t lengthMask = (1u << lengths.rootBits) - 1;
    const uint32_t distanceMask = (1u << distances.rootBits) - 1;
    // One table look-up; the bits are there already.
    auto decode = [this](const TArcHuffEntry* entries, uint32_t mask, int rootBits) {
        const TArcHuffEntry& e = Lookup(entries, mask, rootBits, bitBuf_);
        if (!e.length)
            throw EArcZipInflateBlock();
        DropBits(e.length);
        if (endOfInput_)
            throw EArcZipInflateBlock();
        return int(e.symbol);
    };
    auto take = [this](int count) {
        const uint32_t v = uint32_t(bitBuf_) & ((1u << count) - 1);
        DropBits(count);
        return v;
    };
    for (;;) {
        // The fast loop while the chunk leaves it its margin; no bit of the buffer lies past
        // the member's end then, as those come only once the last chunk is used up.
        if (ArcInflateFastLoop && inLen_ - inPos_ > FastInputMargin && phantomBits_ == 0 &&
            InflateFast(lengths, distances))
            return;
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
    // The tables of every dynamic block are built in the same storage, which keeps its size
    // from block to block and member to member.
    thread_local TArcHuffTable lengthCodes, literals, distances;
    if (endOfInput_ || !lengthCodes.Build(codeLengths, 19, 7, false, TArcHuffAlphabet::CodeLengths))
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
    if (!literals.Build(lengths, hlit, 9, false, TArcHuffAlphabet::LiteralsLengths) ||
        !distances.Build(lengths + hlit, hdist, 6, false, TArcHuffAlphabet::Distances))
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
        lengths.Build(l, 288, 7, false, TArcHuffAlphabet::LiteralsLengths);
        distances.Build(d, 30, 5, true, TArcHuffAlphabet::Distances);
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
