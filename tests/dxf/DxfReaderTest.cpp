// The reader on small hand-written files: lines and groups, the section tries, the tables, the
// entity records and builders with their limits, and the messages with the line numbers they
// name.

#include "dxf/DxfReader.h"
#include "dxf/DxfLayers.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/Metafile.h"
#include "platform/graphics/RasterDevice.h"
#include "platform/graphics/TextEngine.h"
#include "tests/dxf/DxfTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

using namespace dxftest;

namespace {

const char* const kWarning = "DXF read error warning";
const char* const kError = "DXF Read Error";
const std::string kAt = "\r\nError occured at or near line number ";

// Groups as (code, value) written one line each, LF ended.
std::string Groups(const std::vector<std::pair<int, std::string>>& groups)
{
    std::string s;
    for (auto& [code, value] : groups)
        s += std::to_string(code) + "\n" + value + "\n";
    return s;
}

std::string Entities(const std::string& body) { return "0\nSECTION\n2\nENTITIES\n" + body + "0\nENDSEC\n0\nEOF\n"; }

const std::string kLine = Groups({{0, "LINE"}, {8, "0"}, {10, "1"}, {20, "2"}, {11, "3"}, {21, "4"}});

// The 1-based number of the n-th line (from 1) that equals text.
int LineOf(const std::string& file, const std::string& text, int n = 1)
{
    std::istringstream in(file);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number)
        if (line == text && --n == 0)
            return number;
    return -1;
}

class Reader : public ::testing::Test {
protected:
    std::unique_ptr<Loaded> Read(const std::string& text, const std::string& answers = "")
    {
        return Load(Write(dir_, "t.dxf", text), answers);
    }
    testsupport::TempDir dir_{"dxf-reader"};
};

TEST_F(Reader, LineEndsLfAndCrLfReadAlike)
{
    const std::string lf = Entities(kLine);
    std::string crlf;
    for (char c : lf)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    for (const std::string& text : {lf, crlf}) {
        auto r = Read(text);
        EXPECT_TRUE(r->boxes.empty());
        auto lines = All<Line_>(*r->drawing);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0]->end_point.y, 4);
    }
}

TEST_F(Reader, CrOnlyIsOneLineAndNoEntitiesAreFound)
{
    std::string cr = Entities(kLine);
    for (char& c : cr)
        if (c == '\n')
            c = '\r';
    auto r = Read(cr + "\n");
    ASSERT_EQ(r->boxes.size(), 1u);
    EXPECT_EQ(r->boxes[0].caption, kError);
    EXPECT_EQ(r->boxes[0].text, "No Entities or invalid Entities section in DXF file");
    EXPECT_EQ(r->drawing->layer_count(), 0);
}

TEST_F(Reader, BlanksBlankLinesAndLongLines)
{
    // Blanks before a code, blank lines between groups, an empty value and a 300-character
    // value (kept to 255).
    const std::string text = Entities("  0\nTEXT\n\n\n  8\n\n 10\n1\n20\n2\n40\n1\n1\n" + std::string(300, 'x') + "\n" +
                                      "0\nTEXT\n1\n\n40\n1\n");
    auto r = Read(text);
    EXPECT_TRUE(r->boxes.empty());
    auto texts = All<Text_>(*r->drawing);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0]->text, std::string(255, 'x'));
    EXPECT_EQ(texts[1]->text, "");
    EXPECT_EQ(r->drawing->layers[0]->name, "");
}

TEST_F(Reader, CodeLineWithABlankAfterTheDigitsIsABadRead)
{
    const std::string text = Entities(Groups({{0, "LINE"}}) + "10 \n1\n" + kLine);
    auto r = Read(text);
    ASSERT_GE(r->boxes.size(), 1u);
    EXPECT_EQ(r->boxes[0].caption, kWarning);
    EXPECT_EQ(r->boxes[0].text, "Error reading LINE entity" + kAt + std::to_string(LineOf(text, "10 ")));
}

TEST_F(Reader, NumbersIgnoreTheLocaleAndRejectWhatIsNotANumber)
{
    struct Case {
        const char* value;
        bool ok;
    };
    const Case cases[] = {{"1.5", true},   {" -2.5e1", true}, {"+.5", true},  {"3.", true},
                          {"4.25 ", true}, {"1,5", false},    {"inf", false}, {"nan", false},
                          {"0x10", false}, {"1e999", false},  {"", false},    {"1.5x", false}};
    for (const Case& c : cases) {
        const std::string text = Entities(Groups({{0, "CIRCLE"}, {10, c.value}, {40, "1"}}) + kLine);
        auto r = Read(text);
        if (c.ok) {
            EXPECT_TRUE(r->boxes.empty()) << c.value;
            EXPECT_EQ(All<Circle_>(*r->drawing).size(), 1u) << c.value;
        } else {
            ASSERT_EQ(r->boxes.size(), 1u) << c.value;
            EXPECT_EQ(r->boxes[0].text,
                      "Invalid Floating point conversion" + kAt + std::to_string(LineOf(text, "10") + 1))
                << c.value;
            // OK drops the circle; the next entity is read.
            EXPECT_EQ(All<Circle_>(*r->drawing).size(), 0u);
            EXPECT_EQ(All<Line_>(*r->drawing).size(), 1u);
        }
    }
}

