// Collinearity rows of a measurement and the forward intersection of a point
// seen in several photos (see Collinearity.h).

#include "photogrammetry/AerialPhoto.h"
#include "photogrammetry/Collinearity.h"

#include "numerics/Geometry.h"
#include "numerics/Matrix.h"
#include "platform/Interaction.h"

#include <cmath>
#include <vector>

namespace {

// A pivot of the intersection's normal equations this small against its
// diagonal means the rays do not fix the point (fewer than two directions).
constexpr double kSingularPivot = 1e-12;

// dX, dY, dZ and U, V, W of a ground point seen from a centre through R.
struct CCameraVector {
    // d is the ground point minus the projection centre.
    double d[3];
    // U, V, W are the rows of R applied to d.
    double U, V, W;
};

CCameraVector CameraVector(double** R, const double C[3], double X, double Y, double Z)
{
    CCameraVector c;
    c.d[0] = X - C[0];
    c.d[1] = Y - C[1];
    c.d[2] = Z - C[2];
    c.U = R[0][0] * c.d[0] + R[0][1] * c.d[1] + R[0][2] * c.d[2];
    c.V = R[1][0] * c.d[0] + R[1][1] * c.d[1] + R[1][2] * c.d[2];
    c.W = R[2][0] * c.d[0] + R[2][1] * c.d[1] + R[2][2] * c.d[2];
    return c;
}

} // namespace

int CAerialPhoto::CollinearityRows(const CBundleObservation* pObs, const double interior[3], const double exterior[6],
                                   double** R, double* A[2], double L[2], int photoCol, int pointCol)
{
    if (pObs == nullptr || interior == nullptr || exterior == nullptr || R == nullptr || A == nullptr
        || A[0] == nullptr || A[1] == nullptr || L == nullptr)
        return -1;
    const double f = interior[0], x0 = interior[1], y0 = interior[2];
    const double so = std::sin(exterior[0]), co = std::cos(exterior[0]);
    const double sp = std::sin(exterior[1]), cp = std::cos(exterior[1]);
    const double sk = std::sin(exterior[2]), ck = std::cos(exterior[2]);
    const CCameraVector v = CameraVector(R, exterior + 3, pObs->m_dGroundX, pObs->m_dGroundY, pObs->m_dGroundZ);
    // W is the divisor of both image coordinates, so zero is refused.
    if (v.W == 0.0)
        return -1;
    const double dX = v.d[0], dY = v.d[1], dZ = v.d[2];
    const double U = v.U, V = v.V, W = v.W;
    const double W2 = W * W;

    // Observed minus computed, where the computed coordinate is x0 - f U / W.
    L[0] = pObs->m_dX - x0 + f * U / W;
    L[1] = pObs->m_dY - y0 + f * V / W;

    // Derivatives of W, U, V with respect to omega and phi.
    const double Womega = R[2][1] * dZ - R[2][2] * dY;
    const double Uomega = R[0][1] * dZ - R[0][2] * dY;
    const double Vomega = R[1][1] * dZ - R[1][2] * dY;
    const double Wphi = cp * dX + so * sp * dY - co * sp * dZ;
    const double Uphi = ck * (-sp * dX + so * cp * dY - co * cp * dZ);
    const double Vphi = sk * (sp * dX - so * cp * dY + co * cp * dZ);

    double* ax = A[0];
    double* ay = A[1];
    const int c = photoCol;
    // These are the derivatives of x0 - f U / W, namely f (U W' - W U') / W^2, with the angle
    // derivatives above.
    ax[c] = f * (U * Womega - W * Uomega) / W2;
    ax[c + 1] = f * (U * Wphi - W * Uphi) / W2;
    // For kappa the derivatives collapse to -f V / W and f U / W.
    ax[c + 2] = -f * V / W;
    ay[c] = f * (V * Womega - W * Vomega) / W2;
    ay[c + 1] = f * (V * Wphi - W * Vphi) / W2;
    ay[c + 2] = f * U / W;
    for (int j = 0; j < 3; ++j) {
        // A centre coordinate j changes U by -R[0][j] and W by -R[2][j], which gives these
        // columns.
        ax[c + 3 + j] = -f * (U * R[2][j] - W * R[0][j]) / W2;
        ay[c + 3 + j] = -f * (V * R[2][j] - W * R[1][j]) / W2;
    }
    if (pObs->m_nKind == BUNDLE_PASS) {
        // A ground coordinate acts opposite to the centre coordinate.
        for (int j = 0; j < 3; ++j) {
            // Only pass measurements get point columns; control points add none, so their ground
            // coordinates stay fixed.
            ax[pointCol + j] = -ax[c + 3 + j];
            ay[pointCol + j] = -ay[c + 3 + j];
        }
    }
    return 1;
}

