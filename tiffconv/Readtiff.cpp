#include "tiffconv/Readtiff.h"

#include "platform/base/Exceptions.h"
#include "platform/base/Streams.h"

#include <cstdio>
#include <cstring>
#include <new>

std::array<uint16_t, 256> PaletteRed;
std::array<uint16_t, 256> PaletteGreen;
std::array<uint16_t, 256> PaletteBlue;

namespace {

TTiffMessageHandler messageHandler;

const char* const kImageData = "Error reading image data";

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
    return GetTag(ifd, tagImageWidth, "Image Width", width) &&
           GetTag(ifd, tagImageLength, "Image Height", height);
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

// Values the converter reads as 16-bit numbers whatever type the entry claims.
TTiffEntry AsShorts(const TTiffEntry& e)
{
    TTiffEntry s = e;
    s.Type = ttShort;
    return s;
}

// The common tail of every reader: strips, rows, bitmap, with `bitsPerPixel` bits a pixel.
void ReadImageData(const std::string& fileName, const TGraphictiff& ifd, uint32_t width,
                   uint32_t height, int bitsPerPixel, bool rgb, TDibBitmap& target)
{
    // The bitmap holds 16-bit sizes; anything else cannot be shown and is not read.
    if (width == 0 || height == 0 || width > 0xFFFF || height > 0xFFFF) {
        TiffMessage(kImageData);
        return;
    }
    const TTiffEntry* rowsPerStrip = ifd.FindEntry(tagRowsPerStrip);
    if (rowsPerStrip && rowsPerStrip->Value == 0) {
        TiffMessage(kImageData);
        return;
    }
    TPixelBuffer buffer;
    if (ReadStrips(fileName, buffer, ifd)) {
        TiffMessage(kImageData);
        return;
    }
    // The rows follow from the width; the strips must hold all of them.
    const int64_t rowBytes = (int64_t(width) * bitsPerPixel + 7) / 8;
    if (int64_t(buffer.size()) < rowBytes * int64_t(height)) {
        TiffMessage(kImageData);
        return;
    }
    if (rgb)
        SwapRedBlue(buffer.data(), int64_t(width) * int64_t(height));
    PadRows(buffer, rowBytes, int(height));
    MakeDibBitmap(int(width), int(height), bitsPerPixel, target, std::move(buffer));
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

bool ReadStrips(const std::string& fileName, TPixelBuffer& buffer, const TGraphictiff& ifd)
{
    buffer.clear();
    if (!ifd.HasStripTable())
        return true;
    const int64_t fileSize = ifd.Owner->FileSize();
    int64_t total = 0;
    for (int i = 0; i < ifd.GetStripCount(); ++i) {
        const TTiffStrip* s = ifd.GetStrip(i);
        if (int64_t(s->Offset) + int64_t(s->ByteCount) > fileSize)
            return true;
        total += s->ByteCount;
    }
    // Strips may overlap, but together they can never be more than the file holds.
    if (total > fileSize)
        return true;

    TFileStream file(fileName, fmOpenRead | fmShareDenyNone);
    buffer.resize(size_t(total));
    int64_t at = 0;
    for (int i = 0; i < ifd.GetStripCount(); ++i) {
        const TTiffStrip* s = ifd.GetStrip(i);
        file.SetPosition(s->Offset);
        if (file.Read(buffer.data() + at, s->ByteCount) != int64_t(s->ByteCount)) {
            buffer.clear();
            buffer.shrink_to_fit();
            return true;
        }
        at += s->ByteCount;
    }
    return false;
}

bool PadRows(TPixelBuffer& buffer, int64_t rowBytes, int height)
{
    if (rowBytes <= 0 || height <= 0 || int64_t(buffer.size()) < rowBytes * height)
        return false;
    const int64_t padded = (rowBytes + 3) / 4 * 4;
    if (padded == rowBytes) {
        buffer.resize(size_t(rowBytes * height));
        return true;
    }
    TPixelBuffer rows(size_t(padded * height));
    for (int y = 0; y < height; ++y) {
        uint8_t* to = rows.data() + y * padded;
        std::memcpy(to, buffer.data() + y * rowBytes, size_t(rowBytes));
        std::memset(to + rowBytes, 0, size_t(padded - rowBytes));
    }
    buffer.swap(rows);
    return true;
}

void SwapRedBlue(uint8_t* buffer, int64_t pixelCount)
{
    for (int64_t i = 0; i < pixelCount; ++i, buffer += 3)
        std::swap(buffer[0], buffer[2]);
}

bool ReadSampleBits(const std::string& fileName, const TGraphictiff& ifd, const TTiffEntry& bits,
                    uint32_t out[3])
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

bool MakeDibBitmap(int width, int height, int bits, TDibBitmap& target, TPixelBuffer&& buffer)
{
    target.Clear();
    const bool depthOk = bits == 1 || bits == 4 || bits == 8 || bits == 24;
    const int64_t stride = TDibBitmap::RowStride(width, bits);
    // A bitmap file counts its size in 32 bits.
    const bool sizeOk = width > 0 && height > 0 && width <= 0xFFFF && height <= 0xFFFF &&
                        stride * height + 14 + 40 + 1024 <= int64_t(0xFFFFFFFF);
    if (!depthOk || !sizeOk || int64_t(buffer.size()) < stride * height) {
        TiffMessage("Out Of Memory ");
        return false;
    }
    std::array<TRgbQuad, 256> colors;
    for (size_t i = 0; i < 256; ++i)
        colors[i] = TRgbQuad{uint8_t(PaletteBlue[i]), uint8_t(PaletteGreen[i]), uint8_t(PaletteRed[i]), 0};
    target.Assign(width, height, bits, colors, std::move(buffer));
    return true;
}

// --- readers

void ReadBilevelImage(const std::string& fileName, const TGraphictiff& ifd, TDibBitmap& target)
{
    uint32_t width, height, photometric;
    if (!GetSize(ifd, width, height) ||
        !GetTag(ifd, tagPhotometricInterpretation, "Photometric interpretation", photometric) ||
        !CheckUncompressed(ifd, "Cant read compressed bilevel image"))
        return;
    SetBilevelPalette(photometric);
    ReadImageData(fileName, ifd, width, height, 1, false, target);
}

void ReadGrayImage(const std::string& fileName, const TGraphictiff& ifd, TDibBitmap& target)
{
    uint32_t width, height, bits;
    if (!GetSize(ifd, width, height) || !CheckUncompressed(ifd, "Cant read compressed Gray Scale Image") ||
        !GetTag(ifd, tagBitsPerSample, "Bits Per Sample", bits))
        return;
    if (bits != 4 && bits != 8) {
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
    ReadImageData(fileName, ifd, width, height, int(bits), false, target);
}

void ReadPaletteImage(const std::string& fileName, const TGraphictiff& ifd, TDibBitmap& target)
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
        target.Clear();
        return;
    }
    ReadImageData(fileName, ifd, width, height, int(bits), false, target);
}

void ReadRgbImage(const std::string& fileName, const TGraphictiff& ifd, TDibBitmap& target)
{
    uint32_t width, height, unused;
    if (!GetSize(ifd, width, height) ||
        !CheckUncompressed(ifd, "Cant read compressed RGB Full Color Image") ||
        !GetTag(ifd, tagBitsPerSample, "Bits Per Sample", unused))
        return;
    uint32_t samples[3];
    if (!ReadSampleBits(fileName, ifd, *ifd.FindEntry(tagBitsPerSample), samples) ||
        samples[0] != 8 || samples[1] != 8 || samples[2] != 8) {
        TiffMessage("Error: Bits Per Sample (RGB) not 8");
        return;
    }
    ReadImageData(fileName, ifd, width, height, 24, true, target);
}

void TiffToBitmap(const std::string& fileName, TDibBitmap& target)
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
                ReadBilevelImage(fileName, ifd, target);
            else if (bits->Value == 4 || bits->Value == 8)
                ReadGrayImage(fileName, ifd, target);
            break;
        }
        case 2: ReadRgbImage(fileName, ifd, target); break;
        case 3: ReadPaletteImage(fileName, ifd, target); break;
        default:
            TiffMessage("Error evaluating Photometric interpretation: " + std::to_string(photometric->Value));
            return;
        }
    }
}