// Every value is the double nearest to its decimal text, as strtod reads it in the C locale:
// short ones, ones of 15 to 17 digits, exponents, and points at either end.
TEST_F(Reader, ValuesAreTheNearestDouble)
{
    const char* const values[] = {"0.0",
                                  "-0.0",
                                  "323.83276483316234",
                                  "105.59442174715134",
                                  "0.1",
                                  "0.3",
                                  "123456789012345",
                                  "12345678901234.5",
                                  "1234567890123456",
                                  "9007199254740993",
                                  "0.000000000000000000000123",
                                  "2.2250738585072014e-308",
                                  "1e22",
                                  "3.",
                                  ".000001",
                                  "  -17.25  ",
                                  "+999999999999999.9"};
    for (const char* v : values) {
        SCOPED_TRACE(v);
        const std::string text = Entities(Groups({{0, "CIRCLE"}, {10, v}, {40, "1"}}));
        auto r = Read(text);
        ASSERT_TRUE(r->boxes.empty());
        const auto circles = All<Circle_>(*r->drawing);
        ASSERT_EQ(circles.size(), 1u);
        const double expected = std::strtod(v, nullptr);
        EXPECT_EQ(circles[0]->point.x, expected);
        EXPECT_EQ(std::signbit(circles[0]->point.x), std::signbit(expected));
    }
}

// Lines are read whole across the reader's 4096-byte blocks, also where a CR LF is split by the
// end of a block, and a CR inside a line is dropped.
TEST_F(Reader, LinesRunAcrossBlocksAndACrInsideALineIsDropped)
{
    for (int at : {4094, 4095, 4096}) {
        SCOPED_TRACE(at);
        // A comment's value pads the file so that the CR LF after it starts at `at`.
        std::string head = "0\r\nSECTION\r\n2\r\nENTITIES\r\n999\r\n";
        std::string text = head + std::string(size_t(at) - head.size(), 'c') + "\r\n";
        text += "0\r\nLI\rNE\r\n8\r\n0\r\n10\r\n1\r\n20\r\n2\r\n11\r\n3\r\n21\r\n4\r";
        text += "\n0\r\nENDSEC\r\n0\r\nEOF\r\n";
        auto r = Read(text);
        EXPECT_TRUE(r->boxes.empty());
        const auto lines = All<Line_>(*r->drawing);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0]->end_point.y, 4);
    }
}

TEST_F(Reader, IntegerValues)
{
    for (const char* v : {"1.0", "99999999999", "1e3", "$10"}) {
        const std::string text = Entities(Groups({{0, "LINE"}, {62, v}}) + kLine);
        auto r = Read(text);
        ASSERT_EQ(r->boxes.size(), 1u) << v;
        EXPECT_EQ(r->boxes[0].text, "Invalid Integer conversion" + kAt + std::to_string(LineOf(text, "62") + 1));
    }
}

TEST_F(Reader, OnlyEntitiesGrowsExtentsFromTheOrigin)
{
    auto r = Read(Entities(Groups({{0, "LINE"}, {10, "5"}, {20, "5"}, {11, "10"}, {21, "8"}})));
    EXPECT_TRUE(same_xyz(r->drawing->max_extents(), make_xyz(10, 8, 0)));
    EXPECT_TRUE(same_xyz(r->drawing->min_extents(), make_xyz(0, 0, 0)));
}

