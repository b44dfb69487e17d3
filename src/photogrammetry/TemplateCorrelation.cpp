// Window correlation of a byte template over a range of positions.

#include "photogrammetry/TemplateCorrelation.h"

#include "numerics/Geometry.h"

#include <algorithm>
#include <new>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Defined only on x86 builds; the vector kernels and the vector branch of ScoreRow are compiled
// under it, so other targets always use the scalar loops.
#define QV_TEMPLATE_X86 1
#endif

namespace qv {

namespace {

// The vector kernel sums pairs of 16-bit products in 32-bit lanes: exact
// while n x 255 x 255 < 2^31.
constexpr double kVectorMaxPixels = 33025.0;

#ifdef QV_TEMPLATE_X86
ETemplateKernel BestKernel()
{
    // Detected once, on the first call; later calls return the stored choice.
    static const ETemplateKernel k = [] {
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")
            && __builtin_cpu_supports("avx512vnni"))
            return ETemplateKernel::Avx512Vnni;
        if (__builtin_cpu_supports("avx2"))
            return ETemplateKernel::Avx2;
        return ETemplateKernel::Scalar;
    }();
    return k;
}

// nAcc accumulators of 8 positions from position j on: for every template
// row, the sum over its column pairs q of the search pairs (k, k + 1) at
// k = j + 2 q + lane times the template pair q.
template <int nAcc>
__attribute__((target("avx2"))) inline void CrossBlockAvx2(const std::int32_t* const* ppRows, const std::int32_t* pTP,
                                                          int h, int nPairs, int j, int m, double* pOut)
{
    // Each 256-bit accumulator holds eight 32-bit sums, one per search position.
    __m256i acc[nAcc];
    for (int a = 0; a < nAcc; ++a)
        acc[a] = _mm256_setzero_si256();
    for (int tr = 0; tr < h; ++tr) {
        const std::int32_t* P = ppRows[tr] + j;
        const std::int32_t* T = pTP + std::size_t(tr) * std::size_t(nPairs);
        for (int q = 0; q < nPairs; ++q, P += 2) {
            // The template pair q is broadcast to all lanes, 16-bit column 2q low and 2q + 1 high.
            const __m256i t = _mm256_set1_epi32(T[q]);
            for (int a = 0; a < nAcc; ++a) {
                const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(P + 8 * a));
                // madd multiplies the 16-bit halves and adds each pair: s(k) t(2q) + s(k + 1) t(2q
                // + 1). Pixels are at most 255, so the signed multiply is exact.
                acc[a] = _mm256_add_epi32(acc[a], _mm256_madd_epi16(s, t));
            }
        }
    }
    alignas(32) std::int32_t lanes[8];
    for (int a = 0; a < nAcc; ++a) {
        _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), acc[a]);
        for (int l = 0; l < 8; ++l) {
            const int k = j + 8 * a + l;
            // Lanes past m were computed from row padding and are dropped.
            if (k < m)
                pOut[k] = double(lanes[l]);
        }
    }
}

__attribute__((target("avx2"))) void CrossRowAvx2(const std::int32_t* const* ppRows, const std::int32_t* pTP, int h,
                                                  int nPairs, int m, double* pOut)
{
    int j = 0;
    // Whole blocks of 64 positions (8 accumulators of 8 lanes), then one narrower block for the
    // rest.
    for (; j + 64 <= m; j += 64)
        CrossBlockAvx2<8>(ppRows, pTP, h, nPairs, j, m, pOut);
    // Example: m = 150 runs two blocks over 0 .. 127, then 22 left give (22 + 7) / 8 = 3
    // accumulators for 24 positions, the last 2 dropped. m - j of 0 does nothing.
    switch ((m - j + 7) / 8) {
    case 1: CrossBlockAvx2<1>(ppRows, pTP, h, nPairs, j, m, pOut); break;
    case 2: CrossBlockAvx2<2>(ppRows, pTP, h, nPairs, j, m, pOut); break;
    case 3: CrossBlockAvx2<3>(ppRows, pTP, h, nPairs, j, m, pOut); break;
    case 4: CrossBlockAvx2<4>(ppRows, pTP, h, nPairs, j, m, pOut); break;
    case 5: CrossBlockAvx2<5>(ppRows, pTP, h, nPairs, j, m, pOut); break;
    case 6: CrossBlockAvx2<6>(ppRows, pTP, h, nPairs, j, m, pOut); break;
    case 7: CrossBlockAvx2<7>(ppRows, pTP, h, nPairs, j, m, pOut); break;
    case 8: CrossBlockAvx2<8>(ppRows, pTP, h, nPairs, j, m, pOut); break;
    default: break;
    }
}

