// Object and region matching: the Object and Regions commands on the test
// bed's normal pair with region files of known ground polygons (outline
// points against the polygons and the terrain, pairs against the test bed's
// projections), a DEM that places no cell refused; the candidate test's
// bounds as one table; the row-end
// statistics against a test-side computation; the strict row-end test; the
// region files' reading.
#include "photogrammetry/StereoPair.h"

#include "RegionBed.h"
#include "platform/Interaction.h"
#include "platform/PathName.h"
#include "platform/ScriptedInteraction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

using namespace qvtest;

namespace {

// The normal pair (1150 x 400) with six ground polygons painted on the
// terrain, each in its own band of rows of the left image, and the label
// images of both photos vectorised as "<stem>.vec" and "<stem>_obj.vec".
struct CPolygonBed {
    Scratch dir{"qv_polybed"};
    CTestNormalPair pair;
    std::vector<CGroundPolygon> polygons;
    std::unique_ptr<CTestBed> bed;
    std::string left, right;

    CPolygonBed()
    {
        CNormalPairOptions po;
        po.m_nRows = 400;
        const CTestBed plain;
        const CTestNormalPair geometry = plain.MakeNormalPair(po);
        // Rings of left raster positions: a rectangle, an L-shape, a slanted
        // quadrilateral, a hexagon, a wide rectangle and a notched block.
        using Ring = std::vector<std::pair<double, double>>;
        const std::vector<Ring> rings = {
            {{600, 20}, {640, 20}, {640, 55}, {600, 55}},
            {{700, 80}, {740, 80}, {740, 100}, {722, 100}, {722, 120}, {700, 120}},
            {{820, 150}, {860, 157}, {854, 190}, {815, 183}},
            {{640, 225}, {660, 218}, {680, 225}, {680, 250}, {660, 257}, {640, 250}},
            {{900, 285}, {950, 285}, {950, 310}, {900, 310}},
            {{760, 340}, {800, 340}, {800, 380}, {784, 380}, {784, 362}, {760, 362}},
        };
        CTestBedOptions o;
        for (std::size_t k = 0; k < rings.size(); ++k)
            o.m_scene.m_vPolygons.push_back(
                GroundPolygonUnder(plain.Scene(), geometry.m_left, rings[k], k % 2 ? 45.0 : -45.0));
        polygons = o.m_scene.m_vPolygons;
        bed = std::make_unique<CTestBed>(o);
        pair = bed->MakeNormalPair(po);
        left = dir.File("pl.lan");
        right = dir.File("pr.lan");
        const CTestScene& scene = bed->Scene();
        const int W = pair.Cols(), H = pair.Rows();
        EXPECT_TRUE(WriteLanBytes(left, RenderPhoto(scene, pair.m_left), W, H));
        EXPECT_TRUE(WriteLanBytes(right, RenderPhoto(scene, pair.m_right), W, H));
        EXPECT_TRUE(WriteTextFile(dir.File("pl.orn"), pair.m_left.OrientationText(left, "left")));
        EXPECT_TRUE(WriteTextFile(dir.File("pr.orn"), pair.m_right.OrientationText(right, "right")));
        for (const auto& [photo, stem] : {std::pair{&pair.m_left, std::string("pl")}, std::pair{&pair.m_right, std::string("pr")}}) {
            std::unique_ptr<CGeomPolygon> set = VectoriseLabels(RegionLabels(scene, *photo), W, H);
            EXPECT_EQ(set->WriteVec(dir.File(stem + ".vec")), 1);
            EXPECT_EQ(set->WriteVec(dir.File(stem + "_obj.vec")), 1);
        }
    }
    // Height over base and the ground pixel.
    double HeightOverBase() const
    {
        const CVec3& a = pair.m_left.m_C;
        const CVec3& b = pair.m_right.m_C;
        const double B = std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
        return (a.z - bed->Options().m_scene.m_dBaseHeight) / B;
    }
};

const CPolygonBed& PolygonBed()
{
    static const CPolygonBed s_bed;
    return s_bed;
}

// Checks every ground point against the nearest known polygon: within one
// ground pixel of its outline in plan and 1.5 (H/B) ground pixels of the
// terrain in height. The number of points each polygon got.
std::vector<int> CheckOutlinePoints(const CPolygonBed& pb, const CTinPoints& pts, int first, int count)
{
    const double gsd = pb.pair.m_left.m_dGroundPixel;
    const double zTol = 1.5 * pb.HeightOverBase() * gsd;
    std::vector<int> perPolygon(pb.polygons.size(), 0);
    for (int i = first; i < first + count; ++i) {
        const TinPoint t = *pts.GetPoint(i);
        const double X = t.x, Y = t.y, Z = t.z;
        std::size_t best = 0;
        double dBest = 1e300;
        for (std::size_t k = 0; k < pb.polygons.size(); ++k) {
            const double d = pb.polygons[k].BoundaryDistance(X, Y);
            if (d < dBest) {
                dBest = d;
                best = k;
            }
        }
        ++perPolygon[best];
        EXPECT_LE(dBest, gsd) << "point " << i << " polygon " << best;
        EXPECT_LE(std::fabs(Z - pb.bed->Scene().Height(X, Y)), zTol) << "point " << i << " polygon " << best;
    }
    return perPolygon;
}

} // namespace

