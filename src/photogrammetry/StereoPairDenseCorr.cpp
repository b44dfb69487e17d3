// Dense matching by window correlation at every grid pixel, the exam of a
// true disparity raster with its improvement passes, and the entropy map.

#include "photogrammetry/StereoPair.h"

#include "erdasimg/PixelConvert.h"
#include "numerics/Geometry.h"
#include "numerics/NumericCast.h"
#include "platform/Dialogs.h"
#include "platform/FileDialog.h"
#include "platform/Interaction.h"
#include "platform/PathName.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <map>
#include <new>
#include <string>

namespace {

constexpr double kNoDisparity = -128.0;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The fixed names of the exam, in the working folder.
constexpr const char* kExamMeasure = "MeasureMap.lan";
constexpr const char* kExamDisp = "DispTrueNew.lan";
constexpr const char* kExamMeasureDisp = "MeasureMap_Disp.lan";
constexpr int kExamPasses = 1000;
constexpr int kExamSnapshotEvery = 200;

// Compares only width and height; bands and pixel type may differ.
bool SameSize(const CErdasImage& a, const CErdasImage& b)
{
    return a.GetSize().cx == b.GetSize().cx && a.GetSize().cy == b.GetSize().cy;
}

// v starts as dDefault and GetPixel's result is not checked, so the default is returned only where
// GetPixel leaves v untouched.
double PixelOr(const CErdasImage& img, int row, int col, double dDefault)
{
    double v = dDefault;
    img.GetPixel(0, row, col, &v);
    return v;
}

// For example, ("MeasureMap", 199) gives "MeasureMap199.lan".
std::string ExamSnapshotName(const char* pStem, int k) { return pStem + std::to_string(k) + ".lan"; }

} // namespace

// ---- grid searches ------------------------------------------------------------------------

