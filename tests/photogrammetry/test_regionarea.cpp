// Region-to-area matching: the Region Area command on the test bed's
// synthetic region pair (every textured region at its known disparity, the
// disparity raster, the outputs); the region search's score at every shift
// against OpenCV's masked matchTemplate and bit for bit against the region
// correlation; the search's rules (threshold, offset, background, margins,
// raster edges); the neighbour prediction; outline pairs; the raster fill.
#include "photogrammetry/StereoPair.h"

#include "NormalPairBed.h"
#include "RegionBed.h"
#include "numerics/Geometry.h"
#include "platform/CLocale.h"
#include "platform/Interaction.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cfloat>
#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <set>
#include <sstream>

using namespace qvtest;

namespace {

// The default region pair with some flat regions.
CRegionPairOptions PairOptions()
{
    CRegionPairOptions o;
    o.m_nCols = 800;
    o.m_nMinSize = 6;
    o.m_nMinDisparity = 2;   // rays of a zero disparity run parallel: no ground point
    o.m_nFlatEvery = 9;
    return o;
}

bool Textured(const CRegionPair& p, int lab) { return !p.m_vFlat[std::size_t(lab)]; }

// The right raster's sub-image of every window position of a score map,
// the template and mask of the region's box.
struct CMaskedPeer {
    cv::Mat result;   // CV_32F, one entry per window position
    int dx0 = 0, dy0 = 0;
};

CMaskedPeer PeerScores(const CRegionPair& p, const ScanPolygon& poly, int dx0, int dx1, int dy0, int dy1)
{
    const int x0 = int(poly.m_dMinX), y0 = int(poly.m_dMinY);
    const int w = int(poly.m_dMaxX) - x0, h = int(poly.m_dMaxY) - y0 + 1;
    cv::Mat left(p.m_nRows, p.m_nCols, CV_8U, const_cast<std::uint8_t*>(p.m_vLeft.data()));
    cv::Mat right(p.m_nRows, p.m_nCols, CV_8U, const_cast<std::uint8_t*>(p.m_vRight.data()));
    cv::Mat tmpl = left(cv::Rect(x0, y0, w, h)).clone();
    cv::Mat mask = cv::Mat::zeros(h, w, CV_8U);
    for (int i = 0; i < poly.m_nLines; ++i) {
        const ScanSpan& s = poly.m_pSpans[std::size_t(i)];
        for (int k = 0; k + 1 < s.m_nCount; k += 2)
            for (int c = int(s.m_pXs[std::size_t(k)]); c < int(s.m_pXs[std::size_t(k + 1)]); ++c)
                mask.at<std::uint8_t>(int(s.m_dY) - y0, c - x0) = 1;
    }
    CMaskedPeer out;
    cv::matchTemplate(right(cv::Rect(x0 + dx0, y0 + dy0, w + dx1 - dx0, h + dy1 - dy0)), tmpl, out.result,
                      cv::TM_CCOEFF_NORMED, mask);
    out.dx0 = dx0;
    out.dy0 = dy0;
    return out;
}

} // namespace

// The command end to end: every textured region of 100 px or more inside
// the margins is matched at (trunc(cx) - d, trunc(cy)) with a score above
// 0.9; the background never; the disparity raster holds each matched
// region's disparity on its pixels; the ground points, the points file and
// the five pair files hold one record per matched region.
TEST(RegionArea, CommandMatchesTheSyntheticPair)
{
    Scratch dir("qvra");
    const CRegionPair p = MakeRegionPair(PairOptions());
    const CRegionPairFiles f = WriteRegionPair(p, dir);
    CCwdGuard cwd(dir.Path());
    CStereoPair sp;
    {
        qv::CScriptedUiGuard g;
        ExpectMatchInputs(g, f.left, f.right, "");
        g->ExpectValue("Please input initial column offset", "-10");
        ASSERT_EQ(sp.MatchRegionArea(), 1);
        EXPECT_TRUE(g->Failures().empty()) << ::testing::PrintToString(g->Failures());
    }
    EXPECT_EQ(sp.m_dMatchThresh, 0.2);
    EXPECT_EQ(sp.m_nSearchRange, 55);
    EXPECT_EQ(sp.m_dSpacingX, 5.0);
    EXPECT_FALSE(sp.m_pLeftPhoto);
    ASSERT_TRUE(sp.m_pLeftRegions);
    const CGeomPolygon& set = *sp.m_pLeftRegions;
    const std::vector<int> regionOf = RegionOfLabel(set, p.Regions());

    int nChecked = 0, nMatched = 0;
    for (int lab = 0; lab < p.Regions(); ++lab) {
        const RegionPolygon& r = set.m_pPolygons[std::size_t(regionOf[std::size_t(lab)])];
        if (r.m_nMatchState != 0)
            ++nMatched;
        if (lab == 0) {
            EXPECT_EQ(r.m_nMatchState, 0) << "the background";
            continue;
        }
        const double cx = r.m_ptCentroid.x, cy = r.m_ptCentroid.y;
        if (!Textured(p, lab) || p.m_vArea[std::size_t(lab)] < 100 || cx < 100 || cx > p.m_nCols - 100)
            continue;
        ++nChecked;
        const int d = p.m_vDisparity[std::size_t(lab)];
        EXPECT_EQ(r.m_nMatchState, 4) << "label " << lab;
        EXPECT_EQ(r.m_ptMatched, CPoint2D(std::trunc(cx) - d, std::trunc(cy))) << "label " << lab;
        EXPECT_GT(r.m_dMatchScore, 0.9) << "label " << lab;
    }
    EXPECT_GT(nChecked, 40);

    // The disparity raster: each matched region's disparity on its pixels.
    CErdasImage disp;
    ASSERT_EQ(disp.Open(dir.File("rp_l_DispMap.lan")), 1);
    EXPECT_EQ(disp.GetPackType(), LAN_I16);
    for (int y = 0; y < p.m_nRows; ++y)
        for (int x = 0; x < p.m_nCols; ++x) {
            const int lab = p.Label(x, y);
            const RegionPolygon& r = set.m_pPolygons[std::size_t(regionOf[std::size_t(lab)])];
            double v = -1.0;
            disp.GetPixel(0, y, x, &v);
            if (r.m_nMatchState == 0) {
                ASSERT_EQ(v, 0.0) << x << ", " << y;
            } else if (Textured(p, lab)) {
                ASSERT_EQ(v, p.m_vDisparity[std::size_t(lab)]) << x << ", " << y;
            } else {
                ASSERT_EQ(v, std::trunc(r.m_ptCentroid.x) - r.m_ptMatched.x) << x << ", " << y;
            }
        }

    // Pairs (class 0: no outline pairs), ground points and the files.
    ASSERT_EQ(sp.m_vecPairs.size(), std::size_t(nMatched));
    ASSERT_TRUE(sp.m_pGroundPts);
    EXPECT_EQ(sp.m_pGroundPts->GetCount(), nMatched);
    for (int i = 0; i < sp.m_pGroundPts->GetCount(); ++i) {
        const TinPoint t = *sp.m_pGroundPts->GetPoint(i);
        const double w = t.w;
        EXPECT_EQ(t.id, i);
        EXPECT_EQ(w, sp.m_vecPairs[std::size_t(i)].m_dScore);
    }
    EXPECT_EQ(sp.m_strMatchedPoints, dir.File("rp_l_region.pts"));
    CTinPoints saved;
    EXPECT_EQ(saved.Load(sp.m_strMatchedPoints), 1);
    EXPECT_EQ(saved.GetCount(), nMatched);
    std::vector<CMatchPair> all;
    for (int k = 1; k <= 5; ++k) {
        std::vector<CMatchPair> part;
        ASSERT_EQ(CStereoPair::ReadMatchPairs(dir.File(std::to_string(k) + ".txt"), &part), 1);
        for (std::size_t i = 0; i < part.size(); ++i) {
            const CMatchPair& want = sp.m_vecPairs[std::size_t(k - 1) + 5 * i];
            EXPECT_EQ(part[i].m_nId, want.m_nId);
            EXPECT_EQ(part[i].m_ptLeft, want.m_ptLeft);
        }
        all.insert(all.end(), part.begin(), part.end());
    }
    EXPECT_EQ(all.size(), sp.m_vecPairs.size());
}

