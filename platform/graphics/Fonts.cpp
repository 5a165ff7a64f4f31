#include "platform/graphics/Fonts.h"

#include "platform/graphics/TextEngine.h"

#include "platform/base/Exceptions.h"
#include "platform/base/Unicode.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <iterator>
#include <utility>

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

// The Symbol font's encoding from 0x20 to 0xFF in Unicode (0: no character there). The pieces
// of tall brackets, braces and integrals are the Unicode bracket pieces, and the few characters
// that exist only in a vendor's private use (the radical's extender, the serif and sans-serif
// copyright signs) are their nearest standard characters.
const uint16_t kSymbolToUnicode[224] = {
    0x0020, 0x0021, 0x2200, 0x0023, 0x2203, 0x0025, 0x0026, 0x220B, // 20
    0x0028, 0x0029, 0x2217, 0x002B, 0x002C, 0x2212, 0x002E, 0x002F, // 28
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, // 30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F, // 38
    0x2245, 0x0391, 0x0392, 0x03A7, 0x0394, 0x0395, 0x03A6, 0x0393, // 40
    0x0397, 0x0399, 0x03D1, 0x039A, 0x039B, 0x039C, 0x039D, 0x039F, // 48
    0x03A0, 0x0398, 0x03A1, 0x03A3, 0x03A4, 0x03A5, 0x03C2, 0x03A9, // 50
    0x039E, 0x03A8, 0x0396, 0x005B, 0x2234, 0x005D, 0x22A5, 0x005F, // 58
    0x203E, 0x03B1, 0x03B2, 0x03C7, 0x03B4, 0x03B5, 0x03C6, 0x03B3, // 60
    0x03B7, 0x03B9, 0x03D5, 0x03BA, 0x03BB, 0x03BC, 0x03BD, 0x03BF, // 68
    0x03C0, 0x03B8, 0x03C1, 0x03C3, 0x03C4, 0x03C5, 0x03D6, 0x03C9, // 70
    0x03BE, 0x03C8, 0x03B6, 0x007B, 0x007C, 0x007D, 0x223C, 0x0000, // 78
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, // 80
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, // 88
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, // 90
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, // 98
    0x20AC, 0x03D2, 0x2032, 0x2264, 0x2044, 0x221E, 0x0192, 0x2663, // A0
    0x2666, 0x2665, 0x2660, 0x2194, 0x2190, 0x2191, 0x2192, 0x2193, // A8
    0x00B0, 0x00B1, 0x2033, 0x2265, 0x00D7, 0x221D, 0x2202, 0x2022, // B0
    0x00F7, 0x2260, 0x2261, 0x2248, 0x2026, 0x23D0, 0x23AF, 0x21B5, // B8
    0x2135, 0x2111, 0x211C, 0x2118, 0x2297, 0x2295, 0x2205, 0x2229, // C0
    0x222A, 0x2283, 0x2287, 0x2284, 0x2282, 0x2286, 0x2208, 0x2209, // C8
    0x2220, 0x2207, 0x00AE, 0x00A9, 0x2122, 0x220F, 0x221A, 0x22C5, // D0
    0x00AC, 0x2227, 0x2228, 0x21D4, 0x21D0, 0x21D1, 0x21D2, 0x21D3, // D8
    0x25CA, 0x2329, 0x00AE, 0x00A9, 0x2122, 0x2211, 0x239B, 0x239C, // E0
    0x239D, 0x23A1, 0x23A2, 0x23A3, 0x23A7, 0x23A8, 0x23A9, 0x23AA, // E8
    0x0000, 0x232A, 0x222B, 0x2320, 0x23AE, 0x2321, 0x239E, 0x239F, // F0
    0x23A0, 0x23A4, 0x23A5, 0x23A6, 0x23AB, 0x23AC, 0x23AD, 0x0000, // F8
};

// What the public charts of Wingdings show at the codes widely used (bullets, checks, arrows,
// circled digits, a few pictures).
const std::pair<uint8_t, uint16_t> kWingdingsToUnicode[] = {
    {0x20, 0x0020}, {0x21, 0x270F}, {0x22, 0x2702}, {0x23, 0x2701}, {0x28, 0x260E}, {0x2A, 0x2709}, {0x36, 0x231B},
    {0x37, 0x2328}, {0x3E, 0x2707}, {0x3F, 0x270D}, {0x41, 0x270C}, {0x45, 0x261C}, {0x46, 0x261E}, {0x47, 0x261D},
    {0x48, 0x261F}, {0x4A, 0x263A}, {0x4C, 0x2639}, {0x4E, 0x2620}, {0x51, 0x2708}, {0x52, 0x263C}, {0x54, 0x2744},
    {0x56, 0x271E}, {0x58, 0x2720}, {0x59, 0x2721}, {0x5A, 0x262A}, {0x5B, 0x262F}, {0x5D, 0x2638}, {0x5E, 0x2648},
    {0x5F, 0x2649}, {0x60, 0x264A}, {0x61, 0x264B}, {0x62, 0x264C}, {0x63, 0x264D}, {0x64, 0x264E}, {0x65, 0x264F},
    {0x66, 0x2650}, {0x67, 0x2651}, {0x68, 0x2652}, {0x69, 0x2653}, {0x6C, 0x25CF}, {0x6D, 0x274D}, {0x6E, 0x25A0},
    {0x6F, 0x25A1}, {0x71, 0x2751}, {0x72, 0x2752}, {0x73, 0x2B27}, {0x74, 0x29EB}, {0x75, 0x25C6}, {0x76, 0x2756},
    {0x77, 0x2B25}, {0x78, 0x2327}, {0x7A, 0x2318}, {0x7D, 0x275D}, {0x7E, 0x275E}, {0x80, 0x24EA}, {0x81, 0x2460},
    {0x82, 0x2461}, {0x83, 0x2462}, {0x84, 0x2463}, {0x85, 0x2464}, {0x86, 0x2465}, {0x87, 0x2466}, {0x88, 0x2467},
    {0x89, 0x2468}, {0x8A, 0x2469}, {0x8B, 0x24FF}, {0x8C, 0x2776}, {0x8D, 0x2777}, {0x8E, 0x2778}, {0x8F, 0x2779},
    {0x90, 0x277A}, {0x91, 0x277B}, {0x92, 0x277C}, {0x93, 0x277D}, {0x94, 0x277E}, {0x95, 0x277F}, {0xA7, 0x25AA},
    {0xA8, 0x25FB}, {0xAB, 0x2605}, {0xD8, 0x27A2}, {0xEF, 0x21E6}, {0xF0, 0x21E8}, {0xF1, 0x21E7}, {0xF2, 0x21E9},
    {0xFB, 0x2717}, {0xFC, 0x2714}, {0xFD, 0x2612}, {0xFE, 0x2611},
};

