#include "tiffconv/Readtiff.h"

#include "platform/base/Exceptions.h"
#include "platform/base/Streams.h"
#include "platform/graphics/RgbOrder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

std::array<uint16_t, 256> PaletteRed;
std::array<uint16_t, 256> PaletteGreen;
std::array<uint16_t, 256> PaletteBlue;

namespace {

TTiffMessageHandler messageHandler;

const char* const kImageData = "Error reading image data";

// Rows that are read to be put elsewhere go through a buffer of this size, small enough to
// stay in the processor's cache until they are in their places.
constexpr int64_t kPieceBytes = 128 * 1024;

// The tag's value, or the message naming the tag when it is missing.
bool GetTag(const TGraphictiff& ifd, uint16_t tag, const char* name, uint32_t& value)
{
    const TTiffEntry* e = ifd.FindEntry(tag);
    if (!e) {
        TiffMessage(std::string("Error reading tag ") + name);
        return false;
    }
    value = e->Value;
    return true;
}

bool GetSize(const TGraphictiff& ifd, uint32_t& width, uint32_t& height)
{
    return GetTag(ifd, tagImageWidth, "Image Width", width) && GetTag(ifd, tagImageLength, "Image Height", height);
}

bool CheckUncompressed(const TGraphictiff& ifd, const char* compressedMessage)
{
    uint32_t compression;
    if (!GetTag(ifd, tagCompression, "Compression", compression))
        return false;
    if (compression != 1) {
        TiffMessage(compressedMessage);
        return false;
    }
    return true;
}

// The samples of a pixel and their layout. The readers take pixels of one grey sample or of
// three colour samples stored together; extra samples (alpha) and separate planes would be
// read as the wrong pixels, so such images are refused.
uint32_t SamplesPerPixel(const TGraphictiff& ifd, uint32_t absent)
{
    const TTiffEntry* e = ifd.FindEntry(tagSamplesPerPixel);
    return e ? e->Value : absent;
}

bool SeparatePlanes(const TGraphictiff& ifd)
{
    const TTiffEntry* e = ifd.FindEntry(tagPlanarConfiguration);
    return e && e->Value == 2;
}

// Values the converter reads as 16-bit numbers whatever type the entry claims.
TTiffEntry AsShorts(const TTiffEntry& e)
{
    TTiffEntry s = e;
    s.Type = ttShort;
    return s;
}

// The common tail of every reader: the picture of `bitsPerPixel` bits a pixel, once its strips
// are known to lie in the file and to hold all its rows.
void ReadImageData(const TGraphictiff& ifd, uint32_t width, uint32_t height, int bitsPerPixel, bool rgb,
                   TTiffPictures& results)
{
    // The bitmap holds 16-bit sizes; anything else cannot be shown and is not read.
    if (width == 0 || height == 0 || width > 0xFFFF || height > 0xFFFF) {
        TiffMessage(kImageData);
        return;
    }
    // Fax programs store 1-bit rows with the leftmost pixel in the lowest bit (FillOrder 2);
    // their bytes are turned round as they are read. For deeper samples the order of the bits
    // inside a sample is not settled, and other values are not defined: such pictures would
    // come out wrong and are not read.
    const TTiffEntry* fillOrder = ifd.FindEntry(tagFillOrder);
    const bool lowBitFirst = fillOrder && fillOrder->Value == 2;
    if (fillOrder && fillOrder->Value != 1 && !(lowBitFirst && bitsPerPixel == 1)) {
        TiffMessage(kImageData);
        return;
    }
    const TTiffEntry* rowsPerStrip = ifd.FindEntry(tagRowsPerStrip);
    if (rowsPerStrip && rowsPerStrip->Value == 0) {
        TiffMessage(kImageData);
        return;
    }
    if (!ifd.HasStripTable()) {
        TiffMessage(kImageData);
        return;
    }
    TTiffPicture picture;
    const int64_t fileSize = ifd.Owner->FileSize();
    int64_t total = 0;
    for (int i = 0; i < ifd.GetStripCount(); ++i) {
        const TTiffStrip* s = ifd.GetStrip(i);
        if (int64_t(s->Offset) + int64_t(s->ByteCount) > fileSize) {
            TiffMessage(kImageData);
            return;
        }
        picture.Strips.push_back(*s);
        picture.StripStarts.push_back(total);
        total += s->ByteCount;
    }
    // Strips may overlap, but together they can never be more than the file holds; and the
    // rows follow from the width, so the strips must hold all of them.
    const int64_t rowBytes = (int64_t(width) * bitsPerPixel + 7) / 8;
    if (total > fileSize || total < rowBytes * int64_t(height)) {
        TiffMessage(kImageData);
        return;
    }
    // A bitmap file counts its size in 32 bits.
    const int64_t stride = TDibBitmap::RowStride(int(width), bitsPerPixel);
    const bool depthOk = bitsPerPixel == 1 || bitsPerPixel == 4 || bitsPerPixel == 8 || bitsPerPixel == 24;
    if (!depthOk || stride * int64_t(height) + 14 + 40 + 1024 > int64_t(0xFFFFFFFF)) {
        TiffMessage("Out Of Memory ");
        results.emplace_back();
        return;
    }
    picture.Width = int(width);
    picture.Height = int(height);
    picture.BitCount = bitsPerPixel;
    picture.Rgb = rgb;
    picture.LowBitFirst = lowBitFirst;
    for (size_t i = 0; i < 256; ++i)
        picture.Colors[i] = TRgbQuad{uint8_t(PaletteBlue[i]), uint8_t(PaletteGreen[i]), uint8_t(PaletteRed[i]), 0};
    results.push_back(std::move(picture));
}

// Bytes [at, at + count) of the strips taken one after the other; false after a short read.
// Pieces of neighbouring strips that follow each other in the file are read in one go: a
// picture stored a row a strip would otherwise cost a seek and a read for every row.
bool ReadStripBytes(TFileStream& file, const TTiffPicture& picture, int64_t at, int64_t count, uint8_t* out)
{
    const std::vector<int64_t>& starts = picture.StripStarts;
    int64_t runAt = 0, runBytes = 0;
    uint8_t* runOut = out;
    auto readRun = [&] {
        if (runBytes == 0)
            return true;
        file.SetPosition(runAt);
        return file.Read(runOut, runBytes) == runBytes;
    };
    size_t i = size_t(std::upper_bound(starts.begin(), starts.end(), at) - starts.begin());
    for (i = i ? i - 1 : 0; count > 0 && i < picture.Strips.size(); ++i) {
        const TTiffStrip& s = picture.Strips[i];
        const int64_t end = starts[i] + s.ByteCount;
        if (at < end) {
            const int64_t n = std::min(count, end - at);
            const int64_t from = int64_t(s.Offset) + (at - starts[i]);
            if (runBytes > 0 && runAt + runBytes == from) {
                runBytes += n;
            } else {
                if (!readRun())
                    return false;
                runAt = from;
                runBytes = n;
                runOut = out;
            }
            out += n;
            at += n;
            count -= n;
        }
    }
    return readRun() && count <= 0;
}

// The bytes with their bits turned round (the lowest bit becomes the highest); `to` may be
// `from`.
void ReverseBits(const uint8_t* from, uint8_t* to, int64_t count)
{
    static const std::array<uint8_t, 256> reversed = [] {
        std::array<uint8_t, 256> t{};
        for (int i = 0; i < 256; ++i) {
            int r = 0;
            for (int b = 0; b < 8; ++b)
                if (i & (1 << b))
                    r |= 0x80 >> b;
            t[size_t(i)] = uint8_t(r);
        }
        return t;
    }();
    for (int64_t i = 0; i < count; ++i)
        to[i] = reversed[from[i]];
}

} // namespace

