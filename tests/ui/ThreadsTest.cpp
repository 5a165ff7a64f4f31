// Threads and timers: synchronised calls run on the UI thread and carry exceptions back, the
// UI thread's WaitFor keeps serving them, events time out, timers fire inside ProcessMessages.

#include "UiTestSupport.h"

#include "platform/base/Exceptions.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Threads.h"

#include <atomic>
#include <functional>
#include <stdexcept>

using uitest::RunUntil;

// Installs the shared environment, which picks the offscreen platform and initialises the
// application before any test runs; the timers and synchronised calls below rely on that
// application's message processing.
static ::testing::Environment* const env = ::testing::AddGlobalTestEnvironment(new uitest::UiEnvironment);

namespace {

// A thread whose Execute runs a given body with the thread itself, so the body can call
// Synchronize and read Terminated.
class TWorker : public TThread {
public:
    // The base is built with true, and Start comes only after body_ is assigned, so the body is in
    // place before Execute can run; passing suspended = true leaves Start to the test.
    explicit TWorker(std::function<void(TWorker&)> body, bool suspended = false) : TThread(true), body_(std::move(body))
    {
        if (!suspended)
            Start();
    }
    ~TWorker() override
    {
        // Terminate comes first so a looping body sees Terminated and ends; a worker that was
        // never started is not waited for.
        Terminate();
        if (!Suspended())
            WaitFor();
    }
    using TThread::Synchronize;

protected:
    void Execute() override { body_(*this); }

private:
    std::function<void(TWorker&)> body_;
};

} // namespace

// The worker only reaches done after both synchronised calls have returned, the second by way of
// its catch.
TEST(Threads, SynchronizeRunsOnTheUiThreadAndCarriesExceptionsBack)
{
    const std::thread::id ui = std::this_thread::get_id();
    std::thread::id ranOn;
    std::string caught;
    std::atomic<bool> done{false};
    TWorker worker([&](TWorker& self) {
        self.Synchronize([&] { ranOn = std::this_thread::get_id(); });
        try {
            self.Synchronize([] { throw EInvalidGraphic("Image width too small for contained frames"); });
        } catch (const EInvalidGraphic& e) {
            caught = e.what();
        }
        done = true;
    });
    // The UI thread must keep processing messages here; a plain blocking wait would leave the
    // worker's synchronised calls unserved.
    ASSERT_TRUE(RunUntil([&] { return done.load(); }));
    EXPECT_EQ(ranOn, ui);
    EXPECT_EQ(caught, "Image width too small for contained frames");
}

TEST(Threads, WaitForOnTheUiThreadServesSynchronisedCallsAndOnTerminate)
{
    int calls = 0;
    bool terminatedOnUi = false;
    const std::thread::id ui = std::this_thread::get_id();
    TWorker worker(
        [&](TWorker& self) {
            for (int i = 0; i < 3; ++i)
                self.Synchronize([&] { ++calls; });
            // WaitFor hands this value back, so the 7 checked below proves the body ran to its
            // end.
            self.ReturnValue = 7;
        },
        true);
    // Set before Start so the handler is in place whenever the thread ends.
    worker.OnTerminate = [&](TObject* sender) {
        terminatedOnUi = std::this_thread::get_id() == ui && sender == &worker;
    };
    EXPECT_TRUE(worker.Suspended());
    worker.Start();
    EXPECT_EQ(worker.WaitFor(), 7);
    EXPECT_EQ(calls, 3);
    EXPECT_TRUE(terminatedOnUi);
    EXPECT_TRUE(worker.Finished());
}

TEST(Threads, TerminateIsSeenByTheWorkerAndFatalExceptionsAreKept)
{
    // The looping worker signals this once it is running, so Terminate below reaches a thread
    // inside its loop.
    TEvent started(false, false);
    TWorker looping([&](TWorker& self) {
        started.SetEvent();
        while (!self.Terminated())
            Sleep(1);
    });
    EXPECT_EQ(started.WaitFor(5000), wrSignaled);
    looping.Terminate();
    looping.WaitFor();

    // An exception escaping Execute does not come out of WaitFor; it is kept in FatalException.
    TWorker failing([](TWorker&) { throw std::runtime_error("boom"); });
    failing.WaitFor();
    ASSERT_TRUE(failing.FatalException);
    EXPECT_THROW(std::rethrow_exception(failing.FatalException), std::runtime_error);
}

