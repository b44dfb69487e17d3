// Wavelet profile matching: sampled rows of both images smoothed by a
// wavelet low-pass, the pronounced extrema of the smoothed profiles matched
// by the correlation of the profiles around them, kept when mutual and in
// order, and intersected into ground points. Also the order check and the
// disparity filters on zero-crossing feature profiles.

#include "photogrammetry/StereoPair.h"

#include "imaging/Wavelet.h"
#include "numerics/Geometry.h"
#include "numerics/Statistics.h"
#include "photogrammetry/StereoPairDumps.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kWaveletLevels = 3;
constexpr int kFirstRow = 10;
constexpr int kRowStep = 30;
constexpr int kRowEnd = 1020;
constexpr int kHalfWindow = 100;

// The node walks of the two profile kinds: the first feature and the next.
int FirstOf(const ExtremumProfile& p)
{
    return p.m_nPixels > 0 ? p.m_vNodes[0].next : -1;
}
int NextOf(const ExtremumNode& n)
{
    return n.next;
}
int FirstOf(const RowProfile& p)
{
    return FirstFeature(p);
}
int NextOf(const FeatureNode& n)
{
    return n.nextFT;
}

// The left features of a profile in row order.
template <class TProfile> std::vector<int> FeaturesInOrder(const TProfile& p)
{
    std::vector<int> out;
    int k = FirstOf(p);
    for (int t = 0; t < p.m_nFeatures && k >= 0 && k < p.m_nPixels; ++t) {
        out.push_back(k);
        k = NextOf(p.m_vNodes[std::size_t(k)]);
    }
    return out;
}

template <class TProfile> bool IsMutual(const TProfile& left, int k, const TProfile& right)
{
    const int m = left.m_vNodes[std::size_t(k)].matchPos;
    return m >= 0 && m < right.m_nPixels && right.m_vNodes[std::size_t(m)].matchPos == k;
}

// The order check on either profile kind.
template <class TProfile> int EnforceOrder(TProfile* pLeft, const TProfile* pRight)
{
    if (pLeft == nullptr || pRight == nullptr)
        return -1;
    std::vector<int> list;
    for (int k : FeaturesInOrder(*pLeft)) {
        if (IsMutual(*pLeft, k, *pRight))
            list.push_back(k);
        else
            pLeft->m_vNodes[std::size_t(k)].matchPos = -1;
    }
    if (list.size() <= 2)
        return -1;
    auto match = [&](std::size_t i) { return static_cast<double>(pLeft->m_vNodes[std::size_t(list[i])].matchPos); };
    auto pos = [&](std::size_t i) { return static_cast<double>(list[i]); };
    std::size_t i = 1;
    while (list.size() > 2) {
        std::size_t m = i;
        while (m < list.size() - 1 && !(match(m) < match(m - 1)))
            ++m;
        if (m >= list.size() - 1)
            return 1;
        // The crossing (a, b) decided by the match after them.
        const double s1 = (match(m + 1) - match(m - 1)) / (pos(m + 1) - pos(m - 1));
        const double s2 = (match(m + 1) - match(m)) / (pos(m + 1) - pos(m));
        const std::size_t drop = std::fabs(s1 - 1.0) <= std::fabs(s2 - 1.0) ? m : m - 1;
        pLeft->m_vNodes[std::size_t(list[drop])].matchPos = -1;
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(drop));
        i = drop == m ? m : std::max<std::size_t>(m - 1, 1);
    }
    return 1;
}

// The mutual matches of two feature profiles with their disparities (pos -
// matchPos) and jumps (the larger disparity step to the neighbouring matches).
struct CMutualMatches {
    std::vector<int> pos;
    std::vector<double> disp, jump;
    double meanD = 0.0, sdD = 0.0, meanJ = 0.0, sdJ = 0.0;
};

