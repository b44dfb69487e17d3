// The row correlator's inner loops for processors with AVX-512 BW (compiled
// with -mavx512f -mavx512bw, called only after a check of the running
// processor).
#include <cstddef>
#include <cstdint>

#include <immintrin.h>

#define QV_RC_NS rc_avx512
#define QV_RC_V __m512i
#define QV_RC_LANES 16
#define QV_RC_LOAD(p) _mm512_loadu_si512(reinterpret_cast<const void*>(p))
#define QV_RC_STORE(p, v) _mm512_storeu_si512(reinterpret_cast<void*>(p), v)
#define QV_RC_ZERO() _mm512_setzero_si512()
#define QV_RC_ADD(a, b) _mm512_add_epi32(a, b)
#define QV_RC_MADD(a, b) _mm512_madd_epi16(a, b)
#include "photogrammetry/RowCorrelationKernels.inc"