// The object command: every polygon's outline on its fitted plane lies on
// the known ground polygon and the terrain; one pair per outline point, the
// projections of its ground point; every matched object gets class 1; the
// three outputs beside the left image.
TEST(ObjectMatching, KnownGroundPolygons)
{
    const CPolygonBed& pb = PolygonBed();
    CStereoPair sp;
    {
        qv::CScriptedUiGuard g;
        ExpectMatchInputs(g, pb.left, pb.right, "");
        ASSERT_EQ(sp.MatchObjects(), 1);
        EXPECT_TRUE(g->Failures().empty()) << ::testing::PrintToString(g->Failures());
    }
    ASSERT_TRUE(sp.m_pGroundPts);
    const int n = sp.m_pGroundPts->GetCount();
    const std::vector<int> per = CheckOutlinePoints(pb, *sp.m_pGroundPts, 0, n);
    // Every polygon's outline, all of its vertices.
    ASSERT_TRUE(sp.m_pLeftRegions);
    const CGeomPolygon& set = *sp.m_pLeftRegions;
    const std::vector<int> of = RegionOfLabel(set, int(pb.polygons.size()) + 1);
    int nVertices = 0;
    for (std::size_t k = 0; k < pb.polygons.size(); ++k) {
        const RegionPolygon& r = set.m_pPolygons[std::size_t(of[k + 1])];
        EXPECT_EQ(per[k], r.m_nVertices) << "polygon " << k;
        EXPECT_EQ(r.m_nClass, 1) << "polygon " << k;
        nVertices += r.m_nVertices;
    }
    EXPECT_EQ(n, nVertices);
    EXPECT_EQ(set.m_dCellSize, 0.07);
    EXPECT_EQ(sp.m_pRightRegions->m_dCellSize, 0.07);
    // The pairs: each ground point projected into both photos (full frame).
    ASSERT_EQ(sp.m_vecPairs.size(), std::size_t(n));
    for (int i = 0; i < n; ++i) {
        const TinPoint t = *sp.m_pGroundPts->GetPoint(i);
        const CVec3 P{t.x, t.y, t.z};
        double lc, lr, rc, rr;
        ASSERT_TRUE(pb.pair.m_left.GroundToPixel(P, &lc, &lr));
        ASSERT_TRUE(pb.pair.m_right.GroundToPixel(P, &rc, &rr));
        const CMatchPair& m = sp.m_vecPairs[std::size_t(i)];
        EXPECT_EQ(m.m_nId, -1);
        EXPECT_NEAR(m.m_ptLeft.x, lc, 1e-6);
        EXPECT_NEAR(m.m_ptLeft.y, lr, 1e-6);
        EXPECT_NEAR(m.m_ptRight.x, rc, 1e-6);
        EXPECT_NEAR(m.m_ptRight.y, rr, 1e-6);
        EXPECT_EQ(m.m_dScore, 0.0);
    }
    // The outputs.
    CTinPoints saved;
    EXPECT_EQ(saved.Load(pb.dir.File("pl_Obj_Match.pts")), 1);
    EXPECT_EQ(saved.GetCount(), n);
    std::vector<CMatchPair> pairs;
    EXPECT_EQ(CStereoPair::ReadMatchPairs(pb.dir.File("pl_MatchPair.txt"), &pairs), 1);
    EXPECT_EQ(pairs.size(), std::size_t(n));
    CGeomPolygon back;
    ASSERT_EQ(back.ReadVec(pb.dir.File("pl_Obj_Match.vec")), 1);
    EXPECT_EQ(back.m_pPolygons[std::size_t(of[1])].m_nClass, 1);
    EXPECT_FALSE(sp.m_pLeftPhoto);
}

