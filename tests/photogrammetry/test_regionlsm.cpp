// Region least-squares matching: a known affine mapping and radiometry
// recovered in the three sample modes and in the column-only model (OpenCV's
// ECC alignment reported beside), the design's columns, the failures and
// bounds, the sample lists, and the carrying of matches to outline arcs.
#include "photogrammetry/StereoPair.h"

#include "QvTestSupport.h"
#include "SmoothTexture.h"
#include "WindowTestSupport.h"
#include "geometry/GeomPolygon.h"
#include "platform/Interaction.h"
#include "platform/ScriptedInteraction.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/video/tracking.hpp>

#include <array>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <string>

using namespace qvtest;

namespace {

constexpr int kCols = 200, kRows = 160;

// A label raster: 0 background, 1 inside the ellipse about (100, 80) with
// half axes 36 and 26, and (optionally) 2 in the rectangle columns 20..39,
// rows 20..49.
CErdasImage* LabelImage(bool bRectangle)
{
    auto* img = new CErdasImage;
    LanHeader h;
    h.SetLanMagic();
    h.IPACK = LAN_U8;
    h.NBANDS = 1;
    h.ICOLS = kCols;
    h.IROWS = kRows;
    img->CreateFromHeader(&h, true);
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kCols; ++c) {
            const double x = (c + 0.5 - 100.0) / 36.0, y = (r + 0.5 - 80.0) / 26.0;
            double v = x * x + y * y <= 1.0 ? 1.0 : 0.0;
            if (bRectangle && c >= 20 && c < 40 && r >= 20 && r < 50)
                v = 2.0;
            img->SetPixel(0, r, c, v);
        }
    return img;
}

// The region set of the label raster, measured, with its scan tables.
CRegionSetPtr RegionSet(bool bRectangle = false)
{
    CRegionSetPtr set(new CGeomPolygon(LabelImage(bRectangle)));
    EXPECT_EQ(set->BuildTopology(), 1);
    set->ComputeShapeMeasures();
    EXPECT_EQ(set->BuildScanIndex(false), 1);
    return set;
}

RegionPolygon* RegionOfKey(CGeomPolygon& set, std::uint32_t key)
{
    for (int i = 0; i < set.m_nPolygons; ++i)
        if (set.m_pPolygons[std::size_t(i)].m_dwKey == key)
            return &set.m_pPolygons[std::size_t(i)];
    return nullptr;
}

// The truth of a right image: right position (sx + a0 + a1 dx + a2 dy, sy
// + b0 + b1 dx + b2 dy) of the left point at offsets (dx, dy) from the
// truncated centroid (cx, cy), the start (sx, sy) = (cx + 12, cy); the
// left grey = gain x right grey + shift (what T1 and T0 recover).
struct CTruth {
    double a[3], b[3];
    double gain = 1.1, shift = -5.0;
};

CBytes RightImage(const CSmoothTexture& tex, const CTruth& t, double cx, double cy)
{
    const double sx = cx + 12.0, sy = cy;
    const double det = t.a[1] * t.b[2] - t.a[2] * t.b[1];
    return tex.Render(kCols, kRows, [&](double X, double Y) {
        const double p = X - sx - t.a[0], q = Y - sy - t.b[0];
        const double dx = (t.b[2] * p - t.a[2] * q) / det, dy = (-t.b[1] * p + t.a[1] * q) / det;
        return (tex(cx + dx, cy + dy) - t.shift) / t.gain;
    });
}

// A texture of long waves (14 to 40 pixels), which bilinear resampling
// hardly attenuates, so that the fitted gain is the image's; the ellipse's
// truncated centroid (cx, cy).
struct CRegionBed {
    CSmoothTexture tex{41, 40.0, 210.0, 14.0, 40.0};
    CBytes left = tex.Render(kCols, kRows);
    CRegionSetPtr set = RegionSet();
    RegionPolygon* region = RegionOfKey(*set, 1);
    double cx = region ? std::trunc(region->m_ptCentroid.x) : 0.0;
    double cy = region ? std::trunc(region->m_ptCentroid.y) : 0.0;
};

