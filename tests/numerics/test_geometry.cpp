/*
 * Tests the numerics geometry helpers against hand-worked numbers: correlation and difference
 * measures over pixel windows, histograms and their percentile, polygon and rectangle arithmetic,
 * affine maps, inverse-distance interpolation, duplicate removal, and the text dumps of byte and
 * double rows. Ramp builds byte windows with known values, and ReadAll turns a written file back
 * into one string so the dump format can be compared byte for byte. The tests share no state.
 * Where a histogram call hands back arrays, the test releases them with delete[], so the caller
 * owns what HistogramDoubles and HistogramBytes allocate.
 */
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QvTestSupport.h"

#include "numerics/Geometry.h"

namespace {

// Builds n bytes start, start+step, ... and keeps only the low eight bits, so long ramps wrap.
// Ramp(25, 10, 9) runs 10, 19, ..., 226 without wrapping, while Ramp(121, 3, 37) wraps several
// times, which gives an irregular but repeatable pattern.
std::vector<std::uint8_t> Ramp(int n, int start, int step)
{
    std::vector<std::uint8_t> v(n);
    for (int i = 0; i < n; ++i)
        v[i] = static_cast<std::uint8_t>((start + i * step) & 0xFF);
    return v;
}

// Reads in binary mode so that line endings are compared exactly as written; a file that cannot be
// opened reads as an empty string.
std::string ReadAll(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

} // namespace

// Flat windows have no variance; the expected coefficients pin the convention that two flat
// windows count as fully alike (1), whether or not their levels match, and that flat against
// varying counts as unrelated (0). neg is 255 minus ramp, an exact falling linear image, so it
// must give -1.
TEST(WindowSimilarity, CorrelationWorkedExamples)
{
    const std::vector<std::uint8_t> flatA(25, 77), flatB(25, 77), flatC(25, 3);
    const std::vector<std::uint8_t> ramp = Ramp(25, 10, 9);
    std::vector<std::uint8_t> neg(25);
    for (int i = 0; i < 25; ++i)
        neg[i] = static_cast<std::uint8_t>(255 - ramp[i]);

    struct Case { const char* name; const std::vector<std::uint8_t>& a; const std::vector<std::uint8_t>& b; double r; };
    const Case cases[] = {
        {"two identical flat windows", flatA, flatB, 1.0},
        {"two different flat windows", flatA, flatC, 1.0},
        {"flat against varying", flatA, ramp, 0.0},
        {"varying against flat", ramp, flatC, 0.0},
        {"window with itself", ramp, ramp, 1.0},
        {"window against its negative", ramp, neg, -1.0},
    };
    for (const Case& c : cases) {
        // Each case runs through all three entry points: bytes, doubles, and bytes with a mask of
        // all ones, which must match the unmasked result.
        EXPECT_NEAR(CorrCoefBytes(c.a.data(), c.b.data(), 25), c.r, 1e-12) << c.name;
        const std::vector<double> da(c.a.begin(), c.a.end()), db(c.b.begin(), c.b.end());
        EXPECT_NEAR(CorrCoefVec(da, db, 25), c.r, 1e-12) << c.name;
        const std::vector<std::uint8_t> ones(25, 1);
        EXPECT_NEAR(CorrCoefMasked(c.a.data(), c.b.data(), 25, ones.data()), c.r, 1e-12) << c.name;
    }
    // Only mask bytes equal to 1 count; none at all gives 0.
    const std::vector<std::uint8_t> twos(25, 2);
    // A mask byte of 2 counts as excluded, so no sample is left and the result is 0.
    EXPECT_EQ(CorrCoefMasked(ramp.data(), neg.data(), 25, twos.data()), 0.0);
    // Empty windows are 0, not NaN.
    EXPECT_EQ(CorrCoefBytes(ramp.data(), neg.data(), 0), 0.0);
    // Empty vectors give 0 even though the count passed is 5.
    EXPECT_EQ(CorrCoefVec({}, {}, 5), 0.0);
}

TEST(WindowSimilarity, CorrelationMatchesDoubleFormula)
{
    // A second method: the textbook two-pass Pearson coefficient.
    const std::vector<std::uint8_t> a = Ramp(121, 3, 37), b = Ramp(121, 200, 11);
    // First pass: the means of both windows.
    double ma = 0, mb = 0;
    for (int i = 0; i < 121; ++i) {
        ma += a[i];
        mb += b[i];
    }
    ma /= 121;
    mb /= 121;
    // Second pass: the centred cross and square sums, whose quotient sab / sqrt(saa sbb) is the
    // Pearson coefficient.
    double sab = 0, saa = 0, sbb = 0;
    for (int i = 0; i < 121; ++i) {
        sab += (a[i] - ma) * (b[i] - mb);
        saa += (a[i] - ma) * (a[i] - ma);
        sbb += (b[i] - mb) * (b[i] - mb);
    }
    EXPECT_NEAR(CorrCoefBytes(a.data(), b.data(), 121), sab / std::sqrt(saa * sbb), 1e-12);

    // Index 5 (mask 0) and index 70 (mask 2) are both left out, so the masked result must equal
    // the plain one over the remaining 119 samples.
    std::vector<std::uint8_t> mask(121, 1);
    mask[5] = 0;
    mask[70] = 2;
    std::vector<std::uint8_t> a2, b2;
    for (int i = 0; i < 121; ++i)
        if (mask[i] == 1) {
            a2.push_back(a[i]);
            b2.push_back(b[i]);
        }
    EXPECT_NEAR(CorrCoefMasked(a.data(), b.data(), 121, mask.data()),
                CorrCoefBytes(a2.data(), b2.data(), static_cast<int>(a2.size())), 1e-15);
}

// A flat window of doubles is flat although its one-pass variance rounds
// to a hair off 0: never NaN, never a made-up coefficient.
TEST(WindowSimilarity, FlatWindowsOfDoublesAreFlat)
{
    // Constants such as 0.1 and 0.3 are not exact in binary, so their sums round; the sizes up to
    // 5000 let that rounding build up. EXPECT_EQ demands exactly 0 and 1, not near values.
    for (int n : {2, 3, 7, 25, 441, 5000}) {
        for (double c : {0.1, 0.3, 0.7, 1.1, 2.2, 3.3, 1e-3, 123.456, 1e6 + 0.1, 7e12}) {
            std::vector<double> flat(n, c), flat3(n, 3 * c), ramp(n);
            for (int i = 0; i < n; ++i)
                ramp[i] = i * 0.37;
            EXPECT_EQ(CorrCoefVec(flat, ramp, n), 0.0) << n << " " << c;
            EXPECT_EQ(CorrCoefVec(ramp, flat, n), 0.0) << n << " " << c;
            EXPECT_EQ(CorrCoefVec(flat, flat3, n), 1.0) << n << " " << c;
            // Variation well above rounding still correlates fully.
            std::vector<double> near(n);
            for (int i = 0; i < n; ++i)
                near[i] = c * (1.0 + 1e-5 * (i % 5));
            if (n > 4) {
                EXPECT_NEAR(CorrCoefVec(near, near, n), 1.0, 1e-6) << n << " " << c;
            }
        }
    }
}

TEST(WindowSimilarity, DifferenceMeasures)
{
    const std::uint8_t a[] = {10, 20, 30, 40, 255};
    const std::uint8_t b[] = {12, 20, 25, 40, 0};
    // |a - b| per entry is 2, 0, 5, 0, 255, summing to 262; the squared form is 4 + 0 + 25 + 0 +
    // 65025.
    EXPECT_EQ(SumAbsDiff(a, b, 5), 2 + 0 + 5 + 0 + 255);
    EXPECT_EQ(SumSqDiff(a, b, 5), 4 + 25 + 255.0 * 255);
    // With no excluded value, positions 1 and 3 (20 and 40) are equal; excluding 40 leaves 1.
    EXPECT_EQ(CountEqual(a, b, 5, nullptr), 2.0);
    const double ex = 40;
    EXPECT_EQ(CountEqual(a, b, 5, &ex), 1.0);
    const double v = 20;
    // Four of the five bytes differ from 20; with no value given, every byte counts.
    EXPECT_EQ(CountNotValue(a, 5, &v), 4.0);
    EXPECT_EQ(CountNotValue(a, 5, nullptr), 5.0);
    int k = -1;
    // Returns the full sum 262 and writes to k how many differences are strictly below 5.
    EXPECT_EQ(SumAbsDiffCount(a, b, 5, &k, 5.0), 262.0);
    EXPECT_EQ(k, 3);   // differences 2, 0, 0 are below 5; 5 is not
    // Relative to the first array over the first four entries: 2/10, 0/20, 5/30, 0/40, averaged
    // over 4.
    EXPECT_NEAR(MeanRelAbsDiff(a, b, 4), (0.2 + 0 + 5.0 / 30) / 4, 1e-15);

    // Standard deviation of the differences -2, 0, 5, 0, 255.
    const double d[] = {-2, 0, 5, 0, 255};
    // Reference sample standard deviation of the signed differences b subtracted from a, divided
    // by n - 1 = 4.
    double m = 0, ss = 0;
    for (double x : d)
        m += x;
    m /= 5;
    for (double x : d)
        ss += (x - m) * (x - m);
    EXPECT_NEAR(StdDevOfDiff(a, b, 5), std::sqrt(ss / 4), 1e-9);
    EXPECT_EQ(StdDevOfDiff(a, a, 5), 0.0);
}

TEST(Histogram, BinEdgesAndCounts)
{
    // The expected centres equal each bin's lower edge, lo + k width, and the bin count is
    // floor((hi - lo) / width) + 1. For width 1.5 that is 3 bins: [0, 1.5) holds 0 and 1, [1.5, 3)
    // holds 2 and [3, 4.5) holds 3.
    struct Case { const char* name; double width; std::vector<double> centres; std::vector<int> counts; };
    const Case cases[] = {
        {"unit bins", 1.0, {0, 1, 2, 3}, {1, 1, 1, 1}},
        {"bins of 1.5", 1.5, {0, 1.5, 3.0}, {2, 1, 1}},
        {"one wide bin", 10.0, {0}, {4}},
    };
    const double data[] = {0, 1, 2, 3};
    for (const Case& c : cases) {
        int nBins = 0;
        double* centres = nullptr;
        int* counts = nullptr;
        double lo = 0, hi = 0;
        // lo and hi start at 0 and come back as the minimum and maximum of the data.
        ASSERT_EQ(HistogramDoubles(4, data, c.width, &nBins, &centres, &counts, &lo, &hi), 1) << c.name;
        EXPECT_EQ(lo, 0);
        EXPECT_EQ(hi, 3);
        ASSERT_EQ(nBins, static_cast<int>(c.centres.size())) << c.name;
        for (int k = 0; k < nBins; ++k) {
            EXPECT_DOUBLE_EQ(centres[k], c.centres[k]) << c.name << " bin " << k;
            EXPECT_EQ(counts[k], c.counts[k]) << c.name << " bin " << k;
        }
        // A second call releases and replaces the arrays it is handed.
        ASSERT_EQ(HistogramDoubles(4, data, c.width, &nBins, &centres, &counts, nullptr, nullptr), 1);
        // The caller owns the arrays and frees them with delete[].
        delete[] centres;
        delete[] counts;
    }
}

TEST(Histogram, GivenRangeSkipsOutsideValuesAndNaN)
{
    // With the given range 0..2 and width 1 there are three bins whose last one ends at 3 and
    // excludes it. -1, 3.0, 1e300, NaN and -inf all fall outside, so 0 and 0.5 land in bin 0 and
    // 2.99 in bin 2.
    const double data[] = {-1.0, 0.0, 0.5, 2.99, 3.0, 1e300, NAN, -INFINITY};
    int nBins = 0;
    double* centres = nullptr;
    int* counts = nullptr;
    double lo = 0.0, hi = 2.0;   // bins [0,1), [1,2), [2,3)
    ASSERT_EQ(HistogramDoubles(8, data, 1.0, &nBins, &centres, &counts, &lo, &hi), 1);
    ASSERT_EQ(nBins, 3);
    EXPECT_EQ(counts[0], 2);
    EXPECT_EQ(counts[1], 0);
    EXPECT_EQ(counts[2], 1);
    delete[] centres;
    delete[] counts;

    // The byte form over the fixed range 0..255 used for window entropy.
    std::vector<std::uint8_t> bytes = Ramp(256, 0, 1);
    centres = nullptr;
    counts = nullptr;
    lo = 0;
    hi = 255;
    ASSERT_EQ(HistogramBytes(256, bytes.data(), 1.0, &nBins, &centres, &counts, &lo, &hi), 1);
    EXPECT_EQ(nBins, 256);
    EXPECT_EQ(counts[255], 1);
    delete[] centres;
    delete[] counts;
}

TEST(Histogram, RefusesBadArgumentsAndUnboundedBinCounts)
{
    const double data[] = {0, 1e9};
    int nBins = 0;
    double* centres = nullptr;
    int* counts = nullptr;
    // Null data and widths that are zero, negative or NaN are refused with -1.
    EXPECT_EQ(HistogramDoubles(2, nullptr, 1.0, &nBins, &centres, &counts, nullptr, nullptr), -1);
    EXPECT_EQ(HistogramDoubles(2, data, 0.0, &nBins, &centres, &counts, nullptr, nullptr), -1);
    EXPECT_EQ(HistogramDoubles(2, data, -1.0, &nBins, &centres, &counts, nullptr, nullptr), -1);
    EXPECT_EQ(HistogramDoubles(2, data, NAN, &nBins, &centres, &counts, nullptr, nullptr), -1);
    // A bin width far too fine for the range is refused, not allocated.
    EXPECT_EQ(HistogramDoubles(2, data, 1e-6, &nBins, &centres, &counts, nullptr, nullptr), -2);
    EXPECT_EQ(centres, nullptr);
    EXPECT_EQ(counts, nullptr);
    // An infinite value gives no finite range and is refused.
    const double inf[] = {0, INFINITY};
    EXPECT_EQ(HistogramDoubles(2, inf, 1.0, &nBins, &centres, &counts, nullptr, nullptr), -1);
    double lo = 5, hi = 1;   // reversed range
    EXPECT_EQ(HistogramDoubles(2, data, 1.0, &nBins, &centres, &counts, &lo, &hi), -1);
}

TEST(Histogram, PercentileFromTheTop)
{
    const double centres[] = {0, 1, 2};
    const int counts[] = {5, 3, 2};
    // result is the count gathered walking down from the top bin until fraction times the total is
    // reached; out is the centre of the bin where the walk stopped. For 0.3 of 10 (3) the top bin
    // gives 2, too few, so bin 1 brings it to 5 and out is 1.
    struct Case { double fraction; int result; double out; };
    const Case cases[] = {
        {0.3, 5, 1.0},    // bin 2 (2), bin 1 (5 >= 3)
        {0.2, 2, 2.0},
        {1.0, 10, 0.0},
        {0.0, 0, 2.0},    // nothing to count: the top bin
        {5.0, 10, 0.0},   // more than there is: stops at bin 0
    };
    for (const Case& c : cases) {
        double out = -1;
        // The total 10 is passed in, not summed from counts.
        EXPECT_EQ(HistogramPercentile(10, 3, centres, counts, c.fraction, &out), c.result) << c.fraction;
        EXPECT_EQ(out, c.out) << c.fraction;
    }
    double out = 0;
    EXPECT_EQ(HistogramPercentile(10, 3, nullptr, counts, 0.5, &out), -1);
}

TEST(Polygons, AreaCentroidBounds)
{
    // Vertices are interleaved x, y pairs. A counter-clockwise square has area +1 and a clockwise
    // one -1; PolygonArea drops the sign.
    const double ccw[] = {0, 0, 1, 0, 1, 1, 0, 1};
    const double cw[] = {0, 0, 0, 1, 1, 1, 1, 0};
    EXPECT_EQ(PolygonAreaSigned(4, ccw), 1.0);
    EXPECT_EQ(PolygonAreaSigned(4, cw), -1.0);
    EXPECT_EQ(PolygonArea(4, cw), 1.0);

    // An L shape: 2 x 2 square without its upper-right unit square.
    const double L[] = {0, 0, 2, 0, 2, 1, 1, 1, 1, 2, 0, 2};
    // L-shape centroid: the 2 x 2 square (area 4, centre (1, 1)) minus the unit square (area 1,
    // centre (1.5, 1.5)) gives (4 - 1.5) / 3 = 5/6 on each axis, with area 3.
    CPoint2D c;
    EXPECT_EQ(PolygonCentroid(6, L, &c), 1);
    EXPECT_NEAR(c.x, 5.0 / 6.0, 1e-15);
    EXPECT_NEAR(c.y, 5.0 / 6.0, 1e-15);
    EXPECT_EQ(PolygonCentroidArea(6, L, &c), 3.0);

    // Collinear vertices enclose no area, so the centroid is refused and the output point keeps
    // its old value.
    const double line[] = {0, 0, 1, 1, 2, 2};
    CPoint2D untouched(7, 7);
    EXPECT_EQ(PolygonCentroid(3, line, &untouched), -1);
    EXPECT_EQ(untouched.x, 7);

    DRect r;
    // PolygonBounds takes the points before the count, unlike the polygon functions above.
    EXPECT_EQ(PolygonBounds(L, 6, &r), 1);
    EXPECT_EQ(r.m_dX1, 2);
    EXPECT_EQ(r.m_dY1, 2);
    // Pairs (5, -1) and (3, 4) are read; the fifth value has no partner.
    EXPECT_EQ(PointArrayBounds(std::vector<double>{5, -1, 3, 4, 9}, &r), 1);   // odd tail ignored
    EXPECT_EQ(r.m_dX0, 3);
    EXPECT_EQ(r.m_dY0, -1);
    EXPECT_EQ(r.m_dX1, 5);
    EXPECT_EQ(r.m_dY1, 4);

    // Row-major 3 x 2: columns {1, -2, 3} and {5, 7, 0}. Output is both column minima, then both
    // maxima: -2, 0, 3, 7.
    const double m[] = {1, 5, -2, 7, 3, 0};   // 3 x 2
    double mm[4];
    EXPECT_EQ(ColumnMinMax(m, 3, 2, mm), 1);
    EXPECT_EQ(mm[0], -2);
    EXPECT_EQ(mm[1], 0);
    EXPECT_EQ(mm[2], 3);
    EXPECT_EQ(mm[3], 7);
}

TEST(Rectangles, IntersectGrowOverlap)
{
    DRect out(9, 9, 9, 9);
    const DRect a(0, 0, 1, 1), b(1, 0, 2, 1), far(3, 3, 4, 4);
    // a and b only share the edge x = 1: the intersection still succeeds, collapsing to zero width
    // but keeping its height, so it is not a point.
    EXPECT_EQ(DRectIntersect(&a, &b, &out), 1);
    EXPECT_EQ(out.m_dX0, 1);
    EXPECT_EQ(out.m_dX1, 1);
    EXPECT_TRUE(DRectIsPoint(&out) == false);
    EXPECT_EQ(DRectIntersect(&a, &far, &out), 0);

    DRect g(10, 10, 14, 14);
    const DRect bounds(0, 0, 100, 100);
    // The expected numbers pin how far each side moves for the requested 9 by 9 inside bounds.
    EXPECT_EQ(DRectGrowTo(&g, 9, 9, &bounds), 1);
    EXPECT_EQ(g.m_dX0, 7);
    EXPECT_EQ(g.m_dX1, 17);
    EXPECT_EQ(g.m_dY0, 8);
    EXPECT_EQ(g.m_dY1, 16);
    // The left side can move only one unit before bounds stop it at 0; the x range then ends at 6.
    DRect edge(1, 50, 5, 54);   // only one unit of room on the left
    DRectGrowTo(&edge, 9, 4, &bounds);
    EXPECT_EQ(edge.m_dX0, 0);
    EXPECT_EQ(edge.m_dX1, 6);
    EXPECT_EQ(edge.m_dY0, 50);

    DRect u(0, 0, 1, 1);
    DRectUnion(&u, &far);
    EXPECT_EQ(u.m_dX1, 4);
    EXPECT_EQ(u.m_dX0, 0);
    EXPECT_TRUE(DRectContains(&u, &a));
    EXPECT_FALSE(DRectContains(&a, &u));
    // Normalising swaps reversed corners, and containment includes the corner (1, 6) itself.
    DRect rev(5, 6, 1, 2);
    DRectNormalize(&rev);
    EXPECT_EQ(rev.m_dX0, 1);
    EXPECT_EQ(rev.m_dY1, 6);
    EXPECT_TRUE(DRectContainsPoint(&rev, 1, 6));

    // Overlap counts whole rows, ends included: rows 5..9 overlap, giving 9 - 5 + 1 = 5, and the
    // ratio divides by rows0's 10 rows (0..9) to give 0.5.
    const DRect rows0(0, 0, 50, 9), rows5(0, 5, 50, 20);
    EXPECT_DOUBLE_EQ(VerticalOverlapRatio(&rows0, &rows5), 0.5);
    double top = 0, bottom = 0;
    EXPECT_EQ(VerticalOverlap(&rows0, &rows5, &top, &bottom), 5.0);
    const DRect below(0, 20, 5, 30);
    // top is the greater top and bottom the lesser bottom, here 20 and 9; with bottom above top
    // the overlap is 0.
    EXPECT_EQ(VerticalOverlap(&rows0, &below, &top, &bottom), 0.0);
    EXPECT_EQ(top, 20);   // written also when the ranges do not overlap
    EXPECT_EQ(bottom, 9);
    EXPECT_EQ(VerticalOverlapRatio(&rows0, &below), 0.0);

    int rect[4] = {0, 0, 100, 100};
    const int bnd[4] = {0, 0, 50, 40};
    // The rectangle is clipped to bnd and then moved in by half of each window size in integer
    // division: 7/2 = 3 across and 4/2 = 2 down, so 0..50 by 0..40 becomes 3..47 by 2..38.
    ShrinkRectByWindow(7, 4, rect, bnd);
    EXPECT_EQ(rect[0], 3);
    EXPECT_EQ(rect[1], 2);
    EXPECT_EQ(rect[2], 47);
    EXPECT_EQ(rect[3], 38);
}

TEST(PointsAndLists, AffineIdwDuplicatesTokens)
{
    const double a[6] = {1, 2, 3, 4, 5, 6};
    CPoint2D p;
    // Coefficients map (x, y) to (a0 x + a1 y + a2, a3 x + a4 y + a5); at (1, 1) that is 6 and 15.
    AffineApply(1, 1, &p, a);
    EXPECT_EQ(p.x, 6);
    EXPECT_EQ(p.y, 15);
    AffineApplyOffsetFirst(1, 1, &p, a);
    EXPECT_EQ(p.x, 6);
    EXPECT_EQ(p.y, 15);
    // (10, 20) is taken from (11, 21) before the map and (100, 200) is added after it.
    AffineWithOffset(11, 21, &p, 10, 20, 100, 200, a);
    EXPECT_EQ(p.x, 1 + 2 + 3 + 100);
    EXPECT_EQ(p.y, 4 + 5 + 6 + 200);

    // Inverse-distance weighting skips a sample at the query position.
    std::vector<CPoint3D> s = {{0, 0, 100}, {1, 0, 10}, {-2, 0, 40}};
    CPoint3D q(0, 0, -1);
    EXPECT_EQ(IdwInterpolate(&s, &q), 1);
    EXPECT_NEAR(q.z, (10 * 1.0 + 40 * 0.5) / 1.5, 1e-12);
    std::vector<CPoint3D> only = {{0, 0, 5}};
    // When the only sample sits on the query there is nothing left to weight: -2, and z is set to
    // 0.
    EXPECT_EQ(IdwInterpolate(&only, &q), -2);
    EXPECT_EQ(q.z, 0.0);
    EXPECT_EQ(IdwInterpolate(nullptr, &q), -1);
    CPoint3D o;
    // Leaving out sample 1 and querying at its position (1, 0): (0, 0) is 1 away and weighs 1, and
    // (-2, 0) is 3 away and weighs 1/3. The output takes the left-out sample's x.
    EXPECT_EQ(IdwLeaveOneOut(&s, 1, &o), 1);
    EXPECT_EQ(o.x, 1);
    EXPECT_NEAR(o.z, (100 * 1.0 + 40 / 3.0) / (1 + 1 / 3.0), 1e-12);
    // Index 3 is past the three samples and -1 is before them; both are refused.
    EXPECT_EQ(IdwLeaveOneOut(&s, 3, &o), -1);
    EXPECT_EQ(IdwLeaveOneOutArray(3, s.data(), -1, &o), -1);

    // The first of each equal x, y pair is kept with its z, and -0.0 equals 0.0, so (1, 1) keeps 5
    // and (0, 3) keeps 1, leaving 3 points in order.
    CPoint3D pts[] = {{1, 1, 5}, {2, 2, 6}, {1, 1, 7}, {-0.0, 3, 1}, {0.0, 3, 2}};
    int n = 5;
    EXPECT_EQ(RemoveDuplicateXY(&n, pts), 1);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(pts[0].z, 5);
    EXPECT_EQ(pts[1].z, 6);
    EXPECT_EQ(pts[2].z, 1);
    int zero = 0;
    EXPECT_EQ(RemoveDuplicateXY(&zero, pts), -1);

    // Commas, spaces, tabs and the newline all separate tokens.
    char line[] = "1, 2\t3\n";
    EXPECT_EQ(CountTokens(line), 3);

    // The offset points are appended after out's existing entry; they do not replace it.
    std::vector<CPoint2D> in = {{1, 2}}, out = {{0, 0}};
    EXPECT_EQ(OffsetPointArray(&in, 10, 20, &out), 1);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1].y, 22);
    EXPECT_EQ(OffsetPointArray(nullptr, 1, 1, &out), -1);

    // The mean (1, 2) is returned and subtracted in place, so the last y becomes 4 - 2 = 2.
    double xy[] = {0, 0, 2, 4};
    CPoint2D mean;
    CenterPoints(2, xy, &mean);
    EXPECT_EQ(mean.x, 1);
    EXPECT_EQ(xy[3], 2);
}

