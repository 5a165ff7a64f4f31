// A whole install by the setup program against Info-ZIP's unzip of the same setup file.
//
//   SetupBench [runs]     two setups, each made from Installer with a package appended and
//                         fixed with zip -A: the viewer's own (Morvantis, the uninstaller and a
//                         LogBook.log whose shortcuts start nothing) and a source tree (the
//                         11,155 entries of /usr/include with the uninstaller). In turns, the
//                         setup installs under automation into a fresh emulated root until it
//                         ends, and `unzip -qo SETUP -d DIR` unpacks the same file; prints the
//                         median time and the median run's own peak memory of both (default 7
//                         pairs).

#include "bench/BenchSupport.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string BinFolder()
{
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? fs::path(std::string(buf, size_t(n))).parent_path().string() : std::string(".");
}

void WriteText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// The entries of a package that zip adds from one folder.
struct Entries {
    std::string Folder;
    std::vector<std::string> Names;
};

// Installer with the zip of the listed entries appended; the setup's path, or empty when zip
// failed.
std::string MakeSetup(const std::string& bin, const std::string& dir, const std::string& name,
                      const std::vector<Entries>& package)
{
    const std::string zip = dir + "/" + name + ".zip", setup = dir + "/" + name + "/Morvantis-setup";
    fs::create_directories(dir + "/" + name);
    for (const Entries& e : package) {
        std::vector<std::string> argv{"zip", "-q", "-r", "-X", zip};
        argv.insert(argv.end(), e.Names.begin(), e.Names.end());
        if (!bench::RunTool(argv, {.WorkDir = e.Folder}).Ok)
            return std::string();
    }
    if (!bench::RunTool({"cat", bin + "/Installer", zip}, {.OutputFile = setup}).Ok ||
        !bench::RunTool({"zip", "-q", "-A", setup}).Ok)
        return std::string();
    fs::permissions(setup, fs::perms(0755));
    fs::remove(zip);
    return setup;
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const std::string bin = BinFolder();
    const std::string dir = bench::ScratchFolder("setupbench");
    if (dir.empty())
        return 1;

    // The viewer's package.
    const std::string viewer = dir + "/viewer-stage";
    fs::create_directories(viewer);
    fs::copy_file(bin + "/Morvantis", viewer + "/Morvantis");
    fs::copy_file(bin + "/Vacatrix", viewer + "/Vacatrix.exe");
    WriteText(viewer + "/LogBook.log", "Morvantis,3\r\n");
    // The source tree: /usr/include as the folder "include", beside the uninstaller.
    const std::string sources = dir + "/sources-stage";
    fs::create_directories(sources);
    fs::copy_file(bin + "/Vacatrix", sources + "/Vacatrix.exe");

    struct Case {
        const char* label;
        std::string setup;
        std::vector<bench::ToolRun> ours, theirs;
    } cases[] = {
        {"viewer", MakeSetup(bin, dir, "viewer", {{viewer, {"Morvantis", "Vacatrix.exe", "LogBook.log"}}}), {}, {}},
        {"sources", MakeSetup(bin, dir, "sources", {{"/usr", {"include"}}, {sources, {"Vacatrix.exe"}}}), {}, {}},
    };

    // Install, then Exit: the whole program from its start to its end.
    const std::string script = dir + "/script";
    WriteText(script, "InstallForm => InstallBtn; InstallBtn\n");
    setenv("MORVANTIS_AUTOMATION", script.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::printf("median of %d runs each, the setup and unzip in turns; peak = the program's own peak resident "
                "memory\n",
                runs);
    int status = 0;
    for (Case& c : cases) {
        if (c.setup.empty()) {
            std::printf("%-12s the setup could not be made (zip, cat)\n", c.label);
            status = 1;
            continue;
        }
        const std::string root = dir + "/root", out = dir + "/unzip";
        for (int round = 0; round < runs; ++round) {
            fs::remove_all(root);
            fs::remove(script + ".pos");
            setenv("MORVANTIS_ROOT", root.c_str(), 1);
            bench::ToolRun r = bench::RunTool({c.setup});
            if (!fs::exists(root + "/Program Files/Morvantis/Morvantis.ulg"))
                r.Ok = false;
            c.ours.push_back(r);
            fs::remove_all(out);
            c.theirs.push_back(bench::RunTool({"unzip", "-qo", c.setup, "-d", out}));
        }
        auto seconds = [](const bench::ToolRun& r) { return r.Ok ? r.Seconds : -1.0; };
        const bench::ToolRun ours = bench::MedianBy(c.ours, seconds);
        const bench::ToolRun theirs = bench::MedianBy(c.theirs, seconds);
        if (!ours.Ok)
            status = 1;
        std::printf("%s setup: %ju bytes\n", c.label, uintmax_t(fs::file_size(c.setup)));
        bench::Report(ours.Ok ? c.label : "(failed)", ours.Seconds, "unzip -qo", theirs.Ok, theirs.Seconds);
        std::printf("%-12s ours %7.1f MiB   %-22s %7.1f MiB\n", "peak memory", ours.PeakKiB / 1024.0, "unzip",
                    theirs.PeakKiB / 1024.0);
        std::fflush(stdout);
    }
    fs::remove_all(dir);
    return status;
}
