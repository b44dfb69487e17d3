// Iterative dense matching with least-squares windows: the window's banded
// normal equations against the dense weighted least squares, smooth
// disparity fields recovered from a constant start (OpenCV's semi-global
// matcher reported beside), the disparity limit, the write-back, the grid
// and its margins, the points of the last pass, and the command.
#include "photogrammetry/StereoPair.h"

#include "DenseTestSupport.h"
#include "KnownDisparityPair.h"
#include "QvTestSupport.h"
#include "SmoothTexture.h"
#include "StereoPeers.h"
#include "WindowTestSupport.h"
#include "numerics/Matrix.h"
#include "photogrammetry/WindowLsmSystem.h"
#include "platform/CLocale.h"
#include "platform/Interaction.h"
#include "platform/ScriptedInteraction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <random>
#include <set>
#include <utility>

using namespace qvtest;

namespace {

// A one-band raster of the given pixel type, every pixel v.
std::unique_ptr<CErdasImage> Raster(int cols, int rows, int nPack, double v)
{
    auto img = std::make_unique<CErdasImage>();
    LanHeader h;
    h.SetLanMagic();
    h.IPACK = static_cast<std::uint16_t>(nPack);
    h.NBANDS = 1;
    h.ICOLS = cols;
    h.IROWS = rows;
    EXPECT_EQ(img->CreateFromHeader(&h, true), 1);
    img->Fill(v);
    return img;
}

// The right image of a left one under a column disparity field: right (x,
// r) is the left row interpolated linearly at the column c with c - d(c, r)
// = x, so left pixel (c, r) lies at right column c - d(c, r).
CBytes WarpRight(const CBytes& left, const std::function<double(double, double)>& d)
{
    CBytes right = left;
    for (int r = 0; r < left.rows; ++r)
        for (int x = 0; x < left.cols; ++x) {
            double c = x + d(x, r);
            for (int k = 0; k < 30; ++k)
                c = x + d(c, r);
            c = std::min(std::max(c, 0.0), double(left.cols - 1));
            const int c0 = std::min(int(c), left.cols - 2);
            const double f = c - c0;
            right.at(x, r) = CSmoothTexture::ToByte((1 - f) * left.at(c0, r) + f * left.at(c0 + 1, r));
        }
    return right;
}

// A pair of photos from byte rasters with nadir orientations 10 units apart,
// so that pixels can be intersected.
struct COrientedPair : CPairOf {
    COrientedPair(const CBytes& l, const CBytes& r) : CPairOf(l, r)
    {
        MakeNadir(*left, 1000.0, 2000.0, 900.0, 153.0, 1.0, l.cols / 2.0, l.rows / 2.0);
        MakeNadir(*right, 1010.0, 2000.0, 900.0, 153.0, 1.0, r.cols / 2.0, r.rows / 2.0);
        EXPECT_EQ(pair.ComputeBaseline(), 1);
        pair.m_nWinWidth = pair.m_nWinHeight = 9;
        pair.m_nSearchRange = 16;
        pair.m_dMatchThresh = 0.75;
    }
};

// The design of the window's least squares written out from its rows: n
// grey-value rows (-gx on the diagonal), n rows of smoothness along the
// rows and n along the columns, weights 1, 100, 100; optionally the two
// radiometric columns (1 and r(k) in the grey-value rows).
struct CDenseDesign {
    int rows, cols;
    double** A;
    std::vector<double> l, w;
    CDenseDesign(int W, int H, const std::vector<double>& gx, const std::vector<double>& lObs,
                 const std::vector<double>& dx, const std::vector<double>* r)
    {
        const int n = W * H;
        rows = 3 * n;
        cols = n + (r ? 2 : 0);
        A = AllocMatrix(rows, cols);
        l.assign(std::size_t(rows), 0.0);
        w.assign(std::size_t(rows), 100.0);
        for (int k = 0; k < n; ++k) {
            A[k][k] = -gx[std::size_t(k)];
            l[std::size_t(k)] = lObs[std::size_t(k)];
            w[std::size_t(k)] = 1.0;
            if (r) {
                A[k][n] = 1.0;
                A[k][n + 1] = (*r)[std::size_t(k)];
            }
        }
        auto D = [&](int k) { return dx[std::size_t(k)]; };
        for (int i = 0; i < H; ++i)
            for (int j = 0; j < W; ++j) {
                const int k = i * W + j;
                double* a = A[n + k];
                double& lr = l[std::size_t(n + k)];
                if (j == 0) {
                    a[k] = -1, a[k + 1] = 1, lr = -(D(k + 1) - D(k));
                } else if (j < W - 1) {
                    a[k - 1] = -1, a[k] = 2, a[k + 1] = -1, lr = -(2 * D(k) - D(k - 1) - D(k + 1));
                } else {
                    a[k - 1] = -1, a[k] = 1, lr = -(D(k) - D(k - 1));
                }
                double* b = A[2 * n + k];
                double& lc = l[std::size_t(2 * n + k)];
                if (i == 0) {
                    b[k] = -1, b[k + W] = 1, lc = -(D(k + W) - D(k));
                } else if (i < H - 1) {
                    b[k - W] = -1, b[k] = 2, b[k + W] = -1, lc = -(2 * D(k) - D(k - W) - D(k + W));
                } else {
                    b[k - W] = -1, b[k] = 1, lc = -(D(k) - D(k - W));
                }
            }
    }
    ~CDenseDesign() { FreeMatrix(A); }
    CDenseDesign(const CDenseDesign&) = delete;
    CDenseDesign& operator=(const CDenseDesign&) = delete;
};

} // namespace

