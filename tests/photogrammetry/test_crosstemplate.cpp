// Cross templates: sizes, the drawn cross against a supersampled rendering,
// rotation, the correlation searches beside OpenCV's matchTemplate, the dark
// candidate search beside a plain list-keeping form of it, the sub-pixel
// refinement, and the test bed's cross targets found and matched.
#include "photogrammetry/CrossTemplate.h"
#include "photogrammetry/LeastSquaresMatch.h"
#include "photogrammetry/WindowScores.h"

#include "QvTestSupport.h"
#include "TemplateTestSupport.h"
#include "TestBed.h"
#include "platform/Interaction.h"
#include "platform/ScriptedInteraction.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

using qvtest::ByteImage;
using qvtest::Pixels;
using qvtest::SmoothTexture;

namespace {

constexpr double kPi = 3.14159265358979323846;

// A repeatable grey texture with fine detail: the smooth texture plus a
// hashed value per pixel.
double Hashed(double x, double y, std::uint32_t seed)
{
    std::uint32_t h = std::uint32_t(int(x)) * 73856093u ^ std::uint32_t(int(y)) * 19349663u ^ (seed * 83492791u);
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return double(h % 1000u) / 1000.0;
}

double Textured(double x, double y) { return SmoothTexture(x, y) + 50.0 * Hashed(x, y, 1) - 25.0; }

std::uint8_t At(const CErdasImage& img, int c, int r)
{
    return img.m_ppBands[0][std::size_t(r) * std::size_t(img.m_Header.ICOLS) + std::size_t(c)];
}

// The share of pixel (c, r) inside the rectangle [x0, x1) x [y0, y1) or the
// second one, from 16 x 16 samples.
double SupersampledCover(int c, int r, const double a[4], const double b[4])
{
    int n = 0;
    for (int i = 0; i < 16; ++i)
        for (int j = 0; j < 16; ++j) {
            const double x = c + (i + 0.5) / 16.0, y = r + (j + 0.5) / 16.0;
            const bool inA = x >= a[0] && x < a[1] && y >= a[2] && y < a[3];
            const bool inB = x >= b[0] && x < b[1] && y >= b[2] && y < b[3];
            n += (inA || inB) ? 1 : 0;
        }
    return n / 256.0;
}

} // namespace

// ---- sizes -----------------------------------------------------------------------

