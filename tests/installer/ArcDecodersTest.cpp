// The decompression methods, the buffered output stream and traditional decryption.

#include "installer/ArcBufferedStream.h"
#include "installer/ArcUnzipHelper.h"
#include "installer/ArcZDecoder.h"
#include "installer/ArcZipArchive.h"

#include "ArcTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace arctest;

namespace {

struct Outcome {
    std::vector<Failure> failures;
    bool exists = false;
    std::string data;
};

// Writes one member with the given stored bytes into a zip and extracts it.
Outcome ExtractRaw(const std::string& plain, uint16_t method, const std::string& packed, uint16_t flags = 0)
{
    TempDir dir("arctest");
    WriteFile(dir / "t.zip", BuildZip({Member("m.bin", plain, method, packed, flags)}));
    std::filesystem::create_directory(dir / "out");
    Outcome o;
    o.failures = ExtractAll(dir / "t.zip", dir / "out");
    o.exists = Exists(dir / "out/m.bin");
    if (o.exists)
        o.data = ReadText(dir / "out/m.bin");
    return o;
}

void ExpectExtracts(const std::string& plain, uint16_t method, const std::string& packed, uint16_t flags = 0)
{
    Outcome o = ExtractRaw(plain, method, packed, flags);
    ASSERT_TRUE(o.failures.empty()) << "code " << o.failures[0].Code;
    ASSERT_TRUE(o.exists);
    EXPECT_EQ(o.data.size(), plain.size());
    EXPECT_TRUE(o.data == plain);
}

void ExpectFails(const std::string& plain, uint16_t method, const std::string& packed, int code, uint16_t flags = 0)
{
    Outcome o = ExtractRaw(plain, method, packed, flags);
    ASSERT_EQ(o.failures.size(), 1u);
    EXPECT_EQ(o.failures[0].Class, ecArchive);
    EXPECT_EQ(o.failures[0].Code, code);
    EXPECT_FALSE(o.exists) << "no partial file";
}

// The same member checked by Info-ZIP's unzip as an independent decoder.
void ExpectUnzipAccepts(const std::string& plain, uint16_t method, const std::string& packed, uint16_t flags)
{
    if (!HaveTool("unzip"))
        return;
    TempDir dir("arctest");
    WriteFile(dir / "t.zip", BuildZip({Member("m.bin", plain, method, packed, flags)}));
    EXPECT_EQ(RunTool({"unzip", "-tq", dir / "t.zip"}).ExitCode, 0) << "unzip -t rejects method " << method;
}

uint32_t Rev(uint32_t code, int bits)
{
    uint32_t r = 0;
    for (int i = 0; i < bits; ++i, code >>= 1)
        r = (r << 1) | (code & 1);
    return r;
}

// Huffman codes go into the stream starting with their most significant bit.
void PutHuffman(BitWriter& bw, uint32_t code, int bits) { bw.Put(Rev(code, bits), bits); }
void FixedLiteral(BitWriter& bw, uint8_t c)
{
    c < 144 ? PutHuffman(bw, 0x30 + c, 8) : PutHuffman(bw, 0x190 + c - 144, 9);
}

// 256 follower-set counts of 6 bits, for the characters 255 down to 0; sets[c] is c's set.
void PutFollowerSets(BitWriter& bw, const std::vector<std::string>& sets)
{
    for (int c = 255; c >= 0; --c) {
        const std::string& s = sets[size_t(c)];
        bw.Put(uint32_t(s.size()), 6);
        for (char f : s)
            bw.Put(uint8_t(f), 8);
    }
}

} // namespace

TEST(Decoders, ShrunkMembers)
{
    for (const std::string& plain :
         {std::string("a"), SampleData(3000, 4), SampleData(150000, 5), NoiseData(40000, 6), std::string(70000, 'q')}) {
        std::string packed = ShrinkEncode(plain);
        ExpectUnzipAccepts(plain, 1, packed, 0);
        ExpectExtracts(plain, 1, packed);
    }
}

