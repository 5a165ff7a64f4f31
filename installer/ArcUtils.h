#pragma once
// Helpers of the archive reader: the zip CRC-32, percentages, folder tests and creation, and
// the wildcard matching of stored names.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

// The zip CRC-32 table (reflected polynomial EDB88320).
extern const uint32_t ArcCrcTable[256];

// Continues a running CRC-32 (start value 0xFFFFFFFF, complement the result at the end).
uint32_t ArcUpdateCrc(uint32_t crc, const uint8_t* data, size_t count);

// Part x 100 div Whole, 0 for a Whole of 0 or less, 100 once Part reaches Whole.
int PercentOf(int64_t Part, int64_t Whole);

// True when Path names an existing folder; false for a path with "*" or "?".
bool FolderExists(const std::string& Path);

// The names in the open folder, read through a descriptor of its own (the folder's stays where
// it is); empty when it cannot be read.
std::vector<std::string> NamesInOpenFolder(int Folder);

// Creates Path with all missing parent folders; EInOutError with the system's code otherwise.
void CreateFolders(const std::string& Path);

// "*" matches any run of characters, "?" exactly one, without regard to case; "*" and "*.*"
// match every name, and an empty name matches nothing else.
bool WildcardMatch(const std::string& Name, const std::string& Pattern);

// Whether a stored name is selected by a mask such as "*.*" or "docs/*.txt": the folder part
// must match when the mask has one, the file-name part always; case does not matter.
bool StoredNameMatches(const std::string& StoredName, const std::string& Mask);

// A stored name from the DOS code page 437 (zip names without the UTF-8 flag) as UTF-8; the
// bytes below 0x80 are ASCII and stay as they are.
std::string Cp437ToUtf8(const std::string& Name);

// A stored member name made into a relative path that stays inside the folder it is joined
// to: "\" is a separator like "/", a drive prefix, leading separators and ".." components are
// dropped. The result separates folders with "/".
std::string ReduceMemberName(const std::string& StoredName);

// A member's DOS date and time as local time in seconds since 1970, the value mktime gives for
// it (daylight saving as the zone's rules have it at that date); -1 when it has none.
time_t DosDateTimeToTime(uint16_t Date, uint16_t Time);
