// Feature point matching of point files: the test bed's target corners
// matched through the commands (two lists, invariant mode, one list searched
// in the image), ids kept whatever their numbering, the invariant ratio, the
// usable borders and search box, the list names and failures.
#include "photogrammetry/StereoPair.h"

#include "NormalPairBed.h"
#include "QvTestSupport.h"
#include "WindowTestSupport.h"
#include "platform/CLocale.h"
#include "platform/Interaction.h"
#include "platform/ScriptedInteraction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <random>

using namespace qvtest;

namespace {

struct CCorner {
    double lx, ly, rx, ry;
};

// The four plate corners of every target seen in both photos, 15 pixels
// inside both rasters.
std::vector<CCorner> TargetCorners()
{
    const CNormalBed& nb = NormalBed();
    std::vector<CCorner> out;
    const double half = nb.bed.Scene().Options().m_dTargetPlate / 2;
    for (const CTarget& t : nb.bed.Targets())
        for (const auto& [sx, sy] : {std::pair{-1, -1}, std::pair{1, -1}, std::pair{1, 1}, std::pair{-1, 1}}) {
            CVec3 P{t.m_P.x + sx * half, t.m_P.y + sy * half, 0};
            P.z = nb.bed.Scene().Height(P.x, P.y);
            CCorner c{};
            if (nb.pair.m_left.GroundToPixel(P, &c.lx, &c.ly) && nb.pair.m_right.GroundToPixel(P, &c.rx, &c.ry)
                && nb.pair.m_left.InRaster(c.lx, c.ly, 15) && nb.pair.m_right.InRaster(c.rx, c.ry, 15))
                out.push_back(c);
        }
    return out;
}

// A point list: "id x y" a line.
void WriteList(const std::string& path, const std::vector<std::pair<int, CPoint2D>>& pts)
{
    std::string s;
    for (const auto& [id, p] : pts)
        s += qv::FormatC("%d %.6f %.6f\n", id, p.x, p.y);
    WriteAllText(path, s);
}

void ExpectInputs(qv::CScriptedUiGuard& g, const std::string& left, const std::string& right, int win = 19)
{
    g->ExpectDialog("Inputs for matching", {{"Left Image:", left},
                                            {"Right Image:", right},
                                            {"Target Window Width:", std::to_string(win)},
                                            {"Target Window Height:", std::to_string(win)},
                                            {"Match Threshold:", "0.75"}});
}

} // namespace