TEST(CrossTemplate, TemplateSizesAreOddAndRefusalsAreClean)
{
    struct Case {
        const char* name;
        CCrossTemplateParams p;
        double pixel;
        int rc, cols, rows;
    } cases[] = {
        {"0.1 x 1.0 at 0.01", {0.05, 1.0, 0.05, 0.1, 215, 0}, 0.01, 0, 11, 101},
        {"odd sizes stay", {0.05, 0.21, 0.05, 0.07, 215, 0}, 0.01, 0, 7, 21},
        {"fractions round up", {0.05, 1.0, 0.05, 0.1, 215, 0}, 0.03, 0, 5, 35},
        {"one pixel", {0.05, 0.1, 0.05, 0.1, 215, 0}, 0.1, 0, 1, 1},
        {"zero lengths", {0.05, 0.0, 0.05, 0.0, 215, 0}, 0.1, 0, 1, 1},
        {"pixel size 0", {0.05, 1.0, 0.05, 0.1, 215, 0}, 0.0, -1, 0, 0},
        {"negative pixel size", {0.05, 1.0, 0.05, 0.1, 215, 0}, -0.01, -1, 0, 0},
        {"pixel size not a number", {0.05, 1.0, 0.05, 0.1, 215, 0}, NAN, -1, 0, 0},
        {"infinite pixel size", {0.05, 1.0, 0.05, 0.1, 215, 0}, INFINITY, -1, 0, 0},
        {"negative length", {0.05, -1.0, 0.05, 0.1, 215, 0}, 0.01, -1, 0, 0},
        {"length not a number", {0.05, 1.0, 0.05, NAN, 215, 0}, 0.01, -1, 0, 0},
        {"beyond a raster's size", {0.05, 1.0, 0.05, 0.1, 215, 0}, 1e-12, -1, 0, 0},
        {"too large to allocate", {0.05, 1.0, 0.05, 1.0, 215, 0}, 1e-6, -1, 0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        CErdasImage t;
        ASSERT_EQ(CreateTemplateImage(k.p, k.pixel, &t), k.rc);
        if (k.rc != 0)
            continue;
        EXPECT_EQ(t.m_Header.ICOLS, k.cols);
        EXPECT_EQ(t.m_Header.IROWS, k.rows);
        EXPECT_EQ(t.m_Header.NBANDS, 1);
        EXPECT_EQ(t.GetBytesPerPixel(), 1);
        EXPECT_EQ(t.m_Header.XCELL, float(k.pixel));
        EXPECT_EQ(t.m_Header.YCELL, -float(k.pixel));
    }
}

// ---- drawing ---------------------------------------------------------------------

TEST(CrossTemplate, DrawnCrossEqualsSupersampledRendering)
{
    struct Case {
        const char* name;
        CCrossTemplateParams p;
        double pixel;
    } cases[] = {
        // Sizes in pixels are multiples of 1/8, so every edge lies on the
        // sample grid and the rendering is exact.
        {"whole-pixel bars", {0.05, 1.0, 0.05, 0.1, 215, 0}, 0.01},
        {"half-pixel edges", {0.025, 0.3, 0.035, 0.27, 215, 0}, 0.01},
        {"fractional bars", {0.59375, 5.3125, 0.4375, 4.90625, 200, 30}, 0.25},
        {"bars below a pixel", {0.09375, 2.5, 0.15625, 2.0, 215, 0}, 0.25},
        {"dark background, bright cross", {0.3125, 1.0, 0.140625, 1.171875, 10, 250}, 0.125},
        {"bars wider than the template", {3.0, 2.0, 3.0, 1.5, 215, 0}, 0.25},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        CErdasImage t;
        ASSERT_EQ(CreateTemplateImage(k.p, k.pixel, &t), 0);
        ASSERT_EQ(DrawCrossTemplate(k.p, &t), 0);
        const int N = t.m_Header.ICOLS, M = t.m_Header.IROWS;
        const double wv = k.p.m_dVBarWidth / k.pixel, hv = k.p.m_dVBarLength / k.pixel;
        const double hh = k.p.m_dHBarWidth / k.pixel, wh = k.p.m_dHBarLength / k.pixel;
        const double vbar[4] = {(N - wv) / 2, (N + wv) / 2, (M - hv) / 2, (M + hv) / 2};
        const double hbar[4] = {(N - wh) / 2, (N + wh) / 2, (M - hh) / 2, (M + hh) / 2};
        const int endFirst = int(std::floor(hbar[0])), endLast = int(std::ceil(hbar[1])) - 1;
        const double B = k.p.m_nBackground, C = k.p.m_nCross;
        int compared = 0;
        for (int r = 0; r < M; ++r)
            for (int c = 0; c < N; ++c) {
                const bool inHRows = r + 1 > hbar[2] && r < hbar[3];
                if (inHRows && (c == endFirst || c == endLast))
                    continue;   // the horizontal bar's ends are not blended
                const double cover = SupersampledCover(c, r, vbar, hbar);
                const double want = B * (1.0 - cover) + C * cover;
                ASSERT_LE(std::fabs(At(t, c, r) - want), 1.0) << "pixel " << c << ", " << r;
                ++compared;
            }
        EXPECT_GE(compared, (N - 2) * M);
    }
}

TEST(CrossTemplate, WholePixelBarHasNoBlendedPixels)
{
    // A vertical bar exactly 3 pixels wide and 21 high, no horizontal bar;
    // the cell size is stored in single precision.
    const CCrossTemplateParams p(0.03, 0.21, 0.0, 0.11, 215, 0);
    CErdasImage t;
    ASSERT_EQ(CreateTemplateImage(p, 0.01, &t), 0);
    ASSERT_EQ(DrawCrossTemplate(p, &t), 0);
    ASSERT_EQ(t.m_Header.ICOLS, 11);
    ASSERT_EQ(t.m_Header.IROWS, 21);
    for (int r = 0; r < 21; ++r)
        for (int c = 0; c < 11; ++c)
            EXPECT_EQ(At(t, c, r), (c >= 4 && c <= 6) ? 0 : 215) << c << ", " << r;
}

TEST(CrossTemplate, DrawingRefusesRastersItCannotDrawOn)
{
    const CCrossTemplateParams p(0.05, 1.0, 0.05, 0.1, 215, 0);
    CErdasImage none;
    EXPECT_EQ(DrawCrossTemplate(p, &none), -1);
    EXPECT_EQ(DrawCrossTemplate(p, nullptr), -1);
    CErdasImage zeroCell = ByteImage(5, 5, [](double, double) { return 1.0; });
    zeroCell.m_Header.XCELL = 0.0f;
    EXPECT_EQ(DrawCrossTemplate(p, &zeroCell), -1);
    EXPECT_EQ(Pixels(zeroCell), std::vector<unsigned char>(25, 1));
}

// ---- rotation --------------------------------------------------------------------

TEST(CrossTemplate, RotationByZeroAndQuarterTurnsIsExactOnOddImages)
{
    const CErdasImage src = ByteImage(7, 5, [](double c, double r) { return Textured(3 * c, 5 * r); });
    CErdasImage same, quarter;
    ASSERT_EQ(RotateImageAboutCentre(&src, &same, 0.0), 0);
    EXPECT_EQ(same.m_Header.ICOLS, 7);
    EXPECT_EQ(same.m_Header.IROWS, 5);
    EXPECT_EQ(Pixels(same), Pixels(src));

    ASSERT_EQ(RotateImageAboutCentre(&src, &quarter, kPi / 2), 0);
    ASSERT_EQ(quarter.m_Header.ICOLS, 5);
    ASSERT_EQ(quarter.m_Header.IROWS, 7);
    for (int r = 0; r < 7; ++r)
        for (int k = 0; k < 5; ++k)
            EXPECT_EQ(At(quarter, k, r), At(src, r, 4 - k)) << k << ", " << r;

    // A quarter turn back restores the source.
    CErdasImage back;
    ASSERT_EQ(RotateImageAboutCentre(&quarter, &back, -kPi / 2), 0);
    EXPECT_EQ(Pixels(back), Pixels(src));
}

TEST(CrossTemplate, RotationKeepsTheCentreAndEvenSizesGrow)
{
    // Even sides grow by one pixel; the turned bar stays centred: a 2 x 3
    // source with a dark middle row turns into a 3 x 3 image with a dark
    // middle column between two equal ones.
    const CErdasImage src = ByteImage(2, 3, [](double, double r) { return r == 1 ? 10.0 : 200.0; });
    CErdasImage zero, quarter;
    ASSERT_EQ(RotateImageAboutCentre(&src, &zero, 0.0), 0);
    EXPECT_EQ(zero.m_Header.ICOLS, 3);
    EXPECT_EQ(zero.m_Header.IROWS, 3);
    ASSERT_EQ(RotateImageAboutCentre(&src, &quarter, kPi / 2), 0);
    ASSERT_EQ(quarter.m_Header.ICOLS, 3);
    ASSERT_EQ(quarter.m_Header.IROWS, 3);
    for (int r = 0; r < 3; ++r) {
        EXPECT_LE(std::abs(At(quarter, 0, r) - At(quarter, 2, r)), 1) << r;
        EXPECT_LT(At(quarter, 1, r) + 50, At(quarter, 0, r)) << r;
    }

    // Any angle: the turned image samples the source about the common centre.
    const CErdasImage smooth = ByteImage(41, 31, [](double c, double r) { return SmoothTexture(c, r); });
    CErdasImage turned;
    const double a = 30.0 * kPi / 180.0;
    ASSERT_EQ(RotateImageAboutCentre(&smooth, &turned, a), 0);
    const int W2 = turned.m_Header.ICOLS, H2 = turned.m_Header.IROWS;
    EXPECT_EQ(W2, 51);   // trunc(31 sin + 41 cos) = 51
    EXPECT_EQ(H2, 47);   // trunc(31 cos + 41 sin) = 47, odd
    for (int r = 0; r < H2; ++r)
        for (int k = 0; k < W2; ++k) {
            const double ox = k - (W2 - 1) / 2.0, oy = r - (H2 - 1) / 2.0;
            const double X = std::cos(a) * ox + std::sin(a) * oy + 20.0, Y = std::cos(a) * oy - std::sin(a) * ox + 15.0;
            if (X < 1 || Y < 1 || X > 39 || Y > 29)
                continue;
            EXPECT_NEAR(At(turned, k, r), SmoothTexture(X, Y), 3.0) << k << ", " << r;
        }
}

TEST(CrossTemplate, RotationKeepsOtherPixelTypes)
{
    LanHeader h;
    h.SetLanMagic();
    h.IPACK = LAN_F32;
    h.NBANDS = 2;
    h.ICOLS = 5;
    h.IROWS = 3;
    CErdasImage f;
    ASSERT_EQ(f.CreateFromHeader(&h, false), 1);
    for (int b = 0; b < 2; ++b)
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 5; ++c)
                f.SetPixel(b, r, c, 0.25 * c - 1.5 * r + 100.0 * b);
    CErdasImage g;
    ASSERT_EQ(RotateImageAboutCentre(&f, &g, 0.0), 0);
    ASSERT_EQ(g.GetPackType(), LAN_F32);
    for (int b = 0; b < 2; ++b)
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 5; ++c) {
                double v = 0.0, w = 0.0;
                f.GetPixel(b, r, c, &v);
                g.GetPixel(b, r, c, &w);
                EXPECT_EQ(w, v);
            }
    h.IPACK = LAN_U16;
    h.NBANDS = 1;
    CErdasImage u;
    ASSERT_EQ(u.CreateFromHeader(&h, false), 1);
    u.Fill(40000.0);
    CErdasImage v;
    ASSERT_EQ(RotateImageAboutCentre(&u, &v, kPi), 0);
    double px = 0.0;
    v.GetPixel(0, 1, 2, &px);
    EXPECT_EQ(px, 40000.0);

    EXPECT_EQ(RotateImageAboutCentre(&u, &u, 0.0), -1);
    EXPECT_EQ(RotateImageAboutCentre(&u, &v, NAN), -1);
    CErdasImage empty;
    EXPECT_EQ(RotateImageAboutCentre(&empty, &v, 0.0), -1);
}

