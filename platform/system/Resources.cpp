/*
 * Keeps one process-wide table of embedded resources, filled by RegisterResources and searched by
 * name without regard to case, each access under one mutex. The lookup hands out pointers into the
 * registered entries, so TResourceStream and WriteResourceToFile read the embedded bytes where
 * they lie.
 */
#include "platform/system/Resources.h"

#include "platform/base/FileUtils.h"
#include "platform/base/SysUtils.h"
#include "platform/system/SharedFile.h"

#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Function-local statics are built on first use, so registration that runs during static
// initialisation of other files still finds the mutex and the table constructed.
std::mutex& tableMutex()
{
    static std::mutex m;
    return m;
}

std::vector<TResourceEntry>& table()
{
    static std::vector<TResourceEntry> t;
    return t;
}

} // namespace

void RegisterResources(const TResourceEntry* entries, size_t count)
{
    std::lock_guard<std::mutex> guard(tableMutex());
    // Duplicate names are kept; FindResourceData returns the one registered first.
    table().insert(table().end(), entries, entries + count);
}

TResourceData FindResourceData(const std::string& name)
{
    std::lock_guard<std::mutex> guard(tableMutex());
    for (const auto& e : table())
        if (SameText(e.Name, name))
            return TResourceData{e.Data, e.Size};
    // An empty result has a null Data, so it tests false.
    return {};
}

std::vector<std::string> ResourceNames()
{
    std::lock_guard<std::mutex> guard(tableMutex());
    std::vector<std::string> names;
    for (const auto& e : table())
        names.push_back(e.Name);
    return names;
}

static TResourceData requireResource(const std::string& name)
{
    TResourceData d = FindResourceData(name);
    if (!d)
        throw EResNotFound("Resource " + name + " not found");
    return d;
}

TResourceStream::TResourceStream(const std::string& name)
    : TReadOnlyMemoryStream(requireResource(name).Data, int64_t(requireResource(name).Size))
{
}

bool WriteResourceToFile(const std::string& name, const std::string& fileName, bool executable, bool durable)
{
    TResourceData d = FindResourceData(name);
    if (!d || fileName.empty())
        return false;
    std::string path = ResolvePathCase(fileName);
    struct stat st;
    // A read-only file of that name (no write bit, the read-only attribute here) stays; renaming
    // over it would ignore its protection.
    if (::stat(path.c_str(), &st) == 0 && (S_ISDIR(st.st_mode) || (st.st_mode & S_IWUSR) == 0))
        return false;
    // An existing directory of that name, or a file without the owner's write bit, has already
    // returned false above; a missing file passes and is created with 0755 or 0644.
    if (!ReplaceFileBytes(path, d.Data, d.Size, executable ? 0755 : 0644, durable))
        return false;
    // A file that existed keeps its mode through ReplaceFile; a program needs the run bit anyway.
    if (executable && ::stat(path.c_str(), &st) == 0 && (st.st_mode & 0100) == 0)
        ::chmod(path.c_str(), (st.st_mode & 07777) | 0100);
    return true;
}
