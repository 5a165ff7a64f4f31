/*
 * Tests that embedded resources are found by name regardless of case, read as a memory block or a
 * stream, and written to disk as files. A missing name gives a false TResourceData, an
 * EResNotFound from TResourceStream, or a false write result that leaves no file behind. An
 * extracted program is expected to be executable and to run, and an existing read-only target is
 * expected to stay untouched.
 */
#include "platform/system/Resources.h"
#include "platform/base/FileUtils.h"
#include "platform/system/Processes.h"
#include "platform/system/WindowsInstall.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using testsupport::TempRoot;

TEST(Resources, EmbeddedFilesAreFoundWithoutRegardToCase)
{
    TResourceData hello = FindResourceData("hello");
    ASSERT_TRUE(hello);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(hello.Data), hello.Size),
              testsupport::ReadText(std::string(MORVANTIS_FIXTURES) + "/system/hello.txt"));
    EXPECT_TRUE(FindResourceData("ArgvChild"));
    // A name with no embedded resource gives a false result rather than throwing.
    EXPECT_FALSE(FindResourceData("Rastovo"));
    TResourceStream s("HELLO");
    EXPECT_EQ(s.Size(), int64_t(hello.Size));
    try {
        TResourceStream missing("WPG");
        FAIL();
    } catch (const EResNotFound& e) {
        EXPECT_EQ(e.Message(), "Resource WPG not found");
    }
}

TEST(Resources, ExtractedProgramsRun)
{
    TempRoot root;
    std::string exe = GetTempDirectory() + "/Child.exe";
    // Written with the last argument true, the file is then expected to carry the owner execute
    // bit, 0100, checked below.
    ASSERT_TRUE(WriteResourceToFile("argvchild", exe, true));
    struct stat st;
    ASSERT_EQ(stat(exe.c_str(), &st), 0);
    EXPECT_NE(st.st_mode & 0100, 0u);
    std::string out = root.base + "/argv.txt";
    setenv("ARGV_CHILD_OUT", out.c_str(), 1);
    unsetenv("ARGV_CHILD_EXIT");
    int error;
    auto p = TProcess::Start(exe, {"x"}, SW_HIDE, "", error);
    ASSERT_TRUE(p) << error;
    ASSERT_TRUE(p->WaitForExit(10000));
    EXPECT_EQ(testsupport::ReadText(out), "show=0\narg=x\n");
    // Writing again replaces the file even while it is a program on disk.
    EXPECT_TRUE(WriteResourceToFile("ArgvChild", exe, true));
}

TEST(Resources, AReadOnlyFileIsNotReplaced)
{
    TempRoot root;
    std::string file = GetTempDirectory() + "/hello.txt";
    testsupport::WriteText(file, "old");
    chmod(file.c_str(), 0444);
    EXPECT_FALSE(WriteResourceToFile("hello", file, false));
    EXPECT_EQ(testsupport::ReadText(file), "old");
    // Nothing is created when the name has no resource, and a target whose folder does not exist
    // fails as well.
    EXPECT_FALSE(WriteResourceToFile("nothing", GetTempDirectory() + "/x", false));
    EXPECT_FALSE(FileExists(GetTempDirectory() + "/x"));
    EXPECT_FALSE(WriteResourceToFile("hello", root.base + "/no/folder/x", false));
}
