#pragma once
// The plot-file converter's stroke font: single-line characters as pen plotters draw labels,
// for the printable ASCII characters. A character lies in a cell 4 units wide with its
// baseline at 0, capitals and digits 6 units high, lower-case letters 4 with descenders to -2.

#include <string>
#include <vector>

namespace hpgl {

struct GlyphPoint {
    double x = 0, y = 0;
};

// The polylines of a character in cell units; a character the font lacks is drawn as "?".
const std::vector<std::vector<GlyphPoint>>& StrokeGlyph(char c);

} // namespace hpgl
