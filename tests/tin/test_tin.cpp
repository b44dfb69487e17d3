/*
 * Covers CTin on binary TIN files: a little-endian int32 triangle count followed by three 36-byte
 * corner records per triangle (id plus x, y, z, w), so each triangle takes 108 bytes. ReadTinFile
 * is the first pass: it checks the file and reports the extent. IndexTinFile is the second pass:
 * it stores triangles, merges vertices and builds the triangle and vertex grids. The tests then
 * check writing back, point files, spacing, height histograms and drawing.
 */
#include "tin/TIN.h"

#include "platform/RecordingPainter.h"
#include "platform/ScriptedInteraction.h"
#include "TinModelUtil.h"
#include "TinTestUtil.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <filesystem>
#include <limits>
#include <random>

using namespace tintest;

namespace {

// Loads a TIN file the way the commands do; returns the store result.
int Load(CTin& tin, const std::string& path)
{
    // ReadTinFile prints to stdout, and capturing and discarding that output keeps the test log
    // quiet.
    testing::internal::CaptureStdout();
    const int r = tin.ReadTinFile(path);
    testing::internal::GetCapturedStdout();
    // A failed read is shifted down by 100 (-1 becomes -101), so callers can tell it apart from a
    // store failure of IndexTinFile. 0 means both passes succeeded.
    return r != 0 ? r - 100 : tin.IndexTinFile(path);
}

// A regular grid TIN of cols x rows points, two counter-clockwise triangles a square.
std::vector<TinPoint> GridTin(int cols, int rows)
{
    // Points one unit apart, with height x + y.
    return tinmodel::GridCorners(cols, rows, 1.0, [](double x, double y) { return x + y; });
}

TEST(TinRead, TwoTrianglesSharingAnEdge)
{
    qv::CScriptedUiGuard ui;
    ScratchDir dir;
    const std::string path = dir.File("two.tin");
    // Two triangles a, b, c and a, c, d share the edge a to c. The fields are id, x, y, z, w.
    const TinPoint a{0, 0, 0, 1, 1}, b{1, 2, 0, 2, 1}, c{2, 2, 2, 3, 1}, d{3, 0, 2, 4, 1};
    WriteBytes(path, TinBytes({a, b, c, a, c, d}));
    CTin tin;
    ASSERT_EQ(Load(tin, path), 0);
    EXPECT_EQ(tin.GetTriangleCount(), 2);
    EXPECT_EQ(tin.GetPointCount(), 4);
    EXPECT_EQ(tin.m_nCapacity, 12); // 2 at first, grown by ten for the fourth vertex
    // a and c belong to both triangles, b only to the first.
    EXPECT_EQ(tin.GetVertex(0)->m_triangles.size(), 2); // a
    EXPECT_EQ(tin.GetVertex(2)->m_triangles.size(), 2); // c
    EXPECT_EQ(tin.GetVertex(1)->m_triangles.size(), 1);
    // The extent runs xmin, xmax, ymin, ymax, zmin, zmax: x spans 0 to 2 and z spans 1 to 4.
    const double* e = tin.GetExtent();
    EXPECT_EQ(e[0], 0.0);
    EXPECT_EQ(e[1], 2.0);
    EXPECT_EQ(e[4], 1.0);
    EXPECT_EQ(e[5], 4.0);
    // Corner 2 of triangle 1 is d at (0, 2, 4). A triangle index past the last one, or a corner
    // index of 3, gives null.
    const double* v = tin.GetTriangleVertex(1, 2);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v[0], 0.0);
    EXPECT_EQ(v[1], 2.0);
    EXPECT_EQ(v[2], 4.0);
    EXPECT_EQ(tin.GetTriangleVertex(2, 0), nullptr);
    EXPECT_EQ(tin.GetTriangleVertex(0, 3), nullptr);
    // The read posts one information box with the count and the extent in %f form.
    EXPECT_EQ(ui->Messages(), std::vector<std::string>{"triangles: 2\nmin: 0.000000 0.000000 1.000000\nmax: 2.000000 2.000000 4.000000"});
    EXPECT_EQ(ui->Transcript().back().type, qv::MB_ICONINFORMATION);

