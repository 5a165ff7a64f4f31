// Member extraction: archives of zip, 7zz and Python's zipfile extract byte for byte as unzip
// extracts them; names stay inside the base folder; failures leave no file behind.

#include "installer/ArcExtract.h"
#include "installer/ArcUnZipper.h"

#include "ArcTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>

using namespace arctest;
namespace fs = std::filesystem;

namespace {

void MakeSourceTree(const std::string& in)
{
    WriteFile(in + "/readme.txt", SampleData(1200, 20));
    WriteFile(in + "/empty.dat", "");
    WriteFile(in + "/big/large.txt", SampleData(150000, 21));
    WriteFile(in + "/big/noise.bin", NoiseData(70000, 22));
    WriteFile(in + "/big/deeper/with space.txt", "spaces in names\n");
    WriteFile(in + "/big/deeper/run.bin", std::string(100000, '\x07'));
}

int64_t MTime(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? int64_t(st.st_mtime) : -1;
}

struct Made {
    const char* what;
    std::vector<std::string> argv; // run inside the source tree; "@" is the archive
};

} // namespace

TEST(Extract, ArchivesOfTheToolsMatchUnzip)
{
    if (!HaveTool("unzip"))
        GTEST_SKIP() << "unzip missing";
    TempDir dir("arctest");
    MakeSourceTree(dir / "in");
    const char* python =
        "import os, sys, zipfile\n"
        "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
        "    for root, dirs, files in sorted(os.walk('.')):\n"
        "        for f in sorted(files):\n"
        "            p = os.path.join(root, f)[2:]\n"
        "            z.write(p, p, zipfile.ZIP_DEFLATED if f.endswith('.txt') else zipfile.ZIP_STORED)\n";
    std::vector<Made> makers = {
        {"zip", {"zip", "-qr", "@", "."}},          {"zip -0", {"zip", "-qr0", "@", "."}},
        {"zip -9", {"zip", "-qr9", "@", "."}},      {"7zz", {"7zz", "a", "-tzip", "-bd", "-bso0", "@", "."}},
        {"python", {"python3", "-c", python, "@"}},
    };
    int n = 0;
    for (const auto& m : makers) {
        if (!HaveTool(m.argv[0]))
            continue;
        SCOPED_TRACE(m.what);
        std::string zip = dir / ("a" + std::to_string(n) + ".zip");
        std::string ref = dir / ("ref" + std::to_string(n));
        std::string out = dir / ("out" + std::to_string(n++));
        std::vector<std::string> argv = m.argv;
        for (auto& a : argv)
            if (a == "@")
                a = zip;
        ASSERT_EQ(RunTool(argv, dir / "in").ExitCode, 0);
        ASSERT_EQ(RunTool({"unzip", "-qo", zip, "-d", ref}).ExitCode, 0);
        fs::create_directory(out);
        auto failures = ExtractAll(zip, out);
        EXPECT_TRUE(failures.empty()) << failures[0].Name << " code " << failures[0].Code;
        EXPECT_TRUE(SameTree(out, ref));
        EXPECT_TRUE(SameTree(out, dir / "in"));
        if (std::string(m.what) == "python") {
            // Without extra time fields unzip dates files from the DOS time, as the reader does.
            EXPECT_EQ(MTime(out + "/readme.txt"), MTime(ref + "/readme.txt"));
            EXPECT_EQ(MTime(out + "/big/deeper/run.bin"), MTime(ref + "/big/deeper/run.bin"));
        }
    }
}

