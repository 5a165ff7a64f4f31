/*
 * Exercises the file helpers. It splits and rebuilds path names, resolves names against the start
 * folder and the MORVANTIS_ROOT folder, matches masks without regard to case, and moves, copies,
 * deletes and lists files in temporary folders. Below the root, existing names are found without
 * regard to case, while outside it the host's own rules hold. Tests that change the environment or
 * the current folder set them back at their end.
 */
#include "platform/base/FileUtils.h"
#include "platform/base/Exceptions.h"
#include "platform/base/Masks.h"
#include "platform/base/Streams.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using testsupport::ReadText;
using testsupport::TempDir;
using testsupport::WriteText;

} // namespace

TEST(FileUtils, PathParts)
{
    struct Case {
        const char* name;
        const char* path;
        const char* dir;
        const char* file;
        const char* ext;
    } cases[] = {
        {"/a/b/c.bmp", "/a/b/", "/a/b", "c.bmp", ".bmp"},
        {"/a.b/c", "/a.b/", "/a.b", "c", ""},
        {"c.tar.gz", "", "", "c.tar.gz", ".gz"},
        {"/x", "/", "/", "x", ""},
        {"/dir/", "/dir/", "/dir", "", ""},
    };
    // ExtractFilePath keeps the trailing separator and ExtractFileDir drops it, except for the
    // bare root. The extension comes only from the last name, so "/a.b/c" has none.
    for (const auto& c : cases) {
        EXPECT_EQ(ExtractFilePath(c.name), c.path) << c.name;
        EXPECT_EQ(ExtractFileDir(c.name), c.dir) << c.name;
        EXPECT_EQ(ExtractFileName(c.name), c.file) << c.name;
        EXPECT_EQ(ExtractFileExt(c.name), c.ext) << c.name;
    }
    EXPECT_EQ(ChangeFileExt("/p/Logo.sys", ".bmp"), "/p/Logo.bmp");
    // The dot in the folder name is not an extension, so the new extension is appended.
    EXPECT_EQ(ChangeFileExt("/p.d/Logo", ".bmp"), "/p.d/Logo.bmp");
    EXPECT_EQ(IncludeTrailingPathDelimiter("/a"), "/a/");
    EXPECT_EQ(IncludeTrailingPathDelimiter("/a/"), "/a/");
    EXPECT_EQ(ExcludeTrailingPathDelimiter("/a//"), "/a");
    // All trailing separators are removed, but the root alone stays.
    EXPECT_EQ(ExcludeTrailingPathDelimiter("/"), "/");
    EXPECT_EQ(ExpandFileName("/a/./b/../c"), "/a/c");
}

TEST(FileUtils, NamesAndARelativeRootAreMeantFromTheStartFolder)
{
    const std::string start = GetCurrentDir();
    // Nothing has changed the current folder yet, so the start folder still equals it.
    ASSERT_EQ(StartupDir(), start);
    TempDir elsewhere("startup");
    ASSERT_TRUE(SetCurrentDir(elsewhere.Path().string()));
    const char* old = std::getenv("MORVANTIS_ROOT");
    const std::string saved = old ? old : "";
    setenv("MORVANTIS_ROOT", "emulated/root/", 1);
    // A relative root is resolved against the start folder, not against the current folder, which
    // is now the temporary one.
    EXPECT_EQ(MorvantisRootPath(), start + "/emulated/root");
    EXPECT_EQ(ExpandStartupFileName("f/../g/sq.plt"), start + "/g/sq.plt");
    EXPECT_EQ(ExpandStartupFileName("./sq.plt"), start + "/sq.plt");
    EXPECT_EQ(ExpandStartupFileName("/x/./sq.plt"), "/x/sq.plt");
    // ExpandFileName still resolves against the current folder, unlike ExpandStartupFileName.
    EXPECT_EQ(ExpandFileName("sq.plt"), GetCurrentDir() + "/sq.plt");
    if (old)
        setenv("MORVANTIS_ROOT", saved.c_str(), 1);
    else
        unsetenv("MORVANTIS_ROOT");
    ASSERT_TRUE(SetCurrentDir(start));
}

