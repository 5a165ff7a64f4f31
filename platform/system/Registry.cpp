/*
 * Emulates the Windows registry on REGEDIT4 text files that several processes share. Each hive
 * file is parsed into a tree of RegKey and RegValue, cached per file in hiveCache, and written
 * back whole through formatHive and ReplaceFile. Every TRegistry operation runs through withKey.
 * withKey maps the root key to a file and base path, takes registryMutex and a lock on the
 * registry folder (unless a TRegistryBatch run already holds it), loads the hive, walks the key
 * path, runs the operation and saves only when the operation reports a change. loadHive reuses a
 * parsed tree while a held descriptor shows the file unchanged, or while the current batch run has
 * already checked it. Names compare case-insensitively through SameText.
 */
#include "platform/system/Registry.h"

#include "platform/base/FileUtils.h"
#include "platform/base/SysUtils.h"
#include "platform/system/SharedFile.h"
#include "platform/system/WindowsInstall.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Hive files are written by this system; anything larger is no hive of ours.
constexpr size_t MaxHiveSize = 64u << 20;

// One value. Type selects which field carries the data. RawType matters only for rdBinary: 3 is
// plain "hex:", and any other number is a hex(n) type written back unchanged.
struct RegValue {
    std::string Name;
    TRegDataType Type = rdString;
    int RawType = 1;            // the hex(n) type of values we only carry along
    std::string Text;           // rdString / rdExpandString
    uint32_t Number = 0;        // rdInteger
    std::vector<uint8_t> Bytes; // rdBinary / other types
};

// Subkeys are held by unique_ptr, so a RegKey* from sub or subOrCreate stays valid when siblings
// are added. Insertion order is kept and reproduced by writeKey.
struct RegKey {
    std::string Name;
    std::vector<std::unique_ptr<RegKey>> SubKeys;
    std::vector<RegValue> Values;

    // Linear, case-insensitive search; the first match wins.
    RegKey* sub(const std::string& name)
    {
        for (auto& k : SubKeys)
            if (SameText(k->Name, name))
                return k.get();
        return nullptr;
    }
    RegKey* subOrCreate(const std::string& name)
    {
        if (RegKey* k = sub(name))
            return k;
        SubKeys.push_back(std::make_unique<RegKey>());
        SubKeys.back()->Name = name;
        return SubKeys.back().get();
    }
    RegValue* value(const std::string& name)
    {
        for (auto& v : Values)
            if (SameText(v.Name, name))
                return &v;
        return nullptr;
    }
    // The returned reference is valid only until another value is added to this key, because
    // Values may reallocate.
    RegValue& valueOrCreate(const std::string& name)
    {
        if (RegValue* v = value(name))
            return *v;
        Values.push_back(RegValue{});
        Values.back().Name = name;
        return Values.back();
    }
};

// Empty parts are dropped, so "\\A\\\\B\\" gives {"A", "B"} and a leading backslash makes no
// difference.
std::vector<std::string> splitKey(const std::string& path)
{
    std::vector<std::string> parts;
    for (auto& p : SplitString(path, '\\'))
        if (!p.empty())
            parts.push_back(std::move(p));
    return parts;
}

// Windows' own limits: key names of at most 255 characters, at most 512 levels. They also keep
// a hostile hive from nesting keys deeper than the stack can follow.
constexpr size_t MaxKeyNameLength = 255;
constexpr size_t MaxKeyDepth = 512;

// Rejects empty names, names over 255 characters and any control character below a space.
bool validKeyName(const std::string& name)
{
    for (unsigned char c : name)
        if (c < ' ')
            return false;
    return !name.empty() && name.size() <= MaxKeyNameLength;
}

bool validKeyPath(const std::vector<std::string>& parts)
{
    if (parts.size() > MaxKeyDepth)
        return false;
    for (const auto& p : parts)
        if (!validKeyName(p))
            return false;
    return true;
}

// --- REGEDIT4 text

