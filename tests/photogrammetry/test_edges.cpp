// Edge matching: textured boxes on a flat ground rendered at known
// disparities, their region files made by the vectoriser, matched through
// both commands (arcs of the region topology, fitted outline segments)
// against the disparities; the centre and range of an edge's search from
// its sides, found at the ends of the searched columns and missed one
// column beyond; small arcs, margins, region areas and the frame region;
// matched regions turned into pairs.
#include "photogrammetry/StereoPair.h"
#include "photogrammetry/StereoPairDumps.h"

#include "QvTestSupport.h"
#include "WindowTestSupport.h"
#include "geometry/GeomPolygon.h"
#include "platform/Interaction.h"
#include "platform/ScriptedInteraction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>

using namespace qvtest;

namespace {

// Textured boxes on a flat grey ground; in the right image each box lies
// its disparity further left. Boxes 1 and 2 touch (one disparity).
struct CBoxScene {
    struct Box {
        int x0, y0, w, h, d;
    };
    int cols = 400, rows = 160;
    std::vector<Box> boxes = {{120, 30, 36, 30, 12}, {170, 40, 30, 40, 16}, {200, 40, 24, 40, 16},
                              {262, 90, 40, 30, 20}, {240, 20, 3, 3, 14}};
    CBytes left, right, labelsL, labelsR;

    CBoxScene()
    {
        auto flat = [&](std::uint8_t v) { return CBytes{cols, rows, std::vector<std::uint8_t>(std::size_t(cols * rows), v)}; };
        left = flat(100), right = flat(100), labelsL = flat(0), labelsR = flat(0);
        for (std::size_t b = 0; b < boxes.size(); ++b) {
            const Box& x = boxes[b];
            const CBytes tex = Texture(x.w, x.h, unsigned(40 + b));
            for (int i = 0; i < x.h; ++i)
                for (int j = 0; j < x.w; ++j) {
                    left.at(x.x0 + j, x.y0 + i) = right.at(x.x0 + j - x.d, x.y0 + i) = tex.at(j, i);
                    labelsL.at(x.x0 + j, x.y0 + i) = labelsR.at(x.x0 + j - x.d, x.y0 + i) = std::uint8_t(b + 1);
                }
        }
    }

    // The box whose pixels hold the position (-1: the ground).
    int BoxAt(double x, double y) const
    {
        for (std::size_t b = 0; b < boxes.size(); ++b) {
            const Box& k = boxes[b];
            if (x >= k.x0 && x <= k.x0 + k.w && y >= k.y0 && y <= k.y0 + k.h)
                return int(b);
        }
        return -1;
    }
};

std::unique_ptr<CGeomPolygon> Vectorised(const CBytes& labels)
{
    auto* img = new CErdasImage;
    EXPECT_TRUE(MakeLanBytes(img, labels.px, labels.cols, labels.rows));
    auto set = std::make_unique<CGeomPolygon>(img);
    EXPECT_EQ(set->BuildTopology(), 1);
    set->ComputeShapeMeasures();
    set->ComputeExtent();
    return set;
}

// The scene's rasters, orientation files, region files and (with
// bMatches) the region-match file of the boxes, in the folder.
struct CBoxFiles {
    CBoxScene scene;
    CPairFiles files;
    CBoxFiles(const Scratch& dir, bool bMatches) : files(dir, scene.left, scene.right, 0.5, 10.0)
    {
        auto l = Vectorised(scene.labelsL), r = Vectorised(scene.labelsR);
        EXPECT_EQ(l->WriteVec(dir.File("left.vec")), 1);
        EXPECT_EQ(r->WriteVec(dir.File("right.vec")), 1);
        if (!bMatches)
            return;
        for (int i = 0; i < l->m_nPolygons; ++i) {
            RegionPolygon& g = l->m_pPolygons[std::size_t(i)];
            const int b = scene.BoxAt(g.m_ptCentroid.x, g.m_ptCentroid.y);
            if (b < 0 || g.m_rcExtent.m_dX1 - g.m_rcExtent.m_dX0 > 100)
                continue;
            g.m_nMatchState = 4;
            g.m_ptMatched = CPoint2D(g.m_ptCentroid.x - scene.boxes[std::size_t(b)].d, g.m_ptCentroid.y);
        }
        EXPECT_EQ(CStereoPair::WriteRegionMatches(dir.File("left_MatchRegion.txt"), l->m_nPolygons, l->m_pPolygons.get()), 1);
    }
};

void ExpectInputs(qv::CScriptedUiGuard& g, const CPairFiles& f)
{
    g->ExpectDialog("Inputs for matching", {{"Left Image:", f.left},
                                            {"Right Image:", f.right},
                                            {"Target Window Width:", "19"},
                                            {"Target Window Height:", "19"},
                                            {"Match Threshold:", "0.9"}});
}

// The disparity an accepted edge must show: that of the box it borders.
void ExpectEdgeDisparities(const CBoxScene& scene, const std::vector<CMatchPair>& pairs)
{
    for (const CMatchPair& m : pairs) {
        int b = -1;
        for (int dy = -1; dy <= 1 && b < 0; ++dy)
            for (int dx = -1; dx <= 1 && b < 0; ++dx)
                b = scene.BoxAt(m.m_ptLeft.x + dx, m.m_ptLeft.y + dy);
        ASSERT_GE(b, 0) << "an edge away from every box at " << m.m_ptLeft.x << ", " << m.m_ptLeft.y;
        const double d = scene.boxes[std::size_t(b)].d;
        EXPECT_LE(std::fabs(m.m_ptRight.x - (m.m_ptLeft.x - d)), 1.0) << "box " << b;
        EXPECT_LE(std::fabs(m.m_ptRight.y - m.m_ptLeft.y), 1.0) << "box " << b;
    }
}

struct CRec {
    int id;
    double x, y, z, w;
};
CRec Rec(const CTinPoints& set, int i)
{
    const TinPoint* p = set.GetPoint(i);
    return {p->id, p->x, p->y, p->z, p->w};
}

} // namespace

