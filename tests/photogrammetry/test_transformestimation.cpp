// Transformation estimation: the least-squares fits against numpy's lstsq,
// the truth and OpenCV; the minimum support against scipy's binomial tail;
// RANSAC on match pairs of a known affine beside OpenCV's estimateAffine2D,
// its stop rules and its small cases; the invariant fits on point sets
// related by a known similarity.
#include "photogrammetry/TransformEstimation.h"

#include "QvTestSupport.h"
#include "photogrammetry/StereoPair.h"
#include "platform/CLocale.h"
#include "platform/Interaction.h"
#include "tin/TINPoints.h"

#include <gtest/gtest.h>
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

using qvtest::Scratch;
namespace fs = std::filesystem;

namespace {

// The estimators write their fixed-name files into the working folder: each
// test that runs them works in a scratch folder of its own.
class CInWorkFolder {
public:
    // m_dir is declared first, so the scratch folder exists before m_old records the previous
    // working folder and the constructor moves into the scratch folder. The destructor body runs
    // before m_dir is destroyed, so the old working folder is back in place while the scratch
    // folder is torn down.
    CInWorkFolder() : m_old(fs::current_path()) { fs::current_path(m_dir.Path()); }
    ~CInWorkFolder() { fs::current_path(m_old); }
    const Scratch& Dir() const { return m_dir; }
    // Both helpers build their path from the scratch folder, not from the current folder, so they
    // keep working even after the working folder has been changed.
    bool Has(const char* name) const { return fs::exists(m_dir.Path() / name); }
    std::string Text(const char* name) const { return qvtest::ReadAllText(m_dir.Path() / name); }

private:
    Scratch m_dir;
    fs::path m_old;
};

// Collects RANSAC's trace while it lives: the trials, the samples drawn and
// the line of the trial limit.
class CRansacTrace : public qv::IInteraction {
public:
    // The constructor installs this object as the global interaction sink and turns tracing on,
    // and the destructor undoes both. Because the sink is global, two traces must not be alive at
    // once; the tests scope each trace so that it ends before its results are read.
    explicit CRansacTrace(bool bKeepSamples = false) : m_bKeepSamples(bKeepSamples)
    {
        qv::SetUi(this);
        qv::EnableTrace(true);
    }
    ~CRansacTrace() override
    {
        qv::EnableTrace(false);
        qv::SetUi(nullptr);
    }
    // Answering IDOK means any message box the estimators raise goes ahead without waiting for a
    // user.
    int MessageBox(const std::string&, const std::string&, unsigned) override { return qv::IDOK; }
    void SetStatusText(const std::string&) override {}
    void SetWaitCursor(bool) override {}
    void Trace(std::string_view text) override
    {
        // Lines are sorted by prefix. Each "RANSAC trial" line adds one to the count, a later
        // "RANSAC stopped" line replaces an earlier one, and sample lines are parsed only when
        // they were asked for.
        if (text.starts_with("RANSAC trial"))
            ++nTrials;
        else if (text.starts_with("RANSAC stopped"))
            strStop = std::string(text);
        else if (m_bKeepSamples && text.starts_with("RANSAC sample:")) {
            // The offset of 14 skips exactly the "RANSAC sample:" prefix. What is left is a list
            // of pair indices separated by spaces.
            std::istringstream in{std::string(text.substr(14))};
            std::vector<int> v;
            // Integers are read until extraction fails, so anything after the numbers is dropped.
            for (int i; in >> i;)
                v.push_back(i);
            samples.push_back(v);
        }
    }

    // These fields are public and filled while the trace lives, so callers copy them out before
    // the trace goes out of scope.
    int nTrials = 0;
    std::string strStop;
    std::vector<std::vector<int>> samples;

private:
    bool m_bKeepSamples;
};

// The six coefficients are the rows of a 2x3 affine matrix: x' = a0 x + a1 y + a2 and y' = a3 x +
// a4 y + a5. For example, Apply(kAffine, 0, 0) returns (35.5, -12.25).
CPoint2D Apply(const double a[6], double x, double y)
{
    return {a[0] * x + a[1] * y + a[2], a[3] * x + a[4] * y + a[5]};
}

// The tolerance of a coefficient: tol times its size, at least tol.
double Tol(double tol, double v) { return tol * std::max(1.0, std::fabs(v)); }

// Each coefficient gets its own tolerance from Tol, taken from the expected value. For example,
// Tol(1e-9, 5000) is 5e-6, while Tol(1e-9, 0.3) stays at 1e-9.
void ExpectCoefficients(const double* got, const double* want, int n, double tol, const std::string& what)
{
    for (int i = 0; i < n; ++i)
        EXPECT_NEAR(got[i], want[i], Tol(tol, want[i])) << what << ", coefficient " << i;
}

// Reads doubles separated by white space and stops at the first token that is not a number. An
// empty string gives an empty vector.
std::vector<double> ParseNumbers(const std::string& text)
{
    std::istringstream in(text);
    std::vector<double> v;
    for (double d; in >> d;)
        v.push_back(d);
    return v;
}

// ---- least-squares fits ----------------------------------------------------------------------

// numpy's lstsq on the design rows of each fit; the case file holds the kind
// and centring on its first line, then "x y X Y" per correspondence.
const char* kLstsqScript = R"(
import sys, numpy as np
for name in sys.argv[1:]:
    f = open(name)
    kind, cx, cy, off = f.readline().split()
    cx, cy, off = float(cx), float(cy), float(off)
    d = np.loadtxt(f, ndmin=2)
    x, y, X, Y = d.T
    n = len(x)
    if kind == 'a':
        A = np.zeros((2 * n, 6)); b = np.zeros(2 * n)
        A[0::2, 0] = x; A[0::2, 1] = y; A[0::2, 2] = 1; b[0::2] = X
        A[1::2, 3] = x; A[1::2, 4] = y; A[1::2, 5] = 1; b[1::2] = Y
    elif kind == 's':
        A = np.zeros((2 * n, 4)); b = np.zeros(2 * n)
        A[0::2, 0] = x; A[0::2, 1] = -y; A[0::2, 2] = 1; b[0::2] = X
        A[1::2, 0] = y; A[1::2, 1] = x; A[1::2, 3] = 1; b[1::2] = Y
    elif kind == 'l':
        A = np.column_stack([np.ones(n), x, y]); b = X
    else:
        A = np.column_stack([np.ones(n), x - cx, y - cy]); b = X - off
    print(' '.join(repr(float(v)) for v in np.linalg.lstsq(A, b, rcond=None)[0]))
)";
// One fitting case for the numpy comparison. n correspondences are drawn uniformly over the square
// that starts at (x0, y0) with side span.
struct FitCase {
    const char* name;
    char kind;       // 'a' affine, 's' similarity, 'l' linear, 'c' linear on centred coordinates
    int n;
    double noise;    // standard deviation of the target coordinates, pixels
    double x0, y0;   // corner of the source area
    double span;     // its side
};

