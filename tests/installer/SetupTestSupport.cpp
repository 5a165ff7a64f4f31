/*
 * Builds zip packages and self-extracting setups for the installer tests by running the external
 * zip tool. It also points an environment variable at an automation script for as long as a Script
 * object lives. MakePackage stages each entry in a folder and zips it there; MakeSetup then puts a
 * stub in front of that package. CrLfLines and LnkInfoField parse the text outputs the tests
 * inspect.
 */
#include "tests/installer/SetupTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;
using namespace testsupport;

namespace setuptest {

// Entries are staged in dir/<name>-files and zip runs with that folder as its working directory,
// so member names are stored relative to it; a failed zip is recorded as a test failure but the
// path is still returned.
std::string MakePackage(const TempDir& dir, const std::string& name, const std::vector<Entry>& entries, bool store)
{
    const std::string stage = dir / (name + "-files");
    const std::string zip = dir / (name + ".zip");
    fs::create_directories(stage);
    // Named one by one, without recursion: a folder named "Docs/" becomes a folder entry, and
    // the members keep the given order.
    std::vector<std::string> argv = {"zip", "-q", "-X"};
    if (store)
        argv.push_back("-0");
    argv.push_back(zip);
    for (const Entry& e : entries) {
        const std::string path = stage + "/" + e.Name;
        if (!e.Name.empty() && e.Name.back() == '/') {
            fs::create_directories(path);
        } else {
            fs::create_directories(fs::path(path).parent_path());
            WriteText(path, e.Data);
            // The run bits are set on disk because zip records each file's Unix mode.
            fs::permissions(path, e.Program ? fs::perms(0755) : fs::perms(0644));
        }
        argv.push_back(e.Name);
    }
    RunOptions o;
    o.WorkDir = stage;
    RunResult r = RunWith(argv, o);
    EXPECT_EQ(r.ExitCode, 0) << r.Output;
    return zip;
}

std::string MakeSetup(const TempDir& dir, const std::string& setupName, const std::string& stub,
                      const std::string& package, bool fix)
{
    const std::string setup = dir / setupName;
    // Without zip -A, the offsets inside the package would count from the package's own start
    // rather than from the start of the setup file.
    WriteText(setup, stub + ReadText(package));
    fs::permissions(setup, fs::perms(0755));
    if (fix) {
        RunResult r = Run({"zip", "-q", "-A", setup});
        EXPECT_EQ(r.ExitCode, 0) << r.Output;
    }
    return setup;
}

Script::Script(const TempDir& dir, const std::string& lines) : path_(dir / "script")
{
    // A new script starts from its first line, with a log of its own.
    std::error_code ec;
    // Errors are ignored, so files that do not exist yet are not a failure.
    fs::remove(path_ + ".pos", ec);
    fs::remove(path_ + ".log", ec);
    WriteText(path_, lines);
    setenv("MORVANTIS_AUTOMATION", path_.c_str(), 1);
}

Script::~Script() { unsetenv("MORVANTIS_AUTOMATION"); }

// A missing log gives the empty text rather than a read error.
std::string Script::Log() const { return FileSize(path_ + ".log") < 0 ? std::string() : ReadText(path_ + ".log"); }

// For example "a\r\nb\n" gives {"a", "b"} with ok false, since the second line has no CR; an
// unterminated final piece is kept but also makes ok false, and an empty text gives no lines with
// ok true.
std::vector<std::string> CrLfLines(const std::string& text, bool& ok)
{
    std::vector<std::string> lines;
    ok = true;
    size_t start = 0;
    while (start < text.size()) {
        size_t lf = text.find('\n', start);
        if (lf == std::string::npos) {
            ok = false;
            lines.push_back(text.substr(start));
            break;
        }
        std::string line = text.substr(start, lf - start);
        if (line.empty() || line.back() != '\r')
            ok = false;
        else
            line.pop_back();
        lines.push_back(line);
        start = lf + 1;
    }
    return lines;
}

// The field name matches as a prefix right after a tab, and the value runs from after the next ":
// " to the next newline, or to the end of the report when no newline follows.
std::string LnkInfoField(const std::string& report, const std::string& field)
{
    size_t at = report.find("\t" + field);
    if (at == std::string::npos)
        return {};
    size_t colon = report.find(": ", at);
    return report.substr(colon + 2, report.find('\n', colon) - colon - 2);
}

} // namespace setuptest
