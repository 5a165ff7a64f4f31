/*
 * Lets processes of one user find each other's top-level windows and send them messages.
 * Registering a window binds an abstract Unix socket, writes an entry file in the instances folder
 * (process, start time, class, caption, socket), and keeps the window in a process-wide map; a Qt
 * socket notifier then serves connections on the event loop. Enumeration reads the entry files,
 * keeps only those whose process still runs with the recorded start time, and deletes the others.
 * Sending calls the handler directly for a window of this process; otherwise it connects to the
 * socket, checks the peer's credentials, and exchanges a fixed request, the text and a fixed
 * answer under one deadline.
 */
#include "platform/system/WindowList.h"

#include "platform/base/Exceptions.h"
#include "platform/base/FileUtils.h"
#include "platform/base/SysUtils.h"
#include "platform/system/SharedFile.h"
#include "platform/system/WindowsInstall.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr uint32_t RequestMagic = 0x3157564D; // "MVW1"
constexpr uint32_t AnswerMagic = 0x3152564D;  // "MVR1"
// Caps a message's text on both sides: senders refuse longer text and receivers drop requests that
// announce more.
constexpr uint32_t MaxText = 64 * 1024;
// Bounds a receiver's reading of one whole request and, separately, its writing of the answer, so
// a slow or silent peer holds the event loop only this long.
constexpr int RequestReadMs = 1000;

// A window registered by this process, held by shared pointer so the notifier callback can keep a
// weak reference that stops serving once the window is removed.
struct LocalWindow {
    HWND Handle = 0;
    std::string ClassName;
    std::string Caption;
    std::string SocketName;
    std::string EntryFile;
    TWindowMessageHandler Handler;
    int ListenFd = -1;
    QSocketNotifier* Notifier = nullptr;
};

// Guards localWindows, nextId and the captions changed by SetWindowCaption.
std::mutex windowsMutex;
std::map<HWND, std::shared_ptr<LocalWindow>> localWindows;
// Counts up from 1 in each process; only its low 24 bits enter a handle.
uint32_t nextId = 1;

// Empty when the installation cannot be used: then there are no windows to find either.
std::string windowsFolder()
{
    try {
        return MorvantisRoot() + "/instances";
    } catch (const Exception&) {
        return {};
    }
}

// The start time of a process (field 22 of /proc/<pid>/stat), so that an entry whose process
// ended and whose number was reused is not taken for a live window. A process that has ended
// but is not reaped yet (a helper whose parent died waits for init to reap it) has none: its
// windows are gone with it.
std::string processStart(int pid)
{
    std::string text;
    if (!ReadWholeFile("/proc/" + std::to_string(pid) + "/stat", text, 1 << 16))
        return {};
    size_t close = text.rfind(')');
    // The command name may hold spaces or parentheses, so parsing starts after the last ')'; state
    // 'Z' or 'X' gives an empty start, which processLives treats as ended.
    if (close == std::string::npos || close + 2 >= text.size() || text[close + 2] == 'Z' || text[close + 2] == 'X')
        return {};
    // After the command name: state is field 3; the start time is field 22.
    size_t pos = close + 2;
    // pos starts at field 3 (the state); each of the 19 passes, for fields 3 to 21, skips one
    // space, leaving pos at field 22.
    for (int field = 3; field < 22 && pos < text.size(); ++field) {
        pos = text.find(' ', pos);
        if (pos == std::string::npos)
            return {};
        ++pos;
    }
    size_t end = text.find(' ', pos);
    return text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
}

// Entry files are line-based key=value text, so a newline in a class name or caption would
// otherwise begin a new key.
std::string oneLine(const std::string& s)
{
    std::string r = s;
    for (char& c : r)
        if (c == '\n' || c == '\r')
            c = ' ';
    return r;
}

std::string entryText(const LocalWindow& w)
{
    return "pid=" + std::to_string(getpid()) + "\nstart=" + processStart(getpid()) + "\nclass=" + oneLine(w.ClassName) +
           "\ncaption=" + oneLine(w.Caption) + "\nsocket=" + w.SocketName + "\n";
}

struct Entry {
    TWindowEntry Window;
    std::string Start;
    std::string Socket;
};

