#include "imaging/Wavelet.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <new>
#include <stdexcept>
#include <vector>

namespace qv {

namespace {

// The decomposition low-pass filters: the Daubechies scaling coefficients
// (sum sqrt(2)) in reverse order, to 14 significant digits.
constexpr double kDb1[] = {0.70710678118655, 0.70710678118655};
constexpr double kDb2[] = {-0.12940952255092, 0.22414386804186, 0.83651630373747, 0.48296291314469};
constexpr double kDb3[] = {0.0352262918821,  -0.08544127388224, -0.13501102001039,
                           0.45987750211933, 0.80689150931334,  0.33267055295096};

struct Filters {
    int nLength;
    const double* pLoD;
    const double* pHiD;
    const double* pLoR;
    const double* pHiR;
};

// Coefficients of one level for a signal of n samples, or -1 when n + L - 1
// passes the int range.
int HalfLength(std::int64_t n, int nLength)
{
    const std::int64_t h = (n + nLength - 1) / 2;
    return 2 * h > INT_MAX ? -1 : static_cast<int>(h);
}

// One analysis level: a[k] = sum over j of lo[L-1-j] e[2k+j], e the signal
// extended by L - 2 copies of its end samples (and one more at the end for an
// odd n), which is x at the index 2k + j - (L - 2) clamped into the signal.
// d, when given, receives the details likewise.
template <int L, typename T>
void Analyse(const T* x, int n, const double* lo, const double* hi, double* a, double* d, int h)
{
    double flo[L], fhi[L];
    for (int j = 0; j < L; ++j) {
        flo[j] = lo[L - 1 - j];
        fhi[j] = hi[L - 1 - j];
    }
    const int kFirst = L / 2 - 1; // first k whose window starts inside the signal
    const int kEnd = n / 2;       // first k whose window passes its end
    for (int k = 0; k < h; ++k) {
        double sa = 0.0, sd = 0.0;
        const std::ptrdiff_t start = 2 * static_cast<std::ptrdiff_t>(k) + 2 - L;
        if (k >= kFirst && k < kEnd) {
            const T* p = x + start;
            for (int j = 0; j < L; ++j) {
                const double v = static_cast<double>(p[j]);
                sa += flo[j] * v;
                sd += fhi[j] * v;
            }
        } else {
            for (int j = 0; j < L; ++j) {
                const std::ptrdiff_t i = std::clamp<std::ptrdiff_t>(start + j, 0, n - 1);
                const double v = static_cast<double>(x[i]);
                sa += flo[j] * v;
                sd += fhi[j] * v;
            }
        }
        a[k] = sa;
        if (d)
            d[k] = sd;
    }
}

// One synthesis level: y[i] = sum over j of lo[L-1-j] ua[i+j] + hi[L-1-j]
// ud[i+j], where ua and ud hold a[k] and d[k] at 2k + 1 and zeros elsewhere
// (also past the h values). Without d the details count as zero.
template <int L>
void Synthesise(const double* a, const double* d, int h, const double* lo, const double* hi, double* y, int nOut)
{
    double flo[L], fhi[L];
    for (int j = 0; j < L; ++j) {
        flo[j] = lo[L - 1 - j];
        fhi[j] = hi[L - 1 - j];
    }
    for (int i = 0; i < nOut; ++i) {
        double s = 0.0;
        // The odd positions i + j of the window: j of the other parity from i.
        const int j0 = (i & 1) ? 0 : 1;
        const int k0 = (i + j0 - 1) / 2;
        if (k0 + (L - 1 - j0) / 2 < h) {
            if (d) {
                for (int j = j0, k = k0; j < L; j += 2, ++k) {
                    s += flo[j] * a[k];
                    s += fhi[j] * d[k];
                }
            } else {
                for (int j = j0, k = k0; j < L; j += 2, ++k)
                    s += flo[j] * a[k];
            }
        } else {
            for (int j = j0, k = k0; j < L && k < h; j += 2, ++k) {
                s += flo[j] * a[k];
                if (d)
                    s += fhi[j] * d[k];
            }
        }
        y[i] = s;
    }
}

template <typename T>
void AnalyseL(const Filters& f, const T* x, int n, double* a, double* d, int h)
{
    switch (f.nLength) {
    case 2: Analyse<2>(x, n, f.pLoD, f.pHiD, a, d, h); break;
    case 4: Analyse<4>(x, n, f.pLoD, f.pHiD, a, d, h); break;
    default: Analyse<6>(x, n, f.pLoD, f.pHiD, a, d, h); break;
    }
}

void SynthesiseL(const Filters& f, const double* a, const double* d, int h, double* y, int nOut)
{
    switch (f.nLength) {
    case 2: Synthesise<2>(a, d, h, f.pLoR, f.pHiR, y, nOut); break;
    case 4: Synthesise<4>(a, d, h, f.pLoR, f.pHiR, y, nOut); break;
    default: Synthesise<6>(a, d, h, f.pLoR, f.pHiR, y, nOut); break;
    }
}

// The approximation lengths of levels 1 .. N for n samples (index l - 1), or
// empty when the first level passes the int range.
std::vector<int> LevelLengths(int n, int nLength, int levels)
{
    std::vector<int> h(static_cast<std::size_t>(levels));
    std::int64_t len = n;
    for (int l = 0; l < levels; ++l) {
        const int hl = HalfLength(len, nLength);
        if (hl < 0)
            return {};
        h[static_cast<std::size_t>(l)] = hl;
        len = hl;
    }
    return h;
}

// Replaces the array held in *pp by p, deleting the old one afterwards.
template <typename T>
void Replace(T** pp, T* p)
{
    T* old = *pp;
    *pp = p;
    delete[] old;
}

} // namespace

CWavelet::~CWavelet() { FreeFilters(); }

int CWavelet::FreeFilters()
{
    delete[] m_pLoD;
    delete[] m_pHiD;
    delete[] m_pLoR;
    delete[] m_pHiR;
    m_pLoD = m_pHiD = m_pLoR = m_pHiR = nullptr;
    m_nLength = 0;
    return 1;
}

int CWavelet::IsKnownName(const std::string& strName)
{
    return strName == "db1" || strName == "db2" || strName == "db3" ? 1 : -1;
}

int CWavelet::SetWavelet(const std::string& strName)
{
    if (IsKnownName(strName) != 1)
        return -1;
    const double* pTaps = strName == "db1" ? kDb1 : strName == "db2" ? kDb2 : kDb3;
    const int L = strName == "db1" ? 2 : strName == "db2" ? 4 : 6;
    double* lod = new (std::nothrow) double[L];
    double* hid = new (std::nothrow) double[L];
    double* lor = new (std::nothrow) double[L];
    double* hir = new (std::nothrow) double[L];
    if (!lod || !hid || !lor || !hir) {
        delete[] lod;
        delete[] hid;
        delete[] lor;
        delete[] hir;
        return -2;
    }
    FreeFilters();
    for (int i = 1; i <= L; ++i) {
        lod[i - 1] = pTaps[i - 1];
        hid[i - 1] = (i % 2 ? -1.0 : 1.0) * pTaps[L - i];
        lor[i - 1] = pTaps[L - i];
        hir[i - 1] = (i % 2 ? 1.0 : -1.0) * pTaps[i - 1];
    }
    m_nLength = L;
    m_pLoD = lod;
    m_pHiD = hid;
    m_pLoR = lor;
    m_pHiR = hir;
    return 1;
}

template <typename T>
int CWavelet::DwtOf(const T* x, int n, double** out, int* outLen) const
{
    if (m_nLength == 0 || !x || n < 1 || !out || !outLen)
        return -1;
    const int h = HalfLength(n, m_nLength);
    if (h < 0)
        return -1;
    double* p = new (std::nothrow) double[2 * static_cast<std::size_t>(h)];
    if (!p)
        return -2;
    const Filters f{m_nLength, m_pLoD, m_pHiD, m_pLoR, m_pHiR};
    AnalyseL(f, x, n, p, p + h, h);
    Replace(out, p);
    *outLen = 2 * h;
    return 1;
}

int CWavelet::Dwt(const double* x, int n, double** out, int* outLen) const { return DwtOf(x, n, out, outLen); }

int CWavelet::DwtU8(const std::uint8_t* x, int n, double** out, int* outLen) const
{
    return DwtOf(x, n, out, outLen);
}

int CWavelet::Idwt(const double* c, int len, double** out, int* outLen) const
{
    if (m_nLength == 0 || !c || len < m_nLength - 1 || !out || !outLen)
        return -1;
    const int h = len / 2;
    const int nOut = len - m_nLength + 2;
    double* p = new (std::nothrow) double[static_cast<std::size_t>(nOut)];
    if (!p)
        return -2;
    const Filters f{m_nLength, m_pLoD, m_pHiD, m_pLoR, m_pHiR};
    SynthesiseL(f, c, c + h, h, p, nOut);
    Replace(out, p);
    *outLen = nOut;
    return 1;
}

template <typename T>
int CWavelet::WaveDecOf(const T* x, int n, double** C, int** Lc, int levels, bool bDetails) const
{
    if (m_nLength == 0 || !x || n < 1 || levels < 1 || !C || !Lc)
        return -1;
    try {
        const std::vector<int> h = LevelLengths(n, m_nLength, levels);
        if (h.empty())
            return -1;
        const auto N = static_cast<std::size_t>(levels);
        // Lc[0] = h[N-1], Lc[N - l + 1] = h[l - 1]; the detail of level l
        // starts after Lc[0 .. N - l].
        std::vector<std::size_t> offset(N + 1);
        std::size_t total = h[N - 1];
        for (std::size_t l = N; l >= 1; --l) {
            offset[l] = total;
            total += static_cast<std::size_t>(h[l - 1]);
        }
        const Filters f{m_nLength, m_pLoD, m_pHiD, m_pLoR, m_pHiR};
        double* pC = new double[bDetails ? total : static_cast<std::size_t>(h[N - 1])];
        // Short signals grow towards L - 1 coefficients, longer ones shrink.
        const auto nMax = static_cast<std::size_t>(*std::max_element(h.begin(), h.end()));
        std::vector<double> cur(nMax), next(nMax);
        for (std::size_t l = 1; l <= N; ++l) {
            const int hl = h[l - 1];
            double* a = l == N ? pC : next.data();
            double* d = bDetails ? pC + offset[l] : nullptr;
            if (l == 1)
                AnalyseL(f, x, n, a, d, hl);
            else
                AnalyseL(f, cur.data(), h[l - 2], a, d, hl);
            std::swap(cur, next);
        }
        int* pLc = *Lc ? *Lc : new (std::nothrow) int[N + 1];
        if (!pLc) {
            delete[] pC;
            return -2;
        }
        pLc[0] = h[N - 1];
        for (std::size_t l = 1; l <= N; ++l)
            pLc[N - l + 1] = h[l - 1];
        *Lc = pLc;
        Replace(C, pC);
        return 1;
    } catch (const std::bad_alloc&) {
        return -2;
    } catch (const std::length_error&) {
        return -2;
    }
}

int CWavelet::WaveDec(const double* x, int n, double** C, int** Lc, int levels) const
{
    return WaveDecOf(x, n, C, Lc, levels, true);
}

int CWavelet::WaveDecU8(const std::uint8_t* x, int n, double** C, int** Lc, int levels) const
{
    return WaveDecOf(x, n, C, Lc, levels, true);
}

int CWavelet::WaveRecOf(const double* C, const int* Lc, double** out, int* outLen, int levels, bool bDetails) const
{
    if (m_nLength == 0 || !C || !Lc || levels < 1 || !out || (bDetails && !outLen))
        return -1;
    const int L = m_nLength;
    if (Lc[0] != Lc[1])
        return -1;
    for (int k = 1; k <= levels; ++k) {
        if (Lc[k] < L / 2 || Lc[k] > INT_MAX / 2)
            return -1;
        if (k < levels && static_cast<std::int64_t>(Lc[k + 1]) > 2 * static_cast<std::int64_t>(Lc[k]) - L + 2)
            return -1;
    }
    try {
        const Filters f{L, m_pLoD, m_pHiD, m_pLoR, m_pHiR};
        std::vector<double> cur(C, C + Lc[0]), y;
        std::size_t nDetail = static_cast<std::size_t>(Lc[0]); // where the next detail starts
        for (int k = 1; k <= levels; ++k) {
            const int h = Lc[k];
            y.resize(static_cast<std::size_t>(2 * h - L + 2));
            SynthesiseL(f, cur.data(), bDetails ? C + nDetail : nullptr, h, y.data(), 2 * h - L + 2);
            nDetail += static_cast<std::size_t>(h);
            if (k < levels) {
                y.resize(static_cast<std::size_t>(Lc[k + 1]));
                std::swap(cur, y);
            }
        }
        if (!bDetails) {
            // Smoothing: the first *outLen values go into the array given.
            std::copy(y.begin(), y.begin() + *outLen, *out);
            return 1;
        }
        double* p = new double[y.size()];
        std::copy(y.begin(), y.end(), p);
        Replace(out, p);
        *outLen = static_cast<int>(y.size());
        return 1;
    } catch (const std::bad_alloc&) {
        return -2;
    } catch (const std::length_error&) {
        return -2;
    }
}

int CWavelet::WaveRec(const double* C, const int* Lc, double** out, int* outLen, int levels) const
{
    return WaveRecOf(C, Lc, out, outLen, levels, true);
}

int CWavelet::Smooth(const std::uint8_t* x, int n, double** out, int levels) const
{
    if (m_nLength == 0 || !x || n < 1 || levels < 1 || !out)
        return -1;
    // The decomposition keeps only the coarsest approximation: with every
    // detail zero the reconstruction needs nothing else.
    double* pA = nullptr;
    int* pLc = nullptr;
    int rc = WaveDecOf(x, n, &pA, &pLc, levels, false);
    if (rc == 1) {
        double* p = *out ? *out : new (std::nothrow) double[static_cast<std::size_t>(n)];
        int nCopy = n;
        rc = p ? WaveRecOf(pA, pLc, &p, &nCopy, levels, false) : -2;
        if (rc == 1)
            *out = p;
        else if (p != *out)
            delete[] p;
    }
    delete[] pA;
    delete[] pLc;
    return rc;
}

} // namespace qv
