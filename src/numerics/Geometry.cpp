/*
 * Free geometry and data helpers for the numerics code: histograms with percentile lookup, polygon
 * area, centroid and bounds, axis-aligned DRect operations, inverse-distance interpolation,
 * removal of repeated x, y positions, and text dumps of arrays to files or to the trace output.
 * The templates in the first anonymous namespace let each double and byte entry point share one
 * body. Most functions return 1 on success and -1 on null or invalid arguments; -2 marks
 * allocation failure, too many bins, or an estimate with no usable neighbours.
 */
#include "numerics/Geometry.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>
#include <unordered_set>

#include "numerics/ReplaceFile.h"
#include "platform/CLocale.h"
#include "platform/Interaction.h"
#include "numerics/NumericCast.h"

namespace {

// Counts values into bins of width binWidth starting at lo; the range comes from *min and *max
// unless both are zero or either is null, in which case it is found from the data and written
// back.
template <typename T>
int HistogramT(int n, const T* v, double binWidth, int* nBins, double** centres, int** counts, double* min,
               double* max)
{
    if (v == nullptr || !(binWidth > 0.0) || nBins == nullptr || centres == nullptr || counts == nullptr)
        return -1;

    double lo = 0.0, hi = 0.0;
    const bool bGiven = min != nullptr && max != nullptr && !(*min == 0.0 && *max == 0.0);
    if (bGiven) {
        lo = *min;
        hi = *max;
    } else {
        // Range of the data (NaN entries take no part).
        bool bAny = false;
        for (int i = 0; i < n; ++i) {
            const double x = v[i];
            if (x != x)
                continue;
            if (!bAny) {
                lo = hi = x;
                bAny = true;
            } else if (x < lo) {
                lo = x;
            } else if (x > hi) {
                hi = x;
            }
        }
        // Empty data or data that is all NaN gives no range.
        if (!bAny)
            return -1;
        if (min)
            *min = lo;
        if (max)
            *max = hi;
    }

    const double span = (hi - lo) / binWidth;
    if (!(span >= 0.0) || !std::isfinite(span) || !std::isfinite(lo))
        return -1;
    // Caps the bin count below kMaxHistogramBins, so a tiny width over a wide range fails instead
    // of allocating.
    if (span >= static_cast<double>(kMaxHistogramBins - 1))
        return -2;
    // Example: lo 0, hi 10, width 3 gives span 3.33, so 4 bins starting at 0, 3, 6 and 9, and 10
    // lands in the last one.
    const int nb = static_cast<int>(span) + 1;

    // The old arrays are released first, so *centres and *counts must be null or come from new[].
    // On the failure below they are left null.
    delete[] *centres;
    *centres = nullptr;
    delete[] *counts;
    *counts = nullptr;
    double* pc = new (std::nothrow) double[nb];
    int* pn = new (std::nothrow) int[nb]();
    if (pc == nullptr || pn == nullptr) {
        delete[] pc;
        delete[] pn;
        return -2;
    }
    // Each entry is the lower edge of its bin, lo + k * binWidth.
    for (int k = 0; k < nb; ++k)
        pc[k] = k * binWidth + lo;
    for (int i = 0; i < n; ++i) {
        const double t = (static_cast<double>(v[i]) - lo) / binWidth;
        // Values below lo, at or beyond lo + nb * binWidth, or NaN fall in no bin. That only
        // happens with a given range.
        if (!(t >= 0.0) || t >= nb)
            continue;
        ++pn[static_cast<int>(t)];
    }
    *centres = pc;
    *counts = pn;
    *nBins = nb;
    return 1;
}

// out takes 2 * cols values: the minima of the row-major columns in out[0 .. cols) and their
// maxima in out[cols .. 2 * cols), both seeded from row 0.
template <typename T>
int ColumnMinMaxT(const T* m, int rows, int cols, double* out)
{
    if (m == nullptr || out == nullptr || rows < 1 || cols < 1)
        return -1;
    for (int c = 0; c < cols; ++c)
        out[c] = out[cols + c] = m[c];
    for (int r = 1; r < rows; ++r) {
        const T* row = m + static_cast<std::size_t>(r) * cols;
        for (int c = 0; c < cols; ++c) {
            const double x = row[c];
            if (x < out[c])
                out[c] = x;
            if (x > out[cols + c])
                out[cols + c] = x;
        }
    }
    return 1;
}

// z by inverse-distance weighting of pts[0..n) at (x, y), leaving out index
// skip (-1 none).
int Idw(int n, const CPoint3D* pts, int skip, double x, double y, double* z)
{
    double sz = 0.0, sw = 0.0;
    for (int i = 0; i < n; ++i) {
        if (i == skip)
            continue;
        const double d2 = DistanceSq2D(pts[i].x, pts[i].y, x, y);
        if (d2 == 0.0)
            continue;
        // Weights fall off as 1 / distance. For points at distances 1 and 3 with z 4 and 8 this
        // gives (4 + 8 / 3) / (1 + 1 / 3) = 5. A point at the query position is skipped rather
        // than returned exactly.
        const double w = 1.0 / std::sqrt(d2);
        sz += pts[i].z * w;
        sw += w;
    }
    // No usable neighbour: all points coincide with (x, y), were skipped, or n is zero.
    if (sw == 0.0) {
        *z = 0.0;
        return -2;
    }
    *z = sz / sw;
    return 1;
}

template <typename T>
void AppendValue(std::string& s, T v)
{
    // Doubles go through AppendFixed with 6; any other type is written as an int.
    if constexpr (std::is_same_v<T, double>)
        AppendFixed(s, v, 6);
    else
        s += std::to_string(static_cast<int>(v));
}

template <typename T>
int DumpArrayT(const char* path, int n, double offset, const T* v, int lines, char sep, bool withIndex)
{
    if (v == nullptr || n < 1 || lines < 1 || lines > n)
        return -1;
    CReplaceFile file;
    if (!file.Open(path))
        return -1;
    // A line break follows every perLine values: n = 10 and lines = 3 give breaks after values 3,
    // 6 and 9, and the tenth value is followed by sep.
    const int perLine = n / lines;
    std::string buf;
    for (int i = 0; i < n; ++i) {
        if (withIndex) {
            // Enough digits that long rows keep distinct, exact indices.
            buf += qv::FormatC("%.15g", i + offset);
            buf += sep;
        }
        AppendValue(buf, v[i]);
        buf += ((i + 1) % perLine == 0) ? '\n' : sep;
        file.WriteBuffered(buf);
    }
    file.Write(buf);
    // The result is 1 only when the file commits.
    return file.Commit() ? 1 : -1;
}

void AppendRow(std::string& s, int n, const double* v, const char* sep)
{
    for (int j = 0; j < n; ++j) {
        AppendFixed(s, v[j], 6);
        if (j + 1 < n)
            s += sep ? sep : "";
    }
    s += '\n';
}

} // namespace

