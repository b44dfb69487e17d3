// Point location, interpolation and DEM output of a stored TIN: against
// gdal_grid's linear interpolation of the same points (its own Delaunay
// triangulation), and the edge cases of location and of the DEM raster.
#include "tin/TIN.h"

#include "erdasimg/ErdasImage.h"
#include "platform/Runtime.h"
#include "platform/ScriptedInteraction.h"
#include "QvTestSupport.h"
#include "TinModelUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <random>
#include <sstream>

using namespace tintest;
using tinmodel::Load;

namespace {

constexpr double kNoData = -4096.0;

TEST(TinDem, MatchesGdalGridLinearAtEveryCoveredCell)
{
    qvtest::Scratch dir("qv_dem");
    ScratchDir tinDir;
    // Random points near the origin in general position, on a smooth
    // surface with some noise.
    std::mt19937 rng(42);
    std::uniform_real_distribution<double> u(0.0, 100.0), noise(-0.5, 0.5);
    std::vector<TinPoint> pts;
    std::ostringstream csv;
    csv.precision(17);
    csv << "x,y,z\n";
    for (int i = 0; i < 300; ++i) {
        const double x = u(rng), y = u(rng);
        const double z = 20.0 + 5.0 * std::sin(x / 13.0) * std::cos(y / 17.0) + 0.02 * x * y / 10.0 + noise(rng);
        pts.push_back(TinPoint{i, x, y, z, 1.0});
        csv << x << "," << y << "," << z << "\n";
    }
    CTin tin;
    ASSERT_EQ(Load(tin, tinmodel::DelaunayCorners(pts), tinDir), 0);
    const double box[4] = {0.0, 0.0, 100.0, 100.0};
    const std::string ours = dir.File("ours.tif");
    ASSERT_EQ(tin.CreateDem(ours, 1.0, box, kNoData), 0);

    qvtest::WriteAllText(dir.File("pts.csv"), csv.str());
    qvtest::WriteAllText(dir.File("pts.vrt"),
                         "<OGRVRTDataSource><OGRVRTLayer name=\"pts\"><SrcDataSource>" + dir.File("pts.csv") +
                             "</SrcDataSource><GeometryType>wkbPoint</GeometryType>"
                             "<GeometryField encoding=\"PointFromColumns\" x=\"x\" y=\"y\" z=\"z\"/>"
                             "</OGRVRTLayer></OGRVRTDataSource>");
    const std::string theirs = dir.File("gdal.tif");
    const auto grid = qvtest::RunCommand("gdal_grid -q -a linear:radius=0:nodata=-4096 -txe 0 100 -tye 0 100 -outsize 100 100 "
                                         "-ot Float32 -of GTiff -l pts '" + dir.File("pts.vrt") + "' '" + theirs + "'");
    ASSERT_EQ(grid.exitCode, 0) << grid.output;

    // Cell centres of the peer's raster, found from its own geotransform,
    // looked up in ours (origin (0, 100), cells (1, -1)).
    const auto r = qvtest::RunPython(dir, R"(
import sys
from osgeo import gdal
ours = gdal.Open(sys.argv[1]).ReadAsArray()
ds = gdal.Open(sys.argv[2]); theirs = ds.ReadAsArray(); gt = ds.GetGeoTransform()
nd = -4096.0
both = only_ours = only_theirs = 0; worst = 0.0
for j in range(theirs.shape[0]):
    for i in range(theirs.shape[1]):
        x = gt[0] + (i + 0.5) * gt[1]; y = gt[3] + (j + 0.5) * gt[5]
        c = int(round(x - 0.5)); r = int(round(100.0 - y - 0.5))
        a = float(ours[r, c]); b = float(theirs[j, i])
        if a != nd and b != nd:
            both += 1; worst = max(worst, abs(a - b))
        elif a != nd:
            only_ours += 1
        elif b != nd:
            only_theirs += 1
print(both, only_ours, only_theirs, worst)
)",
                                     {ours, theirs});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    int both = 0, onlyOurs = 0, onlyTheirs = 0;
    double worst = 1.0;
    std::istringstream(r.output) >> both >> onlyOurs >> onlyTheirs >> worst;
    // The hull of 300 random points covers most of the box; a cell centre
    // within rounding of a hull edge may fall either way.
    EXPECT_GT(both, 8000) << r.output;
    EXPECT_LE(onlyOurs + onlyTheirs, 3) << r.output;
    EXPECT_LE(worst, 1e-4) << r.output;
}

