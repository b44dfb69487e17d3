// Least-squares matching: synthetic patches of a smooth texture warped by
// known shifts, scales, rotations, gains and offsets, matched by both update
// forms and, beside them, by OpenCV's ECC alignment against the same truth;
// the matcher's documented cases; the correlation coefficients.
#include "photogrammetry/LeastSquaresMatch.h"

#include "QvTestSupport.h"
#include "TemplateTestSupport.h"
#include "numerics/Geometry.h"
#include "platform/Interaction.h"
#include "platform/ScriptedInteraction.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/video/tracking.hpp>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

using qvtest::ByteImage;
using qvtest::SmoothTexture;

namespace {

// Used to turn the degree angles of the cases into radians for std::cos and std::sin.
constexpr double kPi = 3.14159265358979323846;

// A known warp of the template window: offsets (dx, dy) from its centre go
// to (tx, ty) + s R(theta) (dx, dy) in the search raster; grey = gain g + offset.
struct CWarpCase {
    const char* name;
    // rotDeg is in degrees, and noise is the standard deviation of Gaussian grey noise; 0 adds
    // none.
    double tx, ty, scale, rotDeg, gain, offset, noise;
};

constexpr int kSearch = 96;    // search raster side
constexpr int kTemplate = 25;  // template side
// The true centre of a case lies at (kX0 + tx, kY0 + ty), so tx and ty are how far the matcher
// must move from this start.
constexpr double kX0 = 48.0, kY0 = 47.0;   // where the matcher starts

// Each template pixel samples the texture through the case's warp, so the truth is known exactly;
// the seed fixes the noise draws for each run.
CErdasImage WarpedTemplate(const CWarpCase& w, std::uint32_t seed)
{
    // c and s fold the scale into the rotation: for scale 1.05 and 5 degrees, c ≈ 1.0460 and s ≈
    // 0.0915.
    const double c = w.scale * std::cos(w.rotDeg * kPi / 180.0), s = w.scale * std::sin(w.rotDeg * kPi / 180.0);
    // This is 12 for a 25-pixel side, so template pixel (12, 12) is the window's centre.
    const double centre = (kTemplate - 1) / 2.0;
    std::mt19937 rng(seed);
    // A normal distribution needs a positive deviation, so noise-free cases build one with 1 but
    // never draw from it.
    std::normal_distribution<double> noise(0.0, w.noise > 0.0 ? w.noise : 1.0);
    return ByteImage(kTemplate, kTemplate, [&](double col, double row) {
        const double dx = col - centre, dy = row - centre;
        // At the centre dx = dy = 0, so the point is (kX0 + tx, kY0 + ty), the position the tests
        // expect the matcher to report.
        const double x = kX0 + w.tx + c * dx - s * dy, y = kY0 + w.ty + s * dx + c * dy;
        return w.gain * SmoothTexture(x, y) + w.offset + (w.noise > 0.0 ? noise(rng) * w.noise : 0.0);
    });
}

// Samples SmoothTexture at the same coordinates the warped templates use, so the identity warp
// with zero shift reproduces the raster's own pixels.
CErdasImage TextureRaster() { return ByteImage(kSearch, kSearch, SmoothTexture); }

// OpenCV's ECC alignment (affine) of the template to the search raster from
// the same start; the template centre's position in the search raster.
bool EccCentre(const CErdasImage& search, const CErdasImage& templ, CPoint2D* pOut)
{
    // These Mats wrap band 0 of each image in place and do not copy it, so both images must
    // outlive the ECC call.
    cv::Mat input(search.m_Header.IROWS, search.m_Header.ICOLS, CV_8U, search.m_ppBands[0]);
    cv::Mat tmpl(templ.m_Header.IROWS, templ.m_Header.ICOLS, CV_8U, templ.m_ppBands[0]);
    const double centre = (kTemplate - 1) / 2.0;
    // The starting translation puts the template's top-left at (kX0 - 12, kY0 - 12), so its centre
    // starts where the matcher starts.
    cv::Mat warp = (cv::Mat_<float>(2, 3) << 1, 0, float(kX0 - centre), 0, 1, float(kY0 - centre));
    try {
        // Affine ECC, stopped after 200 iterations or a change below 1e-8, with no mask and a
        // Gaussian filter size of 1; OpenCV throws when it cannot converge, which is reported as
        // false.
        cv::findTransformECC(tmpl, input, warp, cv::MOTION_AFFINE,
                             cv::TermCriteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 200, 1e-8),
                             cv::noArray(), 1);
    } catch (const cv::Exception&) {
        return false;
    }
    // Maps the template centre (12, 12) through the 2 x 3 warp to its position in the search
    // raster.
    pOut->x = warp.at<float>(0, 0) * centre + warp.at<float>(0, 1) * centre + warp.at<float>(0, 2);
    pOut->y = warp.at<float>(1, 0) * centre + warp.at<float>(1, 1) * centre + warp.at<float>(1, 2);
    return true;
}