// The window's banded solve gives the dense weighted least squares of its
// written-out design, on random windows of the default size and of others;
// a window without column texture is singular.
TEST(DenseLsm, BandedSolveEqualsDenseLeastSquares)
{
    struct Case {
        int W, H, nWindows;
        bool bRadiometry;
    };
    const Case cases[] = {{9, 9, 100, false}, {4, 7, 10, false}, {13, 3, 10, false}, {2, 2, 5, false},
                          {9, 9, 20, true},   {5, 8, 5, true}};
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> g(-60.0, 60.0), lo(-30.0, 30.0), d(8.0, 12.0), grey(20.0, 230.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.W << " x " << c.H << (c.bRadiometry ? " with radiometry" : ""));
        qv::CWindowLsmSystem sys;
        ASSERT_EQ(sys.Prepare(c.W, c.H), 1);
        const int n = c.W * c.H;
        double worst = 0.0;
        for (int t = 0; t < c.nWindows; ++t) {
            const std::size_t nn = std::size_t(n);
            std::vector<double> gx(nn), l(nn), dx(nn), r(nn);
            for (std::size_t k = 0; k < nn; ++k)
                gx[k] = g(rng), l[k] = lo(rng), dx[k] = d(rng), r[k] = grey(rng);
            const CDenseDesign design(c.W, c.H, gx, l, dx, c.bRadiometry ? &r : nullptr);
            std::vector<double> want(std::size_t(design.cols)), got(nn);
            ASSERT_EQ(WeightedLeastSquaresCholesky(design.A, design.l.data(), design.w.data(), design.rows,
                                                   design.cols, want.data()),
                      1);
            double rad[2] = {};
            if (c.bRadiometry) {
                ASSERT_EQ(sys.SolveBordered(gx.data(), l.data(), r.data(), dx.data(), got.data(), rad), 1);
                EXPECT_NEAR(rad[0], want[std::size_t(n)], 1e-9);
                EXPECT_NEAR(rad[1], want[std::size_t(n + 1)], 1e-9);
            } else {
                ASSERT_EQ(sys.Solve(gx.data(), l.data(), dx.data(), got.data()), 1);
            }
            for (std::size_t k = 0; k < nn; ++k)
                worst = std::max(worst, std::fabs(got[k] - want[k]));
        }
        EXPECT_LE(worst, 1e-9);
    }
    qv::CWindowLsmSystem flat;
    ASSERT_EQ(flat.Prepare(9, 9), 1);
    std::vector<double> zero(81, 0.0), l(81, 3.0), dx(81, 10.0), corr(81);
    EXPECT_EQ(flat.Solve(zero.data(), l.data(), dx.data(), corr.data()), -1);
    EXPECT_EQ(flat.Prepare(0, 9), -1);
}

