/*
 * Turns canvas drawing calls into HPGL pen strokes, collects them in one string and writes that
 * string as a job's document. Every figure becomes a list of points in device pixels. Stroke cuts
 * the list into segments, Segment clips each one to the page and converts it to plotter units, and
 * Emit appends the commands. Emit remembers the pen in the holder, whether it is down and where it
 * stands, so connected segments share one PD command. The writer hands the same device to every
 * page, so a job's pages form one stream, which Finish closes before the file is written.
 */
#include "platform/print/PlotterDevice.h"

#include "platform/base/FileUtils.h"
#include "platform/graphics/Fonts.h"
#include "platform/print/PageWriter.h"

#include <algorithm>
#include <cmath>
#include <fstream>

namespace {

constexpr double Pi = 3.14159265358979323846;
// Pairs of one "PD" command before it is closed and a new one begun.
constexpr int MaxPairsPerCommand = 64;

struct PenColour {
    int pen;
    int r, g, b;
};
// The plotter's pens as the driver hint shows them, and white paper (pen 0: nothing drawn).
constexpr PenColour Pens[] = {
    {0, 255, 255, 255}, {1, 0, 0, 0},     {2, 0, 0, 255},   {3, 0, 128, 0},
    {4, 255, 0, 0},     {5, 255, 0, 255}, {6, 0, 255, 255},
};

} // namespace

// The stream starts with the initialise command; no pen is selected and the pen position is
// unknown until the first Emit.
TPlotterDevice::TPlotterDevice(TSize page) : page_(page), out_("IN;") {}

// Picks the entry with the smallest squared RGB distance; on a tie the earlier entry wins, so pen
// 0 beats black. (200,200,200) is 9075 from white and 120000 from black, giving 0; mid grey
// (128,128,128) is 48387 from white and 49152 from black, so it is not drawn either, while
// (127,127,127) goes to pen 1.
int TPlotterDevice::PenOf(TColor color)
{
    int r = GetRValue(color), g = GetGValue(color), b = GetBValue(color);
    int best = 0;
    long bestDistance = -1;
    for (const PenColour& p : Pens) {
        long d = long(r - p.r) * (r - p.r) + long(g - p.g) * (g - p.g) + long(b - p.b) * (b - p.b);
        if (bestDistance < 0 || d < bestDistance) {
            bestDistance = d;
            best = p.pen;
        }
    }
    return best;
}

int TPlotterDevice::DeviceCaps(int index) const
{
    switch (index) {
    case TECHNOLOGY: return DT_PLOTTER;
    case LOGPIXELSX:
    // 1016 plotter units per inch divided by 4 units per pixel gives 254 pixels per inch.
    case LOGPIXELSY: return 1016 / PlotterUnitsPerPixel;
    case BITSPIXEL: return 1;
    case NUMCOLORS: return 6;
    case RASTERCAPS: return 0;
    default: return TCanvasDevice::DeviceCaps(index);
    }
}

// Closes a pending PD command, lifts the pen and puts it back with SP0. finished_ makes later
// calls to Finish and Emit do nothing, so the closing commands appear once.
void TPlotterDevice::Finish()
{
    if (finished_)
        return;
    if (down_)
        out_ += ";";
    out_ += "PU;SP0;";
    down_ = false;
    finished_ = true;
}

int TPlotterDevice::StrokePen(const TDrawState& st) const
{
    // A clear pen or a no-op raster mode draws nothing.
    if (st.Pen.Style == psClear || st.Rop2 == R2_NOP)
        return 0;
    return PenOf(st.Pen.Color);
}

int TPlotterDevice::FillPen(const TDrawState& st) const
{
    if (st.Brush.Style == bsClear || st.Rop2 == R2_NOP)
        return 0;
    return PenOf(st.Brush.Color);
}

