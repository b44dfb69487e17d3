// The row correlator against the one-window measure and a test-side
// Pearson coefficient; dense correlation matching on known-disparity pairs
// (reported beside OpenCV's block and semi-global matchers), its measure
// raster, grid, threshold and prediction rules; the disparity exam's
// neighbourhood rules and improvement passes; the entropy map; the three
// commands.
#include "photogrammetry/StereoPair.h"

#include "DenseTestSupport.h"
#include "KnownDisparityPair.h"
#include "QvTestSupport.h"
#include "StereoPeers.h"
#include "WindowTestSupport.h"
#include "numerics/Geometry.h"
#include "platform/Interaction.h"
#include "platform/ScriptedInteraction.h"

#include <gdal.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <random>

using namespace qvtest;

namespace {

qv::CByteRaster RasterOf(const CBytes& b)
{
    return qv::CByteRaster{b.px.data(), b.cols, b.rows, b.cols};
}

// The window as bytes (empty when it leaves the raster).
std::vector<std::uint8_t> WindowBytes(const CBytes& b, double x, double y, int w, int h)
{
    const std::vector<double> v = WindowAround(b, x, y, w, h);
    return std::vector<std::uint8_t>(v.begin(), v.end());
}

} // namespace

// Every pair of a band scored by the correlator: NaN exactly where a window
// leaves its raster, exact scores bit for bit CorrCoefBytes (and within
// 1e-12 of Pearson's coefficient), approximations within the tolerance,
// exact ones from the floor up; flat windows (1.0 for two, 0.0 for one).
TEST(RowCorrelation, ScoresOfABand)
{
    struct Case {
        int lcols, rcols, rrows, w, h, yl, yr, step, k0, k1;
        bool iid;
    };
    const Case cases[] = {
        {60, 60, 20, 9, 9, 8, 9, -1 + 2, -12, 12, true},
        {60, 45, 20, 5, 3, 10, 10, 1, -20, 6, false},
        {40, 70, 12, 4, 6, 6, 5, 3, -5, 30, false},   // even sizes, a grid of every third column
        {30, 30, 9, 1, 1, 4, 4, 1, -3, 3, true},
        {50, 50, 20, 19, 7, 10, 12, 2, -8, 8, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.lcols << " / " << c.rcols << " window " << c.w << " x " << c.h);
        CBytes L = c.iid ? MakeKnownPair(c.lcols, 20, 5, 0, true, 3).left : Texture(c.lcols, 20, 4);
        CBytes R = Texture(c.rcols, c.rrows, 5);
        // Flat patches on both sides and copies of left windows on the right.
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 12 && x < c.lcols; ++x)
                L.at(x, y) = 77;
        for (int y = 0; y < c.rrows; ++y)
            for (int x = 0; x < 9; ++x)
                R.at(x, y) = 200;
        for (int y = 0; y < std::min(20, c.rrows); ++y)
            for (int x = 12; x < std::min(c.lcols, c.rcols); ++x)
                if (x % 10 < 6)
                    R.at(x, y) = L.at(x, y);
        qv::CRowCorrelator rc;
        ASSERT_TRUE(rc.SetRows(RasterOf(L), RasterOf(R), c.w, c.h, c.yl, c.yr));
        std::vector<int> xs;
        for (int x = -3; x < c.lcols + 3; x += c.step)
            xs.push_back(x);
        const int nx = int(xs.size()), nk = c.k1 - c.k0 + 1;
        std::vector<double> approx(std::size_t(nx * nk)), scored(std::size_t(nx * nk));
        rc.Approximate(xs.data(), nx, c.k0, c.k1, approx.data());
        const double floor = 0.3;
        rc.ScoreFrom(xs.data(), nx, c.k0, c.k1, floor, scored.data());
        int nInside = 0, nFlatBoth = 0, nFlatOne = 0;
        for (int k = c.k0; k <= c.k1; ++k)
            for (int t = 0; t < nx; ++t) {
                const std::size_t at = std::size_t(k - c.k0) * std::size_t(nx) + std::size_t(t);
                const int x = xs[std::size_t(t)];
                const auto a = WindowBytes(L, x, c.yl, c.w, c.h), b = WindowBytes(R, x + k, c.yr, c.w, c.h);
                const double exact = rc.Exact(x, k);
                if (a.empty() || b.empty()) {
                    ASSERT_TRUE(std::isnan(exact) && std::isnan(approx[at]) && std::isnan(scored[at]))
                        << x << ", " << k;
                    continue;
                }
                ++nInside;
                const double want = CorrCoefBytes(a.data(), b.data(), int(a.size()));
                ASSERT_EQ(exact, want) << x << ", " << k;
                EXPECT_NEAR(exact, Pearson({a.begin(), a.end()}, {b.begin(), b.end()}), 1e-12);
                ASSERT_LE(std::fabs(approx[at] - exact), rc.Tolerance()) << x << ", " << k;
                if (exact >= floor) {
                    ASSERT_EQ(scored[at], exact) << x << ", " << k;
                } else {
                    ASSERT_LT(scored[at], floor) << x << ", " << k;
                }
                const bool fa = std::all_of(a.begin(), a.end(), [&](std::uint8_t v) { return v == a[0]; });
                const bool fb = std::all_of(b.begin(), b.end(), [&](std::uint8_t v) { return v == b[0]; });
                if (fa && fb) {
                    ++nFlatBoth;
                    EXPECT_EQ(exact, 1.0);
                } else if (fa || fb) {
                    ++nFlatOne;
                    EXPECT_EQ(exact, 0.0);
                }
            }
        EXPECT_GT(nInside, nx * nk / 3);
        if (c.h < 10 && c.w < 10) {
            EXPECT_GT(nFlatBoth + nFlatOne, 0);
        }
    }
    // Window rows that leave a raster: nothing scores.
    const CBytes T = Texture(30, 10, 6);
    qv::CRowCorrelator rc;
    EXPECT_FALSE(rc.SetRows(RasterOf(T), RasterOf(T), 5, 5, 1, 5));
    EXPECT_FALSE(rc.SetRows(RasterOf(T), RasterOf(T), 5, 5, 5, 8));
    EXPECT_FALSE(rc.SetRows(RasterOf(T), RasterOf(T), 0, 5, 5, 5));
    EXPECT_TRUE(std::isnan(rc.Exact(10, 0)));
    EXPECT_TRUE(rc.SetRows(RasterOf(T), RasterOf(T), 5, 5, 2, 7));
}

