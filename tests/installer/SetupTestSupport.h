#pragma once
// Setups for the install tests: a package made with the zip tool, appended to a stand-in
// program file and fixed with "zip -A", in a fresh emulated root with an automation script.

#include "tests/support/TestSupport.h"

#include <string>
#include <utility>
#include <vector>

namespace setuptest {

// One package entry: a path relative to the package ("Docs/" is a folder entry) and its bytes.
struct Entry {
    std::string Name;
    std::string Data;
    bool Program = false; // stored with its run bits
};

// Zips the entries in their order into dir/<name>.zip (stored when store) and returns the path.
std::string MakePackage(const testsupport::TempDir& dir, const std::string& name, const std::vector<Entry>& entries,
                        bool store = false);
// stub + package, then "zip -A" when fix; the setup file's path.
std::string MakeSetup(const testsupport::TempDir& dir, const std::string& setupName, const std::string& stub,
                      const std::string& package, bool fix = true);

// MORVANTIS_AUTOMATION points at dir/script with these lines while the object lives.
class Script {
public:
    Script(const testsupport::TempDir& dir, const std::string& lines);
    ~Script();
    std::string Log() const;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// The lines of a text file split at CR LF; false in ok when a line lacks its CR.
std::vector<std::string> CrLfLines(const std::string& text, bool& ok);

// A field of lnkinfo's report ("Local path", "Working directory"); empty when not shown.
std::string LnkInfoField(const std::string& report, const std::string& field);

} // namespace setuptest
