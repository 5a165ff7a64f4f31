#pragma once
// Uncompressed TIFF images (bilevel, grey, palette colour, RGB) to one bitmap. Every problem is
// reported through TiffMessage and the conversion goes on with the next directory, except after
// an invalid header and a bad or missing photometric interpretation.

#include "tiffconv/DibBitmap.h"
#include "tiffconv/ReadtiffTags.h"

class TFileStream;

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The colour tables of the next bitmap; the bitmap takes the low byte of each entry.
extern std::array<uint16_t, 256> PaletteRed;
extern std::array<uint16_t, 256> PaletteGreen;
extern std::array<uint16_t, 256> PaletteBlue;

// Where the converter's messages go: the program shows them in message boxes, tests collect
// them. Without a handler they are written to standard error.
using TTiffMessageHandler = std::function<void(const std::string&)>;
void SetTiffMessageHandler(TTiffMessageHandler handler);
void TiffMessage(const std::string& text);

// One directory's picture as the converter makes it: size, depth and colour table, and the
// strips whose bytes, one strip after the other, hold its rows (top row first, unpadded).
// An empty picture stands for a directory that leaves no result.
struct TTiffPicture {
    int Width = 0;
    int Height = 0;
    int BitCount = 0;
    bool Rgb = false;         // 24-bit samples stored red first; the bitmap holds blue first
    bool LowBitFirst = false; // 1-bit rows with the leftmost pixel in the lowest bit of each byte
    std::array<TRgbQuad, 256> Colors{};
    std::vector<TTiffStrip> Strips;
    std::vector<int64_t> StripStarts; // where each strip's bytes begin among all of them
    bool Empty() const { return Width == 0 || Height == 0; }
};
// The pictures of the directories that made or cleared a result, in chain order; the last one
// is the result, the one before it what is left should the last one's pixels not be readable.
using TTiffPictures = std::vector<TTiffPicture>;

// Checks the file's directories in chain order, with their messages, reading no pixels; adds
// their pictures to `results`.
void TiffPictures(const std::string& fileName, TTiffPictures& results);
// Converts the file's directories in chain order; the last one converted is the result.
void TiffToBitmap(const std::string& fileName, TDibBitmap& target);
// The same result written as a bitmap file, a block of rows at a time as they are read, so that
// no picture-sized buffer is needed. An empty result gives an empty file.
void WriteTiffBitmap(const std::string& fileName, const TTiffPictures& pictures, const std::string& bitmapFile);

void ReadBilevelImage(const std::string& fileName, const TGraphictiff& ifd, TTiffPictures& results);
void ReadGrayImage(const std::string& fileName, const TGraphictiff& ifd, TTiffPictures& results);
void ReadPaletteImage(const std::string& fileName, const TGraphictiff& ifd, TTiffPictures& results);
void ReadRgbImage(const std::string& fileName, const TGraphictiff& ifd, TTiffPictures& results);

void SetIdentityPalette();
void SetGrayPalette(int bits);
void SetBilevelPalette(uint32_t photometric);
void ReadColorMap(const std::string& fileName, const TGraphictiff& ifd, const TTiffEntry& colorMap);

// Rows `first` to `first + count - 1` of the picture, each padded to a multiple of 4 bytes,
// blue first and leftmost pixel in the highest bit, into `rows` (count padded rows), row
// `first` at the top or, with `bottomUp`, at the bottom as a bitmap file holds them; false
// after a short read (the file changed).
bool ReadTiffRows(TFileStream& file, const TTiffPicture& picture, int first, int count, uint8_t* rows,
                  std::vector<uint8_t>& scratch, bool bottomUp = false);
// The three sample sizes of an RGB image; false when they cannot be read.
bool ReadSampleBits(const std::string& fileName, const TGraphictiff& ifd, const TTiffEntry& bits, uint32_t out[3]);
