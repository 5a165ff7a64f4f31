#pragma once
// Colour reduction of the GIF codec: a frame holds at most 256 colours, so a deeper bitmap is
// mapped to a palette. This unit holds the palette makers, the colour lookups that map a colour
// to a palette index, the octree quantizer and ReduceBitmapColors, which puts them together with
// a ditherer.

#include "gif/GifDither.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Palette.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

enum TGifColorReduction : uint8_t {
    crNone = 0,         // a 24-bit copy
    crSystem20 = 1,     // the stock 20-colour palette
    crHalftone = 2,     // the platform's halftone palette
    crGray4 = 3,        // grays 0, 128, 192, 255
    crMonochrome = 4,   // black and white
    crGray256 = 5,      // 256 grays
    crWebSafe = 6,      // the 6x6x6 cube of 216 colours
    crOctree = 7,       // an octree palette of 2^bits colours
    crOctreeSystem = 8, // 236 octree colours between the 20 system colours
    crGivenPalette = 9, // the caller's palette
};

// ---- palettes ---------------------------------------------------------------------------

// Entry 36 r + 6 g + b is (51 r, 51 g, 51 b).
HPALETTE MakeWebSafePalette();
HPALETTE MakeGray256Palette();
HPALETTE MakeBlackWhitePalette();
HPALETTE MakeGray4Palette();
HPALETTE MakeHalftonePalette();

// Rows of 24-bit pixels (blue, green, red), row 0 at the top.
struct TPixelRows {
    int Width = 0;
    int Height = 0;
    std::function<const uint8_t*(int row)> Row;
};

// The octree's colours of the pixels. The palette has maxColors entries (256 with system
// colours: entries 0..9 and 246..255 are the stock colours, 236 octree colours between);
// entries that the picture's colours do not fill are black.
HPALETTE MakeOctreePalette(const TPixelRows& rows, int maxColors, int colorBits, bool withSystemColors);
// The same for a bitmap, which is converted to 24 bits per pixel for it.
HPALETTE MakeOctreePaletteOfBitmap(TBitmap& bitmap, int maxColors, int colorBits, bool withSystemColors);

// ---- colour lookups ---------------------------------------------------------------------

class TColorLookup {
public:
    virtual ~TColorLookup() = default;
    // The number of indices the lookup can return.
    int ColorCount() const { return colorCount_; }
    // The palette index for a colour; the out colour is that entry's colour.
    virtual int MapColor(int red, int green, int blue, BYTE& outRed, BYTE& outGreen, BYTE& outBlue) = 0;

protected:
    int colorCount_ = 0;
};

// Nearest entry by the sum of channel differences, remembered for every 5:5:5 cell: every
// colour of a cell gets the answer found for the first colour of that cell looked up.
class TFastColorLookup : public TColorLookup {
public:
    explicit TFastColorLookup(const HPALETTE& palette);
    int MapColor(int red, int green, int blue, BYTE& outRed, BYTE& outGreen, BYTE& outBlue) override;

    static int KeyOf(int red, int green, int blue) { return (red >> 3) | ((green >> 3) << 5) | ((blue >> 3) << 10); }

private:
    int Search(int red, int green, int blue) const;

    std::vector<TPaletteEntry> entries_;
    std::vector<int16_t> inverse_; // 32768 cells; -1 marks an empty cell
};

// The 216-colour cube of MakeWebSafePalette; each channel goes to its nearest level.
class TWebSafeColorLookup : public TColorLookup {
public:
    explicit TWebSafeColorLookup(const HPALETTE& = nullptr) { colorCount_ = 216; }
    int MapColor(int red, int green, int blue, BYTE& outRed, BYTE& outGreen, BYTE& outBlue) override;
};

// Gray (77 r + 150 g + 29 b) shr 8 of MakeGray256Palette.
class TGrayScaleLookup : public TColorLookup {
public:
    explicit TGrayScaleLookup(const HPALETTE& = nullptr) { colorCount_ = 256; }
    int MapColor(int red, int green, int blue, BYTE& outRed, BYTE& outGreen, BYTE& outBlue) override;
};

