#include "tests/support/TestSupport.h"

#include <cstdlib>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace testsupport {

namespace {

std::string TempBase()
{
    const char* tmp = std::getenv("TMPDIR");
    return tmp && *tmp ? tmp : "/tmp";
}

std::string MakeTemp(const std::string& tag)
{
    std::string templ = TempBase() + "/morvantis-" + tag + "-XXXXXX";
    char* made = mkdtemp(templ.data());
    return made ? std::string(made) : std::string();
}

} // namespace

TempDir::TempDir(const std::string& tag) : path_(MakeTemp(tag)) {}

TempDir::~TempDir()
{
    std::error_code ec;
    if (!path_.empty())
        fs::remove_all(path_, ec);
}

TempRoot::TempRoot()
{
    base = MakeTemp("root");
    path = base + "/root";
    if (const char* old = std::getenv("MORVANTIS_ROOT"))
        saved_ = old, hadOld_ = true;
    setenv("MORVANTIS_ROOT", path.c_str(), 1);
}

TempRoot::~TempRoot()
{
    if (hadOld_)
        setenv("MORVANTIS_ROOT", saved_.c_str(), 1);
    else
        unsetenv("MORVANTIS_ROOT");
    std::error_code ec;
    if (!base.empty())
        fs::remove_all(base, ec);
}

RunResult Run(const std::vector<std::string>& argv, const std::vector<std::string>& env,
              const std::string& input)
{
    RunResult r;
    if (argv.empty())
        return r;
    int out[2], in[2];
    if (pipe(out) != 0)
        return r;
    if (pipe(in) != 0) {
        close(out[0]);
        close(out[1]);
        return r;
    }
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(out[1], 2);
        close(in[0]);
        close(in[1]);
        close(out[0]);
        close(out[1]);
        for (const auto& e : env)
            putenv(const_cast<char*>(e.c_str()));
        execvp(args[0], args.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    if (pid < 0) {
        close(in[1]);
        close(out[0]);
        return r;
    }
    // Small inputs only: a test's input fits the pipe, so writing it all first cannot block
    // against the child's output.
    size_t done = 0;
    while (done < input.size()) {
        ssize_t n = write(in[1], input.data() + done, input.size() - done);
        if (n <= 0)
            break;
        done += size_t(n);
    }
    close(in[1]);
    char buf[4096];
    ssize_t n;
    while ((n = read(out[0], buf, sizeof buf)) > 0)
        r.Output.append(buf, size_t(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    r.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

std::string BinPath(const std::string& name)
{
    const char* bin = std::getenv("MORVANTIS_BIN");
    return std::string(bin && *bin ? bin : MORVANTIS_BINARY_DIR "/bin") + "/" + name;
}

std::string Fixture(const std::string& relative)
{
    return std::string(MORVANTIS_FIXTURES) + "/" + relative;
}

bool HaveTool(const std::string& program)
{
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

std::string ReadText(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> ReadAll(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

int64_t FileSize(const std::string& path)
{
    std::error_code ec;
    auto s = fs::file_size(path, ec);
    return ec ? -1 : int64_t(s);
}

} // namespace testsupport