// Later tests pick cases by index: 0 is a pure shift, 2 a subpixel shift and 9 the combined
// noise-free warp.
const CWarpCase kWarps[] = {
    {"shift +2 -2", 2.0, -2.0, 1.0, 0.0, 1.0, 0.0, 0.0},
    {"shift -2 +1.5", -2.0, 1.5, 1.0, 0.0, 1.0, 0.0, 0.0},
    {"shift -0.35 +0.8", -0.35, 0.8, 1.0, 0.0, 1.0, 0.0, 0.0},
    {"scale +5 %", 0.7, -0.4, 1.05, 0.0, 1.0, 0.0, 0.0},
    {"scale -5 %", -1.3, 0.6, 0.95, 0.0, 1.0, 0.0, 0.0},
    {"rotation +5 deg", 1.2, 1.1, 1.0, 5.0, 1.0, 0.0, 0.0},
    {"rotation -5 deg", -0.8, -1.7, 1.0, -5.0, 1.0, 0.0, 0.0},
    {"gain 1.25 offset -20", 1.6, -0.9, 1.0, 0.0, 1.25, -20.0, 0.0},
    {"gain 0.8 offset +25", -1.9, 0.3, 1.0, 0.0, 0.8, 25.0, 0.0},
    {"all at once", 1.4, -1.2, 1.04, 3.0, 1.1, 10.0, 0.0},
    {"noise, shift", 1.8, 1.3, 1.0, 0.0, 1.0, 0.0, 2.0},
    {"noise, scale and rotation", -1.1, -1.6, 0.96, -4.0, 1.0, 0.0, 2.0},
    {"noise, all at once", -1.7, 0.9, 1.05, 5.0, 1.2, -15.0, 2.0},
};

} // namespace

