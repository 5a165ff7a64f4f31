/*
 * Holds the drawable entities of a DXF drawing and the code by which they draw, measure and edit
 * themselves. Each entity draws through begin_draw, which sets the pen and chains its own
 * placement onto the matrix handed down. A block reference (Insert_) hands its combined matrix to
 * the Block_ it names, and the block passes it on to its entities, so nested placements compose.
 * Every block visit goes through block_visit, which stops self-reference, caps depth and charges
 * the block's points to a per-thread budget that drawing_pass resets and reports. Entities may
 * live on the heap or in an entity_store arena, told apart by a tag word in front of each one, and
 * pixel lists for polylines, meshes, circles and arcs all go through one shared buffer.
 */
#include "dxf/DxfEntities.h"

#include "dxf/DxfLayers.h"
#include "platform/base/Exceptions.h"
#include "platform/base/PageMemory.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/Colors.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <typeinfo>

namespace {

// Indexed by dxf_colour modulo 13 and searched from the top down by set_color, so a colour listed
// twice maps back to its lower index.
const TColor colour_table[13] = {clBlack, clRed,   clYellow,  clGreen, clAqua, clBlue, clPurple,
                                 clBlack, clOlive, clFuchsia, clTeal,  clGray, clGray};

constexpr double pi = 3.14159265358979323846;

// The tallest font a text is drawn with, in pixels: taller than any page, and still what the
// font height of a Windows metafile's record can carry.
constexpr long long max_text_pixels = 32767;

// One pixel buffer for every polyline drawn: the reader's limit of 8192 points keeps it small.
std::vector<TPoint>& pixel_buffer()
{
    // Shared by every caller: each one clears or resizes it before filling it, and its contents
    // hold only until the next entity drawing that uses it.
    static std::vector<TPoint> buffer;
    return buffer;
}

// Brings an angle in degrees into [0, 360).
double reduce_degrees(double a)
{
    // Infinite or NaN angles become 0, because fmod would return NaN for them.
    if (!std::isfinite(a))
        return 0;
    double r = std::fmod(a, 360.0);
    if (r < 0)
        r += 360.0;
    // Adding 360 to a tiny negative remainder can round to exactly 360.0 (for -1e-20, say), so
    // that case folds to 0 and the range stays half-open.
    if (r >= 360.0)
        r = 0;
    return r;
}

// How a matrix acts on the plan: the images of the x and y unit vectors. A conformal map
// (uniform scale with rotation or mirroring) keeps circles circles, so they can be drawn with
// the canvas's ellipse and arc; any other map turns them into ellipses drawn as polylines.
struct plan_map {
    double a = 1, b = 0, c = 0, d = 1; // x -> (a, b), y -> (c, d)
    bool conformal = true;
    double scale = 1;
    double det = 1;
};

// Reads the upper-left 2x2 of the matrix. The map is conformal when both image vectors have the
// same length and are perpendicular, within a tolerance relative to the longer one. A uniform
// scale of 2 turned by any angle gives lengths 2 and 2 with a zero dot product; a scale of (2, 1)
// gives lengths 2 and 1 and is not conformal. scale is the length of the x image, and a negative
// det marks a mirror.
plan_map plan_of(const matrix_4x4* m)
{
    plan_map p;
    // No matrix stands for the identity: conformal, with scale 1.
    if (!m)
        return p;
    p.a = m->m[0][0], p.b = m->m[0][1], p.c = m->m[1][0], p.d = m->m[1][1];
    p.det = p.a * p.d - p.b * p.c;
    const double lx = std::hypot(p.a, p.b), ly = std::hypot(p.c, p.d);
    const double tol = 1e-9 * std::max(lx, ly);
    p.conformal = std::fabs(lx - ly) <= tol && std::fabs(p.a * p.c + p.b * p.d) <= tol * std::max(lx, ly);
    p.scale = lx;
    return p;
}

// A matrix from the shared product buffer, copied into own so that it survives the drawing of
// other entities; nil stays nil.
const matrix_4x4* keep(const matrix_4x4* m, matrix_4x4& own)
{
    if (!m)
        return nullptr;
    own = *m;
    return &own;
}

// With no matrix the point is returned as it is.
xyz_point place(const matrix_4x4* m, const xyz_point& p) { return m ? apply_matrix(*m, p) : p; }

// Widens the max/min box so that it takes in the placed image of the point.
void grow_point(xyz_point& max, xyz_point& min, const matrix_4x4* m, const xyz_point& p)
{
    const xyz_point q = place(m, p);
    raise_max(max, q);
    lower_min(min, q);
}

// Points of a circle arc from a to b (radians, counter-clockwise), ends included.
template <class F>
void walk_arc(const xyz_point& c, double r, double a, double b, int full_steps, F&& f)
{
    // An end at or before the start wraps by a full turn: from 350 to 10 degrees the sweep is 20
    // degrees, and equal ends give a full circle.
    double sweep = b - a;
    while (sweep <= 0)
        sweep += 2 * pi;
    // The step count scales with the sweep and is at least 2. At 72 steps a turn, a 20-degree
    // sweep takes ceil(4) = 4 steps and so 5 points; a full turn takes 72 steps, and its last
    // point falls on its first.
    const int steps = std::max(2, int(std::ceil(full_steps * sweep / (2 * pi))));
    for (int i = 0; i <= steps; ++i) {
        const double t = a + sweep * i / steps;
        f(xyz_point{c.x + r * std::cos(t), c.y + r * std::sin(t), c.z});
    }
}

// axes is a bit set: 1 snaps x, 2 snaps y and 4 snaps z, each to the nearest multiple of 1/g. With
// g = 4, x = 1.3 gives nearbyint(5.2) = 5 and so 1.25.
void snap(xyz_point& p, int axes, double g)
{
    if (axes & 1)
        p.x = std::nearbyint(p.x * g) / g;
    if (axes & 2)
        p.y = std::nearbyint(p.y * g) / g;
    if (axes & 4)
        p.z = std::nearbyint(p.z * g) / g;
}

} // namespace

