#include "gif/GifOptimize.h"

#include "gif/GifPicture.h"
#include "gif/GifSubImage.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

TGifGraphicControlExtension* TransparencyOf(const TGifSubImage& frame)
{
    return frame.IsTransparent() ? frame.ControlExtension() : nullptr;
}

int DisposalOf(const TGifSubImage& frame)
{
    return frame.ControlExtension() ? frame.ControlExtension()->GetDisposalMethod() : dpUnspecified;
}

// The smallest rectangle (inclusive bounds) holding every pixel that is not t; false when the
// frame holds nothing else.
bool VisibleBounds(const TGifSubImage& frame, uint8_t t, int& left, int& top, int& right, int& bottom)
{
    const int w = frame.Width(), h = frame.Height();
    const uint8_t* pixels = frame.Pixels();
    left = w;
    right = -1;
    top = -1;
    bottom = -1;
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = pixels + size_t(y) * size_t(w);
        int first = 0;
        while (first < w && row[first] == t)
            ++first;
        if (first == w)
            continue;
        int last = w - 1;
        while (row[last] == t)
            --last;
        if (top < 0)
            top = y;
        bottom = y;
        left = std::min(left, first);
        right = std::max(right, last);
    }
    return top >= 0;
}

// Keeps columns left..right of rows top..bottom; the frame moves so that what is left stays
// where it was on the logical screen.
void CropFrameTo(TGifSubImage& frame, int left, int top, int right, int bottom)
{
    const int w = frame.Width();
    const int nw = right - left + 1, nh = bottom - top + 1;
    if (nw == w && nh == frame.Height())
        return;
    std::vector<uint8_t> kept(size_t(nw) * size_t(nh));
    const uint8_t* pixels = frame.PixelView();
    for (int y = 0; y < nh; ++y)
        std::memcpy(kept.data() + size_t(y) * size_t(nw), pixels + size_t(top + y) * size_t(w) + size_t(left),
                    size_t(nw));
    // Stored directly: the frame only shrinks inside its old rectangle, so the logical screen
    // needs no check, and the raster is replaced here rather than reallocated empty.
    frame.Descriptor.Left = uint16_t(frame.Left() + left);
    frame.Descriptor.Top = uint16_t(frame.Top() + top);
    frame.Descriptor.Width = uint16_t(nw);
    frame.Descriptor.Height = uint16_t(nh);
    frame.AllocateFilledRaster(-1);
    std::memcpy(frame.Pixels(), kept.data(), kept.size());
    frame.FreeBitmap();
    frame.ReleaseMask();
}

// Colours of a table packed for comparison; entries past the table's end get values no colour
// and no other table's missing entry has, so they only match themselves through their index.
void PackColors(const TGifColorMap& table, uint32_t tag, uint32_t (&packed)[256])
{
    for (int i = 0; i < 256; ++i) {
        if (i < table.Count()) {
            const TGifRGB& c = table.Entry(i);
            packed[i] = uint32_t(c.Red) | uint32_t(c.Green) << 8 | uint32_t(c.Blue) << 16;
        } else {
            packed[i] = tag | uint32_t(i);
        }
    }
}

// A transparent index for an opaque frame: black added to its own table; else the index that a
// transparent frame sharing the global table uses, as long as this frame shows no pixel of that
// index (those pixels would vanish); else black added to the global table.
int ObtainTransparentIndex(TGifSubImage& frame)
{
    if (frame.LocalTable().Count() > 0)
        return frame.LocalTable().AppendColor(clBlack);
    TGifPicture* image = frame.Image();
    if (!image)
        return -1;
    TGifGlobalColorMap& global = image->GlobalTable();
    bool used[256] = {};
    bool counted = false;
    for (int i = 0; i < image->FrameCount(); ++i) {
        TGifSubImage* other = image->FrameAt(i);
        TGifGraphicControlExtension* gce = other == &frame ? nullptr : TransparencyOf(*other);
        if (!gce || other->LocalTable().Count() > 0)
            continue;
        const int t = gce->TransparentIndex();
        if (t >= global.Count())
            continue;
        if (!counted) {
            const uint8_t* p = frame.PixelView();
            for (int64_t k = 0; k < frame.PixelCount(); ++k)
                used[p[k]] = true;
            counted = true;
        }
        if (!used[t])
            return t;
    }
    return global.AppendColor(clBlack);
}

} // namespace

