#pragma once
// Red-green-blue samples, as scanners, TIFF files and most libraries deliver them, in the DIB's
// blue-green-red byte order.

#include <cstddef>
#include <cstdint>

// Writes `pixels` pixels of 8-bit red-green-blue samples from `rgb` as blue-green-red to `bgr`.
// The two may be the same row (the swap in place), but must not overlap otherwise.
void RgbToBgr(const uint8_t* rgb, uint8_t* bgr, size_t pixels);