TColor dxf_colour(int index)
{
    // A negative colour number marks a layer switched off; it keeps its colour.
    const long long i = std::llabs(static_cast<long long>(index));
    // The index is widened before its magnitude is taken, so even the most negative int cannot
    // overflow; -15 gives 15 and then table entry 15 % 13 = 2.
    return colour_table[i % 13];
}

// Guards the drawing, binding and measuring of blocks against blocks that insert themselves,
// directly or through others (the reference is cut), against deep nesting and against the
// multiplication of work by nested references: every block visit spends the points of its
// entities from the budget of the whole pass, so that a small file cannot cost unbounded time.
class block_visit {
public:
    // The block is charged only when it could be entered (not already open, with depth and budget
    // left): one point for the block plus each entity's drawing_work and one more per entity. The
    // visit is then admitted only if the total is still within max_work, so the block that tips
    // the budget over is refused as well.
    explicit block_visit(const Block_& b) : block_(b)
    {
        // With no drawing_pass open and no visit nested, each top-level visit starts a fresh
        // budget; inside a pass, the whole pass shares one budget.
        if (depth_ == 0 && passes_ == 0)
            work_ = 0;
        if (!b.active_ && depth_ < max_depth && work_ <= max_work) {
            long points = 1;
            for (const auto& e : b.entities)
                points += e->drawing_work() + 1;
            work_ += points;
        }
        ok_ = !b.active_ && depth_ < max_depth && work_ <= max_work;
        if (ok_) {
            // Marking the block active is what refuses a block that reaches itself again through
            // its own references.
            b.active_ = true;
            ++depth_;
        }
    }
    ~block_visit()
    {
        // Only an admitted visit clears its mark and its depth; the work it charged stays spent.
        if (ok_) {
            block_.active_ = false;
            --depth_;
        }
    }
    bool ok() const { return ok_; }

    // Each thread counts its own passes: a drawing read ahead beside the user-interface thread
    // is measured while that thread may draw another.
    static constexpr long max_work = 2'000'000;
    static inline thread_local int passes_ = 0;
    // Points charged since the last reset, which happens only at the start of an outermost pass or
    // of an outermost visit made outside any pass.
    static inline thread_local long work_ = 0;

private:
    // Visits nested this deep are refused.
    static constexpr int max_depth = 32;
    static inline thread_local int depth_ = 0;
    const Block_& block_;
    bool ok_;
};

// Only the outermost pass resets the budget, so nested passes share one.
drawing_pass::drawing_pass()
{
    if (block_visit::passes_++ == 0)
        block_visit::work_ = 0;
}

drawing_pass::~drawing_pass() { --block_visit::passes_; }

// Becomes true once some block visit has been charged past max_work, and that visit was refused.
bool drawing_pass::spent() { return block_visit::work_ > block_visit::max_work; }

long drawing_pass::budget() { return block_visit::max_work; }

// --- entity_store and where entities live ------------------------------------------------------

namespace {

// Every entity is preceded by a word that tells where it came from.
enum : uint64_t { from_heap = 0x48454150u, from_store = 0x53544f52u };
// The tag fills one 8-byte word in front of every entity, so each entity starts 8 bytes after the
// start of its allocation.
constexpr size_t tag_size = sizeof(uint64_t);
static_assert(alignof(std::max_align_t) >= tag_size);

// Blocks of the store: large enough for huge pages, small enough that the last one, partly
// used, adds little to a small drawing.
constexpr size_t store_block = size_t(4) << 20;

} // namespace

// Unmaps every block at once. Store entities are never freed one by one, because operator delete
// leaves their memory to this destructor.
entity_store::~entity_store()
{
    for (const block& b : blocks_)
        PageMemory::Unmap(b.start, b.size);
}

// Works as a bump allocator: each size is rounded up to a multiple of 8 (13 becomes 16). When the
// current block has too little room left, a new block of at least store_block bytes is mapped, and
// the old block's tail stays unused; there is no freeing of single objects.
void* entity_store::allocate(size_t size)
{
    size = (size + 7) & ~size_t(7);
    if (size_t(end_ - next_) < size) {
        // A request larger than store_block gets a block of exactly its own size.
        const size_t n = std::max(store_block, size);
        void* start = PageMemory::Map(n);
        blocks_.push_back(block{start, n});
        next_ = static_cast<char*>(start);
        end_ = next_ + n;
    }
    void* p = next_;
    next_ += size;
    return p;
}

// Heap entities get the tag word in front of them. The pointer returned lies just past the tag,
// and operator delete steps back one word to find it.
void* DXF_Entity::operator new(size_t size)
{
    auto* p = static_cast<uint64_t*>(::operator new(size + tag_size));
    *p = from_heap;
    return p + 1;
}

