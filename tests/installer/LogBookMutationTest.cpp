// Mutants of a package's "LogBook.log" run through the whole install road: whatever the lines
// hold, the road ends (with the error message of a bad line at worst), every file it writes
// stays inside the emulated installation, and shortcuts stay in their folders.

#include "tests/installer/SetupTestSupport.h"

#include "installer/InstallForm.h"
#include "installer/Regs.h"
#include "platform/base/SysUtils.h"
#include "platform/system/WindowsInstall.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

using namespace setuptest;
using namespace testsupport;
namespace fs = std::filesystem;

namespace {

// Registered as a global environment, so Application->Initialize runs once before any test in the
// binary and before the TInstallForm that each mutant builds.
class UiEnvironment : public ::testing::Environment {
public:
    void SetUp() override { Application->Initialize(); }
};
::testing::Environment* const env = ::testing::AddGlobalTestEnvironment(new UiEnvironment);

// Characters a mutation may write: path separators, dots, commas, both halves of a line break,
// digits, letters, a space, wildcards and two high bytes.
const char Alphabet[] = "\\/.,:\r\n0123456789aZ *?\xC3\xA9";

// Applies between one and four random edits, each replacing, inserting or erasing one character at
// a random position.
std::string Mutate(std::string text, std::mt19937& gen)
{
    // gen() % 4 is 0 to 3, so a mutant always has 1 to 4 edits.
    const int edits = 1 + int(gen() % 4);
    for (int i = 0; i < edits; ++i) {
        // On empty text the position is 0, which avoids a modulo by zero. Only an insertion can
        // then change the text.
        size_t at = text.empty() ? 0 : gen() % text.size();
        // sizeof Alphabet counts the terminating NUL, and the - 1 keeps a NUL out of the text.
        char c = Alphabet[gen() % (sizeof Alphabet - 1)];
        switch (gen() % 3) {
        case 0:
            if (!text.empty())
                text[at] = c;
            break;
        case 1: text.insert(at, 1, c); break;
        default:
            if (!text.empty())
                text.erase(at, 1);
            break;
        }
    }
    return text;
}

} // namespace

TEST(LogBookMutation, RoadEndsAndWritesOnlyInsideItsFolders)
{
    // Each line is a package path, a comma and a digit. The last line names a file one folder up,
    // which the containment check below must still find inside the root.
    const std::string logbook = "App\\Viewer.exe,8\r\nDocs\\Read.txt,1\r\nTool.exe,3\r\n..\\Up.txt,4\r\n";
    // A fixed seed gives the same 60 mutants on every run, so the mutant number in a failure
    // message reproduces it.
    std::mt19937 gen(20261215);
    for (int mutant = 0; mutant < 60; ++mutant) {
        const std::string text = Mutate(logbook, gen);
        TempDir dir("logbook");
        TempRoot root;
        MorvantisRoot();
        Script script(dir, "");
        // The package holds each file the logbook names except Up.txt, plus the logbook itself and
        // Vacatrix.exe.
        const std::string package = MakePackage(dir, "package",
                                                {{"App/Viewer.exe", "v"},
                                                 {"Docs/Read.txt", "r"},
                                                 {"Tool.exe", "t"},
                                                 {"LogBook.log", text},
                                                 {"Vacatrix.exe", "u"}});
        TInstallForm form;
        form.SetupFile = MakeSetup(dir, "Morvantis-setup", "stub", package);
        form.FormActivate(&form);
        form.PressButton("InstallBtn");

        const std::string folder = ProgramFilesFolder() + "/Morvantis/";
        const std::string programs = ProgramsFolder(), desktop = DesktopFolder();
        // Expected for every mutant, whatever the logbook lines hold.
        EXPECT_TRUE(fs::exists(folder + "Tool.exe")) << mutant;
        for (const auto& e : fs::recursive_directory_iterator(root.base)) {
            const std::string path = e.path().string();
            // compare(0, n, prefix) == 0 means the path begins with root.path.
            EXPECT_EQ(path.compare(0, root.path.size(), root.path), 0) << mutant << ": " << path;
            if (e.is_regular_file() && EndsText(".lnk", path)) {
                const std::string where = e.path().parent_path().string();
                // A shortcut may sit on the desktop, directly in Programs, or in its Morvantis
                // subfolder.
                EXPECT_TRUE(where == desktop || where == programs || where == programs + "/Morvantis")
                    << mutant << ": " << path;
            }
        }
        // Either the road went to its end, or a line's last character was no digit and said so.
        if (form.InstallBtn->Caption() != "Exit") {
            EXPECT_NE(script.Log().find("does not end in a digit."), std::string::npos)
                << mutant << ": " << script.Log();
        }
    }
}
