#include "viewer/Ants.h"

#include "platform/graphics/Colors.h"
#include "platform/graphics/RasterDevice.h"
#include "platform/ui/Forms.h"

#include <utility>

int AntsX1 = 0, AntsY1 = 0, AntsX2 = 0, AntsY2 = 0;
TCanvas* AntsCanvas = nullptr;
HWND AntsWnd = 0;
uint8_t AntsPhase = 0;
TRect AntsRect;
int CropSelLeft = 0, CropSelTop = 0, CropSelWidth = 0, CropSelHeight = 0;

TRect NormalizeRect(const TRect& r)
{
    TRect n = r;
    if (n.Left > n.Right)
        std::swap(n.Left, n.Right);
    if (n.Top > n.Bottom)
        std::swap(n.Top, n.Bottom);
    return n;
}

void StartAnts(int x, int y)
{
    EraseAnts();
    AntsX1 = AntsX2 = x;
    AntsY1 = AntsY2 = y;
}

void EraseAnts()
{
    if (!AntsWnd)
        return;
    // Rectangles leave out their right and bottom edge: grown by one the band covers the line
    // and the pixel beyond it on the left and top, the line and the pixel before it on the
    // right and bottom; shrunk by two from there, the inside stays as it is.
    TRect r = NormalizeRect(Rect(AntsX1, AntsY1, AntsX2, AntsY2));
    TRect band = Rect(r.Left - 1, r.Top - 1, r.Right + 1, r.Bottom + 1);
    InvalidateRect(AntsWnd, &band, true);
    TRect inside = Rect(band.Left + 2, band.Top + 2, band.Right - 2, band.Bottom - 2);
    ValidateRect(AntsWnd, &inside);
    UpdateWindow(AntsWnd);
}

namespace {

void AntsPixel(int x, int y)
{
    AntsPhase = uint8_t(AntsPhase << 1);
    if (AntsPhase == 0)
        AntsPhase = 1;
    AntsCanvas->SetPixel(x, y, AntsPhase < 32 ? RGB(255, 0, 0) : RGB(255, 255, 255));
}

} // namespace

void DrawAnts()
{
    if (!AntsCanvas)
        return;
    LineDDA(AntsX1, AntsY1, AntsX2, AntsY1, AntsPixel);
    LineDDA(AntsX2, AntsY1, AntsX2, AntsY2, AntsPixel);
    LineDDA(AntsX2, AntsY2, AntsX1, AntsY2, AntsPixel);
    LineDDA(AntsX1, AntsY2, AntsX1, AntsY1, AntsPixel);
}
