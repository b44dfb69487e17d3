// Structural matching: the grid matcher whose window measure is the
// correlation of ring descriptors, and the matchers of point features by
// their descriptors (Harris corners of both images, or two feature files).

#include "photogrammetry/StereoPair.h"

#include "imaging/ImgProcess.h"
#include "numerics/Geometry.h"
#include "numerics/NumericCast.h"
#include "platform/CLocale.h"
#include "platform/Dialogs.h"
#include "platform/FileDialog.h"
#include "platform/Interaction.h"
#include "platform/PathName.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <filesystem>
#include <numeric>

namespace {

// The filter is a sequence of description|pattern pairs, ended by a trailing |.
constexpr const char* kFeatureFileFilter = "Invariant Feature Point Files (*.txt)|*.txt|All Files (*.*)|*.*|";

// Half the side of the window a descriptor reads around its point.
int DescriptorHalf(int w, bool bBlock)
{
    // A block descriptor always reads 8 pixels each side, whatever w is. A ring descriptor reads w
    // / 2; for example, w = 11 gives 5.
    return bBlock ? 8 : w / 2;
}

// The number of ring-descriptor values compared for a window width.
int RingLength(int w)
{
    // Computed in 64 bits so that w * w cannot overflow. For example, w = 11 gives 120; w = 0
    // gives -1, which is clamped to 0, and large widths are capped at INT_MAX.
    const std::int64_t n = std::int64_t(w) * w - 1;
    return n > INT_MAX ? INT_MAX : static_cast<int>(std::max<std::int64_t>(n, 0));
}

// A progress trace every 5 % of a list, while the debug trace is on.
class CProgressTrace {
public:
    // The step is n / 20 but at least 1, and At prints i / step * 5. For example, with n = 200 the
    // step is 10, and i = 30 prints "15% done".
    explicit CProgressTrace(std::size_t n) : m_nStep(std::max<std::size_t>(1, n / 20)), m_bOn(qv::TraceEnabled()) {}
    void At(std::size_t i) const
    {
        if (m_bOn && i % m_nStep == 0)
            qv::TraceText(qv::FormatC("%d%% done\n", static_cast<int>(i / m_nStep * 5)));
    }

private:
    std::size_t m_nStep;
    bool m_bOn;
};

} // namespace

// ---- the candidates of a left feature ----------------------------------------------------------

// The right list ordered by row (features whose position is not a number
// are never candidates and stay out); a left feature's rows are found by
// bisection, widened by one row so that rounding cannot drop a candidate,
// and every feature found passes the exact box test.
class CStereoPair::CFeatureBox {
public:
    // Only a reference to the right list is kept, so that list must outlive the box. stable_sort
    // keeps features that share a row in list order.
    CFeatureBox(const std::vector<FeaturePoint>& right, double dRange, double dMaxY)
        : m_right(right), m_dRange(dRange), m_dMaxY(dMaxY)
    {
        for (std::size_t i = 0; i < right.size(); ++i)
            if (std::isfinite(right[i].m_dX) && std::isfinite(right[i].m_dY))
                m_order.push_back(i);
        std::stable_sort(m_order.begin(), m_order.end(),
                         [&](std::size_t a, std::size_t b) { return right[a].m_dY < right[b].m_dY; });
        m_ys.reserve(m_order.size());
        for (std::size_t i : m_order)
            m_ys.push_back(right[i].m_dY);
    }

