/*
 * Turns WPG bytes into a TWpgDrawing: libwpg parses the file and replays the picture as drawing
 * calls into TWpgPainter. The painter keeps the latest setStyle result and stamps a copy of it on
 * each shape it builds, with every length converted to inches. Curves, arcs and turned ellipses
 * become point figures through the flatteners. Text is gathered from startTextObject through the
 * span and text calls, and becomes one shape at endTextObject. Shapes are kept only while the
 * first page is open, and only up to a fixed count.
 */
#include "tools/wpg/WpgReader.h"

#include <librevenge-stream/librevenge-stream.h>
#include <librevenge/librevenge.h>
#include <libwpg/libwpg.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

using librevenge::RVNGProperty;
using librevenge::RVNGPropertyList;
using librevenge::RVNGPropertyListVector;
using librevenge::RVNGString;

namespace {

// Lengths in inches whatever unit the property carries.
double Inches(const RVNGProperty* p, double fallback = 0)
{
    if (!p)
        return fallback;
    // Points divide by 72 and twips by 1440, so 144 pt gives 2 inches; every other unit, inches
    // among them, passes through unchanged.
    double v = p->getDouble();
    switch (p->getUnit()) {
    case librevenge::RVNG_POINT: v /= 72.0; break;
    case librevenge::RVNG_TWIP: v /= 1440.0; break;
    default: break;
    }
    // A NaN or infinite value gives the fallback, so later arithmetic never sees one.
    return std::isfinite(v) ? v : fallback;
}

double Number(const RVNGProperty* p, double fallback = 0)
{
    if (!p)
        return fallback;
    double v = p->getDouble();
    return std::isfinite(v) ? v : fallback;
}

// A missing property reads as the empty string, so callers can compare against literals without a
// null check.
std::string Str(const RVNGProperty* p) { return p ? std::string(p->getStr().cstr()) : std::string(); }

// "#rrggbb" as a colour.
bool ParseColor(const std::string& s, TColor& color)
{
    // Only '#' followed by six characters is accepted; strtoul stopping before the end rejects any
    // non-hex digit. On failure the colour is left untouched, which is how setStyle keeps its
    // default black pen and white fill.
    if (s.size() != 7 || s[0] != '#')
        return false;
    char* end = nullptr;
    unsigned long v = std::strtoul(s.c_str() + 1, &end, 16);
    if (*end)
        return false;
    // For example "#ff8000" gives v = 0xFF8000, which becomes red 255, green 128, blue 0.
    color = RGB(int((v >> 16) & 0xFF), int((v >> 8) & 0xFF), int(v & 0xFF));
    return true;
}

TColor Mix(TColor a, TColor b)
{
    // Each channel is averaged with integer division, so black and white give RGB(127, 127, 127).
    return RGB((GetRValue(a) + GetRValue(b)) / 2, (GetGValue(a) + GetGValue(b)) / 2, (GetBValue(a) + GetBValue(b)) / 2);
}

TWpgPoint PointOf(const RVNGPropertyList& p, const char* x, const char* y) { return {Inches(p[x]), Inches(p[y])}; }

class TWpgPainter : public librevenge::RVNGDrawingInterface {
public:
    explicit TWpgPainter(TWpgDrawing& drawing) : drawing_(drawing) {}

    void startPage(const RVNGPropertyList& p) override
    {
        // A later page is ignored, and because inPage_ stays false after the first endPage, Add
        // drops its shapes.
        if (drawing_.HasPage)
            return; // the first page is the picture
        drawing_.HasPage = true;
        // A negative or missing size becomes 0, and ReadWpg then reports failure.
        drawing_.PageWidth = std::max(0.0, Inches(p["svg:width"]));
        drawing_.PageHeight = std::max(0.0, Inches(p["svg:height"]));
        inPage_ = true;
    }
    void endPage() override { inPage_ = false; }

