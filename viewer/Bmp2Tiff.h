#pragma once
// The TIFF writer (unit Bmp2Tiff): one image, one uncompressed strip, little-endian, the image
// file directory at the end. 1-bit bitmaps are written bilevel, 4 and 8 bits as palette colour,
// 15, 16, 24 and 32 bits as RGB.

#include "platform/base/Streams.h"
#include "platform/graphics/Bitmap.h"

#include <string>

class TImage;

// Writes the bitmap as one TIFF file to a seekable stream positioned at its start.
// EInvalidGraphic "Cannot save an empty bitmap as TIFF" for an empty bitmap.
void WriteTiffToStream(TStream& Stream, const TBitmap& Bitmap);
// Writes the file under a temporary name beside it and renames it over FileName only when it is
// complete; on any failure the temporary file is removed, an existing FileName stays as it was,
// and the error reaches the caller.
void WriteTiffToFile(const std::string& FileName, const TBitmap& Bitmap);
// WriteTiffToFile with the bitmap of the image's picture.
void SaveAsTiff(TImage* Image, const std::string& FileName);