int CStereoPair::SearchGrid(bool bTruth, int nOffset, CErdasImage* pDisp, CErdasImage* pMeasure,
                            std::int64_t* pMatched)
{
    std::int64_t nMatched = 0;
    // Returns -1 on missing or unusable input, -2 when the output rasters cannot be made, and 1 on
    // success.
    if (!m_pLeftPhoto || !m_pRightPhoto || pDisp == nullptr || pMeasure == nullptr)
        return -1;
    const CErdasImage& left = m_pLeftPhoto->m_image;
    const CErdasImage& right = m_pRightPhoto->m_image;
    if (!DPRasterHoldsPixels(left))
        return -1;
    const CErdasImage* pDem = m_pDEM.get();
    // A DEM, when present, must match the left raster's size, and the truth exam cannot run
    // without one.
    if ((pDem != nullptr && !SameSize(*pDem, left)) || (bTruth && pDem == nullptr))
        return -1;
    // Both outputs take the left raster's size: disparities as 16-bit integers, scores as 32-bit
    // floats.
    if (MakeRasterLike(left, LAN_I16, pDisp) != 1 || MakeRasterLike(left, LAN_F32, pMeasure) != 1)
        return -2;
    const int W = m_nWinWidth, H = m_nWinHeight;
    const int wl = left.GetSize().cx, hl = left.GetSize().cy;
    const std::int64_t wr = right.GetSize().cx, hr = right.GetSize().cy;
    // Grid steps: the spacings truncated, at least 1.
    const int nStepX = bTruth ? 1 : std::max(1, qv::TruncToIntSaturated(m_dSpacingX));
    const int nStepY = bTruth ? 1 : std::max(1, qv::TruncToIntSaturated(m_dSpacingY));
    // R is the half-width of the column search: the DEM accuracy when a DEM guides the search or
    // in the exam, otherwise m_nSearchRange.
    const std::int64_t R = (bTruth || pDem) ? qv::TruncToIntSaturated(m_dDemAccuracy) : m_nSearchRange;
    const int scale = m_nDispScale;
    const qv::CByteRaster leftBytes = ByteBand0(left), rightBytes = ByteBand0(right);
    m_rowCorr.Forget();
    // The searches of one left row, by the right row they read.
    std::map<std::int64_t, std::vector<qv::CRowCorrelator::CSearch>> byRightRow;
    // Rows keep a margin of H/2+1 from both edges. With H = 11 and 100 rows, r runs from 6 to 93.
    for (std::int64_t r = H / 2 + 1; r < std::int64_t(hl) - (H / 2 + 1); r += nStepY) {
        const int row = static_cast<int>(r);
        // Cleared for each left row because SetRows binds the groups to this row.
        byRightRow.clear();
        for (std::int64_t c = W / 2 + 1; c < std::int64_t(wl) - (W / 2 + 1); c += nStepX) {
            const int col = static_cast<int>(c);
            std::int64_t rr = r - 1;   // the dense matcher's right row
            // The predicted disparity, in disparity units.
            const double p = pDem ? PixelOr(*pDem, row, col, kNaN) : -static_cast<double>(nOffset);
            const double q = p / scale;
            if (bTruth) {
                // The exam reads the right row its disparity model gives.
                const double e = m_pImageAux ? PixelOr(*m_pImageAux, row, col, 1.0) : 1.0;
                // A non-finite shift gives INT64_MIN, which fails the int range test below, so the
                // whole group is left unmatched.
                rr = std::isfinite(e) ? qv::Int64FromDouble(static_cast<double>(r) - e) : INT64_MIN;
            }
            // Right columns: the start and the scanned ones (empty: lo > hi).
            std::int64_t start = 0, lo = 0, hi = -1;
            bool bStart = false;
            double dInitial = 0.0;
            if (std::isfinite(q)) {
                start = c - qv::Int64FromDouble(q);
                if (bTruth) {
                    // The start and the columns within the accuracy whose
                    // windows lie inside the right raster.
                    const std::int64_t xMin = W / 2, xMax = wr - W + W / 2;
                    const bool bRowIn = rr - H / 2 >= 0 && rr - H / 2 + H <= hr;
                    bStart = bRowIn && start >= xMin && start <= xMax;
                    lo = std::max(start - R, xMin);
                    // When the window's rows fall outside the right raster, hi = lo - 1 empties
                    // the range.
                    hi = bRowIn ? std::min(start + R, xMax) : lo - 1;
                    dInitial = -std::numeric_limits<double>::infinity();
                } else {
                    // The search box of PredictSearchWindow (R columns, no
                    // rows) narrowed so that every window stays inside the
                    // right raster; the prediction competes first whenever
                    // it lies in the box.
                    const bool bRowIn = rr >= H / 2 && rr <= hr - 1 - H / 2;
                    lo = std::max(start - R, std::int64_t(W / 2));
                    hi = bRowIn ? std::min(start + R, wr - 1 - W / 2) : lo - 1;
                    // The start competes only when it lies inside the narrowed box.
                    bStart = lo <= start && start <= hi;
                }
            }
            qv::CRowCorrelator::CSearch s;
            s.x = col;
            s.bStart = bStart;
            // All k values are offsets from c, so the right column is c + k. For c = 100 and start
            // = 90, kStart is -10.
            s.kStart = bStart ? static_cast<int>(start - c) : 0;
            // An empty range leaves kLo and kHi at the CSearch defaults.
            if (lo <= hi) {
                s.kLo = static_cast<int>(lo - c);
                s.kHi = static_cast<int>(hi - c);
            }
            s.dInitial = dInitial;
            byRightRow[rr].push_back(s);
        }
        for (auto& [rr, group] : byRightRow) {
            // The reused buffer is reset to default results for each group. A group whose rows
            // cannot be set is never searched and keeps those defaults.
            m_vRowFound.assign(group.size(), qv::CRowCorrelator::CFound{});
            // Right rows outside int, such as the INT64_MIN from a non-finite shift, are not
            // searched.
            if (rr >= INT_MIN && rr <= INT_MAX
                && m_rowCorr.SetRows(leftBytes, rightBytes, W, H, row, static_cast<int>(rr)))
                m_rowCorr.Search(group.data(), static_cast<int>(group.size()), m_vRowFound.data());
            for (std::size_t t = 0; t < group.size(); ++t) {
                const qv::CRowCorrelator::CFound& f = m_vRowFound[t];
                double d = kNoDisparity, cc = 0.0;
                if (f.bScored) {
                    cc = f.dScore;
                    // A best offset of k = -10 gives a disparity of 10.
                    d = -static_cast<double>(f.k);   // left column - right column
                    // A score below the threshold drops the disparity, but the score itself is
                    // still written to the measure raster.
                    if (cc < m_dMatchThresh)
                        d = kNoDisparity;
                }
                pDisp->SetPixel(0, row, group[t].x, d);
                pMeasure->SetPixel(0, row, group[t].x, cc);
                // Only accepted disparities count as matched.
                if (d != kNoDisparity)
                    ++nMatched;
            }
        }
    }
    if (pMatched)
        *pMatched = nMatched;
    return 1;
}

