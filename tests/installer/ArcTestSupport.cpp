/*
 * Builds test inputs for the archive reader: repeatable sample bytes, zip files assembled field by
 * field from RawMember records, and encoders for shrinking and imploding whose output becomes
 * member data. BitWriter packs bits lowest first into bytes, and Put16 and Put32 append
 * little-endian fields. Member fills a RawMember's CRC, sizes and version from the plain bytes.
 * BuildZip writes every local header, then the central directory pointing back at them, then the
 * end record. ExtractAll runs the unzip component and gathers per-member failures through its
 * callback, while TreeOf and SameTree compare what lands on disk.
 */
#include "ArcTestSupport.h"

#include "installer/ArcUtils.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <unistd.h>
#include <unordered_map>

namespace fs = std::filesystem;

namespace arctest {

void WriteFile(const std::string& path, const std::string& data)
{
    fs::create_directories(fs::path(path).parent_path());
    testsupport::WriteText(path, data);
}

bool Exists(const std::string& path)
{
    std::error_code ec;
    // symlink_status does not follow links, so a link whose target is gone still counts as
    // existing; with the error code, a failed lookup gives false instead of throwing.
    return fs::exists(fs::symlink_status(path, ec));
}

std::string SampleData(size_t size, uint32_t seed)
{
    static const char* words[] = {"setup ", "archive ", "member ", "folder ",    "shortcut ", "viewer ", "picture\n",
                                  "the ",   "of ",      "and ",    "Morvantis ", "zip ",      "12345 "};
    std::string s;
    // The state depends only on seed, so the same seed gives the same bytes; each step picks one
    // of the 13 words from bits 16 and up of the state.
    uint32_t x = seed * 2654435761u + 1;
    while (s.size() < size) {
        x = x * 1103515245u + 12345u;
        s += words[(x >> 16) % 13];
        // About one step in seven also appends a capital letter, so the text is not made of whole
        // words only.
        if ((x >> 8) % 7 == 0)
            s += char('A' + (x >> 3) % 26);
    }
    // The last word is usually cut: resize trims to exactly size bytes, and size 0 gives an empty
    // string.
    s.resize(size);
    return s;
}

std::string NoiseData(size_t size, uint32_t seed)
{
    std::string s(size, '\0');
    uint32_t x = seed ^ 0x9E3779B9u;
    // Each byte is the low eight bits of one xorshift step, so for one seed a shorter result is a
    // prefix of a longer one.
    for (auto& c : s) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = char(x & 0xFF);
    }
    return s;
}

uint32_t Crc32(const std::string& data)
{
    // The running value starts at all ones and the result is inverted, the usual CRC-32 framing
    // around ArcUpdateCrc.
    return ~ArcUpdateCrc(0xFFFFFFFF, reinterpret_cast<const uint8_t*>(data.data()), data.size());
}

void BitWriter::Put(uint32_t value, int bits)
{
    for (int i = 0; i < bits; ++i) {
        // Bit i of value goes into the next free bit of acc_, so the lowest bit is written first;
        // count_ stays below 8 between calls.
        acc_ |= ((value >> i) & 1u) << count_;
        if (++count_ == 8) {
            out_ += char(acc_);
            acc_ = 0;
            count_ = 0;
        }
    }
}

std::string BitWriter::Finish()
{
    // A partial last byte keeps its bits low with zeros above. out_ is not cleared, so a later Put
    // continues after this padded byte.
    if (count_)
        out_ += char(acc_);
    acc_ = 0;
    count_ = 0;
    return out_;
}

RawMember Member(const std::string& name, const std::string& plain, uint16_t method, const std::string& compressed,
                 uint16_t flags)
{
    RawMember m;
    m.Name = name;
    m.Method = method;
    m.Flags = flags;
    // For method 0 the stored data is plain and compressed is ignored. CRC and uncompressed size
    // always come from plain, so compressed data carries the checksum of what it should decode to.
    m.Data = method == 0 ? plain : compressed;
    m.Crc = Crc32(plain);
    m.UncompressedSize = uint32_t(plain.size());
    // Stored members need version 10 and every other method 20, replacing the RawMember default.
    m.VersionNeeded = method == 0 ? 10 : 20;
    return m;
}

