/*
 * Recognizes a WMF byte buffer and splits it into the optional placeable header, the standard
 * header and a list of records. LooksLikeWmf looks for the placeable key, then for a plausible
 * standard header either right after it or at offset 0. ParseWmf repeats that check and reads both
 * headers. It then walks the records by their word-count sizes, bounded by the buffer and by the
 * size the header declares. The document keeps the bytes, so each WmfRecord is only an offset and
 * a size into them.
 */
#include "platform/graphics/WmfFormat.h"

#include "platform/graphics/EmfFormat.h"

namespace {

bool StandardHeaderAt(const uint8_t* data, size_t size, size_t at)
{
    if (size < at + kWmfHeaderSize)
        return false;
    RecordCursor c(data + at, size - at);
    uint16_t type = c.u16();
    uint16_t headerWords = c.u16();
    uint16_t version = c.u16();
    // A standard header must have type 1 or 2, a header length of 9 words and version 0x0100 or
    // 0x0300; anything else means these bytes are not a header.
    return (type == 1 || type == 2) && headerWords == 9 && (version == 0x0100 || version == 0x0300);
}

} // namespace

uint16_t WmfPlaceableChecksum(const uint8_t* header)
{
    uint16_t sum = 0;
    // The ten little-endian words cover the first 20 bytes, which is everything in the 22-byte
    // placeable header before the checksum field itself.
    for (int i = 0; i < 10; ++i)
        sum ^= uint16_t(header[2 * i] | (header[2 * i + 1] << 8));
    return sum;
}

bool LooksLikeWmf(const uint8_t* data, size_t size)
{
    if (size >= 4) {
        RecordCursor c(data, size);
        // Once the key matches, the standard header must sit at offset 22; offset 0 is not tried
        // as a fallback.
        if (c.u32() == kWmfPlaceableKey)
            return StandardHeaderAt(data, size, kWmfPlaceableSize);
    }
    return StandardHeaderAt(data, size, 0);
}

bool ParseWmf(std::vector<uint8_t> bytes, WmfDocument& doc, std::string& error)
{
    // Resetting first means a failed parse leaves an empty document rather than one partly filled
    // by an earlier call.
    doc = WmfDocument();
    if (bytes.size() > kMaxMetafileBytes) {
        error = "metafile too large";
        return false;
    }
    if (!LooksLikeWmf(bytes.data(), bytes.size())) {
        error = "no Windows metafile header";
        return false;
    }
    RecordCursor c(bytes.data(), bytes.size());
    if (c.u32() == kWmfPlaceableKey) {
        doc.Placeable.Present = true;
        c.u16();                          // HWmf, always 0
        doc.Placeable.Box.Left = c.i16(); // BoundingBox
        doc.Placeable.Box.Top = c.i16();
        doc.Placeable.Box.Right = c.i16();
        doc.Placeable.Box.Bottom = c.i16();
        doc.Placeable.Inch = c.u16(); // Inch
        c.u32();                      // Reserved
        c.u16();                      // Checksum; many writers get it wrong
        doc.HeaderOffset = kWmfPlaceableSize;
    } else {
        c.seek(0);
    }
    WmfHeader& h = doc.Header;
    h.Type = c.u16();            // Type
    c.u16();                     // HeaderSize, 9 words
    h.Version = c.u16();         // Version
    h.SizeWords = c.u32();       // Size
    h.NumberOfObjects = c.u16(); // NumberOfObjects
    h.MaxRecordWords = c.u32();  // MaxRecord
    c.u16();                     // NumberOfMembers, unused

    size_t end = bytes.size();
    // The declared size counts words from the standard header, so it is added to HeaderOffset:
    // SizeWords 100 with a placeable header gives 22 + 200 = 222. It only narrows the end when it
    // covers at least the header and stays inside the buffer; the 64-bit sum keeps a huge
    // SizeWords from wrapping.
    uint64_t declared = uint64_t(doc.HeaderOffset) + 2ull * h.SizeWords;
    if (declared >= doc.HeaderOffset + kWmfHeaderSize && declared < end)
        end = size_t(declared);

    size_t pos = doc.HeaderOffset + kWmfHeaderSize;
    // The document stays marked truncated unless a META_EOF record is reached.
    doc.Truncated = true;
    // Each record needs 6 bytes for its size and function fields. A size under 6 or one running
    // past the end stops the walk, and the records already read are kept.
    while (pos + 6 <= end) {
        RecordCursor rc(bytes.data() + pos, end - pos);
        uint64_t size = 2ull * rc.u32();
        uint16_t function = rc.u16();
        if (size < 6 || size > end - pos)
            break;
        doc.Records.push_back(WmfRecord{function, uint32_t(pos), uint32_t(size)});
        pos += size_t(size);
        if (function == META_EOF) {
            doc.Truncated = false;
            break;
        }
    }
    // The bytes are moved in last, so the stored offsets index into doc.Bytes.
    doc.Bytes = std::move(bytes);
    return true;
}
