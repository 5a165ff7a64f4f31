#pragma once
// Memory for the rasters of GIF frames. A picture's frames are many blocks of the same few sizes
// made one after another while it loads; large ones are cut in a row from big blocks mapped from
// the system in huge pages, so that filling 100 MB of frames costs a few hundred page faults, not
// tens of thousands. A big block goes back to the system when its last raster is freed.

#include <cstddef>
#include <cstdint>
#include <memory>

// n bytes, zeroed when zeroed is set (std::bad_alloc when memory runs out). The memory lives as
// long as the returned pointer or a copy of it.
std::shared_ptr<uint8_t[]> AllocateGifRasterMemory(size_t n, bool zeroed);