// ---- searches --------------------------------------------------------------------

TEST(TemplateSearch, ScoresEqualMatchTemplateAndTheBestPositionAgrees)
{
    const CErdasImage search = ByteImage(150, 130, Textured);
    struct Case {
        const char* name;
        int w, h, cx, cy;     // template size, and where it is cut
        int x0, y0, x1, y1;   // the range, partly beyond the raster
    } cases[] = {
        {"odd template", 17, 13, 70, 60, -5, -5, 160, 140},
        {"even template", 16, 12, 101, 33, 20, 10, 130, 90},
        {"wide template", 61, 9, 75, 90, 0, 0, 149, 129},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // The template: a cut with added noise, so no score is exactly 1.
        CErdasImage templ = ByteImage(k.w, k.h, [&](double c, double r) {
            return At(search, int(c) + k.cx - k.w / 2, int(r) + k.cy - k.h / 2) + 20.0 * Hashed(c, r, 9) - 10.0;
        });
        templ.ComputeSums();

        cv::Mat img(130, 150, CV_8U, search.m_ppBands[0]);
        cv::Mat tm(k.h, k.w, CV_8U, templ.m_ppBands[0]);
        cv::Mat result;
        cv::matchTemplate(img, tm, result, cv::TM_CCOEFF_NORMED);

        // Every position of the range by the window scorer (windows by their
        // top-left corners): -1 where a window leaves the raster.
        const int n = k.x1 - k.x0 + 1, nr = k.y1 - k.y0 + 1;
        std::vector<double> scores(std::size_t(n) * std::size_t(nr));
        qv::CWindowScorer scorer;
        ASSERT_TRUE(scorer.SetLeft(templ.m_ppBands[0], k.w, k.h));
        scorer.ScoreBlock({search.m_ppBands[0], 150, 130, 150}, k.x0 - k.w / 2, n, k.y0 - k.h / 2, nr, nullptr,
                          scores.data());
        double worst = 0.0;
        int scored = 0;
        for (int r = k.y0; r <= k.y1; ++r)
            for (int c = k.x0; c <= k.x1; ++c) {
                const double score = scores[std::size_t(r - k.y0) * std::size_t(n) + std::size_t(c - k.x0)];
                const int j = c - k.w / 2, i = r - k.h / 2;
                if (j < 0 || i < 0 || j >= result.cols || i >= result.rows) {
                    EXPECT_EQ(score, -1.0);
                    continue;
                }
                worst = std::max(worst, std::fabs(score - result.at<float>(i, j)));
                ++scored;
            }
        EXPECT_LT(worst, 1e-4);
        EXPECT_GT(scored, 0);

        CPoint2D best;
        const double top = SearchMaxCorrelation(&search, &templ, k.x0, k.y0, k.x1, k.y1, &best);
        double maxVal = 0.0;
        cv::Point maxLoc;
        cv::minMaxLoc(result, nullptr, &maxVal, nullptr, &maxLoc);
        EXPECT_NEAR(top, maxVal, 1e-4);
        EXPECT_EQ(best.x, maxLoc.x + k.w / 2);
        EXPECT_EQ(best.y, maxLoc.y + k.h / 2);
        EXPECT_EQ(best.x, k.cx);
        EXPECT_EQ(best.y, k.cy);
    }
}

