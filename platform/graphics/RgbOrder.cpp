#include "platform/graphics/RgbOrder.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

void RgbToBgrBytes(const uint8_t* rgb, uint8_t* bgr, size_t pixels)
{
    for (size_t i = 0; i < pixels; ++i, rgb += 3, bgr += 3) {
        const uint8_t r = rgb[0], g = rgb[1], b = rgb[2];
        bgr[0] = b;
        bgr[1] = g;
        bgr[2] = r;
    }
}

#if defined(__x86_64__) || defined(__i386__)
// Five pixels a step with one byte shuffle of sixteen bytes; the sixteenth byte, the next
// pixel's first, is written back as it was, so the swap works in place as well. A byte at a
// time costs three loads and three stores a pixel, and a scanned page has millions of them.
__attribute__((target("ssse3"))) void RgbToBgrShuffled(const uint8_t* rgb, uint8_t* bgr, size_t pixels)
{
    const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
    size_t i = 0;
    // The last step reads sixteen bytes: one more than its five pixels, which must be there.
    for (; i + 6 <= pixels; i += 5, rgb += 15, bgr += 15)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(bgr),
                         _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rgb)), order));
    RgbToBgrBytes(rgb, bgr, pixels - i);
}
#endif

} // namespace

void RgbToBgr(const uint8_t* rgb, uint8_t* bgr, size_t pixels)
{
#if defined(__x86_64__) || defined(__i386__)
    static const bool shuffle = __builtin_cpu_supports("ssse3");
    if (shuffle) {
        RgbToBgrShuffled(rgb, bgr, pixels);
        return;
    }
#endif
    RgbToBgrBytes(rgb, bgr, pixels);
}