// OpenCV's ECC alignment (affine) of the left rectangle x0..x1, y0..y1 to
// the right image from the start's translation; its errors of shift (at the
// centroid) and of the linear terms against the truth.
void ReportEcc(const CBytes& left, const CBytes& right, const CTruth& t, double cx, double cy, int x0, int y0, int x1,
               int y1, const char* what)
{
    cv::Mat L(left.rows, left.cols, CV_8U, const_cast<std::uint8_t*>(left.px.data()));
    cv::Mat R(right.rows, right.cols, CV_8U, const_cast<std::uint8_t*>(right.px.data()));
    const cv::Mat tmpl = L(cv::Rect(x0, y0, x1 - x0 + 1, y1 - y0 + 1)).clone();
    cv::Mat warp = (cv::Mat_<float>(2, 3) << 1, 0, float(x0 + 12), 0, 1, float(y0));
    try {
        cv::findTransformECC(tmpl, R, warp, cv::MOTION_AFFINE,
                             cv::TermCriteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 200, 1e-8),
                             cv::noArray(), 1);
    } catch (const cv::Exception& e) {
        std::cout << "[ report ] " << what << ": OpenCV findTransformECC failed: " << e.what() << "\n";
        return;
    }
    auto W = [&](int i, int j) { return double(warp.at<float>(i, j)); };
    // The centroid's template position and where the warp sends it.
    const double u = cx - x0, v = cy - y0;
    const double ex = W(0, 0) * u + W(0, 1) * v + W(0, 2) - (cx + 12.0 + t.a[0]);
    const double ey = W(1, 0) * u + W(1, 1) * v + W(1, 2) - (cy + t.b[0]);
    const double el = std::max({std::fabs(W(0, 0) - t.a[1]), std::fabs(W(0, 1) - t.a[2]),
                                std::fabs(W(1, 0) - t.b[1]), std::fabs(W(1, 1) - t.b[2])});
    std::cout << "[ report ] " << what << ": OpenCV findTransformECC on the " << (x1 - x0 + 1) << " x "
              << (y1 - y0 + 1) << " rectangle: shift error (" << ex << ", " << ey << ") px, linear terms within " << el
              << "\n";
}

// The concatenated debug trace.
std::string TraceOf(qv::CScriptedUiGuard& g)
{
    std::string s;
    for (const auto& e : g->EventsOf("trace"))
        s += e.text;
    return s;
}

} // namespace

