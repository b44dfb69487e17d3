// Orthophotos against the test bed: targets where the truth puts them, less
// the grid's corner sampling and the truncated source position (both kept
// and measured here), a DEM raised 5 m shifting every target towards the
// nadir by r dZ / (Zs - Z), the same targets from two photos within a pixel
// (seams), the footprint, pixel corners at the height under the centre, DEM
// holes, and what is left untouched.
#include "BedPhotos.h"

#include "numerics/Statistics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace qvtest;

namespace {

// A one-band raster on a map grid: origin (xmap, ymap) of its first
// pixel's upper-left corner, square cells, north up.
void MakeGrid(CErdasImage& img, double xmap, double ymap, double cell, int cols, int rows, int pack = LAN_U8,
              int bands = 1)
{
    LanHeader h;
    h.SetLanMagic();
    h.IPACK = static_cast<std::uint16_t>(pack);
    h.NBANDS = static_cast<std::uint16_t>(bands);
    h.ICOLS = cols;
    h.IROWS = rows;
    h.XMAP = static_cast<float>(xmap);
    h.YMAP = static_cast<float>(ymap);
    h.XCELL = static_cast<float>(cell);
    h.YCELL = static_cast<float>(-cell);
    ASSERT_EQ(h.XMAP, xmap);
    ASSERT_EQ(h.YMAP, ymap);
    ASSERT_EQ(img.CreateFromHeader(&h, false), 1);
}

// A float DEM of height Z over the bed's ground extent, 10 m cells.
void FlatDem(CErdasImage& dem, const CTestBed& bed, double Z)
{
    const DRect& e = bed.GroundExtent();
    const int cols = static_cast<int>((e.m_dX1 - e.m_dX0) / 10.0) + 1, rows = static_cast<int>((e.m_dY1 - e.m_dY0) / 10.0) + 1;
    MakeGrid(dem, e.m_dX0, e.m_dY1, 10.0, cols, rows, LAN_F32);
    dem.Fill(Z);
}

// The block over flat ground at 240 m, photo s1p1 rendered once.
struct CFlatBed {
    CTestBed bed;
    std::unique_ptr<CAerialPhoto> photo;
    Scratch dir{"qvortho_flat"};
    static CTestBedOptions Options()
    {
        CTestBedOptions o;
        o.m_scene.m_dAmplitude = 0.0;
        o.m_scene.m_dTiltX = 0.0;
        o.m_scene.m_dTiltY = 0.0;
        return o;
    }
    CFlatBed() : bed(Options()) { photo = LoadBedPhoto(bed, 0, dir, true); }
};

const CFlatBed& FlatBed()
{
    static const CFlatBed s_bed;
    return s_bed;
}

// A target orthorectified on a grid of cell m around it (16 m square, from
// whole metres) and measured: the map position of its cross's centre, each
// cell taken at its centre. False when the cross cannot be measured.
bool OrthoTarget(const CAerialPhoto& photo, const CErdasImage& dem, const CVec3& P, const CVec3& expect, double cell,
                 double* pX, double* pY)
{
    CErdasImage out;
    const double xmap = std::floor(expect.x) - 8.0, ymap = std::floor(expect.y) + 9.0;
    const int n = static_cast<int>(std::lround(17.0 / cell));
    MakeGrid(out, xmap, ymap, cell, n, n);
    const CPoint2D corners[4] = {{xmap, ymap}, {xmap + n * cell, ymap}, {xmap + n * cell, ymap - n * cell},
                                 {xmap, ymap - n * cell}};
    EXPECT_EQ(photo.Orthorectify(corners, false, &dem, &out), 1);
    double c, r;
    if (!MeasureCross(out, (expect.x - xmap) / cell - 0.5, (ymap - expect.y) / cell - 0.5,
                      static_cast<int>(6.5 / cell), &c, &r))
        return false;
    (void)P;
    *pX = xmap + (c + 0.5) * cell;
    *pY = ymap - (r + 0.5) * cell;
    return true;
}

// Where the orthophoto shows a ground point: the cell's corner stands for
// its centre (+half a cell in X, -half in Y), and the truncated source
// position shows each pixel half a pixel along the photo's column and row
// directions from where it belongs.
CVec3 Biased(const CTestPhoto& t, const CVec3& P, double cell)
{
    double col, row, X0, Y0, X1, Y1;
    EXPECT_TRUE(t.GroundToPixel(P, &col, &row));
    EXPECT_TRUE(t.PixelToGroundAtZ(col, row, P.z, &X0, &Y0));
    EXPECT_TRUE(t.PixelToGroundAtZ(col + 0.5, row + 0.5, P.z, &X1, &Y1));
    return {P.x + cell / 2 + (X1 - X0), P.y - cell / 2 + (Y1 - Y0), P.z};
}

} // namespace