// Four bytes at a time: each lane of an accumulator sums, per template row
// and column quad q, the search bytes k .. k + 3 (k = j + 4 q + lane, as
// unsigned bytes) times the template quad q less 128 (signed bytes); the
// caller adds 128 times the window sum. 16 positions an accumulator.
template <int nAcc>
__attribute__((target("avx512f,avx512bw,avx512vnni"))) inline void
CrossBlockVnni(const std::int32_t* const* ppRows, const std::int32_t* pTQ, int h, int nQuads, int j, int m,
               double* pOut)
{
    __m512i acc[nAcc];
    for (int a = 0; a < nAcc; ++a)
        acc[a] = _mm512_setzero_si512();
    for (int tr = 0; tr < h; ++tr) {
        const std::int32_t* P = ppRows[tr] + j;
        const std::int32_t* T = pTQ + std::size_t(tr) * std::size_t(nQuads);
        for (int q = 0; q < nQuads; ++q, P += 4) {
            const __m512i t = _mm512_set1_epi32(T[q]);
            for (int a = 0; a < nAcc; ++a)
                acc[a] = _mm512_dpbusd_epi32(acc[a], _mm512_loadu_si512(P + 16 * a), t);
        }
    }
    alignas(64) std::int32_t lanes[16];
    for (int a = 0; a < nAcc; ++a) {
        _mm512_store_si512(lanes, acc[a]);
        for (int l = 0; l < 16; ++l) {
            const int k = j + 16 * a + l;
            if (k < m)
                pOut[k] = double(lanes[l]);
        }
    }
}

__attribute__((target("avx512f,avx512bw,avx512vnni"))) void CrossRowVnni(const std::int32_t* const* ppRows,
                                                                       const std::int32_t* pTQ, int h, int nQuads,
                                                                       int m, double* pOut)
{
    int j = 0;
    // As in the AVX2 row, but 16 positions an accumulator, so whole blocks are 128 positions.
    for (; j + 128 <= m; j += 128)
        CrossBlockVnni<8>(ppRows, pTQ, h, nQuads, j, m, pOut);
    switch ((m - j + 15) / 16) {
    case 1: CrossBlockVnni<1>(ppRows, pTQ, h, nQuads, j, m, pOut); break;
    case 2: CrossBlockVnni<2>(ppRows, pTQ, h, nQuads, j, m, pOut); break;
    case 3: CrossBlockVnni<3>(ppRows, pTQ, h, nQuads, j, m, pOut); break;
    case 4: CrossBlockVnni<4>(ppRows, pTQ, h, nQuads, j, m, pOut); break;
    case 5: CrossBlockVnni<5>(ppRows, pTQ, h, nQuads, j, m, pOut); break;
    case 6: CrossBlockVnni<6>(ppRows, pTQ, h, nQuads, j, m, pOut); break;
    case 7: CrossBlockVnni<7>(ppRows, pTQ, h, nQuads, j, m, pOut); break;
    case 8: CrossBlockVnni<8>(ppRows, pTQ, h, nQuads, j, m, pOut); break;
    default: break;
    }
}
#else
ETemplateKernel BestKernel() { return ETemplateKernel::Scalar; }
#endif

