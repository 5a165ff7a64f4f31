#include "dxf/DxfReader.h"

#include "dxf/DxfLayers.h"
#include "platform/base/Classes.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Forms.h"

#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <sys/stat.h>

std::string DxfProgress;
int DxfIdle = -1;
int DxfBlocksRead = 0;

DXF_read_exception::DXF_read_exception(const std::string& text, int line)
    : Exception(line >= 0 ? text + "\r\nError occured at or near line number " + std::to_string(line) : text)
{
}

namespace {

// The share of the header box on each axis at or below which the drawing is taken to be too
// small for it: a sheet with a usual margin around its drawing is far from it.
constexpr double stale_share = 0.25;

std::string too_many_points()
{
    return "Block references contained more than " + std::to_string(drawing_pass::budget()) + " points";
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// A decimal integer: leading blanks, an optional sign, digits and nothing after them.
bool parse_integer(const char* s, int n, int& out)
{
    const char* p = s;
    const char* const end = s + n;
    while (p < end && is_blank(*p))
        ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-'))
        negative = *p++ == '-';
    if (p >= end)
        return false;
    // Nine digits or fewer (every group code) cannot leave the 32-bit range.
    if (end - p <= 9) {
        int v = 0;
        do {
            const unsigned d = unsigned(*p - '0');
            if (d > 9)
                return false;
            v = v * 10 + int(d);
        } while (++p < end);
        out = negative ? -v : v;
        return true;
    }
    long long v = 0;
    for (; p < end; ++p) {
        if (*p < '0' || *p > '9')
            return false;
        v = v * 10 + (*p - '0');
        if (v > 2147483648LL)
            return false;
    }
    if (negative)
        v = -v;
    if (v < INT_MIN || v > INT_MAX)
        return false;
    out = int(v);
    return true;
}

// Value lines may carry blanks after the number (gnuplot writes them); code lines may not.
int without_trailing_blanks(const char* s, int n)
{
    while (n > 0 && is_blank(s[n - 1]))
        --n;
    return n;
}

// Exact powers of ten as doubles.
constexpr double exact_powers_of_ten[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                          1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The usual short number, digits with an optional point and no exponent, of at most 15 digits:
// its digits and its power of ten are both exact doubles, so one division rounds it correctly
// (as the full conversion does). False for anything else, which the full conversion then reads.
bool parse_short_real(const char* s, int n, double& out)
{
    uint64_t digits = 0;
    int count = 0, after = -1;
    if (n > 16)
        return false;
    for (int i = 0; i < n; ++i) {
        const unsigned d = unsigned(s[i] - '0');
        if (d <= 9) {
            digits = digits * 10 + d;
            ++count;
            if (after >= 0)
                ++after;
        } else if (s[i] == '.' && after < 0) {
            after = 0;
        } else {
            return false;
        }
    }
    if (count == 0 || count > 15)
        return false;
    out = after > 0 ? double(digits) / exact_powers_of_ten[after] : double(digits);
    return true;
}

// A decimal number with a point, whatever the locale: leading blanks, an optional sign,
// digits with an optional point and exponent, nothing after; no infinities, no NaN.
bool parse_real(const char* s, int n, double& out)
{
    n = without_trailing_blanks(s, n);
    int i = 0;
    while (i < n && is_blank(s[i]))
        ++i;
    bool negative = false;
    if (i < n && (s[i] == '+' || s[i] == '-'))
        negative = s[i++] == '-';
    if (i >= n || !((s[i] >= '0' && s[i] <= '9') || s[i] == '.'))
        return false;
    double v = 0;
    if (!parse_short_real(s + i, n - i, v)) {
        const auto r = std::from_chars(s + i, s + n, v, std::chars_format::general);
        if (r.ec != std::errc() || r.ptr != s + n || !std::isfinite(v))
            return false;
    }
    out = negative ? -v : v;
    return true;
}

} // namespace

DXF_Reader::DXF_Reader(const std::string& path) : buffer_(new unsigned char[block_size + 8]())
{
    file_ = std::fopen(path.c_str(), "rb");
    if (!file_) {
        const int e = errno;
        if (e == ENOENT)
            throw EInOutError("File not found", 2);
        if (e == EACCES)
            throw EInOutError("File access denied", 5);
        throw EInOutError(std::strerror(e), e);
    }
    struct stat st {};
    if (fstat(fileno(file_), &st) == 0)
        file_size_ = int64_t(st.st_size);
    // The blocks of the reader are taken from a larger buffer of the stream, so that a large
    // file costs few system calls.
    std::setvbuf(file_, nullptr, _IOFBF, 64 * 1024);
}

DXF_Reader::~DXF_Reader()
{
    if (file_)
        std::fclose(file_);
}

std::vector<std::unique_ptr<DXF_Layer>> DXF_Reader::release_layers() { return std::move(layers_); }

void DXF_Reader::skip(const std::string& name)
{
    if (skip_list_)
        skip_list_->Add(name);
}

bool DXF_Reader::current_is(const char* s) const
{
    const size_t n = std::strlen(s);
    return size_t(line_length_) == n && std::memcmp(text_, s, n) == 0;
}

// --- Lines and groups -------------------------------------------------------------------------

bool DXF_Reader::fill_buffer()
{
    // Where the block starts is counted rather than asked of the stream at every block.
    block_start_ = next_block_;
    const size_t n = std::fread(buffer_.get(), 1, block_size, file_);
    if (n == 0 && std::ferror(file_)) {
        read_status_ = EIO;
        throw EInOutError("I/O error " + std::to_string(read_status_), read_status_);
    }
    read_status_ = n == 0 ? -1 : 0;
    bytes_in_buffer_ = int(n);
    buffer_position_ = 0;
    next_block_ = block_start_ + int64_t(n);
    int& blocks = quiet_ ? quiet_blocks_ : DxfBlocksRead;
    if (blocks < INT_MAX)
        ++blocks;
    const double share = 100.0 * double(blocks) * block_size / (double(file_size_) + 1.0);
    const int percent = share >= 100.0 ? 100 : int(std::nearbyint(share));
    if (quiet_) {
        if (quiet_->stop.load(std::memory_order_relaxed))
            throw dxf_read_handover{};
        quiet_->percent.store(percent, std::memory_order_relaxed);
        return read_status_ == 0;
    }
    DxfProgress = std::to_string(percent) + "%";
    // The message loop runs after a block at most once a millisecond, which no one can tell
    // from after every block: after every 4 KB block it came to a seventh of reading a large
    // drawing.
    if (Application && messages_.Due())
        Application->ProcessMessages();
    return read_status_ == 0;
}

bool DXF_Reader::fetch_line()
{
    // The usual line lies whole in the block, ends at LF or CR LF and holds no other control
    // character: it is taken where it lies. Anything else is read character by character.
    const unsigned char* const start = buffer_.get() + buffer_position_;
    const unsigned char* const end = buffer_.get() + bytes_in_buffer_;
    constexpr uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    const unsigned char* p = start;
    for (;;) {
        if (p >= end || p - start > max_line)
            return fetch_line_across();
        // The first character below 14 (which takes in CR and LF) of the next eight; the block
        // has room behind its end for the word.
        uint64_t word;
        std::memcpy(&word, p, 8);
        const uint64_t controls = (word - ones * 14) & ~word & highs;
        if (controls) {
            p += __builtin_ctzll(controls) / 8;
            break;
        }
        p += 8;
    }
    const int length = int(p - start);
    int taken = length + 1;
    if (p >= end || length > max_line)
        return fetch_line_across();
    if (*p != '\n') {
        if (*p != '\r' || p + 1 >= end || p[1] != '\n')
            return fetch_line_across();
        ++taken;
    }
    text_ = reinterpret_cast<const char*>(start);
    line_length_ = length;
    buffer_position_ += taken;
    if (line_count_ < INT_MAX)
        ++line_count_;
    return read_status_ == 0;
}

bool DXF_Reader::fetch_line_across()
{
    // A line ends at LF; a CR is never part of a line (CR LF ends it, a CR on its own is
    // dropped and the line goes on). Characters past the longest line are read and dropped.
    int length = 0;
    bool ended = false;
    for (;;) {
        if (buffer_position_ >= bytes_in_buffer_ && !fill_buffer())
            break;
        const unsigned char* p = buffer_.get() + buffer_position_;
        const unsigned char* const end = buffer_.get() + bytes_in_buffer_;
        // Eight characters at a time while none of them is a control character (below 14, which
        // takes in CR and LF); the line has room for eight more behind its longest length.
        constexpr uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
        while (end - p >= 8 && length <= max_line) {
            uint64_t word;
            std::memcpy(&word, p, 8);
            if ((word - ones * 14) & ~word & highs)
                break;
            std::memcpy(line_ + length, p, 8);
            length += 8;
            p += 8;
        }
        if (length > max_line)
            length = max_line;
        while (p < end) {
            const unsigned char c = *p++;
            if (c <= '\r') {
                if (c == '\n') {
                    ended = true;
                    break;
                }
                if (c == '\r')
                    continue;
            }
            if (length < max_line)
                line_[length++] = char(c);
        }
        buffer_position_ = int(p - buffer_.get());
        if (ended)
            break;
    }
    text_ = line_;
    line_length_ = length;
    if (line_count_ < INT_MAX)
        ++line_count_;
    return ended && read_status_ == 0;
}

int DXF_Reader::read_group_code()
{
    if (pushed_back_) {
        pushed_back_ = false;
        return last_group_code_;
    }
    do {
        if (!fetch_line())
            return -2;
    } while (line_length_ == 0);
    int code = 0;
    if (!parse_integer(text_, line_length_, code))
        return -2;
    if (!fetch_line())
        return -2;
    last_group_code_ = code;
    return code;
}

void DXF_Reader::push_back_group(int code, const std::string& value)
{
    last_group_code_ = code;
    line_length_ = int(std::min<size_t>(value.size(), size_t(max_line)));
    std::memcpy(line_, value.data(), size_t(line_length_));
    text_ = line_;
    pushed_back_ = true;
}

double DXF_Reader::real_value() const
{
    double v = 0;
    if (!parse_real(text_, line_length_, v))
        throw DXF_read_exception("Invalid Floating point conversion", line_count_);
    return v;
}

int DXF_Reader::integer_value() const
{
    int v = 0;
    if (!parse_integer(text_, without_trailing_blanks(text_, line_length_), v))
        throw DXF_read_exception("Invalid Integer conversion", line_count_);
    return v;
}

bool DXF_Reader::read_xy_point(xyz_point& p)
{
    int code;
    do {
        code = read_group_code();
        if (code < 0)
            return false;
    } while (code != 10);
    p.x = real_value();
    if (read_group_code() < 0)
        return false;
    p.y = real_value();
    return true;
}

void DXF_Reader::mark_position()
{
    mark_ = block_start_ + buffer_position_;
    mark_line_count_ = line_count_;
}

void DXF_Reader::return_to_mark()
{
    if (fseeko(file_, off_t(mark_), SEEK_SET) != 0)
        throw EInOutError("I/O error " + std::to_string(errno), errno);
    block_start_ = next_block_ = mark_;
    bytes_in_buffer_ = 0;
    buffer_position_ = 0;
    line_count_ = mark_line_count_;
    pushed_back_ = false;
}

// --- Sections ---------------------------------------------------------------------------------

bool DXF_Reader::find_section(const char* name)
{
    for (;;) {
        int code = read_group_code();
        if (code < 0)
            return false;
        if (code != 0)
            continue;
        if (!current_is("SECTION")) {
            skip(current());
            continue;
        }
        code = read_group_code();
        if (code < 0)
            return false;
        if (code == 2)
            return current_is(name);
        skip(current());
    }
}

bool DXF_Reader::read_header()
{
    for (;;) {
        const int code = read_group_code();
        if (code < 0)
            return false;
        if (code == 9 && current_is("$EXTMAX")) {
            if (!read_xy_point(header_max_))
                return false;
            header_extents_read_ = true;
        } else if (code == 9 && current_is("$EXTMIN")) {
            if (!read_xy_point(header_min_))
                return false;
            header_extents_read_ = true;
        } else if (code == 0 && current_is("ENDSEC")) {
            return true;
        }
    }
}

bool DXF_Reader::read_tables()
{
    for (;;) {
        int code = read_group_code();
        if (code < 0)
            return false;
        if (code == 0 && current_is("TABLE")) {
            code = read_group_code();
            if (code < 0)
                return false;
            if (code == 2) {
                if (current_is("LAYER"))
                    read_layer_table();
                else if (current_is("VPORT"))
                    read_vport_table();
                else
                    skip(current());
            }
        } else if (code == 0 && current_is("ENDSEC")) {
            return true;
        }
    }
}

bool DXF_Reader::read_layer_table()
{
    for (;;) {
        int code = read_group_code();
        if (code < 0)
            return false;
        if (code != 0)
            continue;
        if (current_is("ENDTAB"))
            return true;
        if (!current_is("LAYER")) {
            skip(current());
            continue;
        }
        // The whole record: its name and colour may come after handles and other groups.
        std::string name;
        bool named = false;
        int colour = 0;
        for (;;) {
            code = read_group_code();
            if (code < 0)
                return false;
            if (code == 0) {
                pushed_back_ = true;
                break;
            }
            if (code == 2) {
                name = current();
                named = true;
            } else if (code == 62) {
                colour = integer_value();
            }
        }
        if (named) {
            layers_.push_back(std::make_unique<DXF_Layer>(name));
            layers_.back()->colour_index = colour;
        }
    }
}

bool DXF_Reader::read_vport_table()
{
    for (;;) {
        int code = read_group_code();
        if (code < 0)
            return false;
        if (code != 0)
            continue;
        if (current_is("ENDTAB"))
            return true;
        if (!current_is("VPORT")) {
            skip(current());
            continue;
        }
        code = read_group_code();
        if (code < 0)
            return false;
        if (code != 2) {
            pushed_back_ = true;
            continue;
        }
        if (!current_is("*ACTIVE")) {
            skip(current());
            continue;
        }
        for (;;) {
            code = read_group_code();
            if (code < 0)
                return false;
            if (code == 0 && current_is("ENDTAB"))
                return true;
        }
    }
}

bool DXF_Reader::read_blocks()
{
    for (;;) {
        const int code = read_group_code();
        if (code < 0)
            return false;
        if (code != 0)
            continue;
        if (current_is("BLOCK")) {
            if (!read_block())
                return false;
        } else if (current_is("ENDSEC")) {
            return true;
        }
    }
}

bool DXF_Reader::read_block()
{
    abstract_entity scratch;
    auto* record = new_entity_record(scratch);
    if (!record)
        return false;
    const int layer0 = layer_index("0");
    auto owned = make<Block_>(record->name, record->p1);
    Block_* block = owned.get();
    layers_[size_t(layer0)]->add_entity(std::move(owned));
    for (;;) {
        const int code = read_group_code();
        if (code < 0)
            return false;
        if (code != 0)
            continue;
        bool ended = false;
        int layer = 0;
        auto entity = read_entity(current(), "ENDBLK", ended, layer);
        if (ended) {
            // The list of blocks is drawn too: what the definition shows counts once as well.
            // A definition past the budget keeps nothing, so that the drawing stays within it.
            block->count_contents();
            if (drawing_pass::spent()) {
                block->entities.clear();
                throw DXF_read_exception(too_many_points(), line_count_);
            }
            return true;
        }
        if (entity)
            block->entities.push_back(std::move(entity));
    }
}

bool DXF_Reader::read_entities()
{
    for (;;) {
        const int code = read_group_code();
        if (code < 0)
            return false;
        if (code != 0)
            continue;
        try {
            bool ended = false;
            int layer = 0;
            const std::string name = current();
            auto entity = read_entity(name, "ENDSEC", ended, layer);
            if (ended)
                return true;
            // A reference that would bring the drawing past the budget is not kept, nor is any
            // reference after it; the message comes once.
            if (auto* insert = name == "INSERT" ? dynamic_cast<const Insert_*>(entity.get()) : nullptr) {
                if (references_refused_)
                    continue;
                insert->count_contents();
                if (drawing_pass::spent()) {
                    references_refused_ = true;
                    throw DXF_read_exception(too_many_points(), line_count_);
                }
            }
            if (entity)
                layers_[size_t(layer)]->add_entity(std::move(entity));
        } catch (const DXF_read_exception& e) {
            if (quiet_)
                throw dxf_read_handover{};
            if (Application->MessageBox(e.what(), "DXF read error warning", MB_OKCANCEL) == IDCANCEL)
                throw DXF_read_exception("User aborted", -1);
        } catch (const Exception& e) {
            if (quiet_)
                throw dxf_read_handover{};
            ShowMessage(e.what());
        }
    }
}

bool DXF_Reader::read_file()
{
    try {
        // What block references bring in is counted over the whole drawing as it is read, so
        // that a few nested references cannot make drawing it cost without bound.
        drawing_pass counting;
        struct section {
            const char* name;
            bool (DXF_Reader::*reader)();
        };
        const section optional[] = {{"HEADER", &DXF_Reader::read_header},
                                    {"TABLES", &DXF_Reader::read_tables},
                                    {"BLOCKS", &DXF_Reader::read_blocks}};
        for (const section& s : optional) {
            mark_position();
            if (!(find_section(s.name) && (this->*s.reader)()))
                return_to_mark();
        }
        mark_position();
        if (!(find_section("ENTITIES") && read_entities()))
            throw DXF_read_exception("No Entities or invalid Entities section in DXF file", -1);
    } catch (const DXF_read_exception& e) {
        if (quiet_)
            throw dxf_read_handover{};
        Application->MessageBox(e.what(), "DXF Read Error", MB_OK | MB_ICONEXCLAMATION);
    } catch (const std::bad_alloc&) {
        if (quiet_)
            throw dxf_read_handover{};
        MessageDlg("Out of memory", mtWarning, mbOK, 0);
    }

    // Header extents that were never set (AutoCAD and others write 1e20 and -1e20) or that
    // contradict themselves say nothing: the extents then come from the entities alone. So do
    // header extents that leave part of the drawing outside, as some programs write them: the
    // extents are the box of what is drawn, and a header box that misses some of it would show
    // the drawing shrunk into a corner. A header box larger than its drawing (a sheet drawn with
    // a margin) stays. Values written with few digits may pass the drawing by a hair. A header
    // box many times the drawing's own size on both axes is as stale (pstoedit writes a sheet
    // of 41.67 units for a drawing of two): the drawing would show as a speck in a corner of an
    // empty page, so its own box is fitted instead, unless the drawing is a single point.
    auto unset = [](const xyz_point& lo, const xyz_point& hi) {
        for (double v : {lo.x, lo.y, hi.x, hi.y})
            if (!(std::fabs(v) < 1e20))
                return true;
        return lo.x > hi.x || lo.y > hi.y;
    };
    drawing_pass measuring;
    xyz_point own_max{-1e300, -1e300, -1e300}, own_min{1e300, 1e300, 1e300};
    for (auto& layer : layers_)
        layer->grow_extents(own_max, own_min);
    const bool drawn = own_max.x >= own_min.x && own_max.y >= own_min.y;
    auto encloses = [&] {
        const double slack = 1e-5 * std::max(header_max_.x - header_min_.x, header_max_.y - header_min_.y);
        return own_min.x >= header_min_.x - slack && own_min.y >= header_min_.y - slack &&
               own_max.x <= header_max_.x + slack && own_max.y <= header_max_.y + slack;
    };
    auto far_larger = [&] {
        const double w = own_max.x - own_min.x, h = own_max.y - own_min.y;
        return (w > 0 || h > 0) && w <= stale_share * (header_max_.x - header_min_.x) &&
               h <= stale_share * (header_max_.y - header_min_.y);
    };
    if (unset(header_min_, header_max_) || (header_extents_read_ && drawn && (!encloses() || far_larger()))) {
        header_max_ = drawn ? own_max : origin_xyz;
        header_min_ = drawn ? own_min : origin_xyz;
    } else if (drawn && (same_xyz(header_min_, origin_xyz) || same_xyz(header_max_, origin_xyz))) {
        raise_max(header_max_, own_max);
        lower_min(header_min_, own_min);
    }
    return true;
}
