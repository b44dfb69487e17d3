// Zero-crossing feature matching along the epipolar rows: row feature
// profiles built from the zero-crossing rasters beside the images, left
// features matched to right features by window correlation (freely, or
// between control features read from a match-pair file), matched by a box
// search in the right image, or by the ratio of their two best
// correlations.

#include "photogrammetry/StereoPair.h"

#include "numerics/NumericCast.h"
#include "photogrammetry/StereoPairDumps.h"
#include "photogrammetry/ZeroCrossingRaster.h"
#include "platform/Dialogs.h"
#include "platform/Interaction.h"
#include "platform/PathName.h"
#include "platform/RegularFile.h"
#include "platform/TextScan.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

// Matches zero-crossing features between the two images of a stereo pair and turns the matches
// into ground points or match pairs. Each command opens the `_0X.lan` rasters beside the images
// through OpenZeroCrossingRasters, checks their sizes against the loaded photos, then scans rows.
// ReadFeatureRow turns a raster row into a RowProfile whose nodes are linked feature to feature.
// MatchRowFeatures scores left features against right ones through TryFeatureCandidates, and
// FeaturesToGroundPoints keeps only pairs whose two nodes point at each other. The streams are
// CStereoPair members; CZeroXStreams closes them when a command returns, whichever way it leaves.
constexpr const char* kZeroXSuffix = "_0X.lan";
constexpr const char* kOpenZeroX = "Open file Zero-crossing file(s) error!";
constexpr const char* kOpenZeroXInvariant = "Open Zero-crossing file(s) error!";

// The zero-crossing streams of one command with their headers; the streams
// are closed whenever the command returns.
class CZeroXStreams {
public:
    // The pair is held by reference, so this object must not outlive the CStereoPair whose streams
    // it closes; the message pointer is used only by Refuse.
    explicit CZeroXStreams(CStereoPair& pair, const char* pMessage) : m_pair(pair), m_pMessage(pMessage) {}
    ~CZeroXStreams()
    {
        // Both streams are reset even when a command opened only the left one; resetting an empty
        // stream pointer does nothing.
        m_pair.m_fpLeftZeroX.reset();
        m_pair.m_fpRightZeroX.reset();
    }
    CZeroXStreams(const CZeroXStreams&) = delete;
    CZeroXStreams& operator=(const CZeroXStreams&) = delete;

    // The message of a raster that cannot be used; -1.
    int Refuse() const
    {
        qv::AfxMessageBox(m_pMessage, qv::MB_ICONEXCLAMATION);
        return -1;
    }

    // Filled by the command's open step before RunMatchCommand runs its body; the row loops take
    // their row and column counts from these headers.
    LanHeader left, right;

private:
    CStereoPair& m_pair;
    const char* m_pMessage;
};

// trunc(x + 0.5) when it lies in 0 .. n - 1.
bool RoundedColumn(double x, int n, int* pOut)
{
    // Example: x = 4.6 gives 5, accepted for n = 6 but refused for n = 5. On refusal *pOut is left
    // untouched.
    const double v = std::trunc(x + 0.5);
    // The negated test also refuses NaN, which fails both comparisons.
    if (!(v >= 0.0 && v <= double(n) - 1.0))
        return false;
    *pOut = static_cast<int>(v);
    return true;
}

} // namespace

// ---- row profiles ---------------------------------------------------------------------------

int CStereoPair::BuildFeatureProfile(const std::uint8_t* row, int n, FeatureNode* nodes, int* pCount)
{
    // last is the most recent feature column seen, -1 before the first one.
    int nCount = 0, last = -1;
    for (int i = 0; i < n; ++i) {
        // Every column starts unmatched with the lowest score, its byte as its category, and the
        // last feature before it (not itself) as its previous link.
        nodes[i] = FeatureNode{i, static_cast<float>(row[i]), -1, -FLT_MAX, last, -1, false};
        if (row[i] != 0) {
            ++nCount;
            // Back-fills the next link of every column from the previous feature up to i. Example:
            // row 0,3,0,0,7 gives column 0 next 1, columns 1 to 3 next 4, column 4 next -1.
            for (int j = std::max(last, 0); j < i; ++j)
                nodes[j].nextFT = i;
            last = i;
        }
    }
    if (pCount != nullptr)
        *pCount = nCount;
    // The count is written whatever the result; fewer than two features only changes the returned
    // status.
    return nCount >= 2 ? 1 : -1;
}

