// Least-squares image matching and the correlation coefficients of the
// matchers. The normal equations of each iteration are summed pixel by pixel
// (the design matrix is never stored), together with the sums of the
// resampled window that give its correlation with the template.

#include "photogrammetry/LeastSquaresMatch.h"

#include "geometry/DumpFormat.h"
#include "numerics/Geometry.h"
#include "numerics/Matrix.h"
#include "platform/CLocale.h"
#include "platform/Interaction.h"
#include "photogrammetry/LsmSampling.h"
#include "photogrammetry/RasterChecks.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <string>
#include <type_traits>

// ---- correlation coefficients ------------------------------------------------------

namespace {

// Sums of doubles carry rounding: a variance within this share of its sum
// of squares counts as flat (the tolerance CorrCoefArrays uses).
double DoubleTolerance(double n) { return 4.0 * n * DBL_EPSILON; }

// Correlates pSecond with a first series given as bytes or as doubles (bytes are read when both
// are set). The caller supplies the first series' sum S and sum of squares Q; only the second
// series' sums and the cross sum are formed here.
template <typename T>
double CorrWithGivenSums(const T* pSecond, const unsigned char* pFirstBytes, const double* pFirstDoubles, double S,
                         double Q, int n)
{
    if (n < 1 || pSecond == nullptr || (pFirstBytes == nullptr && pFirstDoubles == nullptr))
        return 0.0;
    double sW = 0.0, sWW = 0.0, sTW = 0.0;
    for (int i = 0; i < n; ++i) {
        const double w = pSecond[i];
        const double t = pFirstBytes ? static_cast<double>(pFirstBytes[i]) : pFirstDoubles[i];
        sW += w;
        sWW += w * w;
        sTW += t * w;
    }
    // The flatness tolerance is 0 only when the first series is bytes and T is an integer type,
    // because then every sum is exact. Any sum that holds doubles gets the rounding tolerance.
    const bool bExact = pFirstBytes != nullptr && std::is_integral_v<T>;
    return CorrCoefFromSums(S, Q, sW, sWW, sTW, n, bExact ? 0.0 : DoubleTolerance(n));
}

} // namespace

double CorrCoefSums(const unsigned char* pFirst, double S, double Q, const unsigned char* pSecond, int n)
{
    if (n < 1 || pFirst == nullptr || pSecond == nullptr)
        return 0.0;
    // Byte sums are exact in integers.
    std::uint64_t sW = 0, sWW = 0, sTW = 0;
    for (int i = 0; i < n; ++i) {
        // Both w * w and the cross product are at most 255 * 255 = 65025, so the 32-bit products
        // cannot overflow and the 64-bit sums stay exact for any int n.
        const std::uint32_t w = pSecond[i];
        sW += w;
        sWW += w * w;
        sTW += std::uint32_t(pFirst[i]) * w;
    }
    return CorrCoefFromSums(S, Q, double(sW), double(sWW), double(sTW), n);
}

double CorrCoefSumsByteDouble(const unsigned char* pFirst, double S, double Q, const double* pSecond, int n)
{
    return CorrWithGivenSums(pSecond, pFirst, nullptr, S, Q, n);
}

double CorrCoefSumsDouble(const double* pFirst, double S, double Q, const double* pSecond, int n)
{
    return CorrWithGivenSums(pSecond, nullptr, pFirst, S, Q, n);
}

// Pixels whose first-series value equals nMask are left out of the second series' sums and of the
// count k. S and Q are used as passed. A mask outside 0..255 drops nothing.
double CorrCoefSumsMasked(const unsigned char* pFirst, double S, double Q, const unsigned char* pSecond, int n,
                          int nMask)
{
    if (n < 1 || pFirst == nullptr || pSecond == nullptr)
        return 0.0;
    std::uint64_t sW = 0, sWW = 0, sTW = 0, k = 0;
    for (int i = 0; i < n; ++i) {
        if (int(pFirst[i]) == nMask)
            continue;
        const std::uint32_t w = pSecond[i];
        sW += w;
        sWW += w * w;
        sTW += std::uint32_t(pFirst[i]) * w;
        ++k;
    }
    // Every pixel masked: there is nothing to correlate, so the result is 0.
    if (k == 0)
        return 0.0;
    return CorrCoefFromSums(S, Q, double(sW), double(sWW), double(sTW), double(k));
}

// ---- matching ----------------------------------------------------------------------