    // The candidates of f in list order.
    void Find(const FeaturePoint& f, std::vector<std::size_t>* pOut) const
    {
        pOut->clear();
        if (!std::isfinite(f.m_dX) || !std::isfinite(f.m_dY))
            return;
        // For example, f.m_dY = 50 and m_dMaxY = 1 bisect to the rows in [48, 52]. The exact test
        // below then keeps only dy in [-1, 1].
        const auto lo = std::lower_bound(m_ys.begin(), m_ys.end(), f.m_dY - m_dMaxY - 1.0);
        const auto hi = std::upper_bound(m_ys.begin(), m_ys.end(), f.m_dY + m_dMaxY + 1.0);
        // A negative row range puts hi before lo: no candidates.
        for (auto it = lo; it < hi; ++it) {
            const std::size_t i = m_order[static_cast<std::size_t>(it - m_ys.begin())];
            const FeaturePoint& g = m_right[i];
            const double dx = g.m_dX - f.m_dX, dy = g.m_dY - f.m_dY;
            // Both bounds are inclusive, so a feature exactly m_dRange columns or m_dMaxY rows
            // away is a candidate.
            if (-m_dRange <= dx && dx <= m_dRange && -m_dMaxY <= dy && dy <= m_dMaxY)
                pOut->push_back(i);
        }
        // Sorting restores list order, so TopTwo breaks ties by list index, just as a scan of the
        // whole right list would.
        std::sort(pOut->begin(), pOut->end());
    }

private:
    const std::vector<FeaturePoint>& m_right;
    double m_dRange, m_dMaxY;
    std::vector<std::size_t> m_order;
    std::vector<double> m_ys;
};

namespace {

// Every descriptor of both lists as long as the first left one's.
bool EqualDescriptorLengths(const std::vector<FeaturePoint>& left, const std::vector<FeaturePoint>& right)
{
    // An empty left list passes whatever the right lengths are. Otherwise every right descriptor
    // must have the first left descriptor's length.
    if (left.empty())
        return true;
    const std::size_t n = left.front().m_descriptor.size();
    auto same = [n](const FeaturePoint& f) { return f.m_descriptor.size() == n; };
    return std::all_of(left.begin(), left.end(), same) && std::all_of(right.begin(), right.end(), same);
}

} // namespace

// ---- descriptor measures and searches ----------------------------------------------------------

double CStereoPair::DescriptorPairCC(double lx, double ly, double rx, double ry, std::unique_ptr<FeaturePoint>* ppLeft,
                                     int w, bool bBlock)
{
    // Returns -1 when a photo or ppLeft is missing, or when either descriptor cannot be built. The
    // left descriptor is built only once and cached in *ppLeft, so a search pays for it a single
    // time. The right one is rebuilt at each call into the shared m_pRightDescriptor.
    if (!m_pLeftPhoto || !m_pRightPhoto || ppLeft == nullptr)
        return -1.0;
    const auto build = bBlock ? &CImgProcess::BlockDescriptor : &CImgProcess::RingDescriptor;
    if (!*ppLeft) {
        auto fp = std::make_unique<FeaturePoint>();
        if (build(&m_pLeftPhoto->m_image, lx, ly, w, fp.get(), true) != 1)
            return -1.0;
        *ppLeft = std::move(fp);
    }
    if (!m_pRightDescriptor)
        m_pRightDescriptor = std::make_unique<FeaturePoint>();
    m_pRightDescriptor->m_descriptor.clear();
    if (build(&m_pRightPhoto->m_image, rx, ry, w, m_pRightDescriptor.get(), true) != 1)
        return -1.0;
    const std::vector<double>& a = (*ppLeft)->m_descriptor;
    // Block descriptors are compared over their whole length, and ring descriptors over
    // RingLength(w) values.
    const int n = bBlock ? static_cast<int>(a.size()) : RingLength(w);
    return CorrCoefVec(a, m_pRightDescriptor->m_descriptor, n);
}

double CStereoPair::DescriptorCC(double lx, double ly, double rx, double ry, std::unique_ptr<FeaturePoint>* ppLeft,
                                 int w, int /*h*/)
{
    return DescriptorPairCC(lx, ly, rx, ry, ppLeft, w, false);
}

double CStereoPair::BlockDescriptorCC(double lx, double ly, double rx, double ry,
                                      std::unique_ptr<FeaturePoint>* ppLeft, int w, int /*h*/)
{
    return DescriptorPairCC(lx, ly, rx, ry, ppLeft, w, true);
}

