#pragma once
// The plot-file converter's reader: HP-GL and HP-GL/2 as real plot files write them, turned
// into pen strokes in plotter units.
//
// Accepted: commands in either case, with or without ";" terminators, parameters separated by
// commas or blanks, decimals and signs. IN DF IP IR SC IW RO PA PR PU PD SP PE CI AA AR AT RT
// EA ER RA RR EW WG PM EP FP BZ BR LT, labels (LB with DT, DI, DR, SI, SR, SL, LO, CP) drawn in
// a stroke font. Device-control escapes (ESC . ...), PCL escapes (ESC E, ESC % ...,
// data-carrying ESC * ... W) and PJL lines are skipped; other commands are read over.
//
// Bounded against hostile input: coordinates are clamped, curves and polygons have a step
// budget, and the whole result has a size cap.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace hpgl {

struct Point {
    double x = 0, y = 0;
};

// A run of connected drawn segments with one pen: the plot's points first to first + count - 1.
struct Stroke {
    int pen = 1;
    size_t first = 0, count = 0; // at least two points
};

struct Plot {
    std::vector<Point> points; // of all strokes, one stroke after the other
    std::vector<Stroke> strokes;
    bool truncated = false; // the cap on strokes was reached
};

// Reads a whole plot file's bytes. A file that is no text, such as a program file (control
// bytes between its commands, or zero bytes before its end), holds no plot: the plot is empty.
Plot Read(std::string_view bytes);

// The plotter viewer's dialect: "IN;", then "SPn;", "PU x,y;" and "PD x,y,...;" with absolute
// integer plotter units (moved so that no coordinate is negative), "PU;SP0;" at the end. Empty
// when the plot draws nothing. The strokes stop after the first command that takes the text past
// maxBytes (the closing "PU;SP0;" still follows), so that a reader of the first maxBytes bytes
// sees that more followed.
std::string WriteDialect(const Plot& plot, size_t maxBytes = SIZE_MAX);

// Where text is written a piece at a time.
class TextTarget {
public:
    virtual ~TextTarget() = default;
    virtual void Write(const char* bytes, size_t n) = 0;
    // Drops what was written: the text starts again.
    virtual void Restart() = 0;
};

// WriteDialect(Read(bytes), maxBytes), written to target as the plot is read, without holding
// its strokes. False, with nothing written, when the plot draws nothing.
bool ConvertToDialect(std::string_view bytes, size_t maxBytes, TextTarget& target);

// The most bytes of a plot that the plotter viewer's loader reads.
constexpr size_t ViewerPlotBytes = 1023999;

} // namespace hpgl