void TrimTransparentEdges(TGifSubImage& frame)
{
    TGifGraphicControlExtension* gce = TransparencyOf(frame);
    if (frame.IsBlank() || !gce)
        return;
    int left, top, right, bottom;
    if (!VisibleBounds(frame, gce->TransparentIndex(), left, top, right, bottom)) {
        frame.Clear();
        return;
    }
    CropFrameTo(frame, left, top, right, bottom);
}

void HideUnchangedPixels(TGifSubImage& frame, TGifSubImage* previous)
{
    if (frame.IsBlank() || !previous || previous->IsBlank())
        return;
    const int disposal = DisposalOf(*previous);
    if (disposal == dpRestoreBackground || disposal == dpRestorePrevious)
        return;
    const int x0 = std::max(frame.Left(), previous->Left());
    const int y0 = std::max(frame.Top(), previous->Top());
    const int x1 = std::min(frame.Left() + frame.Width(), previous->Left() + previous->Width());
    const int y1 = std::min(frame.Top() + frame.Height(), previous->Top() + previous->Height());
    if (x0 >= x1 || y0 >= y1)
        return;

    TGifColorMap& table = frame.EffectiveColorMap();
    TGifColorMap& previousTable = previous->EffectiveColorMap();
    const bool wasTransparent = TransparencyOf(frame) != nullptr;
    int u = -1;
    if (wasTransparent) {
        u = frame.ControlExtension()->TransparentIndex();
    } else if (table.Count() == 0 || table.Count() >= 256) {
        // No colour to spare for transparency (or no colours to compare at all).
        return;
    }
    const bool sameTable = &table == &previousTable;
    uint32_t colors[256], previousColors[256];
    PackColors(table, 0x01000000, colors);
    PackColors(previousTable, 0x02000000, previousColors);
    const TGifGraphicControlExtension* previousGce = TransparencyOf(*previous);
    const int pt = previousGce ? previousGce->TransparentIndex() : -1;

    const int w = frame.Width(), pw = previous->Width();
    uint8_t* pixels = frame.Pixels();
    const uint8_t* previousPixels = previous->PixelView();
    for (int y = y0; y < y1; ++y) {
        uint8_t* row = pixels + size_t(y - frame.Top()) * size_t(w) + size_t(x0 - frame.Left());
        const uint8_t* previousRow =
            previousPixels + size_t(y - previous->Top()) * size_t(pw) + size_t(x0 - previous->Left());
        for (int x = 0; x < x1 - x0; ++x) {
            const uint8_t a = row[x], b = previousRow[x];
            if (a == u || b == pt)
                continue;
            if (!(sameTable && a == b) && colors[a] != previousColors[b])
                continue;
            if (u < 0) {
                u = ObtainTransparentIndex(frame);
                if (u < 0)
                    return;
            }
            row[x] = uint8_t(u);
        }
    }
    if (!wasTransparent && u >= 0) {
        TGifGraphicControlExtension* gce = frame.ControlExtension();
        if (!gce) {
            gce = new TGifGraphicControlExtension(&frame);
            frame.Extensions().Add(gce);
        }
        gce->SetTransparentIndex(u);
        gce->SetTransparentColorFlag(true);
    }
    frame.FreeBitmap();
    frame.ReleaseMask();
}

