#pragma once
// Unit Plt2Dxf: turns an HPGL plot file into an ASCII DXF drawing. Every pen-down run becomes
// a POLYLINE, every circle a CIRCLE, each on a layer named after its pen ("PEN1", ...).
// Coordinates become millimetres (plotter units x 0.025); y is not flipped. The converter has
// a tokenizer of its own with a dialect of its own (PA, PD, PR, PU, CI, SP, XT, YT, SC; any
// command beginning with "A" ends a pen-down run), separate from the viewer's HPGL loader.

#include <cstdint>
#include <string>

// The share of the input read, a whole number followed by "%".
extern std::string PltToDxfProgress;
// 0 while a conversion runs, 1 otherwise; any other value written during a run cancels it.
extern uint8_t PltToDxfIdle;

// Converts the HPGL file into a DXF file at dxfPath. The drawing is written under a temporary
// name and takes dxfPath only when the conversion ran to its end, so a cancelled or failed
// conversion leaves no output (and an older file of that name as it was). EInOutError when the
// input cannot be read or the output cannot be written. The user interface runs every few
// milliseconds meanwhile (PlotMessagePump).
void ConvertPltToDxf(const std::string& hpglPath, const std::string& dxfPath);
