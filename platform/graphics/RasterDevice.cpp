// The raster device: every pixel it changes goes through the span painter below, which clips
// to the bitmap and the clip region and applies the binary raster operation once per pixel.
// Shapes are first collected as sets of row spans, so that a pixel covered twice by one figure
// (the joints of a wide polyline, an outline over its fill) is still changed only once, which
// keeps the xor modes reversible.

#include "platform/graphics/RasterDevice.h"

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/ParallelRows.h"
#include "platform/graphics/PixelAccess.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>

namespace {

bool IsMonoMask(const TBitmap& b) { return b.HandleType() == bmDDB && b.Monochrome(); }

using Interval = std::pair<int, int>; // inclusive x range

// Rows of inclusive x intervals, merged on demand.
class SpanSet {
public:
    void Add(int y, int x0, int x1)
    {
        if (x1 < x0)
            return;
        rows_[y].push_back({x0, x1});
    }
    void Normalize()
    {
        for (auto& [y, v] : rows_) {
            std::sort(v.begin(), v.end());
            std::vector<Interval> merged;
            for (const Interval& i : v) {
                if (!merged.empty() && i.first <= merged.back().second + 1)
                    merged.back().second = std::max(merged.back().second, i.second);
                else
                    merged.push_back(i);
            }
            v = std::move(merged);
        }
    }
    // Removes other's pixels from this set (both normalised).
    void Subtract(const SpanSet& other)
    {
        for (auto& [y, v] : rows_) {
            auto it = other.rows_.find(y);
            if (it == other.rows_.end())
                continue;
            std::vector<Interval> out;
            for (Interval a : v) {
                for (const Interval& b : it->second) {
                    if (b.second < a.first || b.first > a.second)
                        continue;
                    if (b.first > a.first)
                        out.push_back({a.first, b.first - 1});
                    a.first = b.second + 1;
                    if (a.first > a.second)
                        break;
                }
                if (a.first <= a.second)
                    out.push_back(a);
            }
            v = std::move(out);
        }
    }
    const std::map<int, std::vector<Interval>>& Rows() const { return rows_; }
    bool Empty() const { return rows_.empty(); }

private:
    std::map<int, std::vector<Interval>> rows_;
};

// How a pixel is coloured: a solid value, or a brush pattern with its background.
struct Ink {
    enum Kind { Solid, Hatch, Pattern } kind = Solid;
    uint32_t value = 0;   // solid value / hatch line value
    uint32_t bkValue = 0; // hatch background
    bool bkOpaque = true;
    TBrushStyle hatch = bsSolid;
    const TBitmap* pattern = nullptr;
    TPoint org;
    int rop2 = R2_COPYPEN;
};

inline uint32_t ApplyRop2(int rop2, uint32_t p, uint32_t d, uint32_t mask)
{
    switch (rop2) {
    case R2_COPYPEN: return p & mask;
    case R2_XORPEN: return (p ^ d) & mask;
    case R2_NOT: return ~d & mask;
    case R2_NOP: return d;
    default: break;
    }
    unsigned r = unsigned(rop2 - 1) & 15;
    uint32_t res = 0;
    if (r & 1)
        res |= ~p & ~d;
    if (r & 2)
        res |= ~p & d;
    if (r & 4)
        res |= p & ~d;
    if (r & 8)
        res |= p & d;
    return res & mask;
}

inline uint32_t ApplyRop3(unsigned r, uint32_t p, uint32_t s, uint32_t d, uint32_t mask)
{
    switch (r) {
    case 0xCC: return s & mask;
    case 0xAA: return d;
    case 0xF0: return p & mask;
    case 0x88: return s & d & mask;
    case 0xEE: return (s | d) & mask;
    case 0x66: return (s ^ d) & mask;
    case 0x55: return ~d & mask;
    case 0x00: return 0;
    case 0xFF: return mask;
    default: break;
    }
    uint32_t res = 0;
    for (unsigned i = 0; i < 8; ++i)
        if (r & (1u << i))
            res |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
    return res & mask;
}

bool HatchHit(TBrushStyle style, int x, int y)
{
    int a = x & 7, b = y & 7;
    switch (style) {
    case bsHorizontal: return b == 0;
    case bsVertical: return a == 0;
    case bsFDiagonal: return ((x - y) & 7) == 0;
    case bsBDiagonal: return ((x + y) & 7) == 0;
    case bsCross: return a == 0 || b == 0;
    case bsDiagCross: return ((x - y) & 7) == 0 || ((x + y) & 7) == 0;
    default: return true;
    }
}

// Paints spans into the bitmap under the clip region.
class Painter {
public:
    Painter(TBitmap& bmp, const TDrawState& st) : bmp_(bmp), st_(st)
    {
        bits_ = bmp.BitsPerPixel();
        mask_ = PixelValueMask(bits_);
        TRect bounds{0, 0, bmp.Width(), bmp.Height()};
        if (st.Clip) {
            for (const TRect& r : st.Clip->Rects()) {
                TRect i{std::max(r.Left, 0), std::max(r.Top, 0), std::min(r.Right, bounds.Right),
                        std::min(r.Bottom, bounds.Bottom)};
                if (!i.IsEmpty())
                    clip_.push_back(i);
            }
        } else if (!bounds.IsEmpty()) {
            clip_.push_back(bounds);
        }
    }

    // Restricts painting further to a rectangle (text clipped to its rectangle).
    void IntersectClip(const TRect& r)
    {
        std::vector<TRect> out;
        for (const TRect& c : clip_) {
            TRect i{std::max(c.Left, r.Left), std::max(c.Top, r.Top), std::min(c.Right, r.Right),
                    std::min(c.Bottom, r.Bottom)};
            if (!i.IsEmpty())
                out.push_back(i);
        }
        clip_ = std::move(out);
    }

    bool Visible(int x, int y) const
    {
        for (const TRect& c : clip_)
            if (x >= c.Left && x < c.Right && y >= c.Top && y < c.Bottom)
                return true;
        return false;
    }
    // Rows that can be painted at all.
    int MinY() const
    {
        int v = INT32_MAX;
        for (const TRect& c : clip_)
            v = std::min(v, c.Top);
        return v;
    }
    int MaxY() const
    {
        int v = INT32_MIN;
        for (const TRect& c : clip_)
            v = std::max(v, c.Bottom - 1);
        return v;
    }
    int MinX() const
    {
        int v = INT32_MAX;
        for (const TRect& c : clip_)
            v = std::min(v, c.Left);
        return v;
    }
    int MaxX() const
    {
        int v = INT32_MIN;
        for (const TRect& c : clip_)
            v = std::max(v, c.Right - 1);
        return v;
    }
    bool Nothing() const { return clip_.empty(); }
    const std::vector<TRect>& ClipRects() const { return clip_; }

    uint32_t Value(TColor c) const { return bmp_.ColorToPixelValue(c); }

    Ink SolidInk(TColor c, int rop2) const
    {
        Ink ink;
        ink.value = Value(c);
        ink.rop2 = rop2;
        return ink;
    }

    Ink BrushInk() const
    {
        Ink ink;
        ink.rop2 = st_.Rop2;
        ink.value = Value(st_.Brush.Color);
        ink.org = st_.BrushOrg;
        if (st_.Brush.Pattern && !st_.Brush.Pattern->Empty()) {
            ink.kind = Ink::Pattern;
            ink.pattern = st_.Brush.Pattern;
        } else if (st_.Brush.Style >= bsHorizontal) {
            ink.kind = Ink::Hatch;
            ink.hatch = st_.Brush.Style;
            ink.bkValue = Value(st_.BkColor);
            ink.bkOpaque = st_.BkMode == OPAQUE;
        }
        return ink;
    }

