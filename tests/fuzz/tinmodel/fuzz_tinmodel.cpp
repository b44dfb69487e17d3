// Feeds arbitrary bytes to the TIN reader and, when they store, runs every
// operation on the stored TIN: location and interpolation at positions the
// input names, a DEM of a bounded size, the slope filter and smoothing,
// slopes, regions, plane cuts, surface reduction and surface smoothing.
// Locations must agree with the containment test; everything else must
// merely stay within its arrays and end.
#include "tin/TIN.h"
#include "FuzzSupport.h"

#include <cmath>
#include <cstdio>
#include <cstring>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The reader announces the triangle count on standard output.
    Require(std::freopen("/dev/null", "w", stdout) != nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::FILE* fp = qvfuzz::MemoryStream(data, size);
    if (!fp)
        return 0;
    CTin tin;
    const int r = tin.ReadTIN(fp);
    const int s = r == 0 && std::fseek(fp, 4, SEEK_SET) == 0 ? tin.StoreTriangle(fp) : -1;
    std::fclose(fp);
    if (s != 0)
        return 0;
    const double* e = tin.GetExtent();

    // Positions: every corner, the middles between corners, and the
    // extent's corners and centre.
    auto locate = [&](double x, double y) {
        const double pt[3] = {x, y, -4096.0};
        int tri = -7;
        const int code = tin.FindTriangle(pt, &tri);
        Require(code >= -2 && code <= 3);
        if (code >= 0) {
            Require(tin.TestPointInTriangle(pt, tri) == code);
            (void)tin.InterpolateZ(pt, tri);
        } else {
            Require(tri == -7);
        }
    };
    for (int t = 0; t < tin.GetTriangleCount(); ++t)
        for (int k = 0; k < 3; ++k) {
            const double* a = tin.GetTriangleVertex(t, k);
            const double* b = tin.GetTriangleVertex(t, (k + 1) % 3);
            locate(a[0], a[1]);
            locate(0.5 * (a[0] + b[0]), 0.5 * (a[1] + b[1]));
        }
    locate(e[0], e[2]);
    locate(e[1], e[3]);
    locate(0.5 * (e[0] + e[1]), 0.5 * (e[2] + e[3]));

    // A DEM of at most 16 x 16 cells over the extent.
    const double side = std::max(e[1] - e[0], e[3] - e[2]) / 16.0;
    const double box[4] = {e[0], e[2], e[1], e[3]};
    const int dem = tin.CreateDem(qvfuzz::ScratchPath(".lan"), side, box, -4096.0);
    Require(dem <= 0);
    std::remove(qvfuzz::ScratchPath(".lan").c_str());

    // The height-changing filters and the region operations.
    Require(tin.SlopeFilter(30.0, 0.5) >= 0);
    Require(tin.SmoothTin() == 1);
    if (tin.CalcPointSlopes() == 1) {
        int nb = 0;
        double* centres = nullptr;
        int* counts = nullptr;
        tin.SlopeHistogram(0.1, &nb, &centres, &counts);
        delete[] centres;
        delete[] counts;
        double threshold = 0.0;
        tin.SlopeThreshold(0.1, 0.05, &threshold);
        std::vector<int> low;
        tin.FindSteepLowPoints(0.5, &low);
    }
    tin.SurfaceReduction(2.0);
    tin.SegmentByPlaneCut(e[4], e[5], std::max((e[5] - e[4]) / 4.0, 1e-3), 1.0);
    tin.RemoveFlatRegions(0.1);
    for (CTinRegion& region : tin.m_regions)
        tin.FindRegionBoundary(&region);
    if (tin.GetPointCount() <= 40)
        tin.SurfaceSmooth(0.01, 1.0, 1.0);
    tin.MarkRegionPointsRemoved();
    return 0;
}
