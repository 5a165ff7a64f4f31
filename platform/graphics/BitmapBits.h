#pragma once
// The pixel memory of a bitmap: zero-filled bytes. Large buffers are mapped straight from the
// system, in huge pages where it offers them, so that a new picture of tens of megabytes costs
// neither a clearing pass nor thousands of page faults.

#include <cstddef>
#include <cstdint>

class TBitmapBits {
public:
    TBitmapBits() = default;
    explicit TBitmapBits(size_t size) { Reset(size); }
    TBitmapBits(const TBitmapBits& other);
    TBitmapBits& operator=(const TBitmapBits& other);
    TBitmapBits(TBitmapBits&& other) noexcept { Take(other); }
    TBitmapBits& operator=(TBitmapBits&& other) noexcept;
    ~TBitmapBits() { Free(); }

    // Replaces the contents by size zero bytes (std::bad_alloc when memory runs out).
    void Reset(size_t size);
    void Clear() { Free(); }
    uint8_t* data() { return data_; }
    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }
    uint8_t& operator[](size_t i) { return data_[i]; }

private:
    void Free() noexcept;
    void Take(TBitmapBits& other) noexcept;

    uint8_t* data_ = nullptr;
    size_t size_ = 0;
    bool mapped_ = false;
};
