// The row correlator's inner loops for processors with AVX2 (compiled with
// -mavx2, called only after a check of the running processor).
#include <cstddef>
#include <cstdint>

#include <immintrin.h>

#define QV_RC_NS rc_avx2
#define QV_RC_V __m256i
#define QV_RC_LANES 8
#define QV_RC_LOAD(p) _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))
#define QV_RC_STORE(p, v) _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v)
#define QV_RC_ZERO() _mm256_setzero_si256()
#define QV_RC_ADD(a, b) _mm256_add_epi32(a, b)
#define QV_RC_MADD(a, b) _mm256_madd_epi16(a, b)
#include "photogrammetry/RowCorrelationKernels.inc"
