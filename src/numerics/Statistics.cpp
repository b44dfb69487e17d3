/*
 * Computes the header's summary statistics through templates shared by the double, float and byte
 * forms. The no-data forms test each value with IsNoData, and the mean, deviation and RMS forms
 * all take their sums and count from one SumValid pass. MinMax and MeanStd use every entry. Values
 * are widened to double before any arithmetic.
 */
#include "numerics/Statistics.h"

#include <cmath>

namespace {

// Bit-for-bit comparison after widening to double; NaN no-data values skip
// nothing, as with the plain comparison.
template <typename T>
inline bool IsNoData(T v, T noData)
{
    // Widening is exact, so two floats compare equal here exactly when they compare equal as
    // floats.
    return static_cast<double>(v) == static_cast<double>(noData);
}

// One-pass sample deviation, never the root of a negative rounding residue.
inline double SampleStd(double sumSq, double count, double mean)
{
    // Example: values 1, 2, 3 with mean 2 give (14 - 3 * 4) / 2 = 1, so the deviation is 1.
    const double var = (sumSq - count * mean * mean) / (count - 1.0);
    return var > 0.0 ? std::sqrt(var) : 0.0;
}

template <typename T>
T MinValueT(const T* a, int n, T noData, T start)
{
    if (n < 1 || a == nullptr)
        return T(0);
    // When every entry is no-data, no entry replaces start, so start is returned unchanged.
    T m = start;
    for (int i = 0; i < n; ++i)
        if (!IsNoData(a[i], noData) && a[i] < m)
            m = a[i];
    return m;
}

template <typename T>
T MaxValueT(const T* a, int n, T noData)
{
    if (n < 1 || a == nullptr)
        return T(0);
    int i = 0;
    // The first valid entry seeds the maximum, so input that is all no-data ends with i == n.
    while (i < n && IsNoData(a[i], noData))
        ++i;
    if (i == n)
        return noData;
    T m = a[i];
    for (++i; i < n; ++i)
        if (!IsNoData(a[i], noData) && a[i] > m)
            m = a[i];
    return m;
}

// Sum, sum of squares and count of the entries different from noData.
struct ValidSums {
    double sum = 0.0;
    double sumSq = 0.0;
    int k = 0;
};

template <typename T>
ValidSums SumValid(const T* a, int n, T noData)
{
    ValidSums s;
    if (a == nullptr)
        return s;
    for (int i = 0; i < n; ++i) {
        if (IsNoData(a[i], noData))
            continue;
        const double v = a[i];
        s.sum += v;
        s.sumSq += v * v;
        ++s.k;
    }
    return s;
}

template <typename T>
double MeanValueT(const T* a, int n, T noData)
{
    const ValidSums s = SumValid(a, n, noData);
    // k is 0 for a null array or for n < 1, which gives 0.0.
    return s.k > 0 ? s.sum / s.k : 0.0;
}

template <typename T>
double StdDevValueT(const T* a, double mean, int n, T noData)
{
    const ValidSums s = SumValid(a, n, noData);
    // The caller's mean is used as given and is not recomputed from the valid entries, so a mean
    // taken from other data gives a different result.
    return s.k < 2 ? 0.0 : SampleStd(s.sumSq, s.k, mean);
}

template <typename T>
double RmsValueT(const T* a, int n, T noData)
{
    const ValidSums s = SumValid(a, n, noData);
    return s.k > 0 ? std::sqrt(s.sumSq / s.k) : 0.0;
}

template <typename T>
int MinMaxT(int n, const T* a, double* min, double* max)
{
    if (a == nullptr || n < 1)
        return -1;
    // lo and hi both start at the first entry, so an else-if is enough: an entry below lo can
    // never also be above hi.
    double lo = a[0], hi = a[0];
    for (int i = 1; i < n; ++i) {
        const double v = a[i];
        if (v < lo)
            lo = v;
        else if (v > hi)
            hi = v;
    }
    if (min)
        *min = lo;
    if (max)
        *max = hi;
    return 1;
}

template <typename T>
int MeanStdT(int n, const T* a, double* mean, double* std)
{
    double m = 0.0, s = 0.0;
    int rc = 0;
    if (a != nullptr && n >= 1) {
        double sum = 0.0, sumSq = 0.0;
        for (int i = 0; i < n; ++i) {
            const double v = a[i];
            sum += v;
            sumSq += v * v;
        }
        m = sum / n;
        // n counts every entry here, with no value skipped.
        s = n >= 2 ? SampleStd(sumSq, n, m) : 0.0;
        rc = 1;
    }
    if (mean)
        *mean = m;
    if (std)
        *std = s;
    return rc;
}

} // namespace

double MinValue(const double* a, int n, double noData) { return MinValueT(a, n, noData, 1.7e308); }
float MinValueFloat(const float* a, int n, float noData) { return MinValueT(a, n, noData, 3.4e38f); }
double MaxValue(const double* a, int n, double noData) { return MaxValueT(a, n, noData); }
float MaxValueFloat(const float* a, int n, float noData) { return MaxValueT(a, n, noData); }
double MeanValue(const double* a, int n, double noData) { return MeanValueT(a, n, noData); }
double MeanValueFloat(const float* a, int n, float noData) { return MeanValueT(a, n, noData); }
double StdDevValue(const double* a, double mean, int n, double noData) { return StdDevValueT(a, mean, n, noData); }
double StdDevValueFloat(const float* a, double mean, int n, float noData) { return StdDevValueT(a, mean, n, noData); }
double RmsValue(const double* a, int n, double noData) { return RmsValueT(a, n, noData); }
double RmsValueFloat(const float* a, int n, float noData) { return RmsValueT(a, n, noData); }
int MinMax(int n, const double* a, double* min, double* max) { return MinMaxT(n, a, min, max); }
int MinMaxBytes(int n, const std::uint8_t* a, double* min, double* max) { return MinMaxT(n, a, min, max); }
int MeanStd(int n, const double* a, double* mean, double* std) { return MeanStdT(n, a, mean, std); }
int MeanStdBytes(int n, const std::uint8_t* a, double* mean, double* std) { return MeanStdT(n, a, mean, std); }

double Entropy(int N, int nBins, const int* counts)
{
    if (N < 1 || counts == nullptr)
        return 0.0;
    double sum = 0.0;
    for (int i = 0; i < nBins; ++i)
        if (counts[i] > 0)
            sum += counts[i] * std::log(static_cast<double>(counts[i]));
    // Example: N = 4 and counts 2, 2 give ln 4 - (2 ln 2 + 2 ln 2) / 4 = ln 2. Bins with a count
    // of 0 or less add nothing, and N is taken as given rather than summed from the counts.
    return std::log(static_cast<double>(N)) - sum / N;
}