// "Edges ( of Regions)": every box outline found at its box's disparity,
// with and without the region matches that centre the searches; k ground
// points per accepted arc of k vertices (its centre with the correlation,
// then k - 1 along it with 0.0), saved as "_Edge_Match.pts"; the pairs as
// "_MatchPair.txt"; the arc centres as "Polylines.txt".
TEST(EdgeMatching, RegionArcsAtTheirDisparities)
{
    for (const bool bMatches : {false, true}) {
        SCOPED_TRACE(bMatches ? "regions matched" : "no region matches");
        Scratch dir("qvedges");
        CCwdGuard cwd(dir.Path());
        CBoxFiles bf(dir, bMatches);
        CStereoPair sp;
        {
            qv::CScriptedUiGuard g;
            ExpectInputs(g, bf.files);
            g->ExpectValue("Please input a value.", "-16");
            EXPECT_EQ(sp.MatchRegionEdges(), 1);
            EXPECT_TRUE(g->Failures().empty()) << ::testing::PrintToString(g->Failures());
        }
        EXPECT_FALSE(sp.m_pLeftPhoto);
        EXPECT_TRUE(sp.m_bOwnPhotos);
        ASSERT_TRUE(sp.m_pLeftRegions);
        const std::vector<TopoArc>& arcs = sp.m_pLeftRegions->m_arcs;
        // Every arc but the image border (whose window does not fit the
        // right raster): the rings of boxes 0, 3 and 4, and the three arcs of
        // the touching boxes 1 and 2 (their shared vertical edge among them).
        ASSERT_EQ(arcs.size(), 7u);
        ASSERT_EQ(sp.m_vecPairs.size(), 6u);
        ExpectEdgeDisparities(bf.scene, sp.m_vecPairs);
        std::size_t nWant = 0;
        for (const CMatchPair& m : sp.m_vecPairs) {
            ASSERT_GE(m.m_nId, 1);
            const TopoArc& a = arcs[std::size_t(m.m_nId - 1)];
            EXPECT_EQ(a.m_nId, m.m_nId);
            EXPECT_GT(m.m_dScore, 0.9);
            nWant += std::size_t(a.PointCount());
        }
        ASSERT_TRUE(sp.m_pGroundPts);
        const CTinPoints& gp = *sp.m_pGroundPts;
        EXPECT_EQ(std::size_t(gp.GetCount()), nWant);
        // The first pair's centre point, then its arc's points along it.
        const CRec first = Rec(gp, 0), second = Rec(gp, 1);
        EXPECT_EQ(first.id, 0);
        EXPECT_EQ(first.w, sp.m_vecPairs[0].m_dScore);
        EXPECT_EQ(second.id, 1);
        EXPECT_EQ(second.w, 0.0);
        EXPECT_EQ(sp.m_strMatchedPoints, dir.File("left_Edge_Match.pts"));
        CTinPoints saved;
        std::FILE* fp = std::fopen(sp.m_strMatchedPoints.c_str(), "rb");
        ASSERT_NE(fp, nullptr);
        EXPECT_EQ(saved.ReadBinary(fp), 1);
        std::fclose(fp);
        EXPECT_EQ(saved.GetCount(), gp.GetCount());
        std::vector<CMatchPair> written;
        ASSERT_EQ(CStereoPair::ReadMatchPairs(dir.File("left_MatchPair.txt"), &written), 1);
        EXPECT_EQ(written.size(), sp.m_vecPairs.size());
        const std::string dump = ReadAllText(dir.File("Polylines.txt"));
        EXPECT_EQ(std::size_t(std::count(dump.begin(), dump.end(), '\n')), arcs.size());
    }
}

