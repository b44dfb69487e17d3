// Iterative dense matching: a disparity raster refined in passes by window
// least squares with one disparity per window pixel and smoothness
// conditions, the windows that correlate well written back; and the
// variants with radiometric unknowns and with unknowns on a node grid.

#include "photogrammetry/StereoPair.h"

#include "geometry/DumpFormat.h"
#include "numerics/NumericCast.h"
#include "photogrammetry/LeastSquaresMatch.h"
#include "photogrammetry/LsmSampling.h"
#include "photogrammetry/RasterChecks.h"
#include "photogrammetry/WindowLsmSystem.h"
#include "platform/CLocale.h"
#include "platform/Dialogs.h"
#include "platform/Interaction.h"
#include "platform/LargeBuffer.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <string>

// The work storage of the window least squares, kept between windows.
struct CDenseLsmWork {
    qv::CWindowLsmSystem sys;
    std::vector<unsigned char> g;      // left values at the nodes
    std::vector<double> r, gx, l, corr;
};

void CDenseLsmWorkDelete::operator()(CDenseLsmWork* p) const { delete p; }

struct CStereoPair::CLsmPointSlots {
    int nCols = 0, nRows = 0;
    std::vector<float, qv::CLargeAllocator<float>> dx, dy;   // NaN: no window written back sampled the pixel
};

namespace {

constexpr int kDensePasses = 5;
constexpr int kPassIterations = 15;
constexpr int kLastIteration = 19;     // a window stops there at the latest
constexpr int kGridMargin = 25;
constexpr double kConvergedWindow = 1.5;
constexpr double kConvergedNodes = 0.5;

// A grid step from a ground spacing: its whole part, at least 1.
int GridStep(double dSpacing)
{
    if (!(dSpacing >= 1.0))
        return 1;
    return qv::TruncToIntSaturated(dSpacing);
}

void TraceStep(double m, double score)
{
    std::string s;
    qv::AppendDumpDouble(s, qv::lsm::Trunc3(m));
    s += ' ';
    qv::AppendDumpDouble(s, score);
    s += "\n\n";
    qv::TraceText(s);
}

} // namespace

// ---- the window least squares ---------------------------------------------------------------

