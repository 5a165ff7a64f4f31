#pragma once
// Paces the message loop of a long step on the user-interface thread (a reader or a converter
// that lets the loop run as it goes): with nothing waiting, a run of the loop still costs
// microseconds, which a step that asked after every few kilobytes would spend thousands of
// times.

#include <chrono>

class TMessagePacing {
public:
    explicit TMessagePacing(std::chrono::milliseconds interval) : interval_(interval) {}

    // True at the first call, then again once the interval has passed since it was last true.
    bool Due()
    {
        const auto now = std::chrono::steady_clock::now();
        if (now - last_ < interval_)
            return false;
        last_ = now;
        return true;
    }

private:
    std::chrono::milliseconds interval_;
    std::chrono::steady_clock::time_point last_{};
};
