// Multi-scale matching: the command on a tiled region pair with control
// pairs made from the truth (5 % outliers of 15 px): outliers removed,
// regions matched at their disparities, one level file per level that
// matched; the level loop when nothing matches; seeded regions keeping
// their seeds; the least-squares refinement of regular regions in the
// region loop.
#include "photogrammetry/StereoPair.h"

#include "RegionBed.h"
#include "platform/CLocale.h"
#include "platform/PathName.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <tuple>
#include <filesystem>
#include <map>
#include <random>
#include <set>

using namespace qvtest;

namespace {

CRegionPairOptions TiledOptions()
{
    CRegionPairOptions o;
    o.m_bTiled = true;
    o.m_nCols = 720;
    o.m_nRows = 280;
    o.m_nCell = 40;
    o.m_nBlobs = 12;
    o.m_nBackgroundDisparity = 12;
    o.m_dWave = 5.0;
    o.m_nSeed = 4;
    return o;
}

// One control pair of the test: left, right, whether it is an outlier.
struct CControlPair {
    CPoint2D left, right;
    int label = 0;
    bool outlier = false;
};

// Points half a pixel into a column on whole rows, inside cells (never on
// a blob or next to another label), up to 9 per cell; 5 % shifted by 15 px.
std::vector<CControlPair> MakeControl(const CRegionPair& p, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> ux(2, p.m_nCols - 3), uy(2, p.m_nRows - 3), count(0, 9);
    std::vector<int> want(std::size_t(p.Regions()));
    for (int& n : want)
        n = count(rng);
    std::vector<CControlPair> out;
    for (int tries = 0; tries < 200000; ++tries) {
        const int x = ux(rng), y = uy(rng);
        const int lab = p.Label(x, y);
        if (p.m_vShape[std::size_t(lab)] != SHAPE_CELL || want[std::size_t(lab)] == 0)
            continue;
        bool clear = true;
        for (int i = -1; i <= 1 && clear; ++i)
            for (int j = -1; j <= 1 && clear; ++j)
                clear = p.Label(x + j, y + i) == lab;
        if (!clear)
            continue;
        --want[std::size_t(lab)];
        const double d = p.m_vDisparity[std::size_t(lab)];
        out.push_back({CPoint2D(x + 0.5, y), CPoint2D(x + 0.5 - d, y), lab, false});
    }
    // Every twentieth pair, in a shuffled order, is an outlier.
    std::vector<std::size_t> order(out.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::shuffle(order.begin(), order.end(), rng);
    for (std::size_t k = 0; k < order.size() / 20; ++k) {
        CControlPair& c = out[order[k]];
        c.outlier = true;
        c.right.x -= 15.0;
    }
    return out;
}

std::string ControlText(const std::vector<CControlPair>& pairs)
{
    std::string s;
    for (std::size_t i = 0; i < pairs.size(); ++i)
        s += qv::FormatC("%d, %f, %f, %f, %f, %f\n", int(i), pairs[i].left.y, pairs[i].left.x, pairs[i].right.y,
                         pairs[i].right.x, 0.8);
    return s;
}

} // namespace

// The command: outliers removed where a region holds at least 3 pairs and
// one outlier (and 95 % of all), regions inside the margins matched at
// their disparities (95 %), the small blobs by their neighbours in a later
// level, one level file per level that matched, the pair file named from
// the file title after the last '/' or '\' in the working folder.
TEST(MultiScale, CommandOnATiledPair)
{
    Scratch dir("qvms");
    const CRegionPair p = MakeRegionPair(TiledOptions());
    // A file name holding a backslash: the title is the text after it.
    const CRegionPairFiles f = WriteRegionPair(p, dir, "ms\\tiled");
    const std::vector<CControlPair> control = MakeControl(p, 8);
    const std::string stem = qv::CutAtLastDotInName(f.left);
    WriteAllText(stem + "_FtPointPair.txt", ControlText(control));
    Scratch cwdDir("qvms_cwd");
    CCwdGuard cwd(cwdDir.Path());
    CStereoPair sp;
    {
        qv::CScriptedUiGuard g;
        ExpectMatchInputs(g, f.left, f.right, "");
        g->ExpectValue("Please input a value.", "-10");
        ASSERT_EQ(sp.MatchMultiScale(), 1);
        EXPECT_TRUE(g->Failures().empty()) << ::testing::PrintToString(g->Failures());
    }
    EXPECT_TRUE(sp.m_bMultiScale);
    EXPECT_EQ(sp.m_dMatchThresh, 0.75);
    EXPECT_EQ(sp.m_nSearchRange, 10);

    // The control pairs that stayed come first in the pairs.
    std::set<std::pair<double, double>> kept;
    for (const CMatchPair& m : sp.m_vecPairs)
        if (m.m_dScore == 0.8)
            kept.insert({m.m_ptLeft.x * 1e6 + m.m_ptLeft.y, m.m_ptRight.x});
    std::map<int, int> perLabel, outliersPerLabel;
    for (const CControlPair& c : control) {
        ++perLabel[c.label];
        outliersPerLabel[c.label] += c.outlier;
    }
    int nOutliers = 0, nRemoved = 0, nMust = 0;
    for (const CControlPair& c : control) {
        const bool bKept = kept.count({c.left.x * 1e6 + c.left.y, c.right.x}) > 0;
        if (!c.outlier)
            continue;
        ++nOutliers;
        nRemoved += !bKept;
        if (perLabel[c.label] >= 3 && outliersPerLabel[c.label] == 1) {
            ++nMust;
            EXPECT_FALSE(bKept) << "outlier at " << c.left.x << ", " << c.left.y;
        }
    }
    ASSERT_GT(nOutliers, 10);
    EXPECT_GT(nMust, nOutliers / 2);
    EXPECT_GE(nRemoved * 100, nOutliers * 95);

    // Regions inside the margins at their disparities.
    ASSERT_TRUE(sp.m_pLeftRegions);
    const CGeomPolygon& set = *sp.m_pLeftRegions;
    const std::vector<int> regionOf = RegionOfLabel(set, p.Regions());
    int nEligible = 0, nRight = 0, nBlobs = 0;
    for (int lab = 1; lab < p.Regions(); ++lab) {
        const RegionPolygon& r = set.m_pPolygons[std::size_t(regionOf[std::size_t(lab)])];
        if (r.m_ptCentroid.x < 100 || r.m_ptCentroid.x > p.m_nCols - 100)
            continue;
        ++nEligible;
        const bool ok = r.m_nMatchState >= 4
                        && r.m_ptMatched == CPoint2D(std::trunc(r.m_ptCentroid.x) - p.m_vDisparity[std::size_t(lab)],
                                                     std::trunc(r.m_ptCentroid.y));
        nRight += ok;
        if (p.m_vShape[std::size_t(lab)] == SHAPE_BLOB) {
            ++nBlobs;
            EXPECT_TRUE(ok) << "blob " << lab;
        }
    }
    EXPECT_GT(nBlobs, 3);
    EXPECT_GE(nRight * 100, nEligible * 95) << nRight << " of " << nEligible;

    // Level files: L0, then one per later level that matched.
    ASSERT_TRUE(std::filesystem::exists(stem + "_MatchRegion_L0.txt"));
    int nLevels = 1;
    while (std::filesystem::exists(stem + "_MatchRegion_L" + std::to_string(nLevels) + ".txt"))
        ++nLevels;
    EXPECT_GE(nLevels, 2);
    for (int k = 1; k < nLevels; ++k)
        EXPECT_NE(ReadAllText(stem + "_MatchRegion_L" + std::to_string(k) + ".txt"),
                  ReadAllText(stem + "_MatchRegion_L" + std::to_string(k - 1) + ".txt"))
            << "level " << k;
    // The outputs.
    EXPECT_TRUE(std::filesystem::exists(cwdDir.File("tiled_l_MultiScale.txt")));
    EXPECT_EQ(sp.m_strMatchedPoints, stem + "_MultiScale.pts");
    EXPECT_TRUE(std::filesystem::exists(stem + "_MultiScale.pts"));
    std::vector<CMatchPair> pairs;
    ASSERT_EQ(CStereoPair::ReadMatchPairs(cwdDir.File("tiled_l_MultiScale.txt"), &pairs), 1);
    EXPECT_EQ(pairs.size(), sp.m_vecPairs.size());
    EXPECT_FALSE(sp.m_pLeftPhoto);
}

// The offset dialog cancelled: 0, nothing read, the pair still loaded.
TEST(MultiScale, OffsetCancelled)
{
    Scratch dir("qvms_cancel");
    CRegionPairOptions o = TiledOptions();
    o.m_nCols = 200;
    o.m_nRows = 80;
    const CRegionPair p = MakeRegionPair(o);
    const CRegionPairFiles f = WriteRegionPair(p, dir);
    CStereoPair sp;
    qv::CScriptedUiGuard g;
    ExpectMatchInputs(g, f.left, f.right, "");
    g->ExpectValue("Please input a value.", "-10", qv::IDCANCEL);
    EXPECT_EQ(sp.MatchMultiScale(), 0);
    EXPECT_TRUE(g->Failures().empty()) << ::testing::PrintToString(g->Failures());
    EXPECT_TRUE(sp.m_pLeftPhoto);
    EXPECT_FALSE(sp.m_pLeftRegions);
}

// A right image unrelated to the left: level 0 matches nothing; regions
// seeded by control pairs keep their seeds; level 1 matches nothing, so
// only the level 0 file is written (holding the seeded regions alone, or
// no line without seeds).
TEST(MultiScale, NothingMatches)
{
    CRegionPairOptions o = TiledOptions();
    o.m_nCols = 400;
    o.m_nBlobs = 0;
    CRegionPair p = MakeRegionPair(o);
    p.m_vRight = Texture(p.m_nCols, p.m_nRows, 77).px;
    for (const bool bSeeds : {false, true}) {
        Scratch dir(bSeeds ? "qvms_seeds" : "qvms_none");
        CRegionSearchPair s(p);
        s.pair.m_strLeftImage = dir.File("none.lan");
        // Small regions can meet 0.2 by chance on unrelated texture.
        s.pair.m_dMatchThresh = 0.5;
        s.pair.m_nSearchRange = 55;
        std::vector<int> seeded;
        if (bSeeds) {
            CTinPoints left, right;
            for (const int lab : {5, 9, 14}) {
                const RegionPolygon& r = s.Region(lab);
                const TinPoint a{left.GetCount(), std::trunc(r.m_ptCentroid.x) + 0.5, std::trunc(r.m_ptCentroid.y), 0, 0};
                const TinPoint b{right.GetCount(), a.x - 7.0, a.y, 0, 0};
                left.AddPoint(&a);
                right.AddPoint(&b);
                seeded.push_back(r.m_nId);
            }
            left.UpdateExtent();
            left.BuildGridIndex(5);
            ASSERT_EQ(s.pair.EstimateRegionDisparityAverage(s.pair.m_pLeftRegions.get(), &left, &right, true, false), 1);
        }
        ASSERT_EQ(s.pair.MatchScaleLevels(-10), 1);
        const CGeomPolygon& set = *s.pair.m_pLeftRegions;
        int nLines = 0;
        for (int i = 0; i < set.m_nPolygons; ++i) {
            const RegionPolygon& r = set.m_pPolygons[std::size_t(i)];
            const bool bSeeded = std::find(seeded.begin(), seeded.end(), i) != seeded.end();
            EXPECT_EQ(r.m_nMatchState, bSeeded ? 1 : 0) << i;
            if (bSeeded) {
                EXPECT_EQ(r.m_ptMatched, CPoint2D(r.m_ptCentroid.x - 7.0, r.m_ptCentroid.y));
            }
            nLines += r.m_nMatchState != 0;
        }
        const std::string text = ReadAllText(dir.File("none_MatchRegion_L0.txt"));
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), nLines);
        EXPECT_FALSE(std::filesystem::exists(dir.File("none_MatchRegion_L1.txt")));
        EXPECT_TRUE(s.pair.m_vecPairs.empty());
    }
}

