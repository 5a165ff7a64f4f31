// TJPEGImage on libjpeg. libjpeg reports fatal errors through error_exit, which must not
// return; ours jumps back (longjmp) to the function that started the library call, which then
// destroys the library object and raises EJPEG with libjpeg's message. Only C frames of the
// library lie between the jump and its target. Exceptions raised by our own progress handler
// are carried over the library the same way and raised again afterwards.

#include "platform/graphics/Jpeg.h"

#include "platform/base/PageMemory.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/ScreenMetrics.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include <jerror.h>
#include <jpeglib.h>

namespace {

// Decoded pictures may have at most this many pixels.
constexpr int64_t kMaxJpegPixels = int64_t(1) << 28;
// The bitmap of a picture and the library's buffer of all its coefficients, which it keeps for a
// file of several scans, may take at most this many bytes together: a file of a few hundred
// bytes may claim a progressive or arithmetic-coded picture whose rows its data cannot be shown
// to leave grey, and the library would hold the coefficients of all of them beside the bitmap.
constexpr uint64_t kJpegMemoryBudget = uint64_t(1) << 30;
// Colours of the one-pass quantiser: the 256 of an 8-bit screen less the 20 static ones.
constexpr int kQuantizedColors = 236;

struct ErrorManager {
    jpeg_error_mgr pub;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    std::exception_ptr pending; // an exception of our own progress handler
    // While the pixels are decoded a file that ends early is read as far as it goes: the library
    // fills the rest grey and the warning is kept here. Elsewhere (the header) it is an error.
    bool keepCut = false;
    char cutWarning[JMSG_LENGTH_MAX];
};

void ErrorExit(j_common_ptr cinfo)
{
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

// Warnings are ignored, except a file ending before its image is complete: an error in the
// header, and in the pixels the warning that the picture is damaged.
void EmitMessage(j_common_ptr cinfo, int level)
{
    if (level >= 0 || cinfo->err->msg_code != JWRN_JPEG_EOF)
        return;
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    if (!err->keepCut)
        ErrorExit(cinfo);
    if (err->cutWarning[0] == '\0')
        (*cinfo->err->format_message)(cinfo, err->cutWarning);
}

void OutputMessage(j_common_ptr) {}

void InitErrors(ErrorManager& err)
{
    jpeg_std_error(&err.pub);
    err.pub.error_exit = ErrorExit;
    err.pub.emit_message = EmitMessage;
    err.pub.output_message = OutputMessage;
    err.message[0] = '\0';
    err.cutWarning[0] = '\0';
}

struct ProgressManager {
    jpeg_progress_mgr pub;
    TJPEGImage* image;
    ErrorManager* err;
    int lastPercent;
};

void ProgressMonitor(j_common_ptr cinfo)
{
    auto* pm = reinterpret_cast<ProgressManager*>(cinfo->progress);
    jpeg_progress_mgr& p = pm->pub;
    if (p.pass_limit <= 0 || p.total_passes <= 0)
        return;
    int percent = int(((p.completed_passes + double(p.pass_counter) / p.pass_limit) * 100.0) / p.total_passes);
    if (percent == pm->lastPercent)
        return;
    pm->lastPercent = percent;
    try {
        pm->image->Progress(pm->image, psRunning, BYTE(std::min(percent, 100)), false, TRect{}, "");
    } catch (...) {
        pm->err->pending = std::current_exception();
        std::snprintf(pm->err->message, sizeof(pm->err->message), "%s", "");
        std::longjmp(pm->err->jump, 1);
    }
}

// The rows of the picture that the data of a file cut short can reach; the picture's height when
// it may hold them all. Each block of a Huffman-coded scan that codes the blocks' first values (a
// sequential scan, or a progressive scan of their DC values) costs at least one bit. A file that
// holds fewer bits after its header than the blocks of its smallest component ends inside its
// first scan, and no block after the bits it holds gets a value: from a little below the last
// row of blocks those bits can reach, every row decodes to the same grey.
JDIMENSION ReachedRows(const jpeg_decompress_struct& cinfo, size_t bytesLeft)
{
    if (cinfo.arith_code || (cinfo.progressive_mode && cinfo.Ss != 0))
        return cinfo.image_height;
    const uint64_t bits = uint64_t(bytesLeft) * 8;
    for (int c = 0; c < cinfo.num_components; ++c) {
        const jpeg_component_info& comp = cinfo.comp_info[c];
        if (uint64_t(comp.width_in_blocks) * comp.height_in_blocks <= bits)
            return cinfo.image_height;
    }
    const uint64_t mcuWidth = 8 * uint64_t(cinfo.max_h_samp_factor);
    const uint64_t mcuHeight = 8 * uint64_t(cinfo.max_v_samp_factor);
    const uint64_t mcusPerRow = (uint64_t(cinfo.image_width) + mcuWidth - 1) / mcuWidth;
    // The bits reach at most this many rows of blocks; four more take in what smoothing and
    // upsampling carry below the last of them.
    const uint64_t rows = (bits / mcusPerRow + 5) * mcuHeight;
    return JDIMENSION(std::min<uint64_t>(rows, cinfo.image_height));
}

// A copy of the file whose frame header gives the picture rows rows; empty when no frame header
// stands before the first scan.
std::vector<uint8_t> WithHeight(const TFillBytes& data, JDIMENSION rows)
{
    size_t pos = 2;
    while (pos + 4 <= data.size() && data[pos] == 0xFF) {
        const uint8_t marker = data[pos + 1];
        if (marker == 0xFF) {
            ++pos; // a fill byte
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            pos += 2;
            continue;
        }
        if (marker == 0xDA)
            break;
        const size_t length = (size_t(data[pos + 2]) << 8) | data[pos + 3];
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame && length >= 7 && pos + 9 <= data.size()) {
            std::vector<uint8_t> copy(data.begin(), data.end());
            copy[pos + 5] = uint8_t(rows >> 8);
            copy[pos + 6] = uint8_t(rows);
            return copy;
        }
        pos += 2 + length;
    }
    return {};
}

// The bytes of the library's buffer of the whole picture's coefficients, which it keeps when the
// file has several scans (progressive, or components in scans of their own): a block of 64
// coefficients for every block of every component, rounded up to whole sampling units. A file of
// one scan is decoded a row of blocks at a time and needs none.
uint64_t CoefficientBufferBytes(j_decompress_ptr cinfo)
{
    if (!jpeg_has_multiple_scans(cinfo))
        return 0;
    auto roundUp = [](uint64_t v, uint64_t unit) { return unit ? (v + unit - 1) / unit * unit : v; };
    uint64_t bytes = 0;
    for (int c = 0; c < cinfo->num_components; ++c) {
        const jpeg_component_info& comp = cinfo->comp_info[c];
        bytes += roundUp(comp.width_in_blocks, uint64_t(comp.h_samp_factor)) *
                 roundUp(comp.height_in_blocks, uint64_t(comp.v_samp_factor)) * sizeof(JBLOCK);
    }
    return bytes;
}

void Fail(ErrorManager& err)
{
    if (err.pending)
        std::rethrow_exception(err.pending);
    throw EJPEG(err.message);
}

} // namespace

