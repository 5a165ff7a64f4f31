/*
 * Holds a GIF picture as a header (logical screen and global colour table) plus a frame list,
 * loaded and saved in the order header, frames, trailer. It draws the first frame itself, or hands
 * animation to painter functions installed in GifPainterCalls; when those are absent, it always
 * draws statically. A cached first-frame bitmap, cachedBitmap_, serves DrawBackingBitmap, AssignTo
 * and the palette query. DropDrawing discards it whenever the frames, the screen size or the
 * palette change. Painters are kept in painters_ and drawPainter_ under paintersLock_. The globals
 * are the defaults that every new picture copies.
 */
#include "gif/GifPicture.h"

#include "gif/GifDraw.h"

#include "platform/graphics/Canvas.h"

#include <algorithm>

// The painter's timing in delay units. Each unit counts GifDelayTickMs milliseconds in Wait.
// GifFallbackDelay replaces a missing or zero delay, and delays are raised to GifShortestDelay
// and, in synchronous painters, cut to GifLongestDelay.
int GifDelayTickMs = 12;
int GifFallbackDelay = 10;
int GifShortestDelay = 3;
int GifLongestDelay = 1000;
TGifDrawFlags DefaultGifDrawFlags = dfAsync | dfTransparent | dfAnimate | dfLoop | dfDither | dfAutoDither;
TGifColorReduction DefaultGifColorReduction = crWebSafe;
int DefaultGifReductionBits = 8;
TGifDitherMode DefaultGifDitherMode = dtNearest;
TGifEncoding DefaultGifEncoding = geLzw;
TThreadPriority DefaultGifThreadPriority = tpNormal;
int DefaultGifPlaybackSpeed = 100;
bool GifPaletteDisplay = false;
bool GifRenderOnLoad = false;
bool GifOptimizeOnWrite = false;
unsigned GifFormatClipboard = 0;
TGifPainterCalls GifPainterCalls;

TGifPicture::TGifPicture() : frames_(std::make_unique<TGifImageList>(this)), header_(std::make_unique<TGifHeader>(this))
{
    // Copies the global defaults; RemoveAll then leaves no frames, reset colours and a logical
    // screen of zero size.
    DrawFlags = DefaultGifDrawFlags;
    ColorReduction = DefaultGifColorReduction;
    ReductionBits = DefaultGifReductionBits;
    DitherMode = DefaultGifDitherMode;
    Encoding = DefaultGifEncoding;
    ThreadPriority = DefaultGifThreadPriority;
    playbackSpeed_ = DefaultGifPlaybackSpeed;
    RemoveAll();
}

TGifPicture::~TGifPicture()
{
    // Handlers are cleared first, so stopping painters and removing frames raise no events during
    // teardown.
    OnChange = nullptr;
    OnProgress = nullptr;
    OnCodecWarning = nullptr;
    StopAllPainters();
    // Painters that did not stop are detached, so none of them keeps this picture.
    DetachPainters();
    RemoveAll();
    frames_.reset();
    header_.reset();
}

void TGifPicture::RemoveAll()
{
    // Painters are stopped before the frames they draw from are cleared.
    StopAllPainters();
    DropDrawing();
    frames_->Clear();
    header_->ColorMap().ResetColors();
    header_->Width = 0;
    header_->Height = 0;
    header_->UpdatePackedByte();
    SetPaletteHandle(nullptr);
}

void TGifPicture::DropDrawing()
{
    {
        std::lock_guard<std::recursive_mutex> lock(paintersLock_);
        // Only the painter started by DrawInto is halted here, under the lock, and the cached
        // bitmap is discarded so the next draw rebuilds it.
        if (drawPainter_ && GifPainterCalls.Halt)
            GifPainterCalls.Halt(drawPainter_);
    }
    cachedBitmap_.reset();
}

