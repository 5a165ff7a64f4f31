#pragma once
// The threads a SANE backend starts to read its device during a scan.
//
// Backends built on SANE's thread helper read the device in a thread of their own that writes
// into a pipe, and end that thread with an asynchronous cancel: from sane_cancel, and from the
// sane_read that meets the end of a frame. A cancel that lands while the thread is inside malloc,
// free or the dynamic loader leaves that lock taken by a thread that is gone, and the join in
// sane_cancel, a later malloc or the dlclose in sane_exit then waits for ever. The usual case is
// a jam reported at the first read: the reader has only just started and is taking its buffer.
//
// So a scan ends only when every thread the backend started for it has ended by itself, or waits
// where a cancel does no harm: asleep in a write to its pipe, which is full because nobody reads
// it any more, or asleep between two writes of a reader that paces itself.

#include <sys/types.h>

#include <chrono>
#include <vector>

class TBackendThreads {
public:
    // Makes the C library load its unwinder now, in a thread of our own: the first thread of a
    // process that ends or is cancelled loads it, holding the loader's lock, and a backend's
    // reader must not be the one that does.
    static void PrepareCancel();

    // The threads of this process before sane_start.
    void BeforeStart();
    // After sane_start: the threads that were not there before are the backend's readers.
    void AfterStart();
    // Once the whole frame has come, before the read that meets its end (the backend cancels
    // its reader there): waits until the readers have ended, for a second at most.
    void AwaitEnd();
    // Before sane_cancel: waits until each of the readers has ended or sleeps as above, for
    // three seconds at most. A reader still busy then is cancelled as it is, and neither wait
    // waits for it again.
    void Settle();

private:
    void Await(bool writeIsEnough, std::chrono::milliseconds most);

    std::vector<pid_t> before_;
    std::vector<pid_t> readers_;
};
