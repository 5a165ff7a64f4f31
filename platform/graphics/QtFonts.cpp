// The font engine on Qt: metrics, rendered runs and outlines of a logical font, and the real
// screen when the program shows windows. It installs itself before main in every program that
// links the text library (platform_graphics); the graphics core reaches it through TextEngine.h.

#include "platform/graphics/Fonts.h"

#include "platform/graphics/QtSupport.h"
#include "platform/graphics/TextEngine.h"

#include "platform/base/SharedLibrary.h"
#include "platform/base/Unicode.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QString>
#include <QTransform>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <sched.h>
#include <sys/syscall.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace {

// Limits against absurd font requests from files (metafiles carry font heights).
constexpr int kMaxEm = 4096;
constexpr int kMaxMaskSide = 16384;
constexpr int64_t kMaxMaskPixels = int64_t(1) << 25;

QFont MakeFont(const std::string& family, int pixelSize, const TLogFont& lf)
{
    QFont font(QString::fromStdString(family));
    font.setPixelSize(std::clamp(pixelSize, 1, kMaxEm));
    font.setWeight(lf.Weight >= 600 ? QFont::Bold : QFont::Normal);
    font.setItalic(lf.Italic);
    font.setUnderline(lf.Underline);
    font.setStrikeOut(lf.StrikeOut);
    font.setStyleStrategy(QFont::StyleStrategy(QFont::NoAntialias | QFont::PreferMatch));
    font.setKerning(false);
    // Whole-pixel advances with glyphs fitted to them, as Windows lays out text that is not
    // smoothed; the host's usual slight hinting keeps fractional advances, which the unsmoothed
    // glyphs then round one by one into uneven gaps.
    font.setHintingPreference(QFont::PreferFullHinting);
    return font;
}

// The Qt font for a logical font: the em size is found from the cell height when the
// height is positive.
QFont MakeQtFont(const TLogFont& lf)
{
    EnsureGuiApplication();
    WaitForFonts();
    std::string family = IsSymbolFont(lf) ? MapFontFace("Symbol") : MapFontFace(lf.FaceName, lf.Pitch);
    int em;
    if (lf.Height < 0) {
        em = -lf.Height;
    } else if (lf.Height > 0) {
        QFontMetricsF ref(MakeFont(family, 100, lf));
        double cell = ref.ascent() + ref.descent();
        em = cell > 0 ? int(std::lround(lf.Height * 100.0 / cell)) : lf.Height;
    } else {
        em = 16;
    }
    QFont font = MakeFont(family, std::max(1, em), lf);
    if (lf.Width > 0) {
        QFontMetricsF fm(font);
        double natural = fm.averageCharWidth();
        if (natural > 0)
            font.setStretch(std::clamp(int(std::lround(lf.Width * 100.0 / natural)), 1, 4000));
    }
    return font;
}

// A few of the latest entries of a kind, the latest first; the oldest goes when one more comes.
// Each thread keeps its own: a control repainted for every file a setup writes asks for the same
// font, and mostly the same texts, again and again, and each costs a font lookup or a shaping.
template <class Entry, size_t Most>
class Recent {
public:
    template <class Match>
    Entry* Find(Match&& match)
    {
        for (size_t i = 0; i < entries_.size(); ++i)
            if (match(entries_[i])) {
                std::rotate(entries_.begin(), entries_.begin() + ptrdiff_t(i), entries_.begin() + ptrdiff_t(i) + 1);
                return &entries_.front();
            }
        return nullptr;
    }
    Entry& Add(Entry entry)
    {
        if (entries_.size() == Most)
            entries_.pop_back();
        entries_.insert(entries_.begin(), std::move(entry));
        return entries_.front();
    }

private:
    std::vector<Entry> entries_;
};

QFont QtFont(const TLogFont& lf)
{
    struct Entry {
        TLogFont Font;
        QFont Qt;
    };
    // Never destroyed: a Qt font must not outlive the application object, which goes first.
    thread_local Recent<Entry, 8>& fonts = *new Recent<Entry, 8>;
    if (Entry* e = fonts.Find([&](const Entry& e) { return e.Font == lf; }))
        return e->Qt;
    return fonts.Add({lf, MakeQtFont(lf)}).Qt;
}