// The score at every shift of the search equals OpenCV's matchTemplate
// (TM_CCOEFF_NORMED) with the region as mask, to 1e-4, and is NaN exactly
// where the shifted region leaves the right raster.
TEST(RegionArea, ScoreMapEqualsMaskedMatchTemplate)
{
    const CRegionPair p = MakeRegionPair(PairOptions());
    CRegionSearchPair s(p);
    int nShapes[6] = {};
    for (int lab = 1; lab < p.Regions(); ++lab) {
        if (!Textured(p, lab) || nShapes[p.m_vShape[std::size_t(lab)]]++ >= 2)
            continue;
        ScanPolygon poly;
        s.PolygonOf(lab, &poly);
        const RegionPolygon& r = s.Region(lab);
        const CPoint2D lp(std::trunc(r.m_ptCentroid.x), std::trunc(r.m_ptCentroid.y));
        // A rectangle that reaches past the raster on the left and the top
        // for regions near those edges.
        const int rect[4] = {int(lp.x) - 40, int(lp.y) - 3, int(lp.x) + 15, int(lp.y) + 3};
        std::vector<double> map;
        ASSERT_EQ(s.pair.RegionScoreMap(lp, &poly, rect, &map), 1);
        const int nx = rect[2] - rect[0] + 1;
        const int x0 = int(poly.m_dMinX), y0 = int(poly.m_dMinY);
        const int w = int(poly.m_dMaxX) - x0, h = int(poly.m_dMaxY) - y0 + 1;
        const int dx0 = std::max(rect[0] - int(lp.x), -x0), dx1 = std::min(rect[2] - int(lp.x), p.m_nCols - w - x0);
        const int dy0 = std::max(rect[1] - int(lp.y), -y0), dy1 = std::min(rect[3] - int(lp.y), p.m_nRows - h - y0);
        ASSERT_LE(dx0, dx1);
        const CMaskedPeer peer = PeerScores(p, poly, dx0, dx1, dy0, dy1);
        for (int y = rect[1]; y <= rect[3]; ++y)
            for (int x = rect[0]; x <= rect[2]; ++x) {
                const double got = map[std::size_t(y - rect[1]) * std::size_t(nx) + std::size_t(x - rect[0])];
                const int dx = x - int(lp.x), dy = y - int(lp.y);
                if (dx < dx0 || dx > dx1 || dy < dy0 || dy > dy1) {
                    EXPECT_TRUE(std::isnan(got)) << "label " << lab << " shift " << dx << ", " << dy;
                    continue;
                }
                EXPECT_NEAR(got, peer.result.at<float>(dy - dy0, dx - dx0), 1e-4)
                    << "label " << lab << " shift " << dx << ", " << dy;
            }
    }
    EXPECT_EQ(nShapes[SHAPE_RECTANGLE] >= 2 && nShapes[SHAPE_ELLIPSE] >= 2 && nShapes[SHAPE_LSHAPE] >= 2, true);
}

// The map's scores are the region correlation's own, bit for bit, with and
// without the difference check, on every instruction set of the scorer.
TEST(RegionArea, ScoreMapEqualsRegionCorrelation)
{
    const CRegionPair p = MakeRegionPair(PairOptions());
    CRegionSearchPair s(p);
    const int nIsa = qv::CWindowScorer::InstructionSet();
    for (int isa = 0; isa <= nIsa; ++isa) {
        qv::CWindowScorer::LimitInstructionSet(isa);
        for (const bool bCheck : {false, true}) {
            s.pair.m_bCheckDiffStdev = bCheck;
            s.pair.m_dMaxDiffStdev = 40.0;
            for (const int lab : {3, 4, 5, 11}) {
                ScanPolygon poly;
                s.PolygonOf(lab, &poly);
                const RegionPolygon& r = s.Region(lab);
                const CPoint2D lp(std::trunc(r.m_ptCentroid.x), std::trunc(r.m_ptCentroid.y));
                const int rect[4] = {int(lp.x) - 12, int(lp.y) - 2, int(lp.x) + 3, int(lp.y) + 2};
                std::vector<double> map;
                ASSERT_EQ(s.pair.RegionScoreMap(lp, &poly, rect, &map), 1);
                ScanPolygon shifted;
                shifted.CopyFrom(poly);
                std::size_t i = 0;
                for (int y = rect[1]; y <= rect[3]; ++y)
                    for (int x = rect[0]; x <= rect[2]; ++x, ++i) {
                        ASSERT_EQ(poly.OffsetTo(x - lp.x, y - lp.y, &shifted), 1);
                        EXPECT_EQ(map[i], s.pair.RegionCC(&poly, true, &shifted))
                            << "isa " << isa << " check " << bCheck << " label " << lab << " at " << x << ", " << y;
                    }
            }
        }
    }
    qv::CWindowScorer::LimitInstructionSet(3);
}

// The search of one region: its rules as a table.
TEST(RegionArea, SearchRules)
{
    CRegionPairOptions o = PairOptions();
    o.m_nFlatEvery = 0;
    const CRegionPair p = MakeRegionPair(o);
    CRegionSearchPair s(p);
    s.pair.m_pLeftPhoto->m_nEdgeMarginLow = s.pair.m_pLeftPhoto->m_nEdgeMarginHigh = 100;
    // A textured region well inside, its truth.
    int lab = 1;
    while (lab < p.Regions()
           && (s.Region(lab).m_ptCentroid.x < 160 || s.Region(lab).m_ptCentroid.x > p.m_nCols - 160
               || p.m_vArea[std::size_t(lab)] < 200))
        ++lab;
    ASSERT_LT(lab, p.Regions());
    const RegionPolygon& r = s.Region(lab);
    const int d = p.m_vDisparity[std::size_t(lab)];
    const CPoint2D lp(std::trunc(r.m_ptCentroid.x), std::trunc(r.m_ptCentroid.y));

    // Found at its disparity with the preset range and offset.
    s.pair.m_nSearchRange = 55;
    CPoint2D left, right;
    double score = s.pair.MatchRegionProfile(&r, -10, &left, &right, false);
    EXPECT_EQ(left, lp);
    EXPECT_EQ(right, CPoint2D(lp.x - d, lp.y));
    EXPECT_EQ(score, 1.0);
    // With no range and no rows the start alone: 10 columns left of the centroid.
    s.pair.m_nSearchRange = 0;
    s.pair.m_pRightPhoto->m_nSearchHalfHeight = 0;
    score = s.pair.MatchRegionProfile(&r, -10, &left, &right, false);
    EXPECT_EQ(right, CPoint2D(lp.x - 10, lp.y));
    s.pair.m_pRightPhoto->m_nSearchHalfHeight = 1;
    s.pair.m_nSearchRange = 55;
    // A correlation equal to the threshold is not a match.
    s.pair.m_dMatchThresh = score;
    s.Region(lab).m_nMatchState = 0;
    s.pair.m_nSearchRange = 0;
    s.pair.m_pRightPhoto->m_nSearchHalfHeight = 0;
    const std::size_t nPairs = s.pair.m_vecPairs.size();
    s.pair.MatchRegionsToArea(-10, 0.0, false, false, false, nullptr);
    EXPECT_EQ(s.Region(lab).m_nMatchState, 0);
    s.pair.m_pRightPhoto->m_nSearchHalfHeight = 1;
    s.pair.m_nSearchRange = 55;
    // In multi-scale mode a region without matched neighbours is excluded.
    EXPECT_EQ(s.pair.MatchRegionProfile(&r, -10, &left, &right, true), -1.0);
    // The background spans the width and touches the top: excluded.
    EXPECT_EQ(s.pair.MatchRegionProfile(&s.Region(0), -10, &left, &right, false), -1.0);
    EXPECT_EQ(s.pair.MatchRegionProfile(nullptr, -10, &left, &right, false), -1.0);
    (void)nPairs;

    // A region whose centroid lies in the margin is clipped away: 0.0.
    int labMargin = 1;
    while (labMargin < p.Regions() && s.Region(labMargin).m_rcExtent.m_dX1 >= 100)
        ++labMargin;
    ASSERT_LT(labMargin, p.Regions());
    EXPECT_EQ(s.pair.MatchRegionProfile(&s.Region(labMargin), -10, &left, &right, false), 0.0);
    // Without margins it is found.
    s.pair.m_pLeftPhoto->m_nEdgeMarginLow = s.pair.m_pLeftPhoto->m_nEdgeMarginHigh = 0;
    const RegionPolygon& rm = s.Region(labMargin);
    const int dm = p.m_vDisparity[std::size_t(labMargin)];
    score = s.pair.MatchRegionProfile(&rm, -10, &left, &right, false);
    if (std::trunc(rm.m_rcExtent.m_dX0) - dm >= 0) {
        EXPECT_EQ(right, CPoint2D(std::trunc(rm.m_ptCentroid.x) - dm, std::trunc(rm.m_ptCentroid.y)));
        EXPECT_EQ(score, 1.0);
    }
}