    void Span(int y, int x0, int x1, const Ink& ink) // inclusive
    {
        for (const TRect& c : clip_) {
            if (y < c.Top || y >= c.Bottom)
                continue;
            int a = std::max(x0, c.Left), b = std::min(x1, c.Right - 1);
            if (a <= b)
                RawSpan(y, a, b, ink);
        }
    }

    void Pixel(int x, int y, const Ink& ink)
    {
        if (Visible(x, y))
            RawSpan(y, x, x, ink);
    }

    // True when one clip rectangle holds both points, and with them every pixel of a line
    // between them (both coordinates of a line's pixels run monotonically from one to the other).
    bool Holds(TPoint p, TPoint q) const
    {
        for (const TRect& c : clip_)
            if (std::min(p.X, q.X) >= c.Left && std::max(p.X, q.X) < c.Right && std::min(p.Y, q.Y) >= c.Top &&
                std::max(p.Y, q.Y) < c.Bottom)
                return true;
        return false;
    }

    // Paints the walk's steps first..last, all of them inside the clip (Holds).
    template <class Walk>
    void Inside(const Walk& w, int64_t first, int64_t last, const Ink& ink)
    {
        if (ink.kind == Ink::Solid && ink.rop2 == R2_COPYPEN && bits_ == 32) {
            const uint32_t v = ink.value;
            const uint8_t quad[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), 0};
            uint32_t word;
            std::memcpy(&word, quad, 4);
            w.ForEach(first, last, [&](int x, int y) { std::memcpy(Row(y) + 4 * ptrdiff_t(x), &word, 4); });
            return;
        }
        w.ForEach(first, last, [&](int x, int y) { RawSpan(y, x, x, ink); });
    }

    void Paint(const SpanSet& set, const Ink& ink)
    {
        for (const auto& [y, v] : set.Rows())
            for (const Interval& i : v)
                Span(y, i.first, i.second, ink);
    }

private:
    uint32_t InkValue(const Ink& ink, int x, int y, bool& skip) const
    {
        skip = false;
        switch (ink.kind) {
        case Ink::Solid: return ink.value;
        case Ink::Hatch:
            if (HatchHit(ink.hatch, x - ink.org.X, y - ink.org.Y))
                return ink.value;
            skip = !ink.bkOpaque;
            return ink.bkValue;
        default: {
            const TBitmap& p = *ink.pattern;
            int px = ((x - ink.org.X) % p.Width() + p.Width()) % p.Width();
            int py = ((y - ink.org.Y) % p.Height() + p.Height()) % p.Height();
            if (IsMonoMask(p))
                return p.GetPixelValue(px, py) ? Value(st_.BkColor) : Value(st_.TextColor);
            return Value(p.GetPixelColor(px, py));
        }
        }
    }

    // Row y of the bitmap. The rows lie bottom-up at a fixed distance, so the address of the
    // top row and that distance are taken once, at the first row painted.
    uint8_t* Row(int y)
    {
        if (!top_) {
            top_ = bmp_.ScanLine(0);
            rowBytes_ = bmp_.RowBytes();
        }
        return top_ - ptrdiff_t(y) * rowBytes_;
    }

    void RawSpan(int y, int x0, int x1, const Ink& ink)
    {
        uint8_t* row = Row(y);
        if (ink.kind == Ink::Solid && ink.rop2 == R2_COPYPEN) {
            uint32_t v = ink.value;
            if (bits_ == 32) {
                // Whole pixels: blue, green, red and a zero byte, as one word each.
                const uint8_t quad[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), 0};
                uint32_t word;
                std::memcpy(&word, quad, 4);
                uint8_t* p = row + 4 * ptrdiff_t(x0);
                for (int x = x0; x <= x1; ++x, p += 4)
                    std::memcpy(p, &word, 4);
                return;
            }
            if (bits_ == 24) {
                for (int x = x0; x <= x1; ++x) {
                    uint8_t* p = row + 3 * x;
                    p[0] = uint8_t(v);
                    p[1] = uint8_t(v >> 8);
                    p[2] = uint8_t(v >> 16);
                }
                return;
            }
            if (bits_ == 8) {
                std::memset(row + x0, int(v), size_t(x1 - x0 + 1));
                return;
            }
        }
        for (int x = x0; x <= x1; ++x) {
            bool skip;
            uint32_t p = InkValue(ink, x, y, skip);
            if (skip)
                continue;
            if (ink.rop2 == R2_COPYPEN) {
                WritePixelValue(row, x, bits_, p);
            } else {
                uint32_t d = ReadPixelValue(row, x, bits_);
                WritePixelValue(row, x, bits_, ApplyRop2(ink.rop2, p, d, mask_));
            }
        }
    }

    TBitmap& bmp_;
    const TDrawState& st_;
    int bits_;
    uint32_t mask_;
    std::vector<TRect> clip_;
    uint8_t* top_ = nullptr;
    ptrdiff_t rowBytes_ = 0;
};

// ---- lines ----

// The pixels of a line from a to b, without b, as a function of the step n (0..N-1) along the
// major axis; the minor coordinate is rounded (halves away from the start).
struct LineWalk {
    TPoint a;
    int64_t dx, dy, n; // |dx|, |dy|, steps
    int sx, sy;
    bool xMajor;
    LineWalk(TPoint from, TPoint to) : a(from)
    {
        dx = std::llabs(int64_t(to.X) - from.X);
        dy = std::llabs(int64_t(to.Y) - from.Y);
        sx = to.X >= from.X ? 1 : -1;
        sy = to.Y >= from.Y ? 1 : -1;
        xMajor = dx >= dy;
        n = xMajor ? dx : dy;
    }
    TPoint At(int64_t i) const
    {
        if (xMajor) {
            int64_t minor = dx == 0 ? 0 : (2 * i * dy + dx) / (2 * dx);
            return TPoint{int(a.X + sx * i), int(a.Y + sy * minor)};
        }
        int64_t minor = dy == 0 ? 0 : (2 * i * dx + dy) / (2 * dy);
        return TPoint{int(a.X + sx * minor), int(a.Y + sy * i)};
    }
    // Calls visit(x, y) for the steps first..last in order: the pixels of At, found by adding
    // the minor axis's remainder step by step instead of dividing at every pixel.
    template <class Visit>
    void ForEach(int64_t first, int64_t last, Visit&& visit) const
    {
        if (first > last)
            return;
        const int64_t major = xMajor ? dx : dy, minorDelta = xMajor ? dy : dx;
        if (major == 0) {
            visit(a.X, a.Y);
            return;
        }
        const int64_t den = 2 * major, num = 2 * first * minorDelta + major;
        // From the first step (most walks) the quotient is 0 and the remainder `major`.
        int64_t minor = first == 0 ? 0 : num / den, rem = first == 0 ? major : num % den;
        const int64_t step = 2 * minorDelta; // at most den: the minor axis moves at most a pixel a step
        for (int64_t i = first; i <= last; ++i) {
            if (xMajor)
                visit(int(a.X + sx * i), int(a.Y + sy * minor));
            else
                visit(int(a.X + sx * minor), int(a.Y + sy * i));
            rem += step;
            if (rem >= den) {
                rem -= den;
                ++minor;
            }
        }
    }
};

