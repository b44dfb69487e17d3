// CCurve's construction and its least-squares polynomial fit.
#include "geometry/Curve.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "numerics/Matrix.h"

CCurve::CCurve() = default;

// The degree constructor sets the order to degree + 1 and kernel 4, the only kernel that Fit and
// BuildSystem accept.
CCurve::CCurve(int degree) : m_nSize(degree + 1), m_nDegree(degree), m_nKernel(4) {}

// The points are borrowed: the destructor frees the matrix and arrays but never m_pPts.
CCurve::CCurve(int n, CPoint2D* points) : m_nPts(n), m_pPts(points) {}

CCurve::~CCurve()
{
    FreeMatrix(m_ppA);
    delete[] m_pCoef;
    delete[] m_pB;
    delete[] m_pWrap;
}

int CCurve::BuildSystem()
{
    // Fewer points than coefficients cannot determine the fit, so the degree must be below the
    // point count.
    if (m_pPts == nullptr || m_nPts < 1 || m_nKernel != 4 || m_nDegree < 0 || m_nDegree >= m_nPts)
        return -1;
    const int order = m_nDegree + 1;
    m_nSize = order;
    FreeMatrix(m_ppA);
    delete[] m_pB;
    m_ppA = AllocMatrix(order, order);
    m_pB = new (std::nothrow) double[static_cast<std::size_t>(order)]();
    std::vector<double> s, t;
    try {
        // s holds sums of u^k for k from 0 to 2*degree and t sums of y*u^k; if allocation fails, s
        // is cleared and the call returns -2.
        s.assign(static_cast<std::size_t>(2 * order - 1), 0.0);
        t.assign(static_cast<std::size_t>(order), 0.0);
    } catch (const std::bad_alloc&) {
        s.clear();
    }
    if (m_ppA == nullptr || m_pB == nullptr || s.empty())
        return -2;

    // Abscissae centred on their mean and scaled by a power of two into
    // [-1, 1], so the normal equations keep their digits however far from 0
    // and however wide the data lie.
    double sum = 0.0;
    for (int i = 0; i < m_nPts; ++i)
        sum += m_pPts[i].x;
    m_dCentre = sum / m_nPts;
    double span = 0.0;
    for (int i = 0; i < m_nPts; ++i)
        span = std::max(span, std::fabs(m_pPts[i].x - m_dCentre));
    // frexp gives span = m * 2^e with m in [0.5, 1), so 2^e is at least span: span 5 gives e=3 and
    // a scale of 8. A zero or non-finite span keeps e=0 and a scale of 1. Dividing by a power of
    // two loses no bits.
    int e = 0;
    if (span > 0.0 && std::isfinite(span))
        std::frexp(span, &e);
    m_dSpan = std::ldexp(1.0, e);

    for (int i = 0; i < m_nPts; ++i) {
        const double u = (m_pPts[i].x - m_dCentre) / m_dSpan;
        const double y = m_pPts[i].y;
        double pk = 1.0;
        for (int k = 0; k < 2 * order - 1; ++k) {
            s[k] += pk;
            if (k < order)
                t[k] += pk * y;
            pk *= u;
        }
    }
    // These are the normal equations: A[r][c] is the sum of u^(r+c), read from s, and B[r] is the
    // sum of y*u^r.
    for (int r = 0; r < order; ++r) {
        for (int c = 0; c < order; ++c)
            m_ppA[r][c] = s[r + c];
        m_pB[r] = t[r];
    }
    return 1;
}

