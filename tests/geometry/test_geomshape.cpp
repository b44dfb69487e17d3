// Shape measures, oriented extents and the rectangle fit of region polygons.
#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LabelRasters.h"
#include "geometry/Curve.h"
#include "geometry/GeomPolygon.h"

namespace {

std::unique_ptr<CGeomPolygon> Measured(const std::vector<std::string>& rows, double cellSize = 1.0)
{
    auto set = std::make_unique<CGeomPolygon>(qvtest::RasterFromText(rows));
    EXPECT_EQ(set->BuildTopology(), 1);
    set->m_dCellSize = cellSize;
    set->ComputeShapeMeasures();
    set->ComputeExtent();
    return set;
}

int PolyOfKey(const CGeomPolygon& set, char key)
{
    for (int p = 0; p < set.m_nPolygons; ++p)
        if (set.m_pPolygons[std::size_t(p)].m_dwKey == std::uint32_t(key))
            return p;
    return -1;
}

// A set read from text (see the ".vec" layout).
std::unique_ptr<CGeomPolygon> FromVec(const std::string& text)
{
    auto set = std::make_unique<CGeomPolygon>();
    EXPECT_EQ(set->ReadVecText(text.data(), text.size()), 1);
    return set;
}

// Region 0 has no arcs; region 1 is the unit square at (6, 5), arc 1.
const char* const kSquareAndEmpty = "1\n1, -1, 1, 5\n6, 5\n7, 5\n7, 6\n6, 6\n6, 5\n\n"
                                    "2, 0, 0, 1, 1\n"
                                    "0, 7, 0, 0\n\n-1, -1, -1, -1\n0, 0, 0, 0\n\n"
                                    "1, 8, 0, 1\n1\n1, 4, 6.5, 5.5\n6, 5, 7, 6\n\n";

} // namespace

TEST(ShapeMeasures, BlockBarAndCellSize)
{
    // A 3 x 2 block at the origin, measured with cell size 0.5.
    auto set = Measured({"AAAB", "AAAB", "BBBB"}, 0.5);
    const RegionPolygon& block = set->m_pPolygons[0];
    EXPECT_EQ(block.m_nVertices, 10);
    EXPECT_DOUBLE_EQ(block.m_dArea, 6 * 0.25);
    EXPECT_DOUBLE_EQ(block.m_dPerimeter, 10 * 0.5);
    EXPECT_DOUBLE_EQ(block.m_ptCentroid.x, 1.5);
    EXPECT_DOUBLE_EQ(block.m_ptCentroid.y, 1.0);
    EXPECT_EQ(block.m_rcExtent.m_dX1, 3.0);
    EXPECT_EQ(block.m_rcExtent.m_dY1, 2.0);
    EXPECT_EQ(std::vector<double>(block.m_dAxis, block.m_dAxis + 3), (std::vector<double>{0.0, -13.0, -13.0}));
    double across = 0, along = 0;
    RectSide sides[4];
    EXPECT_EQ(set->GetOrientedRect(0, &across, &along, sides), 1);
    EXPECT_DOUBLE_EQ(across, 2.0);
    EXPECT_DOUBLE_EQ(along, 3.0);
    // (a, b, max1), (a, b, min1), (-b, a, max2), (-b, a, min2).
    EXPECT_DOUBLE_EQ(sides[0].c, 0.0);
    EXPECT_DOUBLE_EQ(sides[1].c, -26.0);
    EXPECT_DOUBLE_EQ(sides[2].c, 39.0);
    EXPECT_DOUBLE_EQ(sides[3].c, 0.0);
    EXPECT_EQ(set->m_rcExtent.m_dX0, 0.0);
    EXPECT_EQ(set->m_rcExtent.m_dX1, 4.0);
    EXPECT_EQ(set->m_rcExtent.m_dY1, 3.0);

    CPoint2D corners[5];
    EXPECT_EQ(set->FitPolygonRectangle(0, sides, corners), 1);
    const double expect[5][2] = {{0, 0}, {0, 2}, {3, 2}, {3, 0}, {0, 0}};
    for (int k = 0; k < 5; ++k) {
        EXPECT_NEAR(corners[k].x, expect[k][0], 1e-12) << k;
        EXPECT_NEAR(corners[k].y, expect[k][1], 1e-12) << k;
    }
    EXPECT_EQ(set->m_nFitMaxIter, 1);

    // A 3 x 1 bar: its short sides are nearest to no vertex and stay put.
    auto bar = Measured({"AAAB"});
    const RegionPolygon& b = bar->m_pPolygons[0];
    EXPECT_EQ(std::vector<double>(b.m_dAxis, b.m_dAxis + 3), (std::vector<double>{0.0, -16.0, -8.0}));
    EXPECT_EQ(bar->GetOrientedRect(0, &across, &along, sides), 1);
    EXPECT_DOUBLE_EQ(across, 1.0);
    EXPECT_DOUBLE_EQ(along, 3.0);
    bar->FitPolygonRectangle(0, sides, corners);
    const double barCorners[4][2] = {{0, 0}, {0, 1}, {3, 1}, {3, 0}};
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(corners[k].x, barCorners[k][0], 1e-12) << k;
        EXPECT_NEAR(corners[k].y, barCorners[k][1], 1e-12) << k;
    }
}

