// The window correlation measures of the stereo pair (window and region
// correlation, with the difference check) and the searches built on them
// (local box, rectangle, with the best-to-second ratio, and the candidate
// collection of relaxation matching).

#include "photogrammetry/StereoPair.h"

#include "numerics/Geometry.h"
#include "numerics/NumericCast.h"
#include "platform/CLocale.h"
#include "platform/Interaction.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>

namespace {

// Positions scored per call of the row scorer.
constexpr int kScanChunk = 1024;
// Rows scored per block of a rectangle search.
constexpr int kBlockRows = 16;

bool IsByteRaster(const CErdasImage& img)
{
    const int nPack = img.GetPackType();
    return img.GetBands() != nullptr && img.GetBandCount() >= 1 && img.GetSize().cx > 0 && img.GetSize().cy > 0
           && img.GetBytesPerPixel() == 1 && (nPack < LAN_U16 || nPack > LAN_F64);
}

// Window sizes whose pixel count the measures take (an int, with room).
bool UsableWindow(int w, int h)
{
    return w >= 1 && h >= 1 && std::int64_t(w) * h <= (std::int64_t(1) << 30);
}

// The top-left corner of a window of size n around a centre c: trunc(c - n/2).
bool WindowStart(double c, int n, int* pOut)
{
    return qv::TruncToInt(c - n / 2, pOut);
}

// Copies the w x h window at (x0, y0) of band 0 when it lies inside the raster.
bool CopyWindow(const CErdasImage& img, int x0, int y0, int w, int h, std::vector<unsigned char>* pOut)
{
    const CImageSize sz = img.GetSize();
    if (x0 < 0 || y0 < 0 || std::int64_t(x0) + w > sz.cx || std::int64_t(y0) + h > sz.cy)
        return false;
    pOut->resize(std::size_t(w) * std::size_t(h));
    const unsigned char* band = img.GetBands()[0];
    for (int i = 0; i < h; ++i)
        std::memcpy(pOut->data() + std::size_t(i) * std::size_t(w),
                    band + (std::size_t(y0) + std::size_t(i)) * std::size_t(sz.cx) + std::size_t(x0), std::size_t(w));
    return true;
}

void TraceDiffCheck(double cc, double s)
{
    std::string t = "CCC: ";
    qv::AppendGeneralC(t, cc, 15);
    t += ", diffStdev: ";
    qv::AppendGeneralC(t, s, 15);
    t += '\n';
    qv::TraceText(t);
}

// Best score with its position, and the second best score.
struct CTopTwo {
    double best = 0.0;
    double second = -DBL_MAX;
    CPoint2D pos;

    void Offer(double s, double x, double y)
    {
        if (s > best) {
            second = best;
            best = s;
            pos = CPoint2D(x, y);
        } else if (s > second) {
            second = s;
        }
    }
    double Ratio(double dThresh) const { return best > dThresh ? best / second : 0.0; }
};

} // namespace

bool CStereoPair::WindowInRaster(const CErdasImage& img, double x, double y, int w, int h)
{
    int x0 = 0, y0 = 0;
    const CImageSize sz = img.GetSize();
    return IsByteRaster(img) && UsableWindow(w, h) && WindowStart(x, w, &x0) && WindowStart(y, h, &y0) && x0 >= 0
           && y0 >= 0 && std::int64_t(x0) + w <= sz.cx && std::int64_t(y0) + h <= sz.cy;
}

// ---- the left window ---------------------------------------------------------------

