// The aerial photo model against the test bed's truth, and its matrices,
// raster and point operations.
#include "photogrammetry/AerialPhoto.h"

#include "QvTestSupport.h"
#include "TestBed.h"
#include "platform/ScriptedInteraction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

using namespace qvtest;

namespace {

constexpr double kDeg = kOrientationPi / 180.0;

// Loads the test bed's orientation file of a photo into a new photo model.
std::unique_ptr<CAerialPhoto> LoadBedPhoto(const CTestBed& bed, int i, const Scratch& dir)
{
    const std::string orn = dir.File(bed.Photo(i).m_strName + ".orn");
    EXPECT_TRUE(bed.WriteOrientation(i, orn, dir.File(bed.Photo(i).m_strName + ".lan")));
    auto photo = std::make_unique<CAerialPhoto>();
    EXPECT_EQ(photo->LoadOrientation(orn), 1);
    return photo;
}

// A photo looking straight down from (Xs, Ys, Zs): f = 100, 1 photo unit
// per pixel, principal point at pixel (500, 500).
void MakeNadir(CAerialPhoto& p, double Xs, double Ys, double Zs)
{
    const double v[9] = {100.0, 0.0, 0.0, Xs, Ys, Zs, 0.0, 0.0, 0.0};
    p.SetOrientation(v);
    double** I = p.m_mInterior;
    I[0][0] = 1.0, I[0][1] = 0.0, I[0][2] = -500.0;
    I[1][0] = 0.0, I[1][1] = -1.0, I[1][2] = 500.0;
    I[2][0] = 0.0, I[2][1] = 0.0, I[2][2] = -100.0;
    ASSERT_EQ(p.UpdateMatrices(), 1);
}

double Det3(double** m)
{
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0])
           + m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

} // namespace

// Ground -> pixel, ground -> pixel -> ground and pixel -> ground -> pixel on
// all six photos of the block (the cut-out one included), against the test
// bed's own projections.
TEST(AerialPhoto, ProjectionsMatchTheTestBed)
{
    Scratch dir("qvap");
    const CTestBed bed;
    for (int i = 0; i < bed.PhotoCount(); ++i) {
        const CTestPhoto& truth = bed.Photo(i);
        const auto photo = LoadBedPhoto(bed, i, dir);
        SCOPED_TRACE(truth.m_strName);
        double worstPix = 0.0, worstGround = 0.0;
        auto check = [&](const CVec3& P) {
            double col, row, tc, tr;
            ASSERT_EQ(photo->GroundToPixel(P.x, P.y, P.z, &col, &row), 1);
            ASSERT_TRUE(truth.GroundToPixel(P, &tc, &tr));
            worstPix = std::max({worstPix, std::fabs(col - tc), std::fabs(row - tr)});
            // Back to the ground at the same height.
            const CPoint2D pix(col, row);
            double X, Y;
            ASSERT_EQ(photo->PixelToGroundAtZ(&pix, &P.z, &X, &Y), 1);
            worstGround = std::max({worstGround, std::fabs(X - P.x), std::fabs(Y - P.y)});
            // Photo coordinates relative to the principal point.
            double x, y, tx, ty;
            ASSERT_EQ(photo->GroundToImage(P.x, P.y, P.z, &x, &y), 1);
            truth.m_cam.PixelToPhoto(tc, tr, &tx, &ty);
            EXPECT_NEAR(x, tx - truth.m_cam.m_dX0, 1e-9);
            EXPECT_NEAR(y, ty - truth.m_cam.m_dY0, 1e-9);
        };
        for (const CTargetObs& o : bed.ObserveTargets(i))
            check(o.m_P);
        // Pixels over the whole frame, corners included, met with the terrain
        // by the test bed, then through the model and back.
        for (double col : {0.0, 287.25, 574.5, 861.75, 1149.0})
            for (double row : {0.0, 301.5, 574.5, 833.0, 1149.0}) {
                CVec3 P;
                ASSERT_TRUE(truth.PixelToTerrain(bed.Scene(), col, row, &P));
                const CPoint2D pix(col, row);
                double X, Y, c2, r2;
                ASSERT_EQ(photo->PixelToGroundAtZ(&pix, &P.z, &X, &Y), 1);
                worstGround = std::max({worstGround, std::fabs(X - P.x), std::fabs(Y - P.y)});
                ASSERT_EQ(photo->GroundToPixel(X, Y, P.z, &c2, &r2), 1);
                worstPix = std::max({worstPix, std::fabs(c2 - col), std::fabs(r2 - row)});
                // The ray direction is the test bed's, up to its length.
                const double pixv[2] = {col, row};
                double dir3[3];
                photo->PixelToRayDir(pixv, dir3);
                const CVec3 d = truth.RayDirection(col, row);
                EXPECT_NEAR(dir3[0] / dir3[2], d.x / d.z, 1e-12);
                EXPECT_NEAR(dir3[1] / dir3[2], d.y / d.z, 1e-12);
                check(P);
            }
        EXPECT_LT(worstPix, 1e-6);
        EXPECT_LT(worstGround, 1e-6);
    }
}