namespace {

// The correlator's instruction set limited for a scope.
class CRowIsa {
public:
    explicit CRowIsa(int n) { qv::CRowCorrelator::LimitInstructionSet(n); }
    ~CRowIsa() { qv::CRowCorrelator::LimitInstructionSet(2); }
    CRowIsa(const CRowIsa&) = delete;
    CRowIsa& operator=(const CRowIsa&) = delete;
};

} // namespace

// The searches against their rule scanned plainly with the one-window
// coefficient: the start first when it is scored, then the shifts upwards,
// a strictly better score replacing the best, dInitial without a start; on
// rasters with flat areas and repeated windows (exact ties), row after row
// (the column sums rolled on) and on every instruction set, with the small
// windows' single-precision road and the double one.
TEST(RowCorrelation, SearchesFollowTheirRule)
{
    for (const int win : {5, 15}) {
        CBytes L = MakeKnownPair(90, 40, 6, 0, true, 7).left;
        CBytes R = Texture(90, 40, 8);
        // Flat areas on both sides; right copies of one left window (ties).
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 12; ++x) {
                L.at(x, y) = 50;
                R.at(x + 70, y) = 60;
            }
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 9; ++x) {
                R.at(20 + x, y) = L.at(40 + x, y);
                R.at(35 + x, y) = L.at(40 + x, y);
            }
        std::mt19937 gen(9);
        for (int isa = 0; isa <= 2; ++isa) {
            SCOPED_TRACE(::testing::Message() << "window " << win << ", instruction set " << isa);
            const CRowIsa limit(isa);
            qv::CRowCorrelator rc;
            // Six rows, each a row below the one before (the sums rolled on),
            // then one far below (made anew).
            for (const int row : {win / 2, win / 2 + 1, win / 2 + 2, win / 2 + 3, win / 2 + 4, win / 2 + 5, 30}) {
                ASSERT_TRUE(rc.SetRows(RasterOf(L), RasterOf(R), win, win, row, row));
                std::vector<qv::CRowCorrelator::CSearch> items;
                for (int x = 0; x < 90; x += 1 + int(gen() % 3)) {
                    qv::CRowCorrelator::CSearch s;
                    s.x = x;
                    s.kLo = -int(gen() % 40);
                    s.kHi = s.kLo + int(gen() % 40) - 3;
                    s.bStart = gen() % 3 != 0;
                    s.kStart = s.kLo + int(gen() % 40);
                    s.dInitial = gen() % 2 ? 0.0 : -std::numeric_limits<double>::infinity();
                    items.push_back(s);
                }
                std::vector<qv::CRowCorrelator::CFound> found(items.size());
                rc.Search(items.data(), int(items.size()), found.data());
                for (std::size_t i = 0; i < items.size(); ++i) {
                    const auto& s = items[i];
                    // The rule, plainly.
                    auto score = [&](int k) {
                        const auto a = WindowBytes(L, s.x, row, win, win), b = WindowBytes(R, s.x + k, row, win, win);
                        return a.empty() || b.empty() ? std::nan("") : CorrCoefBytes(a.data(), b.data(), int(a.size()));
                    };
                    bool scored = false;
                    int bestK = s.kStart;
                    double best = s.dInitial;
                    if (s.bStart && !std::isnan(score(s.kStart))) {
                        scored = true;
                        best = score(s.kStart);
                    }
                    for (int k = s.kLo; k <= s.kHi; ++k) {
                        if (s.bStart && k == s.kStart)
                            continue;
                        const double v = score(k);
                        if (std::isnan(v))
                            continue;
                        scored = true;
                        if (v > best) {
                            best = v;
                            bestK = k;
                        }
                    }
                    ASSERT_EQ(found[i].bScored, scored) << "row " << row << " x " << s.x;
                    if (!scored)
                        continue;
                    ASSERT_EQ(found[i].k, bestK) << "row " << row << " x " << s.x << " lo " << s.kLo << " hi " << s.kHi
                                                 << " start " << s.bStart << " " << s.kStart << " init " << s.dInitial
                                                 << " found " << found[i].dScore << " want " << best;
                    ASSERT_EQ(found[i].dScore, best) << "row " << row << " x " << s.x;
                }
                // The band's scores, rolled on from the row above, as the measure's.
                std::vector<int> xs;
                for (int x = 0; x < 90; ++x)
                    xs.push_back(x);
                std::vector<double> out(xs.size() * 21);
                rc.ScoreFrom(xs.data(), int(xs.size()), -10, 10, 0.5, out.data());
                for (int k = -10; k <= 10; ++k)
                    for (int x = 0; x < 90; ++x) {
                        const double v = out[std::size_t(k + 10) * xs.size() + std::size_t(x)];
                        const double e = rc.Exact(x, k);
                        if (std::isnan(e)) {
                            ASSERT_TRUE(std::isnan(v));
                        } else if (e >= 0.5) {
                            ASSERT_EQ(v, e) << "row " << row << " x " << x << " k " << k;
                        } else {
                            ASSERT_LT(v, 0.5);
                        }
                    }
            }
        }
    }
}