// The advance, ascent and descent of a run drawn with the font's own advances.
struct RunSize {
    int advance = 0, ascent = 0, descent = 0;
};

// Only short texts are kept: labels and captions, not a file's text.
constexpr size_t kMaxKeptText = 256;

RunSize SizeOfRun(const TLogFont& lf, const std::string& text)
{
    struct Entry {
        TLogFont Font;
        std::string Text;
        RunSize Size;
    };
    thread_local Recent<Entry, 32> runs;
    if (Entry* e = runs.Find([&](const Entry& e) { return e.Text == text && e.Font == lf; }))
        return e->Size;
    QFontMetrics fm(QtFont(lf));
    RunSize size{fm.horizontalAdvance(QString::fromUtf8(text.data(), int(text.size()))), fm.ascent(), fm.descent()};
    if (text.size() <= kMaxKeptText)
        runs.Add({lf, text, size});
    return size;
}

// The advances of a text's characters, each measured by itself: the font is used without
// kerning, so that they are the differences of the widths of the text's growing prefixes, found
// without measuring a prefix. A character is the code point that UTF-8 lead byte starts.
std::vector<int> AdvancesOfRun(const TLogFont& lf, const std::string& text)
{
    struct Entry {
        TLogFont Font;
        std::string Text;
        std::vector<int> Advances;
    };
    thread_local Recent<Entry, 8> runs;
    if (Entry* e = runs.Find([&](const Entry& e) { return e.Text == text && e.Font == lf; }))
        return e->Advances;
    QFontMetrics fm(QtFont(lf));
    std::vector<int> out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        const size_t len = std::min(text.size() - i, Utf8SequenceLength(lead));
        if (lead < 0x80) {
            out.push_back(fm.horizontalAdvance(QChar(lead)));
        } else {
            const QString c = QString::fromUtf8(text.data() + i, int(len));
            out.push_back(c.size() == 1 ? fm.horizontalAdvance(c.at(0)) : fm.horizontalAdvance(c));
        }
        i += len;
    }
    if (text.size() <= kMaxKeptText)
        runs.Add({lf, text, out});
    return out;
}

TTextMetric Metrics(const TLogFont& font)
{
    QFont qf = QtFont(font);
    QFontMetrics fm(qf);
    TTextMetric tm;
    tm.Ascent = fm.ascent();
    tm.Descent = fm.descent();
    tm.Height = tm.Ascent + tm.Descent;
    tm.InternalLeading = std::max(0, tm.Height - qf.pixelSize());
    tm.ExternalLeading = std::max(0, fm.leading());
    tm.AveCharWidth = fm.averageCharWidth();
    tm.MaxCharWidth = fm.maxWidth();
    return tm;
}

TSize Extent(const TLogFont& font, const std::string& text)
{
    const RunSize size = SizeOfRun(font, text);
    return TSize{size.advance, size.ascent + size.descent};
}

// The characters of a run with their positions along the baseline: their own advances, or the
// caller's (added up in 64 bits and kept inside int, whatever a file put there).
struct TextRun {
    QString s;
    std::vector<QString> chars;
    std::vector<int> xs;
    int advance = 0;
    int ascent = 0, descent = 0;
};

TextRun LayOut(const TLogFont& lf, const QFont& qf, const std::string& text, const int* dx)
{
    TextRun run;
    run.s = QString::fromUtf8(text.data(), int(text.size()));
    if (dx == nullptr) {
        const RunSize size = SizeOfRun(lf, text);
        run.advance = size.advance;
        run.ascent = size.ascent;
        run.descent = size.descent;
        return run;
    }
    QFontMetrics fm(qf);
    if (dx != nullptr) {
        int64_t advance = 0;
        for (int i = 0; i < run.s.size();) {
            int len = (run.s.at(i).isHighSurrogate() && i + 1 < run.s.size()) ? 2 : 1;
            run.chars.push_back(run.s.mid(i, len));
            run.xs.push_back(SaturateToInt(advance));
            advance = std::clamp<int64_t>(advance + dx[run.chars.size() - 1], INT_MIN / 2, INT_MAX / 2);
            i += len;
        }
        run.advance = SaturateToInt(advance);
    }
    run.ascent = fm.ascent();
    run.descent = fm.descent();
    return run;
}