// The cut-out photo: its raster starts at frame pixel (XSTART, YSTART), and
// projected points land on the targets' raster positions.
TEST(AerialPhoto, CutOutRasterPositions)
{
    Scratch dir("qvap");
    const CTestBed bed;
    const std::string lan = bed.WritePhoto(5, dir.Path().string());
    ASSERT_FALSE(lan.empty());
    CAerialPhoto photo;
    ASSERT_EQ(photo.LoadOrientation(dir.File("s2p3.orn")), 1);
    ASSERT_EQ(photo.OpenImage(lan), 1);
    EXPECT_EQ(photo.m_ptOrigin.x, 127);
    EXPECT_EQ(photo.m_ptOrigin.y, 81);

    const std::vector<CTargetObs> obs = bed.ObserveTargets(5, 8.0);
    ASSERT_FALSE(obs.empty());
    CTinPoints ground(static_cast<int>(obs.size()));
    for (int k = 0; k < static_cast<int>(obs.size()); ++k)
        ground.SetPoint(100 + k, obs[k].m_P.x, obs[k].m_P.y, obs[k].m_P.z, 0.0, k);
    ground.UpdateExtent();
    ASSERT_EQ(photo.ProjectPointsToImage(&ground), 1);
    for (int k = 0; k < static_cast<int>(obs.size()); ++k) {
        const TinPoint* p = photo.m_pProjected->GetPoint(k);
        EXPECT_EQ(p->id, 100 + k);
        EXPECT_NEAR(p->x, obs[k].m_dRasterCol, 1e-6);
        EXPECT_NEAR(p->y, obs[k].m_dRasterRow, 1e-6);
        // The cross's centre is dark in the raster at that position.
        double v = 255.0;
        ASSERT_TRUE(photo.m_image.GetPixelRounded(0, p->y, p->x, &v));
        EXPECT_LT(v, 60.0);
    }
}

TEST(AerialPhoto, RotationIsOrthonormal)
{
    Scratch dir("qvap");
    const CTestBed bed;
    std::vector<std::unique_ptr<CAerialPhoto>> photos;
    for (int i = 0; i < bed.PhotoCount(); ++i) {
        photos.push_back(LoadBedPhoto(bed, i, dir));
        double R[9];
        bed.Photo(i).Rotation(R);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(photos.back()->m_mRotation[r][c], R[3 * r + c], 1e-15);
    }
    // And over steep angles of every sign.
    for (double o : {-170.0, -33.3, 0.0, 47.0, 123.4})
        for (double p : {-89.0, -12.0, 0.5, 61.0})
            for (double k : {-179.9, -90.0, 3.0, 200.0}) {
                auto photo = std::make_unique<CAerialPhoto>();
                photo->m_dOmega = o * kDeg;
                photo->m_dPhi = p * kDeg;
                photo->m_dKappa = k * kDeg;
                photo->ComputeRotation();
                photos.push_back(std::move(photo));
            }
    for (const auto& photo : photos) {
        double** R = photo->m_mRotation;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                const double d = R[i][0] * R[j][0] + R[i][1] * R[j][1] + R[i][2] * R[j][2];
                EXPECT_NEAR(d, i == j ? 1.0 : 0.0, 1e-12);
            }
        EXPECT_NEAR(Det3(R), 1.0, 1e-12);
    }
}