// Step range [first, last] of the walk whose pixels can fall inside [lo, hi] on both axes
// (both coordinates are monotonic in the step).
bool ClipWalk(const LineWalk& w, int64_t count, TRect box, int64_t& first, int64_t& last)
{
    if (count <= 0)
        return false;
    auto inside = [&](int64_t i, bool wantAbove) {
        TPoint p = w.At(i);
        // For the lower bound: the first step not yet before the box on either axis.
        bool beforeX = w.sx > 0 ? p.X < box.Left : p.X > box.Right;
        bool beforeY = w.sy > 0 ? p.Y < box.Top : p.Y > box.Bottom;
        bool afterX = w.sx > 0 ? p.X > box.Right : p.X < box.Left;
        bool afterY = w.sy > 0 ? p.Y > box.Bottom : p.Y < box.Top;
        return wantAbove ? !(beforeX || beforeY) : (afterX || afterY);
    };
    int64_t lo = 0, hi = count; // first index where inside(i, true)
    while (lo < hi) {
        int64_t mid = lo + (hi - lo) / 2;
        if (inside(mid, true))
            hi = mid;
        else
            lo = mid + 1;
    }
    first = lo;
    lo = first;
    hi = count; // first index that is after the box
    while (lo < hi) {
        int64_t mid = lo + (hi - lo) / 2;
        if (inside(mid, false))
            hi = mid;
        else
            lo = mid + 1;
    }
    last = lo - 1;
    return first <= last;
}

// Dash patterns of cosmetic pens, in pixels on / off.
const std::vector<int>& DashPattern(TPenStyle style)
{
    static const std::vector<int> solid;
    static const std::vector<int> dash{18, 6};
    static const std::vector<int> dot{3, 3};
    static const std::vector<int> dashDot{9, 6, 3, 6};
    static const std::vector<int> dashDotDot{9, 3, 3, 3, 3, 3};
    switch (style) {
    case psDash: return dash;
    case psDot: return dot;
    case psDashDot: return dashDot;
    case psDashDotDot: return dashDotDot;
    default: return solid;
    }
}

// Offsets of a round pen tip of the given width, as rows (dy, x0, x1).
struct TipRow {
    int dy, x0, x1;
};
std::vector<TipRow> PenTip(int width)
{
    std::vector<TipRow> rows;
    double r = width / 2.0, o = (width % 2) ? 0.0 : 0.5;
    for (int dy = -(width / 2); dy <= (width - 1) / 2; ++dy) {
        double cy = dy + o;
        double h = std::sqrt(std::max(0.0, r * r - cy * cy));
        int x0 = int(std::ceil(-h - o)), x1 = int(std::floor(h - o));
        if (x0 <= x1)
            rows.push_back({dy, x0, x1});
    }
    return rows;
}

// Stamps the pen tip at the walk's points first..last into set, rows outside [top, bottom]
// left out. Every row of a round tip holds its centre column, and consecutive points move by
// at most one pixel, so on each row the stamps of one segment join into a single run: one
// interval a row is added, however long the segment and however wide the pen, instead of one
// a tip row for every point.
void StampWalk(SpanSet& set, const LineWalk& w, int64_t first, int64_t last, const std::vector<TipRow>& tip, int top,
               int bottom)
{
    if (tip.empty() || first > last)
        return;
    const int tipTop = tip.front().dy, tipBottom = tip.back().dy;
    if (tipBottom - tipTop + 1 != int(tip.size()))
        return; // not a tip of PenTip's making
    TPoint p0 = w.At(first), p1 = w.At(last);
    int64_t y0 = std::max<int64_t>(top, int64_t(std::min(p0.Y, p1.Y)) + tipTop);
    int64_t y1 = std::min<int64_t>(bottom, int64_t(std::max(p0.Y, p1.Y)) + tipBottom);
    if (y0 > y1)
        return;
    std::vector<int> lo(size_t(y1 - y0 + 1), INT_MAX), hi(size_t(y1 - y0 + 1), INT_MIN);
    // The tip's rows have consecutive offsets, so only those landing inside [y0, y1] are visited.
    auto stampRun = [&](int y, int xa, int xb) {
        int64_t from = std::max<int64_t>(0, y0 - y - tipTop);
        int64_t to = std::min<int64_t>(int64_t(tip.size()) - 1, y1 - y - tipTop);
        for (int64_t j = from; j <= to; ++j) {
            const TipRow& t = tip[size_t(j)];
            size_t k = size_t(int64_t(y) + t.dy - y0);
            lo[k] = std::min(lo[k], xa + t.x0);
            hi[k] = std::max(hi[k], xb + t.x1);
        }
    };
    // Points of one row form a run of neighbouring columns.
    TPoint p = w.At(first);
    int runY = p.Y, xa = p.X, xb = p.X;
    for (int64_t i = first + 1; i <= last; ++i) {
        p = w.At(i);
        if (p.Y != runY) {
            stampRun(runY, xa, xb);
            runY = p.Y;
            xa = xb = p.X;
        } else {
            xa = std::min(xa, p.X);
            xb = std::max(xb, p.X);
        }
    }
    stampRun(runY, xa, xb);
    for (size_t k = 0; k < lo.size(); ++k)
        if (lo[k] <= hi[k])
            set.Add(int(y0 + int64_t(k)), lo[k], hi[k]);
}

class LineDrawer {
public:
    LineDrawer(Painter& painter, const TDrawState& st) : painter_(painter), st_(st)
    {
        width_ = std::max(1, st.Pen.Width);
        pattern_ = &DashPattern(st.Pen.Style);
        if (width_ > 1) {
            pattern_ = &DashPattern(psSolid); // wide pens draw solid
            tip_ = PenTip(width_);
        }
        ink_ = painter.SolidInk(st.Pen.Color, st.Rop2);
        gapInk_ = painter.SolidInk(st.BkColor, st.Rop2);
        int m = width_ + 1;
        box_ = TRect{painter.MinX() - m, painter.MinY() - m, painter.MaxX() + m, painter.MaxY() + m};
    }

    // Adds the segment to the wide-pen span set, or paints it at once for thin pens.
    void Segment(TPoint a, TPoint b, bool includeLast)
    {
        LineWalk w(a, b);
        int64_t count = w.n + (includeLast ? 1 : 0);
        if (count <= 0 || painter_.Nothing())
            return;
        if (width_ == 1 && pattern_->empty() && painter_.Holds(a, b)) {
            // All of the line lies inside the clip (its pixels lie in the box of its ends, the
            // last one drawn or not): no search for its visible part and no test at every
            // pixel.
            painter_.Inside(w, 0, count - 1, ink_);
            phase_ += count;
            return;
        }
        int64_t first, last;
        if (!ClipWalk(w, count, box_, first, last)) {
            phase_ += count;
            return;
        }
        phase_ += first;
        if (width_ > 1) {
            // Rows off the bitmap are never painted.
            StampWalk(wide_, w, first, last, tip_, painter_.MinY(), painter_.MaxY());
            phase_ += count - first;
            return;
        }
        if (pattern_->empty()) {
            if (painter_.Holds(w.At(first), w.At(last)))
                painter_.Inside(w, first, last, ink_);
            else
                w.ForEach(first, last, [&](int x, int y) { painter_.Pixel(x, y, ink_); });
            phase_ += count - first;
            return;
        }
        w.ForEach(first, last, [&](int x, int y) {
            if (On())
                painter_.Pixel(x, y, ink_);
            else if (st_.BkMode == OPAQUE)
                painter_.Pixel(x, y, gapInk_);
            ++phase_;
        });
        phase_ += count - 1 - last;
    }

