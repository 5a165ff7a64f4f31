#include "installer/ArcBufferedStream.h"

#include "platform/base/Exceptions.h"

#include <algorithm>
#include <cstring>

namespace {

// Writes of this size or more cost few enough calls to need no buffer.
constexpr int64_t kDirectWrite = 1 << 15;

} // namespace

TArcBufferedStream::TArcBufferedStream(TStream& stream, int bufferSize) : stream_(stream)
{
    if (dynamic_cast<TMemoryStream*>(&stream)) {
        passThrough_ = true;
        return;
    }
    // The buffer itself is made when first needed: most members are written in blocks that
    // go straight to the file and never use it.
    size_ = std::max(bufferSize, 1);
    start_ = at_ = stream_.Position();
}

void TArcBufferedStream::MoveTo(int64_t p)
{
    // The stream is this object's alone while it lives, so its position is known and a member's
    // output costs no seeks between its writes.
    if (p != at_) {
        stream_.SetPosition(p);
        at_ = p;
    }
}

TArcBufferedStream::~TArcBufferedStream()
{
    if (passThrough_)
        return;
    try {
        if (dirty_)
            Flush();
        MoveTo(start_ + offset_);
    } catch (...) {
        // A destructor must not throw; Flush reports write errors to callers that flush first.
    }
}

int64_t TArcBufferedStream::Position() const { return passThrough_ ? stream_.Position() : start_ + offset_; }

void TArcBufferedStream::Seek(int64_t p)
{
    if (passThrough_) {
        stream_.SetPosition(p);
        return;
    }
    if (p < start_ || p > start_ + valid_) {
        if (dirty_)
            Flush();
        MoveTo(p);
        start_ = p;
        valid_ = 0;
        offset_ = 0;
    } else {
        offset_ = p - start_;
    }
}

void TArcBufferedStream::Refill()
{
    if (at_ < 0)
        at_ = stream_.Position();
    start_ = at_;
    buffer_.assign(size_t(size_), 0);
    offset_ = 0;
    valid_ = stream_.Read(buffer_.data(), size_);
    at_ = start_ + std::max<int64_t>(valid_, 0);
    if (valid_ <= 0) {
        valid_ = 0;
        throw EReadError("Stream read error");
    }
}

void TArcBufferedStream::ReadBuffer(void* Buffer, int64_t Count)
{
    if (passThrough_) {
        stream_.ReadBuffer(Buffer, Count);
        return;
    }
    if (Count <= 0)
        return;
    if (dirty_ && offset_ + Count > valid_) {
        Flush();
        Refill();
    }
    auto* out = static_cast<uint8_t*>(Buffer);
    while (Count > 0) {
        if (offset_ >= valid_) {
            if (dirty_)
                Flush();
            else
                MoveTo(start_ + offset_);
            Refill();
        }
        int64_t n = std::min(Count, valid_ - offset_);
        std::memcpy(out, buffer_.data() + offset_, size_t(n));
        out += n;
        offset_ += n;
        Count -= n;
    }
}

void TArcBufferedStream::WriteBuffer(const void* Buffer, int64_t Count)
{
    if (passThrough_) {
        stream_.WriteBuffer(Buffer, Count);
        return;
    }
    auto* in = static_cast<const uint8_t*>(Buffer);
    if (!dirty_ && valid_ == 0 && offset_ == 0 && Count >= std::min<int64_t>(size_, kDirectWrite)) {
        // Nothing held and a block large enough on its own: written as it is, not copied first.
        MoveTo(start_);
        at_ = -1; // unknown should the write fail
        stream_.WriteBuffer(in, Count);
        start_ += Count;
        at_ = start_;
        return;
    }
    if (buffer_.empty())
        buffer_.assign(size_t(size_), 0);
    while (Count > 0) {
        int64_t n = std::min(Count, size_ - offset_);
        std::memcpy(buffer_.data() + offset_, in, size_t(n));
        in += n;
        offset_ += n;
        Count -= n;
        if (offset_ > valid_)
            valid_ = offset_;
        dirty_ = true;
        if (offset_ >= size_)
            Flush();
    }
}

void TArcBufferedStream::Flush()
{
    if (passThrough_)
        return;
    if (valid_ > 0 && dirty_) {
        MoveTo(start_);
        at_ = -1; // unknown should the write fail
        stream_.WriteBuffer(buffer_.data(), valid_);
        at_ = start_ + valid_;
    }
    dirty_ = false;
    start_ += offset_;
    MoveTo(start_);
    valid_ = 0;
    offset_ = 0;
}
