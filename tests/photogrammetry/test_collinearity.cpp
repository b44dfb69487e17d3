// Collinearity rows against central differences of the model, their
// special cases, and the multi-photo intersection against the test bed's
// truth and against Ceres on the same residuals.
#include "photogrammetry/AerialPhoto.h"
#include "photogrammetry/Collinearity.h"

#include "numerics/Matrix.h"
#include "platform/ScriptedInteraction.h"

#include "BundleTruth.h"
#include "QvTestSupport.h"
#include "TestBed.h"

#include <ceres/ceres.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using qvtest::CTestBed;
using qvtest::CTestPhoto;
using qvtest::CVec3;

namespace {

struct CRows {
    double a[2][12];
    double l[2];
    double* A[2];
    CRows(double fill)
    {
        for (auto& r : a)
            std::fill(std::begin(r), std::end(r), fill);
        l[0] = l[1] = fill;
        A[0] = a[0];
        A[1] = a[1];
    }
};

// The model's value at e and P with one of the nine parameters moved.
void ModelAt(const double e[6], const double P[3], const qvtest::CTestCamera& c, int k, double h, double xy[2])
{
    double ee[6], PP[3];
    std::copy(e, e + 6, ee);
    std::copy(P, P + 3, PP);
    if (k < 6)
        ee[k] += h;
    else
        PP[k - 6] += h;
    qvtest::CollinearityModel(ee, PP, c.m_dFocal, c.m_dX0, c.m_dY0, xy);
}

} // namespace

// Every test bed photo (kappa near 0 and near 180 degrees), every target it
// sees: each partial equals the central difference of the model within
// 1e-6 of max(|value|, 1e-3), the right-hand side is observed minus model,
// and a pass point's columns are the centre's negated.
TEST(Collinearity, RowsAreTheModelsDerivatives)
{
    const CTestBed bed;
    for (int i = 0; i < bed.PhotoCount(); ++i) {
        const CTestPhoto& tp = bed.Photo(i);
        CAerialPhoto photo;
        qvtest::SetBedPhoto(tp, &photo);
        double e[6];
        qvtest::BedExterior(tp, e);
        const qvtest::CTestCamera& c = tp.m_cam;
        const double interior[3] = {c.m_dFocal, c.m_dX0, c.m_dY0};
        const std::vector<qvtest::CTargetObs> seen = bed.ObserveTargets(i);
        ASSERT_FALSE(seen.empty());
        for (const qvtest::CTargetObs& o : seen) {
            const double P[3] = {o.m_P.x, o.m_P.y, o.m_P.z};
            double model[2];
            qvtest::CollinearityModel(e, P, c.m_dFocal, c.m_dX0, c.m_dY0, model);
            CBundleObservation obs;
            obs.m_nKind = BUNDLE_PASS;
            obs.m_dX = model[0] + 0.013;
            obs.m_dY = model[1] - 0.021;
            obs.m_dGroundX = P[0], obs.m_dGroundY = P[1], obs.m_dGroundZ = P[2];
            CRows rows(0.0);
            ASSERT_EQ(CAerialPhoto::CollinearityRows(&obs, interior, e, photo.m_mRotation, rows.A, rows.l, 0, 6), 1);
            EXPECT_NEAR(rows.l[0], 0.013, 1e-9);
            EXPECT_NEAR(rows.l[1], -0.021, 1e-9);
            for (int k = 0; k < 9; ++k) {
                const double h = k < 3 ? 1e-6 : 1e-2;
                double up[2], down[2];
                ModelAt(e, P, c, k, h, up);
                ModelAt(e, P, c, k, -h, down);
                for (int r = 0; r < 2; ++r) {
                    const double diff = (up[r] - down[r]) / (2.0 * h);
                    EXPECT_NEAR(rows.a[r][k], diff, 1e-6 * std::max(std::fabs(diff), 1e-3))
                        << tp.m_strName << " target " << o.m_nTarget << " row " << r << " column " << k;
                }
            }
        }
    }
}

