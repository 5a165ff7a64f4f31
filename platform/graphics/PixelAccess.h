#pragma once
// Internal: reading and writing single pixels of a DIB row as "pixel values" - the palette
// index for 1/4/8 bits, the packed word for 15/16 bits, 0xRRGGBB for 24/32 bits. Raster
// operations work on these values, as a device does on its own pixels.

#include <cstdint>

inline uint32_t ReadPixelValue(const uint8_t* row, int x, int bits)
{
    switch (bits) {
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1u;
    case 4: return (x & 1) ? (row[x >> 1] & 0x0Fu) : (row[x >> 1] >> 4);
    case 8: return row[x];
    case 15:
    case 16: return uint32_t(row[2 * x]) | (uint32_t(row[2 * x + 1]) << 8);
    case 24: return uint32_t(row[3 * x]) | (uint32_t(row[3 * x + 1]) << 8) | (uint32_t(row[3 * x + 2]) << 16);
    default: return uint32_t(row[4 * x]) | (uint32_t(row[4 * x + 1]) << 8) | (uint32_t(row[4 * x + 2]) << 16);
    }
}

inline void WritePixelValue(uint8_t* row, int x, int bits, uint32_t v)
{
    switch (bits) {
    case 1: {
        uint8_t m = uint8_t(0x80u >> (x & 7));
        if (v & 1)
            row[x >> 3] |= m;
        else
            row[x >> 3] &= uint8_t(~m);
        break;
    }
    case 4:
        if (x & 1)
            row[x >> 1] = uint8_t((row[x >> 1] & 0xF0) | (v & 0x0F));
        else
            row[x >> 1] = uint8_t((row[x >> 1] & 0x0F) | ((v & 0x0F) << 4));
        break;
    case 8: row[x] = uint8_t(v); break;
    case 15:
    case 16:
        row[2 * x] = uint8_t(v);
        row[2 * x + 1] = uint8_t(v >> 8);
        break;
    case 24:
        row[3 * x] = uint8_t(v);
        row[3 * x + 1] = uint8_t(v >> 8);
        row[3 * x + 2] = uint8_t(v >> 16);
        break;
    default:
        row[4 * x] = uint8_t(v);
        row[4 * x + 1] = uint8_t(v >> 8);
        row[4 * x + 2] = uint8_t(v >> 16);
        row[4 * x + 3] = 0;
        break;
    }
}

// Mask of the meaningful bits of a pixel value.
inline uint32_t PixelValueMask(int bits)
{
    switch (bits) {
    case 1: return 1;
    case 4: return 0x0F;
    case 8: return 0xFF;
    case 15: return 0x7FFF;
    case 16: return 0xFFFF;
    default: return 0xFFFFFF;
    }
}

// Colour (0x00BBGGRR) <-> packed values of the palette-free formats.
inline uint32_t ColorToPacked(uint32_t c, int bits)
{
    uint32_t r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
    switch (bits) {
    case 15: return ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
    case 16: return ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
    default: return (r << 16) | (g << 8) | b;
    }
}

inline uint32_t PackedToColor(uint32_t v, int bits)
{
    uint32_t r, g, b;
    switch (bits) {
    case 15:
        r = (v >> 10) & 31;
        g = (v >> 5) & 31;
        b = v & 31;
        r = (r << 3) | (r >> 2);
        g = (g << 3) | (g >> 2);
        b = (b << 3) | (b >> 2);
        break;
    case 16:
        r = (v >> 11) & 31;
        g = (v >> 5) & 63;
        b = v & 31;
        r = (r << 3) | (r >> 2);
        g = (g << 2) | (g >> 4);
        b = (b << 3) | (b >> 2);
        break;
    default:
        r = (v >> 16) & 0xFF;
        g = (v >> 8) & 0xFF;
        b = v & 0xFF;
        break;
    }
    return r | (g << 8) | (b << 16);
}