namespace {

// A pair of byte rasters borrowed by a stereo pair, set as a command would
// leave it: window, threshold, range, spacing.
struct CDensePair : CPairOf {
    CDensePair(const CBytes& l, const CBytes& r, int win = 9) : CPairOf(l, r)
    {
        pair.m_nWinWidth = pair.m_nWinHeight = win;
        pair.m_dMatchThresh = 0.75;
        pair.m_nSearchRange = 55;
        pair.m_dSpacingX = pair.m_dSpacingY = 1.0;
    }
};

std::function<double(int, int)> Accepted(const CErdasImage& disp)
{
    return [&disp](int r, int c) {
        const double v = Pixel(disp, r, c);
        return v == -128.0 ? std::nan("") : v;
    };
}

// Grid pixels of constant areas whose right windows the search can reach.
std::function<bool(int, int)> DensePixels(const CKnownPair& p, int win, int firstCol)
{
    return [&p, win, firstCol](int r, int c) {
        return r > win / 2 + 1 && r < p.rows() - (win / 2 + 1) && c >= firstCol && c < p.cols() - (win / 2 + 1)
               && p.Constant(r, c, win, win);
    };
}

} // namespace

// Known-disparity pairs read as the matcher reads them (right row r - 1),
// with the column offset -20 whose prediction is the ground's disparity:
// the prediction competes, so the ground is found. At least 98 % of the
// pixels of constant areas exact on both textures; reported beside OpenCV.
TEST(DenseCorrelation, KnownDisparity)
{
    for (const bool iid : {true, false}) {
        SCOPED_TRACE(iid ? "i.i.d." : "smooth");
        const CKnownPair p = MakeKnownPair(260, 44, 20, 1, iid, 41);
        CDensePair dp(p.left, p.right);
        CErdasImage disp, measure;
        ASSERT_EQ(dp.pair.MatchDenseImage(-20, &disp, &measure), 1);
        ASSERT_EQ(disp.GetPackType(), LAN_I16);
        ASSERT_EQ(measure.GetPackType(), LAN_F32);
        const auto eval = DensePixels(p, 9, 40);
        const CDispScore s = ScoreDisparity(p, eval, Accepted(disp));
        ASSERT_GT(s.n, 3000);
        EXPECT_GE(s.Exact(), 0.98) << s.Text();
        ReportScores(std::string("Dense correlation, ") + (iid ? "i.i.d." : "smooth")
                         + " texture, 260 x 44, 9 x 9 windows, range 55, disparities 20..28",
                     "ours", s, p, eval, 8, 32, 9);
    }
}

// The disparity and measure rasters lie on the left raster's grid: made
// from it, they keep its exact geotransform (a zone-prefixed easting and
// 0.1 m cells, which a LAN header's floats do not hold), and GDAL reads it
// from a GeoTIFF written from either.
TEST(DenseCorrelation, RastersLieOnTheLeftRastersGrid)
{
    const CKnownPair p = MakeKnownPair(60, 24, 6, 1, false, 43);
    CDensePair dp(p.left, p.right);
    const double gt[6] = {32500000.125, 0.1, 0.0, 5600000.375, 0.0, -0.1};
    dp.left->m_image.SetMapGeometry(CMapGeometry::FromGeoTransform(gt));
    CErdasImage disp, measure;
    ASSERT_EQ(dp.pair.MatchDenseImage(-6, &disp, &measure), 1);
    qvtest::Scratch dir;
    for (const CErdasImage* img : {&disp, &measure}) {
        const std::string path = dir.File("raster.tif");
        qv::CScriptedUiGuard ui;
        ASSERT_EQ(img->WriteImage(path), 1);
        GDALAllRegister();
        GDALDatasetH h = GDALOpen(path.c_str(), GA_ReadOnly);
        ASSERT_NE(h, nullptr);
        double got[6] = {};
        EXPECT_EQ(GDALGetGeoTransform(h, got), CE_None);
        GDALClose(h);
        EXPECT_EQ(std::vector<double>(got, got + 6), std::vector<double>(gt, gt + 6));
    }
}

// The measure raster holds the coefficient behind each disparity (to the
// precision of its 32-bit floats, beside a test-side Pearson coefficient),
// the best of the searched columns; below the threshold the disparity is
// -128 and the coefficient stays; pixels whose search box holds nothing
// (right raster rows missing) get -128 and 0.
TEST(DenseCorrelation, MeasureRaster)
{
    const CKnownPair p = MakeKnownPair(160, 40, 14, 1, false, 42);
    CBytes right = p.right;
    right.rows = 30;   // the right raster ends ten rows early
    right.px.resize(std::size_t(right.cols) * 30);
    CDensePair dp(p.left, right);
    dp.pair.m_nSearchRange = 6;
    dp.pair.m_dMatchThresh = 0.9;
    CErdasImage disp, measure;
    ASSERT_EQ(dp.pair.MatchDenseImage(-16, &disp, &measure), 1);
    int nAccepted = 0, nRefused = 0, nEmpty = 0;
    for (int r = 5; r < 35; ++r)
        for (int c = 5 + r % 3; c < 155; c += 3) {
            const double d = Pixel(disp, r, c), m = Pixel(measure, r, c);
            // Right row r - 1 with a 9-row window needs rows up to r + 3.
            if (r - 1 > 30 - 1 - 4) {
                EXPECT_EQ(d, -128.0) << r << ", " << c;
                EXPECT_EQ(m, 0.0) << r << ", " << c;
                ++nEmpty;
                continue;
            }
            // The searched columns: the prediction c - 16 within 6, narrowed
            // so that the windows stay inside. A prediction outside the box
            // does not compete, and the best then starts at 0.
            const int x0 = std::max(c - 22, 4), x1 = std::min(c - 10, 155);
            if (x0 > x1) {
                EXPECT_EQ(d, -128.0) << r << ", " << c;
                EXPECT_EQ(m, 0.0) << r << ", " << c;
                ++nEmpty;
                continue;
            }
            double best = c - 16 >= x0 ? -1.0 : 0.0;
            for (int x = x0; x <= x1; ++x)
                best = std::max(best, Pearson(WindowAround(p.left, c, r, 9, 9), WindowAround(right, x, r - 1, 9, 9)));
            EXPECT_NEAR(m, best, 1e-6) << r << ", " << c;
            if (d == -128.0) {
                EXPECT_LT(best, 0.9);
                ++nRefused;
                continue;
            }
            ++nAccepted;
            EXPECT_GE(m, 0.9 - 1e-6);
            EXPECT_NEAR(m, Pearson(WindowAround(p.left, c, r, 9, 9), WindowAround(right, c - d, r - 1, 9, 9)), 1e-6);
        }
    EXPECT_GT(nAccepted, 300);
    EXPECT_GT(nRefused, 3);
    EXPECT_GT(nEmpty, 30);
}

