#include "viewer/GraphConv.h"

#include "platform/base/SysUtils.h"
#include "platform/graphics/Jpeg.h"
#include "platform/graphics/Metafile.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"
#include "viewer/Helpers.h"
#include "viewer/ResizeUnit.h"
#include "viewer/RotateUnit.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <ctime>
#include <exception>
#include <memory>

std::string PictureExt;
TPixelFormat PicturePixelFormat = pf8bit;
bool AnimatedPicture = false;
bool TransparentGif = false;
bool QuietConvert = false;
TGifPicture* GifPicture = nullptr;
long GifSavedBytes = 0;
int CropTop = 0;
int CropLeft = 0;
int CropWidth = 0;
int CropHeight = 0;

namespace {

int busyDepth = 0;

// Holds the busy mark while the message loop runs inside an operation.
class TBusyGuard {
public:
    TBusyGuard() { ++busyDepth; }
    ~TBusyGuard() { --busyDepth; }
    TBusyGuard(const TBusyGuard&) = delete;
    TBusyGuard& operator=(const TBusyGuard&) = delete;
};

void LetMessagesRun()
{
    TBusyGuard guard;
    Application->ProcessMessages();
}

std::string TempFile(const std::string& name) { return GetWinDir() + "/Temp/" + name; }

TGraphic* PictureGraphic(TImage* Image) { return Image->Picture().Graphic(); }

bool IsMetafileExt(const std::string& ext) { return ext == ".WMF" || ext == ".EMF" || ext == ".WPG"; }

// Saves the new graphic to the file, clears the picture and loads it back from the file; the
// new graphic is freed on every way out.
void Reload(TImage* Image, std::unique_ptr<TGraphic> graphic, const std::string& file)
{
    graphic->SaveToFile(file);
    graphic.reset();
    Image->Picture().SetGraphic(nullptr);
    Image->Picture().LoadFromFile(file);
}

// Hands a finished bitmap to the picture without copying its pixels.
void AssignBitmap(TImage* Image, std::unique_ptr<TBitmap> bitmap)
{
    Image->Picture().SetGraphic(nullptr);
    Image->Picture().SetGraphic(std::unique_ptr<TGraphic>(std::move(bitmap)));
}

std::unique_ptr<TBitmap> NewBitmap(int width, int height, TPixelFormat format)
{
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->NewImage(width, height, format, nullptr, true);
    return bitmap;
}

// The picture drawn at (0, 0) on a 24-bit bitmap of its size (white where it draws nothing).
std::unique_ptr<TBitmap> Copy24(TImage* Image)
{
    auto bitmap = NewBitmap(Image->Picture().Width(), Image->Picture().Height(), pf24bit);
    bitmap->Canvas().Draw(0, 0, PictureGraphic(Image));
    return bitmap;
}

// The picture's bitmap, or null when it holds another kind of graphic.
TBitmap* PictureBitmap(TImage* Image) { return dynamic_cast<TBitmap*>(PictureGraphic(Image)); }

// The colour of the bottom-left pixel.
TColor BottomLeft(const TBitmap& bitmap) { return bitmap.GetPixelColor(0, bitmap.Height() - 1); }

// The depth an operation keeps: the bitmap's own, 32 bits and custom counting as 24.
TPixelFormat KeptFormat(TPixelFormat format)
{
    int bits = PixelFormatBits(format);
    return bits == 0 || bits > 24 ? pf24bit : format;
}

// Metafile header texts: creator, and the time and date of the recording.
const char* const MetafileCreator = "Morvantis.exe";
std::string MetafileDescription()
{
    // The platform's date and time text is the short date, a blank and the long time.
    std::string stamp = DateTimeToStr(std::time(nullptr));
    size_t blank = stamp.find(' ');
    if (blank == std::string::npos)
        return stamp;
    return stamp.substr(blank + 1) + " - " + stamp.substr(0, blank);
}

// The end of the bitmap operations: at 24 bits the picture is saved as the temp bitmap, any
// other depth is re-encoded there.
void FinishAtDepth(TImage* Image, TPixelFormat depth)
{
    if (depth == pf24bit)
        Image->Picture().SaveToFile(TempFile("Temp.bmp"));
    else
        ConvertPixelFormat(Image, depth);
}

} // namespace

bool PictureOperationBusy() { return busyDepth > 0; }

