/*
 * Plays metafile records onto a canvas: the EMF and WMF players call it record by record, and it
 * keeps the device state such records change (mapping mode, window and viewport, world transform,
 * pen, brush, font, colours, arc direction) in st_, with a bounded stack of saved states, a
 * bounded object table and the path being built. Each drawing call is mapped through one device
 * transform composed from the world transform, the page mapping, the reference-to-destination
 * transform in Fit::Reference and the caller's own transform, cached until one of its inputs
 * changes. Drawing first passes Drawable, which rejects far-out coordinates and charges a work
 * budget; clip changes use Plausible, the same range check without the charge. The constructor
 * saves the canvas state and clips to the destination, and the destructor restores it. Free
 * functions convert pen and hatch codes and read DIB headers.
 */
#include "platform/graphics/MetafilePlayback.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/graphics/MetafileBytes.h"

namespace {

// Device coordinates beyond this are treated as hostile: nothing real is drawn that far out,
// and the canvas's integer arithmetic must stay far from overflow.
constexpr double kMaxCoordinate = double(1 << 24);
// Pens and fonts larger than this many device pixels are clamped.
constexpr double kMaxPenPixels = 2048;
constexpr double kMaxFontPixels = 2048;
// SaveDC calls beyond kMaxSavedStates, table slots beyond kMaxObjects and path points beyond
// kMaxPathPoints are dropped, never grown into.
constexpr size_t kMaxSavedStates = 1024;
constexpr size_t kMaxObjects = 65536;
constexpr size_t kMaxPathPoints = 1 << 20;
constexpr double kPi = 3.14159265358979323846;

// Row-vector form: x' = x * M11 + y * M21 + Dx. ok reports whether the unclamped result is within
// 2^24 on both axes; the result is clamped anyway, so converting it to int never overflows.
TPoint Apply(const TXForm& m, double x, double y, bool* ok = nullptr)
{
    double dx = x * m.eM11 + y * m.eM21 + m.eDx;
    double dy = x * m.eM12 + y * m.eM22 + m.eDy;
    if (ok)
        *ok = std::fabs(dx) < kMaxCoordinate && std::fabs(dy) < kMaxCoordinate;
    dx = std::clamp(dx, -kMaxCoordinate, kMaxCoordinate);
    dy = std::clamp(dy, -kMaxCoordinate, kMaxCoordinate);
    return TPoint{int(std::lround(dx)), int(std::lround(dy))};
}

TRect Normalized(TRect r)
{
    if (r.Right < r.Left)
        std::swap(r.Left, r.Right);
    if (r.Bottom < r.Top)
        std::swap(r.Top, r.Bottom);
    return r;
}

// Angle of a point seen from the centre, counter-clockwise on the screen (y grows downwards).
double RadialAngle(double cx, double cy, TPoint p) { return std::atan2(-(p.Y - cy), p.X - cx); }

} // namespace

// Only the low four bits count: values 0 to 6 index the table and 7 to 15 fall back to solid.
TPenStyle PenStyleFromCode(uint32_t code)
{
    static const TPenStyle styles[] = {psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame};
    return (code & 0xF) <= 6 ? styles[code & 0xF] : psSolid;
}

// The inverse of PenStyleFromCode; a style not in the table is written as 0, solid.
uint32_t PenStyleCode(TPenStyle style)
{
    static const TPenStyle styles[] = {psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame};
    for (uint32_t i = 0; i < 7; ++i)
        if (styles[i] == style)
            return i;
    return 0;
}

TBrushStyle HatchFromCode(uint32_t code)
{
    static const TBrushStyle styles[] = {bsHorizontal, bsVertical, bsFDiagonal, bsBDiagonal, bsCross, bsDiagCross};
    // Codes above 5 map to the last entry, bsDiagCross, as HatchCode maps unknown styles to 5.
    return styles[code <= 5 ? code : 5];
}

uint32_t HatchCode(TBrushStyle style)
{
    switch (style) {
    case bsHorizontal: return 0;
    case bsVertical: return 1;
    case bsFDiagonal: return 2;
    case bsBDiagonal: return 3;
    case bsCross: return 4;
    default: return 5;
    }
}

// Returns where the pixel bits start, the header plus colour table plus any bit-field masks, or 0
// when the header cannot be read, its size is below 12 or beyond size, or the total would pass
// size.
size_t DibInfoSize(const uint8_t* dib, size_t size)
{
    RecordCursor h(dib, size);
    uint32_t headerSize = h.u32();
    uint16_t bitCount = 0;
    uint32_t compression = 0, clrUsed = 0;
    // A 12-byte core header has 16-bit width and height: skipping 6 bytes passes width, height and
    // planes to the bit count. The longer header skips 32-bit width and height and the planes
    // instead.
    if (headerSize == 12) {
        h.skip(6);
        bitCount = h.u16();
    } else {
        h.skip(10);
        bitCount = h.u16();
        compression = h.u32();
        h.skip(12);
        clrUsed = h.u32();
    }
    if (!h.ok() || headerSize < 12 || headerSize > size)
        return 0;
    // No colour count means a full table for 8 bits or fewer: an 8-bit DIB has 256 entries of 4
    // bytes, so 40 + 1024 = 1064.
    uint64_t colors = clrUsed ? clrUsed : (bitCount <= 8 ? (1u << bitCount) : 0);
    if (colors > 256 && bitCount <= 8)
        colors = 256;
    // Core headers store 3-byte colour entries, the others 4 bytes.
    uint64_t table = colors * (headerSize == 12 ? 3 : 4);
    // With a 40-byte header, compression 3 is followed by three 32-bit masks and compression 6 by
    // four.
    if ((compression == 3 || compression == 6) && headerSize == 40) // bit-field masks follow
        table += compression == 3 ? 12 : 16;
    uint64_t total = headerSize + table;
    return total <= size ? size_t(total) : 0;
}

// A core header is always bottom-up; otherwise the width is skipped and a positive height means
// bottom-up.
bool DibIsBottomUp(const uint8_t* bmi, size_t bmiSize)
{
    RecordCursor c(bmi, bmiSize);
    uint32_t headerSize = c.u32();
    if (headerSize == 12)
        return true;
    c.i32();
    return c.i32() > 0;
}

// Width and height are checked before anything is allocated; a negative height, meaning top-down,
// is checked by its magnitude.
bool DecodeDib(const uint8_t* bmi, size_t bmiSize, const uint8_t* bits, size_t bitsSize, TBitmap& out)
{
    RecordCursor c(bmi, bmiSize);
    uint32_t headerSize = c.u32();
    int64_t w, h;
    if (headerSize == 12) {
        w = c.u16();
        h = c.u16();
    } else {
        w = c.i32();
        h = c.i32();
    }
    if (!c.ok() || headerSize < 12 || headerSize > bmiSize)
        return false;
    h = h < 0 ? -h : h;
    // Pixels a metafile may carry: far more than any screen, far less than memory.
    if (w <= 0 || h <= 0 || w > 32768 || h > 32768 || w * h > (int64_t(1) << 26))
        return false;
    // ReadDib takes one buffer, so header and bits are joined, with bmiSize telling it where the
    // bits start.
    std::vector<uint8_t> packed;
    packed.reserve(bmiSize + bitsSize);
    packed.insert(packed.end(), bmi, bmi + bmiSize);
    packed.insert(packed.end(), bits, bits + bitsSize);
    try {
        // Any Exception from a malformed DIB becomes false, so a bad image record is skipped
        // rather than ending playback.
        ReadDib(packed.data(), int64_t(packed.size()), out, int64_t(bmiSize));
    } catch (const Exception&) {
        return false;
    }
    return !out.Empty();
}

