/*
 * Drawings are loaded under scripted answers to the reader's message boxes, and the automation log
 * is then parsed back into one Box per logged box. A loaded DXF_Object is flattened into Prim
 * records by walking each layer's entities through OCS and insert matrices. Lines of an .expected
 * file are read into the same form, and the two lists are paired one to one within tolerances.
 * RecordingDevice is a canvas device that stores every call it gets, together with its pen, brush,
 * font and alignment state, so tests can check what was drawn.
 */
#pragma once
// What the drawing tests share: loading a file with scripted answers for the reader's message
// boxes, the boxes it showed, and the world geometry of a loaded drawing in the form the
// fixtures' .expected files give ezdxf's view of the same file (see make_fixtures.py).

#include "dxf/DxfLayers.h"
#include "dxf/DxfReader.h"
#include "platform/base/Classes.h"
#include "platform/graphics/Canvas.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/UiTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace dxftest {

// Every drawing test runs in a fresh emulated installation with the application object made.
inline ::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new uitest::UiEnvironment);

// One logged message box: what it showed and the answer it took.
struct Box {
    std::string caption, text, answer;
};

inline std::string Unescape(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        const char c = s[++i];
        out += c == 'n' ? '\n' : c == 'r' ? '\r' : c == 't' ? '\t' : c;
    }
    return out;
}

// The message boxes of an automation log, in order.
inline std::vector<Box> Boxes(const std::string& log)
{
    std::vector<Box> boxes;
    std::istringstream in(log);
    std::string line;
    // Every log line yields one Box, even a line with no known field. Fields are tab-separated
    // key=value pairs, split at the first '=' so a value may itself hold '='. Fields without '='
    // and unknown keys are ignored.
    while (std::getline(in, line)) {
        Box b;
        std::istringstream fields(line);
        std::string field;
        while (std::getline(fields, field, '\t')) {
            const size_t eq = field.find('=');
            if (eq == std::string::npos)
                continue;
            const std::string key = field.substr(0, eq), value = Unescape(field.substr(eq + 1));
            if (key == "caption")
                b.caption = value;
            else if (key == "text")
                b.text = value;
            else if (key == "answer")
                b.answer = value;
        }
        boxes.push_back(b);
    }
    return boxes;
}

// Loaded lives on the heap and is returned by pointer, so the address of skipped handed to the
// reader stays valid after Load returns.
struct Loaded {
    std::unique_ptr<DXF_Object> drawing;
    std::vector<Box> boxes;
    TStringList skipped;
};

// Loads a file; the reader's message boxes take the answers given (their defaults otherwise).
inline std::unique_ptr<Loaded> Load(const std::string& path, const std::string& answers = "")
{
    auto r = std::make_unique<Loaded>();
    // The script has to exist before the drawing is constructed so that the reader's boxes take
    // its answers. Its log is read only once loading has finished.
    uitest::Script script(answers);
    r->drawing = std::make_unique<DXF_Object>(path, &r->skipped);
    r->boxes = Boxes(script.Log());
    return r;
}

// Writes text as a file in the folder and gives its path.
inline std::string Write(const testsupport::TempDir& dir, const std::string& name, const std::string& text)
{
    testsupport::WriteText(dir / name, text);
    return dir / name;
}

// All entities of one class on every layer, in order.
template <class T>
std::vector<const T*> All(const DXF_Object& d)
{
    // Matches the exact class only, so All<Circle_> leaves out Arc_ entities, which Walk handles
    // as circles.
    std::vector<const T*> out;
    for (auto& layer : d.layers)
        for (auto& list : layer->entity_lists)
            for (auto& e : list->entities)
                if (auto* t = dynamic_cast<const T*>(e.get()); t && typeid(*t) == typeid(T))
                    out.push_back(t);
    return out;
}

// --- World geometry ---------------------------------------------------------------------------

