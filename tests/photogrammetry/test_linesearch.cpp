// Searches along a line on the rendered test bed: heights along the vertical
// line through a target (which heights are tried, where the best lies, what
// a search with no usable window returns) and positions along an epipolar
// band in the cut-out photo (frame pixels in and out).
#include "BedPhotos.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>

using namespace qvtest;

namespace {

// Targets seen by both photos, 40 pixels inside their rasters.
std::vector<CTarget> CommonTargets(const CTestBed& bed, int a, int b)
{
    std::vector<CTarget> out;
    const std::vector<CTargetObs> oa = bed.ObserveTargets(a, 40.0), ob = bed.ObserveTargets(b, 40.0);
    for (const CTargetObs& x : oa)
        for (const CTargetObs& y : ob)
            if (x.m_nTarget == y.m_nTarget)
                out.push_back({x.m_nTarget, 0, 0, x.m_P});
    return out;
}

// A byte raster of w x h pixels, every pixel v.
void FlatRaster(CErdasImage& img, int w, int h, double v)
{
    LanHeader hd;
    hd.SetLanMagic();
    hd.NBANDS = 1;
    hd.ICOLS = w;
    hd.IROWS = h;
    ASSERT_EQ(img.CreateFromHeader(&hd, false), 1);
    img.Fill(v);
}

} // namespace

// Heights Zmin + dZ, Zmin + 2 dZ, ... up to the first at or above Zmax are
// tried (Zmin itself is not): the best of them is the one nearest the
// target's true height, which each case puts at a different place.
TEST(VerticalLineLocus, TriesHeightsUpToTheFirstAtOrAboveTheTop)
{
    const CRenderedBed& rb = RenderedBed();
    auto l = rb.Photo(0), r = rb.Photo(1);
    struct Case {
        double lo, hi, step;   // relative to the true height
        double want;           // the height found, relative
    };
    // Steps of 5 m move a window by about 3 pixels, so that the truth, when
    // tried, wins whatever the windows' truncated positions.
    const Case cases[] = {
        {-10.0, -2.0, 5.0, 0.0},   // tries -5 and 0, the first at or above -2
        {-10.0, 0.0, 5.0, 0.0},    // tries -5, 0 (at the top: the last)
        {-15.0, 12.0, 5.0, 0.0},   // tries -10 .. 15
        {-10.0, -5.0, 5.0, -5.0},  // tries -5 alone: the truth lies beyond
        {0.0, 4.0, 5.0, 5.0},      // tries 5 alone: never the bottom itself
    };
    const std::vector<CTarget> targets = CommonTargets(rb.bed, 0, 1);
    ASSERT_GE(targets.size(), 4u);
    for (const Case& c : cases)
        for (const CTarget& t : targets) {
            SCOPED_TRACE(::testing::Message() << "target " << t.m_nId << " range " << c.lo << " .. " << c.hi);
            double want = t.m_P.z + c.lo;
            do
                want += c.step;
            while (want < t.m_P.z + c.want - 1e-6);
            CPoint3D P(t.m_P.x, t.m_P.y, -1.0);
            const double score =
                CAerialPhoto::MatchVerticalLineLocus(l.get(), r.get(), &P, t.m_P.z + c.hi, t.m_P.z + c.lo, c.step, 19, 19);
            if (c.want == 0.0) {
                EXPECT_GT(score, 0.5);
                EXPECT_NEAR(P.z, want, 1e-9);
            } else if (score == DBL_EPSILON) {
                EXPECT_EQ(P.z, -1.0);   // the one height tried scored nothing
            } else {
                EXPECT_NEAR(P.z, want, 1e-9);
            }
        }
}

// A step that does not raise the height tries one height and ends; windows
// that leave either raster are skipped, and with none left the search
// returns DBL_EPSILON and keeps P.z.
TEST(VerticalLineLocus, StepsAndWindowsThatCannotBeUsed)
{
    const CRenderedBed& rb = RenderedBed();
    auto l = rb.Photo(0), r = rb.Photo(1);
    const CTarget t = CommonTargets(rb.bed, 0, 1).at(0);
    for (const double step : {0.0, -2.0}) {
        CPoint3D P(t.m_P.x, t.m_P.y, -1.0);
        EXPECT_GT(CAerialPhoto::MatchVerticalLineLocus(l.get(), r.get(), &P, t.m_P.z + 5.0, t.m_P.z - step, step, 19, 19),
                  0.9);
        EXPECT_NEAR(P.z, t.m_P.z, 1e-9);
    }
    struct Case {
        const char* what;
        double X, Y;
        int w, h;
    };
    const CVec3 C0 = rb.bed.Photo(0).m_C;
    const Case cases[] = {
        {"ground point seen by neither photo", C0.x - 3000.0, C0.y, 19, 19},
        {"window larger than the rasters", t.m_P.x, t.m_P.y, 1200, 19},
        {"window of no pixels", t.m_P.x, t.m_P.y, 0, 19},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CPoint3D P(c.X, c.Y, 123.0);
        EXPECT_EQ(CAerialPhoto::MatchVerticalLineLocus(l.get(), r.get(), &P, t.m_P.z + 6.0, t.m_P.z - 6.0, 1.0, c.w, c.h),
                  DBL_EPSILON);
        EXPECT_EQ(P.z, 123.0);
    }
}