// "affine three points" and "similarity two points" are exactly determined. The map-coordinate
// cases put values near 5e6 into the design to test conditioning.
const FitCase kFitCases[] = {
    {"affine exact", 'a', 12, 0.0, 0.0, 0.0, 4000.0},
    {"affine noisy", 'a', 60, 0.7, 0.0, 0.0, 4000.0},
    {"affine exact map coordinates", 'a', 20, 0.0, 452000.0, 5310000.0, 800.0},
    {"affine noisy map coordinates", 'a', 40, 0.05, 452000.0, 5310000.0, 800.0},
    {"affine three points", 'a', 3, 0.0, 100.0, 50.0, 300.0},
    {"similarity exact", 's', 10, 0.0, 0.0, 0.0, 4000.0},
    {"similarity noisy", 's', 50, 0.7, 0.0, 0.0, 4000.0},
    {"similarity two points", 's', 2, 0.0, 10.0, 20.0, 500.0},
    {"linear exact", 'l', 8, 0.0, 0.0, 0.0, 2000.0},
    {"linear noisy", 'l', 45, 0.5, 0.0, 0.0, 2000.0},
    {"linear centred noisy", 'c', 30, 0.5, 1000.0, 700.0, 300.0},
};

// The truth of each kind, applied to (x, y).
const double kAffine[6] = {1.021, 0.0713, 35.5, -0.0482, 0.969, -12.25};
const double kSimilarity[4] = {0.9 * std::cos(0.35), 0.9 * std::sin(0.35), 120.5, -40.25};
// Only X is fitted as c0 + c1 x + c2 y, so the linear kinds have three coefficients.
const double kLinear[3] = {12.5, 1.013, 0.0301};   // about the origin, or about the centre for 'c'
// kCentre and kOffset are used only by the 'c' kind. The numpy script subtracts the offset from X
// and the centre from (x, y).
const double kCentre[2] = {1150.0, 850.0};
const double kOffset = 37.0;

// For the linear kinds, the Y value 0.5 y is filler that no linear fit reads. The 'c' branch adds
// kOffset back, so numpy's fit of X - offset recovers kLinear itself.
CPoint2D TruthOf(char kind, double x, double y)
{
    switch (kind) {
    case 'a': return Apply(kAffine, x, y);
    case 's':
        return {kSimilarity[0] * x - kSimilarity[1] * y + kSimilarity[2],
                kSimilarity[1] * x + kSimilarity[0] * y + kSimilarity[3]};
    case 'l': return {kLinear[0] + kLinear[1] * x + kLinear[2] * y, 0.5 * y};
    default:
        return {kLinear[0] + kLinear[1] * (x - kCentre[0]) + kLinear[2] * (y - kCentre[1]) + kOffset, 0.5 * y};
    }
}

// One case's correspondences and our coefficients.
struct FitRun {
    // src and dst hold the same correspondences twice, as flat x, y arrays and as pairs. For the
    // linear kinds, ours comes from the call without residuals and viaPairs from the call with
    // them.
    std::vector<double> src, dst;
    std::vector<CMatchPair> pairs;
    std::vector<double> ours, viaPairs;
    const double* truth = nullptr;
};

// The fixed coefficient counts are 6, 4, 3 and 3. The return codes show the protocol: 0 for the
// affine and similarity fits, and for the linear fits 1 without residuals and 2 when residuals are
// requested.
void RunFit(const FitCase& fc, FitRun* r)
{
    const int n = fc.n;
    switch (fc.kind) {
    case 'a':
        r->ours.assign(6, 0.0);
        r->viaPairs.assign(6, 0.0);
        ASSERT_EQ(FitAffinePoints(r->src.data(), r->dst.data(), n, r->ours.data()), 0);
        ASSERT_EQ(FitAffineMatches(&r->pairs, r->viaPairs.data()), 0);
        r->truth = kAffine;
        break;
    case 's':
        r->ours.assign(4, 0.0);
        r->viaPairs.assign(4, 0.0);
        ASSERT_EQ(FitSimilarityPoints(r->src.data(), r->dst.data(), n, r->ours.data()), 0);
        ASSERT_EQ(FitSimilarityMatches(&r->pairs, r->viaPairs.data()), 0);
        r->truth = kSimilarity;
        break;
    case 'l': {
        r->ours.assign(3, 0.0);
        r->viaPairs.assign(3, 0.0);
        std::vector<double> resid(std::size_t(n), 0.0);
        // The same pairs are fitted twice, first without and then with a residual array, so that
        // both paths can be compared against numpy.
        ASSERT_EQ(FitLinearMatches(&r->pairs, r->ours.data(), nullptr), 1);
        ASSERT_EQ(FitLinearMatches(&r->pairs, r->viaPairs.data(), resid.data()), 2);
        const std::vector<double>& c = r->ours;
        for (int i = 0; i < n; ++i) {
            const CMatchPair& p = r->pairs[std::size_t(i)];
            // This fixes the sign convention of a residual: the fitted X minus the right point's
            // x, per pair and in pair order.
            EXPECT_NEAR(resid[std::size_t(i)], c[0] + c[1] * p.m_ptLeft.x + c[2] * p.m_ptLeft.y - p.m_ptRight.x, 1e-9);
        }
        r->truth = kLinear;
        break;
    }
    default: {
        r->ours.assign(3, 0.0);
        r->viaPairs.assign(3, 0.0);
        std::vector<double> resid(std::size_t(n), 0.0);
        // The y offset of -1e6 would move c0 far away from numpy's answer if the centred fit ever
        // used it, so this comparison also checks that the y offset is ignored.
        const double offset[2] = {kOffset, -1.0e6};   // only the x offset counts
        ASSERT_EQ(FitLinearCentred(r->src.data(), kCentre, r->dst.data(), offset, n, r->ours.data(), nullptr), 1);
        ASSERT_EQ(FitLinearCentred(r->src.data(), kCentre, r->dst.data(), offset, n, r->viaPairs.data(), resid.data()),
                  2);
        double sumSq = 0.0;
        for (double v : resid)
            sumSq += v * v;
        // The residual RMS must lie within half the noise of the noise level. For sigma 0.5 and 30
        // points, roughly 0.47 is expected, inside the band from 0.25 to 0.75.
        EXPECT_NEAR(std::sqrt(sumSq / n), fc.noise, 0.5 * fc.noise);
        r->truth = kLinear;
        break;
    }
    }
}

// Whether coefficient i of a fit of this kind is a translation.
bool IsTranslation(char kind, int i)
{
    switch (kind) {
    case 'a': return i == 2 || i == 5;
    case 's': return i >= 2;
    default: return i == 0;
    }
}

