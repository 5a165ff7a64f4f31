#include "viewer/GifJpgConv.h"

#include "gif/GifPicture.h"
#include "platform/base/FileUtils.h"
#include "platform/base/SysUtils.h"
#include "platform/graphics/Jpeg.h"
#include "platform/system/IniFiles.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"
#include "viewer/GifUnit.h"
#include "viewer/GraphConv.h"
#include "viewer/JpgUnit.h"
#include "viewer/ResizeUnit.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>

namespace {

std::string TempFile(const std::string& name) { return GetWinDir() + "/Temp/" + name; }

void LetMessagesRun()
{
    TPictureOperationGuard guard;
    Application->ProcessMessages();
}

void ShowModalBusy(TForm* form)
{
    TPictureOperationGuard guard;
    form->ShowModal();
}

TGraphic* PictureGraphic(TImage* Image) { return Image->Picture().Graphic(); }

// The graphic saved to the file and the picture loaded back from it.
void Reload(TImage* Image, TGraphic& graphic, const std::string& file)
{
    graphic.SaveToFile(file);
    Image->Picture().SetGraphic(nullptr);
    Image->Picture().LoadFromFile(file);
}

void KeepJpegDepth(const TJPEGImage& jpeg) { PicturePixelFormat = jpeg.PixelFormat() == jf8Bit ? pf8bit : pf24bit; }

// The JPEG of a bitmap at the quality, as Temp.jpg, and the picture loaded from it.
void StoreJpeg(TImage* Image, const TBitmap& bitmap, int quality)
{
    auto jpeg = std::make_unique<TJPEGImage>();
    jpeg->Assign(&bitmap);
    if (quality > 0)
        jpeg->SetCompressionQuality(quality);
    Reload(Image, *jpeg, TempFile("Temp.jpg"));
    PictureExt = ".JPG";
    KeepJpegDepth(*jpeg);
}

// The picture drawn at (0, 0) on a new bitmap of its size.
std::unique_ptr<TBitmap> Rendering(TImage* Image, TPixelFormat format)
{
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->NewImage(Image->Picture().Width(), Image->Picture().Height(), format, nullptr, true);
    bitmap->Canvas().Draw(0, 0, PictureGraphic(Image));
    return bitmap;
}

// The colour that a pixel of this colour has after the reduction to 8 bits.
TColor ReducedTo8Bits(TColor color)
{
    TBitmap one;
    one.NewImage(1, 1, pf24bit, nullptr, false);
    one.SetPixelColor(0, 0, color);
    one.SetPixelFormat(pf8bit);
    return one.GetPixelColor(0, 0) & 0xFFFFFF;
}

int64_t StreamSize(TMemoryStream& stream) { return stream.Size(); }

} // namespace

void ConvertToGif(TImage* Image)
{
    if (PictureOperationBusy())
        return;
    TBitmap* source = dynamic_cast<TBitmap*>(PictureGraphic(Image));
    if (source && !source->Empty())
        GifForm->Panel1->SetColor(source->GetPixelColor(0, source->Height() - 1) & 0xFFFFFF);
    if (!QuietConvert)
        ShowModalBusy(GifForm);
    LetMessagesRun();
    if (!QuietConvert && !GifForm->Ok)
        return;
    DefaultGifDrawFlags &= TGifDrawFlags(~(dfDither | dfAutoDither));

    const std::string file = TempFile("Temp.gif");
    const bool withColor = GifForm->CheckBox1->Checked();
    std::exception_ptr failure;
    try {
        // A file left by an earlier conversion must not stand in for one this save failed to write.
        DeleteFile(file);
        GifPicture = new TGifPicture;
        if (!QuietConvert && withColor && source) {
            const TColor chosen = GifForm->Panel1->Color() & 0xFFFFFF;
            const bool deeper = source->BitsPerPixel() == 0 || source->BitsPerPixel() > 8;
            if (deeper)
                source->SetPixelFormat(pf8bit);
            Image->SetTransparent(true);
            TransparentGif = true;
            // The colour chosen in the window, as the reduction to 8 bits left it, is the one the
            // GIF gets as its transparent colour (not the bitmap's automatic corner colour).
            source->SetTransparentColor(deeper ? ReducedTo8Bits(chosen) : chosen);
        }
        GifPicture->Assign(PictureGraphic(Image));
        if (withColor)
            if (TBitmap* first = GifPicture->FirstFrameBitmap())
                first->SetTransparentColor(GifForm->Panel1->Color());
        GifPicture->SaveToFile(file);
    } catch (...) {
        failure = std::current_exception();
    }
    delete GifPicture;
    GifPicture = nullptr;
    try {
        OptimizeGif(Image, file, true);
    } catch (...) {
        if (!failure)
            failure = std::current_exception();
    }
    PictureExt = ".GIF";
    if (failure)
        std::rethrow_exception(failure);
}

