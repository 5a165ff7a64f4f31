/*
 * Reads and writes Windows-style profile files by holding each file as its list of lines in a
 * Profile, finding sections and keys by scanning those lines without regard to case, and editing
 * only the lines a change concerns. TIniFile and the profile-string calls load the file again for
 * every call through readProfile, under the shared folder lock. Every change they make goes
 * through writeEntry: entryFits checks the entry, then applyEntry edits a freshly loaded copy
 * under the exclusive lock, and the copy is written back only when something changed. TMemIniFile
 * keeps one Profile loaded when the object is made, uses the same lookups and edits on it, and
 * writes it out whole from UpdateFile. The typed reads and writes of TCustomIniFile all pass
 * through the virtual ReadString and WriteString.
 */
#include "platform/system/IniFiles.h"

#include "platform/base/FileUtils.h"
#include "platform/base/SysUtils.h"
#include "platform/system/SharedFile.h"
#include "platform/system/WindowsInstall.h"

#include <cerrno>

namespace {

// The size limit handed to ReadWholeFile for one profile file: 16 << 20 is 16,777,216 bytes.
constexpr size_t MaxProfileSize = 16u << 20;

// A profile file as lines, kept as they were so that rewriting changes only what was asked.
struct Profile {
    // Each line is held without its CR or LF, and applyEntry edits this vector in place.
    std::vector<std::string> Lines;
    // Used for every line when writing back; loadProfile changes it to "\n" only for a file that
    // has LF line ends and no CR LF, so a new, empty or one-line file gets CR LF.
    std::string LineEnd = "\r\n";

    // A header is a trimmed line that starts with "[" and holds a "]". Its name is the trimmed
    // text between them, and text after "]" is ignored, so "  [ Fonts ] ;x" gives "Fonts" while
    // "[Fonts" is not a header.
    static bool isSection(const std::string& line, std::string& name)
    {
        std::string t = Trim(line);
        if (t.size() < 2 || t[0] != '[')
            return false;
        size_t close = t.find(']');
        if (close == std::string::npos)
            return false;
        name = Trim(t.substr(1, close - 1));
        return true;
    }

    // After leading blanks, a line that starts with ";" or holds no "=" is not a key. The split is
    // at the first "=", with both parts trimmed, so " Size = 12 " gives "Size" and "12", and
    // "a=b=c" gives "a" and "b=c".
    static bool isKey(const std::string& line, std::string& key, std::string& value)
    {
        std::string t = TrimLeft(line);
        if (t.empty() || t[0] == ';')
            return false;
        size_t eq = t.find('=');
        if (eq == std::string::npos)
            return false;
        key = Trim(t.substr(0, eq));
        value = Trim(t.substr(eq + 1));
        return true;
    }

    // [first, last) line range of the section's body; false when there is no such section.
    bool find(const std::string& section, size_t& first, size_t& last) const
    {
        for (size_t i = 0; i < Lines.size(); ++i) {
            std::string name;
            if (isSection(Lines[i], name) && SameText(name, section)) {
                first = i + 1;
                last = first;
                std::string other;
                while (last < Lines.size() && !isSection(Lines[last], other))
                    ++last;
                return true;
            }
        }
        return false;
    }

    // Line index of the key inside the section, or npos.
    size_t findKey(const std::string& section, const std::string& key) const
    {
        size_t first, last;
        if (!find(section, first, last))
            return std::string::npos;
        for (size_t i = first; i < last; ++i) {
            std::string k, v;
            if (isKey(Lines[i], k, v) && SameText(k, key))
                return i;
        }
        return std::string::npos;
    }

    // Every line gets LineEnd, the last one too, so a file read without a final line end is
    // written back with one.
    std::string text() const
    {
        std::string out;
        for (const auto& l : Lines)
            out += l + LineEnd;
        return out;
    }
};

// A read that fails with errno ENOENT counts as an empty profile and returns true; any other
// failed read returns false, so changeProfile will not overwrite a file it could not read. For
// "a\r\nb\r\n" the lines are "a" and "b": the loop stops once start passes the final LF, so no
// empty line is added.
bool loadProfile(const std::string& path, Profile& p)
{
    std::string text;
    if (!ReadWholeFile(path, text, MaxProfileSize))
        return errno == ENOENT;
    if (text.find("\r\n") == std::string::npos && text.find('\n') != std::string::npos)
        p.LineEnd = "\n";
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        p.Lines.push_back(line);
        start = end + 1;
    }
    return true;
}