bool CStereoPair::ReadFeatureRow(std::FILE* fp, const LanHeader& h, int r, int nCols, RowProfile* pProfile)
{
    pProfile->Resize(nCols);
    pProfile->m_nRow = r;
    // The bytes go into the samples buffer first; the matchers here read no samples.
    if (!ReadZeroCrossingRow(fp, h, r, 0, nCols, pProfile->m_vSamples.data()))
        return false;
    // The status from BuildFeatureProfile is ignored, so a row with 0 or 1 features still loads;
    // the matchers stop on m_nFeatures and on a -1 link.
    BuildFeatureProfile(pProfile->m_vSamples.data(), nCols, pProfile->Nodes(), &pProfile->m_nFeatures);
    return true;
}

// ---- matching the features of a row ---------------------------------------------------------

void CStereoPair::TryFeatureCandidates(RowProfile* pLeft, int k, RowProfile* pRight, int first, int end,
                                       double dThreshold)
{
    // A reference into the left profile, so the match and score set below stay in the node.
    FeatureNode& L = pLeft->m_vNodes[std::size_t(k)];
    FeatureNode* R = pRight->Nodes();
    const int w = m_nWinWidth, h = m_nWinHeight;
    const double lx = k, ly = pLeft->m_nRow, ry = pRight->m_nRow;
    // Without both photos, or with a left window leaving the left image, the feature is left
    // unmatched.
    if (!m_pLeftPhoto || !m_pRightPhoto || !WindowInRaster(m_pLeftPhoto->m_image, lx, ly, w, h))
        return;
    bool bLeftReady = false;
    // Walks the right features by their next links from first up to, not including, end. first may
    // be a non-feature column: its category is 0, so it is skipped and the walk goes on from its
    // next link.
    for (int j = first; j != -1 && j < end; j = R[j].nextFT) {
        if (R[j].category != L.category || !WindowInRaster(m_pRightPhoto->m_image, j, ry, w, h))
            continue;
        // The left window is extracted only once a candidate passes the category and bounds tests,
        // and only once per feature.
        if (!bLeftReady) {
            // The left window, once for all candidates of this feature.
            if (!ExtractLeftWindow(lx, ly, w, h))
                return;
            bLeftReady = true;
        }
        const double cc = ScoreCentre(lx, ly, j, ry, w, h, false);
        // A candidate wins when it beats the threshold, is not below the best so far (equal scores
        // move the match right), and beats the score the right feature already holds from another
        // left feature.
        if (cc > dThreshold && L.score <= cc && R[j].score < cc) {
            L.matchPos = j;
            L.score = static_cast<float>(cc);
        }
    }
    // The right feature is pointed back at k and takes its score. A left feature that held it
    // before keeps pointing at it, but no longer gets a mutual match in FeaturesToGroundPoints.
    if (L.matchPos != -1) {
        R[L.matchPos].matchPos = k;
        R[L.matchPos].score = L.score;
    }
}

int CStereoPair::MatchFeatureByCC(RowProfile* pLeft, int k, RowProfile* pRight, int nOffset, int nRange,
                                  double dThreshold)
{
    const std::int64_t n = pRight->m_nPixels;
    const std::int64_t c = std::int64_t(k) + nOffset;
    // The search spans c - range .. c + range, clipped to the right row. Example: n = 100, k = 10,
    // offset -10, range 5 gives lo 0 and hi 5; k = 2 gives hi -3 and returns -1.
    std::int64_t lo = c - nRange, hi = c + nRange;
    if (lo < 0)
        lo = 0;
    else if (lo >= n - 1)
        return -1;
    if (hi <= 0)
        return -1;
    if (hi >= n)
        hi = n - 1;
    // hi is passed as the exclusive end, so column hi itself is never tried.
    TryFeatureCandidates(pLeft, k, pRight, static_cast<int>(lo), static_cast<int>(hi), dThreshold);
    return 1;
}

int CStereoPair::MatchFeatureBetweenNeighbours(RowProfile* pLeft, int k, RowProfile* pRight, int nOffset, int nRange,
                                               double dThreshold)
{
    const std::int64_t n = pRight->m_nPixels, range = nRange;
    std::int64_t c = std::int64_t(k) + nOffset;
    // Returns 0 without trying anything when the whole search interval lies off the right row.
    if (c + range < 0 || c - range > n - 1)
        return 0;
    // The centre is clamped into the row so that it can index a node.
    c = std::clamp<std::int64_t>(c, 0, n - 1);
    const FeatureNode* R = pRight->Nodes();
    int a = static_cast<int>(c), b = static_cast<int>(c);
    // Steps left through feature links while the step stays within range of c; it stops on a
    // control feature, so control features bound the search on each side.
    while (!R[a].control && R[a].prevFT >= 0 && R[a].prevFT - c >= -range)
        a = R[a].prevFT;
    while (!R[b].control && R[b].nextFT >= 0 && R[b].nextFT - c <= range)
        b = R[b].nextFT;
    // Candidates run from a up to b exclusive; a control feature reached at a is tried, one
    // reached at b is not. When c is itself a control column, a equals b and nothing is tried.
    TryFeatureCandidates(pLeft, k, pRight, a, b, dThreshold);
    return 1;
}