void SetTiffMessageHandler(TTiffMessageHandler handler) { messageHandler = std::move(handler); }

void TiffMessage(const std::string& text)
{
    if (messageHandler)
        messageHandler(text);
    else
        std::fprintf(stderr, "%s\n", text.c_str());
}

// --- palettes

void SetIdentityPalette()
{
    for (int i = 0; i < 256; ++i)
        PaletteRed[size_t(i)] = PaletteGreen[size_t(i)] = PaletteBlue[size_t(i)] = uint16_t(i);
}

void SetGrayPalette(int bits)
{
    SetIdentityPalette();
    if (bits == 4)
        for (int i = 0; i < 16; ++i)
            PaletteRed[size_t(i)] = PaletteGreen[size_t(i)] = PaletteBlue[size_t(i)] = uint16_t(i * 255 / 15);
}

void SetBilevelPalette(uint32_t photometric)
{
    SetIdentityPalette();
    uint16_t first = photometric == 1 ? 0 : 255;
    PaletteRed[0] = PaletteGreen[0] = PaletteBlue[0] = first;
    PaletteRed[1] = PaletteGreen[1] = PaletteBlue[1] = uint16_t(255 - first);
}

void ReadColorMap(const std::string& fileName, const TGraphictiff& ifd, const TTiffEntry& colorMap)
{
    SetIdentityPalette();
    const uint32_t n = colorMap.Count / 3;
    if (n < 1 || n > 256)
        return;
    TFileStream file(fileName, fmOpenRead | fmShareDenyNone);
    // A map that does not lie inside the file leaves the grey ramp.
    auto values = ifd.Owner->ReadValues(file, AsShorts(colorMap), 3 * n);
    if (!values)
        return;
    for (uint32_t i = 0; i < n; ++i) {
        PaletteRed[i] = uint16_t((*values)[i] >> 8);
        PaletteGreen[i] = uint16_t((*values)[n + i] >> 8);
        PaletteBlue[i] = uint16_t((*values)[2 * n + i] >> 8);
    }
}

