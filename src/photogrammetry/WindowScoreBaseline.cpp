// The window scorer's inner loop for every x86-64 processor (SSE2), with a
// plain loop elsewhere.
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#define QV_WS_NS ws_baseline
#define QV_WS_V __m128i
#define QV_WS_LANES 4
#define QV_WS_LOAD(p) _mm_loadu_si128(reinterpret_cast<const __m128i*>(p))
#define QV_WS_STORE(p, v) _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v)
#define QV_WS_SET1(x) _mm_set1_epi32(x)
#define QV_WS_ADD(a, b) _mm_add_epi32(a, b)
#define QV_WS_MADD(a, b) _mm_madd_epi16(a, b)
#include "photogrammetry/WindowScoreKernels.inc"
#else
namespace qv {
namespace ws_baseline {
// Each padded position k adds, over h rows and np pairs, both 16-bit halves of the raster pair at
// Q[k + 2p] times the matching halves of coefficient pair p. This gives the sum over j of raster[k
// + j] times left[j], accumulated onto acc[k].
void CrossSumPairs(const std::uint32_t* Q, std::ptrdiff_t qStride, const std::uint32_t* C, int h, int np, int nPad,
                   std::int32_t* acc)
{
    for (int k = 0; k < nPad; ++k) {
        std::int32_t a = acc[k];
        for (int i = 0; i < h; ++i)
            for (int p = 0; p < np; ++p) {
                const std::uint32_t q = Q[i * qStride + k + 2 * p], c = C[static_cast<std::ptrdiff_t>(i) * np + p];
                // A raster pair holds columns c and c + 1 (low and high half), and a coefficient
                // pair holds left[2p] and left[2p + 1]. Zero halves past a row's end add nothing.
                a += static_cast<std::int32_t>((q & 0xFFFFu) * (c & 0xFFFFu) + (q >> 16) * (c >> 16));
            }
        acc[k] = a;
    }
}
} // namespace ws_baseline
} // namespace qv
#endif
