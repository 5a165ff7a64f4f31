/*
 * Reads and writes the blocks of a GIF stream and manages the lists that own them. The header
 * handles the signature and logical screen descriptor and defers the global colour table to its
 * colour map. It rebuilds the packed byte from the picture's colour depth and table sizes just
 * before writing. The image list reads frames until the trailer or an unknown byte, reporting
 * progress to the parent picture. Warnings from items and lists reach the picture only when one is
 * attached.
 */
#include "gif/GifBlocks.h"

#include "gif/GifPicture.h"
#include "gif/GifSubImage.h"
#include "platform/base/ByteStream.h"

#include <algorithm>
#include <cctype>
#include <cstring>

// --- TGifItem

void TGifItem::Warning(int severity, const std::string& text)
{
    if (image_)
        image_->RaiseWarning(this, severity, text);
}

void TGifItem::SaveToFile(const std::string& fileName)
{
    TFileStream stream(fileName, fmCreate);
    SaveToStream(stream);
}

void TGifItem::LoadFromFile(const std::string& fileName)
{
    TFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(stream);
}

// --- TGifTrailer

void TGifTrailer::SaveToStream(TStream& stream) { WriteStreamByte(stream, ';'); }

void TGifTrailer::LoadFromStream(TStream& stream)
{
    uint8_t b;
    // A missing byte at the end of the stream gives no warning; only a byte other than ';' does.
    if (ReadStreamByte(stream, b) && b != ';')
        Warning(1, gifmsg::InvalidTrailer);
}

// --- TGifHeader

TGifHeader::TGifHeader(TGifPicture* image) : TGifItem(image), colorMap_(std::make_unique<TGifGlobalColorMap>(this))
{
    Clear();
}

TGifHeader::~TGifHeader() { colorMap_.reset(); }

void TGifHeader::Clear()
{
    colorMap_->ResetColors();
    Width = Height = 0;
    PackedFields = BackgroundIndex = AspectRatio = 0;
}

void TGifHeader::AssignHeader(const TGifHeader& source)
{
    // Self-assignment is skipped so the colour map is not assigned from itself.
    if (&source == this)
        return;
    colorMap_->Assign(source.ColorMap());
    Width = source.Width;
    Height = source.Height;
    PackedFields = source.PackedFields;
    BackgroundIndex = source.BackgroundIndex;
    AspectRatio = source.AspectRatio;
}

void TGifHeader::AssignTable(const TGifColorMap& table)
{
    Clear();
    colorMap_->Assign(table);
}

void TGifHeader::Assign(const TPersistent* source)
{
    if (auto* header = dynamic_cast<const TGifHeader*>(source))
        AssignHeader(*header);
    else
        TPersistent::Assign(source);
}

// Version 89a is needed once the global table is sorted or an aspect ratio is set.
TGifFormatVersion TGifHeader::NeededVersion() const { return colorMap_->Sorted() || AspectRatio != 0 ? fv89a : fv87a; }

// Bit layout: 0x80 means a global table is present, 0x08 means it is sorted, bits 4 to 6 hold the
// colour depth, and bits 0 to 2 hold the table bits minus 1. Without colours and without a
// picture, (0 - 1) & 7 puts 7 there.
void TGifHeader::UpdatePackedByte()
{
    uint8_t packed = 0;
    const bool hasColors = colorMap_->Count() > 0;
    if (hasColors) {
        packed |= 0x80;
        if (colorMap_->Sorted())
            packed |= 0x08;
    }
    const int depth = image_ ? image_->MaxColorDepth() : GlobalColorDepth();
    packed |= uint8_t((depth & 7) << 4);
    if (hasColors)
        packed |= uint8_t((colorMap_->TableBits() - 1) & 7);
    else {
        const int bits = image_ ? image_->MaxTableBits() : 0;
        packed |= uint8_t((bits - 1) & 7);
    }
    PackedFields = packed;
}

void TGifHeader::SaveToStream(TStream& stream)
{
    const TGifFormatVersion version = image_ ? image_->NeededVersion() : fv87a;
    if (version == fvNone)
        RaiseGifError(gifmsg::UnsupportedVersion);
    UpdatePackedByte();
    const std::string signature = "GIF" + GifVersionText(version);
    // Only the first six bytes of the signature text are written.
    stream.WriteBuffer(signature.data(), 6);
    // Width and height are written low byte first.
    const uint8_t descriptor[7] = {uint8_t(Width), uint8_t(Width >> 8), uint8_t(Height), uint8_t(Height >> 8),
                                   PackedFields,   BackgroundIndex,     AspectRatio};
    stream.WriteBuffer(descriptor, 7);
    // The table is written only when UpdatePackedByte set the present bit.
    if (PackedFields & 0x80)
        colorMap_->WriteTable(stream);
}

