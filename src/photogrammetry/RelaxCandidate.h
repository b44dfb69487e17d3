// The candidates of one left grid pixel in relaxation matching: every right
// position along its search band whose window correlation passed the
// threshold, with that correlation.
#pragma once

#include "numerics/Points.h"

#include <vector>

struct CRelaxCandidate {
    CPoint2D m_ptLeft;                  // left raster position; unset until filled
    std::vector<CPoint2D> m_vRights;    // candidate right positions, in the order found
    std::vector<double> m_vCCs;         // the correlation of each candidate (same index)
};