TEST(LeastSquaresMatch, RecoversKnownWarpsWithBothUpdateFormsBesideEcc)
{
    const CErdasImage search = TextureRaster();
    for (const CWarpCase& w : kWarps) {
        SCOPED_TRACE(w.name);
        CErdasImage templ = WarpedTemplate(w, 7);
        // Noise roughly doubles the position error that is tolerated, from 0.05 to 0.1 pixel.
        const double tol = w.noise > 0.0 ? 0.1 : 0.05;
        const double trueX = kX0 + w.tx, trueY = kY0 + w.ty;

        CPoint2D pos(kX0, kY0);
        // These are the start parameters; the checks below read q[3], q[4], q[6] and q[7] as the
        // affine matrix, which starts at identity.
        double p[8] = {0, 1, 0, 1, 0, 0, 0, 1};
        const double score = LeastSquaresMatch(&search, &templ, &pos, p);
        EXPECT_GT(score, 0.95);
        EXPECT_NEAR(pos.x, trueX, tol);
        EXPECT_NEAR(pos.y, trueY, tol);

        CPoint2D posLog(kX0, kY0);
        double q[8] = {0, 1, 0, 1, 0, 0, 0, 1};
        // A null stream runs the log form without writing any trace.
        const double scoreLog = LeastSquaresMatchLog(&search, &templ, &posLog, q, nullptr);
        EXPECT_GT(scoreLog, 0.95);
        EXPECT_NEAR(posLog.x, trueX, tol);
        EXPECT_NEAR(posLog.y, trueY, tol);
        // The composed form's affine part is the warp itself.
        const double c = w.scale * std::cos(w.rotDeg * kPi / 180.0), s = w.scale * std::sin(w.rotDeg * kPi / 180.0);
        // For the +5 degree case c ≈ 0.9962 and s ≈ 0.0872, so q[4] must come out near -0.0872.
        EXPECT_NEAR(q[3], c, 0.02);
        EXPECT_NEAR(q[4], -s, 0.02);
        EXPECT_NEAR(q[6], s, 0.02);
        EXPECT_NEAR(q[7], c, 0.02);

        // The peer on the same truth: it confirms the truth was built right.
        CPoint2D ecc;
        // ASSERT stops the whole test here, skipping the remaining warps, if ECC throws.
        ASSERT_TRUE(EccCentre(search, templ, &ecc));
        // ECC gets twice the matcher's tolerance because it only confirms that the truth was built
        // correctly.
        EXPECT_NEAR(ecc.x, trueX, 2.0 * tol);
        EXPECT_NEAR(ecc.y, trueY, 2.0 * tol);
        // Prints each method's signed error from the truth, one line per case, to compare them
        // side by side.
        std::printf("%-26s ours %.4f %.4f (log %.4f %.4f)  ECC %.4f %.4f\n", w.name, pos.x - trueX, pos.y - trueY,
                    posLog.x - trueX, posLog.y - trueY, ecc.x - trueX, ecc.y - trueY);
    }
}

TEST(LeastSquaresMatch, VariantStartsAtIdentityAndMatchesTheComposedForm)
{
    const CErdasImage search = TextureRaster();
    // Case 9 has no noise, so the seed does not change the template.
    CErdasImage templ = WarpedTemplate(kWarps[9], 3);
    CPoint2D a(kX0, kY0), b(kX0, kY0);
    double q[8] = {0, 1, 0, 1, 0, 0, 0, 1};
    const double sLog = LeastSquaresMatchLog(&search, &templ, &a, q, nullptr);
    const double sVar = LeastSquaresMatchVariant(&search, &templ, &b);
    // Exact equality: the variant must reproduce the log form bit for bit when that form starts
    // from identity.
    EXPECT_EQ(sVar, sLog);
    EXPECT_EQ(b.x, a.x);
    EXPECT_EQ(b.y, a.y);
}