// The root is asked for on every settings access; each change of the environment, and of the
// current folder where a relative name depends on it, must still show at once.
TEST(FileUtils, TheRootFollowsTheEnvironmentAsItChanges)
{
    struct Saved {
        std::string Name, Value;
        bool Set;
    };
    std::vector<Saved> saved;
    // Each variable is saved together with whether it was set, so that an unset one is unset again
    // rather than set to empty.
    for (const char* name : {"MORVANTIS_ROOT", "XDG_DATA_HOME", "HOME"}) {
        const char* v = std::getenv(name);
        saved.push_back({name, v ? v : "", v != nullptr});
    }
    const std::string start = GetCurrentDir();
    TempDir elsewhere("roots");
    struct Case {
        const char* Root; // MORVANTIS_ROOT, nullptr for none
        const char* Xdg;  // XDG_DATA_HOME, nullptr for none
        const char* Home; // HOME
        bool InElsewhere; // the current folder is the temporary one
        std::string Expected;
    };
    const std::string here = elsewhere.Path().string();
    const std::vector<Case> cases = {
        {"/r/one", "/x", "/h", false, "/r/one"},
        {"/r/two/", "/x", "/h", false, "/r/two"},
        {"rel", "/x", "/h", true, start + "/rel"},
        {nullptr, "/x/a", "/h", false, "/x/a/morvantis"},
        {nullptr, "/x/b", "/h", false, "/x/b/morvantis"},
        {nullptr, "xdg", "/h", false, start + "/xdg/morvantis"},
        {nullptr, "xdg", "/h", true, here + "/xdg/morvantis"},
        {nullptr, nullptr, "/home/u", false, "/home/u/.local/share/morvantis"},
        {nullptr, nullptr, "/home/v", false, "/home/v/.local/share/morvantis"},
        {"/r/one", "/x", "/h", false, "/r/one"},
    };
    // Neighbouring cases change one input at a time, and the last case repeats the first, so a
    // root kept from an earlier call fails the comparison.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Expected);
        ASSERT_TRUE(SetCurrentDir(c.InElsewhere ? here : start));
        // As the cases show, MORVANTIS_ROOT comes first with its trailing separator dropped. Then
        // comes XDG_DATA_HOME plus morvantis, then HOME plus .local/share/morvantis. A relative
        // XDG_DATA_HOME follows the current folder, while a relative root follows the start
        // folder.
        c.Root ? setenv("MORVANTIS_ROOT", c.Root, 1) : unsetenv("MORVANTIS_ROOT");
        c.Xdg ? setenv("XDG_DATA_HOME", c.Xdg, 1) : unsetenv("XDG_DATA_HOME");
        setenv("HOME", c.Home, 1);
        EXPECT_EQ(MorvantisRootPath(), c.Expected);
    }
    for (const Saved& s : saved)
        s.Set ? setenv(s.Name.c_str(), s.Value.c_str(), 1) : unsetenv(s.Name.c_str());
    ASSERT_TRUE(SetCurrentDir(start));
}

TEST(FileUtils, MasksIgnoreCase)
{
    struct Case {
        const char* name;
        const char* mask;
        bool match;
    } cases[] = {
        {"Photo.BMP", "*.bmp", true},
        {"photo.bmpx", "*.bmp", false},
        {"a.b", "?.?", true},
        {"ab.b", "?.?", false},
        {"README", "*.*", true},
        {"x", "*", true},
        {"Frame12.bmp", "frame*.BMP", true},
        {"aXbXc", "a*b*c", true},
        {"abc", "a*b*c*d", false},
        {"", "*", true},
        {"", "?", false},
    };
    // A mask must match the whole name: "?.?" needs exactly one character on each side, and "*"
    // matches an empty name where "?" does not.
    for (const auto& c : cases)
        EXPECT_EQ(MatchesMask(c.name, c.mask), c.match) << c.name << " " << c.mask;
    // A mask list is split at semicolons and matches when any one of its masks does.
    EXPECT_TRUE(MatchesMaskList("x.ICO", "*.bmp;*.ico;*.emf"));
    EXPECT_FALSE(MatchesMaskList("x.png", "*.bmp;*.ico"));
}