int CStereoPair::MatchRowFeatures(RowProfile* pLeft, RowProfile* pRight, int nOffset, int nRange, int nMode)
{
    // Null profiles, an empty right row or an unknown mode are not errors: 1 is returned with no
    // match made.
    if (pLeft == nullptr || pRight == nullptr || pRight->m_nPixels < 1 || (nMode != 1 && nMode != 2))
        return 1;
    int k = FirstFeature(*pLeft);
    // Walks the left features in column order and takes at most m_nFeatures steps.
    for (int t = 0; t < pLeft->m_nFeatures && k >= 0; ++t) {
        // Control features already carry their partner column from InsertControlFeature and are
        // not re-matched.
        if (!pLeft->m_vNodes[std::size_t(k)].control) {
            if (nMode == 1)
                MatchFeatureBetweenNeighbours(pLeft, k, pRight, nOffset, nRange, m_dMatchThresh);
            else
                MatchFeatureByCC(pLeft, k, pRight, nOffset, nRange, m_dMatchThresh);
        }
        k = pLeft->m_vNodes[std::size_t(k)].nextFT;
    }
    return 1;
}

int CStereoPair::FeaturesToGroundPoints(const RowProfile* pLeft, const RowProfile* pRight, CTinPoints* pOut) const
{
    if (!m_pLeftPhoto || !m_pRightPhoto || pLeft == nullptr || pRight == nullptr || pOut == nullptr)
        return -1;
    const LanHeader* hl = m_pLeftPhoto->m_image.GetHeader();
    const LanHeader* hr = m_pRightPhoto->m_image.GetHeader();
    int k = FirstFeature(*pLeft);
    for (int i = 0; i < pLeft->m_nFeatures && k >= 0; ++i) {
        const FeatureNode& L = pLeft->m_vNodes[std::size_t(k)];
        const int m = L.matchPos;
        // Only mutual matches count: the right node must point back at this left feature's column.
        if (m >= 0 && m < pRight->m_nPixels && pRight->m_vNodes[std::size_t(m)].matchPos == L.pos) {
            CPoint3D P;
            if (IntersectImagePoints(CPoint2D(L.pos, pLeft->m_nRow), CPoint2D(m, pRight->m_nRow), hl, hr, &P)
                == INTERSECT_OK) {
                // The id is the feature's ordinal within this row, not a running count over the
                // whole point set.
                const TinPoint rec{i, P.x, P.y, P.z, static_cast<double>(L.score)};
                AppendPointOrThrow(pOut, rec);
            }
        }
        k = L.nextFT;
    }
    return 1;
}

// ---- zero-crossing points and the ratio over them --------------------------------------------

int CStereoPair::ZeroCrossingsToPoints(std::FILE* fp, const LanHeader* pHeader, const int rect[4], CTinPoints* pOut)
{
    if (fp == nullptr || pHeader == nullptr || rect == nullptr || pOut == nullptr)
        return -1;
    // Clips the inclusive rectangle (left, top, right, bottom) to the raster; an empty row range
    // simply skips the loop.
    const int c0 = std::max(rect[0], 0), c1 = std::min(rect[2], pHeader->ICOLS - 1);
    const int r0 = std::max(rect[1], 0), r1 = std::min(rect[3], pHeader->IROWS - 1);
    int nCount = 0;
    if (c0 > c1)
        return 0;
    std::vector<std::uint8_t> row(std::size_t(c1 - c0 + 1));
    for (int r = r0; r <= r1; ++r) {
        if (!ReadZeroCrossingRow(fp, *pHeader, r, c0, c1 - c0 + 1, row.data()))
            return -1;
        for (int c = c0; c <= c1; ++c) {
            // Non-zero bytes are zero crossings; all others are skipped.
            if (row[std::size_t(c - c0)] == 0)
                continue;
            // Each crossing becomes a point at its column and row with ids counted from 0 for this
            // call, appended after whatever pOut already holds.
            const TinPoint p{nCount, static_cast<double>(c), static_cast<double>(r), 0.0, 0.0};
            AppendPointOrThrow(pOut, p);
            ++nCount;
        }
    }
    // The number of points appended; -1 when a row read fails, even though earlier points stay
    // appended.
    return nCount;
}

