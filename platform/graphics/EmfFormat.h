#pragma once
// Enhanced metafile (EMF) record model: the record kinds the layer reads and writes, the header,
// and a reader that splits a file into records after checking every size and offset against
// the bytes it has. The records keep pointing into the document's own bytes.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "platform/base/Types.h"
#include "platform/graphics/MetafileBytes.h"

enum EmfRecordType : uint32_t {
    EMR_HEADER = 1,
    EMR_POLYBEZIER = 2,
    EMR_POLYGON = 3,
    EMR_POLYLINE = 4,
    EMR_POLYBEZIERTO = 5,
    EMR_POLYLINETO = 6,
    EMR_POLYPOLYLINE = 7,
    EMR_POLYPOLYGON = 8,
    EMR_SETWINDOWEXTEX = 9,
    EMR_SETWINDOWORGEX = 10,
    EMR_SETVIEWPORTEXTEX = 11,
    EMR_SETVIEWPORTORGEX = 12,
    EMR_SETBRUSHORGEX = 13,
    EMR_EOF = 14,
    EMR_SETPIXELV = 15,
    EMR_SETMAPPERFLAGS = 16,
    EMR_SETMAPMODE = 17,
    EMR_SETBKMODE = 18,
    EMR_SETPOLYFILLMODE = 19,
    EMR_SETROP2 = 20,
    EMR_SETSTRETCHBLTMODE = 21,
    EMR_SETTEXTALIGN = 22,
    EMR_SETTEXTCOLOR = 24,
    EMR_SETBKCOLOR = 25,
    EMR_OFFSETCLIPRGN = 26,
    EMR_MOVETOEX = 27,
    EMR_EXCLUDECLIPRECT = 29,
    EMR_INTERSECTCLIPRECT = 30,
    EMR_SCALEVIEWPORTEXTEX = 31,
    EMR_SCALEWINDOWEXTEX = 32,
    EMR_SAVEDC = 33,
    EMR_RESTOREDC = 34,
    EMR_SETWORLDTRANSFORM = 35,
    EMR_MODIFYWORLDTRANSFORM = 36,
    EMR_SELECTOBJECT = 37,
    EMR_CREATEPEN = 38,
    EMR_CREATEBRUSHINDIRECT = 39,
    EMR_DELETEOBJECT = 40,
    EMR_ANGLEARC = 41,
    EMR_ELLIPSE = 42,
    EMR_RECTANGLE = 43,
    EMR_ROUNDRECT = 44,
    EMR_ARC = 45,
    EMR_CHORD = 46,
    EMR_PIE = 47,
    EMR_SELECTPALETTE = 48,
    EMR_CREATEPALETTE = 49,
    EMR_SETPALETTEENTRIES = 50,
    EMR_RESIZEPALETTE = 51,
    EMR_REALIZEPALETTE = 52,
    EMR_EXTFLOODFILL = 53,
    EMR_LINETO = 54,
    EMR_ARCTO = 55,
    EMR_SETARCDIRECTION = 57,
    EMR_SETMITERLIMIT = 58,
    EMR_BEGINPATH = 59,
    EMR_ENDPATH = 60,
    EMR_CLOSEFIGURE = 61,
    EMR_FILLPATH = 62,
    EMR_STROKEANDFILLPATH = 63,
    EMR_STROKEPATH = 64,
    EMR_FLATTENPATH = 65,
    EMR_WIDENPATH = 66,
    EMR_SELECTCLIPPATH = 67,
    EMR_ABORTPATH = 68,
    EMR_GDICOMMENT = 70,
    EMR_EXTSELECTCLIPRGN = 75,
    EMR_BITBLT = 76,
    EMR_STRETCHBLT = 77,
    EMR_SETDIBITSTODEVICE = 80,
    EMR_STRETCHDIBITS = 81,
    EMR_EXTCREATEFONTINDIRECTW = 82,
    EMR_EXTTEXTOUTA = 83,
    EMR_EXTTEXTOUTW = 84,
    EMR_POLYBEZIER16 = 85,
    EMR_POLYGON16 = 86,
    EMR_POLYLINE16 = 87,
    EMR_POLYBEZIERTO16 = 88,
    EMR_POLYLINETO16 = 89,
    EMR_POLYPOLYLINE16 = 90,
    EMR_POLYPOLYGON16 = 91,
    EMR_CREATEMONOBRUSH = 93,
    EMR_CREATEDIBPATTERNBRUSHPT = 94,
    EMR_EXTCREATEPEN = 95,
    EMR_SETICMMODE = 98,
    EMR_SETLAYOUT = 115,
};

constexpr uint32_t kEmfSignature = 0x464D4520; // " EMF"
constexpr uint32_t kEmfVersion = 0x00010000;
constexpr uint32_t kEmfHeaderSize = 108; // with the pixel-format and micrometre fields
constexpr uint32_t kEmfMinHeaderSize = 88;
// Files beyond this size are refused before anything is allocated for them.
constexpr uint64_t kMaxMetafileBytes = 256ull << 20;