// A DEM named whose cells cannot be placed (a LAN header of zero cell
// width): the objects' heights above it cannot be had, so the command ends
// with the message naming it, before the region files are read and with
// nothing written beside the images.
TEST(ObjectMatching, ADemThatPlacesNoCellIsRefusedBeforeAnythingIsRead)
{
    const CPolygonBed& pb = PolygonBed();
    Scratch dir("qv_obj_noplace");
    const std::string zero = dir.File("zero.lan");
    ASSERT_TRUE(WriteLanFloats(zero, std::vector<float>(4, 240.0f), 2, 2, 0.0, 100.0, 0.0, -2.0));
    const qvtest::FileStamps before = qvtest::StampFiles(pb.dir.Path());
    CStereoPair sp;
    {
        qv::CScriptedUiGuard g;
        g->ExpectDialog("Inputs for matching",
                        {{"Left Image:", pb.left}, {"Right Image:", pb.right}, {"DEM(As Approx):", zero}, {"Matched Points:", ""}});
        EXPECT_EQ(sp.MatchObjects(), -5);
        EXPECT_TRUE(g->Failures().empty()) << ::testing::PrintToString(g->Failures());
        EXPECT_EQ(g->Messages(), std::vector<std::string>{zero + " has no north-up map geometry (a zero or "
                                                                 "undefined cell size)!"});
    }
    EXPECT_FALSE(sp.m_pLeftRegions);
    const qvtest::FileStamps after = qvtest::StampFiles(pb.dir.Path());
    EXPECT_EQ(qvtest::ChangedFiles(before, after), std::vector<std::string>{});
    EXPECT_EQ(after.size(), before.size());
}

// The regions command: the same points into "RegionMatch_Pt.pts" in the
// working folder, no pairs; a second run appends to the collections.
TEST(ObjectMatching, RegionsCommand)
{
    const CPolygonBed& pb = PolygonBed();
    Scratch cwdDir("qvrm_cwd");
    CCwdGuard cwd(cwdDir.Path());
    CStereoPair sp;
    for (int run = 1; run <= 2; ++run) {
        qv::CScriptedUiGuard g;
        ExpectMatchInputs(g, pb.left, pb.right, "");
        ASSERT_EQ(sp.MatchRegions(), 1);
        EXPECT_TRUE(g->Failures().empty()) << ::testing::PrintToString(g->Failures());
    }
    ASSERT_TRUE(sp.m_pGroundPts);
    const int n = sp.m_pGroundPts->GetCount();
    ASSERT_EQ(n % 2, 0);
    CheckOutlinePoints(pb, *sp.m_pGroundPts, 0, n / 2);
    EXPECT_TRUE(sp.m_vecPairs.empty());
    CTinPoints saved;
    EXPECT_EQ(saved.Load(cwdDir.File("RegionMatch_Pt.pts")), 1);
    EXPECT_EQ(saved.GetCount(), n);
    // The region classes stay as read.
    for (int i = 0; i < sp.m_pLeftRegions->m_nPolygons; ++i)
        EXPECT_EQ(sp.m_pLeftRegions->m_pPolygons[std::size_t(i)].m_nClass, 0);
}

// A missing region file: "Read Regions Error!" and -5, the pair still
// loaded; an empty image path gives -1 from the reading.
TEST(ObjectMatching, MissingRegionFiles)
{
    const CPolygonBed& pb = PolygonBed();
    Scratch dir("qvrm_missing");
    // The images without region files beside them.
    const std::string left = dir.File("a.lan"), right = dir.File("b.lan");
    std::filesystem::copy_file(pb.left, left);
    std::filesystem::copy_file(pb.right, right);
    std::filesystem::copy_file(pb.dir.File("pl.orn"), dir.File("a.orn"));
    std::filesystem::copy_file(pb.dir.File("pr.orn"), dir.File("b.orn"));
    std::filesystem::copy_file(pb.dir.File("pl_obj.vec"), dir.File("a_obj.vec"));
    CStereoPair sp;
    {
        qv::CScriptedUiGuard g;
        ExpectMatchInputs(g, left, right, "");
        g->ExpectMessage("Read Regions Error!");
        EXPECT_EQ(sp.MatchObjects(), -5);
        EXPECT_TRUE(g->Failures().empty()) << ::testing::PrintToString(g->Failures());
    }
    EXPECT_TRUE(sp.m_pLeftPhoto);
    // The left set was read (and replaced), the right one not.
    EXPECT_TRUE(sp.m_pLeftRegions);
    EXPECT_FALSE(sp.m_pRightRegions);
    CStereoPair empty;
    EXPECT_EQ(empty.ReadRegionFiles(".vec"), -1);
}

