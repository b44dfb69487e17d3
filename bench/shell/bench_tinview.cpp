// One full repaint of a TIN window (800 x 600 client area, drawn into the
// window's image as the window does) for a 1- and a 10-million-triangle TIN
// of the same density (the larger covering ten times the area):
//   OneToOne    scale 1, scrolled to the middle: the triangles in view are
//               found through the grid, so the time should not grow with
//               the TIN;
//   FullExtent  the largest power-of-two scale at which the whole TIN fits;
//   StrokeAll   the same picture by stroking every edge of every triangle
//               (the TIN's own drawing), the reference of FullExtent;
//   QtStrokeAll stroking every edge through Qt's own line drawing, for
//               comparison with the window's image painter.
// Before timing, the full-extent picture is checked to be the one stroking
// every edge gives; a difference ends the benchmark with an error.
//
// TIN files go to $QV_BENCH_DIR (default: the system's temporary folder) and
// are kept between runs (the 10-million one takes 1.1 GB of disk and about
// 3 GB of memory once read).
#include "platform/BufferPainter.h"
#include "qt/QtPainter.h"
#include "shell/QuorvaneDoc.h"
#include "shell/QuorvaneView.h"
#include "tin/TIN.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kClientW = 800, kClientH = 600;
constexpr double kSpacing = 1.5; // ground units between grid points

std::string DataDir()
{
    const char* env = std::getenv("QV_BENCH_DIR");
    std::filesystem::path dir = env && *env ? env : std::filesystem::temp_directory_path() / "qv_bench_tinview";
    std::filesystem::create_directories(dir);
    return dir.string();
}

// A TIN file of about n triangles: a square jittered grid, two triangles a
// cell, UTM-sized coordinates.
std::string TinFile(std::int64_t n)
{
    const int side = int(std::sqrt(double(n) / 2.0));
    const std::int64_t tris = 2 * std::int64_t(side) * side;
    const std::string path = DataDir() + "/grid_" + std::to_string(n) + ".tin";
    if (std::filesystem::exists(path) && std::filesystem::file_size(path) == 4u + 108u * std::uintmax_t(tris))
        return path;
    std::mt19937_64 rng(4242);
    std::uniform_real_distribution<double> jitter(-kSpacing / 3.0, kSpacing / 3.0);
    const double x0 = 512000.0, y0 = 4231000.0;
    // Two rows of jittered points at a time.
    auto row = [&](int j, std::vector<double>& xy) {
        xy.resize(2 * std::size_t(side + 1));
        std::mt19937_64 r(std::uint64_t(j) * 7919u + 17u);
        for (int i = 0; i <= side; ++i) {
            const bool inner = i > 0 && j > 0 && i < side && j < side;
            xy[2 * std::size_t(i)] = x0 + i * kSpacing + (inner ? jitter(r) : 0.0);
            xy[2 * std::size_t(i) + 1] = y0 + j * kSpacing + (inner ? jitter(r) : 0.0);
        }
    };
    std::FILE* fp = std::fopen(path.c_str(), "wb");
    if (!fp)
        std::abort();
    const auto count = static_cast<std::int32_t>(tris);
    std::fwrite(&count, 4, 1, fp);
    std::vector<double> lower, upper;
    std::vector<TinPoint> buf;
    row(0, lower);
    for (int j = 0; j < side; ++j) {
        row(j + 1, upper);
        buf.clear();
        auto P = [&](int i, int jj) {
            const std::vector<double>& xy = jj == j ? lower : upper;
            return TinPoint{jj * (side + 1) + i, xy[2 * std::size_t(i)], xy[2 * std::size_t(i) + 1], 100.0 + (i + jj) % 17, 1.0};
        };
        for (int i = 0; i < side; ++i) {
            buf.push_back(P(i, j)), buf.push_back(P(i + 1, j)), buf.push_back(P(i + 1, j + 1));
            buf.push_back(P(i, j)), buf.push_back(P(i + 1, j + 1)), buf.push_back(P(i, j + 1));
        }
        std::fwrite(buf.data(), sizeof(TinPoint), buf.size(), fp);
        lower.swap(upper);
    }
    std::fclose(fp);
    (void)rng;
    return path;
}

// The documents, read once per process.
qv::CQuorvaneDoc& Doc(std::int64_t n)
{
    static std::map<std::int64_t, std::unique_ptr<qv::CQuorvaneDoc>> docs;
    auto& doc = docs[n];
    if (!doc) {
        doc = std::make_unique<qv::CQuorvaneDoc>();
        if (!doc->OnOpenDocument(TinFile(n)))
            std::abort();
    }
    return *doc;
}

