#pragma once
// What the converter's tests add to the shared helpers: their fixture folder, and ImageMagick's
// pixel comparison as the independent oracle.

#include "tests/support/TestSupport.h"

#include <string>

namespace tifftest {

inline std::string Fixture(const std::string& name) { return testsupport::Fixture("tiffconv/" + name); }

// Number of pixels that differ between two pictures, or -1 when ImageMagick cannot compare them.
inline long DifferentPixels(const std::string& a, const std::string& b)
{
    testsupport::RunResult r = testsupport::Run({"compare", "-metric", "AE", a, b, "null:"});
    if (r.ExitCode != 0 && r.ExitCode != 1)
        return -1;
    try {
        return std::stol(r.Output);
    } catch (...) {
        return -1;   // no number in the output: the pictures could not be compared
    }
}

} // namespace tifftest
