// The string tables, the exception classes with their codes and the error-class mapping.

#include "installer/StrTable.h"
#include "installer/ArcExcept.h"
#include "installer/ArcUtils.h"

#include "ArcTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

namespace {

// Searches the built-in resource module by exact, case-sensitive name; nullptr when no resource
// has it.
const TArcDataResource* FindResource(const char* name)
{
    const TArcResourceModule& m = SetupResources();
    for (size_t i = 0; i < m.Count; ++i)
        if (std::strcmp(m.Resources[i].Name, name) == 0)
            return &m.Resources[i];
    return nullptr;
}

// Little-endian read: bytes 01 02 00 00 give 0x201, that is 513.
uint32_t Le32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// A STR0 table with one text, made here so that lengths and damage can be chosen.
std::string MakeTable(int id, const std::u16string& text, const char* magic = "STR0")
{
    // Layout: magic, entry count, one 12-byte entry of id, text offset and length, then the text
    // as UTF-16 little-endian; the magic parameter lets a test write a wrong one.
    std::string s(magic, 4);
    auto put = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            s += char((v >> (8 * i)) & 0xFF);
    };
    put(1);
    put(uint32_t(id));
    // The text starts at byte 20, just past the 8-byte header and the single 12-byte entry.
    put(20);
    // The length counts UTF-16 units, not bytes: a text of 300 units adds 600 bytes.
    put(uint32_t(text.size()));
    for (char16_t c : text) {
        s += char(c & 0xFF);
        s += char(c >> 8);
    }
    return s;
}

} // namespace

// The first text follows the entry table, at 8 + 12 * 5 = 68 for five entries and 8 + 12 * 78 =
// 944 for seventy-eight; the second field of the first entry must hold that offset.
TEST(StrTable, TablesHaveTheirSizesAndLayout)
{
    struct Case {
        const char* name;
        uint32_t entries, textStart, size;
    } cases[] = {{"STRTABLE_STRINGS", 5, 68, 324}, {"ARC_STRINGS_ENGLISH", 78, 944, 4514}};
    for (const auto& c : cases) {
        const TArcDataResource* r = FindResource(c.name);
        ASSERT_NE(r, nullptr) << c.name;
        EXPECT_EQ(r->Size, c.size) << c.name;
        EXPECT_EQ(std::memcmp(r->Data, "STR0", 4), 0);
        EXPECT_EQ(Le32(r->Data + 4), c.entries);
        EXPECT_EQ(Le32(r->Data + 8 + 4), c.textStart) << "offset of the first text";
        // Starting from INT32_MIN, each id must be strictly greater than the last, so a repeated
        // id fails as well.
        int32_t previous = INT32_MIN;
        for (uint32_t i = 0; i < c.entries; ++i) {
            int32_t id = int32_t(Le32(r->Data + 8 + 12 * i));
            EXPECT_GT(id, previous) << "entries sorted by id";
            previous = id;
        }
    }
}

TEST(StrTable, TextsById)
{
    TStrTableResource arc(SetupResources(), "ARC_STRINGS_ENGLISH");
    EXPECT_EQ(arc.GetText(28), "Invalid file - not a PKZip file");
    EXPECT_EQ(arc.GetText(29), "");
    EXPECT_EQ(arc.GetText(14), "Insert disk number %d of the spanned disk set");
    EXPECT_EQ(arc.GetText(106), "Reduced");
    EXPECT_EQ(arc.GetText(116), "Compression Ratio: %2.0f%%");
    EXPECT_EQ(arc.GetText(206), "VMS: request to write too many bytes [%d]");
    EXPECT_EQ(arc.GetText(-1), "");
    // The resource name is looked up without regard to case.
    TStrTableResource own(SetupResources(), "strtable_strings");
    EXPECT_EQ(own.GetText(5), "Invalid StrTable resource");
}

TEST(StrTable, BufferCutsTextToFitWithItsZero)
{
    std::u16string text(300, u'x');
    std::string blob = MakeTable(7, text);
    TArcDataResource res{"LONG", reinterpret_cast<const uint8_t*>(blob.data()), blob.size()};
    TArcResourceModule module{&res, 1};
    TStrTableResource table(module, "LONG");
    char buf[256];
    std::memset(buf, '#', sizeof buf);
    // 300 characters into 255 bytes leave 254 of them plus the terminating zero, and byte 255
    // keeps the # fill.
    table.GetTextBuffer(7, buf, 255);
    EXPECT_EQ(std::strlen(buf), 254u);
    EXPECT_EQ(buf[255], '#') << "nothing written past the buffer";
    table.GetTextBuffer(8, buf, 255);
    EXPECT_STREQ(buf, "") << "unknown id gives the empty text";
    // A size of one leaves room only for the zero.
    table.GetTextBuffer(7, buf, 1);
    EXPECT_STREQ(buf, "");
}

