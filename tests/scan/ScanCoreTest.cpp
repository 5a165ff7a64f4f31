// The scan core linked alone, as a program that only scans links it: a page is scanned and
// written with no GUI library in the process, and what the program with windows shows in its
// message boxes (a scan that gave no picture, no source to choose) reaches standard error.

#include "platform/scan/Twain.h"

#include "platform/graphics/Bitmap.h"
#include "platform/system/IniFiles.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using namespace testsupport;

namespace {

class ScanCore : public ::testing::Test {
protected:
    // SANE reads SANE_CONFIG_DIR once a process, so every test shares one folder.
    static TempDir& Conf()
    {
        static TempDir conf("sanecore");
        return conf;
    }
    void SetUp() override
    {
        setenv("SANE_CONFIG_DIR", conf.Path().c_str(), 1);
        WriteText(conf / "dll.conf", "test\n");
    }
    void TearDown() override { unsetenv("SANE_CONFIG_DIR"); }
    void Settings(const std::string& lines)
    {
        WriteText(conf / "test.conf", "number_of_devices 2\ntest-picture \"Color pattern\"\n"
                                      "resolution 50.0\ntl_x 0.0\ntl_y 0.0\nbr_x 30.0\nbr_y 20.0\n" +
                                          lines);
    }

    TempRoot root;
    TempDir& conf = Conf();
};

TEST_F(ScanCore, ScansAndWritesWithoutQt)
{
    Settings("mode Color\ndepth 8\n");
    testing::internal::CaptureStderr();
    ASSERT_EQ(TWAIN_LoadSourceManager(), 1);
    HDIB h = TWAIN_AcquireNative(0, TWAIN_ANYTYPE);
    ASSERT_GT(h, 0);
    const std::string file = root.base + "/Scan.bmp";
    EXPECT_EQ(TWAIN_WriteNativeToFilename(h, file), 0);
    TWAIN_FreeNative(h);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    TBitmap scan;
    scan.LoadFromFile(file);
    EXPECT_EQ(scan.BitsPerPixel(), 24);
    EXPECT_EQ(scan.Width(), 59); // 30 x 20 mm at 50 dpi
    EXPECT_EQ(scan.Height(), 39);
    for (const std::string& name : LoadedLibraries())
        EXPECT_EQ(name.find("libQt6"), std::string::npos) << name;
}

TEST_F(ScanCore, MessagesGoToStandardError)
{
    Settings("mode Color\ndepth 8\nread-status-code \"SANE_STATUS_JAMMED\"\n");
    testing::internal::CaptureStderr();
    EXPECT_EQ(TWAIN_AcquireNative(0, TWAIN_ANYTYPE), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Scanner: The scan failed: Document feeder jammed. No picture was taken.\n");

    // No windows, so no source can be chosen: the call says so, and an earlier choice stays.
    WriteProfileString("TWAIN", "Default Source", "test:1");
    testing::internal::CaptureStderr();
    EXPECT_EQ(TWAIN_SelectImageSource(0), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Scanner: No source can be chosen: this program has no windows.\n");
    EXPECT_EQ(GetProfileString("TWAIN", "Default Source", ""), "test:1");

    WriteProfileString("TWAIN", "Default Source", "test:7");
    testing::internal::CaptureStderr();
    EXPECT_EQ(TWAIN_AcquireNative(0, TWAIN_ANYTYPE), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("Scanner: The scanner test:7 cannot be opened: ", 0), 0u);
}

} // namespace