// Same layout as the heap version, but the room comes from the store, so the tag marks it as
// belonging to the store.
void* DXF_Entity::operator new(size_t size, entity_store& store)
{
    auto* p = static_cast<uint64_t*>(store.allocate(size + tag_size));
    *p = from_store;
    return p + 1;
}

void DXF_Entity::operator delete(void* p) noexcept
{
    if (!p)
        return;
    // Reads the tag written by either operator new. Only heap entities go back to the global heap,
    // and they go back by the pointer that was allocated, tag included.
    auto* tag = static_cast<uint64_t*>(p) - 1;
    // A store's entity goes with its store.
    if (*tag == from_heap)
        ::operator delete(tag);
}

void DXF_Entity::operator delete(void*, entity_store&) noexcept
{
    // An entity whose constructor failed in a store: its room goes with the store.
}

// --- DXF_Entity -------------------------------------------------------------------------------

void DXF_Entity::setup_ocs(const xyz_point& e)
{
    matrix_4x4 m;
    // When ocs_matrix returns false, the entity keeps no placement at all.
    if (ocs_matrix(e, m))
        ocs = std::make_unique<entity_placement>(m, e);
    else
        ocs.reset();
}

void DXF_Entity::set_color_index(int index)
{
    colour_index = index;
    colour = dxf_colour(index);
}

void DXF_Entity::set_color(TColor c)
{
    colour = c;
    colour_index = 0;
    // Searches from the top of the table down, so a repeated colour gives its lowest index
    // (clBlack gives 0, clGray gives 11); a colour not in the table leaves the index at 0.
    for (int i = 12; i >= 0; --i)
        if (colour_table[i] == c) {
            colour_index = i;
            break;
        }
}

std::string DXF_Entity::dxf_type_name() const
{
    // Drops the last character and uppercases ASCII letters, so a class_name of "Line_" gives
    // "LINE"; an empty name stays empty.
    std::string n = class_name();
    if (!n.empty())
        n.pop_back();
    for (char& ch : n)
        if (ch >= 'a' && ch <= 'z')
            ch = char(ch - 'a' + 'A');
    return n;
}

const matrix_4x4* DXF_Entity::begin_draw(TCanvas& canvas, const matrix_4x4* handed) const
{
    if (canvas.Pen().Color() != colour)
        canvas.Pen().SetColor(colour);
    // Returns matrix_chain's product of the entity's own placement and the handed matrix. As
    // Block_::draw notes, this can point into a shared product that the next chain overwrites, so
    // callers that draw other entities in the meantime copy it with keep.
    return matrix_chain(ocs.get(), handed);
}

// --- Block_ -----------------------------------------------------------------------------------

Block_::Block_(const std::string& n, const xyz_point& b) : name(n), base(b)
{
    // A base point other than the origin becomes a shift by origin minus base, so the block's base
    // point lands where the reference's own placement puts the origin.
    if (!same_xyz(base, origin_xyz))
        ocs = std::make_unique<entity_placement>(matrix_shift(xyz_minus(origin_xyz, base)), wcs_z_axis);
}

void Block_::bind_blocks(Entity_List* blocks)
{
    // When the block is already bound to this list there is nothing to do, which also stops
    // repeated binding from walking the nested blocks again.
    if (bound_to_ == blocks)
        return;
    block_visit visit(*this);
    if (!visit.ok())
        return;
    // Only block references need the list, to find the blocks they name.
    for (auto& e : entities)
        if (dynamic_cast<Insert_*>(e.get()))
            e->bind_blocks(blocks);
    // Set only after the visit was admitted and its references were bound, so a refused visit
    // leaves the block to be bound on a later call.
    bound_to_ = blocks;
}

void Block_::draw(TCanvas& canvas, const matrix_4x4* handed, const projection& project) const
{
    // A refused visit (self-reference, depth or budget) draws nothing.
    block_visit visit(*this);
    if (!visit.ok())
        return;
    // The entities in between overwrite the shared product, so the block keeps its own.
    matrix_4x4 own;
    const matrix_4x4* m = keep(matrix_chain(ocs.get(), handed), own);
    for (auto& e : entities)
        e->draw(canvas, m, project);
}

// Draws nothing. Walking the nested references only makes each block_visit charge its block's
// points to the budget, which drawing_pass::spent then reports.
void Block_::count_contents() const
{
    block_visit visit(*this);
    if (!visit.ok())
        return;
    for (auto& e : entities)
        if (auto* insert = dynamic_cast<const Insert_*>(e.get()))
            insert->count_contents();
}

void Block_::draw_vertex_marks(TCanvas& canvas, const matrix_4x4* handed, const projection& project) const
{
    block_visit visit(*this);
    if (!visit.ok())
        return;
    // Kept in own for the same reason as in draw.
    matrix_4x4 own;
    const matrix_4x4* m = keep(matrix_chain(ocs.get(), handed), own);
    for (auto& e : entities)
        e->draw_vertex_marks(canvas, m, project);
}

