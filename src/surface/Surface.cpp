#include "surface/Surface.h"

#include "numerics/Matrix.h"
#include "platform/CLocale.h"
#include "platform/Interaction.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>

namespace {

enum Kernel { kLinear = 0, kThinPlate = 1, kMultiquadric = 2, kGaussian = 3 };

// What LUDecompose puts in place of an exactly zero pivot.
constexpr double kZeroPivot = 1e-20;

// The most points EvaluateGrid appends.
constexpr double kMaxGridPoints = 1e9;

// The kernels at squared horizontal distance r2 (not 0), shape c.
double PhiLinear(double r2, double) { return std::sqrt(r2); }
double PhiThinPlate(double r2, double) { return r2 / 2.0 * std::log10(r2); }
double PhiMultiquadric(double r2, double c) { return std::sqrt(r2 + c * c); }
double PhiGaussian(double r2, double c) { return std::exp(-c * c * r2); }

} // namespace

CRbfSurface::CRbfSurface()
    : m_nPoints(0), m_ppA(nullptr), m_nTerms(5), m_nDegree(2), m_nKernel(3), m_dShape(1.0)
{
}

CRbfSurface::~CRbfSurface()
{
    FreeSystem();
}

void CRbfSurface::FreeSystem()
{
    FreeMatrix(m_ppA);
    m_ppA = nullptr;
}

int CRbfSurface::Fit(int n, CPoint3D* pts, int kernel, double lambda, double c)
{
    // Taken over in every case.
    std::unique_ptr<CPoint3D[]> owned(pts);
    std::vector<CPoint3D> v;
    if (owned && n > 0) {
        try {
            v.assign(owned.get(), owned.get() + n);
        } catch (const std::bad_alloc&) {
            m_bFitted = false;
            return -2;
        }
    }
    return Fit(std::move(v), kernel, lambda, c);
}

int CRbfSurface::Fit(std::vector<CPoint3D> pts, int kernel, double lambda, double c)
{
    m_bFitted = false;
    m_pPoints = std::move(pts);
    m_nPoints = static_cast<int>(std::min<std::size_t>(m_pPoints.size(), INT32_MAX));
    m_pWeights.clear();
    if (m_nPoints < 3)
        return -1;
    if (m_nPoints > kMaxPoints) {
        qv::AfxMessageBox(qv::FormatC("Surface fitting: %d points are too many for one surface; at most %d can be fitted.",
                                      m_nPoints, kMaxPoints),
                          qv::MB_ICONEXCLAMATION);
        return -2;
    }
    m_nKernel = kernel;
    m_dShape = c;
    if (kernel == kThinPlate) {
        m_nDegree = 2;
    } else {
        m_nDegree = 0;
        m_nTerms = 0;
    }
    const int built = BuildSystem(lambda);
    if (built < 0)
        return built;
    return Solve();
}

int CRbfSurface::BuildSystem(double lambda)
{
    if (m_nPoints < 1 || m_pPoints.size() < std::size_t(m_nPoints))
        return -1;
    if (m_nKernel < kLinear || m_nKernel > kGaussian)
        return -1;
    FreeSystem();
    m_nTerms = m_nDegree >= 1 ? 2 * m_nDegree + 1 : 0;
    const int n = m_nPoints, m = m_nTerms;
    const std::int64_t size = std::int64_t(n) + m;
    if (size > INT32_MAX)
        return -2;
    const int N = int(size);
    m_ppA = AllocMatrix(N, N);
    try {
        m_pRhs.assign(std::size_t(N), 0.0);
    } catch (const std::bad_alloc&) {
        FreeSystem();
        return -2;
    }
    if (!m_ppA)
        return -2;
    int filled = -1;
    switch (m_nKernel) {
    case kLinear: filled = FillLinear(); break;
    case kThinPlate: filled = FillThinPlate(); break;
    case kMultiquadric: filled = FillMultiquadric(); break;
    case kGaussian: filled = FillGaussian(); break;
    default: break;
    }
    if (filled < 0) {
        FreeSystem();
        return -1;
    }
    for (int i = 0; i < n; ++i)
        m_pRhs[std::size_t(i)] = m_pPoints[std::size_t(i)].z;
    // Smoothing weighs the kernel part only: the polynomial rows are the
    // side conditions of the kernel weights, and loading them would pull
    // the surface towards height 0, so that a plane far from it (any real
    // terrain) would no longer be reproduced.
    if (lambda != 0.0)
        for (int k = 0; k < n; ++k)
            m_ppA[k][k] += n * lambda;
    return 1;
}

