#pragma once
// The headers of BMP files and packed DIBs on their own: what a file's headers say without
// decoding its pixels, and the one writer of the file header and the 40-byte info header that
// every BMP this system writes starts with. Reading and writing whole bitmaps is ReadBmp,
// ReadDib, WriteBmp and WriteDib in Bitmap.h.

#include <cstdint>
#include <optional>

class ByteWriter;
class TStream;

constexpr int kBmpFileHeaderSize = 14;
constexpr int kBmpInfoHeaderSize = 40;

// What a BMP file's headers state, as they stand (nothing is checked against the pixels).
struct TBmpFacts {
    uint32_t FileSize = 0;   // bfSize of the file header (0 when the writer left it out)
    uint32_t HeaderSize = 0; // 12 for the OS/2 1.x core header, 16..64 for OS/2 2.x, 40 and up
    bool Os2 = false;        // an OS/2 header (1.x core or 2.x) rather than a Windows one
    int32_t Width = 0;
    int32_t Height = 0; // rows, positive also for a top-down file
    bool TopDown = false;
    int BitCount = 0;
    uint32_t Compression = 0;
    uint32_t ColorsUsed = 0; // biClrUsed; 0 for a core header or when the table is full
};

// Reads the file header and the info header from the stream's position; none when the bytes
// are not a BMP file ("BM", a header size of 12 to 4096) or end inside the headers. The
// stream's position afterwards is unspecified.
std::optional<TBmpFacts> ReadBmpFacts(TStream& stream);

// The fields of a BITMAPINFOHEADER that differ between writers; the rest are 0 or 1 (planes).
struct TBmpInfoFields {
    int32_t Width = 0;
    int32_t Height = 0; // positive: rows bottom-up
    uint16_t BitCount = 0;
    uint32_t Compression = 0; // BI_RGB, or BI_BITFIELDS with masks after the header
    uint32_t SizeImage = 0;
    uint32_t ColorsUsed = 0; // 0: the full 2^BitCount table
    uint32_t ColorsImportant = 0;
};

// Appends the 14-byte BITMAPFILEHEADER ("BM", bfSize, two reserved words, bfOffBits).
void WriteBmpFileHeader(ByteWriter& out, uint32_t fileSize, uint32_t pixelOffset);
// Appends the 40-byte BITMAPINFOHEADER; masks and the colour table are the caller's to follow.
void WriteBmpInfoHeader(ByteWriter& out, const TBmpInfoFields& fields);
