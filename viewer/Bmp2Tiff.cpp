#include "viewer/Bmp2Tiff.h"

#include "platform/base/Exceptions.h"
#include "platform/base/FileUtils.h"
#include "platform/ui/ExtCtrls.h"

#include <cstdio>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

// Field types of a directory entry.
constexpr uint16_t ASCII = 2, SHORT = 3, LONG = 4, RATIONAL = 5;

// The blocks every kind writes beside its pixels.
constexpr uint32_t ResolutionNumerator = 877, ResolutionDenominator = 10;
constexpr char Software[] = "Zorpa soft";
constexpr uint32_t SoftwareLength = sizeof Software - 1; // written without its zero byte

struct TEntry {
    uint16_t Tag;
    uint16_t Type;
    uint32_t Count;
    uint32_t Value; // the value itself when it fits 4 bytes, else the offset of its block
};

enum TKind { tkBilevel, tkPalette, tkRgb };

void WriteEntries(TStream& stream, const std::vector<TEntry>& entries)
{
    stream.WriteWord(uint16_t(entries.size()));
    for (const TEntry& e : entries) {
        stream.WriteWord(e.Tag);
        stream.WriteWord(e.Type);
        stream.WriteDWord(e.Count);
        stream.WriteDWord(e.Value);
    }
    stream.WriteDWord(0); // no next directory
}

void WriteRational(TStream& stream)
{
    stream.WriteDWord(ResolutionNumerator);
    stream.WriteDWord(ResolutionDenominator);
}

// Width and height are SHORT where they fit, LONG above 65535.
TEntry SizeEntry(uint16_t tag, int value) { return {tag, uint16_t(value > 65535 ? LONG : SHORT), 1, uint32_t(value)}; }

// True for a 1-bit colour table that holds white at index 0 and black at index 1; such a
// bitmap is written as WhiteIsZero so that its pixels keep their colours.
bool WhiteThenBlack(const std::vector<TRGBQuad>& table)
{
    if (table.size() < 2)
        return false;
    auto is = [](const TRGBQuad& q, uint8_t v) { return q.rgbRed == v && q.rgbGreen == v && q.rgbBlue == v; };
    return is(table[0], 255) && is(table[1], 0);
}

} // namespace

