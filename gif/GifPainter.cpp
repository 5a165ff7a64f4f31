/*
 * Plays a GIF picture on a canvas frame by frame. Run walks the frames, and each step that reads
 * the picture or draws goes through RunInUiThread. That function synchronises the step into the
 * user-interface thread for an asynchronous painter and calls it directly for a synchronous one.
 * Wait turns each frame's delay into milliseconds scaled by the speed, using the clock set by
 * SetGifPainterClock, and carries lateness over to the next frame. When a frame restores
 * background or previous, or dfClearOnLoop is set, PrepareBitmaps makes off-screen bitmaps and
 * every frame is composed there; otherwise frames draw straight onto the target. Unregister, run
 * on termination or destruction, removes the painter from its picture and frees those bitmaps.
 */
#include "gif/GifPainter.h"

#include "gif/GifDraw.h"

#include "platform/graphics/Canvas.h"
#include "platform/ui/Forms.h"

#include <algorithm>
#include <limits>
#include <set>
#include <thread>

namespace {

// The default clock reads milliseconds from timeGetTime and waits on the event itself.
class SystemClock : public TGifPainterClock {
public:
    int64_t Now() override { return int64_t(timeGetTime()); }
    bool WaitWake(TEvent& wake, int64_t ms) override
    {
        // A negative ms waits without end; a finite wait is capped at 0xFFFFFFFE so it fits a
        // DWORD without becoming INFINITE. The result is true only when the event was signalled,
        // and false on timeout.
        return wake.WaitFor(ms < 0 ? INFINITE : DWORD(std::min<int64_t>(ms, 0xFFFFFFFE))) == wrSignaled;
    }
    // A negative duration sleeps zero milliseconds.
    void Sleep(int64_t ms) { ::Sleep(DWORD(std::max<int64_t>(ms, 0))); }
};

SystemClock systemClock;
// Atomic, so a clock swapped in from one thread is seen by painter threads.
std::atomic<TGifPainterClock*> currentClock{&systemClock};

// a x b / c rounded half away from zero; false where the system's MulDiv fails.
bool MulDiv64(int64_t a, int64_t b, int64_t c, int64_t& out)
{
    // The quotient is taken in long double and must fit int32. For example, a=120, b=100, c=50
    // gives 240, and a=-5, b=1, c=2 gives -2.5, which rounds to -3.
    if (c == 0)
        return false;
    const long double q = (long double)a * b / c;
    if (q > std::numeric_limits<int32_t>::max() || q < std::numeric_limits<int32_t>::min())
        return false;
    out = int64_t(q < 0 ? q - 0.5L : q + 0.5L);
    return true;
}

} // namespace

void SetGifPainterClock(TGifPainterClock* clock) { currentClock = clock ? clock : &systemClock; }
TGifPainterClock& GifPainterClock() { return *currentClock.load(); }

// Created suspended. Launch starts an asynchronous painter and RunSynchronous runs a synchronous
// one. The speed is the picture's, or 100 without a picture.
TGifPainter::TGifPainter(TGifPicture* picture, TCanvas* canvas, const TRect& rect, TGifDrawFlags flags)
    : TThread(true), PaintFlags(flags), picture_(picture), canvas_(canvas), rect_(rect),
      speed_(picture ? picture->PlaybackSpeed() : 100)
{
    // The thread frees itself once Execute ends, and its terminate handler first takes it off the
    // picture.
    FreeOnTerminate = true;
    OnTerminate = [this](TObject*) { Unregister(); };
    // Only an asynchronous animation of several frames gets a wake event, which lets Halt and
    // ChangeSpeed cut a wait short. Without one, ChangeSpeed restarts the run instead.
    if ((flags & dfAsync) && (flags & dfAnimate) && picture && picture->FrameCount() > 1 && speed_ >= 0)
        wake_ = std::make_unique<TEvent>(false, false);
    background_ = BackgroundColor();
    PrepareBitmaps();
}

TGifPainter::~TGifPainter()
{
    // An asynchronous painter was already unregistered by its terminate handler. Unregister
    // exchanges the picture pointer, so a second call does nothing.
    if (!IsAsync())
        Unregister();
}

