/*
 * Implements the arithmetic declared for CGeomPoint and CGeomVector, with four file-local
 * templates doing the shared work: InitFrom fills coordinates from an array, Scaled and Divided
 * apply a scalar, Combine adds or subtracts coordinate-wise, and WeightedSum forms
 * coefficient-weighted sums. InitFrom and SetDim zero the coordinates beyond the dimension, which
 * is what lets every operation run over all three coordinates whatever the dimension. Results are
 * new objects built from a default point, so their m_nErr starts clear unless the function sets
 * it.
 */
#include "numerics/GeomPoint.h"

#include <algorithm>
#include <cmath>
#include <istream>
#include <ostream>

namespace {

template <typename T>
void InitFrom(CGeomPoint& p, int n, const T a[])
{
    // The dimension is stored even when it is out of range, so a failed construction reports
    // GetDim() as the bad n, with error 1.
    p.m_nDim = n;
    p.m_nErr = GEOM_ERR_NONE;
    p.x = p.y = p.z = 0.0;
    // Falling through from the highest coordinate down fills exactly the first n values; for n =
    // 2, y = a[1] and then x = a[0], while z keeps its zero.
    switch (n) {
    case 3: p.z = static_cast<double>(a[2]); [[fallthrough]];
    case 2: p.y = static_cast<double>(a[1]); [[fallthrough]];
    case 1: p.x = static_cast<double>(a[0]); break;
    default: p.m_nErr = GEOM_ERR_DIM; break;
    }
}

// The result takes the operand's dimension and starts with no error, since R is default-built.
template <typename R>
R Scaled(const CGeomPoint& p, double c)
{
    R r;
    r.m_nDim = p.m_nDim;
    r.x = p.x * c;
    r.y = p.y * c;
    r.z = p.z * c;
    return r;
}

template <typename R>
R Divided(const CGeomPoint& p, double c)
{
    R r;
    r.m_nDim = p.m_nDim;
    r.x = p.x / c;
    r.y = p.y / c;
    r.z = p.z / c;
    return r;
}

// The result has the larger of the two dimensions, so a 2-D point minus a 3-D point gives a 3-D
// vector.
template <typename R>
R Combine(const CGeomPoint& a, const CGeomPoint& b, double sign)
{
    R r;
    r.m_nDim = std::max(a.m_nDim, b.m_nDim);
    r.x = a.x + sign * b.x;
    r.y = a.y + sign * b.y;
    r.z = a.z + sign * b.z;
    return r;
}

// Coefficients are summed in their own type C, so integer coefficients are checked exactly and
// double ones in floating point.
template <typename R, typename C, typename P>
R WeightedSum(int n, const C c[], const P p[], bool& bSumIsOne)
{
    R r;
    // Cleared so that the result takes the largest dimension among the inputs rather than the
    // default 3.
    r.m_nDim = 0;
    C total = 0;
    for (int i = 0; i < n; ++i) {
        const double ci = static_cast<double>(c[i]);
        r.m_nDim = std::max(r.m_nDim, p[i].m_nDim);
        r.x += ci * p[i].x;
        r.y += ci * p[i].y;
        r.z += ci * p[i].z;
        total += c[i];
    }
    // With no inputs the sum is the zero vector at the default dimension 3.
    if (n <= 0)
        r.m_nDim = 3;
    // The test is exact: ten coefficients of 0.1 add up to slightly less than 1 in double and fail
    // it.
    bSumIsOne = (total == static_cast<C>(1));
    return r;
}

} // namespace

CGeomPoint::CGeomPoint(int n, const int a[]) { InitFrom(*this, n, a); }
CGeomPoint::CGeomPoint(int n, const double a[]) { InitFrom(*this, n, a); }

// Falling through clears the coordinates above n: n = 1 zeroes y and z, n = 2 zeroes z. Returns n,
// or GEOM_ERR_DIM with the error recorded and the point unchanged.
int CGeomPoint::SetDim(int n)
{
    switch (n) {
    case 1: y = 0.0; [[fallthrough]];
    case 2: z = 0.0; [[fallthrough]];
    case 3: m_nDim = n; return n;
    default: m_nErr = GEOM_ERR_DIM; return GEOM_ERR_DIM;
    }
}

// Points of different dimension never compare equal; within one dimension only the coordinates in
// use are compared.
bool CGeomPoint::operator==(const CGeomPoint& q) const
{
    if (m_nDim != q.m_nDim)
        return false;
    switch (m_nDim) {
    case 1: return x == q.x;
    case 2: return x == q.x && y == q.y;
    // Dimension 3 and any invalid dimension compare all three coordinates.
    default: return x == q.x && y == q.y && z == q.z;
    }
}