// Grid, threshold and prediction as cases: spacing 2 visits every other
// row and column (the rest keep 0 in both rasters), a spacing below 1 is
// taken as 1; a best score equal to the threshold is kept (exact copies
// score 1.0); a DEM predicts per pixel within its accuracy.
TEST(DenseCorrelation, GridThresholdAndPrediction)
{
    const CKnownPair p = MakeKnownPair(120, 36, 10, 1, true, 43);
    struct Case {
        const char* what;
        double spacing, thresh;
        bool dem;
        int step;
        double minExact;
    };
    const Case cases[] = {
        {"spacing 2", 2.0, 0.75, false, 2, 0.98},
        {"spacing 0.5 taken as 1", 0.5, 0.75, false, 1, 0.98},
        {"threshold 1.0 keeps exact copies", 1.0, 1.0, false, 1, 0.98},
        {"a DEM of the truth off by one, accuracy 2", 1.0, 0.75, true, 1, 0.98},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CDensePair dp(p.left, p.right);
        dp.pair.m_nSearchRange = 12;
        dp.pair.m_dSpacingX = dp.pair.m_dSpacingY = c.spacing;
        dp.pair.m_dMatchThresh = c.thresh;
        if (c.dem) {
            dp.pair.m_pDEM = std::make_unique<CErdasImage>();
            std::vector<float> dem(std::size_t(p.cols()) * std::size_t(p.rows()));
            for (int r = 0; r < p.rows(); ++r)
                for (int x = 0; x < p.cols(); ++x)
                    dem[std::size_t(r) * std::size_t(p.cols()) + std::size_t(x)] =
                        static_cast<float>(p.Disp(r, x) + ((r + x) % 2 ? 1 : -1));
            Scratch dir("qvdc_dem");
            ASSERT_TRUE(WriteLanFloats(dir.File("dem.lan"), dem, p.cols(), p.rows()));
            ASSERT_EQ(dp.pair.m_pDEM->Open(dir.File("dem.lan")), 1);
            dp.pair.m_dDemAccuracy = 2.0;
            dp.pair.m_nSearchRange = 0;   // not used with a DEM
            dp.pair.m_nDispScale = 1;
        }
        CErdasImage disp, measure;
        // Without a DEM the offset -10 predicts the ground's disparity.
        ASSERT_EQ(dp.pair.MatchDenseImage(-10, &disp, &measure), 1);
        int nVisited = 0;
        for (int r = 0; r < p.rows(); ++r)
            for (int x = 0; x < p.cols(); ++x) {
                // Rows and columns from half a window + 1 while before the
                // last half window + 1.
                const bool grid = r >= 5 && r < p.rows() - 5 && x >= 5 && x < p.cols() - 5 && (r - 5) % c.step == 0
                                  && (x - 5) % c.step == 0;
                if (!grid) {
                    ASSERT_EQ(Pixel(disp, r, x), 0.0) << r << ", " << x;
                    ASSERT_EQ(Pixel(measure, r, x), 0.0) << r << ", " << x;
                    continue;
                }
                ++nVisited;
                // Below the threshold: -128 and the coefficient kept.
                if (Pixel(disp, r, x) == -128.0) {
                    EXPECT_LT(Pixel(measure, r, x), c.thresh);
                } else {
                    EXPECT_GE(Pixel(measure, r, x), c.thresh);
                }
            }
        EXPECT_EQ(nVisited, ((p.rows() - 10 + c.step - 1) / c.step) * ((p.cols() - 10 + c.step - 1) / c.step));
        const auto eval = [&](int r, int x) {
            return r >= 5 && r < p.rows() - 5 && x > 25 && x < p.cols() - 5 && (r - 5) % c.step == 0
                   && (x - 5) % c.step == 0 && p.Constant(r, x, 9, 9);
        };
        const CDispScore s = ScoreDisparity(p, eval, Accepted(disp));
        EXPECT_GE(s.Exact(), c.minExact) << s.Text();
    }
}

namespace {

// The known pair's disparity raster (signed 16-bit) with some pixels set.
std::unique_ptr<CErdasImage> DisparityOf(const CKnownPair& p)
{
    auto d = std::make_unique<CErdasImage>();
    LanHeader h;
    h.SetLanMagic();
    h.IPACK = LAN_I16;
    h.NBANDS = 1;
    h.ICOLS = p.cols();
    h.IROWS = p.rows();
    EXPECT_EQ(d->CreateFromHeader(&h, true), 1);
    for (int r = 0; r < p.rows(); ++r)
        for (int c = 0; c < p.cols(); ++c)
            d->SetPixel(0, r, c, p.Disp(r, c));
    return d;
}

std::unique_ptr<CErdasImage> FloatRasterLike(const CErdasImage& img)
{
    auto m = std::make_unique<CErdasImage>();
    LanHeader h = *img.GetHeader();
    h.IPACK = LAN_F32;
    EXPECT_EQ(m->CreateFromHeader(&h, true), 1);
    return m;
}

} // namespace