TEST(StrTable, BufferCutsAtACharacterBoundary)
{
    // Texts of one, two, three and four UTF-8 bytes a character, cut by buffers of every size
    // around them: the result is the longest whole-character start of the text that fits.
    struct Case {
        std::u16string text;
        std::string utf8;
    };
    const Case cases[] = {
        {u"ab\u00e9c", "ab\xc3\xa9"
                       "c"},
        {u"\u20ac\u20acx", "\xe2\x82\xac\xe2\x82\xacx"},
        {u"ab\U0001F600c", "ab\xf0\x9f\x98\x80"
                           "c"},
        {std::u16string(u"\xd83d") + u"z", "\xef\xbf\xbd"
                                           "z"}, // a lone surrogate reads as U+FFFD
    };
    for (const Case& c : cases) {
        std::string blob = MakeTable(7, c.text);
        TArcDataResource res{"T", reinterpret_cast<const uint8_t*>(blob.data()), blob.size()};
        TArcResourceModule module{&res, 1};
        TStrTableResource table(module, "T");
        // Sizes run two past the text's length, so buffers too small, exactly fitting and roomy
        // are all checked.
        for (int size = 1; size <= int(c.utf8.size()) + 2; ++size) {
            char buf[32];
            std::memset(buf, '#', sizeof buf);
            table.GetTextBuffer(7, buf, size);
            // The expected cut is at most size - 1 bytes, then backed off over any UTF-8
            // continuation byte (10xxxxxx). For "ab\xc3\xa9c" with size 4, fit starts at 3; byte 3
            // is 0xA9, a continuation, so fit becomes 2 and "ab" is expected.
            size_t fit = std::min(c.utf8.size(), size_t(size - 1));
            while (fit > 0 && fit < c.utf8.size() && (uint8_t(c.utf8[fit]) & 0xC0) == 0x80)
                --fit;
            EXPECT_EQ(std::string(buf), c.utf8.substr(0, fit)) << size;
            // The fill byte just past the given size must stay untouched.
            EXPECT_EQ(buf[size], '#') << size;
        }
    }
    // A long text of pairs is cut in one pass.
    std::u16string pairs;
    // 30000 characters of four UTF-8 bytes each make 120000 bytes. A 65535-byte buffer has 65534
    // bytes free for text, and the largest multiple of four within that is 65532.
    for (int i = 0; i < 30000; ++i)
        pairs += u"\U0001F600";
    std::string blob = MakeTable(9, pairs);
    TArcDataResource res{"P", reinterpret_cast<const uint8_t*>(blob.data()), blob.size()};
    TArcResourceModule module{&res, 1};
    TStrTableResource table(module, "P");
    std::vector<char> buf(70000, '#');
    table.GetTextBuffer(9, buf.data(), 65535);
    EXPECT_EQ(std::strlen(buf.data()), 65532u);
}

TEST(StrTable, LoadErrors)
{
    std::string bad = MakeTable(1, u"x", "STR1");
    // 21 bytes keep the 20-byte header and entry but only one of the two bytes the text needs.
    std::string overrun = MakeTable(1, u"x").substr(0, 21); // the text lies past the end
    TArcDataResource res[] = {{"BAD", reinterpret_cast<const uint8_t*>(bad.data()), bad.size()},
                              {"SHORT", reinterpret_cast<const uint8_t*>(overrun.data()), overrun.size()}};
    TArcResourceModule module{res, 2};
    // Returns the reader's message, or "no error" when the table is accepted.
    auto message = [&](const char* name) {
        try {
            TStrTableResource t(module, name);
        } catch (const EStrTableError& e) {
            return std::string(e.what());
        }
        return std::string("no error");
    };
    EXPECT_EQ(message("MISSING"), "String resource not found: MISSING");
    EXPECT_EQ(message("BAD"), "Invalid StrTable resource");
    EXPECT_EQ(message("SHORT"), "Invalid StrTable resource");
}

TEST(ArcExcept, EachClassCarriesItsCodeAndText)
{
    struct Case {
        std::function<void()> raise;
        int code;
        const char* text;
    } cases[] = {
        {[] { throw EArcZipVersion(); }, 1, "Cannot extract file - newer version required"},
        {[] { throw EArcZipInvalidMethod(); }, 2, "Cannot extract file - unsupported compression method"},
        {[] { throw EArcZipNoExtraction(); }, 3, "Cannot extract file - no extraction support provided"},
        {[] { throw EArcZipInvalidPassword(); }, 4, "Cannot extract file - invalid password"},
        {[] { throw EArcZipNoInsertion(); }, 5, "Cannot insert file - no insertion support provided"},
        {[] { throw EArcZipInvalidFactor(); }, 6, "Invalid Reduce Factor"},
        {[] { throw EArcUserAbort(); }, 9, "Process aborted by user"},
        {[] { throw EArcZipBadSpanStream(); }, 13, "Spanned archives must be opened as file streams"},
        {[] { throw EArcZipSpanOverwrite(); }, 15, "Cannot update an existing spanned disk set"},
        {[] { throw EArcNoSuchDirectory(); }, 19, "Directory does not exist"},
        {[] { throw EArcZipInflateBlock(); }, 20, "Cannot inflate block"},
        {[] { throw EArcBadStream(); }, 21, "Cannot truncate this type of stream"},
        {[] { throw EArcZipBadCRC(); }, 23, "Failed CRC Check"},
        {[] { throw EArcFileNotFound(); }, 25, "File not found"},
        {[] { throw EArcNoArchive(); }, 27, "Archive does not exist - FileName is blank"},
        {[] { throw EArcZipInvalid(); }, 28, "Invalid file - not a PKZip file"},
        {[] { throw EArcVMSInvalidOrigin(7); }, 201, "VMS: invalid origin 7, should be 0, 1, 2"},
        {[] { throw EArcVMSReadFail(12, "swap.tmp"); }, 204, "VMS: Failed to read 12 bytes from swap file swap.tmp"},
    };
    // Each exception is caught through the base class, and its code and text must then match the
    // case.
    for (const auto& c : cases) {
        try {
            c.raise();
            ADD_FAILURE() << "nothing raised for code " << c.code;
        } catch (const EArcException& e) {
            EXPECT_EQ(e.ErrorCode, c.code);
            EXPECT_STREQ(e.what(), c.text);
        }
    }
}

