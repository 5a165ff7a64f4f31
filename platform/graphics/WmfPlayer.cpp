/*
 * Plays a parsed WMF document onto a canvas through MetafilePlayback, which keeps the drawing
 * state and the object table. WmfFrame finds the picture's logical frame, either from the
 * placeable box or from the early window extent, window origin and map-mode records. PlayWmf then
 * builds a WmfPlayer, which maps that frame onto the destination rectangle. Run decodes each
 * record's parameters with a RecordCursor and forwards them to the playback. Create records fill
 * the first free table slot, and select and delete records refer to those slot numbers. A record
 * whose parameters run short is dropped after a c.ok() check, and an exception from the canvas
 * skips only that record.
 */
#include "platform/graphics/WmfPlayer.h"

#include "platform/graphics/MetafilePlayback.h"

namespace {

// Most 16-bit records list their parameters last to first: a rectangle is bottom, right, top,
// left; a point is y, x.
TRect ReadRectReversed(RecordCursor& c)
{
    TRect r;
    r.Bottom = c.i16();
    r.Right = c.i16();
    r.Top = c.i16();
    r.Left = c.i16();
    return r;
}

TPoint ReadPointReversed(RecordCursor& c)
{
    TPoint p;
    p.Y = c.i16();
    p.X = c.i16();
    return p;
}

// The count is checked against the bytes left before resizing, so a bad count cannot allocate more
// points than the record holds. The 64-bit count keeps count * 4 from overflowing when it is a sum
// of many polygon counts. The points in these arrays are stored x then y, unlike the single
// reversed points.
bool ReadPoints16(RecordCursor& c, uint64_t count, std::vector<TPoint>& out)
{
    if (count * 4 > c.remaining())
        return false;
    out.resize(size_t(count));
    for (TPoint& p : out) {
        p.X = c.i16();
        p.Y = c.i16();
    }
    return c.ok();
}

// A COLORREF keeps red, green and blue in its low 24 bits; the high byte is dropped.
TColor ReadColorRef(RecordCursor& c) { return TColor(c.u32() & 0xFFFFFF); }

// Gives the logical units per inch of the fixed map modes; MM_LOMETRIC is 0.1 mm, so it gives 254.
// Any other mode, MM_TEXT included, uses the screen's pixels per inch.
int UnitsPerInchOfMapMode(int mode, int screenPpi)
{
    switch (mode) {
    case MM_LOMETRIC: return 254;
    case MM_HIMETRIC: return 2540;
    case MM_LOENGLISH: return 100;
    case MM_HIENGLISH: return 1000;
    case MM_TWIPS: return 1440;
    default: return screenPpi;
    }
}

class WmfPlayer {
public:
    // The frame becomes the initial window before any record plays. The object table is sized from
    // the header's object count so that slot indices in the records line up.
    WmfPlayer(const WmfDocument& doc, const WmfPictureFrame& frame, TCanvas& canvas, const TRect& dest)
        : doc_(doc), play_(canvas, dest, MetafilePlayback::Fit::Window)
    {
        play_.SetInitialWindow(frame.Org, frame.Ext);
        play_.EnsureTable(doc.Header.NumberOfObjects);
    }

    void Run()
    {
        // Records already end at META_EOF, so this check only stops playback at that record.
        for (const WmfRecord& r : doc_.Records) {
            if (r.Function == META_EOF)
                break;
            RecordCursor c = doc_.Params(r);
            try {
                Record(r, c);
            } catch (const Exception&) {
                // A record the canvas refused: skip it and go on with the picture.
            }
        }
    }

private:
    // A packed DIB from the cursor's position to the end of the record.
    bool PackedDib(RecordCursor& c, TBitmap& out, bool* bottomUp = nullptr)
    {
        // The 12-byte minimum and a zero DibInfoSize both reject a DIB header that cannot be
        // decoded. The pixel bits are taken as everything after the info block up to the record's
        // end.
        if (!c.ok() || c.remaining() < 12)
            return false;
        const uint8_t* p = c.data() + c.pos();
        size_t size = c.remaining();
        size_t bmiSize = DibInfoSize(p, size);
        if (bmiSize == 0)
            return false;
        if (bottomUp)
            *bottomUp = DibIsBottomUp(p, size_t(bmiSize));
        return DecodeDib(p, size_t(bmiSize), p + bmiSize, size_t(size - bmiSize), out);
    }

