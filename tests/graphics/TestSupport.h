#pragma once
// Helpers shared by the graphics tests: binary PPM files (the independent decoders' output),
// running a standard tool from an argv, temporary folders.

#include "platform/graphics/Bitmap.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace gfxtest {

inline std::string Fixture(const std::string& name)
{
    return std::string(MORVANTIS_FIXTURES) + "/graphics/" + name;
}

inline std::vector<uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

struct Ppm {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
    TColor At(int x, int y) const
    {
        const uint8_t* p = rgb.data() + (size_t(y) * size_t(width) + size_t(x)) * 3;
        return RGB(p[0], p[1], p[2]);
    }
};

// Binary PPM (P6, maxval 255) as written by ImageMagick, netpbm and djpeg.
inline Ppm ReadPpm(const std::string& path)
{
    std::vector<uint8_t> bytes = ReadBytes(path);
    Ppm ppm;
    size_t pos = 0;
    auto token = [&]() {
        std::string t;
        while (pos < bytes.size()) {
            char c = char(bytes[pos]);
            if (c == '#') {
                while (pos < bytes.size() && bytes[pos] != '\n')
                    ++pos;
            } else if (isspace(static_cast<unsigned char>(c))) {
                if (!t.empty())
                    break;
                ++pos;
            } else {
                t += c;
                ++pos;
            }
        }
        return t;
    };
    std::string magic = token();
    bool gray = magic == "P5";
    if (magic != "P6" && !gray)
        return ppm;
    ppm.width = std::stoi(token());
    ppm.height = std::stoi(token());
    token();   // maxval
    ++pos;     // the single whitespace after maxval
    size_t n = size_t(ppm.width) * size_t(ppm.height);
    ppm.rgb.resize(n * 3);
    for (size_t i = 0; i < n; ++i)
        for (int c = 0; c < 3; ++c) {
            size_t src = gray ? pos + i : pos + i * 3 + size_t(c);
            ppm.rgb[i * 3 + size_t(c)] = src < bytes.size() ? bytes[src] : 0;
        }
    return ppm;
}

inline void WritePpm(const std::string& path, const TBitmap& bitmap)
{
    std::string header = "P6\n" + std::to_string(bitmap.Width()) + " " + std::to_string(bitmap.Height()) + "\n255\n";
    std::vector<uint8_t> bytes(header.begin(), header.end());
    for (int y = 0; y < bitmap.Height(); ++y)
        for (int x = 0; x < bitmap.Width(); ++x) {
            TColor c = bitmap.GetPixelColor(x, y);
            bytes.push_back(uint8_t(GetRValue(c)));
            bytes.push_back(uint8_t(GetGValue(c)));
            bytes.push_back(uint8_t(GetBValue(c)));
        }
    WriteBytes(path, bytes);
}

// Largest difference of any colour component between the bitmap and the reference.
inline int MaxDifference(const TBitmap& bitmap, const Ppm& ref)
{
    if (bitmap.Width() != ref.width || bitmap.Height() != ref.height)
        return 256;
    int worst = 0;
    for (int y = 0; y < ref.height; ++y)
        for (int x = 0; x < ref.width; ++x) {
            TColor a = bitmap.GetPixelColor(x, y), b = ref.At(x, y);
            worst = std::max({worst, std::abs(GetRValue(a) - GetRValue(b)), std::abs(GetGValue(a) - GetGValue(b)),
                              std::abs(GetBValue(a) - GetBValue(b))});
        }
    return worst;
}

// Runs a program found on PATH with its arguments (no shell); stdout goes to outFile when
// given. Returns the exit status, or -1 when it could not be started.
inline int Run(const std::vector<std::string>& argv, const std::string& outFile = "")
{
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!outFile.empty())
        posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) < 0)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline bool HaveTool(const std::string& name)
{
    std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(':', start);
        std::string dir = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0)
            return true;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return false;
}

class TempDir {
public:
    TempDir()
    {
        char tmpl[] = "/tmp/gfxtest.XXXXXX";
        char* p = mkdtemp(tmpl);
        path_ = p ? p : "/tmp";
    }
    ~TempDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

} // namespace gfxtest