// The scores from the sums: CorrCoefFromSums step by step, in the same
// order of operations (so with the same values), branch-free.
inline double ScoreAt(double k, double sa, double va, double sb, double sq, double cross)
{
    // vb is the window's sum of squared deviations; rounding can make it slightly negative, hence
    // the clamp to 0.
    double vb = sq - sb * sb / k;
    vb = vb > 0.0 ? vb : 0.0;
    const double d = va * vb;
    // The denominator is 1 when va times vb is not positive, so the division never meets 0; that
    // value is then replaced below.
    const double corr = (cross - sa * sb / k) / std::sqrt(d > 0.0 ? d : 1.0);
    const double flat = (va == 0.0 && vb == 0.0) ? 1.0 : 0.0;
    // A flat template or window scores 1 when both are flat and 0 otherwise; a template and window
    // both constant give 1.
    return (va == 0.0 || vb == 0.0) ? flat : corr;
}

void ScoreRowPlain(int m, double k, double sa, double va, const double* pSum, const double* pSq, const double* pCross,
                   double* pScore)
{
    for (int j = 0; j < m; ++j)
        pScore[j] = ScoreAt(k, sa, va, pSum[j], pSq[j], pCross[j]);
}

#ifdef QV_TEMPLATE_X86
__attribute__((target("avx2"))) void ScoreRowAvx2(int m, double k, double sa, double va, const double* pSum,
                                                  const double* pSq, const double* pCross, double* pScore)
{
    const __m256d vk = _mm256_set1_pd(k), vsa = _mm256_set1_pd(sa), vva = _mm256_set1_pd(va);
    const __m256d zero = _mm256_setzero_pd(), one = _mm256_set1_pd(1.0);
    // All ones when the template is flat, so the final blend picks the flat result for every lane.
    const __m256d flatTemplate = _mm256_castsi256_pd(_mm256_set1_epi64x(va == 0.0 ? -1 : 0));
    int j = 0;
    for (; j + 4 <= m; j += 4) {
        const __m256d sb = _mm256_loadu_pd(pSum + j);
        __m256d vb = _mm256_sub_pd(_mm256_loadu_pd(pSq + j), _mm256_div_pd(_mm256_mul_pd(sb, sb), vk));
        // The and with the greater-than mask sets negative or NaN values to 0, as the scalar clamp
        // does.
        vb = _mm256_and_pd(vb, _mm256_cmp_pd(vb, zero, _CMP_GT_OQ));
        const __m256d d = _mm256_mul_pd(vva, vb);
        // Lanes with a product not above 0 divide by 1, as in ScoreAt.
        const __m256d dd = _mm256_blendv_pd(one, d, _mm256_cmp_pd(d, zero, _CMP_GT_OQ));
        const __m256d num = _mm256_sub_pd(_mm256_loadu_pd(pCross + j), _mm256_div_pd(_mm256_mul_pd(vsa, sb), vk));
        const __m256d corr = _mm256_div_pd(num, _mm256_sqrt_pd(dd));
        const __m256d flatWindow = _mm256_cmp_pd(vb, zero, _CMP_EQ_OQ);
        // Template flat: 1 where the window is flat too, else 0; template
        // not flat: 0 where the window is flat, else the correlation.
        const __m256d ifFlat = _mm256_and_pd(flatWindow, one);
        const __m256d ifNot = _mm256_andnot_pd(flatWindow, corr);
        _mm256_storeu_pd(pScore + j, _mm256_blendv_pd(ifNot, ifFlat, flatTemplate));
    }
    // The last m mod 4 positions use the scalar formula.
    for (; j < m; ++j)
        pScore[j] = ScoreAt(k, sa, va, pSum[j], pSq[j], pCross[j]);
}

