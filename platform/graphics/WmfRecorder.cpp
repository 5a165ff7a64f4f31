/*
 * Records canvas drawing as a Windows metafile: each drawing call first has Prepare compare the
 * draw state with what was last written, emitting pen, brush, font, mode, colour and clip records
 * only for what changed, then writes its own record. Records go into one body buffer through Begin
 * and End, which fills in each record's size and tracks the largest one. Objects take the lowest
 * free slot in slots_ and are deleted once no longer selected, so the slot can be reused. Finish
 * must come last: it appends the end-of-file record and puts the standard header in front, with
 * the total size, object count and largest record.
 */
#include "platform/graphics/WmfRecorder.h"

#include <algorithm>

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/MetafilePlayback.h"
#include "platform/graphics/WmfFormat.h"

namespace {

// Saturates rather than wraps: 40000 becomes 32767 and -40000 becomes -32768, so an out-of-range
// coordinate lands on the edge instead of on the far side.
int16_t Clamp16(int64_t v) { return int16_t(std::clamp<int64_t>(v, -32768, 32767)); }

// Windows-1252 byte for a code point, '?' when it has none.
uint8_t AnsiOf(uint32_t cp)
{
    // ASCII and Latin-1 code points are the same byte in Windows-1252; only the 0x80-0x9F bytes
    // map elsewhere.
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF))
        return uint8_t(cp);
    // Each of the 32 bytes in 0x80-0x9F is decoded back to UTF-16 and compared with the code
    // point, so U+20AC finds byte 0x80; a code point above U+FFFF is cut to 16 bits here.
    std::u16string u(1, char16_t(cp));
    for (int b = 0x80; b < 0xA0; ++b) {
        uint8_t byte = uint8_t(b);
        if (Utf8ToUtf16(AnsiToUtf8(&byte, 1)) == u)
            return byte;
    }
    return '?';
}

// Text as the bytes of a text record. A symbol font's codes (up to U+00FF, or in the private-use
// range U+F020-U+F0FF) are its bytes as they are.
std::string ToAnsi(const std::string& utf8, bool symbolFont = false)
{
    // Going through UTF-16 gives one output byte per code unit, except that a surrogate pair
    // becomes a single byte.
    std::u16string units = Utf8ToUtf16(utf8);
    std::string out;
    for (size_t i = 0; i < units.size(); ++i) {
        uint32_t cp = units[i];
        // A high surrogate followed by another unit consumes both and stands for a code point
        // beyond the BMP, which AnsiOf turns into '?'.
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < units.size()) {
            ++i;
            cp = 0x10000;
        }
        // For a symbol font, U+0041 gives byte 0x41 and U+F041 also gives byte 0x41.
        if (symbolFont && cp <= 0xFF)
            out += char(cp);
        else if (symbolFont && cp >= 0xF020 && cp <= 0xF0FF)
            out += char(cp - 0xF000);
        else
            out += char(AnsiOf(cp));
    }
    return out;
}

} // namespace

// Every metafile opens in the anisotropic mapping mode with its window at 0,0 spanning the box, so
// players stretch the picture over whatever rectangle they draw it into.
WmfRecorder::WmfRecorder(TSize box) : box_(box)
{
    Simple(META_SETMAPMODE, {MM_ANISOTROPIC});
    // Parameters are written last first, as these records store them: y before x.
    Simple(META_SETWINDOWORG, {0, 0});                             // y, x
    Simple(META_SETWINDOWEXT, {Clamp16(box.cy), Clamp16(box.cx)}); // y, x
}

// Only one record can be open at a time: recordStart_ marks it until End is called.
ByteWriter& WmfRecorder::Begin(uint16_t function)
{
    recordStart_ = body_.size();
    body_.u32(0);        // RecordSize in words, patched by End
    body_.u16(function); // RecordFunction
    return body_;
}

void WmfRecorder::End()
{
    // Records are measured in 16-bit words, so an odd byte count gets one zero byte; a record of
    // the 6-byte header and two words is 10 bytes, which is 5 words.
    if (body_.size() % 2)
        body_.u8(0);
    uint32_t words = uint32_t((body_.size() - recordStart_) / 2);
    body_.put_u32_at(recordStart_, words);
    // Finish writes this maximum into the header's MaxRecord field.
    maxRecordWords_ = std::max(maxRecordWords_, words);
}

void WmfRecorder::Simple(uint16_t function, std::initializer_list<int> words)
{
    ByteWriter& w = Begin(function);
    for (int v : words)
        w.u16(uint16_t(v));
    End();
}

