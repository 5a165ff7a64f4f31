#pragma once
// The drawing's content in memory: one class for each kind of entity the reader builds. An
// entity keeps its geometry in drawing units, its colour and the matrix that takes it from its
// object coordinates to world coordinates; it draws itself on any canvas through a projection
// that the caller supplies, grows extents and (block references) finds its block.

#include "dxf/DxfMaths.h"
#include "platform/base/Types.h"

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TCanvas;
class Entity_List;
class Block_;

// Maps a point, placed by a matrix (nil: none), to a pixel; the pixel is left alone when the
// point cannot be mapped.
using projection = std::function<void(const xyz_point& point, const matrix_4x4* matrix, TPoint& pixel)>;

// The matrix that takes an entity from its object coordinates to world coordinates, and the
// extrusion it was built from.
struct entity_placement : matrix_4x4 {
    entity_placement(const matrix_4x4& m, const xyz_point& e) : matrix_4x4(m), extrusion(e) {}
    xyz_point extrusion;
};

// The thirteen colours of the colour numbers, taken modulo 13.
TColor dxf_colour(int index);

// Where the entities of one drawing live: large blocks mapped straight from memory, in huge
// pages where they are offered, and handed out one after the other, all given back at once when
// the store goes. A drawing of a few hundred thousand lines then costs neither a heap call per
// entity nor a page fault per few dozen of them. The store must outlive every entity made in it.
class entity_store {
public:
    entity_store() = default;
    ~entity_store();
    entity_store(const entity_store&) = delete;
    entity_store& operator=(const entity_store&) = delete;
    // size bytes aligned for any entity (std::bad_alloc when memory runs out).
    void* allocate(size_t size);

private:
    struct block {
        void* start;
        size_t size;
    };
    std::vector<block> blocks_;
    char* next_ = nullptr;
    char* end_ = nullptr;
};

class DXF_Entity {
public:
    virtual ~DXF_Entity() = default;
    // An entity comes from the ordinary heap (new T), or from a drawing's store
    // (new (store) T); delete gives each back where it came from, and a store's entities
    // with the store.
    static void* operator new(size_t size);
    static void* operator new(size_t size, entity_store& store);
    static void operator delete(void* p) noexcept;
    static void operator delete(void* p, entity_store& store) noexcept;
    DXF_Entity(const DXF_Entity&) = delete;
    DXF_Entity& operator=(const DXF_Entity&) = delete;

    // The class's name ("Line_"), which also names the entity list it is filed in.
    virtual const char* class_name() const = 0;

    // Keeps the extrusion and builds the object-to-world matrix by the arbitrary-axis rule.
    virtual void setup_ocs(const xyz_point& extrusion);
    virtual void bind_blocks(Entity_List* blocks) {}
    // Draws with the matrix handed down by an enclosing block reference (nil: none).
    virtual void draw(TCanvas& canvas, const matrix_4x4* handed, const projection& project) const = 0;
    virtual void draw_vertex_marks(TCanvas& canvas, const matrix_4x4* handed, const projection& project) const {}
    void set_color_index(int index);
    void set_color(TColor c);
    virtual void translate(const xyz_point& v) {}
    // Each chosen coordinate (axes: 1 x, 2 y, 4 z) to the nearest multiple of 1 / steps_per_unit.
    virtual void snap_to_grid(int axes, double steps_per_unit) {}
    virtual int point_count() const { return 1; }
    // What drawing the entity costs, in the budget's points: its points, and for a text one
    // for each character it shows, as each character is measured and drawn.
    virtual long drawing_work() const { return std::max(point_count(), 0); }
    virtual int line_count() const { return 0; }
    virtual int open_polyline_count() const { return 0; }
    virtual int closed_polyline_count() const { return 0; }
    // The DXF name of the kind ("LINE").
    virtual std::string dxf_type_name() const;
    // Feeds the entity's points, placed by its own matrix and then by placement (nil: none),
    // to raise_max and lower_min.
    virtual void grow_extents(xyz_point& max, xyz_point& min, const matrix_4x4* placement) const = 0;
    // The smallest plan distance squared from a vertex to p, and that vertex.
    virtual double nearest_vertex_distance(const xyz_point& p) const { return 1e9; }
    virtual xyz_point nearest_vertex(const xyz_point& p) const { return xyz_point{1e9, 1e9, 1e9}; }
    virtual bool contains_point(const xyz_point& p) const { return false; }
    virtual bool replace_vertex(const xyz_point& old_point, const xyz_point& new_point) { return false; }

