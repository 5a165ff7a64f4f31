#include "plotter/Plt2Dxf.h"

#include "platform/base/FileUtils.h"
#include "platform/base/SysUtils.h"
#include "platform/ui/MessagePacing.h"
#include "plotter/Plotters.h"
#include "plotter/ReplacingFile.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::string PltToDxfProgress;
uint8_t PltToDxfIdle = 0;

namespace {

enum TPltCommand { pcNone = 0, pcPA, pcPD, pcPR, pcPU, pcCI, pcSP, pcXT, pcYT, pcSC };

constexpr const char* kCrLf = "\r\n";
constexpr auto kPumpInterval = std::chrono::milliseconds(10);

// The input, read in blocks; the position counts the bytes taken so far.
class TPltInput {
public:
    explicit TPltInput(const std::string& path)
    {
        fd_ = ::open(ResolvePathCase(path).c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        if (fd_ < 0 || ::fstat(fd_, &st) != 0 || S_ISDIR(st.st_mode)) {
            const int error = fd_ < 0 ? errno : EISDIR;
            if (fd_ >= 0)
                ::close(fd_);
            fd_ = -1;
            // A file that is not there is "file not found" (2), whichever part of its path is missing.
            const int code = InOutErrorCode(error);
            RaiseFileError("Cannot open", ExpandFileName(path), std::strerror(error), code == 3 ? 2 : code);
        }
        path_ = ExpandFileName(path);
        size_ = st.st_size;
    }
    ~TPltInput()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    TPltInput(const TPltInput&) = delete;
    TPltInput& operator=(const TPltInput&) = delete;

    int64_t Size() const { return size_; }
    int64_t Position() const { return position_; }
    // The next byte, or -1 at the end.
    int Get()
    {
        if (next_ == end_ && !Fill())
            return -1;
        ++position_;
        return static_cast<unsigned char>(buffer_[next_++]);
    }
    bool AtEnd() { return next_ == end_ && !Fill(); }

private:
    bool Fill()
    {
        if (ended_)
            return false;
        ssize_t n;
        do
            n = ::read(fd_, buffer_, sizeof buffer_);
        while (n < 0 && errno == EINTR);
        if (n < 0)
            RaiseFileError("Cannot read", path_, std::strerror(errno), 100);
        next_ = 0;
        end_ = size_t(n);
        ended_ = n == 0;
        return n > 0;
    }

    int fd_ = -1;
    std::string path_;
    int64_t size_ = 0;
    int64_t position_ = 0;
    char buffer_[64 * 1024];
    size_t next_ = 0, end_ = 0;
    bool ended_ = false;
};

// The tokenizer: one command, or one further coordinate pair of the command before, a call.
class TPltTokenizer {
public:
    explicit TPltTokenizer(TPltInput& in) : in_(in) {}

    int32_t X = 0, Y = 0;
    bool HasNumbers = false;
    bool Eof = false;

    int ReadPltCommand()
    {
        while (ch_ < 'A' && !IsDigit(ch_) && ch_ != ',' && !Eof)
            NextPltChar();
        if (ch_ == 0) {
            // The input ended before another command: nothing more to do (the command before
            // is not repeated).
            code_ = pcNone;
            HasNumbers = false;
            Eof = true;
            return code_;
        }
        if (ch_ < 'A') {
            // Further pairs of the command before ("PD1,2,3,4") keep its code.
        } else if (ch_ == 'P') {
            NextPltChar();
            code_ = ch_ == 'A' ? pcPA : ch_ == 'D' ? pcPD : ch_ == 'R' ? pcPR : ch_ == 'U' ? pcPU : pcNone;
        } else if (ch_ == 'C') {
            NextPltChar();
            code_ = ch_ == 'I' ? pcCI : pcNone;
        } else if (ch_ == 'S') {
            NextPltChar();
            code_ = ch_ == 'C' ? pcSC : ch_ == 'P' ? pcSP : pcNone;
        } else if (ch_ == 'X' || ch_ == 'Y') {
            const bool x = ch_ == 'X';
            NextPltChar();
            code_ = ch_ == 'T' ? (x ? pcXT : pcYT) : pcNone;
        } else if (ch_ == 'A') {
            // Arcs and the other "A" commands are skipped whole and end a pen-down run.
            do
                NextPltChar();
            while (ch_ != ';' && ch_ >= ',' && !Eof);
            code_ = pcPU;
        } else {
            code_ = pcNone;
        }
        NextPltChar();
        if (ch_ == '-' || IsDigit(ch_)) {
            HasNumbers = true;
            X = Number();
            if (ch_ == ',') {
                NextPltChar();
                Y = Number();
            }
        } else {
            HasNumbers = false;
        }
        Eof = in_.AtEnd() || Eof;
        return code_;
    }

private:
    static bool IsDigit(int c) { return c >= '0' && c <= '9'; }