// The start is measured only when it lies in the half-open rectangle [rect[0], rect[2]) x
// [rect[1], rect[3]). The scan below instead covers the rectangle inclusively, clipped to the
// raster margins. *pRight is always written: it gets the best position, or the start when nothing
// scores above the running best.
double CStereoPair::SearchDescriptorRect(double lx, double ly, CPoint2D* pRight, int w, int /*h*/, const int rect[4],
                                         bool bBlock)
{
    if (pRight == nullptr || rect == nullptr)
        return -1.0;
    std::unique_ptr<FeaturePoint> pLeft;
    auto measure = [&](double x, double y) { return DescriptorPairCC(lx, ly, x, y, &pLeft, w, bBlock); };
    const CPoint2D start = *pRight;
    // Starting at 0 means that a position scoring 0 or less never replaces the start, and the
    // start's own score is returned only when positive or when it wins.
    double best = 0.0;
    CPoint2D pos = start;
    const bool bStartKnown = std::isfinite(start.x) && std::isfinite(start.y);
    const std::int64_t sx = bStartKnown ? qv::Int64FromDouble(start.x) : 0;
    const std::int64_t sy = bStartKnown ? qv::Int64FromDouble(start.y) : 0;
    if (bStartKnown && rect[0] <= sx && sx < rect[2] && rect[1] <= sy && sy < rect[3])
        best = measure(start.x, start.y);
    // A descriptor is computed only where its window lies inside the right
    // raster, and a position that cannot be computed (-1.0) never wins: only
    // those positions are visited.
    if (!pLeft && m_pLeftPhoto) {
        // This is reached when the start was not measured. If the left descriptor still cannot be
        // built, the scan is skipped and the start is returned with score 0.
        auto fp = std::make_unique<FeaturePoint>();
        const auto build = bBlock ? &CImgProcess::BlockDescriptor : &CImgProcess::RingDescriptor;
        if (build(&m_pLeftPhoto->m_image, lx, ly, w, fp.get(), true) == 1)
            pLeft = std::move(fp);
    }
    if (pLeft && m_pRightPhoto) {
        const CImageSize sz = m_pRightPhoto->m_image.GetSize();
        const std::int64_t half = DescriptorHalf(w, bBlock);
        const std::int64_t x0 = std::max<std::int64_t>(rect[0], half);
        // For example, a ring window of w = 11 gives half = 5; with a right width of 1000, x1 is
        // at most 994.
        const std::int64_t x1 = std::min<std::int64_t>(rect[2], sz.cx - 1 - half);
        const std::int64_t y0 = std::max<std::int64_t>(rect[1], half);
        const std::int64_t y1 = std::min<std::int64_t>(rect[3], sz.cy - 1 - half);
        for (std::int64_t y = y0; y <= y1; ++y)
            for (std::int64_t x = x0; x <= x1; ++x) {
                // The start was already measured above, so it is not measured twice.
                if (bStartKnown && x == sx && y == sy)
                    continue;
                const double s = measure(static_cast<double>(x), static_cast<double>(y));
                // The strict > keeps the first of equal scores in row-by-row order.
                if (s > best) {
                    best = s;
                    pos = CPoint2D(static_cast<double>(x), static_cast<double>(y));
                }
            }
    }
    *pRight = pos;
    return best;
}

double CStereoPair::SearchDescriptorCC(double lx, double ly, CPoint2D* pRight, int w, int h, const int rect[4])
{
    return SearchDescriptorRect(lx, ly, pRight, w, h, rect, false);
}

double CStereoPair::SearchBlockDescriptorCC(double lx, double ly, CPoint2D* pRight, int w, int h, const int rect[4])
{
    return SearchDescriptorRect(lx, ly, pRight, w, h, rect, true);
}