TRect Cell(const TLogFont& font, const std::string& text, const int* dx)
{
    if (dx == nullptr) {
        const RunSize size = SizeOfRun(font, text);
        return TRect{0, -size.ascent, size.advance, size.descent};
    }
    TextRun run = LayOut(font, QtFont(font), text, dx);
    return TRect{0, -run.ascent, run.advance, run.descent};
}

// The box that a run's mask covers, relative to the origin: the run turned by the escapement,
// plus overhang of italic and wide glyphs.
struct MaskBox {
    double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
};

MaskBox BoxOfRun(const TLogFont& font, const QFont& qf, const TextRun& run)
{
    double angle = double(font.Escapement) * M_PI / 1800.0;
    double c = std::cos(angle), sn = std::sin(angle);
    int margin = qf.pixelSize() / 2 + 2;
    double corners[4][2] = {{-double(margin), -double(run.ascent + margin)},
                            {double(run.advance + margin), -double(run.ascent + margin)},
                            {double(run.advance + margin), double(run.descent + margin)},
                            {-double(margin), double(run.descent + margin)}};
    MaskBox box;
    for (auto& p : corners) {
        double x = p[0] * c + p[1] * sn, y = -p[0] * sn + p[1] * c;
        box.minX = std::min(box.minX, x);
        box.maxX = std::max(box.maxX, x);
        box.minY = std::min(box.minY, y);
        box.maxY = std::max(box.maxY, y);
    }
    return box;
}

// Masks of at most this many pixels are rendered whole and kept for the next drawing of the same
// text, wherever the device then cuts it.
constexpr double kMaxKeptMaskPixels = 1 << 16;

TTextMask RenderMask(const TLogFont& font, const QFont& qf, const TextRun& run, const TRect* window);

TTextMask Render(const TLogFont& font, const std::string& text, const int* dx, const TRect* window)
{
    QFont qf = QtFont(font);
    TextRun run = LayOut(font, qf, text, dx);
    if (dx != nullptr || text.size() > kMaxKeptText)
        return RenderMask(font, qf, run, window);
    struct Entry {
        TLogFont Font;
        std::string Text;
        TTextMask Mask;
    };
    thread_local Recent<Entry, 8> masks;
    if (Entry* e = masks.Find([&](const Entry& e) { return e.Text == text && e.Font == font; }))
        return e->Mask;
    const MaskBox box = BoxOfRun(font, qf, run);
    if ((box.maxX - box.minX + 2) * (box.maxY - box.minY + 2) > kMaxKeptMaskPixels)
        return RenderMask(font, qf, run, window);
    return masks.Add({font, text, RenderMask(font, qf, run, nullptr)}).Mask;
}

