// Least-squares matching at size: one pass of the iterative dense matcher
// over a 2,000 x 2,000 pair (grid spacing 1 and 5, windows 9 x 9 and 25 x 25)
// with the points of the pass appended, beside OpenCV's StereoSGBM on the
// same pair (one thread); and 1,000 region matches beside OpenCV's ECC
// alignment of the same rectangles.
//
// The pair: a band-limited texture (wavelengths 7 to 24 pixels) and its
// right image warped bilinearly from it by a smooth column disparity of 10
// plus a slope and two gentle bumps (8 to 13 pixels), rows aligned. The
// pass starts from the constant 10. Each reports its bad-pixel rate over
// the pixels the pass gives (disparity missing or off by more than one
// pixel), the memory the run adds, and (ours) the points appended.
// Large grids are timed on a band of rows and scaled to the whole pass
// (pass_s; grid_rows says how many grid rows were timed).

#include "photogrammetry/StereoPair.h"

#include "BenchPeer.h"
#include "geometry/GeomPolygon.h"

#include <benchmark/benchmark.h>
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/video/tracking.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int kSize = 2000;

// A band-limited texture as a function of position.
struct Texture {
    double fx[12], fy[12], ph[12];
    explicit Texture(unsigned seed)
    {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> angle(0.0, 2.0 * M_PI), wave(7.0, 24.0);
        for (int k = 0; k < 12; ++k) {
            const double a = angle(rng), f = 2.0 * M_PI / wave(rng);
            fx[k] = f * std::cos(a), fy[k] = f * std::sin(a), ph[k] = angle(rng);
        }
    }
    double operator()(double x, double y) const
    {
        double s = 0.0;
        for (int k = 0; k < 12; ++k)
            s += std::sin(fx[k] * x + fy[k] * y + ph[k]);
        return 125.0 + 85.0 / std::sqrt(12.0) / 1.6 * s;
    }
};

std::uint8_t ToByte(double v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 255.0))); }

double TrueDisparity(double c, double r)
{
    auto bump = [](double x, double y, double cx, double cy, double s) {
        return std::exp(-((x - cx) * (x - cx) + (y - cy) * (y - cy)) / (2 * s * s));
    };
    return 10.0 + 1.5 * (c / kSize - 0.5) + 2.0 * bump(c, r, 600, 700, 150) - 1.5 * bump(c, r, 1400, 1300, 200);
}

struct PairData {
    std::vector<std::uint8_t> left, right;
};

const PairData& Pair()
{
    static const PairData p = [] {
        PairData d;
        const Texture tex(5);
        d.left.resize(std::size_t(kSize) * kSize);
        for (int r = 0; r < kSize; ++r)
            for (int c = 0; c < kSize; ++c)
                d.left[std::size_t(r) * kSize + std::size_t(c)] = ToByte(tex(c, r));
        d.right = d.left;
        for (int r = 0; r < kSize; ++r)
            for (int x = 0; x < kSize; ++x) {
                double c = x + TrueDisparity(x, r);
                for (int k = 0; k < 10; ++k)
                    c = x + TrueDisparity(c, r);
                c = std::clamp(c, 0.0, double(kSize - 1));
                const int c0 = std::min(int(c), kSize - 2);
                const double f = c - c0;
                const std::uint8_t* row = d.left.data() + std::size_t(r) * kSize;
                d.right[std::size_t(r) * kSize + std::size_t(x)] = ToByte((1 - f) * row[c0] + f * row[c0 + 1]);
            }
        return d;
    }();
    return p;
}

// A photo of the first nRows rows of a raster.
std::unique_ptr<CAerialPhoto> PhotoOf(const std::vector<std::uint8_t>& px, double Xs, int nRows = kSize)
{
    auto p = std::make_unique<CAerialPhoto>();
    LanHeader h;
    h.SetLanMagic();
    h.IPACK = LAN_U8;
    h.NBANDS = 1;
    h.ICOLS = kSize;
    h.IROWS = nRows;
    p->m_image.CreateFromHeader(&h, false);
    std::memcpy(p->m_image.GetBands()[0], px.data(), std::size_t(nRows) * kSize);
    // A nadir photo: focal length 153, one photo unit per pixel.
    const double v[9] = {153.0, 0.0, 0.0, Xs, 2000.0, 900.0, 0.0, 0.0, 0.0};
    p->SetOrientation(v);
    double** I = p->m_mInterior;
    I[0][0] = 1.0, I[0][1] = 0.0, I[0][2] = -kSize / 2.0;
    I[1][0] = 0.0, I[1][1] = -1.0, I[1][2] = kSize / 2.0;
    I[2][0] = 0.0, I[2][1] = 0.0, I[2][2] = -153.0;
    p->UpdateMatrices();
    return p;
}

