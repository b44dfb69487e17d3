#include "classification/Classification.h"

#include "geometry/DumpFormat.h"
#include "platform/Interaction.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include <sys/mman.h>
#include <unistd.h>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace {

constexpr int kGreyLevels = 256;

// Counts the n bytes into hist (256 entries). Four partial tables of 32-bit
// counters take the bytes in turn, so runs of equal bytes do not wait on one
// counter; they are emptied into the 64-bit counts before they can overflow.
void CountBytes(const unsigned char* p, std::int64_t n, std::int64_t* hist)
{
    constexpr std::int64_t kChunk = std::int64_t(1) << 30;   // well below 4 x 2^32 per chunk
    std::array<std::array<std::uint32_t, kGreyLevels>, 4> part;
    while (n > 0) {
        const std::int64_t m = std::min(n, kChunk);
        for (auto& t : part)
            t.fill(0);
        std::int64_t i = 0;
        for (; i + 4 <= m; i += 4) {
            ++part[0][p[i]];
            ++part[1][p[i + 1]];
            ++part[2][p[i + 2]];
            ++part[3][p[i + 3]];
        }
        for (; i < m; ++i)
            ++part[0][p[i]];
        for (int g = 0; g < kGreyLevels; ++g)
            hist[g] += std::int64_t(part[0][g]) + part[1][g] + part[2][g] + part[3][g];
        p += m;
        n -= m;
    }
}

// out[i] = table[in[i]] for n bytes, one byte at a time.
void MapBytesScalar(const unsigned char* in, unsigned char* out, std::int64_t n, const unsigned char* table)
{
    std::int64_t i = 0;
    for (; i + 4 <= n; i += 4) {
        out[i] = table[in[i]];
        out[i + 1] = table[in[i + 1]];
        out[i + 2] = table[in[i + 2]];
        out[i + 3] = table[in[i + 3]];
    }
    for (; i < n; ++i)
        out[i] = table[in[i]];
}

#if defined(__x86_64__) && defined(__GNUC__)
// The same, 64 bytes at a time: two 128-entry byte permutes (the low seven
// bits of a byte pick the entry), the byte's top bit picks the half.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void MapBytesVbmi(const unsigned char* in, unsigned char* out,
                                                                          std::int64_t n, const unsigned char* table)
{
    const __m512i t0 = _mm512_loadu_si512(table);
    const __m512i t1 = _mm512_loadu_si512(table + 64);
    const __m512i t2 = _mm512_loadu_si512(table + 128);
    const __m512i t3 = _mm512_loadu_si512(table + 192);
    std::int64_t i = 0;
    for (; i + 64 <= n; i += 64) {
        const __m512i x = _mm512_loadu_si512(in + i);
        const __m512i lo = _mm512_permutex2var_epi8(t0, x, t1);
        const __m512i hi = _mm512_permutex2var_epi8(t2, x, t3);
        _mm512_storeu_si512(out + i, _mm512_mask_blend_epi8(_mm512_movepi8_mask(x), lo, hi));
    }
    MapBytesScalar(in + i, out + i, n - i, table);
}

bool HasVbmi()
{
    static const bool s_bVbmi = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")
               && __builtin_cpu_supports("avx512vbmi");
    }();
    return s_bVbmi;
}
#endif

// out[i] = table[in[i]] for n bytes (table: 256 entries).
void MapBytes(const unsigned char* in, unsigned char* out, std::int64_t n, const unsigned char* table)
{
#if defined(__x86_64__) && defined(__GNUC__)
    if (HasVbmi()) {
        MapBytesVbmi(in, out, n, table);
        return;
    }
#endif
    MapBytesScalar(in, out, n, table);
}

// A label image is written once, whole, right after it is made: ask for
// large pages, so that its first touch faults a few large pages in rather
// than one page per 4 KiB. Only a hint; nothing depends on it.
void AdviseLargePages(unsigned char* p, std::int64_t n)
{
#if defined(MADV_HUGEPAGE)
    constexpr std::int64_t kLarge = std::int64_t(2) << 20;
    if (n < 4 * kLarge)
        return;
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto begin = (reinterpret_cast<std::uintptr_t>(p) + page - 1) / page * page;
    const auto end = reinterpret_cast<std::uintptr_t>(p) + static_cast<std::uintptr_t>(n);
    if (page > 0 && end > begin)
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)p;
    (void)n;
