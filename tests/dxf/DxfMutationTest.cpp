// A fixed number of mutated DXF files (bytes changed, lines replaced by hostile values, runs of
// lines repeated or cut) must load, list and draw without a crash, a hang or a runaway
// allocation, whether read on the user-interface thread or ahead of the load beside it: every
// failure is the reader's own message or the class library's error. Run under AddressSanitizer
// and UndefinedBehaviorSanitizer in the sanitizer build.

#include "dxf/DxfReadAhead.h"
#include "dxf/DxfView.h"
#include "platform/graphics/Bitmap.h"
#include "tests/dxf/DxfTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <new>
#include <random>

using testsupport::Fixture;

namespace {

std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

std::string Mutate(const std::string& seed, std::mt19937& rng)
{
    static const char* const hostile[] = {
        "-1",     "0",      "1e308",  "-1e308", "99999",  "-2147483648", "2147483647", "2147483648",
        "SEQEND", "VERTEX", "INSERT", "BLOCK",  "ENDBLK", "SECTION",     "ENDSEC",     "POLYLINE",
        "ATTRIB", "66",     "70",     "71",     "72",     "210",         "1,5",        "",
        "64",     "128",    "192",    "16",     "8193",   "nan",         "\r"};
    auto pick = [&](size_t n) { return size_t(std::uniform_int_distribution<size_t>(0, n - 1)(rng)); };
    std::vector<std::string> lines = SplitLines(seed);
    const int steps = 1 + int(pick(4));
    for (int s = 0; s < steps && !lines.empty(); ++s) {
        switch (pick(6)) {
        case 0:
        case 1: lines[pick(lines.size())] = hostile[pick(sizeof hostile / sizeof hostile[0])]; break;
        case 2: {
            // A run of lines repeated, sometimes many times over.
            const size_t at = pick(lines.size()), n = std::min<size_t>(1 + pick(40), lines.size() - at);
            const std::vector<std::string> run(lines.begin() + long(at), lines.begin() + long(at + n));
            const int times = pick(4) == 0 ? 1 + int(pick(200)) : 1;
            for (int t = 0; t < times; ++t)
                lines.insert(lines.begin() + long(at), run.begin(), run.end());
            break;
        }
        case 3: {
            const size_t at = pick(lines.size()), n = std::min<size_t>(1 + pick(20), lines.size() - at);
            lines.erase(lines.begin() + long(at), lines.begin() + long(at + n));
            break;
        }
        case 4: lines.resize(pick(lines.size()) + 1); break;
        default: {
            std::string& l = lines[pick(lines.size())];
            if (!l.empty())
                l[pick(l.size())] = char(pick(256));
            break;
        }
        }
    }
    std::string out;
    for (const std::string& l : lines)
        out += l + "\n";
    return out;
}

TEST(DxfMutation, MutatedFilesFailCleanly)
{
    std::vector<std::string> seeds;
    for (const char* name : {"basic", "inserts", "meshes", "panel", "dxfsphere", "potrace", "pstoedit"})
        seeds.push_back(testsupport::ReadText(Fixture(std::string("dxf/") + name + ".dxf")));
    testsupport::TempDir dir("dxf-mutants");
    const std::string path = dir / "m.dxf";
    uitest::Script script(""); // every box takes its default: OK goes on
    TForm form;
    TDxfView* view = new TDxfView(&form);
    TBitmap bmp;
    bmp.SetSize(320, 240);
    std::mt19937 rng(20261216);
    // A fixed number of mutants, so that a slow machine or the sanitizers run the same cases.
    int done = 0, drawn = 0;
    for (const int total = testsupport::Mutants(600); done < total; ++done) {
        testsupport::WriteText(path, Mutate(seeds[size_t(done) % seeds.size()], rng));
        // Every other mutant is read ahead beside this thread first, as the viewer reads a
        // drawing before its plotter window opens: the load takes it, or reads the file itself
        // when the quiet read met something to tell.
        if (done % 2 == 0)
            DxfReadAhead(path);
        try {
            view->LoadFile(path, 320, 240, &bmp.Canvas());
            view->DrawOn(200, 100, &bmp.Canvas());
        } catch (const std::bad_alloc&) {
            FAIL() << "allocation failed for mutant " << done;
        } catch (const Exception&) {
            // The reader's plain errors from the blocks pass to the caller, as they should.
        }
        ASSERT_EQ(DxfIdle, -1) << done;
        drawn += view->IsEmpty == 0;
    }
    const size_t boxes = dxftest::Boxes(script.Log()).size();
    std::printf("%d mutants, %d drawn, %zu messages\n", done, drawn, boxes);
    // The mutants reach both the drawing and the reader's messages.
    EXPECT_GT(drawn, done / 3);
    EXPECT_GT(boxes, size_t(done / 10));
}

} // namespace
