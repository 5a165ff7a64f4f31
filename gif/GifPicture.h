#pragma once
// The GIF picture: a graphic of the class library holding the logical screen with its global
// colour table, the frames, and the settings for rendering, importing, writing and animation.
// RegisterGifPicture makes the picture container open and paste GIF pictures with it.
//
// The picture needs only the base and graphics layers (library gif). Its animations are played
// by painters, threads of the window layer, which live with the clipboard and the registration
// in the library gif_ui (GifPainter.h, GifPictureDraw.cpp); the picture reaches them through
// GifPainterCalls, which gif_ui fills. Without gif_ui a picture has no painters, and an
// animation draws its first frame.

#include "gif/GifBlocks.h"
#include "gif/GifColorReduction.h"
#include "gif/GifEncoder.h"
#include "gif/GifOptimize.h"
#include "gif/GifSubImage.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Graphic.h"
#include "platform/ui/Threads.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using TGifDrawFlags = uint16_t;
constexpr TGifDrawFlags dfAsync = 1 << 0;
constexpr TGifDrawFlags dfTransparent = 1 << 1;
constexpr TGifDrawFlags dfAnimate = 1 << 2;
constexpr TGifDrawFlags dfLoop = 1 << 3;
constexpr TGifDrawFlags dfLoopForever = 1 << 4;
constexpr TGifDrawFlags dfCheckCanvas = 1 << 5;
constexpr TGifDrawFlags dfDirect = 1 << 6;
constexpr TGifDrawFlags dfClearOnLoop = 1 << 7;
constexpr TGifDrawFlags dfTile = 1 << 8;
constexpr TGifDrawFlags dfDither = 1 << 9;
constexpr TGifDrawFlags dfAutoDither = 1 << 10;

// Settings of the unit, read when a picture is created or when the named step runs.
extern int GifDelayTickMs;
extern int GifFallbackDelay;
extern int GifShortestDelay;
extern int GifLongestDelay;
extern TGifDrawFlags DefaultGifDrawFlags;
extern TGifColorReduction DefaultGifColorReduction;
extern int DefaultGifReductionBits;
extern TGifDitherMode DefaultGifDitherMode;
extern TGifEncoding DefaultGifEncoding;
extern TThreadPriority DefaultGifThreadPriority;
extern int DefaultGifPlaybackSpeed;
extern bool GifPaletteDisplay;
extern bool GifRenderOnLoad;
extern bool GifOptimizeOnWrite;
extern unsigned GifFormatClipboard;

class TGifPainter;
class TGifPicture;

// The painters' side of drawing and stopping, filled in by gif_ui.
struct TGifPainterCalls {
    // Draws an animation: starts or keeps its painter and shows what it painted.
    void (*DrawAnimated)(TGifPicture& picture, TCanvas& canvas, const TRect& rect) = nullptr;
    // Halts every painter of the picture and lets the asynchronous ones end or go on alone.
    void (*StopAll)(TGifPicture& picture) = nullptr;
    // Leaves the asynchronous painters to end on their own.
    void (*Detach)(TGifPicture& picture) = nullptr;
    void (*Halt)(TGifPainter* painter) = nullptr;
    void (*ChangeSpeed)(TGifPainter* painter, int speed) = nullptr;
};
extern TGifPainterCalls GifPainterCalls;

using TGifWarningEvent = std::function<void(TObject* sender, int severity, const std::string& message)>;

class TGifPicture : public TGraphic {
public:
    TGifPicture();
    ~TGifPicture() override;
    std::string ClassName() const override { return "TGifPicture"; }

