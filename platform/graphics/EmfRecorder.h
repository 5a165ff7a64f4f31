#pragma once
// The canvas device of a metafile canvas: every drawing call becomes EMF records. The device
// compares the drawing state of each call with what it has already written and records only
// the changes (new pens, brushes and fonts, colours, modes, the clip region).

#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/Canvas.h"
#include "platform/graphics/EmfWriter.h"

class EmfRecorder : public TCanvasDevice {
public:
    // size: the recording's pixel size. Reference: pixels, millimetres and pixels per inch of
    // the device the metafile is meant for.
    EmfRecorder(TSize size, TSize referencePixels, TSize referenceMillimetres, int referencePpi);

    TSize Size() const override { return size_; }
    int DeviceCaps(int index) const override;

    void Polyline(const TDrawState& st, const TPoint* points, int count) override;
    void PolyPolygon(const TDrawState& st, const TPoint* points, const int* counts, int polygons) override;
    void PolyBezier(const TDrawState& st, const TPoint* points, int count) override;
    void Rectangle(const TDrawState& st, const TRect& r) override;
    void RoundRect(const TDrawState& st, const TRect& r, int ellipseWidth, int ellipseHeight) override;
    void Ellipse(const TDrawState& st, const TRect& r) override;
    void ArcShape(const TDrawState& st, TArcKind kind, const TRect& r, TPoint start, TPoint end) override;
    void TextOut(const TDrawState& st, int x, int y, unsigned options, const TRect* rect, const std::string& text,
                 const int* dx) override;
    void FillRect(const TDrawState& st, const TRect& r) override;
    TColor GetPixel(const TDrawState& st, int x, int y) override;
    void SetPixel(const TDrawState& st, int x, int y, TColor color) override;
    void StretchBlt(const TDrawState& st, const TRect& dest, const TBitmap* src, const TRect& srcRect, DWORD rop,
                    TColor srcBkColor, const TBitmap* mask, TPoint maskOrg, DWORD backRop) override;
    void FloodFill(const TDrawState& st, int x, int y, TColor color, TFillStyle style) override;

    // The finished metafile. frame in 0.01 mm; an empty frame is worked out from the bounds of
    // what was drawn.
    std::vector<uint8_t> Finish(TRect frame, const std::string& createdBy, const std::string& description);

private:
    void SyncPen(const TLogPen& pen);
    void SyncBrush(const TLogBrush& brush);
    void SyncFont(const TLogFont& font);
    void SyncAttributes(const TDrawState& st, bool text);
    void SyncClip(const TClipRegion* clip);
    void Prepare(const TDrawState& st, bool pen, bool brush, bool text = false);
    void Points16or32(uint32_t type16, uint32_t type32, const TPoint* points, int count);
    void IncludePoints(const TPoint* points, int count, int penWidth);
    void WriteStretchDib(const TRect& dest, const TBitmap& bitmap, DWORD rop);
    void ReplaceObject(std::optional<uint32_t>& slot, uint32_t newIndex);

    // Pens made earlier stay in the object table, the least recently used given up past
    // kKeptPens: a drawing that goes back and forth between a few colours (a DXF drawing's
    // colour numbers) selects the pen it made before instead of making, selecting and deleting
    // a pen at every change.
    struct KeptPen {
        TLogPen pen;
        uint32_t index;
    };
    static constexpr size_t kKeptPens = 16;
    std::vector<KeptPen> keptPens_;

    EmfWriter w_;
    TSize size_;
    TSize refPixels_;
    TSize refMillimetres_;
    int refPpi_;

    // What the records have set so far (GDI's defaults at the start).
    TLogPen pen_{psSolid, 1, clBlack};
    bool penIsStock_ = true;
    TLogBrush brush_{bsSolid, clWhite, nullptr};
    bool brushIsStock_ = true;
    std::optional<TLogFont> font_;
    std::optional<uint32_t> brushObject_, fontObject_;
    TColor textColor_ = clBlack;
    TColor bkColor_ = clWhite;
    int bkMode_ = OPAQUE;
    int rop2_ = R2_COPYPEN;
    int polyFillMode_ = ALTERNATE;
    int stretchMode_ = BLACKONWHITE;
    int arcDirection_ = AD_COUNTERCLOCKWISE;
    unsigned textAlign_ = TA_LEFT | TA_TOP;
    std::vector<TRect> clip_;
    bool clipped_ = false;
};
