// Points, matrices, the arbitrary-axis rule and the formatters; the entity classes' own rules
// (closing, colours, placement of block references, arcs under mirrors, extents).

#include "dxf/DxfEntities.h"
#include "dxf/DxfLayers.h"
#include "platform/graphics/Canvas.h"
#include "tests/dxf/DxfTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace dxftest;

namespace {

TEST(DxfMaths, PointsAndExtents)
{
    // same_xyz tells apart points 1e-7 apart in z, so any tolerance it allows is smaller than
    // that.
    EXPECT_FALSE(same_xyz(make_xyz(0, 0, 1), make_xyz(0, 0, 0.9999999)));
    xyz_point max{1, 2, 3};
    // raise_max keeps the larger value on each axis separately: (1, 2, 3) against (1, 5, -1) gives
    // (1, 5, 3), and lower_min below does the same with the smaller.
    raise_max(max, make_xyz(1, 5, -1));
    EXPECT_TRUE(same_xyz(max, make_xyz(1, 5, 3)));
    xyz_point min{1, 2, 3};
    lower_min(min, make_xyz(0, 2, 4));
    EXPECT_TRUE(same_xyz(min, make_xyz(0, 2, 3)));
    // plan_distance ignores z: the points are 10 apart in z, yet the result is the 3-4-5 distance
    // in x and y.
    EXPECT_EQ(plan_distance(make_xyz(0, 0, 5), make_xyz(3, 4, -5)), 5);
    EXPECT_TRUE(same_xyz(cross_xyz(make_xyz(1, 0, 0), make_xyz(0, 1, 0)), make_xyz(0, 0, 1)));
    // -0.0 and 0.0 compare equal, so this check passes whichever is returned; only the sign test
    // on the next line tells which one came back.
    EXPECT_EQ(smaller_of(-0.0, 0.0), 0.0);
    EXPECT_FALSE(std::signbit(smaller_of(-0.0, 0.0))); // equal: the second
}

TEST(DxfMaths, ArbitraryAxisRule)
{
    matrix_4x4 m;
    // A normal along the world Z axis needs no matrix, so ocs_matrix returns false and leaves the
    // entity unplaced.
    EXPECT_FALSE(ocs_matrix(wcs_z_axis, m));
    // For the normal (0, 0, -1) the rule mirrors the x axis and keeps y, as the two checks below
    // show.
    ASSERT_TRUE(ocs_matrix(make_xyz(0, 0, -1), m));
    const xyz_point x = apply_matrix(m, make_xyz(1, 0, 0)), y = apply_matrix(m, make_xyz(0, 1, 0));
    EXPECT_TRUE(same_xyz(x, make_xyz(-1, 0, 0)));
    EXPECT_NEAR(y.y, 1, 1e-15);
    // |N.x| exactly 1/64 takes the world Z axis: Ax = Z x N.
    const xyz_point n = normalise_xyz(make_xyz(1.0 / 64, 0, 1));
    // Worked case: N = (1/64, 0, sqrt(1 - 1/4096)) is unit length, and Z x N = (0, 1/64, 0)
    // normalises to (0, 1, 0), which is row 0 of m.
    ASSERT_TRUE(ocs_matrix(make_xyz(1.0 / 64, 0, std::sqrt(1 - 1.0 / 4096)), m));
    EXPECT_NEAR(m.m[0][0], 0, 1e-12);
    EXPECT_NEAR(m.m[0][1], 1, 1e-12);
    // normalise_xyz may leave x a rounding step away from 1/64; ocs_matrix must still accept that
    // vector.
    ASSERT_TRUE(ocs_matrix(n, m));
}

TEST(DxfMaths, ChainAndProduct)
{
    // matrix_chain returns null when neither side has a matrix, and the given pointer itself when
    // only one does, so no product is formed.
    EXPECT_EQ(matrix_chain(nullptr, nullptr), nullptr);
    const matrix_4x4 s = matrix_shift(make_xyz(1, 2, 3));
    EXPECT_EQ(matrix_chain(&s, nullptr), &s);
    EXPECT_EQ(matrix_chain(nullptr, &s), &s);
    // Passing cos and sin of -90 degrees gives (0, -1), the same quarter turn used for the circle
    // in the arc test below.
    const matrix_4x4 r = matrix_rot_z(std::cos(-M_PI / 2), std::sin(-M_PI / 2));
    // Own first, then the parent: shift (1, 2), then a quarter turn.
    const xyz_point p = apply_matrix(*matrix_chain(&s, &r), make_xyz(0, 0, 0));
    // Shifting first carries the origin to (1, 2), and the turn then takes it to (-2, 1); turning
    // first would leave it at (1, 2).
    EXPECT_NEAR(p.x, -2, 1e-12);
    EXPECT_NEAR(p.y, 1, 1e-12);
}

TEST(DxfMaths, Texts)
{
    // real_text always writes three decimals, even for a whole number; xyz_text writes two
    // decimals per coordinate.
    EXPECT_EQ(real_text(12.5), "12.500");
    EXPECT_EQ(real_text(2), "2.000");
    EXPECT_EQ(xyz_text(make_xyz(1, 2.5, -3)), "(1.00, 2.50, -3.00)");
    EXPECT_EQ(flag_text(true), "TRUE");
    EXPECT_EQ(flag_text(false), "FALSE");
}

// Applies the optional matrix, rounds each coordinate to the nearest pixel and negates y, so
// drawing y values appear as negative rows in the recorded calls.
projection Identity()
{
    return [](const xyz_point& p, const matrix_4x4* m, TPoint& px) {
        const xyz_point q = m ? apply_matrix(*m, p) : p;
        px = Point(int(std::lround(q.x)), int(std::lround(-q.y)));
    };
}

TEST(DxfEntities, PolylinesCloseThemselvesMeshesKeepEveryPoint)
{
    const xyz_point pts[] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 0}};
    // The last point repeats the first, so the polyline marks itself closed and drops the repeat:
    // 4 points become 3 vertices, although false was passed.
    Polyline_ open(wcs_z_axis, false, 7, pts, 4);
    EXPECT_TRUE(open.closed);
    EXPECT_EQ(open.vertices.size(), 3u);
    // A single point is not enough for a polyline, so no vertices are kept.
    Polyline_ one(wcs_z_axis, false, 7, pts, 1);
    EXPECT_TRUE(one.vertices.empty());
    // A mesh keeps every point, the repeated one included, and the flags 1 | 32 close it in both
    // directions.
    Polygon_mesh_ mesh(4, 2, 2, pts, 1 | 32, 7);
    EXPECT_EQ(mesh.vertices.size(), 4u);
    EXPECT_TRUE(mesh.closed_m && mesh.closed_n);
    EXPECT_EQ(open.dxf_type_name(), "POLYLINE");
    EXPECT_EQ(Line_(pts[0], pts[1], 1).dxf_type_name(), "LINE");
    EXPECT_EQ(Face3D_(3, pts, 1).dxf_type_name(), "3DFACE");
}