TEST_F(Reader, HeaderExtentsStandOnlyWhenTheyEncloseTheDrawing)
{
    auto header = [](const char* minx, const char* miny, const char* maxx, const char* maxy) {
        return Groups({{0, "SECTION"},
                       {2, "HEADER"},
                       {9, "$EXTMIN"},
                       {10, minx},
                       {20, miny},
                       {30, "0"},
                       {9, "$EXTMAX"},
                       {10, maxx},
                       {20, maxy},
                       {30, "0"},
                       {0, "ENDSEC"}});
    };
    auto line = [](const char* x1, const char* y1, const char* x2, const char* y2) {
        return Groups({{0, "LINE"}, {10, x1}, {20, y1}, {11, x2}, {21, y2}});
    };
    struct {
        std::string file;
        xyz_point min, max;
    } cases[] = {
        // A header that encloses its drawing stays, a margin around it included; one at the
        // origin is grown over the entities, which changes nothing when it encloses them.
        {header("1", "0", "100", "50") + Entities(line("10", "10", "60", "40")), make_xyz(1, 0, 0),
         make_xyz(100, 50, 0)},
        {header("0", "0", "100", "50") + Entities(line("10", "10", "60", "40")), make_xyz(0, 0, 0),
         make_xyz(100, 50, 0)},
        // Values written with a few digits may pass the drawing by a hair.
        {header("1", "0", "100", "50") + Entities(line("10", "10", "100.0004", "40")), make_xyz(1, 0, 0),
         make_xyz(100, 50, 0)},
        // A header that leaves part of the drawing outside says nothing: the drawing's own
        // extents stand, without the origin.
        {header("0", "0", "1000", "1000") + Entities(line("-0.5", "-0.5", "0.5", "0.5")), make_xyz(-0.5, -0.5, 0),
         make_xyz(0.5, 0.5, 0)},
        {header("1", "0", "100", "50") + Entities(line("-20", "10", "120", "60")), make_xyz(-20, 10, 0),
         make_xyz(120, 60, 0)},
        {header("0", "0", "100", "50") + Entities(line("20", "10", "120", "40")), make_xyz(20, 10, 0),
         make_xyz(120, 40, 0)},
        // Minimum above maximum says nothing either.
        {header("200", "0", "100", "50") + Entities(line("-20", "10", "120", "60")), make_xyz(-20, 10, 0),
         make_xyz(120, 60, 0)},
        // A header box that encloses a drawing a quarter of its size or less on both axes is a
        // stale sheet: the drawing's own box stands, at the origin or not.
        {header("0", "0", "41.67", "41.67") + Entities(line("0.06", "0.06", "1.9", "1.9")), make_xyz(0.06, 0.06, 0),
         make_xyz(1.9, 1.9, 0)},
        {header("1", "0", "101", "50") + Entities(line("10", "10", "35", "22.5")), make_xyz(10, 10, 0),
         make_xyz(35, 22.5, 0)},
        {header("0", "0", "100", "50") + Entities(line("10", "20", "20", "20")), make_xyz(10, 20, 0),
         make_xyz(20, 20, 0)},
        // Past a quarter on one axis the header stays; so does it around a drawing of one point,
        // which has no size of its own to fit.
        {header("1", "0", "101", "50") + Entities(line("10", "10", "35", "23")), make_xyz(1, 0, 0),
         make_xyz(101, 50, 0)},
        {header("1", "0", "101", "50") + Entities(line("10", "10", "90", "11")), make_xyz(1, 0, 0),
         make_xyz(101, 50, 0)},
        {header("1", "0", "101", "50") + Entities(line("10", "10", "10", "10")), make_xyz(1, 0, 0),
         make_xyz(101, 50, 0)},
    };
    for (const auto& c : cases) {
        auto r = Read(c.file);
        EXPECT_TRUE(same_xyz(r->drawing->min_extents(), c.min)) << c.file;
        EXPECT_TRUE(same_xyz(r->drawing->max_extents(), c.max)) << c.file;
    }
}

TEST_F(Reader, ASectionBeforeEntitiesThatIsNotTriedMakesTheFileUnreadable)
{
    const std::string text = Groups({{0, "SECTION"},
                                     {2, "HEADER"},
                                     {9, "$EXTMIN"},
                                     {10, "1"},
                                     {20, "2"},
                                     {9, "$EXTMAX"},
                                     {10, "3"},
                                     {20, "4"},
                                     {0, "ENDSEC"},
                                     {0, "SECTION"},
                                     {2, "CLASSES"},
                                     {0, "ENDSEC"}}) +
                             Entities(kLine);
    auto r = Read(text);
    ASSERT_EQ(r->boxes.size(), 1u);
    EXPECT_EQ(r->boxes[0].caption, kError);
    EXPECT_EQ(r->boxes[0].text, "No Entities or invalid Entities section in DXF file");
    EXPECT_TRUE(same_xyz(r->drawing->max_extents(), make_xyz(3, 4, 0)));
}

TEST_F(Reader, TablesVportWithoutActiveAndLayerRecordsReadWhole)
{
    const std::string tables =
        Groups({{0, "SECTION"}, {2, "TABLES"}, {0, "TABLE"}, {2, "VPORT"},  {0, "VPORT"}, {2, "OTHER"},
                {70, "0"},      {0, "ENDTAB"}, {0, "TABLE"}, {2, "LTYPE"},  {0, "LTYPE"}, {2, "CONTINUOUS"},
                {0, "ENDTAB"},  {0, "TABLE"},  {2, "LAYER"}, {62, "3"},     {0, "LAYER"}, {5, "1F"},
                {2, "RED"},     {70, "0"},     {62, "1"},    {0, "LAYER"},  {2, "TWICE"}, {62, "5"},
                {0, "LAYER"},   {2, "TWICE"},  {62, "3"},    {0, "ENDTAB"}, {0, "ENDSEC"}});
    const std::string body = Groups({{0, "LINE"},
                                     {8, "RED"},
                                     {62, "256"},
                                     {0, "LINE"},
                                     {8, "RED"},
                                     {62, "7"},
                                     {0, "LINE"},
                                     {8, "RED"},
                                     {0, "LINE"},
                                     {8, "NEW"},
                                     {62, "256"},
                                     {0, "LINE"},
                                     {8, "TWICE"},
                                     {0, "LWPOLYLINE"},
                                     {8, "RED"}});
    auto r = Read(tables + Entities(body));
    EXPECT_TRUE(r->boxes.empty());
    ASSERT_EQ(r->drawing->layer_count(), 4);
    EXPECT_EQ(r->drawing->layers[0]->name, "RED");
    EXPECT_EQ(r->drawing->layers[0]->colour_index, 1);
    auto lines = All<Line_>(*r->drawing);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0]->colour, clRed);
    EXPECT_EQ(lines[1]->colour, clBlack);
    EXPECT_EQ(lines[2]->colour, clRed);
    EXPECT_EQ(lines[3]->colour, clBlue);  // the first TWICE (5)
    EXPECT_EQ(lines[4]->colour, clBlack); // NEW, not in the table
    std::vector<std::string> skipped(r->skipped.begin(), r->skipped.end());
    EXPECT_EQ(skipped, (std::vector<std::string>{"OTHER", "LTYPE", "LWPOLYLINE"}));
    // The second TWICE holds nothing and goes with the pruning.
    r->drawing->drop_empty();
    EXPECT_EQ(r->drawing->layer_count(), 3);
}