    // Each create record must take a slot even when its object draws nothing; otherwise later
    // select and delete indices would point at the wrong object.
    void CreatePlaceholder(PlayObject::Kind kind = PlayObject::Other)
    {
        PlayObject o;
        o.kind = kind;
        play_.StoreFirstFree(o);
    }

    void Text(RecordCursor& c, bool extended)
    {
        TPoint p;
        uint16_t count = 0, options = 0;
        TRect rect;
        if (extended) {
            p = ReadPointReversed(c); // y, x
            count = c.u16();          // StringLength
            options = c.u16();        // fwOpts
            // The clip or opaque rectangle is present only when one of these flags is set. Its
            // fields come left, top, right, bottom, unlike the reversed rectangles elsewhere.
            if (options & (ETO_OPAQUE | ETO_CLIPPED)) {
                rect.Left = c.i16(); // Rectangle: left, top, right, bottom
                rect.Top = c.i16();
                rect.Right = c.i16();
                rect.Bottom = c.i16();
            }
        } else {
            count = c.u16(); // StringLength
        }
        // An empty string, or a length longer than the rest of the record, draws nothing.
        if (!c.ok() || count == 0 || count > c.remaining())
            return;
        std::string text = TextBytesToUtf8(play_.Canvas().Font(), c.data() + c.pos(), count);
        // An odd length is padded to a word boundary: a count of 5 skips 6 bytes.
        c.skip(count + (count & 1u)); // String, padded to a word
        std::vector<int> dx;
        if (extended) {
            // The spacing array is read only if the whole array fits; otherwise dx stays empty.
            if (c.remaining() >= size_t(count) * 2) {
                dx.resize(count);
                for (int& v : dx)
                    v = c.i16();
            }
        } else {
            // META_TEXTOUT stores its position after the string rather than before it.
            p = ReadPointReversed(c); // YStart, XStart
            if (!c.ok())
                return;
        }
        play_.Text(p.X, p.Y, options, (options & (ETO_OPAQUE | ETO_CLIPPED)) ? &rect : nullptr, text, dx);
    }

    void Font(RecordCursor& c)
    {
        PlayObject o;
        o.kind = PlayObject::Font;
        TLogFont& f = o.font;
        f.Height = c.i16();        // Height
        f.Width = c.i16();         // Width
        f.Escapement = c.i16();    // Escapement
        c.i16();                   // Orientation
        f.Weight = c.i16();        // Weight
        f.Italic = c.u8() != 0;    // Italic
        f.Underline = c.u8() != 0; // Underline
        f.StrikeOut = c.u8() != 0; // StrikeOut
        f.CharSet = c.u8();        // CharSet
        c.u8();                    // OutPrecision
        c.u8();                    // ClipPrecision
        c.u8();                    // Quality
        uint8_t pitch = c.u8();    // PitchAndFamily
        // The low two bits of PitchAndFamily select the pitch: 1 is fixed, 2 is variable, and
        // anything else is the default.
        f.Pitch = (pitch & 3) == 1 ? fpFixed : (pitch & 3) == 2 ? fpVariable : fpDefault;
        if (c.ok())
            f.FaceName = AnsiToUtf8(c.data() + c.pos(), std::min<size_t>(32, c.remaining()), true); // Facename
        play_.StoreFirstFree(o); // even a short record takes its slot
    }

    void Region(RecordCursor& c)
    {
        PlayObject o;
        o.kind = PlayObject::Region;
        c.u16(); // nextInChain
        c.i16(); // ObjectType
        c.i32(); // ObjectCount
        c.i16(); // RegionSize
        c.i16(); // ScanCount
        c.i16(); // maxScan
        TRect box;
        box.Left = c.i16(); // BoundingRectangle
        box.Top = c.i16();
        box.Right = c.i16();
        box.Bottom = c.i16();
        // The scans are not needed for the rectangular regions that writers produce; the
        // bounding box stands for the region.
        if (c.ok())
            o.region.push_back(box);
        play_.StoreFirstFree(o);
    }

