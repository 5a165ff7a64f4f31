#pragma once
// TCanvas: drawing with the semantics of a Windows device context, on any device that
// implements TCanvasDevice (a raster over a TBitmap or a control's backing image, the metafile
// recorder, the plotter, a printer page).
//
// The canvas owns the drawing state (pen, brush, font, colours, modes, clipping, the
// window/viewport mapping and world transform). It maps every coordinate to device units and
// hands the devices primitives in device coordinates together with a TDrawState; so each
// device only has to draw, never to map or to track selected objects.
//
// GDI rules kept here and by the raster device: LineTo leaves out its last pixel; Rectangle,
// Ellipse, RoundRect, Arc, Chord and Pie exclude their right and bottom edge; arcs go
// counter-clockwise from the start radial to the end radial and equal radials give the whole
// ellipse; text is placed by the persistent text alignment.

#include "platform/graphics/Colors.h"
#include "platform/graphics/Fonts.h"
#include "platform/graphics/Graphic.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

class TBitmap;
class TCanvas;

enum TPenStyle { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame };
enum TPenMode {
    pmBlack,
    pmWhite,
    pmNop,
    pmNot,
    pmCopy,
    pmNotCopy,
    pmMergePenNot,
    pmMaskPenNot,
    pmMergeNotPen,
    pmMaskNotPen,
    pmMerge,
    pmNotMerge,
    pmMask,
    pmNotMask,
    pmXor,
    pmNotXor
};
enum TBrushStyle { bsSolid, bsClear, bsHorizontal, bsVertical, bsFDiagonal, bsBDiagonal, bsCross, bsDiagCross };
enum TFontStyle : unsigned { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
using TFontStyles = unsigned;
enum TFillStyle { fsSurface, fsBorder };
enum TArcKind { akArc, akChord, akPie };

// Binary raster operations (SetROP2).
constexpr int R2_BLACK = 1, R2_NOTMERGEPEN = 2, R2_MASKNOTPEN = 3, R2_NOTCOPYPEN = 4, R2_MASKPENNOT = 5, R2_NOT = 6,
              R2_XORPEN = 7, R2_NOTMASKPEN = 8, R2_MASKPEN = 9, R2_NOTXORPEN = 10, R2_NOP = 11, R2_MERGENOTPEN = 12,
              R2_COPYPEN = 13, R2_MERGEPENNOT = 14, R2_MERGEPEN = 15, R2_WHITE = 16;
int PenModeToRop2(TPenMode mode);

// Ternary raster operations (BitBlt and friends).
using TCopyMode = DWORD;
constexpr DWORD SRCCOPY = 0x00CC0020, SRCPAINT = 0x00EE0086, SRCAND = 0x008800C6, SRCINVERT = 0x00660046,
                SRCERASE = 0x00440328, NOTSRCCOPY = 0x00330008, NOTSRCERASE = 0x001100A6, MERGECOPY = 0x00C000CA,
                MERGEPAINT = 0x00BB0226, PATCOPY = 0x00F00021, PATPAINT = 0x00FB0A09, PATINVERT = 0x005A0049,
                DSTINVERT = 0x00550009, BLACKNESS = 0x00000042, WHITENESS = 0x00FF0062, DSTCOPY = 0x00AA0029;
constexpr DWORD cmBlackness = BLACKNESS, cmDstInvert = DSTINVERT, cmMergeCopy = MERGECOPY, cmMergePaint = MERGEPAINT,
                cmNotSrcCopy = NOTSRCCOPY, cmNotSrcErase = NOTSRCERASE, cmPatCopy = PATCOPY, cmPatInvert = PATINVERT,
                cmPatPaint = PATPAINT, cmSrcAnd = SRCAND, cmSrcCopy = SRCCOPY, cmSrcErase = SRCERASE,
                cmSrcInvert = SRCINVERT, cmSrcPaint = SRCPAINT, cmWhiteness = WHITENESS;
// MaskBlt's four-operand code: fore where the mask is 1, back where it is 0.
constexpr DWORD MAKEROP4(DWORD fore, DWORD back) { return ((back << 8) & 0xFF000000u) | fore; }

// Text alignment (SetTextAlign).
constexpr unsigned TA_NOUPDATECP = 0, TA_UPDATECP = 1, TA_LEFT = 0, TA_RIGHT = 2, TA_CENTER = 6, TA_TOP = 0,
                   TA_BOTTOM = 8, TA_BASELINE = 24;
// ExtTextOut options.
constexpr unsigned ETO_OPAQUE = 2, ETO_CLIPPED = 4;
// DrawText flags used by TextRect-like callers.
constexpr int TRANSPARENT = 1, OPAQUE = 2;
constexpr int ALTERNATE = 1, WINDING = 2;
constexpr int BLACKONWHITE = 1, WHITEONBLACK = 2, COLORONCOLOR = 3, HALFTONE = 4;
constexpr int AD_COUNTERCLOCKWISE = 1, AD_CLOCKWISE = 2;
constexpr int FLOODFILLBORDER = 0, FLOODFILLSURFACE = 1;
constexpr int MM_TEXT = 1, MM_LOMETRIC = 2, MM_HIMETRIC = 3, MM_LOENGLISH = 4, MM_HIENGLISH = 5, MM_TWIPS = 6,
              MM_ISOTROPIC = 7, MM_ANISOTROPIC = 8;
constexpr int MWT_IDENTITY = 1, MWT_LEFTMULTIPLY = 2, MWT_RIGHTMULTIPLY = 3;
constexpr int RGN_AND = 1, RGN_OR = 2, RGN_XOR = 3, RGN_DIFF = 4, RGN_COPY = 5;
// GetDeviceCaps indices.
constexpr int HORZSIZE = 4, VERTSIZE = 6, HORZRES = 8, VERTRES = 10, BITSPIXEL = 12, PLANES = 14, NUMCOLORS = 24,
              RASTERCAPS = 38, LOGPIXELSX = 88, LOGPIXELSY = 90, SIZEPALETTE = 104, PHYSICALWIDTH = 110,
              PHYSICALHEIGHT = 111, PHYSICALOFFSETX = 112, PHYSICALOFFSETY = 113, TECHNOLOGY = 2;
constexpr int RC_PALETTE = 0x0100, RC_BITBLT = 1, RC_STRETCHBLT = 0x0800, RC_DI_BITMAP = 0x0080;
constexpr int DT_PLOTTER = 0, DT_RASDISPLAY = 1, DT_RASPRINTER = 2, DT_METAFILE = 5;
constexpr TColor CLR_INVALID = TColor(0xFFFFFFFFu);

// A 2-D affine transform: x' = x eM11 + y eM21 + eDx, y' = x eM12 + y eM22 + eDy.
struct TXForm {
    double eM11 = 1, eM12 = 0, eM21 = 0, eM22 = 1, eDx = 0, eDy = 0;
    friend bool operator==(const TXForm&, const TXForm&) = default;
};
TXForm CombineTransform(const TXForm& first, const TXForm& second); // first, then second

// A clip region in device coordinates: a union of disjoint rectangles.
class TClipRegion {
public:
    TClipRegion() = default;
    explicit TClipRegion(const TRect& r);
    const std::vector<TRect>& Rects() const { return rects_; }
    bool IsEmpty() const { return rects_.empty(); }
    TRect Bounds() const;
    bool Contains(int x, int y) const;
    void Intersect(const TRect& r);
    void Intersect(const TClipRegion& other);
    void Exclude(const TRect& r);
    void Union(const TRect& r);
    void Offset(int dx, int dy);

private:
    std::vector<TRect> rects_;
};

struct TLogPen {
    TPenStyle Style = psSolid;
    int Width = 1;          // device units; 0 and 1 both draw one pixel wide
    TColor Color = clBlack; // RGB, system colours resolved
    friend bool operator==(const TLogPen&, const TLogPen&) = default;
};

struct TLogBrush {
    TBrushStyle Style = bsSolid;
    TColor Color = clWhite;
    const TBitmap* Pattern = nullptr; // 8x8 pattern brush when set
    friend bool operator==(const TLogBrush&, const TLogBrush&) = default;
};

// What a device needs to know for one drawing call. Coordinates and sizes are device units.
struct TDrawState {
    TLogPen Pen;
    TLogBrush Brush;
    TLogFont Font;
    TColor TextColor = clBlack;
    TColor BkColor = clWhite;
    int BkMode = OPAQUE;
    int Rop2 = R2_COPYPEN;
    int PolyFillMode = ALTERNATE;
    int StretchMode = BLACKONWHITE;
    int ArcDirection = AD_COUNTERCLOCKWISE;
    unsigned TextAlign = TA_LEFT | TA_TOP;
    TPoint BrushOrg;
    // Null when drawing is not clipped (beyond the device's own bounds).
    const TClipRegion* Clip = nullptr;
};

// The device interface. All coordinates are device coordinates; rectangles follow the GDI rule
// of excluding right and bottom. Implementations: TRasterDevice (RasterDevice.h), the metafile
// recorder, the plotter and printer devices.
class TCanvasDevice {
public:
    virtual ~TCanvasDevice() = default;