    void setStyle(const RVNGPropertyList& p) override
    {
        TWpgStyle s;
        const std::string stroke = Str(p["draw:stroke"]);
        // An absent draw:stroke still strokes, since only "none" turns the pen off. Fill, in
        // contrast, needs an explicit value other than "none".
        s.Stroke = stroke != "none";
        s.PenStyle = stroke == "dash" ? psDash : psSolid;
        ParseColor(Str(p["svg:stroke-color"]), s.PenColor);
        s.PenWidth = Inches(p["svg:stroke-width"]);
        const std::string fill = Str(p["draw:fill"]);
        s.Fill = !fill.empty() && fill != "none";
        ParseColor(Str(p["draw:fill-color"]), s.FillColor);
        // When only one end colour parses, the other stays at the fill colour, so the mix lies
        // halfway between that end and the fill.
        if (fill == "gradient") {
            // Gradients are shown in their middle colour.
            TColor a = s.FillColor, b = s.FillColor;
            bool hasA = ParseColor(Str(p["draw:start-color"]), a);
            bool hasB = ParseColor(Str(p["draw:end-color"]), b);
            if (hasA || hasB)
                s.FillColor = Mix(a, b);
        }
        style_ = s;
    }

    void drawRectangle(const RVNGPropertyList& p) override
    {
        TWpgShape s = Shape(TWpgShape::Rectangle);
        s.TopLeft = PointOf(p, "svg:x", "svg:y");
        // The box is the origin plus width and height; a missing size gives a box of zero extent.
        s.BottomRight = {s.TopLeft.X + Inches(p["svg:width"]), s.TopLeft.Y + Inches(p["svg:height"])};
        s.CornerX = Inches(p["svg:rx"]);
        s.CornerY = Inches(p["svg:ry"]);
        Add(std::move(s));
    }

    void drawEllipse(const RVNGPropertyList& p) override
    {
        const TWpgPoint c = PointOf(p, "svg:cx", "svg:cy");
        const double rx = Inches(p["svg:rx"]), ry = Inches(p["svg:ry"]);
        const double rotation = Number(p["librevenge:rotate"]);
        // A rotation that is a multiple of 180 (0, 180, -360) leaves the axes upright, so a plain
        // box ellipse is enough. Any other rotation is flattened, and a filled style makes the
        // figure a polygon so it stays filled.
        if (std::fabs(std::remainder(rotation, 180.0)) < 1e-9) {
            TWpgShape s = Shape(TWpgShape::Ellipse);
            s.TopLeft = {c.X - rx, c.Y - ry};
            s.BottomRight = {c.X + rx, c.Y + ry};
            Add(std::move(s));
            return;
        }
        TWpgShape s = Shape(style_.Fill ? TWpgShape::Polygons : TWpgShape::Lines);
        s.Figures.push_back(EllipseFigure(c, rx, ry, rotation));
        Add(std::move(s));
    }

    void drawPolyline(const RVNGPropertyList& p) override { Points(p, false); }
    void drawPolygon(const RVNGPropertyList& p) override { Points(p, true); }

