/*
 * Implements a GDI-style canvas that maps logical coordinates to device pixels and hands each
 * drawing call to a TCanvasDevice. TClipRegion holds a clip area as a list of device-space
 * rectangles, and Union keeps them disjoint. TPen, TBrush and TFont raise OnChange only when a
 * property really changes. TCanvas hooks those events to keep its text colour, background and
 * raster mode in step, and combines the world transform with the window/viewport mapping into
 * toDevice_. Each drawing method maps its points, takes a DrawState() snapshot in device units,
 * and calls the device between Begin (which needs a device, then calls Changing) and End
 * (Changed). SaveDC/RestoreDC keep a stack of these settings, and the free block-transfer
 * functions all go through the device's StretchBlt.
 */
#include "platform/graphics/Canvas.h"

#include "platform/graphics/Bitmap.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

// ---- raster operation and transform helpers ----

int PenModeToRop2(TPenMode mode)
{
    // Index i must hold the code for TPenMode value i, so the order has to follow the enum; any
    // value outside 0..15 falls back to R2_COPYPEN.
    static const int table[] = {R2_BLACK,       R2_WHITE,      R2_NOP,         R2_NOT,
                                R2_COPYPEN,     R2_NOTCOPYPEN, R2_MERGEPENNOT, R2_MASKPENNOT,
                                R2_MERGENOTPEN, R2_MASKNOTPEN, R2_MERGEPEN,    R2_NOTMERGEPEN,
                                R2_MASKPEN,     R2_NOTMASKPEN, R2_XORPEN,      R2_NOTXORPEN};
    int i = int(mode);
    return i >= 0 && i < 16 ? table[i] : R2_COPYPEN;
}

// Composes a then b with points as row vectors (x' = x*eM11 + y*eM21 + eDx, as in LPtoDP).
// Example: a moves by (10,0) and b scales by 2, so r.eDx = 10*2 = 20, and (1,0) maps to 2*1+20 =
// 22 = (1+10)*2.
TXForm CombineTransform(const TXForm& a, const TXForm& b)
{
    TXForm r;
    r.eM11 = a.eM11 * b.eM11 + a.eM12 * b.eM21;
    r.eM12 = a.eM11 * b.eM12 + a.eM12 * b.eM22;
    r.eM21 = a.eM21 * b.eM11 + a.eM22 * b.eM21;
    r.eM22 = a.eM21 * b.eM12 + a.eM22 * b.eM22;
    r.eDx = a.eDx * b.eM11 + a.eDy * b.eM21 + b.eDx;
    r.eDy = a.eDx * b.eM12 + a.eDy * b.eM22 + b.eDy;
    return r;
}

namespace {

// Swaps edges so that Left <= Right and Top <= Bottom, e.g. {10,5,2,8} becomes {2,5,10,8}; the
// mapping can reverse corners under a mirrored transform.
TRect Normalized(TRect r)
{
    if (r.Left > r.Right)
        std::swap(r.Left, r.Right);
    if (r.Top > r.Bottom)
        std::swap(r.Top, r.Bottom);
    return r;
}

// Takes the overlap as the larger left/top and the smaller right/bottom; any empty overlap becomes
// the default TRect, so callers see a single empty value.
TRect IntersectRects(const TRect& a, const TRect& b)
{
    TRect r{std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right), std::min(a.Bottom, b.Bottom)};
    if (r.IsEmpty())
        return TRect{};
    return r;
}

// Saturates before lround, because converting a double outside the int range is undefined.
// Example: 3e9 gives 2147483647, and 2.5 gives 3 because lround rounds halves away from zero.
int RoundToInt(double v)
{
    if (v > 2147483647.0)
        return 2147483647;
    if (v < -2147483648.0)
        return -2147483647 - 1;
    return int(std::lround(v));
}

} // namespace

// ---- TClipRegion ----

TClipRegion::TClipRegion(const TRect& r)
{
    // Builds a region of one normalized rectangle; an empty rectangle gives a region with no
    // rectangles.
    TRect n = Normalized(r);
    if (!n.IsEmpty())
        rects_.push_back(n);
}

// Returns the bounding box of all rectangles, or the default TRect for an empty region.
TRect TClipRegion::Bounds() const
{
    if (rects_.empty())
        return TRect{};
    TRect b = rects_[0];
    for (const TRect& r : rects_) {
        b.Left = std::min(b.Left, r.Left);
        b.Top = std::min(b.Top, r.Top);
        b.Right = std::max(b.Right, r.Right);
        b.Bottom = std::max(b.Bottom, r.Bottom);
    }
    return b;
}

// Edges are half-open: {0,0,10,10} contains (9,9) but not (10,5).
bool TClipRegion::Contains(int x, int y) const
{
    for (const TRect& r : rects_)
        if (x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom)
            return true;
    return false;
}

// Each rectangle is cut down to n and empty pieces are dropped; the pieces are subsets of disjoint
// rectangles, so they stay disjoint.
void TClipRegion::Intersect(const TRect& r)
{
    TRect n = Normalized(r);
    std::vector<TRect> out;
    for (const TRect& a : rects_) {
        TRect i = IntersectRects(a, n);
        if (!i.IsEmpty())
            out.push_back(i);
    }
    rects_ = std::move(out);
}

// Intersects every pair, so the result can hold up to the product of both counts; each piece is
// still disjoint from the others.
void TClipRegion::Intersect(const TClipRegion& other)
{
    std::vector<TRect> out;
    for (const TRect& a : rects_)
        for (const TRect& b : other.rects_) {
            TRect i = IntersectRects(a, b);
            if (!i.IsEmpty())
                out.push_back(i);
        }
    rects_ = std::move(out);
}

// A rectangle that misses the hole is kept whole. One that overlaps it is split as follows: the
// strips above and below take its full width, and the left and right pieces span only the hole's
// rows, so no pieces overlap. Example: a={0,0,10,10} and hole {3,3,6,6} give {0,0,10,3},
// {0,6,10,10}, {0,3,3,6} and {6,3,10,6}.
void TClipRegion::Exclude(const TRect& r)
{
    TRect n = Normalized(r);
    if (n.IsEmpty())
        return;
    std::vector<TRect> out;
    for (const TRect& a : rects_) {
        TRect i = IntersectRects(a, n);
        if (i.IsEmpty()) {
            out.push_back(a);
            continue;
        }
        // Up to four pieces around the hole: above, below, left, right.
        if (a.Top < i.Top)
            out.push_back(TRect{a.Left, a.Top, a.Right, i.Top});
        if (i.Bottom < a.Bottom)
            out.push_back(TRect{a.Left, i.Bottom, a.Right, a.Bottom});
        if (a.Left < i.Left)
            out.push_back(TRect{a.Left, i.Top, i.Left, i.Bottom});
        if (i.Right < a.Right)
            out.push_back(TRect{i.Right, i.Top, a.Right, i.Bottom});
    }
    rects_ = std::move(out);
}

// Subtracts every existing rectangle from n and appends what is left, so no area is stored twice.
void TClipRegion::Union(const TRect& r)
{
    TRect n = Normalized(r);
    if (n.IsEmpty())
        return;
    // Keep the rectangles disjoint: add only the parts of n not yet covered.
    TClipRegion piece(n);
    for (const TRect& a : rects_)
        piece.Exclude(a);
    rects_.insert(rects_.end(), piece.rects_.begin(), piece.rects_.end());
}

// Moves every rectangle by (dx, dy); an empty region stays empty.
void TClipRegion::Offset(int dx, int dy)
{
    for (TRect& r : rects_) {
        r.Left += dx;
        r.Right += dx;
        r.Top += dy;
        r.Bottom += dy;
    }
}