// The neighbourhood mean and the rounding of the exam's candidate, as
// cases: all neighbours without disparity give -128 (the pass skips the
// pixel); a mean of 3.5 gives 4 and one of -3.5 gives -3 (truncation after
// adding 0.5); a wrong pixel takes the candidate when it correlates better.
TEST(DisparityExam, NeighbourMeanAndRounding)
{
    {
        const CKnownPair p = MakeKnownPair(40, 20, 4, 1, true, 51);
        CDensePair dp(p.left, p.right, 5);
        double mean = 0.0;
        EXPECT_EQ(dp.pair.MeanNeighbourDisparity(5, 5, &mean), -1);   // no disparity raster
        dp.pair.m_pDispImage = DisparityOf(p);
        for (int r = 9; r <= 11; ++r)
            for (int c = 9; c <= 11; ++c)
                dp.pair.m_pDispImage->SetPixel(0, r, c, -128.0);
        dp.pair.m_pDispImage->SetPixel(0, 10, 10, 7.0);
        ASSERT_EQ(dp.pair.MeanNeighbourDisparity(10, 10, &mean), 1);
        EXPECT_EQ(mean, -128.0);
        dp.pair.m_pDispImage->SetPixel(0, 9, 11, 6.0);
        ASSERT_EQ(dp.pair.MeanNeighbourDisparity(10, 10, &mean), 1);
        EXPECT_EQ(mean, 6.0);
        ASSERT_EQ(dp.pair.MeanNeighbourDisparity(0, 0, &mean), 1);   // three neighbours inside
        EXPECT_EQ(mean, 4.0);
        // The pass skips the pixel of no neighbours and leaves it be, though
        // any candidate would beat its measure (the others' can't be beaten).
        dp.pair.m_pDispImage->SetPixel(0, 9, 11, -128.0);
        dp.pair.m_pMeasureImage = FloatRasterLike(*dp.pair.m_pDispImage);
        dp.pair.m_pMeasureImage->Fill(2.0);
        dp.pair.m_pMeasureImage->SetPixel(0, 10, 10, -5.0);
        EXPECT_EQ(dp.pair.UpdateTruthDisparity(), 0);
        EXPECT_EQ(Pixel(*dp.pair.m_pDispImage, 10, 10), 7.0);
    }
    struct Case {
        int ground;    // disparity of the area
        int odd;       // one neighbour's disparity
        int want;      // the candidate taken
    };
    const Case cases[] = {{4, 0, 4}, {-3, -7, -3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "ground " << c.ground << ", neighbour " << c.odd);
        const CKnownPair p = MakeKnownPair(60, 24, c.ground, 1, true, 52);
        CDensePair dp(p.left, p.right, 5);
        dp.pair.m_pDispImage = DisparityOf(p);
        // The pixel (8, 12) wrong; the neighbour after it in the pass odd:
        // the mean is (7 ground + odd) / 8 = ground - 0.5.
        dp.pair.m_pDispImage->SetPixel(0, 8, 12, 30.0);
        dp.pair.m_pDispImage->SetPixel(0, 9, 13, c.odd);
        dp.pair.m_pMeasureImage = FloatRasterLike(*dp.pair.m_pDispImage);
        ASSERT_EQ(dp.pair.ComputeMeasureMap(5, 5, dp.pair.m_pMeasureImage.get()), 1);
        double mean = 0.0;
        ASSERT_EQ(dp.pair.MeanNeighbourDisparity(8, 12, &mean), 1);
        EXPECT_EQ(mean, c.ground - 0.5);
        const double before = Pixel(*dp.pair.m_pMeasureImage, 8, 12);
        EXPECT_GE(dp.pair.UpdateTruthDisparity(), 1);
        EXPECT_EQ(Pixel(*dp.pair.m_pDispImage, 8, 12), c.want);
        EXPECT_GT(Pixel(*dp.pair.m_pMeasureImage, 8, 12), before);
    }
}