void Block_::grow_contents(xyz_point& max, xyz_point& min, const matrix_4x4* placement) const
{
    block_visit visit(*this);
    if (!visit.ok())
        return;
    // The block's base shift is chained onto the placement and copied, so the nested entities
    // cannot overwrite it while they measure.
    matrix_4x4 own;
    const matrix_4x4* m = keep(matrix_chain(ocs.get(), placement), own);
    for (auto& e : entities)
        e->grow_extents(max, min, m);
}

// --- Point_ -----------------------------------------------------------------------------------

Point_::Point_(const xyz_point& e, const xyz_point& p, int index) : point(p)
{
    set_color_index(index);
    setup_ocs(e);
}

// Draws a small diagonal cross around p, used both for points and for vertex marks.
static void x_mark(TCanvas& canvas, TPoint p)
{
    canvas.MoveTo(p.X - 2, p.Y - 2);
    canvas.LineTo(p.X + 3, p.Y + 3);
    canvas.MoveTo(p.X - 2, p.Y + 2);
    canvas.LineTo(p.X + 3, p.Y - 3);
}

void Point_::draw(TCanvas& canvas, const matrix_4x4* handed, const projection& project) const
{
    const matrix_4x4* m = begin_draw(canvas, handed);
    TPoint p;
    project(point, m, p);
    x_mark(canvas, p);
}

void Point_::draw_vertex_marks(TCanvas& canvas, const matrix_4x4* handed, const projection& project) const
{
    // The qualified call skips virtual dispatch, so the mark is always the point's own cross.
    Point_::draw(canvas, handed, project);
}

void Point_::translate(const xyz_point& v) { point = xyz_plus(point, v); }

void Point_::snap_to_grid(int axes, double g) { snap(point, axes, g); }

// Compares against the stored point, without the entity's placement.
double Point_::nearest_vertex_distance(const xyz_point& p) const { return plan_distance_sq(point, p); }

xyz_point Point_::nearest_vertex(const xyz_point&) const { return point; }

void Point_::grow_extents(xyz_point& max, xyz_point& min, const matrix_4x4* placement) const
{
    grow_point(max, min, matrix_chain(ocs.get(), placement), point);
}

bool Point_::replace_vertex(const xyz_point& old_point, const xyz_point& new_point)
{
    // Only an exact match under same_xyz is replaced; anything else returns false.
    if (!same_xyz(point, old_point))
        return false;
    point = new_point;
    return true;
}

// --- Text_, Attrib_, Attdef_ ------------------------------------------------------------------

Text_::Text_(const xyz_point& e, const xyz_point& insertion, const xyz_point& alignment, const std::string& t, double h,
             int index, int just)
    : height(h), text(t), justification(just)
{
    point = insertion;
    // An alignment point left at the origin counts as unset, so the text sits at its insertion
    // point.
    align_point = same_xyz(alignment, origin_xyz) ? insertion : alignment;
    set_color_index(index);
    setup_ocs(e);
}

void Text_::draw(TCanvas& canvas, const matrix_4x4* handed, const projection& project) const
{
    // The matrix from begin_draw is not used here, because draw_text chains the placement itself.
    begin_draw(canvas, handed);
    draw_text(canvas, text, handed, project);
}

void Text_::draw_text(TCanvas& canvas, const std::string& shown, const matrix_4x4* handed,
                      const projection& project) const
{
    // The height in pixels: the text's height scaled as the enclosing block reference scales
    // the block's y axis.
    const double s = handed ? std::hypot(handed->m[1][0], handed->m[1][1]) : 1.0;
    TPoint p0, p1;
    // Both ends are projected without a matrix, so only the projection's own scale turns the world
    // height into pixel rows.
    project(origin_xyz, nullptr, p0);
    project(xyz_point{0, height * s, 0}, nullptr, p1);
    // Pixel rows reach some 2^30 either way: their difference is worked out wide, and a text
    // far taller than any page is drawn at the tallest font instead.
    const long long d = static_cast<long long>(p0.Y) - p1.Y;
    // A text shorter than one pixel row is not drawn.
    if (d == 0)
        return;
    // Two rows are added before clamping, so a text 10 rows tall gets a font of height 12; the
    // sign of d is kept.
    const int font_height = int(std::clamp(d + 2, -max_text_pixels, max_text_pixels));
    if (canvas.Font().Height() != font_height)
        canvas.Font().SetHeight(font_height);
    if (canvas.Font().Color() != colour)
        canvas.Font().SetColor(colour);
    // Justifications 0 to 2 set left, centre or right on the baseline; any other value leaves the
    // canvas's current alignment in place.
    switch (justification) {
    case 0: canvas.SetTextAlign(TA_BASELINE | TA_LEFT); break;
    case 1: canvas.SetTextAlign(TA_BASELINE | TA_CENTER); break;
    case 2: canvas.SetTextAlign(TA_BASELINE | TA_RIGHT); break;
    default: break;
    }
    TPoint at;
    // The text goes at align_point under both its own placement and the enclosing one.
    project(align_point, matrix_chain(ocs.get(), handed), at);
    canvas.TextOut(at.X, at.Y, shown);
}

// The tag is stored as the Text_ text, but only value is drawn; bit 1 of flags hides the
// attribute.
Attrib_::Attrib_(const xyz_point& e, const xyz_point& insertion, const xyz_point& alignment, const std::string& tag,
                 const std::string& v, int flags, int just, double h, int index)
    : Text_(e, insertion, alignment, tag, h, index, just), value(v), visible((flags & 1) == 0)
{
}

