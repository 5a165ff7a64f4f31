// Windows icons (.ico): a directory of images, each a DIB whose height counts the colour
// (XOR) rows and the 1-bit AND mask rows together. PNG-compressed images (newer icon files)
// are passed over for another image; an icon made only of those is not valid here.

#include "platform/graphics/Icon.h"

#include "platform/base/ByteStream.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/PixelAccess.h"

#include <algorithm>
#include <cstring>

namespace {

[[noreturn]] void InvalidIcon() { throw EInvalidGraphic("Icon image is not valid"); }

// Bounds the width; the DIB height field may reach twice this, since it counts the colour rows and
// the mask rows together.
constexpr int64_t kMaxIconSide = 1024;

// What one directory entry yields; alpha is set only for a 32-bit image in which some pixel has a
// non-zero alpha byte.
struct TIconImage {
    std::unique_ptr<TBitmap> image;
    std::unique_ptr<TBitmap> mask;
    bool alpha = false;
};

// One directory entry's DIB: colour image and AND mask.
TIconImage ReadIconDib(const uint8_t* p, int64_t size)
{
    // The 40-byte header must be whole, because the fields read at offsets 14, 16 and 32 lie
    // inside it.
    if (size < 40)
        InvalidIcon();
    ByteReader in(p, size_t(size));
    uint32_t headerSize = in.u32();
    if (headerSize < 40 || headerSize > uint32_t(size))
        InvalidIcon();
    int32_t width = in.i32();
    int32_t doubleHeight = in.i32();
    int bits = in.u16_at(14);
    uint32_t compression = in.u32_at(16);
    uint32_t clrUsed = in.u32_at(32);
    if (!in.ok())
        InvalidIcon();
    if (width <= 0 || width > kMaxIconSide || doubleHeight <= 0 || doubleHeight > 2 * kMaxIconSide)
        InvalidIcon();
    if (compression != 0)
        InvalidIcon();
    // A 32 x 32 icon stores 64 here, giving 32 picture rows; a stored height of 1 halves to 0 and
    // is refused.
    int height = doubleHeight / 2;
    if (height == 0)
        InvalidIcon();
    int64_t tableEntries = 0;
    // Only images of 8 bits or fewer have a colour table: for 4 bits it holds 16 entries, or
    // clrUsed entries when clrUsed is between 1 and 16.
    if (bits <= 8) {
        int64_t full = int64_t(1) << bits;
        tableEntries = clrUsed == 0 || clrUsed > full ? full : clrUsed;
    }
    // The colour pixels follow the header and the 4-byte table entries, for example at 40 + 16 * 4
    // = 104 for a 4-bit image.
    int64_t xorOffset = int64_t(headerSize) + tableEntries * 4;
    int64_t xorBytes = DibRowBytes(width, bits) * height;
    int64_t andBytes = DibRowBytes(width, 1) * height;
    // Only the colour pixels must fit here; a missing AND mask is dealt with below.
    if (xorOffset + xorBytes > size)
        InvalidIcon();

    // The colour image: the same DIB with the height of the picture alone.
    ByteWriter dib;
    // The copy ends after the colour pixels, and its height field at offset 8 is rewritten so that
    // ReadDib reads the picture rows alone.
    dib.raw(p, size_t(xorOffset + xorBytes));
    dib.put_u32_at(8, uint32_t(height));
    TIconImage result;
    result.image = std::make_unique<TBitmap>();
    try {
        // A failure inside ReadDib is raised again as the icon's own error, so callers see a
        // single message.
        ReadDib(dib.bytes().data(), int64_t(dib.size()), *result.image, xorOffset);
    } catch (const EInvalidGraphic&) {
        InvalidIcon();
    }
    result.mask = std::make_unique<TBitmap>();
    result.mask->NewImage(width, height, pf1bit, MonochromePalette(), false);
    result.mask->SetHandleType(bmDDB);
    if (bits == 32) {
        // An alpha channel, when any pixel has one, decides transparency.
        for (int y = 0; y < height && !result.alpha; ++y) {
            // Byte 3 of each 32-bit pixel is its alpha; the search stops at the first non-zero
            // one, so an image whose alpha bytes are all zero is drawn through its mask.
            const uint8_t* row = result.image->ScanLine(y);
            for (int x = 0; x < width; ++x)
                if (row[4 * x + 3] != 0) {
                    result.alpha = true;
                    break;
                }
        }
    }
    int64_t andOffset = xorOffset + xorBytes;
    // When the file holds the mask, it is copied as stored, where a set bit means transparent.
    if (andOffset + andBytes <= size) {
        std::memcpy(result.mask->Bits(), p + andOffset, size_t(andBytes));
    } else if (result.alpha) {
        for (int y = 0; y < height; ++y) {
            const uint8_t* row = result.image->ScanLine(y);
            uint8_t* m = result.mask->ScanLine(y);
            for (int x = 0; x < width; ++x)
                if (row[4 * x + 3] < 128)
                    m[x >> 3] |= uint8_t(0x80u >> (x & 7));
        }
    } else {
        // A non-alpha image with no mask has nothing to say where it is transparent.
        InvalidIcon();
    }
    return result;
}

} // namespace