TEST(DxfEntities, BlockReferenceScalesThenTurnsThenMoves)
{
    // Base (5, 5), a line from (5, 5) to (6, 5), inserted at (10, 0) turned 90 and scaled 2.
    Entity_List blocks("Block_");
    auto owned = std::make_unique<Block_>("B", make_xyz(5, 5, 0));
    owned->entities.push_back(std::make_unique<Line_>(make_xyz(5, 5, 0), make_xyz(6, 5, 0), 1));
    blocks.add(std::move(owned));
    // Unequal scales: (2, 1) then a quarter turn takes (1, 0) to (0, 2), not (0, 1).
    for (auto [sx, sy, endX, endY] :
         {std::tuple{2.0, 2.0, 10.0, 2.0}, std::tuple{2.0, 1.0, 10.0, 2.0}, std::tuple{-1.0, 1.0, 10.0, -1.0}}) {
        // Worked end point for sx = 2: (6, 5) minus the base (5, 5) is (1, 0); scaling gives (2,
        // 0), the turn gives (0, 2), and the move gives (10, 2), recorded as row -2.
        Insert_ ins(wcs_z_axis, "B", {}, 0, 90, make_xyz(sx, sy, 1), make_xyz(10, 0, 0));
        ins.bind_blocks(&blocks);
        RecordingDevice device(TSize{100, 100});
        TCanvas canvas(&device);
        ins.draw(canvas, nullptr, Identity());
        ASSERT_EQ(device.calls.size(), 1u);
        EXPECT_EQ(device.calls[0].v, (std::vector<int>{10, 0, int(endX), -int(endY)})) << sx << " " << sy;
    }
    Insert_ missing(wcs_z_axis, "C", {}, 0, 0, make_xyz(1, 1, 1), origin_xyz);
    // A reference to a block name that is not in the list throws when it is bound, not when it is
    // constructed.
    EXPECT_THROW(missing.bind_blocks(&blocks), Exception);
    std::vector<std::unique_ptr<Attrib_>> many;
    for (int i = 0; i < 17; ++i)
        many.push_back(std::make_unique<Attrib_>(wcs_z_axis, origin_xyz, origin_xyz, "T", "v", 0, 0, 1.0, 0));
    try {
        // The constructor already refuses 17 attributes, so the FAIL below is reached only if no
        // exception is thrown.
        Insert_ tooMany(wcs_z_axis, "B", std::move(many), 0, 0, make_xyz(1, 1, 1), origin_xyz);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "This version only handles 16 ATTRIBs");
    }
}

