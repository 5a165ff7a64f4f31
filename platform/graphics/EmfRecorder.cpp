/*
 * Turns each drawing call of a canvas device into EMF records, written through an EmfWriter, and
 * at the end hands that writer a frame and the reference-device sizes so it can assemble the
 * metafile. Each drawing method first calls Prepare. Prepare compares the call's drawing state
 * with the pen, brush, font, attributes and clip region already recorded, and writes only the
 * records that change them. The drawing method then writes its own record and widens the writer's
 * bounds by the pixels it may touch. Pens are cached up to kKeptPens, while the brush and the font
 * each hold one object that is replaced when it changes. Finish is called once the drawing is
 * done.
 */
#include "platform/graphics/EmfRecorder.h"

#include <algorithm>
#include <cmath>

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/MetafilePlayback.h"

namespace {

// The high bit marks a stock object index. ReplaceObject never stores such an index in a slot, so
// a stock object is never deleted or freed.
constexpr uint32_t kStock = 0x80000000u;
constexpr uint32_t kNullBrush = kStock | 5;
constexpr uint32_t kNullPen = kStock | 8;

// Writes left, top, right, bottom in that order, the layout of an EMF RECTL.
void WriteRect(ByteWriter& w, const TRect& r)
{
    w.i32(r.Left);
    w.i32(r.Top);
    w.i32(r.Right);
    w.i32(r.Bottom);
}

void WritePoints(ByteWriter& w, const TPoint* points, int64_t count, bool small)
{
    // The points' bytes, little-endian as the records are, are written in place at once.
    if (count <= 0)
        return;
    // Each coordinate takes 2 bytes in the 16-bit record variants and 4 otherwise, so 3 small
    // points grow the buffer by 3 * 2 * 2 = 12 bytes.
    const size_t size = small ? 2 : 4;
    uint8_t* p = w.grow(size_t(count) * 2 * size);
    // Low byte first, keeping only the low size bytes. For small points the callers have checked
    // FitsInt16, so -1 becomes FF FF.
    auto put = [&p, size](int32_t v) {
        const uint32_t u = uint32_t(v);
        for (size_t i = 0; i < size; ++i)
            *p++ = uint8_t(u >> (8 * i));
    };
    for (int64_t i = 0; i < count; ++i) {
        put(points[i].X);
        put(points[i].Y);
    }
}

// One coordinate outside the 16-bit range forces the 32-bit record for the whole call.
bool FitsInt16(const TPoint* p, int n)
{
    for (int i = 0; i < n; ++i)
        if (p[i].X < -32768 || p[i].X > 32767 || p[i].Y < -32768 || p[i].Y > 32767)
            return false;
    return true;
}

// Inclusive bounding box. It reads p[0], so n must be at least 1; every caller returns earlier on
// fewer points.
TRect PointBounds(const TPoint* p, int n)
{
    TRect b{p[0].X, p[0].Y, p[0].X, p[0].Y};
    for (int i = 1; i < n; ++i) {
        b.Left = std::min(b.Left, p[i].X);
        b.Top = std::min(b.Top, p[i].Y);
        b.Right = std::max(b.Right, p[i].X);
        b.Bottom = std::max(b.Bottom, p[i].Y);
    }
    return b;
}

// A copy of part of a bitmap in the same pixel format and palette.
std::unique_ptr<TBitmap> CropBitmap(const TBitmap& src, const TRect& r)
{
    auto out = std::make_unique<TBitmap>();
    out->SetPixelFormat(src.PixelFormat() == pfCustom ? pf24bit : src.PixelFormat());
    if (src.Palette())
        out->SetPalette(src.Palette());
    out->SetSize(r.Width(), r.Height());
    // Pixel values, not colours, are copied, so palette indices stay meaningful with the copied
    // palette. The caller has already clamped r to the source.
    for (int y = 0; y < r.Height(); ++y)
        for (int x = 0; x < r.Width(); ++x)
            out->SetPixelValue(x, y, src.GetPixelValue(r.Left + x, r.Top + y));
    return out;
}

} // namespace

// A non-positive ppi falls back to 96. DeviceCaps reports that value, and Finish divides by it.
EmfRecorder::EmfRecorder(TSize size, TSize referencePixels, TSize referenceMillimetres, int referencePpi)
    : size_(size), refPixels_(referencePixels), refMillimetres_(referenceMillimetres),
      refPpi_(referencePpi > 0 ? referencePpi : 96)
{
}