TEST_F(Reader, CancelInTheWarningEndsTheReadAndKeepsWhatWasRead)
{
    const std::string text = Entities(kLine + Groups({{0, "LINE"}, {10, "x"}}) + kLine);
    auto r = Read(text, "Cancel\n");
    ASSERT_EQ(r->boxes.size(), 2u);
    EXPECT_EQ(r->boxes[0].caption, kWarning);
    EXPECT_EQ(r->boxes[1].caption, kError);
    EXPECT_EQ(r->boxes[1].text, "User aborted");
    EXPECT_EQ(All<Line_>(*r->drawing).size(), 1u);
}

TEST_F(Reader, AnErrorInsideABlockEndsTheWholeRead)
{
    const std::string blocks = Groups({{0, "SECTION"},
                                       {2, "BLOCKS"},
                                       {0, "BLOCK"},
                                       {2, "B"},
                                       {10, "0"},
                                       {20, "0"},
                                       {0, "CIRCLE"},
                                       {40, "1,5"},
                                       {0, "ENDBLK"},
                                       {0, "ENDSEC"}});
    const std::string text = blocks + Entities(kLine);
    auto r = Read(text);
    ASSERT_EQ(r->boxes.size(), 1u);
    EXPECT_EQ(r->boxes[0].caption, kError);
    EXPECT_EQ(r->boxes[0].text, "Invalid Floating point conversion" + kAt + std::to_string(LineOf(text, "1,5")));
    EXPECT_EQ(All<Line_>(*r->drawing).size(), 0u);
}

TEST_F(Reader, LineNumbersCountEachLineOnceAfterTheSectionTries)
{
    // HEADER, TABLES and BLOCKS are each tried and not found before ENTITIES.
    const std::string text = Entities(kLine + Groups({{0, "LINE"}, {10, "1,5"}}) + kLine);
    auto r = Read(text);
    ASSERT_EQ(r->boxes.size(), 1u);
    EXPECT_EQ(r->boxes[0].text, "Invalid Floating point conversion" + kAt + std::to_string(LineOf(text, "1,5")));
    EXPECT_EQ(All<Line_>(*r->drawing).size(), 2u);
}

TEST_F(Reader, AFileEndingInsideAPolylineKeepsTheEntitiesBefore)
{
    const std::string text =
        "0\nSECTION\n2\nENTITIES\n" + kLine + Groups({{0, "POLYLINE"}, {66, "1"}, {0, "VERTEX"}, {10, "1"}, {20, "1"}});
    auto r = Read(text);
    ASSERT_EQ(r->boxes.size(), 2u);
    EXPECT_EQ(r->boxes[0].caption, kWarning);
    EXPECT_EQ(r->boxes[0].text.substr(0, 29), "Error reading POLYLINE entity");
    EXPECT_EQ(r->boxes[1].text, "No Entities or invalid Entities section in DXF file");
    EXPECT_EQ(All<Line_>(*r->drawing).size(), 1u);
}

TEST_F(Reader, AnInsertOfAnUndefinedBlockIsNotKept)
{
    const std::string text = Entities(Groups({{0, "INSERT"}, {2, "NOPE"}, {10, "0"}, {20, "0"}, {0, "POINT"}}));
    auto r = Read(text);
    ASSERT_EQ(r->boxes.size(), 1u);
    EXPECT_EQ(r->boxes[0].text,
              "Cannot reference an undefined BLOCK\r\n\r\n(File may not have been saved with BLOCKs)\r\n" + kAt +
                  std::to_string(LineOf(text, "POINT")));
    EXPECT_EQ(All<Insert_>(*r->drawing).size(), 0u);
    EXPECT_EQ(All<Point_>(*r->drawing).size(), 1u);
}

