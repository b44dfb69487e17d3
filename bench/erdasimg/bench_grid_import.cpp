// Reading a 5,000 x 5,000 ASCII grid (heights with three decimals, about
// 230 MB of text) into the image, beside GDAL's ASCII grid driver reading
// the same file as doubles into one buffer. The file goes to $QV_BENCH_DIR
// (default /tmp) and is removed at the end.

#include "erdasimg/ErdasImage.h"
#include "erdasimg/GdalSupport.h"

#include <benchmark/benchmark.h>
#include <gdal.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

constexpr int kCols = 5000;
constexpr int kRows = 5000;
constexpr std::int64_t kCells = std::int64_t{kCols} * kRows;

std::string BenchPath(const char* name)
{
    const char* dir = std::getenv("QV_BENCH_DIR");
    return std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/" + name;
}

// The grid file, made once: rolling terrain in metres with millimetres,
// and a no-data hole.
struct Fixture {
    std::string asc = BenchPath("qv_bench_grid.asc");

    Fixture()
    {
        qv::EnsureGdalRegistered();
        std::FILE* fp = std::fopen(asc.c_str(), "wb");
        if (fp == nullptr)
            std::abort();
        std::fprintf(fp, "ncols %d\nnrows %d\nxllcorner 512000\nyllcorner 4231000\ncellsize 0.5\nNODATA_value -9999\n",
                     kCols, kRows);
        std::string line;
        for (int r = 0; r < kRows; ++r) {
            line.clear();
            for (int c = 0; c < kCols; ++c) {
                double z = 250.0 + 12.0 * std::sin(c / 90.0) * std::cos(r / 130.0) + 0.001 * ((r * 7 + c * 13) % 97);
                if (r > 2000 && r < 2100 && c > 3000 && c < 3100)
                    z = -9999.0;
                char buf[32];
                const auto res = std::to_chars(buf, buf + sizeof buf, z, std::chars_format::fixed, 3);
                line.append(buf, res.ptr);
                line += c + 1 < kCols ? ' ' : '\n';
            }
            std::fwrite(line.data(), 1, line.size(), fp);
        }
        if (std::fclose(fp) != 0)
            std::abort();
    }
    ~Fixture() { std::remove(asc.c_str()); }
};

Fixture& Data()
{
    static Fixture s_fixture;
    return s_fixture;
}

void BM_AsciiGridImport(benchmark::State& state)
{
    Fixture& f = Data();
    for (auto _ : state) {
        CErdasImage img;
        if (img.ReadAsciiGrid(f.asc) != 1)
            state.SkipWithError("import failed");
        benchmark::DoNotOptimize(img.GetBands());
    }
    state.SetItemsProcessed(state.iterations() * kCells);
}

// GDAL's ASCII grid driver reading the same file as doubles.
void BM_GdalAsciiGridRead(benchmark::State& state)
{
    Fixture& f = Data();
    const char* const options[] = {"DATATYPE=Float64", nullptr};
    for (auto _ : state) {
        std::unique_ptr<double[]> buffer(new double[static_cast<std::size_t>(kCells)]);
        GDALDatasetH h = GDALOpenEx(f.asc.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, options, nullptr);
        if (h == nullptr) {
            state.SkipWithError("GDAL did not open the grid");
            break;
        }
        if (GDALRasterIO(GDALGetRasterBand(h, 1), GF_Read, 0, 0, kCols, kRows, buffer.get(), kCols, kRows, GDT_Float64, 0, 0)
            != CE_None)
            state.SkipWithError("GDAL read failed");
        GDALClose(h);
        benchmark::DoNotOptimize(buffer.get());
    }
    state.SetItemsProcessed(state.iterations() * kCells);
}

} // namespace

BENCHMARK(BM_AsciiGridImport)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GdalAsciiGridRead)->Unit(benchmark::kMillisecond)->UseRealTime();
