#pragma once
// Decimal digits read eight bytes at a time: plot files are long lists of short whole numbers,
// and reading them a byte at a time spends most of the time on branches that depend on how many
// digits each number has.

#include <bit>
#include <cstdint>

// How many of the eight bytes of w, first byte lowest, are digits before the first that is not.
inline int LeadingDigits(uint64_t w)
{
    const uint64_t nonDigit = ((w & 0xF0F0F0F0F0F0F0F0u) ^ 0x3030303030303030u) |
                              (((w & 0x0F0F0F0F0F0F0F0Fu) + 0x0606060606060606u) & 0xF0F0F0F0F0F0F0F0u);
    return std::countr_zero(nonDigit) / 8;
}

// The value of the first n (1 to 8) digits of w: the digits are moved up behind zeros to a
// full eight, then neighbours are joined into pairs, fours and the whole by multiplications.
inline uint32_t DigitsValue(uint64_t w, int n)
{
    uint64_t v = (w & 0x0F0F0F0F0F0F0F0Fu) << (8 * (8 - n));
    v = (v * 2561) >> 8;
    v = ((v & 0x00FF00FF00FF00FFu) * 6553601) >> 16;
    return uint32_t(((v & 0x0000FFFF0000FFFFu) * 42949672960001u) >> 32);
}