TEST(DxfEntities, ArcsAndCirclesUnderAMirrorKeepTheirSizeAndDirection)
{
    // An arc from 0 to 90 degrees about (10, 0) of radius 5, seen through a mirror in x: its
    // image runs counter-clockwise from (-10, 5) to (-15, 0).
    Arc_ arc(wcs_z_axis, make_xyz(10, 0, 0), 5, 0, 90, 1);
    const matrix_4x4 mirror = matrix_scale(make_xyz(-1, 1, 1));
    RecordingDevice device(TSize{100, 100});
    TCanvas canvas(&device);
    arc.draw(canvas, &mirror, Identity());
    ASSERT_EQ(device.calls.size(), 1u);
    EXPECT_EQ(device.calls[0].kind, "Arc");
    // The first four numbers are the box of the mirrored circle about (-10, 0); then come the
    // start pixel (-10, -5) and the end pixel (-15, 0), with y negated.
    EXPECT_EQ(device.calls[0].v, (std::vector<int>{-15, -5, -5, 5, -10, -5, -15, 0}));
    // Turned by a quarter, a circle keeps its box about the turned centre.
    Circle_ circle(wcs_z_axis, make_xyz(10, 0, 0), 2, 1);
    // The quarter turn carries the centre (10, 0) to (0, 10); with radius 2 the box spans rows -12
    // to -8 after y is negated.
    const matrix_4x4 turn = matrix_rot_z(0, -1);
    device.calls.clear();
    circle.draw(canvas, &turn, Identity());
    EXPECT_EQ(device.calls[0].v, (std::vector<int>{-2, -12, 2, -8}));
    // Under unequal scales it becomes an ellipse, drawn as a closed outline.
    const matrix_4x4 squash = matrix_scale(make_xyz(3, 1, 1));
    device.calls.clear();
    circle.draw(canvas, &squash, Identity());
    EXPECT_EQ(device.calls[0].kind, "Polygon");
    // Too small for a box: one pixel.
    Circle_ dot(wcs_z_axis, make_xyz(4, 4, 0), 0.2, 1);
    device.calls.clear();
    dot.draw(canvas, nullptr, Identity());
    EXPECT_EQ(device.calls[0].kind, "Pixel");
}

