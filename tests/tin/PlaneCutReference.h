// Plane-cut segmentation taken literally, every cut one after the other
// with every region visited at each, to hold the engine's results against;
// and the steps of the TIN Segmentation command after it.
#pragma once

#include "tin/TIN.h"

#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

namespace planecut {

// CTin::SegmentByPlaneCut as first written: from z0 + step, region r is cut
// again one step above its own height while its area exceeds minArea; new
// regions are appended and the region removed, until the list is visited or
// the last cut passes zMax.
inline int StepByStep(CTin& tin, double z0, double zMax, double step, double minArea)
{
    if (!(step > 0.0) || !std::isfinite(step))
        return -1;
    if (tin.m_pNeighbours.empty() && tin.BuildVertexNeighbours() < 0)
        return -1;
    if (tin.m_pLabels.size() != std::size_t(tin.GetPointCount()) && tin.ResetLabels(-1) < 0)
        return -1;
    if (tin.CalcTrianglesArea() != 1)
        return -1;
    int label = -1;
    double cut = z0 + step;
    if (tin.LabelRegionsAbove(cut, &label) < 0)
        return -1;
    std::size_t r = 0;
    while (r < tin.m_regions.size() && cut <= zMax) {
        const double next = tin.m_regions[r].m_dHeight + step;
        if (tin.RegionArea(&tin.m_regions[r]) > minArea && next > tin.m_regions[r].m_dHeight) {
            cut = next;
            const std::size_t before = tin.m_regions.size();
            if (tin.SplitRegionAbove(int(r), cut, &label) < 0)
                return -1;
            if (tin.m_regions.size() > before)
                tin.m_regions.erase(tin.m_regions.begin() + std::ptrdiff_t(r));
            else
                ++r;
        } else {
            ++r;
        }
    }
    return 1;
}

// What the TIN Segmentation command does to the TIN and writes, with either
// the engine's plane cuts or the literal ones: cuts from the lowest to the
// highest vertex in steps of 0.1, flat regions dropped, steep low points and
// region members marked, the two points files written. The cut's result, or
// -2 when a later step failed.
inline int SegmentAndWrite(CTin& tin, double minArea, bool literal, const std::string& ground,
                           const std::string& nonGround)
{
    const double* ext = tin.GetExtent();
    const int r = literal ? StepByStep(tin, ext[4], ext[5], 0.1, minArea)
                          : tin.SegmentByPlaneCut(ext[4], ext[5], 0.1, minArea);
    if (r < 0)
        return r;
    std::vector<int> low;
    if (tin.RemoveFlatRegions(0.0) < 0 || tin.FindSteepLowPoints(0.0, &low) < 0)
        return -2;
    tin.MarkPointsRemoved(&low);
    tin.MarkRegionPointsRemoved();
    tin.WritePointsFile(ground, 1);
    tin.WritePointsFile(nonGround, 2);
    return r;
}

} // namespace planecut