bool CStereoPair::ExtractLeftWindow(double lx, double ly, int w, int h)
{
    m_leftWindow.bValid = false;
    m_scorer.Clear();
    if (!m_pLeftPhoto || !UsableWindow(w, h))
        return false;
    CErdasImage& img = m_pLeftPhoto->m_image;
    int x0 = 0, y0 = 0;
    if (!IsByteRaster(img) || !WindowStart(lx, w, &x0) || !WindowStart(ly, h, &y0)
        || std::int64_t(x0) + w - 1 > INT_MAX || std::int64_t(y0) + h - 1 > INT_MAX)
        return false;
    unsigned char** pp = img.ExtractWindow(x0, x0 + w - 1, y0, y0 + h - 1);
    if (pp == nullptr || pp[0] == nullptr)
        return false;
    m_leftWindow = {&img, pp[0], img.m_rcSub, img.m_szSub, false, true};
    m_scorer.SetLeft(pp[0], w, h);
    return true;
}

bool CStereoPair::LeftWindowReady(int w, int h, bool bRegion) const
{
    const CLeftWindowState& st = m_leftWindow;
    if (!st.bValid || !m_pLeftPhoto || st.bRegion != bRegion)
        return false;
    const CErdasImage& img = m_pLeftPhoto->m_image;
    if (st.pImage != &img || img.m_ppSub == nullptr || img.m_ppSub[0] != st.pBuffer)
        return false;
    if (img.m_rcSub.x0 != st.rc.x0 || img.m_rcSub.y0 != st.rc.y0 || img.m_rcSub.x1 != st.rc.x1
        || img.m_rcSub.y1 != st.rc.y1 || img.m_szSub.cx != st.sz.cx || img.m_szSub.cy != st.sz.cy)
        return false;
    return st.sz.cx == w && st.sz.cy == h;
}

qv::CByteRaster CStereoPair::RightRaster() const
{
    qv::CByteRaster r;
    if (!m_pRightPhoto || !IsByteRaster(m_pRightPhoto->m_image))
        return r;
    const CErdasImage& img = m_pRightPhoto->m_image;
    r.p = img.GetBands()[0];
    r.nCols = img.GetSize().cx;
    r.nRows = img.GetSize().cy;
    r.nStride = img.GetSize().cx;
    return r;
}

// ---- the measures ------------------------------------------------------------------

double CStereoPair::MeasureWindows(double lx, double ly, const CPoint2D& right, bool bExtractLeft, int w, int h,
                                   bool bCheckDiff, bool bDumps)
{
    if (!m_pLeftPhoto || !m_pRightPhoto || !UsableWindow(w, h))
        return -1.0;
    if (bExtractLeft) {
        if (!ExtractLeftWindow(lx, ly, w, h))
            return -1.0;
    } else if (!LeftWindowReady(w, h, false)) {
        return -1.0;
    }
    const CErdasImage& rimg = m_pRightPhoto->m_image;
    int x0 = 0, y0 = 0;
    std::vector<unsigned char> rightWin;
    if (!IsByteRaster(rimg) || !WindowStart(right.x, w, &x0) || !WindowStart(right.y, h, &y0)
        || !CopyWindow(rimg, x0, y0, w, h, &rightWin))
        return -1.0;
    const int n = w * h;
    const unsigned char* pLeft = m_pLeftPhoto->m_image.m_ppSub[0];
    double cc = CorrCoefBytes(pLeft, rightWin.data(), n);
    if (bCheckDiff) {
        const double s = StdDevOfDiff(pLeft, rightWin.data(), n);
        if (qv::TraceEnabled())
            TraceDiffCheck(cc, s);
        if (s > m_dMaxDiffStdev)
            cc = -1.0;
    }
    if (bDumps && right.x == 272.0 && right.y == 866.0 && qv::TraceEnabled()) {
        DumpByteArray("leftSubImg.txt", n, 0.0, pLeft, h, ' ', false);
        DumpByteArray("rightSubImg.txt", n, 0.0, rightWin.data(), h, ' ', false);
    }
    return cc;
}

double CStereoPair::WindowCC(double lx, double ly, double rx, double ry, bool bExtractLeft)
{
    return MeasureWindows(lx, ly, CPoint2D(rx, ry), bExtractLeft, m_nWinWidth, m_nWinHeight, false, false);
}