// Reuses the lowest freed slot before growing the table, so with slots 0 and 2 in use the next
// object takes slot 1.
int WmfRecorder::AllocObject()
{
    auto it = std::find(slots_.begin(), slots_.end(), false);
    if (it != slots_.end()) {
        *it = true;
        return int(it - slots_.begin());
    }
    slots_.push_back(true);
    return int(slots_.size() - 1);
}

void WmfRecorder::Replace(std::optional<int>& slot, int index)
{
    // The new object is selected before the old one is deleted, so the deleted object is never the
    // selected one; its slot is then freed for the next AllocObject.
    Simple(META_SELECTOBJECT, {index});
    if (slot) {
        Simple(META_DELETEOBJECT, {*slot});
        slots_[size_t(*slot)] = false;
    }
    slot = index;
}

// Pen, brush and font are written only when the caller needs them and they differ from the last
// ones written; modes, background colour and clip are checked on every call.
void WmfRecorder::Prepare(const TDrawState& st, bool pen, bool brush, bool text)
{
    if (pen && penState_ != st.Pen) {
        penState_ = st.Pen;
        int index = AllocObject();
        ByteWriter& w = Begin(META_CREATEPENINDIRECT);
        // The pen's colour keeps only its low 24 bits, dropping any flag byte TColor may carry.
        w.u16(uint16_t(PenStyleCode(st.Pen.Style))); // PenStyle
        w.i16(Clamp16(st.Pen.Width));                // Width.x
        w.i16(0);                                    // Width.y
        w.u32(uint32_t(st.Pen.Color) & 0xFFFFFF);    // ColorRef
        End();
        Replace(pen_, index);
    }
    if (brush && brushState_ != st.Brush) {
        brushState_ = st.Brush;
        int index = AllocObject();
        // A brush with a non-empty pattern bitmap is written as a DIB pattern brush, and its style
        // and colour are not recorded.
        if (st.Brush.Pattern && !st.Brush.Pattern->Empty()) {
            std::vector<uint8_t> dib = WriteDib(*st.Brush.Pattern);
            ByteWriter& w = Begin(META_DIBCREATEPATTERNBRUSH);
            w.u16(5); // Style: BS_DIBPATTERN
            w.u16(0); // ColorUsage: DIB_RGB_COLORS
            w.raw(dib.data(), dib.size());
            End();
        } else {
            ByteWriter& w = Begin(META_CREATEBRUSHINDIRECT);
            bool hatched = st.Brush.Style != bsSolid && st.Brush.Style != bsClear;
            // 1 is BS_NULL, 2 BS_HATCHED and 0 BS_SOLID; any style other than solid or clear
            // counts as hatched.
            w.u16(st.Brush.Style == bsClear ? 1 : hatched ? 2 : 0);   // BrushStyle
            w.u32(uint32_t(st.Brush.Color) & 0xFFFFFF);               // ColorRef
            w.u16(hatched ? uint16_t(HatchCode(st.Brush.Style)) : 0); // BrushHatch
            End();
        }
        Replace(brush_, index);
    }
    if (text && fontState_ != st.Font) {
        fontState_ = st.Font;
        const TLogFont& f = st.Font;
        int index = AllocObject();
        ByteWriter& w = Begin(META_CREATEFONTINDIRECT);
        w.i16(Clamp16(f.Height));                                     // Height
        w.i16(Clamp16(f.Width));                                      // Width
        w.i16(Clamp16(f.Escapement));                                 // Escapement
        // Orientation takes the escapement value, so characters turn with the baseline.
        w.i16(Clamp16(f.Escapement));                                 // Orientation
        w.i16(Clamp16(f.Weight));                                     // Weight
        w.u8(f.Italic);                                               // Italic
        w.u8(f.Underline);                                            // Underline
        w.u8(f.StrikeOut);                                            // StrikeOut
        w.u8(f.CharSet);                                              // CharSet
        w.u8(0);                                                      // OutPrecision
        w.u8(0);                                                      // ClipPrecision
        w.u8(0);                                                      // Quality
        w.u8(f.Pitch == fpFixed ? 1 : f.Pitch == fpVariable ? 2 : 0); // PitchAndFamily
        // The face name field holds 32 bytes: at most 31 bytes of name, then zero padding that
        // also ends the string.
        std::string face = ToAnsi(f.FaceName).substr(0, 31);
        face.resize(32, '\0'); // Facename
        w.raw(face.data(), face.size());
        End();
        Replace(font_, index);
    }
    // Writes a one-word record only when the cached value differs, then caches the new value.
    auto set = [&](auto& mine, auto value, uint16_t function) {
        if (mine != value) {
            mine = value;
            Simple(function, {int(value)});
        }
    };
    set(bkMode_, st.BkMode, META_SETBKMODE);
    set(rop2_, st.Rop2, META_SETROP2);
    set(polyFillMode_, st.PolyFillMode, META_SETPOLYFILLMODE);
    set(stretchMode_, st.StretchMode, META_SETSTRETCHBLTMODE);
    // Compared and stored with the low 24 bits only, so a flag byte in the colour does not trigger
    // a repeated record.
    if (bkColor_ != (st.BkColor & 0xFFFFFF)) {
        bkColor_ = st.BkColor & 0xFFFFFF;
        ByteWriter& w = Begin(META_SETBKCOLOR);
        w.u32(uint32_t(bkColor_));
        End();
    }
    if (text) {
        if (textColor_ != (st.TextColor & 0xFFFFFF)) {
            textColor_ = st.TextColor & 0xFFFFFF;
            ByteWriter& w = Begin(META_SETTEXTCOLOR);
            w.u32(uint32_t(textColor_));
            End();
        }
        set(textAlign_, st.TextAlign & ~TA_UPDATECP, META_SETTEXTALIGN);
    }
    // Clipping: a region object of the clip's rectangles, or one as large as the box to end it.
    std::vector<TRect> rects = st.Clip ? st.Clip->Rects() : std::vector<TRect>();
    // Both whether there is a clip and its exact rectangle list must match the cache to skip
    // writing a region.
    if (bool(st.Clip) != clipped_ || rects != clipRects_) {
        clipped_ = bool(st.Clip);
        clipRects_ = rects;
        if (!clipped_)
            rects = {TRect{-32768, -32768, 32767, 32767}};
        // A clip with no rectangles gives a zero bound and no scans.
        TRect bound = rects.empty() ? TRect{} : rects[0];
        for (const TRect& r : rects) {
            bound.Left = std::min(bound.Left, r.Left);
            bound.Top = std::min(bound.Top, r.Top);
            bound.Right = std::max(bound.Right, r.Right);
            bound.Bottom = std::max(bound.Bottom, r.Bottom);
        }
        int index = AllocObject();
        ByteWriter& w = Begin(META_CREATEREGION);
        w.u16(0);                                    // nextInChain
        w.i16(6);                                    // ObjectType
        w.i32(0);                                    // ObjectCount
        w.i16(Clamp16(22 + 10 * int(rects.size()))); // RegionSize
        w.i16(Clamp16(int(rects.size())));           // ScanCount
        w.i16(2);                                    // maxScan
        w.i16(Clamp16(bound.Left));                  // BoundingRectangle
        w.i16(Clamp16(bound.Top));
        w.i16(Clamp16(bound.Right));
        w.i16(Clamp16(bound.Bottom));
        for (const TRect& r : rects) { // aScans: one band per rectangle
            w.u16(2);
            w.i16(Clamp16(r.Top));
            w.i16(Clamp16(r.Bottom));
            w.i16(Clamp16(r.Left));
            w.i16(Clamp16(r.Right));
            w.u16(2);
        }
        End();
        Simple(META_SELECTCLIPREGION, {index});
        // A selected region is copied into the context; the object can go at once.
        Simple(META_DELETEOBJECT, {index});
        // The region's slot is freed at once, so it never adds to the objects held between calls.
        slots_[size_t(index)] = false;
    }
}