TGifPainter* TGifPainter::CreateLinked(TGifPainter** variable, TGifPicture* picture, TCanvas* canvas, const TRect& rect,
                                       TGifDrawFlags flags)
{
    auto* painter = new TGifPainter(picture, canvas, rect, flags);
    // The variable is cleared by RemovePainter when the painter unregisters, but only while it
    // still points at this painter.
    painter->variable_ = variable;
    if (variable)
        *variable = painter;
    return painter;
}

TColor TGifPainter::BackgroundColor() const
{
    // The colour is taken in this order: the picture's explicit background, then the background
    // from the global table, then the window colour.
    TGifPicture* p = picture_;
    if (!p)
        return ColorToRGB(clWindow);
    if (p->BackgroundColor != clNone)
        return ColorToRGB(p->BackgroundColor);
    if (p->GlobalTable().Count() > 0)
        return p->BackgroundRgb();
    return ColorToRGB(clWindow);
}

void TGifPainter::PrepareBitmaps()
{
    TGifPicture* p = picture_;
    if (!p || !canvas_ || rect_.IsEmpty())
        return;
    std::set<int> disposals;
    // Clearing at the start of a loop restores the background, so it is counted as disposal 2.
    if (PaintFlags & dfClearOnLoop)
        disposals.insert(2);
    for (int i = 0; i < p->FrameCount(); ++i)
        if (TGifGraphicControlExtension* g = p->FrameAt(i)->ControlExtension())
            disposals.insert(g->GetDisposalMethod());
    const int w = rect_.Width(), h = rect_.Height();
    // Copies what the target shows under rect_ into a 24-bit bitmap of the same size, so
    // transparent frames compose over it.
    auto copyOfTarget = [&] {
        auto b = std::make_unique<TBitmap>();
        b->SetPixelFormat(pf24bit);
        b->SetSize(w, h);
        b->Canvas().CopyRect(Rect(0, 0, w, h), *canvas_, rect_);
        return b;
    };
    // In transparent mode, disposal 2 restores from this snapshot of the target instead of filling
    // with the background colour.
    if (disposals.count(2) && (PaintFlags & dfTransparent))
        savedBackground_ = copyOfTarget();
    if (disposals.count(2) || disposals.count(3)) {
        composite_ = copyOfTarget();
        composite_->Canvas().Brush().SetColor(background_);
        savedComposite_ = std::make_unique<TBitmap>();
        savedComposite_->SetPixelFormat(pf24bit);
        savedComposite_->SetSize(w, h);
        savedComposite_->Canvas().Brush().SetColor(background_);
    }
}

void TGifPainter::Launch()
{
    // A synchronous painter is not started here; RunSynchronous runs it instead.
    if (IsAsync())
        Start();
}

void TGifPainter::Halt()
{
    // Sets Terminated first. An asynchronous thread is then woken from any wait and resumed if
    // suspended, so that it sees the flag, ends and frees itself.
    Terminate();
    if (IsAsync()) {
        if (wake_)
            wake_->SetEvent();
        SetPriority(tpNormal);
        if (Suspended())
            Start();
    }
}

void TGifPainter::ChangeSpeed(int speed)
{
    // The speed is kept in 0..1000. With a wake event the current wait ends at once and the next
    // delay uses the new speed. Otherwise restart_ breaks the frame loops and Run starts again
    // from frame 0.
    speed = std::clamp(speed, 0, 1000);
    if (speed == speed_)
        return;
    speed_ = speed;
    if (wake_)
        wake_->SetEvent();
    else
        restart_ = true;
}

void TGifPainter::Detach()
{
    // The picture and variable are dropped without RemovePainter, so the later Unregister finds no
    // picture to call. A pending step sees detached_ and does nothing.
    detached_ = true;
    picture_ = nullptr;
    variable_ = nullptr;
    Halt();
}

void TGifPainter::RunInUiThread(const std::function<void()>& step)
{
    if (Terminated())
        return;
    // A detached painter's pending step finds no picture and does nothing; once the
    // application is quitting the painter ends before it renders or paints anything more.
    auto guarded = [this, &step] {
        if (Application && Application->Terminated()) {
            Terminate();
            return;
        }
        if (detached_ || !picture_ || Terminated())
            return;
        // inStep_ is set while the step runs; the Leave destructor clears it even when the step
        // throws.
        inStep_ = true;
        struct Leave {
            std::atomic<bool>& flag;
            ~Leave() { flag = false; }
        } leave{inStep_};
        step();
    };
    if (IsAsync())
        Synchronize(guarded);
    else
        guarded();
}