// The region loop's least-squares refinement of regular regions: textured
// rectangles converge (state 5, the shift in the matched position, the
// transform's shifts 0, outline pairs of the first ring by the transform);
// a rectangle in a flat patch cannot be refined and keeps the search's
// position in state 4, without outline pairs; regions of class 0 are not
// refined.
TEST(MultiScale, LeastSquaresRefinementOfRegularRegions)
{
    CRegionPairOptions o;
    o.m_nCols = 640;
    o.m_nRows = 240;
    o.m_nMinSize = 20;
    o.m_nMinDisparity = 2;
    CRegionPair p = MakeRegionPair(o);
    // The first rectangle inside the margins becomes a flat patch in the
    // left image, and the right image flat over every shift the search
    // may try on its rows.
    int flat = 0;
    for (int lab = 1; lab < p.Regions() && flat == 0; ++lab) {
        if (p.m_vShape[std::size_t(lab)] != SHAPE_RECTANGLE)
            continue;
        int x0 = p.m_nCols, x1 = 0, y0 = p.m_nRows, y1 = 0;
        for (int y = 0; y < p.m_nRows; ++y)
            for (int x = 0; x < p.m_nCols; ++x)
                if (p.Label(x, y) == lab)
                    x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
        if (x0 < 170 || x1 > p.m_nCols - 170)
            continue;
        flat = lab;
        for (int y = y0 - 3; y <= y1 + 3; ++y) {
            for (int x = x0 - 3; x <= x1 + 3; ++x)
                p.m_vLeft[std::size_t(y) * std::size_t(p.m_nCols) + std::size_t(x)] = 100;
            for (int x = x0 - 70; x <= x1 + 60; ++x)
                p.m_vRight[std::size_t(y) * std::size_t(p.m_nCols) + std::size_t(x)] = 100;
        }
    }
    ASSERT_GT(flat, 0);
    CRegionSearchPair s(p);
    s.pair.m_dMatchThresh = 0.2;
    s.pair.m_nSearchRange = 55;
    std::vector<int> rects;
    for (int lab = 1; lab < p.Regions(); ++lab)
        if (p.m_vShape[std::size_t(lab)] == SHAPE_RECTANGLE) {
            s.Region(lab).m_nClass = 1;
            rects.push_back(lab);
        }
    ASSERT_GE(rects.size(), 4u);
    std::vector<KeyIndex> order;
    SortPolygonsByArea(s.pair.m_pLeftRegions->m_nPolygons, s.pair.m_pLeftRegions->m_pPolygons.get(), &order);
    const int n = s.pair.MatchRegionsToArea(-10, 12.0, true, true, false, &order);
    EXPECT_GT(n, 10);
    // Outline pairs are the pairs of score 0 whose left point is a vertex of the region.
    auto outlinePairs = [&](const RegionPolygon& r) {
        int nTotal = 0;
        CPoint2D* v = nullptr;
        const int nRing = s.pair.m_pLeftRegions->GetPolygonVertices(r.m_nId, &nTotal, &v);
        std::set<std::pair<double, double>> ring;
        for (int i = 0; i < nRing; ++i)
            ring.insert({v[i].x, v[i].y});
        delete[] v;
        std::vector<CMatchPair> out;
        for (const CMatchPair& m : s.pair.m_vecPairs)
            if (m.m_dScore == 0.0 && ring.count({m.m_ptLeft.x, m.m_ptLeft.y}))
                out.push_back(m);
        return std::make_pair(out, nRing);
    };
    const RegionPolygon& rf = s.Region(flat);
    EXPECT_EQ(rf.m_nMatchState, 4);
    EXPECT_EQ(rf.m_ptMatched, CPoint2D(std::trunc(rf.m_ptCentroid.x) - 10, std::trunc(rf.m_ptCentroid.y)));
    EXPECT_EQ(rf.m_dMatchParams[3], 1.0);
    EXPECT_TRUE(outlinePairs(rf).first.empty());
    int nConverged = 0;
    for (const int lab : rects) {
        const RegionPolygon& r = s.Region(lab);
        const double cx = r.m_ptCentroid.x;
        if (lab == flat || cx < 100 || cx > p.m_nCols - 100 || std::fabs(r.m_ptCentroid.y - rf.m_ptCentroid.y) < 60)
            continue;
        ++nConverged;
        const CPoint2D truth(std::trunc(cx) - p.m_vDisparity[std::size_t(lab)], std::trunc(r.m_ptCentroid.y));
        ASSERT_EQ(r.m_nMatchState, 5) << lab;
        // The grid of the box holds a border of other pixels: within 0.15 px.
        EXPECT_NEAR(r.m_ptMatched.x, truth.x, 0.15) << lab;
        EXPECT_NEAR(r.m_ptMatched.y, truth.y, 0.15) << lab;
        EXPECT_EQ(r.m_dMatchParams[2], 0.0);
        EXPECT_EQ(r.m_dMatchParams[5], 0.0);
        EXPECT_NEAR(r.m_dMatchParams[3], 1.0, 0.03);
        EXPECT_NEAR(r.m_dMatchParams[7], 1.0, 0.03);
        for (const CMatchPair& m : s.pair.m_vecPairs)
            if (m.m_nId == r.m_nId && m.m_dScore > 0.0) {
                EXPECT_EQ(m.m_ptRight, r.m_ptMatched);
            }
        const auto [outline, nRing] = outlinePairs(r);
        EXPECT_EQ(int(outline.size()), nRing) << lab;
        const double* q = r.m_dMatchParams;
        for (const CMatchPair& m : outline) {
            const double dx = std::trunc(m.m_ptLeft.x) - std::trunc(cx), dy = std::trunc(m.m_ptLeft.y) - std::trunc(r.m_ptCentroid.y);
            EXPECT_NEAR(m.m_ptRight.x, q[3] * dx + q[4] * dy + r.m_ptMatched.x, 1e-9);
            EXPECT_NEAR(m.m_ptRight.y, q[6] * dx + q[7] * dy + r.m_ptMatched.y, 1e-9);
        }
    }
    EXPECT_GT(nConverged, 2);
    // Class 0 regions keep the identity transform and give no outline pairs.
    for (int lab = 1; lab < p.Regions(); ++lab)
        if (p.m_vShape[std::size_t(lab)] != SHAPE_RECTANGLE && s.Region(lab).m_nMatchState == 4) {
            EXPECT_EQ(s.Region(lab).m_dMatchParams[3], 1.0);
            EXPECT_TRUE(outlinePairs(s.Region(lab)).first.empty());
        }
}

