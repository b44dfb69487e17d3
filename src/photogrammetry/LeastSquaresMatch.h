// Least-squares image matching: refines the position of a small template (a
// byte raster, band 0) in a search raster to a fraction of a pixel by
// Gauss-Newton iterations on the grey-value differences, estimating a
// radiometric shift and gain and a six-parameter affine transform of the
// template window; and the correlation coefficients the matchers score with.
//
// Parameters p[8] = r0 (radiometric shift), r1 (gain), a0, a1, a2, b0, b1, b2.
// Template pixel (column c, row r) of a w x h template lies at the offsets
// dx = c - cx, dy = r - cy from its centre (cx, cy) = (w/2 - 0.5, h/2 - 0.5);
// it is compared with the search raster at column pos.x + u and row
// pos.y + v, u = a0 + a1 dx + a2 dy, v = b0 + b1 dx + b2 dy. Pixel centres lie
// on integer positions. The identity is (0, 1, 0, 1, 0, 0, 0, 1).
#pragma once

#include "erdasimg/ErdasImage.h"
#include "numerics/Points.h"

#include <cstdio>
#include <string>

// ---- correlation coefficients ------------------------------------------------------
// Pearson correlation of two arrays of n values, the first array's sum S and
// sum of squares Q given, the second's computed: 1.0 when both are flat, 0.0
// when exactly one is (or n < 1).

double CorrCoefSums(const unsigned char* pFirst, double S, double Q, const unsigned char* pSecond, int n);
double CorrCoefSumsByteDouble(const unsigned char* pFirst, double S, double Q, const double* pSecond, int n);
double CorrCoefSumsDouble(const double* pFirst, double S, double Q, const double* pSecond, int n);
// Only the positions whose first byte differs from nMask count (0.0 when
// none does); S and Q are used as passed (ComputeSumsExcluding gives them).
double CorrCoefSumsMasked(const unsigned char* pFirst, double S, double Q, const unsigned char* pSecond, int n,
                          int nMask);

// ---- matching ----------------------------------------------------------------------

// The result of the matchers for a position outside the search raster, or
// for a template that holds no byte pixels. (The normal equations are summed
// pixel by pixel: the matchers need no work storage that could fail.)
inline constexpr double kLsmOutside = -1.0;

// Iterates at most 19 times (18 solutions, the last pass only rescores),
// adding the correction to the parameters; the affine columns of the design
// use the transformed offsets u, v. Converged when both shift corrections
// are below 0.15; diverged when a shift or its correction exceeds 10, when
// the normal equations are singular (a flat window) or a correction is not a
// number: then 0.0 is returned and pos is left alone. Otherwise pos moves by
// (a0, b0) (after an oscillation by the smaller of each shift's two
// alternating values) and the correlation of the final window with the
// template is returned. Traces each step, the status ("Converged",
// "Oscillating", "Irregular", "Diverge") and the final position to the
// debug trace. The template's sums are computed when its stored sum of
// squares is negative.
double LeastSquaresMatch(const CErdasImage* pSearch, CErdasImage* pTemplate, CPoint2D* pPos, double p[8]);
// The same with the trace, status and final position lines appended to
// *pDump (whether or not the debug trace is on) instead of the debug trace.
double LeastSquaresMatch(const CErdasImage* pSearch, CErdasImage* pTemplate, CPoint2D* pPos, double p[8],
                         std::string* pDump);

// The same with the template offsets dx, dy in the affine columns, the
// normal equations solved by Cholesky, and the correction composed with the
// current parameters (applied after them). Writes "%f %f %f\n\n" (a0, b0,
// score) per solution and the status word to pLog when it is not null.
double LeastSquaresMatchLog(const CErdasImage* pSearch, CErdasImage* pTemplate, CPoint2D* pPos, double p[8],
                            std::FILE* pLog);

// LeastSquaresMatchLog with its own parameters started at the identity,
// tracing like LeastSquaresMatch.
double LeastSquaresMatchVariant(const CErdasImage* pSearch, CErdasImage* pTemplate, CPoint2D* pPos);

// The six affine parameters only (p = a0, a1, a2, b0, b1, b2), no
// radiometric terms, backward-difference gradients, composed corrections;
// at most 20 iterations, stopping once the window correlation drops below
// the previous one or exceeds 0.99, or when a solution fails. pos then moves
// by (a0, b0). 0; -1 when pos lies outside the search raster (or no usable
// template).
int LeastSquaresMatchBackward(const CErdasImage* pSearch, CErdasImage* pTemplate, CPoint2D* pPos, double p[6]);