// range[0] bounds the row offsets and range[1] the column offsets around the start. For example,
// {1, 2} gives 3 x 5 = 15 positions, 14 besides the start. The start is measured unconditionally,
// and its score, even -1, is the bar the neighbours must beat.
double CStereoPair::SearchDescriptorCCAlt(double lx, double ly, CPoint2D* pRight, int w, int h, const int range[2])
{
    if (pRight == nullptr || range == nullptr)
        return -1.0;
    std::unique_ptr<FeaturePoint> pLeft;
    const CPoint2D start = *pRight;
    double best = DescriptorCC(lx, ly, start.x, start.y, &pLeft, w, h);
    CPoint2D pos = start;
    for (std::int64_t dy = -std::int64_t(range[0]); dy <= range[0]; ++dy)
        for (std::int64_t dx = -std::int64_t(range[1]); dx <= range[1]; ++dx) {
            if (dx == 0 && dy == 0)
                continue;
            const double x = start.x + static_cast<double>(dx), y = start.y + static_cast<double>(dy);
            const double s = DescriptorCC(lx, ly, x, y, &pLeft, w, h);
            if (s > best) {
                best = s;
                pos = CPoint2D(x, y);
            }
        }
    *pRight = pos;
    return best;
}

// ---- the grid command -------------------------------------------------------------------------

int CStereoPair::MatchStructuralDescriptorCC()
{
    const CMatchRunEntry entry =
        CMatchRunEntry(0.5, 55).Uses(kUsesWindow | kCorrelationThreshold).AreaGrid(kGroundPointNodeBytes);
    // Each grid node's search rectangle is scanned with ring descriptors, using the pair's window
    // size.
    return RunGroundPointGrid(entry, [&](const CPoint2D& left, CPoint2D* pPos, const int rect[4]) {
        return SearchDescriptorCC(left.x, left.y, pPos, m_nWinWidth, m_nWinHeight, rect);
    });
}

// ---- feature matchers ---------------------------------------------------------------------------

int CStereoPair::CountSignAgreement(const FeaturePoint* pLeft, const FeaturePoint* pRight)
{
    // A zero value on either side counts as agreement, since the product is then 0. Only the
    // common length of the two descriptors is compared.
    if (pLeft == nullptr || pRight == nullptr)
        return 0;
    const std::size_t n = std::min(pLeft->m_descriptor.size(), pRight->m_descriptor.size());
    int k = 0;
    for (std::size_t i = 0; i < n; ++i)
        if (pLeft->m_descriptor[i] * pRight->m_descriptor[i] >= 0.0)
            ++k;
    return k;
}

namespace {

// The best and second-best score among a left feature's candidates, in list
// order: a strictly better score takes the best place (the best moving to
// second), else a strictly better one than the second takes that.
struct CTopTwoScores {
    double best, second;
    // pBest stays null when no candidate beats the initial value. second keeps that value when
    // fewer than two scores got in, which the choosers test against the sentinel.
    const FeaturePoint* pBest = nullptr;
};

template <class Score, class Better>
CTopTwoScores TopTwo(const std::vector<std::size_t>& cands, const std::vector<FeaturePoint>& right, double init,
                     Score score, Better better)
{
    CTopTwoScores t{init, init};
    for (std::size_t i : cands) {
        const double s = score(right[i]);
        // A score that ties the best does not displace it but can become the second, so two equal
        // distances give a best/second ratio of 1.
        if (better(s, t.best)) {
            t.second = t.best;
            t.best = s;
            t.pBest = &right[i];
        } else if (better(s, t.second)) {
            t.second = s;
        }
    }
    return t;
}

// kLower ranks distances, where smaller is better; kHigher ranks agreement counts and
// correlations, where larger is better.
const auto kLower = [](double a, double b) { return a < b; };
const auto kHigher = [](double a, double b) { return a > b; };

// The two smallest descriptor distances of f's candidates.
CTopTwoScores NearestTwo(const FeaturePoint& f, const std::vector<std::size_t>& cands,
                         const std::vector<FeaturePoint>& right)
{
    return TopTwo(cands, right, DBL_MAX, [&](const FeaturePoint& g) { return f.DescriptorDistance(&g); }, kLower);
}

} // namespace

