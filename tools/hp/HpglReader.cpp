#include "tools/hp/HpglReader.h"

#include "tools/hp/StrokeFont.h"

#include "platform/base/DecimalDigits.h"
#include "platform/base/SegmentClip.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

namespace hpgl {

namespace {

constexpr double Pi = 3.14159265358979323846;
constexpr char ESC = 0x1B;
// Coordinates beyond this are no plot a plotter could draw; clamping keeps arithmetic finite.
constexpr double MaxCoordinate = 1e8;
// Points of all strokes together.
constexpr size_t MaxPoints = 4u << 20;
// Points of one curve.
constexpr int MaxCurveSteps = 3600;
// The default hard-clip area: an A4 sheet across, in plotter units.
constexpr double DefaultP2x = 10900, DefaultP2y = 7650;

double Clamp(double v)
{
    if (!std::isfinite(v))
        return 0;
    return std::clamp(v, -MaxCoordinate, MaxCoordinate);
}

// Letters and digits as the C library's default locale, the converter's, classifies them,
// without a call for every byte.
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
char Upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

// A byte that plot text never holds between its commands: the control characters other than
// tabs, line and page breaks, the label terminator ETX, the XON/XOFF handshake of a serial
// line, ESC and the DOS end-of-file mark.
bool NotText(char c)
{
    const unsigned char u = static_cast<unsigned char>(c);
    if (u == 0x7F)
        return true;
    if (u >= 0x20)
        return false;
    return !(u == 0x03 || (u >= 0x09 && u <= 0x0D) || u == 0x11 || u == 0x13 || u == 0x1A || u == 0x1B);
}

// A command's two-letter name, in capitals.
struct Name {
    char first, second;
    bool operator==(const char (&text)[3]) const { return first == text[0] && second == text[1]; }
};

// A number of digits, points and a leading sign, read as the C library reads it (its longest
// prefix that is a number; 0 when there is none), without a copy of the text.
double ReadNumber(const char* first, const char* last)
{
    const char* p = first < last && *first == '+' ? first + 1 : first;
    double value = 0;
    const std::from_chars_result r = std::from_chars(p, last, value);
    if (r.ec == std::errc::result_out_of_range)
        return std::atof(std::string(first, last).c_str());
    return r.ec == std::errc() ? value : 0;
}

// Powers of ten that are exact as doubles.
constexpr double ExactPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                       1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// Reads the number that starts at p (a digit, sign or point) and ends before last or at the
// first byte that is neither a digit nor a point; where it ends goes to end. A number of up to
// 15 digits with at most one point is read here directly: its digits make a whole number below
// 2^53 and the point a division by an exact power of ten, and that one rounding of exact operands
// gives the nearest double, as the general reader does.
[[gnu::noinline]] double ScanLongNumber(const char* p, const char* last, const char*& end)
{
    const char* first = p;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;
    int64_t digits = 0;
    int count = 0, fraction = 0;
    for (; p < last && IsDigit(*p) && count <= 15; ++p, ++count)
        digits = digits * 10 + (*p - '0');
    if (p < last && *p == '.') {
        for (++p; p < last && IsDigit(*p) && count <= 15; ++p, ++count, ++fraction)
            digits = digits * 10 + (*p - '0');
    }
    if (count <= 15 && !(p < last && (IsDigit(*p) || *p == '.'))) {
        end = p;
        if (count == 0)
            return 0;
        const double v = fraction ? double(digits) / ExactPowersOfTen[fraction] : double(digits);
        return negative ? -v : v;
    }
    while (p < last && (IsDigit(*p) || *p == '.'))
        ++p;
    end = p;
    return ReadNumber(first, p);
}

// The same for the common case first: a whole number of up to seven digits, with or without a
// sign, read eight bytes at once where eight are left.
double ScanNumber(const char* p, const char* last, const char*& end)
{
    const char* q = p + (*p == '-' || *p == '+');
    if (last - q >= 8) {
        uint64_t w;
        std::memcpy(&w, q, 8);
        const int count = LeadingDigits(w);
        if (count > 0 && count < 8 && q[count] != '.') {
            end = q + count;
            const double v = double(DigitsValue(w, count));
            return *p == '-' ? -v : v;
        }
    }
    return ScanLongNumber(p, last, end);
}

template <class Sink>
class Reader {
public:
    Reader(std::string_view bytes, Sink& sink) : in_(bytes), sink_(sink) { Initialise(); }

    // False when the cap on points ended the plot early.
    bool Run()
    {
        while (pos_ < in_.size() && !truncated_) {
            char c = in_[pos_];
            if (c == ESC) {
                SkipEscape();
                continue;
            }
            // PJL lines between jobs.
            if (c == '@' && in_.compare(pos_, 4, "@PJL") == 0) {
                SkipLine();
                continue;
            }
            if (!IsLetter(c)) {
                // Plots are text: control bytes come only inside escapes, labels and encoded
                // polylines, which are read on their own. A program or another binary file
                // holds them everywhere, and the commands its bytes happen to spell are no plot.
                // Zero bytes may pad a file to its end; a DOS end-of-file mark ends it too.
                const bool padding = c == '\0' && in_.find_first_not_of('\0', pos_) == std::string_view::npos;
                if (NotText(c) && !padding) {
                    binary_ = true;
                    break;
                }
                if (c == '\x1a' || padding)
                    break;
                ++pos_;
                continue;
            }
            if (pos_ + 1 >= in_.size() || !IsLetter(in_[pos_ + 1])) {
                ++pos_;
                continue;
            }
            const Name name{Upper(c), Upper(in_[pos_ + 1])};
            pos_ += 2;
            Command(name);
        }
        FlushStroke();
        return !truncated_;
    }

