/*
 * Reads and writes the GIF extension blocks that come before a frame's image descriptor. Two
 * registries map a label, and for application extensions an 11-byte identifier, to a class
 * descriptor. ResolveExtensionClass peeks at the bytes to find the most specific class, then
 * TGifExtensionList::LoadFromStream creates that class, lets it read its own block and adds it to
 * the list. On saving, each extension writes "!" and its label and then its body. Graphic control
 * extensions keep the frame's transparency state and control extension pointer in step with their
 * own lifetime.
 */
#include "gif/GifExtensions.h"

#include "gif/GifPicture.h"
#include "gif/GifSubImage.h"
#include "platform/base/ByteStream.h"

#include <cstring>

// Copies at most 11 bytes and stores no terminator; shorter text leaves the remaining bytes zero.
// For example "NETSCAPE2.0" fills all 11 bytes.
TGifAppIdentifier GifAppIdentifier(const char* text)
{
    TGifAppIdentifier id{};
    std::memcpy(id.data(), text, std::min<size_t>(11, std::strlen(text)));
    return id;
}

// --- Registries

void TExtensionList::RegisterExtension(uint8_t label, const TGifExtensionClass* cls)
{
    // Duplicates are allowed; the later registration wins because lookups search newest first.
    entries_.push_back(Entry{label, cls});
}

const TGifExtensionClass* TExtensionList::FindExtensionClass(uint8_t label) const
{
    // Searching from the back lets a later registration for the same label override an earlier
    // one.
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
        if (it->Label == label)
            return it->Class;
    return nullptr;
}

void TAppExtensionList::RegisterAppExtension(const TGifAppIdentifier& id, const TGifExtensionClass* cls)
{
    entries_.push_back(Entry{id, cls});
}

const TGifExtensionClass* TAppExtensionList::FindAppExtensionClass(const TGifAppIdentifier& id) const
{
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
        if (it->Identifier == id)
            return it->Class;
    return nullptr;
}

TExtensionList& GifExtensionRegistry()
{
    // Built once, on the first call, with the four built-in classes.
    static TExtensionList registry = [] {
        TExtensionList r;
        r.RegisterExtension(TGifTextExtension::Label, &TGifTextExtension::Class());
        r.RegisterExtension(TGifGraphicControlExtension::Label, &TGifGraphicControlExtension::Class());
        r.RegisterExtension(TGifCommentExtension::Label, &TGifCommentExtension::Class());
        r.RegisterExtension(TGifApplicationExtension::Label, &TGifApplicationExtension::Class());
        return r;
    }();
    return registry;
}

TAppExtensionList& GifAppExtensionRegistry()
{
    // Both identifiers map to the same loop class.
    static TAppExtensionList registry = [] {
        TAppExtensionList r;
        r.RegisterAppExtension(GifAppIdentifier("NETSCAPE2.0"), &TGifLoopExtension::Class());
        r.RegisterAppExtension(GifAppIdentifier("ANIMEXTS1.0"), &TGifLoopExtension::Class());
        return r;
    }();
    return registry;
}

const TGifExtensionClass* ResolveExtensionClass(TStream& stream)
{
    // Saved so the stream can be restored however much the resolvers read.
    const int64_t start = stream.Position();
    uint8_t label;
    const TGifExtensionClass* cls = nullptr;
    // If no label byte can be read, cls stays null and none is reported.
    if (ReadStreamByte(stream, label)) {
        cls = GifExtensionRegistry().FindExtensionClass(label);
        // Each class may hand over to a more specific one after a look at its bytes. A class
        // that answers itself ends the search.
        // Every step that hands over reads bytes, so the search ends at the end of the data.
        for (int steps = 0; cls && steps < 64; ++steps) {
            // A resolver that answers null ends the loop and no class is reported. The 64-step cap
            // bounds the search even if resolvers keep handing over.
            const TGifExtensionClass* next = cls->ResolveClass(cls, stream);
            if (next == cls)
                break;
            cls = next;
        }
    }
    // The position is restored even when no class is found, so the caller can seek relative to it.
    stream.SetPosition(start);
    return cls;
}

namespace {

template <class T>
TGifExtension* CreateExtension(TGifSubImage* frame)
{
    // The Create function of every descriptor; the caller owns the returned object.
    return new T(frame);
}

// Resolver for classes with nothing more specific below them: the search stops at the first step.
const TGifExtensionClass* AnswerSelf(const TGifExtensionClass* self, TStream&) { return self; }

} // namespace

// --- TGifExtension

TGifExtension::TGifExtension(TGifSubImage* frame) : TGifItem(frame ? frame->Image() : nullptr), frame_(frame) {}

// Unlinks the extension from its frame's list so the frame keeps no dangling pointer. A frame that
// is being destroyed calls DetachFrame first, which skips this.
TGifExtension::~TGifExtension()
{
    if (frame_)
        frame_->Extensions().Remove(this);
}

