// Region topology: nodes, arcs, polygon records and their rings on small
// label rasters whose answer is known.
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "LabelRasters.h"
#include "geometry/GeomPolygon.h"

namespace {

using Pts = std::vector<std::pair<double, double>>;

std::unique_ptr<CGeomPolygon> Build(CErdasImage* img)
{
    auto set = std::make_unique<CGeomPolygon>(img);
    EXPECT_EQ(set->BuildTopology(), 1);
    return set;
}

std::unique_ptr<CGeomPolygon> Build(const std::vector<std::string>& rows) { return Build(qvtest::RasterFromText(rows)); }

Pts NodeCorners(const CGeomPolygon& set)
{
    Pts out;
    for (const TopoNode& n : set.m_nodes)
        out.emplace_back(n.x, n.y);
    return out;
}

// The record's vertices (all rings) and its first-ring count.
Pts Vertices(const CGeomPolygon& set, int poly, int* first = nullptr)
{
    int total = 0;
    CPoint2D* v = nullptr;
    const int n = set.GetPolygonVertices(poly, &total, &v);
    if (first)
        *first = n;
    Pts out;
    for (int i = 0; i < total && v; ++i)
        out.emplace_back(v[i].x, v[i].y);
    delete[] v;
    return out;
}

std::vector<int> ArcIds(const CGeomPolygon& set, int poly)
{
    const auto& l = set.m_pPolygons[std::size_t(poly)].m_arcIds;
    return {l.begin(), l.end()};
}

double SignedArea(const Pts& ring)
{
    double a2 = 0.0;
    for (std::size_t i = 0; i < ring.size(); ++i) {
        const auto& p = ring[(i + ring.size() - 1) % ring.size()];
        const auto& q = ring[i];
        a2 += p.first * q.second - q.first * p.second;
    }
    return a2 / 2.0;
}

// Every pixel edge between unlike pixels (the outside included) lies on
// exactly one arc, every other edge on none, and consecutive arc points are
// one edge apart.
void ExpectArcsCoverBoundaries(const CGeomPolygon& set, const CErdasImage& img)
{
    const int W = img.GetSize().cx, H = img.GetSize().cy;
    std::vector<int> hCount(std::size_t(H + 1) * std::size_t(W), 0), vCount(std::size_t(H) * std::size_t(W + 1), 0);
    for (const TopoArc& arc : set.m_arcs) {
        for (int i = 1; i < arc.PointCount(); ++i) {
            const int x0 = int(arc.m_pts[2 * std::size_t(i) - 2]), y0 = int(arc.m_pts[2 * std::size_t(i) - 1]);
            const int x1 = int(arc.m_pts[2 * std::size_t(i)]), y1 = int(arc.m_pts[2 * std::size_t(i) + 1]);
            ASSERT_EQ(std::abs(x1 - x0) + std::abs(y1 - y0), 1) << "arc " << arc.m_nId;
            if (y0 == y1)
                ++hCount[std::size_t(y0) * std::size_t(W) + std::size_t(std::min(x0, x1))];
            else
                ++vCount[std::size_t(std::min(y0, y1)) * std::size_t(W + 1) + std::size_t(x0)];
        }
    }
    for (int y = 0; y <= H; ++y)
        for (int x = 0; x < W; ++x) {
            const bool boundary = !set.IsSameRegion(y - 1, x, y, x);
            EXPECT_EQ(hCount[std::size_t(y) * std::size_t(W) + std::size_t(x)], boundary ? 1 : 0) << "edge below (" << x << "," << y << ")";
        }
    for (int y = 0; y < H; ++y)
        for (int x = 0; x <= W; ++x) {
            const bool boundary = !set.IsSameRegion(y, x - 1, y, x);
            EXPECT_EQ(vCount[std::size_t(y) * std::size_t(W + 1) + std::size_t(x)], boundary ? 1 : 0) << "edge at (" << x << "," << y << ")";
        }
}

} // namespace

TEST(RegionTopology, VerticalSplitGivesTwoNodesThreeArcs)
{
    auto set = Build({"AAB", "AAB", "AAB"});
    EXPECT_EQ(NodeCorners(*set), (Pts{{2, 0}, {2, 3}}));
    ASSERT_EQ(set->m_arcs.size(), 3u);
    ASSERT_EQ(set->m_nPolygons, 2);
    // Arc 1 runs from the top node around region B (the outside on its
    // left), arc 2 down the line between A (right) and B (left), arc 3
    // around A.
    EXPECT_EQ(set->m_arcs[0].m_nLeft, -1);
    EXPECT_EQ(set->m_arcs[0].m_nRight, 1);
    EXPECT_EQ(set->m_arcs[1].m_nLeft, 1);
    EXPECT_EQ(set->m_arcs[1].m_nRight, 0);
    EXPECT_EQ(set->m_arcs[1].m_pts, (std::vector<double>{2, 0, 2, 1, 2, 2, 2, 3}));
    EXPECT_EQ(set->m_arcs[2].m_nLeft, 0);
    EXPECT_EQ(set->m_arcs[2].m_nRight, -1);
    // The nodes' sides name the arcs: up at the top node and down at the
    // bottom node are the border with the outside on both sides.
    EXPECT_EQ(std::vector<int>(set->m_nodes[0].arc, set->m_nodes[0].arc + 4), (std::vector<int>{-1, 1, 2, 3}));
    EXPECT_EQ(std::vector<int>(set->m_nodes[1].arc, set->m_nodes[1].arc + 4), (std::vector<int>{2, 1, -1, 3}));
    EXPECT_EQ(set->FindNodeAt(3, 2), 1);
    EXPECT_EQ(set->FindNodeAt(1, 2), -1);
}