// Reports the reference device's metrics, so code that measures the canvas lays out for the device
// the metafile is meant for; other indices go to the base device.
int EmfRecorder::DeviceCaps(int index) const
{
    switch (index) {
    case HORZRES: return refPixels_.cx;
    case VERTRES: return refPixels_.cy;
    case HORZSIZE: return refMillimetres_.cx;
    case VERTSIZE: return refMillimetres_.cy;
    case LOGPIXELSX:
    case LOGPIXELSY: return refPpi_;
    case TECHNOLOGY: return DT_RASDISPLAY;
    default: return TCanvasDevice::DeviceCaps(index);
    }
}

// ---- state ----

void EmfRecorder::ReplaceObject(std::optional<uint32_t>& slot, uint32_t newIndex)
{
    // The new object is selected before the old one is deleted: GDI never deletes a selected
    // object.
    w_.Simple(EMR_SELECTOBJECT, {newIndex});
    if (slot) {
        w_.Simple(EMR_DELETEOBJECT, {*slot});
        w_.FreeObject(*slot);
        slot.reset();
    }
    // Stock indices leave the slot empty: after kNullBrush is selected, the next brush change
    // deletes nothing.
    if (!(newIndex & kStock))
        slot = newIndex;
}

void EmfRecorder::SyncPen(const TLogPen& pen)
{
    // penIsStock_ stays true until a pen record is written, so a match on pen_ alone is not enough
    // while the default is still selected.
    if (pen == pen_ && !penIsStock_)
        return;
    // Asking for the default pen while it is still selected costs no record, and pen_ keeps the
    // default value.
    if (penIsStock_ && pen == TLogPen{psSolid, 1, clBlack})
        return; // the default pen is black and one pixel wide
    pen_ = pen;
    penIsStock_ = false;
    // A clear pen selects the stock null pen, not an object, and leaves keptPens_ untouched. pen_
    // is updated first, so a repeated clear pen returns at the first check.
    if (pen.Style == psClear) {
        w_.Simple(EMR_SELECTOBJECT, {kNullPen});
        return;
    }
    // The kept pens run from the least to the most recently used.
    auto kept = std::find_if(keptPens_.begin(), keptPens_.end(), [&](const KeptPen& k) { return k.pen == pen; });
    if (kept != keptPens_.end()) {
        // Moves the found pen to the back, making it the most recently used: using A in [A, B, C]
        // gives [B, C, A].
        std::rotate(kept, kept + 1, keptPens_.end());
        w_.Simple(EMR_SELECTOBJECT, {keptPens_.back().index});
        return;
    }
    // The writer hands out the lowest free index above 0, so indices freed by deleted objects are
    // reused.
    uint32_t index = w_.AllocObject();
    ByteWriter& w = w_.BeginRecord(EMR_CREATEPEN);
    w.u32(index);                          // ihPen
    w.u32(PenStyleCode(pen.Style));        // lopn.lopnStyle
    w.i32(pen.Width);                      // lopn.lopnWidth.x
    w.i32(0);                              // lopn.lopnWidth.y
    // Only the low 24 bits of the colour, the RGB of a COLORREF, are recorded.
    w.u32(uint32_t(pen.Color) & 0xFFFFFF); // lopn.lopnColor
    w_.EndRecord();
    w_.Simple(EMR_SELECTOBJECT, {index});
    keptPens_.push_back(KeptPen{pen, index});
    // With the 17th distinct pen, the front entry, the least recently used, is deleted and its
    // index freed.
    if (keptPens_.size() > kKeptPens) {
        // The pen just made is the most recently used, so the one given up is never the one
        // selected: GDI never deletes a selected object.
        w_.Simple(EMR_DELETEOBJECT, {keptPens_.front().index});
        w_.FreeObject(keptPens_.front().index);
        keptPens_.erase(keptPens_.begin());
    }
}