std::string Polyline(int vertices)
{
    std::string s = Groups({{0, "POLYLINE"}, {66, "1"}, {70, "0"}});
    for (int i = 0; i < vertices; ++i)
        s += Groups({{0, "VERTEX"}, {10, std::to_string(i)}, {20, std::to_string(i % 7)}});
    return s + Groups({{0, "SEQEND"}});
}

TEST_F(Reader, PolylineOf8192VerticesReadsAndOf8193Fails)
{
    auto r = Read(Entities(Polyline(8192)));
    EXPECT_TRUE(r->boxes.empty());
    auto polys = All<Polyline_>(*r->drawing);
    ASSERT_EQ(polys.size(), 1u);
    EXPECT_EQ(polys[0]->vertices.size(), 8192u);

    const std::string text = Entities(Polyline(8193) + kLine);
    r = Read(text);
    ASSERT_EQ(r->boxes.size(), 1u);
    // Raised once the 8193rd vertex record has ended at the group after it.
    EXPECT_EQ(r->boxes[0].text,
              "Polyline contained more than 8192 vertices" + kAt + std::to_string(LineOf(text, "SEQEND")));
    EXPECT_EQ(All<Polyline_>(*r->drawing).size(), 0u);
}

std::string Insert(int attribs)
{
    std::string s = Groups({{0, "SECTION"},
                            {2, "BLOCKS"},
                            {0, "BLOCK"},
                            {2, "B"},
                            {0, "LINE"},
                            {11, "1"},
                            {0, "ENDBLK"},
                            {0, "ENDSEC"},
                            {0, "SECTION"},
                            {2, "ENTITIES"},
                            {0, "INSERT"},
                            {2, "B"},
                            {66, "1"}});
    for (int i = 0; i < attribs; ++i)
        s += Groups({{0, "ATTRIB"}, {2, "TAG" + std::to_string(i)}, {1, "v"}, {40, "1"}});
    return s + Groups({{0, "SEQEND"}}) + kLine + Groups({{0, "ENDSEC"}});
}

TEST_F(Reader, InsertWith16AttribsReadsAndWith17IsDropped)
{
    auto r = Read(Insert(16));
    EXPECT_TRUE(r->boxes.empty());
    auto inserts = All<Insert_>(*r->drawing);
    ASSERT_EQ(inserts.size(), 1u);
    EXPECT_EQ(inserts[0]->attribs.size(), 16u);
    EXPECT_EQ(inserts[0]->attribs[15]->text, "TAG15");

    r = Read(Insert(17));
    ASSERT_EQ(r->boxes.size(), 1u);
    EXPECT_EQ(r->boxes[0].text, "This version only handles 16 ATTRIBs");
    EXPECT_NE(r->boxes[0].caption, kWarning);
    EXPECT_EQ(All<Insert_>(*r->drawing).size(), 0u);
    EXPECT_EQ(All<Line_>(*r->drawing).size(), 1u); // the ATTRIBs were consumed up to SEQEND
}

TEST_F(Reader, MeshesAndPolyfaces)
{
    auto mesh = [](const char* m, const char* n, int vertices) {
        std::string s = Groups({{0, "POLYLINE"}, {66, "1"}, {70, "16"}, {71, m}, {72, n}});
        for (int i = 0; i < vertices; ++i)
            s += Groups({{0, "VERTEX"}, {70, "64"}, {10, std::to_string(i)}});
        return s + Groups({{0, "SEQEND"}});
    };
    // Sizes that disagree with the vertices, or below 1, or whose product would overflow 32 bits:
    // the mesh is left out without a message.
    auto r = Read(Entities(mesh("2", "3", 6) + mesh("2", "3", 5) + mesh("0", "4", 4) + mesh("-2", "-3", 6) +
                           mesh("65536", "65536", 0) + mesh("1", "1", 1)));
    EXPECT_TRUE(r->boxes.empty());
    auto meshes = All<Polygon_mesh_>(*r->drawing);
    ASSERT_EQ(meshes.size(), 2u);
    EXPECT_EQ(meshes[0]->m * meshes[0]->n, 6);

    // A polyface whose face names a vertex it does not have draws its other faces only.
    const std::string face =
        Groups({{0, "POLYLINE"}, {66, "1"},   {70, "64"}, {0, "VERTEX"},       {70, "192"},  {10, "0"},
                {0, "VERTEX"},   {70, "192"}, {10, "5"},  {0, "VERTEX"},       {70, "192"},  {20, "5"},
                {0, "VERTEX"},   {70, "128"}, {71, "1"},  {72, "-2"},          {73, "3"},    {0, "VERTEX"},
                {70, "128"},     {71, "1"},   {72, "2"},  {73, "-2147483648"}, {0, "SEQEND"}});
    r = Read(Entities(face));
    EXPECT_TRUE(r->boxes.empty());
    auto faces = All<Polyface_mesh_>(*r->drawing);
    ASSERT_EQ(faces.size(), 1u);
    EXPECT_EQ(faces[0]->faces[0], (std::array<int, 4>{0, 1, 2, -1}));
    TBitmap bmp;
    bmp.SetSize(64, 64);
    faces[0]->draw(bmp.Canvas(), nullptr,
                   [](const xyz_point& p, const matrix_4x4*, TPoint& px) { px = Point(int(p.x), int(p.y)); });
}

