#pragma once
// Writes small TIFF files for tests, in either byte order: data blocks right after the header,
// then the directories in chain order. Hostile files come from changing single fields.

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

class TiffBuilder {
public:
    explicit TiffBuilder(bool bigEndian = false) : big_(bigEndian) { ifds_.emplace_back(); }

    // A block of bytes; returns its offset in the file.
    uint32_t Blob(const std::vector<uint8_t>& bytes)
    {
        uint32_t at = 8 + uint32_t(data_.size());
        data_.insert(data_.end(), bytes.begin(), bytes.end());
        return at;
    }
    std::vector<uint8_t> Shorts(const std::vector<uint32_t>& v) const
    {
        std::vector<uint8_t> out;
        for (uint32_t x : v)
            Put(out, x, 2);
        return out;
    }
    std::vector<uint8_t> Longs(const std::vector<uint32_t>& v) const
    {
        std::vector<uint8_t> out;
        for (uint32_t x : v)
            Put(out, x, 4);
        return out;
    }

    // An entry whose value field holds `field` as the type's first value (SHORT left-justified)
    // or as a 32-bit offset when `isOffset`.
    void Entry(uint16_t tag, uint16_t type, uint32_t count, uint32_t value, bool isOffset = false)
    {
        std::vector<uint8_t> f;
        if (!isOffset && type == 3)
            Put(f, value, 2), Put(f, 0, 2);
        else if (!isOffset && type == 1)
            f = {uint8_t(value), 0, 0, 0};
        else
            Put(f, value, 4);
        RawEntry(tag, type, count, f);
    }
    void Short(uint16_t tag, uint32_t v) { Entry(tag, 3, 1, v); }
    void Long(uint16_t tag, uint32_t v) { Entry(tag, 4, 1, v); }
    void RawEntry(uint16_t tag, uint16_t type, uint32_t count, const std::vector<uint8_t>& field)
    {
        std::vector<uint8_t> e;
        Put(e, tag, 2);
        Put(e, type, 2);
        Put(e, count, 4);
        e.insert(e.end(), field.begin(), field.end());
        e.resize(12, 0);
        ifds_.back().push_back(e);
    }
    void NextIfd() { ifds_.emplace_back(); }
    // Next offset of the last directory (0 ends the chain); ~0u means "the first directory".
    void LastNext(uint32_t next) { lastNext_ = next; }

    std::vector<uint8_t> Bytes() const
    {
        std::vector<uint8_t> out;
        out.push_back(big_ ? 'M' : 'I');
        out.push_back(big_ ? 'M' : 'I');
        Put(out, 42, 2);
        Put(out, 0, 4); // patched below
        out.insert(out.end(), data_.begin(), data_.end());
        std::vector<uint32_t> at;
        uint32_t pos = uint32_t(out.size());
        for (const auto& ifd : ifds_) {
            at.push_back(pos);
            pos += 2 + 12 * uint32_t(ifd.size()) + 4;
        }
        for (size_t i = 0; i < ifds_.size(); ++i) {
            Put(out, uint32_t(ifds_[i].size()), 2);
            for (const auto& e : ifds_[i])
                out.insert(out.end(), e.begin(), e.end());
            uint32_t next = i + 1 < ifds_.size() ? at[i + 1] : (lastNext_ == ~0u ? at[0] : lastNext_);
            Put(out, next, 4);
        }
        std::vector<uint8_t> first;
        Put(first, at[0], 4);
        std::copy(first.begin(), first.end(), out.begin() + 4);
        return out;
    }
    void Save(const std::string& path) const
    {
        auto b = Bytes();
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    }

private:
    void Put(std::vector<uint8_t>& out, uint32_t v, int n) const
    {
        for (int i = 0; i < n; ++i)
            out.push_back(uint8_t(big_ ? v >> (8 * (n - 1 - i)) : v >> (8 * i)));
    }

    bool big_;
    std::vector<uint8_t> data_;
    std::vector<std::vector<std::vector<uint8_t>>> ifds_;
    uint32_t lastNext_ = 0;
};
