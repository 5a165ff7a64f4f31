#pragma once
// The pixel memory of a bitmap: zero-filled bytes. Large buffers are mapped straight from the
// system, in huge pages where it offers them, so that a new picture of tens of megabytes costs
// neither a clearing pass nor thousands of page faults. The bytes may also be ones that stay as
// they are while the program runs (a picture carried in the program's own file): those are read
// where they lie, and the first access that may write copies them.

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
    // Replaces the contents by size bytes that stay valid and unchanged for as long as the
    // program runs, without copying them.
    void UseResident(const uint8_t* data, size_t size);
    void Clear() { Free(); }
    // Write access: resident bytes are copied first (std::bad_alloc when memory runs out).
    uint8_t* data()
    {
        if (resident_)
            CopyResident();
        return data_;
    }
    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }
    uint8_t& operator[](size_t i) { return data()[i]; }

private:
    void Free() noexcept;
    void Take(TBitmapBits& other) noexcept;
    void CopyResident();

    uint8_t* data_ = nullptr;
    size_t size_ = 0;
    bool mapped_ = false;
    bool resident_ = false; // data_ is not ours: it is read in place and never written or freed
};
