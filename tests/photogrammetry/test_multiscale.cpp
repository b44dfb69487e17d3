// Multi-scale matching: the command on a tiled region pair with control
// pairs made from the truth (5 % outliers of 15 px): outliers removed,
// regions matched at their disparities, one level file per level that
// matched; the level loop when nothing matches; seeded regions keeping
// their seeds; the least-squares refinement of regular regions in the
// region loop. The fine stage and its family on the tiled pair and on a
// slanted surface with stretches planted off it: walks, outlier filter,
// grid and vertex searches.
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

// The control lists beside the left image are read a line a pair: a line
// that is no row of numbers ends a list's reading, which the run says for
// each list, with the pairs read before it (counted list by list), and
// the run goes on with exactly those: no pair after a stop (score 0.6)
// reaches the pairs, those before it (0.8 in the feature list, 0.7 in the
// grid list) do, less the outliers removed.
TEST(MultiScale, ControlListsWhoseReadingStoppedAreToldAndTheirPairsBeforeTheStopAreUsed)
{
    Scratch dir("qvms_stop");
    const CRegionPair p = MakeRegionPair(TiledOptions());
    const CRegionPairFiles f = WriteRegionPair(p, dir, "tiled");
    const std::vector<CControlPair> control = MakeControl(p, 8);
    ASSERT_GT(control.size(), 100u);
    const std::size_t nFt = control.size() / 3, nGrid = control.size() / 4;
    auto line = [&](std::size_t i, double score) {
        const CControlPair& c = control[i];
        return qv::FormatC("%d, %f, %f, %f, %f, %f\n", int(i), c.left.y, c.left.x, c.right.y, c.right.x, score);
    };
    // The feature list: nFt pairs, a comment, the next third; the grid
    // list: nGrid pairs of the last third, a decimal id, the rest.
    std::string ft, grid;
    for (std::size_t i = 0; i < 2 * control.size() / 3; ++i)
        ft += (i == nFt ? "# strip 2\n" : "") + line(i, i < nFt ? 0.8 : 0.6);
    const std::size_t nFirstGrid = 2 * control.size() / 3;
    for (std::size_t i = nFirstGrid; i < control.size(); ++i)
        grid += (i == nFirstGrid + nGrid ? "7.5, 1, 2, 3, 4, 0.6\n" : "") + line(i, i < nFirstGrid + nGrid ? 0.7 : 0.6);
    const std::string stem = qv::CutAtLastDotInName(f.left);
    WriteAllText(stem + "_FtPointPair.txt", ft);
    WriteAllText(stem + "_GridPointPair.txt", grid);
    Scratch cwdDir("qvms_stop_cwd");
    CCwdGuard cwd(cwdDir.Path());
    CStereoPair sp;
    {
        qv::CScriptedUiGuard g;
        ExpectMatchInputs(g, f.left, f.right, "");
        g->ExpectValue("Please input a value.", "-10");
        ASSERT_EQ(sp.MatchMultiScale(), 1);
        EXPECT_TRUE(g->Failures().empty()) << ::testing::PrintToString(g->Failures());
        const std::string rest = "; the rest of the list was not read.";
        EXPECT_EQ(g->Messages(),
                  (std::vector<std::string>{
                      "Reading " + stem + "_FtPointPair.txt stopped at line " + std::to_string(nFt + 1) +
                          ", which is not a row of a whole-number id and numbers separated by commas: \"# strip 2\". "
                          "The " + std::to_string(nFt) + " control pairs read before it were used" + rest,
                      "Reading " + stem + "_GridPointPair.txt stopped at line " + std::to_string(nGrid + 1) +
                          ", which is not a row of a whole-number id and numbers separated by commas: \"7.5, 1, 2, 3, "
                          "4, 0.6\". The " + std::to_string(nGrid) + " control pairs read before it were used" +
                          rest}));
        for (const qv::ShownEvent& e : g->EventsOf("message"))
            EXPECT_EQ(e.type & qv::MB_ICONMASK, qv::MB_ICONEXCLAMATION);
    }
    std::map<double, std::size_t> perScore;
    for (const CMatchPair& m : sp.m_vecPairs)
        ++perScore[m.m_dScore];
    EXPECT_EQ(perScore.count(0.6), 0u);
    EXPECT_LE(perScore[0.8], nFt);
    EXPECT_GE(perScore[0.8] * 100, nFt * 85);
    EXPECT_LE(perScore[0.7], nGrid);
    EXPECT_GE(perScore[0.7] * 100, nGrid * 85);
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
// only the level 0 file is written, holding the seeded regions alone.
// Without seeds nothing is matched at all: 0, no file.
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
        if (!bSeeds) {
            EXPECT_EQ(s.pair.MatchScaleLevels(-10), 0);
            EXPECT_FALSE(std::filesystem::exists(dir.File("none_MatchRegion_L0.txt")));
            continue;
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
// label; the grid pairs lie on the step's grid on pixels of the region's
// extent.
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
                // A pixel of the extent: the outline's right and bottom ends
                // bound the last pixels from outside.
                EXPECT_TRUE(m.m_ptLeft.x >= e.m_dX0 && m.m_ptLeft.x < e.m_dX1 && m.m_ptLeft.y >= e.m_dY0
                            && m.m_ptLeft.y < e.m_dY1)
                    << m.m_ptLeft.x << ", " << m.m_ptLeft.y;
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

namespace {

// A pair over a slanted surface: the right point of left pixel (x, y) is
// (x - d, y) with d = 12 + 0.08 (x - 130) + 0.06 (y - 100), both images
// rendered from one smooth texture. Three blocks are planted off the
// surface: there the right image shows the left texture further by the
// block's jump (d + jump), and where the blocks' surface positions were it
// is flat. Regions (labels): 1 a large rectangle holding the row block
// (on its centre row) and the column block (on its centre column), 2 a
// small rectangle whose right side lies in the vertex block, 3 a long
// strip in the clean part below.
struct CBlock {
    int x0, x1, y0, y1;   // inclusive
    double jump;
    bool Holds(double x, double y) const { return x >= x0 - 0.5 && x < x1 + 0.5 && y >= y0 && y <= y1; }
};
// Zones: 0 the surface, 1 + k block k, kFlat the right image's flat part.
constexpr CBlock kBlocks[] = {{170, 185, 86, 114, 10.0}, {115, 143, 140, 155, 8.0}, {74, 92, 186, 210, 3.0}};
constexpr int kRowBlock = 1, kColumnBlock = 2, kVertexBlock = 3, kFlat = 4;

struct CSlantedPair {
    static constexpr int kCols = 260, kRows = 250;
    static constexpr double kSlopeX = 0.08, kSlopeY = 0.06;
    CBytes left{kCols, kRows, std::vector<std::uint8_t>(std::size_t(kCols) * kRows)};
    CBytes right = left;
    std::vector<int> leftZone, rightZone;   // per pixel
    std::vector<std::int32_t> labels;

    static double Surface(double x, double y) { return 12.0 + kSlopeX * (x - 130.0) + kSlopeY * (y - 100.0); }
    int LeftZone(int x, int y) const { return leftZone[std::size_t(y) * kCols + std::size_t(x)]; }
    // The true disparity of a left pixel, and its right x.
    double Disparity(int x, int y) const
    {
        const int z = LeftZone(x, y);
        return Surface(x, y) + (z == 0 ? 0.0 : kBlocks[z - 1].jump);
    }
    double TrueRightX(double x, double y) const { return x - Disparity(int(x), int(y)); }
    // The 9 x 9 window around a left pixel lies in one zone and every pixel
    // of it shows itself at its true right position.
    bool Clear(int x, int y) const
    {
        const int z = LeftZone(x, y);
        for (int i = -4; i <= 4; ++i)
            for (int j = -4; j <= 4; ++j) {
                const int u = x + j, v = y + i;
                if (u < 0 || v < 0 || u >= kCols || v >= kRows || LeftZone(u, v) != z)
                    return false;
                const long r = std::lround(u - Disparity(u, v));
                if (r < 0 || r >= kCols || rightZone[std::size_t(v) * kCols + std::size_t(r)] != z)
                    return false;
            }
        return true;
    }

    CSlantedPair() : leftZone(left.px.size()), rightZone(left.px.size()), labels(left.px.size())
    {
        // The smooth random texture of the suites, read between columns
        // by linear interpolation (rows are whole in both images).
        const CBytes tex = Texture(kCols + 40, kRows, 11);
        auto value = [&tex](double x, int y) {
            const double u = std::clamp(x + 20.0, 0.0, double(tex.cols - 2));
            const int c = int(u);
            const double f = u - c;
            return static_cast<std::uint8_t>(std::lround((1.0 - f) * tex.at(c, y) + f * tex.at(c + 1, y)));
        };
        for (int y = 0; y < kRows; ++y)
            for (int x = 0; x < kCols; ++x) {
                const std::size_t k = std::size_t(y) * kCols + std::size_t(x);
                left.px[k] = value(x, y);
                // The left x shown at right x: the x with x - Surface(x, y) (- jump) = right x.
                const double base = x + 12.0 - 130.0 * kSlopeX + kSlopeY * (y - 100.0);
                const double xs = base / (1.0 - kSlopeX);
                int z = 0;
                double src = xs;
                for (int b = 0; b < 3 && z == 0; ++b) {
                    const double xb = (base + kBlocks[b].jump) / (1.0 - kSlopeX);
                    if (kBlocks[b].Holds(xb, y))
                        z = b + 1, src = xb;
                }
                for (int b = 0; b < 3 && z == 0; ++b)
                    if (kBlocks[b].Holds(xs, y))
                        z = kFlat;
                for (int b = 0; b < 3; ++b)
                    leftZone[k] = leftZone[k] == 0 && kBlocks[b].Holds(x, y) ? b + 1 : leftZone[k];
                right.px[k] = z == kFlat ? 128 : value(src, y);
                rightZone[k] = z;
                const bool big = x >= 30 && x <= 227 && y >= 20 && y <= 179;
                const bool small = x >= 60 && x <= 79 && y >= 192 && y <= 203;
                const bool strip = x >= 20 && x <= 239 && y >= 218 && y <= 233;
                labels[k] = big ? 1 : small ? 2 : strip ? 3 : 0;
            }
    }
};

// The stereo pair of the slanted surface with its region set; region(lab)
// given state 4 and its true right point at its truncated centroid.
struct CSlantedSearch : CPairOf {
    explicit CSlantedSearch(const CSlantedPair& s) : CPairOf(s.left, s.right)
    {
        std::unique_ptr<CGeomPolygon> set = VectoriseLabels(s.labels, s.kCols, s.kRows);
        set->BuildScanIndex(true);
        pair.m_pLeftRegions.reset(set.release());
        regionOf = RegionOfLabel(*pair.m_pLeftRegions, 4);
    }
    RegionPolygon& Matched(const CSlantedPair& s, int lab)
    {
        RegionPolygon& r = pair.m_pLeftRegions->m_pPolygons[std::size_t(regionOf[std::size_t(lab)])];
        const double cx = std::trunc(r.m_ptCentroid.x), cy = std::trunc(r.m_ptCentroid.y);
        r.m_nMatchState = 4;
        r.m_ptMatched = CPoint2D(s.TrueRightX(cx, cy), cy);
        return r;
    }
    std::vector<int> regionOf;
};

} // namespace

// The four walks from a true start on the slanted surface, along rows
// (through the row block) and columns (through the column block) with the
// search range 2:
// every pair whose window shows one zone lies at its pixel's truth, so the
// walks follow the changing disparity step by step; a walk along a row
// follows the stretch planted 10 columns off once its gap is that long
// (its band has no upper bound), a walk along a column never reaches the
// stretch planted 8 columns off (its band is at most the range) and goes
// on at the surface after it.
TEST(MultiScaleFine, WalksFollowASlantedSurface)
{
    const CSlantedPair s;
    CPairOf pr(s.left, s.right);
    CStereoPair& sp = pr.pair;
    const CPoint2D left(129, 100), right(s.TrueRightX(129, 100), 100);
    using Walk = int (CStereoPair::*)(const CPoint2D&, const CPoint2D&, int, int, int, int, double, int*,
                                      std::vector<CMatchPair>*);
    struct Form {
        const char* name;
        Walk walk;
        bool bAlongX;
    };
    const Form forms[] = {{"X", &CStereoPair::MatchSegmentAlongX, true},
                          {"Y", &CStereoPair::MatchSegmentAlongY, false},
                          {"XCC", &CStereoPair::MatchSegmentAlongXCC, true},
                          {"YCC", &CStereoPair::MatchSegmentAlongYCC, false}};
    for (const Form& f : forms)
        for (const int end : f.bAlongX ? std::array<int, 2>{227, 30} : std::array<int, 2>{179, 20}) {
            SCOPED_TRACE(std::string(f.name) + " to " + std::to_string(end));
            std::vector<CMatchPair> walk;
            int counter = 0;
            const int n = (sp.*f.walk)(left, right, end, 9, 9, 2, 0.75, &counter, &walk);
            ASSERT_EQ(n, static_cast<int>(walk.size()));
            std::set<int> at;
            int nPlanted = 0;
            for (std::size_t k = 0; k < walk.size(); ++k) {
                const CMatchPair& m = walk[k];
                EXPECT_EQ(m.m_nId, int(k));
                const int x = int(m.m_ptLeft.x), y = int(m.m_ptLeft.y);
                EXPECT_EQ(f.bAlongX ? y : x, f.bAlongX ? 100 : 129);
                at.insert(f.bAlongX ? x : y);
                // A window of one zone: at that zone's truth, a block's too.
                if (!s.Clear(x, y))
                    continue;
                EXPECT_NEAR(m.m_ptRight.x, s.TrueRightX(x, y), 0.75) << x << ", " << y;
                EXPECT_NEAR(m.m_ptRight.y, y, 0.75) << x << ", " << y;
                nPlanted += s.LeftZone(x, y) == (f.bAlongX ? kRowBlock : kColumnBlock);
            }
            // Nearly every step whose window shows the surface alone is matched.
            int nClear = 0, nFound = 0;
            const int start = f.bAlongX ? 129 : 100, dir = end > start ? 1 : -1;
            for (int t = start + dir; t != end + dir; t += dir) {
                const int x = f.bAlongX ? t : 129, y = f.bAlongX ? 100 : t;
                if (!s.Clear(x, y) || s.LeftZone(x, y) != 0)
                    continue;
                ++nClear;
                nFound += at.count(t) > 0;
            }
            EXPECT_GE(nFound * 10, nClear * 9);
            if (f.bAlongX && end == 227) {
                EXPECT_GE(nPlanted, 3);
            } else {
                EXPECT_EQ(nPlanted, 0);
            }
        }
}

// The fine stage on the large region of the slanted pair, walking with the
// range 10: its walks along the row and the column through the blocks pick
// up the planted stretches; the outlier filter removes every pair more than
// 5 px off the surface and keeps every pair at it, in the walks' order; one
// ground point per pair kept.
TEST(MultiScaleFine, FineStageDropsThePlantedStretches)
{
    const CSlantedPair s;
    CSlantedSearch ss(s);
    CStereoPair& sp = ss.pair;
    MakeNadir(*ss.left, 1000.0, 2000.0, 900.0, 153.0, 1.0, s.kCols / 2.0, s.kRows / 2.0);
    MakeNadir(*ss.right, 1010.0, 2000.0, 900.0, 153.0, 1.0, s.kCols / 2.0, s.kRows / 2.0);
    ASSERT_EQ(sp.ComputeBaseline(), 1);
    const RegionPolygon& r = ss.Matched(s, 1);
    // The walks before the filter.
    std::vector<CMatchPair> walked;
    int counter = 0;
    const CPoint2D left(std::trunc(r.m_ptCentroid.x), std::trunc(r.m_ptCentroid.y));
    const CPoint2D right(std::trunc(r.m_ptMatched.x), std::trunc(r.m_ptMatched.y));
    ASSERT_GT(sp.MatchOutlineSegments(&r, left, right, 9, 9, 10, 0.75, CPoint2D(0, 0), 2, 2, &counter, &walked), 0);
    ASSERT_EQ(sp.MatchRegionOutlines(9, 9, 10, false, CPoint2D(0, 0), 2, 2, 0.75), 1);
    const std::vector<CMatchPair>& kept = sp.m_vecPairs;
    std::size_t k = 0;
    int nPlanted[4] = {0, 0, 0, 0}, nAtSurface = 0;
    for (const CMatchPair& m : walked) {
        const double off = std::fabs(m.m_ptRight.x - (m.m_ptLeft.x - s.Surface(m.m_ptLeft.x, m.m_ptLeft.y)));
        const bool bKept = k < kept.size() && kept[k].m_nId == m.m_nId;
        if (bKept) {
            EXPECT_EQ(kept[k].m_ptLeft, m.m_ptLeft);
            EXPECT_EQ(kept[k].m_ptRight, m.m_ptRight);
            ++k;
        }
        const int z = s.LeftZone(int(m.m_ptLeft.x), int(m.m_ptLeft.y));
        if (z != 0 && std::fabs(m.m_ptRight.x - s.TrueRightX(m.m_ptLeft.x, m.m_ptLeft.y)) <= 0.75)
            ++nPlanted[z];
        nAtSurface += off <= 1.0;
        if (off > 5.0 || off <= 1.0) {
            EXPECT_EQ(bKept, off <= 1.0) << m.m_ptLeft.x << ", " << m.m_ptLeft.y << " off " << off;
        }
    }
    std::printf("%zu walked, %zu kept, %d at the surface, planted %d and %d\n", walked.size(), kept.size(), nAtSurface,
                nPlanted[kRowBlock], nPlanted[kColumnBlock]);
    EXPECT_EQ(k, kept.size());
    EXPECT_GE(nPlanted[kRowBlock], 3);
    EXPECT_GE(nPlanted[kColumnBlock], 3);
    EXPECT_GT(nAtSurface, 120);
    ASSERT_TRUE(sp.m_pGroundPts);
    EXPECT_EQ(sp.m_pGroundPts->GetCount(), static_cast<int>(kept.size()));
}

// The grid and vertex searches on the slanted pair. The grid points of the
// long strip (columns 20 to 239) are searched within 10 columns and 1 row
// of the region's one disparity, which is up to 9 columns off the surface
// at its ends: every grid point of the region, and none past its spans'
// ends, finds its truth by each search. The outline vertices of the small
// rectangle are refined around the disparity of the vertex before: the
// walk around the outline meets the vertex block 3 columns off and passes
// it over (a jump above 2), so no vertex stands 2 columns off the surface,
// and nearly every vertex whose window shows the surface is matched at it.
TEST(MultiScaleFine, GridAndVerticesOnASlantedSurface)
{
    const CSlantedPair s;
    CSlantedSearch ss(s);
    CStereoPair& sp = ss.pair;
    sp.m_dMatchThresh = 0.75;
    sp.m_nSearchRange = 10;
    ss.right->m_nSearchHalfHeight = 1;
    const RegionPolygon& strip = ss.Matched(s, 3);
    std::set<std::pair<int, int>> grid;
    for (int y = 0; y < s.kRows; y += 4)
        for (int x = 0; x < s.kCols; x += 4)
            if (s.labels[std::size_t(y) * s.kCols + std::size_t(x)] == 3)
                grid.insert({x, y});
    ASSERT_GT(grid.size(), 200u);
    for (const char method : {'L', 'C', 'R'}) {
        SCOPED_TRACE(std::string("grid ") + method);
        std::vector<CMatchPair> out;
        const int n = sp.MatchGridInRegion(&strip, 4, 4, 9, 9, method, &out);
        EXPECT_EQ(n, static_cast<int>(out.size()));
        std::set<std::pair<int, int>> found;
        for (const CMatchPair& m : out) {
            const int x = int(m.m_ptLeft.x), y = int(m.m_ptLeft.y);
            EXPECT_TRUE(grid.count({x, y})) << x << ", " << y;
            // The correlations score whole-pixel windows from the predicted
            // position's fraction on: within 1 px.
            EXPECT_NEAR(m.m_ptRight.x, s.TrueRightX(x, y), 1.0) << x << ", " << y;
            EXPECT_NEAR(m.m_ptRight.y, y, 1.0) << x << ", " << y;
            found.insert({x, y});
        }
        EXPECT_EQ(found, grid);
    }

    const RegionPolygon& small = ss.Matched(s, 2);
    int nTotal = 0;
    CPoint2D* pv = nullptr;
    const int nRing = sp.m_pLeftRegions->GetPolygonVertices(small.m_nId, &nTotal, &pv);
    const std::unique_ptr<CPoint2D[]> vertices(pv);
    ASSERT_GT(nRing, 40);
    std::vector<CMatchPair> out;
    const int n = sp.MatchOutlineVertices(&small, 9, 9, 0.75, &out);
    EXPECT_EQ(n, static_cast<int>(out.size()));
    std::set<std::pair<int, int>> matched;
    for (const CMatchPair& m : out) {
        const double off = m.m_ptRight.x - (m.m_ptLeft.x - s.Surface(m.m_ptLeft.x, m.m_ptLeft.y));
        EXPECT_LE(std::fabs(off), 2.0) << m.m_ptLeft.x << ", " << m.m_ptLeft.y;
        matched.insert({int(m.m_ptLeft.x), int(m.m_ptLeft.y)});
    }
    int nClear = 0, nMatched = 0, nInBlock = 0;
    for (int i = 0; i < nRing; ++i) {
        const int x = int(pv[i].x), y = int(pv[i].y);
        nInBlock += s.LeftZone(x, y) == kVertexBlock && s.Clear(x, y);
        if (s.LeftZone(x, y) != 0 || !s.Clear(x, y))
            continue;
        ++nClear;
        nMatched += matched.count({x, y}) > 0;
    }
    EXPECT_GT(nInBlock, 10);
    EXPECT_GT(nClear, 20);
    EXPECT_GE(nMatched * 10, nClear * 8);
}
