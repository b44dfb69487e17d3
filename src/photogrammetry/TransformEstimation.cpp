#include "photogrammetry/TransformEstimation.h"

#include "numerics/Geometry.h"
#include "photogrammetry/StereoPair.h"
#include "platform/AtomicReplace.h"
#include "platform/CLocale.h"
#include "platform/Interaction.h"
#include "platform/Runtime.h"
#include "tin/TINPoints.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <utility>

namespace {

// The centred scatter of the source points decides whether they determine
// a fit. An affine or linear fit needs them off one line: the determinant of
// the 2 x 2 scatter against its squared trace (the ratio of its smaller to
// its larger eigenvalue, roughly) must exceed kCollinearRatio, so a point
// set 10^-7 times as wide as it is long counts as collinear. A similarity
// needs them apart: their mean square spread must exceed kCoincidentRatio
// times the squared distance of their mean from the origin.
constexpr double kCollinearRatio = 1e-14;
constexpr double kCoincidentRatio = 1e-24;

// Means and centred sums of n correspondences (x, y) -> (X, Y), gathered in
// two passes. get(i) returns the i-th as {x, y, X, Y}. Fitting on centred
// coordinates keeps the normal equations well conditioned for image and map
// coordinates far from the origin; the solution is that of the uncentred
// design rows.
struct Correspondence {
    double x, y, X, Y;
};

struct CentredSums {
    int n = 0;
    double mx = 0.0, my = 0.0, mX = 0.0, mY = 0.0;
    double suu = 0.0, suv = 0.0, svv = 0.0;   // source scatter
    double suX = 0.0, svX = 0.0, suY = 0.0, svY = 0.0;

    template <class Get>
    CentredSums(int count, const Get& get) : n(count)
    {
        for (int i = 0; i < n; ++i) {
            const Correspondence c = get(i);
            mx += c.x;
            my += c.y;
            mX += c.X;
            mY += c.Y;
        }
        const double inv = 1.0 / n;
        mx *= inv;
        my *= inv;
        mX *= inv;
        mY *= inv;
        for (int i = 0; i < n; ++i) {
            const Correspondence c = get(i);
            const double u = c.x - mx, v = c.y - my, X = c.X - mX, Y = c.Y - mY;
            suu += u * u;
            suv += u * v;
            svv += v * v;
            suX += u * X;
            svX += v * X;
            suY += u * Y;
            svY += v * Y;
        }
    }

    double Det() const { return suu * svv - suv * suv; }
    // False for collinear source points (and for NaN coordinates).
    bool SpansPlane() const
    {
        const double tr = suu + svv;
        return Det() > kCollinearRatio * tr * tr;
    }
    // False for coincident source points (and for NaN coordinates).
    bool SpreadApart() const
    {
        const double spread = suu + svv;
        return spread > 0.0 && spread > kCoincidentRatio * n * (mx * mx + my * my);
    }
    // Slopes (g0, g1) of target = g0 u + g1 v over the centred source, given
    // the target's sums with u and v; SpansPlane() must hold.
    void Slopes(double su, double sv, double* g0, double* g1) const
    {
        const double det = Det();
        *g0 = (su * svv - sv * suv) / det;
        *g1 = (sv * suu - su * suv) / det;
    }
};

bool AllFinite(const double* v, int n)
{
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(v[i]))
            return false;
    return true;
}

template <class Get>
int SolveAffine(int n, const Get& get, double a[6])
{
    if (n < 3)
        return -1;
    const CentredSums c(n, get);
    if (!c.SpansPlane())
        return -1;
    double r[6];
    c.Slopes(c.suX, c.svX, &r[0], &r[1]);
    c.Slopes(c.suY, c.svY, &r[3], &r[4]);
    r[2] = c.mX - r[0] * c.mx - r[1] * c.my;
    r[5] = c.mY - r[3] * c.mx - r[4] * c.my;
    if (!AllFinite(r, 6))
        return -1;
    for (int i = 0; i < 6; ++i)
        a[i] = r[i];
    return 0;
}

template <class Get>
int SolveSimilarity(int n, const Get& get, double s[4])
{
    if (n < 2)
        return -1;
    const CentredSums c(n, get);
    if (!c.SpreadApart())
        return -1;
    const double S = c.suu + c.svv;
    double r[4];
    r[0] = (c.suX + c.svY) / S;
    r[1] = (c.suY - c.svX) / S;
    r[2] = c.mX - (r[0] * c.mx - r[1] * c.my);
    r[3] = c.mY - (r[1] * c.mx + r[0] * c.my);
    if (!AllFinite(r, 4))
        return -1;
    for (int i = 0; i < 4; ++i)
        s[i] = r[i];
    return 0;
}