int CStereoPair::ChooseFeaturePairs(const std::vector<FeaturePoint>* pLeft, const std::vector<FeaturePoint>* pRight,
                                    bool bProgress, const CFeatureChooser& choose)
{
    // Null lists return 1 with no pairs. Unequal descriptor lengths return -2 before any pair is
    // added. Pairs are appended to m_vecPairs, which is never cleared here, so callers compare its
    // size before and after.
    if (pLeft == nullptr || pRight == nullptr)
        return 1;
    if (!EqualDescriptorLengths(*pLeft, *pRight))
        return -2;
    const CFeatureBox box(*pRight, m_nSearchRange, m_nMaxYDisparity);
    const CProgressTrace progress(bProgress ? pLeft->size() : 0);
    std::vector<std::size_t> cands;
    for (std::size_t k = 0; k < pLeft->size(); ++k) {
        if (bProgress)
            progress.At(k);
        const FeaturePoint& f = (*pLeft)[k];
        box.Find(f, &cands);
        // A chooser rejects a left feature by returning a null pRight; its dScore becomes the
        // pair's score.
        const CFeatureChoice c = choose(f, cands);
        if (c.pRight != nullptr)
            m_vecPairs.push_back(CMatchPair(f.m_nId, CPoint2D(f.m_dX, f.m_dY), CPoint2D(c.pRight->m_dX, c.pRight->m_dY),
                                            c.dScore));
    }
    return 1;
}

int CStereoPair::MatchDescriptorsByDistance(const std::vector<FeaturePoint>* pLeft,
                                            const std::vector<FeaturePoint>* pRight, double t)
{
    return ChooseFeaturePairs(pLeft, pRight, false, [&](const FeaturePoint& f, const std::vector<std::size_t>& c) {
        const CTopTwoScores s = NearestTwo(f, c, *pRight);
        // Needs at least two candidates. A second distance of 0 is accepted, since the best is
        // then 0 too; otherwise best / second must be below t * t. For example, t = 0.8 gives
        // 0.64, so distances 3 and 5 (ratio 0.6) pass. The best distance is the stored score.
        if (s.second == DBL_MAX || !(s.second == 0.0 || s.best / s.second < t * t))
            return CFeatureChoice{};
        return CFeatureChoice{s.pBest, s.best};
    });
}

int CStereoPair::MatchDescriptorsByDistanceAlt(const std::vector<FeaturePoint>* pLeft,
                                               const std::vector<FeaturePoint>* pRight, double t)
{
    return ChooseFeaturePairs(pLeft, pRight, true, [&](const FeaturePoint& f, const std::vector<std::size_t>& c) {
        const CTopTwoScores s = NearestTwo(f, c, *pRight);
        // Unlike the plain ratio test, this one traces progress and stores the ratio itself as the
        // score, with 0 when the second distance is 0.
        if (s.second == DBL_MAX)
            return CFeatureChoice{};
        if (s.second == 0.0)
            return CFeatureChoice{s.pBest, 0.0};
        return s.best / s.second < t * t ? CFeatureChoice{s.pBest, s.best / s.second} : CFeatureChoice{};
    });
}

int CStereoPair::MatchDescriptorsNearest(const std::vector<FeaturePoint>* pLeft,
                                         const std::vector<FeaturePoint>* pRight, double t)
{
    return ChooseFeaturePairs(pLeft, pRight, false, [&](const FeaturePoint& f, const std::vector<std::size_t>& c) {
        const CTopTwoScores s = NearestTwo(f, c, *pRight);
        // No ratio test is made, so a single candidate suffices; the nearest must lie below t * t.
        return s.pBest != nullptr && s.best < t * t ? CFeatureChoice{s.pBest, s.best} : CFeatureChoice{};
    });
}

int CStereoPair::MatchDescriptorsVariant(const std::vector<FeaturePoint>* pLeft,
                                         const std::vector<FeaturePoint>* pRight, double t)
{
    return ChooseFeaturePairs(pLeft, pRight, false, [&](const FeaturePoint& f, const std::vector<std::size_t>& c) {
        auto agreements = [&](const FeaturePoint& g) { return double(CountSignAgreement(&f, &g)); };
        // Starting at -1 lets any candidate, even one with no agreements, take the best place.
        const CTopTwoScores s = TopTwo(c, *pRight, -1.0, agreements, kHigher);
        // For example, 64 values and t = 0.9 give trunc(57.6) = 57, so at least 58 agreeing signs
        // are needed. The stored score is the descriptor distance, not the count.
        const double dNeed = std::trunc(static_cast<double>(f.m_descriptor.size()) * t);
        if (s.pBest == nullptr || !(s.best > dNeed))
            return CFeatureChoice{};
        return CFeatureChoice{s.pBest, f.DescriptorDistance(s.pBest)};
    });
}