    // Device size in device units (pixels, plotter units, ...).
    virtual TSize Size() const = 0;
    // GetDeviceCaps; the default answers as a 96 dpi true-colour raster display of Size().
    virtual int DeviceCaps(int index) const;
    // The pixels of a raster device (source of blits, GetPixel); nullptr for other devices.
    virtual TBitmap* Raster() { return nullptr; }

    // Open figure through the points; the last point is not drawn (GDI).
    virtual void Polyline(const TDrawState& st, const TPoint* points, int count) = 0;
    // Closed polygons filled with the brush (by PolyFillMode) and outlined with the pen.
    virtual void PolyPolygon(const TDrawState& st, const TPoint* points, const int* counts, int polygons) = 0;
    // Cubic Beziers (1 + 3n points), end points drawn. The default flattens to a polyline.
    virtual void PolyBezier(const TDrawState& st, const TPoint* points, int count);
    virtual void Rectangle(const TDrawState& st, const TRect& r) = 0;
    virtual void RoundRect(const TDrawState& st, const TRect& r, int ellipseWidth, int ellipseHeight) = 0;
    virtual void Ellipse(const TDrawState& st, const TRect& r) = 0;
    // Arc, chord or pie of the ellipse in r, from the radial through start to the radial
    // through end, in st.ArcDirection.
    virtual void ArcShape(const TDrawState& st, TArcKind kind, const TRect& r, TPoint start, TPoint end) = 0;
    // Text at the reference point (x, y) placed by st.TextAlign (TA_UPDATECP already resolved
    // by the canvas). options: ETO_OPAQUE fills rect with BkColor, ETO_CLIPPED clips to rect;
    // dx: per-character advances or nullptr. Opaque background also when st.BkMode is OPAQUE.
    virtual void TextOut(const TDrawState& st, int x, int y, unsigned options, const TRect* rect,
                         const std::string& text, const int* dx) = 0;
    // Text size in device units; the default measures with the font engine.
    virtual TSize TextExtent(const TDrawState& st, const std::string& text);
    virtual TTextMetric TextMetrics(const TDrawState& st);
    // Fills with the brush (FillRect: PATCOPY, ignoring the pen mode).
    virtual void FillRect(const TDrawState& st, const TRect& r) = 0;
    virtual TColor GetPixel(const TDrawState& st, int x, int y);
    virtual void SetPixel(const TDrawState& st, int x, int y, TColor color) = 0;
    // Block transfer of src (a DIB; nullptr when the operation has no source) from srcRect into
    // dest, stretched by nearest neighbour; an inverted rectangle mirrors. rop is a ternary
    // raster operation; the pattern is st.Brush. With a mask (1 bit, in source coordinates
    // offset by maskOrg), pixels whose mask bit is 1 take rop and the others backRop.
    // srcBkColor: the source device's background colour, for colour-to-monochrome copies.
    virtual void StretchBlt(const TDrawState& st, const TRect& dest, const TBitmap* src, const TRect& srcRect,
                            DWORD rop, TColor srcBkColor, const TBitmap* mask, TPoint maskOrg, DWORD backRop) = 0;
    // Fills the area around (x, y): fsSurface while pixels have color, fsBorder up to color.
    virtual void FloodFill(const TDrawState& st, int x, int y, TColor color, TFillStyle style);
    // Called before the canvas's first drawing call of a batch and when a page ends (printers).
    virtual void Flush() {}
};

class TGraphicsObject : public TPersistent {
public:
    TNotifyEvent OnChange;
    std::string ClassName() const override { return "TGraphicsObject"; }

protected:
    void Changed();
};

class TPen : public TGraphicsObject {
public:
    std::string ClassName() const override { return "TPen"; }
    TColor Color() const { return color_; }
    void SetColor(TColor value);
    int Width() const { return width_; }
    void SetWidth(int value);
    TPenStyle Style() const { return style_; }
    void SetStyle(TPenStyle value);
    TPenMode Mode() const { return mode_; }
    void SetMode(TPenMode value);
    void Assign(const TPersistent* Source) override;

private:
    TColor color_ = clBlack;
    int width_ = 1;
    TPenStyle style_ = psSolid;
    TPenMode mode_ = pmCopy;
};

class TBrush : public TGraphicsObject {
public:
    std::string ClassName() const override { return "TBrush"; }
    TColor Color() const { return color_; }
    // Setting a colour turns a clear brush solid (the class library's behaviour).
    void SetColor(TColor value);
    TBrushStyle Style() const { return style_; }
    void SetStyle(TBrushStyle value);
    // Pattern brush: the bitmap (not owned, must outlive its use; 8x8 used) or nullptr.
    const TBitmap* Bitmap() const { return bitmap_; }
    void SetBitmap(const TBitmap* value);
    void Assign(const TPersistent* Source) override;

private:
    TColor color_ = clWhite;
    TBrushStyle style_ = bsSolid;
    const TBitmap* bitmap_ = nullptr;
};

class TFont : public TGraphicsObject {
public:
    std::string ClassName() const override { return "TFont"; }
    const std::string& Name() const { return name_; }
    void SetName(const std::string& value);
    // Height in pixels: positive is the cell height, negative the character height (the
    // class library sets negative heights from Size).
    int Height() const { return height_; }
    void SetHeight(int value);
    // Size in points: -Height * 72 / PixelsPerInch (rounded); setting it sets Height.
    int Size() const;
    void SetSize(int value);
    int PixelsPerInch() const { return pixelsPerInch_; }
    void SetPixelsPerInch(int value) { pixelsPerInch_ = value; }
    TColor Color() const { return color_; }
    void SetColor(TColor value);
    TFontStyles Style() const { return style_; }
    void SetStyle(TFontStyles value);
    BYTE Charset() const { return charset_; }
    void SetCharset(BYTE value);
    TFontPitch Pitch() const { return pitch_; }
    void SetPitch(TFontPitch value);
    // Escapement in tenths of a degree, counter-clockwise.
    int Orientation() const { return orientation_; }
    void SetOrientation(int value);
    void Assign(const TPersistent* Source) override;
    // The logical font at a height scale (device units per logical unit).
    TLogFont ToLogFont(double heightScale = 1.0) const;

private:
    std::string name_ = "MS Sans Serif";
    int height_ = -11;
    int pixelsPerInch_ = 96;
    TColor color_ = clWindowText;
    TFontStyles style_ = 0;
    BYTE charset_ = DEFAULT_CHARSET;
    TFontPitch pitch_ = fpDefault;
    int orientation_ = 0;
};

class TCanvas : public TPersistent {
public:
    // A canvas without a device; CreateHandle (overridable) must provide one before drawing.
    TCanvas();
    // A canvas on a device it does not own.
    explicit TCanvas(TCanvasDevice* device);
    // A canvas owning its device.
    explicit TCanvas(std::unique_ptr<TCanvasDevice> device);
    ~TCanvas() override;
    TCanvas(const TCanvas&) = delete;
    TCanvas& operator=(const TCanvas&) = delete;
    std::string ClassName() const override { return "TCanvas"; }

