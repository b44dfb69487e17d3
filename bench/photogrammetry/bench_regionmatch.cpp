// Region matching at working size, beside OpenCV's matchTemplate
// (TM_CCOEFF_NORMED with the region as mask, one thread) on the same
// rectangles:
// - Region Area: the region loop over a 2,000 x 2,000 pair of about 2,000
//   textured rectangles, ellipses and L-shapes, each shifted by its own
//   disparity, searched over 111 x 3 shifts, and its disparity raster;
// - Multi-Scale: the level loop over a 2,000 x 2,000 tiling of about 2,000
//   regions with blobs; its peer searches the level-0 rectangles only.

#include "photogrammetry/StereoPair.h"

#include "BenchScratch.h"
#include "TestBed.h"
#include "geometry/GeomPolygon.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Side in pixels of every square raster in this file; the region pair, the photos, the label
// raster and the peer's clipping all assume it.
constexpr int kSide = 2000;
// Column half-range of the search: shifts run from -55 to +55, so 2 x 55 + 1 = 111 columns are
// tried.
constexpr int kRange = 55;
// Row half-range of the search, so 2 x 1 + 1 = 3 rows are tried; Reset writes it into the right
// photo.
constexpr int kHalfHeight = 1;
// Start offset for both loops; the peer negates it (d = 10) and centres its search at the centroid
// column minus 10.
constexpr int kOffset = -10;

// The copy takes px.size() bytes into band 0, so px must hold one byte for each of the kSide x
// kSide pixels.
std::unique_ptr<CAerialPhoto> Photo(const std::vector<std::uint8_t>& px)
{
    auto p = std::make_unique<CAerialPhoto>();
    LanHeader h;
    h.SetLanMagic();
    h.NBANDS = 1;
    h.ICOLS = h.IROWS = kSide;
    p->m_image.CreateFromHeader(&h, true);
    std::memcpy(p->m_image.GetBands()[0], px.data(), px.size());
    return p;
}

// A region pair with its photos, its vectorised left regions and the
// rectangle and polygon the region loop searches for each region.
struct CRegionBed {
    qvtest::CRegionPair pair;
    std::unique_ptr<CAerialPhoto> pl, pr;
    std::unique_ptr<CGeomPolygon> set;
    int nRegions = 0;

    // The tiled bed adds 200 blobs and the shapes bed none; the same seed gives the same pair on
    // every run.
    explicit CRegionBed(bool bTiled)
    {
        qvtest::CRegionPairOptions o;
        o.m_nCols = o.m_nRows = kSide;
        o.m_nCell = 44;
        o.m_nMinSize = 12;
        o.m_nMaxSize = 36;
        o.m_bTiled = bTiled;
        o.m_nBlobs = bTiled ? 200 : 0;
        o.m_nSeed = 11;
        pair = qvtest::MakeRegionPair(o);
        pl = Photo(pair.m_vLeft);
        pr = Photo(pair.m_vRight);
        // The labels are 32-bit, which is why the copy below moves m_vLabels.size() x 4 bytes into
        // a LAN_I32 band.
        auto* img = new CErdasImage();
        LanHeader h;
        h.SetLanMagic();
        h.IPACK = LAN_I32;
        h.NBANDS = 1;
        h.ICOLS = h.IROWS = kSide;
        img->CreateFromHeader(&h, false);
        std::memcpy(img->GetBands()[0], pair.m_vLabels.data(), pair.m_vLabels.size() * sizeof(std::int32_t));
        set = std::make_unique<CGeomPolygon>(img);
        // Topology, shape measures, extent and the scan index are built once here, so the timed
        // loops and the peer all reuse them.
        set->BuildTopology();
        set->ComputeShapeMeasures();
        set->ComputeExtent();
        set->BuildScanIndex(true);
        nRegions = set->m_nPolygons;
    }

