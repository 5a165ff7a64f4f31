/*
 * Starts host programs with posix_spawn and tracks each child in a TProcess. Failures are reported
 * as Windows error codes, and the show command travels to the child in its environment.
 * FindProgram resolves a bare name through the Windows folder, the system folder, the registry's
 * App Paths key and the absolute entries of PATH; StartCommandLine splits a command line, resolves
 * its first argument and calls Start. Running polls waitpid without blocking and records the exit
 * once. ExitCode, the waits, Terminate and Kill all go through Running, so a reaped pid is never
 * signalled. WaitFor first offers the wait to the hook installed through InstallEventLoopWait and
 * otherwise blocks in WaitForExit.
 */
#include "platform/system/Processes.h"

#include "platform/base/CommandLine.h"
#include "platform/base/FileUtils.h"
#include "platform/base/SysUtils.h"
#include "platform/system/ProcessWait.h"
#include "platform/system/Registry.h"
#include "platform/system/WindowsInstall.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

// Constant-initialised: set before main by the event-loop part of the library, read afterwards.
TEventLoopWait eventLoopWait = nullptr;

// The descriptor reads as ready once the process ends. Where the build has no syscall number, or
// the kernel lacks the call, this returns -1 and the waits fall back to sleeping in steps.
int pidfdOpen(pid_t pid)
{
#ifdef SYS_pidfd_open
    return int(::syscall(SYS_pidfd_open, pid, 0));
#else
    errno = ENOSYS;
    return -1;
#endif
}

// Maps an errno from stat or posix_spawn to a Windows error code: ENOENT gives
// ERROR_FILE_NOT_FOUND, and any value not listed gives ERROR_WRITE_FAULT.
int windowsErrorOf(int e)
{
    switch (e) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case ENOEXEC: return ERROR_ACCESS_DENIED;
    default: return ERROR_WRITE_FAULT;
    }
}

// True only for a regular file the caller may execute; folders and files without execute
// permission fail.
bool isProgram(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

} // namespace

void InstallEventLoopWait(TEventLoopWait wait) { eventLoopWait = wait; }

std::string FindHostProgram(const std::string& name)
{
    // An unset PATH falls back to "/usr/bin:/bin".
    const char* path = std::getenv("PATH");
    // Relative entries (and empty ones, which mean the current folder) are skipped: a program
    // must not be picked up from whatever folder the user's picture lies in.
    for (const auto& dir : SplitString(path ? path : "/usr/bin:/bin", ':'))
        if (!dir.empty() && dir[0] == '/' && isProgram(dir + "/" + name))
            return dir + "/" + name;
    return {};
}

TProcess::~TProcess()
{
    if (pidfd_ >= 0)
        ::close(pidfd_);
    if (!exited_ && pid_ > 0) {
        // Nobody waits for this child any more; reap it when it ends so it leaves no zombie.
        pid_t pid = pid_;
        // The pid is copied because the object is gone by the time the thread runs; the thread
        // blocks in waitpid and retries after EINTR.
        std::thread([pid] {
            int status;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
        }).detach();
    }
}

std::unique_ptr<TProcess> TProcess::Start(const std::string& program, const std::vector<std::string>& args, int showCmd,
                                          const std::string& workDir, int& error)
{
    error = 0;
    std::string path = ResolvePathCase(program);
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        error = windowsErrorOf(errno);
        return nullptr;
    }
    // A path that exists but is a folder or is not executable gives ERROR_ACCESS_DENIED rather
    // than the errno mapping.
    if (!S_ISREG(st.st_mode) || ::access(path.c_str(), X_OK) != 0) {
        error = ERROR_ACCESS_DENIED;
        return nullptr;
    }

    std::vector<std::string> argvText;
    argvText.push_back(path);
    argvText.insert(argvText.end(), args.begin(), args.end());
    // The pointers point into argvText, which must stay alive and unresized until posix_spawn
    // returns; the resolved path becomes argv[0].
    std::vector<char*> argv;
    for (auto& a : argvText)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<std::string> envText;
    // Any inherited show-command entry is dropped (18 is the length of the prefix), so the child
    // sees exactly one, the one appended below.
    for (char** e = environ; e && *e; ++e)
        if (std::strncmp(*e, "MORVANTIS_SHOWCMD=", 18) != 0)
            envText.push_back(*e);
    envText.push_back("MORVANTIS_SHOWCMD=" + std::to_string(showCmd));
    std::vector<char*> envp;
    for (auto& e : envText)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child gets stdin, stdout and stderr and nothing else of ours (sockets, locks).
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    std::string dir = workDir.empty() ? std::string() : ResolvePathCase(workDir);
    if (!dir.empty())
        posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // The child starts with no signals blocked and every handler at its default, so masks or
    // ignored signals of this process do not carry over.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, path.c_str(), &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // posix_spawn returns its error number instead of setting errno, so rc is what gets mapped.
    if (rc != 0) {
        error = windowsErrorOf(rc);
        return nullptr;
    }
    std::unique_ptr<TProcess> p(new TProcess());
    p->pid_ = pid;
    // When no descriptor can be had, pidfd_ stays -1 and the waits poll instead.
    p->pidfd_ = pidfdOpen(pid);
    if (p->pidfd_ >= 0)
        ::fcntl(p->pidfd_, F_SETFD, FD_CLOEXEC);
    return p;
}