void Attrib_::draw(TCanvas& canvas, const matrix_4x4* handed, const projection& project) const
{
    if (!visible)
        return;
    begin_draw(canvas, handed);
    draw_text(canvas, value, handed, project);
}

// Draws like an attribute and shows the default value; the prompt is only stored.
Attdef_::Attdef_(const xyz_point& e, const xyz_point& insertion, const xyz_point& alignment, const std::string& tag,
                 const std::string& default_value, const std::string& p, int flags, int just, double h, int index)
    : Attrib_(e, insertion, alignment, tag, default_value, flags, just, h, index), prompt(p)
{
}

// --- Insert_ ----------------------------------------------------------------------------------

Insert_::Insert_(const xyz_point& e, const std::string& name, std::vector<std::unique_ptr<Attrib_>> a, int index,
                 double rotation_degrees, const xyz_point& s, const xyz_point& insertion)
    : block_name(name), scale(s)
{
    // More than max_attribs attributes rejects the whole reference with a throw.
    if (a.size() > size_t(max_attribs))
        throw Exception("This version only handles " + std::to_string(max_attribs) + " ATTRIBs");
    attribs = std::move(a);
    point = insertion;
    // The angle is reduced first, so any angle lands in [0, 2π): -90 degrees becomes 270 and then
    // 3π/2.
    rotation = reduce_degrees(rotation_degrees) * pi / 180.0;
    set_color_index(index);
    // Insert_'s own setup_ocs reads point, scale and rotation, so it has to run after all three
    // are set.
    setup_ocs(e);
}

void Insert_::setup_ocs(const xyz_point& e)
{
    matrix_4x4 axes = identity_matrix;
    // If ocs_matrix returns false, the object axes stay the identity. Unlike the base version,
    // this one always makes a placement, and draw relies on that when it dereferences ocs.
    ocs_matrix(e, axes);
    // A block point is scaled first, then turned counter-clockwise, then moved to the insertion
    // point, then taken from the insert's object coordinates into the world.
    matrix_4x4 t, u;
    matrix_product(matrix_scale(scale), matrix_rot_z(std::cos(-rotation), std::sin(-rotation)), t);
    matrix_product(t, matrix_shift(point), u);
    matrix_product(u, axes, t);
    ocs = std::make_unique<entity_placement>(t, e);
}

void Insert_::bind_blocks(Entity_List* blocks)
{
    // The list is kept for find_block. An unnamed reference binds nothing further, and a name
    // missing from the list throws.
    block_list_ = blocks;
    if (!block_name.empty())
        find_block()->bind_blocks(blocks);
}

Block_* Insert_::find_block() const
{
    // The found block is cached, so the list is searched only until the first success; the first
    // block with a matching name wins.
    if (block_)
        return block_;
    if (block_list_)
        for (auto& e : block_list_->entities) {
            auto* b = dynamic_cast<Block_*>(e.get());
            if (b && b->name == block_name) {
                block_ = b;
                return b;
            }
        }
    // This is also reached when bind_blocks never supplied a list.
    throw Exception("Block reference " + block_name + " not found");
}

void Insert_::draw(TCanvas& canvas, const matrix_4x4* handed, const projection& project) const
{
    // The reference's placement, chained with the enclosing matrix when there is one, becomes the
    // block's handed matrix, so placements compose level by level.
    matrix_4x4 combined = *ocs;
    if (handed)
        matrix_product(*ocs, *handed, combined);
    // Attributes are placed where the reference put them, so only the enclosing matrix applies.
    for (auto& a : attribs)
        a->draw(canvas, handed, project);
    // An unnamed reference draws only its attributes.
    if (!block_name.empty())
        find_block()->draw(canvas, &combined, project);
}

long Insert_::drawing_work() const
{
    // One point for the reference plus its attributes; the block's entities are charged by
    // block_visit when the block is visited.
    long work = 1;
    for (auto& a : attribs)
        work += a->drawing_work();
    return work;
}

void Insert_::count_contents() const
{
    if (!block_name.empty())
        find_block()->count_contents();
}

void Insert_::grow_extents(xyz_point& max, xyz_point& min, const matrix_4x4* placement) const
{
    for (auto& a : attribs)
        a->grow_extents(max, min, placement);
    // Uses the cached block rather than find_block, so an unbound or empty reference measures as
    // its insertion point and never throws.
    if (!block_ || block_->entities.empty()) {
        grow_point(max, min, placement, point);
        return;
    }
    matrix_4x4 combined = *ocs;
    if (placement)
        matrix_product(*ocs, *placement, combined);
    block_->grow_contents(max, min, &combined);
}

// --- Line_ ------------------------------------------------------------------------------------

Line_::Line_(const xyz_point& start, const xyz_point& end, int index) : end_point(end)
{
    // No extrusion is given, so setup_ocs is not called.
    point = start;
    set_color_index(index);
}

void Line_::draw(TCanvas& canvas, const matrix_4x4* handed, const projection& project) const
{
    const matrix_4x4* m = begin_draw(canvas, handed);
    TPoint a, b;
    project(point, m, a);
    project(end_point, m, b);
    canvas.MoveTo(a.X, a.Y);
    canvas.LineTo(b.X, b.Y);
}

