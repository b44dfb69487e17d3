// Cross templates: drawing, rotation, the correlation searches and the
// sub-pixel refinement of a mark centre.

#include "photogrammetry/CrossTemplate.h"

#include "geometry/DumpFormat.h"
#include "numerics/Geometry.h"
#include "photogrammetry/LeastSquaresMatch.h"
#include "photogrammetry/RasterChecks.h"
#include "photogrammetry/WindowScores.h"
#include "platform/Interaction.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

// ---- drawing ---------------------------------------------------------------------

namespace {

// Bar sizes in pixels come from single-precision cell sizes: a size within
// this share of a whole number is that number (so a bar of 3 pixels blends
// none). Template sizes come from doubles: 0.07 / 0.01 is 7, not 8.
constexpr double kBarWholeTolerance = 1e-5;
constexpr double kSizeWholeTolerance = 1e-9;

double SnapWhole(double s, double dTolerance = kBarWholeTolerance)
{
    const double r = std::round(s);
    return std::fabs(s - r) <= dTolerance * std::max(1.0, std::fabs(s)) ? r : s;
}

// The share of pixel i, spanning [i, i + 1), that the span [a, b) covers.
double Coverage(int i, double a, double b)
{
    const double lo = std::max(double(i), a), hi = std::min(double(i) + 1.0, b);
    return hi > lo ? hi - lo : 0.0;
}

// A bar of size s centred in n pixels: the span it covers and the pixels it
// touches, clipped to the template.
struct CBarSpan {
    double a = 0.0, b = 0.0;
    int first = 0, last = -1;
};

CBarSpan CentredSpan(int n, double s)
{
    CBarSpan span;
    span.a = (n - s) / 2.0;
    span.b = (n + s) / 2.0;
    span.first = std::max(0, static_cast<int>(std::max(-1.0, std::floor(span.a))));
    span.last = static_cast<int>(std::min(double(n - 1), std::ceil(span.b) - 1.0));
    return span;
}

} // namespace

int CreateTemplateImage(const CCrossTemplateParams& params, double dPixel, CErdasImage* pTemplate)
{
    if (pTemplate == nullptr || !std::isfinite(dPixel) || !(dPixel > 0.0) || !std::isfinite(params.m_dHBarLength)
        || !std::isfinite(params.m_dVBarLength) || params.m_dHBarLength < 0.0 || params.m_dVBarLength < 0.0)
        return -1;
    const double dCols = std::ceil(SnapWhole(params.m_dHBarLength / dPixel, kSizeWholeTolerance));
    const double dRows = std::ceil(SnapWhole(params.m_dVBarLength / dPixel, kSizeWholeTolerance));
    // A size that cannot be a raster's (checked before it is made odd).
    if (!(dCols < double(INT_MAX) - 1.0) || !(dRows < double(INT_MAX) - 1.0))
        return -1;
    std::int64_t nCols = static_cast<std::int64_t>(dCols), nRows = static_cast<std::int64_t>(dRows);
    if (nCols % 2 == 0)
        ++nCols;
    if (nRows % 2 == 0)
        ++nRows;
    std::uint64_t nBytes = 0;
    if (!qv::ImageBytes(nRows, nCols, 1, &nBytes) || !qv::MemoryCanHold(nBytes))
        return -1;
    LanHeader h;
    h.SetLanMagic();
    h.IPACK = LAN_U8;
    h.NBANDS = 1;
    h.ICOLS = static_cast<std::int32_t>(nCols);
    h.IROWS = static_cast<std::int32_t>(nRows);
    h.XCELL = static_cast<float>(dPixel);
    h.YCELL = -static_cast<float>(dPixel);
    if (pTemplate->CreateFromHeader(&h, false) != 1)
        return -1;
    pTemplate->m_dSum = -1.0;
    pTemplate->m_dSumSq = -1.0;
    return 0;
}