// One pass at spacing s with W x W windows over the first nRows rows of the
// pair, the points of the pass appended; pass_s scales the time to the
// whole 2,000-row pass by the grid rows.
void BM_DenseLsmPass(benchmark::State& state)
{
    const int W = int(state.range(0)), s = int(state.range(1)), nRows = int(state.range(2));
    const PairData& d = Pair();
    auto pl = PhotoOf(d.left, 1000.0, nRows), pr = PhotoOf(d.right, 1010.0, nRows);
    double seconds = 0.0, memory = 0.0, bad = 0.0;
    std::int64_t nPoints = 0;
    for (auto _ : state) {
        state.PauseTiming();
        CStereoPair sp;
        sp.SetPhotos(pl.get(), pr.get());
        sp.ComputeBaseline();
        sp.m_nWinWidth = sp.m_nWinHeight = W;
        sp.m_dSpacingX = sp.m_dSpacingY = s;
        sp.m_nSearchRange = 16;
        sp.m_dMatchThresh = 0.75;
        auto disp = std::make_unique<CErdasImage>();
        LanHeader h = *pl->m_image.GetHeader();
        h.IPACK = LAN_I16;
        disp->CreateFromHeader(&h, true);
        disp->Fill(10.0);
        sp.m_pDispImage = std::move(disp);
        qvbench::PeakMemory peak;
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        sp.RunDenseLSMPasses(-10, 1, {});
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.PauseTiming();
        memory = peak.RiseMb();
        nPoints = sp.m_pGroundPts ? sp.m_pGroundPts->GetCount() : 0;
        std::int64_t nBad = 0;
        for (const CMatchPair& m : sp.m_vecPairs)
            nBad += !(std::fabs(m.m_ptLeft.x - m.m_ptRight.x - TrueDisparity(m.m_ptLeft.x, m.m_ptLeft.y)) <= 1.0);
        bad = sp.m_vecPairs.empty() ? 0.0 : 100.0 * double(nBad) / double(sp.m_vecPairs.size());
        sp.ForgetBorrowedPhotos();
        state.ResumeTiming();
    }
    const int margin = std::max(25, W / 2);
    auto gridRows = [&](int rows) { return rows - 2 * margin > 0 ? (rows - 2 * margin - 1) / s + 1 : 0; };
    state.counters["grid_rows"] = gridRows(nRows);
    state.counters["pass_s"] = seconds * double(gridRows(kSize)) / double(std::max(1, gridRows(nRows)));
    state.counters["points"] = double(nPoints);
    state.counters["bad_pct"] = bad;
    state.counters["mem_MB"] = memory;
}

void BM_StereoSGBM(benchmark::State& state)
{
    const PairData& d = Pair();
    const cv::Mat L(kSize, kSize, CV_8U, const_cast<std::uint8_t*>(d.left.data()));
    const cv::Mat R(kSize, kSize, CV_8U, const_cast<std::uint8_t*>(d.right.data()));
    cv::setNumThreads(1);
    const int block = int(state.range(0));
    cv::Mat disp;
    double memory = 0.0;
    for (auto _ : state) {
        qvbench::PeakMemory peak;
        auto m = cv::StereoSGBM::create(0, 32, block, 8 * block * block, 32 * block * block);
        m->compute(L, R, disp);
        memory = peak.RiseMb();
    }
    std::int64_t n = 0, bad = 0;
    for (int r = 25; r < kSize - 25; ++r)
        for (int c = 25; c < kSize - 25; ++c) {
            const int v = disp.at<std::int16_t>(r, c);
            ++n;
            bad += !(v >= 0 && std::fabs(v / 16.0 - TrueDisparity(c, r)) <= 1.0);
        }
    state.counters["bad_pct"] = 100.0 * double(bad) / double(n);
    state.counters["mem_MB"] = memory;
}

// ---- region matches ---------------------------------------------------------------------------