std::vector<int> NaturalAdvances(const TLogFont& font, const std::string& text) { return GetTextAdvances(font, text); }

MetafilePlayback::MetafilePlayback(TCanvas& canvas, const TRect& dest, Fit fit)
    : canvas_(canvas), dest_(dest), fit_(fit)
{
    // The saved level is restored in the destructor, which also drops any levels the picture saved
    // and did not restore.
    canvasLevel_ = canvas_.SaveDC();
    // The caller's world transform is kept so the picture's own transforms are composed on top of
    // it rather than replacing it.
    callerWorld_ = canvas_.WorldTransform();
    TRect clip = Normalized(dest);
    // The clip left after narrowing to the destination becomes baseClip_, and every later clip
    // change is intersected with it, so the picture stays inside dest.
    canvas_.IntersectClipRect(clip.Left, clip.Top, clip.Right, clip.Bottom);
    if (const TClipRegion* r = canvas_.ClipRegion())
        baseClip_ = *r;
    // Slot 0 exists from the start and is never filled: Store ignores index 0.
    objects_.resize(1);
    canvas_.SetPolyFillMode(ALTERNATE);
    canvas_.SetTextAlign(TA_LEFT | TA_TOP);
    canvas_.SetArcDirection(AD_COUNTERCLOCKWISE);
    canvas_.SetStretchBltMode(BLACKONWHITE);
    ApplyBrush();
    Apply();
}

MetafilePlayback::~MetafilePlayback() { canvas_.RestoreDC(canvasLevel_); }

void MetafilePlayback::SetReference(TSize pixels, TSize micrometres, const TXForm& refToDest)
{
    // Sizes are kept at least 1 so the pixels-per-millimetre division in PageToRef never divides
    // by zero.
    refPixels_ = TSize{std::max(1, pixels.cx), std::max(1, pixels.cy)};
    refMicrometres_ = TSize{std::max(1, micrometres.cx), std::max(1, micrometres.cy)};
    refToDest_ = refToDest;
    // These reference values are not among the cached transform inputs, so the cache must be
    // dropped explicitly here.
    transformsValid_ = false;
    Apply();
}

void MetafilePlayback::SetInitialWindow(TPoint org, TSize ext)
{
    st_.winOrg = org;
    st_.winExt = ext;
    Apply();
}

// ---- transforms ----

TXForm MetafilePlayback::PageToRef() const
{
    // In Fit::Window the window maps onto dest: a window extent of 1000 x 500 with origin 0 and a
    // 200 x 100 dest at (10, 20) gives sx = sy = 0.2 and offsets 10 and 20. A zero extent leaves
    // that axis at scale 1.
    double sx = 1, sy = 1;
    if (fit_ == Fit::Window) {
        // The window is the picture: it spans the destination rectangle.
        sx = st_.winExt.cx ? double(dest_.Width()) / st_.winExt.cx : 1;
        sy = st_.winExt.cy ? double(dest_.Height()) / st_.winExt.cy : 1;
        TXForm m;
        m.eM11 = sx;
        m.eM22 = sy;
        m.eDx = dest_.Left - st_.winOrg.X * sx;
        m.eDy = dest_.Top - st_.winOrg.Y * sy;
        return m;
    }
    // Reference micrometres times 1/1000 are millimetres: 1920 pixels over 508000 micrometres are
    // about 3.78 pixels per millimetre.
    double pxPerMmX = refPixels_.cx * 1000.0 / refMicrometres_.cx;
    double pxPerMmY = refPixels_.cy * 1000.0 / refMicrometres_.cy;
    switch (st_.mapMode) {
    // The metric and English modes have y growing upwards, hence the negated y scale;
    // MM_LOMETRIC's unit is 0.1 mm, so 3.78 pixels per millimetre give 0.378.
    case MM_LOMETRIC:
        sx = pxPerMmX / 10;
        sy = -pxPerMmY / 10;
        break;
    case MM_HIMETRIC:
        sx = pxPerMmX / 100;
        sy = -pxPerMmY / 100;
        break;
    case MM_LOENGLISH:
        // A hundredth of an inch is 0.254 mm, a thousandth 0.0254 mm, and a twip 25.4 / 1440 mm.
        sx = pxPerMmX * 0.254;
        sy = -pxPerMmY * 0.254;
        break;
    case MM_HIENGLISH:
        sx = pxPerMmX * 0.0254;
        sy = -pxPerMmY * 0.0254;
        break;
    case MM_TWIPS:
        sx = pxPerMmX * 25.4 / 1440;
        sy = -pxPerMmY * 25.4 / 1440;
        break;
    case MM_ISOTROPIC:
    case MM_ANISOTROPIC:
        sx = st_.winExt.cx ? double(st_.vpExt.cx) / st_.winExt.cx : 1;
        sy = st_.winExt.cy ? double(st_.vpExt.cy) / st_.winExt.cy : 1;
        // Isotropic takes the smaller magnitude for both axes and keeps each sign: viewport 100 x
        // 50 over window 10 x 10 gives 10 and 5, both become 5.
        if (st_.mapMode == MM_ISOTROPIC) {
            double s = std::min(std::fabs(sx), std::fabs(sy));
            sx = sx < 0 ? -s : s;
            sy = sy < 0 ? -s : s;
        }
        break;
    // MM_TEXT and any unlisted mode map one logical unit to one reference pixel.
    default: break;
    }
    TXForm m;
    m.eM11 = sx;
    m.eM22 = sy;
    // The window origin lands on the viewport origin.
    m.eDx = st_.vpOrg.X - st_.winOrg.X * sx;
    m.eDy = st_.vpOrg.Y - st_.winOrg.Y * sy;
    return m;
}

bool MetafilePlayback::TransformInputs::operator==(const TransformInputs& o) const
{
    return world == o.world && winOrg == o.winOrg && vpOrg == o.vpOrg && winExt == o.winExt && vpExt == o.vpExt &&
           mapMode == o.mapMode;
}

void MetafilePlayback::UpdateTransforms() const
{
    // Every drawing record asks for the transforms several times while the mapping seldom
    // changes: they are made again only when something they are made of has changed.
    const TransformInputs now{st_.world, st_.winOrg, st_.vpOrg, st_.winExt, st_.vpExt, st_.mapMode};
    // The cache is used only when every input matches the ones it was built from.
    if (transformsValid_ && now == transformInputs_)
        return;
    // Composed in the order world, page mapping, reference-to-destination and the caller's
    // transform; in Fit::Window the page mapping already ends in destination coordinates, so
    // refToDest_ is left out.
    TXForm m = CombineTransform(st_.world, PageToRef());
    if (fit_ == Fit::Reference)
        m = CombineTransform(m, refToDest_);
    device_ = CombineTransform(m, callerWorld_);
    transformInputs_ = now;
    transformsValid_ = true;
}

