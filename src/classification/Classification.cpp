#include "classification/Classification.h"

#include "geometry/DumpFormat.h"
#include "platform/AtomicReplace.h"
#include "platform/Interaction.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>

#include <sys/mman.h>
#include <unistd.h>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace {

constexpr int kGreyLevels = 256;
// Above this many steps a class table is looked up whole.
constexpr int kMaxSteps = 16;

// The widest instruction set the label lookup may use: 0 plain, 1 AVX2,
// 2 AVX-512 with byte permutes.
std::atomic<int> s_nIsaLimit{2};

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

// A table with few steps (a class image: one run of equal labels per
// class), 32 bytes at a time: out = table[0] plus, for every grey value p
// where the table changes, table[p] - table[p - 1] when the byte is at
// least p (all modulo 256).
__attribute__((target("avx2"))) void MapBytesStepsAvx2(const unsigned char* in, unsigned char* out, std::int64_t n,
                                                       const unsigned char* table, const unsigned char* steps,
                                                       const unsigned char* deltas, int nSteps)
{
    __m256i at[kMaxSteps];
    __m256i dt[kMaxSteps];
    for (int k = 0; k < nSteps; ++k) {
        at[k] = _mm256_set1_epi8(static_cast<char>(steps[k]));
        dt[k] = _mm256_set1_epi8(static_cast<char>(deltas[k]));
    }
    const __m256i base = _mm256_set1_epi8(static_cast<char>(table[0]));
    std::int64_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
        __m256i acc = base;
        for (int k = 0; k < nSteps; ++k) {
            const __m256i atLeast = _mm256_cmpeq_epi8(_mm256_max_epu8(x, at[k]), x);
            acc = _mm256_add_epi8(acc, _mm256_and_si256(atLeast, dt[k]));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), acc);
    }
    MapBytesScalar(in + i, out + i, n - i, table);
}

// Any table, 32 bytes at a time: sixteen 16-entry shuffles, one per high
// nibble; a shuffle index with its top bit set gives 0, so each shuffle
// only answers the bytes of its own sixteen grey values.
__attribute__((target("avx2"))) void MapBytesNibblesAvx2(const unsigned char* in, unsigned char* out, std::int64_t n,
                                                         const unsigned char* table)
{
    __m256i t[16];
    for (int k = 0; k < 16; ++k)
        t[k] = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table + 16 * k)));
    const __m256i sixteen = _mm256_set1_epi8(16);
    const __m256i lift = _mm256_set1_epi8(0x70);
    std::int64_t i = 0;
    for (; i + 32 <= n; i += 32) {
        __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
        __m256i acc = _mm256_setzero_si256();
        for (int k = 0; k < 16; ++k) {
            // x - 16 k below 16 keeps its low nibble and a clear top bit; any
            // other value saturates to a set top bit.
            acc = _mm256_or_si256(acc, _mm256_shuffle_epi8(t[k], _mm256_adds_epu8(x, lift)));
            x = _mm256_sub_epi8(x, sixteen);
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), acc);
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

bool HasAvx2()
{
    static const bool s_bAvx2 = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2");
    }();
    return s_bAvx2;
}
#endif

// The steps of a table: the grey values g > 0 where it changes, with the
// change table[g] - table[g - 1] (modulo 256). Their number, counted up to
// kMaxSteps + 1.
[[maybe_unused]] int TableSteps(const unsigned char* table, unsigned char* steps, unsigned char* deltas)
{
    int nSteps = 0;
    for (int g = 1; g < kGreyLevels && nSteps <= kMaxSteps; ++g)
        if (table[g] != table[g - 1]) {
            if (nSteps < kMaxSteps) {
                steps[nSteps] = static_cast<unsigned char>(g);
                deltas[nSteps] = static_cast<unsigned char>(table[g] - table[g - 1]);
            }
            ++nSteps;
        }
    return nSteps;
}

// out[i] = table[in[i]] for n bytes (table: 256 entries).
void MapBytes(const unsigned char* in, unsigned char* out, std::int64_t n, const unsigned char* table)
{
#if defined(__x86_64__) && defined(__GNUC__)
    const int nLimit = s_nIsaLimit.load(std::memory_order_relaxed);
    if (nLimit >= 2 && HasVbmi()) {
        MapBytesVbmi(in, out, n, table);
        return;
    }
    if (nLimit >= 1 && HasAvx2()) {
        unsigned char steps[kMaxSteps];
        unsigned char deltas[kMaxSteps];
        const int nSteps = TableSteps(table, steps, deltas);
        if (nSteps <= kMaxSteps)
            MapBytesStepsAvx2(in, out, n, table, steps, deltas, nSteps);
        else
            MapBytesNibblesAvx2(in, out, n, table);
        return;
    }
#endif
    MapBytesScalar(in, out, n, table);
}

// A label image is written whole right after it is made: its pages are
// mapped in one call rather than faulted in one by one while it is written.
// Only a hint (kernels before 5.14 refuse it); nothing depends on it.
void PrefaultPages(unsigned char* p, std::int64_t n)
{
#if defined(MADV_POPULATE_WRITE)
    constexpr std::int64_t kWorthIt = std::int64_t(8) << 20;
    const long page = ::sysconf(_SC_PAGESIZE);
    if (n < kWorthIt || page <= 0)
        return;
    const auto step = static_cast<std::uintptr_t>(page);
    const auto begin = (reinterpret_cast<std::uintptr_t>(p) + step - 1) / step * step;
    const auto end = reinterpret_cast<std::uintptr_t>(p) + static_cast<std::uintptr_t>(n);
    if (end > begin)
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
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

void CClassification::LimitInstructionSet(int nLevel)
{
    s_nIsaLimit.store(nLevel < 0 ? 0 : (nLevel > 2 ? 2 : nLevel), std::memory_order_relaxed);
}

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
    // The run's log: created or emptied, and left empty. A new empty file
    // takes the name, so whatever held it (a pipe too) is replaced without
    // being opened. A failure to make it is not reported.
    {
        qv::CAtomicReplace log("isoDataLog.txt");
        if (log.Create())
            log.Commit();
    }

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
    return r == 1 ? 1 : r;
}

int CClassification::WriteLabels()
{
    if (m_pSource == nullptr)
        return CLS_ERR_NO_SOURCE;
    if (!SourceIsBytes() || m_ppLabel.empty())
        return CLS_ERR_PIXEL_TYPE;
    const CImageSize sz = m_pSource->GetSize();
    // Made anew for every source, so that it lies where the source does.
    if (m_output.CreateFromImage(*m_pSource, -1, 1, false) != 1)
        return CLS_ERR_MEMORY;
    PrefaultPages(m_output.GetBands()[0], std::int64_t(sz.cx) * sz.cy);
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