// "Edges (Fitted)": straight segments of the box outlines (the ground, the
// frame region, never; the 3 x 3 box below the least area; segments inside
// the 100-column margins squeezed out) found at their box's disparity.
TEST(EdgeMatching, FittedSegmentsAtTheirDisparities)
{
    Scratch dir("qvfitted");
    CCwdGuard cwd(dir.Path());
    CBoxFiles bf(dir, true);
    CStereoPair sp;
    sp.m_strMatchedPoints = dir.File("fitted.pts");
    {
        qv::CScriptedUiGuard g;
        ExpectInputs(g, bf.files);
        g->ExpectValue("Please input a value.", "-16");
        EXPECT_EQ(sp.MatchFittedEdges(), 1);
        EXPECT_TRUE(g->Failures().empty()) << ::testing::PrintToString(g->Failures());
    }
    // Four sides of boxes 0, 1 and 2 each; box 3 reaches past column 300,
    // where its right side is squeezed out by the margin.
    ASSERT_EQ(sp.m_vecPairs.size(), 15u);
    ExpectEdgeDisparities(bf.scene, sp.m_vecPairs);
    std::map<int, int> perBox;
    for (const CMatchPair& m : sp.m_vecPairs) {
        EXPECT_EQ(m.m_nId, -1);
        EXPECT_GE(m.m_ptLeft.x, 100.0);
        EXPECT_LE(m.m_ptLeft.x, 300.0);
        ++perBox[bf.scene.BoxAt(std::round(m.m_ptLeft.x), std::round(m.m_ptLeft.y))];
    }
    EXPECT_EQ(perBox.count(4), 0u);   // the small box
    EXPECT_TRUE(std::filesystem::exists(dir.File("fitted.pts")));
    EXPECT_FALSE(std::filesystem::exists(dir.File("Polylines.txt")));
}

// Region files that cannot be read: the message, -5, the pair still
// loaded. Cancel: -1 before anything is loaded.
TEST(EdgeMatching, CommandFailures)
{
    Scratch dir("qvedgefail");
    CCwdGuard cwd(dir.Path());
    CBoxScene scene;
    CPairFiles files(dir, scene.left, scene.right);
    for (const bool bFitted : {false, true}) {
        CStereoPair sp;
        qv::CScriptedUiGuard g;
        ExpectInputs(g, files);
        g->ExpectMessage("Read Regions Error!");
        EXPECT_EQ(bFitted ? sp.MatchFittedEdges() : sp.MatchRegionEdges(), -5);
        EXPECT_TRUE(g->Failures().empty()) << ::testing::PrintToString(g->Failures());
        EXPECT_TRUE(sp.m_pLeftPhoto);
    }
    CStereoPair sp;
    qv::CScriptedUiGuard g;
    g->ExpectDialog("Inputs for matching", {}, qv::IDCANCEL);
    EXPECT_EQ(sp.MatchRegionEdges(), -1);
    EXPECT_FALSE(sp.m_pLeftPhoto);
}

namespace {

// The probe edge from (95, 60) to (105, 60) between region nLeft and
// region 1; bFlag marks it with corners 15 apart.
TopoArc ProbeArc(int nLeft, bool bFlag)
{
    TopoArc arc = TopoArc::FromPoints(0, nullptr);
    arc.m_pts = {95, 60, 100, 60, 105, 60};
    arc.m_nLeft = nLeft;
    arc.m_nRight = 1;
    if (bFlag) {
        arc.m_bFlag = 1;
        arc.m_ptCorner1 = CPoint2D(100, 60);
        arc.m_ptCorner2 = CPoint2D(85, 60);
    }
    return arc;
}

// The right raster: base with the probe's 21 x 19 left window pasted
// around column X.
CBytes WithProbeCopy(const CBytes& l, const CBytes& base, int X)
{
    CBytes r = base;
    for (int i = 0; i < 19; ++i)
        for (int j = 0; j < 21; ++j)
            r.at(X - 10 + j, 51 + i) = l.at(90 + j, 51 + i);
    return r;
}

} // namespace

