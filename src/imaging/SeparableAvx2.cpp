// The separable filter loops for processors with AVX2 (this file is compiled
// with -mavx2 and only called after a check of the running processor).
#include "imaging/SeparableFilter.h"

#define QV_SEP_NS sep_avx2
#define QV_SEP_VEC_BYTES 32
#include "imaging/SeparableKernels.inc"
