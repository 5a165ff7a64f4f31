#pragma once
// What the benchmark programs share: best-of-n timing, the one runner of reference tools
// (started from an argv, with their time and peak memory), scratch folders and the report line.
// The photograph-like test picture is in bench/BenchPicture.h.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace bench {

constexpr int kRuns = 3;

inline double Seconds(const std::function<void()>& work)
{
    double best = 1e30;
    for (int i = 0; i < kRuns; ++i) {
        auto start = std::chrono::steady_clock::now();
        work();
        std::chrono::duration<double> d = std::chrono::steady_clock::now() - start;
        best = std::min(best, d.count());
    }
    return best;
}

// How RunTool starts a reference program: where its input and output go, and where it runs.
struct ToolOptions {
    std::string InputFile{};        // standard input from this file; empty: none (/dev/null)
    std::string OutputFile{};       // standard output into this file; empty: /dev/null
    std::string WorkDir{};          // the folder it starts in; empty: this process's
    std::vector<std::string> Env{}; // "NAME=value" entries added to this process's environment
    double TimeoutSeconds = 0;      // RunTool ends it, with all it started, after this long; 0: no limit
};

// What one run of a program cost.
struct ToolRun {
    bool Ok = false;       // it started and ended with exit code 0
    int ExitCode = -1;     // -1 when it did not start or ended by a signal
    double Seconds = 0;    // wall time, from the start to the end of the wait
    double CpuSeconds = 0; // user and system time of the child
    long PeakKiB = 0;      // its peak resident memory
    bool TimedOut = false; // it was ended at ToolOptions::TimeoutSeconds
};

namespace detail {

// Spawns argv as StartTool describes; a reportFd of 0 or more becomes the child's descriptor 3.
inline pid_t Spawn(const std::vector<std::string>& argv, const ToolOptions& options, int reportFd)
{
    if (argv.empty())
        return -1;
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string in = options.InputFile.empty() ? "/dev/null" : options.InputFile;
    const std::string out = options.OutputFile.empty() ? "/dev/null" : options.OutputFile;
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (reportFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, reportFd, 3);
    if (!options.WorkDir.empty())
        posix_spawn_file_actions_addchdir_np(&actions, options.WorkDir.c_str());
    std::vector<std::string> envText;
    for (char** e = environ; *e; ++e)
        envText.push_back(*e);
    envText.insert(envText.end(), options.Env.begin(), options.Env.end());
    std::vector<char*> envp;
    for (const std::string& e : envText)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    // A program with a time limit leads a process group of its own, so that ending it ends
    // what it started too.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (options.TimeoutSeconds > 0) {
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
    }
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// bench_run_tool beside this program (bench/RunToolLauncher.cpp), or empty when it is not there.
inline const std::string& Launcher()
{
    static const std::string path = [] {
        std::error_code ec;
        const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
        const std::filesystem::path p = self.parent_path() / "bench_run_tool";
        return !ec && ::access(p.c_str(), X_OK) == 0 ? p.string() : std::string();
    }();
    return path;
}

} // namespace detail

// Starts argv[0] found on PATH from an argv, never through a shell; standard error is dropped.
// The process id, or -1 when it did not start.
inline pid_t StartTool(const std::vector<std::string>& argv, const ToolOptions& options = {})
{
    return detail::Spawn(argv, options, -1);
}

