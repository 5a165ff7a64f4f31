// Reduced members (methods 2 to 5, factors 1 to 4): a probabilistic layer of follower sets
// under a run-length layer with the marker 144 that also carries back references.

#include "installer/ArcUnzipHelper.h"

namespace {

constexpr int MaxFollowers = 32;
constexpr uint8_t Marker = 144;

// Bits that index a follower set of n entries.
int IndexBits(int n)
{
    if (n <= 2)
        return 1;
    if (n <= 4)
        return 2;
    if (n <= 8)
        return 3;
    if (n <= 16)
        return 4;
    return 5;
}

} // namespace

void TArcUnzipHelper::Unreduce(int factor)
{
    if (factor < 1 || factor > 4)
        throw EArcZipInvalidFactor();
    uint8_t followers[256][MaxFollowers];
    int counts[256];
    for (int c = 255; c >= 0; --c) {
        int n = int(ReadBits(6));
        // The count field allows 63, but a set holds at most 32 characters.
        if (n > MaxFollowers)
            throw EArcZipBadCRC();
        counts[c] = n;
        for (int i = 0; i < n; ++i)
            followers[c][i] = uint8_t(ReadBits(8));
    }

    const int mask = 0xFF >> factor; // 7F, 3F, 1F, 0F
    int state = 0;
    int length = 0;
    int v = 0;
    int lastChar = 0;
    while (!endOfInput_ && total_ < UncompressedSize) {
        int c;
        int n = counts[lastChar];
        if (n == 0 || ReadBits(1) == 1) {
            c = int(ReadBits(8));
        } else {
            int index = int(ReadBits(IndexBits(n)));
            if (index >= n)
                throw EArcZipBadCRC();
            c = followers[lastChar][index];
        }
        if (endOfInput_)
            break;
        lastChar = c;

        switch (state) {
        case 0:
            if (c == Marker)
                state = 1;
            else
                PutByte(uint8_t(c));
            break;
        case 1:
            if (c == 0) {
                PutByte(Marker);
                state = 0;
            } else {
                v = c;
                length = c & mask;
                state = length == mask ? 2 : 3;
            }
            break;
        case 2:
            length += c;
            state = 3;
            break;
        default: {
            int64_t distance = int64_t(v >> (8 - factor)) * 256 + c + 1;
            CopyBack(distance, length + 3);
            state = 0;
            break;
        }
        }
    }
}