// The corners of the targets, listed beside both images with distractors in
// the right list, are matched within 1 px of the truth by both two-image
// commands; the pairs keep the left points' ids whatever their numbering.
TEST(FeaturePoints, TargetCornersOfTheTestBed)
{
    const CNormalBed& nb = NormalBed();
    Scratch work("qvfp_corners");   // "GroundPts.log" goes to the working folder
    CCwdGuard cwd(work.Path());
    const std::vector<CCorner> corners = TargetCorners();
    ASSERT_GE(corners.size(), 20u);
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> ux(20, nb.pair.Cols() - 20), uy(20, nb.pair.Rows() - 20);
    struct Ids {
        const char* what;
        int first, step;
    };
    const Ids numberings[] = {{"ids from 0", 0, 1}, {"ids from 1", 1, 1}, {"ids from 500 by 7", 500, 7}};
    std::vector<CMatchPair> firstRun;
    for (const Ids& ids : numberings) {
        SCOPED_TRACE(ids.what);
        std::vector<std::pair<int, CPoint2D>> left, right;
        for (std::size_t i = 0; i < corners.size(); ++i) {
            left.emplace_back(ids.first + int(i) * ids.step, CPoint2D(corners[i].lx, corners[i].ly));
            right.emplace_back(0, CPoint2D(corners[i].rx, corners[i].ry));
        }
        for (int i = 0; i < 200; ++i)
            right.emplace_back(0, CPoint2D(ux(rng), uy(rng)));
        std::shuffle(right.begin(), right.end(), std::mt19937(9));
        for (std::size_t i = 0; i < right.size(); ++i)
            right[i].first = ids.first + int(i) * ids.step;
        WriteList(nb.dir.File("normal_left_Pt.txt"), left);
        WriteList(nb.dir.File("normal_right_Pt.txt"), right);

        for (const bool bInvariant : {false, true}) {
            SCOPED_TRACE(bInvariant ? "invariant" : "best correlation");
            CStereoPair sp;
            qv::CScriptedUiGuard g;
            ExpectInputs(g, nb.files.m_strLeft, nb.files.m_strRight);
            g->ExpectValue("Please input initial column offset", "-460");
            g->ExpectValue("Please input max row disparity", "1");
            if (bInvariant)
                g->ExpectValue("Please input invariant factor", "1.3");
            ASSERT_EQ(sp.MatchFeaturePointFiles(bInvariant), 1);
            EXPECT_TRUE(g->Failures().empty()) << ::testing::PrintToString(g->Failures());
            EXPECT_EQ(sp.m_dInvariantFactor, bInvariant ? 1.3 : 5.0 / 3.0);
            EXPECT_EQ(sp.m_pRightPhoto->m_nSearchHalfHeight, 1);
            ASSERT_TRUE(sp.m_pLeftPhoto);   // the pair stays loaded
            std::size_t nRight = 0;
            for (const CMatchPair& m : sp.m_vecPairs) {
                // The pair's id is its left point's, the left point is the listed one.
                ASSERT_EQ((m.m_nId - ids.first) % ids.step, 0);
                const std::size_t i = std::size_t((m.m_nId - ids.first) / ids.step);
                ASSERT_LT(i, corners.size());
                EXPECT_NEAR(m.m_ptLeft.x, left[i].second.x, 1e-6);   // six decimals in the list
                double tx = 0, ty = 0;
                if (nb.Truth(m.m_ptLeft.x, m.m_ptLeft.y, &tx, &ty)) {
                    const bool ok = std::hypot(m.m_ptRight.x - tx, m.m_ptRight.y - ty) <= 1.0;
                    EXPECT_TRUE(ok) << "corner " << i << " matched to (" << m.m_ptRight.x << ", " << m.m_ptRight.y
                                    << "), truth (" << tx << ", " << ty << ")";
                    nRight += ok;
                }
                EXPECT_GT(m.m_dScore, bInvariant ? 1.3 : 0.75);
            }
            EXPECT_GE(nRight, corners.size() * (bInvariant ? 3 : 9) / 10);
            // The file holds the pairs.
            std::vector<CMatchPair> read;
            ASSERT_EQ(CStereoPair::ReadMatchPairs(nb.dir.File("normal_left_FtPointPair.txt"), &read), 1);
            ASSERT_EQ(read.size(), sp.m_vecPairs.size());
            if (!bInvariant && firstRun.empty())
                firstRun = sp.m_vecPairs;
            if (!bInvariant) {
                // The same points whatever the ids.
                ASSERT_EQ(sp.m_vecPairs.size(), firstRun.size());
                for (std::size_t k = 0; k < firstRun.size(); ++k) {
                    EXPECT_EQ(sp.m_vecPairs[k].m_ptRight.x, firstRun[k].m_ptRight.x);
                    EXPECT_EQ(sp.m_vecPairs[k].m_dScore, firstRun[k].m_dScore);
                }
            }
        }
    }
}

// The one-image command searches each listed left corner in the right raster.
TEST(FeaturePoints, OneImagePointsFindTheCorners)
{
    const CNormalBed& nb = NormalBed();
    Scratch work("qvfp_one");   // "GroundPts.log" goes to the working folder
    CCwdGuard cwd(work.Path());
    const std::vector<CCorner> corners = TargetCorners();
    std::vector<std::pair<int, CPoint2D>> left;
    for (std::size_t i = 0; i < corners.size(); ++i)
        left.emplace_back(int(i) + 1, CPoint2D(corners[i].lx, corners[i].ly));
    WriteList(nb.dir.File("normal_left_Pt.txt"), left);
    CStereoPair sp;
    qv::CScriptedUiGuard g;
    ExpectInputs(g, nb.files.m_strLeft, nb.files.m_strRight);
    g->ExpectValue("Please input initial column offset", "-460");
    g->ExpectValue("Please input max row disparity", "3");
    ASSERT_EQ(sp.MatchOneImagePoints(), 1);
    EXPECT_TRUE(g->Failures().empty()) << ::testing::PrintToString(g->Failures());
    std::size_t nGood = 0;
    for (const CMatchPair& m : sp.m_vecPairs) {
        ASSERT_GE(m.m_nId, 1);
        // The search places both windows by the truncated positions: the
        // right window's pixel is the conjugate of the left window's.
        double tx = 0, ty = 0;
        if (nb.Truth(std::trunc(m.m_ptLeft.x), std::trunc(m.m_ptLeft.y), &tx, &ty)) {
            const bool ok = std::hypot(std::trunc(m.m_ptRight.x) - tx, std::trunc(m.m_ptRight.y) - ty) <= 1.0;
            EXPECT_TRUE(ok) << "corner " << m.m_nId << " at (" << m.m_ptRight.x << ", " << m.m_ptRight.y << "), truth ("
                            << tx << ", " << ty << ")";
            nGood += ok;
        }
    }
    EXPECT_GE(nGood, corners.size() * 9 / 10);
}

