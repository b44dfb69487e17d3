// The normal equations of the dense matcher's window least squares: one
// column disparity per pixel of a W x H window (index k = i W + j), one
// grey-value observation per pixel (design -gx, weight 1) and two smoothness
// conditions per pixel, along its row and along its column (weight 100
// each): zero second differences inside the window, zero first differences
// at its edges, for the corrected disparities.
//
// The design matrix (3n x n) is never formed: the smoothness part of the
// normal matrix is the same for every window of one size and is kept; each
// solve adds the observations' diagonal to it and factorises the band
// (half-bandwidth 2W, from the column conditions) by Cholesky.
#pragma once

#include "numerics/BandMatrix.h"

#include <vector>

namespace qv {

class CWindowLsmSystem {
public:
    static constexpr double kSmoothWeight = 100.0;

    // Sets the window size; the smoothness part is built once per size. 1;
    // -1 for a size below 1 x 1, a system too large to index, or when the
    // memory cannot be had (the system is then unusable).
    int Prepare(int W, int H);
    int Width() const { return m_W; }
    int Height() const { return m_H; }
    int Unknowns() const { return m_W * m_H; }

    // One Gauss-Newton step: gx(k) the right image's column gradient at
    // pixel k's right position, lObs(k) the left minus the resampled right
    // value there, dx the current disparities; corr receives the weighted
    // least-squares corrections. 1; -1 when the normal matrix is singular
    // (a window without texture along its rows), corr then undefined.
    int Solve(const double* gx, const double* lObs, const double* dx, double* corr);
    // The same with two more unknowns, a radiometric shift and gain of the
    // right values: observation row k has 1 in the shift's column and r(k)
    // in the gain's. rad receives their corrections. The two extra columns
    // border the band; they are eliminated through the band's factor.
    int SolveBordered(const double* gx, const double* lObs, const double* r, const double* dx, double* corr,
                      double rad[2]);

    // The coefficients (column index, value) of smoothness condition row
    // nRow (0: along the row, 1: along the column) of pixel k; the number
    // of coefficients, 0 for a condition that has no neighbour (a window
    // one pixel wide or high).
    int SmoothnessRow(int nRow, int k, int cols[3], double coefs[3]) const;

private:
    int m_W = 0, m_H = 0;
    CBandMatrix m_smooth;   // kSmoothWeight x the smoothness conditions' normal matrix
    CBandMatrix m_work;
    std::vector<double> m_vSmoothRhs, m_vBorder0, m_vBorder1;
};

} // namespace qv
