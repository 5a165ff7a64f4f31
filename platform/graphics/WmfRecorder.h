#pragma once
// A canvas device that writes a Windows metafile: 16-bit records, objects in the lowest free
// slot as players expect, the window set to the picture's box. Used to save a picture held as
// EMF in the older form.

#include <functional>
#include <optional>
#include <vector>

#include "platform/graphics/Canvas.h"
#include "platform/graphics/MetafileBytes.h"

class WmfRecorder : public TCanvasDevice {
public:
    explicit WmfRecorder(TSize box);

    TSize Size() const override { return box_; }

    void Polyline(const TDrawState& st, const TPoint* points, int count) override;
    void PolyPolygon(const TDrawState& st, const TPoint* points, const int* counts, int polygons) override;
    void Rectangle(const TDrawState& st, const TRect& r) override;
    void RoundRect(const TDrawState& st, const TRect& r, int ellipseWidth, int ellipseHeight) override;
    void Ellipse(const TDrawState& st, const TRect& r) override;
    void ArcShape(const TDrawState& st, TArcKind kind, const TRect& r, TPoint start, TPoint end) override;
    void TextOut(const TDrawState& st, int x, int y, unsigned options, const TRect* rect, const std::string& text,
                 const int* dx) override;
    void FillRect(const TDrawState& st, const TRect& r) override;
    TColor GetPixel(const TDrawState& st, int x, int y) override { return CLR_INVALID; }
    void SetPixel(const TDrawState& st, int x, int y, TColor color) override;
    void StretchBlt(const TDrawState& st, const TRect& dest, const TBitmap* src, const TRect& srcRect, DWORD rop,
                    TColor srcBkColor, const TBitmap* mask, TPoint maskOrg, DWORD backRop) override;
    void FloodFill(const TDrawState& st, int x, int y, TColor color, TFillStyle style) override;

    // The standard header and the records, with META_EOF.
    std::vector<uint8_t> Finish();

private:
    ByteWriter& Begin(uint16_t function);
    void End();
    void Simple(uint16_t function, std::initializer_list<int> words);
    int AllocObject();
    void Replace(std::optional<int>& slot, int index);
    void Prepare(const TDrawState& st, bool pen, bool brush, bool text = false);

    TSize box_;
    ByteWriter body_;
    size_t recordStart_ = 0;
    uint32_t maxRecordWords_ = 0;
    std::vector<bool> slots_;
    std::optional<int> pen_, brush_, font_, clip_;
    std::optional<TLogPen> penState_;
    std::optional<TLogBrush> brushState_;
    std::optional<TLogFont> fontState_;
    TColor textColor_ = clBlack, bkColor_ = clWhite;
    int bkMode_ = OPAQUE, rop2_ = R2_COPYPEN, polyFillMode_ = ALTERNATE, stretchMode_ = BLACKONWHITE;
    unsigned textAlign_ = 0;
    std::vector<TRect> clipRects_;
    bool clipped_ = false;
};

// Draws with draw(canvas, Rect(0, 0, box.cx, box.cy)) into a new Windows metafile.
std::vector<uint8_t> RecordWmf(TSize box, const std::function<void(TCanvas&, const TRect&)>& draw);