// 1,000 elliptic regions (half axes 8 to 20 by 8 to 33 pixels) on a 40 x 25
// lattice of a 2,000 x 2,000 label raster, matched in a right image made by
// scale 1.03 about the image centre and a shift of (12.3, 0.4), with left =
// 1.1 right - 5, from the start nearest the truth.
// The right position of a left point and back.
CPoint2D RightOf(double x, double y) { return CPoint2D(1000.0 + 1.03 * (x - 1000.0) + 12.3, 1000.0 + 1.03 * (y - 1000.0) + 0.4); }
CPoint2D LeftOf(double X, double Y) { return CPoint2D(1000.0 + (X - 12.3 - 1000.0) / 1.03, 1000.0 + (Y - 0.4 - 1000.0) / 1.03); }

struct RegionData {
    std::vector<std::uint8_t> left, right;
    std::unique_ptr<CGeomPolygon> set;
    std::vector<int> regions;   // region ids of the ellipses
};

const RegionData& Regions()
{
    static const RegionData rd = [] {
        RegionData d;
        const Texture tex(9);
        d.left.resize(std::size_t(kSize) * kSize);
        d.right.resize(d.left.size());
        auto* labels = new CErdasImage;
        LanHeader h;
        h.SetLanMagic();
        h.IPACK = LAN_U16;
        h.NBANDS = 1;
        h.ICOLS = kSize;
        h.IROWS = kSize;
        labels->CreateFromHeader(&h, true);
        // A 40 x 25 lattice of cells 46 x 75 pixels from (80, 80), one ellipse in each.
        std::mt19937 rng(3);
        std::uniform_real_distribution<double> ax(8.0, 20.0), ay(8.0, 33.0);
        for (int i = 0; i < 25; ++i)
            for (int j = 0; j < 40; ++j) {
                const double cx = 103 + 46 * j, cy = 117 + 75 * i, a = ax(rng), b = ay(rng);
                for (int r = int(cy - b) - 1; r <= int(cy + b) + 1; ++r)
                    for (int c = int(cx - a) - 1; c <= int(cx + a) + 1; ++c) {
                        const double x = (c + 0.5 - cx) / a, y = (r + 0.5 - cy) / b;
                        if (r >= 0 && c >= 0 && r < kSize && c < kSize && x * x + y * y <= 1.0)
                            labels->SetPixel(0, r, c, 1 + i * 40 + j);
                    }
            }
        for (int r = 0; r < kSize; ++r)
            for (int c = 0; c < kSize; ++c) {
                d.left[std::size_t(r) * kSize + std::size_t(c)] = ToByte(tex(c, r));
                const CPoint2D p = LeftOf(c, r);
                d.right[std::size_t(r) * kSize + std::size_t(c)] = ToByte((tex(p.x, p.y) + 5.0) / 1.1);
            }
        d.set = std::make_unique<CGeomPolygon>(labels);
        d.set->BuildTopology();
        d.set->ComputeShapeMeasures();
        d.set->BuildScanIndex(false);
        for (int i = 0; i < d.set->m_nPolygons; ++i)
            if (d.set->m_pPolygons[std::size_t(i)].m_dwKey != 0)
                d.regions.push_back(i);
        return d;
    }();
    return rd;
}

void BM_RegionLsm(benchmark::State& state)
{
    const RegionData& d = Regions();
    auto pl = PhotoOf(d.left, 1000.0), pr = PhotoOf(d.right, 1010.0);
    CStereoPair sp;
    sp.SetPhotos(pl.get(), pr.get());
    // The pair's left set is the prepared one, lent for the run.
    sp.m_pLeftRegions.reset(d.set.get());
    const int mode = int(state.range(0));
    double maxErr = 0.0;
    int nConverged = 0, nClose = 0;
    for (auto _ : state) {
        maxErr = 0.0;
        nConverged = nClose = 0;
        for (int id : d.regions) {
            RegionPolygon& r = d.set->m_pPolygons[std::size_t(id)];
            double T[8] = {0.0, 1.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0};
            // The global mapping seen from this region's truncated centroid.
            const double cx = std::trunc(r.m_ptCentroid.x), cy = std::trunc(r.m_ptCentroid.y);
            const CPoint2D t = RightOf(cx, cy);
            const double tx = t.x, ty = t.y;
            CPoint2D start(std::round(tx), std::round(ty));
            if (sp.MatchRegionLSM(&r, &start, T, mode, false, nullptr) == 1.0) {
                ++nConverged;
                const double err = std::hypot(start.x - tx, start.y - ty);
                maxErr = std::max(maxErr, err);
                nClose += err <= 0.1;
            }
        }
    }
    (void)sp.m_pLeftRegions.release();
    sp.ForgetBorrowedPhotos();
    state.counters["regions"] = double(d.regions.size());
    state.counters["converged"] = nConverged;
    state.counters["max_err_px"] = maxErr;
    state.counters["within_0.1px"] = nClose;
}

