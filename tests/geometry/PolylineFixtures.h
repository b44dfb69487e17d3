// Generated polylines shared by the Douglas-Peucker tests and benchmark.
#pragma once

#include <random>
#include <vector>

#include "numerics/Points.h"

namespace qvtest {

// A random walk of n points from the origin with Gaussian steps of the given
// spread in x and y.
inline std::vector<CPoint2D> RandomWalk(int n, unsigned long long seed, double step)
{
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> g(0.0, step);
    std::vector<CPoint2D> pts;
    pts.reserve(static_cast<std::size_t>(n));
    double x = 0, y = 0;
    for (int i = 0; i < n; ++i) {
        pts.emplace_back(x, y);
        x += g(rng);
        y += g(rng);
    }
    return pts;
}

// A zigzag of shrinking amplitude ending on the axis: every split keeps the
// point after the range's start, so the splits of a simplification nest as
// deep as the zigzag is long, and every point is kept for tolerances below
// 1/2.
inline std::vector<CPoint2D> ShrinkingZigzag(int n)
{
    std::vector<CPoint2D> zig;
    zig.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        zig.emplace_back(i, (i % 2 ? 1.0 : -1.0) * (n - i));
    zig.back().y = 0.0;
    return zig;
}

} // namespace qvtest
