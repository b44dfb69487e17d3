// The line fit and residual over a run of points given in up to two pieces
// (a run of a closed outline that wraps past its end), shared by the public
// line tools and the segment extraction so both compute bit for bit alike.
#pragma once

#include "numerics/Points.h"

namespace qv::detail {

// The run: p1[0 .. n1) followed by p2[0 .. n2); n1 >= 1, n2 >= 0.
struct PointRun {
    const CPoint2D* p1;
    int n1;
    const CPoint2D* p2;
    int n2;
};

void FitLineRun(const PointRun& run, double line[3]);
// False (deviation 0) when a = b = 0.
bool ResidualRun(const PointRun& run, const double line[3], double* stdDev);
// Angle between the lines' normals folded into 0 .. pi/2; 0 when either
// normal is zero.
double LineAngle(const double l1[3], const double l2[3]);

} // namespace qv::detail