// --- data

bool ReadTiffRows(TFileStream& file, const TTiffPicture& picture, int first, int count, uint8_t* rows,
                  std::vector<uint8_t>& scratch, bool bottomUp)
{
    const int64_t rowBytes = (int64_t(picture.Width) * picture.BitCount + 7) / 8;
    const int64_t stride = TDibBitmap::RowStride(picture.Width, picture.BitCount);
    const int64_t at = int64_t(first) * rowBytes;
    const int64_t bytes = int64_t(count) * rowBytes;
    if (stride == rowBytes && !bottomUp) {
        // Unpadded rows in their own order are read in place.
        if (!ReadStripBytes(file, picture, at, bytes, rows))
            return false;
        if (picture.Rgb)
            RgbToBgr(rows, rows, size_t(picture.Width) * size_t(count));
        if (picture.LowBitFirst)
            ReverseBits(rows, rows, bytes);
        return true;
    }
    // Otherwise they are read a piece at a time, each row put in its place as it is turned
    // into the bitmap's order.
    const int pieceRows = int(std::clamp<int64_t>(kPieceBytes / std::max<int64_t>(rowBytes, 1), 1, count));
    scratch.resize(size_t(pieceRows * rowBytes));
    for (int done = 0; done < count; done += pieceRows) {
        const int n = std::min(pieceRows, count - done);
        if (!ReadStripBytes(file, picture, at + done * rowBytes, n * rowBytes, scratch.data()))
            return false;
        for (int y = done; y < done + n; ++y) {
            const uint8_t* from = scratch.data() + (y - done) * rowBytes;
            uint8_t* to = rows + (bottomUp ? count - 1 - y : y) * stride;
            if (picture.Rgb)
                RgbToBgr(from, to, size_t(picture.Width));
            else if (picture.LowBitFirst)
                ReverseBits(from, to, rowBytes);
            else
                std::memcpy(to, from, size_t(rowBytes));
            std::memset(to + rowBytes, 0, size_t(stride - rowBytes));
        }
    }
    return true;
}

bool ReadSampleBits(const std::string& fileName, const TGraphictiff& ifd, const TTiffEntry& bits, uint32_t out[3])
{
    if (bits.Count == 1) {
        out[0] = out[1] = out[2] = bits.Value;
        return true;
    }
    TFileStream file(fileName, fmOpenRead | fmShareDenyNone);
    auto values = ifd.Owner->ReadValues(file, AsShorts(bits), 3);
    if (!values)
        return false;
    for (int i = 0; i < 3; ++i)
        out[i] = (*values)[size_t(i)];
    return true;
}

