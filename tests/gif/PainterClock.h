#pragma once
// The animation painter's clock for tests, on the shared fake clock: time passes only when the
// painter sleeps or waits, and a wait without end is woken at once (nothing else would wake it).

#include "gif/GifPainter.h"
#include "tests/support/TestSupport.h"

namespace giftest {

class PainterClock : public TGifPainterClock {
public:
    int64_t Now() override { return int64_t(time.Now()); }
    bool WaitWake(TEvent&, int64_t ms) override
    {
        if (ms > 0)
            time.Advance(uint64_t(ms));
        return ms < 0;
    }
    void Sleep(int64_t ms) override
    {
        if (ms > 0)
            time.Advance(uint64_t(ms));
    }

    testsupport::FakeClock time;
};

// Puts a PainterClock in place of the system's clock while the object lives.
struct ClockScope {
    PainterClock clock;
    ClockScope() { SetGifPainterClock(&clock); }
    ~ClockScope() { SetGifPainterClock(nullptr); }
};

} // namespace giftest
