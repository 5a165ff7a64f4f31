#pragma once
// Reading and writing the fixed-size numbers of binary formats, little- or big-endian.
//
// ByteReader is a bounded cursor over bytes that are already in memory (a header, a record, a
// directory entry). It fails closed: a read that would pass the end yields 0, leaves the cursor
// at the end and marks it failed, so a damaged field can never reach into the bytes beyond.
// Readers check ok() once after a group of fields and turn a failure into their own error.
//
// ByteWriter appends numbers to a byte vector; the put_*_at calls patch a field written earlier
// (a size known only at the end) and refuse an offset outside what was written.

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

enum class TByteOrder { LittleEndian, BigEndian };

class ByteReader {
public:
    ByteReader() = default;
    ByteReader(const uint8_t* data, size_t size, TByteOrder order = TByteOrder::LittleEndian)
        : data_(data), size_(data ? size : 0), order_(order)
    {
    }
    explicit ByteReader(const std::vector<uint8_t>& bytes, TByteOrder order = TByteOrder::LittleEndian)
        : ByteReader(bytes.data(), bytes.size(), order)
    {
    }

    bool ok() const { return ok_; }
    size_t pos() const { return pos_; }
    size_t size() const { return size_; }
    size_t remaining() const { return pos_ <= size_ ? size_ - pos_ : 0; }
    const uint8_t* data() const { return data_; }
    TByteOrder order() const { return order_; }
    void set_order(TByteOrder order) { order_ = order; }

    // Moves to an absolute offset; an offset past the end fails the reader.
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

    // True when [offset, offset + length) lies inside the bytes.
    bool contains(uint64_t offset, uint64_t length) const { return offset <= size_ && length <= size_ - offset; }

    // The next value in the reader's byte order.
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

    // A value at an absolute offset; the position does not move. Outside the bytes: 0, and the
    // reader fails.
    uint8_t u8_at(uint64_t offset) { return uint8_t(peek(offset, 1)); }
    uint16_t u16_at(uint64_t offset) { return uint16_t(peek(offset, 2)); }
    uint32_t u32_at(uint64_t offset) { return uint32_t(peek(offset, 4)); }
    int32_t i32_at(uint64_t offset) { return int32_t(u32_at(offset)); }

    // Copies the next n bytes; when fewer are left, the output is zeroed and the reader fails.
    void bytes(void* out, size_t n)
    {
        if (!ok_ || n > remaining()) {
            fail();
            if (n)
                std::memset(out, 0, n);
            return;
        }
        if (n)
            std::memcpy(out, data_ + pos_, n);
        pos_ += n;
    }

private:
    void fail()
    {
        ok_ = false;
        pos_ = size_;
    }

    uint64_t decode(const uint8_t* p, size_t n) const
    {
        uint64_t v = 0;
        if (order_ == TByteOrder::LittleEndian) {
            for (size_t i = 0; i < n; ++i)
                v |= uint64_t(p[i]) << (8 * i);
        } else {
            for (size_t i = 0; i < n; ++i)
                v = (v << 8) | p[i];
        }
        return v;
    }

    uint64_t take(size_t n)
    {
        if (!ok_ || n > remaining()) {
            fail();
            return 0;
        }
        uint64_t v = decode(data_ + pos_, n);
        pos_ += n;
        return v;
    }

    uint64_t peek(uint64_t offset, size_t n)
    {
        if (!contains(offset, n)) {
            ok_ = false;
            return 0;
        }
        return decode(data_ + offset, n);
    }

    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    size_t pos_ = 0;
    bool ok_ = true;
    TByteOrder order_ = TByteOrder::LittleEndian;
};

class ByteWriter {
public:
    explicit ByteWriter(TByteOrder order = TByteOrder::LittleEndian) : order_(order) {}

    std::vector<uint8_t>& bytes() { return bytes_; }
    const std::vector<uint8_t>& bytes() const { return bytes_; }
    size_t size() const { return bytes_.size(); }
    TByteOrder order() const { return order_; }

    void u8(uint8_t v) { bytes_.push_back(v); }
    void u16(uint16_t v) { put(v, 2); }
    void u32(uint32_t v) { put(v, 4); }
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
    // Appends n bytes and returns where they begin, for a caller that fills many values in
    // place at once; the pointer is good until the next write.
    uint8_t* grow(size_t n)
    {
        const size_t at = bytes_.size();
        bytes_.resize(at + n);
        return bytes_.data() + at;
    }
    void pad_to_4()
    {
        while (bytes_.size() % 4)
            u8(0);
    }

    void put_u16_at(size_t offset, uint16_t v) { put_at(offset, v, 2); }
    void put_u32_at(size_t offset, uint32_t v) { put_at(offset, v, 4); }

private:
    void encode(uint8_t* p, uint32_t v, size_t n) const
    {
        for (size_t i = 0; i < n; ++i) {
            size_t shift = order_ == TByteOrder::LittleEndian ? i : n - 1 - i;
            p[i] = uint8_t(v >> (8 * shift));
        }
    }
    void put(uint32_t v, size_t n)
    {
        uint8_t b[4];
        encode(b, v, n);
        // Byte by byte: a range insert of two or four bytes costs a call and a move each time,
        // and records are written a value at a time.
        for (size_t i = 0; i < n; ++i)
            bytes_.push_back(b[i]);
    }
    void put_at(size_t offset, uint32_t v, size_t n)
    {
        if (offset > bytes_.size() || n > bytes_.size() - offset)
            throw std::out_of_range("ByteWriter: patch outside the written bytes");
        encode(bytes_.data() + offset, v, n);
    }

    std::vector<uint8_t> bytes_;
    TByteOrder order_;
};
