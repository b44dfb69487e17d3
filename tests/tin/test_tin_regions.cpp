// Point-set regions: rectangle, polygon and scan-region selection against
// deletion, mask files, compaction, thinning and neighbour queries.

#include "TinTestUtil.h"

#include "erdasimg/ErdasImage.h"
#include "platform/Runtime.h"
#include "tin/TINPoints.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

struct XY {
    double x, y;
};

// A set of records with ids equal to their positions, its extent, and an
// index of square cells of the given size.
void MakeSet(CTinPoints& pts, const std::vector<XY>& xy, double cell)
{
    for (std::size_t i = 0; i < xy.size(); ++i) {
        TinPoint p{std::int32_t(i), xy[i].x, xy[i].y, double(i) * 0.5, 1.0};
        ASSERT_EQ(pts.AddPoint(&p), 1);
    }
    pts.UpdateExtent();
    pts.SetCellSize(1.0, 1.0);
    ASSERT_EQ(pts.BuildGridIndexByCellSize(cell), 0);
}

CSelectRegion Rect(double x0, double y0, double x1, double y1)
{
    CSelectRegion r;
    r.m_nType = CSelectRegion::kRectangle;
    r.m_nVertices = 2;
    r.m_coords = {x0, y0, x1, y1};
    return r;
}

CSelectRegion Polygon(const std::vector<double>& ring)
{
    CSelectRegion r;
    r.m_nType = CSelectRegion::kPolygon;
    r.m_nVertices = int(ring.size() / 2);
    r.m_coords = ring;
    return r;
}

std::vector<int> Sorted(std::vector<int> v)
{
    std::sort(v.begin(), v.end());
    return v;
}

std::vector<int> Deleted(const CTinPoints& pts)
{
    std::vector<int> v;
    for (int i = 0; i < pts.GetCount(); ++i)
        if (pts.GetPoint(i)->id < 0)
            v.push_back(i);
    return v;
}

} // namespace

// ---- rectangles --------------------------------------------------------------------

TEST(TinRegions, RectangleSelectionAgainstDeletion)
{
    // The rectangle (10.7, 20.2)-(30.9, 40.8): selection takes 10 <= x <= 30
    // and 20 <= y <= 40; deletion the records with 10 <= trunc(x) < 30 and
    // 20 <= trunc(y) < 40. Selection compares the unrounded x: 30.5 lies
    // past the right edge 30, while 30.0 is selected and not deleted.
    struct Case {
        XY p;
        bool selected, deleted;
    };
    const std::vector<Case> cases = {
        {{30.5, 25.0}, false, false}, {{10.0, 20.0}, true, true},   {{9.99, 25.0}, false, false},
        {{29.9, 39.9}, true, true},  {{20.0, 40.5}, false, false}, {{20.0, 40.0}, true, false},
        {{30.0, 30.0}, true, false}, {{10.5, 20.5}, true, true},   {{45.0, 45.0}, false, false},
        {{0.0, 0.0}, false, false},  {{50.0, 50.0}, false, false}, {{30.95, 30.0}, false, false},
    };
    std::vector<XY> xy;
    std::vector<int> sel, del;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        xy.push_back(cases[i].p);
        if (cases[i].selected)
            sel.push_back(int(i));
        if (cases[i].deleted)
            del.push_back(int(i));
    }
    // The corners in any order give the same rectangle.
    const CSelectRegion regions[] = {Rect(10.7, 20.2, 30.9, 40.8), Rect(30.9, 40.8, 10.7, 20.2), Rect(10.7, 40.8, 30.9, 20.2)};
    for (const CSelectRegion& region : regions) {
        for (double cell : {3.0, 100.0}) {
            CTinPoints pts;
            MakeSet(pts, xy, cell);
            std::vector<int> out;
            EXPECT_EQ(pts.SelectInRegion(&region, &out), 1);
            EXPECT_EQ(Sorted(out), sel);
            EXPECT_EQ(pts.DeleteInRegion(&region), 1);
            EXPECT_EQ(Deleted(pts), del);
            // Deleted records are no longer selected.
            out.clear();
            pts.SelectInRegion(&region, &out);
            std::vector<int> left;
            std::set_difference(sel.begin(), sel.end(), del.begin(), del.end(), std::back_inserter(left));
            EXPECT_EQ(Sorted(out), left);
        }
    }
}