TEST(ShapeMeasures, SquaresAndBarsGiveNoNaN)
{
    const std::vector<std::vector<std::string>> shapes = {
        {"AB", "BB"},                 // one pixel
        {"AAB", "AAB", "BBB"},        // 2 x 2 square
        {"BBBB", "BAAB", "BAAB", "BBBB"},   // an island square
        {"AAAAB"},                    // 4 x 1 bar
        {"AB", "AB", "AB", "AB"},     // 1 x 4 bar
    };
    for (const auto& rows : shapes) {
        auto set = Measured(rows);
        const int p = PolyOfKey(*set, 'A');
        double across = -1, along = -1;
        RectSide sides[4];
        CPoint2D corners[5];
        set->GetOrientedRect(p, &across, &along, sides);
        EXPECT_TRUE(std::isfinite(across) && std::isfinite(along) && across > 0 && along > 0) << rows[0];
        set->FitPolygonRectangle(p, sides, corners);
        const RegionPolygon& rec = set->m_pPolygons[std::size_t(p)];
        for (const CPoint2D& c : corners) {
            EXPECT_TRUE(std::isfinite(c.x) && std::isfinite(c.y) && !c.IsUnset()) << rows[0];
            // The fit of an axis-parallel pixel shape is its bounding box.
            EXPECT_TRUE(c.x == rec.m_rcExtent.m_dX0 || c.x == rec.m_rcExtent.m_dX1) << rows[0];
            EXPECT_TRUE(c.y == rec.m_rcExtent.m_dY0 || c.y == rec.m_rcExtent.m_dY1) << rows[0];
        }
    }
}

TEST(ShapeMeasures, RotatedRectangleSidesFitBackToItsCorners)
{
    struct Case {
        double w, h, angleDeg;
    };
    const Case cases[] = {{40, 15, 30}, {25, 60, -20}, {80, 12, 73}};
    for (const Case& k : cases) {
        const double t = k.angleDeg * std::numbers::pi / 180.0, c = std::cos(t), s = std::sin(t);
        const CPoint2D centre(300, 200);
        CPoint2D truth[4];
        const double u[4] = {-k.w / 2, k.w / 2, k.w / 2, -k.w / 2}, v[4] = {-k.h / 2, -k.h / 2, k.h / 2, k.h / 2};
        for (int i = 0; i < 4; ++i)
            truth[i] = CPoint2D(centre.x + u[i] * c - v[i] * s, centre.y + u[i] * s + v[i] * c);
        std::vector<CPoint2D> pts;
        for (int i = 0; i < 4; ++i) {
            const CPoint2D& a = truth[i];
            const CPoint2D& b = truth[(i + 1) % 4];
            const int steps = 200;
            for (int j = 0; j < steps; ++j)
                pts.emplace_back(a.x + (b.x - a.x) * j / steps, a.y + (b.y - a.y) * j / steps);
        }
        double axis[3];
        CCurve::FitLineTLS(static_cast<int>(pts.size()), pts.data(), axis);
        CGeomPolygon set;
        RectSide sides[4];
        CPoint2D corners[5];
        ASSERT_EQ(set.FitRectangle(static_cast<int>(pts.size()), pts.data(), axis, centre.x, centre.y, sides, corners), 1);
        for (const CPoint2D& want : truth) {
            double best = 1e300;
            for (int i = 0; i < 4; ++i)
                best = std::min(best, std::hypot(corners[i].x - want.x, corners[i].y - want.y));
            EXPECT_LT(best, 1e-9) << k.w << " x " << k.h << " at " << k.angleDeg;
        }
        EXPECT_EQ(corners[4].x, corners[0].x);

        // The outline made from the fit: every segment's line passes through
        // its two corners.
        RegionPolygon rec;
        rec.m_nVertices = 4;
        ASSERT_EQ(set.SetRectangleOutline(sides, corners, &rec), 1);
        ASSERT_EQ(rec.m_nVertices, 8);
        ASSERT_EQ(rec.m_segments.size(), 4u);
        for (std::size_t i = 0; i < 4; ++i) {
            const LineSegRecord& seg = rec.m_segments[i];
            EXPECT_EQ(seg.start, int(2 * i));
            EXPECT_EQ(seg.nPts, 2);
            for (int j = 0; j < 2; ++j) {
                const CPoint2D& p = rec.m_pVertices[seg.start + j];
                const double norm = std::hypot(seg.line[0], seg.line[1]);
                EXPECT_NEAR((seg.line[0] * p.x + seg.line[1] * p.y - seg.line[2]) / norm, 0.0, 1e-9);
            }
        }
        delete[] rec.m_pVertices;
    }
}