    // The extrusion the entity was placed by: the world Z axis for an entity without a matrix.
    xyz_point extrusion() const { return ocs ? ocs->extrusion : wcs_z_axis; }

    TColor colour = 0;
    int colour_index = 0;
    // nil: the entity lies in world coordinates. The extrusion is kept beside the matrix, as
    // only a placed entity has one of its own: a drawing of lines carries none of them.
    std::unique_ptr<entity_placement> ocs;

protected:
    DXF_Entity() = default;
    // Sets the pen colour when it differs and gives the matrix that places the entity.
    const matrix_4x4* begin_draw(TCanvas& canvas, const matrix_4x4* handed) const;
};

// One pass over a whole drawing: drawing it, measuring it, or counting what its block references
// bring in while it is read. The entities that block references bring in during one pass share
// one budget, however many references the drawing has; references past it are not followed. A
// block reached outside any pass counts as a pass of its own.
class drawing_pass {
public:
    drawing_pass();
    ~drawing_pass();
    drawing_pass(const drawing_pass&) = delete;
    drawing_pass& operator=(const drawing_pass&) = delete;
    // True once the references of the pass under way have brought in more than the budget.
    static bool spent();
    // The budget: points (a line counts two, a polyline its vertices, a text one more than its
    // characters) brought in by references.
    static long budget();
};

// A block definition: its entities are drawn with the base point moved to the origin.
class Block_ : public DXF_Entity {
public:
    Block_(const std::string& name, const xyz_point& base);
    const char* class_name() const override { return "Block_"; }
    void bind_blocks(Entity_List* blocks) override;
    void draw(TCanvas& canvas, const matrix_4x4* handed, const projection& project) const override;
    void draw_vertex_marks(TCanvas& canvas, const matrix_4x4* handed, const projection& project) const override;
    std::string dxf_type_name() const override { return "BLOCK"; }
    void grow_extents(xyz_point& max, xyz_point& min, const matrix_4x4* placement) const override {}
    // The extents of what the block shows when it is placed by placement.
    void grow_contents(xyz_point& max, xyz_point& min, const matrix_4x4* placement) const;
    // Walks what the block shows, as drawing it would, without drawing: it only spends the
    // budget of the pass under way.
    void count_contents() const;

    std::string name;
    xyz_point base;
    std::vector<std::unique_ptr<DXF_Entity>> entities;

private:
    friend class block_visit;
    mutable bool active_ = false; // being drawn, bound or measured: a reference to it is cut
    Entity_List* bound_to_ = nullptr;
};

class Point_ : public DXF_Entity {
public:
    Point_(const xyz_point& extrusion, const xyz_point& point, int colour_index);
    const char* class_name() const override { return "Point_"; }
    void draw(TCanvas& canvas, const matrix_4x4* handed, const projection& project) const override;
    void draw_vertex_marks(TCanvas& canvas, const matrix_4x4* handed, const projection& project) const override;
    void translate(const xyz_point& v) override;
    void snap_to_grid(int axes, double steps_per_unit) override;
    void grow_extents(xyz_point& max, xyz_point& min, const matrix_4x4* placement) const override;
    double nearest_vertex_distance(const xyz_point& p) const override;
    xyz_point nearest_vertex(const xyz_point& p) const override;
    bool replace_vertex(const xyz_point& old_point, const xyz_point& new_point) override;

    xyz_point point;

protected:
    Point_() = default;
};