double CRbfSurface::Kernel(double r2) const
{
    switch (m_nKernel) {
    case kLinear: return PhiLinear(r2, m_dShape);
    case kThinPlate: return PhiThinPlate(r2, m_dShape);
    case kMultiquadric: return PhiMultiquadric(r2, m_dShape);
    case kGaussian: return PhiGaussian(r2, m_dShape);
    default: return 0.0;
    }
}

int CRbfSurface::FillKernel(double (*phi)(double, double), double diagonal)
{
    const double c = m_dShape;
    const int n = m_nPoints;
    for (int i = 0; i < n; ++i) {
        const CPoint3D& p = m_pPoints[std::size_t(i)];
        m_ppA[i][i] = diagonal;
        for (int j = i + 1; j < n; ++j) {
            const CPoint3D& q = m_pPoints[std::size_t(j)];
            const double dx = p.x - q.x, dy = p.y - q.y;
            const double r2 = dx * dx + dy * dy;
            if (r2 == 0.0)
                return -1;
            m_ppA[i][j] = m_ppA[j][i] = phi(r2, c);
        }
    }
    return 1;
}

int CRbfSurface::FillLinear()
{
    return FillKernel(PhiLinear, 0.0);
}

int CRbfSurface::FillThinPlate()
{
    if (FillKernel(PhiThinPlate, 0.0) < 0)
        return -1;
    const int n = m_nPoints, m = m_nTerms;
    if (m > 1) {
        for (int i = 0; i < n; ++i) {
            const CPoint3D& p = m_pPoints[std::size_t(i)];
            m_ppA[i][n] = m_ppA[n][i] = 1.0;
            m_ppA[i][n + 1] = m_ppA[n + 1][i] = p.x;
            m_ppA[i][n + 2] = m_ppA[n + 2][i] = p.y;
            if (m > 3) {
                m_ppA[i][n + 3] = m_ppA[n + 3][i] = p.x * p.x;
                m_ppA[i][n + 4] = m_ppA[n + 4][i] = p.y * p.y;
            }
        }
    }
    return 1;
}

int CRbfSurface::FillMultiquadric()
{
    return FillKernel(PhiMultiquadric, std::fabs(m_dShape));
}

int CRbfSurface::FillGaussian()
{
    return FillKernel(PhiGaussian, 1.0);
}

