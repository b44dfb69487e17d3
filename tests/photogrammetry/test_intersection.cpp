// Ray intersections of the photo model and of the stereo pair against the
// test bed's truth: exact rays, skew rays, parallel rays, a plane, the height
// search on pairs along X and along Y, noise propagation, and the match-pair
// and point-set forms with their numbering.
#include "photogrammetry/StereoPair.h"

#include "BedPhotos.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

using namespace qvtest;

namespace {

struct PairCase {
    const char* name;
    int left, right;
};
// (0, 1): base along X; (1, 4): base along Y (north-south strips); (4, 5):
// strip 2, flown west, with the cut-out photo.
const PairCase kPairs[] = {{"s1p1-s1p2", 0, 1}, {"s1p2-s2p2", 1, 4}, {"s2p2-s2p3", 4, 5}};

// Terrain points seen by both photos: a grid over the middle of the two
// centres, n x n points 30 m apart.
std::vector<CVec3> CommonPoints(const CTestBed& bed, int a, int b, int n = 7)
{
    const CVec3 A = bed.Photo(a).m_C, B = bed.Photo(b).m_C;
    std::vector<CVec3> pts;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const double X = (A.x + B.x) / 2 + (i - n / 2) * 30.0, Y = (A.y + B.y) / 2 + (j - n / 2) * 30.0;
            pts.push_back({X, Y, bed.Scene().Height(X, Y)});
        }
    return pts;
}

CPoint2D BedPixel(const CTestPhoto& p, const CVec3& P)
{
    double c, r;
    EXPECT_TRUE(p.GroundToPixel(P, &c, &r));
    return {c, r};
}

// Nadir photos with identical interiors: f 153, 0.2 mm pixels, the
// principal point at pixel (500, 500).
void MakeNadir(CAerialPhoto& p, double Xs, double Ys, double Zs)
{
    qvtest::MakeNadir(p, Xs, Ys, Zs, 153.0, 0.2, 500.0, 500.0);
}

// Two photos of the test bed read from their orientation files, their
// rasters' origins as their LAN files give them, partners of each other
// and lent to a stereo pair with its base line.
struct CBedPair {
    Scratch dir{"qvix"};
    std::unique_ptr<CAerialPhoto> a, b;
    CStereoPair pair;
    CBedPair(const CTestBed& bed, int i, int j) : a(LoadBedPhoto(bed, i, dir)), b(LoadBedPhoto(bed, j, dir))
    {
        for (auto* p : {&a, &b}) {
            const CTestPhoto& t = bed.Photo(p == &a ? i : j);
            (*p)->m_image.GetHeader()->XSTART = t.m_nXStart;
            (*p)->m_image.GetHeader()->YSTART = t.m_nYStart;
        }
        EXPECT_EQ(a->SetPartner(b.get()), 1);
        EXPECT_EQ(pair.SetPhotos(a.get(), b.get()), 1);
        EXPECT_EQ(pair.ComputeBaseline(), 1);
    }
    ~CBedPair() { pair.ForgetBorrowedPhotos(); }
};

} // namespace