// Least-squares matching of the listed corners in the right raster: 'L'
// from a prediction about a pixel off the truth, 'B' from the rectangle
// search's position. The refined right position is the conjugate of the
// left window's centre pixel (the truncated left position) to a fraction
// of a pixel, which the whole-pixel search alone does not reach.
TEST(FeaturePoints, LeastSquaresRefinesTheCorners)
{
    const CNormalBed& nb = NormalBed();
    const std::vector<CCorner> corners = TargetCorners();
    ASSERT_GE(corners.size(), 20u);
    CStereoPair sp;
    sp.SetImagePaths(nb.files.m_strLeft, nb.files.m_strRight);
    ASSERT_EQ(sp.LoadPair(), 1);
    sp.m_nWinWidth = sp.m_nWinHeight = 19;
    sp.m_nSearchRange = 55;
    sp.m_pRightPhoto->m_nSearchHalfHeight = 3;
    struct Case {
        char method;
        double dx, dy;   // the prediction's error against the truth ('L'), or none ('B': offset -460)
        double tol;      // of nine in ten corners against the truth (every accepted one within 0.5)
    };
    const Case cases[] = {
        {'L', 0.0, 0.0, 0.15}, {'L', -1.2, 0.8, 0.5}, {'L', 0.8, -0.6, 0.5}, {'B', 0, 0, 0.15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.method << " prediction off by (" << c.dx << ", " << c.dy << ")");
        std::size_t nTried = 0, nGood = 0;
        double maxErr = 0.0;
        for (std::size_t i = 0; i < corners.size(); ++i) {
            double tx = 0, ty = 0;
            if (!nb.Truth(std::trunc(corners[i].lx), std::trunc(corners[i].ly), &tx, &ty))
                continue;
            ++nTried;
            // Each corner alone, so that the prediction can be its own.
            CTinPoints L;
            const TinPoint lp{int(i), corners[i].lx, corners[i].ly, 0, 0};
            L.AddPoint(&lp);
            if (c.method == 'L')
                sp.m_pAffine.reset(new double[6]{1.0, 0.0, tx - std::trunc(corners[i].lx) + c.dx, 0.0, 1.0,
                                                  ty - std::trunc(corners[i].ly) + c.dy});
            else
                sp.m_pAffine.reset(new double[6]{1.0, 0.0, -460.0, 0.0, 1.0, 0.0});
            sp.m_vecPairs.clear();
            ASSERT_EQ(sp.MatchPointsInImage(&L, c.method), 1);
            if (sp.m_vecPairs.empty())
                continue;
            const CMatchPair& m = sp.m_vecPairs[0];
            EXPECT_EQ(m.m_nId, int(i));
            EXPECT_GT(m.m_dScore, 0.75);
            const double err = std::hypot(m.m_ptRight.x - tx, m.m_ptRight.y - ty);
            maxErr = std::max(maxErr, err);
            nGood += err <= c.tol;
        }
        EXPECT_GE(nGood, nTried * 9 / 10) << "largest error " << maxErr;
        EXPECT_LE(maxErr, 0.5);
    }
}