int CStereoPair::MatchDenseImage(int nOffset, CErdasImage* pDisp, CErdasImage* pMeasure, std::int64_t* pMatched)
{
    return SearchGrid(false, nOffset, pDisp, pMeasure, pMatched);
}

int CStereoPair::SearchTruthImage(CErdasImage* pDisp, CErdasImage* pMeasure)
{
    // nOffset is read only when there is no DEM, and the exam refuses to run without one, so the 0
    // is never used.
    return SearchGrid(true, 0, pDisp, pMeasure);
}

// ---- disparity neighbourhoods --------------------------------------------------------------

int CStereoPair::GetDisparityAt(int row, int col, double* d, double* e) const
{
    // Returns -1 without a disparity raster. Otherwise d defaults to kNoDisparity and e to a row
    // shift of 1 where nothing can be read.
    if (!m_pDispImage)
        return -1;
    if (d)
        *d = PixelOr(*m_pDispImage, row, col, kNoDisparity);
    if (e)
        *e = m_pImageAux ? PixelOr(*m_pImageAux, row, col, 1.0) : 1.0;
    return 1;
}

// Averages the readable, matched values among the 8 neighbours; the centre is skipped. Neighbours
// of 10 and 12 with six missing give 11, and no usable neighbour gives kNoDisparity.
int CStereoPair::MeanNeighbourDisparity(int row, int col, double* mean) const
{
    if (!m_pDispImage)
        return -1;
    double sum = 0.0;
    int n = 0;
    for (int dr = -1; dr <= 1; ++dr)
        for (int dc = -1; dc <= 1; ++dc) {
            if (dr == 0 && dc == 0)
                continue;
            double v = 0.0;
            if (!m_pDispImage->GetPixel(0, row + dr, col + dc, &v) || v == kNoDisparity)
                continue;
            sum += v;
            ++n;
        }
    if (mean)
        *mean = n > 0 ? sum / n : kNoDisparity;
    return 1;
}

namespace {

// The work of one masked window correlation, kept from window to window.
struct CMaskedWork {
    // The window buffers are kept between calls, so resize allocates only when a window is larger
    // than before.
    std::vector<std::uint8_t> left, right, mask;
};

} // namespace