__attribute__((target("avx512f"))) void ScoreRowAvx512(int m, double k, double sa, double va, const double* pSum,
                                                      const double* pSq, const double* pCross, double* pScore)
{
    const __m512d vk = _mm512_set1_pd(k), vsa = _mm512_set1_pd(sa), vva = _mm512_set1_pd(va);
    const __m512d zero = _mm512_setzero_pd(), one = _mm512_set1_pd(1.0);
    int j = 0;
    for (; j + 8 <= m; j += 8) {
        const __m512d sb = _mm512_loadu_pd(pSum + j);
        __m512d vb = _mm512_sub_pd(_mm512_loadu_pd(pSq + j), _mm512_div_pd(_mm512_mul_pd(sb, sb), vk));
        // Zero-masking keeps vb only where it is above 0.
        vb = _mm512_maskz_mov_pd(_mm512_cmp_pd_mask(vb, zero, _CMP_GT_OQ), vb);
        const __m512d d = _mm512_mul_pd(vva, vb);
        const __m512d dd = _mm512_mask_blend_pd(_mm512_cmp_pd_mask(d, zero, _CMP_GT_OQ), one, d);
        const __m512d num = _mm512_sub_pd(_mm512_loadu_pd(pCross + j), _mm512_div_pd(_mm512_mul_pd(vsa, sb), vk));
        const __m512d corr = _mm512_div_pd(num, _mm512_maskz_sqrt_pd(__mmask8(0xFF), dd));
        const __mmask8 flatWindow = _mm512_cmp_pd_mask(vb, zero, _CMP_EQ_OQ);
        // The flat-template choice is one scalar branch for the whole block, since va is the same
        // for every lane.
        const __m512d score = va == 0.0 ? _mm512_maskz_mov_pd(flatWindow, one) : _mm512_maskz_mov_pd(~flatWindow, corr);
        _mm512_storeu_pd(pScore + j, score);
    }
    for (; j < m; ++j)
        pScore[j] = ScoreAt(k, sa, va, pSum[j], pSq[j], pCross[j]);
}
#endif

} // namespace

ETemplateKernel BestTemplateKernel() { return BestKernel(); }

// W x H is formed in double, so a large template cannot overflow int.
CTemplateCorrelator::CTemplateCorrelator(const CErdasImage& search, const CErdasImage& templ)
    : m_search(search), m_templ(templ), m_nW(templ.m_Header.ICOLS), m_nH(templ.m_Header.IROWS),
      m_dN(double(templ.m_Header.ICOLS) * double(templ.m_Header.IROWS))
{
}

bool CTemplateCorrelator::ClipToInside(int* pX0, int* pY0, int* pX1, int* pY1) const
{
    const std::int64_t cols = m_search.m_Header.ICOLS, rows = m_search.m_Header.IROWS;
    // Centre columns cMin .. cMax keep the whole window inside. Example: 100 columns and W = 7
    // give 3 .. 96, window 93 .. 99 at 96.
    const std::int64_t cMin = m_nW / 2, cMax = cols - m_nW + m_nW / 2;
    const std::int64_t rMin = m_nH / 2, rMax = rows - m_nH + m_nH / 2;
    const std::int64_t x0 = std::max<std::int64_t>(*pX0, cMin), x1 = std::min<std::int64_t>(*pX1, cMax);
    const std::int64_t y0 = std::max<std::int64_t>(*pY0, rMin), y1 = std::min<std::int64_t>(*pY1, rMax);
    // An empty result returns false and leaves the four values untouched.
    if (x0 > x1 || y0 > y1)
        return false;
    *pX0 = static_cast<int>(x0);
    *pX1 = static_cast<int>(x1);
    *pY0 = static_cast<int>(y0);
    *pY1 = static_cast<int>(y1);
    return true;
}

double CTemplateCorrelator::At(int c, int r) const { return m_templ.CorrelationAt(&m_search, c, r); }

