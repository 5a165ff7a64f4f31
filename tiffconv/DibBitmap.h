#pragma once
// The converter's bitmap: a device-independent bitmap of 1, 4, 8 or 24 bits with its colour
// table, rows top row first, each padded to a multiple of 4 bytes, blue-green-red for 24 bits.
// It is written as a standard bitmap file (bottom-up rows, 40-byte info header).

#include <array>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <vector>

class TStream;

// Pixel memory is not cleared when it is allocated: it is filled from the file right after,
// and clearing a picture of a hundred megabytes first would double the work. Large blocks are
// mapped in huge pages where the system offers them, which makes filling them several times
// faster than faulting in one small page after the other.
void* AllocatePixels(size_t bytes);
void FreePixels(void* p, size_t bytes);

template <class T>
struct TNoInitAllocator : std::allocator<T> {
    using value_type = T;
    template <class U>
    struct rebind {
        using other = TNoInitAllocator<U>;
    };
    TNoInitAllocator() = default;
    template <class U>
    TNoInitAllocator(const TNoInitAllocator<U>&)
    {
    }
    T* allocate(size_t n)
    {
        if (n > size_t(-1) / sizeof(T))
            throw std::bad_alloc();
        return static_cast<T*>(AllocatePixels(n * sizeof(T)));
    }
    void deallocate(T* p, size_t n) { FreePixels(p, n * sizeof(T)); }
    template <class U>
    void construct(U* p)
    {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};
using TPixelBuffer = std::vector<uint8_t, TNoInitAllocator<uint8_t>>;

struct TRgbQuad {
    uint8_t Blue = 0;
    uint8_t Green = 0;
    uint8_t Red = 0;
    uint8_t Reserved = 0;
};

// The file and info headers and the colour table of a bitmap file whose rows follow.
void WriteDibHeader(TStream& stream, int width, int height, int bitCount, const std::array<TRgbQuad, 256>& colors);

class TDibBitmap {
public:
    int Width() const { return width_; }
    int Height() const { return height_; }
    int BitCount() const { return bitCount_; }
    bool Empty() const { return width_ == 0 || height_ == 0; }
    // Bytes of one stored row.
    int64_t Stride() const { return RowStride(width_, bitCount_); }
    static int64_t RowStride(int width, int bitCount);

    void Clear();
    // Takes the rows (top row first, padded) and the 256-entry colour table.
    void Assign(int width, int height, int bitCount, const std::array<TRgbQuad, 256>& colors, TPixelBuffer&& rows);

    const TPixelBuffer& Bits() const { return bits_; }
    const std::array<TRgbQuad, 256>& Colors() const { return colors_; }
    const uint8_t* ScanLine(int row) const { return bits_.data() + int64_t(row) * Stride(); }

    // An empty bitmap writes nothing, so its file is empty.
    void SaveToStream(TStream& stream) const;
    void SaveToFile(const std::string& fileName) const;

private:
    int width_ = 0;
    int height_ = 0;
    int bitCount_ = 0;
    std::array<TRgbQuad, 256> colors_{};
    TPixelBuffer bits_;
};
