#pragma once
// Helpers for the encoder and reduction tests: running the independent tools (giflib, netpbm,
// ImageMagick) from an argv, temporary folders, and a minimal GIF file around image data.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace enctest {

// Runs argv[0] found on PATH; stdin from inPath and stdout to outPath when given. Returns the
// exit code, or -1 when the program could not be started.
inline int RunTool(const std::vector<std::string>& argv, const std::string& outPath = {},
                   const std::string& inPath = {})
{
    pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        if (!inPath.empty()) {
            int fd = open(inPath.c_str(), O_RDONLY);
            if (fd < 0)
                _exit(126);
            dup2(fd, 0);
            close(fd);
        }
        if (!outPath.empty()) {
            int fd = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0)
                _exit(126);
            dup2(fd, 1);
            close(fd);
        }
        int devnull = open("/dev/null", O_WRONLY);
        if (devnull >= 0)
            dup2(devnull, 2);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) < 0)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline bool HaveTool(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::string p = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= p.size()) {
        size_t end = p.find(':', start);
        if (end == std::string::npos)
            end = p.size();
        std::filesystem::path candidate = std::filesystem::path(p.substr(start, end - start)) / name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

inline std::vector<uint8_t> ReadFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A fresh temporary folder removed with the object.
class TempDir {
public:
    TempDir()
    {
        std::string templ = (std::filesystem::temp_directory_path() / "gifenc-XXXXXX").string();
        std::vector<char> buf(templ.begin(), templ.end());
        buf.push_back('\0');
        if (::mkdtemp(buf.data()))
            path_ = buf.data();
    }
    ~TempDir()
    {
        std::error_code ec;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ec);
    }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// The test colour of index i: red is the index itself, so every colour is distinct.
inline void TestColor(int i, uint8_t& r, uint8_t& g, uint8_t& b)
{
    r = uint8_t(i);
    g = uint8_t((i * 7 + 3) & 0xFF);
    b = uint8_t((i * 13 + 5) & 0xFF);
}

inline void PutWord(std::vector<uint8_t>& out, int v)
{
    out.push_back(uint8_t(v & 0xFF));
    out.push_back(uint8_t((v >> 8) & 0xFF));
}

// A one-frame GIF89a with a global table of 2^tableBits test colours around the image data.
inline std::vector<uint8_t> WrapImageData(const std::vector<uint8_t>& imageData, int width,
                                          int height, int tableBits, bool interlaced)
{
    std::vector<uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a'};
    PutWord(gif, width);
    PutWord(gif, height);
    gif.push_back(uint8_t(0x80 | (7 << 4) | (tableBits - 1)));  // global table follows
    gif.push_back(0);                                             // background
    gif.push_back(0);                                             // aspect
    for (int i = 0; i < (1 << tableBits); ++i) {
        uint8_t r, g, b;
        TestColor(i, r, g, b);
        gif.insert(gif.end(), {r, g, b});
    }
    gif.push_back(0x2C);
    PutWord(gif, 0);
    PutWord(gif, 0);
    PutWord(gif, width);
    PutWord(gif, height);
    gif.push_back(interlaced ? 0x40 : 0x00);
    gif.insert(gif.end(), imageData.begin(), imageData.end());
    gif.push_back(0x3B);
    return gif;
}

// The image data (code size byte through the terminating 0) of the first frame of a GIF file;
// empty when the file does not hold one.
inline std::vector<uint8_t> FirstImageData(const std::vector<uint8_t>& gif)
{
    size_t p = 13;
    if (gif.size() < p)
        return {};
    if (gif[10] & 0x80)
        p += 3u << ((gif[10] & 7) + 1);
    auto skipSubBlocks = [&](size_t q) {
        while (q < gif.size() && gif[q] != 0)
            q += size_t(gif[q]) + 1;
        return q + 1;
    };
    while (p < gif.size()) {
        if (gif[p] == 0x21) {
            p = skipSubBlocks(p + 2);
        } else if (gif[p] == 0x2C) {
            if (p + 10 > gif.size())
                return {};
            uint8_t packed = gif[p + 9];
            p += 10;
            if (packed & 0x80)
                p += 3u << ((packed & 7) + 1);
            size_t end = skipSubBlocks(p + 1);
            if (end > gif.size())
                return {};
            return std::vector<uint8_t>(gif.begin() + long(p), gif.begin() + long(end));
        } else {
            return {};
        }
    }
    return {};
}

}  // namespace enctest