void Put16(std::string& s, uint32_t v)
{
    // Only the low 16 bits of v are written, low byte first.
    s += char(v & 0xFF);
    s += char((v >> 8) & 0xFF);
}

void Put32(std::string& s, uint32_t v)
{
    Put16(s, v & 0xFFFF);
    Put16(s, v >> 16);
}

namespace {

// From "version needed" to "file name length", as local and central headers have them.
void PutShared(std::string& out, const RawMember& m)
{
    // One field order serves both header kinds; the compressed size is the length of Data as
    // stored.
    Put16(out, m.VersionNeeded);
    Put16(out, m.Flags);
    Put16(out, m.Method);
    Put16(out, m.Time);
    Put16(out, m.Date);
    Put32(out, m.Crc);
    Put32(out, uint32_t(m.Data.size()));
    Put32(out, m.UncompressedSize);
    Put16(out, uint32_t(m.Name.size()));
}

} // namespace

std::string BuildZip(const std::vector<RawMember>& members, const std::string& comment, const std::string& stub)
{
    std::string out = stub;
    std::vector<uint32_t> offsets;
    for (const auto& m : members) {
        // out already holds the stub, so each offset counts from the start of the whole file.
        offsets.push_back(uint32_t(out.size()));
        // Local header signature, the shared fields, an extra-field length of 0, then the name and
        // the data.
        Put32(out, 0x04034B50);
        PutShared(out, m);
        Put16(out, 0);
        out += m.Name;
        out += m.Data;
    }
    uint32_t dirStart = uint32_t(out.size());
    for (size_t i = 0; i < members.size(); ++i) {
        const auto& m = members[i];
        Put32(out, 0x02014B50);
        // The central header puts "version made by" 20 before the shared fields.
        Put16(out, 20);
        PutShared(out, m);
        // Extra length, comment length, starting disk and internal attributes are all zero, then
        // zero external attributes and the offset of the member's local header.
        Put16(out, 0);
        Put16(out, 0);
        Put16(out, 0);
        Put16(out, 0);
        Put32(out, 0);
        Put32(out, offsets[i]);
        out += m.Name;
    }
    // The directory size covers every central header written since dirStart.
    uint32_t dirSize = uint32_t(out.size()) - dirStart;
    // End record: both disk numbers zero, the member count twice (this disk and total), directory
    // size and start, then the comment length and the comment.
    Put32(out, 0x06054B50);
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, uint32_t(members.size()));
    Put16(out, uint32_t(members.size()));
    Put32(out, dirSize);
    Put32(out, dirStart);
    Put16(out, uint32_t(comment.size()));
    out += comment;
    return out;
}

// --- shrinking: LZW with codes of 9 to 13 bits, widened and partly cleared by escapes