struct Prim {
    Prim() = default;
    Prim(std::string k, std::vector<double> values, bool keepsShapes = true)
        : kind(std::move(k)), v(std::move(values)), conformal(keepsShapes)
    {
    }
    // Layouts of v: TEXT is x y height; LINE is two points; CURVE is the centre, then the start
    // and end point for arcs; VERTS and FACE are a count, then x y pairs; POLY is a closed flag, a
    // count, then pairs; POINT is x y. An expected CURVE is the centre, the major axis, the ratio,
    // and optionally the start and end point.
    std::string kind;
    std::vector<double> v;
    // Curves: points of ours on the curve; texts: whether the placement keeps shapes (only then
    // does a height compare).
    std::vector<xyz_point> samples;
    bool conformal = true;
};

// A null matrix counts as identity. The matrix is conformal when the two rows of the upper-left
// 2x2 have equal length and are perpendicular, each within a relative 1e-9. Rows (2,0),(0,2) pass
// and (2,0),(0,1) fail; zero-length rows fail as well.
inline bool Conformal(const matrix_4x4* m)
{
    if (!m)
        return true;
    const double a = m->m[0][0], b = m->m[0][1], c = m->m[1][0], d = m->m[1][1];
    const double lx = std::hypot(a, b), ly = std::hypot(c, d);
    return std::fabs(lx - ly) < 1e-9 * lx && std::fabs(a * c + b * d) < 1e-9 * lx * lx;
}

inline xyz_point Place(const matrix_4x4* m, const xyz_point& p) { return m ? apply_matrix(*m, p) : p; }