void TGifPainter::FireEvent(const TNotifyEvent& event)
{
    // The handler runs as a user-interface step with the painter as sender; an unassigned event
    // does nothing.
    if (event)
        RunInUiThread([&] { event(this); });
}

void TGifPainter::RunSynchronous()
{
    // Runs in the caller's thread, then deletes the painter, and the destructor unregisters it.
    // The pointer must not be used afterwards.
    Execute();
    delete this;
}

bool TGifPainter::TargetGone()
{
    // A memory canvas over a bitmap counts as a valid target as long as it has its device.
    return (PaintFlags & dfCheckCanvas) && (!canvas_ || canvas_->Device() != targetDevice_ || !targetDevice_);
}

void TGifPainter::Execute()
{
    try {
        Run();
    } catch (...) {
        // The exception is kept for the owner instead of leaving the thread, and the painter
        // stops.
        CapturedError = std::current_exception();
        Terminate();
    }
}

void TGifPainter::Run()
{
    RunInUiThread([&] {
        if (PaintFlags & dfCheckCanvas)
            targetDevice_ = canvas_->Device();
    });
    // Set true so the outer loop runs once; ChangeSpeed sets it again to start over from frame 0.
    restart_ = true;
    while (restart_ && !Terminated()) {
        ActiveFrame = 0;
        FireEvent(OnRunStart);
        painted_ = false;
        restart_ = false;
        // By default the frames play once. A loop extension replaces the count, and loopStart
        // moves to the frame that carries it, so later passes begin there.
        int loopsLeft = 1, loopStart = ActiveFrame;
        bool loopSeen = false;
        // The first frame of an asynchronous run shows without waiting, because Wait only yields
        // for a delay of 0. A synchronous run waits one delay unit first.
        int delay = IsAsync() ? 0 : 1;
        // With disposal 1 as the previous value, a first frame with disposal 3 draws straight onto
        // the target.
        previousDisposal_ = 1;
        int64_t last = GifPainterClock().Now(), carried = 0;
        // loopsLeft of -1 never reaches 0, because it is decremented only while positive, so the
        // run is endless.
        while ((loopsLeft != 0 || (PaintFlags & dfLoopForever)) && !Terminated() && !restart_) {
            ActiveFrame = loopStart;
            // Raised only once something has been painted, so not before the first pass.
            if (painted_)
                FireEvent(OnLoopStart);
            for (;;) {
                bool valid = false;
                // Whether the frame had its bitmap before this painter came to it.
                bool hadBitmap = true;
                RunInUiThread([&] {
                    TGifPicture* p = picture_;
                    valid = ActiveFrame >= 0 && ActiveFrame < p->FrameCount() && !p->FrameAt(ActiveFrame)->IsBlank();
                    if (valid)
                        hadBitmap = p->FrameAt(ActiveFrame)->CachedBitmap() != nullptr;
                    // Rendered before the wait, so that rendering time counts as waited.
                    if (valid && delay > 0)
                        p->FrameAt(ActiveFrame)->RenderedBitmap();
                });
                // A frame index past the end, or a blank frame, ends the current pass.
                if (!valid || Terminated() || restart_)
                    break;
                Wait(delay, last, carried);
                if (Terminated())
                    return;
                FireEvent(OnFrameShowing);
                if (Terminated())
                    return;
                RunInUiThread([&] {
                    TGifSubImage* f = picture_.load()->FrameAt(ActiveFrame);
                    disposal_ = 1;
                    for (int i = 0; i < f->Extensions().Count(); ++i) {
                        TGifExtension* e = f->Extensions().ItemAt(i);
                        // Only the first loop extension of a run counts. A count of 0, or
                        // dfLoopForever, loops without end only for an asynchronous painter. A
                        // synchronous painter with count 0 gets loopsLeft 0, so it stops after
                        // this pass unless dfLoopForever is set.
                        if (auto* loop = dynamic_cast<TGifLoopExtension*>(e); loop && !loopSeen) {
                            loopsLeft = (loop->LoopCount == 0 || (PaintFlags & dfLoopForever)) && IsAsync()
                                            ? -1
                                            : loop->LoopCount;
                            loopStart = ActiveFrame;
                            loopSeen = true;
                        } else if (auto* g = dynamic_cast<TGifGraphicControlExtension*>(e)) {
                            // A frame without a control extension keeps disposal 1.
                            disposal_ = g->GetDisposalMethod();
                        }
                    }
                    if (composite_)
                        PaintComposed();
                    else
                        PaintFrame();
                    // A bitmap made only to show the frame of an animation goes once it is shown:
                    // the frame's raster holds the same indices, and a plain rendering is a copy
                    // of it, so a playing animation holds its frames once instead of twice.
                    TGifPicture* p = picture_;
                    if (!hadBitmap && (PaintFlags & dfAnimate) && p && p->FrameCount() > 1 && !p->WantsDither() &&
                        ActiveFrame >= 0 && ActiveFrame < p->FrameCount() && p->FrameAt(ActiveFrame) == f)
                        f->FreeBitmap();
                    previousDisposal_ = disposal_;
                    // A missing or zero delay becomes GifFallbackDelay. Other delays are raised to
                    // at least GifShortestDelay, and for a synchronous painter they are cut to
                    // GifLongestDelay; for example, 1 becomes 3.
                    delay = GifFallbackDelay;
                    if (TGifGraphicControlExtension* g = f->ControlExtension(); g && g->GetDelayTime() != 0) {
                        delay = std::max<int>(g->GetDelayTime(), GifShortestDelay);
                        if (delay > GifLongestDelay && !IsAsync())
                            delay = GifLongestDelay;
                    }
                });
                if (Terminated())
                    return;
                const int shown = ActiveFrame;
                FireEvent(OnFrameShown);
                if (Terminated())
                    return;
                // A handler of OnFrameShown may move ActiveFrame, and then its choice stands.
                if (ActiveFrame == shown)
                    ActiveFrame = shown + 1;
                // Without dfAnimate only one frame is ever shown.
                if (!(PaintFlags & dfAnimate))
                    break;
            }
            if (loopsLeft > 0)
                --loopsLeft;
            // Without both dfLoop and dfAnimate, the frames play through once.
            if (!((PaintFlags & dfLoop) && (PaintFlags & dfAnimate)))
                break;
        }
    }
    ActiveFrame = -1;
    FireEvent(OnRunEnd);
}