// Exact conjugate pixels: every form of the intersection returns the ground
// point within 1e-5 m, and that point lies on both of the test bed's rays.
TEST(Intersection, ExactRaysMeetAtTheGroundPoint)
{
    const CTestBed bed;
    for (const PairCase& pc : kPairs) {
        SCOPED_TRACE(pc.name);
        const CTestPhoto& ta = bed.Photo(pc.left);
        const CTestPhoto& tb = bed.Photo(pc.right);
        CBedPair bp(bed, pc.left, pc.right);
        CAerialPhoto* a = bp.a.get();
        CAerialPhoto* b = bp.b.get();
        CStereoPair& pair = bp.pair;
        double worst = 0.0, worstMiss = 0.0;
        for (const CVec3& P : CommonPoints(bed, pc.left, pc.right)) {
            const CPoint2D pa = BedPixel(ta, P), pb = BedPixel(tb, P);
            double X1[3], X2[3];
            ASSERT_EQ(a->IntersectRays(b, pa, pb, X1), INTERSECT_OK);
            ASSERT_EQ(CAerialPhoto::IntersectTwoPhotos(a, b, pa, pb, X2), INTERSECT_OK);
            CPoint3D X3, X4;
            ASSERT_EQ(pair.IntersectRays(pa, pb, &X3), INTERSECT_OK);
            // Raster positions: frame pixel less the window's origin.
            double rca, rra, rcb, rrb;
            ta.FrameToRaster(pa.x, pa.y, &rca, &rra);
            tb.FrameToRaster(pb.x, pb.y, &rcb, &rrb);
            const CMatchPair m(0, CPoint2D(rca, rra), CPoint2D(rcb, rrb), 0.9);
            ASSERT_EQ(pair.IntersectMatchPair(&m, &X4), INTERSECT_OK);
            for (const CVec3& Q : {CVec3{X1[0], X1[1], X1[2]}, CVec3{X2[0], X2[1], X2[2]}, CVec3{X3.x, X3.y, X3.z},
                                   CVec3{X4.x, X4.y, X4.z}}) {
                worst = std::max({worst, std::fabs(Q.x - P.x), std::fabs(Q.y - P.y), std::fabs(Q.z - P.z)});
                worstMiss = std::max({worstMiss, DistanceToRay(Q, ta.m_C, ta.RayDirection(pa.x, pa.y)),
                                      DistanceToRay(Q, tb.m_C, tb.RayDirection(pb.x, pb.y))});
            }
        }
        EXPECT_LT(worst, 1e-5);
        EXPECT_LT(worstMiss, 1e-6);
    }
}

// Rays that pass each other (a row parallax of several pixels): the result
// is the midpoint of their shortest connection, the test bed's least-squares
// point of the two rays.
TEST(Intersection, SkewRaysGiveTheMidpointOfTheirShortestConnection)
{
    const CTestBed bed;
    CBedPair bp(bed, 0, 1);
    CAerialPhoto* a = bp.a.get();
    CAerialPhoto* b = bp.b.get();
    for (const double parallax : {-7.5, -1.0, 0.5, 12.0}) {
        SCOPED_TRACE(parallax);
        for (const CVec3& P : CommonPoints(bed, 0, 1, 3)) {
            const CPoint2D pa = BedPixel(bed.Photo(0), P);
            CPoint2D pb = BedPixel(bed.Photo(1), P);
            pb.y += parallax;
            pb.x -= parallax / 3.0;
            const CVec3 want = BedIntersect(bed.Photo(0), pa.x, pa.y, bed.Photo(1), pb.x, pb.y);
            double X1[3];
            CPoint3D X2;
            ASSERT_EQ(a->IntersectRays(b, pa, pb, X1), INTERSECT_OK);
            ASSERT_EQ(bp.pair.IntersectRays(pa, pb, &X2), INTERSECT_OK);
            EXPECT_NEAR(X1[0], want.x, 1e-6);
            EXPECT_NEAR(X1[1], want.y, 1e-6);
            EXPECT_NEAR(X1[2], want.z, 1e-6);
            EXPECT_NEAR(X2.x, want.x, 1e-6);
            EXPECT_NEAR(X2.y, want.y, 1e-6);
            EXPECT_NEAR(X2.z, want.z, 1e-6);
        }
    }
}