CGeomVector CGeomPoint::operator-(const CGeomPoint& q) const { return Combine<CGeomVector>(*this, q, -1.0); }
CGeomPoint CGeomPoint::operator+(const CGeomVector& v) const { return Combine<CGeomPoint>(*this, v, 1.0); }
CGeomPoint CGeomPoint::operator-(const CGeomVector& v) const { return Combine<CGeomPoint>(*this, v, -1.0); }

CGeomPoint& CGeomPoint::operator+=(const CGeomVector& v)
{
    x += v.x;
    y += v.y;
    z += v.z;
    m_nDim = std::max(m_nDim, v.m_nDim);
    return *this;
}

CGeomPoint& CGeomPoint::operator-=(const CGeomVector& v)
{
    x -= v.x;
    y -= v.y;
    z -= v.z;
    m_nDim = std::max(m_nDim, v.m_nDim);
    return *this;
}

CGeomPoint CGeomPoint::AffineSum(int n, const int c[], const CGeomPoint p[])
{
    bool bOne = false;
    CGeomPoint r = WeightedSum<CGeomPoint>(n, c, p, bOne);
    // The weighted sum is still returned; only its error is set.
    if (!bOne)
        r.m_nErr = GEOM_ERR_SUM;
    return r;
}

CGeomPoint CGeomPoint::AffineSum(int n, const double c[], const CGeomPoint p[])
{
    bool bOne = false;
    CGeomPoint r = WeightedSum<CGeomPoint>(n, c, p, bOne);
    if (!bOne)
        r.m_nErr = GEOM_ERR_SUM;
    return r;
}

double CGeomPoint::DistanceSq(const CGeomPoint& q) const
{
    const double dx = x - q.x, dy = y - q.y, dz = z - q.z;
    return dx * dx + dy * dy + dz * dz;
}

double CGeomPoint::Distance(const CGeomPoint& q) const { return std::sqrt(DistanceSq(q)); }

double CGeomPoint::DotPoints(const CGeomPoint& q) const { return x * q.x + y * q.y + z * q.z; }

// Twice the signed area of the triangle (this, p1, p2): for this = (0, 1) and the line (0, 0) ->
// (1, 0) it gives 0 * (-1) - 1 * (-1) = 1, left. The value is computed even when the dimension
// error is set.
double CGeomPoint::IsLeft(const CGeomPoint& p1, const CGeomPoint& p2)
{
    if (m_nDim != 2 || p1.m_nDim != 2 || p2.m_nDim != 2)
        m_nErr = GEOM_ERR_DIM;
    return (p1.x - x) * (p2.y - y) - (p2.x - x) * (p1.y - y);
}

const char* CGeomPoint::ErrorText() const
{
    switch (m_nErr) {
    case GEOM_ERR_NONE: return "no error";
    case GEOM_ERR_DIM: return "error: invalid dimension for operation";
    case GEOM_ERR_SUM: return "error: Point sum is not affine";
    default: return "error: unknown err value";
    }
}

CGeomVector CGeomVector::operator-() const
{
    CGeomVector r;
    r.m_nDim = m_nDim;
    r.x = -x;
    r.y = -y;
    r.z = -z;
    return r;
}

// Rotates a quarter turn counterclockwise in the plane: (1, 2) becomes (-2, 1). The error goes on
// this vector, not on the result.
CGeomVector CGeomVector::Perp()
{
    if (m_nDim != 2)
        m_nErr = GEOM_ERR_DIM;
    CGeomVector r;
    r.m_nDim = m_nDim;
    r.x = -y;
    r.y = x;
    // z is carried over unchanged rather than rotated.
    r.z = z;
    return r;
}

CGeomVector CGeomVector::operator+(const CGeomVector& w) const { return Combine<CGeomVector>(*this, w, 1.0); }
CGeomVector CGeomVector::operator-(const CGeomVector& w) const { return Combine<CGeomVector>(*this, w, -1.0); }

double CGeomVector::Dot(const CGeomVector& w) const { return x * w.x + y * w.y + z * w.z; }

// The z component of the three-dimensional cross product; positive when w lies counterclockwise
// from this vector.
double CGeomVector::Cross2D(const CGeomVector& w)
{
    if (m_nDim != 2)
        m_nErr = GEOM_ERR_DIM;
    return x * w.y - y * w.x;
}

// Always three-dimensional, whatever the operands' dimensions.
CGeomVector CGeomVector::Cross3D(const CGeomVector& w) const
{
    CGeomVector r;
    r.m_nDim = 3;
    r.x = y * w.z - z * w.y;
    r.y = z * w.x - x * w.z;
    r.z = x * w.y - y * w.x;
    return r;
}