TEST(TransformFits, EqualNumpyLstsqAndTheTruth)
{
    Scratch dir("qv_fits");
    // The seed is fixed, so the cases, the numpy input and the expected values are the same on
    // every run.
    std::mt19937 rng(29);
    std::vector<FitRun> runs(std::size(kFitCases));
    std::vector<std::string> files;
    for (std::size_t c = 0; c < std::size(kFitCases); ++c) {
        const FitCase& fc = kFitCases[c];
        FitRun& r = runs[c];
        std::uniform_real_distribution<double> ux(fc.x0, fc.x0 + fc.span), uy(fc.y0, fc.y0 + fc.span);
        // std::normal_distribution needs a positive deviation, so a noise-free case builds it with
        // 1.0 and never draws from it.
        std::normal_distribution<double> noise(0.0, fc.noise > 0.0 ? fc.noise : 1.0);
        // %.17g round-trips a double, so numpy reads exactly the values that our fits receive. The
        // first line carries the kind, the centre and the offset that the script reads first.
        std::string text = qv::FormatC("%c %.17g %.17g %.17g\n", fc.kind, kCentre[0], kCentre[1], kOffset);
        for (int i = 0; i < fc.n; ++i) {
            const double x = ux(rng), y = uy(rng);
            CPoint2D t = TruthOf(fc.kind, x, y);
            if (fc.noise > 0.0) {
                t.x += noise(rng);
                t.y += noise(rng);
            }
            r.src.insert(r.src.end(), {x, y});
            r.dst.insert(r.dst.end(), {t.x, t.y});
            // The pair's id is the running index and its score is an arbitrary 0.5.
            r.pairs.emplace_back(i, CPoint2D(x, y), t, 0.5);
            text += qv::FormatC("%.17g %.17g %.17g %.17g\n", x, y, t.x, t.y);
        }
        files.push_back(dir.File("case" + std::to_string(c) + ".txt"));
        qvtest::WriteAllText(files.back(), text);
    }
    // The script prints one line per file in argument order. The loop below therefore reads one
    // line per case in the order of kFitCases.
    const auto py = qvtest::RunPython(dir, kLstsqScript, files);
    ASSERT_EQ(py.exitCode, 0) << py.output;
    std::istringstream lines(py.output);
    for (std::size_t c = 0; c < std::size(kFitCases); ++c) {
        const FitCase& fc = kFitCases[c];
        SCOPED_TRACE(fc.name);
        FitRun& r = runs[c];
        // Our fits run only after numpy has finished. A fatal assertion inside RunFit leaves that
        // helper only, and the test then reads the next line.
        RunFit(fc, &r);
        std::string line;
        ASSERT_TRUE(std::getline(lines, line)) << py.output;
        const std::vector<double> np = ParseNumbers(line);
        ASSERT_EQ(np.size(), r.ours.size()) << line;
        // numpy solves the uncentred design: a translation carries the
        // rounding of the terms it balances, which grow with the coordinates.
        const double coordSize = std::fabs(fc.x0) + std::fabs(fc.y0) + fc.span;
        for (std::size_t i = 0; i < np.size(); ++i) {
            const double size = IsTranslation(fc.kind, int(i)) ? std::max(std::fabs(np[i]), coordSize) : np[i];
            EXPECT_NEAR(r.ours[i], np[i], Tol(1e-9, size)) << "numpy, coefficient " << i;
            EXPECT_NEAR(r.viaPairs[i], np[i], Tol(1e-9, size)) << "numpy from the pairs, coefficient " << i;
        }
        // The loop condition skips the whole truth check for noisy cases, because noise moves the
        // least-squares answer away from the truth.
        for (std::size_t i = 0; i < np.size() && fc.noise == 0.0; ++i) {
            const double t = r.truth[i];
            EXPECT_NEAR(r.ours[i], t, Tol(1e-9, IsTranslation(fc.kind, int(i)) ? std::max(std::fabs(t), coordSize) : t))
                << "truth, coefficient " << i;
        }
    }
}

// OpenCV's own solvers on the same (float) coordinates: the three-point
// affine and the partial (similarity) affine of exact correspondences.
TEST(TransformFits, ExactFitsEqualOpenCv)
{
    // Points are drawn as floats because the OpenCV solvers take float points.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(0.0f, 1000.0f);
    for (int n : {3, 4, 12}) {
        SCOPED_TRACE(n);
        std::vector<cv::Point2f> from, toAffine, toSimilar;
        std::vector<double> src, dstA, dstS;
        for (int i = 0; i < n; ++i) {
            const cv::Point2f p(u(rng), u(rng));
            const CPoint2D a = TruthOf('a', p.x, p.y), s = TruthOf('s', p.x, p.y);
            from.push_back(p);
            toAffine.emplace_back(float(a.x), float(a.y));
            toSimilar.emplace_back(float(s.x), float(s.y));
            src.insert(src.end(), {double(p.x), double(p.y)});
            // The targets are rounded to float first and then widened, so our double fits and
            // OpenCV see the same values.
            dstA.insert(dstA.end(), {double(toAffine.back().x), double(toAffine.back().y)});
            dstS.insert(dstS.end(), {double(toSimilar.back().x), double(toSimilar.back().y)});
        }
        // getAffineTransform takes exactly three points, so it is compared only when n is 3. The
        // 1e-4 tolerance absorbs OpenCV's float input.
        if (n == 3) {
            const cv::Mat M = cv::getAffineTransform(from.data(), toAffine.data());
            double a[6];
            ASSERT_EQ(FitAffinePoints(src.data(), dstA.data(), n, a), 0);
            const double cvA[6] = {M.at<double>(0, 0), M.at<double>(0, 1), M.at<double>(0, 2),
                                   M.at<double>(1, 0), M.at<double>(1, 1), M.at<double>(1, 2)};
            ExpectCoefficients(a, cvA, 6, 1e-4, "getAffineTransform");
        }
        // With exact correspondences, every point supports the true similarity, so
        // estimateAffinePartial2D returns it.
        const cv::Mat M = cv::estimateAffinePartial2D(from, toSimilar);
        ASSERT_FALSE(M.empty());
        double s[4];
        ASSERT_EQ(FitSimilarityPoints(src.data(), dstS.data(), n, s), 0);
        // OpenCV returns [[a, -b, tx], [b, a, ty]], so a, b, tx and ty are read from (0,0), (1,0),
        // (0,2) and (1,2).
        const double cvS[4] = {M.at<double>(0, 0), M.at<double>(1, 0), M.at<double>(0, 2), M.at<double>(1, 2)};
        ExpectCoefficients(s, cvS, 4, 1e-4, "estimateAffinePartial2D");
    }
}

// Points that do not determine a fit: the fit fails and its coefficients
// stay as they were.
struct DegenerateCase {
    const char* name;
    char kind;
    std::vector<double> src;   // x, y pairs
    // expect is the return code. The centred linear fit returns 0 for two points rather than -1,
    // and like the others it still must leave the coefficients alone.
    int expect;
};

// The map-coordinate points all follow y = 2x in their differences, but at magnitudes near 5e6, so
// rounding keeps the determinant from being exactly zero. Repeated points test degeneracy that
// comes from duplicates rather than from lines.
const DegenerateCase kDegenerate[] = {
    {"affine, two points", 'a', {0, 0, 10, 5}, -1},
    {"affine, three collinear", 'a', {0, 0, 1, 2, 3, 6}, -1},
    {"affine, collinear map coordinates", 'a', {452000.1, 5310000.2, 452000.4, 5310000.8, 452000.7, 5310001.4,
                                                452003.1, 5310006.2, 452010.0, 5310020.0},
     -1},
    {"affine, two distinct of four", 'a', {5, 5, 9, 1, 5, 5, 9, 1}, -1},
    {"affine, coincident", 'a', {0.1, 0.7, 0.1, 0.7, 0.1, 0.7}, -1},
    {"similarity, one point", 's', {3, 4}, -1},
    {"similarity, coincident", 's', {1234.1, 987.3, 1234.1, 987.3, 1234.1, 987.3}, -1},
    {"similarity, coincident at the origin", 's', {0, 0, 0, 0}, -1},
    {"linear, two pairs", 'l', {0, 0, 4, 1}, -1},
    {"linear, collinear", 'l', {1, 1, 2, 2, 3, 3, 4, 4}, -1},
    {"linear centred, two points", 'c', {0, 0, 4, 1}, 0},
    {"linear centred, collinear", 'c', {1, 1, 2, 2, 3, 3, 4, 4}, -1},
};

