#pragma once
// Windows metafile (WMF) record model: the 16-bit record functions, the optional placeable
// header (bounding box and units per inch) in front of the standard header, and a reader that
// checks every record size against the bytes it has.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/Types.h"
#include "platform/graphics/MetafileBytes.h"

enum WmfFunction : uint16_t {
    META_EOF = 0x0000,
    META_SAVEDC = 0x001E,
    META_REALIZEPALETTE = 0x0035,
    META_CREATEPALETTE = 0x00F7,
    META_SETBKMODE = 0x0102,
    META_SETMAPMODE = 0x0103,
    META_SETROP2 = 0x0104,
    META_SETRELABS = 0x0105,
    META_SETPOLYFILLMODE = 0x0106,
    META_SETSTRETCHBLTMODE = 0x0107,
    META_SETTEXTCHAREXTRA = 0x0108,
    META_RESTOREDC = 0x0127,
    META_INVERTREGION = 0x012A,
    META_PAINTREGION = 0x012B,
    META_SELECTCLIPREGION = 0x012C,
    META_SELECTOBJECT = 0x012D,
    META_SETTEXTALIGN = 0x012E,
    META_DIBCREATEPATTERNBRUSH = 0x0142,
    META_DELETEOBJECT = 0x01F0,
    META_CREATEPATTERNBRUSH = 0x01F9,
    META_SETBKCOLOR = 0x0201,
    META_SETTEXTCOLOR = 0x0209,
    META_SETTEXTJUSTIFICATION = 0x020A,
    META_SETWINDOWORG = 0x020B,
    META_SETWINDOWEXT = 0x020C,
    META_SETVIEWPORTORG = 0x020D,
    META_SETVIEWPORTEXT = 0x020E,
    META_OFFSETWINDOWORG = 0x020F,
    META_OFFSETVIEWPORTORG = 0x0211,
    META_LINETO = 0x0213,
    META_MOVETO = 0x0214,
    META_OFFSETCLIPRGN = 0x0220,
    META_FILLREGION = 0x0228,
    META_SETMAPPERFLAGS = 0x0231,
    META_SELECTPALETTE = 0x0234,
    META_CREATEPENINDIRECT = 0x02FA,
    META_CREATEFONTINDIRECT = 0x02FB,
    META_CREATEBRUSHINDIRECT = 0x02FC,
    META_POLYGON = 0x0324,
    META_POLYLINE = 0x0325,
    META_SCALEWINDOWEXT = 0x0410,
    META_SCALEVIEWPORTEXT = 0x0412,
    META_EXCLUDECLIPRECT = 0x0415,
    META_INTERSECTCLIPRECT = 0x0416,
    META_ELLIPSE = 0x0418,
    META_FLOODFILL = 0x0419,
    META_RECTANGLE = 0x041B,
    META_SETPIXEL = 0x041F,
    META_FRAMEREGION = 0x0429,
    META_TEXTOUT = 0x0521,
    META_POLYPOLYGON = 0x0538,
    META_EXTFLOODFILL = 0x0548,
    META_ROUNDRECT = 0x061C,
    META_PATBLT = 0x061D,
    META_ESCAPE = 0x0626,
    META_CREATEREGION = 0x06FF,
    META_ARC = 0x0817,
    META_PIE = 0x081A,
    META_CHORD = 0x0830,
    META_BITBLT = 0x0922,
    META_DIBBITBLT = 0x0940,
    META_EXTTEXTOUT = 0x0A32,
    META_STRETCHBLT = 0x0B23,
    META_DIBSTRETCHBLT = 0x0B41,
    META_SETDIBTODEV = 0x0D33,
    META_STRETCHDIB = 0x0F43,
};

constexpr uint32_t kWmfPlaceableKey = 0x9AC6CDD7;
constexpr uint32_t kWmfPlaceableSize = 22;
constexpr uint32_t kWmfHeaderSize = 18;

struct WmfPlaceable {
    bool Present = false;
    TRect Box;         // bounding box in metafile units
    uint16_t Inch = 0; // metafile units per inch
};

struct WmfHeader {
    uint16_t Type = 1; // 1 in memory, 2 on disk
    uint16_t Version = 0x0300;
    uint32_t SizeWords = 0; // whole metafile without the placeable header, in 16-bit words
    uint16_t NumberOfObjects = 0;
    uint32_t MaxRecordWords = 0;
};

struct WmfRecord {
    uint16_t Function = 0;
    uint32_t Offset = 0; // from the start of the document's bytes (placeable header included)
    uint32_t Size = 0;   // in bytes, size and function fields included
};

struct WmfDocument {
    std::vector<uint8_t> Bytes; // the whole file as read, placeable header included
    WmfPlaceable Placeable;
    WmfHeader Header;
    uint32_t HeaderOffset = 0;      // where the standard header starts (0 or 22)
    std::vector<WmfRecord> Records; // after the standard header, up to and with META_EOF
    bool Truncated = false;

    RecordCursor Params(const WmfRecord& r) const { return RecordCursor(Bytes.data() + r.Offset + 6, r.Size - 6); }
};

bool LooksLikeWmf(const uint8_t* data, size_t size);

// Splits bytes into a WMF document with or without the placeable header. Returns false with a
// reason for bytes that are no WMF; records that stop early are kept up to the last whole one.
bool ParseWmf(std::vector<uint8_t> bytes, WmfDocument& doc, std::string& error);

// The 16-bit XOR of the first ten words of a placeable header.
uint16_t WmfPlaceableChecksum(const uint8_t* header);