TEST(Extract, NamesStayInsideTheBaseFolder)
{
    TempDir dir("arctest");
    fs::create_directory(dir / "base");
    struct Case {
        const char *stored, *written;
    } cases[] = {
        {"../../x1", "x1"},        {"C:/x2", "x2"},        {"..\\x3", "x3"},         {"/abs/x4", "abs/x4"},
        {"C:\\dir\\x5", "dir/x5"}, {"a/../../x6", "a/x6"}, {"\\\\..\\..\\x7", "x7"}, {"sub\\..\\..\\x8", "sub/x8"}};
    std::vector<RawMember> members;
    // A name ends at its first NUL byte, whatever its stored length says.
    members.push_back(Member(std::string("nul.txt\0/../../evil", 20), "cut"));
    for (const auto& c : cases)
        members.push_back(Member(c.stored, std::string("content of ") + c.stored));
    WriteFile(dir / "names.zip", BuildZip(members));
    auto failures = ExtractAll(dir / "names.zip", dir / "base");
    EXPECT_TRUE(failures.empty());
    EXPECT_EQ(ReadText(dir / "base/nul.txt"), "cut");
    for (const auto& c : cases)
        EXPECT_EQ(ReadText(dir / "base/" + c.written), std::string("content of ") + c.stored) << c.stored;
    std::vector<std::string> top;
    for (const auto& e : fs::directory_iterator(dir.Path()))
        top.push_back(e.path().filename().string());
    std::sort(top.begin(), top.end());
    EXPECT_EQ(top, (std::vector<std::string>{"base", "names.zip"})) << "nothing written beside the base folder";

    // Without eoRestorePath only the file name is kept.
    fs::create_directory(dir / "flat");
    WriteFile(dir / "docs.zip", BuildZip({Member("docs/a.txt", "a"), Member("docs/", "")}));
    EXPECT_TRUE(ExtractAll(dir / "docs.zip", dir / "flat", eoCreateDirs).empty());
    EXPECT_EQ(ReadText(dir / "flat/a.txt"), "a");
    EXPECT_FALSE(Exists(dir / "flat/docs"));
}

TEST(Extract, LinksAlreadyThereAreNotFollowed)
{
    TempDir dir("arctest");
    fs::create_directory(dir / "base");
    fs::create_directory(dir / "outside");
    WriteFile(dir / "outside/target.txt", "keep");
    fs::create_directory_symlink(dir / "outside", dir / "base/linked");
    fs::create_symlink(dir / "outside/target.txt", dir / "base/file-link");
    WriteFile(dir / "links.zip", BuildZip({Member("linked/evil.txt", "evil"), Member("linked/new/evil.txt", "evil"),
                                           Member("file-link", "replaced")}));
    auto failures = ExtractAll(dir / "links.zip", dir / "base");
    // A member that meets a link is refused, whether the link leads to a folder or a file.
    ASSERT_EQ(failures.size(), 3u);
    for (const auto& f : failures)
        EXPECT_EQ(f.Class, ecFileCreate);
    EXPECT_FALSE(Exists(dir / "outside/evil.txt"));
    EXPECT_FALSE(Exists(dir / "outside/new"));
    EXPECT_EQ(ReadText(dir / "outside/target.txt"), "keep");
    EXPECT_TRUE(fs::is_symlink(dir / "base/file-link"));
}

TEST(Extract, AFileThereThatAnotherNameSharesIsReplacedNotWrittenInto)
{
    // A hard link in the base folder to a file outside: the member takes the name's place as a
    // file of its own, and the file outside keeps what it holds.
    TempDir dir("arctest");
    fs::create_directory(dir / "base");
    fs::create_directory(dir / "outside");
    WriteFile(dir / "outside/target.txt", "keep");
    fs::create_hard_link(dir / "outside/target.txt", dir / "base/shared.txt");
    WriteFile(dir / "shared.zip", BuildZip({Member("shared.txt", "replaced")}));
    EXPECT_TRUE(ExtractAll(dir / "shared.zip", dir / "base").empty());
    EXPECT_EQ(ReadText(dir / "base/shared.txt"), "replaced");
    EXPECT_EQ(ReadText(dir / "outside/target.txt"), "keep");
}

TEST(Extract, LinksOfAnotherSpellingInTheEmulatedTreeAreNotFollowed)
{
    // Names in the emulated tree are found without regard to case: a link "LINK" is what a
    // member "link" would write over. It is refused, and so is one of its own spelling; a
    // plain file of another spelling is still written over.
    testsupport::TempRoot root;
    const std::string base = root.path + "/Program Files/App";
    TempDir dir("arctest");
    fs::create_directories(base + "/Sub");
    fs::create_directory(dir / "outside");
    for (const char* name : {"one", "two", "three"})
        WriteFile(dir / ("outside/" + std::string(name)), "keep");
    fs::create_symlink(dir / "outside/one", base + "/LINK");
    fs::create_symlink(dir / "outside/two", base + "/Sub/Other.TXT");
    fs::create_symlink(dir / "outside/three", base + "/same");
    WriteFile(base + "/PLAIN.TXT", "old");
    WriteFile(dir / "case.zip", BuildZip({Member("link", "evil"), Member("Sub/other.txt", "evil"),
                                          Member("same", "evil"), Member("plain.txt", "new")}));
    auto failures = ExtractAll(dir / "case.zip", base);
    ASSERT_EQ(failures.size(), 3u);
    for (const auto& f : failures)
        EXPECT_EQ(f.Class, ecFileCreate);
    for (const char* name : {"one", "two", "three"})
        EXPECT_EQ(ReadText(dir / ("outside/" + std::string(name))), "keep") << name;
    EXPECT_TRUE(fs::is_symlink(base + "/LINK"));
    EXPECT_EQ(ReadText(base + "/PLAIN.TXT"), "new");
}

