// The HPGL loader: the shared state of the plotter viewer and the scan of a plot file into
// plot steps, with the output pass riding along when one is pending.

#include "plotter/Plotters.h"

#include "platform/base/DecimalDigits.h"
#include "platform/base/Exceptions.h"
#include "platform/base/FileUtils.h"
#include "platform/base/PageMemory.h"
#include "platform/base/SysUtils.h"
#include "platform/system/WindowsInstall.h"
#include "platform/ui/Forms.h"
#include "platform/ui/MessagePacing.h"
#include "plotter/PlotOutput.h"
#include "plotter/ReplacingFile.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string_view>

TPlotOptionFields PlotOptionFields;
std::vector<PlotStep> PlotSteps;
std::string HpglFileName;
int32_t HpglIdle = -1; // no load runs until one starts
std::string HpglProgress;
int32_t HpglUnknownCommand = 0;
int32_t HpglFileCut = 0;
int32_t PlotMaxX = 0, PlotMaxY = 0, PlotMinX = 0, PlotMinY = 0;
int32_t PlotOffsetX = 0, PlotOffsetY = 0;
int32_t PlotCanvasWidth = 0, PlotCanvasHeight = 0;
double UnitsPerPixel = 0;
std::string PaperFormat;
double PlotScale = 0;
double PlotFactor = 0;
int32_t PlotSpeed = 0;
int32_t PlotOutputPending = 0;
std::string PlotTarget;
int32_t PlotInColor = 0;
std::array<TColor, 7> PlotPens = {};
std::string ScaleText;
int32_t ViewerOpened = 0;
int32_t ViewerPrintIdle = 0;
int32_t ResizeRequested = 0;
TViewerBounds ViewerBounds;
uint8_t OptionMode = 0;
std::string SourcePaperFormat;
double SourcePaperWidth = 0;

std::function<void()> PlotMessagePump = [] { Application->ProcessMessages(); };

