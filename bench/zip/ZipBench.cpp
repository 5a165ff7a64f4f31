// Extraction speed of the setup's zip reader against Info-ZIP's unzip on the same archive.
//
//   ZipBench                    zips /usr/include into a temporary folder, then extracts it
//                               with the reader and with `unzip -qo`, in turns, and prints both
//   ZipBench extract ZIP DIR    extracts ZIP into DIR with the reader only (for farm-bench:
//                               farm-bench --vs 'unzip -qo ZIP -d DIR2' -- ZipBench extract ZIP DIR)

#include "bench/BenchSupport.h"
#include "installer/ArcUnZipper.h"

#include <chrono>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

int RunProgram(const std::vector<std::string>& argv, const std::string& cwd = std::string())
{
    return bench::RunTool(argv, {.WorkDir = cwd}).ExitCode;
}

int Extract(const std::string& zip, const std::string& folder)
{
    fs::create_directories(folder);
    int failures = 0;
    TArcUnZipper z;
    z.SetExtractOptions(eoCreateDirs | eoRestorePath);
    z.OnProcessItemFailure = [&](TArcObject*, TArcArchiveItem*, TArcProcessType, TArcErrorClass, int) { ++failures; };
    z.SetFileName(zip);
    z.SetBaseDirectory(folder);
    z.ExtractMatching("*.*");
    return failures;
}

double Seconds(const std::function<void()>& f)
{
    auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::string(argv[1]) == "extract")
        return Extract(argv[2], argv[3]) == 0 ? 0 : 1;

    std::string dir = bench::ScratchFolder("zipbench");
    if (dir.empty())
        return 1;
    std::string zip = dir + "/include.zip";
    if (RunProgram({"zip", "-qr", zip, "include"}, "/usr") != 0) {
        std::fprintf(stderr, "zip failed\n");
        return 1;
    }
    uintmax_t files = 0, bytes = 0;
    const int rounds = 3;
    double ours = 1e9, theirs = 1e9;
    int failures = 0;
    for (int round = 0; round < rounds; ++round) {
        fs::remove_all(dir + "/ours");
        fs::remove_all(dir + "/unzip");
        ours = std::min(ours, Seconds([&] { failures = Extract(zip, dir + "/ours"); }));
        theirs = std::min(theirs, Seconds([&] { RunProgram({"unzip", "-qo", zip, "-d", dir + "/unzip"}); }));
    }
    for (const auto& e : fs::recursive_directory_iterator(dir + "/ours"))
        if (e.is_regular_file()) {
            ++files;
            bytes += e.file_size();
        }
    std::printf("archive: /usr/include, %ju bytes zipped, %ju files, %ju bytes\n", uintmax_t(fs::file_size(zip)), files,
                bytes);
    std::printf("best of %d runs: reader %.3f s, unzip -qo %.3f s, ratio %.2f (%d member failures)\n", rounds, ours,
                theirs, ours / theirs, failures);
    fs::remove_all(dir);
    return 0;
}