    // Normals: unit length, positive z for counter-clockwise corners.
    for (int t = 0; t < 2; ++t) {
        const double* n = tin.GetTriangle(t)->m_dNormal;
        EXPECT_NEAR(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1.0, 1e-12);
        EXPECT_GT(n[2], 0.0);
    }
    double box[6];
    // Triangle 0 (a, b, c) spans x 0 to 2, y 0 to 2 and z 1 to 3.
    EXPECT_EQ(tin.CalcTriangleBox(0, box), 1);
    EXPECT_EQ(box[0], 0.0);
    EXPECT_EQ(box[3], 2.0);
    EXPECT_EQ(box[5], 3.0);

    // The first call builds the neighbour lists and answers 1. A repeat call finds them built and
    // answers 0.
    EXPECT_EQ(tin.BuildVertexNeighbours(), 1);
    EXPECT_EQ(tin.BuildVertexNeighbours(), 0);
    const CIndexList& na = tin.m_pNeighbours[0];
    EXPECT_EQ(std::vector<int>(na.begin(), na.end()), (std::vector<int>{1, 2, 3}));
}

TEST(TinRead, VerticesMergeOnlyWhenIdAndPositionAgree)
{
    qv::CScriptedUiGuard ui;
    ScratchDir dir;
    const std::string path = dir.File("ids.tin");
    // Every id -1 (as the surface commands leave them): positions decide.
    std::vector<TinPoint> corners = GridTin(6, 5);
    // 6 x 5 = 30 points with no usable id merge by position. The three id 7 corners lie at
    // distinct positions and stay three vertices.
    for (TinPoint& p : corners)
        p.id = -1;
    // And one triangle whose corners reuse id 7 at other positions.
    corners.push_back(TinPoint{7, 10, 10, 0, 1});
    corners.push_back(TinPoint{7, 11, 10, 0, 1});
    corners.push_back(TinPoint{7, 10, 11, 0, 1});
    WriteBytes(path, TinBytes(corners));
    CTin tin;
    ASSERT_EQ(Load(tin, path), 0);
    EXPECT_EQ(tin.GetPointCount(), 30 + 3);
    // Different ids at one position stay different vertices.
    WriteBytes(path, TinBytes({{0, 0, 0, 0, 1}, {1, 1, 0, 0, 1}, {2, 0, 1, 0, 1}, {5, 0, 0, 9, 1}, {1, 1, 0, 0, 1}, {2, 0, 1, 0, 1}}));
    CTin other;
    ASSERT_EQ(Load(other, path), 0);
    EXPECT_EQ(other.GetPointCount(), 4);
}

TEST(TinRead, TriangleGridListsEveryTriangleItsBoxTouches)
{
    qv::CScriptedUiGuard ui;
    ScratchDir dir;
    const std::string path = dir.File("grid.tin");
    // 31 x 21 points make 30 x 20 squares of two triangles each: 1200 triangles and 651 vertices.
    WriteBytes(path, TinBytes(GridTin(31, 21)));
    CTin tin;
    ASSERT_EQ(Load(tin, path), 0);
    const int nt = tin.GetTriangleCount();
    EXPECT_EQ(nt, 1200);
    EXPECT_EQ(tin.m_nCapacity, 720);
    EXPECT_EQ(tin.GetPointCount(), 651);
    EXPECT_EQ(tin.m_vertexGrid.m_nRows, tin.m_triGrid.m_nRows);
    EXPECT_EQ(tin.m_vertexGrid.m_dCellSize, tin.m_triGrid.m_dCellSize);
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> ux(0.0, 30.0), uy(0.0, 20.0);
    for (int i = 0; i < 500; ++i) {
        const double x = ux(rng), y = uy(rng);
        int col, row;
        // A brute-force check: some triangle listed in the cell must have a box holding the
        // position.
        ASSERT_TRUE(tin.m_triGrid.FindCell(x, y, &col, &row));
        // The triangle holding (x, y) by brute force must be listed in its cell.
        bool listed = false;
        for (int t : tin.m_triGrid.Cell(row, col)) {
            double b[6];
            tin.CalcTriangleBox(t, b);
            listed = listed || (x >= b[0] && x <= b[1] && y >= b[2] && y <= b[3]);
        }
        ASSERT_TRUE(listed) << x << " " << y;
    }
    // Every vertex must be listed in the cell of the vertex grid holding its own position.
    for (int v = 0; v < tin.GetPointCount(); ++v) {
        int col, row;
        ASSERT_TRUE(tin.m_vertexGrid.FindCell(tin.GetVertex(v)->x, tin.GetVertex(v)->y, &col, &row));
        EXPECT_TRUE(tin.m_vertexGrid.Cell(row, col).contains(v));
    }
}