TEST(RegionTopology, DiagonalPinchChainsEachRegionIntoOneRing)
{
    auto set = Build({"AB", "BA"});
    EXPECT_EQ(NodeCorners(*set), (Pts{{1, 0}, {0, 1}, {1, 1}, {2, 1}, {1, 2}}));
    EXPECT_EQ(set->m_arcs.size(), 8u);
    const TopoNode& centre = set->m_nodes[2];
    for (int s = 0; s < 4; ++s)
        EXPECT_GT(centre.arc[s], 0) << "side " << s;
    int first = 0;
    EXPECT_EQ(Vertices(*set, 0, &first), (Pts{{1, 0}, {1, 1}, {2, 1}, {2, 2}, {1, 2}, {1, 1}, {0, 1}, {0, 0}}));
    EXPECT_EQ(first, 8);
    EXPECT_EQ(Vertices(*set, 1, &first), (Pts{{1, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}, {0, 1}, {1, 1}}));
    EXPECT_EQ(first, 8);
    EXPECT_DOUBLE_EQ(SignedArea(Vertices(*set, 0)), 2.0);
    EXPECT_DOUBLE_EQ(SignedArea(Vertices(*set, 1)), 2.0);
}

TEST(RegionTopology, CornerPixelRecordsAndRegionOrder)
{
    auto set = Build({"BAA", "AAA", "AAA"});
    EXPECT_EQ(NodeCorners(*set), (Pts{{1, 0}, {0, 1}}));
    ASSERT_EQ(set->m_arcs.size(), 3u);
    // The pixel (0, 0) comes first in row-major order: region 0, key 'B'.
    EXPECT_EQ(set->m_pPolygons[0].m_dwKey, std::uint32_t('B'));
    EXPECT_EQ(set->m_pPolygons[1].m_dwKey, std::uint32_t('A'));
    EXPECT_EQ(ArcIds(*set, 0), (std::vector<int>{2, -3}));
    int first = 0;
    EXPECT_EQ(Vertices(*set, 0, &first), (Pts{{1, 0}, {1, 1}, {0, 1}, {0, 0}}));
    EXPECT_EQ(first, 4);
    EXPECT_EQ(ArcIds(*set, 1), (std::vector<int>{1, -2}));
    EXPECT_DOUBLE_EQ(SignedArea(Vertices(*set, 1)), 8.0);
}

TEST(RegionTopology, BorderCornersAreNodesOnlyWhereTwoRegionsMeetTheOutside)
{
    struct Case {
        const char* name;
        std::vector<std::string> rows;
        Pts nodes;   // found row by row, then start nodes of rings without one
    };
    const Case cases[] = {
        {"one region along the border, an island inside", {"AAA", "ABA", "AAA"}, {{0, 0}, {1, 1}}},
        {"bent border of one region round a corner pixel", {"AB", "BB"}, {{1, 0}, {0, 1}}},
        {"two regions meeting the top and bottom border", {"AB", "AB"}, {{1, 0}, {1, 2}}},
        {"three regions", {"AB", "CC"}, {{1, 0}, {0, 1}, {1, 1}, {2, 1}}},
    };
    for (const Case& c : cases) {
        auto set = Build(c.rows);
        EXPECT_EQ(NodeCorners(*set), c.nodes) << c.name;
        ExpectArcsCoverBoundaries(*set, *set->m_pImage);
    }
}

