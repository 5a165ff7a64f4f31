/*
 * Parses and formats numbers and text in the class library's shape. Integer parsing takes a sign
 * and a hexadecimal prefix and rejects overflow. Float parsing keeps only digits, signs, an
 * exponent and DecimalSeparator before strtod sees the text. FloatToStrF turns a double into a
 * Decimal of significant digits, may round it to a number of decimals, and lays it out in fixed or
 * scientific form with the separator globals. The other helpers change, trim and compare ASCII
 * case, split strings, round to integers and format local time.
 */
#include "platform/base/SysUtils.h"

#include "platform/base/Exceptions.h"

#include <cerrno>
#include <cfenv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

// Every parse and format call reads these two at the time it runs, so changing them changes all
// later conversions.
char DecimalSeparator = '.';
char ThousandSeparator = ',';

std::string IntToStr(int64_t value) { return std::to_string(value); }

std::string IntToHex(int64_t value, int digits)
{
    char buf[32];
    // The value goes through unsigned long long, so a negative prints in two's complement: -1 with
    // 4 digits gives sixteen F's. The width is clamped to 0..16 and is only a minimum, never a
    // truncation.
    std::snprintf(buf, sizeof buf, "%0*llX", digits < 0 ? 0 : (digits > 16 ? 16 : digits),
                  static_cast<unsigned long long>(value));
    return buf;
}

static bool isBlank(char c) { return c == ' ' || c == '\t'; }

