// Epipolar resampling and orthophotos of 10,000 x 10,000 photos of the test
// bed (s1p1 rendered at 10,000 frame pixels, 2.3 cm in the frame, about
// 11 cm on the ground):
// - the whole photo resampled onto its normal image plane (the base to
//   s1p2 along the rows), beside OpenCV's warpPerspective with the same
//   pixel-to-pixel homography, nearest pixel, on one thread;
// - the photo rectified over the test bed's DEM onto a 12.5 cm grid holding
//   its footprint, beside the same cell-by-cell computation in numpy.

#include "photogrammetry/AerialPhoto.h"

#include "BenchPeer.h"
#include "TestBed.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Both sides of the rendered photo in pixels; the same size is given to the numpy peer.
constexpr int kFramePixels = 10000;
// Output cell of the orthophoto in ground units.
constexpr double kOrthoCell = 0.125;

struct Fixture {
    qvtest::CTestBed bed;
    CAerialPhoto photo;
    CAerialPhoto partner;
    CErdasImage dem;

    static qvtest::CTestBedOptions Options()
    {
        qvtest::CTestBedOptions o;
        o.m_nFramePixels = kFramePixels;
        o.m_nCutoutPhoto = -1;
        return o;
    }

    // Orientations go through temporary files written by the bed and are deleted once loaded; only
    // the first photo gets a raster, and the partner supplies only its projection centre.
    Fixture() : bed(Options())
    {
        cv::setNumThreads(1);
        const std::string dir = std::filesystem::temp_directory_path().string();
        const std::string orn0 = dir + "/qv_bench_resample0.orn", orn1 = dir + "/qv_bench_resample1.orn";
        bed.WriteOrientation(0, orn0, "s1p1.lan");
        bed.WriteOrientation(1, orn1, "s1p2.lan");
        photo.LoadOrientation(orn0);
        partner.LoadOrientation(orn1);
        std::remove(orn0.c_str());
        std::remove(orn1.c_str());
        // The rendered photo as the photo's raster.
        const std::vector<std::uint8_t> pixels = bed.RenderPhoto(0);
        LanHeader h;
        h.SetLanMagic();
        h.NBANDS = 1;
        h.ICOLS = kFramePixels;
        h.IROWS = kFramePixels;
        photo.m_image.CreateFromHeader(&h, false);
        // The copy assumes the render holds kFramePixels x kFramePixels bytes.
        std::copy(pixels.begin(), pixels.end(), photo.m_image.GetBands()[0]);
        // The DEM (32-bit float, 2 m cells) in memory.
        int cols = 0, rows = 0;
        // The heights are copied as cols x rows floats; YMAP is the upper edge and YCELL negative,
        // so rows run from top to bottom.
        const std::vector<float> z = bed.DemHeights(&cols, &rows);
        LanHeader d;
        d.SetLanMagic();
        d.IPACK = LAN_F32;
        d.NBANDS = 1;
        d.ICOLS = cols;
        d.IROWS = rows;
        d.XMAP = static_cast<float>(bed.GroundExtent().m_dX0);
        d.YMAP = static_cast<float>(bed.GroundExtent().m_dY1);
        d.XCELL = static_cast<float>(bed.Options().m_dDemCell);
        d.YCELL = static_cast<float>(-bed.Options().m_dDemCell);
        dem.CreateFromHeader(&d, false);
        std::memcpy(dem.GetBands()[0], z.data(), z.size() * sizeof(float));
    }
};

// Built on first use, including the large render, and shared by every benchmark in this file.
Fixture& Shared()
{
    static Fixture f;
    return f;
}

// The normal photo on s1p1's centre turned to the base to s1p2, and the
// whole raster's box on its image plane.
void NormalPhoto(Fixture& f, CAerialPhoto* pNormal, double box[6])
{
    // The base runs from this photo's projection centre to the partner's; the normal photo keeps
    // this centre and focal length, turned by the angles derived from it.
    const double B[3] = {f.partner.m_dXs - f.photo.m_dXs, f.partner.m_dYs - f.photo.m_dYs,
                         f.partner.m_dZs - f.photo.m_dZs};
    double ang[3];
    NormalCaseAngles(B, ang);
    const double v[9] = {f.photo.m_dFocal, 0, 0, f.photo.m_dXs, f.photo.m_dYs, f.photo.m_dZs, ang[0], ang[1], ang[2]};
    pNormal->SetOrientation(v);
    // The box enters as the raster's corner pixels (0, 0) and (10000, 10000) with a third value of
    // 1 and is rewritten as the extent on the image plane; later code reads box[0], box[1], box[3]
    // and box[4] as its x and y limits.
    box[0] = 0, box[1] = 0, box[2] = 1, box[3] = kFramePixels, box[4] = kFramePixels, box[5] = 1;
    pNormal->GetNormalPlaneExtent(&f.photo, box);
}