// Regions at the raster's edges: the search keeps the shifted region on the
// right raster (the bottom row's shifts past it are skipped), a region
// outside the left raster is not searched, and a start whose region leaves
// the right raster does not compete.
TEST(RegionArea, RasterEdges)
{
    // Three rectangles: one on the bottom rows, one on the top rows near
    // the left edge, one far right.
    const int W = 300, H = 120;
    CRegionPair p;
    p.m_nCols = W;
    p.m_nRows = H;
    p.m_vLabels.assign(std::size_t(W) * H, 0);
    auto box = [&](int lab, int x0, int y0, int w, int h) {
        for (int y = y0; y < y0 + h; ++y)
            for (int x = x0; x < x0 + w; ++x)
                p.m_vLabels[std::size_t(y) * W + std::size_t(x)] = lab;
    };
    box(1, 150, H - 20, 30, 20);   // touches the bottom
    box(2, 120, 0, 30, 15);        // touches the top
    box(3, 250, 40, 30, 30);
    p.m_vDisparity = {0, 12, 7, 3};
    CBytes left = Texture(W, H, 21), right = Texture(W, H, 22);
    // The right image: each box's pixels moved by its disparity.
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const int lab = p.m_vLabels[std::size_t(y) * W + std::size_t(x)];
            if (lab > 0)
                right.at(x - p.m_vDisparity[std::size_t(lab)], y) = left.at(x, y);
        }
    p.m_vLeft = left.px;
    p.m_vRight = right.px;
    p.m_vShape = {0, 1, 1, 1};
    p.m_vFlat = {0, 0, 0, 0};
    CRegionSearchPair s(p);
    s.pair.m_nSearchRange = 20;
    s.pair.m_pRightPhoto->m_nSearchHalfHeight = 2;
    for (const int lab : {1, 2}) {
        CPoint2D left2, right2;
        const RegionPolygon& r = s.Region(lab);
        const double score = s.pair.MatchRegionProfile(&r, -10, &left2, &right2, false);
        EXPECT_EQ(score, 1.0) << "label " << lab;
        EXPECT_EQ(right2, CPoint2D(std::trunc(r.m_ptCentroid.x) - p.m_vDisparity[std::size_t(lab)],
                                   std::trunc(r.m_ptCentroid.y)));
    }
    // The start shifted past the bottom does not compete; nothing else
    // inside the rectangle: nothing found.
    ScanPolygon poly;
    s.PolygonOf(1, &poly);
    const RegionPolygon& r1 = s.Region(1);
    const CPoint2D lp(std::trunc(r1.m_ptCentroid.x), std::trunc(r1.m_ptCentroid.y));
    CPoint2D start(lp.x - 12, lp.y + 1);
    EXPECT_EQ(s.pair.SearchRegionCC(lp, &start, &poly, int(lp.x) - 12, int(lp.y) + 1, int(lp.x) - 12, int(lp.y) + 1),
              0.0);
    EXPECT_EQ(start, CPoint2D(-1.0, -1.0));
    // A start in the rectangle's columns competes whatever its score.
    start = CPoint2D(lp.x - 30, lp.y);
    const double startScore = s.pair.SearchRegionCC(lp, &start, &poly, int(lp.x) - 30, int(lp.y), int(lp.x) - 30, int(lp.y));
    EXPECT_EQ(start, CPoint2D(lp.x - 30, lp.y));
    EXPECT_LT(startScore, 0.9);

    // A region set of a larger image than the left raster: a region past
    // the raster's bottom is not searched.
    std::vector<std::int32_t> tall(std::size_t(W) * (H + 40), 0);
    for (int y = H + 10; y < H + 30; ++y)
        for (int x = 140; x < 170; ++x)
            tall[std::size_t(y) * W + std::size_t(x)] = 1;
    std::unique_ptr<CGeomPolygon> set = VectoriseLabels(tall, W, H + 40);
    set->BuildScanIndex(true);
    s.pair.m_pLeftRegions.reset(set.release());
    const std::vector<int> of = RegionOfLabel(*s.pair.m_pLeftRegions, 2);
    CPoint2D l3, r3;
    EXPECT_EQ(s.pair.MatchRegionProfile(&s.pair.m_pLeftRegions->m_pPolygons[std::size_t(of[1])], -10, &l3, &r3, false),
              0.0);
}

// The neighbour prediction over the region's arcs: matched neighbours of
// shape class 0 only, weighted by the inverse centroid distance, once per
// shared arc; arc ids outside the list, the outside and a neighbour at the
// region's own centroid do not count.
TEST(RegionArea, NeighbourPrediction)
{
    // A centre square with four neighbours around it (a plus shape) on a
    // background.
    const int W = 60, H = 60;
    std::vector<std::int32_t> lab(std::size_t(W) * H, 0);
    auto box = [&](int l, int x0, int y0, int w, int h) {
        for (int y = y0; y < y0 + h; ++y)
            for (int x = x0; x < x0 + w; ++x)
                lab[std::size_t(y) * W + std::size_t(x)] = l;
    };
    box(1, 20, 20, 20, 20);   // centre
    box(2, 20, 5, 20, 15);    // above
    box(3, 40, 20, 12, 20);   // right
    box(4, 20, 40, 20, 10);   // below
    box(5, 8, 20, 12, 20);    // left
    CStereoPair sp;
    sp.m_pLeftRegions.reset(VectoriseLabels(lab, W, H).release());
    CGeomPolygon& set = *sp.m_pLeftRegions;
    const std::vector<int> of = RegionOfLabel(set, 6);
    auto R = [&](int l) -> RegionPolygon& { return set.m_pPolygons[std::size_t(of[std::size_t(l)])]; };
    auto match = [&](int l, double d, int cls) {
        R(l).m_nMatchState = 4;
        R(l).m_nClass = cls;
        R(l).m_ptMatched = CPoint2D(R(l).m_ptCentroid.x - d, R(l).m_ptCentroid.y);
    };
    auto expected = [&](const std::vector<std::pair<int, double>>& nbs) {
        double num = 0, den = 0;
        for (const auto& [l, d] : nbs) {
            const double dist = std::hypot(R(l).m_ptCentroid.x - R(1).m_ptCentroid.x,
                                           R(l).m_ptCentroid.y - R(1).m_ptCentroid.y);
            // Each neighbour shares one arc with the centre here.
            num += d / dist;
            den += 1.0 / dist;
        }
        return num / den;
    };
    double d = 0.0;
    bool found = true;
    EXPECT_EQ(sp.PredictRegionDisparity(&R(1), &d, &found), 0);
    EXPECT_FALSE(found);
    match(2, 8.0, 0);
    match(3, 14.0, 0);
    match(4, 30.0, 2);   // regular: left out
    R(5).m_nMatchState = 0;
    ASSERT_EQ(sp.PredictRegionDisparity(&R(1), &d, &found), 1);
    EXPECT_TRUE(found);
    EXPECT_NEAR(d, expected({{2, 8.0}, {3, 14.0}}), 1e-12);
    // A seeded neighbour (state 1) counts.
    match(5, 11.0, 0);
    R(5).m_nMatchState = 1;
    ASSERT_EQ(sp.PredictRegionDisparity(&R(1), &d, &found), 1);
    EXPECT_NEAR(d, expected({{2, 8.0}, {3, 14.0}, {5, 11.0}}), 1e-12);
    // A neighbour at the centre's own centroid, an arc id past the list and
    // an arc to the outside are skipped.
    R(3).m_ptCentroid = R(1).m_ptCentroid;
    R(1).m_arcIds.push_back(int(set.m_arcs.size()) + 5);
    R(1).m_arcIds.push_back(-int(set.m_arcs.size()) - 5);
    ASSERT_EQ(sp.PredictRegionDisparity(&R(1), &d, &found), 1);
    EXPECT_NEAR(d, expected({{2, 8.0}, {5, 11.0}}), 1e-12);
    // The background region's outer arcs have the outside as neighbour.
    R(0).m_nMatchState = 0;
    EXPECT_EQ(sp.PredictRegionDisparity(&R(0), &d, &found), 1);   // its inner neighbours are matched
}