    // The input is no plot file: Run met bytes that no plot's text holds.
    bool Binary() const { return binary_; }

private:
    // ---- input

    void SkipLine()
    {
        while (pos_ < in_.size() && in_[pos_] != '\n' && in_[pos_] != ESC)
            ++pos_;
    }

    // PCL and device-control escapes.
    void SkipEscape()
    {
        ++pos_;
        if (pos_ >= in_.size())
            return;
        char c = in_[pos_++];
        if (c == '.') {
            // HP-GL device control: ESC . letter, then parameters up to ":" for those that take
            // them.
            if (pos_ >= in_.size())
                return;
            char k = in_[pos_++];
            if (std::strchr("()@HIMNPQST", k) && k != 0) {
                size_t end = in_.find(':', pos_);
                size_t limit = std::min(in_.size(), pos_ + 80);
                if (end != std::string::npos && end < limit)
                    pos_ = end + 1;
            }
            return;
        }
        if (c == '%') {
            // ESC % -12345 X (the universal exit before PJL), ESC % # B / A (to and from HP-GL/2).
            while (pos_ < in_.size() && (IsDigit(in_[pos_]) || in_[pos_] == '-' || in_[pos_] == '+'))
                ++pos_;
            if (pos_ < in_.size())
                ++pos_;
            return;
        }
        if (c >= 0x21 && c <= 0x2F) {
            // A parameterised PCL escape: group character, then value-terminator pairs; a
            // capital terminator ends it, "W" carries that many bytes of data.
            if (pos_ < in_.size() && in_[pos_] >= 0x60 && in_[pos_] <= 0x7E)
                ++pos_;
            while (pos_ < in_.size()) {
                size_t start = pos_;
                while (pos_ < in_.size() &&
                       (IsDigit(in_[pos_]) || in_[pos_] == '-' || in_[pos_] == '+' || in_[pos_] == '.'))
                    ++pos_;
                double value = std::atof(std::string(in_.substr(start, pos_ - start)).c_str());
                if (pos_ >= in_.size())
                    return;
                char t = in_[pos_++];
                if (t == 'W' || t == 'w') {
                    double n = std::clamp(value, 0.0, double(in_.size() - pos_));
                    pos_ += size_t(n);
                }
                if (t >= 0x40 && t <= 0x5E)
                    return;
                if (!(t >= 0x60 && t <= 0x7E))
                    return;
            }
        }
        // Two-character escapes (ESC E, ESC 9, ...) end here.
    }

    void SkipSeparators()
    {
        while (pos_ < in_.size() &&
               (in_[pos_] == ' ' || in_[pos_] == ',' || in_[pos_] == '\t' || in_[pos_] == '\r' || in_[pos_] == '\n'))
            ++pos_;
    }

    // The command's numeric parameters, up to its terminator or the next command. They stay
    // valid until the next command's are read: every command reads them into the same room.
    const std::vector<double>& Numbers()
    {
        std::vector<double>& values = numbers_;
        values.clear();
        double value;
        while (NextNumber(value))
            values.push_back(value);
        return values;
    }

    // The command's next numeric parameter; false at its terminator (which is read over) or
    // where something else follows.
    bool NextNumber(double& value)
    {
        SkipSeparators();
        if (pos_ >= in_.size())
            return false;
        const char c = in_[pos_];
        if (c == ';') {
            ++pos_;
            return false;
        }
        if (!(IsDigit(c) || c == '-' || c == '+' || c == '.'))
            return false;
        const char* end;
        value = Clamp(ScanNumber(in_.data() + pos_, in_.data() + in_.size(), end));
        pos_ = size_t(end - in_.data());
        return true;
    }

    // Everything up to the terminator (for commands read over).
    void SkipParameters()
    {
        while (pos_ < in_.size() && in_[pos_] != ';' && in_[pos_] != ESC &&
               !(IsLetter(in_[pos_]) && pos_ + 1 < in_.size() && IsLetter(in_[pos_ + 1])))
            ++pos_;
        if (pos_ < in_.size() && in_[pos_] == ';')
            ++pos_;
    }

    // ---- state

    void Initialise()
    {
        p1_ = {0, 0};
        p2_ = {DefaultP2x, DefaultP2y};
        rotation_ = 0;
        Defaults();
        penDown_ = false;
        pos0_ = {0, 0};
    }

    void Defaults()
    {
        scaling_ = false;
        relative_ = false;
        window_ = false;
        terminator_ = '\x03';
        terminatorPrinted_ = false;
        runX_ = 1;
        runY_ = 0;
        relativeDirection_ = false;
        slant_ = 0;
        relativeSize_ = true;
        sizeW_ = 0.75;
        sizeH_ = 1.5;
        labelOrigin_ = 1;
        polygonMode_ = false;
        polygon_.clear();
    }

