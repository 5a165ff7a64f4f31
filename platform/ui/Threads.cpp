/*
 * Implements worker threads, a queue of calls that workers hand to the UI thread, an event object
 * and tick and sleep helpers on std::thread. A worker's Synchronize or Queue puts a SyncCall into
 * syncQueue under syncMutex. CheckSynchronize on the UI thread takes the whole queue, runs each
 * call, marks it done and wakes the waiting workers through doneCv. syncCv wakes the UI thread
 * both for new calls and for a thread's finish, so TThread::WaitFor on the UI thread can keep
 * running calls while it waits. Start creates the std::thread once. Run then waits until Start has
 * stored it, runs Execute and DoTerminate, publishes finished_ and, with FreeOnTerminate, deletes
 * the object.
 */
#include "platform/ui/Threads.h"

#include <chrono>
#include <deque>
#include <memory>

namespace {

// One handed-over call, shared between the queue and the worker that waits in Synchronize; done is
// set under syncMutex once the method ran, and error carries its exception back. Queue sets waited
// to false.
struct SyncCall {
    TThreadMethod method;
    std::exception_ptr error;
    bool done = false;
    bool waited = true;
};

// One lock guards the call queue and every thread's finish; one condition wakes the UI thread
// for both, so WaitFor on the UI thread can service calls while it waits.
std::mutex syncMutex;
std::condition_variable syncCv;
std::condition_variable doneCv;
std::deque<std::shared_ptr<SyncCall>> syncQueue;
std::function<void()> syncWakeup;
// Set during static initialisation to whichever thread runs it, until SetMainThread replaces it.
std::thread::id mainThreadId = std::this_thread::get_id();

// The wakeup is copied under the lock and called after it is released, so the callback runs
// without syncMutex held.
void Enqueue(const std::shared_ptr<SyncCall>& call)
{
    std::function<void()> wake;
    {
        std::lock_guard<std::mutex> lock(syncMutex);
        syncQueue.push_back(call);
        wake = syncWakeup;
    }
    syncCv.notify_all();
    if (wake)
        wake();
}

} // namespace

void SetMainThread() { mainThreadId = std::this_thread::get_id(); }
bool IsMainThread() { return std::this_thread::get_id() == mainThreadId; }

void SetSynchronizeWakeup(std::function<void()> wake)
{
    std::lock_guard<std::mutex> lock(syncMutex);
    syncWakeup = std::move(wake);
}

bool SynchronizePending()
{
    std::lock_guard<std::mutex> lock(syncMutex);
    return !syncQueue.empty();
}

// Returns false at once on any other thread. Swapping the queue out lets the calls run unlocked;
// calls queued meanwhile wait for the next check. With TimeoutMs 0 it never blocks.
bool CheckSynchronize(int TimeoutMs)
{
    if (!IsMainThread())
        return false;
    std::deque<std::shared_ptr<SyncCall>> calls;
    {
        std::unique_lock<std::mutex> lock(syncMutex);
        if (syncQueue.empty() && TimeoutMs > 0)
            syncCv.wait_for(lock, std::chrono::milliseconds(TimeoutMs), [] { return !syncQueue.empty(); });
        calls.swap(syncQueue);
    }
    // Each exception is captured so the remaining calls still run; done is set under the lock so a
    // worker's wait predicate cannot miss it.
    for (auto& call : calls) {
        try {
            call->method();
        } catch (...) {
            call->error = std::current_exception();
        }
        {
            std::lock_guard<std::mutex> lock(syncMutex);
            call->done = true;
        }
    }
    // One broadcast suffices: each waiter rechecks its own call's done flag.
    if (!calls.empty())
        doneCv.notify_all();
    return !calls.empty();
}

TThread::TThread(bool CreateSuspended)
{
    if (!CreateSuspended)
        Start();
}

// Terminate only raises a flag that Execute must poll. A thread cannot join itself, so destruction
// on its own thread detaches instead.
TThread::~TThread()
{
    if (started_ && !finished_) {
        Terminate();
        WaitFor();
    }
    if (thread_.joinable()) {
        if (thread_.get_id() == std::this_thread::get_id())
            thread_.detach();
        else
            thread_.join();
    }
}