TEST(TemplateSearch, RowKernelsAndSinglePositionsGiveTheSameScores)
{
    // A flat patch among the texture gives flat windows.
    const CErdasImage search = ByteImage(200, 190, [](double x, double y) {
        return (x >= 50 && x < 120 && y >= 85 && y < 100) ? 77.0 : Textured(x, y);
    });
    struct Case {
        int w, h;
    } cases[] = {{1, 1}, {3, 5}, {16, 7}, {61, 61}, {65, 3}, {183, 183}};
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.w) + " x " + std::to_string(k.h));
        CErdasImage templ = ByteImage(k.w, k.h, [](double c, double r) { return Textured(c + 7, 2 * r); });
        templ.ComputeSums();
        // Every instruction set this processor runs, the plainest first, on a
        // band of rows (the scorer's column sums move along it).
        qv::CWindowScorer::LimitInstructionSet(3);
        const int nTop = qv::CWindowScorer::InstructionSet();
        std::vector<double> first;
        for (int isa = 0; isa <= nTop; ++isa) {
            qv::CWindowScorer::LimitInstructionSet(isa);
            qv::CWindowScorer scorer;
            ASSERT_TRUE(scorer.SetLeft(templ.m_ppBands[0], k.w, k.h));
            std::vector<double> scores(std::size_t(200) * 26);
            scorer.ScoreBlock({search.m_ppBands[0], 200, 190, 200}, 0, 200, 80 - k.h / 2, 26, nullptr, scores.data());
            if (isa == 0) {
                for (int r = 0; r < 26; ++r)
                    for (int c = 0; c < 200; ++c) {
                        const int top = 80 - k.h / 2 + r;
                        const double want = (c + k.w > 200 || top < 0 || top + k.h > 190)
                                                ? -1.0
                                                : templ.CorrelationAt(&search, c + k.w / 2, 80 + r);
                        ASSERT_EQ(scores[std::size_t(r) * 200 + std::size_t(c)], want) << c << ", " << r;
                    }
                first = scores;
            } else {
                EXPECT_EQ(scores, first) << "instruction set " << isa;
            }
        }
        qv::CWindowScorer::LimitInstructionSet(3);
    }
}

