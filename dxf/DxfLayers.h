#pragma once
// The structure above the entities: a loaded drawing is a list of layers, and a layer sorts its
// entities into one entity list for each entity class that occurs on it.

#include "dxf/DxfEntities.h"

#include <memory>
#include <string>
#include <vector>

class TCanvas;
class TStringList;
class DXF_Layer;
struct dxf_quiet_read;

class Entity_List {
public:
    explicit Entity_List(const std::string& name) : name(name) {}
    void add(std::unique_ptr<DXF_Entity> entity) { entities.push_back(std::move(entity)); }
    int count() const { return int(entities.size()); }
    void draw_all(TCanvas& canvas, const matrix_4x4* m, const projection& project) const;
    void grow_extents(xyz_point& max, xyz_point& min) const;

    std::string name;
    DXF_Layer* layer = nullptr;
    std::vector<std::unique_ptr<DXF_Entity>> entities;
};

class DXF_Layer {
public:
    explicit DXF_Layer(const std::string& name) : name(name) {}
    ~DXF_Layer();
    // Files the entity in the list of its class; an entity coloured by block or by layer (0 or
    // 256) takes the layer's colour.
    void add_entity(std::unique_ptr<DXF_Entity> entity);
    int list_count() const { return int(list_names.size()); }
    void grow_extents(xyz_point& max, xyz_point& min) const;

    std::string name;
    int colour_index = 0;
    std::vector<std::string> list_names;
    std::vector<std::unique_ptr<Entity_List>> entity_lists;
};

// One line of a drawing's outline: the text and the layer or entity list it stands for.
struct outline_line {
    std::string text;
    DXF_Layer* layer = nullptr;
    Entity_List* list = nullptr;
};

// True while a DXF_Object is loading a file (only one load runs at a time).
bool dxf_load_running();

// A load under way on the user-interface thread, for its lifetime: dxf_load_running() is true
// and DxfIdle 0, and both come back on every way out. EInvalidOperation when a load runs already.
class dxf_running_load {
public:
    dxf_running_load();
    ~dxf_running_load();
    dxf_running_load(const dxf_running_load&) = delete;
    dxf_running_load& operator=(const dxf_running_load&) = delete;
};

class DXF_Object {
public:
    // Loads a file, publishing DxfIdle around the load (restored on every way out). skipped
    // receives the names of what the reader skipped (nullptr: none). Errors the reader does not
    // report itself (the file cannot be opened or read) pass to the caller; so does
    // EInvalidOperation when another load is under way.
    DXF_Object(const std::string& path, TStringList* skipped);
    // Reads the file quietly (see dxf_quiet_read), leaving DxfIdle, DxfProgress and the mark
    // of the running load alone: dxf_read_handover when the read needs the user.
    DXF_Object(const std::string& path, TStringList* skipped, dxf_quiet_read& quiet);
    ~DXF_Object();

    int layer_count() const { return int(layers.size()); }
    xyz_point max_extents() const { return maximum; }
    xyz_point min_extents() const { return minimum; }
    // Removes empty entity lists, then layers left without lists.
    void drop_empty();
    // The file name, each layer after two blanks and each of its lists after four.
    void list_contents(std::vector<outline_line>& lines) const;

    std::string file_name;
    // Where the drawing's entities live; it goes after them.
    std::unique_ptr<entity_store> store = std::make_unique<entity_store>();
    std::vector<std::unique_ptr<DXF_Layer>> layers;
    xyz_point maximum, minimum;

private:
    void read(const std::string& path, TStringList* skipped, dxf_quiet_read* quiet);
};