// Where an edge is searched: a copy of its window pasted into the right
// raster is found at both ends of the searched columns and missed one
// column beyond them. The edge runs from (95, 60) to (105, 60), so its
// window is 21 x 19 around (100, 60); the sides' regions have their
// centroids 1.0 and 3.0 away.
TEST(EdgeMatching, SearchCentreAndRangeFromTheSides)
{
    const CBytes l = Texture(220, 120, 61);
    const CBytes base = Texture(220, 120, 62);
    struct Side {
        bool bMatched;
        double cy;       // centroid (100, cy)
        double disp;     // centroid x - matched x
    };
    struct Case {
        const char* what;
        Side a, b;
        int nLeftIndex;          // the arc's left side (the right side is region 1)
        bool bFlag, bNeed;
        int lo, hi;              // searched columns; lo > hi: no search (0.0)
    } cases[] = {
        {"both sides: 12.5, half range 10", {true, 61, 10}, {true, 57, 20}, 0, false, false, 77, 97},
        {"one side: half range 15", {true, 61, 10}, {false, 57, 20}, 0, false, false, 75, 105},
        {"no side, corners 15 apart", {false, 61, 10}, {false, 57, 20}, 0, true, false, 70, 100},
        {"no side: the offset, range 20", {false, 61, 10}, {false, 57, 20}, 0, false, false, 70, 110},
        {"a side outside the set", {true, 61, 10}, {false, 57, 20}, 7, false, false, 70, 110},
        {"no side but one needed", {false, 61, 10}, {false, 57, 20}, 0, false, true, 1, 0},
        {"both centroids on the centre", {true, 60, 10}, {true, 60, 20}, 0, false, false, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TopoArc arc = ProbeArc(c.nLeftIndex, c.bFlag);
        const int probes[4][2] = {{c.lo, 1}, {c.hi, 1}, {c.lo - 1, 0}, {c.hi + 1, 0}};
        for (const auto& probe : probes) {
            const int X = probe[0];
            const bool bFound = probe[1] != 0 && c.lo <= c.hi;
            CPairOf pp(l, WithProbeCopy(l, base, X));
            CStereoPair& sp = pp.pair;
            sp.m_pLeftPhoto->m_dGroundPixelX = 1.0;
            auto* set = new CGeomPolygon;
            set->m_nPolygons = 2;
            set->m_pPolygons.reset(new RegionPolygon[2]);
            const Side sides[2] = {c.a, c.b};
            for (int k = 0; k < 2; ++k) {
                RegionPolygon& g = set->m_pPolygons[std::size_t(k)];
                g.m_ptCentroid = CPoint2D(100, sides[k].cy);
                g.m_nMatchState = sides[k].bMatched ? 4 : 0;
                g.m_ptMatched = CPoint2D(100 - sides[k].disp, sides[k].cy);
            }
            sp.m_pLeftRegions.reset(set);
            CPoint2D lp, rp;
            const double cc = sp.MatchEdgeWindow(&arc, -10, 20, 19, 19, &lp, &rp, c.bNeed);
            SCOPED_TRACE(::testing::Message() << "copy at column " << X);
            if (c.lo > c.hi) {
                EXPECT_EQ(cc, 0.0);
                break;
            }
            EXPECT_EQ(lp.x, 100.0);
            EXPECT_EQ(lp.y, 60.0);
            if (bFound) {
                EXPECT_NEAR(cc, 1.0, 1e-12);
                EXPECT_EQ(rp.x, X);
                EXPECT_EQ(rp.y, 60.0);
            } else {
                EXPECT_LT(cc, 0.95);
            }
        }
    }
}

// Arcs too small for a search (one ground unit at a ground pixel of 0.07
// is about 14.3 pixels), arcs without points, arcs the margins squeeze out;
// vertical arcs between the margins are searched.
TEST(EdgeMatching, SmallArcsAndMargins)
{
    const CBytes l = Texture(300, 100, 71);
    CPairOf pp(l, l);
    CStereoPair& sp = pp.pair;
    sp.m_pLeftPhoto->m_dGroundPixelX = 0.07;
    struct Case {
        const char* what;
        std::vector<double> pts;
        int low, high;
        double want;   // -1.0, -2.0, or 1.0 for a search finding itself
    } cases[] = {
        {"14 x 14 pixels", {150, 40, 164, 54}, 0, 0, -1.0},
        {"14.3 x 0", {150, 40, 164.3, 40}, 0, 0, 1.0},
        {"0 x 14.3", {150, 40, 150, 54.3}, 0, 0, 1.0},
        {"no points", {}, 0, 0, -1.0},
        {"left of the low margin", {40, 40, 90, 40}, 100, 0, -2.0},
        {"right of the high margin", {210, 40, 260, 40}, 0, 100, -2.0},
        {"across both margins", {90, 40, 210, 40}, 100, 100, 1.0},
        {"touching the low margin from the left", {40, 40, 100, 40}, 100, 0, -2.0},
        {"vertical, between the margins", {150, 30, 150, 60}, 100, 100, 1.0},
        {"vertical, on the low margin", {100, 30, 100, 60}, 100, 100, 1.0},
        {"vertical, in the low margin", {99, 30, 99, 60}, 100, 100, -2.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sp.m_pLeftPhoto->m_nEdgeMarginLow = c.low;
        sp.m_pLeftPhoto->m_nEdgeMarginHigh = c.high;
        TopoArc arc;
        arc.m_pts = c.pts;
        CPoint2D lp, rp;
        const double cc = sp.MatchEdgeWindow(&arc, 0, 3, 19, 19, &lp, &rp, false);
        if (c.want < 0) {
            EXPECT_EQ(cc, c.want);
        } else {
            EXPECT_NEAR(cc, 1.0, 1e-12);
            EXPECT_EQ(rp.x, lp.x);
            EXPECT_EQ(rp.y, lp.y);
        }
    }
}

// The fitted command's region loop: a region below the least area (11.9
// against 12.0) is passed over; regions are matched as their outline
// segments. The segments' arcs carry the region's predicted
// disparity: a matched region is searched around it.
TEST(EdgeMatching, FittedRegionLoop)
{
    CBoxScene scene;
    CPairOf pp(scene.left, scene.right);
    CStereoPair& sp = pp.pair;
    sp.m_dMatchThresh = 0.9;
    sp.m_pRightPhoto->m_nSearchHalfHeight = 1;
    sp.m_pLeftRegions.reset(Vectorised(scene.labelsL).release());
    CGeomPolygon& set = *sp.m_pLeftRegions;
    int nBox0 = -1;
    for (int i = 0; i < set.m_nPolygons; ++i)
        if (scene.BoxAt(set.m_pPolygons[std::size_t(i)].m_ptCentroid.x, set.m_pPolygons[std::size_t(i)].m_ptCentroid.y) == 0)
            nBox0 = i;
    ASSERT_GE(nBox0, 0);
    RegionPolygon& box0 = set.m_pPolygons[std::size_t(nBox0)];
    struct Case {
        const char* what;
        double area;
        bool bMatched;
        int nOffset;
        bool bPairs;
    } cases[] = {
        {"area 11.9", 11.9, true, -12, false},
        {"area 12.0, matched, offset far off", 12.0, true, 40, true},
        {"area 12.0, unmatched, offset far off", 12.0, false, 40, false},
        {"area 12.0, unmatched, offset right", 12.0, false, -12, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Only box 0 can be matched: every other region is too small here.
        for (int i = 0; i < set.m_nPolygons; ++i)
            set.m_pPolygons[std::size_t(i)].m_dArea = i == nBox0 ? c.area : 1.0;
        set.m_pPolygons[0].m_dArea = 1e6;   // the frame region: large, never matched
        box0.m_nMatchState = c.bMatched ? 4 : 0;
        box0.m_ptMatched = CPoint2D(box0.m_ptCentroid.x - 12, box0.m_ptCentroid.y);
        sp.m_vecPairs.clear();
        sp.m_nSearchRange = 10;
        EXPECT_EQ(sp.MatchFittedRegionEdges(c.nOffset, 1.0, 12.0, false), 1);
        EXPECT_EQ(!sp.m_vecPairs.empty(), c.bPairs);
        for (const CMatchPair& m : sp.m_vecPairs) {
            EXPECT_EQ(scene.BoxAt(std::round(m.m_ptLeft.x), std::round(m.m_ptLeft.y)), 0);
            EXPECT_NEAR(m.m_ptRight.x, m.m_ptLeft.x - 12, 1.0);
        }
    }
    EXPECT_EQ(sp.MatchRegionLineSegments(nullptr, 0, 1.0, false), -1);
    box0.m_nMatchState = 0;
    EXPECT_EQ(sp.MatchRegionLineSegments(&box0, 0, 1.0, true), -2);
    CStereoPair none;
    EXPECT_EQ(none.MatchFittedRegionEdges(0, 1.0, 12.0, false), -1);
    EXPECT_EQ(none.MatchArcs(0, false), -1);
}

// A matched region as pairs: every vertex of its first ring mapped by the
// region's match about its centroid, then the centroid itself; ids going
// on from the pairs already held.
TEST(EdgeMatching, RegionToMatchPairs)
{
    CBoxScene scene;
    CPairOf pp(scene.left, scene.right);
    CStereoPair& sp = pp.pair;
    sp.m_pLeftRegions.reset(Vectorised(scene.labelsL).release());
    CGeomPolygon& set = *sp.m_pLeftRegions;
    RegionPolygon& g = set.m_pPolygons[1];
    const CPoint2D c = g.m_ptCentroid;
    g.m_ptMatched = CPoint2D(c.x - 5, c.y + 2);
    sp.m_vecPairs.assign(3, CMatchPair());
    struct Case {
        const char* what;
        double p[8];
        double scale;
    } cases[] = {{"identity", {0, 1, 0, 1, 0, 0, 0, 1}, 1.0}, {"scale 2", {7, 3, 0, 2, 0, 0, 0, 2}, 2.0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        std::copy(k.p, k.p + 8, g.m_dMatchParams);
        const std::size_t before = sp.m_vecPairs.size();
        ASSERT_EQ(sp.RegionToMatchPairs(&g), 1);
        int nTotal = 0;
        CPoint2D* verts = nullptr;
        const int n = set.GetPolygonVertices(1, &nTotal, &verts);
        ASSERT_GT(n, 3);
        ASSERT_EQ(sp.m_vecPairs.size(), before + std::size_t(n) + 1);
        for (int i = 0; i <= n; ++i) {
            const CMatchPair& m = sp.m_vecPairs[before + std::size_t(i)];
            EXPECT_EQ(m.m_nId, int(before) + i);
            EXPECT_EQ(m.m_dScore, 0.0);
            const CPoint2D v = i < n ? verts[i] : c;
            EXPECT_EQ(m.m_ptLeft.x, v.x);
            EXPECT_NEAR(m.m_ptRight.x, c.x - 5 + k.scale * (v.x - c.x) * (i < n ? 1 : 0), 1e-9);
            EXPECT_NEAR(m.m_ptRight.y, c.y + 2 + k.scale * (v.y - c.y) * (i < n ? 1 : 0), 1e-9);
        }
        delete[] verts;
    }
    RegionPolygon stranger;
    EXPECT_EQ(sp.RegionToMatchPairs(&stranger), -1);
    EXPECT_EQ(sp.RegionToMatchPairs(nullptr), -1);
}

// An arc of k points gives k - 1 ground points (its first point left out),
// ids from the set's count, w 0.0; the arc dump names every arc.
TEST(EdgeMatching, ArcGroundPointsAndDump)
{
    Scratch dir("qvarcpts");
    CCwdGuard cwd(dir.Path());
    CBoxFiles bf(dir, false);
    CStereoPair sp;
    sp.SetImagePaths(bf.files.left, bf.files.right);
    ASSERT_EQ(sp.LoadPair(), 1);
    ASSERT_EQ(sp.ComputeBaseline(), 1);
    sp.m_pGroundPts = std::make_unique<CTinPoints>();
    const TinPoint first{5, 0, 0, 0, 0};
    sp.m_pGroundPts->AddPoint(&first);
    const CPoint2D pts[4] = {{150, 40}, {151, 40}, {151, 41}, {152, 41}};
    const TopoArc arc = TopoArc::FromPoints(4, pts);
    EXPECT_EQ(arc.m_nId, -1);
    EXPECT_EQ(arc.m_nLeft, -1);
    EXPECT_EQ(arc.m_bFlag, 0);
    EXPECT_EQ(arc.m_pts, (std::vector<double>{150, 40, 151, 40, 151, 41, 152, 41}));
    ASSERT_EQ(sp.ArcToGroundPoints(&arc, -12, 0), 1);
    ASSERT_EQ(sp.m_pGroundPts->GetCount(), 4);
    for (int i = 1; i < 4; ++i) {
        const CRec r = Rec(*sp.m_pGroundPts, i);
        EXPECT_EQ(r.id, i);
        EXPECT_EQ(r.w, 0.0);
        // The nadir pair: the ground point lies under the left pixel's ray.
        CPoint3D P;
        ASSERT_EQ(sp.IntersectImagePoints(CPoint2D(pts[i].x, pts[i].y), CPoint2D(pts[i].x - 12, pts[i].y),
                                          sp.m_pLeftPhoto->m_image.GetHeader(), sp.m_pRightPhoto->m_image.GetHeader(), &P),
                  1);
        EXPECT_EQ(r.x, P.x);
        EXPECT_EQ(r.z, P.z);
    }
    EXPECT_EQ(sp.ArcToGroundPoints(nullptr, 0, 0), -1);
    EXPECT_EQ(TopoArc::FromPoints(3, nullptr).m_pts.size(), 0u);
    // The arc centres.
    const std::vector<TopoArc> arcs{arc, TopoArc()};
    EXPECT_EQ(DumpArcCentres("arcs.txt", arcs), 1);
    EXPECT_EQ(ReadAllText(dir.File("arcs.txt")), "0 151 40.5 -1 -1\n1 0 0 -1 -1\n");
}

// ---- the variants no command runs ---------------------------------------------------------------

// Where the variants search, with the probe of SearchCentreAndRangeFromTheSides
// (the edge from (95, 60) to (105, 60), offset -10, R 20, m_nSearchRangeNear
// 10, factor 1.5; sides counted by a set matched position): the second
// form searches m_nSearchRangeNear around every centre, the earlier form
// between the two sides' disparities (defaults R - offset = 30 on the left
// side, -offset - R = -10 on the right). Neither has margins: an arc in the
// low margin that MatchEdgeWindow refuses is scored; the outline form keeps
// them.
TEST(EdgeVariants, SearchColumnsAndMargins)
{
    const CBytes l = Texture(220, 120, 61);
    const CBytes base = Texture(220, 120, 62);
    using Fn = double (CStereoPair::*)(const TopoArc*, int, int, int, int, CPoint2D*, CPoint2D*, bool);
    struct Case {
        const char* what;
        Fn fn;
        bool aSet, bSet;   // sides' matched positions set (disparities 10 and 20)
        bool bFlag;
        int lo, hi;
    } cases[] = {
        {"second: both sides", &CStereoPair::MatchEdgeWindowV2, true, true, false, 77, 97},
        {"second: one side, no factor", &CStereoPair::MatchEdgeWindowV2, true, false, false, 80, 100},
        {"second: corners 15 apart", &CStereoPair::MatchEdgeWindowV2, false, false, true, 75, 95},
        {"second: no side", &CStereoPair::MatchEdgeWindowV2, false, false, false, 80, 100},
        {"earlier: both sides", &CStereoPair::MatchEdgeWindowAlt, true, true, false, 80, 90},
        {"earlier: left side only", &CStereoPair::MatchEdgeWindowAlt, true, false, false, 90, 110},
        {"earlier: right side only", &CStereoPair::MatchEdgeWindowAlt, false, true, false, 70, 80},
        {"earlier: no side, flag not used", &CStereoPair::MatchEdgeWindowAlt, false, false, true, 70, 110},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TopoArc arc = ProbeArc(0, c.bFlag);
        const int probes[4][2] = {{c.lo, 1}, {c.hi, 1}, {c.lo - 1, 0}, {c.hi + 1, 0}};
        for (const auto& probe : probes) {
            const int X = probe[0];
            CPairOf pp(l, WithProbeCopy(l, base, X));
            CStereoPair& sp = pp.pair;
            sp.m_pLeftPhoto->m_dGroundPixelX = 1.0;
            sp.m_pLeftPhoto->m_nEdgeMarginLow = 120;   // the arc lies in it: no margins here
            auto* set = new CGeomPolygon;
            set->m_nPolygons = 2;
            set->m_pPolygons.reset(new RegionPolygon[2]);
            const bool bSet[2] = {c.aSet, c.bSet};
            const double cy[2] = {61, 57}, disp[2] = {10, 20};
            for (int k = 0; k < 2; ++k) {
                RegionPolygon& g = set->m_pPolygons[std::size_t(k)];
                g.m_ptCentroid = CPoint2D(100, cy[k]);
                g.m_nMatchState = 0;   // the variants look at the position only
                if (bSet[k])
                    g.m_ptMatched = CPoint2D(100 - disp[k], cy[k]);
            }
            sp.m_pLeftRegions.reset(set);
            CPoint2D lp, rp;
            const double cc = (sp.*c.fn)(&arc, -10, 20, 19, 19, &lp, &rp, false);
            SCOPED_TRACE(::testing::Message() << "copy at column " << X);
            EXPECT_EQ(lp.x, 100.0);
            if (probe[1] != 0) {
                EXPECT_NEAR(cc, 1.0, 1e-12);
                EXPECT_EQ(rp.x, X);
                EXPECT_EQ(rp.y, 60.0);
            } else {
                EXPECT_LT(cc, 0.95);
            }
            if (X == c.lo && probe[1] != 0) {
                // The sibling refuses the arc in the margin; so does the outline form.
                EXPECT_EQ(sp.MatchEdgeWindow(&arc, -10, 20, 19, 19, &lp, &rp, false), -2.0);
                EXPECT_EQ(sp.MatchEdgeOutline(&arc, -10, 20, 19, 19, &lp, &rp, false), -2.0);
            }
        }
    }
}

// The outline form on the box scene: every arc between matched boxes (and
// the ground) accepted above 0.9 lies at its box's disparity; most box
// arcs are accepted; arcs on the raster's edge are sampled only inside it.
TEST(EdgeVariants, OutlineProfileAtTheBoxDisparities)
{
    CBoxScene scene;
    CPairOf pp(scene.left, scene.right);
    CStereoPair& sp = pp.pair;
    sp.m_pLeftPhoto->m_dGroundPixelX = 1.0;
    sp.m_pRightPhoto->m_nSearchHalfHeight = 1;
    sp.m_nSearchRangeNear = 6;
    sp.m_pLeftRegions.reset(Vectorised(scene.labelsL).release());
    CGeomPolygon& set = *sp.m_pLeftRegions;
    for (int i = 0; i < set.m_nPolygons; ++i) {
        RegionPolygon& g = set.m_pPolygons[std::size_t(i)];
        const int b = scene.BoxAt(g.m_ptCentroid.x, g.m_ptCentroid.y);
        if (b >= 0 && g.m_rcExtent.m_dX1 - g.m_rcExtent.m_dX0 < 100)
            g.m_ptMatched = CPoint2D(g.m_ptCentroid.x - scene.boxes[std::size_t(b)].d, g.m_ptCentroid.y);
    }
    std::vector<CMatchPair> accepted;
    int nBoxArcs = 0;
    for (const TopoArc& arc : set.m_arcs) {
        CPoint2D lp, rp;
        const double cc = sp.MatchEdgeOutline(&arc, 0, 30, 19, 19, &lp, &rp, true);
        EXPECT_TRUE(std::isfinite(cc));
        if (cc != 0.0)
            ++nBoxArcs;
        if (cc > 0.9)
            accepted.push_back(CMatchPair(arc.m_nId, lp, rp, cc));
    }
    ASSERT_GT(nBoxArcs, 0);
    EXPECT_GE(accepted.size() * 4, std::size_t(nBoxArcs) * 3);
    ExpectEdgeDisparities(scene, accepted);

    // Profiles: the start is scored first, then the rectangle; samples
    // outside the left raster are left out, shifts off the right one skipped.
    const CPoint2D edge[2] = {{-5, 10}, {8, 10}};
    CPoint2D start(5, 10);
    const int rect[4] = {-3, 8, 3, 12};
    const double cc = sp.OutlineProfileCC(2, edge, CPoint2D(0, 10), &start, rect);
    EXPECT_TRUE(std::isfinite(cc));
    EXPECT_GE(start.x, 0.0);

    // A 12 x 4 pair: the left profile (five values along row 1 from column
    // 2, one sample a pixel) planted in the right raster as a whole copy at
    // (3, 2), an inverted copy at (3, 3), a copy whose second and fourth
    // values differ at (1, 1) (met first), and a copy at (8, 0) whose last
    // value lies one column past the raster, at the start of the next row.
    const std::uint8_t prof[5] = {10, 200, 60, 250, 30};
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> u(0, 255);
    CBytes l{12, 4, std::vector<std::uint8_t>(48)}, r = l;
    for (auto* img : {&l, &r})
        for (auto& v : img->px)
            v = std::uint8_t(u(rng));
    for (int k = 0; k < 5; ++k) {
        l.at(2 + k, 1) = prof[k];
        r.at(3 + k, 2) = prof[k];
        r.at(3 + k, 3) = std::uint8_t(255 - prof[k]);
        r.at(1 + k, 1) = k % 2 == 0 ? prof[k] : std::uint8_t(prof[k] / 9);
        r.at((8 + k) % 12, (8 + k) / 12) = prof[k];
    }
    CPairOf tiny(l, r);
    const CPoint2D line[2] = {{2, 1}, {6, 1}};
    const struct {
        const char* what;
        CPoint2D start;
        int rect[4];
        CPoint2D at;
        double score;
    } cases[] = {
        {"the whole copy wins", {0, 3}, {0, 0, 11, 2}, {3, 2}, 1.0},
        {"the start at the copy is not replaced", {3, 2}, {0, 0, 11, 2}, {3, 2}, 1.0},
        {"a negative start is the best when nothing else scores", {3, 3}, {20, 0, 22, 3}, {3, 3}, -1.0},
        {"nothing scored", {-5, 0}, {8, 0, 8, 2}, {-5, 0}, 0.0},
    };
    for (const auto& c : cases) {
        CPoint2D at = c.start;
        EXPECT_NEAR(tiny.pair.OutlineProfileCC(2, line, CPoint2D(2, 1), &at, c.rect), c.score, 1e-12) << c.what;
        EXPECT_EQ(at, c.at) << c.what << ": " << at.x << ", " << at.y;
    }
}

// Ground points from marked arcs: flag 0 nothing; 1 and -1 the shift of
// its corner points along the arc (first vertex left out); 2 and -2 the
// match of the region on its right or left side, every vertex mapped by
// the affine about the truncated centroid; a missing region -1.
TEST(EdgeVariants, MarkedArcsToGroundPoints)
{
    Scratch dir("qvarcmarked");
    CCwdGuard cwd(dir.Path());
    CBoxFiles bf(dir, false);
    CStereoPair sp;
    sp.SetImagePaths(bf.files.left, bf.files.right);
    ASSERT_EQ(sp.LoadPair(), 1);
    ASSERT_EQ(sp.ComputeBaseline(), 1);
    auto* set = new CGeomPolygon;
    set->m_nPolygons = 2;
    set->m_pPolygons.reset(new RegionPolygon[2]);
    set->m_pPolygons[0].m_ptCentroid = CPoint2D(150.7, 40.2);
    set->m_pPolygons[0].m_ptMatched = CPoint2D(138.0, 41.0);
    const double p0[8] = {0, 1, 0, 1, 0, 0, 0, 1};
    std::copy(p0, p0 + 8, set->m_pPolygons[0].m_dMatchParams);
    set->m_pPolygons[1].m_ptCentroid = CPoint2D(160.0, 50.0);
    set->m_pPolygons[1].m_ptMatched = CPoint2D(150.0, 50.0);
    const double p1[8] = {0, 1, 0.5, 2, 0, 0, 0, 1};
    std::copy(p1, p1 + 8, set->m_pPolygons[1].m_dMatchParams);
    sp.m_pLeftRegions.reset(set);
    const CPoint2D pts[3] = {{150, 40}, {151, 40}, {152, 42}};
    TopoArc arc = TopoArc::FromPoints(3, pts);
    arc.m_nLeft = 0;
    arc.m_nRight = 1;
    arc.m_ptCorner1 = CPoint2D(151, 40);
    arc.m_ptCorner2 = CPoint2D(139, 40);
    const auto expectPoints = [&](std::size_t first, const std::vector<CPoint2D>& lefts,
                                  const std::vector<CPoint2D>& rights) {
        ASSERT_EQ(sp.m_pGroundPts->GetCount(), int(first + lefts.size()));
        for (std::size_t i = 0; i < lefts.size(); ++i) {
            const CRec r = Rec(*sp.m_pGroundPts, int(first + i));
            CPoint3D P;
            ASSERT_EQ(sp.IntersectImagePoints(lefts[i], rights[i], sp.m_pLeftPhoto->m_image.GetHeader(),
                                              sp.m_pRightPhoto->m_image.GetHeader(), &P),
                      1);
            EXPECT_EQ(r.id, int(first + i));
            EXPECT_EQ(r.w, 0.0);
            EXPECT_EQ(r.x, P.x);
            EXPECT_EQ(r.z, P.z);
        }
    };
    sp.m_pGroundPts = std::make_unique<CTinPoints>();
    arc.m_bFlag = 0;
    EXPECT_EQ(sp.ArcMatchToGroundPoints(&arc), 0);
    EXPECT_EQ(sp.m_pGroundPts->GetCount(), 0);
    arc.m_bFlag = -1;
    EXPECT_EQ(sp.ArcMatchToGroundPoints(&arc), 1);
    expectPoints(0, {pts[1], pts[2]}, {{139, 40}, {140, 42}});
    // -2: the left side's region 0, centroid truncated to (150, 40), identity.
    arc.m_bFlag = -2;
    EXPECT_EQ(sp.ArcMatchToGroundPoints(&arc), 1);
    expectPoints(2, {pts[0], pts[1], pts[2]}, {{138, 41}, {139, 41}, {140, 43}});
    // 2: the right side's region 1: u = x - 160, v = y - 50, x' = 0.5 + 2 u.
    arc.m_bFlag = 2;
    EXPECT_EQ(sp.ArcMatchToGroundPoints(&arc), 1);
    std::vector<CPoint2D> r1;
    for (const CPoint2D& q : pts)
        r1.push_back(CPoint2D(0.5 + 2 * (q.x - 160) + 150, (q.y - 50) + 50));
    expectPoints(5, {pts[0], pts[1], pts[2]}, r1);
    arc.m_nRight = 7;
    EXPECT_EQ(sp.ArcMatchToGroundPoints(&arc), -1);
    // Every arc of a list: 2 + 3 points from the two marked ones.
    TopoArc a1 = TopoArc::FromPoints(3, pts), a2 = a1, a0 = a1;
    a1.m_bFlag = 1;
    a1.m_ptCorner2 = CPoint2D(-12, 0);
    a1.m_ptCorner1 = CPoint2D(0, 0);
    a2.m_bFlag = -2;
    a2.m_nLeft = 0;
    EXPECT_EQ(sp.AllArcsToGroundPoints({a0, a1, a2}), 1);
    EXPECT_EQ(sp.m_pGroundPts->GetCount(), 8 + 2 + 3);
}