    void drawPath(const RVNGPropertyList& p) override
    {
        const RVNGPropertyListVector* d = p.child("svg:d");
        if (!d)
            return;
        std::vector<std::vector<TWpgPoint>> figures;
        bool closed = false;
        TWpgPoint cur, start;
        // Elements are handled in order, with cur tracking the pen. M opens a new figure and
        // records start, the point Z returns to.
        for (unsigned long i = 0; i < d->count(); ++i) {
            const RVNGPropertyList& e = (*d)[i];
            const std::string action = Str(e["librevenge:path-action"]);
            const TWpgPoint to = PointOf(e, "svg:x", "svg:y");
            if (action == "M") {
                figures.push_back({to});
                cur = start = to;
                continue;
            }
            // Drawing before any M starts a figure at cur, which is (0, 0) at first.
            if (figures.empty())
                figures.push_back({cur});
            auto& f = figures.back();
            if (action == "L") {
                f.push_back(to);
            } else if (action == "H") {
                // H keeps the current Y, and V keeps the current X.
                f.push_back({to.X, cur.Y});
            } else if (action == "V") {
                f.push_back({cur.X, Inches(e["svg:y"])});
            } else if (action == "C") {
                FlattenCubic(f, cur, PointOf(e, "svg:x1", "svg:y1"), PointOf(e, "svg:x2", "svg:y2"), to);
            } else if (action == "Q") {
                FlattenQuadratic(f, cur, PointOf(e, "svg:x1", "svg:y1"), to);
            } else if (action == "A") {
                FlattenArc(f, cur, Inches(e["svg:rx"]), Inches(e["svg:ry"]), Number(e["librevenge:rotate"]),
                           Number(e["librevenge:large-arc"]) != 0, Number(e["librevenge:sweep"]) != 0, to);
            } else if (action == "Z") {
                // Z closes back to start but opens no new figure, so later segments continue the
                // same figure until the next M.
                f.push_back(start);
                closed = true;
                cur = start;
                continue;
            } else {
                // Unknown actions are skipped without moving the pen.
                continue;
            }
            // The pen moves to the last point this step appended.
            cur = f.back();
        }
        // One Z anywhere makes the whole path polygons, as does a fill.
        TWpgShape s = Shape(closed || style_.Fill ? TWpgShape::Polygons : TWpgShape::Lines);
        s.Figures = std::move(figures);
        Add(std::move(s));
    }

    void drawGraphicObject(const RVNGPropertyList& p) override
    {
        // Only BMP pictures that carry data are kept; any other image is dropped.
        if (Str(p["librevenge:mime-type"]) != "image/bmp" || !p["office:binary-data"])
            return;
        librevenge::RVNGBinaryData data(p["office:binary-data"]->getStr());
        TWpgShape s = Shape(TWpgShape::Picture);
        s.TopLeft = PointOf(p, "svg:x", "svg:y");
        s.BottomRight = {s.TopLeft.X + Inches(p["svg:width"]), s.TopLeft.Y + Inches(p["svg:height"])};
        s.Image.assign(data.getDataBuffer(), data.getDataBuffer() + data.size());
        Add(std::move(s));
    }

    void startTextObject(const RVNGPropertyList& p) override
    {
        // The text takes the current style and position. Its BottomRight stays at the default,
        // since only the start point is given.
        text_ = Shape(TWpgShape::Text);
        text_.TopLeft = PointOf(p, "svg:x", "svg:y");
        inText_ = true;
    }
    void endTextObject() override
    {
        // Empty text objects are dropped. text_ is rebuilt at the next startTextObject, so its
        // moved-from state is never read.
        if (inText_ && !text_.TextValue.empty())
            Add(std::move(text_));
        inText_ = false;
    }
    void openSpan(const RVNGPropertyList& p) override
    {
        if (!inText_)
            return;
        // Each span overwrites the font of the whole text object, so the last span wins. Bold and
        // italic reset when a span omits them.
        if (p["style:font-name"])
            text_.FontName = Str(p["style:font-name"]);
        if (p["fo:font-size"]) {
            // Inches turns the size into inches and multiplying by 72 restores points: 12 pt
            // becomes 1/6 inch, then 12 again. Zero, negative or absurd sizes keep the previous
            // value.
            double pts = Inches(p["fo:font-size"]) * 72.0;
            if (pts > 0 && pts < 10000)
                text_.FontPoints = pts;
        }
        text_.Bold = Str(p["fo:font-weight"]) == "bold";
        text_.Italic = Str(p["fo:font-style"]) == "italic";
        ParseColor(Str(p["fo:color"]), text_.TextColor);
    }
    void insertText(const RVNGString& t) override
    {
        if (inText_)
            text_.TextValue += t.cstr();
    }
    void insertSpace() override { insertText(" "); }
    // A tab becomes four spaces.
    void insertTab() override { insertText("    "); }
    void insertLineBreak() override { insertText("\n"); }
    void closeParagraph() override
    {
        // A paragraph end adds a line break only after some text, so leading empty paragraphs add
        // nothing.
        if (inText_ && !text_.TextValue.empty())
            text_.TextValue += "\n";
    }