// A right image made from the left by scale 1.05, shear 0.03 and shift
// (12.3, 0.4) about the region's centroid, gain 1.1 and shift -5: the three
// sample modes recover the shift within 0.05 px, the affine terms within
// 0.005 and the radiometry within 1 %; the column-only model, on a right
// image whose rows are unchanged, recovers a0, a1, a2 and leaves T5..T7 (and
// with them the start's row, unless T5 was set) as they were.
TEST(RegionLsm, RecoversAKnownAffineAndRadiometry)
{
    const CRegionBed bed;
    ASSERT_NE(bed.region, nullptr);
    const RegionPolygon* region = bed.region;
    const double cx = bed.cx, cy = bed.cy;
    ASSERT_NEAR(cx, 100.0, 1.0);
    const CTruth affine{{0.3, 1.05, 0.03}, {0.4, 0.0, 1.05}};
    const CTruth columns{{0.3, 1.05, 0.03}, {0.0, 0.0, 1.0}};
    const CBytes rightAffine = RightImage(bed.tex, affine, cx, cy);
    const CBytes rightColumns = RightImage(bed.tex, columns, cx, cy);
    struct Case {
        const char* what;
        int mode;
        bool bColumnOnly;
        double T5;   // on entry
    };
    const Case cases[] = {
        {"mode 1 (outline vertices)", 1, false, 0.0}, {"mode 2 (scan polygon)", 2, false, 0.0},
        {"mode 3 (extent grid)", 3, false, 0.0},       {"column-only, mode 2", 2, true, 0.0},
        {"column-only, mode 3, T5 set", 3, true, 0.7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CTruth& t = c.bColumnOnly ? columns : affine;
        CPairOf pp(bed.left, c.bColumnOnly ? rightColumns : rightAffine);
        CStereoPair& sp = pp.pair;
        sp.m_pLeftRegions = RegionSet();
        RegionPolygon* r = RegionOfKey(*sp.m_pLeftRegions, 1);
        double T[8] = {0.0, 1.0, 0.0, 1.0, 0.0, c.T5, 0.0, 1.0};
        CPoint2D start(cx + 12.0, cy);
        const double score = sp.MatchRegionLSM(r, &start, T, c.mode, c.bColumnOnly, nullptr);
        EXPECT_EQ(score, 1.0);
        // The right grey times T1 plus T0 gives the left grey.
        // Radiometry: the gain, and the grey value it gives at the middle
        // of the texture's range (the shift alone trades against the gain).
        EXPECT_NEAR(T[1], t.gain, 0.01 * t.gain);
        const double mid = (125.0 - t.shift) / t.gain;
        EXPECT_NEAR(T[1] * mid + T[0], 125.0, 1.25);
        EXPECT_NEAR(T[2], t.a[0], 0.05);
        EXPECT_NEAR(T[3], t.a[1], 0.005);
        EXPECT_NEAR(T[4], t.a[2], 0.005);
        EXPECT_NEAR(start.x, cx + 12.0 + T[2], 1e-9);
        if (c.bColumnOnly) {
            EXPECT_EQ(T[5], c.T5);
            EXPECT_EQ(T[6], 0.0);
            EXPECT_EQ(T[7], 1.0);
            EXPECT_EQ(start.y, cy + c.T5);
        } else {
            EXPECT_NEAR(T[5], t.b[0], 0.05);
            EXPECT_NEAR(T[6], t.b[1], 0.005);
            EXPECT_NEAR(T[7], t.b[2], 0.005);
            EXPECT_NEAR(start.y, cy + T[5], 1e-9);
        }
        std::cout << "[ report ] " << c.what << ": shift error (" << T[2] - t.a[0] << ", "
                  << (c.bColumnOnly ? 0.0 : T[5] - t.b[0]) << ") px, gain " << T[1] / t.gain << " of the truth, shift " << T[0] << "\n";
    }
    const int x0 = int(region->m_rcExtent.m_dX0), y0 = int(region->m_rcExtent.m_dY0);
    const int x1 = int(region->m_rcExtent.m_dX1) - 1, y1 = int(region->m_rcExtent.m_dY1) - 1;
    ReportEcc(bed.left, rightAffine, affine, cx, cy, x0, y0, x1, y1, "affine");
    ReportEcc(bed.left, rightColumns, columns, cx, cy, x0, y0, x1, y1, "rows unchanged");
}

namespace {

// Bilinear value and central-difference gradients (halved) of a byte raster
// at (x, y), well inside.
void Sample(const CBytes& b, double x, double y, double* f, double* gx, double* gy)
{
    auto bil = [&](double X, double Y) {
        const int c = int(std::floor(X)), r = int(std::floor(Y));
        const double fx = X - c, fy = Y - r;
        return (1 - fx) * (1 - fy) * b.at(c, r) + fx * (1 - fy) * b.at(c + 1, r) + (1 - fx) * fy * b.at(c, r + 1)
               + fx * fy * b.at(c + 1, r + 1);
    };
    *f = bil(x, y);
    *gx = (bil(x + 1, y) - bil(x - 1, y)) / 2;
    *gy = (bil(x, y + 1) - bil(x, y - 1)) / 2;
}

// T after one solve of the eight-parameter match over the samples, its
// affine columns using the transformed offsets u, v (or the offsets dx, dy).
std::array<double, 8> OneSolve(const CBytes& left, const CBytes& right, const std::vector<CPoint2D>& samples,
                               double cx, double cy, const CPoint2D& start, const double T[8], bool bTransformed)
{
    long double N[8][9] = {};
    for (const CPoint2D& s : samples) {
        const double dx = std::trunc(s.x) - cx, dy = std::trunc(s.y) - cy;
        const double u = T[2] + T[3] * dx + T[4] * dy, v = T[5] + T[6] * dx + T[7] * dy;
        double f, gx, gy;
        Sample(right, start.x + u, start.y + v, &f, &gx, &gy);
        f = T[1] * f + T[0];
        gx *= T[1];
        gy *= T[1];
        const double ou = bTransformed ? u : dx, ov = bTransformed ? v : dy;
        const double a[8] = {1, f, gx, ou * gx, ov * gx, gy, ou * gy, ov * gy};
        const double l = left.at(int(s.x), int(s.y)) - f;
        for (int i = 0; i < 8; ++i) {
            for (int j = 0; j < 8; ++j)
                N[i][j] += (long double)a[i] * a[j];
            N[i][8] += (long double)a[i] * l;
        }
    }
    for (int i = 0; i < 8; ++i) {
        int p = i;
        for (int k = i + 1; k < 8; ++k)
            if (std::fabs((double)N[k][i]) > std::fabs((double)N[p][i]))
                p = k;
        std::swap(N[i], N[p]);
        for (int k = 0; k < 8; ++k)
            if (k != i) {
                const long double m = N[k][i] / N[i][i];
                for (int j = i; j < 9; ++j)
                    N[k][j] -= m * N[i][j];
            }
    }
    std::array<double, 8> out;
    for (int i = 0; i < 8; ++i)
        out[std::size_t(i)] = T[i] + double(N[i][8] / N[i][i]);
    return out;
}

} // namespace

// The design's columns: the affine terms use the transformed offsets u, v
// (the first traced shift after one solve is that of such a design, not of
// one with the offsets dx, dy), and the gain column the corrected grey value
// (with the geometry right and the radiometry off, one solve settles it at
// the gain such a column gives, not the true one).
TEST(RegionLsm, DesignColumns)
{
    const CRegionBed bed;
    ASSERT_NE(bed.region, nullptr);
    const double cx = bed.cx, cy = bed.cy;
    const CTruth truth{{0.3, 1.05, 0.03}, {0.4, 0.0, 1.05}};
    const CBytes right = RightImage(bed.tex, truth, cx, cy);
    {
        CPairOf pp(bed.left, right);
        CStereoPair& sp = pp.pair;
        sp.m_pLeftRegions = RegionSet();
        RegionPolygon* r = RegionOfKey(*sp.m_pLeftRegions, 1);
        std::vector<CPoint2D> samples;
        ASSERT_EQ(sp.RegionSamples(*r, 3, nullptr, &samples), 1);
        double T[8] = {4.5, 0.91, 1.5, 1.0, 0.0, 0.0, 0.0, 1.0};
        const CPoint2D start0(cx + 12.0, cy);
        const auto withU = OneSolve(bed.left, right, samples, cx, cy, start0, T, true);
        const auto withD = OneSolve(bed.left, right, samples, cx, cy, start0, T, false);
        ASSERT_GT(std::fabs(withU[2] - withD[2]), 0.05);
        qv::CScriptedUiGuard g;
        qv::EnableTrace(true);
        CPoint2D start = start0;
        sp.MatchRegionLSM(r, &start, T, 3, false, nullptr);
        qv::EnableTrace(false);
        const std::string trace = TraceOf(g);
        const std::string head = "\nRegion ID: " + std::to_string(r->m_nId) + "\n";
        ASSERT_EQ(trace.rfind(head, 0), 0u) << trace;
        const double traced = std::strtod(trace.c_str() + head.size(), nullptr);
        EXPECT_NEAR(traced, withU[2], 2e-3);
    }
    {
        // Geometry right (start on the truth), gain 1.3 and shift 10 instead
        // of 1.1 and -5.
        CTruth same{{0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}};
        const CBytes rightSame = RightImage(bed.tex, same, cx, cy);
        CPairOf pp(bed.left, rightSame);
        CStereoPair& sp = pp.pair;
        sp.m_pLeftRegions = RegionSet();
        RegionPolygon* r = RegionOfKey(*sp.m_pLeftRegions, 1);
        double T[8] = {10.0, 1.3, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0};
        CPoint2D start(cx + 12.0, cy);
        EXPECT_EQ(sp.MatchRegionLSM(r, &start, T, 2, false, nullptr), 1.0);
        // l = 1.1 R - 5 - (1.3 R + 10) fitted as c0 + c1 (1.3 R + 10): c1 =
        // 1.1 / 1.3 - 1, added to the gain; a column of R would give 1.1.
        EXPECT_NEAR(T[1], 1.3 + 1.1 / 1.3 - 1.0, 0.003);
        EXPECT_GT(std::fabs(T[1] - 1.1), 0.04);
    }
}

// Failures and bounds: a region without texture returns -1.0 with the start
// and T unchanged; a start at the right raster's width (or below 0) is
// outside (-1.0 before any work), width - 0.5 inside; fewer samples than
// parameters return 0.0 with nothing changed.
TEST(RegionLsm, FailuresAndBounds)
{
    const CRegionBed bed;
    CBytes flat = bed.left;
    std::fill(flat.px.begin(), flat.px.end(), 77);
    struct Case {
        const char* what;
        bool bFlat;
        int mode;
        double sx, sy;
        double want;     // NaN: any result other than the outside one
        bool bTraced;    // the match got as far as its trace
    };
    const double any = std::nan("");
    const Case cases[] = {
        {"flat region", true, 3, 112, 80, -1.0, true},
        {"start at the width", false, 3, kCols, 80, -1.0, false},
        {"start at width - 0.5", false, 3, kCols - 0.5, 80, any, true},
        {"start at the height", false, 3, 100, kRows, -1.0, false},
        {"start left of 0", false, 3, -0.01, 80, -1.0, false},
        {"an unknown mode", false, 4, 112, 80, 0.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CPairOf pp(c.bFlat ? flat : bed.left, c.bFlat ? flat : bed.left);
        CStereoPair& sp = pp.pair;
        sp.m_pLeftRegions = RegionSet();
        RegionPolygon* r = RegionOfKey(*sp.m_pLeftRegions, 1);
        double T[8] = {1.0, 1.0, 0.5, 1.0, 0.0, 0.25, 0.0, 1.0};
        const double T0[8] = {1.0, 1.0, 0.5, 1.0, 0.0, 0.25, 0.0, 1.0};
        CPoint2D start(c.sx, c.sy);
        qv::CScriptedUiGuard g;
        qv::EnableTrace(true);
        const double score = sp.MatchRegionLSM(r, &start, T, c.mode, false, nullptr);
        qv::EnableTrace(false);
        if (std::isnan(c.want)) {
            EXPECT_TRUE(c.bTraced);
        } else {
            EXPECT_EQ(score, c.want);
            EXPECT_EQ(start.x, c.sx);
            EXPECT_EQ(start.y, c.sy);
            for (int k = 0; k < 8; ++k)
                EXPECT_EQ(T[k], T0[k]) << k;
        }
        EXPECT_EQ(TraceOf(g).find("Region ID") != std::string::npos, c.bTraced);
    }
}

// The bounds of a solve's shift corrections: below 0.15 both converge,
// beyond 10 either diverges (10 itself does not); with the shifts checked
// too, a shift beyond 10 diverges.
TEST(RegionLsm, ShiftBounds)
{
    struct Case {
        double cu, cv, tu, tv;
        bool bShifts;
        int want;
    };
    const Case cases[] = {
        {0.149, 0.149, 3, 3, false, 1},   {0.15, 0.1, 3, 3, false, 0},     {0.1, -0.15, 3, 3, false, 0},
        {-0.149, 0.0, 3, 3, false, 1},    {10.0, 0.0, 3, 3, false, 0},     {-10.0, 10.0, 3, 3, false, 0},
        {10.01, 0.0, 3, 3, false, -1},    {0.0, -10.01, 3, 3, false, -1},  {0.5, 0.5, 10.5, 0, false, 0},
        {0.5, 0.5, 10.0, -10.0, true, 0}, {0.5, 0.5, 10.01, 0, true, -1},  {0.5, 0.5, 0, -10.01, true, -1},
        {0.1, 0.1, 50, 50, true, 1},      {std::nan(""), 0.0, 0, 0, false, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CStereoPair::RegionShiftStatus(c.cu, c.cv, c.tu, c.tv, c.bShifts), c.want)
            << c.cu << ", " << c.cv << ", shifts " << c.tu << ", " << c.tv << (c.bShifts ? " checked" : "");
}

// The sample lists: mode 3's grid from the region's extent (10.2 x 4.0
// gives 11 x 5), mode 1 needs 8 outline vertices, mode 2 releases the scan
// polygon it is given; the pixels of scan polygons and grids.
TEST(RegionLsm, SampleLists)
{
    CBytes b{20, 20, std::vector<std::uint8_t>(400, 9)};
    CPairOf pp(b, b);
    CStereoPair& sp = pp.pair;
    struct GridCase {
        double x0, y0, x1, y1, cx, cy;
        int w, h;
    };
    const GridCase grids[] = {
        {3.0, 7.0, 13.2, 11.0, 8.6, 9.2, 11, 5}, {0, 0, 0, 0, 5, 5, 1, 1}, {2, 2, 11.9, 5.99, 6, 4, 11, 5},
        {1, 1, 3, 3, 2.9, 2.9, 3, 3},
    };
    for (const GridCase& c : grids) {
        RegionPolygon r;
        r.m_rcExtent = DRect(c.x0, c.y0, c.x1, c.y1);
        r.m_ptCentroid = CPoint2D(c.cx, c.cy);
        std::vector<CPoint2D> got;
        ASSERT_EQ(sp.RegionSamples(r, 3, nullptr, &got), 1);
        ASSERT_EQ(got.size(), std::size_t(c.w * c.h)) << c.x1 - c.x0 << " x " << c.y1 - c.y0;
        EXPECT_EQ(got.front().x, std::trunc(c.cx) - c.w / 2);
        EXPECT_EQ(got.front().y, std::trunc(c.cy) - c.h / 2);
        EXPECT_EQ(got.back().x, std::trunc(c.cx) + c.w / 2);
        EXPECT_EQ(got.back().y, std::trunc(c.cy) + c.h / 2);
    }
    // Modes 1 and 2 on a region set: the ellipse has enough vertices; a
    // region of one pixel (4 vertices) has not.
    sp.m_pLeftRegions = RegionSet(true);
    RegionPolygon* ellipse = RegionOfKey(*sp.m_pLeftRegions, 1);
    std::vector<CPoint2D> got;
    EXPECT_EQ(sp.RegionSamples(*ellipse, 1, nullptr, &got), 1);
    EXPECT_GT(got.size(), 100u);
    RegionPolygon lone;
    lone.m_nId = 99;
    EXPECT_EQ(sp.RegionSamples(lone, 1, nullptr, &got), 0);
    EXPECT_TRUE(got.empty());
    std::unique_ptr<ScanPolygon> scan;
    ASSERT_EQ(sp.RegionSamples(*ellipse, 2, &scan, &got), 1);
    EXPECT_EQ(scan, nullptr);
    std::size_t nInside = 0;
    for (const CPoint2D& p : got) {
        const double x = (p.x + 0.5 - 100.0) / 36.0, y = (p.y + 0.5 - 80.0) / 26.0;
        nInside += x * x + y * y <= 1.0;
    }
    EXPECT_EQ(nInside, got.size());
    EXPECT_GT(got.size(), 2800u);   // pi 36 26 = 2940
    // A scan polygon of the caller's: used, then released.
    scan = std::make_unique<ScanPolygon>();
    ASSERT_EQ(CErdasImage::BuildScanPolygon({ScanLine{0, 5.0, {3.7, 8.2}}}, scan.get()), 1);
    ASSERT_EQ(sp.RegionSamples(*ellipse, 2, &scan, &got), 1);
    EXPECT_EQ(scan, nullptr);
    EXPECT_EQ(got.size(), 5u);

    struct ScanCase {
        const char* what;
        std::vector<ScanLine> lines;
        int result;
        std::vector<std::pair<double, double>> want;
    };
    const ScanCase scans[] = {
        {"3.7 .. 8.2", {ScanLine{0, 5.0, {3.7, 8.2}}}, 1, {{3, 5}, {4, 5}, {5, 5}, {6, 5}, {7, 5}}},
        {"two runs, row 4.7", {ScanLine{0, 4.7, {1, 3, 6.5, 8}}}, 1, {{1, 4}, {2, 4}, {6, 4}, {7, 4}}},
        {"negative crossings", {ScanLine{0, 2.0, {-2.5, 1.5}}}, 1, {{-2, 2}, {-1, 2}, {0, 2}}},
        {"two rows", {ScanLine{0, 1.0, {0, 2}}, ScanLine{0, 2.0, {1, 2}}}, 1, {{0, 1}, {1, 1}, {1, 2}}},
        {"an odd row", {ScanLine{0, 1.0, {0, 2}}, ScanLine{0, 2.0, {1, 2, 3}}}, -2, {}},
    };
    for (const ScanCase& c : scans) {
        SCOPED_TRACE(c.what);
        ScanPolygon poly;
        CErdasImage::BuildScanPolygon(c.lines, &poly);
        std::vector<CPoint2D> out = {CPoint2D(99, 99)};
        EXPECT_EQ(CStereoPair::ScanPolygonToPixels(&poly, &out), c.result);
        std::vector<std::pair<double, double>> pts;
        for (const CPoint2D& p : out)
            pts.emplace_back(p.x, p.y);
        EXPECT_EQ(pts, c.want);
    }
    std::vector<CPoint2D> grid;
    ASSERT_EQ(CStereoPair::GridToPixels(4, 2, 10, 20, &grid), 1);
    std::vector<std::pair<double, double>> pts;
    for (const CPoint2D& p : grid)
        pts.emplace_back(p.x, p.y);
    EXPECT_EQ(pts, (std::vector<std::pair<double, double>>{{8, 19}, {9, 19}, {10, 19}, {11, 19}, {8, 20}, {9, 20},
                                                           {10, 20}, {11, 20}}));
    EXPECT_EQ(CStereoPair::GridToPixels(0, 2, 10, 20, &grid), -1);
}

// Matches carried to outline arcs: the arcs of regions in match state 2 get
// their box, centre, mapped centre and flag (2 listed forwards, -2
// backwards); an arc shared by two such regions keeps the first region's
// mapping; arcs of other regions and ids outside the arc list are left alone.
TEST(RegionLsm, MarkMatchedOutlineArcs)
{
    CBytes b{kCols, kRows, std::vector<std::uint8_t>(std::size_t(kCols) * kRows, 9)};
    CPairOf pp(b, b);
    CStereoPair& sp = pp.pair;
    sp.m_pLeftRegions = RegionSet(true);
    CGeomPolygon& set = *sp.m_pLeftRegions;
    RegionPolygon* ellipse = RegionOfKey(set, 1);
    RegionPolygon* rect = RegionOfKey(set, 2);
    RegionPolygon* background = RegionOfKey(set, 0);
    ASSERT_TRUE(ellipse && rect && background);
    // The rectangle touches the background only; give it a neighbour in
    // match state 2 sharing arcs: the background itself.
    const double params[2][8] = {{0, 1, 3.0, 1.1, 0.02, -1.0, 0.01, 0.95}, {0, 1, -2.0, 0.9, 0.0, 4.0, 0.0, 1.0}};
    rect->m_nMatchState = 2;
    rect->m_ptMatched = CPoint2D(40.0, 30.0);
    std::copy(params[0], params[0] + 8, rect->m_dMatchParams);
    background->m_nMatchState = 2;
    background->m_ptMatched = CPoint2D(95.0, 85.0);
    std::copy(params[1], params[1] + 8, background->m_dMatchParams);
    ellipse->m_nMatchState = 4;
    rect->m_arcIds.push_back(int(set.m_arcs.size()) + 5);
    rect->m_arcIds.push_back(-(int(set.m_arcs.size()) + 5));
    ASSERT_EQ(sp.MarkMatchedOutlineArcs(), 1);
    // Which region reaches each arc first (regions in id order).
    const RegionPolygon* first[2] = {rect->m_nId < background->m_nId ? rect : background,
                                     rect->m_nId < background->m_nId ? background : rect};
    std::vector<const RegionPolygon*> owner(set.m_arcs.size(), nullptr);
    std::vector<int> sign(set.m_arcs.size(), 0);
    for (const RegionPolygon* reg : first)
        for (int a : reg->m_arcIds) {
            const std::size_t i = std::size_t(std::abs(a)) - 1;
            if (i < owner.size() && owner[i] == nullptr)
                owner[i] = reg, sign[i] = a > 0 ? 1 : -1;
        }
    int nShared = 0;
    for (std::size_t i = 0; i < set.m_arcs.size(); ++i) {
        const TopoArc& arc = set.m_arcs[i];
        SCOPED_TRACE(::testing::Message() << "arc " << i + 1);
        if (owner[i] == nullptr) {
            EXPECT_EQ(arc.m_bFlag, 0);
            continue;
        }
        const bool bShared = (arc.m_nLeft == rect->m_nId && arc.m_nRight == background->m_nId)
                             || (arc.m_nRight == rect->m_nId && arc.m_nLeft == background->m_nId);
        nShared += bShared;
        EXPECT_EQ(arc.m_bFlag, 2 * sign[i]);
        double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
        for (int k = 0; k < arc.PointCount(); ++k) {
            x0 = std::min(x0, arc.m_pts[std::size_t(2 * k)]);
            x1 = std::max(x1, arc.m_pts[std::size_t(2 * k)]);
            y0 = std::min(y0, arc.m_pts[std::size_t(2 * k + 1)]);
            y1 = std::max(y1, arc.m_pts[std::size_t(2 * k + 1)]);
        }
        EXPECT_EQ(arc.m_box[0], x0);
        EXPECT_EQ(arc.m_box[3], y1);
        const double mx = (x0 + x1) / 2, my = (y0 + y1) / 2;
        EXPECT_EQ(arc.m_ptCorner1.x, mx);
        EXPECT_EQ(arc.m_ptCorner1.y, my);
        const RegionPolygon& o = *owner[i];
        const double u = mx - std::trunc(o.m_ptCentroid.x), v = my - std::trunc(o.m_ptCentroid.y);
        const double* p = o.m_dMatchParams;
        EXPECT_NEAR(arc.m_ptCorner2.x, p[2] + p[3] * u + p[4] * v + o.m_ptMatched.x, 1e-9);
        EXPECT_NEAR(arc.m_ptCorner2.y, p[5] + p[6] * u + p[7] * v + o.m_ptMatched.y, 1e-9);
    }
    EXPECT_GE(nShared, 1);
}

// The variants: the eight-parameter form that also bounds the shifts, the
// second-order mapping (its quadratic terms stay near 0 on an affine
// truth), the column shift over outline vertices with its text log, and the
// left window around the centroid matched by least squares.
TEST(RegionLsm, Variants)
{
    const CRegionBed bed;
    ASSERT_NE(bed.region, nullptr);
    const double cx = bed.cx, cy = bed.cy;
    const CTruth affine{{0.3, 1.05, 0.03}, {0.4, 0.0, 1.05}};
    const CBytes right = RightImage(bed.tex, affine, cx, cy);
    CPairOf pp(bed.left, right);
    CStereoPair& sp = pp.pair;
    sp.m_pLeftRegions = RegionSet();
    RegionPolygon* r = RegionOfKey(*sp.m_pLeftRegions, 1);
    {
        double T[8] = {0.0, 1.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0};
        CPoint2D start(cx + 12.0, cy);
        EXPECT_EQ(sp.MatchRegionLSMAlt(r, &start, T, 2, nullptr), 1.0);
        EXPECT_NEAR(T[2], 0.3, 0.05);
        EXPECT_NEAR(T[7], 1.05, 0.005);
        // From 10 columns short of the truth with T2 = 10.3 already: the
        // plain form converges there, this one stops at the first solve
        // (the shift beyond 10), the start unchanged.
        for (const bool bAlt : {false, true}) {
            double Tb[8] = {0.0, 1.0, 10.3, 1.0, 0.0, 0.0, 0.0, 1.0};
            CPoint2D s(cx + 2.0, cy);
            const double score = bAlt ? sp.MatchRegionLSMAlt(r, &s, Tb, 2, nullptr)
                                      : sp.MatchRegionLSM(r, &s, Tb, 2, false, nullptr);
            EXPECT_EQ(score, bAlt ? -1.0 : 1.0) << bAlt;
            EXPECT_NEAR(s.x, bAlt ? cx + 2.0 : cx + 12.3, bAlt ? 0.0 : 0.05) << bAlt;
        }
    }
    {
        double T[14] = {0.0, 1.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0};
        CPoint2D start(cx + 12.0, cy);
        EXPECT_EQ(sp.MatchRegionLSMV2(r, &start, T, 3, false, nullptr), 1.0);
        EXPECT_NEAR(T[2], 0.3, 0.05);
        EXPECT_NEAR(T[3], 1.05, 0.005);
        EXPECT_NEAR(T[4], 0.03, 0.005);
        EXPECT_NEAR(T[8], 0.4, 0.05);
        EXPECT_NEAR(T[10], 1.05, 0.005);
        for (int k : {5, 6, 7, 11, 12, 13})
            EXPECT_NEAR(T[k], 0.0, 5e-4) << k;
        EXPECT_NEAR(start.x, cx + 12.0 + T[2], 1e-9);
        EXPECT_NEAR(start.y, cy + T[8], 1e-9);
    }
    {
        // A pure column shift of 12.3 with the radiometry of the bed.
        const CTruth shift{{0.3, 1.0, 0.0}, {0.0, 0.0, 1.0}};
        CPairOf sp2(bed.left, RightImage(bed.tex, shift, cx, cy));
        sp2.pair.m_pLeftRegions = RegionSet();
        RegionPolygon* r2 = RegionOfKey(*sp2.pair.m_pLeftRegions, 1);
        Scratch dir("qv_regionlog");
        const std::string logPath = dir.File("log.txt");
        std::FILE* log = std::fopen(logPath.c_str(), "w");
        ASSERT_NE(log, nullptr);
        double p[3] = {0.0, 0.0, 1.0};
        CPoint2D start(cx + 12.0, cy);
        const double score = sp2.pair.LSMatchWindowLogged(r2, &start, p, log);
        std::fclose(log);
        EXPECT_GT(score, 0.99);
        EXPECT_NEAR(p[0], 0.3, 0.05);
        EXPECT_NEAR(p[2], 1.1, 0.02);
        EXPECT_NEAR(start.x, cx + 12.0 + p[0], 1e-9);
        EXPECT_EQ(start.y, cy);
        const std::string text = ReadAllText(logPath);
        EXPECT_NE(text.find(" "), std::string::npos);
        EXPECT_EQ(text.substr(text.size() - 10), "Converged\n") << text;
    }
    {
        // The right image the left one moved by (5, 2) whole pixels.
        CBytes moved = bed.left;
        for (int y = 0; y < kRows; ++y)
            for (int x = 0; x < kCols; ++x)
                moved.at(x, y) = bed.left.at(std::clamp(x - 5, 0, kCols - 1), std::clamp(y - 2, 0, kRows - 1));
        CPairOf sp3(bed.left, moved);
        double T[8] = {0.0, 1.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0};
        CPoint2D pos(cx + 5.0, cy + 2.0);
        EXPECT_EQ(sp3.pair.LSMatchRegionWindow(r, &pos, 21, 15, T), 1);
        EXPECT_EQ(pos.x, cx + 5.0);
        EXPECT_EQ(pos.y, cy + 2.0);
        RegionPolygon edge = *r;
        edge.m_ptCentroid = CPoint2D(5.0, 60.0);
        EXPECT_EQ(sp3.pair.LSMatchRegionWindow(&edge, &pos, 21, 15, T), -1);
    }
}