// Flat ground under a flat DEM: on a fine grid every target lies within one
// source pixel of the truth, and at two cell sizes the targets sit where the
// corner sampling and the truncated source position put them.
TEST(Orthophoto, TargetsOnAFlatDemCarryTheHalfPixelBias)
{
    const CFlatBed& fb = FlatBed();
    const CTestPhoto& t = fb.bed.Photo(0);
    CErdasImage dem;
    FlatDem(dem, fb.bed, 240.0);
    const double gsd = t.m_dGroundPixel;
    for (const double cell : {0.1, 1.0}) {
        SCOPED_TRACE(::testing::Message() << "cell " << cell);
        int n = 0;
        double sx = 0.0, sy = 0.0, worst = 0.0;
        for (const CTargetObs& o : fb.bed.ObserveTargets(0, 30.0)) {
            const CVec3 want = Biased(t, o.m_P, cell);
            double X, Y;
            if (!OrthoTarget(*fb.photo, dem, o.m_P, want, cell, &X, &Y))
                continue;
            ++n;
            sx += X - want.x;
            sy += Y - want.y;
            worst = std::max(worst, std::hypot(X - o.m_P.x, Y - o.m_P.y));
            EXPECT_LT(std::hypot(X - want.x, Y - want.y), (cell < 0.5 ? 0.2 : 0.6) * gsd) << "target " << o.m_nTarget;
        }
        ASSERT_GE(n, 10);
        EXPECT_NEAR(sx / n, 0.0, 0.1 * gsd);
        EXPECT_NEAR(sy / n, 0.0, 0.1 * gsd);
        if (cell < 0.5) {
            EXPECT_LT(worst, gsd);
        }
    }
}

// A DEM 5 m above the flat ground: each target moves towards the nadir by
// r dZ / (Zs - Z).
TEST(Orthophoto, RaisedDemShiftsTargetsRadially)
{
    const CFlatBed& fb = FlatBed();
    const CTestPhoto& t = fb.bed.Photo(0);
    CErdasImage dem0, dem5;
    FlatDem(dem0, fb.bed, 240.0);
    FlatDem(dem5, fb.bed, 245.0);
    const double gsd = t.m_dGroundPixel;
    int n = 0;
    double largest = 0.0;
    for (const CTargetObs& o : fb.bed.ObserveTargets(0, 30.0)) {
        const CVec3 b = Biased(t, o.m_P, 0.25);
        const double k = 5.0 / (t.m_C.z - o.m_P.z);
        const CVec3 shift{-(o.m_P.x - t.m_C.x) * k, -(o.m_P.y - t.m_C.y) * k, 0.0};
        double X0, Y0, X5, Y5;
        if (!OrthoTarget(*fb.photo, dem0, o.m_P, b, 0.25, &X0, &Y0)
            || !OrthoTarget(*fb.photo, dem5, o.m_P, CVec3{b.x + shift.x, b.y + shift.y, b.z}, 0.25, &X5, &Y5))
            continue;
        ++n;
        largest = std::max(largest, std::hypot(shift.x, shift.y));
        EXPECT_NEAR(X5 - X0, shift.x, 0.2 * gsd) << "target " << o.m_nTarget;
        EXPECT_NEAR(Y5 - Y0, shift.y, 0.2 * gsd) << "target " << o.m_nTarget;
    }
    EXPECT_GE(n, 10);
    EXPECT_GT(largest, 3.0);
}

// Over the real terrain and its DEM: a target orthorectified from s1p1 and
// from s1p2 lands within a pixel of itself (no seam where the mosaic
// changes photo), and the cut-out photo s2p3 (flown west, so its pixels
// lean the other way) puts its targets where the truth and its bias say.
TEST(Orthophoto, PhotosAgreeOverTheTerrain)
{
    const CRenderedBed& rb = RenderedBed();
    CErdasImage dem;
    ASSERT_EQ(dem.Open(rb.Dem()), 1);
    auto p0 = rb.Photo(0), p1 = rb.Photo(1), p5 = rb.Photo(5);
    const double gsd = rb.bed.Photo(0).m_dGroundPixel;
    int seams = 0;
    const std::vector<CTargetObs> o0 = rb.bed.ObserveTargets(0, 30.0), o1 = rb.bed.ObserveTargets(1, 30.0);
    for (const CTargetObs& a : o0)
        for (const CTargetObs& b : o1) {
            if (a.m_nTarget != b.m_nTarget)
                continue;
            double X0, Y0, X1, Y1;
            ASSERT_TRUE(OrthoTarget(*p0, dem, a.m_P, Biased(rb.bed.Photo(0), a.m_P, 0.25), 0.25, &X0, &Y0));
            ASSERT_TRUE(OrthoTarget(*p1, dem, a.m_P, Biased(rb.bed.Photo(1), a.m_P, 0.25), 0.25, &X1, &Y1));
            EXPECT_LT(std::hypot(X1 - X0, Y1 - Y0), gsd) << "target " << a.m_nTarget;
            ++seams;
        }
    EXPECT_GE(seams, 4);
    int n = 0;
    for (const CTargetObs& o : rb.bed.ObserveTargets(5, 30.0)) {
        const CVec3 want = Biased(rb.bed.Photo(5), o.m_P, 0.25);
        double X, Y;
        if (!OrthoTarget(*p5, dem, o.m_P, want, 0.25, &X, &Y))
            continue;
        ++n;
        EXPECT_LT(std::hypot(X - want.x, Y - want.y), 0.35 * gsd) << "target " << o.m_nTarget;
    }
    EXPECT_GE(n, 10);
}

