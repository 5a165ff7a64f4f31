#include "platform/base/PageMemory.h"

#include <sys/mman.h>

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

} // namespace PageMemory