    // User units to plotter units.
    Point ToPlotter(Point u) const
    {
        if (!scaling_)
            return u;
        return {Clamp(p1_.x + (u.x - sxMin_) * sx_), Clamp(p1_.y + (u.y - syMin_) * sy_)};
    }
    Point DeltaToPlotter(Point d) const
    {
        if (!scaling_)
            return d;
        return {Clamp(d.x * sx_), Clamp(d.y * sy_)};
    }
    // Plotter units back to user units, for the curves, which are worked out in user units. A
    // scale that maps all of an axis onto one line (a point factor of 0) gives that axis the
    // user value at P1: any other value maps onto the same line.
    Point ToUser(Point p) const
    {
        if (!scaling_)
            return p;
        return {sx_ != 0 ? sxMin_ + (p.x - p1_.x) / sx_ : sxMin_, sy_ != 0 ? syMin_ + (p.y - p1_.y) / sy_ : syMin_};
    }
    // The current point in user units, and a point given relative to it.
    Point UserPosition() const { return ToUser(pos0_); }
    Point UserRelative(Point d) const
    {
        const Point at = UserPosition();
        return {at.x + d.x, at.y + d.y};
    }
    // The point at angle a (radians) on the circle of radius r around centre (user units), in
    // plotter units. Curves are worked out in user units and each point is mapped as a plotter
    // maps it: a y axis that the scaling mirrors turns the sweep the other way on the sheet, and
    // units of two sizes make a circle an ellipse.
    Point OnCircle(Point centre, double r, double a) const
    {
        return ToPlotter({centre.x + r * std::cos(a), centre.y + r * std::sin(a)});
    }

    // Plotter units as they come out: turned by RO.
    Point Turned(Point p) const
    {
        switch (rotation_) {
        case 90: return {-p.y, p.x};
        case 180: return {-p.x, -p.y};
        case 270: return {p.y, -p.x};
        default: return p;
        }
    }

    // ---- output

    // The next segment starts a stroke of its own.
    void FlushStroke() { drawing_ = false; }

    bool Inside(Point p) const
    {
        return !window_ || (p.x >= winMin_.x && p.x <= winMax_.x && p.y >= winMin_.y && p.y <= winMax_.y);
    }

    // A drawn segment in plotter units, clipped to the input window.
    void Segment(Point a, Point b)
    {
        if (polygonMode_) {
            if (polygon_.empty())
                polygon_.push_back({a});
            polygon_.back().push_back(b);
            if (++points_ > MaxPoints)
                truncated_ = true;
            return;
        }
        if (pen_ <= 0)
            return;
        if (window_ && !ClipSegment(a.x, a.y, b.x, b.y, winMin_.x, winMin_.y, winMax_.x, winMax_.y))
            return;
        Point ta = Turned(a), tb = Turned(b);
        if (!drawing_ || strokePen_ != pen_ || strokeEnd_.x != ta.x || strokeEnd_.y != ta.y) {
            drawing_ = true;
            strokePen_ = pen_;
            sink_.Begin(pen_, ta);
        }
        sink_.Add(tb);
        strokeEnd_ = tb;
        if (++points_ > MaxPoints)
            truncated_ = true;
    }

    // Moves the pen to p (plotter units), drawing when it is down.
    void MoveTo(Point p, bool draw)
    {
        if (draw)
            Segment(pos0_, p);
        else if (polygonMode_)
            polygon_.push_back({p});
        pos0_ = p;
    }

    // Pairs of PU, PD, PA, PR: user units, absolute or relative. Each pair moves the pen as
    // soon as it is read; a number without its partner is read over.
    void Pairs(bool draw)
    {
        Point u;
        while (NextNumber(u.x) && NextNumber(u.y)) {
            Point p = relative_ ? Point{pos0_.x + DeltaToPlotter(u).x, pos0_.y + DeltaToPlotter(u).y} : ToPlotter(u);
            MoveTo(p, draw);
        }
    }

    // An arc around centre (user units) from the current point through sweep degrees, counted
    // in user units; chord in degrees.
    void Arc(Point centre, double sweep, double chord, bool draw)
    {
        const Point from = UserPosition();
        double r = std::hypot(from.x - centre.x, from.y - centre.y);
        double start = std::atan2(from.y - centre.y, from.x - centre.x);
        int steps = StepsFor(sweep, chord);
        for (int i = 1; i <= steps; ++i)
            MoveTo(OnCircle(centre, r, start + sweep * Pi / 180 * i / steps), draw);
    }

    static int StepsFor(double sweep, double chord)
    {
        chord = std::abs(chord);
        if (!(chord >= 0.5))
            chord = 5;
        double n = std::ceil(std::abs(sweep) / std::min(chord, 180.0));
        return int(std::clamp(n, 1.0, double(MaxCurveSteps)));
    }

    // A closed outline (rectangles, circles, wedges): drawn with the pen whatever its state.
    void Outline(const std::vector<Point>& points)
    {
        if (points.size() < 2)
            return;
        bool saved = polygonMode_;
        polygonMode_ = false;
        for (size_t i = 0; i + 1 < points.size(); ++i)
            Segment(points[i], points[i + 1]);
        polygonMode_ = saved;
    }

    void Circle(const std::vector<double>& v)
    {
        if (v.empty())
            return;
        const Point centre = UserPosition();
        double r = std::abs(v[0]);
        int steps = StepsFor(360, v.size() > 1 ? v[1] : 5);
        std::vector<Point> points;
        for (int i = 0; i <= steps; ++i)
            points.push_back(OnCircle(centre, r, 2 * Pi * i / steps));
        if (polygonMode_) {
            polygon_.push_back(points);
            return;
        }
        Outline(points);
    }

    void Rectangle(const std::vector<double>& v, bool relative)
    {
        if (v.size() < 2)
            return;
        Point c = relative ? Point{pos0_.x + DeltaToPlotter({v[0], v[1]}).x, pos0_.y + DeltaToPlotter({v[0], v[1]}).y}
                           : ToPlotter({v[0], v[1]});
        Point a = pos0_;
        Outline({a, {c.x, a.y}, c, {a.x, c.y}, a});
    }