TEST(TinRead, CapacityAndDegenerateTins)
{
    qv::CScriptedUiGuard ui;
    ScratchDir dir;
    const std::string path = dir.File("n.tin");
    // The same triangle over and over: three vertices, no growth.
    std::vector<TinPoint> repeated;
    for (int t = 0; t < 20; ++t)
        repeated.insert(repeated.end(), {{0, 0, 0, 0, 1}, {1, 1, 0, 0, 1}, {2, 0, 1, 0, 1}});
    // 57 records make 19 copies of one triangle.
    WriteBytes(path, TinBytes(std::vector<TinPoint>(repeated.begin(), repeated.begin() + 57)));
    CTin a;
    ASSERT_EQ(Load(a, path), 0);
    EXPECT_EQ(a.m_nCapacity, 19);
    WriteBytes(path, TinBytes(repeated));
    CTin b;
    ASSERT_EQ(Load(b, path), 0);
    EXPECT_EQ(b.m_nCapacity, 12);
    // Only three distinct vertices exist, and vertex 0 is shared by all 20 triangles.
    EXPECT_EQ(b.GetVertex(0)->m_triangles.size(), 20);

    // N = 0 reads, then fails to store.
    WriteBytes(path, TinBytes({}));
    CTin empty;
    EXPECT_EQ(Load(empty, path), -1);
    EXPECT_EQ(ui->Messages().back(), "StoreTriangle: No TIN read");

    // All records at one point: the extent box, then -1.
    const TinPoint p{0, 5, 5, 5, 1};
    // One triangle whose corners coincide: the read still posts its summary, and the store then
    // refuses and keeps no triangle.
    WriteBytes(path, TinBytes({p, p, p}));
    CTin point;
    const std::size_t before = ui->Messages().size();
    EXPECT_EQ(Load(point, path), -1);
    ASSERT_EQ(ui->Messages().size(), before + 1);
    EXPECT_EQ(ui->Messages().back().rfind("triangles: 1\n", 0), 0u);
    EXPECT_EQ(point.GetTriangleCount(), 0);

    // A triangle with collinear corners has the normal (0, 0, 1).
    WriteBytes(path, TinBytes({{0, 0, 0, 0, 1}, {1, 1, 1, 5, 1}, {2, 2, 2, 10, 1}}));
    CTin flat;
    ASSERT_EQ(Load(flat, path), 0);
    EXPECT_EQ(flat.GetTriangle(0)->m_dNormal[0], 0.0);
    EXPECT_EQ(flat.GetTriangle(0)->m_dNormal[2], 1.0);
}

