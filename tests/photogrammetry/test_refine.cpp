// Interactive point refinement: the test bed's targets, their right
// positions moved by up to 3 px, found again by correlation and by least
// squares against the normal pair's truth; sets that do not fit; a failed
// least-squares step after a correlation move; points at the borders of
// both rasters; a second press searching from the first one's positions.
#include "photogrammetry/StereoPair.h"

#include "NormalPairBed.h"
#include "QvTestSupport.h"
#include "WindowTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

using namespace qvtest;

namespace {

struct CTargetPair {
    int id;
    double lx, ly, rx, ry;   // raster positions, right = truth
};

// The targets' centres and plate corners that both normal photos see, 20 px
// inside; ids 10 x target + 0 (centre) .. 4 (corners).
std::vector<CTargetPair> NormalTargets()
{
    const CNormalBed& nb = NormalBed();
    const double half = nb.bed.Scene().Options().m_dTargetPlate / 2;
    const double offsets[5][2] = {{0, 0}, {-half, -half}, {half, -half}, {half, half}, {-half, half}};
    std::vector<CTargetPair> out;
    for (const CTarget& t : nb.bed.Targets())
        for (int k = 0; k < 5; ++k) {
            CVec3 P{t.m_P.x + offsets[k][0], t.m_P.y + offsets[k][1], 0.0};
            P.z = nb.bed.Scene().Height(P.x, P.y);
            CTargetPair p{10 * t.m_nId + k, 0, 0, 0, 0};
            double lc = 0, lr = 0, rc = 0, rr = 0;
            if (!nb.pair.m_left.GroundToPixel(P, &lc, &lr) || !nb.pair.m_right.GroundToPixel(P, &rc, &rr)
                || !nb.pair.m_left.InRaster(lc, lr, 20) || !nb.pair.m_right.InRaster(rc, rr, 20))
                continue;
            nb.pair.m_left.FrameToRaster(lc, lr, &p.lx, &p.ly);
            nb.pair.m_right.FrameToRaster(rc, rr, &p.rx, &p.ry);
            out.push_back(p);
        }
    return out;
}

void AddPoint(CTinPoints& set, int id, double x, double y, double w = 0.0)
{
    const TinPoint p{id, x, y, 0.0, w};
    set.AddPoint(&p);
}

// Two rasters searched with w x w windows over range columns and the given
// rows above and below.
struct CSearchPair : CPairOf {
    CSearchPair(const CBytes& l, const CBytes& r, int w, int range, int rows) : CPairOf(l, r)
    {
        pair.m_nWinWidth = pair.m_nWinHeight = w;
        pair.m_nSearchRange = range;
        pair.m_pRightPhoto->m_nSearchHalfHeight = rows;
    }
};

// A record's fields as aligned values (the record itself is packed).
struct CRec {
    int id;
    double x, y, w;
};
CRec Rec(const CTinPoints& set, int i)
{
    const TinPoint* p = set.GetPoint(i);
    return {p->id, p->x, p->y, p->w};
}

} // namespace