void Line_::draw_vertex_marks(TCanvas& canvas, const matrix_4x4* handed, const projection& project) const
{
    const matrix_4x4* m = begin_draw(canvas, handed);
    TPoint a, b;
    project(point, m, a);
    project(end_point, m, b);
    x_mark(canvas, a);
    x_mark(canvas, b);
}

void Line_::translate(const xyz_point& v)
{
    point = xyz_plus(point, v);
    end_point = xyz_plus(end_point, v);
}

void Line_::snap_to_grid(int axes, double g)
{
    snap(point, axes, g);
    snap(end_point, axes, g);
}

double Line_::nearest_vertex_distance(const xyz_point& p) const
{
    return std::min(plan_distance_sq(point, p), plan_distance_sq(end_point, p));
}

xyz_point Line_::nearest_vertex(const xyz_point& p) const
{
    // Ties go to the start point.
    return plan_distance_sq(end_point, p) < plan_distance_sq(point, p) ? end_point : point;
}

void Line_::grow_extents(xyz_point& max, xyz_point& min, const matrix_4x4* placement) const
{
    grow_point(max, min, placement, point);
    grow_point(max, min, placement, end_point);
}

bool Line_::replace_vertex(const xyz_point& old_point, const xyz_point& new_point)
{
    // Only the first matching end changes, so a line whose ends coincide keeps its end point.
    if (same_xyz(point, old_point))
        point = new_point;
    else if (same_xyz(end_point, old_point))
        end_point = new_point;
    else
        return false;
    return true;
}

// --- Circle_, Arc_ ----------------------------------------------------------------------------

Circle_::Circle_(const xyz_point& e, const xyz_point& centre, double r, int index) : radius(r)
{
    point = centre;
    set_color_index(index);
    setup_ocs(e);
}

// The box of a circle of radius r about the world point c, and whether it is more than a pixel.
static bool circle_box(const xyz_point& c, double r, const projection& project, TPoint& p1, TPoint& p2)
{
    project(xyz_point{c.x - r, c.y - r, c.z - r}, nullptr, p1);
    project(xyz_point{c.x + r, c.y + r, c.z + r}, nullptr, p2);
    // The test expects p2's row to be above p1's (a smaller Y); the box counts only when it spans
    // more than one pixel both ways.
    return p1.X + 1 < p2.X && p2.Y + 1 < p1.Y;
}

void Circle_::draw(TCanvas& canvas, const matrix_4x4* handed, const projection& project) const
{
    const matrix_4x4* m = begin_draw(canvas, handed);
    const plan_map pm = plan_of(m);
    // A non-conformal map turns the circle into an ellipse, so the circle is drawn as a 72-sided
    // polygon.
    if (!pm.conformal) {
        std::vector<TPoint>& pix = pixel_buffer();
        pix.clear();
        walk_arc(point, radius, 0, 2 * pi, 72, [&](const xyz_point& q) {
            TPoint p;
            project(q, m, p);
            pix.push_back(p);
        });
        // The full-turn walk ends on its first point, and the polygon closes itself anyway.
        pix.pop_back();
        canvas.Polygon(pix.data(), int(pix.size()));
        return;
    }
    // Otherwise the centre is placed and the radius scaled by pm.scale, and the box is then
    // projected without a matrix.
    const xyz_point c = place(m, point);
    TPoint p1, p2;
    if (circle_box(c, radius * pm.scale, project, p1, p2))
        canvas.Ellipse(p1.X, p2.Y, p2.X, p1.Y);
    else
        canvas.SetPixel(p1.X, p1.Y, canvas.Pen().Color());
}

void Circle_::grow_extents(xyz_point& max, xyz_point& min, const matrix_4x4* placement) const
{
    const matrix_4x4* m = matrix_chain(ocs.get(), placement);
    // Without a matrix, the plan box of the circle is exact.
    if (!m) {
        raise_max(max, xyz_plus(point, xyz_point{radius, radius, 0}));
        lower_min(min, xyz_minus(point, xyz_point{radius, radius, 0}));
        return;
    }
    matrix_4x4 own = *m;
    // Under a matrix the circle is sampled at 72 points, so the box can fall slightly inside the
    // true ellipse.
    walk_arc(point, radius, 0, 2 * pi, 72, [&](const xyz_point& q) { grow_point(max, min, &own, q); });
}

// A point on the boundary counts as inside; the stored centre is used, without placement.
bool Circle_::contains_point(const xyz_point& p) const { return plan_distance(point, p) <= radius; }

Arc_::Arc_(const xyz_point& e, const xyz_point& centre, double r, double a, double b, int index)
{
    point = centre;
    radius = r;
    // The reduced degrees are kept for the quadrant walk in grow_extents, and the radians for
    // drawing.
    start_degrees_ = reduce_degrees(a);
    end_degrees_ = reduce_degrees(b);
    start_angle = start_degrees_ * pi / 180.0;
    end_angle = end_degrees_ * pi / 180.0;
    set_color_index(index);
    setup_ocs(e);
}