void EmfRecorder::SyncBrush(const TLogBrush& brush)
{
    if (brush == brush_ && !brushIsStock_)
        return;
    // Asking for the default white brush while it is still selected costs no record.
    if (brushIsStock_ && brush == TLogBrush{bsSolid, clWhite, nullptr})
        return; // the default brush is white
    brush_ = brush;
    brushIsStock_ = false;
    // Only a clear brush without a pattern becomes the stock null brush; a clear style with a
    // pattern still makes a pattern brush.
    if (brush.Style == bsClear && !brush.Pattern) {
        ReplaceObject(brushObject_, kNullBrush);
        return;
    }
    uint32_t index = w_.AllocObject();
    // The fixed part of this record is eight 4-byte fields, 32 bytes counting type and size. The
    // bitmap info therefore starts at 32 and the bits at 32 + info. For example, a 40-byte header
    // gives offBits 72.
    if (brush.Pattern && !brush.Pattern->Empty()) {
        std::vector<uint8_t> dib = WriteDib(*brush.Pattern);
        size_t info = DibInfoSize(dib.data(), dib.size());
        ByteWriter& w = w_.BeginRecord(EMR_CREATEDIBPATTERNBRUSHPT);
        w.u32(index);                       // ihBrush
        w.u32(0);                           // iUsage: DIB_RGB_COLORS
        w.u32(32);                          // offBmi
        w.u32(uint32_t(info));              // cbBmi
        w.u32(uint32_t(32 + info));         // offBits
        w.u32(uint32_t(dib.size() - info)); // cbBits
        w.raw(dib.data(), dib.size());
        w_.EndRecord();
    } else {
        ByteWriter& w = w_.BeginRecord(EMR_CREATEBRUSHINDIRECT);
        w.u32(index); // ihBrush
        bool hatched = brush.Style != bsSolid && brush.Style != bsClear;
        w.u32(hatched ? 2 : 0);                      // lb.lbStyle: BS_HATCHED or BS_SOLID
        w.u32(uint32_t(brush.Color) & 0xFFFFFF);     // lb.lbColor
        w.u32(hatched ? HatchCode(brush.Style) : 0); // lb.lbHatch
        w_.EndRecord();
    }
    // The previous brush object is deleted only after the new one is selected.
    ReplaceObject(brushObject_, index);
}

void EmfRecorder::SyncFont(const TLogFont& font)
{
    // font_ is empty until the first text, so the first text always writes a font record, even for
    // GDI's default font.
    if (font_ && *font_ == font)
        return;
    font_ = font;
    uint32_t index = w_.AllocObject();
    ByteWriter& w = w_.BeginRecord(EMR_EXTCREATEFONTINDIRECTW);
    w.u32(index);                                                       // ihFont
    w.i32(font.Height);                                                 // lfHeight
    w.i32(font.Width);                                                  // lfWidth
    w.i32(font.Escapement);                                             // lfEscapement
    // Orientation is written equal to escapement, so the characters turn with the line.
    w.i32(font.Escapement);                                             // lfOrientation
    w.i32(font.Weight);                                                 // lfWeight
    w.u8(font.Italic);                                                  // lfItalic
    w.u8(font.Underline);                                               // lfUnderline
    w.u8(font.StrikeOut);                                               // lfStrikeOut
    w.u8(font.CharSet);                                                 // lfCharSet
    w.u8(0);                                                            // lfOutPrecision
    w.u8(0);                                                            // lfClipPrecision
    w.u8(0);                                                            // lfQuality
    w.u8(font.Pitch == fpFixed ? 1 : font.Pitch == fpVariable ? 2 : 0); // lfPitchAndFamily
    // At most 31 UTF-16 units are kept, so the 32-unit array always ends in at least one zero: a
    // 40-unit name keeps 31 units and 1 zero.
    std::u16string face = Utf8ToUtf16(font.FaceName).substr(0, 31);
    for (size_t i = 0; i < 32; ++i) // lfFaceName[32]
        w.u16(i < face.size() ? uint16_t(face[i]) : 0);
    w_.EndRecord();
    ReplaceObject(fontObject_, index);
}