TEST(ShapeMeasures, PolygonsWithoutVerticesAndSetExtent)
{
    auto set = FromVec(kSquareAndEmpty);
    set->ComputeShapeMeasures();
    // Region 0 has no arcs: area, perimeter and centroid reset, the rest kept.
    const RegionPolygon& empty = set->m_pPolygons[0];
    EXPECT_EQ(empty.m_dArea, 0.0);
    EXPECT_EQ(empty.m_ptCentroid.x, -1.0);
    double across = 7, along = 7;
    RectSide sides[4];
    sides[0].c = 42.0;
    CPoint2D corners[5];
    EXPECT_EQ(set->GetOrientedRect(0, &across, &along, sides), 1);
    EXPECT_EQ(set->FitPolygonRectangle(0, sides, corners), 1);
    EXPECT_EQ(across, 7.0);
    EXPECT_EQ(sides[0].c, 42.0);
    EXPECT_TRUE(corners[0].IsUnset());
    EXPECT_EQ(set->m_pPolygons[1].m_dArea, 1.0);
    // The extent comes from the polygons with vertices only.
    EXPECT_EQ(set->ComputeExtent(), 1);
    EXPECT_EQ(set->m_rcExtent.m_dX0, 6.0);
    EXPECT_EQ(set->m_rcExtent.m_dY0, 5.0);
    // Axes after reading: fitted to the vertices; none for the empty record.
    set->ComputePrincipalAxes();
    EXPECT_EQ(set->m_pPolygons[0].m_dAxis[0], DBL_MAX);
    EXPECT_EQ(std::vector<double>(set->m_pPolygons[1].m_dAxis, set->m_pPolygons[1].m_dAxis + 3),
              (std::vector<double>{0.0, -1.0, -5.5}));

    CGeomPolygon none;
    EXPECT_EQ(none.ComputeExtent(), 0);
    RegionPolygon noVerts;
    EXPECT_EQ(none.SetRectangleOutline(sides, corners, &noVerts), -1);
    EXPECT_EQ(CGeomPolygon::ProjectExtent(0, nullptr, set->m_pPolygons[1].m_dAxis, 0, 0, &across, &along, sides), -1);
}

TEST(ShapeMeasures, ListEntriesLinesAndAreaOrder)
{
    CPoint2D tri[3] = {{0, 0}, {4, 0}, {0, 3}};
    std::vector<RegionPolygon> list(2);
    list[0].m_pVertices = tri;
    list[0].m_nVertices = 3;
    CGeomPolygon set;
    set.m_dCellSize = 2.0;
    set.ComputeShapeMeasuresFor(&list);
    // Clockwise on the image (right, then down-left): a positive area.
    EXPECT_DOUBLE_EQ(list[0].m_dArea, 6.0 * 4.0);
    EXPECT_DOUBLE_EQ(list[0].m_dPerimeter, 6.0);
    EXPECT_DOUBLE_EQ(list[0].m_ptCentroid.x, 4.0 / 3.0);
    EXPECT_EQ(list[1].m_dArea, 0.0);
    EXPECT_EQ(list[1].m_ptCentroid.y, -1.0);

    CPoint2D p;
    const RectSide l1{1, 0, 1}, l2{2, 0, 5}, l3{0, 1, 2};
    EXPECT_EQ(IntersectLines(&l1, &l2, &p), -1);
    EXPECT_TRUE(p.IsUnset());
    EXPECT_EQ(IntersectLines(&l1, &l3, &p), 1);
    EXPECT_DOUBLE_EQ(p.x, 1.0);
    EXPECT_DOUBLE_EQ(p.y, 2.0);

    RegionPolygon recs[3];
    recs[0].m_dArea = 5;
    recs[1].m_dArea = -2;
    recs[2].m_dArea = 3;
    std::vector<KeyIndex> order{{1.0, 9}};
    EXPECT_EQ(SortPolygonsByArea(3, recs, &order), 1);
    ASSERT_EQ(order.size(), 4u);
    EXPECT_EQ(order[0].index, 1);
    EXPECT_EQ(order[1].index, 9);
    EXPECT_EQ(order[3].index, 0);
    EXPECT_EQ(SortPolygonsByArea(0, recs, &order), -1);
    EXPECT_EQ(SortPolygonsByArea(1, nullptr, &order), -1);

    // Assignment keeps the target's lists, matched position and axis;
    // moves take everything.
    RegionPolygon a, b;
    a.m_nId = 3;
    a.m_arcIds = {1, -2};
    a.m_dAxis[0] = 1.0;
    b.m_arcIds = {5};
    b = a;
    EXPECT_EQ(b.m_nId, 3);
    EXPECT_EQ(b.m_arcIds, (std::list<int>{5}));
    EXPECT_EQ(b.m_dAxis[0], DBL_MAX);
    RegionPolygon c = a;
    EXPECT_EQ(c.m_arcIds, a.m_arcIds);
    b = std::move(c);
    EXPECT_EQ(b.m_arcIds, (std::list<int>{1, -2}));
}
