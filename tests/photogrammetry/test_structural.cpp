// Structural matching: ring-descriptor correlation on the normal pair
// against its truth, the measure's cache, border and flat windows, the
// searches and the grid command; Harris corners of the normal pair matched
// by descriptor distance beside OpenCV's brute-force matcher; the ratio
// rules of both feature matchers on hand-made descriptors; the two feature
// commands with their files and failures.
#include "photogrammetry/StereoPair.h"

#include "NormalPairBed.h"
#include "QvTestSupport.h"
#include "WindowTestSupport.h"
#include "imaging/ImgProcess.h"
#include "platform/Interaction.h"
#include "platform/ScriptedInteraction.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <filesystem>
#include <map>
#include <random>

using namespace qvtest;

namespace {

FeaturePoint Feature(int id, double x, double y, std::vector<double> d)
{
    FeaturePoint f;
    f.m_nId = id;
    f.m_dX = x;
    f.m_dY = y;
    f.m_descriptor = std::move(d);
    return f;
}

// A descriptor whose correlation with {1, -1, 0, 0} is c.
std::vector<double> Correlated(double c)
{
    const double s = std::sqrt(1.0 - c * c);
    return {c, -c, s, -s};
}

void ExpectInputs(qv::CScriptedUiGuard& g, const std::string& left, const std::string& right, const std::string& points,
                  const std::string& spacing, const std::string& range, const std::string& thresh)
{
    g->ExpectDialog("Inputs for matching", {{"Left Image:", left},
                                            {"Right Image:", right},
                                            {"Matched Points:", points},
                                            {"Target Window Width:", "19"},
                                            {"Target Window Height:", "19"},
                                            {"Ground Spacing:", spacing},
                                            {"Max Disparity:", range},
                                            {"Match Threshold:", thresh}});
}

// Corners lie on whole pixels in both images, so each coordinate of a
// right corner carries up to a pixel of detection besides the truth: a pair
// is right when both coordinates lie within 1 px.
bool WithinOnePixel(const CPoint2D& p, double tc, double tr)
{
    return std::fabs(p.x - tc) <= 1.0 && std::fabs(p.y - tr) <= 1.0;
}

std::vector<FeaturePoint> Corners(const CErdasImage& img, double threshold, int w)
{
    CImgProcess ip;
    HarrisParams hp;
    hp.threshold = threshold;
    std::vector<CPoint2D> corners;
    EXPECT_EQ(ip.HarrisCorners(&img, &corners, &hp), 1);
    std::vector<FeaturePoint> out;
    EXPECT_EQ(CImgProcess::ComputeRingDescriptors(&img, &corners, w, &out, true), 1);
    return out;
}

} // namespace

// ---- the descriptor measure and its searches ---------------------------------------------------

// A 19 x 19 window compares 360 values; a right window that is the left
// one brightened (the descriptor's differences stay, its mean changes)
// scores 1.0, another texture far less; h
// plays no part; a descriptor already in the cache is used as it stands;
// windows leaving either raster cannot be computed.
TEST(DescriptorCC, MeasureCacheAndBorders)
{
    const CBytes l = Texture(80, 60, 3);
    CBytes r = Texture(80, 60, 4);
    for (int y = 10; y < 50; ++y)   // columns 20..59 of the left, 20 brighter, 7 columns left
        for (int x = 13; x < 53; ++x) {
            ASSERT_LE(l.at(x + 7, y), 235);
            r.at(x, y) = static_cast<std::uint8_t>(l.at(x + 7, y) + 20);
        }
    CPairOf pp(l, r);
    CStereoPair& sp = pp.pair;
    std::unique_ptr<FeaturePoint> cache;
    EXPECT_NEAR(sp.DescriptorCC(40, 30, 33, 30, &cache, 19, 19), 1.0, 1e-12);
    ASSERT_TRUE(cache);
    EXPECT_EQ(cache->m_descriptor.size(), 360u);
    EXPECT_NEAR(sp.DescriptorCC(40, 30, 33, 30, &cache, 19, 3), 1.0, 1e-12);
    EXPECT_LT(sp.DescriptorCC(40, 30, 60, 30, &cache, 19, 19), 0.5);
    // The cached descriptor is that of (40, 30) whatever left point is named.
    EXPECT_NEAR(sp.DescriptorCC(25, 25, 33, 30, &cache, 19, 19), 1.0, 1e-12);
    std::unique_ptr<FeaturePoint> fresh;
    EXPECT_LT(sp.DescriptorCC(25, 25, 33, 30, &fresh, 19, 19), 0.5);
    struct Case {
        const char* what;
        double lx, ly, rx, ry;
        int w;
    } cases[] = {
        {"left window leaves at the left", 8.9, 30, 33, 30, 19},
        {"left window leaves at the bottom", 40, 51, 33, 30, 19},
        {"right window leaves at the right", 40, 30, 71, 30, 19},
        {"right window leaves at the top", 40, 30, 33, -0.5, 19},
        {"right point far outside", 40, 30, 1e12, -1e12, 19},
        {"even width", 40, 30, 33, 30, 18},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<FeaturePoint> k;
        EXPECT_EQ(sp.DescriptorCC(c.lx, c.ly, c.rx, c.ry, &k, c.w, c.w), -1.0);
    }
}