// The documented cases, each with its status word, score and move.
TEST(LeastSquaresMatch, DocumentedCases)
{
    // Texture only in the middle 40 x 40 of a flat raster.
    const CErdasImage search = ByteImage(120, 120, [](double x, double y) {
        // Everything outside [40, 80) in both axes is flat grey 100, so a window there has no
        // contrast.
        return (x >= 40 && x < 80 && y >= 40 && y < 80) ? SmoothTexture(x, y) : 100.0;
    });
    // A template cut at (60, 60) from the raster itself.
    const CErdasImage cut = ByteImage(15, 15, [&](double c, double r) {
        double v = 0.0;
        // GetPixel takes (band, row, column), so template pixel (c, r) is raster pixel (c + 53, r
        // + 53); the 15-pixel cut covers 53..67 and centres on (60, 60).
        search.GetPixel(0, int(r) + 53, int(c) + 53, &v);
        return v;
    });
    struct Case {
        const char* name;
        CPoint2D start;
        const char* status;
        double score;     // expected (negative: below 0.5 is not asked)
        CPoint2D end;
    } cases[] = {
        {"cut at an integer position", {60.0, 60.0}, "Converged", 1.0, {60.0, 60.0}},
        {"20 pixels from any structure", {17.0, 100.0}, "Diverge", 0.0, {17.0, 100.0}},
    };
    // The far case starts at (17, 100), where the 15 x 15 window spans columns 10..24 and rows
    // 93..107, all flat; it must report Diverge with score 0 and no move.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        for (int form = 0; form < 2; ++form) {
            CErdasImage templ;
            // Each run gets a fresh copy, since a match may write into the template (it fills
            // missing sums, as tested below).
            cut.CopyTo(&templ);
            CPoint2D pos = k.start;
            double p[8] = {0, 1, 0, 1, 0, 0, 0, 1};
            std::string text;
            double score;
            if (form == 0) {
                // The guard collects UI events, and tracing is switched on only around the call so
                // that only its lines are gathered.
                qv::CScriptedUiGuard ui;
                qv::EnableTrace(true);
                score = LeastSquaresMatch(&search, &templ, &pos, p);
                qv::EnableTrace(false);
                for (const auto& e : ui->EventsOf("trace"))
                    text += e.text;
            } else {
                char* buf = nullptr;
                std::size_t len = 0;
                // POSIX memory stream; buf and len are only valid after fclose, and buf must then
                // be freed.
                std::FILE* fp = open_memstream(&buf, &len);
                ASSERT_NE(fp, nullptr);
                score = LeastSquaresMatchLog(&search, &templ, &pos, p, fp);
                std::fclose(fp);
                text.assign(buf, len);
                std::free(buf);
            }
            // The status word must appear somewhere in the trace as a line of its own ending.
            EXPECT_NE(text.find(std::string(k.status) + "\n"), std::string::npos) << text;
            EXPECT_NEAR(score, k.score, 1e-12);
            EXPECT_NEAR(pos.x, k.end.x, 1e-9);
            EXPECT_NEAR(pos.y, k.end.y, 1e-9);
        }
    }
}

TEST(LeastSquaresMatch, ConvergesAtOnceOnItsOwnCutWithZeroCorrection)
{
    const CErdasImage search = TextureRaster();
    // Rows 30..50 and columns 40..60 of the raster, whose centre pixel (10, 10) is x = 50, y = 40,
    // the start below.
    CErdasImage templ = ByteImage(21, 21, [&](double c, double r) {
        double v = 0.0;
        search.GetPixel(0, int(r) + 30, int(c) + 40, &v);
        return v;
    });
    qv::CScriptedUiGuard ui;
    qv::EnableTrace(true);
    CPoint2D pos(50.0, 40.0);
    double p[8] = {0, 1, 0, 1, 0, 0, 0, 1};
    EXPECT_DOUBLE_EQ(LeastSquaresMatch(&search, &templ, &pos, p), 1.0);
    qv::EnableTrace(false);
    std::string text;
    for (const auto& e : ui->EventsOf("trace"))
        text += e.text;
    // One solution with zero corrections, then the rescore: one step line.
    EXPECT_EQ(text, "0. 0. 1.\n\nConverged\n50., 40.\n");
    EXPECT_EQ(pos.x, 50.0);
    EXPECT_EQ(pos.y, 40.0);
}