    TPen& Pen() { return pen_; }
    TBrush& Brush() { return brush_; }
    TFont& Font() { return font_; }
    const TPen& Pen() const { return pen_; }
    const TBrush& Brush() const { return brush_; }
    const TFont& Font() const { return font_; }

    // The device, or nullptr; the identity used where a handle is checked for validity.
    TCanvasDevice* Handle();
    TCanvasDevice* Device() const { return device_; }
    bool HandleAllocated() const { return device_ != nullptr; }
    // Replaces the device (not owned). Drawing state is kept; clipping is reset.
    void SetDevice(TCanvasDevice* device);
    void SetDevice(std::unique_ptr<TCanvasDevice> device);

    // Pen position in logical coordinates.
    TPoint PenPos() const { return penPos_; }
    void SetPenPos(TPoint p) { penPos_ = p; }
    void MoveTo(int x, int y);
    void LineTo(int x, int y);
    void Polyline(const TPoint* points, int count);
    void Polyline(const std::vector<TPoint>& points) { Polyline(points.data(), int(points.size())); }
    void Polygon(const TPoint* points, int count);
    void Polygon(const std::vector<TPoint>& points) { Polygon(points.data(), int(points.size())); }
    void PolyPolygon(const TPoint* points, const int* counts, int polygons);
    void PolyBezier(const TPoint* points, int count);
    void PolyBezierTo(const TPoint* points, int count);
    void Rectangle(int x1, int y1, int x2, int y2);
    void Rectangle(const TRect& r) { Rectangle(r.Left, r.Top, r.Right, r.Bottom); }
    void RoundRect(int x1, int y1, int x2, int y2, int x3, int y3);
    void Ellipse(int x1, int y1, int x2, int y2);
    void Ellipse(const TRect& r) { Ellipse(r.Left, r.Top, r.Right, r.Bottom); }
    void Arc(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4);
    void Chord(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4);
    void Pie(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4);