int CStereoPair::MatchInvariantZeroCrossing(const TinPoint* pLeft, CTinPoints* pCandidates, int w, int h,
                                            TinPoint* pOut, char cMethod)
{
    if (pCandidates == nullptr)
        return -1;
    // Every candidate index, in order, is passed to MatchPointInvariant.
    std::vector<int> all(std::size_t(pCandidates->GetCount()));
    for (std::size_t i = 0; i < all.size(); ++i)
        all[i] = static_cast<int>(i);
    return MatchPointInvariant(pLeft, pCandidates, all, w, h, pOut, cMethod);
}

// ---- control pairs ----------------------------------------------------------------------------

int CStereoPair::OffsetMatchPairs(std::vector<CMatchPair>* pPairs, CPoint2D leftOrigin, CPoint2D rightOrigin)
{
    if (pPairs == nullptr || pPairs->empty())
        return 0;
    for (CMatchPair& p : *pPairs) {
        // Subtracts the raster origins, turning full-frame pixel coordinates into raster-local
        // ones.
        p.m_ptLeft = CPoint2D(p.m_ptLeft.x - leftOrigin.x, p.m_ptLeft.y - leftOrigin.y);
        p.m_ptRight = CPoint2D(p.m_ptRight.x - rightOrigin.x, p.m_ptRight.y - rightOrigin.y);
    }
    return 1;
}

int CStereoPair::BucketPairsByRow(const std::vector<CMatchPair>* pPairs, int nLeftRows, CMatchRowTable* pTable)
{
    if (pTable == nullptr)
        return 0;
    *pTable = CMatchRowTable();
    if (pPairs == nullptr)
        return 0;
    // Only pairs whose left y rounds into a row of the left raster: no value
    // of the file sizes the table beyond the raster.
    std::vector<const CMatchPair*> inside;
    double minY = HUGE_VAL, maxY = -HUGE_VAL;
    for (const CMatchPair& p : *pPairs) {
        const double y = p.m_ptLeft.y;
        // Keeps pairs whose left y rounds into 0 .. nLeftRows - 1, that is y from -0.5 up to below
        // nLeftRows - 0.5.
        if (!(y + 0.5 >= 0.0 && y + 0.5 < double(nLeftRows)))
            continue;
        inside.push_back(&p);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    }
    if (inside.empty())
        return 0;
    const int first = static_cast<int>(std::floor(minY));
    pTable->firstRow = first;
    // Example: kept ys 3.2 and 7.6 give firstRow 3 and nRows 8 - 3 + 1 = 6 buckets.
    pTable->nRows = static_cast<int>(std::ceil(maxY)) - first + 1;
    pTable->rows.resize(std::size_t(pTable->nRows));
    for (const CMatchPair* p : inside)
        pTable->rows[static_cast<std::size_t>(std::trunc(p->m_ptLeft.y + 0.5 - first))].push_back(*p);
    for (std::vector<CMatchPair>& bucket : pTable->rows)
        std::stable_sort(bucket.begin(), bucket.end());
    return 1;
}

int CStereoPair::InsertControlFeature(RowProfile* pProfile, const CMatchPair* pPair, bool bLeft)
{
    if (pProfile == nullptr || pPair == nullptr)
        return 0;
    const double own = bLeft ? pPair->m_ptLeft.x : pPair->m_ptRight.x;
    const double partner = bLeft ? pPair->m_ptRight.x : pPair->m_ptLeft.x;
    int pos = 0;
    // A column that does not round into the row is refused with 0 and the profile is left as it
    // was.
    if (!RoundedColumn(own, pProfile->m_nPixels, &pos))
        return 0;
    FeatureNode* nodes = pProfile->Nodes();
    // The partner column is rounded and saturated to int, so an extreme value in the file cannot
    // overflow.
    nodes[pos].matchPos = qv::TruncToIntSaturated(partner + 0.5);
    // Only a column that was not a feature needs new links; its own links already point to the
    // features on either side.
    if (nodes[pos].category == 0.0f) {
        ++pProfile->m_nFeatures;
        // Points each column back to the previous feature at pos; that feature also takes pos as
        // its next link, then the walk stops.
        for (int j = pos - 1; j >= 0; --j) {
            nodes[j].nextFT = pos;
            if (nodes[j].category != 0.0f)
                break;
        }
        // Likewise forward: every column up to and including the next feature takes pos as its
        // previous link.
        for (int j = pos + 1; j < pProfile->m_nPixels; ++j) {
            nodes[j].prevFT = pos;
            if (nodes[j].category != 0.0f)
                break;
        }
    }
    // Category 5 and the control flag mark the node for MatchRowFeatures to skip and for the
    // neighbour search to stop at; a repeated column only overwrites the partner.
    nodes[pos].category = 5.0f;
    nodes[pos].control = true;
    return 1;
}

