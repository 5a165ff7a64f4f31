/*
 * Plays an enhanced metafile's records onto a canvas, fitting the picture into a destination
 * rectangle. PlayEmf builds an EmfPlayer: its constructor gives a MetafilePlayback the header's
 * reference device size and the transform from EmfReferenceToDest, using a caller's frame in place
 * of the header's when one is given. Run then walks the records in order until EMR_EOF and passes
 * each, with a cursor over its parameters, to Record, which dispatches to small readers. Most
 * readers check c.ok() after reading and only then call play_, which holds the drawing state, the
 * object table and the path. The point buffer points_ is shared by every poly record.
 */
#include "platform/graphics/EmfPlayer.h"

#include <cmath>

#include "platform/graphics/MetafilePlayback.h"

namespace {

// Reads two signed 32-bit values, X then Y; a short read is not reported here, so callers test
// c.ok() afterwards.
TPoint ReadPointL(RecordCursor& c)
{
    TPoint p;
    p.X = c.i32();
    p.Y = c.i32();
    return p;
}

// count points of 8 (POINTL) or 4 (POINTS) bytes; false when they do not fit the record.
bool ReadPoints(RecordCursor& c, uint64_t count, bool small, std::vector<TPoint>& out)
{
    // count is 64-bit, so count * 8 cannot wrap for any 32-bit count: 0x40000000 points need 8
    // GiB, exceed the record and are refused before resize allocates anything.
    if (count * (small ? 4 : 8) > c.remaining())
        return false;
    // When out is the shared points_ buffer, resize keeps its earlier capacity, so a record no
    // larger than an earlier one does not reallocate.
    out.resize(size_t(count));
    for (TPoint& p : out) {
        if (small) {
            p.X = c.i16();
            p.Y = c.i16();
        } else {
            p.X = c.i32();
            p.Y = c.i32();
        }
    }
    // The size check already covers the reads; c.ok() still reports any failure from the cursor.
    return c.ok();
}

// A COLORREF keeps red, green and blue in its low three bytes; the top byte is masked off, so
// 0x01FF0000 gives 0xFF0000.
TColor ReadColorRef(RecordCursor& c) { return TColor(c.u32() & 0xFFFFFF); }

// Maps a logical brush: style 1 is clear, style 2 uses the hatch code, and every other style,
// pattern styles included, gives a solid brush in the given colour; hatch is read only for style
// 2.
PlayBrush LogBrushOf(uint32_t style, TColor color, uint32_t hatch)
{
    PlayBrush b;
    b.Color = color;
    if (style == 1)
        b.Style = bsClear; // BS_NULL
    else if (style == 2)
        b.Style = HatchFromCode(hatch); // BS_HATCHED
    else
        b.Style = bsSolid;
    return b;
}

class EmfPlayer {
public:
    // The header is copied, so replacing its frame with the caller's never changes the document.
    EmfPlayer(const EmfDocument& doc, TCanvas& canvas, const TRect& dest, const TRect* frame)
        : doc_(doc), play_(canvas, dest, MetafilePlayback::Fit::Reference)
    {
        EmfHeader h = doc.Header;
        if (frame)
            h.Frame = *frame;
        // The reference takes the device size in pixels, its physical size and the transform that
        // maps reference units into dest.
        play_.SetReference(h.Device, h.Micrometers, EmfReferenceToDest(h, dest));
        // The object table grows as the records make objects: a header that claims 65535
        // handles costs nothing until the file makes that many.
    }

    // Records after EMR_EOF are never read. Only Exception is caught, once per record, so any
    // other exception type stops playback and leaves PlayEmf.
    void Run()
    {
        for (const EmfRecord& r : doc_.Records) {
            if (r.Type == EMR_EOF)
                break;
            // Readers take fields from this cursor in order; offsets that count from the record's
            // start go through a separate cursor over the whole record.
            RecordCursor c = doc_.Params(r);
            try {
                Record(r, c);
            } catch (const Exception&) {
                // A record the canvas refused (a bitmap too large, a bad value): skip it.
            }
        }
    }

private:
    // A DIB described by offsets from the record's start.
    bool Dib(const EmfRecord& r, uint32_t offBmi, uint32_t cbBmi, uint32_t offBits, uint32_t cbBits, TBitmap& out,
             bool* bottomUp = nullptr)
    {
        // This cursor spans the whole record because the DIB offsets are measured from the
        // record's start, not from its parameters. contains checks that each offset plus size
        // stays inside the record.
        RecordCursor whole(doc_.Bytes.data() + r.Offset, r.Size);
        // An empty BITMAPINFO makes this fail; callers test cbBmi themselves to tell a
        // pattern-only blit from a broken bitmap.
        if (cbBmi == 0 || !whole.contains(offBmi, cbBmi) || !whole.contains(offBits, cbBits))
            return false;
        const uint8_t* base = doc_.Bytes.data() + r.Offset;
        if (bottomUp)
            *bottomUp = DibIsBottomUp(base + offBmi, cbBmi);
        return DecodeDib(base + offBmi, cbBmi, base + offBits, cbBits, out);
    }

