#pragma once
// Fonts: logical font description, the face-name mapping onto the installed Liberation fonts,
// metrics and the rendering of a text run into a coverage mask. Qt does the font work, in the text
// library (platform_graphics); nothing of Qt shows through this header. A program linked to the
// graphics core alone (platform_graphics_core) has no font engine: measuring or drawing text
// there throws EInvalidOperation.

#include "platform/base/Types.h"

#include <cstdint>
#include <string>
#include <vector>

enum TFontPitch { fpDefault, fpVariable, fpFixed };

constexpr int FW_NORMAL = 400;
constexpr int FW_BOLD = 700;
constexpr BYTE ANSI_CHARSET = 0;
constexpr BYTE DEFAULT_CHARSET = 1;
constexpr BYTE SYMBOL_CHARSET = 2;
constexpr BYTE OEM_CHARSET = 255;

// A font as a device context sees it (LOGFONT), sizes in device pixels.
struct TLogFont {
    std::string FaceName = "MS Sans Serif";
    // > 0: cell height (ascent + descent); < 0: character (em) height; 0: a default of 16.
    int Height = -11;
    int Width = 0;      // average character width, 0 = natural
    int Escapement = 0; // tenths of a degree, counter-clockwise
    int Weight = FW_NORMAL;
    bool Italic = false;
    bool Underline = false;
    bool StrikeOut = false;
    BYTE CharSet = DEFAULT_CHARSET;
    TFontPitch Pitch = fpDefault;
    friend bool operator==(const TLogFont&, const TLogFont&) = default;
};

// The installed family used for a face name: "MS Sans Serif", "Arial", "FF_ARIAL" and unknown
// proportional faces -> "Liberation Sans"; "Times New Roman", "FF_ROMAN" -> "Liberation Serif";
// "Courier New", "Courier" and fixed-pitch requests -> "Liberation Mono".
// Symbol fonts ("Symbol", "MT Extra", "Wingdings", "Webdings") -> "DejaVu Sans", which has
// their characters in Unicode (Greek, mathematical signs, bracket pieces, dingbats).
std::string MapFontFace(const std::string& faceName, TFontPitch pitch = fpDefault);

// A font whose text is in a symbol font's own encoding: SYMBOL_CHARSET, or a symbol font's face.
bool IsSymbolFont(const TLogFont& font);
// The characters a text in a symbol font means, in Unicode: each of the font's codes (a
// character up to U+00FF, or in the private-use range U+F020-U+F0FF) becomes the character of the
// Symbol, Wingdings or MT Extra encoding, one for one, so that advances still match. Text in
// any other font, and characters outside those codes, stay as they are.
std::string SymbolTextToUnicode(const TLogFont& font, const std::string& text);

struct TTextMetric {
    int Height = 0; // ascent + descent: the cell height
    int Ascent = 0;
    int Descent = 0;
    int InternalLeading = 0; // cell height - em height
    int ExternalLeading = 0;
    int AveCharWidth = 0;
    int MaxCharWidth = 0;
};

// The host's font configuration read on a thread of its own while the program shows its main
// window, which needs no fonts to be mapped: the map does not wait for it. Once the message loop
// is about to run (ApplicationReadyForFonts), the reader also fills the toolkit's font database.
// The first font of any thread waits for the reader (WaitForFonts), and so does the end of the
// message loop; a font asked for before the reader started reads the configuration itself and no
// reader starts. Reading it (the configuration files, the font caches and the list of the host's
// fonts) is most of what a program's first text costs. All three are in the text library only.
void StartReadingFonts();
void ApplicationReadyForFonts();
void WaitForFonts();

TTextMetric GetFontMetrics(const TLogFont& font);
// Width and cell height of a single-line text (no escapement applied).
TSize GetTextExtent(const TLogFont& font, const std::string& text);
// The advance of each character (UTF-8 code point) of a text set in font without spacing of its
// own, measured in one pass over the text.
std::vector<int> GetTextAdvances(const TLogFont& font, const std::string& text);

// A rendered text run: one byte a pixel (non-zero = ink), rows top-down. (OriginX, OriginY) is
// the position of the text's reference point (left end of the baseline before rotation) in
// the mask. dx, when given, holds the advance of each character (UTF-8 code points).
struct TTextMask {
    int Width = 0;
    int Height = 0;
    int OriginX = 0;
    int OriginY = 0;
    std::vector<uint8_t> Ink;
    // The unrotated text cell (for opaque backgrounds), relative to the origin: left, top
    // (= -ascent), right (= advance), bottom (= descent).
    TRect Cell;
};
// window, when given, is the part of the mask (relative to the origin, unrotated device axes)
// that can reach the device: only that part is rendered, however large the run.
TTextMask RenderTextMask(const TLogFont& font, const std::string& text, const int* dx = nullptr,
                         const TRect* window = nullptr);
// The text cell alone (as TTextMask::Cell), without rendering.
TRect TextCell(const TLogFont& font, const std::string& text, const int* dx = nullptr);

// The glyph outlines of a text run as closed polygons (curves flattened), for devices that draw
// text as strokes. Coordinates are relative to the reference point as in TTextMask (left end of
// the baseline, y down) with the escapement applied; dx as in RenderTextMask.
struct TFloatPoint {
    double X = 0;
    double Y = 0;
};
std::vector<std::vector<TFloatPoint>> TextOutlines(const TLogFont& font, const std::string& text,
                                                   const int* dx = nullptr);
