/*
 * Registers the standard bitmap, icon and JPEG classes with the picture registry, by file
 * extension and by clipboard format.
 */
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Icon.h"
#include "platform/graphics/Jpeg.h"

void RegisterStandardGraphicFormats()
{
    TPicture::RegisterFileFormat("bmp", "Bitmaps", [] { return std::make_unique<TBitmap>(); });
    TPicture::RegisterFileFormat("ico", "Icons", [] { return std::make_unique<TIcon>(); });
    // Both JPEG extensions create the same class, and each gets its own entry in the file filter.
    TPicture::RegisterFileFormat("jpg", "JPEG Image File", [] { return std::make_unique<TJPEGImage>(); });
    TPicture::RegisterFileFormat("jpeg", "JPEG Image File", [] { return std::make_unique<TJPEGImage>(); });
    // Both bitmap clipboard formats, device-dependent and device-independent, create a TBitmap.
    TPicture::RegisterClipboardFormat(CF_BITMAP, [] { return std::make_unique<TBitmap>(); });
    TPicture::RegisterClipboardFormat(CF_DIB, [] { return std::make_unique<TBitmap>(); });
}
