// Polygons for the straight-skeleton tests and benchmark, and the peer
// skeleton (CGAL's interior straight skeleton) in a form that can be set
// beside ours: nodes with their heights and arcs as node pairs.
//
// Contours follow the skeleton's orientation (y up): the outer contour runs
// clockwise, holes counter-clockwise. CGAL wants the reverse of each.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <numbers>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Polygon_2.h>
#include <CGAL/create_straight_skeleton_2.h>

#include "geometry/StraightSkeleton.h"

namespace qvtest {

namespace ss = straight_skeleton;

// Points on a circle at sorted random angles (no two closer than a tenth of
// the even spacing), clockwise: a convex n-gon.
inline ss::SkeletonContour RandomConvexPolygon(int n, unsigned long long seed, double cx = 500, double cy = 500,
                                               double r = 450)
{
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> jitter(0.05, 0.95);
    const double step = 2.0 * std::numbers::pi / n;
    ss::SkeletonContour c;
    for (int i = 0; i < n; ++i) {
        const double a = -(i + jitter(rng)) * step;
        c.emplace_back(cx + r * std::cos(a), cy + r * std::sin(a));
    }
    return c;
}

// A random star-shaped n-gon around (cx, cy): angles jittered about even
// spacing, radii uniform in [rmin, rmax], clockwise.
inline ss::SkeletonContour RandomStarPolygon(int n, unsigned long long seed, double cx = 500, double cy = 500,
                                             double rmin = 100, double rmax = 450)
{
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> jitter(0.05, 0.95);
    std::uniform_real_distribution<double> radius(rmin, rmax);
    const double step = 2.0 * std::numbers::pi / n;
    ss::SkeletonContour c;
    for (int i = 0; i < n; ++i) {
        const double a = -(i + jitter(rng)) * step;
        const double rr = radius(rng);
        c.emplace_back(cx + rr * std::cos(a), cy + rr * std::sin(a));
    }
    return c;
}

// Axis-parallel outlines, clockwise with y up.
inline ss::SkeletonContour Rectangle(double x0, double y0, double w, double h)
{
    return {{x0, y0}, {x0, y0 + h}, {x0 + w, y0 + h}, {x0 + w, y0}};
}
inline ss::SkeletonContour LShape()
{
    return {{100, 100}, {100, 900}, {400, 900}, {400, 350}, {850, 350}, {850, 100}};
}
inline ss::SkeletonContour TShape()
{
    return {{350, 100}, {350, 600}, {100, 600}, {100, 900}, {900, 900}, {900, 600}, {650, 600}, {650, 100}};
}
// A row of random-height towers on a base, all corners right angles: many
// events happen at one height.
inline ss::SkeletonContour Skyline(int towers, unsigned long long seed)
{
    std::mt19937_64 rng(seed);
    std::uniform_int_distribution<int> step(1, 8);
    const double w = 800.0 / towers;
    ss::SkeletonContour c;
    c.emplace_back(100, 100);
    double previous = -1;
    for (int i = 0; i < towers; ++i) {
        double top = 100 + 80 * step(rng);
        if (top == previous)
            top += 40;
        c.emplace_back(100 + i * w, top);
        c.emplace_back(100 + (i + 1) * w, top);
        previous = top;
    }
    c.emplace_back(900, 100);
    return c;
}

// A random star-shaped hole (counter-clockwise) around (cx, cy).
inline ss::SkeletonContour RandomStarHole(int n, unsigned long long seed, double cx, double cy, double rmin,
                                          double rmax)
{
    ss::SkeletonContour c = RandomStarPolygon(n, seed, cx, cy, rmin, rmax);
    std::reverse(c.begin(), c.end());
    return c;
}

// A 800 x 800 square with a 300 x 300 square hole off its centre.
inline ss::SkeletonContourList SquareWithHole()
{
    ss::SkeletonContour outer = Rectangle(100, 100, 800, 800);
    ss::SkeletonContour hole = Rectangle(350, 300, 300, 300);
    std::reverse(hole.begin(), hole.end());
    return {outer, hole};
}

// A skeleton as nodes (point and height) and arcs between node indices,
// nodes closer than the merge distance taken as one and arcs of length zero
// (within one merged node) left out. Arcs are unordered pairs, lower index
// first, kept with their multiplicity.
struct SkeletonGraph {
    struct Node {
        double x, y, height;
    };
    std::vector<Node> nodes;
    std::multiset<std::pair<int, int>> arcs;
};

class SkeletonGraphBuilder {
public:
    explicit SkeletonGraphBuilder(double merge) : m_merge(merge) {}
    // Index of the node at (x, y), made when none lies within the merge
    // distance. The first height given for a node is kept.
    int Node(double x, double y, double height)
    {
        for (std::size_t i = 0; i < m_graph.nodes.size(); ++i) {
            const auto& n = m_graph.nodes[i];
            if (std::hypot(n.x - x, n.y - y) < m_merge)
                return static_cast<int>(i);
        }
        m_graph.nodes.push_back({x, y, height});
        return static_cast<int>(m_graph.nodes.size()) - 1;
    }
    void Arc(int a, int b)
    {
        if (a != b)
            m_graph.arcs.insert(std::minmax(a, b));
    }
    SkeletonGraph Take() { return std::move(m_graph); }

private:
    double m_merge;
    SkeletonGraph m_graph;
};

inline SkeletonGraph OurGraph(const ss::CStraightSkeleton& sk, double merge = 1e-6)
{
    SkeletonGraphBuilder g(merge);
    std::map<const ss::SkeletonVertex*, int> index;
    for (const ss::SkeletonVertex& v : sk.Vertices())
        index[&v] = g.Node(v.point.x.value(), v.point.y.value(), v.height);
    for (const ss::SkeletonArc& a : sk.Arcs())
        g.Arc(index.at(a.lowerEnd.vertex), index.at(a.upperEnd.vertex));
    return g.Take();
}

using PeerKernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using PeerPolygon = CGAL::Polygon_2<PeerKernel>;
using PeerSkeleton = CGAL::Straight_skeleton_2<PeerKernel>;

// CGAL's interior skeleton of our contours (each reversed to its
// orientation); null when it gives none.
inline boost::shared_ptr<PeerSkeleton> PeerSkeletonOf(const ss::SkeletonContourList& contours)
{
    auto reversed = [](const ss::SkeletonContour& c) {
        PeerPolygon p;
        for (auto it = c.rbegin(); it != c.rend(); ++it)
            p.push_back(PeerKernel::Point_2(it->x.value(), it->y.value()));
        return p;
    };
    const PeerPolygon outer = reversed(contours.front());
    std::vector<PeerPolygon> holes;
    for (std::size_t i = 1; i < contours.size(); ++i)
        holes.push_back(reversed(contours[i]));
    return CGAL::create_interior_straight_skeleton_2(outer.vertices_begin(), outer.vertices_end(), holes.begin(),
                                                     holes.end(), PeerKernel());
}

inline SkeletonGraph PeerGraph(const PeerSkeleton& s, double merge = 1e-6)
{
    SkeletonGraphBuilder g(merge);
    std::map<PeerSkeleton::Vertex_const_handle, int> index;
    for (auto v = s.vertices_begin(); v != s.vertices_end(); ++v)
        index[v] = g.Node(CGAL::to_double(v->point().x()), CGAL::to_double(v->point().y()),
                          CGAL::to_double(v->time()));
    for (auto h = s.halfedges_begin(); h != s.halfedges_end(); ++h)
        if (h->is_bisector() && &*h < &*h->opposite())
            g.Arc(index.at(h->vertex()), index.at(h->opposite()->vertex()));
    return g.Take();
}

// Empty when the two graphs have the same nodes (within tol, with heights
// within tol) and the same arcs; otherwise what differs.
inline std::string CompareGraphs(const SkeletonGraph& ours, const SkeletonGraph& peer, double tol = 1e-6)
{
    std::string out;
    auto fmt = [](const SkeletonGraph::Node& n) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "(%.9g, %.9g @ %.9g)", n.x, n.y, n.height);
        return std::string(buf);
    };
    std::vector<int> map(ours.nodes.size(), -1);
    std::vector<bool> taken(peer.nodes.size(), false);
    for (std::size_t i = 0; i < ours.nodes.size(); ++i) {
        const auto& a = ours.nodes[i];
        for (std::size_t j = 0; j < peer.nodes.size(); ++j) {
            const auto& b = peer.nodes[j];
            if (!taken[j] && std::hypot(a.x - b.x, a.y - b.y) < tol) {
                map[i] = static_cast<int>(j);
                taken[j] = true;
                if (std::fabs(a.height - b.height) > tol)
                    out += "height of node " + fmt(a) + " is " + std::to_string(b.height) + " in the peer\n";
                break;
            }
        }
        if (map[i] < 0)
            out += "node " + fmt(a) + " not in the peer\n";
    }
    for (std::size_t j = 0; j < peer.nodes.size(); ++j)
        if (!taken[j])
            out += "peer node " + fmt(peer.nodes[j]) + " missing\n";
    if (!out.empty())
        return out;
    std::multiset<std::pair<int, int>> mapped;
    for (const auto& [a, b] : ours.arcs)
        mapped.insert(std::minmax(map[a], map[b]));
    if (mapped != peer.arcs) {
        for (const auto& arc : mapped)
            if (!peer.arcs.count(arc))
                out += "arc " + fmt(peer.nodes[arc.first]) + " - " + fmt(peer.nodes[arc.second]) + " not in the peer\n";
        for (const auto& arc : peer.arcs)
            if (!mapped.count(arc))
                out += "peer arc " + fmt(peer.nodes[arc.first]) + " - " + fmt(peer.nodes[arc.second]) + " missing\n";
        if (out.empty())
            out = "arc multiplicities differ\n";
    }
    return out;
}

} // namespace qvtest