// ---- TCanvasDevice defaults ----

int TCanvasDevice::DeviceCaps(int index) const
{
    // Answers from Size() with a fixed 96 pixels per inch. Sizes in millimetres follow from that,
    // e.g. 960 pixels wide gives 960*25.4/96 = 254. Any index not listed gives 0.
    TSize s = Size();
    switch (index) {
    case HORZRES:
    case PHYSICALWIDTH: return s.cx;
    case VERTRES:
    case PHYSICALHEIGHT: return s.cy;
    case LOGPIXELSX:
    case LOGPIXELSY: return 96;
    case HORZSIZE: return RoundToInt(s.cx * 25.4 / 96);
    case VERTSIZE: return RoundToInt(s.cy * 25.4 / 96);
    case BITSPIXEL: return 32;
    case PLANES: return 1;
    case NUMCOLORS: return -1;
    case RASTERCAPS: return RC_BITBLT | RC_STRETCHBLT | RC_DI_BITMAP;
    case TECHNOLOGY: return DT_RASDISPLAY;
    default: return 0;
    }
}

// Flattens cubic Bezier segments into one polyline. Segments share end points, so each segment
// after the first takes three more points, and trailing points that do not complete a segment are
// ignored.
void TCanvasDevice::PolyBezier(const TDrawState& st, const TPoint* points, int count)
{
    if (count < 4)
        return;
    std::vector<TPoint> line;
    line.push_back(points[0]);
    for (int i = 0; i + 3 < count; i += 3) {
        const TPoint& p0 = points[i];
        const TPoint& p1 = points[i + 1];
        const TPoint& p2 = points[i + 2];
        const TPoint& p3 = points[i + 3];
        double len = std::hypot(p1.X - p0.X, p1.Y - p0.Y) + std::hypot(p2.X - p1.X, p2.Y - p1.Y) +
                     std::hypot(p3.X - p2.X, p3.Y - p2.Y);
        // The number of steps follows the length of the control polygon at about 4 pixels a step,
        // clamped to 2..512; a control polygon 100 long gives 25 steps.
        int steps = std::clamp(int(len / 4), 2, 512);
        for (int k = 1; k <= steps; ++k) {
            double t = double(k) / steps, u = 1 - t;
            double x = u * u * u * p0.X + 3 * u * u * t * p1.X + 3 * u * t * t * p2.X + t * t * t * p3.X;
            double y = u * u * u * p0.Y + 3 * u * u * t * p1.Y + 3 * u * t * t * p2.Y + t * t * t * p3.Y;
            TPoint p{RoundToInt(x), RoundToInt(y)};
            // Repeated points from rounding are dropped, so short curves do not send duplicate
            // vertices.
            if (!(p == line.back()))
                line.push_back(p);
        }
    }
    // The end point belongs to a Bezier: draw one step beyond it.
    TPoint last = line.back();
    line.push_back(TPoint{last.X + 1, last.Y});
    Polyline(st, line.data(), int(line.size()));
}

TSize TCanvasDevice::TextExtent(const TDrawState& st, const std::string& text) { return GetTextExtent(st.Font, text); }

TTextMetric TCanvasDevice::TextMetrics(const TDrawState& st) { return GetFontMetrics(st.Font); }

// The base device reports CLR_INVALID and does no flood fill.
TColor TCanvasDevice::GetPixel(const TDrawState&, int, int) { return CLR_INVALID; }

void TCanvasDevice::FloodFill(const TDrawState&, int, int, TColor, TFillStyle) {}

// ---- pens, brushes, fonts ----

void TGraphicsObject::Changed()
{
    // Raises the notification only when a handler is set.
    if (OnChange)
        OnChange(this);
}

// Each setter notifies only on a real change, so assigning the current value raises nothing.
void TPen::SetColor(TColor value)
{
    if (value != color_) {
        color_ = value;
        Changed();
    }
}
void TPen::SetWidth(int value)
{
    // A negative width is stored as 0, e.g. -3 becomes 0.
    if (value < 0)
        value = 0;
    if (value != width_) {
        width_ = value;
        Changed();
    }
}
void TPen::SetStyle(TPenStyle value)
{
    if (value != style_) {
        style_ = value;
        Changed();
    }
}
void TPen::SetMode(TPenMode value)
{
    if (value != mode_) {
        mode_ = value;
        Changed();
    }
}

// Copies all four fields at once and raises a single Changed, even when nothing differed; any
// other source type goes to the base Assign.
void TPen::Assign(const TPersistent* Source)
{
    if (auto* p = dynamic_cast<const TPen*>(Source)) {
        color_ = p->color_;
        width_ = p->width_;
        style_ = p->style_;
        mode_ = p->mode_;
        Changed();
        return;
    }
    TGraphicsObject::Assign(Source);
}

void TBrush::SetColor(TColor value)
{
    // Setting a colour on a bsClear brush switches it to bsSolid and notifies, even when the
    // colour is the same, so that the brush paints.
    if (value == color_ && style_ != bsClear)
        return;
    color_ = value;
    if (style_ == bsClear)
        style_ = bsSolid;
    Changed();
}
void TBrush::SetStyle(TBrushStyle value)
{
    if (value != style_) {
        style_ = value;
        Changed();
    }
}
// Keeps only the pointer and always notifies, even when the same bitmap is set again.
void TBrush::SetBitmap(const TBitmap* value)
{
    bitmap_ = value;
    Changed();
}

void TBrush::Assign(const TPersistent* Source)
{
    if (auto* b = dynamic_cast<const TBrush*>(Source)) {
        color_ = b->color_;
        style_ = b->style_;
        bitmap_ = b->bitmap_;
        Changed();
        return;
    }
    TGraphicsObject::Assign(Source);
}

void TFont::SetName(const std::string& value)
{
    if (value != name_) {
        name_ = value;
        Changed();
    }
}
void TFont::SetHeight(int value)
{
    if (value != height_) {
        height_ = value;
        Changed();
    }
}
// A negative height is the character height in pixels; points = -height*72/ppi, so height -16 at
// 96 ppi is 12 points, and SetSize(12) sets height -16.
int TFont::Size() const { return -RoundToInt(double(height_) * 72 / pixelsPerInch_); }
void TFont::SetSize(int value) { SetHeight(-RoundToInt(double(value) * pixelsPerInch_ / 72)); }
void TFont::SetColor(TColor value)
{
    if (value != color_) {
        color_ = value;
        Changed();
    }
}
void TFont::SetStyle(TFontStyles value)
{
    if (value != style_) {
        style_ = value;
        Changed();
    }
}
void TFont::SetCharset(BYTE value)
{
    if (value != charset_) {
        charset_ = value;
        Changed();
    }
}
void TFont::SetPitch(TFontPitch value)
{
    if (value != pitch_) {
        pitch_ = value;
        Changed();
    }
}
void TFont::SetOrientation(int value)
{
    if (value != orientation_) {
        orientation_ = value;
        Changed();
    }
}

void TFont::Assign(const TPersistent* Source)
{
    if (auto* f = dynamic_cast<const TFont*>(Source)) {
        name_ = f->name_;
        height_ = f->height_;
        pixelsPerInch_ = f->pixelsPerInch_;
        color_ = f->color_;
        style_ = f->style_;
        charset_ = f->charset_;
        pitch_ = f->pitch_;
        orientation_ = f->orientation_;
        Changed();
        return;
    }
    TGraphicsObject::Assign(Source);
}