TEST(Threads, AutoResetEventLetsOneWaiterThroughAndTimesOut)
{
    TEvent autoReset(false, false);
    EXPECT_EQ(autoReset.WaitFor(1), wrTimeout);
    autoReset.SetEvent();
    EXPECT_EQ(autoReset.WaitFor(0), wrSignaled);
    EXPECT_EQ(autoReset.WaitFor(0), wrTimeout); // used up by the first wait

    TEvent manual(true, false);
    manual.SetEvent();
    EXPECT_EQ(manual.WaitFor(0), wrSignaled);
    EXPECT_EQ(manual.WaitFor(0), wrSignaled);
    manual.ResetEvent();
    EXPECT_EQ(manual.WaitFor(0), wrTimeout);

    TCriticalSection cs;
    cs.Enter();
    cs.Enter(); // the owner may enter again
    cs.Leave();
    cs.Leave();
    // After two Enters and two Leaves the section is free again, so TryEnter succeeds.
    EXPECT_TRUE(cs.TryEnter());
    cs.Leave();
}

TEST(Threads, FreeOnTerminateThreadDeletesItself)
{
    // Static because the local struct's destructor cannot use the test's automatic variables.
    static std::atomic<int> destroyed{0};
    struct TSelfFreeing : TThread {
        TSelfFreeing() : TThread(true) { FreeOnTerminate = true; }
        ~TSelfFreeing() override { ++destroyed; }
        void Execute() override {}
    };
    bool ended = false;
    auto* t = new TSelfFreeing;
    t->OnTerminate = [&](TObject*) { ended = true; };
    // After Start the thread may delete itself at any moment, so t is not touched again; the wait
    // reads the static counter.
    t->Start();
    ASSERT_TRUE(RunUntil([&] { return destroyed.load() == 1; }));
    EXPECT_TRUE(ended);
}

TEST(Timers, TimerFiresWhileProcessMessagesRuns)
{
    TTimer timer;
    timer.SetInterval(10);
    int ticks = 0;
    TObject* sender = nullptr;
    timer.SetOnTimer([&](TObject* s) {
        ++ticks;
        sender = s;
    });
    // Two ticks show that the timer repeats rather than firing once.
    ASSERT_TRUE(RunUntil([&] { return ticks >= 2; }));
    EXPECT_EQ(sender, &timer);

    timer.SetEnabled(false);
    int before = ticks;
    // Five passes with 12 ms sleeps span about 60 ms, several 10 ms intervals, so a timer still
    // enabled would have ticked.
    for (int i = 0; i < 5; ++i) {
        Application->ProcessMessages();
        Sleep(12);
    }
    EXPECT_EQ(ticks, before);
}

TEST(Timers, AHandlerAssignedStraightToOnTimerRuns)
{
    TTimer timer;
    timer.SetInterval(5);
    int ticks = 0;
    timer.OnTimer = [&](TObject*) { ++ticks; };
    ASSERT_TRUE(RunUntil([&] { return ticks >= 1; }));
}

TEST(Timers, ExceptionInATimerGoesToTheApplicationHandler)
{
    TTimer timer;
    timer.SetInterval(5);
    std::string seen;
    Application->OnException = [&](TObject*, std::exception_ptr e) {
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& ex) {
            seen = ex.what();
        }
    };
    timer.SetOnTimer([&](TObject*) {
        // Disabled before throwing so the handler sees one exception, not one per tick.
        timer.SetEnabled(false);
        throw EConvertError("'x' is not a valid integer value");
    });
    ASSERT_TRUE(RunUntil([&] { return !seen.empty(); }));
    // Cleared because the handler captures this test's locals, which end with the test.
    Application->OnException = nullptr;
    EXPECT_EQ(seen, "'x' is not a valid integer value");
}

TEST(Timers, TickCountAdvances)
{
    DWORD a = GetTickCount();
    Sleep(5);
    EXPECT_NE(GetTickCount(), a);
    // The unsigned difference survives a counter wrap: with a = 4294967295 and a later reading of
    // 4, DWORD(4 - a) is 5.
    EXPECT_GE(DWORD(timeGetTime() - a), 5u);
}