TPictureOperationGuard::TPictureOperationGuard() { ++busyDepth; }
TPictureOperationGuard::~TPictureOperationGuard() { --busyDepth; }

std::string GetWinDir() { return GetWindowsDir(); }

void ConvertToBitmap(TImage* Image)
{
    if (PictureOperationBusy())
        return;
    if (IsMetafileExt(PictureExt))
        ConvertTo8Bit(Image);
    else if (PictureExt == ".JPG")
        JpegToBitmap(Image);
    else if (PictureExt == ".GIF" || PictureExt == ".TIF")
        GraphicToBitmap(Image);
    else if (PictureExt == ".ICO")
        ConvertTo4Bit(Image);
    PictureExt = ".BMP";
}

void ConvertTo8Bit(TImage* Image)
{
    if (PictureOperationBusy())
        return;
    std::unique_ptr<TBitmap> bitmap = Copy24(Image);
    bitmap->SetPixelFormat(pf8bit);
    Reload(Image, std::move(bitmap), TempFile("Temp.bmp"));
    PictureExt = ".BMP";
}

void ConvertTo4Bit(TImage* Image)
{
    if (PictureOperationBusy())
        return;
    auto bitmap = NewBitmap(Image->Picture().Width(), Image->Picture().Height(), pf4bit);
    bitmap->Canvas().Draw(0, 0, PictureGraphic(Image));
    Reload(Image, std::move(bitmap), TempFile("Temp.bmp"));
    PictureExt = ".BMP";
}

void JpegToBitmap(TImage* Image)
{
    if (PictureOperationBusy())
        return;
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->Assign(PictureGraphic(Image));
    Reload(Image, std::move(bitmap), TempFile("Temp.bmp"));
    PictureExt = ".BMP";
}

void GraphicToBitmap(TImage* Image)
{
    if (PictureOperationBusy())
        return;
    std::string file = TempFile("Temp.bmp");
    std::exception_ptr failure;
    try {
        TBitmap bitmap;
        bitmap.Assign(PictureGraphic(Image));
        bitmap.SaveToFile(file);
    } catch (...) {
        failure = std::current_exception();
    }
    // Whatever happened, the picture is what the temp file holds; a failure of the copy is the
    // one the caller hears of.
    Image->Picture().SetGraphic(nullptr);
    PictureExt = ".BMP";
    try {
        Image->Picture().LoadFromFile(file);
    } catch (...) {
        if (!failure)
            throw;
    }
    if (failure)
        std::rethrow_exception(failure);
}

void ConvertPixelFormat(TImage* Image, TPixelFormat Format)
{
    if (PictureOperationBusy())
        return;
    if (PictureExt != ".BMP")
        ConvertToBitmap(Image);
    PictureExt = ".BMP";
    if (Format == pf8bit) {
        // Eight bits go by way of a JPEG file of the codec's default settings: the reduction to
        // the 8-bit palette starts from its decoding.
        auto jpeg = std::make_unique<TJPEGImage>();
        jpeg->Assign(PictureGraphic(Image));
        Reload(Image, std::move(jpeg), TempFile("Temp.jpg"));
        auto bitmap = std::make_unique<TBitmap>();
        bitmap->Assign(PictureGraphic(Image));
        bitmap->SetPixelFormat(pf8bit);
        Reload(Image, std::move(bitmap), TempFile("Temp.bmp"));
    } else if (Format == pf1bit) {
        auto bitmap = NewBitmap(Image->Picture().Width(), Image->Picture().Height(), pf1bit);
        bitmap->Canvas().Draw(0, 0, PictureGraphic(Image));
        Reload(Image, std::move(bitmap), TempFile("Temp.bmp"));
    } else {
        auto bitmap = std::make_unique<TBitmap>();
        bitmap->Assign(PictureGraphic(Image));
        bitmap->SetPixelFormat(Format);
        Reload(Image, std::move(bitmap), TempFile("Temp.bmp"));
    }
}