TLogFont TFont::ToLogFont(double heightScale) const
{
    TLogFont lf;
    lf.FaceName = name_;
    lf.Height = height_ == 0 ? 0 : RoundToInt(height_ * heightScale);
    if (height_ != 0 && lf.Height == 0)
        lf.Height = height_ > 0 ? 1 : -1;
    lf.Escapement = orientation_;
    lf.Weight = (style_ & fsBold) ? FW_BOLD : FW_NORMAL;
    lf.Italic = (style_ & fsItalic) != 0;
    lf.Underline = (style_ & fsUnderline) != 0;
    lf.StrikeOut = (style_ & fsStrikeOut) != 0;
    lf.CharSet = charset_;
    lf.Pitch = pitch_;
    return lf;
}

// ---- TCanvas ----

struct TCanvas::TSavedState {
    TColor penColor;
    int penWidth;
    TPenStyle penStyle;
    TPenMode penMode;
    TColor brushColor;
    TBrushStyle brushStyle;
    const TBitmap* brushBitmap;
    std::string fontName;
    int fontHeight;
    TColor fontColor;
    TFontStyles fontStyle;
    BYTE fontCharset;
    TFontPitch fontPitch;
    int fontOrientation;
    TPoint penPos;
    unsigned textAlign;
    TColor textColor;
    TColor bkColor;
    int bkMode;
    int rop2;
    int polyFillMode;
    int stretchMode;
    int arcDirection;
    TPoint brushOrg;
    int mapMode;
    TPoint windowOrg;
    TSize windowExt;
    TPoint viewportOrg;
    TSize viewportExt;
    TXForm world;
    bool hasClip;
    TClipRegion clip;
};

// Without a device, Handle() calls CreateHandle when the canvas is first used.
TCanvas::TCanvas() { Init(); }

TCanvas::TCanvas(TCanvasDevice* device) : device_(device) { Init(); }

// device_ points at the device and ownedDevice_ keeps it alive for the canvas's lifetime.
TCanvas::TCanvas(std::unique_ptr<TCanvasDevice> device) : device_(device.get()), ownedDevice_(std::move(device))
{
    Init();
}

TCanvas::~TCanvas() = default;

void TCanvas::Init()
{
    // Changing the pen clears any SetROP2 override, so ROP2() follows the pen mode again. Changes
    // to the brush and font refresh the derived background and text settings. The handlers are
    // wired before the initial calls, and RecalcMapping builds toDevice_ from the default mapping.
    pen_.OnChange = [this](TObject*) { rop2_ = 0; };
    brush_.OnChange = [this](TObject*) { BrushChanged(); };
    font_.OnChange = [this](TObject*) { FontChanged(); };
    FontChanged();
    BrushChanged();
    RecalcMapping();
}

// Overwrites any colour set by SetTextColor whenever the font changes.
void TCanvas::FontChanged() { textColor_ = ColorToRGB(font_.Color()); }

void TCanvas::BrushChanged()
{
    bkColor_ = ColorToRGB(brush_.Color());
    // A bsClear brush means transparent background; any other style means opaque.
    bkMode_ = brush_.Style() == bsClear ? TRANSPARENT : OPAQUE;
}

// May still return null when CreateHandle supplies no device.
TCanvasDevice* TCanvas::Handle()
{
    if (!device_)
        CreateHandle();
    return device_;
}

void TCanvas::SetDevice(TCanvasDevice* device)
{
    // Drops any owned device and the clip region, because the clip is in the old device's pixels.
    ownedDevice_.reset();
    device_ = device;
    hasClip_ = false;
    clip_ = TClipRegion();
}

void TCanvas::SetDevice(std::unique_ptr<TCanvasDevice> device)
{
    // Replacing ownedDevice_ destroys a previously owned device.
    device_ = device.get();
    ownedDevice_ = std::move(device);
    hasClip_ = false;
    clip_ = TClipRegion();
}

// Throws EInvalidOperation when no device is available even after CreateHandle.
void TCanvas::RequireDevice()
{
    if (!device_)
        CreateHandle();
    if (!device_)
        throw EInvalidOperation("Canvas does not allow drawing");
}

void TCanvas::Changing()
{
    if (OnChanging)
        OnChanging(this);
}

void TCanvas::Changed()
{
    if (OnChange)
        OnChange(this);
}

// Opens a drawing call: ensures a device, then raises OnChanging; End raises OnChange.
void TCanvas::Begin()
{
    RequireDevice();
    Changing();
}

void TCanvas::End() { Changed(); }

bool TCanvas::TryLock()
{
    // lockCount_ is incremented only when the lock was actually acquired.
    if (!lock_.try_lock())
        return false;
    ++lockCount_;
    return true;
}

// rop2_ of 0 means no override.
int TCanvas::ROP2() const { return rop2_ != 0 ? rop2_ : PenModeToRop2(pen_.Mode()); }

// Returns the mode in effect before the call; values outside R2_BLACK..R2_WHITE are ignored.
int TCanvas::SetROP2(int rop2)
{
    int old = ROP2();
    if (rop2 >= R2_BLACK && rop2 <= R2_WHITE)
        rop2_ = rop2;
    return old;
}

unsigned TCanvas::SetTextAlign(unsigned flags)
{
    unsigned old = textAlign_;
    textAlign_ = flags;
    return old;
}
TColor TCanvas::SetTextColor(TColor color)
{
    TColor old = textColor_;
    // Stores the colour as RGB, so the old value returned is RGB as well.
    textColor_ = ColorToRGB(color);
    return old;
}
TColor TCanvas::SetBkColor(TColor color)
{
    TColor old = bkColor_;
    bkColor_ = ColorToRGB(color);
    return old;
}
int TCanvas::SetBkMode(int mode)
{
    int old = bkMode_;
    // Any value other than TRANSPARENT or OPAQUE is ignored, but the old mode is still returned.
    if (mode == TRANSPARENT || mode == OPAQUE)
        bkMode_ = mode;
    return old;
}
int TCanvas::SetPolyFillMode(int mode)
{
    int old = polyFillMode_;
    if (mode == ALTERNATE || mode == WINDING)
        polyFillMode_ = mode;
    return old;
}
int TCanvas::SetStretchBltMode(int mode)
{
    int old = stretchMode_;
    // Stored without checking.
    stretchMode_ = mode;
    return old;
}
int TCanvas::SetArcDirection(int direction)
{
    int old = arcDirection_;
    if (direction == AD_COUNTERCLOCKWISE || direction == AD_CLOCKWISE)
        arcDirection_ = direction;
    return old;
}

// ---- mapping ----

int TCanvas::SetMapMode(int mode)
{
    // Out-of-range modes are ignored. The fixed modes map a window extent equal to one inch in
    // their unit onto the device's pixels per inch, and the negative y extent makes y grow upward.
    // Example: MM_LOMETRIC at 96 ppi gives sx = 96/254 ≈ 0.378 and sy ≈ -0.378.
    int old = mapMode_;
    if (mode < MM_TEXT || mode > MM_ANISOTROPIC)
        return old;
    mapMode_ = mode;
    // Kept at 1 or more so that the scale is never zero; without a device, 96 is assumed.
    int ppi = device_ ? std::max(1, device_->DeviceCaps(LOGPIXELSX)) : 96;
    int ppiY = device_ ? std::max(1, device_->DeviceCaps(LOGPIXELSY)) : 96;
    switch (mode) {
    case MM_TEXT:
        windowExt_ = {1, 1};
        viewportExt_ = {1, 1};
        break;
    case MM_LOMETRIC:
        windowExt_ = {254, 254};
        viewportExt_ = {ppi, -ppiY};
        break;
    case MM_HIMETRIC:
        windowExt_ = {2540, 2540};
        viewportExt_ = {ppi, -ppiY};
        break;
    case MM_LOENGLISH:
        windowExt_ = {100, 100};
        viewportExt_ = {ppi, -ppiY};
        break;
    case MM_HIENGLISH:
        windowExt_ = {1000, 1000};
        viewportExt_ = {ppi, -ppiY};
        break;
    case MM_TWIPS:
        windowExt_ = {1440, 1440};
        viewportExt_ = {ppi, -ppiY};
        break;
    case MM_ISOTROPIC:
        // Keeps the extents of the previous mode until they are set.
        break;
    // MM_ANISOTROPIC also keeps the previous extents.
    default: break;
    }
    RecalcMapping();
    return old;
}