// Strips one pair of matching quotes, double or single, so 'x' becomes x, while a value that opens
// with one kind of quote and closes with the other stays as it is.
std::string unquote(const std::string& v)
{
    if (v.size() >= 2 && (v[0] == '"' || v[0] == '\'') && v.back() == v[0])
        return v.substr(1, v.size() - 2);
    return v;
}

bool hasLineBreak(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

// Reads the profile under a shared lock and hands it to f.
template <typename F>
auto readProfile(const std::string& path, F f)
{
    Profile p;
    {
        TFolderLock lock(ExtractFileDir(path), false);
        // When the lock cannot be had, or loadProfile fails before adding any line, f gets an
        // empty profile, so reads give their defaults.
        if (lock.Locked())
            loadProfile(path, p);
    }
    return f(p);
}

// Changes the profile under the exclusive lock; f returns false when nothing changed.
template <typename F>
bool changeProfile(const std::string& path, F f)
{
    // The exclusive lock is held over the load, the edit and the write, so no caller taking the
    // same lock can change the file in between.
    TFolderLock lock(ExtractFileDir(path), true);
    if (!lock.Locked())
        return false;
    Profile p;
    if (!loadProfile(path, p))
        return false;
    // An edit that changed nothing counts as success and leaves the file as it was, for example
    // when deleting a key that is missing.
    if (!f(p))
        return true;
    return ReplaceFile(path, p.text(), 0644);
}

// An entry that a profile file cannot hold: a line break would smuggle in entries of its own,
// an equals sign in a key would end the key early.
bool entryFits(const std::string& section, const std::optional<std::string>& key,
               const std::optional<std::string>& value)
{
    // A key such as "a=b" written as "a=b=1" would read back as key "a" with value "b=1", which is
    // why "=" is refused in keys.
    if (hasLineBreak(section) || (key && hasLineBreak(*key)) || (value && hasLineBreak(*value)))
        return false;
    return !(key && key->find('=') != std::string::npos);
}

// Sets, adds or removes an entry (no key: the whole section; no value: the key); false when
// nothing changed.
bool applyEntry(Profile& p, const std::string& section, const std::optional<std::string>& key,
                const std::optional<std::string>& value)
{
    // have, first and last describe the first section of that name; its header is at first - 1.
    size_t first, last;
    bool have = p.find(section, first, last);
    if (!key) {
        if (!have)
            return false;
        // Removes the header and the whole body up to the next header, blank and comment lines
        // included: "[A]", "x=1", "", "[B]" becomes just "[B]".
        p.Lines.erase(p.Lines.begin() + long(first - 1), p.Lines.begin() + long(last));
        return true;
    }
    size_t at = p.findKey(section, *key);
    if (!value) {
        if (at == std::string::npos)
            return false;
        p.Lines.erase(p.Lines.begin() + long(at));
        return true;
    }
    if (at != std::string::npos) {
        std::string k, v;
        Profile::isKey(p.Lines[at], k, v);
        // The key keeps its spelling from the file, but the line is rebuilt, so indentation and
        // blanks around "=" are lost: " Size = 12" set to "14" becomes "Size=14".
        p.Lines[at] = k + "=" + *value;
        return true;
    }
    if (!have) {
        // A new section goes at the end, after one blank line when the last line has text: "[A]",
        // "x=1" becomes "[A]", "x=1", "", "[B]", "y=2".
        if (!p.Lines.empty() && !Trim(p.Lines.back()).empty())
            p.Lines.push_back("");
        p.Lines.push_back("[" + section + "]");
        p.Lines.push_back(*key + "=" + *value);
        return true;
    }
    // After the section's last entry, before the blank lines that end it.
    size_t pos = last;
    // With a body of "x=1", "", "" (first 1, last 4), pos walks back to 2, so the new key follows
    // x=1 and the blank lines still come before the next header. A body that is all blank gives
    // pos = first.
    while (pos > first && Trim(p.Lines[pos - 1]).empty())
        --pos;
    p.Lines.insert(p.Lines.begin() + long(pos), *key + "=" + *value);
    return true;
}

bool writeEntry(const std::string& path, const std::string& section, const std::optional<std::string>& key,
                const std::optional<std::string>& value)
{
    // A refused entry returns false, as a failed write does, without locking or reading the file.
    if (!entryFits(section, key, value))
        return false;
    return changeProfile(path, [&](Profile& p) { return applyEntry(p, section, key, value); });
}

// The value of a key as the profile calls give it: unquoted, or the default when missing.
std::string valueOf(const Profile& p, const std::string& section, const std::string& key,
                    const std::string& defaultValue)
{
    // Quotes are removed only on reading; the stored line keeps them.
    size_t at = p.findKey(section, key);
    if (at == std::string::npos)
        return defaultValue;
    std::string k, v;
    Profile::isKey(p.Lines[at], k, v);
    return unquote(v);
}

} // namespace