TEST_F(Reader, ExtrusionWithoutDirectionFailsItsEntity)
{
    const std::string text = Entities(Groups({{0, "CIRCLE"}, {40, "1"}, {210, "0"}, {220, "0"}, {230, "0"}}) + kLine);
    auto r = Read(text);
    ASSERT_EQ(r->boxes.size(), 1u);
    EXPECT_EQ(r->boxes[0].text.substr(0, 27), "Error reading CIRCLE entity");
    EXPECT_EQ(All<Line_>(*r->drawing).size(), 1u);
}

// The extrusion of a record is kept with the entity's matrix, scaled to a unit vector; a line
// and an entity along the world Z axis have no matrix and the world Z axis as extrusion.
TEST_F(Reader, EachEntityKeepsTheExtrusionItWasPlacedBy)
{
    const std::string text =
        Entities(Groups({{0, "CIRCLE"}, {8, "0"}, {40, "1"}, {210, "0"}, {220, "0"}, {230, "-2"}}) +
                 Groups({{0, "POINT"}, {8, "0"}, {210, "3"}, {220, "0"}, {230, "4"}}) +
                 Groups({{0, "LINE"}, {8, "0"}, {11, "1"}, {210, "0"}, {220, "1"}, {230, "0"}}) +
                 Groups({{0, "CIRCLE"}, {8, "0"}, {40, "1"}}));
    auto r = Read(text);
    ASSERT_TRUE(r->boxes.empty());
    const auto circles = All<Circle_>(*r->drawing);
    const auto points = All<Point_>(*r->drawing);
    const auto lines = All<Line_>(*r->drawing);
    ASSERT_EQ(circles.size(), 2u);
    ASSERT_EQ(points.size(), 1u);
    ASSERT_EQ(lines.size(), 1u);
    struct Case {
        const DXF_Entity* entity;
        xyz_point extrusion;
        bool placed;
    } cases[] = {
        {circles[0], {0, 0, -1}, true},
        {points[0], {0.6, 0, 0.8}, true},
        {lines[0], {0, 0, 1}, false},
        {circles[1], {0, 0, 1}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entity->class_name());
        EXPECT_NEAR(c.entity->extrusion().x, c.extrusion.x, 1e-12);
        EXPECT_NEAR(c.entity->extrusion().y, c.extrusion.y, 1e-12);
        EXPECT_NEAR(c.entity->extrusion().z, c.extrusion.z, 1e-12);
        EXPECT_EQ(c.entity->ocs != nullptr, c.placed);
    }
}

TEST_F(Reader, BlocksThatInsertThemselvesDrawAndMeasureInBoundedTime)
{
    // A inserts itself and B; B inserts A ten times: without a bound this recursion never ends.
    std::string blocks = Groups({{0, "SECTION"},
                                 {2, "BLOCKS"},
                                 {0, "BLOCK"},
                                 {2, "A"},
                                 {0, "LINE"},
                                 {11, "1"},
                                 {0, "INSERT"},
                                 {2, "A"},
                                 {10, "1"},
                                 {0, "ENDBLK"},
                                 {0, "BLOCK"},
                                 {2, "B"}});
    for (int i = 0; i < 10; ++i)
        blocks += Groups({{0, "INSERT"}, {2, "A"}, {10, std::to_string(i)}, {0, "INSERT"}, {2, "B"}});
    blocks += Groups({{0, "ENDBLK"}, {0, "ENDSEC"}});
    auto r = Read(blocks + Entities(Groups({{0, "INSERT"}, {2, "B"}, {0, "INSERT"}, {2, "A"}})));
    // B's own references to B come before B is complete, so they bind to B itself.
    EXPECT_TRUE(r->boxes.empty()) << r->boxes[0].text;
    EXPECT_EQ(All<Insert_>(*r->drawing).size(), 2u);
    TBitmap bmp;
    bmp.SetSize(100, 100);
    r->drawing->layers[0]->entity_lists[0]->draw_all(bmp.Canvas(), nullptr,
                                                     [](const xyz_point& p, const matrix_4x4* m, TPoint& px) {
                                                         const xyz_point q = m ? apply_matrix(*m, p) : p;
                                                         px = Point(int(q.x * 5), int(q.y * 5));
                                                     });
    for (auto& layer : r->drawing->layers)
        for (auto& list : layer->entity_lists)
            if (list->name == "Insert_")
                list->draw_all(bmp.Canvas(), nullptr, [](const xyz_point&, const matrix_4x4*, TPoint&) {});
}

