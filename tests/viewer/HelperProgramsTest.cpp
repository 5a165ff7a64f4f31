// The helper programs the viewer carries inside itself: only a program written just now is
// started, never a file of that name left in the Temp folder; the TIFF converter's bitmap
// tells the Info menu its depth. This test program embeds the real TIFF converter.

#include "platform/base/FileUtils.h"
#include "platform/system/WindowsInstall.h"
#include "tests/viewer/ViewerFixture.h"
#include "viewer/Embedded.h"

#include <filesystem>

namespace fs = std::filesystem;
using namespace testsupport;

namespace {
const fs::perms ReadOnlyProgram = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                  fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec;

std::string Temp() { return GetWindowsDir() + "/Temp/"; }
} // namespace

TEST_F(ViewerWindow, ExtractResourceIsTrueOnlyForAFileWrittenNow)
{
    ForceDirectories(Temp());
    std::string program = Temp() + "Rastovo.exe";
    // A read-only file of that name stays, and is no success.
    WriteText(program, "old");
    fs::permissions(program, ReadOnlyProgram);
    EXPECT_FALSE(ExtractResource("Rastovo", program));
    EXPECT_EQ(ReadText(program), "old");
    // A writable one is replaced by the embedded program, which can run.
    fs::permissions(program, ReadOnlyProgram | fs::perms::owner_write);
    EXPECT_TRUE(ExtractResource("Rastovo", program));
    EXPECT_GT(FileSize(program), 1000);
    EXPECT_TRUE((fs::status(program).permissions() & fs::perms::owner_exec) != fs::perms::none);
    // A name the program does not carry writes nothing.
    EXPECT_FALSE(ExtractResource("NoSuchResource", Temp() + "None.exe"));
    EXPECT_FALSE(fs::exists(Temp() + "None.exe"));
}

TEST_F(ViewerWindow, AConverterLeftInTheTempFolderIsNeverStarted)
{
    ForceDirectories(Temp());
    std::string tif = (dir.Path() / "picture.tif").string();
    ASSERT_EQ(testsupport::Run({"convert", "-size", "20x10", "xc:red", tif}).ExitCode, 0);
    std::string wpg = (dir.Path() / "drawing.wpg").string();
    WriteText(wpg, "not a WordPerfect graphic");
    struct Case {
        const char* program;
        std::string file;
        const char* message;
    } cases[] = {
        {"Rastovo.exe", tif, "Unknow Tiff Format!!"},
        {"Wpg.exe", wpg, "Unknow File Format!!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        // Someone else's program under the converter's name, which the viewer cannot replace.
        std::string stale = Temp() + c.program;
        std::string mark = Temp() + "stale-ran";
        WriteText(stale, "#!/bin/sh\necho ran > \"" + mark + "\"\n");
        fs::permissions(stale, ReadOnlyProgram);
        Answer("");
        Open(c.file);
        EXPECT_FALSE(fs::exists(mark));
        EXPECT_NE(Log().find(c.message), std::string::npos) << Log();
        fs::remove(stale);
    }
}

TEST_F(ViewerWindow, TheInfoMenuTellsTheDepthOfTheConvertedTiff)
{
    struct Case {
        const char* type;
        const char* text;
    } cases[] = {{"TrueColor", "24 Bit True Colors"}, {"Grayscale", "8 Bit 256 Colors"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        std::string tif = (dir.Path() / (std::string(c.type) + ".tif")).string();
        ASSERT_EQ(testsupport::Run({"convert", "-size", "20x10", "gradient:red-blue", "-type", c.type, "-depth", "8",
                                    "-compress", "none", tif})
                      .ExitCode,
                  0);
        Open(tif);
        ASSERT_EQ(ViewForm->Image1->Picture().Width(), 20) << Log();
        EXPECT_TRUE(ViewForm->BitCount1->Visible());
        EXPECT_EQ(ViewForm->BitCount1->Caption(), c.text);
        EXPECT_EQ(ViewForm->Format1->Caption(), "Format = 20 x 10  (.tif)");
    }
}