int HistogramDoubles(int n, const double* v, double binWidth, int* nBins, double** centres, int** counts,
                     double* min, double* max)
{
    return HistogramT(n, v, binWidth, nBins, centres, counts, min, max);
}

int HistogramBytes(int n, const std::uint8_t* v, double binWidth, int* nBins, double** centres, int** counts,
                   double* min, double* max)
{
    return HistogramT(n, v, binWidth, nBins, centres, counts, min, max);
}

// Walks the bins from the highest down, adding counts until at least n * fraction values are
// covered, and gives the lower edge of the bin where that happens. For counts 5, 3, 2, n = 10 and
// fraction 0.4, the target 4 is reached at bin 1 with 5 values. The count is returned, capped at
// INT_MAX.
int HistogramPercentile(int n, int nBins, const double* centres, const int* counts, double fraction, double* out)
{
    if (centres == nullptr || counts == nullptr || out == nullptr)
        return -1;
    *out = DBL_MAX;
    if (nBins < 1)
        return 0;
    const long long target = qv::TruncToIntSaturated(n * fraction);
    // A target of zero or less picks the top bin and covers nothing.
    if (target <= 0) {
        *out = centres[nBins - 1];
        return 0;
    }
    int k = nBins;
    long long acc = 0;
    // If the counts never reach the target, the walk stops at bin 0 with the sum of all counts.
    while (acc < target && k > 0) {
        --k;
        acc += counts[k];
    }
    *out = centres[k];
    return static_cast<int>(std::min<long long>(acc, INT_MAX));
}

// Shoelace formula over n x, y pairs, closing from the last vertex back to the first; positive for
// counterclockwise order with y up. The unit square (0,0), (1,0), (1,1), (0,1) gives 0.5 * (0 + 1
// + 1 + 0) = 1.
double PolygonAreaSigned(int n, const double* xy)
{
    if (xy == nullptr || n < 1)
        return 0.0;
    double s = 0.0;
    for (int i = 0; i < n; ++i) {
        const int j = (i + 1 == n) ? 0 : i + 1;
        s += xy[2 * i] * xy[2 * j + 1] - xy[2 * j] * xy[2 * i + 1];
    }
    return 0.5 * s;
}