TTextMask RenderMask(const TLogFont& font, const QFont& qf, const TextRun& run, const TRect* window)
{
    TTextMask mask;
    const QString& s = run.s;
    const std::vector<QString>& chars = run.chars;
    const std::vector<int>& xs = run.xs;
    int advance = run.advance;
    int ascent = run.ascent, descent = run.descent;
    mask.Cell = TRect{0, -ascent, advance, descent};
    const MaskBox box = BoxOfRun(font, qf, run);
    double minX = box.minX, minY = box.minY, maxX = box.maxX, maxY = box.maxY;
    if (window) {
        // Only what can land on the device is rendered.
        minX = std::max(minX, double(window->Left));
        minY = std::max(minY, double(window->Top));
        maxX = std::min(maxX, double(window->Right));
        maxY = std::min(maxY, double(window->Bottom));
        if (minX > maxX || minY > maxY) {
            mask.Width = mask.Height = 0;
            return mask;
        }
    }
    int w = int(std::ceil(maxX - minX)) + 1, h = int(std::ceil(maxY - minY)) + 1;
    w = std::clamp(w, 1, kMaxMaskSide);
    h = std::clamp(h, 1, kMaxMaskSide);
    if (int64_t(w) * h > kMaxMaskPixels)
        w = int(std::max<int64_t>(1, kMaxMaskPixels / h));
    mask.Width = w;
    mask.Height = h;
    mask.OriginX = int(std::lround(-minX));
    mask.OriginY = int(std::lround(-minY));
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::black);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setRenderHint(QPainter::TextAntialiasing, false);
        painter.setFont(qf);
        painter.setPen(Qt::white);
        painter.translate(mask.OriginX, mask.OriginY);
        if (font.Escapement != 0)
            painter.rotate(-double(font.Escapement) / 10.0);
        if (!chars.empty()) {
            for (size_t i = 0; i < chars.size(); ++i)
                painter.drawText(QPoint(xs[i], 0), chars[i]);
        } else {
            painter.drawText(QPoint(0, 0), s);
        }
    }
    mask.Ink.assign(size_t(w) * size_t(h), 0);
    for (int y = 0; y < h; ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        uint8_t* out = mask.Ink.data() + size_t(y) * size_t(w);
        for (int x = 0; x < w; ++x)
            out[x] = qGreen(row[x]) >= 128 ? 1 : 0;
    }
    return mask;
}

std::vector<std::vector<TFloatPoint>> Outlines(const TLogFont& font, const std::string& text, const int* dx)
{
    QFont qf = QtFont(font);
    QString s = QString::fromUtf8(text.data(), int(text.size()));
    QPainterPath path;
    if (dx != nullptr) {
        int x = 0, n = 0;
        for (int i = 0; i < s.size(); ++n) {
            int len = (s.at(i).isHighSurrogate() && i + 1 < s.size()) ? 2 : 1;
            path.addText(QPointF(x, 0), qf, s.mid(i, len));
            x += dx[n];
            i += len;
        }
    } else {
        path.addText(QPointF(0, 0), qf, s);
    }
    QTransform turn;
    if (font.Escapement != 0)
        turn.rotate(-font.Escapement / 10.0);
    std::vector<std::vector<TFloatPoint>> result;
    for (const QPolygonF& polygon : path.toSubpathPolygons(turn)) {
        std::vector<TFloatPoint> points;
        points.reserve(size_t(polygon.size()));
        for (const QPointF& p : polygon)
            points.push_back({p.x(), p.y()});
        if (points.size() > 1)
            result.push_back(std::move(points));
    }
    return result;
}

// The application the font engine creates for itself does not describe a real screen.
bool Screen(TScreenMetrics& m)
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()) || IsPrivateGuiApplication())
        return false;
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return false;
    QSize size = screen->size();
    if (size.width() > 0 && size.height() > 0) {
        m.Width = size.width();
        m.Height = size.height();
    }
    int depth = screen->depth();
    if (depth > 0)
        m.Depth = depth;
    return true;
}

// The text a font shows: in a symbol font, the characters its codes mean.
const std::string& Shown(const TLogFont& font, const std::string& text, std::string& mapped)
{
    if (!IsSymbolFont(font))
        return text;
    mapped = SymbolTextToUnicode(font, text);
    return mapped;
}

constexpr TTextEngine kQtEngine{Metrics,
                                [](const TLogFont& f, const std::string& t) {
                                    std::string m;
                                    return Extent(f, Shown(f, t, m));
                                },
                                [](const TLogFont& f, const std::string& t) {
                                    std::string m;
                                    return AdvancesOfRun(f, Shown(f, t, m));
                                },
                                [](const TLogFont& f, const std::string& t, const int* dx, const TRect* window) {
                                    std::string m;
                                    return Render(f, Shown(f, t, m), dx, window);
                                },
                                [](const TLogFont& f, const std::string& t, const int* dx) {
                                    std::string m;
                                    return Cell(f, Shown(f, t, m), dx);
                                },
                                [](const TLogFont& f, const std::string& t, const int* dx) {
                                    std::string m;
                                    return Outlines(f, Shown(f, t, m), dx);
                                },
                                Screen};

