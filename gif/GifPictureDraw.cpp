// The painters' side of the GIF picture: starting, servicing and stopping the threads that play
// its animations, the clipboard data and the registration with the picture container. These need
// the window layer (threads, the clipboard), so they are the library gif_ui; the picture itself
// (GifPicture.cpp, library gif) reaches them through GifPainterCalls, filled in here.

#include "gif/GifDraw.h"
#include "gif/GifPainter.h"
#include "gif/GifPicture.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/ScreenMetrics.h"
#include "platform/ui/Clipboard.h"
#include "platform/ui/Forms.h"

#include <algorithm>

namespace {

// The application is quitting: waits for painters end at once, so that its own loop sees it.
bool QuitRequested() { return Application && Application->Terminated(); }

} // namespace

// The picture's private painter state, for the calls below.
struct TGifPictureAnimation {
    static void DrawAnimated(TGifPicture& p, TCanvas& canvas, const TRect& rect)
    {
        std::unique_lock<std::recursive_mutex> lock(p.paintersLock_);
        // The running painter is kept only while it still paints what this call would show: a
        // halted one (the picture changed) or one whose target went makes way for a new one.
        if (TGifPainter* running = p.drawPainter_;
            running && !running->Terminated() && p.drawCanvas_ == &canvas && p.drawRect_ == rect) {
            const bool direct = (p.DrawFlags & dfDirect) != 0;
            TCanvas* expected = direct ? &canvas : (p.cachedBitmap_ ? &p.cachedBitmap_->Canvas() : nullptr);
            if (expected && running->TargetCanvas() == expected)
                return;
        }
        lock.unlock();
        p.StopDrawPainter();
        lock.lock();
        TCanvas* target = &canvas;
        TRect targetRect = rect;
        if (!(p.DrawFlags & dfDirect)) {
            // The backing bitmap, and with it every bitmap of the painter, is no larger than
            // the area it is shown in: a huge logical screen shown small costs what is shown.
            const TSize screen = GifScreenExtent(&p);
            TBitmap* backing = p.BackingBitmap(
                TSize{std::min(screen.cx, std::max(rect.Width(), 0)), std::min(screen.cy, std::max(rect.Height(), 0))});
            targetRect = Rect(0, 0, backing->Width(), backing->Height());
            backing->Canvas().CopyRect(targetRect, canvas, rect);
            target = &backing->Canvas();
        }
        p.drawCanvas_ = &canvas;
        p.drawRect_ = rect;
        TGifPainter* painter = p.StartPainter(&p.drawPainter_, *target, targetRect, p.DrawFlags);
        if (!painter)
            return;
        painter->Launch();
        if (p.DrawFlags & dfDirect)
            return;
        lock.unlock();
        // Until the first frame is on the backing bitmap; a quit request ends the wait at once.
        for (;;) {
            if (QuitRequested())
                return;
            {
                std::lock_guard<std::recursive_mutex> relock(p.paintersLock_);
                if (!p.drawPainter_ || p.drawPainter_->Terminated() || p.drawPainter_->Painted())
                    break;
            }
            if (!p.ServicePainters())
                break;
        }
        p.DrawBackingBitmap(canvas, rect);
    }

    static void StopAll(TGifPicture& p)
    {
        for (;;) {
            int async = 0;
            {
                std::lock_guard<std::recursive_mutex> lock(p.paintersLock_);
                if (p.painters_.empty())
                    break;
                // Called from one of a painter's own steps (an event handler): that painter
                // waits for this call, so it is let go instead of waited for; halted and
                // without the picture it ends on its own once the handler returns.
                DetachInStep(p);
                for (auto it = p.painters_.rbegin(); it != p.painters_.rend(); ++it) {
                    (*it)->Halt();
                    if ((*it)->IsAsync())
                        ++async;
                }
            }
            if (async == 0)
                break;
            if (QuitRequested() || !p.ServicePainters()) {
                p.DetachPainters();
                break;
            }
        }
        std::lock_guard<std::recursive_mutex> lock(p.paintersLock_);
        if (p.drawPainter_)
            p.drawPainter_->Halt();
    }

    static void DetachInStep(TGifPicture& p)
    {
        std::lock_guard<std::recursive_mutex> lock(p.paintersLock_);
        for (auto it = p.painters_.rbegin(); it != p.painters_.rend(); ++it)
            if ((*it)->InStep()) {
                if (p.drawPainter_ == *it)
                    p.drawPainter_ = nullptr;
                (*it)->Detach();
            }
        auto inStep = [](TGifPainter* painter) { return painter->InStep(); };
        p.painters_.erase(std::remove_if(p.painters_.begin(), p.painters_.end(), inStep), p.painters_.end());
    }

