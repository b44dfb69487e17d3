// Stateless geometric helpers and similarity measures of pixel windows.
// A "window" is two byte arrays of the same length n holding the pixels of
// two image windows in the same order. The similarity measures are inline
// and allocation-free: the matchers call them in their innermost loops.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "numerics/Points.h"

// ---- distances and small geometry -------------------------------------

inline double Distance2D(double x1, double y1, double x2, double y2)
{
    const double dx = x1 - x2, dy = y1 - y2;
    return std::sqrt(dx * dx + dy * dy);
}

inline double PointDistance(const double p[2], const double q[2]) { return Distance2D(p[0], p[1], q[0], q[1]); }

inline double DistanceSq2D(double x1, double y1, double x2, double y2)
{
    const double dx = x1 - x2, dy = y1 - y2;
    return dx * dx + dy * dy;
}

inline double SqrtDot2D(double x1, double y1, double x2, double y2) { return std::sqrt(x1 * x2 + y1 * y2); }

// (b - a) x (c - a): positive when c lies left of the line a -> b.
inline double Cross2D(const double a[2], const double b[2], const double c[2])
{
    return (b[0] - a[0]) * (c[1] - a[1]) - (c[0] - a[0]) * (b[1] - a[1]);
}

// ---- window similarity ------------------------------------------------

// Correlation coefficient from the five sums over k entries: 1.0 for two
// flat windows, 0.0 when exactly one is flat, 0.0 for no entries. The
// one-pass variances are clamped at 0; with sums that carry rounding
// (relTol > 0) a variance within relTol of its sum of squares is 0 as well,
// so a flat window of doubles counts as flat.
inline double CorrCoefFromSums(double sa, double saa, double sb, double sbb, double sab, double k,
                               double relTol = 0.0)
{
    if (k <= 0.0)
        return 0.0;
    double va = saa - sa * sa / k;
    double vb = sbb - sb * sb / k;
    if (!(va > relTol * saa))
        va = 0.0;
    if (!(vb > relTol * sbb))
        vb = 0.0;
    if (va == 0.0 && vb == 0.0)
        return 1.0;
    if (va == 0.0 || vb == 0.0)
        return 0.0;
    return (sab - sa * sb / k) / std::sqrt(va * vb);
}

// Correlation of two equally long arrays (bytes or doubles).
template <typename T>
inline double CorrCoefArrays(const T* a, const T* b, int n)
{
    double sa = 0.0, saa = 0.0, sb = 0.0, sbb = 0.0, sab = 0.0;
    for (int i = 0; i < n; ++i) {
        const double x = a[i], y = b[i];
        sa += x;
        saa += x * x;
        sb += y;
        sbb += y * y;
        sab += x * y;
    }
    // Sums of n floating-point squares are off by at most about n ulps each.
    const double relTol = std::is_floating_point_v<T> ? 4.0 * n * DBL_EPSILON : 0.0;
    return CorrCoefFromSums(sa, saa, sb, sbb, sab, n, relTol);
}

// Byte windows: the sums are exact in integers (and the same as in double),
// gathered in 32-bit blocks short enough never to overflow. With a mask,
// only the entries whose mask byte equals 1 count.
template <bool kMasked>
inline double CorrCoefByteWindows(const std::uint8_t* a, const std::uint8_t* b, int n, const std::uint8_t* mask)
{
    constexpr int kBlock = 65536;   // 65536 * 255 * 255 < 2^32
    std::uint64_t sa = 0, saa = 0, sb = 0, sbb = 0, sab = 0, k = 0;
    for (int i0 = 0; i0 < n; i0 += kBlock) {
        const int i1 = (n - i0 > kBlock) ? i0 + kBlock : n;
        std::uint32_t ta = 0, taa = 0, tb = 0, tbb = 0, tab = 0, tk = 0;
        for (int i = i0; i < i1; ++i) {
            std::uint32_t x = a[i], y = b[i];
            if constexpr (kMasked) {
                const std::uint32_t on = mask[i] == 1;
                x *= on;
                y *= on;
                tk += on;
            }
            ta += x;
            taa += x * x;
            tb += y;
            tbb += y * y;
            tab += x * y;
        }
        sa += ta;
        saa += taa;
        sb += tb;
        sbb += tbb;
        sab += tab;
        k += kMasked ? tk : static_cast<std::uint32_t>(i1 - i0);
    }
    return CorrCoefFromSums(static_cast<double>(sa), static_cast<double>(saa), static_cast<double>(sb),
                            static_cast<double>(sbb), static_cast<double>(sab), static_cast<double>(k));
}

inline double CorrCoefBytes(const std::uint8_t* a, const std::uint8_t* b, int n)
{
    return CorrCoefByteWindows<false>(a, b, n, nullptr);
}

// Over the first n entries of both lists (never past the shorter one).
inline double CorrCoefVec(const std::vector<double>& a, const std::vector<double>& b, int n)
{
    const std::size_t m = a.size() < b.size() ? a.size() : b.size();
    if (n < 0)
        n = 0;
    if (static_cast<std::size_t>(n) > m)
        n = static_cast<int>(m);
    return CorrCoefArrays(a.data(), b.data(), n);
}

