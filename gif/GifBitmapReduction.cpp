// The bitmap side of colour reduction: the rows come from and go to class-library bitmaps.

#include "gif/GifColorReduction.h"

#include "gif/GifDib.h"

// Reads the bitmap as 24-bit rows. The row lambda borrows the reader, so the palette is built
// while the reader is in scope.
HPALETTE MakeOctreePaletteOfBitmap(TBitmap& bitmap, int maxColors, int colorBits, bool withSystemColors)
{
    TDIBReader reader(bitmap, pf24bit);
    TPixelRows rows{bitmap.Width(), bitmap.Height(), [&](int y) { return reader.RowPointer(y); }};
    return MakeOctreePalette(rows, maxColors, colorBits, withSystemColors);
}

std::unique_ptr<TBitmap> ReduceBitmapColors(TBitmap& source, TGifColorReduction reduction, TGifDitherMode dither,
                                            const HPALETTE& palette, int bits)
{
    auto result = std::make_unique<TBitmap>();
    // Without reduction the result is a 24-bit copy of the source.
    if (reduction == crNone) {
        result->Assign(&source);
        result->SetPixelFormat(pf24bit);
        return result;
    }
    TDIBReader reader(source, pf24bit);
    TPixelRows rows{source.Width(), source.Height(), [&](int y) { return reader.RowPointer(y); }};
    TGifReduction r = PrepareReduction(rows, reduction, dither, palette, bits);
    // If the reduction cannot be prepared, the result is an empty bitmap.
    if (!r.Ready())
        return result;
    // An 8-bit bitmap with the reduction's palette receives the dithered rows, and Finish is
    // called after all rows are written.
    TDIBWriter writer(*result, r.Palette, rows.Height, rows.Width, pf8bit);
    DitherRows(rows, *r.Ditherer, [&](int y) { return writer.RowPointer(y); });
    writer.Finish();
    return result;
}
