/*
 * Provides the pixel memory and writes the converter's bitmap to a file. AllocatePixels chooses
 * malloc or an anonymous mapping by size, so FreePixels must be given the same byte count to
 * release the block the matching way. TDibBitmap keeps its rows top row first with each row padded
 * to RowStride. SaveToStream writes the headers and colour table through WriteDibHeader, then
 * copies the rows bottom row first into a block buffer and flushes it whenever the next row would
 * not fit.
 */
#include "tiffconv/DibBitmap.h"

#include "platform/base/ByteStream.h"
#include "platform/base/Streams.h"
#include "platform/graphics/Bmp.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>

namespace {

// Blocks from this size on are mapped on their own.
constexpr size_t kMappedBlock = size_t(4) << 20;

} // namespace

void* AllocatePixels(size_t bytes)
{
    if (bytes < kMappedBlock) {
        // malloc(0) may return null, which would be mistaken for failure and thrown; asking for
        // one byte avoids that.
        void* p = std::malloc(bytes ? bytes : 1);
        if (!p)
            throw std::bad_alloc();
        return p;
    }
    // The madvise result is ignored; without huge pages the mapping still works, only more slowly.
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    ::madvise(p, bytes, MADV_HUGEPAGE);
#endif
    return p;
}

// Because the 4 MiB threshold decides between free and munmap, a byte count on the other side of
// the threshold from the allocation would release the block the wrong way.
void FreePixels(void* p, size_t bytes)
{
    if (!p)
        return;
    if (bytes < kMappedBlock)
        std::free(p);
    else
        ::munmap(p, bytes);
}

// Bits per row, rounded up to a multiple of 32 and given in bytes. For example, width 5 at 24 bits
// is 120 bits, (120 + 31) / 32 = 4 words, 16 bytes: 15 bytes of pixels and 1 of padding.
int64_t TDibBitmap::RowStride(int width, int bitCount) { return (int64_t(width) * bitCount + 31) / 32 * 4; }

void TDibBitmap::Clear()
{
    width_ = height_ = bitCount_ = 0;
    colors_ = {};
    // shrink_to_fit asks for the memory back as well, which matters for pictures of many
    // megabytes.
    bits_.clear();
    bits_.shrink_to_fit();
}

// Nothing is checked here: rows must hold Stride() times height bytes, because ScanLine indexes
// into them without bounds.
void TDibBitmap::Assign(int width, int height, int bitCount, const std::array<TRgbQuad, 256>& colors,
                        TPixelBuffer&& rows)
{
    width_ = width;
    height_ = height;
    bitCount_ = bitCount;
    colors_ = colors;
    bits_ = std::move(rows);
}

void WriteDibHeader(TStream& stream, int width, int height, int bitCount, const std::array<TRgbQuad, 256>& colors)
{
    // 1, 4 and 8 bits give 2, 16 and 256 table entries; 24 bits gives none.
    const int colorCount = bitCount <= 8 ? 1 << bitCount : 0;
    const uint32_t offBits = kBmpFileHeaderSize + kBmpInfoHeaderSize + uint32_t(colorCount) * 4;
    const uint64_t imageSize = uint64_t(TDibBitmap::RowStride(width, bitCount)) * uint64_t(height);

    ByteWriter head;
    WriteBmpFileHeader(head, uint32_t(offBits + imageSize), offBits);
    TBmpInfoFields fields;
    fields.Width = width;
    fields.Height = height;
    fields.BitCount = uint16_t(bitCount);
    fields.SizeImage = uint32_t(imageSize);
    WriteBmpInfoHeader(head, fields); // biClrUsed 0: all 2^bits entries follow
    for (int i = 0; i < colorCount; ++i) {
        head.u8(colors[size_t(i)].Blue);
        head.u8(colors[size_t(i)].Green);
        head.u8(colors[size_t(i)].Red);
        head.u8(0);
    }
    stream.WriteBuffer(head.bytes().data(), int64_t(head.size()));
}

void TDibBitmap::SaveToStream(TStream& stream) const
{
    if (Empty())
        return;
    WriteDibHeader(stream, width_, height_, bitCount_, colors_);
    const int64_t stride = Stride();
    const uint64_t imageSize = uint64_t(stride) * uint64_t(height_);

    // Rows bottom row first, gathered into blocks so that large pictures take few writes.
    const int64_t block = std::max<int64_t>(stride, 1 << 20);
    std::vector<uint8_t> out(size_t(std::min<int64_t>(block, int64_t(imageSize))));
    size_t used = 0;
    for (int row = height_ - 1; row >= 0; --row) {
        // The buffer always holds at least one row, so every row fits once the buffer has been
        // emptied.
        if (used + size_t(stride) > out.size()) {
            stream.WriteBuffer(out.data(), int64_t(used));
            used = 0;
        }
        std::memcpy(out.data() + used, ScanLine(row), size_t(stride));
        used += size_t(stride);
    }
    if (used)
        stream.WriteBuffer(out.data(), int64_t(used));
}

void TDibBitmap::SaveToFile(const std::string& fileName) const
{
    TFileStream f(fileName, fmCreate);
    SaveToStream(f);
}
