// The window scorer: exact window sums, sliding column sums, and the choice
// of the inner loop's instruction set.
#include "photogrammetry/WindowScores.h"

#include "numerics/Geometry.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace qv {

namespace ws_baseline {
void CrossSumPairs(const std::uint32_t* Q, std::ptrdiff_t qStride, const std::uint32_t* C, int h, int np, int nPad,
                   std::int32_t* acc);
}
#if defined(__x86_64__)
namespace ws_avx2 {
void CrossSumPairs(const std::uint32_t* Q, std::ptrdiff_t qStride, const std::uint32_t* C, int h, int np, int nPad,
                   std::int32_t* acc);
}
namespace ws_avx512 {
void CrossSumPairs(const std::uint32_t* Q, std::ptrdiff_t qStride, const std::uint32_t* C, int h, int np, int nPad,
                   std::int32_t* acc);
}
namespace ws_vnni {
// Takes nq groups of four bytes instead of np pairs. Its signature matches CrossSumFn, so it can
// be returned in place of a pairs kernel.
void CrossSumQuads(const std::uint32_t* Q, std::ptrdiff_t qStride, const std::uint32_t* C, int h, int nq, int nPad,
                   std::int32_t* acc);
}
#endif

namespace {

using CrossSumFn = void (*)(const std::uint32_t*, std::ptrdiff_t, const std::uint32_t*, int, int, int, std::int32_t*);

// Starts at 3, which limits nothing. Every kernel choice reads it again, so a change takes effect
// from the next BlockSums call.
std::atomic<int> s_nIsaLimit{3};

int ProcessorLevel()
{
#if defined(__x86_64__)
    // A function-local static, so the processor is queried once, on the first call. Level 3 needs
    // all three AVX-512 features, level 2 the first two, and level 1 only AVX2.
    static const int s_nLevel = [] {
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")
            && __builtin_cpu_supports("avx512vnni"))
            return 3;
        if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw"))
            return 2;
        if (__builtin_cpu_supports("avx2"))
            return 1;
        return 0;
    }();
    return s_nLevel;
#else
    return 0;
#endif
}

// For example, a processor at level 2 with the limit at 3 gives 2, and with the limit at 1 gives
// 1.
int ChosenLevel() { return std::min(ProcessorLevel(), s_nIsaLimit.load(std::memory_order_relaxed)); }

// Level 3 returns a kernel with a different packing (fours of bytes). BlockSums therefore also
// reads ChosenLevel to pick the matching coefficients and raster packing.
CrossSumFn ChooseCrossSum()
{
    const int nLevel = ChosenLevel();
#if defined(__x86_64__)
    if (nLevel >= 3)
        return ws_vnni::CrossSumQuads;
    if (nLevel >= 2)
        return ws_avx512::CrossSumPairs;
    if (nLevel == 1)
        return ws_avx2::CrossSumPairs;
#endif
    (void)nLevel;
    return ws_baseline::CrossSumPairs;
}

// Positions per column chunk and scan rows per row chunk: the packed rows of
// one chunk stay in the first- or second-level cache.
constexpr int kChunkCols = 256;
// A chunk of 32 scan rows reads 32 + h - 1 raster rows into m_vQ.
constexpr int kChunkRows = 32;
// Positions of the kernel's widest step (4 vectors of 16 lanes).
constexpr int kPadStep = 64;
// Largest number of byte products whose sum stays below 2^31.
constexpr std::int64_t kMaxProducts = 33025;   // 33025 * 255 * 255 < 2^31
// The same for products of a byte and a byte less 128.
constexpr std::int64_t kMaxProductsSigned = 65793;   // 65793 * 255 * 128 < 2^31

// Scores without a gate for a row of positions from the sums (as doubles,
// exact): CorrCoefFromSums step by step in its order of operations, so with
// its values, without branches so that the vector forms below give them too.
inline double ScoreNoGate(double k, double sa, double va, double sb, double sbb, double sab)
{
    // This is k times the right window's variance. Rounding can make it slightly negative, so it
    // is clamped to 0.
    double vb = sbb - sb * sb / k;
    vb = vb > 0.0 ? vb : 0.0;
    const double d = va * vb;
    // The placeholder 1 keeps the division defined. The quotient is discarded on the next lines
    // whenever either variance is zero.
    const double corr = (sab - sa * sb / k) / std::sqrt(d > 0.0 ? d : 1.0);
    const double flat = (va == 0.0 && vb == 0.0) ? 1.0 : 0.0;
    // Two flat windows give 1.0, exactly one flat window gives 0.0, and otherwise the correlation
    // is returned.
    return (va == 0.0 || vb == 0.0) ? flat : corr;
}