TEST(Decoders, ImplodedMembers)
{
    std::string plain = SampleData(60000, 7) + NoiseData(3000, 8) + std::string(2000, 'z');
    for (bool dict8k : {false, true}) {
        for (bool threeTrees : {false, true}) {
            uint16_t flags = uint16_t((dict8k ? 2 : 0) | (threeTrees ? 4 : 0));
            std::string packed = ImplodeEncode(plain, dict8k, threeTrees);
            SCOPED_TRACE("flags " + std::to_string(flags));
            ExpectUnzipAccepts(plain, 6, packed, flags);
            ExpectExtracts(plain, 6, packed, flags);
        }
    }
}

TEST(Decoders, ImplodeCopyBeforeTheStartGivesZeros)
{
    // Two trees, 4 KB: a match of distance 5, length 2 + 1 as the very first symbol.
    std::vector<int> lengths(64, 6);
    BitWriter bw;
    for (int tree = 0; tree < 2; ++tree) {
        bw.Put(3, 8); // four descriptor bytes of 16 codes with 6 bits each
        for (int k = 0; k < 4; ++k)
            bw.Put(0xF5, 8);
    }
    // With 64 codes of 6 bits the value v has the code 63 - v, sent from its high bit.
    auto code = [&](int v) { PutHuffman(bw, uint32_t(63 - v), 6); };
    bw.Put(0, 1);
    bw.Put(4, 6); // low distance bits: distance - 1 = 4
    code(0);      // high distance bits
    code(1);      // length 1 + 2
    bw.Put(1, 1);
    bw.Put('k', 8);
    ExpectExtracts(std::string(3, '\0') + "k", 6, bw.Finish(), 0);
}

TEST(Decoders, ReducedMembersWorkedByHand)
{
    std::vector<std::string> none(256);
    struct Case {
        const char* what;
        int factor;
        std::vector<int> chars; // characters of the probabilistic layer, 8 bits each
        std::string expected;
    } cases[] = {
        // 144 then 2: V = 2, length 2 + 3; then 1: distance (2 >> 7) * 256 + 1 + 1 = 2.
        {"copy", 1, {'a', 'b', 'c', 144, 2, 1, 144, 0, 'z'}, "abcbcbcb\x90z"},
        // Factor 4: length 15 is the mask, so the next character adds 5: 23 bytes from 1 back.
        {"long copy", 4, {'x', 144, 0x0F, 5, 0}, std::string(24, 'x')},
        // Factor 2: V = 0x41, length 1 + 3, distance (0x41 >> 6) * 256 + 0x10 + 1 = 273.
        {"before the start", 2, {144, 0x41, 0x10, 'q'}, std::string(4, '\0') + "q"},
        // Factor 3, mask 1F: V = 0x25, length 5 + 3, distance (0x25 >> 5) * 256 + 0 + 1 = 257.
        {"factor 3", 3, {'m', 144, 0x25, 0}, "m" + std::string(8, '\0')},
    };
    for (const auto& c : cases) {
        BitWriter bw;
        PutFollowerSets(bw, none);
        for (int ch : c.chars)
            bw.Put(uint32_t(ch), 8);
        SCOPED_TRACE(c.what);
        ExpectExtracts(c.expected, uint16_t(c.factor + 1), bw.Finish());
    }
}

TEST(Decoders, ReducedFollowerSets)
{
    std::vector<std::string> sets(256);
    sets[0] = "hi";    // two followers: one index bit
    sets['h'] = "elo"; // three followers: two index bits
    auto stream = [&](int lastIndex) {
        BitWriter bw;
        PutFollowerSets(bw, sets);
        bw.Put(0, 1);   // after 0: from the set,
        bw.Put(0, 1);   //   entry 0, 'h'
        bw.Put(1, 1);   // after 'h': not from the set,
        bw.Put('i', 8); //   'i'
        bw.Put('h', 8); // after 'i' (no set): 8 bits
        bw.Put(0, 1);   // after 'h': from the set,
        bw.Put(uint32_t(lastIndex), 2);
        return bw.Finish();
    };
    ExpectExtracts("hiho", 2, stream(2));
    // Index 3 of a three-entry set does not exist.
    ExpectFails("hiho", 2, stream(3), 23);

    BitWriter bw;
    bw.Put(40, 6); // a set of 40 characters cannot be held
    ExpectFails("x", 3, bw.Finish() + std::string(64, '\0'), 23);
}

