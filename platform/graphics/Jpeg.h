#pragma once
// TJPEGImage on libjpeg: decodes on first need into a bitmap (scale, smoothing, grayscale,
// performance, 8-bit output through one-pass quantisation), encodes from a bitmap at the
// compression quality. An image that was loaded and not changed saves its original bytes.

#include "platform/base/PageMemory.h"
#include "platform/graphics/Bitmap.h"

#include <memory>
#include <vector>

// The library's errors, with libjpeg's own message text.
class EJPEG : public EInvalidGraphic {
    using EInvalidGraphic::EInvalidGraphic;
};
// A well-formed picture with more pixels than are decoded, or whose bitmap and the library's
// buffer of all its coefficients (kept for a file of several scans) would pass the memory budget
// of 1 GiB together, refused from its header before any pixel memory: "JPEG image too large
// (w x h)".
class EJPEGTooLarge : public EJPEG {
    using EJPEG::EJPEG;
};

enum TJPEGPixelFormat { jf24Bit, jf8Bit };
enum TJPEGPerformance { jpBestQuality, jpBestSpeed };
enum TJPEGScale { jsFullSize, jsHalf, jsQuarter, jsEighth };

// Defaults copied into every new TJPEGImage. PixelFormat is jf8Bit when the screen has 8 bits
// or fewer (read once from ScreenMetrics at first use), jf24Bit otherwise.
struct TJPEGDefaults {
    int CompressionQuality = 90;
    bool Grayscale = false;
    TJPEGPerformance Performance = jpBestQuality;
    TJPEGPixelFormat PixelFormat = jf24Bit;
    bool ProgressiveDisplay = false;
    bool ProgressiveEncoding = false;
    TJPEGScale Scale = jsFullSize;
    bool Smoothing = true;
};
TJPEGDefaults& JPEGDefaults();

class TJPEGImage : public TGraphic {
public:
    TJPEGImage();
    ~TJPEGImage() override;
    std::string ClassName() const override { return "TJPEGImage"; }

    void Draw(TCanvas& canvas, const TRect& rect) override;
    bool Empty() const override;
    // The size of the decoded picture at the current Scale.
    int Width() const override;
    int Height() const override;
    // EInvalidGraphicOperation "Cannot change the size of a JPEG image".
    void SetWidth(int value) override;
    void SetHeight(int value) override;
    // Reads the header at once (EJPEG on a bad file); pixels are decoded on first need.
    void LoadFromStream(TStream& stream) override;
    // The original bytes when unchanged, else a new encoding of the bitmap.
    void SaveToStream(TStream& stream) override;
    HPALETTE Palette() const override;
    void Assign(const TPersistent* Source) override;

    int CompressionQuality() const { return quality_; }
    void SetCompressionQuality(int value); // clamped to 1..100
    bool Grayscale() const { return grayscale_; }
    void SetGrayscale(bool value);
    TJPEGPerformance Performance() const { return performance_; }
    void SetPerformance(TJPEGPerformance value);
    TJPEGPixelFormat PixelFormat() const { return pixelFormat_; }
    void SetPixelFormat(TJPEGPixelFormat value);
    bool ProgressiveDisplay() const { return progressiveDisplay_; }
    void SetProgressiveDisplay(bool value) { progressiveDisplay_ = value; }
    bool ProgressiveEncoding() const { return progressiveEncoding_; }
    void SetProgressiveEncoding(bool value) { progressiveEncoding_ = value; }
    TJPEGScale Scale() const { return scale_; }
    void SetScale(TJPEGScale value);
    bool Smoothing() const { return smoothing_; }
    void SetSmoothing(bool value);

    // Decodes now (when not yet decoded) / encodes now (when the bitmap changed).
    void DIBNeeded();
    void JPEGNeeded();
    void Compress() { JPEGNeeded(); }
    // The decoded bitmap (decoding when needed). Changing it requires a new encoding:
    // call Changed(nullptr) after drawing on it.
    TBitmap& Bitmap();
    // The encoded bytes (after JPEGNeeded); empty before.
    const TFillBytes& Data() const { return data_; }
    // libjpeg's warning when the file ended before the picture was complete ("Premature end of
    // JPEG file"), once decoded: the part read is shown, the rest grey as the library fills it.
    // Empty for a whole file.
    const std::string& CutWarning() const { return cutWarning_; }
    // The rows the library decoded for the bitmap. A file whose data ends long before its rows
    // has only the rows its data can reach decoded; the grey it would decode to below them is
    // copied.
    int DecodedRows() const { return decodedRows_; }

protected:
    void AssignTo(TPersistent& Dest) const override;

private:
    void FreeBitmap();
    void ReadHeader();

    TFillBytes data_; // the JPEG file; empty when only a bitmap exists
    std::unique_ptr<TBitmap> bitmap_;
    int imageWidth_ = 0; // full-size dimensions from the header
    int imageHeight_ = 0;
    bool grayscaleFile_ = false;
    int quality_ = 90;
    bool grayscale_ = false;
    TJPEGPerformance performance_ = jpBestQuality;
    TJPEGPixelFormat pixelFormat_ = jf24Bit;
    bool progressiveDisplay_ = false;
    bool progressiveEncoding_ = false;
    TJPEGScale scale_ = jsFullSize;
    bool smoothing_ = true;
    bool bitmapChanged_ = false; // the bitmap is newer than data_
    std::string cutWarning_;
    int decodedRows_ = 0;
};
