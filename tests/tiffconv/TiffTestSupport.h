#pragma once
// What the converter's tests add to the shared helpers: their fixture folder, a test with a
// folder of its own for the files it builds, and ImageMagick's pixel comparison as the
// independent oracle.

#include "TiffBuilder.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace tifftest {

inline std::string Fixture(const std::string& name) { return testsupport::Fixture("tiffconv/" + name); }

class TiffFolderTest : public ::testing::Test {
protected:
    // Writes the built file into the test's folder; returns its path.
    std::string Save(const TiffBuilder& b, const std::string& name = "t.tif")
    {
        std::string p = (dir_ / name).string();
        b.Save(p);
        return p;
    }
    testsupport::TempDir temp_{"tiffconv"};
    const std::filesystem::path& dir_ = temp_.Path();
};

// Number of pixels that differ between two pictures, or -1 when ImageMagick cannot compare them.
inline long DifferentPixels(const std::string& a, const std::string& b)
{
    testsupport::RunResult r = testsupport::Run({"compare", "-metric", "AE", a, b, "null:"});
    if (r.ExitCode != 0 && r.ExitCode != 1)
        return -1;
    try {
        return std::stol(r.Output);
    } catch (...) {
        return -1; // no number in the output: the pictures could not be compared
    }
}

} // namespace tifftest
