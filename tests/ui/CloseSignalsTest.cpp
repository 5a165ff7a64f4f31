// SIGTERM, SIGHUP and SIGINT as close requests: the first one runs the close from the event
// loop, a signal ignored at start stays ignored, and the next one ends the program at once.
// Each case runs in a child process of its own (a death test), since the signals stay taken.

#include "UiTestSupport.h"

#include "platform/ui/CloseSignals.h"
#include "platform/ui/Dialogs.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

static ::testing::Environment* const env = ::testing::AddGlobalTestEnvironment(new uitest::UiEnvironment);

namespace {

int closes = 0;

// The close of a program that cannot end (a message nobody answers): it only counts.
void CountingClose()
{
    ++closes;
    std::fprintf(stderr, "close %d\n", closes);
}

// Lets the event loop run until the close count reaches n, for at most a few seconds.
void LoopUntilCloses(int n)
{
    QElapsedTimer clock;
    clock.start();
    while (closes < n && clock.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// The signal that should end the child at once. The child's own emulated installation goes
// first: a child ended by a signal cleans nothing up.
void RaiseTheEnd(int signal)
{
    uitest::SharedRoot().reset();
    std::raise(signal);
}

struct Case {
    int first;  // the signal that asks for the close
    int second; // the one that then ends the program
};

} // namespace

TEST(CloseSignals, TheFirstSignalClosesFromTheLoopAndTheNextEndsTheProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const Case cases[] = {{SIGTERM, SIGTERM}, {SIGHUP, SIGINT}, {SIGINT, SIGTERM}};
    for (const Case& c : cases) {
        EXPECT_EXIT(
            {
                InstallCloseSignals(CountingClose);
                std::raise(c.first);
                // Not in the handler: only once the loop runs.
                if (closes != 0)
                    std::exit(3);
                LoopUntilCloses(1);
                if (closes != 1)
                    std::exit(4);
                RaiseTheEnd(c.second);
                std::exit(5);
            },
            ::testing::KilledBySignal(c.second), "close 1\n")
            << c.first << " then " << c.second;
    }
}

TEST(CloseSignals, ASignalIgnoredAtStartStaysIgnored)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::signal(SIGHUP, SIG_IGN);
            InstallCloseSignals(CountingClose);
            // The handler would have written to the loop's pipe before raise returned: a few
            // turns of the loop would see it.
            std::raise(SIGHUP);
            for (int i = 0; i < 5; ++i)
                QCoreApplication::processEvents();
            if (closes != 0)
                std::exit(3);
            std::raise(SIGTERM);
            LoopUntilCloses(1);
            // Also after the close, when the others end the program at once.
            std::raise(SIGHUP);
            for (int i = 0; i < 5; ++i)
                QCoreApplication::processEvents();
            if (closes != 1)
                std::exit(4);
            RaiseTheEnd(SIGINT);
            std::exit(5);
        },
        ::testing::KilledBySignal(SIGINT), "close 1\n");
}

TEST(CloseSignals, TheProgramsEndAnswersTheMessagesAndDialogsThatWait)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The close a signal asks for ends the program (as the main window's close does) while a
    // question waits for a person; the question ends as answered No, a dialog as cancelled,
    // and nothing asked afterwards waits either.
    EXPECT_EXIT(
        {
            // A question that keeps waiting ends the child in time, failing the test.
            alarm(20);
            InstallCloseSignals([] { Application->Terminate(); });
            QTimer::singleShot(300, [] { std::raise(SIGTERM); });
            const int answer = MessageDlg("Overwrite ?", mtConfirmation, mbYes | mbNo, 0);
            TSaveDialog save(nullptr);
            const bool saved = save.Execute();
            const int later = MessageDlg("Save ?", mtConfirmation, mbYes | mbNo | mbCancel, 0);
            std::fprintf(stderr, "answers %d %d %d\n", answer, int(saved), later);
            std::exit(answer == mrNo && !saved && later == mrCancel ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "answers 7 0 2\n");
}
