/*
 * Maps printer and serial port names to host devices and line settings taken from win.ini, and
 * writes to those devices without blocking. PortOfName cuts a name or path down to a port name,
 * and ReadPortSettings turns that name and its [ports] entry into a TPortSettings. TPortStream
 * opens the device in Open from those settings. Write and Close loop over non-blocking system
 * calls, waiting in short slices, with the idle hook run between them, until the device takes the
 * data or the time-out passes. Failures are raised as EInOutError through Fail, carrying a Windows
 * error code and the port and device named by Where.
 */
#include "platform/system/Ports.h"

#include "platform/base/Exceptions.h"
#include "platform/base/SysUtils.h"
#include "platform/system/IniFiles.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Windows error codes the run time reports for port failures.
constexpr int kFileNotFound = 2, kAccessDenied = 5, kWriteFault = 29, kBadParameter = 87, kSemTimeout = 121,
              kInvalidName = 123;

// What could not be done, then on a line of its own why, as the file errors say it; the code is
// the one Windows gives.
[[noreturn]] void Fail(int code, const std::string& what, const std::string& reason)
{
    // The text is what failed, then "\n\r", then the reason; the header shows this order as LF CR.
    throw EInOutError(what + "\n\r" + reason, code);
}

// Maps errno to the Windows code: no such device gives 2, a permission error or busy device gives
// 5, and anything else gives the write fault 29.
int WindowsCode(int e)
{
    switch (e) {
    case ENOENT:
    case ENXIO:
    case ENODEV: return kFileNotFound;
    case EACCES:
    case EPERM:
    case EBUSY: return kAccessDenied;
    default: return kWriteFault;
    }
}

// The same with the system's reason for the error.
[[noreturn]] void Fail(int code, const std::string& what, int error) { Fail(code, what, std::strerror(error)); }
// The code comes from WindowsCode, so ENOENT from opening /dev/lp0 raises code 2 with strerror's
// text as the reason.
[[noreturn]] void Fail(const std::string& what, int error) { Fail(WindowsCode(error), what, error); }

// B0 means "no such speed" here. ReadPortSettings and Open both test for it, so a speed outside
// this list, such as 14400, is never set on a line.
speed_t SpeedConstant(int speed)
{
    switch (speed) {
    case 110: return B110;
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    case 460800: return B460800;
    case 921600: return B921600;
    default: return B0;
    }
}

} // namespace

std::string PortOfName(const std::string& name)
{
    std::string base = name;
    const size_t slash = base.find_last_of('/');
    if (slash != std::string::npos)
        base.erase(0, slash + 1);
    const size_t dot = base.find('.');
    if (dot != std::string::npos)
        base.erase(dot);
    // "C:/plots/lpt1.plt" is cut to "lpt1.plt", then to "lpt1", and uppercasing gives "LPT1".
    // "com2:" loses its colon and gives "COM2", while "COM5" or "LPT3" gives "".
    if (!base.empty() && base.back() == ':')
        base.pop_back();
    base = UpperCase(Trim(base));
    for (const char* port : {"LPT1", "LPT2", "COM1", "COM2", "COM3", "COM4"})
        if (base == port)
            return port;
    return {};
}

TPortSettings ReadPortSettings(const std::string& portName)
{
    const std::string port = PortOfName(portName);
    if (port.empty())
        Fail(kInvalidName, "Cannot open " + portName, "It is not the name of a port");
    TPortSettings s;
    // The fourth character is the port's digit, so COM3 gives 3 and the default device /dev/ttyS2.
    const int number = port[3] - '0';
    s.Serial = port[0] == 'C';
    s.Device = s.Serial ? "/dev/ttyS" + IntToStr(number - 1) : "/dev/lp" + IntToStr(number - 1);

    std::vector<std::string> fields = SplitString(GetProfileString("ports", port + ":", ""), ',');
    for (std::string& f : fields)
        f = Trim(f);
    size_t i = 0;
    // A first field that starts with '/' is the device and moves the mode fields along by one, so
    // "/dev/ttyS1,19200" and "19200" both give a speed of 19200.
    if (!fields.empty() && !fields[0].empty() && fields[0][0] == '/')
        s.Device = fields[i++];
    // A field past the end reads as "", which none of the tests below accepts, so that setting
    // keeps its default.
    auto field = [&](size_t k) { return i + k < fields.size() ? LowerCase(fields[i + k]) : std::string(); };
    int value = 0;
    if (TryStrToInt(field(0), value) && SpeedConstant(value) != B0)
        s.Speed = value;
    if (field(1).size() == 1 && std::string("neoms").find(field(1)[0]) != std::string::npos)
        s.Parity = field(1)[0];
    if (TryStrToInt(field(2), value) && value >= 5 && value <= 8)
        s.DataBits = value;
    if (field(3) == "2" || field(3) == "1.5")
        s.StopBits = 2;
    // Flow changes only when a fifth mode field exists: "9600,n,8,1" keeps XON/XOFF, "p" selects
    // RTS/CTS, and any other fifth field turns flow control off.
    if (i + 4 < fields.size())
        s.Flow = field(4) == "x" ? 'x' : field(4) == "p" ? 'p' : 0;
    s.TimeoutSeconds = GetProfileInt("windows", "TransmissionRetryTimeout", 45);
    // A time-out of zero or less would make every wait give up at once, so it falls back to 45
    // seconds.
    if (s.TimeoutSeconds <= 0)
        s.TimeoutSeconds = 45;
    return s;
}

TPortStream::TPortStream(const std::string& port, std::function<void()> idle)
    : TPortStream(ReadPortSettings(port), port, std::move(idle))
{
}

