/*
 * Converts text from metafile records between encodings: UTF-16LE bytes and Windows-1252 bytes to
 * UTF-8, UTF-8 to UTF-16 code units, and text in a font's own code, where a symbol font keeps each
 * byte's number as its code point. Callers give the exact count of bytes or units, so no function
 * reads past it, and an optional NUL stop ends the text early.
 */
#include "platform/graphics/MetafileBytes.h"

#include "platform/base/Unicode.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/Fonts.h"

namespace {

// Windows-1252 code points of the bytes 0x80 to 0x9F; the others equal their Latin-1 value.
const uint16_t kCp1252High[32] = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178,
};

} // namespace

// Reads 2 * units bytes, low byte first: the pair 0x41 0x00 is U+0041; surrogates pass through
// unchanged to Utf16ToUtf8.
std::string Utf16LeToUtf8(const uint8_t* data, size_t units, bool stopAtNul)
{
    std::u16string text;
    text.reserve(units);
    for (size_t i = 0; i < units; ++i) {
        char16_t u = char16_t(data[2 * i] | (data[2 * i + 1] << 8));
        if (u == 0 && stopAtNul)
            break;
        text += u;
    }
    return Utf16ToUtf8(text);
}

// The lead byte sets the sequence length: 110xxxxx two bytes, 1110xxxx three, 11110xxx four; any
// other byte of 0x80 or more becomes U+FFFD alone.
std::u16string Utf8ToUtf16(const std::string& text)
{
    std::u16string out;
    size_t i = 0;
    while (i < text.size()) {
        uint8_t c = uint8_t(text[i]);
        uint32_t cp = 0xFFFD;
        size_t len = 1;
        if (c < 0x80) {
            cp = c;
        } else if ((c >> 5) == 6) {
            len = 2;
        } else if ((c >> 4) == 14) {
            len = 3;
        } else if ((c >> 3) == 30) {
            len = 4;
        }
        if (len > 1) {
            // A sequence cut off by the end of the text becomes U+FFFD for the lead byte only, and
            // the loop goes on with the next byte.
            if (i + len > text.size()) {
                len = 1;
            } else {
                // 0x7F >> len leaves the lead byte's payload bits: 0x1F for two bytes, 0x0F for
                // three, 0x07 for four; the two bytes C3 A9 give 0x03, then (0x03 << 6) | 0x29 =
                // 0xE9.
                cp = c & (0x7F >> len);
                bool good = true;
                for (size_t k = 1; k < len; ++k) {
                    uint8_t cc = uint8_t(text[i + k]);
                    if ((cc & 0xC0) != 0x80)
                        good = false;
                    cp = (cp << 6) | (cc & 0x3F);
                }
                // A bad continuation byte replaces only the lead byte with U+FFFD, so the
                // following bytes are examined again as possible leads.
                if (!good) {
                    cp = 0xFFFD;
                    len = 1;
                }
            }
        }
        // Code points above U+FFFF become a surrogate pair: U+1F600 leaves 0xF600, giving 0xD800 +
        // 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
        if (cp >= 0x10000 && cp <= 0x10FFFF) {
            cp -= 0x10000;
            out += char16_t(0xD800 + (cp >> 10));
            out += char16_t(0xDC00 + (cp & 0x3FF));
        } else {
            out += char16_t(cp > 0x10FFFF ? 0xFFFD : cp);
        }
        i += len;
    }
    return out;
}

std::string AnsiToUtf8(const uint8_t* data, size_t count, bool stopAtNul)
{
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        uint8_t b = data[i];
        if (b == 0 && stopAtNul)
            break;
        // Only 0x80 to 0x9F go through the table; every other byte is its own code point.
        AppendUtf8(out, (b >= 0x80 && b < 0xA0) ? kCp1252High[b - 0x80] : b);
    }
    return out;
}

std::string TextBytesToUtf8(const TFont& font, const uint8_t* data, size_t count)
{
    TLogFont lf;
    lf.FaceName = font.Name();
    lf.CharSet = font.Charset();
    // The symbol test needs the face name and character set, so a log font is built from the
    // canvas font.
    if (!IsSymbolFont(lf))
        return AnsiToUtf8(data, count);
    std::string out;
    for (size_t i = 0; i < count; ++i)
        AppendUtf8(out, data[i]);
    return out;
}