TIcon::TIcon() = default;
TIcon::~TIcon() = default;

int TIcon::Width() const { return image_ ? image_->Width() : 0; }
int TIcon::Height() const { return image_ ? image_->Height() : 0; }

void TIcon::SetWidth(int) { throw EInvalidGraphicOperation("Cannot change the size of an icon"); }
void TIcon::SetHeight(int) { throw EInvalidGraphicOperation("Cannot change the size of an icon"); }

void TIcon::LoadFromStream(TStream& stream)
{
    int64_t remaining = stream.Size() - stream.Position();
    // At least the 6-byte header and one 16-byte directory entry are needed.
    if (remaining < 6 + 16)
        InvalidIcon();
    // At most 2^28 bytes are read; offsets beyond that are treated as lying outside the file.
    std::vector<uint8_t> data(static_cast<size_t>(std::min<int64_t>(remaining, int64_t(1) << 28)));
    stream.ReadBuffer(data.data(), int64_t(data.size()));
    const uint8_t* p = data.data();
    int64_t size = int64_t(data.size());
    ByteReader in(data);
    uint16_t reserved = in.u16(), type = in.u16();
    if (reserved != 0 || (type != 1 && type != 2))
        InvalidIcon();
    int count = in.u16();
    // Every directory entry must lie inside the bytes read.
    if (count == 0 || 6 + int64_t(count) * 16 > size)
        InvalidIcon();
    // The entry nearest to 32 x 32, then the one with the most colours.
    int best = -1;
    int64_t bestScore = 0;
    bool png = false;
    for (int i = 0; i < count; ++i) {
        ByteReader e(p + 6 + i * 16, 16);
        uint32_t bytes = e.u32_at(8), offset = e.u32_at(12);
        // An entry whose data runs past the end is passed over rather than refused.
        if (int64_t(offset) + bytes > size)
            continue;
        const uint8_t* img = p + offset;
        if (bytes >= 8 && std::memcmp(img, "\x89PNG\r\n\x1a\n", 8) == 0) {
            png = true;
            continue;
        }
        if (bytes < 40)
            continue;
        // A stored size of 0 means 256.
        int w = e.u8_at(0) ? e.u8_at(0) : 256, h = e.u8_at(1) ? e.u8_at(1) : 256;
        int bits = ByteReader(img, bytes).u16_at(14);
        // The distance from 32 x 32 outweighs the bit count, which only breaks ties. A 32 x 32
        // 32-bit image scores -32 and beats 8-bit (-8); 48 x 48 32-bit scores 8160. With equal
        // scores the earlier entry stays.
        int64_t score = (int64_t(std::abs(w - 32) + std::abs(h - 32)) << 8) - bits;
        if (best < 0 || score < bestScore) {
            best = i;
            bestScore = score;
        }
    }
    if (best < 0 && png)
        throw EIconImagesNotShown("Icon image is not valid");
    if (best < 0)
        InvalidIcon();
    ByteReader e(p + 6 + best * 16, 16);
    // The icon's fields are replaced only after this succeeds, so a failing read leaves the
    // previous icon in place.
    TIconImage icon = ReadIconDib(p + e.u32_at(12), e.u32_at(8));
    image_ = std::move(icon.image);
    mask_ = std::move(icon.mask);
    alpha_ = icon.alpha;
    // The file's bytes are kept so that SaveToStream writes them back unchanged.
    data_ = std::move(data);
    Changed(this);
}

void TIcon::SaveToStream(TStream& stream)
{
    if (!data_.empty())
        stream.WriteBuffer(data_.data(), int64_t(data_.size()));
}

