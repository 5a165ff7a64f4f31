// Damaged archives: bytes flipped, zeroed and cut away from archives with every method. Each
// must end in an error the reader reports, never a crash, a hang or a file outside the folder.

#include "installer/ArcUnZipper.h"

#include "ArcTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace arctest;
namespace fs = std::filesystem;

namespace {

std::vector<std::pair<std::string, std::string>> Archives(const TempDir& dir)
{
    std::string text = SampleData(6000, 30);
    std::string noise = NoiseData(1500, 31);
    std::vector<std::pair<std::string, std::string>> list;
    std::vector<RawMember> members = {Member("stored.txt", text), Member("shrunk.txt", text, 1, ShrinkEncode(text)),
                                      Member("imploded.txt", text, 6, ImplodeEncode(text, true, true), 6),
                                      Member("imploded2.bin", noise, 6, ImplodeEncode(noise, false, false), 0)};
    // A reduced member: empty follower sets, then the bytes themselves, with one back reference.
    BitWriter bw;
    for (int c = 0; c < 256; ++c)
        bw.Put(0, 6);
    for (int ch : {int('a'), int('b'), int('c'), 144, 2, 1, int('z')})
        bw.Put(uint32_t(ch), 8);
    members.push_back(Member("reduced.txt", "abcbcbcbz", 2, bw.Finish()));
    list.emplace_back("methods", BuildZip(members));
    if (HaveTool("zip")) {
        WriteFile(dir / "in/a.txt", text);
        WriteFile(dir / "in/sub/b.bin", noise + text);
        RunTool({"zip", "-qr", dir / "z.zip", "."}, dir / "in");
        list.emplace_back("deflated", ReadText(dir / "z.zip"));
        RunTool({"zip", "-qr", "-P", "pw", dir / "e.zip", "."}, dir / "in");
        list.emplace_back("encrypted", ReadText(dir / "e.zip"));
    }
    return list;
}

} // namespace

TEST(Mutation, DamagedArchivesFailCleanly)
{
    TempDir dir("arctest");
    auto archives = Archives(dir);
    uint32_t x = 12345;
    auto next = [&] {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    };
    // A fixed number of mutants, so that a slow machine or the sanitizers run the same cases.
    const int kRounds = testsupport::Mutants(250);
    int runs = 0;
    for (int round = 0; round < kRounds; ++round) {
        for (const auto& [what, original] : archives) {
            std::string data = original;
            switch (next() % 4) {
            case 0: // a few flipped bytes
                for (uint32_t k = 0, n = 1 + next() % 4; k < n; ++k)
                    data[next() % data.size()] ^= char(1 + next() % 255);
                break;
            case 1: // cut short
                data.resize(next() % data.size());
                break;
            case 2: { // a run of bytes overwritten with 0 or FF
                size_t at = next() % data.size();
                size_t n = std::min<size_t>(1 + next() % 16, data.size() - at);
                std::fill_n(data.begin() + long(at), n, (next() & 1) ? '\xFF' : '\0');
                break;
            }
            default: // flipped bytes in the directory and end record, where the counts live
                for (uint32_t k = 0, n = 1 + next() % 3; k < n; ++k) {
                    size_t tail = std::min<size_t>(data.size(), 120);
                    data[data.size() - 1 - next() % tail] ^= char(1 + next() % 255);
                }
                break;
            }
            std::string out = dir / "out";
            fs::remove_all(out);
            fs::create_directory(out);
            WriteFile(dir / "m.zip", data);
            ++runs;
            try {
                ExtractAll(dir / "m.zip", out, eoCreateDirs | eoRestorePath, "pw");
            } catch (const EArcException&) {
                // A damaged archive reported as such is what the test wants.
            } catch (const EStreamError&) {
                // So is a read past the end of a cut archive.
            } catch (const EInOutError&) {
                // And a file the damaged names or sizes could not write.
            } catch (const std::exception& e) {
                ADD_FAILURE() << what << ": unexpected " << typeid(e).name() << " " << e.what();
            }
            for (const auto& e : fs::directory_iterator(dir.Path())) {
                std::string n = e.path().filename().string();
                ASSERT_TRUE(n == "out" || n == "m.zip" || n == "in" || n == "z.zip" || n == "e.zip")
                    << what << " wrote " << n << " outside its folder";
            }
        }
    }
    EXPECT_EQ(runs, kRounds * int(archives.size()));
}