    void Bitmaps(const WmfRecord& r, RecordCursor& c)
    {
        // Without a bitmap these records are 3 words longer than their fixed part says; they
        // then carry a reserved word and only pattern operations.
        uint16_t fn = r.Function;
        // The record size in words includes the 3-word size and function header. For
        // META_DIBBITBLT (0x0940) the high byte is 9, so a record of exactly 12 words carries no
        // bitmap.
        uint32_t words = r.Size / 2;
        TBitmap dib;
        bool bottomUp = false;
        if (fn == META_STRETCHDIB) {
            DWORD rop = c.u32();                  // RasterOperation
            c.u16();                              // ColorUsage
            int srcH = c.i16(), srcW = c.i16();   // SrcHeight, SrcWidth
            int ySrc = c.i16(), xSrc = c.i16();   // YSrc, XSrc
            int destH = c.i16(), destW = c.i16(); // DestHeight, DestWidth
            int yDst = c.i16(), xDst = c.i16();   // yDst, xDst
            if (!PackedDib(c, dib, &bottomUp))
                return;
            // A bottom-up DIB counts its source y from the bottom, so it is flipped: with a height
            // of 100, ySrc 10 and srcH 20, ySrc becomes 70.
            if (bottomUp)
                ySrc = dib.Height() - ySrc - srcH;
            play_.DrawDib(Bounds(xDst, yDst, destW, destH), dib, Bounds(xSrc, ySrc, srcW, srcH), rop);
        } else if (fn == META_SETDIBTODEV) {
            c.u16();                            // ColorUsage
            c.u16();                            // ScanCount
            c.u16();                            // StartScan
            int ySrc = c.i16(), xSrc = c.i16(); // yDib, xDib
            int h = c.i16(), w = c.i16();       // Height, Width
            int yDst = c.i16(), xDst = c.i16(); // yDest, xDest
            if (!PackedDib(c, dib, &bottomUp))
                return;
            if (bottomUp)
                ySrc = dib.Height() - ySrc - h;
            // META_SETDIBTODEV has no raster operation and no stretch, so it copies with SRCCOPY
            // at the same width and height on both sides.
            play_.DrawDib(Bounds(xDst, yDst, w, h), dib, Bounds(xSrc, ySrc, w, h), SRCCOPY);
        } else if (fn == META_DIBSTRETCHBLT) {
            DWORD rop = c.u32(); // RasterOperation
            bool noBitmap = words == uint32_t((fn >> 8) + 3);
            int srcH = c.i16(), srcW = c.i16(); // SrcHeight, SrcWidth
            int ySrc = c.i16(), xSrc = c.i16(); // YSrc, XSrc
            if (noBitmap)
                c.u16();                          // Reserved
            int destH = c.i16(), destW = c.i16(); // DestHeight, DestWidth
            int yDst = c.i16(), xDst = c.i16();   // YDest, XDest
            if (!c.ok())
                return;
            TRect dest = Bounds(xDst, yDst, destW, destH);
            // Without a bitmap the record is a pattern operation, played like META_PATBLT on the
            // destination.
            if (noBitmap)
                play_.PatBlt(dest, rop);
            else if (PackedDib(c, dib))
                play_.DrawDib(dest, dib, Bounds(xSrc, ySrc, srcW, srcH), rop);
        } else if (fn == META_DIBBITBLT) {
            DWORD rop = c.u32(); // RasterOperation
            bool noBitmap = words == uint32_t((fn >> 8) + 3);
            int ySrc = c.i16(), xSrc = c.i16(); // YSrc, XSrc
            if (noBitmap)
                c.u16();                        // Reserved
            int h = c.i16(), w = c.i16();       // Height, Width
            int yDst = c.i16(), xDst = c.i16(); // YDest, XDest
            if (!c.ok())
                return;
            TRect dest = Bounds(xDst, yDst, w, h);
            if (noBitmap)
                play_.PatBlt(dest, rop);
            else if (PackedDib(c, dib))
                play_.DrawDib(dest, dib, Bounds(xSrc, ySrc, w, h), rop);
        }
    }

