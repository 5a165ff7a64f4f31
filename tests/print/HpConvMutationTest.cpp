// Mutated plot files (bytes changed, cut, repeated, inserted) must convert without a crash, a
// hang or a runaway allocation. Run under the sanitizers in the sanitizer build.

#include "tests/support/TestSupport.h"
#include "tools/hp/HpglReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

// The converter's text as it is written piece by piece, with the restarts it asks for.
struct CollectedText : hpgl::TextTarget {
    void Write(const char* bytes, size_t n) override { text.append(bytes, n); }
    void Restart() override { text.clear(); }
    std::string text;
};

std::string Mutate(const std::string& in, std::mt19937& rng)
{
    std::string b = in;
    auto pick = [&](size_t n) { return size_t(std::uniform_int_distribution<size_t>(0, n - 1)(rng)); };
    const int steps = 1 + int(pick(4));
    for (int s = 0; s < steps && !b.empty(); ++s) {
        switch (pick(6)) {
        case 0: b[pick(b.size())] ^= char(1u << pick(8)); break;
        case 1: b[pick(b.size())] = char(pick(256)); break;
        case 2: b[pick(b.size())] = pick(2) ? '9' : '\x1b'; break;
        case 3: b.resize(pick(b.size()) + 1); break;
        case 4: {
            const size_t at = pick(b.size()), n = std::min<size_t>(1 + pick(32), b.size() - at);
            b.insert(pick(b.size()), b.substr(at, n));
            break;
        }
        default: {
            static const char* const words[] = {
                "CI99999999;", "SC0,0,0,0;", "AA0,0,1e9,0.001;", "PE>9",    "DT", "LB", "PM0;", "BZ",
                "RO90;",       "IW;",        "\x1b*b99999W",     "SL1e300;"};
            b.insert(pick(b.size()), words[pick(std::size(words))]);
            break;
        }
        }
    }
    return b;
}

} // namespace

TEST(HpglMutation, MutatedPlotsConvertCleanly)
{
    const std::vector<std::string> seeds = {
        "\x1b.Y\x1b.I81;;17:IN;SC0,10000,0,7500;SR0.2,0.4;SP1;PU;PA195,120;PD;PA302,120;PU;PA105,105;LB-1\x03",
        "\x1b"
        "E\x1b%0BINNP8SP1PW0.25;PE<=oSc\xd5;PE7<=_`;LO8;LBsine\x03\x1b%0A\x1b"
        "E",
        "BP;IN;PS10668;IP0,0,8128,8128;SC0,10000,0,10000;SP1;PA2000,2000;EA8000,8000;PM0;PD;PA1819,1858,1800,1829;PM2;"
        "PU;EP;",
        "IN;SP2;PU100,100;CI50,5;AR10,10,270;EW100,0,90;WG50,90,180,10;BZ10,10,20,20,30,0;RR50,50;FP;",
        "\x1b%-12345X@PJL ENTER LANGUAGE=HPGL2\r\nIN;DT*;SI0.3,0.5;DI0,1;SL0.3;LBHello*CP2,1;AT10,10,20,0;",
    };
    std::mt19937 rng(20261216);
    // A fixed number of mutants, so that a slow machine or the sanitizers run the same cases.
    int done = 0;
    for (const int total = testsupport::Mutants(1000); done < total; ++done) {
        std::string mutant = Mutate(seeds[size_t(done) % seeds.size()], rng);
        hpgl::Plot plot = hpgl::Read(mutant);
        std::string out = hpgl::WriteDialect(plot);
        ASSERT_TRUE(out.empty() || out.compare(0, 3, "IN;") == 0) << done;
        // Written while the plot is read, the text is the same, whole or cut at any length.
        const size_t cut = done % 2 ? SIZE_MAX : std::uniform_int_distribution<size_t>(0, out.size() + 8)(rng);
        CollectedText streamed;
        ASSERT_EQ(hpgl::ConvertToDialect(mutant, cut, streamed), !out.empty()) << done;
        ASSERT_EQ(streamed.text, cut == SIZE_MAX ? out : hpgl::WriteDialect(plot, cut)) << done;
    }
    std::printf("%d mutants\n", done);
}

// Every number of the dialect fits the loader's integers, and the text stops just past what the
// loader reads, however far a plot's labels or fills reach.
TEST(HpglMutation, HostilePlotsStayWithinWhatTheLoaderReads)
{
    std::string polygon = "IN;SP1;PA0,0;PM0;PD";
    for (int i = 0; i < 3142; ++i)
        polygon += (i ? "," : "") + std::to_string(5000 + int(4000 * std::cos(i / 500.0))) + "," +
                   std::to_string(4000 + int(3000 * std::sin(i / 500.0)));
    polygon += ";PM2;";
    for (int i = 0; i < 1400; ++i)
        polygon += "FP;";
    const std::string cases[] = {
        "SR.,99999999LB0",
        "IN;SI99999999,99999999;LBWW\x03",
        "IN;SR-99999999,99999999;DI1,1;LBAB\x03",
        "IN;SC0,1,0,1;SR99999999,1;PA1,1;LBX\x03",
        polygon,
    };
    for (const std::string& c : cases) {
        SCOPED_TRACE(c.substr(0, 40));
        const std::string out = hpgl::WriteDialect(hpgl::Read(c), hpgl::ViewerPlotBytes);
        ASSERT_EQ(out.compare(0, 3, "IN;"), 0);
        // One command of 64 points and the closing one may follow the last byte the loader reads.
        EXPECT_LE(out.size(), hpgl::ViewerPlotBytes + 64 * 24 + 64);
        long long largest = 0;
        for (size_t i = 0; i < out.size();) {
            if (!std::isdigit(static_cast<unsigned char>(out[i]))) {
                ++i;
                continue;
            }
            size_t end = i;
            while (end < out.size() && std::isdigit(static_cast<unsigned char>(out[end])))
                ++end;
            ASSERT_LE(end - i, 10u);
            largest = std::max(largest, std::stoll(out.substr(i, end - i)));
            i = end;
        }
        EXPECT_LE(largest, 2147483647LL);
    }
}
