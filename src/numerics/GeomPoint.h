// Dimension-aware points, vectors and segments used by the vector-geometry
// code. Errors are recorded in m_nErr of the object concerned; operations
// always return a value and never copy errors from their operands.
#pragma once

#include <iosfwd>

#include "numerics/Points.h"

class CGeomVector;

// m_nErr values.
enum GeomError {
    GEOM_ERR_NONE = 0,
    GEOM_ERR_DIM = 1,        // invalid dimension for the operation
    GEOM_ERR_SUM = 2,        // point sum is not affine
};

class CGeomPoint {
public:
    int m_nDim = 3;
    int m_nErr = 0;
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;

    CGeomPoint() = default;
    CGeomPoint(int n, const int a[]);
    CGeomPoint(int n, const double a[]);
    CGeomPoint(const CGeomPoint&) = default;
    CGeomPoint& operator=(const CGeomPoint&) = default;
    virtual ~CGeomPoint() = default;

    int GetDim() const { return m_nDim; }
    int SetDim(int n);

    bool operator==(const CGeomPoint& q) const;
    bool operator!=(const CGeomPoint& q) const { return !(*this == q); }

    CGeomVector operator-(const CGeomPoint& q) const;
    CGeomPoint operator+(const CGeomVector& v) const;
    CGeomPoint operator-(const CGeomVector& v) const;
    CGeomPoint& operator+=(const CGeomVector& v);
    CGeomPoint& operator-=(const CGeomVector& v);

    // Sum of c[i] * p[i]; the result carries error 2 when the coefficients
    // do not add up to exactly 1.
    static CGeomPoint AffineSum(int n, const int c[], const CGeomPoint p[]);
    static CGeomPoint AffineSum(int n, const double c[], const CGeomPoint p[]);

    // Over all three coordinates, whatever the dimensions.
    double Distance(const CGeomPoint& q) const;
    double DistanceSq(const CGeomPoint& q) const;
    double DotPoints(const CGeomPoint& q) const;

    // > 0 when this point lies left of the line p1 -> p2, < 0 right, 0 on
    // it. Sets error 1 here unless all three points are two-dimensional.
    double IsLeft(const CGeomPoint& p1, const CGeomPoint& p2);

    const char* ErrorText() const;
};

class CGeomVector : public CGeomPoint {
public:
    CGeomVector() = default;
    CGeomVector(int n, const int a[]) : CGeomPoint(n, a) {}
    CGeomVector(int n, const double a[]) : CGeomPoint(n, a) {}
    CGeomVector(const CGeomVector&) = default;
    CGeomVector& operator=(const CGeomVector&) = default;
    ~CGeomVector() override = default;

    CGeomVector operator-() const;
    // (-y, x, z); sets error 1 here unless the vector is two-dimensional.
    CGeomVector Perp();

    CGeomVector operator+(const CGeomVector& w) const;
    CGeomVector operator-(const CGeomVector& w) const;

    double Dot(const CGeomVector& w) const;
    // Sets error 1 here unless the vector is two-dimensional.
    double Cross2D(const CGeomVector& w);
    CGeomVector Cross3D(const CGeomVector& w) const;

    CGeomVector& operator*=(double c);
    CGeomVector& operator/=(double c);
    CGeomVector& operator+=(const CGeomVector& w);
    CGeomVector& operator-=(const CGeomVector& w);
    CGeomVector& operator^=(const CGeomVector& w);

    // Unit length; a zero vector is left unchanged.
    void Normalize();

    static CGeomVector Sum(int n, const int c[], const CGeomVector v[]);
    static CGeomVector Sum(int n, const double c[], const CGeomVector v[]);
};

// Coordinate sum of two points as a three-dimensional point (an input to
// affine sums), with no error bookkeeping.
CGeomPoint operator+(const CGeomPoint& p, const CGeomPoint& q);

CGeomPoint operator*(int c, const CGeomPoint& p);
CGeomPoint operator*(double c, const CGeomPoint& p);
CGeomPoint operator*(const CGeomPoint& p, int c);
CGeomPoint operator*(const CGeomPoint& p, double c);
CGeomPoint operator/(const CGeomPoint& p, int c);
CGeomPoint operator/(const CGeomPoint& p, double c);

CGeomVector operator*(int c, const CGeomVector& v);
CGeomVector operator*(double c, const CGeomVector& v);
CGeomVector operator*(const CGeomVector& v, int c);
CGeomVector operator*(const CGeomVector& v, double c);
CGeomVector operator/(const CGeomVector& v, int c);
CGeomVector operator/(const CGeomVector& v, double c);

// "(x)", "(x, y)" or "(x, y, z)"; the dimension follows from where ')' comes.
std::istream& operator>>(std::istream& is, CGeomPoint& p);
std::ostream& operator<<(std::ostream& os, const CGeomPoint& p);

class CGeomSegment {
public:
    CGeomPoint m_P0;
    CGeomPoint m_P1;
    CPoint2D m_ptAux0;   // carried along, never set or read here
    CPoint2D m_ptAux1;

    CGeomSegment() = default;
    CGeomSegment(const CGeomPoint& p0, const CGeomPoint& p1) : m_P0(p0), m_P1(p1) {}
    virtual ~CGeomSegment() = default;
};