TEST(TinRegions, StaleIndexEntriesAreNotUsedAsPositions)
{
    CTinPoints pts;
    std::vector<XY> xy;
    for (int i = 0; i < 40; ++i)
        xy.push_back({double(i % 8) * 5.0, double(i / 8) * 5.0});
    MakeSet(pts, xy, 4.0);
    // Records dropped after the index was built: the index still names them.
    ASSERT_EQ(pts.Truncate(20), 1);
    const CSelectRegion all = Rect(-1, -1, 100, 100);
    std::vector<int> out;
    EXPECT_EQ(pts.SelectInRegion(&all, &out), 1);
    EXPECT_EQ(out.size(), 20u);
    for (int id : out)
        EXPECT_LT(id, 20);
    const CSelectRegion tri = Polygon({-1, -1, 100, -1, -1, 100, -1, -1});
    out.clear();
    EXPECT_EQ(pts.SelectInRegion(&tri, &out), 1);
    EXPECT_EQ(out.size(), 20u);
    EXPECT_EQ(pts.DeleteInRegion(&all), 1);
    EXPECT_EQ(pts.DeleteInRegion(&tri), 1);
    // The cell of (35, 20) holds only a dropped record.
    EXPECT_EQ(pts.FindNearestInCell(35.0, 20.0), -1);
}

// ---- polygons ------------------------------------------------------------------------

