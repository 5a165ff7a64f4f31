#include "installer/ArcUnzipHelper.h"

#include "installer/ArcBufferedStream.h"
#include "installer/ArcUtils.h"
#include "installer/ArcZDecoder.h"

#include <algorithm>
#include <cstring>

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
    inLen_ = ReadChunk(in_.data(), std::min<int64_t>(toRead_, int64_t(in_.size())));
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
    int64_t from = flushed_;
    int64_t to = wpos_;
    if (wpos_ == WindowSize)
        wpos_ = flushed_ = 0;
    else
        flushed_ = wpos_;
    WriteOut(window_.data() + from, to - from);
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
    int64_t src = wpos_ - distance;
    if (src >= 0 && distance <= total_ && wpos_ + length < WindowSize && total_ + length < UncompressedSize) {
        // The common case in one run. A copy that overlaps its own output repeats the last
        // `distance` bytes; each pass copies all that is already there, so the run doubles.
        uint8_t* w = window_.data();
        int64_t done = 0;
        while (done < length) {
            const int64_t n = std::min(length - done, wpos_ + done - src);
            std::memcpy(w + wpos_ + done, w + src, size_t(n));
            done += n;
        }
        wpos_ += length;
        total_ += length;
        return;
    }
    for (int64_t i = 0; i < length; ++i) {
        uint8_t b = total_ - distance < 0 ? 0 : window_[size_t((wpos_ - distance) & (WindowSize - 1))];
        PutByte(b);
    }
}

void TArcUnzipHelper::PutBytes(const uint8_t* data, int64_t count)
{
    while (count > 0) {
        if (total_ >= UncompressedSize)
            OutputOverrun();
        const int64_t n = std::min({count, WindowSize - wpos_, UncompressedSize - total_});
        std::memcpy(window_.data() + wpos_, data, size_t(n));
        wpos_ += n;
        total_ += n;
        data += n;
        count -= n;
        if (wpos_ == WindowSize || total_ == UncompressedSize)
            FlushOutput();
    }
}

void TArcUnzipHelper::Unstore()
{
    while (toRead_ > 0) {
        int64_t n = ReadChunk(in_.data(), std::min<int64_t>(toRead_, int64_t(in_.size())));
        if (written_ + n > UncompressedSize)
            OutputOverrun();
        WriteOut(in_.data(), n);
    }
}

uint32_t TArcUnzipHelper::Execute()
{
    // A small member needs no more than its own size of input buffer, nor of output buffer.
    in_.assign(size_t(std::clamp<int64_t>(CompressedSize, 1, InputSize)), 0);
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
            window_.assign(WindowSize, 0);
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