int CStereoPair::InsertControlPairs(RowProfile* pLeft, RowProfile* pRight, const std::vector<CMatchPair>* pRowPairs)
{
    if (pRowPairs == nullptr || pLeft == nullptr || pRight == nullptr)
        return 0;
    for (const CMatchPair& p : *pRowPairs) {
        int l = 0, r = 0;
        // A pair is inserted only when both its columns fall inside their rows, so no profile gets
        // a control without its partner.
        if (!RoundedColumn(p.m_ptLeft.x, pLeft->m_nPixels, &l) || !RoundedColumn(p.m_ptRight.x, pRight->m_nPixels, &r))
            continue;
        InsertControlFeature(pLeft, &p, true);
        InsertControlFeature(pRight, &p, false);
    }
    return 1;
}

// ---- the commands -------------------------------------------------------------------------------

bool CStereoPair::OpenZeroCrossingRasters(bool bRight, LanHeader* pLeft, LanHeader* pRight)
{
    m_fpLeftZeroX.reset();
    m_fpRightZeroX.reset();
    auto open = [](const std::string& strImage, CFileStreamPtr* pStream, LanHeader* pHeader) {
        // The raster path is the image path cut at its last dot plus the `_0X.lan` suffix.
        const std::string strPath = qv::CutAtLastDotInName(strImage) + kZeroXSuffix;
        pStream->reset(qv::OpenRegularFile(strPath, "rb"));
        // Success needs both an open stream and a header read that returns exactly 1.
        return *pStream && ReadZeroCrossingHeader(pStream->get(), pHeader) == 1;
    };
    // The right raster is opened only on request; on any failure both streams are closed, so no
    // command runs with only one of them.
    if (!open(m_strLeftImage, &m_fpLeftZeroX, pLeft) || (bRight && !open(m_strRightImage, &m_fpRightZeroX, pRight))) {
        m_fpLeftZeroX.reset();
        m_fpRightZeroX.reset();
        return false;
    }
    return true;
}

bool CStereoPair::MatchesImageSize(const LanHeader& h, const CAerialPhoto& photo)
{
    const CImageSize sz = photo.m_image.GetSize();
    // Raster columns and rows must equal the loaded photo's size, since the matchers index the
    // photo with raster positions.
    return h.ICOLS == sz.cx && h.IROWS == sz.cy;
}

int CStereoPair::MatchZeroCrossingPoints()
{
    // Closes the streams on every return path, including the early refusals below.
    CZeroXStreams zx(*this, kOpenZeroX);
    const auto open = [&]() { return OpenZeroCrossingRasters(true, &zx.left, &zx.right) ? 1 : zx.Refuse(); };
    const CMatchRunEntry entry =
        CMatchRunEntry(std::nullopt, 55).BeforeLoad(open).Uses(kUsesWindow | kCorrelationThreshold | kDisparityRange);
    return RunMatchCommand(entry, [&]() {
        if (!MatchesImageSize(zx.left, *m_pLeftPhoto) || !MatchesImageSize(zx.right, *m_pRightPhoto))
            return zx.Refuse();
        const int nRowsL = zx.left.IROWS, nRowsR = zx.right.IROWS;
        RowProfile left, right;
        if (!m_pGroundPts)
            m_pGroundPts = std::make_unique<CTinPoints>();
        const std::optional<int> offset = AskColumnOffsetOrPreset("Please input initial column offset", -10.0);
        if (!offset)
            return 0;
        const int nOffset = *offset;
        const int nBefore = m_pGroundPts->GetCount();
        // Rows run from 1% to 99% of the left raster and stop early at the right raster's end.
        // Example: 1000 rows give rows 10 .. 989.
        const int nEnd = static_cast<int>(std::trunc(nRowsL * 0.99));
        for (int r = static_cast<int>(std::trunc(nRowsL * 1.0 / 100.0)); r < nEnd && r < nRowsR; ++r) {
            if (!ReadFeatureRow(m_fpLeftZeroX.get(), zx.left, r, zx.left.ICOLS, &left)
                || !ReadFeatureRow(m_fpRightZeroX.get(), zx.right, r, zx.right.ICOLS, &right))
                return zx.Refuse();
            // Mode 2 is the free correlation search around each feature's offset column.
            MatchRowFeatures(&left, &right, nOffset, m_nSearchRange, 2);
            // At this fixed row the profiles are dumped once, after matching, to four logs.
            if (r == 810) {
                DumpFeatures("FeatureProf_L.log", left);
                DumpFeatures("FeatureProf_R.log", right);
                DumpFeatures("leftFT_good.log", left);
                DumpFeatures("rightFT_good.log", right);
            }
            // Appends the mutual matches of this row to the shared ground point set.
            FeaturesToGroundPoints(&left, &right, m_pGroundPts.get());
        }
        // Comparing with the count before the loop tells whether this run added any point.
        if (m_pGroundPts->GetCount() == nBefore)
            return NoMatchFound();
        WritePointsResult("GroundPts.log", m_pGroundPts.get());
        return 1;
    });
}