// Scaling leaves the dimension as it is.
CGeomVector& CGeomVector::operator*=(double c)
{
    x *= c;
    y *= c;
    z *= c;
    return *this;
}

CGeomVector& CGeomVector::operator/=(double c)
{
    x /= c;
    y /= c;
    z /= c;
    return *this;
}

CGeomVector& CGeomVector::operator+=(const CGeomVector& w)
{
    // The base operator adds the coordinates and takes the larger dimension.
    CGeomPoint::operator+=(w);
    return *this;
}

CGeomVector& CGeomVector::operator-=(const CGeomVector& w)
{
    CGeomPoint::operator-=(w);
    return *this;
}

// Computed into a temporary first because Cross3D reads x, y and z, which are overwritten
// afterwards.
CGeomVector& CGeomVector::operator^=(const CGeomVector& w)
{
    const CGeomVector r = Cross3D(w);
    x = r.x;
    y = r.y;
    z = r.z;
    m_nDim = 3;
    return *this;
}

void CGeomVector::Normalize()
{
    // The length is taken over all three coordinates, and the dimension is left as it is.
    const double len = std::sqrt(x * x + y * y + z * z);
    if (len == 0.0)
        return;
    x /= len;
    y /= len;
    z /= len;
}

CGeomVector CGeomVector::Sum(int n, const int c[], const CGeomVector v[])
{
    bool bOne = false;
    // The coefficient-sum check is dropped: vector sums need no affine weights, so no error is
    // set.
    return WeightedSum<CGeomVector>(n, c, v, bOne);
}

CGeomVector CGeomVector::Sum(int n, const double c[], const CGeomVector v[])
{
    bool bOne = false;
    return WeightedSum<CGeomVector>(n, c, v, bOne);
}

// The result keeps the default dimension 3 and no error, whatever the operands' dimensions.
CGeomPoint operator+(const CGeomPoint& p, const CGeomPoint& q)
{
    CGeomPoint r;
    r.x = p.x + q.x;
    r.y = p.y + q.y;
    r.z = p.z + q.z;
    return r;
}

CGeomPoint operator*(int c, const CGeomPoint& p) { return Scaled<CGeomPoint>(p, c); }
CGeomPoint operator*(double c, const CGeomPoint& p) { return Scaled<CGeomPoint>(p, c); }
CGeomPoint operator*(const CGeomPoint& p, int c) { return Scaled<CGeomPoint>(p, c); }
CGeomPoint operator*(const CGeomPoint& p, double c) { return Scaled<CGeomPoint>(p, c); }
CGeomPoint operator/(const CGeomPoint& p, int c) { return Divided<CGeomPoint>(p, c); }
CGeomPoint operator/(const CGeomPoint& p, double c) { return Divided<CGeomPoint>(p, c); }

CGeomVector operator*(int c, const CGeomVector& v) { return Scaled<CGeomVector>(v, c); }
CGeomVector operator*(double c, const CGeomVector& v) { return Scaled<CGeomVector>(v, c); }
CGeomVector operator*(const CGeomVector& v, int c) { return Scaled<CGeomVector>(v, c); }
CGeomVector operator*(const CGeomVector& v, double c) { return Scaled<CGeomVector>(v, c); }
CGeomVector operator/(const CGeomVector& v, int c) { return Divided<CGeomVector>(v, c); }
CGeomVector operator/(const CGeomVector& v, double c) { return Divided<CGeomVector>(v, c); }

std::istream& operator>>(std::istream& is, CGeomPoint& p)
{
    char c = 0;
    double dx = 0.0, dy = 0.0, dz = 0.0;
    is >> c >> dx >> c;
    if (!is)
        return is;
    int nDim = 1;
    // The character is not checked to be a comma, so any single non-')' separator, such as
    // "(1;2)", is taken as one.
    if (c != ')') {
        is >> dy >> c;
        nDim = 2;
        // After "(x, y" a further non-')' character means a z coordinate follows.
        if (is && c != ')') {
            is >> dz >> c;
            nDim = 3;
        }
    }
    // On any read failure p keeps its old value; it is only written once the whole point has been
    // read.
    if (!is)
        return is;
    p.x = dx;
    p.y = dy;
    p.z = dz;
    p.m_nDim = nDim;
    return is;
}

std::ostream& operator<<(std::ostream& os, const CGeomPoint& p)
{
    switch (p.m_nDim) {
    case 1: os << "(" << p.x << ")"; break;
    case 2: os << "(" << p.x << ", " << p.y << ")"; break;
    case 3: os << "(" << p.x << ", " << p.y << ", " << p.z << ")"; break;
    // An invalid dimension is written as an error text in place of coordinates.
    default: os << "Error: P.dim = " << p.m_nDim; break;
    }
    return os;
}