// A true disparity raster with 10 % of its pixels off by 3 either way: on
// a ground of one disparity it loses its errors pass by pass, on both
// textures; with the box and the slope (depth edges, where a neighbourhood's
// mean is no pixel's disparity) the result is reported. No pass lowers a
// measure; the passes stop on one that changes nothing. The measures are the
// masked coefficients of every pixel's window under its neighbours'
// disparities.
TEST(DisparityExam, PassesRepairTheTruth)
{
    struct Case {
        bool iid, shapes;
    };
    for (const Case& c : {Case{false, false}, Case{true, false}, Case{false, true}}) {
        SCOPED_TRACE(::testing::Message() << (c.iid ? "i.i.d." : "smooth") << (c.shapes ? ", box and slope" : ""));
        const CKnownPair p = MakeKnownPair(110, 40, 12, 1, c.iid, 53, c.shapes);
        CDensePair dp(p.left, p.right, 9);
        dp.pair.m_pDispImage = DisparityOf(p);
        std::mt19937 gen(54);
        const int r0 = 5, r1 = p.rows() - 6, c0 = 5, c1 = p.cols() - 6;   // the pixels a pass visits
        auto errors = [&] {
            int n = 0;
            for (int r = r0; r <= r1; ++r)
                for (int x = c0; x <= c1; ++x)
                    n += Pixel(*dp.pair.m_pDispImage, r, x) != p.Disp(r, x);
            return n;
        };
        for (int r = r0; r <= r1; ++r)
            for (int x = c0; x <= c1; ++x)
                if (gen() % 10 == 0)
                    dp.pair.m_pDispImage->SetPixel(0, r, x, p.Disp(r, x) + (gen() % 2 ? 3 : -3));
        dp.pair.m_pMeasureImage = FloatRasterLike(*dp.pair.m_pDispImage);
        ASSERT_EQ(dp.pair.ComputeMeasureMap(9, 9, dp.pair.m_pMeasureImage.get()), 1);
        // A measure against a test-side masked coefficient.
        {
            const int r = 20, x = 30;
            std::vector<double> a, b;
            for (int i = -4; i <= 4; ++i)
                for (int j = -4; j <= 4; ++j) {
                    const double d = Pixel(*dp.pair.m_pDispImage, r + i, x + j);
                    a.push_back(p.left.at(x + j, r + i));
                    b.push_back(p.right.at(int(x + j - d), r + i - 1));
                }
            EXPECT_NEAR(Pixel(*dp.pair.m_pMeasureImage, r, x), Pearson(a, b), 1e-6);
        }
        const int nStart = errors();
        ASSERT_GT(nStart, 200);
        int nPrev = nStart, nPasses = 0, n = 1;
        std::string trail;
        while (n > 0 && nPasses < 100) {
            CErdasImage before;
            ASSERT_EQ(dp.pair.m_pMeasureImage->CopyTo(&before), 1);
            n = dp.pair.UpdateTruthDisparity();
            ++nPasses;
            const int nNow = errors();
            trail += ' ';
            trail += std::to_string(nNow);
            if (!c.shapes) {
                EXPECT_LE(nNow, nPrev) << "pass " << nPasses;
            }
            if (n == 0) {
                EXPECT_EQ(nNow, nPrev);   // nothing changed
            }
            for (int r = 0; r < p.rows(); ++r)
                for (int x = 0; x < p.cols(); ++x)
                    ASSERT_GE(Pixel(*dp.pair.m_pMeasureImage, r, x), Pixel(before, r, x)) << r << ", " << x;
            nPrev = nNow;
        }
        EXPECT_EQ(n, 0);
        std::cout << "[ report ] exam passes, " << (c.iid ? "i.i.d." : "smooth") << (c.shapes ? ", box and slope" : "")
                  << ": wrong pixels " << nStart << " then" << trail << "\n";
        if (!c.shapes) {
            EXPECT_LT(nPrev, nStart / 4);
        }
        dp.pair.m_pMeasureImage.reset();
        EXPECT_EQ(dp.pair.UpdateTruthDisparity(), -1);
    }
}

namespace {

// The entropy of a window's 256-bin histogram, from scratch in long double.
double EntropyOf(const CBytes& b, int x0, int y0, int w, int h)
{
    int counts[256] = {};
    for (int i = 0; i < h; ++i)
        for (int j = 0; j < w; ++j)
            ++counts[b.at(x0 + j, y0 + i)];
    const long double n = static_cast<long double>(w) * h;
    long double e = 0;
    for (int c : counts)
        if (c > 0)
            e -= (c / n) * std::log(c / n);
    return static_cast<double>(e);
}

} // namespace

// The entropy map against a second computation: every pixel whose window
// lies inside (odd and even windows), the border untouched; refused
// arguments.
TEST(EntropyMap, AgainstASecondComputation)
{
    CBytes b = Texture(37, 23, 61);
    for (int x = 0; x < 10; ++x)
        for (int y = 0; y < 23; ++y)
            b.at(x, y) = static_cast<std::uint8_t>(x < 5 ? 9 : (x * y) % 4);   // flat and poor areas
    auto photo = PhotoOf(b);
    CErdasImage& img = photo->m_image;
    for (const int w : {1, 4, 5, 17, 37, 40}) {
        SCOPED_TRACE(w);
        CErdasImage out;
        LanHeader h = *img.GetHeader();
        h.IPACK = LAN_F64;
        ASSERT_EQ(out.CreateFromHeader(&h, true), 1);
        out.Fill(-1.0);
        ASSERT_EQ(CStereoPair::FillEntropyImage(&img, w, w, &out), 1);
        for (int r = 0; r < b.rows; ++r)
            for (int c = 0; c < b.cols; ++c) {
                const int x0 = c - w / 2, y0 = r - w / 2;
                if (x0 < 0 || y0 < 0 || x0 + w > b.cols || y0 + w > b.rows) {
                    ASSERT_EQ(Pixel(out, r, c), -1.0) << r << ", " << c;
                    continue;
                }
                ASSERT_NEAR(Pixel(out, r, c), EntropyOf(b, x0, y0, w, w), 1e-12) << r << ", " << c;
            }
    }
    CErdasImage out, small;
    LanHeader h = *img.GetHeader();
    h.IPACK = LAN_F64;
    ASSERT_EQ(out.CreateFromHeader(&h, true), 1);
    h.ICOLS = 10;
    ASSERT_EQ(small.CreateFromHeader(&h, true), 1);
    EXPECT_EQ(CStereoPair::FillEntropyImage(&img, 0, 5, &out), -1);
    EXPECT_EQ(CStereoPair::FillEntropyImage(&img, 5, 5, nullptr), -1);
    EXPECT_EQ(CStereoPair::FillEntropyImage(nullptr, 5, 5, &out), -1);
    EXPECT_EQ(CStereoPair::FillEntropyImage(&img, 5, 5, &small), -1);
}