TEST(LeastSquaresMatch, FailuresLeaveThePositionAlone)
{
    const CErdasImage search = TextureRaster();
    CErdasImage templ = WarpedTemplate(kWarps[0], 1);
    // A constant window has zero gradients, which makes the normal equations singular.
    const CErdasImage flat = ByteImage(40, 40, [](double, double) { return 90.0; });
    struct Case {
        const char* name;
        const CErdasImage* search;
        CPoint2D start;
        // Placed in p[2]; NaN there must make both forms return 0.
        double p0;        // a0 of the start parameters
        double result;
    } cases[] = {
        {"left of the raster", &search, {-0.5, 10.0}, 0.0, -1.0},
        {"below the last row", &search, {10.0, double(kSearch)}, 0.0, -1.0},
        {"position not a number", &search, {NAN, 10.0}, 0.0, -1.0},
        {"flat window: singular system", &flat, {20.0, 20.0}, 0.0, 0.0},
        {"parameters not numbers", &search, {kX0, kY0}, NAN, 0.0},
    };
    // Positions outside the raster or not a number return -1, while a singular or non-numeric
    // solution returns 0; in every case pos is unchanged.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        for (int form = 0; form < 2; ++form) {
            CPoint2D pos = k.start;
            double p[8] = {0, 1, k.p0, 1, 0, 0, 0, 1};
            const double r = form == 0 ? LeastSquaresMatch(k.search, &templ, &pos, p)
                                       : LeastSquaresMatchLog(k.search, &templ, &pos, p, nullptr);
            EXPECT_EQ(r, k.result);
            // NaN never equals itself, so a NaN start is accepted when it is still NaN afterwards.
            EXPECT_TRUE(pos.x == k.start.x || (std::isnan(pos.x) && std::isnan(k.start.x)));
            EXPECT_EQ(pos.y, k.start.y);
        }
    }
    // A template without pixels.
    CErdasImage empty;
    CPoint2D pos(10.0, 10.0);
    double p[8] = {0, 1, 0, 1, 0, 0, 0, 1};
    // A default-constructed image has no pixels; only the first form is checked here.
    EXPECT_EQ(LeastSquaresMatch(&search, &empty, &pos, p), -1.0);
}

TEST(LeastSquaresMatch, TemplateSumsAreComputedWhenMissing)
{
    const CErdasImage search = TextureRaster();
    CErdasImage a = WarpedTemplate(kWarps[2], 1), b = WarpedTemplate(kWarps[2], 1);
    b.ComputeSums();
    // A negative m_dSumSq marks the sums as not yet computed in a, while b already has them.
    ASSERT_LT(a.m_dSumSq, 0.0);
    CPoint2D pa(kX0, kY0), pb(kX0, kY0);
    double p[8] = {0, 1, 0, 1, 0, 0, 0, 1}, q[8] = {0, 1, 0, 1, 0, 0, 0, 1};
    EXPECT_EQ(LeastSquaresMatch(&search, &a, &pa, p), LeastSquaresMatch(&search, &b, &pb, q));
    // After matching, a's sums equal b's, so the matcher computed and stored them.
    EXPECT_EQ(a.m_dSum, b.m_dSum);
    EXPECT_EQ(a.m_dSumSq, b.m_dSumSq);
}

TEST(LeastSquaresMatch, BackwardFormRefinesShiftsAndStopsOnItsOwnCut)
{
    const CErdasImage search = TextureRaster();
    CErdasImage cut = ByteImage(21, 21, [&](double c, double r) {
        double v = 0.0;
        search.GetPixel(0, int(r) + 30, int(c) + 40, &v);
        return v;
    });
    // Its own cut scores above 0.99 at once: nothing moves.
    CPoint2D pos(50.0, 40.0);
    // The backward form takes six parameters and returns an int: 0 when it succeeds and -1 when
    // the window leaves the raster.
    double p[6] = {0, 1, 0, 0, 0, 1};
    EXPECT_EQ(LeastSquaresMatchBackward(&search, &cut, &pos, p), 0);
    EXPECT_EQ(pos.x, 50.0);
    EXPECT_EQ(pos.y, 40.0);

    // A shifted start comes closer.
    CPoint2D from(51.0, 39.0);
    double q[6] = {0, 1, 0, 0, 0, 1};
    EXPECT_EQ(LeastSquaresMatchBackward(&search, &cut, &from, q), 0);
    // Starting √2 ≈ 1.414 pixels off, the result must lie strictly closer to (50, 40).
    EXPECT_LT(std::hypot(from.x - 50.0, from.y - 40.0), std::hypot(1.0, 1.0));

    CPoint2D out(-1.0, 5.0);
    EXPECT_EQ(LeastSquaresMatchBackward(&search, &cut, &out, q), -1);
    // Column -1 is left of the raster, so the position is not written.
    EXPECT_EQ(out.x, -1.0);
}