// Painters exist only where gif_ui made them, and gif_ui fills the calls before it does.
void TGifPicture::StopAllPainters()
{
    if (GifPainterCalls.StopAll)
        GifPainterCalls.StopAll(*this);
    cachedBitmap_.reset();
}

void TGifPicture::DetachPainters()
{
    if (GifPainterCalls.Detach)
        GifPainterCalls.Detach(*this);
}

void TGifPicture::DrawInto(TCanvas& canvas, const TRect& rect)
{
    // drawing_ blocks re-entry while a draw is in progress. Guard resets it even when drawing
    // throws.
    if (drawing_ || IsEmpty())
        return;
    drawing_ = true;
    struct Guard {
        bool& flag;
        ~Guard() { flag = false; }
    } guard{drawing_};
    // One frame, no dfAnimate, or no painter function all mean a plain draw of frame 0.
    if (FrameCount() == 1 || !(DrawFlags & dfAnimate) || !GifPainterCalls.DrawAnimated) {
        FrameAt(0)->DrawFrame(canvas, rect, (DrawFlags & dfTransparent) != 0, (DrawFlags & dfTile) != 0);
        return;
    }
    // The cached bitmap is used unless dfDirect asks for the animation itself.
    if (cachedBitmap_ && !(DrawFlags & dfDirect)) {
        DrawBackingBitmap(canvas, rect);
        return;
    }
    GifPainterCalls.DrawAnimated(*this, canvas, rect);
}

TBitmap* TGifPicture::BackingBitmap() { return BackingBitmap(GifScreenExtent(this)); }

TBitmap* TGifPicture::BackingBitmap(const TSize& size)
{
    // The bitmap is made only once; later calls return it whatever size they pass. Its changes are
    // reported as changes of the picture.
    if (!cachedBitmap_) {
        auto bitmap = std::make_unique<TBitmap>();
        bitmap->OnChange = [this](TObject*) { Changed(this); };
        bitmap->SetPixelFormat(pf24bit);
        bitmap->SetPalette(GetPaletteHandle());
        bitmap->SetSize(size.cx, size.cy);
        cachedBitmap_ = std::move(bitmap);
    }
    return cachedBitmap_.get();
}

TGifPainter* TGifPicture::DrawPainter()
{
    std::lock_guard<std::recursive_mutex> lock(paintersLock_);
    return drawPainter_;
}

int TGifPicture::PainterCount()
{
    std::lock_guard<std::recursive_mutex> lock(paintersLock_);
    return int(painters_.size());
}

void TGifPicture::RemovePainter(TGifPainter* painter, TGifPainter** variable)
{
    std::lock_guard<std::recursive_mutex> lock(paintersLock_);
    // The variable is cleared only while it still names this painter; every entry for the painter
    // is removed from the list.
    if (variable && *variable == painter)
        *variable = nullptr;
    if (drawPainter_ == painter)
        drawPainter_ = nullptr;
    painters_.erase(std::remove(painters_.begin(), painters_.end(), painter), painters_.end());
}

void TGifPicture::DrawBackingBitmap(TCanvas& canvas, const TRect& rect)
{
    TBitmap* bitmap = FirstFrameBitmap();
    if (!bitmap)
        return;
    // Without tiling, the bitmap is stretched over rect.
    if (!(DrawFlags & dfTile)) {
        canvas.StretchDraw(rect, bitmap);
        return;
    }
    const TSize screen = GifScreenExtent(this);
    const int sw = screen.cx, sh = screen.cy;
    if (sw <= 0 || sh <= 0)
        return;
    // Tiles are screen-sized and start at rect's corner. For example, a width of 250 with a screen
    // of 100 draws at x = 0, 100 and 200. An empty extent draws nothing.
    for (int64_t x = rect.Left; x < rect.Right; x += sw)
        for (int64_t y = rect.Top; y < rect.Bottom; y += sh)
            canvas.StretchDraw(Bounds(int(x), int(y), sw, sh), bitmap);
}