// Every read starts from empty sets: reading the files again gives the same
// arcs and fresh match states; the region-match file of the left image
// sets its regions to state 4.
TEST(ObjectMatching, RegionFilesReadAgain)
{
    const CPolygonBed& pb = PolygonBed();
    CStereoPair sp;
    sp.SetImagePaths(pb.left, pb.right);
    ASSERT_EQ(sp.ReadRegionFiles(".vec"), 1);
    const std::size_t nArcs = sp.m_pLeftRegions->m_arcs.size();
    sp.m_pLeftRegions->BuildScanIndex(true);
    sp.m_pLeftRegions->m_pPolygons[1].m_nMatchState = 4;
    sp.m_pLeftRegions->m_pPolygons[1].m_ptMatched = CPoint2D(1.0, 2.0);
    ASSERT_EQ(sp.ReadRegionFiles(".vec"), 1);
    EXPECT_EQ(sp.m_pLeftRegions->m_arcs.size(), nArcs);
    EXPECT_FALSE(sp.m_pLeftRegions->m_pPolyScan);
    EXPECT_EQ(sp.m_pLeftRegions->m_pPolygons[1].m_nMatchState, 0);
    // A region-match file beside the left image.
    RegionPolygon& r = sp.m_pLeftRegions->m_pPolygons[2];
    r.m_nMatchState = 5;
    r.m_ptMatched = CPoint2D(r.m_ptCentroid.x - 460.0, r.m_ptCentroid.y);
    r.m_dMatchScore = 0.875;
    const CPoint2D matched = r.m_ptMatched;
    const std::string strMatch = qv::CutAtLastDotInName(pb.left) + "_MatchRegion.txt";
    ASSERT_EQ(CStereoPair::WriteRegionMatches(strMatch, sp.m_pLeftRegions->m_nPolygons, sp.m_pLeftRegions->m_pPolygons.get()),
              1);
    ASSERT_EQ(sp.ReadRegionFiles(".vec"), 1);
    std::filesystem::remove(strMatch);
    const RegionPolygon& back = sp.m_pLeftRegions->m_pPolygons[2];
    EXPECT_EQ(back.m_nMatchState, 4);
    EXPECT_NEAR(back.m_ptMatched.x, matched.x, 1e-6);
    EXPECT_EQ(back.m_dMatchScore, 0.875);
    EXPECT_EQ(sp.m_pLeftRegions->m_pPolygons[1].m_nMatchState, 0);
}

// The region-match file is read a line a region: a line with values after
// its eighth transform value leaves the next line whole; a line naming no
// region of the left set ends the reading, which the command is told of,
// and the lines before it stay read.
TEST(ObjectMatching, RegionMatchFileReadALineARegion)
{
    const CPolygonBed& pb = PolygonBed();
    CStereoPair sp;
    sp.SetImagePaths(pb.left, pb.right);
    ASSERT_EQ(sp.ReadRegionFiles(".vec"), 1);
    ASSERT_GE(sp.m_pLeftRegions->m_nPolygons, 3);
    for (int i = 0; i < 3; ++i) {
        RegionPolygon& r = sp.m_pLeftRegions->m_pPolygons[std::size_t(i)];
        r.m_nMatchState = 5;
        r.m_ptMatched = CPoint2D(r.m_ptCentroid.x - 460.0 - i, r.m_ptCentroid.y);
        r.m_dMatchScore = 0.5 + 0.125 * i;
    }
    const std::string strMatch = qv::CutAtLastDotInName(pb.left) + "_MatchRegion.txt";
    ASSERT_EQ(CStereoPair::WriteRegionMatches(strMatch, 3, sp.m_pLeftRegions->m_pPolygons.get()), 1);
    std::vector<std::string> lines;
    {
        const std::string text = ReadAllText(strMatch);
        for (std::size_t b = 0, e; (e = text.find('\n', b)) != std::string::npos; b = e + 1)
            lines.push_back(text.substr(b, e - b));
    }
    ASSERT_EQ(lines.size(), 3u);
    const std::string stopLine = "99, 1.000000, 2.000000, 3.000000, 4.000000, 0.500000 1, 0, 0, 1, 0, 0, 0, 0";
    WriteAllText(strMatch, lines[0] + ", 7.5, 8.5\n" + lines[2] + "\n" + stopLine + "\n" + lines[1] + "\n");
    {
        qv::CScriptedUiGuard g;
        ASSERT_EQ(sp.ReadRegionFiles(".vec"), 1);
        EXPECT_EQ(g->Messages(), std::vector<std::string>{"Reading " + strMatch + " stopped at line 3, which is not "
                                                          "a region match of the left regions: \"" + stopLine +
                                                          "\". The region matches before it were read; the rest of "
                                                          "the file was not."});
        for (const qv::ShownEvent& e : g->EventsOf("message"))
            EXPECT_EQ(e.type & qv::MB_ICONMASK, qv::MB_ICONEXCLAMATION);
    }
    std::filesystem::remove(strMatch);
    const RegionPolygon* p = sp.m_pLeftRegions->m_pPolygons.get();
    EXPECT_EQ(p[0].m_nMatchState, 4);
    EXPECT_EQ(p[0].m_dMatchScore, 0.5);
    EXPECT_EQ(p[1].m_nMatchState, 0);
    EXPECT_EQ(p[2].m_nMatchState, 4);
    EXPECT_EQ(p[2].m_dMatchScore, 0.75);
    EXPECT_NEAR(p[2].m_ptMatched.x, p[2].m_ptCentroid.x - 462.0, 1e-6);
}