void TGifPainter::Wait(int& delay, int64_t& last, int64_t& carried)
{
    TGifPainterClock& clock = GifPainterClock();
    if (delay <= 0) {
        std::this_thread::yield();
        return;
    }
    const int64_t now = clock.Now();
    int64_t d;
    const int speed = speed_;
    bool endless = false;
    if (speed > 0) {
        // last was set just before the previous wait, so subtracting carried leaves only the time
        // spent rendering and painting; half of that is taken off the delay. For example, 10 units
        // × 12 ms = 120 ms, minus half of 40 ms, gives 100 ms; at speed 200 that becomes 100 × 100
        // / 200 = 50 ms.
        const int64_t elapsed = now - last - carried;
        if (MulDiv64(int64_t(delay) * GifDelayTickMs - elapsed / 2, 100, speed, d)) {
            carried = d;
        } else {
            d = int64_t(GifLongestDelay) * GifDelayTickMs;
            carried = 0;
        }
    } else if (IsAsync()) {
        endless = true;
        d = -1;
    } else {
        d = int64_t(GifLongestDelay) * GifDelayTickMs;
    }
    last = now;
    if (IsAsync()) {
        if ((d > 0 || speed == 0) && wake_) {
            // When woken early, the cut-short wait is not carried, and timing restarts from now.
            if (clock.WaitWake(*wake_, endless ? -1 : d)) {
                carried = 0;
                last = clock.Now();
            }
        } else if (d > 0) {
            clock.Sleep(d);
        }
        return;
    }
    // Waits at least 1 ms, sleeping in slices of up to 100 ms and measuring what has actually
    // passed. The wait ends early on termination or restart.
    d = std::max<int64_t>(d, 1);
    int64_t t = clock.Now();
    while (d > 0 && !Terminated() && !restart_) {
        clock.Sleep(std::min<int64_t>(d, 100));
        const int64_t n = clock.Now();
        d -= n - t;
        t = n;
        // Keep the user interface alive while a synchronous painter waits. A quit request
        // ends the painter; it stays set, so the application's own loop still sees it.
        if (Application && IsMainThread()) {
            Application->ProcessMessages();
            if (Application->Terminated())
                Terminate();
        }
    }
}

