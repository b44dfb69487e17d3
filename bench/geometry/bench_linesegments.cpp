// Straight segments of traced outlines (every pixel corner of a 4-connected
// boundary) of about 10^4 and 10^5 points: a disc, where most segments stay
// short, and a turned rectangle, whose four sides grow to tens of thousands
// of points. The fitted complexity shows how the time grows.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

#include "geometry/Curve.h"

namespace {

// The pixel-corner ring of a convex region given by the extent of its rows
// (pixels whose centres lie between xLeft(y) and xRight(y)), clockwise with
// y down.
std::vector<CPoint2D> TraceRows(double yTop, double yBottom, const std::function<std::pair<double, double>(double)>& xs)
{
    std::vector<int> L, R;
    const int r0 = static_cast<int>(std::ceil(yTop - 0.5));
    for (int r = r0; r + 0.5 <= yBottom; ++r) {
        const auto [xl, xr] = xs(r + 0.5);
        L.push_back(static_cast<int>(std::ceil(xl - 0.5)));
        R.push_back(static_cast<int>(std::floor(xr - 0.5)) + 1);
    }
    std::vector<CPoint2D> ring;
    int x = L[0], y = r0;
    auto moveTo = [&](int tx, int ty) {
        while (x != tx || y != ty) {
            ring.emplace_back(x, y);
            x += (tx > x) - (tx < x);
            y += (ty > y) - (ty < y);
        }
    };
    const int rows = static_cast<int>(L.size());
    moveTo(R[0], r0);
    for (int i = 0; i < rows; ++i) {
        moveTo(R[i], r0 + i + 1);
        if (i + 1 < rows)
            moveTo(R[i + 1], r0 + i + 1);
    }
    moveTo(L[rows - 1], r0 + rows);
    for (int i = rows - 1; i >= 0; --i) {
        moveTo(L[i], r0 + i);
        if (i > 0)
            moveTo(L[i - 1], r0 + i);
    }
    return ring;
}

std::vector<CPoint2D> Disc(int perimeter)
{
    const double rho = perimeter / 8.0;
    return TraceRows(-rho, rho, [rho](double y) {
        const double h = std::sqrt(std::max(0.0, rho * rho - y * y));
        return std::pair<double, double>(-h, h);
    });
}

std::vector<CPoint2D> TurnedRectangle(int perimeter)
{
    const double a = 20.0 * std::numbers::pi / 180.0, c = std::cos(a), s = std::sin(a);
    const double sum = perimeter / (2.0 * (c + s)), w = sum * 2.0 / 3.0, h = sum / 3.0;
    const CPoint2D corners[4] = {{0, 0}, {w * c, w * s}, {w * c - h * s, w * s + h * c}, {-h * s, h * c}};
    double yTop = 1e300, yBottom = -1e300;
    for (const CPoint2D& p : corners) {
        yTop = std::min(yTop, p.y);
        yBottom = std::max(yBottom, p.y);
    }
    return TraceRows(yTop, yBottom, [&corners](double y) {
        double xl = 1e300, xr = -1e300;
        for (int k = 0; k < 4; ++k) {
            const CPoint2D& p = corners[k];
            const CPoint2D& q = corners[(k + 1) % 4];
            if ((p.y - y) * (q.y - y) > 0 || p.y == q.y)
                continue;
            const double x = p.x + (q.x - p.x) * (y - p.y) / (q.y - p.y);
            xl = std::min(xl, x);
            xr = std::max(xr, x);
        }
        return std::pair<double, double>(xl, xr);
    });
}

void Extract(benchmark::State& state, std::vector<CPoint2D> ring)
{
    const int n = static_cast<int>(ring.size());
    CCurve curve;
    std::vector<LineSegRecord> segs;
    for (auto _ : state)
        benchmark::DoNotOptimize(curve.ExtractLineSegments(n, ring.data(), &segs, 1.0));
    state.counters["points"] = n;
    state.counters["segments"] = static_cast<double>(segs.size());
    state.SetComplexityN(n);
}

void BM_ExtractSegmentsDisc(benchmark::State& state) { Extract(state, Disc(static_cast<int>(state.range(0)))); }
void BM_ExtractSegmentsTurnedRectangle(benchmark::State& state)
{
    Extract(state, TurnedRectangle(static_cast<int>(state.range(0))));
}

} // namespace

BENCHMARK(BM_ExtractSegmentsDisc)->Arg(10000)->Arg(31623)->Arg(100000)->Complexity()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExtractSegmentsTurnedRectangle)
    ->Arg(10000)
    ->Arg(31623)
    ->Arg(100000)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);
