/*
 * Each MapPixel corrects the incoming colour by the error gathered for its cell. It then maps that
 * colour through the lookup, which also moves the column on, and spreads the difference to cells
 * not yet visited. Callers must call MapPixel or SkipPixel once per pixel and NextRow between
 * rows, because the column, direction and error buffers advance only with those calls.
 * Floyd-Steinberg reuses a single error row plus three per-channel registers. The kernel ditherers
 * keep a ring of rows and a tap table.
 */
#include "gif/GifDither.h"

#include "gif/GifColorReduction.h"

#include <algorithm>

namespace {

// value + error / divisor, rounded; the division truncates towards zero as the integer
// arithmetic of the kernels expects.
inline int Corrected(int value, int error, int divisor)
{
    // With divisor 16, error 24 gives 100 + (24 + 8) / 16 = 102, and error -24 gives 100 + (-16) /
    // 16 = 99; the result is then clamped to 0..255.
    int v = value + (error + divisor / 2) / divisor;
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}

} // namespace

// ---- nearest ----------------------------------------------------------------------------

TDitherEngine::TDitherEngine(int width, TColorLookup* lookup) : lookup_(lookup), width_(width) {}

int TDitherEngine::Lookup(int red, int green, int blue, BYTE& outRed, BYTE& outGreen, BYTE& outBlue)
{
    int index = lookup_->MapColor(red, green, blue, outRed, outGreen, outBlue);
    AdvanceColumn();
    return index;
}

int TDitherEngine::MapPixel(int red, int green, int blue, BYTE& outRed, BYTE& outGreen, BYTE& outBlue)
{
    return Lookup(red, green, blue, outRed, outGreen, outBlue);
}

void TDitherEngine::NextRow()
{
    direction_ = -direction_;
    // For width 5, the row after a left-to-right one starts at column 4 and runs down to 0.
    column_ = direction_ > 0 ? 0 : width_ - 1;
}

// ---- Floyd-Steinberg --------------------------------------------------------------------

TFloydSteinbergDitherer::TFloydSteinbergDitherer(int width, TColorLookup* lookup)
    : TDitherEngine(width, lookup), errors_(size_t(std::max(width, 0) + 2) * 3, 0)
{
    ResetPointer();
}

void TFloydSteinbergDitherer::ResetPointer()
{
    // One entry behind the row's first column in the scan direction.
    pointer_ = direction_ > 0 ? 0 : width_ + 1;
}

int TFloydSteinbergDitherer::MapPixel(int red, int green, int blue, BYTE& outRed, BYTE& outGreen, BYTE& outBlue)
{
    // here is the entry of the previous pixel's column and current the entry of this column.
    // current still holds what the row above left for this cell, since this row writes only behind
    // the scan.
    int* here = &errors_[size_t(pointer_) * 3];
    const int* current = &errors_[size_t(pointer_ + direction_) * 3];
    const int in[3] = {red, green, blue};
    int value[3];
    for (int ch = 0; ch < 3; ++ch)
        value[ch] = Corrected(in[ch], carried_[ch] + current[ch], 16);
    int index = Lookup(value[0], value[1], value[2], outRed, outGreen, outBlue);
    const int out[3] = {outRed, outGreen, outBlue};
    for (int ch = 0; ch < 3; ++ch) {
        int e = value[ch] - out[ch];
        // The cell below the previous pixel is complete now: 1/16 from the pixel before it,
        // 5/16 from above, 3/16 from this pixel.
        here[ch] = belowBefore_[ch] + 3 * e;
        // The registers roll along the row: after pixel k, below_ holds e(k) for its 1/16 share,
        // and belowBefore_ holds e(k-1) + 5 e(k), awaiting 3/16 from pixel k+1.
        belowBefore_[ch] = below_[ch] + 5 * e;
        below_[ch] = e;
        carried_[ch] = 7 * e;
    }
    pointer_ += direction_;
    return index;
}

void TFloydSteinbergDitherer::NextRow()
{
    // After the last pixel, the pointer sits on that pixel's column entry, whose cell below only
    // lacks this final store. Clearing the registers keeps any error from crossing into the next
    // row's first pixel.
    int* here = &errors_[size_t(pointer_) * 3];
    for (int ch = 0; ch < 3; ++ch) {
        here[ch] = belowBefore_[ch];
        carried_[ch] = below_[ch] = belowBefore_[ch] = 0;
    }
    TDitherEngine::NextRow();
    // Must follow the base NextRow, whose flipped direction it reads; leftward rows start at entry
    // width + 1, the right margin.
    ResetPointer();
}

void TFloydSteinbergDitherer::SkipPixel()
{
    // As a pixel without error: the cells around it get only what the others spread, and the
    // error carried along the row stops here.
    int* here = &errors_[size_t(pointer_) * 3];
    for (int ch = 0; ch < 3; ++ch) {
        here[ch] = belowBefore_[ch];
        belowBefore_[ch] = below_[ch];
        below_[ch] = 0;
        carried_[ch] = 0;
    }
    pointer_ += direction_;
    AdvanceColumn();
}

// ---- kernel ditherers -------------------------------------------------------------------

TKernelDitherer::TKernelDitherer(int width, TColorLookup* lookup, int rows, int margin, int divisor,
                                 std::vector<Tap> taps)
    : TDitherEngine(width, lookup),
      rows_(size_t(rows), std::vector<int>(size_t(std::max(width, 0) + 2 * margin) * 3, 0)), margin_(margin),
      divisor_(divisor), taps_(std::move(taps))
{
}

