#pragma once
// String and number helpers in the class library's shape. Strings are UTF-8; case changes and
// case-insensitive comparisons touch only ASCII letters, as the class library's plain
// (non-Ansi) routines do.

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

std::string IntToStr(int64_t value);
// Upper-case hexadecimal, at least `digits` digits.
std::string IntToHex(int64_t value, int digits);

// Leading blanks, a sign and "$" / "0x" for hexadecimal are accepted; anything after the digits
// is not. StrToInt raises EConvertError "'<text>' is not a valid integer value".
int StrToInt(const std::string& s);
int64_t StrToInt64(const std::string& s);
int StrToIntDef(const std::string& s, int defaultValue);
bool TryStrToInt(const std::string& s, int& value);
bool TryStrToInt64(const std::string& s, int64_t& value);

// The decimal separator of the platform's number format ('.' here, settable for tests).
extern char DecimalSeparator;
extern char ThousandSeparator;

// Blanks around the number are accepted. StrToFloat raises EConvertError
// "'<text>' is not a valid floating point value".
double StrToFloat(const std::string& s);
double StrToFloatDef(const std::string& s, double defaultValue);
bool TryStrToFloat(const std::string& s, double& value);

enum TFloatFormat { ffGeneral, ffExponent, ffFixed, ffNumber };
// precision: significant digits (1..18); digits: decimals for ffFixed/ffNumber, minimum exponent
// digits for ffGeneral/ffExponent. A value that rounds to zero never shows a minus sign.
std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits);
// ffGeneral with 15 significant digits.
std::string FloatToStr(double value);

std::string UpperCase(const std::string& s);
std::string LowerCase(const std::string& s);
// Remove characters up to and including the blank (control characters too).
std::string Trim(const std::string& s);
std::string TrimLeft(const std::string& s);
std::string TrimRight(const std::string& s);
// <0, 0, >0 comparing without regard to ASCII case.
int CompareText(const std::string& a, const std::string& b);
bool SameText(const std::string& a, const std::string& b);
bool StartsText(const std::string& prefix, const std::string& s);
// The parts between the separators, empty parts included ("a;;b" gives "a", "", "b").
std::vector<std::string> SplitString(const std::string& s, char separator);
bool EndsText(const std::string& suffix, const std::string& s);

// Nearest whole number, halves to the even neighbour (the FPU's rounding, as the class library's
// Round). Values outside the 64-bit range raise EInvalidOperation "Invalid floating point operation".
// RoundLarge is the same for any value, the way Round takes from 2^51 on (and for errors).
int64_t RoundLarge(double value);
inline int64_t Round(double value)
{
    // Below 2^51 the sum with 1.5 * 2^52 has no bits below the units, so the addition itself
    // rounds to a whole number, as the FPU rounds (halves to even), and the subtraction is exact.
    // Drawing code rounds every coordinate: this spares a library call for each.
    if (value > -0x1p51 && value < 0x1p51)
        return int64_t((value + 0x1.8p52) - 0x1.8p52);
    return RoundLarge(value);
}
int64_t Trunc(double value);

// a * b / c with a 64-bit product, rounded to the nearest whole number with halves away from
// zero; -1 when c is 0 or the result does not fit 32 bits, as the Windows call.
int MulDiv(int a, int b, int c);

// Local time as "dd/mm/yyyy hh:nn:ss" (the short date and long time format of this platform).
std::string DateTimeToStr(std::time_t t);