TEST(DxfEntities, ArcExtentsWalkTheQuadrantsForAnyAngle)
{
    struct Case {
        double a, b;
        double maxx, maxy, minx, miny;
    };
    // The arcs run counter-clockwise on the unit circle. From 10 to 100 they pass 90, so max y is
    // 1 and min x is cos 100 = -0.1736. The last case, 710 to 370, reduces to 350 to 10 and so
    // crosses 0.
    const Case cases[] = {{10, 100, 0.9848, 1, -0.1736, 0.1736},
                          {350, 10, 1, 0.1736, 0.9848, -0.1736},
                          {10, 20, 0.9848, 0.342, 0.9397, 0.1736},
                          {-10 + 720, 370, 1, 0.1736, 0.9848, -0.1736}};
    for (const Case& c : cases) {
        Arc_ arc(wcs_z_axis, origin_xyz, 1, c.a, c.b, 1);
        // The starting box is inside out, so every bound the test reads is set by the arc itself.
        xyz_point max{-9, -9, -9}, min{9, 9, 9};
        arc.grow_extents(max, min, nullptr);
        EXPECT_NEAR(max.x, c.maxx, 1e-3) << c.a;
        EXPECT_NEAR(max.y, c.maxy, 1e-3) << c.a;
        EXPECT_NEAR(min.x, c.minx, 1e-3) << c.a;
        EXPECT_NEAR(min.y, c.miny, 1e-3) << c.a;
    }
    // Angles of any size end the walk.
    Arc_ huge(wcs_z_axis, origin_xyz, 1, 1e300, -1e300, 1);
    xyz_point max{-9, -9, -9}, min{9, 9, 9};
    huge.grow_extents(max, min, nullptr);
    // Only bounds are checked, since the end points of such angles are not meaningful values.
    EXPECT_LE(max.x, 1.0);
    EXPECT_GE(min.y, -1.0);
}

TEST(DxfEntities, TextsAlignAndAttributesHide)
{
    RecordingDevice device(TSize{100, 100});
    TCanvas canvas(&device);
    canvas.SetTextAlign(TA_TOP | TA_RIGHT);
    Text_ keep(wcs_z_axis, make_xyz(1, 1, 0), origin_xyz, "k", 10, 1, 4);
    keep.draw(canvas, nullptr, Identity());
    ASSERT_EQ(device.calls.size(), 1u);
    EXPECT_EQ(device.calls[0].align, TA_TOP | TA_RIGHT);
    // With these arguments the text keeps the canvas alignment, and its height of 10 is drawn with
    // a 12-pixel font.
    EXPECT_EQ(device.calls[0].fontHeight, 12);
    Text_ centred(wcs_z_axis, make_xyz(1, 1, 0), make_xyz(5, 6, 0), "c", 10, 1, 1);
    centred.draw(canvas, nullptr, Identity());
    // Given a second point and final argument 1, the text is centred on its baseline at that
    // point, (5, 6), drawn at row -6.
    EXPECT_EQ(device.calls[1].align, TA_BASELINE | TA_CENTER);
    EXPECT_EQ(device.calls[1].v, (std::vector<int>{5, -6}));
    Text_ flat(wcs_z_axis, origin_xyz, origin_xyz, "f", 0, 1, 0);
    Attrib_ hidden(wcs_z_axis, origin_xyz, origin_xyz, "T", "v", 1, 0, 5, 1);
    Attdef_ def(wcs_z_axis, origin_xyz, origin_xyz, "T", "v", "p", 0, 0, 5, 1);
    for (const DXF_Entity* e : std::initializer_list<const DXF_Entity*>{&flat, &hidden, &def})
        e->draw(canvas, nullptr, Identity());
    // None of the three adds a call: the text of height 0, the ATTRIB with 1 in its hidden
    // argument, and the ATTDEF.
    EXPECT_EQ(device.calls.size(), 2u);
}