// Parallel rays have no point: every form says so and writes nothing; a
// match pair or point-set record without a point gives no record.
TEST(Intersection, ParallelRaysAreReportedAndGiveNoPoint)
{
    CAerialPhoto a, b;
    MakeNadir(a, 1000.0, 2000.0, 900.0);
    MakeNadir(b, 1300.0, 2000.0, 900.0);
    a.SetPartner(&b);
    const CPoint2D same(420.0, 610.0);
    double X[3] = {7.0, 8.0, 9.0};
    EXPECT_EQ(a.IntersectRays(&b, same, same, X), INTERSECT_PARALLEL);
    EXPECT_EQ(CAerialPhoto::IntersectTwoPhotos(&a, &b, same, same, X), INTERSECT_PARALLEL);
    EXPECT_EQ(X[0], 7.0);
    EXPECT_EQ(X[1], 8.0);
    EXPECT_EQ(X[2], 9.0);
    CStereoPair pair;
    CStereoPair::CPhotoLoan loan(pair, &a, &b);
    pair.ComputeBaseline();
    CPoint3D P(1.0, 2.0, 3.0);
    EXPECT_EQ(pair.IntersectRays(same, same, &P), INTERSECT_PARALLEL);
    EXPECT_EQ(P.x, 1.0);

    // Pairs: the parallel one (index 1) is left out, the numbering keeps
    // the pairs' indexes.
    const std::vector<CMatchPair> pairs = {CMatchPair(5, CPoint2D(300, 400), CPoint2D(100, 400), 0.8),
                                           CMatchPair(6, same, same, 0.7),
                                           CMatchPair(7, CPoint2D(350, 420), CPoint2D(160, 420), 0.6)};
    std::unique_ptr<CTinPoints> out;
    ASSERT_EQ(pair.IntersectMatchPairs(pairs, &out), 1);
    ASSERT_EQ(out->GetCount(), 2);
    EXPECT_EQ(out->GetPoint(0)->id, 0);
    EXPECT_EQ(out->GetPoint(1)->id, 2);
    EXPECT_EQ(+out->GetPoint(1)->w, 0.6);
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(std::isfinite(+out->GetPoint(i)->z));

    // Without photos nothing can be intersected.
    CStereoPair empty;
    EXPECT_EQ(empty.IntersectRays(same, same, &P), INTERSECT_NO_INPUT);
    EXPECT_EQ(empty.IntersectMatchPairs(pairs, &out), -1);
    EXPECT_EQ(pair.IntersectMatchPair(nullptr, &P), -1);
}

// The ray cut with planes of several tilts: the point lies on the plane and
// on the test bed's ray; a ray inside a plane's direction has no point.
TEST(Intersection, RayMeetsPlane)
{
    Scratch dir("qvix");
    const CTestBed bed;
    const CTestPhoto& t = bed.Photo(1);
    auto p = LoadBedPhoto(bed, 1, dir);
    const double planes[][3] = {{0.0, 0.0, 240.0}, {0.05, -0.02, -20000.0}, {-0.3, 0.1, 200000.0 - 20100.0 * 10}};
    const CPoint2D pixels[] = {{0.0, 0.0}, {575.0, 575.0}, {1149.0, 300.0}, {80.0, 1100.0}};
    for (const auto& pl : planes)
        for (const CPoint2D& pix : pixels) {
            double X[3];
            ASSERT_EQ(p->IntersectRayPlane(pix, X, pl), INTERSECT_OK);
            const CVec3 Q{X[0], X[1], X[2]};
            EXPECT_NEAR(Q.z, pl[0] * Q.x + pl[1] * Q.y + pl[2], 1e-6 * std::max(1.0, std::fabs(Q.z)));
            EXPECT_LT(DistanceToRay(Q, t.m_C, t.RayDirection(pix.x, pix.y)), 1e-6);
        }
    // A plane that holds the ray's direction, d.z = a d.x + b d.y.
    CAerialPhoto nadir;
    MakeNadir(nadir, 0.0, 0.0, 1000.0);
    double d[3];
    const double pix[2] = {500.0, 100.0};
    nadir.PixelToRayDir(pix, d);
    const double inPlane[3] = {0.0, d[2] / d[1], 5.0};
    double X[3] = {1.0, 2.0, 3.0};
    EXPECT_EQ(nadir.IntersectRayPlane(CPoint2D(500.0, 100.0), X, inPlane), INTERSECT_PARALLEL);
    EXPECT_EQ(X[0], 1.0);
}