    // Wide strokes and figure outlines collect here.
    SpanSet& Collected() { return wide_; }
    bool Wide() const { return width_ > 1; }
    void Finish()
    {
        if (!wide_.Empty()) {
            wide_.Normalize();
            painter_.Paint(wide_, ink_);
        }
    }

private:
    bool On() const
    {
        int total = 0;
        for (int v : *pattern_)
            total += v;
        int64_t pos = phase_ % total;
        for (size_t i = 0; i < pattern_->size(); ++i) {
            if (pos < (*pattern_)[i])
                return (i % 2) == 0;
            pos -= (*pattern_)[i];
        }
        return true;
    }

    Painter& painter_;
    const TDrawState& st_;
    int width_;
    const std::vector<int>* pattern_;
    std::vector<TipRow> tip_;
    Ink ink_, gapInk_;
    TRect box_;
    int64_t phase_ = 0;
    SpanSet wide_;
};

// Adds line pixels (with the end point) to a span set, stamping the pen tip.
void AddLine(SpanSet& set, TPoint a, TPoint b, const std::vector<TipRow>& tip, const TRect& box)
{
    LineWalk w(a, b);
    int64_t first, last;
    if (!ClipWalk(w, w.n + 1, box, first, last))
        return;
    StampWalk(set, w, first, last, tip, box.Top, box.Bottom);
}

// ---- convex figures ----

// The x range of row y of the ellipse inscribed in the pixel box [l, r) x [t, b): pixels
// whose centre lies inside.
std::optional<Interval> EllipseRow(double l, double t, double r, double b, int y)
{
    double cx = (l + r) / 2, cy = (t + b) / 2, rx = (r - l) / 2, ry = (b - t) / 2;
    if (rx <= 0 || ry <= 0)
        return std::nullopt;
    double dy = y + 0.5 - cy;
    if (std::fabs(dy) >= ry)
        return std::nullopt;
    double h = rx * std::sqrt(1 - (dy / ry) * (dy / ry));
    int x0 = int(std::ceil(cx - h - 0.5)), x1 = int(std::floor(cx + h - 0.5));
    if (x0 > x1)
        return std::nullopt;
    return Interval{x0, x1};
}

// A convex figure given by its box [l, r) x [t, b) (exclusive right and bottom).
struct Figure {
    enum Kind { Box, Oval, Rounded } kind = Box;
    int l = 0, t = 0, r = 0, b = 0;
    int ew = 0, eh = 0; // corner ellipse of a rounded rectangle

    Figure Grown(int before, int after) const
    {
        Figure f = *this;
        f.l -= before;
        f.t -= before;
        f.r += after;
        f.b += after;
        if (kind == Rounded) {
            f.ew = std::max(0, ew + before + after);
            f.eh = std::max(0, eh + before + after);
        }
        return f;
    }

    std::optional<Interval> Row(int y) const
    {
        if (y < t || y >= b || r <= l)
            return std::nullopt;
        switch (kind) {
        case Box: return Interval{l, r - 1};
        case Oval: return EllipseRow(l, t, r, b, y);
        default: {
            int w = std::min(ew, r - l), h = std::min(eh, b - t);
            if (w < 2 || h < 2)
                return Interval{l, r - 1};
            int top = t + h / 2, bottom = b - (h - h / 2);
            if (y >= top && y < bottom)
                return Interval{l, r - 1};
            double ct = y < top ? t : b - h;
            auto left = EllipseRow(l, ct, l + w, ct + h, y);
            auto right = EllipseRow(r - w, ct, r, ct + h, y);
            if (!left || !right)
                return std::nullopt;
            return Interval{left->first, right->second};
        }
        }
    }
};

void AddFigure(SpanSet& set, const Figure& f, int y0, int y1)
{
    for (int y = std::max(f.t, y0); y < std::min(f.b, y1 + 1); ++y)
        if (auto i = f.Row(y))
            set.Add(y, i->first, i->second);
}

// Splits a figure into its one-pixel outline and its interior (rows y0..y1 only).
void OutlineAndInterior(const Figure& f, int y0, int y1, SpanSet* outline, SpanSet* interior)
{
    for (int y = std::max(f.t, y0); y < std::min(f.b, y1 + 1); ++y) {
        auto cur = f.Row(y);
        if (!cur)
            continue;
        auto up = f.Row(y - 1), down = f.Row(y + 1);
        int a = cur->first + 1, b = cur->second - 1;
        if (up) {
            a = std::max(a, up->first);
            b = std::min(b, up->second);
        } else {
            b = a - 1;
        }
        if (down) {
            a = std::max(a, down->first);
            b = std::min(b, down->second);
        } else {
            b = a - 1;
        }
        if (a > b) {
            if (outline)
                outline->Add(y, cur->first, cur->second);
            continue;
        }
        if (outline) {
            outline->Add(y, cur->first, a - 1);
            outline->Add(y, b + 1, cur->second);
        }
        if (interior)
            interior->Add(y, a, b);
    }
}

// ---- polygons ----

struct Edge {
    double x0, y0, x1, y1;
    int dir;
};

void FillPolygons(Painter& painter, const Ink& ink, const TPoint* pts, const int* counts, int polygons, int fillMode,
                  SpanSet* into = nullptr)
{
    std::vector<Edge> edges;
    int64_t offset = 0;
    double minY = 1e300, maxY = -1e300;
    for (int p = 0; p < polygons; ++p) {
        int n = counts[p];
        for (int i = 0; i < n; ++i) {
            TPoint a = pts[offset + i], b = pts[offset + (i + 1) % n];
            if (a.Y == b.Y)
                continue;
            Edge e;
            if (a.Y < b.Y)
                e = {double(a.X), double(a.Y), double(b.X), double(b.Y), 1};
            else
                e = {double(b.X), double(b.Y), double(a.X), double(a.Y), -1};
            edges.push_back(e);
            minY = std::min(minY, e.y0);
            maxY = std::max(maxY, e.y1);
        }
        offset += n;
    }
    if (edges.empty())
        return;
    int y0 = int(std::max<double>(std::ceil(minY), painter.MinY()));
    int y1 = int(std::min<double>(std::ceil(maxY) - 1, painter.MaxY()));
    std::vector<std::pair<double, int>> xs;
    for (int y = y0; y <= y1; ++y) {
        xs.clear();
        for (const Edge& e : edges)
            if (y >= e.y0 && y < e.y1)
                xs.push_back({e.x0 + (y - e.y0) * (e.x1 - e.x0) / (e.y1 - e.y0), e.dir});
        std::sort(xs.begin(), xs.end());
        int winding = 0;
        for (size_t i = 0; i + 1 < xs.size(); ++i) {
            winding += xs[i].second;
            bool inside = fillMode == WINDING ? winding != 0 : (i % 2) == 0;
            if (!inside)
                continue;
            // Both ends are kept well inside the integers: a span can lie wholly beyond either end.
            double xa = std::clamp(xs[i].first, -1e9, 1e9), xb = std::clamp(xs[i + 1].first, -1e9, 1e9);
            int a = int(std::ceil(xa)), b = int(std::ceil(xb)) - 1;
            if (a > b)
                continue;
            if (into)
                into->Add(y, a, b);
            else
                painter.Span(y, a, b, ink);
        }
    }
}

// ---- arcs ----

double AngleOf(double x, double y, double cx, double cy) { return std::atan2(-(y - cy), x - cx); }

double Normalize2Pi(double a)
{
    a = std::fmod(a, 2 * M_PI);
    if (a < 0)
        a += 2 * M_PI;
    return a;
}