void EnsureApp()
{
    static int argc = 1;
    static char arg0[] = "bench_tinview";
    static char* argv[] = {arg0, nullptr};
    static QGuiApplication* app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        return new QGuiApplication(argc, argv);
    }();
    (void)app;
}

// A painter over the image's pixels whose first pixel is drawing position at.
qv::CBufferPainter ImagePainter(QImage& image, qv::CDibPoint at = {})
{
    return qv::CBufferPainter(reinterpret_cast<std::uint32_t*>(image.bits()), image.width(), image.height(),
                              std::size_t(image.bytesPerLine() / 4), at.x, at.y);
}

// One repaint of the view's client area into the image.
void Repaint(qv::CQuorvaneView& view, QImage& image)
{
    image.fill(Qt::white);
    qv::CBufferPainter dc = ImagePainter(image, view.GetScrollPosition());
    view.OnDraw(dc);
}

double FullExtentScale(const CTin& tin)
{
    double s = 1.0;
    while ((tin.m_dMaxX - tin.m_dMinX) * s > kClientW || (tin.m_dMaxY - tin.m_dMinY) * s > kClientH)
        s /= 2.0;
    return s;
}

void BM_OneToOne(benchmark::State& state)
{
    EnsureApp();
    qv::CQuorvaneDoc& doc = Doc(state.range(0));
    qv::CQuorvaneView view(doc);
    view.SetClientSize(qv::CDibSize{kClientW, kClientH});
    view.OnInitialUpdate();
    const qv::CDibSize total = view.GetTotalSize();
    view.ScrollToPosition(qv::CDibPoint{(total.cx - kClientW) / 2, (total.cy - kClientH) / 2});
    QImage image(kClientW, kClientH, QImage::Format_RGB32);
    for (auto _ : state)
        Repaint(view, image);
    state.counters["triangles_in_view"] = double(view.LastDrawStats().nTriangles);
    state.counters["lines"] = double(view.LastDrawStats().nLines);
}

void BM_FullExtent(benchmark::State& state)
{
    EnsureApp();
    qv::CQuorvaneDoc& doc = Doc(state.range(0));
    qv::CQuorvaneView view(doc);
    view.m_dScale = FullExtentScale(*doc.GetTin());
    view.SetClientSize(qv::CDibSize{kClientW, kClientH});
    view.OnInitialUpdate();
    QImage image(kClientW, kClientH, QImage::Format_RGB32), reference(kClientW, kClientH, QImage::Format_RGB32);
    Repaint(view, image);
    reference.fill(Qt::white);
    {
        qv::CBufferPainter dc = ImagePainter(reference);
        doc.GetTin()->DrawTin(&dc, view.m_dScale, qv::PaintPen{qv::PaintRgb(255, 0, 0), 1});
    }
    if (image != reference) {
        state.SkipWithError("the full-extent picture differs from stroking every edge");
        return;
    }
    for (auto _ : state)
        Repaint(view, image);
    state.counters["scale"] = view.m_dScale;
    state.counters["lines"] = double(view.LastDrawStats().nLines);
}

// Every edge of every triangle stroked at full extent, through the window's
// image painter or through Qt's own line drawing.
template <bool bQt>
void StrokeAll(benchmark::State& state)
{
    EnsureApp();
    qv::CQuorvaneDoc& doc = Doc(state.range(0));
    const double scale = FullExtentScale(*doc.GetTin());
    const qv::PaintPen red{qv::PaintRgb(255, 0, 0), 1};
    QImage image(kClientW, kClientH, QImage::Format_RGB32);
    for (auto _ : state) {
        image.fill(Qt::white);
        if constexpr (bQt) {
            QPainter painter(&image);
            qv::CQtPainter dc(painter);
            doc.GetTin()->DrawTin(&dc, scale, red);
        } else {
            qv::CBufferPainter dc = ImagePainter(image);
            doc.GetTin()->DrawTin(&dc, scale, red);
        }
    }
    state.counters["lines"] = 3.0 * doc.GetTriangleCount();
}

void BM_StrokeAll(benchmark::State& state) { StrokeAll<false>(state); }
void BM_QtStrokeAll(benchmark::State& state) { StrokeAll<true>(state); }

} // namespace

BENCHMARK(BM_OneToOne)->Arg(1000000)->Arg(10000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullExtent)->Arg(1000000)->Arg(10000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StrokeAll)->Arg(1000000)->Arg(10000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QtStrokeAll)->Arg(1000000)->Arg(10000000)->Unit(benchmark::kMillisecond);
