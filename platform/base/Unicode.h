#pragma once
// UTF-16 text from files and resources (metafile records, string tables) as the UTF-8 strings the
// rest of the system uses.

#include <cstddef>
#include <cstdint>
#include <string>

// Appends the UTF-8 form of a code point.
void AppendUtf8(std::string& out, uint32_t codePoint);

// The length of the UTF-8 sequence a lead byte starts; 1 for a byte that starts none, so that
// text is taken one character for each lead byte.
inline size_t Utf8SequenceLength(unsigned char lead)
{
    return lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
}

// UTF-16 code units to UTF-8; a surrogate without its partner becomes U+FFFD.
std::string Utf16ToUtf8(const char16_t* units, size_t count);
inline std::string Utf16ToUtf8(const std::u16string& text) { return Utf16ToUtf8(text.data(), text.size()); }