namespace {

// How often the scan lets the user interface run.
constexpr auto kPumpInterval = std::chrono::milliseconds(10);

int32_t Saturate32(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// The output pass's shift of one axis: the offset field's millimetres less the plot's least
// point, in plotter units.
int32_t OutputOffset(int32_t millimetres, int32_t least)
{
    return Saturate32(Round(millimetres * 40.0) - int64_t(least));
}

// A coordinate as the output pass writes it, before rounding.
double OutputUnits(int32_t v, int32_t offset, double factor) { return (double(v) + offset) * factor; }

// The numbers between the commas of text, in one pass over it: each a decimal whole number of
// 32 bits, an optional sign and digits, nothing else; false when one of them is not.
bool ReadIntegers(std::string_view text, std::vector<int32_t>& numbers)
{
    const char* p = text.data();
    const char* const end = p + text.size();
    while (true) {
        bool negative = false;
        if (p < end && (*p == '+' || *p == '-'))
            negative = *p++ == '-';
        // Nearly every number has fewer than eight digits: where eight bytes are left they are
        // read at once, and the byte after the digits must end the number.
        if (end - p >= 8) {
            uint64_t w;
            std::memcpy(&w, p, 8);
            const int count = LeadingDigits(w);
            if (count == 0 || (count < 8 && p[count] != ','))
                return false;
            if (count < 8) {
                const int32_t v = int32_t(DigitsValue(w, count));
                numbers.push_back(negative ? -v : v);
                p += count + 1; // the digits and the comma
                continue;
            }
        }
        const char* const digits = p;
        int64_t v = 0;
        for (; p < end && *p != ','; ++p) {
            if (*p < '0' || *p > '9')
                return false;
            v = v * 10 + (*p - '0');
            if (v > int64_t(INT32_MAX) + 1)
                return false;
        }
        if (p == digits)
            return false;
        v = negative ? -v : v;
        if (v > INT32_MAX)
            return false;
        numbers.push_back(int32_t(v));
        if (p == end)
            return true;
        ++p; // the comma
    }
}

// The file's first bytes (at most HpglMaxBytes); true when the file holds more. The room is
// sized by the file, not by the cap, and is not cleared first: every page of it costs a fault
// when it is first touched, and most plots are far smaller than the cap.
bool ReadPlotFile(const std::string& path, TFillBytes& bytes)
{
    errno = 0;
    std::ifstream in(ResolvePathCase(path), std::ios::binary);
    if (!in)
        RaiseFileError("Cannot open", ExpandFileName(path), errno != 0 ? errno : EACCES);
    const size_t cap = size_t(HpglMaxBytes);
    // One byte more than the file holds shows the end; a file that cannot tell its size (a
    // pipe), or one that grew since, is read up to the cap.
    size_t room = cap;
    if (in.seekg(0, std::ios::end)) {
        const std::streamoff size = in.tellg();
        if (size >= 0 && in.seekg(0, std::ios::beg))
            room = std::min(cap, size_t(size) + 1);
    }
    in.clear();
    size_t filled = 0;
    for (;;) {
        bytes.resize(room);
        in.read(reinterpret_cast<char*>(bytes.data()) + filled, std::streamsize(room - filled));
        if (in.bad())
            RaiseFileError("Cannot read", ExpandFileName(path), errno != 0 ? std::strerror(errno) : "Read error", 100);
        filled += size_t(in.gcount());
        if (filled < room || room == cap)
            break;
        room = cap;
    }
    bytes.resize(filled);
    char extra;
    return filled == cap && in.read(&extra, 1) && in.gcount() == 1;
}

// True when one of the eight bytes of w is 0, a line break, a blank or ";".
bool HoldsStop(uint64_t w)
{
    constexpr uint64_t ones = 0x0101010101010101u, highs = 0x8080808080808080u;
    auto zero = [](uint64_t v) { return (v - ones) & ~v & highs; };
    return zero(w) | zero(w ^ (ones * '\n')) | zero(w ^ (ones * '\r')) | zero(w ^ (ones * ' ')) |
           zero(w ^ (ones * ';'));
}

bool IsStop(char c) { return c == '\0' || c == '\n' || c == '\r' || c == ' ' || c == ';'; }

// The position of the first byte from `from` on that ends or changes a command's text (see
// HoldsStop), or the text's size when there is none; eight bytes are looked at a time.
size_t NextStop(std::string_view text, size_t from)
{
    size_t i = from;
    for (uint64_t w; i + 8 <= text.size(); i += 8) {
        std::memcpy(&w, text.data() + i, 8);
        if (HoldsStop(w))
            break;
    }
    while (i < text.size() && !IsStop(text[i]))
        ++i;
    return i;
}

class TPlotScan {
public:
    TPlotScan(TCanvas& canvas, TPlotOutput* output, int64_t total) : canvas_(canvas), output_(output), total_(total) {}

    // One command text at its closing ";" (the ";" that opened it leads, except for the
    // file's first command); pos is the 1-based position of that ";".
    void Command(std::string_view t, int64_t pos)
    {
        // The text changes only with the whole percentage, which the window's timer shows.
        const int64_t percent = Round(1.0 / double(total_ + 1) * 100 * double(pos));
        if (percent != shownPercent_ || HpglProgress.empty()) {
            shownPercent_ = percent;
            HpglProgress = IntToStr(percent) + "%";
        }
        // The name sits in the second and third characters; the file's first command has no
        // ";" before it, so "IN" there reads as "N" and anything else as no known name.
        const std::string_view name = t.substr(std::min<size_t>(1, t.size()), 2);
        if (name != "N" && name != "PG" && name != "SP" && name != "PD" && name != "PU" && name != "VS") {
            OutsideDialect();
            return;
        }
        if (t.size() == 4 && t.compare(0, 3, ";SP") == 0 && t[3] >= '0' && t[3] <= '6')
            canvas_.Pen().SetColor(PlotPens[size_t(t[3] - '0')]);
        if (PlotInColor == 0)
            canvas_.Pen().SetColor(clBlack);
        if (name == "SP") {
            const TColor color = canvas_.Pen().Color();
            if (output_) {
                char digit = PenDigitOfColor(color);
                if (!digit && t.size() > 3)
                    digit = t[3];
                output_->Write(digit ? std::string("SP") + digit + ";" : std::string("SP;"));
            }
            PlotSteps.push_back(PlotStep{int32_t(color), 0, 'P'});
            return;
        }
        if (t.size() > 4 && (name == "PD" || name == "PU"))
            Pairs(t.substr(3), name == "PD");
    }

private:
    void OutsideDialect()
    {
        HpglUnknownCommand = -1;
        HpglIdle = -1;
        HpglFileName.clear();
    }

    void Pairs(std::string_view params, bool down)
    {
        // The numbers between commas: all of them are read before any is used.
        std::vector<int32_t>& numbers = numbers_;
        numbers.clear();
        if (!ReadIntegers(params, numbers)) {
            // A fraction, an exponent or a stray sign is not this dialect: the plot-file
            // converter takes the file instead.
            OutsideDialect();
            return;
        }
        for (size_t i = 0; i + 1 < numbers.size(); i += 2) {
            const int32_t x = numbers[i], y = numbers[i + 1];
            PlotSteps.push_back(PlotStep{x, y, down ? 'D' : 'U'});
            if (down) {
                PlotMaxX = std::max(PlotMaxX, x);
                PlotMaxY = std::max(PlotMaxY, y);
                PlotMinX = std::min(PlotMinX, x);
                PlotMinY = std::min(PlotMinY, y);
            }
            if (output_)
                output_->Write(std::string(down ? "PD" : "PU") +
                               IntToStr(Round(OutputUnits(x, PlotOffsetX, PlotFactor))) + "," +
                               IntToStr(Round(OutputUnits(y, PlotOffsetY, PlotFactor))) + ";");
        }
    }

    TCanvas& canvas_;
    TPlotOutput* output_;
    int64_t total_;
    int64_t shownPercent_ = -1;
    std::vector<int32_t> numbers_;
};

// The loader's flags go back to idle on every way out of a load, an error's too.
struct TIdleOnExit {
    bool finished = false;
    ~TIdleOnExit()
    {
        if (!finished)
            HpglFileName.clear();
        HpglIdle = -1;
        PlotFactor = 1;
    }
};

void ReportCutFile(const std::string& path)
{
    // A converted plot lies in the Temp folder under the name of the user's file, which may be
    // short: the warning then names the copy by its whole path, since the copy is what was cut.
    std::string name = ExtractFileName(path);
    const std::string folder = ExtractFileDir(ExpandFileName(path));
    if (!folder.empty() && folder == ExtractFileDir(ExpandFileName(GetTempDirectory() + "/" + name)))
        name = ExpandFileName(path);
    Application->MessageBox("The file " + name + " is longer than " + IntToStr(HpglMaxBytes) + " bytes." + "\n\r" +
                                "Only its first " + IntToStr(HpglMaxBytes) + " bytes are shown.",
                            "Warning", MB_OK | MB_ICONWARNING);
}

// An output pass over the loaded file scans it again into new steps: a pass that fails or is
// cancelled gives the loaded steps and the file name back, so that the window's plot, and the
// next pass over it, are as before.
struct TKeptSteps {
    std::vector<PlotStep> steps;
    std::string file;
    bool kept = false;
    const TIdleOnExit* idle = nullptr;
    ~TKeptSteps()
    {
        if (kept && idle && !idle->finished) {
            PlotSteps.swap(steps);
            HpglFileName = file;
        }
    }
};

} // namespace

bool OutputFitsPlotter(double factor, int32_t offsetX, int32_t offsetY)
{
    const int32_t shiftX = OutputOffset(offsetX, PlotMinX), shiftY = OutputOffset(offsetY, PlotMinY);
    auto fits = [&](int32_t v, int32_t shift) {
        const double units = std::nearbyint(OutputUnits(v, shift, factor));
        return units >= double(PlotterMinUnits) && units <= double(PlotterMaxUnits);
    };
    for (const PlotStep& s : PlotSteps)
        if (s.kind != 'P' && !(fits(s.x, shiftX) && fits(s.y, shiftY)))
            return false;
    return true;
}

void FreeHpglCommands() { PlotSteps.clear(); }

void NewPlotSteps()
{
    PlotSteps.clear();
    PlotSteps.shrink_to_fit();
    HpglFileName.clear();
}

void PlotHpglFile(const std::string& path, TCanvas& canvas)
{
    // The target of an output pass is opened first: one that cannot be opened (a name with
    // wildcards, a missing folder, a port that is not there) leaves everything as it was.
    std::unique_ptr<TPlotOutput> output;
    if (PlotOutputPending != 0 && FileExists(path))
        output = std::make_unique<TPlotOutput>(PlotTarget);
    TKeptSteps kept;
    TIdleOnExit idle;
    kept.idle = &idle;
    HpglIdle = 0;
    HpglUnknownCommand = 0;
    if (PlotScale == 0)
        PlotScale = 1;
    CalcPlotScale();

    bool scan = true;
    if (path != HpglFileName) {
        // A new file: the extents start from the empty sheet of the current format.
        const double sheet = PlotCanvasWidth > 0 ? PlotCanvasWidth * UnitsPerPixel : PaperWidth(PaperFormat);
        PlotSteps.clear();
        HpglFileCut = 0;
        PlotMaxX = 0;
        PlotMaxY = 0;
        PlotMinX = Saturate32(Round(sheet));
        PlotMinY = int32_t(Round(PlotMinX * PaperRatio));
        PlotOptionFields.Edit6 = "0";
        PlotOptionFields.Edit7 = "0";
        PlotOptionFields.Edit8 = "1";
        PlotOptionFields.Edit9 = "1";
    } else if (PlotOutputPending == 0) {
        scan = false;
    } else {
        kept.steps.swap(PlotSteps);
        kept.file = HpglFileName;
        kept.kept = true;
    }

    if (scan) {
        HpglFileName = path;
        PlotPens[0] = clWhite;
        for (size_t i = 0; i < 6; ++i)
            PlotPens[i + 1] = PlotOptionFields.PenPanels[i];
        PlotInColor = PlotOptionFields.ColorBtn ? -1 : 0;

        TFillBytes bytes;
        bool cut = false;
        if (FileExists(path)) {
            cut = ReadPlotFile(path, bytes);
            if (PlotSpeed == 0)
                PlotSpeed = 20;
            if (output) {
                PlotOffsetX = OutputOffset(StrToInt(PlotOptionFields.Edit6), PlotMinX);
                PlotOffsetY = OutputOffset(StrToInt(PlotOptionFields.Edit7), PlotMinY);
                output->Write("IN;PU0,0;VS" + IntToStr(PlotSpeed) + ";SP1;");
            }
        }
        if (cut)
            HpglFileCut = -1;

        TPlotScan scanner(canvas, output.get(), int64_t(bytes.size()));
        // Every step takes at least three bytes of the file (a pair "x,y" and its separator, a
        // pen "SPn"): room for that many is taken at once, and pages that stay unused are never
        // touched, instead of the steps being moved into larger room again and again.
        PlotSteps.reserve(PlotSteps.size() + bytes.size() / 3 + 1);
        // The command text collected so far: the bytes from `start` on as they lie in the
        // file, or, once a blank or a line break was dropped from it, a copy in `t`.
        std::string t;
        bool copied = false;
        size_t start = 0;
        const std::string_view file(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        // The first check lets the messages run at once; later ones every few milliseconds.
        TMessagePacing pump(kPumpInterval);
        size_t block = 0; // the 256-byte block of the file where the message loop was last considered
        for (size_t i = 0; i < file.size() && HpglIdle == 0; ++i) {
            // The bytes up to the next one that matters go as one run: most of a plot is digits
            // and commas, which only belong to the command text being collected.
            const size_t run = i;
            i = NextStop(file, i);
            if (copied)
                t.append(file.substr(run, i - run));
            if (i >> 8 != block) {
                block = i >> 8;
                if (pump.Due() && PlotMessagePump)
                    PlotMessagePump();
            }
            if (i == file.size())
                break;
            const char c = file[i];
            // A NUL ends the plot as the end of the file does.
            if (c == '\0' || HpglIdle != 0)
                break;
            if (c == ';') {
                scanner.Command(copied ? std::string_view(t) : file.substr(start, i - start), int64_t(i) + 1);
                t.clear();
                copied = false;
                start = i;
            } else if (!copied) {
                // A blank or a line break: the text so far is copied without it.
                t.assign(file.substr(start, i - start));
                copied = true;
            }
        }
        // An output cut short by Cancel or by a command outside the dialect is not kept.
        if (output && HpglIdle == 0)
            output->Commit();
        output.reset();
        ChoosePaperFormat(PlotMaxX, PlotMaxY);
        if (cut && HpglIdle == 0)
            ReportCutFile(path);
    }

    PlotOptionFields.Edit1 = "100";
    PlotOptionFields.Edit6 = IntToStr(Round(PlotMinX * 0.025));
    PlotOptionFields.Edit7 = IntToStr(Round(PlotMinY * 0.025));
    if (HpglIdle == 0) {
        RedrawHpgl(canvas);
        idle.finished = true;
    }
}
