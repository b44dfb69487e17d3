// Window correlation of a byte template over a range of positions.

#include "photogrammetry/TemplateCorrelation.h"

#include "numerics/Geometry.h"

#include <algorithm>
#include <new>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define QV_TEMPLATE_X86 1
#endif

namespace qv {

namespace {

// The vector kernel sums pairs of 16-bit products in 32-bit lanes: exact
// while n x 255 x 255 < 2^31.
constexpr double kVectorMaxPixels = 33025.0;

#ifdef QV_TEMPLATE_X86
bool HasAvx2()
{
    static const bool b = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2");
    }();
    return b;
}

// nAcc accumulators of 8 positions from position j on: for every template
// row, the sum over its column pairs q of the search pairs (k, k + 1) at
// k = j + 2 q + lane times the template pair q.
template <int nAcc>
__attribute__((target("avx2"))) inline void CrossBlockAvx2(const std::int32_t* const* ppRows, const std::int32_t* pTP,
                                                          int h, int nPairs, int j, int m, std::uint64_t* pOut)
{
    __m256i acc[nAcc];
    for (int a = 0; a < nAcc; ++a)
        acc[a] = _mm256_setzero_si256();
    for (int tr = 0; tr < h; ++tr) {
        const std::int32_t* P = ppRows[tr] + j;
        const std::int32_t* T = pTP + std::size_t(tr) * std::size_t(nPairs);
        for (int q = 0; q < nPairs; ++q, P += 2) {
            const __m256i t = _mm256_set1_epi32(T[q]);
            for (int a = 0; a < nAcc; ++a) {
                const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(P + 8 * a));
                acc[a] = _mm256_add_epi32(acc[a], _mm256_madd_epi16(s, t));
            }
        }
    }
    alignas(32) std::int32_t lanes[8];
    for (int a = 0; a < nAcc; ++a) {
        _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), acc[a]);
        for (int l = 0; l < 8; ++l) {
            const int k = j + 8 * a + l;
            if (k < m)
                pOut[k] = static_cast<std::uint32_t>(lanes[l]);
        }
    }
}

__attribute__((target("avx2"))) void CrossRowAvx2(const std::int32_t* const* ppRows, const std::int32_t* pTP, int h,
                                                  int nPairs, int m, std::uint64_t* pOut)
{
    int j = 0;
    for (; j + 64 <= m; j += 64)
        CrossBlockAvx2<8>(ppRows, pTP, h, nPairs, j, m, pOut);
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
#endif

} // namespace

CTemplateCorrelator::CTemplateCorrelator(const CErdasImage& search, const CErdasImage& templ)
    : m_search(search), m_templ(templ), m_nW(templ.m_Header.ICOLS), m_nH(templ.m_Header.IROWS),
      m_dN(double(templ.m_Header.ICOLS) * double(templ.m_Header.IROWS))
{
}

bool CTemplateCorrelator::ClipToInside(int* pX0, int* pY0, int* pX1, int* pY1) const
{
    const std::int64_t cols = m_search.m_Header.ICOLS, rows = m_search.m_Header.IROWS;
    const std::int64_t cMin = m_nW / 2, cMax = cols - m_nW + m_nW / 2;
    const std::int64_t rMin = m_nH / 2, rMax = rows - m_nH + m_nH / 2;
    const std::int64_t x0 = std::max<std::int64_t>(*pX0, cMin), x1 = std::min<std::int64_t>(*pX1, cMax);
    const std::int64_t y0 = std::max<std::int64_t>(*pY0, rMin), y1 = std::min<std::int64_t>(*pY1, rMax);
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
    const std::int64_t x0 = std::int64_t(c) - m_nW / 2, y0 = std::int64_t(r) - m_nH / 2;
    if (x0 < 0 || y0 < 0 || x0 + m_nW > m_search.m_Header.ICOLS || y0 + m_nH > m_search.m_Header.IROWS)
        return 0.0;
    const std::size_t nCols = static_cast<std::size_t>(m_search.m_Header.ICOLS);
    const unsigned char* pT = m_templ.m_ppBands[0];
    const unsigned char* pS = m_search.m_ppBands[0] + std::size_t(y0) * nCols + std::size_t(x0);
    std::uint64_t sW = 0, sWW = 0, sTW = 0, k = 0;
    for (int i = 0; i < m_nH; ++i, pT += m_nW, pS += nCols)
        for (int j = 0; j < m_nW; ++j) {
            if (int(pT[j]) == nMask)
                continue;
            const std::uint64_t w = pS[j];
            sW += w;
            sWW += w * w;
            sTW += std::uint64_t(pT[j]) * w;
            ++k;
        }
    if (k == 0)
        return 0.0;
    return CorrCoefFromSums(m_templ.m_dSum, m_templ.m_dSumSq, double(sW), double(sWW), double(sTW), double(k));
}

