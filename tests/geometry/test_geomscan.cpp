// Scan conversion of region polygons and the scan tables.
#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LabelRasters.h"
#include "QvTestSupport.h"
#include "geometry/GeomPolygon.h"

namespace {

std::unique_ptr<CGeomPolygon> Indexed(CErdasImage* img)
{
    auto set = std::make_unique<CGeomPolygon>(img);
    EXPECT_EQ(set->BuildTopology(), 1);
    set->ComputeShapeMeasures();
    set->ComputeExtent();
    EXPECT_EQ(set->BuildScanIndex(false), 1);
    return set;
}

std::unique_ptr<CGeomPolygon> Indexed(const std::vector<std::string>& rows) { return Indexed(qvtest::RasterFromText(rows)); }

int PolyOfKey(const CGeomPolygon& set, char key)
{
    for (int p = 0; p < set.m_nPolygons; ++p)
        if (set.m_pPolygons[std::size_t(p)].m_dwKey == std::uint32_t(key))
            return p;
    return -1;
}

// Row -> crossings of every non-empty line of a list.
std::vector<std::pair<double, std::vector<double>>> Rows(const std::vector<ScanLine>& lines)
{
    std::vector<std::pair<double, std::vector<double>>> out;
    for (const ScanLine& l : lines)
        if (!l.m_xs.empty())
            out.emplace_back(l.m_dY, l.m_xs);
    return out;
}

// Crossing-number test of the point in the closed ring.
bool Inside(const std::vector<CPoint2D>& ring, double x, double y)
{
    bool in = false;
    for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
        const CPoint2D &a = ring[i], &b = ring[j];
        if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x)
            in = !in;
    }
    return in;
}

} // namespace

TEST(ScanConversion, PixelAndUShape)
{
    auto set = Indexed({"AAAAA", "AAAAA", "AAABA", "AAAAA"});
    const int b = PolyOfKey(*set, 'B');
    const std::vector<ScanLine>& lines = set->m_pPolyScan[std::size_t(b)];
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].m_dY, 2.0);
    EXPECT_EQ(lines[0].m_xs, (std::vector<double>{3, 4}));
    EXPECT_EQ(lines[0].m_nIndex, b);
    EXPECT_EQ(lines[1].m_dY, 3.0);
    EXPECT_TRUE(lines[1].m_xs.empty());

    auto u = Indexed({"AAAAAAA", "ABAAABA", "ABAAABA", "ABBBBBA", "AAAAAAA"});
    const int ub = PolyOfKey(*u, 'B');
    using R = std::vector<std::pair<double, std::vector<double>>>;
    EXPECT_EQ(Rows(u->m_pPolyScan[std::size_t(ub)]), (R{{1, {1, 2, 5, 6}}, {2, {1, 2, 5, 6}}, {3, {1, 6}}}));
}

TEST(ScanConversion, DiamondHasTwoCrossingsInEveryRow)
{
    const CPoint2D diamond[4] = {{3, 0}, {6, 3}, {3, 6}, {0, 3}};
    std::vector<ScanLine> lines;
    ASSERT_EQ(CGeomPolygon::ScanConvertRing(4, diamond, 7, &lines, 0.0, 0.0, 1.0, 1.0), 1);
    using R = std::vector<std::pair<double, std::vector<double>>>;
    EXPECT_EQ(Rows(lines), (R{{0, {3, 3}}, {1, {2, 4}}, {2, {1, 5}}, {3, {0, 6}}, {4, {1, 5}}, {5, {2, 4}}}));
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_TRUE(lines[6].m_xs.empty());
    EXPECT_EQ(lines[6].m_nIndex, 7);

    // Lines are appended after what the list holds; bad grids are refused.
    ASSERT_EQ(CGeomPolygon::ScanConvertRing(4, diamond, 8, &lines, 0.0, 0.0, 1.0, 1.0), 1);
    EXPECT_EQ(lines.size(), 14u);
    EXPECT_EQ(lines[7].m_xs, (std::vector<double>{3, 3}));
    EXPECT_EQ(CGeomPolygon::ScanConvertRing(4, diamond, 8, &lines, 0.0, 0.0, 0.0, 1.0), -1);
    const CPoint2D far[3] = {{0, 0}, {1, 1e12}, {2, 0}};
    EXPECT_EQ(CGeomPolygon::ScanConvertRing(3, far, 0, &lines, 0.0, 0.0, 1.0, 1.0), -1);
    EXPECT_EQ(lines.size(), 14u);
}