TEST(AerialPhoto, RotationRowsAtNinetyDegrees)
{
    struct Case {
        const char* name;
        double omega, phi, kappa;
        int row;
        double expected[3];
    };
    const Case cases[] = {
        {"omega row 1", 90, 0, 0, 1, {0, 0, 1}},
        {"omega row 2", 90, 0, 0, 2, {0, -1, 0}},
        {"phi row 2", 0, 90, 0, 2, {1, 0, 0}},
        {"phi row 0", 0, 90, 0, 0, {0, 0, -1}},
        {"kappa row 0", 0, 0, 90, 0, {0, 1, 0}},
        {"kappa row 1", 0, 0, 90, 1, {-1, 0, 0}},
        {"none row 1", 0, 0, 0, 1, {0, 1, 0}},
    };
    for (const Case& c : cases) {
        CAerialPhoto photo;
        photo.m_dOmega = c.omega * kDeg;
        photo.m_dPhi = c.phi * kDeg;
        photo.m_dKappa = c.kappa * kDeg;
        ASSERT_EQ(photo.ComputeRotation(), 1);
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(photo.m_mRotation[c.row][j], c.expected[j], 1e-15) << c.name << " element " << j;
    }
}

// A file keeps six decimals: written and read again, a photo of arbitrary
// values projects within 0.01 px of the original at the frame corners.
TEST(AerialPhoto, OrientationFileRoundTripKeepsProjections)
{
    Scratch dir("qvap");
    const CTestBed bed;
    auto a = LoadBedPhoto(bed, 4, dir);
    // Values with more than six decimals.
    a->m_dXs += 1.0 / 3.0;
    a->m_dZs -= std::sqrt(2.0) / 7.0;
    a->m_dOmega += 1e-7 * std::acos(-1.0);
    a->m_dKappa -= 3.3e-8;
    a->m_mInterior[0][0] *= 1.0 + 1.7e-7;
    a->m_mInterior[1][2] += 1.0 / 7.0;
    ASSERT_EQ(a->UpdateMatrices(), 1);
    const std::string orn = dir.File("round.orn");
    ASSERT_EQ(a->WriteOrientationFile(orn, "label"), 1);
    CAerialPhoto b;
    ASSERT_EQ(b.LoadOrientation(orn), 1);
    double worst = 0.0;
    for (double col : {0.0, 1149.0})
        for (double row : {0.0, 1149.0}) {
            const CPoint2D pix(col, row);
            const double Z = 230.0;
            double X, Y, ca, ra, cb, rb;
            ASSERT_EQ(a->PixelToGroundAtZ(&pix, &Z, &X, &Y), 1);
            ASSERT_EQ(a->GroundToPixel(X, Y, Z, &ca, &ra), 1);
            ASSERT_EQ(b.GroundToPixel(X, Y, Z, &cb, &rb), 1);
            worst = std::max({worst, std::fabs(ca - cb), std::fabs(ra - rb)});
        }
    EXPECT_LT(worst, 0.01);
    EXPECT_GT(worst, 0.0);   // the file did round the values
}