inline double CorrCoefVec(const std::vector<double>* a, const std::vector<double>* b, int n)
{
    return (a && b) ? CorrCoefVec(*a, *b, n) : 0.0;
}

// Over the entries whose mask byte equals 1; 0.0 when there are none.
inline double CorrCoefMasked(const std::uint8_t* a, const std::uint8_t* b, int n, const std::uint8_t* mask)
{
    return CorrCoefByteWindows<true>(a, b, n, mask);
}

inline double SumAbsDiff(const std::uint8_t* a, const std::uint8_t* b, int n)
{
    std::uint64_t s = 0;
    for (int i = 0; i < n; ++i)
        s += static_cast<std::uint32_t>(a[i] > b[i] ? a[i] - b[i] : b[i] - a[i]);
    return static_cast<double>(s);
}

// (sum |a - b| / a) / n; a zero byte in a gives an infinite term.
inline double MeanRelAbsDiff(const std::uint8_t* a, const std::uint8_t* b, int n)
{
    if (n <= 0)
        return 0.0;
    double s = 0.0;
    for (int i = 0; i < n; ++i)
        s += std::fabs(static_cast<double>(a[i]) - static_cast<double>(b[i])) / static_cast<double>(a[i]);
    return s / n;
}

// Sample standard deviation of the n differences a - b (as MeanStd would
// give it); 0.0 for fewer than two entries.
inline double StdDevOfDiff(const std::uint8_t* a, const std::uint8_t* b, int n)
{
    if (n < 2)
        return 0.0;
    double s = 0.0, ss = 0.0;
    for (int i = 0; i < n; ++i) {
        const double d = static_cast<double>(a[i]) - static_cast<double>(b[i]);
        s += d;
        ss += d * d;
    }
    const double mean = s / n;
    const double var = (ss - n * mean * mean) / (n - 1);
    return var > 0.0 ? std::sqrt(var) : 0.0;
}

inline double SumSqDiff(const std::uint8_t* a, const std::uint8_t* b, int n)
{
    std::uint64_t s = 0;
    for (int i = 0; i < n; ++i) {
        const std::int32_t d = static_cast<std::int32_t>(a[i]) - static_cast<std::int32_t>(b[i]);
        s += static_cast<std::uint32_t>(d * d);
    }
    return static_cast<double>(s);
}

// Number of entries with a == b; entries where a equals *exclude are not
// counted.
inline double CountEqual(const std::uint8_t* a, const std::uint8_t* b, int n, const double* exclude)
{
    int k = 0;
    if (exclude == nullptr) {
        for (int i = 0; i < n; ++i)
            k += a[i] == b[i];
    } else {
        const double ex = *exclude;
        for (int i = 0; i < n; ++i)
            k += a[i] == b[i] && static_cast<double>(a[i]) != ex;
    }
    return k;
}

// Number of bytes different from *value; n when value is null.
inline double CountNotValue(const std::uint8_t* a, int n, const double* value)
{
    if (value == nullptr)
        return n;
    const double v = *value;
    int k = 0;
    for (int i = 0; i < n; ++i)
        k += static_cast<double>(a[i]) != v;
    return k;
}

// Sum |a - b|; *count receives the number of entries with |a - b| < threshold.
inline double SumAbsDiffCount(const std::uint8_t* a, const std::uint8_t* b, int n, int* count, double threshold)
{
    double s = 0.0;
    int k = 0;
    for (int i = 0; i < n; ++i) {
        const double d = std::fabs(static_cast<double>(a[i]) - static_cast<double>(b[i]));
        s += d;
        k += d < threshold;
    }
    if (count)
        *count = k;
    return s;
}

// ---- histograms -------------------------------------------------------

// Largest number of bins a histogram allocates; a finer bin width is refused.
inline constexpr int kMaxHistogramBins = 1 << 24;

// Histogram with bins of binWidth: centre k is the lower edge k * binWidth +
// min. The range is the caller's (*min, *max) unless both are 0.0 or a
// pointer is null, else the data's (written back when the pointers are
// given). Arrays already held in *centres and *counts (new[]) are released
// first; the caller releases the new ones with delete[]. Values outside the
// bins and NaN are not counted. 1; -1 for a null array, binWidth <= 0 or an
// unusable range; -2 when the arrays cannot be had (or would exceed
// kMaxHistogramBins bins).
int HistogramDoubles(int n, const double* v, double binWidth, int* nBins, double** centres, int** counts,
                     double* min, double* max);
int HistogramBytes(int n, const std::uint8_t* v, double binWidth, int* nBins, double** centres, int** counts,
                   double* min, double* max);

// Walks down from the top bin until (int)(n * fraction) samples are counted;
// *out = the centre of the bin where it stopped, the result the number
// counted. The walk stops at bin 0. When nothing needs counting *out is the
// top bin's centre and the result 0; -1 for a null array.
int HistogramPercentile(int n, int nBins, const double* centres, const int* counts, double fraction, double* out);

