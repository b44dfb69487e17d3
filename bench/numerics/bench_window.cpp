// Correlation of byte windows, the innermost step of the area matchers,
// beside the same coefficient accumulated in double.
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "numerics/Geometry.h"

namespace {

// Pearson coefficient from five running sums in double: the covariance over the root of the two
// variance sums; both windows flat gives 1, only one flat gives 0.
double ReferenceCorr(const std::uint8_t* a, const std::uint8_t* b, int n)
{
    double sa = 0, saa = 0, sb = 0, sbb = 0, sab = 0;
    for (int i = 0; i < n; ++i) {
        sa += a[i];
        saa += static_cast<double>(a[i]) * a[i];
        sb += b[i];
        sbb += static_cast<double>(b[i]) * b[i];
        sab += static_cast<double>(a[i]) * b[i];
    }
    // Each is n times the window's variance; for a = {0, 2}, saa = 4, sa = 2, so va = 4 - 4 / 2 =
    // 2.
    const double va = saa - sa * sa / n, vb = sbb - sb * sb / n;
    if (va == 0.0 && vb == 0.0)
        return 1.0;
    if (va == 0.0 || vb == 0.0)
        return 0.0;
    return (sab - sa * sb / n) / std::sqrt(va * vb);
}

template <typename F>
void RunCorr(benchmark::State& state, F f)
{
    const int w = static_cast<int>(state.range(0));
    const int n = w * w;
    // A search line: one template against 256 shifted windows.
    std::mt19937 rng(1);
    // The extra 256 bytes let the last shift, 255, still read n bytes inside the line.
    std::vector<std::uint8_t> tmpl(n), line(n + 256);
    for (auto& v : tmpl)
        v = static_cast<std::uint8_t>(rng());
    for (auto& v : line)
        v = static_cast<std::uint8_t>(rng());
    for (auto _ : state) {
        // Starts below -1, the lowest coefficient, so the first result always replaces it.
        double best = -2;
        for (int s = 0; s < 256; ++s)
            best = std::max(best, f(tmpl.data(), line.data() + s, n));
        benchmark::DoNotOptimize(best);
    }
    // Each item is one window correlation, 256 per iteration.
    state.SetItemsProcessed(state.iterations() * 256);
}

void BM_CorrCoefBytes(benchmark::State& state) { RunCorr(state, CorrCoefBytes); }
void BM_CorrCoefBytes_Reference(benchmark::State& state) { RunCorr(state, ReferenceCorr); }

} // namespace

BENCHMARK(BM_CorrCoefBytes)->Arg(11)->Arg(31);
BENCHMARK(BM_CorrCoefBytes_Reference)->Arg(11)->Arg(31);