    // Nothing to do for the rest.
    void startDocument(const RVNGPropertyList&) override {}
    void endDocument() override {}
    void setDocumentMetaData(const RVNGPropertyList&) override {}
    void defineEmbeddedFont(const RVNGPropertyList&) override {}
    void startMasterPage(const RVNGPropertyList&) override {}
    void endMasterPage() override {}
    void startLayer(const RVNGPropertyList&) override {}
    void endLayer() override {}
    void startEmbeddedGraphics(const RVNGPropertyList&) override {}
    void endEmbeddedGraphics() override {}
    void openGroup(const RVNGPropertyList&) override {}
    void closeGroup() override {}
    void drawConnector(const RVNGPropertyList&) override {}
    void startTableObject(const RVNGPropertyList&) override {}
    void openTableRow(const RVNGPropertyList&) override {}
    void closeTableRow() override {}
    void openTableCell(const RVNGPropertyList&) override {}
    void closeTableCell() override {}
    void insertCoveredTableCell(const RVNGPropertyList&) override {}
    void endTableObject() override {}
    void insertField(const RVNGPropertyList&) override {}
    void openOrderedListLevel(const RVNGPropertyList&) override {}
    void openUnorderedListLevel(const RVNGPropertyList&) override {}
    void closeOrderedListLevel() override {}
    void closeUnorderedListLevel() override {}
    void openListElement(const RVNGPropertyList&) override {}
    void closeListElement() override {}
    void defineParagraphStyle(const RVNGPropertyList&) override {}
    void openParagraph(const RVNGPropertyList&) override {}
    void defineCharacterStyle(const RVNGPropertyList&) override {}
    void closeSpan() override {}
    void openLink(const RVNGPropertyList&) override {}
    void closeLink() override {}

private:
    // The shape holds a copy of the style, so a later setStyle does not change it.
    TWpgShape Shape(TWpgShape::TKind kind) const
    {
        TWpgShape s;
        s.Kind = kind;
        s.Style = style_;
        return s;
    }
    // Shapes outside a page, or past kMaxShapes, are silently dropped.
    void Add(TWpgShape&& s)
    {
        // A hostile file cannot make the drawing grow without end.
        if (inPage_ && drawing_.Shapes.size() < kMaxShapes)
            drawing_.Shapes.push_back(std::move(s));
    }
    void Points(const RVNGPropertyList& p, bool closed)
    {
        const RVNGPropertyListVector* v = p.child("svg:points");
        // A line with fewer than two points draws nothing and is skipped.
        if (!v || v->count() < 2)
            return;
        std::vector<TWpgPoint> pts;
        for (unsigned long i = 0; i < v->count(); ++i)
            pts.push_back(PointOf((*v)[i], "svg:x", "svg:y"));
        // A polygon is closed by repeating its first point.
        if (closed)
            pts.push_back(pts.front());
        TWpgShape s = Shape(closed ? TWpgShape::Polygons : TWpgShape::Lines);
        s.Figures.push_back(std::move(pts));
        Add(std::move(s));
    }

    static constexpr size_t kMaxShapes = 1000000;
    // The painter writes into the caller's drawing, which must outlive it.
    TWpgDrawing& drawing_;
    TWpgStyle style_;
    TWpgShape text_;
    bool inText_ = false;
    bool inPage_ = false;
};

} // namespace

bool ReadWpg(const std::vector<uint8_t>& bytes, TWpgDrawing& drawing)
{
    // The drawing is cleared first, so nothing from an earlier call remains.
    drawing = TWpgDrawing();
    if (bytes.empty())
        return false;
    librevenge::RVNGStringStream input(bytes.data(), unsigned(bytes.size()));
    if (!libwpg::WPGraphics::isSupported(&input))
        return false;
    // isSupported reads from the stream, so it is rewound before parse.
    input.seek(0, librevenge::RVNG_SEEK_SET);
    TWpgPainter painter(drawing);
    if (!libwpg::WPGraphics::parse(&input, &painter))
        return false;
    // A successful parse still fails without a page of positive width and height.
    return drawing.HasPage && drawing.PageWidth > 0 && drawing.PageHeight > 0;
}