// The characters of MT Extra that formula editors use most: the ellipses, h-bar and script l.
const std::pair<uint8_t, uint16_t> kMtExtraToUnicode[] = {
    {0x20, 0x0020}, {0x4B, 0x2026}, {0x4C, 0x22EF}, {0x4D, 0x22EE},
    {0x4E, 0x22F0}, {0x4F, 0x22F1}, {0x68, 0x210F}, {0x6C, 0x2113},
};

// Other: a symbol font whose encoding is not known here (Webdings).
enum class SymbolEncoding { None, Symbol, Wingdings, MtExtra, Other };

SymbolEncoding EncodingOf(const TLogFont& font)
{
    const std::string f = Lower(font.FaceName);
    if (f.rfind("wingdings", 0) == 0)
        return SymbolEncoding::Wingdings;
    if (f == "webdings")
        return SymbolEncoding::Other;
    if (f == "mt extra")
        return SymbolEncoding::MtExtra;
    if (f == "symbol" || font.CharSet == SYMBOL_CHARSET)
        return SymbolEncoding::Symbol;
    return SymbolEncoding::None;
}

uint32_t FromTable(const std::pair<uint8_t, uint16_t>* table, size_t n, uint32_t code)
{
    for (size_t i = 0; i < n; ++i)
        if (table[i].first == code)
            return table[i].second;
    return 0;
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
    if (f == "symbol" || f == "mt extra" || f.rfind("wingdings", 0) == 0 || f == "webdings")
        return "DejaVu Sans";
    if (f == "ms sans serif" || f == "arial" || f == "ff_arial" || f == "ff_swiss" || f == "helvetica")
        return "Liberation Sans";
    if (pitch == fpFixed)
        return "Liberation Mono";
    return "Liberation Sans";
}

bool IsSymbolFont(const TLogFont& font) { return EncodingOf(font) != SymbolEncoding::None; }

std::string SymbolTextToUnicode(const TLogFont& font, const std::string& text)
{
    const SymbolEncoding encoding = EncodingOf(font);
    if (encoding == SymbolEncoding::None)
        return text;
    std::string out;
    out.reserve(text.size() * 3);
    for (size_t i = 0; i < text.size();) {
        // One character for each lead byte, as the text is measured and spaced.
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        const size_t len = std::min(text.size() - i, Utf8SequenceLength(lead));
        uint32_t c = lead;
        bool valid = len == 1 ? lead < 0x80 : len == 2 || len == 3;
        if (len == 2)
            c = lead & 0x1F;
        else if (len == 3)
            c = lead & 0x0F;
        for (size_t k = 1; k < len && valid; ++k) {
            const unsigned char b = static_cast<unsigned char>(text[i + k]);
            valid = (b & 0xC0) == 0x80;
            c = (c << 6) | (b & 0x3F);
        }
        // The font's own codes come as themselves (text from bytes) or in the private-use range
        // F020-F0FF that Windows gives a symbol font's codes in Unicode text.
        if (valid && c >= 0xF020 && c <= 0xF0FF)
            c -= 0xF000;
        uint32_t mapped = 0;
        if (valid && c >= 0x20 && c <= 0xFF) {
            switch (encoding) {
            case SymbolEncoding::Symbol: mapped = kSymbolToUnicode[c - 0x20]; break;
            case SymbolEncoding::Wingdings:
                mapped = FromTable(kWingdingsToUnicode, std::size(kWingdingsToUnicode), c);
                break;
            case SymbolEncoding::MtExtra: mapped = FromTable(kMtExtraToUnicode, std::size(kMtExtraToUnicode), c); break;
            case SymbolEncoding::None:
            case SymbolEncoding::Other: break;
            }
            // A code the table has no character for: a Symbol code shows nothing, as a
            // character the font lacks; a code of another symbol font, whose character is not
            // known here, a white square rather than a letter it does not mean.
            if (mapped == 0)
                mapped = c == 0x20 || encoding == SymbolEncoding::Symbol ? 0x20 : 0x25A1;
        }
        if (mapped != 0)
            AppendUtf8(out, mapped);
        else
            out.append(text, i, len);
        i += len;
    }
    return out;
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