TEST(TransformFits, DegeneratePointsFail)
{
    for (const DegenerateCase& dc : kDegenerate) {
        SCOPED_TRACE(dc.name);
        const int n = static_cast<int>(dc.src.size() / 2);
        // The targets are the sources shifted by (-1.5, 2.5): even entries are x and odd entries
        // are y.
        std::vector<double> dst = dc.src;
        for (std::size_t i = 0; i < dst.size(); ++i)
            dst[i] += i % 2 ? 2.5 : -1.5;
        std::vector<CMatchPair> pairs;
        for (int i = 0; i < n; ++i)
            pairs.emplace_back(i, CPoint2D(dc.src[2 * i], dc.src[2 * i + 1]), CPoint2D(dst[2 * i], dst[2 * i + 1]), 0.0);
        // Seven is a sentinel checked after every call. All six are checked even for fits with
        // fewer coefficients, so a write past the fit's size would show. Eight residuals cover the
        // largest linear case of four points.
        double c[6] = {7, 7, 7, 7, 7, 7}, resid[8] = {};
        switch (dc.kind) {
        case 'a':
            EXPECT_EQ(FitAffinePoints(dc.src.data(), dst.data(), n, c), dc.expect);
            EXPECT_EQ(FitAffineMatches(&pairs, c), dc.expect);
            break;
        case 's':
            EXPECT_EQ(FitSimilarityPoints(dc.src.data(), dst.data(), n, c), dc.expect);
            EXPECT_EQ(FitSimilarityMatches(&pairs, c), dc.expect);
            break;
        case 'l':
            EXPECT_EQ(FitLinearMatches(&pairs, c, resid), dc.expect);
            break;
        default:
            // The centred case passes no offset at all.
            EXPECT_EQ(FitLinearCentred(dc.src.data(), kCentre, dst.data(), nullptr, n, c, resid), dc.expect);
            break;
        }
        for (double v : c)
            EXPECT_EQ(v, 7.0);
    }
}

// Mapping two points onto themselves must give a = 1, b = 0 and no translation, within 1e-12.
TEST(TransformFits, IdenticalPairsGiveTheIdentitySimilarity)
{
    const double pts[4] = {3.0, 4.0, 10.0, -2.0};
    double s[4];
    ASSERT_EQ(FitSimilarityPoints(pts, pts, 2, s), 0);
    const double id[4] = {1.0, 0.0, 0.0, 0.0};
    ExpectCoefficients(s, id, 4, 1e-12, "identity");
}

// ---- minimum support -------------------------------------------------------------------------

TEST(RansacSupport, MinInliersEqualsScipyBinomialTail)
{
    // The grid gives 13 x 3 x 2 x 2 = 156 cases.
    struct Case {
        int N, s;
        double eps, p;
    };
    std::vector<Case> cases;
    // N values of 1, 3 and 4 reach the script's N <= s branch, where the answer is s + 1.
    for (int N : {1, 3, 4, 5, 6, 10, 20, 37, 100, 500, 1000, 2500, 10000})
        for (int s : {3, 4, 7})
            for (double eps : {0.1, 0.3})
                for (double p : {0.01, 0.05})
                    cases.push_back({N, s, eps, p});
    Scratch dir("qv_support");
    std::string text;
    for (const Case& c : cases)
        text += qv::FormatC("%d %d %.17g %.17g\n", c.N, c.s, c.eps, c.p);
    qvtest::WriteAllText(dir.File("cases.txt"), text);
    // The smallest j > s whose tail P(j) + ... + P(N) is below p, where the
    // tail is that of Bin(N - s, eps) from j - s, times (1 - eps)^s.
    const char* script = R"(
import sys, numpy as np
from scipy.stats import binom
for line in open(sys.argv[1]):
    N, s, eps, p = line.split(); N, s, eps, p = int(N), int(s), float(eps), float(p)
    if N <= s:
        print(s + 1); continue
    j = np.arange(s + 1, N + 1)
    tail = binom.sf(j - s - 1, N - s, eps) * (1 - eps) ** s
    below = np.nonzero(tail < p)[0]
    print(int(j[below[0]]) if len(below) else N + 1)
)";
    const auto py = qvtest::RunPython(dir, script, {dir.File("cases.txt")});
    ASSERT_EQ(py.exitCode, 0) << py.output;
    // The answers are parsed as doubles and compared as ints. Each one is either a support in s +
    // 1 .. N or N + 1 when no tail drops below p.
    const std::vector<double> want = ParseNumbers(py.output);
    ASSERT_EQ(want.size(), cases.size()) << py.output;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(RansacMinInliers(c.N, c.s, c.eps, c.p), int(want[i]))
            << "N " << c.N << ", s " << c.s << ", eps " << c.eps << ", p " << c.p;
    }
    // The support RANSAC asks of 1,000 pairs drawn by four.
    EXPECT_EQ(RansacMinInliers(1000, 4, 0.1, 0.01), 126);
    // A non-positive N or a zero sample size is rejected with -1 before any tail is computed.
    for (const auto& [N, s] : {std::pair{0, 4}, std::pair{-3, 4}, std::pair{10, 0}})
        EXPECT_EQ(RansacMinInliers(N, s, 0.1, 0.01), -1) << N << " " << s;
}

// Arguments up to 1 give 0. The other values must match lgamma(n + 1) to a relative 1e-12,
// including n = 171, whose factorial is beyond the largest double.
TEST(RansacSupport, LogFactorialEqualsLogGamma)
{
    for (int n : {-5, 0, 1})
        EXPECT_EQ(LogFactorial(n), 0.0) << n;
    for (int n : {2, 3, 10, 171, 10000})
        EXPECT_NEAR(LogFactorial(n), std::lgamma(n + 1.0), 1e-12 * std::lgamma(n + 1.0)) << n;
}

// ---- RANSAC ----------------------------------------------------------------------------------

constexpr double kImageW = 2000.0, kImageH = 1500.0;
// The two axes use different scales, 1.03 and 0.98, plus an extra 0.02 shear, so the truth is
// affine but not a similarity.
const double kRansacTruth[6] = {1.03 * std::cos(0.1), -0.98 * std::sin(0.1) + 0.02, 40.0,
                                1.03 * std::sin(0.1), 0.98 * std::cos(0.1), -25.0};

// inlier[i] says whether pairs[i] follows the truth, so the recall and precision checks can be
// scored.
struct RansacData {
    std::vector<CMatchPair> pairs;
    std::vector<bool> inlier;
};