int DrawCrossTemplate(const CCrossTemplateParams& p, CErdasImage* pTemplate)
{
    if (!qv::IsByteRaster(pTemplate))
        return -1;
    const LanHeader& hd = pTemplate->m_Header;
    const double xCell = hd.XCELL, yCell = std::fabs(double(hd.YCELL));
    if (!(xCell > 0.0) || !(yCell > 0.0) || !std::isfinite(xCell) || !std::isfinite(yCell))
        return -1;
    const int N = hd.ICOLS, M = hd.IROWS;
    const double B = p.m_nBackground, C = p.m_nCross;
    // Bar sizes in pixels.
    const double wv = SnapWhole(p.m_dVBarWidth / xCell), hv = SnapWhole(std::fabs(p.m_dVBarLength / yCell));
    const double hh = SnapWhole(std::fabs(p.m_dHBarWidth / yCell)), wh = SnapWhole(p.m_dHBarLength / xCell);
    if (!std::isfinite(wv) || !std::isfinite(hv) || !std::isfinite(hh) || !std::isfinite(wh))
        return -1;
    const CBarSpan vx = CentredSpan(N, std::max(0.0, wv)), vy = CentredSpan(M, std::max(0.0, hv));
    const CBarSpan hx = CentredSpan(N, std::max(0.0, wh)), hy = CentredSpan(M, std::max(0.0, hh));

    unsigned char* pBand = pTemplate->m_ppBands[0];
    const std::size_t nCols = static_cast<std::size_t>(N);
    for (int r = 0; r < M; ++r) {
        const double cvRow = (r >= vy.first && r <= vy.last) ? Coverage(r, vy.a, vy.b) : 0.0;
        const double chRow = (r >= hy.first && r <= hy.last) ? Coverage(r, hy.a, hy.b) : 0.0;
        unsigned char* pRow = pBand + static_cast<std::size_t>(r) * nCols;
        for (int c = 0; c < N; ++c) {
            // The vertical bar is blended at every edge; the horizontal bar
            // only along its long edges, its end pixels counting whole.
            const double cv = (c >= vx.first && c <= vx.last) ? cvRow * Coverage(c, vx.a, vx.b) : 0.0;
            const double ch = (c >= hx.first && c <= hx.last) ? chRow : 0.0;
            const double cover = cv + (1.0 - cv) * ch;
            double v = B;
            if (cover >= 1.0)
                v = C;
            else if (cover > 0.0)
                v = std::trunc(B * (1.0 - cover) + C * cover);
            pRow[c] = static_cast<unsigned char>(static_cast<int>(v) & 0xFF);
        }
    }
    pTemplate->m_dSum = -1.0;
    pTemplate->m_dSumSq = -1.0;
    return 0;
}

// ---- rotation --------------------------------------------------------------------

int RotateImageAboutCentre(const CErdasImage* pSrc, CErdasImage* pDst, double dAngle)
{
    if (!qv::HasRasterPixels(pSrc) || pDst == nullptr || pDst == pSrc || !std::isfinite(dAngle))
        return -1;
    const int W = pSrc->m_Header.ICOLS, H = pSrc->m_Header.IROWS;
    const double c = std::cos(dAngle), s = std::sin(dAngle);
    double dW, dH;
    if (c * s >= 0.0) {
        dW = std::trunc(std::fabs(H * s + W * c));
        dH = std::trunc(std::fabs(H * c + W * s));
    } else {
        dW = std::trunc(std::fabs(H * s - W * c));
        dH = std::trunc(std::fabs(H * c - W * s));
    }
    if (!(dW < double(INT_MAX) - 1.0) || !(dH < double(INT_MAX) - 1.0))
        return -1;
    std::int64_t nW = static_cast<std::int64_t>(dW), nH = static_cast<std::int64_t>(dH);
    if (nW % 2 == 0)
        ++nW;
    if (nH % 2 == 0)
        ++nH;
    std::uint64_t nBytes = 0;
    if (!qv::ImageBytes(nH, nW, pSrc->GetBytesPerPixel(), &nBytes) || !qv::MemoryCanHold(nBytes))
        return -2;
    LanHeader h = pSrc->m_Header;
    h.ICOLS = static_cast<std::int32_t>(nW);
    h.IROWS = static_cast<std::int32_t>(nH);
    if (pDst->CreateFromHeader(&h, false) != 1)
        return -2;
    pDst->m_dSum = -1.0;
    pDst->m_dSumSq = -1.0;

    // Destination pixel centre (k, r) turned back onto the source, pixel
    // centres on integer positions in both.
    const double dcx = (double(nW) - 1.0) / 2.0, dcy = (double(nH) - 1.0) / 2.0;
    const double scx = (W - 1.0) / 2.0, scy = (H - 1.0) / 2.0;
    const int nPack = pSrc->GetPackType();
    const bool bFloat = nPack == LAN_F32 || nPack == LAN_F64;
    for (int b = 0; b < pSrc->GetBandCount(); ++b) {
        for (std::int64_t r = 0; r < nH; ++r) {
            const double oy = double(r) - dcy;
            for (std::int64_t k = 0; k < nW; ++k) {
                const double ox = double(k) - dcx;
                const double X = c * ox + s * oy + scx;
                const double Y = c * oy - s * ox + scy;
                double v = 0.0;
                pSrc->GetPixelBilinear(b, Y, X, &v);
                // Integer pixel types take the nearest value.
                pDst->SetPixel(b, static_cast<int>(r), static_cast<int>(k), bFloat ? v : std::floor(v + 0.5));
            }
        }
    }
    return 0;
}

