// BMP files and packed DIBs: reading every common variant (OS/2 core and 2.x headers, the
// Windows 40-byte header and its V2..V5 extensions, 1/4/8/16/24/32 bits, RLE4, RLE8, bit fields,
// top-down rows) and writing the plain Windows form (40-byte header, colour table at offset 54).
//
// Every count, size and offset in a file is treated as hostile: sizes are computed in 64 bits,
// uncompressed pixels must lie inside the data, run-length images are capped, and every failure
// is EInvalidGraphic "Bitmap image is not valid".

#include "platform/graphics/Bitmap.h"

#include "platform/base/ByteStream.h"
#include "platform/graphics/Bmp.h"
#include "platform/graphics/PixelAccess.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

constexpr uint32_t BI_RGB = 0, BI_RLE8 = 1, BI_RLE4 = 2, BI_BITFIELDS = 3, BI_ALPHABITFIELDS = 6;
constexpr int64_t kMaxRlePixels = int64_t(1) << 28;
constexpr int kFileHeaderSize = kBmpFileHeaderSize;

[[noreturn]] void Invalid() { throw EInvalidGraphic("Bitmap image is not valid"); }

// OS/2 2.x headers are 16 to 64 bytes long, other than the Windows sizes 40, 52 and 56.
bool IsOs2Header(uint32_t headerSize)
{
    return headerSize == 12 || (headerSize != 40 && headerSize != 52 && headerSize != 56 && headerSize < 108);
}

// What the info header, its masks and its colour table say.
struct TDibInfo {
    uint32_t headerSize = 0;
    int64_t width = 0;
    int64_t height = 0; // rows, positive
    bool topDown = false;
    int bits = 0;
    uint32_t compression = BI_RGB;
    uint32_t masks[4] = {0, 0, 0, 0}; // red, green, blue, alpha
    std::vector<TPaletteEntry> table;
    int64_t tableEntries = 0; // entries the file holds (before clamping to the table's room)
    int entrySize = 4;        // 3 for OS/2 core headers
    int64_t prefixSize = 0;   // header + masks + colour table in bytes
};

// Reads and checks the info header (the headerSize bytes at p): size, depth, compression,
// and the masks and colour count of the longer Windows headers.
void ParseHeader(const uint8_t* p, int64_t avail, TDibInfo& info)
{
    ByteReader size(p, size_t(std::max<int64_t>(avail, 0)));
    info.headerSize = size.u32();
    uint32_t hs = info.headerSize;
    if (!size.ok() || hs < 12 || hs > 4096 || int64_t(hs) > avail)
        Invalid();
    // Fields are read only inside the header's own size.
    ByteReader in(p, hs);
    in.seek(4);
    int planes;
    if (hs == 12) {
        // OS/2 1.x core header: 16-bit sizes, RGB triples in the table.
        info.width = in.u16();
        info.height = in.u16();
        planes = in.u16();
        info.bits = in.u16();
        info.entrySize = 3;
    } else {
        if (hs < 16)
            Invalid();
        info.width = in.i32();
        int32_t h = in.i32();
        planes = in.u16();
        info.bits = in.u16();
        if (h < 0) {
            if (h == INT32_MIN)
                Invalid();
            info.topDown = true;
            h = -h;
        }
        info.height = h;
        if (hs >= 20)
            info.compression = in.u32_at(16);
        uint32_t clrUsed = hs >= 36 ? in.u32_at(32) : 0;
        info.tableEntries = clrUsed;
        // OS/2 2.x headers (16..64 bytes other than 40/52/56) know no bit fields; their
        // compression 3 is Huffman and 4 is RLE24, neither of which is read here.
        if (IsOs2Header(hs) && (info.compression == 3 || info.compression == 4))
            Invalid();
        if (hs >= 52) {
            info.masks[0] = in.u32_at(40);
            info.masks[1] = in.u32_at(44);
            info.masks[2] = in.u32_at(48);
        }
        if (hs >= 56)
            info.masks[3] = in.u32_at(52);
    }
    if (!in.ok())
        Invalid();
    if (planes != 1 && planes != 0)
        Invalid();
    if (info.width <= 0 || info.height <= 0)
        Invalid();
    switch (info.bits) {
    case 1:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32: break;
    default: Invalid();
    }
    switch (info.compression) {
    case BI_RGB: break;
    case BI_RLE8:
        if (info.bits != 8)
            Invalid();
        break;
    case BI_RLE4:
        if (info.bits != 4)
            Invalid();
        break;
    case BI_BITFIELDS:
    case BI_ALPHABITFIELDS:
        if (info.bits != 16 && info.bits != 32)
            Invalid();
        break;
    default: Invalid(); // JPEG or PNG inside a BMP, or unknown
    }
}

