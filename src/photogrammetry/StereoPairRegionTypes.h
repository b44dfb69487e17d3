// Records of the region matchers of the stereo pair.
#pragma once

// The differences of the row ends of two matched regions over their common
// rows: right region's first (last) crossing less the left region's.
struct RowEndDisparityStats {
    double meanLeft = 0.0;    // mean of the first-crossing differences
    double sdLeft = 0.0;      // their sample standard deviation (n - 1)
    double meanRight = 0.0;   // the same for the last crossings
    double sdRight = 0.0;
    double meanBoth = 0.0;    // over all 2n differences
    double sdBoth = 0.0;      // divisor 2n - 1
};