// The rectangle search finds the shift; a start inside the rectangle
// competes with its own score, one outside leaves the best at 0.0: over a
// flat right raster every descriptor correlation is 0.0, so the search
// returns 0.0 and the start. A rectangle reaching past the raster is
// searched where the windows lie inside. The local search and the block
// descriptor searches find the same shift.
TEST(DescriptorCC, Searches)
{
    const CBytes l = Texture(90, 50, 8);
    const CBytes r = ShiftedLeft(l, 6);
    CPairOf pp(l, r);
    CStereoPair& sp = pp.pair;
    {
        CPoint2D pos(40, 25);
        const int rect[4] = {30, 24, 50, 26};
        EXPECT_NEAR(sp.SearchDescriptorCC(46, 25, &pos, 19, 19, rect), 1.0, 1e-12);
        EXPECT_EQ(pos.x, 40.0);
        EXPECT_EQ(pos.y, 25.0);
    }
    {
        CPoint2D pos(-20, 25);   // outside; the rectangle reaches past the left edge
        const int rect[4] = {-30, 20, 12, 30};
        EXPECT_NEAR(sp.SearchDescriptorCC(15, 25, &pos, 19, 19, rect), 1.0, 1e-12);
        EXPECT_EQ(pos.x, 9.0);
        EXPECT_EQ(pos.y, 25.0);
    }
    {
        CPoint2D pos(45.5, 25.25);   // the start on the rectangle's right edge is not scored
        const int rect[4] = {30, 24, 45, 26};
        EXPECT_NEAR(sp.SearchBlockDescriptorCC(46, 25, &pos, 19, 19, rect), 1.0, 1e-12);
        EXPECT_EQ(pos.x, 40.0);
    }
    {
        CPoint2D pos(43.3, 24.0);
        const int range[2] = {1, 4};
        EXPECT_NEAR(sp.SearchDescriptorCCAlt(46, 25, &pos, 19, 19, range), 1.0, 1e-12);
        EXPECT_NEAR(pos.x, 40.3, 1e-12);   // the ring of 40.3 is centred on pixel 40
        EXPECT_EQ(pos.y, 25.0);
        CPoint2D same(43.0, 25.0);
        const int none[2] = {0, 0};
        const double s = sp.SearchDescriptorCCAlt(46, 25, &same, 19, 19, none);
        EXPECT_LT(s, 1.0);
        EXPECT_EQ(same.x, 43.0);
    }
    CBytes flat{90, 50, std::vector<std::uint8_t>(90 * 50, 90)};
    CPairOf fp(l, flat);
    CPoint2D pos(5, 5);
    const int rect[4] = {20, 20, 30, 30};
    EXPECT_EQ(fp.pair.SearchDescriptorCC(46, 25, &pos, 19, 19, rect), 0.0);
    EXPECT_EQ(pos.x, 5.0);
    EXPECT_EQ(pos.y, 5.0);
}

