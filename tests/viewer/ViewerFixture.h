#pragma once
// A fresh main window for every test: its own emulated root, its own automation script, the
// shared state of the main window's units reset, and the window freed afterwards. The screen
// plays 1024 x 768 at 24 bits.

#include "gif/GifPicture.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Graphic.h"
#include "platform/graphics/Metafile.h"
#include "platform/ui/Forms.h"
#include "tests/support/TestSupport.h"
#include "viewer/Ants.h"
#include "viewer/BGForm.h"
#include "viewer/GifUnit.h"
#include "viewer/GraphConv.h"
#include "viewer/JpgUnit.h"
#include "viewer/Main.h"
#include "viewer/ResizeUnit.h"
#include "viewer/RotateUnit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

class ViewerWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        Application->Initialize();
        RegisterStandardGraphicFormats();
        RegisterMetafileFormats();
        RegisterGifPicture();
        // The application's main form stays this one, so that closing a main window under test
        // does not end the application.
        static TForm* keeper = nullptr;
        if (!keeper)
            Application->CreateForm(keeper);
    }

    void SetUp() override
    {
        setenv("MORVANTIS_SCREEN", "1024x768x24", 1);
        setenv("MORVANTIS_AUTOMATION", Script().c_str(), 1);
        CurrentFileName.clear();
        CurrentExt.clear();
        FitRatioX = FitRatioY = 0;
        FitFactor = 100;
        CloseAll = PlotFilePending = IsMetafile = SlideShowOn = false;
        LogoSysFile.clear();
        PictureExt.clear();
        PicturePixelFormat = pf8bit;
        AnimatedPicture = TransparentGif = QuietConvert = false;
        AntsCanvas = nullptr;
        AntsWnd = 0;
        AntsPhase = 0;
        AntsX1 = AntsY1 = AntsX2 = AntsY2 = 0;
        AntsRect = TRect{};
        CropSelLeft = CropSelTop = CropSelWidth = CropSelHeight = 0;
        Application->CreateForm(ViewForm);
        Application->CreateForm(RotateForm);
        Application->CreateForm(ResizeForm);
        Application->CreateForm(GifForm);
        Application->CreateForm(JpgForm);
        Application->CreateForm(BGForm);
        ScreenDepth = 24;
    }

    void TearDown() override
    {
        // A playing animation stops before its window goes.
        ViewForm->Image1->Picture().SetGraphic(nullptr);
        delete ViewForm;
        delete RotateForm;
        delete ResizeForm;
        delete GifForm;
        delete JpgForm;
        delete BGForm;
        ViewForm = nullptr;
        RotateForm = nullptr;
        ResizeForm = nullptr;
        GifForm = nullptr;
        JpgForm = nullptr;
        BGForm = nullptr;
        unsetenv("MORVANTIS_AUTOMATION");
    }

    std::string Script() const { return dir / "script"; }
    std::string Log() const { return testsupport::ReadText(Script() + ".log"); }
    // A new script, read from its first answer on.
    void Answer(const std::string& lines) const
    {
        testsupport::WriteText(Script(), lines);
        std::filesystem::remove(Script() + ".pos");
    }

    // A white bitmap file of that size and depth in the test's folder.
    std::string Bitmap(const std::string& name, int w, int h, TPixelFormat format) const
    {
        TBitmap b;
        b.SetPixelFormat(format);
        b.SetSize(w, h);
        std::string path = dir / name;
        b.SaveToFile(path);
        return path;
    }

    // A 24-bit bitmap file of 40 x 30 pixels in the test's folder, red on its left half and blue
    // on its right.
    std::string Halves(const std::string& name) const
    {
        TBitmap b;
        b.SetPixelFormat(pf24bit);
        b.SetSize(40, 30);
        b.Canvas().Brush().SetColor(clRed);
        b.Canvas().FillRect(Rect(0, 0, 20, 30));
        b.Canvas().Brush().SetColor(clBlue);
        b.Canvas().FillRect(Rect(20, 0, 40, 30));
        std::string path = dir / name;
        b.SaveToFile(path);
        return path;
    }

    static void Open(const std::string& path)
    {
        CurrentFileName = path;
        ViewForm->CheckFile();
    }

    testsupport::TempRoot root;
    testsupport::TempDir dir{"viewer"};
};