double PixelSize(const Fixture& f)
{
    // Rounds the interior scale to three decimals, e.g. 0.0234567 becomes trunc(23.4567 + 0.5) /
    // 1000 = 0.023.
    return std::trunc(std::fabs(f.photo.m_mInterior[0][0]) * 1000.0 + 0.5) / 1000.0;
}

void BM_EpipolarResample(benchmark::State& state)
{
    Fixture& f = Shared();
    double box[6];
    for (auto _ : state) {
        // A fresh normal photo on every iteration, so its allocation is timed along with the
        // resampling.
        CAerialPhoto normal;
        NormalPhoto(f, &normal, box);
        if (normal.ResampleToNormalImage(&f.photo, box, PixelSize(f)) != 1) {
            state.SkipWithError("resampling failed");
            break;
        }
        benchmark::DoNotOptimize(normal.m_image.GetBands()[0]);
        state.counters["cols"] = normal.m_image.GetSize().cx;
        state.counters["rows"] = normal.m_image.GetSize().cy;
    }
    // Throughput counts source pixels, the same figure the OpenCV peer uses.
    state.SetItemsProcessed(state.iterations() * std::int64_t(kFramePixels) * kFramePixels);
}
BENCHMARK(BM_EpipolarResample)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_OpenCvWarpPerspective(benchmark::State& state)
{
    Fixture& f = Shared();
    CAerialPhoto normal;
    double box[6];
    NormalPhoto(f, &normal, box);
    // The homography as the resampling builds it (a 1 x 1 raster is enough).
    const double s = PixelSize(f);
    // The box is 1.5 pixels on a side and keeps the full box's edges box[0] and box[4], so the
    // call builds the homography at little cost.
    double tiny[6] = {box[0], box[4] - 1.5 * s, box[2], box[0] + 1.5 * s, box[4], box[5]};
    normal.ResampleToNormalImage(&f.photo, tiny, s);
    cv::Matx33d H;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            H(i, j) = normal.m_mHomography[i][j];
    // Output size is the extent divided by the pixel size, truncated.
    const cv::Size size(static_cast<int>((box[3] - box[0]) / s), static_cast<int>((box[4] - box[1]) / s));
    const cv::Mat src(kFramePixels, kFramePixels, CV_8U, f.photo.m_image.GetBands()[0]);
    for (auto _ : state) {
        cv::Mat dst;
        // WARP_INVERSE_MAP makes OpenCV treat H as mapping output pixels back to source pixels;
        // uncovered pixels are set to 0.
        cv::warpPerspective(src, dst, H, size, cv::INTER_NEAREST | cv::WARP_INVERSE_MAP, cv::BORDER_CONSTANT, 0);
        benchmark::DoNotOptimize(dst.data);
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(kFramePixels) * kFramePixels);
}
BENCHMARK(BM_OpenCvWarpPerspective)->Unit(benchmark::kMillisecond)->Iterations(3);

// The output grid over the photo's footprint at the mean terrain height.
void OrthoGrid(Fixture& f, CErdasImage* pOut, CPoint2D corners[4])
{
    const double m[4] = {0, 0, 0, 0};
    CPoint2D fp[4];
    // The footprint's four corners are taken at the scene's base height; the bounds below are
    // their box.
    f.photo.GroundFootprint(m, f.bed.Scene().Options().m_dBaseHeight, fp);
    double x0 = 1e300, x1 = -1e300, y0 = 1e300, y1 = -1e300;
    for (const CPoint2D& p : fp)
        x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
    // The left and top edges are snapped outward to whole ground units, and the counts round up,
    // so the grid covers the footprint; e.g. a width of 1234.6 gives ceil(9876.8) = 9877 columns.
    x0 = std::floor(x0), y1 = std::ceil(y1);
    LanHeader h;
    h.SetLanMagic();
    h.NBANDS = 1;
    h.ICOLS = static_cast<int>(std::ceil((x1 - x0) / kOrthoCell));
    h.IROWS = static_cast<int>(std::ceil((y1 - y0) / kOrthoCell));
    h.XMAP = static_cast<float>(x0);
    h.YMAP = static_cast<float>(y1);
    h.XCELL = static_cast<float>(kOrthoCell);
    h.YCELL = static_cast<float>(-kOrthoCell);
    pOut->CreateFromHeader(&h, false);
    // The corners run clockwise from the top-left; the right and bottom edges can lie up to one
    // cell beyond the footprint box.
    corners[0] = {x0, y1};
    corners[1] = {x0 + h.ICOLS * kOrthoCell, y1};
    corners[2] = {x0 + h.ICOLS * kOrthoCell, y1 - h.IROWS * kOrthoCell};
    corners[3] = {x0, y1 - h.IROWS * kOrthoCell};
}