TXForm MetafilePlayback::DeviceTransform() const
{
    UpdateTransforms();
    return device_;
}

double MetafilePlayback::Scale() const
{
    TXForm m = DeviceTransform();
    // The square root of the determinant's magnitude is the mean linear scale: axis scales 2 and 8
    // give 4. Pen widths, font heights, curve steps and stroke costs convert logical lengths to
    // device pixels with it.
    return std::sqrt(std::fabs(m.eM11 * m.eM22 - m.eM12 * m.eM21));
}

void MetafilePlayback::Apply()
{
    // Pen and font are applied again because their clamps depend on the scale just changed.
    canvas_.SetWorldTransform(DeviceTransform());
    // Pen widths and font heights are logical lengths: clamp them for this scale.
    ApplyPen();
    ApplyFont();
}

bool MetafilePlayback::Plausible(const TPoint* points, size_t count) const
{
    TXForm m = DeviceTransform();
    // Any single point out of range rejects them all; nothing is charged.
    for (size_t i = 0; i < count; ++i) {
        bool ok;
        ::Apply(m, points[i].X, points[i].Y, &ok);
        if (!ok)
            return false;
    }
    return true;
}

bool MetafilePlayback::Drawable(const TPoint* points, size_t count)
{
    // Work budget: the area each primitive covers within the picture, plus a little for the
    // call itself. A hostile file that paints the picture over thousands of times stops here.
    // A point beyond what a device takes makes the primitive implausible: it is not drawn and
    // costs nothing. Both are found in one pass over the points.
    TXForm m = DeviceTransform();
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
    auto take = [&](int x, int y) {
        bool ok;
        TPoint p = ::Apply(m, x, y, &ok);
        x0 = std::min(x0, double(p.X));
        y0 = std::min(y0, double(p.Y));
        x1 = std::max(x1, double(p.X));
        y1 = std::max(y1, double(p.Y));
        return ok;
    };
    if (m.eM12 == 0 && m.eM21 == 0 && count > 0) {
        // Without rotation or shear each device coordinate follows its own logical one, in the
        // same order: the points' extremes on each axis give the device extremes and decide
        // whether every point lies within what a device takes, with no transform of each point.
        int lx = points[0].X, ly = points[0].Y, hx = lx, hy = ly;
        for (size_t i = 1; i < count; ++i) {
            lx = std::min(lx, points[i].X);
            hx = std::max(hx, points[i].X);
            ly = std::min(ly, points[i].Y);
            hy = std::max(hy, points[i].Y);
        }
        if (!take(lx, ly) || !take(hx, hy))
            return false;
    } else {
        for (size_t i = 0; i < count; ++i)
            if (!take(points[i].X, points[i].Y))
                return false;
    }
    // The mapped box is cut to the destination, counting inclusive pixels: a 100 x 100 box inside
    // dest costs 10000, plus the stroke cost and 64 per call.
    TRect d = Normalized(dest_);
    double w = std::max(0.0, std::min(x1, double(d.Right)) - std::max(x0, double(d.Left)) + 1);
    double h = std::max(0.0, std::min(y1, double(d.Bottom)) - std::max(y0, double(d.Top)) + 1);
    // With no points the box keeps its starting extremes, so its area is forced to 0 instead.
    return Spend((count ? w * h : 0) + StrokeWork(points, count) + 64);
}

double MetafilePlayback::StrokeWork(const TPoint* points, size_t count) const
{
    // A wide pen stamps its tip on every row a segment crosses: each row of the segment costs
    // as many rows as the pen is wide (within the picture). A few kilobytes of polylines with a
    // huge pen are charged what they really cost, not just the box they cover.
    if (st_.pen.Style == psClear || count < 2)
        return 0;
    // The pen's device width, kept between 1 and 2048 pixels; a width of one pixel or less adds
    // nothing.
    double pen = std::min(kMaxPenPixels, std::max(1.0, st_.pen.Width * Scale()));
    if (pen <= 1)
        return 0;
    TRect d = Normalized(dest_);
    // A pen is charged no more rows than the destination is high.
    double rows = std::min(pen, double(d.Height()) + 1);
    TXForm m = DeviceTransform();
    double work = 0;
    // Ends far above or below the picture are clamped to one pen width beyond it, so a segment
    // reaching far outside is charged only near the picture.
    auto clampY = [&](double y) { return std::clamp(y, d.Top - pen, d.Bottom + pen); };
    TPoint prev = ::Apply(m, points[0].X, points[0].Y);
    for (size_t i = 1; i < count; ++i) {
        TPoint p = ::Apply(m, points[i].X, points[i].Y);
        // Each segment costs its vertical span plus one, times the rows: a 10-pixel pen from y 0
        // to y 50 costs 51 * 10 = 510.
        work += (std::fabs(clampY(p.Y) - clampY(prev.Y)) + 1) * rows;
        prev = p;
    }
    return work;
}

bool MetafilePlayback::Spend(double pixels)
{
    TRect d = Normalized(dest_);
    spent_ += pixels;
    // spent_ only grows, so once the budget of 1000 destination areas plus 2^24 is passed every
    // later primitive is refused: a 100 x 100 destination allows 10^7 + 16777216.
    return spent_ <= 1000.0 * std::max(1.0, double(d.Width()) * d.Height()) + double(1 << 24);
}

bool MetafilePlayback::Drawable(const TRect& r)
{
    // A rectangle is checked by its two corners.
    TPoint pts[2] = {{r.Left, r.Top}, {r.Right, r.Bottom}};
    return Drawable(pts, 2);
}

bool MetafilePlayback::Plausible(const TRect& r) const
{
    TPoint pts[2] = {{r.Left, r.Top}, {r.Right, r.Bottom}};
    return Plausible(pts, 2);
}

void MetafilePlayback::SetMapMode(int mode)
{
    // Values outside MM_TEXT..MM_ANISOTROPIC are ignored and the mode is kept.
    if (mode < MM_TEXT || mode > MM_ANISOTROPIC)
        return;
    st_.mapMode = mode;
    Apply();
}

void MetafilePlayback::SetWindowOrg(int x, int y)
{
    st_.winOrg = TPoint{x, y};
    Apply();
}

void MetafilePlayback::SetWindowExt(int cx, int cy)
{
    // A zero extent is ignored and the previous one kept.
    if (cx == 0 || cy == 0)
        return;
    st_.winExt = TSize{cx, cy};
    Apply();
}

void MetafilePlayback::SetViewportOrg(int x, int y)
{
    st_.vpOrg = TPoint{x, y};
    Apply();
}

void MetafilePlayback::SetViewportExt(int cx, int cy)
{
    if (cx == 0 || cy == 0)
        return;
    st_.vpExt = TSize{cx, cy};
    Apply();
}