// The outline pairs of each mode from the vertices of the first ring.
TEST(RegionArea, OutlinePairModes)
{
    const int W = 200, H = 100;
    std::vector<std::int32_t> lab(std::size_t(W) * H, 0);
    for (int y = 30; y < 50; ++y)
        for (int x = 60; x < 90; ++x)
            lab[std::size_t(y) * W + std::size_t(x)] = 1;
    CBytes l = Texture(W, H, 3), r = Texture(W, H, 4);
    CPairOf pp(l, r);
    CStereoPair& sp = pp.pair;
    // Nadir photos so that the rays meet.
    MakeNadir(*pp.left, 1000.0, 2000.0, 900.0, 153.0, 1.0, 100.0, 50.0);
    MakeNadir(*pp.right, 1010.0, 2000.0, 900.0, 153.0, 1.0, 100.0, 50.0);
    sp.ComputeBaseline();
    sp.m_pLeftRegions.reset(VectoriseLabels(lab, W, H).release());
    const std::vector<int> of = RegionOfLabel(*sp.m_pLeftRegions, 2);
    const RegionPolygon& reg = sp.m_pLeftRegions->m_pPolygons[std::size_t(of[1])];
    const double p[14] = {0, 1, 0.5, 1.01, 0.02, -0.25, 0.03, 0.98, 1.5, 0.01, 1.02, 0.001, 0.002, 0.003};
    const CPoint2D rc(62.5, 41.0);
    const double cx = std::trunc(reg.m_ptCentroid.x), cy = std::trunc(reg.m_ptCentroid.y);
    struct Case {
        int mode;
        std::function<CPoint2D(double, double, double, double)> right;   // (vx, vy, dx, dy)
    };
    const std::vector<Case> cases = {
        {1, [&](double vx, double vy, double dx, double dy) { return CPoint2D(vx - (p[2] + p[3] * dx + p[4] * dy), vy + rc.y - cy); }},
        {2, [&](double, double, double dx, double dy) { return CPoint2D(p[2] + p[3] * dx + p[4] * dy + rc.x, p[5] + p[6] * dx + p[7] * dy + rc.y); }},
        {21, [&](double, double, double dx, double dy) {
             return CPoint2D(p[2] + p[3] * dx + p[4] * dy + p[5] * dx * dx + p[6] * dx * dy + p[7] * dy * dy + rc.x, dy + rc.y);
         }},
        {22, [&](double, double, double dx, double dy) {
             return CPoint2D(p[2] + p[3] * dx + p[4] * dy + p[5] * dx * dx + p[6] * dx * dy + p[7] * dy * dy + rc.x,
                             p[8] + p[9] * dx + p[10] * dy + p[11] * dx * dx + p[12] * dx * dy + p[13] * dy * dy + rc.y);
         }},
    };
    int nTotal = 0;
    CPoint2D* v = nullptr;
    const int nRing = sp.m_pLeftRegions->GetPolygonVertices(reg.m_nId, &nTotal, &v);
    std::unique_ptr<CPoint2D[]> vertices(v);
    ASSERT_GT(nRing, 3);
    for (const Case& c : cases) {
        sp.m_vecPairs.clear();
        sp.m_pGroundPts.reset();
        ASSERT_EQ(sp.RegionOutlineToMatchPairs(&reg, rc, p, c.mode), 1) << c.mode;
        ASSERT_EQ(sp.m_vecPairs.size(), std::size_t(nRing)) << c.mode;
        ASSERT_TRUE(sp.m_pGroundPts);
        EXPECT_EQ(sp.m_pGroundPts->GetCount(), nRing);
        for (int i = 0; i < nRing; ++i) {
            const CMatchPair& m = sp.m_vecPairs[std::size_t(i)];
            const double vx = std::trunc(v[i].x), vy = std::trunc(v[i].y);
            const CPoint2D want = c.right(vx, vy, vx - cx, vy - cy);
            EXPECT_EQ(m.m_nId, i);
            EXPECT_EQ(m.m_ptLeft, v[i]);
            EXPECT_NEAR(m.m_ptRight.x, want.x, 1e-12) << c.mode << " vertex " << i;
            EXPECT_NEAR(m.m_ptRight.y, want.y, 1e-12) << c.mode << " vertex " << i;
            EXPECT_EQ(m.m_dScore, 0.0);
        }
    }
    EXPECT_EQ(sp.RegionOutlineToMatchPairs(&reg, rc, p, 3), -1);
}

// The raster fill: the affine of each region, pixels outside the raster
// left alone, an existing raster reused with its earlier values.
TEST(RegionArea, DisparityRasterFill)
{
    const int W = 80, H = 60;
    std::vector<std::int32_t> lab(std::size_t(W) * H, 0);
    for (int y = 10; y < 30; ++y)
        for (int x = 20; x < 50; ++x)
            lab[std::size_t(y) * W + std::size_t(x)] = 1;
    for (int y = 40; y < 60; ++y)
        for (int x = 60; x < 80; ++x)
            lab[std::size_t(y) * W + std::size_t(x)] = 2;
    CBytes img = Texture(W, H, 5);
    CPairOf pp(img, img);
    CStereoPair& sp = pp.pair;
    sp.m_pLeftRegions.reset(VectoriseLabels(lab, W, H).release());
    CGeomPolygon& set = *sp.m_pLeftRegions;
    const std::vector<int> of = RegionOfLabel(set, 3);
    RegionPolygon& a = set.m_pPolygons[std::size_t(of[1])];
    RegionPolygon& b = set.m_pPolygons[std::size_t(of[2])];
    a.m_nMatchState = 3;
    a.m_ptMatched = CPoint2D(std::trunc(a.m_ptCentroid.x) - 7.25, a.m_ptCentroid.y);
    a.m_dMatchParams[3] = 0.9;   // right x = 0.9 (x - cx) + matched x
    a.m_dMatchParams[4] = 0.05;
    b.m_nMatchState = 4;
    b.m_ptMatched = CPoint2D(std::trunc(b.m_ptCentroid.x) - 3.0, b.m_ptCentroid.y);
    sp.m_nDispScale = 2;
    ASSERT_EQ(sp.BuildRegionDisparityImage(&set, &sp.m_pDispImage), 1);
    ASSERT_TRUE(sp.m_pDispImage);
    EXPECT_EQ(sp.m_pDispImage->GetPackType(), LAN_I16);
    const double cx = std::trunc(a.m_ptCentroid.x), cy = std::trunc(a.m_ptCentroid.y);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            double v = -1;
            sp.m_pDispImage->GetPixel(0, y, x, &v);
            const int l = lab[std::size_t(y) * W + std::size_t(x)];
            double want = 0.0;
            if (l == 1)
                want = 2.0 * (x - std::trunc(0.9 * (x - cx) + 0.05 * (y - cy) + a.m_ptMatched.x));
            else if (l == 2)
                want = 6.0;
            ASSERT_EQ(v, want) << x << ", " << y;
        }
    // A raster smaller than the regions: only its pixels are written; the
    // values of an earlier fill stay where no region writes.
    auto small = std::make_unique<CErdasImage>();
    LanHeader h = *sp.m_pDispImage->GetHeader();
    h.ICOLS = 40;
    h.IROWS = 20;
    ASSERT_EQ(small->CreateFromHeader(&h, true), 1);
    small->SetPixel(0, 0, 0, 99.0);
    std::unique_ptr<CErdasImage> keep = std::move(small);
    ASSERT_EQ(sp.BuildRegionDisparityImage(&set, &keep), 1);
    double v = 0;
    keep->GetPixel(0, 0, 0, &v);
    EXPECT_EQ(v, 99.0);
    keep->GetPixel(0, 15, 39, &v);
    EXPECT_NE(v, 0.0);
    EXPECT_EQ(sp.BuildRegionDisparityImage(nullptr, &keep), -1);
}