struct Installer {
    Installer() { InstallTextEngine(&kQtEngine); }
} installer;

} // namespace

// Referenced by name from the link line of every program linked to the text library, so that
// this file (and with it the engine) is part of the program though nothing calls into it.
extern "C" const int morvantis_qt_fonts = 1;

namespace {
// Never destroyed: a program that ends before waiting must not end on a joinable thread.
std::thread& fontReader = *new std::thread;
std::mutex& fontReaderLock = *new std::mutex;
// The configuration is being read or has been: by the reader, or by a font asked for first.
bool fontsAsked = false;

// Once the configuration is read, the reader waits to be told that the message loop is about to
// run (the application object exists, and the program ends through the loop); then it also
// fills the toolkit's font database from it (every family and style the host has, which the
// first font needs) while the main window is shown. The first font tells it to stop waiting.
enum class ReaderStep { Waiting, FillDatabase, Stop };
std::mutex& readerStepLock = *new std::mutex;
std::condition_variable& readerStepChanged = *new std::condition_variable;
ReaderStep readerStep = ReaderStep::Waiting;

void SetReaderStep(ReaderStep step)
{
    {
        std::lock_guard<std::mutex> lock(readerStepLock);
        if (readerStep != ReaderStep::Waiting)
            return;
        readerStep = step;
    }
    readerStepChanged.notify_all();
}

// While the reader starts, the main window is made and mapped, and the user interface waits for
// the display server's replies in between; the thread of Qt's that reads them, woken on the
// processor where the reader ran, waited for the reader's time slice to end (3 ms and more).
// The reader asks for the shortest slice, so that a thread woken beside it runs at once; its
// share of the processor, its policy and its nice value stay as they were. Kernels without
// slices of a chosen length ignore the request.
void AskForShortSlices()
{
#if defined(SYS_sched_getattr) && defined(SYS_sched_setattr)
    struct { // the kernel's sched_attr
        uint32_t size;
        uint32_t policy;
        uint64_t flags;
        int32_t nice;
        uint32_t priority;
        uint64_t runtime, deadline, period;
    } attr = {};
    if (::syscall(SYS_sched_getattr, 0, &attr, sizeof attr, 0) != 0 || attr.policy != SCHED_OTHER)
        return;
    attr.size = sizeof attr;
    attr.flags = 0;
    attr.runtime = 100'000; // nanoseconds, the shortest slice a kernel gives
    ::syscall(SYS_sched_setattr, 0, &attr, 0);
#endif
}
} // namespace

void StartReadingFonts()
{
    std::lock_guard<std::mutex> lock(fontReaderLock);
    if (fontsAsked)
        return;
    fontsAsked = true;
    try {
        fontReader = std::thread([] {
            AskForShortSlices();
            // The same library Qt's font database loads (it is already mapped into the
            // process); its configuration, once read, is shared by every later caller.
            static TSharedLibrary fontconfig({"libfontconfig.so.1"});
            using Init = int();
            if (auto* init = fontconfig.Function<Init>("FcInit"))
                init();
            std::unique_lock<std::mutex> step(readerStepLock);
            readerStepChanged.wait(step, [] { return readerStep != ReaderStep::Waiting; });
            if (readerStep != ReaderStep::FillDatabase)
                return;
            step.unlock();
            // The database is shared by all threads and locked by Qt itself.
            QFontDatabase::families();
        });
    } catch (const std::system_error&) {
        // No thread to spare: the first font reads the configuration itself.
    }
}

void ApplicationReadyForFonts() { SetReaderStep(ReaderStep::FillDatabase); }

void WaitForFonts()
{
    // Any thread's first font comes here; the reader is waited for once. A reader still waiting
    // for the message loop is told not to.
    std::lock_guard<std::mutex> lock(fontReaderLock);
    fontsAsked = true;
    SetReaderStep(ReaderStep::Stop);
    if (fontReader.joinable())
        fontReader.join();
}
