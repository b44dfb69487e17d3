// Bundle adjustment of the test bed's block: the truth from exact
// measurements, the expected residuals and Ceres's solution from noisy
// ones, the written system equal to the dense one, the summed and reduced
// normal equations, the result files and the singular cases.
#include "photogrammetry/BundleAdjustment.h"
#include "photogrammetry/PhotoProject.h"

#include "numerics/Matrix.h"
#include "platform/CLocale.h"

#include "BundleTruth.h"
#include "CeresBundle.h"
#include "QvTestSupport.h"
#include "TestBed.h"

#include <ceres/ceres.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

using qvtest::CTestBed;
using qvtest::CTestProject;
using qvtest::Scratch;

namespace {

// The project written by the test bed and read back; its stem in the folder.
std::unique_ptr<CPhotoProject> ReadBedProject(const CTestProject& truth, const Scratch& dir, const std::string& stem)
{
    // The project's name is set to the stem's path in the folder before reading, and the files the
    // adjustment writes in the tests below all start with that stem (blkBundleMat0.txt and so on).
    const qvtest::CProjectFiles files = truth.Write(dir.Path().string(), stem);
    auto prj = std::make_unique<CPhotoProject>();
    prj->m_strName = dir.File(stem);
    // EXPECT rather than ASSERT, since gtest's ASSERT macros return from the function and can only
    // be used where the function returns void.
    EXPECT_EQ(prj->ReadProject(files.m_strProject), 1);
    return prj;
}

// Worst differences of the photos from the truth: angles (rad), centres (m).
void PhotoErrors(const CPhotoProject& prj, const std::vector<qvtest::CTestPhoto>& truth, double* pAngle, double* pCentre)
{
    *pAngle = *pCentre = 0.0;
    // k walks the photos in strip-major order, so the truth list must be in the same order as the
    // strips and photos and hold at least as many entries.
    int k = 0;
    for (const auto& strip : prj.m_pppPhotos)
        for (const auto& p : strip) {
            double e[6];
            // BedExterior fills e in the same order as got (omega, phi, kappa, Xs, Ys, Zs), which
            // is what lets the two be compared index by index.
            qvtest::BedExterior(truth[std::size_t(k++)], e);
            const double got[6] = {p->m_dOmega, p->m_dPhi, p->m_dKappa, p->m_dXs, p->m_dYs, p->m_dZs};
            // j covers the three angles, and j + 3 covers the three centre coordinates, so one
            // loop keeps both maxima.
            for (int j = 0; j < 3; ++j) {
                *pAngle = std::max(*pAngle, std::fabs(got[j] - e[j]));
                *pCentre = std::max(*pCentre, std::fabs(got[3 + j] - e[3 + j]));
            }
        }
}

// Worst difference of the pass points from the truth (m).
double PassPointError(const CPhotoProject& prj, const CTestProject& truth)
{
    // If two truth points share a name, the later one wins.
    std::map<std::string, qvtest::CVec3> byName;
    for (const qvtest::CProjectPoint& p : truth.m_vPoints)
        byName[p.m_strName] = p.m_P;
    double worst = 0.0;
    // Each pass measurement is checked through its ground index. A point seen in several photos is
    // compared once per measurement, which leaves the maximum unchanged. at throws if a ground
    // name is missing from the truth.
    for (const CImagePoint& m : prj.m_vPassPoints) {
        const CGroundPoint& g = prj.m_vGroundPoints[std::size_t(m.m_nGroundIndex)];
        const qvtest::CVec3& P = byName.at(g.m_szName);
        // The initializer-list form of max takes the worst of the running value and the three
        // coordinate differences.
        worst = std::max({worst, std::fabs(g.m_dX - P.x), std::fabs(g.m_dY - P.y), std::fabs(g.m_dZ - P.z)});
    }
    return worst;
}

// An AllocMatrix matrix that frees itself.
struct CMat {
    double** m = nullptr;
    CMat() = default;
    explicit CMat(double** p) : m(p) {}
    ~CMat() { FreeMatrix(m); }
    // Copying is deleted so that each matrix reaches FreeMatrix from one owner only.
    CMat(const CMat&) = delete;
    CMat& operator=(const CMat&) = delete;
};

// The dense design matrix and right-hand sides of a project's state.
struct CDenseSystem {
    CMat A;
    std::unique_ptr<double[]> L;
    int rows = 0, cols = 0;