TEST(TemplateSearch, WindowsLeavingTheRasterAreSkipped)
{
    // The template's best match lies at the raster's corner, where its window
    // would leave the raster: the inside positions are searched only.
    const CErdasImage search = ByteImage(60, 50, Textured);
    CErdasImage templ = ByteImage(9, 9, [&](double c, double r) { return At(search, int(c), int(r)); });
    CPoint2D best;
    const double s = SearchMaxCorrelation(&search, &templ, -20, -20, 100, 100, &best);
    EXPECT_EQ(best.x, 4.0);
    EXPECT_EQ(best.y, 4.0);
    EXPECT_DOUBLE_EQ(s, 1.0);
    EXPECT_GT(templ.m_dSumSq, 0.0);   // sums computed on the way

    // A range where no window fits: nothing found, the position untouched.
    CPoint2D none(7.0, 8.0);
    EXPECT_EQ(SearchMaxCorrelation(&search, &templ, 57, 0, 70, 49, &none), 0.0);
    EXPECT_EQ(none.x, 7.0);
    EXPECT_EQ(SearchDarkCandidatesCC(&search, &templ, 57, 0, 70, 49, &none), -1.0);
    EXPECT_EQ(none.y, 8.0);
    EXPECT_EQ(SearchMaxCorrelationMasked(&search, &templ, -9, -9, 1, 1, &none, 0), 0.0);
    EXPECT_EQ(none.x, 7.0);
}

TEST(TemplateSearch, TraceNamesTheBestPosition)
{
    const CErdasImage search = ByteImage(60, 50, Textured);
    CErdasImage templ = ByteImage(7, 7, [&](double c, double r) { return At(search, int(c) + 20, int(r) + 30); });
    qv::CScriptedUiGuard ui;
    qv::EnableTrace(true);
    CPoint2D best;
    SearchMaxCorrelation(&search, &templ, 10, 10, 40, 40, &best);
    qv::EnableTrace(false);
    const auto traces = ui->EventsOf("trace");
    ASSERT_EQ(traces.size(), 1u);
    EXPECT_EQ(traces[0].text, "max: 23, 33, 1.\n");
}

TEST(TemplateSearch, MaskedSearchCountsOnlyUnmaskedTemplatePixels)
{
    // The template's masked pixels (0) carry values the raster never has
    // there; the unmasked ones match a cut exactly.
    const CErdasImage search = ByteImage(50, 40, Textured);
    CErdasImage templ = ByteImage(9, 7, [&](double c, double r) {
        return (int(c) + int(r)) % 3 == 0 ? 0.0 : std::max(1.0, double(At(search, int(c) + 21, int(r) + 14)));
    });
    CPoint2D best;
    const double s = SearchMaxCorrelationMasked(&search, &templ, 0, 0, 49, 39, &best, 0);
    EXPECT_EQ(best.x, 25.0);
    EXPECT_EQ(best.y, 17.0);
    EXPECT_NEAR(s, 1.0, 1e-3);   // only template values of 0 (from 1) differ
}