TEST(RegionTopology, RingsThroughNoNodeGetAStartNodeAndOneClosedArc)
{
    // The image border of a one-colour image, and nested islands.
    struct Case {
        const char* name;
        std::vector<std::string> rows;
        Pts startNodes;      // nodes appended for rings without nodes
        std::size_t arcs;
    };
    const Case cases[] = {
        {"one colour", {"AAA", "AAA"}, {{0, 0}}, 1},
        {"single pixel image", {"A"}, {{0, 0}}, 1},
        {"island in a frame", {"AAAA", "ABBA", "ABBA", "AAAA"}, {{0, 0}, {1, 1}}, 2},
        {"island in an island", {"AAAAA", "ABBBA", "ABCBA", "ABBBA", "AAAAA"}, {{0, 0}, {1, 1}, {2, 2}}, 3},
    };
    for (const Case& c : cases) {
        auto set = Build(c.rows);
        EXPECT_EQ(NodeCorners(*set), c.startNodes) << c.name;
        ASSERT_EQ(set->m_arcs.size(), c.arcs) << c.name;
        for (const TopoArc& arc : set->m_arcs) {
            // Closed: back at its start, right side inside.
            const std::size_t n = arc.m_pts.size();
            EXPECT_EQ(arc.m_pts[0], arc.m_pts[n - 2]) << c.name;
            EXPECT_EQ(arc.m_pts[1], arc.m_pts[n - 1]) << c.name;
            EXPECT_GE(arc.m_nRight, 0) << c.name;
        }
        for (const TopoNode& node : set->m_nodes)
            EXPECT_EQ(std::vector<int>(node.arc + 1, node.arc + 3), std::vector<int>(2, node.arc[1])) << c.name;
        // Every region has its outer ring, positive, first.
        for (int p = 0; p < set->m_nPolygons; ++p) {
            int first = 0;
            const Pts v = Vertices(*set, p, &first);
            ASSERT_GT(first, 0) << c.name << " region " << p;
            EXPECT_GT(SignedArea(Pts(v.begin(), v.begin() + first)), 0.0) << c.name << " region " << p;
        }
        auto* img = set->m_pImage.get();
        ExpectArcsCoverBoundaries(*set, *img);
    }
    auto one = Build({"AAA", "AAA"});
    int first = 0;
    EXPECT_EQ(Vertices(*one, 0, &first), (Pts{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {3, 1}, {3, 2}, {2, 2}, {1, 2}, {0, 2}, {0, 1}}));
    EXPECT_EQ(first, 10);
}

TEST(RegionTopology, OuterRingComesFirstWhateverTheHolesAndParts)
{
    struct Case {
        const char* name;
        std::vector<std::string> rows;
        char region;
        int rings;
        double firstArea;
    };
    const Case cases[] = {
        // A frame with teeth into its hole: the hole's ring (32 vertices)
        // is longer than the outer ring (28).
        {"frame with teeth", {"AAAAAAAAA", "ABBBBBBBA", "ABABABABA", "ABABABABA", "AAAAAAAAA"}, 'A', 2, 45.0},
        // A hole holding two regions: its arcs start at nodes and come
        // before the border ring, which has none.
        {"hole of two regions", {"AAAAAA", "ABBCCA", "ABBCCA", "AAAAAA"}, 'A', 2, 24.0},
        // Three holes (islands) of different sizes.
        {"three holes", {"AAAAAAAAAA", "ABAACCAAAA", "AAAACCADDA", "AAAAAAADDA", "AAAAAAAAAA"}, 'A', 4, 50.0},
        // Two parts; the small one comes first in row-major order.
        {"small part first", {"ABBBBB", "BBBBBB", "BBAAAA", "BBAAAA", "BBAAAA"}, 'A', 2, 12.0},
    };
    for (const Case& c : cases) {
        auto set = Build(c.rows);
        int poly = -1;
        for (int p = 0; p < set->m_nPolygons; ++p)
            if (set->m_pPolygons[std::size_t(p)].m_dwKey == std::uint32_t(c.region))
                poly = p;
        ASSERT_GE(poly, 0) << c.name;
        int first = 0;
        const Pts v = Vertices(*set, poly, &first);
        EXPECT_DOUBLE_EQ(SignedArea(Pts(v.begin(), v.begin() + first)), c.firstArea) << c.name;
        // Ring by ring: count the rings by the breaks of the chain.
        const auto& ids = set->m_pPolygons[std::size_t(poly)].m_arcIds;
        int rings = 0;
        double ex = 1e300, ey = 1e300;
        for (int id : ids) {
            const TopoArc& arc = set->m_arcs[std::size_t(std::abs(id)) - 1];
            const std::size_t n = arc.m_pts.size();
            const double sx = id > 0 ? arc.m_pts[0] : arc.m_pts[n - 2], sy = id > 0 ? arc.m_pts[1] : arc.m_pts[n - 1];
            if (sx != ex || sy != ey)
                ++rings;
            ex = id > 0 ? arc.m_pts[n - 2] : arc.m_pts[0];
            ey = id > 0 ? arc.m_pts[n - 1] : arc.m_pts[1];
        }
        EXPECT_EQ(rings, c.rings) << c.name;
        ExpectArcsCoverBoundaries(*set, *set->m_pImage);
    }
}