TEST_F(Reader, BlockReferencesThatMultiplyShareOneBudgetForTheWholeDrawing)
{
    // Block L0 holds one line (or a polyline of many vertices); each level inserts the level
    // below fanout times, and the ENTITIES section inserts the top level refs times.
    struct Case {
        int levels, fanout, refs, vertices;
        bool refused;
    };
    const Case cases[] = {
        {3, 4, 2, 0, false},      // 2 x 64 lines: drawn whole
        {11, 4, 4, 0, true},      // 4 x 4^10 lines: each reference alone within the old bound
        {6, 4, 20, 0, false},     // 20 x 4^5 lines: many references of a modest block
        {22, 2, 1, 0, true},      // 2^21 lines through a deep chain
        {3, 5, 40, 8000, true},   // 40 x 125 polylines of 8000 vertices
        {2, 100, 6000, 0, true},  // very many references of a plain block
        {2, 1000, 1000, 0, true}, // many references of a block of many references
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.levels << " levels x " << c.fanout << ", " << c.refs << " references");
        std::string text = Groups({{0, "SECTION"}, {2, "BLOCKS"}, {0, "BLOCK"}, {2, "L0"}});
        if (c.vertices == 0) {
            text += Groups({{0, "LINE"}, {11, "1"}, {21, "1"}});
        } else {
            text += Groups({{0, "POLYLINE"}, {66, "1"}});
            for (int v = 0; v < c.vertices; ++v)
                text += Groups({{0, "VERTEX"}, {10, std::to_string(v % 7)}, {20, std::to_string(v % 5)}});
            text += Groups({{0, "SEQEND"}});
        }
        text += Groups({{0, "ENDBLK"}});
        for (int l = 1; l < c.levels; ++l) {
            text += Groups({{0, "BLOCK"}, {2, "L" + std::to_string(l)}});
            for (int k = 0; k < c.fanout; ++k)
                text += Groups({{0, "INSERT"}, {2, "L" + std::to_string(l - 1)}, {10, std::to_string(k)}});
            text += Groups({{0, "ENDBLK"}});
        }
        text += Groups({{0, "ENDSEC"}});
        std::string refs;
        for (int k = 0; k < c.refs; ++k)
            refs += Groups({{0, "INSERT"}, {2, "L" + std::to_string(c.levels - 1)}, {10, std::to_string(k % 9)}});
        auto r = Read(text + Entities(refs));
        const std::string message =
            "Block references contained more than " + std::to_string(drawing_pass::budget()) + " points";
        if (c.refused) {
            // Once for the drawing; the references after it are left out, those before it kept.
            ASSERT_EQ(r->boxes.size(), 1u);
            EXPECT_EQ(r->boxes[0].text.substr(0, message.size()), message);
            EXPECT_LT(All<Insert_>(*r->drawing).size(), size_t(c.refs));
        } else {
            EXPECT_TRUE(r->boxes.empty()) << r->boxes[0].text;
        }
        // Drawing every list once, as the panel does, stays within the budget.
        long points = 0;
        TBitmap bmp;
        bmp.SetSize(64, 64);
        {
            drawing_pass pass;
            for (auto& layer : r->drawing->layers)
                for (auto& list : layer->entity_lists)
                    list->draw_all(bmp.Canvas(), nullptr,
                                   [&](const xyz_point&, const matrix_4x4*, TPoint&) { ++points; });
            EXPECT_FALSE(drawing_pass::spent());
        }
        EXPECT_LE(points, 2 * drawing_pass::budget());
        if (!c.refused) {
            long lines = 1;
            for (int l = 1; l < c.levels; ++l)
                lines *= c.fanout;
            // The references and the block list (each definition drawn once by itself).
            long expected = lines * c.refs;
            for (long l = lines; l >= 1; l /= c.fanout) {
                expected += l;
                if (c.fanout == 1)
                    break;
            }
            EXPECT_EQ(points, 2 * expected);
        }
    }
}

// The font engine, counting what it is asked: the characters measured or rendered, and the
// texts rendered.
class CountingFonts {
public:
    CountingFonts()
    {
        real_ = InstalledTextEngine();
        InstallTextEngine(&counting_);
    }
    ~CountingFonts() { InstallTextEngine(real_); }
    static inline long characters = 0, rendered = 0;

private:
    static inline const TTextEngine* real_ = nullptr;
    static constexpr TTextEngine counting_{
        [](const TLogFont& f) { return real_->Metrics(f); },
        [](const TLogFont& f, const std::string& t) {
            characters += long(t.size());
            return real_->Extent(f, t);
        },
        [](const TLogFont& f, const std::string& t) {
            characters += long(t.size());
            return real_->Advances(f, t);
        },
        [](const TLogFont& f, const std::string& t, const int* dx, const TRect* window) {
            characters += long(t.size());
            ++rendered;
            return real_->Render(f, t, dx, window);
        },
        [](const TLogFont& f, const std::string& t, const int* dx) {
            characters += long(t.size());
            return real_->Cell(f, t, dx);
        },
        [](const TLogFont& f, const std::string& t, const int* dx) {
            characters += long(t.size());
            return real_->Outlines(f, t, dx);
        },
        [](TScreenMetrics& m) { return real_->Screen(m); }};
};