// ---- polygons and bounds ------------------------------------------------

// xy holds n vertices (x, y) pairs, closed from the last back to the first.
double PolygonAreaSigned(int n, const double* xy);
double PolygonArea(int n, const double* xy);
// Area centroid; -1 for zero area (c untouched), else 1.
int PolygonCentroid(int n, const double* xy, CPoint2D* c);
// The signed area; c set as by PolygonCentroid unless the area is 0.
double PolygonCentroidArea(int n, const double* xy, CPoint2D* c);
// Bounding rectangle; 1, or -1 (r untouched) for no vertices.
int PolygonBounds(const double* xy, int n, DRect* r);
int PointArrayBounds(const std::vector<double>& xy, DRect* r);
// The same; -1 for a null list.
inline int PointArrayBounds(const std::vector<double>* xy, DRect* r) { return xy ? PointArrayBounds(*xy, r) : -1; }
// Per column of a row-major rows x cols matrix: minimum into out[c],
// maximum into out[cols + c]; 1.
int ColumnMinMax(const double* m, int rows, int cols, double* out);
int ColumnMinMaxBytes(const std::uint8_t* m, int rows, int cols, double* out);

// ---- rectangles ---------------------------------------------------------

int DRectUnion(DRect* a, const DRect* b);
bool DRectContains(const DRect* outer, const DRect* inner);
int DRectNormalize(DRect* r);
bool DRectIsPoint(const DRect* r);
int DRectGrowTo(DRect* r, double minWidth, double minHeight, const DRect* bounds);
// 0 when disjoint (touching edges intersect), else out = the intersection, 1.
int DRectIntersect(const DRect* a, const DRect* b, DRect* out);
// rect and bounds are x0, y0, x1, y1.
int ShrinkRectByWindow(int w, int h, int rect[4], const int bounds[4]);
bool DRectContainsPoint(const DRect* r, double x, double y);
double VerticalOverlapRatio(const DRect* a, const DRect* b);
double VerticalOverlap(const DRect* a, const DRect* b, double* top, double* bottom);

// ---- affine transforms, offsets, interpolation, lists ---------------------

// u = x - x0, v = y - y0: out = (a0 + a1 u + a2 v + dx, a3 + a4 u + a5 v + dy).
inline int AffineWithOffset(double x, double y, CPoint2D* out, double x0, double y0, double dx, double dy,
                            const double a[6])
{
    const double u = x - x0, v = y - y0;
    out->x = a[0] + a[1] * u + a[2] * v + dx;
    out->y = a[3] + a[4] * u + a[5] * v + dy;
    return 1;
}

// out = (a0 x + a1 y + a2, a3 x + a4 y + a5).
inline int AffineApply(double x, double y, CPoint2D* out, const double a[6])
{
    out->x = a[0] * x + a[1] * y + a[2];
    out->y = a[3] * x + a[4] * y + a[5];
    return 1;
}

// out = (a0 + a1 x + a2 y, a3 + a4 x + a5 y).
inline int AffineApplyOffsetFirst(double x, double y, CPoint2D* out, const double a[6])
{
    out->x = a[0] + a[1] * x + a[2] * y;
    out->y = a[3] + a[4] * x + a[5] * y;
    return 1;
}

int OffsetPairVector(const std::vector<double>* in, double dx, double dy, std::vector<double>* out);
int OffsetPointArray(const std::vector<CPoint2D>* in, double dx, double dy, std::vector<CPoint2D>* out);

// Inverse-distance weighting (weight 1 / distance); a sample exactly at the
// query position is skipped. -1 null list, -2 no weight (z stays 0), 1.
int IdwInterpolate(const std::vector<CPoint3D>* pts, CPoint3D* p);
int IdwLeaveOneOut(const std::vector<CPoint3D>* pts, int index, CPoint3D* out);
int IdwLeaveOneOutArray(int n, const CPoint3D* pts, int index, CPoint3D* out);

// Drops every point whose x and y equal those of an earlier kept point.
int RemoveDuplicateXY(int* n, CPoint3D* pts);
// Subtracts the mean of the n pairs in place; 1, -1 for no pairs.
int CenterPoints(int n, double* xy, CPoint2D* mean);
// Tokens separated by space, comma, tab or newline; s is modified.
int CountTokens(char* s);
inline bool UnsignedLess(unsigned a, unsigned b) { return a < b; }

// ---- diagnostic dumps ---------------------------------------------------

// Writes n values, n / lines per line, each preceded (withIndex) by its
// index + offset and sep. The file is replaced whole; -1 when it cannot be
// written or lines is not within 1..n, else 1.
int DumpByteArray(const char* path, int n, double offset, const std::uint8_t* v, int lines, char sep, bool withIndex);
int DumpDoubleArray(const char* path, int n, double offset, const double* v, int lines, char sep, bool withIndex);
// To the debug trace, one line per row; return rows (n for DumpRow).
int DumpRows(int rows, int cols, double** m, const char* sep);
int DumpRow(int n, const double* v, const char* sep);
