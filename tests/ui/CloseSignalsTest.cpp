// SIGTERM, SIGHUP and SIGINT as close requests: the first one runs the close from the event
// loop, a signal ignored at start stays ignored, and the next one ends the program at once.
// Each case runs in a child process of its own (a death test), since the signals stay taken.

#include "UiTestSupport.h"

#include "platform/ui/CloseSignals.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <csignal>
#include <cstdio>
#include <cstdlib>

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
