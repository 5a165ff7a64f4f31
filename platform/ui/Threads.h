#pragma once
// Threads of the class library on std::thread.
//
// A TThread subclass overrides Execute. Synchronize(method) hands the method to the user-interface
// thread and waits until it ran there; an exception thrown by the method comes back out of
// Synchronize in the worker. The UI thread services those calls from the application's event loop
// (ProcessMessages, Run, modal loops) and from CheckSynchronize; a TThread::WaitFor on the UI
// thread keeps servicing them, so a worker inside Synchronize cannot deadlock its waiter.
//
// The thread that called TApplication::Initialize (or, before that, the thread that first used
// this unit) is the user-interface thread.

#include "platform/base/Types.h"
#include "platform/ui/Component.h"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

using TThreadMethod = std::function<void()>;

enum TThreadPriority { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };

constexpr DWORD INFINITE = 0xFFFFFFFFu;

class TThread : public TObject {
public:
    // A suspended thread starts on Start() (or Resume()).
    explicit TThread(bool CreateSuspended);
    // Terminates, resumes and waits for a thread that still runs.
    ~TThread() override;
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    void Start();
    void Resume() { Start(); }
    bool Suspended() const { return !started_; }

    void Terminate() { terminated_ = true; }
    bool Terminated() const { return terminated_; }
    bool Finished() const { return finished_; }

    // Waits until Execute has returned and OnTerminate ran; gives ReturnValue.
    int WaitFor();

    // Only stored: the standard library offers no portable priorities.
    TThreadPriority Priority() const { return priority_; }
    void SetPriority(TThreadPriority p) { priority_ = p; }

    // The object deletes itself after its run (after OnTerminate).
    bool FreeOnTerminate = false;
    // Runs in the UI thread after Execute, the thread object as sender.
    TNotifyEvent OnTerminate;
    int ReturnValue = 0;
    // An exception that escaped Execute.
    std::exception_ptr FatalException;

    std::thread::id ThreadID() const { return id_; }

    // Runs method in the UI thread and waits for it; directly when called on the UI thread.
    void Synchronize(const TThreadMethod& Method);
    static void Synchronize(TThread* Thread, const TThreadMethod& Method);
    // Queues method for the UI thread without waiting.
    static void Queue(const TThreadMethod& Method);

protected:
    virtual void Execute() = 0;
    // Calls OnTerminate through Synchronize; subclasses may add to it.
    virtual void DoTerminate();

private:
    void Run();

    std::thread thread_;
    std::thread::id id_;
    std::mutex startMutex_; // held while Start stores the thread, which Run waits for
    std::atomic<bool> started_{false};
    std::atomic<bool> terminated_{false};
    std::atomic<bool> finished_{false};
    TThreadPriority priority_ = tpNormal;
};

// Runs the synchronised calls waiting for the UI thread; true when at least one ran. Waits up to
// TimeoutMs for one to arrive when none is waiting. Call on the UI thread only.
bool CheckSynchronize(int TimeoutMs = 0);
// True while a synchronised call waits for the UI thread.
bool SynchronizePending();
bool IsMainThread();
// Makes the calling thread the UI thread (TApplication::Initialize does this).
void SetMainThread();
// Called whenever a synchronised call is queued; the application uses it to wake its event loop.
void SetSynchronizeWakeup(std::function<void()> wake);

class TCriticalSection : public TObject {
public:
    void Enter() { mutex_.lock(); }
    void Leave() { mutex_.unlock(); }
    void Acquire() { Enter(); }
    void Release() { Leave(); }
    bool TryEnter() { return mutex_.try_lock(); }

private:
    std::recursive_mutex mutex_;
};

enum TWaitResult { wrSignaled, wrTimeout, wrAbandoned, wrError };

// An event object: manual reset stays signalled until ResetEvent; auto reset lets one waiter
// through per SetEvent.
class TEvent : public TObject {
public:
    explicit TEvent(bool ManualReset = true, bool InitialState = false)
        : manualReset_(ManualReset), signalled_(InitialState)
    {
    }
    void SetEvent();
    void ResetEvent();
    // Timeout in milliseconds; INFINITE waits for ever.
    TWaitResult WaitFor(DWORD Timeout = INFINITE);

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool manualReset_;
    bool signalled_;
};

class TSimpleEvent : public TEvent {
public:
    TSimpleEvent() : TEvent(true, false) {}
};

// Milliseconds since an arbitrary start, wrapping like the system tick count.
DWORD GetTickCount();
DWORD timeGetTime();
void Sleep(DWORD Milliseconds);
