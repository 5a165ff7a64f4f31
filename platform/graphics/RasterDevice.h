#pragma once
// The raster device: draws into the pixels of a TBitmap (a bitmap's own canvas, or a control's
// backing image kept as a 32-bit bitmap). Everything is our own pixel code: lines, shapes and
// fills with the binary raster operations, text from the font engine's coverage mask,
// nearest-neighbour stretching and the ternary raster operations. In a palette bitmap each
// colour is drawn as its nearest palette entry, and raster operations work on the indices.

#include "platform/graphics/Canvas.h"

#include <functional>

// Windows' LineDDA: calls proc once for every pixel of the line from (x1, y1) to (x2, y2),
// without the last point, on the same pixels a pen of width 1 sets.
void LineDDA(int x1, int y1, int x2, int y2, const std::function<void(int X, int Y)>& proc);

class TRasterDevice : public TCanvasDevice {
public:
    // The bitmap must outlive the device.
    explicit TRasterDevice(TBitmap& bitmap) : bitmap_(bitmap) {}

    TSize Size() const override;
    int DeviceCaps(int index) const override;
    TBitmap* Raster() override { return &bitmap_; }

    void Polyline(const TDrawState& st, const TPoint* points, int count) override;
    void PolyPolygon(const TDrawState& st, const TPoint* points, const int* counts, int polygons) override;
    void Rectangle(const TDrawState& st, const TRect& r) override;
    void RoundRect(const TDrawState& st, const TRect& r, int ellipseWidth, int ellipseHeight) override;
    void Ellipse(const TDrawState& st, const TRect& r) override;
    void ArcShape(const TDrawState& st, TArcKind kind, const TRect& r, TPoint start, TPoint end) override;
    void TextOut(const TDrawState& st, int x, int y, unsigned options, const TRect* rect, const std::string& text,
                 const int* dx) override;
    void FillRect(const TDrawState& st, const TRect& r) override;
    TColor GetPixel(const TDrawState& st, int x, int y) override;
    void SetPixel(const TDrawState& st, int x, int y, TColor color) override;
    void StretchBlt(const TDrawState& st, const TRect& dest, const TBitmap* src, const TRect& srcRect, DWORD rop,
                    TColor srcBkColor, const TBitmap* mask, TPoint maskOrg, DWORD backRop) override;
    void FloodFill(const TDrawState& st, int x, int y, TColor color, TFillStyle style) override;

private:
    TBitmap& bitmap_;
};
