// The converter program as the viewer runs it: hidden, in a fresh emulated Windows installation,
// with its message boxes answered and logged by the automation.

#include "TiffBuilder.h"
#include "TiffTestSupport.h"

#include <gtest/gtest.h>

#include <map>

using testsupport::BinPath;
using testsupport::FileSize;
using testsupport::RunResult;
using testsupport::TempDir;
using tifftest::DifferentPixels;
using tifftest::Fixture;
namespace fs = std::filesystem;

namespace {

// Each test gets a new temporary folder with an empty root containing WINDOWS/Temp, plus an empty
// answers file. Convert runs the converter binary with four settings in its environment: the root,
// the answers file, a hidden show command and Qt's offscreen platform. The message boxes it shows
// are read back from the answers file's .log companion.
class Rastovo : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = temp_.Path();
        root_ = dir_ / "root";
        fs::create_directories(root_ / "WINDOWS" / "Temp");
        script_ = dir_ / "answers.txt";
        std::ofstream(script_.string()) << "";
    }

    RunResult Convert(const std::vector<std::string>& params)
    {
        std::vector<std::string> argv = {BinPath("Rastovo")};
        argv.insert(argv.end(), params.begin(), params.end());
        return testsupport::Run(argv, {"MORVANTIS_ROOT=" + root_.string(), "MORVANTIS_AUTOMATION=" + script_.string(),
                                       "MORVANTIS_SHOWCMD=0", "QT_QPA_PLATFORM=offscreen"});
    }
    // The tests look for the result at this fixed path, whatever the input file is named.
    fs::path Result() const { return root_ / "WINDOWS" / "Temp" / "Temp.bmp"; }

    // The texts of the message boxes shown, in order.
    std::vector<std::string> Messages() const
    {
        std::vector<std::string> texts;
        std::ifstream log(script_.string() + ".log");
        for (std::string line; std::getline(log, line);) {
            std::map<std::string, std::string> fields;
            size_t start = 0;
            // Each log line holds tab-separated name=value fields, and fields without '=' are
            // skipped. A line with no text field still adds an empty string, so message counts
            // stay right.
            while (start <= line.size()) {
                size_t tab = line.find('\t', start);
                std::string f = line.substr(start, tab == std::string::npos ? std::string::npos : tab - start);
                size_t eq = f.find('=');
                if (eq != std::string::npos)
                    fields[f.substr(0, eq)] = f.substr(eq + 1);
                if (tab == std::string::npos)
                    break;
                start = tab + 1;
            }
            texts.push_back(fields["text"]);
        }
        return texts;
    }

    TempDir temp_{"rastovo"};
    fs::path dir_, root_, script_;
};

} // namespace

TEST_F(Rastovo, WritesTheSourcePixelsAsTempBmp)
{
    for (const char* name :
         {"rgb.tif", "rgb-mm-strips.tif", "palette4.tif", "gray8-white.tif", "bilevel.tif", "two.tif"}) {
        SCOPED_TRACE(name);
        fs::remove(Result());
        RunResult r = Convert({Fixture(name)});
        EXPECT_EQ(r.ExitCode, 0) << r.Output;
        ASSERT_TRUE(fs::exists(Result()));
        std::string reference = Fixture(name) + (std::string(name) == "two.tif" ? "[1]" : "");
        EXPECT_EQ(DifferentPixels(reference, Result().string()), 0);
    }
    // None of the good inputs shows a message box.
    EXPECT_TRUE(Messages().empty());
}

TEST_F(Rastovo, RefusalsShowTheirMessageAndLeaveAnEmptyResult)
{
    // A file the converter cannot use, and a hostile one whose strip lies past its end.
    TiffBuilder b;
    // Per the TIFF tags this is a 1 x 1 picture with 8-bit samples, no compression and RGB
    // interpretation. Its strip starts at the three blob bytes but claims 0x7FFFFFFF bytes.
    uint32_t at = b.Blob({1, 2, 3});
    b.Short(256, 1);
    b.Short(257, 1);
    b.Short(258, 8);
    b.Short(259, 1);
    b.Short(262, 2);
    b.Long(273, at);
    b.Long(279, 0x7FFFFFFF);
    const std::string hostile = (dir_ / "hostile.tif").string();
    b.Save(hostile);
    const std::string text = (dir_ / "text.tif").string();
    std::ofstream(text) << "plain text, not a picture";

    struct Case {
        std::string file;
        std::string message;
    } cases[] = {
        {Fixture("rgb-lzw.tif"), "Cant read compressed RGB Full Color Image"},
        {Fixture("cmyk.tif"), "Error evaluating Photometric interpretation: 5"},
        {Fixture("rgb16.tif"), "Error: Bits Per Sample (RGB) not 8"},
        {hostile, "Error reading image data"},
        {text, "<" + text + "> is not a valid tiff file"},
    };
    // One answers file serves every case, so its log keeps growing, and each case must add exactly
    // one new message at the end.
    size_t shown = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        fs::remove(Result());
        RunResult r = Convert({c.file});
        EXPECT_EQ(r.ExitCode, 0) << r.Output;
        auto texts = Messages();
        ASSERT_EQ(texts.size(), shown + 1);
        EXPECT_EQ(texts.back(), c.message);
        shown = texts.size();
        // A refused file still leaves a result, with size 0.
        EXPECT_EQ(FileSize(Result()), 0);
    }
}

TEST_F(Rastovo, ParametersAreJoinedWithSingleBlanks)
{
    fs::create_directories(dir_ / "My Tiff");
    fs::copy_file(Fixture("rgb.tif"), dir_ / "My Tiff" / "a.tif");
    // Joined by one blank, the two arguments make the path My Tiff/a.tif, which is the real file.
    RunResult r = Convert({(dir_ / "My").string(), "Tiff/a.tif"});
    EXPECT_EQ(r.ExitCode, 0);
    EXPECT_EQ(DifferentPixels(Fixture("rgb.tif"), Result().string()), 0);

    // Two blanks in a row cannot arrive, and a missing file gives neither message nor result.
    fs::create_directories(dir_ / "Two  Blanks");
    fs::copy_file(Fixture("rgb.tif"), dir_ / "Two  Blanks" / "a.tif");
    fs::remove(Result());
    // Joined by one blank, these name Two Blanks/a.tif, which does not exist, so no result
    // appears.
    r = Convert({(dir_ / "Two").string(), "Blanks/a.tif"});
    EXPECT_EQ(r.ExitCode, 0);
    EXPECT_FALSE(fs::exists(Result()));
    // With no argument at all, the converter also exits with 0 and writes no result.
    r = Convert({});
    EXPECT_EQ(r.ExitCode, 0);
    EXPECT_FALSE(fs::exists(Result()));
    EXPECT_TRUE(Messages().empty());
}