// Every target point's right position moved by up to 3 px in both
// directions: correlation brings at least 95 % back within 1 px; least
// squares from there (a second press, or both methods at once) every one
// within 0.2 px. The left positions are fractional: the refined position
// belongs to the left point itself, not to its window's centre pixel.
// Accepted pairs keep the left ids and move the right records.
TEST(PointRefinement, TestBedTargetsFoundAgain)
{
    const std::vector<CTargetPair> targets = NormalTargets();
    ASSERT_GE(targets.size(), 60u);
    CNormalPhotos photos;
    std::mt19937 rng(36);
    std::uniform_real_distribution<double> move(-3.0, 3.0);
    std::vector<CPoint2D> moved;
    for (std::size_t i = 0; i < targets.size(); ++i)
        moved.emplace_back(targets[i].rx + move(rng), targets[i].ry + move(rng));
    struct Case {
        const char* methods;   // one press per character
        double dWithin;        // every refined point (C alone: 95 %)
    } cases[] = {{"C", 1.0}, {"CL", 0.2}, {"B", 0.2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.methods);
        CStereoPair sp;
        CStereoPair::CPhotoLoan loan(sp, photos.left.get(), photos.right.get());
        sp.m_nSearchRange = 5;
        sp.m_pRightPhoto->m_nSearchHalfHeight = 5;
        CTinPoints L, R;
        for (std::size_t i = 0; i < targets.size(); ++i) {
            AddPoint(L, targets[i].id, targets[i].lx, targets[i].ly);
            AddPoint(R, targets[i].id, moved[i].x, moved[i].y, -5.0);
        }
        for (const char* m = c.methods; *m; ++m)
            ASSERT_EQ(sp.RefinePointPairs(&L, &R, *m), 1);
        // Each press accepted every point; the last press's pairs are the last n.
        ASSERT_EQ(sp.m_vecPairs.size(), targets.size() * std::strlen(c.methods));
        const std::size_t first = sp.m_vecPairs.size() - targets.size();
        int nWithin = 0;
        for (std::size_t i = 0; i < targets.size(); ++i) {
            const CMatchPair& m = sp.m_vecPairs[first + i];
            const CRec r = Rec(R, int(i));
            EXPECT_EQ(m.m_nId, targets[i].id);
            EXPECT_EQ(m.m_ptLeft.x, targets[i].lx);
            EXPECT_EQ(m.m_ptRight.x, r.x);
            EXPECT_EQ(m.m_ptRight.y, r.y);
            EXPECT_EQ(m.m_dScore, r.w);
            EXPECT_GT(r.w, 0.75);
            const double err = std::hypot(r.x - targets[i].rx, r.y - targets[i].ry);
            nWithin += err <= c.dWithin;
        }
        if (std::strcmp(c.methods, "C") == 0)
            EXPECT_GE(nWithin * 100, int(targets.size()) * 95);
        else
            EXPECT_EQ(nWithin, int(targets.size()));
    }
}

// Sets that do not fit, missing inputs, a method that refines nothing.
TEST(PointRefinement, SetsAndMethods)
{
    const CBytes tex = Texture(60, 40, 7);
    CPairOf pp(tex, tex);
    CStereoPair& sp = pp.pair;
    CTinPoints L, R, R2, empty;
    AddPoint(L, 1, 30, 20);
    AddPoint(R, 1, 31, 20, 0.25);
    AddPoint(R2, 1, 31, 20);
    AddPoint(R2, 2, 35, 20);
    struct Case {
        const char* what;
        CTinPoints *left, *right;
        char method;
        int want;
    } cases[] = {
        {"lengths differ", &L, &R2, 'C', -2},
        {"left set empty", &empty, &empty, 'C', -2},
        {"no right set", &L, nullptr, 'C', -1},
        {"no left set", nullptr, &R, 'L', -1},
        {"no method", &L, &R, 'X', 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(sp.RefinePointPairs(c.left, c.right, c.method), c.want);
        EXPECT_TRUE(sp.m_vecPairs.empty());
        EXPECT_EQ(Rec(R, 0).x, 31.0);
        EXPECT_EQ(Rec(R, 0).w, 0.25);
        EXPECT_EQ(Rec(R2, 1).x, 35.0);
    }
    CStereoPair unloaded;
    EXPECT_EQ(unloaded.RefinePointPairs(&L, &R, 'C'), -1);
}

// Vertical stripes shifted 2 columns: correlation finds the shift exactly,
// but least squares has no row gradient to solve with. With 'B' the failed
// least-squares step discards the correlation's move as well: no pair, the
// right record stays where it was.
TEST(PointRefinement, FailedLeastSquaresDiscardsTheCorrelationMove)
{
    CBytes l = Texture(80, 1, 11), r;
    CBytes stripes{80, 30, std::vector<std::uint8_t>(80 * 30)};
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 80; ++x)
            stripes.at(x, y) = l.at(x, 0);
    r = ShiftedLeft(stripes, 2);
    CSearchPair pp(stripes, r, 9, 4, 0);
    CStereoPair& sp = pp.pair;
    struct Case {
        char method;
        bool bPair;
    } cases[] = {{'C', true}, {'L', false}, {'B', false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "method " << c.method);
        sp.m_vecPairs.clear();
        CTinPoints L, R;
        AddPoint(L, 4, 40, 15);
        AddPoint(R, 4, 39, 15, 0.5);
        ASSERT_EQ(sp.RefinePointPairs(&L, &R, c.method), 1);
        ASSERT_EQ(sp.m_vecPairs.size(), c.bPair ? 1u : 0u);
        const CRec rp = Rec(R, 0);
        if (c.bPair) {
            EXPECT_EQ(rp.x, 38.0);
            EXPECT_EQ(rp.w, 1.0);
        } else {
            EXPECT_EQ(rp.x, 39.0);
            EXPECT_EQ(rp.w, 0.5);
        }
    }
}