class Text_ : public Point_ {
public:
    Text_(const xyz_point& extrusion, const xyz_point& insertion, const xyz_point& alignment, const std::string& text,
          double height, int colour_index, int justification);
    const char* class_name() const override { return "Text_"; }
    void draw(TCanvas& canvas, const matrix_4x4* handed, const projection& project) const override;
    long drawing_work() const override { return 1 + long(text.size()); }

    double height = 0;
    std::string text;
    xyz_point align_point;
    int justification = 0;

protected:
    Text_() = default;
    void draw_text(TCanvas& canvas, const std::string& shown, const matrix_4x4* handed,
                   const projection& project) const;
};

class Attrib_ : public Text_ {
public:
    Attrib_(const xyz_point& extrusion, const xyz_point& insertion, const xyz_point& alignment, const std::string& tag,
            const std::string& value, int flags, int justification, double height, int colour_index);
    const char* class_name() const override { return "Attrib_"; }
    void draw(TCanvas& canvas, const matrix_4x4* handed, const projection& project) const override;
    long drawing_work() const override { return 1 + (visible ? long(value.size()) : 0); }

    std::string value;
    bool visible = true;
};

class Attdef_ : public Attrib_ {
public:
    Attdef_(const xyz_point& extrusion, const xyz_point& insertion, const xyz_point& alignment, const std::string& tag,
            const std::string& default_value, const std::string& prompt, int flags, int justification, double height,
            int colour_index);
    const char* class_name() const override { return "Attdef_"; }
    void draw(TCanvas& canvas, const matrix_4x4* handed, const projection& project) const override {}
    long drawing_work() const override { return 1; }

    std::string prompt;
};

constexpr int max_attribs = 16;

class Insert_ : public Point_ {
public:
    // Raises Exception "This version only handles 16 ATTRIBs" for more attributes.
    Insert_(const xyz_point& extrusion, const std::string& block_name, std::vector<std::unique_ptr<Attrib_>> attribs,
            int colour_index, double rotation_degrees, const xyz_point& scale, const xyz_point& insertion);
    const char* class_name() const override { return "Insert_"; }
    void setup_ocs(const xyz_point& extrusion) override;
    void bind_blocks(Entity_List* blocks) override;
    void draw(TCanvas& canvas, const matrix_4x4* handed, const projection& project) const override;
    void grow_extents(xyz_point& max, xyz_point& min, const matrix_4x4* placement) const override;
    long drawing_work() const override;
    // Spends the budget of the pass under way on what drawing the reference would bring in.
    void count_contents() const;
    // The bound block, found by name in the block list when not yet bound. Raises Exception
    // "Block reference <name> not found".
    Block_* find_block() const;

    std::vector<std::unique_ptr<Attrib_>> attribs;
    std::string block_name;
    xyz_point scale{1, 1, 1};
    double rotation = 0; // radians

private:
    mutable Block_* block_ = nullptr;
    Entity_List* block_list_ = nullptr;
};

class Line_ : public Point_ {
public:
    Line_(const xyz_point& start, const xyz_point& end, int colour_index);
    const char* class_name() const override { return "Line_"; }
    void draw(TCanvas& canvas, const matrix_4x4* handed, const projection& project) const override;
    void draw_vertex_marks(TCanvas& canvas, const matrix_4x4* handed, const projection& project) const override;
    void translate(const xyz_point& v) override;
    void snap_to_grid(int axes, double steps_per_unit) override;
    int point_count() const override { return 2; }
    int line_count() const override { return 1; }
    void grow_extents(xyz_point& max, xyz_point& min, const matrix_4x4* placement) const override;
    double nearest_vertex_distance(const xyz_point& p) const override;
    xyz_point nearest_vertex(const xyz_point& p) const override;
    bool replace_vertex(const xyz_point& old_point, const xyz_point& new_point) override;

    xyz_point end_point;
};

class Circle_ : public Point_ {
public:
    Circle_(const xyz_point& extrusion, const xyz_point& centre, double radius, int colour_index);
    const char* class_name() const override { return "Circle_"; }
    void draw(TCanvas& canvas, const matrix_4x4* handed, const projection& project) const override;
    void grow_extents(xyz_point& max, xyz_point& min, const matrix_4x4* placement) const override;
    bool contains_point(const xyz_point& p) const override;