TJPEGDefaults& JPEGDefaults()
{
    static TJPEGDefaults defaults = [] {
        TJPEGDefaults d;
        if (ScreenDepth() <= 8)
            d.PixelFormat = jf8Bit;
        return d;
    }();
    return defaults;
}

TJPEGImage::TJPEGImage()
{
    const TJPEGDefaults& d = JPEGDefaults();
    quality_ = d.CompressionQuality;
    grayscale_ = d.Grayscale;
    performance_ = d.Performance;
    pixelFormat_ = d.PixelFormat;
    progressiveDisplay_ = d.ProgressiveDisplay;
    progressiveEncoding_ = d.ProgressiveEncoding;
    scale_ = d.Scale;
    smoothing_ = d.Smoothing;
}

TJPEGImage::~TJPEGImage() = default;

bool TJPEGImage::Empty() const { return data_.empty() && (!bitmap_ || bitmap_->Empty()); }

int TJPEGImage::Width() const
{
    if (bitmap_ && (bitmapChanged_ || data_.empty()))
        return bitmap_->Width();
    int denom = 1 << int(scale_);
    return (imageWidth_ + denom - 1) / denom;
}

int TJPEGImage::Height() const
{
    if (bitmap_ && (bitmapChanged_ || data_.empty()))
        return bitmap_->Height();
    int denom = 1 << int(scale_);
    return (imageHeight_ + denom - 1) / denom;
}

