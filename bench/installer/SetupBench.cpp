// A whole install by the setup program against Info-ZIP's unzip of the same setup file.
//
//   SetupBench     makes a setup of the viewer (Installer, with Morvantis, the uninstaller and
//                  a LogBook.log that starts nothing, appended and fixed with zip -A), then in
//                  turns installs it under automation into a fresh emulated root and unpacks it
//                  with `unzip -qo`; prints the best times and peak memory of both.

#include "bench/BenchSupport.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string BinFolder()
{
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? fs::path(std::string(buf, size_t(n))).parent_path().string() : std::string(".");
}

void WriteText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

} // namespace

int main()
{
    const std::string bin = BinFolder();
    const std::string dir = bench::ScratchFolder("setupbench");
    if (dir.empty())
        return 1;
    const std::string stage = dir + "/package";
    fs::create_directories(stage);
    fs::copy_file(bin + "/Morvantis", stage + "/Morvantis");
    fs::copy_file(bin + "/Vacatrix", stage + "/Vacatrix.exe");
    WriteText(stage + "/LogBook.log", "Morvantis,3\r\n");
    const std::string zip = dir + "/package.zip", setup = dir + "/Morvantis-setup";
    if (!bench::RunTool({"zip", "-q", "-X", zip, "Morvantis", "Vacatrix.exe", "LogBook.log"}, {.WorkDir = stage}).Ok ||
        !bench::RunTool({"cat", bin + "/Installer", zip}, {.OutputFile = setup}).Ok ||
        !bench::RunTool({"zip", "-q", "-A", setup}).Ok) {
        std::fprintf(stderr, "making the setup failed (zip, cat)\n");
        return 1;
    }
    fs::permissions(setup, fs::perms(0755));

    // Install, then Exit: the whole program from its start to its end.
    const std::string script = dir + "/script";
    WriteText(script, "InstallForm => InstallBtn; InstallBtn\n");
    setenv("MORVANTIS_AUTOMATION", script.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    bench::ToolRun ours{}, theirs{};
    ours.Seconds = theirs.Seconds = 1e30;
    bool ran = true;
    for (int round = 0; round < bench::kRuns; ++round) {
        const std::string root = dir + "/root" + std::to_string(round);
        setenv("MORVANTIS_ROOT", root.c_str(), 1);
        fs::remove(script + ".pos");
        bench::ToolRun r = bench::RunTool({setup});
        if (!r.Ok || !fs::exists(root + "/Program Files/Morvantis/Morvantis.ulg")) {
            std::fprintf(stderr, "the setup did not install (exit %d)\n", r.ExitCode);
            return 1;
        }
        if (r.Seconds < ours.Seconds)
            ours = r;
        fs::remove_all(dir + "/unzip");
        bench::ToolRun u = bench::RunTool({"unzip", "-qo", setup, "-d", dir + "/unzip"});
        ran = ran && u.Ok;
        if (u.Seconds < theirs.Seconds)
            theirs = u;
    }
    std::printf("setup file: %ju bytes\n", uintmax_t(fs::file_size(setup)));
    bench::Report("install", ours.Seconds, "unzip -qo", ran, theirs.Seconds);
    std::printf("peak memory: ours %ld KiB, unzip %ld KiB\n", ours.PeakKiB, theirs.PeakKiB);
    fs::remove_all(dir);
    return 0;
}