    // Builds the system from the project's current state, so the result depends on the starts or
    // corrections present at the time of the call.
    explicit CDenseSystem(CPhotoProject* p)
    {
        double* l = nullptr;
        // Both A and L are allocated by the call. A is owned by the CMat member, and L is handed
        // to the unique_ptr on the next line.
        EXPECT_EQ(CPhotoProject::BuildObservationEquations(p, &A.m, &l), 1);
        L.reset(l);
        // There are two rows per observation, one for x and one for y.
        rows = 2 * CPhotoProject::CountObservations(p);
        cols = p->CountUnknowns();
    }
};

// Starts 1 m off in the centres and 0.1 degree off in the angles. 0.1 degree is about 1.75e-3 rad,
// which is why the first test can expect the start errors to exceed 1e-3 rad and 0.9 m.
qvtest::CProjectOptions Starts(double noisePx)
{
    qvtest::CProjectOptions o;
    o.m_dCentreOffset = 1.0;
    o.m_dAngleOffsetDeg = 0.1;
    o.m_dNoisePx = noisePx;
    return o;
}

} // namespace

// With noise-free measurements, the adjustment writes the rounds 0 to 2 and ends at the truth. The
// first matrix it writes equals the dense system of the start.
TEST(BundleAdjust, ExactBlockReachesTheTruthInThreeRounds)
{
    Scratch dir;
    const CTestBed bed;
    const CTestProject truth = bed.MakeProject(Starts(0.0));
    auto prj = ReadBedProject(truth, dir, "blk");
    double angle, centre;
    PhotoErrors(*prj, truth.m_vTruth, &angle, &centre);
    EXPECT_GT(angle, 1e-3);   // the starts are off
    EXPECT_GT(centre, 0.9);

    // The dense system of the start, in the text the adjustment streams.
    CPhotoProject dense;
    // This is a second copy read from the same project file. It gets its own name so that nothing
    // it writes shares the blk stem.
    dense.m_strName = dir.File("dense");
    ASSERT_EQ(dense.ReadProject(dir.File("blk.pj")), 1);
    const CDenseSystem sys(&dense);
    // Each measurement contributes an x row and a y row.
    ASSERT_EQ(sys.rows, 2 * truth.MeasurementCount());
    // The same writer and the same "," separator are used, because the text is compared byte for
    // byte with the adjustment's first matrix file.
    ASSERT_EQ(WriteLinearSystem(dir.File("dense0.txt").c_str(), sys.rows, sys.cols, sys.A.m, sys.L.get(), ","), 1);

    // Zero is the success code here; the singular test below expects BUNDLE_SINGULAR instead.
    ASSERT_EQ(prj->BundleAdjust(), 0);
    PhotoErrors(*prj, truth.m_vTruth, &angle, &centre);
    EXPECT_LT(angle, 1e-7);
    EXPECT_LT(centre, 1e-4);
    EXPECT_LT(PassPointError(*prj, truth), 1e-4);

    // The dense system was built before the adjustment, so it has to match round 0, the system of
    // the starts.
    EXPECT_EQ(qvtest::ReadAllText(dir.File("blkBundleMat0.txt")), qvtest::ReadAllText(dir.File("dense0.txt")));
    std::set<std::string> written;
    for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
        written.insert(e.path().filename().string());
    // Each round, numbered 0 to 2, writes a matrix, a solution and a result file. The initial
    // result and the pass-point file are written once.
    for (const char* name : {"blkResultInit.txt", "blkBundleMat0.txt", "blkBundleMat1.txt", "blkBundleMat2.txt",
                             "blkSolution0.txt", "blkSolution1.txt", "blkSolution2.txt", "blkResult0.txt",
                             "blkResult1.txt", "blkResult2.txt", "blk_PassPt.txt"})
        EXPECT_EQ(written.count(name), 1u) << name;
    // The last result holds the adjusted first photo.
    const std::string result = qvtest::ReadAllText(dir.File("blkResult2.txt"));
    // GetPhoto takes the strip first, then the photo within the strip.
    const CAerialPhoto& p0 = *prj->GetPhoto(0, 0);
    // An rfind starting at position 0 can only match at the start, so this checks that the last
    // result begins with the first photo's block.
    EXPECT_EQ(result.rfind("Strip: 0, PhotoName: " + p0.m_strImagePath + "\n"
                               + qv::FormatC("%f, %f, %f, %f, %f, %f\n\n", p0.m_dOmega, p0.m_dPhi, p0.m_dKappa,
                                             p0.m_dXs, p0.m_dYs, p0.m_dZs),
                           0),
              0u);
}