using ScoreRowFn = void (*)(int, double, double, double, const double*, const double*, const double*, double*);

// Scalar form, used where no vector form is chosen. It is also the tail loop of both vector forms.
void ScoreRowPlain(int m, double k, double sa, double va, const double* pSb, const double* pSbb, const double* pSab,
                   double* pOut)
{
    for (int j = 0; j < m; ++j)
        pOut[j] = ScoreNoGate(k, sa, va, pSb[j], pSbb[j], pSab[j]);
}

#if defined(__x86_64__)
// The target attribute compiles only this function for AVX2. ChooseScoreRow returns it only at
// level 1.
__attribute__((target("avx2"))) void ScoreRowAvx2(int m, double k, double sa, double va, const double* pSb,
                                                  const double* pSbb, const double* pSab, double* pOut)
{
    const __m256d vk = _mm256_set1_pd(k), vsa = _mm256_set1_pd(sa), vva = _mm256_set1_pd(va);
    const __m256d zero = _mm256_setzero_pd(), one = _mm256_set1_pd(1.0);
    // All bits are set when the left window is flat. blendv selects by each lane's sign bit, so
    // this mask picks ifFlat in every lane.
    const __m256d flatLeft = _mm256_castsi256_pd(_mm256_set1_epi64x(va == 0.0 ? -1 : 0));
    int j = 0;
    for (; j + 4 <= m; j += 4) {
        const __m256d sb = _mm256_loadu_pd(pSb + j);
        __m256d vb = _mm256_sub_pd(_mm256_loadu_pd(pSbb + j), _mm256_div_pd(_mm256_mul_pd(sb, sb), vk));
        // The greater-than mask zeroes negative lanes, and NaN lanes too, as the ternary in
        // ScoreNoGate does.
        vb = _mm256_and_pd(vb, _mm256_cmp_pd(vb, zero, _CMP_GT_OQ));
        const __m256d d = _mm256_mul_pd(vva, vb);
        // Lanes with a non-positive product take 1.0, matching the placeholder in ScoreNoGate.
        const __m256d dd = _mm256_blendv_pd(one, d, _mm256_cmp_pd(d, zero, _CMP_GT_OQ));
        const __m256d num = _mm256_sub_pd(_mm256_loadu_pd(pSab + j), _mm256_div_pd(_mm256_mul_pd(vsa, sb), vk));
        const __m256d corr = _mm256_div_pd(num, _mm256_sqrt_pd(dd));
        // A flat left window: 1 where the right one is flat too, else 0; a
        // left window with contrast: 0 where the right one is flat, else corr.
        const __m256d flatRight = _mm256_cmp_pd(vb, zero, _CMP_EQ_OQ);
        // 1.0 where the right window is flat, 0.0 elsewhere.
        const __m256d ifFlat = _mm256_and_pd(flatRight, one);
        // corr where the right window has contrast, 0.0 where it is flat.
        const __m256d ifNot = _mm256_andnot_pd(flatRight, corr);
        _mm256_storeu_pd(pOut + j, _mm256_blendv_pd(ifNot, ifFlat, flatLeft));
    }
    // The last m mod 4 positions are scored one at a time.
    for (; j < m; ++j)
        pOut[j] = ScoreNoGate(k, sa, va, pSb[j], pSbb[j], pSab[j]);
}