namespace {

// Whether the frame holds its transparent index anywhere.
bool UsesIndex(const TGifSubImage& frame, uint8_t index)
{
    const uint8_t* p = frame.Pixels();
    return p && std::memchr(p, index, size_t(frame.PixelCount())) != nullptr;
}

// The frame's delay grows by the delay of a frame dropped after it; a frame without a control
// extension gets one. The sum stops at the largest delay a GIF can hold.
void AddDelay(TGifSubImage& frame, int delay)
{
    if (delay <= 0)
        return;
    TGifGraphicControlExtension* gce = frame.ControlExtension();
    if (!gce) {
        gce = new TGifGraphicControlExtension(&frame);
        frame.Extensions().Add(gce);
    }
    gce->SetDelayTime(uint16_t(std::min(0xFFFF, gce->GetDelayTime() + delay)));
}

// The looping extension of a first frame that is dropped goes to the frame that becomes first.
void MoveLoopExtension(TGifSubImage& from, TGifSubImage& to)
{
    for (int i = 0; i < to.Extensions().Count(); ++i)
        if (dynamic_cast<TGifLoopExtension*>(to.Extensions().ItemAt(i)))
            return;
    for (int i = 0; i < from.Extensions().Count(); ++i) {
        auto* loop = dynamic_cast<TGifLoopExtension*>(from.Extensions().ItemAt(i));
        if (!loop)
            continue;
        auto* copy = new TGifLoopExtension(&to);
        copy->Identifier = loop->Identifier;
        copy->LoopCount = loop->LoopCount;
        copy->BufferBytes = loop->BufferBytes;
        to.Extensions().Insert(0, copy);
        return;
    }
}

bool RemovableExtension(TGifExtension* extension, bool firstOfAnimation)
{
    if (dynamic_cast<TGifCommentExtension*>(extension) || dynamic_cast<TGifTextExtension*>(extension) ||
        dynamic_cast<TGifUnknownAppExtension*>(extension))
        return true;
    return dynamic_cast<TGifLoopExtension*>(extension) && !firstOfAnimation;
}

} // namespace