double CStereoPair::WindowCCChecked(double lx, double ly, const CPoint2D& right, bool bExtractLeft, int w, int h,
                                    bool bCheckDiff)
{
    return MeasureWindows(lx, ly, right, bExtractLeft, w, h, bCheckDiff, true);
}

bool CStereoPair::RegionPixelLists(const ScanPolygon* pLeft, bool bExtractLeft, const ScanPolygon* pRight,
                                   std::vector<unsigned char>& leftCopy, const unsigned char** ppL,
                                   const unsigned char** ppR, int* pN)
{
    if (!m_pLeftPhoto || !m_pRightPhoto || pLeft == nullptr || pRight == nullptr)
        return false;
    CErdasImage& limg = m_pLeftPhoto->m_image;
    CErdasImage& rimg = m_pRightPhoto->m_image;
    const int n = pLeft->m_nPixels;
    if (!IsByteRaster(limg) || !IsByteRaster(rimg) || n < 1)
        return false;
    if (bExtractLeft) {
        m_leftWindow.bValid = false;
        m_scorer.Clear();
        unsigned char** pp = limg.ExtractScanPolygon(pLeft);
        if (pp == nullptr || pp[0] == nullptr)
            return false;
        m_leftWindow = {&limg, pp[0], limg.m_rcSub, limg.m_szSub, true, true};
    }
    if (!LeftWindowReady(n, 1, true))
        return false;
    // The left list, kept apart when both photos share one raster (the right
    // extraction would overwrite it).
    const unsigned char* pL = limg.m_ppSub[0];
    if (&limg == &rimg) {
        leftCopy.assign(pL, pL + n);
        pL = leftCopy.data();
        m_leftWindow.bValid = false;
    }
    unsigned char** pp = rimg.ExtractScanPolygon(pRight);
    if (pp == nullptr || pp[0] == nullptr || pRight->m_nPixels < n)
        return false;
    *ppL = pL;
    *ppR = pp[0];
    *pN = n;
    return true;
}

void CStereoPair::DumpRegionPixelLists(const unsigned char* pL, int nLeft, const unsigned char* pR, int nRight)
{
    if (!qv::TraceEnabled())
        return;
    DumpByteArray("leftSubImg.txt", nLeft, 0.0, pL, nLeft, ' ', false);
    DumpByteArray("rightSubImg.txt", nRight, 0.0, pR, nRight, ' ', false);
}

double CStereoPair::RegionCC(const ScanPolygon* pLeft, bool bExtractLeft, const ScanPolygon* pRight)
{
    std::vector<unsigned char> leftCopy;
    const unsigned char* pL = nullptr;
    const unsigned char* pR = nullptr;
    int n = 0;
    if (!RegionPixelLists(pLeft, bExtractLeft, pRight, leftCopy, &pL, &pR, &n))
        return -1.0;
    double cc = CorrCoefBytes(pL, pR, n);
    if (m_bCheckDiffStdev && StdDevOfDiff(pL, pR, n) > m_dMaxDiffStdev)
        cc = -1.0;
    if (bExtractLeft)
        DumpRegionPixelLists(pL, n, pR, pRight->m_nPixels);
    return cc;
}

// ---- scoring against the extracted left window -----------------------------------------

double CStereoPair::ScoreCentre(double lx, double ly, double x, double y, int w, int h, bool bCheckDiff)
{
    if (qv::TraceEnabled())
        return MeasureWindows(lx, ly, CPoint2D(x, y), false, w, h, bCheckDiff, true);
    int tx = 0, ty = 0;
    if (!m_scorer.HasLeft() || !LeftWindowReady(w, h, false) || !WindowStart(x, w, &tx) || !WindowStart(y, h, &ty))
        return -1.0;
    return m_scorer.ScoreAt(RightRaster(), tx, ty, bCheckDiff ? &m_dMaxDiffStdev : nullptr);
}

