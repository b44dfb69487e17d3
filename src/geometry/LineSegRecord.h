// One straight segment of a closed outline of points.
#pragma once

struct LineSegRecord {
    // Index of the first point in the outline; the segment holds the points
    // start, start + 1, ..., start + nPts - 1, taken modulo the outline's
    // point count. Consecutive segments share their end point.
    int start = 0;
    int nPts = 0;
    // The segment's line a x + b y = c (total least squares).
    double line[3] = {0.0, 0.0, 0.0};
    // Sample standard deviation of the points' distances to the line.
    double stdDev = 0.0;

    LineSegRecord() = default;
    // The line is copied from pLine, or zero when none is given.
    LineSegRecord(int n, int nStart, const double* pLine, double dStdDev)
        : start(nStart), nPts(n), stdDev(dStdDev)
    {
        if (pLine != nullptr) {
            line[0] = pLine[0];
            line[1] = pLine[1];
            line[2] = pLine[2];
        }
    }
    // Line and deviation left to be computed.
    LineSegRecord(int n, int nStart) : start(nStart), nPts(n) {}
};
