/*
 * Paints a read WPG drawing on a canvas and provides the helpers that turn curves, arcs and
 * rotated ellipses into point lists. Coordinates are in inches and become pixels through one
 * pixels-per-inch factor, which WpgPixelsPerInch derives from the page size. PaintWpgDrawing sets
 * each shape's pen and brush, then draws the shape by its kind. The flatten functions append only
 * the points after their start point, so consecutive calls chain into one figure.
 */
#include "tools/wpg/WpgDrawing.h"

#include "platform/base/Streams.h"
#include "platform/graphics/Bitmap.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kCurveSteps = 16;

// Rounds to the nearest pixel and clamps to ±1e8, so a huge coordinate cannot overflow the
// conversion to int.
int Px(double inches, double ppi)
{
    double v = std::nearbyint(inches * ppi);
    return int(std::clamp(v, -1e8, 1e8));
}

TPoint Pt(const TWpgPoint& p, double ppi) { return Point(Px(p.X, ppi), Px(p.Y, ppi)); }

// A pen is at least one pixel wide even when its width rounds to zero. A shape without stroke or
// fill gets a clear pen or brush, so only the other part is drawn.
void SetStyle(TCanvas& canvas, const TWpgStyle& s, double ppi)
{
    canvas.Pen().SetStyle(s.Stroke ? s.PenStyle : psClear);
    canvas.Pen().SetColor(s.PenColor);
    canvas.Pen().SetWidth(std::max(1, Px(s.PenWidth, ppi)));
    if (s.Fill) {
        canvas.Brush().SetColor(s.FillColor);
        canvas.Brush().SetStyle(bsSolid);
    } else {
        canvas.Brush().SetStyle(bsClear);
    }
}

void PaintText(TCanvas& canvas, const TWpgShape& shape, double ppi)
{
    TFont& font = canvas.Font();
    font.SetName(shape.FontName);
    // The negative height asks for the character height in pixels rather than the cell height.
    // Dividing by 72 turns points into inches, so 12 pt at 96 ppi gives 16 pixels.
    font.SetHeight(-std::max(1, Px(shape.FontPoints / 72.0, ppi)));
    font.SetStyle((shape.Bold ? TFontStyles(fsBold) : 0) | (shape.Italic ? TFontStyles(fsItalic) : 0));
    font.SetColor(shape.TextColor);
    canvas.SetBkMode(TRANSPARENT);
    TPoint at = Pt(shape.TopLeft, ppi);
    // One line a paragraph or line break.
    int lineHeight = std::max(1, Px(shape.FontPoints * 1.2 / 72.0, ppi));
    size_t start = 0;
    // After a trailing newline, start equals the size and yields one empty line. Empty lines are
    // not drawn but still advance line, so blank lines keep their space.
    for (int line = 0; start <= shape.TextValue.size(); ++line) {
        size_t end = shape.TextValue.find('\n', start);
        std::string text = shape.TextValue.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!text.empty())
            canvas.TextOut(at.X, at.Y + line * lineHeight, text);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
}

void PaintPicture(TCanvas& canvas, const TWpgShape& shape, double ppi)
{
    TBitmap bitmap;
    try {
        TReadOnlyMemoryStream in(shape.Image.data(), int64_t(shape.Image.size()));
        bitmap.LoadFromStream(in);
    } catch (const std::exception&) {
        return; // a picture that cannot be read leaves its place empty
    }
    TPoint a = Pt(shape.TopLeft, ppi);
    TPoint b = Pt(shape.BottomRight, ppi);
    // The bitmap is stretched to the shape's rectangle whatever its own size.
    canvas.StretchDraw(Rect(a.X, a.Y, b.X, b.Y), &bitmap);
}

} // namespace

void PaintWpgDrawing(TCanvas& canvas, const TWpgDrawing& drawing, double ppi)
{
    for (const TWpgShape& shape : drawing.Shapes) {
        SetStyle(canvas, shape.Style, ppi);
        switch (shape.Kind) {
        case TWpgShape::Lines:
            for (const auto& figure : shape.Figures) {
                std::vector<TPoint> pts;
                for (const TWpgPoint& p : figure)
                    pts.push_back(Pt(p, ppi));
                // A figure with fewer than two points draws nothing.
                if (pts.size() >= 2)
                    canvas.Polyline(pts);
            }
            break;
        case TWpgShape::Polygons: {
            std::vector<TPoint> pts;
            std::vector<int> counts;
            for (const auto& figure : shape.Figures) {
                if (figure.size() < 2)
                    continue;
                for (const TWpgPoint& p : figure)
                    pts.push_back(Pt(p, ppi));
                counts.push_back(int(figure.size()));
            }
            // All figures go into a single call as one polygon set, with counts giving each
            // figure's number of points in pts.
            if (!counts.empty())
                canvas.PolyPolygon(pts.data(), counts.data(), int(counts.size()));
            break;
        }
        case TWpgShape::Rectangle: {
            TPoint a = Pt(shape.TopLeft, ppi);
            TPoint b = Pt(shape.BottomRight, ppi);
            // Adding 1 covers the BottomRight pixel, because the canvas leaves out the right and
            // bottom edges. The corner sizes are radii and are doubled, because RoundRect takes
            // the corner ellipse's width and height.
            if (shape.CornerX > 0 || shape.CornerY > 0)
                canvas.RoundRect(a.X, a.Y, b.X + 1, b.Y + 1, 2 * Px(shape.CornerX, ppi), 2 * Px(shape.CornerY, ppi));
            else
                canvas.Rectangle(a.X, a.Y, b.X + 1, b.Y + 1);
            break;
        }
        case TWpgShape::Ellipse: {
            TPoint a = Pt(shape.TopLeft, ppi);
            TPoint b = Pt(shape.BottomRight, ppi);
            canvas.Ellipse(a.X, a.Y, b.X + 1, b.Y + 1);
            break;
        }
        case TWpgShape::Text: PaintText(canvas, shape, ppi); break;
        case TWpgShape::Picture: PaintPicture(canvas, shape, ppi); break;
        }
    }
}

