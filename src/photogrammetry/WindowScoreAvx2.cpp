// The window scorer's inner loop for processors with AVX2 (compiled with
// -mavx2, called only after a check of the running processor).
#include <cstddef>
#include <cstdint>

#include <immintrin.h>

#define QV_WS_NS ws_avx2
#define QV_WS_V __m256i
#define QV_WS_LANES 8
#define QV_WS_LOAD(p) _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))
#define QV_WS_STORE(p, v) _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v)
#define QV_WS_SET1(x) _mm256_set1_epi32(x)
#define QV_WS_ADD(a, b) _mm256_add_epi32(a, b)
#define QV_WS_MADD(a, b) _mm256_madd_epi16(a, b)
#include "photogrammetry/WindowScoreKernels.inc"
