// Runs one program for a benchmark and reports the program's own peak memory and CPU time.
//
//   bench_run_tool ARGV...     runs ARGV (found on PATH), waits for it, writes
//                              "<peak KiB> <user seconds> <system seconds>\n" to descriptor 3
//                              and ends with the program's exit code
//
// A child's ru_maxrss counts the memory of the process it was forked from until its exec, so a
// benchmark that holds 100 MiB would read every tool it starts as at least 100 MiB. This small
// process stands between them: what it forks from is itself, a few hundred KiB.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 127;
    // The figures go to descriptor 3; the program itself must not inherit it.
    const bool report = ::fcntl(3, F_SETFD, FD_CLOEXEC) == 0;
    const pid_t pid = ::fork();
    if (pid < 0)
        return 127;
    if (pid == 0) {
        ::execvp(argv[1], argv + 1);
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid)
        return 127;
    if (report)
        ::dprintf(3, "%ld %ld.%06ld %ld.%06ld\n", usage.ru_maxrss, long(usage.ru_utime.tv_sec),
                  long(usage.ru_utime.tv_usec), long(usage.ru_stime.tv_sec), long(usage.ru_stime.tv_usec));
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}
