// The straight skeleton's input check, on exact predicates: simplicity and
// orientation of each contour, crossings between contours found through
// their edges' bounding boxes, and the nesting of the holes.
#include "geometry/SkeletonInputCheck.h"

#include <cmath>
#include <utility>
#include <vector>

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Polygon_2_algorithms.h>
#include <CGAL/box_intersection_d.h>
#include <CGAL/intersections.h>

namespace straight_skeleton {

namespace {

using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using KPoint = Kernel::Point_2;
using KSegment = Kernel::Segment_2;
// A box around one edge: (contour, edge index).
using EdgeBox = CGAL::Box_intersection_d::Box_with_info_d<double, 2, std::pair<std::size_t, std::size_t>>;

bool Finite(const Point& p) { return std::isfinite(p.x.value()) && std::isfinite(p.y.value()); }

} // namespace

bool ContoursFormPolygon(const SkeletonContourList& contours, std::size_t count)
{
    if (count == 0 || count > contours.size())
        return false;
    std::vector<std::vector<KPoint>> rings(count);
    std::vector<CGAL::Bbox_2> extents(count);
    for (std::size_t c = 0; c < count; ++c) {
        if (contours[c].size() < 3)
            return false;
        rings[c].reserve(contours[c].size());
        for (const Point& p : contours[c]) {
            if (!Finite(p))
                return false;
            rings[c].emplace_back(p.x.value(), p.y.value());
        }
        const std::vector<KPoint>& r = rings[c];
        if (!CGAL::is_simple_2(r.begin(), r.end(), Kernel()))
            return false;
        const CGAL::Orientation wanted = c == 0 ? CGAL::CLOCKWISE : CGAL::COUNTERCLOCKWISE;
        if (CGAL::orientation_2(r.begin(), r.end(), Kernel()) != wanted)
            return false;
        extents[c] = CGAL::bbox_2(r.begin(), r.end());
    }
    if (count == 1)
        return true;

    // No edge of one contour meets an edge of another.
    std::vector<EdgeBox> boxes;
    for (std::size_t c = 0; c < count; ++c) {
        const std::vector<KPoint>& r = rings[c];
        for (std::size_t i = 0; i < r.size(); ++i) {
            const KPoint& p = r[i];
            const KPoint& q = r[(i + 1) % r.size()];
            boxes.emplace_back(p.bbox() + q.bbox(), std::make_pair(c, i));
        }
    }
    bool crossing = false;
    auto segment = [&](const EdgeBox& b) {
        const std::vector<KPoint>& r = rings[b.info().first];
        const std::size_t i = b.info().second;
        return KSegment(r[i], r[(i + 1) % r.size()]);
    };
    CGAL::box_self_intersection_d(boxes.begin(), boxes.end(), [&](const EdgeBox& a, const EdgeBox& b) {
        if (crossing || a.info().first == b.info().first)
            return;
        if (CGAL::do_intersect(segment(a), segment(b)))
            crossing = true;
    });
    if (crossing)
        return false;

    // With no crossings one point of a contour tells where all of it lies:
    // every hole inside the outer contour and outside every other hole.
    auto inside = [&](std::size_t inner, std::size_t outer) {
        const CGAL::Bbox_2& bi = extents[inner];
        const CGAL::Bbox_2& bo = extents[outer];
        if (bi.xmin() < bo.xmin() || bi.xmax() > bo.xmax() || bi.ymin() < bo.ymin() || bi.ymax() > bo.ymax())
            return false;
        const std::vector<KPoint>& r = rings[outer];
        return CGAL::bounded_side_2(r.begin(), r.end(), rings[inner].front(), Kernel()) == CGAL::ON_BOUNDED_SIDE;
    };
    for (std::size_t h = 1; h < count; ++h) {
        if (!inside(h, 0))
            return false;
        for (std::size_t o = 1; o < count; ++o)
            if (o != h && inside(h, o))
                return false;
    }
    return true;
}

} // namespace straight_skeleton