// One pair per bin of the step, the first by score order (the highest, the
// earlier of equal scores), in bin order; bins counted from the origin; a
// step below 1 bins by whole pixels.
TEST(MultiScaleFine, OutlineSegmentsOnePairPerBin)
{
    auto P = [](int id, double x, double y, double score) {
        return CMatchPair(id, CPoint2D(x, y), CPoint2D(x - 5, y), score);
    };
    // Along a row, step 4 from origin 1: bins [1, 5), [5, 9), [9, 13) ...
    const std::vector<CMatchPair> row = {P(0, 2, 7, 0.80), P(1, 3, 7, 0.90), P(2, 4, 7, 0.85),   // bin 0: 1 wins
                                         P(3, 5, 7, 0.95),                                        // bin 1 alone
                                         P(4, 9, 7, 0.88), P(5, 12, 7, 0.88),                     // bin 2: tie, 4
                                         P(6, 0.5, 7, 0.99)};                                     // bin -1
    std::vector<CMatchPair> out;
    EXPECT_EQ(CStereoPair::BuildOutlineSegments(row, true, 1.0, 4, &out), 4);
    std::vector<int> ids;
    for (const CMatchPair& m : out)
        ids.push_back(m.m_nId);
    EXPECT_EQ(ids, (std::vector<int>{6, 1, 3, 4}));
    // Along a column the same by y; step 0 bins every row alone.
    const std::vector<CMatchPair> column = {P(0, 7, 10, 0.8), P(1, 7, 10.5, 0.9), P(2, 7, 11, 0.7), P(3, 7, 13, 0.75)};
    out.clear();
    EXPECT_EQ(CStereoPair::BuildOutlineSegments(column, false, 0.0, 0, &out), 3);
    ids.clear();
    for (const CMatchPair& m : out)
        ids.push_back(m.m_nId);
    EXPECT_EQ(ids, (std::vector<int>{1, 2, 3}));
    out.clear();
    EXPECT_EQ(CStereoPair::BuildOutlineSegments(column, false, 0.0, 5, &out), 1);
    EXPECT_EQ(out.front().m_nId, 1);
    EXPECT_EQ(CStereoPair::BuildOutlineSegments(column, true, 0.0, 5, nullptr), -1);
}