void TJPEGImage::SetWidth(int) { throw EInvalidGraphicOperation("Cannot change the size of a JPEG image"); }
void TJPEGImage::SetHeight(int) { throw EInvalidGraphicOperation("Cannot change the size of a JPEG image"); }

void TJPEGImage::FreeBitmap()
{
    // Only a bitmap that can be decoded again may go.
    if (!data_.empty() && !bitmapChanged_)
        bitmap_.reset();
}

void TJPEGImage::SetCompressionQuality(int value) { quality_ = std::clamp(value, 1, 100); }

void TJPEGImage::SetGrayscale(bool value)
{
    if (value == grayscale_)
        return;
    grayscale_ = value;
    FreeBitmap();
    Changed(this);
}

void TJPEGImage::SetPerformance(TJPEGPerformance value)
{
    if (value == performance_)
        return;
    performance_ = value;
    FreeBitmap();
    Changed(this);
}

void TJPEGImage::SetPixelFormat(TJPEGPixelFormat value)
{
    if (value == pixelFormat_)
        return;
    pixelFormat_ = value;
    FreeBitmap();
    Changed(this);
}

void TJPEGImage::SetScale(TJPEGScale value)
{
    if (value == scale_)
        return;
    scale_ = value;
    FreeBitmap();
    Changed(this);
}

void TJPEGImage::SetSmoothing(bool value)
{
    if (value == smoothing_)
        return;
    smoothing_ = value;
    FreeBitmap();
    Changed(this);
}

HPALETTE TJPEGImage::Palette() const { return bitmap_ ? bitmap_->Palette() : nullptr; }

void TJPEGImage::ReadHeader()
{
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    InitErrors(err);
    cinfo.err = &err.pub;
    jpeg_create_decompress(&cinfo);
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        Fail(err);
    }
    jpeg_mem_src(&cinfo, data_.data(), static_cast<unsigned long>(data_.size()));
    jpeg_read_header(&cinfo, TRUE);
    imageWidth_ = int(cinfo.image_width);
    imageHeight_ = int(cinfo.image_height);
    grayscaleFile_ = cinfo.num_components == 1;
    jpeg_destroy_decompress(&cinfo);
}

void TJPEGImage::LoadFromStream(TStream& stream)
{
    int64_t remaining = stream.Size() - stream.Position();
    // The buffer is not cleared first: the read fills all of it or fails.
    TFillBytes bytes(remaining > 0 ? static_cast<size_t>(remaining) : 0);
    if (!bytes.empty())
        stream.ReadBuffer(bytes.data(), int64_t(bytes.size()));
    TFillBytes old = std::move(data_);
    data_ = std::move(bytes);
    cutWarning_.clear();
    try {
        if (data_.size() < 4)
            throw EJPEG("Not a JPEG file: starts with 0x00 0x00");
        ReadHeader();
    } catch (...) {
        data_ = std::move(old);
        throw;
    }
    bitmap_.reset();
    bitmapChanged_ = false;
    Changed(this);
}

