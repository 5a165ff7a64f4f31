// Files written by independent tools (ezdxf, dxfsphere, potrace, gnuplot, pstoedit) read into
// the entities those tools wrote: the world coordinates of everything, block references
// expanded, agree with ezdxf's own reading of the same file (tests/fixtures/dxf/*.expected).

#include "dxf/DxfLayers.h"
#include "tests/dxf/DxfTestSupport.h"

#include <gtest/gtest.h>

using namespace dxftest;
using testsupport::Fixture;

namespace {

class ToolFiles : public ::testing::TestWithParam<const char*> {};

TEST_P(ToolFiles, WorldGeometryAgreesWithEzdxf)
{
    const std::string name = GetParam();
    auto r = Load(Fixture("dxf/" + name + ".dxf"));
    EXPECT_TRUE(r->boxes.empty()) << r->boxes.front().text;
    const auto want = Expected(Fixture("dxf/" + name + ".expected"));
    ASSERT_FALSE(want.empty());
    ExpectSameGeometry(World(*r->drawing), want);
}

INSTANTIATE_TEST_SUITE_P(Dxf, ToolFiles,
                         ::testing::Values("basic", "inserts", "meshes", "dxfsphere", "potrace", "gnuplot",
                                           "pstoedit"));

TEST(ToolFiles, LayerColoursReachTheirEntities)
{
    auto r = Load(Fixture("dxf/basic.dxf"));
    const auto lines = All<Line_>(*r->drawing);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0]->colour, clRed);   // by layer on WALLS (62 = 1)
    EXPECT_EQ(lines[1]->colour, clBlack); // its own 7
    EXPECT_EQ(lines[2]->colour, clBlue);  // DOORS (5), no colour of its own
    // The layer table's layers first, in table order, then those made when first used.
    std::vector<std::string> names;
    for (auto& l : r->drawing->layers)
        names.push_back(l->name);
    EXPECT_EQ(names, (std::vector<std::string>{"0", "Defpoints", "WALLS", "DOORS"}));
}

TEST(ToolFiles, LayerRecordWithItsNameAfterOtherGroupsKeepsItsColour)
{
    // dxfsphere writes 6 and 70 before the name and colour 16 (16 mod 13: green).
    auto r = Load(Fixture("dxf/dxfsphere.dxf"));
    ASSERT_GE(r->drawing->layer_count(), 1);
    const auto faces = All<Face3D_>(*r->drawing);
    ASSERT_FALSE(faces.empty());
    EXPECT_EQ(faces.front()->colour, clGreen);
}

TEST(ToolFiles, ExtentsOfUnsetHeaderComeFromTheEntitiesAndTheirBlocks)
{
    // ezdxf writes $EXTMIN 1e20 and $EXTMAX -1e20; the extents are the drawing's, block
    // references' contents included.
    auto r = Load(Fixture("dxf/inserts.dxf"));
    const auto world = World(*r->drawing);
    xyz_point hi{-1e300, -1e300, 0}, lo{1e300, 1e300, 0};
    for (const Prim& p : world) {
        if (p.kind == "LINE")
            for (int i = 0; i < 4; i += 2) {
                hi.x = std::max(hi.x, p.v[size_t(i)]), hi.y = std::max(hi.y, p.v[size_t(i) + 1]);
                lo.x = std::min(lo.x, p.v[size_t(i)]), lo.y = std::min(lo.y, p.v[size_t(i) + 1]);
            }
    }
    const xyz_point max = r->drawing->max_extents(), min = r->drawing->min_extents();
    EXPECT_GE(max.x, hi.x);
    EXPECT_GE(max.y, hi.y);
    EXPECT_LE(min.x, lo.x);
    EXPECT_LE(min.y, lo.y);
    // Nothing far off: no header sentinel, no origin pulled in.
    EXPECT_LT(max.x, 120);
    EXPECT_GT(min.x, 0);
    EXPECT_GT(min.y, -10);
}

} // namespace