// The normal equations summed measurement by measurement equal A^T A and
// A^T L of the dense matrix; the reduced system and the structured solve
// give the full system's solution.
TEST(BundleAdjust, NormalEquationsSummedReducedAndSolved)
{
    Scratch dir;
    const CTestBed bed;
    // The noise makes the right-hand sides non-zero, so b is a meaningful comparison.
    qvtest::CProjectOptions options = Starts(0.3);
    options.m_dTerrainSpacing = 200.0;
    const CTestProject truth = bed.MakeProject(options);
    auto prj = ReadBedProject(truth, dir, "blk");
    const CDenseSystem sys(prj.get());
    const int n = sys.cols;
    double** N = nullptr;
    double* b = nullptr;
    // Forms N = A^T A and b = A^T L from the dense matrix. The two are owned by ownN and ownB just
    // below.
    ASSERT_EQ(CPhotoProject::FormNormalEquations(sys.A.m, sys.L.get(), sys.rows, n, &N, &b), 1);
    const CMat ownN(N);
    const std::unique_ptr<double[]> ownB(b);

    CBundleNormals normals;
    // Builds the same normal equations measurement by measurement, without a dense design matrix.
    ASSERT_EQ(prj->SumNormalEquations(&normals, nullptr), 1);
    ASSERT_EQ(normals.Unknowns(), n);
    const CMat S(AllocMatrix(n, n));
    std::vector<double> sb(std::size_t(n), 0.0);
    normals.ToDense(S.m, sb.data());
    double worst = 0.0, scale = 0.0;
    // The entries are summed in a different order, so they are compared within 1e-12 of N's
    // largest entry rather than exactly.
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            worst = std::max(worst, std::fabs(S.m[i][j] - N[i][j]));
            scale = std::max(scale, std::fabs(N[i][j]));
        }
        EXPECT_NEAR(sb[std::size_t(i)], b[i], 1e-12 * std::max(1.0, std::fabs(b[i])));
    }
    EXPECT_LE(worst, 1e-12 * scale);

    // The full solution of the dense normal equations.
    const CMat Nc(AllocMatrix(n, n));
    // N is copied before the solve because it is needed again for the reduction.
    for (int i = 0; i < n; ++i)
        std::copy(N[i], N[i] + n, Nc.m[i]);
    // x starts as b and receives the solution in place.
    std::vector<double> x(b, b + n);
    ASSERT_EQ(SolveCholesky(Nc.m, n, x.data()), 1);

    double** Nr = nullptr;
    double* br = nullptr;
    ASSERT_EQ(prj->ReduceNormalEquations(N, b, &Nr, &br), 1);
    const CMat ownNr(Nr);
    const std::unique_ptr<double[]> ownBr(br);
    // The reduced system keeps only the six unknowns of each photo, for example 36 for six photos.
    // Its solution must therefore equal the first o entries of the full solution, which means the
    // photo unknowns come before the point unknowns.
    const int o = 6 * prj->m_nPhotos;
    std::vector<double> xo(br, br + o);
    ASSERT_EQ(SolveCholesky(Nr, o, xo.data()), 1);
    for (int i = 0; i < o; ++i)
        EXPECT_NEAR(xo[std::size_t(i)], x[std::size_t(i)], 1e-9 * std::max(1.0, std::fabs(x[std::size_t(i)])))
            << "unknown " << i;

    std::vector<double> xs(std::size_t(n), 0.0);
    // The structured solve must give the full system's solution for every unknown, points
    // included.
    ASSERT_EQ(normals.Solve(xs.data()), 1);
    for (int i = 0; i < n; ++i)
        EXPECT_NEAR(xs[std::size_t(i)], x[std::size_t(i)], 1e-9 * std::max(1.0, std::fabs(x[std::size_t(i)])))
            << "unknown " << i;
}

