/*
 * Files a loaded drawing's entities into layers and per-class entity lists, walks those lists to
 * draw them or grow extents, and keeps one flag for the whole process that marks a load in
 * progress. The reading constructor takes that mark with a local dxf_running_load, then read gives
 * a DXF_Reader the path, the skip list, this object's store and the quiet mode. It then takes the
 * reader's header extents and its layers. drop_empty and list_contents work on the layers that
 * result.
 */
#include "dxf/DxfLayers.h"

#include "dxf/DxfReader.h"
#include "platform/base/Exceptions.h"
#include "platform/ui/Dialogs.h"

void Entity_List::draw_all(TCanvas& canvas, const matrix_4x4* m, const projection& project) const
{
    for (auto& e : entities)
        e->draw(canvas, m, project);
}

void Entity_List::grow_extents(xyz_point& max, xyz_point& min) const
{
    // nullptr as placement: a top-level entity is placed by its own matrix alone.
    for (auto& e : entities)
        e->grow_extents(max, min, nullptr);
}

DXF_Layer::~DXF_Layer()
{
    while (!entity_lists.empty())
        entity_lists.pop_back();
}

void DXF_Layer::add_entity(std::unique_ptr<DXF_Entity> entity)
{
    // The class name picks the list. list_names and entity_lists are kept index-aligned, so the
    // name at i names the list at i, and the linear search finds an existing list or ends at
    // size() to make one.
    const std::string name = entity->class_name();
    size_t i = 0;
    while (i < list_names.size() && list_names[i] != name)
        ++i;
    if (i == list_names.size()) {
        auto list = std::make_unique<Entity_List>(name);
        list->layer = this;
        entity_lists.push_back(std::move(list));
        list_names.push_back(name);
        if (entity_lists.size() != list_names.size())
            throw Exception("Entity list ID mismatch");
    }
    // Colour "by block" (0) and "by layer" (256) take the layer's colour.
    if (entity->colour_index == 0 || entity->colour_index == 256)
        entity->set_color_index(colour_index);
    // i is either the index found or, after the push, the new last index, so it points at the
    // right list.
    entity_lists[i]->add(std::move(entity));
}

void DXF_Layer::grow_extents(xyz_point& max, xyz_point& min) const
{
    for (auto& list : entity_lists)
        list->grow_extents(max, min);
}

namespace {
// One load at a time in the process: the progress and the idle flag exist once.
bool load_running = false;
} // namespace

bool dxf_load_running() { return load_running; }

dxf_running_load::dxf_running_load()
{
    if (load_running)
        throw EInvalidOperation("A DXF file is already being read");
    // The flag is set before DxfIdle; the destructor undoes both, so a throw from a later step
    // still clears them.
    load_running = true;
    DxfIdle = 0;
}

dxf_running_load::~dxf_running_load()
{
    DxfIdle = -1;
    load_running = false;
}

DXF_Object::DXF_Object(const std::string& path, TStringList* skipped)
{
    // The guard lives until the constructor body ends, so the flag clears whether read returns or
    // throws.
    dxf_running_load running;
    DxfBlocksRead = 1;
    read(path, skipped, nullptr);
}

DXF_Object::DXF_Object(const std::string& path, TStringList* skipped, dxf_quiet_read& quiet)
{
    // Takes no running-load mark: nothing stops this from running during another load.
    read(path, skipped, &quiet);
}

void DXF_Object::read(const std::string& path, TStringList* skipped, dxf_quiet_read* quiet)
{
    DXF_Reader reader(path);
    reader.set_skip_list(skipped);
    // Entities come from this object's store; store is declared before layers, so it is destroyed
    // after the entities in them.
    reader.set_entity_store(store.get());
    reader.set_quiet(quiet);
    reader.read_file();
    // Only '/' separates: "plans/site.dxf" gives "site.dxf", and a path with no slash is kept
    // whole.
    const size_t slash = path.find_last_of('/');
    file_name = slash == std::string::npos ? path : path.substr(slash + 1);
    maximum = reader.header_max();
    minimum = reader.header_min();
    layers = reader.release_layers();
}

DXF_Object::~DXF_Object() = default;

void DXF_Object::drop_empty()
{
    // Both loops walk backwards, so erasing index l or i shifts only entries already visited.
    for (size_t l = layers.size(); l-- > 0;) {
        DXF_Layer& layer = *layers[l];
        for (size_t i = layer.entity_lists.size(); i-- > 0;) {
            if (layer.entity_lists[i]->count() != 0)
                continue;
            layer.entity_lists.erase(layer.entity_lists.begin() + long(i));
            if (i < layer.list_names.size())
                layer.list_names.erase(layer.list_names.begin() + long(i));
            if (layer.entity_lists.size() != layer.list_names.size())
                ShowMessage("Internal error : Layer lists and names mismatch");
        }
        // The layer is erased after its last use through the reference layer.
        if (layer.entity_lists.empty())
            layers.erase(layers.begin() + long(l));
    }
}

void DXF_Object::list_contents(std::vector<outline_line>& lines) const
{
    // The first line has neither a layer nor a list.
    lines.push_back(outline_line{file_name, nullptr, nullptr});
    for (auto& layer : layers) {
        lines.push_back(outline_line{"  " + layer->name, layer.get(), nullptr});
        for (auto& list : layer->entity_lists)
            lines.push_back(outline_line{"    " + list->name, nullptr, list.get()});
    }
}