TEST(AerialPhoto, NadirPhoto)
{
    CAerialPhoto p;
    MakeNadir(p, 1000.0, 2000.0, 1100.0);
    double col, row;
    ASSERT_EQ(p.GroundToPixel(1000.0, 2000.0, 100.0, &col, &row), 1);
    EXPECT_DOUBLE_EQ(col, 500.0);
    EXPECT_DOUBLE_EQ(row, 500.0);
    for (double Z : {-50.0, 0.0, 700.0}) {
        const CPoint2D pix(500.0, 500.0);
        double X = 0, Y = 0;
        ASSERT_EQ(p.PixelToGroundAtZ(&pix, &Z, &X, &Y), 1);
        EXPECT_DOUBLE_EQ(X, 1000.0);
        EXPECT_DOUBLE_EQ(Y, 2000.0);
    }
    // Scale f / H: 1000 m below the centre, 10 m per pixel; rows grow southward.
    ASSERT_EQ(p.GroundToPixel(1030.0, 1980.0, 100.0, &col, &row), 1);
    EXPECT_DOUBLE_EQ(col, 503.0);
    EXPECT_DOUBLE_EQ(row, 502.0);
    // Image coordinates and back, and the pixel size.
    const CPoint2D pix(503.0, 502.0);
    double img[3], back[3];
    p.PixelToImage(&pix, img);
    EXPECT_DOUBLE_EQ(img[0], 3.0);
    EXPECT_DOUBLE_EQ(img[1], -2.0);
    EXPECT_DOUBLE_EQ(img[2], -100.0);
    p.ImageToPixel(img, back);
    EXPECT_NEAR(back[0], 503.0, 1e-12);
    EXPECT_NEAR(back[1], 502.0, 1e-12);
    EXPECT_EQ(back[2], 1.0);
    EXPECT_DOUBLE_EQ(p.GetPixelSize(), 1.0);
    // A point 100 m lower along its ray: (X, Y) spread from the nadir.
    TinPoint q{7, 1030.0, 1980.0, 100.0, 0.0};
    ASSERT_EQ(p.MovePointAlongRay(&q, -100.0), 1);
    EXPECT_DOUBLE_EQ(q.x, 1033.0);
    EXPECT_DOUBLE_EQ(q.y, 1978.0);
    EXPECT_DOUBLE_EQ(q.z, 0.0);
}

// Zero divisors give a failure code and leave the outputs as they were.
TEST(AerialPhoto, ZeroDivisorsFail)
{
    CAerialPhoto p;
    MakeNadir(p, 1000.0, 2000.0, 1100.0);
    double col = -7.0, row = -7.0, x = -7.0, y = -7.0;
    // A ground point at the centre's height: h3 = 0.
    EXPECT_EQ(p.GroundToPixel(1200.0, 2000.0, 1100.0, &col, &row), -1);
    EXPECT_EQ(p.GroundToImage(1200.0, 2000.0, 1100.0, &x, &y), -1);
    EXPECT_EQ(p.GroundToPixel(std::nan(""), 2000.0, 100.0, &col, &row), -1);
    EXPECT_EQ(col, -7.0);
    EXPECT_EQ(row, -7.0);
    EXPECT_EQ(x, -7.0);
    EXPECT_EQ(y, -7.0);
    TinPoint q{1, 1200.0, 2000.0, 1100.0, 0.0};
    EXPECT_EQ(p.MovePointAlongRay(&q, 5.0), -1);
    EXPECT_EQ(double(q.x), 1200.0);
    EXPECT_EQ(double(q.z), 1100.0);

    // Turned by phi = 90 degrees the camera looks along the horizon: the
    // principal ray never meets a height plane.
    const double v[9] = {100.0, 0.0, 0.0, 1000.0, 2000.0, 1100.0, 0.0, 90.0 * kDeg, 0.0};
    p.SetOrientation(v);
    ASSERT_EQ(p.UpdateMatrices(), 1);
    p.m_mRotation[2][2] = 0.0;   // cos 90 degrees exactly, as an exact horizon
    const CPoint2D pix(500.0, 500.0);
    const double Z = 100.0;
    double X = -7.0, Y = -7.0;
    EXPECT_EQ(p.PixelToGroundAtZ(&pix, &Z, &X, &Y), -1);
    const TinPoint cam{-1, 0.0, 0.0, 0.0, 0.0};
    EXPECT_EQ(p.ImageToGroundAtZ(&cam, &Z, &X, &Y), -1);
    EXPECT_EQ(X, -7.0);
    EXPECT_EQ(Y, -7.0);
}