// Smooth disparity fields on a band-limited texture, the right image warped
// from the left, matched from a constant start of 10 in five passes: the
// accepted pixels (those with a pair from the last pass) lie within 1 px of
// the truth, 98 % of them, with a mean error of at most 0.5 px, in the
// pairs and in the raster; at most one point and one pair per left pixel.
TEST(DenseLsm, SmoothFieldsFromAConstantStart)
{
    const int cols = 110, rows = 90;
    struct Case {
        const char* what;
        std::function<double(double, double)> d;
    };
    const Case cases[] = {
        {"constant 10", [](double, double) { return 10.0; }},
        {"a slope from 8 to 12", [=](double c, double) { return 8.0 + 4.0 * c / cols; }},
        {"a gentle bump of 3", [=](double c, double r) {
             const double x = c - cols / 2.0, y = r - rows / 2.0;
             return 10.0 + 3.0 * std::exp(-(x * x + y * y) / (2.0 * 14.0 * 14.0));
         }},
    };
    const CSmoothTexture tex(21);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CBytes left = tex.Render(cols, rows);
        const CBytes right = WarpRight(left, c.d);
        COrientedPair pp(left, right);
        CStereoPair& sp = pp.pair;
        sp.m_dSpacingX = sp.m_dSpacingY = 3.0;
        sp.m_pDispImage = Raster(cols, rows, LAN_I16, 10.0);
        ASSERT_EQ(sp.RunDenseLSMPasses(-10, 5, {}), 5);
        ASSERT_TRUE(sp.m_pGroundPts);
        ASSERT_EQ(sp.m_pGroundPts->GetCount(), int(sp.m_vecPairs.size()));
        std::set<std::pair<double, double>> seen;
        int n = 0, nWithin = 0, nInner = 0, nRasterWithin = 0;
        double sumErr = 0.0;
        for (std::size_t i = 0; i < sp.m_vecPairs.size(); ++i) {
            const CMatchPair& m = sp.m_vecPairs[i];
            ASSERT_EQ(m.m_nId, int(i));
            ASSERT_EQ(sp.m_pGroundPts->GetPoint(int(i))->id, int(i));
            ASSERT_TRUE(seen.insert({m.m_ptLeft.x, m.m_ptLeft.y}).second) << "two pairs at one left pixel";
            EXPECT_EQ(m.m_ptLeft.y - m.m_ptRight.y, 0.0);
            const double truth = c.d(m.m_ptLeft.x, m.m_ptLeft.y);
            const double err = std::fabs(m.m_ptLeft.x - m.m_ptRight.x - truth);
            ++n;
            nWithin += err <= 1.0;
            sumErr += err;
            // The raster, where windows write (their outer ring is not written).
            if (m.m_ptLeft.x > 21 && m.m_ptLeft.x < 86 && m.m_ptLeft.y > 21 && m.m_ptLeft.y < 68) {
                ++nInner;
                nRasterWithin +=
                    std::fabs(Pixel(*sp.m_pDispImage, int(m.m_ptLeft.y), int(m.m_ptLeft.x)) - truth) <= 1.0;
            }
        }
        // The grid's windows (every third pixel of columns 25 .. 82 and rows
        // 25 .. 64) sample every third pixel of columns 21 .. 86, rows 21 .. 68.
        ASSERT_GE(n, 200);
        EXPECT_GE(nWithin, n * 98 / 100);
        EXPECT_GE(nRasterWithin, nInner * 98 / 100);
        EXPECT_LE(sumErr / n, 0.5);
        // OpenCV's semi-global matcher on the same pixels.
        CKnownPair kp;
        kp.left = left;
        kp.right = right;
        const auto sgbm = PeerDisparity(kp, true, 0, 32, 9);
        int nBad = 0, nGiven = 0, nGivenBad = 0;
        for (const CMatchPair& m : sp.m_vecPairs) {
            const double dp = sgbm(int(m.m_ptLeft.y), int(m.m_ptLeft.x));
            const bool bad = !(std::fabs(dp - c.d(m.m_ptLeft.x, m.m_ptLeft.y)) <= 1.0);
            nBad += bad;
            if (!std::isnan(dp))
                ++nGiven, nGivenBad += bad;
        }
        std::cout << "[ report ] " << c.what << ": least squares " << 100.0 * (n - nWithin) / n
                  << " % beyond 1 px, mean error " << sumErr / n << " px over " << n
                  << " pixels; OpenCV StereoSGBM " << 100.0 * nBad / n << " % beyond 1 px or none ("
                  << 100.0 * nGivenBad / std::max(1, nGiven) << " % of the " << nGiven << " it gives)\n";
    }
}

