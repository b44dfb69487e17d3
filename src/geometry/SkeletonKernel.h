// The small geometry kernel of the straight skeleton: a number type whose
// comparisons tolerate a fixed absolute error, points, rays given by an
// origin and a direction angle, and the intersections, bisectors and
// distances built on them. Every comparison that decides the skeleton's
// course goes through TolerantDouble.
//
// A missing point ("no point") is the point (Infinity, Infinity); every
// intersection that does not exist gives it, and it never enters arithmetic:
// distances to it are Infinity, and no point is built from it.
#pragma once

#include <ostream>

namespace straight_skeleton {

// The "no point" coordinate and the value of a distance or height that does
// not exist (a decimal constant just below the largest double). <cmath>
// owns the name INFINITY as a macro, hence the spelling.
inline constexpr double Infinity = 1.797693e+308;
// Absolute tolerance of every comparison of coordinates, angles and
// distances.
inline constexpr double Tolerance = 5e-7;
inline constexpr double Pi = 3.14159265358979323846;

class TolerantDouble {
public:
    constexpr TolerantDouble() = default;
    constexpr TolerantDouble(double v) : m_dValue(v) {} // NOLINT: implicit by design
    constexpr double value() const { return m_dValue; }

private:
    double m_dValue = 0.0;
};

// a == b when a - b < tolerance and b - a < tolerance; the orderings are the
// exact ones with equal values (within the tolerance) taken out.
inline bool operator==(TolerantDouble a, TolerantDouble b)
{
    return a.value() - b.value() < Tolerance && b.value() - a.value() < Tolerance;
}
inline bool operator!=(TolerantDouble a, TolerantDouble b)
{
    return a.value() - b.value() >= Tolerance || b.value() - a.value() >= Tolerance;
}
inline bool operator<(TolerantDouble a, TolerantDouble b) { return a.value() < b.value() && a != b; }
inline bool operator>(TolerantDouble a, TolerantDouble b) { return a.value() > b.value() && a != b; }
inline bool operator<=(TolerantDouble a, TolerantDouble b) { return a.value() < b.value() || a == b; }
inline bool operator>=(TolerantDouble a, TolerantDouble b) { return a.value() > b.value() || a == b; }

struct Point {
    TolerantDouble x;
    TolerantDouble y;

    constexpr Point() = default;
    constexpr Point(TolerantDouble px, TolerantDouble py) : x(px), y(py) {}
};

inline bool operator==(const Point& p, const Point& q) { return p.x == q.x && p.y == q.y; }
inline bool operator!=(const Point& p, const Point& q) { return p.x != q.x || p.y != q.y; }

// The "no point" value, and the test for it.
inline constexpr Point NoPoint{Infinity, Infinity};
inline bool IsNoPoint(const Point& p) { return p == NoPoint; }

std::ostream& operator<<(std::ostream& os, const Point& p);

// Folds a into [-pi, pi) with tolerant comparisons, in place: pi itself and
// anything within the tolerance below it becomes about -pi. Ends for every
// value: a value far outside the range is first reduced by a remainder, an
// infinite one gives NaN (no angle), and NaN stays NaN.
void NormalizeAngle(TolerantDouble& a);
TolerantDouble NormalizeAngle(double a);

// The half-line from its origin in direction (cos angle, sin angle). The
// angle is kept normalised; its cosine and sine are kept beside it.
class Ray {
public:
    Ray() = default;
    // From p towards q.
    Ray(const Point& p, const Point& q);
    // From p with the direction angle a.
    Ray(const Point& p, TolerantDouble a);

    const Point& origin() const { return m_origin; }
    TolerantDouble angle() const { return m_angle; }
    double cosine() const { return m_dCos; }
    double sine() const { return m_dSin; }

private:
    void SetAngle(TolerantDouble a);

    Point m_origin;
    TolerantDouble m_angle;
    double m_dCos = 1.0;
    double m_dSin = 0.0;
};

// The normalised direction angle from p to q.
TolerantDouble AngleTo(const Point& p, const Point& q);

// The same origin, pointing the other way.
Ray OppositeRay(const Ray& r);
// The ray from p bisecting the angle swept counter-clockwise from the
// direction p->a to the direction p->b.
Ray AngleBisector(const Point& p, const Point& a, const Point& b);
// p is r's origin, or the direction from r's origin to p is r's angle.
bool PointOnRay(const Point& p, const Ray& r);
// The two rays lie on one line and point at each other.
bool facingTowards(const Ray& a, const Ray& b);
// The angles are equal or opposite.
bool Parallel(const Ray& a, const Ray& b);
// Where the two half-lines meet, or NoPoint.
Point RayIntersection(const Ray& a, const Ray& b);
// Where the two carrying lines meet, or NoPoint for parallel lines.
Point LineIntersection(const Ray& a, const Ray& b);

// Distances; any that cannot be had (a missing point, an overflow, NaN)
// is Infinity.
TolerantDouble Dist(const Point& a, const Point& b);
// Distance from p to r's carrying line.
TolerantDouble DistPointLine(const Point& p, const Ray& r);
inline TolerantDouble dist(const Point& p, const Ray& r) { return DistPointLine(p, r); }
inline TolerantDouble dist(const Ray& r, const Point& p) { return DistPointLine(p, r); }
// Distance from p to the segment a-b: to the foot of the perpendicular when
// the foot lies along the segment (with the tolerance at both ends),
// otherwise to the nearer end.
TolerantDouble DistPointSegment(const Point& p, const Point& a, const Point& b);

} // namespace straight_skeleton