bool CRbfSurface::PolynomialUnisolvent() const
{
    // The columns 1, x, y (, x^2, y^2) over the points must be independent,
    // or the system is singular whatever the kernel block. Judged in a basis
    // centred on the points and scaled to their spread, which spans the
    // same columns: far from the origin (map coordinates) the plain powers
    // are nearly parallel although the fit is sound.
    const int n = m_nPoints, m = m_nTerms;
    if (m < 1)
        return true;
    if (n < m)
        return false;
    double cx = 0.0, cy = 0.0;
    for (int i = 0; i < n; ++i) {
        cx += m_pPoints[std::size_t(i)].x;
        cy += m_pPoints[std::size_t(i)].y;
    }
    cx /= n;
    cy /= n;
    double spread = 0.0;
    for (int i = 0; i < n; ++i)
        spread = std::max({spread, std::fabs(m_pPoints[std::size_t(i)].x - cx), std::fabs(m_pPoints[std::size_t(i)].y - cy)});
    if (!(spread > 0.0))
        return false;
    std::vector<std::vector<double>> cols;
    try {
        cols.assign(static_cast<std::size_t>(m), std::vector<double>(static_cast<std::size_t>(n)));
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (int i = 0; i < n; ++i) {
        const double u = (m_pPoints[std::size_t(i)].x - cx) / spread, v = (m_pPoints[std::size_t(i)].y - cy) / spread;
        const double terms[5] = {1.0, u, v, u * u, v * v};
        for (int k = 0; k < m; ++k)
            cols[std::size_t(k)][std::size_t(i)] = terms[k];
    }
    // Modified Gram-Schmidt: a column that all but vanishes against the
    // earlier ones is dependent on them.
    for (int k = 0; k < m; ++k) {
        std::vector<double>& c = cols[std::size_t(k)];
        double before = 0.0;
        for (double x : c)
            before += x * x;
        for (int j = 0; j < k; ++j) {
            const std::vector<double>& q = cols[std::size_t(j)];
            double dot = 0.0;
            for (int i = 0; i < n; ++i)
                dot += q[std::size_t(i)] * c[std::size_t(i)];
            for (int i = 0; i < n; ++i)
                c[std::size_t(i)] -= dot * q[std::size_t(i)];
        }
        double after = 0.0;
        for (double x : c)
            after += x * x;
        if (!(after > 1e-20 * before))
            return false;
        const double norm = std::sqrt(after);
        for (double& x : c)
            x /= norm;
    }
    return true;
}

int CRbfSurface::Solve()
{
    const int N = m_nPoints + m_nTerms;
    if (!PolynomialUnisolvent())
        return -1;
    std::vector<int> indx;
    try {
        indx.resize(std::size_t(N));
        m_pWeights = m_pRhs;
    } catch (const std::bad_alloc&) {
        return -2;
    }
    double d = 1.0;
    if (LUDecompose(m_ppA, N, indx.data(), &d) < 0) {
        m_pWeights.clear();
        return -1;
    }
    // The decomposition goes on past an exactly zero pivot with this
    // stand-in: the system is singular and its solution is not taken.
    for (int j = 0; j < N; ++j) {
        if (m_ppA[j][j] == kZeroPivot) {
            m_pWeights.clear();
            return -1;
        }
    }
    LUBackSubstitute(m_ppA, N, indx.data(), m_pWeights.data());
    for (double w : m_pWeights) {
        if (!std::isfinite(w)) {
            m_pWeights.clear();
            return -1;
        }
    }
    m_bFitted = true;
    return 1;
}

int CRbfSurface::Evaluate(CPoint3D* p) const
{
    if (!p || !m_bFitted)
        return -1;
    const int n = m_nPoints, m = m_nTerms;
    double value = 0.0;
    for (int i = 0; i < n; ++i) {
        const CPoint3D& q = m_pPoints[std::size_t(i)];
        const double dx = p->x - q.x, dy = p->y - q.y;
        const double r2 = dx * dx + dy * dy;
        // The thin plate's kernel vanishes at distance 0 (its log would not).
        if (r2 == 0.0 && m_nKernel == kThinPlate)
            continue;
        value += m_pWeights[std::size_t(i)] * Kernel(r2);
    }
    if (m > 0) {
        value += m_pWeights[std::size_t(n)];
        double px = 1.0, py = 1.0;
        for (int k = 1; k <= m / 2; ++k) {
            px *= p->x;
            py *= p->y;
            value += m_pWeights[std::size_t(n + 2 * k - 1)] * px + m_pWeights[std::size_t(n + 2 * k)] * py;
        }
    }
    p->z = value;
    return 1;
}

int CRbfSurface::EvaluatePoints(int n, CPoint3D* pts) const
{
    if (!m_bFitted || (n > 0 && !pts))
        return -1;
    for (int i = 0; i < n; ++i)
        Evaluate(&pts[i]);
    return 1;
}

int CRbfSurface::EvaluateGrid(const double ext[4], double dx, double dy, std::vector<CPoint3D>* out) const
{
    if (!m_bFitted || !out || !ext)
        return -1;
    if (!(dx > 0.0) || !(dy > 0.0) || !std::isfinite(dx) || !std::isfinite(dy)) {
        qv::AfxMessageBox(qv::FormatC("EvaluateGrid: the steps %g, %g are not positive numbers!", dx, dy),
                          qv::MB_ICONEXCLAMATION);
        return -1;
    }
    const double nx = std::trunc((ext[2] - ext[0]) / dx), ny = std::trunc((ext[3] - ext[1]) / dy);
    if (!(nx * ny <= kMaxGridPoints) || !std::isfinite(nx) || !std::isfinite(ny)) {
        qv::AfxMessageBox(qv::FormatC("EvaluateGrid: a grid of %g x %g points is too large!", nx, ny),
                          qv::MB_ICONEXCLAMATION);
        return -1;
    }
    const std::int64_t cols = nx > 0.0 ? std::int64_t(nx) : 0, rows = ny > 0.0 ? std::int64_t(ny) : 0;
    try {
        out->reserve(out->size() + std::size_t(cols * rows));
        for (std::int64_t i = 0; i < cols; ++i) {
            const double x = ext[0] + double(i) * dx;
            for (std::int64_t j = 0; j < rows; ++j) {
                CPoint3D p(x, ext[1] + double(j) * dy, 0.0);
                Evaluate(&p);
                out->push_back(p);
            }
        }
    } catch (const std::bad_alloc&) {
        return -1;
    }
    return 1;
}