// A 112-byte file of one sliver triangle (x range 1e-8, y range 1.7e8):
// both grids get a handful of cells, not one per unit of the long side.
TEST(TinRead, SliverTriangleGetsGridsInProportionToItsTriangles)
{
    qv::CScriptedUiGuard ui;
    ScratchDir dir;
    const std::string path = dir.File("sliver.tin");
    const std::vector<TinPoint> one = {{0, 1.0, -8.5e7, 3, 1}, {1, 1.0 + 1e-8, 0.0, 4, 1}, {2, 1.0, 8.5e7, 5, 1}};
    WriteBytes(path, TinBytes(one));
    // 4 + 108 = 112 bytes for one triangle.
    ASSERT_EQ(ReadBytes(path).size(), 112u);
    CTin tin;
    ASSERT_EQ(Load(tin, path), 0);
    EXPECT_EQ(tin.GetTriangleCount(), 1);
    EXPECT_EQ(tin.GetPointCount(), 3);
    // Despite a y range of 1.7e8, neither grid holds more than four cells.
    for (const CGridIndex* g : {&tin.m_triGrid, &tin.m_vertexGrid}) {
        EXPECT_LE(std::int64_t(g->m_nRows) * g->m_nCols, 4);
        EXPECT_LE(g->m_ppCells.size(), 4u);
    }
    int col, row;
    ASSERT_TRUE(tin.m_triGrid.FindCell(1.0, 8.5e7, &col, &row));
    EXPECT_TRUE(tin.m_triGrid.Cell(row, col).contains(0));
}

TEST(TinRead, MalformedFilesAreRefused)
{
    qv::CScriptedUiGuard ui;
    ScratchDir dir;
    const std::vector<TinPoint> one = {{0, 0, 0, 0, 1}, {1, 1, 0, 0, 1}, {2, 0, 1, 0, 1}};
    // The copy is missing its last byte. In the next copy, 0x7FFFFFFF little-endian claims far
    // more triangles than the file holds. Setting the top byte to 0x80 makes the count negative.
    auto truncated = TinBytes(one);
    truncated.pop_back();
    auto huge = TinBytes(one);
    huge[0] = 0xFF, huge[1] = 0xFF, huge[2] = 0xFF, huge[3] = 0x7F;
    auto negative = TinBytes(one);
    negative[3] = 0x80;
    std::vector<TinPoint> nanCorner = one;
    nanCorner[1].y = std::numeric_limits<double>::quiet_NaN();
    std::vector<TinPoint> infCorner = one;
    infCorner[2].x = -std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        std::vector<unsigned char> bytes;
    };
    const std::vector<Case> cases = {
        {"empty", {}},
        {"short count", {1, 0}},
        {"one byte short", truncated},
        {"count past the end", huge},
        {"negative count", negative},
        {"NaN corner", TinBytes(nanCorner)},
        {"infinite corner", TinBytes(infCorner)},
    };
    // Each malformed file is refused by the read with -2 and exactly one message, keeps no
    // triangles, and then fails the second pass with -1.
    for (const Case& c : cases) {
        const std::string path = dir.File("bad.tin");
        WriteBytes(path, c.bytes);
        CTin tin;
        const std::size_t before = ui->Messages().size();
        testing::internal::CaptureStdout();
        EXPECT_EQ(tin.ReadTinFile(path), -2) << c.what;
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(ui->Messages().size(), before + 1) << c.what;
        EXPECT_EQ(ui->Messages().back(), "ReadTIN: Read TIN error!") << c.what;
        EXPECT_EQ(tin.GetTriangleCount(), 0) << c.what;
        EXPECT_EQ(tin.IndexTinFile(path), -1) << c.what;
    }
    CTin missing;
    EXPECT_EQ(missing.ReadTinFile(dir.File("none.tin")), -1);
    EXPECT_EQ(ui->Messages().back(), "Open file " + dir.File("none.tin") + " error!");
    EXPECT_EQ(missing.IndexTinFile(dir.File("none.tin")), -1);

    // The file shrinks between the two passes: the second pass notices.
    const std::string path = dir.File("shrink.tin");
    // 4 x 4 points give 3 x 3 squares and 18 triangles. The file is cut down to the header and
    // five triangles before the second pass.
    WriteBytes(path, TinBytes(GridTin(4, 4)));
    CTin tin;
    testing::internal::CaptureStdout();
    ASSERT_EQ(tin.ReadTinFile(path), 0);
    testing::internal::GetCapturedStdout();
    std::filesystem::resize_file(path, 4 + 108 * 5);
    EXPECT_EQ(tin.IndexTinFile(path), -1);
    EXPECT_EQ(ui->Messages().back(), "ReadTIN: Read TIN error!");
}