void MetafilePlayback::OffsetWindowOrg(int dx, int dy)
{
    // The sum is formed in 64 bits before it is stored.
    SetWindowOrg(int(int64_t(st_.winOrg.X) + dx), int(int64_t(st_.winOrg.Y) + dy));
}

void MetafilePlayback::OffsetViewportOrg(int dx, int dy)
{
    SetViewportOrg(int(int64_t(st_.vpOrg.X) + dx), int(int64_t(st_.vpOrg.Y) + dy));
}

namespace {
int ScaleExt(int v, int num, int den)
{
    // A zero denominator leaves the extent as it is; a result of 0 is then ignored by SetWindowExt
    // or SetViewportExt.
    if (den == 0)
        return v;
    // 1000 scaled by 3/4 is 750; the 64-bit product is clamped into int range.
    int64_t r = int64_t(v) * num / den;
    return int(std::clamp<int64_t>(r, INT32_MIN, INT32_MAX));
}
} // namespace

void MetafilePlayback::ScaleWindowExt(int xn, int xd, int yn, int yd)
{
    SetWindowExt(ScaleExt(st_.winExt.cx, xn, xd), ScaleExt(st_.winExt.cy, yn, yd));
}

void MetafilePlayback::ScaleViewportExt(int xn, int xd, int yn, int yd)
{
    SetViewportExt(ScaleExt(st_.vpExt.cx, xn, xd), ScaleExt(st_.vpExt.cy, yn, yd));
}

void MetafilePlayback::SetWorldTransform(const TXForm& xf)
{
    // A transform with NaN or infinity is ignored and the previous one kept, so the cached device
    // transform never becomes non-finite.
    if (!std::isfinite(xf.eM11) || !std::isfinite(xf.eM12) || !std::isfinite(xf.eM21) || !std::isfinite(xf.eM22) ||
        !std::isfinite(xf.eDx) || !std::isfinite(xf.eDy))
        return;
    st_.world = xf;
    Apply();
}

void MetafilePlayback::ModifyWorldTransform(const TXForm& xf, int mode)
{
    switch (mode) {
    // MWT_LEFTMULTIPLY combines xf before the current world transform, MWT_RIGHTMULTIPLY after it;
    // unknown modes change nothing.
    case MWT_IDENTITY: SetWorldTransform(TXForm{}); break;
    case MWT_LEFTMULTIPLY: SetWorldTransform(CombineTransform(xf, st_.world)); break;
    case MWT_RIGHTMULTIPLY: SetWorldTransform(CombineTransform(st_.world, xf)); break;
    default: break;
    }
}

void MetafilePlayback::SaveDC()
{
    // At the cap the save is ignored altogether, so the state stack and the canvas's own saves
    // stay paired.
    if (saved_.size() >= kMaxSavedStates)
        return;
    saved_.push_back(st_);
    canvas_.SaveDC();
}

void MetafilePlayback::RestoreDC(int level)
{
    // Negative: that many levels back; positive: the level SaveDC returned (1 = first save).
    size_t pops = 0;
    // With three saves, level 2 pops two states, returning to the state before the second save;
    // level -1 pops one; 0 or a level above the stack pops none.
    if (level < 0)
        pops = size_t(-int64_t(level));
    else if (level > 0 && size_t(level) <= saved_.size())
        pops = saved_.size() - size_t(level) + 1;
    pops = std::min(pops, saved_.size());
    for (size_t i = 0; i < pops; ++i) {
        st_ = saved_.back();
        saved_.pop_back();
        // Each popped state restores one canvas level too, keeping both stacks the same depth.
        canvas_.RestoreDC(-1);
    }
    if (pops) {
        // The restored brush, arc direction, transform, pen and font are pushed back to the
        // canvas; a restore that popped nothing changes nothing.
        ApplyBrush();
        canvas_.SetArcDirection(st_.arcDirection);
        Apply();
    }
}

// ---- objects ----

void MetafilePlayback::EnsureTable(size_t count)
{
    count = std::min(count, kMaxObjects);
    if (objects_.size() < count)
        objects_.resize(count);
}

void MetafilePlayback::Store(size_t index, PlayObject object)
{
    // EMF slot 0 is reserved and indexes at the cap or beyond are dropped.
    if (index == 0 || index >= kMaxObjects)
        return;
    EnsureTable(index + 1);
    objects_[index] = std::move(object);
}

void MetafilePlayback::StoreFirstFree(PlayObject object)
{
    // WMF object indexes start at 0. Every slot below firstFree_ is taken.
    for (size_t i = firstFree_; i < objects_.size(); ++i) {
        if (objects_[i].kind == PlayObject::None) {
            objects_[i] = std::move(object);
            firstFree_ = i + 1;
            return;
        }
    }
    // With no empty slot the object is appended; at kMaxObjects it is discarded.
    firstFree_ = objects_.size();
    if (objects_.size() < kMaxObjects) {
        objects_.push_back(std::move(object));
        firstFree_ = objects_.size();
    }
}

void MetafilePlayback::Select(size_t index)
{
    // An index past the table is ignored; an empty slot selects nothing.
    if (index >= objects_.size())
        return;
    const PlayObject& o = objects_[index];
    switch (o.kind) {
    case PlayObject::Pen:
        st_.pen = o.pen;
        ApplyPen();
        break;
    case PlayObject::Brush:
        st_.brush = o.brush;
        ApplyBrush();
        break;
    case PlayObject::Font:
        st_.font = o.font;
        ApplyFont();
        break;
    // Selecting a region replaces the clip, in logical coordinates of the current mapping.
    case PlayObject::Region: SelectClipLogicalRects(o.region); break;
    default: break;
    }
}

void MetafilePlayback::SelectStock(uint32_t stock)
{
    // The top bit is masked off, so an index with it set selects the same stock entry; indexes not
    // listed, 9 and 15 among them, change nothing.
    switch (stock & 0x7FFFFFFF) {
    case 0:
        st_.brush = PlayBrush{bsSolid, clWhite, nullptr};
        ApplyBrush();
        break;
    case 1:
        st_.brush = PlayBrush{bsSolid, TColor(0xC0C0C0), nullptr};
        ApplyBrush();
        break;
    case 2:
        st_.brush = PlayBrush{bsSolid, TColor(0x808080), nullptr};
        ApplyBrush();
        break;
    case 3:
        st_.brush = PlayBrush{bsSolid, TColor(0x404040), nullptr};
        ApplyBrush();
        break;
    case 4:
        st_.brush = PlayBrush{bsSolid, clBlack, nullptr};
        ApplyBrush();
        break;
    case 5:
        st_.brush = PlayBrush{bsClear, clWhite, nullptr};
        ApplyBrush();
        break;
    case 6:
        st_.pen = PlayPen{psSolid, 0, clWhite};
        ApplyPen();
        break;
    case 7:
        st_.pen = PlayPen{psSolid, 0, clBlack};
        ApplyPen();
        break;
    case 8:
        st_.pen = PlayPen{psClear, 0, clBlack};
        ApplyPen();
        break;
    case 10:
    case 11:
    case 12:
    case 13:
    case 14:
    case 16:
    case 17:
        st_.font = TLogFont{};
        ApplyFont();
        break;
    default: break;
    }
}

