#pragma once
// GIF 89a extension blocks: graphic control, plain text, comment and application extensions
// (the looping extension of animations among them), found by label and by application
// identifier through two registries. Extensions no class understands are kept as raw
// sub-blocks and written back unchanged.

#include "gif/GifBlocks.h"

#include <array>
#include <cstdint>
#include <vector>

class TGifExtension;
class TGifSubImage;

// What the class library would call the extension's class: how to make one and how the class
// narrows itself down by looking at the bytes that follow.
struct TGifExtensionClass {
    const char* Name;
    TGifExtension* (*Create)(TGifSubImage* frame);
    // Answers self, another class, or none; the stream stands where the previous step left it.
    const TGifExtensionClass* (*ResolveClass)(const TGifExtensionClass* self, TStream& stream);
};

using TGifAppIdentifier = std::array<uint8_t, 11>;

class TExtensionList {
public:
    void RegisterExtension(uint8_t label, const TGifExtensionClass* cls);
    const TGifExtensionClass* FindExtensionClass(uint8_t label) const;

private:
    struct Entry {
        uint8_t Label;
        const TGifExtensionClass* Class;
    };
    std::vector<Entry> entries_;
};

class TAppExtensionList {
public:
    void RegisterAppExtension(const TGifAppIdentifier& id, const TGifExtensionClass* cls);
    const TGifExtensionClass* FindAppExtensionClass(const TGifAppIdentifier& id) const;

private:
    struct Entry {
        TGifAppIdentifier Identifier;
        const TGifExtensionClass* Class;
    };
    std::vector<Entry> entries_;
};

TExtensionList& GifExtensionRegistry();
TAppExtensionList& GifAppExtensionRegistry();

// The class of the extension that starts after the "!" at the stream position, or none; the
// stream is back at that position afterwards.
const TGifExtensionClass* ResolveExtensionClass(TStream& stream);

class TGifExtension : public TGifItem {
public:
    explicit TGifExtension(TGifSubImage* frame);
    ~TGifExtension() override;

    virtual uint8_t ExtensionLabel() const = 0;
    virtual const TGifExtensionClass& ClassType() const = 0;

    TGifFormatVersion NeededVersion() const override { return fv89a; }
    void SaveToStream(TStream& stream) override;
    void LoadFromStream(TStream& stream) override;
    // Reads "!" and the label; returns the label.
    static uint8_t ReadLabel(TStream& stream);

    TGifSubImage* Frame() const { return frame_; }
    // The frame's destructor detaches its extensions before freeing them.
    void DetachFrame() { frame_ = nullptr; }

protected:
    TGifSubImage* frame_;
};

enum TGifDisposalMethod : uint8_t {
    dpUnspecified = 0,
    dpKeep = 1,
    dpRestoreBackground = 2,
    dpRestorePrevious = 3,
};

class TGifGraphicControlExtension : public TGifExtension {
public:
    static constexpr uint8_t Label = 0xF9;
    static const TGifExtensionClass& Class();

    explicit TGifGraphicControlExtension(TGifSubImage* frame);
    ~TGifGraphicControlExtension() override;
    uint8_t ExtensionLabel() const override { return Label; }
    const TGifExtensionClass& ClassType() const override { return Class(); }
    void SaveToStream(TStream& stream) override;
    void LoadFromStream(TStream& stream) override;

    bool GetTransparentColorFlag() const { return (Block[1] & 1) != 0; }
    void SetTransparentColorFlag(bool flag);
    uint8_t TransparentIndex() const { return Block[4]; }
    void SetTransparentIndex(int index);
    uint16_t GetDelayTime() const { return uint16_t(Block[2] | (Block[3] << 8)); }
    void SetDelayTime(uint16_t delay);
    bool GetUserInputFlag() const { return (Block[1] & 2) != 0; }
    int GetDisposalMethod() const { return (Block[1] >> 2) & 7; }
    void SetDisposalMethod(int method);

    // Block size, packed byte, delay (low, high), transparent index, terminator.
    std::array<uint8_t, 6> Block{};
};

class TGifTextExtension : public TGifExtension {
public:
    static constexpr uint8_t Label = 0x01;
    static const TGifExtensionClass& Class();

    explicit TGifTextExtension(TGifSubImage* frame);
    uint8_t ExtensionLabel() const override { return Label; }
    const TGifExtensionClass& ClassType() const override { return Class(); }
    void SaveToStream(TStream& stream) override;
    void LoadFromStream(TStream& stream) override;

    uint16_t GridLeft() const { return Word(1); }
    uint16_t GridTop() const { return Word(3); }
    uint16_t GridWidth() const { return Word(5); }
    uint16_t GridHeight() const { return Word(7); }
    uint8_t CellWidth() const { return Block[9]; }
    uint8_t CellHeight() const { return Block[10]; }
    uint8_t ForegroundIndex() const { return Block[11]; }
    uint8_t BackgroundIndex() const { return Block[12]; }

    // Block size, grid left, top, width, height, cell width, height, colours.
    std::array<uint8_t, 13> Block{};
    TGifStrings Text;

private:
    uint16_t Word(int at) const { return uint16_t(Block[size_t(at)] | (Block[size_t(at) + 1] << 8)); }
};

class TGifCommentExtension : public TGifExtension {
public:
    static constexpr uint8_t Label = 0xFE;
    static const TGifExtensionClass& Class();

    using TGifExtension::TGifExtension;
    uint8_t ExtensionLabel() const override { return Label; }
    const TGifExtensionClass& ClassType() const override { return Class(); }
    void SaveToStream(TStream& stream) override;
    void LoadFromStream(TStream& stream) override;

    TGifStrings Text;
};

// An application extension whose data no class reads. Its identifier decides which class
// reads the data; one that is not registered keeps its blocks raw.
class TGifApplicationExtension : public TGifExtension {
public:
    static constexpr uint8_t Label = 0xFF;
    static const TGifExtensionClass& Class();

    using TGifExtension::TGifExtension;
    uint8_t ExtensionLabel() const override { return Label; }
    const TGifExtensionClass& ClassType() const override { return Class(); }
    void SaveToStream(TStream& stream) override;
    void LoadFromStream(TStream& stream) override;
    virtual void WriteAppData(TStream& stream);
    virtual void ReadAppData(TStream& stream);

    TGifAppIdentifier Identifier{};
};

// One raw data sub-block.
struct TGifBlock {
    explicit TGifBlock(uint8_t size) : Data(size, 0) {}
    void SaveToStream(TStream& stream) const;
    void LoadFromStream(TStream& stream);
    std::vector<uint8_t> Data;
};

class TGifUnknownAppExtension : public TGifApplicationExtension {
public:
    static const TGifExtensionClass& Class();
    using TGifApplicationExtension::TGifApplicationExtension;
    const TGifExtensionClass& ClassType() const override { return Class(); }
    void WriteAppData(TStream& stream) override;
    void ReadAppData(TStream& stream) override;

    std::vector<TGifBlock> Blocks;
};

// "NETSCAPE2.0" (or "ANIMEXTS1.0"): how often an animation repeats.
class TGifLoopExtension : public TGifApplicationExtension {
public:
    static const TGifExtensionClass& Class();
    explicit TGifLoopExtension(TGifSubImage* frame);
    const TGifExtensionClass& ClassType() const override { return Class(); }
    void WriteAppData(TStream& stream) override;
    void ReadAppData(TStream& stream) override;

    uint16_t LoopCount = 0;
    int32_t BufferBytes = 0;
};

TGifAppIdentifier GifAppIdentifier(const char* text);
