// Normal (epipolar) images: conjugate points on one row through the photos in
// memory and through their written orientation files, every pixel of a noise
// raster taken from the rounded source position (computed here through the
// test bed's own cameras), the rounding at the raster's edges, and the
// residual row parallax of the targets in the resampled images.
#include "BedPhotos.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

using namespace qvtest;

namespace {

struct PairCase {
    const char* name;
    int left, right;
};
const PairCase kPairs[] = {{"s1p1-s1p2 (base along X)", 0, 1},
                           {"s1p2-s2p2 (base along Y)", 1, 4},
                           {"s2p2-s2p3 (flown west, cut-out)", 4, 5}};

// The test bed's camera of a normal photo: its focal length, centre and
// angles, pixel (c, r) at photo (x min + s c, y max - s r).
CTestPhoto BedCameraOf(const CAerialPhoto& n)
{
    CTestPhoto t;
    t.m_cam.m_dFocal = n.m_dFocal;
    t.m_cam.a[0] = n.m_mInterior[0][0], t.m_cam.a[1] = n.m_mInterior[0][1], t.m_cam.a[2] = n.m_mInterior[0][2];
    t.m_cam.b[0] = n.m_mInterior[1][0], t.m_cam.b[1] = n.m_mInterior[1][1], t.m_cam.b[2] = n.m_mInterior[1][2];
    t.m_C = {n.m_dXs, n.m_dYs, n.m_dZs};
    t.m_dOmegaDeg = n.m_dOmega / kOrientationPi * 180.0;
    t.m_dPhiDeg = n.m_dPhi / kOrientationPi * 180.0;
    t.m_dKappaDeg = n.m_dKappa / kOrientationPi * 180.0;
    t.m_nCols = n.m_image.GetSize().cx;
    t.m_nRows = n.m_image.GetSize().cy;
    return t;
}

// Ground points on the terrain over the middle of two centres.
std::vector<CVec3> MiddlePoints(const CTestBed& bed, int a, int b)
{
    const CVec3 A = bed.Photo(a).m_C, B = bed.Photo(b).m_C;
    std::vector<CVec3> pts;
    for (int i = -4; i <= 4; ++i)
        for (int j = -4; j <= 4; ++j) {
            const double X = (A.x + B.x) / 2 + 40.0 * i, Y = (A.y + B.y) / 2 + 40.0 * j;
            pts.push_back({X, Y, bed.Scene().Height(X, Y)});
        }
    return pts;
}

// A byte raster of w x h pixels at frame origin (xs, ys).
void MakeRaster(CErdasImage& img, int w, int h, int xs, int ys)
{
    LanHeader hd;
    hd.SetLanMagic();
    hd.NBANDS = 1;
    hd.ICOLS = w;
    hd.IROWS = h;
    hd.XSTART = xs;
    hd.YSTART = ys;
    ASSERT_EQ(img.CreateFromHeader(&hd, false), 1);
}

} // namespace

// The epipolar pair of three pairs (bases along X, along Y, flown west):
// ground points fall on one row in both normal photos to 1e-6 pixel, and to
// 1e-3 pixel through the orientation files written and read back; the
// normal photos project as the test bed's camera of their values.
TEST(EpipolarImages, ConjugatePointsShareTheirRow)
{
    const CTestBed bed;
    Scratch dir("qvepi");
    for (const PairCase& pc : kPairs) {
        SCOPED_TRACE(pc.name);
        // The rasters' windows without pixels: the geometry needs no more.
        auto l = LoadBedPhoto(bed, pc.left, dir), r = LoadBedPhoto(bed, pc.right, dir);
        for (auto* p : {&l, &r}) {
            const CTestPhoto& t = bed.Photo(p == &l ? pc.left : pc.right);
            LanHeader* h = (*p)->m_image.GetHeader();
            h->ICOLS = t.m_nCols, h->IROWS = t.m_nRows, h->XSTART = t.m_nXStart, h->YSTART = t.m_nYStart;
        }
        CAerialPhoto el, er;
        ASSERT_EQ(MakeEpipolarPair(l.get(), r.get(), 0.6, &el, &er), 1);
        EXPECT_EQ(el.m_image.GetSize().cy, er.m_image.GetSize().cy);
        EXPECT_EQ(el.m_mInterior[1][2], er.m_mInterior[1][2]);
        ASSERT_EQ(el.WriteOrientationFile(dir.File("epi_l.orn"), "epi_r.lan"), 1);
        ASSERT_EQ(er.WriteOrientationFile(dir.File("epi_r.orn"), "epi_l.lan"), 1);
        CAerialPhoto fl, fr;
        ASSERT_EQ(fl.LoadOrientation(dir.File("epi_l.orn")), 1);
        ASSERT_EQ(fr.LoadOrientation(dir.File("epi_r.orn")), 1);
        const CTestPhoto tl = BedCameraOf(el);
        double worstMem = 0.0, worstFile = 0.0, worstBed = 0.0;
        for (const CVec3& P : MiddlePoints(bed, pc.left, pc.right)) {
            double cl, rl, cr, rr, fcl, frl, fcr, frr, tc, tr;
            ASSERT_EQ(el.GroundToPixel(P.x, P.y, P.z, &cl, &rl), 1);
            ASSERT_EQ(er.GroundToPixel(P.x, P.y, P.z, &cr, &rr), 1);
            ASSERT_EQ(fl.GroundToPixel(P.x, P.y, P.z, &fcl, &frl), 1);
            ASSERT_EQ(fr.GroundToPixel(P.x, P.y, P.z, &fcr, &frr), 1);
            ASSERT_TRUE(tl.GroundToPixel(P, &tc, &tr));
            worstMem = std::max(worstMem, std::fabs(rl - rr));
            worstFile = std::max({worstFile, std::fabs(frl - frr), std::fabs(frl - rl), std::fabs(fcl - cl)});
            worstBed = std::max({worstBed, std::fabs(tc - cl), std::fabs(tr - rl)});
        }
        EXPECT_LT(worstMem, 1e-6);
        EXPECT_LT(worstFile, 1e-3);
        EXPECT_LT(worstBed, 1e-6);
    }
}