// The disparity limit: a window whose largest disparity comes to 16.5 with
// the limit 16 diverges (score 0, the raster left as it was); one at 16.0
// exactly does not. A window without texture diverges at its first solve.
TEST(DenseLsm, LimitAndDivergence)
{
    const CSmoothTexture tex(22);
    const CBytes left = tex.Render(80, 70);
    CBytes flat = left;
    std::fill(flat.px.begin(), flat.px.end(), 120);
    struct Case {
        const char* what;
        const CBytes* left;
        double shift;   // the true disparity
        bool bDiverges;
    };
    const Case cases[] = {
        {"16.0", &left, 16.0, false},
        {"16.5", &left, 16.5, true},
        {"no texture", &flat, 16.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CBytes right = WarpRight(*c.left, [&](double, double) { return c.shift; });
        COrientedPair pp(*c.left, right);
        CStereoPair& sp = pp.pair;
        auto disp = Raster(80, 70, LAN_I16, 16.0);
        std::vector<double> dx(81), dy(81);
        const double score =
            sp.LSMatchWindow(CPoint2D(40, 35), CPoint2D(24, 35), 9, 9, 16.0, 15, dx.data(), dy.data(), disp.get());
        if (c.bDiverges) {
            EXPECT_EQ(score, 0.0);
        } else {
            EXPECT_GT(score, 0.99);
            for (double v : dx)
                EXPECT_EQ(v, 16.0);
        }
        for (double v : dy)
            EXPECT_EQ(v, 0.0);
        // One pass: a diverged window writes nothing.
        sp.m_pDispImage = Raster(80, 70, LAN_I16, 16.0);
        sp.m_dSpacingX = sp.m_dSpacingY = 10.0;
        ASSERT_EQ(sp.IterateDenseLSM(-16, 0, 15), 1);
        int nChanged = 0;
        for (int r = 0; r < 70; ++r)
            for (int x = 0; x < 80; ++x)
                nChanged += Pixel(*sp.m_pDispImage, r, x) != 16.0;
        EXPECT_EQ(nChanged, 0);
    }
}

// The write-back: integer rasters take trunc(d + 0.5) (3.6 gives 4, -3.6
// gives -3), floating-point rasters d itself; the margins leave the outer
// rows and columns alone; pixels outside the raster are skipped.
TEST(DenseLsm, WriteBack)
{
    struct Case {
        int nPack;
        double d, want;
    };
    const Case cases[] = {
        {LAN_I16, 3.6, 4.0}, {LAN_I16, -3.6, -3.0}, {LAN_I16, 3.4, 3.0}, {LAN_I16, -0.4, 0.0},
        {LAN_U8, 7.5, 8.0},  {LAN_F32, 3.6, 3.6f},  {LAN_F64, -3.6, -3.6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "pack " << c.nPack << ", " << c.d);
        auto disp = Raster(12, 10, c.nPack, 99.0);
        const std::vector<double> dx(5 * 3, c.d);
        ASSERT_EQ(CStereoPair::SetWindowDisparities(CPoint2D(4, 3), 5, 3, 1, 1, dx.data(), disp.get()), 1);
        for (int r = 0; r < 10; ++r)
            for (int x = 0; x < 12; ++x) {
                const bool inner = r == 3 && x >= 3 && x <= 5;   // window rows 2..4, columns 2..6
                EXPECT_EQ(Pixel(*disp, r, x), inner ? c.want : 99.0) << r << ", " << x;
            }
    }
    auto disp = Raster(6, 5, LAN_I16, 0.0);
    const std::vector<double> dx(9 * 9, 2.0);
    EXPECT_EQ(CStereoPair::SetWindowDisparities(CPoint2D(1, 1), 9, 9, 0, 0, dx.data(), disp.get()), 1);
    EXPECT_EQ(Pixel(*disp, 0, 0), 2.0);
    EXPECT_EQ(Pixel(*disp, 4, 5), 2.0);
    EXPECT_EQ(CStereoPair::SetWindowDisparities(CPoint2D(1, 1), 9, 9, 0, 0, dx.data(), nullptr), -1);
}

// The grid of a pass, read from its progress texts: rows and columns from
// the margin max(25, W/2) while below the size minus the margin, steps of
// the spacings' whole parts and at least 1; a 51-pixel window's first
// window touches column and row 0, a 53-pixel one stays inside.
TEST(DenseLsm, GridAndMargins)
{
    struct Case {
        int cols, rows, W;
        double spacingX, spacingY;
        int first, lastRow, lastCol, stepX, stepY;   // first row = first column (the margin)
    };
    const Case cases[] = {
        {60, 55, 9, 2.7, 4.0, 25, 29, 33, 2, 4},   {60, 55, 9, 0.3, 0.0, 25, 29, 34, 1, 1},
        {80, 60, 51, 30.0, 30.0, 25, 25, 25, 30, 30}, {80, 60, 53, 10.0, 100.0, 26, 26, 46, 10, 100},
        {40, 40, 9, 1.0, 1.0, 25, -1, -1, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.cols << " x " << c.rows << ", window " << c.W << ", spacing "
                                          << c.spacingX << " / " << c.spacingY);
        CBytes flat{c.cols, c.rows, std::vector<std::uint8_t>(std::size_t(c.cols) * std::size_t(c.rows), 90)};
        CPairOf pp(flat, flat);
        CStereoPair& sp = pp.pair;
        sp.m_nWinWidth = sp.m_nWinHeight = c.W;
        sp.m_dSpacingX = c.spacingX;
        sp.m_dSpacingY = c.spacingY;
        sp.m_pDispImage = Raster(c.cols, c.rows, LAN_I16, 0.0);
        qv::CScriptedUiGuard g;
        sp.m_pStatusBar = &g.ui();
        ASSERT_EQ(sp.IterateDenseLSM(0, 0, 15), 1);
        std::vector<std::string> want;
        for (int r = c.first; r <= c.lastRow; r += c.stepY)
            for (int x = c.first; x <= c.lastCol; x += c.stepX)
                want.push_back(qv::FormatC("Processing row = %d, col = %d...", r - 24, x - 24));
        std::vector<std::string> got;
        for (const auto& e : g->EventsOf("status"))
            got.push_back(e.text);
        EXPECT_EQ(got, want);
    }
}

// The points of the last pass come from windows written back only: a left
// image half without texture gives windows that diverge, and no point lies
// there; the sampled pixels are every spacing-th of the windows.
TEST(DenseLsm, PointsOnlyFromWindowsWrittenBack)
{
    const CSmoothTexture tex(23);
    CBytes left = tex.Render(100, 70);
    for (int r = 0; r < 70; ++r)
        for (int x = 50; x < 100; ++x)
            left.at(x, r) = 128;
    const CBytes right = WarpRight(left, [](double, double) { return 10.0; });
    COrientedPair pp(left, right);
    CStereoPair& sp = pp.pair;
    sp.m_dSpacingX = sp.m_dSpacingY = 4.0;
    sp.m_pDispImage = Raster(100, 70, LAN_I16, 10.0);
    ASSERT_EQ(sp.RunDenseLSMPasses(-10, 5, {}), 5);
    ASSERT_FALSE(sp.m_vecPairs.empty());
    for (const CMatchPair& m : sp.m_vecPairs) {
        // Windows centred from column 25 by 4 sample columns c - 4 + 0, 4, 8.
        EXPECT_EQ(int(m.m_ptLeft.x - 21) % 4, 0);
        EXPECT_EQ(int(m.m_ptLeft.y - 21) % 4, 0);
        // A window reaching the flat half has no texture along most rows
        // but still may converge on its textured part; none lies wholly in it.
        EXPECT_LT(m.m_ptLeft.x, 58.0);
        EXPECT_NEAR(m.m_ptLeft.x - m.m_ptRight.x, 10.0, 1.0);
    }
}

// The command: its presets, five disparity rasters beside the left image,
// the pair unloaded; Cancel of the offset ends it with 0 and the pair
// loaded; a DEM of another size ends it after a message, writing nothing; a
// DEM of the left image's size (floats) becomes the disparity raster.
TEST(DenseLsm, Command)
{
    const CSmoothTexture tex(24);
    const CBytes left = tex.Render(80, 64);
    const CBytes right = WarpRight(left, [](double, double) { return 10.0; });
    Scratch dir("qv_denselsm");
    const CPairFiles files(dir, left, right);
    ASSERT_TRUE(WriteLanFloats(dir.File("small.lan"), std::vector<float>(50 * 30, 10.0f), 50, 30));
    ASSERT_TRUE(WriteLanFloats(dir.File("dem.lan"), std::vector<float>(80 * 64, 9.0f), 80, 64));
    struct Case {
        const char* what;
        std::string dem;
        const char* offset;   // null: Cancel
        int result;
        const char* message;
        bool bWritten, bLoaded;
        int nPack;   // of the disparity raster kept
    };
    const Case cases[] = {
        {"no DEM", "", "-10", 1, nullptr, true, false, LAN_I16},
        {"offset cancelled", "", nullptr, 0, nullptr, false, true, -1},
        {"a DEM of another size", dir.File("small.lan"), "-10", 0, "The DEM must have the size of the left image!",
         false, false, -1},
        {"a DEM as the start", dir.File("dem.lan"), "-10", 1, nullptr, true, false, LAN_F32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int k = 0; k < 5; ++k)
            std::filesystem::remove(dir.File("left_DispMap" + std::to_string(k) + ".lan"));
        qv::CScriptedUiGuard g;
        g->ExpectDialog("Inputs for matching", {{"Left Image:", files.left},
                                                {"Right Image:", files.right},
                                                {"DEM(As Approx):", c.dem},
                                                {"Target Window Width:", "9"},
                                                {"Target Window Height:", "9"},
                                                {"Ground Spacing:", "5"}});
        if (c.offset)
            g->ExpectValue("Please input a value.", c.offset);
        else
            g->ExpectValue("Please input a value.", "", qv::IDCANCEL);
        CStereoPair pair;
        pair.m_pStatusBar = &g.ui();
        EXPECT_EQ(pair.MatchDenseIterative(), c.result);
        ExpectOnlyMessage(g, c.message);
        EXPECT_EQ(g->EventsOf("dialog")[0].Field("Match Threshold:"), "0.75");
        EXPECT_EQ(g->EventsOf("dialog")[0].Field("Max Disparity:"), "16");
        EXPECT_EQ(pair.m_pLeftPhoto != nullptr, c.bLoaded);
        EXPECT_EQ(qv::WaitCursorDepth(), 0);
        for (int k = 0; k < 5; ++k)
            EXPECT_EQ(std::filesystem::exists(dir.File("left_DispMap" + std::to_string(k) + ".lan")), c.bWritten) << k;
        if (!c.bWritten)
            continue;
        std::vector<std::string> passes;
        for (const auto& e : g->EventsOf("status"))
            if (e.text.rfind("Iteration", 0) == 0)
                passes.push_back(e.text);
        EXPECT_EQ(passes, (std::vector<std::string>{"Iteration 1 of 5 ...", "Iteration 2 of 5 ...",
                                                    "Iteration 3 of 5 ...", "Iteration 4 of 5 ...",
                                                    "Iteration 5 of 5 ..."}));
        ASSERT_TRUE(pair.m_pDispImage);
        EXPECT_EQ(pair.m_pDispImage->GetPackType(), c.nPack);
        EXPECT_EQ(pair.m_pDEM, nullptr);
        CErdasImage last;
        ASSERT_EQ(last.Open(dir.File("left_DispMap4.lan")), 1);
        // Every written pixel holds the disparity 10 (a float start of 9
        // comes within 0.2 of it, unrounded); the others keep the start.
        int nWritten = 0;
        for (int r = 0; r < 64; ++r)
            for (int x = 0; x < 80; ++x) {
                const double v = Pixel(last, r, x);
                const double start = c.nPack == LAN_F32 ? 9.0 : 10.0;
                if (v != start) {
                    ++nWritten;
                    EXPECT_NEAR(v, 10.0, c.nPack == LAN_F32 ? 0.2 : 0.0) << r << ", " << x;
                }
            }
        if (c.nPack == LAN_F32) {
            EXPECT_GT(nWritten, 300);
        }
        EXPECT_FALSE(pair.m_vecPairs.empty());
        EXPECT_EQ(int(pair.m_vecPairs.size()), pair.m_pGroundPts->GetCount());
    }
}

// The variants: with radiometric unknowns a window recovers the disparity
// and the right image's gain and shift; on a node grid it recovers the
// disparity at the nodes (and refuses two node columns), whose points are
// one per node with no pairs.
TEST(DenseLsm, Variants)
{
    const CSmoothTexture tex(25);
    const CBytes left = tex.Render(90, 70);
    CBytes right = WarpRight(left, [](double c, double) { return 10.0 + 0.01 * c; });
    for (auto& v : right.px)
        v = CSmoothTexture::ToByte(0.8 * v + 20.0);
    COrientedPair pp(left, right);
    CStereoPair& sp = pp.pair;
    std::vector<double> dx(81), dy(81);
    double rad[2] = {};
    const double score =
        sp.LSMatchWindowAlt(CPoint2D(45, 35), CPoint2D(35, 35), 9, 9, 16.0, 15, dx.data(), dy.data(), nullptr, rad);
    EXPECT_GT(score, 0.99);
    // One solve from 10 settles it (corrections below 1.5 px).
    for (int j = 0; j < 9; ++j)
        EXPECT_NEAR(dx[std::size_t(40 + j - 4)], 10.0 + 0.01 * (41 + j), 0.2) << j;
    // r := gain r + shift gives the left grey: gain 1 / 0.8, shift -25.
    EXPECT_NEAR(rad[1], 1.25, 0.02);
    EXPECT_NEAR(rad[0], -25.0, 2.5);

    // Nodes every 4 columns and 3 rows of a 16 x 12 rectangle from (30, 20):
    // 5 x 5 nodes.
    std::vector<double> ndx(25), ndy(25);
    const double nodeScore = sp.LSMatchWindowWeighted(CPoint2D(30, 20), CPoint2D(19.7, 20), 16, 12, 4, 3, 16.0, 15,
                                                      ndx.data(), ndy.data(), nullptr);
    EXPECT_GT(nodeScore, 0.95);
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j)
            EXPECT_NEAR(ndx[std::size_t(i * 5 + j)], 10.0 + 0.01 * (30 + 4 * j), 0.15) << i << ", " << j;
    EXPECT_EQ(sp.LSMatchWindowWeighted(CPoint2D(30, 20), CPoint2D(20, 20), 7, 12, 4, 3, 16.0, 15, ndx.data(),
                                       ndy.data(), nullptr),
              -1.0);
    CTinPoints pts;
    sp.m_vecPairs.clear();
    ASSERT_EQ(sp.LSMWindowToPointsAlt(CPoint2D(30, 20), 16, 12, 4, 3, ndx.data(), ndy.data(), &pts), 1);
    EXPECT_EQ(pts.GetCount(), 25);
    EXPECT_TRUE(sp.m_vecPairs.empty());
    // The plain points of a window: one point and one pair per sampled pixel.
    ASSERT_EQ(sp.LSMWindowToPoints(CPoint2D(45, 35), 9, 9, dx.data(), dy.data(), 4, 4, &pts), 1);
    EXPECT_EQ(pts.GetCount(), 25 + 9);
    ASSERT_EQ(sp.m_vecPairs.size(), 9u);
    EXPECT_EQ(sp.m_vecPairs[0].m_nId, 25);
    EXPECT_EQ(sp.m_vecPairs[0].m_ptLeft.x, 41.0);
    EXPECT_EQ(sp.m_vecPairs[0].m_ptRight.x, 41.0 - dx[0]);
}