namespace {

// Within 1 px of the truth: the right point is the left one shifted by the
// disparity of label lab, on the same row.
bool NearTruth(const CRegionPair& p, const CMatchPair& m, int lab)
{
    const double d = p.m_vDisparity[std::size_t(lab)];
    return std::fabs(m.m_ptRight.x - (m.m_ptLeft.x - d)) <= 1.0 && std::fabs(m.m_ptRight.y - m.m_ptLeft.y) <= 1.0;
}

} // namespace

// The fine stage after the levels on the tiled region pair. Measured: the
// share of its pairs within 1 px of the truth (each left pixel's own
// label) beside the share of the levels' own pairs (the regions' centroid
// pairs, against their regions' disparities). Its misses are where the
// 9 x 9 window straddles two labels of different disparity; away from them
// its share is not below the levels'. Every pair lies on a walk of a
// region it walked (its centre's row or column within its extent), with at
// most one pair per walk and spacing step; the ground points grow by one
// per pair.
TEST(MultiScaleFine, FineStageAfterTheLevels)
{
    Scratch dir("qvms_fine");
    const CRegionPair p = MakeRegionPair(TiledOptions());
    CRegionSearchPair s(p);
    CStereoPair& sp = s.pair;
    MakeNadir(*s.left, 1000.0, 2000.0, 900.0, 153.0, 1.0, p.m_nCols / 2.0, p.m_nRows / 2.0);
    MakeNadir(*s.right, 1010.0, 2000.0, 900.0, 153.0, 1.0, p.m_nCols / 2.0, p.m_nRows / 2.0);
    ASSERT_EQ(sp.ComputeBaseline(), 1);
    sp.m_strLeftImage = dir.File("fine.lan");
    sp.m_dMatchThresh = 0.2;
    sp.m_nSearchRange = 55;
    ASSERT_EQ(sp.MatchScaleLevels(-10), 1);
    const std::size_t nLevels = sp.m_vecPairs.size();
    ASSERT_GT(nLevels, 20u);
    const CGeomPolygon& set = *sp.m_pLeftRegions;
    std::vector<int> labelOf(std::size_t(set.m_nPolygons), -1);
    for (int lab = 0; lab < p.Regions(); ++lab)
        if (s.regionOf[std::size_t(lab)] >= 0)
            labelOf[std::size_t(s.regionOf[std::size_t(lab)])] = lab;
    int nLevelNear = 0;
    for (std::size_t k = 0; k < nLevels; ++k) {
        const CMatchPair& m = sp.m_vecPairs[k];
        ASSERT_GE(m.m_nId, 0);
        nLevelNear += NearTruth(p, m, labelOf[std::size_t(m.m_nId)]);
    }
    const int nGround = sp.m_pGroundPts ? sp.m_pGroundPts->GetCount() : 0;

    // The walks' bins: (axis, the walk's row or column, side, bin of 2 px)
    // -> the regions whose walks cover it.
    std::map<std::tuple<int, int, int, std::int64_t>, std::set<int>> walks;
    for (int i = 0; i < set.m_nPolygons; ++i) {
        const RegionPolygon& r = set.m_pPolygons[std::size_t(i)];
        if (r.m_nMatchState < 4 || r.m_dArea < 12.0)
            continue;
        const int cx = int(r.m_ptCentroid.x), cy = int(r.m_ptCentroid.y);
        const DRect& e = r.m_rcExtent;
        for (int x = int(e.m_dX0); x <= int(e.m_dX1); ++x)
            if (x != cx)
                walks[{0, cy, x < cx, std::int64_t(std::floor(x / 2.0))}].insert(i);
        for (int y = int(e.m_dY0); y <= int(e.m_dY1); ++y)
            if (y != cy)
                walks[{1, cx, y < cy, std::int64_t(std::floor(y / 2.0))}].insert(i);
    }
    EXPECT_EQ(sp.MatchRegionOutlines(9, 9, 10, false, CPoint2D(0, 0), 2, 2, 0.75), 1);
    const std::size_t nFine = sp.m_vecPairs.size() - nLevels;
    ASSERT_GT(nFine, 1000u);
    ASSERT_TRUE(sp.m_pGroundPts);
    EXPECT_EQ(sp.m_pGroundPts->GetCount() - nGround, static_cast<int>(nFine));
    int nFineNear = 0, nClear = 0, nClearNear = 0;
    std::map<std::tuple<int, int, int, std::int64_t>, int> used;
    for (std::size_t k = nLevels; k < sp.m_vecPairs.size(); ++k) {
        const CMatchPair& m = sp.m_vecPairs[k];
        EXPECT_GT(m.m_dScore, 0.75);
        const int x = int(m.m_ptLeft.x), y = int(m.m_ptLeft.y);
        const int lab = p.Label(x, y);
        const bool bNear = NearTruth(p, m, lab);
        nFineNear += bNear;
        // A window of one label.
        bool bClear = true;
        for (int dy = -4; dy <= 4 && bClear; ++dy)
            for (int dx = -4; dx <= 4 && bClear; ++dx)
                bClear = p.Label(std::clamp(x + dx, 0, p.m_nCols - 1), std::clamp(y + dy, 0, p.m_nRows - 1)) == lab;
        nClear += bClear;
        nClearNear += bClear && bNear;
        // On some walk, within the bins its walks allow.
        bool bOnWalk = false;
        for (const auto& key : {std::tuple<int, int, int, std::int64_t>{0, y, 0, std::int64_t(std::floor(x / 2.0))},
                                std::tuple<int, int, int, std::int64_t>{0, y, 1, std::int64_t(std::floor(x / 2.0))},
                                std::tuple<int, int, int, std::int64_t>{1, x, 0, std::int64_t(std::floor(y / 2.0))},
                                std::tuple<int, int, int, std::int64_t>{1, x, 1, std::int64_t(std::floor(y / 2.0))}}) {
            const auto it = walks.find(key);
            if (it != walks.end() && used[key] < static_cast<int>(it->second.size())) {
                ++used[key];
                bOnWalk = true;
                break;
            }
        }
        EXPECT_TRUE(bOnWalk) << m.m_ptLeft.x << ", " << m.m_ptLeft.y;
    }
    const double dLevelShare = double(nLevelNear) / double(nLevels);
    const double dFineShare = double(nFineNear) / double(nFine);
    const double dClearShare = double(nClearNear) / double(nClear);
    RecordProperty("LevelShareWithin1px", std::to_string(dLevelShare));
    RecordProperty("FineShareWithin1px", std::to_string(dFineShare));
    RecordProperty("FineShareWithin1pxOneLabelWindow", std::to_string(dClearShare));
    std::printf("levels: %d of %zu pairs within 1 px (%.4f); fine stage: %d of %zu (%.4f), with a window of one "
                "label %d of %d (%.4f)\n",
                nLevelNear, nLevels, dLevelShare, nFineNear, nFine, dFineShare, nClearNear, nClear, dClearShare);
    EXPECT_GT(nClear, static_cast<int>(nFine) / 2);
    EXPECT_GE(dClearShare, dLevelShare);
    EXPECT_GE(dFineShare, 0.97);
}