TEST(RegionTopology, OrderRingsChainsTheFirstRingToTheFront)
{
    auto set = Build({"AAAAAA", "ABBCCA", "ACBBCA", "AAAAAA"});
    for (int p = 0; p < set->m_nPolygons; ++p) {
        RegionPolygon rec = set->m_pPolygons[std::size_t(p)];
        rec.m_arcIds.reverse();
        const int k = set->OrderRings(&rec);
        ASSERT_GE(k, 1) << p;
        // The first k arcs form a closed chain that starts with the list's
        // first arc; the rest follow.
        std::vector<int> ids(rec.m_arcIds.begin(), rec.m_arcIds.end());
        EXPECT_EQ(ids.size(), set->m_pPolygons[std::size_t(p)].m_arcIds.size());
        auto ends = [&](int id) {
            const TopoArc& a = set->m_arcs[std::size_t(std::abs(id)) - 1];
            const std::size_t n = a.m_pts.size();
            std::pair<double, double> s{a.m_pts[0], a.m_pts[1]}, e{a.m_pts[n - 2], a.m_pts[n - 1]};
            return id > 0 ? std::make_pair(s, e) : std::make_pair(e, s);
        };
        for (int i = 1; i < k; ++i)
            EXPECT_EQ(ends(ids[std::size_t(i)]).first, ends(ids[std::size_t(i - 1)]).second) << p;
        EXPECT_EQ(ends(ids[std::size_t(k - 1)]).second, ends(ids[0]).first) << p;
        EXPECT_EQ(set->CountRingVertices(&rec.m_arcIds), rec.m_nVertices) << p;
    }
    RegionPolygon empty;
    EXPECT_EQ(set->OrderRings(&empty), -1);
    EXPECT_EQ(set->CountRingVertices(&empty.m_arcIds), -1);
}

TEST(RegionTopology, PixelIdentityUsesEveryBandByValue)
{
    // White RGBA packs to the key of the outside, 0xFFFFFFFF.
    auto rgba = Build(qvtest::MakeRaster(3, 3, 4, LAN_U8, [](int r, int c, int) { return (r == 1 && c == 1) ? 0 : 255; }));
    ASSERT_EQ(rgba->m_nPolygons, 2);
    EXPECT_EQ(rgba->m_pPolygons[0].m_dwKey, kOutsideKey);
    EXPECT_EQ(rgba->m_pPolygons[0].m_nVertices, 12 + 4);
    EXPECT_EQ(rgba->m_pPolygons[1].m_nVertices, 4);
    ExpectArcsCoverBoundaries(*rgba, *rgba->m_pImage);

    // Two 16-bit bands whose packed keys collide: (1, 0) and (0, 256) both
    // pack to 256, yet they are two regions.
    auto wide = Build(qvtest::MakeRaster(2, 2, 2, LAN_U16, [](int, int c, int b) {
        return c == 0 ? (b == 0 ? 1 : 0) : (b == 0 ? 0 : 256);
    }));
    ASSERT_EQ(wide->m_nPolygons, 2);
    EXPECT_EQ(wide->m_pPolygons[0].m_dwKey, 256u);
    EXPECT_EQ(wide->m_pPolygons[1].m_dwKey, 256u);
    EXPECT_EQ(wide->m_arcs.size(), 3u);

    // Regions that differ only in a fifth band.
    auto five = Build(qvtest::MakeRaster(2, 3, 5, LAN_U8, [](int, int c, int b) { return b == 4 ? c : 7; }));
    EXPECT_EQ(five->m_nPolygons, 3);
    ExpectArcsCoverBoundaries(*five, *five->m_pImage);

    // Float pixels count by their truncated value.
    auto floats = Build(qvtest::MakeRaster(1, 3, 1, LAN_F32, [](int, int c, int) { return c == 2 ? 2.5 : 1.25 + c * 0.5; }));
    EXPECT_EQ(floats->m_nPolygons, 2);
}

