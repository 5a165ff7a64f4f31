#pragma once
// Builds the bytes of an enhanced metafile record by record. Coordinates are the recording
// device's pixels; the writer tracks the bounds of what was drawn for the header and hands out
// object-table indexes (index 0 is never used, as in GDI).

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/Types.h"
#include "platform/graphics/EmfFormat.h"

class EmfWriter {
public:
    // Opens a record of the given type; the record's size is filled in by EndRecord.
    ByteWriter& BeginRecord(uint32_t type);
    void EndRecord();
    // A whole record of 32-bit parameters.
    void Simple(uint32_t type, std::initializer_list<uint32_t> params);

    // Lowest free object index, marked used until FreeObject.
    uint32_t AllocObject();
    void FreeObject(uint32_t index);

    // Grows the header's bounds by a drawn rectangle (inclusive device pixels).
    void IncludeBounds(int left, int top, int right, int bottom);
    bool HasBounds() const { return hasBounds_; }
    TRect Bounds() const { return bounds_; }

    // The finished metafile: header, the records written so far, EOF. frame is in 0.01 mm
    // (Right = width, Bottom = height); device, millimeters and micrometers describe the
    // reference device (the micrometres keep the resolution exact). The records move into the
    // result, which is built in their own buffer: the writer is empty afterwards.
    std::vector<uint8_t> Finish(const TRect& frame, const TSize& device, const TSize& millimeters,
                                const TSize& micrometers, const std::string& createdBy, const std::string& description);

    uint32_t RecordCount() const { return records_; }

private:
    // Past this size the recording takes its address room at once (ReserveForLargeRecording).
    static constexpr size_t kLargeRecording = size_t(4) << 20;
    void ReserveForLargeRecording();

    ByteWriter body_;
    bool reserved_ = false;
    size_t recordStart_ = 0;
    uint32_t records_ = 0;
    std::vector<bool> objects_{true}; // index 0 reserved
    uint32_t maxObjects_ = 1;
    bool hasBounds_ = false;
    TRect bounds_{0, 0, -1, -1};
};