// An L-shaped TIN over the box (0, 0)-(2, 2): the squares of a 3 x 3 grid
// but the top right one, each split along its rising diagonal; z = 10 + x +
// 2 y.
std::vector<TinPoint> LShape()
{
    std::vector<TinPoint> all = tinmodel::GridCorners(3, 3, 1.0, [](double x, double y) { return 10.0 + x + 2.0 * y; });
    // Squares are stored row by row, two triangles each: drop the last.
    all.resize(all.size() - 6);
    return all;
}

TEST(TinLocate, CodesOfTheTable)
{
    qv::CScriptedUiGuard ui;
    ScratchDir dir;
    CTin tin;
    ASSERT_EQ(Load(tin, LShape(), dir), 0);
    ASSERT_EQ(tin.GetTriangleCount(), 6);
    struct Case {
        double x, y;
        int code;
        const char* what;
    };
    const Case cases[] = {
        {0.3, 0.6, 3, "inside"},
        {1.0, 1.0, -9, "a vertex (checked below)"},
        {0.5, 1.5, 3, "inside, upper left square"},
        {1.5, 1.5, -2, "inside the extent, in the notch"},
        {2.0, 1.5, -2, "on the extent's border, in the notch"},
        {2.0, 0.5, 3, "on the extent's border, on a triangle edge"},
        {-0.001, 1.0, -1, "left of the extent"},
        {1.0, 2.0001, -1, "above the extent"},
        {std::nan(""), 1.0, -1, "not a number"},
    };
    for (const Case& c : cases) {
        const double pt[2] = {c.x, c.y};
        int tri = 12345;
        const int code = tin.FindTriangle(pt, &tri);
        if (c.code == -9) {
            // The corner index of the first triangle that has the vertex.
            ASSERT_GE(code, 0) << c.what;
            ASSERT_LE(code, 2) << c.what;
            const double* v = tin.GetTriangleVertex(tri, code);
            EXPECT_EQ(v[0], c.x);
            EXPECT_EQ(v[1], c.y);
            continue;
        }
        EXPECT_EQ(code, c.code) << c.what;
        if (code < 0) {
            EXPECT_EQ(tri, 12345) << c.what;
        }
        if (code == 3) {
            EXPECT_EQ(tin.TestPointInTriangle(pt, tri), 3) << c.what;
            const double p3[3] = {c.x, c.y, 0.0};
            EXPECT_NEAR(tin.InterpolateZ(p3, tri), 10.0 + c.x + 2.0 * c.y, 1e-12) << c.what;
        }
    }
    // A position on the diagonal shared by triangles 0 and 1 belongs to the
    // one stored first.
    const double edge[2] = {0.5, 0.5};
    int tri = -1;
    EXPECT_EQ(tin.FindTriangle(edge, &tri), 3);
    EXPECT_EQ(tri, 0);
}

TEST(TinLocate, VerticalPlaneGivesTheCallersHeight)
{
    qv::CScriptedUiGuard ui;
    ScratchDir dir;
    // A triangle with collinear corners (normal (0, 0, 1) by convention is
    // not vertical; set a vertical one by hand) and a sound one.
    CTin tin;
    ASSERT_EQ(Load(tin, {{0, 0, 0, 1, 1}, {1, 2, 0, 2, 1}, {2, 0, 2, 3, 1}}, dir), 0);
    CTinTriangle* t = tin.GetTriangle(0);
    t->m_dNormal[0] = 1.0;
    t->m_dNormal[1] = 0.0;
    t->m_dNormal[2] = 0.0;
    const double pt[3] = {0.5, 0.5, 77.0};
    EXPECT_EQ(tin.InterpolateZ(pt, 0), 77.0);
    const double n[3] = {0.0, 0.0, 1.0};
    EXPECT_EQ(tin.InterpolateZByVertex(pt, 1, n), 2.0);
}