int CStereoPair::MatchFeaturePointsWithObjects()
{
    CZeroXStreams zx(*this, kOpenZeroX);
    const auto open = [&]() { return OpenZeroCrossingRasters(true, &zx.left, &zx.right) ? 1 : zx.Refuse(); };
    const CMatchRunEntry entry =
        CMatchRunEntry(0.75, 55).BeforeLoad(open).Uses(kUsesWindow | kCorrelationThreshold | kDisparityRange);
    return RunMatchCommand(entry, [&]() {
        if (!MatchesImageSize(zx.left, *m_pLeftPhoto) || !MatchesImageSize(zx.right, *m_pRightPhoto))
            return zx.Refuse();
        // The control pairs (full-frame pixels); a missing file gives none,
        // a list whose reading stopped early says so.
        std::vector<CMatchPair> control;
        const std::string strControl = OutputName("_MatchPair.txt");
        qv::CListStop stop;
        // Any status other than 1, for example a missing file, leaves the list empty and the table
        // unbuilt.
        const bool bRead = ReadMatchPairs(strControl, &control, &stop) == 1;
        if (bRead && stop.nLine > 0)
            qv::AfxMessageBox(MatchPairsStoppedText(strControl, stop, control.size(), "control pair"),
                              qv::MB_ICONEXCLAMATION);
        if (!m_pGroundPts)
            m_pGroundPts = std::make_unique<CTinPoints>();
        // Their ground points follow the points already held.
        const int nFirstId = m_pGroundPts->GetCount();
        for (std::size_t i = 0; i < control.size(); ++i) {
            CPoint3D P;
            // Intersects the pairs as read, in full-frame pixels; this must run before
            // OffsetMatchPairs shifts them in place to raster-local coordinates.
            if (IntersectRays(control[i].m_ptLeft, control[i].m_ptRight, &P) != INTERSECT_OK)
                continue;
            // Ids follow the list index, so a pair whose intersection fails leaves a gap in the
            // ids.
            const TinPoint rec{nFirstId + static_cast<int>(i), P.x, P.y, P.z, control[i].m_dScore};
            AppendPointOrThrow(m_pGroundPts.get(), rec);
        }
        CMatchRowTable table;
        if (bRead) {
            const LanHeader* hl = m_pLeftPhoto->m_image.GetHeader();
            const LanHeader* hr = m_pRightPhoto->m_image.GetHeader();
            OffsetMatchPairs(&control, CPoint2D(hl->XSTART, hl->YSTART), CPoint2D(hr->XSTART, hr->YSTART));
            // Buckets by the left raster's row count, so only pairs landing on a raster row are
            // kept.
            BucketPairsByRow(&control, zx.left.IROWS, &table);
        }
        RowProfile left, right;
        const std::optional<int> offset = AskColumnOffsetOrPreset("Please input a value.", -10.0);
        if (!offset)
            return 0;
        const int nOffset = *offset;
        const int nAfterControl = m_pGroundPts->GetCount();
        const int nRowsL = zx.left.IROWS, nRowsR = zx.right.IROWS;
        const int nEnd = static_cast<int>(std::trunc(nRowsL * 0.99));
        // Every tenth row only; control pairs whose rounded row is never visited never enter a
        // profile.
        for (int r = nRowsL / 100; r < nEnd && r < nRowsR; r += 10) {
            if (!ReadFeatureRow(m_fpLeftZeroX.get(), zx.left, r, zx.left.ICOLS, &left)
                || !ReadFeatureRow(m_fpRightZeroX.get(), zx.right, r, zx.right.ICOLS, &right))
                return zx.Refuse();
            // Picks the bucket of this row when the row lies within the table's span.
            if (table.nRows > 0 && r - table.firstRow >= 0 && r - table.firstRow < table.nRows)
                InsertControlPairs(&left, &right, &table.rows[std::size_t(r - table.firstRow)]);
            if (r == 350) {
                DumpFeatures("FeatureProf_L.log", left);
                DumpFeatures("FeatureProf_R.log", right);
            }
            // Mode 1 searches between neighbouring features, bounded by the control features just
            // inserted.
            MatchRowFeatures(&left, &right, nOffset, m_nSearchRange, 1);
            if (r == 350) {
                DumpFeatures("leftFT_good.log", left);
                DumpFeatures("rightFT_good.log", right);
            }
            FeaturesToGroundPoints(&left, &right, m_pGroundPts.get());
        }
        // With no point beyond the control ones, the control points are removed too, back to the
        // count before this run.
        if (m_pGroundPts->GetCount() == nAfterControl) {
            m_pGroundPts->Truncate(nFirstId);
            return NoMatchFound();
        }
        WritePointsResult("GroundPts.log", m_pGroundPts.get());
        if (m_pGroundPts->GetCount() > 0) {
            // The default name is used only when no points file has been set yet.
            if (m_strMatchedPoints.empty())
                m_strMatchedPoints = OutputName("_PtObj_Match.pts");
            SavePointsAt(m_pGroundPts.get(), m_strMatchedPoints);
        }
        return 1;
    });
}

