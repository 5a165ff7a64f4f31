/*
 * Tests the emulated window list in three settings: windows registered in this process, windows
 * owned by a helper child process, and entries left behind by processes that have ended. Lookups
 * by class or caption ignore case, and an empty class or caption is not used as a filter.
 * SendMessageTimeout reports Answered with the handler's result, TimedOut when the owner does not
 * reply within the limit, or NoWindow when the handle is gone.
 */
#include "platform/system/WindowList.h"
#include "platform/base/FileUtils.h"
#include "platform/system/Processes.h"
#include "platform/system/WindowsInstall.h"
#include "tests/support/TestSupport.h"
#include "tests/system/TestApp.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <unistd.h>

using testsupport::TempRoot;

namespace {

// Starts the window helper and waits until its window is there.
std::unique_ptr<TProcess> startWindow(const std::string& caption, const std::string& mode, HWND& wnd)
{
    int error;
    auto p = TProcess::Start(WINDOW_CHILD, {caption, mode}, SW_HIDE, "", error);
    wnd = 0;
    // Polls every 10 ms for at most 500 rounds, about five seconds, and stops early once the
    // window appears or the child exits. wnd stays 0 on failure, so callers check it as well as
    // the process.
    for (int i = 0; p && i < 500 && !wnd && p->Running(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        wnd = FindWindow("", caption);
    }
    return p;
}

} // namespace

TEST(WindowList, WindowsOfThisProcessAreFoundAndAnswer)
{
    TempRoot root;
    // The Qt application object is created before the window is registered, and only once per test
    // program.
    TestApplication();
    std::string got;
    HWND wnd = RegisterWindow("TViewForm", "Morvantis", [&](unsigned msg, intptr_t w, const std::string& text) {
        got = std::to_string(msg) + ":" + std::to_string(w) + ":" + text;
        return intptr_t(7);
    });
    ASSERT_NE(wnd, 0);
    EXPECT_EQ(FindWindow("", "MORVANTIS"), wnd);
    EXPECT_EQ(FindWindow("tviewform", ""), wnd);
    EXPECT_EQ(FindWindow("TOther", "Morvantis"), 0);
    intptr_t result = 0;
    // The message reaches the handler in this process, which records its number, word argument and
    // text, then answers 7.
    EXPECT_EQ(SendMessageTimeout(wnd, WM_WININICHANGE, 0, "PrinterPorts", 500, &result), TSendResult::Answered);
    EXPECT_EQ(result, 7);
    EXPECT_EQ(got, std::to_string(WM_WININICHANGE) + ":0:PrinterPorts");
    // While the caption is "X" the window is not found under its title.
    SetWindowCaption(wnd, "X");
    EXPECT_EQ(FindWindow("", "Morvantis"), 0);
    SetWindowCaption(wnd, "Morvantis");
    EXPECT_TRUE(IsWindow(wnd));
    UnregisterWindow(wnd);
    EXPECT_FALSE(IsWindow(wnd));
    EXPECT_EQ(FindWindow("", "Morvantis"), 0);
    EXPECT_EQ(SendMessageTimeout(wnd, WM_CLOSE, 0, "", 200, &result), TSendResult::NoWindow);
}

TEST(WindowList, CloseRequestsToAnotherProcessGetAnAnswerOrTimeOut)
{
    TempRoot root;
    // MorvantisRoot creates the root, as the install tests check, before the helper is started
    // under it.
    MorvantisRoot();
    HWND wnd;
    auto p = startWindow("Other Viewer", "close", wnd);
    ASSERT_TRUE(p);
    ASSERT_NE(wnd, 0) << "the helper's window did not appear";
    EXPECT_EQ(EnumWindows().size(), 1u);
    intptr_t result = -5;
    EXPECT_EQ(SendMessageTimeout(wnd, WM_CLOSE, 0, "", 5000, &result), TSendResult::Answered);
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(p->WaitForExit(10000));
    EXPECT_EQ(FindWindow("", "Other Viewer"), 0);

    p = startWindow("Stubborn", "refuse", wnd);
    ASSERT_NE(wnd, 0);
    EXPECT_EQ(SendMessageTimeout(wnd, WM_CLOSE, 0, "", 5000, &result), TSendResult::Answered);
    EXPECT_EQ(result, 1);
    // A refusal answers 1 and the helper keeps running, so it has to be killed here.
    EXPECT_TRUE(p->Running());
    p->Terminate();
    p->WaitForExit(10000);

    p = startWindow("Busy", "hang", wnd);
    ASSERT_NE(wnd, 0);
    auto t0 = std::chrono::steady_clock::now();
    // The hang helper sleeps three seconds inside its event loop, so a 300 ms limit must give
    // TimedOut well under two seconds.
    EXPECT_EQ(SendMessageTimeout(wnd, WM_CLOSE, 0, "", 300, &result), TSendResult::TimedOut);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
    p->Terminate();
    p->WaitForExit(10000);
}

TEST(WindowList, EntriesOfEndedProcessesAreIgnored)
{
    TempRoot root;
    std::string folder = MorvantisRoot() + "/instances";
    int error;
    // The pid of a process that has already exited backs the stale entry.
    auto dead = StartCommandLine("true", SW_HIDE, "", error);
    ASSERT_TRUE(dead);
    ASSERT_TRUE(dead->WaitForExit(10000));
    int pid = dead->Pid();
    std::string stale = folder + "/" + std::to_string(pid) + "-1.win";
    testsupport::WriteText(stale, "pid=" + std::to_string(pid) +
                                      "\nstart=123\nclass=TApplication\ncaption=Morvantis\nsocket=gone\n");
    // A live process under an entry whose start time is not its own: the number was reused.
    std::string reused = folder + "/" + std::to_string(getppid()) + "-2.win";
    testsupport::WriteText(reused, "pid=" + std::to_string(getppid()) +
                                       "\nstart=1\nclass=TApplication\ncaption=Morvantis\nsocket=gone\n");
    testsupport::WriteText(folder + "/garbage.win", "\x01\x02 not an entry");
    EXPECT_EQ(FindWindow("", "Morvantis"), 0);
    EXPECT_TRUE(EnumWindows().empty());
    // Reading the list is expected to delete the stale entry of the ended process. The test does
    // not require this of the reused or the garbage entry.
    EXPECT_FALSE(FileExists(stale));
    intptr_t result;
    EXPECT_EQ(SendMessageTimeout((HWND(pid) << 24) | 1, WM_CLOSE, 0, "", 200, &result), TSendResult::NoWindow);
}
