// The entity level of the reader: the groups of one entity read into a scratch record, the
// builder chosen by the entity's name, and the entities made from the records.

#include "dxf/DxfLayers.h"
#include "dxf/DxfReader.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Message thrown by read_insert when an INSERT names a block and no block list exists, or when
// binding to the blocks raises an Exception.
const char* const cannot_reference =
    "Cannot reference an undefined BLOCK\r\n\r\n(File may not have been saved with BLOCKs)\r\n";

// A face corner as stored: the absolute vertex number minus 1, so 0 (or a missing group)
// gives -1, which ends the face's corners.
int face_corner(int v) { return int(std::llabs(static_cast<long long>(v)) - 1); }

} // namespace

// Reads groups into the record until the next 0 group. A later group with the same code overwrites
// an earlier one, and unknown codes are ignored. A negative code makes the record fail.
bool DXF_Reader::read_entity_record(abstract_entity& r)
{
    for (;;) {
        const int code = read_group_code();
        if (code < 0)
            return false;
        switch (code) {
        // The 0 group starts the next entity, so it is left marked as pushed back rather than
        // consumed here.
        case 0: pushed_back_ = true; goto done;
        case 10: r.p1.x = real_value(); break;
        case 20: r.p1.y = real_value(); break;
        case 30: r.p1.z = real_value(); break;
        case 11: r.p2.x = real_value(); break;
        case 21: r.p2.y = real_value(); break;
        case 31: r.p2.z = real_value(); break;
        case 12: r.p3.x = real_value(); break;
        case 22: r.p3.y = real_value(); break;
        case 32: r.p3.z = real_value(); break;
        case 13: r.p4.x = real_value(); break;
        case 23: r.p4.y = real_value(); break;
        case 33: r.p4.z = real_value(); break;
        case 40: r.height = real_value(); break;
        case 50: r.angle1 = real_value(); break;
        case 51: r.angle2 = real_value(); break;
        case 41: r.scale.x = real_value(); break;
        case 42: r.scale.y = real_value(); break;
        case 43: r.scale.z = real_value(); break;
        case 39: r.thickness = real_value(); break;
        case 38: r.elevation = real_value(); break;
        case 62: r.colour = integer_value(); break;
        case 70: r.flags = integer_value(); break;
        case 71: r.i71 = integer_value(); break;
        case 72: r.i72 = integer_value(); break;
        case 73: r.i73 = integer_value(); break;
        case 74: r.i74 = integer_value(); break;
        case 66: r.follow = integer_value(); break;
        case 2: r.name = current(); break;
        case 1: r.text = current(); break;
        case 3: r.prompt = current(); break;
        case 8: r.layer = current(); break;
        case 210: r.extrusion.x = real_value(); break;
        case 220: r.extrusion.y = real_value(); break;
        case 230: r.extrusion.z = real_value(); break;
        default: break;
        }
    }
done:
    // An extrusion without direction (or too large to measure) cannot place the entity.
    const xyz_point& e = r.extrusion;
    const double len = std::sqrt(e.x * e.x + e.y * e.y + e.z * e.z);
    // A length that is zero, NaN (the negated comparison catches it) or infinite rejects the
    // record. Otherwise the extrusion is stored as a unit vector.
    if (!(len > 0) || !std::isfinite(len))
        return false;
    r.extrusion = normalise_xyz(e);
    return true;
}

abstract_entity* DXF_Reader::new_entity_record(abstract_entity& record)
{
    // Resetting first keeps fields of a previous entity from leaking into this one when the new
    // entity lacks those groups.
    record = abstract_entity();
    if (!read_entity_record(record))
        return nullptr;
    // The layer is resolved only after the record is read whole, because the 8 group may come
    // anywhere among the entity's groups.
    record.layer_number = layer_index(record.layer);
    return &record;
}

// Exact, case-sensitive linear search. An unknown name appends a new layer, so every record gets a
// valid index. For example, with layers "0" and "WALLS", "DOORS" becomes index 2.
int DXF_Reader::layer_index(const std::string& name)
{
    for (size_t i = 0; i < layers_.size(); ++i)
        if (layers_[i]->name == name)
            return int(i);
    layers_.push_back(std::make_unique<DXF_Layer>(name));
    return int(layers_.size() - 1);
}

