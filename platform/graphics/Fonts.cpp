#include "platform/graphics/Fonts.h"

#include "platform/graphics/TextEngine.h"

#include "platform/base/Exceptions.h"

#include <cctype>

namespace {

// Constant-initialised: it is set before main by the library that renders text, and read
// afterwards.
const TTextEngine* textEngine = nullptr;

const TTextEngine& Engine()
{
    if (textEngine == nullptr)
        throw EInvalidOperation("No font engine is linked into this program");
    return *textEngine;
}

std::string Lower(const std::string& s)
{
    std::string out = s;
    for (char& c : out)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

} // namespace

void InstallTextEngine(const TTextEngine* engine) { textEngine = engine; }

const TTextEngine* InstalledTextEngine() { return textEngine; }

std::string MapFontFace(const std::string& faceName, TFontPitch pitch)
{
    std::string f = Lower(faceName);
    if (f == "times new roman" || f == "ff_roman" || f == "times" || f == "ms serif" || f == "roman")
        return "Liberation Serif";
    if (f == "courier new" || f == "courier" || f == "ff_modern" || f == "fixedsys" || f == "terminal" ||
        f == "lucida console")
        return "Liberation Mono";
    if (f == "ms sans serif" || f == "arial" || f == "ff_arial" || f == "ff_swiss" || f == "helvetica")
        return "Liberation Sans";
    if (pitch == fpFixed)
        return "Liberation Mono";
    return "Liberation Sans";
}

TTextMetric GetFontMetrics(const TLogFont& font) { return Engine().Metrics(font); }

TSize GetTextExtent(const TLogFont& font, const std::string& text) { return Engine().Extent(font, text); }

std::vector<int> GetTextAdvances(const TLogFont& font, const std::string& text)
{
    return Engine().Advances(font, text);
}

TTextMask RenderTextMask(const TLogFont& font, const std::string& text, const int* dx, const TRect* window)
{
    return Engine().Render(font, text, dx, window);
}

TRect TextCell(const TLogFont& font, const std::string& text, const int* dx) { return Engine().Cell(font, text, dx); }

std::vector<std::vector<TFloatPoint>> TextOutlines(const TLogFont& font, const std::string& text, const int* dx)
{
    return Engine().Outlines(font, text, dx);
}
