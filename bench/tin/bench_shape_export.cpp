// Exporting a TIN of 2 million triangles as a polygon shapefile, beside
// ogr2ogr (GDAL's command-line converter) writing the same polygons and
// table from the exported shapefile into a new one. The export alone starts
// from the TIN in memory; the read-and-export road includes reading the TIN
// file, as the export command does. Files go to $QV_BENCH_DIR (default: the
// system's temporary folder) and are removed at the end; about 1 GB of disk.
#include "tin/TIN.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int kTriangles = 2000000;

std::string DataDir()
{
    const char* env = std::getenv("QV_BENCH_DIR");
    std::filesystem::path dir =
        (env && *env ? std::filesystem::path(env) : std::filesystem::temp_directory_path()) / "qv_bench_shape";
    std::filesystem::create_directories(dir);
    return dir.string();
}

// A TIN file of a jittered grid in survey coordinates, and its export as
// the input of ogr2ogr.
struct Fixture {
    std::string dir = DataDir();
    std::string tinPath = dir + "/tin2m.tin";
    std::string reference = dir + "/reference.shp";
    CTin tin;

    Fixture()
    {
        const int cols = 1000;
        auto put = [](std::vector<unsigned char>& b, const TinPoint& p) {
            const std::size_t at = b.size();
            b.resize(at + sizeof(TinPoint));
            std::memcpy(b.data() + at, &p, sizeof(TinPoint));
        };
        auto corner = [&](int i, int j) {
            const double jx = ((i * 7919 + j * 104729) % 1000) * 1e-4;
            const double jy = ((i * 4547 + j * 3571) % 1000) * 1e-4;
            return TinPoint{j * (cols + 1) + i, 512000.0 + 0.7 * i + jx, 4231000.0 + 0.7 * j + jy,
                            250.0 + 5.0 * std::sin(i / 50.0), 1.0};
        };
        std::vector<unsigned char> bytes;
        bytes.reserve(4 + std::size_t{108} * kTriangles);
        const std::int32_t n = kTriangles;
        bytes.resize(4);
        std::memcpy(bytes.data(), &n, 4);
        for (int t = 0; t < kTriangles; ++t) {
            const int cell = t / 2, i = cell % cols, j = cell / cols;
            put(bytes, corner(i, j));
            put(bytes, t % 2 == 0 ? corner(i + 1, j) : corner(i + 1, j + 1));
            put(bytes, t % 2 == 0 ? corner(i + 1, j + 1) : corner(i, j + 1));
        }
        std::FILE* fp = std::fopen(tinPath.c_str(), "wb");
        if (fp == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), fp) != bytes.size() || std::fclose(fp) != 0)
            std::abort();
        if (tin.ReadTinFile(tinPath) != 0 || tin.ExportShapefile(reference) != 0)
            std::abort();
    }
    ~Fixture() { std::filesystem::remove_all(dir); }
};

Fixture& Data()
{
    static Fixture s_fixture;
    return s_fixture;
}

void BM_ExportShapefile(benchmark::State& state)
{
    Fixture& f = Data();
    const std::string out = f.dir + "/ours.shp";
    for (auto _ : state)
        if (f.tin.ExportShapefile(out) != 0)
            state.SkipWithError("export failed");
    state.SetItemsProcessed(state.iterations() * kTriangles);
}

void BM_ReadTinAndExportShapefile(benchmark::State& state)
{
    Fixture& f = Data();
    const std::string out = f.dir + "/ours_read.shp";
    for (auto _ : state) {
        CTin tin;
        if (tin.ReadTinFile(f.tinPath) != 0 || tin.ExportShapefile(out) != 0)
            state.SkipWithError("read or export failed");
    }
    state.SetItemsProcessed(state.iterations() * kTriangles);
}

void BM_Ogr2ogr(benchmark::State& state)
{
    Fixture& f = Data();
    const std::string cmd = "ogr2ogr -f 'ESRI Shapefile' -overwrite '" + f.dir + "/ogr.shp' '" + f.reference + "'";
    for (auto _ : state)
        if (std::system(cmd.c_str()) != 0)
            state.SkipWithError("ogr2ogr failed");
    state.SetItemsProcessed(state.iterations() * kTriangles);
}

} // namespace

BENCHMARK(BM_ExportShapefile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadTinAndExportShapefile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Ogr2ogr)->Unit(benchmark::kMillisecond)->UseRealTime();