    void TextOut(int x, int y, const std::string& text);
    // Text clipped to rect; with a solid brush the rectangle is filled first.
    void TextRect(const TRect& rect, int x, int y, const std::string& text);
    void ExtTextOut(int x, int y, unsigned options, const TRect* rect, const std::string& text,
                    const int* dx = nullptr);
    TSize TextExtent(const std::string& text);
    int TextWidth(const std::string& text) { return TextExtent(text).cx; }
    int TextHeight(const std::string& text) { return TextExtent(text).cy; }
    TTextMetric TextMetrics();

    void FillRect(const TRect& rect);
    void FrameRect(const TRect& rect);
    // Dotted frame drawn by inverting (drawing it twice removes it).
    void DrawFocusRect(const TRect& rect);
    void InvertRect(const TRect& rect);
    void FloodFill(int x, int y, TColor color, TFillStyle style);

    TColor Pixel(int x, int y);
    void SetPixel(int x, int y, TColor color);

    // Draws the graphic at its size / stretched into rect (the graphic's own Draw).
    void Draw(int x, int y, TGraphic* graphic);
    void StretchDraw(const TRect& rect, TGraphic* graphic);
    // Copies from another canvas with CopyMode (stretching when the sizes differ).
    void CopyRect(const TRect& dest, TCanvas& source, const TRect& sourceRect);
    // A bitmap (or part of it) stretched into dest (logical coordinates) with a raster
    // operation; with a mask (1 bit, source coordinates) mask bits 1 take rop, 0 take backRop.
    void StretchBitmap(const TRect& dest, const TBitmap& src, const TRect& srcRect, DWORD rop,
                       const TBitmap* mask = nullptr, DWORD backRop = DSTCOPY);
    TCopyMode CopyMode() const { return copyMode_; }
    void SetCopyMode(TCopyMode value) { copyMode_ = value; }