int CAerialPhoto::IntersectionRowsForPhoto(double x, double y, const double interior[3], const double exterior[6],
                                           double X, double Y, double Z, double** R, double* rows[2], double L[2])
{
    if (interior == nullptr || exterior == nullptr || R == nullptr || rows == nullptr || rows[0] == nullptr
        || rows[1] == nullptr || L == nullptr)
        return -1;
    const double f = interior[0], x0 = interior[1], y0 = interior[2];
    const CCameraVector v = CameraVector(R, exterior + 3, X, Y, Z);
    if (v.W == 0.0)
        return -1;
    const double W2 = v.W * v.W;
    for (int j = 0; j < 3; ++j) {
        // These rows are the derivatives with respect to the ground point, the negatives of the
        // centre columns in CollinearityRows.
        rows[0][j] = f * (v.U * R[2][j] - v.W * R[0][j]) / W2;
        rows[1][j] = f * (v.V * R[2][j] - v.W * R[1][j]) / W2;
    }
    L[0] = x - x0 + f * v.U / v.W;
    L[1] = y - y0 + f * v.V / v.W;
    return 1;
}

int CAerialPhoto::BuildIntersectionRows(const std::vector<CAerialPhoto*>& photos, const std::vector<CPoint2D>& points,
                                        const double XYZ[3], double** B, double* E)
{
    if (XYZ == nullptr || B == nullptr || E == nullptr || photos.size() != points.size())
        return -1;
    for (std::size_t i = 0; i < photos.size(); ++i) {
        const CAerialPhoto* p = photos[i];
        if (p == nullptr)
            return -1;
        const double interior[3] = {p->m_dFocal, p->m_dX0, p->m_dY0};
        const double exterior[6] = {p->m_dOmega, p->m_dPhi, p->m_dKappa, p->m_dXs, p->m_dYs, p->m_dZs};
        // Photo i fills rows 2i and 2i+1 of B and of E.
        double* rows[2] = {B[2 * i], B[2 * i + 1]};
        if (IntersectionRowsForPhoto(points[i].x, points[i].y, interior, exterior, XYZ[0], XYZ[1], XYZ[2],
                                     p->m_mRotation, rows, E + 2 * i)
            < 0)
            return -1;
    }
    return 1;
}

int CAerialPhoto::IntersectMultiRay(const std::vector<CAerialPhoto*>& photos, const std::vector<CPoint2D>& points,
                                    double XYZ[3])
{
    // Gauss-Newton from the given XYZ, for at most ten steps. Convergence means every step
    // component is at most 1e-6.
    constexpr int kMaxIterations = 10;
    constexpr double kTolerance = 1e-6;
    if (XYZ == nullptr || photos.size() < 2 || photos.size() != points.size())
        return MULTIRAY_FAILED;
    const int n = static_cast<int>(photos.size());
    double** B = AllocMatrix(2 * n, 3);
    double** N = AllocMatrix(3, 3);
    std::vector<double> E(static_cast<std::size_t>(2 * n));
    double P[3] = {XYZ[0], XYZ[1], XYZ[2]};
    int result = MULTIRAY_NOT_CONVERGED;
    // If either allocation failed the loop never runs, and the check after the loop reports
    // failure.
    for (int it = 0; B != nullptr && N != nullptr && it < kMaxIterations; ++it) {
        if (BuildIntersectionRows(photos, points, P, B, E.data()) < 0) {
            result = MULTIRAY_FAILED;
            break;
        }
        if (qv::TraceEnabled()) {
            qv::TraceText("\nB:\n");
            DumpRows(2 * n, 3, B, ",");
            qv::TraceText("\nE:\n");
            DumpRow(2 * n, E.data(), ",");
        }
        // Normal equations of B delta = E, refused when the rays leave a
        // direction of the point free.
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                N[i][j] = 0.0;
        double delta[3] = {0.0, 0.0, 0.0};
        for (int r = 0; r < 2 * n; ++r)
            for (int i = 0; i < 3; ++i) {
                for (int j = 0; j < 3; ++j)
                    N[i][j] += B[r][i] * B[r][j];
                delta[i] += B[r][i] * E[static_cast<std::size_t>(r)];
            }
        // A pivot at or below 1e-12 of its diagonal ends the iteration as failed.
        if (SolveCholeskyChecked(N, 3, delta, kSingularPivot) < 0) {
            result = MULTIRAY_FAILED;
            break;
        }
        if (qv::TraceEnabled()) {
            qv::TraceText("\ndeltaParam:\n");
            DumpRow(3, delta, ",");
        }
        bool bConverged = true;
        for (int k = 0; k < 3; ++k) {
            // The step is still added to the point even when it meets the tolerance.
            bConverged = bConverged && std::fabs(delta[k]) <= kTolerance;
            P[k] += delta[k];
        }
        if (!std::isfinite(P[0]) || !std::isfinite(P[1]) || !std::isfinite(P[2])) {
            result = MULTIRAY_FAILED;
            break;
        }
        if (bConverged) {
            result = MULTIRAY_OK;
            break;
        }
    }
    if (B == nullptr || N == nullptr)
        result = MULTIRAY_FAILED;
    FreeMatrix(B);
    FreeMatrix(N);
    // XYZ changes only on convergence; after ten steps without it, the result is
    // MULTIRAY_NOT_CONVERGED and XYZ keeps its start values.
    if (result == MULTIRAY_OK) {
        XYZ[0] = P[0];
        XYZ[1] = P[1];
        XYZ[2] = P[2];
    }
    return result;
}