void MakeGrayscale(TImage* Image)
{
    if (PictureOperationBusy())
        return;
    if (PictureExt != ".BMP")
        ConvertToBitmap(Image);
    // A picture named a bitmap that holds another graphic is rendered into one, not emptied.
    if (!PictureBitmap(Image))
        AssignBitmap(Image, Copy24(Image));
    TBitmap& bitmap = *PictureBitmap(Image);
    PicturePixelFormat = KeptFormat(bitmap.PixelFormat());
    bitmap.SetPixelFormat(pf24bit);
    for (int y = 0; y < bitmap.Height(); ++y) {
        uint8_t* p = bitmap.ScanLine(y);
        for (int x = 0; x < bitmap.Width(); ++x, p += 3) {
            uint8_t gray = uint8_t((p[0] + p[1] + p[2]) / 3);
            p[0] = p[1] = p[2] = gray;
        }
    }
    bitmap.Changed(&bitmap);
    PictureExt = ".BMP";
    ConvertPixelFormat(Image, PicturePixelFormat);
}

void ResizePicture(TImage* Image)
{
    if (PictureOperationBusy())
        return;
    ResizeOrigWidth = Image->Picture().Width();
    ResizeOrigHeight = Image->Picture().Height();
    {
        TBusyGuard guard;
        ResizeForm->ShowModal();
    }
    LetMessagesRun();
    if (!ResizeForm->Changed)
        return;
    LetMessagesRun();
    if (IsMetafileExt(PictureExt))
        ResizeMetafile(Image, ResizeNewWidth, ResizeNewHeight);
    else
        ResizeBitmap(Image, ResizeNewWidth, ResizeNewHeight);
}

void ResizeBitmap(TImage* Image, int Width, int Height)
{
    if (PictureOperationBusy())
        return;
    if (TBitmap* current = PictureBitmap(Image); current && PictureExt == ".BMP")
        PicturePixelFormat = current->PixelFormat();
    auto bitmap = NewBitmap(Width, Height, pf24bit);
    // One pixel beyond the bitmap on the right and bottom, as the picture was always stretched.
    bitmap->Canvas().StretchDraw(Rect(0, 0, Width + 1, Height + 1), PictureGraphic(Image));
    AssignBitmap(Image, std::move(bitmap));
    PictureExt = ".BMP";
    FinishAtDepth(Image, PicturePixelFormat);
}

void ResizeMetafile(TImage* Image, int Width, int Height)
{
    if (PictureOperationBusy())
        return;
    auto metafile = std::make_unique<TMetafile>();
    metafile->SetWidth(Width);
    metafile->SetHeight(Height);
    {
        TMetafileCanvas canvas(*metafile, nullptr, MetafileCreator, MetafileDescription());
        canvas.StretchDraw(Rect(0, 0, Width, Height), PictureGraphic(Image));
    }
    Reload(Image, std::move(metafile), TempFile("Temp.emf"));
    PictureExt = ".EMF";
}

namespace {

// The picture drawn unscaled at (0, 0) into an enhanced metafile of that size.
std::unique_ptr<TMetafile> DrawnIntoMetafile(TImage* Image, int Width, int Height)
{
    auto metafile = std::make_unique<TMetafile>();
    metafile->SetWidth(Width);
    metafile->SetHeight(Height);
    {
        TMetafileCanvas canvas(*metafile, nullptr, MetafileCreator, MetafileDescription());
        canvas.Draw(0, 0, PictureGraphic(Image));
    }
    return metafile;
}

} // namespace

void ConvertToMetafile(TImage* Image)
{
    if (PictureOperationBusy())
        return;
    // An enhanced metafile's frame includes its last pixel: one pixel less covers the picture.
    Reload(Image, DrawnIntoMetafile(Image, Image->Picture().Width() - 1, Image->Picture().Height() - 1),
           TempFile("Temp.emf"));
    PictureExt = ".EMF";
}

std::unique_ptr<TMetafile> WholePictureMetafile(TImage* Image)
{
    return DrawnIntoMetafile(Image, Image->Picture().Width(), Image->Picture().Height());
}

void SaveAsMetafile(TImage* Image) { ConvertToMetafile(Image); }

void CropPicture(TImage* Image, int Width, int Height, int Left, int Top)
{
    if (PictureOperationBusy())
        return;
    if (TBitmap* current = PictureBitmap(Image); current && PictureExt == ".BMP")
        PicturePixelFormat = current->PixelFormat();
    auto bitmap = NewBitmap(Width, Height, pf24bit);
    bitmap->Canvas().Draw(-Left, -Top, PictureGraphic(Image));
    AssignBitmap(Image, std::move(bitmap));
    // The picture holds a bitmap now, so later saves and Undo must treat it as one.
    PictureExt = ".BMP";
    FinishAtDepth(Image, PicturePixelFormat);
}