// Bytes of masks following a 40-byte header.
int64_t MaskBytes(const TDibInfo& info)
{
    if (info.headerSize != 40)
        return 0;
    if (info.compression == BI_BITFIELDS)
        return 12;
    if (info.compression == BI_ALPHABITFIELDS)
        return 16;
    return 0;
}

// Entries of the colour table the header announces.
int64_t AnnouncedEntries(const TDibInfo& info)
{
    if (info.bits <= 8) {
        int64_t full = int64_t(1) << info.bits;
        if (info.tableEntries == 0 || info.tableEntries > full)
            return full;
        return info.tableEntries;
    }
    // Deeper images may carry an optimisation table; it is skipped.
    return std::min<int64_t>(info.tableEntries, 256 * 256);
}

// Reads the bit-field masks and the colour table that follow a header; room limits the table
// (files whose pixel offset cuts the table short keep the entries that fit).
void ParseMasksAndTable(const uint8_t* p, int64_t avail, int64_t room, TDibInfo& info)
{
    int64_t pos = info.headerSize;
    int64_t maskBytes = MaskBytes(info);
    if (maskBytes > 0) {
        ByteReader in(p, size_t(std::max<int64_t>(avail, 0)));
        in.seek(uint64_t(pos));
        info.masks[0] = in.u32();
        info.masks[1] = in.u32();
        info.masks[2] = in.u32();
        if (maskBytes == 16)
            info.masks[3] = in.u32();
        if (!in.ok())
            Invalid();
        pos += maskBytes;
    }
    int64_t entries = AnnouncedEntries(info);
    int64_t fit = std::max<int64_t>(0, (std::min(avail, room) - pos) / info.entrySize);
    int64_t used = std::min(entries, fit);
    if (info.bits <= 8) {
        info.table.resize(size_t(used));
        for (int64_t i = 0; i < used; ++i) {
            const uint8_t* e = p + pos + i * info.entrySize;
            info.table[size_t(i)] = TPaletteEntry{e[2], e[1], e[0], 0};
        }
    }
    info.prefixSize = pos + used * info.entrySize;
}

TPixelFormat TargetFormat(const TDibInfo& info, bool& raw)
{
    raw = true;
    bool fields = info.compression == BI_BITFIELDS || info.compression == BI_ALPHABITFIELDS;
    switch (info.bits) {
    case 1: return pf1bit;
    case 4: return pf4bit;
    case 8: return pf8bit;
    case 24: return pf24bit;
    case 16:
        if (!fields || (info.masks[0] == 0x7C00 && info.masks[1] == 0x03E0 && info.masks[2] == 0x001F))
            return pf15bit;
        if (info.masks[0] == 0xF800 && info.masks[1] == 0x07E0 && info.masks[2] == 0x001F)
            return pf16bit;
        raw = false;
        return pf24bit;
    default:
        if (!fields || (info.masks[0] == 0xFF0000 && info.masks[1] == 0xFF00 && info.masks[2] == 0xFF &&
                        (info.masks[3] == 0 || info.masks[3] == 0xFF000000u)))
            return pf32bit;
        raw = false;
        return pf32bit;
    }
}

struct TField {
    uint32_t mask = 0;
    int shift = 0;
    uint32_t max = 0;
};