    void Polys(uint32_t type, RecordCursor& c)
    {
        // Polys only receives the ten types listed in Record, and the five 16-bit ones compare at
        // or above EMR_POLYBEZIER16, so one comparison picks the point size.
        bool small = type >= EMR_POLYBEZIER16;
        ReadRectL(c);             // rclBounds
        uint32_t count = c.u32(); // cptl
        // One point buffer serves every record: a metafile of a few hundred thousand lines
        // makes no heap call for each.
        std::vector<TPoint>& pts = points_;
        // A rejected record draws nothing; the buffer may be resized, and the next record
        // overwrites it.
        if (!ReadPoints(c, count, small, pts))
            return;
        switch (type) {
        case EMR_POLYBEZIER:
        case EMR_POLYBEZIER16: play_.PolyBezier(pts); break;
        case EMR_POLYGON:
        // A single polygon goes through PolyPolygon as one ring that holds every point.
        case EMR_POLYGON16: play_.PolyPolygon(pts, {int(pts.size())}); break;
        case EMR_POLYLINE:
        case EMR_POLYLINE16: play_.Polyline(pts); break;
        case EMR_POLYBEZIERTO:
        case EMR_POLYBEZIERTO16: play_.PolyBezierTo(pts); break;
        case EMR_POLYLINETO:
        case EMR_POLYLINETO16: play_.PolylineTo(pts); break;
        }
    }

    // Reads the per-polygon counts, then cptl points, and sends them as one batch with the counts
    // dividing the points into figures.
    void PolyPolys(uint32_t type, RecordCursor& c)
    {
        bool small = type == EMR_POLYPOLYLINE16 || type == EMR_POLYPOLYGON16;
        ReadRectL(c);             // rclBounds
        uint32_t polys = c.u32(); // nPolys
        uint32_t total = c.u32(); // cptl
        // Each count is 4 bytes; testing before counts is allocated keeps a huge nPolys from
        // allocating memory the record cannot hold.
        if (uint64_t(polys) * 4 > c.remaining())
            return;
        std::vector<int> counts(polys);
        uint64_t sum = 0;
        for (int& n : counts) {
            uint32_t v = c.u32();
            sum += v;
            // sum is 64-bit, so it cannot wrap. With total 10, the counts 4 and 7 reach a sum of
            // 11 and the record is dropped.
            if (v > total || sum > total)
                return;
            n = int(v);
        }
        std::vector<TPoint> pts;
        if (!ReadPoints(c, total, small, pts))
            return;
        if (type == EMR_POLYPOLYGON || type == EMR_POLYPOLYGON16)
            play_.PolyPolygon(pts, counts);
        else
            play_.PolyPolyline(pts, counts);
    }