TEST(RegionTopology, KeysBandsAndSteps)
{
    auto set = std::make_unique<CGeomPolygon>(
        qvtest::MakeRaster(2, 2, 3, LAN_U8, [](int r, int c, int b) { return 10 * (r + 1) + c + b; }));
    EXPECT_EQ(set->GetRegionKey(0, 0), (10u << 16) | (11u << 8) | 12u);
    EXPECT_EQ(set->GetRegionKey(2, 0), kOutsideKey);
    std::uint32_t row[2];
    EXPECT_EQ(set->GetRowKeys(1, row), 1);
    EXPECT_EQ(row[1], (21u << 16) | (22u << 8) | 23u);
    int bands[3];
    set->GetPixelBands(1, 0, bands);
    EXPECT_EQ(std::vector<int>(bands, bands + 3), (std::vector<int>{20, 21, 22}));
    set->GetPixelBands(-1, 0, bands);
    EXPECT_EQ(std::vector<int>(bands, bands + 3), (std::vector<int>{-1, -1, -1}));
    EXPECT_TRUE(set->IsSameRegion(-1, 0, 0, 5));
    EXPECT_FALSE(set->IsSameRegion(0, 0, 0, 1));
    EXPECT_TRUE(set->RegisterRegion(1, 1));
    EXPECT_FALSE(set->RegisterRegion(1, 1));
    EXPECT_FALSE(set->RegisterRegion(5, 5));

    // A direction outside 0..3 moves nothing.
    int r = 1, c = 1, d = 4;
    EXPECT_EQ(set->StepBoundary(&r, &c, &d), -1);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(c, 1);

    // Without an image there is nothing to build.
    CGeomPolygon empty;
    EXPECT_EQ(empty.BuildTopology(), -1);
    EXPECT_EQ(empty.GetRegionKey(0, 0), kOutsideKey);

    // Pixels changed between finding the nodes and walking: a walk that
    // runs in a circle fails instead of going on for ever.
    CGeomPolygon changed(qvtest::RasterFromText({"BBBBA", "BAAAB", "ABAAA"}));
    ASSERT_EQ(changed.FindNodes(), 1);
    const std::vector<std::string> now = {"BBBBB", "BBABB", "ABBBA"};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 5; ++c)
            changed.m_pImage->SetPixel(0, r, c, now[std::size_t(r)][std::size_t(c)]);
    EXPECT_EQ(changed.TraceArcs(), -1);

    // An image whose pixels could not be read has no regions.
    auto* hollow = new CErdasImage();
    LanHeader h;
    h.NBANDS = 1;
    h.ICOLS = 100000;
    h.IROWS = 100000;
    *hollow->GetHeader() = h;
    CGeomPolygon none(hollow);
    EXPECT_EQ(none.BuildTopology(), 1);
    EXPECT_EQ(none.m_nPolygons, 0);
    EXPECT_TRUE(none.m_arcs.empty());

    // A second build starts over.
    auto again = Build({"AB"});
    ASSERT_EQ(again->BuildTopology(), 1);
    EXPECT_EQ(again->m_arcs.size(), 3u);
    EXPECT_EQ(again->m_nPolygons, 2);
}

TEST(RegionTopology, RandomLabelsKeepEveryEdgeOnOneArc)
{
    for (unsigned seed = 1; seed <= 12; ++seed) {
        // Few values on small rasters: many pinches, islands and touching parts.
        std::mt19937 rng(seed);
        const int rows = 3 + int(seed % 5), cols = 4 + int(seed % 7);
        std::uniform_int_distribution<int> val(0, 1 + int(seed % 3));
        std::vector<int> v(std::size_t(rows * cols));
        for (int& x : v)
            x = val(rng);
        auto set = Build(qvtest::MakeRaster(rows, cols, 1, LAN_U8, [&](int r, int c, int) { return v[std::size_t(r * cols + c)]; }));
        ExpectArcsCoverBoundaries(*set, *set->m_pImage);
        double total = 0.0;
        for (int p = 0; p < set->m_nPolygons; ++p) {
            const Pts all = Vertices(*set, p);
            // All rings together enclose exactly the region's pixels.
            const int count = int(std::count(v.begin(), v.end(), int(set->m_pPolygons[std::size_t(p)].m_dwKey)));
            double a = 0.0;
            // Sum of the rings' signed areas, ring by ring.
            const auto& ids = set->m_pPolygons[std::size_t(p)].m_arcIds;
            Pts ring;
            std::size_t pos = 0;
            double ex = 1e300, ey = 1e300;
            for (int id : ids) {
                const TopoArc& arc = set->m_arcs[std::size_t(std::abs(id)) - 1];
                const std::size_t n = arc.m_pts.size();
                const double sx = id > 0 ? arc.m_pts[0] : arc.m_pts[n - 2], sy = id > 0 ? arc.m_pts[1] : arc.m_pts[n - 1];
                if ((sx != ex || sy != ey) && !ring.empty()) {
                    a += SignedArea(ring);
                    ring.clear();
                }
                for (std::size_t k = 0; k + 1 < n / 2; ++k)
                    ring.push_back(all[pos++]);
                ex = id > 0 ? arc.m_pts[n - 2] : arc.m_pts[0];
                ey = id > 0 ? arc.m_pts[n - 1] : arc.m_pts[1];
            }
            a += SignedArea(ring);
            EXPECT_DOUBLE_EQ(a, count) << "seed " << seed << " region " << p;
            total += a;
        }
        EXPECT_DOUBLE_EQ(total, rows * cols) << "seed " << seed;
    }
}

// ---------------------------------------------------------------------------
// The older node finder, pixel tests, and the other vertex entries

