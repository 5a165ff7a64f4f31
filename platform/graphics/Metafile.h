#pragma once
// TMetafile: an enhanced (EMF) or Windows (WMF, placeable or plain) metafile, and
// TMetafileCanvas, which records an enhanced metafile through the canvas.
//
// Sizes: MMWidth/MMHeight are 0.01 mm; Width/Height are pixels of the emulated screen
// (ScreenPixelsPerInch), so that setting a pixel size and reading it back gives the same value.
// The picture keeps the bytes it was loaded from and saves them unchanged in their own form; a
// metafile that is not Enhanced saves as a placeable WMF, an Enhanced one as EMF, converting by
// playback when the held form differs.

#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Canvas.h"
#include "platform/graphics/EmfFormat.h"
#include "platform/graphics/Graphic.h"
#include "platform/graphics/WmfFormat.h"

// A Windows metafile that does not tell how large it is (no placeable header, or one with an
// empty box, and no window extent among its records), so it cannot be shown. Its message is
// that of any invalid metafile.
class EMetafileSizeUnknown : public EInvalidGraphic {
    using EInvalidGraphic::EInvalidGraphic;
};

class TMetafile : public TGraphic {
public:
    TMetafile();
    ~TMetafile() override;
    std::string ClassName() const override { return "TMetafile"; }

    // Plays the picture stretched into rect (an inverted rectangle mirrors).
    void Draw(TCanvas& canvas, const TRect& rect) override;
    bool Empty() const override;
    int Width() const override;
    int Height() const override;
    void SetWidth(int value) override;
    void SetHeight(int value) override;
    int MMWidth() const { return mmWidth_; }
    int MMHeight() const { return mmHeight_; }
    void SetMMWidth(int value);
    void SetMMHeight(int value);

    // EMF or WMF, placeable or plain, from the stream's position. EInvalidGraphic
    // "Metafile is not valid" for anything else (EMetafileSizeUnknown for a WMF without a size).
    void LoadFromStream(TStream& stream) override;
    // EMF when Enhanced, placeable WMF otherwise. An empty metafile writes nothing.
    void SaveToStream(TStream& stream) override;

    void Assign(const TPersistent* Source) override;
    void Clear();

    bool Enhanced() const { return enhanced_; }
    void SetEnhanced(bool value);
    // Units per inch of a placeable WMF (0 when the picture is not one).
    int Inch() const { return inch_; }
    void SetInch(int value);
    // The two parts of an enhanced metafile's description (creator, then title).
    std::string CreatedBy() const;
    std::string Description() const;

    // The held records (at most one of them is set).
    const EmfDocument* Emf() const { return emf_.get(); }
    const WmfDocument* Wmf() const { return wmf_.get(); }
    // Takes a finished enhanced metafile (the metafile canvas's result); EInvalidGraphic when
    // the bytes are not one. The sizes follow its frame.
    void SetEmfBytes(std::vector<uint8_t> bytes);

protected:
    void AssignTo(TPersistent& Dest) const override;

private:
    // A Windows metafile recorded as an enhanced one.
    std::vector<uint8_t> EmfBytesForSave() const;
    std::vector<uint8_t> WmfBytesForSave() const;

    std::shared_ptr<const EmfDocument> emf_;
    std::shared_ptr<const WmfDocument> wmf_;
    int mmWidth_ = 0;
    int mmHeight_ = 0;
    int inch_ = 0;
    bool enhanced_ = true;
};

class EmfRecorder;

// Records everything drawn on it into the metafile as an enhanced metafile, which the
// metafile receives when the canvas is destroyed (or Finish is called). The reference device
// (nullptr: the screen) gives the pixel size and resolution of the recording.
class TMetafileCanvas : public TCanvas {
public:
    TMetafileCanvas(TMetafile& metafile, TCanvasDevice* referenceDevice);
    // CreateWithComment: the header's description holds createdBy and description.
    TMetafileCanvas(TMetafile& metafile, TCanvasDevice* referenceDevice, const std::string& createdBy,
                    const std::string& description);
    ~TMetafileCanvas() override;
    std::string ClassName() const override { return "TMetafileCanvas"; }

    // Hands the recording to the metafile now; later drawing is not recorded.
    void Finish();

private:
    TMetafile* metafile_;
    EmfRecorder* recorder_;
    std::string createdBy_;
    std::string description_;
    bool finished_ = false;
};

// Registers "emf" ("Enhanced Metafiles") and "wmf" ("Metafiles") with TPicture, and the two
// metafile clipboard formats (their data is the metafile's file bytes).
void RegisterMetafileFormats();