TField MakeField(uint32_t mask)
{
    TField f;
    f.mask = mask;
    if (mask == 0)
        return f;
    f.shift = std::countr_zero(mask);
    uint32_t m = mask >> f.shift;
    // Only the lowest contiguous run counts; stray higher bits are ignored.
    int width = std::countr_one(m);
    f.max = width >= 32 ? 0xFFFFFFFFu : ((1u << width) - 1);
    return f;
}

inline uint32_t Scale(uint32_t v, const TField& f)
{
    if (f.max == 0)
        return 0;
    uint32_t c = (v >> f.shift) & f.max;
    return uint32_t((uint64_t(c) * 255 + f.max / 2) / f.max);
}

void CheckSize(const TDibInfo& info)
{
    int64_t stride = DibRowBytes(info.width, info.bits);
    if (stride * info.height > (int64_t(1) << 30))
        Invalid();
}

// Uncompressed pixels from data (size bytes) into a bitmap of the target format.
void DecodeUncompressed(const TDibInfo& info, const uint8_t* data, int64_t size, TBitmap& bitmap, TPixelFormat format,
                        bool raw)
{
    int64_t stride = DibRowBytes(info.width, info.bits);
    int64_t need = stride * info.height;
    // The last row need not carry its padding.
    int64_t lastRow = (info.width * info.bits + 7) / 8;
    if (size < need - stride + lastRow)
        Invalid();
    int w = int(info.width), h = int(info.height);
    bitmap.NewImage(w, h, format, info.bits <= 8 ? CreatePalette(info.table) : nullptr, false);
    auto fileRow = [&](int y) -> const uint8_t* { // y = 0 is the top row
        int64_t index = info.topDown ? y : (h - 1 - y);
        return data + index * stride;
    };
    if (raw) {
        if (!info.topDown && size >= need) {
            std::memcpy(bitmap.Bits(), data, size_t(need));
        } else {
            for (int y = 0; y < h; ++y) {
                int64_t index = info.topDown ? y : (h - 1 - y);
                int64_t n = std::min(stride, size - index * stride);
                std::memcpy(bitmap.ScanLine(y), fileRow(y), size_t(n));
            }
        }
        if (info.bits == 32 && info.compression == BI_RGB) {
            // The fourth byte of plain 32-bit pixels is unused.
        }
        return;
    }
    TField r = MakeField(info.masks[0]), g = MakeField(info.masks[1]), b = MakeField(info.masks[2]),
           a = MakeField(info.masks[3]);
    int outBits = PixelFormatBits(format);
    for (int y = 0; y < h; ++y) {
        // The last row may lack its padding, so a row holds what is left of the data at most.
        int64_t rowStart = fileRow(y) - data;
        ByteReader src(fileRow(y), size_t(std::min(stride, size - rowStart)));
        uint8_t* dst = bitmap.ScanLine(y);
        for (int x = 0; x < w; ++x) {
            uint32_t v = info.bits == 16 ? src.u16() : src.u32();
            uint8_t B = uint8_t(Scale(v, b)), G = uint8_t(Scale(v, g)), R = uint8_t(Scale(v, r));
            if (outBits == 24) {
                dst[3 * x] = B;
                dst[3 * x + 1] = G;
                dst[3 * x + 2] = R;
            } else {
                dst[4 * x] = B;
                dst[4 * x + 1] = G;
                dst[4 * x + 2] = R;
                dst[4 * x + 3] = a.mask ? uint8_t(Scale(v, a)) : 0;
            }
        }
    }
}