// --- readers

void ReadBilevelImage(const std::string& fileName, const TGraphictiff& ifd, TTiffPictures& results)
{
    uint32_t width, height, photometric;
    if (!GetSize(ifd, width, height) ||
        !GetTag(ifd, tagPhotometricInterpretation, "Photometric interpretation", photometric) ||
        !CheckUncompressed(ifd, "Cant read compressed bilevel image"))
        return;
    SetBilevelPalette(photometric);
    ReadImageData(ifd, width, height, 1, false, results);
}

void ReadGrayImage(const std::string& fileName, const TGraphictiff& ifd, TTiffPictures& results)
{
    uint32_t width, height, bits;
    if (!GetSize(ifd, width, height) || !CheckUncompressed(ifd, "Cant read compressed Gray Scale Image") ||
        !GetTag(ifd, tagBitsPerSample, "Bits Per Sample", bits))
        return;
    // One sample of 4 or 8 bits: 16-bit grey and grey with alpha cannot be shown.
    if ((bits != 4 && bits != 8) || ifd.FindEntry(tagBitsPerSample)->Count != 1 || SamplesPerPixel(ifd, 1) != 1) {
        TiffMessage("Error: Bits Per Sample not 4 or 8");
        return;
    }
    SetGrayPalette(int(bits));
    const TTiffEntry* photometric = ifd.FindEntry(tagPhotometricInterpretation);
    if (photometric && photometric->Value == 0) {
        // White is zero: the ramp runs the other way.
        for (size_t i = 0; i < 256; ++i)
            PaletteRed[i] = PaletteGreen[i] = PaletteBlue[i] = uint16_t(255 - PaletteRed[i]);
    }
    ReadImageData(ifd, width, height, int(bits), false, results);
}

void ReadPaletteImage(const std::string& fileName, const TGraphictiff& ifd, TTiffPictures& results)
{
    uint32_t width, height, bits, unused;
    if (!GetSize(ifd, width, height) || !CheckUncompressed(ifd, "Cant read compressed ColorPaletImage") ||
        !GetTag(ifd, tagBitsPerSample, "Bits Per Sample", bits) ||
        !GetTag(ifd, tagColorMap, "Color Table Offset", unused))
        return;
    ReadColorMap(fileName, ifd, *ifd.FindEntry(tagColorMap));
    // Palette bitmaps have 1, 4 or 8 bits; any other sample size cannot be made into one.
    if (bits != 1 && bits != 4 && bits != 8) {
        TiffMessage("Out Of Memory ");
        results.emplace_back();
        return;
    }
    ReadImageData(ifd, width, height, int(bits), false, results);
}

void ReadRgbImage(const std::string& fileName, const TGraphictiff& ifd, TTiffPictures& results)
{
    uint32_t width, height, unused;
    if (!GetSize(ifd, width, height) || !CheckUncompressed(ifd, "Cant read compressed RGB Full Color Image") ||
        !GetTag(ifd, tagBitsPerSample, "Bits Per Sample", unused))
        return;
    uint32_t samples[3];
    // Exactly three samples of 8 bits, stored together.
    const TTiffEntry& bits = *ifd.FindEntry(tagBitsPerSample);
    if (!ReadSampleBits(fileName, ifd, bits, samples) || samples[0] != 8 || samples[1] != 8 || samples[2] != 8 ||
        bits.Count > 3 || SamplesPerPixel(ifd, 3) != 3 || ifd.FindEntry(tagExtraSamples) || SeparatePlanes(ifd)) {
        TiffMessage("Error: Bits Per Sample (RGB) not 8");
        return;
    }
    ReadImageData(ifd, width, height, 24, true, results);
}

