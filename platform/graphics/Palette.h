#pragma once
// Logical palettes. A palette is an immutable list of up to 256 colours shared through HPALETTE
// (a shared pointer; nullptr is "no palette"). Nearest-colour lookup goes through a 5:5:5 inverse
// table whose cells are filled as colours ask for them, refined so that a colour that is exactly
// in the palette always finds its own entry.

#include "platform/graphics/Colors.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class TPalette {
public:
    TPalette() = default;
    explicit TPalette(std::vector<TPaletteEntry> entries);
    TPalette(const TPaletteEntry* entries, int count);

    int Count() const { return int(entries_.size()); }
    const std::vector<TPaletteEntry>& Entries() const { return entries_; }
    const TPaletteEntry& Entry(int index) const { return entries_.at(size_t(index)); }
    TColor Color(int index) const { return EntryToColor(Entry(index)); }
    // The entries as colour-table quads (blue, green, red, 0).
    std::vector<TRGBQuad> Quads() const;

    // Index of the nearest entry (squared RGB distance), through the inverse table; -1 for an
    // empty palette. Exact entries map to themselves (the first of equal ones).
    int NearestIndex(int r, int g, int b) const;
    int NearestIndex(TColor color) const;
    // Exact search, no table: the first entry equal to the colour, or -1.
    int IndexOf(TColor color) const;

    friend bool operator==(const TPalette& a, const TPalette& b) { return a.entries_ == b.entries_; }

private:
    void BuildInverse() const;
    int SearchNearest(int r, int g, int b) const;

    std::vector<TPaletteEntry> entries_;
    mutable std::once_flag inverseOnce_;
    // 32768 cells, 5 bits a component (r<<10|g<<5|b): 0 not looked up yet, kAmbiguousCell for a
    // cell that holds entries of its own, else the answer's index + 1. A cell is filled by the
    // first lookup that needs it; threads that fill one at once store the same answer.
    mutable std::unique_ptr<std::atomic<uint16_t>[]> inverse_;
    static constexpr uint16_t kAmbiguousCell = 0xFFFF;
};

using HPALETTE = std::shared_ptr<const TPalette>;

HPALETTE CreatePalette(std::vector<TPaletteEntry> entries);
HPALETTE CreatePalette(const TPaletteEntry* entries, int count);
HPALETTE CreatePaletteFromQuads(const TRGBQuad* quads, int count);
// Copies up to count entries from start; returns how many were copied (0 for no palette).
int GetPaletteEntries(const HPALETTE& palette, int start, int count, TPaletteEntry* out);

// The fixed palettes. The same objects are returned on every call.
// 1 bit: black, white.
HPALETTE MonochromePalette();
// 4 bits: the 16 VGA colours in VGA order (black, maroon, green, olive, navy, purple, teal,
// silver, gray, red, lime, yellow, blue, fuchsia, aqua, white).
HPALETTE VGAPalette();
// 8 bits: the halftone palette. Entries 0..215 are the 6x6x6 cube (index = 36 r + 6 g + b with
// levels 0, 51, 102, 153, 204, 255); entries 216..255 are the 40 grays i * 255 / 45 (rounded)
// for i = 1..44 that are not cube grays, so together with the cube they form a 46-step ramp.
HPALETTE HalftonePalette();
// The stock 20 colours of the system palette (the default palette of a device context).
HPALETTE StockPalette20();
// 8-bit gray ramp (entry i = gray i), used for grayscale JPEG output.
HPALETTE GrayPalette256();
// The fixed palette for a bit count: 1 -> monochrome, 4 -> VGA, 8 -> halftone; else nullptr.
HPALETTE FixedPaletteForBits(int bits);
