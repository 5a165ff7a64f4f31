#include "tiffconv/ReadtiffTags.h"

#include "platform/base/Exceptions.h"
#include "platform/base/Streams.h"

#include <set>
#include <sys/stat.h>

int TiffTypeSize(uint16_t type)
{
    switch (type) {
    case ttByte:
    case ttAscii:
    case ttSByte:
    case ttUndefined: return 1;
    case ttShort:
    case ttSShort: return 2;
    case ttLong:
    case ttSLong:
    case ttFloat: return 4;
    case ttRational:
    case ttSRational:
    case ttDouble: return 8;
    default: return 0;
    }
}

uint32_t SwapLong(uint32_t value)
{
    return (value >> 24) | ((value >> 8) & 0xFF00u) | ((value << 8) & 0xFF0000u) | (value << 24);
}

uint16_t SwapShort(uint16_t value) { return uint16_t((value >> 8) | (value << 8)); }

// --- TGraphictiff

TGraphictiff::TGraphictiff(TFiletiff* owner) : Owner(owner) {}

const TTiffEntry* TGraphictiff::FindEntry(uint16_t tag) const
{
    const TTiffEntry* found = nullptr;
    for (const TTiffEntry& e : Entries)
        if (e.Tag == tag)
            found = &e;
    return found;
}

const TTiffStrip* TGraphictiff::GetStrip(int index) const
{
    if (!HasStrips || index < 0 || index >= int(StripCount))
        return nullptr;
    return &Strips[size_t(index)];
}

void TGraphictiff::ReadIfd(TStream& file)
{
    try {
        const TByteOrder order = Owner->Order();
        uint8_t two[2];
        file.ReadBuffer(two, 2);
        EntryCount = ByteReader(two, 2, order).u16();
        EndPosition = file.Position();

        if (EntryCount > 0) {
            // One read for the whole table; a table cut short by the end of the file keeps the
            // entries that are there whole and ends this directory.
            std::vector<uint8_t> raw(size_t(EntryCount) * 12);
            int64_t got = file.Read(raw.data(), int64_t(raw.size()));
            size_t whole = size_t(got > 0 ? got : 0) / 12;
            ByteReader table(raw.data(), whole * 12, order);
            Entries.reserve(whole);
            for (size_t i = 0; i < whole; ++i) {
                TTiffEntry e;
                e.Tag = table.u16();
                e.Type = table.u16();
                e.Count = table.u32();
                table.bytes(e.Field.data(), 4);
                // A single value that fits the field is read from the field's first bytes.
                ByteReader field(e.Field.data(), 4, order);
                if (e.Count == 1 && (e.Type == ttShort || e.Type == ttSShort))
                    e.Value = field.u16();
                else if (e.Count == 1 && TiffTypeSize(e.Type) == 1)
                    e.Value = field.u8();
                else
                    e.Value = field.u32();
                Entries.push_back(e);
            }
            if (whole < EntryCount)
                throw EReadError("Stream read error");
            EndPosition = file.Position();
        }

        // Strip table: only when both arrays have the same number of values.
        const TTiffEntry* counts = FindEntry(tagStripByteCounts);
        const TTiffEntry* offsets = FindEntry(tagStripOffsets);
        uint32_t nCounts = counts ? counts->Count : 0;
        uint32_t nOffsets = offsets ? offsets->Count : 0;
        // More strips than rows an image can have (at most 65535) is no usable table.
        if (nCounts == nOffsets && nCounts > 0 && nCounts <= 0xFFFF) {
            auto offs = ReadStripArray(file, *offsets);
            auto sizes = offs ? ReadStripArray(file, *counts) : std::nullopt;
            if (offs && sizes) {
                StripCount = uint16_t(nCounts);
                Strips.resize(nCounts);
                for (uint32_t i = 0; i < nCounts; ++i) {
                    Strips[i].Offset = (*offs)[i];
                    Strips[i].ByteCount = (*sizes)[i];
                }
                HasStrips = true;
            }
        }

        // The next offset follows the entries; failing to read it ends the chain.
        file.SetPosition(EndPosition);
        uint8_t four[4];
        if (file.Read(four, 4) == 4)
            NextOffset = ByteReader(four, 4, order).u32();
    } catch (const Exception&) {
        ErrorFlag = true;
    }
}

