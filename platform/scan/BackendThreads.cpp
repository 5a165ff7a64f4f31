#include "platform/scan/BackendThreads.h"

#include <dirent.h>
#include <pthread.h>
#include <sys/syscall.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <thread>

namespace {

// The threads of this process, from /proc.
std::vector<pid_t> Threads()
{
    std::vector<pid_t> threads;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(dir))
            if (entry->d_name[0] >= '0' && entry->d_name[0] <= '9')
                threads.push_back(pid_t(std::strtol(entry->d_name, nullptr, 10)));
        closedir(dir);
    }
    std::sort(threads.begin(), threads.end());
    return threads;
}

// The first line of a file of the thread's folder in /proc, or "" when the thread has ended.
std::string ThreadFile(pid_t thread, const char* name)
{
    const std::string path = "/proc/self/task/" + std::to_string(thread) + "/" + name;
    FILE* file = std::fopen(path.c_str(), "r");
    if (!file)
        return "";
    char text[256] = {};
    if (!std::fgets(text, sizeof text, file))
        text[0] = 0;
    std::fclose(file);
    return text;
}

// Whether a thread has ended, or (when that is enough) sleeps in a write: a reader's write into
// the pipe sleeps only when the pipe is full, and nobody reads it once the scan has failed, so
// the reader stays there until it is cancelled, holding no lock of the C library.
bool Settled(pid_t thread, bool writeIsEnough)
{
    const std::string stat = ThreadFile(thread, "stat");
    if (stat.empty())
        return true;
    if (!writeIsEnough)
        return false;
    // The state follows the name, which is in parentheses and may hold anything.
    const size_t name = stat.rfind(')');
    if (name == std::string::npos || name + 2 >= stat.size() || stat[name + 2] != 'S')
        return false;
    // The call the thread is in; "running" when it is in none.
    const std::string call = ThreadFile(thread, "syscall");
    if (call.empty() || call[0] < '0' || call[0] > '9')
        return false;
    const long number = std::strtol(call.c_str(), nullptr, 10);
    // A reader that paces itself (a slow device, the test backend's read delay) sleeps between
    // its writes, holding no lock either.
    return number == SYS_write || number == SYS_writev || number == SYS_nanosleep || number == SYS_clock_nanosleep;
}

void* EndAtOnce(void*) { pthread_exit(nullptr); }

} // namespace

void TBackendThreads::PrepareCancel()
{
    static const bool prepared = [] {
        pthread_t thread;
        if (pthread_create(&thread, nullptr, EndAtOnce, nullptr) != 0)
            return false;
        pthread_join(thread, nullptr);
        return true;
    }();
    (void)prepared;
}

void TBackendThreads::BeforeStart() { before_ = Threads(); }

void TBackendThreads::AfterStart()
{
    std::vector<pid_t> now = Threads();
    readers_.clear();
    std::set_difference(now.begin(), now.end(), before_.begin(), before_.end(), std::back_inserter(readers_));
}

void TBackendThreads::Await(bool writeIsEnough, std::chrono::milliseconds most)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point limit = Clock::now() + most;
    auto pause = std::chrono::microseconds(50);
    for (;;) {
        readers_.erase(std::remove_if(readers_.begin(), readers_.end(),
                                      [&](pid_t thread) { return Settled(thread, writeIsEnough); }),
                       readers_.end());
        if (readers_.empty())
            break;
        // A reader still busy at the limit is not waited for again.
        if (Clock::now() >= limit) {
            readers_.clear();
            break;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::microseconds(1000));
    }
}

void TBackendThreads::AwaitEnd() { Await(false, std::chrono::milliseconds(1000)); }

void TBackendThreads::Settle() { Await(true, std::chrono::milliseconds(3000)); }
