// Paper formats, units per pixel and the replay of the plot steps on a canvas.

#include "plotter/Plotters.h"

#include "platform/base/SegmentClip.h"
#include "platform/base/SysUtils.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

struct TPaper {
    const char* Name;
    int32_t Width;       // the sheet's width, for the units per pixel
    int32_t HeightLimit; // a drawing higher than this needs the next sheet
};

constexpr TPaper kPapers[] = {
    {"A4", 11886, 8411}, {"A3", 16759, 11894}, {"A2", 23772, 16822}, {"A1", 33637, 23802}, {"A0", 47544, 33644},
};

int32_t Saturate(int64_t v)
{
    return int32_t(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Coordinates handed to the canvas stay within what a device context takes; a line that runs
// further is cut at that box, so that its visible part keeps its slope.
constexpr double kDeviceLimit = double(1 << 27);

bool ClipToDeviceLimit(double& x0, double& y0, double& x1, double& y1)
{
    return ClipSegment(x0, y0, x1, y1, -kDeviceLimit, -kDeviceLimit, kDeviceLimit, kDeviceLimit);
}

bool WithinLimit(double x, double y) { return std::fabs(x) <= kDeviceLimit && std::fabs(y) <= kDeviceLimit; }

TPoint DevicePoint(double x, double y)
{
    return TPoint{int(std::clamp(x, -kDeviceLimit, kDeviceLimit)), int(std::clamp(y, -kDeviceLimit, kDeviceLimit))};
}

} // namespace

double PaperWidth(const std::string& format)
{
    if (format == "A>") {
        if (PlotMaxX > 0)
            return PlotMaxX;
        // A sheet as wide as the plot is would have no width: take the width that holds its
        // height, or A0's.
        if (PlotMaxY > 0)
            return std::max(1.0, std::round(PlotMaxY / PaperRatio));
        return kPapers[4].Width;
    }
    for (const TPaper& p : kPapers)
        if (format == p.Name)
            return p.Width;
    return kPapers[0].Width;
}

void CalcPlotScale()
{
    if (PlotCanvasWidth <= 0) {
        UnitsPerPixel = 0;
        PlotCanvasHeight = 0;
        return;
    }
    UnitsPerPixel = PaperWidth(PaperFormat) / PlotCanvasWidth;
    PlotCanvasHeight = int32_t(Round(PlotCanvasWidth * PaperRatio));
}

void ChoosePaperFormat(int64_t x, int64_t y)
{
    PaperFormat = "A4";
    for (size_t i = 0; i < 5; ++i)
        if (x > kPapers[i].Width || y > kPapers[i].HeightLimit)
            PaperFormat = i + 1 < 5 ? kPapers[i + 1].Name : "A>";
}

char PenDigitOfColor(TColor color)
{
    if (color == PlotPens[0])
        return '0';
    switch (uint32_t(color)) {
    case uint32_t(clBlack): return '1';
    case uint32_t(clBlue): return '2';
    case uint32_t(clGreen): return '3';
    case uint32_t(clRed): return '4';
    case uint32_t(clFuchsia): return '5';
    case uint32_t(clAqua): return '6';
    default: return 0;
    }
}

void RedrawHpgl(TCanvas& canvas)
{
    CalcPlotScale();
    // A plot reaching below zero is shifted so that its smallest pen-down point lands on the
    // sheet's corner.
    PlotOffsetX = 0;
    PlotOffsetY = 0;
    if (PlotMinX < 0 || PlotMinY < 0) {
        PlotOffsetX = Saturate(-int64_t(PlotMinX));
        PlotOffsetY = Saturate(-int64_t(PlotMinY));
    }
    // Printing (and a print before the window was ever shown) centres the plot on the sheet.
    if (ViewerPrintIdle == 0 || ViewerOpened == 0) {
        const double sheet = PlotCanvasWidth * UnitsPerPixel;
        PlotOffsetX = Saturate(Round((sheet - (double(PlotMaxX) - PlotMinX)) * 0.5) - PlotMinX);
        PlotOffsetY = Saturate(Round((sheet * PaperRatio - (double(PlotMaxY) - PlotMinY)) * 0.5) - PlotMinY);
    }
    ScaleText = "Scale = " + PlotOptionFields.Edit8 + " : " + PlotOptionFields.Edit9;
    PlotPens[0] = clWhite;
    CalcPlotScale();
    if (!(UnitsPerPixel > 0))
        return;

    // Pen-down runs go to the canvas as one polyline each: the same pixels as a line to every
    // point, with one drawing call per run.
    std::vector<TPoint> run;
    double cx = canvas.PenPos().X, cy = canvas.PenPos().Y;
    auto flush = [&] {
        if (run.size() >= 2)
            canvas.Polyline(run);
        run.clear();
        canvas.MoveTo(DevicePoint(cx, cy).X, DevicePoint(cx, cy).Y);
    };
    for (const PlotStep& s : PlotSteps) {
        if (s.kind == 'P') {
            flush();
            canvas.Pen().SetColor(TColor(s.x));
            continue;
        }
        const double px = double(Round((double(s.x) + PlotOffsetX) / UnitsPerPixel));
        const double py = PlotCanvasHeight - double(Round((double(s.y) + PlotOffsetY) / UnitsPerPixel));
        if (s.kind == 'U') {
            flush();
            cx = px, cy = py;
            canvas.MoveTo(DevicePoint(cx, cy).X, DevicePoint(cx, cy).Y);
            continue;
        }
        if (WithinLimit(cx, cy) && WithinLimit(px, py)) {
            if (run.empty())
                run.push_back(DevicePoint(cx, cy));
            run.push_back(DevicePoint(px, py));
        } else {
            flush();
            double x0 = cx, y0 = cy, x1 = px, y1 = py;
            if (ClipToDeviceLimit(x0, y0, x1, y1)) {
                canvas.MoveTo(DevicePoint(x0, y0).X, DevicePoint(x0, y0).Y);
                canvas.LineTo(DevicePoint(x1, y1).X, DevicePoint(x1, y1).Y);
            }
        }
        cx = px, cy = py;
    }
    flush();
}