// ---- least-squares window search ---------------------------------------------------------

// The normal pair's textured ground: LSMAtPoint refines a right point up to
// 2 px off the true conjugate to within 0.15 px; SearchRectLSM finds it from
// a start 5 px off within a rectangle around the start; windows that leave
// a raster give -1.0 and leave the point; rectangles at the raster's edges
// are searched without reading outside it (run under the sanitizers).
TEST(RegionAreaLSM, RefinesToTheNormalPairTruth)
{
    const CNormalBed& nb = NormalBed();
    CNormalPhotos ph;
    CStereoPair sp;
    ASSERT_EQ(sp.SetPhotos(ph.left.get(), ph.right.get()), 1);
    const CImageSize szL = ph.left->m_image.GetSize(), szR = ph.right->m_image.GetSize();
    const double kOff[][2] = {{2.0, 0.0}, {0.0, -2.0}, {1.4, 1.4}, {-1.5, 1.2}, {-1.9, -0.6}, {0.7, 1.8}};
    int nTried = 0, nSearched = 0;
    for (int row = 250; row <= 850; row += 150)
        for (int col = 480; col <= 1050; col += 110) {
            double tc = 0.0, tr = 0.0;
            if (!nb.Truth(col, row, &tc, &tr))
                continue;
            const double* o = kOff[std::size_t(nTried) % 6];
            CPoint2D pos(tc + o[0], tr + o[1]);
            double p[8] = {0.0, 1.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0};
            const double score = sp.LSMAtPoint(col + 0.7, row + 0.3, &pos, 21, 21, p);
            EXPECT_GT(score, 0.9) << col << ", " << row;
            EXPECT_LT(std::hypot(pos.x - tc, pos.y - tr), 0.15) << col << ", " << row;
            ++nTried;
            // A start 5 px off: the rectangle of +-6 around it.
            CPoint2D start(std::trunc(tc) + 5.0, std::trunc(tr) - 1.0);
            const double best = sp.SearchRectLSM(CPoint2D(col, row), &start, 21, 21, int(start.x) - 6,
                                                 int(start.y) - 3, int(start.x) + 6, int(start.y) + 3);
            EXPECT_GT(best, 0.9);
            EXPECT_LT(std::hypot(start.x - tc, start.y - tr), 0.15) << col << ", " << row;
            ++nSearched;
        }
    EXPECT_GE(nTried, 12);
    EXPECT_EQ(nSearched, nTried);

    // Windows that leave a raster.
    double p[8] = {0.0, 1.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0};
    CPoint2D pos(500.0, 500.0);
    EXPECT_EQ(sp.LSMAtPoint(9.0, 500.0, &pos, 21, 21, p), -1.0);              // left window from column -1
    EXPECT_EQ(sp.LSMAtPoint(500.0, szL.cy - 10.0, &pos, 21, 21, p), -1.0);   // past the last row
    EXPECT_EQ(pos.x, 500.0);
    pos = CPoint2D(-0.5, 500.0);
    EXPECT_EQ(sp.LSMAtPoint(500.0, 500.0, &pos, 21, 21, p), -1.0);           // start off the right raster
    EXPECT_EQ(pos.x, -0.5);
    // A rectangle over the right raster's corners and beyond: every position
    // is tried, none reads outside; nothing leaves the point unset.
    const int rects[][4] = {{-4, -4, 6, 6}, {szR.cx - 6, szR.cy - 6, szR.cx + 3, szR.cy + 3}, {3, 3, 3, 3}};
    for (const auto& r : rects) {
        CPoint2D q(r[0], r[1]);
        const double s = sp.SearchRectLSM(CPoint2D(600.0, 600.0), &q, 21, 21, r[0], r[1], r[2], r[3]);
        EXPECT_TRUE(std::isfinite(s));
        EXPECT_TRUE(std::isfinite(q.x) && std::isfinite(q.y));
    }
    // Nothing scored and the start outside: the start stays.
    CPoint2D q(900.0, 20.0);
    EXPECT_EQ(sp.SearchRectLSM(CPoint2D(5.0, 5.0), &q, 21, 21, 100, 100, 110, 110), 0.0);
    EXPECT_EQ(q.x, 900.0);
    EXPECT_EQ(q.y, 20.0);
}

// On white noise the refinement converges only from the true position, not
// from a pixel beside it, so what the search finds shows which positions it
// started from. The right image is the left moved by (-9, +4); the window is
// 21 x 11, so near the top rows only a window of 11 rows fits.
TEST(RegionAreaLSM, SearchStartsFromTheStartAndTheInnerGrid)
{
    const int W = 120, H = 60, dx = 9, dy = 4;
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> u(0, 255);
    CBytes left{W, H, std::vector<std::uint8_t>(std::size_t(W) * H)}, right = left;
    for (auto& v : left.px)
        v = std::uint8_t(u(rng));
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            right.at(x, y) = x + dx < W && y - dy >= 0 ? left.at(x + dx, y - dy) : std::uint8_t(u(rng));
    CPairOf pp(left, right);
    CStereoPair& sp = pp.pair;
    const auto found = [](double score, const CPoint2D& at, const CPoint2D& truth) {
        return score > 0.99999 && std::hypot(at.x - truth.x, at.y - truth.y) < 1e-3;
    };

    double p[8] = {0.0, 1.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0};
    CPoint2D top(60 - dx, 5 + dy);
    const double sTop = sp.LSMAtPoint(60.0, 5.0, &top, 21, 11, p);   // left rows 0 to 10
    EXPECT_TRUE(found(sTop, top, CPoint2D(60 - dx, 5 + dy))) << sTop;

    const int tx = 60 - dx, ty = 30 + dy;
    const CPoint2D truth(tx, ty), away(tx + 20, ty);
    struct Case {
        const char* what;
        CPoint2D start;
        int rect[4];
        bool bFound;
    } cases[] = {
        {"the truth on the inner grid", away, {tx - 3, ty - 1, tx + 3, ty + 1}, true},
        {"the truth between the inner grid's columns", away, {tx - 2, ty - 1, tx + 2, ty + 1}, false},
        {"one column wide: the grid on it", away, {tx, ty - 1, tx, ty + 1}, true},
        {"the start on the right column", truth, {tx - 4, ty - 1, tx, ty + 1}, true},
        {"the start on the bottom row", truth, {tx - 1, ty - 4, tx + 1, ty}, true},
    };
    for (const Case& c : cases) {
        CPoint2D at = c.start;
        const double s = sp.SearchRectLSM(CPoint2D(60, 30), &at, 21, 11, c.rect[0], c.rect[1], c.rect[2], c.rect[3]);
        EXPECT_EQ(found(s, at, truth), c.bFound) << c.what << ": " << s << " at " << at.x << ", " << at.y;
    }
}

