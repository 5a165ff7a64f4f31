#pragma once
// The HP 7475A plotter as a canvas device: every drawing call becomes pen strokes in HPGL of the
// plain dialect the plotter viewer loads without conversion: "IN;" first, then only "SPn;",
// "PU x,y;" and "PD x,y,...;" with absolute integer plotter units, and "PU;SP0;" at the end.
//
// Device pixels are 4 plotter units (0.1 mm, 254 pixels per inch); plotter y runs upwards from
// the bottom edge of the page: x_units = 4 x, y_units = 4 (height - y).
//
// Colours take the nearest of the six pens (1 black, 2 blue, 3 green, 4 red, 5 fuchsia,
// 6 aqua); what is nearest to white is not drawn. Curves and text are flattened to strokes,
// filled shapes are drawn as their outlines, bitmaps are left out, everything is clipped to
// the page.

#include "platform/base/SegmentClip.h"
#include "platform/graphics/Canvas.h"

#include <string>

constexpr int PlotterUnitsPerPixel = 4;

class TPlotterDevice : public TCanvasDevice {
public:
    explicit TPlotterDevice(TSize page);

    // The HPGL so far; Finish adds the closing commands once.
    const std::string& Hpgl() const { return out_; }
    void Finish();
    // The pen (1 to 6) for a colour, 0 for one that is not drawn.
    static int PenOf(TColor color);

    TSize Size() const override { return page_; }
    int DeviceCaps(int index) const override;
    void Polyline(const TDrawState& st, const TPoint* points, int count) override;
    void PolyPolygon(const TDrawState& st, const TPoint* points, const int* counts, int polygons) override;
    void Rectangle(const TDrawState& st, const TRect& r) override;
    void RoundRect(const TDrawState& st, const TRect& r, int ellipseWidth, int ellipseHeight) override;
    void Ellipse(const TDrawState& st, const TRect& r) override;
    void ArcShape(const TDrawState& st, TArcKind kind, const TRect& r, TPoint start, TPoint end) override;
    void TextOut(const TDrawState& st, int x, int y, unsigned options, const TRect* rect, const std::string& text,
                 const int* dx) override;
    void FillRect(const TDrawState& st, const TRect& r) override;
    void SetPixel(const TDrawState& st, int x, int y, TColor color) override;
    void StretchBlt(const TDrawState& st, const TRect& dest, const TBitmap* src, const TRect& srcRect, DWORD rop,
                    TColor srcBkColor, const TBitmap* mask, TPoint maskOrg, DWORD backRop) override
    {
    }
    void FloodFill(const TDrawState& st, int x, int y, TColor color, TFillStyle style) override {}

private:
    struct PointF {
        double x, y;
    };
    // The colour strokes of a call take: the pen's, or for a figure without pen the brush's;
    // 0 when nothing is drawn.
    int StrokePen(const TDrawState& st) const;
    int FillPen(const TDrawState& st) const;
    void Stroke(int pen, const std::vector<PointF>& points, bool closed);
    void Segment(int pen, PointF a, PointF b);
    void Emit(int pen, int x0, int y0, int x1, int y1);
    void Shape(const TDrawState& st, const std::vector<PointF>& outline, bool closed, bool filled);
    std::vector<PointF> EllipsePoints(const TRect& r, double from, double sweep) const;

    TSize page_;
    std::string out_;
    int pen_ = 0; // pen in the holder, 0 none
    bool down_ = false;
    int x_ = 0, y_ = 0; // pen position in plotter units
    bool haveLast_ = false;
    int pairsInCommand_ = 0;
    bool finished_ = false;
};
