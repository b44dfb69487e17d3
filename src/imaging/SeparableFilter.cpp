// Checks, block sizing and the choice of instruction set (baseline, AVX2,
// AVX-512) for the separable filter engine; the loops themselves are in
// SeparableKernels.inc.
#include "imaging/SeparableFilter.h"

#include <atomic>

namespace qv {

// Declares the same entry points in each of the three namespaces, whose bodies come from
// SeparableKernels.inc built with their own vector widths.
#define QV_SEP_DECLARE(ns)                                                                                            \
    namespace ns {                                                                                                    \
    int RunSeparableImpl(const SeparablePlane& plane, const SeparablePass* pPasses, int nPasses, int nBlock);         \
    void MagnitudeF32(const float* a, const float* b, float* out, std::size_t n);                                    \
    void MagnitudeF64(const double* a, const double* b, double* out, std::size_t n);                                 \
    void MultiplyF32(const float* a, const float* b, float* out, std::size_t n);                                     \
    void MultiplyF64(const double* a, const double* b, double* out, std::size_t n);                                  \
    void HarrisResponseF32(const float* sxx, const float* syy, const float* sxy, float* out, std::size_t n, double k); \
    void HarrisResponseF64(const double* sxx, const double* syy, const double* sxy, double* out, std::size_t n,      \
                           double k);                                                                                 \
    }
QV_SEP_DECLARE(sep_baseline)
QV_SEP_DECLARE(sep_avx2)
QV_SEP_DECLARE(sep_avx512)
#undef QV_SEP_DECLARE

namespace {

enum class Isa { Baseline, Avx2, Avx512 };

// The highest instruction set allowed, as an Isa value; 2 allows every set.
std::atomic<int> s_nIsaLimit{2};

// The widest instruction set of the running processor (checked once).
Isa ProcessorIsa()
{
    // The processor is probed once, on the first call, and __builtin_cpu_init runs before the
    // feature checks.
    static const Isa s_isa = [] {
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx512f"))
            return Isa::Avx512;
        if (__builtin_cpu_supports("avx2"))
            return Isa::Avx2;
        return Isa::Baseline;
    }();
    const int nLimit = s_nIsaLimit.load(std::memory_order_relaxed);
    // The probe is capped by the limit: on an AVX-512 processor with the limit at 1, Avx2 is used.
    return static_cast<int>(s_isa) > nLimit ? static_cast<Isa>(nLimit) : s_isa;
}

// Calls the function of the build for the running processor.
#define QV_SEP_DISPATCH(call)                                                                                          \
    (ProcessorIsa() == Isa::Avx512 ? sep_avx512::call : ProcessorIsa() == Isa::Avx2 ? sep_avx2::call : sep_baseline::call)

// Bytes of ring lines kept per block: they stay in the second-level cache
// while the block's rows stream through.
constexpr std::size_t kRingBudget = 192 * 1024;

bool ValidTaps(int n, const double* w)
{
    // No taps means the identity; otherwise an odd count, so the kernel has a centre tap, with
    // weights present.
    return n == 0 || (n > 0 && n % 2 == 1 && w != nullptr);
}

} // namespace

void LimitInstructionSet(int nLevel)
{
    // Clamped to 0..2: -1 becomes the baseline level and 5 the AVX-512 one.
    s_nIsaLimit.store(nLevel < 0 ? 0 : (nLevel > 2 ? 2 : nLevel), std::memory_order_relaxed);
}

SampleType SampleTypeForPack(int nPack)
{
    // Pack codes 2 to 7 map to their sample types; any other code, negative ones included, is
    // treated as U8.
    switch (nPack) {
    case 2:
        return SampleType::U16;
    case 3:
        return SampleType::I16;
    case 4:
        return SampleType::U32;
    case 5:
        return SampleType::I32;
    case 6:
        return SampleType::F32;
    case 7:
        return SampleType::F64;
    default:
        return SampleType::U8;
    }
}

std::size_t SampleBytes(SampleType eType)
{
    switch (eType) {
    case SampleType::U8:
        return 1;
    case SampleType::U16:
    case SampleType::I16:
        return 2;
    case SampleType::U32:
    case SampleType::I32:
    case SampleType::F32:
        return 4;
    case SampleType::F64:
        return 8;
    }
    // Reached only by a value outside the enumerators.
    return 1;
}

int RunSeparable(const SeparablePlane& plane, const SeparablePass* pPasses, int nPasses, int nBlockCols)
{
    // The output must be float, with one or two passes and at least one column and row.
    if ((plane.eDst != SampleType::F32 && plane.eDst != SampleType::F64) || nPasses < 1 || nPasses > 2
        || pPasses == nullptr || plane.pSrc == nullptr || plane.pDst == nullptr || plane.nCols < 1 || plane.nRows < 1)
        return -1;
    for (int p = 0; p < nPasses; ++p)
        if (!ValidTaps(pPasses[p].nRow, pPasses[p].pRow) || !ValidTaps(pPasses[p].nCol, pPasses[p].pCol))
            return -1;
    // In place, a row must be read before it is written: only a column pass can do that.
    if (static_cast<const void*>(plane.pSrc) == static_cast<const void*>(plane.pDst)
        && (nPasses != 1 || pPasses[0].nRow != 0 || plane.eSrc != plane.eDst || plane.nSrcStride != plane.nDstStride))
        return -1;

    // A width of 0 or less is sized to fit kRingBudget: two lines plus each pass's column taps (at
    // least one). One pass of 9 column taps on F32 needs 11 lines, 44 bytes per column; 196608 /
    // 44 = 4468, rounded down to 4416, a multiple of 64 never below 64, then held to the image
    // width.
    if (nBlockCols <= 0) {
        std::size_t nLines = 2;
        for (int p = 0; p < nPasses; ++p)
            nLines += static_cast<std::size_t>(pPasses[p].nCol > 0 ? pPasses[p].nCol : 1);
        const std::size_t nPerCol = nLines * SampleBytes(plane.eDst);
        std::size_t nBlock = kRingBudget / nPerCol;
        nBlock = nBlock < 64 ? 64 : nBlock / 64 * 64;
        nBlockCols = nBlock >= static_cast<std::size_t>(plane.nCols) ? plane.nCols : static_cast<int>(nBlock);
    }
    // A requested width wider than the image is cut to it.
    if (nBlockCols > plane.nCols)
        nBlockCols = plane.nCols;
    // The code comes from the engine of the build chosen for this processor.
    return QV_SEP_DISPATCH(RunSeparableImpl(plane, pPasses, nPasses, nBlockCols));
}

void MagnitudeF32(const float* a, const float* b, float* out, std::size_t n)
{
    QV_SEP_DISPATCH(MagnitudeF32(a, b, out, n));
}

void MagnitudeF64(const double* a, const double* b, double* out, std::size_t n)
{
    QV_SEP_DISPATCH(MagnitudeF64(a, b, out, n));
}

void MultiplyF32(const float* a, const float* b, float* out, std::size_t n)
{
    QV_SEP_DISPATCH(MultiplyF32(a, b, out, n));
}

void MultiplyF64(const double* a, const double* b, double* out, std::size_t n)
{
    QV_SEP_DISPATCH(MultiplyF64(a, b, out, n));
}

void HarrisResponseF32(const float* sxx, const float* syy, const float* sxy, float* out, std::size_t n, double k)
{
    QV_SEP_DISPATCH(HarrisResponseF32(sxx, syy, sxy, out, n, k));
}

void HarrisResponseF64(const double* sxx, const double* syy, const double* sxy, double* out, std::size_t n, double k)
{
    QV_SEP_DISPATCH(HarrisResponseF64(sxx, syy, sxy, out, n, k));
}

} // namespace qv
