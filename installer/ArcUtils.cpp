/*
 * Builds the CRC-32 tables while compiling and runs the zip CRC over a buffer sixteen bytes a
 * step, then eight, then one. The same tables give the exported 256-entry table. The mask helpers
 * upper-case a stored name and a mask, give both backslash separators and split each at its last
 * separator; the folder parts are compared only when the mask has one. ReduceMemberName and
 * Cp437ToUtf8 prepare stored names for the disk. DosDateTimeToTime turns a member's DOS stamp into
 * local time and reads the time zone once per process.
 */
#include "installer/ArcUtils.h"

#include "platform/base/Exceptions.h"
#include "platform/base/Masks.h"
#include "platform/base/Unicode.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// t[0][n] is the CRC of the single byte n, and t[k][n] is that value carried through k more zero
// bytes, so one lookup accounts for a byte that has k bytes behind it in the same step.
struct CrcTables {
    uint32_t t[16][256];
    constexpr CrcTables() : t{}
    {
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[0][n] = c;
        }
        // Extra tables let the CRC take sixteen bytes a step.
        for (int k = 1; k < 16; ++k)
            for (uint32_t n = 0; n < 256; ++n)
                t[k][n] = (t[k - 1][n] >> 8) ^ t[0][t[k - 1][n] & 0xFF];
    }
};
constexpr CrcTables Crc;

std::string ToUpperAscii(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return s;
}

std::string WithBackslashes(std::string s)
{
    std::replace(s.begin(), s.end(), '/', '\\');
    return s;
}

// "C:" or "\\server\share" in front of a mask.
std::string DropDriveOrShare(const std::string& s)
{
    if (s.size() >= 2 && s[1] == ':')
        return s.substr(2);
    // "\\srv\share\docs\*.txt" gives "\docs\*.txt"; "\\srv" or "\\srv\share" with nothing behind
    // it gives an empty mask.
    if (s.rfind("\\\\", 0) == 0) {
        size_t server = s.find('\\', 2);
        if (server == std::string::npos)
            return std::string();
        size_t share = s.find('\\', server + 1);
        return share == std::string::npos ? std::string() : s.substr(share);
    }
    return s;
}

void SplitLast(const std::string& s, std::string& folder, std::string& file)
{
    // "A\B\C.TXT" splits into "A\B" and "C.TXT"; a string without a backslash is all file, with an
    // empty folder.
    size_t p = s.rfind('\\');
    if (p == std::string::npos) {
        folder.clear();
        file = s;
    } else {
        folder = s.substr(0, p);
        file = s.substr(p + 1);
    }
}

} // namespace

// ROW gives four entries and ROW16 gives sixteen, so the sixteen ROW16 calls cover t[0][0] to
// t[0][255] in order.
const uint32_t ArcCrcTable[256] = {
#define ROW(i) Crc.t[0][i], Crc.t[0][i + 1], Crc.t[0][i + 2], Crc.t[0][i + 3]
#define ROW16(i) ROW(i), ROW(i + 4), ROW(i + 8), ROW(i + 12)
    ROW16(0),   ROW16(16),  ROW16(32),  ROW16(48),  ROW16(64),  ROW16(80),  ROW16(96),  ROW16(112),
    ROW16(128), ROW16(144), ROW16(160), ROW16(176), ROW16(192), ROW16(208), ROW16(224), ROW16(240),
#undef ROW16
#undef ROW
};