int TGifPicture::AppendFrame(TPersistent* source)
{
    TGifSubImage* frame = dynamic_cast<TGifSubImage*>(source);
    // A frame this picture already owns is added only when it is not yet listed, so it is never
    // held twice. Other frames and graphics are copied into a new frame, and anything else raises
    // an error.
    if (frame && frame->Image() == this) {
        if (frames_->IndexOf(frame) < 0)
            frames_->Add(frame);
    } else if (dynamic_cast<TGraphic*>(source) || frame) {
        auto created = std::make_unique<TGifSubImage>(this);
        created->Assign(source);
        frame = created.release();
        frames_->Add(frame);
    } else {
        RaiseGifError(gifmsg::ObjectNotSupported);
    }
    DropDrawing();
    Changed(this);
    return frames_->IndexOf(frame);
}

void TGifPicture::SetScreenWidth(int value)
{
    // Fails when a frame would reach past the new width. For example, Left 10 with Width 50
    // rejects 59 and accepts 60. The value is stored clamped to 0..65535, and only an actual
    // change drops the drawing.
    for (int i = 0; i < FrameCount(); ++i) {
        TGifSubImage* f = FrameAt(i);
        if (f->Left() + f->Width() > value)
            RaiseGifError(gifmsg::WidthTooSmall);
    }
    if (value != header_->Width) {
        header_->Width = uint16_t(std::clamp(value, 0, 0xFFFF));
        DropDrawing();
        Changed(this);
    }
}

void TGifPicture::SetScreenHeight(int value)
{
    // The same check and storage as the width, applied to Top plus Height.
    for (int i = 0; i < FrameCount(); ++i) {
        TGifSubImage* f = FrameAt(i);
        if (f->Top() + f->Height() > value)
            RaiseGifError(gifmsg::HeightTooSmall);
    }
    if (value != header_->Height) {
        header_->Height = uint16_t(std::clamp(value, 0, 0xFFFF));
        DropDrawing();
        Changed(this);
    }
}

TGifFormatVersion TGifPicture::NeededVersion() const
{
    TGifFormatVersion v = fvNone;
    // The largest version any frame needs; scanning stops once a frame needs fv89a. No frames
    // gives fvNone.
    for (int i = 0; i < FrameCount() && v != fv89a; ++i)
        v = std::max(v, FrameAt(i)->NeededVersion());
    return v;
}

int TGifPicture::MaxColorDepth() const
{
    // The deepest of the global table and every local table.
    int depth = header_->GlobalColorDepth();
    for (int i = 0; i < FrameCount(); ++i)
        depth = std::max(depth, FrameAt(i)->LocalColorDepth());
    return depth;
}

int TGifPicture::MaxTableBits() const
{
    int bits = header_->GlobalTableBits();
    for (int i = 0; i < FrameCount(); ++i)
        bits = std::max(bits, FrameAt(i)->LocalTableBits());
    return bits;
}

bool TGifPicture::WantsDither() const
{
    if (!(DrawFlags & dfDither))
        return false;
    // Needs dfDither. With dfAutoDither as well, it holds only on a palette display.
    return !(DrawFlags & dfAutoDither) || GifPaletteDisplay;
}

bool TGifPicture::HasTransparentFrame() const
{
    for (int i = 0; i < FrameCount(); ++i) {
        TGifGraphicControlExtension* gce = FrameAt(i)->ControlExtension();
        if (gce && gce->GetTransparentColorFlag())
            return true;
    }
    return false;
}