// The refinement keeps the prediction when its score does not pass the
// threshold, and a point whose least-squares match diverges gets no pair.
TEST(FeaturePoints, LeastSquaresRejects)
{
    const CBytes l = Texture(60, 40, 36);
    CBytes r = Texture(60, 40, 37);   // unrelated to the left
    CBytes shifted = l;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x)
            shifted.at(x, y) = l.at(std::max(0, x - 2), y);
    struct Case {
        const char* what;
        const CBytes* right;
        double thresh;
        bool accepted;
    };
    const Case cases[] = {
        {"the same texture two columns on", &shifted, 0.75, true},
        {"the same, threshold above any score", &shifted, 1.0, false},
        {"an unrelated texture", &r, 0.75, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CPairOf pp(l, *c.right);
        CStereoPair& sp = pp.pair;
        sp.m_nWinWidth = sp.m_nWinHeight = 11;
        sp.m_dMatchThresh = c.thresh;
        sp.m_pAffine.reset(new double[6]{1.0, 0.0, 1.0, 0.0, 1.0, 0.0});   // one column short
        CTinPoints L;
        const TinPoint lp{4, 30.4, 20.7, 0, 0};
        L.AddPoint(&lp);
        ASSERT_EQ(sp.MatchPointsInImage(&L, 'L'), 1);
        ASSERT_EQ(sp.m_vecPairs.size(), c.accepted ? 1u : 0u);
        if (c.accepted) {
            EXPECT_NEAR(sp.m_vecPairs[0].m_ptRight.x, 32.0, 0.05);
            EXPECT_NEAR(sp.m_vecPairs[0].m_ptRight.y, 20.0, 0.05);
            EXPECT_GT(sp.m_vecPairs[0].m_dScore, 0.99);
        }
    }
}

namespace {

// A 60 x 40 left raster and a right raster holding mixes of the left window
// around (20, 20) with an orthogonal texture, at columns 15, 30 and 45 of row 20.
struct CMixBed {
    CBytes l = Texture(60, 40, 31);
    CBytes r = Texture(60, 40, 32);
    // Writes the window mix of correlation about c at column x.
    void Mix(int x, double c)
    {
        std::vector<double> a, n;
        for (int i = -4; i <= 4; ++i)
            for (int j = -4; j <= 4; ++j)
                a.push_back(l.at(20 + j, 20 + i)), n.push_back(r.at(x + j, 20 + i));
        auto centre = [](std::vector<double>& v) {
            double m = 0;
            for (double d : v)
                m += d;
            m /= double(v.size());
            for (double& d : v)
                d -= m;
        };
        centre(a);
        centre(n);
        double an = 0, aa = 0;
        for (std::size_t k = 0; k < a.size(); ++k)
            an += a[k] * n[k], aa += a[k] * a[k];
        double nn = 0;
        for (std::size_t k = 0; k < a.size(); ++k) {
            n[k] -= an / aa * a[k];
            nn += n[k] * n[k];
        }
        const double beta = std::sqrt(1.0 / (c * c) - 1.0) * std::sqrt(aa / nn);
        std::size_t k = 0;
        for (int i = -4; i <= 4; ++i)
            for (int j = -4; j <= 4; ++j, ++k)
                r.at(x + j, 20 + i) = static_cast<std::uint8_t>(std::lround(128 + 0.5 * (a[k] + beta * n[k])));
    }
};

} // namespace

