// Line fitting, residuals, projection onto a line, segment geometry and
// profile peaks of CCurve.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>

#include "geometry/Curve.h"
#include "geometry/LineFitDetail.h"
#include "numerics/Geometry.h"

namespace qv::detail {

namespace {

// The sums below are kept in four lanes, a point going to the lane of its
// position in the run modulo 4: the lanes do not wait on each other, and the
// result depends only on the run, not on how it is split in two.
using V2 = double __attribute__((vector_size(16)));

inline V2 Load(const CPoint2D& p) { return V2{p.x, p.y}; }
inline double LaneSum(const double v[4]) { return (v[0] + v[1]) + (v[2] + v[3]); }

// Per lane: sum of d, of d * d (componentwise) and of dx * dy, d = p - origin.
struct Moments {
    V2 s[4] = {};
    V2 q[4] = {};
    double c[4] = {};
};

void AddMoments(const CPoint2D* p, int n, int lane, V2 origin, Moments& m)
{
    // Register k holds lane (lane + k) & 3, so point j of this part goes to
    // register j & 3.
    const int l0 = lane & 3, l1 = (lane + 1) & 3, l2 = (lane + 2) & 3, l3 = (lane + 3) & 3;
    V2 s0 = m.s[l0], s1 = m.s[l1], s2 = m.s[l2], s3 = m.s[l3];
    V2 q0 = m.q[l0], q1 = m.q[l1], q2 = m.q[l2], q3 = m.q[l3];
    double c0 = m.c[l0], c1 = m.c[l1], c2 = m.c[l2], c3 = m.c[l3];
    auto step = [origin](const CPoint2D& pt, V2& s, V2& q, double& c) {
        const V2 d = Load(pt) - origin;
        s += d;
        q += d * d;
        c += d[0] * d[1];
    };
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        step(p[i], s0, q0, c0);
        step(p[i + 1], s1, q1, c1);
        step(p[i + 2], s2, q2, c2);
        step(p[i + 3], s3, q3, c3);
    }
    if (i < n)
        step(p[i], s0, q0, c0);
    if (i + 1 < n)
        step(p[i + 1], s1, q1, c1);
    if (i + 2 < n)
        step(p[i + 2], s2, q2, c2);
    m.s[l0] = s0, m.s[l1] = s1, m.s[l2] = s2, m.s[l3] = s3;
    m.q[l0] = q0, m.q[l1] = q1, m.q[l2] = q2, m.q[l3] = q3;
    m.c[l0] = c0, m.c[l1] = c1, m.c[l2] = c2, m.c[l3] = c3;
}

// Per lane: sum of |e| and of e * e, e = a x + b y - c.
struct Residuals {
    double s[4] = {};
    double q[4] = {};
};

void AddResiduals(const CPoint2D* p, int n, int lane, double a, double b, double c, Residuals& r)
{
    const int l0 = lane & 3, l1 = (lane + 1) & 3, l2 = (lane + 2) & 3, l3 = (lane + 3) & 3;
    double s0 = r.s[l0], s1 = r.s[l1], s2 = r.s[l2], s3 = r.s[l3];
    double q0 = r.q[l0], q1 = r.q[l1], q2 = r.q[l2], q3 = r.q[l3];
    auto step = [a, b, c](const CPoint2D& pt, double& s, double& q) {
        const double e = std::fabs(a * pt.x + b * pt.y - c);
        s += e;
        q += e * e;
    };
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        step(p[i], s0, q0);
        step(p[i + 1], s1, q1);
        step(p[i + 2], s2, q2);
        step(p[i + 3], s3, q3);
    }
    if (i < n)
        step(p[i], s0, q0);
    if (i + 1 < n)
        step(p[i + 1], s1, q1);
    if (i + 2 < n)
        step(p[i + 2], s2, q2);
    r.s[l0] = s0, r.s[l1] = s1, r.s[l2] = s2, r.s[l3] = s3;
    r.q[l0] = q0, r.q[l1] = q1, r.q[l2] = q2, r.q[l3] = q3;
}

} // namespace

