#include "platform/graphics/EmfWriter.h"

#include <algorithm>
#include <new>

#include <sys/mman.h>
#include <unistd.h>

ByteWriter& EmfWriter::BeginRecord(uint32_t type)
{
    recordStart_ = body_.size();
    body_.u32(type);
    body_.u32(0); // size, patched by EndRecord
    return body_;
}

void EmfWriter::EndRecord()
{
    body_.pad_to_4();
    body_.put_u32_at(recordStart_ + 4, uint32_t(body_.size() - recordStart_));
    ++records_;
    if (!reserved_ && body_.size() >= kLargeRecording)
        ReserveForLargeRecording();
}

void EmfWriter::ReserveForLargeRecording()
{
    // A large drawing would otherwise be moved into a buffer twice as large again and again,
    // holding its records twice at each move and touching every new page. Address room for the
    // largest metafile that can be read back is taken once instead: the system gives it pages
    // only as the records fill them (in huge pages where it can), so the recording is never
    // copied again. Without that much address room the buffer grows as before.
    reserved_ = true;
    std::vector<uint8_t> room;
    try {
        room.reserve(size_t(kMaxMetafileBytes));
    } catch (const std::bad_alloc&) {
        return;
    }
#ifdef MADV_HUGEPAGE
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t start = (uintptr_t(room.data()) + page - 1) & ~(page - 1);
    const uintptr_t end = (uintptr_t(room.data()) + room.capacity()) & ~(page - 1);
    if (end > start)
        ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#endif
    std::vector<uint8_t>& bytes = body_.bytes();
    room.insert(room.end(), bytes.begin(), bytes.end());
    bytes.swap(room);
}

void EmfWriter::Simple(uint32_t type, std::initializer_list<uint32_t> params)
{
    ByteWriter& w = BeginRecord(type);
    for (uint32_t p : params)
        w.u32(p);
    EndRecord();
}

uint32_t EmfWriter::AllocObject()
{
    auto it = std::find(objects_.begin() + 1, objects_.end(), false);
    uint32_t index = uint32_t(it - objects_.begin());
    if (it == objects_.end())
        objects_.push_back(true);
    else
        *it = true;
    maxObjects_ = std::max(maxObjects_, index + 1);
    return index;
}

void EmfWriter::FreeObject(uint32_t index)
{
    if (index > 0 && index < objects_.size())
        objects_[index] = false;
}

void EmfWriter::IncludeBounds(int left, int top, int right, int bottom)
{
    if (right < left)
        std::swap(left, right);
    if (bottom < top)
        std::swap(top, bottom);
    if (!hasBounds_) {
        bounds_ = TRect{left, top, right, bottom};
        hasBounds_ = true;
        return;
    }
    bounds_.Left = std::min(bounds_.Left, left);
    bounds_.Top = std::min(bounds_.Top, top);
    bounds_.Right = std::max(bounds_.Right, right);
    bounds_.Bottom = std::max(bounds_.Bottom, bottom);
}

std::vector<uint8_t> EmfWriter::Finish(const TRect& frame, const TSize& device, const TSize& millimeters,
                                       const TSize& micrometers, const std::string& createdBy,
                                       const std::string& description)
{
    // The description is the creator, a NUL, the title and two NULs, in UTF-16.
    std::u16string text;
    if (!createdBy.empty() || !description.empty())
        text = Utf8ToUtf16(createdBy) + u'\0' + Utf8ToUtf16(description) + u'\0' + u'\0';
    uint32_t headerSize = kEmfHeaderSize + ((uint32_t(text.size()) * 2 + 3) & ~3u);

    constexpr uint32_t kEofSize = 20;
    uint32_t total = headerSize + uint32_t(body_.size()) + kEofSize;

    ByteWriter w;
    w.u32(EMR_HEADER);   // iType
    w.u32(headerSize);   // nSize
    w.i32(bounds_.Left); // rclBounds, inclusive device pixels
    w.i32(bounds_.Top);
    w.i32(bounds_.Right);
    w.i32(bounds_.Bottom);
    w.i32(frame.Left); // rclFrame, 0.01 mm
    w.i32(frame.Top);
    w.i32(frame.Right);
    w.i32(frame.Bottom);
    w.u32(kEmfSignature);                                     // dSignature
    w.u32(kEmfVersion);                                       // nVersion
    w.u32(total);                                             // nBytes
    w.u32(records_ + 2);                                      // nRecords, header and EOF included
    w.u16(uint16_t(std::min<uint32_t>(maxObjects_, 0xFFFF))); // nHandles
    w.u16(0);                                                 // sReserved
    w.u32(uint32_t(text.size()));                             // nDescription
    w.u32(text.empty() ? 0 : kEmfHeaderSize);                 // offDescription
    w.u32(0);                                                 // nPalEntries
    w.i32(device.cx);                                         // szlDevice
    w.i32(device.cy);
    w.i32(millimeters.cx); // szlMillimeters
    w.i32(millimeters.cy);
    w.u32(0);              // cbPixelFormat
    w.u32(0);              // offPixelFormat
    w.u32(0);              // bOpenGL
    w.i32(micrometers.cx); // szlMicrometers
    w.i32(micrometers.cy);
    for (char16_t ch : text)
        w.u16(uint16_t(ch));
    w.pad_to_4();

    // The records stay where they are; the header goes in front of them and the end after
    // them, so a large recording is neither copied nor held twice.
    std::vector<uint8_t> bytes = std::move(body_.bytes());
    body_ = ByteWriter();
    records_ = 0;
    reserved_ = false;
    bytes.reserve(w.size() + bytes.size() + kEofSize);
    bytes.insert(bytes.begin(), w.bytes().begin(), w.bytes().end());
    ByteWriter eof;
    eof.u32(EMR_EOF);  // iType
    eof.u32(kEofSize); // nSize
    eof.u32(0);        // nPalEntries
    eof.u32(16);       // offPalEntries
    eof.u32(kEofSize); // nSizeLast
    bytes.insert(bytes.end(), eof.bytes().begin(), eof.bytes().end());
    return bytes;
}