// The normal pair: grid points of the left image that the right photo
// sees, each searched over 21 columns around its true column and 3 rows,
// land within 1 px of the truth in at least 90 % of the cases.
TEST(DescriptorCC, NormalPairWithinOnePixel)
{
    const CNormalBed& nb = NormalBed();
    CNormalPhotos photos;
    CStereoPair sp;
    CStereoPair::CPhotoLoan loan(sp, photos.left.get(), photos.right.get());
    int nTried = 0, nWithin = 0;
    for (int y = 40; y < nb.pair.Rows() - 40; y += 50)
        for (int x = 500; x < nb.pair.Cols() - 40; x += 50) {
            double tc = 0, tr = 0;
            if (!nb.Truth(x, y, &tc, &tr) || tc < 30 || tc > nb.pair.Cols() - 30)
                continue;
            const int c = int(std::lround(tc));
            const int rect[4] = {c - 10 + (x % 7) - 3, y - 1, c + 10 + (x % 7) - 3, y + 1};
            CPoint2D pos(rect[0], y);
            const double s = sp.SearchDescriptorCC(x, y, &pos, 19, 19, rect);
            ++nTried;
            nWithin += s > 0.5 && std::hypot(pos.x - tc, pos.y - tr) <= 1.0;
        }
    ASSERT_GT(nTried, 200);
    EXPECT_GE(nWithin * 100, nTried * 90) << nWithin << " of " << nTried;
}

// The grid command on the normal pair (60 m grid, 19 x 19 windows, the
// threshold 0.5 preset): ground points on the terrain, saved at the points
// path and listed in "GroundPts.log" without the debug trace; the pair
// unloaded. Cancel ends the command before anything is loaded.
TEST(DescriptorCC, GridCommand)
{
    const CNormalBed& nb = NormalBed();
    Scratch dir("qvsdcc");
    CCwdGuard cwd(dir.Path());
    const std::string pts = dir.File("sdcc.pts");
    {
        CStereoPair sp;
        qv::CScriptedUiGuard g;
        ExpectInputs(g, nb.files.m_strLeft, nb.files.m_strRight, pts, "60", "20", "0.5");
        g->ExpectValue("Please input a value.", "-460");
        EXPECT_EQ(sp.MatchStructuralDescriptorCC(), 1);
        EXPECT_TRUE(g->Failures().empty()) << ::testing::PrintToString(g->Failures());
        EXPECT_EQ(sp.m_dMatchThresh, 0.5);
        EXPECT_FALSE(sp.m_pLeftPhoto);
        ASSERT_TRUE(sp.m_pGroundPts);
        const int n = sp.m_pGroundPts->GetCount();
        ASSERT_GT(n, 150);
        int nNear = 0;
        for (int i = 0; i < n; ++i) {
            const TinPoint* p = sp.m_pGroundPts->GetPoint(i);
            const int id = p->id;
            const double X = p->x, Y = p->y, Z = p->z, w = p->w;
            EXPECT_EQ(id, i);
            EXPECT_GT(w, 0.5);
            nNear += std::fabs(Z - nb.bed.Scene().Height(X, Y)) <= 1.7;
        }
        EXPECT_GE(nNear * 100, n * 90);
        const std::string log = ReadAllText(dir.File("GroundPts.log"));
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), n);
        CTinPoints saved;
        std::FILE* fp = std::fopen(pts.c_str(), "rb");
        ASSERT_NE(fp, nullptr);
        EXPECT_EQ(saved.ReadBinary(fp), 1);
        std::fclose(fp);
        EXPECT_EQ(saved.GetCount(), n);
    }
    CStereoPair sp;
    qv::CScriptedUiGuard g;
    g->ExpectDialog("Inputs for matching", {}, qv::IDCANCEL);
    EXPECT_EQ(sp.MatchStructuralDescriptorCC(), -1);
    EXPECT_FALSE(sp.m_pLeftPhoto);
    EXPECT_FALSE(sp.m_pGroundPts);
}

// ---- feature matchers ----------------------------------------------------------------------------

