#pragma once
// What the benchmark programs share: best-of-n timing, reference tools started from an argv,
// the report line and a photograph-like test picture.

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Jpeg.h"

#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

extern char** environ;

namespace bench {

constexpr int kWidth = 6000, kHeight = 4000, kRuns = 3;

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

// Runs a tool quietly; false when it could not run or failed.
inline bool Tool(const std::vector<std::string>& argv)
{
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    return rc == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

inline void Report(const char* what, double ours, const char* tool, bool ran, double theirs)
{
    if (ran)
        std::printf("%-12s ours %7.3f s   %-22s %7.3f s   ratio %.2f\n", what, ours, tool, theirs, ours / theirs);
    else
        std::printf("%-12s ours %7.3f s   %-22s (not available)\n", what, ours, tool);
}

// Writes a picture of smooth gradients with fine noise as BMP and as JPEG (quality 90).
inline void MakePicture(const std::string& bmp, const std::string& jpg)
{
    TBitmap picture;
    picture.NewImage(kWidth, kHeight, pf24bit, nullptr, false);
    uint32_t seed = 12345;
    for (int y = 0; y < kHeight; ++y) {
        uint8_t* row = picture.ScanLine(y);
        for (int x = 0; x < kWidth; ++x) {
            seed = seed * 1103515245u + 12345u;
            int noise = int((seed >> 16) & 15) - 8;
            row[3 * x] = uint8_t(std::clamp((x * 255) / kWidth + noise, 0, 255));
            row[3 * x + 1] = uint8_t(std::clamp((y * 255) / kHeight + noise, 0, 255));
            row[3 * x + 2] = uint8_t(std::clamp(((x + y) * 127) / (kWidth + kHeight) + 64 + noise, 0, 255));
        }
    }
    picture.SaveToFile(bmp);
    TJPEGImage jpeg;
    jpeg.Assign(&picture);
    jpeg.SetCompressionQuality(90);
    jpeg.SaveToFile(jpg);
}

} // namespace bench