namespace {

bool IsGifSignature(const uint8_t* b)
{
    // Compares only the first three bytes, without regard to case; the version bytes are not
    // checked.
    return std::toupper(b[0]) == 'G' && std::toupper(b[1]) == 'I' && std::toupper(b[2]) == 'F';
}

} // namespace

void TGifHeader::LoadFromStream(TStream& stream)
{
    const int64_t start = stream.Position();
    uint8_t signature[6];
    ReadStreamExact(stream, signature, 6);
    if (!IsGifSignature(signature)) {
        // Some writers put a 4-byte prefix in front of the stream.
        stream.SetPosition(start + 4);
        ReadStreamExact(stream, signature, 6);
        if (!IsGifSignature(signature))
            RaiseGifError(gifmsg::InvalidSignature);
    }
    uint8_t d[7];
    ReadStreamExact(stream, d, 7);
    ByteReader in(d, sizeof d);
    Width = in.u16();
    Height = in.u16();
    PackedFields = in.u8();
    BackgroundIndex = in.u8();
    AspectRatio = in.u8();
    // The table has 2 << n entries: n = 7 gives 256 and n = 0 gives 2.
    if (PackedFields & 0x80)
        colorMap_->ReadTable(stream, 2 << (PackedFields & 7));
    else
        colorMap_->ResetColors();
}

TColor TGifHeader::BackgroundRgb() { return colorMap_->ColorAt(BackgroundIndex); }

// --- TGifList

TGifList::~TGifList() { Clear(); }

void TGifList::Warning(int severity, const std::string& text)
{
    if (image_)
        image_->RaiseWarning(this, severity, text);
}

void TGifList::SaveToStream(TStream& stream)
{
    for (TGifItem* item : items_)
        item->SaveToStream(stream);
}

int TGifList::Add(TGifItem* item)
{
    items_.push_back(item);
    return int(items_.size()) - 1;
}

void TGifList::Insert(int index, TGifItem* item)
{
    // Out-of-range indices are clamped: -3 inserts at the front, and anything past Count appends.
    index = std::clamp(index, 0, Count());
    items_.insert(items_.begin() + index, item);
}

int TGifList::IndexOf(const TGifItem* item) const
{
    auto it = std::find(items_.begin(), items_.end(), item);
    return it == items_.end() ? -1 : int(it - items_.begin());
}

void TGifList::Clear()
{
    // Deletes every item through Delete, so each one is freed.
    while (!items_.empty())
        Delete(0);
}

void TGifList::Delete(int index)
{
    if (index < 0 || index >= Count())
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    TGifItem* item = items_[size_t(index)];
    items_.erase(items_.begin() + index);
    delete item;
}

void TGifList::Remove(TGifItem* item)
{
    auto it = std::find(items_.begin(), items_.end(), item);
    if (it != items_.end())
        items_.erase(it);
}

// --- TGifImageList

TGifSubImage* TGifImageList::FrameAt(int index) const { return static_cast<TGifSubImage*>(Items(index)); }

void TGifImageList::LoadFromStream(TStream& stream, TGifPicture& parent)
{
    const int64_t size = stream.Size();
    for (;;) {
        // Zero bytes between blocks are skipped; reaching the end of the stream ends the list
        // without a warning.
        uint8_t b = 0;
        bool got;
        do
            got = ReadStreamByte(stream, b);
        while (got && b == 0);
        if (!got)
            return;
        // Steps back so that the frame reader, or the caller at the trailer, sees the introducer
        // byte.
        stream.Seek(-1, soFromCurrent);
        if (b == ';')
            return;
        if (b != '!' && b != ',') {
            Warning(1, gifmsg::UnknownBlockType);
            return;
        }
        auto frame = std::make_unique<TGifSubImage>(&parent);
        frame->LoadFromStream(stream);
        Add(frame.release());
        const int64_t pos = stream.Position();
        // For example, position 300 of 1200 gives 25 percent. The value is capped at 100, and an
        // empty stream reports 100.
        const int percent = size > 0 ? int(std::min<int64_t>(100, pos * 100 / size)) : 100;
        parent.ItemProgress(this, psRunning, percent, GifRenderOnLoad, gifmsg::Loading);
    }
}

void TGifImageList::SaveToStream(TStream& stream)
{
    const int n = Count();
    // Progress goes (i + 1) * 100 / n, so three frames report 33, 66 and 100.
    for (int i = 0; i < n; ++i) {
        FrameAt(i)->SaveToStream(stream);
        if (image_)
            image_->ItemProgress(this, psRunning, (i + 1) * 100 / n, false, gifmsg::Saving);
    }
}

// --- TGifExtensionList

TGifExtension* TGifExtensionList::ItemAt(int index) const { return static_cast<TGifExtension*>(Items(index)); }
