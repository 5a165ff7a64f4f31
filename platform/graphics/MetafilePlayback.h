#pragma once
// The device-context state that EMF and WMF playback share: the object table, the selected
// pen, brush and font, the page mapping (mapping mode, window and viewport), the world
// transform, saved states and paths. It draws through a TCanvas, so playback reaches every
// canvas device (raster, plotter, printer, another metafile) as the canvas's own calls.
//
// Coordinates in records are logical. The state keeps one transform from logical units to the
// caller's logical units (world, then page mapping, then the fit into the destination
// rectangle) and hands it to the canvas as its world transform, after the caller's own one.

#include <memory>
#include <optional>
#include <vector>

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Canvas.h"

struct PlayPen {
    TPenStyle Style = psSolid;
    int Width = 0; // logical units; 0 is one device pixel
    TColor Color = clBlack;
};

struct PlayBrush {
    TBrushStyle Style = bsSolid;
    TColor Color = clWhite;
    std::shared_ptr<TBitmap> Pattern;
};

struct PlayObject {
    enum Kind { None, Pen, Brush, Font, Palette, Region, Other } kind = None;
    PlayPen pen;
    PlayBrush brush;
    TLogFont font;
    std::vector<TRect> region; // logical (WMF) rectangles
};

// One figure of a path, in logical coordinates; Beziers already flattened.
struct PathFigure {
    std::vector<TPoint> points;
    bool closed = false;
};

// Pen styles (PS_*) and hatch styles (HS_*) as the records store them.
TPenStyle PenStyleFromCode(uint32_t code);
uint32_t PenStyleCode(TPenStyle style);
TBrushStyle HatchFromCode(uint32_t code);
uint32_t HatchCode(TBrushStyle style);

// A DIB of a record: info header and colour table, then the pixels (which may lie elsewhere in
// the record). False for a DIB that cannot be read or is unreasonably large.
bool DecodeDib(const uint8_t* bmi, size_t bmiSize, const uint8_t* bits, size_t bitsSize, TBitmap& out);
// Bytes of a packed DIB's info header with its colour table and bit-field masks; 0 when the
// header does not fit.
size_t DibInfoSize(const uint8_t* dib, size_t size);
// The DIB's height sign: bottom-up DIBs (positive height) count source rows from the bottom in
// the StretchDIBits family of records.
bool DibIsBottomUp(const uint8_t* bmi, size_t bmiSize);

// The advance of each character (UTF-8 code point) of text set in font without spacing of its
// own, as the widths of its growing prefixes differ (measured in one pass).
std::vector<int> NaturalAdvances(const TLogFont& font, const std::string& text);

class MetafilePlayback {
public:
    // How the page space reaches the destination rectangle.
    enum class Fit {
        // EMF: page mapping to reference-device pixels, then refToDest (reference pixels to
        // the caller's logical units).
        Reference,
        // WMF: the metafile's window is the picture; it maps onto dest whatever the viewport.
        Window,
    };

    // Saves the canvas state; the destructor restores it. The canvas is clipped to dest.
    MetafilePlayback(TCanvas& canvas, const TRect& dest, Fit fit);
    ~MetafilePlayback();
    MetafilePlayback(const MetafilePlayback&) = delete;
    MetafilePlayback& operator=(const MetafilePlayback&) = delete;

    // Fit::Reference: reference device size in pixels and micrometres, and the transform from
    // reference pixels to the caller's logical units.
    void SetReference(TSize pixels, TSize micrometres, const TXForm& refToDest);
    // Fit::Window: the initial window (placeable box, or the first window records).
    void SetInitialWindow(TPoint org, TSize ext);

    TCanvas& Canvas() { return canvas_; }

    // Objects. Indexes are checked; a bad index is ignored.
    void EnsureTable(size_t count);
    void Store(size_t index, PlayObject object);
    // WMF: the object goes to the lowest free slot.
    void StoreFirstFree(PlayObject object);
    void Select(size_t index);
    void SelectStock(uint32_t stock);
    void Delete(size_t index);

    // Attributes
    void SetTextColor(TColor c);
    void SetBkColor(TColor c);
    void SetBkMode(int mode);
    void SetRop2(int rop2);
    void SetPolyFillMode(int mode);
    void SetStretchMode(int mode);
    void SetTextAlign(unsigned align);
    void SetArcDirection(int dir);

    // Mapping
    void SetMapMode(int mode);
    void SetWindowOrg(int x, int y);
    void SetWindowExt(int cx, int cy);
    void SetViewportOrg(int x, int y);
    void SetViewportExt(int cx, int cy);
    void OffsetWindowOrg(int dx, int dy);
    void OffsetViewportOrg(int dx, int dy);
    void ScaleWindowExt(int xn, int xd, int yn, int yd);
    void ScaleViewportExt(int xn, int xd, int yn, int yd);
    void SetWorldTransform(const TXForm& xf);
    void ModifyWorldTransform(const TXForm& xf, int mode);

    void SaveDC();
    void RestoreDC(int level);