// The height search from a height 6 m off, on the pairs along X and along
// Y, finds the ground point within 0.01 m. A pair of nadir photos exactly
// north-south of each other has ground points that never differ in X: the
// order along the base decides the side, so it works there too.
TEST(Intersection, HeightSearchFindsTheGroundPoint)
{
    Scratch dir("qvix");
    const CTestBed bed;
    for (const PairCase& pc : kPairs) {
        SCOPED_TRACE(pc.name);
        auto a = LoadBedPhoto(bed, pc.left, dir);
        auto b = LoadBedPhoto(bed, pc.right, dir);
        for (const CVec3& P : CommonPoints(bed, pc.left, pc.right, 5))
            for (const double start : {P.z - 6.0, P.z + 6.0}) {
                const CPoint2D pa = BedPixel(bed.Photo(pc.left), P), pb = BedPixel(bed.Photo(pc.right), P);
                double X[3];
                ASSERT_EQ(CAerialPhoto::IntersectByHeightSearch(a.get(), b.get(), pa, pb, start, 1.0, X), INTERSECT_OK);
                EXPECT_NEAR(X[0], P.x, 0.01);
                EXPECT_NEAR(X[1], P.y, 0.01);
                EXPECT_NEAR(X[2], P.z, 0.01);
            }
    }
    CAerialPhoto s, n;
    MakeNadir(s, 5000.0, 1000.0, 1000.0);
    MakeNadir(n, 5000.0, 1400.0, 1000.0);
    for (const CVec3& P : {CVec3{5000.0, 1200.0, 250.0}, CVec3{5080.0, 1150.0, 231.5}, CVec3{4950.0, 1320.0, 262.0}}) {
        double cs, rs, cn, rn;
        ASSERT_EQ(s.GroundToPixel(P.x, P.y, P.z, &cs, &rs), 1);
        ASSERT_EQ(n.GroundToPixel(P.x, P.y, P.z, &cn, &rn), 1);
        for (const double start : {P.z - 3.0, P.z + 0.5, P.z + 3.0}) {
            double X[3];
            ASSERT_EQ(CAerialPhoto::IntersectByHeightSearch(&s, &n, CPoint2D(cs, rs), CPoint2D(cn, rn), start, 1.0, X),
                      INTERSECT_OK);
            EXPECT_NEAR(X[0], P.x, 0.01);
            EXPECT_NEAR(X[1], P.y, 0.01);
            EXPECT_NEAR(X[2], P.z, 0.01);
        }
    }
}

// Rays without a meeting height: identical directions (the gap never
// changes) are parallel; rays skew across the base whose gap along the base
// never turns keep the search jumping and it gives up. Neither writes.
TEST(Intersection, HeightSearchFailuresAreReported)
{
    CAerialPhoto a, b;
    MakeNadir(a, 0.0, 0.0, 1000.0);
    MakeNadir(b, 400.0, 0.0, 1000.0);
    double X[3] = {1.0, 2.0, 3.0};
    EXPECT_EQ(CAerialPhoto::IntersectByHeightSearch(&a, &b, CPoint2D(300, 300), CPoint2D(300, 300), 250.0, 1.0, X),
              INTERSECT_PARALLEL);
    EXPECT_EQ(CAerialPhoto::IntersectByHeightSearch(&a, &b, CPoint2D(300, 300), CPoint2D(300, 340), 255.0, 1.0, X),
              INTERSECT_NO_CONVERGENCE);
    EXPECT_EQ(CAerialPhoto::IntersectByHeightSearch(&a, &b, CPoint2D(300, 300), CPoint2D(100, 300), 255.0, 0.0, X),
              INTERSECT_NO_INPUT);
    EXPECT_EQ(X[0], 1.0);
    EXPECT_EQ(X[1], 2.0);
    EXPECT_EQ(X[2], 3.0);
}