// The masked correlation of the window around (x, y); bCentreOwn: the
// centre takes its own disparity, else dCentre.
static double MaskedDisparityCC(const CStereoPair& pair, double x, double y, bool bCentreOwn, double dCentre,
                                CMaskedWork* pWork)
{
    // Returns -1 for missing rasters or a window not wholly inside the left raster, 0 when at most
    // one pixel has a disparity, and otherwise the masked correlation coefficient.
    if (!pair.m_pDispImage || !pair.m_pLeftPhoto || !pair.m_pRightPhoto)
        return -1.0;
    const CErdasImage& L = pair.m_pLeftPhoto->m_image;
    const CErdasImage& R = pair.m_pRightPhoto->m_image;
    const CErdasImage& D = *pair.m_pDispImage;
    const int W = pair.m_nWinWidth, H = pair.m_nWinHeight;
    int x0 = 0, y0 = 0;
    // The window starts at the truncated x - W/2, y - H/2. Its pixel count is capped at 2^30, so n
    // fits the int passed to CorrCoefMasked.
    if (W < 1 || H < 1 || std::int64_t(W) * H > (std::int64_t(1) << 30) || !qv::TruncToInt(x - W / 2, &x0)
        || !qv::TruncToInt(y - H / 2, &y0) || x0 < 0 || y0 < 0 || std::int64_t(x0) + W > L.GetSize().cx
        || std::int64_t(y0) + H > L.GetSize().cy || L.GetBands() == nullptr)
        return -1.0;
    const std::size_t n = std::size_t(W) * std::size_t(H);
    pWork->left.resize(n);
    pWork->right.resize(n);
    pWork->mask.resize(n);
    // Pixels read straight from the buffers where the types allow it.
    const bool bDispI16 = D.GetPackType() == LAN_I16 && D.GetBands() != nullptr && !pair.m_pImageAux;
    const bool bLeftBytes = CStereoPair::ByteBand0(L).p != nullptr;
    const bool bRightBytes = CStereoPair::ByteBand0(R).p != nullptr;
    const int dw = D.GetSize().cx, dh = D.GetSize().cy;
    const std::int64_t rw = R.GetSize().cx, rh = R.GetSize().cy;
    int nValid = 0;
    std::size_t k = 0;
    for (int i = 0; i < H; ++i) {
        const int r = y0 + i;
        for (int j = 0; j < W; ++j, ++k) {
            const int c = x0 + j;
            if (bLeftBytes) {
                pWork->left[k] = L.GetBands()[0][std::size_t(r) * std::size_t(L.GetSize().cx) + std::size_t(c)];
            } else {
                double v = 0.0;
                L.GetPixel(0, r, c, &v);
                // Non-byte pixels keep their low 8 bits; 300 becomes 44.
                pWork->left[k] = static_cast<std::uint8_t>(qv::Int64FromDouble(v) & 0xFF);
            }
            double d = kNoDisparity, e = 1.0;
            if (bDispI16) {
                // r and c are non-negative here because x0 and y0 are. Pixels beyond the disparity
                // raster stay unmatched.
                if (r < dh && c < dw) {
                    std::int16_t t;
                    // memcpy reads the 2-byte value without needing it to be aligned.
                    std::memcpy(&t, D.GetBands()[0] + (std::size_t(r) * std::size_t(dw) + std::size_t(c)) * 2, 2);
                    d = t;
                }
            } else {
                pair.GetDisparityAt(r, c, &d, &e);
            }
            // The override applies only when x and y are whole numbers equal to this pixel's
            // position.
            if (!bCentreOwn && r == y && c == x)
                d = dCentre;
            pWork->mask[k] = 0;
            pWork->right[k] = 0;
            // Pixels without a disparity are masked out of the correlation.
            if (d == kNoDisparity)
                continue;
            pWork->mask[k] = 1;
            ++nValid;
            // The right pixel sits at row r - e and column c - d; for r = 50, c = 80, d = 10 and e
            // = 1 it is (49, 70).
            const std::int64_t rr = qv::Int64FromDouble(r - e), rc = qv::Int64FromDouble(c - d);
            // Such a pixel stays in the mask with the value 0.
            if (rr < 0 || rc < 0 || rr >= rh || rc >= rw)
                continue;   // 0 outside the right raster
            if (bRightBytes) {
                pWork->right[k] = R.GetBands()[0][rr * rw + rc];
            } else {
                double rv = 0.0;
                R.GetPixel(0, static_cast<int>(rr), static_cast<int>(rc), &rv);
                pWork->right[k] = static_cast<std::uint8_t>(qv::Int64FromDouble(rv) & 0xFF);
            }
        }
    }
    if (nValid <= 1)
        return 0.0;
    return CorrCoefMasked(pWork->left.data(), pWork->right.data(), static_cast<int>(n), pWork->mask.data());
}

// w and h are ignored; the window size comes from m_nWinWidth and m_nWinHeight. A failed
// allocation returns -1, like an invalid window.
double CStereoPair::DisparityWindowCC(const CPoint2D& centre, int /*w*/, int /*h*/, double dCentre)
{
    CMaskedWork work;
    try {
        return MaskedDisparityCC(*this, centre.x, centre.y, false, dCentre, &work);
    } catch (const std::bad_alloc&) {
        return -1.0;
    }
}

