// The separable filter engine behind the image operations: a row kernel and
// a column kernel applied to one plane of samples, with the edge samples
// replicated, the row results kept in a small ring of lines and the column
// pass run over blocks of columns, so a plane is read once and written once.
// Several passes may be summed into one output (the Laplacian of Gaussian).
//
// Arithmetic: the row kernel accumulates each output sample in the output
// type (float or double), term by term in tap order starting from 0; the
// column kernel does the same on the row results; summed passes are added in
// the output type. The result is the same, bit for bit, as running the row
// pass over the whole plane into an image of the output type and then the
// column pass over that image, whatever the block width.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qv {

// Sample types the engine reads; it writes F32 or F64.
enum class SampleType : int { U8, U16, I16, U32, I32, F32, F64 };

// The sample type of a LAN pack code (codes outside 2..7 are single bytes).
SampleType SampleTypeForPack(int nPack);
std::size_t SampleBytes(SampleType eType);

struct SeparablePlane {
    const unsigned char* pSrc = nullptr;
    std::size_t nSrcStride = 0;   // bytes from one source row to the next
    SampleType eSrc = SampleType::U8;
    unsigned char* pDst = nullptr;
    std::size_t nDstStride = 0;
    SampleType eDst = SampleType::F32;
    int nCols = 0;
    int nRows = 0;
};

// A row kernel, then a column kernel. A kernel of 0 taps is the identity.
// Taps are applied as written (tap j to the sample at offset j - n/2).
struct SeparablePass {
    const double* pRow = nullptr;
    int nRow = 0;
    const double* pCol = nullptr;
    int nCol = 0;
};

// dst = the sum of the passes over src. src and dst may be the same plane
// only for one pass whose row kernel is the identity. nBlockCols is the
// width of the column blocks (0: chosen for the cache). Returns 1; -1 for
// an output type other than F32/F64, an even or negative tap count, more
// than two passes or an in-place plane the engine cannot run in place; -2
// when its line buffers cannot be had.
int RunSeparable(const SeparablePlane& plane, const SeparablePass* pPasses, int nPasses, int nBlockCols = 0);

// The widest loops used even where the processor has wider ones: 0 the
// baseline, 1 up to AVX2, 2 up to AVX-512 (the default). All give the same
// results; tests compare them.
void LimitInstructionSet(int nLevel);

// Pixel loops over n samples of float (F32) or double (F64) arrays,
// computed in the arrays' type except the Harris response, which is
// evaluated in double precision and stored in the array's type.
// out = sqrt(a^2 + b^2)
void MagnitudeF32(const float* a, const float* b, float* out, std::size_t n);
void MagnitudeF64(const double* a, const double* b, double* out, std::size_t n);
// out = a * b
void MultiplyF32(const float* a, const float* b, float* out, std::size_t n);
void MultiplyF64(const double* a, const double* b, double* out, std::size_t n);
// out = sxx * syy - sxy^2 - (sxx + syy) * k * (sxx + syy)
void HarrisResponseF32(const float* sxx, const float* syy, const float* sxy, float* out, std::size_t n, double k);
void HarrisResponseF64(const double* sxx, const double* syy, const double* sxy, double* out, std::size_t n, double k);

} // namespace qv