// The pixel where the radial through p meets the ellipse of the box [l, r) x [t, b).
TPoint RadialPoint(const TRect& box, double cx, double cy, double rx, double ry, TPoint p)
{
    double dx = p.X - cx, dy = p.Y - cy;
    double x = cx + rx, y = cy;
    if (dx != 0 || dy != 0) {
        double k = 1.0 / std::sqrt((dx * dx) / (rx * rx) + (dy * dy) / (ry * ry));
        x = cx + dx * k;
        y = cy + dy * k;
    }
    return TPoint{std::clamp(int(std::floor(x)), box.Left, box.Right - 1),
                  std::clamp(int(std::floor(y)), box.Top, box.Bottom - 1)};
}

// Source pixel conversion for block transfers.
struct SourceReader {
    const TBitmap* src = nullptr;
    int bits = 0;
    std::vector<uint32_t> lut; // palette sources: index -> destination value
    bool identity = false;     // values copy unchanged
    bool deepToDeep = false;
    int destBits = 0;
    const TBitmap* dest = nullptr;
    bool colorToMono = false;
    uint32_t srcBkPacked = 0; // for colour -> monochrome

    void Init(const TBitmap& s, const TBitmap& d, const TDrawState& st, TColor srcBk)
    {
        src = &s;
        dest = &d;
        bits = s.BitsPerPixel();
        destBits = d.BitsPerPixel();
        // Only a monochrome device bitmap (a mask) takes the canvas's text and background
        // colours; a 1-bit DIB, as loaded from a file, draws with its own colour table.
        bool srcMono = IsMonoMask(s), destMono = IsMonoMask(d);
        if (srcMono && !destMono) {
            lut = {d.ColorToPixelValue(st.TextColor), d.ColorToPixelValue(st.BkColor)};
        } else if (!srcMono && destMono) {
            colorToMono = true;
            TColor bk = ColorToRGB(srcBk);
            if (bits <= 8) {
                lut.resize(size_t(1) << bits);
                for (size_t i = 0; i < lut.size(); ++i)
                    lut[i] = s.PixelValueToColor(uint32_t(i)) == bk ? 1u : 0u;
            } else {
                srcBkPacked = ColorToPacked(uint32_t(bk), bits);
            }
        } else if (bits == destBits && bits <= 8 && s.Palette() && d.Palette() &&
                   (s.Palette() == d.Palette() || *s.Palette() == *d.Palette())) {
            identity = true;
        } else if (bits <= 8) {
            lut.resize(size_t(1) << bits);
            for (size_t i = 0; i < lut.size(); ++i)
                lut[i] = d.ColorToPixelValue(s.PixelValueToColor(uint32_t(i)));
        } else if (bits == destBits || ((bits == 24 || bits == 32) && (destBits == 24 || destBits == 32))) {
            identity = true;
        } else {
            deepToDeep = true;
        }
    }

    uint32_t Read(const uint8_t* row, int x) const
    {
        uint32_t v = ReadPixelValue(row, x, bits);
        if (identity)
            return v;
        if (colorToMono && bits > 8)
            return v == srcBkPacked ? 1u : 0u;
        if (!lut.empty())
            return lut[v];
        return dest->ColorToPixelValue(TColor(PackedToColor(v, bits)));
    }
};

} // namespace

// ---- TRasterDevice ----

TSize TRasterDevice::Size() const { return TSize{bitmap_.Width(), bitmap_.Height()}; }

int TRasterDevice::DeviceCaps(int index) const
{
    switch (index) {
    case BITSPIXEL: return bitmap_.BitsPerPixel();
    case NUMCOLORS: return bitmap_.BitsPerPixel() <= 8 ? (1 << bitmap_.BitsPerPixel()) : -1;
    case SIZEPALETTE: return bitmap_.BitsPerPixel() <= 8 ? (1 << bitmap_.BitsPerPixel()) : 0;
    case RASTERCAPS: return RC_BITBLT | RC_STRETCHBLT | RC_DI_BITMAP | (bitmap_.BitsPerPixel() <= 8 ? RC_PALETTE : 0);
    default: return TCanvasDevice::DeviceCaps(index);
    }
}

void LineDDA(int x1, int y1, int x2, int y2, const std::function<void(int X, int Y)>& proc)
{
    LineWalk w(TPoint{x1, y1}, TPoint{x2, y2});
    for (int64_t i = 0; i < w.n; ++i) {
        TPoint p = w.At(i);
        proc(p.X, p.Y);
    }
}

void TRasterDevice::Polyline(const TDrawState& st, const TPoint* points, int count)
{
    if (st.Pen.Style == psClear || count < 2 || bitmap_.Empty())
        return;
    Painter painter(bitmap_, st);
    LineDrawer lines(painter, st);
    for (int i = 0; i + 1 < count; ++i)
        lines.Segment(points[i], points[i + 1], lines.Wide());
    lines.Finish();
}

void TRasterDevice::PolyPolygon(const TDrawState& st, const TPoint* points, const int* counts, int polygons)
{
    if (bitmap_.Empty())
        return;
    Painter painter(bitmap_, st);
    if (st.Brush.Style != bsClear)
        FillPolygons(painter, painter.BrushInk(), points, counts, polygons, st.PolyFillMode);
    if (st.Pen.Style == psClear)
        return;
    LineDrawer lines(painter, st);
    int64_t offset = 0;
    for (int p = 0; p < polygons; ++p) {
        int n = counts[p];
        for (int i = 0; i < n; ++i)
            lines.Segment(points[offset + i], points[offset + (i + 1) % n], lines.Wide());
        offset += n;
    }
    lines.Finish();
}

namespace {

// Draws a convex figure with pen and brush by the GDI rules.
void DrawFigure(TBitmap& bmp, const TDrawState& st, Figure f)
{
    if (bmp.Empty() || f.r <= f.l || f.b <= f.t)
        return;
    Painter painter(bmp, st);
    if (painter.Nothing())
        return;
    int y0 = painter.MinY(), y1 = painter.MaxY();
    bool pen = st.Pen.Style != psClear;
    bool brush = st.Brush.Style != bsClear;
    if (!pen) {
        // Without a pen the figure is one pixel smaller on the right and bottom.
        Figure g = f;
        g.r -= 1;
        g.b -= 1;
        if (g.kind == Figure::Rounded) {
            g.ew -= 1;
            g.eh -= 1;
        }
        if (brush) {
            SpanSet fill;
            AddFigure(fill, g, y0, y1);
            painter.Paint(fill, painter.BrushInk());
        }
        return;
    }
    int w = std::max(1, st.Pen.Width);
    Figure outer = st.Pen.Style == psInsideFrame || w == 1 ? f : f.Grown(w / 2, (w - 1) / 2);
    SpanSet outline, interior;
    if (w == 1) {
        OutlineAndInterior(outer, y0, y1, &outline, &interior);
    } else {
        Figure inner = outer.Grown(-w, -w);
        AddFigure(outline, outer, y0, y1);
        AddFigure(interior, inner, y0, y1);
        outline.Normalize();
        interior.Normalize();
        outline.Subtract(interior);
    }
    if (brush)
        painter.Paint(interior, painter.BrushInk());
    bool styled = w == 1 && st.Pen.Style != psSolid && st.Pen.Style != psInsideFrame && f.kind == Figure::Box;
    if (styled) {
        TPoint corners[5] = {{f.l, f.t}, {f.r - 1, f.t}, {f.r - 1, f.b - 1}, {f.l, f.b - 1}, {f.l, f.t}};
        LineDrawer lines(painter, st);
        for (int i = 0; i < 4; ++i)
            lines.Segment(corners[i], corners[i + 1], false);
        return;
    }
    outline.Normalize();
    painter.Paint(outline, painter.SolidInk(st.Pen.Color, st.Rop2));
}

} // namespace

