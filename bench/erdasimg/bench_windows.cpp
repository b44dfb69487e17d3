// Resampling and window correlation on large byte rasters: bilinear and
// bicubic resampling of a 10,000 x 10,000 raster (a shift and a small
// rotation), and a 21 x 21 template correlation sweep.

#include "erdasimg/ErdasImage.h"
#include "numerics/Geometry.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

constexpr int kSize = 10000;

// A textured byte raster (smooth waves plus a little hash noise), made once.
CErdasImage& Raster()
{
    static std::unique_ptr<CErdasImage> s_pImg = [] {
        auto p = std::make_unique<CErdasImage>();
        LanHeader h = *p->GetHeader();
        h.ICOLS = kSize;
        h.IROWS = kSize;
        p->CreateFromHeader(&h, false);
        unsigned char* b = p->GetBands()[0];
        for (int r = 0; r < kSize; ++r)
            for (int c = 0; c < kSize; ++c) {
                const std::uint32_t hsh = (std::uint32_t(r) * 73856093u) ^ (std::uint32_t(c) * 19349663u);
                const double v = 128.0 + 60.0 * std::sin(c * 0.05) * std::cos(r * 0.031) + double(hsh % 31) - 15.0;
                b[std::size_t(r) * kSize + std::size_t(c)] = static_cast<unsigned char>(v);
            }
        return p;
    }();
    return *s_pImg;
}

// Resamples the whole raster into a byte buffer: output (r, c) from input
// position (a0 + a1 c + a2 r, b0 + b1 c + b2 r) (column, row).
template <bool kBicubic>
void Resample(benchmark::State& state, double angle)
{
    const CErdasImage& img = Raster();
    std::vector<unsigned char> out(std::size_t(kSize) * kSize);
    const double ca = std::cos(angle), sa = std::sin(angle);
    for (auto _ : state) {
        for (int r = 0; r < kSize; ++r) {
            unsigned char* pOut = out.data() + std::size_t(r) * kSize;
            double x = 0.37 - sa * r, y = 0.61 + ca * r;
            for (int c = 0; c < kSize; ++c, x += ca, y += sa) {
                double v;
                if constexpr (kBicubic)
                    img.GetPixelBicubic(0, y, x, &v);
                else
                    img.GetPixelBilinear(0, y, x, &v);
                pOut[c] = static_cast<unsigned char>(v);
            }
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(kSize) * kSize);
}

void BM_BilinearShift(benchmark::State& state) { Resample<false>(state, 0.0); }
void BM_BicubicShift(benchmark::State& state) { Resample<true>(state, 0.0); }
// A rotation of 2 degrees: rows and columns cross the raster's rows, and
// part of the output samples outside it.
void BM_BilinearRotated(benchmark::State& state) { Resample<false>(state, 2.0 * M_PI / 180.0); }
void BM_BicubicRotated(benchmark::State& state) { Resample<true>(state, 2.0 * M_PI / 180.0); }

BENCHMARK(BM_BilinearShift)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BicubicShift)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BilinearRotated)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BicubicRotated)->Unit(benchmark::kMillisecond);

// A 21 x 21 template cut from the raster.
CErdasImage& Template()
{
    static std::unique_ptr<CErdasImage> s_pTmpl = [] {
        auto p = std::make_unique<CErdasImage>();
        LanHeader h = *p->GetHeader();
        h.ICOLS = 21;
        h.IROWS = 21;
        p->CreateFromHeader(&h, false);
        unsigned char** w = Raster().ExtractWindow(5000, 5020, 5000, 5020);
        std::copy(w[0], w[0] + 21 * 21, p->GetBands()[0]);
        p->ComputeSums();
        return p;
    }();
    return *s_pTmpl;
}

// Correlation of the template at every position of a 512 x 512 search area.
void BM_CorrelationSweep21(benchmark::State& state)
{
    const CErdasImage& search = Raster();
    const CErdasImage& tmpl = Template();
    constexpr int kArea = 512;
    for (auto _ : state) {
        double best = -2.0;
        for (int y = 4800; y < 4800 + kArea; ++y)
            for (int x = 4800; x < 4800 + kArea; ++x) {
                const double v = tmpl.CorrelationAt(&search, x, y);
                best = v > best ? v : best;
            }
        benchmark::DoNotOptimize(best);
    }
    state.SetItemsProcessed(state.iterations() * kArea * kArea);
}
BENCHMARK(BM_CorrelationSweep21)->Unit(benchmark::kMillisecond);

// The same sweep the way a matcher with a window buffer does it: extract the
// 21 x 21 window (buffer reused), then correlate the two byte windows.
void BM_ExtractAndCorrelateSweep21(benchmark::State& state)
{
    CErdasImage& search = Raster();
    const CErdasImage& tmpl = Template();
    constexpr int kArea = 512;
    for (auto _ : state) {
        double best = -2.0;
        for (int y = 4800; y < 4800 + kArea; ++y)
            for (int x = 4800; x < 4800 + kArea; ++x) {
                unsigned char** w = search.ExtractWindow(x - 10, x + 10, y - 10, y + 10);
                const double v = CorrCoefBytes(tmpl.GetBands()[0], w[0], 21 * 21);
                best = v > best ? v : best;
            }
        benchmark::DoNotOptimize(best);
    }
    state.SetItemsProcessed(state.iterations() * kArea * kArea);
}
BENCHMARK(BM_ExtractAndCorrelateSweep21)->Unit(benchmark::kMillisecond);

} // namespace
