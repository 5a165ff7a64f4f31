/*
 * Checks the conversion and string helpers: integer parsing with hex prefixes and range checks,
 * float parsing with the dot only, FloatToStrF formats, Round with halves to the even neighbour,
 * MulDiv's rounding and error value, and case and blank handling.
 */
#include "platform/base/SysUtils.h"
#include "platform/base/Exceptions.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

TEST(SysUtils, StrToIntAcceptsWhatTheClassLibraryAccepts)
{
    struct Case {
        const char* text;
        bool ok;
        int value;
    } cases[] = {
        {"0", true, 0},
        {"  42", true, 42},
        {"-17", true, -17},
        {"+5", true, 5},
        {"$1F", true, 31},
        {"0x10", true, 16},
        {"2147483647", true, INT_MAX},
        {"-2147483648", true, INT_MIN},
        {"2147483648", false, 0},
        {"42 ", false, 0},
        {"", false, 0},
        {"-", false, 0},
        {"12a", false, 0},
        {"1.5", false, 0},
    };
    // TryStrToInt and StrToIntDef must agree on every input. A leading blank is skipped but a
    // trailing one fails, and 2147483648 is one past INT_MAX.
    for (const auto& c : cases) {
        // v starts at -99 so that an accepted value is shown to be written.
        int v = -99;
        EXPECT_EQ(TryStrToInt(c.text, v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
        EXPECT_EQ(StrToIntDef(c.text, -7), c.ok ? c.value : -7) << c.text;
    }
    try {
        StrToInt("x12");
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "'x12' is not a valid integer value");
    }
}

TEST(SysUtils, StrToFloatTakesTheDecimalSeparatorOnly)
{
    // Float parsing trims blanks on both ends, unlike integer parsing, which rejects a trailing
    // blank.
    EXPECT_DOUBLE_EQ(StrToFloat(" 12.5 "), 12.5);
    EXPECT_DOUBLE_EQ(StrToFloat("-3e2"), -300);
    double v;
    // A comma is not taken as the decimal separator, and infinity is not accepted as a number.
    EXPECT_FALSE(TryStrToFloat("12,5", v));
    EXPECT_FALSE(TryStrToFloat("inf", v));
    EXPECT_FALSE(TryStrToFloat("", v));
    EXPECT_THROW(StrToFloat("abc"), EConvertError);
    EXPECT_DOUBLE_EQ(StrToFloatDef("x", 2.5), 2.5);
}

TEST(SysUtils, FloatToStrFFormats)
{
    struct Case {
        double value;
        TFloatFormat format;
        int precision, digits;
        const char* text;
    } cases[] = {
        {12.5, ffFixed, 7, 3, "12.500"},
        {-3.25, ffFixed, 7, 3, "-3.250"},
        {0.0, ffFixed, 7, 3, "0.000"},
        {-0.0001, ffFixed, 7, 2, "0.00"},
        {123456.789, ffFixed, 7, 3, "123456.800"},
        {0.125, ffFixed, 15, 2, "0.13"},
        {1234567.891, ffNumber, 15, 2, "1,234,567.89"},
        {-999.5, ffNumber, 15, 0, "-1,000"},
        {0.5, ffGeneral, 3, 2, "0.5"},
        {2.0 / 3.0, ffGeneral, 3, 2, "0.667"},
        {1234.5, ffGeneral, 3, 2, "1.23E+03"},
        {100.0, ffGeneral, 15, 0, "100"},
        {0.1, ffGeneral, 15, 0, "0.1"},
        {0.0000015, ffGeneral, 15, 0, "1.5E-6"},
        {0.0, ffGeneral, 15, 0, "0"},
        {1.5, ffExponent, 4, 2, "1.500E+00"},
    };
    // Worked example: ffFixed with precision 7 rounds 123456.789 to seven significant digits,
    // 123456.8, then pads it to three decimals, giving 123456.800. ffGeneral turns to exponent
    // form when the value needs more digits than the precision, as 1234.5 does with 3.
    for (const auto& c : cases)
        EXPECT_EQ(FloatToStrF(c.value, c.format, c.precision, c.digits), c.text) << c.value;
    EXPECT_EQ(FloatToStr(2.5), "2.5");
}

TEST(SysUtils, RoundTakesHalvesToTheEvenNeighbour)
{
    struct Case {
        double value;
        int64_t rounded;
    } cases[] = {{0.5, 0},
                 {1.5, 2},
                 {2.5, 2},
                 {3.5, 4},
                 {-0.5, 0},
                 {-1.5, -2},
                 {-2.5, -2},
                 {2.4999, 2},
                 {2.5001, 3},
                 {-2.6, -3},
                 {1e15 + 0.5, 1000000000000000},
                 // Either side of 2^51, where rounding takes its other road.
                 {2251799813685247.5, 2251799813685248},
                 {2251799813685248.0, 2251799813685248},
                 {-2251799813685248.5, -2251799813685248},
                 {4503599627370497.0, 4503599627370497},
                 {-9.2233720368547748e18, -9223372036854774784}};
    // Worked example: 2.5 lies halfway between 2 and 3 and goes to the even 2, while 3.5 goes to
    // 4. 4503599627370497 is 2^52 + 1, already whole, and must come back exactly.
    for (const auto& c : cases)
        EXPECT_EQ(Round(c.value), c.rounded) << c.value;
    EXPECT_EQ(Trunc(-2.7), -2);
    // A value outside the int64 range, like NaN, cannot be rounded and throws EInvalidOperation.
    EXPECT_THROW(Round(1e300), EInvalidOperation);
    EXPECT_THROW(Round(std::nan("")), EInvalidOperation);
}

TEST(SysUtils, MulDivRoundsLikeWindows)
{
    struct Case {
        int a, b, c, r;
    } cases[] = {{1, 1, 2, 1},    {-1, 1, 2, -1},      {3, 1, -2, -2},
                 {-3, 1, -2, 2},  {10, 20, 3, 67},     {10, 10, 4, 25},
                 {5, 3, 0, -1},   {INT_MAX, 2, 1, -1}, {INT_MAX, INT_MAX, INT_MAX, INT_MAX},
                 {72, 96, 72, 96}};
    // Worked example: 10*20/3 is 66.67 and rounds to 67, and 1*1/2 is exactly a half and rounds
    // away from zero to 1. A zero divisor or a result past int range gives -1, while
    // INT_MAX*INT_MAX/INT_MAX comes back as INT_MAX.
    for (const auto& c : cases)
        EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.r) << c.a << "*" << c.b << "/" << c.c;
}

TEST(SysUtils, CaseAndBlanks)
{
    EXPECT_EQ(UpperCase("abc.Bmp"), "ABC.BMP");
    EXPECT_EQ(LowerCase("ABC.Bmp"), "abc.bmp");
    EXPECT_EQ(Trim(" \t x y \r\n"), "x y");
    EXPECT_EQ(TrimLeft("  x "), "x ");
    EXPECT_EQ(TrimRight("  x "), "  x");
    EXPECT_TRUE(SameText("Software", "SOFTWARE"));
    EXPECT_FALSE(SameText("Soft", "Software"));
    // CompareText ignores case, so abc against ABD compares as abc before abd and gives a negative
    // result.
    EXPECT_LT(CompareText("abc", "ABD"), 0);
    EXPECT_TRUE(StartsText("hk", "HKEY"));
    EXPECT_TRUE(EndsText(".BMP", "x.bmp"));
    EXPECT_EQ(IntToStr(-42), "-42");
    // IntToHex pads with zeros to the given width and uses upper-case digits.
    EXPECT_EQ(IntToHex(255, 4), "00FF");
}