// A noise raster in the cut-out photo's window: every normal pixel holds the
// source pixel at the rounded source position, found here by carrying the
// normal pixel's ray (the test bed's camera of the normal photo) into the
// test bed's source photo, less the window's origin; 0 off the raster.
TEST(EpipolarImages, EveryPixelIsTheSourcePixelAtTheRoundedPosition)
{
    CTestBedOptions o;
    o.m_nFramePixels = 400;
    const CTestBed bed(o);
    Scratch dir("qvepi");
    const CTestPhoto& ts = bed.Photo(5);
    ASSERT_GT(ts.m_nXStart, 0);
    auto src = LoadBedPhoto(bed, 5, dir);
    MakeRaster(src->m_image, ts.m_nCols, ts.m_nRows, ts.m_nXStart, ts.m_nYStart);
    std::mt19937 rng(5);
    for (int r = 0; r < ts.m_nRows; ++r)
        for (int c = 0; c < ts.m_nCols; ++c)
            src->m_image.SetPixel(0, r, c, 1 + rng() % 255);

    // A normal photo on the source's centre, turned to the base to s2p2.
    CAerialPhoto n;
    const CVec3 B = Sub(bed.Photo(4).m_C, ts.m_C);
    const double b[3] = {B.x, B.y, B.z};
    double ang[3];
    NormalCaseAngles(b, ang);
    const double v[9] = {src->m_dFocal, 0, 0, src->m_dXs, src->m_dYs, src->m_dZs, ang[0], ang[1], ang[2]};
    n.SetOrientation(v);
    double box[6] = {double(ts.m_nXStart), double(ts.m_nYStart), 1.0, double(ts.m_nXStart + ts.m_nCols),
                     double(ts.m_nYStart + ts.m_nRows), 1.0};
    ASSERT_EQ(n.GetNormalPlaneExtent(src.get(), box), 1);
    ASSERT_EQ(n.ResampleToNormalImage(src.get(), box, 0.6), 1);
    const CTestPhoto tn = BedCameraOf(n);

    int compared = 0, outside = 0, mismatched = 0;
    for (int r = 0; r < tn.m_nRows; ++r)
        for (int c = 0; c < tn.m_nCols; ++c) {
            const CVec3 d = tn.RayDirection(c, r);
            double x, y;
            ASSERT_TRUE(ts.GroundToPixel(CVec3{tn.m_C.x + d.x, tn.m_C.y + d.y, tn.m_C.z + d.z}, &x, &y));
            x -= ts.m_nXStart;
            y -= ts.m_nYStart;
            // Positions within rounding noise of a pixel border are left out.
            auto nearBorder = [](double t) { return std::fabs(t + 0.5 - std::round(t + 0.5)) < 1e-6 || std::fabs(t + 1.0) < 1e-6; };
            if (nearBorder(x) || nearBorder(y))
                continue;
            double want = 0.0;
            if (x > -1.0 && y > -1.0 && x + 0.5 < ts.m_nCols && y + 0.5 < ts.m_nRows)
                src->m_image.GetPixel(0, static_cast<int>(y + 0.5), static_cast<int>(x + 0.5), &want);
            else
                ++outside;
            double got = -1.0;
            ASSERT_TRUE(n.m_image.GetPixel(0, r, c, &got));
            if (got != want && ++mismatched <= 5)
                ADD_FAILURE() << "pixel (" << c << ", " << r << "): " << got << ", source (" << x << ", " << y << ") holds " << want;
            ++compared;
        }
    EXPECT_EQ(mismatched, 0);
    EXPECT_GT(compared, tn.m_nRows * tn.m_nCols * 99 / 100);
    EXPECT_GT(outside, 0);
    EXPECT_LT(outside, compared / 2);
}