TEST(ScanConversion, TracedRegionsCoverExactlyTheirFirstRing)
{
    for (unsigned seed = 1; seed <= 6; ++seed) {
        const qvtest::LabelMap m = qvtest::BlobLabels(14, 17, 6, 3, seed);
        auto set = Indexed(qvtest::RasterFromLabels(m));
        for (int p = 0; p < set->m_nPolygons; ++p) {
            int total = 0;
            CPoint2D* v = nullptr;
            const int n = set->GetPolygonVertices(p, &total, &v);
            const std::vector<CPoint2D> ring(v, v + n);
            delete[] v;
            std::set<std::pair<int, int>> fromScan, fromRing;
            for (const ScanLine& l : set->m_pPolyScan[std::size_t(p)]) {
                ASSERT_EQ(l.m_xs.size() % 2, 0u);
                for (std::size_t k = 0; k < l.m_xs.size(); k += 2)
                    for (int c = int(l.m_xs[k]); c < int(l.m_xs[k + 1]); ++c)
                        EXPECT_TRUE(fromScan.emplace(int(l.m_dY), c).second) << "pixel twice";
            }
            for (int r = 0; r < m.rows; ++r)
                for (int c = 0; c < m.cols; ++c)
                    if (Inside(ring, c + 0.5, r + 0.5))
                        fromRing.emplace(r, c);
            EXPECT_EQ(fromScan, fromRing) << "seed " << seed << " region " << p;
        }
    }
}

TEST(ScanConversion, ScanIndexRowsAndOrder)
{
    auto set = Indexed({"AAB", "CAB"});
    ASSERT_EQ(set->m_nRowScanCount, 3);
    std::vector<int> order;
    for (const ScanLine& l : set->m_pRowScan[1])
        order.push_back(l.m_nIndex);
    EXPECT_EQ(order, (std::vector<int>{PolyOfKey(*set, 'C'), PolyOfKey(*set, 'A'), PolyOfKey(*set, 'B')}));
    EXPECT_TRUE(set->m_pRowScan[2].empty());

    // A second call changes nothing.
    const auto* poly = set->m_pPolyScan.get();
    const auto* rows = set->m_pRowScan.get();
    EXPECT_EQ(set->BuildScanIndex(true), 1);
    EXPECT_EQ(set->m_pPolyScan.get(), poly);
    EXPECT_EQ(set->m_pRowScan.get(), rows);

    // With a row table shorter than the polygons, the rows outside it stay out.
    auto tall = std::make_unique<CGeomPolygon>(qvtest::RasterFromText({"AB", "AB", "AB", "AB"}));
    tall->BuildTopology();
    tall->ComputeShapeMeasures();
    tall->m_rcExtent = DRect(0, 1, 2, 2);
    ASSERT_EQ(tall->BuildScanIndex(false), 1);
    ASSERT_EQ(tall->m_nRowScanCount, 2);
    for (int r = 0; r < 2; ++r) {
        ASSERT_EQ(tall->m_pRowScan[std::size_t(r)].size(), 2u);
        EXPECT_EQ(tall->m_pRowScan[std::size_t(r)][0].m_dY, r + 1.0);
    }

    // A polygon without vertices has an empty list.
    const std::string vec = "1\n1, -1, 1, 5\n0, 0\n1, 0\n1, 1\n0, 1\n0, 0\n\n2, 0, 0, 1, 1\n"
                            "0, 7, 0, 0\n\n-1, -1, -1, -1\n0, 0, 0, 0\n\n1, 8, 0, 1\n1\n1, 4, 0.5, 0.5\n0, 0, 1, 1\n";
    CGeomPolygon read;
    ASSERT_EQ(read.ReadVecText(vec.data(), vec.size()), 1);
    std::vector<ScanLine> none;
    EXPECT_EQ(read.ScanConvertPolygon(0, &none, false), -1);
    EXPECT_TRUE(none.empty());
    ASSERT_EQ(read.BuildScanIndex(false), 1);
    EXPECT_TRUE(read.m_pPolyScan[0].empty());
    EXPECT_EQ(read.m_pPolyScan[1].size(), 2u);
    EXPECT_EQ(read.m_nRowScanCount, 2);

    // An extent that cannot be had as rows is refused, not allocated.
    CGeomPolygon huge;
    ASSERT_EQ(huge.ReadVecText(vec.data(), vec.size()), 1);
    huge.m_rcExtent = DRect(0, -1e15, 1, 1e15);
    EXPECT_EQ(huge.BuildScanIndex(false), -1);
    EXPECT_EQ(huge.m_pRowScan, nullptr);
}