double CTemplateCorrelator::MaskedAt(int c, int r, int nMask) const
{
    // The window's top-left corner; a window reaching outside the search image scores 0.
    const std::int64_t x0 = std::int64_t(c) - m_nW / 2, y0 = std::int64_t(r) - m_nH / 2;
    if (x0 < 0 || y0 < 0 || x0 + m_nW > m_search.m_Header.ICOLS || y0 + m_nH > m_search.m_Header.IROWS)
        return 0.0;
    const std::size_t nCols = static_cast<std::size_t>(m_search.m_Header.ICOLS);
    const unsigned char* pT = m_templ.m_ppBands[0];
    const unsigned char* pS = m_search.m_ppBands[0] + std::size_t(y0) * nCols + std::size_t(x0);
    std::uint64_t sW = 0, sWW = 0, sTW = 0, k = 0;
    for (int i = 0; i < m_nH; ++i, pT += m_nW, pS += nCols)
        for (int j = 0; j < m_nW; ++j) {
            // Template pixels equal to nMask are left out with the window pixel under them; an
            // nMask outside 0 .. 255 leaves out none.
            if (int(pT[j]) == nMask)
                continue;
            const std::uint64_t w = pS[j];
            sW += w;
            sWW += w * w;
            sTW += std::uint64_t(pT[j]) * w;
            ++k;
        }
    // With every pixel masked there is nothing to correlate, and the score is 0.
    if (k == 0)
        return 0.0;
    return CorrCoefFromSums(m_templ.m_dSum, m_templ.m_dSumSq, double(sW), double(sWW), double(sTW), double(k));
}

bool CTemplateCorrelator::BeginRows(int xa, int xb, int ya)
{
    // Positions xa .. xb are scored into entries 0 .. m_nM - 1; the span covers the search columns
    // from xa - W/2 that their windows touch.
    m_nXa = xa;
    m_nM = xb - xa + 1;
    m_nSpan = m_nM + m_nW - 1;
    // A last row of ya - 1 and the first-row flag make the first ScoreRow build its sums from
    // scratch.
    m_nLastRow = ya - 1;
    m_bFirstRow = true;
    // Takes the lower of m_eLimit and the detected kernel in the enum's order.
    m_eUsed = m_eLimit < BestKernel() ? m_eLimit : BestKernel();
    // Templates above the exactness bound always use the scalar loops.
    if (m_dN > kVectorMaxPixels)
        m_eUsed = ETemplateKernel::Scalar;
    m_bVector = m_eUsed != ETemplateKernel::Scalar;
    // The vector kernels take the search rows and the template as groups of
    // 2 (16-bit) or 4 (8-bit) neighbouring pixels.
    m_nPack = m_eUsed == ETemplateKernel::Avx512Vnni ? 4 : 2;
    try {
        m_vColSum.assign(std::size_t(m_nSpan), 0);
        m_vColSq.assign(std::size_t(m_nSpan), 0);
        m_vCross.assign(std::size_t(m_nM), 0);
        m_vWinSum.assign(std::size_t(m_nM), 0.0);
        m_vWinSq.assign(std::size_t(m_nM), 0.0);
        m_vScores.assign(std::size_t(m_nM), 0.0);
        if (m_bVector) {
            // Example: W = 7 with quads gives 2 groups per template row, the second padded with a
            // zero byte.
            m_nGroups = (m_nW + m_nPack - 1) / m_nPack;
            // Rounding m up to 128 and adding pack x groups + 32 leaves room for the loads of the
            // last, partly used block and the last group's reach past it.
            m_nPairLen = (m_nM + 127) / 128 * 128 + m_nPack * m_nGroups + 32;
            m_vTemplPairs.assign(std::size_t(m_nH) * std::size_t(m_nGroups), 0);
            const unsigned char* pT = m_templ.m_ppBands[0];
            for (int tr = 0; tr < m_nH; ++tr)
                for (int q = 0; q < m_nGroups; ++q) {
                    std::uint32_t v = 0;
                    for (int i = 0; i < m_nPack; ++i) {
                        const int tc = m_nPack * q + i;
                        if (tc >= m_nW)
                            break;
                        const std::uint32_t t = pT[std::size_t(tr) * std::size_t(m_nW) + std::size_t(tc)];
                        // 16-bit values as they are; 8-bit ones less 128, as signed bytes.
                        v |= m_nPack == 2 ? t << (16 * i) : ((t - 128u) & 0xFFu) << (8 * i);
                    }
                    m_vTemplPairs[std::size_t(tr) * std::size_t(m_nGroups) + std::size_t(q)] = static_cast<std::int32_t>(v);
                }
            // Entries past the span are zeroed here; BuildPairRow never writes them, so they stay
            // 0.
            m_vRing.assign(std::size_t(m_nH) * std::size_t(m_nPairLen), 0);
            m_vRowPtrs.assign(std::size_t(m_nH), nullptr);
        }
    } catch (const std::bad_alloc&) {
        // After a failed allocation every buffer is emptied and false is returned, so ScoreRow
        // must not be called.
        m_vColSum.clear();
        m_vColSq.clear();
        m_vCross.clear();
        m_vWinSum.clear();
        m_vWinSq.clear();
        m_vScores.clear();
        m_vTemplPairs.clear();
        m_vRing.clear();
        m_vRowPtrs.clear();
        return false;
    }
    return true;
}

