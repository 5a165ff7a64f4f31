// Shrunk members (method 1): the LZW variant of PKZIP 1.x with codes of 9 to 13 bits, code 256
// as escape (256,1 widens the codes by a bit, 256,2 frees the codes that are no one's prefix).

#include "installer/ArcUnzipHelper.h"

#include <vector>

namespace {

constexpr int TableSize = 8193;
constexpr int FirstFree = 257;
constexpr int CodeLimit = 8192; // new codes are defined below this
constexpr int16_t Free = -1;

struct ShrinkTables {
    std::vector<int16_t> prefix = std::vector<int16_t>(TableSize, Free);
    std::vector<uint8_t> suffix = std::vector<uint8_t>(TableSize, 0);
    int nextFree = FirstFree;

    ShrinkTables()
    {
        for (int c = 0; c < 256; ++c) {
            prefix[size_t(c)] = 0;
            suffix[size_t(c)] = uint8_t(c);
        }
    }

    void AdvanceNextFree()
    {
        while (nextFree < CodeLimit && prefix[size_t(nextFree)] != Free)
            ++nextFree;
    }

    void PartialClear()
    {
        std::vector<bool> marked(TableSize, false);
        for (int c = FirstFree; c < nextFree; ++c)
            marked[size_t(c)] = true;
        for (int c = FirstFree; c < nextFree; ++c) {
            int p = prefix[size_t(c)];
            if (p >= FirstFree && p < nextFree)
                marked[size_t(p)] = false;
        }
        for (int c = FirstFree; c < nextFree; ++c)
            if (marked[size_t(c)])
                prefix[size_t(c)] = Free;
        nextFree = FirstFree;
        AdvanceNextFree();
    }
};

} // namespace

void TArcUnzipHelper::Unshrink()
{
    ShrinkTables t;
    int codeSize = 9;
    std::vector<uint8_t> stack(TableSize);
    std::vector<uint8_t> last; // the string output for the previous code

    int previous = int(ReadBits(codeSize));
    if (endOfInput_)
        return;
    PutByte(uint8_t(previous));
    last.assign(1, uint8_t(previous));

    for (;;) {
        int code = int(ReadBits(codeSize));
        while (code == 256 && !endOfInput_) {
            int sub = int(ReadBits(codeSize));
            if (sub == 1) {
                if (++codeSize > 13)
                    throw EArcZipBadCRC();
            } else if (sub == 2) {
                t.PartialClear();
            }
            code = int(ReadBits(codeSize));
        }
        // A code that runs past the member's data is the padding of its last byte.
        if (endOfInput_)
            return;

        // Expand the code onto the stack, last character first.
        int depth = 0;
        if (code >= FirstFree && t.prefix[size_t(code)] == Free) {
            // Not defined yet: the previous string followed by its own first character.
            if (last.size() + 1 > stack.size())
                throw EArcZipBadCRC();
            stack[size_t(depth++)] = last[0];
            for (size_t i = last.size(); i-- > 0;)
                stack[size_t(depth++)] = last[i];
        } else {
            int c = code;
            while (c >= FirstFree) {
                // A chain through a free code or longer than the table is damaged data.
                if (depth >= TableSize - 1 || t.prefix[size_t(c)] == Free)
                    throw EArcZipBadCRC();
                stack[size_t(depth++)] = t.suffix[size_t(c)];
                c = t.prefix[size_t(c)];
            }
            stack[size_t(depth++)] = uint8_t(c);
        }
        if (size_t(depth) > last.capacity())
            last.reserve(size_t(depth));
        last.clear();
        for (int i = depth; i-- > 0;) {
            PutByte(stack[size_t(i)]);
            last.push_back(stack[size_t(i)]);
        }

        if (t.nextFree < CodeLimit) {
            t.prefix[size_t(t.nextFree)] = int16_t(previous);
            t.suffix[size_t(t.nextFree)] = last[0];
            ++t.nextFree;
            t.AdvanceNextFree();
        }
        previous = code;
    }
}