std::string ShrinkEncode(const std::string& data)
{
    BitWriter bw;
    // Empty input gives an empty stream without a single code.
    if (data.empty())
        return bw.Finish();
    // Codes run from 0 to 8191 and a prefix of -1 marks a free slot. Literals get prefix 0, so
    // they are never free; 256, the escape code, stays -1 but is never handed out because nextFree
    // never drops below 257.
    std::vector<int> prefix(8193, -1);
    std::vector<uint8_t> suffix(8193, 0);
    for (int c = 0; c < 256; ++c) {
        prefix[size_t(c)] = 0;
        suffix[size_t(c)] = uint8_t(c);
    }
    // Maps a prefix code and the next byte, packed as prefix << 8 | byte, to the code of the
    // longer string.
    std::unordered_map<uint32_t, int> dict;
    int nextFree = 257;
    int codeSize = 9;
    // Widens only when needed: for each bit a code lacks, escape 256 and then 1 go out at the old
    // width. Code 600 at width 9 sends 256 and 1 in 9 bits, then 600 in 10 bits. Codes stay below
    // 8192, so the width never passes 13.
    auto emit = [&](int code) {
        while (code >= (1 << codeSize)) {
            bw.Put(256, codeSize);
            bw.Put(1, codeSize);
            ++codeSize;
        }
        bw.Put(uint32_t(code), codeSize);
    };
    // Stops at the next free slot, or at 8192 when none is left; after a partial clear, used codes
    // can sit above free ones.
    auto advance = [&] {
        while (nextFree < 8192 && prefix[size_t(nextFree)] != -1)
            ++nextFree;
    };
    // Sends escape 256 and then 2, frees every code above 256 that is no other code's prefix,
    // rebuilds dict from the codes that remain, and restarts nextFree at the lowest free slot.
    auto partialClear = [&] {
        bw.Put(256, codeSize);
        bw.Put(2, codeSize);
        std::vector<bool> leaf(8193, false);
        for (int c = 257; c < nextFree; ++c)
            leaf[size_t(c)] = true;
        for (int c = 257; c < nextFree; ++c)
            if (prefix[size_t(c)] >= 257 && prefix[size_t(c)] < nextFree)
                leaf[size_t(prefix[size_t(c)])] = false;
        for (int c = 257; c < nextFree; ++c)
            if (leaf[size_t(c)])
                prefix[size_t(c)] = -1;
        dict.clear();
        for (int c = 257; c < 8192; ++c)
            if (prefix[size_t(c)] != -1)
                dict[uint32_t(prefix[size_t(c)]) << 8 | suffix[size_t(c)]] = c;
        nextFree = 257;
        advance();
    };
    // w is the code of the longest string matched so far, starting with the first byte's literal
    // code.
    int w = uint8_t(data[0]);
    for (size_t i = 1; i < data.size(); ++i) {
        uint8_t c = uint8_t(data[i]);
        uint32_t key = uint32_t(w) << 8 | c;
        auto it = dict.find(key);
        // A known extension only lengthens w; nothing is written until the string can grow no
        // further.
        if (it != dict.end()) {
            w = it->second;
            continue;
        }
        emit(w);
        // When the table is full, the clear comes after w is sent and before the new string is
        // added, so the new entry takes a freed slot.
        if (nextFree >= 8192)
            partialClear();
        prefix[size_t(nextFree)] = w;
        suffix[size_t(nextFree)] = c;
        dict[key] = nextFree;
        ++nextFree;
        advance();
        w = c;
    }
    // The pending string is always sent, so a one-byte input gives exactly one 9-bit code.
    emit(w);
    return bw.Finish();
}

// --- imploding with fixed Shannon-Fano trees