// The band search in the cut-out photo: a template around a target of
// s2p2, a line through the target's frame position in s2p3 (whose raster
// starts at frame pixel 127, 81), the best position returned in frame
// pixels within a pixel of the truth.
TEST(MatchAlongLine, FindsTheTargetInFramePixels)
{
    const CRenderedBed& rb = RenderedBed();
    auto a = rb.Photo(4), b = rb.Photo(5);
    ASSERT_GT(b->m_ptOrigin.x, 0);
    const std::vector<CTargetObs> oa = rb.bed.ObserveTargets(4, 40.0), ob = rb.bed.ObserveTargets(5, 40.0);
    int found = 0;
    for (const CTargetObs& x : oa)
        for (const CTargetObs& y : ob) {
            if (x.m_nTarget != y.m_nTarget)
                continue;
            SCOPED_TRACE(x.m_nTarget);
            CErdasImage tmpl;
            FlatRaster(tmpl, 21, 21, 0.0);
            const int c0 = static_cast<int>(std::lround(x.m_dRasterCol)) - 10, r0 = static_cast<int>(std::lround(x.m_dRasterRow)) - 10;
            for (int r = 0; r < 21; ++r)
                for (int c = 0; c < 21; ++c) {
                    double v;
                    ASSERT_TRUE(a->m_image.GetPixel(0, r0 + r, c0 + c, &v));
                    tmpl.SetPixel(0, r, c, v);
                }
            tmpl.ComputeSums();
            const double slope = 0.02;
            const double line[2] = {slope, y.m_dRow - slope * y.m_dCol};
            CPoint2D best;
            const double score = b->MatchAlongLine(&tmpl, static_cast<int>(y.m_dCol) - 40, static_cast<int>(y.m_dCol) + 40,
                                                   line, &best);
            EXPECT_GT(score, 0.7);
            EXPECT_LE(std::fabs(best.x - y.m_dCol), 1.0);
            EXPECT_LE(std::fabs(best.y - y.m_dRow), 1.0);
            ++found;
        }
    EXPECT_GE(found, 3);
}

// Nothing passes: a raster without contrast, or a band whose windows all
// leave the raster; the position is not written.
TEST(MatchAlongLine, NothingScoredLeavesThePosition)
{
    const CRenderedBed& rb = RenderedBed();
    auto b = rb.Photo(5);
    CErdasImage tmpl;
    FlatRaster(tmpl, 21, 21, 0.0);
    for (int i = 0; i < 21 * 21; ++i)
        tmpl.SetPixel(0, i / 21, i % 21, (i * 37) % 251);
    tmpl.ComputeSums();
    const double ox = b->m_ptOrigin.x, oy = b->m_ptOrigin.y;
    struct Case {
        const char* what;
        double a, b;
        int from, to;
    };
    const Case cases[] = {
        {"band along the raster's top row", 0.0, oy + 3.0, 0, 2000},
        {"band along the raster's left column", 100.0, -100.0 * (ox + 2.0), -5000, 5000},
        {"columns far outside", 0.0, oy + 300.0, -90000, -80000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const double line[2] = {c.a, c.b};
        CPoint2D best(-7.0, -8.0);
        EXPECT_EQ(b->MatchAlongLine(&tmpl, c.from, c.to, line, &best), DBL_EPSILON);
        EXPECT_EQ(best, CPoint2D(-7.0, -8.0));
    }
    CAerialPhoto flat;
    FlatRaster(flat.m_image, 200, 200, 90.0);
    const double line[2] = {0.0, 100.0};
    CPoint2D best(-7.0, -8.0);
    EXPECT_EQ(flat.MatchAlongLine(&tmpl, 0, 199, line, &best), DBL_EPSILON);
    EXPECT_EQ(best, CPoint2D(-7.0, -8.0));
}