// Fills the measure raster from the disparity raster itself: each matched pixel gets its masked
// window correlation and each unmatched one 0. Pixels outside the r0..r1, c0..c1 box are left
// unchanged.
int CStereoPair::ComputeMeasureMap(int w, int h, CErdasImage* pMeasure)
{
    if (pMeasure == nullptr || !m_pDispImage || !m_pLeftPhoto || !m_pRightPhoto)
        return -1;
    const CErdasImage& left = m_pLeftPhoto->m_image;
    if (!SameSize(*pMeasure, left) || !SameSize(*m_pDispImage, left) || pMeasure->GetBands() == nullptr)
        return -1;
    const int wl = left.GetSize().cx, hl = left.GetSize().cy;
    const int W = m_nWinWidth, H = m_nWinHeight;
    // The pixels of the w x h border whose correlation windows lie inside.
    const std::int64_t r0 = std::max(h / 2, H / 2), r1 = std::min<std::int64_t>(hl - h / 2 - 1, hl - H + H / 2);
    const std::int64_t c0 = std::max(w / 2, W / 2), c1 = std::min<std::int64_t>(wl - w / 2 - 1, wl - W + W / 2);
    CMaskedWork work;
    try {
        for (std::int64_t r = r0; r <= r1; ++r)
            for (std::int64_t c = c0; c <= c1; ++c) {
                const int row = static_cast<int>(r), col = static_cast<int>(c);
                double d = kNoDisparity;
                GetDisparityAt(row, col, &d, nullptr);
                const double cc = d == kNoDisparity
                                      ? 0.0
                                      : MaskedDisparityCC(*this, static_cast<double>(c), static_cast<double>(r), true,
                                                          0.0, &work);
                pMeasure->SetPixel(0, row, col, cc);
            }
    } catch (const std::bad_alloc&) {
        // Running out of memory leaves the map partly filled and returns -1.
        return -1;
    }
    return 1;
}

// Runs one improvement pass. Each interior pixel is offered the rounded mean of its neighbours,
// which is kept only if its masked correlation beats the stored measure. Changes are written at
// once, so pixels later in the scan already see them. Returns the number of changes, including the
// count reached before an allocation failure.
int CStereoPair::UpdateTruthDisparity()
{
    if (!m_pDispImage || !m_pMeasureImage || !SameSize(*m_pDispImage, *m_pMeasureImage))
        return -1;
    CErdasImage& disp = *m_pDispImage;
    CErdasImage& measure = *m_pMeasureImage;
    const int wl = disp.GetSize().cx, hl = disp.GetSize().cy;
    const int W = m_nWinWidth, H = m_nWinHeight;
    CMaskedWork work;
    int nChanged = 0;
    try {
        for (std::int64_t r = H / 2 + 1; r < std::int64_t(hl) - (H / 2 + 1); ++r)
            for (std::int64_t c = W / 2 + 1; c < std::int64_t(wl) - (W / 2 + 1); ++c) {
                const int row = static_cast<int>(r), col = static_cast<int>(c);
                double mean = kNoDisparity;
                MeanNeighbourDisparity(row, col, &mean);
                if (mean == kNoDisparity)
                    continue;
                // Adds 0.5 and truncates: 11.5 becomes 12, and -2.7 becomes -2.
                const double q = std::trunc(mean + 0.5);
                if (q == PixelOr(disp, row, col, kNoDisparity))
                    continue;
                const double s = MaskedDisparityCC(*this, static_cast<double>(c), static_cast<double>(r), false, q,
                                                   &work);
                // The strict comparison keeps the old value on a tie.
                if (s > PixelOr(measure, row, col, 0.0)) {
                    disp.SetPixel(0, row, col, q);
                    measure.SetPixel(0, row, col, s);
                    ++nChanged;
                }
            }
    } catch (const std::bad_alloc&) {
        return nChanged;
    }
    return nChanged;
}