void TIcon::Draw(TCanvas& canvas, const TRect& rect)
{
    if (!image_)
        return;
    TRect src = Rect(0, 0, image_->Width(), image_->Height());
    if (alpha_) {
        // Blend over what the canvas holds: copy the target area, blend, put it back.
        TCanvasDevice* device = canvas.Handle();
        TBitmap* raster = device ? device->Raster() : nullptr;
        int w = std::abs(rect.Width()), h = std::abs(rect.Height());
        // Blending needs a raster behind the canvas, a non-empty target and at most 2^24 pixels;
        // otherwise drawing falls back to the mask.
        if (raster != nullptr && w > 0 && h > 0 && int64_t(w) * h <= (int64_t(1) << 24)) {
            TBitmap area;
            area.NewImage(w, h, pf32bit, nullptr, true);
            // The rectangle is normalised so that a reversed rect still copies the right area.
            TRect norm{std::min(rect.Left, rect.Right), std::min(rect.Top, rect.Bottom), 0, 0};
            norm.Right = norm.Left + w;
            norm.Bottom = norm.Top + h;
            BitBlt(area.Canvas(), 0, 0, w, h, &canvas, norm.Left, norm.Top, SRCCOPY);
            for (int y = 0; y < h; ++y) {
                uint8_t* row = area.ScanLine(y);
                // Nearest-pixel sampling at pixel centres: with 32 source rows drawn into 64, y =
                // 0 reads row 0 and y = 63 reads row 127 * 32 / 128 = 31.
                int sy = int((int64_t(2 * y + 1) * image_->Height()) / (2 * int64_t(h)));
                const uint8_t* srow = image_->ScanLine(sy);
                for (int x = 0; x < w; ++x) {
                    int sx = int((int64_t(2 * x + 1) * image_->Width()) / (2 * int64_t(w)));
                    const uint8_t* s = srow + 4 * sx;
                    int a = s[3];
                    for (int c = 0; c < 3; ++c)
                        row[4 * x + c] = uint8_t((s[c] * a + row[4 * x + c] * (255 - a) + 127) / 255);
                }
            }
            canvas.StretchBitmap(norm, area, Rect(0, 0, w, h), SRCCOPY);
            return;
        }
    }
    // Target AND mask, then XOR the colour image: transparent where the mask is set. The
    // monochrome mask is expanded through black text on a white background.
    TColor text = canvas.SetTextColor(clBlack);
    TColor bk = canvas.SetBkColor(clWhite);
    canvas.StretchBitmap(rect, *mask_, src, SRCAND);
    canvas.StretchBitmap(rect, *image_, src, SRCINVERT);
    canvas.SetTextColor(text);
    canvas.SetBkColor(bk);
}

std::unique_ptr<TBitmap> TIcon::ToBitmap(TColor background) const
{
    auto bitmap = std::make_unique<TBitmap>();
    // The background fills the whole bitmap first, so transparent pixels show it; an empty icon
    // gives a 0 x 0 bitmap.
    bitmap->NewImage(Width(), Height(), pf24bit, nullptr, false);
    bitmap->Canvas().Brush().SetColor(background);
    bitmap->Canvas().FillRect(Rect(0, 0, Width(), Height()));
    const_cast<TIcon*>(this)->Draw(bitmap->Canvas(), Rect(0, 0, Width(), Height()));
    return bitmap;
}

void TIcon::Assign(const TPersistent* Source)
{
    if (Source == this)
        return;
    if (Source == nullptr) {
        image_.reset();
        mask_.reset();
        data_.clear();
        alpha_ = false;
        Changed(this);
        return;
    }
    if (auto* icon = dynamic_cast<const TIcon*>(Source)) {
        // The images are copied into new bitmaps, so the two icons share none.
        image_ = icon->image_ ? std::make_unique<TBitmap>() : nullptr;
        if (image_)
            image_->Assign(icon->image_.get());
        mask_ = icon->mask_ ? std::make_unique<TBitmap>() : nullptr;
        if (mask_)
            mask_->Assign(icon->mask_.get());
        alpha_ = icon->alpha_;
        data_ = icon->data_;
        Changed(this);
        return;
    }
    // Sources that are not icons are left to the base class.
    TGraphic::Assign(Source);
}

void TIcon::AssignTo(TPersistent& Dest) const { TGraphic::AssignTo(Dest); }