// Eight doubles per step. At levels 2 and 3 only AVX-512F instructions are used here.
__attribute__((target("avx512f"))) void ScoreRowAvx512(int m, double k, double sa, double va, const double* pSb,
                                                      const double* pSbb, const double* pSab, double* pOut)
{
    const __m512d vk = _mm512_set1_pd(k), vsa = _mm512_set1_pd(sa), vva = _mm512_set1_pd(va);
    const __m512d zero = _mm512_setzero_pd(), one = _mm512_set1_pd(1.0);
    int j = 0;
    for (; j + 8 <= m; j += 8) {
        const __m512d sb = _mm512_loadu_pd(pSb + j);
        __m512d vb = _mm512_sub_pd(_mm512_loadu_pd(pSbb + j), _mm512_div_pd(_mm512_mul_pd(sb, sb), vk));
        vb = _mm512_maskz_mov_pd(_mm512_cmp_pd_mask(vb, zero, _CMP_GT_OQ), vb);
        const __m512d d = _mm512_mul_pd(vva, vb);
        const __m512d dd = _mm512_mask_blend_pd(_mm512_cmp_pd_mask(d, zero, _CMP_GT_OQ), one, d);
        const __m512d num = _mm512_sub_pd(_mm512_loadu_pd(pSab + j), _mm512_div_pd(_mm512_mul_pd(vsa, sb), vk));
        // Mask 0xFF computes the square root of all eight lanes.
        const __m512d corr = _mm512_div_pd(num, _mm512_maskz_sqrt_pd(__mmask8(0xFF), dd));
        const __mmask8 flatRight = _mm512_cmp_pd_mask(vb, zero, _CMP_EQ_OQ);
        // va is the same for the whole row, so the flat-left case is chosen once per store rather
        // than per lane.
        _mm512_storeu_pd(pOut + j, va == 0.0 ? _mm512_maskz_mov_pd(flatRight, one)
                                             : _mm512_maskz_mov_pd(__mmask8(~flatRight), corr));
    }
    for (; j < m; ++j)
        pOut[j] = ScoreNoGate(k, sa, va, pSb[j], pSbb[j], pSab[j]);
}
#endif

// Levels 2 and 3 share the AVX-512 scorer, since VNNI only changes the cross-sum kernel.
ScoreRowFn ChooseScoreRow()
{
#if defined(__x86_64__)
    const int nLevel = ChosenLevel();
    if (nLevel >= 2)
        return ScoreRowAvx512;
    if (nLevel == 1)
        return ScoreRowAvx2;
#endif
    return ScoreRowPlain;
}

} // namespace

void CWindowScorer::LimitInstructionSet(int nLevel)
{
    // Out-of-range levels are clamped, so 7 becomes 3 and -1 becomes 0.
    s_nIsaLimit.store(std::clamp(nLevel, 0, 3), std::memory_order_relaxed);
}

int CWindowScorer::InstructionSet() { return ChosenLevel(); }

bool CWindowScorer::SetLeft(const std::uint8_t* pLeft, int w, int h)
{
    // Cleared first, so that a rejected call leaves the scorer without a left window.
    m_bHasLeft = false;
    if (pLeft == nullptr || w < 1 || h < 1 || std::int64_t(w) * h > (std::int64_t(1) << 30))
        return false;
    m_nW = w;
    m_nH = h;
    // For example, w = 5 gives 3 pairs and 2 fours. The unused upper half of the last pair and the
    // unused bytes of the last four stay 0.
    m_nPairs = (w + 1) / 2;
    m_nQuads = (w + 3) / 4;
    const std::size_t n = std::size_t(w) * std::size_t(h);
    m_vLeft.assign(pLeft, pLeft + n);
    m_vCoef.assign(std::size_t(m_nPairs) * std::size_t(h), 0u);
    m_vCoef4.assign(std::size_t(m_nQuads) * std::size_t(h), 0u);
    std::int64_t sa = 0, saa = 0;
    for (int i = 0; i < h; ++i) {
        const std::uint8_t* row = pLeft + std::size_t(i) * std::size_t(w);
        for (int j = 0; j < w; ++j) {
            sa += row[j];
            saa += std::int64_t(row[j]) * row[j];
            // Even columns go into the low 16 bits and odd columns into the high 16 bits of their
            // pair.
            m_vCoef[std::size_t(i) * std::size_t(m_nPairs) + std::size_t(j / 2)] |= std::uint32_t(row[j]) << (16 * (j & 1));
            // Signed bytes of the value less 128 (padding stays 0).
            m_vCoef4[std::size_t(i) * std::size_t(m_nQuads) + std::size_t(j / 4)] |=
                ((std::uint32_t(row[j]) - 128u) & 0xFFu) << (8 * (j & 3));
        }
    }
    m_nSa = sa;
    m_nSaa = saa;
    m_bHasLeft = true;
    return true;
}

