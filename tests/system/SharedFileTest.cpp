/*
 * Checks that ReplaceFile swaps in new contents under the same name in one step, both with and
 * without flushing to disk. A reader that holds the old file open keeps reading the old bytes. The
 * first write takes the requested mode, while later writes keep the existing file's mode. A reader
 * thread loops over ReadWholeFile during 200 alternating replacements and must only ever see one
 * complete version. No temporary file may be left in the folder afterwards.
 */
#include "platform/system/SharedFile.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Lists a folder's entries without . and ..; a folder that cannot be opened gives an empty list.
std::vector<std::string> FolderNames(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

} // namespace

TEST(SharedFile, AReplacedFileIsWholeUnderItsNameAtEveryMoment)
{
    for (bool durable : {true, false}) {
        SCOPED_TRACE(durable ? "flushed" : "not flushed");
        testsupport::TempDir dir("shared");
        const std::string path = dir / "entry.win";
        const std::string shorter = "caption=X\n", longer = "caption=" + std::string(3000, 'm') + "\n";
        ASSERT_TRUE(ReplaceFile(path, shorter, 0640, durable));
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0640u);
        // The mode is changed by hand so the next replacement, which asks for 0600, can be seen to
        // keep 0604 instead.
        ASSERT_EQ(chmod(path.c_str(), 0604), 0);

        // A reader that has the old file open keeps reading the old bytes.
        int old = open(path.c_str(), O_RDONLY);
        ASSERT_GE(old, 0);
        ASSERT_TRUE(ReplaceFile(path, longer, 0600, durable));
        char buf[64] = {};
        EXPECT_EQ(pread(old, buf, sizeof buf, 0), ssize_t(shorter.size()));
        EXPECT_EQ(std::string(buf, shorter.size()), shorter);
        close(old);
        EXPECT_EQ(testsupport::ReadText(path), longer);
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0604u) << "the old file's mode is kept";

        // Readers meanwhile find one of the two files, whole, every time.
        std::atomic<bool> done{false};
        int torn = 0, reads = 0;
        std::thread reader([&] {
            while (!done) {
                std::string text;
                if (!ReadWholeFile(path, text, 1 << 16) || (text != shorter && text != longer))
                    ++torn;
                ++reads;
            }
        });
        for (int i = 0; i < 200; ++i)
            ASSERT_TRUE(ReplaceFile(path, i % 2 ? longer : shorter, 0600, durable));
        done = true;
        reader.join();
        EXPECT_EQ(torn, 0) << "of " << reads << " reads";
        EXPECT_EQ(testsupport::ReadText(path), longer);
        EXPECT_EQ(FolderNames(dir.Path().string()), std::vector<std::string>{"entry.win"})
            << "nothing is left beside it";
    }
}
