#pragma once
// The DXF reader: one ASCII DXF file (the group-code text format of the R12 generation) read
// in 4096-byte blocks into layers of entities plus the drawing extents. The message loop runs
// once per block, and the progress is published process-wide for the windows' timers, except in
// a quiet read beside the user-interface thread.

#include "dxf/DxfEntities.h"
#include "platform/base/Exceptions.h"
#include "platform/ui/MessagePacing.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class DXF_Layer;
class TStringList;

// The share of the file read so far, "n%".
extern std::string DxfProgress;
// 0 while a file is being read, -1 otherwise.
extern int DxfIdle;
// Blocks read in the current load (a load starts it at 1).
extern int DxfBlocksRead;

// A read error: the text, and unless the line number is negative, CR LF and
// "Error occured at or near line number n".
class DXF_read_exception : public Exception {
public:
    DXF_read_exception(const std::string& text, int line);
};

// A read beside the user-interface thread (a drawing read ahead): it runs no message loop,
// shows nothing and publishes its progress here instead of in DxfProgress. Whatever would ask
// or tell the user (a read error, an entity that cannot be built, memory running out) ends it
// with dxf_read_handover, and so does `stop`: the file is then read on the user-interface
// thread as usual.
struct dxf_quiet_read {
    std::atomic<int> percent{0};
    std::atomic<bool> stop{false};
};

// Ends a quiet read. Not an Exception, so that no handler of the reader's own takes it.
struct dxf_read_handover {};

// The groups of one entity record.
struct abstract_entity {
    xyz_point p1, p2, p3, p4;
    double height = 0; // 40: height or radius
    double angle1 = 0, angle2 = 0;
    xyz_point scale;      // 41, 42, 43
    double thickness = 0; // 39
    int colour = 0;       // 62
    int flags = 0;        // 70
    int i71 = 0, i72 = 0, i73 = 0, i74 = 0;
    int follow = 0; // 66
    std::string name, text, prompt, layer;
    double elevation = 0; // 38
    xyz_point extrusion{0, 0, 1};
    int layer_number = 0; // position of its layer in the reader's list
};

class DXF_Reader {
public:
    // Raises EInOutError when the file cannot be opened.
    explicit DXF_Reader(const std::string& path);
    ~DXF_Reader();
    DXF_Reader(const DXF_Reader&) = delete;
    DXF_Reader& operator=(const DXF_Reader&) = delete;

    void set_skip_list(TStringList* strings) { skip_list_ = strings; }
    // The store the entities are made in (nil: the ordinary heap); it must outlive them.
    void set_entity_store(entity_store* store) { store_ = store; }
    // Makes the read a quiet one (see dxf_quiet_read); quiet must outlive the reader.
    void set_quiet(dxf_quiet_read* quiet) { quiet_ = quiet; }
    // Reads the whole file; errors are reported in message boxes and what was read stays.
    bool read_file();
    xyz_point header_max() const { return header_max_; }
    xyz_point header_min() const { return header_min_; }
    std::vector<std::unique_ptr<DXF_Layer>> release_layers();

private:
    // Lines and groups.
    bool fetch_line();
    bool fetch_line_across();
    bool fill_buffer();
    int read_group_code();
    void push_back_group(int code, const std::string& value);
    double real_value() const;
    int integer_value() const;
    bool read_xy_point(xyz_point& p);
    void mark_position();
    void return_to_mark();
    void skip(const std::string& name);
    std::string current() const { return std::string(text_, size_t(line_length_)); }
    bool current_is(const char* s) const;

    // Sections.
    bool find_section(const char* name);
    bool read_header();
    bool read_tables();
    bool read_layer_table();
    bool read_vport_table();
    bool read_blocks();
    bool read_block();
    bool read_entities();

    // Entity records and builders.
    bool read_entity_record(abstract_entity& record);
    // Fills record afresh from the groups that follow and looks its layer up; nil on failure.
    // The record is the caller's scratch, which lives only while its entity is built.
    abstract_entity* new_entity_record(abstract_entity& record);
    int layer_index(const std::string& name);
    // The entity that the group 0 `name` starts (none for skipped kinds); ended is set for
    // the terminator.
    std::unique_ptr<DXF_Entity> read_entity(const std::string& name, const char* terminator, bool& ended, int& layer);
    bool read_simple_entity(const char* name, std::unique_ptr<DXF_Entity>& entity, int& layer);
    bool read_insert(std::unique_ptr<DXF_Entity>& entity, int& layer);
    bool read_polyline(std::unique_ptr<DXF_Entity>& entity, int& layer);
    Entity_List* find_block_list() const;
    template <class T, class... Args>
    std::unique_ptr<T> make(Args&&... args)
    {
        return std::unique_ptr<T>(store_ ? new (*store_) T(std::forward<Args>(args)...)
                                         : new T(std::forward<Args>(args)...));
    }

    std::FILE* file_ = nullptr;
    int64_t file_size_ = 0;
    static constexpr int block_size = 4096;
    int bytes_in_buffer_ = 0;
    int buffer_position_ = 0;
    int read_status_ = 0;
    int last_group_code_ = 0;
    // The block, and room behind it for a word read whole at its end.
    std::unique_ptr<unsigned char[]> buffer_;
    int line_count_ = 0;
    static constexpr int max_line = 255;
    char line_[max_line + 8]; // the longest line, and room for a last word copied whole
    // The current line's characters: where it lies in the block when it lies there whole as
    // it is, else the copy in line_.
    const char* text_ = line_;
    int line_length_ = 0;
    int64_t block_start_ = 0; // the offset of the block in the buffer
    int64_t next_block_ = 0;  // the offset of the block that follows it
    // When the message loop runs after a block.
    TMessagePacing messages_{std::chrono::milliseconds(1)};
    int64_t mark_ = 0;
    int mark_line_count_ = 0;
    bool pushed_back_ = false;
    xyz_point header_min_, header_max_;
    bool header_extents_read_ = false; // $EXTMIN or $EXTMAX was given
    std::vector<std::unique_ptr<DXF_Layer>> layers_;
    TStringList* skip_list_ = nullptr;
    entity_store* store_ = nullptr;
    dxf_quiet_read* quiet_ = nullptr;
    int quiet_blocks_ = 1; // a quiet read's own count of blocks read
    // The block references' budget ran out and was reported: later references are left out
    // without a message of their own.
    bool references_refused_ = false;

    // The stores one POLYLINE is collected in.
    static constexpr int max_vertices = 8192;
    static constexpr int max_faces = 4096;
    std::vector<xyz_point> point_store_;
    std::vector<std::array<int, 4>> face_store_;
};
