// Comparing a TIN with check points: the TIN's height under each listed
// point (the corner's height on a vertex, the triangle's plane inside or on
// an edge), the difference TIN height minus point height, the log lines of
// the batch comparison and the statistics of the differences.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

class CTin;
class CTinPoints;

namespace qv {

struct TinCompareStats {
    int nCount = 0; // points that fell on the TIN
    double dMin = 0.0;
    double dMax = 0.0;
    double dMean = 0.0;
    double dStdDev = 0.0; // sample deviation (n - 1)
    double dRms = 0.0;
};

// The TIN's height at (x, y); false outside the TIN's extent or where no
// triangle holds the point.
bool TinHeightUnder(CTin& tin, double x, double y, double* pHeight);

// Compares the points of the list (indices into the set; an index may repeat)
// with the TIN, in list order; a point whose z is kNoHeight has no height
// and is not compared. For every point that falls on the TIN its log
// line "x, y, z, h ,d" (numbers with 15 significant digits) is written to
// fpLog when given. Statistics over the points that fell on the TIN; all
// zero when none did. False when memory runs out or a write fails.
bool CompareTinWithListedPoints(CTin& tin, const CTinPoints& points, const std::vector<int>& list, std::FILE* fpLog,
                                TinCompareStats* pStats);

// The last line of a per-TIN log: count, min, max, mean, deviation, RMS
// separated by ", " (15 significant digits), with its newline.
std::string TinCompareStatsLine(const TinCompareStats& s);
// The summary log's line of one TIN: "%s, %s, %d, %f, %f, %f, %f, %f\n".
std::string TinCompareSummaryLine(const std::string& tinPath, const std::string& maskPath,
                                  const TinCompareStats& s);

// The items of a batch list: white-space separated words of any length.
std::vector<std::string> ReadListWords(std::FILE* fp);

} // namespace qv