    // A fresh copy of the region set held by the stereo pair, every region unmatched.
    void Reset(CStereoPair& sp) const
    {
        // The set is lent only on the first call; later calls find it already held and keep it.
        if (!sp.m_pLeftRegions) {
            // The set is shared: the pair must not free it.
            sp.m_pLeftRegions.reset(set.get());
        }
        // The loops write match state, matched point and match parameters into the shared
        // polygons, so every iteration starts again from unmatched with identity parameters.
        for (int i = 0; i < set->m_nPolygons; ++i) {
            RegionPolygon& r = set->m_pPolygons[std::size_t(i)];
            r.m_nMatchState = 0;
            r.m_ptMatched = CPoint2D();
            const double id[8] = {0, 1, 0, 1, 0, 0, 0, 1};
            std::copy(id, id + 8, r.m_dMatchParams);
        }
        // Arc flags are cleared too, so no run inherits arc marks from the run before it.
        for (TopoArc& a : set->m_arcs)
            a.m_bFlag = 0;
        sp.m_vecPairs.clear();
        sp.m_pGroundPts.reset();
        sp.m_pDispImage.reset();
        // Threshold, range and half-height are set again on every call, so each iteration sees the
        // same settings; 0.2 is also the peer's acceptance level.
        sp.m_bMultiScale = false;
        sp.m_dMatchThresh = 0.2;
        sp.m_nSearchRange = kRange;
        sp.m_pRightPhoto->m_nSearchHalfHeight = kHalfHeight;
    }
};

// Built on first use and then kept, so the loop benchmark and its peer match exactly the same
// pair.
const CRegionBed& ShapesBed()
{
    static const CRegionBed bed(false);
    return bed;
}

const CRegionBed& TiledBed()
{
    static const CRegionBed bed(true);
    return bed;
}

// The region loop over a bed, counting matches and correct ones.
void RunRegionLoop(benchmark::State& state, const CRegionBed& bed, bool bLevels)
{
    qvbench::CScratchFolder work("qv_bench_region");
    CStereoPair sp;
    sp.SetPhotos(bed.pl.get(), bed.pr.get());
    sp.m_strLeftImage = "bench.lan";
    int nMatched = 0;
    for (auto _ : state) {
        bed.Reset(sp);
        if (bLevels) {
            // A return other than 1 is a failure; the run is marked skipped, but its counters are
            // still filled.
            if (sp.MatchScaleLevels(kOffset) != 1)
                state.SkipWithError("levels failed");
        } else {
            // The disparity raster is built inside the timed loop, so its cost counts toward the
            // area benchmark.
            nMatched = sp.MatchRegionsToArea(kOffset, 0.0, false, false, false, nullptr);
            sp.BuildRegionDisparityImage(sp.m_pLeftRegions.get(), &sp.m_pDispImage);
        }
    }
    int nRight = 0, nState = 0;
    // Only states of 4 or more count as matched; the check runs on the state the last iteration
    // left.
    for (int i = 0; i < bed.set->m_nPolygons; ++i) {
        const RegionPolygon& r = bed.set->m_pPolygons[std::size_t(i)];
        if (r.m_nMatchState < 4)
            continue;
        ++nState;
        const int lab = static_cast<int>(r.m_dwKey);
        // A match is correct only if it equals exactly the truncated centroid shifted left by the
        // label's true disparity; e.g. a centroid at (503.7, 212.2) with disparity 12 must match
        // (491, 212).
        nRight += r.m_ptMatched == CPoint2D(std::trunc(r.m_ptCentroid.x) - bed.pair.m_vDisparity[std::size_t(lab)],
                                            std::trunc(r.m_ptCentroid.y));
    }
    (void)sp.m_pLeftRegions.release();
    state.counters["regions"] = bed.nRegions;
    // The level loop has no return count, so its matched figure is the number of regions in state
    // 4 or above.
    state.counters["matched"] = bLevels ? nState : nMatched;
    state.counters["correct"] = nRight;
}

void BM_RegionArea(benchmark::State& state) { RunRegionLoop(state, ShapesBed(), false); }
BENCHMARK(BM_RegionArea)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_MultiScale(benchmark::State& state) { RunRegionLoop(state, TiledBed(), true); }
BENCHMARK(BM_MultiScale)->Unit(benchmark::kMillisecond)->Iterations(3);