// 0.3-pixel noise on both pixels of 1,000 points near the overlap's
// centre: the height error's spread is sqrt(2) (H / B) (H / f) sigma within
// 20 %, and each plan error divided by its own propagated standard
// deviation (the test bed's least-squares intersection differentiated
// numerically) has an RMS of 1 within 0.2.
TEST(Intersection, NoiseSpreadsAsPropagated)
{
    const CTestBed bed;
    const CTestPhoto& ta = bed.Photo(0);
    const CTestPhoto& tb = bed.Photo(1);
    CBedPair bp(bed, 0, 1);
    CStereoPair& pair = bp.pair;

    const double sigmaPx = 0.3;
    const double f = bed.Camera().m_dFocal, sigma = sigmaPx * bed.Camera().PixelSize();
    const double B = std::sqrt(Dot(Sub(tb.m_C, ta.m_C), Sub(tb.m_C, ta.m_C)));
    std::mt19937_64 rng(20);
    std::normal_distribution<double> noise(0.0, sigmaPx);
    std::uniform_real_distribution<double> spot(-40.0, 40.0);
    const double cx = (ta.m_C.x + tb.m_C.x) / 2, cy = (ta.m_C.y + tb.m_C.y) / 2;
    double sumDz2 = 0.0, sumH = 0.0, sumNx2 = 0.0, sumNy2 = 0.0;
    const int n = 1000;
    for (int k = 0; k < n; ++k) {
        const double X = cx + spot(rng), Y = cy + spot(rng);
        const CVec3 P{X, Y, bed.Scene().Height(X, Y)};
        const CPoint2D pa = BedPixel(ta, P), pb = BedPixel(tb, P);
        const double obs[4] = {pa.x + noise(rng), pa.y + noise(rng), pb.x + noise(rng), pb.y + noise(rng)};
        CPoint3D Q;
        ASSERT_EQ(pair.IntersectRays(CPoint2D(obs[0], obs[1]), CPoint2D(obs[2], obs[3]), &Q), INTERSECT_OK);
        // Propagation: covariance sigma^2 J J^T of the point's X and Y.
        double J[2][4];
        for (int i = 0; i < 4; ++i) {
            double u[4] = {pa.x, pa.y, pb.x, pb.y}, v[4] = {pa.x, pa.y, pb.x, pb.y};
            u[i] += 0.01, v[i] -= 0.01;
            const CVec3 Pu = BedIntersect(ta, u[0], u[1], tb, u[2], u[3]);
            const CVec3 Pv = BedIntersect(ta, v[0], v[1], tb, v[2], v[3]);
            J[0][i] = (Pu.x - Pv.x) / 0.02;
            J[1][i] = (Pu.y - Pv.y) / 0.02;
        }
        double vx = 0.0, vy = 0.0;
        for (int i = 0; i < 4; ++i) {
            vx += J[0][i] * J[0][i] * sigmaPx * sigmaPx;
            vy += J[1][i] * J[1][i] * sigmaPx * sigmaPx;
        }
        sumNx2 += (Q.x - P.x) * (Q.x - P.x) / vx;
        sumNy2 += (Q.y - P.y) * (Q.y - P.y) / vy;
        sumDz2 += (Q.z - P.z) * (Q.z - P.z);
        sumH += ta.m_C.z - P.z;
    }
    const double H = sumH / n;
    const double want = std::sqrt(2.0) * (H / B) * (H / f) * sigma;
    const double got = std::sqrt(sumDz2 / n);
    EXPECT_NEAR(got / want, 1.0, 0.2) << "height spread " << got << " m, expected " << want << " m";
    EXPECT_NEAR(std::sqrt(sumNx2 / n), 1.0, 0.2);
    EXPECT_NEAR(std::sqrt(sumNy2 / n), 1.0, 0.2);
}