void Arc_::draw(TCanvas& canvas, const matrix_4x4* handed, const projection& project) const
{
    const matrix_4x4* m = begin_draw(canvas, handed);
    const plan_map pm = plan_of(m);
    // As in Circle_::draw, a non-conformal map draws the arc as sampled points, here as an open
    // polyline from start to end.
    if (!pm.conformal) {
        std::vector<TPoint>& pix = pixel_buffer();
        pix.clear();
        walk_arc(point, radius, start_angle, end_angle, 72, [&](const xyz_point& q) {
            TPoint p;
            project(q, m, p);
            pix.push_back(p);
        });
        canvas.Polyline(pix.data(), int(pix.size()));
        return;
    }
    const xyz_point c = place(m, point);
    xyz_point s = place(m, xyz_point{point.x + radius * std::cos(start_angle), point.y + radius * std::sin(start_angle),
                                     point.z + radius});
    xyz_point e = place(
        m, xyz_point{point.x + radius * std::cos(end_angle), point.y + radius * std::sin(end_angle), point.z + radius});
    // A mirror turns the arc's direction: counter-clockwise from the end's image to the start's.
    if (pm.det < 0)
        std::swap(s, e);
    TPoint p1, p2, ps, pe;
    // The canvas Arc takes the circle's box and two points on the rays through the arc's ends.
    if (circle_box(c, radius * pm.scale, project, p1, p2)) {
        project(s, nullptr, ps);
        project(e, nullptr, pe);
        canvas.Arc(p1.X, p2.Y, p2.X, p1.Y, ps.X, ps.Y, pe.X, pe.Y);
    } else {
        canvas.SetPixel(p1.X, p1.Y, canvas.Pen().Color());
    }
}

void Arc_::grow_extents(xyz_point& max, xyz_point& min, const matrix_4x4* placement) const
{
    const matrix_4x4* m = matrix_chain(ocs.get(), placement);
    // Under a matrix the arc is sampled as in draw.
    if (m) {
        matrix_4x4 own = *m;
        walk_arc(point, radius, start_angle, end_angle, 72, [&](const xyz_point& q) { grow_point(max, min, &own, q); });
        return;
    }
    const xyz_point s{point.x + radius * std::cos(start_angle), point.y + radius * std::sin(start_angle), 0};
    const xyz_point e{point.x + radius * std::cos(end_angle), point.y + radius * std::sin(end_angle), 0};
    grow_point(max, min, nullptr, s);
    grow_point(max, min, nullptr, e);
    // Every quadrant point the arc passes, walked in steps of 90 degrees.
    int t = ((int(end_degrees_) + 89) / 90) * 90;
    // t is the end rounded up to a multiple of 90, and u is the first multiple of 90 above the
    // start. For an arc from 30 to 200 degrees, t = 270 and u = 90, so 90 and 180 are added; from
    // 350 to 10, u wraps to 0 and t = 90, so 0 is added.
    int u = ((int(start_degrees_) + 90) / 90) * 90;
    if (t == 360)
        t = 0;
    if (u == 360)
        u = 0;
    while (u != t) {
        const double r = u * pi / 180.0;
        grow_point(max, min, nullptr, xyz_point{point.x + radius * std::cos(r), point.y + radius * std::sin(r), 0});
        u += 90;
        if (u == 360)
            u = 0;
    }
}

// --- Polyline_ and its kinds ------------------------------------------------------------------

Polyline_::Polyline_(const xyz_point& e, bool c, int index, const xyz_point* points, int count)
    : closed(c), vertices(points, points + count)
{
    // An open polyline whose last vertex repeats its first is stored closed without the repeat:
    // four points that end where they began become a closed triangle.
    if (!closed && vertices.size() > 0 && same_xyz(vertices.front(), vertices.back())) {
        closed = true;
        vertices.pop_back();
    }
    set_color_index(index);
    setup_ocs(e);
}

// Used by the meshes: no closing check and no placement.
Polyline_::Polyline_(int index, const xyz_point* points, int count) : vertices(points, points + count)
{
    set_color_index(index);
}

// Fills the shared pixel buffer with one pixel per vertex; the returned reference stays valid only
// until the next entity drawing that uses the buffer.
const std::vector<TPoint>& Polyline_::project_vertices(const matrix_4x4* m, const projection& project) const
{
    std::vector<TPoint>& pix = pixel_buffer();
    pix.resize(vertices.size());
    for (size_t i = 0; i < vertices.size(); ++i)
        project(vertices[i], m, pix[i]);
    return pix;
}

void Polyline_::draw(TCanvas& canvas, const matrix_4x4* handed, const projection& project) const
{
    const matrix_4x4* m = begin_draw(canvas, handed);
    if (vertices.empty())
        return;
    const std::vector<TPoint>& pix = project_vertices(m, project);
    if (closed)
        canvas.Polygon(pix.data(), int(pix.size()));
    else
        canvas.Polyline(pix.data(), int(pix.size()));
}

void Polyline_::draw_vertex_marks(TCanvas& canvas, const matrix_4x4* handed, const projection& project) const
{
    const matrix_4x4* m = begin_draw(canvas, handed);
    for (const xyz_point& v : vertices) {
        TPoint p;
        project(v, m, p);
        x_mark(canvas, p);
    }
}

void Polyline_::translate(const xyz_point& v)
{
    for (xyz_point& p : vertices)
        p = xyz_plus(p, v);
}

void Polyline_::snap_to_grid(int axes, double g)
{
    for (xyz_point& v : vertices)
        snap(v, axes, g);
}