// With 0.3 px of noise: the residuals' RMS is what the redundancy leaves of
// the noise, and Ceres minimising the same residuals (omega-phi-kappa
// photos, control points held) finds the same block.
TEST(BundleAdjust, NoisyBlockAgreesWithCeres)
{
    Scratch dir;
    const CTestBed bed;
    const double sigma = 0.3;
    const CTestProject truth = bed.MakeProject(Starts(sigma));
    auto prj = ReadBedProject(truth, dir, "blk");
    ASSERT_EQ(prj->BundleAdjust(), 0);

    // Residuals in pixels through the test's own model.
    std::map<std::string, const CGroundPoint*> byName;
    for (const CGroundPoint& g : prj->m_vGroundPoints)
        byName[g.m_szName] = &g;
    std::vector<const CAerialPhoto*> photos;
    for (const auto& strip : prj->m_pppPhotos)
        for (const auto& p : strip)
            photos.push_back(p.get());
    // For each measurement, the truth photo is copied, its orientation is replaced with the
    // adjusted one, and the adjusted ground point is projected.
    double sum = 0.0;
    int nObs = 0;
    for (const qvtest::CProjectPoint& pt : truth.m_vPoints) {
        const CGroundPoint& g = *byName.at(pt.m_strName);
        for (const qvtest::CProjectMeasurement& m : pt.m_vMeas) {
            const CAerialPhoto& p = *photos[std::size_t(m.m_nPhoto)];
            qvtest::CTestPhoto tp = truth.m_vTruth[std::size_t(m.m_nPhoto)];
            // CTestPhoto holds its angles in degrees, while the project holds them in radians.
            tp.m_dOmegaDeg = p.m_dOmega / qvtest::kDegToRad;
            tp.m_dPhiDeg = p.m_dPhi / qvtest::kDegToRad;
            tp.m_dKappaDeg = p.m_dKappa / qvtest::kDegToRad;
            tp.m_C = {p.m_dXs, p.m_dYs, p.m_dZs};
            double col, row;
            ASSERT_TRUE(tp.GroundToPixel({g.m_dX, g.m_dY, g.m_dZ}, &col, &row));
            sum += (col - m.m_dCol) * (col - m.m_dCol) + (row - m.m_dRow) * (row - m.m_dRow);
            // Two residuals are counted per measurement, matching the two rows each measurement
            // has in the system.
            nObs += 2;
        }
    }
    const int nUnknowns = prj->CountUnknowns();
    // The RMS left after fitting is the noise times the square root of redundancy over
    // observations. For example, 1000 observations and 100 unknowns give 0.3 * sqrt(0.9), about
    // 0.285 px, which is then checked within 15%.
    const double expected = sigma * std::sqrt(double(nObs - nUnknowns) / nObs);
    EXPECT_NEAR(std::sqrt(sum / nObs), expected, 0.15 * expected);

    // Ceres from the same starts (pass points 2 m off the truth).
    qvtest::CCeresBlock ceresBlock(truth, 2.0);
    ceres::Solver::Summary summary;
    ceres::Solve(qvtest::CCeresBlock::Options(50, 1e-16), ceresBlock.problem.get(), &summary);
    ASSERT_TRUE(summary.IsSolutionUsable()) << summary.BriefReport();
    const auto& cams = ceresBlock.cams;
    const auto& points = ceresBlock.points;

    // Ceres's cameras are taken in the same strip-major order as photos. The tolerances are 1e-6
    // rad for the angles and 1e-3 m for the centres.
    for (std::size_t i = 0; i < cams.size(); ++i) {
        const CAerialPhoto& p = *photos[i];
        const double got[6] = {p.m_dOmega, p.m_dPhi, p.m_dKappa, p.m_dXs, p.m_dYs, p.m_dZs};
        for (int j = 0; j < 6; ++j)
            EXPECT_NEAR(got[j], cams[i][std::size_t(j)], j < 3 ? 1e-6 : 1e-3) << "photo " << i << " parameter " << j;
    }
    // Ceres's points follow the order of the truth's points and are matched to the project's by
    // name.
    for (std::size_t k = 0; k < points.size(); ++k) {
        const CGroundPoint& g = *byName.at(truth.m_vPoints[k].m_strName);
        EXPECT_NEAR(g.m_dX, points[k][0], 1e-3);
        EXPECT_NEAR(g.m_dY, points[k][1], 1e-3);
        EXPECT_NEAR(g.m_dZ, points[k][2], 1e-3);
    }
}