void WriteTiffToStream(TStream& Stream, const TBitmap& Bitmap)
{
    if (Bitmap.Empty())
        throw EInvalidGraphic("Cannot save an empty bitmap as TIFF");
    // 15- and 16-bit pixels have no place in the layouts: they are written as 24 bits.
    std::unique_ptr<TBitmap> widened;
    const TBitmap* source = &Bitmap;
    int bits = Bitmap.BitsPerPixel();
    if (bits == 15 || bits == 16) {
        widened = std::make_unique<TBitmap>();
        widened->Assign(&Bitmap);
        widened->SetPixelFormat(pf24bit);
        source = widened.get();
        bits = 24;
    }
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32)
        throw EInvalidGraphic("Cannot save a bitmap of this pixel format as TIFF");

    const int width = source->Width(), height = source->Height();
    const TKind kind = bits == 1 ? tkBilevel : bits <= 8 ? tkPalette : tkRgb;
    // Useful bytes of a row: every column is kept.
    const uint64_t rowBytes = kind == tkRgb ? uint64_t(width) * 3 : (uint64_t(width) * bits + 7) / 8;
    const uint64_t dataBytes = rowBytes * uint64_t(height);
    const uint32_t colors = kind == tkPalette ? 1u << bits : 0;
    const uint64_t mapBytes = uint64_t(colors) * 6;
    // Offsets are 32-bit: the whole file must stay below 4 GiB.
    if (dataBytes + mapBytes + 256 > 0xFFFFFFFFull)
        throw EInvalidGraphic("Bitmap too large for a TIFF file");

    // Block offsets in file order, known before anything is written.
    uint32_t xres = 0, yres = 0, soft = 0, data = 0, bitsBlock = 0, map = 0, ifd = 0;
    switch (kind) {
    case tkBilevel:
        data = 8;
        xres = uint32_t(data + dataBytes);
        yres = xres + 8;
        soft = yres + 8;
        ifd = soft + SoftwareLength;
        break;
    case tkPalette:
        map = 8;
        xres = uint32_t(map + mapBytes);
        yres = xres + 8;
        soft = yres + 8;
        data = soft + SoftwareLength;
        ifd = uint32_t(data + dataBytes);
        break;
    case tkRgb:
        xres = 8;
        yres = 16;
        bitsBlock = 24;
        soft = 30;
        data = 40;
        ifd = uint32_t(data + dataBytes);
        break;
    }

    std::vector<TRGBQuad> table = source->ColorTable();
    const uint16_t photometric = kind == tkRgb ? 2 : kind == tkPalette ? 3 : WhiteThenBlack(table) ? 0 : 1;

    std::vector<TEntry> entries;
    entries.push_back({254, LONG, 1, 0});
    entries.push_back(SizeEntry(256, width));
    entries.push_back(SizeEntry(257, height));
    if (kind == tkRgb)
        entries.push_back({258, SHORT, 3, bitsBlock});
    else
        entries.push_back({258, SHORT, 1, uint32_t(bits)});
    entries.push_back({259, SHORT, 1, 1});
    entries.push_back({262, SHORT, 1, photometric});
    entries.push_back({273, LONG, 1, data});
    entries.push_back({277, SHORT, 1, kind == tkRgb ? 3u : 1u});
    entries.push_back({278, LONG, 1, uint32_t(height)});
    entries.push_back({279, LONG, 1, uint32_t(dataBytes)});
    entries.push_back({282, RATIONAL, 1, xres});
    entries.push_back({283, RATIONAL, 1, yres});
    if (kind == tkRgb)
        entries.push_back({284, SHORT, 1, 1});
    entries.push_back({296, SHORT, 1, 2});
    entries.push_back({305, ASCII, SoftwareLength, soft});
    if (kind == tkPalette)
        entries.push_back({320, SHORT, colors * 3, map});

    // Header: little-endian, version 42, the directory's offset.
    Stream.WriteBuffer("II", 2);
    Stream.WriteWord(42);
    Stream.WriteDWord(ifd);

    auto writeRows = [&] {
        std::vector<uint8_t> row(size_t(rowBytes) + 4);
        for (int y = 0; y < height; ++y) {
            const uint8_t* in = source->ScanLine(y); // top row first
            if (kind != tkRgb) {
                Stream.WriteBuffer(in, int64_t(rowBytes));
                continue;
            }
            // Blue and red exchanged; of 32-bit pixels the fourth byte is dropped.
            const int step = bits / 8;
            uint8_t* out = row.data();
            for (int x = 0; x < width; ++x, in += step, out += 3) {
                out[0] = in[2];
                out[1] = in[1];
                out[2] = in[0];
            }
            Stream.WriteBuffer(row.data(), int64_t(rowBytes));
        }
    };
    auto writeResolutionsAndSoftware = [&] {
        WriteRational(Stream);
        WriteRational(Stream);
        if (kind == tkRgb) {
            for (int i = 0; i < 3; ++i)
                Stream.WriteWord(8);
        }
        Stream.WriteBuffer(Software, SoftwareLength);
    };

    switch (kind) {
    case tkBilevel:
        writeRows();
        writeResolutionsAndSoftware();
        break;
    case tkPalette: {
        // All reds, then all greens, then all blues; each component in the high byte.
        std::vector<uint8_t> colorMap(size_t(mapBytes), 0);
        for (uint32_t i = 0; i < colors && i < table.size(); ++i) {
            colorMap[2 * i + 1] = table[i].rgbRed;
            colorMap[2 * (colors + i) + 1] = table[i].rgbGreen;
            colorMap[2 * (2 * colors + i) + 1] = table[i].rgbBlue;
        }
        Stream.WriteBuffer(colorMap.data(), int64_t(colorMap.size()));
        writeResolutionsAndSoftware();
        writeRows();
        break;
    }
    case tkRgb:
        writeResolutionsAndSoftware();
        writeRows();
        break;
    }
    WriteEntries(Stream, entries);
}

void WriteTiffToFile(const std::string& FileName, const TBitmap& Bitmap)
{
    if (Bitmap.Empty())
        throw EInvalidGraphic("Cannot save an empty bitmap as TIFF");
    // Written beside the target and renamed over it only when complete, so a failed write
    // never leaves an empty or partial file where the user's file was.
    std::string target = ResolvePathCase(FileName);
    std::string temp = target + ".~" + std::to_string(getpid()) + ".tmp";
    try {
        {
            TFileStream stream(temp, fmCreate);
            WriteTiffToStream(stream, Bitmap);
        }
        if (std::rename(temp.c_str(), target.c_str()) != 0)
            throw EFCreateError("Cannot create file " + FileName);
    } catch (...) {
        std::remove(temp.c_str());
        throw;
    }
}

void SaveAsTiff(TImage* Image, const std::string& FileName)
{
    TGraphic* graphic = Image->Picture().Graphic();
    auto* bitmap = dynamic_cast<TBitmap*>(graphic);
    if (!bitmap)
        throw EInvalidGraphic("The picture holds no bitmap");
    WriteTiffToFile(FileName, *bitmap);
}