// handed is the matrix of the enclosing inserts and is null at top level. m combines it with the
// entity's own OCS and is then pointed at this call's own copy.
inline void Walk(const DXF_Entity& e, const matrix_4x4* handed, std::vector<Prim>& out)
{
    matrix_4x4 own;
    const matrix_4x4* m = matrix_chain(e.ocs.get(), handed);
    if (m) {
        own = *m;
        m = &own;
    }
    auto pts = [&](const std::vector<xyz_point>& vs) {
        std::vector<double> v;
        for (auto& p : vs) {
            const xyz_point q = Place(m, p);
            v.push_back(q.x);
            v.push_back(q.y);
        }
        return v;
    };
    // Attributes are walked with handed, not with the insert's matrix. Block entities get the
    // block's OCS composed with m. This needs a matrix from matrix_chain and a block from
    // find_block for every insert.
    if (auto* ins = dynamic_cast<const Insert_*>(&e)) {
        for (auto& a : ins->attribs)
            Walk(*a, handed, out);
        const Block_* b = ins->find_block();
        matrix_4x4 inner = *m;
        if (b->ocs)
            matrix_product(*b->ocs, *m, inner);
        for (auto& be : b->entities)
            Walk(*be, &inner, out);
    } else if (dynamic_cast<const Attdef_*>(&e)) {
    } else if (auto* t = dynamic_cast<const Text_*>(&e)) {
        // Invisible attributes draw nothing, and attribute definitions are skipped above.
        if (auto* a = dynamic_cast<const Attrib_*>(&e); a && !a->visible)
            return;
        // The height scales only by the length of handed's second row, and the text's own OCS is
        // not counted. A row (0,3) turns height 2 into 6.
        const double s = handed ? std::hypot(handed->m[1][0], handed->m[1][1]) : 1.0;
        const xyz_point p = Place(m, t->align_point);
        Prim pr{"TEXT", {p.x, p.y, t->height * s}, Conformal(handed)};
        out.push_back(pr);
    } else if (auto* l = dynamic_cast<const Line_*>(&e)) {
        const xyz_point a = Place(m, l->point), b = Place(m, l->end_point);
        out.push_back(Prim{"LINE", {a.x, a.y, b.x, b.y}});
    } else if (auto* c = dynamic_cast<const Circle_*>(&e)) {
        // Seventeen samples are taken in entity coordinates and then placed. The sweep is brought
        // into (0, 2π]: a start of 350° and an end of 10° give a sweep of -340°, which becomes
        // 20°.
        Prim pr{"CURVE", {}};
        const xyz_point centre = Place(m, c->point);
        pr.v = {centre.x, centre.y};
        auto* arc = dynamic_cast<const Arc_*>(&e);
        const double a0 = arc ? arc->start_angle : 0, a1 = arc ? arc->end_angle : 2 * M_PI;
        double sweep = a1 - a0;
        while (sweep <= 0)
            sweep += 2 * M_PI;
        for (int i = 0; i <= 16; ++i) {
            const double t = a0 + sweep * i / 16;
            pr.samples.push_back(Place(
                m, xyz_point{c->point.x + c->radius * std::cos(t), c->point.y + c->radius * std::sin(t), c->point.z}));
        }
        // Arcs carry their first and last sample as ends, giving six values against a circle's
        // two; Matches tells the two apart by this.
        if (arc) {
            const xyz_point s = pr.samples.front(), f = pr.samples.back();
            pr.v.insert(pr.v.end(), {s.x, s.y, f.x, f.y});
        }
        out.push_back(pr);
    } else if (auto* pm = dynamic_cast<const Polygon_mesh_*>(&e)) {
        Prim pr{"VERTS", {double(pm->vertices.size())}};
        auto v = pts(pm->vertices);
        pr.v.insert(pr.v.end(), v.begin(), v.end());
        out.push_back(pr);
    } else if (auto* pf = dynamic_cast<const Polyface_mesh_*>(&e)) {
        // Each face has up to four vertex indices and stops at the first negative one, so
        // {0,1,2,-1} gives a three-corner FACE.
        for (auto& face : pf->faces) {
            std::vector<xyz_point> corners;
            for (int k = 0; k < 4 && face[size_t(k)] >= 0; ++k)
                corners.push_back(pf->vertices[size_t(face[size_t(k)])]);
            Prim pr{"FACE", {double(corners.size())}};
            auto v = pts(corners);
            pr.v.insert(pr.v.end(), v.begin(), v.end());
            out.push_back(pr);
        }
    } else if (auto* face = dynamic_cast<const Face3D_*>(&e)) {
        Prim pr{"FACE", {double(face->vertices.size())}};
        auto v = pts(face->vertices);
        pr.v.insert(pr.v.end(), v.begin(), v.end());
        out.push_back(pr);
    } else if (auto* pl = dynamic_cast<const Polyline_*>(&e)) {
        Prim pr{"POLY", {pl->closed ? 1.0 : 0.0, double(pl->vertices.size())}};
        auto v = pts(pl->vertices);
        pr.v.insert(pr.v.end(), v.begin(), v.end());
        out.push_back(pr);
    } else if (auto* p = dynamic_cast<const Point_*>(&e)) {
        const xyz_point q = Place(m, p->point);
        out.push_back(Prim{"POINT", {q.x, q.y}});
    }
}

// The drawing's world geometry: every layer's entities but the block definitions themselves.
inline std::vector<Prim> World(const DXF_Object& d)
{
    // Lists named Block_ are skipped, so block contents appear only through the inserts that place
    // them.
    std::vector<Prim> out;
    for (auto& layer : d.layers)
        for (auto& list : layer->entity_lists)
            if (list->name != "Block_")
                for (auto& e : list->entities)
                    Walk(*e, nullptr, out);
    return out;
}