// ---- searches --------------------------------------------------------------------

namespace {

void TraceBest(const CPoint2D& best, double score)
{
    std::string s = "max: ";
    s += std::to_string(static_cast<long long>(best.x));
    s += ", ";
    s += std::to_string(static_cast<long long>(best.y));
    s += ", ";
    qv::AppendDumpDouble(s, score);
    s += '\n';
    qv::TraceText(s);
}

bool PrepareSearch(const CErdasImage* pSearch, CErdasImage* pTemplate)
{
    if (!qv::IsByteRaster(pSearch) || !qv::IsByteRaster(pTemplate))
        return false;
    if (pTemplate->m_dSumSq < 0.0)
        pTemplate->ComputeSums();
    return true;
}

// Narrows the range (inclusive) to the positions whose template window,
// top-left at (c - w/2, r - h/2), lies inside the raster; false when none is left.
bool ClipToInside(const CErdasImage& search, const CErdasImage& templ, int* pX0, int* pY0, int* pX1, int* pY1)
{
    const std::int64_t w = templ.m_Header.ICOLS, h = templ.m_Header.IROWS;
    const std::int64_t x0 = std::max<std::int64_t>(*pX0, w / 2);
    const std::int64_t x1 = std::min<std::int64_t>(*pX1, search.m_Header.ICOLS - w + w / 2);
    const std::int64_t y0 = std::max<std::int64_t>(*pY0, h / 2);
    const std::int64_t y1 = std::min<std::int64_t>(*pY1, search.m_Header.IROWS - h + h / 2);
    if (x0 > x1 || y0 > y1)
        return false;
    *pX0 = static_cast<int>(x0);
    *pX1 = static_cast<int>(x1);
    *pY0 = static_cast<int>(y0);
    *pY1 = static_cast<int>(y1);
    return true;
}

// Calls f(c, r, score) for every position of the range whose window lies
// inside the raster, rows outer: the window scorer takes bands of rows
// (position by position when its work storage cannot be had).
template <class F>
void ScanInside(const CErdasImage& search, const CErdasImage& templ, int x0, int y0, int x1, int y1, F f)
{
    if (!ClipToInside(search, templ, &x0, &y0, &x1, &y1))
        return;
    const int w = templ.m_Header.ICOLS, h = templ.m_Header.IROWS;
    constexpr int kBandRows = 32;
    const int n = x1 - x0 + 1;
    qv::CWindowScorer scorer;
    std::vector<double> scores;
    bool bRows = false;
    try {
        bRows = scorer.SetLeft(templ.m_ppBands[0], w, h);
        if (bRows)
            scores.resize(std::size_t(n) * std::size_t(std::min(kBandRows, y1 - y0 + 1)));
    } catch (const std::bad_alloc&) {
        bRows = false;
    }
    if (!bRows) {
        for (int r = y0; r <= y1; ++r)
            for (int c = x0; c <= x1; ++c)
                f(c, r, templ.CorrelationAt(&search, c, r));
        return;
    }
    const qv::CByteRaster raster{search.m_ppBands[0], search.m_Header.ICOLS, search.m_Header.IROWS,
                                 static_cast<std::ptrdiff_t>(search.m_Header.ICOLS)};
    for (int r0 = y0; r0 <= y1; r0 += kBandRows) {
        const int nr = std::min(kBandRows, y1 - r0 + 1);
        scorer.ScoreBlock(raster, std::int64_t(x0) - w / 2, n, std::int64_t(r0) - h / 2, nr, nullptr, scores.data());
        for (int i = 0; i < nr; ++i)
            for (int k = 0; k < n; ++k)
                f(x0 + k, r0 + i, scores[std::size_t(i) * std::size_t(n) + std::size_t(k)]);
    }
}

} // namespace

double SearchMaxCorrelation(const CErdasImage* pSearch, CErdasImage* pTemplate, int x0, int y0, int x1, int y1,
                            CPoint2D* pBest)
{
    if (pBest == nullptr || !PrepareSearch(pSearch, pTemplate))
        return 0.0;
    double best = 0.0;
    CPoint2D at = *pBest;
    ScanInside(*pSearch, *pTemplate, x0, y0, x1, y1, [&](int c, int r, double score) {
        if (score > best) {
            best = score;
            at = CPoint2D(c, r);
        }
    });
    if (best > 0.0) {
        *pBest = at;
        if (qv::TraceEnabled())
            TraceBest(at, best);
    }
    return best;
}