// Points at the borders: a left window or template leaving the left raster
// is passed over (no pair, record unchanged); a right point whose search
// rectangle reaches past the right raster is searched only where the
// windows lie inside, and found. Run under the sanitizers, no window is
// read outside its raster.
TEST(PointRefinement, BorderPoints)
{
    const CBytes l = Texture(50, 40, 21);
    const CBytes r = ShiftedLeft(l, 3);
    CSearchPair pp(l, r, 9, 6, 5);
    CStereoPair& sp = pp.pair;
    struct Case {
        const char* what;
        double lx, ly, rx, ry;
        char method;
        double wantX, wantY;   // < -100: no pair
    } cases[] = {
        {"left window leaves at the left", 2.5, 20, 0.5, 20, 'C', -999, 0},
        {"left window leaves at the bottom", 25, 36, 22, 36, 'C', -999, 0},
        {"template leaves at the top", 25, 2.9, 22, 4, 'L', -999, 0},
        {"right start past the left edge", 7, 20, -1.5, 20, 'C', 4, 20},
        {"right start below the raster", 20, 35, 17, 39.5, 'C', 17, 35},
        {"right start far outside", 20, 20, -400, -300, 'C', -999, 0},
        {"least squares at the right edge", 45, 20, 42.6, 20.3, 'L', 42, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sp.m_vecPairs.clear();
        CTinPoints L, R;
        AddPoint(L, 9, c.lx, c.ly);
        AddPoint(R, 9, c.rx, c.ry, 0.125);
        ASSERT_EQ(sp.RefinePointPairs(&L, &R, c.method), 1);
        const CRec rp = Rec(R, 0);
        if (c.wantX < -100) {
            EXPECT_TRUE(sp.m_vecPairs.empty());
            EXPECT_EQ(rp.x, c.rx);
            EXPECT_EQ(rp.w, 0.125);
            continue;
        }
        ASSERT_EQ(sp.m_vecPairs.size(), 1u);
        EXPECT_NEAR(rp.x, c.wantX, 0.05);
        EXPECT_NEAR(rp.y, c.wantY, 0.05);
    }
}

// Two presses of C: the second searches around the positions the first
// found (with a range of 3 the original start, 6 columns off, would not
// reach the match) and appends its pairs after the first ones.
TEST(PointRefinement, SecondPressStartsFromTheFirst)
{
    const CBytes l = Texture(90, 30, 5);
    const CBytes r = ShiftedLeft(l, 10);
    CSearchPair pp(l, r, 9, 6, 1);
    CStereoPair& sp = pp.pair;
    CTinPoints L, R;
    AddPoint(L, 1, 40, 15);
    AddPoint(R, 1, 36, 15);
    ASSERT_EQ(sp.RefinePointPairs(&L, &R, 'C'), 1);
    ASSERT_EQ(sp.m_vecPairs.size(), 1u);
    EXPECT_EQ(Rec(R, 0).x, 30.0);
    sp.m_vecPairs[0].m_nId = 77;
    sp.m_nSearchRange = 3;
    ASSERT_EQ(sp.RefinePointPairs(&L, &R, 'C'), 1);
    ASSERT_EQ(sp.m_vecPairs.size(), 2u);
    EXPECT_EQ(sp.m_vecPairs[0].m_nId, 77);
    EXPECT_EQ(sp.m_vecPairs[1].m_nId, 1);
    EXPECT_EQ(sp.m_vecPairs[1].m_ptRight.x, 30.0);
    EXPECT_EQ(sp.m_vecPairs[1].m_dScore, 1.0);
}