// n pairs over the image, nInliers of them (at random places in the list)
// following the truth with Gaussian noise, the others pointing anywhere.
RansacData MakeRansacData(int n, int nInliers, double noise, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> ux(0.0, kImageW), uy(0.0, kImageH);
    std::normal_distribution<double> nd(0.0, noise > 0.0 ? noise : 1.0);
    RansacData d;
    d.inlier.assign(std::size_t(n), false);
    // The first nInliers flags are set and then shuffled, so the count is exact while the inliers
    // land at random positions.
    std::fill(d.inlier.begin(), d.inlier.begin() + nInliers, true);
    std::shuffle(d.inlier.begin(), d.inlier.end(), rng);
    for (int i = 0; i < n; ++i) {
        const double x = ux(rng), y = uy(rng);
        // A random right point is drawn for every pair, inlier or not. The random stream therefore
        // advances the same way whatever the flags say.
        CPoint2D r(ux(rng), uy(rng));
        if (d.inlier[std::size_t(i)]) {
            r = Apply(kRansacTruth, x, y);
            if (noise > 0.0) {
                r.x += nd(rng);
                r.y += nd(rng);
            }
        }
        // Ids start at 1000 so that they differ from list indices, and scores cycle through 0,
        // 0.25, 0.5 and 0.75. The file check below compares both fields.
        d.pairs.emplace_back(1000 + i, CPoint2D(x, y), r, 0.25 * (i % 4));
    }
    return d;
}

// The largest distance between the model's and the truth's mapping over
// the image (an affine difference peaks at a corner).
double MaxImageError(const double a[6])
{
    double worst = 0.0;
    for (double x : {0.0, kImageW})
        for (double y : {0.0, kImageH}) {
            const CPoint2D p = Apply(a, x, y), t = Apply(kRansacTruth, x, y);
            worst = std::max(worst, std::hypot(p.x - t.x, p.y - t.y));
        }
    return worst;
}

// Builds the 2x3 model with type 1 and the given sample size. The small cases show that sizes
// below 3 make RansacEstimate fail.
CDoubleMatrix RansacModel(int s)
{
    CDoubleMatrix m(2, 3);
    m.m_nModelType = 1;
    m.m_nSampleSize = s;
    return m;
}

TEST(Ransac, RecoversAffineBesideOpenCv)
{
    for (double outliers : {0.3, 0.6}) {
        SCOPED_TRACE(outliers);
        CInWorkFolder wf;
        // nIn is 700 for 30 % outliers and 400 for 60 %.
        const int n = 1000, nIn = static_cast<int>(std::lround(n * (1.0 - outliers)));
        const RansacData d = MakeRansacData(n, nIn, 0.5, outliers > 0.5 ? 61u : 31u);
        CDoubleMatrix model = RansacModel(4);
        std::vector<int> inl;
        // The arguments here match the stop rule used in the small cases: an assumed inlier share
        // of 0.2, a failure probability of 0.01, and a 5-pixel distance tolerance, the same one
        // CountInliers is given elsewhere.
        ASSERT_EQ(RansacEstimate(&d.pairs, &model, 0.2, 0.01, 5.0, &inl), 0);

        int truePos = 0;
        for (int i : inl)
            truePos += d.inlier[std::size_t(i)] ? 1 : 0;
        // Recall is measured against the planted inliers and precision against the list returned,
        // with each required to be at least 99 %.
        EXPECT_GE(double(truePos) / nIn, 0.99) << "recall";
        EXPECT_GE(double(truePos) / double(inl.size()), 0.99) << "precision";
        const double err = MaxImageError(model.m_ppData[0]);
        EXPECT_LE(err, 0.3);

        std::vector<cv::Point2f> from, to;
        for (const CMatchPair& p : d.pairs) {
            from.emplace_back(float(p.m_ptLeft.x), float(p.m_ptLeft.y));
            to.emplace_back(float(p.m_ptRight.x), float(p.m_ptRight.y));
        }
        cv::Mat cvInl;
        // This is OpenCV's RANSAC on the same pairs: a threshold of 5 pixels, 2000 iterations,
        // 0.99 confidence and 10 refinement iterations. Its worst corner error must come within
        // 0.05 pixels of ours.
        const cv::Mat M = cv::estimateAffine2D(from, to, cvInl, cv::RANSAC, 5.0, 2000, 0.99, 10);
        ASSERT_FALSE(M.empty());
        const double cvA[6] = {M.at<double>(0, 0), M.at<double>(0, 1), M.at<double>(0, 2),
                               M.at<double>(1, 0), M.at<double>(1, 1), M.at<double>(1, 2)};
        EXPECT_NEAR(err, MaxImageError(cvA), 0.05);

        // The inliers, as match-pair lines.
        ASSERT_TRUE(wf.Has(kRansacPointsFile));
        std::vector<CMatchPair> written;
        // The file is read back in the order of the returned inlier list, and its ids, coordinates
        // and scores must match the source pairs.
        ASSERT_EQ(CStereoPair::ReadMatchPairs(kRansacPointsFile, &written), 1);
        ASSERT_EQ(written.size(), inl.size());
        for (std::size_t t = 0; t < inl.size(); ++t) {
            const CMatchPair& p = d.pairs[std::size_t(inl[t])];
            EXPECT_EQ(written[t].m_nId, p.m_nId);
            EXPECT_NEAR(written[t].m_ptLeft.x, p.m_ptLeft.x, 1e-6);
            EXPECT_NEAR(written[t].m_ptRight.y, p.m_ptRight.y, 1e-6);
            EXPECT_EQ(written[t].m_dScore, p.m_dScore);
        }
    }
}

// Every sample RANSAC drew, fitted and scored again: the best support.
int BestSampleSupport(const std::vector<CMatchPair>& pairs, const std::vector<std::vector<int>>& samples, double tol)
{
    int best = 0;
    for (const std::vector<int>& s : samples) {
        std::vector<CMatchPair> sel;
        for (int i : s)
            sel.push_back(pairs[std::size_t(i)]);
        CDoubleMatrix m = RansacModel(4);
        if (FitAffineMatches(&sel, m.m_ppData[0]) < 0)
            continue;
        std::vector<int> found;
        best = std::max(best, CountInliers(&pairs, &m, tol, &found));
    }
    return best;
}

// 100 inliers among 1,000 pairs stay below the support of 126: no refit, no
// file, and the model is the fit of the best sample drawn, whose inliers are
// returned.
TEST(Ransac, BelowMinimumSupportKeepsTheBestSample)
{
    CInWorkFolder wf;
    const RansacData d = MakeRansacData(1000, 100, 0.5, 90u);
    CDoubleMatrix model = RansacModel(4);
    std::vector<int> inl;
    int r;
    std::vector<std::vector<int>> samples;
    {
        // The trace keeps the samples and is scoped, so it is removed before RansacEstimate's
        // results are checked.
        CRansacTrace trace(true);
        r = RansacEstimate(&d.pairs, &model, 0.2, 0.01, 5.0, &inl);
        samples = trace.samples;
    }
    EXPECT_EQ(r, 0);
    EXPECT_FALSE(wf.Has(kRansacPointsFile));
    // Here 100 planted inliers give fewer than the 126 pairs of support required.
    EXPECT_LT(int(inl.size()), RansacMinInliers(1000, 4, 0.1, 0.01));
    std::vector<int> support;
    // Recounting the support of the returned model reproduces the returned list exactly, so the
    // model and the list belong together.
    CountInliers(&d.pairs, &model, 5.0, &support);
    EXPECT_EQ(support, inl);
    EXPECT_EQ(int(inl.size()), BestSampleSupport(d.pairs, samples, 5.0));
}