// Point sets of raster positions (the cut-out photo's origin added): each
// live left record gives one record with its id and weight; records of id
// -1 are skipped; sets of different sizes append nothing; match pairs into
// a set holding 10 points are numbered from 10.
TEST(Intersection, PointSetsAndMatchPairsAppendRecords)
{
    const CTestBed bed;
    const CTestPhoto& ta = bed.Photo(4);
    const CTestPhoto& tb = bed.Photo(5);
    ASSERT_GT(tb.m_nXStart, 0);
    CBedPair bp(bed, 4, 5);
    CStereoPair& pair = bp.pair;

    const std::vector<CVec3> pts = CommonPoints(bed, 4, 5, 3);
    CTinPoints left, right;
    std::vector<CMatchPair> pairs;
    for (std::size_t i = 0; i < pts.size(); ++i) {
        double ca, ra, cb, rb;
        const CPoint2D pa = BedPixel(ta, pts[i]), pb = BedPixel(tb, pts[i]);
        ta.FrameToRaster(pa.x, pa.y, &ca, &ra);
        tb.FrameToRaster(pb.x, pb.y, &cb, &rb);
        const int id = i == 2 ? -1 : 100 + static_cast<int>(i);
        const TinPoint l{id, ca, ra, 0.0, 0.5 + 0.01 * i}, r{id, cb, rb, 0.0, 0.0};
        left.AddPoint(&l);
        right.AddPoint(&r);
        pairs.emplace_back(static_cast<int>(i), CPoint2D(ca, ra), CPoint2D(cb, rb), 0.25 * i);
    }
    std::unique_ptr<CTinPoints> out;
    ASSERT_EQ(pair.IntersectPointSets(&left, &right, &out), 1);
    ASSERT_EQ(out->GetCount(), static_cast<int>(pts.size()) - 1);
    for (int k = 0, i = 0; k < out->GetCount(); ++k, ++i) {
        if (i == 2)
            ++i;
        const TinPoint* p = out->GetPoint(k);
        EXPECT_EQ(p->id, 100 + i);
        EXPECT_DOUBLE_EQ(+p->w, 0.5 + 0.01 * i);
        EXPECT_NEAR(+p->x, pts[std::size_t(i)].x, 1e-5);
        EXPECT_NEAR(+p->y, pts[std::size_t(i)].y, 1e-5);
        EXPECT_NEAR(+p->z, pts[std::size_t(i)].z, 1e-5);
    }

    const TinPoint extra{1, 0, 0, 0, 0};
    right.AddPoint(&extra);
    const int before = out->GetCount();
    EXPECT_EQ(pair.IntersectPointSets(&left, &right, &out), -2);
    EXPECT_EQ(out->GetCount(), before);
    EXPECT_EQ(pair.IntersectPointSets(nullptr, &right, &out), -1);

    auto ten = std::make_unique<CTinPoints>();
    for (int i = 0; i < 10; ++i)
        ten->AddPoint(&extra);
    ASSERT_EQ(pair.IntersectMatchPairs(pairs, &ten), 1);
    ASSERT_EQ(ten->GetCount(), 10 + static_cast<int>(pairs.size()));
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        const TinPoint* p = ten->GetPoint(10 + static_cast<int>(i));
        EXPECT_EQ(p->id, 10 + static_cast<int>(i));
        EXPECT_EQ(+p->w, 0.25 * i);
        EXPECT_NEAR(+p->z, pts[i].z, 1e-5);
    }
    // A null output set is made.
    std::unique_ptr<CTinPoints> made;
    ASSERT_EQ(pair.IntersectMatchPairs(pairs, &made), 1);
    EXPECT_EQ(made->GetCount(), static_cast<int>(pairs.size()));
    EXPECT_EQ(made->GetPoint(0)->id, 0);
}
