#pragma once
// Uncompressed TIFF images (bilevel, grey, palette colour, RGB) to one bitmap. Every problem is
// reported through TiffMessage and the conversion goes on with the next directory, except after
// an invalid header and a bad or missing photometric interpretation.

#include "tiffconv/DibBitmap.h"
#include "tiffconv/ReadtiffTags.h"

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

// Converts the file's directories in chain order; the last one converted is the result.
void TiffToBitmap(const std::string& fileName, TDibBitmap& target);

void ReadBilevelImage(const std::string& fileName, const TGraphictiff& ifd, TDibBitmap& target);
void ReadGrayImage(const std::string& fileName, const TGraphictiff& ifd, TDibBitmap& target);
void ReadPaletteImage(const std::string& fileName, const TGraphictiff& ifd, TDibBitmap& target);
void ReadRgbImage(const std::string& fileName, const TGraphictiff& ifd, TDibBitmap& target);

void SetIdentityPalette();
void SetGrayPalette(int bits);
void SetBilevelPalette(uint32_t photometric);
void ReadColorMap(const std::string& fileName, const TGraphictiff& ifd, const TTiffEntry& colorMap);

// All strips in strip order into one buffer; true when the strips could not be read whole
// (no strip table, a strip outside the file or a short read).
bool ReadStrips(const std::string& fileName, TPixelBuffer& buffer, const TGraphictiff& ifd);
// Cuts the buffer into `height` rows of `rowBytes` and pads each to a multiple of 4 bytes;
// false when the buffer does not hold that many rows.
bool PadRows(TPixelBuffer& buffer, int64_t rowBytes, int height);
void SwapRedBlue(uint8_t* buffer, int64_t pixelCount);
// The three sample sizes of an RGB image; false when they cannot be read.
bool ReadSampleBits(const std::string& fileName, const TGraphictiff& ifd, const TTiffEntry& bits,
                    uint32_t out[3]);
// False (after "Out Of Memory ") when the bitmap cannot be made; the target is then empty.
bool MakeDibBitmap(int width, int height, int bits, TDibBitmap& target, TPixelBuffer&& buffer);