// Appends one segment in plotter units. A change of pen, or a start away from the last end point,
// closes the open PD command and moves there with PU; otherwise the end point joins the running PD
// list. On a fresh device, pen-1 segments (0,0)-(4,4) and then (4,4)-(8,0) give
// "SP1;PU0,0;PD4,4,8,0", left without ";" until the next command or Finish.
void TPlotterDevice::Emit(int pen, int x0, int y0, int x1, int y1)
{
    if (finished_)
        return;
    if (pen != pen_) {
        if (down_)
            out_ += ";";
        down_ = false;
        out_ += "SP" + std::to_string(pen) + ";";
        pen_ = pen;
    }
    // haveLast_ is false before the first segment, so the first segment always begins with a PU
    // move.
    if (!haveLast_ || x_ != x0 || y_ != y0) {
        if (down_)
            out_ += ";";
        down_ = false;
        out_ += "PU" + std::to_string(x0) + "," + std::to_string(y0) + ";";
    }
    // After 64 coordinate pairs the command is closed and a new PD begins, which bounds the length
    // of each command.
    if (down_ && pairsInCommand_ >= MaxPairsPerCommand) {
        out_ += ";";
        down_ = false;
    }
    if (!down_) {
        out_ += "PD";
        down_ = true;
        pairsInCommand_ = 0;
    } else {
        out_ += ",";
    }
    out_ += std::to_string(x1) + "," + std::to_string(y1);
    ++pairsInCommand_;
    x_ = x1;
    y_ = y1;
    haveLast_ = true;
}

// Clips in device pixels against the page (0,0)-(cx,cy), then scales by 4 and flips y, because
// plotter y grows upwards from the bottom edge. On a page 1912 pixels high, pixel y 0 becomes 7648
// units and y 1912 becomes 0. When ClipSegment returns false, nothing is emitted.
void TPlotterDevice::Segment(int pen, PointF a, PointF b)
{
    PointF c = a, d = b;
    if (!ClipSegment(c.x, c.y, d.x, d.y, 0, 0, page_.cx, page_.cy))
        return;
    auto ux = [](double x) { return int(std::lround(x * PlotterUnitsPerPixel)); };
    auto uy = [this](double y) { return int(std::lround((page_.cy - y) * PlotterUnitsPerPixel)); };
    Emit(pen, ux(c.x), uy(c.y), ux(d.x), uy(d.y));
}

// Pen 0 means nothing is drawn. A single point becomes a zero-length segment, a dot. A closed
// outline gets its closing segment only with three or more points, since closing two points would
// retrace the same line.
void TPlotterDevice::Stroke(int pen, const std::vector<PointF>& points, bool closed)
{
    if (pen == 0 || points.empty())
        return;
    if (points.size() == 1) {
        Segment(pen, points[0], points[0]);
        return;
    }
    for (size_t i = 0; i + 1 < points.size(); ++i)
        Segment(pen, points[i], points[i + 1]);
    if (closed && points.size() > 2)
        Segment(pen, points.back(), points.front());
}

void TPlotterDevice::Shape(const TDrawState& st, const std::vector<PointF>& outline, bool closed, bool filled)
{
    // A filled figure without a pen still shows: its outline in the brush's colour.
    int pen = StrokePen(st);
    if (pen == 0 && filled)
        pen = FillPen(st);
    // Areas are never filled; filled only decides whether the brush colour stands in for a missing
    // pen.
    Stroke(pen, outline, closed);
}

// Points on the ellipse inscribed in r, whose right and bottom bounds are inclusive, from angle
// from through sweep radians, running counter-clockwise for a positive sweep; y is subtracted
// because device y grows downwards. rim approximates the arc length: a full circle of radius 100
// gives 200π ≈ 628, so 314 steps and 315 points.
std::vector<TPlotterDevice::PointF> TPlotterDevice::EllipsePoints(const TRect& r, double from, double sweep) const
{
    double cx = (r.Left + r.Right - 1) / 2.0, cy = (r.Top + r.Bottom - 1) / 2.0;
    double rx = std::abs(r.Right - 1 - r.Left) / 2.0, ry = std::abs(r.Bottom - 1 - r.Top) / 2.0;
    // About one step every two pixels of the rim, at least 8 for the whole ellipse.
    double rim = (rx + ry) * std::abs(sweep) / 2;
    int steps = std::clamp(int(rim / 2), 8, 720);
    std::vector<PointF> points;
    points.reserve(size_t(steps) + 1);
    for (int i = 0; i <= steps; ++i) {
        double a = from + sweep * i / steps;
        points.push_back({cx + rx * std::cos(a), cy - ry * std::sin(a)});
    }
    return points;
}

