#pragma once
// Internal: the font work behind Fonts.h and the screen query behind ScreenMetrics.h. The
// graphics core (bitmaps, canvas, picture formats, metafiles) has no font engine of its own, so
// that a program that only reads and writes pictures starts without loading a GUI library. The
// library that renders text (platform_graphics, on Qt) installs its engine when it is linked
// into a program; a program linked to the core alone has no text.

#include "platform/graphics/Fonts.h"
#include "platform/graphics/ScreenMetrics.h"

#include <string>
#include <vector>

struct TTextEngine {
    TTextMetric (*Metrics)(const TLogFont& font);
    TSize (*Extent)(const TLogFont& font, const std::string& text);
    std::vector<int> (*Advances)(const TLogFont& font, const std::string& text);
    TTextMask (*Render)(const TLogFont& font, const std::string& text, const int* dx, const TRect* window);
    TRect (*Cell)(const TLogFont& font, const std::string& text, const int* dx);
    std::vector<std::vector<TFloatPoint>> (*Outlines)(const TLogFont& font, const std::string& text, const int* dx);
    // The real screen, when the program shows windows on one: false leaves the metrics as they
    // are (the default screen).
    bool (*Screen)(TScreenMetrics& metrics);
};

// Installs the engine (once, before main; the engine lives as long as the program).
void InstallTextEngine(const TTextEngine* engine);
// The installed engine, or nullptr.
const TTextEngine* InstalledTextEngine();