TEST(TinWrite, LiveTrianglesAndPointFiles)
{
    qv::CScriptedUiGuard ui;
    ScratchDir dir;
    const std::string path = dir.File("g.tin");
    // 5 x 4 points give 4 x 3 squares and 24 triangles. Writing an unchanged TIN back reproduces
    // the input byte for byte.
    const auto original = TinBytes(GridTin(5, 4)); // 24 triangles, 20 vertices
    WriteBytes(path, original);
    CTin tin;
    ASSERT_EQ(Load(tin, path), 0);
    const std::string same = dir.File("same.tin");
    ASSERT_EQ(tin.WriteTinFile(same), 0);
    EXPECT_EQ(ReadBytes(same), original);

    // An m_nIndex of -1 makes both writers skip triangle 5, giving 23 triangles and identical
    // bytes from the file and stream paths.
    tin.GetTriangle(5)->m_nIndex = -1;
    const std::string a = dir.File("a.tin"), b = dir.File("b.tin");
    ASSERT_EQ(tin.WriteTinFile(a), 0);
    std::FILE* fp = std::fopen(b.c_str(), "wb");
    ASSERT_EQ(tin.WriteTinStream(fp), 0);
    std::fclose(fp);
    const auto ba = ReadBytes(a), bb = ReadBytes(b);
    EXPECT_EQ(ba.size(), 4u + 108u * 23);
    EXPECT_EQ(GetI(ba, 0), 23);
    EXPECT_EQ(ba, bb);
    // Triangle 6 moved up into slot 5.
    EXPECT_TRUE(std::equal(ba.begin() + 4 + 108 * 5, ba.begin() + 4 + 108 * 6, original.begin() + 4 + 108 * 6));

    // Vertex files: all, kept and removed.
    tin.GetVertex(3)->id = -1;
    tin.GetVertex(4)->id = -1;
    const std::string all = dir.File("all.pts"), kept = dir.File("kept.pts"), removed = dir.File("removed.pts");
    EXPECT_EQ(tin.WritePointsFile(all, 0), 20);
    EXPECT_EQ(tin.WritePointsFile(kept, 1), 1);
    EXPECT_EQ(tin.WritePointsFile(removed, 2), 1);
    CTinPoints pa, pk, pr;
    ASSERT_EQ(pa.Load(all), 1);
    ASSERT_EQ(pk.Load(kept), 1);
    ASSERT_EQ(pr.Load(removed), 1);
    EXPECT_EQ(pa.GetCount(), 20);
    EXPECT_EQ(pk.GetCount(), 18);
    EXPECT_EQ(pr.GetCount(), 2);
    double ext[6];
    pr.GetExtent(ext);
    EXPECT_EQ(ext[0], tin.GetVertex(3)->x); // extent of the written records
    EXPECT_EQ(ext[1], tin.GetVertex(4)->x);
    EXPECT_EQ(+pr.GetPoint(1)->z, tin.GetVertex(4)->z);

    // An unknown mode: the message, -2, and no file left behind.
    const std::string bad = dir.File("mode3.pts");
    // Any mode other than 0 to 2 is refused before a file is left behind.
    EXPECT_EQ(tin.WritePointsFile(bad, 3), -2);
    EXPECT_EQ(ui->Messages().back(), "Write file " + bad + " error!");
    EXPECT_FALSE(std::filesystem::exists(bad));
    // No removed vertex: a whole file of count 0, and -2 with the message.
    tin.GetVertex(3)->id = 3;
    tin.GetVertex(4)->id = 4;
    // With no removed vertex, a file holding a count of 0 is still written, yet the call answers
    // -2.
    EXPECT_EQ(tin.WritePointsFile(removed, 2), -2);
    EXPECT_EQ(ReadBytes(removed).size(), 52u);
    // A folder that does not exist cannot be opened, and the call answers -1 with an open message.
    EXPECT_EQ(tin.WriteTinFile(dir.File("no/folder/x.tin")), -1);
    EXPECT_EQ(ui->Messages().back(), "Open file " + dir.File("no/folder/x.tin") + " to write error!");
}