void EmfRecorder::SyncAttributes(const TDrawState& st, bool text)
{
    // Writes a one-parameter record only when the value differs from the last one recorded. It
    // stores the new value, so the next call with the same value writes nothing.
    auto set = [&](auto& mine, auto value, uint32_t type) {
        if (mine != value) {
            mine = value;
            w_.Simple(type, {uint32_t(value)});
        }
    };
    set(bkColor_, TColor(st.BkColor & 0xFFFFFF), EMR_SETBKCOLOR);
    set(bkMode_, st.BkMode, EMR_SETBKMODE);
    set(rop2_, st.Rop2, EMR_SETROP2);
    set(polyFillMode_, st.PolyFillMode, EMR_SETPOLYFILLMODE);
    set(stretchMode_, st.StretchMode, EMR_SETSTRETCHBLTMODE);
    set(arcDirection_, st.ArcDirection, EMR_SETARCDIRECTION);
    // Text colour and alignment only affect text records, so they are synced only for text.
    if (text) {
        set(textColor_, TColor(st.TextColor & 0xFFFFFF), EMR_SETTEXTCOLOR);
        // The canvas has already placed text that follows the current position.
        set(textAlign_, st.TextAlign & ~TA_UPDATECP, EMR_SETTEXTALIGN);
    }
    // The clip is synced on every call, whatever the record.
    SyncClip(st.Clip);
}

void EmfRecorder::SyncClip(const TClipRegion* clip)
{
    // Removing the clip is one record with a zero region size and RGN_COPY, written only if a clip
    // is in force.
    if (!clip) {
        if (clipped_) {
            w_.Simple(EMR_EXTSELECTCLIPRGN, {0, RGN_COPY});
            clipped_ = false;
            clip_.clear();
        }
        return;
    }
    // The rectangle lists are compared; an identical list writes no record.
    if (clipped_ && clip->Rects() == clip_)
        return;
    clipped_ = true;
    clip_ = clip->Rects();
    ByteWriter& w = w_.BeginRecord(EMR_EXTSELECTCLIPRGN);
    uint32_t n = uint32_t(clip_.size());
    // Region data is a 32-byte header plus 16 bytes per rectangle: 3 rectangles give cbRgnData 80
    // and nRgnSize 48.
    w.u32(32 + 16 * n);           // cbRgnData
    w.u32(RGN_COPY);              // iMode
    w.u32(32);                    // rdh.dwSize
    w.u32(1);                     // rdh.iType: RDH_RECTANGLES
    w.u32(n);                     // rdh.nCount
    w.u32(16 * n);                // rdh.nRgnSize
    WriteRect(w, clip->Bounds()); // rdh.rcBound
    for (const TRect& r : clip_)
        WriteRect(w, r);
    w_.EndRecord();
}

// The flags say which objects the coming record uses; attributes and the clip are synced in every
// case.
void EmfRecorder::Prepare(const TDrawState& st, bool pen, bool brush, bool text)
{
    if (pen)
        SyncPen(st.Pen);
    if (brush)
        SyncBrush(st.Brush);
    if (text)
        SyncFont(st.Font);
    SyncAttributes(st, text);
}

void EmfRecorder::IncludePoints(const TPoint* points, int count, int penWidth)
{
    if (count <= 0)
        return;
    TRect b = PointBounds(points, count);
    // The bounds are widened by half the pen width. Width 5 gives half 2, so points spanning
    // (10,10)-(20,20) include (8,8)-(22,22); a negative width adds nothing.
    int half = std::max(0, penWidth / 2);
    w_.IncludeBounds(b.Left - half, b.Top - half, b.Right + half, b.Bottom + half);
}

// ---- drawing ----

void EmfRecorder::Points16or32(uint32_t type16, uint32_t type32, const TPoint* points, int count)
{
    // The record holds the bounds, the count and the points, in 16 or 32 bits as FitsInt16
    // decides.
    bool small = FitsInt16(points, count);
    ByteWriter& w = w_.BeginRecord(small ? type16 : type32);
    WriteRect(w, PointBounds(points, count)); // rclBounds
    w.u32(uint32_t(count));                   // cpts
    WritePoints(w, points, count, small);     // apts
    w_.EndRecord();
}

void EmfRecorder::Polyline(const TDrawState& st, const TPoint* points, int count)
{
    if (count < 2)
        return;
    Prepare(st, true, false);
    Points16or32(EMR_POLYLINE16, EMR_POLYLINE, points, count);
    IncludePoints(points, count, st.Pen.Width);
}

void EmfRecorder::PolyBezier(const TDrawState& st, const TPoint* points, int count)
{
    if (count < 4)
        return;
    // A Bézier needs 1 + 3k points, so an incomplete last segment is dropped: 8 points become 1 +
    // 7 / 3 * 3 = 7.
    count = 1 + (count - 1) / 3 * 3;
    Prepare(st, true, false);
    Points16or32(EMR_POLYBEZIER16, EMR_POLYBEZIER, points, count);
    IncludePoints(points, count, st.Pen.Width);
}

