// The row correlator's inner loops for every x86-64 processor (SSE2), with
// plain loops elsewhere.
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
// SSE2 road: four 32-bit lanes per vector, each lane a pair of 16-bit pixels as MakePairs lays
// them out.
#define QV_RC_NS rc_baseline
#define QV_RC_V __m128i
#define QV_RC_LANES 4
#define QV_RC_LOAD(p) _mm_loadu_si128(reinterpret_cast<const __m128i*>(p))
#define QV_RC_STORE(p, v) _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v)
#define QV_RC_ZERO() _mm_setzero_si128()
#define QV_RC_ADD(a, b) _mm_add_epi32(a, b)
#define QV_RC_MADD(a, b) _mm_madd_epi16(a, b)
#else
#define QV_RC_NS rc_baseline
#define QV_RC_V std::uint32_t
#define QV_RC_LANES 1
#define QV_RC_LOAD(p) (*(p))
#define QV_RC_STORE(p, v) (*(p) = static_cast<std::int32_t>(v))
#define QV_RC_ZERO() 0u
#define QV_RC_ADD(a, b) ((a) + (b))
// Plain form of the 16-bit multiply-add: low half times low half plus high half times high half,
// equal to the signed SSE result because paired pixels stay below 256.
#define QV_RC_MADD(a, b) (((a) & 0xFFFFu) * ((b) & 0xFFFFu) + ((a) >> 16) * ((b) >> 16))
#endif
#include "photogrammetry/RowCorrelationKernels.inc"
