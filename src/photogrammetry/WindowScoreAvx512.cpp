// The window scorer's inner loop for processors with AVX-512 BW (compiled
// with -mavx512f -mavx512bw, called only after a check of the running
// processor).
#include <cstddef>
#include <cstdint>

#include <immintrin.h>

#define QV_WS_NS ws_avx512
#define QV_WS_V __m512i
#define QV_WS_LANES 16
#define QV_WS_LOAD(p) _mm512_loadu_si512(p)
#define QV_WS_STORE(p, v) _mm512_storeu_si512(p, v)
#define QV_WS_SET1(x) _mm512_set1_epi32(x)
#define QV_WS_ADD(a, b) _mm512_add_epi32(a, b)
#define QV_WS_MADD(a, b) _mm512_madd_epi16(a, b)
#include "photogrammetry/WindowScoreKernels.inc"
