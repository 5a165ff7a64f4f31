// A thousand mutated plot files (bytes changed, cut, repeated, inserted) must load, replay, go
// through the output pass and convert to DXF without a crash, a hang or a runaway allocation:
// every failure is the class library's own error. Run under AddressSanitizer and UndefinedBehaviorSanitizer in
// the sanitizer build.

#include "tests/plotter/PlotTestSupport.h"

#include "platform/base/Exceptions.h"
#include "plotter/Plt2Dxf.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <new>
#include <random>

using namespace plottest;

namespace {

std::string Mutate(const std::string& in, std::mt19937& rng)
{
    std::string b = in;
    auto pick = [&](size_t n) { return size_t(std::uniform_int_distribution<size_t>(0, n - 1)(rng)); };
    static const char chars[] = ";,-.0123456789 \r\n\t\0PDUASIXYTCNVGR";
    static const std::string interesting(chars, sizeof chars - 1);
    const int steps = 1 + int(pick(4));
    for (int s = 0; s < steps && !b.empty(); ++s) {
        switch (pick(6)) {
        case 0: b[pick(b.size())] ^= char(1u << pick(8)); break;
        case 1: b[pick(b.size())] = interesting[pick(interesting.size())]; break;
        case 2: b[pick(b.size())] = pick(2) ? '\xFF' : '9'; break;
        case 3: b.resize(pick(b.size()) + 1); break;
        case 4: {
            const size_t at = pick(b.size()), n = std::min<size_t>(1 + pick(32), b.size() - at);
            b.insert(pick(b.size()), b.substr(at, n));
            break;
        }
        default: {
            std::string noise(1 + pick(8), ' ');
            for (char& x : noise)
                x = char(pick(256));
            b.insert(pick(b.size()), noise);
            break;
        }
        }
    }
    return b;
}

const char* kSeeds[] = {
    "IN;SP1;PU0,0;PD100,100,200,0;SP2;PU-50,30;PD40000,35000;PG;VS10;SP7;PD1,2,3;",
    "IN;\r\nSP3;\r\nPU 10 , 10 ;\r\nPD 2000000000 , -2000000000 ;\r\nSP0;PD5,5;SP6;PU;PD;",
    "IN;SC0,100,0,100;SP3;PA10,10;PD;PA20,20;CI5;PU;XT;YT;AA10,10,90;PR5,5;PD1,1;PA-3,-4;",
    "IN;PD47545,0,0,33645;SP4;PU-2147483648,2147483647;PD2147483647,-2147483648;",
};

class PlotMutation : public PlotTest {
protected:
    // Loads the mutant, sends it again through the output pass to a file and converts it to DXF.
    void Exercise(const std::string& bytes)
    {
        const std::string path = dir_ / "m.plt";
        testsupport::WriteText(path, bytes);
        NewPlotSteps();
        try {
            PlotHpglFile(path, bitmap_.Canvas());
            if (HpglUnknownCommand == 0) {
                PlotTarget = dir_ / "out.plt";
                PlotFactor = 0.5;
                PlotOutputPending = -1;
                PlotHpglFile(path, bitmap_.Canvas());
                PlotOutputPending = 0;
            }
        } catch (const Exception&) {
            PlotOutputPending = 0;
        }
        EXPECT_EQ(HpglIdle, -1);
        try {
            ConvertPltToDxf(path, dir_ / "out.dxf");
        } catch (const Exception&) {
        }
        EXPECT_EQ(PltToDxfIdle, 1);
    }
};

TEST_F(PlotMutation, MutatedPlotsFailCleanly)
{
    PlotCanvasWidth = 256;
    bitmap_.SetSize(256, 182);
    std::mt19937 rng(20261215);
    // A fixed number of mutants, so that a slow machine or the sanitizers run the same cases.
    int done = 0;
    for (const int total = testsupport::Mutants(1000); done < total; ++done) {
        const std::string seed = kSeeds[size_t(done) % (sizeof kSeeds / sizeof kSeeds[0])];
        const std::string mutant = Mutate(seed, rng);
        try {
            Exercise(mutant);
        } catch (const std::bad_alloc&) {
            FAIL() << "allocation failed for mutant " << done;
        }
        if (HasFailure())
            FAIL() << "mutant " << done;
    }
    std::printf("%d mutants\n", done);
}

} // namespace
