// The archive model: name matching, percentages, the end record search, archives behind a
// program file, spanned sets, damaged directories, extraction by mask and the component.

#include "installer/ArcExtract.h"
#include "installer/ArcUnZipper.h"
#include "installer/ArcUtils.h"

#include "ArcTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>

using namespace arctest;

namespace {

// Writes the value little-endian, as ZIP fields are stored: 0x1234 becomes the bytes 0x34 then
// 0x12.
void Patch16(std::string& s, size_t at, uint16_t v)
{
    s[at] = char(v & 0xFF);
    s[at + 1] = char(v >> 8);
}

// The low half goes at at, the high half at at + 2.
void Patch32(std::string& s, size_t at, uint32_t v)
{
    Patch16(s, at, uint16_t(v));
    Patch16(s, at + 2, uint16_t(v >> 16));
}

// rfind takes the last end record signature, so the same four bytes appearing earlier in member
// data do not match; npos if there is none.
size_t EndRecordAt(const std::string& zip) { return zip.rfind(std::string("PK\x05\x06", 4)); }

// Any exception from LoadDirectory reaches the calling test unchanged.
std::unique_ptr<TArcZipArchive> Open(const std::string& path)
{
    auto a = std::make_unique<TArcZipArchive>(path, fmOpenRead | fmShareDenyNone);
    a->LoadDirectory();
    return a;
}

// Besides the expected exception type, a load that fails this way must leave the archive's Status
// at asIdle.
template <class E>
void ExpectLoadFails(const std::string& path)
{
    TArcZipArchive a(path, fmOpenRead);
    EXPECT_THROW(a.LoadDirectory(), E) << path;
    EXPECT_EQ(a.Status, asIdle);
}

// Member indices 0, 1 and 2 follow this order; the second lives in a folder and has an upper-case
// extension, the third has no dot, which the mask tests rely on.
std::string ThreeMembers()
{
    return BuildZip({Member("a.txt", "alpha"), Member("docs/b.TXT", "bravo"), Member("README", "charlie")});
}

} // namespace