// White when 77 r + 150 g + 29 b exceeds 32512, else black (MakeBlackWhitePalette).
class TMonochromeLookup : public TColorLookup {
public:
    explicit TMonochromeLookup(const HPALETTE& = nullptr) { colorCount_ = 2; }
    int MapColor(int red, int green, int blue, BYTE& outRed, BYTE& outGreen, BYTE& outBlue) override;
};

// ---- octree -----------------------------------------------------------------------------

class TColorQuantizer {
public:
    TColorQuantizer(int maxColors, int colorBits);
    ~TColorQuantizer();
    TColorQuantizer(const TColorQuantizer&) = delete;
    TColorQuantizer& operator=(const TColorQuantizer&) = delete;

    // Adds every pixel, merging the deepest node whenever there are more leaves than colours.
    void AddPixels(const TPixelRows& rows);
    // Writes one entry (blue, green, red, 0) per leaf, depth first; returns how many.
    int FillColorTable(TRGBQuad* entries);
    int LeafCount() const { return leafCount_; }

private:
    struct TOctreeNode {
        bool Leaf = false;
        // Sums are 64 bits wide: a leaf of a large picture counts billions of channel steps.
        int64_t PixelCount = 0;
        int64_t RedSum = 0;
        int64_t GreenSum = 0;
        int64_t BlueSum = 0;
        TOctreeNode* Next = nullptr;
        TOctreeNode* Child[8] = {};
    };

    void InsertColor(int red, int green, int blue);
    // False when no node is left to merge.
    bool MergeDeepestNode();
    void CollectLeaves(const TOctreeNode* node, TRGBQuad*& out, int& n) const;
    void FreeTree(TOctreeNode* node);

    TOctreeNode* root_ = nullptr;
    int leafCount_ = 0;
    TOctreeNode* reducible_[8] = {};
    int maxColors_;
    int colorBits_;
};

// ---- reduction --------------------------------------------------------------------------

// The palette a reduction method uses for these pixels (given only for crGivenPalette, bits only
// for crOctree); nullptr for crNone and methods above crGivenPalette.
HPALETTE MakeReductionPalette(const TPixelRows& rows, TGifColorReduction reduction, const HPALETTE& given, int bits);
// The lookup a reduction method uses over its palette; nullptr where there is none.
std::unique_ptr<TColorLookup> CreateColorLookup(TGifColorReduction reduction, const HPALETTE& palette);

// A reduction ready to run over rows: the method's palette, its lookup and the ditherer.
struct TGifReduction {
    HPALETTE Palette;
    std::unique_ptr<TColorLookup> Lookup;
    std::unique_ptr<TDitherEngine> Ditherer;
    // False for crNone, a method above crGivenPalette, a palette without entries or a mode
    // above dtBurkes: there is nothing to run.
    bool Ready() const { return Ditherer != nullptr; }
};
TGifReduction PrepareReduction(const TPixelRows& rows, TGifColorReduction reduction, TGifDitherMode dither,
                               const HPALETTE& given, int bits);
// Maps every pixel to an index through the ditherer, row by row from the top, each row in the
// direction the ditherer walks, and stores it at the same column of targetRow(row).
void DitherRows(const TPixelRows& rows, TDitherEngine& ditherer, const std::function<uint8_t*(int row)>& targetRow);

// A new bitmap: crNone gives a 24-bit copy of the source; every other method converts the
// source to 24 bits per pixel and gives an 8-bit bitmap whose colour table is the method's
// palette. A method above crGivenPalette, a dither mode above dtBurkes or an empty palette give
// an empty bitmap.
std::unique_ptr<TBitmap> ReduceBitmapColors(TBitmap& source, TGifColorReduction reduction, TGifDitherMode dither,
                                            const HPALETTE& palette, int bits);