TPortStream::TPortStream(const TPortSettings& settings, const std::string& port, std::function<void()> idle)
    : settings_(settings), port_(PortOfName(port).empty() ? port : PortOfName(port)), idle_(std::move(idle))
{
    Open();
}

TPortStream::~TPortStream()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void TPortStream::Open()
{
    // O_NONBLOCK makes a full device return EAGAIN to Write instead of holding the thread.
    fd_ = ::open(settings_.Device.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
        const int error = errno;
        Fail("Cannot open " + Where(), error);
    }
    // A printer port or anything that is not a terminal takes the bytes as they come.
    if (!settings_.Serial || !isatty(fd_))
        return;
    termios t{};
    if (tcgetattr(fd_, &t) != 0) {
        const int error = errno;
        Fail(kBadParameter, "Cannot set up " + Where(), error);
    }
    // Raw mode keeps the terminal driver from changing bytes, and CLOCAL makes the line ignore the
    // modem-control lines. The size, parity, stop and hardware-flow bits are cleared first, so
    // only the chosen settings remain.
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    t.c_cflag |= settings_.DataBits == 5 ? CS5 : settings_.DataBits == 6 ? CS6 : settings_.DataBits == 7 ? CS7 : CS8;
    switch (settings_.Parity) {
    case 'e': t.c_cflag |= PARENB; break;
    case 'o': t.c_cflag |= PARENB | PARODD; break;
    // Mark and space parity both use CMSPAR; PARODD is what picks mark.
    case 'm': t.c_cflag |= PARENB | PARODD | CMSPAR; break;
    case 's': t.c_cflag |= PARENB | CMSPAR; break;
    default: break;
    }
    if (settings_.StopBits == 2)
        t.c_cflag |= CSTOPB;
    t.c_iflag &= ~(IXON | IXOFF | IXANY);
    if (settings_.Flow == 'x') {
        t.c_iflag |= IXON | IXOFF;
        t.c_cc[VSTART] = 0x11; // XON (DC1)
        t.c_cc[VSTOP] = 0x13;  // XOFF (DC3)
    } else if (settings_.Flow == 'p')
        t.c_cflag |= CRTSCTS;
    // Settings from ReadPortSettings always hold a listed speed, but settings passed to the
    // constructor directly may not.
    const speed_t speed = SpeedConstant(settings_.Speed);
    if (speed == B0)
        Fail(kBadParameter, "Cannot set up " + Where(), "The line takes no speed of " + IntToStr(settings_.Speed));
    if (cfsetispeed(&t, speed) != 0 || cfsetospeed(&t, speed) != 0 || tcsetattr(fd_, TCSANOW, &t) != 0) {
        const int error = errno;
        Fail(kBadParameter, "Cannot set up " + Where(), error);
    }
}

// Waits until the port can take more, letting the caller's idle hook run every slice; the
// time-out counts from the last byte the port took.
void TPortStream::WaitWritable()
{
    pollfd p{fd_, POLLOUT, 0};
    // Waits at most 20 ms per slice; an interrupted poll counts as an empty slice.
    const int r = ::poll(&p, 1, 20);
    if (r < 0 && errno != EINTR) {
        const int error = errno;
        Fail(kWriteFault, "Cannot write to " + Where(), error);
    }
    if (r > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)))
        Fail(kWriteFault, "Cannot write to " + Where(), "The device is not there any more");
    // Some devices (the parallel port) answer poll as always ready; do not spin on them.
    if (r > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (idle_)
        idle_();
}

int64_t TPortStream::Write(const void* buffer, int64_t count)
{
    if (fd_ < 0)
        Fail(kWriteFault, "Cannot write to " + Where(), "The port is closed");
    const auto timeout = std::chrono::seconds(settings_.TimeoutSeconds);
    // The time-out counts from the last progress: with 45 seconds, a port that takes bytes 30
    // seconds in moves the deadline to 75 seconds.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    const char* p = static_cast<const char*>(buffer);
    int64_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(fd_, p + done, size_t(count - done));
        if (n > 0) {
            done += n;
            deadline = std::chrono::steady_clock::now() + timeout;
            continue;
        }
        // A full device (EAGAIN or EWOULDBLOCK), an interrupted call and a zero-byte write all go
        // on to the deadline check and the wait.
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            const int error = errno;
            Fail(kWriteFault, "Cannot write to " + Where(), error);
        }
        if (std::chrono::steady_clock::now() >= deadline)
            FailTimedOut();
        WaitWritable();
    }
    return done;
}

std::string TPortStream::Where() const { return port_ + " at " + settings_.Device; }

void TPortStream::FailTimedOut() const
{
    Fail(kSemTimeout, "Cannot write to " + Where(),
         "The port took no data for " + IntToStr(settings_.TimeoutSeconds) + " seconds");
}

void TPortStream::Close()
{
    if (fd_ < 0)
        return;
    if (settings_.Serial && isatty(fd_)) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(settings_.TimeoutSeconds);
        int queued = 0;
        // TIOCOUTQ gives the bytes still queued on the line; if the ioctl fails, the loop ends and
        // the port is closed without waiting.
        while (ioctl(fd_, TIOCOUTQ, &queued) == 0 && queued > 0) {
            if (std::chrono::steady_clock::now() >= deadline) {
                ::close(fd_);
                // fd_ is closed and set to -1 before the throw, so neither the destructor nor a
                // second Close closes it again.
                fd_ = -1;
                FailTimedOut();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (idle_)
                idle_();
        }
    }
    const int rc = ::close(fd_);
    fd_ = -1;
    // An interrupted close is not reported.
    if (rc != 0 && errno != EINTR) {
        const int error = errno;
        Fail(kWriteFault, "Cannot write to " + Where(), error);
    }
}
