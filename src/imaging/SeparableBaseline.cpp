// The separable filter loops for the baseline instruction set.
#include "imaging/SeparableFilter.h"

#define QV_SEP_NS sep_baseline
#define QV_SEP_VEC_BYTES 16
#include "imaging/SeparableKernels.inc"