    void Wedge(const std::vector<double>& v)
    {
        if (v.size() < 3)
            return;
        const Point centre = UserPosition();
        double r = v[0], start = v[1] * Pi / 180, sweep = v[2];
        int steps = StepsFor(sweep, v.size() > 3 ? v[3] : 5);
        std::vector<Point> points{pos0_};
        for (int i = 0; i <= steps; ++i)
            points.push_back(OnCircle(centre, r, start + sweep * Pi / 180 * i / steps));
        points.push_back(pos0_);
        Outline(points);
    }

    // Three-point arc: from the current point through m to e, all in user units.
    void ThreePointArc(Point m, Point e, double chord, bool draw)
    {
        Point s = UserPosition();
        double d = 2 * (s.x * (m.y - e.y) + m.x * (e.y - s.y) + e.x * (s.y - m.y));
        if (std::abs(d) < 1e-9) {
            MoveTo(ToPlotter(e), draw);
            return;
        }
        double s2 = s.x * s.x + s.y * s.y, m2 = m.x * m.x + m.y * m.y, e2 = e.x * e.x + e.y * e.y;
        Point c{(s2 * (m.y - e.y) + m2 * (e.y - s.y) + e2 * (s.y - m.y)) / d,
                (s2 * (e.x - m.x) + m2 * (s.x - e.x) + e2 * (m.x - s.x)) / d};
        auto angle = [&](Point p) { return std::atan2(p.y - c.y, p.x - c.x); };
        double a0 = angle(s), am = angle(m), ae = angle(e);
        auto norm = [](double a) {
            while (a < 0)
                a += 2 * Pi;
            while (a >= 2 * Pi)
                a -= 2 * Pi;
            return a;
        };
        double ccw = norm(ae - a0), mid = norm(am - a0);
        double sweep = mid <= ccw ? ccw : ccw - 2 * Pi;
        Arc(c, sweep * 180 / Pi, chord, draw);
        pos0_ = ToPlotter(e);
    }

    void Bezier(const std::vector<double>& v, bool relative)
    {
        for (size_t i = 0; i + 5 < v.size(); i += 6) {
            Point p0 = pos0_, c[3];
            for (int k = 0; k < 3; ++k) {
                Point q{v[i + 2 * k], v[i + 2 * k + 1]};
                c[k] = relative ? Point{p0.x + DeltaToPlotter(q).x, p0.y + DeltaToPlotter(q).y} : ToPlotter(q);
            }
            const int steps = 32;
            for (int s = 1; s <= steps; ++s) {
                double t = double(s) / steps, u = 1 - t;
                Point p{u * u * u * p0.x + 3 * u * u * t * c[0].x + 3 * u * t * t * c[1].x + t * t * t * c[2].x,
                        u * u * u * p0.y + 3 * u * u * t * c[0].y + 3 * u * t * t * c[1].y + t * t * t * c[2].y};
                MoveTo(p, true);
            }
        }
    }

    // ---- polygon mode

    void PolygonMode(const std::vector<double>& v)
    {
        int mode = v.empty() ? 0 : int(v[0]);
        if (mode == 0) {
            polygonMode_ = true;
            polygon_.clear();
            polygon_.push_back({pos0_});
        } else if (polygonMode_) {
            if (mode == 2)
                polygonMode_ = false;
            else
                polygon_.push_back({pos0_});
        }
    }

    // EP draws the edges as they were buffered (plot programs outline open paths this way);
    // FP, a fill, shows as the closed outline of each sub-polygon.
    void DrawPolygonBuffer(bool closed)
    {
        for (std::vector<Point> part : polygon_) {
            if (closed && part.size() > 2 && (part.back().x != part.front().x || part.back().y != part.front().y))
                part.push_back(part.front());
            Outline(part);
        }
    }

    // ---- encoded polylines (PE)

    void EncodedPolyline()
    {
        bool sevenBit = false, up = false, absolute = false;
        int fraction = 0;
        std::vector<long long> pending;
        auto value = [&](long long raw) {
            return double((raw & 1) ? -(raw >> 1) : (raw >> 1)) / double(1LL << fraction);
        };
        int expect = 0; // what the next number is for: 0 coordinate, 1 pen, 2 fraction bits
        long long number = 0, scale = 1;
        int digits = 0;
        std::vector<double> pair;
        while (pos_ < in_.size()) {
            unsigned char c = static_cast<unsigned char>(in_[pos_]);
            if (c == ';' || c == ESC)
                break;
            ++pos_;
            int base = sevenBit ? 32 : 64;
            bool terminal, digit = true;
            int d;
            if (!sevenBit && c >= 191 && c <= 254) {
                terminal = true;
                d = c - 191;
            } else if (sevenBit && c >= 95 && c <= 126) {
                terminal = true;
                d = c - 95;
            } else if (c >= 63 && c < 63 + base) {
                terminal = false;
                d = c - 63;
            } else {
                digit = false;
                terminal = false;
                d = 0;
            }
            if (!digit) {
                switch (c) {
                case ':': expect = 1; break;
                case '<': up = true; break;
                case '>': expect = 2; break;
                case '=': absolute = true; break;
                case '7': sevenBit = true; break;
                default: break;
                }
                continue;
            }
            if (digits < 10) {
                number += d * scale;
                scale *= base;
            }
            ++digits;
            if (!terminal)
                continue;
            long long raw = number;
            number = 0;
            scale = 1;
            digits = 0;
            if (expect == 1) {
                pen_ = int(std::clamp(raw >> 1, 0LL, 255LL));
                FlushStroke();
                expect = 0;
                continue;
            }
            if (expect == 2) {
                fraction = int(std::clamp(raw >> 1, 0LL, 26LL));
                expect = 0;
                continue;
            }
            pair.push_back(value(raw));
            if (pair.size() < 2)
                continue;
            Point p = absolute ? ToPlotter({pair[0], pair[1]})
                               : Point{pos0_.x + DeltaToPlotter({pair[0], pair[1]}).x,
                                       pos0_.y + DeltaToPlotter({pair[0], pair[1]}).y};
            MoveTo({Clamp(p.x), Clamp(p.y)}, !up);
            penDown_ = !up;
            up = absolute = false;
            pair.clear();
        }
        if (pos_ < in_.size() && in_[pos_] == ';')
            ++pos_;
    }

