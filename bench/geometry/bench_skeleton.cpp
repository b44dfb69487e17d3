// Straight skeletons of random star polygons (radii 100 to 450 around the
// middle of a 1,000-unit box, about half the vertices reflex) with 2,500,
// 5,000 and 10,000 vertices, ours beside CGAL's interior straight skeleton
// (Epick) of the same polygon in the same run. The times at 2,500 and 5,000
// vertices show how the work grows with the vertex count.
#include <benchmark/benchmark.h>

#include <map>

#include "SkeletonFixtures.h"

namespace {

const straight_skeleton::SkeletonContourList& Star(int n)
{
    static std::map<int, straight_skeleton::SkeletonContourList> polygons;
    auto it = polygons.find(n);
    if (it == polygons.end())
        it = polygons.emplace(n, straight_skeleton::SkeletonContourList{qvtest::RandomStarPolygon(n, 1)}).first;
    return it->second;
}

void BM_StraightSkeleton(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    straight_skeleton::CStraightSkeleton sk;
    std::size_t arcs = 0;
    for (auto _ : state) {
        straight_skeleton::SkeletonContourList contours = Star(n);
        arcs = sk.MakeSkeleton(contours).size();
        benchmark::DoNotOptimize(arcs);
    }
    state.counters["arcs"] = static_cast<double>(arcs);
    state.counters["vertices/s"] = benchmark::Counter(n, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_PeerStraightSkeleton(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    std::size_t halfedges = 0;
    for (auto _ : state) {
        const auto s = qvtest::PeerSkeletonOf(Star(n));
        halfedges = s ? s->size_of_halfedges() : 0;
        benchmark::DoNotOptimize(halfedges);
    }
    state.counters["halfedges"] = static_cast<double>(halfedges);
    state.counters["vertices/s"] = benchmark::Counter(n, benchmark::Counter::kIsIterationInvariantRate);
}

} // namespace

BENCHMARK(BM_StraightSkeleton)->Arg(2500)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_PeerStraightSkeleton)->Arg(2500)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);