void EmfRecorder::PolyPolygon(const TDrawState& st, const TPoint* points, const int* counts, int polygons)
{
    // The canvas has checked the counts.
    int64_t total = 0;
    for (int i = 0; i < polygons; ++i)
        total += counts[i];
    if (total == 0)
        return;
    Prepare(st, true, true);
    // A single polygon uses the polygon record, which carries no counts array.
    if (polygons == 1) {
        Points16or32(EMR_POLYGON16, EMR_POLYGON, points, int(total));
    } else {
        bool small = FitsInt16(points, int(total));
        ByteWriter& w = w_.BeginRecord(small ? EMR_POLYPOLYGON16 : EMR_POLYPOLYGON);
        WriteRect(w, PointBounds(points, int(total))); // rclBounds
        w.u32(uint32_t(polygons));                     // nPolys
        w.u32(uint32_t(total));                        // cpts
        for (int i = 0; i < polygons; ++i)             // aPolyCounts
            w.u32(uint32_t(counts[i]));
        WritePoints(w, points, total, small); // apts
        w_.EndRecord();
    }
    IncludePoints(points, int(total), st.Pen.Width);
}

void EmfRecorder::Rectangle(const TDrawState& st, const TRect& r)
{
    Prepare(st, true, true);
    ByteWriter& w = w_.BeginRecord(EMR_RECTANGLE);
    WriteRect(w, r); // rclBox
    w_.EndRecord();
    // The box's right and bottom edges are exclusive while the bounds are inclusive: a box
    // (0,0,10,10) includes (0,0,9,9).
    w_.IncludeBounds(r.Left, r.Top, r.Right - 1, r.Bottom - 1);
}

void EmfRecorder::RoundRect(const TDrawState& st, const TRect& r, int ellipseWidth, int ellipseHeight)
{
    Prepare(st, true, true);
    ByteWriter& w = w_.BeginRecord(EMR_ROUNDRECT);
    WriteRect(w, r);     // rclBox
    w.i32(ellipseWidth); // szlCorner
    w.i32(ellipseHeight);
    w_.EndRecord();
    w_.IncludeBounds(r.Left, r.Top, r.Right - 1, r.Bottom - 1);
}

void EmfRecorder::Ellipse(const TDrawState& st, const TRect& r)
{
    Prepare(st, true, true);
    ByteWriter& w = w_.BeginRecord(EMR_ELLIPSE);
    WriteRect(w, r); // rclBox
    w_.EndRecord();
    w_.IncludeBounds(r.Left, r.Top, r.Right - 1, r.Bottom - 1);
}

void EmfRecorder::ArcShape(const TDrawState& st, TArcKind kind, const TRect& r, TPoint start, TPoint end)
{
    // Only chords and pies are filled, so a plain arc does not sync the brush.
    Prepare(st, true, kind != akArc);
    uint32_t type = kind == akArc ? EMR_ARC : kind == akChord ? EMR_CHORD : EMR_PIE;
    ByteWriter& w = w_.BeginRecord(type);
    WriteRect(w, r); // rclBox
    w.i32(start.X);  // ptlStart
    w.i32(start.Y);
    w.i32(end.X); // ptlEnd
    w.i32(end.Y);
    w_.EndRecord();
    w_.IncludeBounds(r.Left, r.Top, r.Right - 1, r.Bottom - 1);
}