// The candidate test's bounds: overlap ratio 0.7 passes, relative height
// and width differences up to 1 - 0.7 (0.30000000000000004) pass, area and
// perimeter differences up to 0.3; anything not a number fails; a region
// crossing the row twice is listed twice; a row outside the table gives -1.
TEST(ObjectMatching, CandidateTestTable)
{
    struct Ext {
        double x0, y0, x1, y1, area, perimeter;
    };
    struct Case {
        const char* name;
        Ext left, right;
        bool pass;
    };
    const Ext L{0, 10, 20, 19, 100, 40};
    const std::vector<Case> cases = {
        {"identical", L, L, true},
        {"overlap ratio 0.7", L, {0, 13, 20, 22, 100, 40}, true},
        {"overlap ratio 0.6", L, {0, 14, 20, 23, 100, 40}, false},
        {"height 0.3 larger", {0, 10, 20, 20, 100, 40}, {0, 10, 20, 23, 100, 40}, true},
        {"height 0.31 larger", {0, 10, 20, 20, 100, 40}, {0, 10, 20, 23.1, 100, 40}, false},
        {"height 1 - 0.7 in doubles", {0, 0, 20, 1, 100, 40}, {0, 0, 20, 1.3, 100, 40}, true},
        {"width 0.3 smaller", L, {0, 10, 14, 19, 100, 40}, true},
        {"width 0.31 smaller", L, {0, 10, 13.8, 19, 100, 40}, false},
        {"area 0.3 larger", L, {0, 10, 20, 19, 130, 40}, true},
        {"area 0.3 smaller", L, {0, 10, 20, 19, 70, 40}, true},
        {"area 0.301 larger", L, {0, 10, 20, 19, 130.1, 40}, false},
        {"area 1 - 0.7 in doubles", {0, 10, 20, 19, 1, 40}, {0, 10, 20, 19, 1.3, 40}, false},
        {"perimeter 0.3 larger", L, {0, 10, 20, 19, 100, 52}, true},
        {"perimeter 0.31 larger", L, {0, 10, 20, 19, 100, 52.4}, false},
        {"left of zero height", {0, 10, 20, 10, 100, 40}, {0, 10, 20, 10, 100, 40}, false},
        {"left of zero area", {0, 10, 20, 19, 0, 40}, {0, 10, 20, 19, 0, 40}, false},
        {"left of zero perimeter", {0, 10, 20, 19, 100, 0}, {0, 10, 20, 19, 100, 0}, false},
    };
    auto setOf = [](const std::vector<Ext>& regions, const std::vector<int>& rowLines) {
        auto set = std::make_unique<CGeomPolygon>();
        set->m_nPolygons = int(regions.size());
        set->m_pPolygons.reset(new RegionPolygon[regions.size()]);
        for (std::size_t i = 0; i < regions.size(); ++i) {
            RegionPolygon& r = set->m_pPolygons[i];
            r.m_nId = int(i);
            r.m_rcExtent = DRect(regions[i].x0, regions[i].y0, regions[i].x1, regions[i].y1);
            r.m_dArea = regions[i].area;
            r.m_dPerimeter = regions[i].perimeter;
            r.m_ptCentroid = CPoint2D((regions[i].x0 + regions[i].x1) / 2, 15.5);
        }
        // A row table of rows 0 .. 39; row 15 lists the lines given.
        set->m_rcExtent = DRect(0, 0, 40, 39);
        set->m_nRowScanCount = 40;
        set->m_pRowScan.reset(new std::vector<ScanLine>[40]);
        for (const int idx : rowLines) {
            ScanLine line;
            line.m_nIndex = idx;
            line.m_dY = 15;
            line.m_xs = {0.0, 20.0};
            set->m_pRowScan[15].push_back(line);
        }
        return set;
    };
    CStereoPair sp;
    for (const Case& c : cases) {
        const auto right = setOf({c.right}, {0});
        RegionPolygon left;
        left.m_rcExtent = DRect(c.left.x0, c.left.y0, c.left.x1, c.left.y1);
        left.m_dArea = c.left.area;
        left.m_dPerimeter = c.left.perimeter;
        left.m_ptCentroid = CPoint2D(10.0, 15.5);
        std::vector<int> out;
        EXPECT_EQ(sp.FindRegionCandidates(&left, right.get(), &out), 1) << c.name;
        EXPECT_EQ(out, c.pass ? std::vector<int>{0} : std::vector<int>{}) << c.name;
    }
    // Listed twice on the row, in the row's order; another that fails between.
    const auto right = setOf({L, {0, 10, 60, 19, 100, 40}}, {0, 1, 0});
    RegionPolygon left;
    left.m_rcExtent = DRect(L.x0, L.y0, L.x1, L.y1);
    left.m_dArea = L.area;
    left.m_dPerimeter = L.perimeter;
    left.m_ptCentroid = CPoint2D(10.0, 15.9);
    std::vector<int> out;
    EXPECT_EQ(sp.FindRegionCandidates(&left, right.get(), &out), 1);
    EXPECT_EQ(out, (std::vector<int>{0, 0}));
    // Rows with nothing, or outside the table.
    for (const double y : {14.0, -3.0, 40.0, 1e300}) {
        left.m_ptCentroid.y = y;
        out.clear();
        EXPECT_EQ(sp.FindRegionCandidates(&left, right.get(), &out), -1) << y;
        EXPECT_TRUE(out.empty());
    }
}

