#pragma once
// The machine's printer and serial ports: "Lpt1", "Lpt2" and "Com1" to "Com4". As on Windows a
// port name is found without regard to case, with or without its ":", also as the last part of
// a path and with an extension ("C:/plots/lpt1.plt" is the port), so that no file named like a
// port is ever created.
//
// win.ini [ports] says which host device each port is and how a serial port is set up:
//
//     [ports]
//     LPT1:=/dev/lp0
//     COM1:=/dev/ttyS0,9600,n,8,1,x
//
// A value is the device path followed by the Windows mode fields: speed, parity (n, e, o, m,
// s), data bits (5 to 8), stop bits (1, 1.5 or 2; 1.5 is taken as 2) and flow control ("x"
// XON/XOFF, "p" RTS/CTS, empty for none). A value that begins with the speed ("9600,n,8,1,x",
// the Windows form) keeps the default device; missing fields keep their defaults. Defaults:
// /dev/lp0, /dev/lp1, /dev/ttyS0 to /dev/ttyS3 and "9600,n,8,1,x".
//
// Writing never blocks the calling thread without end: the device is opened non-blocking and
// a write that finds the port full (a busy printer, a plotter that sent XOFF, CTS low) waits in
// short slices, calling the caller's idle hook between them (the user interface runs its
// messages there), and gives up after win.ini [windows] "TransmissionRetryTimeout" seconds
// (default 45) of no progress.

#include "platform/base/Streams.h"

#include <functional>
#include <string>

// "LPT1", "LPT2", "COM1" ... "COM4" when the name (or the last part of the path, without its
// extension and ":") is a port; empty otherwise.
std::string PortOfName(const std::string& name);
inline bool IsPortName(const std::string& name) { return !PortOfName(name).empty(); }

struct TPortSettings {
    std::string Device;  // host device path
    bool Serial = false; // COM ports: the line settings below apply
    int Speed = 9600;    // bits per second
    char Parity = 'n';   // n, e, o, m, s
    int DataBits = 8;
    int StopBits = 1;
    char Flow = 'x'; // 'x' XON/XOFF, 'p' RTS/CTS, 0 none
    int TimeoutSeconds = 45;
};

// The settings of a port (a name PortOfName accepts) from win.ini. EInOutError 123 (invalid
// name) for a name that is not a port; a field that cannot be used keeps its default.
TPortSettings ReadPortSettings(const std::string& port);

// A port opened for writing. Reads and seeks do nothing (a port has no position).
class TPortStream : public TStream {
public:
    // Opens the port's device (non-blocking, never as the controlling terminal) and sets a
    // serial line up in raw mode with the port's settings. EInOutError with the Windows code
    // (2 no such device, 5 access denied, 87 a setting the line refuses) when it cannot; its
    // text names the port and its device and, on a line of its own, the system's reason, as
    // "Cannot open LPT1 at /dev/lp0" LF CR "No such file or directory".
    explicit TPortStream(const std::string& port, std::function<void()> idle = {});
    TPortStream(const TPortSettings& settings, const std::string& port, std::function<void()> idle = {});
    ~TPortStream() override;
    TPortStream(const TPortStream&) = delete;
    TPortStream& operator=(const TPortStream&) = delete;

    // Writes all of it or raises EInOutError: 121 when the port took nothing for the time-out,
    // 29 (write fault) on a device error.
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Read(void*, int64_t) override { return 0; }
    int64_t Seek(int64_t, TSeekOrigin) override { return 0; }
    // Waits until the bytes written have left a serial line (same time-out), then closes.
    void Close();
    const TPortSettings& Settings() const { return settings_; }

private:
    void Open();
    void WaitWritable();
    // The port and its device, as the errors name them.
    std::string Where() const;
    [[noreturn]] void FailTimedOut() const;

    TPortSettings settings_;
    std::string port_;
    std::function<void()> idle_;
    int fd_ = -1;
};