// Starts at 96 ppi and lowers it only when the longer page side would exceed maxPixels. For
// example, a 100-inch side with a limit of 8192 gives 81.92 ppi.
double WpgPixelsPerInch(const TWpgDrawing& drawing, int maxPixels)
{
    double longer = std::max(drawing.PageWidth, drawing.PageHeight);
    double ppi = 96.0;
    if (longer * ppi > maxPixels)
        ppi = maxPixels / longer;
    return ppi;
}

void FlattenCubic(std::vector<TWpgPoint>& out, TWpgPoint p0, TWpgPoint p1, TWpgPoint p2, TWpgPoint p3)
{
    // Samples the Bézier at t = 1/16 up to 1 with the Bernstein weights. The last sample is
    // exactly p3, since there u is 0.
    for (int i = 1; i <= kCurveSteps; ++i) {
        double t = double(i) / kCurveSteps, u = 1 - t;
        double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
        out.push_back({a * p0.X + b * p1.X + c * p2.X + d * p3.X, a * p0.Y + b * p1.Y + c * p2.Y + d * p3.Y});
    }
}

void FlattenQuadratic(std::vector<TWpgPoint>& out, TWpgPoint p0, TWpgPoint p1, TWpgPoint p2)
{
    for (int i = 1; i <= kCurveSteps; ++i) {
        double t = double(i) / kCurveSteps, u = 1 - t;
        out.push_back({u * u * p0.X + 2 * u * t * p1.X + t * t * p2.X, u * u * p0.Y + 2 * u * t * p1.Y + t * t * p2.Y});
    }
}

void FlattenArc(std::vector<TWpgPoint>& out, TWpgPoint p0, double rx, double ry, double rotation, bool largeArc,
                bool sweep, TWpgPoint p1)
{
    // The endpoint form of an arc turned into its centre form, as SVG describes it.
    rx = std::fabs(rx);
    ry = std::fabs(ry);
    // Degenerate arcs, with a zero radius or coincident endpoints, become a straight step to p1.
    if (rx < 1e-12 || ry < 1e-12 || (p0.X == p1.X && p0.Y == p1.Y)) {
        out.push_back(p1);
        return;
    }
    const double phi = rotation * kPi / 180.0, cs = std::cos(phi), sn = std::sin(phi);
    const double dx = (p0.X - p1.X) / 2, dy = (p0.Y - p1.Y) / 2;
    const double x1 = cs * dx + sn * dy, y1 = -sn * dx + cs * dy;
    double lambda = (x1 * x1) / (rx * rx) + (y1 * y1) / (ry * ry);
    // Radii too small to span p0 to p1 are scaled by sqrt(lambda), so both endpoints fit on the
    // ellipse. num then comes out near zero, the max clamps it, and the centre is the chord's
    // midpoint.
    if (lambda > 1) {
        rx *= std::sqrt(lambda);
        ry *= std::sqrt(lambda);
    }
    double num = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
    double den = rx * rx * y1 * y1 + ry * ry * x1 * x1;
    double k = den > 0 ? std::sqrt(std::max(0.0, num / den)) : 0;
    // Of the two centres through both endpoints, the sign of k picks the one that matches the
    // requested large-arc and sweep flags.
    if (largeArc == sweep)
        k = -k;
    const double cx1 = k * rx * y1 / ry, cy1 = -k * ry * x1 / rx;
    const double cx = cs * cx1 - sn * cy1 + (p0.X + p1.X) / 2;
    const double cy = sn * cx1 + cs * cy1 + (p0.Y + p1.Y) / 2;
    auto angle = [](double ux, double uy, double vx, double vy) {
        return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
    };
    const double theta = angle(1, 0, (x1 - cx1) / rx, (y1 - cy1) / ry);
    double delta = angle((x1 - cx1) / rx, (y1 - cy1) / ry, (-x1 - cx1) / rx, (-y1 - cy1) / ry);
    // Forces delta's sign to follow sweep: positive when sweep is set, negative otherwise, keeping
    // its size within a full turn.
    if (!sweep && delta > 0)
        delta -= 2 * kPi;
    else if (sweep && delta < 0)
        delta += 2 * kPi;
    // Uses 64 steps per full turn, with at least 4. A quarter turn gives ceil(16) = 16 steps.
    const int steps = std::max(4, int(std::ceil(std::fabs(delta) / (2 * kPi) * 64)));
    for (int i = 1; i <= steps; ++i) {
        double t = theta + delta * i / steps;
        double ex = rx * std::cos(t), ey = ry * std::sin(t);
        out.push_back({cs * ex - sn * ey + cx, sn * ex + cs * ey + cy});
    }
    // The final point is set exactly to p1, so rounding in the trigonometry leaves no gap before
    // the next segment.
    out.back() = p1;
}

std::vector<TWpgPoint> EllipseFigure(TWpgPoint c, double rx, double ry, double rotation)
{
    const double phi = rotation * kPi / 180.0, cs = std::cos(phi), sn = std::sin(phi);
    std::vector<TWpgPoint> pts;
    // 73 points at 5-degree steps, from angle 0 back round to 2π, close the outline.
    for (int i = 0; i <= 72; ++i) {
        double t = 2 * kPi * i / 72;
        double ex = rx * std::cos(t), ey = ry * std::sin(t);
        // Counter-clockwise on the page: y grows downwards.
        pts.push_back({c.X + cs * ex + sn * ey, c.Y - sn * ex + cs * ey});
    }
    return pts;
}