// Harris corners of the normal pair with ring descriptors, matched by
// distance (box: 480 columns, 1 row; ratio 0.9), decide every left corner
// as OpenCV's brute-force matcher does (L2, the two nearest within a mask
// of the same box, nearest < 0.9 x second), apart from near ties that the
// single-precision distances cannot tell; at least 95 % of the pairs lie
// within 1 px of the truth in both coordinates.
TEST(StructuralFeatures, DistanceMatcherBesideBruteForce)
{
    const CNormalBed& nb = NormalBed();
    Scratch dir("qvsfbf");
    CCwdGuard cwd(dir.Path());
    CNormalPhotos photos;
    const std::vector<FeaturePoint> L = Corners(photos.left->m_image, 1200.0, 19);
    const std::vector<FeaturePoint> R = Corners(photos.right->m_image, 1200.0, 19);
    ASSERT_GT(L.size(), 300u);
    ASSERT_GT(R.size(), 300u);
    const double t = 0.9;
    CStereoPair sp;
    sp.m_nSearchRange = 480;
    sp.m_nMaxYDisparity = 1;
    ASSERT_EQ(sp.MatchDescriptorsByDistance(&L, &R, t), 1);
    std::map<int, const CMatchPair*> ours;
    for (const CMatchPair& m : sp.m_vecPairs)
        ours[m.m_nId] = &m;

    const int n = int(L.front().m_descriptor.size());
    cv::Mat q(int(L.size()), n, CV_32F), d(int(R.size()), n, CV_32F);
    for (std::size_t i = 0; i < L.size(); ++i)
        for (int k = 0; k < n; ++k)
            q.at<float>(int(i), k) = float(L[i].m_descriptor[std::size_t(k)]);
    for (std::size_t j = 0; j < R.size(); ++j)
        for (int k = 0; k < n; ++k)
            d.at<float>(int(j), k) = float(R[j].m_descriptor[std::size_t(k)]);
    cv::Mat mask = cv::Mat::zeros(int(L.size()), int(R.size()), CV_8U);
    for (std::size_t i = 0; i < L.size(); ++i)
        for (std::size_t j = 0; j < R.size(); ++j)
            if (std::fabs(R[j].m_dX - L[i].m_dX) <= 480 && std::fabs(R[j].m_dY - L[i].m_dY) <= 1)
                mask.at<std::uint8_t>(int(i), int(j)) = 1;
    cv::BFMatcher bf(cv::NORM_L2);
    std::vector<std::vector<cv::DMatch>> knn;
    bf.knnMatch(q, d, knn, 2, mask);
    ASSERT_EQ(knn.size(), L.size());
    int nTies = 0, nAgree = 0, nPairs = 0, nWithin = 0;
    for (std::size_t i = 0; i < L.size(); ++i) {
        const auto it = ours.find(L[i].m_nId);
        const bool bOurs = it != ours.end();
        const std::vector<cv::DMatch>& m = knn[i];
        const bool bPeer = m.size() == 2 && m[0].distance < t * m[1].distance;
        // Near ties: the two nearest alike, or the ratio at the threshold.
        const bool bTie = m.size() == 2
                          && (m[1].distance - m[0].distance <= 1e-5f * m[1].distance
                              || std::fabs(m[0].distance - t * m[1].distance) <= 1e-5 * m[1].distance);
        if (bTie) {
            ++nTies;
            continue;
        }
        ASSERT_EQ(bOurs, bPeer) << "left corner " << i;
        if (bOurs) {
            const FeaturePoint& g = R[std::size_t(m[0].trainIdx)];
            ASSERT_EQ(it->second->m_ptRight.x, g.m_dX) << "left corner " << i;
            ASSERT_EQ(it->second->m_ptRight.y, g.m_dY) << "left corner " << i;
            EXPECT_NEAR(it->second->m_dScore, double(m[0].distance) * m[0].distance, 1e-4 * it->second->m_dScore);
            ++nAgree;
        }
    }
    EXPECT_LE(nTies * 100, int(L.size()));
    for (const CMatchPair& m : sp.m_vecPairs) {
        double tc = 0, tr = 0;
        if (!nb.Truth(m.m_ptLeft.x, m.m_ptLeft.y, &tc, &tr))
            continue;
        ++nPairs;
        nWithin += WithinOnePixel(m.m_ptRight, tc, tr);
    }
    ASSERT_GT(nAgree, 100);
    EXPECT_GE(nWithin * 100, nPairs * 95) << nWithin << " of " << nPairs;
}

