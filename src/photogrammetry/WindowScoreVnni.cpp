// The window scorer's inner loop for processors with AVX-512 VNNI (compiled
// with -mavx512f -mavx512bw -mavx512vnni, called only after a check of the
// running processor): four byte products a lane and instruction, the raster
// bytes unsigned and the left window's less 128 as signed bytes.
#include <cstddef>
#include <cstdint>

#include <immintrin.h>

#define QV_WS_NS ws_vnni
#define QV_WS_FN CrossSumQuads
#define QV_WS_STEP 4
#define QV_WS_EIGHT 1
#define QV_WS_V __m512i
#define QV_WS_LANES 16
#define QV_WS_LOAD(p) _mm512_loadu_si512(p)
#define QV_WS_STORE(p, v) _mm512_storeu_si512(p, v)
#define QV_WS_SET1(x) _mm512_set1_epi32(x)
#define QV_WS_ACCUM(a, q, c) _mm512_dpbusd_epi32(a, q, c)
#include "photogrammetry/WindowScoreKernels.inc"
