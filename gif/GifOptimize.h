#pragma once
// The frame optimiser's options, and the two frame operations it is built from: cropping a
// frame to its visible part, and turning pixels that repeat the previous frame transparent.
// TGifPicture::OptimizeFrames runs them over a whole picture.

#include <cstdint>

class TGifSubImage;

// A set of steps, stored in one byte.
using TGifOptimizeFlags = uint8_t;
constexpr TGifOptimizeFlags ofCrop = 1 << 0;          // crop transparent borders, drop emptied frames
constexpr TGifOptimizeFlags ofMerge = 1 << 1;         // hide pixels unchanged from the previous frame
constexpr TGifOptimizeFlags ofCleanup = 1 << 2;       // drop transparency, disposal and extensions that do nothing
constexpr TGifOptimizeFlags ofSortColorMaps = 1 << 3; // sort the colour tables by use
constexpr TGifOptimizeFlags ofReduceColors = 1 << 4;  // colour reduction (only checked)

namespace gifmsg {
inline constexpr const char* InvalidReductionMethod = "Invalid reduction method";
} // namespace gifmsg

// Crops a transparent frame to the smallest rectangle holding every pixel that is not its
// transparent index; a frame that is transparent everywhere is cleared. Nothing happens to a
// blank or opaque frame.
void TrimTransparentEdges(TGifSubImage& frame);

// Makes transparent every pixel of the frame that shows the same colour as the previous frame
// at the same place on the logical screen. An opaque frame gets a transparent index first (a
// colour added to its table, or one it can share); when none can be had, nothing changes.
void HideUnchangedPixels(TGifSubImage& frame, TGifSubImage* previous);