// c0 + c1 (x - cx) + c2 (y - cy) = X over the correspondences (Y unused).
template <class Get>
int SolveLinear(int n, const Get& get, double cx, double cy, double c[3])
{
    const CentredSums sums(n, get);
    if (!sums.SpansPlane())
        return -1;
    double r[3];
    sums.Slopes(sums.suX, sums.svX, &r[1], &r[2]);
    r[0] = sums.mX - r[1] * (sums.mx - cx) - r[2] * (sums.my - cy);
    if (!AllFinite(r, 3))
        return -1;
    for (int i = 0; i < 3; ++i)
        c[i] = r[i];
    return 0;
}

Correspondence FromArrays(const double* src, const double* dst, int i)
{
    return {src[2 * i], src[2 * i + 1], dst[2 * i], dst[2 * i + 1]};
}

Correspondence FromPair(const CMatchPair& p)
{
    return {p.m_ptLeft.x, p.m_ptLeft.y, p.m_ptRight.x, p.m_ptRight.y};
}

bool CountFits(std::size_t n) { return n <= std::size_t(INT_MAX); }

bool IsAffineModel(const CDoubleMatrix* m)
{
    return m && m->m_ppData && m->m_nRows >= 1 && m->m_nCols >= 1 && std::int64_t(m->m_nRows) * m->m_nCols >= 6;
}

// A uniform index 0 .. n - 1 from the program's generator; two draws joined
// when n exceeds one draw's range, so every index can be drawn.
int DrawIndex(int n)
{
    constexpr std::int64_t kRange = std::int64_t(qv::QV_RAND_MAX) + 1;
    if (n <= kRange)
        return qv::Rand() % n;
    const std::int64_t r = std::int64_t(qv::Rand()) * kRange + qv::Rand();
    return static_cast<int>(r % n);
}

// Whether the affine a brings the left point (lx, ly) closer than the
// squared tolerance to the right point (rx, ry).
inline bool BringsWithin(const double a[6], double lx, double ly, double rx, double ry, double tol2)
{
    const double dx = a[0] * lx + a[1] * ly + a[2] - rx;
    const double dy = a[3] * lx + a[4] * ly + a[5] - ry;
    return dx * dx + dy * dy < tol2;
}

// The pairs' coordinates as four arrays, so that scoring a model against
// all of them runs as one vectorisable loop.
struct PairColumns {
    std::vector<double> lx, ly, rx, ry;

    explicit PairColumns(const std::vector<CMatchPair>& v)
    {
        const std::size_t n = v.size();
        lx.resize(n);
        ly.resize(n);
        rx.resize(n);
        ry.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            lx[i] = v[i].m_ptLeft.x;
            ly[i] = v[i].m_ptLeft.y;
            rx[i] = v[i].m_ptRight.x;
            ry[i] = v[i].m_ptRight.y;
        }
    }

    // The number of pairs whose left point, mapped by a, lies at a squared
    // distance below tol2 from the right point (the test of CountInliers).
    // Counting stops, in blocks, once the number can no longer exceed
    // mustExceed (never for a negative value), so a result at most
    // mustExceed may be partial.
    int Count(const double a[6], double tol2, int mustExceed) const
    {
        constexpr int kBlock = 1024;
        const int n = static_cast<int>(lx.size());
        int count = 0;
        for (int b = 0; b < n; b += kBlock) {
            if (count + (n - b) <= mustExceed)
                break;
            count += CountBlock(a, tol2, b, std::min(n, b + kBlock));
        }
        return count;
    }

    // The indices of those pairs appended to out; their number.
    int Collect(const double a[6], double tol2, std::vector<int>* out) const
    {
        const int n = static_cast<int>(lx.size());
        int count = 0;
        for (int i = 0; i < n; ++i)
            if (BringsWithin(a, lx[std::size_t(i)], ly[std::size_t(i)], rx[std::size_t(i)], ry[std::size_t(i)], tol2)) {
                out->push_back(i);
                ++count;
            }
        return count;
    }