TEST(Decoders, InflateHandMadeStreams)
{
    {
        BitWriter bw; // stored block "hello"
        bw.Put(1, 1);
        bw.Put(0, 2);
        std::string s = bw.Finish() + std::string("\x05\x00\xFA\xFF", 4) + "hello";
        ExpectExtracts("hello", 8, s);
        s[3] = '\xFB'; // NLEN no longer the complement of LEN
        ExpectFails("hello", 8, s, 20);
    }
    {
        BitWriter bw; // block type 3
        bw.Put(1, 1);
        bw.Put(3, 2);
        ExpectFails("x", 8, bw.Finish() + "xxxx", 20);
    }
    {
        BitWriter bw; // dynamic block with 287 literal/length codes
        bw.Put(1, 1);
        bw.Put(2, 2);
        bw.Put(30, 5);
        bw.Put(0, 5);
        bw.Put(0, 4);
        ExpectFails("x", 8, bw.Finish() + std::string(40, '\0'), 20);
    }
    auto fixedWithDistance = [](int distanceCode) {
        BitWriter bw;
        bw.Put(1, 1);
        bw.Put(1, 2);
        FixedLiteral(bw, 'a');
        FixedLiteral(bw, 'b');
        PutHuffman(bw, 1, 7); // length code 257: 3 bytes
        PutHuffman(bw, uint32_t(distanceCode), 5);
        PutHuffman(bw, 0, 7); // end of block
        return bw.Finish();
    };
    ExpectExtracts("ababa", 8, fixedWithDistance(1));  // distance 2
    ExpectFails("ababa", 8, fixedWithDistance(2), 20); // distance 3, before the start
    ExpectFails("ababa", 8, fixedWithDistance(30), 20);
    ExpectFails("ababa", 8, fixedWithDistance(31), 20);
    // Output past the declared size stops at once.
    ExpectFails("abab", 8, fixedWithDistance(1), 23);
    // A stream that ends before its last block fails instead of reading on.
    std::string cut = fixedWithDistance(1);
    ExpectFails("ababa", 8, cut.substr(0, cut.size() - 2), 20);
}