void CStereoPair::ScoreCentres(double lx, double ly, const double* xs, int n, double y, int w, int h, bool bCheckDiff,
                               double* pOut)
{
    if (n < 1)
        return;
    if (qv::TraceEnabled()) {
        for (int k = 0; k < n; ++k)
            pOut[k] = MeasureWindows(lx, ly, CPoint2D(xs[k], y), false, w, h, bCheckDiff, true);
        return;
    }
    std::fill(pOut, pOut + n, -1.0);
    int ty = 0;
    const qv::CByteRaster raster = RightRaster();
    if (!m_scorer.HasLeft() || !LeftWindowReady(w, h, false) || raster.p == nullptr || !WindowStart(y, h, &ty))
        return;
    const double* gate = bCheckDiff ? &m_dMaxDiffStdev : nullptr;
    // The corners of the centres; they rise with the centres.
    std::int64_t txMin = INT64_MAX, txMax = INT64_MIN;
    for (int k = 0; k < n; ++k) {
        int tx = 0;
        if (WindowStart(xs[k], w, &tx)) {
            txMin = std::min<std::int64_t>(txMin, tx);
            txMax = std::max<std::int64_t>(txMax, tx);
        }
    }
    if (txMin > txMax)
        return;
    const std::int64_t nSpan = txMax - txMin + 1;
    if (nSpan > 4 * std::int64_t(n) + 64) {
        // Scattered centres: one window each.
        for (int k = 0; k < n; ++k) {
            int tx = 0;
            if (WindowStart(xs[k], w, &tx))
                pOut[k] = m_scorer.ScoreAt(raster, tx, ty, gate);
        }
        return;
    }
    m_vSpanWork.resize(std::size_t(nSpan));
    m_scorer.ScoreBlock(raster, txMin, static_cast<int>(nSpan), ty, 1, gate, m_vSpanWork.data());
    for (int k = 0; k < n; ++k) {
        int tx = 0;
        if (WindowStart(xs[k], w, &tx))
            pOut[k] = m_vSpanWork[std::size_t(tx - txMin)];
    }
}

void CStereoPair::ScoreCentreBlock(double lx, double ly, std::int64_t x0, int nx, std::int64_t y0, int ny, int w,
                                   int h, bool bCheckDiff, double* pOut)
{
    if (nx < 1 || ny < 1)
        return;
    if (qv::TraceEnabled()) {
        for (int r = 0; r < ny; ++r)
            for (int k = 0; k < nx; ++k)
                pOut[std::size_t(r) * std::size_t(nx) + std::size_t(k)] = MeasureWindows(
                    lx, ly, CPoint2D(static_cast<double>(x0 + k), static_cast<double>(y0 + r)), false, w, h, bCheckDiff,
                    true);
        return;
    }
    const qv::CByteRaster raster = RightRaster();
    if (!m_scorer.HasLeft() || !LeftWindowReady(w, h, false) || raster.p == nullptr) {
        std::fill(pOut, pOut + std::size_t(nx) * std::size_t(ny), -1.0);
        return;
    }
    m_scorer.ScoreBlock(raster, x0 - w / 2, nx, y0 - h / 2, ny, bCheckDiff ? &m_dMaxDiffStdev : nullptr, pOut);
}

// ---- the searches ------------------------------------------------------------------------