double PolygonArea(int n, const double* xy) { return std::fabs(PolygonAreaSigned(n, xy)); }

double PolygonCentroidArea(int n, const double* xy, CPoint2D* c)
{
    if (xy == nullptr || n < 1)
        return 0.0;
    double a2 = 0.0, sx = 0.0, sy = 0.0;
    for (int i = 0; i < n; ++i) {
        const int p = (i == 0) ? n - 1 : i - 1;
        const double xi = xy[2 * i], yi = xy[2 * i + 1];
        const double xp = xy[2 * p], yp = xy[2 * p + 1];
        // Uses the same cross terms as the shoelace formula, paired with the previous vertex, so
        // the returned area has the same sign as PolygonAreaSigned.
        const double ci = xp * yi - xi * yp;
        a2 += ci;
        sx += (xi + xp) * ci;
        sy += (yi + yp) * ci;
    }
    // A degenerate polygon with zero area leaves *c unwritten.
    if (a2 != 0.0 && c != nullptr) {
        c->x = sx / (3.0 * a2);
        c->y = sy / (3.0 * a2);
    }
    return a2 / 2.0;
}

int PolygonCentroid(int n, const double* xy, CPoint2D* c)
{
    // -1 for zero area, with *c left unchanged.
    return PolygonCentroidArea(n, xy, c) == 0.0 ? -1 : 1;
}

int PolygonBounds(const double* xy, int n, DRect* r)
{
    if (xy == nullptr || r == nullptr || n < 1)
        return -1;
    // Seeded from the first vertex so that no sentinel values are needed.
    DRect b(xy[0], xy[1], xy[0], xy[1]);
    for (int i = 1; i < n; ++i) {
        const double x = xy[2 * i], y = xy[2 * i + 1];
        b.m_dX0 = std::min(b.m_dX0, x);
        b.m_dX1 = std::max(b.m_dX1, x);
        b.m_dY0 = std::min(b.m_dY0, y);
        b.m_dY1 = std::max(b.m_dY1, y);
    }
    *r = b;
    return 1;
}

int PointArrayBounds(const std::vector<double>& xy, DRect* r)
{
    // An odd trailing value is ignored.
    return PolygonBounds(xy.data(), static_cast<int>(xy.size() / 2), r);
}

int ColumnMinMax(const double* m, int rows, int cols, double* out) { return ColumnMinMaxT(m, rows, cols, out); }

int ColumnMinMaxBytes(const std::uint8_t* m, int rows, int cols, double* out)
{
    return ColumnMinMaxT(m, rows, cols, out);
}

// Assumes both rectangles are normalized. a grows to cover b.
int DRectUnion(DRect* a, const DRect* b)
{
    if (b->m_dX0 < a->m_dX0)
        a->m_dX0 = b->m_dX0;
    if (b->m_dY0 < a->m_dY0)
        a->m_dY0 = b->m_dY0;
    if (b->m_dX1 > a->m_dX1)
        a->m_dX1 = b->m_dX1;
    if (b->m_dY1 > a->m_dY1)
        a->m_dY1 = b->m_dY1;
    return 1;
}

bool DRectContains(const DRect* outer, const DRect* inner)
{
    // The edges are inclusive, so a rectangle contains itself.
    return inner->m_dX0 >= outer->m_dX0 && inner->m_dX1 <= outer->m_dX1 && inner->m_dY0 >= outer->m_dY0 &&
           inner->m_dY1 <= outer->m_dY1;
}

int DRectNormalize(DRect* r)
{
    if (r->m_dX1 < r->m_dX0)
        std::swap(r->m_dX0, r->m_dX1);
    if (r->m_dY1 < r->m_dY0)
        std::swap(r->m_dY0, r->m_dY1);
    return 1;
}

bool DRectIsPoint(const DRect* r) { return r->m_dX1 - r->m_dX0 == 0.0 && r->m_dY1 - r->m_dY0 == 0.0; }