namespace {

// A deflate stream written token by token: blocks of fixed codes holding literals and matches,
// and stored blocks. Plain() is what it decodes to.
class DeflateWriter {
public:
    void BeginFixed(bool last)
    {
        Put(last, 1);
        Put(1, 2);
    }
    void Literal(uint8_t c)
    {
        c < 144 ? PutCode(0x30 + c, 8) : PutCode(0x190 + c - 144, 9);
        plain_ += char(c);
    }
    void Literals(const std::string& bytes)
    {
        for (char c : bytes)
            Literal(uint8_t(c));
    }
    // A match of length 3 to 258 at distance 1 to 32768; the plain text is copied byte by byte.
    void Match(int length, int distance)
    {
        static const int lengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                           31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
        static const int distanceBase[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                             33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                             1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
        int l = 28;
        while (lengthBase[l] > length)
            --l;
        if (length == 258)
            l = 28;
        else if (l == 28)
            l = 27;
        const int symbol = 257 + l;
        symbol < 280 ? PutCode(uint32_t(symbol - 256), 7) : PutCode(uint32_t(0xC0 + symbol - 280), 8);
        const int lengthExtra = l < 8 || l == 28 ? 0 : (l - 4) / 4;
        Put(uint32_t(length - lengthBase[l]), lengthExtra);
        int d = 29;
        while (distanceBase[d] > distance)
            --d;
        PutCode(uint32_t(d), 5);
        Put(uint32_t(distance - distanceBase[d]), d < 4 ? 0 : (d - 2) / 2);
        for (int i = 0; i < length; ++i)
            plain_ += plain_[plain_.size() - size_t(distance)];
    }
    void EndFixed() { PutCode(0, 7); }
    void Stored(const std::string& bytes, bool last)
    {
        Put(last, 1);
        Put(0, 2);
        Put(0, (8 - bits_ % 8) % 8);
        Put(uint32_t(bytes.size()), 16);
        Put(uint32_t(~bytes.size()) & 0xFFFF, 16);
        for (char c : bytes)
            Put(uint8_t(c), 8);
        plain_ += bytes;
    }
    std::string Finish() { return bw_.Finish(); }
    const std::string& Plain() const { return plain_; }

private:
    void Put(uint32_t value, int bits)
    {
        bw_.Put(value, bits);
        bits_ += bits;
    }
    void PutCode(uint32_t code, int bits) { Put(Rev(code, bits), bits); }
    BitWriter bw_;
    int64_t bits_ = 0;
    std::string plain_;
};

// Turns the fast inflate loop off for as long as it lives.
struct CarefulInflateOnly {
    CarefulInflateOnly() { ArcInflateFastLoop = false; }
    ~CarefulInflateOnly() { ArcInflateFastLoop = true; }
};

// What extracting one deflated member gives: its bytes, or the code it failed with.
std::string InflateOutcome(const RawMember& member)
{
    TempDir dir("arctest");
    WriteFile(dir / "t.zip", BuildZip({member}));
    std::filesystem::create_directory(dir / "out");
    std::vector<Failure> failures = ExtractAll(dir / "t.zip", dir / "out");
    if (!failures.empty())
        return "failed with code " + std::to_string(failures[0].Code) +
               (Exists(dir / "out/m.bin") ? " leaving a file" : "");
    return Exists(dir / "out/m.bin") ? ReadText(dir / "out/m.bin") : "no file";
}

// The member as the fast loop and as the careful loop alone decode it.
std::pair<std::string, std::string> BothLoops(const RawMember& member)
{
    std::string fast = InflateOutcome(member);
    CarefulInflateOnly careful;
    return {fast, InflateOutcome(member)};
}

// Streams whose blocks, matches and member end fall on and across the places where the fast
// loop hands over: the 32 KB output blocks, the window's slide, the input chunk's end.
std::vector<std::pair<std::string, DeflateWriter>> BoundaryStreams()
{
    std::vector<std::pair<std::string, DeflateWriter>> streams;
    {
        DeflateWriter w; // runs at distance 1, over 150 KB
        w.BeginFixed(true);
        w.Literal('a');
        for (int i = 0; i < 600; ++i)
            w.Match(258 - i % 7, 1);
        w.EndFixed();
        streams.emplace_back("distance 1", std::move(w));
    }
    {
        DeflateWriter w; // the whole window back, with lengths that end anywhere
        w.BeginFixed(true);
        w.Literals(NoiseData(32768, 40));
        for (int i = 0; i < 400; ++i)
            w.Match(3 + (i * 37) % 256, 32768);
        w.EndFixed();
        streams.emplace_back("distance 32768", std::move(w));
    }
    {
        DeflateWriter w; // short distances, which the fast loop copies byte by byte
        w.BeginFixed(true);
        w.Literals(NoiseData(40, 41));
        for (int i = 0; i < 3000; ++i) {
            w.Match(3 + (i * 11) % 200, 2 + i % 9);
            w.Literal(uint8_t(i));
        }
        w.EndFixed();
        streams.emplace_back("short distances", std::move(w));
    }
    {
        DeflateWriter w; // a stored block across the first block's end and the slide
        w.BeginFixed(false);
        w.Literals(NoiseData(30000, 42));
        w.EndFixed();
        w.Stored(NoiseData(40000, 43), false);
        w.BeginFixed(true);
        for (int i = 0; i < 200; ++i)
            w.Match(258, 32768 - i);
        w.EndFixed();
        streams.emplace_back("stored block", std::move(w));
    }
    {
        DeflateWriter w; // ends exactly at the end of the second block, with a match
        w.BeginFixed(true);
        w.Literals(NoiseData(1000, 44));
        while (w.Plain().size() + 258 < 65536)
            w.Match(258, 1000);
        w.Match(int(65536 - w.Plain().size()), 999);
        w.EndFixed();
        streams.emplace_back("ends on the slide", std::move(w));
    }
    return streams;
}

} // namespace

TEST(Decoders, InflateAcrossTheFastLoopsEnds)
{
    for (auto& [what, w] : BoundaryStreams()) {
        SCOPED_TRACE(what);
        const std::string packed = w.Finish();
        const RawMember member = Member("m.bin", w.Plain(), 8, packed);
        ExpectUnzipAccepts(w.Plain(), 8, packed, 0);
        auto [fast, careful] = BothLoops(member);
        EXPECT_TRUE(fast == w.Plain()) << fast.substr(0, 40);
        EXPECT_TRUE(careful == w.Plain()) << careful.substr(0, 40);

        // Damaged: a declared size one byte short, which the data runs past; streams cut in the
        // last bytes, where the fast loop leaves the input to the careful one; bytes flipped.
        // Both loops must end alike.
        std::vector<std::pair<std::string, RawMember>> damaged;
        RawMember shorter = member;
        --shorter.UncompressedSize;
        damaged.emplace_back("one byte short", shorter);
        for (size_t cut : {1, 2, 3, 5, 7, 8, 9, 12, 16, 40}) {
            RawMember m = member;
            m.Data = packed.substr(0, packed.size() - cut);
            damaged.emplace_back("cut by " + std::to_string(cut), m);
        }
        for (size_t at : {packed.size() / 3, packed.size() / 2, packed.size() - 10, packed.size() - 3}) {
            RawMember m = member;
            m.Data[at] = char(m.Data[at] ^ 0x5A);
            damaged.emplace_back("flipped at " + std::to_string(at), m);
        }
        for (const auto& [how, m] : damaged) {
            SCOPED_TRACE(how);
            auto [f, c] = BothLoops(m);
            EXPECT_EQ(f.rfind("failed with code ", 0), 0u) << "damaged data extracted";
            EXPECT_EQ(f, c);
        }
    }
}

TEST(Decoders, InflateZipLevelsLikeTheCarefulLoop)
{
    if (!HaveTool("zip"))
        GTEST_SKIP() << "zip missing";
    TempDir dir("arctest");
    // Text, noise that deflate stores, long runs and a repeat a whole window back: more than
    // one input chunk and many output blocks.
    const std::string noise = NoiseData(32768, 46);
    WriteFile(dir / "in/mixed.bin",
              SampleData(200000, 45) + noise + std::string(70000, 'r') + noise + SampleData(3000, 47));
    WriteFile(dir / "in/small.txt", SampleData(700, 48));
    for (int level = 0; level <= 9; ++level) {
        SCOPED_TRACE("level " + std::to_string(level));
        const std::string zip = dir / ("l" + std::to_string(level) + ".zip");
        ASSERT_EQ(
            RunTool({"zip", "-q", "-" + std::to_string(level), zip, "mixed.bin", "small.txt"}, dir / "in").ExitCode, 0);
        for (bool fastLoop : {true, false}) {
            const std::string out = dir / ("out" + std::to_string(level) + (fastLoop ? "f" : "c"));
            std::filesystem::create_directory(out);
            ArcInflateFastLoop = fastLoop;
            std::vector<Failure> failures = ExtractAll(zip, out);
            ArcInflateFastLoop = true;
            EXPECT_TRUE(failures.empty());
            EXPECT_TRUE(SameTree(out, dir / "in"));
        }
    }
}

TEST(Decoders, DeflatedProgressAndEmptyMember)
{
    if (!HaveTool("zip"))
        GTEST_SKIP() << "zip missing";
    TempDir dir("arctest");
    WriteFile(dir / "in/big.txt", SampleData(100000, 9));
    WriteFile(dir / "in/empty.txt", "");
    ASSERT_EQ(RunTool({"zip", "-q", dir / "p.zip", "big.txt", "empty.txt"}, dir / "in").ExitCode, 0);
    std::filesystem::create_directory(dir / "out");
    TArcUnZipper z;
    std::vector<std::pair<std::string, int>> progress;
    z.OnArchiveItemProgress = [&](TArcObject*, TArcArchiveItem* item, uint8_t p, bool&) {
        progress.emplace_back(item->StoredName(), p);
    };
    z.SetFileName(dir / "p.zip");
    z.SetBaseDirectory(dir / "out");
    ASSERT_EQ(z.ItemAt(0)->StoredName(), "big.txt");
    ASSERT_EQ(static_cast<TArcZipItem*>(z.ItemAt(0))->Method(), 8);
    z.ExtractMatching("*.*");
    std::vector<std::pair<std::string, int>> expected = {
        {"big.txt", 32}, {"big.txt", 65}, {"big.txt", 98}, {"big.txt", 100}};
    EXPECT_EQ(progress, expected);
    EXPECT_TRUE(Exists(dir / "out/empty.txt"));
    EXPECT_EQ(ReadText(dir / "out/empty.txt"), "");
}

TEST(BufferedStream, OverMemoryStreamPassesThrough)
{
    TMemoryStream m;
    {
        TArcBufferedStream b(m, 16);
        b.WriteBuffer("0123456789", 10);
        EXPECT_EQ(m.Size(), 10) << "written at once";
        b.Seek(2);
        char c[32] = {};
        b.ReadBuffer(c, 2);
        EXPECT_STREQ(c, "23");
        EXPECT_EQ(b.Position(), 4);
        EXPECT_THROW(b.ReadBuffer(c, 20), EReadError);
    }
}

TEST(BufferedStream, WritesReadsAndFlushesAFile)
{
    TempDir dir("arctest");
    std::string data = NoiseData(70000, 10);
    {
        TFileStream f(dir / "out.bin", fmCreate);
        {
            TArcBufferedStream b(f, 32768);
            for (size_t i = 0; i < data.size(); i += 7000)
                b.WriteBuffer(data.data() + i, 7000);
            // Read back from what is still in the buffer and from the file.
            char c[10];
            b.Seek(69990);
            b.ReadBuffer(c, 10);
            EXPECT_EQ(std::string(c, 10), data.substr(69990, 10));
            b.Seek(5);
            b.ReadBuffer(c, 10);
            EXPECT_EQ(std::string(c, 10), data.substr(5, 10));
            b.Seek(70000);
        }
        EXPECT_EQ(f.Position(), 70000);
        EXPECT_EQ(f.Size(), 70000);
    }
    EXPECT_EQ(ReadText(dir / "out.bin"), data);
}

TEST(Decryption, EmptyPasswordKeepsTheStartKeys)
{
    TArcZDecoder a("", true, 0, nullptr);
    a.InitKeys();
    TArcZDecoder b("x", true, 0, nullptr);
    b.InitKeys();
    // The key stream byte of the start keys: key 2 = 34567890, t = 7892 | 2 = 7892,
    // t * (t ^ 1) = 7892 * 7893 = 38C9ABD6 (hexadecimal), bits 8 to 15: AB.
    EXPECT_EQ(a.DecryptByte(), 0xAB);
    EXPECT_NE(b.DecryptByte(), 0xAB);
}

namespace {

struct EncryptedArchive {
    const char* tool;
    bool dataDescriptor;
};

// Makes an archive with a password through zip, zip in streaming mode or 7zz.
bool MakeEncrypted(const TempDir& dir, const std::string& tool, const std::string& zip)
{
    if (tool == "zip")
        return RunTool({"zip", "-qr", "-P", "secret", zip, "."}, dir / "in").ExitCode == 0;
    if (tool == "zip-stream")
        return RunTool({"zip", "-qr", "-P", "secret", "-", "."}, dir / "in", "", zip).ExitCode == 0;
    return RunTool({"7zz", "a", "-bd", "-bso0", "-psecret", "-mem=ZipCrypto", zip, "."}, dir / "in").ExitCode == 0;
}

// Whether password passes the one-byte header check of any member. A wrong password does so
// once in 256 tries, as the format allows, and then fails later in the data instead.
bool PassesAnyCheck(const std::string& zip, const std::string& password)
{
    TArcZipArchive a(zip, fmOpenRead);
    a.LoadDirectory();
    for (int i = 0; i < a.ItemCount(); ++i) {
        TArcZipItem* item = a.ItemAt(i);
        a.Stream->SetPosition(item->LocalHeaderOffset());
        TArcZipLocalFileHeader local;
        local.Read(*a.Stream);
        uint32_t check = (item->GeneralFlags() & 8) ? uint32_t(item->Header.LastModTime) << 16 : item->Crc32();
        TArcZDecoder d(password, true, check, &a.Stream);
        d.Retries = 1;
        try {
            if (d.CheckHeader())
                return true;
        } catch (const EArcZipInvalidPassword&) {
            // A wrong password for this member: the next member may still take it.
        }
    }
    return false;
}

} // namespace

TEST(Decryption, ArchivesFromTheToolsWithPasswords)
{
    for (const std::string tool : {"zip", "zip-stream", "7zz"}) {
        std::string program = tool == "7zz" ? "7zz" : "zip";
        if (!HaveTool(program) || !HaveTool("unzip"))
            continue;
        SCOPED_TRACE(tool);
        TempDir dir("arctest");
        WriteFile(dir / "in/a.txt", SampleData(40000, 11));
        WriteFile(dir / "in/b.bin", NoiseData(9000, 12));
        std::string zip = dir / "e.zip";
        // The encryption header is random: make the archive again should a wrong password of
        // this test happen to pass its check byte.
        for (int attempt = 0; attempt < 20; ++attempt) {
            ASSERT_TRUE(MakeEncrypted(dir, tool, zip));
            if (!PassesAnyCheck(zip, "wrong") && !PassesAnyCheck(zip, "nope"))
                break;
            std::filesystem::remove(zip);
        }
        ASSERT_EQ(RunTool({"unzip", "-qo", "-P", "secret", zip, "-d", dir / "ref"}).ExitCode, 0);

        // The right password passes at once, without the password event.
        std::filesystem::create_directory(dir / "out");
        TArcUnZipper z;
        int asked = 0;
        z.OnNeedPassword = [&](TArcObject*, std::string&) { ++asked; };
        z.SetPassword("secret");
        z.SetFileName(zip);
        z.SetBaseDirectory(dir / "out");
        bool descriptor = false;
        for (int i = 0; i < z.ItemCount(); ++i)
            descriptor |= (static_cast<TArcZipItem*>(z.ItemAt(i))->GeneralFlags() & 8) != 0;
        EXPECT_EQ(descriptor, tool != "7zz");
        z.ExtractMatching("*.*");
        EXPECT_EQ(asked, 0);
        EXPECT_TRUE(SameTree(dir / "out", dir / "ref"));

        // An event that gives the right password on its first call: the second attempt passes.
        std::filesystem::remove_all(dir / "out");
        std::filesystem::create_directory(dir / "out");
        TArcUnZipper y;
        std::vector<Failure> failures;
        y.OnProcessItemFailure = [&](TArcObject*, TArcArchiveItem* item, TArcProcessType, TArcErrorClass cls,
                                     int code) {
            failures.push_back({item->StoredName(), cls, code});
        };
        y.OnNeedPassword = [&](TArcObject*, std::string& p) {
            ++asked;
            p = "secret";
        };
        y.SetPassword("wrong");
        y.SetFileName(zip);
        y.SetBaseDirectory(dir / "out");
        y.ExtractMatching("a.txt");
        EXPECT_EQ(asked, 1);
        EXPECT_TRUE(failures.empty());
        EXPECT_EQ(y.Password(), "secret");

        // Always wrong: three calls with the default retries, then the member fails alone.
        asked = 0;
        y.OnNeedPassword = [&](TArcObject*, std::string& p) {
            ++asked;
            p = "nope";
        };
        y.SetPassword("wrong");
        y.ExtractMatching("b.bin");
        EXPECT_EQ(asked, 3);
        ASSERT_EQ(failures.size(), 1u);
        EXPECT_EQ(failures[0].Code, 4);
        EXPECT_FALSE(Exists(dir / "out/b.bin"));

        // No retries: no attempt at all.
        asked = 0;
        failures.clear();
        y.SetPasswordRetries(0);
        y.SetPassword("secret");
        y.ExtractMatching("b.bin");
        EXPECT_EQ(asked, 0);
        ASSERT_EQ(failures.size(), 1u);
        EXPECT_EQ(failures[0].Code, 4);

        // Without a password event a wrong password fails after the retries.
        failures = ExtractAll(zip, dir / "out", eoCreateDirs | eoRestorePath, "wrong");
        EXPECT_EQ(failures.size(), 2u);
    }
}