double CStereoPair::MatchWindowLsm(const CPoint2D& left, const CPoint2D& right, int W, int H, int nStepX, int nStepY,
                                   bool bNodes, bool bRadiometry, double dConverged, double dLimit, int nMaxIter,
                                   double* dx, double* dy, CErdasImage* pDisp, double* pRadiometry)
{
    if (!m_pLeftPhoto || !m_pRightPhoto || dx == nullptr || dy == nullptr || nStepX < 1 || nStepY < 1
        || (!bNodes && (W < 1 || H < 1)))
        return -1.0;
    const CErdasImage& L = m_pLeftPhoto->m_image;
    const CErdasImage& R = m_pRightPhoto->m_image;
    if (!qv::IsByteRaster(&L) || !qv::HasRasterPixels(&R))
        return -1.0;
    // Nodes: every pixel of the window, or every step-th from its corner.
    if (bNodes && (W < 0 || H < 0))
        return -1.0;
    const int nW = bNodes ? W / nStepX + 1 : W, nH = bNodes ? H / nStepY + 1 : H;
    // The first node's left pixel and position.
    double ox = 0.0, oy = 0.0;
    int x0 = 0, y0 = 0;
    if (bNodes) {
        ox = left.x;
        oy = left.y;
    } else {
        ox = left.x - W / 2;
        oy = left.y - H / 2;
    }
    if (!qv::TruncToInt(ox, &x0) || !qv::TruncToInt(oy, &y0))
        return -1.0;
    const std::int64_t xLast = std::int64_t(x0) + std::int64_t(nW - 1) * nStepX;
    const std::int64_t yLast = std::int64_t(y0) + std::int64_t(nH - 1) * nStepY;
    if (x0 < 0 || y0 < 0 || xLast >= L.GetSize().cx || yLast >= L.GetSize().cy)
        return -1.0;
    const int n = nW * nH;
    double score = 0.0;
    try {
        if (!m_pLsmWork)
            m_pLsmWork.reset(new CDenseLsmWork);
        CDenseLsmWork& w = *m_pLsmWork;
        if (w.sys.Prepare(nW, nH) != 1)
            return -1.0;
        w.g.resize(std::size_t(n));
        w.r.resize(std::size_t(n));
        w.gx.resize(std::size_t(n));
        w.l.resize(std::size_t(n));
        w.corr.resize(std::size_t(n));

        // Start values and the left window.
        const double d0 = left.x - right.x, e0 = left.y - right.y;
        const unsigned char* pBand = L.m_ppBands[0];
        const std::size_t nCols = std::size_t(L.GetSize().cx);
        for (int i = 0; i < nH; ++i)
            for (int j = 0; j < nW; ++j) {
                const int k = i * nW + j;
                const int col = x0 + j * nStepX, row = y0 + i * nStepY;
                double d = d0;
                if (pDisp != nullptr && !pDisp->GetPixel(0, row, col, &d))
                    d = d0;
                dx[k] = d;
                dy[k] = e0;
                w.g[std::size_t(k)] = pBand[std::size_t(row) * nCols + std::size_t(col)];
            }
        double S = 0.0, Q = 0.0;
        for (int k = 0; k < n; ++k) {
            const double v = w.g[std::size_t(k)];
            S += v;
            Q += v * v;
        }

        const bool bByteFast = qv::IsByteRaster(&R);
        const bool bTrace = qv::TraceEnabled();
        double shift = 0.0, gain = 1.0;
        bool bConverged = false, bDiverged = false;
        int t = 0;
        while (true) {
            ++t;
            for (int i = 0; i < nH; ++i) {
                const double yBase = oy + double(i) * nStepY;
                for (int j = 0; j < nW; ++j) {
                    const int k = i * nW + j;
                    const double xr = ox + double(j) * nStepX - dx[k], yr = yBase - dy[k];
                    double f, gxv;
                    if (bNodes) {
                        double gyv;
                        R.GetPixelBilinear(0, yr, xr, &f);
                        R.GradientBilinearForward(0, yr, xr, &gxv, &gyv);
                    } else {
                        qv::lsm::SampleWithColumnGradient(R, bByteFast, yr, xr, &f, &gxv);
                    }
                    if (bRadiometry) {
                        f = gain * f + shift;
                        gxv *= gain;
                    }
                    w.r[std::size_t(k)] = f;
                    w.gx[std::size_t(k)] = gxv;
                    w.l[std::size_t(k)] = double(w.g[std::size_t(k)]) - f;
                }
            }
            const double cc = CorrCoefSumsByteDouble(w.g.data(), S, Q, w.r.data(), n);
            if (bConverged || t == kLastIteration) {
                score = cc;
                break;
            }
            score = cc;
            double rad[2] = {0.0, 0.0};
            int rc;
            if (!bRadiometry) {
                rc = w.sys.Solve(w.gx.data(), w.l.data(), dx, w.corr.data());
            } else {
                rc = w.sys.SolveBordered(w.gx.data(), w.l.data(), w.r.data(), dx, w.corr.data(), rad);
            }
            if (rc != 1) {
                bDiverged = true;
                break;
            }
            double m = 0.0;
            for (int k = 0; k < n; ++k)
                m = std::max(m, std::fabs(w.corr[std::size_t(k)]));
            if (!std::isfinite(m)) {
                bDiverged = true;
                break;
            }
            if (m < dConverged && score > m_dMatchThresh)
                bConverged = true;
            double largest = 0.0;
            for (int k = 0; k < n; ++k) {
                dx[k] += w.corr[std::size_t(k)];
                largest = std::max(largest, std::fabs(dx[k]));
            }
            shift += rad[0];
            gain += rad[1];
            if (largest > dLimit) {
                bDiverged = true;
                break;
            }
            if (bTrace)
                TraceStep(m, score);
            if (!(t < nMaxIter))
                break;
        }
        if (bDiverged)
            score = 0.0;
        if (pRadiometry != nullptr) {
            pRadiometry[0] = shift;
            pRadiometry[1] = gain;
        }
        if (bTrace)
            qv::TraceText(bDiverged ? "\nDiverge\n" : bConverged ? "\nConverged\n" : "\nIrregular\n");
    } catch (const std::bad_alloc&) {
        return -1.0;
    }
    return score;
}

double CStereoPair::LSMatchWindow(const CPoint2D& left, const CPoint2D& right, int W, int H, double dLimit,
                                  int nMaxIter, double* dx, double* dy, CErdasImage* pDisp)
{
    return MatchWindowLsm(left, right, W, H, 1, 1, false, false, kConvergedWindow, dLimit, nMaxIter, dx, dy, pDisp,
                          nullptr);
}