void BM_RegionEcc(benchmark::State& state)
{
    const RegionData& d = Regions();
    const cv::Mat L(kSize, kSize, CV_8U, const_cast<std::uint8_t*>(d.left.data()));
    const cv::Mat R(kSize, kSize, CV_8U, const_cast<std::uint8_t*>(d.right.data()));
    cv::setNumThreads(1);
    double maxErr = 0.0;
    int nConverged = 0, nClose = 0;
    for (auto _ : state) {
        maxErr = 0.0;
        nConverged = nClose = 0;
        for (int id : d.regions) {
            const RegionPolygon& r = d.set->m_pPolygons[std::size_t(id)];
            const int x0 = std::max(0, int(r.m_rcExtent.m_dX0)), y0 = std::max(0, int(r.m_rcExtent.m_dY0));
            const int x1 = std::min(kSize - 1, int(r.m_rcExtent.m_dX1) - 1);
            const int y1 = std::min(kSize - 1, int(r.m_rcExtent.m_dY1) - 1);
            const cv::Mat tmpl = L(cv::Rect(x0, y0, x1 - x0 + 1, y1 - y0 + 1));
            const double cx = std::trunc(r.m_ptCentroid.x), cy = std::trunc(r.m_ptCentroid.y);
            const CPoint2D t = RightOf(cx, cy);
            const double tx = t.x, ty = t.y;
            // The right image around the start, 16 pixels beyond the rectangle.
            const int rx0 = std::max(0, int(std::round(tx) - cx + x0) - 16);
            const int ry0 = std::max(0, int(std::round(ty) - cy + y0) - 16);
            const int rx1 = std::min(kSize - 1, int(std::round(tx) - cx + x1) + 16);
            const int ry1 = std::min(kSize - 1, int(std::round(ty) - cy + y1) + 16);
            const cv::Mat roi = R(cv::Rect(rx0, ry0, rx1 - rx0 + 1, ry1 - ry0 + 1));
            cv::Mat warp = (cv::Mat_<float>(2, 3) << 1, 0, float(std::round(tx) - cx + x0 - rx0), 0, 1,
                            float(std::round(ty) - cy + y0 - ry0));
            try {
                cv::findTransformECC(tmpl, roi, warp, cv::MOTION_AFFINE,
                                     cv::TermCriteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 50, 1e-4),
                                     cv::noArray(), 1);
            } catch (const cv::Exception&) {
                continue;
            }
            warp.at<float>(0, 2) += float(rx0);
            warp.at<float>(1, 2) += float(ry0);
            ++nConverged;
            const double u = cx - x0, v = cy - y0;
            const double ex = warp.at<float>(0, 0) * u + warp.at<float>(0, 1) * v + warp.at<float>(0, 2) - tx;
            const double ey = warp.at<float>(1, 0) * u + warp.at<float>(1, 1) * v + warp.at<float>(1, 2) - ty;
            maxErr = std::max(maxErr, std::hypot(ex, ey));
            nClose += std::hypot(ex, ey) <= 0.1;
        }
    }
    state.counters["regions"] = double(d.regions.size());
    state.counters["converged"] = nConverged;
    state.counters["max_err_px"] = maxErr;
    state.counters["within_0.1px"] = nClose;
}

} // namespace

BENCHMARK(BM_DenseLsmPass)
    ->ArgNames({"W", "spacing", "rows"})
    ->Args({9, 5, kSize})
    ->Args({9, 1, kSize})
    ->Args({25, 5, kSize})
    ->Args({25, 1, 200})
    ->Unit(benchmark::kSecond)
    ->Iterations(1);
BENCHMARK(BM_StereoSGBM)->ArgName("block")->Arg(9)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_RegionLsm)->ArgName("mode")->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegionEcc)->Unit(benchmark::kMillisecond);