TEST(FileUtils, MoveFailsOnAnExistingTargetAndLeavesIt)
{
    TempDir t("base");
    std::string a = (t / "a.txt"), b = (t / "b.txt"), c = (t / "sub/c.txt");
    WriteText(a, "first");
    WriteText(b, "second");
    // MoveFile does not replace b: it fails with ERROR_ALREADY_EXISTS, and both files stay as they
    // were.
    EXPECT_FALSE(MoveFile(a, b));
    EXPECT_EQ(GetLastFileError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(ReadText(b), "second");
    EXPECT_TRUE(FileExists(a));
    ASSERT_TRUE(ForceDirectories((t / "sub/deeper/still")));
    // RenameFile moves a into the sub folder that ForceDirectories made above.
    EXPECT_TRUE(RenameFile(a, c));
    EXPECT_FALSE(FileExists(a));
    EXPECT_EQ(ReadText(c), "first");
    EXPECT_FALSE(MoveFile((t / "missing"), (t / "x")));
    EXPECT_EQ(GetLastFileError(), ERROR_FILE_NOT_FOUND);
}

TEST(FileUtils, MoveWorksAcrossFileSystems)
{
    TempDir shm("base", "/dev/shm");
    TempDir here("base", MORVANTIS_BINARY_DIR);
    struct stat s1, s2;
    // The move must cross devices. When /dev/shm is missing or lies on the same device as the
    // build folder, the test is skipped.
    if (shm.Path().empty() || ::stat(shm.Path().c_str(), &s1) != 0 || ::stat(here.Path().c_str(), &s2) != 0 ||
        s1.st_dev == s2.st_dev)
        GTEST_SKIP() << "no second file system here";
    std::string from = (shm / "prog"), to = (here / "prog");
    WriteText(from, std::string(100000, 'x'));
    ::chmod(from.c_str(), 0755);
    ASSERT_TRUE(MoveFile(from, to));
    EXPECT_FALSE(FileExists(from));
    EXPECT_EQ(FileSizeByName(to), 100000);
    EXPECT_EQ(::access(to.c_str(), X_OK), 0);
    WriteText(from, "again");
    // Across devices an existing target is also kept: the second move fails and the size stays
    // 100000.
    EXPECT_FALSE(MoveFile(from, to));
    EXPECT_EQ(FileSizeByName(to), 100000);
}

TEST(FileUtils, DeleteNeverThrowsAndCopyKeepsTheTargetWhole)
{
    TempDir t("base");
    EXPECT_FALSE(DeleteFile((t / "nothing")));
    EXPECT_FALSE(DeleteFile(""));
    EXPECT_FALSE(DeleteFile(t.Path().string())); // a folder is no file
    std::string a = (t / "a"), b = (t / "b");
    WriteText(a, "data");
    WriteText(b, "old");
    // With the third argument true an existing target is kept; with false it is overwritten.
    EXPECT_FALSE(CopyFile(a, b, true));
    EXPECT_EQ(ReadText(b), "old");
    EXPECT_TRUE(CopyFile(a, b, false));
    EXPECT_EQ(ReadText(b), "data");
    // A copy from a missing source fails and leaves the target's contents as they were.
    EXPECT_FALSE(CopyFile((t / "missing"), b, false));
    EXPECT_EQ(ReadText(b), "data");
    EXPECT_TRUE(DeleteFile(a));
    EXPECT_FALSE(FileExists(a));
    // A missing file reports -1 for its size and age instead of throwing.
    EXPECT_EQ(FileSizeByName(a), -1);
    EXPECT_EQ(FileAge(a), -1);
}

TEST(FileUtils, FindFirstListsByMaskAndAttributes)
{
    TempDir t("base");
    WriteText((t / "B.BMP"), "12345");
    WriteText((t / "a.bmp"), "1");
    WriteText((t / "c.gif"), "1");
    WriteText((t / ".hidden.bmp"), "1");
    fs::create_directory((t / "dir.bmp"));
    // Attribute 0 leaves out the hidden dot file and the folder. The expected names are in byte
    // order, so B.BMP comes before a.bmp.
    EXPECT_EQ(ListFiles((t / "*.bmp"), 0), (std::vector<std::string>{"B.BMP", "a.bmp"}));
    EXPECT_EQ(ListFiles((t / "*.bmp"), faAnyFile),
              (std::vector<std::string>{".hidden.bmp", "B.BMP", "a.bmp", "dir.bmp"}));
    TSearchRec rec;
    // A mask without wildcards still matches without regard to case, and it reports the name as
    // spelt on disk together with its size of five bytes.
    ASSERT_EQ(FindFirst((t / "b.bmp"), faAnyFile, rec), 0);
    EXPECT_EQ(rec.Name, "B.BMP");
    EXPECT_EQ(rec.Size, 5);
    EXPECT_EQ(FindNext(rec), ERROR_NO_MORE_FILES);
    FindClose(rec);
    EXPECT_EQ(FindFirst((t / "*.tif"), faAnyFile, rec), ERROR_FILE_NOT_FOUND);
    // A missing folder in the mask gives ERROR_PATH_NOT_FOUND, while a folder with no match gives
    // ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(FindFirst((t / "nodir/*.bmp"), faAnyFile, rec), ERROR_PATH_NOT_FOUND);
}

TEST(FileUtils, NamesBelowTheRootAreFoundWithoutRegardToCase)
{
    TempDir t("base");
    std::string root = (t / "root");
    ASSERT_TRUE(ForceDirectories(root + "/WINDOWS/Temp"));
    WriteText(root + "/WINDOWS/System.ini", "[boot]\r\n");
    WriteText((t / "Outside.txt"), "x");
    const char* old = std::getenv("MORVANTIS_ROOT");
    std::string saved = old ? old : "";
    setenv("MORVANTIS_ROOT", root.c_str(), 1);
    EXPECT_TRUE(FileExists(root + "/windows/SYSTEM.INI"));
    EXPECT_TRUE(DirectoryExists(root + "/Windows/TEMP"));
    // ResolvePathCase maps each existing part to its spelling on disk and keeps a new last name as
    // given.
    EXPECT_EQ(ResolvePathCase(root + "/windows/temp/New.bmp"), root + "/WINDOWS/Temp/New.bmp");
    EXPECT_FALSE(FileExists((t / "outside.txt"))); // the host's own rules outside the root
    {
        TFileStream f(root + "/WINDOWS/SYSTEM.INI", fmCreate); // the same file, not a second one
        f.WriteString("[Boot]\r\n");
    }
    // Only one ini file is listed, and it holds the new text, so the create wrote into System.ini
    // under its disk name.
    EXPECT_EQ(ListFiles(root + "/WINDOWS/*.ini", 0), std::vector<std::string>{"System.ini"});
    EXPECT_EQ(ReadText(root + "/WINDOWS/System.ini"), "[Boot]\r\n");
    if (old)
        setenv("MORVANTIS_ROOT", saved.c_str(), 1);
    else
        unsetenv("MORVANTIS_ROOT");
}

TEST(FileUtils, TheLastNameInAFolderSpeltAsOnDiskIsFoundWithoutRegardToCase)
{
    TempDir t("base");
    std::string root = (t / "root");
    ASSERT_TRUE(ForceDirectories(root + "/Program Files/Tool/Sub"));
    WriteText(root + "/Program Files/Tool/ReadMe.TXT", "x");
    const char* old = std::getenv("MORVANTIS_ROOT");
    std::string saved = old ? old : "";
    setenv("MORVANTIS_ROOT", root.c_str(), 1);
    const std::string tool = root + "/Program Files/Tool";
    const struct {
        std::string asked, found;
    } cases[] = {
        {tool + "/readme.txt", tool + "/ReadMe.TXT"},   // an existing file in another case
        {tool + "/New.txt", tool + "/New.txt"},         // a new file keeps its spelling
        {tool + "/SUB/", tool + "/Sub/"},               // a folder, with its trailing separator
        {tool + "/sub/New.txt", tool + "/Sub/New.txt"}, // a folder in another case on the way
        {tool + "/Missing/New.txt", tool + "/Missing/New.txt"},
        {root + "/program files/tool/README.txt", tool + "/ReadMe.TXT"},
    };
    // Each part is matched from the root down. A name that is not on disk, whether folder or file,
    // is kept as asked.
    for (const auto& c : cases)
        EXPECT_EQ(ResolvePathCase(c.asked), c.found) << c.asked;
    {
        TFileStream f(tool + "/README.TXT", fmCreate); // the same file, not a second one
        f.WriteString("y");
    }
    // After the create in another case, the folder still holds a single txt file under its old
    // spelling.
    EXPECT_EQ(ListFiles(tool + "/*.txt", 0), std::vector<std::string>{"ReadMe.TXT"});
    if (old)
        setenv("MORVANTIS_ROOT", saved.c_str(), 1);
    else
        unsetenv("MORVANTIS_ROOT");
}

TEST(FileUtils, ProgramParameters)
{
    // ParamStr(0) is the running test program, whose path contains base_. An index past the last
    // parameter gives an empty string rather than an error.
    EXPECT_NE(ParamStr(0).find("base_"), std::string::npos);
    EXPECT_GE(ParamCount(), 0);
    EXPECT_EQ(ParamStr(1000), "");
}