bool CTemplateCorrelator::BeginRows(int xa, int xb, int ya)
{
    m_nXa = xa;
    m_nM = xb - xa + 1;
    m_nSpan = m_nM + m_nW - 1;
    m_nLastRow = ya - 1;
    m_bFirstRow = true;
    m_bVector = false;
#ifdef QV_TEMPLATE_X86
    m_bVector = m_bAllowVector && m_dN <= kVectorMaxPixels && HasAvx2();
#endif
    try {
        m_vColSum.assign(std::size_t(m_nSpan), 0);
        m_vColSq.assign(std::size_t(m_nSpan), 0);
        m_vCross.assign(std::size_t(m_nM), 0);
        m_vScores.assign(std::size_t(m_nM), 0.0);
        if (m_bVector) {
            m_nPairs = (m_nW + 1) / 2;
            m_nPairLen = (m_nM + 63) / 64 * 64 + 2 * m_nPairs + 16;
            m_vTemplPairs.assign(std::size_t(m_nH) * std::size_t(m_nPairs), 0);
            const unsigned char* pT = m_templ.m_ppBands[0];
            for (int tr = 0; tr < m_nH; ++tr)
                for (int q = 0; q < m_nPairs; ++q) {
                    const std::size_t base = std::size_t(tr) * std::size_t(m_nW);
                    const std::uint32_t lo = pT[base + std::size_t(2 * q)];
                    const std::uint32_t hi = 2 * q + 1 < m_nW ? pT[base + std::size_t(2 * q + 1)] : 0u;
                    m_vTemplPairs[std::size_t(tr) * std::size_t(m_nPairs) + std::size_t(q)] =
                        static_cast<std::int32_t>(lo | (hi << 16));
                }
            m_vRing.assign(std::size_t(m_nH) * std::size_t(m_nPairLen), 0);
            m_vRowPtrs.assign(std::size_t(m_nH), nullptr);
        }
    } catch (const std::bad_alloc&) {
        m_vColSum.clear();
        m_vColSq.clear();
        m_vCross.clear();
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
    const unsigned char* s = m_search.m_ppBands[0] + std::size_t(sr) * nCols + std::size_t(m_nXa - m_nW / 2);
    for (int k = 0; k < m_nSpan; ++k) {
        const std::uint64_t v = s[k];
        if (bAdd) {
            m_vColSum[std::size_t(k)] += v;
            m_vColSq[std::size_t(k)] += v * v;
        } else {
            m_vColSum[std::size_t(k)] -= v;
            m_vColSq[std::size_t(k)] -= v * v;
        }
    }
}

void CTemplateCorrelator::BuildPairRow(int sr)
{
    const std::size_t nCols = static_cast<std::size_t>(m_search.m_Header.ICOLS);
    const unsigned char* s = m_search.m_ppBands[0] + std::size_t(sr) * nCols + std::size_t(m_nXa - m_nW / 2);
    std::int32_t* P = m_vRing.data() + std::size_t(sr % m_nH) * std::size_t(m_nPairLen);
    const int nLast = m_nSpan - 1;
    for (int k = 0; k < nLast; ++k)
        P[k] = static_cast<std::int32_t>(std::uint32_t(s[k]) | (std::uint32_t(s[k + 1]) << 16));
    P[nLast] = static_cast<std::int32_t>(s[nLast]);
}

void CTemplateCorrelator::ScoreRow(int r)
{
    const int top = r - m_nH / 2;
    // The column sums over the window rows, kept running from row to row.
    if (m_bFirstRow || r != m_nLastRow + 1) {
        std::fill(m_vColSum.begin(), m_vColSum.end(), 0);
        std::fill(m_vColSq.begin(), m_vColSq.end(), 0);
        for (int i = 0; i < m_nH; ++i) {
            AddRowToColumnSums(top + i, true);
            if (m_bVector)
                BuildPairRow(top + i);
        }
    } else {
        AddRowToColumnSums(top - 1, false);
        AddRowToColumnSums(top + m_nH - 1, true);
        if (m_bVector)
            BuildPairRow(top + m_nH - 1);
    }
    m_bFirstRow = false;
    m_nLastRow = r;

    // Cross sums of template and window.
    const unsigned char* pT = m_templ.m_ppBands[0];
    const std::size_t nCols = static_cast<std::size_t>(m_search.m_Header.ICOLS);
    const std::size_t x0 = std::size_t(m_nXa - m_nW / 2);
#ifdef QV_TEMPLATE_X86
    if (m_bVector) {
        for (int tr = 0; tr < m_nH; ++tr)
            m_vRowPtrs[std::size_t(tr)] = m_vRing.data() + std::size_t((top + tr) % m_nH) * std::size_t(m_nPairLen);
        CrossRowAvx2(m_vRowPtrs.data(), m_vTemplPairs.data(), m_nH, m_nPairs, m_nM, m_vCross.data());
    } else
#endif
    {
        std::fill(m_vCross.begin(), m_vCross.end(), 0);
        for (int tr = 0; tr < m_nH; ++tr) {
            const unsigned char* t = pT + std::size_t(tr) * std::size_t(m_nW);
            const unsigned char* s = m_search.m_ppBands[0] + std::size_t(top + tr) * nCols + x0;
            for (int j = 0; j < m_nM; ++j) {
                std::uint64_t acc = 0;
                const unsigned char* sj = s + j;
                for (int tc = 0; tc < m_nW; ++tc)
                    acc += std::uint32_t(t[tc]) * std::uint32_t(sj[tc]);
                m_vCross[std::size_t(j)] += acc;
            }
        }
    }

    // Window sums slid along the row, and the scores.
    std::uint64_t sW = 0, sWW = 0;
    for (int k = 0; k < m_nW; ++k) {
        sW += m_vColSum[std::size_t(k)];
        sWW += m_vColSq[std::size_t(k)];
    }
    for (int j = 0; j < m_nM; ++j) {
        if (j > 0) {
            sW += m_vColSum[std::size_t(j + m_nW - 1)] - m_vColSum[std::size_t(j - 1)];
            sWW += m_vColSq[std::size_t(j + m_nW - 1)] - m_vColSq[std::size_t(j - 1)];
        }
        m_vScores[std::size_t(j)] = CorrCoefFromSums(m_templ.m_dSum, m_templ.m_dSumSq, double(sW), double(sWW),
                                                     double(m_vCross[std::size_t(j)]), m_dN);
    }
}

} // namespace qv