void TRasterDevice::Rectangle(const TDrawState& st, const TRect& r)
{
    Figure f;
    f.kind = Figure::Box;
    f.l = r.Left;
    f.t = r.Top;
    f.r = r.Right;
    f.b = r.Bottom;
    DrawFigure(bitmap_, st, f);
}

void TRasterDevice::RoundRect(const TDrawState& st, const TRect& r, int ellipseWidth, int ellipseHeight)
{
    Figure f;
    f.kind = Figure::Rounded;
    f.l = r.Left;
    f.t = r.Top;
    f.r = r.Right;
    f.b = r.Bottom;
    f.ew = std::abs(ellipseWidth);
    f.eh = std::abs(ellipseHeight);
    DrawFigure(bitmap_, st, f);
}

void TRasterDevice::Ellipse(const TDrawState& st, const TRect& r)
{
    Figure f;
    f.kind = Figure::Oval;
    f.l = r.Left;
    f.t = r.Top;
    f.r = r.Right;
    f.b = r.Bottom;
    DrawFigure(bitmap_, st, f);
}

void TRasterDevice::ArcShape(const TDrawState& st, TArcKind kind, const TRect& r, TPoint start, TPoint end)
{
    if (bitmap_.Empty() || r.Right <= r.Left || r.Bottom <= r.Top)
        return;
    Painter painter(bitmap_, st);
    if (painter.Nothing())
        return;
    int y0 = painter.MinY(), y1 = painter.MaxY();
    double cx = (r.Left + r.Right) / 2.0, cy = (r.Top + r.Bottom) / 2.0;
    double rx = (r.Right - r.Left) / 2.0, ry = (r.Bottom - r.Top) / 2.0;
    double a0 = AngleOf(start.X, start.Y, cx, cy), a1 = AngleOf(end.X, end.Y, cx, cy);
    if (st.ArcDirection == AD_CLOCKWISE)
        std::swap(a0, a1);
    double span = Normalize2Pi(a1 - a0);
    bool full = span < 1e-9;
    auto inRange = [&](int x, int y) {
        if (full)
            return true;
        return Normalize2Pi(AngleOf(x + 0.5, y + 0.5, cx, cy) - a0) <= span;
    };
    TPoint ps = RadialPoint(r, cx, cy, rx, ry, st.ArcDirection == AD_CLOCKWISE ? end : start);
    TPoint pe = RadialPoint(r, cx, cy, rx, ry, st.ArcDirection == AD_CLOCKWISE ? start : end);
    // Chord side: pixels on the arc's side of the line from the start to the end point.
    auto onArcSide = [&](int x, int y) {
        if (full)
            return true;
        double dx = pe.X - ps.X, dy = -(pe.Y - ps.Y);
        double qx = x - ps.X, qy = -(y - ps.Y);
        return dx * qy - dy * qx <= 0;
    };

    Figure f;
    f.kind = Figure::Oval;
    f.l = r.Left;
    f.t = r.Top;
    f.r = r.Right;
    f.b = r.Bottom;
    bool pen = st.Pen.Style != psClear;
    int w = std::max(1, st.Pen.Width);
    Figure outer = st.Pen.Style == psInsideFrame || w == 1 ? f : f.Grown(w / 2, (w - 1) / 2);
    SpanSet outlineAll, interiorAll;
    if (w == 1) {
        OutlineAndInterior(outer, y0, y1, &outlineAll, &interiorAll);
    } else {
        AddFigure(outlineAll, outer, y0, y1);
        AddFigure(interiorAll, outer.Grown(-w, -w), y0, y1);
        outlineAll.Normalize();
        interiorAll.Normalize();
        outlineAll.Subtract(interiorAll);
    }
    // Keep only the pixels of the arc's angle range (or chord side).
    auto filter = [&](const SpanSet& in, bool byAngle, bool byChord) {
        SpanSet out;
        for (const auto& [y, v] : in.Rows())
            for (const Interval& i : v) {
                int runStart = INT32_MIN;
                for (int x = std::max(i.first, painter.MinX() - 1); x <= std::min(i.second, painter.MaxX() + 1); ++x) {
                    bool keep = (!byAngle || inRange(x, y)) && (!byChord || onArcSide(x, y));
                    if (keep && runStart == INT32_MIN)
                        runStart = x;
                    if (!keep && runStart != INT32_MIN) {
                        out.Add(y, runStart, x - 1);
                        runStart = INT32_MIN;
                    }
                }
                if (runStart != INT32_MIN)
                    out.Add(y, runStart, std::min(i.second, painter.MaxX() + 1));
            }
        return out;
    };
    if (kind != akArc && st.Brush.Style != bsClear) {
        SpanSet fill = kind == akPie ? filter(interiorAll, true, false) : filter(interiorAll, false, true);
        painter.Paint(fill, painter.BrushInk());
    }
    if (!pen)
        return;
    SpanSet outline = filter(outlineAll, true, false);
    if (!full && kind != akArc) {
        std::vector<TipRow> tip = w > 1 ? PenTip(w) : std::vector<TipRow>{{0, 0, 0}};
        TRect box{painter.MinX() - w - 1, y0 - w - 1, painter.MaxX() + w + 1, y1 + w + 1};
        if (kind == akChord) {
            AddLine(outline, pe, ps, tip, box);
        } else {
            TPoint c{int(std::floor(cx)), int(std::floor(cy))};
            AddLine(outline, pe, c, tip, box);
            AddLine(outline, c, ps, tip, box);
        }
    }
    outline.Normalize();
    painter.Paint(outline, painter.SolidInk(st.Pen.Color, st.Rop2));
}