private:
    int CountBlock(const double a[6], double tol2, int begin, int end) const
    {
        const double c[6] = {a[0], a[1], a[2], a[3], a[4], a[5]};
        const double *px = lx.data(), *py = ly.data(), *qx = rx.data(), *qy = ry.data();
        double count = 0.0;   // a double counter lets the loop vectorise
        for (int i = begin; i < end; ++i)
            count += BringsWithin(c, px[i], py[i], qx[i], qy[i], tol2) ? 1.0 : 0.0;
        return static_cast<int>(count);
    }
};

// ---- pairing by a transformation ---------------------------------------------------------

// Maps each of A's points by the affine a and pairs it with the point of B
// that nearest(x, y, &distanceSq) returns (an index, or -1) when closer than
// tol2 (squared). hits receives (A index, B index). Counting stops as soon
// as the number found can no longer exceed mustExceed (never for a negative
// value), so a result at most mustExceed may be partial.
template <class Nearest>
int PairByTransform(const std::vector<CPoint2D>& A, const Nearest& nearest, const double a[6], double tol2,
                    int mustExceed, std::vector<std::pair<int, int>>* hits)
{
    hits->clear();
    const int nA = static_cast<int>(A.size());
    int count = 0;
    for (int i = 0; i < nA; ++i) {
        if (count + (nA - i) <= mustExceed)
            return count;
        CPoint2D m;
        AffineApply(A[std::size_t(i)].x, A[std::size_t(i)].y, &m, a);
        double d2;
        const int e = nearest(m.x, m.y, &d2);
        if (e >= 0 && d2 < tol2) {
            hits->emplace_back(i, e);
            ++count;
        }
    }
    return count;
}

// The live points of a set's grid index cell by cell, in the index's order,
// as contiguous coordinates: the nearest point in the cell of a position is
// found as by CTinPoints::FindNearestInCell, without visiting the records.
class CFlatCells {
public:
    explicit CFlatCells(const CTinPoints& set) : m_grid(set.m_gridIndex)
    {
        if (!m_grid.HasCells())
            return;
        const std::size_t cells = std::size_t(m_grid.m_nRows) * std::size_t(m_grid.m_nCols);
        m_start.reserve(cells + 1);
        m_start.push_back(0);
        for (int r = 0; r < m_grid.m_nRows; ++r)
            for (int c = 0; c < m_grid.m_nCols; ++c) {
                for (int e : m_grid.Cell(r, c)) {
                    const TinPoint* p = set.GetPoint(e);
                    if (!p || p->id < 0)
                        continue;
                    const double x = p->x, y = p->y;
                    m_pts.emplace_back(x, y);
                    m_index.push_back(e);
                }
                m_start.push_back(static_cast<int>(m_index.size()));
            }
    }

    // The index of the nearest live point in the cell of (x, y) and its
    // squared distance; -1 when the position is off the grid or the cell
    // holds none.
    int operator()(double x, double y, double* d2) const
    {
        int c, r;
        if (m_start.empty() || !m_grid.FindCell(x, y, &c, &r))
            return -1;
        const std::size_t cell = std::size_t(r) * std::size_t(m_grid.m_nCols) + std::size_t(c);
        int best = -1;
        double bestSq = HUGE_VAL;
        for (int k = m_start[cell]; k < m_start[cell + 1]; ++k) {
            const double d = DistanceSq2D(m_pts[std::size_t(k)].x, m_pts[std::size_t(k)].y, x, y);
            if (d < bestSq) {
                bestSq = d;
                best = k;
            }
        }
        if (best < 0)
            return -1;
        *d2 = bestSq;
        return m_index[std::size_t(best)];
    }

private:
    const CGridIndex& m_grid;
    std::vector<int> m_start;   // first entry of each cell, and the end
    std::vector<CPoint2D> m_pts;
    std::vector<int> m_index;
};

std::vector<CPoint2D> PointsOf(const CTinPoints& set)
{
    std::vector<CPoint2D> v;
    v.reserve(std::size_t(set.GetCount()));
    for (int i = 0; i < set.GetCount(); ++i) {
        const TinPoint* p = set.GetPoint(i);
        const double x = p->x, y = p->y;   // the record is packed: copy, never bind
        v.emplace_back(x, y);
    }
    return v;
}

// The candidate similarities of the invariant fits and the best pairing
// found under them.
class CInvariantSearch {
public:
    CInvariantSearch(const CTinPoints& A, const CTinPoints& B, double tol, double minScale, double maxScale)
        : m_cellsB(B), m_A(PointsOf(A)), m_ptsB(PointsOf(B)), m_dTol(tol), m_dMin(minScale), m_dMax(maxScale),
          m_nStop(static_cast<int>(0.9 * A.GetCount()))
    {
    }

