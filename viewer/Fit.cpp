/*
 * Shrinks a picture that is larger than the screen in either direction by the smaller of the two
 * ratios, which keeps its aspect.
 */
#include "viewer/Fit.h"

#include "platform/base/SysUtils.h"

TFit FitToScreen(int width, int height, int screenWidth, int screenHeight)
{
    TFit fit;
    fit.Width = width;
    fit.Height = height;
    if (width > screenWidth || height > screenHeight) {
        fit.Fitted = true;
        fit.RatioX = (long double)screenWidth / width;
        fit.RatioY = (long double)screenHeight / height;
        // For example, 2000×1000 on a 1000×800 screen gives ratios 0.5 and 0.8, so the factor is
        // 0.5 and the size 1000×500.
        fit.Factor = fit.RatioX <= fit.RatioY ? fit.RatioX : fit.RatioY;
    }
    if (fit.Factor < 100) {
        fit.Width = int(Round(double(width * fit.Factor)));
        fit.Height = int(Round(double(height * fit.Factor)));
    }
    return fit;
}