void CTemplateCorrelator::AddRowToColumnSums(int sr, bool bAdd)
{
    const std::size_t nCols = static_cast<std::size_t>(m_search.m_Header.ICOLS);
    // No bounds check here: the span, like the rows, must lie inside the search image, as
    // positions from ClipToInside give.
    const unsigned char* s = m_search.m_ppBands[0] + std::size_t(sr) * nCols + std::size_t(m_nXa - m_nW / 2);
    std::uint64_t* pSum = m_vColSum.data();
    std::uint64_t* pSq = m_vColSq.data();
    if (bAdd) {
        for (int k = 0; k < m_nSpan; ++k) {
            const std::uint64_t v = s[k];
            pSum[k] += v;
            pSq[k] += v * v;
        }
    } else {
        // Removes a row added earlier, so the unsigned subtraction cannot wrap.
        for (int k = 0; k < m_nSpan; ++k) {
            const std::uint64_t v = s[k];
            pSum[k] -= v;
            pSq[k] -= v * v;
        }
    }
}

void CTemplateCorrelator::BuildPairRow(int sr)
{
    const std::size_t nCols = static_cast<std::size_t>(m_search.m_Header.ICOLS);
    const unsigned char* s = m_search.m_ppBands[0] + std::size_t(sr) * nCols + std::size_t(m_nXa - m_nW / 2);
    // Row sr goes to slot sr mod H. Example: H = 5, rows 10 .. 14 fill slots 0 .. 4, and row 15
    // then overwrites slot 0, the row that left the window.
    std::int32_t* P = m_vRing.data() + std::size_t(sr % m_nH) * std::size_t(m_nPairLen);
    // Entry k holds pixels k, k + 1 (.., k + 3) of the row's span; pixels
    // past the span count 0 (they meet only the template's padding).
    const int n = m_nSpan;
    if (m_nPack == 2) {
        for (int k = 0; k + 1 < n; ++k)
            P[k] = static_cast<std::int32_t>(std::uint32_t(s[k]) | (std::uint32_t(s[k + 1]) << 16));
        // The last entry has no right neighbour; its high half stays 0.
        P[n - 1] = static_cast<std::int32_t>(s[n - 1]);
    } else {
        int k = 0;
        for (; k + 3 < n; ++k)
            P[k] = static_cast<std::int32_t>(std::uint32_t(s[k]) | (std::uint32_t(s[k + 1]) << 8)
                                             | (std::uint32_t(s[k + 2]) << 16) | (std::uint32_t(s[k + 3]) << 24));
        // The last three entries take only the bytes that remain, the rest 0.
        for (; k < n; ++k) {
            std::uint32_t v = 0;
            for (int i = 0; k + i < n; ++i)
                v |= std::uint32_t(s[k + i]) << (8 * i);
            P[k] = static_cast<std::int32_t>(v);
        }
    }
}