// The ratio rules of both matchers on hand-made descriptors.
TEST(StructuralFeatures, RatioRules)
{
    CStereoPair sp;
    sp.m_nSearchRange = 10;
    sp.m_nMaxYDisparity = 1;
    struct Case {
        const char* what;
        bool bCorrelation;
        double t;
        std::vector<FeaturePoint> right;
        int wantRightId;   // -1: no pair
        double wantScore;
    };
    const FeaturePoint lDist = Feature(5, 100, 50, {0, 0});
    const FeaturePoint lCorr = Feature(5, 100, 50, {1, -1, 0, 0});
    const Case cases[] = {
        {"distances 4 and 9", false, 0.9, {Feature(0, 105, 50, {2, 0}), Feature(1, 95, 50, {3, 0})}, 0, 4.0},
        {"distances 9 and 4", false, 0.9, {Feature(0, 105, 50, {3, 0}), Feature(1, 95, 50, {2, 0})}, 1, 4.0},
        {"distances 4 and 4.5", false, 0.9, {Feature(0, 105, 50, {2, 0}), Feature(1, 95, 50, {0, std::sqrt(4.5)})}, -1, 0},
        {"one candidate", false, 0.9, {Feature(0, 105, 50, {2, 0}), Feature(1, 111, 50, {3, 0})}, -1, 0},
        {"box bounds inclusive", false, 0.9, {Feature(0, 110, 51, {2, 0}), Feature(1, 90, 49, {3, 0})}, 0, 4.0},
        {"box bounds exceeded", false, 0.9, {Feature(0, 110, 51.0000001, {2, 0}), Feature(1, 89.99, 49, {3, 0})}, -1, 0},
        {"two at distance 0", false, 0.9, {Feature(0, 105, 50, {0, 0}), Feature(1, 95, 50, {0, 0})}, 0, 0.0},
        {"correlations 0.9, 0.5", true, 0.6, {Feature(0, 101, 50, Correlated(0.9)), Feature(1, 99, 50, Correlated(0.5))}, 0, 1.8},
        {"correlations 0.5, 0.9", true, 0.6, {Feature(0, 101, 50, Correlated(0.5)), Feature(1, 99, 50, Correlated(0.9))}, 1, 1.8},
        {"equal correlations", true, 0.6, {Feature(0, 101, 50, Correlated(0.7)), Feature(1, 99, 50, Correlated(0.7))}, 0, 1.0},
        {"one candidate", true, 0.6, {Feature(0, 101, 50, Correlated(0.9)), Feature(1, 99, 52, Correlated(0.5))}, -1, 0},
        {"positive and negative", true, 0.6, {Feature(0, 101, 50, Correlated(0.9)), Feature(1, 99, 50, Correlated(-0.5))}, -1, 0},
        {"two negative", true, 0.6, {Feature(0, 101, 50, Correlated(-0.4)), Feature(1, 99, 50, Correlated(-0.5))}, 0, 0.8},
        {"ratio below the threshold", true, 0.6, {Feature(0, 101, 50, Correlated(0.5)), Feature(1, 99, 50, Correlated(0.9))}, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sp.m_vecPairs.clear();
        const std::vector<FeaturePoint> left{c.bCorrelation ? lCorr : lDist};
        // The last case: the threshold above the ratio 1.8.
        const double t = std::string(c.what) == "ratio below the threshold" ? 1.9 : c.t;
        ASSERT_EQ(c.bCorrelation ? sp.MatchDescriptorsByCorrelation(&left, &c.right, t)
                                 : sp.MatchDescriptorsByDistance(&left, &c.right, t),
                  1);
        if (c.wantRightId < 0) {
            EXPECT_TRUE(sp.m_vecPairs.empty());
            continue;
        }
        ASSERT_EQ(sp.m_vecPairs.size(), 1u);
        const CMatchPair& m = sp.m_vecPairs[0];
        const FeaturePoint& g = c.right[std::size_t(c.wantRightId)];
        EXPECT_EQ(m.m_nId, 5);
        EXPECT_EQ(m.m_ptLeft.x, 100.0);
        EXPECT_EQ(m.m_ptRight.x, g.m_dX);
        EXPECT_EQ(m.m_ptRight.y, g.m_dY);
        EXPECT_NEAR(m.m_dScore, c.wantScore, 1e-12);
    }
}

// Lists whose descriptor lengths differ are refused by every matcher;
// empty lists give no pairs; the matchers no command reaches.
TEST(StructuralFeatures, ListsAndVariants)
{
    CStereoPair sp;
    sp.m_nSearchRange = 10;
    sp.m_nMaxYDisparity = 1;
    const std::vector<FeaturePoint> left{Feature(1, 100, 50, {0, 0}), Feature(2, 200, 50, {0, 0, 1})};
    const std::vector<FeaturePoint> right{Feature(0, 105, 50, {2, 0}), Feature(1, 95, 50, {3, 0})};
    const std::vector<FeaturePoint> one{Feature(1, 100, 50, {0, 0})};
    const std::vector<FeaturePoint> longer{Feature(0, 105, 50, {2, 0, 0})};
    const std::vector<FeaturePoint> none;
    using M = int (CStereoPair::*)(const std::vector<FeaturePoint>*, const std::vector<FeaturePoint>*, double);
    const M matchers[] = {&CStereoPair::MatchDescriptorsByDistance, &CStereoPair::MatchDescriptorsByCorrelation,
                          &CStereoPair::MatchDescriptorsNearest, &CStereoPair::MatchDescriptorsVariant,
                          &CStereoPair::MatchDescriptorsByDistanceAlt};
    for (M m : matchers) {
        EXPECT_EQ((sp.*m)(&left, &right, 0.9), -2);
        EXPECT_EQ((sp.*m)(&one, &longer, 0.9), -2);
        EXPECT_EQ((sp.*m)(&none, &right, 0.9), 1);
        EXPECT_EQ((sp.*m)(&one, &none, 0.9), 1);
        EXPECT_TRUE(sp.m_vecPairs.empty());
    }
    // Nearest: distance 4 < 9 with t = 3 (9 is not below 9).
    EXPECT_EQ(sp.MatchDescriptorsNearest(&one, &right, 3.0), 1);
    ASSERT_EQ(sp.m_vecPairs.size(), 1u);
    EXPECT_EQ(sp.m_vecPairs[0].m_dScore, 4.0);
    sp.m_vecPairs.clear();
    EXPECT_EQ(sp.MatchDescriptorsNearest(&one, &right, 2.0), 1);
    EXPECT_TRUE(sp.m_vecPairs.empty());
    // The other distance form scores best / second, 0.0 for a second of 0.
    EXPECT_EQ(sp.MatchDescriptorsByDistanceAlt(&one, &right, 0.9), 1);
    const std::vector<FeaturePoint> zeros{Feature(0, 105, 50, {0, 0}), Feature(1, 95, 50, {0, 0})};
    EXPECT_EQ(sp.MatchDescriptorsByDistanceAlt(&one, &zeros, 0.9), 1);
    ASSERT_EQ(sp.m_vecPairs.size(), 2u);
    EXPECT_NEAR(sp.m_vecPairs[0].m_dScore, 4.0 / 9.0, 1e-15);
    EXPECT_EQ(sp.m_vecPairs[1].m_dScore, 0.0);
    sp.m_vecPairs.clear();
    // Sign agreements: products 2, 3, 0, -2 agree three times (over the right length).
    const FeaturePoint a = Feature(0, 0, 0, {1, -1, 0, 2}), b = Feature(0, 0, 0, {2, -3, -1, -1});
    EXPECT_EQ(CStereoPair::CountSignAgreement(&a, &b), 3);
    EXPECT_EQ(CStereoPair::CountSignAgreement(&a, nullptr), 0);
    const std::vector<FeaturePoint> la{Feature(3, 100, 50, {1, -1, 0, 2})};
    const std::vector<FeaturePoint> rb{Feature(0, 101, 50, {2, -3, -1, -1}), Feature(1, 99, 50, {1, -1, 1, 1})};
    // 3 and 4 agreements: the second wins; 4 > trunc(4 x 0.9) = 3 accepts, 4 > 4 does not.
    EXPECT_EQ(sp.MatchDescriptorsVariant(&la, &rb, 0.9), 1);
    ASSERT_EQ(sp.m_vecPairs.size(), 1u);
    EXPECT_EQ(sp.m_vecPairs[0].m_ptRight.x, 99.0);
    EXPECT_EQ(sp.m_vecPairs[0].m_dScore, 2.0);
    EXPECT_EQ(sp.MatchDescriptorsVariant(&la, &rb, 1.0), 1);
    EXPECT_EQ(sp.m_vecPairs.size(), 1u);
}

// "Struct Point Extract + Match" on the normal pair: the dialog with the
// presets, both questions, the two feature files and the pair file beside
// the left image, pairs within 1 px of the truth, the pair unloaded.
TEST(StructuralFeatures, ExtractionCommand)
{
    const CNormalBed& nb = NormalBed();
    Scratch dir("qvsfcmd");
    CCwdGuard cwd(dir.Path());
    CStereoPair sp;
    {
        qv::CScriptedUiGuard g;
        g->ExpectDialog("Inputs for matching", {{"Left Image:", nb.files.m_strLeft},
                                                {"Right Image:", nb.files.m_strRight},
                                                {"Target Window Width:", "19"},
                                                {"Target Window Height:", "19"},
                                                {"Max Disparity:", "480"}});
        g->ExpectValue("Input the max y-disparity", "1.9");
        g->ExpectValue("Input corner strength thresh", "1500.7");
        ASSERT_EQ(sp.ExtractAndMatchStructuralPoints(), 1);
        EXPECT_TRUE(g->Failures().empty()) << ::testing::PrintToString(g->Failures());
        const auto shown = g->EventsOf("dialog");
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown[0].Field("Match Threshold:"), "0.9");
    }
    EXPECT_EQ(sp.m_dMatchThresh, 0.9);
    EXPECT_EQ(sp.m_nMaxYDisparity, 1);
    EXPECT_TRUE(sp.m_bOwnPhotos);
    EXPECT_FALSE(sp.m_pLeftPhoto);
    std::vector<FeaturePoint> fl, fr;
    ASSERT_EQ(CImgProcess::ReadFeatures(dir.File("Descriptor_L.txt"), &fl), 1);
    ASSERT_EQ(CImgProcess::ReadFeatures(dir.File("Descriptor_R.txt"), &fr), 1);
    EXPECT_EQ(fl.front().m_descriptor.size(), 360u);
    std::vector<CMatchPair> written;
    ASSERT_EQ(CStereoPair::ReadMatchPairs(nb.dir.File("normal_left_FtPointPair.txt"), &written), 1);
    ASSERT_EQ(written.size(), sp.m_vecPairs.size());
    ASSERT_GT(written.size(), 50u);
    int nWithin = 0, nSeen = 0;
    for (const CMatchPair& m : sp.m_vecPairs) {
        double tc = 0, tr = 0;
        if (nb.Truth(m.m_ptLeft.x, m.m_ptLeft.y, &tc, &tr)) {
            ++nSeen;
            nWithin += WithinOnePixel(m.m_ptRight, tc, tr);
        }
    }
    EXPECT_GE(nWithin * 100, nSeen * 95);
    std::filesystem::remove(nb.dir.File("normal_left_FtPointPair.txt"));
}

