/*
 * Test helpers: temporary folders that are removed with their owners, an emulated root published
 * through MORVANTIS_ROOT, and programs started with posix_spawn with their standard streams wired
 * to pipes or files. Run packs its arguments into RunOptions for RunWith, which builds the child's
 * environment and file actions, pumps input and output with poll, then reaps the child. The rest
 * look up paths, read and write whole files, list loaded shared objects and mutate bytes from a
 * seeded generator.
 */
#include "tests/support/TestSupport.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <link.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// The process environment, copied into each spawned child.
extern char** environ;

namespace fs = std::filesystem;

namespace testsupport {

namespace {

std::string TempBase()
{
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    return tmp && *tmp ? tmp : "/tmp";
}

std::string MakeTemp(const std::string& tag, const std::string& parent = {})
{
    // mkdtemp rewrites the six trailing X's in place, so the template must be a writable buffer;
    // tag "root" gives e.g. /tmp/morvantis-root- plus six random characters.
    std::string templ = (parent.empty() ? TempBase() : parent) + "/morvantis-" + tag + "-XXXXXX";
    char* made = mkdtemp(templ.data());
    // An empty string on failure, which the destructors take as nothing to remove.
    return made ? std::string(made) : std::string();
}

} // namespace

TempDir::TempDir(const std::string& tag, const std::string& parent) : path_(MakeTemp(tag, parent)) {}

TempDir::~TempDir()
{
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    if (!path_.empty())
        fs::remove_all(path_, ec);
}

TempRoot::TempRoot()
{
    base = MakeTemp("root");
    // Only base is created here; the root folder under it is left to the code under test.
    path = base + "/root";
    // Saved before it is overwritten, so the destructor can restore or unset it.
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

RunResult Run(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& input)
{
    RunOptions options;
    options.Env = env;
    options.Input = input;
    return RunWith(argv, options);
}

RunResult RunWith(const std::vector<std::string>& argv, const RunOptions& options)
{
    RunResult r;
    if (argv.empty())
        return r;
    int in[2], out[2];
    // Close-on-exec keeps the pipe ends out of the child; the dup2 actions give it fresh
    // descriptors 0 and 1 without that flag.
    if (pipe2(in, O_CLOEXEC) != 0)
        return r;
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        return r;
    }

    // The child's environment: ours, with the extra entries replacing those of the same name.
    std::vector<std::string> envStrings;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        // An entry without '=' makes find return npos, so the whole entry is its name.
        std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const auto& extra : options.Env)
            replaced = replaced || extra.substr(0, extra.find('=')) == name;
        if (!replaced)
            envStrings.push_back(entry);
    }
    envStrings.insert(envStrings.end(), options.Env.begin(), options.Env.end());
    std::vector<char*> envp;
    for (auto& e : envStrings)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!options.InputFile.empty())
        posix_spawn_file_actions_addopen(&actions, 0, options.InputFile.c_str(), O_RDONLY, 0);
    else
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    if (!options.OutputFile.empty())
        posix_spawn_file_actions_addopen(&actions, 1, options.OutputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    else
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // Standard error shares the output pipe, so both streams interleave in Output.
    if (options.KeepErrors)
        posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    else
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (!options.WorkDir.empty())
        posix_spawn_file_actions_addchdir_np(&actions, options.WorkDir.c_str());
    pid_t pid = -1;
    // posix_spawnp searches PATH for args[0] and returns an error number rather than setting
    // errno.
    int started = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes the child's ends so that reading sees end of file once the child and its
    // descendants close theirs.
    close(in[0]);
    close(out[1]);
    if (started != 0) {
        close(in[1]);
        close(out[0]);
        return r;
    }

    // Feed the input and collect the output together, so that a large amount of either cannot
    // leave both sides waiting on a full pipe.
    signal(SIGPIPE, SIG_IGN);
    // How many bytes of Input have been written so far.
    size_t done = 0;
    int inFd = in[1];
    // With no input the write end closes at once, so the child reads end of file immediately.
    if (options.Input.empty()) {
        close(inFd);
        inFd = -1;
    }
    int outFd = out[0];
    while (inFd >= 0 || outFd >= 0) {
        pollfd fds[2];
        int n = 0;
        if (outFd >= 0)
            fds[n++] = {outFd, POLLIN, 0};
        if (inFd >= 0)
            fds[n++] = {inFd, POLLOUT, 0};
        // No timeout: the loop ends only when both descriptors are closed or poll fails.
        if (poll(fds, nfds_t(n), -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < n; ++i) {
            // revents also reports POLLHUP and POLLERR, which make the read return 0 or the write
            // fail, closing that side.
            if (fds[i].revents == 0)
                continue;
            if (fds[i].fd == outFd) {
                char buf[4096];
                ssize_t got = read(outFd, buf, sizeof buf);
                if (got > 0) {
                    r.Output.append(buf, size_t(got));
                } else if (got == 0 || errno != EINTR) {
                    close(outFd);
                    outFd = -1;
                }
            } else {
                ssize_t put = write(inFd, options.Input.data() + done, options.Input.size() - done);
                if (put > 0)
                    done += size_t(put);
                // With SIGPIPE ignored, a child that exits early makes write fail with EPIPE
                // instead of killing this process.
                if ((put < 0 && errno != EINTR) || done == options.Input.size()) {
                    close(inFd);
                    inFd = -1;
                }
            }
        }
    }
    if (inFd >= 0)
        close(inFd);
    if (outFd >= 0)
        close(outFd);
    int status = 0;
    // Retries only when interrupted by a signal.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    // A child ended by a signal reports -1.
    r.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

std::string BinPath(const std::string& name)
{
    const char* bin = std::getenv("MORVANTIS_BIN");
    // MORVANTIS_BINARY_DIR is a string literal joined with "/bin" at compile time.
    return std::string(bin && *bin ? bin : MORVANTIS_BINARY_DIR "/bin") + "/" + name;
}

std::string Fixture(const std::string& relative) { return std::string(MORVANTIS_FIXTURES) + "/" + relative; }

bool HaveTool(const std::string& program)
{
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    // Using <= visits the empty segment after a trailing colon; empty segments are skipped, so
    // "/a::/b" checks only /a and /b.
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
    // A missing file leaves the stream failed, giving an empty string.
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> ReadAll(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

void WriteText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

int64_t FileSize(const std::string& path)
{
    std::error_code ec;
    auto s = fs::file_size(path, ec);
    // A missing file yields -1, not an exception.
    return ec ? -1 : int64_t(s);
}

std::vector<std::string> LoadedLibraries()
{
    std::vector<std::string> names;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            // A null name is stored as an empty string, keeping one entry per loaded object.
            static_cast<std::vector<std::string>*>(data)->push_back(info->dlpi_name ? info->dlpi_name : "");
            return 0;
        },
        &names);
    return names;
}

std::vector<uint8_t> MutateBytes(const std::vector<uint8_t>& in, std::mt19937& rng)
{
    std::vector<uint8_t> b = in;
    // Uniform in [0, n-1]; n must be at least 1.
    auto pick = [&](size_t n) { return size_t(std::uniform_int_distribution<size_t>(0, n - 1)(rng)); };
    // Between one and four changes.
    const int steps = 1 + int(pick(4));
    // Stops once b is empty, since pick(0) would be invalid; empty input comes back unchanged.
    for (int s = 0; s < steps && !b.empty(); ++s) {
        switch (pick(6)) {
        case 0: b[pick(b.size())] ^= uint8_t(1u << pick(8)); break;
        case 1: b[pick(b.size())] = uint8_t(pick(256)); break;
        case 2: b[pick(b.size())] = pick(2) ? 0xFF : 0x00; break;
        // Truncation keeps between 1 and size bytes.
        case 3: b.resize(pick(b.size()) + 1); break;
        case 4: {
            // The run is clipped to the end of b: size 10, at 8 and pick 31 give n = min(32, 2) =
            // 2.
            const size_t at = pick(b.size()), n = std::min<size_t>(1 + pick(32), b.size() - at);
            std::vector<uint8_t> copy(b.begin() + long(at), b.begin() + long(at + n));
            // The insertion point lies in 0 to size-1, so the copy never lands after the last
            // byte.
            b.insert(b.begin() + long(pick(b.size())), copy.begin(), copy.end());
            break;
        }
        default: {
            // One to eight random bytes.
            std::vector<uint8_t> noise(1 + pick(8));
            for (uint8_t& x : noise)
                x = uint8_t(pick(256));
            b.insert(b.begin() + long(pick(b.size())), noise.begin(), noise.end());
            break;
        }
        }
    }
    return b;
}

} // namespace testsupport