double CStereoPair::LSMatchWindowAlt(const CPoint2D& left, const CPoint2D& right, int W, int H, double dLimit,
                                     int nMaxIter, double* dx, double* dy, CErdasImage* pDisp, double* pRadiometry)
{
    return MatchWindowLsm(left, right, W, H, 1, 1, false, true, kConvergedWindow, dLimit, nMaxIter, dx, dy, pDisp,
                          pRadiometry);
}

double CStereoPair::LSMatchWindowWeighted(const CPoint2D& corner, const CPoint2D& right, int W, int H, int nStepX,
                                          int nStepY, double dLimit, int nMaxIter, double* dx, double* dy,
                                          CErdasImage* pDisp)
{
    if (nStepX < 1 || nStepY < 1 || W < 0 || H < 0 || W / nStepX + 1 <= 2)
        return -1.0;
    return MatchWindowLsm(corner, right, W, H, nStepX, nStepY, true, true, kConvergedNodes, dLimit, nMaxIter, dx, dy,
                          pDisp, nullptr);
}

// ---- write-back and points ----------------------------------------------------------------------

int CStereoPair::SetWindowDisparities(const CPoint2D& centre, int W, int H, int nRowMargin, int nColMargin,
                                      const double* dx, CErdasImage* pDisp)
{
    if (!qv::HasRasterPixels(pDisp) || dx == nullptr)
        return -1;
    const std::int64_t x0 = qv::Int64FromDouble(centre.x - W / 2), y0 = qv::Int64FromDouble(centre.y - H / 2);
    const int nPack = pDisp->GetPackType();
    const bool bFloat = nPack == LAN_F32 || nPack == LAN_F64;
    const CImageSize sz = pDisp->GetSize();
    for (int i = nRowMargin; i <= H - 1 - nRowMargin; ++i) {
        const std::int64_t row = y0 + i;
        if (row < 0 || row >= sz.cy)
            continue;
        for (int j = nColMargin; j <= W - 1 - nColMargin; ++j) {
            const std::int64_t col = x0 + j;
            if (col < 0 || col >= sz.cx)
                continue;
            const double d = dx[std::size_t(i) * std::size_t(W) + std::size_t(j)];
            // Integer rasters round by truncating d + 0.5 (SetPixel truncates).
            pDisp->SetPixel(0, int(row), int(col), bFloat ? d : d + 0.5);
        }
    }
    return 1;
}

int CStereoPair::AppendLsmPoint(const CPoint2D& left, const CPoint2D& right, CTinPoints* pPoints,
                                std::vector<CMatchPair>* pPairs) const
{
    CPoint3D P;
    if (IntersectImagePoints(left, right, m_pLeftPhoto->m_image.GetHeader(), m_pRightPhoto->m_image.GetHeader(), &P)
        != INTERSECT_OK)
        return 0;
    const int id = pPoints->GetCount();
    const TinPoint tp{id, P.x, P.y, P.z, 0.0};
    if (pPoints->AddPoint(&tp) == -3)
        return -3;
    if (pPairs != nullptr)
        pPairs->push_back(CMatchPair(id, left, right, 0.0));
    return 1;
}

int CStereoPair::LSMWindowToPoints(const CPoint2D& left, int W, int H, const double* dx, const double* dy,
                                   int nRowStep, int nColStep, CTinPoints* pPoints)
{
    if (pPoints == nullptr || !m_pLeftPhoto || !m_pRightPhoto || dx == nullptr || dy == nullptr)
        return -1;
    nRowStep = std::max(1, nRowStep);
    nColStep = std::max(1, nColStep);
    for (int i = 0; i < H; i += nRowStep)
        for (int j = 0; j < W; j += nColStep) {
            const std::size_t k = std::size_t(i) * std::size_t(W) + std::size_t(j);
            const CPoint2D l((j - W / 2) + left.x, (i - H / 2) + left.y);
            if (AppendLsmPoint(l, CPoint2D(l.x - dx[k], l.y - dy[k]), pPoints, &m_vecPairs) == -3)
                return -1;
        }
    return 1;
}

