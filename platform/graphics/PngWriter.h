#pragma once
// A bitmap as a PNG file (8-bit RGB, no interlacing), for other programs that read pictures from
// the clipboard as PNG. The image data is stored without compression: the clipboard holds it
// only while it is offered, and a stored block costs no time to make.

#include <cstdint>
#include <vector>

class TBitmap;

std::vector<uint8_t> EncodePng(const TBitmap& bitmap);
