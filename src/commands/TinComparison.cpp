/*
 * Finds a TIN's height under listed check points, collects the differences TIN minus point, and
 * reduces them to count, min, max, mean, deviation and RMS. Log lines are built in a 1 MiB buffer
 * and written in blocks. The module also formats the per-TIN and summary lines and splits a batch
 * list into words.
 */
#include "commands/TinComparison.h"

#include "numerics/Statistics.h"
#include "platform/CLocale.h"
#include "tin/TIN.h"
#include "tin/TINPoints.h"

#include <cctype>
#include <limits>
#include <new>

namespace qv {

bool TinHeightUnder(CTin& tin, double x, double y, double* pHeight)
{
    const double pt[3] = {x, y, 0.0};
    int tri = -1;
    // A negative result means no triangle holds the point. Results 0 to 2 name the corner of tri
    // the point lies on, whose stored z is taken directly instead of being interpolated.
    const int where = tin.FindTriangle(pt, &tri);
    if (where < 0)
        return false;
    if (where <= 2) {
        const double* corner = tin.GetTriangleVertex(tri, where);
        if (!corner)
            return false;
        *pHeight = corner[2];
        return true;
    }
    *pHeight = tin.InterpolateZ(pt, tri);
    return true;
}

namespace {

void AppendNumber(std::string& s, double v) { AppendGeneralC(s, v, 15); }

} // namespace

bool CompareTinWithListedPoints(CTin& tin, const CTinPoints& points, const std::vector<int>& list, std::FILE* fpLog,
                                TinCompareStats* pStats)
{
    TinCompareStats stats;
    std::vector<double> diffs;
    std::string buffer;
    try {
        // Both reservations happen before any output, so running out of memory returns false with
        // nothing written.
        diffs.reserve(list.size());
        if (fpLog)
            buffer.reserve(1 << 20);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // A short write returns false and keeps the buffer. The buffer is cleared only after a
    // complete write.
    auto flush = [&] {
        if (!buffer.empty() && std::fwrite(buffer.data(), 1, buffer.size(), fpLog) != buffer.size())
            return false;
        buffer.clear();
        return true;
    };
    for (int index : list) {
        const TinPoint* p = points.GetPoint(index);
        double h = 0.0;
        // A point without a height (z kNoHeight) is not compared.
        if (!p || p->z == kNoHeight || !TinHeightUnder(tin, p->x, p->y, &h))
            continue;
        const double d = h - p->z;
        diffs.push_back(d);
        if (!fpLog)
            continue;
        AppendNumber(buffer, p->x);
        buffer += ", ";
        AppendNumber(buffer, p->y);
        buffer += ", ";
        AppendNumber(buffer, p->z);
        buffer += ", ";
        AppendNumber(buffer, h);
        buffer += " ,";
        AppendNumber(buffer, d);
        buffer += '\n';
        // Flushing 256 bytes below 1 MiB leaves room for one more line of five 15-digit numbers,
        // so the buffer stays within its reservation.
        if (buffer.size() >= (1u << 20) - 256 && !flush())
            return false;
    }
    // The last partial block is written here; a failed write still returns false.
    if (fpLog && !flush())
        return false;

    // Only the differences of points on the TIN are held, so nothing is
    // skipped as no data (a difference of exactly -4096 still counts).
    const double none = std::numeric_limits<double>::quiet_NaN();
    const int n = static_cast<int>(diffs.size());
    stats.nCount = n;
    // With no point on the TIN every statistic keeps its zero default.
    if (n > 0) {
        stats.dMin = MinValue(diffs.data(), n, none);
        stats.dMax = MaxValue(diffs.data(), n, none);
        stats.dMean = MeanValue(diffs.data(), n, none);
        // The deviation needs the mean computed on the line above, so these two must stay in this
        // order.
        stats.dStdDev = StdDevValue(diffs.data(), stats.dMean, n, none);
        stats.dRms = RmsValue(diffs.data(), n, none);
    }
    if (pStats)
        *pStats = stats;
    return true;
}

std::string TinCompareStatsLine(const TinCompareStats& s)
{
    std::string line = std::to_string(s.nCount);
    for (double v : {s.dMin, s.dMax, s.dMean, s.dStdDev, s.dRms}) {
        line += ", ";
        AppendNumber(line, v);
    }
    line += '\n';
    return line;
}

std::string TinCompareSummaryLine(const std::string& tinPath, const std::string& maskPath, const TinCompareStats& s)
{
    // %f prints six decimals, unlike the 15 significant digits of the stats line, so 0.0000004
    // shows as 0.000000.
    return tinPath + ", " + maskPath + ", " +
           FormatC("%d, %f, %f, %f, %f, %f\n", s.nCount, s.dMin, s.dMax, s.dMean, s.dStdDev, s.dRms);
}

std::vector<std::string> ReadListWords(std::FILE* fp)
{
    std::vector<std::string> words;
    std::string word;
    int c = 0;
    while ((c = std::fgetc(fp)) != EOF) {
        // The cast keeps bytes above 127 from reaching isspace as negative values. Runs of white
        // space produce no empty words, so "a  b\n" gives {"a", "b"}.
        if (std::isspace(static_cast<unsigned char>(c))) {
            if (!word.empty())
                words.push_back(std::move(word));
            word.clear();
        } else {
            word += static_cast<char>(c);
        }
    }
    // A last word with no white space after it is still kept.
    if (!word.empty())
        words.push_back(std::move(word));
    return words;
}

} // namespace qv