int CStereoPair::LSMWindowToPointsAlt(const CPoint2D& corner, int W, int H, int nStepX, int nStepY,
                                      const double* dx, const double* dy, CTinPoints* pPoints)
{
    if (pPoints == nullptr || !m_pLeftPhoto || !m_pRightPhoto || dx == nullptr || dy == nullptr || nStepX < 1
        || nStepY < 1 || W < 0 || H < 0)
        return -1;
    const int nW = W / nStepX + 1, nH = H / nStepY + 1;
    for (int i = 0; i < nH; ++i)
        for (int j = 0; j < nW; ++j) {
            const std::size_t k = std::size_t(i) * std::size_t(nW) + std::size_t(j);
            const CPoint2D l(std::trunc(corner.x) + double(j) * nStepX, std::trunc(corner.y) + double(i) * nStepY);
            if (AppendLsmPoint(l, CPoint2D(l.x - dx[k], l.y - dy[k]), pPoints, nullptr) == -3)
                return -1;
        }
    return 1;
}

int CStereoPair::AppendSlotPoints(const CLsmPointSlots& slots)
{
    if (!m_pGroundPts)
        m_pGroundPts = std::make_unique<CTinPoints>();
    for (int r = 0; r < slots.nRows; ++r)
        for (int c = 0; c < slots.nCols; ++c) {
            const std::size_t i = std::size_t(r) * std::size_t(slots.nCols) + std::size_t(c);
            if (std::isnan(slots.dx[i]))
                continue;
            const CPoint2D l(c, r);
            if (AppendLsmPoint(l, CPoint2D(l.x - slots.dx[i], l.y - slots.dy[i]), m_pGroundPts.get(), &m_vecPairs)
                == -3)
                return -1;
        }
    return 1;
}

// ---- the passes ---------------------------------------------------------------------------------

int CStereoPair::IterateDenseLSM(int nOffset, int nRowShift, int nMaxIter)
{
    return IterateDenseLSMPass(nOffset, nRowShift, nMaxIter, nullptr) < 0 ? -1 : 1;
}

int CStereoPair::IterateDenseLSMPass(int nOffset, int nRowShift, int nMaxIter, CLsmPointSlots* pSlots)
{
    if (!m_pLeftPhoto || !m_pRightPhoto)
        return -1;
    const int W = m_nWinWidth;
    if (W < 1)
        return -1;
    std::vector<double> dx, dy;
    try {
        dx.resize(std::size_t(W) * std::size_t(W));
        dy.resize(std::size_t(W) * std::size_t(W));
    } catch (const std::bad_alloc&) {
        return -1;
    }
    CErdasImage* pDisp = m_pDispImage.get();
    const CImageSize sz = m_pLeftPhoto->m_image.GetSize();
    // The margin keeps every window inside the left raster.
    const std::int64_t margin = std::max(kGridMargin, W / 2);
    const int stepY = GridStep(m_dSpacingY), stepX = GridStep(m_dSpacingX);
    // The pixels a window's points sample (the row loop steps by the x spacing).
    const int sampleRows = GridStep(m_dSpacingX), sampleCols = GridStep(m_dSpacingY);
    const double dLimit = m_nSearchRange;
    int nWritten = 0;
    for (std::int64_t r = margin; r < std::int64_t(sz.cy) - margin; r += stepY)
        for (std::int64_t c = margin; c < std::int64_t(sz.cx) - margin; c += stepX) {
            if (m_pStatusBar)
                ShowProgress(qv::FormatC("Processing row = %d, col = %d...", int(r - 24), int(c - 24)));
            double d = -double(nOffset);
            if (pDisp != nullptr && !pDisp->GetPixel(0, int(r), int(c), &d))
                d = -double(nOffset);
            const CPoint2D left{double(c), double(r)};
            const double score = LSMatchWindow(left, CPoint2D(double(c) - d, double(r - nRowShift)), W, W, dLimit,
                                               nMaxIter, dx.data(), dy.data(), pDisp);
            if (!(score > m_dMatchThresh))
                continue;
            SetWindowDisparities(left, W, W, 1, 1, dx.data(), pDisp);
            if (nWritten < INT_MAX)
                ++nWritten;
            if (pSlots == nullptr)
                continue;
            for (int i = 0; i < W; i += sampleRows)
                for (int j = 0; j < W; j += sampleCols) {
                    const std::int64_t yl = (i - W / 2) + r, xl = (j - W / 2) + c;
                    if (yl < 0 || xl < 0 || yl >= pSlots->nRows || xl >= pSlots->nCols)
                        continue;
                    const std::size_t s = std::size_t(yl) * std::size_t(pSlots->nCols) + std::size_t(xl);
                    const std::size_t k = std::size_t(i) * std::size_t(W) + std::size_t(j);
                    pSlots->dx[s] = static_cast<float>(dx[k]);
                    pSlots->dy[s] = static_cast<float>(dy[k]);
                }
        }
    return nWritten;
}