// Widens r symmetrically about its centre, limited by the smaller margin to bounds so that it
// stays centred and inside. Width 4 with minWidth 9 gives (9 - 4 + 1) / 2 = 3 per side, width 10;
// height 4 with minHeight 9 gives (9 - 4) / 2 = 2 per side, height 8.
int DRectGrowTo(DRect* r, double minWidth, double minHeight, const DRect* bounds)
{
    const double w = r->m_dX1 - r->m_dX0;
    const double h = r->m_dY1 - r->m_dY0;
    int gx = qv::TruncToIntSaturated((minWidth - w + 1) / 2);
    if (gx > 0) {
        const double m = std::min(r->m_dX0 - bounds->m_dX0, bounds->m_dX1 - r->m_dX1);
        if (gx > m)
            gx = qv::TruncToIntSaturated(m);
        r->m_dX0 -= gx;
        r->m_dX1 += gx;
    }
    int gy = qv::TruncToIntSaturated((minHeight - h) / 2);
    if (gy >= 1) {
        const double m = std::min(r->m_dY0 - bounds->m_dY0, bounds->m_dY1 - r->m_dY1);
        if (gy > m)
            gy = qv::TruncToIntSaturated(m);
        r->m_dY0 -= gy;
        r->m_dY1 += gy;
    }
    return 1;
}

int DRectIntersect(const DRect* a, const DRect* b, DRect* out)
{
    const double x0 = std::max(a->m_dX0, b->m_dX0);
    const double x1 = std::min(a->m_dX1, b->m_dX1);
    const double y0 = std::max(a->m_dY0, b->m_dY0);
    const double y1 = std::min(a->m_dY1, b->m_dY1);
    // Disjoint rectangles give 0 and leave *out unchanged; rectangles that only touch give a
    // rectangle of zero width or height.
    if (x0 > x1 || y0 > y1)
        return 0;
    *out = DRect(x0, y0, x1, y1);
    return 1;
}

// Pulls rect in so that a w x h window centred anywhere inside it stays within bounds; w = 5 keeps
// the centre 2 from each vertical edge. rect can end up inverted.
int ShrinkRectByWindow(int w, int h, int rect[4], const int bounds[4])
{
    rect[0] = std::max(rect[0], bounds[0] + w / 2);
    rect[1] = std::max(rect[1], bounds[1] + h / 2);
    rect[2] = std::min(rect[2], bounds[2] - w / 2);
    rect[3] = std::min(rect[3], bounds[3] - h / 2);
    return 1;
}

bool DRectContainsPoint(const DRect* r, double x, double y)
{
    return x >= r->m_dX0 && x <= r->m_dX1 && y >= r->m_dY0 && y <= r->m_dY1;
}

double VerticalOverlap(const DRect* a, const DRect* b, double* top, double* bottom)
{
    const double t = std::max(a->m_dY0, b->m_dY0);
    const double btm = std::min(a->m_dY1, b->m_dY1);
    if (top)
        *top = t;
    if (bottom)
        *bottom = btm;
    // Counts inclusive rows: y spans 0..9 and 5..14 share rows 5 to 9, which gives 5. top and
    // bottom are written even when there is no overlap.
    return t > btm ? 0.0 : btm - t + 1;
}

double VerticalOverlapRatio(const DRect* a, const DRect* b)
{
    const double t = std::max(a->m_dY0, b->m_dY0);
    const double btm = std::min(a->m_dY1, b->m_dY1);
    // Written as a negation so that NaN edges also give 0.
    if (!(t <= btm))
        return 0.0;
    // The overlap as a fraction of a's inclusive height.
    return (btm - t + 1) / (a->m_dY1 - a->m_dY0 + 1);
}

int OffsetPairVector(const std::vector<double>* in, double dx, double dy, std::vector<double>* out)
{
    if (in == nullptr || out == nullptr)
        return -1;
    const std::size_t pairs = in->size() / 2;
    // Builds the offsets in a temporary before appending, so that in and out may be the same
    // vector. An odd trailing value is dropped.
    std::vector<double> add(2 * pairs);
    for (std::size_t i = 0; i < pairs; ++i) {
        add[2 * i] = (*in)[2 * i] + dx;
        add[2 * i + 1] = (*in)[2 * i + 1] + dy;
    }
    out->insert(out->end(), add.begin(), add.end());
    return 1;
}

int OffsetPointArray(const std::vector<CPoint2D>* in, double dx, double dy, std::vector<CPoint2D>* out)
{
    if (in == nullptr || out == nullptr)
        return -1;
    std::vector<CPoint2D> add;
    add.reserve(in->size());
    for (const CPoint2D& p : *in)
        add.emplace_back(p.x + dx, p.y + dy);
    out->insert(out->end(), add.begin(), add.end());
    return 1;
}

int IdwInterpolate(const std::vector<CPoint3D>* pts, CPoint3D* p)
{
    if (pts == nullptr || p == nullptr)
        return -1;
    double z = 0.0;
    const int rc = Idw(static_cast<int>(pts->size()), pts->data(), -1, p->x, p->y, &z);
    p->z = z;
    return rc;
}