class ParseError {
public:
    // The line on which the entry started, also for a hex value continued over several lines.
    int Line;
    std::string What;
};

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A quoted string at s[pos] (pos on the opening quote); pos ends after the closing quote.
bool parseQuoted(const std::string& s, size_t& pos, std::string& out)
{
    // Understands \\, \", \n, \r, \t and \x with exactly two hex digits. Any other escape is kept
    // with its backslash. An unterminated string, or a backslash at the end, returns false.
    out.clear();
    if (pos >= s.size() || s[pos] != '"')
        return false;
    ++pos;
    while (pos < s.size()) {
        char c = s[pos++];
        if (c == '"')
            return true;
        if (c != '\\') {
            out += c;
            continue;
        }
        if (pos >= s.size())
            return false;
        char e = s[pos++];
        switch (e) {
        case '\\': out += '\\'; break;
        case '"': out += '"'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'x': {
            int hi = pos < s.size() ? hexDigit(s[pos]) : -1;
            int lo = pos + 1 < s.size() ? hexDigit(s[pos + 1]) : -1;
            if (hi < 0 || lo < 0)
                return false;
            out += char(hi * 16 + lo);
            pos += 2;
            break;
        }
        default:
            // Older writers left lone backslashes; keep them as they were.
            out += '\\';
            out += e;
            break;
        }
    }
    return false;
}

// Accepts hex pairs separated by commas, with blanks around them: "01, ff" gives {0x01, 0xff}. A
// trailing comma is accepted, and an empty string gives no bytes and true.
bool parseHexBytes(const std::string& s, std::vector<uint8_t>& out)
{
    out.clear();
    size_t i = 0;
    auto skip = [&] {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
            ++i;
    };
    skip();
    while (i < s.size()) {
        if (i + 1 >= s.size() + 1)
            return false;
        int hi = hexDigit(s[i]);
        int lo = i + 1 < s.size() ? hexDigit(s[i + 1]) : -1;
        if (hi < 0 || lo < 0)
            return false;
        out.push_back(uint8_t(hi * 16 + lo));
        i += 2;
        skip();
        if (i < s.size()) {
            if (s[i] != ',')
                return false;
            ++i;
            skip();
        }
    }
    return true;
}

// Three forms: a quoted string (rdString), "dword:" with one to eight hex digits (rdInteger), and
// "hex:" or "hex(n):" followed by bytes. Anything else raises ParseError.
void parseValueData(const std::string& data, RegValue& v, int line)
{
    if (!data.empty() && data[0] == '"') {
        size_t pos = 0;
        // Anything but blanks after the closing quote is an error.
        if (!parseQuoted(data, pos, v.Text) || TrimRight(data.substr(pos)).size() != 0)
            throw ParseError{line, "bad string value"};
        v.Type = rdString;
        return;
    }
    if (StartsText("dword:", data)) {
        std::string digits = Trim(data.substr(6));
        // At most eight digits keep the number within 32 bits, e.g. "dword:0000002a" gives 42.
        if (digits.empty() || digits.size() > 8)
            throw ParseError{line, "bad dword value"};
        uint32_t n = 0;
        for (char c : digits) {
            int d = hexDigit(c);
            if (d < 0)
                throw ParseError{line, "bad dword value"};
            n = n * 16 + uint32_t(d);
        }
        v.Type = rdInteger;
        v.Number = n;
        return;
    }
    if (StartsText("hex", data)) {
        size_t colon = data.find(':');
        if (colon == std::string::npos)
            throw ParseError{line, "bad hex value"};
        std::string kind = data.substr(3, colon - 3);
        // A plain "hex:" is type 3. In "hex(n)", n is read as hex; checking raw before each shift
        // keeps it within int.
        int raw = 3;
        if (!kind.empty()) {
            if (kind.size() < 3 || kind.front() != '(' || kind.back() != ')')
                throw ParseError{line, "bad hex value type"};
            raw = 0;
            for (char c : kind.substr(1, kind.size() - 2)) {
                int d = hexDigit(c);
                if (d < 0 || raw > 0xFFFFFF)
                    throw ParseError{line, "bad hex value type"};
                raw = raw * 16 + d;
            }
        }
        std::vector<uint8_t> bytes;
        if (!parseHexBytes(data.substr(colon + 1), bytes))
            throw ParseError{line, "bad hex data"};
        // Only type 2 becomes an expandable string, with trailing zero bytes stripped ("61,62,00"
        // gives "ab"). Every other type, hex(1) included, stays rdBinary with its RawType.
        if (raw == 2) {
            v.Type = rdExpandString;
            v.Text.assign(bytes.begin(), bytes.end());
            while (!v.Text.empty() && v.Text.back() == '\0')
                v.Text.pop_back();
        } else {
            v.Type = rdBinary;
            v.RawType = raw;
            v.Bytes = std::move(bytes);
        }
        return;
    }
    throw ParseError{line, "unknown value kind"};
}