// With 1 % inliers the first support makes the stop rule ask for some 10^11
// trials; the trial limit ends the search.
TEST(Ransac, StopsAtTheTrialLimit)
{
    CInWorkFolder wf;
    // Four of 400 pairs are inliers.
    const RansacData d = MakeRansacData(400, 4, 0.5, 1u);
    CDoubleMatrix model = RansacModel(4);
    std::vector<int> inl;
    CRansacTrace trace;
    EXPECT_EQ(RansacEstimate(&d.pairs, &model, 0.2, 0.01, 5.0, &inl), 0);
    // The trace counts every trial line, and that count must equal kRansacMaxTrials, the limit
    // named in the stop line.
    EXPECT_EQ(trace.nTrials, kRansacMaxTrials);
    EXPECT_EQ(trace.strStop, "RANSAC stopped after 100000 trials");
    EXPECT_FALSE(wf.Has(kRansacPointsFile));
    std::vector<int> support;
    CountInliers(&d.pairs, &model, 5.0, &support);
    EXPECT_EQ(support, inl);
}

// One RANSAC edge case with its expected result, its trial count and whether the inlier file is
// written.
struct RansacCase {
    const char* name;
    int n;             // exact pairs of the truth
    int s;             // sample size
    bool bCollinear;   // left points on one line
    int expect;        // result
    int trials;        // trials run
    int inliers;       // returned inliers, -1: the list untouched
    bool bFile;        // "RANSAC_Pt.txt" written
};

// "exactly s" succeeds after one trial but writes no file, because for N <= s the required support
// is s + 1, here 5, and four pairs cannot reach it.
const RansacCase kRansacCases[] = {
    {"twenty exact", 20, 4, false, 0, 1, 20, true},
    {"fewer than s", 3, 4, false, -1, 0, -1, false},
    {"exactly s", 4, 4, false, 0, 1, 4, false},
    {"sample size below 3", 20, 2, false, -1, 0, -1, false},
    // No sample has support, so w stays 0.2: (1 - 0.2^4)^k <= 0.01 from k = 2876.
    {"collinear pairs", 20, 4, true, -1, 2876, -1, false},
};

TEST(Ransac, SmallCases)
{
    for (const RansacCase& rc : kRansacCases) {
        SCOPED_TRACE(rc.name);
        CInWorkFolder wf;
        std::mt19937 rng(5);
        std::uniform_real_distribution<double> ux(0.0, kImageW), uy(0.0, kImageH);
        std::vector<CMatchPair> pairs;
        for (int i = 0; i < rc.n; ++i) {
            // In the collinear case every left point lies on y = 0.5 x + 10, so every sample of
            // four is degenerate.
            const double x = ux(rng), y = rc.bCollinear ? 0.5 * x + 10.0 : uy(rng);
            pairs.emplace_back(i, CPoint2D(x, y), Apply(kRansacTruth, x, y), -1.0);
        }
        CDoubleMatrix model = RansacModel(rc.s);
        // The nines and the -7 are sentinels. A failing call must leave both the model and the
        // list exactly as they were.
        std::fill(model.m_ppData[0], model.m_ppData[0] + 6, 9.0);
        std::vector<int> inl = {-7};
        int r;
        int trials;
        {
            CRansacTrace trace;
            r = RansacEstimate(&pairs, &model, 0.2, 0.01, 5.0, &inl);
            // The trial count is copied before the trace is destroyed.
            trials = trace.nTrials;
        }
        EXPECT_EQ(r, rc.expect);
        EXPECT_EQ(trials, rc.trials);
        EXPECT_EQ(wf.Has(kRansacPointsFile), rc.bFile);
        if (rc.inliers < 0) {
            EXPECT_EQ(inl, std::vector<int>{-7});
            for (int t = 0; t < 6; ++t)
                EXPECT_EQ(model.m_ppData[0][t], 9.0);
        } else {
            // On success the list holds 0 .. n - 1 and the -7 is gone, so RansacEstimate replaces
            // the caller's list rather than appending to it, unlike CountInliers.
            std::vector<int> all(std::size_t(rc.inliers));
            std::iota(all.begin(), all.end(), 0);
            EXPECT_EQ(inl, all);
            ExpectCoefficients(model.m_ppData[0], kRansacTruth, 6, 1e-9, "truth");
        }
    }
}