int IdwLeaveOneOutArray(int n, const CPoint3D* pts, int index, CPoint3D* out)
{
    if (n < 1 || pts == nullptr || out == nullptr || index < 0 || index >= n)
        return -1;
    *out = pts[index];
    double z = 0.0;
    // The estimate comes from every other point; x and y are copied from pts[index].
    const int rc = Idw(n, pts, index, out->x, out->y, &z);
    out->z = z;
    return rc;
}

int IdwLeaveOneOut(const std::vector<CPoint3D>* pts, int index, CPoint3D* out)
{
    if (pts == nullptr)
        return -1;
    return IdwLeaveOneOutArray(static_cast<int>(pts->size()), pts->data(), index, out);
}

namespace {

struct XYKey {
    std::uint64_t x, y;
    bool operator==(const XYKey&) const = default;
};

struct XYKeyHash {
    std::size_t operator()(const XYKey& k) const noexcept
    {
        // Mixes the bit patterns of both coordinates so that keys differing in only one coordinate
        // spread across the buckets.
        std::uint64_t h = k.x * 0x9E3779B97F4A7C15ull;
        h ^= (k.y + 0x632BE59BD9B4E019ull + (h << 6) + (h >> 2));
        return static_cast<std::size_t>(h * 0xBF58476D1CE4E5B9ull);
    }
};

std::uint64_t Bits(double v)
{
    // Adding zero turns -0.0 into +0.0, so equal doubles always give equal bit patterns.
    v += 0.0;   // -0.0 and 0.0 are equal coordinates
    std::uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

} // namespace

// Compacts pts in place, keeping the first point at each x, y position in its original order and
// dropping later ones with their z values; *n becomes the count kept.
int RemoveDuplicateXY(int* n, CPoint3D* pts)
{
    if (n == nullptr || pts == nullptr || *n < 1)
        return -1;
    try {
        std::unordered_set<XYKey, XYKeyHash> seen;
        seen.reserve(static_cast<std::size_t>(*n));
        int kept = 0;
        for (int i = 0; i < *n; ++i) {
            const CPoint3D p = pts[i];
            // A NaN coordinate equals nothing: such points are always kept.
            if (p.x == p.x && p.y == p.y && !seen.insert(XYKey{Bits(p.x), Bits(p.y)}).second)
                continue;
            pts[kept++] = p;
        }
        *n = kept;
    } catch (const std::bad_alloc&) {
        return -2;
    }
    return 1;
}

// Subtracts the mean of the n x, y pairs from each pair, so the centred points average to the
// origin.
int CenterPoints(int n, double* xy, CPoint2D* mean)
{
    if (n < 1 || xy == nullptr)
        return -1;
    double sx = 0.0, sy = 0.0;
    for (int i = 0; i < n; ++i) {
        sx += xy[2 * i];
        sy += xy[2 * i + 1];
    }
    const CPoint2D m(sx / n, sy / n);
    for (int i = 0; i < n; ++i) {
        xy[2 * i] -= m.x;
        xy[2 * i + 1] -= m.y;
    }
    if (mean)
        *mean = m;
    return 1;
}

// strtok_r writes NUL bytes into s, so the string is altered. Runs of spaces, commas, tabs and
// newlines count as one separator.
int CountTokens(char* s)
{
    if (s == nullptr)
        return 0;
    int k = 0;
    char* save = nullptr;
    for (char* t = strtok_r(s, " ,\t\n", &save); t != nullptr; t = strtok_r(nullptr, " ,\t\n", &save))
        ++k;
    return k;
}

int DumpByteArray(const char* path, int n, double offset, const std::uint8_t* v, int lines, char sep, bool withIndex)
{
    return DumpArrayT(path, n, offset, v, lines, sep, withIndex);
}

int DumpDoubleArray(const char* path, int n, double offset, const double* v, int lines, char sep, bool withIndex)
{
    return DumpArrayT(path, n, offset, v, lines, sep, withIndex);
}

int DumpRows(int rows, int cols, double** m, const char* sep)
{
    // Nothing is built when tracing is off; the row count is returned either way.
    if (m == nullptr || !qv::TraceEnabled())
        return rows;
    std::string s;
    for (int i = 0; i < rows; ++i)
        AppendRow(s, cols, m[i], sep);
    qv::TraceText(s);
    return rows;
}

int DumpRow(int n, const double* v, const char* sep)
{
    if (v == nullptr || !qv::TraceEnabled())
        return n;
    std::string s;
    AppendRow(s, n, v, sep);
    qv::TraceText(s);
    return n;
}