// Reads line by line. The first line that is neither blank nor a ';' comment must be REGEDIT4. A
// "[path]" line selects a key, creating the path from the top, and value lines then fill that key;
// a repeated value name reuses the same entry.
std::unique_ptr<RegKey> parseHive(const std::string& text)
{
    auto top = std::make_unique<RegKey>();
    RegKey* current = nullptr;
    bool header = false;
    size_t pos = 0;
    int lineNo = 0;
    // Three leading bytes equal to that prefix are skipped before the header check.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        pos = 3;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        ++lineNo;
        int startLine = lineNo;
        // Long hex values continue on the next line after a trailing backslash.
        while (!line.empty() && TrimRight(line).size() && TrimRight(line).back() == '\\' &&
               line.find("=hex") != std::string::npos && pos < text.size()) {
            line = TrimRight(line);
            line.pop_back();
            size_t e2 = text.find('\n', pos);
            if (e2 == std::string::npos)
                e2 = text.size();
            line += text.substr(pos, e2 - pos);
            pos = e2 + 1;
            ++lineNo;
        }
        std::string t = Trim(line);
        if (t.empty() || t[0] == ';')
            continue;
        if (!header) {
            if (t != "REGEDIT4")
                throw ParseError{startLine, "not a REGEDIT4 file"};
            header = true;
            continue;
        }
        if (t[0] == '[') {
            // Rejects the "[-...]" form and "[]"; a line that does not end in ']' is also
            // rejected.
            if (t.back() != ']' || t.size() < 3 || t[1] == '-')
                throw ParseError{startLine, "bad key line"};
            std::vector<std::string> parts = splitKey(t.substr(1, t.size() - 2));
            if (parts.empty() || !validKeyPath(parts))
                throw ParseError{startLine, "bad key line"};
            // Every key line starts again from the top, so section paths are always absolute.
            current = top.get();
            for (const auto& p : parts)
                current = current->subOrCreate(p);
            continue;
        }
        if (!current)
            throw ParseError{startLine, "value outside a key"};
        std::string name;
        size_t p = 0;
        // '@' names the default value, which is stored under the empty name.
        if (t[0] == '@') {
            p = 1;
        } else if (!parseQuoted(t, p, name)) {
            throw ParseError{startLine, "bad value name"};
        }
        while (p < t.size() && (t[p] == ' ' || t[p] == '\t'))
            ++p;
        if (p >= t.size() || t[p] != '=')
            throw ParseError{startLine, "missing '='"};
        std::string data = Trim(t.substr(p + 1));
        RegValue& v = current->valueOrCreate(name);
        parseValueData(data, v, startLine);
    }
    // A text that is empty or only blanks gives an empty hive; one with only comments has no
    // header and is rejected.
    if (!header && !Trim(text.substr(text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0)).empty())
        throw ParseError{1, "not a REGEDIT4 file"};
    return top;
}