bool CollectMutual(const RowProfile& left, const RowProfile& right, CMutualMatches* pOut)
{
    for (int k : FeaturesInOrder(left))
        if (IsMutual(left, k, right)) {
            pOut->pos.push_back(k);
            pOut->disp.push_back(static_cast<double>(k - left.m_vNodes[std::size_t(k)].matchPos));
        }
    const std::size_t n = pOut->pos.size();
    if (n < 3)
        return false;
    pOut->jump.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        double j = 0.0;
        if (i > 0)
            j = std::fabs(pOut->disp[i] - pOut->disp[i - 1]);
        if (i + 1 < n)
            j = std::max(j, std::fabs(pOut->disp[i + 1] - pOut->disp[i]));
        pOut->jump[i] = j;
    }
    MeanStd(static_cast<int>(n), pOut->disp.data(), &pOut->meanD, &pOut->sdD);
    MeanStd(static_cast<int>(n), pOut->jump.data(), &pOut->meanJ, &pOut->sdJ);
    return true;
}

// Removes the mutual matches for which drop(i) holds; -1 under 3 of them.
template <class F> int FilterMutual(RowProfile* pLeft, const RowProfile* pRight, F drop)
{
    if (pLeft == nullptr || pRight == nullptr)
        return -1;
    CMutualMatches mm;
    if (!CollectMutual(*pLeft, *pRight, &mm))
        return -1;
    for (std::size_t i = 0; i < mm.pos.size(); ++i)
        if (drop(mm, i))
            pLeft->m_vNodes[std::size_t(mm.pos[i])].matchPos = -1;
    return 1;
}

// Chains the nodes of n samples whose extremum types are set.
int ChainExtrema(int n, ExtremumNode* nodes, int* pCount)
{
    int last = 0, nCount = 0;
    for (int i = 1; i < n - 1; ++i) {
        nodes[i].prev = last;
        nodes[i].next = n - 1;
        if (nodes[i].type == 0)
            continue;
        ++nCount;
        for (int j = last; j < i; ++j)
            nodes[j].next = i;
        last = i;
    }
    if (n > 0)
        nodes[n - 1].prev = last;
    if (pCount != nullptr)
        *pCount = nCount;
    return nCount < 2 ? -1 : 1;
}

// Every node reset, with the type test of each inner sample.
template <class F> int BuildExtrema(int n, ExtremumNode* nodes, int* pCount, F typeOf)
{
    for (int i = 0; i < n; ++i)
        nodes[i] = ExtremumNode{i, static_cast<std::uint8_t>(i > 0 && i < n - 1 ? typeOf(i) : 0), -1, -FLT_MAX, -1, -1};
    return ChainExtrema(n, nodes, pCount);
}

} // namespace

// ---- extrema ----------------------------------------------------------------------------------

int CStereoPair::FindExtrema(const double* v, int n, ExtremumNode* nodes, int* pCount)
{
    return BuildExtrema(n, nodes, pCount, [v](int i) {
        if (v[i] >= v[i - 1] && v[i] >= v[i + 1] && 2.0 * v[i] - v[i - 1] - v[i + 1] >= 1.5)
            return 2;
        if (v[i] <= v[i - 1] && v[i] <= v[i + 1] && v[i - 1] + v[i + 1] - 2.0 * v[i] >= 1.5)
            return 1;
        return 0;
    });
}

int CStereoPair::FindByteRowExtrema(const std::uint8_t* v, int n, ExtremumNode* nodes, int* pCount)
{
    return BuildExtrema(n, nodes, pCount, [v](int i) {
        if (v[i] > v[i - 1] && v[i] > v[i + 1])
            return 2;
        if (v[i] < v[i - 1] && v[i] < v[i + 1])
            return 1;
        return 0;
    });
}

// ---- matching -----------------------------------------------------------------------------------