    // TGraphic
    void Draw(TCanvas& canvas, const TRect& rect) override { DrawInto(canvas, rect); }
    bool Empty() const override { return IsEmpty(); }
    int Width() const override { return ScreenWidth(); }
    int Height() const override { return ScreenHeight(); }
    void SetWidth(int value) override { SetScreenWidth(value); }
    void SetHeight(int value) override { SetScreenHeight(value); }
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) override;
    // The file is read through a buffer, never held whole.
    void LoadFromFile(const std::string& fileName) override;
    HPALETTE Palette() const override { return const_cast<TGifPicture*>(this)->GetPaletteHandle(); }
    void SetPalette(HPALETTE value) override { SetPaletteHandle(value); }
    void Assign(const TPersistent* source) override;
    void CopyFrom(const TPersistent* source) { Assign(source); }

    void RemoveAll();
    bool IsEmpty() const { return frames_->Count() == 0; }
    bool EqualsGraphic(const TGraphic& other) const { return &other == this; }
    int FrameCount() const { return frames_->Count(); }
    TGifSubImage* FrameAt(int index) const { return frames_->FrameAt(index); }
    TGifImageList& Frames() { return *frames_; }
    // Copies a graphic into a new frame, or takes over a frame; returns its index.
    int AppendFrame(TPersistent* source);

    int ScreenWidth() const { return header_->Width; }
    int ScreenHeight() const { return header_->Height; }
    void SetScreenWidth(int value);
    void SetScreenHeight(int value);
    TGifHeader& Header() { return *header_; }
    TGifGlobalColorMap& GlobalTable() { return header_->ColorMap(); }
    TColor BackgroundRgb() { return header_->BackgroundRgb(); }

    TGifFormatVersion NeededVersion() const;
    int MaxColorDepth() const;
    int MaxTableBits() const;
    bool WantsDither() const;
    bool HasTransparentFrame() const;

    TBitmap* FirstFrameBitmap();
    HPALETTE GetPaletteHandle();
    void SetPaletteHandle(HPALETTE palette);
    // Makes the animation smaller without changing what it shows; the steps are chosen by the
    // options. Dither mode and bits are accepted for the reduction step, which does no reduction.
    void OptimizeFrames(TGifOptimizeFlags options, TGifColorReduction reduction, TGifDitherMode dither, int bits);
    void SetPlaybackSpeed(int speed);
    int PlaybackSpeed() const { return playbackSpeed_; }

    // Component-stream writing: optimises first when GifOptimizeOnWrite is on.
    void WriteData(TStream& stream);

    // The "GIF Image" clipboard data is exactly the saved stream. Both in gif_ui.
    void LoadFromClipboardData(unsigned format, const std::vector<uint8_t>& data, HPALETTE palette);
    std::vector<uint8_t> ClipboardData();

    void RaiseWarning(TObject* sender, int severity, const std::string& message);
    // Progress of a step of one of the picture's items, with that item as sender.
    void ItemProgress(TObject* sender, TProgressStage stage, int percent, bool redraw, const std::string& message);

    void DrawInto(TCanvas& canvas, const TRect& rect);
    void DropDrawing();
    // The bitmap an animation is painted on, created with the logical screen's size (as far as
    // the frames reach when the screen has no size), or with the size given.
    TBitmap* BackingBitmap();
    TBitmap* BackingBitmap(const TSize& size);
    // A painter for the picture, stored in variable; none (and variable cleared) for an empty
    // picture or rectangle, and for a synchronous painter, which has run to its end already.
    // This and StopDrawPainter are in gif_ui.
    TGifPainter* StartPainter(TGifPainter** variable, TCanvas& canvas, const TRect& rect, TGifDrawFlags flags);
    void StopDrawPainter();
    void StopAllPainters();
    void DetachPainters();
    TGifPainter* DrawPainter();
    int PainterCount();
    // Called by a painter that ends: it leaves the list and clears its variable.
    void RemovePainter(TGifPainter* painter, TGifPainter** variable);

    TGifDrawFlags DrawFlags = 0;
    TGifColorReduction ColorReduction = crWebSafe;
    int ReductionBits = 8;
    TGifDitherMode DitherMode = dtNearest;
    TGifEncoding Encoding = geLzw;
    TThreadPriority ThreadPriority = tpNormal;
    TColor BackgroundColor = clNone;
    TGifWarningEvent OnCodecWarning;
    TNotifyEvent OnRunStart;
    TNotifyEvent OnFrameShowing;
    TNotifyEvent OnFrameShown;
    TNotifyEvent OnLoopStart;
    TNotifyEvent OnRunEnd;

protected:
    void AssignTo(TPersistent& dest) const override;

private:
    friend struct TGifPictureAnimation; // the painters' side, GifPictureDraw.cpp (gif_ui)

    void CopyFromPicture(const TGifPicture& source);
    void DrawBackingBitmap(TCanvas& canvas, const TRect& rect);
    // Runs the painters' pending steps for a while; false when that is not possible here.
    bool ServicePainters();

    std::recursive_mutex paintersLock_;
    std::vector<TGifPainter*> painters_;
    TGifPainter* drawPainter_ = nullptr;
    TCanvas* drawCanvas_ = nullptr;
    TRect drawRect_;

    bool drawing_ = false;
    bool inPaletteQuery_ = false;
    std::unique_ptr<TGifImageList> frames_;
    std::unique_ptr<TGifHeader> header_;
    HPALETTE palette_;
    std::unique_ptr<TBitmap> cachedBitmap_;
    int playbackSpeed_ = 100;
};

// At program start: the picture container learns "GIF" ("GIF Image") and the "GIF Image"
// clipboard format for TGifPicture; GifPaletteDisplay is taken from the screen. In gif_ui.
void RegisterGifPicture();
void UnregisterGifPicture();