// One primitive per line: a kind, then numbers. Blank lines give an empty kind and are dropped.
inline std::vector<Prim> Expected(const std::string& path)
{
    std::vector<Prim> out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        Prim p;
        s >> p.kind;
        double x;
        while (s >> x)
            p.v.push_back(x);
        // Needs at least two points and an open flag, and compares the ends exactly. 0 4 0 0 1 0 1
        // 1 0 0 becomes 1 3 0 0 1 0 1 1.
        if (p.kind == "POLY" && p.v.size() >= 6 && p.v[0] == 0) {
            // A polyline whose last point repeats its first is stored closed without it.
            const size_t n = p.v.size();
            if (p.v[2] == p.v[n - 2] && p.v[3] == p.v[n - 1]) {
                p.v[0] = 1;
                p.v[1] -= 1;
                p.v.resize(n - 2);
            }
        }
        if (!p.kind.empty())
            out.push_back(p);
    }
    return out;
}

// Absolute 1e-5 when |a| ≤ 1 and relative beyond that, scaled by a alone: for a = 1000 a gap of
// 0.01 still passes.
inline bool Near(double a, double b) { return std::fabs(a - b) <= 1e-5 * std::max(1.0, std::fabs(a)); }

inline bool Matches(const Prim& ours, const Prim& want)
{
    if (ours.kind != want.kind)
        return false;
    if (ours.kind == "CURVE") {
        // Centre, every point of ours on the ellipse, and the arc's ends (either way round: a
        // mirror turns the direction).
        if (want.v.size() < 5 || !Near(ours.v[0], want.v[0]) || !Near(ours.v[1], want.v[1]))
            return false;
        // u is the sample's offset projected on the major axis and divided by its squared length.
        // w is the offset on the perpendicular, divided by the squared length times the ratio, so
        // points on the ellipse give u² + w² = 1. For a radius-2 circle with axis (2,0), ratio 1
        // and offset (0,2), u = 0 and w = 1.
        const double mx = want.v[2], my = want.v[3], ratio = want.v[4], mm = mx * mx + my * my;
        for (const xyz_point& q : ours.samples) {
            const double dx = q.x - want.v[0], dy = q.y - want.v[1];
            const double u = (dx * mx + dy * my) / mm, w = (-dx * my + dy * mx) / (mm * ratio);
            if (std::fabs(u * u + w * w - 1) > 1e-6)
                return false;
        }
        // Nine values mean an elliptic arc, which only one of our arcs can match; with fewer, only
        // a full circle matches.
        if (want.v.size() == 9) {
            if (ours.v.size() != 6)
                return false;
            const bool same = Near(ours.v[2], want.v[5]) && Near(ours.v[3], want.v[6]) && Near(ours.v[4], want.v[7]) &&
                              Near(ours.v[5], want.v[8]);
            const bool swapped = Near(ours.v[2], want.v[7]) && Near(ours.v[3], want.v[8]) &&
                                 Near(ours.v[4], want.v[5]) && Near(ours.v[5], want.v[6]);
            return same || swapped;
        }
        return ours.v.size() == 2;
    }
    // Text under a non-conformal placement compares its position only, although the value counts
    // must still agree.
    const size_t n = ours.kind == "TEXT" && !ours.conformal ? 2 : ours.v.size();
    if (ours.v.size() != want.v.size())
        return false;
    for (size_t i = 0; i < n; ++i)
        if (!Near(ours.v[i], want.v[i]))
            return false;
    return true;
}

inline std::string Describe(const Prim& p)
{
    std::string s = p.kind;
    for (double x : p.v)
        s += " " + std::to_string(x);
    return s;
}

// Every expected primitive is found once among ours, and nothing of ours is left over.
inline void ExpectSameGeometry(const std::vector<Prim>& ours, const std::vector<Prim>& want)
{
    // Each expected primitive takes the first unused match of ours, so an expected duplicate needs
    // a duplicate of ours.
    std::vector<bool> used(ours.size());
    for (const Prim& w : want) {
        bool found = false;
        for (size_t i = 0; i < ours.size() && !found; ++i)
            if (!used[i] && Matches(ours[i], w))
                used[i] = found = true;
        EXPECT_TRUE(found) << "not found: " << Describe(w);
    }
    for (size_t i = 0; i < ours.size(); ++i)
        EXPECT_TRUE(used[i]) << "extra: " << Describe(ours[i]);
}

} // namespace dxftest

