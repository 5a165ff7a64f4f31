#include "installer/ShellLink.h"

#include "platform/base/ByteStream.h"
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

void putU64(ByteWriter& out, uint64_t v)
{
    out.u32(uint32_t(v));
    out.u32(uint32_t(v >> 32));
}

// Seconds since 1970 as a FILETIME (100-ns units since 1601).
uint64_t fileTime(int64_t seconds, long nanoseconds)
{
    if (seconds < -11644473600LL)
        return 0;
    return uint64_t(seconds + 11644473600LL) * 10000000ULL + uint64_t(nanoseconds / 100);
}

void putUnicode(ByteWriter& out, const std::u16string& s, bool terminated)
{
    for (char16_t c : s)
        out.u16(uint16_t(c));
    if (terminated)
        out.u16(0);
}

// One StringData entry: a count of characters, then the UTF-16 characters, no terminator.
void putStringData(ByteWriter& out, const std::string& text)
{
    std::u16string s = Utf8ToUtf16(text);
    if (s.size() > 0xFFFF)
        s.resize(0xFFFF);
    out.u16(uint16_t(s.size()));
    putUnicode(out, s, false);
}

// The link information: a fixed volume and the local path of the target. The system code
// page's copy keeps ASCII and shows "?" for anything else; a path that is not plain ASCII also
// gets the optional Unicode copy, which holds it exactly.
void putLinkInfo(ByteWriter& out, const std::string& windowsPath)
{
    const std::u16string wide = Utf8ToUtf16(windowsPath);
    bool unicode = false;
    for (char16_t c : wide)
        unicode = unicode || c >= 0x80;
    const uint32_t headerSize = unicode ? 0x24 : 0x1C;

    const size_t start = out.size();
    auto offset = [&] { return uint32_t(out.size() - start); };
    out.u32(0);                        // LinkInfoSize, set below
    out.u32(headerSize);               // LinkInfoHeaderSize
    out.u32(VolumeIDAndLocalBasePath); // LinkInfoFlags
    out.u32(headerSize);               // VolumeIDOffset: the volume follows the header
    out.u32(0);                        // LocalBasePathOffset, set below
    out.u32(0);                        // CommonNetworkRelativeLinkOffset: none
    out.u32(0);                        // CommonPathSuffixOffset, set below
    if (unicode) {
        out.u32(0); // LocalBasePathOffsetUnicode, set below
        out.u32(0); // CommonPathSuffixOffsetUnicode, set below
    }

    out.u32(17);          // VolumeIDSize
    out.u32(DriveFixed);  // DriveType
    out.u32(DriveSerial); // DriveSerialNumber
    out.u32(0x10);        // VolumeLabelOffset
    out.u8(0);            // an empty volume label

    out.put_u32_at(start + 16, offset());
    for (char16_t c : wide)
        out.u8(c < 0x80 ? uint8_t(c) : uint8_t('?'));
    out.u8(0);
    out.put_u32_at(start + 24, offset());
    out.u8(0); // an empty common path suffix
    if (unicode) {
        out.put_u32_at(start + 28, offset());
        putUnicode(out, wide, true);
        out.put_u32_at(start + 32, offset());
        out.u16(0);
    }
    out.put_u32_at(start, offset());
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
        created = written; // the host keeps no creation time; the last change stands in
    }

    static const uint8_t LinkCLSID[16] = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                          0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
    ByteWriter out;
    out.u32(0x4C);          // HeaderSize
    out.raw(LinkCLSID, 16); // LinkCLSID
    out.u32(flags);         // LinkFlags
    out.u32(attributes);    // FileAttributes
    putU64(out, created);   // CreationTime
    putU64(out, accessed);  // AccessTime
    putU64(out, written);   // WriteTime
    out.u32(size);          // FileSize
    out.u32(0);             // IconIndex
    out.u32(1);             // ShowCommand: SW_SHOWNORMAL
    out.u16(0);             // HotKey
    out.u16(0);             // Reserved1
    out.u32(0);             // Reserved2
    out.u32(0);             // Reserved3

    putLinkInfo(out, HostPathToWindows(Link.Path));
    if (!Link.Description.empty())
        putStringData(out, Link.Description); // NAME_STRING
    if (!Link.WorkingDirectory.empty())
        putStringData(out, HostPathToWindows(Link.WorkingDirectory)); // WORKING_DIR
    out.u32(0);                                                       // TerminalBlock
    return std::string(out.bytes().begin(), out.bytes().end());
}

bool SaveShellLink(const TShellLink& Link, const std::string& LinkPath)
{
    return ReplaceFile(LinkPath, ShellLinkBytes(Link), 0644);
}