uint32_t ArcUpdateCrc(uint32_t crc, const uint8_t* p, size_t n)
{
    const auto& t = Crc.t;
    // The word is built first byte lowest, so the result does not depend on the host's byte order.
    auto word = [](const uint8_t* q) {
        return uint32_t(q[0]) | uint32_t(q[1]) << 8 | uint32_t(q[2]) << 16 | uint32_t(q[3]) << 24;
    };
    while (n >= 16) {
        // The running CRC is folded into the first four bytes only. The first byte has fifteen
        // bytes behind it in the block, so it goes through t[15], and the last goes through t[0].
        const uint32_t a = crc ^ word(p), b = word(p + 4), c = word(p + 8), d = word(p + 12);
        crc = t[15][a & 0xFF] ^ t[14][(a >> 8) & 0xFF] ^ t[13][(a >> 16) & 0xFF] ^ t[12][a >> 24] ^ t[11][b & 0xFF] ^
              t[10][(b >> 8) & 0xFF] ^ t[9][(b >> 16) & 0xFF] ^ t[8][b >> 24] ^ t[7][c & 0xFF] ^ t[6][(c >> 8) & 0xFF] ^
              t[5][(c >> 16) & 0xFF] ^ t[4][c >> 24] ^ t[3][d & 0xFF] ^ t[2][(d >> 8) & 0xFF] ^ t[1][(d >> 16) & 0xFF] ^
              t[0][d >> 24];
        p += 16;
        n -= 16;
    }
    while (n >= 8) {
        uint32_t lo = crc ^ (uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
        crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^ t[3][p[4]] ^
              t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
        p += 8;
        n -= 8;
    }
    // This handles the remaining 0 to 7 bytes one at a time.
    while (n--)
        crc = t[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8);
    return crc;
}

int PercentOf(int64_t Part, int64_t Whole)
{
    if (Whole <= 0)
        return 0;
    // Above this size both values are divided by 256 with rounding before Part is multiplied by
    // 100. Part 3 of Whole 4 gives 75, and any Part at or past Whole gives 100.
    if (Whole > 0xFA0000) {
        Part = (Part + 128) / 256;
        Whole = (Whole + 128) / 256;
    }
    return Part < Whole ? int(Part * 100 / Whole) : 100;
}

std::vector<std::string> NamesInOpenFolder(int Folder)
{
    std::vector<std::string> names;
    // The fresh descriptor is the one fdopendir takes over and closedir closes, so Folder stays
    // open and its own read position is not moved.
    const int copy = ::openat(Folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (copy < 0)
        return names;
    DIR* d = ::fdopendir(copy);
    if (!d) {
        ::close(copy);
        return names;
    }
    // Names come in readdir's order, and "." and ".." are not filtered out.
    while (dirent* e = ::readdir(d))
        names.emplace_back(e->d_name);
    ::closedir(d);
    return names;
}

bool FolderExists(const std::string& Path)
{
    if (Path.find_first_of("*?") != std::string::npos)
        return false;
    struct stat st;
    return ::stat(Path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void CreateFolders(const std::string& Path)
{
    if (Path.empty() || FolderExists(Path))
        return;
    // The search starts at index 1, so "/usr/x" first tries "/usr" rather than an empty prefix.
    // The last pass, with p at npos, takes the whole Path.
    for (size_t p = Path.find('/', 1);; p = Path.find('/', p + 1)) {
        std::string prefix = Path.substr(0, p);
        // EEXIST is passed over, for example when the folder appeared between the test and mkdir.
        // A file standing in the way is caught by the check after the loop.
        if (!prefix.empty() && !FolderExists(prefix) && ::mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST)
            throw EInOutError(std::string(std::strerror(errno)), errno);
        if (p == std::string::npos)
            break;
    }
    // This raises ENOTDIR when a prefix or Path itself is a regular file, whose EEXIST the loop
    // let through.
    if (!FolderExists(Path))
        throw EInOutError(std::string(std::strerror(ENOTDIR)), ENOTDIR);
}

bool WildcardMatch(const std::string& Name, const std::string& Pattern)
{
    // An empty name arises as the folder of a stored name that has no folder. It matches an empty
    // mask folder or a catch-all pattern.
    if (Name.empty())
        return Pattern.empty() || Pattern == "*" || Pattern == "*.*";
    return MatchesMask(Name, Pattern);
}

bool StoredNameMatches(const std::string& StoredName, const std::string& Mask)
{
    // Stored names are relative, so a mask that starts at a drive's or share's root is taken
    // from there.
    std::string mask = ToUpperAscii(DropDriveOrShare(WithBackslashes(Mask)));
    // Leading backslashes go. A mask made only of backslashes becomes empty, because min holds
    // npos down to the size.
    mask.erase(0, std::min(mask.size(), mask.find_first_not_of('\\')));
    std::string name = ToUpperAscii(WithBackslashes(StoredName));
    std::string maskFolder, maskFile, nameFolder, nameFile;
    SplitLast(mask, maskFolder, maskFile);
    SplitLast(name, nameFolder, nameFile);
    // "C:\docs\*.txt" has become "DOCS\*.TXT", so the name's folder must match "DOCS". A mask such
    // as "*.TXT" has no backslash and matches in any folder.
    if (mask.find('\\') != std::string::npos && !WildcardMatch(nameFolder, maskFolder))
        return false;
    return WildcardMatch(nameFile, maskFile);
}

std::string ReduceMemberName(const std::string& StoredName)
{
    std::string s = StoredName;
    std::replace(s.begin(), s.end(), '\\', '/');
    if (s.size() >= 2 && s[1] == ':' && std::isalpha(static_cast<unsigned char>(s[0])))
        s.erase(0, 2);
    // Empty parts (leading or doubled separators) and ".." go; a trailing separator stays,
    // since it marks a folder entry.
    std::string out;
    size_t start = 0;
    for (;;) {
        size_t end = s.find('/', start);
        std::string part = s.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // "C:\..\a\\b\" becomes "/../a//b/" once the drive goes; the parts "", "..", "a", "", "b",
        // "" then leave "a/b", and the trailing slash makes it "a/b/".
        if (!part.empty() && part != "..") {
            if (!out.empty())
                out += '/';
            out += part;
        }
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    // A name made only of separators gives "", with no slash added.
    if (!out.empty() && !s.empty() && s.back() == '/')
        out += '/';
    return out;
}

std::string Cp437ToUtf8(const std::string& Name)
{
    // The characters of the code page's upper half, from 0x80 on.
    static const uint16_t upper[128] = {
        0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
        0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
        0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
        0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
        0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
        0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
        0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
        0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
        0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
        0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
    };
    std::string out;
    out.reserve(Name.size());
    for (char ch : Name) {
        // Unsigned, so a byte of 0x80 or more compares as such rather than as a negative char.
        auto b = static_cast<unsigned char>(ch);
        if (b < 0x80)
            out += ch;
        else
            AppendUtf8(out, upper[b - 0x80]);
    }
    return out;
}

// mktime looks at the zone's file again on every call, a system call per member. Here the zone
// is read once; the time is the fields taken as universal time less the zone's offset there,
// accepted when it turns back into the same local fields and the offset is the same a day before
// and after. Near a change of the clocks, where a local time may be missing or there twice,
// mktime decides.
time_t DosDateTimeToTime(uint16_t date, uint16_t time)
{
    // The static's initializer runs tzset once, on the first call; C++ makes that initialization
    // thread-safe.
    static const bool zoneRead = (tzset(), true);
    (void)zoneRead;
    struct tm tm = {};
    // DOS keeps seconds halved in 5 bits, so 29 stands for 58. Minutes take 6 bits, and the hour
    // takes the top 5 bits.
    tm.tm_sec = (time & 0x1F) * 2;
    tm.tm_min = (time >> 5) & 0x3F;
    tm.tm_hour = time >> 11;
    tm.tm_mday = date & 0x1F;
    // DOS counts months from 1 and years from 1980. struct tm counts months from 0 and years from
    // 1900, hence the -1 and the +80.
    tm.tm_mon = ((date >> 5) & 0x0F) - 1;
    tm.tm_year = (date >> 9) + 80;
    tm.tm_isdst = -1;
    // timegm brings fields out of range (a month 0, a minute 63) into range as mktime does.
    struct tm fields = tm;
    // timegm works on a copy, so tm keeps the raw fields for mktime; the later comparisons use the
    // normalized copy.
    const time_t asUniversal = timegm(&fields);
    struct tm at = {}, before = {}, after = {};
    if (asUniversal != time_t(-1) && localtime_r(&asUniversal, &at)) {
        const long offset = at.tm_gmtoff;
        // In a zone steadily two hours ahead of universal time, the fields 12:00 give asUniversal
        // at 12:00 UTC and an offset of 7200, so t is 10:00 UTC, which reads back as 12:00 local.
        const time_t t = asUniversal - offset, dayBefore = t - 86400, dayAfter = t + 86400;
        if (localtime_r(&t, &at) && localtime_r(&dayBefore, &before) && localtime_r(&dayAfter, &after) &&
            at.tm_gmtoff == offset && before.tm_gmtoff == offset && after.tm_gmtoff == offset &&
            at.tm_year == fields.tm_year && at.tm_mon == fields.tm_mon && at.tm_mday == fields.tm_mday &&
            at.tm_hour == fields.tm_hour && at.tm_min == fields.tm_min && at.tm_sec == fields.tm_sec)
            return t;
    }
    // This is also the path when timegm or localtime_r fails.
    return mktime(&tm);
}