namespace {

// The candidate search as a list is kept: every candidate appended, the list
// cleared when a new darkest value lies below 0.7 of the old, a new darkest
// value always taken; then the best correlation over the list.
double DarkCandidatesByList(const CErdasImage& search, CErdasImage& templ, int x0, int y0, int x1, int y1,
                            CPoint2D* pBest, std::size_t* pCount)
{
    templ.ComputeSums();
    const int w = templ.m_Header.ICOLS, h = templ.m_Header.IROWS;
    std::vector<std::pair<int, int>> list;
    double darkest = 256.0;
    for (int r = y0; r <= y1; ++r)
        for (int c = x0; c <= x1; ++c) {
            if (c - w / 2 < 0 || r - h / 2 < 0 || c - w / 2 + w > search.m_Header.ICOLS
                || r - h / 2 + h > search.m_Header.IROWS)
                continue;
            const double v = At(search, c, r);
            const double hi = std::trunc((1.0 + double(0.3f)) * darkest + 0.5);
            const double lo = std::trunc((1.0 - double(0.3f)) * darkest - 0.5);
            if (v < darkest) {
                darkest = v;
                if (v < lo)
                    list.clear();
                list.emplace_back(c, r);
            } else if (v >= lo && v <= hi) {
                list.emplace_back(c, r);
            }
        }
    *pCount = list.size();
    double best = -1.0;
    for (auto [c, r] : list) {
        const double s = templ.CorrelationAt(&search, c, r);
        if (s > best) {
            best = s;
            *pBest = CPoint2D(c, r);
        }
    }
    return best;
}

} // namespace

TEST(TemplateSearch, DarkCandidatesAgreeWithTheListForm)
{
    struct Case {
        const char* name;
        std::uint32_t seed;
        double base, spread;
    } cases[] = {
        {"bright, narrow", 1, 150, 40},
        {"mid, wide", 2, 40, 200},
        {"dark speckle", 3, 90, 120},
        {"flat", 4, 77, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const CErdasImage search =
            ByteImage(70, 60, [&](double x, double y) { return k.base + k.spread * Hashed(x, y, k.seed); });
        CErdasImage templ = ByteImage(5, 7, [](double c, double r) { return 40.0 * c + 5.0 * r; });
        CPoint2D a, b;
        std::size_t count = 0;
        const double want = DarkCandidatesByList(search, templ, -3, 2, 80, 58, &a, &count);
        const double got = SearchDarkCandidatesCC(&search, &templ, -3, 2, 80, 58, &b);
        EXPECT_GT(count, 0u);
        EXPECT_EQ(got, want);
        EXPECT_EQ(b.x, a.x);
        EXPECT_EQ(b.y, a.y);
    }
}

TEST(TemplateSearch, DarkCandidatesFindTheDarkMark)
{
    // One pixel much darker than all others: the only candidate.
    CErdasImage search = ByteImage(40, 40, [](double x, double y) { return 180.0 + 40.0 * Hashed(x, y, 5); });
    search.m_ppBands[0][std::size_t(23) * 40 + 17] = 12;
    CErdasImage templ = ByteImage(5, 5, [](double c, double r) { return c == 2 || r == 2 ? 0.0 : 200.0; });
    CPoint2D best;
    std::size_t count = 0;
    CPoint2D listBest;
    DarkCandidatesByList(search, templ, 0, 0, 39, 39, &listBest, &count);
    EXPECT_EQ(count, 1u);
    const double s = SearchDarkCandidatesCC(&search, &templ, 0, 0, 39, 39, &best);
    EXPECT_EQ(best.x, 17.0);
    EXPECT_EQ(best.y, 23.0);
    EXPECT_EQ(s, templ.CorrelationAt(&search, 17, 23));

    // A new darkest pixel that is not below 0.7 of the old one still joins
    // the list: here it is the mark's centre, met after a dark blemish.
    CErdasImage marks = ByteImage(40, 30, [](double x, double y) {
        const bool cross = (x == 25 && y >= 13 && y <= 17) || (y == 15 && x >= 23 && x <= 27);
        return cross ? 95.0 : 210.0;
    });
    marks.m_ppBands[0][std::size_t(5) * 40 + 8] = 100;    // the blemish, scanned first
    marks.m_ppBands[0][std::size_t(15) * 40 + 25] = 90;   // the mark's centre, darker than 100 but not below 69
    CPoint2D at;
    SearchDarkCandidatesCC(&marks, &templ, 0, 0, 39, 29, &at);
    EXPECT_EQ(at.x, 25.0);
    EXPECT_EQ(at.y, 15.0);
}

// ---- refinement ------------------------------------------------------------------

namespace {

// A cross of bars (vertical wv x hv, horizontal wh x hh, in pixels) centred
// at (xc, yc), pixel i spanning [i, i + 1); grey by area from 16 x 16 samples.
CErdasImage RenderCross(int cols, int rows, double xc, double yc, double wv, double hv, double wh, double hh)
{
    const double v[4] = {xc - wv / 2, xc + wv / 2, yc - hv / 2, yc + hv / 2};
    const double h[4] = {xc - wh / 2, xc + wh / 2, yc - hh / 2, yc + hh / 2};
    return ByteImage(cols, rows, [&](double c, double r) {
        const double cover = SupersampledCover(int(c), int(r), v, h);
        return 210.0 * (1.0 - cover) + 15.0 * cover;
    });
}

} // namespace

TEST(RefineMatch, FindsTheCentreOfRenderedCrosses)
{
    struct Case {
        double xc, yc, width;
    } cases[] = {{30.5, 25.5, 2.0}, {30.8, 25.3, 2.0}, {30.6, 26.4, 2.6}, {31.4, 24.6, 1.5}, {30.5, 25.5, 2.4}};
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.xc) + ", " + std::to_string(k.yc) + " width " + std::to_string(k.width));
        const CErdasImage img = RenderCross(60, 50, k.xc, k.yc, k.width, 24.0, 24.0, k.width);
        // Start on the pixel holding the centre.
        CPoint2D pos(std::floor(k.xc), std::floor(k.yc));
        const CCrossTemplateParams px(k.width, 24.0, k.width, 24.0, 210, 15);
        ASSERT_EQ(RefineMatch(&img, &pos, px), 0);
        EXPECT_NEAR(pos.x, k.xc, 0.03);
        EXPECT_NEAR(pos.y, k.yc, 0.03);
    }
}

