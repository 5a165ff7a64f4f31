#pragma once
// The class library's graphic base class and the picture container with its registry of file
// formats (by extension and by clipboard format), filled by explicit registration calls at
// program start.

#include "platform/base/Exceptions.h"
#include "platform/base/Streams.h"
#include "platform/base/Types.h"
#include "platform/graphics/Object.h"
#include "platform/graphics/Palette.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class TCanvas;
class TBitmap;

class EInvalidGraphic : public Exception {
    using Exception::Exception;
};
class EInvalidGraphicOperation : public Exception {
    using Exception::Exception;
};
// A bitmap, mask or device that cannot be made ("Out of system resources").
class EOutOfResources : public EOutOfMemory {
    using EOutOfMemory::EOutOfMemory;
};

enum TProgressStage { psStarting, psRunning, psEnding };
using TProgressEvent = std::function<void(TObject* Sender, TProgressStage Stage, BYTE PercentDone, bool RedrawNow,
                                          const TRect& R, const std::string& Msg)>;

class TGraphic : public TPersistent {
public:
    TGraphic() = default;
    TGraphic(const TGraphic&) = delete;
    TGraphic& operator=(const TGraphic&) = delete;
    ~TGraphic() override = default;
    std::string ClassName() const override { return "TGraphic"; }

    // Draws the graphic stretched into rect (the class library's protected Draw, public here).
    virtual void Draw(TCanvas& canvas, const TRect& rect) = 0;

    virtual bool Empty() const = 0;
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    virtual void SetWidth(int value) = 0;
    virtual void SetHeight(int value) = 0;

    virtual void LoadFromStream(TStream& stream) = 0;
    virtual void SaveToStream(TStream& stream) = 0;
    // Opens the file (EFOpenError) and loads it; saving writes a new file (EFCreateError).
    virtual void LoadFromFile(const std::string& fileName);
    virtual void SaveToFile(const std::string& fileName);

    virtual HPALETTE Palette() const { return nullptr; }
    virtual void SetPalette(HPALETTE) {}
    bool PaletteModified() const { return paletteModified_; }
    void SetPaletteModified(bool v) { paletteModified_ = v; }

    virtual bool Transparent() const { return transparent_; }
    // True when pixels of the graphic are partly transparent (an icon's alpha channel): drawing
    // blends them over what the target holds, which must then be what lies behind the graphic.
    virtual bool PartlyTransparent() const { return false; }
    virtual void SetTransparent(bool value);
    bool Modified() const { return modified_; }
    void SetModified(bool value);

    // Raised after every change of the graphic (Changed), with the changed object as sender.
    TNotifyEvent OnChange;
    TProgressEvent OnProgress;

    // Marks the graphic modified and calls OnChange.
    virtual void Changed(TObject* Sender);
    // Calls OnProgress when set.
    void Progress(TObject* Sender, TProgressStage Stage, BYTE PercentDone, bool RedrawNow, const TRect& R,
                  const std::string& Msg);

private:
    bool transparent_ = false;
    bool modified_ = false;
    bool paletteModified_ = false;
};

using TGraphicFactory = std::function<std::unique_ptr<TGraphic>()>;

// The picture container: holds one graphic of any class.
class TPicture : public TPersistent {
public:
    TPicture() = default;
    TPicture(const TPicture&) = delete;
    TPicture& operator=(const TPicture&) = delete;
    ~TPicture() override;
    std::string ClassName() const override { return "TPicture"; }

    TGraphic* Graphic() const { return graphic_.get(); }
    // Takes a copy of value (Assign into a new graphic of the same class), or clears for nullptr.
    void SetGraphic(TGraphic* value);
    // Takes ownership of value.
    void SetGraphic(std::unique_ptr<TGraphic> value);
    // The graphic as a bitmap: when the picture holds another class, it is replaced by an
    // empty bitmap first (the class library's behaviour).
    TBitmap& Bitmap();
    void SetBitmap(TBitmap* value);

    int Width() const;
    int Height() const;

    // Chooses the graphic class by the file's extension (case ignored); EInvalidGraphic
    // "Unknown picture file extension (.xyz)" when none is registered. The picture keeps its
    // old graphic when loading fails.
    void LoadFromFile(const std::string& fileName);
    // Saves the graphic; an empty picture writes nothing.
    void SaveToFile(const std::string& fileName);

    void Assign(const TPersistent* Source) override;

    TNotifyEvent OnChange;
    TProgressEvent OnProgress;

    // Registry of picture file formats, filled by explicit calls at program start.
    // ext without the dot ("bmp"); a later registration of the same extension replaces it.
    static void RegisterFileFormat(const std::string& ext, const std::string& description, TGraphicFactory factory);
    static void UnregisterFileFormats();
    // The factory for an extension (with or without the dot, case ignored), or an empty one.
    static TGraphicFactory FindFileFormat(const std::string& ext);
    // "Description (*.ext)|*.ext|..." for the registered formats, in registration order.
    static std::string GraphicFilter();

    // Clipboard formats: format numbers are registered names of the ui layer's clipboard.
    static void RegisterClipboardFormat(unsigned format, TGraphicFactory factory);
    static TGraphicFactory FindClipboardFormat(unsigned format);
    static bool SupportsClipboardFormat(unsigned format);

protected:
    void AssignTo(TPersistent& Dest) const override;

private:
    void Changed(TObject* Sender);
    void Hook();

    std::unique_ptr<TGraphic> graphic_;
};

// Registers BMP ("bmp", "Bitmaps"), ICO ("ico", "Icons"), JPEG ("jpg", "jpeg", "JPEG Image
// File") with TPicture. Programs call it once at start; other formats register themselves
// through their own calls.
void RegisterStandardGraphicFormats();

// Standard clipboard format numbers.
constexpr unsigned CF_BITMAP = 2;
constexpr unsigned CF_METAFILEPICT = 3;
constexpr unsigned CF_PALETTE = 9;
constexpr unsigned CF_DIB = 8;
constexpr unsigned CF_ENHMETAFILE = 14;