std::string ProfileFilePath(const std::string& fileName)
{
    // A name with no '/' is placed in the Windows folder, so "Resize.ini" becomes
    // GetWindowsDirectory() + "/Resize.ini". A name with a '/' is used as given, and
    // ResolvePathCase is applied either way.
    std::string path = fileName.find('/') == std::string::npos ? GetWindowsDirectory() + "/" + fileName : fileName;
    return ResolvePathCase(path);
}

// fileName_ holds the resolved path. It contains a '/', so later calls that pass it to
// ProfileFilePath keep it where it is.
TIniFile::TIniFile(const std::string& fileName) : TCustomIniFile(ProfileFilePath(fileName)) {}

std::string TIniFile::ReadString(const std::string& section, const std::string& ident, const std::string& defaultValue)
{
    // Each read loads the file again, and the default buffer size of 32768 cuts the value to 32767
    // characters.
    return GetPrivateProfileString(section, ident, defaultValue, fileName_);
}

void TIniFile::WriteString(const std::string& section, const std::string& ident, const std::string& value)
{
    if (!WritePrivateProfileString(section, ident, value, fileName_))
        throw EIniFileException("Unable to write to " + fileName_);
}

int TCustomIniFile::ReadInteger(const std::string& section, const std::string& ident, int defaultValue)
{
    // A missing key gives "", which is no number, so StrToIntDef falls back to the default.
    return StrToIntDef(ReadString(section, ident, ""), defaultValue);
}

void TCustomIniFile::WriteInteger(const std::string& section, const std::string& ident, int value)
{
    WriteString(section, ident, IntToStr(value));
}

bool TCustomIniFile::ReadBool(const std::string& section, const std::string& ident, bool defaultValue)
{
    // The default goes in as 1 or 0 and comes back as the same bool; "2" or "-1" in the file reads
    // as true.
    return ReadInteger(section, ident, defaultValue ? 1 : 0) != 0;
}

void TCustomIniFile::WriteBool(const std::string& section, const std::string& ident, bool value)
{
    WriteString(section, ident, value ? "1" : "0");
}

bool TIniFile::SectionExists(const std::string& section)
{
    return readProfile(fileName_, [&](Profile& p) {
        size_t a, b;
        return p.find(section, a, b);
    });
}

bool TIniFile::ValueExists(const std::string& section, const std::string& ident)
{
    return readProfile(fileName_, [&](Profile& p) { return p.findKey(section, ident) != std::string::npos; });
}

std::vector<std::string> TIniFile::ReadSections()
{
    // Lists every header in file order, duplicates included, as spelled in the file.
    return readProfile(fileName_, [](Profile& p) {
        std::vector<std::string> names;
        for (const auto& l : p.Lines) {
            std::string n;
            if (Profile::isSection(l, n))
                names.push_back(n);
        }
        return names;
    });
}

std::vector<std::string> TIniFile::ReadSection(const std::string& section)
{
    // Keys come in file order with their spelling from the file, and a repeated key is listed each
    // time it appears; comment lines and lines without "=" are skipped.
    return readProfile(fileName_, [&](Profile& p) {
        std::vector<std::string> keys;
        size_t first, last;
        if (p.find(section, first, last))
            for (size_t i = first; i < last; ++i) {
                std::string k, v;
                if (Profile::isKey(p.Lines[i], k, v))
                    keys.push_back(k);
            }
        return keys;
    });
}

std::vector<std::string> TIniFile::ReadSectionValues(const std::string& section)
{
    // Key and value are trimmed and unquoted before being joined again, so the line ` a = "b" `
    // comes back as a=b.
    return readProfile(fileName_, [&](Profile& p) {
        std::vector<std::string> lines;
        size_t first, last;
        if (p.find(section, first, last))
            for (size_t i = first; i < last; ++i) {
                std::string k, v;
                if (Profile::isKey(p.Lines[i], k, v))
                    lines.push_back(k + "=" + unquote(v));
            }
        return lines;
    });
}

