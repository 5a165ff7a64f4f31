#include "platform/base/Exceptions.h"
#include "platform/base/FileUtils.h"
#include "platform/base/Masks.h"
#include "platform/base/Streams.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class TempDir {
public:
    explicit TempDir(const char* base = nullptr)
    {
        std::string tmpl = std::string(base ? base : (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp")) +
                           "/morvantis-base-XXXXXX";
        char* p = mkdtemp(tmpl.data());
        if (p)
            path = p;
    }
    ~TempDir()
    {
        if (!path.empty())
            fs::remove_all(path);
    }
    std::string path;
};

void writeFile(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

std::string readFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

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
    for (const auto& c : cases) {
        EXPECT_EQ(ExtractFilePath(c.name), c.path) << c.name;
        EXPECT_EQ(ExtractFileDir(c.name), c.dir) << c.name;
        EXPECT_EQ(ExtractFileName(c.name), c.file) << c.name;
        EXPECT_EQ(ExtractFileExt(c.name), c.ext) << c.name;
    }
    EXPECT_EQ(ChangeFileExt("/p/Logo.sys", ".bmp"), "/p/Logo.bmp");
    EXPECT_EQ(ChangeFileExt("/p.d/Logo", ".bmp"), "/p.d/Logo.bmp");
    EXPECT_EQ(IncludeTrailingPathDelimiter("/a"), "/a/");
    EXPECT_EQ(IncludeTrailingPathDelimiter("/a/"), "/a/");
    EXPECT_EQ(ExcludeTrailingPathDelimiter("/a//"), "/a");
    EXPECT_EQ(ExcludeTrailingPathDelimiter("/"), "/");
    EXPECT_EQ(ExpandFileName("/a/./b/../c"), "/a/c");
}

TEST(FileUtils, MasksIgnoreCase)
{
    struct Case {
        const char* name;
        const char* mask;
        bool match;
    } cases[] = {
        {"Photo.BMP", "*.bmp", true},  {"photo.bmpx", "*.bmp", false}, {"a.b", "?.?", true},
        {"ab.b", "?.?", false},        {"README", "*.*", true},        {"x", "*", true},
        {"Frame12.bmp", "frame*.BMP", true}, {"aXbXc", "a*b*c", true}, {"abc", "a*b*c*d", false},
        {"", "*", true},               {"", "?", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MatchesMask(c.name, c.mask), c.match) << c.name << " " << c.mask;
    EXPECT_TRUE(MatchesMaskList("x.ICO", "*.bmp;*.ico;*.emf"));
    EXPECT_FALSE(MatchesMaskList("x.png", "*.bmp;*.ico"));
}

TEST(FileUtils, MoveFailsOnAnExistingTargetAndLeavesIt)
{
    TempDir t;
    std::string a = t.path + "/a.txt", b = t.path + "/b.txt", c = t.path + "/sub/c.txt";
    writeFile(a, "first");
    writeFile(b, "second");
    EXPECT_FALSE(MoveFile(a, b));
    EXPECT_EQ(GetLastFileError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(readFile(b), "second");
    EXPECT_TRUE(FileExists(a));
    ASSERT_TRUE(ForceDirectories(t.path + "/sub/deeper/still"));
    EXPECT_TRUE(RenameFile(a, c));
    EXPECT_FALSE(FileExists(a));
    EXPECT_EQ(readFile(c), "first");
    EXPECT_FALSE(MoveFile(t.path + "/missing", t.path + "/x"));
    EXPECT_EQ(GetLastFileError(), ERROR_FILE_NOT_FOUND);
}

TEST(FileUtils, MoveWorksAcrossFileSystems)
{
    TempDir shm("/dev/shm");
    TempDir here(MORVANTIS_BINARY_DIR);
    struct stat s1, s2;
    if (shm.path.empty() || ::stat(shm.path.c_str(), &s1) != 0 || ::stat(here.path.c_str(), &s2) != 0 ||
        s1.st_dev == s2.st_dev)
        GTEST_SKIP() << "no second file system here";
    std::string from = shm.path + "/prog", to = here.path + "/prog";
    writeFile(from, std::string(100000, 'x'));
    ::chmod(from.c_str(), 0755);
    ASSERT_TRUE(MoveFile(from, to));
    EXPECT_FALSE(FileExists(from));
    EXPECT_EQ(FileSizeByName(to), 100000);
    EXPECT_EQ(::access(to.c_str(), X_OK), 0);
    writeFile(from, "again");
    EXPECT_FALSE(MoveFile(from, to));
    EXPECT_EQ(FileSizeByName(to), 100000);
}

TEST(FileUtils, DeleteNeverThrowsAndCopyKeepsTheTargetWhole)
{
    TempDir t;
    EXPECT_FALSE(DeleteFile(t.path + "/nothing"));
    EXPECT_FALSE(DeleteFile(""));
    EXPECT_FALSE(DeleteFile(t.path));   // a folder is no file
    std::string a = t.path + "/a", b = t.path + "/b";
    writeFile(a, "data");
    writeFile(b, "old");
    EXPECT_FALSE(CopyFile(a, b, true));
    EXPECT_EQ(readFile(b), "old");
    EXPECT_TRUE(CopyFile(a, b, false));
    EXPECT_EQ(readFile(b), "data");
    EXPECT_FALSE(CopyFile(t.path + "/missing", b, false));
    EXPECT_EQ(readFile(b), "data");
    EXPECT_TRUE(DeleteFile(a));
    EXPECT_FALSE(FileExists(a));
    EXPECT_EQ(FileSizeByName(a), -1);
    EXPECT_EQ(FileAge(a), -1);
}

TEST(FileUtils, FindFirstListsByMaskAndAttributes)
{
    TempDir t;
    writeFile(t.path + "/B.BMP", "12345");
    writeFile(t.path + "/a.bmp", "1");
    writeFile(t.path + "/c.gif", "1");
    writeFile(t.path + "/.hidden.bmp", "1");
    fs::create_directory(t.path + "/dir.bmp");
    EXPECT_EQ(ListFiles(t.path + "/*.bmp", 0), (std::vector<std::string>{"B.BMP", "a.bmp"}));
    EXPECT_EQ(ListFiles(t.path + "/*.bmp", faAnyFile),
              (std::vector<std::string>{".hidden.bmp", "B.BMP", "a.bmp", "dir.bmp"}));
    TSearchRec rec;
    ASSERT_EQ(FindFirst(t.path + "/b.bmp", faAnyFile, rec), 0);
    EXPECT_EQ(rec.Name, "B.BMP");
    EXPECT_EQ(rec.Size, 5);
    EXPECT_EQ(FindNext(rec), ERROR_NO_MORE_FILES);
    FindClose(rec);
    EXPECT_EQ(FindFirst(t.path + "/*.tif", faAnyFile, rec), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(FindFirst(t.path + "/nodir/*.bmp", faAnyFile, rec), ERROR_PATH_NOT_FOUND);
}

TEST(FileUtils, NamesBelowTheRootAreFoundWithoutRegardToCase)
{
    TempDir t;
    std::string root = t.path + "/root";
    ASSERT_TRUE(ForceDirectories(root + "/WINDOWS/Temp"));
    writeFile(root + "/WINDOWS/System.ini", "[boot]\r\n");
    writeFile(t.path + "/Outside.txt", "x");
    const char* old = std::getenv("MORVANTIS_ROOT");
    std::string saved = old ? old : "";
    setenv("MORVANTIS_ROOT", root.c_str(), 1);
    EXPECT_TRUE(FileExists(root + "/windows/SYSTEM.INI"));
    EXPECT_TRUE(DirectoryExists(root + "/Windows/TEMP"));
    EXPECT_EQ(ResolvePathCase(root + "/windows/temp/New.bmp"), root + "/WINDOWS/Temp/New.bmp");
    EXPECT_FALSE(FileExists(t.path + "/outside.txt"));   // the host's own rules outside the root
    {
        TFileStream f(root + "/WINDOWS/SYSTEM.INI", fmCreate);   // the same file, not a second one
        f.WriteString("[Boot]\r\n");
    }
    EXPECT_EQ(ListFiles(root + "/WINDOWS/*.ini", 0), std::vector<std::string>{"System.ini"});
    EXPECT_EQ(readFile(root + "/WINDOWS/System.ini"), "[Boot]\r\n");
    if (old)
        setenv("MORVANTIS_ROOT", saved.c_str(), 1);
    else
        unsetenv("MORVANTIS_ROOT");
}

TEST(FileUtils, ProgramParameters)
{
    EXPECT_NE(ParamStr(0).find("base_"), std::string::npos);
    EXPECT_GE(ParamCount(), 0);
    EXPECT_EQ(ParamStr(1000), "");
}
