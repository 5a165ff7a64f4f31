#include "installer/ShellLink.h"

#include "platform/graphics/MetafileBytes.h"
#include "platform/system/SharedFile.h"
#include "platform/system/WindowsInstall.h"

#include <cstdint>
#include <sys/stat.h>

namespace {

// Link flags of the header.
constexpr uint32_t HasLinkInfo = 0x00000002;
constexpr uint32_t HasName = 0x00000004;
constexpr uint32_t HasWorkingDir = 0x00000010;
constexpr uint32_t IsUnicode = 0x00000080;

constexpr uint32_t FileAttributeDirectory = 0x10;
constexpr uint32_t FileAttributeArchive = 0x20;

constexpr uint32_t VolumeIDAndLocalBasePath = 0x1;
constexpr uint32_t DriveFixed = 3;

// The serial number every link names for the emulated drives; Windows reads it only to
// tell volumes apart.
constexpr uint32_t DriveSerial = 0x4D525654;

void putU16(std::string& out, uint16_t v)
{
    out += char(v & 0xFF);
    out += char(v >> 8);
}

void putU32(std::string& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out += char((v >> (8 * i)) & 0xFF);
}

void putU64(std::string& out, uint64_t v)
{
    putU32(out, uint32_t(v));
    putU32(out, uint32_t(v >> 32));
}

void setU32(std::string& out, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
}

// Seconds since 1970 as a FILETIME (100-ns units since 1601).
uint64_t fileTime(int64_t seconds, long nanoseconds)
{
    if (seconds < -11644473600LL)
        return 0;
    return uint64_t(seconds + 11644473600LL) * 10000000ULL + uint64_t(nanoseconds / 100);
}

bool isAscii(const std::string& s)
{
    for (unsigned char c : s)
        if (c >= 0x80)
            return false;
    return true;
}

// The system code page's form of a path: ASCII stays, anything else becomes "?" (the
// Unicode copy beside it holds the exact path).
std::string ansiOf(const std::u16string& s)
{
    std::string out;
    for (char16_t c : s)
        out += c < 0x80 ? char(c) : '?';
    return out;
}

void putUnicode(std::string& out, const std::u16string& s, bool terminated)
{
    for (char16_t c : s)
        putU16(out, uint16_t(c));
    if (terminated)
        putU16(out, 0);
}

// One StringData entry: a count of characters, then the UTF-16 characters, no terminator.
void putStringData(std::string& out, const std::string& text)
{
    std::u16string s = Utf8ToUtf16(text);
    if (s.size() > 0xFFFF)
        s.resize(0xFFFF);
    putU16(out, uint16_t(s.size()));
    putUnicode(out, s, false);
}

// The link information: a fixed volume and the local path of the target. A path that is not
// plain ASCII gets the optional Unicode copy.
std::string linkInfo(const std::string& windowsPath)
{
    std::u16string wide = Utf8ToUtf16(windowsPath);
    const bool unicode = !isAscii(windowsPath);
    const uint32_t headerSize = unicode ? 0x24 : 0x1C;

    std::string volume;
    putU32(volume, 0);             // VolumeIDSize, set below
    putU32(volume, DriveFixed);    // DriveType
    putU32(volume, DriveSerial);   // DriveSerialNumber
    putU32(volume, 0x10);          // VolumeLabelOffset
    volume += '\0';                // an empty volume label
    setU32(volume, 0, uint32_t(volume.size()));

    std::string body;
    const uint32_t volumeOffset = headerSize;
    body += volume;
    const uint32_t basePathOffset = headerSize + uint32_t(body.size());
    body += ansiOf(wide);
    body += '\0';
    const uint32_t suffixOffset = headerSize + uint32_t(body.size());
    body += '\0';                  // an empty common path suffix
    uint32_t basePathUnicodeOffset = 0, suffixUnicodeOffset = 0;
    if (unicode) {
        basePathUnicodeOffset = headerSize + uint32_t(body.size());
        putUnicode(body, wide, true);
        suffixUnicodeOffset = headerSize + uint32_t(body.size());
        putU16(body, 0);
    }

    std::string info;
    putU32(info, headerSize + uint32_t(body.size()));   // LinkInfoSize
    putU32(info, headerSize);                           // LinkInfoHeaderSize
    putU32(info, VolumeIDAndLocalBasePath);             // LinkInfoFlags
    putU32(info, volumeOffset);                         // VolumeIDOffset
    putU32(info, basePathOffset);                       // LocalBasePathOffset
    putU32(info, 0);                                    // CommonNetworkRelativeLinkOffset
    putU32(info, suffixOffset);                         // CommonPathSuffixOffset
    if (unicode) {
        putU32(info, basePathUnicodeOffset);            // LocalBasePathOffsetUnicode
        putU32(info, suffixUnicodeOffset);              // CommonPathSuffixOffsetUnicode
    }
    return info + body;
}

} // namespace

std::string ShellLinkBytes(const TShellLink& Link)
{
    uint32_t flags = HasLinkInfo | IsUnicode;
    if (!Link.Description.empty())
        flags |= HasName;
    if (!Link.WorkingDirectory.empty())
        flags |= HasWorkingDir;

    uint32_t attributes = 0, size = 0;
    uint64_t created = 0, accessed = 0, written = 0;
    struct stat st;
    if (::stat(Link.Path.c_str(), &st) == 0) {
        attributes = S_ISDIR(st.st_mode) ? FileAttributeDirectory : FileAttributeArchive;
        size = S_ISDIR(st.st_mode) ? 0 : uint32_t(uint64_t(st.st_size) & 0xFFFFFFFFu);
        written = fileTime(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
        accessed = fileTime(st.st_atim.tv_sec, st.st_atim.tv_nsec);
        created = written;   // the host keeps no creation time; the last change stands in
    }

    static const unsigned char LinkCLSID[16] = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
    std::string out;
    putU32(out, 0x4C);                                          // HeaderSize
    out.append(reinterpret_cast<const char*>(LinkCLSID), 16);   // LinkCLSID
    putU32(out, flags);                                         // LinkFlags
    putU32(out, attributes);                                    // FileAttributes
    putU64(out, created);                                       // CreationTime
    putU64(out, accessed);                                      // AccessTime
    putU64(out, written);                                       // WriteTime
    putU32(out, size);                                          // FileSize
    putU32(out, 0);                                             // IconIndex
    putU32(out, 1);                                             // ShowCommand: SW_SHOWNORMAL
    putU16(out, 0);                                             // HotKey
    putU16(out, 0);                                             // Reserved1
    putU32(out, 0);                                             // Reserved2
    putU32(out, 0);                                             // Reserved3

    out += linkInfo(HostPathToWindows(Link.Path));
    if (!Link.Description.empty())
        putStringData(out, Link.Description);                   // NAME_STRING
    if (!Link.WorkingDirectory.empty())
        putStringData(out, HostPathToWindows(Link.WorkingDirectory));   // WORKING_DIR
    putU32(out, 0);                                             // TerminalBlock
    return out;
}

bool SaveShellLink(const TShellLink& Link, const std::string& LinkPath)
{
    return ReplaceFile(LinkPath, ShellLinkBytes(Link), 0644);
}