void ConvertTo4BitGif(TImage* Image)
{
    if (PictureOperationBusy())
        return;
    ConvertTo4Bit(Image);
    ConvertToGif(Image);
}

void ConvertTo8BitGif(TImage* Image)
{
    if (PictureOperationBusy())
        return;
    ConvertTo8Bit(Image);
    ConvertToGif(Image);
}

void ConvertCopyToGif(TImage* Image)
{
    if (PictureOperationBusy())
        return;
    JpegToBitmap(Image);
    ConvertToGif(Image);
}

void ConvertToJpeg(TImage* Image)
{
    if (PictureOperationBusy())
        return;
    if (!QuietConvert) {
        ShowModalBusy(JpgForm);
        if (!JpgForm->Ok)
            return;
    }
    TBitmap bitmap;
    bitmap.Assign(PictureGraphic(Image));
    StoreJpeg(Image, bitmap, QuietConvert ? 80 : JpgForm->TrackBar->Position());
    QuietConvert = false;
}

void AssignToJpeg(TImage* Image)
{
    if (PictureOperationBusy())
        return;
    GraphicToBitmap(Image);
    ConvertToJpeg(Image);
}

void RenderToJpeg(TImage* Image)
{
    if (PictureOperationBusy())
        return;
    std::unique_ptr<TBitmap> bitmap = Rendering(Image, pfDevice);
    StoreJpeg(Image, *bitmap, 0);
}

void RenderToJpegAsked(TImage* Image)
{
    if (PictureOperationBusy())
        return;
    ShowModalBusy(JpgForm);
    if (!JpgForm->Ok)
        return;
    std::unique_ptr<TBitmap> bitmap = Rendering(Image, pf24bit);
    StoreJpeg(Image, *bitmap, JpgForm->TrackBar->Position());
}

void OptimizeGif(TImage* Image, const std::string& FileName, bool SaveBack)
{
    GifSavedBytes = 0;
    Screen->SetCursor(crHourGlass);
    TMemoryStream a, b;
    TGifPicture p, q;
    a.LoadFromFile(FileName);
    const int64_t fileSize = a.Size();
    try {
        q.LoadFromStream(a);
    } catch (const Exception&) {
        q.RemoveAll();
    }
    a.Clear();
    // An empty picture gives an empty stream, so that it is never chosen over the file.
    auto save = [](TGifPicture& picture, TMemoryStream& stream) {
        if (picture.IsEmpty())
            return;
        try {
            picture.SaveToStream(stream);
        } catch (const Exception&) {
            stream.Clear();
        }
    };
    const bool animation = q.FrameCount() > 1;
    if (animation) {
        p.Assign(&q);
        p.OptimizeFrames(ofCrop | ofCleanup | ofSortColorMaps | ofReduceColors, crNone, dtNearest, 8);
        save(p, a);
        p.RemoveAll();
    }
    q.OptimizeFrames(ofCrop | ofMerge | ofCleanup | ofSortColorMaps | ofReduceColors, crNone, dtNearest, 8);
    save(q, b);
    q.RemoveAll();
    TMemoryStream& chosen = animation && StreamSize(b) > StreamSize(a) ? a : b;
    const int64_t size = chosen.Size();
    // Nothing came out of the file: it stays as it is, and so does the picture.
    if (size == 0)
        return;
    if (!SaveBack && size < fileSize) {
        GifSavedBytes = long(fileSize - size);
        const std::string optimized = TempFile("Optimize.gif");
        chosen.SaveToFile(optimized);
        Image->Picture().SetGraphic(nullptr);
        Image->Picture().LoadFromFile(optimized);
    }
    if (SaveBack) {
        chosen.SaveToFile(FileName);
        Image->Picture().SetGraphic(nullptr);
        Image->Picture().LoadFromFile(FileName);
    }
}