void TIniFile::EraseSection(const std::string& section)
{
    // With neither key nor value, the header and body are removed; a section that is not there
    // changes nothing, and that counts as success.
    if (!WritePrivateProfileString(section, std::nullopt, std::nullopt, fileName_))
        throw EIniFileException("Unable to write to " + fileName_);
}

void TIniFile::DeleteKey(const std::string& section, const std::string& ident)
{
    WritePrivateProfileString(section, ident, std::nullopt, fileName_);
}

std::string GetPrivateProfileString(const std::string& section, const std::string& key, const std::string& defaultValue,
                                    const std::string& fileName, size_t bufferSize)
{
    std::string path = ProfileFilePath(fileName);
    // The default also goes through the cut below, and a bufferSize of 0 gives "" even when the
    // key exists.
    std::string value = readProfile(path, [&](Profile& p) { return valueOf(p, section, key, defaultValue); });
    if (bufferSize == 0)
        return {};
    // With bufferSize 4, "abcdef" comes back as "abc".
    if (value.size() > bufferSize - 1)
        value.resize(bufferSize - 1);
    return value;
}

int GetPrivateProfileInt(const std::string& section, const std::string& key, int defaultValue,
                         const std::string& fileName)
{
    // Windows takes the leading digits of the value; a value without digits gives the default.
    std::string v = Trim(GetPrivateProfileString(section, key, "", fileName));
    // For "  -12abc" n stops at 3 and "-12" is converted; for "abc", n stays 0 and StrToIntDef
    // gets "".
    size_t n = 0;
    if (n < v.size() && (v[n] == '-' || v[n] == '+'))
        ++n;
    while (n < v.size() && v[n] >= '0' && v[n] <= '9')
        ++n;
    return StrToIntDef(v.substr(0, n), defaultValue);
}

bool WritePrivateProfileString(const std::string& section, const std::optional<std::string>& key,
                               const std::optional<std::string>& value, const std::string& fileName)
{
    return writeEntry(ProfileFilePath(fileName), section, key, value);
}

std::string GetProfileString(const std::string& section, const std::string& key, const std::string& defaultValue,
                             size_t bufferSize)
{
    return GetPrivateProfileString(section, key, defaultValue, "win.ini", bufferSize);
}

int GetProfileInt(const std::string& section, const std::string& key, int defaultValue)
{
    return GetPrivateProfileInt(section, key, defaultValue, "win.ini");
}

bool WriteProfileString(const std::string& section, const std::optional<std::string>& key,
                        const std::optional<std::string>& value)
{
    return WritePrivateProfileString(section, key, value, "win.ini");
}

struct TMemIniFile::Contents {
    Profile File;
};

TMemIniFile::TMemIniFile(const std::string& fileName)
    : TCustomIniFile(ProfileFilePath(fileName)), contents_(std::make_unique<Contents>())
{
    // A file that cannot be read (or a folder by that name) reads as empty, as a missing one.
    contents_->File = readProfile(fileName_, [](Profile& p) { return p; });
}

TMemIniFile::~TMemIniFile() = default;

std::string TMemIniFile::ReadString(const std::string& section, const std::string& ident,
                                    const std::string& defaultValue)
{
    return valueOf(contents_->File, section, ident, defaultValue);
}

void TMemIniFile::WriteString(const std::string& section, const std::string& ident, const std::string& value)
{
    if (!entryFits(section, ident, value))
        throw EIniFileException("Unable to write to " + fileName_);
    // Only the in-memory copy is edited; the file is written when UpdateFile is called.
    applyEntry(contents_->File, section, ident, value);
}

bool TMemIniFile::SectionExists(const std::string& section)
{
    size_t a, b;
    return contents_->File.find(section, a, b);
}

bool TMemIniFile::ValueExists(const std::string& section, const std::string& ident)
{
    return contents_->File.findKey(section, ident) != std::string::npos;
}

void TMemIniFile::UpdateFile()
{
    // The whole copy replaces the file as it now stands, so entries another program wrote after
    // the constructor read the file do not survive unless the copy holds them too.
    TFolderLock lock(ExtractFileDir(fileName_), true);
    if (!lock.Locked() || !ReplaceFile(fileName_, contents_->File.text(), 0644))
        throw EIniFileException("Unable to write to " + fileName_);
}