// Reads a LAN raster back: its header and band 0 as doubles.
struct Raster {
    LanHeader header;
    std::vector<double> px;
    double At(int r, int c) const { return px[std::size_t(r) * std::size_t(header.ICOLS) + std::size_t(c)]; }
};

Raster ReadLan(const std::string& path)
{
    CErdasImage img;
    Raster out;
    if (img.Open(path) < 0)
        return out;
    out.header = *img.GetHeader();
    for (int r = 0; r < out.header.IROWS; ++r)
        for (int c = 0; c < out.header.ICOLS; ++c) {
            double v = 0.0;
            img.GetPixel(0, r, c, &v);
            out.px.push_back(v);
        }
    return out;
}

TEST(TinDem, RasterGeometryRowsFromTheTopAndNoData)
{
    qv::CScriptedUiGuard ui;
    ScratchDir dir;
    CTin tin;
    ASSERT_EQ(Load(tin, LShape(), dir), 0);
    struct Case {
        double box[4];
        double cell;
        int cols, rows;
    };
    const Case cases[] = {
        {{0.0, 0.0, 2.0, 2.0}, 0.5, 4, 4},   // whole cells
        {{0.0, 0.0, 2.0, 2.0}, 0.6, 4, 4},   // a part cell gives one more
        {{0.0, 0.0, 2.0, 1.0}, 0.25, 8, 4},
        {{-1.0, -1.0, 3.0, 3.0}, 1.0, 4, 4}, // beyond the TIN
    };
    for (const Case& c : cases) {
        const std::string path = dir.File("dem.lan");
        ASSERT_EQ(tin.CreateDem(path, c.cell, c.box, kNoData), 0);
        const Raster dem = ReadLan(path);
        ASSERT_EQ(dem.header.ICOLS, c.cols);
        ASSERT_EQ(dem.header.IROWS, c.rows);
        EXPECT_EQ(dem.header.IPACK, LAN_F32);
        EXPECT_EQ(dem.header.NBANDS, 1);
        EXPECT_EQ(dem.header.XMAP, float(c.box[0]));
        EXPECT_EQ(dem.header.YMAP, float(c.box[3]));
        EXPECT_EQ(dem.header.XCELL, float(c.cell));
        EXPECT_EQ(dem.header.YCELL, float(-c.cell));
        for (int r = 0; r < c.rows; ++r)
            for (int k = 0; k < c.cols; ++k) {
                // Row 0 half a cell below the top.
                const double x = c.box[0] + (k + 0.5) * c.cell, y = c.box[3] - (r + 0.5) * c.cell;
                const bool covered = x >= 0.0 && x <= 2.0 && y >= 0.0 && y <= 2.0 && !(x > 1.0 && y > 1.0);
                const double expected = covered ? float(10.0 + x + 2.0 * y) : kNoData;
                EXPECT_NEAR(dem.At(r, k), expected, 1e-5) << r << " " << k << " cell " << c.cell;
            }
    }
    // Every successful run ends with the elapsed-time box.
    EXPECT_EQ(ui->Messages().size(), 1u + 4u);
    EXPECT_EQ(ui->Messages().back().rfind("Total hrs: ", 0), 0u);
}

TEST(TinDem, VertexCellsTakeTheVertexHeight)
{
    qv::CScriptedUiGuard ui;
    ScratchDir dir;
    // Heights off the plane at the vertices only: a cell centred on a vertex
    // must report that vertex's own height.
    std::vector<TinPoint> c = tinmodel::GridCorners(4, 4, 1.0, [](double x, double y) { return x * x + 3.0 * y; });
    CTin tin;
    ASSERT_EQ(Load(tin, c, dir), 0);
    const double box[4] = {-0.5, -0.5, 3.5, 3.5};
    const std::string path = dir.File("v.lan");
    ASSERT_EQ(tin.CreateDem(path, 1.0, box, kNoData), 0);
    const Raster dem = ReadLan(path);
    ASSERT_EQ(dem.header.ICOLS, 4);
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 4; ++k) {
            const double x = k, y = 3 - r;
            EXPECT_EQ(dem.At(r, k), float(x * x + 3.0 * y)) << r << " " << k;
        }
}

