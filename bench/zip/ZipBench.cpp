// Extraction by the setup's zip reader against Info-ZIP's unzip and 7-Zip's 7zz on the same
// archives, each run as its own process (so its time and peak memory are its own), in turns.
//
//   ZipBench [runs]             three archives in a temporary folder: /usr/include (a tree of
//                               sources), the compressed files of /usr/share/doc (already
//                               compressed data) and one 50 MB random member deflated by
//                               Python's zipfile (stored blocks); prints the median of each
//   ZipBench extract ZIP DIR    extracts ZIP into DIR with the reader only, for a paired timer
//                               against `7zz x -y -oDIR2 ZIP`

#include "bench/BenchSupport.h"
#include "installer/ArcUnZipper.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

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

// The archive of already-compressed files: the gzip files under /usr/share/doc, listed in a file
// that zip reads from its standard input.
bool ZipCompressedFiles(const std::string& zip, const std::string& dir)
{
    const std::string list = dir + "/gz.txt";
    std::ofstream out(list);
    std::error_code ec;
    for (auto it =
             fs::recursive_directory_iterator("/usr/share/doc", fs::directory_options::skip_permission_denied, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec)
            break;
        if (it->is_regular_file(ec) && !it->is_symlink(ec) && it->path().extension() == ".gz")
            out << it->path().lexically_relative("/usr/share/doc").string() << "\n";
    }
    out.close();
    return bench::RunTool({"zip", "-q", zip, "-@"}, {.InputFile = list, .WorkDir = "/usr/share/doc"}).Ok;
}

// Made by Python itself, so that this program stays small: a child started while it holds much
// memory would be charged with it as its peak.
bool ZipRandomMember(const std::string& zip)
{
    const char* script = "import random, sys, zipfile\n"
                         "data = random.Random(35).randbytes(50 << 20)\n"
                         "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                         "    z.writestr('random.bin', data)\n";
    return bench::RunTool({"python3", "-c", script, zip}).Ok;
}

struct Figure {
    double Seconds = 0;
    long PeakKiB = 0;
    bool Ok = true;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::string(argv[1]) == "extract")
        return Extract(argv[2], argv[3]) == 0 ? 0 : 1;
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

    const std::string dir = bench::ScratchFolder("zipbench");
    if (dir.empty())
        return 1;
    const std::string self = fs::canonical("/proc/self/exe").string();
    struct Archive {
        const char* label;
        std::string zip;
        bool made;
    } archives[] = {
        {"sources", dir + "/include.zip", false},
        {"compressed", dir + "/gz.zip", false},
        {"random 50MB", dir + "/random.zip", false},
    };
    archives[0].made = bench::RunTool({"zip", "-qr", archives[0].zip, "include"}, {.WorkDir = "/usr"}).Ok;
    archives[1].made = ZipCompressedFiles(archives[1].zip, dir);
    archives[2].made = ZipRandomMember(archives[2].zip);

    std::printf("median of %d runs each, run in turns; peak = the process's peak resident memory\n", runs);
    std::printf("%-12s %10s %-10s %9s %9s   %-8s %9s %9s   %s\n", "archive", "zip MB", "tool", "seconds", "peak MiB",
                "ours", "seconds", "peak MiB", "ratio ours/tool");
    const std::string out = dir + "/out";
    for (const Archive& a : archives) {
        if (!a.made) {
            std::printf("%-12s could not be made\n", a.label);
            continue;
        }
        struct Cmd {
            const char* label;
            std::vector<std::string> argv;
            std::vector<Figure> figures;
        } cmds[] = {
            {"ours", {self, "extract", a.zip, out}, {}},
            {"unzip", {"unzip", "-qo", a.zip, "-d", out}, {}},
            {"7zz", {"7zz", "x", "-y", "-bd", "-bso0", "-o" + out, a.zip}, {}},
        };
        for (int r = 0; r < runs; ++r)
            for (Cmd& c : cmds) {
                fs::remove_all(out);
                bench::ToolRun run = bench::RunTool(c.argv);
                c.figures.push_back({run.Seconds, run.PeakKiB, run.Ok});
            }
        Figure median[3];
        for (int i = 0; i < 3; ++i) {
            auto& f = cmds[i].figures;
            std::sort(f.begin(), f.end(), [](const Figure& x, const Figure& y) { return x.Seconds < y.Seconds; });
            median[i] = f[f.size() / 2];
            for (const Figure& g : f)
                median[i].Ok = median[i].Ok && g.Ok;
        }
        for (int i = 1; i < 3; ++i)
            std::printf("%-12s %10.1f %-10s %9.3f %9.1f   %-8s %9.3f %9.1f   %.2f%s\n", a.label,
                        double(fs::file_size(a.zip)) / 1e6, cmds[i].label, median[i].Seconds,
                        median[i].PeakKiB / 1024.0, "ours", median[0].Seconds, median[0].PeakKiB / 1024.0,
                        median[0].Seconds / median[i].Seconds, median[0].Ok && median[i].Ok ? "" : "  (a run failed)");
        std::fflush(stdout);
    }
    fs::remove_all(dir);
    return 0;
}
