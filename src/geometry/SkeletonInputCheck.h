// The input check of the straight skeleton: whether cleaned contours form a
// polygon with holes that the skeleton can be built on.
#pragma once

#include <cstddef>

#include "geometry/StraightSkeleton.h"

namespace straight_skeleton {

// True when contours[0, count) hold finite coordinates, each has at least 3
// points and is simple, no two of them cross or touch, the first runs
// clockwise (y up) and every other runs counter-clockwise, lies inside the
// first and outside every other.
bool ContoursFormPolygon(const SkeletonContourList& contours, std::size_t count);

} // namespace straight_skeleton