// The row-end statistics against the test's own sums, over the rows both
// regions hold (rows without crossings on either side left out); equal
// differences (deviation 0) keep no row end; fewer than two common rows:
// -1, and the pair yields nothing.
TEST(ObjectMatching, RowEndStatisticsAndStrictTest)
{
    // Left: a ragged region; right: the same rows shifted by a per-row amount.
    const int W = 120, H = 60;
    std::vector<std::int32_t> ll(std::size_t(W) * H, 0), rl(std::size_t(W) * H, 0);
    std::vector<std::pair<int, int>> lRows, rRows;   // per row 10 .. 39: first and last+1 columns
    for (int y = 10; y < 40; ++y) {
        const int a = 20 + (y * 7) % 5, b = 60 + (y * 3) % 4;
        const int sa = 12 + (y % 3), sb = 12 + (y % 2);
        for (int x = a; x < b; ++x)
            ll[std::size_t(y) * W + std::size_t(x)] = 1;
        // The right region starts two rows lower.
        if (y >= 12)
            for (int x = a - sa; x < b - sb; ++x)
                rl[std::size_t(y) * W + std::size_t(x)] = 1;
        lRows.emplace_back(a, b);
        rRows.emplace_back(y >= 12 ? a - sa : -1, b - sb);
    }
    auto lset = VectoriseLabels(ll, W, H);
    auto rset = VectoriseLabels(rl, W, H);
    lset->BuildScanIndex(true);
    rset->BuildScanIndex(true);
    const int li = RegionOfLabel(*lset, 2)[1], ri = RegionOfLabel(*rset, 2)[1];
    const RegionPolygon& L = lset->m_pPolygons[std::size_t(li)];
    const RegionPolygon& R = rset->m_pPolygons[std::size_t(ri)];
    CStereoPair sp;
    RowEndDisparityStats st;
    ASSERT_EQ(sp.RegionRowDisparityStats(&L, &lset->m_pPolyScan[std::size_t(li)], &R, &rset->m_pPolyScan[std::size_t(ri)],
                                         &st),
              1);
    long double s1 = 0, s2 = 0, q1 = 0, q2 = 0;
    int n = 0;
    for (int y = 12; y < 40; ++y) {
        const double dl = rRows[std::size_t(y - 10)].first - lRows[std::size_t(y - 10)].first;
        const double dr = rRows[std::size_t(y - 10)].second - lRows[std::size_t(y - 10)].second;
        s1 += dl, q1 += dl * dl, s2 += dr, q2 += dr * dr;
        ++n;
    }
    auto sd = [](long double s, long double q, int k) { return std::sqrt(double((q - s * s / k) / (k - 1))); };
    EXPECT_NEAR(st.meanLeft, double(s1 / n), 1e-12);
    EXPECT_NEAR(st.sdLeft, sd(s1, q1, n), 1e-12);
    EXPECT_NEAR(st.meanRight, double(s2 / n), 1e-12);
    EXPECT_NEAR(st.sdRight, sd(s2, q2, n), 1e-12);
    EXPECT_NEAR(st.meanBoth, double((s1 + s2) / (2 * n)), 1e-12);
    EXPECT_NEAR(st.sdBoth, sd(s1 + s2, q1 + q2, 2 * n), 1e-12);
    EXPECT_NEAR(sp.RegionRowDisparitySpread(&L, &lset->m_pPolyScan[std::size_t(li)], &R, &rset->m_pPolyScan[std::size_t(ri)]),
                st.sdBoth, 0.0);

    // The strict test: with every difference equal to its mean and a
    // deviation of 0, no row end is kept (photos loaded so that points could
    // be made).
    CBytes img = Texture(W, H, 1);
    CPairOf pp(img, img);
    MakeNadir(*pp.left, 1000.0, 2000.0, 900.0, 153.0, 1.0, 60.0, 30.0);
    MakeNadir(*pp.right, 1010.0, 2000.0, 900.0, 153.0, 1.0, 60.0, 30.0);
    pp.pair.ComputeBaseline();
    RowEndDisparityStats equal;
    equal.meanLeft = -12.0;
    equal.meanRight = -12.0;
    std::vector<std::int32_t> shifted(std::size_t(W) * H, 0);
    for (int y = 10; y < 40; ++y)
        for (int x = lRows[std::size_t(y - 10)].first - 12; x < lRows[std::size_t(y - 10)].second - 12; ++x)
            shifted[std::size_t(y) * W + std::size_t(x)] = 1;
    auto sset = VectoriseLabels(shifted, W, H);
    sset->BuildScanIndex(true);
    const int si = RegionOfLabel(*sset, 2)[1];
    ASSERT_EQ(pp.pair.RegionRowDisparityStats(&L, &lset->m_pPolyScan[std::size_t(li)], &sset->m_pPolygons[std::size_t(si)],
                                              &sset->m_pPolyScan[std::size_t(si)], &equal),
              1);
    EXPECT_EQ(equal.sdLeft, 0.0);
    EXPECT_EQ(equal.meanLeft, -12.0);
    ASSERT_EQ(pp.pair.RasterRowsToGroundPoints(&L, &lset->m_pPolyScan[std::size_t(li)], &sset->m_pPolygons[std::size_t(si)],
                                               &sset->m_pPolyScan[std::size_t(si)], &equal, false),
              1);
    ASSERT_TRUE(pp.pair.m_pGroundPts);
    EXPECT_EQ(pp.pair.m_pGroundPts->GetCount(), 0);
    // The ragged pair keeps the ends within one deviation, and makes points.
    ASSERT_EQ(pp.pair.RasterRowsToGroundPoints(&L, &lset->m_pPolyScan[std::size_t(li)], &R,
                                               &rset->m_pPolyScan[std::size_t(ri)], &st, false),
              1);
    int nWant = 0;
    for (int y = 12; y < 40; ++y) {
        const double dl = rRows[std::size_t(y - 10)].first - lRows[std::size_t(y - 10)].first;
        const double dr = rRows[std::size_t(y - 10)].second - lRows[std::size_t(y - 10)].second;
        nWant += std::fabs(dl - st.meanLeft) < st.sdLeft;
        nWant += std::fabs(dr - st.meanRight) < st.sdRight;
    }
    EXPECT_EQ(pp.pair.m_pGroundPts->GetCount(), nWant);

    // One common row: no statistics, and the pair yields nothing.
    std::vector<std::int32_t> one(std::size_t(W) * H, 0);
    for (int x = 30; x < 50; ++x)
        one[std::size_t(39) * W + std::size_t(x)] = 1;
    auto oset = VectoriseLabels(one, W, H);
    oset->BuildScanIndex(true);
    const int oi = RegionOfLabel(*oset, 2)[1];
    RowEndDisparityStats untouched;
    untouched.meanLeft = 7.0;
    EXPECT_EQ(sp.RegionRowDisparityStats(&L, &lset->m_pPolyScan[std::size_t(li)], &oset->m_pPolygons[std::size_t(oi)],
                                         &oset->m_pPolyScan[std::size_t(oi)], &untouched),
              -1);
    EXPECT_EQ(untouched.meanLeft, 7.0);
    pp.pair.m_pGroundPts->Truncate(0);
    int nv = -1, first = -1;
    EXPECT_EQ(pp.pair.MatchRegionPair(lset.get(), li, oset.get(), oi, &nv, &first), 0);
    EXPECT_EQ(pp.pair.m_pGroundPts->GetCount(), 0);
    EXPECT_EQ(nv, 0);
    EXPECT_EQ(first, 0);
}