TEST(AerialPhoto, FreshPhotoAndSingularInterior)
{
    CAerialPhoto p;
    EXPECT_EQ(p.m_dFrameWidth, 220.0);
    EXPECT_EQ(p.m_dGroundPixelX, 0.07);
    EXPECT_EQ(p.m_nSearchHalfHeight, 1);
    EXPECT_TRUE(p.m_bWindowChanged);
    EXPECT_TRUE(p.m_ptFiducials[7].IsUnset());
    for (double** m : {p.m_mInterior, p.m_mInteriorInv, p.m_mRotation, p.m_mGroundToPixel, p.m_mPixelToGround,
                       p.m_mEpipolar, p.m_mHomography, p.m_mWork})
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                EXPECT_EQ(m[i][j], 0.0);
    // No focal length: the interior cannot be inverted, nothing changes.
    p.m_mInteriorInv[1][1] = 42.0;
    p.m_mGroundToPixel[0][0] = 43.0;
    p.m_dKappa = 0.5;
    EXPECT_EQ(p.InvertInterior(), -1);
    EXPECT_EQ(p.UpdateMatrices(), -1);
    EXPECT_EQ(p.m_mInteriorInv[1][1], 42.0);
    EXPECT_EQ(p.m_mGroundToPixel[0][0], 43.0);
    EXPECT_EQ(p.m_mRotation[0][0], 0.0);
}

// Two photos sharing one centre: the homography takes a pixel of one to the
// pixel of the other that sees the same ground point.
TEST(AerialPhoto, HomographyBetweenPhotosOfOneCentre)
{
    Scratch dir("qvap");
    const CTestBed bed;
    CTestPhoto ta = bed.Photo(0), tb = bed.Photo(3);
    tb.m_C = ta.m_C;
    const std::string oa = dir.File("a.orn"), ob = dir.File("b.orn");
    ASSERT_TRUE(WriteTextFile(oa, ta.OrientationText("a.lan", "a")));
    ASSERT_TRUE(WriteTextFile(ob, tb.OrientationText("b.lan", "b")));
    CAerialPhoto a, b;
    ASSERT_EQ(a.LoadOrientation(oa), 1);
    ASSERT_EQ(b.LoadOrientation(ob), 1);
    ASSERT_EQ(a.ComputeHomographyTo(&b), 1);
    for (double col : {10.0, 600.0, 1100.0})
        for (double row : {20.0, 555.0, 1140.0}) {
            CVec3 P;
            ASSERT_TRUE(ta.PixelToTerrain(bed.Scene(), col, row, &P));
            double tc, tr;
            ASSERT_TRUE(tb.GroundToPixel(P, &tc, &tr));
            double** H = a.m_mHomography;
            const double w = H[2][0] * col + H[2][1] * row + H[2][2];
            EXPECT_NEAR((H[0][0] * col + H[0][1] * row + H[0][2]) / w, tc, 1e-6);
            EXPECT_NEAR((H[1][0] * col + H[1][1] * row + H[1][2]) / w, tr, 1e-6);
        }
}

