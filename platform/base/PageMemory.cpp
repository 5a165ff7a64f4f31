/*
 * Maps anonymous, zero-filled memory, asks for huge pages where the flag exists, and makes pages
 * present with MADV_POPULATE_WRITE, either at once (Populate) or on a thread that
 * TPagePrefetcher::Start launches and Stop joins; Start stops any earlier thread first.
 */
#include "platform/base/PageMemory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <system_error>

namespace PageMemory {

void* Map(size_t size)
{
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    ::madvise(p, size, MADV_HUGEPAGE);
#endif
    return p;
}

void Unmap(void* block, size_t size) noexcept
{
    if (block != nullptr)
        ::munmap(block, size);
}

void Populate(void* block, size_t size) noexcept
{
#ifdef MADV_POPULATE_WRITE
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    // Only whole pages inside the block are touched: begin rounds up, end rounds down. With
    // 4096-byte pages, a block at 0x1010 of 0x3000 bytes gives 0x2000 to 0x4000.
    const uintptr_t begin = (uintptr_t(block) + page - 1) & ~(page - 1);
    const uintptr_t end = (uintptr_t(block) + size) & ~(page - 1);
    if (end > begin)
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
    (void)block;
    (void)size;
#endif
}

} // namespace PageMemory

void TPagePrefetcher::Start(uint8_t* block, size_t size)
{
    Stop();
#ifdef MADV_POPULATE_WRITE
    constexpr size_t kChunk = size_t(2) << 20;
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t begin = (uintptr_t(block) + page - 1) & ~(page - 1);
    const uintptr_t end = (uintptr_t(block) + size) & ~(page - 1);
    // Blocks under four 2 MiB chunks (8 MiB) get no thread.
    if (size < 4 * kChunk || end <= begin)
        return;
    stop_ = false;
    try {
        thread_ = std::thread([this, begin, end] {
            for (uintptr_t hi = end; hi > begin && !stop_;) {
                // Steps back from the end in 2 MiB pieces, the last clipped at begin; stop_ is
                // checked between pieces, so Stop waits for at most one madvise call.
                const uintptr_t lo = hi - begin > kChunk ? hi - kChunk : begin;
                if (::madvise(reinterpret_cast<void*>(lo), hi - lo, MADV_POPULATE_WRITE) != 0)
                    return; // not offered here: the writes fault the pages in themselves
                hi = lo;
            }
        });
    } catch (const std::system_error&) {
    }
#else
    (void)block;
    (void)size;
#endif
}

void TPagePrefetcher::Stop()
{
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
}