    // Reads an EMREXTTEXTOUT record: the reference point, the string and the optional advances,
    // all located by offsets from the record's start.
    void Text(const EmfRecord& r, RecordCursor& c, bool wide)
    {
        ReadRectL(c);                 // rclBounds
        c.u32();                      // iGraphicsMode
        c.f32();                      // exScale
        c.f32();                      // eyScale
        TPoint ref = ReadPointL(c);   // emrtext.ptlReference
        uint32_t chars = c.u32();     // emrtext.nChars
        uint32_t offString = c.u32(); // emrtext.offString, from record start
        uint32_t options = c.u32();   // emrtext.fOptions
        TRect rect;
        // When ETO_NO_RECT is set the rectangle is absent, so offDx is read 16 bytes earlier and
        // rect stays default-constructed.
        if (!(options & 0x100))   // ETO_NO_RECT leaves the rectangle out
            rect = ReadRectL(c);  // emrtext.rcl
        uint32_t offDx = c.u32(); // emrtext.offDx
        // A record with no characters draws nothing.
        if (!c.ok() || chars == 0)
            return;
        RecordCursor whole(doc_.Bytes.data() + r.Offset, r.Size);
        uint64_t unit = wide ? 2 : 1;
        // unit is 64-bit, so chars * unit is computed without wrapping before the range check.
        if (!whole.contains(offString, chars * unit))
            return;
        const uint8_t* s = doc_.Bytes.data() + r.Offset + offString;
        std::vector<int> unitDx;
        uint64_t dxStride = (options & 0x2000) ? 8 : 4; // ETO_PDY: x and y advances
        // If offDx is zero or the array does not fit in the record, unitDx stays empty and the
        // text is drawn with an empty advance list.
        if (offDx && whole.contains(offDx, chars * dxStride)) {
            // This cursor covers exactly the advance array. With ETO_PDY each entry is an x and a
            // y advance, and only x is kept.
            RecordCursor d(doc_.Bytes.data() + r.Offset + offDx, size_t(chars * dxStride));
            unitDx.resize(chars);
            for (int& v : unitDx) {
                v = d.i32();
                if (dxStride == 8)
                    d.i32();
            }
        }
        std::string text;
        std::vector<int> dx;
        if (wide) {
            // Advances come per UTF-16 unit; a surrogate pair is one character.
            for (uint32_t i = 0; i < chars; ++i) {
                // Assembles one little-endian UTF-16 unit.
                uint16_t u = uint16_t(s[2 * i] | (s[2 * i + 1] << 8));
                // A high surrogate that is not the last unit takes the following unit with it.
                // Example: units D83D DE00 0041 give one two-unit character, whose advance is dx0
                // + dx1, and then 'A' with dx2. A high surrogate in the last place is taken alone.
                size_t len = (u >= 0xD800 && u < 0xDC00 && i + 1 < chars) ? 2 : 1;
                text += Utf16LeToUtf8(s + 2 * i, len, false);
                if (!unitDx.empty())
                    dx.push_back(SaturateToInt(int64_t(unitDx[i]) + (len == 2 ? unitDx[i + 1] : 0)));
                // Together with the loop's ++i, this steps past both units of a pair.
                i += uint32_t(len - 1);
            }
        } else {
            // Narrow text is converted according to the canvas's current font, and its advances
            // pass through one per byte.
            text = TextBytesToUtf8(play_.Canvas().Font(), s, chars);
            dx = unitDx;
        }
        // The rectangle is passed only when ETO_OPAQUE or ETO_CLIPPED asks for it; otherwise any
        // rectangle read is unused.
        play_.Text(ref.X, ref.Y, options, (options & (ETO_OPAQUE | ETO_CLIPPED)) ? &rect : nullptr, text, dx);
    }

    // Reads the LOGFONTW of an EMR_EXTCREATEFONTINDIRECTW record into a font object and stores it
    // at ihFont; orientation, precision and quality are read and dropped.
    void Font(RecordCursor& c)
    {
        uint32_t index = c.u32(); // ihFont
        PlayObject o;
        o.kind = PlayObject::Font;
        TLogFont& f = o.font;
        f.Height = c.i32();        // lfHeight
        f.Width = c.i32();         // lfWidth
        f.Escapement = c.i32();    // lfEscapement
        c.i32();                   // lfOrientation
        f.Weight = c.i32();        // lfWeight
        f.Italic = c.u8() != 0;    // lfItalic
        f.Underline = c.u8() != 0; // lfUnderline
        f.StrikeOut = c.u8() != 0; // lfStrikeOut
        f.CharSet = c.u8();        // lfCharSet
        c.u8();                    // lfOutPrecision
        c.u8();                    // lfClipPrecision
        c.u8();                    // lfQuality
        uint8_t pitch = c.u8();    // lfPitchAndFamily
        // Only the low two bits of lfPitchAndFamily give the pitch: 1 is fixed, 2 is variable,
        // anything else is default.
        f.Pitch = (pitch & 3) == 1 ? fpFixed : (pitch & 3) == 2 ? fpVariable : fpDefault;
        // The face name takes 64 bytes, 32 UTF-16 units; a record too short for it stores no font
        // at all.
        if (!c.ok() || c.remaining() < 64)
            return;
        f.FaceName = Utf16LeToUtf8(c.data() + c.pos(), 32); // lfFaceName[32]
        play_.Store(index, o);
    }