// The footprint of the cut-out photo's raster, whole and with insets,
// against the test bed's rays; pixel corners are taken to the ground at the
// DEM's height under the projection centre, which here differs from the
// rest of the DEM.
TEST(Orthophoto, FootprintAndPixelCorners)
{
    const CRenderedBed& rb = RenderedBed();
    const CTestPhoto& t = rb.bed.Photo(5);
    auto p = rb.Photo(5);
    struct Case {
        double m[4];
        double Z;
    };
    const Case cases[] = {{{0, 0, 0, 0}, 240.0}, {{0.3, 0.3, 0.2, 0.2}, 251.5}, {{0.1, 0.0, 0.0, 0.4}, 0.0}};
    for (const Case& c : cases) {
        CPoint2D out[4];
        ASSERT_EQ(p->GroundFootprint(c.m, c.Z, out), 1);
        const double cA = t.m_nXStart + t.m_nCols * c.m[0], cB = t.m_nXStart + t.m_nCols * (1 - c.m[1]);
        const double rA = t.m_nYStart + t.m_nRows * c.m[2], rB = t.m_nYStart + t.m_nRows * (1 - c.m[3]);
        const double pix[4][2] = {{cA, rA}, {cA, rB}, {cB, rB}, {cB, rA}};
        for (int k = 0; k < 4; ++k) {
            double X, Y;
            ASSERT_TRUE(t.PixelToGroundAtZ(pix[k][0], pix[k][1], c.Z, &X, &Y));
            EXPECT_NEAR(out[k].x, X, 1e-6);
            EXPECT_NEAR(out[k].y, Y, 1e-6);
        }
    }

    // A DEM at 240 m whose cell under the centre holds 300 m.
    CErdasImage dem;
    FlatDem(dem, rb.bed, 240.0);
    const DRect& e = rb.bed.GroundExtent();
    dem.SetPixel(0, static_cast<int>((e.m_dY1 - t.m_C.y) / 10.0), static_cast<int>((t.m_C.x - e.m_dX0) / 10.0), 300.0);
    const double m0[4] = {0, 0, 0, 0};
    CPoint2D at300[4], at240[4];
    ASSERT_EQ(p->GroundFootprint(m0, 300.0, at300), 1);
    ASSERT_EQ(p->GroundFootprint(m0, 240.0, at240), 1);
    const double cell = 10.0;
    const double xmap = std::floor(std::min({at240[0].x, at240[1].x, at240[2].x, at240[3].x}) / 10.0) * 10.0 - 50.0;
    const double ymap = std::floor(std::max({at240[0].y, at240[1].y, at240[2].y, at240[3].y}) / 10.0) * 10.0 + 50.0;
    CErdasImage out;
    MakeGrid(out, xmap, ymap, cell, 140, 140);
    const CPoint2D corners[4] = {{double(t.m_nXStart), double(t.m_nYStart)},
                                 {double(t.m_nXStart), double(t.m_nYStart + t.m_nRows)},
                                 {double(t.m_nXStart + t.m_nCols), double(t.m_nYStart + t.m_nRows)},
                                 {double(t.m_nXStart + t.m_nCols), double(t.m_nYStart)}};
    ASSERT_EQ(p->Orthorectify(corners, true, &dem, &out), 1);
    // The written cells span the footprint at 300 m, not the larger one at 240 m.
    double x0 = 1e300, x1 = -1e300;
    for (int r = 0; r < 140; ++r)
        for (int c = 0; c < 140; ++c) {
            double v;
            out.GetPixel(0, r, c, &v);
            if (v != 0.0) {
                x0 = std::min(x0, xmap + c * cell);
                x1 = std::max(x1, xmap + c * cell);
            }
        }
    auto xRange = [](const CPoint2D* q, double* lo, double* hi) {
        *lo = std::min({q[0].x, q[1].x, q[2].x, q[3].x});
        *hi = std::max({q[0].x, q[1].x, q[2].x, q[3].x});
    };
    double lo300, hi300, lo240, hi240;
    xRange(at300, &lo300, &hi300);
    xRange(at240, &lo240, &hi240);
    EXPECT_NEAR(x0, lo300, 2 * cell);
    EXPECT_NEAR(x1, hi300, 2 * cell);
    EXPECT_GT(lo300 - lo240, 4 * cell);
}