TBitmap* TGifPicture::FirstFrameBitmap()
{
    if (IsEmpty())
        return nullptr;
    if (cachedBitmap_)
        return cachedBitmap_.get();
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->OnChange = [this](TObject*) { Changed(this); };
    TGifSubImage* frame = FrameAt(0);
    // A logical screen of no size is as large as its frames reach, as when they are drawn.
    const TSize screen = GifScreenExtent(this);
    // A frame that covers the whole screen gives a copy of its rendered bitmap. Otherwise the
    // frame is drawn opaque, untiled, at its position on a screen-sized bitmap. The result is
    // cached either way, even when nothing was rendered.
    if (frame->Width() == screen.cx && frame->Height() == screen.cy) {
        if (TBitmap* rendered = frame->RenderedBitmap())
            bitmap->Assign(rendered);
    } else {
        bitmap->SetPalette(GetPaletteHandle());
        bitmap->SetSize(screen.cx, screen.cy);
        frame->DrawFrame(bitmap->Canvas(), Rect(0, 0, screen.cx, screen.cy), false, false);
    }
    cachedBitmap_ = std::move(bitmap);
    return cachedBitmap_.get();
}

HPALETTE TGifPicture::GetPaletteHandle()
{
    // A nested call, for example through a frame asked for its palette, raises an error instead of
    // recursing.
    if (inPaletteQuery_)
        RaiseGifError(gifmsg::NoColorTable);
    inPaletteQuery_ = true;
    struct Guard {
        bool& flag;
        ~Guard() { flag = false; }
    } guard{inPaletteQuery_};
    // The order is the cached bitmap's palette, the stored handle, a web-safe palette when
    // dithering, then the global table's palette. Without a global table, the first frame's
    // palette is returned but not stored.
    if (cachedBitmap_ && cachedBitmap_->Palette())
        return cachedBitmap_->Palette();
    if (palette_)
        return palette_;
    if (WantsDither())
        palette_ = MakeWebSafePalette();
    else if (GlobalTable().Count() == 0)
        return IsEmpty() ? nullptr : FrameAt(0)->FramePalette();
    else
        palette_ = GlobalTable().MakePalette();
    return palette_;
}

void TGifPicture::SetPaletteHandle(HPALETTE palette)
{
    if (palette == palette_)
        return;
    palette_ = palette;
    // The cached drawing is dropped and marked modified only when it uses a different palette.
    if (cachedBitmap_ && cachedBitmap_->Palette() != palette) {
        DropDrawing();
        SetPaletteModified(true);
        Changed(this);
    }
}

void TGifPicture::SetPlaybackSpeed(int speed)
{
    // Kept in 0..1000. Only the painter started by DrawInto follows the change.
    speed = std::clamp(speed, 0, 1000);
    if (speed == playbackSpeed_)
        return;
    playbackSpeed_ = speed;
    std::lock_guard<std::recursive_mutex> lock(paintersLock_);
    if (drawPainter_ && GifPainterCalls.ChangeSpeed)
        GifPainterCalls.ChangeSpeed(drawPainter_, speed);
}

void TGifPicture::RaiseWarning(TObject* sender, int severity, const std::string& message)
{
    if (OnCodecWarning)
        OnCodecWarning(sender, severity, message);
}

void TGifPicture::ItemProgress(TObject* sender, TProgressStage stage, int percent, bool redraw,
                               const std::string& message)
{
    // Out-of-range percentages are clamped to 0..100.
    Progress(sender, stage, BYTE(std::clamp(percent, 0, 100)), redraw, TRect{}, message);
}

void TGifPicture::LoadFromStream(TStream& stream)
{
    Progress(this, psStarting, 0, false, TRect{}, gifmsg::Loading);
    bool ok = false;
    try {
        // Any previous content is removed before reading.
        RemoveAll();
        const int64_t start = stream.Position();
        try {
            header_->LoadFromStream(stream);
            frames_->LoadFromStream(stream, *this);
            TGifTrailer trailer(this);
            trailer.LoadFromStream(stream);
        } catch (...) {
            // On failure the stream returns to where the GIF began, and psEnding reports 0 before
            // the exception goes on.
            stream.SetPosition(start);
            throw;
        }
        ok = true;
    } catch (...) {
        Progress(this, psEnding, 0, true, TRect{}, gifmsg::Loading);
        throw;
    }
    Progress(this, psEnding, ok ? 100 : 0, true, TRect{}, gifmsg::Loading);
}