    // The next character above blank; blanks and line breaks are skipped everywhere, also
    // inside numbers. Ctrl-Z ends the input like its end.
    void NextPltChar()
    {
        for (;;) {
            const int c = in_.Get();
            if (c < 0 || c == 26) {
                ch_ = 0;
                Eof = true;
                return;
            }
            if (c > 32) {
                ch_ = c;
                Eof = in_.AtEnd();
                return;
            }
        }
    }

    // A run of "-" and digits as a decimal number: the digits up to a misplaced "-" count, a
    // leading "-" makes it negative; beyond 32 bits it saturates. An empty run is 0.
    int32_t Number()
    {
        bool negative = false, stopped = false, first = true;
        int64_t v = 0;
        while (ch_ == '-' || IsDigit(ch_)) {
            if (!stopped) {
                if (ch_ == '-') {
                    if (first)
                        negative = true;
                    else
                        stopped = true;
                } else {
                    v = std::min<int64_t>(v * 10 + (ch_ - '0'), int64_t(INT32_MAX) + 1);
                }
            }
            first = false;
            NextPltChar();
        }
        v = negative ? -v : v;
        return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
    }

    TPltInput& in_;
    int ch_ = 0;
    int code_ = pcNone;
};

// Real values with three decimals, no padding, zero without a sign.
std::string Real(double v)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", v);
    if (text[0] == '-' && std::strspn(text + 1, "0.") == std::strlen(text + 1))
        return text + 1;
    return text;
}

// A header value: right-aligned in ten characters. A value too wide for three decimals keeps
// its whole digits (fewer decimals, or an exponent), so the field never shows a cut number.
std::string HeaderField(double v)
{
    char text[64];
    for (int decimals = 3; decimals >= 0; --decimals) {
        std::snprintf(text, sizeof text, "%10.*f", decimals, v);
        if (std::strlen(text) <= 10)
            return text;
    }
    std::snprintf(text, sizeof text, "%10.3E", v);
    if (std::strlen(text) > 10)
        std::snprintf(text, sizeof text, "%10.2E", v);
    return std::string(text).substr(0, 10);
}

// The pen's DXF colour: pens 1 to 7 as the plotter's colours, any other its own number.
int PenColour(int pen)
{
    static const int colours[] = {0, 1, 3, 2, 5, 6, 4};
    return pen >= 1 && pen <= 7 ? colours[pen - 1] : pen;
}

class TDxfConversion {
public:
    explicit TDxfConversion(TReplacingFile& out) : out_(out) {}

    void Header()
    {
        Lines({"0", "SECTION", "2", "HEADER"});
        for (const char* name : {"$EXTMIN", "$EXTMAX", "$LIMMIN", "$LIMMAX"})
            Lines({"9", name, "10", "0000000000", "20", "0000000000"});
        Lines({"0", "ENDSEC"});
        Lines({"0", "SECTION", "2", "ENTITIES"});
    }

    void Run(int code, const TPltTokenizer& t)
    {
        const double x = t.X * 0.025, y = t.Y * 0.025;
        switch (code) {
        case pcPA:
        case pcPR:
            relative_ = code == pcPR;
            if (t.HasNumbers) {
                MoveBy(x, y);
                if (open_) {
                    WriteDxfVertex(cx_, cy_);
                    GrowPltExtents(cx_, cy_);
                }
            }
            break;
        case pcPD:
            if (!open_) {
                open_ = true;
                vertices_ = 0;
                Lines({"0", "POLYLINE", "8", layer_, "66", "1", "40", "0.000", "41", "0.000"});
                WriteDxfVertex(cx_, cy_);
            }
            if (t.HasNumbers) {
                GrowPltExtents(cx_, cy_);
                MoveBy(x, y);
                GrowPltExtents(cx_, cy_);
                WriteDxfVertex(cx_, cy_);
            }
            break;
        case pcPU:
            EndDxfPolyline();
            if (t.HasNumbers)
                MoveBy(x, y);
            break;
        case pcCI:
            EndDxfPolyline();
            Lines({"0", "CIRCLE", "8", layer_, "10", Real(cx_), "20", Real(cy_), "40", Real(x)});
            break;
        case pcSP: {
            // Pens beyond the DXF colour numbers are taken as the nearest one there is.
            const int pen = std::clamp<int>(t.X, 0, 255);
            layer_ = "PEN" + IntToStr(pen) + kCrLf + "62" + kCrLf + IntToStr(PenColour(pen));
            break;
        }
        case pcXT: Tick(cx_, cy_ - tick_, cx_, cy_ + tick_); break;
        case pcYT: Tick(cx_ - tick_, cy_, cx_ + tick_, cy_); break;
        case pcSC: tick_ = (double(t.Y) - double(t.X)) * 0.000125; break;
        default: break;
        }
    }

