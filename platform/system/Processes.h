#pragma once
// Starting programs. A parameter string is split into argv by the Windows command-line rules
// (platform/base/CommandLine.h) and the program is executed directly, never through a shell, so
// nothing in a file name can run anything. The show command (SW_HIDE, SW_SHOWNORMAL, ...)
// reaches the child in the environment variable MORVANTIS_SHOWCMD; StartupShowCommand() reads
// it there.

#include <functional>
#include <memory>
#include <string>
#include <vector>

enum : int {
    SW_HIDE = 0,
    SW_SHOWNORMAL = 1,
    SW_NORMAL = 1,
    SW_SHOWMINIMIZED = 2,
    SW_SHOWMAXIMIZED = 3,
    SW_MAXIMIZE = 3,
    SW_SHOWNOACTIVATE = 4,
    SW_SHOW = 5,
    SW_MINIMIZE = 6,
    SW_SHOWMINNOACTIVE = 7,
    SW_SHOWNA = 8,
    SW_RESTORE = 9,
    SW_SHOWDEFAULT = 10,
};

constexpr int STILL_ACTIVE = 259;

// A started child process. Destroying the object neither waits for nor ends the child; a child
// that ends later is reaped quietly.
class TProcess {
public:
    ~TProcess();
    TProcess(const TProcess&) = delete;
    TProcess& operator=(const TProcess&) = delete;

    // Starts program (a path; see FindProgram for bare names) with the given arguments (without
    // the program name). workDir empty: the current folder. Returns nullptr and sets error (a
    // Windows error code: ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ...) when it cannot start.
    static std::unique_ptr<TProcess> Start(const std::string& program, const std::vector<std::string>& args,
                                           int showCmd, const std::string& workDir, int& error);

    int Pid() const { return pid_; }
    bool Running();
    // The exit code, STILL_ACTIVE while the child runs; a child ended by a signal gives 128 + n.
    int ExitCode();
    // Waits for the child's end without spinning. When a Qt event loop can run in this thread
    // (a QCoreApplication exists in a program linked to platform_system, not to its core
    // alone), it runs meanwhile, so windows stay responsive; the wait also
    // ends when the application quits or when stop() (asked every quarter second) returns true.
    // Returns true when the child has ended.
    bool WaitFor(const std::function<bool()>& stop = {});
    // Blocks up to timeoutMs (-1: forever) without running events; true when the child ended.
    bool WaitForExit(int timeoutMs);
    // Asks the child to close (SIGTERM); Kill ends it outright (SIGKILL).
    void Terminate();
    void Kill();

private:
    TProcess() = default;
    void reap(int status);
    int pid_ = -1;
    int pidfd_ = -1;
    bool exited_ = false;
    int exitCode_ = STILL_ACTIVE;
};

// CreateProcess / WinExec style: the command line's first argument is the program.
std::unique_ptr<TProcess> StartCommandLine(const std::string& commandLine, int showCmd, const std::string& workDir,
                                           int& error);

// The full path of a program: a name with a "/" as it is; a bare name looked up in the Windows
// folder, the system folder, the registry's "App Paths" and the absolute folders of the host's
// PATH (never the current folder). Empty when not found.
std::string FindProgram(const std::string& name);

// A program of the host found through $PATH; empty when there is none.
std::string FindHostProgram(const std::string& name);

// The show command this process was started with (MORVANTIS_SHOWCMD), SW_SHOWNORMAL without
// one. Read once; the variable is then removed so that grandchildren do not inherit it.
int StartupShowCommand();