void TGifPicture::LoadFromFile(const std::string& fileName)
{
    TGifFileReader stream(fileName);
    LoadFromStream(stream);
}

void TGifPicture::SaveToStream(TStream& stream)
{
    Progress(this, psStarting, 0, false, TRect{}, gifmsg::Saving);
    try {
        header_->SaveToStream(stream);
        frames_->SaveToStream(stream);
        TGifTrailer trailer(this);
        trailer.SaveToStream(stream);
    } catch (...) {
        Progress(this, psEnding, 0, true, TRect{}, gifmsg::Saving);
        throw;
    }
    Progress(this, psEnding, 100, true, TRect{}, gifmsg::Saving);
}

void TGifPicture::WriteData(TStream& stream)
{
    // Runs every optimisation step on this picture itself before writing.
    if (GifOptimizeOnWrite)
        OptimizeFrames(ofCrop | ofMerge | ofCleanup | ofSortColorMaps | ofReduceColors, crNone, dtNearest, 8);
    SaveToStream(stream);
}

void TGifPicture::CopyFromPicture(const TGifPicture& source)
{
    RemoveAll();
    // The source's handlers receive the copy's progress and warnings; Restore clears them
    // afterwards, even when copying throws.
    OnProgress = source.OnProgress;
    OnCodecWarning = source.OnCodecWarning;
    struct Restore {
        TGifPicture& p;
        ~Restore()
        {
            p.OnProgress = nullptr;
            p.OnCodecWarning = nullptr;
        }
    } restore{*this};
    Progress(this, psStarting, 0, false, TRect{}, gifmsg::Copying);
    try {
        header_->AssignHeader(*source.header_);
        ThreadPriority = source.ThreadPriority;
        BackgroundColor = source.BackgroundColor;
        DrawFlags = source.DrawFlags;
        ColorReduction = source.ColorReduction;
        DitherMode = source.DitherMode;
        const int n = source.FrameCount();
        for (int i = 0; i < n; ++i) {
            auto frame = std::make_unique<TGifSubImage>(this);
            frame->Assign(source.FrameAt(i));
            AppendFrame(frame.release());
            // For example, three frames report 33, 66 and 100. With no frames the loop, and its
            // division, never runs.
            Progress(this, psRunning, BYTE((i + 1) * 100 / n), false, TRect{}, gifmsg::Copying);
        }
    } catch (...) {
        Progress(this, psEnding, 0, false, TRect{}, gifmsg::Copying);
        throw;
    }
    Progress(this, psEnding, 100, false, TRect{}, gifmsg::Copying);
}

void TGifPicture::Assign(const TPersistent* source)
{
    // Assigning a picture to itself does nothing, and null empties the picture.
    if (source == this)
        return;
    if (!source) {
        RemoveAll();
        return;
    }
    if (auto* picture = dynamic_cast<const TGifPicture*>(source)) {
        CopyFromPicture(*picture);
        return;
    }
    RemoveAll();
    auto frame = std::make_unique<TGifSubImage>(this);
    try {
        // Anything else becomes a single frame. When the frame cannot convert it, the base class
        // handles the source, with this picture already emptied.
        frame->Assign(source);
    } catch (const EConvertError&) {
        frame.reset();
        TGraphic::Assign(source);
        return;
    }
    AppendFrame(frame.release());
}

void TGifPicture::AssignTo(TPersistent& dest) const
{
    auto* bitmap = dynamic_cast<TBitmap*>(&dest);
    if (!bitmap) {
        TGraphic::AssignTo(dest);
        return;
    }
    // A bitmap receives the first frame composed at screen size; an empty picture gives a bitmap
    // of size 0 by 0.
    TBitmap* first = const_cast<TGifPicture*>(this)->FirstFrameBitmap();
    if (first)
        bitmap->Assign(first);
    else
        bitmap->SetSize(0, 0);
}

void UnregisterGifPicture() {}