bool FindCropRect(TImage* Image)
{
    CropTop = CropLeft = CropWidth = CropHeight = 0;
    if (PictureOperationBusy())
        return false;
    int w = Image->Picture().Width(), h = Image->Picture().Height();
    if (w <= 0 || h <= 0)
        return false;
    std::unique_ptr<TBitmap> bitmap = Copy24(Image);
    const uint8_t* corner = bitmap->ScanLine(h - 1);
    const uint8_t b = corner[0], g = corner[1], r = corner[2];
    int top = 0, bottom = 0, left = 0, right = 0;
    bool found = false;
    for (int y = 0; y < h; ++y) {
        const uint8_t* p = bitmap->ScanLine(y);
        int first = -1, last = -1;
        for (int x = 0; x < w; ++x, p += 3) {
            if (p[0] != b || p[1] != g || p[2] != r) {
                if (first < 0)
                    first = x;
                last = x;
            }
        }
        if (first < 0)
            continue;
        if (!found) {
            top = y;
            left = first;
            right = last;
            found = true;
        }
        bottom = y;
        left = std::min(left, first);
        right = std::max(right, last);
    }
    CropHeight = bottom - top + 1;
    CropWidth = right - left + 1;
    CropTop = top;
    CropLeft = left;
    // More than 3 pixels of border in total across or down.
    return CropWidth < w - 3 || CropHeight < h - 3;
}

void FlipPicture(TImage* Image, const std::string& Direction)
{
    if (PictureOperationBusy())
        return;
    // Metafiles and icons cannot be copied into a bitmap; they are rendered into one first.
    if (IsMetafileExt(PictureExt) || PictureExt == ".ICO")
        ConvertToBitmap(Image);
    int w = Image->Picture().Width(), h = Image->Picture().Height();
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->Assign(PictureGraphic(Image));
    bitmap->SetSize(w, h);
    if (!bitmap->Empty()) {
        TCanvas& canvas = bitmap->Canvas();
        canvas.Brush().SetColor(BottomLeft(*bitmap));
        canvas.FillRect(Rect(0, 0, w, h));
        TRect mirrored = Direction == "Horizontal" ? Rect(w, 0, 0, h) : Rect(0, h, w, 0);
        canvas.StretchDraw(mirrored, PictureGraphic(Image));
    }
    Reload(Image, std::move(bitmap), TempFile("Temp.bmp"));
    PictureExt = ".BMP";
}

TSize RotatedSize(int Width, int Height, int Angle)
{
    if (Width <= 0 || Height <= 0)
        throw EConvertError("Cannot rotate an empty picture");
    const long double pi = 3.141592653589793238462643383279502884L;
    const long double rad = pi / 180.0L;
    long double w = Width, h = Height;
    long double d = std::sqrt(w * w + h * h);
    long double phi = std::atan(h / w) / rad;
    long double across, down;
    if (Angle <= 90 || (Angle >= 181 && Angle <= 270)) {
        long double e = Angle <= 90 ? Angle : Angle - 180;
        across = d * std::sin((90 - e + phi) * rad);
        down = d * std::sin((e + phi) * rad);
    } else {
        long double e = Angle <= 180 ? Angle : Angle - 180;
        across = d * std::sin((e - 90 + phi) * rad);
        down = d * std::sin((180 - e + phi) * rad);
    }
    // Rounded to nearest, halves to even (the default rounding mode).
    across = std::nearbyint(across);
    down = std::nearbyint(down);
    if (!(across >= 0 && across <= INT_MAX && down >= 0 && down <= INT_MAX))
        throw EConvertError("Rotated picture too large");
    return TSize{int(across), int(down)};
}