void MetafilePlayback::Delete(size_t index)
{
    if (index < objects_.size()) {
        objects_[index] = PlayObject{};
        // Lowering firstFree_ lets StoreFirstFree reuse the freed slot.
        firstFree_ = std::min(firstFree_, index);
    }
}

void MetafilePlayback::ApplyPen()
{
    TPen& pen = canvas_.Pen();
    pen.SetColor(st_.pen.Color);
    pen.SetStyle(st_.pen.Style);
    double scale = Scale();
    // A negative width becomes 0; 0 stays 0.
    int width = std::max(0, st_.pen.Width);
    // A width 100 logical units wide at scale 50 would be 5000 device pixels; it becomes 2048 /
    // 50, truncated to 40.
    if (scale > 0 && width * scale > kMaxPenPixels)
        width = int(kMaxPenPixels / scale);
    pen.SetWidth(width);
    ApplyAttributes();
}

void MetafilePlayback::ApplyAttributes()
{
    // Text colour, background and raster operation are sent again after every pen, brush or font
    // change.
    canvas_.SetTextColor(st_.textColor);
    canvas_.SetBkColor(st_.bkColor);
    canvas_.SetBkMode(st_.bkMode);
    canvas_.SetROP2(st_.rop2);
}

void MetafilePlayback::ApplyBrush()
{
    TBrush& brush = canvas_.Brush();
    brush.SetColor(st_.brush.Color);
    brush.SetStyle(st_.brush.Style);
    brush.SetBitmap(st_.brush.Pattern.get());
    ApplyAttributes();
}

void MetafilePlayback::ApplyFont()
{
    TFont& font = canvas_.Font();
    const TLogFont& lf = st_.font;
    // A font record without a face name falls back to a fixed default face.
    font.SetName(lf.FaceName.empty() ? std::string("MS Sans Serif") : lf.FaceName);
    int height = lf.Height;
    double scale = Scale();
    // The height keeps its sign when clamped: -100 at scale 30 would be 3000 pixels and becomes
    // -2048 / 30, truncated to -68.
    if (scale > 0 && std::fabs(double(height)) * scale > kMaxFontPixels)
        height = int((height < 0 ? -kMaxFontPixels : kMaxFontPixels) / scale);
    font.SetHeight(height);
    TFontStyles style = 0;
    // Weights from 600 up are bold; there is no other weight.
    if (lf.Weight >= 600)
        style |= fsBold;
    if (lf.Italic)
        style |= fsItalic;
    if (lf.Underline)
        style |= fsUnderline;
    if (lf.StrikeOut)
        style |= fsStrikeOut;
    font.SetStyle(style);
    font.SetCharset(lf.CharSet);
    font.SetPitch(lf.Pitch);
    font.SetOrientation(lf.Escapement);
    font.SetColor(st_.textColor);
    ApplyAttributes();
}

// ---- attributes ----

void MetafilePlayback::SetTextColor(TColor c)
{
    // Only the low 24 bits are kept; the font's own colour is set too, as ApplyFont does.
    st_.textColor = c & 0xFFFFFF;
    canvas_.SetTextColor(st_.textColor);
    canvas_.Font().SetColor(st_.textColor);
}

void MetafilePlayback::SetBkColor(TColor c)
{
    st_.bkColor = c & 0xFFFFFF;
    canvas_.SetBkColor(st_.bkColor);
}
void MetafilePlayback::SetBkMode(int mode)
{
    // Only TRANSPARENT and OPAQUE are taken; others leave the mode as it was.
    if (mode != TRANSPARENT && mode != OPAQUE)
        return;
    st_.bkMode = mode;
    canvas_.SetBkMode(mode);
}
void MetafilePlayback::SetRop2(int rop2)
{
    // Raster operations outside R2_BLACK..R2_WHITE are ignored.
    if (rop2 < R2_BLACK || rop2 > R2_WHITE)
        return;
    st_.rop2 = rop2;
    canvas_.SetROP2(rop2);
}
void MetafilePlayback::SetPolyFillMode(int mode)
{
    if (mode == ALTERNATE || mode == WINDING)
        canvas_.SetPolyFillMode(mode);
}
void MetafilePlayback::SetStretchMode(int mode)
{
    if (mode >= BLACKONWHITE && mode <= HALFTONE)
        canvas_.SetStretchBltMode(mode);
}
// Only the low five alignment bits reach the canvas.
void MetafilePlayback::SetTextAlign(unsigned align) { canvas_.SetTextAlign(align & 0x1F); }
void MetafilePlayback::SetArcDirection(int dir)
{
    if (dir != AD_COUNTERCLOCKWISE && dir != AD_CLOCKWISE)
        return;
    st_.arcDirection = dir;
    canvas_.SetArcDirection(dir);
}

// ---- clipping ----

void MetafilePlayback::ResetClipToBase()
{
    // Back to the clip the constructor set up, or none when the canvas had no clip region then.
    if (baseClip_)
        canvas_.SelectClipRegion(&*baseClip_, RGN_COPY);
    else
        canvas_.SelectClipRegion(nullptr, RGN_COPY);
}

void MetafilePlayback::IntersectClip(const TRect& r)
{
    // A rectangle mapping beyond device range is ignored rather than clamped.
    if (!Plausible(r))
        return;
    TRect n = Normalized(r);
    canvas_.IntersectClipRect(n.Left, n.Top, n.Right, n.Bottom);
}

void MetafilePlayback::ExcludeClip(const TRect& r)
{
    if (!Plausible(r))
        return;
    TRect n = Normalized(r);
    canvas_.ExcludeClipRect(n.Left, n.Top, n.Right, n.Bottom);
}

void MetafilePlayback::SelectClipDeviceRects(const std::vector<TRect>& rects, int mode)
{
    // An empty region with RGN_COPY means no clip of the picture's own: back to the base clip.
    if (rects.empty() && mode == RGN_COPY) {
        ResetClipToBase();
        return;
    }
    // Region rectangles are reference-device pixels: map them without the page mapping.
    TXForm m = fit_ == Fit::Reference ? CombineTransform(refToDest_, callerWorld_) : callerWorld_;
    // The canvas transform is switched so LPtoDP maps reference pixels, then Apply below restores
    // the full device transform.
    canvas_.SetWorldTransform(m);
    TClipRegion region;
    for (const TRect& r : rects) {
        bool ok1, ok2;
        ::Apply(m, r.Left, r.Top, &ok1);
        ::Apply(m, r.Right, r.Bottom, &ok2);
        // A rectangle whose corners map out of range is left out of the region.
        if (ok1 && ok2)
            region.Union(Normalized(canvas_.LPtoDP(r)));
    }
    Apply();
    // The starting clip is the canvas's, else the base clip, else an empty region.
    TClipRegion current = canvas_.ClipRegion() ? *canvas_.ClipRegion() : (baseClip_ ? *baseClip_ : TClipRegion());
    TClipRegion result;
    switch (mode) {
    case RGN_AND:
        result = current;
        result.Intersect(region);
        break;
    case RGN_OR:
    // XOR is combined as a union.
    case RGN_XOR:
        result = current;
        for (const TRect& r : region.Rects())
            result.Union(r);
        break;
    case RGN_DIFF:
        result = current;
        for (const TRect& r : region.Rects())
            result.Exclude(r);
        break;
    // RGN_COPY and unknown modes replace the clip with the new region.
    default: result = region; break;
    }
    // The result is always cut back to the base clip, whatever the mode.
    if (baseClip_)
        result.Intersect(*baseClip_);
    canvas_.SelectClipRegion(&result, RGN_COPY);
}