// The rectangles of the region loop (its own formulas, margins 100, the
// offset's disparity), each searched by masked matchTemplate, best taken.
void RunPeer(benchmark::State& state, const CRegionBed& bed)
{
    // One thread, so the peer's times compare with the single-threaded loops.
    cv::setNumThreads(1);
    // The Mats wrap the bed's buffers without copying, and nothing writes through them.
    const cv::Mat ml(kSide, kSide, CV_8U, const_cast<std::uint8_t*>(bed.pair.m_vLeft.data()));
    const cv::Mat mr(kSide, kSide, CV_8U, const_cast<std::uint8_t*>(bed.pair.m_vRight.data()));
    struct Job {
        cv::Rect tmpl, area;
        cv::Mat mask;
    };
    std::vector<Job> jobs;
    ScanPolygon poly;
    const double d = -kOffset;
    for (int i = 0; i < bed.set->m_nPolygons; ++i) {
        const RegionPolygon& r = bed.set->m_pPolygons[std::size_t(i)];
        // Regions whose scan polygon cannot be built are left out.
        if (CErdasImage::BuildScanPolygon(bed.set->m_pPolyScan[std::size_t(i)], &poly) != 1)
            continue;
        // Regions that span the full width and touch the top or bottom edge are left out.
        if (poly.m_dMinX == 0.0 && poly.m_dMaxX == kSide && (poly.m_dMinY == 0.0 || poly.m_dMaxY >= kSide - 1))
            continue;
        // Clipping keeps 100 columns clear on each side, as the region loop's margins do.
        if (poly.m_dMinX < 100 || poly.m_dMaxX > kSide - 100)
            poly.ClipX(100, kSide - 100);
        // A region that clipping empties, or whose centroid falls outside the clipped columns, is
        // dropped.
        if (poly.m_nPixels < 1 || r.m_ptCentroid.x < poly.m_dMinX || r.m_ptCentroid.x > poly.m_dMaxX)
            continue;
        // The width uses the maximum x as it stands and the height adds one, so rows are counted
        // inclusively.
        const int x0 = int(poly.m_dMinX), y0 = int(poly.m_dMinY), w = int(poly.m_dMaxX) - x0, h = int(poly.m_dMaxY) - y0 + 1;
        const int lx = int(r.m_ptCentroid.x), ly = int(r.m_ptCentroid.y);
        const int rx = lx - int(d);
        // With lx = 500, d = 10 and a region far from the edges, rx = 490 and the search runs from
        // 435 to 545; near an edge the 55 shrinks.
        const int left = rx - std::min(kRange, int(poly.m_dMinX - d)), right = rx + std::min(kRange, kSide - int(poly.m_dMaxX - d));
        const int top = ly - std::min(kHalfHeight, y0), bottom = ly + std::min(kHalfHeight, kSide - int(poly.m_dMaxY));
        // These are shifts from the template origin, clamped so the area stays inside the raster;
        // the example gives -65 to 45, that is 111 shifts.
        const int dx0 = std::max(left - lx, -x0), dx1 = std::min(right - lx, kSide - w - x0);
        const int dy0 = std::max(top - ly, -y0), dy1 = std::min(bottom - ly, kSide - h - y0);
        if (dx0 > dx1 || dy0 > dy1)
            continue;
        // The area is the template plus the shift span, so matchTemplate returns one score for
        // each allowed shift.
        Job j;
        j.tmpl = cv::Rect(x0, y0, w, h);
        j.area = cv::Rect(x0 + dx0, y0 + dy0, w + dx1 - dx0, h + dy1 - dy0);
        j.mask = cv::Mat::zeros(h, w, CV_8U);
        // Spans store x values in pairs, each a half-open run of pixels on row m_dY, which sets
        // the mask to 1.
        for (int k = 0; k < poly.m_nLines; ++k) {
            const ScanSpan& s = poly.m_pSpans[std::size_t(k)];
            for (int q = 0; q + 1 < s.m_nCount; q += 2)
                for (int c = int(s.m_pXs[std::size_t(q)]); c < int(s.m_pXs[std::size_t(q + 1)]); ++c)
                    j.mask.at<std::uint8_t>(int(s.m_dY) - y0, c - x0) = 1;
        }
        jobs.push_back(std::move(j));
    }
    cv::Mat res;
    int nAccepted = 0;
    // Building the jobs happens before this loop, so only the matching is timed.
    for (auto _ : state) {
        nAccepted = 0;
        for (const Job& j : jobs) {
            cv::matchTemplate(mr(j.area), ml(j.tmpl), res, cv::TM_CCOEFF_NORMED, j.mask);
            double best = 0.0;
            cv::minMaxLoc(res, nullptr, &best);
            // The best normalised score over all shifts must exceed 0.2, the same threshold Reset
            // gives the region loop.
            nAccepted += best > 0.2;
        }
    }
    // The jobs surviving the filters above, which can be fewer than the bed's region count.
    state.counters["regions"] = double(jobs.size());
    state.counters["matched"] = nAccepted;
}

void BM_RegionAreaPeer(benchmark::State& state) { RunPeer(state, ShapesBed()); }
BENCHMARK(BM_RegionAreaPeer)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_MultiScaleLevel0Peer(benchmark::State& state) { RunPeer(state, TiledBed()); }
BENCHMARK(BM_MultiScaleLevel0Peer)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