void EmfRecorder::TextOut(const TDrawState& st, int x, int y, unsigned options, const TRect* rect,
                          const std::string& text, const int* dx)
{
    // Empty text is still recorded when an opaque rectangle must be painted.
    if (text.empty() && !(rect && (options & ETO_OPAQUE)))
        return;
    Prepare(st, false, false, true);

    // Advances per character; a character outside the basic plane takes two UTF-16 units, the
    // second with no advance of its own.
    std::u16string units = Utf8ToUtf16(text);
    // When dx is given, the natural advances are not measured.
    std::vector<int> advances = dx ? std::vector<int>() : NaturalAdvances(st.Font, text);
    std::vector<int32_t> unitDx;
    unitDx.reserve(units.size());
    size_t ch = 0;
    for (size_t i = 0; i < units.size(); ++i) {
        // A low surrogate that follows another unit gets advance 0 and consumes no dx entry. For
        // "a" followed by one character outside the basic plane, the units are a, high, low, and
        // unitDx is dx[0], dx[1], 0.
        if (units[i] >= 0xDC00 && units[i] < 0xE000 && i > 0) {
            unitDx.push_back(0);
            continue;
        }
        unitDx.push_back(dx ? dx[ch] : (ch < advances.size() ? advances[ch] : 0));
        ++ch;
    }

    TSize extent = text.empty() ? TSize{} : GetTextExtent(st.Font, text);
    TTextMetric tm = GetFontMetrics(st.Font);
    int left = x, top = y;
    // TA_CENTER and TA_BASELINE serve as masks for the horizontal and vertical alignment fields.
    // Centred text 100 wide at x 50 starts at left 0.
    unsigned halign = st.TextAlign & TA_CENTER, valign = st.TextAlign & TA_BASELINE;
    if (halign == TA_CENTER)
        left = x - extent.cx / 2;
    else if (halign == TA_RIGHT)
        left = x - extent.cx;
    if (valign == TA_BASELINE)
        top = y - tm.Ascent;
    else if (valign == TA_BOTTOM)
        top = y - extent.cy;
    TRect bounds{left, top, left + std::max(0, extent.cx - 1), top + std::max(0, extent.cy - 1)};
    // For rotated text, a square reaching width + height from the reference point covers the text
    // at any angle, since that sum is at least the diagonal.
    if (st.Font.Escapement != 0) {
        int reach = extent.cx + extent.cy;
        bounds = TRect{x - reach, y - reach, x + reach, y + reach};
    }
    if (rect && (options & ETO_OPAQUE))
        w_.IncludeBounds(rect->Left, rect->Top, rect->Right - 1, rect->Bottom - 1);
    if (!text.empty())
        w_.IncludeBounds(bounds.Left, bounds.Top, bounds.Right, bounds.Bottom);

    uint32_t n = uint32_t(units.size());
    constexpr uint32_t kOffString = 76;
    // The fixed part before the string is 76 bytes, and the string is padded to 4 bytes: 3 units
    // take 6 bytes, padded to 8, so offDx is 84.
    uint32_t offDx = kOffString + ((n * 2 + 3) & ~3u);
    ByteWriter& w = w_.BeginRecord(EMR_EXTTEXTOUTW);
    WriteRect(w, bounds); // rclBounds
    w.u32(1);             // iGraphicsMode: GM_COMPATIBLE
    w.f32(0);             // exScale
    w.f32(0);             // eyScale
    w.i32(x);             // emrtext.ptlReference
    w.i32(y);
    w.u32(n);                                    // emrtext.nChars
    w.u32(kOffString);                           // emrtext.offString
    // Only the opaque and clipped options are passed on.
    w.u32(options & (ETO_OPAQUE | ETO_CLIPPED)); // emrtext.fOptions
    WriteRect(w, rect ? *rect : TRect{});        // emrtext.rcl
    w.u32(offDx);                                // emrtext.offDx
    for (char16_t u : units)
        w.u16(uint16_t(u));
    w.pad_to_4();
    for (int32_t v : unitDx)
        w.i32(v);
    w_.EndRecord();
}

void EmfRecorder::FillRect(const TDrawState& st, const TRect& r)
{
    if (r.IsEmpty())
        return;
    // BITBLT with PATCOPY and no source bitmap paints the selected brush, so only the brush is
    // synced and every source field is zero.
    Prepare(st, false, true);
    ByteWriter& w = w_.BeginRecord(EMR_BITBLT);
    WriteRect(w, TRect{r.Left, r.Top, r.Right - 1, r.Bottom - 1}); // rclBounds
    w.i32(r.Left);                                                 // xDest
    w.i32(r.Top);                                                  // yDest
    w.i32(r.Width());                                              // cxDest
    w.i32(r.Height());                                             // cyDest
    w.u32(PATCOPY);                                                // dwRop
    w.i32(0);                                                      // xSrc
    w.i32(0);                                                      // ySrc
    for (float f : {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f})           // xformSrc
        w.f32(f);
    w.u32(0); // crBkColorSrc
    w.u32(0); // iUsageSrc
    w.u32(0); // offBmiSrc
    w.u32(0); // cbBmiSrc
    w.u32(0); // offBitsSrc
    w.u32(0); // cbBitsSrc
    w_.EndRecord();
    w_.IncludeBounds(r.Left, r.Top, r.Right - 1, r.Bottom - 1);
}

