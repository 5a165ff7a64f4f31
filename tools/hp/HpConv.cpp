// The plot-file converter: HpConv [options] input output. Reads an HP-GL or HP-GL/2 plot file
// (PCL and PJL wrappers included) and writes it in the plotter viewer's dialect. Options (words
// starting with "-", such as the viewer's "-a0") are accepted and ignored. Nothing is written
// when the input holds no plot; the output appears only when it is complete.

#include "tools/hp/HpglReader.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Larger inputs are no plot file; they are refused rather than read.
constexpr off_t MaxInput = off_t(64) << 20;

// A whole input file. A file is mapped, which spares copying its bytes into memory of this
// process that would have to be set up page by page; what cannot be mapped is read.
struct InputFile {
    const char* bytes = "";
    size_t size = 0;
    std::unique_ptr<char[]> copy;
};

enum class ReadResult { Read, CannotRead, TooLarge };

// The mapped input, for the handler below.
char* mappedStart = nullptr;
char* mappedEnd = nullptr;

// A mapped file that someone cuts while it is read faults at its pages that are gone. They
// are replaced with zero pages, and the read goes on: what was cut reads as zero bytes, as
// when the file is read into memory and comes out shorter than its length said.
void OnBusError(int, siginfo_t* info, void*)
{
    char* at = static_cast<char*>(info->si_addr);
    if (at < mappedStart || at >= mappedEnd) {
        ::signal(SIGBUS, SIG_DFL);
        return;
    }
    const uintptr_t page = uintptr_t(::sysconf(_SC_PAGESIZE));
    char* from = reinterpret_cast<char*>(uintptr_t(at) & ~(page - 1));
    if (::mmap(from, size_t(mappedEnd - from), PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) == MAP_FAILED)
        ::signal(SIGBUS, SIG_DFL);
}

bool Map(int fd, InputFile& file)
{
    void* map = ::mmap(nullptr, file.size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    if (map == MAP_FAILED)
        return false;
    mappedStart = static_cast<char*>(map);
    mappedEnd = mappedStart + file.size;
    struct sigaction action = {};
    action.sa_sigaction = OnBusError;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, nullptr);
    file.bytes = mappedStart;
    return true;
}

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
    if (file.size == 0 || Map(fd, file)) {
        ::close(fd);
        return ReadResult::Read;
    }
    file.copy.reset(new char[file.size]);
    size_t done = 0;
    const bool atStart = ::lseek(fd, 0, SEEK_SET) == 0;
    while (atStart && done < file.size) {
        const ssize_t n = ::read(fd, file.copy.get() + done, file.size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += size_t(n);
    }
    std::memset(file.copy.get() + done, 0, file.size - done);
    file.bytes = file.copy.get();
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
    if (!hpgl::ConvertToDialect(std::string_view(input.bytes, input.size), hpgl::ViewerPlotBytes, output)) {
        std::fprintf(stderr, "HpConv: %s holds no plot\n", files[0].c_str());
        return 1;
    }
    if (!output.Complete()) {
        std::fprintf(stderr, "HpConv: cannot write %s\n", files[1].c_str());
        return 1;
    }
    return 0;
}