// ---- the variants no command runs --------------------------------------------------------------

// The Region Area command's other method run through the engine: each
// textured rectangle matched at its centroid window (the rectangle itself)
// finds its known disparity; the pairs go beside the left image as
// "_MatchPair.txt", the ground points to the points file named in the
// dialog; Cancel at the dialog ends it with nothing written.
TEST(RegionAreaVariants, ByCentroidWritesItsFiles)
{
    Scratch dir("qvra_centroid");
    const CRegionPair p = MakeRegionPair(PairOptions());
    const CRegionPairFiles f = WriteRegionPair(p, dir);
    CCwdGuard cwd(dir.Path());
    const auto listing = [&]() {
        std::set<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
            names.insert(e.path().filename().string());
        return names;
    };
    const std::set<std::string> before = listing();
    {
        CStereoPair sp;
        qv::CScriptedUiGuard g;
        g->ExpectDialog("Inputs for matching", {}, qv::IDCANCEL);
        EXPECT_EQ(sp.MatchRegionAreaByCentroid(), -1);
        EXPECT_TRUE(g->Failures().empty()) << ::testing::PrintToString(g->Failures());
    }
    EXPECT_EQ(listing(), before);

    CStereoPair sp;
    const std::string pts = dir.File("centres.pts");
    {
        qv::CScriptedUiGuard g;
        ExpectMatchInputs(g, f.left, f.right, pts);
        g->ExpectValue("Please input a value.", "-16");
        ASSERT_EQ(sp.MatchRegionAreaByCentroid(), 1);
        EXPECT_TRUE(g->Failures().empty()) << ::testing::PrintToString(g->Failures());
    }
    EXPECT_EQ(sp.m_dMatchThresh, 0.5);
    EXPECT_EQ(sp.m_nSearchRange, 55);
    EXPECT_FALSE(sp.m_pLeftPhoto);
    const CGeomPolygon& set = *sp.m_pLeftRegions;
    const std::vector<int> regionOf = RegionOfLabel(set, p.Regions());
    std::map<int, int> labelOfRegion;
    for (int lab = 0; lab < p.Regions(); ++lab)
        labelOfRegion[regionOf[std::size_t(lab)]] = lab;
    int nTextured = 0, nRight = 0;
    for (const CMatchPair& m : sp.m_vecPairs) {
        EXPECT_GT(m.m_dScore, 0.5);
        const int lab = labelOfRegion.at(m.m_nId);
        ASSERT_NE(lab, 0);
        // A rectangle's centroid window is the rectangle itself.
        if (!Textured(p, lab) || p.m_vArea[std::size_t(lab)] < 100 || p.m_vShape[std::size_t(lab)] != SHAPE_RECTANGLE)
            continue;
        ++nTextured;
        const int d = p.m_vDisparity[std::size_t(lab)];
        if (m.m_ptRight == CPoint2D(m.m_ptLeft.x - d, m.m_ptLeft.y))
            ++nRight;
    }
    EXPECT_GT(nTextured, 10);
    EXPECT_GE(nRight * 20, nTextured * 19);
    std::vector<CMatchPair> written;
    ASSERT_EQ(CStereoPair::ReadMatchPairs(dir.File("rp_l_MatchPair.txt"), &written), 1);
    EXPECT_EQ(written.size(), sp.m_vecPairs.size());
    CTinPoints saved;
    ASSERT_EQ(saved.Load(pts), 1);
    EXPECT_EQ(saved.GetCount(), sp.m_pGroundPts->GetCount());
    EXPECT_GT(saved.GetCount(), 40);
}

// The centroid windows' rules on a hand-made pair: the regions at
// disparity 6 over a background at 2, so that only a window inside its
// region scores 1.0; the right image holds a second copy of the matched
// region's window 15 columns left of it, which the search meets first when
// it scans, so the start (offset -6, inside the +-9 rectangle) must win the
// tie. Regions reaching the right raster edge, or ending one column short
// of it, are passed over.
TEST(RegionAreaVariants, CentreWindowsStartAtTheOffset)
{
    const int W = 160, H = 60, d = 6, dBack = 2;
    std::vector<std::int32_t> lab(std::size_t(W) * H, 0);
    auto box = [&](int l, int x0, int y0, int w, int h) {
        for (int y = y0; y < y0 + h; ++y)
            for (int x = x0; x < x0 + w; ++x)
                lab[std::size_t(y) * W + std::size_t(x)] = l;
    };
    box(1, 60, 20, 7, 11);    // matched: its window is the box itself
    box(2, 151, 5, 9, 11);    // reaches the right edge
    box(3, 150, 25, 9, 11);   // ends one column short of it
    const CBytes left = Texture(W, H, 31);
    CBytes right = Texture(W, H, 32);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const int shift = lab[std::size_t(y) * W + std::size_t(x)] > 0 ? d : dBack;
            if (x - shift >= 0)
                right.at(x - shift, y) = left.at(x, y);
        }
    for (int y = 20; y < 31; ++y)
        for (int x = 60; x < 67; ++x)
            right.at(x - 15, y) = left.at(x, y);
    CPairOf pp(left, right);
    CStereoPair& sp = pp.pair;
    sp.m_pLeftRegions.reset(VectoriseLabels(lab, W, H).release());
    sp.m_nSearchRange = 9;
    sp.m_dMatchThresh = 0.5;
    sp.m_pRightPhoto->m_nSearchHalfHeight = 1;
    const std::vector<int> of = RegionOfLabel(*sp.m_pLeftRegions, 4);
    EXPECT_EQ(sp.MatchRegionCentres(-d), 1);
    ASSERT_EQ(sp.m_vecPairs.size(), 1u);
    const CMatchPair& m = sp.m_vecPairs[0];
    EXPECT_EQ(m.m_nId, sp.m_pLeftRegions->m_pPolygons[std::size_t(of[1])].m_nId);
    EXPECT_EQ(m.m_ptLeft, CPoint2D(63, 25));
    EXPECT_EQ(m.m_ptRight, CPoint2D(63 - d, 25)) << m.m_ptRight.x << ", " << m.m_ptRight.y;
    EXPECT_NEAR(m.m_dScore, 1.0, 1e-9);
}