double SearchMaxCorrelationMasked(const CErdasImage* pSearch, CErdasImage* pTemplate, int x0, int y0, int x1, int y1,
                                  CPoint2D* pBest, int nMask)
{
    if (pBest == nullptr || !qv::IsByteRaster(pSearch) || !qv::IsByteRaster(pTemplate))
        return 0.0;
    if (pTemplate->m_dSumSq < 0.0)
        pTemplate->ComputeSumsExcluding(nMask);
    double best = 0.0;
    int cx0 = x0, cy0 = y0, cx1 = x1, cy1 = y1;
    if (!ClipToInside(*pSearch, *pTemplate, &cx0, &cy0, &cx1, &cy1))
        return 0.0;
    // Each window copied out whole, then scored over the unmasked pixels.
    const int w = pTemplate->m_Header.ICOLS, h = pTemplate->m_Header.IROWS;
    const std::size_t nCols = static_cast<std::size_t>(pSearch->m_Header.ICOLS);
    std::vector<unsigned char> window;
    try {
        window.resize(std::size_t(w) * std::size_t(h));
    } catch (const std::bad_alloc&) {
        return 0.0;
    }
    for (int r = cy0; r <= cy1; ++r)
        for (int c = cx0; c <= cx1; ++c) {
            const unsigned char* pS =
                pSearch->m_ppBands[0] + std::size_t(r - h / 2) * nCols + std::size_t(c - w / 2);
            for (int i = 0; i < h; ++i)
                std::copy(pS + std::size_t(i) * nCols, pS + std::size_t(i) * nCols + std::size_t(w),
                          window.begin() + std::ptrdiff_t(i) * w);
            const double score = CorrCoefSumsMasked(pTemplate->m_ppBands[0], pTemplate->m_dSum, pTemplate->m_dSumSq,
                                                    window.data(), w * h, nMask);
            if (score > best) {
                best = score;
                *pBest = CPoint2D(c, r);
            }
        }
    if (best > 0.0 && qv::TraceEnabled())
        TraceBest(*pBest, best);
    return best;
}

double SearchDarkCandidatesCC(const CErdasImage* pSearch, CErdasImage* pTemplate, int x0, int y0, int x1, int y1,
                              CPoint2D* pBest)
{
    if (pBest == nullptr || !PrepareSearch(pSearch, pTemplate))
        return -1.0;
    int cx0 = x0, cy0 = y0, cx1 = x1, cy1 = y1;
    if (!ClipToInside(*pSearch, *pTemplate, &cx0, &cy0, &cx1, &cy1))
        return -1.0;
    const unsigned char* pBand = pSearch->m_ppBands[0];
    const std::size_t nCols = static_cast<std::size_t>(pSearch->m_Header.ICOLS);
    // 1.3 and 0.7 as the program has always formed them, from 0.3 in single precision.
    const double kHigh = 1.0 + double(0.3f), kLow = 1.0 - double(0.3f);

    // The candidate list is the positions taken since its last fresh start:
    // a first pass finds where that was, a second walks the same decisions
    // and correlates the positions from there on, so the list is never stored.
    std::int64_t nLastStart = 0;
    double best = -1.0;
    for (int pass = 0; pass < 2; ++pass) {
        double darkest = 256.0;
        std::int64_t nIndex = 0;
        for (int r = cy0; r <= cy1; ++r) {
            const unsigned char* pRow = pBand + static_cast<std::size_t>(r) * nCols;
            for (int c = cx0; c <= cx1; ++c, ++nIndex) {
                const double v = pRow[c];
                const double hi = std::trunc(kHigh * darkest + 0.5), lo = std::trunc(kLow * darkest - 0.5);
                bool bTaken = false;
                if (v < darkest) {
                    darkest = v;
                    if (v < lo && pass == 0)
                        nLastStart = nIndex;
                    // A new darkest value joins the list even when it does not start it anew.
                    bTaken = true;
                } else {
                    bTaken = v >= lo && v <= hi;
                }
                if (pass == 1 && bTaken && nIndex >= nLastStart) {
                    const double score = pTemplate->CorrelationAt(pSearch, c, r);
                    if (score > best) {
                        best = score;
                        *pBest = CPoint2D(c, r);
                    }
                }
            }
        }
    }
    return best;
}

// ---- refinement ------------------------------------------------------------------