    int CountA() const { return static_cast<int>(m_A.size()); }
    int CountB() const { return static_cast<int>(m_ptsB.size()); }

    // The candidate mapping A's points i and k onto B's points j and l.
    // True when its pairing passed the stop level.
    bool Try(int i, int j, int k, int l)
    {
        const CPoint2D src[2] = {m_A[std::size_t(i)], m_A[std::size_t(k)]};
        const CPoint2D dst[2] = {m_ptsB[std::size_t(j)], m_ptsB[std::size_t(l)]};
        // a^2 + b^2 of two points is the ratio of their squared lengths:
        // candidates plainly outside the band skip the fit.
        const double lenA = DistanceSq2D(src[0].x, src[0].y, src[1].x, src[1].y);
        const double lenB = DistanceSq2D(dst[0].x, dst[0].y, dst[1].x, dst[1].y);
        if (lenA < lenB * m_dMin * (1.0 - kBandMargin) || lenA > lenB * m_dMax * (1.0 + kBandMargin))
            return false;
        double s[4];
        if (SolveSimilarity(2, [&](int t) { return Correspondence{src[t].x, src[t].y, dst[t].x, dst[t].y}; }, s) < 0)
            return false;
        const double q = s[0] * s[0] + s[1] * s[1];
        if (!(q > 0.0))
            return false;
        const double inv = 1.0 / q;
        if (!(inv >= m_dMin && inv <= m_dMax))
            return false;
        const double a[6] = {s[0], -s[1], s[2], s[1], s[0], s[3]};
        const double tol = m_dTol * q;
        const int count = PairByTransform(m_A, m_cellsB, a, tol * tol, m_nBest, &m_hits);
        if (count <= m_nBest)
            return false;
        m_nBest = count;
        m_bestHits.swap(m_hits);
        for (int t = 0; t < 4; ++t)
            m_dBestSim[t] = s[t];
        return count > m_nStop;
    }

    // The kept pairs into *out and their least-squares similarity into s
    // (the candidate's when they do not determine one); the kept count.
    int Finish(std::vector<CMatchPair>* out, double s[4]) const
    {
        if (m_nBest == 0)
            return 0;
        out->clear();
        out->reserve(m_bestHits.size());
        for (const auto& [ia, ib] : m_bestHits)
            out->emplace_back(ia, m_A[std::size_t(ia)], m_ptsB[std::size_t(ib)], -1.0);
        const int n = static_cast<int>(out->size());
        if (SolveSimilarity(n, [&](int t) { return FromPair((*out)[std::size_t(t)]); }, s) < 0)
            for (int t = 0; t < 4; ++t)
                s[t] = m_dBestSim[t];
        return m_nBest;
    }

private:
    // Far wider than the rounding of the two ways of computing the ratio.
    static constexpr double kBandMargin = 1e-9;

    CFlatCells m_cellsB;
    std::vector<CPoint2D> m_A, m_ptsB;
    double m_dTol, m_dMin, m_dMax;
    int m_nStop;
    int m_nBest = 0;
    double m_dBestSim[4] = {1.0, 0.0, 0.0, 0.0};
    std::vector<std::pair<int, int>> m_hits, m_bestHits;
};

// The invariant fits' log of the indices tried, one "%lld " each. It is
// written to a new file that replaces the earlier log (or a pipe of that
// name, which is never opened) when the search ends. A log that cannot be
// made is left out without a word.
class CTrialLog {
public:
    explicit CTrialLog(const char* pszPath) : m_file(pszPath)
    {
        m_pStream = m_file.Create() ? m_file.Stream() : nullptr;
    }
    ~CTrialLog()
    {
        if (m_pStream != nullptr)
            m_file.Commit();
    }
    CTrialLog(const CTrialLog&) = delete;
    CTrialLog& operator=(const CTrialLog&) = delete;

    void Put(long long n)
    {
        if (m_pStream != nullptr)
            std::fprintf(m_pStream, "%lld ", n);
    }

private:
    qv::CAtomicReplace m_file;
    std::FILE* m_pStream = nullptr;
};

} // namespace

// ---- least-squares fits ----------------------------------------------------------------------