    // Device-context state.
    unsigned TextAlign() const { return textAlign_; }
    unsigned SetTextAlign(unsigned flags); // returns the previous value
    TColor TextColor() const { return textColor_; }
    TColor SetTextColor(TColor color);
    TColor BkColor() const { return bkColor_; }
    TColor SetBkColor(TColor color);
    int BkMode() const { return bkMode_; }
    int SetBkMode(int mode);
    int SetROP2(int rop2);
    int ROP2() const;
    int SetPolyFillMode(int mode);
    int PolyFillMode() const { return polyFillMode_; }
    int SetStretchBltMode(int mode);
    int StretchBltMode() const { return stretchMode_; }
    int SetArcDirection(int direction);
    int ArcDirection() const { return arcDirection_; }
    void SetBrushOrg(int x, int y) { brushOrg_ = Point(x, y); }

    // Mapping: device = viewport(world(logical)).
    int MapMode() const { return mapMode_; }
    int SetMapMode(int mode);
    void SetWindowOrg(int x, int y);
    void SetWindowExt(int cx, int cy);
    void SetViewportOrg(int x, int y);
    void SetViewportExt(int cx, int cy);
    void OffsetWindowOrg(int dx, int dy);
    void OffsetViewportOrg(int dx, int dy);
    void ScaleWindowExt(int xNum, int xDenom, int yNum, int yDenom);
    void ScaleViewportExt(int xNum, int xDenom, int yNum, int yDenom);
    TPoint WindowOrg() const { return windowOrg_; }
    TSize WindowExt() const { return windowExt_; }
    TPoint ViewportOrg() const { return viewportOrg_; }
    TSize ViewportExt() const { return viewportExt_; }
    void SetWorldTransform(const TXForm& xf);
    void ModifyWorldTransform(const TXForm& xf, int mode);
    const TXForm& WorldTransform() const { return world_; }
    TPoint LPtoDP(TPoint p) const;
    TPoint DPtoLP(TPoint p) const;
    TRect LPtoDP(const TRect& r) const;

    // Save and restore of the whole state; RestoreDC(-1) restores the last saved, a positive
    // number that saved level. Returns the level / success.
    int SaveDC();
    bool RestoreDC(int level);

