#include "installer/ArcUnzipHelper.h"

#include "installer/ArcBufferedStream.h"
#include "installer/ArcUtils.h"
#include "installer/ArcZDecoder.h"

#include <algorithm>
#include <cstring>

bool ArcInflateFastLoop = true;

TArcUnzipHelper::TArcUnzipHelper(std::unique_ptr<TStream>* ArchiveStream, TArcZDecoder* Decoder, TStream& Output)
    : archiveStream_(ArchiveStream), decoder_(Decoder), output_(Output)
{
}

TArcUnzipHelper::~TArcUnzipHelper() = default;

void TArcUnzipHelper::ReportProgress(uint8_t Percent, bool& Abort)
{
    Abort = false;
    if (ProgressRoute && Percent != lastPercent_) {
        lastPercent_ = Percent;
        ProgressRoute(Percent, Abort);
    }
}

void TArcUnzipHelper::RequestDisk(int DiskNumber, bool& Abort)
{
    Abort = false;
    if (DiskHandler)
        DiskHandler(this, uint8_t(DiskNumber), Abort);
    else if (ArcDiskPrompt)
        ArcDiskPrompt(ArcText(11, 80), ArcFormat(ArcText(14, 255), {std::to_string(DiskNumber)}));
}

int64_t TArcUnzipHelper::ReadChunk(uint8_t* buffer, int64_t count)
{
    for (;;) {
        int64_t got = (*archiveStream_)->Read(buffer, count);
        if (got > 0) {
            if (decoder_)
                decoder_->DecryptBuffer(buffer, size_t(got));
            toRead_ -= got;
            return got;
        }
        // A read that brings nothing while bytes are still due would otherwise repeat forever;
        // so would asking for disks past the last one of a set.
        if (!Spanned || CurrentDisk >= LastDisk)
            throw EReadError("Stream read error");
        ++CurrentDisk;
        ArcChangeDisk(*archiveStream_, ArchiveFileName, OpenMode,
                      [this](bool& abort) { RequestDisk(CurrentDisk + 1, abort); });
    }
}

bool TArcUnzipHelper::RefillInput()
{
    // The end-of-input flag is raised by the bit reader once it takes a bit past the end, not
    // here: a decoder may look ahead further than it finally consumes.
    if (toRead_ <= 0)
        return false;
    inLen_ = ReadChunk(in_.get(), std::min(toRead_, inSize_));
    inPos_ = 0;
    return true;
}

void TArcUnzipHelper::WriteOut(const uint8_t* data, int64_t count)
{
    if (count <= 0)
        return;
    buffered_->WriteBuffer(data, count);
    crc_ = ArcUpdateCrc(crc_, data, size_t(count));
    written_ += count;
    bool abort = false;
    ReportProgress(uint8_t(PercentOf(written_, UncompressedSize)), abort);
    if (abort)
        throw EArcUserAbort();
}

void TArcUnzipHelper::FlushOutput()
{
    const int64_t from = flushed_;
    flushed_ = wpos_;
    WriteOut(window_.get() + from, wpos_ - from);
    if (wpos_ == 2 * WindowSize) {
        // Both blocks are full: the newer one becomes the history of the next.
        std::memcpy(window_.get(), window_.get() + WindowSize, WindowSize);
        wpos_ = flushed_ = WindowSize;
    }
}

void TArcUnzipHelper::OutputOverrun()
{
    // More data than the directory promised: the member is damaged, whatever its CRC says.
    throw EArcZipBadCRC();
}

void TArcUnzipHelper::CopyBack(int64_t distance, int64_t length)
{
    if (distance <= 0 || distance > WindowSize)
        throw EArcZipBadCRC();
    if (total_ + length > UncompressedSize)
        OutputOverrun();
    // Until the first slide the window starts with the member's first byte (wpos_ = total_);
    // after it, 32 KB of history lie before wpos_. Either way wpos_ - distance is inside.
    if (distance <= total_ && wpos_ + length <= BlockEnd(wpos_)) {
        // The common case in one run. A copy that overlaps its own output repeats the last
        // `distance` bytes; each pass copies all that is already there, so the run doubles.
        uint8_t* w = window_.get();
        const int64_t src = wpos_ - distance;
        int64_t done = 0;
        while (done < length) {
            const int64_t n = std::min(length - done, wpos_ + done - src);
            std::memcpy(w + wpos_ + done, w + src, size_t(n));
            done += n;
        }
        wpos_ += length;
        total_ += length;
        if (wpos_ % WindowSize == 0 || total_ == UncompressedSize)
            FlushOutput();
        return;
    }
    for (int64_t i = 0; i < length; ++i)
        PutByte(total_ < distance ? 0 : window_[size_t(wpos_ - distance)]);
}

void TArcUnzipHelper::PutBytes(const uint8_t* data, int64_t count)
{
    while (count > 0) {
        if (total_ >= UncompressedSize)
            OutputOverrun();
        const int64_t n = std::min({count, BlockEnd(wpos_) - wpos_, UncompressedSize - total_});
        std::memcpy(window_.get() + wpos_, data, size_t(n));
        wpos_ += n;
        total_ += n;
        data += n;
        count -= n;
        if (wpos_ % WindowSize == 0 || total_ == UncompressedSize)
            FlushOutput();
    }
}

void TArcUnzipHelper::Unstore()
{
    while (toRead_ > 0) {
        int64_t n = ReadChunk(in_.get(), std::min(toRead_, inSize_));
        if (written_ + n > UncompressedSize)
            OutputOverrun();
        WriteOut(in_.get(), n);
    }
}

uint32_t TArcUnzipHelper::Execute()
{
    // A small member needs no more than its own size of input buffer, nor of output buffer;
    // neither is cleared, as only bytes read or decoded are ever looked at.
    inSize_ = std::clamp<int64_t>(CompressedSize, 1, InputSize);
    in_.reset(new uint8_t[size_t(inSize_)]);
    inPos_ = inLen_ = 0;
    endOfInput_ = false;
    bitBuf_ = 0;
    bitCount_ = phantomBits_ = 0;
    wpos_ = flushed_ = total_ = written_ = 0;
    crc_ = 0xFFFFFFFF;
    toRead_ = CompressedSize;
    buffered_ =
        std::make_unique<TArcBufferedStream>(output_, int(std::clamp<int64_t>(UncompressedSize, 1, OutputSize)));
    try {
        if (decoder_) {
            decoder_->CheckHeader();
            toRead_ -= 12;
            if (toRead_ < 0)
                throw EReadError("Stream read error");
        }
        if (Method != 0)
            window_.reset(new uint8_t[size_t(std::clamp<int64_t>(UncompressedSize, 1, 2 * WindowSize) + WindowSlack)]);
        switch (Method) {
        case 0: Unstore(); break;
        case 1: Unshrink(); break;
        case 2:
        case 3:
        case 4:
        case 5: Unreduce(Method - 1); break;
        case 6: Explode(); break;
        case 8: Inflate(); break;
        default: throw EArcZipInvalidMethod();
        }
        if (wpos_ > flushed_)
            FlushOutput();
        buffered_->Flush();
    } catch (...) {
        buffered_.reset();
        throw;
    }
    buffered_.reset();
    return ~crc_;
}