std::optional<std::vector<uint32_t>> TGraphictiff::ReadStripArray(TStream& file, const TTiffEntry& e)
{
    // Offsets and byte counts are SHORT or LONG; a single value of another type is taken as the
    // field's 32-bit number.
    if (e.Count == 1 && e.Type != ttShort)
        return std::vector<uint32_t>{e.Value};
    if (e.Type != ttShort && e.Type != ttLong)
        return std::nullopt;
    return Owner->ReadValues(file, e, e.Count);
}

// --- TFiletiff

TFiletiff::TFiletiff() = default;
TFiletiff::~TFiletiff() = default;

std::optional<std::vector<uint32_t>> TFiletiff::ReadValues(TStream& file, const TTiffEntry& entry, uint32_t count) const
{
    int size = TiffTypeSize(entry.Type);
    bool integer =
        size == 1 || entry.Type == ttShort || entry.Type == ttSShort || entry.Type == ttLong || entry.Type == ttSLong;
    if (!integer || count > entry.Count)
        return std::nullopt;

    // All values of the entry decide where they stand: in the field when they fit it.
    uint64_t whole = uint64_t(entry.Count) * uint64_t(size);
    uint64_t bytes = uint64_t(count) * uint64_t(size);
    std::vector<uint8_t> raw;
    const uint8_t* p;
    if (whole <= 4) {
        p = entry.Field.data();
    } else {
        uint64_t offset = entry.Value;
        if (offset + bytes > uint64_t(fileSize_))
            return std::nullopt;
        raw.resize(size_t(bytes));
        file.SetPosition(int64_t(offset));
        if (file.Read(raw.data(), int64_t(bytes)) != int64_t(bytes))
            return std::nullopt;
        p = raw.data();
    }

    ByteReader in(p, size_t(bytes), Order());
    std::vector<uint32_t> values(count);
    for (uint32_t i = 0; i < count; ++i)
        values[i] = size == 1 ? in.u8() : size == 2 ? in.u16() : in.u32();
    return values;
}

TGraphictiff* TFiletiff::GetIfd(uint8_t index) const
{
    if (index >= ifds_.size())
        return nullptr;
    return ifds_[index].get();
}

TGraphictiff* TFiletiff::ReadIfdAt(TStream& file, uint32_t offset)
{
    auto ifd = std::make_unique<TGraphictiff>(this);
    try {
        file.SetPosition(offset);
        ifd->ReadIfd(file);
    } catch (const Exception&) {
        ifd->ErrorFlag = true;
    }
    ifds_.push_back(std::move(ifd));
    return ifds_.back().get();
}

void TFiletiff::ClearIfds() { ifds_.clear(); }

void TFiletiff::CreateEmptyFile(const std::string& name)
{
    uint8_t header[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    if (littleEndian_) {
        header[0] = header[1] = 'I';
        header[2] = 42;
    } else {
        header[0] = header[1] = 'M';
        header[3] = 42;
    }
    TFileStream f(name, fmCreate);
    f.WriteBuffer(header, 8);
}

void TFiletiff::SetFileName(const std::string& name)
{
    if (name.empty()) {
        ClearIfds();
        fileName_.clear();
        fileSize_ = 0;
        valid_ = 0;
        return;
    }
    struct stat st;
    if (::stat(name.c_str(), &st) != 0)
        CreateEmptyFile(name);
    if (name == fileName_)
        return;

    ClearIfds();
    valid_ = 0;
    fileSize_ = ::stat(name.c_str(), &st) == 0 ? int64_t(st.st_size) : 0;
    fileName_ = name;
    if (fileSize_ <= 7)
        return;

    TFileStream file(name, fmOpenRead | fmShareDenyNone);
    uint8_t header[8];
    if (file.Read(header, 8) != 8)
        return;
    if (header[0] == 'I' && header[1] == 'I')
        littleEndian_ = 1;
    else if (header[0] == 'M' && header[1] == 'M')
        littleEndian_ = 0;
    else
        return;
    ByteReader in(header, 8, Order());
    in.skip(2); // the byte order mark
    if (in.u16() != 42)
        return;
    valid_ = 1;

    // Follow the chain; an offset met before or a chain longer than the byte index can address
    // ends it.
    std::set<uint32_t> seen;
    uint32_t offset = in.u32();
    while (offset > 7 && int(ifds_.size()) < MaxIfds && seen.insert(offset).second) {
        TGraphictiff* ifd = ReadIfdAt(file, offset);
        offset = ifd->NextOffset;
    }
}