void TGifPicture::OptimizeFrames(TGifOptimizeFlags options, TGifColorReduction reduction, TGifDitherMode, int)
{
    if (IsEmpty())
        return;
    StopAllPainters();
    std::lock_guard<std::recursive_mutex> lock(paintersLock_);

    const int total = 6 * FrameCount();
    int step = 0;
    auto report = [&] {
        Progress(this, psRunning, BYTE(std::clamp(step * 100 / total, 0, 100)), false, TRect{}, gifmsg::Optimizing);
    };
    Progress(this, psStarting, 0, false, TRect{}, gifmsg::Optimizing);
    try {
        // Colour tables sorted by use: the most used colours get the smallest indices.
        if (options & ofSortColorMaps) {
            if (GlobalTable().Count() > 0) {
                // The background colour is found by its index, which the sort moves; a colour
                // no pixel uses is cut from the table and comes back at its end.
                TGifGlobalColorMap& global = GlobalTable();
                const bool hasBackground = Header().BackgroundIndex < global.Count();
                const TColor background =
                    hasBackground ? TGifColorMap::ToColor(global.Entry(Header().BackgroundIndex)) : 0;
                global.Optimize();
                if (hasBackground) {
                    int at = global.FindColor(background);
                    if (at < 0)
                        at = global.AppendColor(background);
                    Header().BackgroundIndex = uint8_t(at);
                }
            }
            for (int i = 0; i < FrameCount(); ++i) {
                ++step;
                if (FrameAt(i)->LocalTable().Count() > 0) {
                    FrameAt(i)->LocalTable().Optimize();
                    report();
                }
            }
        } else {
            step += FrameCount();
        }

        if (options & ofCleanup) {
            // A transparent index no pixel holds makes nothing transparent.
            for (int i = 0; i < FrameCount(); ++i) {
                ++step;
                TGifSubImage* f = FrameAt(i);
                TGifGraphicControlExtension* gce = TransparencyOf(*f);
                if (gce && !UsesIndex(*f, gce->TransparentIndex())) {
                    gce->SetTransparentColorFlag(false);
                    report();
                }
            }
            // Disposing of a frame that the next opaque frame covers whole changes nothing,
            // unless the next frame restores what was there before it: then the disposed state
            // is what comes back.
            for (int i = 0; i + 1 < FrameCount(); ++i) {
                ++step;
                TGifSubImage* f = FrameAt(i);
                TGifSubImage* next = FrameAt(i + 1);
                const int disposal = DisposalOf(*f);
                if (disposal != dpRestoreBackground && disposal != dpRestorePrevious)
                    continue;
                if (next->IsTransparent() || next->IsBlank())
                    continue;
                const TRect a = f->FrameRect(), b = next->FrameRect();
                if (a.Left >= b.Right || b.Left >= a.Right || a.Top >= b.Bottom || b.Top >= a.Bottom)
                    continue;
                if (b.Left <= a.Left && b.Top <= a.Top && b.Right >= a.Right && b.Bottom >= a.Bottom &&
                    DisposalOf(*next) != dpRestorePrevious)
                    f->ControlExtension()->SetDisposalMethod(dpUnspecified);
                report();
            }
            ++step;
        } else {
            step += 2 * FrameCount();
        }

        // From the last frame back, so that every frame is compared with its predecessor as it
        // was read: that is what the screen shows when the frame is drawn.
        if (options & ofMerge) {
            for (int c = FrameCount() - 1; c > 0; --c) {
                ++step;
                int p = c - 1;
                while (p > 0 && DisposalOf(*FrameAt(p)) == dpRestorePrevious)
                    --p;
                HideUnchangedPixels(*FrameAt(c), FrameAt(p));
                report();
            }
            ++step;
        } else {
            step += FrameCount();
        }

        if (options & ofCrop) {
            for (int c = FrameCount() - 1; c >= 0; --c) {
                ++step;
                TGifSubImage* f = FrameAt(c);
                TGifGraphicControlExtension* gce = TransparencyOf(*f);
                if (f->IsBlank() || !gce)
                    continue;
                // Restoring the background clears the frame's whole rectangle afterwards, so
                // its size is part of what the frame shows.
                if (gce->GetDisposalMethod() == dpRestoreBackground)
                    continue;
                int left, top, right, bottom;
                if (VisibleBounds(*f, gce->TransparentIndex(), left, top, right, bottom)) {
                    CropFrameTo(*f, left, top, right, bottom);
                    report();
                    continue;
                }
                // An empty frame goes and its time goes to the frame before, which stays on
                // the screen meanwhile, unless that one is disposed of after its own delay:
                // then the empty frame is what shows the disposed state.
                const int delay = gce->GetDelayTime();
                if (c > 0 && delay > 0 && DisposalOf(*FrameAt(c - 1)) >= dpRestoreBackground)
                    continue;
                if (c > 0)
                    AddDelay(*FrameAt(c - 1), delay);
                else if (FrameCount() > 1)
                    MoveLoopExtension(*f, *FrameAt(1));
                delete f;
                report();
            }
        } else {
            step += FrameCount();
        }

        if (options & ofCleanup) {
            for (int n = FrameCount() - 1; n >= 0; --n) {
                ++step;
                TGifSubImage* f = FrameAt(n);
                const bool single = FrameCount() == 1;
                const bool firstOfAnimation = n == 0 && !single;
                TGifExtensionList& extensions = f->Extensions();
                for (int e = extensions.Count() - 1; e >= 0; --e)
                    if (RemovableExtension(extensions.ItemAt(e), firstOfAnimation))
                        extensions.Delete(e);
                // A control extension that asks for nothing: no delay, no transparency, no
                // waiting for input and no disposal that shows.
                TGifGraphicControlExtension* gce = f->ControlExtension();
                if (gce && (gce->GetDelayTime() == 0 || single) && !gce->GetTransparentColorFlag() &&
                    !gce->GetUserInputFlag() && (gce->GetDisposalMethod() < dpRestoreBackground || single))
                    delete gce;
                if (f->IsBlank() && f->Extensions().Count() == 0)
                    delete f;
            }
            report();
        }

        if ((options & ofReduceColors) && !(options & ofCleanup) && reduction == crGivenPalette)
            RaiseGifError(gifmsg::InvalidReductionMethod);
    } catch (...) {
        Progress(this, psEnding, 0, false, TRect{}, gifmsg::Optimizing);
        throw;
    }
    Progress(this, psEnding, 100, false, TRect{}, gifmsg::Optimizing);
    Changed(this);
}