void TThread::Start()
{
    bool expected = false;
    // Only the first call creates the thread; Resume and a WaitFor on a suspended thread also
    // arrive here.
    if (!started_.compare_exchange_strong(expected, true))
        return;
    std::lock_guard<std::mutex> lock(startMutex_);
    thread_ = std::thread([this] { Run(); });
    id_ = thread_.get_id();
}

void TThread::Run()
{
    {
        // A short run must not detach or free itself before Start has stored the thread.
        std::lock_guard<std::mutex> lock(startMutex_);
    }
    try {
        Execute();
    } catch (...) {
        FatalException = std::current_exception();
    }
    try {
        DoTerminate();
    } catch (...) {
        // An OnTerminate failure must not end the process from a worker thread.
    }
    // Copied before finished_ is published, since a waiter that sees finished_ may destroy the
    // object.
    bool freeSelf = FreeOnTerminate;
    {
        // Notified under the lock: a waiter that sees finished_ may free this thread or, at
        // exit, the condition variables themselves, so nothing may touch them after unlocking.
        std::lock_guard<std::mutex> lock(syncMutex);
        finished_ = true;
        syncCv.notify_all();
        doneCv.notify_all();
    }
    if (freeSelf) {
        // Destroying a joinable std::thread would terminate the process, so the thread is detached
        // before the object deletes itself.
        thread_.detach();
        delete this;
    }
}

void TThread::DoTerminate()
{
    if (OnTerminate)
        Synchronize([this] { OnTerminate(this); });
}

int TThread::WaitFor()
{
    if (!started_)
        Start();
    // A thread waiting for its own finish would never wake, so it just gets ReturnValue.
    if (std::this_thread::get_id() == id_)
        return ReturnValue;
    if (IsMainThread()) {
        // Keep serving synchronised calls: the worker may be waiting inside one.
        for (;;) {
            CheckSynchronize();
            std::unique_lock<std::mutex> lock(syncMutex);
            if (finished_)
                break;
            syncCv.wait(lock, [this] { return finished_ || !syncQueue.empty(); });
            if (finished_)
                break;
        }
    } else {
        std::unique_lock<std::mutex> lock(syncMutex);
        doneCv.wait(lock, [this] { return bool(finished_); });
    }
    // A FreeOnTerminate thread detaches itself in Run, so it is not joined here.
    if (thread_.joinable() && !FreeOnTerminate)
        thread_.join();
    return ReturnValue;
}

void TThread::Synchronize(const TThreadMethod& Method) { Synchronize(this, Method); }

void TThread::Synchronize(TThread*, const TThreadMethod& Method)
{
    // Run inline: queueing would make the UI thread wait for itself.
    if (IsMainThread()) {
        Method();
        return;
    }
    auto call = std::make_shared<SyncCall>();
    call->method = Method;
    Enqueue(call);
    std::unique_lock<std::mutex> lock(syncMutex);
    doneCv.wait(lock, [&] { return call->done; });
    if (call->error)
        std::rethrow_exception(call->error);
}

void TThread::Queue(const TThreadMethod& Method)
{
    if (IsMainThread()) {
        Method();
        return;
    }
    auto call = std::make_shared<SyncCall>();
    call->method = Method;
    call->waited = false;
    Enqueue(call);
}

// An auto-reset waiter clears signalled_ as it passes, so waking more than one would be pointless.
void TEvent::SetEvent()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        signalled_ = true;
    }
    if (manualReset_)
        cv_.notify_all();
    else
        cv_.notify_one();
}

void TEvent::ResetEvent()
{
    std::lock_guard<std::mutex> lock(mutex_);
    signalled_ = false;
}

TWaitResult TEvent::WaitFor(DWORD Timeout)
{
    std::unique_lock<std::mutex> lock(mutex_);
    auto ready = [this] { return signalled_; };
    if (Timeout == INFINITE)
        cv_.wait(lock, ready);
    else if (!cv_.wait_for(lock, std::chrono::milliseconds(Timeout), ready))
        return wrTimeout;
    // Cleared under the same lock that confirmed it, so only one auto-reset waiter passes per
    // SetEvent.
    if (!manualReset_)
        signalled_ = false;
    return wrSignaled;
}

DWORD GetTickCount()
{
    using namespace std::chrono;
    // The cast keeps only the low bits of the count, which is where the wrap comes from.
    return DWORD(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

DWORD timeGetTime() { return GetTickCount(); }

void Sleep(DWORD Milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(Milliseconds)); }