// The entropy command as cases: the image chosen, the window asked (17 by
// default), the output beside it named from its last '.', or ending with -1
// and nothing written.
TEST(EntropyMap, Command)
{
    Scratch dir("qv_entropy");
    const CBytes b = Texture(30, 20, 62);
    ASSERT_TRUE(WriteLanBytes(dir.File("img.x.lan"), b.px, b.cols, b.rows));
    std::filesystem::copy_file(dir.File("img.x.lan"), dir.File("plain"));   // a LAN file without '.'
    struct Case {
        const char* what;
        std::string path;   // empty: the file dialog cancelled
        const char* size;   // null: the value dialog cancelled
        int result;
        std::string out;    // the file written, empty for none
        const char* message;
    };
    const char* const kPastTheImage =
        "The window size must be from 1 to 20: a window may not be wider or higher than the image!";
    const Case cases[] = {
        {"written", dir.File("img.x.lan"), "5", 1, dir.File("img.x_EntropyMap.lan"), nullptr},
        {"window as high as the image", dir.File("img.x.lan"), "20", 1, dir.File("img.x_EntropyMap.lan"), nullptr},
        {"a name without '.'", dir.File("plain"), "3", 1, dir.File("plain_EntropyMap.lan"), nullptr},
        {"file dialog cancelled", "", "5", -1, "", nullptr},
        {"window cancelled", dir.File("img.x.lan"), nullptr, -1, "", nullptr},
        {"window 0", dir.File("img.x.lan"), "0.9", -1, "", kPastTheImage},
        // No pixel's window would lie inside the 30 x 20 image: a map of 0.
        {"window 21", dir.File("img.x.lan"), "21", -1, "", kPastTheImage},
        // Its pixel count would overflow an int.
        {"window 46341", dir.File("img.x.lan"), "46341", -1, "", kPastTheImage},
        {"not an image", dir.File("none.lan"), "5", -1, "", "error!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
            if (e.path().filename().string().find("_EntropyMap") != std::string::npos)
                std::filesystem::remove(e.path());
        qv::CScriptedUiGuard g;
        if (c.path.empty())
            g->ExpectFile("Choose a Image.", "", qv::IDCANCEL);
        else
            g->ExpectFile("Choose a Image.", c.path);
        if (!c.path.empty() && !c.message) {
            if (c.size)
                g->ExpectValue("Please input the window size", c.size);
            else
                g->ExpectValue("Please input the window size", "", qv::IDCANCEL);
        } else if (c.message && std::string(c.message).find("window") != std::string::npos) {
            // Refused at the prompt, which stays open; Cancel there ends.
            g->ExpectValue("Please input the window size", c.size);
            g->ExpectValue("Please input the window size", "", qv::IDCANCEL);
        }
        CStereoPair pair;
        EXPECT_EQ(pair.ComputeEntropyMap(), c.result) << ::testing::PrintToString(g->Messages());
        EXPECT_TRUE(g->Failures().empty()) << ::testing::PrintToString(g->Failures());
        const auto files = g->EventsOf("file");
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(files[0].Field("filter"), "Image Files (*.lan)|*.lan|All Files (*.*)|*.*|");
        if (c.message) {
            ASSERT_EQ(g->Messages().size(), 1u);
            EXPECT_NE(g->Messages()[0].find(c.message), std::string::npos);
        }
        const auto dialogs = g->EventsOf("dialog");
        if (!dialogs.empty()) {
            EXPECT_EQ(dialogs[0].Field("1010"), "17");
        }
        int nOut = 0;
        for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
            nOut += e.path().filename().string().find("_EntropyMap") != std::string::npos;
        EXPECT_EQ(nOut, c.out.empty() ? 0 : 1);
        if (!c.out.empty()) {
            CErdasImage out;
            ASSERT_EQ(out.Open(c.out), 1);
            EXPECT_EQ(out.GetPackType(), LAN_F64);
            const int w = std::atoi(c.size);
            EXPECT_NEAR(Pixel(out, 10, 12), EntropyOf(b, 12 - w / 2, 10 - w / 2, w, w), 1e-12);
            EXPECT_EQ(Pixel(out, 0, 0), 0.0);
        }
    }
}

namespace {

void ExpectDenseInputs(qv::CScriptedUiGuard& g, const CPairFiles& f, const std::string& dem)
{
    g->ExpectDialog("Inputs for matching", {{"Left Image:", f.left},
                                            {"Right Image:", f.right},
                                            {"DEM(As Approx):", dem},
                                            {"Target Window Width:", "9"},
                                            {"Target Window Height:", "9"},
                                            {"Ground Spacing:", "1"},
                                            {"Accuracy of DEM:", "2"}});
}

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

} // namespace

// The dense command as cases: its presets, its two rasters beside the left
// image (those of the kernel on the same pair) with the pair unloaded and
// the rasters kept; Cancel of the offset ends it with 0 and the pair
// loaded; a DEM of another size ends it after a message.
TEST(DenseCorrelation, Command)
{
    const CKnownPair p = MakeKnownPair(100, 30, 10, 1, true, 44);
    Scratch dir("qv_densecmd");
    const CPairFiles files(dir, p.left, p.right);
    ASSERT_TRUE(WriteLanFloats(dir.File("small.lan"), std::vector<float>(50 * 30, 10.0f), 50, 30));
    struct Case {
        const char* what;
        std::string dem;
        const char* offset;   // null: Cancel
        int result;
        const char* message;
        bool bWritten, bLoaded;
    };
    const Case cases[] = {
        {"matched", "", "-10", 1, nullptr, true, false},
        {"offset cancelled", "", nullptr, 0, nullptr, false, true},
        {"a DEM of another size", dir.File("small.lan"), "-10", 0, "The DEM must have the size of the left image!",
         false, false},
    };
    const std::string dispPath = dir.File("left_DispMap.lan"), measurePath = dir.File("left_MeasureMap.lan");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(dispPath);
        std::filesystem::remove(measurePath);
        qv::CScriptedUiGuard g;
        ExpectDenseInputs(g, files, c.dem);
        if (c.offset)
            g->ExpectValue("Please input a value.", c.offset);
        else
            g->ExpectValue("Please input a value.", "", qv::IDCANCEL);
        CStereoPair pair;
        EXPECT_EQ(pair.MatchDenseCorrelation(), c.result);
        ExpectOnlyMessage(g, c.message);
        const auto dialogs = g->EventsOf("dialog");
        ASSERT_EQ(dialogs.size(), 2u);
        EXPECT_EQ(dialogs[0].Field("Match Threshold:"), "0.75");
        EXPECT_EQ(dialogs[0].Field("Max Disparity:"), "55");
        EXPECT_EQ(dialogs[1].Field("1010"), "-10");
        EXPECT_EQ(pair.m_pLeftPhoto != nullptr, c.bLoaded);
        EXPECT_EQ(Exists(dispPath), c.bWritten);
        EXPECT_EQ(Exists(measurePath), c.bWritten);
        EXPECT_EQ(qv::WaitCursorDepth(), 0);
        if (!c.bWritten)
            continue;
        ASSERT_TRUE(pair.m_pDispImage && pair.m_pMeasureImage);
        CErdasImage disp, measure, wantDisp, wantMeasure;
        ASSERT_EQ(disp.Open(dispPath), 1);
        ASSERT_EQ(measure.Open(measurePath), 1);
        EXPECT_EQ(disp.GetPackType(), LAN_I16);
        EXPECT_EQ(measure.GetPackType(), LAN_F32);
        CDensePair dp(p.left, p.right);
        ASSERT_EQ(dp.pair.MatchDenseImage(-10, &wantDisp, &wantMeasure), 1);
        int nTen = 0;
        for (int r = 0; r < p.rows(); ++r)
            for (int x = 0; x < p.cols(); ++x) {
                ASSERT_EQ(Pixel(disp, r, x), Pixel(wantDisp, r, x)) << r << ", " << x;
                ASSERT_EQ(Pixel(measure, r, x), Pixel(wantMeasure, r, x)) << r << ", " << x;
                ASSERT_EQ(Pixel(*pair.m_pDispImage, r, x), Pixel(wantDisp, r, x));
                nTen += Pixel(disp, r, x) == 10.0;
            }
        EXPECT_GT(nTen, 400);
    }
}

