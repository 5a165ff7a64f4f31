#pragma once
// What every test folder shares: fresh folders and emulated roots, running tools from an argv
// with their output captured, whole-file reads and writes, and a clock the test moves by hand.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace testsupport {

// The number of mutants a mutation test runs: its own fixed number, so that CI, a slow machine
// and the sanitizers run the same cases, or MORVANTIS_MUTANTS when that is set (a long run by
// hand, outside CI).
inline int Mutants(int fixed)
{
    const char* v = std::getenv("MORVANTIS_MUTANTS");
    const long n = v ? std::strtol(v, nullptr, 10) : 0;
    return n > 0 && n <= 100000000 ? int(n) : fixed;
}

// A new, empty folder under $TMPDIR (or /tmp, or `parent` when given), removed with everything
// in it when the object goes. `tag` appears in the name so a left-over folder tells which test
// made it. Path() is empty when the folder could not be made.
class TempDir {
public:
    explicit TempDir(const std::string& tag = "test", const std::string& parent = {});
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// A fresh emulated Windows installation: MORVANTIS_ROOT points at `path` (not yet created; the
// code under test seeds it) while the object lives, and the old value comes back afterwards.
class TempRoot {
public:
    TempRoot();
    ~TempRoot();
    TempRoot(const TempRoot&) = delete;
    TempRoot& operator=(const TempRoot&) = delete;

    std::string base; // scratch folder that holds the root
    std::string path; // the root itself

private:
    std::string saved_;
    bool hadOld_ = false;
};

struct RunResult {
    int ExitCode = -1;  // -1 when the program did not start or ended by a signal
    std::string Output; // standard output and standard error together (see RunOptions)
};

// How RunWith starts a program and where its input and output go.
struct RunOptions {
    std::vector<std::string> Env{}; // extra environment entries "NAME=value"
    std::string Input{};            // bytes on its standard input
    std::string InputFile{};        // or: standard input from this file
    std::string OutputFile{};       // standard output into this file instead of Output
    std::string WorkDir{};          // the folder it starts in; empty: this process's
    bool KeepErrors = true;         // standard error joins Output; false: it is dropped
};

// Starts argv[0] (looked up on PATH) with extra environment entries "NAME=value" and an
// optional standard input; waits for it and returns what it printed. No shell is involved.
RunResult Run(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
              const std::string& input = {});
// The same with every option; input and output are pumped together, so neither size blocks.
RunResult RunWith(const std::vector<std::string>& argv, const RunOptions& options);

// A program of the build (build/bin/<name>).
std::string BinPath(const std::string& name);
// A file under tests/fixtures/.
std::string Fixture(const std::string& relative);
// True when `program` is on PATH.
bool HaveTool(const std::string& program);

std::string ReadText(const std::string& path);
std::vector<uint8_t> ReadAll(const std::string& path);
void WriteText(const std::string& path, const std::string& text);
void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes);
int64_t FileSize(const std::string& path); // -1 when missing

// The names of the shared objects loaded into this process (a program linked to a library's
// core checks that no GUI library came with it).
std::vector<std::string> LoadedLibraries();

// A mutant of a file for the mutation tests: one to four changes, each a flipped bit, a byte set
// at random, to 0 or to FF, the file cut short, a run of it repeated elsewhere or a few random
// bytes inserted. The same generator state gives the same mutant.
std::vector<uint8_t> MutateBytes(const std::vector<uint8_t>& in, std::mt19937& rng);

// A clock that stands still until the test moves it: milliseconds since an arbitrary start.
class FakeClock {
public:
    uint64_t Now() const { return now_; }
    void Advance(uint64_t ms) { now_ += ms; }

private:
    uint64_t now_ = 1000;
};

} // namespace testsupport