void TRasterDevice::TextOut(const TDrawState& st, int x, int y, unsigned options, const TRect* rect,
                            const std::string& text, const int* dx)
{
    if (bitmap_.Empty())
        return;
    Painter painter(bitmap_, st);
    if ((options & ETO_CLIPPED) && rect)
        painter.IntersectClip(*rect);
    if ((options & ETO_OPAQUE) && rect) {
        Painter bg(bitmap_, st);
        Ink ink = bg.SolidInk(st.BkColor, R2_COPYPEN);
        for (int yy = std::max(rect->Top, bg.MinY()); yy < std::min(rect->Bottom, bg.MaxY() + 1); ++yy)
            bg.Span(yy, rect->Left, rect->Right - 1, ink);
    }
    if (text.empty() || painter.Nothing())
        return;
    TTextMask mask;
    mask.Cell = TextCell(st.Font, text, dx);
    double angle = double(st.Font.Escapement) * M_PI / 1800.0;
    double ux = std::cos(angle), uy = -std::sin(angle); // along the text
    double vx = std::sin(angle), vy = std::cos(angle);  // down, across the text
    int advance = mask.Cell.Right;
    double along = 0, down = 0;
    switch (st.TextAlign & TA_CENTER) {
    case TA_RIGHT: along = -advance; break;
    case TA_CENTER: along = -advance / 2.0; break;
    default: break;
    }
    switch (st.TextAlign & TA_BASELINE) {
    case TA_BASELINE: down = 0; break;
    case TA_BOTTOM: down = -mask.Cell.Bottom; break;
    default: down = -mask.Cell.Top; break; // top: the baseline lies an ascent below
    }
    // A file's positions and advances can put the origin at the end of the integer range or past
    // it: the origin and every place worked out from it are kept in 64 bits, and what is drawn
    // is cut to the integers, where the device lies.
    double ox = x + along * ux + down * vx, oy = y + along * uy + down * vy;
    const int64_t originX = std::llround(ox), originY = std::llround(oy);
    if (st.BkMode == OPAQUE && !((options & ETO_OPAQUE) && rect)) {
        // The text cell, turned with the text.
        const TRect& c = mask.Cell;
        double corners[4][2] = {{double(c.Left), double(c.Top)},
                                {double(c.Right), double(c.Top)},
                                {double(c.Right), double(c.Bottom)},
                                {double(c.Left), double(c.Bottom)}};
        TPoint poly[4];
        for (int i = 0; i < 4; ++i)
            poly[i] = TPoint{SaturateToInt(std::llround(ox + corners[i][0] * ux + corners[i][1] * vx)),
                             SaturateToInt(std::llround(oy + corners[i][0] * uy + corners[i][1] * vy))};
        int n = 4;
        FillPolygons(painter, painter.SolidInk(st.BkColor, R2_COPYPEN), poly, &n, 1, ALTERNATE);
    }
    // Render only the part of the run that lies on the bitmap.
    auto rel = [](int a, int64_t origin, int extra) { return SaturateToInt(int64_t(a) - origin + extra); };
    TRect window{rel(painter.MinX(), originX, -1), rel(painter.MinY(), originY, -1), rel(painter.MaxX(), originX, 1),
                 rel(painter.MaxY(), originY, 1)};
    mask = RenderTextMask(st.Font, text, dx, &window);
    Ink ink = painter.SolidInk(st.TextColor, R2_COPYPEN);
    const int64_t left = originX - mask.OriginX, top = originY - mask.OriginY;
    for (int my = 0; my < mask.Height; ++my) {
        const uint8_t* row = mask.Ink.data() + size_t(my) * size_t(mask.Width);
        int mx = 0;
        while (mx < mask.Width) {
            if (!row[mx]) {
                ++mx;
                continue;
            }
            int start = mx;
            while (mx < mask.Width && row[mx])
                ++mx;
            painter.Span(SaturateToInt(top + my), SaturateToInt(left + start), SaturateToInt(left + mx - 1), ink);
        }
    }
}

void TRasterDevice::FillRect(const TDrawState& st, const TRect& r)
{
    if (bitmap_.Empty() || r.IsEmpty())
        return;
    TDrawState copy = st;
    copy.Rop2 = R2_COPYPEN;
    Painter painter(bitmap_, copy);
    if (painter.Nothing())
        return;
    Ink ink = painter.BrushInk();
    for (int y = std::max(r.Top, painter.MinY()); y <= std::min(r.Bottom - 1, painter.MaxY()); ++y)
        painter.Span(y, r.Left, r.Right - 1, ink);
}

TColor TRasterDevice::GetPixel(const TDrawState& st, int x, int y)
{
    if (x < 0 || y < 0 || x >= bitmap_.Width() || y >= bitmap_.Height())
        return CLR_INVALID;
    if (st.Clip && !st.Clip->Contains(x, y))
        return CLR_INVALID;
    return bitmap_.GetPixelColor(x, y);
}

void TRasterDevice::SetPixel(const TDrawState& st, int x, int y, TColor color)
{
    if (x < 0 || y < 0 || x >= bitmap_.Width() || y >= bitmap_.Height())
        return;
    if (st.Clip && !st.Clip->Contains(x, y))
        return;
    bitmap_.SetPixelColor(x, y, color);
}

