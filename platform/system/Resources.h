#pragma once
// Files embedded in a program at build time (raw-data resources). The CMake function
// morvantis_resources(target NAME file ...) of cmake/Resources.cmake compiles the files into the
// target; the names are looked up without regard to case.

#include "platform/base/Exceptions.h"
#include "platform/base/Streams.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct TResourceEntry {
    const char* Name;
    const uint8_t* Data;
    size_t Size;
};

struct TResourceData {
    const uint8_t* Data = nullptr;
    size_t Size = 0;
    explicit operator bool() const { return Data != nullptr; }
};

// Called by the generated table of each target before main.
void RegisterResources(const TResourceEntry* entries, size_t count);

// The resource of that name, or an empty result.
TResourceData FindResourceData(const std::string& name);
std::vector<std::string> ResourceNames();

// The class library's resource stream: EResNotFound "Resource <name> not found".
class EResNotFound : public Exception {
    using Exception::Exception;
};
class TResourceStream : public TReadOnlyMemoryStream {
public:
    explicit TResourceStream(const std::string& name);
};

// Writes the resource to fileName through a new file renamed over the old one, with the run bit
// when executable. False (and nothing changed) when the resource does not exist, the existing
// file is read-only or the folder cannot be written. A file that is not durable (a helper
// program written to be run once and deleted) is not flushed to the disk first.
bool WriteResourceToFile(const std::string& name, const std::string& fileName, bool executable, bool durable = true);