namespace {

constexpr int kMaxIterations = 20;
// k is raised at the top of each pass, so pass 19 builds and scores the system and then stops
// without solving.
constexpr int kLastIteration = 19;      // resamples and scores only
constexpr double kConverged = 0.15;     // shift correction below which the match has settled
constexpr double kDiverged = 10.0;      // shift or shift correction beyond which it has run away

using qv::lsm::SampleWithGradient;
using qv::lsm::Trunc3;

enum class ELsmForm {
    Plain,     // additive update, transformed offsets, Gauss-Jordan; trace to the debug trace
    Log,       // composed update, template offsets, Cholesky; trace to a stream
    Variant,   // as Log, traced like Plain
};

// The normal equations of one iteration and the window's sums.
struct CLsmSystem {
    // Rows and columns of N run in the order radiometric shift, gain, x shift, two x coefficients,
    // y shift, two y coefficients. The backward match uses only the top-left 6 x 6 part.
    double N[8][8];
    double c[8];
    double sW, sWW, sTW;
};

// For each template pixel, the offset (dx, dy) from the template centre is carried through p's
// affine part to the search position pos + (u, v). The sample there is corrected by gain p[1] and
// shift p[0], and its design row and residual t - g are added to the sums.
void BuildSystem(const CErdasImage& search, bool bByteFast, const unsigned char* pT, int w, int h, const CPoint2D& pos,
                 const double p[8], bool bTemplateOffsets, CLsmSystem* pSys)
{
    double N[8][8] = {};
    double c[8] = {};
    double sW = 0.0, sWW = 0.0, sTW = 0.0;
    // A 5-pixel-wide template has cx = 2, its middle pixel. A 4-pixel-wide one has cx = 1.5,
    // between its two middle pixels.
    const double cx = w / 2.0 - 0.5, cy = h / 2.0 - 0.5;
    const double r0 = p[0], r1 = p[1];
    for (int r = 0; r < h; ++r) {
        const double dy = r - cy;
        for (int col = 0; col < w; ++col) {
            const double dx = col - cx;
            const double u = p[2] + p[3] * dx + p[4] * dy;
            const double v = p[5] + p[6] * dx + p[7] * dy;
            double f, gx, gy;
            SampleWithGradient(search, bByteFast, pos.y + v, pos.x + u, &f, &gx, &gy);
            const double g = r1 * f + r0;
            // Scaled by the gain because the modelled value is g = r1 f + r0.
            gx *= r1;
            gy *= r1;
            // The composed forms differentiate with respect to a correction taken in template
            // offsets. The plain form uses the transformed offsets u, v.
            const double ou = bTemplateOffsets ? dx : u;
            const double ov = bTemplateOffsets ? dy : v;
            const double a[8] = {1.0, g, gx, ou * gx, ov * gx, gy, ou * gy, ov * gy};
            const double t = pT[std::size_t(r) * std::size_t(w) + std::size_t(col)];
            const double L = t - g;
            for (int i = 0; i < 8; ++i) {
                const double ai = a[i];
                // Only the upper triangle is summed; the loop after the pixels mirrors it into the
                // full symmetric matrix.
                for (int j = i; j < 8; ++j)
                    N[i][j] += ai * a[j];
                c[i] += ai * L;
            }
            sW += g;
            sWW += g * g;
            sTW += t * g;
        }
    }
    for (int i = 0; i < 8; ++i) {
        for (int j = 0; j < 8; ++j)
            pSys->N[i][j] = j >= i ? N[i][j] : N[j][i];
        pSys->c[i] = c[i];
    }
    pSys->sW = sW;
    pSys->sWW = sWW;
    pSys->sTW = sTW;
}

// Solves N x = c (x written only on success); false when N is singular.
bool SolveSystem(const CLsmSystem& sys, int n, bool bCholesky, double* x)
{
    // Solves the leading n unknowns of the 8-wide storage; the backward match passes 6.
    return qv::lsm::SolveSmallSystem(&sys.N[0][0], 8, sys.c, n, bCholesky, x);
}

bool AllFinite(const double* v, int n)
{
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(v[i]))
            return false;
    return true;
}

void TraceDump(const std::string& s)
{
    qv::TraceText(s);
}