// A normal exit keeps its code; a child killed by a signal gives 128 plus the signal, e.g. SIGTERM
// (15) gives 143; any other status gives 1.
void TProcess::reap(int status)
{
    exited_ = true;
    if (WIFEXITED(status))
        exitCode_ = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        exitCode_ = 128 + WTERMSIG(status);
    else
        exitCode_ = 1;
}

bool TProcess::Running()
{
    if (exited_)
        return false;
    int status;
    // r is 0 while the child runs. ECHILD means the pid can no longer be waited for here, and the
    // child then counts as ended with code 1.
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_)
        reap(status);
    else if (r < 0 && errno == ECHILD) {
        exited_ = true;
        exitCode_ = 1;
    }
    return !exited_;
}

int TProcess::ExitCode()
{
    // Refreshes the state first, so a child that has just ended reports its code instead of
    // STILL_ACTIVE.
    Running();
    return exited_ ? exitCode_ : STILL_ACTIVE;
}

bool TProcess::WaitForExit(int timeoutMs)
{
    if (!Running())
        return true;
    if (pidfd_ >= 0) {
        pollfd pfd{pidfd_, POLLIN, 0};
        int r;
        // A timeout of -1 blocks until the child ends. After EINTR the poll restarts with the full
        // timeout.
        while ((r = ::poll(&pfd, 1, timeoutMs)) < 0 && errno == EINTR) {}
        return !Running();
    }
    // Without a process descriptor: sleep in short steps (the kernel is older than 5.3).
    for (int waited = 0; timeoutMs < 0 || waited < timeoutMs; waited += 20) {
        if (!Running())
            return true;
        ::usleep(20000);
    }
    return !Running();
}

bool TProcess::WaitFor(const std::function<bool()>& stop)
{
    if (!Running())
        return true;
    // The hook returns false when no event loop can run in this thread, and the blocking loop
    // below takes over. When it returns true, stop or the application's quit may have ended it
    // early, so Running decides the result.
    if (eventLoopWait && eventLoopWait(*this, pidfd_, stop))
        return !Running();
    while (Running()) {
        if (stop && stop())
            return false;
        // With a stop callback the wait wakes every 250 ms to ask it; without one it blocks until
        // the child ends.
        WaitForExit(stop ? 250 : -1);
    }
    return true;
}

void TProcess::Terminate()
{
    // Running reaps first, so a pid that has already been waited for is not signalled.
    if (Running())
        ::kill(pid_, SIGTERM);
}

void TProcess::Kill()
{
    if (Running())
        ::kill(pid_, SIGKILL);
}

std::string FindProgram(const std::string& name)
{
    if (name.empty())
        return {};
    // Only existence is checked here; Start itself refuses a path that is not an executable
    // regular file.
    if (name.find('/') != std::string::npos) {
        std::string p = ResolvePathCase(ExpandFileName(name));
        struct stat st;
        return ::stat(p.c_str(), &st) == 0 ? p : std::string();
    }
    // Not the current folder: it is the folder of the picture on show, and a program of the
    // same name lying there must not run in place of the one meant.
    for (const std::string& dir : {GetWindowsDirectory(), GetSystemDirectory()}) {
        std::string p = ResolvePathCase(dir + "/" + name);
        if (isProgram(p))
            return p;
    }
    // Opening or reading the registry can raise; the catch below treats that as no entry.
    try {
        TRegistry reg(HKEY_LOCAL_MACHINE);
        if (reg.OpenKeyReadOnly("\\Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\" + name)) {
            // The entry's default value is split by the command-line rules; its first part is the
            // program, and a bare name there is looked up through PATH.
            std::vector<std::string> parts = CommandLineToArgv(reg.ReadString(""));
            if (!parts.empty()) {
                std::string p = parts[0].find('/') != std::string::npos ? parts[0] : FindHostProgram(parts[0]);
                if (!p.empty() && isProgram(p))
                    return p;
            }
        }
    } catch (const Exception&) {
        // A damaged registry only means no App Paths entry.
    }
    return FindHostProgram(name);
}

std::unique_ptr<TProcess> StartCommandLine(const std::string& commandLine, int showCmd, const std::string& workDir,
                                           int& error)
{
    // An empty or blank command line has no program to run.
    std::vector<std::string> argv = CommandLineToArgv(commandLine);
    if (argv.empty()) {
        error = ERROR_FILE_NOT_FOUND;
        return nullptr;
    }
    std::string program = FindProgram(argv[0]);
    if (program.empty()) {
        error = ERROR_FILE_NOT_FOUND;
        return nullptr;
    }
    // argv[0] is dropped because Start puts the resolved path in its place.
    return TProcess::Start(program, std::vector<std::string>(argv.begin() + 1, argv.end()), showCmd, workDir, error);
}

int StartupShowCommand()
{
    // The lambda runs once, on the first call (function-local static initialisation), and later
    // calls return the stored value.
    static const int show = [] {
        const char* v = std::getenv("MORVANTIS_SHOWCMD");
        int s = SW_SHOWNORMAL;
        if (v && *v) {
            char* end = nullptr;
            long n = std::strtol(v, &end, 10);
            // Only a whole decimal number from 0 to 11 is taken: "3" gives 3, while "3x" or "12"
            // gives SW_SHOWNORMAL. The variable is removed whenever it is non-empty, valid or not.
            if (end && *end == '\0' && n >= 0 && n <= 11)
                s = int(n);
            ::unsetenv("MORVANTIS_SHOWCMD");
        }
        return s;
    }();
    return show;
}