    // Handles the four bitmap records. Each reads its own field layout, decodes the DIB the record
    // carries and draws it through play_ with a raster operation.
    void Bitmaps(const EmfRecord& r, RecordCursor& c)
    {
        ReadRectL(c); // rclBounds
        TBitmap dib;
        if (r.Type == EMR_STRETCHDIBITS) {
            int xDest = c.i32(), yDest = c.i32();         // xDest, yDest
            int xSrc = c.i32(), ySrc = c.i32();           // xSrc, ySrc
            int cxSrc = c.i32(), cySrc = c.i32();         // cxSrc, cySrc
            uint32_t offBmi = c.u32(), cbBmi = c.u32();   // offBmiSrc, cbBmiSrc
            uint32_t offBits = c.u32(), cbBits = c.u32(); // offBitsSrc, cbBitsSrc
            c.u32();                                      // iUsageSrc
            DWORD rop = c.u32();                          // dwRop
            int cxDest = c.i32(), cyDest = c.i32();       // cxDest, cyDest
            bool bottomUp = false;
            if (!c.ok())
                return;
            // A record with no BITMAPINFO is a pattern-only operation and goes to PatBlt with its
            // rop; any other DIB failure draws nothing.
            if (!Dib(r, offBmi, cbBmi, offBits, cbBits, dib, &bottomUp)) {
                if (cbBmi == 0)
                    play_.PatBlt(Bounds(xDest, yDest, cxDest, cyDest), rop);
                return;
            }
            // Rows of a bottom-up DIB are stored last row first, so the source y is flipped:
            // height 100, ySrc 10, cySrc 20 gives 70. The sum is done in 64 bits and saturated.
            if (bottomUp)
                ySrc = SaturateToInt(int64_t(dib.Height()) - ySrc - cySrc);
            play_.DrawDib(Bounds(xDest, yDest, cxDest, cyDest), dib, Bounds(xSrc, ySrc, cxSrc, cySrc), rop);
            return;
        }
        if (r.Type == EMR_SETDIBITSTODEVICE) {
            int xDest = c.i32(), yDest = c.i32();         // xDest, yDest
            int xSrc = c.i32(), ySrc = c.i32();           // xSrc, ySrc
            int cxSrc = c.i32(), cySrc = c.i32();         // cxSrc, cySrc
            uint32_t offBmi = c.u32(), cbBmi = c.u32();   // offBmiSrc, cbBmiSrc
            uint32_t offBits = c.u32(), cbBits = c.u32(); // offBitsSrc, cbBitsSrc
            bool bottomUp = false;
            if (!c.ok() || !Dib(r, offBmi, cbBmi, offBits, cbBits, dib, &bottomUp))
                return;
            if (bottomUp)
                ySrc = SaturateToInt(int64_t(dib.Height()) - ySrc - cySrc);
            // This record has no destination size, so the source extent is used for both
            // rectangles, always with SRCCOPY.
            play_.DrawDib(Bounds(xDest, yDest, cxSrc, cySrc), dib, Bounds(xSrc, ySrc, cxSrc, cySrc), SRCCOPY);
            return;
        }
        // BITBLT and STRETCHBLT
        int xDest = c.i32(), yDest = c.i32();         // xDest, yDest
        int cxDest = c.i32(), cyDest = c.i32();       // cxDest, cyDest
        DWORD rop = c.u32();                          // dwRop
        int xSrc = c.i32(), ySrc = c.i32();           // xSrc, ySrc
        // xformSrc is six 4-byte floats.
        c.skip(24);                                   // xformSrc
        c.u32();                                      // crBkColorSrc
        c.u32();                                      // iUsageSrc
        uint32_t offBmi = c.u32(), cbBmi = c.u32();   // offBmiSrc, cbBmiSrc
        uint32_t offBits = c.u32(), cbBits = c.u32(); // offBitsSrc, cbBitsSrc
        // EMR_BITBLT carries no source size, so the source rectangle uses the destination's size;
        // only EMR_STRETCHBLT reads its own.
        int cxSrc = cxDest, cySrc = cyDest;
        if (r.Type == EMR_STRETCHBLT) {
            cxSrc = c.i32(); // cxSrc
            cySrc = c.i32(); // cySrc
        }
        if (!c.ok())
            return;
        TRect destRect = Bounds(xDest, yDest, cxDest, cyDest);
        // As for StretchDIBits, no bitmap means a pattern fill with the rop.
        if (cbBmi == 0) {
            play_.PatBlt(destRect, rop);
            return;
        }
        if (Dib(r, offBmi, cbBmi, offBits, cbBits, dib))
            play_.DrawDib(destRect, dib, Bounds(xSrc, ySrc, cxSrc, cySrc), rop);
    }