double RunLeastSquaresMatch(const CErdasImage* pSearch, CErdasImage* pTemplate, CPoint2D* pPos, double p[8],
                            ELsmForm form, std::FILE* pLog, std::string* pDump = nullptr)
{
    // Missing input and a start off the search raster both return kLsmOutside as the score.
    if (pPos == nullptr || p == nullptr || !qv::HasRasterPixels(pSearch) || !qv::IsByteRaster(pTemplate))
        return kLsmOutside;
    const LanHeader& sh = pSearch->m_Header;
    if (!(pPos->x >= 0.0 && pPos->x < double(sh.ICOLS) && pPos->y >= 0.0 && pPos->y < double(sh.IROWS)))
        return kLsmOutside;
    // A negative m_dSumSq marks template sums not yet formed. They are computed once and kept on
    // the template for later calls.
    if (pTemplate->m_dSumSq < 0.0)
        pTemplate->ComputeSums();
    const int w = pTemplate->m_Header.ICOLS, h = pTemplate->m_Header.IROWS;
    const double n = double(w) * double(h);
    const unsigned char* pT = pTemplate->m_ppBands[0];
    const bool bByteFast = qv::IsByteRaster(pSearch);
    const bool bComposed = form != ELsmForm::Plain;
    const bool bDumpTrace = form != ELsmForm::Log && (pDump != nullptr || qv::TraceEnabled());
    // The dump lines go to the caller's text when it gives one, else to the
    // debug trace.
    const auto dump = [pDump](const std::string& s) {
        if (pDump != nullptr)
            *pDump += s;
        else
            TraceDump(s);
    };

    int k = 0;
    double score = 0.0;
    bool bConverged = false, bOscillating = false, bDiverged = false;
    double ringX[4] = {0.0, 0.0, 0.0, 0.0}, ringY[4] = {0.0, 0.0, 0.0, 0.0};
    CLsmSystem sys;
    // Each pass builds and scores the system at the current p before deciding whether to stop, so
    // a score that is kept belongs to the parameters then in p.
    while (k < kMaxIterations) {
        ++k;
        BuildSystem(*pSearch, bByteFast, pT, w, h, *pPos, p, bComposed, &sys);
        const double corr = CorrCoefFromSums(pTemplate->m_dSum, pTemplate->m_dSumSq, sys.sW, sys.sWW, sys.sTW, n,
                                             DoubleTolerance(n));
        score = corr;
        // Flags set at the end of the previous pass take effect only here, after the updated
        // parameters have been scored.
        if (bConverged || bOscillating || k == kLastIteration)
            break;

        double d[8];
        // Log and Variant solve with Cholesky. A singular system or a non-finite correction counts
        // as divergence.
        if (!SolveSystem(sys, 8, form != ELsmForm::Plain, d) || !AllFinite(d, 8)) {
            bDiverged = true;
            break;
        }
        double q[8];
        if (!bComposed) {
            for (int i = 0; i < 8; ++i)
                q[i] = p[i] + d[i];
        } else {
            // The correction x' = x + d2 + d3 x + d4 y, y' = y + d5 + d6 x + d7 y
            // applied after the current transform, and likewise the
            // radiometric one after the current shift and gain.
            q[0] = p[0] + d[0] + d[1] * p[0];
            q[1] = p[1] + d[1] * p[1];
            q[2] = p[2] + d[2] + d[3] * p[2] + d[4] * p[5];
            q[3] = p[3] + d[3] * p[3] + d[4] * p[6];
            q[4] = p[4] + d[3] * p[4] + d[4] * p[7];
            q[5] = p[5] + d[5] + d[6] * p[2] + d[7] * p[5];
            q[6] = p[6] + d[6] * p[3] + d[7] * p[6];
            q[7] = p[7] + d[6] * p[4] + d[7] * p[7];
        }
        if (!AllFinite(q, 8)) {
            bDiverged = true;
            break;
        }
        // This pass's shift corrections, used by the settle and run-away tests below.
        const double da0 = q[2] - p[2], db0 = q[5] - p[5];
        for (int i = 0; i < 8; ++i)
            p[i] = q[i];

        if (form == ELsmForm::Log) {
            if (pLog != nullptr)
                std::fputs(qv::FormatC("%f %f %f\n\n", Trunc3(p[2]), Trunc3(p[5]), score).c_str(), pLog);
        } else if (bDumpTrace) {
            std::string s;
            qv::AppendDumpDouble(s, Trunc3(p[2]));
            s += ' ';
            qv::AppendDumpDouble(s, Trunc3(p[5]));
            s += ' ';
            qv::AppendDumpDouble(s, score);
            s += "\n\n";
            dump(s);
        }

        // For example, corrections of 0.1 and -0.05 both fall below 0.15. continue, not break,
        // lets one more pass score the settled parameters.
        if (std::fabs(da0) < kConverged && std::fabs(db0) < kConverged) {
            bConverged = true;
            continue;
        }
        // Shifts are measured from pPos, which stays fixed while iterating, so p[2] and p[5] are
        // the total movement.
        if (std::fabs(p[2]) > kDiverged || std::fabs(p[5]) > kDiverged || std::fabs(da0) > kDiverged
            || std::fabs(db0) > kDiverged) {
            bDiverged = true;
            break;
        }
        // Slot k % 4 keeps the shifts after pass k. Oscillation needs slots two apart to agree
        // within 0.15 while slots 2 and 3 differ by more than 0.3. For example, x shifts of 1.0,
        // 1.6, 1.0, 1.6 in slots 0..3 give 0, 0 and 0.6.
        ringX[k % 4] = p[2];
        ringY[k % 4] = p[5];
        bOscillating = std::fabs(ringX[2] - ringX[0]) < kConverged && std::fabs(ringX[3] - ringX[1]) < kConverged
                       && std::fabs(ringY[2] - ringY[0]) < kConverged && std::fabs(ringY[3] - ringY[1]) < kConverged
                       && (std::fabs(ringX[2] - ringX[3]) > 2.0 * kConverged
                           || std::fabs(ringY[2] - ringY[3]) > 2.0 * kConverged);
    }

    const char* pszStatus = bDiverged      ? "Diverge"
                            : bConverged   ? "Converged"
                            : bOscillating ? "Oscillating"
                            : k == kLastIteration ? "Irregular"
                                                  : "Diverge";
    // On divergence pPos stays where it was and the score is 0. p is left as last written, which
    // may already hold the run-away shift.
    if (bDiverged) {
        score = 0.0;
    } else if (bConverged || k == kLastIteration) {
        pPos->x += p[2];
        pPos->y += p[5];
    } else if (bOscillating) {
        // Slots 2 and 3 hold the two values each shift alternates between;
        // the one nearer the start is taken (slot 2 of two equally near).
        pPos->x += std::fabs(ringX[3]) < std::fabs(ringX[2]) ? ringX[3] : ringX[2];
        pPos->y += std::fabs(ringY[3]) < std::fabs(ringY[2]) ? ringY[3] : ringY[2];
    }

    // The status and the final position close the trace or log.
    if (form == ELsmForm::Log) {
        if (pLog != nullptr)
            std::fputs(qv::FormatC("%s\n", pszStatus).c_str(), pLog);
    } else if (bDumpTrace) {
        std::string s = pszStatus;
        s += '\n';
        qv::AppendDumpDouble(s, pPos->x);
        s += ", ";
        qv::AppendDumpDouble(s, pPos->y);
        s += '\n';
        dump(s);
    }
    return score;
}

} // namespace