    // ---- labels

    double CharWidth() const { return relativeSize_ ? sizeW_ / 100 * std::abs(p2_.x - p1_.x) : sizeW_ * 400; }
    double CharHeight() const { return relativeSize_ ? sizeH_ / 100 * std::abs(p2_.y - p1_.y) : sizeH_ * 400; }

    // The label's text up to the terminator.
    std::string LabelText()
    {
        std::string text;
        while (pos_ < in_.size() && in_[pos_] != terminator_) {
            text += in_[pos_++];
            if (text.size() > 65536)
                break;
        }
        if (pos_ < in_.size())
            ++pos_;
        return text;
    }

    void Label(const std::string& text)
    {
        double w = CharWidth(), h = CharHeight();
        double dirX = runX_, dirY = runY_;
        double len = std::hypot(dirX, dirY);
        if (len <= 0) {
            dirX = 1;
            dirY = 0;
            len = 1;
        }
        dirX /= len;
        dirY /= len;
        // Characters sit in cells 1.5 widths apart, lines 2 heights apart.
        Point lineStart = pos0_, at = pos0_;
        // Label origins 2 and 3 (middle and top of the cell) move the baseline down; 4 to 9 centre
        // or right-align the run.
        int column = (labelOrigin_ - 1) / 3 % 3, row = (labelOrigin_ - 1) % 3;
        if (labelOrigin_ >= 1 && labelOrigin_ <= 9) {
            double run = 1.5 * w * double(std::count_if(text.begin(), text.end(), [](char c) { return c >= 32; }));
            double ox = column == 1 ? -run / 2 : column == 2 ? -run : 0;
            double oy = row == 1 ? -h / 2 : row == 2 ? -h : 0;
            at = {at.x + ox * dirX - oy * dirY, at.y + ox * dirY + oy * dirX};
            lineStart = at;
        }
        bool saved = polygonMode_;
        polygonMode_ = false;
        for (char c : text) {
            if (c == '\r') {
                at = lineStart;
                continue;
            }
            if (c == '\n') {
                lineStart = {lineStart.x + 2 * h * dirY, lineStart.y - 2 * h * dirX};
                at = {at.x + 2 * h * dirY, at.y - 2 * h * dirX};
                continue;
            }
            if (c == '\b') {
                at = {at.x - 1.5 * w * dirX, at.y - 1.5 * w * dirY};
                continue;
            }
            if (static_cast<unsigned char>(c) < 32)
                continue;
            Glyph(c, at, w, h, dirX, dirY);
            at = {at.x + 1.5 * w * dirX, at.y + 1.5 * w * dirY};
        }
        polygonMode_ = saved;
        pos0_ = at;
    }

    // One character at its cell's baseline origin, w wide and h high (capital letters), along
    // the run direction, slanted.
    void Glyph(char c, Point at, double w, double h, double dirX, double dirY)
    {
        double sx = w / 4, sy = h / 6;
        for (const std::vector<GlyphPoint>& line : StrokeGlyph(c)) {
            std::vector<Point> points;
            for (const GlyphPoint& p : line) {
                double gx = p.x * sx, gy = p.y * sy;
                gx += gy * slant_;
                // A label may be sized far beyond the sheet; its strokes are clamped as all are.
                points.push_back({Clamp(at.x + gx * dirX - gy * dirY), Clamp(at.y + gx * dirY + gy * dirX)});
            }
            Outline(points);
        }
    }

    // ---- commands

