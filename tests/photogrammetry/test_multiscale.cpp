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

#include <cmath>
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