void FitLineRun(const PointRun& run, double line[3])
{
    // Sums taken relative to the first point: the same moments as the raw
    // sums, without the digits raw sums of far-out coordinates lose.
    const double x0 = run.p1[0].x, y0 = run.p1[0].y;
    Moments m;
    AddMoments(run.p1, run.n1, 0, Load(run.p1[0]), m);
    AddMoments(run.p2, run.n2, run.n1 & 3, Load(run.p1[0]), m);
    double lx[4], ly[4], lxx[4], lyy[4];
    for (int l = 0; l < 4; ++l) {
        lx[l] = m.s[l][0];
        ly[l] = m.s[l][1];
        lxx[l] = m.q[l][0];
        lyy[l] = m.q[l][1];
    }
    const double sx = LaneSum(lx), sy = LaneSum(ly), sxx = LaneSum(lxx), syy = LaneSum(lyy), sxy = LaneSum(m.c);
    const double n = static_cast<double>(run.n1) + run.n2;
    const double mx = sx / n, my = sy / n;
    const double A = (sxx - sx * mx) - (syy - sy * my);
    const double B = sxy - sx * my;
    const double meanX = x0 + mx, meanY = y0 + my;

    double a, b;
    if (B == 0.0 && A == 0.0) {
        // No preferred direction: the horizontal line through the mean.
        a = 0.0;
        b = -1.0;
    } else if (B == 0.0 && A < 0.0) {
        a = 1.0;
        b = 0.0;
    } else {
        const double R = std::hypot(A, 2.0 * B);
        a = 2.0 * B;
        // -(A + R), written without cancellation when A < 0.
        b = A >= 0.0 ? -(A + R) : -(a * a / (R - A));
    }
    line[0] = a;
    line[1] = b;
    line[2] = a * meanX + b * meanY;
}

bool ResidualRun(const PointRun& run, const double line[3], double* stdDev)
{
    const double a = line[0], b = line[1], c = line[2];
    const double norm = std::hypot(a, b);
    if (!(norm != 0.0)) {
        *stdDev = 0.0;
        return false;
    }
    // Distances |a x + b y - c| / norm, the division taken out of the sums.
    Residuals r;
    AddResiduals(run.p1, run.n1, 0, a, b, c, r);
    AddResiduals(run.p2, run.n2, run.n1 & 3, a, b, c, r);
    const double s = LaneSum(r.s) / norm, ss = LaneSum(r.q) / norm / norm;
    const int n = run.n1 + run.n2;
    if (n < 2) {
        *stdDev = 0.0;
        return true;
    }
    // Sample deviation sqrt((sum d^2 - n mean^2) / (n - 1)), never the root
    // of a negative rounding residue.
    const double mean = s / n;
    const double var = (ss - n * mean * mean) / (n - 1);
    *stdDev = var > 0.0 ? std::sqrt(var) : (var == var ? 0.0 : var);
    return true;
}

double LineAngle(const double l1[3], const double l2[3])
{
    const double den = std::hypot(l1[0], l1[1]) * std::hypot(l2[0], l2[1]);
    if (!(den != 0.0))
        return 0.0;
    double c = std::fabs(l1[0] * l2[0] + l1[1] * l2[1]) / den;
    if (c > 1.0)
        c = 1.0;
    return std::acos(c);
}

} // namespace qv::detail

using qv::detail::PointRun;

int CCurve::FitLineTLS(int n, const CPoint2D* points, double line[3])
{
    if (line == nullptr)
        return -1;
    if (n < 1 || points == nullptr) {
        line[0] = 0.0;
        line[1] = -1.0;
        line[2] = 0.0;
        return -1;
    }
    qv::detail::FitLineRun(PointRun{points, n, nullptr, 0}, line);
    return 1;
}

int CCurve::LineResidualStats(int n, const CPoint2D* points, const double line[3], double* stdDev)
{
    double dev = 0.0;
    int rc = -1;
    if (n >= 1 && points != nullptr && line != nullptr)
        rc = qv::detail::ResidualRun(PointRun{points, n, nullptr, 0}, line, &dev) ? 1 : -1;
    if (stdDev)
        *stdDev = dev;
    return rc;
}

int CCurve::CoefResidualStats(int n, const CPoint2D* points, double* stdDev)
{
    return LineResidualStats(n, points, m_pCoef, stdDev);
}

namespace {

// One coordinate of every point from the other on the line u a + v b = c:
// u = (-b / a) v + c / a, (u, v) being (x, y), or (y, x) with a and b swapped.
// False, nothing moved, when a is 0.
bool ProjectAlongAxis(int n, CPoint2D* points, const double* line, bool xFromY)
{
    const double a = xFromY ? line[0] : line[1], b = xFromY ? line[1] : line[0], c = line[2];
    if (a == 0.0)
        return false;
    for (int i = 0; i < n; ++i) {
        double& u = xFromY ? points[i].x : points[i].y;
        const double v = xFromY ? points[i].y : points[i].x;
        u = (-b / a) * v + c / a;
    }
    return true;
}

} // namespace

int CCurve::ProjectToLine(int n, CPoint2D* points)
{
    if (m_pCoef == nullptr || points == nullptr)
        return 0;
    // Along x for a line closer to vertical, else along y.
    const bool xFromY = std::fabs(m_pCoef[1]) < std::fabs(m_pCoef[0]);
    return ProjectAlongAxis(n, points, m_pCoef, xFromY) ? 3 : 0;
}