bool TryStrToInt64(const std::string& s, int64_t& value)
{
    size_t i = 0;
    while (i < s.size() && isBlank(s[i]))
        ++i;
    bool negative = false;
    // Blanks are only spaces and tabs, and only before the sign; nothing may follow the digits.
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        negative = s[i++] == '-';
    int base = 10;
    if (i < s.size() && s[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    // An empty string, or a sign or prefix with no digits after it, fails.
    if (i >= s.size())
        return false;
    // Accumulate as a negative number so that the smallest value fits.
    int64_t acc = 0;
    const int64_t limit = std::numeric_limits<int64_t>::min();
    for (; i < s.size(); ++i) {
        char c = s[i];
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return false;
        // The division truncates toward zero, which rounds this negative bound up, so passing the
        // test keeps acc * base - d at or above the minimum. In base 10 with d = 9, the bound is
        // (-9223372036854775808 + 9) / 10 = -922337203685477579.
        if (acc < (limit + d) / base)
            return false;
        acc = acc * base - d;
    }
    if (!negative) {
        // The minimum has no positive counterpart: "9223372036854775808" accumulates to it and
        // fails here, while "-9223372036854775808" is accepted.
        if (acc == limit)
            return false;
        acc = -acc;
    }
    value = acc;
    return true;
}

bool TryStrToInt(const std::string& s, int& value)
{
    int64_t v;
    // Values outside the int range fail rather than being cut to 32 bits.
    if (!TryStrToInt64(s, v) || v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        return false;
    value = int(v);
    return true;
}

int StrToInt(const std::string& s)
{
    int v;
    if (!TryStrToInt(s, v))
        throw EConvertError("'" + s + "' is not a valid integer value");
    return v;
}

int64_t StrToInt64(const std::string& s)
{
    int64_t v;
    if (!TryStrToInt64(s, v))
        throw EConvertError("'" + s + "' is not a valid integer value");
    return v;
}

int StrToIntDef(const std::string& s, int defaultValue)
{
    int v;
    return TryStrToInt(s, v) ? v : defaultValue;
}

bool TryStrToFloat(const std::string& s, double& value)
{
    std::string t = Trim(s);
    if (t.empty())
        return false;
    // Only digits, one separator, a sign and an exponent: strtod would also take "inf", "nan"
    // and hexadecimal, which the class library does not.
    std::string c;
    bool sawSep = false;
    for (size_t i = 0; i < t.size(); ++i) {
        char ch = t[i];
        // The separator becomes '.' for strtod, and a second one falls to the last branch and
        // fails. Signs and 'e' may stand anywhere in this filter; the end-pointer check below then
        // rejects misplaced ones, as in "1-2".
        if (ch == DecimalSeparator && !sawSep) {
            sawSep = true;
            c += '.';
        } else if ((ch >= '0' && ch <= '9') || ch == '+' || ch == '-' || ch == 'e' || ch == 'E') {
            c += ch;
        } else {
            return false;
        }
    }
    errno = 0;
    char* end = nullptr;
    double v = std::strtod(c.c_str(), &end);
    // strtod must consume the whole text. ERANGE rejects out-of-range values, and isfinite rejects
    // whatever is left.
    if (end != c.c_str() + c.size() || errno == ERANGE || !std::isfinite(v))
        return false;
    value = v;
    return true;
}

double StrToFloat(const std::string& s)
{
    double v;
    if (!TryStrToFloat(s, v))
        throw EConvertError("'" + s + "' is not a valid floating point value");
    return v;
}

double StrToFloatDef(const std::string& s, double defaultValue)
{
    double v;
    return TryStrToFloat(s, v) ? v : defaultValue;
}

namespace {

// A value as decimal digits: value = 0.d1d2d3... x 10^exponent (digits without trailing zeros).
struct Decimal {
    // Also true for -0.0; the formatters show no minus sign when digits is empty.
    bool negative = false;
    std::string digits; // empty for zero
    int exponent = 0;
};

Decimal toDecimal(double v, int precision)
{
    Decimal d;
    d.negative = std::signbit(v);
    v = std::fabs(v);
    if (v == 0)
        return d;
    char buf[64];
    // "%.*e" with precision - 1 decimals yields exactly precision significant digits. For example,
    // 123.456 at precision 4 gives "1.235e+02", so digits "1235" and exponent 3.
    std::snprintf(buf, sizeof buf, "%.*e", precision - 1, v);
    // buf: d.ddddde[+-]xx
    std::string s(buf);
    size_t e = s.find('e');
    std::string mant = s.substr(0, e);
    int exp10 = std::atoi(s.c_str() + e + 1);
    for (char c : mant)
        if (c >= '0' && c <= '9')
            d.digits += c;
    // Trailing zeros are dropped: 100 becomes digits "1" with exponent 3.
    while (!d.digits.empty() && d.digits.back() == '0')
        d.digits.pop_back();
    d.exponent = exp10 + 1;
    if (d.digits.empty())
        d.exponent = 0;
    return d;
}

// Rounds to `decimals` places after the point, keeping at most `precision` significant digits.
Decimal toFixedDecimal(double v, int precision, int decimals)
{
    Decimal d = toDecimal(v, precision);
    if (d.digits.empty())
        return d;
    // Example: digits "9996" with exponent 3 (999.6) and 0 decimals give keep 3. The dropped '6'
    // rounds up, the 9s carry into "1000" with exponent 4, and trimming leaves "1", which is 1000.
    int keep = d.exponent + decimals; // digits kept after rounding to the decimals
    if (keep >= int(d.digits.size()))
        return d;
    // A negative keep means every digit lies more than one place beyond the kept decimals, so the
    // value is zero. With keep 0 the first digit still decides, so 0.006 at 2 decimals becomes
    // 0.01.
    if (keep < 0) {
        d.digits.clear();
        d.exponent = 0;
        return d;
    }
    // Round half up on the decimal digits, as the class library's text conversion does.
    bool up = d.digits[size_t(keep)] >= '5';
    d.digits.resize(size_t(keep));
    if (up) {
        int i = keep - 1;
        while (i >= 0 && d.digits[size_t(i)] == '9') {
            d.digits[size_t(i)] = '0';
            --i;
        }
        if (i < 0) {
            d.digits.insert(d.digits.begin(), '1');
            d.exponent++;
        } else {
            d.digits[size_t(i)]++;
        }
    }
    while (!d.digits.empty() && d.digits.back() == '0')
        d.digits.pop_back();
    if (d.digits.empty())
        d.exponent = 0;
    return d;
}

std::string exponentText(int e, int minDigits)
{
    std::string s = std::to_string(std::abs(e));
    // At most four exponent digits are padded; e = 5 with a minimum of 2 gives "E+05".
    if (minDigits > 4)
        minDigits = 4;
    while (int(s.size()) < minDigits)
        s.insert(s.begin(), '0');
    return std::string("E") + (e < 0 ? "-" : "+") + s;
}

std::string scientific(const Decimal& d, int precision, int expDigits, bool trimZeros)
{
    std::string digits = d.digits.empty() ? "0" : d.digits;
    // Without trimming, the digits are padded to precision: digits "1235", exponent 3 and
    // precision 6 give "1.23500E+02".
    if (!trimZeros)
        while (int(digits.size()) < precision)
            digits += '0';
    std::string s = d.negative && !d.digits.empty() ? "-" : "";
    s += digits[0];
    if (digits.size() > 1) {
        s += DecimalSeparator;
        s += digits.substr(1);
    }
    s += exponentText(d.digits.empty() ? 0 : d.exponent - 1, expDigits);
    return s;
}

std::string fixed(const Decimal& d, int decimals, bool thousands)
{
    std::string intPart, frac;
    const std::string& g = d.digits;
    if (d.exponent <= 0) {
        intPart = "0";
    } else {
        // Missing digits before the point are zeros: "1" with exponent 3 gives "100".
        for (int i = 0; i < d.exponent; ++i)
            intPart += i < int(g.size()) ? g[size_t(i)] : '0';
    }
    for (int i = 0; i < decimals; ++i) {
        // idx is negative for values below 0.1: digits "5" with exponent -1 (0.05) at 3 decimals
        // give frac "050".
        int idx = d.exponent + i;
        frac += idx >= 0 && idx < int(g.size()) ? g[size_t(idx)] : '0';
    }
    if (thousands) {
        std::string grouped;
        int n = int(intPart.size());
        for (int i = 0; i < n; ++i) {
            grouped += intPart[size_t(i)];
            // A separator follows each digit that has a multiple of three digits after it, except
            // the last digit: "1234567" becomes "1,234,567".
            if ((n - i - 1) % 3 == 0 && i != n - 1)
                grouped += ThousandSeparator;
        }
        intPart = grouped;
    }
    std::string s = d.negative && !g.empty() ? "-" : "";
    s += intPart;
    if (decimals > 0) {
        s += DecimalSeparator;
        s += frac;
    }
    return s;
}

} // namespace

std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits)
{
    if (std::isnan(value))
        return "NAN";
    if (std::isinf(value))
        return value < 0 ? "-INF" : "INF";
    if (precision < 1)
        precision = 1;
    if (precision > 18)
        precision = 18;
    if (digits < 0)
        digits = 0;
    switch (format) {
    case ffExponent: return scientific(toDecimal(value, precision), precision, digits, false);
    case ffFixed:
    case ffNumber: {
        if (digits > 18)
            digits = 18;
        Decimal d = toDecimal(value, precision);
        // A value with more integer digits than precision cannot be shown fixed, so it switches to
        // scientific with two exponent digits; 1e20 at precision 15 has exponent 21.
        if (d.exponent > precision)
            return scientific(d, precision, 2, true);
        return fixed(toFixedDecimal(value, precision, digits), digits, format == ffNumber);
    }
    case ffGeneral:
    default: {
        Decimal d = toDecimal(value, precision);
        if (d.digits.empty())
            return "0";
        // Large values and magnitudes below 0.00001 go scientific. Otherwise exactly the
        // significant digits are shown: 123.45 is "12345" with exponent 3, so 2 decimals.
        if (d.exponent > precision || std::fabs(value) < 0.00001)
            return scientific(d, precision, digits, true);
        int decimals = std::max(0, int(d.digits.size()) - d.exponent);
        return fixed(d, decimals, false);
    }
    }
}

std::string FloatToStr(double value) { return FloatToStrF(value, ffGeneral, 15, 0); }

std::string UpperCase(const std::string& s)
{
    std::string r = s;
    for (char& c : r)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return r;
}

std::string LowerCase(const std::string& s)
{
    std::string r = s;
    for (char& c : r)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return r;
}

// The test compares as unsigned char, so UTF-8 bytes from 0x80 up are never trimmed.
static bool isTrimmed(char c) { return static_cast<unsigned char>(c) <= ' '; }

std::string TrimLeft(const std::string& s)
{
    size_t i = 0;
    while (i < s.size() && isTrimmed(s[i]))
        ++i;
    return s.substr(i);
}

std::string TrimRight(const std::string& s)
{
    size_t n = s.size();
    while (n > 0 && isTrimmed(s[n - 1]))
        --n;
    return s.substr(0, n);
}

std::string Trim(const std::string& s) { return TrimLeft(TrimRight(s)); }

static char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

int CompareText(const std::string& a, const std::string& b)
{
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = static_cast<unsigned char>(lowerAscii(a[i]));
        unsigned char y = static_cast<unsigned char>(lowerAscii(b[i]));
        // Bytes compare as unsigned after only ASCII letters are lowered. When one string is a
        // prefix of the other, the shorter sorts first.
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool SameText(const std::string& a, const std::string& b) { return a.size() == b.size() && CompareText(a, b) == 0; }

bool StartsText(const std::string& prefix, const std::string& s)
{
    return s.size() >= prefix.size() && SameText(s.substr(0, prefix.size()), prefix);
}

bool EndsText(const std::string& suffix, const std::string& s)
{
    return s.size() >= suffix.size() && SameText(s.substr(s.size() - suffix.size()), suffix);
}

std::vector<std::string> SplitString(const std::string& s, char separator)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t end = s.find(separator, start);
        // An empty string or one without the separator gives one part, and a trailing separator
        // gives a final empty part.
        if (end == std::string::npos) {
            parts.push_back(s.substr(start));
            return parts;
        }
        parts.push_back(s.substr(start, end - start));
        start = end + 1;
    }
}

int64_t RoundLarge(double value)
{
    // nearbyint follows the current rounding mode, which is round-to-nearest-even unless
    // someone changed it; rint's exact halves go to the even neighbour.
    double r = std::nearbyint(value);
    // 9.2233720368547758e18 is 2^63, so the lower bound is included and the upper excluded, which
    // is exactly the int64_t range. NaN and the infinities fail isfinite.
    if (!std::isfinite(r) || r < -9.2233720368547758e18 || r >= 9.2233720368547758e18)
        throw EInvalidOperation("Invalid floating point operation");
    return int64_t(r);
}

int64_t Trunc(double value)
{
    // Same range as RoundLarge; the conversion itself drops the fraction toward zero.
    if (!std::isfinite(value) || value < -9.2233720368547758e18 || value >= 9.2233720368547758e18)
        throw EInvalidOperation("Invalid floating point operation");
    return int64_t(value);
}

int MulDiv(int a, int b, int c)
{
    if (c == 0)
        return -1;
    // The product is taken in 64 bits, so no pair of int operands can overflow it.
    int64_t p = int64_t(a) * int64_t(b);
    int64_t half = std::llabs(c) / 2;
    bool negative = (p < 0) != (c < 0);
    // Half of |c| is moved away from zero before the truncating division. For example, -7 / 2
    // gives (-7 - 1) / 2 = -4, and 7 / -2 gives (7 + 1) / -2 = -4.
    int64_t q = negative ? (p - (p < 0 ? half : -half)) / c : (p + (p < 0 ? -half : half)) / c;
    if (q > std::numeric_limits<int>::max() || q < std::numeric_limits<int>::min())
        return -1;
    return int(q);
}

std::string DateTimeToStr(std::time_t t)
{
    std::tm tm{};
    // Uses the process's local time zone; localtime_r fills tm rather than a shared static buffer.
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%d/%m/%Y %H:%M:%S", &tm);
    return buf;
}