// A system the measurements do not fix ends the adjustment before any
// correction: the photos keep their starts and no solution is written.
TEST(BundleAdjust, SingularSystemsEndBeforeAnyCorrection)
{
    const CTestBed bed;
    struct Case {
        const char* what;
        int nControl;
        // With 0, no point is added. With 1 or 2, the point below is added to photo (0, 0) before
        // the adjustment.
        int nOnce;   // 0 none, 1 a new pass point of unknown position, 2 one with a position
    };
    const Case cases[] = {
        {"a pass point seen in one photo", 5, 1},
        {"a pass point with a position seen in one photo", 5, 2},
        {"no control point", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scratch dir;
        qvtest::CProjectOptions o = Starts(0.0);
        o.m_nControl = c.nControl;
        o.m_dTerrainSpacing = 250.0;
        const CTestProject truth = bed.MakeProject(o);
        auto prj = ReadBedProject(truth, dir, "blk");
        // The added point has an image point and a ground point that share the name "once". The
        // ground point's lists tie it to strip 0, photo 0, and the measurement's index in that
        // photo.
        if (c.nOnce > 0) {
            CAerialPhoto* photo = prj->GetPhoto(0, 0);
            CImagePoint m;
            m.m_cType = 'p';
            m.SetName("once");
            m.m_ptPixel = CPoint2D(500.0, 600.0);
            CGroundPoint g;
            g.m_cType = 'p';
            g.SetName("once");
            // Only case 2 sets coordinates, so case 1 keeps whatever a default CGroundPoint holds.
            if (c.nOnce == 2) {
                g.m_dX = 666000.0, g.m_dY = 200700.0, g.m_dZ = 240.0;
            }
            g.m_vStrips = {0};
            g.m_vPhotos = {0};
            // This index is taken before the push, so it is the index the new measurement will
            // have.
            g.m_vMeasurements = {int(photo->m_vMeasurements.size())};
            prj->m_vGroundPoints.push_back(g);
            // The pass count is kept in step with the ground point that was added.
            ++prj->m_nPass;
            m.m_nGroundIndex = int(prj->m_vGroundPoints.size()) - 1;
            photo->m_vMeasurements.push_back(m);
            prj->m_vPassPoints.push_back(m);
        }
        // Omega of one photo is recorded so the test can check that no correction was applied.
        const double omega = prj->GetPhoto(1, 2)->m_dOmega;
        EXPECT_EQ(prj->BundleAdjust(), BUNDLE_SINGULAR);
        EXPECT_EQ(prj->GetPhoto(1, 2)->m_dOmega, omega);
        // The initial result and the round-0 matrix exist, but the round-0 solution and result do
        // not, so the adjustment stops while solving the first round.
        EXPECT_TRUE(std::filesystem::exists(dir.File("blkResultInit.txt")));
        EXPECT_TRUE(std::filesystem::exists(dir.File("blkBundleMat0.txt")));
        EXPECT_FALSE(std::filesystem::exists(dir.File("blkSolution0.txt")));
        EXPECT_FALSE(std::filesystem::exists(dir.File("blkResult0.txt")));
    }
}

// Sizes and zero columns of the dense system; points of unknown position
// placed from their first two rays before their rows are written.
TEST(BundleAdjust, ObservationEquationsOfATwoPhotoBlock)
{
    qvtest::CTestBedOptions bo;
    bo.m_nStrips = 1;
    bo.m_nPhotosPerStrip = 2;
    // One strip of two photos.
    const CTestBed bed(bo);
    for (int nControl : {0, 2}) {
        SCOPED_TRACE(nControl);
        Scratch dir;
        qvtest::CProjectOptions o;
        o.m_nControl = nControl;
        // With terrain spacing 0 and at most 4 pass points, the project has exactly the 4 pass
        // points plus nControl control points, as the asserts below check.
        o.m_dTerrainSpacing = 0.0;
        o.m_nMaxPassPoints = 4;
        const CTestProject truth = bed.MakeProject(o);
        ASSERT_EQ(truth.PassCount(), 4);
        ASSERT_EQ(truth.ControlCount(), nControl);
        auto prj = ReadBedProject(truth, dir, "two");
        const CDenseSystem sys(prj.get());
        const int rows = sys.rows;
        double** A = sys.A.m;
        const double* L = sys.L.get();
        // The 4 pass points, each seen in both photos, give 8 measurements and 16 rows. Each
        // control point adds 2 measurements and 4 rows.
        EXPECT_EQ(rows, 16 + 4 * nControl);
        // There are 2 photos times 6 unknowns plus 4 pass points times 3 unknowns, so 24 in all.
        // The pass-point columns are 12 to 23.
        EXPECT_EQ(prj->CountUnknowns(), 24);
        EXPECT_EQ(prj->m_nObs, rows / 2);
        // Exact measurements from the true orientations: the pass points'
        // first positions are the truth, and every right-hand side is 0.
        EXPECT_LT(PassPointError(*prj, truth), 1e-6);
        // Rows are walked in strip, photo and measurement order, the order in which the system
        // lays them out.
        int row = 0;
        for (const auto& strip : prj->m_pppPhotos)
            for (const auto& p : strip)
                for (const CImagePoint& m : p->m_vMeasurements) {
                    for (int r = row; r < row + 2; ++r) {
                        EXPECT_NEAR(L[r], 0.0, 1e-9);
                        bool bPointColumns = false;
                        // A pass row must touch some point column, while a control row must touch
                        // none.
                        for (int j = 12; j < 24; ++j)
                            bPointColumns = bPointColumns || A[r][j] != 0.0;
                        EXPECT_EQ(bPointColumns, m.m_cType == 'p') << "row " << r;
                    }
                    row += 2;
                }
    }
}

TEST(BundleAdjust, GroundPointsFromTwoRays)
{
    qvtest::CTestBedOptions bo;
    bo.m_nStrips = 1;
    bo.m_nPhotosPerStrip = 2;
    const CTestBed bed(bo);
    Scratch dir;
    qvtest::CProjectOptions o;
    o.m_nControl = 0;
    o.m_dTerrainSpacing = 0.0;
    // No control points and two pass points, each seen in both photos.
    o.m_nMaxPassPoints = 2;
    const CTestProject truth = bed.MakeProject(o);
    auto prj = ReadBedProject(truth, dir, "two");
    CGroundPoint& g = prj->m_vGroundPoints[0];
    // With its lists cut to one ray, the point cannot be intersected, so the call returns -1 and
    // the point stays unknown.
    CGroundPoint one = g;
    one.m_vStrips.resize(1);
    one.m_vPhotos.resize(1);
    one.m_vMeasurements.resize(1);
    EXPECT_EQ(prj->IntersectGroundPoint(&one), -1);
    EXPECT_TRUE(one.IsUnknown());
    CGroundPoint outside = g;
    // Measurement index 99 lies outside the photo's measurement list.
    outside.m_vMeasurements[1] = 99;
    EXPECT_EQ(prj->IntersectGroundPoint(&outside), -1);

    // Parallel rays: the second photo a copy of the first, the same pixel.
    CAerialPhoto* a = prj->GetPhoto(0, 0);
    CAerialPhoto* b = prj->GetPhoto(0, 1);
    const CImagePoint& ma = a->m_vMeasurements[std::size_t(g.m_vMeasurements[0])];
    b->m_vMeasurements[std::size_t(g.m_vMeasurements[1])].m_ptPixel = ma.m_ptPixel;
    // The second photo gets the first photo's orientation, shifted by 1e-9 in Xs, and the same
    // pixel, so the two rays are parallel.
    b->m_dXs = a->m_dXs + 1e-9;
    b->m_dYs = a->m_dYs, b->m_dZs = a->m_dZs, b->m_dOmega = a->m_dOmega, b->m_dPhi = a->m_dPhi, b->m_dKappa = a->m_dKappa;
    // The angles were changed directly, so the photo's matrices are rebuilt before any
    // intersection.
    ASSERT_EQ(b->UpdateMatrices(), 1);
    EXPECT_EQ(prj->IntersectGroundPoint(&g), INTERSECT_PARALLEL);
    EXPECT_TRUE(g.IsUnknown());
    // The rows and the right-hand side are filled with 7 as a sentinel. A parallel failure must
    // leave them untouched, because the point has no position to write rows from.
    double row0[30], row1[30], l[2] = {7.0, 7.0};
    std::fill(std::begin(row0), std::end(row0), 7.0);
    std::fill(std::begin(row1), std::end(row1), 7.0);
    double* rows[2] = {row0, row1};
    EXPECT_EQ(prj->AddObservation(a, 0, &ma, rows, l), INTERSECT_PARALLEL);
    EXPECT_EQ(row0[0], 7.0);
    EXPECT_EQ(l[0], 7.0);
}

TEST(BundleAdjust, SolutionAndResultFiles)
{
    Scratch dir;
    struct Case {
        std::vector<double> x;
        int nPhotos, nPass;
        const char* text;
    };
    // A zero is printed as "0", and every other value uses %f. In the first case, 1e-7 prints as
    // 0.000000, so only exact zeros get the short form. Each photo's six values go on one line,
    // followed by three values per pass point.
    const Case cases[] = {
        {{0.0, 1.5, -2.25, 0.0, 1e-7, 0.0}, 1, 0, "0, 1.500000, -2.250000, 0, 0.000000, 0.000000\n"},
        {{1, 2, 3, 4, 5, 6, 0.0, 0.5, 0.0}, 1, 1, "1.000000, 2.000000, 3.000000, 4.000000, 5.000000, 6.000000\n"
                                                  "0, 0.500000, 0.000000\n"},
    };
    CPhotoProject prj;
    for (const Case& c : cases) {
        const std::string path = dir.File("sol.txt");
        ASSERT_EQ(prj.WriteSolution(path.c_str(), c.nPhotos, c.nPass, c.x.data(), ","), 1);
        EXPECT_EQ(qvtest::ReadAllText(path), c.text);
    }
    // A path in a folder that does not exist cannot be opened, and the call returns -1.
    EXPECT_EQ(prj.WriteSolution(dir.File("no/such/folder.txt").c_str(), 0, 0, cases[0].x.data(), ","), -1);

    // The result of a project as read: control points, an empty line, pass
    // points of unknown position as the largest double.
    qvtest::CTestBedOptions bo;
    bo.m_nStrips = 1;
    bo.m_nPhotosPerStrip = 2;
    const CTestBed bed(bo);
    qvtest::CProjectOptions o;
    o.m_nControl = 1;
    o.m_dTerrainSpacing = 0.0;
    // One control point and one pass point. The pass point has not been intersected yet, so its
    // position is unknown.
    o.m_nMaxPassPoints = 1;
    auto p = ReadBedProject(bed.MakeProject(o), dir, "two");
    ASSERT_EQ(p->WriteResult(dir.File("res.txt").c_str(), nullptr), 1);
    std::string want;
    for (int i = 0; i < 2; ++i) {
        const CAerialPhoto& ph = *p->GetPhoto(0, i);
        want += "Strip: 0, PhotoName: " + ph.m_strImagePath + "\n";
        want += qv::FormatC("%f, %f, %f, %f, %f, %f\n\n", ph.m_dOmega, ph.m_dPhi, ph.m_dKappa, ph.m_dXs, ph.m_dYs,
                            ph.m_dZs);
    }
    // The control point comes first in the ground points and is followed by an empty line. The
    // unknown pass point is written as DBL_MAX three times, with no empty line after it.
    const CGroundPoint& c = p->m_vGroundPoints[0];
    want += qv::FormatC("%s: %f, %f, %f\n\n", c.m_szName, c.m_dX, c.m_dY, c.m_dZ);
    want += qv::FormatC("%s: %f, %f, %f\n", p->m_vGroundPoints[1].m_szName, DBL_MAX, DBL_MAX, DBL_MAX);
    EXPECT_EQ(qvtest::ReadAllText(dir.File("res.txt")), want);
}