    void Command(const Name& name)
    {
        // Pen moves make up nearly all of a plot: they go first.
        if (name.first == 'P' &&
            (name.second == 'A' || name.second == 'R' || name.second == 'U' || name.second == 'D')) {
            if (name.second == 'A' || name.second == 'R')
                relative_ = name.second == 'R';
            else
                penDown_ = name.second == 'D';
            Pairs(penDown_);
            return;
        }
        if (name == "LB") {
            Label(LabelText());
            return;
        }
        if (name == "PE") {
            EncodedPolyline();
            return;
        }
        if (name == "DT") {
            if (pos_ < in_.size() && in_[pos_] != ';')
                terminator_ = in_[pos_++];
            else
                terminator_ = '\x03';
            SkipParameters();
            return;
        }
        if (name == "CO" || name == "BL" || name == "SM") {
            // Comments and buffered labels are read over (a quoted text may hold anything).
            if (name == "CO") {
                SkipSeparators();
                if (pos_ < in_.size() && in_[pos_] == '"') {
                    size_t end = in_.find('"', pos_ + 1);
                    pos_ = end == std::string::npos ? in_.size() : end + 1;
                }
            } else if (name == "BL") {
                LabelText();
            } else if (pos_ < in_.size() && in_[pos_] != ';') {
                ++pos_;
            }
            SkipParameters();
            return;
        }
        const std::vector<double>& v = Numbers();
        if (name == "IN") {
            FlushStroke();
            Initialise();
            // As most plotters and viewers do, a plot that never selects a pen draws with pen 1.
            pen_ = 1;
        } else if (name == "DF") {
            Defaults();
        } else if (name == "IP") {
            if (v.size() >= 4) {
                p1_ = {v[0], v[1]};
                p2_ = {v[2], v[3]};
            } else if (v.size() >= 2) {
                p2_ = {p2_.x - p1_.x + v[0], p2_.y - p1_.y + v[1]};
                p1_ = {v[0], v[1]};
            } else {
                p1_ = {0, 0};
                p2_ = {DefaultP2x, DefaultP2y};
            }
            UpdateScale();
        } else if (name == "IR") {
            if (v.size() >= 2) {
                Point q1{v[0] / 100 * DefaultP2x, v[1] / 100 * DefaultP2y};
                Point q2 = v.size() >= 4 ? Point{v[2] / 100 * DefaultP2x, v[3] / 100 * DefaultP2y}
                                         : Point{q1.x + p2_.x - p1_.x, q1.y + p2_.y - p1_.y};
                p1_ = q1;
                p2_ = q2;
            } else {
                p1_ = {0, 0};
                p2_ = {DefaultP2x, DefaultP2y};
            }
            UpdateScale();
        } else if (name == "SC") {
            if (v.size() >= 4) {
                scaleArgs_ = v;
                scaling_ = true;
                UpdateScale();
            } else {
                scaling_ = false;
            }
        } else if (name == "IW") {
            if (v.size() >= 4) {
                window_ = true;
                winMin_ = {std::min(v[0], v[2]), std::min(v[1], v[3])};
                winMax_ = {std::max(v[0], v[2]), std::max(v[1], v[3])};
            } else {
                window_ = false;
            }
        } else if (name == "RO") {
            int r = v.empty() ? 0 : int(v[0]);
            rotation_ = (r == 90 || r == 180 || r == 270) ? r : 0;
        } else if (name == "SP") {
            FlushStroke();
            pen_ = v.empty() ? 0 : int(std::clamp(v[0], 0.0, 255.0));
        } else if (name == "CI") {
            Circle(v);
        } else if (name == "AA" || name == "AR") {
            if (v.size() >= 3) {
                const Point c = name == "AA" ? Point{v[0], v[1]} : UserRelative({v[0], v[1]});
                Arc(c, v[2], v.size() > 3 ? v[3] : 5, penDown_);
            }
        } else if (name == "AT" || name == "RT") {
            if (v.size() >= 4) {
                auto at = [&](double x, double y) { return name == "AT" ? Point{x, y} : UserRelative({x, y}); };
                Point m = at(v[0], v[1]), e = at(v[2], v[3]);
                ThreePointArc(m, e, v.size() > 4 ? v[4] : 5, penDown_);
            }
        } else if (name == "EA" || name == "RA") {
            Rectangle(v, false);
        } else if (name == "ER" || name == "RR") {
            Rectangle(v, true);
        } else if (name == "EW" || name == "WG") {
            Wedge(v);
        } else if (name == "PM") {
            PolygonMode(v);
        } else if (name == "EP" || name == "FP") {
            DrawPolygonBuffer(name == "FP");
        } else if (name == "BZ" || name == "BR") {
            Bezier(v, name == "BR");
        } else if (name == "DI" || name == "DR") {
            runX_ = v.size() >= 2 ? v[0] : 1;
            runY_ = v.size() >= 2 ? v[1] : 0;
            if (name == "DR" && v.size() >= 2) {
                runX_ *= std::abs(p2_.x - p1_.x) / 100;
                runY_ *= std::abs(p2_.y - p1_.y) / 100;
            }
        } else if (name == "SI" || name == "SR") {
            relativeSize_ = name == "SR";
            if (v.size() >= 2) {
                sizeW_ = v[0];
                sizeH_ = v[1];
            } else {
                sizeW_ = relativeSize_ ? 0.75 : 0.19;
                sizeH_ = relativeSize_ ? 1.5 : 0.27;
            }
        } else if (name == "SL") {
            slant_ = v.empty() ? 0 : std::clamp(v[0], -100.0, 100.0);
        } else if (name == "LO") {
            labelOrigin_ = v.empty() ? 1 : int(v[0]) % 10;
        } else if (name == "CP") {
            double w = CharWidth(), h = CharHeight();
            double sp = v.size() >= 2 ? v[0] : 0, ln = v.size() >= 2 ? v[1] : -1;
            pos0_ = {Clamp(pos0_.x + 1.5 * w * sp * runX_ + 2 * h * ln * -runY_),
                     Clamp(pos0_.y + 1.5 * w * sp * runY_ + 2 * h * ln * runX_)};
        }
        // LT (line types), pen widths, fonts, colours and the rest draw as the plain pen does.
    }