// Walks a run-length stream (RLE8 or RLE4) of a picture w pixels wide and h rows high, calling
// put(x, y, index) for each pixel inside the picture (y counts rows from the first the stream
// fills, the bottom one unless the picture is top-down) and ended(y) for each row an end of line
// closes inside the picture. A stream without its end-of-bitmap mark is not valid.
template <typename Put, typename Ended>
void WalkRle(bool four, const uint8_t* data, int64_t size, int64_t w, int64_t h, Put put, Ended ended)
{
    int64_t pos = 0;
    int64_t x = 0, y = 0;
    auto pixel = [&](uint32_t v) {
        if (x < w && y < h)
            put(x, y, v);
        ++x;
    };
    for (;;) {
        if (pos + 2 > size)
            Invalid(); // ended without the end-of-bitmap mark
        int n = data[pos], c = data[pos + 1];
        pos += 2;
        if (n > 0) {
            int run = int(std::min<int64_t>(n, std::max<int64_t>(0, w - x)));
            for (int i = 0; i < run; ++i)
                pixel(four ? ((i & 1) ? (c & 0x0F) : (c >> 4)) : uint32_t(c));
            x += n - run;
            continue;
        }
        if (c == 0) { // end of line
            ended(y);
            x = 0;
            ++y;
        } else if (c == 1) { // end of bitmap
            break;
        } else if (c == 2) { // delta
            if (pos + 2 > size)
                Invalid();
            x += data[pos];
            y += data[pos + 1];
            pos += 2;
        } else { // absolute run of c pixels, padded to a word
            int64_t bytes = four ? (c + 1) / 2 : c;
            int64_t padded = (bytes + 1) & ~int64_t(1);
            if (pos + bytes > size)
                Invalid();
            for (int i = 0; i < c; ++i) {
                uint8_t byte = data[pos + (four ? i / 2 : i)];
                pixel(four ? ((i & 1) ? (byte & 0x0F) : (byte >> 4)) : byte);
            }
            pos = std::min(size, pos + padded);
        }
        if (y >= h)
            break; // everything further would lie outside the picture
    }
}

// Run-length encoded pixels (RLE8 or RLE4). Pixels the stream skips keep index 0.
//
// The picture keeps only the rows its stream fills, up to the last row in which it sets a pixel
// or ends a line: rows beyond are ones no data describes, and a stream of a few bytes that
// declares a picture of 16000 x 16000 costs one row, not 256 MB that every later step would read.
// A stream that fills its picture, as every encoder writes one, keeps it whole.
void DecodeRle(const TDibInfo& info, const uint8_t* data, int64_t size, TBitmap& bitmap)
{
    if (info.width * info.height > kMaxRlePixels)
        Invalid();
    const bool four = info.compression == BI_RLE4;
    int64_t filled = 0;
    WalkRle(
        four, data, size, info.width, info.height,
        [&](int64_t, int64_t y, uint32_t) { filled = std::max(filled, y + 1); },
        [&](int64_t y) { filled = std::max(filled, y + 1); });
    const int w = int(info.width), h = int(std::max<int64_t>(filled, 1));
    bitmap.NewImage(w, h, four ? pf4bit : pf8bit, CreatePalette(info.table), false);
    const int bits = four ? 4 : 8;
    WalkRle(
        four, data, size, w, h,
        [&](int64_t x, int64_t y, uint32_t v) {
            int row = info.topDown ? int(y) : h - 1 - int(y);
            WritePixelValue(bitmap.ScanLine(row), int(x), bits, v);
        },
        [](int64_t) {});
}

void DecodePixels(const TDibInfo& info, const uint8_t* data, int64_t size, TBitmap& bitmap)
{
    CheckSize(info);
    if (info.compression == BI_RLE8 || info.compression == BI_RLE4) {
        DecodeRle(info, data, size, bitmap);
        return;
    }
    bool raw;
    TPixelFormat format = TargetFormat(info, raw);
    DecodeUncompressed(info, data, size, bitmap, format, raw);
}

int64_t StreamRemaining(TStream& stream)
{
    int64_t pos = stream.Position();
    int64_t size = stream.Size();
    return size > pos ? size - pos : 0;
}

} // namespace