double Checksum(const CErdasImage& img)
{
    // A plain sum of the output bytes in 64 bits, reported beside the numpy peer's checksum so the
    // two outputs can be compared.
    const unsigned char* p = img.GetBands()[0];
    std::uint64_t s = 0;
    for (std::int64_t i = 0; i < img.GetDataSize(); ++i)
        s += p[i];
    return static_cast<double>(s);
}

void BM_Orthophoto(benchmark::State& state)
{
    Fixture& f = Shared();
    CErdasImage out;
    CPoint2D corners[4];
    OrthoGrid(f, &out, corners);
    for (auto _ : state) {
        if (f.photo.Orthorectify(corners, false, &f.dem, &out) != 1) {
            state.SkipWithError("orthophoto failed");
            break;
        }
        benchmark::DoNotOptimize(out.GetBands()[0]);
    }
    state.counters["cols"] = out.GetSize().cx;
    state.counters["rows"] = out.GetSize().cy;
    state.counters["checksum"] = Checksum(out);
    state.SetItemsProcessed(state.iterations() * out.GetDataSize());
}
BENCHMARK(BM_Orthophoto)->Unit(benchmark::kMillisecond)->Iterations(3);

bool WriteRaw(const std::string& path, const void* p, std::size_t n)
{
    std::FILE* fp = std::fopen(path.c_str(), "wb");
    // True only if the file opened and all n bytes were written; the file is closed even after a
    // short write.
    const bool ok = fp && std::fwrite(p, 1, n, fp) == n;
    if (fp)
        std::fclose(fp);
    return ok;
}

void BM_NumpyOrthophoto(benchmark::State& state)
{
    Fixture& f = Shared();
    CErdasImage out;
    CPoint2D corners[4];
    OrthoGrid(f, &out, corners);
    // Inputs are written under /dev/shm, so the peer reads them from memory-backed files.
    const std::string photo = "/dev/shm/qv_bench_ortho_photo.raw", dem = "/dev/shm/qv_bench_ortho_dem.raw";
    if (!WriteRaw(photo, f.photo.m_image.GetBands()[0], static_cast<std::size_t>(f.photo.m_image.GetDataSize()))
        || !WriteRaw(dem, f.dem.GetBands()[0], static_cast<std::size_t>(f.dem.GetDataSize()))) {
        state.SkipWithError("cannot write the peer's inputs");
        return;
    }
    std::ifstream in(QV_NUMPY_ORTHOPHOTO_SCRIPT);
    std::stringstream script;
    script << in.rdbuf();
    const LanHeader& d = *f.dem.GetHeader();
    const LanHeader& o = *out.GetHeader();
    std::ostringstream args;
    // 17 significant digits, so every double reaches the script with the same value it has here.
    args.precision(17);
    // The argument order is fixed: photo path and size, DEM path and size, DEM georeference,
    // output size and georeference, then the ground-to-pixel matrix row by row, the projection
    // centre and a final 2.
    args << photo << ' ' << kFramePixels << ' ' << kFramePixels << ' ' << dem << ' ' << d.ICOLS << ' ' << d.IROWS << ' '
         << double(d.XMAP) << ' ' << double(d.YMAP) << ' ' << double(d.XCELL) << ' ' << double(d.YCELL) << ' ' << o.ICOLS
         << ' ' << o.IROWS << ' ' << double(o.XMAP) << ' ' << double(o.YMAP) << ' ' << double(o.XCELL) << ' '
         << double(o.YCELL) << ' ';
    for (int i = 0; i < 9; ++i)
        args << (i ? "," : "") << f.photo.m_mGroundToPixel[i / 3][i % 3];
    args << ' ' << f.photo.m_dXs << ',' << f.photo.m_dYs << ',' << f.photo.m_dZs << " 2";
    for (auto _ : state) {
        // With manual time the reported time is the peer's own "seconds", not the time spent
        // starting Python.
        auto r = qvbench::RunPythonPeer(script.str(), args.str());
        if (r.count("error")) {
            state.SkipWithError("the numpy peer failed");
            break;
        }
        state.SetIterationTime(r["seconds"]);
        state.counters["checksum"] = r["checksum"];
        state.counters["peak_MB"] = r["peak_mb"];
    }
    // The raw inputs are removed even when the peer failed.
    std::remove(photo.c_str());
    std::remove(dem.c_str());
    // Throughput counts output cells, as BM_Orthophoto does.
    state.SetItemsProcessed(state.iterations() * out.GetDataSize());
}
BENCHMARK(BM_NumpyOrthophoto)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

} // namespace
