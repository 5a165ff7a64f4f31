#pragma once
// Helpers of frame drawing that the animation painter shares.

#include "platform/base/Types.h"

class TBitmap;
class TCanvas;
class TGifPicture;

// Extent of the logical screen; a screen of width or height 0 is taken from the frames, so
// that placing and tiling always have a size to work with (0 only for a picture without frames).
TSize GifScreenExtent(TGifPicture* image);

// Copies src of source into dest of target where the mask (at maskX, maskY, src's size) is 0
// and leaves the target where it is 1; stretched when the sizes differ. The target's text and
// background colours are restored afterwards.
bool BlitThroughMask(TCanvas& target, const TRect& dest, TBitmap& source, const TRect& src, const TBitmap& mask,
                     int maskX, int maskY);