std::unique_ptr<DXF_Entity> DXF_Reader::read_entity(const std::string& name, const char* terminator, bool& ended,
                                                    int& layer)
{
    // Only these names build entities. INSERT and POLYLINE have their own readers because they
    // read following sub-entities; all the others go through read_simple_entity.
    static const char* const builders[] = {"POINT", "INSERT", "TEXT", "LINE",   "POLYLINE", "3DFACE",
                                           "SOLID", "CIRCLE", "ARC",  "ATTDEF", "ATTRIB"};
    ended = false;
    std::unique_ptr<DXF_Entity> entity;
    for (const char* b : builders) {
        if (name != b)
            continue;
        bool ok;
        if (std::strcmp(b, "INSERT") == 0)
            ok = read_insert(entity, layer);
        else if (std::strcmp(b, "POLYLINE") == 0)
            ok = read_polyline(entity, layer);
        else
            ok = read_simple_entity(b, entity, layer);
        // Any builder that fails turns into an exception carrying the current line count, so a
        // broken entity never comes back as an empty result.
        if (!ok)
            throw DXF_read_exception("Error reading " + name + " entity", line_count_);
        return entity;
    }
    // A name outside the table is either the section's terminator, which sets ended, or an entity
    // to skip. Either way entity stays empty and layer is untouched.
    if (name == terminator)
        ended = true;
    else
        skip(name);
    return entity;
}

bool DXF_Reader::read_simple_entity(const char* name, std::unique_ptr<DXF_Entity>& entity, int& layer)
{
    abstract_entity r_record;
    auto* r = new_entity_record(r_record);
    if (!r)
        return false;
    layer = r->layer_number;
    // The last branch takes ATTRIB, the only table name left once every other one has been tested.
    auto is = [name](const char* kind) { return std::strcmp(name, kind) == 0; };
    if (is("LINE")) {
        entity = make<Line_>(r->p1, r->p2, r->colour);
    } else if (is("POINT")) {
        entity = make<Point_>(r->extrusion, r->p1, r->colour);
    } else if (is("TEXT")) {
        entity = make<Text_>(r->extrusion, r->p1, r->p2, r->text, r->height, r->colour, r->i72);
    } else if (is("3DFACE")) {
        const xyz_point corners[4] = {r->p1, r->p2, r->p3, r->p4};
        // Equal third and fourth corners make a triangle, so only the first three of the four
        // corners are used.
        entity = make<Face3D_>(same_xyz(r->p3, r->p4) ? 3 : 4, corners, r->colour);
    } else if (is("SOLID")) {
        // A SOLID's corners run 1, 2, 4, 3 around its outline (the third and fourth corners
        // are given crosswise).
        const xyz_point corners[4] = {r->p1, r->p2, r->p4, r->p3};
        const xyz_point three[3] = {r->p1, r->p2, r->p3};
        // A triangular SOLID keeps its corners in the given order; only the four-corner form needs
        // the crosswise swap.
        if (same_xyz(r->p3, r->p4))
            entity = make<Solid_>(r->extrusion, 3, three, r->colour, r->thickness);
        else
            entity = make<Solid_>(r->extrusion, 4, corners, r->colour, r->thickness);
    } else if (is("CIRCLE")) {
        entity = make<Circle_>(r->extrusion, r->p1, r->height, r->colour);
    } else if (is("ARC")) {
        entity = make<Arc_>(r->extrusion, r->p1, r->height, r->angle1, r->angle2, r->colour);
    } else if (is("ATTDEF")) {
        entity = make<Attdef_>(r->extrusion, r->p1, r->p2, r->name, r->text, r->prompt, r->flags, r->i72, r->height,
                               r->colour);
    } else {
        entity = make<Attrib_>(r->extrusion, r->p1, r->p2, r->name, r->text, r->flags, r->i72, r->height, r->colour);
    }
    return true;
}

// Searches layers in order and returns the first entity list named "Block_", or nullptr if there
// is none.
Entity_List* DXF_Reader::find_block_list() const
{
    for (auto& layer : layers_)
        for (auto& list : layer->entity_lists)
            if (list->name == "Block_")
                return list.get();
    return nullptr;
}