double CWindowScorer::ScoreFromSums(std::int64_t sa, std::int64_t saa, std::int64_t sb, std::int64_t sbb,
                                    std::int64_t sab, int nPixels, const double* pMaxDiffStd)
{
    const double r = CorrCoefFromSums(static_cast<double>(sa), static_cast<double>(saa), static_cast<double>(sb),
                                      static_cast<double>(sbb), static_cast<double>(sab), static_cast<double>(nPixels));
    // The divisor n - 1 needs at least two pixels.
    if (pMaxDiffStd != nullptr && nPixels >= 2) {
        // The sample deviation of the differences a - b, as StdDevOfDiff
        // computes it from the same exact sums.
        const int n = nPixels;
        const double s = static_cast<double>(sa - sb);
        // The sum of (a - b)^2 expands to saa + sbb - 2 sab. For example, a = (10, 20) and b =
        // (10, 10) give s = 10, ss = 100, mean 5, var = 50 and sd about 7.07.
        const double ss = static_cast<double>(saa + sbb - 2 * sab);
        const double mean = s / n;
        const double var = (ss - n * mean * mean) / (n - 1);
        const double sd = var > 0.0 ? std::sqrt(var) : 0.0;
        if (sd > *pMaxDiffStd)
            return -1.0;
    }
    return r;
}

double CWindowScorer::ScoreAt(const CByteRaster& raster, std::int64_t tx, std::int64_t ty, const double* pMaxDiffStd) const
{
    // The raster is read only when the whole window lies inside it.
    if (!m_bHasLeft || raster.p == nullptr || tx < 0 || ty < 0 || tx + m_nW > raster.nCols || ty + m_nH > raster.nRows)
        return -1.0;
    std::int64_t sb = 0, sbb = 0, sab = 0;
    for (int i = 0; i < m_nH; ++i) {
        // The row offset is formed in 64 bits from ty and the stride.
        const std::uint8_t* r = raster.p + (ty + i) * raster.nStride + tx;
        const std::uint8_t* l = m_vLeft.data() + std::size_t(i) * std::size_t(m_nW);
        std::uint32_t tb = 0, tbb = 0, tab = 0;   // one row: at most 2^30 / 255^2 products
        for (int j = 0; j < m_nW; ++j) {
            const std::uint32_t b = r[j];
            tb += b;
            tbb += b * b;
            tab += b * l[j];
        }
        sb += tb;
        sbb += tbb;
        sab += tab;
    }
    return ScoreFromSums(m_nSa, m_nSaa, sb, sbb, sab, m_nW * m_nH, pMaxDiffStd);
}

void CWindowScorer::ScoreBlock(const CByteRaster& raster, std::int64_t tx0, int n, std::int64_t ty0, int nRowsOut,
                               const double* pMaxDiffStd, double* pOut)
{
    if (n < 1 || nRowsOut < 1 || pOut == nullptr)
        return;
    // BlockSums writes only positions whose window lies inside the raster, and nothing without a
    // left window, so every other position keeps -1.0.
    std::fill(pOut, pOut + std::size_t(n) * std::size_t(nRowsOut), -1.0);
    BlockSums(raster, tx0, n, ty0, nRowsOut, pMaxDiffStd, pOut, nullptr);
}

void CWindowScorer::CrossSumBlock(const CByteRaster& raster, std::int64_t tx0, int n, std::int64_t ty0, int nRowsOut,
                                  std::int64_t* pOut)
{
    if (n < 1 || nRowsOut < 1 || pOut == nullptr)
        return;
    // Nothing is filled here, so positions outside the raster keep the caller's values.
    BlockSums(raster, tx0, n, ty0, nRowsOut, nullptr, nullptr, pOut);
}