namespace dxftest {

// One drawing call as a device receives it.
struct Call {
    std::string kind;   // Polyline, Polygon, Ellipse, Arc, Text, Pixel
    std::vector<int> v; // points; Ellipse l t r b; Arc l t r b sx sy ex ey
    std::string text;
    // align, fontHeight, face, pen and brush are copied from the draw state when the call is made.
    unsigned align = 0;
    int fontHeight = 0;
    std::string face;
    TColor pen = 0;
    TBrushStyle brush = bsSolid;
};

// A device that keeps every call, so that tests see what an entity drew and where.
class RecordingDevice : public TCanvasDevice {
public:
    explicit RecordingDevice(TSize size) : size_(size) {}
    TSize Size() const override { return size_; }
    void Polyline(const TDrawState& st, const TPoint* p, int n) override { Points("Polyline", st, p, n); }
    // Splits the flat point array by counts into one Polygon call each: counts {3,4} give points
    // 0–2, then 3–6.
    void PolyPolygon(const TDrawState& st, const TPoint* p, const int* counts, int polygons) override
    {
        int at = 0;
        for (int i = 0; i < polygons; at += counts[i++])
            Points("Polygon", st, p + at, counts[i]);
    }
    void Rectangle(const TDrawState& st, const TRect& r) override { Box("Rectangle", st, r); }
    // Corner radii are dropped and the call is logged as a plain Rectangle.
    void RoundRect(const TDrawState& st, const TRect& r, int, int) override { Box("Rectangle", st, r); }
    void Ellipse(const TDrawState& st, const TRect& r) override { Box("Ellipse", st, r); }
    // Logs the bounding box and then the start and end points, eight values in all; the arc kind
    // is not kept.
    void ArcShape(const TDrawState& st, TArcKind, const TRect& r, TPoint s, TPoint e) override
    {
        Box("Arc", st, r);
        calls.back().v.insert(calls.back().v.end(), {s.X, s.Y, e.X, e.Y});
    }
    // The options, clip rectangle and spacing array are not recorded, only the position and text.
    void TextOut(const TDrawState& st, int x, int y, unsigned, const TRect*, const std::string& text,
                 const int*) override
    {
        Call c = Make("Text", st);
        c.v = {x, y};
        c.text = text;
        calls.push_back(c);
    }
    void FillRect(const TDrawState& st, const TRect& r) override { Box("Fill", st, r); }
    // The colour argument is not kept; pen records the draw state's pen colour instead.
    void SetPixel(const TDrawState& st, int x, int y, TColor) override
    {
        Call c = Make("Pixel", st);
        c.v = {x, y};
        calls.push_back(c);
    }
    // Bitmap copies are accepted and leave no call.
    void StretchBlt(const TDrawState&, const TRect&, const TBitmap*, const TRect&, DWORD, TColor, const TBitmap*,
                    TPoint, DWORD) override
    {
    }

    std::vector<Call> calls;

private:
    Call Make(const char* kind, const TDrawState& st) const
    {
        Call c;
        c.kind = kind;
        c.align = st.TextAlign;
        c.fontHeight = st.Font.Height;
        c.face = st.Font.FaceName;
        c.pen = st.Pen.Color;
        c.brush = st.Brush.Style;
        return c;
    }
    void Points(const char* kind, const TDrawState& st, const TPoint* p, int n)
    {
        Call c = Make(kind, st);
        for (int i = 0; i < n; ++i)
            c.v.insert(c.v.end(), {p[i].X, p[i].Y});
        calls.push_back(c);
    }
    void Box(const char* kind, const TDrawState& st, const TRect& r)
    {
        Call c = Make(kind, st);
        c.v = {r.Left, r.Top, r.Right, r.Bottom};
        calls.push_back(c);
    }
    TSize size_;
};

} // namespace dxftest