// Nothing can be read back from a recording.
TColor EmfRecorder::GetPixel(const TDrawState&, int, int) { return CLR_INVALID; }

void EmfRecorder::SetPixel(const TDrawState& st, int x, int y, TColor color)
{
    // Only attributes and the clip are synced; the colour travels in the record itself.
    SyncAttributes(st, false);
    w_.Simple(EMR_SETPIXELV, {uint32_t(x), uint32_t(y), uint32_t(color) & 0xFFFFFF});
    w_.IncludeBounds(x, y, x, y);
}

void EmfRecorder::FloodFill(const TDrawState& st, int x, int y, TColor color, TFillStyle style)
{
    Prepare(st, false, true);
    w_.Simple(EMR_EXTFLOODFILL, {uint32_t(x), uint32_t(y), uint32_t(color) & 0xFFFFFF, style == fsSurface ? 1u : 0u});
    // The fill's extent cannot be known here, so the whole recording size is included in the
    // bounds.
    w_.IncludeBounds(0, 0, size_.cx - 1, size_.cy - 1);
}

void EmfRecorder::WriteStretchDib(const TRect& dest, const TBitmap& bitmap, DWORD rop)
{
    std::vector<uint8_t> dib = WriteDib(bitmap);
    size_t info = DibInfoSize(dib.data(), dib.size());
    // An info size of 0 means the DIB could not be read back, and nothing is written.
    if (info == 0)
        return;
    // The fixed part of STRETCHDIBITS, from type up to cyDest, is 80 bytes, so the bitmap info
    // follows at 80 and the bits at 80 + info.
    constexpr uint32_t kOffBmi = 80;
    ByteWriter& w = w_.BeginRecord(EMR_STRETCHDIBITS);
    // The bounds are normalised for a mirrored destination: dest (10,0,0,5) includes (0,0,9,4).
    TRect b{std::min(dest.Left, dest.Right), std::min(dest.Top, dest.Bottom), std::max(dest.Left, dest.Right) - 1,
            std::max(dest.Top, dest.Bottom) - 1};
    WriteRect(w, b);                    // rclBounds
    w.i32(dest.Left);                   // xDest
    w.i32(dest.Top);                    // yDest
    w.i32(0);                           // xSrc
    w.i32(0);                           // ySrc
    w.i32(bitmap.Width());              // cxSrc
    w.i32(bitmap.Height());             // cySrc
    w.u32(kOffBmi);                     // offBmiSrc
    w.u32(uint32_t(info));              // cbBmiSrc
    w.u32(uint32_t(kOffBmi + info));    // offBitsSrc
    w.u32(uint32_t(dib.size() - info)); // cbBitsSrc
    w.u32(0);                           // iUsageSrc: DIB_RGB_COLORS
    w.u32(rop);                         // dwRop
    w.i32(dest.Width());                // cxDest, negative to mirror
    w.i32(dest.Height());               // cyDest
    w.raw(dib.data(), dib.size());
    w_.EndRecord();
    w_.IncludeBounds(b.Left, b.Top, b.Right, b.Bottom);
}