// The epipolar line of a pixel holds the pixel and the image of every
// ground point on the partner's ray through the same ground point.
TEST(AerialPhoto, EpipolarLineHoldsThePlane)
{
    Scratch dir("qvap");
    const CTestBed bed;
    for (auto [self, partner] : {std::pair{0, 1}, std::pair{1, 4}}) {   // along X and along Y
        auto a = LoadBedPhoto(bed, self, dir);
        auto b = LoadBedPhoto(bed, partner, dir);
        ASSERT_EQ(a->SetPartner(b.get()), 1);
        EXPECT_DOUBLE_EQ(a->m_dBaseX, b->m_dXs - a->m_dXs);
        EXPECT_DOUBLE_EQ(a->m_dBaseY, b->m_dYs - a->m_dYs);
        EXPECT_DOUBLE_EQ(a->m_dBaseZ, b->m_dZs - a->m_dZs);
        const CTestPhoto& tb = bed.Photo(partner);
        for (const CTargetObs& o : bed.ObserveTargets(self)) {
            const double pix[2] = {o.m_dCol, o.m_dRow};
            double abc[3];
            ASSERT_EQ(a->EpipolarLine(pix, abc), 1);
            const double norm = std::hypot(abc[0], abc[1]);
            EXPECT_NEAR((abc[0] * pix[0] + abc[1] * pix[1] + abc[2]) / norm, 0.0, 1e-6);
            for (double s : {0.7, 1.3}) {
                const CVec3 Q{tb.m_C.x + s * (o.m_P.x - tb.m_C.x), tb.m_C.y + s * (o.m_P.y - tb.m_C.y),
                              tb.m_C.z + s * (o.m_P.z - tb.m_C.z)};
                double c, r;
                ASSERT_EQ(a->GroundToPixel(Q.x, Q.y, Q.z, &c, &r), 1);
                EXPECT_NEAR((abc[0] * c + abc[1] * r + abc[2]) / norm, 0.0, 1e-6);
            }
        }
    }
}

TEST(AerialPhoto, OpenImageFailureKeepsTheRaster)
{
    Scratch dir("qvap");
    qv::CScriptedUiGuard ui;
    const std::string lan = dir.File("cut.lan");
    ASSERT_TRUE(WriteLanBytes(lan, std::vector<std::uint8_t>(12, 9), 4, 3, 100, 50));
    CAerialPhoto p;
    ASSERT_EQ(p.OpenImage(lan), 1);
    EXPECT_EQ(p.m_ptOrigin.x, 100);
    EXPECT_EQ(p.m_ptOrigin.y, 50);
    EXPECT_LT(p.OpenImage(dir.File("missing.lan")), 0);
    EXPECT_EQ(p.m_ptOrigin.x, 100);
    EXPECT_EQ(p.m_ptOrigin.y, 50);
    EXPECT_EQ(p.m_image.GetSize().cx, 4);
    double v = 0.0;
    EXPECT_TRUE(p.m_image.GetPixel(0, 2, 3, &v));
    EXPECT_EQ(v, 9.0);
    EXPECT_EQ(p.FreeImage(), 1);
    EXPECT_EQ(p.m_image.GetBands(), nullptr);
}