void TJPEGImage::DIBNeeded()
{
    if (bitmap_ || data_.empty())
        return;
    Progress(this, psStarting, 0, false, TRect{}, "");
    auto bitmap = std::make_unique<TBitmap>();
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    ProgressManager progress;
    InitErrors(err);
    cinfo.err = &err.pub;
    jpeg_create_decompress(&cinfo);
    std::vector<uint8_t> cmykRow;
    std::vector<uint8_t> shortened; // the file with fewer rows, when its data cannot reach them all
    TPagePrefetcher prefetch;
    if (setjmp(err.jump)) {
        prefetch.Stop();
        jpeg_destroy_decompress(&cinfo);
        Progress(this, psEnding, 0, false, TRect{}, "");
        Fail(err);
    }
    cinfo.mem->max_memory_to_use = 1L << 30;
    jpeg_mem_src(&cinfo, data_.data(), static_cast<unsigned long>(data_.size()));
    jpeg_read_header(&cinfo, TRUE);
    err.keepCut = true;
    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    const bool gray = grayscale_ || cinfo.num_components == 1;
    const bool quantize = pixelFormat_ == jf8Bit && !gray && !cmyk;
    // The header sets the output back to its defaults: these follow every reading of it.
    auto configure = [&] {
        cinfo.scale_num = 1;
        cinfo.scale_denom = 1u << unsigned(scale_);
        if (gray)
            cinfo.out_color_space = JCS_GRAYSCALE;
        else if (cmyk)
            cinfo.out_color_space = JCS_CMYK;
        else
            cinfo.out_color_space = JCS_EXT_BGR;
        if (performance_ == jpBestSpeed) {
            cinfo.dct_method = JDCT_IFAST;
            cinfo.do_fancy_upsampling = FALSE;
        } else {
            cinfo.dct_method = JDCT_ISLOW;
            cinfo.do_fancy_upsampling = TRUE;
        }
        cinfo.do_block_smoothing = smoothing_ ? TRUE : FALSE;
        if (quantize) {
            // The colour map then lists red, green, blue.
            cinfo.out_color_space = JCS_RGB;
            cinfo.quantize_colors = TRUE;
            cinfo.two_pass_quantize = FALSE;
            cinfo.desired_number_of_colors = kQuantizedColors;
            cinfo.dither_mode = performance_ == jpBestSpeed ? JDITHER_ORDERED : JDITHER_FS;
        }
    };
    configure();
    progress.pub.progress_monitor = ProgressMonitor;
    progress.image = this;
    progress.err = &err;
    progress.lastPercent = -1;
    cinfo.progress = &progress.pub;
    jpeg_calc_output_dimensions(&cinfo);
    const int w = int(cinfo.output_width), h = int(cinfo.output_height);
    auto refuse = [&] {
        std::snprintf(err.message, sizeof(err.message), "JPEG image too large (%d x %d)", w, h);
        jpeg_destroy_decompress(&cinfo);
        throw EJPEGTooLarge(err.message);
    };
    if (int64_t(w) * h > kMaxJpegPixels)
        refuse();
    // A file whose data ends long before its rows is decoded as a picture of the rows its data
    // can reach, so that the work and the library's memory stay those of what the file holds;
    // the rest is the grey those rows end in. Dithered rows differ from row to row and are all
    // decoded.
    if (!quantize) {
        const JDIMENSION reached = ReachedRows(cinfo, cinfo.src->bytes_in_buffer);
        if (reached < cinfo.image_height)
            shortened = WithHeight(data_, reached);
    }
    if (!shortened.empty()) {
        jpeg_abort_decompress(&cinfo);
        err.keepCut = false;
        jpeg_mem_src(&cinfo, shortened.data(), static_cast<unsigned long>(shortened.size()));
        jpeg_read_header(&cinfo, TRUE);
        err.keepCut = true;
        configure();
        jpeg_calc_output_dimensions(&cinfo);
    }
    // Refused from the header, before the library or the bitmap takes any of it.
    const uint64_t bitmapBytes = (uint64_t(w) * (gray || quantize ? 8 : 24) + 31) / 32 * 4 * uint64_t(h);
    if (bitmapBytes + CoefficientBufferBytes(&cinfo) > kJpegMemoryBudget)
        refuse();
    jpeg_start_decompress(&cinfo);
    const int decoded = std::min(h, int(cinfo.output_height));
    try {
        if (gray) {
            bitmap->NewImage(w, h, pf8bit, GrayPalette256(), false);
        } else if (quantize) {
            std::vector<TPaletteEntry> entries;
            for (int i = 0; i < cinfo.actual_number_of_colors; ++i)
                entries.push_back(TPaletteEntry{cinfo.colormap[0][i], cinfo.colormap[1][i], cinfo.colormap[2][i], 0});
            bitmap->NewImage(w, h, pf8bit, CreatePalette(std::move(entries)), false);
        } else {
            bitmap->NewImage(w, h, pf24bit, nullptr, false);
        }
        if (cmyk)
            cmykRow.resize(size_t(w) * 4);
    } catch (...) {
        jpeg_destroy_decompress(&cinfo);
        throw;
    }
    // Rows arrive top first, and the top row lies at the end of the bottom-up pixels.
    prefetch.Start(bitmap->Bits(), size_t(bitmap->ImageSize()));
    while (int(cinfo.output_scanline) < decoded) {
        int y = int(cinfo.output_scanline);
        if (cmyk) {
            JSAMPROW row = cmykRow.data();
            jpeg_read_scanlines(&cinfo, &row, 1);
            uint8_t* out = bitmap->ScanLine(y);
            // Four-component files hold their inks inverted (255 is no ink), as Adobe's programs
            // write them, also those without Adobe's marker: read otherwise, a light picture
            // showed black. Each ink takes away its share of the light, rounded.
            for (int x = 0; x < w; ++x) {
                const int c = row[4 * x], m = row[4 * x + 1], yy = row[4 * x + 2], k = row[4 * x + 3];
                out[3 * x] = uint8_t((yy * k + 127) / 255);
                out[3 * x + 1] = uint8_t((m * k + 127) / 255);
                out[3 * x + 2] = uint8_t((c * k + 127) / 255);
            }
        } else {
            JSAMPROW rows[16];
            int n = std::min<int>(16, decoded - y);
            for (int i = 0; i < n; ++i)
                rows[i] = bitmap->ScanLine(y + i);
            jpeg_read_scanlines(&cinfo, rows, JDIMENSION(n));
        }
    }
    prefetch.Stop();
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    for (int y = decoded; y < h && decoded > 0; ++y)
        std::memcpy(bitmap->ScanLine(y), bitmap->ScanLine(decoded - 1), size_t(bitmap->RowBytes()));
    decodedRows_ = decoded;
    cutWarning_ = err.cutWarning;
    bitmap_ = std::move(bitmap);
    bitmap_->OnChange = [this](TObject*) {
        bitmapChanged_ = true;
        TGraphic::Changed(this);
    };
    bitmapChanged_ = false;
    Progress(this, psEnding, 100, false, TRect{}, "");
}