void WmfRecorder::Polyline(const TDrawState& st, const TPoint* points, int count)
{
    Prepare(st, true, false);
    // Chunks of up to 16384 points overlap by one: 20000 points give points 0-16383, then
    // 16383-19999, so the line stays joined; fewer than two points write nothing.
    for (int start = 0; start + 1 < count; start += 16383) {
        int n = std::min(count - start, 16384);
        ByteWriter& w = Begin(META_POLYLINE);
        w.u16(uint16_t(n));           // NumberOfPoints
        for (int i = 0; i < n; ++i) { // aPoints
            w.i16(Clamp16(points[start + i].X));
            w.i16(Clamp16(points[start + i].Y));
        }
        End();
    }
}

void WmfRecorder::PolyPolygon(const TDrawState& st, const TPoint* points, const int* counts, int polygons)
{
    // Any negative or oversized count, no polygons, or a total of zero or over 65535 points writes
    // nothing, because the counts are stored as 16-bit words.
    int64_t total = 0;
    for (int i = 0; i < polygons; ++i) {
        if (counts[i] < 0 || counts[i] > 65535)
            return;
        total += counts[i];
    }
    if (polygons <= 0 || polygons > 65535 || total == 0 || total > 65535)
        return;
    Prepare(st, true, true);
    // A single polygon uses the simpler record, which holds only the point count.
    ByteWriter& w = Begin(polygons == 1 ? META_POLYGON : META_POLYPOLYGON);
    if (polygons == 1) {
        w.u16(uint16_t(total)); // NumberofPoints
    } else {
        w.u16(uint16_t(polygons));         // NumberOfPolygons
        for (int i = 0; i < polygons; ++i) // aPointsPerPolygon
            w.u16(uint16_t(counts[i]));
    }
    for (int64_t i = 0; i < total; ++i) { // aPoints
        w.i16(Clamp16(points[i].X));
        w.i16(Clamp16(points[i].Y));
    }
    End();
}