void TiffPictures(const std::string& fileName, TTiffPictures& results)
{
    TFiletiff tiff;
    tiff.SetFileName(fileName);
    if (!tiff.Valid()) {
        TiffMessage("<" + fileName + "> is not a valid tiff file");
        return;
    }
    for (int i = 0; i < tiff.GetIfdCount(); ++i) {
        const TGraphictiff& ifd = *tiff.GetIfd(uint8_t(i));
        const TTiffEntry* photometric = ifd.FindEntry(tagPhotometricInterpretation);
        if (!photometric) {
            TiffMessage("Error reading tag Photometric interpretation");
            return;
        }
        switch (photometric->Value) {
        case 0:
        case 1: {
            const TTiffEntry* bits = ifd.FindEntry(tagBitsPerSample);
            if (!bits || bits->Value == 1)
                ReadBilevelImage(fileName, ifd, results);
            else
                ReadGrayImage(fileName, ifd, results); // which refuses what it cannot show
            break;
        }
        case 2: ReadRgbImage(fileName, ifd, results); break;
        case 3: ReadPaletteImage(fileName, ifd, results); break;
        default:
            TiffMessage("Error evaluating Photometric interpretation: " + std::to_string(photometric->Value));
            return;
        }
    }
    return;
}

void TiffToBitmap(const std::string& fileName, TDibBitmap& target)
{
    TTiffPictures pictures;
    TiffPictures(fileName, pictures);
    // A picture whose pixels cannot be read after all (the file changed under the reader) leaves
    // the one before it as the result.
    for (; !pictures.empty(); pictures.pop_back()) {
        const TTiffPicture& p = pictures.back();
        if (p.Empty()) {
            target.Clear();
            return;
        }
        TPixelBuffer rows(size_t(TDibBitmap::RowStride(p.Width, p.BitCount) * p.Height));
        std::vector<uint8_t> scratch;
        TFileStream file(fileName, fmOpenRead | fmShareDenyNone);
        if (ReadTiffRows(file, p, 0, p.Height, rows.data(), scratch)) {
            target.Assign(p.Width, p.Height, p.BitCount, p.Colors, std::move(rows));
            return;
        }
        TiffMessage(kImageData);
    }
}

void WriteTiffBitmap(const std::string& fileName, const TTiffPictures& pictures, const std::string& bitmapFile)
{
    TFileStream out(bitmapFile, fmCreate);
    for (size_t n = pictures.size(); n > 0; --n) {
        const TTiffPicture& p = pictures[n - 1];
        // A directory that left no result leaves an empty file, also after a failed attempt.
        if (p.Empty())
            break;
        // Truncating a file costs a flush to disk on some file systems: only a second attempt does.
        if (out.Position() > 0) {
            out.SetPosition(0);
            out.SetSize(0);
        }
        WriteDibHeader(out, p.Width, p.Height, p.BitCount, p.Colors);
        // The whole file's room at once: the file system then allocates no piece at a time,
        // and a full disk fails before the first row.
        const int64_t stride = TDibBitmap::RowStride(p.Width, p.BitCount);
        const int64_t bitsAt = out.Position();
        out.Reserve(bitsAt + stride * p.Height);
        // Blocks of about a megabyte, read in the file's order so that a picture not yet in
        // memory comes off the disk ahead of the reading; each is written with its rows turned
        // round where it belongs, since a bitmap file holds the bottom row first.
        const int blockRows = int(std::clamp<int64_t>((int64_t(1) << 20) / stride, 1, p.Height));
        std::vector<uint8_t> block(size_t(stride * blockRows)), scratch;
        TFileStream file(fileName, fmOpenRead | fmShareDenyNone);
        bool read = true;
        for (int first = 0; first < p.Height && read; first += blockRows) {
            const int rows = std::min(p.Height - first, blockRows);
            read = ReadTiffRows(file, p, first, rows, block.data(), scratch, true);
            if (read) {
                out.SetPosition(bitsAt + int64_t(p.Height - first - rows) * stride);
                out.WriteBuffer(block.data(), rows * stride);
            }
        }
        if (read)
            return;
        TiffMessage(kImageData);
    }
    if (out.Position() > 0)
        out.SetSize(0);
}