    void Finish()
    {
        EndDxfPolyline();
        Lines({"0", "ENDSEC", "0", "EOF"});
        // A plot that drew nothing has no extents: all its fields are zero.
        const bool none = minX_ > maxX_;
        const struct {
            int64_t at;
            double value;
        } fields[] = {
            {39, minX_},       {55, minY_},       {83, maxX_},       {99, maxY_},
            {127, minX_ - 10}, {143, minY_ - 10}, {171, maxX_ + 10}, {187, maxY_ + 10},
        };
        for (const auto& f : fields)
            out_.WriteAt(f.at, HeaderField(none ? 0.0 : f.value));
    }

private:
    void Lines(std::initializer_list<std::string> lines)
    {
        for (const std::string& l : lines) {
            out_.Write(l);
            out_.Write(kCrLf);
        }
    }

    void MoveBy(double x, double y)
    {
        if (relative_) {
            cx_ += x;
            cy_ += y;
        } else {
            cx_ = x;
            cy_ = y;
        }
    }

    void WriteDxfVertex(double x, double y)
    {
        Lines({"0", "VERTEX", "8", layer_, "10", Real(x), "20", Real(y)});
        ++vertices_;
    }

    void EndDxfPolyline()
    {
        if (!open_)
            return;
        if (vertices_ == 1)
            WriteDxfVertex(cx_, cy_);
        open_ = false;
        Lines({"0", "SEQEND"});
    }

    // A tick inside a pen-down run joins it; outside one it is a little polyline of its own, so
    // that no vertex stands outside a POLYLINE.
    void Tick(double x0, double y0, double x1, double y1)
    {
        const bool own = !open_;
        if (own)
            Lines({"0", "POLYLINE", "8", layer_, "66", "1", "40", "0.000", "41", "0.000"});
        WriteDxfVertex(x0, y0);
        WriteDxfVertex(x1, y1);
        WriteDxfVertex(cx_, cy_);
        if (own)
            Lines({"0", "SEQEND"});
    }

    void GrowPltExtents(double x, double y)
    {
        minX_ = std::min(minX_, x);
        maxX_ = std::max(maxX_, x);
        minY_ = std::min(minY_, y);
        maxY_ = std::max(maxY_, y);
    }

    TReplacingFile& out_;
    double cx_ = 0, cy_ = 0;
    bool relative_ = false;
    bool open_ = false;
    int64_t vertices_ = 0;
    double tick_ = 0.5;
    double minX_ = 1e20, minY_ = 1e20, maxX_ = -1e20, maxY_ = -1e20;
    std::string layer_ = std::string("PEN") + kCrLf + "62" + kCrLf + "0";
};

} // namespace

void ConvertPltToDxf(const std::string& hpglPath, const std::string& dxfPath)
{
    PltToDxfIdle = 0;
    // Back to idle on every way out, an error's too.
    struct TIdle {
        ~TIdle() { PltToDxfIdle = 1; }
    } idle;

    TPltInput in(hpglPath);
    const int64_t blocks = in.Size() / 128;
    TReplacingFile out(dxfPath);
    TDxfConversion dxf(out);
    dxf.Header();

    TPltTokenizer tokens(in);
    TMessagePacing pump(kPumpInterval);
    do {
        dxf.Run(tokens.ReadPltCommand(), tokens);
        if (pump.Due()) {
            if (PlotMessagePump)
                PlotMessagePump();
            PltToDxfProgress = IntToStr(Round(double(in.Position() / 128) * 100 / double(blocks + 1))) + "%";
        }
    } while (!tokens.Eof && PltToDxfIdle == 0);

    if (PltToDxfIdle != 0)
        return; // cancelled: the temporary file goes, no output is left
    dxf.Finish();
    out.Commit();
    PltToDxfProgress = IntToStr(Round(double(in.Position() / 128) * 100 / double(blocks + 1))) + "%";
}
