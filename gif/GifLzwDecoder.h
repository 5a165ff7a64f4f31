#pragma once
// The LZW decoder of GIF image data. It pulls codes from the data sub-blocks of the stream only
// as far as the pixels need them, stores one colour index a pixel (rows top to bottom, also for
// interlaced data) and leaves the stream just after the image data when the data is whole.

#include "platform/base/Streams.h"

#include <cstdint>
#include <functional>
#include <string>

using TGifWarningSink = std::function<void(const std::string&)>;

// Decodes the image data that starts at the stream position (the minimum code size byte) into
// pixels, width x height bytes; pixels the data does not reach get fill, also when decoding
// fails. Malformed data gives warnings through warn; a table that cycles or a minimum code size
// above 11 raises GIFException.
void DecodeGifRaster(TStream& stream, uint8_t* pixels, int width, int height, bool interlaced, uint8_t fill,
                     const TGifWarningSink& warn);
// The same over pixels that hold the fill value already: what the data does not reach is left
// untouched (so zeroed memory that the data never reaches is never written).
void DecodeGifRasterOverFill(TStream& stream, uint8_t* pixels, int width, int height, bool interlaced, uint8_t fill,
                             const TGifWarningSink& warn);