    void UpdateScale()
    {
        if (!scaling_ || scaleArgs_.size() < 4)
            return;
        const std::vector<double>& v = scaleArgs_;
        int type = v.size() > 4 ? int(v[4]) : 0;
        double dxP = p2_.x - p1_.x, dyP = p2_.y - p1_.y;
        if (type == 2) {
            // Point factor: xmin, x factor, ymin, y factor.
            sxMin_ = v[0];
            sx_ = v[1];
            syMin_ = v[2];
            sy_ = v[3];
        } else {
            double ux = v[1] - v[0], uy = v[3] - v[2];
            if (ux == 0 || uy == 0) {
                scaling_ = false;
                return;
            }
            sxMin_ = v[0];
            syMin_ = v[2];
            sx_ = dxP / ux;
            sy_ = dyP / uy;
            if (type == 1) {
                // Isotropic: the smaller factor, the drawing placed by the left and bottom
                // percentages (centred by default).
                double f = std::min(std::abs(sx_), std::abs(sy_));
                double left = v.size() > 5 ? v[5] : 50, bottom = v.size() > 6 ? v[6] : 50;
                double nx = std::copysign(f, sx_), ny = std::copysign(f, sy_);
                double spareX = dxP - ux * nx, spareY = dyP - uy * ny;
                sxMin_ = v[0] - spareX * left / 100 / nx;
                syMin_ = v[2] - spareY * bottom / 100 / ny;
                sx_ = nx;
                sy_ = ny;
            }
        }
        if (!std::isfinite(sx_) || !std::isfinite(sy_))
            scaling_ = false;
    }

    const std::string_view in_;
    size_t pos_ = 0;
    std::vector<double> numbers_;
    Sink& sink_;
    bool truncated_ = false;
    bool binary_ = false;
    // The stroke being drawn: its pen and last point.
    bool drawing_ = false;
    int strokePen_ = 1;
    Point strokeEnd_;
    size_t points_ = 0;

    Point p1_, p2_;
    int rotation_ = 0;
    bool scaling_ = false;
    std::vector<double> scaleArgs_;
    double sxMin_ = 0, syMin_ = 0, sx_ = 1, sy_ = 1;
    bool relative_ = false;
    bool window_ = false;
    Point winMin_, winMax_;
    bool penDown_ = false;
    int pen_ = 1;
    Point pos0_;

    char terminator_ = '\x03';
    bool terminatorPrinted_ = false;
    double runX_ = 1, runY_ = 0;
    bool relativeDirection_ = false;
    double slant_ = 0;
    bool relativeSize_ = true;
    double sizeW_ = 0.75, sizeH_ = 1.5;
    int labelOrigin_ = 1;

    bool polygonMode_ = false;
    std::vector<std::vector<Point>> polygon_;
};

// Collects the strokes of a plot.
class PlotSink {
public:
    explicit PlotSink(Plot& plot) : plot_(plot) {}
    void Begin(int pen, Point p)
    {
        plot_.strokes.push_back({pen, plot_.points.size(), 1});
        plot_.points.push_back(p);
    }
    void Add(Point p)
    {
        plot_.points.push_back(p);
        ++plot_.strokes.back().count;
    }

private:
    Plot& plot_;
};

} // namespace

Plot Read(std::string_view bytes)
{
    Plot plot;
    // A drawn point takes at least two bytes of a plot, mostly more: room for the points of most
    // plots at once, which costs nothing where it stays unused.
    plot.points.reserve(std::min(bytes.size() / 4, MaxPoints) + 64);
    PlotSink sink(plot);
    Reader<PlotSink> reader(bytes, sink);
    plot.truncated = !reader.Run();
    if (reader.Binary())
        return Plot();
    return plot;
}

namespace {

// Rounds half away from zero as llround does. Below 2^52 a double's whole part and the rest
// are exact, so the rest decides without the library call.
long long RoundToInteger(double v)
{
    if (!(std::abs(v) < 4503599627370496.0))
        return std::llround(v);
    const long long whole = static_cast<long long>(v);
    const double rest = v - double(whole);
    // Without branches: which way a coordinate rounds cannot be foreseen.
    return whole + (rest >= 0.5) - (rest <= -0.5);
}

// Plotter units as integers, moved so that none is negative.
struct Pair {
    long long x, y;
    bool operator==(const Pair&) const = default;
};

// The longest text of one number.
constexpr size_t NumberBytes = 20;

// Writes v in decimal. Below 10^8, as nearly all are, the eight digits are made at once (halves,
// quarters and single digits split off by multiplications) and stored as one word, of which
// the part after the leading zeros counts; the word's last bytes are overwritten later.
char* PutNumber(char* at, long long v)
{
    if (v < 0 || v >= 100000000)
        return std::to_chars(at, at + NumberBytes, v).ptr;
    const uint64_t x = uint64_t(v / 10000) | (uint64_t(v % 10000) << 32);
    const uint64_t hundreds = ((x * 5243) >> 19) & 0x0000007F0000007Fu;
    const uint64_t y = hundreds | ((x - hundreds * 100) << 16);
    const uint64_t tens = ((y * 103) >> 10) & 0x000F000F000F000Fu;
    const uint64_t z = tens | ((y - tens * 10) << 8);
    const int zeros = z ? std::countr_zero(z) / 8 : 7;
    const uint64_t text = (z | 0x3030303030303030u) >> (8 * zeros);
    std::memcpy(at, &text, 8);
    return at + 8 - zeros;
}

// Writes the dialect's text of strokes as they come, a piece at a time to a target: "IN;" before
// the first stroke, "SPn;" when the pen changes, "PU x,y;" where a stroke does not go on from
// where the last one stopped, its points in "PD" commands of up to 64 pairs, "PU;SP0;" at the end.
// Once the text is past maxBytes at the start of a stroke or a command, the strokes stop.
class TextSink {
public:
    TextSink(TextTarget& target, Point shift, size_t maxBytes) : target_(target), shift_(shift), maxBytes_(maxBytes) {}

