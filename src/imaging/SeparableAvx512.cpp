// The separable filter loops for processors with AVX-512 (this file is
// compiled with -mavx512f and only called after a check of the running
// processor).
#include "imaging/SeparableFilter.h"

#define QV_SEP_NS sep_avx512
#define QV_SEP_VEC_BYTES 64
#include "imaging/SeparableKernels.inc"