    // The monochrome and DIB pattern brush records share this layout, so one reader serves both.
    void PatternBrush(const EmfRecord& r, RecordCursor& c)
    {
        uint32_t index = c.u32();                     // ihBrush
        c.u32();                                      // iUsage
        uint32_t offBmi = c.u32(), cbBmi = c.u32();   // offBmi, cbBmi
        uint32_t offBits = c.u32(), cbBits = c.u32(); // offBits, cbBits
        PlayObject o;
        o.kind = PlayObject::Brush;
        // The bitmap is held through a shared_ptr, so every copy of the stored brush shares the
        // one decoded bitmap.
        auto bmp = std::make_shared<TBitmap>();
        if (c.ok() && Dib(r, offBmi, cbBmi, offBits, cbBits, *bmp))
            o.brush.Pattern = bmp;
        else
            o.brush.Color = clGray; // unreadable pattern: a plain mid gray
        // The brush is stored even when its pattern could not be read, so the index still holds a
        // brush.
        play_.Store(index, o);
    }

    // Reads an EMR_EXTSELECTCLIPRGN record: a RGNDATA made of a 32-byte header and nCount
    // rectangles, combined with the clip using iMode.
    void ClipRegion(RecordCursor& c)
    {
        uint32_t cbRgnData = c.u32(); // cbRgnData
        int mode = c.i32();           // iMode
        std::vector<TRect> rects;
        // If the region data is shorter than its header or larger than the record, rects stays
        // empty and the empty list is still sent with the mode.
        if (cbRgnData >= 32 && cbRgnData <= c.remaining()) {
            c.u32();                  // rdh.dwSize
            c.u32();                  // rdh.iType
            uint32_t count = c.u32(); // rdh.nCount
            c.u32();                  // rdh.nRgnSize
            ReadRectL(c);             // rdh.rcBound
            // The rectangles must fit the bytes after the header: cbRgnData 64 allows two. Too
            // many ends the record without touching the clip.
            if (uint64_t(count) * 16 > cbRgnData - 32)
                return;
            for (uint32_t i = 0; i < count; ++i)
                rects.push_back(ReadRectL(c));
        }
        if (c.ok())
            play_.SelectClipDeviceRects(rects, mode);
    }