TEST(Ransac, SamplesAreDistinctAndReachEveryPair)
{
    // Drawing all six indices must give a permutation appended after the existing 99. Asking for
    // seven from six returns -1 and appends nothing.
    std::vector<CMatchPair> six(6);
    std::vector<int> out = {99};
    ASSERT_EQ(RandomSample(&six, 6, &out), 1);
    ASSERT_EQ(out.size(), 7u);
    EXPECT_EQ(out[0], 99);
    std::sort(out.begin() + 1, out.end());
    EXPECT_EQ(out, (std::vector<int>{99, 0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(RandomSample(&six, 7, &out), -1);
    EXPECT_EQ(out.size(), 7u);

    // Indices beyond one draw of the generator (0 .. 32767) are drawn too.
    std::vector<CMatchPair> many(100000);
    // Three hundred single draws are appended to one list. If the draws were uniform over 100000,
    // all of them landing at or below 32767 would have a chance of about 0.33^300.
    std::vector<int> drawn;
    for (int t = 0; t < 300; ++t)
        ASSERT_EQ(RandomSample(&many, 1, &drawn), 1);
    EXPECT_LT(*std::max_element(drawn.begin(), drawn.end()), 100000);
    EXPECT_GT(*std::max_element(drawn.begin(), drawn.end()), 32767);
}

TEST(Ransac, SampleFitAndInlierCount)
{
    std::vector<CMatchPair> pairs;
    const double pts[][2] = {{0, 0}, {100, 0}, {0, 100}, {100, 100}, {50, 20}};
    for (int i = 0; i < 5; ++i)
        pairs.emplace_back(i, CPoint2D(pts[i][0], pts[i][1]), Apply(kRansacTruth, pts[i][0], pts[i][1]), 0.0);
    CDoubleMatrix model = RansacModel(4);
    std::fill(model.m_ppData[0], model.m_ppData[0] + 6, 9.0);
    // "three" is shorter than the sample size of four, and "outside" names index 5 of a five-pair
    // list. Both must fail before the model is touched, as the check of coefficient 0 shows.
    const std::vector<int> three = {0, 1, 2}, outside = {0, 1, 2, 5}, four = {4, 1, 2, 3};
    EXPECT_EQ(FitFromSample(&pairs, &three, &model), -1);
    EXPECT_EQ(FitFromSample(&pairs, &outside, &model), -1);
    EXPECT_EQ(model.m_ppData[0][0], 9.0);
    ASSERT_EQ(FitFromSample(&pairs, &four, &model), 0);
    ExpectCoefficients(model.m_ppData[0], kRansacTruth, 6, 1e-9, "truth");

    // Inliers lie strictly within the tolerance: (3, 4) off is 5 away.
    std::vector<CMatchPair> off = {
        {0, {0, 0}, {3, 4}, 0.0}, {1, {10, 10}, {12.9999, 14}, 0.0}, {2, {5, 5}, {5, 5}, 0.0}, {3, {1, 1}, {1, 7}, 0.0}};
    CDoubleMatrix identity = RansacModel(4);
    const double id[6] = {1, 0, 0, 0, 1, 0};
    std::copy(id, id + 6, identity.m_ppData[0]);
    std::vector<int> found = {42};
    EXPECT_EQ(CountInliers(&off, &identity, 5.0, &found), 2);
    EXPECT_EQ(found, (std::vector<int>{42, 1, 2}));
}

TEST(Ransac, InlierFileLinesAndUnwritableFile)
{
    CInWorkFolder wf;
    const std::vector<CMatchPair> pairs = {
        {7, {12.5, 30.25}, {14.0, 31.0}, 0.875}, {8, {1, 2}, {3, 4}, -1.0}, {-3, {1e-7, 1234567.125}, {-5.5, 0}, 0.5}};
    const std::vector<int> idx = {2, 0};
    // Each line is id, left y, left x, right y, right x, score, written with six decimals and in
    // the order of idx. That is why 1e-7 prints as 0.000000.
    ASSERT_EQ(WriteRansacPoints(kRansacPointsFile, &pairs, &idx), 1);
    EXPECT_EQ(wf.Text(kRansacPointsFile), "-3, 1234567.125000, 0.000000, 0.000000, -5.500000, 0.500000\n"
                                          "7, 30.250000, 12.500000, 31.000000, 14.000000, 0.875000\n");
    // A path in a folder that does not exist makes the write fail with -1, as does an index beyond
    // the pair list.
    EXPECT_EQ(WriteRansacPoints("no_such_folder/RANSAC_Pt.txt", &pairs, &idx), -1);
    const std::vector<int> bad = {3};
    EXPECT_EQ(WriteRansacPoints("other.txt", &pairs, &bad), -1);
}

// ---- invariant fits --------------------------------------------------------------------------

void AddPoint(CTinPoints* set, double x, double y)
{
    // The id is the current count, so each point's id equals its index. This is what lets the
    // tests look points up by m_nId.
    const TinPoint p{set->GetCount(), x, y, 0.0, 1.0};
    ASSERT_EQ(set->AddPoint(&p), 1);
}

void Index(CTinPoints* set)
{
    // The extent is updated before the grid index is built, and a built index returns 0.
    set->UpdateExtent();
    ASSERT_EQ(set->BuildGridIndex(5), 0);
}

TEST(MatchByTransform, PairsWithTheNearestLivePointOfTheCell)
{
    CTinPoints A, B;
    for (auto [x, y] : {std::pair{0.0, 0.0}, {50.0, 0.0}, {50.5, 0.2}, {90.0, 90.0}})
        AddPoint(&A, x, y);
    // B: the images (shifted by (10, 5)) of A's first two, a nearer dead one,
    // and a point 2 away from the last image.
    for (auto [x, y] : {std::pair{10.0, 5.0}, {60.2, 5.0}, {60.0, 5.0}, {100.0, 97.0}})
        AddPoint(&B, x, y);
    B.UpdateExtent();
    // A cell size of 500 puts every point in one cell, so the nearest-point search runs over the
    // whole set.
    ASSERT_EQ(B.BuildGridIndexByCellSize(500.0), 0);
    // An id of -1 marks a point as dead. (60, 5) is the exact image of A's second point, yet it
    // must not be chosen.
    B.GetPoint(2)->id = -1;
    CDoubleMatrix model(2, 3);
    const double shift[6] = {1, 0, 10, 0, 1, 5};
    std::copy(shift, shift + 6, model.m_ppData[0]);
    std::vector<CMatchPair> out(1);
    // The images are (10, 5), (60, 5), (60.5, 5.2) and (100, 95). The first three pair at
    // distances 0, 0.2 and 0.36. The last is exactly 2 from (100, 97) and is not paired, so a
    // match must be strictly nearer than the tolerance.
    EXPECT_EQ(MatchByTransform(&A, &B, &model, 2.0, &out), 3);
    // The result counts only the new pairs. They are appended after the one element already in
    // out.
    ASSERT_EQ(out.size(), 4u);
    const int wantId[3] = {0, 1, 2};
    const double wantRightX[3] = {10.0, 60.2, 60.2};   // B's second point paired twice
    for (int t = 0; t < 3; ++t) {
        EXPECT_EQ(out[std::size_t(t) + 1].m_nId, wantId[t]);
        EXPECT_EQ(out[std::size_t(t) + 1].m_ptRight.x, wantRightX[t]);
        EXPECT_EQ(out[std::size_t(t) + 1].m_dScore, -1.0);
    }
    EXPECT_EQ(out[3].m_ptLeft.x, 50.5);
}

// Point sets for the invariant fits: B holds A's first nCore points mapped by
// a rotation of 0.6 rad and the given scale (in shuffled order), and each
// set nExtra points of its own, every one far from every other point.
struct InvariantData {
    CTinPoints A, B;
    double sim[4];
    std::vector<int> imageOf;   // B index of A's point i, -1 for A's extras
};

// A's points are drawn by rejection until all nCore + nExtra points are placed. B then takes the
// images of the core points in shuffled order, plus extras drawn over -100 .. 900 that are at
// least 15 from every image and every B point.
void MakeInvariantData(InvariantData* d, int nCore, int nExtra, double scale, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0.0, 600.0);
    d->sim[0] = scale * std::cos(0.6);
    d->sim[1] = scale * std::sin(0.6);
    d->sim[2] = 250.0;
    d->sim[3] = -80.0;
    auto map = [&](CPoint2D p) {
        return CPoint2D(d->sim[0] * p.x - d->sim[1] * p.y + d->sim[2], d->sim[1] * p.x + d->sim[0] * p.y + d->sim[3]);
    };
    std::vector<CPoint2D> a, b;
    // A candidate is kept only if it is at least 15 from every A point, both before and after
    // mapping, so no two images come close either.
    auto farFromAll = [&](CPoint2D p) {
        for (const CPoint2D& q : a)
            if (std::hypot(p.x - q.x, p.y - q.y) < 15.0 || std::hypot(map(p).x - map(q).x, map(p).y - map(q).y) < 15.0)
                return false;
        for (const CPoint2D& q : b)
            if (std::hypot(p.x - q.x, p.y - q.y) < 15.0 || std::hypot(map(p).x - q.x, map(p).y - q.y) < 15.0)
                return false;
        return true;
    };
    while (int(a.size()) < nCore + nExtra) {
        const CPoint2D p(u(rng), u(rng));
        if (farFromAll(p))
            a.push_back(p);
    }
    std::vector<int> order(static_cast<std::size_t>(nCore));
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), rng);
    d->imageOf.assign(a.size(), -1);
    for (int t = 0; t < nCore; ++t) {
        b.push_back(map(a[std::size_t(order[std::size_t(t)])]));
        // imageOf records where each core point's image landed after the shuffle. The extras keep
        // -1.
        d->imageOf[std::size_t(order[std::size_t(t)])] = t;
    }
    std::uniform_real_distribution<double> ub(-100.0, 900.0);
    while (int(b.size()) < nCore + nExtra) {
        const CPoint2D q(ub(rng), ub(rng));
        bool ok = true;
        for (const CPoint2D& p : a)
            ok = ok && std::hypot(map(p).x - q.x, map(p).y - q.y) >= 15.0;
        for (const CPoint2D& p : b)
            ok = ok && std::hypot(p.x - q.x, p.y - q.y) >= 15.0;
        if (ok)
            b.push_back(q);
    }
    for (const CPoint2D& p : a)
        AddPoint(&d->A, p.x, p.y);
    for (const CPoint2D& q : b)
        AddPoint(&d->B, q.x, q.y);
    Index(&d->A);
    Index(&d->B);
}