void TJPEGImage::JPEGNeeded()
{
    if (!bitmap_ || (!bitmapChanged_ && !data_.empty()) || bitmap_->Empty())
        return;
    // The encoder reads 24-bit rows (or gray ones for a grayscale image).
    TBitmap source;
    source.Assign(bitmap_.get());
    source.SetPixelFormat(pf24bit);
    int w = source.Width(), h = source.Height();
    std::vector<uint8_t> grayRow(grayscale_ ? size_t(w) : 0);

    jpeg_compress_struct cinfo;
    ErrorManager err;
    InitErrors(err);
    cinfo.err = &err.pub;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_create_compress(&cinfo);
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        std::free(buffer);
        Fail(err);
    }
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(w);
    cinfo.image_height = JDIMENSION(h);
    cinfo.input_components = grayscale_ ? 1 : 3;
    cinfo.in_color_space = grayscale_ ? JCS_GRAYSCALE : JCS_EXT_BGR;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality_, TRUE);
    if (progressiveEncoding_)
        jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        const uint8_t* row = source.ScanLine(int(cinfo.next_scanline));
        JSAMPROW in;
        if (grayscale_) {
            for (int x = 0; x < w; ++x)
                grayRow[size_t(x)] = uint8_t((row[3 * x] * 29 + row[3 * x + 1] * 150 + row[3 * x + 2] * 77 + 128) >> 8);
            in = grayRow.data();
        } else {
            in = const_cast<JSAMPROW>(row);
        }
        jpeg_write_scanlines(&cinfo, &in, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    data_.assign(buffer, buffer + size);
    std::free(buffer);
    cutWarning_.clear();
    imageWidth_ = w;
    imageHeight_ = h;
    grayscaleFile_ = grayscale_;
    bitmapChanged_ = false;
    // The bitmap stays as it is; it is what the new data decodes to (near enough), and it is
    // only dropped when settings change.
}

