#include "gif/GifStream.h"

#include <algorithm>
#include <cstring>

std::string GifVersionText(TGifFormatVersion version)
{
    static const char versions[] = "87a89a";
    if (version != fv87a && version != fv89a)
        return std::string();
    return std::string(versions + 3 * (int(version) - 1), 3);
}

void RaiseGifError(const std::string& message) { throw GIFException(message); }

void ReadStreamExact(TStream& stream, void* buffer, int64_t count)
{
    if (count <= 0)
        return;
    if (stream.Read(buffer, count) != count)
        RaiseGifError(gifmsg::PrematureEnd);
}

bool ReadStreamByte(TStream& stream, uint8_t& value) { return stream.Read(&value, 1) == 1; }

void WriteStreamByte(TStream& stream, uint8_t value) { stream.WriteBuffer(&value, 1); }

void WriteTextSubBlocks(TStream& stream, const TGifStrings& strings)
{
    for (const std::string& s : strings) {
        size_t done = 0;
        while (done < s.size()) {
            size_t n = std::min<size_t>(255, s.size() - done);
            WriteStreamByte(stream, uint8_t(n));
            stream.WriteBuffer(s.data() + done, int64_t(n));
            done += n;
        }
    }
    WriteStreamByte(stream, 0);
}

void ReadTextSubBlocks(TStream& stream, TGifStrings& strings)
{
    strings.clear();
    uint8_t size = 0;
    char block[256];
    while (ReadStreamByte(stream, size) && size != 0) {
        ReadStreamExact(stream, block, size);
        strings.emplace_back(block, ::strnlen(block, size));
    }
}

int BitsForColors(int count)
{
    if (count <= 0)
        return 0;
    int bits = 1;
    while ((1 << bits) < count && bits < 31)
        ++bits;
    return bits;
}