// ---- the commands -----------------------------------------------------------------------------

int CStereoPair::MatchDenseCorrelation()
{
    CMatchRunEntry entry(0.75, 55);
    entry.KeepLoaded().WaitAfterOwnPrompts().Uses(kUsesWindow | kCorrelationThreshold | kPixelGrid);
    return RunMatchCommand(entry, [this] {
        // Cancel ends the command at once; the pair stays loaded.
        const std::optional<int> offset = AskColumnOffset();
        if (!offset)
            return 0;
        const int nOffset = *offset;
        const qv::CWaitCursor wait;
        auto end = [this](int r) {
            UnloadPair();
            return r;
        };
        if (!CheckDemSize())
            return end(0);
        const std::string strDisp = OutputName("_DispMap.lan"), strMeasure = OutputName("_MeasureMap.lan");
        if (!CheckOutputName(strDisp) || !CheckOutputName(strMeasure))
            return end(0);
        // New, empty rasters replace any earlier results before the search fills them.
        m_pDispImage = std::make_unique<CErdasImage>();
        m_pMeasureImage = std::make_unique<CErdasImage>();
        int r = -2;
        std::int64_t nMatched = 0;
        try {
            r = MatchDenseImage(nOffset, m_pDispImage.get(), m_pMeasureImage.get(), &nMatched);
        } catch (const std::bad_alloc&) {
            r = -2;
        }
        // Any failure, including -1 for unusable input, is reported as lack of memory.
        if (r != 1) {
            qv::AfxMessageBox(kOutOfMemoryText, qv::MB_ICONEXCLAMATION);
            return end(0);
        }
        // When nothing matched, no file is written.
        if (nMatched == 0)
            return end(NoMatchFound());
        m_pDispImage->WriteImage(strDisp);
        m_pMeasureImage->WriteImage(strMeasure);
        return end(1);
    });
}

int CStereoPair::ExamTruthDisparity()
{
    return RunMatchCommand(CMatchRunEntry(0.75, 16), [this] {
        // Without a DEM the pair is unloaded and -5 returned; the size mismatch below returns -5
        // without unloading.
        if (!m_pDEM) {
            UnloadPair();
            qv::AfxMessageBox("Open DEM file error!", qv::MB_ICONEXCLAMATION);
            return -5;
        }
        if (!SameSize(*m_pDEM, m_pLeftPhoto->m_image)) {
            qv::AfxMessageBox("The true disparity raster must have the size of the left image!",
                              qv::MB_ICONEXCLAMATION);
            return -5;
        }
        // Every output name is checked before any work starts. Snapshots fall at k = 199, 399,
        // 599, 799 and 999, so 13 names are checked in all.
        std::vector<std::string> names = {kExamMeasure, kExamDisp, kExamMeasureDisp};
        for (int k = kExamSnapshotEvery - 1; k < kExamPasses; k += kExamSnapshotEvery) {
            names.push_back(ExamSnapshotName("MeasureMap", k));
            names.push_back(ExamSnapshotName("DispTrueNew", k));
        }
        for (const std::string& name : names)
            if (!CheckOutputName(name))
                return -5;
        m_pDispImage = std::make_unique<CErdasImage>();
        m_pMeasureImage = std::make_unique<CErdasImage>();
        int r = -2;
        try {
            r = SearchTruthImage(m_pDispImage.get(), m_pMeasureImage.get());
        } catch (const std::bad_alloc&) {
            r = -2;
        }
        if (r != 1) {
            qv::AfxMessageBox(kOutOfMemoryText, qv::MB_ICONEXCLAMATION);
            return -5;
        }
        // The search's own scores and disparities are written first. The measure is then
        // recomputed from the disparity raster and written again, so the passes compare against
        // masked scores.
        m_pMeasureImage->WriteImage(kExamMeasure);
        m_pDispImage->WriteImage(kExamDisp);
        ComputeMeasureMap(m_nWinWidth, m_nWinHeight, m_pMeasureImage.get());
        m_pMeasureImage->WriteImage(kExamMeasureDisp);
        // Runs up to 1000 passes and stops after the first pass that changes nothing.
        for (int k = 0; k < kExamPasses; ++k) {
            const int n = UpdateTruthDisparity();
            // Writes a snapshot after passes 200, 400, and so on, named by k; the first is named
            // 199.
            if ((k + 1) % kExamSnapshotEvery == 0) {
                m_pMeasureImage->WriteImage(ExamSnapshotName("MeasureMap", k));
                m_pDispImage->WriteImage(ExamSnapshotName("DispTrueNew", k));
            }
            char text[64];
            // The percentage uses k before the pass count is updated: k = 0 shows 0% and k = 999
            // shows 99%.
            std::snprintf(text, sizeof text, "Updated %d, Done %d%% ...", n, k * 100 / kExamPasses);
            ShowProgress(text);
            // The progress text is shown before the stop, so a final count of 0 is displayed.
            if (n < 1)
                break;
        }
        return 1;
    });
}