int TKernelDitherer::MapPixel(int red, int green, int blue, BYTE& outRed, BYTE& outGreen, BYTE& outBlue)
{
    const int* current = RowEntry(0, column_);
    const int in[3] = {red, green, blue};
    int value[3];
    for (int ch = 0; ch < 3; ++ch)
        value[ch] = Corrected(in[ch], current[ch], divisor_);
    // The kernel is placed at the column the pixel had before the lookup moved it on.
    const int column = column_;
    int index = Lookup(value[0], value[1], value[2], outRed, outGreen, outBlue);
    const int error[3] = {value[0] - outRed, value[1] - outGreen, value[2] - outBlue};
    SpreadError(column, error);
    return index;
}

void TKernelDitherer::SpreadError(int column, const int error[3])
{
    // A pixel mapped exactly gives nothing, so its taps are skipped.
    if (error[0] == 0 && error[1] == 0 && error[2] == 0)
        return;
    for (const Tap& tap : taps_) {
        // Offsets turn with the direction, so on a leftward row offset +1 lands at column - 1.
        // Each margin is as wide as the largest offset, so edge pixels write into margin entries
        // that are dropped when the row is cleared.
        int* entry = RowEntry(tap.row, column + tap.offset * direction_);
        entry[0] += tap.weight * error[0];
        entry[1] += tap.weight * error[1];
        entry[2] += tap.weight * error[2];
    }
}

void TKernelDitherer::NextRow()
{
    // The finished row, margins and all, is cleared and comes round again as the last row.
    std::fill(rows_.front().begin(), rows_.front().end(), 0);
    // After the rotation, the old row 1 is row 0, so what the kernel put one row down is read as
    // the current row.
    std::rotate(rows_.begin(), rows_.begin() + 1, rows_.end());
    TDitherEngine::NextRow();
}

// For every kernel here, the divisor equals the sum of the tap weights (Stucki 42, Sierra 32,
// Jarvis-Judice-Ninke 48, Stevenson-Arce 200, Burkes 32), so each pixel's whole error is passed
// on.
TStuckiDitherer::TStuckiDitherer(int width, TColorLookup* lookup)
    : T5by3Ditherer(width, lookup, 42,
                    {{0, 1, 8},
                     {0, 2, 4},
                     {1, -2, 2},
                     {1, -1, 4},
                     {1, 0, 8},
                     {1, 1, 4},
                     {1, 2, 2},
                     {2, -2, 1},
                     {2, -1, 2},
                     {2, 0, 4},
                     {2, 1, 2},
                     {2, 2, 1}})
{
}

TSierraDitherer::TSierraDitherer(int width, TColorLookup* lookup)
    : T5by3Ditherer(width, lookup, 32,
                    {{0, 1, 5},
                     {0, 2, 3},
                     {1, -2, 2},
                     {1, -1, 4},
                     {1, 0, 5},
                     {1, 1, 4},
                     {1, 2, 2},
                     {2, -1, 2},
                     {2, 0, 3},
                     {2, 1, 2}})
{
}

TJaJuNiDitherer::TJaJuNiDitherer(int width, TColorLookup* lookup)
    : T5by3Ditherer(width, lookup, 48,
                    {{0, 1, 7},
                     {0, 2, 5},
                     {1, -2, 3},
                     {1, -1, 5},
                     {1, 0, 7},
                     {1, 1, 5},
                     {1, 2, 3},
                     {2, -2, 1},
                     {2, -1, 3},
                     {2, 0, 5},
                     {2, 1, 3},
                     {2, 2, 1}})
{
}

// Offsets reach ±3, hence a margin of 3, and taps reach 3 rows down, hence four rows in the ring.
TSteveArcheDitherer::TSteveArcheDitherer(int width, TColorLookup* lookup)
    : TKernelDitherer(width, lookup, 4, 3, 200,
                      {{0, 2, 32},
                       {1, -3, 12},
                       {1, -1, 26},
                       {1, 1, 30},
                       {1, 3, 16},
                       {2, -2, 12},
                       {2, 0, 26},
                       {2, 2, 12},
                       {3, -3, 5},
                       {3, -1, 12},
                       {3, 1, 12},
                       {3, 3, 5}})
{
}

TBurkesDitherer::TBurkesDitherer(int width, TColorLookup* lookup)
    : TKernelDitherer(width, lookup, 2, 2, 32,
                      {{0, 1, 8}, {0, 2, 4}, {1, -2, 2}, {1, -1, 4}, {1, 0, 8}, {1, 1, 4}, {1, 2, 2}})
{
}

std::unique_ptr<TDitherEngine> CreateDitherer(TGifDitherMode mode, int width, TColorLookup* lookup)
{
    switch (mode) {
    case dtNearest: return std::make_unique<TDitherEngine>(width, lookup);
    case dtFloydSteinberg: return std::make_unique<TFloydSteinbergDitherer>(width, lookup);
    case dtStucki: return std::make_unique<TStuckiDitherer>(width, lookup);
    case dtSierra: return std::make_unique<TSierraDitherer>(width, lookup);
    case dtJarvisJudiceNinke: return std::make_unique<TJaJuNiDitherer>(width, lookup);
    case dtStevensonArce: return std::make_unique<TSteveArcheDitherer>(width, lookup);
    case dtBurkes: return std::make_unique<TBurkesDitherer>(width, lookup);
    }
    // A value outside the enumeration reaches here and yields no ditherer.
    return nullptr;
}