    // Clipping: rectangles in logical units; regions in reference-device pixels (EMF) or
    // logical units (WMF). An empty region with RGN_COPY removes the metafile's clipping.
    void IntersectClip(const TRect& r);
    void ExcludeClip(const TRect& r);
    void SelectClipDeviceRects(const std::vector<TRect>& rects, int mode);
    void SelectClipLogicalRects(const std::vector<TRect>& rects);
    void OffsetClip(int dx, int dy);

    // False when the logical points would land far outside any device (hostile coordinates);
    // the caller then skips the primitive.
    bool Plausible(const TPoint* points, size_t count) const;
    bool Plausible(const TRect& r) const;
    // Plausible, and within the work budget of one playback (drawing calls only).
    bool Drawable(const TPoint* points, size_t count);
    bool Drawable(const TRect& r);
    // Counts work against the budget; false once it is used up.
    bool Spend(double pixels);
    // The work a stroke of the current pen through the points costs the raster device.
    double StrokeWork(const TPoint* points, size_t count) const;

    // Drawing helpers that honour an open path.
    void MoveTo(TPoint p);
    void LineTo(TPoint p);
    void PolylineTo(const std::vector<TPoint>& pts);
    void PolyBezierTo(const std::vector<TPoint>& pts);
    void Polyline(const std::vector<TPoint>& pts);
    void PolyBezier(const std::vector<TPoint>& pts);
    void PolyPolygon(const std::vector<TPoint>& pts, const std::vector<int>& counts);
    void PolyPolyline(const std::vector<TPoint>& pts, const std::vector<int>& counts);
    void Rectangle(const TRect& r);
    void Ellipse(const TRect& r);
    void RoundRect(const TRect& r, int w, int h);
    void Arc(TArcKind kind, const TRect& r, TPoint start, TPoint end, bool arcTo = false);
    void Text(int x, int y, unsigned options, const TRect* rect, const std::string& text, const std::vector<int>& dx);
    void SetPixel(int x, int y, TColor c);
    // A DIB onto a logical rectangle; srcRect in the DIB's top-down pixels.
    void DrawDib(const TRect& dest, const TBitmap& dib, const TRect& srcRect, DWORD rop);
    // A raster operation without source over a logical rectangle (PATCOPY and friends).
    void PatBlt(const TRect& dest, DWORD rop);

    // Paths
    void BeginPath();
    void EndPath();
    void AbortPath();
    void CloseFigure();
    void FillPath();
    void StrokePath();
    void StrokeAndFillPath();
    void SelectClipPath(int mode);
    bool InPath() const { return inPath_; }

    // Device pixels per logical unit of the current transform (for sanity limits).
    double Scale() const;

private:
    struct State {
        PlayPen pen;
        PlayBrush brush;
        TLogFont font;
        TColor textColor = clBlack;
        TColor bkColor = clWhite;
        int bkMode = OPAQUE;
        int rop2 = R2_COPYPEN;
        int mapMode = MM_TEXT;
        TPoint winOrg, vpOrg;
        TSize winExt{1, 1}, vpExt{1, 1};
        TXForm world;
        int arcDirection = AD_COUNTERCLOCKWISE;
    };

    void Apply(); // transform to the canvas
    void ApplyPen();
    void ApplyBrush();
    void ApplyFont();
    // The canvas resets these when its pen, brush or font changes: set them again.
    void ApplyAttributes();
    TXForm PageToRef() const;
    // Logical units to the caller's logical units (world, page mapping, fit), then the caller's
    // own world transform: what the canvas is given.
    TXForm DeviceTransform() const;
    void UpdateTransforms() const;
    // What the records change of what the transform is made of. The destination and the fit
    // never change, the caller's transform is taken before the first transform is made, and
    // setting the reference marks the transforms as no longer valid.
    struct TransformInputs {
        TXForm world;
        TPoint winOrg, vpOrg;
        TSize winExt, vpExt;
        int mapMode = 0;
        bool operator==(const TransformInputs& o) const;
    };
    void AddToPath(const std::vector<TPoint>& pts, bool newFigure, bool close);
    std::vector<TPoint> FlattenBezier(TPoint from, const TPoint* ctl, size_t count) const;
    void ResetClipToBase();

    TCanvas& canvas_;
    TRect dest_;
    Fit fit_;
    TXForm callerWorld_;
    TSize refPixels_{1, 1};
    TSize refMicrometres_{1000, 1000};
    TXForm refToDest_;
    State st_;
    std::vector<State> saved_;
    std::vector<PlayObject> objects_;
    size_t firstFree_ = 0;
    std::optional<TClipRegion> baseClip_; // caller's clip intersected with dest (device)
    int canvasLevel_ = 0;

    TPoint pos_;       // current position, logical
    double spent_ = 0; // work budget used, device pixels
    bool inPath_ = false;
    std::vector<PathFigure> path_;
    std::vector<PathFigure> finishedPath_;
    mutable TransformInputs transformInputs_;
    mutable TXForm device_;
    mutable bool transformsValid_ = false;
};