void MetafilePlayback::SelectClipLogicalRects(const std::vector<TRect>& rects)
{
    // The clip is replaced, not combined: it starts from the base each time, and an empty list
    // leaves only the base.
    ResetClipToBase();
    if (rects.empty())
        return;
    TClipRegion region;
    for (const TRect& r : rects)
        if (Plausible(r))
            region.Union(Normalized(canvas_.LPtoDP(Normalized(r))));
    if (baseClip_)
        region.Intersect(*baseClip_);
    canvas_.SelectClipRegion(&region, RGN_COPY);
}

void MetafilePlayback::OffsetClip(int dx, int dy)
{
    const TClipRegion* cur = canvas_.ClipRegion();
    if (!cur)
        return;
    // An offset whose ends map beyond any device is no offset a picture makes: the record is
    // ignored, and the device offset of one that is kept stays far from the integer range.
    const TPoint ends[2] = {{0, 0}, {dx, dy}};
    // The offset is a logical length: it is mapped as the device distance between two mapped
    // points.
    if (!Plausible(ends, 2))
        return;
    TPoint o = canvas_.LPtoDP(ends[0]);
    TPoint d = canvas_.LPtoDP(ends[1]);
    TClipRegion moved = *cur;
    moved.Offset(d.X - o.X, d.Y - o.Y);
    if (baseClip_)
        moved.Intersect(*baseClip_);
    canvas_.SelectClipRegion(&moved, RGN_COPY);
}

// ---- drawing ----

void MetafilePlayback::AddToPath(const std::vector<TPoint>& pts, bool newFigure, bool close)
{
    // Counts the points of every figure on each call; points that would pass kMaxPathPoints in
    // total are dropped.
    size_t total = 0;
    for (const PathFigure& f : path_)
        total += f.points.size();
    if (total + pts.size() > kMaxPathPoints)
        return;
    // A new figure starts when asked, when there is none or when the last one is closed; unless
    // asked, it begins at the current position so the line joins from there.
    if (newFigure || path_.empty() || path_.back().closed) {
        path_.push_back(PathFigure{});
        if (!newFigure)
            path_.back().points.push_back(pos_);
    }
    PathFigure& f = path_.back();
    f.points.insert(f.points.end(), pts.begin(), pts.end());
    if (close)
        f.closed = true;
    if (!pts.empty())
        pos_ = pts.back();
}

void MetafilePlayback::MoveTo(TPoint p)
{
    pos_ = p;
    if (inPath_) {
        // A figure holding only a start point is replaced, not kept: MoveTo a then MoveTo b leaves
        // one figure {b}.
        if (!path_.empty() && path_.back().points.size() <= 1 && !path_.back().closed)
            path_.back().points = {p};
        else
            path_.push_back(PathFigure{{p}, false});
    }
}

void MetafilePlayback::LineTo(TPoint p)
{
    if (inPath_) {
        AddToPath({p}, false, false);
        return;
    }
    // The segment starts at the current position; the position moves even when the segment is not
    // drawn.
    TPoint seg[2] = {pos_, p};
    if (Drawable(seg, 2)) {
        canvas_.MoveTo(pos_.X, pos_.Y);
        canvas_.LineTo(p.X, p.Y);
    }
    pos_ = p;
}

void MetafilePlayback::PolylineTo(const std::vector<TPoint>& pts)
{
    if (pts.empty())
        return;
    if (inPath_) {
        AddToPath(pts, false, false);
        return;
    }
    std::vector<TPoint> line;
    line.reserve(pts.size() + 1);
    // The current position is prepended as the polyline's first point.
    line.push_back(pos_);
    line.insert(line.end(), pts.begin(), pts.end());
    Polyline(line);
    pos_ = pts.back();
}

std::vector<TPoint> MetafilePlayback::FlattenBezier(TPoint from, const TPoint* ctl, size_t count) const
{
    std::vector<TPoint> out;
    // Scale is kept above zero so a degenerate transform still gives the minimum step count.
    double scale = std::max(Scale(), 1e-6);
    TPoint p0 = from;
    for (size_t i = 0; i + 2 < count; i += 3) {
        TPoint p1 = ctl[i], p2 = ctl[i + 1], p3 = ctl[i + 2];
        auto dist = [](TPoint a, TPoint b) { return std::hypot(double(b.X) - a.X, double(b.Y) - a.Y); };
        double len = dist(p0, p1) + dist(p1, p2) + dist(p2, p3);
        // Steps follow the control polygon's device length over 4, between 4 and 64: length 100 at
        // scale 2 gives 50. The start point is not emitted and trailing points short of a full
        // triple are ignored.
        int steps = int(std::clamp(len * scale / 4, 4.0, 64.0));
        for (int s = 1; s <= steps; ++s) {
            double t = double(s) / steps, u = 1 - t;
            double x = u * u * u * p0.X + 3 * u * u * t * p1.X + 3 * u * t * t * p2.X + t * t * t * p3.X;
            double y = u * u * u * p0.Y + 3 * u * u * t * p1.Y + 3 * u * t * t * p2.Y + t * t * t * p3.Y;
            out.push_back(TPoint{int(std::lround(x)), int(std::lround(y))});
        }
        p0 = p3;
    }
    return out;
}

void MetafilePlayback::PolyBezierTo(const std::vector<TPoint>& pts)
{
    if (pts.size() < 3)
        return;
    if (inPath_) {
        AddToPath(FlattenBezier(pos_, pts.data(), pts.size()), false, false);
        return;
    }
    std::vector<TPoint> all;
    all.reserve(pts.size() + 1);
    all.push_back(pos_);
    all.insert(all.end(), pts.begin(), pts.end());
    PolyBezier(all);
    // The position moves to the end of the last complete curve: with 7 points that is pts[(7 / 3)
    // * 3 - 1] = pts[5].
    pos_ = pts[(pts.size() / 3) * 3 - 1];
}

void MetafilePlayback::Polyline(const std::vector<TPoint>& pts)
{
    if (pts.size() < 2)
        return;
    if (inPath_) {
        // In a path the first point starts a new figure through MoveTo.
        MoveTo(pts.front());
        AddToPath(std::vector<TPoint>(pts.begin() + 1, pts.end()), false, false);
        return;
    }
    if (Drawable(pts.data(), pts.size()))
        canvas_.Polyline(pts.data(), int(pts.size()));
}