// "Structural Feature Point": two feature files matched by descriptor
// correlation with the values asked; the pair file after the first file's
// stem; Cancel at either file, an unreadable file, files whose descriptors
// differ in length.
TEST(StructuralFeatures, FileCommand)
{
    Scratch dir("qvsffile");
    const std::vector<FeaturePoint> left{Feature(0, 100, 50, {1, -1, 0, 0}), Feature(1, 300, 80, {0, 0, 1, -1})};
    const std::vector<FeaturePoint> right{Feature(0, 140, 60, Correlated(0.9)), Feature(1, 60, 40, Correlated(0.5)),
                                          Feature(2, 330, 80, {0, 0, -1, 1})};
    const std::string a = dir.File("a.b.txt"), b = dir.File("right.txt"), c = dir.File("short.txt");
    ASSERT_EQ(CImgProcess::WriteFeatures(a, &left), 1);
    ASSERT_EQ(CImgProcess::WriteFeatures(b, &right), 1);
    const std::vector<FeaturePoint> three{Feature(0, 1, 1, {1, 2, 3})};
    ASSERT_EQ(CImgProcess::WriteFeatures(c, &three), 1);
    const std::string filter = "Invariant Feature Point Files (*.txt)|*.txt|All Files (*.*)|*.*|";
    {
        CStereoPair sp;
        qv::CScriptedUiGuard g;
        g->ExpectFile("Please choose the FIRST feature point file", a);
        g->ExpectFile("Please choose the SECOND feature point file", b);
        // Each prompt refuses a value that could match nothing (a disparity
        // range below 0, a threshold no correlation reaches) and asks again.
        g->ExpectValue("Input the max x-disparity", "-1");
        g->ExpectValue("Input the max x-disparity", "50");
        g->ExpectValue("Input the max y-disparity", "-0.5e1");
        g->ExpectValue("Input the max y-disparity", "10.5");
        g->ExpectValue("Input the match threshold", "1.5");
        g->ExpectValue("Input the match threshold", "0.65");
        qv::EnableTrace(true);
        EXPECT_EQ(sp.MatchStructuralFeatureFiles(), 1);
        qv::EnableTrace(false);
        EXPECT_TRUE(g->Failures().empty()) << ::testing::PrintToString(g->Failures());
        EXPECT_EQ(g->Messages(), (std::vector<std::string>{"Please enter an integer of 0 or more.",
                                                           "Please enter an integer of 0 or more.",
                                                           "Please enter a number of at most 1."}));
        const auto files = g->EventsOf("file");
        ASSERT_EQ(files.size(), 2u);
        EXPECT_EQ(files[0].Field("filter"), filter);
        std::string trace;
        for (const auto& e : g->EventsOf("trace"))
            trace += e.text;
        EXPECT_NE(trace.find("Found 1 features.\n"), std::string::npos) << trace;
        EXPECT_EQ(sp.m_nSearchRange, 50);
        EXPECT_EQ(sp.m_nMaxYDisparity, 10);
        EXPECT_EQ(sp.m_dMatchThresh, 0.65);
        // Feature 0: 0.9 over 0.5; feature 1 has one candidate (330, 80).
        ASSERT_EQ(sp.m_vecPairs.size(), 1u);
        EXPECT_EQ(sp.m_vecPairs[0].m_ptRight.x, 140.0);
        EXPECT_NEAR(sp.m_vecPairs[0].m_dScore, 1.8, 1e-5);
        std::vector<CMatchPair> written;
        ASSERT_EQ(CStereoPair::ReadMatchPairs(dir.File("a.b_FtPointPair.txt"), &written), 1);
        EXPECT_EQ(written.size(), 1u);
    }
    {
        // The bounds themselves are taken: disparities of 0 and a threshold
        // of 1, the most a correlation reaches. No feature matches within
        // them, which the run, not the prompts, tells.
        CStereoPair sp;
        qv::CScriptedUiGuard g;
        g->ExpectFile("Please choose the FIRST feature point file", a);
        g->ExpectFile("Please choose the SECOND feature point file", b);
        g->ExpectValue("Input the max x-disparity", "0");
        g->ExpectValue("Input the max y-disparity", "0");
        g->ExpectValue("Input the match threshold", "1");
        EXPECT_EQ(sp.MatchStructuralFeatureFiles(), -5);
        EXPECT_TRUE(g->Failures().empty()) << ::testing::PrintToString(g->Failures());
        EXPECT_EQ(g->Messages(), std::vector<std::string>{kMsgNoMatchFound});
        EXPECT_EQ(g->EventsOf("dialog").size(), 3u);
        EXPECT_EQ(sp.m_nSearchRange, 0);
        EXPECT_EQ(sp.m_nMaxYDisparity, 0);
        EXPECT_EQ(sp.m_dMatchThresh, 1.0);
    }
    struct Case {
        const char* what;
        std::string first, second;   // empty: cancelled
        int want;
    } cases[] = {
        {"first cancelled", "", "", -1},
        {"second cancelled", a, "", -1},
        {"first unreadable", dir.File("missing.txt"), "", -2},
        {"lengths differ", a, c, -2},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        CStereoPair sp;
        qv::CScriptedUiGuard g;
        if (k.first.empty()) {
            g->ExpectFile("Please choose the FIRST feature point file", "", qv::IDCANCEL);
        } else {
            g->ExpectFile("Please choose the FIRST feature point file", k.first);
            if (k.want == -2 && k.second.empty())
                g->ExpectMessage("Open file " + k.first + " error!");
            else if (k.second.empty())
                g->ExpectFile("Please choose the SECOND feature point file", "", qv::IDCANCEL);
            else
                g->ExpectFile("Please choose the SECOND feature point file", k.second);
        }
        if (!k.second.empty())
            g->ExpectMessage("The descriptors of " + k.first + " and " + k.second + " differ in length!");
        EXPECT_EQ(sp.MatchStructuralFeatureFiles(), k.want);
        EXPECT_TRUE(g->Failures().empty()) << ::testing::PrintToString(g->Failures());
        EXPECT_TRUE(sp.m_vecPairs.empty());
    }
}