TEST(RefineMatch, ReportsHalfAPixelMoreThanTheSearch)
{
    // The drawn template placed with its centre pixel on (40, 30): the search
    // reports (40, 30), the refinement the centre of that pixel's span.
    const CCrossTemplateParams plate(0.1, 1.0, 0.1, 1.0, 215, 0);
    CErdasImage templ;
    ASSERT_EQ(CreateTemplateImage(plate, 0.05, &templ), 0);   // 21 x 21, bars 2 pixels
    ASSERT_EQ(DrawCrossTemplate(plate, &templ), 0);
    const CErdasImage img = ByteImage(80, 60, [&](double c, double r) {
        const int tc = int(c) - 40 + 10, tr = int(r) - 30 + 10;
        return (tc >= 0 && tc < 21 && tr >= 0 && tr < 21) ? double(At(templ, tc, tr)) : 215.0;
    });
    CPoint2D found;
    EXPECT_DOUBLE_EQ(SearchMaxCorrelation(&img, &templ, 30, 20, 50, 40, &found), 1.0);
    EXPECT_EQ(found.x, 40.0);
    EXPECT_EQ(found.y, 30.0);
    const CCrossTemplateParams px(2.0, 21.0, 2.0, 21.0, 215, 0);
    ASSERT_EQ(RefineMatch(&img, &found, px), 0);
    EXPECT_NEAR(found.x, 40.5, 0.01);
    EXPECT_NEAR(found.y, 30.5, 0.01);
}