    void Begin(int pen, Point p)
    {
        Least(p);
        if (!begun_) {
            begun_ = true;
            Put("IN;", 3);
        }
        EndCommand();
        if (stopped_ || Size() > maxBytes_) {
            stopped_ = true;
            return;
        }
        if (pen != pen_) {
            Room();
            *at_++ = 'S';
            *at_++ = 'P';
            at_ = PutNumber(at_, pen);
            *at_++ = ';';
            pen_ = pen;
            haveEnd_ = false;
        }
        const Pair start = Rounded(p);
        if (!haveEnd_ || !(start == end_)) {
            Room();
            *at_++ = 'P';
            *at_++ = 'U';
            at_ = PutPair(at_, start);
            *at_++ = ';';
        }
        end_ = start;
        haveEnd_ = true;
        inCommand_ = 0;
    }

    void Add(Point p)
    {
        Least(p);
        if (stopped_)
            return;
        if (inCommand_ == PerCommand)
            EndCommand();
        if (inCommand_ == 0) {
            if (Size() > maxBytes_) {
                stopped_ = true;
                return;
            }
            Room();
            *at_++ = 'P';
            *at_++ = 'D';
        } else {
            *at_++ = ',';
        }
        end_ = Rounded(p);
        at_ = PutPair(at_, end_);
        ++inCommand_;
    }

    // The closing commands; false when no stroke came.
    bool Finish()
    {
        if (!begun_)
            return false;
        EndCommand();
        Put("PU;SP0;", 7);
        target_.Write(buffer_, size_t(at_ - buffer_));
        at_ = buffer_;
        return true;
    }

    // The least coordinates of all points, starting from 0.
    Point Least() const { return least_; }

private:
    static constexpr size_t PerCommand = 64;
    // Room for one command of PerCommand pairs, or any of the short ones.
    static constexpr size_t CommandBytes = PerCommand * (2 * NumberBytes + 2) + 8;

    void Least(Point p)
    {
        least_.x = std::min(least_.x, p.x);
        least_.y = std::min(least_.y, p.y);
    }

    Pair Rounded(Point p) const { return {RoundToInteger(p.x - shift_.x), RoundToInteger(p.y - shift_.y)}; }

    static char* PutPair(char* at, const Pair& p)
    {
        at = PutNumber(at, p.x);
        *at++ = ',';
        return PutNumber(at, p.y);
    }

    size_t Size() const { return written_ + size_t(at_ - buffer_); }

    // Makes room for a whole command in the buffer, handing what it holds to the target.
    void Room()
    {
        if (size_t(buffer_ + sizeof buffer_ - at_) < CommandBytes) {
            target_.Write(buffer_, size_t(at_ - buffer_));
            written_ += size_t(at_ - buffer_);
            at_ = buffer_;
        }
    }

    void Put(const char* text, size_t n)
    {
        Room();
        std::memcpy(at_, text, n);
        at_ += n;
    }

    void EndCommand()
    {
        if (inCommand_ > 0)
            *at_++ = ';';
        inCommand_ = 0;
    }

    TextTarget& target_;
    const Point shift_;
    const size_t maxBytes_;
    Point least_;
    bool begun_ = false, stopped_ = false;
    int pen_ = -1;
    // Where the pen stopped, when the next stroke may go on from there without a move.
    bool haveEnd_ = false;
    Pair end_{};
    // Pairs in the "PD" command being written; 0 when none is open.
    size_t inCommand_ = 0;
    size_t written_ = 0;
    char buffer_[64 * 1024];
    char* at_ = buffer_;
};

// Collects the text in a string.
class StringTarget : public TextTarget {
public:
    void Write(const char* bytes, size_t n) override { text.append(bytes, n); }
    void Restart() override { text.clear(); }
    std::string text;
};

} // namespace

std::string WriteDialect(const Plot& plot, size_t maxBytes)
{
    Point least;
    for (const Stroke& s : plot.strokes)
        for (const Point *p = &plot.points[s.first], *end = p + s.count; p < end; ++p) {
            least.x = std::min(least.x, p->x);
            least.y = std::min(least.y, p->y);
        }
    StringTarget target;
    auto sink = std::make_unique<TextSink>(target, least, maxBytes);
    for (const Stroke& s : plot.strokes) {
        const Point* p = &plot.points[s.first];
        sink->Begin(s.pen, p[0]);
        for (size_t k = 1; k < s.count; ++k)
            sink->Add(p[k]);
    }
    sink->Finish();
    return std::move(target.text);
}

bool ConvertToDialect(std::string_view bytes, size_t maxBytes, TextTarget& target)
{
    // Nearly all plots lie where no coordinate is negative, and then the text is what it is
    // with no move: it is written while the plot is read. When a coordinate below 0 turns up,
    // the plot is read again with the move it needs.
    auto sink = std::make_unique<TextSink>(target, Point{}, maxBytes);
    Reader<TextSink> reader(bytes, *sink);
    reader.Run();
    if (reader.Binary()) {
        target.Restart();
        return false;
    }
    const Point least = sink->Least();
    if (least.x == 0 && least.y == 0)
        return sink->Finish();
    target.Restart();
    sink = std::make_unique<TextSink>(target, least, maxBytes);
    Reader<TextSink>(bytes, *sink).Run();
    return sink->Finish();
}

} // namespace hpgl