void ReadBmp(TStream& stream, TBitmap& bitmap, const uint8_t* resident)
{
    int64_t base = stream.Position();
    int64_t total = StreamRemaining(stream);
    uint8_t fileHeader[kFileHeaderSize];
    if (total < kFileHeaderSize + 12 || stream.Read(fileHeader, kFileHeaderSize) != kFileHeaderSize)
        Invalid();
    if (fileHeader[0] != 'B' || fileHeader[1] != 'M')
        Invalid();
    uint32_t offBits = ByteReader(fileHeader, kFileHeaderSize).u32_at(10);

    // The header, then as much more as masks and a full colour table can take.
    uint8_t sizeBytes[4];
    if (stream.Read(sizeBytes, 4) != 4)
        Invalid();
    uint32_t headerSize = ByteReader(sizeBytes, 4).u32();
    if (headerSize < 12 || headerSize > 4096 || int64_t(headerSize) > total - kFileHeaderSize)
        Invalid();
    int64_t prefixMax = std::min<int64_t>(total - kFileHeaderSize, int64_t(headerSize) + 16 + 256 * 4);
    std::vector<uint8_t> prefix(static_cast<size_t>(prefixMax));
    std::memcpy(prefix.data(), sizeBytes, 4);
    if (stream.Read(prefix.data() + 4, prefixMax - 4) != prefixMax - 4)
        Invalid();

    TDibInfo info;
    ParseHeader(prefix.data(), prefixMax, info);
    // The pixel offset, when it is sane, bounds the colour table and says where the pixels are.
    int64_t minOffset = kFileHeaderSize + int64_t(info.headerSize) + MaskBytes(info);
    bool offsetValid = offBits >= minOffset && int64_t(offBits) < total;
    int64_t room = offsetValid ? int64_t(offBits) - kFileHeaderSize : prefixMax;
    ParseMasksAndTable(prefix.data(), prefixMax, room, info);
    int64_t pixelOffset = offsetValid ? int64_t(offBits) : kFileHeaderSize + info.prefixSize;
    int64_t available = total - pixelOffset;
    if (available <= 0)
        Invalid();
    CheckSize(info);

    stream.SetPosition(base + pixelOffset);
    bool raw;
    TPixelFormat format = TargetFormat(info, raw);
    bool rle = info.compression == BI_RLE8 || info.compression == BI_RLE4;
    int64_t stride = DibRowBytes(info.width, info.bits);
    if (!rle && raw && !info.topDown && available >= stride * info.height) {
        // The common case: the file's rows are the bitmap's rows; read them in place.
        HPALETTE palette = info.bits <= 8 ? CreatePalette(info.table) : nullptr;
        if (resident) {
            bitmap.NewResidentImage(int(info.width), int(info.height), format, std::move(palette),
                                    resident + base + pixelOffset);
        } else {
            bitmap.NewImage(int(info.width), int(info.height), format, std::move(palette), false);
            stream.ReadBuffer(bitmap.Bits(), stride * info.height);
        }
        stream.SetPosition(base + pixelOffset + stride * info.height);
        return;
    }
    int64_t want = rle ? available : std::min(available, stride * info.height);
    std::vector<uint8_t> data(static_cast<size_t>(want));
    stream.ReadBuffer(data.data(), want);
    DecodePixels(info, data.data(), want, bitmap);
}

void ReadDib(const uint8_t* data, int64_t size, TBitmap& bitmap, int64_t bitsOffset)
{
    if (data == nullptr || size < 12)
        Invalid();
    TDibInfo info;
    ParseHeader(data, size, info);
    int64_t room = bitsOffset >= 0 ? std::min(bitsOffset, size) : size;
    ParseMasksAndTable(data, size, room, info);
    int64_t start = bitsOffset >= 0 ? bitsOffset : info.prefixSize;
    if (start < int64_t(info.headerSize))
        Invalid();
    if (start >= size)
        Invalid();
    DecodePixels(info, data + start, size - start, bitmap);
}

std::optional<TBmpFacts> ReadBmpFacts(TStream& stream)
{
    // The file header and the longest part of an info header that the facts come from.
    uint8_t head[kFileHeaderSize + 36];
    int64_t got = stream.Read(head, sizeof head);
    ByteReader in(head, size_t(std::max<int64_t>(got, 0)));
    if (in.u8() != 'B' || in.u8() != 'M')
        return std::nullopt;
    TBmpFacts facts;
    facts.FileSize = in.u32();
    in.seek(kFileHeaderSize);
    facts.HeaderSize = in.u32();
    if (!in.ok() || facts.HeaderSize < 12 || facts.HeaderSize > 4096)
        return std::nullopt;
    facts.Os2 = IsOs2Header(facts.HeaderSize);
    if (facts.HeaderSize == 12) {
        facts.Width = in.u16();
        facts.Height = in.u16();
        in.skip(2); // planes
        facts.BitCount = in.u16();
    } else {
        facts.Width = in.i32();
        int32_t height = in.i32();
        in.skip(2); // planes
        facts.BitCount = in.u16();
        if (height < 0) {
            facts.TopDown = true;
            height = height == INT32_MIN ? INT32_MAX : -height;
        }
        facts.Height = height;
        if (facts.HeaderSize >= 20)
            facts.Compression = in.u32();
        if (facts.HeaderSize >= 36)
            facts.ColorsUsed = in.u32_at(kFileHeaderSize + 32);
    }
    if (!in.ok())
        return std::nullopt;
    return facts;
}

