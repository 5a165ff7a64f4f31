#pragma once
// The animation painter: plays a GIF picture on a canvas with the frames' delays, disposal
// methods, transparency and loop count, at a speed in percent. An asynchronous painter times
// and waits in a thread of its own and does everything that touches the picture or the canvas
// as a synchronised step in the user-interface thread; a synchronous painter runs to its end in
// the caller's thread.

#include "gif/GifPicture.h"
#include "platform/ui/Threads.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>

// The painters' clock and waits; tests put a clock of their own in place.
class TGifPainterClock {
public:
    virtual ~TGifPainterClock() = default;
    virtual int64_t Now() = 0;
    // Waits up to ms milliseconds (ms < 0: without end) for the event; true when it was set.
    virtual bool WaitWake(TEvent& wake, int64_t ms) = 0;
    virtual void Sleep(int64_t ms) = 0;
};
// The clock in use (the system's millisecond clock by default); nullptr restores that.
void SetGifPainterClock(TGifPainterClock* clock);
TGifPainterClock& GifPainterClock();

class TGifPainter : public TThread {
public:
    TGifPainter(TGifPicture* picture, TCanvas* canvas, const TRect& rect, TGifDrawFlags flags);
    ~TGifPainter() override;
    std::string ClassName() const override { return "TGifPainter"; }

    // Creates the painter and stores it in variable, which it clears when it ends.
    static TGifPainter* CreateLinked(TGifPainter** variable, TGifPicture* picture, TCanvas* canvas, const TRect& rect,
                                     TGifDrawFlags flags);

    bool IsAsync() const { return (PaintFlags & dfAsync) != 0; }
    void Launch();
    void Halt();
    void ChangeSpeed(int speed);
    // Runs a synchronous painter to its end in the calling thread; it frees itself.
    void RunSynchronous();
    // Leaves the picture: the painter keeps no reference to it and ends on its own.
    void Detach();

    TGifPicture* Picture() const { return picture_; }
    TCanvas* TargetCanvas() const { return canvas_; }
    const TRect& TargetRect() const { return rect_; }
    int Speed() const { return speed_; }
    bool Painted() const { return painted_; }
    // True while one of its steps runs in the user-interface thread (its events among them):
    // a caller inside that step cannot wait for the painter, which waits for the step.
    bool InStep() const { return inStep_; }
    std::exception_ptr CapturedError;

    const TGifDrawFlags PaintFlags;
    std::atomic<int> ActiveFrame{-1};
    TNotifyEvent OnRunStart, OnFrameShowing, OnFrameShown, OnLoopStart, OnRunEnd;

protected:
    void Execute() override;

private:
    struct FrameOutcome {
        int Delay = 0;
    };
    void RunInUiThread(const std::function<void()>& step);
    void FireEvent(const TNotifyEvent& event);
    void Run();
    void Wait(int& delay, int64_t& last, int64_t& carried);
    void PrepareBitmaps();
    void PaintFrame();
    void PaintComposed();
    void RestoreBackground(TGifSubImage& frame);
    bool TargetGone();
    void Unregister();
    TColor BackgroundColor() const;

    std::atomic<TGifPicture*> picture_;
    TCanvas* canvas_;
    TRect rect_;
    std::atomic<int> speed_;
    std::atomic<bool> restart_{false};
    std::atomic<bool> painted_{false};
    std::atomic<bool> detached_{false};
    std::atomic<bool> inStep_{false};
    TGifPainter** variable_ = nullptr;
    std::unique_ptr<TEvent> wake_;
    std::unique_ptr<TBitmap> composite_, savedComposite_, savedBackground_;
    TCanvasDevice* targetDevice_ = nullptr;
    int disposal_ = 1;
    int previousDisposal_ = 1;
    TColor background_ = clWhite;
};
