#pragma once
// TIcon: a Windows icon (.ico). Of the images in the file the one nearest to 32 x 32 with the
// most colours is used. It draws through its AND mask (transparent where the mask is set) and
// keeps the file's bytes so that saving writes the icon unchanged.

#include "platform/graphics/Bitmap.h"

#include <memory>
#include <vector>

// A well-formed icon whose every image is PNG-compressed (as icon editors write large sizes
// today): none of them can be drawn here. Its message is that of any invalid icon.
class EIconImagesNotShown : public EInvalidGraphic {
    using EInvalidGraphic::EInvalidGraphic;
};

class TIcon : public TGraphic {
public:
    TIcon();
    ~TIcon() override;
    std::string ClassName() const override { return "TIcon"; }

    void Draw(TCanvas& canvas, const TRect& rect) override;
    bool Empty() const override { return !image_; }
    int Width() const override;
    int Height() const override;
    // The size of an icon is fixed by its file: EInvalidGraphicOperation
    // "Cannot change the size of an icon".
    void SetWidth(int value) override;
    void SetHeight(int value) override;
    // EInvalidGraphic "Icon image is not valid" for anything that is not a readable icon;
    // EIconImagesNotShown (with the same message) when its images are all PNG.
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) override;
    bool Transparent() const override { return true; }
    bool PartlyTransparent() const override { return alpha_; }
    void Assign(const TPersistent* Source) override;

    // The colour image (XOR part, 1/4/8/24/32 bits as in the file) and the AND mask (1 bit,
    // 1 = transparent). Null when empty.
    const TBitmap* Image() const { return image_.get(); }
    const TBitmap* MaskBitmap() const { return mask_.get(); }
    // The icon over a background colour as a 24-bit bitmap.
    std::unique_ptr<TBitmap> ToBitmap(TColor background) const;

protected:
    void AssignTo(TPersistent& Dest) const override;

private:
    std::unique_ptr<TBitmap> image_;
    std::unique_ptr<TBitmap> mask_;
    bool alpha_ = false; // 32-bit image with an alpha channel
    std::vector<uint8_t> data_;
};