void WriteBmpFileHeader(ByteWriter& out, uint32_t fileSize, uint32_t pixelOffset)
{
    out.u8('B'); // bfType
    out.u8('M');
    out.u32(fileSize);    // bfSize
    out.u16(0);           // bfReserved1
    out.u16(0);           // bfReserved2
    out.u32(pixelOffset); // bfOffBits
}

void WriteBmpInfoHeader(ByteWriter& out, const TBmpInfoFields& f)
{
    out.u32(kBmpInfoHeaderSize); // biSize
    out.i32(f.Width);            // biWidth
    out.i32(f.Height);           // biHeight: positive, rows bottom-up
    out.u16(1);                  // biPlanes
    out.u16(f.BitCount);         // biBitCount
    out.u32(f.Compression);      // biCompression
    out.u32(f.SizeImage);        // biSizeImage
    out.u32(0);                  // biXPelsPerMeter
    out.u32(0);                  // biYPelsPerMeter
    out.u32(f.ColorsUsed);       // biClrUsed
    out.u32(f.ColorsImportant);  // biClrImportant
}

namespace {

void AppendInfo(ByteWriter& out, const TBitmap& bitmap)
{
    int bits = bitmap.BitsPerPixel();
    TBmpInfoFields fields;
    fields.Width = bitmap.Width();
    fields.Height = bitmap.Height();
    fields.BitCount = uint16_t(bits == 15 ? 16 : bits);
    fields.Compression = bits == 16 ? BI_BITFIELDS : BI_RGB;
    fields.SizeImage = uint32_t(bitmap.ImageSize());
    WriteBmpInfoHeader(out, fields); // the full colour table: biClrUsed 0
    if (bits == 16) {
        out.u32(0xF800); // red mask
        out.u32(0x07E0); // green mask
        out.u32(0x001F); // blue mask
    }
    for (const TRGBQuad& q : bitmap.ColorTable()) {
        out.u8(q.rgbBlue);
        out.u8(q.rgbGreen);
        out.u8(q.rgbRed);
        out.u8(0);
    }
}

} // namespace

std::vector<uint8_t> WriteDib(const TBitmap& bitmap)
{
    ByteWriter out;
    AppendInfo(out, bitmap);
    out.raw(bitmap.Bits(), size_t(bitmap.ImageSize()));
    return std::move(out.bytes());
}

void WriteBmp(TStream& stream, const TBitmap& bitmap)
{
    if (bitmap.Empty())
        return; // an empty bitmap writes nothing, as the class library does
    ByteWriter info;
    AppendInfo(info, bitmap);
    uint32_t offBits = uint32_t(kFileHeaderSize + info.size());
    uint64_t fileSize = uint64_t(offBits) + uint64_t(bitmap.ImageSize());
    ByteWriter header;
    WriteBmpFileHeader(header, uint32_t(fileSize), offBits);
    // The whole file's room at once: a large picture written over an older file of the same
    // name then costs the file system no piecemeal allocation, and a full disk fails before the
    // first byte.
    stream.Reserve(stream.Position() + int64_t(fileSize));
    stream.WriteBuffer(header.bytes().data(), int64_t(header.size()));
    stream.WriteBuffer(info.bytes().data(), int64_t(info.size()));
    stream.WriteBuffer(bitmap.Bits(), bitmap.ImageSize());
}