// Runs argv as StartTool does and waits for it. The peak memory and CPU time are the program's
// own: it is started from the small launcher bench_run_tool, since a child's peak would
// otherwise include the memory of this process, which it was forked from.
inline ToolRun RunTool(const std::vector<std::string>& argv, const ToolOptions& options = {})
{
    ToolRun run;
    const std::string& launcher = detail::Launcher();
    int report[2] = {-1, -1};
    std::vector<std::string> command = argv;
    if (!launcher.empty() && !argv.empty() && ::pipe2(report, O_CLOEXEC) == 0)
        command.insert(command.begin(), launcher);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = detail::Spawn(command, options, report[1]);
    if (report[1] >= 0)
        ::close(report[1]);
    if (pid < 0) {
        if (report[0] >= 0)
            ::close(report[0]);
        return run;
    }
    // A watchdog ends a program that outlives its limit. The program is waited for without being
    // reaped first, so that its process group still exists whenever the watchdog may end it.
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
    std::thread watchdog;
    if (options.TimeoutSeconds > 0)
        watchdog = std::thread([&] {
            std::unique_lock<std::mutex> hold(lock);
            if (!ended.wait_for(hold, std::chrono::duration<double>(options.TimeoutSeconds), [&] { return done; })) {
                run.TimedOut = true;
                ::kill(-pid, SIGKILL);
            }
        });
    siginfo_t info{};
    while (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {}
    {
        std::lock_guard<std::mutex> hold(lock);
        done = true;
    }
    ended.notify_one();
    if (watchdog.joinable())
        watchdog.join();
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        return run;
    run.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.CpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    run.PeakKiB = usage.ru_maxrss;
    run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (report[0] >= 0) {
        char text[128] = {};
        const ssize_t n = ::read(report[0], text, sizeof text - 1);
        ::close(report[0]);
        long peak = 0;
        double user = 0, system = 0;
        if (n > 0 && std::sscanf(text, "%ld %lf %lf", &peak, &user, &system) == 3) {
            run.PeakKiB = peak;
            run.CpuSeconds = user + system;
            if (run.ExitCode > 128) // the launcher's way of saying that a signal ended the program
                run.ExitCode = -1;
        } else {
            run.ExitCode = -1; // the launcher could not start the program
        }
    }
    run.Ok = run.ExitCode == 0;
    return run;
}

// The run whose key (a time; negative for a run that failed) is the median of the runs that
// did not fail, or a default run when none did.
template <class Run, class Key>
Run MedianBy(std::vector<Run> runs, Key key)
{
    runs.erase(std::remove_if(runs.begin(), runs.end(), [&](const Run& r) { return key(r) < 0; }), runs.end());
    if (runs.empty())
        return Run{};
    std::sort(runs.begin(), runs.end(), [&](const Run& a, const Run& b) { return key(a) < key(b); });
    return runs[runs.size() / 2];
}

// Ends a started program that has not ended by itself, and reaps it.
inline void StopTool(pid_t pid)
{
    if (pid <= 0)
        return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

// A memory figure in KiB of a running process's status ("VmHWM", "VmRSS"), or -1.
inline long StatusKiB(pid_t pid, const char* field)
{
    std::FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
    if (!f)
        return -1;
    const std::string format = std::string(field) + ": %ld";
    long kib = -1;
    char line[256];
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, format.c_str(), &kib) == 1)
            break;
    std::fclose(f);
    return kib;
}

// The peak resident memory of a running process (VmHWM), or -1.
inline long PeakKiBOf(pid_t pid) { return StatusKiB(pid, "VmHWM"); }

// A benchmark of windows on an X display runs itself again under its own xvfb-run (with that
// screen) when no display is set; returns only when a display is there.
inline void NeedDisplay(int argc, char** argv, const char* screen)
{
    if (std::getenv("DISPLAY"))
        return;
    std::vector<char*> args{const_cast<char*>("xvfb-run"), const_cast<char*>("-a"), const_cast<char*>("-s"),
                            const_cast<char*>(screen)};
    for (int i = 0; i < argc; ++i)
        args.push_back(argv[i]);
    args.push_back(nullptr);
    ::execvp("xvfb-run", args.data());
    std::perror("xvfb-run");
    std::exit(1);
}

// A new folder for a benchmark's files under the system's temporary folder; empty when it
// cannot be made. The caller removes it.
inline std::string ScratchFolder(const std::string& tag)
{
    std::string templ = (std::filesystem::temp_directory_path() / (tag + "-XXXXXX")).string();
    return ::mkdtemp(templ.data()) ? templ : std::string();
}

inline void Report(const char* what, double ours, const char* tool, bool ran, double theirs)
{
    if (ran)
        std::printf("%-12s ours %7.3f s   %-22s %7.3f s   ratio %.2f\n", what, ours, tool, theirs, ours / theirs);
    else
        std::printf("%-12s ours %7.3f s   %-22s (not available)\n", what, ours, tool);
}

} // namespace bench