// Lines without '=' and unknown keys are ignored, and a repeated key overrides the earlier one;
// the entry is usable only with a positive pid and a socket name.
bool parseEntry(const std::string& text, Entry& e)
{
    bool havePid = false;
    for (const auto& line : SplitString(text, '\n')) {
        size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::string k = line.substr(0, eq), v = line.substr(eq + 1);
        if (k == "pid")
            havePid = TryStrToInt(v, e.Window.Pid);
        else if (k == "start")
            e.Start = v;
        else if (k == "class")
            e.Window.ClassName = v;
        else if (k == "caption")
            e.Window.Caption = v;
        else if (k == "socket")
            e.Socket = v;
    }
    return havePid && e.Window.Pid > 0 && !e.Socket.empty();
}

// Signal 0 only probes, and EPERM still means the process exists; the start time must then equal
// the recorded one, so a reused pid fails.
bool processLives(int pid, const std::string& start)
{
    if (::kill(pid, 0) != 0 && errno != EPERM)
        return false;
    return !start.empty() && processStart(pid) == start;
}

// The pid takes the bits above 24 and the id the low 24: pid 1234 with id 5 gives (1234 << 24) |
// 5, which entryName turns back into "1234-5.win".
HWND handleOf(int pid, uint32_t id) { return (HWND(pid) << 24) | HWND(id & 0xFFFFFF); }

std::string entryName(HWND wnd)
{
    return std::to_string(int(wnd >> 24)) + "-" + std::to_string(uint32_t(wnd & 0xFFFFFF)) + ".win";
}

bool readEntry(const std::string& folder, const std::string& name, Entry& e)
{
    std::string text;
    if (!ReadWholeFile(folder + "/" + name, text, 1 << 16) || !parseEntry(text, e))
        return false;
    // The file name must agree with its contents: in "1234-5.win" (size 10, dash at 4) the id is
    // the 10 - 4 - 5 = 1 character "5", and 1234 must equal the entry's pid.
    size_t dash = name.find('-');
    int pid = 0, id = 0;
    if (dash == std::string::npos || !TryStrToInt(name.substr(0, dash), pid) ||
        !TryStrToInt(name.substr(dash + 1, name.size() - dash - 5), id) || pid != e.Window.Pid)
        return false;
    e.Window.Handle = handleOf(pid, uint32_t(id));
    if (!processLives(pid, e.Start)) {
        // Left behind by a program that ended without removing it.
        ::unlink((folder + "/" + name).c_str());
        return false;
    }
    return true;
}

// The zeroed first byte of sun_path selects Linux's abstract namespace; the length counts that
// byte plus the name, with no terminator.
bool sockAddr(const std::string& name, sockaddr_un& addr, socklen_t& len)
{
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    // Abstract names: nothing on disk to go stale; peers are checked by their user id.
    if (name.size() + 1 > sizeof addr.sun_path)
        return false;
    std::memcpy(addr.sun_path + 1, name.data(), name.size());
    len = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    return true;
}

// SO_PEERCRED gives the connected peer's uid and pid; an expectedPid of 0 accepts any process of
// the same user.
bool peerIsUs(int fd, int expectedPid)
{
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return false;
    return cred.uid == ::getuid() && (expectedPid == 0 || cred.pid == expectedPid);
}