int CStereoPair::MatchDescriptorsByCorrelation(const std::vector<FeaturePoint>* pLeft,
                                               const std::vector<FeaturePoint>* pRight, double t)
{
    // A null or empty left list returns 1 before the length check in ChooseFeaturePairs.
    if (pLeft == nullptr || pLeft->empty())
        return 1;
    // Every correlation over the first left descriptor's length.
    const std::size_t nLen = pLeft->front().m_descriptor.size();
    const int n = nLen > std::size_t(INT_MAX) ? INT_MAX : static_cast<int>(nLen);
    return ChooseFeaturePairs(pLeft, pRight, true, [&](const FeaturePoint& f, const std::vector<std::size_t>& c) {
        auto correlation = [&](const FeaturePoint& g) { return CorrCoefVec(f.m_descriptor, g.m_descriptor, n); };
        const CTopTwoScores s = TopTwo(c, *pRight, -DBL_MAX, correlation, kHigher);
        // Needs two candidates. The ratio of best to second correlation must exceed t; for
        // example, 0.9 and 0.6 give 1.5.
        if (s.second == -DBL_MAX)
            return CFeatureChoice{};
        const double ratio = s.best / s.second;
        return ratio > t ? CFeatureChoice{s.pBest, ratio} : CFeatureChoice{};
    });
}

// ---- the feature commands ----------------------------------------------------------------------

int CStereoPair::ExtractAndMatchStructuralPoints()
{
    const CMatchRunEntry entry =
        CMatchRunEntry(0.9, 55).OwnPhotos().WaitAfterOwnPrompts().Uses(kUsesWindow | kDisparityRange);
    return RunMatchCommand(entry, [&]() {
        // The previous value is discarded, and 1 is the preset the prompt offers.
        m_nMaxYDisparity = 1;
        m_nMaxYDisparity = qv::TruncateToInt(qv::AskValueOrPreset("Input the max y-disparity", m_nMaxYDisparity, qv::WholeValueFromRule(0)));
        const qv::CValueRule threshRule = CornerThresholdRule();
        const double dThresh = qv::AskValueOrPreset("Input corner strength thresh", 1200.0, threshRule);
        // Only the threshold is checked after its prompt; a refused value ends the run with 0.
        if (!threshRule.Takes(dThresh))
            return 0;
        const int nThresh = qv::TruncateToInt(dThresh);
        const qv::CWaitCursor wait;
        CImgProcess ip;
        ip.SetOutPack(LAN_F32);
        HarrisParams hp;
        hp.k = 0.04;
        hp.sigma = 2.0;
        hp.threshold = nThresh;
        hp.extra = 10.0;
        // Index 0 holds the left photo and its output name, and index 1 the right, so one loop
        // serves both images.
        std::vector<FeaturePoint> features[2];
        const CAerialPhoto* photos[2] = {m_pLeftPhoto.get(), m_pRightPhoto.get()};
        const char* names[2] = {"Descriptor_L.txt", "Descriptor_R.txt"};
        for (int k = 0; k < 2; ++k) {
            std::vector<CPoint2D> corners;
            ip.HarrisCorners(&photos[k]->m_image, &corners, &hp);
            const std::string& strImage = k == 0 ? m_strLeftImage : m_strRightImage;
            // An image without a corner, or without one the descriptor's
            // window reaches around, gives no feature to match.
            if (corners.empty()) {
                qv::AfxMessageBox("No corner of " + strImage + " exceeds the corner strength threshold "
                                      + std::to_string(nThresh) + "!",
                                  qv::MB_ICONEXCLAMATION);
                // Either failure below ends the run with -5 before any matching, naming the image
                // that failed.
                return -5;
            }
            CImgProcess::ComputeRingDescriptors(&photos[k]->m_image, &corners, m_nWinWidth, &features[k], true);
            if (features[k].empty()) {
                qv::AfxMessageBox("No corner of " + strImage + " lies far enough inside it to be described with "
                                      "the window width " + std::to_string(m_nWinWidth) + "!",
                                  qv::MB_ICONEXCLAMATION);
                return -5;
            }
        }
        const std::size_t nBefore = m_vecPairs.size();
        MatchDescriptorsByDistance(&features[0], &features[1], m_dMatchThresh);
        if (m_vecPairs.size() == nBefore)
            return NoMatchFound();
        // The feature files go to fixed names, and the pair file is written, only after at least
        // one new pair.
        for (int k = 0; k < 2; ++k)
            CImgProcess::WriteFeatures(names[k], &features[k]);
        WritePairsBeside(m_vecPairs, "_FtPointPair.txt");
        return 1;
    });
}