    // Dispatches one record by type. The simple cases read their fixed fields and call play_ only
    // if every read succeeded.
    void Record(const EmfRecord& r, RecordCursor& c)
    {
        switch (r.Type) {
        case EMR_POLYBEZIER:
        case EMR_POLYGON:
        case EMR_POLYLINE:
        case EMR_POLYBEZIERTO:
        case EMR_POLYLINETO:
        case EMR_POLYBEZIER16:
        case EMR_POLYGON16:
        case EMR_POLYLINE16:
        case EMR_POLYBEZIERTO16:
        case EMR_POLYLINETO16: Polys(r.Type, c); break;
        case EMR_POLYPOLYLINE:
        case EMR_POLYPOLYGON:
        case EMR_POLYPOLYLINE16:
        case EMR_POLYPOLYGON16: PolyPolys(r.Type, c); break;
        case EMR_SETWINDOWEXTEX: {
            int x = c.i32(), y = c.i32();
            if (c.ok())
                play_.SetWindowExt(x, y);
            break;
        }
        case EMR_SETWINDOWORGEX: {
            int x = c.i32(), y = c.i32();
            if (c.ok())
                play_.SetWindowOrg(x, y);
            break;
        }
        case EMR_SETVIEWPORTEXTEX: {
            int x = c.i32(), y = c.i32();
            if (c.ok())
                play_.SetViewportExt(x, y);
            break;
        }
        case EMR_SETVIEWPORTORGEX: {
            int x = c.i32(), y = c.i32();
            if (c.ok())
                play_.SetViewportOrg(x, y);
            break;
        }
        case EMR_SETPIXELV: {
            TPoint p = ReadPointL(c);
            TColor col = ReadColorRef(c);
            if (c.ok())
                play_.SetPixel(p.X, p.Y, col);
            break;
        }
        case EMR_SETMAPMODE: {
            int m = c.i32();
            if (c.ok())
                play_.SetMapMode(m);
            break;
        }
        case EMR_SETBKMODE: {
            int m = c.i32();
            if (c.ok())
                play_.SetBkMode(m);
            break;
        }
        case EMR_SETPOLYFILLMODE: {
            int m = c.i32();
            if (c.ok())
                play_.SetPolyFillMode(m);
            break;
        }
        case EMR_SETROP2: {
            int m = c.i32();
            if (c.ok())
                play_.SetRop2(m);
            break;
        }
        case EMR_SETSTRETCHBLTMODE: {
            int m = c.i32();
            if (c.ok())
                play_.SetStretchMode(m);
            break;
        }
        case EMR_SETTEXTALIGN: {
            uint32_t m = c.u32();
            if (c.ok())
                play_.SetTextAlign(m);
            break;
        }
        case EMR_SETTEXTCOLOR: {
            TColor col = ReadColorRef(c);
            if (c.ok())
                play_.SetTextColor(col);
            break;
        }
        case EMR_SETBKCOLOR: {
            TColor col = ReadColorRef(c);
            if (c.ok())
                play_.SetBkColor(col);
            break;
        }
        case EMR_SETARCDIRECTION: {
            int d = c.i32();
            if (c.ok())
                play_.SetArcDirection(d);
            break;
        }
        case EMR_OFFSETCLIPRGN: {
            TPoint p = ReadPointL(c);
            if (c.ok())
                play_.OffsetClip(p.X, p.Y);
            break;
        }
        case EMR_MOVETOEX: {
            TPoint p = ReadPointL(c);
            if (c.ok())
                play_.MoveTo(p);
            break;
        }
        case EMR_LINETO: {
            TPoint p = ReadPointL(c);
            if (c.ok())
                play_.LineTo(p);
            break;
        }
        case EMR_EXCLUDECLIPRECT: {
            TRect rc = ReadRectL(c);
            if (c.ok())
                play_.ExcludeClip(rc);
            break;
        }
        case EMR_INTERSECTCLIPRECT: {
            TRect rc = ReadRectL(c);
            if (c.ok())
                play_.IntersectClip(rc);
            break;
        }
        case EMR_SCALEVIEWPORTEXTEX:
        case EMR_SCALEWINDOWEXTEX: {
            int xn = c.i32(), xd = c.i32(), yn = c.i32(), yd = c.i32();
            if (!c.ok())
                break;
            if (r.Type == EMR_SCALEVIEWPORTEXTEX)
                play_.ScaleViewportExt(xn, xd, yn, yd);
            else
                play_.ScaleWindowExt(xn, xd, yn, yd);
            break;
        }
        case EMR_SAVEDC: play_.SaveDC(); break;
        case EMR_RESTOREDC: {
            int n = c.i32();
            if (c.ok())
                play_.RestoreDC(n);
            break;
        }
        case EMR_SETWORLDTRANSFORM:
        case EMR_MODIFYWORLDTRANSFORM: {
            TXForm xf;
            xf.eM11 = c.f32();
            xf.eM12 = c.f32();
            xf.eM21 = c.f32();
            xf.eM22 = c.f32();
            xf.eDx = c.f32();
            xf.eDy = c.f32();
            if (r.Type == EMR_SETWORLDTRANSFORM) {
                if (c.ok())
                    play_.SetWorldTransform(xf);
            } else {
                int mode = c.i32();
                if (c.ok())
                    play_.ModifyWorldTransform(xf, mode);
            }
            break;
        }
        case EMR_SELECTOBJECT: {
            uint32_t index = c.u32();
            if (!c.ok())
                break;
            // A set high bit marks a stock-object index rather than a slot in the object table.
            if (index & 0x80000000u)
                play_.SelectStock(index);
            else
                play_.Select(index);
            break;
        }
        case EMR_DELETEOBJECT: {
            uint32_t index = c.u32();
            if (c.ok())
                play_.Delete(index);
            break;
        }
        case EMR_CREATEPEN: {
            uint32_t index = c.u32();     // ihPen
            uint32_t style = c.u32();     // lopn.lopnStyle
            int width = c.i32();          // lopn.lopnWidth.x
            c.i32();                      // lopn.lopnWidth.y
            TColor col = ReadColorRef(c); // lopn.lopnColor
            if (!c.ok())
                break;
            PlayObject o;
            o.kind = PlayObject::Pen;
            // lopnWidth.y is read and ignored; only the x width sizes the pen.
            o.pen = PlayPen{PenStyleFromCode(style), width, col};
            play_.Store(index, o);
            break;
        }
        case EMR_EXTCREATEPEN: {
            uint32_t index = c.u32();     // ihPen
            c.skip(16);                   // offBmi, cbBmi, offBits, cbBits
            uint32_t style = c.u32();     // elp.elpPenStyle
            uint32_t width = c.u32();     // elp.elpWidth
            c.u32();                      // elp.elpBrushStyle
            TColor col = ReadColorRef(c); // elp.elpColor
            if (!c.ok())
                break;
            PlayObject o;
            o.kind = PlayObject::Pen;
            // Cosmetic pens are one pixel wide whatever their width says.
            bool geometric = (style & 0x00010000) != 0;
            // The width is capped at 1 << 24 before conversion, so the int is never negative.
            o.pen = PlayPen{PenStyleFromCode(style), geometric ? int(std::min<uint32_t>(width, 1u << 24)) : 0, col};
            play_.Store(index, o);
            break;
        }
        case EMR_CREATEBRUSHINDIRECT: {
            uint32_t index = c.u32();     // ihBrush
            uint32_t style = c.u32();     // lb.lbStyle
            TColor col = ReadColorRef(c); // lb.lbColor
            uint32_t hatch = c.u32();     // lb.lbHatch
            if (!c.ok())
                break;
            PlayObject o;
            o.kind = PlayObject::Brush;
            o.brush = LogBrushOf(style, col, hatch);
            play_.Store(index, o);
            break;
        }
        case EMR_CREATEMONOBRUSH:
        case EMR_CREATEDIBPATTERNBRUSHPT: PatternBrush(r, c); break;
        // A palette is stored as an empty Palette object, so its index is filled and later selects
        // or deletes of it find an object.
        case EMR_CREATEPALETTE: {
            uint32_t index = c.u32();
            PlayObject o;
            o.kind = PlayObject::Palette;
            if (c.ok())
                play_.Store(index, o);
            break;
        }
        case EMR_EXTCREATEFONTINDIRECTW: Font(c); break;
        case EMR_ANGLEARC: {
            TPoint center = ReadPointL(c); // ptlCenter
            uint32_t radius = c.u32();     // nRadius
            double start = c.f32();        // eStartAngle, degrees
            double sweep = c.f32();        // eSweepAngle
            // The radius is capped at 1 << 24 and the centre at 1 << 28, so center ± radius stays
            // within int.
            constexpr int kFar = 1 << 28;  // far outside any picture; sums stay inside int
            if (!c.ok() || radius > (1u << 24) || !std::isfinite(start) || !std::isfinite(sweep) ||
                std::abs(int64_t(center.X)) > kFar || std::abs(int64_t(center.Y)) > kFar)
                break;
            int rr = int(radius);
            TRect box{center.X - rr, center.Y - rr, center.X + rr, center.Y + rr};
            // Degrees become radians. Angles run counterclockwise with y upward, hence the
            // subtraction for y: centre (0,0), radius 10, start 0, sweep 90 gives ps (10,0) and pe
            // (0,-10).
            double a0 = start * 3.14159265358979 / 180, a1 = (start + sweep) * 3.14159265358979 / 180;
            TPoint ps{center.X + int(std::lround(rr * std::cos(a0))), center.Y - int(std::lround(rr * std::sin(a0)))};
            TPoint pe{center.X + int(std::lround(rr * std::cos(a1))), center.Y - int(std::lround(rr * std::sin(a1)))};
            // A negative sweep runs clockwise, so the ends are swapped to describe the same span.
            if (sweep < 0)
                std::swap(ps, pe);
            // The last argument is true, as it is for EMR_ARCTO.
            play_.Arc(akArc, box, ps, pe, true);
            break;
        }
        case EMR_ELLIPSE: {
            TRect rc = ReadRectL(c);
            if (c.ok())
                play_.Ellipse(rc);
            break;
        }
        case EMR_RECTANGLE: {
            TRect rc = ReadRectL(c);
            if (c.ok())
                play_.Rectangle(rc);
            break;
        }
        case EMR_ROUNDRECT: {
            TRect rc = ReadRectL(c);
            int w = c.i32(), h = c.i32();
            if (c.ok())
                play_.RoundRect(rc, w, h);
            break;
        }
        case EMR_ARC:
        case EMR_CHORD:
        case EMR_PIE:
        case EMR_ARCTO: {
            TRect rc = ReadRectL(c);
            TPoint s = ReadPointL(c), e = ReadPointL(c);
            if (!c.ok())
                break;
            // EMR_ARC and EMR_ARCTO both draw an arc; they differ only in the last argument.
            TArcKind kind = r.Type == EMR_CHORD ? akChord : r.Type == EMR_PIE ? akPie : akArc;
            play_.Arc(kind, rc, s, e, r.Type == EMR_ARCTO);
            break;
        }
        case EMR_EXTFLOODFILL: {
            TPoint p = ReadPointL(c);
            TColor col = ReadColorRef(c);
            uint32_t mode = c.u32();
            // The fill goes straight to the canvas, so it runs only if play_ reports the point
            // drawable. Mode 1 fills the surface of col; any other mode fills up to a border of
            // col.
            if (c.ok() && play_.Drawable(&p, 1))
                play_.Canvas().FloodFill(p.X, p.Y, col, mode == 1 ? fsSurface : fsBorder);
            break;
        }
        case EMR_BEGINPATH: play_.BeginPath(); break;
        case EMR_ENDPATH: play_.EndPath(); break;
        case EMR_CLOSEFIGURE: play_.CloseFigure(); break;
        case EMR_FILLPATH: play_.FillPath(); break;
        case EMR_STROKEANDFILLPATH: play_.StrokeAndFillPath(); break;
        case EMR_STROKEPATH: play_.StrokePath(); break;
        case EMR_ABORTPATH: play_.AbortPath(); break;
        case EMR_SELECTCLIPPATH: {
            int m = c.i32();
            if (c.ok())
                play_.SelectClipPath(m);
            break;
        }
        case EMR_EXTSELECTCLIPRGN: ClipRegion(c); break;
        case EMR_BITBLT:
        case EMR_STRETCHBLT:
        case EMR_SETDIBITSTODEVICE:
        case EMR_STRETCHDIBITS: Bitmaps(r, c); break;
        case EMR_EXTTEXTOUTA: Text(r, c, false); break;
        case EMR_EXTTEXTOUTW: Text(r, c, true); break;
        default: break; // comments, palettes, colour management and the rarer records draw nothing
        }
    }