// Moves exactly n bytes within the time left; false on time-out, error or end of stream.
bool transfer(int fd, void* buf, size_t n, bool sending, std::chrono::steady_clock::time_point deadline)
{
    auto* p = static_cast<char*>(buf);
    size_t done = 0;
    while (done < n) {
        // The time left is recomputed on each pass, so all partial sends or receives of one call
        // share the deadline.
        int left = int(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
        if (left <= 0)
            return false;
        pollfd pfd{fd, short(sending ? POLLOUT : POLLIN), 0};
        int r = ::poll(&pfd, 1, left);
        // An interrupted poll retries with the time then left.
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE; it shows up as an error instead.
        ssize_t k = sending ? ::send(fd, p + done, n - done, MSG_NOSIGNAL) : ::recv(fd, p + done, n - done, 0);
        if (k < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (k <= 0)
            return false;
        done += size_t(k);
    }
    return true;
}

// Sent as its raw bytes, so both ends must share this layout; Pad fills it to a multiple of eight
// bytes.
struct Request {
    uint32_t Magic;
    uint32_t Msg;
    int64_t WParam;
    uint32_t TextLen;
    uint32_t Pad;
};

struct Answer {
    uint32_t Magic;
    uint32_t Pad;
    int64_t Result;
};

// Serves one connection per notifier activation: accept, check the peer is the same user, read the
// request and text within RequestReadMs, run the handler and write the answer. Any failure just
// closes the connection, which the sender sees as TimedOut.
void serveOne(const std::shared_ptr<LocalWindow>& w)
{
    int fd = ::accept4(w->ListenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0)
        return;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(RequestReadMs);
    Request rq{};
    std::string text;
    if (peerIsUs(fd, 0) && transfer(fd, &rq, sizeof rq, false, deadline) && rq.Magic == RequestMagic &&
        rq.TextLen <= MaxText) {
        text.resize(rq.TextLen);
        if (transfer(fd, text.data(), text.size(), false, deadline)) {
            // Copied: the handler may unregister the window while it runs.
            TWindowMessageHandler handler = w->Handler;
            // A window without a handler answers 0.
            Answer a{AnswerMagic, 0, handler ? int64_t(handler(rq.Msg, intptr_t(rq.WParam), text)) : 0};
            transfer(fd, &a, sizeof a, true,
                     std::chrono::steady_clock::now() + std::chrono::milliseconds(RequestReadMs));
        }
    }
    ::close(fd);
}

// Lookup and removal happen under one lock, so of two concurrent unregisters only one gets the
// window back.
std::shared_ptr<LocalWindow> localWindow(HWND wnd, bool remove)
{
    std::lock_guard<std::mutex> guard(windowsMutex);
    auto it = localWindows.find(wnd);
    if (it == localWindows.end())
        return nullptr;
    std::shared_ptr<LocalWindow> w = it->second;
    if (remove)
        localWindows.erase(it);
    return w;
}

// An entry lives as long as its window; after a crash it is stale anyway, so it needs no flush.
void writeEntry(const LocalWindow& w) { ReplaceFile(w.EntryFile, entryText(w), 0600, false); }

// A static object whose destructor runs at normal exit, removing entries of windows never
// unregistered instead of leaving them for a later enumeration to find dead.
struct Cleanup {
    // Entries of windows still registered when the program ends normally.
    ~Cleanup()
    {
        std::lock_guard<std::mutex> guard(windowsMutex);
        for (auto& [h, w] : localWindows)
            ::unlink(w->EntryFile.c_str());
    }
} cleanup;

} // namespace

HWND RegisterWindow(const std::string& className, const std::string& caption, TWindowMessageHandler handler)
{
    // An unusable installation or instances folder leaves the window unregistered, with handle 0.
    std::string folder = windowsFolder();
    if (folder.empty() || !ForceDirectories(folder))
        return 0;
    auto w = std::make_shared<LocalWindow>();
    {
        std::lock_guard<std::mutex> guard(windowsMutex);
        w->Handle = handleOf(getpid(), nextId++);
    }
    w->ClassName = className;
    w->Caption = caption;
    w->Handler = std::move(handler);
    // Holds uid, pid, window id and a clock reading, so separate windows, or a reused pid, do not
    // clash on one abstract name.
    w->SocketName = "morvantis-window-" + std::to_string(getuid()) + "-" + std::to_string(getpid()) + "-" +
                    std::to_string(uint32_t(w->Handle & 0xFFFFFF)) + "-" +
                    std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    w->EntryFile = folder + "/" + entryName(w->Handle);

    w->ListenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_un addr;
    socklen_t len;
    // A name too long for sun_path fails here as well; the listening socket is non-blocking, so
    // accept4 in serveOne returns at once when no connection waits.
    if (w->ListenFd < 0 || !sockAddr(w->SocketName, addr, len) ||
        ::bind(w->ListenFd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(w->ListenFd, 8) != 0) {
        if (w->ListenFd >= 0)
            ::close(w->ListenFd);
        return 0;
    }
    // Without a Qt application the socket is bound but nothing accepts, so senders from other
    // processes end with TimedOut.
    if (QCoreApplication::instance()) {
        w->Notifier = new QSocketNotifier(w->ListenFd, QSocketNotifier::Read);
        // A weak reference, so the callback neither keeps an unregistered window alive nor serves
        // it after removal.
        std::weak_ptr<LocalWindow> weak = w;
        QObject::connect(w->Notifier, &QSocketNotifier::activated, [weak] {
            if (auto win = weak.lock())
                serveOne(win);
        });
    }
    // The entry is written only once the socket listens, so anyone who finds the entry can
    // connect.
    writeEntry(*w);
    std::lock_guard<std::mutex> guard(windowsMutex);
    localWindows[w->Handle] = w;
    return w->Handle;
}

void UnregisterWindow(HWND wnd)
{
    // Taken out of the map first, so later sends in this process no longer find it locally.
    std::shared_ptr<LocalWindow> w = localWindow(wnd, true);
    if (!w)
        return;
    ::unlink(w->EntryFile.c_str());
    if (w->Notifier) {
        w->Notifier->setEnabled(false);
        // It may be delivering the very message that unregisters the window.
        w->Notifier->deleteLater();
        w->Notifier = nullptr;
    }
    ::close(w->ListenFd);
    w->ListenFd = -1;
}

void SetWindowCaption(HWND wnd, const std::string& caption)
{
    std::shared_ptr<LocalWindow> w = localWindow(wnd, false);
    if (!w)
        return;
    {
        // The caption changes under the lock that guards the map's windows.
        std::lock_guard<std::mutex> guard(windowsMutex);
        w->Caption = caption;
    }
    writeEntry(*w);
}

std::vector<TWindowEntry> EnumWindows()
{
    std::vector<TWindowEntry> out;
    std::string folder = windowsFolder();
    DIR* d = folder.empty() ? nullptr : opendir(folder.c_str());
    if (!d)
        return out;
    std::vector<std::string> names;
    // All names are gathered and the folder closed before any entry is read, since readEntry may
    // delete stale ones.
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n.size() > 4 && n.compare(n.size() - 4, 4, ".win") == 0)
            names.push_back(n);
    }
    closedir(d);
    for (const auto& n : names) {
        Entry e;
        if (readEntry(folder, n, e))
            out.push_back(e.Window);
    }
    return out;
}

