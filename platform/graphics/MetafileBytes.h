#pragma once
// Little-endian byte work shared by the EMF and WMF readers and writers. RecordCursor is the only
// place that touches a record's parameter bytes during playback: a read past the end of the
// record yields 0 and marks the cursor failed, so a damaged record is skipped instead of reading
// into its neighbour.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

class RecordCursor {
public:
    RecordCursor() = default;
    RecordCursor(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool ok() const { return ok_; }
    size_t pos() const { return pos_; }
    size_t size() const { return size_; }
    size_t remaining() const { return pos_ <= size_ ? size_ - pos_ : 0; }
    const uint8_t* data() const { return data_; }

    // Moves to an absolute offset inside the record; an offset past the end fails the cursor.
    void seek(uint64_t offset)
    {
        if (offset > size_) {
            ok_ = false;
            pos_ = size_;
        } else {
            pos_ = size_t(offset);
        }
    }
    void skip(uint64_t count) { seek(uint64_t(pos_) + count); }

    // True when [offset, offset + length) lies inside the record.
    bool contains(uint64_t offset, uint64_t length) const
    {
        return offset <= size_ && length <= size_ - offset;
    }

    uint8_t u8() { return uint8_t(take(1)); }
    uint16_t u16() { return uint16_t(take(2)); }
    uint32_t u32() { return uint32_t(take(4)); }
    int16_t i16() { return int16_t(u16()); }
    int32_t i32() { return int32_t(u32()); }
    float f32()
    {
        uint32_t bits = u32();
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }

private:
    uint64_t take(size_t n)
    {
        if (!ok_ || n > remaining()) {
            ok_ = false;
            pos_ = size_;
            return 0;
        }
        uint64_t v = 0;
        for (size_t i = 0; i < n; ++i)
            v |= uint64_t(data_[pos_ + i]) << (8 * i);
        pos_ += n;
        return v;
    }

    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    size_t pos_ = 0;
    bool ok_ = true;
};

// Appends little-endian values to a byte vector; put_u32_at patches a field written earlier.
class ByteWriter {
public:
    std::vector<uint8_t>& bytes() { return bytes_; }
    const std::vector<uint8_t>& bytes() const { return bytes_; }
    size_t size() const { return bytes_.size(); }

    void u8(uint8_t v) { bytes_.push_back(v); }
    void u16(uint16_t v)
    {
        u8(uint8_t(v));
        u8(uint8_t(v >> 8));
    }
    void u32(uint32_t v)
    {
        u16(uint16_t(v));
        u16(uint16_t(v >> 16));
    }
    void i16(int16_t v) { u16(uint16_t(v)); }
    void i32(int32_t v) { u32(uint32_t(v)); }
    void f32(float f)
    {
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        u32(bits);
    }
    void raw(const void* data, size_t n)
    {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        bytes_.insert(bytes_.end(), p, p + n);
    }
    void zeros(size_t n) { bytes_.insert(bytes_.end(), n, 0); }
    void pad_to_4()
    {
        while (bytes_.size() % 4)
            u8(0);
    }
    void put_u32_at(size_t offset, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            bytes_[offset + i] = uint8_t(v >> (8 * i));
    }
    void put_u16_at(size_t offset, uint16_t v)
    {
        bytes_[offset] = uint8_t(v);
        bytes_[offset + 1] = uint8_t(v >> 8);
    }

private:
    std::vector<uint8_t> bytes_;
};

// UTF-16LE text of a record (font face names, EMF descriptions, wide text output) to UTF-8.
// Stops at the first NUL; unpaired surrogates become U+FFFD.
std::string Utf16LeToUtf8(const uint8_t* data, size_t units, bool stopAtNul = true);
// UTF-8 to UTF-16 code units.
std::u16string Utf8ToUtf16(const std::string& text);
// Windows-1252 bytes (ANSI text records) to UTF-8; stops at the first NUL when asked.
std::string AnsiToUtf8(const uint8_t* data, size_t count, bool stopAtNul = false);