// Projected points of a cut-out raster, their padded extent and cell size.
TEST(AerialPhoto, ProjectPointsToACutOut)
{
    Scratch dir("qvap");
    qv::CScriptedUiGuard ui;
    const std::string lan = dir.File("cut.lan");
    ASSERT_TRUE(WriteLanBytes(lan, std::vector<std::uint8_t>(400 * 300, 0), 400, 300, 100, 50));
    CAerialPhoto p;
    MakeNadir(p, 1000.0, 2000.0, 1100.0);
    ASSERT_EQ(p.OpenImage(lan), 1);
    // Frame pixel (150, 80) at Z = 100 is ground (-3500, 6200) from the centre's
    // nadir at 10 m per pixel; two more points and a point in the centre's plane.
    CTinPoints ground(4);
    ground.SetPoint(11, 1000.0 + (150 - 500) * 10.0, 2000.0 - (80 - 500) * 10.0, 100.0, 0.0, 0);
    ground.SetPoint(12, 1000.0, 2000.0, 100.0, 0.0, 1);
    ground.SetPoint(13, 1050.0, 1990.0, 600.0, 0.0, 2);
    ground.SetPoint(14, 1050.0, 1990.0, 1100.0, 0.0, 3);
    ground.UpdateExtent();
    ground.SetCellSize(7.0, 25.0);   // 0.7 and 2.5 pixels at the lowest height
    ASSERT_EQ(p.ProjectPointsToImage(&ground), 1);
    const CTinPoints& pr = *p.m_pProjected;
    ASSERT_EQ(pr.GetCount(), 4);
    EXPECT_EQ(pr.GetPoint(0)->id, 11);
    EXPECT_NEAR(pr.GetPoint(0)->x, 50.0, 1e-9);
    EXPECT_NEAR(pr.GetPoint(0)->y, 30.0, 1e-9);
    EXPECT_NEAR(pr.GetPoint(1)->x, 400.0, 1e-9);
    EXPECT_NEAR(pr.GetPoint(1)->y, 450.0, 1e-9);
    EXPECT_NEAR(pr.GetPoint(2)->x, 500.0 + 10.0 - 100.0, 1e-9);   // 500 m below: 5 m per pixel
    EXPECT_NEAR(pr.GetPoint(2)->y, 500.0 + 2.0 - 50.0, 1e-9);
    EXPECT_EQ(pr.GetPoint(3)->id, -1);                              // cannot be projected
    double dx, dy;
    pr.GetCellSize(&dx, &dy);
    EXPECT_EQ(dx, 0.0);
    EXPECT_EQ(dy, 2.0);
    // Extent: the projected corners of the ground box (those that can be
    // projected: the box's top lies in the centre's plane), moved to raster
    // positions and padded by 1000 pixels.
    // Box x -2500..1050, y 1990..6200 at Z = 100: columns 150..505, rows 80..501.
    EXPECT_NEAR(pr.m_dXMin, 150.0 - 100.0 - 1000.0, 1e-9);
    EXPECT_NEAR(pr.m_dXMax, 505.0 - 100.0 + 1000.0, 1e-9);
    EXPECT_NEAR(pr.m_dYMin, 80.0 - 50.0 - 1000.0, 1e-9);
    EXPECT_NEAR(pr.m_dYMax, 501.0 - 50.0 + 1000.0, 1e-9);

    // One record again, and a bad index.
    const TinPoint moved{21, 1000.0 + 10.0, 2000.0 - 20.0, 100.0, 0.0};
    EXPECT_EQ(p.ProjectPointToImage(&moved, 1), 1);
    EXPECT_EQ(pr.GetPoint(1)->id, 21);
    EXPECT_NEAR(pr.GetPoint(1)->x, 401.0, 1e-9);
    EXPECT_NEAR(pr.GetPoint(1)->y, 452.0, 1e-9);
    EXPECT_EQ(p.ProjectPointToImage(&moved, 4), -1);
}

TEST(AerialPhoto, DisplayWindow)
{
    Scratch dir("qvap");
    qv::CScriptedUiGuard ui;
    const std::string lan = dir.File("w.lan");
    std::vector<std::uint8_t> px(64 * 48);
    for (std::size_t k = 0; k < px.size(); ++k)
        px[k] = static_cast<std::uint8_t>(k % 251);
    ASSERT_TRUE(WriteLanBytes(lan, px, 64, 48));
    CAerialPhoto p;
    ASSERT_EQ(p.OpenImage(lan), 1);
    // A view starting 10 columns left of the raster.
    const qv::PaintRect view{-10, 5, 30, 25};
    const CImageSize client{100, 40};
    ASSERT_EQ(p.SetDisplayWindow(0, 0, view, client), 1);
    EXPECT_EQ(p.m_nWinClipX, 10);
    EXPECT_EQ(p.m_nWinLeft, 0);
    EXPECT_EQ(p.m_nWinRight, 30);   // width 40 less 10
    EXPECT_EQ(p.m_nWinClipY, 0);
    EXPECT_EQ(p.m_nWinTop, 15);     // 40 - 25, counted from the bottom
    EXPECT_EQ(p.m_nWinBottom, 35);
    EXPECT_TRUE(p.m_bWindowChanged);
    unsigned char** bands = p.GetDisplayBands(0);
    ASSERT_NE(bands, nullptr);
    // Window row 0 is raster row 47 - 15 = 32.
    EXPECT_EQ(bands[0][0], px[32 * 64]);
    ASSERT_EQ(p.SetDisplayWindow(0, 0, view, client), 1);
    EXPECT_FALSE(p.m_bWindowChanged);
    EXPECT_EQ(p.GetDisplayBands(0), bands);
    // Past the right and top edges: clipped to the raster.
    ASSERT_EQ(p.SetDisplayWindow(0, 0, qv::PaintRect{50, -20, 90, 10}, client), 1);
    EXPECT_EQ(p.m_nWinRight, 63);
    EXPECT_EQ(p.m_nWinBottom, 47);
    EXPECT_TRUE(p.m_bWindowChanged);
}

