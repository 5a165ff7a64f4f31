#pragma once
// Helpers shared by the converters' tests: fresh folders, running tools from an argv, and
// ImageMagick's pixel comparison as the independent oracle.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace testsupport {

inline std::string Fixture(const std::string& name)
{
    return std::string(MORVANTIS_FIXTURES) + "/tiffconv/" + name;
}

inline std::filesystem::path FreshDir(const std::string& tag)
{
    std::string templ = (std::filesystem::temp_directory_path() / ("tiffconv-" + tag + "-XXXXXX")).string();
    char* made = mkdtemp(templ.data());
    return made ? std::filesystem::path(made) : std::filesystem::path();
}

struct RunResult {
    int ExitCode = -1;
    std::string Output; // standard output and standard error together
};

// Starts argv[0] (looked up on PATH) with extra environment entries "NAME=value".
inline RunResult Run(const std::vector<std::string>& argv, const std::vector<std::string>& env = {})
{
    RunResult r;
    int fds[2];
    if (pipe(fds) != 0)
        return r;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        close(fds[0]);
        close(fds[1]);
        for (const auto& e : env)
            putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(fds[1]);
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        r.Output.append(buf, size_t(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    r.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// Number of pixels that differ between two pictures, or -1 when ImageMagick cannot compare them.
inline long DifferentPixels(const std::string& a, const std::string& b)
{
    RunResult r = Run({"compare", "-metric", "AE", a, b, "null:"});
    if (r.ExitCode != 0 && r.ExitCode != 1)
        return -1;
    try {
        return std::stol(r.Output);
    } catch (...) {
        return -1;
    }
}

inline int64_t FileSize(const std::filesystem::path& p)
{
    std::error_code ec;
    auto s = std::filesystem::file_size(p, ec);
    return ec ? -1 : int64_t(s);
}

inline std::vector<uint8_t> ReadAll(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

inline void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

} // namespace testsupport