    static void Detach(TGifPicture& p)
    {
        DetachInStep(p);
        std::lock_guard<std::recursive_mutex> lock(p.paintersLock_);
        for (auto it = p.painters_.rbegin(); it != p.painters_.rend(); ++it)
            if ((*it)->IsAsync()) {
                if (p.drawPainter_ == *it)
                    p.drawPainter_ = nullptr;
                (*it)->Detach();
            }
        auto async = [](TGifPainter* painter) { return painter->IsAsync(); };
        p.painters_.erase(std::remove_if(p.painters_.begin(), p.painters_.end(), async), p.painters_.end());
    }
};

namespace {

void InstallPainterCalls()
{
    GifPainterCalls.DrawAnimated = &TGifPictureAnimation::DrawAnimated;
    GifPainterCalls.StopAll = &TGifPictureAnimation::StopAll;
    GifPainterCalls.Detach = &TGifPictureAnimation::Detach;
    GifPainterCalls.Halt = [](TGifPainter* painter) { painter->Halt(); };
    GifPainterCalls.ChangeSpeed = [](TGifPainter* painter, int speed) { painter->ChangeSpeed(speed); };
}

// A program that links the painters has them from its start, also before RegisterGifPicture.
const bool painterCallsInstalled = (InstallPainterCalls(), true);

} // namespace

// Every program that links gif_ui asks the linker for this name (gif/CMakeLists.txt), so this
// file, and with it the calls above, is part of it even when the program names nothing here.
extern "C" void GifPaintersLinked() {}

TGifPainter* TGifPicture::StartPainter(TGifPainter** variable, TCanvas& canvas, const TRect& rect, TGifDrawFlags flags)
{
    if (IsEmpty() || rect.Left >= rect.Right || rect.Top >= rect.Bottom) {
        if (variable)
            *variable = nullptr;
        return nullptr;
    }
    if (FrameCount() == 1)
        flags &= TGifDrawFlags(~(dfAsync | dfAnimate));
    InstallPainterCalls();
    TGifPainter* painter;
    {
        std::lock_guard<std::recursive_mutex> lock(paintersLock_);
        painter = TGifPainter::CreateLinked(variable, this, &canvas, rect, flags);
        painters_.push_back(painter);
    }
    painter->OnRunStart = OnRunStart;
    painter->OnFrameShowing = OnFrameShowing;
    painter->OnFrameShown = OnFrameShown;
    painter->OnLoopStart = OnLoopStart;
    painter->OnRunEnd = OnRunEnd;
    if (painter->IsAsync()) {
        painter->SetPriority(ThreadPriority);
        return painter;
    }
    painter->RunSynchronous();
    if (variable)
        *variable = nullptr;
    return nullptr;
}

bool TGifPicture::ServicePainters()
{
    if (!IsMainThread())
        return false;
    CheckSynchronize(5);
    return true;
}

void TGifPicture::StopDrawPainter()
{
    for (;;) {
        {
            std::lock_guard<std::recursive_mutex> lock(paintersLock_);
            if (!drawPainter_)
                break;
            if (drawPainter_->InStep()) {
                // Called from the drawing painter's own event: it cannot be waited for.
                TGifPictureAnimation::DetachInStep(*this);
                break;
            }
            drawPainter_->Halt();
            if (!drawPainter_->IsAsync())
                break;
        }
        if (QuitRequested() || !ServicePainters()) {
            DetachPainters();
            break;
        }
    }
    DropDrawing();
}

void TGifPicture::LoadFromClipboardData(unsigned format, const std::vector<uint8_t>& data, HPALETTE palette)
{
    if (format == GifFormatClipboard && format != 0 && !data.empty()) {
        TReadOnlyMemoryStream stream(data.data(), int64_t(data.size()));
        LoadFromStream(stream);
        return;
    }
    if ((format == CF_BITMAP || format == CF_DIB) && !data.empty()) {
        TBitmap bitmap;
        TReadOnlyMemoryStream stream(data.data(), int64_t(data.size()));
        bitmap.LoadFromStream(stream);
        if (palette)
            bitmap.SetPalette(palette);
        Assign(&bitmap);
        return;
    }
    RaiseGifError(gifmsg::UnsupportedClipboardFormat);
}

std::vector<uint8_t> TGifPicture::ClipboardData()
{
    if (IsEmpty())
        return {};
    TMemoryStream stream;
    SaveToStream(stream);
    return stream.Bytes();
}

void RegisterGifPicture()
{
    InstallPainterCalls();
    auto factory = [] { return std::make_unique<TGifPicture>(); };
    TPicture::RegisterFileFormat("gif", "GIF Image", factory);
    GifFormatClipboard = RegisterClipboardFormat("GIF Image");
    TPicture::RegisterClipboardFormat(GifFormatClipboard, factory);
    GifPaletteDisplay = ScreenDepth() < 9;
}
