#pragma once
// The GIF codec's error class, its fixed message texts, and the small stream functions every
// block reader and writer of the codec uses.

#include "platform/base/Exceptions.h"
#include "platform/base/Streams.h"
#include "platform/graphics/Graphic.h"

#include <cstdint>
#include <string>
#include <vector>

// Version a GIF stream is written with. fvNone: there is nothing to write.
enum TGifFormatVersion : uint8_t { fvNone = 0, fv87a = 1, fv89a = 2 };

// The three characters of a version ("87a" or "89a"); empty for fvNone.
std::string GifVersionText(TGifFormatVersion version);

// Every error of the codec. The message is the only payload.
class GIFException : public EInvalidGraphic {
public:
    using EInvalidGraphic::EInvalidGraphic;
};

[[noreturn]] void RaiseGifError(const std::string& message);

// A file read through a buffer of its own: the codec reads a file in small pieces, and this
// keeps it from asking the system for each of them, without holding the whole file.
class TGifFileReader : public TStream {
public:
    // EFOpenError "Cannot open file <name>" as the file stream.
    explicit TGifFileReader(const std::string& fileName);
    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void*, int64_t) override { return 0; }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override { return size_; }

private:
    static constexpr int64_t kBufferSize = 64 * 1024;
    TFileStream file_;
    int64_t size_ = 0;
    int64_t pos_ = 0;         // position of the reader
    int64_t bufferStart_ = 0; // file position of buffer_[0]
    int64_t bufferCount_ = 0; // valid bytes in buffer_
    std::vector<uint8_t> buffer_;
};

// Text held in data sub-blocks: one string for each sub-block.
using TGifStrings = std::vector<std::string>;

// Reads exactly count bytes; fewer: GIFException "Premature end of data".
void ReadStreamExact(TStream& stream, void* buffer, int64_t count);
// Reads one byte; false at the end of data.
bool ReadStreamByte(TStream& stream, uint8_t& value);
void WriteStreamByte(TStream& stream, uint8_t value);

// Each string as sub-blocks of at most 255 bytes, then one terminating 0 after the last string.
// An empty string writes nothing.
void WriteTextSubBlocks(TStream& stream, const TGifStrings& strings);
// Clears the list and reads sub-blocks until a 0 size byte; each becomes one string, cut at its
// first zero byte. The end of data in place of a size byte ends the list quietly.
void ReadTextSubBlocks(TStream& stream, TGifStrings& strings);

// 0 for 0 colours, else the smallest n >= 1 with 2^n >= count.
int BitsForColors(int count);

// Fixed message texts of the codec, shared by its units and their tests.
namespace gifmsg {
inline constexpr const char* PrematureEnd = "Premature end of data";
inline constexpr const char* InvalidSignature = "Invalid GIF signature";
inline constexpr const char* UnsupportedVersion = "Unsupported GIF version";
inline constexpr const char* UnknownBlockType = "Unknown GIF block type";
inline constexpr const char* InvalidTrailer = "Invalid Image trailer";
inline constexpr const char* InvalidExtensionIntroducer = "Invalid extension introducer";
inline constexpr const char* UnknownExtensionType = "Unknown extension type";
inline constexpr const char* ExtensionLabelMismatch =
    "Internal error: Extension Instance does not match Extension Label";
inline constexpr const char* UnsupportedAppBlockSize = "Unsupported Application Extension block size";
inline constexpr const char* InvalidGifData = "Invalid GIF data";
inline constexpr const char* InvalidColorIndex = "Invalid color index";
inline constexpr const char* ColorTableOverflow = "Color table overflow";
inline constexpr const char* ColorTableEmpty = "Color table is empty";
inline constexpr const char* CircularTableEntry = "Circular decoder table entry";
inline constexpr const char* BitBufferUnderrun = "Decoder bit buffer under-run";
inline constexpr const char* InvalidCodeSize = "Invalid LZW minimum code size";
inline constexpr const char* ImageTooLarge = "Image too large";
inline constexpr const char* UnsupportedPixelFormat = "Unsupported PixelFormat";
inline constexpr const char* InvalidDimensions = "Invalid image dimensions";
inline constexpr const char* NoDib = "Image has no DIB";
inline constexpr const char* ScanLineOutOfRange = "Scan line index out of range";
inline constexpr const char* DibAllocFailed = "Failed to allocate memory for GIF DIB";
inline constexpr const char* OutOfResources = "Out of system resources";
inline constexpr const char* ImageEmpty = "Image is empty";
inline constexpr const char* InvalidPixelCoordinates = "Invalid pixel coordinates";
inline constexpr const char* WidthTooSmall = "Image width too small for contained frames";
inline constexpr const char* HeightTooSmall = "Image height too small for contained frames";
inline constexpr const char* ExceedsScreen = "Image exceeds Logical Screen size";
inline constexpr const char* ObjectNotSupported = "Object type not supported for operation";
inline constexpr const char* NoColorTable = "No global or local color table defined";
inline constexpr const char* UnsupportedClipboardFormat = "Unsupported clipboard format";
inline constexpr const char* ClipboardStoreFailed = "Failed to store GIF on clipboard";
inline constexpr const char* ColorNotInTable = "Color not in color table";
inline constexpr const char* Loading = "Loading...";
inline constexpr const char* Saving = "Saving...";
inline constexpr const char* Rendering = "Rendering...";
inline constexpr const char* Converting = "Converting...";
inline constexpr const char* Copying = "Copying...";
inline constexpr const char* Optimizing = "Optimizing...";
} // namespace gifmsg
