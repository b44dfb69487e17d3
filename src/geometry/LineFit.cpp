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

template <typename F>
inline void ForEachPoint(const PointRun& run, F&& f)
{
    for (int i = 0; i < run.n1; ++i)
        f(run.p1[i]);
    for (int i = 0; i < run.n2; ++i)
        f(run.p2[i]);
}

} // namespace

void FitLineRun(const PointRun& run, double line[3])
{
    // Sums taken relative to the first point: the same moments as the raw
    // sums, without the digits raw sums of far-out coordinates lose.
    const double x0 = run.p1[0].x, y0 = run.p1[0].y;
    double sx = 0.0, sy = 0.0, sxx = 0.0, syy = 0.0, sxy = 0.0;
    ForEachPoint(run, [&](const CPoint2D& p) {
        const double dx = p.x - x0, dy = p.y - y0;
        sx += dx;
        sy += dy;
        sxx += dx * dx;
        syy += dy * dy;
        sxy += dx * dy;
    });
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
    double s = 0.0, ss = 0.0;
    ForEachPoint(run, [&](const CPoint2D& p) {
        const double d = std::fabs(a * p.x + b * p.y - c) / norm;
        s += d;
        ss += d * d;
    });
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

int CCurve::ProjectToLine(int n, CPoint2D* points)
{
    if (m_pCoef == nullptr || points == nullptr)
        return 0;
    const double a = m_pCoef[0], b = m_pCoef[1], c = m_pCoef[2];
    if (a == 0.0 && b == 0.0)
        return 0;
    if (std::fabs(b) < std::fabs(a)) {
        for (int i = 0; i < n; ++i)
            points[i].x = (-b / a) * points[i].y + c / a;
    } else {
        for (int i = 0; i < n; ++i)
            points[i].y = (-a / b) * points[i].x + c / b;
    }
    return 3;
}

int CCurve::ProjectYFromX(int n, CPoint2D* points)
{
    if (m_pCoef == nullptr || points == nullptr || m_pCoef[1] == 0.0)
        return 0;
    const double a = m_pCoef[0], b = m_pCoef[1], c = m_pCoef[2];
    for (int i = 0; i < n; ++i)
        points[i].y = (-a / b) * points[i].x + c / b;
    return 1;
}

int CCurve::ProjectXFromY(int n, CPoint2D* points)
{
    if (m_pCoef == nullptr || points == nullptr || m_pCoef[0] == 0.0)
        return 0;
    const double a = m_pCoef[0], b = m_pCoef[1], c = m_pCoef[2];
    for (int i = 0; i < n; ++i)
        points[i].x = (-b / a) * points[i].y + c / a;
    return 1;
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