void EmfRecorder::StretchBlt(const TDrawState& st, const TRect& dest, const TBitmap* src, const TRect& srcRect,
                             DWORD rop, TColor, const TBitmap* mask, TPoint maskOrg, DWORD backRop)
{
    // With no source, the rop's pattern and destination work is recorded as a BITBLT whose source
    // fields are zero and whose source transform is the identity.
    if (!src) {
        // Pattern and destination-only operations.
        Prepare(st, false, true);
        ByteWriter& w = w_.BeginRecord(EMR_BITBLT);
        TRect b{std::min(dest.Left, dest.Right), std::min(dest.Top, dest.Bottom), std::max(dest.Left, dest.Right) - 1,
                std::max(dest.Top, dest.Bottom) - 1};
        WriteRect(w, b);                                     // rclBounds
        w.i32(b.Left);                                       // xDest
        w.i32(b.Top);                                        // yDest
        w.i32(b.Right - b.Left + 1);                         // cxDest
        w.i32(b.Bottom - b.Top + 1);                         // cyDest
        w.u32(rop);                                          // dwRop
        w.zeros(8);                                          // xSrc, ySrc
        for (float f : {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f}) // xformSrc
            w.f32(f);
        w.zeros(24); // crBkColorSrc .. cbBitsSrc
        w_.EndRecord();
        w_.IncludeBounds(b.Left, b.Top, b.Right, b.Bottom);
        return;
    }
    // An inverted source rectangle mirrors like an inverted destination.
    TRect d = dest;
    TRect s = srcRect;
    // Flipping both rectangles together keeps the mirroring in the destination. Source (10,0,0,5)
    // onto (0,0,20,5) becomes source (0,0,10,5) onto (20,0,0,5).
    if (s.Right < s.Left) {
        std::swap(s.Left, s.Right);
        std::swap(d.Left, d.Right);
    }
    if (s.Bottom < s.Top) {
        std::swap(s.Top, s.Bottom);
        std::swap(d.Top, d.Bottom);
    }
    // The source rectangle is clamped to the bitmap: (-5,0,10,10) on a bitmap 8 wide becomes
    // (0,0,8,10).
    s.Left = std::max(s.Left, 0);
    s.Top = std::max(s.Top, 0);
    s.Right = std::min(s.Right, src->Width());
    s.Bottom = std::min(s.Bottom, src->Height());
    if (s.IsEmpty() || d.Left == d.Right || d.Top == d.Bottom)
        return;
    // SRCCOPY uses no brush; other raster operations may combine the pattern, so the brush is
    // synced for them.
    Prepare(st, false, rop != SRCCOPY);

    // The whole bitmap is written as it stands; any other part is first copied into a bitmap of
    // its own.
    bool whole = s == TRect{0, 0, src->Width(), src->Height()};
    std::unique_ptr<TBitmap> part;
    if (!whole)
        part = CropBitmap(*src, s);
    const TBitmap& image = whole ? *src : *part;

    if (mask && rop == SRCCOPY && backRop == DSTCOPY) {
        // A transparent copy as two plain ones: first punch black holes where the mask is
        // set (AND with its inverse), then paint the image, black elsewhere, into them (OR).
        TBitmap holes;
        holes.SetPixelFormat(pf1bit);
        holes.SetSize(image.Width(), image.Height());
        auto painted = std::make_unique<TBitmap>();
        painted->SetPixelFormat(pf24bit);
        painted->SetSize(image.Width(), image.Height());
        for (int y = 0; y < image.Height(); ++y) {
            for (int x = 0; x < image.Width(); ++x) {
                // The mask is read from maskOrg onward, and a pixel outside the mask counts as
                // unset.
                int mx = maskOrg.X + x, my = maskOrg.Y + y;
                bool set =
                    mx >= 0 && my >= 0 && mx < mask->Width() && my < mask->Height() && mask->GetPixelValue(mx, my) != 0;
                holes.SetPixelColor(x, y, set ? clBlack : clWhite);
                painted->SetPixelColor(x, y, set ? image.GetPixelColor(x, y) : clBlack);
            }
        }
        // The order matters: holes must be punched before the OR, or the destination's pixels
        // would mix with the image's.
        WriteStretchDib(d, holes, SRCAND);
        WriteStretchDib(d, *painted, SRCPAINT);
        return;
    }
    WriteStretchDib(d, image, rop);
}

std::vector<uint8_t> EmfRecorder::Finish(TRect frame, const std::string& createdBy, const std::string& description)
{
    // The frame in 0.01 mm covers the pixel after the last one. At 96 ppi, a right bound of 95
    // gives (95 + 1) * 2540 / 96 = 2540, that is 25.4 mm.
    if (frame.IsEmpty() && w_.HasBounds()) {
        // Bounds in pixels to 0.01 mm, the last pixel included.
        TRect b = w_.Bounds();
        auto mm = [&](int px) { return int(std::lround(px * 2540.0 / refPpi_)); };
        frame = TRect{mm(b.Left), mm(b.Top), mm(b.Right + 1), mm(b.Bottom + 1)};
    }
    // The reference device's size in micrometres comes from its pixels and ppi: 1920 pixels at 96
    // ppi give 1920 * 25400 / 96 = 508000.
    TSize micrometres{int(std::lround(refPixels_.cx * 25400.0 / refPpi_)),
                      int(std::lround(refPixels_.cy * 25400.0 / refPpi_))};
    return w_.Finish(frame, refPixels_, refMillimetres_, micrometres, createdBy, description);
}