void TGifPainter::PaintFrame()
{
    // A vanished target ends the painter instead of drawing.
    if (TargetGone()) {
        Terminate();
        return;
    }
    TGifSubImage* f = picture_.load()->FrameAt(ActiveFrame);
    f->DrawFrame(*canvas_, rect_, (PaintFlags & dfTransparent) != 0, (PaintFlags & dfTile) != 0);
    painted_ = true;
}

void TGifPainter::RestoreBackground(TGifSubImage& frame)
{
    // In the composite's own coordinates, which start at 0,0.
    const TRect area = Rect(0, 0, rect_.Width(), rect_.Height());
    std::vector<TRect> parts;
    TGifPicture* p = picture_;
    if (PaintFlags & dfTile) {
        // The same tiles as the frame was drawn in; without an extent there were none.
        const TSize screen = GifScreenExtent(p);
        for (int64_t x = frame.Left(); screen.cx > 0 && x < area.Right; x += screen.cx)
            for (int64_t y = frame.Top(); screen.cy > 0 && y < area.Bottom; y += screen.cy)
                parts.push_back(Bounds(int(x), int(y), frame.Width(), frame.Height()));
    } else {
        // Without tiling, only the frame's rectangle mapped onto the target area is restored.
        parts.push_back(frame.MapToTargetRect(area));
    }
    for (const TRect& r : parts) {
        if ((PaintFlags & dfTransparent) && savedBackground_)
            composite_->Canvas().CopyRect(r, savedBackground_->Canvas(), r);
        else {
            composite_->Canvas().Brush().SetColor(background_);
            composite_->Canvas().FillRect(r);
        }
    }
}

void TGifPainter::PaintComposed()
{
    if (TargetGone()) {
        Terminate();
        return;
    }
    TGifSubImage& f = *picture_.load()->FrameAt(ActiveFrame);
    // At frame 0 with dfClearOnLoop, the frame's area is restored before drawing, which wipes the
    // previous pass.
    const bool clearFirst = (PaintFlags & dfClearOnLoop) && ActiveFrame == 0;
    const TRect area = Rect(0, 0, rect_.Width(), rect_.Height());
    TCanvas* surface = nullptr;
    TRect surfaceRect = area;
    TBitmap* shown = nullptr;
    bool viaSaved = false;
    // Disposal 0, 1 and 2 draw into composite_ and show it. Disposal 3 must leave composite_ as it
    // was before the frame. After a frame that did not dispose, it draws straight onto the target.
    // After disposal 2 or 3, it draws on a copy in savedComposite_ and shows that. Any other value
    // draws nothing.
    switch (disposal_) {
    case 0:
    case 1:
    case 2:
        surface = &composite_->Canvas();
        shown = composite_.get();
        break;
    case 3:
        if (previousDisposal_ <= 1) {
            surface = canvas_;
            surfaceRect = rect_;
        } else if (previousDisposal_ <= 3) {
            surface = &savedComposite_->Canvas();
            shown = savedComposite_.get();
            viaSaved = true;
        }
        break;
    default: break;
    }
    if (surface) {
        if (clearFirst)
            RestoreBackground(f);
        if (viaSaved)
            savedComposite_->Canvas().CopyRect(area, composite_->Canvas(), area);
        f.DrawFrame(*surface, surfaceRect, (PaintFlags & dfTransparent) != 0, (PaintFlags & dfTile) != 0);
        if (shown) {
            canvas_->SetCopyMode(SRCCOPY);
            canvas_->CopyRect(rect_, shown->Canvas(), area);
        }
        // After the frame is shown, its area in composite_ goes back to background, ready for the
        // next frame.
        if (disposal_ == 2)
            RestoreBackground(f);
    }
    painted_ = true;
}

void TGifPainter::Unregister()
{
    // The exchange makes unregistering happen once, even when both the terminate handler and the
    // destructor call it.
    TGifPicture* p = picture_.exchange(nullptr);
    if (p)
        p->RemovePainter(this, variable_);
    variable_ = nullptr;
    composite_.reset();
    savedComposite_.reset();
    savedBackground_.reset();
}