// The family's further searches on regions the levels matched: the walks by
// correlation, the grid points by each search and the outline vertices
// find their right points at the truth wherever their window holds one
// label; the grid pairs lie on the step's grid in the region's extent.
TEST(MultiScaleFine, FurtherSearchesInMatchedRegions)
{
    Scratch dir("qvms_fine2");
    const CRegionPair p = MakeRegionPair(TiledOptions());
    CRegionSearchPair s(p);
    CStereoPair& sp = s.pair;
    sp.m_strLeftImage = dir.File("fine.lan");
    sp.m_dMatchThresh = 0.2;
    sp.m_nSearchRange = 55;
    ASSERT_EQ(sp.MatchScaleLevels(-10), 1);
    sp.m_dMatchThresh = 0.75;
    sp.m_nSearchRange = 3;
    auto clearWindow = [&](const CMatchPair& m) {
        const int x = int(m.m_ptLeft.x), y = int(m.m_ptLeft.y), lab = p.Label(x, y);
        for (int dy = -4; dy <= 4; ++dy)
            for (int dx = -4; dx <= 4; ++dx)
                if (p.Label(std::clamp(x + dx, 0, p.m_nCols - 1), std::clamp(y + dy, 0, p.m_nRows - 1)) != lab)
                    return false;
        return true;
    };
    // Per search: pairs, pairs with a window of one label, of those within 1 px.
    std::map<std::string, std::array<int, 3>> counts;
    auto tally = [&](const std::string& what, const std::vector<CMatchPair>& pairs) {
        for (const CMatchPair& m : pairs) {
            EXPECT_GT(m.m_dScore, 0.75) << what;
            auto& c = counts[what];
            ++c[0];
            if (clearWindow(m)) {
                ++c[1];
                c[2] += NearTruth(p, m, p.Label(int(m.m_ptLeft.x), int(m.m_ptLeft.y)));
            }
        }
    };
    int nRegions = 0;
    const CGeomPolygon& set = *sp.m_pLeftRegions;
    for (int i = 0; i < set.m_nPolygons && nRegions < 12; ++i) {
        const RegionPolygon& r = set.m_pPolygons[std::size_t(i)];
        if (r.m_nMatchState < 4 || r.m_dArea < 200.0)
            continue;
        ++nRegions;
        const CPoint2D left(std::trunc(r.m_ptCentroid.x), std::trunc(r.m_ptCentroid.y));
        const CPoint2D right(std::trunc(r.m_ptMatched.x), std::trunc(r.m_ptMatched.y));
        const DRect& e = r.m_rcExtent;
        std::vector<CMatchPair> walk;
        int counter = 100;
        EXPECT_GE(sp.MatchSegmentAlongXCC(left, right, int(e.m_dX1), 9, 9, 10, 0.75, &counter, &walk), 0);
        EXPECT_GE(sp.MatchSegmentAlongYCC(left, right, int(e.m_dY0), 9, 9, 10, 0.75, &counter, &walk), 0);
        for (std::size_t k = 0; k < walk.size(); ++k)
            EXPECT_EQ(walk[k].m_nId, 100 + int(k));   // the running number
        tally("walks by correlation", walk);
        for (const char method : {'L', 'C', 'R'}) {
            std::vector<CMatchPair> grid;
            EXPECT_GE(sp.MatchGridInRegion(&r, 4, 4, 9, 9, method, &grid), 0);
            for (const CMatchPair& m : grid) {
                EXPECT_EQ(std::fmod(m.m_ptLeft.x, 4.0), 0.0);
                EXPECT_EQ(std::fmod(m.m_ptLeft.y, 4.0), 0.0);
                EXPECT_TRUE(m.m_ptLeft.x >= e.m_dX0 && m.m_ptLeft.x <= e.m_dX1 && m.m_ptLeft.y >= e.m_dY0
                            && m.m_ptLeft.y <= e.m_dY1);
            }
            tally(std::string("grid ") + method, grid);
        }
        std::vector<CMatchPair> vertices;
        EXPECT_GE(sp.MatchOutlineVertices(&r, 9, 9, 0.75, &vertices), 0);
        tally("vertices", vertices);
    }
    EXPECT_GE(nRegions, 8);
    for (const std::string what : {"walks by correlation", "grid L", "grid C", "grid R"}) {
        const auto& c = counts[what];
        std::printf("%s: %d pairs, %d with a window of one label, %d of them within 1 px\n", what.c_str(), c[0], c[1],
                    c[2]);
        EXPECT_GT(c[1], 50) << what;
        EXPECT_EQ(c[2], c[1]) << what;
    }
    // Vertices lie on the outline: their windows always straddle it.
    std::printf("vertices: %d pairs\n", counts["vertices"][0]);
    // Refused inputs.
    RegionPolygon unmatched;
    std::vector<CMatchPair> out;
    EXPECT_EQ(sp.MatchGridInRegion(&unmatched, 4, 4, 9, 9, 'C', &out), -1);
    EXPECT_EQ(sp.MatchGridInRegion(&set.m_pPolygons[0], 4, 4, 9, 9, 'X', &out), -1);
    EXPECT_EQ(sp.MatchOutlineVertices(&unmatched, 9, 9, 0.75, &out), -1);
    EXPECT_TRUE(out.empty());
}
