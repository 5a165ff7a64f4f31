/*
 * Answers dialogs from a script file in place of a person, and logs every request.
 * AutomationAnswer takes an exclusive flock on <script>.lock and reads the whole script and the
 * used-up count in <script>.pos. It uses up the next line only when that line fits the request,
 * and appends one TAB-separated record to <script>.log before the lock is released. The script
 * path comes from the environment variable, resolved against the folder that was current at
 * process start. Processes that share the variable therefore step through one script in turn.
 */
#include "platform/ui/Automation.h"

#include <filesystem>

#include "platform/base/SysUtils.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/file.h>
#include <unistd.h>

namespace {

// One usable script line: key is the text before " => " on a keyed line and stays empty on an
// unkeyed one.
struct ScriptLine {
    std::string key; // empty: for any dialog
    std::string answer;
};

// A file that cannot be opened gives no lines, because the first getline fails. CR is stripped so
// CRLF scripts behave like LF ones. Keyed lines are split on the raw line, so "  Confirm => Yes"
// still gives key "Confirm"; unkeyed lines take the fully trimmed text as the answer.
std::vector<ScriptLine> ReadScript(const std::string& path)
{
    std::vector<ScriptLine> lines;
    std::ifstream in(path, std::ios::binary);
    std::string raw;
    while (std::getline(in, raw)) {
        if (!raw.empty() && raw.back() == '\r')
            raw.pop_back();
        std::string t = Trim(raw);
        if (t.empty() || t[0] == '#')
            continue;
        ScriptLine line;
        size_t arrow = raw.find(" => ");
        if (arrow != std::string::npos) {
            line.key = Trim(raw.substr(0, arrow));
            line.answer = raw.substr(arrow + 4);
            // Keep inner blanks of the answer (file names); drop only the line's own ends.
            while (!line.answer.empty() && (line.answer.back() == ' ' || line.answer.back() == '\t'))
                line.answer.pop_back();
            while (!line.answer.empty() && line.answer.front() == ' ')
                line.answer.erase(0, 1);
        } else {
            line.answer = t;
        }
        lines.push_back(line);
    }
    return lines;
}

// A missing, unparsable or negative count reads as 0, so the script starts again from its first
// line.
long ReadPos(const std::string& path)
{
    std::ifstream in(path);
    long n = 0;
    if (!(in >> n) || n < 0)
        return 0;
    return n;
}

void WritePos(const std::string& path, long n)
{
    // Written in place: every writer holds the lock, so nobody reads a half-written count.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    std::string s = std::to_string(n) + "\n";
    ssize_t ignored = ::write(fd, s.data(), s.size());
    (void)ignored;
    ::close(fd);
}

void AppendLog(const std::string& path, const std::string& line)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    // One write per record, so records of several processes never interleave.
    const char* p = line.data();
    size_t left = line.size();
    // write may store fewer bytes than asked, so the loop carries on from where it stopped,
    // retries on EINTR and quietly gives up on any other error.
    while (left > 0) {
        ssize_t w = ::write(fd, p, left);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        p += w;
        left -= size_t(w);
    }
    ::close(fd);
}

// Holds an exclusive flock on the lock file for its lifetime and retries the wait on EINTR; when
// the file cannot be opened, nothing is locked and the caller goes on without it.
class ScriptLock {
public:
    explicit ScriptLock(const std::string& path)
    {
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ >= 0)
            while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {}
    }
    ~ScriptLock()
    {
        if (fd_ >= 0) {
            ::flock(fd_, LOCK_UN);
            ::close(fd_);
        }
    }
    ScriptLock(const ScriptLock&) = delete;
    ScriptLock& operator=(const ScriptLock&) = delete;

private:
    int fd_ = -1;
};

} // namespace

namespace {

// The current folder when the process started. A relative script name is taken from there, so
// the viewer moving into a picture's folder does not lose the script and its log; the variable
// itself is made absolute at start, for the child processes.
std::filesystem::path StartupFolder()
{
    std::error_code ec;
    std::filesystem::path cwd = std::filesystem::current_path(ec);
    // With overwrite set, setenv replaces a relative value with an absolute one, so child
    // processes started later from another folder find the same file.
    if (const char* v = std::getenv("MORVANTIS_AUTOMATION"); v && *v && !ec) {
        std::filesystem::path p(v);
        if (p.is_relative())
            setenv("MORVANTIS_AUTOMATION", (cwd / p).lexically_normal().c_str(), 1);
    }
    return cwd;
}

// Initialised before main, so the folder is captured before the program changes directory; it
// stays empty when current_path fails, and relative script names are then used as given.
const std::filesystem::path startupFolder = StartupFolder();

} // namespace

std::string AutomationScript()
{
    const char* v = std::getenv("MORVANTIS_AUTOMATION");
    if (!v || !*v)
        return std::string();
    std::filesystem::path p(v);
    if (p.is_relative() && !startupFolder.empty())
        return (startupFolder / p).lexically_normal().string();
    return v;
}

bool AutomationActive() { return !AutomationScript().empty(); }

// Only backslash, TAB, LF and CR are escaped, which keeps each record on one line with fields
// split only by TAB; a path with one backslash is logged with two.
std::string AutomationEscape(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out;
}

TAutomationAnswer AutomationAnswer(const TAutomationRequest& request,
                                   const std::function<bool(const std::string&)>& accepts)
{
    TAutomationAnswer result{request.Default, false};
    const std::string script = AutomationScript();
    if (script.empty())
        return result;

    // The lock lasts until return and covers the read of .pos, its update and the log append, so
    // two processes never take the same line.
    ScriptLock lock(script + ".lock");
    std::vector<ScriptLine> lines = ReadScript(script);
    long pos = ReadPos(script + ".pos");
    std::string source = "default";
    // Example: with script lines "Yes" and "Confirm => No" and .pos at 1, a dialog captioned
    // "Save" sees the keyed line is not for it, takes its Default and leaves .pos at 1, so a later
    // "Confirm" dialog still gets No.
    if (pos < long(lines.size())) {
        const ScriptLine& next = lines[size_t(pos)];
        // An unkeyed line fits any request except KeyedOnly ones (forms, menus); a keyed line
        // needs the caption, or a non-empty Name, to match exactly.
        bool forThis = next.key.empty()
                           ? !request.KeyedOnly
                           : (next.key == request.Caption || (!request.Name.empty() && next.key == request.Name));
        if (forThis) {
            // The line is used up before accepts checks it, so a rejected answer is not offered to
            // the next dialog either.
            WritePos(script + ".pos", pos + 1);
            if (!accepts || accepts(next.answer)) {
                result.Value = next.answer;
                result.FromScript = true;
                source = "script";
            } else {
                source = "invalid(" + next.answer + ")";
            }
        }
    }

    std::ostringstream line;
    line << "pid=" << ::getpid() << "\tkind=" << AutomationEscape(request.Kind)
         << "\tcaption=" << AutomationEscape(request.Caption);
    if (!request.Name.empty())
        line << "\tname=" << AutomationEscape(request.Name);
    line << "\ttext=" << AutomationEscape(request.Text) << "\tbuttons=";
    for (size_t i = 0; i < request.Buttons.size(); ++i)
        line << (i ? "," : "") << AutomationEscape(request.Buttons[i]);
    // Extra field names go into the record as they are; only their values pass through
    // AutomationEscape.
    for (const auto& [name, value] : request.Extra)
        line << "\t" << name << "=" << AutomationEscape(value);
    line << "\tanswer=" << AutomationEscape(result.Value) << "\tsource=" << AutomationEscape(source) << "\n";
    AppendLog(script + ".log", line.str());
    return result;
}