int CCurve::Fit(int n, CPoint2D* points, int kernel)
{
    delete[] m_pCoef;
    m_pCoef = nullptr;
    // Fit needs at least 3 points.
    if (n < 3 || points == nullptr)
        return -1;
    m_nPts = n;
    m_pPts = points;
    m_nKernel = kernel;
    if (kernel != 4 || m_nDegree < 0)
        return -1;

    // Fewer distinct abscissae than coefficients leave the fit undetermined.
    const int order = m_nDegree + 1;
    try {
        std::vector<double> xs(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i)
            xs[i] = points[i].x;
        std::sort(xs.begin(), xs.end());
        // Distinct abscissae are counted after sorting: x = 1, 1, 2 gives 2, too few for a
        // quadratic of order 3.
        if (std::unique(xs.begin(), xs.end()) - xs.begin() < order)
            return -1;
    } catch (const std::bad_alloc&) {
        return -2;
    }

    int rc = BuildSystem();
    if (rc < 0)
        return rc;
    // The solution is read back from m_pB, which SolveLU was given as the right-hand side.
    rc = SolveLU(m_ppA, order, m_pB);
    if (rc < 0)
        return rc;

    // Coefficients in u = (x - centre) / span, then in x by expanding
    // sum c_k ((x - centre) / span)^k from the highest power down.
    std::vector<double> q(static_cast<std::size_t>(order), 0.0);
    double scale = 1.0;
    std::vector<double> b(static_cast<std::size_t>(order));
    // This undoes the scaling: c_k u^k equals (c_k / span^k)(x - centre)^k.
    for (int k = 0; k < order; ++k) {
        b[k] = m_pB[k] / scale;   // coefficient of (x - centre)^k
        scale *= m_dSpan;
    }
    int deg = 0;
    q[0] = b[order - 1];
    // Horner expansion into powers of x. For order 2 with b = (b0, b1), q is first (b1), then (b0
    // - centre*b1, b1).
    for (int k = order - 2; k >= 0; --k) {
        // q := q (x - centre) + b[k]
        ++deg;
        q[deg] = q[deg - 1];
        for (int j = deg - 1; j >= 1; --j)
            q[j] = q[j - 1] - m_dCentre * q[j];
        q[0] = b[k] - m_dCentre * q[0];
    }
    for (double v : q)
        if (!std::isfinite(v))
            return -1;
    // Coefficients are stored only once all are finite, so a failed fit leaves none and Evaluate
    // returns 0.
    m_pCoef = new (std::nothrow) double[static_cast<std::size_t>(order)];
    if (m_pCoef == nullptr)
        return -2;
    std::copy(q.begin(), q.end(), m_pCoef);
    return rc;
}

double CCurve::Evaluate(const CPoint2D* p) const
{
    if (m_pCoef == nullptr || p == nullptr || m_nSize < 1)
        return 0.0;
    // Horner evaluation: c0 + x(c1 + x(c2 + ...)).
    double y = m_pCoef[m_nSize - 1];
    for (int k = m_nSize - 2; k >= 0; --k)
        y = y * p->x + m_pCoef[k];
    return y;
}

int CCurve::EvaluatePoints(int n, const CPoint2D* points) const
{
    // Each value is computed and discarded; nothing is stored.
    for (int i = 0; points != nullptr && i < n; ++i)
        static_cast<void>(Evaluate(points + i));
    return 1;
}

int CCurve::EvaluatePolynomial(int n, CPoint2D* points) const
{
    if (m_pCoef == nullptr || m_nSize < 1 || points == nullptr)
        return -1;
    for (int i = 0; i < n; ++i)
        points[i].y = Evaluate(points + i);
    return 1;
}

int CCurve::EvaluatePolynomialAt(CPoint2D* p) const { return EvaluatePolynomial(1, p); }

int CCurve::EvaluateQuadratic(int n, CPoint2D* points) const
{
    if (m_pCoef == nullptr || m_nSize < 1 || points == nullptr)
        return -1;
    // Only the first three coefficients are used: higher ones are ignored and missing ones count
    // as 0.
    const double c0 = m_pCoef[0], c1 = m_nSize > 1 ? m_pCoef[1] : 0.0, c2 = m_nSize > 2 ? m_pCoef[2] : 0.0;
    for (int i = 0; i < n; ++i)
        points[i].y = c0 + c1 * points[i].x + c2 * points[i].x * points[i].x;
    return 1;
}