void WmfRecorder::Rectangle(const TDrawState& st, const TRect& r)
{
    Prepare(st, true, true);
    // Written bottom, right, top, left: the reverse of the record's argument order.
    Simple(META_RECTANGLE, {Clamp16(r.Bottom), Clamp16(r.Right), Clamp16(r.Top), Clamp16(r.Left)});
}

void WmfRecorder::RoundRect(const TDrawState& st, const TRect& r, int ew, int eh)
{
    Prepare(st, true, true);
    Simple(META_ROUNDRECT,
           {Clamp16(eh), Clamp16(ew), Clamp16(r.Bottom), Clamp16(r.Right), Clamp16(r.Top), Clamp16(r.Left)});
}

void WmfRecorder::Ellipse(const TDrawState& st, const TRect& r)
{
    Prepare(st, true, true);
    Simple(META_ELLIPSE, {Clamp16(r.Bottom), Clamp16(r.Right), Clamp16(r.Top), Clamp16(r.Left)});
}

void WmfRecorder::ArcShape(const TDrawState& st, TArcKind kind, const TRect& r, TPoint start, TPoint end)
{
    // Only pie and chord are filled, so only they need the brush.
    Prepare(st, true, kind != akArc);
    // The format knows only counter-clockwise arcs: a clockwise one runs the other way round.
    if (st.ArcDirection == AD_CLOCKWISE)
        std::swap(start, end);
    uint16_t fn = kind == akArc ? META_ARC : kind == akPie ? META_PIE : META_CHORD;
    // Points come last first: end point, start point, then the bounding box reversed.
    Simple(fn, {Clamp16(end.Y), Clamp16(end.X), Clamp16(start.Y), Clamp16(start.X), Clamp16(r.Bottom), Clamp16(r.Right),
                Clamp16(r.Top), Clamp16(r.Left)});
}

void WmfRecorder::TextOut(const TDrawState& st, int x, int y, unsigned options, const TRect* rect,
                          const std::string& text, const int* dx)
{
    // Cut to 32767 bytes so the length fits the signed 16-bit StringLength field.
    std::string ansi = ToAnsi(text, IsSymbolFont(st.Font)).substr(0, 32767);
    Prepare(st, false, false, true);
    // Only opaque and clipped are kept, and both need the rectangle; without one the options
    // become 0 and no rectangle is written.
    options &= ETO_OPAQUE | ETO_CLIPPED;
    if (!rect)
        options = 0;
    ByteWriter& w = Begin(META_EXTTEXTOUT);
    w.i16(Clamp16(y));           // Y
    w.i16(Clamp16(x));           // X
    w.i16(int16_t(ansi.size())); // StringLength
    w.u16(uint16_t(options));    // fwOpts
    if (options) {               // Rectangle
        w.i16(Clamp16(rect->Left));
        w.i16(Clamp16(rect->Top));
        w.i16(Clamp16(rect->Right));
        w.i16(Clamp16(rect->Bottom));
    }
    w.raw(ansi.data(), ansi.size()); // String
    // The string is padded to a whole word before the Dx array.
    if (ansi.size() % 2)
        w.u8(0);
    // Spacing is written only when each UTF-16 unit became exactly one byte and nothing was cut,
    // because dx has one entry per unit of the text.
    if (dx && ansi.size() == Utf8ToUtf16(text).size()) {
        for (size_t i = 0; i < ansi.size(); ++i) // Dx
            w.i16(Clamp16(dx[i]));
    }
    End();
}

// A PATCOPY block transfer paints the rectangle with the current brush and no outline.
void WmfRecorder::FillRect(const TDrawState& st, const TRect& r)
{
    Prepare(st, false, true);
    ByteWriter& w = Begin(META_PATBLT);
    w.u32(PATCOPY);             // RasterOperation
    w.i16(Clamp16(r.Height())); // Height
    w.i16(Clamp16(r.Width()));  // Width
    w.i16(Clamp16(r.Top));      // YLeft
    w.i16(Clamp16(r.Left));     // XLeft
    End();
}