uint8_t TGifExtension::ReadLabel(TStream& stream)
{
    // Both bytes are read at once; the first must be the introducer "!".
    uint8_t b[2];
    ReadStreamExact(stream, b, 2);
    if (b[0] != '!')
        RaiseGifError(gifmsg::InvalidExtensionIntroducer);
    return b[1];
}

void TGifExtension::SaveToStream(TStream& stream)
{
    // Derived classes call this first and then append their body.
    WriteStreamByte(stream, '!');
    WriteStreamByte(stream, ExtensionLabel());
}

void TGifExtension::LoadFromStream(TStream& stream)
{
    // Derived classes call this first and then read their body.
    if (ReadLabel(stream) != ExtensionLabel())
        RaiseGifError(gifmsg::ExtensionLabelMismatch);
}

// --- TGifGraphicControlExtension

const TGifExtensionClass& TGifGraphicControlExtension::Class()
{
    static const TGifExtensionClass cls{"TGifGraphicControlExtension", CreateExtension<TGifGraphicControlExtension>,
                                        AnswerSelf};
    return cls;
}

TGifGraphicControlExtension::TGifGraphicControlExtension(TGifSubImage* frame) : TGifExtension(frame)
{
    // Block size 4 covers the packed byte, the two delay bytes and the index. Block[5] stays 0 as
    // the terminator.
    Block[0] = 4;
    // Only the first graphic control extension of a frame becomes its control extension; later
    // ones do not replace it.
    if (frame && !frame->ControlExtension())
        frame->SetControlExtension(this);
}

TGifGraphicControlExtension::~TGifGraphicControlExtension()
{
    if (frame_) {
        // Clears the frame's transparency whenever this extension has the flag set, even if it is
        // not the frame's control extension.
        if (GetTransparentColorFlag())
            frame_->SetIsTransparent(false);
        if (frame_->ControlExtension() == this)
            frame_->SetControlExtension(nullptr);
    }
}

void TGifGraphicControlExtension::SetTransparentColorFlag(bool flag)
{
    if (frame_)
        frame_->SetIsTransparent(flag);
    // Only bit 0 of the packed byte changes; the other flags are kept.
    Block[1] = uint8_t(flag ? Block[1] | 1 : Block[1] & ~1);
}

void TGifGraphicControlExtension::SetTransparentIndex(int index)
{
    if (frame_) {
        // When the effective colour map is empty, any index is accepted. Example: with 16 colours,
        // index 20 gives a warning and is stored as 0.
        const int count = frame_->EffectiveColorMap().Count();
        if (count > 0 && index >= count) {
            Warning(1, gifmsg::InvalidColorIndex);
            index = 0;
        }
    }
    Block[4] = uint8_t(index);
}

void TGifGraphicControlExtension::SetDelayTime(uint16_t delay)
{
    // Little-endian: a delay of 300 is stored as 0x2C, 0x01.
    Block[2] = uint8_t(delay);
    Block[3] = uint8_t(delay >> 8);
}

void TGifGraphicControlExtension::SetDisposalMethod(int method)
{
    // The disposal method sits in bits 2 to 4 of the packed byte and is masked to 3 bits. Method 2
    // sets 0x08, and the other bits are kept.
    Block[1] = uint8_t((Block[1] & ~0x1C) | ((method & 7) << 2));
}

void TGifGraphicControlExtension::SaveToStream(TStream& stream)
{
    TGifExtension::SaveToStream(stream);
    // All 6 bytes go out as they are, including the size byte in Block[0] and the terminator in
    // Block[5].
    stream.WriteBuffer(Block.data(), 6);
}

void TGifGraphicControlExtension::LoadFromStream(TStream& stream)
{
    TGifExtension::LoadFromStream(stream);
    // Always 6 bytes after the label, whatever the block size byte says.
    const int64_t got = stream.Read(Block.data(), 6);
    // A short read gives only a warning. Block may then be partly overwritten, and transparency is
    // not passed on to the frame.
    if (got < 6) {
        Warning(1, gifmsg::PrematureEnd);
        return;
    }
    if (GetTransparentColorFlag() && frame_)
        frame_->SetIsTransparent(true);
}

// --- TGifTextExtension

const TGifExtensionClass& TGifTextExtension::Class()
{
    static const TGifExtensionClass cls{"TGifTextExtension", CreateExtension<TGifTextExtension>, AnswerSelf};
    return cls;
}

// Block size 12 covers the grid position and size, the cell size and the two colour indices.
TGifTextExtension::TGifTextExtension(TGifSubImage* frame) : TGifExtension(frame) { Block[0] = 12; }