    double radius = 0;

protected:
    Circle_() = default;
};

class Arc_ : public Circle_ {
public:
    // Angles in degrees, brought into [0, 360).
    Arc_(const xyz_point& extrusion, const xyz_point& centre, double radius, double start_degrees, double end_degrees,
         int colour_index);
    const char* class_name() const override { return "Arc_"; }
    void draw(TCanvas& canvas, const matrix_4x4* handed, const projection& project) const override;
    void grow_extents(xyz_point& max, xyz_point& min, const matrix_4x4* placement) const override;
    bool contains_point(const xyz_point& p) const override { return false; }

    double start_angle = 0, end_angle = 0; // radians

private:
    double start_degrees_ = 0, end_degrees_ = 0;
};

class Polyline_ : public DXF_Entity {
public:
    // Copies the points; an open polyline whose last point equals its first is closed and
    // keeps one point fewer.
    Polyline_(const xyz_point& extrusion, bool closed, int colour_index, const xyz_point* points, int count);
    const char* class_name() const override { return "Polyline_"; }
    void draw(TCanvas& canvas, const matrix_4x4* handed, const projection& project) const override;
    void draw_vertex_marks(TCanvas& canvas, const matrix_4x4* handed, const projection& project) const override;
    void translate(const xyz_point& v) override;
    void snap_to_grid(int axes, double steps_per_unit) override;
    int point_count() const override { return int(vertices.size()); }
    int line_count() const override { return int(vertices.size()); }
    int open_polyline_count() const override { return closed ? 0 : 1; }
    int closed_polyline_count() const override { return closed ? 1 : 0; }
    std::string dxf_type_name() const override { return "POLYLINE"; }
    void grow_extents(xyz_point& max, xyz_point& min, const matrix_4x4* placement) const override;
    double nearest_vertex_distance(const xyz_point& p) const override;
    xyz_point nearest_vertex(const xyz_point& p) const override;
    bool contains_point(const xyz_point& p) const override;
    bool replace_vertex(const xyz_point& old_point, const xyz_point& new_point) override;

    bool closed = false;
    std::vector<xyz_point> vertices;

protected:
    // All points kept, no closing rule (meshes).
    Polyline_(int colour_index, const xyz_point* points, int count);
    // Projects every vertex into the shared pixel buffer.
    const std::vector<TPoint>& project_vertices(const matrix_4x4* m, const projection& project) const;
};

class Face3D_ : public Polyline_ {
public:
    Face3D_(int count, const xyz_point* corners, int colour_index);
    const char* class_name() const override { return "Face3D_"; }
    std::string dxf_type_name() const override { return "3DFACE"; }
};

class Solid_ : public Face3D_ {
public:
    Solid_(const xyz_point& extrusion, int count, const xyz_point* corners, int colour_index, double thickness);
    const char* class_name() const override { return "Solid_"; }
    std::string dxf_type_name() const override { return "SOLID"; }

    double thickness = 0;
};

class Polygon_mesh_ : public Polyline_ {
public:
    // count must equal m x n (both at least 1); flags bit 1 closes in M, bit 32 in N.
    Polygon_mesh_(int count, int m, int n, const xyz_point* points, int flags, int colour_index);
    const char* class_name() const override { return "Polygon_mesh_"; }
    void draw(TCanvas& canvas, const matrix_4x4* handed, const projection& project) const override;

    int m = 0, n = 0;
    bool closed_m = false, closed_n = false;
};

class Polyface_mesh_ : public Polyline_ {
public:
    // Corners are 0-based vertex numbers; -1 ends a face's corners.
    Polyface_mesh_(int vertex_count, int face_count, const xyz_point* points, const std::array<int, 4>* faces,
                   int colour_index);
    const char* class_name() const override { return "Polyface_mesh_"; }
    void draw(TCanvas& canvas, const matrix_4x4* handed, const projection& project) const override;

    std::vector<std::array<int, 4>> faces;
};