// '*' matches any run of characters including none, '?' exactly one; an empty pattern matches only
// an empty name, and starred segments must appear in order, so "A*B*C*D" fails on "ABC".
TEST(ArcUtils, WildcardMatch)
{
    struct Case {
        const char *name, *pattern;
        bool match;
    } cases[] = {
        {"A.TXT", "*.TXT", true},  {"A.TXT", "*.BMP", false},
        {"README", "*.*", true},   {"README", "*", true},
        {"", "*", true},           {"", "", true},
        {"A", "", false},          {"", "?", false},
        {"AB", "A?", true},        {"A", "A?", false},
        {"ABCABD", "*ABD", true},  {"ABCABD", "A*C*D", true},
        {"ABC", "A*B*C*D", false}, {"X.TAR.GZ", "*.GZ", true},
        {"ABC", "ABC", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WildcardMatch(c.name, c.pattern), c.match) << c.name << " / " << c.pattern;
}

// Case is ignored and '/' equals '\'; a mask with a drive or UNC prefix matches by its remaining
// path, a mask with a folder requires that folder, a mask without one matches in any folder, and
// "*.*" also matches names without a dot and folder entries.
TEST(ArcUtils, MatchesMask)
{
    struct Case {
        const char *stored, *mask;
        bool match;
    } cases[] = {
        {"a.txt", "*.*", true},
        {"README", "*.*", true},
        {"docs/", "*.*", true},
        {"docs/b.TXT", "*.txt", true},
        {"docs/b.txt", "DOCS/*.TXT", true},
        {"b.txt", "docs/*.txt", false},
        {"other/b.txt", "docs/*.txt", false},
        {"docs/b.txt", "C:\\docs\\*.txt", true},
        {"docs/b.txt", "\\\\server\\share\\docs\\*.txt", true},
        {"a/b/c.txt", "a/*/c.txt", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StoredNameMatches(c.stored, c.mask), c.match) << c.stored << " / " << c.mask;
}

// A zero or negative whole gives 0 and a part at or past the whole gives 100; 1 of 3 gives 33,
// while the large cases expect 50 and 100 where exact truncation would give 49 and 99.
TEST(ArcUtils, PercentOf)
{
    struct Case {
        int64_t part, whole;
        int percent;
    } cases[] = {{0, 0, 0},
                 {5, -1, 0},
                 {0, 10, 0},
                 {1, 3, 33},
                 {3, 3, 100},
                 {4, 3, 100},
                 {8192000, 16384001, 50},
                 {16000000, 16384001, 97},
                 {16383999, 16384001, 100}}; // both scaled to 64000
    for (const auto& c : cases)
        EXPECT_EQ(PercentOf(c.part, c.whole), c.percent) << c.part << "/" << c.whole;
}

// The reference decodes the DOS fields itself: seconds in two-second units in bits 0-4, minute
// 5-10, hour 11-15; day 0-4, month 5-8, years since 1980 from bit 9. For example 2021-07-15 12:30
// is date (41<<9)|(7<<5)|15 = 21231 and time (12<<11)|(30<<5) = 25536.
TEST(ArcUtils, DosDateTimeIsTheLocalTimeMktimeGives)
{
    // Zones with an hour of daylight saving on either side of the equator, half an hour, none;
    // every half hour of years around many changes of the clocks, and a sample of all DOS
    // values, fields out of range among them (month 0 or 15, day 0, hour 31, minute 63).
    const char* saved = std::getenv("TZ");
    // The string is copied because the pointer returned by getenv may no longer be valid after
    // setenv changes TZ.
    const std::string before = saved ? saved : "";
    auto reference = [](uint16_t date, uint16_t time) {
        struct tm tm = {};
        tm.tm_sec = (time & 0x1F) * 2;
        tm.tm_min = (time >> 5) & 0x3F;
        tm.tm_hour = time >> 11;
        tm.tm_mday = date & 0x1F;
        tm.tm_mon = ((date >> 5) & 0x0F) - 1;
        tm.tm_year = (date >> 9) + 80;
        // -1 leaves the daylight saving decision to mktime, which also normalises out-of-range
        // fields; the code under test must give the same result.
        tm.tm_isdst = -1;
        return mktime(&tm);
    };
    for (const char* zone : {"Europe/Berlin", "America/Sao_Paulo", "Australia/Lord_Howe", "Asia/Kolkata", "UTC"}) {
        SCOPED_TRACE(zone);
        ::setenv("TZ", zone, 1);
        ::tzset();
        // Counts mismatches for this zone; only the first five are reported, so a systematic error
        // does not flood the output.
        int wrong = 0;
        for (int year : {1980, 1995, 1996, 1997, 2004, 2021, 2022, 2023, 2107})
            for (int month = 1; month <= 12; ++month)
                for (int day = 1; day <= 31; ++day)
                    for (int half = 0; half < 48; ++half) {
                        const auto date = uint16_t((year - 1980) << 9 | month << 5 | day);
                        const auto time = uint16_t((half / 2) << 11 | (half % 2) * 30 << 5);
                        if (DosDateTimeToTime(date, time) != reference(date, time) && wrong++ < 5)
                            ADD_FAILURE()
                                << year << "-" << month << "-" << day << " " << half / 2 << ":" << (half % 2) * 30;
                    }
        // A fixed seed gives the same sample on every run; the upper 16 bits become the date and
        // the lower 16 the time, so invalid field values come up as well.
        uint32_t seed = 12345;
        for (int i = 0; i < 20000; ++i) {
            seed = seed * 1103515245u + 12345u;
            const auto date = uint16_t(seed >> 16), time = uint16_t(seed);
            if (DosDateTimeToTime(date, time) != reference(date, time) && wrong++ < 5)
                ADD_FAILURE() << "date " << date << " time " << time;
        }
    }
    // TZ is put back as it was so later tests see the original zone.
    if (saved)
        ::setenv("TZ", before.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

// Drive letters, leading slashes and ".." components are dropped, backslashes become '/' and
// repeated separators collapse; "." stays, a trailing '/' of a folder entry stays, and ".." alone
// becomes empty.
TEST(ArcUtils, ReduceMemberName)
{
    struct Case {
        const char *stored, *reduced;
    } cases[] = {{"../../x", "x"},    {"C:/x", "x"},     {"..\\x", "x"},
                 {"/abs/x", "abs/x"}, {"a/../b", "a/b"}, {"C:\\dir\\f.txt", "dir/f.txt"},
                 {"docs/", "docs/"},  {"//a//b", "a/b"}, {"..", ""},
                 {"a/./b", "a/./b"}};
    for (const auto& c : cases)
        EXPECT_EQ(ReduceMemberName(c.stored), c.reduced) << c.stored;
}

// A zero-length file loads as an archive with no items and stays asIdle, unlike other files
// without an end record.
TEST(ArcArchive, EmptyFileIsAnEmptyArchive)
{
    TempDir dir("arctest");
    WriteFile(dir / "empty.zip", "");
    auto a = Open(dir / "empty.zip");
    EXPECT_EQ(a->ItemCount(), 0);
    EXPECT_EQ(a->Status, asIdle);
}

// The cut between 2022 and 2023 comment bytes bounds the comment the end record search accepts;
// longer comments make LoadDirectory throw EArcZipInvalid.
TEST(ArcArchive, CommentUpToTheLimitIsRead)
{
    if (!HaveTool("python3"))
        GTEST_SKIP() << "python3 missing";
    TempDir dir("arctest");
    // One interpreter run for all archives: starting Python is the slow part.
    auto r = RunTool({"python3", "-c",
                      "import sys, zipfile\n"
                      "for n in (0, 2022, 2023, 4000):\n"
                      "    with zipfile.ZipFile('%s/c%d.zip' % (sys.argv[1], n), 'w', zipfile.ZIP_DEFLATED) as z:\n"
                      "        z.writestr('m.txt', 'comment test ' * 50)\n"
                      "        z.comment = b'x' * n\n",
                      dir.Path().string()});
    ASSERT_EQ(r.ExitCode, 0);
    for (int length : {0, 2022, 2023, 4000}) {
        std::string zip = dir / ("c" + std::to_string(length) + ".zip");
        if (length <= 2022) {
            auto a = Open(zip);
            EXPECT_EQ(a->ItemCount(), 1) << length;
            EXPECT_EQ(a->EndRecord.ZipComment.size(), size_t(length));
        } else {
            ExpectLoadFails<EArcZipInvalid>(zip);
        }
    }
}

// Neither a short file that starts with "PK" nor a program with nothing appended has an end
// record.
TEST(ArcArchive, FilesWithoutEndRecordAreNotZipFiles)
{
    TempDir dir("arctest");
    WriteFile(dir / "short.bin", "PK" + std::string(100, 'z'));
    ExpectLoadFails<EArcZipInvalid>(dir / "short.bin");
    std::filesystem::copy_file("/bin/true", dir / "program");
    ExpectLoadFails<EArcZipInvalid>(dir / "program");
}

// An archive is appended to a 1000-byte block starting with "MZ" and to a copy of an ELF program;
// both must load with StubSize equal to the prepended length and extract the original tree.
TEST(ArcArchive, ArchiveBehindProgramFile)
{
    if (!HaveTool("zip"))
        GTEST_SKIP() << "zip missing";
    TempDir dir("arctest");
    WriteFile(dir / "pkg/one.txt", SampleData(5000, 1));
    WriteFile(dir / "pkg/sub/two.bin", NoiseData(3000, 2));
    ASSERT_EQ(RunTool({"zip", "-qr", dir / "pkg.zip", "one.txt", "sub"}, dir / "pkg").ExitCode, 0);
    std::string zip = ReadText(dir / "pkg.zip");

    std::string mz = "MZ" + std::string(998, '\x90');
    std::string elf = ReadText("/bin/true");
    ASSERT_EQ(elf.substr(0, 4), "\x7F"
                                "ELF");
    for (const std::string& stub : {mz, elf}) {
        std::string fixed = dir / "fixed";
        std::string unfixed = dir / "unfixed";
        WriteFile(fixed, stub + zip);
        WriteFile(unfixed, stub + zip);
        // Only this copy has its offsets adjusted for the prepended bytes by zip -A; the other
        // keeps offsets counted from the start of the archive.
        ASSERT_EQ(RunTool({"zip", "-qA", fixed}).ExitCode, 0);

        auto a = Open(fixed);
        EXPECT_TRUE(a->Executable);
        EXPECT_FALSE(a->Spanned);
        EXPECT_EQ(a->StubSize, int64_t(stub.size()));
        EXPECT_EQ(a->ItemCount(), 3); // one.txt, sub/, sub/two.bin
        std::string out = dir / "out";
        std::filesystem::remove_all(out);
        std::filesystem::create_directory(out);
        EXPECT_TRUE(ExtractAll(fixed, out).empty());
        EXPECT_TRUE(SameTree(out, dir / "pkg"));

        // Without the offsets fixed they point before the directory.
        ExpectLoadFails<EArcZipInvalid>(unfixed);
    }
}

// Each damaged copy changes one field of an otherwise valid three-member archive; the offsets used
// are the standard ZIP layouts (end record: entry counts at +8 and +10, directory offset at +16;
// directory header: name length at +28, comment length at +32).
TEST(ArcArchive, DamagedDirectories)
{
    TempDir dir("arctest");
    std::string good = ThreeMembers();
    size_t end = EndRecordAt(good);

    std::string noEntries = good;
    // Zero entry counts while the directory is still there are rejected, unlike the truly empty
    // archive at the end of this test.
    Patch16(noEntries, end + 8, 0);
    Patch16(noEntries, end + 10, 0);
    WriteFile(dir / "noentries.zip", noEntries);
    ExpectLoadFails<EArcZipInvalid>(dir / "noentries.zip");

    // The last header claims a comment that reaches over the end record.
    std::string overlap = good;
    size_t last = overlap.rfind(std::string("PK\x01\x02", 4));
    Patch16(overlap, last + 32, 30);
    WriteFile(dir / "overlap.zip", overlap + std::string(40, '\0'));
    // (the padding keeps the read itself inside the file)
    ExpectLoadFails<EArcZipInvalid>(dir / "overlap.zip");

    std::string wrongSignature = good;
    // Changes the third signature byte of the first directory header, so the walk stops at the
    // very first entry.
    wrongSignature[good.find(std::string("PK\x01\x02", 4)) + 2] = 9;
    WriteFile(dir / "signature.zip", wrongSignature);
    ExpectLoadFails<EArcZipInvalid>(dir / "signature.zip");

    std::string beyond = good;
    // The directory offset is moved far past the end of the file.
    Patch32(beyond, end + 16, 0x7FFFFFF0);
    WriteFile(dir / "beyond.zip", beyond);
    ExpectLoadFails<EArcZipInvalid>(dir / "beyond.zip");

    // A name that runs past the end of the file.
    std::string longName = good;
    Patch16(longName, last + 28, 60000);
    WriteFile(dir / "longname.zip", longName);
    // This case surfaces as EReadError, not EArcZipInvalid, because the name read itself runs out
    // of data.
    ExpectLoadFails<EReadError>(dir / "longname.zip");

    // A zip made of nothing but its end record is a valid empty archive.
    WriteFile(dir / "none.zip", BuildZip({}));
    EXPECT_EQ(Open(dir / "none.zip")->ItemCount(), 0);
}

// Both damages are in the last header, after two good headers were read; the two items already
// read must not survive the failed load.
TEST(ArcArchive, ADirectoryThatFailsHalfwayKeepsNoItems)
{
    TempDir dir("arctest");
    std::string good = ThreeMembers();
    size_t last = good.rfind(std::string("PK\x01\x02", 4));
    std::string wrongSignature = good;
    wrongSignature[last + 2] = 9;
    std::string longName = good;
    Patch16(longName, last + 28, 60000);
    struct Case {
        const char* file;
        std::string bytes;
        bool readError;
    } cases[] = {{"signature.zip", wrongSignature, false}, {"longname.zip", longName, true}};
    for (const auto& c : cases) {
        WriteFile(dir / c.file, c.bytes);
        TArcZipArchive a(dir / c.file, fmOpenRead);
        if (c.readError)
            EXPECT_THROW(a.LoadDirectory(), EReadError);
        else
            EXPECT_THROW(a.LoadDirectory(), EArcZipInvalid);
        EXPECT_EQ(a.ItemCount(), 0) << c.file;

        // Through the component the error reaches the caller, and the archive it keeps
        // extracts nothing afterwards.
        std::string out = dir / (std::string(c.file) + ".out");
        std::filesystem::create_directory(out);
        TArcUnZipper z;
        z.SetExtractOptions(eoCreateDirs | eoRestorePath);
        // The component passes the load error to the caller but keeps an archive with no items, so
        // the mask extraction below finds nothing and does not throw.
        EXPECT_ANY_THROW(z.SetFileName(dir / c.file));
        EXPECT_EQ(z.ItemCount(), 0) << c.file;
        z.SetBaseDirectory(out);
        EXPECT_NO_THROW(z.ExtractMatching("*.*"));
        EXPECT_TRUE(std::filesystem::is_empty(out)) << c.file;
    }
}

TEST(ArcArchive, NamesWithoutTheUtf8FlagAreReadFromTheDosCodePage)
{
    TempDir dir("arctest");
    // Made on a DOS host: the unflagged names are code page 437, the flagged one UTF-8; the
    // path rules hold for the converted names.
    WriteFile(dir / "names.zip", BuildZip({Member("M\x81ller/Gr\x94\xE1"
                                                  "e.txt",
                                                  "one"),
                                           Member("Caf\xC3\xA9.txt", "two", 0, std::string(), 0x800),
                                           Member("..\\..\\\x8E\xB0.txt", "three")}));
    // The fifth Member argument 0x800 sets the ZIP general-purpose bit 11, which marks a UTF-8
    // name; the other two names carry no flag.
    auto a = Open(dir / "names.zip");
    ASSERT_EQ(a->ItemCount(), 3);
    EXPECT_EQ(a->ItemAt(0)->StoredName(), "M\u00fcller/Gr\u00f6\u00dfe.txt");
    // The disk name uses '\' as separator while the stored name keeps '/'.
    EXPECT_EQ(a->ItemAt(0)->DiskFileName, "M\u00fcller\\Gr\u00f6\u00dfe.txt");
    EXPECT_EQ(a->ItemAt(1)->StoredName(), "Caf\u00e9.txt");
    // The stored name keeps its ".." parts and backslashes; they are removed only when extracting,
    // as the tree below shows.
    EXPECT_EQ(a->ItemAt(2)->StoredName(), "..\\..\\\u00c4\u2591.txt");
    std::string out = dir / "out";
    std::filesystem::create_directory(out);
    EXPECT_TRUE(ExtractAll(dir / "names.zip", out).empty());
    using Tree = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(
        TreeOf(out),
        (Tree{{"Caf\u00e9.txt", "two"}, {"M\u00fcller/Gr\u00f6\u00dfe.txt", "one"}, {"\u00c4\u2591.txt", "three"}}));

    // The whole upper half of the code page, against Python's own table.
    if (HaveTool("python3")) {
        // All 128 high bytes form one member name, and Python's cp437 codec supplies the expected
        // UTF-8 text.
        std::string high;
        for (int b = 0x80; b <= 0xFF; ++b)
            high += char(b);
        auto r = RunTool(
            {"python3", "-c", "import sys; sys.stdout.buffer.write(bytes(range(128, 256)).decode('cp437').encode())"});
        ASSERT_EQ(r.ExitCode, 0);
        WriteFile(dir / "high.zip", BuildZip({Member(high, "x")}));
        EXPECT_EQ(Open(dir / "high.zip")->ItemAt(0)->StoredName(), r.Output);
    }

    // The zip tool on this system stores its UTF-8 file names as they are, without the flag,
    // and says so by naming a Unix host: those names stay as they are.
    if (HaveTool("zip")) {
        std::string name = "Gr\u00f6\u00dfe.txt";
        WriteFile(dir / ("pkg/" + name), "unix");
        ASSERT_EQ(RunTool({"zip", "-q", dir / "unix.zip", name}, dir / "pkg").ExitCode, 0);
        auto u = Open(dir / "unix.zip");
        ASSERT_EQ(u->ItemCount(), 1);
        // The flag is not set, yet the name comes back unchanged rather than converted from the
        // DOS code page.
        EXPECT_EQ(u->ItemAt(0)->Header.Flags & 0x800, 0);
        EXPECT_EQ(u->ItemAt(0)->StoredName(), name);
    }
}

// The "XY" prefix and patched disk field make this file look like a later disk of a set; the
// handler is asked once for disk 1, and aborting leaves the archive asInvalid so extraction throws
// EArcNoArchive.
TEST(ArcArchive, SpannedSetsAskForTheirDisks)
{
    TempDir dir("arctest");
    std::string zip = ThreeMembers();
    size_t end = EndRecordAt(zip);
    Patch16(zip, end + 4, 1); // this is disk 2, the directory starts on disk 1
    WriteFile(dir / "last.zip", "XY" + zip);

    TArcZipArchive a(dir / "last.zip", fmOpenRead);
    std::vector<int> asked;
    a.OnRequestNthDisk = [&](TArcObject* sender, uint8_t disk, bool& abort) {
        EXPECT_EQ(sender, &a);
        asked.push_back(disk);
        abort = true;
    };
    EXPECT_THROW(a.LoadDirectory(), EArcUserAbort);
    EXPECT_TRUE(a.Spanned);
    EXPECT_EQ(asked, std::vector<int>{1});
    EXPECT_EQ(a.Status, asInvalid);
    EXPECT_THROW(a.ExtractByMask("*.*"), EArcNoArchive);

    // The first disk of a set begins with the spanning mark and makes the reader ask for the last.
    std::string first = "PK\x07\x08" + ThreeMembers();
    // The same first-disk bytes in a memory stream throw EArcZipBadSpanStream, while from a file
    // the reader asks once for the last disk.
    TArcZipArchive m(std::make_unique<TMemoryStream>(), "mem.zip", fmOpenRead);
    m.Stream->WriteBuffer(first.data(), int64_t(first.size()));
    EXPECT_THROW(m.LoadDirectory(), EArcZipBadSpanStream);

    WriteFile(dir / "first.zip", first);
    TArcZipArchive f(dir / "first.zip", fmOpenRead);
    int lastAsked = 0;
    f.OnRequestLastDisk = [&](TArcObject*, bool& abort) {
        ++lastAsked;
        abort = true;
    };
    EXPECT_THROW(f.LoadDirectory(), EArcUserAbort);
    EXPECT_EQ(lastAsked, 1);
}

// Progress is reported once per directory header as a share of three: 33 after the first, 66 after
// the second; aborting at 66 discards the items and marks the archive asInvalid.
TEST(ArcArchive, AbortWhileLoadingMakesTheArchiveInvalid)
{
    TempDir dir("arctest");
    WriteFile(dir / "three.zip", ThreeMembers());
    TArcZipArchive a(dir / "three.zip", fmOpenRead);
    std::vector<int> progress;
    a.OnArchiveProgress = [&](uint8_t p, bool& abort) {
        progress.push_back(p);
        abort = p > 50;
    };
    EXPECT_THROW(a.LoadDirectory(), EArcUserAbort);
    EXPECT_EQ(progress, (std::vector<int>{33, 66}));
    EXPECT_EQ(a.Status, asInvalid);
    EXPECT_EQ(a.ItemCount(), 0);
}

TEST(ArcArchive, ExtractionByMaskSelectsAndReportsFailures)
{
    TempDir dir("arctest");
    WriteFile(dir / "three.zip", ThreeMembers());
    struct Case {
        const char* mask;
        std::vector<std::string> selected;
    } cases[] = {{"*.*", {"a.txt", "docs/b.TXT", "README"}},
                 {"*.txt", {"a.txt", "docs/b.TXT"}},
                 {"DOCS/*", {"docs/b.TXT"}},
                 {"readme", {"README"}}};
    for (const auto& c : cases) {
        auto a = Open(dir / "three.zip");
        std::vector<std::string> failed;
        std::vector<int> codes;
        a->OnItemFailure = [&](TArcArchiveItem* item, TArcProcessType type, TArcErrorClass cls, int code) {
            EXPECT_EQ(type, ptExtract);
            EXPECT_EQ(cls, ecArchive);
            failed.push_back(item->StoredName());
            codes.push_back(code);
        };
        // No extract handler: every selected member fails alone with code 3.
        a->ExtractByMask(c.mask);
        EXPECT_EQ(failed, c.selected) << c.mask;
        EXPECT_EQ(codes, std::vector<int>(c.selected.size(), 3));
    }
}

// Members of 200000 bytes make the item progress pass 50 in the middle of a member; abortIn picks
// the second or the last member to stop in.
TEST(ArcArchive, UserAbortEndsTheExtraction)
{
    TempDir dir("arctest");
    std::string big = SampleData(200000, 3);
    WriteFile(dir / "abort.zip", BuildZip({Member("one.txt", big), Member("two.txt", big), Member("three.txt", big)}));
    for (int abortIn : {1, 2}) {
        std::string out = dir / ("out" + std::to_string(abortIn));
        std::filesystem::create_directory(out);
        TArcUnZipper z;
        std::vector<Failure> failures;
        z.OnProcessItemFailure = [&](TArcObject*, TArcArchiveItem* item, TArcProcessType, TArcErrorClass cls,
                                     int code) {
            failures.push_back({item->StoredName(), cls, code});
        };
        z.OnArchiveItemProgress = [&](TArcObject* sender, TArcArchiveItem* item, uint8_t p, bool& abort) {
            EXPECT_EQ(sender, &z);
            // The sender is the component, not the archive it holds.
            abort = item == z.ItemAt(abortIn) && p >= 50;
        };
        z.SetFileName(dir / "abort.zip");
        z.SetBaseDirectory(out);
        // Aborting in the middle member throws EArcNoArchive out of ExtractMatching, aborting in
        // the last returns; either way one failure with code 9 is reported, the partial file is
        // removed and later members are not written.
        if (abortIn == 2) {
            EXPECT_NO_THROW(z.ExtractMatching("*.*")) << "abort in the last member returns normally";
        } else {
            EXPECT_THROW(z.ExtractMatching("*.*"), EArcNoArchive);
        }
        ASSERT_EQ(failures.size(), 1u);
        EXPECT_EQ(failures[0].Class, ecArchive);
        EXPECT_EQ(failures[0].Code, 9);
        EXPECT_TRUE(Exists(out + "/one.txt"));
        EXPECT_FALSE(Exists(out + "/" + z.ItemAt(abortIn)->StoredName())) << "partial file deleted";
        EXPECT_FALSE(Exists(out + "/three.txt"));
        EXPECT_THROW(z.ExtractMatching("*.*"), EArcNoArchive);
        // Setting the name again brings back a working archive.
        z.SetFileName(dir / "abort.zip");
        // The abort handler is removed so the second extraction runs to the end.
        z.OnArchiveItemProgress = nullptr;
        EXPECT_NO_THROW(z.ExtractMatching("*.*"));
        EXPECT_EQ(ReadText(out + "/three.txt"), big);
    }
}

TEST(ArcUnZipper, FileNameAndBaseDirectory)
{
    TempDir dir("arctest");
    WriteFile(dir / "three.zip", ThreeMembers());
    TArcUnZipper z;
    // The version is fixed: SetVersion does not change it.
    EXPECT_EQ(z.Version(), "1.04");
    z.SetVersion("2.0");
    EXPECT_EQ(z.Version(), "1.04");
    EXPECT_EQ(z.ExtractOptions(), eoCreateDirs);
    EXPECT_EQ(z.PasswordRetries(), 3);

    int changes = 0, loads = 0;
    z.OnChange = [&](TArcObject*) { ++changes; };
    z.OnLoad = [&](TArcObject*) { ++loads; };
    z.SetFileName(dir / "missing.zip");
    EXPECT_EQ(z.Archive(), nullptr);
    EXPECT_EQ(z.ItemCount(), 0);
    EXPECT_THROW(z.ExtractMatching("*.*"), EArcNoArchive);
    // Naming a missing file leaves no archive and creates no file.
    EXPECT_FALSE(Exists(dir / "missing.zip"));

    z.SetBaseDirectory(dir.Path().string() + "/");
    EXPECT_EQ(z.BaseDirectory(), dir.Path().string() + "/") << "kept as given without an archive";
    z.SetFileName(dir / "three.zip");
    // Once an archive is open the base directory is checked and its trailing '/' dropped.
    EXPECT_EQ(z.BaseDirectory(), dir.Path().string()) << "checked by the archive once it is open";
    EXPECT_EQ(z.Archive()->BaseFolder(), dir.Path().string());
    z.SetFileName(dir / "three.zip");
    EXPECT_EQ(z.ItemCount(), 3);
    EXPECT_EQ(z.ItemAt(1)->StoredName(), "docs/b.TXT");
    // The counts cover all calls so far; the two loads match the two times three.zip was opened.
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(loads, 2);
    // With an archive open, a base directory that does not exist is rejected.
    EXPECT_THROW(z.SetBaseDirectory(dir / "nowhere"), EArcNoSuchDirectory);

    // A damaged archive's error reaches the code that set the name; the archive stays.
    WriteFile(dir / "bad.zip", std::string(3000, 'x'));
    // 3000 bytes of 'x' hold no end record; the component still keeps an archive object, with no
    // items.
    EXPECT_THROW(z.SetFileName(dir / "bad.zip"), EArcZipInvalid);
    EXPECT_NE(z.Archive(), nullptr);
    EXPECT_EQ(z.ItemCount(), 0);
}
