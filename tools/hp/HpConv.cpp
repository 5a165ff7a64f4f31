// The plot-file converter: HpConv [options] input output. Reads an HP-GL or HP-GL/2 plot file
// (PCL and PJL wrappers included) and writes it in the plotter viewer's dialect. Options (words
// starting with "-", such as the viewer's "-a0") are accepted and ignored. Nothing is written
// when the input holds no plot; the output appears only when it is complete.

#include "tools/hp/HpglReader.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Larger inputs are no plot file; they are refused rather than read.
constexpr std::streamoff MaxInput = std::streamoff(64) << 20;

bool WriteComplete(const std::string& path, const std::string& text)
{
    std::string folder = path.substr(0, path.find_last_of('/') + 1);
    std::string temp = folder + ".HpConvXXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return false;
    mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0)
            break;
        done += size_t(n);
    }
    bool ok = done == text.size() && ::close(fd) == 0;
    if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a.size() > 1 && a[0] == '-')
            continue;
        files.push_back(a);
    }
    if (files.size() != 2) {
        std::fprintf(stderr, "usage: HpConv [options] input output\n");
        return 2;
    }
    std::ifstream in(files[0], std::ios::binary | std::ios::ate);
    if (!in) {
        std::fprintf(stderr, "HpConv: cannot read %s\n", files[0].c_str());
        return 1;
    }
    std::streamoff size = in.tellg();
    if (size < 0 || size > MaxInput) {
        std::fprintf(stderr, "HpConv: %s is too large for a plot file\n", files[0].c_str());
        return 1;
    }
    in.seekg(0);
    std::string bytes(static_cast<size_t>(size), '\0');
    in.read(bytes.data(), size);
    // The viewer reads no more of a plot than its first ViewerPlotBytes bytes: the output stops
    // just past them, so that the viewer still tells that the plot was cut.
    std::string out = hpgl::WriteDialect(hpgl::Read(bytes), hpgl::ViewerPlotBytes);
    if (out.empty()) {
        std::fprintf(stderr, "HpConv: %s holds no plot\n", files[0].c_str());
        return 1;
    }
    if (!WriteComplete(files[1], out)) {
        std::fprintf(stderr, "HpConv: cannot write %s\n", files[1].c_str());
        return 1;
    }
    return 0;
}
