#pragma once
// A read and write buffer over a stream, so that a member's output costs few file calls.
// Over a memory stream it passes every call straight through.

#include "platform/base/Streams.h"

#include <cstdint>
#include <vector>

class TArcBufferedStream {
public:
    TArcBufferedStream(TStream& stream, int bufferSize);
    ~TArcBufferedStream(); // flushes what it still holds
    TArcBufferedStream(const TArcBufferedStream&) = delete;
    TArcBufferedStream& operator=(const TArcBufferedStream&) = delete;

    int64_t Position() const;
    void Seek(int64_t Position);
    // Exactly Count bytes or EReadError "Stream read error".
    void ReadBuffer(void* Buffer, int64_t Count);
    void WriteBuffer(const void* Buffer, int64_t Count);
    void Flush();

private:
    void Refill();
    void MoveTo(int64_t position);

    std::vector<uint8_t> buffer_;
    int64_t valid_ = 0;  // bytes of the buffer that hold stream data
    int64_t offset_ = 0; // current offset in the buffer
    int64_t start_ = 0;  // stream position of the buffer's first byte
    int64_t size_ = 0;
    int64_t at_ = -1; // the stream's own position, -1 when not known
    bool dirty_ = false;
    bool passThrough_ = false;
    TStream& stream_;
};