// Positions near the raster's edges, through a source raster at frame
// origin (3, 2) and a homography that is a plain shift: a position above -1
// rounds to pixel 0, one at or below -1 is outside; at the far edge, up to
// size - 0.5.
TEST(EpipolarImages, RoundingAtTheRasterEdges)
{
    const int W = 20, H = 30, xs = 3, ys = 2;
    CAerialPhoto src;
    MakeNadir(src, 0.0, 0.0, 1000.0, 100.0, 1.0, 50.0, 50.0);
    const double v[9] = {100.0, 0, 0, 0, 0, 1000.0, 0, 0, 0};
    MakeRaster(src.m_image, W, H, xs, ys);
    for (int r = 0; r < H; ++r)
        for (int c = 0; c < W; ++c)
            src.m_image.SetPixel(0, r, c, 1 + (r * W + c) % 250);   // never 0
    struct Case {
        double x, y;      // raster position of the normal pixel (0, 0)
        int col, row;     // the pixel taken; -1: none
    };
    const Case cases[] = {
        {-0.7, 10.2, 0, 10},  {-1.2, 10.2, -1, -1}, {0.49, 10.2, 0, 10}, {0.51, 10.2, 1, 10},
        {4.0, -0.99, 4, 0},   {4.0, -1.01, -1, -1}, {W - 0.51, 3.0, W - 1, 3}, {W - 0.49, 3.0, -1, -1},
        {7.3, H - 0.6, 7, H - 1}, {7.3, H - 0.4, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "(" << c.x << ", " << c.y << ")");
        CAerialPhoto n;
        n.SetOrientation(v);
        // Normal pixel (0, 0) is camera point (x min, y max): source frame
        // column x min + 50, row 50 - y max.
        const double xmin = c.x + xs - 50.0, ymax = 50.0 - (c.y + ys);
        const double box[6] = {xmin, ymax - 1.5, -100.0, xmin + 1.5, ymax, -100.0};
        ASSERT_EQ(n.ResampleToNormalImage(&src, box, 1.0), 1);
        double x, y;
        ASSERT_EQ(n.NormalPixelToSourcePixel(&src, 0.0, 0.0, &x, &y), 1);
        EXPECT_NEAR(x, c.x + xs, 1e-9);
        EXPECT_NEAR(y, c.y + ys, 1e-9);
        double got = -1.0;
        ASSERT_TRUE(n.m_image.GetPixel(0, 0, 0, &got));
        EXPECT_EQ(got, c.col < 0 ? 0.0 : 1.0 + (c.row * W + c.col) % 250);
    }
    // A grid of no pixels cannot be made.
    CAerialPhoto n;
    n.SetOrientation(v);
    const double flat[6] = {0.0, 5.0, -100.0, 10.0, 5.0, -100.0};
    EXPECT_EQ(n.ResampleToNormalImage(&src, flat, 1.0), -1);
    const double box[6] = {0.0, 0.0, -100.0, 10.0, 10.0, -100.0};
    EXPECT_EQ(n.ResampleToNormalImage(&src, box, 0.0), -1);
}

// The rendered pair s1p1-s1p2 made epipolar: the targets' crosses, measured
// in both resampled images, lie on the same row (an RMS row parallax of at
// most half a pixel) and where the normal photos project them, within a
// pixel.
TEST(EpipolarImages, TargetsShowNoRowParallax)
{
    const CRenderedBed& rb = RenderedBed();
    auto l = rb.Photo(0), r = rb.Photo(1);
    CAerialPhoto el, er;
    ASSERT_EQ(MakeEpipolarPair(l.get(), r.get(), 0.6, &el, &er), 1);
    int measured = 0;
    double worst = 0.0, sum2 = 0.0, worstPlace = 0.0;
    for (const CTarget& t : rb.bed.Targets()) {
        double cl, rl, cr, rr, ml[2], mr[2];
        if (el.GroundToPixel(t.m_P.x, t.m_P.y, t.m_P.z, &cl, &rl) < 0 || er.GroundToPixel(t.m_P.x, t.m_P.y, t.m_P.z, &cr, &rr) < 0)
            continue;
        if (!MeasureCross(el.m_image, cl, rl, 6, &ml[0], &ml[1]) || !MeasureCross(er.m_image, cr, rr, 6, &mr[0], &mr[1]))
            continue;
        // A cross cut by the edge of a source raster shows black fill.
        double edge = 0.0;
        for (const CErdasImage* img : {&el.m_image, &er.m_image})
            for (int k = -8; k <= 8; k += 16) {
                double v = 1.0;
                img->GetPixel(0, static_cast<int>(rl) + k, static_cast<int>(img == &el.m_image ? cl : cr) + k, &v);
                edge += v == 0.0;
            }
        if (edge > 0)
            continue;
        ++measured;
        worst = std::max(worst, std::fabs(ml[1] - mr[1]));
        sum2 += (ml[1] - mr[1]) * (ml[1] - mr[1]);
        worstPlace = std::max({worstPlace, std::hypot(ml[0] - cl, ml[1] - rl), std::hypot(mr[0] - cr, mr[1] - rr)});
    }
    EXPECT_GE(measured, 6);
    EXPECT_LE(std::sqrt(sum2 / std::max(measured, 1)), 0.5);
    // Each image shows its pixels up to half a pixel off (nearest source
    // pixel), so a single target's parallax may reach a pixel.
    EXPECT_LE(worst, 1.0);
    EXPECT_LE(worstPlace, 1.0);
}
