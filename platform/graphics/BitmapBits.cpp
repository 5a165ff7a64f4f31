/*
 * Holds a bitmap's pixel bytes in one of three kinds of memory: zeroed heap bytes from calloc,
 * pages from PageMemory::Map for sizes at or above kMapThreshold, or borrowed resident bytes.
 * Copying shares resident bytes and duplicates owned ones. Free releases memory according to the
 * mapped_ and resident_ flags, and Take moves all four fields.
 */
#include "platform/graphics/BitmapBits.h"

#include "platform/base/PageMemory.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

TBitmapBits::TBitmapBits(const TBitmapBits& other)
{
    // Resident bytes never change, so a copy may read them in place too.
    if (other.resident_) {
        UseResident(other.data_, other.size_);
        return;
    }
    Reset(other.size_);
    if (size_)
        std::memcpy(data_, other.data_, size_);
}

TBitmapBits& TBitmapBits::operator=(const TBitmapBits& other)
{
    if (this != &other) {
        // Building the copy before Free means a std::bad_alloc leaves this object's old contents
        // intact.
        TBitmapBits copy(other);
        Free();
        Take(copy);
    }
    return *this;
}

TBitmapBits& TBitmapBits::operator=(TBitmapBits&& other) noexcept
{
    if (this != &other) {
        Free();
        Take(other);
    }
    return *this;
}

void TBitmapBits::Reset(size_t size)
{
    Free();
    if (size == 0)
        return;
    // mapped_ records which allocator was used, so Free later calls Unmap instead of std::free.
    if (size >= PageMemory::kMapThreshold) {
        data_ = static_cast<uint8_t*>(PageMemory::Map(size));
        mapped_ = true;
    } else {
        data_ = static_cast<uint8_t*>(std::calloc(size, 1));
        if (data_ == nullptr)
            throw std::bad_alloc();
        mapped_ = false;
    }
    size_ = size;
}

void TBitmapBits::UseResident(const uint8_t* data, size_t size)
{
    Free();
    if (data == nullptr || size == 0)
        return;
    data_ = const_cast<uint8_t*>(data);
    size_ = size;
    resident_ = true;
}

void TBitmapBits::CopyResident()
{
    // The owned copy exists before Free drops resident_, so later writes never reach the borrowed
    // bytes.
    TBitmapBits copy(size_);
    std::memcpy(copy.data_, data_, size_);
    Free();
    Take(copy);
}

void TBitmapBits::Free() noexcept
{
    if (data_ != nullptr && !resident_) {
        if (mapped_)
            PageMemory::Unmap(data_, size_);
        else
            std::free(data_);
    }
    data_ = nullptr;
    size_ = 0;
    mapped_ = false;
    resident_ = false;
}

void TBitmapBits::Take(TBitmapBits& other) noexcept
{
    // std::exchange empties other, so its destructor frees nothing.
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    mapped_ = std::exchange(other.mapped_, false);
    resident_ = std::exchange(other.resident_, false);
}