namespace {

const char* const kDisposalNames[] = {"None", "NoDisposal", "Background", "Previous"};

// Frame0.bmp, the frame files and Resize.ini go when the resize ends, however it ends.
class TFrameFiles {
public:
    ~TFrameFiles()
    {
        DeleteFile(TempFile("Frame0.bmp"));
        for (int i = 1; i <= count; ++i)
            DeleteFile(FrameFile(i));
        DeleteFile(IniName());
    }
    static std::string FrameFile(int number) { return TempFile("Frame" + IntToStr(number) + ".bmp"); }
    static std::string IniName() { return GetWinDir() + "/Resize.ini"; }
    int count = 0;
};

int Scaled(long double value) { return int(std::nearbyintl(value)); }

} // namespace

void ResizeAnimation(TImage* Image)
{
    if (PictureOperationBusy())
        return;
    ResizeOrigWidth = Image->Picture().Width();
    ResizeOrigHeight = Image->Picture().Height();
    ResizeNewWidth = 0;
    ResizeForm->AnimationLayout();
    ShowModalBusy(ResizeForm);
    ResizeForm->CheckBox1->SetEnabled(true);
    LetMessagesRun();
    if (ResizeNewWidth == 0)
        return;
    const long double scale = ResizeScale;

    const bool wasAnimated = AnimatedPicture;
    AnimatedPicture = false;
    struct TRestore {
        bool done = false;
        bool value;
        ~TRestore()
        {
            if (!done)
                AnimatedPicture = value;
        }
    } restore{false, wasAnimated};
    TFrameFiles files;
    auto source = std::make_unique<TGifPicture>();
    auto result = std::make_unique<TGifPicture>();
    TBitmap frameBitmap, canvas;
    DeleteFile(TempFile("Frame0.bmp"));
    source->Assign(PictureGraphic(Image));
    const int n = source->FrameCount();
    files.count = n;
    // The frame table is gathered in memory and written once at the end of the first pass; the
    // second pass reads the file once.
    auto ini = std::make_unique<TMemIniFile>(TFrameFiles::IniName());
    const int width = source->Width(), height = source->Height();
    int speed = source->PlaybackSpeed();
    std::string disposalText;

    // Every frame composed over the first one (or over its corner colour when the first
    // frame does not cover the picture) at the picture's full size.
    for (int i = 0; i < n; ++i) {
        LetMessagesRun();
        TGifSubImage* frame = source->FrameAt(i);
        const std::string section = TFrameFiles::FrameFile(i + 1);
        frameBitmap.Assign(frame);
        const bool whole = frame->Width() == width && frame->Height() == height;
        if (i == 0 && whole)
            frameBitmap.SaveToFile(TempFile("Frame0.bmp"));
        TBitmap* rendered = frame->RenderedBitmap();
        canvas.NewImage(width, height, rendered ? rendered->PixelFormat() : pf8bit, frame->FramePalette(), true);
        if (FileExists(TempFile("Frame0.bmp"))) {
            // Drawn, not loaded: the canvas keeps this frame's palette, where loading would
            // give every frame the first frame's colours.
            TBitmap background;
            background.LoadFromFile(TempFile("Frame0.bmp"));
            canvas.Canvas().Draw(0, 0, &background);
        } else {
            canvas.Canvas().Brush().SetColor(frameBitmap.Empty() ? clWhite : frameBitmap.GetPixelColor(0, 0));
            canvas.Canvas().FillRect(Rect(0, 0, width, height));
        }
        if (i == 0)
            canvas.SaveToFile(TempFile("Frame0.bmp"));
        canvas.Canvas().Draw(frame->Left(), frame->Top(), &frameBitmap);
        canvas.SaveToFile(section);

        ini->WriteInteger(section, "Left", Scaled(frame->Left() * scale + 1));
        ini->WriteInteger(section, "Top", Scaled(frame->Top() * scale + 1));
        ini->WriteInteger(section, "Speed", speed);
        // A frame without a control extension has no delay, disposal or transparency: the
        // second pass keeps the values it read last.
        if (TGifGraphicControlExtension* gce = frame->ControlExtension()) {
            const int disposal = gce->GetDisposalMethod();
            if (disposal < 4)
                disposalText = kDisposalNames[disposal];
            ini->WriteInteger(section, "Delay", gce->GetDelayTime());
            ini->WriteBool(section, "Transparent", gce->GetTransparentColorFlag());
            ini->WriteString(section, "Disposal", disposalText);
        }
    }
    source.reset();
    ini->UpdateFile();
    ini = std::make_unique<TMemIniFile>(TFrameFiles::IniName());

    int left = 0, top = 0;
    bool transparent = false;
    std::string disposal;
    for (int i = 0; i < n; ++i) {
        LetMessagesRun();
        const std::string section = TFrameFiles::FrameFile(i + 1);
        frameBitmap.LoadFromFile(section);
        canvas.NewImage(Scaled(frameBitmap.Width() * scale), Scaled(frameBitmap.Height() * scale),
                        frameBitmap.PixelFormat(), frameBitmap.Palette(), true);
        canvas.Canvas().StretchDraw(Rect(0, 0, canvas.Width(), canvas.Height()), &frameBitmap);
        const int k = result->AppendFrame(&canvas);
        TGifSubImage* frame = result->FrameAt(k);
        if (k == 0) {
            result->SetPlaybackSpeed(ini->ReadInteger(section, "Speed", speed));
            auto* loop = new TGifLoopExtension(frame);
            loop->LoopCount = uint16_t(ResizeForm->Loop->Checked()
                                           ? StrToIntDef(ResizeForm->Edit4->Text(), ResizeForm->UpDown1->Position())
                                           : 0);
            frame->Extensions().Add(loop);
        }
        auto* gce = new TGifGraphicControlExtension(frame);
        left = ini->ReadInteger(section, "Left", left);
        top = ini->ReadInteger(section, "Top", top);
        transparent = ini->ReadBool(section, "Transparent", transparent);
        disposal = ini->ReadString(section, "Disposal", disposal);
        gce->SetDelayTime(uint16_t(ini->ReadInteger(section, "Delay", 10)));
        for (int d = 0; d < 4; ++d)
            if (disposal == kDisposalNames[d])
                gce->SetDisposalMethod(d);
        // The transparent colour is the one at the frame's scaled corner, looked up only for a
        // transparent frame and kept inside the frame, which the corner's "+ 1" may pass.
        if (transparent && !frame->IsBlank()) {
            const int x = std::clamp(left, 0, frame->Width() - 1), y = std::clamp(top, 0, frame->Height() - 1);
            gce->SetTransparentIndex(frame->PixelIndexAt(x, y));
        }
        gce->SetTransparentColorFlag(transparent && !frame->IsBlank());
        frame->Extensions().Add(gce);
    }
    const std::string file = TempFile("Temp.gif");
    result->SaveToFile(file);
    result.reset();
    OptimizeGif(Image, file, true);
    restore.done = true;
    AnimatedPicture = true;
}