TEST(Collinearity, SpecialCases)
{
    // A vertical photo (R = identity) 750 above the ground, f = 150.
    const double interior[3] = {150.0, 0.01, -0.02};
    const double exterior[6] = {0.0, 0.0, 0.0, 1000.0, 2000.0, 800.0};
    double Rm[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    double* R[3] = {Rm, Rm + 3, Rm + 6};
    struct Case {
        const char* what;
        unsigned char kind;
        double X, Y, Z;
        int result;
    };
    const Case cases[] = {
        {"control point straight below the centre", BUNDLE_CONTROL, 1000.0, 2000.0, 50.0, 1},
        {"pass point off the axis", BUNDLE_PASS, 1100.0, 1900.0, 60.0, 1},
        {"observation of neither kind", 1, 1100.0, 1900.0, 60.0, 1},
        {"point in the plane of the centre", BUNDLE_PASS, 1300.0, 2000.0, 800.0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CBundleObservation obs;
        obs.m_nKind = c.kind;
        obs.m_dX = 0.5;
        obs.m_dY = -0.7;
        obs.m_dGroundX = c.X, obs.m_dGroundY = c.Y, obs.m_dGroundZ = c.Z;
        CRows rows(-99.0);
        EXPECT_EQ(CAerialPhoto::CollinearityRows(&obs, interior, exterior, R, rows.A, rows.l, 2, 9), c.result);
        // Columns outside the photo's (2..7) and the point's (9..11) stay.
        for (int r = 0; r < 2; ++r) {
            EXPECT_EQ(rows.a[r][0], -99.0);
            EXPECT_EQ(rows.a[r][1], -99.0);
            EXPECT_EQ(rows.a[r][8], -99.0);
            for (int k = 9; k < 12; ++k) {
                if (c.kind == BUNDLE_PASS && c.result == 1) {
                    EXPECT_EQ(rows.a[r][k], -rows.a[r][k - 4]);
                } else {
                    EXPECT_EQ(rows.a[r][k], -99.0);
                }
            }
            if (c.result < 0) {
                for (int k = 2; k < 8; ++k)
                    EXPECT_EQ(rows.a[r][k], -99.0);
                EXPECT_EQ(rows.l[r], -99.0);
            }
        }
        if (c.kind == BUNDLE_CONTROL) {
            // Straight below: U = V = 0, L = (x - x0, y - y0), no kappa
            // partials, the Xs partial of the x row f / W.
            EXPECT_DOUBLE_EQ(rows.l[0], 0.5 - 0.01);
            EXPECT_DOUBLE_EQ(rows.l[1], -0.7 + 0.02);
            EXPECT_EQ(rows.a[0][2 + 2], 0.0);
            EXPECT_EQ(rows.a[1][2 + 2], 0.0);
            EXPECT_DOUBLE_EQ(rows.a[0][2 + 3], 150.0 / (50.0 - 800.0));
        }
    }
    const CBundleObservation obs;
    CRows rows(0.0);
    EXPECT_EQ(CAerialPhoto::CollinearityRows(nullptr, interior, exterior, R, rows.A, rows.l, 0, 6), -1);
    EXPECT_EQ(CAerialPhoto::CollinearityRows(&obs, interior, exterior, nullptr, rows.A, rows.l, 0, 6), -1);
}

namespace {

// The test bed's photos as models, with the photo coordinates (principal
// point kept) of a ground point in each photo that sees it.
struct CMultiRaySetup {
    std::vector<std::unique_ptr<CAerialPhoto>> models;
    std::vector<CAerialPhoto*> photos;
    std::vector<CPoint2D> points;
    std::vector<int> index;   // bed photo of each entry
};

CMultiRaySetup SeenBy(const CTestBed& bed, const CVec3& P, double noisePx = 0.0, unsigned seed = 1)
{
    CMultiRaySetup s;
    std::uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
    auto gauss = [&] {
        // Box-Muller on a small linear congruential generator.
        auto unit = [&] {
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            return (static_cast<double>(state >> 11) + 0.5) / 9007199254740992.0;
        };
        const double u1 = unit(), u2 = unit();
        return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * 3.141592653589793 * u2);
    };
    for (int i = 0; i < bed.PhotoCount(); ++i) {
        const CTestPhoto& tp = bed.Photo(i);
        double col, row;
        if (!tp.GroundToPixel(P, &col, &row) || !tp.InRaster(col, row, 2.0))
            continue;
        col += noisePx * gauss();
        row += noisePx * gauss();
        auto m = std::make_unique<CAerialPhoto>();
        qvtest::SetBedPhoto(tp, m.get());
        double x, y;
        tp.m_cam.PixelToPhoto(col, row, &x, &y);
        s.photos.push_back(m.get());
        s.models.push_back(std::move(m));
        s.points.emplace_back(x, y);
        s.index.push_back(i);
    }
    return s;
}

// The ground point at the middle of the block is seen by all six photos.
CVec3 BlockMiddle(const CTestBed& bed, double dx = 0.0, double dy = 0.0)
{
    const double X = bed.Scene().Options().m_dCentreX + dx, Y = bed.Scene().Options().m_dCentreY + dy;
    return {X, Y, bed.Scene().Height(X, Y)};
}

struct CRayResidual {
    double x, y;
    const CAerialPhoto* p;
    template <typename T>
    bool operator()(const T* P, T* r) const
    {
        const T e[6] = {T(p->m_dOmega), T(p->m_dPhi), T(p->m_dKappa), T(p->m_dXs), T(p->m_dYs), T(p->m_dZs)};
        T xy[2];
        qvtest::CollinearityModel(e, P, p->m_dFocal, p->m_dX0, p->m_dY0, xy);
        r[0] = T(x) - xy[0];
        r[1] = T(y) - xy[1];
        return true;
    }
};

} // namespace

TEST(MultiRay, ExactMeasurementsGiveTheTruth)
{
    const CTestBed bed;
    // Ground points seen by all six photos, about the block's middle.
    std::vector<CVec3> places;
    for (double dy = -300.0; dy <= 300.0; dy += 60.0)
        for (double dx = -300.0; dx <= 300.0; dx += 60.0)
            if (SeenBy(bed, BlockMiddle(bed, dx, dy)).photos.size() == 6 && places.size() < 4)
                places.push_back(BlockMiddle(bed, dx, dy));
    ASSERT_EQ(places.size(), 4u);
    for (const CVec3& P : places) {
        const CMultiRaySetup all = SeenBy(bed, P);
        ASSERT_EQ(all.photos.size(), 6u);
        for (std::size_t n = 2; n <= 6; ++n) {
            SCOPED_TRACE(n);
            // The first n photos in a turning order, so that pairs within a
            // strip and across strips both occur.
            std::vector<CAerialPhoto*> photos;
            std::vector<CPoint2D> points;
            for (std::size_t k = 0; k < n; ++k) {
                const std::size_t j = (k * 5 + n) % 6;
                photos.push_back(all.photos[j]);
                points.push_back(all.points[j]);
            }
            double XYZ[3] = {P.x + 35.0, P.y - 20.0, P.z + 60.0};
            ASSERT_EQ(CAerialPhoto::IntersectMultiRay(photos, points, XYZ), MULTIRAY_OK);
            EXPECT_NEAR(XYZ[0], P.x, 1e-6);
            EXPECT_NEAR(XYZ[1], P.y, 1e-6);
            EXPECT_NEAR(XYZ[2], P.z, 1e-6);
        }
    }
}

TEST(MultiRay, StartedAtTheTruthStaysThere)
{
    const CTestBed bed;
    const CVec3 P = BlockMiddle(bed);
    const CMultiRaySetup s = SeenBy(bed, P);
    // The trace shows one round: the first correction is (near) zero.
    qv::CScriptedUiGuard ui;
    qv::EnableTrace(true);
    double XYZ[3] = {P.x, P.y, P.z};
    const int r = CAerialPhoto::IntersectMultiRay(s.photos, s.points, XYZ);
    qv::EnableTrace(false);
    ASSERT_EQ(r, MULTIRAY_OK);
    EXPECT_NEAR(XYZ[0], P.x, 1e-9);
    EXPECT_NEAR(XYZ[2], P.z, 1e-9);
    std::string trace;
    for (const qv::ShownEvent& e : ui->EventsOf("trace"))
        trace += e.text;
    EXPECT_EQ(std::count(trace.begin(), trace.end(), 'B'), 1) << trace;
    EXPECT_NE(trace.find("\ndeltaParam:\n"), std::string::npos);
}

TEST(MultiRay, RefusesWhatFixesNoPoint)
{
    const CTestBed bed;
    const CVec3 P = BlockMiddle(bed);
    const CMultiRaySetup s = SeenBy(bed, P);
    const double start[3] = {P.x + 5.0, P.y + 5.0, P.z + 5.0};
    struct Case {
        const char* what;
        std::vector<CAerialPhoto*> photos;
        std::vector<CPoint2D> points;
        double XYZ[3];
        int result;
    };
    CAerialPhoto* a = s.photos[0];
    CAerialPhoto* b = s.photos[1];
    const Case cases[] = {
        {"one photo", {a}, {s.points[0]}, {start[0], start[1], start[2]}, MULTIRAY_FAILED},
        {"no photo", {}, {}, {start[0], start[1], start[2]}, MULTIRAY_FAILED},
        {"unequal lists", {a, b}, {s.points[0]}, {start[0], start[1], start[2]}, MULTIRAY_FAILED},
        {"one ray twice", {a, a}, {s.points[0], s.points[0]}, {start[0], start[1], start[2]}, MULTIRAY_FAILED},
        {"a start in the plane of a centre", {a, b}, {s.points[0], s.points[1]}, {a->m_dXs + 300.0, a->m_dYs, a->m_dZs},
         MULTIRAY_FAILED},
        {"a null photo", {a, nullptr}, {s.points[0], s.points[1]}, {start[0], start[1], start[2]}, MULTIRAY_FAILED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        double XYZ[3] = {c.XYZ[0], c.XYZ[1], c.XYZ[2]};
        EXPECT_EQ(CAerialPhoto::IntersectMultiRay(c.photos, c.points, XYZ), c.result);
        EXPECT_EQ(XYZ[0], c.XYZ[0]);
        EXPECT_EQ(XYZ[2], c.XYZ[2]);
    }
}

TEST(MultiRay, WithoutConvergenceLeavesTheStart)
{
    // The middle pixel of two neighbouring photos of a strip: rays about
    // parallel, whose meeting point ten rounds from the ground do not reach.
    const CTestBed bed;
    CAerialPhoto a, b;
    qvtest::SetBedPhoto(bed.Photo(0), &a);
    qvtest::SetBedPhoto(bed.Photo(1), &b);
    double x0, y0, x1, y1;
    bed.Photo(0).m_cam.PixelToPhoto(575.0, 575.0, &x0, &y0);
    bed.Photo(1).m_cam.PixelToPhoto(575.0, 575.0, &x1, &y1);
    const std::vector<CAerialPhoto*> photos = {&a, &b};
    const std::vector<CPoint2D> points = {CPoint2D(x0, y0), CPoint2D(x1, y1)};
    const CVec3 start = BlockMiddle(bed);
    double XYZ[3] = {start.x, start.y, start.z};
    EXPECT_EQ(CAerialPhoto::IntersectMultiRay(photos, points, XYZ), MULTIRAY_NOT_CONVERGED);
    EXPECT_EQ(XYZ[0], start.x);
    EXPECT_EQ(XYZ[1], start.y);
    EXPECT_EQ(XYZ[2], start.z);
}

// With 0.3 px of noise the intersection is the least-squares point of the
// photo residuals: Ceres on the same residuals finds it too.
TEST(MultiRay, NoisyMeasurementsAgreeWithCeres)
{
    const CTestBed bed;
    for (unsigned seed = 1; seed <= 4; ++seed)
        for (const CVec3& P : {BlockMiddle(bed), BlockMiddle(bed, 120.0, 70.0), BlockMiddle(bed, -150.0, -60.0)}) {
            const CMultiRaySetup s = SeenBy(bed, P, 0.3, seed);
            ASSERT_GE(s.photos.size(), 4u);
            double XYZ[3] = {P.x + 20.0, P.y + 20.0, P.z - 30.0};
            ASSERT_EQ(CAerialPhoto::IntersectMultiRay(s.photos, s.points, XYZ), MULTIRAY_OK);

            double Q[3] = {P.x + 20.0, P.y + 20.0, P.z - 30.0};
            ceres::Problem problem;
            for (std::size_t k = 0; k < s.photos.size(); ++k)
                problem.AddResidualBlock(new ceres::AutoDiffCostFunction<CRayResidual, 2, 3>(
                                             new CRayResidual{s.points[k].x, s.points[k].y, s.photos[k]}),
                                         nullptr, Q);
            ceres::Solver::Options options;
            options.linear_solver_type = ceres::DENSE_QR;
            options.function_tolerance = 1e-16;
            options.gradient_tolerance = 1e-16;
            options.parameter_tolerance = 1e-16;
            options.logging_type = ceres::SILENT;
            ceres::Solver::Summary summary;
            ceres::Solve(options, &problem, &summary);
            ASSERT_TRUE(summary.IsSolutionUsable());
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(XYZ[k], Q[k], 1e-4) << "coordinate " << k;
            // The noise moved the point, so the comparison means something.
            EXPECT_GT(std::hypot(XYZ[0] - P.x, XYZ[1] - P.y, XYZ[2] - P.z), 1e-3);
        }
}