void MetafilePlayback::PolyBezier(const std::vector<TPoint>& pts)
{
    if (pts.size() < 4)
        return;
    // Only whole curves are drawn: 8 points give n = 1 + (7 / 3) * 3 = 7.
    size_t n = 1 + ((pts.size() - 1) / 3) * 3;
    if (inPath_) {
        MoveTo(pts.front());
        AddToPath(FlattenBezier(pts.front(), pts.data() + 1, n - 1), false, false);
        return;
    }
    if (Drawable(pts.data(), n))
        canvas_.PolyBezier(pts.data(), int(n));
}

void MetafilePlayback::PolyPolygon(const std::vector<TPoint>& pts, const std::vector<int>& counts)
{
    if (inPath_) {
        size_t at = 0;
        for (int c : counts) {
            // In a path each count becomes one closed figure; a count that is not positive or runs
            // past the points is skipped but the next figure still starts after it.
            if (c > 0 && at + size_t(c) <= pts.size()) {
                path_.push_back(PathFigure{std::vector<TPoint>(pts.begin() + at, pts.begin() + at + c), true});
                pos_ = pts[at];
            }
            at += size_t(std::max(c, 0));
        }
        return;
    }
    if (pts.empty() || !Drawable(pts.data(), pts.size()))
        return;
    // A single polygon is drawn with all points, whatever its count says.
    if (counts.size() == 1)
        canvas_.Polygon(pts.data(), int(pts.size()));
    else
        canvas_.PolyPolygon(pts.data(), counts.data(), int(counts.size()));
}

void MetafilePlayback::PolyPolyline(const std::vector<TPoint>& pts, const std::vector<int>& counts)
{
    size_t at = 0;
    for (int c : counts) {
        // The first bad count stops the rest; polylines before it are already drawn.
        if (c < 0 || at + size_t(c) > pts.size())
            return;
        Polyline(std::vector<TPoint>(pts.begin() + at, pts.begin() + at + c));
        at += size_t(c);
    }
}

void MetafilePlayback::Rectangle(const TRect& r)
{
    // Drawable runs even inside a path, so path figures are charged to the budget too.
    if (!Drawable(r))
        return;
    if (inPath_) {
        TRect n = Normalized(r);
        path_.push_back(PathFigure{{{n.Left, n.Top}, {n.Right, n.Top}, {n.Right, n.Bottom}, {n.Left, n.Bottom}}, true});
        return;
    }
    canvas_.Rectangle(r.Left, r.Top, r.Right, r.Bottom);
}

namespace {

// Points of an elliptic arc inside r, from angle a0 going by sweep (radians, screen
// counter-clockwise positive).
std::vector<TPoint> ArcPoints(const TRect& r, double a0, double sweep, double scale)
{
    // Steps follow the arc's device length over 3, between 8 and 256: a full turn of radius 50 at
    // scale 1 is 314, giving 104 steps and 105 points. y is subtracted because screen y grows
    // downwards.
    double cx = (r.Left + r.Right) / 2.0, cy = (r.Top + r.Bottom) / 2.0;
    double rx = std::fabs(r.Right - r.Left) / 2.0, ry = std::fabs(r.Bottom - r.Top) / 2.0;
    double circumference = std::fabs(sweep) * std::max(rx, ry) * scale;
    int steps = int(std::clamp(circumference / 3, 8.0, 256.0));
    std::vector<TPoint> out;
    out.reserve(size_t(steps) + 1);
    for (int i = 0; i <= steps; ++i) {
        double a = a0 + sweep * i / steps;
        out.push_back(TPoint{int(std::lround(cx + rx * std::cos(a))), int(std::lround(cy - ry * std::sin(a)))});
    }
    return out;
}

} // namespace

void MetafilePlayback::Ellipse(const TRect& r)
{
    if (!Drawable(r))
        return;
    if (inPath_) {
        std::vector<TPoint> pts = ArcPoints(Normalized(r), 0, 2 * kPi, Scale());
        // A full turn ends where it starts, so the duplicate last point is dropped from the closed
        // figure.
        pts.pop_back();
        path_.push_back(PathFigure{pts, true});
        return;
    }
    canvas_.Ellipse(r.Left, r.Top, r.Right, r.Bottom);
}

void MetafilePlayback::RoundRect(const TRect& r, int w, int h)
{
    if (!Drawable(r))
        return;
    // Corners larger than the box round it whole: they are taken no larger than the box, so a
    // corner size from a file never reaches the device beyond the box it rounds.
    w = SaturateToInt(std::min<int64_t>(std::llabs(int64_t(w)), std::llabs(int64_t(r.Right) - r.Left)));
    h = SaturateToInt(std::min<int64_t>(std::llabs(int64_t(h)), std::llabs(int64_t(r.Bottom) - r.Top)));
    // In a path the rounded corners are not kept: the figure is a plain rectangle.
    if (inPath_) {
        Rectangle(r);
        return;
    }
    canvas_.RoundRect(r.Left, r.Top, r.Right, r.Bottom, w, h);
}

void MetafilePlayback::Arc(TArcKind kind, const TRect& r, TPoint start, TPoint end, bool arcTo)
{
    TPoint pts[4] = {{r.Left, r.Top}, {r.Right, r.Bottom}, start, end};
    if (!Drawable(pts, 4))
        return;
    TRect n = Normalized(r);
    double cx = (n.Left + n.Right) / 2.0, cy = (n.Top + n.Bottom) / 2.0;
    double a0 = RadialAngle(cx, cy, start), a1 = RadialAngle(cx, cy, end);
    double sweep = a1 - a0;
    // Counter-clockwise arcs get a positive sweep and clockwise ones negative, so equal start and
    // end give a full turn; start at 0 and end at pi/2 clockwise become -3pi/2.
    if (st_.arcDirection == AD_COUNTERCLOCKWISE) {
        while (sweep <= 0)
            sweep += 2 * kPi;
    } else {
        while (sweep >= 0)
            sweep -= 2 * kPi;
    }
    if (inPath_ || arcTo) {
        std::vector<TPoint> arc = ArcPoints(n, a0, sweep, Scale());
        if (inPath_) {
            if (kind == akArc) {
                AddToPath(arc, !arcTo, false);
            } else {
                // A pie's figure starts at the centre; a chord's closes straight across.
                if (kind == akPie)
                    arc.insert(arc.begin(), TPoint{int(std::lround(cx)), int(std::lround(cy))});
                path_.push_back(PathFigure{arc, true});
            }
        } else {
            // Outside a path an ArcTo draws a line from the current position to the arc's start,
            // then the arc, and moves the position to its end.
            LineTo(arc.front());
            Polyline(arc);
            pos_ = arc.back();
        }
        return;
    }
    switch (kind) {
    case akArc: canvas_.Arc(r.Left, r.Top, r.Right, r.Bottom, start.X, start.Y, end.X, end.Y); break;
    case akChord: canvas_.Chord(r.Left, r.Top, r.Right, r.Bottom, start.X, start.Y, end.X, end.Y); break;
    case akPie: canvas_.Pie(r.Left, r.Top, r.Right, r.Bottom, start.X, start.Y, end.X, end.Y); break;
    }
}