namespace {

using ImageMaker = std::function<CErdasImage*()>;

// Two rectangles of values 10 and 20 over a background of 0, and a turned
// one of 30: the kind of image the vectorisation commands are run on.
CErdasImage* BlocksImage()
{
    return qvtest::MakeRaster(32, 48, 1, LAN_U8, [](int r, int c, int) {
        const double x = c + 0.5, y = r + 0.5;
        const double u = (x - 36.0) * 0.8 + (y - 8.0) * 0.6, v = -(x - 36.0) * 0.6 + (y - 8.0) * 0.8;
        if (std::fabs(u) < 7.0 && std::fabs(v) < 3.0)
            return 30;
        if (x > 6 && x < 22 && y > 6 && y < 18)
            return 10;
        if (x > 28 && x < 40 && y > 13 && y < 27)
            return 20;
        return 0;
    });
}

void ExpectSameNodes(const CGeomPolygon& a, const CGeomPolygon& b, const std::string& name)
{
    ASSERT_EQ(a.m_nodes.size(), b.m_nodes.size()) << name;
    for (std::size_t i = 0; i < a.m_nodes.size(); ++i) {
        const TopoNode &p = a.m_nodes[i], &q = b.m_nodes[i];
        EXPECT_EQ(std::make_pair(p.x, p.y), std::make_pair(q.x, q.y)) << name << " node " << i;
        for (int s = 0; s < 4; ++s) {
            EXPECT_EQ(p.arc[s], q.arc[s]) << name << " node " << i << " side " << s;
            EXPECT_EQ(p.key[s], q.key[s]) << name << " node " << i << " pixel " << s;
            EXPECT_EQ(p.region[s], q.region[s]) << name << " node " << i << " pixel " << s;
        }
    }
}

} // namespace

TEST(OlderNodeFinder, FindsTheNodesRegionsAndTopologyOfTheCurrentOne)
{
    auto text = [](std::vector<std::string> rows) { return ImageMaker([rows] { return qvtest::RasterFromText(rows); }); };
    const std::pair<const char*, ImageMaker> cases[] = {
        {"vertical split", text({"AAB", "AAB", "AAB"})},
        {"diagonal pinch", text({"AB", "BA"})},
        {"corner pixel", text({"BAA", "AAA", "AAA"})},
        {"three regions", text({"AB", "CC"})},
        {"bent border", text({"AB", "BB"})},
        {"one colour", text({"AAA", "AAA"})},
        {"single pixel image", text({"A"})},
        {"one row", text({"AABBBAC"})},
        {"one column", text({"A", "B", "B", "A"})},
        {"island in an island", text({"AAAAA", "ABBBA", "ABCBA", "ABBBA", "AAAAA"})},
        {"frame with teeth", text({"AAAAAAAAA", "ABBBBBBBA", "ABABABABA", "ABABABABA", "AAAAAAAAA"})},
        {"hole of two regions", text({"AAAAAA", "ABBCCA", "ABBCCA", "AAAAAA"})},
        {"small part first", text({"ABBBBB", "BBBBBB", "BBAAAA", "BBAAAA", "BBAAAA"})},
        {"blocks", BlocksImage},
        {"voronoi cells", [] { return qvtest::RasterFromLabels(qvtest::VoronoiLabels(40, 56, 9, 3)); }},
        {"blobs", [] { return qvtest::RasterFromLabels(qvtest::BlobLabels(45, 60, 14, 3, 5)); }},
        {"rgb", [] { return qvtest::MakeRaster(12, 15, 3, LAN_U8, [](int r, int c, int b) { return ((r / 4 + c / 5 + b) % 3) * 70; }); }},
        {"fifth band", [] { return qvtest::MakeRaster(4, 6, 5, LAN_U8, [](int r, int c, int b) { return b == 4 ? (r + c) / 3 : 7; }); }},
    };
    for (const auto& [name, make] : cases) {
        CGeomPolygon current(make()), older(make()), whole(make());
        ASSERT_EQ(current.FindNodes(), 1) << name;
        ASSERT_EQ(older.FindNodesByRows(), 1) << name;
        ExpectSameNodes(current, older, name);
        EXPECT_EQ(older.m_nLastRegionId, current.m_nLastRegionId) << name;
        for (const auto& [values, info] : current.m_mapRegions) {
            const auto it = older.m_mapRegions.find(values);
            ASSERT_NE(it, older.m_mapRegions.end()) << name;
            EXPECT_EQ(std::make_tuple(it->second.id, it->second.x, it->second.y, it->second.key),
                      std::make_tuple(info.id, info.x, info.y, info.key)) << name;
        }

        // The arcs and polygons traced from the older finder's nodes (ring
        // start nodes included) are those of BuildTopology.
        ASSERT_EQ(whole.BuildTopology(), 1) << name;
        ASSERT_EQ(older.TraceArcs(), 1) << name;
        ASSERT_EQ(older.BuildPolygons(), 1) << name;
        ExpectSameNodes(whole, older, name);
        ASSERT_EQ(older.m_arcs.size(), whole.m_arcs.size()) << name;
        for (std::size_t k = 0; k < whole.m_arcs.size(); ++k) {
            EXPECT_EQ(older.m_arcs[k].m_pts, whole.m_arcs[k].m_pts) << name << " arc " << k;
            EXPECT_EQ(older.m_arcs[k].m_nLeft, whole.m_arcs[k].m_nLeft) << name << " arc " << k;
            EXPECT_EQ(older.m_arcs[k].m_nRight, whole.m_arcs[k].m_nRight) << name << " arc " << k;
        }
        ASSERT_EQ(older.m_nPolygons, whole.m_nPolygons) << name;
        for (int p = 0; p < whole.m_nPolygons; ++p)
            EXPECT_EQ(ArcIds(older, p), ArcIds(whole, p)) << name << " region " << p;
    }
}