void TCanvas::SetWindowOrg(int x, int y)
{
    windowOrg_ = {x, y};
    RecalcMapping();
}
void TCanvas::SetViewportOrg(int x, int y)
{
    viewportOrg_ = {x, y};
    RecalcMapping();
}
void TCanvas::OffsetWindowOrg(int dx, int dy)
{
    windowOrg_.X += dx;
    windowOrg_.Y += dy;
    RecalcMapping();
}
void TCanvas::OffsetViewportOrg(int dx, int dy)
{
    viewportOrg_.X += dx;
    viewportOrg_.Y += dy;
    RecalcMapping();
}

void TCanvas::SetWindowExt(int cx, int cy)
{
    // Extents can be set only in the two free modes; a zero extent is refused because
    // RecalcMapping divides by the window extent.
    if (mapMode_ != MM_ISOTROPIC && mapMode_ != MM_ANISOTROPIC)
        return;
    if (cx == 0 || cy == 0)
        return;
    windowExt_ = {cx, cy};
    RecalcMapping();
}

void TCanvas::SetViewportExt(int cx, int cy)
{
    if (mapMode_ != MM_ISOTROPIC && mapMode_ != MM_ANISOTROPIC)
        return;
    if (cx == 0 || cy == 0)
        return;
    viewportExt_ = {cx, cy};
    RecalcMapping();
}

// Multiplies in 64 bits, then truncates: extent 1000 scaled by 3/2 gives 1500. A result of 0 (1
// scaled by 1/2) is refused by SetWindowExt, which also applies its mode check.
void TCanvas::ScaleWindowExt(int xNum, int xDenom, int yNum, int yDenom)
{
    if (xDenom == 0 || yDenom == 0)
        return;
    SetWindowExt(int(int64_t(windowExt_.cx) * xNum / xDenom), int(int64_t(windowExt_.cy) * yNum / yDenom));
}

void TCanvas::ScaleViewportExt(int xNum, int xDenom, int yNum, int yDenom)
{
    if (xDenom == 0 || yDenom == 0)
        return;
    SetViewportExt(int(int64_t(viewportExt_.cx) * xNum / xDenom), int(int64_t(viewportExt_.cy) * yNum / yDenom));
}

void TCanvas::SetWorldTransform(const TXForm& xf)
{
    world_ = xf;
    RecalcMapping();
}

// With MWT_LEFTMULTIPLY, xf is applied before the existing world transform; with
// MWT_RIGHTMULTIPLY, after it. Any other mode leaves world_ as it is.
void TCanvas::ModifyWorldTransform(const TXForm& xf, int mode)
{
    if (mode == MWT_IDENTITY)
        world_ = TXForm{};
    else if (mode == MWT_LEFTMULTIPLY)
        world_ = CombineTransform(xf, world_);
    else if (mode == MWT_RIGHTMULTIPLY)
        world_ = CombineTransform(world_, xf);
    RecalcMapping();
}

// Rebuilds toDevice_ as the world transform followed by the page mapping; every mapping setter
// must call it. The offsets send windowOrg to viewportOrg: windowOrg (100,0) at scale 1 gives eDx
// = -100, so logical x 100 lands on pixel 0.
void TCanvas::RecalcMapping()
{
    double sx = double(viewportExt_.cx) / windowExt_.cx;
    double sy = double(viewportExt_.cy) / windowExt_.cy;
    if (mapMode_ == MM_ISOTROPIC) {
        // Equal scale on both axes: the smaller magnitude wins, signs stay.
        double m = std::min(std::fabs(sx), std::fabs(sy));
        sx = sx < 0 ? -m : m;
        sy = sy < 0 ? -m : m;
    }
    TXForm page;
    page.eM11 = sx;
    page.eM22 = sy;
    page.eDx = viewportOrg_.X - windowOrg_.X * sx;
    page.eDy = viewportOrg_.Y - windowOrg_.Y * sy;
    toDevice_ = CombineTransform(world_, page);
}

// True when there is no rotation or shear, mirroring included. Drawing calls then use the device's
// rectangle and ellipse primitives; otherwise they draw mapped polygons.
bool TCanvas::IsAxisAligned() const { return std::fabs(toDevice_.eM12) < 1e-12 && std::fabs(toDevice_.eM21) < 1e-12; }

TPoint TCanvas::LPtoDP(TPoint p) const
{
    const TXForm& t = toDevice_;
    // Rounds and saturates each coordinate through RoundToInt.
    return TPoint{RoundToInt(p.X * t.eM11 + p.Y * t.eM21 + t.eDx), RoundToInt(p.X * t.eM12 + p.Y * t.eM22 + t.eDy)};
}

TPoint TCanvas::DPtoLP(TPoint p) const
{
    const TXForm& t = toDevice_;
    // Inverts the 2x2 part after removing the offset; for a singular transform, the point is
    // returned unmapped.
    double det = t.eM11 * t.eM22 - t.eM12 * t.eM21;
    if (std::fabs(det) < 1e-30)
        return p;
    double x = p.X - t.eDx, y = p.Y - t.eDy;
    return TPoint{RoundToInt((x * t.eM22 - y * t.eM21) / det), RoundToInt((y * t.eM11 - x * t.eM12) / det)};
}

// Maps only two corners, so under mirroring the result can come back reversed, and callers
// normalize it.
TRect TCanvas::LPtoDP(const TRect& r) const
{
    TPoint a = LPtoDP(TPoint{r.Left, r.Top});
    TPoint b = LPtoDP(TPoint{r.Right, r.Bottom});
    return TRect{a.X, a.Y, b.X, b.Y};
}

// The square root of the area scale: scales of 2 and 0.5 give 1, and 2 and 2 give 2.
double TCanvas::LengthScale() const
{
    const TXForm& t = toDevice_;
    return std::sqrt(std::fabs(t.eM11 * t.eM22 - t.eM12 * t.eM21));
}

std::vector<TPoint> TCanvas::MapPoints(const TPoint* points, int count) const
{
    std::vector<TPoint> out;
    // A null array or non-positive count gives an empty vector.
    if (points == nullptr || count <= 0)
        return out;
    out.resize(size_t(count));
    MapPointsTo(points, count, out.data());
    return out;
}

