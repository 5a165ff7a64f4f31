#pragma once
// A main window on the private X server of XInput.h while another program, xclip, offers a file
// on the clipboard: the tests are skipped without Xvfb, xdotool or xclip, and xclip is ended
// after each test. The test program adds the xinput::DisplayEnvironment itself.

#include "platform/base/FileUtils.h"
#include "platform/system/Processes.h"
#include "tests/support/XInput.h"
#include "tests/viewer/ViewerFixture.h"
#include "viewer/Helpers.h"

#include <chrono>
#include <memory>
#include <string>
#include <thread>

class ClipboardOfferWindow : public ViewerWindow {
protected:
    // A test that extends it goes on only when !IsSkipped().
    void SetUp() override
    {
        if (!testsupport::xinput::DisplayEnvironment::Running() || !testsupport::HaveTool("xclip"))
            GTEST_SKIP() << "no Xvfb, xdotool or xclip";
        ViewerWindow::SetUp();
        ForceDirectories(GetWindowsDir() + "/Temp");
    }
    void TearDown() override
    {
        if (!testsupport::xinput::DisplayEnvironment::Running() || !testsupport::HaveTool("xclip"))
            return;
        ViewerWindow::TearDown();
        if (xclip_) {
            xclip_->Terminate();
            xclip_->WaitForExit(5000);
        }
    }

    // xclip offers the file on the clipboard in the given type until another owner comes.
    void Offer(const std::string& file, const std::string& type)
    {
        int error = 0;
        xclip_ = TProcess::Start(FindHostProgram("xclip"),
                                 {"-quiet", "-selection", "clipboard", "-t", type, "-i", file}, SW_HIDE, "", error);
        ASSERT_TRUE(xclip_);
        // Served once xclip itself lists the type among the clipboard's targets.
        for (int i = 0; i < 200; ++i) {
            if (testsupport::Run({"xclip", "-o", "-selection", "clipboard", "-t", "TARGETS"}).Output.find(type) !=
                std::string::npos)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        Application->ProcessMessages();
    }

    std::unique_ptr<TProcess> xclip_;
};
