#pragma once
// The block model of a GIF stream: items read and written as a unit (header, trailer, frames,
// extensions), the lists that own them, and the header with the logical screen and the global
// colour table.

#include "gif/GifColorMap.h"
#include "gif/GifStream.h"
#include "platform/graphics/Object.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TGifPicture;
class TGifSubImage;
class TGifExtension;

class TGifItem : public TPersistent {
public:
    explicit TGifItem(TGifPicture* image) : image_(image) {}
    ~TGifItem() override = default;
    TGifItem(const TGifItem&) = delete;
    TGifItem& operator=(const TGifItem&) = delete;
    std::string ClassName() const override { return "TGifItem"; }

    virtual TGifFormatVersion NeededVersion() const { return fv87a; }
    // Passes the warning to the picture, with this item as sender.
    virtual void Warning(int severity, const std::string& text);
    virtual void SaveToStream(TStream& stream) = 0;
    virtual void LoadFromStream(TStream& stream) = 0;
    void SaveToFile(const std::string& fileName);
    void LoadFromFile(const std::string& fileName);

    TGifPicture* Image() const { return image_; }

protected:
    TGifPicture* image_;
};

class TGifTrailer : public TGifItem {
public:
    using TGifItem::TGifItem;
    std::string ClassName() const override { return "TGifTrailer"; }
    void SaveToStream(TStream& stream) override;
    void LoadFromStream(TStream& stream) override;
};

class TGifHeader : public TGifItem {
public:
    explicit TGifHeader(TGifPicture* image);
    ~TGifHeader() override;
    std::string ClassName() const override { return "TGifHeader"; }

    // From another header: its table and descriptor.
    void Assign(const TPersistent* source) override;
    void AssignHeader(const TGifHeader& source);
    // Clears the header and takes the colours as the global table.
    void AssignTable(const TGifColorMap& table);
    void Clear();

    TGifFormatVersion NeededVersion() const override;
    void UpdatePackedByte();
    void SaveToStream(TStream& stream) override;
    void LoadFromStream(TStream& stream) override;

    TColor BackgroundRgb();
    int GlobalTableBits() const { return colorMap_->TableBits(); }
    int GlobalColorDepth() const { return GlobalTableBits() - 1; }
    TGifGlobalColorMap& ColorMap() { return *colorMap_; }
    const TGifGlobalColorMap& ColorMap() const { return *colorMap_; }

    // The logical screen descriptor as it stands in the file.
    uint16_t Width = 0;
    uint16_t Height = 0;
    uint8_t PackedFields = 0;
    uint8_t BackgroundIndex = 0;
    uint8_t AspectRatio = 0;

private:
    std::unique_ptr<TGifGlobalColorMap> colorMap_;
};

// An ordered list of items that owns them.
class TGifList : public TPersistent {
public:
    explicit TGifList(TGifPicture* image) : image_(image) {}
    ~TGifList() override;
    TGifList(const TGifList&) = delete;
    TGifList& operator=(const TGifList&) = delete;
    std::string ClassName() const override { return "TGifList"; }

    virtual void Warning(int severity, const std::string& text);
    virtual void SaveToStream(TStream& stream);

    TGifItem* Items(int index) const { return items_.at(size_t(index)); }
    int Count() const { return int(items_.size()); }
    int Add(TGifItem* item);
    void Insert(int index, TGifItem* item);
    int IndexOf(const TGifItem* item) const;
    void Clear();
    void Delete(int index);
    // Takes the item out without freeing it.
    void Remove(TGifItem* item);
    TGifPicture* Image() const { return image_; }

protected:
    TGifPicture* image_;
    std::vector<TGifItem*> items_;
};

// The frames of a picture.
class TGifImageList : public TGifList {
public:
    using TGifList::TGifList;
    TGifSubImage* FrameAt(int index) const;
    void LoadFromStream(TStream& stream, TGifPicture& parent);
    void SaveToStream(TStream& stream) override;
};

// The extensions that precede one frame's image.
class TGifExtensionList : public TGifList {
public:
    using TGifList::TGifList;
    TGifExtension* ItemAt(int index) const;
    void LoadFromStream(TStream& stream, TGifSubImage& parent);
};