void RotatePictureBy(TImage* Image, int Angle, TColor Border)
{
    if (PictureOperationBusy())
        return;
    if (PictureExt == ".ICO" || PictureExt == ".EMF" || PictureExt == ".WMF")
        PicturePixelFormat = pf8bit;
    TPixelFormat depth = PicturePixelFormat;
    PicturePixelFormat = pf24bit;

    int w = Image->Picture().Width(), h = Image->Picture().Height();
    int angle = int(std::llabs(static_cast<long long>(Angle)) % 360);
    TSize size = RotatedSize(w, h, angle);
    int nw = size.cx, nh = size.cy;

    // The source has 8 pixels of border colour on the right and bottom, where rounded positions
    // on the far edges land.
    auto source = NewBitmap(w + 8, h + 8, pf24bit);
    {
        TCanvas& canvas = source->Canvas();
        canvas.Brush().SetColor(Border);
        canvas.FillRect(Rect(0, 0, w + 8, h + 8));
        canvas.Draw(0, 0, PictureGraphic(Image));
    }
    auto target = NewBitmap(nw, nh, pf24bit);
    {
        TCanvas& canvas = target->Canvas();
        canvas.Brush().SetColor(Border);
        canvas.FillRect(Rect(0, 0, nw, nh));
    }

    // Extended precision, and the quarter turns exact, so that they permute the pixels.
    const long double pi = 3.141592653589793238462643383279502884L;
    long double s, c;
    switch (angle) {
    case 0:
        s = 0;
        c = 1;
        break;
    case 90:
        s = 1;
        c = 0;
        break;
    case 180:
        s = 0;
        c = -1;
        break;
    case 270:
        s = -1;
        c = 0;
        break;
    default:
        s = std::sin(angle * pi / 180.0L);
        c = std::cos(angle * pi / 180.0L);
        break;
    }
    // Quarter turns turn about the middle of the pixel grid of both bitmaps, so that every size,
    // even or odd, maps each target pixel onto exactly one source pixel. Other angles turn about
    // the whole pixel at the middle, as before.
    const bool quarter = angle % 90 == 0;
    const long double scx = quarter ? (w - 1) / 2.0L : w / 2, scy = quarter ? (h - 1) / 2.0L : h / 2;
    const long double tcx = quarter ? (nw - 1) / 2.0L : nw / 2, tcy = quarter ? (nh - 1) / 2.0L : nh / 2;
    const long double maxX = w, maxY = h;
    for (int y = 0; y < nh; ++y) {
        LetMessagesRun();
        uint8_t* out = target->ScanLine(y);
        const long double dy = y - tcy;
        // Source position of column x: (x - tcx) * (c, s) + (bx, by). Only the columns whose
        // position can fall inside the source are visited; the test below stays exact.
        const long double bx = -dy * s + scx, by = dy * c + scy;
        int from = 0, to = nw - 1;
        auto clip = [&](long double step, long double base, long double limit) {
            // base + (x - tcx) * step within [0, limit], widened by a pixel against rounding.
            if (step == 0) {
                if (base < 0 || base > limit)
                    to = -1;
                return;
            }
            long double a = (0 - base) / step + tcx, b = (limit - base) / step + tcx;
            if (a > b)
                std::swap(a, b);
            if (a - 1 > from)
                from = a - 1 > nw ? nw : int(a - 1);
            if (b + 1 < to)
                to = b + 1 < -1 ? -1 : int(b + 1);
        };
        clip(c, bx, maxX);
        clip(s, by, maxY);
        for (int x = from; x <= to; ++x) {
            const long double dx = x - tcx;
            const long double sx = dx * c + bx;
            const long double sy = dx * s + by;
            if (sx >= 0 && sx <= maxX && sy >= 0 && sy <= maxY) {
                const uint8_t* in = source->ScanLine(int(std::lrint(sy))) + 3 * std::lrint(sx);
                std::memcpy(out + 3 * x, in, 3);
            }
        }
    }
    source.reset();
    AssignBitmap(Image, std::move(target));
    PictureExt = ".BMP";
    if (depth == pf24bit) {
        Image->Picture().SaveToFile(TempFile("Temp.bmp"));
    } else {
        PicturePixelFormat = depth;
        ConvertPixelFormat(Image, depth);
    }
}

void RotatePicture(TImage* Image)
{
    if (PictureOperationBusy())
        return;
    TColor proposed;
    if (TBitmap* bitmap = PictureBitmap(Image); bitmap && PictureExt == ".BMP") {
        PicturePixelFormat = bitmap->PixelFormat();
        proposed = bitmap->Empty() ? clWhite : BottomLeft(*bitmap);
    } else {
        std::unique_ptr<TBitmap> copy = Copy24(Image);
        proposed = copy->Empty() ? clWhite : BottomLeft(*copy);
    }
    RotateForm->Panel1->SetColor(proposed);
    {
        TBusyGuard guard;
        RotateForm->ShowModal();
    }
    LetMessagesRun();
    if (!RotateForm->Ok)
        return;
    RotatePictureBy(Image, StrToInt(RotateForm->Edit1->Text()), RotateForm->Panel1->Color());
}
