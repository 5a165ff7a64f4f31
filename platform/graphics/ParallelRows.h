#pragma once
// Runs a per-row job over rows first..last (inclusive) on up to four threads when the job is
// large enough to pay for them (a screen-sized picture, say); each call of fn(y0, y1) gets a
// band of consecutive rows. The rows must be independent: a band reads what it likes but
// writes only its own rows.

#include <algorithm>
#include <cstdint>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

template <class Fn>
void ParallelRows(int first, int last, int64_t pixels, Fn&& fn)
{
    if (last < first)
        return;
    const int64_t rows = int64_t(last) - first + 1;
    // The number of processors is read once (it costs a read of the system's files each time),
    // and only for a job large enough to share out.
    int64_t wanted = std::min<int64_t>({4, pixels >> 19, rows});
    if (wanted > 1) {
        static const int64_t processors = std::max(1u, std::thread::hardware_concurrency());
        wanted = std::min(wanted, processors);
    }
    const int workers = int(std::max<int64_t>(1, wanted));
    auto band = [&](int i) { return first + int(rows * i / workers); };
    std::vector<std::exception_ptr> failures(static_cast<size_t>(workers));
    std::vector<std::thread> helpers;
    try {
        for (int i = 1; i < workers; ++i)
            helpers.emplace_back([&fn, &failures, i, a = band(i), b = band(i + 1) - 1] {
                try {
                    fn(a, b);
                } catch (...) {
                    failures[size_t(i)] = std::current_exception();
                }
            });
    } catch (const std::system_error&) {
        // Fewer threads than asked for: this one takes the bands no helper took.
    }
    const int taken = int(helpers.size());
    try {
        fn(first, band(1) - 1);
        if (taken + 1 < workers)
            fn(band(taken + 1), last);
    } catch (...) {
        failures[0] = std::current_exception();
    }
    for (std::thread& t : helpers)
        t.join();
    // A band's failure reaches the caller as if the rows had been done here.
    for (const std::exception_ptr& e : failures)
        if (e)
            std::rethrow_exception(e);
}