// DEM cells without a height (the no-data value): inside a span the cells
// over them take the last height met; at a span's start, 0.0.
TEST(Orthophoto, DemHolesTakeTheLastHeightOfTheSpan)
{
    const CFlatBed& fb = FlatBed();
    const CTestPhoto& t = fb.bed.Photo(0);
    const double xmap = std::floor(t.m_C.x) - 60.0, ymap = std::floor(t.m_C.y) + 60.0;
    const CPoint2D corners[4] = {{xmap, ymap}, {xmap + 120, ymap}, {xmap + 120, ymap - 120}, {xmap, ymap - 120}};
    auto render = [&](double holeX0, double holeX1, double holeValue) {
        CErdasImage dem;
        FlatDem(dem, fb.bed, 240.0);
        const DRect& e = fb.bed.GroundExtent();
        for (int r = 0; r < dem.GetSize().cy; ++r)
            for (int c = 0; c < dem.GetSize().cx; ++c) {
                const double X = e.m_dX0 + c * 10.0;
                if (X >= holeX0 && X < holeX1)
                    dem.SetPixel(0, r, c, holeValue);
            }
        auto out = std::make_unique<CErdasImage>();
        MakeGrid(*out, xmap, ymap, 1.0, 120, 120);
        EXPECT_EQ(fb.photo->Orthorectify(corners, false, &dem, out.get()), 1);
        return out;
    };
    auto same = [](const CErdasImage& a, const CErdasImage& b) {
        return std::equal(a.GetBands()[0], a.GetBands()[0] + a.GetDataSize(), b.GetBands()[0]);
    };
    const double inside0 = std::floor((xmap + 40) / 10) * 10, inside1 = inside0 + 30;
    const auto full = render(0, 0, 0.0);
    EXPECT_TRUE(same(*render(inside0, inside1, kNoDataValue), *full));
    EXPECT_FALSE(same(*render(inside0, inside1, 0.0), *full));
    // A hole where the spans start: 0.0 there.
    const double start0 = xmap - 100, start1 = std::floor((xmap + 40) / 10) * 10;
    EXPECT_TRUE(same(*render(start0, start1, kNoDataValue), *render(start0, start1, 0.0)));
}

// Missing arguments and an output whose bands differ from the photo's give
// 0 and write nothing; cells outside the polygon keep their values.
TEST(Orthophoto, RefusalsAndUntouchedCells)
{
    const CFlatBed& fb = FlatBed();
    const CTestPhoto& t = fb.bed.Photo(0);
    CErdasImage dem;
    FlatDem(dem, fb.bed, 240.0);
    const double xmap = std::floor(t.m_C.x), ymap = std::floor(t.m_C.y);
    const CPoint2D corners[4] = {{xmap + 10, ymap - 10}, {xmap + 30, ymap - 10}, {xmap + 30, ymap - 30}, {xmap + 10, ymap - 30}};
    CErdasImage out, two;
    MakeGrid(out, xmap, ymap, 1.0, 40, 40);
    MakeGrid(two, xmap, ymap, 1.0, 40, 40, LAN_U8, 2);
    out.Fill(7.0);
    two.Fill(7.0);
    EXPECT_EQ(fb.photo->Orthorectify(nullptr, false, &dem, &out), 0);
    EXPECT_EQ(fb.photo->Orthorectify(corners, false, nullptr, &out), 0);
    EXPECT_EQ(fb.photo->Orthorectify(corners, false, &dem, nullptr), 0);
    EXPECT_EQ(fb.photo->Orthorectify(corners, false, &dem, &two), 0);
    for (int b = 0; b < 2; ++b)
        EXPECT_TRUE(std::all_of(two.GetBands()[b], two.GetBands()[b] + two.GetDataSize(), [](unsigned char v) { return v == 7; }));
    ASSERT_EQ(fb.photo->Orthorectify(corners, false, &dem, &out), 1);
    int changed = 0, outsideChanged = 0;
    for (int r = 0; r < 40; ++r)
        for (int c = 0; c < 40; ++c) {
            double v;
            out.GetPixel(0, r, c, &v);
            const bool inside = c >= 10 && c <= 30 && r >= 10 && r <= 30;
            changed += v != 7.0;
            outsideChanged += !inside && v != 7.0;
        }
    EXPECT_GT(changed, 300);
    EXPECT_EQ(outsideChanged, 0);
}