TEST(TinModel, SpacingHistogramAndDrawing)
{
    qv::CScriptedUiGuard ui;
    ScratchDir dir;
    const std::string path = dir.File("h.tin");
    // 3 x 3 points, nine vertices, with heights 0 to 4.
    WriteBytes(path, TinBytes(GridTin(3, 3))); // z = i + j in 0..4
    CTin tin;
    ASSERT_EQ(Load(tin, path), 0);
    // A spacing of 0 asks for one to be derived: an extent of 2 x 2 = 4 over 9 vertices gives
    // sqrt(4 / 9).
    EXPECT_EQ(tin.SetPointSpacing(0.0), 1);
    EXPECT_DOUBLE_EQ(tin.m_dDX, std::sqrt(4.0 / 9.0));
    int n = 0;
    double* values = nullptr;
    int* counts = nullptr;
    // A bin width of 0 is refused. Width 1 gives five bins, counting how many (i, j) have i + j
    // equal to 0, 1, 2, 3 and 4.
    EXPECT_EQ(tin.ZHistogram(0.0, &n, &values, &counts), -1);
    EXPECT_EQ(tin.ZHistogram(1.0, &n, &values, &counts), 1);
    ASSERT_EQ(n, 5);
    EXPECT_EQ(values[4], 4.0);
    EXPECT_EQ(std::vector<int>(counts, counts + 5), (std::vector<int>{1, 2, 3, 2, 1}));
    // Width 2 gives three bins: z of 0 or 1 gives 1 + 2 = 3, z of 2 or 3 gives 3 + 2 = 5, and z of
    // 4 gives 1. The last arrays returned are the caller's to delete.
    EXPECT_EQ(tin.ZHistogram(2.0, &n, &values, &counts), 1); // frees the old arrays
    EXPECT_EQ(std::vector<int>(counts, counts + n), (std::vector<int>{3, 5, 1}));
    delete[] values;
    delete[] counts;
    // One stray height of 1e9 with bins of half a metre: two billion bins
    // are refused, not allocated.
    tin.GetVertex(4)->z = 1e9;
    values = nullptr;
    counts = nullptr;
    EXPECT_EQ(tin.ZHistogram(0.5, &n, &values, &counts), -2);
    EXPECT_EQ(values, nullptr);
    EXPECT_EQ(counts, nullptr);
    EXPECT_EQ(tin.ZHistogram(1e8, &n, &values, &counts), 1);
    EXPECT_EQ(n, 11);
    delete[] values;
    delete[] counts;
    tin.GetVertex(4)->z = 2.0;

    qv::CRecordingPainter painter;
    const qv::PaintPen red{qv::PaintRgb(255, 0, 0), 1};
    // Eight triangles with three edges each give 24 lines. At scale 10, screen y counts down from
    // the top y of 2, so y = 0 is drawn at (2 - 0) x 10 = 20 and y = 1 at 10.
    EXPECT_EQ(tin.DrawTin(&painter, 10.0, red), 1);
    const auto lines = painter.CallsOf(qv::PaintCall::kLine);
    ASSERT_EQ(lines.size(), 3u * 8);
    // Triangle 0: (0,0) -> (1,0) -> (1,1), north up from the TIN's top edge.
    EXPECT_EQ(lines[0].x0, 0);
    EXPECT_EQ(lines[0].y0, 20);
    EXPECT_EQ(lines[0].x1, 10);
    EXPECT_EQ(lines[0].y1, 20);
    EXPECT_EQ(lines[1].y1, 10);
    EXPECT_EQ(lines[0].pen, red);
    CTin none;
    // A TIN with nothing loaded draws nothing and answers -1.
    EXPECT_EQ(none.DrawTin(&painter, 1.0), -1);
}

} // namespace