TEST(Extract, LinksMadeDuringTheExtractionAreNotFollowed)
{
    // A folder that held an earlier member is moved out of the base folder and a link put in
    // its place while the extraction runs (here by the progress handler, as another program
    // could): the next member for that folder is refused and nothing is written through the
    // link, whether it leads to another folder outside or to the very folder that was moved.
    struct Case {
        const char *first, *second, *swapped, *outsideFolder;
        bool toMoved; // the link leads to the folder moved out
    } cases[] = {
        {"sub/a.txt", "sub/b.txt", "sub", "", false},
        {"sub/deep/a.txt", "sub/deep/b.txt", "sub", "deep", false},
        {"sub/deep/a.txt", "sub/deep/b.txt", "sub/deep", "", false},
        {"a/b/one.txt", "a/b/two.txt", "a", "", true},
        {"a/b/one.txt", "a/b/two.txt", "a/b", "", true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.second + std::string(" with ") + c.swapped + (c.toMoved ? " moved and linked" : " swapped"));
        TempDir dir("arctest");
        const std::string base = dir / "base", moved = dir / "moved";
        const std::string outside = c.toMoved ? moved : dir / ("outside" + std::to_string(n++));
        fs::create_directory(base);
        if (!c.toMoved)
            fs::create_directories(outside + "/" + c.outsideFolder);
        WriteFile(dir / "swap.zip", BuildZip({Member(c.first, "first"), Member(c.second, "second")}));
        TArcUnZipper z;
        z.SetExtractOptions(eoCreateDirs | eoRestorePath);
        std::vector<Failure> failures;
        z.OnProcessItemFailure = [&](TArcObject*, TArcArchiveItem* item, TArcProcessType, TArcErrorClass cls,
                                     int code) {
            failures.push_back({item->StoredName(), cls, code});
        };
        z.OnArchiveItemProgress = [&](TArcObject*, TArcArchiveItem* item, uint8_t, bool&) {
            if (item->StoredName() != c.first || fs::is_symlink(base + "/" + c.swapped))
                return;
            fs::rename(base + "/" + c.swapped, moved);
            fs::create_directory_symlink(outside, base + "/" + c.swapped);
        };
        z.SetFileName(dir / "swap.zip");
        z.SetBaseDirectory(base);
        z.ExtractMatching("*.*");
        ASSERT_EQ(failures.size(), 1u);
        EXPECT_EQ(failures[0].Name, c.second);
        EXPECT_EQ(failures[0].Class, ecFileCreate);
        const std::string through = outside + "/" + std::string(c.second).substr(std::strlen(c.swapped) + 1);
        EXPECT_FALSE(Exists(through)) << "nothing written through the link";
        if (c.toMoved)
            EXPECT_EQ(ReadText(moved + "/" + std::string(c.first).substr(std::strlen(c.swapped) + 1)), "first");
        else
            EXPECT_TRUE(fs::is_empty(outside + "/" + c.outsideFolder));
    }
}