void CWindowScorer::BlockSums(const CByteRaster& raster, std::int64_t tx0, int n, std::int64_t ty0, int nRowsOut,
                              const double* pMaxDiffStd, double* pScores, std::int64_t* pSab)
{
    if (!m_bHasLeft || raster.p == nullptr)
        return;
    const int w = m_nW, h = m_nH, np = m_nPairs;
    // The positions whose windows lie inside the raster.
    const std::int64_t xLo = std::max<std::int64_t>(tx0, 0);
    // The last x whose window fits. For example, nCols = 100 and w = 7 give 93. A window wider
    // than the raster makes xHi smaller than xLo.
    const std::int64_t xHi = std::min<std::int64_t>(tx0 + n - 1, std::int64_t(raster.nCols) - w);
    const std::int64_t yLo = std::max<std::int64_t>(ty0, 0);
    const std::int64_t yHi = std::min<std::int64_t>(ty0 + nRowsOut - 1, std::int64_t(raster.nRows) - h);
    if (xLo > xHi || yLo > yHi)
        return;
    const CrossSumFn crossSum = ChooseCrossSum();
    // The four-byte kernel takes the left window less 128 in groups of four:
    // 128 times the window sum is added back to its cross sums.
    const bool bQuads = ChosenLevel() >= 3;
    const int step = bQuads ? 4 : 2, ng = bQuads ? m_nQuads : np;
    const std::uint32_t* pCoef = bQuads ? m_vCoef4.data() : m_vCoef.data();
    // The sum of l times b equals the sum of (l - 128) times b plus 128 times the sum of b. The
    // bias restores that second term from the right window sum.
    const std::int64_t bias = bQuads ? 128 : 0;
    const int nPixels = w * h;
    const ScoreRowFn scoreRow = ChooseScoreRow();
    const double dPixels = nPixels, dSa = static_cast<double>(m_nSa), dSaa = static_cast<double>(m_nSaa);
    // k times the left variance, clamped as for the right window. The negated test also turns a
    // NaN into 0.
    double dVa = dSaa - dSa * dSa / dPixels;
    if (!(dVa > 0.0))
        dVa = 0.0;
    // Rows of the left window summed in one pass of the kernel, so that the
    // 32-bit lanes cannot overflow.
    const int nBlockRows = static_cast<int>(
        std::max<std::int64_t>(1, (bQuads ? kMaxProductsSigned : kMaxProducts) / (step * std::int64_t(ng))));
    const bool bOneBlock = nBlockRows >= h;

    for (std::int64_t cx = xLo; cx <= xHi; cx += kChunkCols) {
        const int nc = static_cast<int>(std::min<std::int64_t>(kChunkCols, xHi - cx + 1));
        // Rounded up to a multiple of 64 positions. For example, nc = 100 gives 128. The kernel
        // fills every padded position, but only the first nc are used.
        const int ncPad = (nc + kPadStep - 1) / kPadStep * kPadStep;
        const int m = nc + w - 1;   // raster columns the chunk reads
        // The kernel reads Q[k + step p] for k < ncPad and p < ng, which always stays below this
        // stride. Columns past m stay zero from the assign.
        const std::ptrdiff_t qStride = ncPad + step * ng;
        for (std::int64_t ry = yLo; ry <= yHi; ry += kChunkRows) {
            const int nr = static_cast<int>(std::min<std::int64_t>(kChunkRows, yHi - ry + 1));
            const int nSrcRows = nr + h - 1;
            auto src = [&](int rr) { return raster.p + (ry + rr) * raster.nStride + cx; };
            // Each raster row as pairs (or fours) of neighbouring pixels, zero
            // past its end.
            m_vQ.assign(std::size_t(nSrcRows) * std::size_t(qStride), 0u);
            for (int rr = 0; rr < nSrcRows; ++rr) {
                const std::uint8_t* s = src(rr);
                std::uint32_t* q = m_vQ.data() + std::size_t(rr) * std::size_t(qStride);
                if (!bQuads) {
                    // Pairs: column c's pixel and its right neighbour. The last column has no
                    // neighbour, so its high half stays zero.
                    for (int c = 0; c + 1 < m; ++c)
                        q[c] = std::uint32_t(s[c]) | (std::uint32_t(s[c + 1]) << 16);
                    q[m - 1] = s[m - 1];
                    continue;
                }
                int c = 0;
                // Full fours while four columns remain. In the last three columns, only the bytes
                // that lie inside the chunk are or-ed in.
                for (; c + 3 < m; ++c)
                    q[c] = std::uint32_t(s[c]) | (std::uint32_t(s[c + 1]) << 8) | (std::uint32_t(s[c + 2]) << 16)
                           | (std::uint32_t(s[c + 3]) << 24);
                for (; c < m; ++c)
                    for (int b = 0; c + b < m; ++b)
                        q[c] |= std::uint32_t(s[c + b]) << (8 * b);
            }
            // Column sums over the h rows of the first scan row.
            m_vColS.assign(std::size_t(m), 0);
            m_vColSS.assign(std::size_t(m), 0);
            for (int i = 0; i < h; ++i) {
                const std::uint8_t* s = src(i);
                for (int c = 0; c < m; ++c) {
                    m_vColS[std::size_t(c)] += s[c];
                    m_vColSS[std::size_t(c)] += std::int64_t(s[c]) * s[c];
                }
            }
            m_vAcc.resize(std::size_t(ncPad));
            m_vSab.resize(std::size_t(nc));
            m_vRowSb.resize(std::size_t(nc));
            m_vRowSbb.resize(std::size_t(nc));
            m_vRowSab.resize(std::size_t(nc));
            for (int t = 0; t < nr; ++t) {
                // Cross sums.
                std::fill(m_vAcc.begin(), m_vAcc.end(), 0);
                if (bOneBlock) {
                    crossSum(m_vQ.data() + std::size_t(t) * std::size_t(qStride), qStride, pCoef, h, ng, ncPad,
                             m_vAcc.data());
                    for (int k = 0; k < nc; ++k)
                        m_vSab[std::size_t(k)] = m_vAcc[std::size_t(k)];
                } else {
                    std::fill(m_vSab.begin(), m_vSab.end(), 0);
                    // Each pass covers at most nBlockRows left rows in 32-bit lanes. The passes
                    // add up in 64 bits in m_vSab.
                    for (int i0 = 0; i0 < h; i0 += nBlockRows) {
                        const int hb = std::min(nBlockRows, h - i0);
                        std::fill(m_vAcc.begin(), m_vAcc.end(), 0);
                        crossSum(m_vQ.data() + std::size_t(t + i0) * std::size_t(qStride), qStride,
                                 pCoef + std::size_t(i0) * std::size_t(ng), hb, ng, ncPad, m_vAcc.data());
                        for (int k = 0; k < nc; ++k)
                            m_vSab[std::size_t(k)] += m_vAcc[std::size_t(k)];
                    }
                }
                // Window sums by sliding along the row; scores.
                std::int64_t sb = 0, sbb = 0;
                // The window sums of position 0 are the first w column sums.
                for (int c = 0; c < w; ++c) {
                    sb += m_vColS[std::size_t(c)];
                    sbb += m_vColSS[std::size_t(c)];
                }
                // The chunk's first output, row ry + t - ty0 and column cx - tx0 of the caller's
                // n-wide block.
                const std::size_t nOut = std::size_t(ry + t - ty0) * std::size_t(n) + std::size_t(cx - tx0);
                if (pSab != nullptr) {
                    // Raw cross sums: the left window's bias comes back with
                    // the window sums.
                    for (int k = 0; k < nc; ++k) {
                        if (k > 0)
                            sb += m_vColS[std::size_t(k + w - 1)] - m_vColS[std::size_t(k - 1)];
                        pSab[nOut + std::size_t(k)] = m_vSab[std::size_t(k)] + bias * sb;
                    }
                } else if (pMaxDiffStd == nullptr) {
                    double* out = pScores + nOut;
                    // Without a gate the row is scored in one vector pass.
                    for (int k = 0; k < nc; ++k) {
                        if (k > 0) {
                            sb += m_vColS[std::size_t(k + w - 1)] - m_vColS[std::size_t(k - 1)];
                            sbb += m_vColSS[std::size_t(k + w - 1)] - m_vColSS[std::size_t(k - 1)];
                        }
                        m_vRowSb[std::size_t(k)] = static_cast<double>(sb);
                        m_vRowSbb[std::size_t(k)] = static_cast<double>(sbb);
                        // The exact integer sums are converted to doubles here. ScoreNoGate then
                        // gives the same values as the gated road's CorrCoefFromSums.
                        m_vRowSab[std::size_t(k)] = static_cast<double>(m_vSab[std::size_t(k)] + bias * sb);
                    }
                    scoreRow(nc, dPixels, dSa, dVa, m_vRowSb.data(), m_vRowSbb.data(), m_vRowSab.data(), out);
                } else {
                    double* out = pScores + nOut;
                    for (int k = 0; k < nc; ++k) {
                        if (k > 0) {
                            sb += m_vColS[std::size_t(k + w - 1)] - m_vColS[std::size_t(k - 1)];
                            sbb += m_vColSS[std::size_t(k + w - 1)] - m_vColSS[std::size_t(k - 1)];
                        }
                        // With a gate, each position goes through ScoreFromSums, which also
                        // computes the difference deviation.
                        out[k] = ScoreFromSums(m_nSa, m_nSaa, sb, sbb, m_vSab[std::size_t(k)] + bias * sb, nPixels,
                                               pMaxDiffStd);
                    }
                }
                // Column sums of the next scan row.
                if (t + 1 < nr) {
                    // Scan row t + 1 covers raster rows t + 1 to t + h, so row t leaves the column
                    // sums and row t + h enters.
                    const std::uint8_t* sOut = src(t);
                    const std::uint8_t* sIn = src(t + h);
                    for (int c = 0; c < m; ++c) {
                        m_vColS[std::size_t(c)] += std::int64_t(sIn[c]) - sOut[c];
                        m_vColSS[std::size_t(c)] += std::int64_t(sIn[c]) * sIn[c] - std::int64_t(sOut[c]) * sOut[c];
                    }
                }
            }
        }
    }
}

} // namespace qv