// The exam command as cases: without a DEM it ends with -5 after "Open DEM
// file error!" (the pair unloaded), with a truth of another size after a
// message; with the truth it writes its rasters and reports every pass in
// the status bar, the last one changing nothing. Its first step reads the
// right row of the disparity model (r - 1) and skips positions whose
// window leaves the raster: a truth pointing past the right edge gives -128
// and 0.
TEST(DisparityExam, Command)
{
    const CKnownPair p = MakeKnownPair(80, 30, 8, 1, false, 45);
    Scratch dir("qv_examcmd");
    const CCwdGuard cwd(dir.Path());
    const CPairFiles files(dir, p.left, p.right);
    std::vector<float> truth(std::size_t(p.cols()) * std::size_t(p.rows()));
    for (int r = 0; r < p.rows(); ++r)
        for (int x = 0; x < p.cols(); ++x)
            truth[std::size_t(r) * std::size_t(p.cols()) + std::size_t(x)] = static_cast<float>(p.Disp(r, x));
    truth[std::size_t(15) * std::size_t(p.cols()) + 30] = -60.0f;   // right column 90: outside
    ASSERT_TRUE(WriteLanFloats(dir.File("truth.lan"), truth, p.cols(), p.rows()));
    ASSERT_TRUE(WriteLanFloats(dir.File("small.lan"), std::vector<float>(truth.begin(), truth.end() - p.rows()),
                               p.cols() - 1, p.rows()));
    struct Case {
        const char* what;
        std::string dem;
        int result;
        const char* message;
    };
    const Case cases[] = {
        {"no DEM", "", -5, "Open DEM file error!"},
        {"a truth of another size", dir.File("small.lan"), -5,
         "The true disparity raster must have the size of the left image!"},
        {"the truth", dir.File("truth.lan"), 1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qv::CScriptedUiGuard g;
        ExpectDenseInputs(g, files, c.dem);
        CStereoPair pair;
        pair.m_pStatusBar = &g.ui();
        EXPECT_EQ(pair.ExamTruthDisparity(), c.result);
        EXPECT_TRUE(g->Failures().empty()) << ::testing::PrintToString(g->Failures());
        EXPECT_EQ(g->EventsOf("dialog")[0].Field("Max Disparity:"), "16");
        EXPECT_EQ(g->EventsOf("dialog")[0].Field("Match Threshold:"), "0.75");
        EXPECT_EQ(pair.m_pLeftPhoto, nullptr);
        if (c.message) {
            ASSERT_EQ(g->Messages().size(), 1u);
            EXPECT_EQ(g->Messages()[0], c.message);
            EXPECT_FALSE(Exists("MeasureMap.lan"));
            continue;
        }
        for (const char* f : {"MeasureMap.lan", "DispTrueNew.lan", "MeasureMap_Disp.lan"})
            EXPECT_TRUE(Exists(f)) << f;
        CErdasImage first, firstMeasure;
        ASSERT_EQ(first.Open("DispTrueNew.lan"), 1);
        ASSERT_EQ(firstMeasure.Open("MeasureMap.lan"), 1);
        int nTrue = 0, nConstant = 0;
        for (int r = 6; r < p.rows() - 6; ++r)
            for (int x = 6; x < p.cols() - 6; ++x)
                if (p.Constant(r, x, 9, 9) && !(r == 15 && x == 30)) {
                    ++nConstant;
                    nTrue += Pixel(first, r, x) == p.Disp(r, x);
                }
        EXPECT_GE(nTrue, nConstant * 98 / 100);
        EXPECT_EQ(Pixel(first, 15, 30), -128.0);
        EXPECT_EQ(Pixel(firstMeasure, 15, 30), 0.0);
        const auto status = g->EventsOf("status");
        ASSERT_FALSE(status.empty());
        for (std::size_t k = 0; k < status.size(); ++k) {
            char want[64];
            std::snprintf(want, sizeof want, "Done %d%% ...", int(k * 100 / 1000));
            EXPECT_NE(status[k].text.find(want), std::string::npos) << status[k].text;
        }
        EXPECT_EQ(status.back().text.rfind("Updated 0, ", 0), 0u) << status.back().text;
        ASSERT_TRUE(pair.m_pDispImage && pair.m_pMeasureImage);   // kept in the pair
    }
}