void WmfRecorder::SetPixel(const TDrawState& st, int x, int y, TColor color)
{
    // Nothing is selected, but modes, background colour and clip are still brought up to date.
    Prepare(st, false, false);
    ByteWriter& w = Begin(META_SETPIXEL);
    w.u32(uint32_t(color) & 0xFFFFFF); // ColorRef
    w.i16(Clamp16(y));                 // Y
    w.i16(Clamp16(x));                 // X
    End();
}

void WmfRecorder::FloodFill(const TDrawState& st, int x, int y, TColor color, TFillStyle style)
{
    Prepare(st, false, true);
    ByteWriter& w = Begin(META_EXTFLOODFILL);
    // 1 fills the area of the given colour (FLOODFILLSURFACE); 0 fills up to a border of that
    // colour.
    w.u16(style == fsSurface ? 1 : 0); // Mode
    w.u32(uint32_t(color) & 0xFFFFFF); // ColorRef
    w.i16(Clamp16(y));                 // Y
    w.i16(Clamp16(x));                 // X
    End();
}

void WmfRecorder::StretchBlt(const TDrawState& st, const TRect& dest, const TBitmap* src, const TRect& srcRect,
                             DWORD rop, TColor, const TBitmap*, TPoint, DWORD)
{
    // The brush is needed when there is no source or when the raster operation may combine the
    // pattern; plain SRCCOPY uses only the bitmap.
    Prepare(st, false, !src || rop != SRCCOPY);
    // Without a source bitmap the operation runs on the brush pattern alone.
    if (!src) {
        ByteWriter& w = Begin(META_PATBLT);
        w.u32(rop);                    // RasterOperation
        w.i16(Clamp16(dest.Height())); // Height
        w.i16(Clamp16(dest.Width()));  // Width
        w.i16(Clamp16(dest.Top));      // YLeft
        w.i16(Clamp16(dest.Left));     // XLeft
        End();
        return;
    }
    // Source rows count from the bottom of the (bottom-up) DIB.
    std::vector<uint8_t> dib = WriteDib(*src);
    // Differences taken in 64 bits: a source rectangle read from a file may span the whole range.
    const int64_t srcBottom = std::max(srcRect.Top, srcRect.Bottom);
    ByteWriter& w = Begin(META_STRETCHDIB);
    w.u32(rop);                                            // RasterOperation
    w.u16(0);                                              // ColorUsage: DIB_RGB_COLORS
    w.i16(Clamp16(int64_t(srcRect.Bottom) - srcRect.Top)); // SrcHeight
    w.i16(Clamp16(int64_t(srcRect.Right) - srcRect.Left)); // SrcWidth
    // The DIB counts rows from the bottom: for a 100-row bitmap and source rows 10 to 40, YSrc is
    // 100 - 40 = 60.
    w.i16(Clamp16(src->Height() - srcBottom));             // YSrc
    w.i16(Clamp16(srcRect.Left));                          // XSrc
    w.i16(Clamp16(dest.Height()));                         // DestHeight
    w.i16(Clamp16(dest.Width()));                          // DestWidth
    w.i16(Clamp16(dest.Top));                              // yDst
    w.i16(Clamp16(dest.Left));                             // xDst
    w.raw(dib.data(), dib.size());
    End();
}

std::vector<uint8_t> WmfRecorder::Finish()
{
    Simple(META_EOF, {});
    ByteWriter w;
    // Size counts the header and every record, the end-of-file record included, in words.
    uint32_t words = uint32_t((kWmfHeaderSize + body_.size()) / 2);
    w.u16(1);                                            // Type: in memory
    w.u16(9);                                            // HeaderSize, words
    w.u16(0x0300);                                       // Version
    w.u32(words);                                        // Size, words
    // At least 1 is written even when no object was ever created.
    w.u16(uint16_t(std::max<size_t>(slots_.size(), 1))); // NumberOfObjects
    w.u32(maxRecordWords_);                              // MaxRecord
    w.u16(0);                                            // NumberOfMembers
    w.raw(body_.bytes().data(), body_.size());
    return std::move(w.bytes());
}

std::vector<uint8_t> RecordWmf(TSize box, const std::function<void(TCanvas&, const TRect&)>& draw)
{
    // The canvas goes out of scope before Finish, so every drawing call through it is recorded
    // before the end-of-file record.
    WmfRecorder recorder(box);
    {
        TCanvas canvas(&recorder);
        draw(canvas, Rect(0, 0, box.cx, box.cy));
    }
    return recorder.Finish();
}