// An open line uses only the pen; there is no brush fallback here.
void TPlotterDevice::Polyline(const TDrawState& st, const TPoint* points, int count)
{
    std::vector<PointF> p;
    for (int i = 0; i < count; ++i)
        p.push_back({double(points[i].X), double(points[i].Y)});
    Stroke(StrokePen(st), p, false);
}

// counts[k] consecutive points form polygon k, and points is advanced past them for the next
// polygon.
void TPlotterDevice::PolyPolygon(const TDrawState& st, const TPoint* points, const int* counts, int polygons)
{
    for (int k = 0; k < polygons; ++k) {
        std::vector<PointF> p;
        for (int i = 0; i < counts[k]; ++i)
            p.push_back({double(points[i].X), double(points[i].Y)});
        points += counts[k];
        Shape(st, p, true, true);
    }
}

// The corners use Right-1 and Bottom-1 because the right and bottom edges of r are exclusive.
void TPlotterDevice::Rectangle(const TDrawState& st, const TRect& r)
{
    double l = r.Left, t = r.Top, rr = r.Right - 1, b = r.Bottom - 1;
    Shape(st, {{l, t}, {rr, t}, {rr, b}, {l, b}}, true, true);
}

// Only the brush colour counts here and the pen is ignored. The filled area shows as its outline,
// and an empty rectangle draws nothing.
void TPlotterDevice::FillRect(const TDrawState& st, const TRect& r)
{
    if (r.IsEmpty())
        return;
    double l = r.Left, t = r.Top, rr = r.Right - 1, b = r.Bottom - 1;
    if (st.Brush.Style != bsClear)
        Stroke(PenOf(st.Brush.Color), {{l, t}, {rr, t}, {rr, b}, {l, b}}, true);
}

// The corner ellipse sizes are made positive and capped at the rectangle's size; below 2 units in
// either direction the corners are square and a plain rectangle is drawn.
void TPlotterDevice::RoundRect(const TDrawState& st, const TRect& r, int ellipseWidth, int ellipseHeight)
{
    int w = std::min(std::abs(ellipseWidth), r.Width()), h = std::min(std::abs(ellipseHeight), r.Height());
    if (w < 2 || h < 2) {
        Rectangle(st, r);
        return;
    }
    // Four quarter ellipses, counter-clockwise from the top right corner.
    std::vector<PointF> outline;
    TRect corners[4] = {
        {r.Right - w, r.Top, r.Right, r.Top + h},
        {r.Left, r.Top, r.Left + w, r.Top + h},
        {r.Left, r.Bottom - h, r.Left + w, r.Bottom},
        {r.Right - w, r.Bottom - h, r.Right, r.Bottom},
    };
    // Corner i is swept from i·90° through 90°: top right 0–90°, top left 90–180°, bottom left
    // 180–270°, bottom right 270–360°. The straight edges are the segments between consecutive
    // arcs.
    for (int i = 0; i < 4; ++i)
        for (const PointF& p : EllipsePoints(corners[i], i * Pi / 2, Pi / 2))
            outline.push_back(p);
    Shape(st, outline, true, true);
}

void TPlotterDevice::Ellipse(const TDrawState& st, const TRect& r)
{
    Shape(st, EllipsePoints(r, 0, 2 * Pi), true, true);
}

// The start and end points become angles on the ellipse scaled to a unit circle, with y negated.
// The radii are at least 0.5, so a flat rectangle does not divide by zero. A clockwise direction
// makes the sweep negative and a counter-clockwise one positive, and equal angles give a full
// turn: going from 0 to π/2 clockwise gives a sweep of −3π/2.
void TPlotterDevice::ArcShape(const TDrawState& st, TArcKind kind, const TRect& r, TPoint start, TPoint end)
{
    double cx = (r.Left + r.Right - 1) / 2.0, cy = (r.Top + r.Bottom - 1) / 2.0;
    double rx = std::max(0.5, std::abs(r.Right - 1 - r.Left) / 2.0);
    double ry = std::max(0.5, std::abs(r.Bottom - 1 - r.Top) / 2.0);
    auto angle = [&](TPoint p) { return std::atan2(-(p.Y - cy) / ry, (p.X - cx) / rx); };
    double from = angle(start), to = angle(end), sweep = to - from;
    if (st.ArcDirection == AD_CLOCKWISE) {
        if (sweep >= 0)
            sweep -= 2 * Pi;
    } else if (sweep <= 0) {
        sweep += 2 * Pi;
    }
    std::vector<PointF> outline = EllipsePoints(r, from, sweep);
    // A pie closes through the centre. Any kind other than akArc is closed and counts as filled,
    // so a chord closes straight from its end back to its start.
    if (kind == akPie)
        outline.push_back({cx, cy});
    Shape(st, outline, kind != akArc, kind != akArc);
}