using InvariantFn = int (*)(const CTinPoints*, const CTinPoints*, double, double, std::vector<CMatchPair>*, double*,
                            double, double);

// The band bounds 1 / (a^2 + b^2). For scale 0.9 that is 1 / 0.81, about 1.235, which lies outside
// 0.8 .. 0.9. For scale 1.1 it is 1 / 1.21, about 0.826, which lies inside.
struct InvariantCase {
    const char* name;
    double scale;              // of B against A
    double minScale, maxScale; // the band of 1 / (a^2 + b^2)
    bool bFound;               // whether the true similarity is inside the band
};

const InvariantCase kInvariantCases[] = {
    {"scale 0.9, default band", 0.9, kInvariantMinScale, kInvariantMaxScale, true},
    {"scale 1.1, default band", 1.1, kInvariantMinScale, kInvariantMaxScale, false},
    {"scale 1.1, band 0.8 to 0.9", 1.1, 0.8, 0.9, true},
    {"scale 0.9, band 0.8 to 0.9", 0.9, 0.8, 0.9, false},
};

// Runs a fit until it pairs every core point (the random fit hits a true
// candidate in about half its runs) or the runs are spent; its last result.
int RunUntilFound(InvariantFn fn, const InvariantData& d, const InvariantCase& ic, int nCore, int runs,
                  std::vector<CMatchPair>* out, double s[4])
{
    // out is cleared before each run, so it holds only the pairs of the last run, and the returned
    // value belongs to that same run.
    int r = 0;
    for (int t = 0; t < runs && r < nCore; ++t) {
        out->clear();
        r = fn(&d.A, &d.B, 0.3, 2.0, out, s, ic.minScale, ic.maxScale);
    }
    return r;
}

TEST(InvariantFit, FindsTheSimilarityAmongExtraPoints)
{
    const int nCore = 15, nExtra = 3;
    for (const InvariantCase& ic : kInvariantCases)
        for (const auto& [fnName, fn, runs] :
             {std::tuple{"exhaustive", InvariantFn(&InvariantFit), 1},
              std::tuple{"random", InvariantFn(&InvariantFitRandom), 40}}) {
            SCOPED_TRACE(std::string(ic.name) + ", " + fnName);
            CInWorkFolder wf;
            InvariantData d;
            MakeInvariantData(&d, nCore, nExtra, ic.scale, 11u);
            std::vector<CMatchPair> out;
            double s[4] = {9, 9, 9, 9};
            // Cases whose true similarity lies outside the band get only three runs, since no run
            // can pair every core point.
            const int r = RunUntilFound(fn, d, ic, nCore, ic.bFound ? runs : 3, &out, s);
            // The return value must equal the number of pairs written to out.
            EXPECT_EQ(r, int(out.size()));
            if (!ic.bFound) {
                EXPECT_LT(r, nCore);
                continue;
            }
            ASSERT_EQ(r, nCore);
            ExpectCoefficients(s, d.sim, 4, 1e-9, "similarity");
            for (const CMatchPair& p : out) {
                // Every pair must start at a core point, and its right point must be that point's
                // shuffled image in B.
                ASSERT_GE(d.imageOf[std::size_t(p.m_nId)], 0) << p.m_nId;
                const TinPoint a = *d.A.GetPoint(p.m_nId), b = *d.B.GetPoint(d.imageOf[std::size_t(p.m_nId)]);
                const double ax = a.x, bx = b.x, by = b.y;   // copies of packed fields
                EXPECT_EQ(p.m_ptLeft.x, ax);
                EXPECT_EQ(p.m_ptRight.x, bx);
                EXPECT_EQ(p.m_ptRight.y, by);
            }
            // 18 points and a best list of 15 never pass the stop level of
            // 16: the exhaustive fit tries every A point.
            if (runs == 1) {
                std::string all;
                for (int i = 0; i < nCore + nExtra; ++i)
                    all += std::to_string(i) + " ";
                // The log lists each A index that was tried, each followed by a space, so all 18
                // must appear in order.
                EXPECT_EQ(wf.Text(kInvariantFitLogFile), all);
            }
        }
}

// With B = A mapped, every point pairs: the first true candidate passes the
// stop level (9 of 10) and ends the search inside the first A point.
TEST(InvariantFit, StopsAtNinetyPercentAgreement)
{
    CInWorkFolder wf;
    InvariantData d;
    // With 10 core points and no extras, B is exactly A mapped.
    MakeInvariantData(&d, 10, 0, 0.9, 3u);
    std::vector<CMatchPair> out;
    double s[4];
    EXPECT_EQ(InvariantFit(&d.A, &d.B, 0.3, 2.0, &out, s), 10);
    // The log holds only "0 ", so the search ends while the first A point is being tried.
    EXPECT_EQ(wf.Text(kInvariantFitLogFile), "0 ");
    ExpectCoefficients(s, d.sim, 4, 1e-9, "similarity");
}

TEST(InvariantFit, TooFewPointsFindNothing)
{
    // One or zero points on either side are too few for either fit.
    for (const auto& [nA, nB] : {std::pair{1, 5}, std::pair{5, 1}, std::pair{0, 5}, std::pair{5, 0}})
        for (const auto& [random, fn] : {std::pair{false, InvariantFn(&InvariantFit)},
                                          std::pair{true, InvariantFn(&InvariantFitRandom)}}) {
            SCOPED_TRACE(std::to_string(nA) + " and " + std::to_string(nB) + (random ? ", random" : ""));
            CInWorkFolder wf;
            CTinPoints A, B;
            for (int i = 0; i < nA; ++i)
                AddPoint(&A, 10.0 * i, 3.0 * i);
            for (int i = 0; i < nB; ++i)
                AddPoint(&B, 10.0 * i, 3.0 * i);
            // Empty sets are left without an index. The fits must still return 0, leave out at its
            // two elements and leave s at its nines, and the random fit writes no log.
            if (nA > 0)
                Index(&A);
            if (nB > 0)
                Index(&B);
            std::vector<CMatchPair> out(2);
            double s[4] = {9, 9, 9, 9};
            EXPECT_EQ(fn(&A, &B, 0.3, 2.0, &out, s, kInvariantMinScale, kInvariantMaxScale), 0);
            EXPECT_EQ(out.size(), 2u);
            EXPECT_EQ(s[0], 9.0);
            if (random) {
                EXPECT_FALSE(wf.Has(kInvariantFitLogFile));
            }
        }
}

} // namespace