struct EmfHeader {
    TRect Bounds; // inclusive, device pixels of the reference device
    TRect Frame;  // inclusive, 0.01 mm
    uint32_t Version = kEmfVersion;
    uint32_t Bytes = 0;
    uint32_t Records = 0;
    uint16_t Handles = 1;
    uint32_t PalEntries = 0;
    TSize Device;            // reference device in pixels
    TSize Millimeters;       // reference device in mm
    TSize Micrometers;       // reference device in micrometres (from Millimeters when absent)
    std::string CreatedBy;   // first part of the description
    std::string Description; // second part
};

struct EmfRecord {
    uint32_t Type = 0;
    uint32_t Offset = 0; // from the start of the document's bytes
    uint32_t Size = 0;   // whole record, type and size fields included
};

struct EmfDocument;
bool ParseEmf(std::vector<uint8_t> bytes, EmfDocument& doc, std::string& error);

// The records of a document, read from its bytes as they are walked: the reader has checked once
// that they follow each other up to End, so no list of them is kept (a large drawing has close
// to a million records, and a list of them would take half as much memory again as its bytes).
// Each step still checks the size it reads, so bytes changed since cannot lead the walk astray.
class EmfRecordList {
public:
    class iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = EmfRecord;
        using difference_type = std::ptrdiff_t;
        using pointer = const EmfRecord*;
        using reference = const EmfRecord&;

        iterator() = default;
        iterator(const std::vector<uint8_t>* bytes, size_t pos, size_t end) : bytes_(bytes), end_(end) { Load(pos); }
        const EmfRecord& operator*() const { return record_; }
        const EmfRecord* operator->() const { return &record_; }
        iterator& operator++()
        {
            Load(size_t(record_.Offset) + record_.Size);
            return *this;
        }
        iterator operator++(int)
        {
            iterator before = *this;
            ++*this;
            return before;
        }
        bool operator==(const iterator& o) const { return at_ == o.at_; }
        bool operator!=(const iterator& o) const { return at_ != o.at_; }

    private:
        void Load(size_t pos);

        const std::vector<uint8_t>* bytes_ = nullptr;
        size_t end_ = 0;
        size_t at_ = SIZE_MAX; // the offset of the record, SIZE_MAX past the last
        EmfRecord record_;
    };

    iterator begin() const { return iterator(bytes_, 0, end_); }
    iterator end() const { return iterator(); }
    size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    EmfRecord front() const { return *begin(); }
    EmfRecord back() const { return last_; }
    // The record at position i, found by walking from the first (for checks, not for playback).
    EmfRecord operator[](size_t i) const;

private:
    friend struct EmfDocument;
    friend bool ParseEmf(std::vector<uint8_t> bytes, EmfDocument& doc, std::string& error);

    const std::vector<uint8_t>* bytes_ = nullptr;
    size_t end_ = 0; // the end of the last whole record
    size_t count_ = 0;
    EmfRecord last_;
};

struct EmfDocument {
    std::vector<uint8_t> Bytes;
    EmfHeader Header;
    EmfRecordList Records;  // every record from the header to EOF, walked in Bytes
    bool Truncated = false; // records ended before an EOF record

    EmfDocument() { Records.bytes_ = &Bytes; }
    EmfDocument(const EmfDocument& o) : Bytes(o.Bytes), Header(o.Header), Records(o.Records), Truncated(o.Truncated)
    {
        Records.bytes_ = &Bytes;
    }
    EmfDocument(EmfDocument&& o) noexcept
        : Bytes(std::move(o.Bytes)), Header(std::move(o.Header)), Records(o.Records), Truncated(o.Truncated)
    {
        Records.bytes_ = &Bytes;
        o.Records = EmfRecordList();
        o.Records.bytes_ = &o.Bytes;
    }
    EmfDocument& operator=(EmfDocument o) noexcept
    {
        Bytes.swap(o.Bytes);
        std::swap(Header, o.Header);
        Records = o.Records;
        Records.bytes_ = &Bytes;
        Truncated = o.Truncated;
        return *this;
    }

    // The parameters of a record: the bytes after its type and size fields.
    RecordCursor Params(const EmfRecord& r) const { return RecordCursor(Bytes.data() + r.Offset + 8, r.Size - 8); }
};

// A RECTL: left, top, right, bottom as 32-bit values.
TRect ReadRectL(RecordCursor& c);

// True when the bytes start with an EMF header record.
bool LooksLikeEmf(const uint8_t* data, size_t size);

// Splits bytes into an EMF document. Returns false with a reason for bytes that are no EMF at
// all; a file whose records stop early (a record running past the end, an impossible size) is
// kept up to the last whole record and marked Truncated.
bool ParseEmf(std::vector<uint8_t> bytes, EmfDocument& doc, std::string& error);