double Polyline_::nearest_vertex_distance(const xyz_point& p) const
{
    // With no vertices the result is 1e10.
    double best = 1e10;
    for (const xyz_point& v : vertices)
        best = std::min(best, plan_distance_sq(v, p));
    return best;
}

xyz_point Polyline_::nearest_vertex(const xyz_point& p) const
{
    double best = 1e10;
    // With no vertices, or none nearer than the 1e10 start, the far point (1e9, 1e9, 1e9) is
    // returned; on ties the first vertex wins.
    xyz_point at{1e9, 1e9, 1e9};
    for (const xyz_point& v : vertices)
        if (plan_distance_sq(v, p) < best) {
            best = plan_distance_sq(v, p);
            at = v;
        }
    return at;
}

void Polyline_::grow_extents(xyz_point& max, xyz_point& min, const matrix_4x4* placement) const
{
    matrix_4x4 own;
    const matrix_4x4* m = keep(matrix_chain(ocs.get(), placement), own);
    for (const xyz_point& v : vertices)
        grow_point(max, min, m, v);
}

bool Polyline_::contains_point(const xyz_point& p) const
{
    // Only a closed polyline has an inside.
    if (!closed)
        return false;
    bool inside = false;
    // Even-odd crossing test on x and y only; j trails i, so the first edge joins the last vertex
    // to the first. The straddle test guarantees that a.y differs from b.y before the division.
    // With no vertices the loop never runs and the result is false.
    for (size_t i = 0, j = vertices.size() - 1; i < vertices.size(); j = i++) {
        const xyz_point &a = vertices[i], &b = vertices[j];
        if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x)
            inside = !inside;
    }
    return inside;
}

bool Polyline_::replace_vertex(const xyz_point& old_point, const xyz_point& new_point)
{
    // Only the first matching vertex is moved.
    for (xyz_point& v : vertices)
        if (same_xyz(v, old_point)) {
            v = new_point;
            return true;
        }
    return false;
}

// Passed in as already closed, so a last corner equal to the first is kept; the extrusion is the
// world z axis.
Face3D_::Face3D_(int count, const xyz_point* corners, int index) : Polyline_(wcs_z_axis, true, index, corners, count) {}

Solid_::Solid_(const xyz_point& e, int count, const xyz_point* corners, int index, double t)
    : Face3D_(count, corners, index), thickness(t)
{
    // Replaces the world-axis placement from Face3D_ with one for the solid's own extrusion; the
    // thickness is only stored.
    setup_ocs(e);
}

// Bit 1 of flags closes the mesh in the m direction, and bit 32 closes it in the n direction.
Polygon_mesh_::Polygon_mesh_(int count, int m_, int n_, const xyz_point* points, int flags, int index)
    : Polyline_(index, points, count), m(m_), n(n_), closed_m((flags & 1) != 0), closed_n((flags & 32) != 0)
{
}

void Polygon_mesh_::draw(TCanvas& canvas, const matrix_4x4* handed, const projection& project) const
{
    const matrix_4x4* mx = begin_draw(canvas, handed);
    // The vertices form m rows of n. The product is taken in 64 bits so that large counts cannot
    // overflow, and a mismatch draws nothing.
    if (int64_t(m) * n != int64_t(vertices.size()) || m < 1 || n < 1)
        return;
    const std::vector<TPoint>& pix = project_vertices(mx, project);
    // Row i holds vertices i*n to i*n+n-1. With m = 2 and n = 3 the rows are 0-2 and 3-5, and the
    // columns join 0-3, 1-4 and 2-5.
    for (int i = 0; i < m; ++i) {
        const TPoint* row = pix.data() + size_t(i) * size_t(n);
        if (closed_n)
            canvas.Polygon(row, n);
        else
            canvas.Polyline(row, n);
    }
    for (int j = 0; j < n; ++j) {
        canvas.MoveTo(pix[size_t(j)].X, pix[size_t(j)].Y);
        for (int i = 1; i < m; ++i) {
            const TPoint& p = pix[size_t(i) * size_t(n) + size_t(j)];
            canvas.LineTo(p.X, p.Y);
        }
        // Closing in m returns each column to its first vertex.
        if (closed_m)
            canvas.LineTo(pix[size_t(j)].X, pix[size_t(j)].Y);
    }
}

// Each face holds up to four vertex indices.
Polyface_mesh_::Polyface_mesh_(int vertex_count, int face_count, const xyz_point* points, const std::array<int, 4>* f,
                               int index)
    : Polyline_(index, points, vertex_count), faces(f, f + face_count)
{
}

void Polyface_mesh_::draw(TCanvas& canvas, const matrix_4x4* handed, const projection& project) const
{
    const matrix_4x4* m = begin_draw(canvas, handed);
    const int count = int(vertices.size());
    for (const auto& face : faces) {
        TPoint pix[4];
        int k = 0;
        bool valid = true;
        // A negative index ends the face early, so [0, 1, 2, -1] is a triangle, and a face that
        // starts with a negative index has no corners and is skipped.
        for (; k < 4 && face[size_t(k)] >= 0; ++k) {
            // A corner outside the mesh's vertices spoils the face: it is left out.
            if (face[size_t(k)] >= count) {
                valid = false;
                break;
            }
            // The index here is non-negative and below count.
            project(vertices[size_t(face[size_t(k)])], m, pix[k]);
        }
        if (valid && k > 0)
            canvas.Polygon(pix, k);
    }
}