// Plain form: additive update and the debug trace.
double LeastSquaresMatch(const CErdasImage* pSearch, CErdasImage* pTemplate, CPoint2D* pPos, double p[8])
{
    return RunLeastSquaresMatch(pSearch, pTemplate, pPos, p, ELsmForm::Plain, nullptr);
}

// As above, but the trace text is appended to *pDump when it is not null.
double LeastSquaresMatch(const CErdasImage* pSearch, CErdasImage* pTemplate, CPoint2D* pPos, double p[8],
                         std::string* pDump)
{
    return RunLeastSquaresMatch(pSearch, pTemplate, pPos, p, ELsmForm::Plain, nullptr, pDump);
}

// Log form: per-pass shifts and score plus the status go to pLog; nothing is written when pLog is
// null.
double LeastSquaresMatchLog(const CErdasImage* pSearch, CErdasImage* pTemplate, CPoint2D* pPos, double p[8],
                            std::FILE* pLog)
{
    return RunLeastSquaresMatch(pSearch, pTemplate, pPos, p, ELsmForm::Log, pLog);
}

double LeastSquaresMatchVariant(const CErdasImage* pSearch, CErdasImage* pTemplate, CPoint2D* pPos)
{
    // The caller's parameters are not used; the match starts from zero shifts, unit gain and the
    // identity affine.
    double p[8] = {0.0, 1.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0};
    return RunLeastSquaresMatch(pSearch, pTemplate, pPos, p, ELsmForm::Variant, nullptr);
}