// ---- entropy map --------------------------------------------------------------------------------

int CStereoPair::FillEntropyImage(CErdasImage* pImage, int w, int h, CErdasImage* pOut)
{
    // The window must be at least 1 x 1, and its pixel count must fit an int.
    if (pImage == nullptr || pOut == nullptr || w < 1 || h < 1 || !SameSize(*pImage, *pOut)
        || pImage->GetBands() == nullptr || pOut->GetBands() == nullptr
        || std::int64_t(w) * h > std::numeric_limits<int>::max())
        return -1;
    const int wi = pImage->GetSize().cx, hi = pImage->GetSize().cy;
    // The pixels whose windows lie inside the image.
    const std::int64_t r0 = h / 2, r1 = std::int64_t(hi) - h + h / 2;
    const std::int64_t c0 = w / 2, c1 = std::int64_t(wi) - w + w / 2;
    // A window larger than the image writes nothing and still succeeds.
    if (r0 > r1 || c0 > c1)
        return 1;
    const qv::CByteRaster bytes = ByteBand0(*pImage);
    if (bytes.p == nullptr) {
        // Other pixel types: the window entropy as the raster gives it.
        std::vector<double> e;
        for (std::int64_t r = r0; r <= r1; ++r)
            for (std::int64_t c = c0; c <= c1; ++c) {
                e.clear();
                if (pImage->WindowEntropy(static_cast<double>(c), static_cast<double>(r), w, h, &e) == 1 && !e.empty())
                    pOut->SetPixel(0, static_cast<int>(r), static_cast<int>(c), e[0]);
            }
        return 1;
    }
    // Byte images: the window's histogram slides along the row; the entropy
    // is log N - sum(c log c) / N over the bins in order, as Entropy gives it.
    const int N = w * h;
    const double dLogN = std::log(static_cast<double>(N));
    std::vector<double> cLogC;
    // The c log c table is built only for windows of up to 65536 pixels. Its entry for 0 is 0, so
    // empty bins add nothing.
    const bool bTable = N <= (1 << 16);
    if (bTable) {
        cLogC.resize(std::size_t(N) + 1, 0.0);
        for (int c = 1; c <= N; ++c)
            cLogC[std::size_t(c)] = c * std::log(static_cast<double>(c));
    }
    int counts[256];
    for (std::int64_t r = r0; r <= r1; ++r) {
        const std::uint8_t* top = bytes.p + (r - h / 2) * bytes.nStride;
        // The histogram is rebuilt in full at the first column of each row.
        std::fill(counts, counts + 256, 0);
        for (int i = 0; i < h; ++i)
            for (int j = 0; j < w; ++j)
                ++counts[top[std::size_t(i) * std::size_t(bytes.nStride) + std::size_t(c0 - w / 2 + j)]];
        for (std::int64_t c = c0; c <= c1; ++c) {
            if (c > c0) {
                // Moving to column c drops the column that left the window and adds the one that
                // entered it. With w = 5 and c = 3, column 0 leaves and column 5 enters.
                const std::int64_t out = c - w / 2 - 1, in = c - w / 2 + w - 1;
                for (int i = 0; i < h; ++i) {
                    const std::uint8_t* p = top + std::size_t(i) * std::size_t(bytes.nStride);
                    --counts[p[out]];
                    ++counts[p[in]];
                }
            }
            double sum = 0.0;
            if (bTable) {
                // All 256 bins are summed in order, empty ones included, through the table.
                for (int b = 0; b < 256; ++b)
                    sum += cLogC[std::size_t(counts[b])];
            } else {
                for (int b = 0; b < 256; ++b)
                    if (counts[b] > 0)
                        sum += counts[b] * std::log(static_cast<double>(counts[b]));
            }
            pOut->SetPixel(0, static_cast<int>(r), static_cast<int>(c), dLogN - sum / N);
        }
    }
    return 1;
}

