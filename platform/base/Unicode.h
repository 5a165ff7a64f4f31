#pragma once
// UTF-16 text from files and resources (metafile records, string tables) as the UTF-8 strings the
// rest of the system uses.

#include <cstddef>
#include <cstdint>
#include <string>

// Appends the UTF-8 form of a code point.
void AppendUtf8(std::string& out, uint32_t codePoint);

// UTF-16 code units to UTF-8; a surrogate without its partner becomes U+FFFD.
std::string Utf16ToUtf8(const char16_t* units, size_t count);
inline std::string Utf16ToUtf8(const std::u16string& text) { return Utf16ToUtf8(text.data(), text.size()); }