TBitmap& TJPEGImage::Bitmap()
{
    DIBNeeded();
    if (!bitmap_) {
        bitmap_ = std::make_unique<TBitmap>();
        bitmap_->OnChange = [this](TObject*) {
            bitmapChanged_ = true;
            TGraphic::Changed(this);
        };
    }
    return *bitmap_;
}

void TJPEGImage::Draw(TCanvas& canvas, const TRect& rect)
{
    if (Empty())
        return;
    canvas.StretchDraw(rect, &Bitmap());
}

void TJPEGImage::SaveToStream(TStream& stream)
{
    JPEGNeeded();
    if (!data_.empty())
        stream.WriteBuffer(data_.data(), int64_t(data_.size()));
}

void TJPEGImage::Assign(const TPersistent* Source)
{
    if (Source == this)
        return;
    if (auto* jpeg = dynamic_cast<const TJPEGImage*>(Source)) {
        data_ = jpeg->data_;
        bitmap_.reset();
        if (jpeg->bitmap_ && (jpeg->bitmapChanged_ || jpeg->data_.empty())) {
            Bitmap().Assign(jpeg->bitmap_.get());
            bitmapChanged_ = jpeg->bitmapChanged_;
        } else {
            bitmapChanged_ = false;
        }
        imageWidth_ = jpeg->imageWidth_;
        imageHeight_ = jpeg->imageHeight_;
        grayscaleFile_ = jpeg->grayscaleFile_;
        cutWarning_ = jpeg->cutWarning_;
        quality_ = jpeg->quality_;
        grayscale_ = jpeg->grayscale_;
        performance_ = jpeg->performance_;
        pixelFormat_ = jpeg->pixelFormat_;
        progressiveDisplay_ = jpeg->progressiveDisplay_;
        progressiveEncoding_ = jpeg->progressiveEncoding_;
        scale_ = jpeg->scale_;
        smoothing_ = jpeg->smoothing_;
        Changed(this);
        return;
    }
    if (auto* bmp = dynamic_cast<const TBitmap*>(Source)) {
        data_.clear();
        cutWarning_.clear();
        bitmap_.reset();
        Bitmap().Assign(bmp);
        bitmapChanged_ = true;
        Changed(this);
        return;
    }
    TGraphic::Assign(Source);
}

void TJPEGImage::AssignTo(TPersistent& Dest) const
{
    if (auto* bmp = dynamic_cast<TBitmap*>(&Dest)) {
        auto* self = const_cast<TJPEGImage*>(this);
        bmp->Assign(&self->Bitmap());
        return;
    }
    TGraphic::AssignTo(Dest);
}