TEST(ScanConversion, RectangleOutlinesReadBackHaveEvenRows)
{
    qvtest::Scratch dir;
    CGeomPolygon set;
    std::vector<RegionPolygon> list(3);
    std::vector<CPoint2D*> arrays;
    const double angles[3] = {10.0, 45.0, 77.0};
    for (int i = 0; i < 3; ++i) {
        const double t = angles[i] * std::numbers::pi / 180.0, c = std::cos(t), s = std::sin(t);
        const CPoint2D centre(30 + 40 * i, 25);
        const double u[4] = {-14, 14, 14, -14}, w[4] = {-6, -6, 6, 6};
        CPoint2D corners[5];
        for (int k = 0; k < 4; ++k)
            corners[k] = CPoint2D(centre.x + u[k] * c - w[k] * s, centre.y + u[k] * s + w[k] * c);
        corners[4] = corners[0];
        const RectSide sides[4] = {};
        list[std::size_t(i)].m_nId = i;
        list[std::size_t(i)].m_nVertices = 4;
        ASSERT_EQ(set.SetRectangleOutline(sides, corners, &list[std::size_t(i)]), 1);
        arrays.push_back(list[std::size_t(i)].m_pVertices);
    }
    set.ComputeShapeMeasuresFor(&list);
    set.m_rcExtent = DRect(0, 0, 160, 60);
    const std::string path = dir.File("rects.vec");
    ASSERT_EQ(set.WriteVecPolygons(path, list), 1);
    for (CPoint2D* a : arrays)
        delete[] a;

    CGeomPolygon read;
    ASSERT_EQ(read.ReadVec(path), 1);
    ASSERT_EQ(read.m_nPolygons, 3);
    ASSERT_EQ(read.BuildScanIndex(false), 1);
    for (int p = 0; p < 3; ++p) {
        SCOPED_TRACE("polygon " + std::to_string(p));
        EXPECT_EQ(read.m_pPolygons[std::size_t(p)].m_nVertices, 4);
        // The ring as read back from the file's arcs.
        int nTotal = 0;
        CPoint2D* pVerts = nullptr;
        ASSERT_GE(read.GetPolygonVertices(p, &nTotal, &pVerts), 4);
        const std::vector<CPoint2D> ring(pVerts, pVerts + nTotal);
        delete[] pVerts;
        int nChecked = 0;
        for (const ScanLine& l : read.m_pPolyScan[std::size_t(p)]) {
            EXPECT_EQ(l.m_xs.size() % 2, 0u) << "row " << l.m_dY;
            const double y = l.m_dY;
            // A row with no corner in [y, y + 1) crosses the true edges at y:
            // its pixels run from the floor of the left crossing to the floor
            // of the right one, found here by clipping the line y with the ring.
            if (std::any_of(ring.begin(), ring.end(), [&](const CPoint2D& q) { return q.y >= y && q.y < y + 1.0; }))
                continue;
            double xl = 1e300, xr = -1e300;
            for (std::size_t k = 0; k < ring.size(); ++k) {
                const CPoint2D& a = ring[k];
                const CPoint2D& b = ring[(k + 1) % ring.size()];
                if ((a.y - y) * (b.y - y) > 0.0 || a.y == b.y)
                    continue;
                const double x = a.x + (b.x - a.x) * (y - a.y) / (b.y - a.y);
                xl = std::min(xl, x);
                xr = std::max(xr, x);
            }
            double pixels = 0.0;
            for (std::size_t k = 0; k + 1 < l.m_xs.size(); k += 2)
                pixels += l.m_xs[k + 1] - l.m_xs[k];
            const double expected = xl <= xr ? std::floor(xr) - std::floor(xl) : 0.0;
            EXPECT_EQ(pixels, expected) << "row " << y;
            ++nChecked;
        }
        EXPECT_GE(nChecked, 8);
    }
}

TEST(ScanConversion, DumpTexts)
{
    qvtest::Scratch dir;
    auto set = Indexed({"AAB", "CAB"});
    const int a = PolyOfKey(*set, 'A');
    ASSERT_EQ(WriteScanLines(dir.File("lines.txt"), set->m_pPolyScan[std::size_t(a)]), 1);
    EXPECT_EQ(qvtest::ReadAllText(dir.File("lines.txt")), std::to_string(a) + "\n0., 0. 2. \n1., 1. 2. \n");
    ASSERT_EQ(WriteScanLines(dir.File("empty.txt"), {}), 1);
    EXPECT_EQ(qvtest::ReadAllText(dir.File("empty.txt")), "");

    ASSERT_EQ(WriteRowScanTable(dir.File("rows.txt"), set->m_pRowScan.get(), 2), 1);
    const int b = PolyOfKey(*set, 'B'), c = PolyOfKey(*set, 'C');
    EXPECT_EQ(qvtest::ReadAllText(dir.File("rows.txt")),
              "row 0, \n" + std::to_string(a) + ": 0. 2. \n" + std::to_string(b) + ": 2. 3. \nrow 1, \n" + std::to_string(c) +
                  ": 0. 1. \n" + std::to_string(a) + ": 1. 2. \n" + std::to_string(b) + ": 2. 3. \n");
    EXPECT_EQ(WriteRowScanTable(dir.File("none.txt"), nullptr, 2), 0);
    EXPECT_FALSE(std::filesystem::exists(dir.File("none.txt")));

    ScanPolygon sp;
    CErdasImage::BuildScanPolygon(set->m_pPolyScan[std::size_t(a)], &sp);
    ASSERT_EQ(WriteScanPolygonText(dir.File("poly.txt"), &sp), 1);
    EXPECT_EQ(WriteScanPolygonText(dir.File("nothing.txt"), nullptr), 0);
    EXPECT_EQ(qvtest::ReadAllText(dir.File("poly.txt")), std::to_string(a) + "\n0., 0. 2. \n1., 1. 2. \n");
    EXPECT_EQ(WriteScanLines(dir.File("no/such/folder.txt"), {}), -1);
}