void TGifTextExtension::SaveToStream(TStream& stream)
{
    TGifExtension::SaveToStream(stream);
    // 13 bytes are the size byte plus the 12 it announces; the text sub-blocks follow.
    stream.WriteBuffer(Block.data(), 13);
    WriteTextSubBlocks(stream, Text);
}

void TGifTextExtension::LoadFromStream(TStream& stream)
{
    TGifExtension::LoadFromStream(stream);
    ReadStreamExact(stream, Block.data(), 13);
    ReadTextSubBlocks(stream, Text);
}

// --- TGifCommentExtension

const TGifExtensionClass& TGifCommentExtension::Class()
{
    static const TGifExtensionClass cls{"TGifCommentExtension", CreateExtension<TGifCommentExtension>, AnswerSelf};
    return cls;
}

void TGifCommentExtension::SaveToStream(TStream& stream)
{
    TGifExtension::SaveToStream(stream);
    // A comment has no fixed block, only text sub-blocks.
    WriteTextSubBlocks(stream, Text);
}

void TGifCommentExtension::LoadFromStream(TStream& stream)
{
    TGifExtension::LoadFromStream(stream);
    ReadTextSubBlocks(stream, Text);
}

// --- TGifApplicationExtension

namespace {

// Inherited by every application class. After the label it finds the class by the identifier;
// asked again by that class just after the identifier, the first data byte (a sub-block size)
// normally keeps it.
const TGifExtensionClass* ResolveApplicationClass(const TGifExtensionClass* self, TStream& stream)
{
    const int64_t start = stream.Position();
    uint8_t size;
    if (!ReadStreamByte(stream, size))
        return nullptr;
    // A 10-byte block picks the unknown class without looking at the identifier, once its 10 bytes
    // can be read.
    if (size == 10) {
        uint8_t skip[10];
        return stream.Read(skip, 10) == 10 ? &TGifUnknownAppExtension::Class() : nullptr;
    }
    TGifAppIdentifier id;
    // A short read of the identifier falls through to the rewind below and keeps self.
    if (size == 11 && stream.Read(id.data(), 11) == 11) {
        const TGifExtensionClass* cls = GifAppExtensionRegistry().FindAppExtensionClass(id);
        return cls ? cls : &TGifUnknownAppExtension::Class();
    }
    // This keeps self on the second call, where the byte read is a data sub-block size such as 3.
    // On the first call it keeps the base class, whose loader rejects any block size other than 10
    // or 11.
    stream.SetPosition(start);
    return self;
}

} // namespace

const TGifExtensionClass& TGifApplicationExtension::Class()
{
    static const TGifExtensionClass cls{"TGifApplicationExtension", CreateExtension<TGifApplicationExtension>,
                                        ResolveApplicationClass};
    return cls;
}

void TGifApplicationExtension::SaveToStream(TStream& stream)
{
    TGifExtension::SaveToStream(stream);
    // Always written with block size 11, even when the extension was loaded from a 10-byte block.
    WriteStreamByte(stream, 11);
    stream.WriteBuffer(Identifier.data(), 11);
    WriteAppData(stream);
}

void TGifApplicationExtension::LoadFromStream(TStream& stream)
{
    TGifExtension::LoadFromStream(stream);
    uint8_t size;
    if (!ReadStreamByte(stream, size))
        RaiseGifError(gifmsg::PrematureEnd);
    if (size == 10)
        Identifier.fill(0);
    // A block longer than the identifier would leave bytes no reader knows how to take.
    if (size < 10 || size > 11)
        RaiseGifError(gifmsg::UnsupportedAppBlockSize);
    ReadStreamExact(stream, Identifier.data(), 11);
    // A 10-byte identifier takes the next byte with it and keeps it: it is written back with
    // block size 11.
    if (size == 10)
        stream.Seek(-1, soFromCurrent);
    // Dispatches to the subclass, which reads the data sub-blocks up to the terminator.
    ReadAppData(stream);
}

// The base class writes an empty data section: only the terminator.
void TGifApplicationExtension::WriteAppData(TStream& stream) { WriteStreamByte(stream, 0); }

// An extension left with the base class cannot read its data and always raises.
void TGifApplicationExtension::ReadAppData(TStream& stream) { RaiseGifError(gifmsg::UnsupportedAppBlockSize); }

// --- TGifBlock

void TGifBlock::SaveToStream(TStream& stream) const
{
    // TGifBlock sizes come from a uint8_t, so Data never holds more than 255 bytes and the size
    // fits in one byte.
    WriteStreamByte(stream, uint8_t(Data.size()));
    stream.WriteBuffer(Data.data(), int64_t(Data.size()));
}

// Reads exactly as many bytes as the block was sized for when it was constructed.
void TGifBlock::LoadFromStream(TStream& stream) { ReadStreamExact(stream, Data.data(), int64_t(Data.size())); }