int CStereoPair::MatchFeatureCC()
{
    CZeroXStreams zx(*this, kOpenZeroX);
    const auto open = [&]() { return OpenZeroCrossingRasters(false, &zx.left, nullptr) ? 1 : zx.Refuse(); };
    const CMatchRunEntry entry =
        CMatchRunEntry(std::nullopt, 55).BeforeLoad(open).Uses(kUsesWindow | kCorrelationThreshold);
    return RunMatchCommand(entry, [&]() {
        if (!MatchesImageSize(zx.left, *m_pLeftPhoto))
            return zx.Refuse();
        // Example: a right raster 1000 wide with W = 11 gives hw 5 and xmax 994, so windows end at
        // column 999.
        const int W = m_nWinWidth, H = m_nWinHeight, hw = W / 2;
        const std::int64_t D = m_pRightPhoto->m_nSearchHalfHeight, R = m_nSearchRange;
        const CImageSize szR = m_pRightPhoto->m_image.GetSize();
        if (!m_pGroundPts)
            m_pGroundPts = std::make_unique<CTinPoints>();
        const std::optional<int> offset = AskColumnOffsetOrPreset("Please input a value.", -10.0);
        if (!offset)
            return 0;
        const int nOffset = *offset;
        const int nBefore = m_pGroundPts->GetCount();
        const int nRowsL = zx.left.IROWS;
        // The last column whose window stays inside the right raster.
        const std::int64_t xmax = std::max<std::int64_t>(std::int64_t(szR.cx) - W + hw, hw);
        // The row range keeps r - D and r + D inside the right raster; the start row is at least
        // D.
        const std::int64_t rEnd = std::min<std::int64_t>(static_cast<std::int64_t>(std::trunc(nRowsL * 0.99)), szR.cy - D);
        RowProfile left;
        std::int32_t nCount = 0;
        for (std::int64_t r = std::max<std::int64_t>(nRowsL / 100, D); r < rEnd; r += 10) {
            if (!ReadFeatureRow(m_fpLeftZeroX.get(), zx.left, static_cast<int>(r), zx.left.ICOLS, &left))
                return zx.Refuse();
            int k = FirstFeature(left);
            for (int t = 0; t < left.m_nFeatures && k >= 0; ++t, k = left.m_vNodes[std::size_t(k)].nextFT) {
                const std::int64_t c = std::int64_t(k) + nOffset, lo = c - R, hi = c + R;
                // Skips a feature whose whole search range lies off the right raster or whose left
                // window leaves the left image.
                if (lo > szR.cx || hi < 0 || !WindowInRaster(m_pLeftPhoto->m_image, k, double(r), W, H))
                    continue;
                // The search rectangle holds centre positions: columns limited to hw .. xmax, rows
                // within D of r.
                const int rect[4] = {static_cast<int>(std::max<std::int64_t>(lo, hw)), static_cast<int>(r - D),
                                     static_cast<int>(std::min(hi, xmax)), static_cast<int>(r + D)};
                // SearchRectCC starts from the offset column, clamped into the valid columns, and
                // moves pos to its best position.
                CPoint2D pos(static_cast<double>(std::clamp<std::int64_t>(c, hw, xmax)), static_cast<double>(r));
                const CPoint2D at(k, static_cast<double>(r));
                const double score = SearchRectCC(at.x, at.y, &pos, W, H, rect, false);
                if (score > m_dMatchThresh)
                    AddGroundPoint(at, pos, score, &nCount);
            }
        }
        // With no accepted point, the points appended by this run are removed.
        if (nCount == 0) {
            m_pGroundPts->Truncate(nBefore);
            return NoMatchFound();
        }
        FinishGroundPoints();
        return 1;
    });
}

