/*
 * Reads the screen's size, depth and resolution: a strictly checked WxHxD string from the
 * environment wins; otherwise, when a text engine is installed, its Screen call is handed the
 * struct already holding the defaults. Nothing is cached, so each of the four single-value
 * accessors below reads the environment and asks the engine again.
 */
#include "platform/graphics/ScreenMetrics.h"

#include "platform/graphics/TextEngine.h"

#include <cstdlib>
#include <cstring>
#include <string>

bool ParseScreenOverride(const char* text, TScreenMetrics& metrics)
{
    if (text == nullptr)
        return false;
    int values[3];
    const char* p = text;
    // Each of the three numbers must start with a digit, so an empty field, a space or a sign such
    // as "-5" is refused. The cap of 65535 is checked after every digit, so a long run of digits
    // stops before v can overflow.
    for (int i = 0; i < 3; ++i) {
        if (*p < '0' || *p > '9')
            return false;
        long v = 0;
        while (*p >= '0' && *p <= '9') {
            v = v * 10 + (*p - '0');
            if (v > 65535)
                return false;
            ++p;
        }
        values[i] = int(v);
        if (i < 2) {
            if (*p != 'x' && *p != 'X')
                return false;
            ++p;
        }
    }
    // Trailing text such as "800x600x24px" fails here. A width or height of 0 is refused, while
    // the depth is checked by the switch below.
    if (*p != '\0' || values[0] < 1 || values[1] < 1)
        return false;
    switch (values[2]) {
    case 1:
    case 4:
    case 8:
    case 15:
    case 16:
    case 24:
    case 32: break;
    default: return false;
    }
    // metrics is written only after every check has passed, so a rejected string leaves the
    // caller's values as they were; PixelsPerInch is never touched.
    metrics.Width = values[0];
    metrics.Height = values[1];
    metrics.Depth = values[2];
    return true;
}

TScreenMetrics GetScreenMetrics()
{
    TScreenMetrics m;
    // A malformed or absent variable falls through to the engine without any message, so a typo in
    // it silently gives the normal screen.
    if (ParseScreenOverride(std::getenv("MORVANTIS_SCREEN"), m))
        return m;
    // The real screen is known to the library that shows windows (with the font engine).
    if (const TTextEngine* engine = InstalledTextEngine())
        engine->Screen(m);
    return m;
}

int ScreenWidth() { return GetScreenMetrics().Width; }
int ScreenHeight() { return GetScreenMetrics().Height; }
int ScreenDepth() { return GetScreenMetrics().Depth; }
int ScreenPixelsPerInch() { return GetScreenMetrics().PixelsPerInch; }