TEST(OlderNodeFinder, CornerTestsBorderNodesAndTheirArguments)
{
    CGeomPolygon set(qvtest::RasterFromText({"AAB", "ABA", "AAA"}));
    // Corner (1, 1) has A A over A B: a bent boundary, two sides differ, no
    // node. Corner (2, 1) has A B over B A: four sides differ.
    TopoNode straight(1, 1);
    EXPECT_FALSE(set.IsNodeCorner(1, 1, &straight));
    EXPECT_EQ(std::vector<int>(straight.arc, straight.arc + 4), (std::vector<int>{-1, -2, -2, -1}));
    TopoNode diagonal(2, 1);   // A B over B A
    EXPECT_TRUE(set.IsNodeCorner(1, 2, &diagonal));
    EXPECT_EQ(std::vector<int>(diagonal.arc, diagonal.arc + 4), (std::vector<int>{-2, -2, -2, -2}));
    EXPECT_FALSE(set.IsNodeCorner(0, 0, nullptr));   // the image's corner

    // Arguments off the edges the finders work on.
    EXPECT_EQ(set.FindBorderRowNodes(1), -1);
    EXPECT_EQ(set.FindBorderRowNodes(4), -1);
    EXPECT_EQ(set.FindBorderColumnNode(1, 1), -1);
    EXPECT_EQ(set.FindBorderColumnNode(0, 0), -1);
    EXPECT_EQ(set.FindBorderColumnNode(3, 3), -1);
    EXPECT_EQ(set.FindRowNodes(0), -1);
    EXPECT_EQ(set.FindRowNodes(3), -1);
    EXPECT_TRUE(set.m_nodes.empty());

    // The right edge changes below row 1 (B over A), the left edge never.
    EXPECT_EQ(set.FindBorderColumnNode(1, 3), 1);
    EXPECT_EQ(set.FindBorderColumnNode(1, 0), 0);
    ASSERT_EQ(set.m_nodes.size(), 1u);
    EXPECT_EQ(std::vector<int>(set.m_nodes[0].arc, set.m_nodes[0].arc + 4), (std::vector<int>{-2, -1, -2, -2}));
    // The top edge changes once, at column 2; the bottom edge never.
    EXPECT_EQ(set.FindBorderRowNodes(0), 1);
    EXPECT_EQ(set.FindBorderRowNodes(3), 1);
    ASSERT_EQ(set.m_nodes.size(), 2u);
    EXPECT_EQ(std::make_pair(set.m_nodes[1].x, set.m_nodes[1].y), std::make_pair(2.0, 0.0));
    EXPECT_EQ(std::vector<int>(set.m_nodes[1].arc, set.m_nodes[1].arc + 4), (std::vector<int>{-1, -2, -2, -2}));

    CGeomPolygon empty;
    EXPECT_EQ(empty.FindNodesByRows(), -1);
}

TEST(OlderNodeFinder, IsSamePixelComparesTheFirstThreeTruncatedBands)
{
    // Four bands: the pixels differ only in the fourth.
    CGeomPolygon four(qvtest::MakeRaster(1, 2, 4, LAN_U8, [](int, int c, int b) { return b == 3 ? c : 5 + b; }));
    const int rgb[3] = {5, 6, 7};
    EXPECT_TRUE(four.IsSamePixel(rgb, 0, 0));
    EXPECT_TRUE(four.IsSamePixel(rgb, 0, 1));
    EXPECT_FALSE(four.IsSameRegion(0, 0, 0, 1));
    const int other[3] = {5, 6, 8};
    EXPECT_FALSE(four.IsSamePixel(other, 0, 0));
    // Outside the image every band reads -1.
    const int outside[3] = {-1, -1, -1};
    EXPECT_TRUE(four.IsSamePixel(outside, 1, 0));
    EXPECT_TRUE(four.IsSamePixel(outside, 0, -1));
    EXPECT_FALSE(four.IsSamePixel(outside, 0, 0));
    EXPECT_FALSE(four.IsSamePixel(nullptr, 0, 0));

    // One band of floats: only band 0 counts, truncated toward zero.
    CGeomPolygon floats(qvtest::MakeRaster(1, 2, 1, LAN_F32, [](int, int c, int) { return c == 0 ? 2.75 : -2.75; }));
    const int two[3] = {2, 99, 99}, minusTwo[3] = {-2, 0, 0}, three[3] = {3, 99, 99}, minusThree[3] = {-3, 0, 0};
    EXPECT_TRUE(floats.IsSamePixel(two, 0, 0));
    EXPECT_TRUE(floats.IsSamePixel(minusTwo, 0, 1));
    EXPECT_FALSE(floats.IsSamePixel(minusTwo, 0, 0));
    EXPECT_FALSE(floats.IsSamePixel(three, 0, 0));        // rounded, not truncated
    EXPECT_FALSE(floats.IsSamePixel(minusThree, 0, 1));
    EXPECT_TRUE(floats.IsSamePixel(outside, 0, 2));
}

