#include "gif/GifRasterMemory.h"

#include "platform/base/PageMemory.h"

#include <cstdlib>
#include <mutex>
#include <new>

namespace {

// Rasters below this size come from the ordinary heap.
constexpr size_t kSmallRaster = size_t(64) << 10;
// The size of a big block, a multiple of the 2 MiB huge page; a larger raster gets a block of its
// own, rounded up to whole huge pages.
constexpr size_t kHugePage = size_t(2) << 20;
constexpr size_t kBlockSize = size_t(32) << 20;
// Rasters start on cache lines.
constexpr size_t kAlign = 64;

// One big block, unmapped when the last raster cut from it goes.
struct TRasterBlock {
    uint8_t* Base = nullptr;
    size_t Size = 0;
    size_t Used = 0;
    ~TRasterBlock() { PageMemory::Unmap(Base, Size); }
};

std::mutex blockLock;
// The block rasters are cut from now. It is not held here: once its rasters are all freed it
// goes back to the system, and the next raster starts a new one. Memory of a block is never
// handed out twice, so it is still the system's zeroed memory when it is handed out.
std::weak_ptr<TRasterBlock> currentBlock;

std::shared_ptr<TRasterBlock> NewBlock(size_t size)
{
    void* p = PageMemory::Map(size);
    auto block = std::make_shared<TRasterBlock>();
    block->Base = static_cast<uint8_t*>(p);
    block->Size = size;
    return block;
}

// A raster's own pointer, which keeps its block: its use count is that of the raster alone,
// which is how copies of a frame tell whether they share it.
std::shared_ptr<uint8_t[]> Owning(uint8_t* p, std::shared_ptr<TRasterBlock> block)
{
    return std::shared_ptr<uint8_t[]>(p, [block = std::move(block)](uint8_t*) mutable { block.reset(); });
}

} // namespace

std::shared_ptr<uint8_t[]> AllocateGifRasterMemory(size_t n, bool zeroed)
{
#if defined(__SANITIZE_ADDRESS__)
    // The address sanitizer guards heap blocks only: under it every raster is one.
    constexpr bool heapOnly = true;
#else
    constexpr bool heapOnly = false;
#endif
    if (heapOnly || n < kSmallRaster) {
        void* p = zeroed ? std::calloc(n, 1) : std::malloc(n);
        if (!p)
            throw std::bad_alloc();
        return std::shared_ptr<uint8_t[]>(static_cast<uint8_t*>(p), [](uint8_t* q) { std::free(q); });
    }
    if (n > SIZE_MAX - kBlockSize)
        throw std::bad_alloc();
    const size_t need = (n + kAlign - 1) / kAlign * kAlign;
    std::shared_ptr<TRasterBlock> block;
    if (need > kBlockSize / 4) {
        // A large raster gets a block of its own, so that small ones never keep it mapped.
        block = NewBlock((need + kHugePage - 1) / kHugePage * kHugePage);
    } else {
        std::lock_guard<std::mutex> lock(blockLock);
        block = currentBlock.lock();
        if (!block || block->Size - block->Used < need) {
            block = NewBlock(kBlockSize);
            currentBlock = block;
        }
        uint8_t* p = block->Base + block->Used;
        block->Used += need;
        return Owning(p, std::move(block));
    }
    block->Used = need;
    uint8_t* p = block->Base;
    return Owning(p, std::move(block));
}