// --- TGifUnknownAppExtension

const TGifExtensionClass& TGifUnknownAppExtension::Class()
{
    static const TGifExtensionClass cls{"TGifUnknownAppExtension", CreateExtension<TGifUnknownAppExtension>,
                                        ResolveApplicationClass};
    return cls;
}

void TGifUnknownAppExtension::WriteAppData(TStream& stream)
{
    // Blocks are written back in the order they were read, followed by the terminator.
    for (const TGifBlock& block : Blocks)
        block.SaveToStream(stream);
    WriteStreamByte(stream, 0);
}

void TGifUnknownAppExtension::ReadAppData(TStream& stream)
{
    Blocks.clear();
    uint8_t size;
    // Reading stops at a zero size byte or at the end of the stream; a missing terminator ends
    // quietly.
    while (ReadStreamByte(stream, size) && size != 0) {
        TGifBlock block(size);
        block.LoadFromStream(stream);
        Blocks.push_back(std::move(block));
    }
}

// --- TGifLoopExtension

const TGifExtensionClass& TGifLoopExtension::Class()
{
    static const TGifExtensionClass cls{"TGifLoopExtension", CreateExtension<TGifLoopExtension>,
                                        ResolveApplicationClass};
    return cls;
}

TGifLoopExtension::TGifLoopExtension(TGifSubImage* frame) : TGifApplicationExtension(frame)
{
    // A newly made loop extension writes itself as "NETSCAPE2.0".
    Identifier = GifAppIdentifier("NETSCAPE2.0");
}

void TGifLoopExtension::WriteAppData(TStream& stream)
{
    // Sub-block size 3, sub-block id 1 and the count in little-endian order. LoopCount 5 gives 3,
    // 1, 5, 0.
    const uint8_t loop[4] = {3, 1, uint8_t(LoopCount), uint8_t(LoopCount >> 8)};
    stream.WriteBuffer(loop, 4);
    // The buffering sub-block (id 2, four little-endian bytes) is written only for a positive
    // size.
    if (BufferBytes > 0) {
        const uint32_t v = uint32_t(BufferBytes);
        const uint8_t buffer[6] = {5, 2, uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        stream.WriteBuffer(buffer, 6);
    }
    WriteStreamByte(stream, 0);
}

void TGifLoopExtension::ReadAppData(TStream& stream)
{
    for (;;) {
        uint8_t size, id;
        if (!ReadStreamByte(stream, size) || size == 0)
            return;
        if (!ReadStreamByte(stream, id))
            return;
        // Counts the sub-block bytes left after the id. Example: size 5 with id 1 reads 2 bytes
        // and then skips the 2 that remain.
        int remainder = size - 1;
        // Only the low three bits of the id choose the field; any other id is skipped whole.
        switch (id & 7) {
        case 1: {
            if (remainder < 2)
                RaiseGifError(gifmsg::InvalidGifData);
            uint8_t b[2];
            ReadStreamExact(stream, b, 2);
            LoopCount = ByteReader(b, 2).u16();
            remainder -= 2;
            break;
        }
        case 2: {
            if (remainder < 4)
                RaiseGifError(gifmsg::InvalidGifData);
            uint8_t b[4];
            ReadStreamExact(stream, b, 4);
            BufferBytes = ByteReader(b, 4).i32();
            remainder -= 4;
            break;
        }
        default: break;
        }
        // Skips whatever the known fields left unread, so the next size byte is read in the right
        // place.
        if (remainder > 0)
            stream.Seek(remainder, soFromCurrent);
    }
}

// --- TGifExtensionList

void TGifExtensionList::LoadFromStream(TStream& stream, TGifSubImage& parent)
{
    uint8_t b;
    if (!ReadStreamByte(stream, b))
        return;
    // Extensions are read until the image descriptor "," or the trailer ";".
    while (b != ',' && b != ';') {
        if (b != '!') {
            // Any other byte ends the list with a warning; the seek below leaves the stream at
            // that byte.
            Warning(1, gifmsg::InvalidExtensionIntroducer);
            break;
        }
        const TGifExtensionClass* cls = ResolveExtensionClass(stream);
        if (!cls)
            RaiseGifError(gifmsg::UnknownExtensionType);
        // ResolveExtensionClass leaves the stream just after "!". Stepping back lets the extension
        // read "!" and its label again through ReadLabel.
        stream.Seek(-1, soFromCurrent);
        // The extension is handed to the list only after LoadFromStream returns, so one that
        // raises while loading is freed here.
        std::unique_ptr<TGifExtension> extension(cls->Create(&parent));
        extension->LoadFromStream(stream);
        Add(extension.release());
        if (!ReadStreamByte(stream, b))
            return;
    }
    // Steps back so the caller reads the "," or ";" byte again.
    stream.Seek(-1, soFromCurrent);
}