void CTemplateCorrelator::ScoreRow(int r)
{
    const int top = r - m_nH / 2;
    // The column sums over the window rows, kept running from row to row.
    if (m_bFirstRow || r != m_nLastRow + 1) {
        // A first row, or one not directly below the last, rebuilds the column sums and the ring
        // from all H window rows.
        std::fill(m_vColSum.begin(), m_vColSum.end(), 0);
        std::fill(m_vColSq.begin(), m_vColSq.end(), 0);
        for (int i = 0; i < m_nH; ++i) {
            AddRowToColumnSums(top + i, true);
            if (m_bVector)
                BuildPairRow(top + i);
        }
    } else {
        // The next row slides: the row above the window is removed and the new bottom row added.
        AddRowToColumnSums(top - 1, false);
        AddRowToColumnSums(top + m_nH - 1, true);
        if (m_bVector)
            BuildPairRow(top + m_nH - 1);
    }
    m_bFirstRow = false;
    m_nLastRow = r;

    // Window sums slid along the row.
    std::uint64_t sW = 0, sWW = 0;
    for (int k = 0; k < m_nW; ++k) {
        sW += m_vColSum[std::size_t(k)];
        sWW += m_vColSq[std::size_t(k)];
    }
    // Window j covers columns j .. j + W - 1 of the span; each step adds the entering column and
    // removes the leaving one.
    for (int j = 0; j < m_nM; ++j) {
        if (j > 0) {
            sW += m_vColSum[std::size_t(j + m_nW - 1)] - m_vColSum[std::size_t(j - 1)];
            sWW += m_vColSq[std::size_t(j + m_nW - 1)] - m_vColSq[std::size_t(j - 1)];
        }
        m_vWinSum[std::size_t(j)] = double(sW);
        m_vWinSq[std::size_t(j)] = double(sWW);
    }

    // Cross sums of template and window.
    const unsigned char* pT = m_templ.m_ppBands[0];
    const std::size_t nCols = static_cast<std::size_t>(m_search.m_Header.ICOLS);
    const std::size_t x0 = std::size_t(m_nXa - m_nW / 2);
    double* pCross = m_vCross.data();
    const double k = m_dN, sa = m_templ.m_dSum, saa = m_templ.m_dSumSq;
    // va is the template's sum of squared deviations, shared by all positions; negative or NaN
    // values become 0.
    double va = saa - sa * sa / k;
    if (!(va > 0.0))
        va = 0.0;
#ifdef QV_TEMPLATE_X86
    if (m_bVector) {
        for (int tr = 0; tr < m_nH; ++tr)
            m_vRowPtrs[std::size_t(tr)] = m_vRing.data() + std::size_t((top + tr) % m_nH) * std::size_t(m_nPairLen);
        if (m_eUsed == ETemplateKernel::Avx512Vnni) {
            CrossRowVnni(m_vRowPtrs.data(), m_vTemplPairs.data(), m_nH, m_nGroups, m_nM, pCross);
            // The template was taken less 128: add 128 times the window sum back.
            for (int j = 0; j < m_nM; ++j)
                pCross[j] += 128.0 * m_vWinSum[std::size_t(j)];
            ScoreRowAvx512(m_nM, k, sa, va, m_vWinSum.data(), m_vWinSq.data(), pCross, m_vScores.data());
        } else {
            CrossRowAvx2(m_vRowPtrs.data(), m_vTemplPairs.data(), m_nH, m_nGroups, m_nM, pCross);
            ScoreRowAvx2(m_nM, k, sa, va, m_vWinSum.data(), m_vWinSq.data(), pCross, m_vScores.data());
        }
        return;
    }
#endif
    // Direct sums over the window, used when no vector kernel is taken; each score lands at entry
    // j, the column m_nXa + j.
    for (int j = 0; j < m_nM; ++j) {
        std::uint64_t sum = 0;
        for (int tr = 0; tr < m_nH; ++tr) {
            const unsigned char* t = pT + std::size_t(tr) * std::size_t(m_nW);
            const unsigned char* sj = m_search.m_ppBands[0] + std::size_t(top + tr) * nCols + x0 + std::size_t(j);
            std::uint64_t acc = 0;
            for (int tc = 0; tc < m_nW; ++tc)
                acc += std::uint32_t(t[tc]) * std::uint32_t(sj[tc]);
            sum += acc;
        }
        pCross[j] = double(sum);
    }
    ScoreRowPlain(m_nM, k, sa, va, m_vWinSum.data(), m_vWinSq.data(), pCross, m_vScores.data());
}

} // namespace qv
