#pragma once
// A system library opened on first use instead of at program start. The printing and scanning
// libraries pull in some twenty more libraries (network, crypto, USB) that a viewer started to
// look at one picture never needs; opening them only when a printer or scanner is asked for
// keeps them out of every start-up.

#include <mutex>
#include <string>
#include <vector>

class TSharedLibrary {
public:
    // The library's file names, tried in order (sonames, found on the system's library path).
    explicit TSharedLibrary(std::vector<std::string> names);
    TSharedLibrary(const TSharedLibrary&) = delete;
    TSharedLibrary& operator=(const TSharedLibrary&) = delete;

    // True once the library is open; the first call opens it.
    bool Available();
    // Why the library or a symbol could not be found, for messages.
    std::string Error();
    // The address of a symbol, or null (and Error() says why).
    void* Find(const char* symbol);

    // A function of the library as a typed pointer: Function<decltype(cupsGetDests2)>("cupsGetDests2").
    template <class F>
    F* Function(const char* symbol)
    {
        return reinterpret_cast<F*>(Find(symbol));
    }

private:
    void Open();
    std::vector<std::string> names_;
    std::once_flag opened_;
    std::mutex mutex_;
    void* handle_ = nullptr;
    std::string error_;
};