TEST(TinDem, UnusableCellsAndBoxesAreRefusedAndFailedWritesPassedOn)
{
    qv::CScriptedUiGuard ui;
    ScratchDir dir;
    CTin tin;
    ASSERT_EQ(Load(tin, LShape(), dir), 0);
    const std::size_t before = ui->Messages().size();
    const double box[4] = {0.0, 0.0, 2.0, 2.0};
    const double inf = std::numeric_limits<double>::infinity();
    const std::string path = dir.File("refused.lan");
    for (double cell : {0.0, -1.0, std::nan(""), inf}) {
        EXPECT_EQ(tin.CreateDem(path, cell, box, kNoData), -1) << cell;
        EXPECT_FALSE(std::filesystem::exists(path));
    }
    const double empty[4] = {2.0, 0.0, 2.0, 2.0};
    const double inverted[4] = {2.0, 2.0, 0.0, 0.0};
    const double huge[4] = {0.0, 0.0, 1e300, 1.0};
    for (const double* b : {empty, inverted, huge}) {
        EXPECT_EQ(tin.CreateDem(path, 1.0, b, kNoData), -1);
        EXPECT_FALSE(std::filesystem::exists(path));
    }
    EXPECT_EQ(ui->Messages().size(), before + 7);

    // A file that cannot be written: the writer's code and message, no
    // elapsed-time box.
    const std::string bad = dir.File("no/such/folder/dem.lan");
    EXPECT_LT(tin.CreateDem(bad, 0.5, box, kNoData), 0);
    EXPECT_EQ(ui->Messages().back(), "Write file " + bad + " error!");
}

// Whether a DEM would hold a cell on the TIN, asked before it is made: the
// same answer as the DEM made, on the L-shaped TIN (whose notch lies inside
// its extent), at cells far larger than the TIN, on its edges, and over
// random boxes and cells; LAN files (whose headers round the placement)
// and GeoTIFFs alike.
TEST(TinDem, DemMeetsTinWhereTheDemHoldsACellOnIt)
{
    qv::CScriptedUiGuard ui;
    ScratchDir dir;
    CTin tin;
    ASSERT_EQ(Load(tin, LShape(), dir), 0);
    auto madeMeets = [&](const std::string& path, double cell, const double box[4]) {
        EXPECT_EQ(tin.CreateDem(path, cell, box, kNoData), 0);
        CErdasImage img;
        EXPECT_GE(img.Open(path), 0);
        const LanHeader& h = *img.GetHeader();
        for (int r = 0; r < h.IROWS; ++r)
            for (int c = 0; c < h.ICOLS; ++c) {
                double v = kNoData;
                img.GetPixel(0, r, c, &v);
                if (v != kNoData)
                    return true;
            }
        return false;
    };
    struct Case {
        const char* name;
        double box[4];
        double cell;
        bool bMeets;
    };
    const Case cases[] = {
        {"the TIN", {0.0, 0.0, 2.0, 2.0}, 0.5, true},
        {"beside it", {3.0, 3.0, 5.0, 5.0}, 0.5, false},
        {"in the notch", {1.2, 1.2, 1.9, 1.9}, 0.1, false},
        {"reaching out of the notch", {1.2, 0.6, 1.9, 1.9}, 0.1, true},
        {"one cell of 1e30", {-1.0, -1.0, 3.0, 3.0}, 1e30, false},
        {"one centre on the right edge", {1.5, 0.0, 2.5, 1.0}, 1.0, true},
        {"one centre on the edge of the notch", {0.5, 1.5, 1.5, 2.5}, 1.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* name : {"m.lan", "m.tif"}) {
            EXPECT_EQ(tin.DemMeetsTin(dir.File(name), c.cell, c.box), c.bMeets) << name;
            EXPECT_EQ(madeMeets(dir.File(name), c.cell, c.box), c.bMeets) << name;
        }
    }
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> at(-1.5, 3.5), size(0.05, 1.5);
    int nMeets = 0;
    for (int k = 0; k < 150; ++k) {
        const double x = at(rng), y = at(rng);
        const double box[4] = {x, y, x + size(rng), y + size(rng)};
        const double cell = size(rng) / 2.0;
        const std::string path = dir.File(k % 3 ? "r.lan" : "r.tif");
        const bool bMeets = tin.DemMeetsTin(path, cell, box);
        ASSERT_EQ(bMeets, madeMeets(path, cell, box)) << box[0] << " " << box[1] << " " << box[2] << " " << box[3]
                                                      << " cell " << cell;
        nMeets += bMeets;
    }
    // Both answers are met often.
    EXPECT_GT(nMeets, 25);
    EXPECT_LT(nMeets, 125);
}