HWND FindWindow(const std::string& className, const std::string& caption)
{
    // Returns the first match in directory order, which is unspecified when several windows match.
    for (const auto& w : EnumWindows())
        if ((className.empty() || SameText(w.ClassName, className)) &&
            (caption.empty() || SameText(w.Caption, caption)))
            return w.Handle;
    return 0;
}

bool IsWindow(HWND wnd)
{
    if (wnd == 0)
        return false;
    Entry e;
    return readEntry(windowsFolder(), entryName(wnd), e);
}

TSendResult SendMessageTimeout(HWND wnd, unsigned msg, intptr_t wParam, const std::string& text, int timeoutMs,
                               intptr_t* result)
{
    if (result)
        *result = 0;
    // Oversized text gives NoWindow, as a receiver would drop it anyway.
    if (text.size() > MaxText)
        return TSendResult::NoWindow;
    {
        // A window of this process is handled in place, on the calling thread and with no
        // time-out.
        std::shared_ptr<LocalWindow> local = localWindow(wnd, false);
        if (local) {
            TWindowMessageHandler handler = local->Handler;
            intptr_t r = handler ? handler(msg, wParam, text) : 0;
            if (result)
                *result = r;
            return TSendResult::Answered;
        }
    }
    Entry e;
    if (wnd == 0 || !readEntry(windowsFolder(), entryName(wnd), e))
        return TSendResult::NoWindow;
    // A negative timeoutMs is treated as 0; the deadline covers connecting as well as the
    // exchange.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_un addr;
    socklen_t len;
    if (fd < 0 || !sockAddr(e.Socket, addr, len)) {
        if (fd >= 0)
            ::close(fd);
        return TSendResult::NoWindow;
    }
    // A non-blocking connect that does not finish at once is waited for with poll; SO_ERROR then
    // tells a refused connection (NoWindow) from one still pending at the deadline (TimedOut).
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
        if (errno != EINPROGRESS && errno != EAGAIN) {
            ::close(fd);
            return TSendResult::NoWindow;
        }
        pollfd pfd{fd, POLLOUT, 0};
        int left = int(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
        int err = 0;
        socklen_t el = sizeof err;
        if (::poll(&pfd, 1, std::max(left, 0)) <= 0 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &el) != 0 || err) {
            ::close(fd);
            return err ? TSendResult::NoWindow : TSendResult::TimedOut;
        }
    }
    // The window's socket must belong to the process its entry names.
    if (!peerIsUs(fd, e.Window.Pid)) {
        ::close(fd);
        return TSendResult::NoWindow;
    }
    Request rq{RequestMagic, msg, int64_t(wParam), uint32_t(text.size()), 0};
    Answer a{};
    // Request, text and answer share the deadline set before connecting, so timeoutMs bounds the
    // whole call.
    bool ok = transfer(fd, &rq, sizeof rq, true, deadline) &&
              transfer(fd, const_cast<char*>(text.data()), text.size(), true, deadline) &&
              transfer(fd, &a, sizeof a, false, deadline) && a.Magic == AnswerMagic;
    ::close(fd);
    // A closed connection, a wrong magic or a late answer all give TimedOut.
    if (!ok)
        return TSendResult::TimedOut;
    if (result)
        *result = intptr_t(a.Result);
    return TSendResult::Answered;
}
