#pragma once
// Shared set-up of the tests of the picture operations and conversions: one emulated root and
// automation script for the test program, the picture formats and the option windows the
// operations show, and a fresh image control with the shared state reset for every test.

#include "gif/GifPicture.h"
#include "platform/base/FileUtils.h"
#include "platform/graphics/Graphic.h"
#include "platform/graphics/Metafile.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"
#include "tests/support/TestSupport.h"
#include "viewer/GifUnit.h"
#include "viewer/GraphConv.h"
#include "viewer/Helpers.h"
#include "viewer/JpgUnit.h"
#include "viewer/ResizeUnit.h"
#include "viewer/RotateUnit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

class PictureOperationsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        root_ = new testsupport::TempRoot;
        setenv("MORVANTIS_AUTOMATION", (root_->base + "/answers.txt").c_str(), 1);
        setenv("MORVANTIS_SCREEN", "1024x768x24", 1);
        Application->Initialize();
        RegisterStandardGraphicFormats();
        RegisterMetafileFormats();
        RegisterGifPicture();
        Application->CreateForm(RotateForm);
        Application->CreateForm(ResizeForm);
        Application->CreateForm(GifForm);
        Application->CreateForm(JpgForm);
    }
    static void TearDownTestSuite()
    {
        delete root_;
        root_ = nullptr;
    }
    void SetUp() override
    {
        ForceDirectories(GetWindowsDir() + "/Temp");
        Answer("");
        image_ = std::make_unique<TImage>(nullptr);
        PictureExt = ".BMP";
        PicturePixelFormat = pf24bit;
        QuietConvert = TransparentGif = AnimatedPicture = false;
        GifSavedBytes = 0;
    }

    static std::string Temp(const std::string& name) { return GetWindowsDir() + "/Temp/" + name; }
    // A new script, read from its first answer on, with an empty log.
    static void Answer(const std::string& script)
    {
        testsupport::WriteText(root_->base + "/answers.txt", script);
        DeleteFile(root_->base + "/answers.txt.pos");
        DeleteFile(root_->base + "/answers.txt.log");
    }
    static std::string Log() { return testsupport::ReadText(root_->base + "/answers.txt.log"); }

    static inline testsupport::TempRoot* root_ = nullptr;
    std::unique_ptr<TImage> image_;
};