int CStereoPair::MatchExtremum(ExtremumProfile* pLeft, int p, ExtremumProfile* pRight, int nOffset, int nRange)
{
    if (pLeft == nullptr || pRight == nullptr || p < 0 || p >= pLeft->m_nPixels)
        return -1;
    const std::int64_t nR = pRight->m_nPixels, nL = pLeft->m_nPixels;
    const std::int64_t c = std::int64_t(p) + nOffset;
    std::int64_t lo = std::max<std::int64_t>(c - nRange, 0), hi = c + nRange;
    if (lo >= nR - 1 || hi <= 0)
        return -1;
    hi = std::min(hi, nR - 1);
    ExtremumNode& L = pLeft->m_vNodes[std::size_t(p)];
    ExtremumNode* R = pRight->Nodes();
    std::int64_t before = std::min<std::int64_t>(kHalfWindow, p), after = std::min<std::int64_t>(kHalfWindow, nL - 1 - p);
    for (std::int64_t q = lo; q != -1 && q < hi; q = R[q].next) {
        if (R[q].type == 0 || R[q].type != L.type)
            continue;
        before = std::min(before, q);
        after = std::min(after, nR - 1 - q);
        const double score = CorrCoefBytes(pLeft->m_vSamples.data() + (p - before),
                                           pRight->m_vSamples.data() + (q - before), static_cast<int>(before + after + 1));
        if (score > 0.0 && L.score <= score && R[q].score < score) {
            L.matchPos = static_cast<std::int32_t>(q);
            L.score = static_cast<float>(score);
        }
    }
    if (L.matchPos != -1) {
        R[L.matchPos].matchPos = p;
        R[L.matchPos].score = L.score;
    }
    return 1;
}

int CStereoPair::MatchExtremaRow(ExtremumProfile* pLeft, ExtremumProfile* pRight, int nOffset, int nRange)
{
    if (pLeft == nullptr || pRight == nullptr)
        return 1;
    for (int k : FeaturesInOrder(*pLeft))
        MatchExtremum(pLeft, k, pRight, nOffset, nRange);
    return 1;
}

int CStereoPair::EnforceMatchOrder(ExtremumProfile* pLeft, ExtremumProfile* pRight)
{
    return EnforceOrder(pLeft, pRight);
}

int CStereoPair::EnforceFeatureOrder(RowProfile* pLeft, RowProfile* pRight)
{
    return EnforceOrder(pLeft, pRight);
}

int CStereoPair::RemoveFeatureDisparityOutliers(RowProfile* pLeft, RowProfile* pRight)
{
    return FilterMutual(pLeft, pRight, [](const CMutualMatches& m, std::size_t i) {
        return std::fabs(m.disp[i] - m.meanD) > 3.0 * m.sdD;
    });
}

int CStereoPair::FilterFeatureDisparityJumps(RowProfile* pLeft, RowProfile* pRight)
{
    return FilterMutual(pLeft, pRight, [](const CMutualMatches& m, std::size_t i) {
        return std::fabs(m.jump[i] - m.meanJ) > 2.0 * m.sdJ;
    });
}

int CStereoPair::FilterJumpsAndDisparities(RowProfile* pLeft, RowProfile* pRight)
{
    return FilterMutual(pLeft, pRight, [](const CMutualMatches& m, std::size_t i) {
        return std::fabs(m.jump[i] - m.meanJ) > m.sdJ && std::fabs(m.disp[i] - m.meanD) > m.sdD;
    });
}

int CStereoPair::FilterJumpsAndDisparitiesWide(RowProfile* pLeft, RowProfile* pRight)
{
    return FilterMutual(pLeft, pRight, [](const CMutualMatches& m, std::size_t i) {
        return std::fabs(m.jump[i] - m.meanJ) > 2.0 * m.sdJ && std::fabs(m.disp[i] - m.meanD) > m.sdD;
    });
}

// ---- ground points and the command --------------------------------------------------------------

int CStereoPair::ExtremaToGroundPoints(const ExtremumProfile* pLeft, const ExtremumProfile* pRight,
                                       std::vector<TinPoint>* pOut) const
{
    if (!m_pLeftPhoto || !m_pRightPhoto || pLeft == nullptr || pRight == nullptr || pOut == nullptr)
        return -1;
    const LanHeader* hl = m_pLeftPhoto->m_image.GetHeader();
    const LanHeader* hr = m_pRightPhoto->m_image.GetHeader();
    const std::vector<int> order = FeaturesInOrder(*pLeft);
    for (std::size_t k = 0; k < order.size(); ++k) {
        const int p = order[k];
        if (!IsMutual(*pLeft, p, *pRight))
            continue;
        const ExtremumNode& L = pLeft->m_vNodes[std::size_t(p)];
        CPoint3D P;
        if (IntersectImagePoints(CPoint2D(p, pLeft->m_nRow), CPoint2D(L.matchPos, pRight->m_nRow), hl, hr, &P)
            == INTERSECT_OK)
            pOut->push_back(TinPoint{static_cast<std::int32_t>(k), P.x, P.y, P.z, static_cast<double>(L.score)});
    }
    return 1;
}

