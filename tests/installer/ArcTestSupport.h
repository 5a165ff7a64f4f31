#pragma once
// Helpers for the archive reader's tests, beside the shared ones (tests/support): a raw zip
// writer for members the tools cannot make, and small encoders for the old compression methods.

#include "installer/ArcUnZipper.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace arctest {

using testsupport::HaveTool;
using testsupport::ReadText;
using testsupport::RunResult;
using testsupport::TempDir;

// The zip tools run quietly: in cwd (when not empty), with stdinData on their standard input,
// standard error dropped and standard output into stdoutFile when given, else into the result.
inline RunResult RunTool(const std::vector<std::string>& argv, const std::string& cwd = std::string(),
                         const std::string& stdinData = std::string(), const std::string& stdoutFile = std::string())
{
    return testsupport::RunWith(argv,
                                {.Input = stdinData, .OutputFile = stdoutFile, .WorkDir = cwd, .KeepErrors = false});
}

// Writes the file, making the folders it lies in first.
void WriteFile(const std::string& path, const std::string& data);
bool Exists(const std::string& path);

// Text-like bytes that compress, from a fixed seed.
std::string SampleData(size_t size, uint32_t seed);
// Bytes that do not compress.
std::string NoiseData(size_t size, uint32_t seed);

uint32_t Crc32(const std::string& data);

// Bits written lowest first, as zip's old methods and deflate read them.
class BitWriter {
public:
    void Put(uint32_t value, int bits);
    std::string Finish(); // pads the last byte with zeros

private:
    std::string out_;
    uint32_t acc_ = 0;
    int count_ = 0;
};

// Little-endian fields appended to s.
void Put16(std::string& s, uint32_t v);
void Put32(std::string& s, uint32_t v);

struct RawMember {
    std::string Name;
    uint16_t Method = 0;
    uint16_t Flags = 0;
    uint16_t VersionNeeded = 20;
    uint16_t Time = 0x6000; // 12:00:00
    uint16_t Date = 0x5A21; // 2025-01-01
    std::string Data;       // as stored (compressed)
    uint32_t Crc = 0;
    uint32_t UncompressedSize = 0;
};

// A raw member whose data is plain (stored) or already compressed with the given method.
RawMember Member(const std::string& name, const std::string& plain, uint16_t method = 0,
                 const std::string& compressed = std::string(), uint16_t flags = 0);

// Writes local headers, the central directory and the end record; offsets count from the
// start of the stub, which goes in front.
std::string BuildZip(const std::vector<RawMember>& members, const std::string& comment = std::string(),
                     const std::string& stub = std::string());

// Test encoders for the old methods.
std::string ShrinkEncode(const std::string& data);
std::string ImplodeEncode(const std::string& data, bool dictionary8k, bool threeTrees);

struct Failure {
    std::string Name;
    TArcErrorClass Class;
    int Code;
};

// Extracts every member of zipPath into folder with the unzip component; returns failures.
std::vector<Failure> ExtractAll(const std::string& zipPath, const std::string& folder,
                                TArcExtractOptions options = eoCreateDirs | eoRestorePath,
                                const std::string& password = std::string());

// Relative paths and contents of every regular file under folder, sorted.
std::vector<std::pair<std::string, std::string>> TreeOf(const std::string& folder);
// Whether two folders hold the same files with the same bytes; names the first difference.
::testing::AssertionResult SameTree(const std::string& a, const std::string& b);

} // namespace arctest