// A left region's outline on a given plane: one ground point per vertex of
// every ring, on the plane, projecting back through the test bed's own
// photo model onto the vertices; the region is found by its id, the other
// arguments play no part.
TEST(ObjectMatching, OutlineOnAPlane)
{
    const CPolygonBed& pb = PolygonBed();
    CStereoPair sp;
    // A tilted plane 6 m above the base height under the left camera.
    const CVec3& C = pb.pair.m_left.m_C;
    const double plane[3] = {0.04, -0.03, pb.bed->Options().m_scene.m_dBaseHeight + 6.0 - 0.04 * C.x + 0.03 * C.y};
    RegionPolygon none;
    none.m_nId = 0;
    EXPECT_EQ(sp.PolygonToGroundPoints(&none, nullptr, nullptr, nullptr, plane), -1);   // no set, no photo
    ASSERT_EQ(sp.SetImagePaths(pb.left, pb.right), 1);
    ASSERT_EQ(sp.LoadPair(), 1);
    ASSERT_EQ(sp.ReadRegionFiles(".vec"), 1);
    CGeomPolygon& set = *sp.m_pLeftRegions;
    none.m_nId = set.m_nPolygons;
    EXPECT_EQ(sp.PolygonToGroundPoints(&none, nullptr, nullptr, nullptr, plane), -1);
    const CPixelPoint o = sp.m_pLeftPhoto->m_ptOrigin;
    int nChecked = 0;
    for (int i = 0; i < set.m_nPolygons; ++i) {
        const RegionPolygon& r = set.m_pPolygons[std::size_t(i)];
        // The six polygons (the background spans the whole image).
        if (r.m_rcExtent.m_dX1 - r.m_rcExtent.m_dX0 > 100.0)
            continue;
        SCOPED_TRACE(i);
        int nTotal = 0;
        CPoint2D* pv = nullptr;
        set.GetPolygonVertices(i, &nTotal, &pv);
        std::unique_ptr<CPoint2D[]> vertices(pv);
        ASSERT_GT(nTotal, 3);
        const int first = sp.m_pGroundPts ? sp.m_pGroundPts->GetCount() : 0;
        // A copy of the region record: found by its id, not by address.
        const RegionPolygon copy = r;
        ASSERT_EQ(sp.PolygonToGroundPoints(&copy, nullptr, &none, nullptr, plane), nTotal);
        for (int k = 0; k < nTotal; ++k) {
            const TinPoint t = *sp.m_pGroundPts->GetPoint(first + k);
            EXPECT_EQ(+t.id, first + k);
            EXPECT_NEAR(t.z, plane[0] * t.x + plane[1] * t.y + plane[2], 1e-9 * std::fabs(t.z));
            double col, row;
            ASSERT_TRUE(pb.pair.m_left.GroundToPixel(CVec3{t.x, t.y, t.z}, &col, &row));
            EXPECT_NEAR(col, pv[k].x + o.x, 1e-6);
            EXPECT_NEAR(row, pv[k].y + o.y, 1e-6);
        }
        ++nChecked;
    }
    EXPECT_EQ(nChecked, 6);
}

// The stubs of the dynamic-programming and region families.
TEST(ObjectMatching, Stubs)
{
    EXPECT_EQ(CStereoPair::DPStub(), 1);
    EXPECT_EQ(CStereoPair::RegionStub(nullptr, nullptr, 0), 1);
}