TEST_F(Reader, NestedTextsAreDrawnWithinTheBudgetOfWork)
{
    // Blocks nested levels deep, each inserting the one below twice, with one long text at the
    // bottom: a few kilobytes that bring in two to the power of levels texts. The drawing is
    // recorded as a metafile and the metafile played, as the plotter window shows a drawing;
    // what the fonts are asked stays within a fixed multiple of the budget, and so does the
    // drawing's time.
    const std::string long_text(250, 'W');
    for (int levels : {10, 25}) {
        SCOPED_TRACE(testing::Message() << levels << " levels");
        std::string text = Groups({{0, "SECTION"},
                                   {2, "BLOCKS"},
                                   {0, "BLOCK"},
                                   {2, "L0"},
                                   {0, "TEXT"},
                                   {10, "0"},
                                   {20, "0"},
                                   {40, "1"},
                                   {1, long_text},
                                   {0, "ENDBLK"}});
        for (int l = 1; l < levels; ++l) {
            text += Groups({{0, "BLOCK"}, {2, "L" + std::to_string(l)}});
            for (int k = 0; k < 2; ++k)
                text += Groups({{0, "INSERT"}, {2, "L" + std::to_string(l - 1)}, {20, std::to_string(k * 2)}});
            text += Groups({{0, "ENDBLK"}});
        }
        text += Groups({{0, "ENDSEC"}});
        auto r = Read(text + Entities(Groups({{0, "INSERT"}, {2, "L" + std::to_string(levels - 1)}})));
        if (levels == 10)
            EXPECT_TRUE(r->boxes.empty()) << r->boxes[0].text;
        else
            EXPECT_EQ(r->boxes.size(), 1u);

        CountingFonts fonts;
        CountingFonts::characters = CountingFonts::rendered = 0;
        TMetafile metafile;
        metafile.SetWidth(800);
        metafile.SetHeight(600);
        {
            TMetafileCanvas canvas(metafile, nullptr);
            canvas.Font().SetName("FF_ROMAN");
            canvas.Brush().SetStyle(bsClear);
            drawing_pass pass;
            for (auto& layer : r->drawing->layers)
                for (auto& list : layer->entity_lists)
                    list->draw_all(canvas, nullptr, [](const xyz_point& p, const matrix_4x4* m, TPoint& px) {
                        const xyz_point q = m ? apply_matrix(*m, p) : p;
                        px = TPoint{int(std::lround(q.x * 4)) + 10, 590 - int(std::lround(q.y * 10))};
                    });
        }
        TBitmap shown;
        shown.SetSize(800, 600);
        metafile.Draw(shown.Canvas(), Rect(0, 0, 800, 600));

        // Each text is drawn once for its block's definition and once for each reference.
        const long texts = levels == 10 ? (1L << (levels - 1)) + (1L << levels) - 1 : CountingFonts::rendered;
        EXPECT_EQ(CountingFonts::rendered, texts);
        const long drawn = texts * long(long_text.size());
        EXPECT_LE(drawn, drawing_pass::budget());
        // Recording and playing a text measures each of its characters a few times, not once
        // for each of its prefixes: the drawing whole, or all that the budget lets through.
        EXPECT_LE(CountingFonts::characters, 8 * (levels == 10 ? drawn : drawing_pass::budget()));
        EXPECT_GT(CountingFonts::characters, 0);
    }
}

TEST_F(Reader, ColourNumbersWrapAndNegativeOnesKeepTheirColour)
{
    auto r = Read(Entities(Groups({{0, "LINE"},
                                   {62, "256"},
                                   {0, "LINE"},
                                   {62, "13"},
                                   {0, "LINE"},
                                   {62, "-1"},
                                   {0, "LINE"},
                                   {62, "-2147483648"}})));
    auto lines = All<Line_>(*r->drawing);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0]->colour, clBlack); // by layer: the layer "" of colour 0
    EXPECT_EQ(lines[1]->colour, clBlack);
    EXPECT_EQ(lines[2]->colour, clRed);
    EXPECT_EQ(lines[2]->colour_index, -1);
    EXPECT_EQ(dxf_colour(256), clFuchsia);
    EXPECT_EQ(dxf_colour(7), clBlack);
}

TEST_F(Reader, ALongPathIsOpenedWhole)
{
    std::filesystem::path folder = dir_.Path();
    while (folder.string().size() < 300)
        folder /= std::string(60, 'd');
    std::filesystem::create_directories(folder);
    const std::string path = (folder / "long.dxf").string();
    testsupport::WriteText(path, Entities(kLine));
    auto r = Load(path);
    EXPECT_EQ(r->drawing->file_name, "long.dxf");
    EXPECT_EQ(All<Line_>(*r->drawing).size(), 1u);
}

TEST_F(Reader, AMissingFileRaisesTheInputOutputError)
{
    EXPECT_THROW(Load(dir_ / "missing.dxf"), EInOutError);
    EXPECT_EQ(DxfIdle, -1);
}

} // namespace