TEST(RefineMatch, FailuresLeaveThePositionAlone)
{
    const CErdasImage img = RenderCross(60, 50, 30.5, 25.5, 2.0, 24.0, 24.0, 2.0);
    const CErdasImage flat = ByteImage(60, 50, [](double, double) { return 120.0; });
    struct Case {
        const char* name;
        const CErdasImage* img;
        CPoint2D start;
        CCrossTemplateParams p;
    } cases[] = {
        {"no rows beside the centre", &img, {30, 25}, {2.0, 2.0, 2.0, 24.0, 210, 15}},
        {"no columns beside the centre", &img, {30, 25}, {2.0, 24.0, 2.0, 1.0, 210, 15}},
        {"bar 3 wide: 2 - a is zero", &img, {30, 25}, {3.0, 24.0, 2.0, 24.0, 210, 15}},
        {"flat profile: zero denominator", &flat, {30, 25}, {2.0, 24.0, 2.0, 24.0, 210, 15}},
        {"correction beyond a pixel", &img, {29, 25}, {2.0, 24.0, 2.0, 24.0, 210, 15}},
        {"profile leaves the raster", &img, {30, 25}, {2.0, 80.0, 2.0, 24.0, 210, 15}},
        {"at the raster's edge", &img, {0, 25}, {2.0, 24.0, 2.0, 24.0, 210, 15}},
        {"position not a number", &img, {NAN, 25}, {2.0, 24.0, 2.0, 24.0, 210, 15}},
        {"length not a number", &img, {30, 25}, {2.0, NAN, 2.0, 24.0, 210, 15}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        CPoint2D pos = k.start;
        EXPECT_EQ(RefineMatch(k.img, &pos, k.p), -1);
        EXPECT_TRUE(pos.x == k.start.x || (std::isnan(pos.x) && std::isnan(k.start.x)));
        EXPECT_EQ(pos.y, k.start.y);
    }
}

// ---- the test bed's cross targets ------------------------------------------------

TEST(TemplateSearch, TestBedTargetsAreFoundAndMatched)
{
    // Target pixels averaged over 8 x 8 rays: their edges lie within 1/16
    // pixel of where they are (the default 4 x 4 leaves an eighth).
    qvtest::CTestBedOptions o;
    o.m_nTargetRays = 8;
    const qvtest::CTestBed bed(o);
    const qvtest::CTestPhoto& photo = bed.Photo(0);
    const std::vector<std::uint8_t> pixels = bed.RenderPhoto(0);
    const CErdasImage img = ByteImage(photo.m_nCols, photo.m_nRows, [&](double c, double r) {
        return pixels[std::size_t(r) * std::size_t(photo.m_nCols) + std::size_t(c)];
    });
    const qvtest::CSceneOptions& so = bed.Scene().Options();
    const CCrossTemplateParams cross(so.m_dTargetBar, so.m_dTargetArm, so.m_dTargetBar, so.m_dTargetArm,
                                     int(so.m_dPlateGrey), int(so.m_dCrossGrey));
    CErdasImage templ;
    ASSERT_EQ(CreateTemplateImage(cross, photo.m_dGroundPixel, &templ), 0);
    ASSERT_EQ(DrawCrossTemplate(cross, &templ), 0);

    // Both update forms start from the search's position; the additive one
    // stops once its shift correction is below 0.15 pixel and lands within
    // that, the composed one settles closer.
    const std::vector<qvtest::CTargetObs> targets = bed.ObserveTargets(0, 20.0);
    ASSERT_GE(targets.size(), 10u);
    double worstSearch = 0.0, worstAdd = 0.0, worstComposed = 0.0;
    for (const qvtest::CTargetObs& t : targets) {
        SCOPED_TRACE("target " + std::to_string(t.m_nTarget));
        const int c = int(std::lround(t.m_dRasterCol)), r = int(std::lround(t.m_dRasterRow));
        CPoint2D found;
        ASSERT_GT(SearchMaxCorrelation(&img, &templ, c - 5, r - 5, c + 5, r + 5, &found), 0.8);
        const double dSearch = std::hypot(found.x - t.m_dRasterCol, found.y - t.m_dRasterRow);
        EXPECT_LE(dSearch, 1.0);

        CPoint2D added = found, composed = found;
        double p[8] = {0, 1, 0, 1, 0, 0, 0, 1}, q[8] = {0, 1, 0, 1, 0, 0, 0, 1};
        ASSERT_GT(LeastSquaresMatch(&img, &templ, &added, p), 0.9);
        ASSERT_GT(LeastSquaresMatchLog(&img, &templ, &composed, q, nullptr), 0.9);
        const double dAdd = std::hypot(added.x - t.m_dRasterCol, added.y - t.m_dRasterRow);
        const double dComposed = std::hypot(composed.x - t.m_dRasterCol, composed.y - t.m_dRasterRow);
        EXPECT_LE(dAdd, 0.15);
        EXPECT_LE(dComposed, 0.1);
        worstSearch = std::max(worstSearch, dSearch);
        worstAdd = std::max(worstAdd, dAdd);
        worstComposed = std::max(worstComposed, dComposed);
    }
    std::printf("%zu targets: search within %.3f px, least squares within %.3f px (added corrections), %.3f px "
                "(composed)\n",
                targets.size(), worstSearch, worstAdd, worstComposed);
}