#endif
}

// The bound (int)(v + 0.5) of a pass, formed in double and clamped to lo .. hi
// before the conversion, so that no value outside int (nor NaN) is converted.
int ClampedBound(double v, int lo, int hi)
{
    v += 0.5;
    if (!(v >= lo))
        return lo;
    if (v >= hi)
        return hi;
    return static_cast<int>(v);
}

} // namespace

CClassification::CClassification() = default;

CClassification::CClassification(CErdasImage* pSource)
{
    if (pSource != nullptr)
        Init(pSource);
}

int CClassification::Init(CErdasImage* pSource)
{
    if (pSource == nullptr)
        return CLS_ERR_NO_SOURCE;
    m_pSource = pSource;
    m_pHeader = pSource->GetHeader();
    m_nMaxGrey = kGreyLevels - 1;
    const int nBands = std::max(0, pSource->GetBandCount());
    m_ppHist.assign(std::size_t(nBands), std::vector<std::int64_t>(std::size_t(m_nMaxGrey) + 1, 0));
    m_ppLabel.assign(std::size_t(nBands), std::vector<int>(std::size_t(m_nMaxGrey) + 1, -1));
    return 1;
}

bool CClassification::SourceIsBytes() const
{
    return m_pSource != nullptr && m_pSource->GetBytesPerPixel() == 1 && m_pSource->GetBandCount() >= 1;
}

int CClassification::BuildHistogram()
{
    if (m_pSource == nullptr)
        return CLS_ERR_NO_SOURCE;
    if (!SourceIsBytes())
        return CLS_ERR_PIXEL_TYPE;
    unsigned char** ppBands = m_pSource->GetBands();
    const CImageSize sz = m_pSource->GetSize();
    if (ppBands == nullptr || sz.cx < 1 || sz.cy < 1)
        return 1;
    const std::int64_t n = std::int64_t(sz.cx) * sz.cy;
    const std::size_t nBands = std::min(m_ppHist.size(), std::size_t(m_pSource->GetBandCount()));
    for (std::size_t b = 0; b < nBands; ++b)
        CountBytes(ppBands[b], n, m_ppHist[b].data());
    return 1;
}

int CClassification::SeedPeaks(const std::int64_t* pHist, int n, double* pMeans) const
{
    if (pHist == nullptr || pMeans == nullptr || n < 1)
        return 0;
    const std::int64_t minPeak = m_nMinPeak;
    int k = 0;
    for (int g = 0; g < n; ++g) {
        const std::int64_t c = pHist[g];
        if (c <= minPeak)
            continue;
        if (g > 0 && c <= pHist[g - 1])
            continue;
        if (g < n - 1 && c <= pHist[g + 1])
            continue;
        pMeans[k++] = g;
    }
    return k;
}

double CClassification::Iterate(const std::int64_t* pHist, double* pMeans, int* pLabels, int k)
{
    if (pHist == nullptr || pMeans == nullptr || pLabels == nullptr || k < 1)
        return 0.0;
    const int maxGrey = m_nMaxGrey;
    // Every bound from the means as they were before the pass.
    std::vector<int> upper(std::size_t(k), maxGrey);
    int prev = -1;
    for (int j = 0; j < k; ++j) {
        const int lo = std::max(prev, 0);
        upper[std::size_t(j)] = (j + 1 < k) ? ClampedBound((pMeans[j] + pMeans[j + 1]) / 2.0, lo, maxGrey) : maxGrey;
        prev = upper[std::size_t(j)];
    }

    std::int64_t relabelled = 0;
    std::int64_t total = 0;
    int g = 0;
    for (int j = 0; j < k; ++j) {
        const int cls = j + 1;
        std::int64_t sum = 0;
        std::int64_t count = 0;
        for (; g <= upper[std::size_t(j)]; ++g) {
            const std::int64_t c = pHist[g];
            if (pLabels[g] != cls) {
                pLabels[g] = cls;
                relabelled += c;
            }
            sum += c * g;
            count += c;
        }
        total += count;
        if (count > 0)
            pMeans[j] = double(sum) / double(count);
    }

    std::int64_t denom = total;
    if (m_pSource != nullptr) {
        const CImageSize sz = m_pSource->GetSize();
        denom = std::int64_t(std::max(sz.cx, 0)) * std::max(sz.cy, 0);
    }
    return denom > 0 ? double(relabelled) / double(denom) : 0.0;
}