int CStereoPair::MatchZeroCrossingInvariant()
{
    CZeroXStreams zx(*this, kOpenZeroXInvariant);
    const auto open = [&]() { return OpenZeroCrossingRasters(true, &zx.left, &zx.right) ? 1 : zx.Refuse(); };
    const CMatchRunEntry entry = CMatchRunEntry(std::nullopt, 55).KeepLoaded().BeforeLoad(open).Uses(
        kUsesWindow | kCorrelationThreshold);
    return RunMatchCommand(entry, [&]() {
        if (!MatchesImageSize(zx.left, *m_pLeftPhoto) || !MatchesImageSize(zx.right, *m_pRightPhoto))
            return zx.Refuse();
        const std::optional<int> offset = AskColumnOffsetOrPreset("Please input initial column offset", -10.0);
        if (!offset)
            return 0;
        const int nOffset = *offset;
        // The answer replaces the right photo's search half height, so it also applies to later
        // commands.
        m_pRightPhoto->m_nSearchHalfHeight = qv::TruncateToInt(
            qv::AskValueOrPreset("Please input max row disparity", m_pRightPhoto->m_nSearchHalfHeight,
                                 qv::WholeValueFromRule(0)));
        if (!AskInvariantFactor())
            return 0;
        const int W = m_nWinWidth, H = m_nWinHeight, hw = W / 2, hh = H / 2;
        const std::int64_t D = m_pRightPhoto->m_nSearchHalfHeight, R = m_nSearchRange;
        const std::int64_t colsL = zx.left.ICOLS, rowsL = zx.left.IROWS;
        const std::int64_t colsR = zx.right.ICOLS, rowsR = zx.right.IROWS;
        if (!m_pGroundPts)
            m_pGroundPts = std::make_unique<CTinPoints>();
        std::vector<std::uint8_t> row(static_cast<std::size_t>(colsL));
        CTinPoints candidates;
        std::int32_t nPair = 0;
        // Every left row whose window fits; the row range is clipped so every right window fits as
        // well.
        for (std::int64_t r = hh; r <= rowsL - hh - 1; ++r) {
            if (!ReadZeroCrossingRow(m_fpLeftZeroX.get(), zx.left, static_cast<int>(r), 0, static_cast<int>(colsL),
                                     row.data()))
                return zx.Refuse();
            // The right rows searched lie within D of r; none remain when that band misses the
            // right raster.
            const std::int64_t top = std::max<std::int64_t>(r - D, hh), bottom = std::min(r + D, rowsR - hh - 1);
            if (top > bottom)
                continue;
            for (std::int64_t c = hw; c <= colsL - hw - 1; ++c) {
                if (row[std::size_t(c)] == 0)
                    continue;
                const std::int64_t p = c + nOffset;
                // Right columns within R of the offset column, clipped so the right window fits.
                const std::int64_t x0 = std::max<std::int64_t>(p - R, hw), x1 = std::min(p + R, colsR - hw - 1);
                if (x0 > x1)
                    continue;
                // Emptied before each search because ZeroCrossingsToPoints appends.
                candidates.Truncate(0);
                const int rect[4] = {static_cast<int>(x0), static_cast<int>(top), static_cast<int>(x1),
                                     static_cast<int>(bottom)};
                // Reads the right rows of the rectangle again for each left crossing.
                if (ZeroCrossingsToPoints(m_fpRightZeroX.get(), &zx.right, rect, &candidates) < 0)
                    return zx.Refuse();
                if (candidates.GetCount() == 0)
                    continue;
                const TinPoint at{nPair, static_cast<double>(c), static_cast<double>(r), 0.0, 0.0};
                TinPoint out{};
                // A failed match or a result not above the factor is dropped; the negated test
                // drops NaN too.
                if (MatchInvariantZeroCrossing(&at, &candidates, W, H, &out, 'C') < 0 || !(out.w > m_dInvariantFactor))
                    continue;
                // Pairs are appended to m_vecPairs, which this command does not clear, with ids
                // counted from 0 per run.
                m_vecPairs.push_back(CMatchPair(nPair, CPoint2D(at.x, at.y), CPoint2D(out.x, out.y), out.w));
                ++nPair;
            }
        }
        if (nPair == 0)
            return NoMatchFound();
        // Writes all of m_vecPairs, including pairs held before this run.
        WritePairsBeside(m_vecPairs, "_0XInv_MatchPair.txt");
        FinishGroundPoints();
        return 1;
    });
}
