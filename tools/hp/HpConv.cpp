// The plot-file converter: HpConv [options] input output. Reads an HP-GL or HP-GL/2 plot file
// (PCL and PJL wrappers included) and writes it in the plotter viewer's dialect. Options (words
// starting with "-", such as the viewer's "-a0") are accepted and ignored. Nothing is written
// when the input holds no plot; the output appears only when it is complete.

#include "tools/hp/HpglReader.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Larger inputs are no plot file; they are refused rather than read.
constexpr off_t MaxInput = off_t(64) << 20;

// A whole input file, read at once into room that is not cleared first.
struct InputFile {
    std::unique_ptr<char[]> bytes;
    size_t size = 0;
};

enum class ReadResult { Read, CannotRead, TooLarge };

// The file's length is where its end is found by seeking, as for a stream opened at its end;
// what cannot be read of that length (a file cut meanwhile, a folder) reads as zero bytes.
ReadResult ReadInput(const char* path, InputFile& file)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return ReadResult::CannotRead;
    const off_t size = ::lseek(fd, 0, SEEK_END);
    if (size < 0 || size > MaxInput) {
        ::close(fd);
        return size < 0 ? ReadResult::CannotRead : ReadResult::TooLarge;
    }
    file.size = size_t(size);
    file.bytes.reset(new char[file.size]);
    size_t done = 0;
    const bool atStart = ::lseek(fd, 0, SEEK_SET) == 0;
    while (atStart && done < file.size) {
        const ssize_t n = ::read(fd, file.bytes.get() + done, file.size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += size_t(n);
    }
    std::memset(file.bytes.get() + done, 0, file.size - done);
    ::close(fd);
    return ReadResult::Read;
}

// Writes the text into a temporary file beside the output, made when the first piece comes;
// Complete() gives it the output's name, so that the output appears only when it is whole.
class OutputFile : public hpgl::TextTarget {
public:
    explicit OutputFile(const std::string& path) : path_(path) {}
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile() override
    {
        if (fd_ >= 0) {
            ::close(fd_);
            ::unlink(temp_.c_str());
        }
    }

    void Write(const char* bytes, size_t n) override
    {
        if (failed_ || (fd_ < 0 && !Open()))
            return;
        while (n > 0) {
            const ssize_t done = ::write(fd_, bytes, n);
            if (done <= 0) {
                failed_ = true;
                return;
            }
            bytes += done;
            n -= size_t(done);
        }
    }

    void Restart() override
    {
        if (fd_ >= 0 && !failed_ && (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) != 0))
            failed_ = true;
    }

    bool Complete()
    {
        if (fd_ < 0)
            return false;
        const bool ok = !failed_ && ::close(fd_) == 0;
        fd_ = -1;
        if (!ok || std::rename(temp_.c_str(), path_.c_str()) != 0) {
            ::unlink(temp_.c_str());
            return false;
        }
        return true;
    }

private:
    bool Open()
    {
        temp_ = path_.substr(0, path_.find_last_of('/') + 1) + ".HpConvXXXXXX";
        fd_ = ::mkstemp(temp_.data());
        if (fd_ < 0) {
            failed_ = true;
            return false;
        }
        mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd_, 0666 & ~mask);
        return true;
    }

    const std::string path_;
    std::string temp_;
    int fd_ = -1;
    bool failed_ = false;
};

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
    InputFile input;
    switch (ReadInput(files[0].c_str(), input)) {
    case ReadResult::CannotRead: std::fprintf(stderr, "HpConv: cannot read %s\n", files[0].c_str()); return 1;
    case ReadResult::TooLarge:
        std::fprintf(stderr, "HpConv: %s is too large for a plot file\n", files[0].c_str());
        return 1;
    case ReadResult::Read: break;
    }
    // The viewer reads no more of a plot than its first ViewerPlotBytes bytes: the output stops
    // just past them, so that the viewer still tells that the plot was cut.
    OutputFile output(files[1]);
    if (!hpgl::ConvertToDialect(std::string_view(input.bytes.get(), input.size), hpgl::ViewerPlotBytes, output)) {
        std::fprintf(stderr, "HpConv: %s holds no plot\n", files[0].c_str());
        return 1;
    }
    if (!output.Complete()) {
        std::fprintf(stderr, "HpConv: cannot write %s\n", files[1].c_str());
        return 1;
    }
    return 0;
}
