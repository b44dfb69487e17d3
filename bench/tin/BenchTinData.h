// Generated LiDAR-like data of the TIN benchmarks: points files, the
// create-TIN road and TIN files made from them, and the peak memory of a
// benchmark.
//
// Data goes to $QV_BENCH_DIR (default: the system's temporary folder) and is
// kept between runs.
#pragma once

#include "tin/TIN.h"
#include "tin/TINPoints.h"
#include "tin/Triangulate.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace benchtin {

inline std::string DataDir()
{
    const char* env = std::getenv("QV_BENCH_DIR");
    std::filesystem::path dir = env && *env ? env : std::filesystem::temp_directory_path() / "qv_bench_tin";
    std::filesystem::create_directories(dir);
    return dir.string();
}

inline double PeakRssMiB()
{
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return double(ru.ru_maxrss) / 1024.0;
}

// A LiDAR-like strip survey of n points in scan-line order: about 0.7 m
// spacing with jitter, UTM-sized coordinates, rolling terrain with block
// buildings, and every 400th pulse a second return at the same x, y.
inline std::string PointsFile(int n)
{
    const std::string path = DataDir() + "/lidar_" + std::to_string(n) + ".pts";
    if (std::filesystem::exists(path) && std::filesystem::file_size(path) == 52u + 32u * std::uintmax_t(n))
        return path;
    const int perLine = int(std::sqrt(double(n)) * 1.5);
    const double x0 = 512000.0, y0 = 4231000.0, step = 0.7;
    std::mt19937_64 rng(20261213);
    std::uniform_real_distribution<double> jitter(-0.2, 0.2), noise(-0.05, 0.05), intensity(0.0, 255.0);
    std::FILE* fp = std::fopen(path.c_str(), "wb");
    if (!fp)
        std::abort();
    unsigned char header[52] = {};
    std::fwrite(header, 1, 52, fp);
    std::vector<double> buf;
    buf.reserve(4 * 65536);
    double xmin = 1e300, xmax = -1e300, ymin = 1e300, ymax = -1e300;
    double lastX = x0, lastY = y0;
    for (int i = 0; i < n; ++i) {
        double x, y;
        if (i % 400 == 399) {
            x = lastX;
            y = lastY;
        } else {
            const int line = i / perLine, k = i % perLine;
            x = x0 + k * step + jitter(rng);
            y = y0 + line * step + jitter(rng);
        }
        const bool building = (int(x / 40.0) + int(y / 40.0)) % 5 == 0 && std::fmod(x, 40.0) > 10.0 && std::fmod(y, 40.0) > 12.0;
        const double z = 250.0 + 12.0 * std::sin(x / 90.0) * std::cos(y / 130.0) + (building ? 9.0 : 0.0) + noise(rng);
        buf.insert(buf.end(), {x, y, z, intensity(rng)});
        lastX = x;
        lastY = y;
        xmin = std::min(xmin, x);
        xmax = std::max(xmax, x);
        ymin = std::min(ymin, y);
        ymax = std::max(ymax, y);
        if (buf.size() == buf.capacity()) {
            std::fwrite(buf.data(), sizeof(double), buf.size(), fp);
            buf.clear();
        }
    }
    std::fwrite(buf.data(), sizeof(double), buf.size(), fp);
    const double h[6] = {xmin, ymax, xmax, ymin, step, step};
    std::memcpy(header, &n, 4);
    std::memcpy(header + 4, h, sizeof h);
    std::fseek(fp, 0, SEEK_SET);
    std::fwrite(header, 1, 52, fp);
    std::fclose(fp);
    return path;
}

// The create-TIN road; returns the triangle count, -1 on failure.
inline long CreateTin(const std::string& pts, const std::string& tin)
{
    CTinPoints set;
    if (set.Load(pts) != 1)
        return -1;
    triangulateio out;
    std::memset(&out, 0, sizeof out);
    if (!set.Triangulate(nullptr, nullptr, &out))
        return -1;
    std::FILE* fp = std::fopen(tin.c_str(), "wb");
    if (!fp)
        return -1;
    const int r = set.WriteTriangles(fp, &out);
    const bool closed = std::fclose(fp) == 0;
    const long nt = out.numberoftriangles;
    set.FreeTriangulation(&out);
    return r == 0 && closed ? nt : -1;
}

// The peak resident memory since the last ResetPeakRss, in MiB (the
// process's whole peak where the system cannot reset it).
inline void ResetPeakRss()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

inline double PeakRssSinceResetMiB()
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    return PeakRssMiB();
}

inline // A TIN file of about the given number of triangles from the LiDAR points.
std::string TinFile(int triangles)
{
    const std::string path = DataDir() + "/model_" + std::to_string(triangles) + ".tin";
    if (!std::filesystem::exists(path) && CreateTin(PointsFile(triangles / 2), path) < 0)
        std::abort();
    return path;
}

// The TIN of about n points, read and indexed as the document does; null
// when that fails.
inline std::unique_ptr<CTin> OpenTin(int points)
{
    auto tin = std::make_unique<CTin>();
    const std::string path = TinFile(2 * points);
    if (tin->ReadTinFile(path) != 0 || tin->IndexTinFile(path) != 0)
        return nullptr;
    return tin;
}

} // namespace benchtin