int FitAffinePoints(const double* src, const double* dst, int n, double a[6])
{
    if (!src || !dst || !a)
        return -1;
    return SolveAffine(n, [&](int i) { return FromArrays(src, dst, i); }, a);
}

int FitAffineMatches(const std::vector<CMatchPair>* matches, double a[6])
{
    if (!matches || !a || !CountFits(matches->size()))
        return -1;
    return SolveAffine(static_cast<int>(matches->size()), [&](int i) { return FromPair((*matches)[std::size_t(i)]); },
                       a);
}

int FitSimilarityPoints(const double* src, const double* dst, int n, double s[4])
{
    if (!src || !dst || !s)
        return -1;
    return SolveSimilarity(n, [&](int i) { return FromArrays(src, dst, i); }, s);
}

int FitSimilarityMatches(const std::vector<CMatchPair>* matches, double s[4])
{
    if (!matches || !s || !CountFits(matches->size()))
        return -1;
    return SolveSimilarity(static_cast<int>(matches->size()),
                           [&](int i) { return FromPair((*matches)[std::size_t(i)]); }, s);
}

int FitLinearMatches(const std::vector<CMatchPair>* matches, double c[3], double* resid)
{
    if (!matches || !c || !CountFits(matches->size()))
        return -1;
    const int n = static_cast<int>(matches->size());
    if (n < 3)
        return -1;
    const std::vector<CMatchPair>& v = *matches;
    if (SolveLinear(n, [&](int i) { return FromPair(v[std::size_t(i)]); }, 0.0, 0.0, c) < 0)
        return -1;
    if (!resid)
        return 1;
    for (int i = 0; i < n; ++i) {
        const CMatchPair& p = v[std::size_t(i)];
        resid[i] = c[0] + c[1] * p.m_ptLeft.x + c[2] * p.m_ptLeft.y - p.m_ptRight.x;
    }
    return 2;
}

int FitLinearCentred(const double* src, const double centre[2], const double* dst, const double* dstOffset, int n,
                     double c[3], double* resid)
{
    if (n < 3)
        return 0;
    if (!src || !centre || !dst || !c)
        return -1;
    const double off = dstOffset ? dstOffset[0] : 0.0;
    const double cx = centre[0], cy = centre[1];
    auto get = [&](int i) { return Correspondence{src[2 * i], src[2 * i + 1], dst[2 * i] - off, 0.0}; };
    if (SolveLinear(n, get, cx, cy, c) < 0)
        return -1;
    if (!resid)
        return 1;
    for (int i = 0; i < n; ++i)
        resid[i] = c[0] + c[1] * (src[2 * i] - cx) + c[2] * (src[2 * i + 1] - cy) - (dst[2 * i] - off);
    return 2;
}

// ---- RANSAC ----------------------------------------------------------------------------------

namespace {

// ln 1 + ln 2 + ... summed with compensation, so that a sum of thousands of
// terms keeps the accuracy of each logarithm.
class CLogFactorialSum {
public:
    // Adds ln k; the sum so far.
    double Add(int k)
    {
        const double y = std::log(static_cast<double>(k)) - m_dCarry;
        const double t = m_dSum + y;
        m_dCarry = (t - m_dSum) - y;
        m_dSum = t;
        return m_dSum;
    }

private:
    double m_dSum = 0.0, m_dCarry = 0.0;
};

} // namespace

double LogFactorial(int n)
{
    CLogFactorialSum sum;
    double v = 0.0;
    for (int k = 2; k <= n; ++k)
        v = sum.Add(k);
    return v;
}

