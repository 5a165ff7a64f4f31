#pragma once
// Byte work shared by the EMF and WMF readers and writers. RecordCursor is the only place that
// touches a record's parameter bytes during playback: a read past the end of the record yields 0
// and marks the cursor failed, so a damaged record is skipped instead of reading into its
// neighbour. Records are written with ByteWriter; both live in platform/base/ByteStream.h.

#include "platform/base/ByteStream.h"

#include <cstdint>
#include <string>

class TFont;

// A record's parameter bytes are read through the base layer's bounded reader.
using RecordCursor = ByteReader;

// UTF-16LE text of a record (font face names, EMF descriptions, wide text output) to UTF-8.
// Stops at the first NUL; unpaired surrogates become U+FFFD.
std::string Utf16LeToUtf8(const uint8_t* data, size_t units, bool stopAtNul = true);
// UTF-8 to UTF-16 code units.
std::u16string Utf8ToUtf16(const std::string& text);
// Windows-1252 bytes (ANSI text records) to UTF-8; stops at the first NUL when asked.
std::string AnsiToUtf8(const uint8_t* data, size_t count, bool stopAtNul = false);
// Bytes of text in the current font to UTF-8: Windows-1252, or for a symbol font (IsSymbolFont)
// each byte as the code point of its number, the font's own code.
std::string TextBytesToUtf8(const TFont& font, const uint8_t* data, size_t count);
