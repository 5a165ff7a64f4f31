#pragma once
// Profile files with Windows semantics: sections and keys are found without regard to case,
// values are read with the blanks around them removed, a missing entry reads as the default.
// A bare file name ("win.ini", "Resize.ini") lives in the Windows folder. Every call reads the
// file and every change writes a new file renamed over the old one, under a lock, so programs
// sharing a file see each other's changes. New files are written with CR LF line ends; an
// existing file keeps its own line ends and every line that is not touched. TMemIniFile reads
// the file once and writes it once, for a program that writes many entries in a row.

#include "platform/base/Exceptions.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class EIniFileException : public Exception {
    using Exception::Exception;
};

// What both profile-file classes share: the file's name and the typed entries, which are strings
// in the file.
class TCustomIniFile {
public:
    explicit TCustomIniFile(const std::string& fileName) : fileName_(fileName) {}
    virtual ~TCustomIniFile() = default;
    const std::string& FileName() const { return fileName_; }

    virtual std::string ReadString(const std::string& section, const std::string& ident,
                                   const std::string& defaultValue) = 0;
    // EIniFileException "Unable to write to <file>" when the entry cannot be written.
    virtual void WriteString(const std::string& section, const std::string& ident, const std::string& value) = 0;
    // A value that is not a whole number reads as the default.
    int ReadInteger(const std::string& section, const std::string& ident, int defaultValue);
    void WriteInteger(const std::string& section, const std::string& ident, int value);
    // "0" is false, any other number true; written as "1" / "0".
    bool ReadBool(const std::string& section, const std::string& ident, bool defaultValue);
    void WriteBool(const std::string& section, const std::string& ident, bool value);

    virtual bool SectionExists(const std::string& section) = 0;
    virtual bool ValueExists(const std::string& section, const std::string& ident) = 0;

protected:
    std::string fileName_;
};

class TIniFile : public TCustomIniFile {
public:
    explicit TIniFile(const std::string& fileName);

    std::string ReadString(const std::string& section, const std::string& ident,
                           const std::string& defaultValue) override;
    // EIniFileException "Unable to write to <file>" when the file cannot be written.
    void WriteString(const std::string& section, const std::string& ident, const std::string& value) override;

    bool SectionExists(const std::string& section) override;
    bool ValueExists(const std::string& section, const std::string& ident) override;
    std::vector<std::string> ReadSections();
    std::vector<std::string> ReadSection(const std::string& section);       // the keys
    std::vector<std::string> ReadSectionValues(const std::string& section); // "key=value"
    void EraseSection(const std::string& section);
    void DeleteKey(const std::string& section, const std::string& ident);
};

// A profile file held in memory: the file is read once when the object is made, reads and
// changes work on that copy, and UpdateFile writes the whole file at once (a new file renamed
// over the old one, under the lock). Changes not written by UpdateFile are dropped with the
// object. Keys and values follow TIniFile's rules.
class TMemIniFile : public TCustomIniFile {
public:
    explicit TMemIniFile(const std::string& fileName);
    ~TMemIniFile() override;
    TMemIniFile(const TMemIniFile&) = delete;
    TMemIniFile& operator=(const TMemIniFile&) = delete;

    std::string ReadString(const std::string& section, const std::string& ident,
                           const std::string& defaultValue) override;
    // EIniFileException "Unable to write to <file>" for an entry a profile file cannot hold.
    void WriteString(const std::string& section, const std::string& ident, const std::string& value) override;
    bool SectionExists(const std::string& section) override;
    bool ValueExists(const std::string& section, const std::string& ident) override;

    // Writes the file; EIniFileException "Unable to write to <file>" when it cannot be written,
    // the file on disk then being left as it was.
    void UpdateFile();

private:
    struct Contents;
    std::unique_ptr<Contents> contents_;
};

// The profile-string calls. A missing key gives the default; the result is cut to
// bufferSize - 1 characters, as a caller's buffer of that size would hold.
std::string GetPrivateProfileString(const std::string& section, const std::string& key, const std::string& defaultValue,
                                    const std::string& fileName, size_t bufferSize = 32768);
int GetPrivateProfileInt(const std::string& section, const std::string& key, int defaultValue,
                         const std::string& fileName);
// No key (nullopt) removes the whole section; no value removes the key. False when the file
// cannot be written.
bool WritePrivateProfileString(const std::string& section, const std::optional<std::string>& key,
                               const std::optional<std::string>& value, const std::string& fileName);
// The same on win.ini.
std::string GetProfileString(const std::string& section, const std::string& key, const std::string& defaultValue,
                             size_t bufferSize = 32768);
int GetProfileInt(const std::string& section, const std::string& key, int defaultValue);
bool WriteProfileString(const std::string& section, const std::optional<std::string>& key,
                        const std::optional<std::string>& value);

// Where a profile file of that name lives: bare names in the Windows folder, the name found
// without regard to case.
std::string ProfileFilePath(const std::string& fileName);