int RansacMinInliers(int N, int s, double eps, double p)
{
    if (N < 1 || s < 1 || !(eps >= 0.0 && eps <= 1.0))
        return -1;
    if (N <= s)
        return s + 1;   // no support above s to test
    // ln m! for m = 0 .. N - s, summed once.
    const int M = N - s;
    std::vector<double> lf;
    try {
        lf.resize(std::size_t(M) + 1);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    CLogFactorialSum sum;
    lf[0] = 0.0;
    for (int m = 1; m <= M; ++m)
        lf[std::size_t(m)] = sum.Add(m);
    const double lnEps = std::log(eps), lnRest = std::log1p(-eps);
    // The tail grows as its first support j falls: the smallest j whose
    // tail stays below p lies just above the first j, from the top, whose
    // tail reaches p.
    double tail = 0.0;
    for (int i = N; i > s; --i) {
        const double lnP = lf[std::size_t(M)] - lf[std::size_t(i - s)] - lf[std::size_t(N - i)] + (i - s) * lnEps +
                           (N - i + s) * lnRest;
        tail += std::exp(lnP);
        if (tail >= p)
            return i + 1;
    }
    return s + 1;
}

int RandomSample(const std::vector<CMatchPair>* matches, int s, std::vector<int>* out)
{
    if (!matches || !out || !CountFits(matches->size()))
        return -1;
    const int N = static_cast<int>(matches->size());
    if (N < s)
        return -1;
    const std::size_t first = out->size();
    for (int t = 0; t < s; ++t) {
        int idx;
        bool bTaken;
        do {
            idx = DrawIndex(N);
            bTaken = false;
            for (std::size_t e = first; e < out->size() && !bTaken; ++e)
                bTaken = (*out)[e] == idx;
        } while (bTaken);
        out->push_back(idx);
    }
    if (qv::TraceEnabled()) {
        std::string text = "RANSAC sample:";
        for (std::size_t e = first; e < out->size(); ++e)
            text.append(1, ' ').append(std::to_string((*out)[e]));
        qv::TraceText(text);
    }
    return 1;
}

int FitFromSample(const std::vector<CMatchPair>* matches, const std::vector<int>* idx, CDoubleMatrix* model)
{
    if (!matches || !idx || !IsAffineModel(model))
        return -1;
    if (idx->size() < std::size_t(std::max(model->m_nSampleSize, 0)))
        return -1;
    const std::vector<CMatchPair>& v = *matches;
    const std::vector<int>& k = *idx;
    for (int i : k)
        if (i < 0 || std::size_t(i) >= v.size())
            return -1;
    if (!CountFits(k.size()))
        return -1;
    return SolveAffine(static_cast<int>(k.size()), [&](int i) { return FromPair(v[std::size_t(k[std::size_t(i)])]); },
                       model->m_ppData[0]);
}

int CountInliers(const std::vector<CMatchPair>* matches, const CDoubleMatrix* model, double tol,
                 std::vector<int>* out)
{
    if (!matches || !out || !IsAffineModel(model) || !CountFits(matches->size()))
        return 0;
    const double* a = model->m_ppData[0];
    const double tol2 = tol * tol;
    const std::vector<CMatchPair>& v = *matches;
    int count = 0;
    for (std::size_t i = 0; i < v.size(); ++i)
        if (BringsWithin(a, v[i].m_ptLeft.x, v[i].m_ptLeft.y, v[i].m_ptRight.x, v[i].m_ptRight.y, tol2)) {
            out->push_back(static_cast<int>(i));
            ++count;
        }
    return count;
}

int WriteRansacPoints(const std::string& path, const std::vector<CMatchPair>* matches, const std::vector<int>* idx)
{
    if (!matches || !idx)
        return -1;
    std::vector<CMatchPair> sel;
    sel.reserve(idx->size());
    for (int i : *idx) {
        if (i < 0 || std::size_t(i) >= matches->size())
            return -1;
        sel.push_back((*matches)[std::size_t(i)]);
    }
    return CStereoPair::WriteMatchPairs(path, sel) == 1 ? 1 : -1;
}

int RansacEstimate(const std::vector<CMatchPair>* matches, CDoubleMatrix* model, double w0, double p, double tol,
                   std::vector<int>* inliers, const char* pointsFile)
{
    if (!matches || !inliers || !IsAffineModel(model) || !CountFits(matches->size()))
        return -1;
    const int s = model->m_nSampleSize;
    const int N = static_cast<int>(matches->size());
    if (s < 3 || N < s)
        return -1;
    const int kMin = RansacMinInliers(N, s, 0.1, p);

    double* coef = model->m_ppData[0];
    double bestFit[6] = {};
    bool bFitted = false;
    int bestFitCount = -1;   // the support of bestFit
    int best = 0;
    std::vector<int> sample, bestInliers;
    const PairColumns columns(*matches);
    const double tol2 = tol * tol;
    double w = w0;
    for (int k = 0; std::pow(1.0 - std::pow(w, s), k) > p; ++k) {
        if (k >= kRansacMaxTrials) {
            qv::TraceText(qv::FormatC("RANSAC stopped after %d trials", k));
            break;
        }
        if (qv::TraceEnabled())
            qv::TraceText(qv::FormatC("RANSAC trial %d", k));
        sample.clear();
        RandomSample(matches, s, &sample);
        if (FitFromSample(matches, &sample, model) < 0)
            continue;   // collinear sample: a trial without support
        // Counted first; the indices are gathered only for a new best.
        // A sample that cannot beat the best is not counted to the end.
        const int count = columns.Count(coef, tol2, best);
        if (count > bestFitCount) {
            for (int t = 0; t < 6; ++t)
                bestFit[t] = coef[t];
            bestFitCount = count;
            bFitted = true;
        }
        if (count > best) {
            bestInliers.clear();
            best = columns.Collect(coef, tol2, &bestInliers);
            w = static_cast<double>(best) / N;
        }
    }
    if (!bFitted)
        return -1;
    *inliers = bestInliers;
    if (best >= kMin) {
        double a[6];
        std::vector<CMatchPair> sel;
        sel.reserve(bestInliers.size());
        for (int i : bestInliers)
            sel.push_back((*matches)[std::size_t(i)]);
        const int r = FitAffineMatches(&sel, a);
        if (r >= 0) {
            for (int t = 0; t < 6; ++t)
                coef[t] = a[t];
            if (pointsFile && WriteRansacPoints(pointsFile, matches, &bestInliers) < 0)
                qv::TraceText(std::string("RANSAC: cannot write ") + pointsFile);
            return r;
        }
        for (int t = 0; t < 6; ++t)
            coef[t] = bestFit[t];
        return r;
    }
    for (int t = 0; t < 6; ++t)
        coef[t] = bestFit[t];
    return 0;
}

// ---- invariant fits --------------------------------------------------------------------------

int MatchByTransform(const CTinPoints* A, const CTinPoints* B, const CDoubleMatrix* model, double tol,
                     std::vector<CMatchPair>* out)
{
    if (!A || !B || !out || !IsAffineModel(model))
        return 0;
    const std::vector<CPoint2D> pa = PointsOf(*A);
    auto nearest = [B](double x, double y, double* d2) {
        const int e = B->FindNearestInCell(x, y);
        if (e >= 0) {
            const TinPoint* q = B->GetPoint(e);
            *d2 = DistanceSq2D(q->x, q->y, x, y);
        }
        return e;
    };
    std::vector<std::pair<int, int>> hits;
    const int count = PairByTransform(pa, nearest, model->m_ppData[0], tol * tol, -1, &hits);
    for (const auto& [ia, ib] : hits) {
        const TinPoint* q = B->GetPoint(ib);
        out->emplace_back(ia, pa[std::size_t(ia)], CPoint2D(q->x, q->y), -1.0);
    }
    return count;
}

int InvariantFit(const CTinPoints* A, const CTinPoints* B, double fraction, double tol, std::vector<CMatchPair>* out,
                 double s[4], double minScale, double maxScale)
{
    (void)fraction;
    if (!A || !B || !out || !s)
        return 0;
    CInvariantSearch search(*A, *B, tol, minScale, maxScale);
    CTrialLog log(kInvariantFitLogFile);
    const int nA = search.CountA(), nB = search.CountB();
    for (int i = 0; i < nA; ++i) {
        log.Put(i);
        for (int j = 0; j < nB; ++j)
            for (int k = 0; k < nA; ++k) {
                if (k == i)
                    continue;
                for (int l = 0; l < nB; ++l)
                    if (l != j && search.Try(i, j, k, l))
                        return search.Finish(out, s);
            }
    }
    return search.Finish(out, s);
}

int InvariantFitRandom(const CTinPoints* A, const CTinPoints* B, double fraction, double tol,
                       std::vector<CMatchPair>* out, double s[4], double minScale, double maxScale)
{
    (void)fraction;
    if (!A || !B || !out || !s || A->GetCount() < 2 || B->GetCount() < 2)
        return 0;
    CInvariantSearch search(*A, *B, tol, minScale, maxScale);
    CTrialLog log(kInvariantFitLogFile);
    const int nA = search.CountA(), nB = search.CountB();
    const std::int64_t trials = std::int64_t(nA) * nB;
    for (std::int64_t t = 0; t < trials; ++t) {
        log.Put(static_cast<long long>(t));
        const int i = DrawIndex(nA);
        int k;
        do
            k = DrawIndex(nA);
        while (k == i);
        const int j = DrawIndex(nB);
        int l;
        do
            l = DrawIndex(nB);
        while (l == j);
        if (search.Try(i, j, k, l))
            break;
    }
    return search.Finish(out, s);
}
