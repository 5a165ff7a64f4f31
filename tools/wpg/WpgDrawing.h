#pragma once
// A WordPerfect graphic as the WPG reader hands it over: one page of shapes in inches, each with
// its own pen, brush and font, ready to be drawn on any canvas at a chosen resolution.

#include "platform/base/Types.h"
#include "platform/graphics/Canvas.h"

#include <cstdint>
#include <string>
#include <vector>

struct TWpgPoint {
    double X = 0;
    double Y = 0;
};

struct TWpgStyle {
    bool Stroke = true;
    TPenStyle PenStyle = psSolid;
    TColor PenColor = clBlack;
    double PenWidth = 0; // inches; 0 draws one pixel wide
    bool Fill = false;
    TColor FillColor = clWhite;
};

struct TWpgShape {
    enum TKind { Lines, Polygons, Rectangle, Ellipse, Text, Picture };
    TKind Kind = Lines;
    TWpgStyle Style;
    // Lines: each figure an open line; Polygons: closed figures filled together.
    std::vector<std::vector<TWpgPoint>> Figures;
    // Rectangle, Ellipse, Text and Picture: the box (Left, Top, Right, Bottom in inches).
    TWpgPoint TopLeft;
    TWpgPoint BottomRight;
    double CornerX = 0; // rounded rectangle radii
    double CornerY = 0;
    // Text.
    std::string TextValue;
    std::string FontName = "Arial";
    double FontPoints = 12;
    bool Bold = false;
    bool Italic = false;
    TColor TextColor = clBlack;
    // Picture: a bitmap file.
    std::vector<uint8_t> Image;
};

struct TWpgDrawing {
    bool HasPage = false;
    double PageWidth = 0; // inches
    double PageHeight = 0;
    std::vector<TWpgShape> Shapes;
};

// Draws the page's shapes with `pixelsPerInch` device units an inch, the page's top left at 0, 0.
void PaintWpgDrawing(TCanvas& canvas, const TWpgDrawing& drawing, double pixelsPerInch);

// The resolution at which the page is at most `maxPixels` on its longer side (and 96 dpi at most).
double WpgPixelsPerInch(const TWpgDrawing& drawing, int maxPixels);

// Straight pieces of curves, for the figures.
void FlattenCubic(std::vector<TWpgPoint>& out, TWpgPoint p0, TWpgPoint p1, TWpgPoint p2, TWpgPoint p3);
void FlattenQuadratic(std::vector<TWpgPoint>& out, TWpgPoint p0, TWpgPoint p1, TWpgPoint p2);
// An elliptic arc as in SVG paths: from p0 to p1 with radii, x-axis rotation in degrees and flags.
void FlattenArc(std::vector<TWpgPoint>& out, TWpgPoint p0, double rx, double ry, double rotation, bool largeArc,
                bool sweep, TWpgPoint p1);
// A whole ellipse turned by `rotation` degrees, as a closed figure.
std::vector<TWpgPoint> EllipseFigure(TWpgPoint centre, double rx, double ry, double rotation);