TEST(ArcExcept, ErrorClassMapping)
{
    arctest::TempDir dir;
    arctest::WriteFile(dir / "file", "x");
    // A real failed folder creation supplies the operating system's code, which the ecInOut case
    // below must report; the value is taken from the call rather than written in because it comes
    // from the platform.
    int osCode = 0;
    try {
        CreateFolders(dir / "file/sub"); // a folder below a file cannot exist
    } catch (const EInOutError& e) {
        osCode = e.ErrorCode;
    }
    EXPECT_NE(osCode, 0);

    struct Case {
        std::function<void()> raise;
        TArcErrorClass cls;
        int code;
    } cases[] = {
        {[] { throw EArcUserAbort(); }, ecArchive, 9},
        {[] { throw EArcZipBadCRC(); }, ecArchive, 23},
        {[&] { CreateFolders(dir / "file/sub"); }, ecInOut, osCode},
        {[] { throw EReadError("Stream read error"); }, ecFiler, 0},
        {[&] { TFileStream f(dir / "missing", fmOpenRead); }, ecFileOpen, 0},
        {[&] { TFileStream f(dir / "no/such/folder/file", fmCreate); }, ecFileCreate, 0},
        {[] { throw std::runtime_error("elsewhere"); }, ecOther, 0},
    };
    for (const auto& c : cases) {
        try {
            c.raise();
            ADD_FAILURE() << "nothing raised";
        } catch (const std::exception& e) {
            TArcErrorClass cls;
            // Starting at -1 shows that ErrorClassOf writes the code even when it is 0.
            int code = -1;
            ErrorClassOf(e, cls, code);
            EXPECT_EQ(cls, c.cls) << e.what();
            EXPECT_EQ(code, c.code) << e.what();
        }
    }
}

// Mutated string tables (bytes changed, cut, repeated, inserted) are refused with the reader's
// error or give texts, cut or whole, never a read outside the table, a crash or an overflow.
TEST(StrTable, MutatedTablesReadCleanly)
{
    // The two built-in tables are the seeds, and the mutants alternate between them.
    std::vector<std::vector<uint8_t>> seeds;
    for (const char* name : {"STRTABLE_STRINGS", "ARC_STRINGS_ENGLISH"}) {
        const TArcDataResource* r = FindResource(name);
        ASSERT_NE(r, nullptr);
        seeds.emplace_back(r->Data, r->Data + r->Size);
    }
    // A fixed seed gives the same mutants on every run.
    std::mt19937 rng(20261221);
    // A fixed number of mutants, so that a slow machine or the sanitizers run the same cases.
    int done = 0, read = 0;
    for (const int total = testsupport::Mutants(1000); done < total; ++done) {
        const std::vector<uint8_t> mutant = testsupport::MutateBytes(seeds[size_t(done) % seeds.size()], rng);
        TArcDataResource res[] = {{"TABLE", mutant.data(), mutant.size()}};
        TArcResourceModule module{res, 1};
        try {
            TStrTableResource table(module, "TABLE");
            ++read;
            char buffer[40];
            // Ids inside, past and at the extremes of the tables' range; only the absence of
            // crashes and overflows is checked, not the texts returned.
            for (int id : {0, 1, 2, 5, 9, 40, 77, 78, 1000, -1, 0x7FFFFFFF}) {
                table.GetText(id);
                // Buffer sizes run from 1 to 40 bytes and never exceed the buffer, so the string
                // read back must be shorter than 40.
                table.GetTextBuffer(id, buffer, int(1 + rng() % sizeof buffer));
                ASSERT_LT(std::strlen(buffer), sizeof buffer);
            }
        } catch (const EStrTableError&) {
            // A refused table is a correct outcome.
        }
    }
    std::printf("%d mutants, %d read\n", done, read);
    // At least one mutant must be accepted, so the reading path is exercised and not only refusal.
    EXPECT_GT(read, 0);
}