int CClassification::Run()
{
    if (m_pSource == nullptr)
        return CLS_ERR_NO_SOURCE;
    if (!SourceIsBytes() || m_ppHist.empty() || m_ppLabel.empty())
        return CLS_ERR_PIXEL_TYPE;
    // The run's log: created or emptied, and left empty. A failure to make it
    // is not reported.
    std::FILE* pLog = std::fopen("isoDataLog.txt", "wt");

    BuildHistogram();
    m_pMeans.assign(std::size_t(m_nMaxGrey) + 1, 0.0);
    m_dStop = 0.0;
    m_nMaxIter = 5;
    m_nMinPeak = 1000;
    m_nClasses = SeedPeaks(m_ppHist[0].data(), m_nMaxGrey + 1, m_pMeans.data());
    m_nPasses = 0;
    while (m_nPasses < m_nMaxIter) {
        const double change = Iterate(m_ppHist[0].data(), m_pMeans.data(), m_ppLabel[0].data(), m_nClasses);
        ++m_nPasses;
        if (!(change > m_dStop))
            break;
    }
    const int r = WriteLabels();
    if (pLog != nullptr)
        std::fclose(pLog);
    return r == 1 ? 1 : r;
}

int CClassification::WriteLabels()
{
    if (m_pSource == nullptr)
        return CLS_ERR_NO_SOURCE;
    if (!SourceIsBytes() || m_ppLabel.empty())
        return CLS_ERR_PIXEL_TYPE;
    const CImageSize sz = m_pSource->GetSize();
    const CImageSize outSz = m_output.GetSize();
    if (m_output.GetBands() == nullptr || outSz.cx != sz.cx || outSz.cy != sz.cy || m_output.GetBytesPerPixel() != 1) {
        LanHeader h = *m_pSource->GetHeader();
        h.NBANDS = 1;
        if (m_output.CreateFromHeader(&h, false) != 1)
            return CLS_ERR_MEMORY;
        AdviseLargePages(m_output.GetBands()[0], std::int64_t(sz.cx) * sz.cy);
    }
    unsigned char** ppSrc = m_pSource->GetBands();
    if (ppSrc == nullptr)
        return 1;
    std::array<unsigned char, kGreyLevels> table{};
    for (int g = 0; g < kGreyLevels; ++g)
        table[std::size_t(g)] = static_cast<unsigned char>(g <= m_nMaxGrey ? m_ppLabel[0][std::size_t(g)] : -1);
    MapBytes(ppSrc[0], m_output.GetBands()[0], std::int64_t(sz.cx) * sz.cy, table.data());
    return 1;
}

void CClassification::Dump(std::string& dc) const
{
    if (m_pSource == nullptr || m_ppHist.empty())
        return;
    dc += "\n";
    for (int k = 1; k <= m_nClasses && std::size_t(k) <= m_pMeans.size(); ++k) {
        dc += std::to_string(k);
        dc += "\t";
        qv::AppendDumpDouble(dc, m_pMeans[std::size_t(k) - 1]);
        dc += "\n";
    }
    for (int g = 0; g <= m_nMaxGrey; ++g) {
        dc += std::to_string(g);
        dc += "\t";
        dc += std::to_string(m_ppHist[0][std::size_t(g)]);
        dc += "\t";
        dc += std::to_string(m_ppLabel[0][std::size_t(g)]);
        dc += "\n";
    }
}

void CClassification::DumpToTrace() const
{
    if (!qv::TraceEnabled())
        return;
    std::string text;
    Dump(text);
    qv::TraceText(text);
}

int CClassification::MarkTexture()
{
    if (m_output.GetBands() == nullptr)
        return -1;
    const CImageSize sz = m_output.GetSize();
    for (int r = 1; r < sz.cy - 1; ++r)
        for (int c = 1; c < sz.cx - 1; ++c)
            m_output.SetPixel(0, r, c, m_output.IsFlat3x3(0, r, c) ? 0.0 : double(m_nMaxGrey));
    return 1;
}