    void Record(const WmfRecord& r, RecordCursor& c)
    {
        switch (r.Function) {
        case META_SETBKMODE: {
            int v = c.u16();
            if (c.ok())
                play_.SetBkMode(v);
            break;
        }
        case META_SETMAPMODE: {
            int v = c.u16();
            if (c.ok())
                play_.SetMapMode(v);
            break;
        }
        case META_SETROP2: {
            int v = c.u16();
            if (c.ok())
                play_.SetRop2(v);
            break;
        }
        case META_SETPOLYFILLMODE: {
            int v = c.u16();
            if (c.ok())
                play_.SetPolyFillMode(v);
            break;
        }
        case META_SETSTRETCHBLTMODE: {
            int v = c.u16();
            if (c.ok())
                play_.SetStretchMode(v);
            break;
        }
        case META_SETTEXTALIGN: {
            unsigned v = c.u16();
            if (c.ok())
                play_.SetTextAlign(v);
            break;
        }
        case META_SETBKCOLOR: {
            TColor v = ReadColorRef(c);
            if (c.ok())
                play_.SetBkColor(v);
            break;
        }
        case META_SETTEXTCOLOR: {
            TColor v = ReadColorRef(c);
            if (c.ok())
                play_.SetTextColor(v);
            break;
        }
        case META_SETWINDOWORG: {
            TPoint p = ReadPointReversed(c);
            if (c.ok())
                play_.SetWindowOrg(p.X, p.Y);
            break;
        }
        case META_SETWINDOWEXT: {
            TPoint p = ReadPointReversed(c);
            if (c.ok())
                play_.SetWindowExt(p.X, p.Y);
            break;
        }
        case META_SETVIEWPORTORG: {
            TPoint p = ReadPointReversed(c);
            if (c.ok())
                play_.SetViewportOrg(p.X, p.Y);
            break;
        }
        case META_SETVIEWPORTEXT: {
            TPoint p = ReadPointReversed(c);
            if (c.ok())
                play_.SetViewportExt(p.X, p.Y);
            break;
        }
        case META_OFFSETWINDOWORG: {
            TPoint p = ReadPointReversed(c);
            if (c.ok())
                play_.OffsetWindowOrg(p.X, p.Y);
            break;
        }
        case META_OFFSETVIEWPORTORG: {
            TPoint p = ReadPointReversed(c);
            if (c.ok())
                play_.OffsetViewportOrg(p.X, p.Y);
            break;
        }
        case META_SCALEWINDOWEXT:
        case META_SCALEVIEWPORTEXT: {
            // The parameters come last to first: y denominator, y numerator, x denominator, x
            // numerator. They are passed on as numerator and denominator pairs.
            int yd = c.i16(), yn = c.i16(), xd = c.i16(), xn = c.i16();
            if (!c.ok())
                break;
            if (r.Function == META_SCALEWINDOWEXT)
                play_.ScaleWindowExt(xn, xd, yn, yd);
            else
                play_.ScaleViewportExt(xn, xd, yn, yd);
            break;
        }
        case META_MOVETO: {
            TPoint p = ReadPointReversed(c);
            if (c.ok())
                play_.MoveTo(p);
            break;
        }
        case META_LINETO: {
            TPoint p = ReadPointReversed(c);
            if (c.ok())
                play_.LineTo(p);
            break;
        }
        case META_RECTANGLE: {
            TRect rc = ReadRectReversed(c);
            if (c.ok())
                play_.Rectangle(rc);
            break;
        }
        case META_ELLIPSE: {
            TRect rc = ReadRectReversed(c);
            if (c.ok())
                play_.Ellipse(rc);
            break;
        }
        case META_ROUNDRECT: {
            // The corner height and width come before the rectangle.
            int h = c.i16(), w = c.i16();
            TRect rc = ReadRectReversed(c);
            if (c.ok())
                play_.RoundRect(rc, w, h);
            break;
        }
        case META_ARC:
        case META_PIE:
        case META_CHORD: {
            // The end point comes first, then the start point, then the bounding rectangle.
            TPoint e = ReadPointReversed(c), s = ReadPointReversed(c);
            TRect rc = ReadRectReversed(c);
            if (!c.ok())
                break;
            TArcKind kind = r.Function == META_PIE ? akPie : r.Function == META_CHORD ? akChord : akArc;
            play_.Arc(kind, rc, s, e);
            break;
        }
        case META_POLYGON:
        case META_POLYLINE: {
            uint16_t n = c.u16();
            std::vector<TPoint> pts;
            if (!ReadPoints16(c, n, pts))
                break;
            if (r.Function == META_POLYGON)
                play_.PolyPolygon(pts, {int(pts.size())});
            else
                play_.Polyline(pts);
            break;
        }
        case META_POLYPOLYGON: {
            uint16_t polys = c.u16();
            // Each count takes 2 bytes, so this check keeps a bad polygon count from allocating
            // more than the record holds.
            if (uint64_t(polys) * 2 > c.remaining())
                break;
            std::vector<int> counts(polys);
            // The point counts are summed in 64 bits, and ReadPoints16 checks the total against
            // the bytes left. Counts of 3 and 4 give 7 points, which need 28 bytes.
            uint64_t total = 0;
            for (int& n : counts) {
                n = c.u16();
                total += uint64_t(n);
            }
            std::vector<TPoint> pts;
            if (ReadPoints16(c, total, pts))
                play_.PolyPolygon(pts, counts);
            break;
        }
        case META_SETPIXEL: {
            TColor col = ReadColorRef(c);
            // The color comes before the point in this record.
            TPoint p = ReadPointReversed(c);
            if (c.ok())
                play_.SetPixel(p.X, p.Y, col);
            break;
        }
        // META_SAVEDC has no parameters to check.
        case META_SAVEDC: play_.SaveDC(); break;
        case META_RESTOREDC: {
            // The saved-state index is signed and passed on unchanged.
            int n = c.i16();
            if (c.ok())
                play_.RestoreDC(n);
            break;
        }
        case META_SELECTOBJECT: {
            uint16_t i = c.u16();
            if (c.ok())
                play_.Select(i);
            break;
        }
        case META_SELECTCLIPREGION: {
            uint16_t i = c.u16();
            // A clip region is selected through the same slot lookup as any other object.
            if (c.ok())
                play_.Select(i);
            break;
        }
        case META_DELETEOBJECT: {
            uint16_t i = c.u16();
            if (c.ok())
                play_.Delete(i);
            break;
        }
        case META_CREATEPENINDIRECT: {
            PlayObject o;
            o.kind = PlayObject::Pen;
            // Only Width.x sets the pen width; Width.y is read past.
            uint16_t style = c.u16();     // PenStyle
            int width = c.i16();          // Width.x
            c.i16();                      // Width.y
            TColor col = ReadColorRef(c); // ColorRef
            o.pen = PlayPen{PenStyleFromCode(style), width, col};
            play_.StoreFirstFree(o);
            break;
        }
        case META_CREATEBRUSHINDIRECT: {
            PlayObject o;
            o.kind = PlayObject::Brush;
            uint16_t style = c.u16();     // BrushStyle
            TColor col = ReadColorRef(c); // ColorRef
            uint16_t hatch = c.u16();     // BrushHatch
            o.brush.Color = col;
            // BrushStyle 1 gives a clear brush and 2 a hatched one with the BrushHatch code; any
            // other style is solid in the given color.
            o.brush.Style = style == 1 ? bsClear : style == 2 ? HatchFromCode(hatch) : bsSolid;
            play_.StoreFirstFree(o);
            break;
        }
        case META_DIBCREATEPATTERNBRUSH: {
            PlayObject o;
            o.kind = PlayObject::Brush;
            c.u16(); // Style
            c.u16(); // ColorUsage
            // If the DIB cannot be decoded, the brush falls back to plain gray but still takes its
            // slot.
            auto bmp = std::make_shared<TBitmap>();
            if (PackedDib(c, *bmp))
                o.brush.Pattern = bmp;
            else
                o.brush.Color = clGray;
            play_.StoreFirstFree(o);
            break;
        }
        case META_CREATEFONTINDIRECT: Font(c); break;
        case META_CREATEREGION: Region(c); break;
        // Palettes draw nothing but still take a slot.
        case META_CREATEPALETTE: CreatePlaceholder(PlayObject::Palette); break;
        case META_CREATEPATTERNBRUSH: {
            PlayObject o;
            o.kind = PlayObject::Brush;
            o.brush.Color = clGray; // device-dependent pattern: not kept
            play_.StoreFirstFree(o);
            break;
        }
        case META_INTERSECTCLIPRECT: {
            TRect rc = ReadRectReversed(c);
            if (c.ok())
                play_.IntersectClip(rc);
            break;
        }
        case META_EXCLUDECLIPRECT: {
            TRect rc = ReadRectReversed(c);
            if (c.ok())
                play_.ExcludeClip(rc);
            break;
        }
        case META_OFFSETCLIPRGN: {
            TPoint p = ReadPointReversed(c);
            if (c.ok())
                play_.OffsetClip(p.X, p.Y);
            break;
        }
        case META_TEXTOUT: Text(c, false); break;
        case META_EXTTEXTOUT: Text(c, true); break;
        case META_PATBLT: {
            DWORD rop = c.u32();
            int h = c.i16(), w = c.i16();
            TPoint p = ReadPointReversed(c);
            if (c.ok())
                play_.PatBlt(Bounds(p.X, p.Y, w, h), rop);
            break;
        }
        case META_STRETCHDIB:
        case META_SETDIBTODEV:
        case META_DIBSTRETCHBLT:
        case META_DIBBITBLT: Bitmaps(r, c); break;
        default: break; // escapes, palettes and device bitmaps draw nothing
        }
    }