int CStereoPair::SmoothRowProfile(const qv::CWavelet& wavelet, const std::uint8_t* row, int n, int nRow,
                                  ExtremumProfile* pProfile)
{
    if (pProfile == nullptr || row == nullptr || n < 0)
        return -1;
    pProfile->Resize(n);
    pProfile->m_nRow = nRow;
    pProfile->m_nFeatures = 0;
    std::vector<double> smooth(std::size_t(n), 0.0);
    double* pSmooth = smooth.data();
    if (n < 1 || wavelet.Smooth(row, n, &pSmooth, kWaveletLevels) != 1) {
        std::copy(row, row + n, pProfile->m_vSamples.begin());
        std::fill(pProfile->m_vNodes.begin(), pProfile->m_vNodes.end(), ExtremumNode());
        return -1;
    }
    FindExtrema(smooth.data(), n, pProfile->Nodes(), &pProfile->m_nFeatures);
    // The smoothed values to the nearest whole number, kept in 0..255 (a
    // value of 256 stays 255).
    for (int i = 0; i < n; ++i)
        pProfile->m_vSamples[std::size_t(i)] =
            static_cast<std::uint8_t>(std::clamp(std::trunc(smooth[std::size_t(i)] + 0.5), 0.0, 255.0));
    return 1;
}

int CStereoPair::MatchWaveletImage(const CErdasImage& left, const CErdasImage& right, int nOffset, int nRange,
                                   std::vector<TinPoint>* pGround, std::vector<CMatchPair>* pMatches)
{
    qv::CWavelet wavelet;
    if (wavelet.SetWavelet("db2") != 1)
        return -1;
    for (const CErdasImage* img : {&left, &right})
        if (img->GetBands() == nullptr || img->GetBytesPerPixel() != 1 || img->GetSize().cx < 1)
            return -1;
    ExtremumProfile profiles[2];
    const CErdasImage* images[2] = {&left, &right};
    for (int row = kFirstRow; row < kRowEnd; row += kRowStep) {
        // Rows past either raster's last row are not read.
        if (row >= left.GetSize().cy || row >= right.GetSize().cy)
            break;
        bool bSmoothed = true;
        for (int k = 0; k < 2 && bSmoothed; ++k) {
            const CErdasImage& img = *images[k];
            const int n = img.GetSize().cx;
            bSmoothed = SmoothRowProfile(wavelet, img.GetBands()[0] + std::int64_t(row) * n, n, row, &profiles[k]) == 1;
        }
        if (!bSmoothed)
            continue;
        MatchExtremaRow(&profiles[0], &profiles[1], nOffset, nRange);
        EnforceMatchOrder(&profiles[0], &profiles[1]);
        if (pGround != nullptr)
            ExtremaToGroundPoints(&profiles[0], &profiles[1], pGround);
        if (pMatches != nullptr) {
            const std::vector<int> order = FeaturesInOrder(profiles[0]);
            for (std::size_t k = 0; k < order.size(); ++k) {
                const ExtremumNode& L = profiles[0].m_vNodes[std::size_t(order[k])];
                if (IsMutual(profiles[0], order[k], profiles[1]))
                    pMatches->push_back(CMatchPair(static_cast<std::int32_t>(k), CPoint2D(L.pos, row),
                                                   CPoint2D(L.matchPos, row), L.score));
            }
        }
    }
    return 1;
}

int CStereoPair::MatchWaveletProfiles()
{
    return RunMatchCommand(CMatchRunEntry(std::nullopt, 55).Uses(kDisparityRange), [&]() {
        std::vector<TinPoint> points;
        MatchWaveletImage(m_pLeftPhoto->m_image, m_pRightPhoto->m_image, -10, m_nSearchRange, &points, nullptr);
        if (points.empty())
            return NoMatchFound();
        WriteFixedResult("GroundPts.log", [&](const std::string& s) { return DumpTinPointVector(s, points, 1); });
        return 1;
    });
}