    // Clipping in logical coordinates; ClipRect is the clip box in logical coordinates (the
    // device's area when nothing clips).
    TRect ClipRect();
    void IntersectClipRect(int left, int top, int right, int bottom);
    void ExcludeClipRect(int left, int top, int right, int bottom);
    // Replaces the clip region by a rectangle (device coordinates), or removes it (nullptr).
    void SelectClipRect(const TRect* deviceRect);
    void SelectClipRegion(const TClipRegion* deviceRegion, int mode = RGN_COPY);
    const TClipRegion* ClipRegion() const { return hasClip_ ? &clip_ : nullptr; }

    // Locking for drawing from other threads (the animation painters).
    void Lock()
    {
        lock_.lock();
        ++lockCount_;
    }
    void Unlock()
    {
        --lockCount_;
        lock_.unlock();
    }
    bool TryLock();
    int LockCount() const { return lockCount_; }

    // Change notification around every drawing call.
    TNotifyEvent OnChange;
    TNotifyEvent OnChanging;
    virtual void Changing();
    virtual void Changed();
    // Drops cached device objects (the class library's Refresh); kept for callers.
    void Refresh() {}

    // The state a device receives for the next call (mapped to device units).
    TDrawState DrawState();
    // Device-unit scale of a logical length (for pen widths and font heights).
    double LengthScale() const;

protected:
    // Makes sure a device exists; the default does nothing. Printer canvases take the printer's
    // device here.
    virtual void CreateHandle() {}
    // Runs CreateHandle when needed; raises EInvalidOperation "Canvas does not allow drawing"
    // when there is still no device.
    void RequireDevice();

private:
    struct TSavedState;
    void Init();
    void FontChanged();
    void BrushChanged();
    void RecalcMapping();
    bool IsAxisAligned() const;
    std::vector<TPoint> MapPoints(const TPoint* points, int count) const;
    // The same into room for count points at out.
    void MapPointsTo(const TPoint* points, int count, TPoint* out) const;
    std::vector<TPoint> EllipsePolygon(const TRect& logical, TArcKind kind, bool full, TPoint s, TPoint e) const;
    void Shape(TArcKind kind, bool isArc, int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4);
    void Begin();
    void End();

    TPen pen_;
    TBrush brush_;
    TFont font_;
    TCanvasDevice* device_ = nullptr;
    std::unique_ptr<TCanvasDevice> ownedDevice_;
    TPoint penPos_;
    TCopyMode copyMode_ = SRCCOPY;
    unsigned textAlign_ = TA_LEFT | TA_TOP;
    TColor textColor_ = clBlack;
    TColor bkColor_ = clWhite;
    int bkMode_ = OPAQUE;
    int rop2_ = 0; // 0: follow the pen's mode
    int polyFillMode_ = ALTERNATE;
    int stretchMode_ = BLACKONWHITE;
    int arcDirection_ = AD_COUNTERCLOCKWISE;
    TPoint brushOrg_;
    int mapMode_ = MM_TEXT;
    TPoint windowOrg_;
    TSize windowExt_{1, 1};
    TPoint viewportOrg_;
    TSize viewportExt_{1, 1};
    TXForm world_;
    TXForm toDevice_; // logical -> device
    bool hasClip_ = false;
    TClipRegion clip_;
    std::vector<TSavedState> saved_;
    std::recursive_mutex lock_;
    int lockCount_ = 0;
};

// Windows-style block transfers between canvases (device contexts). Coordinates are logical
// coordinates of each canvas. A source canvas must be a raster (a bitmap's canvas); otherwise
// nothing is copied and the result is false.
bool BitBlt(TCanvas& dest, int x, int y, int width, int height, TCanvas* src, int xSrc, int ySrc, DWORD rop);
bool StretchBlt(TCanvas& dest, int x, int y, int width, int height, TCanvas* src, int xSrc, int ySrc, int srcWidth,
                int srcHeight, DWORD rop);
bool PatBlt(TCanvas& dest, int x, int y, int width, int height, DWORD rop);
// mask: a monochrome bitmap; rop4 from MAKEROP4 (fore where the mask is 1).
bool MaskBlt(TCanvas& dest, int x, int y, int width, int height, TCanvas* src, int xSrc, int ySrc, const TBitmap& mask,
             int xMask, int yMask, DWORD rop4);
// A DIB straight onto a canvas (StretchDIBits): srcRect in the DIB's top-down pixel coordinates.
bool StretchDIBits(TCanvas& dest, int x, int y, int width, int height, const TBitmap& dib, int xSrc, int ySrc,
                   int srcWidth, int srcHeight, DWORD rop);
int GetDeviceCaps(TCanvas& canvas, int index);
