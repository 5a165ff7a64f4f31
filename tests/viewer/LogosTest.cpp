// Boot logos from the picture on show: the logo file on a root playing Windows 98, numbered
// backups that never replace each other, the header patch, undo byte for byte, and the
// "SystemLogo.sys" sub-menu only on Windows 98.

#include "platform/base/FileUtils.h"
#include "platform/system/WindowsInstall.h"
#include "tests/viewer/ViewerFixture.h"
#include "viewer/Helpers.h"

using namespace testsupport;

namespace {

class Logos : public ViewerWindow {
protected:
    void SetUp() override
    {
        ViewerWindow::SetUp();
        ForceDirectories(GetWindowsDir() + "/Temp");
    }

    // A 24-bit picture of that size, green with a red pixel at (1, 1).
    std::string Picture(const std::string& name, int w, int h)
    {
        TBitmap b;
        b.SetPixelFormat(pf24bit);
        b.SetSize(w, h);
        b.Canvas().Brush().SetColor(clGreen);
        b.Canvas().FillRect(Rect(0, 0, w, h));
        b.SetPixelColor(1, 1, clRed);
        std::string path = dir / name;
        b.SaveToFile(path);
        return path;
    }

    static uint32_t U32(const std::vector<uint8_t>& b, size_t at)
    {
        return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
    }
};

} // namespace

TEST_F(Logos, OnWindows98TheLogoIsLaidOutBackedUpUnderTheNextNumberAndUndoneByteForByte)
{
    SetWindowsIdentity(VER_PLATFORM_WIN32_WINDOWS, "Microsoft Windows 98");
    std::string logo = MorvantisRoot() + "/Logo";
    WriteText(logo + ".bmp", "a bitmap of the user's");
    Answer("OK\nOK\nOK\n");
    Open(Picture("p.bmp", 200, 100));
    EXPECT_TRUE(ViewForm->Logosys1->Visible());

    // No logo yet: none is backed up and no undo is offered.
    ViewForm->Desktop1Click(ViewForm->StartUpLogo1);
    ASSERT_TRUE(FileExists(logo + ".sys"));
    std::vector<uint8_t> first = ReadAll(logo + ".sys");
    ASSERT_GT(first.size(), 1078u);
    EXPECT_EQ(first[0], 'B');
    EXPECT_EQ(U32(first, 18), 300u); // shrunk to 300 x 400 after the centring on the screen
    EXPECT_EQ(U32(first, 22), 400u);
    EXPECT_EQ(first[28], 8); // 8 bits
    EXPECT_FALSE(FileExists(logo + "1.sys"));
    EXPECT_FALSE(ViewForm->Undo1->Visible());
    EXPECT_NE(Log().find("text=Your " + logo + ".sys will look like this.\tbuttons"), std::string::npos) << Log();
    EXPECT_EQ(ViewForm->Left(), 0);
    EXPECT_EQ(ViewForm->Width(), 1024);
    RunResult id = testsupport::Run({"identify", "-format", "%w %h", logo + ".sys"});
    EXPECT_EQ(id.Output, "300 400");

    // The second run keeps the first logo as Logo1.sys and says so; a Logo2.sys already there
    // would not be touched by a third.
    ViewForm->Desktop1Click(ViewForm->StartUpLogo1);
    EXPECT_EQ(ReadAll(logo + "1.sys"), first);
    EXPECT_EQ(LogoSysFile, logo + "1");
    EXPECT_NE(Log().find("Old " + logo + ".sys renamed as \\n\\r" + logo + "1.sys."), std::string::npos) << Log();
    EXPECT_TRUE(ViewForm->Undo1->Visible());
    EXPECT_EQ(ViewForm->Undo1->Caption(), "Undo SystemLogo");
    std::vector<uint8_t> second = ReadAll(logo + ".sys");
    WriteText(logo + "2.sys", "an older backup");
    ViewForm->Desktop1Click(ViewForm->StartUpLogo1);
    EXPECT_EQ(ReadText(logo + "2.sys"), "an older backup");
    EXPECT_EQ(ReadAll(logo + "3.sys"), second);

    ViewForm->Desktop1Click(ViewForm->Undo1);
    EXPECT_EQ(ReadAll(logo + ".sys"), second);
    EXPECT_FALSE(FileExists(logo + "3.sys"));
    EXPECT_EQ(ReadAll(logo + "1.sys"), first);
    EXPECT_EQ(LogoSysFile, "");
    EXPECT_FALSE(ViewForm->Undo1->Visible());
    EXPECT_EQ(ReadText(logo + ".bmp"), "a bitmap of the user's");
}

TEST_F(Logos, ALogoBesidePictureAsksForTheHeaderPatchAndA320x400PictureKeepsItsLayout)
{
    SetWindowsIdentity(VER_PLATFORM_WIN32_WINDOWS, "Microsoft Windows 98");
    Answer("OK\nOK\n");
    WriteText(dir / "Logo.sys", "a logo beside the picture");
    Open(Picture("p.bmp", 320, 200));
    ViewForm->Desktop1Click(ViewForm->ShutDownLogo1);
    std::vector<uint8_t> b = ReadAll(GetWindowsDir() + "/Logos.sys");
    ASSERT_GT(b.size(), 67u);
    EXPECT_EQ(U32(b, 18), 320u);
    EXPECT_EQ(U32(b, 22), 200u);
    EXPECT_EQ(b[28], 8);
    EXPECT_EQ(b[50], 236);
    EXPECT_EQ(b[51], 0);
    EXPECT_EQ(b[66], 2);
}

TEST_F(Logos, OnTheNtFamilyTheLogoKeepsThePicturesSizeAndTheSubMenuIsHidden)
{
    SetWindowsIdentity(VER_PLATFORM_WIN32_NT, "Microsoft Windows XP");
    Answer("OK\n");
    Open(Picture("p.bmp", 200, 100));
    EXPECT_FALSE(ViewForm->Logosys1->Visible());
    ViewForm->Desktop1Click(ViewForm->ReBootLogo1);
    std::vector<uint8_t> b = ReadAll(GetWindowsDir() + "/Logow.sys");
    ASSERT_GT(b.size(), 54u);
    EXPECT_EQ(U32(b, 18), 200u);
    EXPECT_EQ(U32(b, 22), 100u);
    EXPECT_EQ(b[28], 8);
}

TEST_F(Logos, UndoSystemLogoAfterAnOperationAlsoReopensThePictureItsCopyHolds)
{
    SetWindowsIdentity(VER_PLATFORM_WIN32_NT, "Microsoft Windows XP");
    const std::string logo = GetWindowsDir() + "/Logow";
    WriteText(logo + ".sys", "the user's own logo");
    Answer("OK\n");
    const std::string file = Picture("p.bmp", 200, 100);
    Open(file);
    // Flipped upside down, the red pixel at (1, 1) goes to the bottom row.
    ViewForm->Desktop1Click(ViewForm->Vertikal1);
    ASSERT_EQ(ViewForm->UndoSource, file);
    ViewForm->Desktop1Click(ViewForm->ReBootLogo1);
    ASSERT_EQ(ViewForm->Undo1->Caption(), "Undo SystemLogo");
    ViewForm->Desktop1Click(ViewForm->Undo1);
    EXPECT_EQ(ReadText(logo + ".sys"), "the user's own logo");
    EXPECT_EQ(CurrentFileName, file);
    EXPECT_EQ(ViewForm->Image1->Picture().Bitmap().Canvas().Pixel(1, 1) & 0xFFFFFF, clRed);
    EXPECT_EQ(Log().find("Cannot undo"), std::string::npos) << Log();
}
