#pragma once
// Error-diffusion ditherers: map the pixels of one image, row by row, to palette indices through
// a colour lookup, spreading each pixel's rounding error over pixels not yet mapped. Every
// ditherer scans serpentine: each row runs opposite to the one before, the first left to right.
// Errors are integers (weighted sums, 1/divisor of a colour step each) kept per channel in rows
// with margins, so that a kernel reaching past the image edge writes into the margins.

#include "platform/base/Types.h"

#include <cstdint>
#include <memory>
#include <vector>

class TColorLookup;

enum TGifDitherMode : uint8_t {
    dtNearest = 0,
    dtFloydSteinberg = 1,
    dtStucki = 2,
    dtSierra = 3,
    dtJarvisJudiceNinke = 4,
    dtStevensonArce = 5,
    dtBurkes = 6,
};

// The dtNearest ditherer: no error diffusion, only the serpentine walk.
class TDitherEngine {
public:
    // The lookup is not owned and must outlive the ditherer.
    TDitherEngine(int width, TColorLookup* lookup);
    virtual ~TDitherEngine() = default;
    TDitherEngine(const TDitherEngine&) = delete;
    TDitherEngine& operator=(const TDitherEngine&) = delete;

    // Maps the pixel at the current column and moves the column one step in the direction.
    virtual int MapPixel(int red, int green, int blue, BYTE& outRed, BYTE& outGreen, BYTE& outBlue);
    // Ends the row: the direction reverses and the column goes to the row's first pixel in it.
    virtual void NextRow();
    // Passes over the pixel at the current column: it takes no error and gives none (a
    // transparent pixel, whose colour is never seen), and the column moves on.
    virtual void SkipPixel() { AdvanceColumn(); }

    int Width() const { return width_; }
    int Direction() const { return direction_; }
    int Column() const { return column_; }
    bool InRow() const { return column_ >= 0 && column_ < width_; }

protected:
    void AdvanceColumn() { column_ += direction_; }
    int Lookup(int red, int green, int blue, BYTE& outRed, BYTE& outGreen, BYTE& outBlue);

    TColorLookup* lookup_;
    int width_;
    int direction_ = 1;
    int column_ = 0;
};

// Error rows per channel, interleaved: entry e of a row holds red, green, blue at 3e..3e+2.
class TFloydSteinbergDitherer : public TDitherEngine {
public:
    TFloydSteinbergDitherer(int width, TColorLookup* lookup);
    int MapPixel(int red, int green, int blue, BYTE& outRed, BYTE& outGreen, BYTE& outBlue) override;
    void NextRow() override;
    void SkipPixel() override;

private:
    void ResetPointer();

    // One row of width + 2 entries; column c is entry c + 1.
    std::vector<int> errors_;
    // Entry behind the current column in the scan direction.
    int pointer_ = 0;
    // Per channel: error carried to the next pixel, error for the cell below the previous pixel
    // and for the cell below the pixel before that.
    int carried_[3] = {};
    int below_[3] = {};
    int belowBefore_[3] = {};
};

// A ditherer whose kernel is a table of (row, offset along the scan, weight) taps over a fixed
// number of error rows that rotate as the image goes down.
class TKernelDitherer : public TDitherEngine {
public:
    struct Tap {
        int row;    // 0 the current row, 1 the next, ...
        int offset; // along the scan direction: +1 the next pixel in scan order
        int weight;
    };

    int MapPixel(int red, int green, int blue, BYTE& outRed, BYTE& outGreen, BYTE& outBlue) override;
    void NextRow() override;

protected:
    TKernelDitherer(int width, TColorLookup* lookup, int rows, int margin, int divisor, std::vector<Tap> taps);
    // Adds weight x error to the kernel's entries around the pixel's column.
    virtual void SpreadError(int column, const int error[3]);

    int* RowEntry(int row, int column) { return &rows_[size_t(row)][size_t(column + margin_) * 3]; }

    std::vector<std::vector<int>> rows_;
    int margin_;
    int divisor_;
    std::vector<Tap> taps_;
};

// The 5-by-3 kernels: three error rows of width + 4 entries.
class T5by3Ditherer : public TKernelDitherer {
protected:
    T5by3Ditherer(int width, TColorLookup* lookup, int divisor, std::vector<Tap> taps)
        : TKernelDitherer(width, lookup, 3, 2, divisor, std::move(taps))
    {
    }
};

class TStuckiDitherer : public T5by3Ditherer {
public:
    TStuckiDitherer(int width, TColorLookup* lookup);
};

class TSierraDitherer : public T5by3Ditherer {
public:
    TSierraDitherer(int width, TColorLookup* lookup);
};

class TJaJuNiDitherer : public T5by3Ditherer {
public:
    TJaJuNiDitherer(int width, TColorLookup* lookup);
};

// Four error rows of width + 6 entries.
class TSteveArcheDitherer : public TKernelDitherer {
public:
    TSteveArcheDitherer(int width, TColorLookup* lookup);
};

// Two error rows of width + 4 entries.
class TBurkesDitherer : public TKernelDitherer {
public:
    TBurkesDitherer(int width, TColorLookup* lookup);
};

// The ditherer of a mode; nullptr for a mode above dtBurkes.
std::unique_ptr<TDitherEngine> CreateDitherer(TGifDitherMode mode, int width, TColorLookup* lookup);