TEST(RegionPolygons, VertexEntriesAgreeOnTheArrayAndDifferOnlyInWhatTheyReturn)
{
    struct Case {
        const char* name;
        std::vector<std::string> rows;
        char region;
        int total;
        int firstRing;
    };
    const Case cases[] = {
        {"diagonal pinch", {"AB", "BA"}, 'A', 8, 8},
        {"corner pixel", {"BAA", "AAA", "AAA"}, 'B', 4, 4},
        {"frame round an island", {"AAAA", "ABBA", "ABBA", "AAAA"}, 'A', 16 + 8, 16},
        {"three holes", {"AAAAAAAAAA", "ABAACCAAAA", "AAAACCADDA", "AAAAAAADDA", "AAAAAAAAAA"}, 'A', 30 + 4 + 8 + 8, 30},
    };
    for (const Case& c : cases) {
        auto set = Build(c.rows);
        int poly = -1;
        for (int p = 0; p < set->m_nPolygons; ++p)
            if (set->m_pPolygons[std::size_t(p)].m_dwKey == std::uint32_t(c.region))
                poly = p;
        ASSERT_GE(poly, 0) << c.name;
        int n1 = 0, n2 = 0, n3 = 0;
        // A buffer passed in is freed by each entry.
        CPoint2D *v1 = new CPoint2D[3], *v2 = new CPoint2D[3], *v3 = new CPoint2D[3];
        EXPECT_EQ(set->GetPolygonVertices(poly, &n1, &v1), c.firstRing) << c.name;
        EXPECT_EQ(set->GetPolygonVerticesAlt(poly, &n2, &v2), c.firstRing) << c.name;
        EXPECT_EQ(set->GetAllPolygonVertices(poly, &n3, &v3), 1) << c.name;
        EXPECT_EQ(n1, c.total) << c.name;
        EXPECT_EQ(n2, c.total) << c.name;
        EXPECT_EQ(n3, c.total) << c.name;
        EXPECT_TRUE(std::equal(v1, v1 + n1, v2)) << c.name;
        EXPECT_TRUE(std::equal(v1, v1 + n1, v3)) << c.name;
        delete[] v1;
        delete[] v2;
        delete[] v3;
    }

    // A record without vertices gives 0 and no array; no such record -1.
    auto set = Build({"AB"});
    set->m_pPolygons[0].m_arcIds.clear();
    set->m_pPolygons[0].m_nVertices = 0;
    for (auto entry : {&CGeomPolygon::GetPolygonVertices, &CGeomPolygon::GetPolygonVerticesAlt,
                       &CGeomPolygon::GetAllPolygonVertices}) {
        int n = -1;
        CPoint2D* v = new CPoint2D[2];
        EXPECT_EQ(((*set).*entry)(0, &n, &v), 0);
        EXPECT_EQ(n, 0);
        EXPECT_EQ(v, nullptr);
        EXPECT_EQ(((*set).*entry)(2, &n, &v), -1);
        EXPECT_EQ(((*set).*entry)(-1, &n, &v), -1);
    }
}

TEST(RegionPolygons, ChainFirstRingChainsAsOrderRingsAndReturnsOne)
{
    auto set = Build({"AAAAAA", "ABBCCA", "ACBBCA", "AAAAAA"});
    for (int p = 0; p < set->m_nPolygons; ++p) {
        RegionPolygon a = set->m_pPolygons[std::size_t(p)];
        a.m_arcIds.reverse();
        RegionPolygon b = a;
        ASSERT_GE(set->OrderRings(&a), 1) << p;
        EXPECT_EQ(set->ChainFirstRing(&b), 1) << p;
        EXPECT_EQ(b.m_arcIds, a.m_arcIds) << p;
    }
    RegionPolygon empty;
    EXPECT_EQ(set->ChainFirstRing(&empty), -1);
}
