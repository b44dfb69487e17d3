// The straight skeleton's tolerant geometry kernel.
#include "geometry/SkeletonKernel.h"

#include <cmath>
#include <limits>

namespace straight_skeleton {

namespace {

// Beyond this size an angle is reduced by a remainder before the tolerant
// folding, so the folding takes a handful of steps for any finite value.
constexpr double kDirectFoldLimit = 16.0 * Pi;
// Sine of an angle well beyond the tolerance: a point whose direction from a
// ray's origin is off by more cannot lie on the ray, whatever the rounding.
constexpr double kClearlyOffRay = 4.0 * Tolerance;

// A distance that cannot be had (NaN, an overflow, or one reaching the
// missing-point value) is Infinity.
TolerantDouble Bounded(double d)
{
    return (d >= 0.0 && d < Infinity) ? TolerantDouble(d) : TolerantDouble(Infinity);
}

// A computed point whose coordinates overflowed is no point.
Point Checked(double x, double y)
{
    if (!std::isfinite(x) || !std::isfinite(y) || std::fabs(x) >= Infinity || std::fabs(y) >= Infinity)
        return NoPoint;
    return {x, y};
}

Point Midpoint(const Point& a, const Point& b)
{
    return Checked((a.x.value() + b.x.value()) / 2.0, (a.y.value() + b.y.value()) / 2.0);
}

// The general case shared by the two intersections: u is the distance along
// a to the crossing of the carrying lines, w the (negated) distance along b.
// False when the lines are parallel within the tolerance.
bool CrossingParameters(const Ray& a, const Ray& b, double& u, double& w)
{
    const double sa = a.sine(), ca = a.cosine();
    const double sb = b.sine(), cb = b.cosine();
    const double det = sb * ca - sa * cb;
    if (TolerantDouble(det) == 0.0)
        return false;
    const double ax = a.origin().x.value(), ay = a.origin().y.value();
    const double bx = b.origin().x.value(), by = b.origin().y.value();
    u = ((ay - by) * cb - (ax - bx) * sb) / det;
    w = ((by - ay) * ca - (bx - ax) * sa) / det;
    return true;
}

Point AlongRay(const Ray& a, double u)
{
    return Checked(a.origin().x.value() + u * a.cosine(), a.origin().y.value() + u * a.sine());
}

} // namespace

std::ostream& operator<<(std::ostream& os, const Point& p)
{
    return os << '(' << p.x.value() << ", " << p.y.value() << ')';
}

void NormalizeAngle(TolerantDouble& a)
{
    double v = a.value();
    if (std::isnan(v))
        return;
    if (std::isinf(v)) {
        a = std::numeric_limits<double>::quiet_NaN();
        return;
    }
    if (std::fabs(v) > kDirectFoldLimit)
        v = std::remainder(v, 2.0 * Pi);
    TolerantDouble t(v);
    for (;;) {
        if (t >= Pi)
            t = t.value() - 2.0 * Pi;
        else if (t < -Pi)
            t = t.value() + 2.0 * Pi;
        else
            break;
    }
    a = t;
}

TolerantDouble NormalizeAngle(double a)
{
    TolerantDouble t(a);
    NormalizeAngle(t);
    return t;
}

TolerantDouble AngleTo(const Point& p, const Point& q)
{
    return NormalizeAngle(std::atan2(q.y.value() - p.y.value(), q.x.value() - p.x.value()));
}

Ray::Ray(const Point& p, const Point& q) : m_origin(p) { SetAngle(AngleTo(p, q)); }

Ray::Ray(const Point& p, TolerantDouble a) : m_origin(p) { SetAngle(NormalizeAngle(a.value())); }

void Ray::SetAngle(TolerantDouble a)
{
    m_angle = a;
    m_dCos = std::cos(a.value());
    m_dSin = std::sin(a.value());
}

Ray OppositeRay(const Ray& r) { return Ray(r.origin(), r.angle().value() + Pi); }

Ray AngleBisector(const Point& p, const Point& a, const Point& b)
{
    double alpha = AngleTo(p, a).value();
    const double beta = AngleTo(p, b).value();
    if (TolerantDouble(alpha) > beta)
        alpha -= 2.0 * Pi;
    return Ray(p, (alpha + beta) / 2.0);
}

namespace {

// PointOnRay of p and the ray from o in the direction angle, whose cosine
// and sine are c and s. Directions clearly apart (behind the origin, or well
// off the ray) need no angle.
bool PointOnDirection(const Point& p, const Point& o, TolerantDouble angle, double c, double s)
{
    if (IsNoPoint(p) || IsNoPoint(o))
        return false;
    if (p == o)
        return true;
    const double dx = p.x.value() - o.x.value(), dy = p.y.value() - o.y.value();
    const double along = c * dx + s * dy;
    const double across = c * dy - s * dx;
    if (!(along > 0.0) || std::fabs(across) > kClearlyOffRay * std::sqrt(dx * dx + dy * dy))
        return false;
    return AngleTo(o, p) == angle;
}

// PointOnRay(p, OppositeRay(r)) without making the ray.
bool PointOnOppositeRay(const Point& p, const Ray& r)
{
    return PointOnDirection(p, r.origin(), NormalizeAngle(r.angle().value() + Pi), -r.cosine(), -r.sine());
}

} // namespace

bool PointOnRay(const Point& p, const Ray& r)
{
    return PointOnDirection(p, r.origin(), r.angle(), r.cosine(), r.sine());
}

bool facingTowards(const Ray& a, const Ray& b)
{
    return PointOnRay(a.origin(), b) && PointOnRay(b.origin(), a) && a.origin() != b.origin();
}

bool Parallel(const Ray& a, const Ray& b)
{
    return b.angle() == a.angle() || b.angle() == NormalizeAngle(a.angle().value() + Pi);
}

namespace {

// The cases both intersections share: a missing origin, one origin, or an
// origin on the other ray. True with the answer in p when one applies.
bool OriginCase(const Ray& a, const Ray& b, Point& p)
{
    if (IsNoPoint(a.origin()) || IsNoPoint(b.origin())) {
        p = NoPoint;
        return true;
    }
    if (a.origin() == b.origin()) {
        p = a.origin();
        return true;
    }
    const bool aOnB = PointOnRay(a.origin(), b);
    const bool bOnA = PointOnRay(b.origin(), a);
    if (aOnB && bOnA)
        p = Midpoint(a.origin(), b.origin());
    else if (bOnA)
        p = b.origin();
    else if (aOnB)
        p = a.origin();
    else
        return false;
    return true;
}

} // namespace

Point RayIntersection(const Ray& a, const Ray& b)
{
    Point p;
    if (OriginCase(a, b, p))
        return p;
    if (Parallel(a, b))
        return NoPoint;
    double u = 0.0, w = 0.0;
    if (!CrossingParameters(a, b, u, w))
        return NoPoint;
    if (TolerantDouble(u) < 0.0)
        return NoPoint;
    if (w > 0.0) // b would have to run backwards
        return NoPoint;
    return AlongRay(a, u);
}

Point LineIntersection(const Ray& a, const Ray& b)
{
    Point p;
    if (OriginCase(a, b, p))
        return p;
    // On one line, pointing away from each other.
    if (PointOnOppositeRay(a.origin(), b) && PointOnOppositeRay(b.origin(), a))
        return Midpoint(a.origin(), b.origin());
    if (Parallel(a, b))
        return NoPoint;
    double u = 0.0, w = 0.0;
    if (!CrossingParameters(a, b, u, w))
        return NoPoint;
    return AlongRay(a, u);
}

TolerantDouble Dist(const Point& a, const Point& b)
{
    if (IsNoPoint(a) || IsNoPoint(b))
        return Infinity;
    const double dx = a.x.value() - b.x.value(), dy = a.y.value() - b.y.value();
    return Bounded(std::sqrt(dx * dx + dy * dy));
}

TolerantDouble DistPointLine(const Point& p, const Ray& r)
{
    const TolerantDouble d = Dist(r.origin(), p);
    if (d.value() >= Infinity)
        return Infinity;
    const double s = std::sin(r.angle().value() - AngleTo(r.origin(), p).value());
    return Bounded(std::fabs(s) * d.value());
}

TolerantDouble DistPointSegment(const Point& p, const Point& a, const Point& b)
{
    if (IsNoPoint(p) || IsNoPoint(a) || IsNoPoint(b))
        return Infinity;
    const double ux = b.x.value() - a.x.value(), uy = b.y.value() - a.y.value();
    const double len = std::sqrt(ux * ux + uy * uy);
    const double da = Dist(p, a).value(), db = Dist(p, b).value();
    const double nearerEnd = da < db ? da : db;
    if (!(len > 0.0) || !std::isfinite(len))
        return Bounded(nearerEnd);
    // Position of the foot along the segment, measured from a.
    const double along = ((p.x.value() - a.x.value()) * ux + (p.y.value() - a.y.value()) * uy) / len;
    if (TolerantDouble(along) < 0.0 || TolerantDouble(along) > len)
        return Bounded(nearerEnd);
    const double across = ((p.x.value() - a.x.value()) * uy - (p.y.value() - a.y.value()) * ux) / len;
    return Bounded(std::fabs(across));
}

} // namespace straight_skeleton