// Inverse of parseQuoted. Backslash, quote, CR and LF get short escapes, and other control
// characters become \xHH, e.g. a tab becomes "\x09".
std::string quote(const std::string& s)
{
    std::string out = "\"";
    for (char c : s) {
        unsigned char u = static_cast<unsigned char>(c);
        if (c == '\\' || c == '"') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (u < ' ') {
            static const char* hex = "0123456789abcdef";
            out += "\\x";
            out += hex[u >> 4];
            out += hex[u & 15];
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// Lower-case pairs joined by commas on one line, e.g. {0x0a, 0xff} gives "0a,ff".
std::string hexBytes(const std::vector<uint8_t>& b)
{
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < b.size(); ++i) {
        if (i)
            out += ',';
        out += hex[b[i] >> 4];
        out += hex[b[i] & 15];
    }
    return out;
}

// Writes the key's section, its values and a blank line, then its subkeys depth first, each under
// its full backslash path, with CRLF line ends.
void writeKey(const RegKey& key, const std::string& path, std::string& out)
{
    out += "[" + path + "]\r\n";
    for (const auto& v : key.Values) {
        out += v.Name.empty() ? std::string("@") : quote(v.Name);
        out += '=';
        switch (v.Type) {
        case rdInteger: {
            char buf[16];
            // Always eight lower-case digits, e.g. 42 gives "dword:0000002a".
            std::snprintf(buf, sizeof buf, "dword:%08x", v.Number);
            out += buf;
            break;
        }
        case rdExpandString: {
            // One zero byte is appended, and parseValueData strips it again on reading.
            std::vector<uint8_t> b(v.Text.begin(), v.Text.end());
            b.push_back(0);
            out += "hex(2):" + hexBytes(b);
            break;
        }
        case rdBinary:
        case rdUnknown: {
            // Type 3 is written as "hex:" and other types as hex(n) in hex, e.g. 7 gives
            // "hex(7):".
            if (v.RawType == 3)
                out += "hex:";
            else {
                char buf[16];
                std::snprintf(buf, sizeof buf, "hex(%x):", v.RawType);
                out += buf;
            }
            out += hexBytes(v.Bytes);
            break;
        }
        default: out += quote(v.Text);
        }
        out += "\r\n";
    }
    out += "\r\n";
    for (const auto& k : key.SubKeys)
        writeKey(*k, path + "\\" + k->Name, out);
}

// The top node has no name of its own; its children are the root names such as HKEY_LOCAL_MACHINE,
// so each becomes a section path.
std::string formatHive(const RegKey& top)
{
    std::string out = "REGEDIT4\r\n\r\n";
    for (const auto& k : top.SubKeys)
        writeKey(*k, k->Name, out);
    return out;
}

// --- hives on disk, shared by the processes

struct HiveCache {
    // True while no file has been parsed for this entry; Top is then an empty tree.
    bool Missing = true;
    // Compared with freshly read bytes, so an unchanged file keeps its parsed tree.
    std::string Text; // the file as last read or written
    std::unique_ptr<RegKey> Top;
    // The file the tree was read from, held open: writers always put a new file in place by
    // renaming, so while the path names this same file (its inode cannot be reused while we
    // hold it) with the same size and modification time, its bytes are the ones we parsed.
    int Fd = -1;
    // The fstat of Fd taken when the file was remembered.
    struct stat Seen {};
    // The run of operations (TRegistryBatch) in which the tree was last read or checked
    // against the file, or written; 0 for none.
    unsigned CheckedIn = 0;
    void Forget()
    {
        if (Fd >= 0)
            ::close(Fd);
        Fd = -1;
    }
    bool Unchanged(const struct stat& now) const { return Fd >= 0 && Top && !Missing && SameFileState(now, Seen); }
    // Keeps the file now at path open as the one the cache describes.
    void Remember(const std::string& file)
    {
        Forget();
        Fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        // When fstat fails the descriptor is dropped, so the next load reads the file again.
        if (Fd >= 0 && ::fstat(Fd, &Seen) != 0)
            Forget();
    }
};

// Recursive: a run of operations holds it from its start to its end, around the operations'
// own holds.
std::recursive_mutex registryMutex;
// Keyed by hive file path and guarded by registryMutex.
std::map<std::string, HiveCache> hiveCache;

// The running TRegistryBatch of the thread that holds registryMutex.
struct Batch {
    // Depth counts nested TRegistryBatch objects. Id numbers the run through batchRuns; it is
    // incremented before use, so 0 means no run.
    int Depth = 0;
    unsigned Id = 0;
    std::string Dir; // the registry folder whose lock it holds
    std::unique_ptr<TFolderLock> Lock;
    // Holds only while a run is active, its lock was taken and it is for this folder.
    bool Holds(const std::string& dir) const { return Depth > 0 && Lock && Lock->Locked() && dir == Dir; }
};
Batch batch;
unsigned batchRuns = 0;

// Everything before the last slash, e.g. "/r/registry/user.reg" gives "/r/registry".
std::string folderOf(const std::string& file) { return file.substr(0, file.rfind('/')); }

struct Place {
    std::string File;              // hive file
    std::vector<std::string> Base; // the root's path inside the file
};

// HKEY_CLASSES_ROOT is a view into system.reg under HKEY_LOCAL_MACHINE\Software\Classes, so both
// roots reach the same keys. An unknown root returns false, and withKey then raises.
bool placeOf(HKEY root, Place& place)
{
    std::string dir = MorvantisRoot() + "/registry/";
    switch (root) {
    case HKEY_CURRENT_USER: place = {dir + "user.reg", {"HKEY_CURRENT_USER"}}; return true;
    case HKEY_LOCAL_MACHINE: place = {dir + "system.reg", {"HKEY_LOCAL_MACHINE"}}; return true;
    case HKEY_CLASSES_ROOT: place = {dir + "system.reg", {"HKEY_LOCAL_MACHINE", "Software", "Classes"}}; return true;
    case HKEY_USERS: place = {dir + "system.reg", {"HKEY_USERS"}}; return true;
    case HKEY_CURRENT_CONFIG: place = {dir + "system.reg", {"HKEY_CURRENT_CONFIG"}}; return true;
    default: return false;
    }
}

// Reads the hive through; the parsed tree is reused while the file's bytes are the same (file
// times are too coarse to tell two quick writes of another process apart). Raises
// ERegistryException for a file that cannot be read or parsed.
RegKey& loadHive(const std::string& file)
{
    // operator[] creates a default entry (Missing, no tree) on the first use of a file.
    HiveCache& c = hiveCache[file];
    // Inside a run that holds the lock, a file checked once stays as it was.
    const unsigned run = batch.Holds(folderOf(file)) ? batch.Id : 0;
    if (run && c.CheckedIn == run && c.Top)
        return *c.Top;
    c.CheckedIn = 0;
    struct stat now;
    // The path still names the held file in the same state, so the parsed tree is reused without
    // reading.
    if (::stat(file.c_str(), &now) == 0 && c.Unchanged(now)) {
        c.CheckedIn = run;
        return *c.Top;
    }
    std::string text;
    // ENOENT means no hive has been written yet and gives an empty tree; any other failure, a file
    // above MaxHiveSize included, raises.
    if (!ReadWholeFile(file, text, MaxHiveSize)) {
        if (errno != ENOENT)
            throw ERegistryException("Cannot read registry file " + file + ": " + std::strerror(errno));
        // A tree already marked missing is kept as it is; otherwise the entry is reset to a fresh,
        // empty, missing one.
        if (!c.Top || !c.Missing) {
            c.Forget();
            c = HiveCache{};
            c.Top = std::make_unique<RegKey>();
        }
        c.CheckedIn = run;
        return *c.Top;
    }
    // The same bytes in a new file keep the tree; only the held descriptor is renewed.
    if (c.Top && !c.Missing && c.Text == text) {
        c.Remember(file);
        c.CheckedIn = run;
        return *c.Top;
    }
    // The tree is dropped before parsing, so a damaged file leaves no tree behind and the next
    // load parses again.
    c.Forget();
    c.Top.reset();
    try {
        c.Top = parseHive(text);
    } catch (const ParseError& e) {
        throw ERegistryException("Registry file " + file + " is damaged (line " + std::to_string(e.Line) + ": " +
                                 e.What + "); it is left as it is");
    }
    c.Missing = false;
    c.Text = std::move(text);
    c.Remember(file);
    c.CheckedIn = run;
    return *c.Top;
}

// The whole tree is written, mode 0600. On failure, errno is saved before closing, and the cache
// entry is erased, so the next load rereads the disk and the unsaved change is gone.
void saveHive(const std::string& file)
{
    HiveCache& c = hiveCache[file];
    std::string text = formatHive(*c.Top);
    if (!ReplaceFile(file, text, 0600)) {
        int e = errno;
        c.Forget();
        hiveCache.erase(file);
        throw ERegistryException("Cannot write registry file " + file + ": " + std::strerror(e));
    }
    c.Missing = false;
    c.Text = std::move(text);
    c.Remember(file); // we hold the folder's lock: the file is the one just written
    c.CheckedIn = batch.Holds(folderOf(file)) ? batch.Id : 0;
}

// Runs op on the key (nullptr when it does not exist and create is false) under the locks;
// op returns true when it changed the hive, which is then written.
template <typename Op>
auto withKey(HKEY root, const std::vector<std::string>& path, bool create, bool write, Op op)
{
    // Order: mutex first, then the folder lock, which is taken only when no batch run of this
    // thread holds it. The write flag is passed to TFolderLock.
    Place place;
    if (!placeOf(root, place))
        throw ERegistryException("Invalid registry root key");
    std::lock_guard<std::recursive_mutex> guard(registryMutex);
    std::string dir = folderOf(place.File);
    std::optional<TFolderLock> lock;
    if (!batch.Holds(dir)) {
        lock.emplace(dir, write);
        if (!lock->Locked())
            throw ERegistryException("Cannot lock the registry in " + dir);
    }
    // The returned reference stays valid across the walk, because hiveCache is a std::map guarded
    // by the mutex.
    RegKey* key = &loadHive(place.File);
    // The root keys always exist, also in a hive that does not hold them yet; they reach the
    // file with the first change below them.
    for (const auto& p : place.Base)
        key = key->subOrCreate(p);
    // Creating missing keys on the path is itself a change, so the hive is saved even when op
    // changes nothing.
    bool created = false;
    for (const auto& p : path) {
        // sub, not subOrCreate, so a read never adds keys; a missing part leaves key null, and op
        // receives nullptr.
        RegKey* next = key->sub(p);
        if (!next && create) {
            next = key->subOrCreate(p);
            created = true;
        }
        key = next;
        if (!key)
            break;
    }
    bool changed = created;
    auto result = op(key, changed);
    // The save happens after op, under the same locks, so no other process sees a half-finished
    // change.
    if (changed && write)
        saveHive(place.File);
    else if (changed) {
        hiveCache[place.File].Forget();
        hiveCache.erase(place.File); // a read must never leave a changed cache behind
    }
    return result;
}

} // namespace

// --- TRegistryBatch

TRegistryBatch::TRegistryBatch()
{
    // The root is found (and seeded) before the registry is held: seeding writes to it.
    std::string dir;
    // A failing root leaves dir empty; the run then takes no folder lock and Holds stays false.
    try {
        dir = MorvantisRoot() + "/registry";
    } catch (const Exception&) {
        // Without the lock every operation takes its own, and reports what fails as it would.
    }
    std::lock_guard<std::recursive_mutex> guard(registryMutex);
    // Only the outermost run takes a new Id and the folder lock (for writing); nested runs only
    // deepen.
    if (batch.Depth == 0) {
        batch.Id = ++batchRuns;
        batch.Dir = dir;
        batch.Lock = dir.empty() ? nullptr : std::make_unique<TFolderLock>(dir, true);
    }
    ++batch.Depth;
    // This second lock outlives the guard, so other threads wait until the destructor; the
    // recursive mutex lets this thread's own operations lock again.
    registryMutex.lock(); // held to the end of the run
}

TRegistryBatch::~TRegistryBatch()
{
    // The lock is released only when the outermost run ends; unlock pairs with the lock taken in
    // the constructor.
    if (--batch.Depth == 0)
        batch.Lock.reset();
    registryMutex.unlock();
}

// --- TRegistry

void TRegistry::SetRootKey(HKEY root)
{
    // The open path belongs to the old root, so the key is closed first.
    CloseKey();
    RootKey = root;
}

// A key without a leading backslash is relative to the open key. With "Software\\A" open, "B"
// gives "Software\\A\\B"; "\\X\\\\Y" gives "X\\Y". An empty key gives the open key itself.
std::string TRegistry::fullPath(const std::string& key) const
{
    bool relative = key.empty() || key[0] != '\\';
    std::string path = relative && open_ ? currentPath_ + "\\" + key : key;
    std::string out;
    for (const auto& p : splitKey(path))
        out += (out.empty() ? "" : "\\") + p;
    return out;
}

bool TRegistry::open(const std::string& key, bool canCreate, bool readOnly)
{
    std::string path = fullPath(key);
    std::vector<std::string> parts = splitKey(path);
    // An invalid path returns false here, while CreateKey raises for one.
    if (!validKeyPath(parts))
        return false;
    // canCreate also serves as the write flag; the operation only tests existence, and readOnly_
    // is only recorded.
    bool ok = withKey(RootKey, parts, canCreate, canCreate, [](RegKey* k, bool&) { return k != nullptr; });
    if (ok) {
        currentPath_ = path;
        open_ = true;
        readOnly_ = readOnly;
    }
    return ok;
}

bool TRegistry::OpenKey(const std::string& key, bool canCreate) { return open(key, canCreate, false); }

bool TRegistry::OpenKeyReadOnly(const std::string& key) { return open(key, false, true); }

void TRegistry::CloseKey()
{
    open_ = false;
    readOnly_ = false;
    currentPath_.clear();
}

// An empty path returns false; every missing level is created and saved.
bool TRegistry::CreateKey(const std::string& key)
{
    std::vector<std::string> parts = splitKey(fullPath(key));
    if (parts.empty())
        return false;
    if (!validKeyPath(parts))
        throw ERegistryException("Failed to create key " + key);
    return withKey(RootKey, parts, true, true, [](RegKey* k, bool&) { return k != nullptr; });
}

// Removes the last component, with its whole subtree, from its parent; the parent is never
// created, and a missing name gives false.
bool TRegistry::DeleteKey(const std::string& key)
{
    std::vector<std::string> parts = splitKey(fullPath(key));
    if (parts.empty())
        return false;
    std::string last = parts.back();
    parts.pop_back();
    return withKey(RootKey, parts, false, true, [&](RegKey* parent, bool& changed) {
        if (!parent)
            return false;
        for (auto it = parent->SubKeys.begin(); it != parent->SubKeys.end(); ++it) {
            if (SameText((*it)->Name, last)) {
                parent->SubKeys.erase(it);
                changed = true;
                return true;
            }
        }
        return false;
    });
}

bool TRegistry::KeyExists(const std::string& key)
{
    // An empty path is the root's base key, which always exists, so it gives true.
    return withKey(RootKey, splitKey(fullPath(key)), false, false, [](RegKey* k, bool&) { return k != nullptr; });
}

bool TRegistry::HasSubKeys()
{
    if (!open_)
        return false;
    return withKey(RootKey, splitKey(currentPath_), false, false,
                   [](RegKey* k, bool&) { return k && !k->SubKeys.empty(); });
}

bool TRegistry::GetKeyInfo(TRegKeyInfo& info)
{
    info = {};
    if (!open_)
        return false;
    return withKey(RootKey, splitKey(currentPath_), false, false, [&](RegKey* k, bool&) {
        if (!k)
            return false;
        info.NumSubKeys = int(k->SubKeys.size());
        info.NumValues = int(k->Values.size());
        for (const auto& s : k->SubKeys)
            info.MaxSubKeyLen = std::max(info.MaxSubKeyLen, int(s->Name.size()));
        for (const auto& v : k->Values) {
            info.MaxValueLen = std::max(info.MaxValueLen, int(v.Name.size()));
            // Text counts with one terminating byte, so "abc" gives 4; binary data counts its
            // bytes.
            info.MaxDataLen = std::max(info.MaxDataLen, int(std::max(v.Text.size() + 1, v.Bytes.size())));
        }
        return true;
    });
}

bool TRegistry::ValueExists(const std::string& name)
{
    if (!open_)
        return false;
    return withKey(RootKey, splitKey(currentPath_), false, false,
                   [&](RegKey* k, bool&) { return k && k->value(name); });
}

bool TRegistry::DeleteValue(const std::string& name)
{
    // A key opened read-only refuses the deletion with false.
    if (!open_ || readOnly_)
        return false;
    return withKey(RootKey, splitKey(currentPath_), false, true, [&](RegKey* k, bool& changed) {
        if (!k)
            return false;
        for (auto it = k->Values.begin(); it != k->Values.end(); ++it) {
            if (SameText(it->Name, name)) {
                k->Values.erase(it);
                changed = true;
                return true;
            }
        }
        return false;
    });
}

TRegDataType TRegistry::GetDataType(const std::string& name)
{
    if (!open_)
        return rdUnknown;
    // Gives rdUnknown for a missing key or value.
    return withKey(RootKey, splitKey(currentPath_), false, false, [&](RegKey* k, bool&) {
        RegValue* v = k ? k->value(name) : nullptr;
        return v ? v->Type : rdUnknown;
    });
}

std::vector<std::string> TRegistry::GetKeyNames()
{
    if (!open_)
        return {};
    return withKey(RootKey, splitKey(currentPath_), false, false, [](RegKey* k, bool&) {
        std::vector<std::string> names;
        if (k)
            for (const auto& s : k->SubKeys)
                names.push_back(s->Name);
        return names;
    });
}

std::vector<std::string> TRegistry::GetValueNames()
{
    if (!open_)
        return {};
    return withKey(RootKey, splitKey(currentPath_), false, false, [](RegKey* k, bool&) {
        std::vector<std::string> names;
        if (k)
            for (const auto& v : k->Values)
                names.push_back(v.Name);
        return names;
    });
}

std::string TRegistry::ReadString(const std::string& name)
{
    if (!open_)
        return {};
    bool badType = false;
    // A missing value gives an empty string; a value of another type raises, but only after
    // withKey has released the locks.
    std::string s = withKey(RootKey, splitKey(currentPath_), false, false, [&](RegKey* k, bool&) {
        RegValue* v = k ? k->value(name) : nullptr;
        if (!v)
            return std::string();
        if (v->Type != rdString && v->Type != rdExpandString) {
            badType = true;
            return std::string();
        }
        return v->Text;
    });
    if (badType)
        throw ERegistryException("Invalid data type for '" + name + "'");
    return s;
}

namespace {
// Every failure (no open key, read-only, key gone, lock or file error) becomes one "Failed to set
// data" exception.
template <typename Set>
void writeValue(HKEY root, bool open, bool readOnly, const std::string& path, const std::string& name, Set set)
{
    bool ok = false;
    if (open && !readOnly) {
        try {
            ok = withKey(root, splitKey(path), false, true, [&](RegKey* k, bool& changed) {
                if (!k)
                    return false;
                // Writing what is already there leaves the file alone, so registering the same
                // settings on every start costs no writes.
                bool existed = k->value(name) != nullptr;
                RegValue& v = k->valueOrCreate(name);
                // The copy taken before set lets an unchanged write leave the file untouched.
                RegValue before = v;
                set(v);
                changed = changed || !existed || before.Type != v.Type || before.RawType != v.RawType ||
                          before.Text != v.Text || before.Number != v.Number || before.Bytes != v.Bytes;
                return true;
            });
        } catch (const ERegistryException&) {
            ok = false;
        }
    }
    if (!ok)
        throw ERegistryException("Failed to set data for '" + name + "'");
}
} // namespace

void TRegistry::WriteString(const std::string& name, const std::string& value)
{
    writeValue(RootKey, open_, readOnly_, currentPath_, name, [&](RegValue& v) {
        v.Type = rdString;
        v.Text = value;
        v.Bytes.clear();
    });
}

void TRegistry::WriteExpandString(const std::string& name, const std::string& value)
{
    writeValue(RootKey, open_, readOnly_, currentPath_, name, [&](RegValue& v) {
        v.Type = rdExpandString;
        v.Text = value;
        v.Bytes.clear();
    });
}

namespace {
// Reads a value that must have one type: a missing value and a value of another type raise
// the class library's errors.
template <typename T, typename Get>
T readTyped(HKEY root, bool open, const std::string& path, const std::string& name, TRegDataType type, Get get)
{
    // The exceptions are raised after withKey returns, outside the locks; an unopened key leaves
    // state 0 and counts as missing.
    int state = 0; // 1 found, 2 missing, 3 wrong type
    T result{};
    if (open) {
        withKey(root, splitKey(path), false, false, [&](RegKey* k, bool&) {
            RegValue* v = k ? k->value(name) : nullptr;
            state = !v ? 2 : v->Type != type ? 3 : 1;
            if (state == 1)
                result = get(*v);
            return 0;
        });
    }
    if (state == 3)
        throw ERegistryException("Invalid data type for '" + name + "'");
    if (state != 1)
        throw ERegistryException("Failed to get data for '" + name + "'");
    return result;
}
} // namespace

int TRegistry::ReadInteger(const std::string& name)
{
    // WriteInteger stores the int's bit pattern as uint32_t, and this converts it back, so -1 is
    // stored as dword:ffffffff.
    return readTyped<int>(RootKey, open_, currentPath_, name, rdInteger, [](RegValue& v) { return int(v.Number); });
}

void TRegistry::WriteInteger(const std::string& name, int value)
{
    writeValue(RootKey, open_, readOnly_, currentPath_, name, [&](RegValue& v) {
        v.Type = rdInteger;
        v.Number = uint32_t(value);
        v.Text.clear();
        v.Bytes.clear();
    });
}

std::vector<uint8_t> TRegistry::ReadBinaryData(const std::string& name)
{
    // Any rdBinary value is returned, whatever its RawType.
    return readTyped<std::vector<uint8_t>>(RootKey, open_, currentPath_, name, rdBinary,
                                           [](RegValue& v) { return v.Bytes; });
}

void TRegistry::WriteBinaryData(const std::string& name, const std::vector<uint8_t>& data)
{
    writeValue(RootKey, open_, readOnly_, currentPath_, name, [&](RegValue& v) {
        v.Type = rdBinary;
        // RawType 3 makes writeKey write the value as plain "hex:".
        v.RawType = 3;
        v.Bytes = data;
        v.Text.clear();
    });
}
