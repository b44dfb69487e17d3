// Graph-based segmentation of a 4000 x 4000 colour photo-like scene with the
// segmentation dialog's defaults (sigma 1, scale 350, minimum region 150),
// beside the peers: scikit-image's felzenszwalb and OpenCV's ximgproc graph
// segmentation. Speed and the rise of peak memory during one run.
#include "segmentation/SegImage.h"
#include "segmentation/SegmentImage.h"

#include "BenchPeer.h"

#include <benchmark/benchmark.h>

#ifdef QV_HAVE_XIMGPROC
#include <opencv2/core.hpp>
#include <opencv2/ximgproc/segmentation.hpp>
#endif

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

// The scene is kSize x kSize x 3 bytes, that is 4000 * 4000 * 3 = 48,000,000, and the same
// parameters go to all three implementations.
constexpr int kSize = 4000;
constexpr float kSigma = 1.0f;
constexpr float kScale = 350.0f;
constexpr int kMinSize = 150;

// Pixel-interleaved RGB: smooth shading, rectangles and round patches of
// other colours, sensor noise.
const std::vector<std::uint8_t>& Scene()
{
    // The static lambda builds the scene once per process, so every benchmark and repetition
    // segments identical pixels; the fixed seed 2024 makes them the same from run to run.
    static const std::vector<std::uint8_t> scene = [] {
        std::vector<std::uint8_t> v(static_cast<std::size_t>(kSize) * kSize * 3);
        std::mt19937 gen(2024);
        std::normal_distribution<float> noise(0.0f, 5.0f);
        std::uniform_int_distribution<int> pos(0, kSize - 1), col(0, 255), ext(20, 300);
        // Shading and patches are composed in floats first, so noise and rounding happen only
        // once, at the end.
        std::vector<float> base(v.size());
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
                for (int c = 0; c < 3; ++c)
                    base[(static_cast<std::size_t>(y) * kSize + x) * 3 + c] =
                        110.0f + 60.0f * std::sin(0.004f * x + c) * std::cos(0.003f * y - c);
        // Later patches overwrite earlier ones; odd k gives an ellipse inscribed in its rectangle,
        // even k the full rectangle.
        for (int k = 0; k < 3000; ++k) {
            const int x0 = pos(gen), y0 = pos(gen), w = ext(gen), h = ext(gen);
            const bool bRound = k % 2;
            const float rgb[3] = {float(col(gen)), float(col(gen)), float(col(gen))};
            // Patches are clipped at the right and bottom edges: x0 can be 3999 with w up to 300.
            for (int y = y0; y < std::min(kSize, y0 + h); ++y)
                for (int x = x0; x < std::min(kSize, x0 + w); ++x) {
                    if (bRound) {
                        // Offsets are scaled by the half extents: for w = 100, x = x0 gives dx =
                        // -1 and x = x0 + 50 gives dx = 0, so points with dx² + dy² > 1 fall
                        // outside the ellipse.
                        const float dx = (x - x0 - w / 2.0f) / (w / 2.0f), dy = (y - y0 - h / 2.0f) / (h / 2.0f);
                        if (dx * dx + dy * dy > 1.0f)
                            continue;
                    }
                    for (int c = 0; c < 3; ++c)
                        base[(static_cast<std::size_t>(y) * kSize + x) * 3 + c] = rgb[c];
                }
        }
        for (std::size_t i = 0; i < v.size(); ++i)
            v[i] = static_cast<std::uint8_t>(std::clamp(std::lround(base[i] + noise(gen)), 0L, 255L));
        return v;
    }();
    return scene;
}

void BM_SegmentImage(benchmark::State& state)
{
    const auto& scene = Scene();
    int nRegions = 0;
    double dPeak = 0;
    for (auto _ : state) {
        // The image is made and filled before PeakMemory is constructed, so its own 48 MB stays
        // out of the measured rise and only SegmentImage's allocations count.
        qv::SegImage<qv::SegRgb> img(kSize, kSize, false);
        img.m_nType = 3;
        std::memcpy(img.m_pData, scene.data(), scene.size());
        qvbench::PeakMemory peak;
        auto out = qv::SegmentImage(&img, kSigma, kScale, kMinSize, &nRegions);
        // The rise is read right after the call, while the result is still alive.
        dPeak = peak.RiseMb();
        if (!out)
            state.SkipWithError("segmentation failed");
        benchmark::DoNotOptimize(out.get());
    }
    // The counters keep the values of the last iteration.
    state.counters["regions"] = nRegions;
    state.counters["peak_MB"] = dPeak;
}
BENCHMARK(BM_SegmentImage)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(false);

void BM_PeerFelzenszwalb(benchmark::State& state)
{
    const auto& scene = Scene();
    // The process id keeps concurrent runs apart; /dev/shm keeps the file in memory.
    const std::string file = "/dev/shm/qvbench_seg_" + std::to_string(::getpid()) + ".rgb";
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(scene.data()),
                                                static_cast<std::streamsize>(scene.size()));
    const std::string script = R"PY(
import sys
import numpy as np
from skimage.segmentation import felzenszwalb
n = int(sys.argv[2])
img = np.fromfile(sys.argv[1], np.uint8).reshape(n, n, 3)
peak_start()
t = time.perf_counter()
labels = felzenszwalb(img, scale=float(sys.argv[3]), sigma=float(sys.argv[4]), min_size=int(sys.argv[5]))
report(time.perf_counter() - t, regions=len(np.unique(labels)))
)PY";
    for (auto _ : state) {
        // The argument order is file, size, scale, sigma, minimum size, which matches sys.argv[1]
        // to sys.argv[5] in the script.
        auto r = qvbench::RunPythonPeer(script, file + " " + std::to_string(kSize) + " " + std::to_string(kScale) +
                                                    " " + std::to_string(kSigma) + " " + std::to_string(kMinSize));
        if (r.count("error")) {
            state.SkipWithError("the Python peer failed");
            // After a failure the remaining iterations are not run; the file is still removed
            // below.
            break;
        }
        // Manual time is the time the script measured around felzenszwalb alone, without Python
        // start-up or reading the file.
        state.SetIterationTime(r["seconds"]);
        state.counters["regions"] = r["regions"];
        state.counters["peak_MB"] = r["peak_mb"];
    }
    std::remove(file.c_str());
}
BENCHMARK(BM_PeerFelzenszwalb)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(2);

#ifdef QV_HAVE_XIMGPROC
void BM_PeerOpenCvGraphSegmentation(benchmark::State& state)
{
    const auto& scene = Scene();
    // OpenCV wants BGR order; the segmentation treats channels alike.
    cv::Mat img(kSize, kSize, CV_8UC3, const_cast<std::uint8_t*>(scene.data()));
    double dPeak = 0, dRegions = 0;
    for (auto _ : state) {
        // A new segmenter is made each iteration, so no state carries over between runs.
        auto seg = cv::ximgproc::segmentation::createGraphSegmentation(kSigma, kScale, kMinSize);
        cv::Mat labels;
        qvbench::PeakMemory peak;
        seg->processImage(img, labels);
        dPeak = peak.RiseMb();
        double lo = 0, hi = 0;
        cv::minMaxLoc(labels, &lo, &hi);
        // The region count is taken as the largest label plus one.
        dRegions = hi + 1;
    }
    state.counters["regions"] = dRegions;
    state.counters["peak_MB"] = dPeak;
}
BENCHMARK(BM_PeerOpenCvGraphSegmentation)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
#endif

} // namespace
