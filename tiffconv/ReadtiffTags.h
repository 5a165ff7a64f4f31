#pragma once
// The structure of a TIFF file: the 8-byte header, the chain of image file directories and, per
// directory, its entries and its table of strips. No pixel data is read here.

#include "platform/base/ByteStream.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TStream;

// Tags the converter looks at.
enum : uint16_t {
    tagImageWidth = 256,
    tagImageLength = 257,
    tagBitsPerSample = 258,
    tagCompression = 259,
    tagPhotometricInterpretation = 262,
    tagFillOrder = 266,
    tagStripOffsets = 273,
    tagSamplesPerPixel = 277,
    tagRowsPerStrip = 278,
    tagStripByteCounts = 279,
    tagPlanarConfiguration = 284,
    tagColorMap = 320,
    tagExtraSamples = 338,
};

// Field types whose sizes matter for reading values.
enum : uint16_t {
    ttByte = 1,
    ttAscii = 2,
    ttShort = 3,
    ttLong = 4,
    ttRational = 5,
    ttSByte = 6,
    ttUndefined = 7,
    ttSShort = 8,
    ttSLong = 9,
    ttSRational = 10,
    ttFloat = 11,
    ttDouble = 12,
};

// One 12-byte directory entry.
struct TTiffEntry {
    uint16_t Tag = 0;
    uint16_t Type = 0;
    uint32_t Count = 0;
    // The value field read by type: a single BYTE or SHORT stored in the field is that number,
    // anything else the field as a 32-bit number (an offset when the values do not fit).
    uint32_t Value = 0;
    // The value field's four bytes as they stand in the file; values that fit are read from here.
    std::array<uint8_t, 4> Field{};
};

struct TTiffStrip {
    uint32_t Offset = 0;
    uint32_t ByteCount = 0;
};

// Size in bytes of one value of a field type; 0 for a type this reader does not know.
int TiffTypeSize(uint16_t type);

uint32_t SwapLong(uint32_t value);
uint16_t SwapShort(uint16_t value);

class TFiletiff;

// One image file directory.
class TGraphictiff {
public:
    explicit TGraphictiff(TFiletiff* owner);

    // The entry with that tag; when a tag occurs more than once the last one wins.
    const TTiffEntry* FindEntry(uint16_t tag) const;
    // None when there is no strip table or the index is not below the strip count.
    const TTiffStrip* GetStrip(int index) const;
    uint16_t GetStripCount() const { return StripCount; }
    bool HasStripTable() const { return HasStrips; }

    // Reads the directory at the stream's position.
    void ReadIfd(TStream& file);

    uint16_t EntryCount = 0;
    bool ErrorFlag = false;
    TFiletiff* Owner = nullptr;
    int64_t EndPosition = 0;
    std::vector<TTiffEntry> Entries;
    uint32_t NextOffset = 0;
    std::vector<TTiffStrip> Strips;
    bool HasStrips = false;
    uint16_t StripCount = 0;

private:
    std::optional<std::vector<uint32_t>> ReadStripArray(TStream& file, const TTiffEntry& e);
};

// One TIFF file.
class TFiletiff {
public:
    TFiletiff();
    ~TFiletiff();
    TFiletiff(const TFiletiff&) = delete;
    TFiletiff& operator=(const TFiletiff&) = delete;

    const std::string& FileName() const { return fileName_; }
    // Reads the file; reading the same name again does nothing. A name that does not exist is
    // created as an empty TIFF file (a header without directories).
    void SetFileName(const std::string& name);
    void LoadTiffFile(const std::string& name) { SetFileName(name); }

    int GetIfdCount() const { return int(ifds_.size()); }
    // The directory at a byte-sized index; none when the index is not below the count.
    TGraphictiff* GetIfd(uint8_t index) const;
    TGraphictiff* ReadIfdAt(TStream& file, uint32_t offset);
    void ClearIfds();

    bool Valid() const { return valid_ != 0; }
    bool LittleEndian() const { return littleEndian_ != 0; }
    void SetLittleEndian(bool on) { littleEndian_ = on ? 1 : 0; }
    int64_t FileSize() const { return fileSize_; }

    // The file's byte order, for reading its numbers.
    TByteOrder Order() const { return littleEndian_ ? TByteOrder::LittleEndian : TByteOrder::BigEndian; }

    // The first `count` values of an entry (count <= the entry's count), read from the value
    // field when they fit there and from the file otherwise. None when the type is not an
    // integer type or the values do not lie inside the file.
    std::optional<std::vector<uint32_t>> ReadValues(TStream& file, const TTiffEntry& entry, uint32_t count) const;

    // A chain longer than this many directories ends the reading (the index is a byte).
    static constexpr int MaxIfds = 256;

private:
    void CreateEmptyFile(const std::string& name);

    std::string fileName_;
    int64_t fileSize_ = 0;
    std::vector<std::unique_ptr<TGraphictiff>> ifds_;
    uint8_t littleEndian_ = 1;
    uint8_t valid_ = 0;
};