double CStereoPair::LocalSearchImpl(double lx, double ly, CPoint2D* pRight, int w, int h, const int range[2],
                                    double* pRatio)
{
    if (pRight == nullptr || range == nullptr)
        return -1.0;
    const CPoint2D start = *pRight;
    ExtractLeftWindow(lx, ly, w, h);
    CTopTwo top;
    top.best = ScoreCentre(lx, ly, start.x, start.y, w, h, false);
    top.pos = start;
    const std::int64_t r0 = range[0], r1 = range[1];
    double xs[kScanChunk], scores[kScanChunk];
    for (std::int64_t dy = -r0; dy <= r0; ++dy) {
        const double y = start.y + static_cast<double>(dy);
        for (std::int64_t dx0 = -r1; dx0 <= r1; dx0 += kScanChunk) {
            const int n = static_cast<int>(std::min<std::int64_t>(kScanChunk, r1 - dx0 + 1));
            for (int k = 0; k < n; ++k)
                xs[k] = start.x + static_cast<double>(dx0 + k);
            ScoreCentres(lx, ly, xs, n, y, w, h, false, scores);
            for (int k = 0; k < n; ++k) {
                if (dy == 0 && dx0 + k == 0)
                    continue;
                top.Offer(scores[k], xs[k], y);
            }
        }
    }
    *pRight = top.pos;
    if (pRatio != nullptr)
        *pRatio = top.Ratio(m_dMatchThresh);
    return top.best;
}

double CStereoPair::LocalSearchCC(double lx, double ly, CPoint2D* pRight, int w, int h, const int range[2])
{
    return LocalSearchImpl(lx, ly, pRight, w, h, range, nullptr);
}

double CStereoPair::LocalSearchCCRatio(double lx, double ly, CPoint2D* pRight, int w, int h, const int range[2],
                                       double* pRatio)
{
    double dRatio = 0.0;
    const double best = LocalSearchImpl(lx, ly, pRight, w, h, range, &dRatio);
    if (pRatio != nullptr)
        *pRatio = dRatio;
    return best;
}

double CStereoPair::SearchRectImpl(double lx, double ly, CPoint2D* pRight, int w, int h, const int rect[4],
                                   bool bCheckDiff, double* pRatio)
{
    if (pRight == nullptr || rect == nullptr)
        return -1.0;
    const CPoint2D start = *pRight;
    CTopTwo top;
    top.pos = start;
    // The start truncated to whole pixels (a start that is not a number lies nowhere).
    const bool bStartKnown = std::isfinite(start.x) && std::isfinite(start.y);
    const std::int64_t sx = bStartKnown ? qv::Int64FromDouble(start.x) : 0;
    const std::int64_t sy = bStartKnown ? qv::Int64FromDouble(start.y) : 0;
    bool bLeft = false;
    if (bStartKnown && rect[0] <= sx && sx < rect[2] && rect[1] <= sy && sy < rect[3]) {
        bLeft = ExtractLeftWindow(lx, ly, w, h);
        top.best = ScoreCentre(lx, ly, start.x, start.y, w, h, false);
    } else {
        bLeft = ExtractLeftWindow(lx, ly, w, h);
    }
    std::int64_t x0 = rect[0], x1 = rect[2], y0 = rect[1], y1 = rect[3];
    if (pRatio == nullptr) {
        // Without a ratio a window that leaves the raster (-1.0) can never
        // win (the best is at least -1.0 from the start): only the positions
        // whose windows lie inside are scored.
        const qv::CByteRaster raster = RightRaster();
        if (!bLeft || raster.p == nullptr) {
            *pRight = top.pos;
            return top.best;
        }
        x0 = std::max<std::int64_t>(x0, w / 2);
        x1 = std::min<std::int64_t>(x1, std::int64_t(raster.nCols) - w + w / 2);
        y0 = std::max<std::int64_t>(y0, h / 2);
        y1 = std::min<std::int64_t>(y1, std::int64_t(raster.nRows) - h + h / 2);
    }
    // Blocks of several rows when a row fits one chunk, else row by row, so
    // that positions are visited rows outer, columns inner.
    const int nBlockRows = x1 - x0 + 1 <= kScanChunk ? kBlockRows : 1;
    m_vScoreWork.resize(std::size_t(kBlockRows) * kScanChunk);
    double* scores = m_vScoreWork.data();
    for (std::int64_t yb = y0; yb <= y1; yb += nBlockRows) {
        const int ny = static_cast<int>(std::min<std::int64_t>(nBlockRows, y1 - yb + 1));
        for (std::int64_t xc = x0; xc <= x1; xc += kScanChunk) {
            const int n = static_cast<int>(std::min<std::int64_t>(kScanChunk, x1 - xc + 1));
            ScoreCentreBlock(lx, ly, xc, n, yb, ny, w, h, bCheckDiff, scores);
            for (int r = 0; r < ny; ++r) {
                const std::int64_t y = yb + r;
                for (int k = 0; k < n; ++k) {
                    if (bStartKnown && xc + k == sx && y == sy)
                        continue;
                    top.Offer(scores[std::size_t(r) * std::size_t(n) + std::size_t(k)], static_cast<double>(xc + k),
                              static_cast<double>(y));
                }
            }
        }
    }
    *pRight = top.pos;
    if (pRatio != nullptr)
        *pRatio = top.Ratio(m_dMatchThresh);
    return top.best;
}