namespace {

// Bit length per value, and the code bits in the order BitWriter sends them.
struct SfTree {
    std::vector<int> lengths;
    std::vector<uint32_t> codes; // reversed, lowest bit first
};

SfTree MakeTree(const std::vector<int>& lengths)
{
    struct E {
        int value, bits;
    };
    std::vector<E> sorted;
    for (size_t v = 0; v < lengths.size(); ++v)
        sorted.push_back({int(v), lengths[v]});
    // stable_sort keeps values of equal length in value order.
    std::stable_sort(sorted.begin(), sorted.end(), [](const E& a, const E& b) { return a.bits < b.bits; });
    SfTree t;
    t.lengths = lengths;
    t.codes.assign(lengths.size(), 0);
    uint16_t code = 0, inc = 0;
    int last = 0;
    // Walks from the longest lengths down. code is a left-aligned 16-bit counter that grows by one
    // unit of the previous length before each value, and the unit changes with the length. With
    // the literal lengths, value 255 (9 bits) gets 0 and value 254 gets 128, the 9-bit pattern
    // 000000001.
    for (size_t i = sorted.size(); i-- > 0;) {
        code = uint16_t(code + inc);
        if (sorted[i].bits != last) {
            last = sorted[i].bits;
            inc = uint16_t(1u << (16 - last));
        }
        // Reversing all 16 bits brings the top bits down in reverse order, so Put, lowest bit
        // first, sends the code's leading bit first.
        uint16_t r = 0, v = code;
        for (int k = 0; k < 16; ++k) {
            r = uint16_t((r << 1) | (v & 1));
            v >>= 1;
        }
        t.codes[size_t(sorted[i].value)] = r;
    }
    return t;
}

void PutTree(BitWriter& bw, const std::vector<int>& lengths)
{
    std::vector<uint8_t> bytes;
    // Run-length codes the lengths: the high nibble holds the run count minus 1 (at most 16), the
    // low nibble the length minus 1, so lengths must lie in 1 to 16. The 64 distance lengths of 6
    // become four bytes 0xF5.
    for (size_t i = 0; i < lengths.size();) {
        size_t run = 1;
        while (i + run < lengths.size() && run < 16 && lengths[i + run] == lengths[i])
            ++run;
        bytes.push_back(uint8_t(((run - 1) << 4) | size_t(lengths[i] - 1)));
        i += run;
    }
    // A leading byte gives the number of bytes that follow, minus 1.
    bw.Put(uint32_t(bytes.size() - 1), 8);
    for (uint8_t b : bytes)
        bw.Put(b, 8);
}

void PutCode(BitWriter& bw, const SfTree& t, int value) { bw.Put(t.codes[size_t(value)], t.lengths[size_t(value)]); }

} // namespace

std::string ImplodeEncode(const std::string& data, bool dictionary8k, bool threeTrees)
{
    // Fixed lengths: literals take 7, 8 or 9 bits by value range, length codes 5 to 7, and all 64
    // distance codes 6.
    std::vector<int> litLengths(256), lenLengths(64), distLengths(64, 6);
    for (int v = 0; v < 256; ++v)
        litLengths[size_t(v)] = v < 32 ? 7 : v < 192 ? 8 : 9;
    for (int v = 0; v < 64; ++v)
        lenLengths[size_t(v)] = v < 16 ? 5 : v < 32 ? 6 : 7;
    SfTree lit = MakeTree(litLengths), len = MakeTree(lenLengths), dist = MakeTree(distLengths);

    BitWriter bw;
    // The literal tree goes out only in the three-tree form; length and distance trees always do.
    if (threeTrees)
        PutTree(bw, litLengths);
    PutTree(bw, lenLengths);
    PutTree(bw, distLengths);

    // A distance goes out as d = distance - 1: its low 6 or 7 bits raw, the rest as one of 64
    // distance codes. In the 8 KiB window d is at most 8191, and 8191 >> 7 = 63 is the last code.
    const int lowBits = dictionary8k ? 7 : 6;
    const int window = dictionary8k ? 8192 : 4096;
    const int minMatch = threeTrees ? 3 : 2;
    // Length codes cover minMatch to minMatch + 62; code 63 is followed by a byte adding up to 255
    // more.
    const int maxMatch = minMatch + 63 + 255;
    // Positions of each two-byte key, oldest first, so the newest candidates sit at the back.
    std::map<uint32_t, std::vector<int>> heads;
    // Reads data[i + 1], so it is called only where i + 2 <= data.size().
    auto key = [&](size_t i) { return uint32_t(uint8_t(data[i])) | uint32_t(uint8_t(data[i + 1])) << 8; };
    for (size_t i = 0; i < data.size();) {
        int bestLen = 0, bestDist = 0;
        if (i + 2 <= data.size()) {
            auto& cands = heads[key(i)];
            // Tries at most the 64 newest positions with this key and stops at the first one
            // farther back than the window.
            for (size_t k = cands.size(); k-- > 0 && cands.size() - k <= 64;) {
                int p = cands[k];
                if (int(i) - p > window)
                    break;
                int l = 0;
                // A match may run into the bytes it copies, since p + l can pass i; it ends at the
                // data's end or at maxMatch.
                while (i + size_t(l) < data.size() && l < maxMatch && data[size_t(p + l)] == data[i + size_t(l)])
                    ++l;
                // Only a strictly longer match replaces the best, so among equal lengths the
                // nearest candidate wins.
                if (l > bestLen) {
                    bestLen = l;
                    bestDist = int(i) - p;
                }
            }
        }
        size_t step = 1;
        // Flag bit 0 marks a match, 1 a literal; a match shorter than minMatch goes out as a
        // literal.
        if (bestLen >= minMatch) {
            bw.Put(0, 1);
            int d = bestDist - 1;
            bw.Put(uint32_t(d & ((1 << lowBits) - 1)), lowBits);
            PutCode(bw, dist, d >> lowBits);
            int lc = bestLen - minMatch;
            // A three-tree match of 70 bytes gives lc 67, sent as code 63 and then the byte 4.
            if (lc >= 63) {
                PutCode(bw, len, 63);
                bw.Put(uint32_t(lc - 63), 8);
            } else {
                PutCode(bw, len, lc);
            }
            step = size_t(bestLen);
        } else {
            bw.Put(1, 1);
            if (threeTrees)
                PutCode(bw, lit, uint8_t(data[i]));
            else
                bw.Put(uint8_t(data[i]), 8);
        }
        // Every position this step covers enters heads, including those inside a match, so later
        // matches can start there.
        for (size_t k = 0; k < step; ++k, ++i)
            if (i + 2 <= data.size())
                heads[key(i)].push_back(int(i));
    }
    return bw.Finish();
}