bool DXF_Reader::read_insert(std::unique_ptr<DXF_Entity>& entity, int& layer)
{
    abstract_entity r_record;
    auto* r = new_entity_record(r_record);
    if (!r)
        return false;
    layer = r->layer_number;
    std::vector<std::unique_ptr<Attrib_>> attribs;
    bool failed = false;
    // With follow set to 1, 0 groups are read until SEQEND. A group code other than 0, or an
    // ATTRIB record that fails, ends the loop as a failure.
    if (r->follow == 1) {
        for (;;) {
            const int code = read_group_code();
            if (code != 0) {
                failed = true;
                break;
            }
            if (current_is("SEQEND"))
                break;
            if (!current_is("ATTRIB"))
                continue;
            abstract_entity a_record;
            auto* a = new_entity_record(a_record);
            if (!a) {
                failed = true;
                break;
            }
            attribs.push_back(
                make<Attrib_>(a->extrusion, a->p1, a->p2, a->name, a->text, a->flags, a->i72, a->height, a->colour));
        }
    }
    xyz_point scale = r->scale;
    // A zero factor counts as 1, so a scale of (2, 0, 0) becomes (2, 1, 1).
    for (double* f : {&scale.x, &scale.y, &scale.z})
        if (*f == 0)
            *f = 1.0;
    auto insert = make<Insert_>(r->extrusion, r->name, std::move(attribs), r->colour, r->angle1, scale, r->p1);
    Entity_List* blocks = find_block_list();
    // A named block needs a block list. A binding error is reported with the block message, and it
    // is thrown before a failed attribute sequence is reported.
    if (!insert->block_name.empty()) {
        if (!blocks)
            throw DXF_read_exception(cannot_reference, line_count_);
        try {
            insert->bind_blocks(blocks);
        } catch (const Exception&) {
            throw DXF_read_exception(cannot_reference, line_count_);
        }
    } else {
        insert->bind_blocks(blocks);
    }
    // The insert is built and bound even when its attributes failed, but it is then discarded and
    // the read fails.
    if (failed)
        return false;
    entity = std::move(insert);
    return true;
}

bool DXF_Reader::read_polyline(std::unique_ptr<DXF_Entity>& entity, int& layer)
{
    abstract_entity r_record;
    auto* r = new_entity_record(r_record);
    if (!r)
        return false;
    layer = r->layer_number;
    // Flag 16 (mesh) wins over 64 (polyface) when both are set.
    enum { plain, mesh, polyface } kind = plain;
    if (r->flags & 16)
        kind = mesh;
    else if (r->flags & 64)
        kind = polyface;
    // The stores are reader members reused by every polyline, so they are emptied before each one.
    point_store_.clear();
    face_store_.clear();
    // Counts every VERTEX record, including polyface face records; the mesh size check compares
    // against this count.
    int64_t vertex_records = 0;
    for (;;) {
        const int code = read_group_code();
        if (code < 0)
            return false;
        if (code == 0 && current_is("VERTEX")) {
            abstract_entity v_record;
            auto* v = new_entity_record(v_record);
            if (!v)
                return false;
            ++vertex_records;
            bool store = false;
            switch (kind) {
            case plain: store = true; break;
            // Every mesh vertex must carry flag 64, or the whole polyline fails.
            case mesh:
                if (!(v->flags & 64))
                    return false;
                store = true;
                break;
            case polyface:
                // Both 64 and 128 mark a position vertex; 128 alone marks a face record; anything
                // else fails the polyline.
                if ((v->flags & 192) == 192) {
                    store = true;
                } else if (v->flags & 128) {
                    // Faces beyond the store's size are left out.
                    if (int(face_store_.size()) < max_faces)
                        face_store_.push_back(
                            {face_corner(v->i71), face_corner(v->i72), face_corner(v->i73), face_corner(v->i74)});
                } else {
                    return false;
                }
                break;
            }
            if (store) {
                // Exceeding max_vertices throws instead of returning false, naming the limit in
                // the message.
                if (int(point_store_.size()) >= max_vertices)
                    throw DXF_read_exception(
                        "Polyline contained more than " + std::to_string(max_vertices) + " vertices", line_count_);
                point_store_.push_back(v->p1);
            }
        }
        // SEQEND ends the vertex list; clearing pushed_back_ consumes its 0 group.
        if (current_is("SEQEND")) {
            pushed_back_ = false;
            break;
        }
    }
    const int count = int(point_store_.size());
    switch (kind) {
    case plain:
        // A plain polyline without vertices fails. Flag bit 1 makes it closed.
        if (count == 0)
            return false;
        entity = make<Polyline_>(r->extrusion, (r->flags & 1) != 0, r->colour, point_store_.data(), count);
        break;
    case mesh: {
        // The sizes in 64 bits, each at least 1, and all vertices present, or the mesh is left out.
        const int64_t m = r->i71, n = r->i72;
        // For example, i71 = 3 and i72 = 4 need exactly 12 vertex records. A mismatch leaves
        // entity empty while the read still succeeds.
        if (m >= 1 && n >= 1 && m * n == vertex_records)
            entity = make<Polygon_mesh_>(count, int(m), int(n), point_store_.data(), r->flags, r->colour);
        break;
    }
    case polyface:
        entity =
            make<Polyface_mesh_>(count, int(face_store_.size()), point_store_.data(), face_store_.data(), r->colour);
        break;
    }
    return true;
}
