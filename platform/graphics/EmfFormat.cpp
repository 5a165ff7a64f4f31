#include "platform/graphics/EmfFormat.h"

#include <algorithm>

TRect ReadRectL(RecordCursor& c)
{
    TRect r;
    r.Left = c.i32();
    r.Top = c.i32();
    r.Right = c.i32();
    r.Bottom = c.i32();
    return r;
}

void EmfRecordList::iterator::Load(size_t pos)
{
    at_ = SIZE_MAX;
    if (!bytes_ || pos >= end_ || end_ > bytes_->size() || end_ - pos < 8)
        return;
    RecordCursor c(bytes_->data() + pos, end_ - pos);
    const uint32_t type = c.u32();
    const uint32_t size = c.u32();
    if (size < 8 || size > end_ - pos)
        return;
    record_ = EmfRecord{type, uint32_t(pos), size};
    at_ = pos;
}

EmfRecord EmfRecordList::operator[](size_t i) const
{
    iterator it = begin();
    for (size_t k = 0; k < i && it != end(); ++k)
        ++it;
    return it != end() ? *it : EmfRecord{};
}

bool LooksLikeEmf(const uint8_t* data, size_t size)
{
    if (size < kEmfMinHeaderSize)
        return false;
    RecordCursor c(data, size);
    uint32_t type = c.u32();
    c.seek(40);
    uint32_t signature = c.u32();
    return type == EMR_HEADER && signature == kEmfSignature;
}

bool ParseEmf(std::vector<uint8_t> bytes, EmfDocument& doc, std::string& error)
{
    doc = EmfDocument();
    if (bytes.size() > kMaxMetafileBytes) {
        error = "metafile too large";
        return false;
    }
    if (!LooksLikeEmf(bytes.data(), bytes.size())) {
        error = "no enhanced metafile header";
        return false;
    }

    RecordCursor c(bytes.data(), bytes.size());
    c.u32();                       // iType
    uint32_t headerSize = c.u32(); // nSize
    if (headerSize < kEmfMinHeaderSize || headerSize % 4 != 0 || headerSize > bytes.size()) {
        error = "bad enhanced metafile header size";
        return false;
    }
    EmfHeader& h = doc.Header;
    h.Bounds = ReadRectL(c);           // rclBounds
    h.Frame = ReadRectL(c);            // rclFrame
    c.u32();                           // dSignature
    h.Version = c.u32();               // nVersion
    h.Bytes = c.u32();                 // nBytes
    h.Records = c.u32();               // nRecords
    h.Handles = c.u16();               // nHandles
    c.u16();                           // sReserved
    uint32_t nDescription = c.u32();   // nDescription, in UTF-16 units
    uint32_t offDescription = c.u32(); // offDescription, from the record's start
    h.PalEntries = c.u32();            // nPalEntries
    h.Device.cx = c.i32();             // szlDevice
    h.Device.cy = c.i32();
    h.Millimeters.cx = c.i32(); // szlMillimeters
    h.Millimeters.cy = c.i32();
    h.Micrometers =
        TSize{SaturateToInt(int64_t(h.Millimeters.cx) * 1000), SaturateToInt(int64_t(h.Millimeters.cy) * 1000)};
    // An old 88-byte header may be followed by its description instead of the extensions.
    bool extended =
        headerSize >= kEmfHeaderSize && (nDescription == 0 || offDescription == 0 || offDescription >= kEmfHeaderSize);
    if (extended) {
        c.seek(100); // szlMicrometers, after the pixel-format fields
        TSize um{c.i32(), c.i32()};
        if (um.cx > 0 && um.cy > 0)
            h.Micrometers = um;
    }

    // The description may sit anywhere in the header record; one that does not fit is dropped.
    if (nDescription > 0 && offDescription >= kEmfMinHeaderSize &&
        uint64_t(offDescription) + 2ull * nDescription <= headerSize) {
        const uint8_t* text = bytes.data() + offDescription;
        h.CreatedBy = Utf16LeToUtf8(text, nDescription);
        size_t first = 0;
        while (first < nDescription && (text[2 * first] | text[2 * first + 1]))
            ++first;
        if (first + 1 < nDescription)
            h.Description = Utf16LeToUtf8(text + 2 * (first + 1), nDescription - first - 1);
    }

    // nBytes may be smaller than the file (trailing bytes are not ours) or larger (a cut file).
    size_t end = bytes.size();
    if (h.Bytes >= headerSize && h.Bytes < end)
        end = h.Bytes;

    // The records are only counted here; they are read where they lie when walked.
    size_t pos = 0;
    doc.Truncated = true;
    EmfRecordList& list = doc.Records;
    while (pos + 8 <= end) {
        RecordCursor rc(bytes.data() + pos, end - pos);
        uint32_t type = rc.u32();
        uint32_t size = rc.u32();
        if (size < 8 || size % 4 != 0 || size > end - pos)
            break;
        list.last_ = EmfRecord{type, uint32_t(pos), size};
        ++list.count_;
        pos += size;
        if (type == EMR_EOF) {
            doc.Truncated = false;
            break;
        }
    }
    list.end_ = pos;
    doc.Bytes = std::move(bytes);
    return true;
}
