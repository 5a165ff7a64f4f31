// Drawing a frame on a canvas: placed by its rectangle on the logical screen, stretched or tiled,
// and through its transparency mask.

#include "gif/GifDraw.h"

#include "gif/GifPicture.h"
#include "gif/GifSubImage.h"
#include "platform/graphics/Canvas.h"

#include <algorithm>
#include <cmath>

namespace {

// a x b / c rounded half away from zero; -1 for c = 0, as the system's MulDiv.
int MulDiv(int a, int b, int c)
{
    // Worked example: 3 × 5 / 2 = 7.5 gives 8, and -3 × 5 / 2 gives -8. The 64-bit product keeps
    // large coordinates from overflowing before the division.
    if (c == 0)
        return -1;
    const int64_t p = int64_t(a) * b;
    const int64_t q = (std::llabs(p) * 2 + std::llabs(c)) / (2 * std::llabs(int64_t(c)));
    return int(((p < 0) != (c < 0)) ? -q : q);
}

} // namespace

TSize GifScreenExtent(TGifPicture* image)
{
    TSize size{image ? image->ScreenWidth() : 0, image ? image->ScreenHeight() : 0};
    // Only a zero dimension is replaced, by the largest right or bottom edge over all frames; the
    // other keeps the screen's value.
    if (image && (size.cx == 0 || size.cy == 0)) {
        int w = 0, h = 0;
        for (int i = 0; i < image->FrameCount(); ++i) {
            const TRect r = image->FrameAt(i)->FrameRect();
            w = std::max(w, r.Right);
            h = std::max(h, r.Bottom);
        }
        if (size.cx == 0)
            size.cx = w;
        if (size.cy == 0)
            size.cy = h;
    }
    return size;
}

TRect TGifSubImage::MapToTargetRect(const TRect& rect) const
{
    const TSize screen = GifScreenExtent(image_);
    // At least 1, so MulDiv never sees a zero divisor. Worked example: a screen 200 wide, a rect
    // 400 wide from left 10, and a frame at 50 that is 20 wide give left 10 + 100 = 110 and right
    // 10 + 140 = 150.
    const int sw = std::max(screen.cx, 1), sh = std::max(screen.cy, 1);
    const int w = rect.Width(), h = rect.Height();
    return TRect{rect.Left + MulDiv(Left(), w, sw), rect.Top + MulDiv(Top(), h, sh),
                 rect.Left + MulDiv(Left() + Width(), w, sw), rect.Top + MulDiv(Top() + Height(), h, sh)};
}

bool BlitThroughMask(TCanvas& target, const TRect& dest, TBitmap& source, const TRect& src, const TBitmap& mask,
                     int maskX, int maskY)
{
    const int w = dest.Width(), h = dest.Height();
    if (w == src.Width() && h == src.Height()) {
        // Target kept where the mask is 1, source copied where it is 0.
        return MaskBlt(target, dest.Left, dest.Top, w, h, &source.Canvas(), src.Left, src.Top, mask, maskX, maskY,
                       MAKEROP4(DSTCOPY, SRCCOPY));
    }
    // Stretched: the mask cuts a hole (AND), the masked source fills it (OR).
    TBitmap colour;
    colour.SetPixelFormat(pf24bit);
    colour.SetSize(src.Width(), src.Height());
    for (int y = 0; y < src.Height(); ++y) {
        uint8_t* row = colour.ScanLine(y);
        for (int x = 0; x < src.Width(); ++x) {
            // Masked pixels are made black so that the OR pass below leaves the target unchanged
            // there.
            const bool masked = mask.GetPixelValue(maskX + x, maskY + y) != 0;
            const TColor c = masked ? clBlack : source.GetPixelColor(src.Left + x, src.Top + y);
            row[x * 3] = uint8_t(GetBValue(c));
            row[x * 3 + 1] = uint8_t(GetGValue(c));
            row[x * 3 + 2] = uint8_t(GetRValue(c));
        }
    }
    const TColor text = target.SetTextColor(clBlack);
    // Blitting a monochrome mask draws 0 bits in the text colour and 1 bits in the background
    // colour. The AND pass therefore clears the target only where the mask is 0.
    const TColor back = target.SetBkColor(clWhite);
    StretchDIBits(target, dest.Left, dest.Top, w, h, mask, maskX, maskY, src.Width(), src.Height(), SRCAND);
    StretchDIBits(target, dest.Left, dest.Top, w, h, colour, 0, 0, src.Width(), src.Height(), SRCPAINT);
    target.SetTextColor(text);
    target.SetBkColor(back);
    // This path always reports success; the equal-size path returns MaskBlt's result.
    return true;
}

void TGifSubImage::DrawFrame(TCanvas& canvas, const TRect& rect, bool transparent, bool tile)
{
    TBitmap* bitmap = RenderedBitmap();
    if (!bitmap)
        return;
    std::vector<TRect> targets;
    if (!tile) {
        targets.push_back(MapToTargetRect(rect));
    } else {
        const TSize screen = GifScreenExtent(image_);
        // Without an extent the tiles would never advance.
        if (screen.cx <= 0 || screen.cy <= 0)
            return;
        // 64-bit positions keep the steps from overflowing. Tiles start at the frame's offset,
        // repeat every screen width and height, and are drawn at the frame's own size without
        // scaling.
        for (int64_t x = int64_t(rect.Left) + Left(); x < rect.Right; x += screen.cx)
            for (int64_t y = int64_t(rect.Top) + Top(); y < rect.Bottom; y += screen.cy)
                targets.push_back(Bounds(int(x), int(y), Width(), Height()));
    }
    // The mask is used only when the caller asks for it, the frame has a transparent colour and a
    // mask exists; otherwise the bitmap is simply stretched.
    const bool masked = transparent && isTransparent_ && MaskPresent();
    bitmap = RenderedBitmap();
    if (!bitmap)
        return;
    for (const TRect& t : targets) {
        if (masked)
            BlitThroughMask(canvas, t, *bitmap, Rect(0, 0, Width(), Height()), *transparencyMask_, 0, 0);
        else
            canvas.StretchDraw(t, bitmap);
    }
    if (masked)
        canvas.Changed();
}