void TCanvas::MapPointsTo(const TPoint* points, int count, TPoint* out) const
{
    const TXForm& t = toDevice_;
    if (t.eM11 == 1 && t.eM22 == 1 && t.eM12 == 0 && t.eM21 == 0 && t.eDx == std::trunc(t.eDx) &&
        t.eDy == std::trunc(t.eDy) && std::fabs(t.eDx) <= 2147483647.0 && std::fabs(t.eDy) <= 2147483647.0) {
        // A move by whole pixels (the identity, most often) maps exactly in integers.
        const int64_t dx = int64_t(t.eDx), dy = int64_t(t.eDy);
        // Saturates instead of wrapping, e.g. X = INT32_MAX moved by 10 stays at INT32_MAX.
        auto clamp = [](int64_t v) { return int(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
        for (int i = 0; i < count; ++i)
            out[i] = TPoint{clamp(points[i].X + dx), clamp(points[i].Y + dy)};
        return;
    }
    for (int i = 0; i < count; ++i)
        out[i] = LPtoDP(points[i]);
}

// Converts the canvas settings into device units for a single device call.
TDrawState TCanvas::DrawState()
{
    TDrawState st;
    double scale = LengthScale();
    st.Pen.Style = pen_.Style();
    int w = pen_.Width();
    // Widths 0 and 1 stay one pixel whatever the scale; wider pens scale, e.g. width 3 at
    // LengthScale 2 becomes 6.
    st.Pen.Width = w <= 1 ? 1 : std::max(1, RoundToInt(w * scale));
    st.Pen.Color = ColorToRGB(pen_.Color());
    st.Brush.Style = brush_.Style();
    st.Brush.Color = ColorToRGB(brush_.Color());
    st.Brush.Pattern = brush_.Bitmap();
    const TXForm& t = toDevice_;
    // The font height scales with the length of the transform's y column; MM_LOMETRIC at 96 ppi
    // gives about 0.378.
    double fontScale = std::sqrt(t.eM21 * t.eM21 + t.eM22 * t.eM22);
    st.Font = font_.ToLogFont(fontScale);
    if (!IsAxisAligned()) {
        // A rotating transform turns the text with it.
        double angle = std::atan2(-t.eM12, t.eM11) * 1800.0 / M_PI;
        st.Font.Escapement = int((int64_t(st.Font.Escapement) + RoundToInt(angle)) % 3600);
    }
    st.TextColor = textColor_;
    st.BkColor = bkColor_;
    st.BkMode = bkMode_;
    st.Rop2 = ROP2();
    st.PolyFillMode = polyFillMode_;
    st.StretchMode = stretchMode_;
    st.ArcDirection = arcDirection_;
    // A mirrored mapping turns the arc direction round on the device.
    if (t.eM11 * t.eM22 - t.eM12 * t.eM21 < 0)
        st.ArcDirection = arcDirection_ == AD_CLOCKWISE ? AD_COUNTERCLOCKWISE : AD_CLOCKWISE;
    st.TextAlign = textAlign_;
    st.BrushOrg = brushOrg_;
    // Points at clip_ itself, so the snapshot reflects later clip changes.
    st.Clip = hasClip_ ? &clip_ : nullptr;
    return st;
}

// ---- save and restore ----

int TCanvas::SaveDC()
{
    // The transform is not saved; RestoreDC rebuilds it from the saved mapping fields.
    TSavedState s{pen_.Color(),    pen_.Width(),
                  pen_.Style(),    pen_.Mode(),
                  brush_.Color(),  brush_.Style(),
                  brush_.Bitmap(), font_.Name(),
                  font_.Height(),  font_.Color(),
                  font_.Style(),   font_.Charset(),
                  font_.Pitch(),   font_.Orientation(),
                  penPos_,         textAlign_,
                  textColor_,      bkColor_,
                  bkMode_,         rop2_,
                  polyFillMode_,   stretchMode_,
                  arcDirection_,   brushOrg_,
                  mapMode_,        windowOrg_,
                  windowExt_,      viewportOrg_,
                  viewportExt_,    world_,
                  hasClip_,        clip_};
    saved_.push_back(std::move(s));
    // Returns the new depth, so the first save returns 1.
    return int(saved_.size());
}

// A negative level counts back from the top, and a positive one names the depth SaveDC returned.
// The chosen state is restored and it and every later save are dropped. Example: after three
// saves, RestoreDC(2) restores saved_[1] and leaves one, while RestoreDC(-1) restores saved_[2].
// Level 0, or a level out of range, returns false.
bool TCanvas::RestoreDC(int level)
{
    if (saved_.empty())
        return false;
    size_t keep;
    if (level < 0) {
        if (size_t(-int64_t(level)) > saved_.size())
            return false;
        keep = saved_.size() - size_t(-int64_t(level));
    } else {
        if (level == 0 || size_t(level) > saved_.size())
            return false;
        keep = size_t(level) - 1;
    }
    TSavedState s = saved_[keep];
    saved_.resize(keep);
    // These setters raise the pen, brush and font events, which zero rop2_ and overwrite the text
    // colour, background colour and mode. Those fields are therefore restored only after them.
    pen_.SetColor(s.penColor);
    pen_.SetWidth(s.penWidth);
    pen_.SetStyle(s.penStyle);
    pen_.SetMode(s.penMode);
    // The style is set on both sides of SetColor because SetColor makes a bsClear brush solid; the
    // second call restores a saved bsClear.
    brush_.SetStyle(s.brushStyle);
    brush_.SetColor(s.brushColor);
    brush_.SetStyle(s.brushStyle);
    brush_.SetBitmap(s.brushBitmap);
    font_.SetName(s.fontName);
    font_.SetHeight(s.fontHeight);
    font_.SetColor(s.fontColor);
    font_.SetStyle(s.fontStyle);
    font_.SetCharset(s.fontCharset);
    font_.SetPitch(s.fontPitch);
    font_.SetOrientation(s.fontOrientation);
    penPos_ = s.penPos;
    textAlign_ = s.textAlign;
    textColor_ = s.textColor;
    bkColor_ = s.bkColor;
    bkMode_ = s.bkMode;
    rop2_ = s.rop2;
    polyFillMode_ = s.polyFillMode;
    stretchMode_ = s.stretchMode;
    arcDirection_ = s.arcDirection;
    brushOrg_ = s.brushOrg;
    mapMode_ = s.mapMode;
    windowOrg_ = s.windowOrg;
    windowExt_ = s.windowExt;
    viewportOrg_ = s.viewportOrg;
    viewportExt_ = s.viewportExt;
    world_ = s.world;
    hasClip_ = s.hasClip;
    clip_ = s.clip;
    RecalcMapping();
    return true;
}

// ---- clipping ----

TRect TCanvas::ClipRect()
{
    TRect device;
    if (hasClip_)
        device = clip_.Bounds();
    else if (Handle())
        device = TRect{0, 0, device_->Size().cx, device_->Size().cy};
    TPoint a = DPtoLP(TPoint{device.Left, device.Top});
    TPoint b = DPtoLP(TPoint{device.Right, device.Bottom});
    return Normalized(TRect{a.X, a.Y, b.X, b.Y});
}

// The first clip becomes exactly the given rectangle; later calls narrow the existing region.
void TCanvas::IntersectClipRect(int left, int top, int right, int bottom)
{
    TRect r = Normalized(LPtoDP(TRect{left, top, right, bottom}));
    if (!hasClip_) {
        hasClip_ = true;
        clip_ = TClipRegion(r);
        return;
    }
    clip_.Intersect(r);
}

void TCanvas::ExcludeClipRect(int left, int top, int right, int bottom)
{
    TRect r = Normalized(LPtoDP(TRect{left, top, right, bottom}));
    if (!hasClip_) {
        // With no clip yet, the hole is cut from the whole device, or from a very large square
        // when there is no device.
        TSize s = Handle() ? device_->Size() : TSize{0x3FFFFFFF, 0x3FFFFFFF};
        clip_ = TClipRegion(TRect{0, 0, s.cx, s.cy});
        hasClip_ = true;
    }
    clip_.Exclude(r);
}

// Takes device coordinates with no mapping; null removes clipping.
void TCanvas::SelectClipRect(const TRect* deviceRect)
{
    if (deviceRect == nullptr) {
        hasClip_ = false;
        clip_ = TClipRegion();
        return;
    }
    hasClip_ = true;
    clip_ = TClipRegion(*deviceRect);
}

// Regions are in device pixels. Null clears the clip with RGN_COPY and does nothing with any other
// mode. XOR is computed as the union minus the overlap. RGN_COPY and any unknown mode replace the
// clip with the region.
void TCanvas::SelectClipRegion(const TClipRegion* region, int mode)
{
    if (region == nullptr) {
        if (mode == RGN_COPY) {
            hasClip_ = false;
            clip_ = TClipRegion();
        }
        return;
    }
    TSize s = Handle() ? device_->Size() : TSize{0x3FFFFFFF, 0x3FFFFFFF};
    TClipRegion current = hasClip_ ? clip_ : TClipRegion(TRect{0, 0, s.cx, s.cy});
    switch (mode) {
    case RGN_AND: current.Intersect(*region); break;
    case RGN_OR:
        for (const TRect& r : region->Rects())
            current.Union(r);
        break;
    case RGN_DIFF:
        for (const TRect& r : region->Rects())
            current.Exclude(r);
        break;
    case RGN_XOR: {
        TClipRegion both = current;
        both.Intersect(*region);
        for (const TRect& r : region->Rects())
            current.Union(r);
        for (const TRect& r : both.Rects())
            current.Exclude(r);
        break;
    }
    default: current = *region; break;
    }
    clip_ = std::move(current);
    hasClip_ = true;
}

// ---- drawing ----

void TCanvas::MoveTo(int x, int y) { penPos_ = TPoint{x, y}; }

// Draws from the pen position, then moves the pen to the end point.
void TCanvas::LineTo(int x, int y)
{
    Begin();
    TPoint pts[2] = {LPtoDP(penPos_), LPtoDP(TPoint{x, y})};
    device_->Polyline(DrawState(), pts, 2);
    penPos_ = TPoint{x, y};
    End();
}

void TCanvas::Polyline(const TPoint* points, int count)
{
    // Fewer than two points return before Begin, so no change events are raised.
    if (count < 2)
        return;
    Begin();
    // A short polyline (a line, a small figure) is mapped on the stack: a drawing or a played
    // metafile of a few hundred thousand lines makes no heap call for each.
    constexpr int kFew = 32;
    TPoint few[kFew];
    std::vector<TPoint> many;
    const TPoint* pts = few;
    if (count <= kFew) {
        MapPointsTo(points, count, few);
    } else {
        many = MapPoints(points, count);
        pts = many.data();
    }
    device_->Polyline(DrawState(), pts, count);
    End();
}

void TCanvas::Polygon(const TPoint* points, int count)
{
    if (count < 2)
        return;
    PolyPolygon(points, &count, 1);
}

// Rejects a negative count, and a total of 0 or more than 2^24 (16,777,216) points. Mapping keeps
// the number of points, so the counts go to the device unchanged.
void TCanvas::PolyPolygon(const TPoint* points, const int* counts, int polygons)
{
    if (points == nullptr || counts == nullptr || polygons <= 0)
        return;
    int64_t total = 0;
    for (int i = 0; i < polygons; ++i) {
        if (counts[i] < 0)
            return;
        total += counts[i];
    }
    if (total <= 0 || total > (int64_t(1) << 24))
        return;
    Begin();
    std::vector<TPoint> pts = MapPoints(points, int(total));
    device_->PolyPolygon(DrawState(), pts.data(), counts, polygons);
    End();
}

void TCanvas::PolyBezier(const TPoint* points, int count)
{
    if (count < 4)
        return;
    Begin();
    std::vector<TPoint> pts = MapPoints(points, count);
    device_->PolyBezier(DrawState(), pts.data(), count);
    End();
}

// Starts the curve at the pen position, so three points make one segment; the pen ends on the last
// point.
void TCanvas::PolyBezierTo(const TPoint* points, int count)
{
    if (count < 3)
        return;
    std::vector<TPoint> all;
    all.push_back(penPos_);
    all.insert(all.end(), points, points + count);
    PolyBezier(all.data(), int(all.size()));
    penPos_ = points[count - 1];
}

// A rotated or sheared rectangle is drawn as the polygon of its four mapped corners.
void TCanvas::Rectangle(int x1, int y1, int x2, int y2)
{
    Begin();
    if (IsAxisAligned()) {
        device_->Rectangle(DrawState(), Normalized(LPtoDP(TRect{x1, y1, x2, y2})));
    } else {
        TPoint corners[4] = {{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}};
        std::vector<TPoint> pts = MapPoints(corners, 4);
        int n = 4;
        device_->PolyPolygon(DrawState(), pts.data(), &n, 1);
    }
    End();
}

void TCanvas::RoundRect(int x1, int y1, int x2, int y2, int x3, int y3)
{
    Begin();
    if (IsAxisAligned()) {
        // Only the rounded-corner size is scaled, per axis; the rotated path draws the four mapped
        // corners as a polygon.
        double sx = std::fabs(toDevice_.eM11), sy = std::fabs(toDevice_.eM22);
        device_->RoundRect(DrawState(), Normalized(LPtoDP(TRect{x1, y1, x2, y2})),
                           RoundToInt(std::fabs(double(x3)) * sx), RoundToInt(std::fabs(double(y3)) * sy));
    } else {
        TPoint corners[4] = {{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}};
        std::vector<TPoint> pts = MapPoints(corners, 4);
        int n = 4;
        device_->PolyPolygon(DrawState(), pts.data(), &n, 1);
    }
    End();
}

// Samples 65 points from a0 to a1 in logical units, then maps them. Angles are measured with y
// negated, so on screen they run counterclockwise when y grows downward. Clockwise arcs swap the
// end points, and a1 is advanced until it exceeds a0. Example: start at the right and end at the
// top give a quarter sweep. A pie begins at the centre.
std::vector<TPoint> TCanvas::EllipsePolygon(const TRect& r, TArcKind kind, bool full, TPoint s, TPoint e) const
{
    // The figure in logical coordinates as a polygon, mapped through the transform.
    double cx = (r.Left + r.Right) / 2.0, cy = (r.Top + r.Bottom) / 2.0;
    double rx = std::fabs(r.Right - r.Left) / 2.0, ry = std::fabs(r.Bottom - r.Top) / 2.0;
    double a0 = 0, a1 = 2 * M_PI;
    if (!full) {
        a0 = std::atan2(-(s.Y - cy), s.X - cx);
        a1 = std::atan2(-(e.Y - cy), e.X - cx);
        if (arcDirection_ == AD_CLOCKWISE)
            std::swap(a0, a1);
        while (a1 <= a0)
            a1 += 2 * M_PI;
    }
    int steps = 64;
    std::vector<TPoint> logical;
    if (!full && kind == akPie)
        logical.push_back(TPoint{RoundToInt(cx), RoundToInt(cy)});
    for (int i = 0; i <= steps; ++i) {
        double a = a0 + (a1 - a0) * i / steps;
        logical.push_back(TPoint{RoundToInt(cx + rx * std::cos(a)), RoundToInt(cy - ry * std::sin(a))});
    }
    return MapPoints(logical.data(), int(logical.size()));
}

void TCanvas::Ellipse(int x1, int y1, int x2, int y2)
{
    Begin();
    if (IsAxisAligned()) {
        device_->Ellipse(DrawState(), Normalized(LPtoDP(TRect{x1, y1, x2, y2})));
    } else {
        std::vector<TPoint> pts = EllipsePolygon(TRect{x1, y1, x2, y2}, akChord, true, {}, {});
        int n = int(pts.size());
        device_->PolyPolygon(DrawState(), pts.data(), &n, 1);
    }
    End();
}

// The device draws axis-aligned figures itself. Otherwise an arc becomes an open polyline, and a
// chord or pie a closed polygon whose closing edge is the chord or the two radii.
void TCanvas::Shape(TArcKind kind, bool, int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4)
{
    Begin();
    if (IsAxisAligned()) {
        device_->ArcShape(DrawState(), kind, Normalized(LPtoDP(TRect{x1, y1, x2, y2})), LPtoDP(TPoint{x3, y3}),
                          LPtoDP(TPoint{x4, y4}));
    } else {
        TPoint s{x3, y3}, e{x4, y4};
        bool full = false;
        std::vector<TPoint> pts = EllipsePolygon(TRect{x1, y1, x2, y2}, kind, full, s, e);
        TDrawState st = DrawState();
        if (kind == akArc) {
            device_->Polyline(st, pts.data(), int(pts.size()));
        } else {
            int n = int(pts.size());
            device_->PolyPolygon(st, pts.data(), &n, 1);
        }
    }
    End();
}

void TCanvas::Arc(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4)
{
    Shape(akArc, true, x1, y1, x2, y2, x3, y3, x4, y4);
}

void TCanvas::Chord(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4)
{
    Shape(akChord, false, x1, y1, x2, y2, x3, y3, x4, y4);
}

void TCanvas::Pie(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4)
{
    Shape(akPie, false, x1, y1, x2, y2, x3, y3, x4, y4);
}

// With TA_UPDATECP, the text starts at the pen position instead of (x, y).
void TCanvas::ExtTextOut(int x, int y, unsigned options, const TRect* rect, const std::string& text, const int* dx)
{
    Begin();
    TDrawState st = DrawState();
    TPoint ref = (textAlign_ & TA_UPDATECP) ? penPos_ : TPoint{x, y};
    TPoint d = LPtoDP(ref);
    TRect deviceRect;
    if (rect != nullptr)
        deviceRect = Normalized(LPtoDP(*rect));
    std::vector<int> deviceDx;
    if (dx != nullptr && !text.empty()) {
        double sx = std::fabs(toDevice_.eM11);
        // One advance per code point.
        size_t n = 0;
        // Counts code points as UTF-8 bytes that are not continuation bytes (10xxxxxx): "aé" is
        // three bytes but two advances.
        for (unsigned char c : text)
            if ((c & 0xC0) != 0x80)
                ++n;
        deviceDx.resize(n);
        // Advances are scaled by the x scale only.
        for (size_t i = 0; i < n; ++i)
            deviceDx[i] = RoundToInt(dx[i] * sx);
    }
    device_->TextOut(st, d.X, d.Y, options, rect ? &deviceRect : nullptr, text,
                     deviceDx.empty() ? nullptr : deviceDx.data());
    if (textAlign_ & TA_UPDATECP) {
        // A file's advances can add up past the integer range: they are summed in 64 bits and
        // the pen stays inside it.
        int64_t width;
        if (dx != nullptr) {
            // Sums the logical advances, not the scaled ones, since penPos_ is logical.
            width = 0;
            size_t n = deviceDx.size();
            for (size_t i = 0; i < n; ++i)
                width = std::clamp<int64_t>(width + dx[i], INT_MIN, INT_MAX);
        } else {
            double scale = LengthScale();
            // The device extent is divided by the scale to get back to logical units.
            width = RoundToInt(device_->TextExtent(st, text).cx / (scale > 0 ? scale : 1));
        }
        // These are the horizontal alignment bits; centred text leaves the pen where it is.
        unsigned h = textAlign_ & TA_CENTER;
        if (h == TA_LEFT)
            penPos_.X = SaturateToInt(int64_t(penPos_.X) + width);
        else if (h == TA_RIGHT)
            penPos_.X = SaturateToInt(int64_t(penPos_.X) - width);
    }
    End();
}

void TCanvas::TextOut(int x, int y, const std::string& text)
{
    ExtTextOut(x, y, 0, nullptr, text);
    // The class library moves the pen behind the text.
    if (!(textAlign_ & TA_UPDATECP))
        MoveTo(x + TextWidth(text), y);
}

// Clips to rect, and fills the rectangle's background unless the brush is clear.
void TCanvas::TextRect(const TRect& rect, int x, int y, const std::string& text)
{
    unsigned options = ETO_CLIPPED;
    if (brush_.Style() != bsClear)
        options |= ETO_OPAQUE;
    ExtTextOut(x, y, options, &rect, text);
}

// Divides the device extent by the scale to give logical units; a scale of about 1, or 0, is left
// alone.
TSize TCanvas::TextExtent(const std::string& text)
{
    RequireDevice();
    TDrawState st = DrawState();
    TSize s = device_->TextExtent(st, text);
    double scale = LengthScale();
    if (scale > 0 && std::fabs(scale - 1) > 1e-9) {
        s.cx = RoundToInt(s.cx / scale);
        s.cy = RoundToInt(s.cy / scale);
    }
    return s;
}

TTextMetric TCanvas::TextMetrics()
{
    RequireDevice();
    return device_->TextMetrics(DrawState());
}

// A rectangle that maps to nothing draws nothing, but the change events are still raised.
void TCanvas::FillRect(const TRect& rect)
{
    Begin();
    TRect r = Normalized(LPtoDP(rect));
    if (!r.IsEmpty())
        device_->FillRect(DrawState(), r);
    End();
}

void TCanvas::FrameRect(const TRect& rect)
{
    Begin();
    TRect r = Normalized(LPtoDP(rect));
    if (!r.IsEmpty()) {
        TDrawState st = DrawState();
        // The frame is one logical unit thick, at least one pixel, and never thicker than the
        // rectangle.
        int t = std::max(1, RoundToInt(LengthScale()));
        t = std::min({t, r.Width(), r.Height()});
        // Top and bottom strips take the full width and the sides fill only the rows between them,
        // so no pixel is painted twice. In a 10x10 frame with t 1 that is rows 0 and 9, then
        // columns 0 and 9 over rows 1..8.
        device_->FillRect(st, TRect{r.Left, r.Top, r.Right, r.Top + t});
        if (r.Height() > t)
            device_->FillRect(st, TRect{r.Left, r.Bottom - t, r.Right, r.Bottom});
        if (r.Height() > 2 * t) {
            device_->FillRect(st, TRect{r.Left, r.Top + t, r.Left + t, r.Bottom - t});
            if (r.Width() > t)
                device_->FillRect(st, TRect{r.Right - t, r.Top + t, r.Right, r.Bottom - t});
        }
    }
    End();
}

void TCanvas::DrawFocusRect(const TRect& rect)
{
    Begin();
    TRect r = Normalized(LPtoDP(rect));
    if (!r.IsEmpty()) {
        TDrawState st = DrawState();
        // The frame's pixels of one checkerboard colour are inverted, so a second call
        // removes it again.
        auto invert = [&](int x, int y) {
            if (((x + y) & 1) == 0)
                device_->StretchBlt(st, TRect{x, y, x + 1, y + 1}, nullptr, TRect{}, DSTINVERT, clWhite, nullptr,
                                    TPoint{}, DSTINVERT);
        };
        // Works in device pixels. The side loops skip the corner rows, and a one-row or one-column
        // rectangle is not inverted twice.
        for (int x = r.Left; x < r.Right; ++x) {
            invert(x, r.Top);
            if (r.Bottom - 1 > r.Top)
                invert(x, r.Bottom - 1);
        }
        for (int y = r.Top + 1; y < r.Bottom - 1; ++y) {
            invert(r.Left, y);
            if (r.Right - 1 > r.Left)
                invert(r.Right - 1, y);
        }
    }
    End();
}

// Uses logical coordinates through PatBlt.
void TCanvas::InvertRect(const TRect& rect)
{
    PatBlt(*this, rect.Left, rect.Top, rect.Width(), rect.Height(), DSTINVERT);
}

void TCanvas::FloodFill(int x, int y, TColor color, TFillStyle style)
{
    Begin();
    TPoint p = LPtoDP(TPoint{x, y});
    device_->FloodFill(DrawState(), p.X, p.Y, ColorToRGB(color), style);
    End();
}

// Only reads, so no change events are raised.
TColor TCanvas::Pixel(int x, int y)
{
    RequireDevice();
    TPoint p = LPtoDP(TPoint{x, y});
    return device_->GetPixel(DrawState(), p.X, p.Y);
}

void TCanvas::SetPixel(int x, int y, TColor color)
{
    Begin();
    TPoint p = LPtoDP(TPoint{x, y});
    device_->SetPixel(DrawState(), p.X, p.Y, ColorToRGB(color));
    End();
}

void TCanvas::Draw(int x, int y, TGraphic* graphic)
{
    if (graphic == nullptr || graphic->Empty())
        return;
    // The graphic draws itself at its own size from (x, y); a null or empty graphic is skipped.
    graphic->Draw(*this, Bounds(x, y, graphic->Width(), graphic->Height()));
}

void TCanvas::StretchDraw(const TRect& rect, TGraphic* graphic)
{
    if (graphic == nullptr || graphic->Empty())
        return;
    graphic->Draw(*this, rect);
}

// srcRect is in the bitmap's pixels and is not mapped. The mask is read from the source's top-left
// corner, and backRop is used only when a mask is given.
void TCanvas::StretchBitmap(const TRect& dest, const TBitmap& src, const TRect& srcRect, DWORD rop, const TBitmap* mask,
                            DWORD backRop)
{
    if (src.Empty())
        return;
    Begin();
    device_->StretchBlt(DrawState(), LPtoDP(dest), &src, srcRect, rop, clWhite, mask, TPoint{srcRect.Left, srcRect.Top},
                        mask ? backRop : rop);
    End();
}

void TCanvas::CopyRect(const TRect& dest, TCanvas& source, const TRect& sourceRect)
{
    // Uses the canvas's copyMode_ as the raster operation.
    StretchBlt(*this, dest.Left, dest.Top, dest.Width(), dest.Height(), &source, sourceRect.Left, sourceRect.Top,
               sourceRect.Width(), sourceRect.Height(), copyMode_);
}

// ---- block transfers ----

namespace {

// Bits 16..23 of a raster code are a truth table over pattern, source and destination, in which
// the source is bit value 2 of the index. The shift compares each entry with its source flipped.
// SRCCOPY (0xCC) gives 0xCC ^ 0x33 = 0xFF, so it uses the source. PATCOPY (0xF0) gives 0xCC & 0x33
// = 0, so it does not.
bool RopUsesSource(DWORD rop)
{
    DWORD r = (rop >> 16) & 0xFF;
    return (((r >> 2) ^ r) & 0x33) != 0;
}

} // namespace

// Returns false without a destination device, or when the operation needs a source whose device
// has no raster. The source rectangle is mapped through the source canvas's own transform, and its
// background colour goes with it.
bool StretchBlt(TCanvas& dest, int x, int y, int width, int height, TCanvas* src, int xSrc, int ySrc, int srcWidth,
                int srcHeight, DWORD rop)
{
    if (!dest.Handle())
        return false;
    const TBitmap* bitmap = nullptr;
    TRect srcRect;
    TColor srcBk = clWhite;
    if (RopUsesSource(rop)) {
        if (src == nullptr || src->Handle() == nullptr || src->Device()->Raster() == nullptr)
            return false;
        bitmap = src->Device()->Raster();
        srcRect = src->LPtoDP(TRect{xSrc, ySrc, xSrc + srcWidth, ySrc + srcHeight});
        srcBk = src->BkColor();
    }
    // Raises the change events directly instead of calling Begin, since Handle() has already been
    // checked.
    dest.Changing();
    TRect d = dest.LPtoDP(TRect{x, y, x + width, y + height});
    dest.Device()->StretchBlt(dest.DrawState(), d, bitmap, srcRect, rop, srcBk, nullptr, TPoint{}, rop);
    dest.Changed();
    return true;
}

bool BitBlt(TCanvas& dest, int x, int y, int width, int height, TCanvas* src, int xSrc, int ySrc, DWORD rop)
{
    // Same size on both sides, so nothing is stretched.
    return StretchBlt(dest, x, y, width, height, src, xSrc, ySrc, width, height, rop);
}

bool PatBlt(TCanvas& dest, int x, int y, int width, int height, DWORD rop)
{
    // Returns false for any operation that reads a source.
    if (RopUsesSource(rop))
        return false;
    return StretchBlt(dest, x, y, width, height, nullptr, 0, 0, 0, 0, rop);
}

bool MaskBlt(TCanvas& dest, int x, int y, int width, int height, TCanvas* src, int xSrc, int ySrc, const TBitmap& mask,
             int xMask, int yMask, DWORD rop4)
{
    if (!dest.Handle())
        return false;
    // The low 24 bits are the foreground code. The background index is moved from bits 24..31 into
    // 16..23 and joined to the foreground's low word. Example: 0xAACC0020 gives fore 0x00CC0020
    // and back 0x00AA0020.
    DWORD fore = rop4 & 0x00FFFFFFu;
    DWORD back = ((rop4 >> 8) & 0x00FF0000u) | (fore & 0xFFFF);
    const TBitmap* bitmap = nullptr;
    TRect srcRect;
    TColor srcBk = clWhite;
    if (RopUsesSource(fore) || RopUsesSource(back)) {
        if (src == nullptr || src->Handle() == nullptr || src->Device()->Raster() == nullptr)
            return false;
        bitmap = src->Device()->Raster();
        srcRect = src->LPtoDP(TRect{xSrc, ySrc, xSrc + width, ySrc + height});
        srcBk = src->BkColor();
    } else {
        // Without a source, the numbers are passed unmapped.
        srcRect = TRect{xSrc, ySrc, xSrc + width, ySrc + height};
    }
    dest.Changing();
    TRect d = dest.LPtoDP(TRect{x, y, x + width, y + height});
    dest.Device()->StretchBlt(dest.DrawState(), d, bitmap, srcRect, fore, srcBk, &mask, TPoint{xMask, yMask}, back);
    dest.Changed();
    return true;
}

// The source rectangle is in the DIB's pixels; only the destination is mapped.
bool StretchDIBits(TCanvas& dest, int x, int y, int width, int height, const TBitmap& dib, int xSrc, int ySrc,
                   int srcWidth, int srcHeight, DWORD rop)
{
    if (!dest.Handle() || dib.Empty())
        return false;
    dest.Changing();
    TRect d = dest.LPtoDP(Bounds(x, y, width, height));
    dest.Device()->StretchBlt(dest.DrawState(), d, &dib, Bounds(xSrc, ySrc, srcWidth, srcHeight), rop, clWhite, nullptr,
                              TPoint{}, rop);
    dest.Changed();
    return true;
}

int GetDeviceCaps(TCanvas& canvas, int index)
{
    TCanvasDevice* device = canvas.Handle();
    // Returns 0 when the canvas has no device.
    return device ? device->DeviceCaps(index) : 0;
}