int CStereoPair::RunDenseLSMPasses(int nOffset, int nPasses, const std::function<void(int)>& afterPass)
{
    if (!m_pDispImage || !m_pLeftPhoto || !m_pRightPhoto)
        return -1;
    if (!m_pGroundPts)
        m_pGroundPts = std::make_unique<CTinPoints>();
    CLsmPointSlots slots;
    for (int k = 0; k < nPasses; ++k) {
        ShowProgress(qv::FormatC("Iteration %d of %d ...", k + 1, nPasses));
        CLsmPointSlots* pSlots = nullptr;
        if (k == nPasses - 1) {
            // The last pass keeps, per left pixel, the disparities of the last
            // window written back there; without the memory it gives no points.
            const CImageSize sz = m_pLeftPhoto->m_image.GetSize();
            try {
                const std::size_t nPixels = std::size_t(sz.cx) * std::size_t(sz.cy);
                slots.dx.assign(nPixels, std::numeric_limits<float>::quiet_NaN());
                slots.dy.assign(nPixels, std::numeric_limits<float>::quiet_NaN());
                slots.nCols = sz.cx;
                slots.nRows = sz.cy;
                pSlots = &slots;
            } catch (const std::bad_alloc&) {
                slots = CLsmPointSlots{};
            }
        }
        const int nWritten = IterateDenseLSMPass(nOffset, 0, kPassIterations, pSlots);
        if (k == 0 && nWritten == 0)
            return 0;
        if (afterPass)
            afterPass(k);
    }
    if (slots.nCols > 0 && AppendSlotPoints(slots) < 0)
        throw CPointsOutOfMemory();
    return nPasses;
}

int CStereoPair::MatchDenseIterative()
{
    CMatchRunEntry entry(0.75, 16);
    entry.KeepLoaded().WaitAfterOwnPrompts().Uses(kUsesWindow | kCorrelationThreshold | kDisparityRange | kPixelGrid);
    return RunMatchCommand(entry, [this] {
        // Cancel ends the command at once; the pair stays loaded. The
        // disparities, the offset's among them, lie within Max Disparity and
        // are held in 16 bits.
        const std::optional<int> offset = AskColumnOffset(IterativeOffsetRule());
        if (!offset)
            return 0;
        const int nOffset = *offset;
        const qv::CWaitCursor wait;
        auto end = [this](int r) {
            UnloadPair();
            return r;
        };
        // The DEM becomes the disparity raster, which the windows read and
        // write at the left image's pixels.
        if (!CheckDemSize())
            return end(0);
        std::vector<std::string> names;
        for (int k = 0; k < kDensePasses; ++k) {
            names.push_back(OutputName("_DispMap" + std::to_string(k) + ".lan"));
            if (!CheckOutputName(names.back()))
                return end(0);
        }
        if (m_pDEM) {
            // The DEM's values are the disparities from now on.
            m_pDispImage = std::move(m_pDEM);
        } else {
            auto disp = std::make_unique<CErdasImage>();
            if (disp->CreateFromImage(m_pLeftPhoto->m_image, LAN_I16, 1, true) != 1) {
                qv::AfxMessageBox(kOutOfMemoryText, qv::MB_ICONEXCLAMATION);
                return end(0);
            }
            disp->Fill(-double(nOffset));
            m_pDispImage = std::move(disp);
        }
        int nPasses = 0;
        try {
            nPasses = RunDenseLSMPasses(nOffset, kDensePasses,
                                        [&](int k) { m_pDispImage->WriteImage(names[std::size_t(k)]); });
        } catch (const CPointsOutOfMemory&) {
            // The matching run takes the points back and says so.
            UnloadPair();
            throw;
        } catch (const std::bad_alloc&) {
            qv::AfxMessageBox(kOutOfMemoryText, qv::MB_ICONEXCLAMATION);
            return end(0);
        }
        if (nPasses == 0)
            return end(NoMatchFound());
        return end(1);
    });
}