TEST(TinRegions, ConvexPolygonSelection)
{
    // Interior, edge and outside points of the triangle (0,0) (20,0) (0,20).
    const std::vector<XY> xy = {{5, 5}, {10, 0}, {10, 10}, {0, 5}, {15, 15}, {-1, 3}, {25, 25}, {3, 16.5}, {3, 17.5}};
    const std::vector<int> interior = {0, 7};
    const std::vector<int> withEdges = {0, 1, 2, 3, 7};
    struct Case {
        const char* name;
        std::vector<double> ring;
        int result;
        std::vector<int> inside;
    } cases[] = {
        {"counter-clockwise: edges inside", {0, 0, 20, 0, 0, 20, 0, 0}, 1, withEdges},
        {"clockwise: edges outside", {0, 0, 0, 20, 20, 0, 0, 0}, 1, interior},
        {"open ring of three vertices", {0, 0, 20, 0, 0, 20}, -1, {}},
        {"far away", {100, 100, 120, 100, 100, 120, 100, 100}, 1, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const CSelectRegion region = Polygon(k.ring);
        CTinPoints pts;
        MakeSet(pts, xy, 4.0);
        std::vector<int> out;
        EXPECT_EQ(pts.SelectInRegion(&region, &out), k.result);
        EXPECT_EQ(Sorted(out), k.inside);
        EXPECT_EQ(pts.DeleteInRegion(&region), k.result);
        EXPECT_EQ(Deleted(pts), k.inside);
        out.clear();
        pts.SelectInRegion(&region, &out);
        EXPECT_TRUE(out.empty());
    }
    // A ring whose count says more vertices than it holds is refused.
    CSelectRegion bad = Polygon({0, 0, 20, 0, 0, 20, 0, 0});
    bad.m_nVertices = 6;
    CTinPoints pts;
    MakeSet(pts, xy, 4.0);
    std::vector<int> out;
    EXPECT_EQ(pts.SelectInRegion(&bad, &out), -1);
    EXPECT_EQ(pts.DeleteInRegion(&bad), -1);
}

TEST(TinRegions, CrossPredicates)
{
    const double a[2] = {0, 0}, b[2] = {2, 0}, l[2] = {1, 1}, r[2] = {1, -1}, on[2] = {5, 0};
    EXPECT_EQ(CTinPoints::Cross(a, b, l), 2.0);
    EXPECT_TRUE(CTinPoints::IsCrossPositive(a, b, l));
    EXPECT_TRUE(CTinPoints::IsCrossNegative(a, b, r));
    EXPECT_TRUE(CTinPoints::IsCrossZero(a, b, on));
}

// ---- mask files ----------------------------------------------------------------------

TEST(TinRegions, MaskFiles)
{
    tintest::ScratchDir dir;
    struct Case {
        const char* name;
        const char* text;
        std::vector<std::pair<int, std::vector<double>>> regions;   // type, coordinates
    } cases[] = {
        {"rectangle and triangle",
         "2\n0 2\n10.7 20.2\n30.9 40.8\n1 4\n0 0 20 0 0 20 0 0\n",
         {{0, {10.7, 20.2, 30.9, 40.8}}, {1, {0, 0, 20, 0, 0, 20, 0, 0}}}},
        {"any white space", "1 1\t4 0 0\n\n 5 0   0 5\r\n0 0", {{1, {0, 0, 5, 0, 0, 5, 0, 0}}}},
        {"fewer vertices than announced", "2\n1 5\n0 0 20 0 0 20\n", {{1, {0, 0, 20, 0, 0, 20}}}},
        {"a vertex cut in half", "1\n0 2\n1 2 3\n", {{0, {1, 2}}}},
        {"fewer regions than announced", "3\n0 2 1 2 3 4\n", {{0, {1, 2, 3, 4}}}},
        {"huge counts", "2000000000\n1 2000000000\n1 2\n", {{1, {1, 2}}}},
        {"not a number", "1\n0 2\n1 x 3 4\n", {{0, {}}}},
        {"empty file", "", {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const std::string path = dir.File("mask.msk");
        {
            std::ofstream out(path, std::ios::trunc);
            out << k.text;
        }
        std::vector<CSelectRegion> regions;
        ASSERT_EQ(CTinPoints::LoadRegions(path, &regions), 1);
        ASSERT_EQ(regions.size(), k.regions.size());
        for (std::size_t i = 0; i < regions.size(); ++i) {
            EXPECT_EQ(regions[i].m_nType, k.regions[i].first);
            EXPECT_EQ(regions[i].m_coords, k.regions[i].second);
            // The vertex count is what was read, never what was announced.
            EXPECT_EQ(regions[i].m_nVertices, int(k.regions[i].second.size() / 2));
        }
    }
    std::vector<CSelectRegion> regions(1);
    EXPECT_EQ(CTinPoints::LoadRegions(dir.File("none.msk"), &regions), -1);
    EXPECT_EQ(regions.size(), 1u);

    // A short polygon from a malformed file is refused, not read past its end.
    {
        std::ofstream out(dir.File("short.msk"));
        out << "1\n1 9\n0 0 20 0 0 20 0 0\n";
    }
    regions.clear();
    ASSERT_EQ(CTinPoints::LoadRegions(dir.File("short.msk"), &regions), 1);
    ASSERT_EQ(regions.size(), 1u);
    EXPECT_EQ(regions[0].m_nVertices, 4);
    CTinPoints pts;
    MakeSet(pts, {{5, 5}, {30, 30}}, 4.0);
    std::vector<int> out;
    EXPECT_EQ(pts.SelectInRegion(&regions[0], &out), 1);
    EXPECT_EQ(out, std::vector<int>{0});
}

TEST(TinRegions, MaskFilesReadTheSameUnderADecimalCommaLocale)
{
    tintest::ScratchDir dir;
    const std::string path = dir.File("comma.msk");
    {
        std::ofstream out(path);
        out << "1\n0 2\n10.75 20.25\n30.5 40.125\n";
    }
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    const char* names[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"};
    bool bComma = false;
    for (const char* name : names)
        if (!bComma && std::setlocale(LC_NUMERIC, name))
            bComma = true;
    if (!bComma)
        GTEST_SKIP() << "no locale with a decimal comma installed";
    std::vector<CSelectRegion> regions;
    const int r = CTinPoints::LoadRegions(path, &regions);
    std::setlocale(LC_NUMERIC, saved.c_str());
    ASSERT_EQ(r, 1);
    ASSERT_EQ(regions.size(), 1u);
    EXPECT_EQ(regions[0].m_coords, (std::vector<double>{10.75, 20.25, 30.5, 40.125}));
}

// ---- scan regions --------------------------------------------------------------------

TEST(TinRegions, ScanPolygonSelection)
{
    std::vector<ScanLine> lines(3);
    const std::vector<std::vector<double>> xs = {{5, 8}, {2, 4, 6, 9}, {0, 3}};
    for (int i = 0; i < 3; ++i) {
        lines[std::size_t(i)].m_dY = 10 + i;
        lines[std::size_t(i)].m_xs = xs[std::size_t(i)];
    }
    ScanPolygon poly;
    ASSERT_EQ(CErdasImage::BuildScanPolygon(lines, &poly), 1);
    struct Case {
        XY p;
        bool inside;
    } cases[] = {
        {{5, 10}, true},    {{8, 10}, true},     {{8.5, 10}, false}, {{4.9, 10}, false}, {{3, 11.5}, true},
        {{5, 11}, false},   {{9, 11}, true},     {{0, 12}, true},    {{3, 12}, true},    {{1, 12.5}, false},
        {{1, 13}, false},   {{6, 9.9}, false},   {{40, 40}, false},  {{-5, -5}, false},
    };
    std::vector<XY> xy;
    std::vector<int> expect;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        xy.push_back(cases[i].p);
        if (cases[i].inside)
            expect.push_back(int(i));
        const double p[2] = {cases[i].p.x, cases[i].p.y};
        EXPECT_EQ(CTinPoints::InsideScanPolygon(p, &poly), cases[i].inside ? 1 : -1) << i;
    }
    CTinPoints pts;
    MakeSet(pts, xy, 2.0);
    std::vector<int> out;
    EXPECT_EQ(pts.SelectInScanPolygon(&poly, &out), 1);
    EXPECT_EQ(Sorted(out), expect);
    // Deleted records are skipped.
    ASSERT_EQ(pts.DeletePoint(0), 1);
    out.clear();
    pts.SelectInScanPolygon(&poly, &out);
    EXPECT_EQ(Sorted(out), std::vector<int>(expect.begin() + 1, expect.end()));
    // A region whose box holds no record.
    ScanPolygon far;
    far.CopyFrom(poly);
    far.Offset(1000, 1000);
    out.clear();
    EXPECT_EQ(pts.SelectInScanPolygon(&far, &out), 0);
    // A released region holds nothing.
    poly.Release();
    const double p[2] = {5, 10};
    EXPECT_EQ(CTinPoints::InsideScanPolygon(p, &poly), -1);
}

// ---- deletion lists and compaction -----------------------------------------------------

TEST(TinRegions, DeleteByListAndCompact)
{
    CTinPoints pts;
    MakeSet(pts, {{1, 1}, {9, 2}, {4, 8}, {12, 3}, {5, 5}}, 3.0);
    const double zMax = pts.m_dZMax;
    const std::vector<int> list = {-1, 3, -7, 1};
    EXPECT_EQ(pts.DeleteByIndexList(&list), 1);
    EXPECT_EQ(Deleted(pts), (std::vector<int>{1, 3}));
    EXPECT_EQ(pts.Compact(), 0);
    ASSERT_EQ(pts.GetCount(), 3);
    // Order kept, extent of the kept records, z extent untouched.
    EXPECT_EQ(+pts.GetPoint(0)->x, 1.0);
    EXPECT_EQ(+pts.GetPoint(1)->x, 4.0);
    EXPECT_EQ(+pts.GetPoint(2)->x, 5.0);
    EXPECT_EQ(pts.m_dXMax, 5.0);
    EXPECT_EQ(pts.m_dXMin, 1.0);
    EXPECT_EQ(pts.m_dYMax, 8.0);
    EXPECT_EQ(pts.m_dYMin, 1.0);
    EXPECT_EQ(pts.m_dZMax, zMax);
}

// ---- thinning ---------------------------------------------------------------------------

TEST(TinRegions, ThinningWritesOneRecordPerOccupiedCell)
{
    tintest::ScratchDir dir;
    std::vector<XY> xy;
    // Three records in most 10 x 10 cells, some cells empty, and records on
    // the far edges of the extent (x = 50, y = 50).
    for (int cy = 0; cy < 5; ++cy)
        for (int cx = 0; cx < 5; ++cx) {
            if ((cx + cy) % 4 == 3)
                continue;
            for (int k = 0; k < 3; ++k)
                xy.push_back({cx * 10 + 1.0 + 3 * k, cy * 10 + 2.0 + 2 * k});
        }
    xy.push_back({0, 0});   // the extent starts at 0, so cells are x / 10, y / 10
    xy.push_back({50, 50});
    xy.push_back({50, 20});
    xy.push_back({0, 50});
    CTinPoints pts;
    MakeSet(pts, xy, 10.0);
    std::set<std::pair<int, int>> cells;
    for (const XY& p : xy)
        cells.insert({int(p.x / 10), int(p.y / 10)});
    qv::SRand(7);
    const std::string path = dir.File("thin.pts");
    ASSERT_EQ(pts.WriteThinned(path, 10.0), 0);
    CTinPoints thin;
    ASSERT_EQ(thin.Load(path), 1);
    ASSERT_EQ(thin.GetCount(), int(cells.size()));
    std::set<std::pair<int, int>> seen;
    double xmin = 1e9, xmax = -1e9, ymin = 1e9, ymax = -1e9;
    for (int i = 0; i < thin.GetCount(); ++i) {
        const TinPoint* p = thin.GetPoint(i);
        const double x = p->x, y = p->y;
        EXPECT_TRUE(seen.insert({int(x / 10), int(y / 10)}).second) << x << " " << y;
        xmin = std::min(xmin, x);
        xmax = std::max(xmax, x);
        ymin = std::min(ymin, y);
        ymax = std::max(ymax, y);
        // A record of the set, with its z and w.
        bool found = false;
        for (int j = 0; j < pts.GetCount() && !found; ++j)
            found = pts.GetPoint(j)->x == x && pts.GetPoint(j)->y == y && pts.GetPoint(j)->z == p->z;
        EXPECT_TRUE(found);
    }
    EXPECT_EQ(seen, cells);
    EXPECT_EQ(thin.m_dXMin, xmin);
    EXPECT_EQ(thin.m_dXMax, xmax);
    EXPECT_EQ(thin.m_dYMin, ymin);
    EXPECT_EQ(thin.m_dYMax, ymax);
    double dx = 0, dy = 0;
    thin.GetCellSize(&dx, &dy);
    EXPECT_EQ(dx, 10.0);
    EXPECT_EQ(dy, 10.0);
    EXPECT_EQ(pts.WriteThinned(dir.File("no/such/folder.pts"), 10.0), -1);
}

// ---- neighbour queries --------------------------------------------------------------------

TEST(TinRegions, NearestInCell)
{
    CTinPoints pts;
    // Cells of 10: records 0..3 share the cell (0, 0).
    MakeSet(pts, {{2, 2}, {4, 4}, {6, 2}, {2, 6}, {15, 15}, {0, 0}, {20, 20}}, 10.0);
    EXPECT_EQ(pts.FindNearestInCell(3.9, 3.9), 1);
    // Ties keep the earlier entry: (4, 2) is 2 from records 0 and 2.
    EXPECT_EQ(pts.FindNearestInCell(4, 2), 0);
    // Only the query's own cell is searched.
    EXPECT_EQ(pts.FindNearestInCell(9.9, 9.9), 1);
    EXPECT_EQ(pts.FindNearestInCell(10.1, 10.1), 4);
    EXPECT_EQ(pts.FindNearestInCell(-15, -15), -1);
    EXPECT_EQ(pts.FindNearestInCell(35, 5), -1);
    // Within a radius, strictly.
    EXPECT_EQ(pts.FindNearestInCellWithin(4, 6, 2.0), -1);
    EXPECT_EQ(pts.FindNearestInCellWithin(4, 6, 2.01), 1);
    // Deleted records are skipped.
    pts.GetPoint(1)->id = -1;
    EXPECT_EQ(pts.FindNearestInCell(3.9, 3.9), 0);
    CTinPoints none;
    EXPECT_EQ(none.FindNearestInCell(0, 0), -1);
    EXPECT_EQ(none.GetGridIndex(), nullptr);
    EXPECT_NE(pts.GetGridIndex(), nullptr);
}

TEST(TinRegions, NeighbourInDirection)
{
    CTinPoints pts;
    // Cells of 10 over 0..40; spacing (strip half-width) 1.
    MakeSet(pts, {{5, 5}, {8, 5.5}, {7, 5}, {5, 9}, {25, 5.2}, {5, 1}, {0, 0}, {40, 40}, {38, 5}, {1, 5}}, 10.0);
    struct Case {
        int from, dir, expect;
    } cases[] = {
        {0, 1, 2},     // (7, 5): f 2, beats (8, 5.5): f 3 + 0.25
        {0, 0, 9},     // (1, 5)
        {0, 3, 3},     // (5, 9)
        {0, 2, 5},     // (5, 1)
        {1, 1, 4},     // nothing ahead in its cell: the next cells along +x
        {4, 1, 8},
        {8, 1, -4},
        {7, 1, -4},    // last column, nothing ahead in its cell: the border
        {7, 3, -4},
        {6, 2, -4},
        {0, 4, -3},
        {0, -1, -3},
        {99, 1, -2},
    };
    for (const Case& k : cases)
        EXPECT_EQ(pts.FindNeighbourInDirection(k.from, k.dir), k.expect) << k.from << " " << k.dir;
    // Deleted records are passed over.
    pts.GetPoint(2)->id = -1;
    EXPECT_EQ(pts.FindNeighbourInDirection(0, 1), 1);
    CTinPoints none;
    EXPECT_EQ(none.FindNeighbourInDirection(0, 1), -1);
}