TEST(Dumps, ByteRowWithIndicesAndReplacement)
{
    // Every file is written under a scratch directory.
    const qvtest::Scratch dir("qv_numerics");
    const std::string path = dir.File("dump.txt");
    {
        std::ofstream f(path);
        // A longer old file shows that the dump truncates it rather than writing over its start.
        f << "old content that is longer than the new one\n";
    }
    const std::uint8_t v[] = {10, 20, 30, 40};
    // With one line and indices on, each value follows its index counted from the start value 0.
    ASSERT_EQ(DumpByteArray(path.c_str(), 4, 0.0, v, 1, ' ', true), 1);
    EXPECT_EQ(ReadAll(path), "0 10 1 20 2 30 3 40\n");
    // Two lines split the four values two per line, with no indices.
    ASSERT_EQ(DumpByteArray(path.c_str(), 4, 0.0, v, 2, ',', false), 1);
    EXPECT_EQ(ReadAll(path), "10,20\n30,40\n");
    // Bad line counts and unwritable places leave the file as it was.
    EXPECT_EQ(DumpByteArray(path.c_str(), 4, 0.0, v, 0, ',', false), -1);
    EXPECT_EQ(DumpByteArray(dir.File("no/such/dir/x.txt").c_str(), 4, 0.0, v, 1, ',', false), -1);
    EXPECT_EQ(ReadAll(path), "10,20\n30,40\n");
    const double d[] = {1.5, -2};
    // The start index 0.5 is written as "0.5" while values use six decimals.
    ASSERT_EQ(DumpDoubleArray(path.c_str(), 2, 0.5, d, 1, ';', true), 1);
    EXPECT_EQ(ReadAll(path), "0.5;1.500000;1.5;-2.000000\n");
    // Indices of long rows stay exact and distinct.
    ASSERT_EQ(DumpByteArray(path.c_str(), 2, 999999.0, v, 1, ' ', true), 1);
    EXPECT_EQ(ReadAll(path), "999999 10 1000000 20\n");
}