void MetafilePlayback::Text(int x, int y, unsigned options, const TRect* rect, const std::string& text,
                            const std::vector<int>& dx)
{
    TPoint p{x, y};
    if (!Drawable(&p, 1) || (rect && !Drawable(*rect)))
        return;
    // A text run is rendered whole before it is clipped: keep its area (characters times the
    // square of the height) within what a picture can show.
    TLogFont font = canvas_.DrawState().Font;
    double h = std::max(8.0, std::fabs(double(font.Height)));
    // A height of 64 allows 2^26 / 4096 = 16384 characters; heights below 8 count as 8.
    size_t maxChars = size_t(std::max(1.0, double(1 << 26) / (h * h)));
    std::string shown = text;
    std::vector<int> spacingDx = dx;
    size_t chars = 0, cut = 0;
    for (; cut < shown.size(); ++cut) {
        // Only UTF-8 lead bytes count as characters, so the cut falls at the start of the first
        // character past the limit.
        if ((static_cast<unsigned char>(shown[cut]) & 0xC0) != 0x80 && chars++ == maxChars)
            break;
    }
    if (cut < shown.size()) {
        shown.resize(cut);
        if (spacingDx.size() > maxChars)
            spacingDx.resize(maxChars);
    }
    // Writers store the advances even for text set without spacing of its own; such text is
    // drawn as set text, so that it looks the same as when it was recorded.
    const int* spacing = spacingDx.empty() ? nullptr : spacingDx.data();
    // Only runs of up to 256 advances are compared with the font's natural spacing.
    if (spacing && spacingDx.size() <= 256 && spacingDx == NaturalAdvances(font, shown))
        spacing = nullptr;
    size_t shownChars = 0;
    for (char ch : shown)
        shownChars += (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
    if (spacing && spacingDx.size() < shownChars)
        spacing = nullptr; // fewer advances than characters: let the font space them
    // The run is charged its character count times the height squared.
    if (!Spend(double(shownChars) * h * h))
        return;
    canvas_.MoveTo(pos_.X, pos_.Y);
    canvas_.ExtTextOut(x, y, options & (ETO_OPAQUE | ETO_CLIPPED), rect, shown, spacing);
    // The position follows the canvas's pen position after the text.
    pos_ = canvas_.PenPos();
}

void MetafilePlayback::SetPixel(int x, int y, TColor c)
{
    TPoint p{x, y};
    // The colour's top byte is dropped, as for the other colours.
    if (Drawable(&p, 1))
        canvas_.SetPixel(x, y, c & 0xFFFFFF);
}

void MetafilePlayback::DrawDib(const TRect& dest, const TBitmap& dib, const TRect& src, DWORD rop)
{
    if (!Drawable(dest) || dib.Empty())
        return;
    StretchDIBits(canvas_, dest.Left, dest.Top, dest.Width(), dest.Height(), dib, src.Left, src.Top, src.Width(),
                  src.Height(), rop);
}

void MetafilePlayback::PatBlt(const TRect& dest, DWORD rop)
{
    if (!Drawable(dest))
        return;
    ::PatBlt(canvas_, dest.Left, dest.Top, dest.Width(), dest.Height(), rop);
}

// ---- paths ----

void MetafilePlayback::BeginPath()
{
    // Starting a path discards any unfinished one; a finished path from before stays until used.
    inPath_ = true;
    path_.clear();
}

void MetafilePlayback::EndPath()
{
    if (!inPath_)
        return;
    inPath_ = false;
    // The new path replaces any finished path not yet used.
    finishedPath_ = std::move(path_);
    path_.clear();
}

void MetafilePlayback::AbortPath()
{
    inPath_ = false;
    path_.clear();
    finishedPath_.clear();
}

void MetafilePlayback::CloseFigure()
{
    if (inPath_ && !path_.empty()) {
        path_.back().closed = true;
        // Closing moves the position to the figure's first point.
        if (!path_.back().points.empty())
            pos_ = path_.back().points.front();
    }
}

void MetafilePlayback::FillPath()
{
    std::vector<TPoint> pts;
    std::vector<int> counts;
    for (const PathFigure& f : finishedPath_) {
        // Figures of fewer than three points cannot enclose anything and are left out.
        if (f.points.size() < 3)
            continue;
        pts.insert(pts.end(), f.points.begin(), f.points.end());
        counts.push_back(int(f.points.size()));
    }
    // The path is consumed even when nothing is drawn.
    finishedPath_.clear();
    if (counts.empty() || !Drawable(pts.data(), pts.size()))
        return;
    TPenStyle style = canvas_.Pen().Style();
    // The pen is cleared for the fill so no outline is drawn, then restored.
    canvas_.Pen().SetStyle(psClear);
    ApplyAttributes();
    canvas_.PolyPolygon(pts.data(), counts.data(), int(counts.size()));
    canvas_.Pen().SetStyle(style);
    ApplyAttributes();
}

void MetafilePlayback::StrokePath()
{
    std::vector<PathFigure> figures = std::move(finishedPath_);
    finishedPath_.clear();
    for (PathFigure& f : figures) {
        // A closed figure gets its first point appended so the outline joins up.
        if (f.closed && !f.points.empty())
            f.points.push_back(f.points.front());
        if (f.points.size() >= 2 && Drawable(f.points.data(), f.points.size()))
            canvas_.Polyline(f.points.data(), int(f.points.size()));
    }
}

void MetafilePlayback::StrokeAndFillPath()
{
    // FillPath consumes the path, so a copy is put back for the stroke.
    std::vector<PathFigure> figures = finishedPath_;
    FillPath();
    finishedPath_ = std::move(figures);
    StrokePath();
}

void MetafilePlayback::SelectClipPath(int mode)
{
    // The clip becomes the path's bounding boxes: enough for the rectangular clips that
    // writers put into paths.
    std::vector<TRect> rects;
    for (const PathFigure& f : finishedPath_) {
        if (f.points.empty() || !Plausible(f.points.data(), f.points.size()))
            continue;
        TRect b{f.points[0].X, f.points[0].Y, f.points[0].X, f.points[0].Y};
        for (TPoint p : f.points) {
            b.Left = std::min(b.Left, p.X);
            b.Top = std::min(b.Top, p.Y);
            b.Right = std::max(b.Right, p.X);
            b.Bottom = std::max(b.Bottom, p.Y);
        }
        rects.push_back(Normalized(canvas_.LPtoDP(b)));
    }
    finishedPath_.clear();
    TClipRegion region;
    for (const TRect& r : rects)
        region.Union(r);
    TClipRegion current = canvas_.ClipRegion() ? *canvas_.ClipRegion() : (baseClip_ ? *baseClip_ : TClipRegion());
    // RGN_COPY and unknown modes take the path's boxes alone; the result is always cut to the base
    // clip.
    if (mode == RGN_AND) {
        current.Intersect(region);
        region = current;
    } else if (mode == RGN_DIFF) {
        for (const TRect& r : rects)
            current.Exclude(r);
        region = current;
    } else if (mode == RGN_OR || mode == RGN_XOR) {
        for (const TRect& r : rects)
            current.Union(r);
        region = current;
    }
    if (baseClip_)
        region.Intersect(*baseClip_);
    canvas_.SelectClipRegion(&region, RGN_COPY);
}