int CCurve::ProjectYFromX(int n, CPoint2D* points)
{
    return m_pCoef != nullptr && points != nullptr && ProjectAlongAxis(n, points, m_pCoef, false) ? 1 : 0;
}

int CCurve::ProjectXFromY(int n, CPoint2D* points)
{
    return m_pCoef != nullptr && points != nullptr && ProjectAlongAxis(n, points, m_pCoef, true) ? 1 : 0;
}

int FootOfPerpendicular(const CPoint2D* p, const LineSegRecord* segment, CPoint2D* out)
{
    const double a = segment->line[0], b = segment->line[1], c = segment->line[2];
    const double d = a * a + b * b;
    if (!(d != 0.0)) {
        *out = *p;
        return -1;
    }
    out->x = (b * b * p->x - a * b * p->y + a * c) / d;
    out->y = (-a * b * p->x + a * a * p->y + b * c) / d;
    return 1;
}

bool CCurve::OnOutline(const LineSegRecord* s) const
{
    return s != nullptr && m_pPts != nullptr && m_nPts >= 1 && s->start >= 0 && s->start < m_nPts && s->nPts >= 1 &&
           s->nPts <= m_nPts;
}

double CCurve::SegmentLength(const LineSegRecord* segment) const
{
    if (!OnOutline(segment))
        return 0.0;
    const CPoint2D& p = m_pPts[segment->start];
    const CPoint2D& q = m_pPts[(static_cast<long long>(segment->start) + segment->nPts) % m_nPts];
    return Distance2D(p.x, p.y, q.x, q.y);
}

double CCurve::SegmentDistance(const LineSegRecord* s1, const LineSegRecord* s2) const
{
    if (!OnOutline(s1) || !OnOutline(s2))
        return 0.0;
    auto at = [this](long long k) { return m_pPts[k % m_nPts]; };
    CPoint2D P1 = at(s2->start), P2 = at(static_cast<long long>(s2->start) + s2->nPts);
    CPoint2D F1, F2;
    const CPoint2D e1 = at(s1->start), e2 = at(static_cast<long long>(s1->start) + s1->nPts);
    FootOfPerpendicular(&e1, s2, &F1);
    FootOfPerpendicular(&e2, s2, &F2);

    const bool byY = std::fabs(s2->line[1]) <= std::fabs(s2->line[0]);
    auto key = [byY](const CPoint2D& p) { return byY ? p.y : p.x; };
    if (key(P2) < key(P1))
        std::swap(P1, P2);
    if (key(F2) < key(F1))
        std::swap(F1, F2);
    if (key(F2) < key(P1) || key(F1) > key(P2))
        return 0.0;
    const CPoint2D& from = key(F1) > key(P1) ? F1 : P1;
    const CPoint2D& to = key(F2) < key(P2) ? F2 : P2;
    return Distance2D(from.x, from.y, to.x, to.y);
}

double CCurve::SegmentAngle(const LineSegRecord* s1, const LineSegRecord* s2)
{
    return qv::detail::LineAngle(s1->line, s2->line);
}

int CCurve::FindPeaks(int n, const CPoint2D* points, std::vector<CPoint2D>* out)
{
    if (n < 2 || points == nullptr || out == nullptr)
        return 0;
    if (points[0].y >= points[1].y)
        out->push_back(points[0]);
    for (int i = 1; i + 1 < n; ++i)
        if (points[i].y > points[i - 1].y && points[i].y >= points[i + 1].y)
            out->push_back(points[i]);
    if (points[n - 1].y > points[n - 2].y)
        out->push_back(points[n - 1]);
    return 1;
}

int CCurve::FindPeaksOfPeaks(const std::vector<CPoint2D>* in, std::vector<CPoint2D>* out)
{
    if (in == nullptr || in->size() > static_cast<std::size_t>(INT32_MAX))
        return 0;
    return FindPeaks(static_cast<int>(in->size()), in->data(), out);
}

int CCurve::FindPeaksIterated(int n, const CPoint2D* points, int levels, std::vector<CPoint2D>* out)
{
    if (out == nullptr)
        return 0;
    out->clear();
    if (FindPeaks(n, points, out) == 0)
        return 0;
    std::vector<CPoint2D> work;
    for (int level = 2; level <= levels; ++level) {
        // Even levels go to the work list, odd ones to *out.
        std::vector<CPoint2D>* from = (level % 2 == 0) ? out : &work;
        std::vector<CPoint2D>* to = (level % 2 == 0) ? &work : out;
        to->clear();
        if (FindPeaksOfPeaks(from, to) == 0)
            return 0;
    }
    if (levels >= 2 && levels % 2 == 0)
        *out = work;
    return 1;
}