// Six-parameter affine match (x shift and two coefficients, then y likewise) with bilinear
// sampling and no radiometric terms, updated by composition and solved without Cholesky. Returns
// -1 for bad input, otherwise 0 however the loop ends.
int LeastSquaresMatchBackward(const CErdasImage* pSearch, CErdasImage* pTemplate, CPoint2D* pPos, double p[6])
{
    if (pPos == nullptr || p == nullptr || !qv::HasRasterPixels(pSearch) || !qv::IsByteRaster(pTemplate))
        return -1;
    const LanHeader& sh = pSearch->m_Header;
    if (!(pPos->x >= 0.0 && pPos->x < double(sh.ICOLS) && pPos->y >= 0.0 && pPos->y < double(sh.IROWS)))
        return -1;
    if (pTemplate->m_dSumSq < 0.0)
        pTemplate->ComputeSums();
    const int w = pTemplate->m_Header.ICOLS, h = pTemplate->m_Header.IROWS;
    const double n = double(w) * double(h);
    const unsigned char* pT = pTemplate->m_ppBands[0];
    const double cx = w / 2.0 - 0.5, cy = h / 2.0 - 0.5;
    const bool bTrace = qv::TraceEnabled();

    // previous starts at -1, the bottom of a correlation coefficient's range, so the first pass is
    // not stopped by a drop.
    double previous = -1.0;
    for (int k = 0; k < kMaxIterations; ++k) {
        // Value-initialised, so the sums and the matrix start at zero.
        CLsmSystem sys{};
        for (int r = 0; r < h; ++r) {
            const double dy = r - cy;
            for (int col = 0; col < w; ++col) {
                const double dx = col - cx;
                const double x = pPos->x + p[0] + p[1] * dx + p[2] * dy;
                const double y = pPos->y + p[3] + p[4] * dx + p[5] * dy;
                double g, gx, gy;
                pSearch->GetPixelBilinear(0, y, x, &g);
                pSearch->GradientBilinearBackward(0, y, x, &gx, &gy);
                const double a[6] = {gx, dx * gx, dy * gx, gy, dx * gy, dy * gy};
                const double t = pT[std::size_t(r) * std::size_t(w) + std::size_t(col)];
                const double L = t - g;
                for (int i = 0; i < 6; ++i) {
                    for (int j = i; j < 6; ++j)
                        sys.N[i][j] += a[i] * a[j];
                    sys.c[i] += a[i] * L;
                }
                sys.sW += g;
                sys.sWW += g * g;
                sys.sTW += t * g;
            }
        }
        for (int i = 0; i < 6; ++i)
            for (int j = 0; j < i; ++j)
                sys.N[i][j] = sys.N[j][i];
        const double corr = CorrCoefFromSums(pTemplate->m_dSum, pTemplate->m_dSumSq, sys.sW, sys.sWW, sys.sTW, n,
                                             DoubleTolerance(n));
        // Tested before solving. A correlation lower than the last pass's, or above 0.99, stops
        // the loop with p as last updated, that is, the parameters just scored.
        if (corr < previous || corr > 0.99)
            break;
        previous = corr;
        double d[6];
        if (!SolveSystem(sys, 6, false, d) || !AllFinite(d, 6))
            break;
        double q[6];
        // The correction (d0 + d1 x + d2 y, d3 + d4 x + d5 y) is applied after the current affine
        // transform, as in the composed eight-parameter update.
        q[0] = p[0] + d[0] + d[1] * p[0] + d[2] * p[3];
        q[1] = p[1] + d[1] * p[1] + d[2] * p[4];
        q[2] = p[2] + d[1] * p[2] + d[2] * p[5];
        q[3] = p[3] + d[3] + d[4] * p[0] + d[5] * p[3];
        q[4] = p[4] + d[4] * p[1] + d[5] * p[4];
        q[5] = p[5] + d[4] * p[2] + d[5] * p[5];
        if (!AllFinite(q, 6))
            break;
        for (int i = 0; i < 6; ++i)
            p[i] = q[i];
        if (bTrace) {
            std::string s;
            qv::AppendDumpDouble(s, Trunc3(p[0]));
            s += ' ';
            qv::AppendDumpDouble(s, Trunc3(p[3]));
            s += ' ';
            // The correlation traced was measured before this pass's update.
            qv::AppendDumpDouble(s, corr);
            s += '\n';
            TraceDump(s);
        }
    }
    // Applied on every exit, including a failed solve or a drop in correlation.
    pPos->x += p[0];
    pPos->y += p[3];
    return 0;
}