namespace {

// Sums of band-0 values (truncated to integers) of the three columns (or
// rows) around a bar, over the stretch of the other axis the bar covers
// minus the three lines through the centre. False when a read leaves the
// raster or the stretch bounds are not numbers.
struct CProfileSums {
    std::int64_t s[3] = {0, 0, 0};
    std::int64_t n = 0;
};

bool ReadValue(const CErdasImage& img, std::int64_t row, std::int64_t col, std::int64_t* pSum)
{
    if (row < 0 || col < 0 || row >= img.m_Header.IROWS || col >= img.m_Header.ICOLS)
        return false;
    double v = 0.0;
    img.GetPixel(0, static_cast<int>(row), static_cast<int>(col), &v);
    *pSum += static_cast<std::int64_t>(std::trunc(v));
    return true;
}

constexpr double kStretchLimit = 1e9;

// Along rows when bRows: rows trunc(centre - half) .. trunc(centre + half)
// but those from centre - 1 to centre + 1, at the lines across (values
// trunc(across - 1), trunc(across), trunc(across + 1)).
bool ProfileSums(const CErdasImage& img, bool bRows, double centre, double across, double dFirst, double dLast,
                 CProfileSums* pOut)
{
    if (!std::isfinite(dFirst) || !std::isfinite(dLast) || std::fabs(dFirst) > kStretchLimit
        || std::fabs(dLast) > kStretchLimit)
        return false;
    const std::int64_t first = static_cast<std::int64_t>(std::trunc(dFirst));
    const std::int64_t last = static_cast<std::int64_t>(std::trunc(dLast));
    const std::int64_t lines[3] = {static_cast<std::int64_t>(std::trunc(across - 1.0)),
                                   static_cast<std::int64_t>(std::trunc(across)),
                                   static_cast<std::int64_t>(std::trunc(across + 1.0))};
    auto take = [&](std::int64_t i) {
        for (int k = 0; k < 3; ++k)
            if (!(bRows ? ReadValue(img, i, lines[k], &pOut->s[k]) : ReadValue(img, lines[k], i, &pOut->s[k])))
                return false;
        ++pOut->n;
        return true;
    };
    for (std::int64_t i = first; double(i) < centre - 1.0 && i <= last; ++i)
        if (!take(i))
            return false;
    for (std::int64_t i = static_cast<std::int64_t>(std::trunc(centre + 2.0)); i <= last; ++i)
        if (!take(i))
            return false;
    return true;
}

// The edge share of the bar's first line from the mean profile (outer,
// centre, outer) of a bar a + 1 pixels wide: with the background estimate
// t = (m0 + m2 - a m1) / (2 - a), f = (t - m0) / (t - m1); the centre
// correction is (1 + a) / 2 - f. False for a zero denominator.
bool EdgeCorrection(const CProfileSums& p, double dWidth, double* pD)
{
    if (p.n < 1)
        return false;
    const double m0 = double(p.s[0] / p.n), m1 = double(p.s[1] / p.n), m2 = double(p.s[2] / p.n);
    const double a = dWidth - 1.0;
    if (2.0 - a == 0.0)
        return false;
    const double t = (m0 + m2 - a * m1) / (2.0 - a);
    if (t - m1 == 0.0)
        return false;
    const double f = (t - m0) / (t - m1);
    *pD = (1.0 + a) / 2.0 - f;
    return std::isfinite(*pD);
}

} // namespace

int RefineMatch(const CErdasImage* pSearch, CPoint2D* pPos, const CCrossTemplateParams& p)
{
    if (pPos == nullptr || !qv::HasRasterPixels(pSearch) || !std::isfinite(pPos->x) || !std::isfinite(pPos->y))
        return -1;
    const double x = pPos->x, y = pPos->y;
    CProfileSums vertical, horizontal;
    if (!ProfileSums(*pSearch, true, y, x, y - p.m_dVBarLength / 2.0, y + p.m_dVBarLength / 2.0, &vertical))
        return -1;
    if (!ProfileSums(*pSearch, false, x, y, x - (p.m_dHBarLength / 2.0 + 0.5), x + p.m_dHBarLength / 2.0 + 0.5,
                     &horizontal))
        return -1;
    double dx = 0.0, dy = 0.0;
    if (!EdgeCorrection(vertical, p.m_dVBarWidth, &dx) || !EdgeCorrection(horizontal, p.m_dHBarWidth, &dy))
        return -1;
    if (std::fabs(dx) > 1.0 || std::fabs(dy) > 1.0)
        return -1;
    pPos->x += dx;
    pPos->y += dy;
    return 0;
}
