#pragma once
// Large blocks of memory taken straight from the system. A fresh mapping is already zero, so it
// costs no clearing pass, and it is given huge pages where the system offers them: touching tens
// of megabytes page by page in 4 KiB pages costs thousands of page faults, in huge pages a few.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <thread>
#include <vector>

namespace PageMemory {

// Blocks of at least this size are mapped; smaller ones come from the ordinary heap.
constexpr size_t kMapThreshold = size_t(1) << 20;

// size zero bytes, mapped (std::bad_alloc when memory runs out).
void* Map(size_t size);
void Unmap(void* block, size_t size) noexcept;

// Makes the pages of a block that is about to be written whole present at once, where the
// system offers that: one call for the block costs about half of what a fault on each of its
// pages costs. Pages present already stay as they are; elsewhere nothing happens.
void Populate(void* block, size_t size) noexcept;

} // namespace PageMemory

// The memory of a large new block made present on a second thread, ahead of the code that fills
// it, from the end of the block back (the end holds a DIB's top rows, which decoders and
// scanners deliver first): the kernel's work of handing out and clearing the pages then runs
// beside the filling instead of inside it. Populating leaves the contents alone, so the block
// may be written meanwhile. Blocks under 8 MB, and systems that do not offer populating, are
// left to the ordinary faults of the writes.
class TPagePrefetcher {
public:
    TPagePrefetcher() = default;
    TPagePrefetcher(const TPagePrefetcher&) = delete;
    TPagePrefetcher& operator=(const TPagePrefetcher&) = delete;
    ~TPagePrefetcher() { Stop(); }

    void Start(uint8_t* block, size_t size);
    // Ends the prefetching (before the block is freed or moved); the pages made present stay.
    void Stop();

private:
    std::thread thread_;
    std::atomic<bool> stop_{false};
};

// The allocator of byte vectors that are filled right after they are sized, such as a file read
// into memory: a large vector is mapped as above, and sizing it leaves its new elements as they
// are instead of clearing them only to have them overwritten.
template <class T>
struct TFillAllocator {
    using value_type = T;

    TFillAllocator() = default;
    template <class U>
    TFillAllocator(const TFillAllocator<U>&) noexcept
    {
    }

    T* allocate(size_t n)
    {
        if (n > SIZE_MAX / sizeof(T))
            throw std::bad_alloc();
        const size_t size = n * sizeof(T);
        if (size >= PageMemory::kMapThreshold)
            return static_cast<T*>(PageMemory::Map(size));
        return static_cast<T*>(::operator new(size));
    }
    void deallocate(T* p, size_t n) noexcept
    {
        const size_t size = n * sizeof(T);
        if (size >= PageMemory::kMapThreshold)
            PageMemory::Unmap(p, size);
        else
            ::operator delete(p);
    }
    // Elements made without a value are left unset; those given one are made from it.
    template <class U>
    void construct(U* p) noexcept
    {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(static_cast<Args&&>(args)...);
    }

    template <class U>
    bool operator==(const TFillAllocator<U>&) const noexcept
    {
        return true;
    }
};

// Bytes to be filled from a file or a stream.
using TFillBytes = std::vector<uint8_t, TFillAllocator<uint8_t>>;
