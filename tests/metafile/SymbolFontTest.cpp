// Text in symbol fonts, as formula editors write it into metafiles: the fonts' codes (bytes, or
// the private-use range U+F020-U+F0FF of Unicode text) are drawn as the characters they mean,
// exactly as the same text given in Unicode, not as the Latin-1 letters of the same codes.

#include "platform/base/Unicode.h"
#include "platform/graphics/EmfWriter.h"
#include "platform/graphics/Fonts.h"
#include "platform/graphics/Metafile.h"
#include "tests/metafile/MetafileTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

constexpr int kWidth = 160, kHeight = 40;

struct SymbolCase {
    const char* face;
    BYTE charset;
    std::string codes;   // the font's codes, one byte each
    std::string unicode; // what they mean
};

const SymbolCase kCases[] = {
    // Greek, minus, multiplication dot, and the pieces of a tall bracket and brace.
    {"Symbol", SYMBOL_CHARSET, "a\x2D\x62\xD7\xE6\xE9\xEC\xF2\xFB",
     "\u03B1\u2212\u03B2\u22C5\u239B\u23A1\u23A7\u222B\u23A6"},
    // Another face in the symbol character set is read as Symbol.
    {"Euclid Symbol", SYMBOL_CHARSET, "p\xB9\xA5", "\u03C0\u2260\u221E"},
    {"MT Extra", SYMBOL_CHARSET, "\x4C\x6C", "\u22EF\u2113"},
    {"Wingdings", SYMBOL_CHARSET, "\x6C\xFC\x81", "\u25CF\u2714\u2460"},
};

// The codes as the canvas takes text: each byte as the character of the same number.
std::string Latin1(const std::string& codes)
{
    std::string out;
    for (unsigned char c : codes)
        AppendUtf8(out, c);
    return out;
}

std::string PrivateUse(const std::string& codes)
{
    std::string out;
    for (unsigned char c : codes)
        AppendUtf8(out, 0xF000u + c);
    return out;
}

void UseFont(TCanvas& c, const SymbolCase& s)
{
    c.Font().SetName(s.face);
    c.Font().SetCharset(s.charset);
    c.Font().SetHeight(-20);
    c.Brush().SetStyle(bsClear);
}

// The text drawn straight on a bitmap.
std::unique_ptr<TBitmap> Direct(const SymbolCase& s, const std::string& text)
{
    auto b = BlankBitmap(kWidth, kHeight);
    UseFont(b->Canvas(), s);
    b->Canvas().TextOut(4, 6, text);
    return b;
}

// The text recorded in a metafile (enhanced or Windows), read back from its bytes and played at
// its own size.
std::unique_ptr<TBitmap> Played(const SymbolCase& s, const std::string& text, bool enhanced)
{
    TMetafile recorded;
    recorded.SetEnhanced(enhanced);
    recorded.SetWidth(kWidth);
    recorded.SetHeight(kHeight);
    {
        TMetafileCanvas c(recorded, nullptr);
        UseFont(c, s);
        c.TextOut(4, 6, text);
    }
    TMemoryStream bytes;
    recorded.SaveToStream(bytes);
    bytes.SetPosition(0);
    TMetafile read;
    read.LoadFromStream(bytes);
    return Render(read, kWidth, kHeight);
}

int Ink(const TBitmap& b)
{
    int n = 0;
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x)
            n += b.GetPixelColor(x, y) != TColor(0xFFFFFF);
    return n;
}

} // namespace

TEST(SymbolFont, CodesAreMappedToTheCharactersTheyMean)
{
    for (const SymbolCase& s : kCases) {
        SCOPED_TRACE(s.face);
        TLogFont font;
        font.FaceName = s.face;
        font.CharSet = s.charset;
        EXPECT_TRUE(IsSymbolFont(font));
        EXPECT_EQ(SymbolTextToUnicode(font, Latin1(s.codes)), s.unicode);
        EXPECT_EQ(SymbolTextToUnicode(font, PrivateUse(s.codes)), s.unicode);
        // Characters outside the fonts' codes stay as they are.
        EXPECT_EQ(SymbolTextToUnicode(font, s.unicode), s.unicode);
    }
    // Codes without a known character: nothing in Symbol, a white square in another symbol font.
    TLogFont wingdings;
    wingdings.FaceName = "Wingdings";
    EXPECT_EQ(SymbolTextToUnicode(wingdings, "\u00B0 "), "\u25A1 ");
    TLogFont symbol;
    symbol.FaceName = "Symbol";
    EXPECT_EQ(SymbolTextToUnicode(symbol, "\u00F0"), " ");
    TLogFont plain;
    plain.FaceName = "Arial";
    EXPECT_FALSE(IsSymbolFont(plain));
    EXPECT_EQ(SymbolTextToUnicode(plain, "\u00E9a"), "\u00E9a");
    EXPECT_EQ(MapFontFace("Symbol"), "DejaVu Sans");
}

TEST(SymbolFont, MetafileTextIsDrawnAsItsUnicodeForm)
{
    for (const SymbolCase& s : kCases) {
        SCOPED_TRACE(s.face);
        const auto expected = Direct(s, s.unicode);
        ASSERT_GT(Ink(*expected), 40);
        // Not what the codes' Latin-1 letters look like.
        SymbolCase latin = s;
        latin.face = "Arial";
        latin.charset = ANSI_CHARSET;
        EXPECT_GT(DifferentPixels(*Direct(latin, Latin1(s.codes)), *expected), 20);

        EXPECT_EQ(DifferentPixels(*Direct(s, Latin1(s.codes)), *expected), 0);
        EXPECT_EQ(DifferentPixels(*Direct(s, PrivateUse(s.codes)), *expected), 0);
        // Bytes in a Windows metafile, UTF-16 text in an enhanced one.
        EXPECT_EQ(DifferentPixels(*Played(s, Latin1(s.codes), false), *expected), 0);
        EXPECT_EQ(DifferentPixels(*Played(s, Latin1(s.codes), true), *expected), 0);
        EXPECT_EQ(DifferentPixels(*Played(s, PrivateUse(s.codes), true), *expected), 0);
    }
}