TEST(CorrelationCoefficients, FlatArraysAndKnownValues)
{
    const unsigned char flatA[6] = {7, 7, 7, 7, 7, 7};
    const unsigned char ramp[6] = {1, 4, 2, 9, 3, 5};
    // Each byte is 10 minus the ramp, a perfect negative linear relation, so the coefficient is
    // -1.
    const unsigned char inverse[6] = {9, 6, 8, 1, 7, 5};   // 10 - ramp
    const double flatD[6] = {3, 3, 3, 3, 3, 3};
    const double rampD[6] = {1, 4, 2, 9, 3, 5};
    // CorrCoefSums* take the first array's sum and sum of squares precomputed, for example 24 and
    // 136 for the ramp.
    auto sums = [](const unsigned char* a, int n, double* s, double* q) {
        *s = *q = 0.0;
        for (int i = 0; i < n; ++i) {
            *s += a[i];
            *q += double(a[i]) * a[i];
        }
    };
    double sF, qF, sR, qR;
    sums(flatA, 6, &sF, &qF);
    sums(ramp, 6, &sR, &qR);
    struct Case {
        const char* name;
        double got, want;
    } cases[] = {
        {"flat, flat", CorrCoefSums(flatA, sF, qF, flatA, 6), 1.0},
        {"flat, textured", CorrCoefSums(flatA, sF, qF, ramp, 6), 0.0},
        {"textured, flat", CorrCoefSums(ramp, sR, qR, flatA, 6), 0.0},
        {"itself", CorrCoefSums(ramp, sR, qR, ramp, 6), 1.0},
        {"its inverse", CorrCoefSums(ramp, sR, qR, inverse, 6), -1.0},
        {"bytes, doubles flat", CorrCoefSumsByteDouble(flatA, sF, qF, flatD, 6), 1.0},
        {"bytes, doubles textured", CorrCoefSumsByteDouble(flatA, sF, qF, rampD, 6), 0.0},
        {"bytes, doubles itself", CorrCoefSumsByteDouble(ramp, sR, qR, rampD, 6), 1.0},
        {"doubles", CorrCoefSumsDouble(rampD, sR, qR, rampD, 6), 1.0},
        {"no values", CorrCoefSums(ramp, sR, qR, ramp, 0), 0.0},
    };
    // A flat array has no variance, so any pairing with it is defined here as 0, or as 1 for two
    // flat arrays; zero values give 0.
    for (const Case& k : cases)
        EXPECT_NEAR(k.got, k.want, 1e-12) << k.name;

    // Against the plain two-array coefficient on uneven data.
    const unsigned char a[8] = {10, 200, 35, 90, 90, 12, 250, 0};
    const unsigned char b[8] = {33, 180, 20, 120, 60, 40, 210, 15};
    double sA, qA;
    sums(a, 8, &sA, &qA);
    // The precomputed-sum form must agree with the two-array coefficient to 1e-14 on uneven bytes.
    EXPECT_NEAR(CorrCoefSums(a, sA, qA, b, 8), CorrCoefBytes(a, b, 8), 1e-14);

    // Masked: only the template entries that differ from the mask count.
    const unsigned char t[6] = {0, 4, 0, 9, 3, 5};   // 0 masked
    const unsigned char tk[4] = {4, 9, 3, 5};
    const unsigned char w[6] = {99, 40, 1, 80, 35, 50};
    const unsigned char wk[4] = {40, 80, 35, 50};
    double sT, qT;
    sums(tk, 4, &sT, &qT);
    // The masked 0 entries of t drop out together with w's 99 and 1, so the result equals the
    // plain coefficient on the kept four, whose sums are 21 and 131.
    EXPECT_NEAR(CorrCoefSumsMasked(t, sT, qT, w, 6, 0), CorrCoefBytes(tk, wk, 4), 1e-14);
    const unsigned char all0[3] = {0, 0, 0};
    // With every entry masked nothing remains, and the coefficient is 0.
    EXPECT_EQ(CorrCoefSumsMasked(all0, 0.0, 0.0, w, 3, 0), 0.0);
}