TEST(Extract, FailuresLeaveNoFile)
{
    TempDir dir("arctest");
    fs::create_directory(dir / "base");
    fs::create_directory(dir / "base/docs");
    WriteFile(dir / "base/blocker", "a file where a folder should be");

    RawMember flipped = Member("flipped.txt", "some stored text");
    flipped.Data[3] ^= 0x20;
    RawMember newer = Member("newer.txt", "x");
    newer.VersionNeeded = 45;
    RawMember ok20 = Member("ok20.txt", "x");
    ok20.VersionNeeded = 20;
    RawMember method = Member("method.txt", "x", 99, "x");
    RawMember truncated = Member("truncated.txt", "abc");
    RawMember inBlocker = Member("blocker/x.txt", "x");
    RawMember onFolder = Member("docs", "x");
    std::string zip = BuildZip({flipped, newer, ok20, method, truncated, inBlocker, onFolder});
    // The truncated member claims more data than the file holds.
    size_t central = zip.find(std::string("PK\x01\x02", 4));
    for (int i = 0; i < 4; ++i)
        central = zip.find(std::string("PK\x01\x02", 4), central + 4);
    for (size_t field : {central + 20, central + 24})
        zip.replace(field, 4, "\xFF\xFF\xFF\x7F");
    WriteFile(dir / "bad.zip", zip);

    auto failures = ExtractAll(dir / "bad.zip", dir / "base");
    struct Expected {
        const char* name;
        TArcErrorClass cls;
        int code;
    } expected[] = {{"flipped.txt", ecArchive, 23}, {"newer.txt", ecArchive, 1},         {"method.txt", ecArchive, 2},
                    {"truncated.txt", ecFiler, 0},  {"blocker/x.txt", ecInOut, ENOTDIR}, {"docs", ecFileCreate, 0}};
    ASSERT_EQ(failures.size(), std::size(expected));
    for (size_t i = 0; i < failures.size(); ++i) {
        EXPECT_EQ(failures[i].Name, expected[i].name);
        EXPECT_EQ(failures[i].Class, expected[i].cls) << expected[i].name;
        EXPECT_EQ(failures[i].Code, expected[i].code) << expected[i].name;
        if (std::string(expected[i].name) != "docs") {
            EXPECT_FALSE(Exists(dir / "base/" + expected[i].name)) << expected[i].name;
        }
    }
    EXPECT_EQ(ReadText(dir / "base/ok20.txt"), "x");

    // A flipped byte in deflated data: no file either.
    if (HaveTool("zip")) {
        WriteFile(dir / "in/text.txt", SampleData(20000, 23));
        ASSERT_EQ(RunTool({"zip", "-q", dir / "d.zip", "text.txt"}, dir / "in").ExitCode, 0);
        std::string d = ReadText(dir / "d.zip");
        d[30 + 8 + 2000] ^= 0x01; // inside the member's data
        WriteFile(dir / "d.zip", d);
        auto f = ExtractAll(dir / "d.zip", dir / "base");
        ASSERT_EQ(f.size(), 1u);
        EXPECT_TRUE(f[0].Code == 23 || f[0].Code == 20) << f[0].Code;
        EXPECT_FALSE(Exists(dir / "base/text.txt"));
    }
}

TEST(Extract, MissingFolderWithoutCreateDirs)
{
    TempDir dir("arctest");
    WriteFile(dir / "sub.zip", BuildZip({Member("sub/a.txt", "a")}));
    auto failures = ExtractAll(dir / "sub.zip", dir.Path().string(), eoRestorePath);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].Code, 19);
    EXPECT_FALSE(Exists(dir / "sub"));
}

TEST(Extract, OverwriteConfirmation)
{
    TempDir dir("arctest");
    WriteFile(dir / "over.zip", BuildZip({Member("a.txt", "new a"), Member("b.txt", "new b")}));
    WriteFile(dir / "base/a.txt", "old a");
    WriteFile(dir / "base/b.txt", "old b");
    TArcUnZipper z;
    std::vector<std::string> asked;
    int failures = 0;
    z.OnProcessItemFailure = [&](TArcObject*, TArcArchiveItem*, TArcProcessType, TArcErrorClass, int) { ++failures; };
    z.OnConfirmOverwrite = [&](std::string& name, bool& confirm) {
        asked.push_back(name);
        confirm = name.find("a.txt") != std::string::npos;
    };
    z.SetFileName(dir / "over.zip");
    z.SetBaseDirectory(dir / "base");
    z.ExtractMatching("*.*");
    EXPECT_EQ(asked, (std::vector<std::string>{dir / "base/a.txt", dir / "base/b.txt"}));
    EXPECT_EQ(ReadText(dir / "base/a.txt"), "new a");
    EXPECT_EQ(ReadText(dir / "base/b.txt"), "old b");
    EXPECT_EQ(failures, 0) << "a refused overwrite is no failure";

    // Without a handler every existing file is overwritten.
    EXPECT_TRUE(ExtractAll(dir / "over.zip", dir / "base").empty());
    EXPECT_EQ(ReadText(dir / "base/b.txt"), "new b");
}