namespace {

// The widest window whose pixels an int counts (46340 x 46340 < 2^31).
constexpr int kMaxEntropyWindow = 46340;

// The largest window size of an entropy map of a raster: at most the
// raster's width and height (a wider or higher window fits around no
// pixel, and the map would be all 0) and kMaxEntropyWindow.
int LargestEntropyWindow(int nCols, int nRows) { return std::min({kMaxEntropyWindow, nCols, nRows}); }

} // namespace

int CStereoPair::ComputeEntropyMap()
{
    // Returns -1 on cancel, open failure, a refused size, a name clash or a failed fill, and 1
    // once the map is written.
    std::string strPath;
    if (!qv::AskOpenFile(strPath, "Image Files (*.lan)|*.lan|All Files (*.*)|*.*|", {}, "Choose a Image.",
                         qv::OFN_OVERWRITEPROMPT))
        return -1;
    CErdasImage image;
    {
        const qv::CWaitCursor wait;
        // The raster reports its own open errors.
        if (image.Open(strPath) < 0)
            return -1;
    }
    double dSize = 17.0;
    // A window below 1 is refused at the prompt and asked again, and so is
    // one that no pixel's window fits in (wider or higher than the image:
    // the map would be all 0), or whose pixels a count cannot hold.
    const int nLargest = LargestEntropyWindow(image.GetSize().cx, image.GetSize().cy);
    const std::string strLimit =
        nLargest == kMaxEntropyWindow
            ? "The window size must be from 1 to " + std::to_string(nLargest) + ": a window may hold at most "
                  + std::to_string(std::numeric_limits<int>::max()) + " pixels!"
            : "The window size must be from 1 to " + std::to_string(nLargest)
                  + ": a window may not be wider or higher than the image!";
    // The rule truncates the value and accepts it only between 1 and the largest size. An image
    // with no columns or rows gets 0 as its largest size, so no value passes, and the shorter
    // message is shown.
    if (!qv::AskValue("Please input the window size", dSize,
                      qv::ValueRule(
                          [nLargest](double v) {
                              const int n = qv::TruncateToInt(v);
                              return n >= 1 && n <= nLargest && v < 2147483648.0;
                          },
                          nLargest >= 1 ? strLimit : "The window size must be at least 1!")))
        return -1;
    // The window is square, w by w.
    const int w = qv::TruncateToInt(dSize);
    const std::string strOut = qv::CutAtLastDotInName(strPath) + "_EntropyMap.lan";
    std::error_code ec;
    // Called with an error code, equivalent does not throw, and an error counts as not equivalent.
    if (strOut == strPath || std::filesystem::equivalent(strOut, strPath, ec)) {
        qv::AfxMessageBox("Output file " + strOut + " would replace an input file!", qv::MB_ICONEXCLAMATION);
        return -1;
    }
    const qv::CWaitCursor wait;
    CErdasImage out;
    // The output is a 64-bit float raster shaped like the input; a failure to create or fill it is
    // reported as lack of memory.
    if (out.CreateFromImage(image, LAN_F64, 0, true) != 1 || FillEntropyImage(&image, w, w, &out) != 1) {
        qv::AfxMessageBox(kOutOfMemoryText, qv::MB_ICONEXCLAMATION);
        return -1;
    }
    out.WriteImage(strOut);
    return 1;
}