// The earlier loops against the current one on the same regions (half of
// them given a regular shape class so that outline pairs are made): the
// first form matches the same regions at the same positions with the same
// outline pairs; the second the same without the outline pairs.
TEST(RegionAreaVariants, EarlierLoopsAgainstTheCurrentOne)
{
    const CRegionPair p = MakeRegionPair(PairOptions());
    const auto run = [&](int form, std::vector<CMatchPair>* pPairs, std::vector<CPoint2D>* pMatched) {
        CRegionSearchPair rp(p);
        CStereoPair& sp = rp.pair;
        sp.m_dMatchThresh = 0.2;
        sp.m_nSearchRange = 40;
        for (int i = 0; i < sp.m_pLeftRegions->m_nPolygons; ++i)
            sp.m_pLeftRegions->m_pPolygons[std::size_t(i)].m_nClass = i % 2;
        const int n = form == 0   ? sp.MatchRegionsToArea(-16, 0.0, false, false, false, nullptr)
                      : form == 1 ? sp.MatchRegionsToAreaV1(-16)
                                  : sp.MatchRegionsToAreaV2(-16, 0.0, false, false, false, nullptr);
        *pPairs = sp.m_vecPairs;
        for (int i = 0; i < sp.m_pLeftRegions->m_nPolygons; ++i)
            pMatched->push_back(sp.m_pLeftRegions->m_pPolygons[std::size_t(i)].m_ptMatched);
        return n;
    };
    std::vector<CMatchPair> cur, v1, v2;
    std::vector<CPoint2D> mCur, m1, m2;
    const int nCur = run(0, &cur, &mCur);
    ASSERT_GT(nCur, 40);
    EXPECT_EQ(run(1, &v1, &m1), nCur);
    EXPECT_EQ(run(2, &v2, &m2), nCur);
    EXPECT_EQ(m1, mCur);
    EXPECT_EQ(m2, mCur);
    ASSERT_EQ(v1.size(), cur.size());
    for (std::size_t i = 0; i < cur.size(); ++i) {
        EXPECT_EQ(v1[i].m_ptLeft, cur[i].m_ptLeft);
        EXPECT_EQ(v1[i].m_ptRight, cur[i].m_ptRight);
    }
    // The second form: only the centroid pairs of the current one.
    EXPECT_GT(cur.size(), std::size_t(nCur));
    ASSERT_EQ(v2.size(), std::size_t(nCur));
    std::size_t k = 0;
    for (const CMatchPair& m : cur)
        if (k < v2.size() && m.m_nId == v2[k].m_nId && m.m_ptRight == v2[k].m_ptRight && m.m_dScore == v2[k].m_dScore)
            ++k;
    EXPECT_EQ(k, v2.size());

    // The first form takes areas above 1.0 only: of two regions the current
    // loop matched, the one given area 1.0 stays unmatched, the one given
    // the next larger double is matched.
    std::vector<int> matched;
    for (const CMatchPair& m : cur)
        if (m.m_dScore > 0.0 && matched.size() < 2)
            matched.push_back(m.m_nId);
    ASSERT_EQ(matched.size(), 2u);
    CRegionSearchPair rp(p);
    rp.pair.m_dMatchThresh = 0.2;
    rp.pair.m_nSearchRange = 40;
    RegionPolygon* regions = rp.pair.m_pLeftRegions->m_pPolygons.get();
    regions[matched[0]].m_dArea = 1.0;
    regions[matched[1]].m_dArea = std::nextafter(1.0, 2.0);
    EXPECT_EQ(rp.pair.MatchRegionsToAreaV1(-16), nCur - 1);
    EXPECT_EQ(regions[matched[0]].m_nMatchState, 0);
    EXPECT_EQ(regions[matched[1]].m_nMatchState, 4);
    EXPECT_EQ(regions[matched[1]].m_ptMatched, mCur[std::size_t(matched[1])]);
}