void TRasterDevice::StretchBlt(const TDrawState& st, const TRect& dest, const TBitmap* src, const TRect& srcRect,
                               DWORD rop, TColor srcBkColor, const TBitmap* mask, TPoint maskOrg, DWORD backRop)
{
    // Sizes beyond a quarter of the int range cannot be meant (and their sums would wrap):
    // nothing is drawn for them.
    constexpr int64_t kMaxExtent = INT_MAX / 4;
    int64_t dw64 = int64_t(dest.Right) - dest.Left, dh64 = int64_t(dest.Bottom) - dest.Top;
    int64_t sw64 = int64_t(srcRect.Right) - srcRect.Left, sh64 = int64_t(srcRect.Bottom) - srcRect.Top;
    auto wild = [&](int64_t v) { return v > kMaxExtent || v < -kMaxExtent; };
    if (wild(dw64) || wild(dh64) || wild(dest.Left) || wild(dest.Top) || wild(dest.Right) || wild(dest.Bottom))
        return;
    if (src && (wild(sw64) || wild(sh64) || wild(srcRect.Left) || wild(srcRect.Top) || wild(srcRect.Right) ||
                wild(srcRect.Bottom)))
        return;
    int dw = int(dw64), dh = int(dh64);
    if (dw == 0 || dh == 0 || bitmap_.Empty())
        return;
    int sw = int(sw64), sh = int(sh64);
    if (src && (sw == 0 || sh == 0 || src->Empty()))
        return;
    TDrawState copy = st;
    Painter painter(bitmap_, copy);
    if (painter.Nothing())
        return;
    int adw = std::abs(dw), adh = std::abs(dh);
    int dl = std::min(dest.Left, dest.Right), dt = std::min(dest.Top, dest.Bottom);
    // Visible part of the destination.
    int vx0 = std::max(dl, painter.MinX()), vx1 = std::min(dl + adw - 1, painter.MaxX());
    int vy0 = std::max(dt, painter.MinY()), vy1 = std::min(dt + adh - 1, painter.MaxY());
    if (vx0 > vx1 || vy0 > vy1)
        return;
    int asw = std::abs(sw), ash = std::abs(sh);
    int sl = std::min(srcRect.Left, srcRect.Right), stp = std::min(srcRect.Top, srcRect.Bottom);
    std::vector<int> xmap, ymap;
    SourceReader reader;
    if (src) {
        // Huge destinations only need the visible columns and rows mapped.
        xmap.resize(size_t(vx1 - vx0 + 1));
        ymap.resize(size_t(vy1 - vy0 + 1));
        bool mirrorX = (dw < 0) != (sw < 0), mirrorY = (dh < 0) != (sh < 0);
        for (int x = vx0; x <= vx1; ++x) {
            int64_t k = x - dl;
            int64_t j = ((2 * k + 1) * asw) / (int64_t(2) * adw);
            xmap[size_t(x - vx0)] = sl + int(mirrorX ? asw - 1 - j : j);
        }
        for (int y = vy0; y <= vy1; ++y) {
            int64_t k = y - dt;
            int64_t j = ((2 * k + 1) * ash) / (int64_t(2) * adh);
            ymap[size_t(y - vy0)] = stp + int(mirrorY ? ash - 1 - j : j);
        }
        reader.Init(*src, bitmap_, st, srcBkColor);
    }
    unsigned foreRop = (rop >> 16) & 0xFF, back = (backRop >> 16) & 0xFF;
    int bits = bitmap_.BitsPerPixel();
    uint32_t vmask = PixelValueMask(bits);
    Ink brush = painter.BrushInk();
    bool solidBrush = brush.kind == Ink::Solid;
    bool needPattern = (((foreRop >> 4) ^ foreRop) & 0x0F) != 0 || (mask && (((back >> 4) ^ back) & 0x0F) != 0);
    bool fastCopy = src && !mask && foreRop == 0xCC && reader.identity && reader.bits == bits && bits >= 8;
    int bpp = bits == 15 ? 2 : bits / 8;
    // A plain copy between 24- and 32-bit rows moves three bytes a pixel (a 32-bit target's
    // fourth byte is zero), without going through pixel values.
    bool deepCopy =
        src && !mask && foreRop == 0xCC && reader.identity && reader.bits != bits && reader.bits >= 24 && bits >= 24;
    int sbpp = reader.bits / 8, srcW = src ? src->Width() : 0;
    // Columns of a source rectangle inside the picture need no test each: their byte offsets
    // are taken once.
    const bool srcInside = deepCopy && sl >= 0 && int64_t(sl) + asw <= srcW;
    std::vector<int> xoffset;
    if (srcInside)
        for (int sx : xmap)
            xoffset.push_back(sx * sbpp);
    // A plain copy of a picture onto a 32-bit target (a photograph fitted to the screen) is
    // shared out by rows among a few threads: each row reads only the source and writes only
    // its own pixels.
    if (bpp == 4 && srcInside && !mask) {
        const int* at = xoffset.data() - vx0;
        const std::vector<TRect>& clips = painter.ClipRects();
        ParallelRows(vy0, vy1, int64_t(vx1 - vx0 + 1) * (vy1 - vy0 + 1), [&](int y0, int y1) {
            for (int y = y0; y <= y1; ++y) {
                int sy = ymap[size_t(y - vy0)];
                if (sy < 0 || sy >= src->Height())
                    continue;
                const uint8_t* srow = src->ScanLine(sy);
                auto* dp = reinterpret_cast<uint32_t*>(bitmap_.ScanLine(y));
                for (const TRect& clip : clips) {
                    if (y < clip.Top || y >= clip.Bottom)
                        continue;
                    int rx0 = std::max(vx0, clip.Left), rx1 = std::min(vx1, clip.Right - 1);
                    // One word a pixel: blue, green, red and the zero fourth byte.
                    for (int x = rx0; x <= rx1; ++x) {
                        const uint8_t* sp = srow + at[x];
                        dp[x] = uint32_t(sp[0]) | (uint32_t(sp[1]) << 8) | (uint32_t(sp[2]) << 16);
                    }
                }
            }
        });
        return;
    }
    for (int y = vy0; y <= vy1; ++y) {
        const uint8_t* srow = nullptr;
        int sy = 0;
        if (src) {
            sy = ymap[size_t(y - vy0)];
            if (sy < 0 || sy >= src->Height())
                continue;
            srow = src->ScanLine(sy);
        }
        uint8_t* drow = bitmap_.ScanLine(y);
        const uint8_t* mrow = nullptr;
        if (mask) {
            int my = sy - stp + maskOrg.Y;
            if (!src)
                my = (y - dt) + maskOrg.Y;
            if (my >= 0 && my < mask->Height())
                mrow = mask->ScanLine(my);
        }
        // The clip rectangles are disjoint: each visible pixel lies in exactly one run.
        for (const TRect& clip : painter.ClipRects()) {
            if (y < clip.Top || y >= clip.Bottom)
                continue;
            int rx0 = std::max(vx0, clip.Left), rx1 = std::min(vx1, clip.Right - 1);
            if (deepCopy) {
                const int* map = xmap.data() - vx0;
                for (int x = rx0; x <= rx1; ++x) {
                    int sx = map[x];
                    if (sx < 0 || sx >= srcW)
                        continue;
                    const uint8_t* sp = srow + size_t(sx) * size_t(sbpp);
                    uint8_t* dp = drow + size_t(x) * size_t(bpp);
                    dp[0] = sp[0];
                    dp[1] = sp[1];
                    dp[2] = sp[2];
                }
                continue;
            }
            for (int x = rx0; x <= rx1; ++x) {
                int sx = 0;
                if (src) {
                    sx = xmap[size_t(x - vx0)];
                    if (sx < 0 || sx >= src->Width())
                        continue;
                }
                if (fastCopy) {
                    std::memcpy(drow + size_t(x) * size_t(bpp), srow + size_t(sx) * size_t(bpp), size_t(bpp));
                    if (bits == 32)
                        drow[4 * x + 3] = srow[4 * sx + 3];
                    continue;
                }
                if (src && !mask && foreRop == 0xCC) {
                    WritePixelValue(drow, x, bits, reader.Read(srow, sx));
                    continue;
                }
                unsigned r = foreRop;
                if (mask) {
                    int mx = src ? sx - sl + maskOrg.X : (x - dl) + maskOrg.X;
                    bool bit =
                        mrow && mx >= 0 && mx < mask->Width() && ReadPixelValue(mrow, mx, mask->BitsPerPixel()) != 0;
                    r = bit ? foreRop : back;
                }
                if (r == 0xAA)
                    continue;
                uint32_t s = src ? reader.Read(srow, sx) : 0;
                uint32_t p = 0;
                if (needPattern) {
                    if (solidBrush) {
                        p = brush.value;
                    } else {
                        p = HatchHit(brush.hatch, x - brush.org.X, y - brush.org.Y) || brush.kind == Ink::Pattern
                                ? brush.value
                                : brush.bkValue;
                    }
                }
                uint32_t d = ReadPixelValue(drow, x, bits);
                WritePixelValue(drow, x, bits, ApplyRop3(r, p, s, d, vmask));
            }
        }
    }
}

void TRasterDevice::FloodFill(const TDrawState& st, int x, int y, TColor color, TFillStyle style)
{
    int w = bitmap_.Width(), h = bitmap_.Height();
    if (x < 0 || y < 0 || x >= w || y >= h)
        return;
    Painter painter(bitmap_, st);
    if (!painter.Visible(x, y))
        return;
    uint32_t target = bitmap_.ColorToPixelValue(color);
    auto fillable = [&](int px, int py) {
        uint32_t v = bitmap_.GetPixelValue(px, py);
        return style == fsSurface ? v == target : v != target;
    };
    if (!fillable(x, y))
        return;
    // Scan-line fill into a set of spans first; the brush is applied once at the end.
    std::vector<uint8_t> seen(size_t(w) * size_t(h), 0);
    SpanSet area;
    std::vector<TPoint> stack{{x, y}};
    while (!stack.empty()) {
        TPoint p = stack.back();
        stack.pop_back();
        if (seen[size_t(p.Y) * size_t(w) + size_t(p.X)] || !fillable(p.X, p.Y) || !painter.Visible(p.X, p.Y))
            continue;
        int a = p.X, b = p.X;
        while (a > 0 && !seen[size_t(p.Y) * size_t(w) + size_t(a - 1)] && fillable(a - 1, p.Y) &&
               painter.Visible(a - 1, p.Y))
            --a;
        while (b < w - 1 && !seen[size_t(p.Y) * size_t(w) + size_t(b + 1)] && fillable(b + 1, p.Y) &&
               painter.Visible(b + 1, p.Y))
            ++b;
        for (int i = a; i <= b; ++i)
            seen[size_t(p.Y) * size_t(w) + size_t(i)] = 1;
        area.Add(p.Y, a, b);
        for (int ny : {p.Y - 1, p.Y + 1}) {
            if (ny < 0 || ny >= h)
                continue;
            // One seed for each run of fillable pixels next to this span.
            bool inRun = false;
            for (int i = a; i <= b; ++i) {
                bool open = !seen[size_t(ny) * size_t(w) + size_t(i)] && fillable(i, ny);
                if (open && !inRun)
                    stack.push_back(TPoint{i, ny});
                inRun = open;
            }
        }
    }
    area.Normalize();
    TDrawState copy = st;
    copy.Rop2 = R2_COPYPEN;
    Painter brushPainter(bitmap_, copy);
    brushPainter.Paint(area, brushPainter.BrushInk());
}