double CStereoPair::SearchRectCC(double lx, double ly, CPoint2D* pRight, int w, int h, const int rect[4],
                                 bool bCheckDiff)
{
    return SearchRectImpl(lx, ly, pRight, w, h, rect, bCheckDiff, nullptr);
}

double CStereoPair::SearchRectCCRatio(double lx, double ly, CPoint2D* pRight, int w, int h, const int rect[4],
                                      double* pRatio)
{
    double dRatio = 0.0;
    const double best = SearchRectImpl(lx, ly, pRight, w, h, rect, false, &dRatio);
    if (pRatio != nullptr)
        *pRatio = dRatio;
    return best;
}

double CStereoPair::CollectRelaxCandidates(double lx, double ly, CPoint2D* pRight, int w, int h, const int rect[4],
                                           CRelaxCandidate* pRec, double* pHist, int nFirstDisp, int nBins)
{
    if (pRight == nullptr || rect == nullptr)
        return -1.0;
    const CPoint2D start = *pRight;
    auto keep = [&](double s, double x, double y) {
        if (!(s > m_dMatchThresh))
            return;
        if (pRec != nullptr) {
            pRec->m_vRights.emplace_back(x, y);
            pRec->m_vCCs.push_back(s);
        }
        const double d = std::trunc(lx - x);
        const double bin = d - static_cast<double>(nFirstDisp);
        if (pHist != nullptr && bin >= 0.0 && bin < static_cast<double>(nBins))
            pHist[static_cast<std::size_t>(bin)] += 1.0;
    };
    ExtractLeftWindow(lx, ly, w, h);
    CTopTwo top;
    top.best = ScoreCentre(lx, ly, start.x, start.y, w, h, false);
    top.pos = start;
    keep(top.best, start.x, start.y);
    const bool bStartKnown = std::isfinite(start.x) && std::isfinite(start.y);
    const std::int64_t sx = bStartKnown ? qv::Int64FromDouble(start.x) : 0;
    const std::int64_t sy = bStartKnown ? qv::Int64FromDouble(start.y) : 0;
    double xs[kScanChunk], scores[kScanChunk];
    for (std::int64_t y = rect[1]; y <= rect[3]; ++y) {
        for (std::int64_t xc = rect[0]; xc <= rect[2]; xc += kScanChunk) {
            const int n = static_cast<int>(std::min<std::int64_t>(kScanChunk, std::int64_t(rect[2]) - xc + 1));
            for (int k = 0; k < n; ++k)
                xs[k] = static_cast<double>(xc + k);
            ScoreCentres(lx, ly, xs, n, static_cast<double>(y), w, h, false, scores);
            for (int k = 0; k < n; ++k) {
                if (bStartKnown && xc + k == sx && y == sy)
                    continue;
                top.Offer(scores[k], xs[k], static_cast<double>(y));
                keep(scores[k], xs[k], static_cast<double>(y));
            }
        }
    }
    *pRight = top.pos;
    return top.best;
}