TEST(Extract, MemberAcrossTheDisksOfASpannedSet)
{
    // Two disks: the first holds the spanning mark, the local header and the start of the data;
    // the second the rest of the data, the directory and the end record.
    TempDir dir("arctest");
    std::string plain = SampleData(10000, 40);
    RawMember m = Member("spanned.txt", plain);
    std::string zip = BuildZip({m});
    size_t localSize = 30 + m.Name.size();
    std::string local = zip.substr(0, localSize);
    std::string disk1 = std::string("PK\x07\x08", 4) + local + plain.substr(0, 6000);
    std::string disk2 = plain.substr(6000);
    size_t central = zip.find(std::string("PK\x01\x02", 4));
    std::string header = zip.substr(central, 46 + m.Name.size());
    header.replace(34, 2, std::string("\0\0", 2));       // starts on disk 0
    header.replace(42, 4, std::string("\x04\0\0\0", 4)); // behind the mark
    uint32_t dirOffset = uint32_t(disk2.size());
    disk2 += header;
    Put32(disk2, 0x06054B50);
    Put16(disk2, 1); // this disk
    Put16(disk2, 1); // the directory's disk
    Put16(disk2, 1);
    Put16(disk2, 1);
    Put32(disk2, uint32_t(header.size()));
    Put32(disk2, dirOffset);
    Put16(disk2, 0);
    WriteFile(dir / "disk1", disk1);
    WriteFile(dir / "disk2", disk2);
    WriteFile(dir / "set.zip", disk1);
    fs::create_directory(dir / "out");

    std::vector<std::string> asked;
    TArcUnZipper z;
    z.SetOnRequestLastDisk([&](TArcObject*, bool&) {
        asked.push_back("last");
        WriteFile(dir / "set.zip", disk2);
    });
    z.SetOnRequestNthDisk([&](TArcObject* sender, uint8_t n, bool&) {
        asked.push_back(std::to_string(n) + (sender == z.Archive() ? " by archive" : " by member"));
        WriteFile(dir / "set.zip", n == 1 ? disk1 : disk2);
    });
    int failures = 0;
    z.OnProcessItemFailure = [&](TArcObject*, TArcArchiveItem*, TArcProcessType, TArcErrorClass, int) { ++failures; };
    z.SetFileName(dir / "set.zip");
    z.SetBaseDirectory(dir / "out");
    ASSERT_EQ(z.ItemCount(), 1);
    z.ExtractMatching("*.*");
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(ReadText(dir / "out/spanned.txt"), plain);
    EXPECT_EQ(asked, (std::vector<std::string>{"last", "1 by archive", "2 by member"}));
}

TEST(Extract, DataPastTheLastDiskIsAnError)
{
    // A file that begins with neither "MZ" nor "PK" is read as the last disk of a set; a
    // member claiming more data than it holds must not send the reader round the disks forever.
    TempDir dir("arctest");
    std::string zip = BuildZip({Member("a.txt", "abc")});
    size_t central = zip.find(std::string("PK\x01\x02", 4));
    for (size_t field : {central + 20, central + 24})
        zip.replace(field, 4, "\xFF\xFF\xFF\x7F");
    // Offsets move by the two bytes in front.
    size_t end = zip.rfind(std::string("PK\x05\x06", 4));
    uint32_t dirOffset = uint32_t(central + 2);
    zip.replace(end + 16, 4, std::string(reinterpret_cast<const char*>(&dirOffset), 4));
    zip.replace(central + 42, 4, std::string("\x02\0\0\0", 4));
    WriteFile(dir / "odd.zip", "XY" + zip);
    fs::create_directory(dir / "out");
    auto failures = ExtractAll(dir / "odd.zip", dir / "out");
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].Class, ecFiler);
    EXPECT_FALSE(Exists(dir / "out/a.txt"));
}

TEST(Extract, FileNamesInTheEmulatedTreeAreOneFileWithoutRegardToCase)
{
    // Inside the emulated Windows tree a member finds a file of another spelling in its folder,
    // there already or made by a member before it, and writes over it; new names are made as
    // spelt in the archive.
    testsupport::TempRoot root;
    const std::string base = root.path + "/Program Files/App";
    WriteFile(base + "/READ.TXT", "old");
    WriteFile(base + "/keep.txt", "kept");
    TempDir dir("arctest");
    WriteFile(dir / "case.zip",
              BuildZip({Member("Read.txt", "new"), Member("New.txt", "first"), Member("NEW.TXT", "second"),
                        Member("Sub/a.txt", "a"), Member("Sub/A.TXT", "b"), Member("Keep.TXT", "over")}));
    EXPECT_TRUE(ExtractAll(dir / "case.zip", base).empty());
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(base))
        names.push_back(fs::relative(e.path(), base).string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"New.txt", "READ.TXT", "Sub", "Sub/a.txt", "keep.txt"}));
    EXPECT_EQ(ReadText(base + "/READ.TXT"), "new");
    EXPECT_EQ(ReadText(base + "/New.txt"), "second");
    EXPECT_EQ(ReadText(base + "/Sub/a.txt"), "b");
    EXPECT_EQ(ReadText(base + "/keep.txt"), "over");
}