    const WmfDocument& doc_;
    MetafilePlayback play_;
};

} // namespace

// A placeable box may list its corners in either order, so the origin is the smaller corner and
// the extent the absolute difference: Left 100 and Right 0 give Org.X 0 and Ext.cx 100. An Inch of
// 0 falls back to 1440, and a box of zero width or height returns false.
bool WmfFrame(const WmfDocument& doc, int screenPpi, WmfPictureFrame& frame)
{
    if (doc.Placeable.Present) {
        const TRect& b = doc.Placeable.Box;
        frame.Org = TPoint{std::min(b.Left, b.Right), std::min(b.Top, b.Bottom)};
        frame.Ext = TSize{std::abs(b.Right - b.Left), std::abs(b.Bottom - b.Top)};
        frame.UnitsPerInch = doc.Placeable.Inch ? doc.Placeable.Inch : 1440;
        return frame.Ext.cx > 0 && frame.Ext.cy > 0;
    }
    // Without a placeable header, the first nonzero window extent and the first window origin are
    // taken. Zero-extent records are passed over so that a later one can supply the size.
    bool haveExt = false, haveOrg = false;
    int mapMode = MM_TEXT;
    for (const WmfRecord& r : doc.Records) {
        RecordCursor c = doc.Params(r);
        if (r.Function == META_SETMAPMODE) {
            int m = c.u16();
            if (c.ok())
                mapMode = m;
        } else if (r.Function == META_SETWINDOWEXT && !haveExt) {
            TPoint p = ReadPointReversed(c);
            if (c.ok() && p.X != 0 && p.Y != 0) {
                frame.Ext = TSize{std::abs(p.X), std::abs(p.Y)};
                haveExt = true;
            }
        } else if (r.Function == META_SETWINDOWORG && !haveOrg) {
            TPoint p = ReadPointReversed(c);
            if (c.ok()) {
                frame.Org = p;
                haveOrg = true;
            }
        }
        // The scan stops once both are found, so the map mode used is the last one seen up to that
        // record.
        if (haveExt && haveOrg)
            break;
    }
    frame.UnitsPerInch = UnitsPerInchOfMapMode(mapMode, screenPpi);
    // Only the extent decides success; with no window origin record, frame.Org keeps the value it
    // had on entry.
    return haveExt;
}

// Each call builds its own player, so drawing state and objects never carry over from one playback
// to the next.
void PlayWmf(const WmfDocument& doc, const WmfPictureFrame& frame, TCanvas& canvas, const TRect& dest)
{
    WmfPlayer player(doc, frame, canvas, dest);
    player.Run();
}