// The difference search: the smallest sum of absolute (and of squared)
// differences lies at a textured region's known disparity, where it is 0;
// RegionDifference equals the test's own sums at another shift; a
// rectangle past the raster's edges is searched only where the polygon
// stays on it (under the sanitizers); of equal differences the start or
// else the first in row order wins. WindowSADAlt equals numpy's sum of
// absolute differences of the two windows (m_nWinWidth x m_nWinHeight).
TEST(RegionAreaVariants, DifferenceSearchAndWindowSAD)
{
    const CRegionPair p = MakeRegionPair(PairOptions());
    CRegionSearchPair rp(p);
    CStereoPair& sp = rp.pair;
    int nChecked = 0;
    for (int lab = 1; lab < p.Regions() && nChecked < 6; ++lab) {
        if (!Textured(p, lab) || p.m_vArea[std::size_t(lab)] < 200)
            continue;
        ScanPolygon poly;
        rp.PolygonOf(lab, &poly);
        if (poly.m_dMinX < 40 || poly.m_dMaxX > p.m_nCols - 40 || poly.m_dMinY < 5 || poly.m_dMaxY > p.m_nRows - 5)
            continue;
        const int d = p.m_vDisparity[std::size_t(lab)];
        // Unoccluded in the right image: every region pixel shows itself.
        bool bClear = true;
        for (int y = 0; y < p.m_nRows && bClear; ++y)
            for (int x = 0; x < p.m_nCols && bClear; ++x)
                if (p.Label(x, y) == lab && p.m_vRightLabels[std::size_t(y) * p.m_nCols + std::size_t(x - d)] != lab)
                    bClear = false;
        if (!bClear)
            continue;
        ++nChecked;
        const RegionPolygon& r = rp.Region(lab);
        const CPoint2D left(std::trunc(r.m_ptCentroid.x), std::trunc(r.m_ptCentroid.y));
        for (int mode = 1; mode <= 2; ++mode) {
            CPoint2D right(left.x - 10, left.y);
            const double best = sp.SearchRegionDifference(left, &right, &poly, int(left.x) - 35, int(left.y) - 2,
                                                          int(left.x) + 2, int(left.y) + 2, mode);
            EXPECT_EQ(best, 0.0) << "label " << lab;
            EXPECT_EQ(right, CPoint2D(left.x - d, left.y)) << "label " << lab;
        }
        // At another shift, the sums by hand.
        const int sx = -d + 3, sy = 1;
        ScanPolygon shifted;
        shifted.CopyFrom(poly);
        ASSERT_EQ(poly.OffsetTo(sx, sy, &shifted), 1);
        double sad = 0, ssd = 0;
        for (int i = 0; i < poly.m_nLines; ++i) {
            const ScanSpan& s = poly.m_pSpans[std::size_t(i)];
            for (int k = 0; k + 1 < s.m_nCount; k += 2)
                for (int c = int(s.m_pXs[std::size_t(k)]); c < int(s.m_pXs[std::size_t(k + 1)]); ++c) {
                    const int y = int(s.m_dY);
                    const double a = p.m_vLeft[std::size_t(y) * p.m_nCols + std::size_t(c)];
                    const double b = p.m_vRight[std::size_t(y + sy) * p.m_nCols + std::size_t(c + sx)];
                    sad += std::fabs(a - b);
                    ssd += (a - b) * (a - b);
                }
        }
        EXPECT_EQ(sp.RegionDifference(&poly, true, &shifted, 1), sad);
        EXPECT_EQ(sp.RegionDifference(&poly, false, &shifted, 2), ssd);
        EXPECT_EQ(sp.RegionDifference(&poly, true, &shifted, 3), -1.0);
    }
    EXPECT_GE(nChecked, 3);
    // A rectangle over the raster's corner: positions off it are passed over.
    ScanPolygon poly;
    rp.PolygonOf(1, &poly);
    CPoint2D right(-50, -50);
    const double v = sp.SearchRegionDifference(CPoint2D(poly.m_dMinX, poly.m_dMinY), &right, &poly, -100, -100, 5, 5, 1);
    EXPECT_TRUE(v == DBL_MAX || (right.x >= 0 && right.y >= 0));

    // Ties: on flat rasters every position differs by 0. The start keeps
    // the best when it lies within the rectangle's columns (its row is not
    // tested); otherwise the first position in row order does.
    {
        const CBytes flat{60, 40, std::vector<std::uint8_t>(60 * 40, 90)};
        CPairOf fp(flat, flat);
        std::vector<std::int32_t> labels(60 * 40, 0);
        for (int y = 10; y < 20; ++y)
            for (int x = 20; x < 30; ++x)
                labels[std::size_t(y) * 60 + std::size_t(x)] = 1;
        const std::unique_ptr<CGeomPolygon> set = VectoriseLabels(labels, 60, 40);
        set->BuildScanIndex(true);
        const int id = RegionOfLabel(*set, 2)[1];
        ASSERT_GE(id, 0);
        ScanPolygon square;
        ASSERT_EQ(CErdasImage::BuildScanPolygon(set->m_pPolyScan[std::size_t(id)], &square), 1);
        const struct {
            CPoint2D start, best;
        } ties[] = {{{22, 15}, {22, 15}}, {{22, 30}, {22, 30}}, {{10, 15}, {18, 12}}, {{27, 15}, {18, 12}}};
        for (const auto& t : ties)
            for (int mode = 1; mode <= 2; ++mode) {
                CPoint2D right = t.start;
                EXPECT_EQ(fp.pair.SearchRegionDifference(CPoint2D(24, 14), &right, &square, 18, 12, 26, 16, mode), 0.0);
                EXPECT_EQ(right, t.best) << "start " << t.start.x << ", " << t.start.y << " mode " << mode;
            }
    }

    // WindowSADAlt against numpy, windows inside and at the raster's edges.
    Scratch dir("qvra_sad");
    std::FILE* fl = std::fopen(dir.File("l.raw").c_str(), "wb");
    std::FILE* fr = std::fopen(dir.File("r.raw").c_str(), "wb");
    ASSERT_TRUE(fl && fr);
    std::fwrite(p.m_vLeft.data(), 1, p.m_vLeft.size(), fl);
    std::fwrite(p.m_vRight.data(), 1, p.m_vRight.size(), fr);
    std::fclose(fl);
    std::fclose(fr);
    sp.m_nWinWidth = 15;
    sp.m_nWinHeight = 9;
    const double pos[][4] = {{120, 50, 110, 51}, {400.7, 200.2, 385.3, 199.9}, {6, 4, 6, 4},
                             {p.m_nCols - 8.0, p.m_nRows - 5.0, p.m_nCols - 8.0, p.m_nRows - 5.0},
                             {6, 100, 300, 100}, {300, 100, 300, p.m_nRows - 4.0}};
    std::string args;
    std::vector<double> ours;
    for (const auto& q : pos) {
        ours.push_back(sp.WindowSADAlt(q[0], q[1], q[2], q[3], true));
        args += qv::FormatC("%.17g,%.17g,%.17g,%.17g;", q[0], q[1], q[2], q[3]);
    }
    const ProcessResult py = RunPython(dir, qv::FormatC(R"(
import sys, numpy as np
L = np.fromfile(sys.argv[1] + '/l.raw', np.uint8).reshape(%d, %d).astype(np.int64)
R = np.fromfile(sys.argv[1] + '/r.raw', np.uint8).reshape(%d, %d).astype(np.int64)
def win(img, x, y, w, h):
    x0, y0 = int(x - w // 2), int(y - h // 2)
    if x0 < 0 or y0 < 0 or x0 + w > img.shape[1] or y0 + h > img.shape[0]:
        return None
    return img[y0:y0 + h, x0:x0 + w]
out = []
for q in sys.argv[2].strip(';').split(';'):
    lx, ly, rx, ry = map(float, q.split(','))
    a, b = win(L, lx, ly, 15, 9), win(R, rx, ry, 15, 9)
    out.append(-1 if a is None or b is None else int(np.abs(a - b).sum()))
print(' '.join(map(str, out)))
)", p.m_nRows, p.m_nCols, p.m_nRows, p.m_nCols), {dir.Path().string(), args});
    ASSERT_EQ(py.exitCode, 0) << py.output;
    std::istringstream in(py.output);
    for (std::size_t i = 0; i < ours.size(); ++i) {
        double want = 0;
        in >> want;
        EXPECT_EQ(ours[i], want) << i;
    }
    EXPECT_EQ(ours[2], -1.0);   // 15 x 9 around (6, 4) starts at column -1
    EXPECT_GT(ours[3], 0.0);    // ends on the last column and row
}

// The arc-based prediction over marked arcs (inverse distance of each
// arc's first corner from the centroid; unmarked arcs and a corner on the
// centroid do not count), and the span ends of a region intersected at one
// disparity: the nadir pair puts them all at one height, that of the
// centroid at the same disparity.
TEST(RegionAreaVariants, ArcPredictionAndSpanPoints)
{
    const CRegionPair p = MakeRegionPair(PairOptions());
    Scratch dir("qvra_spans");
    const CRegionPairFiles f = WriteRegionPair(p, dir);
    CStereoPair sp;
    sp.SetImagePaths(f.left, f.right);
    ASSERT_EQ(sp.LoadPair(), 1);
    ASSERT_EQ(sp.ComputeBaseline(), 1);
    auto set = VectoriseLabels(p.m_vLabels, p.m_nCols, p.m_nRows);
    set->BuildScanIndex(true);
    sp.m_pLeftRegions.reset(set.release());
    CGeomPolygon& s = *sp.m_pLeftRegions;
    const std::vector<int> regionOf = RegionOfLabel(s, p.Regions());
    RegionPolygon& r = s.m_pPolygons[std::size_t(regionOf[3])];
    ASSERT_GE(r.m_arcIds.size(), 1u);
    const CPoint2D c = r.m_ptCentroid;
    double disp = 0.0;
    bool bFound = true;
    EXPECT_EQ(sp.OutlineArcStats(&r, &disp, &bFound), 0);
    EXPECT_FALSE(bFound);
    // Mark the region's first arc twice over (corners 3 and 4 from the
    // centroid) by hand: disparities 12 and 20.
    const std::vector<int> ids(r.m_arcIds.begin(), r.m_arcIds.end());
    TopoArc& arc = s.m_arcs[std::size_t(std::abs(ids[0]) - 1)];
    arc.m_bFlag = 2;
    arc.m_ptCorner1 = CPoint2D(c.x + 3, c.y);
    arc.m_ptCorner2 = CPoint2D(c.x + 3 - 12, c.y);
    ASSERT_EQ(sp.OutlineArcStats(&r, &disp, &bFound), 1);
    EXPECT_TRUE(bFound);
    EXPECT_NEAR(disp, 12.0, 1e-12);
    if (r.m_arcIds.size() >= 2) {
        TopoArc& arc2 = s.m_arcs[std::size_t(std::abs(ids[1]) - 1)];
        if (&arc2 != &arc) {
            arc2.m_bFlag = -2;
            arc2.m_ptCorner1 = CPoint2D(c.x, c.y + 4);
            arc2.m_ptCorner2 = CPoint2D(c.x - 20, c.y + 4);
            ASSERT_EQ(sp.OutlineArcStats(&r, &disp, &bFound), 1);
            EXPECT_NEAR(disp, (12.0 / 3 + 20.0 / 4) / (1.0 / 3 + 1.0 / 4), 1e-12);
        }
    }
    arc.m_ptCorner1 = c;   // on the centroid: no weight
    sp.OutlineArcStats(&r, &disp, &bFound);
    EXPECT_TRUE(std::isfinite(disp));

    sp.m_pGroundPts = std::make_unique<CTinPoints>();
    ScanPolygon poly;
    ASSERT_EQ(CErdasImage::BuildScanPolygon(s.m_pPolyScan[std::size_t(regionOf[3])], &poly), 1);
    int nEnds = 0;
    for (int i = 0; i < poly.m_nLines; ++i)
        nEnds += poly.m_pSpans[std::size_t(i)].m_nCount;
    ASSERT_EQ(sp.RegionSpansToGroundPoints(&r, 12.0), nEnds);
    ASSERT_EQ(sp.m_pGroundPts->GetCount(), nEnds);
    CPoint3D P;
    ASSERT_EQ(sp.IntersectImagePoints(c, CPoint2D(c.x - 12.0, c.y), sp.m_pLeftPhoto->m_image.GetHeader(),
                                      sp.m_pRightPhoto->m_image.GetHeader(), &P),
              1);
    for (int i = 0; i < nEnds; ++i) {
        const TinPoint t = *sp.m_pGroundPts->GetPoint(i);
        const double z = t.z, w = t.w;   // the record is packed
        EXPECT_EQ(t.id, i);
        EXPECT_NEAR(z, P.z, 1e-6);
        EXPECT_EQ(w, 0.0);
    }
    EXPECT_EQ(sp.RegionSpansToGroundPoints(nullptr, 1.0), -1);
}