int CStereoPair::MatchStructuralFeatureFiles()
{
    const qv::CWaitCursor wait;
    std::string strFirst, strSecond;
    std::vector<FeaturePoint> left, right;
    // Cancelling either dialog returns -1. A failed read or unequal descriptor lengths returns -2.
    if (!qv::AskOpenFile(strFirst, kFeatureFileFilter, "Please choose the FIRST feature point file"))
        return -1;
    if (CImgProcess::ReadFeatures(strFirst, &left) < 0)
        return -2;
    if (!qv::AskOpenFile(strSecond, kFeatureFileFilter, "Please choose the SECOND feature point file"))
        return -1;
    if (CImgProcess::ReadFeatures(strSecond, &right) < 0)
        return -2;
    if (!EqualDescriptorLengths(left, right)) {
        qv::AfxMessageBox("The descriptors of " + strFirst + " and " + strSecond + " differ in length!",
                          qv::MB_ICONEXCLAMATION);
        return -2;
    }
    // A disparity range below 0 holds no partner, and a correlation never
    // exceeds 1: the prompts refuse values that could match nothing.
    m_nSearchRange = qv::TruncateToInt(qv::AskValueOrPreset("Input the max x-disparity", 100.0, qv::WholeValueFromRule(0)));
    m_nMaxYDisparity = qv::TruncateToInt(qv::AskValueOrPreset("Input the max y-disparity", 100.0, qv::WholeValueFromRule(0)));
    m_dMatchThresh = qv::AskValueOrPreset("Input the match threshold", 0.6,
                                          qv::ValueRule([](double v) { return v <= 1.0; },
                                                        "Please enter a number of at most 1."));
    const std::size_t nBefore = m_vecPairs.size();
    const int nResult = MatchDescriptorsByCorrelation(&left, &right, m_dMatchThresh);
    if (qv::TraceEnabled())
        qv::TraceText("Found " + std::to_string(m_vecPairs.size()) + " features.\n");
    // NoMatchFound is used only when the matcher did not fail. An empty left file returns 1 with
    // no pairs and ends here too.
    if (nResult >= 0 && m_vecPairs.size() == nBefore)
        return NoMatchFound();
    if (!m_vecPairs.empty()) {
        const std::string strOut = qv::CutAtLastDotInName(strFirst) + "_FtPointPair.txt";
        std::error_code ec;
        // The error_code overload of equivalent returns false instead of throwing, for example
        // when the output file does not exist yet.
        if (strOut == strFirst || strOut == strSecond || std::filesystem::equivalent(strOut, strFirst, ec)
            || std::filesystem::equivalent(strOut, strSecond, ec)) {
            qv::AfxMessageBox("Output file " + strOut + " would replace an input file!", qv::MB_ICONEXCLAMATION);
        } else if (WriteMatchPairs(strOut, m_vecPairs, 0, 1) != 1) {
            qv::AfxMessageBox("Write file " + strOut + " error!", qv::MB_ICONEXCLAMATION);
        }
    }
    // The matcher's result is returned even when the output was refused or could not be written.
    return nResult;
}
