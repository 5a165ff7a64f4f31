#pragma once
// The converter's bitmap: a device-independent bitmap of 1, 4, 8 or 24 bits with its colour
// table, rows top row first, each padded to a multiple of 4 bytes, blue-green-red for 24 bits.
// It is written as a standard bitmap file (bottom-up rows, 40-byte info header).

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class TStream;

struct TRgbQuad {
    uint8_t Blue = 0;
    uint8_t Green = 0;
    uint8_t Red = 0;
    uint8_t Reserved = 0;
};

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
    void Assign(int width, int height, int bitCount, const std::array<TRgbQuad, 256>& colors,
                std::vector<uint8_t>&& rows);

    const std::vector<uint8_t>& Bits() const { return bits_; }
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
    std::vector<uint8_t> bits_;
};