// The options and the clipping rectangle are not used. The width is the sum of the dx advances,
// one per UTF-8 character counted by its lead byte, or else the font's extent.
void TPlotterDevice::TextOut(const TDrawState& st, int x, int y, unsigned, const TRect*, const std::string& text,
                             const int* dx)
{
    int pen = PenOf(st.TextColor);
    if (pen == 0 || text.empty() || st.Rop2 == R2_NOP)
        return;
    TTextMetric metric = GetFontMetrics(st.Font);
    int width = 0;
    if (dx) {
        for (size_t i = 0, n = 0; i < text.size(); ++n) {
            width += dx[n];
            unsigned char c = static_cast<unsigned char>(text[i]);
            i += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        }
    } else {
        width = GetTextExtent(st.Font, text).cx;
    }
    // The reference point of the alignment, in the text's own direction.
    double ox = 0, oy = 0;
    // TA_CENTER shares a bit with TA_RIGHT, so it is tested as a whole mask first; in the same way
    // TA_BASELINE is tested before TA_BOTTOM. Top alignment moves the baseline down by the ascent.
    if ((st.TextAlign & TA_CENTER) == TA_CENTER)
        ox = -width / 2.0;
    else if (st.TextAlign & TA_RIGHT)
        ox = -width;
    if ((st.TextAlign & TA_BASELINE) == TA_BASELINE)
        oy = 0;
    else if (st.TextAlign & TA_BOTTOM)
        oy = -metric.Descent;
    else
        oy = metric.Ascent;
    // Escapement is in tenths of a degree. The alignment offset is rotated by it into device
    // space, where y points down, to give the base point for the glyph outlines; each outline is
    // stroked as a closed line.
    double a = st.Font.Escapement * Pi / 1800.0, c = std::cos(a), s = std::sin(a);
    double bx = x + ox * c + oy * s, by = y - ox * s + oy * c;
    for (const std::vector<TFloatPoint>& polygon : TextOutlines(st.Font, text, dx)) {
        std::vector<PointF> points;
        points.reserve(polygon.size());
        for (const TFloatPoint& p : polygon)
            points.push_back({bx + p.X, by + p.Y});
        Stroke(pen, points, true);
    }
}

// A pixel is a one-point stroke, a dot in the nearest pen; colours nearest to white give nothing.
void TPlotterDevice::SetPixel(const TDrawState&, int x, int y, TColor color)
{
    Stroke(PenOf(color), {{double(x), double(y)}}, false);
}

// ---------------------------------------------------------------------------------------------
// The plotter driver's jobs: one stream of strokes for all pages, written when the job ends.

namespace {

// StartPage hands out the same device each time and EndPage does nothing, so every page of a job
// is drawn into one HPGL stream over the same sheet area.
class PlotterWriter : public TPageWriter {
public:
    PlotterWriter(const TPageGeometry& geometry, const std::string& path)
        : device_(TSize{geometry.Width, geometry.Height}), path_(path)
    {
    }

    TCanvasDevice* StartPage() override { return &device_; }
    bool EndPage(std::string&) override { return true; }
    bool Finish(std::string& error) override
    {
        // The stream is closed before the whole HPGL is written in one go, replacing any file at
        // path; a failed write or close shows in the stream state checked after close.
        device_.Finish();
        std::ofstream file(path_, std::ios::binary | std::ios::trunc);
        file << device_.Hpgl();
        file.close();
        if (!file) {
            error = "Cannot write " + path_;
            return false;
        }
        return true;
    }
    std::string Format() const override { return "application/vnd.hp-HPGL"; }

private:
    TPlotterDevice device_;
    std::string path_;
};

} // namespace

std::unique_ptr<TPageWriter> NewPlotterWriter(const TPageGeometry& geometry, const std::string& path)
{
    return std::make_unique<PlotterWriter>(geometry, path);
}