// The invariant ratio: best over second best correlation when the best
// passes the threshold, a lone candidate never, a best below the threshold
// never.
TEST(FeaturePoints, InvariantRatioCases)
{
    struct Case {
        const char* what;
        std::vector<std::pair<int, double>> windows;   // column and correlation of each candidate
        bool accepted;
    };
    const Case cases[] = {
        {"0.9 and 0.6: ratio 1.5", {{15, 0.9}, {45, 0.6}}, true},
        {"0.6 first, 0.9 later: ratio 1.5", {{15, 0.6}, {45, 0.9}}, true},
        {"one candidate", {{30, 0.95}}, false},
        {"best 0.7 below the threshold", {{15, 0.7}, {45, 0.35}}, false},
        {"0.9 and 0.8: ratio below 1.3", {{15, 0.9}, {45, 0.8}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CMixBed mb;
        for (const auto& [x, cc] : c.windows)
            mb.Mix(x, cc);
        CPairOf pp(mb.l, mb.r);
        CStereoPair& sp = pp.pair;
        sp.m_nWinWidth = sp.m_nWinHeight = 9;
        sp.m_nSearchRange = 30;
        sp.m_dInvariantFactor = 1.3;
        CTinPoints L, R;
        const TinPoint lp{1, 20, 20, 0, 0};
        L.AddPoint(&lp);
        std::vector<double> ccs;
        for (const auto& [x, cc] : c.windows) {
            const TinPoint rp{R.GetCount() + 1, double(x), 20, 0, 0};
            R.AddPoint(&rp);
            ccs.push_back(sp.WindowCCChecked(20, 20, CPoint2D(x, 20), true, 9, 9, false));
            EXPECT_NEAR(ccs.back(), cc, 0.01);
        }
        for (CTinPoints* s : {&L, &R}) {
            s->UpdateExtent();
            s->BuildGridIndex(5);
        }
        std::vector<int> all;
        for (int i = 0; i < R.GetCount(); ++i)
            all.push_back(i);
        TinPoint out{};
        const int k = sp.MatchPointInvariant(&lp, &R, all, 9, 9, &out, 'C');
        const std::size_t iBest = std::size_t(std::max_element(ccs.begin(), ccs.end()) - ccs.begin());
        EXPECT_EQ(k, int(iBest));
        double second = -DBL_MAX;
        for (std::size_t i = 0; i < ccs.size(); ++i)
            if (i != iBest)
                second = std::max(second, ccs[i]);
        const double ratio = out.w;
        EXPECT_EQ(ratio, ccs[iBest] > 0.75 ? ccs[iBest] / second : 0.0);
        ASSERT_EQ(sp.MatchPointSets(&L, &R, 'C', true), 1);
        ASSERT_EQ(sp.m_vecPairs.size(), c.accepted ? 1u : 0u);
        if (c.accepted) {
            EXPECT_NEAR(sp.m_vecPairs[0].m_dScore, 1.5, 0.05);
            EXPECT_EQ(sp.m_vecPairs[0].m_ptRight.x, c.windows[iBest].first);
            EXPECT_EQ(sp.m_vecPairs[0].m_nId, 1);
        }
    }
}

// Usable left points and the search box at the right border of the
// two-image matcher; equal scores.
TEST(FeaturePoints, BordersAndBoxesOfTwoLists)
{
    // The right raster is the left one; window 9 x 9 (hw = hh = 4).
    const CBytes img = Texture(50, 30, 33);
    CPairOf pp(img, img);
    CStereoPair& sp = pp.pair;
    sp.m_nWinWidth = sp.m_nWinHeight = 9;
    sp.m_nSearchRange = 3;
    sp.m_pRightPhoto->m_nSearchHalfHeight = 1;
    struct Case {
        const char* what;
        double lx;
        std::vector<double> rightXs;   // right points on the left point's row
        bool paired;
        int wantIndex;                 // the right point chosen
    };
    const Case cases[] = {
        {"x = hw", 4, {4}, true, 0},
        {"x = colsL - hw: usable, but its window would leave the raster", 46, {45}, false, 0},
        {"x = colsL - hw - 1", 45, {45}, true, 0},
        {"a right point beyond colsR - hw - 1 is out of the box", 45, {46}, false, 0},
        {"x below hw", 3.9, {4}, false, 0},
        {"equal best correlations: the first listed wins", 20, {21, 20, 20}, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CTinPoints L, R;
        const TinPoint lp{7, c.lx, 15, 0, 0};
        L.AddPoint(&lp);
        for (double x : c.rightXs) {
            const TinPoint rp{R.GetCount() + 3, x, 15, 0, 0};
            R.AddPoint(&rp);
        }
        for (CTinPoints* s : {&L, &R}) {
            s->UpdateExtent();
            s->BuildGridIndex(5);
        }
        sp.m_vecPairs.clear();
        ASSERT_EQ(sp.MatchPointSets(&L, &R, 'C', false), 1);
        ASSERT_EQ(sp.m_vecPairs.size(), c.paired ? 1u : 0u);
        if (c.paired) {
            EXPECT_EQ(sp.m_vecPairs[0].m_nId, 7);
            EXPECT_EQ(sp.m_vecPairs[0].m_ptRight.x, c.rightXs[std::size_t(c.wantIndex)]);
            EXPECT_EQ(sp.m_vecPairs[0].m_dScore, 1.0);
            TinPoint out{};
            std::vector<int> all;
            for (int i = 0; i < R.GetCount(); ++i)
                all.push_back(i);
            EXPECT_EQ(sp.MatchPointByCC(&lp, &R, all, 9, 9, &out, 'C'), c.wantIndex);
        }
    }
    CTinPoints empty, one;
    const TinPoint p{0, 10, 10, 0, 0};
    one.AddPoint(&p);
    EXPECT_EQ(sp.MatchPointSets(&empty, &one, 'C', false), -2);
    EXPECT_EQ(sp.MatchPointSets(&one, &empty, 'C', false), -2);
    EXPECT_EQ(sp.MatchPointSets(nullptr, &one, 'C', false), -1);
    EXPECT_EQ(sp.MatchPointsInImage(&empty, 'C'), -2);
}

// The usable area of the one-list matcher (right and bottom bounds
// excluded), searched in a wider right raster shifted 2 columns.
TEST(FeaturePoints, BordersOfOneList)
{
    const CBytes l = Texture(50, 30, 34);
    CBytes r = Texture(60, 30, 35);
    for (int y = 0; y < 30; ++y)
        for (int x = 2; x < 52; ++x)
            r.at(x, y) = l.at(x - 2, y);
    CPairOf pp(l, r);
    CStereoPair& sp = pp.pair;
    sp.m_nWinWidth = sp.m_nWinHeight = 9;
    sp.m_nSearchRange = 3;
    sp.m_pRightPhoto->m_nSearchHalfHeight = 1;
    struct Case {
        double lx, ly;
        char method;
        double wantX;   // < 0: no pair
    };
    const Case cases[] = {
        {4, 15, 'C', 6},     {4.7, 15, 'C', 6},   {45, 15, 'C', 47}, {45.9, 15, 'C', 47}, {46, 15, 'C', -1},
        {3.9, 15, 'C', -1},  {20, 4, 'C', 22},    {20, 26, 'C', -1}, {20, 25.5, 'C', 22}, {20, 15, 'X', -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "left (" << c.lx << ", " << c.ly << ") method " << c.method);
        CTinPoints L;
        const TinPoint lp{2, c.lx, c.ly, 0, 0};
        L.AddPoint(&lp);
        sp.m_vecPairs.clear();
        ASSERT_EQ(sp.MatchPointsInImage(&L, c.method), 1);
        ASSERT_EQ(sp.m_vecPairs.size(), c.wantX >= 0 ? 1u : 0u);
        if (c.wantX >= 0) {
            EXPECT_EQ(sp.m_vecPairs[0].m_ptRight.x, c.wantX);
            EXPECT_EQ(sp.m_vecPairs[0].m_dScore, 1.0);
            EXPECT_EQ(sp.m_vecPairs[0].m_nId, 2);
        }
    }
}

TEST(FeaturePoints, PredictSearchWindow)
{
    LanHeader h;
    h.ICOLS = 100;
    h.IROWS = 60;
    struct Case {
        double x, y;
        int w, h, rx, ry;
        std::array<int, 4> want;
    };
    const Case cases[] = {
        {50.7, 30.2, 9, 9, 10, 2, {40, 28, 60, 32}},
        {3.5, 2.5, 9, 9, 10, 2, {4, 4, 13, 4}},      // narrowed at the top-left corner
        {97, 58, 9, 9, 10, 2, {87, 56, 95, 55}},     // at the far corner: empty in y
        {-0.5, 30, 5, 3, 1, 1, {2, 29, 0, 31}},      // trunc toward zero of -1.5 and 0.5: empty
    };
    for (const Case& c : cases) {
        int rect[4] = {};
        const CPoint2D q(c.x, c.y);
        ASSERT_EQ(CStereoPair::PredictSearchWindow(&q, c.w, c.h, c.rx, c.ry, &h, rect), 1);
        EXPECT_EQ((std::array<int, 4>{rect[0], rect[1], rect[2], rect[3]}), c.want) << c.x << ", " << c.y;
    }
    int rect[4];
    const CPoint2D q(1, 1);
    EXPECT_EQ(CStereoPair::PredictSearchWindow(&q, 9, 9, 1, 1, nullptr, rect), -1);
}

// The list names (cut at the last '.' of the file name), a list that cannot
// be read, an empty list, and a second run that writes the first run's pairs
// again.
TEST(FeaturePoints, ListsAndFilesOfTheCommands)
{
    Scratch dir("qvfp_files");
    CCwdGuard cwd(dir.Path());
    const CBytes l = Texture(80, 40, 41);
    const CBytes r = ShiftedLeft(l, 5);   // the right raster: the left shifted 5 columns to the left
    std::filesystem::create_directories(dir.Path() / "data.x");
    const std::string lp = dir.File("data.x/img.lan"), rp = dir.File("data.x/right.img.lan");
    ASSERT_TRUE(WriteLanBytes(lp, l.px, l.cols, l.rows));
    ASSERT_TRUE(WriteLanBytes(rp, r.px, r.cols, r.rows));
    // Orientation files of a plain vertical pair.
    ASSERT_TRUE(WriteNadirOrientation(dir.File("data.x/img.orn"), 1000.0, 2000.0, 0.07));
    ASSERT_TRUE(WriteNadirOrientation(dir.File("data.x/right.img.orn"), 1060.0, 2000.0, 0.07));
    auto run = [&](bool bOneImage, const char* offset) {
        CStereoPair sp;
        qv::CScriptedUiGuard g;
        ExpectInputs(g, lp, rp, 9);
        if (std::string(offset) != "") {
            g->ExpectValue("Please input initial column offset", offset);
            g->ExpectValue("Please input max row disparity", "1");
        }
        const int res = bOneImage ? sp.MatchOneImagePoints() : sp.MatchFeaturePointFiles(false);
        return std::make_pair(res, g->Messages());
    };
    // No lists yet: the message names the list, -5.
    for (const bool one : {false, true}) {
        const auto [res, msgs] = run(one, "");
        EXPECT_EQ(res, -5);
        ASSERT_EQ(msgs.size(), 1u);
        EXPECT_EQ(msgs[0], "Open " + dir.File("data.x/img_Pt.txt") + " error!");
    }
    // Empty lists read fine and give no pairs: the run says so, -5, and
    // writes no file.
    WriteAllText(dir.File("data.x/img_Pt.txt"), "");
    WriteAllText(dir.File("data.x/right.img_Pt.txt"), "");
    const auto [resEmpty, msgsEmpty] = run(false, "-5");
    EXPECT_EQ(resEmpty, -5);
    EXPECT_EQ(msgsEmpty, std::vector<std::string>{kMsgNoMatchFound});
    EXPECT_FALSE(std::filesystem::exists(dir.File("data.x/img_FtPointPair.txt")));
    // Lists of three points each.
    WriteList(dir.File("data.x/img_Pt.txt"), {{0, {20, 20}}, {1, {40, 15}}, {2, {60, 25}}});
    WriteList(dir.File("data.x/right.img_Pt.txt"), {{0, {15, 20}}, {1, {35, 15}}, {2, {55, 25}}});
    CStereoPair sp;
    for (int k = 0; k < 2; ++k) {
        qv::CScriptedUiGuard g;
        ExpectInputs(g, lp, rp, 9);
        g->ExpectValue("Please input initial column offset", "-5");
        g->ExpectValue("Please input max row disparity", "1");
        ASSERT_EQ(sp.MatchFeaturePointFiles(false), 1);
        std::vector<CMatchPair> read;
        ASSERT_EQ(CStereoPair::ReadMatchPairs(dir.File("data.x/img_FtPointPair.txt"), &read), 1);
        ASSERT_EQ(read.size(), 3u * (k + 1));   // the first run's pairs written again
        for (std::size_t i = 0; i < read.size(); ++i) {
            EXPECT_EQ(read[i].m_nId, int(i % 3));
            EXPECT_EQ(read[i].m_ptLeft.x - read[i].m_ptRight.x, 5.0);
        }
    }
    // The max row disparity prompt of each command refuses a row range
    // below 0, which holds no partner, and asks again.
    for (const int nCommand : {0, 1, 2}) {
        SCOPED_TRACE(nCommand == 0 ? "two lists" : nCommand == 1 ? "two lists, invariant" : "one list");
        CStereoPair matcher;
        qv::CScriptedUiGuard g;
        ExpectInputs(g, lp, rp, 9);
        g->ExpectValue("Please input initial column offset", "-5");
        g->ExpectValue("Please input max row disparity", "-1");
        g->ExpectValue("Please input max row disparity", "1");
        if (nCommand == 1)
            g->ExpectValue("Please input invariant factor", "1.3");
        // Each point has one partner within the rows, so the invariant
        // matcher has no second best for it to stand out from: that run ends
        // as one that found nothing.
        const int res = nCommand == 2 ? matcher.MatchOneImagePoints() : matcher.MatchFeaturePointFiles(nCommand == 1);
        std::vector<std::string> messages{"Please enter an integer of 0 or more."};
        if (nCommand == 1)
            messages.push_back(kMsgNoMatchFound);
        EXPECT_EQ(res, nCommand == 1 ? -5 : 1);
        EXPECT_TRUE(g->Failures().empty()) << ::testing::PrintToString(g->Failures());
        EXPECT_EQ(g->Messages(), messages);
        EXPECT_EQ(matcher.m_pRightPhoto->m_nSearchHalfHeight, 1);
    }
}

// A line of a point list that is no row of numbers ends its reading: the
// matcher says where, with the points read before it, and matches exactly
// those (the fourth left point, after the stop, has its partner in the
// right list and would be matched if read). A right list whose first line
// is no row gives no point, which is said too; its matcher then finds
// nothing.
TEST(FeaturePoints, AListWhoseReadingStoppedIsToldAndItsPointsBeforeTheStopAreMatched)
{
    Scratch dir("qvfp_stop");
    CCwdGuard cwd(dir.Path());
    const CBytes l = Texture(80, 40, 41);
    const CBytes r = ShiftedLeft(l, 5);   // the right raster: the left shifted 5 columns to the left
    const std::string lp = dir.File("img.lan"), rp = dir.File("right.lan");
    ASSERT_TRUE(WriteLanBytes(lp, l.px, l.cols, l.rows));
    ASSERT_TRUE(WriteLanBytes(rp, r.px, r.cols, r.rows));
    ASSERT_TRUE(WriteNadirOrientation(dir.File("img.orn"), 1000.0, 2000.0, 0.07));
    ASSERT_TRUE(WriteNadirOrientation(dir.File("right.orn"), 1060.0, 2000.0, 0.07));
    const std::string leftList = dir.File("img_Pt.txt"), rightList = dir.File("right_Pt.txt");
    const std::string right = "0 15 20\n1 35 15\n2 55 25\n3 65 30\n";
    struct Case {
        const char* szName;
        bool bOneImage;
        std::string left, right;
        std::string message;
        std::vector<int> ids; // of the pairs; empty: nothing found
    };
    const Case cases[] = {
        {"two lists, the left one stopped", false, "0 20 20\n1 40 15\n2 60 25\n# strip 2\n3 70 30\n", right,
         "Reading " + leftList + " stopped at line 4, which is not a row of a whole-number id and numbers separated "
         "by blanks or tabs: \"# strip 2\". The 3 points read before it were used; the rest of the list was not "
         "read.",
         {0, 1, 2}},
        {"one list, stopped", true, "0, 20, 20\n1, 40, 15\n2, 60, 25\n3.5, 70, 30\n3, 70, 30\n", right,
         "Reading " + leftList + " stopped at line 4, which is not a row of a whole-number id and numbers separated "
         "by commas: \"3.5, 70, 30\". The 3 points read before it were used; the rest of the list was not read.",
         {0, 1, 2}},
        {"two lists, the right one a header", false, "0 20 20\n1 40 15\n", "id x y\n" + right,
         "Reading " + rightList + " stopped at line 1, which is not a row of a whole-number id and numbers "
         "separated by blanks or tabs: \"id x y\". No point was read before it.",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        WriteAllText(leftList, c.left);
        WriteAllText(rightList, c.right);
        std::filesystem::remove(dir.File("img_FtPointPair.txt"));
        CStereoPair sp;
        qv::CScriptedUiGuard g;
        ExpectInputs(g, lp, rp, 9);
        g->ExpectValue("Please input initial column offset", "-5");
        g->ExpectValue("Please input max row disparity", "1");
        const int res = c.bOneImage ? sp.MatchOneImagePoints() : sp.MatchFeaturePointFiles(false);
        EXPECT_TRUE(g->Failures().empty()) << ::testing::PrintToString(g->Failures());
        std::vector<std::string> messages{c.message};
        if (c.ids.empty())
            messages.push_back(kMsgNoMatchFound);
        EXPECT_EQ(g->Messages(), messages);
        for (const qv::ShownEvent& e : g->EventsOf("message"))
            EXPECT_EQ(e.type & qv::MB_ICONMASK, qv::MB_ICONEXCLAMATION);
        EXPECT_EQ(res, c.ids.empty() ? -5 : 1);
        std::vector<int> ids;
        for (const CMatchPair& m : sp.m_vecPairs) {
            ids.push_back(m.m_nId);
            EXPECT_EQ(m.m_ptLeft.x - m.m_ptRight.x, 5.0);
        }
        EXPECT_EQ(ids, c.ids);
    }
}