    // A reference: the document must outlive the player, which PlayEmf ensures by playing within
    // the call.
    const EmfDocument& doc_;
    MetafilePlayback play_;
    // Reused by Polys for every simple poly record.
    std::vector<TPoint> points_;
};

} // namespace

// Builds the transform from reference-device pixels to dest, using the frame and the device's
// physical size if both are usable and the drawn bounds otherwise.
TXForm EmfReferenceToDest(const EmfHeader& h, const TRect& dest)
{
    TXForm m;
    double frameW = double(h.Frame.Right) - h.Frame.Left;
    double frameH = double(h.Frame.Bottom) - h.Frame.Top;
    if (frameW > 0 && frameH > 0 && h.Device.cx > 0 && h.Device.cy > 0 && h.Micrometers.cx > 0 &&
        h.Micrometers.cy > 0) {
        // Reference pixels to 0.01 mm, then the frame onto the rectangle.
        double mmX = h.Micrometers.cx / 10.0 / h.Device.cx;
        double mmY = h.Micrometers.cy / 10.0 / h.Device.cy;
        m.eM11 = mmX * dest.Width() / frameW;
        m.eM22 = mmY * dest.Height() / frameH;
        // The offset uses frame units alone, since the frame is already in 0.01 mm; it places the
        // frame's left edge at dest.Left.
        m.eDx = dest.Left - double(h.Frame.Left) * dest.Width() / frameW;
        m.eDy = dest.Top - double(h.Frame.Top) * dest.Height() / frameH;
        return m;
    }
    // No usable frame: the bounds of what was drawn span the rectangle.
    double bw = double(h.Bounds.Right) - h.Bounds.Left + 1;
    double bh = double(h.Bounds.Bottom) - h.Bounds.Top + 1;
    if (bw > 0 && bh > 0) {
        m.eM11 = dest.Width() / bw;
        m.eM22 = dest.Height() / bh;
        m.eDx = dest.Left - h.Bounds.Left * m.eM11;
        m.eDy = dest.Top - h.Bounds.Top * m.eM22;
    }
    return m;
}

// Plays the whole document in one call; the player and its playback state live only for the call.
void PlayEmf(const EmfDocument& doc, TCanvas& canvas, const TRect& dest, const TRect* frame)
{
    EmfPlayer player(doc, canvas, dest, frame);
    player.Run();
}