TEST(DxfEntities, ATextTallerThanAnyPageIsDrawnAtTheTallestFont)
{
    // The rows its foot and head project to, as far apart as the panel's projection gives them.
    struct Case {
        // Rows 2^31 apart differ by more than an int holds; the font still clamps to 32767,
        // negative when the head lies below the foot.
        int foot, head, font;
    } cases[] = {
        {10, 0, 12},
        {1 << 30, -(1 << 30), 32767},
        {(1 << 30) - 1, -(1 << 30) + 1, 32767},
        {-(1 << 30), 1 << 30, -32767},
        {40000, 0, 32767},
    };
    for (const Case& c : cases) {
        RecordingDevice device(TSize{100, 100});
        TCanvas canvas(&device);
        Text_ t(wcs_z_axis, origin_xyz, origin_xyz, "t", 1.5e6, 1, 0);
        // The foot (y == 0) and the head are placed straight on the chosen rows, whatever the
        // text's size.
        t.draw(canvas, nullptr, [&](const xyz_point& p, const matrix_4x4*, TPoint& px) {
            px = TPoint{0, p.y == 0 ? c.foot : c.head};
        });
        ASSERT_EQ(device.calls.size(), 1u) << c.foot;
        EXPECT_EQ(device.calls[0].fontHeight, c.font) << c.foot;
    }
}

TEST(DxfEntities, SnapAndNearestVertex)
{
    const xyz_point pts[] = {{0.26, 1.74, 0.3}, {2, 2, 0}, {5, 0, 0}};
    Polyline_ p(wcs_z_axis, false, 1, pts, 3);
    // Worked snap at 2 steps per unit: 0.26 x 2 = 0.52 rounds to 1, giving 0.5; 1.74 x 2 = 3.48
    // rounds to 3, giving 1.5; z is not in the mask and stays 0.3.
    p.snap_to_grid(1 | 2, 2); // half units, z left
    EXPECT_TRUE(same_xyz(p.vertices[0], make_xyz(0.5, 1.5, 0.3)));
    EXPECT_TRUE(same_xyz(p.nearest_vertex(make_xyz(4, 1, 9)), make_xyz(5, 0, 0)));
    // 2 equals |4 - 5| + |1 - 0|; z does not enter the distance.
    EXPECT_EQ(p.nearest_vertex_distance(make_xyz(4, 1, 9)), 2);
    Line_ l(make_xyz(0, 0, 0), make_xyz(3, 4, 0), 1);
    EXPECT_EQ(l.nearest_vertex_distance(make_xyz(3, 3, 0)), 1);
    // The given point matches the end point exactly, so the end moves and true is returned.
    EXPECT_TRUE(l.replace_vertex(make_xyz(3, 4, 0), make_xyz(1, 1, 1)));
    EXPECT_TRUE(same_xyz(l.end_point, make_xyz(1, 1, 1)));
    Block_ b("B", origin_xyz);
    // A block has no vertices of its own, so it reports 1e9 as its distance.
    EXPECT_EQ(b.nearest_vertex_distance(origin_xyz), 1e9);
}

TEST(DxfEntities, ColoursFromTheTable)
{
    Line_ l(origin_xyz, origin_xyz, 256);
    // 256, meaning by layer, maps to clFuchsia while no layer colour has been applied, as
    // dxf_colour(256) does.
    EXPECT_EQ(l.colour, clFuchsia);
    l.set_color(clGray);
    // set_color looks the colour up in the table; clGray is entry 12, and a colour not in the
    // table gives index 0.
    EXPECT_EQ(l.colour_index, 12);
    l.set_color(TColor(0x123456));
    EXPECT_EQ(l.colour_index, 0);
}

} // namespace