// Whether a box holds a part of the TIN (a point of a triangle, its border
// included): on the L-shaped TIN, whose notch lies inside its extent, at
// boxes that touch it at a vertex or an edge, that cross it with no vertex
// inside and no corner on it, and over random boxes against a second way:
// a vertex in the box, a corner of the box on a triangle, or an edge of a
// triangle crossing one of the box.
TEST(TinDem, MeetsBoxWhereATriangleHasAPointInTheBox)
{
    qv::CScriptedUiGuard ui;
    ScratchDir dir;
    CTin tin;
    ASSERT_EQ(Load(tin, LShape(), dir), 0);
    struct Case {
        const char* name;
        double box[4];
        bool bMeets;
    };
    const Case cases[] = {
        {"the TIN", {0.0, 0.0, 2.0, 2.0}, true},
        {"inside a square", {0.2, 0.2, 0.3, 0.3}, true},
        {"beside it", {3.0, 3.0, 5.0, 5.0}, false},
        {"in the notch", {1.2, 1.2, 1.9, 1.9}, false},
        {"the notch, its edges touched", {1.0, 1.0, 2.0, 2.0}, true},
        {"a hair inside the notch", {1.0 + 1e-9, 1.0 + 1e-9, 2.0, 2.0}, false},
        {"touching the right edge", {2.0, 0.2, 3.0, 0.8}, true},
        {"touching the bottom edge from below", {0.2, -1.0, 0.8, 0.0}, true},
        {"touching a vertex only", {2.0, 1.0, 3.0, 3.0}, true},
        {"a band across, no vertex in it, no corner on it", {-1.0, 0.4, 3.0, 0.6}, true},
        {"left of it", {-2.0, 0.0, -1e-9, 2.0}, false},
        {"an inverted box", {1.0, 1.0, 0.0, 0.0}, false},
        {"NaN", {std::nan(""), 0.0, 2.0, 2.0}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tin.MeetsBox(c.box), c.bMeets) << c.name;

    // The second way, over the triangles one by one.
    auto orient = [](const double* a, const double* b, const double* p) {
        const double v = (b[0] - a[0]) * (p[1] - a[1]) - (p[0] - a[0]) * (b[1] - a[1]);
        return (v > 0.0) - (v < 0.0);
    };
    auto onSegment = [](const double* a, const double* b, const double* p) {
        return std::min(a[0], b[0]) <= p[0] && p[0] <= std::max(a[0], b[0]) && std::min(a[1], b[1]) <= p[1] &&
               p[1] <= std::max(a[1], b[1]);
    };
    auto segmentsMeet = [&](const double* a, const double* b, const double* c, const double* d) {
        const int o1 = orient(a, b, c), o2 = orient(a, b, d), o3 = orient(c, d, a), o4 = orient(c, d, b);
        if (o1 != o2 && o3 != o4)
            return true;
        return (o1 == 0 && onSegment(a, b, c)) || (o2 == 0 && onSegment(a, b, d)) ||
               (o3 == 0 && onSegment(c, d, a)) || (o4 == 0 && onSegment(c, d, b));
    };
    auto secondWay = [&](const double box[4]) {
        const double corners[4][2] = {{box[0], box[1]}, {box[2], box[1]}, {box[2], box[3]}, {box[0], box[3]}};
        for (int t = 0; t < tin.GetTriangleCount(); ++t) {
            const double* v[3] = {tin.GetTriangleVertex(t, 0), tin.GetTriangleVertex(t, 1),
                                  tin.GetTriangleVertex(t, 2)};
            for (const double* p : v)
                if (p[0] >= box[0] && p[0] <= box[2] && p[1] >= box[1] && p[1] <= box[3])
                    return true;
            for (const auto& q : corners) {
                const int o0 = orient(v[0], v[1], q), o1 = orient(v[1], v[2], q), o2 = orient(v[2], v[0], q);
                if ((o0 >= 0 && o1 >= 0 && o2 >= 0) || (o0 <= 0 && o1 <= 0 && o2 <= 0))
                    return true;
            }
            for (int k = 0; k < 3; ++k)
                for (int e = 0; e < 4; ++e)
                    if (segmentsMeet(v[k], v[(k + 1) % 3], corners[e], corners[(e + 1) % 4]))
                        return true;
        }
        return false;
    };
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> at(-1.0, 2.8), size(0.01, 0.8);
    int nMeets = 0;
    for (int k = 0; k < 400; ++k) {
        const double x = at(rng), y = at(rng);
        const double box[4] = {x, y, x + size(rng), y + size(rng)};
        const bool bMeets = tin.MeetsBox(box);
        ASSERT_EQ(bMeets, secondWay(box)) << box[0] << " " << box[1] << " " << box[2] << " " << box[3];
        nMeets += bMeets;
    }
    // Both answers are met often.
    EXPECT_GT(nMeets, 80);
    EXPECT_LT(nMeets, 320);
}

// The grid a box and a cell lay out, and why one cannot be had.
TEST(TinDem, DemGridOfTellsWhyAGridCannotBeHad)
{
    using E = CTin::EDemGridFit;
    struct Case {
        double box[4];
        double cell;
        E eFit;
        double cols, rows;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {{0.0, 0.0, 2.0, 1.0}, 0.6, E::Fits, 4, 2},
        {{0.0, 0.0, 2.0, 1.0}, 0.0, E::BadCell, 0, 0},
        {{0.0, 0.0, 2.0, 1.0}, -1.0, E::BadCell, 0, 0},
        {{0.0, 0.0, 2.0, 1.0}, inf, E::BadCell, 0, 0},
        {{1.0, 0.0, -1.0, 1.0}, 1.0, E::NoCell, 0, 0},
        {{1.0, 0.0, 1.0, 1.0}, 1.0, E::NoCell, 0, 0},
        {{0.0, 0.0, inf, 1.0}, 1.0, E::NoCell, 0, 0},
        {{0.0, 0.0, 1e308, 1.0}, 1.0, E::TooManyCells, 1e308, 1},
        {{0.0, 0.0, 1.0, 1.0}, 1e-45, E::TooManyCells, std::ceil(1.0 / 1e-45), std::ceil(1.0 / 1e-45)},
        {{0.0, 0.0, 2147483647.0, 1.0}, 1.0, E::Fits, 2147483647.0, 1},
        {{0.0, 0.0, 2147483648.0, 1.0}, 1.0, E::TooManyCells, 2147483648.0, 1},
        {{0.0, 0.0, 2e9, 2e9}, 1.0, E::TooLarge, 2e9, 2e9},
    };
    for (const Case& c : cases) {
        const CTin::CDemGrid g = CTin::DemGridOf(c.cell, c.box);
        EXPECT_EQ(g.eFit, c.eFit) << c.box[2] << " cell " << c.cell;
        if (c.eFit == E::Fits || c.eFit == E::TooManyCells || c.eFit == E::TooLarge) {
            EXPECT_EQ(g.dCols, c.cols);
            EXPECT_EQ(g.dRows, c.rows);
        }
    }
}

} // namespace