std::vector<Failure> ExtractAll(const std::string& zipPath, const std::string& folder, TArcExtractOptions options,
                                const std::string& password)
{
    std::vector<Failure> failures;
    TArcUnZipper z;
    z.SetExtractOptions(options);
    z.SetPassword(password);
    // Each failing member is recorded with its stored name, error class and code. z, and its
    // callback with it, lives only inside this call.
    z.OnProcessItemFailure = [&](TArcObject*, TArcArchiveItem* item, TArcProcessType, TArcErrorClass cls, int code) {
        failures.push_back({item->StoredName(), cls, code});
    };
    z.SetFileName(zipPath);
    z.SetBaseDirectory(folder);
    z.ExtractMatching("*.*");
    return failures;
}

std::vector<std::pair<std::string, std::string>> TreeOf(const std::string& folder)
{
    std::vector<std::pair<std::string, std::string>> files;
    // Only regular files are listed, so folders, empty ones included, leave no entry.
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file())
            files.emplace_back(fs::relative(e.path(), folder).string(), ReadText(e.path().string()));
    // Sorting the pairs orders them by relative path, which SameTree needs to compare index by
    // index.
    std::sort(files.begin(), files.end());
    return files;
}

::testing::AssertionResult SameTree(const std::string& a, const std::string& b)
{
    auto ta = TreeOf(a), tb = TreeOf(b);
    // Walks both sorted lists together and reports the first index where they part. A file on one
    // side only shows as differing names, unless it sorts after everything on the other side.
    for (size_t i = 0; i < std::max(ta.size(), tb.size()); ++i) {
        if (i >= ta.size())
            return ::testing::AssertionFailure() << "missing in " << a << ": " << tb[i].first;
        if (i >= tb.size())
            return ::testing::AssertionFailure() << "missing in " << b << ": " << ta[i].first;
        if (ta[i].first != tb[i].first)
            return ::testing::AssertionFailure() << "names differ: " << ta[i].first << " / " << tb[i].first;
        if (ta[i].second != tb[i].second)
            return ::testing::AssertionFailure() << "contents differ: " << ta[i].first;
    }
    return ::testing::AssertionSuccess();
}

} // namespace arctest