TEST(AerialPhoto, PickAndSelectProjectedPoints)
{
    CAerialPhoto p;
    EXPECT_EQ(p.FindProjectedPoint(1, 1, 5.0), -1);
    EXPECT_EQ(p.FindNeighbourPoint(0, 1), -1);
    EXPECT_EQ(p.PickProjectedPoint(1, 1, 5.0), -1);
    EXPECT_EQ(p.ClosePickedPolyline(), -1);
    EXPECT_EQ(p.AddSelectedPointByIndex(0), -1);
    const std::vector<TinPoint> none;
    EXPECT_EQ(p.SelectPointsInPolygon(&none), -1);

    // Nine points on a 10-pixel grid as the projected set, indexed.
    p.m_pProjected = std::make_unique<CTinPoints>(9);
    for (int k = 0; k < 9; ++k)
        p.m_pProjected->SetPoint(k, 10.0 + 10.0 * (k % 3), 10.0 + 10.0 * (k / 3), 0.0, 0.0, k);
    p.m_pProjected->UpdateExtent();
    ASSERT_EQ(p.m_pProjected->BuildGridIndexByCellSize(100.0), 0);

    EXPECT_EQ(p.PickProjectedPoint(21, 19, 3.0), 4);
    EXPECT_EQ(p.PickProjectedPoint(29, 31, 3.0), 8);
    ASSERT_EQ(p.ClosePickedPolyline(), 1);
    ASSERT_EQ(p.m_vPickedPoints.size(), 3u);
    EXPECT_EQ(p.m_vPickedPoints[2].id, 4);
    EXPECT_EQ(p.FindNeighbourPoint(4, 1), 5);   // +x

    // A triangle around points 0, 1 and 3 (a closed ring of four vertices).
    const std::vector<TinPoint> tri = {{-1, 5.0, 5.0, 0, 0}, {-1, 27.0, 5.0, 0, 0}, {-1, 5.0, 27.0, 0, 0}, {-1, 5.0, 5.0, 0, 0}};
    ASSERT_EQ(p.SelectPointsInPolygon(&tri), 1);
    std::vector<int> ids;
    for (const TinPoint& s : p.m_vSelectedPoints)
        ids.push_back(s.id);
    std::sort(ids.begin() + 4, ids.end());
    EXPECT_EQ(ids, (std::vector<int>{-1, -1, -1, -1, 0, 1, 3}));
    ASSERT_EQ(p.AddSelectedPointByIndex(8), 1);
    EXPECT_EQ(p.AddSelectedPoint(TinPoint{77, 0, 0, 0, 0}), 1);
    std::vector<TinPoint> out(1);
    ASSERT_EQ(p.CopySelectedPoints(&out), 1);
    ASSERT_EQ(out.size(), 10u);
    EXPECT_EQ(out[8].id, 8);
    EXPECT_EQ(out[9].id, 77);
    p.ClearSelectedPoints();
    EXPECT_TRUE(p.m_vSelectedPoints.empty());
}
