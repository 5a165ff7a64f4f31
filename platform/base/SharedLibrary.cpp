/*
 * Opens a library on first use with dlopen, trying the names once under std::call_once; Available,
 * Error and Find all pass through Open, and error_ is read and written under the mutex because
 * Find may overwrite it after opening.
 */
#include "platform/base/SharedLibrary.h"

#include <dlfcn.h>

TSharedLibrary::TSharedLibrary(std::vector<std::string> names) : names_(std::move(names)) {}

void TSharedLibrary::Open()
{
    std::call_once(opened_, [this] {
        std::string errors;
        for (const std::string& name : names_) {
            // Bound at once and kept to itself: its symbols are reached only through Find, so it
            // cannot take over names of libraries already loaded.
            handle_ = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (handle_)
                return;
            const char* why = dlerror();
            // Collects the reason of every failed name, joined by "; ", so Error shows why each
            // one failed.
            errors += (errors.empty() ? "" : "; ") + std::string(why ? why : name + " not found");
        }
        std::lock_guard<std::mutex> lock(mutex_);
        error_ = errors.empty() ? "no library named" : errors;
    });
}

bool TSharedLibrary::Available()
{
    Open();
    return handle_ != nullptr;
}

std::string TSharedLibrary::Error()
{
    Open();
    std::lock_guard<std::mutex> lock(mutex_);
    return error_;
}

void* TSharedLibrary::Find(const char* symbol)
{
    if (!Available())
        return nullptr;
    // Clears any earlier dlerror state before the lookup.
    dlerror();
    void* address = dlsym(handle_, symbol);
    if (!address) {
        std::lock_guard<std::mutex> lock(mutex_);
        error_ = std::string(symbol) + " is missing from the library";
    }
    return address;
}
