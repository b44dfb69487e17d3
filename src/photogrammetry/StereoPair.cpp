// The stereo pair: construction, photo slots, and the matching run every
// matching command follows (input dialog, loading, base line, overlap area,
// unloading).

#include "photogrammetry/StereoPair.h"
#include "photogrammetry/StereoPairDumps.h"

#include "platform/AtomicReplace.h"
#include "platform/Dialogs.h"
#include "platform/Interaction.h"
#include "platform/PathName.h"
#include "tin/TinFileIo.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <new>

// The outputs held by a CHeldOutputs, and whether one of them failed.
struct CStereoPair::CHeldFiles {
    // Files written during a held run go under temporary names in this set, and Commit either puts
    // all of them in place or aborts all of them.
    qv::CAtomicReplaceSet set;
    // Set by CheckOutputName or WriteOutputFile when one output fails. Commit then aborts the
    // whole set instead of placing the outputs that did succeed.
    bool bFailed = false;
};

// AddPoint's -3 becomes CPointsOutOfMemory so that RunMatchCommand's bad_alloc handler can take
// the points back. Any other result of AddPoint is ignored here.
void AppendPointOrThrow(CTinPoints* pSet, const TinPoint& p)
{
    if (pSet->AddPoint(&p) == -3)
        throw CPointsOutOfMemory();
}

// ---- photo slots ---------------------------------------------------------------------

void CPairPhoto::Own(std::unique_ptr<CAerialPhoto> p)
{
    // The raw pointer is taken before the move, because p is empty afterwards. The assignment
    // frees any photo owned before, while a borrowed one is simply replaced.
    m_p = p.get();
    m_pOwned = std::move(p);
}

void CPairPhoto::Borrow(CAerialPhoto* p)
{
    // Borrowing the photo this slot already owns would free it in reset() and leave m_p dangling,
    // so the slot returns early and the photo stays owned.
    if (p != nullptr && p == m_pOwned.get())
        return;
    m_pOwned.reset();
    m_p = p;
}

void CPairPhoto::Reset()
{
    m_pOwned.reset();
    m_p = nullptr;
}

void CPairPhoto::ForgetBorrowed()
{
    // An owned photo stays in its slot, and a borrowed one is dropped without being freed.
    if (!IsOwned())
        m_p = nullptr;
}

// ---- construction --------------------------------------------------------------------

CStereoPair::CStereoPair() = default;

CStereoPair::CStereoPair(CAerialPhoto* pLeft, CAerialPhoto* pRight) : m_ptExam(666960.0, 201600.0, 243.0)
{
    m_pLeftPhoto.Borrow(pLeft);
    m_pRightPhoto.Borrow(pRight);
}

// Every resource is held by its member: photos by their slots (owned ones
// only), the DEM, the zero-crossing streams, the region sets, the ground
// points, the affine array and the rasters.
CStereoPair::~CStereoPair() = default;

// ---- the matching run ----------------------------------------------------------------

int CStereoPair::RunMatchCommand(const CMatchRunEntry& entry, const std::function<int()>& work)
{
    // 1. The entry's presets, shown as the dialog's defaults.
    const double dThresh = m_dMatchThresh;
    // The current values are saved so that a cancelled dialog can restore the pair exactly. The
    // entry's presets only change what the dialog shows first.
    const std::int32_t nRange = m_nSearchRange;
    const bool bOwn = m_bOwnPhotos;
    if (entry.dMatchThresh)
        m_dMatchThresh = *entry.dMatchThresh;
    if (entry.nSearchRange)
        m_nSearchRange = *entry.nSearchRange;
    if (entry.bSetOwnPhotos)
        m_bOwnPhotos = true;
    // 2. The inputs; a cancelled command leaves the pair as it was.
    if (InputMatchParams(entry.bCheckGroundGrid, entry.uUses, entry.nAreaNodeBytes) != 1) {
        m_dMatchThresh = dThresh;
        m_nSearchRange = nRange;
        m_bOwnPhotos = bOwn;
        return -1;
    }
    // This runs after OK has already stored the dialog's answers, so a result other than 1 ends
    // the command without restoring the presets.
    if (entry.fnBeforeLoad) {
        const int r = entry.fnBeforeLoad();
        if (r != 1)
            return r;
    }
    // 3. The wait cursor until the command returns.
    std::optional<qv::CWaitCursor> wait;
    // The cursor lives in the optional until the function returns, so it also covers the unloading
    // in step 9.
    if (entry.bWaitCursor)
        wait.emplace();
    // 4 to 6.
    if (LoadPair() != 1)
        return -2;
    if (ComputeBaseline() != 1)
        return -3;
    if (ComputeOverlapArea() != 1)
        return -4;
    // 7, 8. The family's work and outputs. Memory that cannot be had leaves
    // the points and pairs of earlier runs as they were.
    const int nGroundBefore = m_pGroundPts ? m_pGroundPts->GetCount() : 0;
    const std::size_t nPairsBefore = m_vecPairs.size();
    // The holder is made before the work, so every output the work writes goes under a temporary
    // name. An outer holder already in place keeps the files instead.
    std::optional<CHeldOutputs> held;
    if (entry.bHoldOutputs)
        held.emplace(*this);
    int nResult = 1;
    try {
        if (work)
            nResult = work();
    } catch (const std::bad_alloc& e) {
        // Truncating and erasing happen only when the work grew the containers, and they happen
        // for any bad_alloc. Only CPointsOutOfMemory is absorbed; any other bad_alloc is rethrown
        // after the rollback.
        if (m_pGroundPts && m_pGroundPts->GetCount() > nGroundBefore)
            m_pGroundPts->Truncate(nGroundBefore);
        if (m_vecPairs.size() > nPairsBefore)
            m_vecPairs.erase(m_vecPairs.begin() + static_cast<std::ptrdiff_t>(nPairsBefore), m_vecPairs.end());
        if (dynamic_cast<const CPointsOutOfMemory*>(&e) == nullptr)
            throw;
        qv::AfxMessageBox(tinio::kMsgNoMemoryForPoints, qv::MB_ICONEXCLAMATION);
        nResult = -5;
    }
    // Commit is asked to keep the files only for a positive result. A positive result whose
    // outputs cannot be placed becomes -5: for example, a work returning 1 after an output failed
    // gives -5. Results of zero or below are returned unchanged.
    if (held && !held->Commit(nResult > 0) && nResult > 0)
        nResult = -5;
    // 9.
    if (entry.bUnload)
        UnloadPair();
    return nResult;
}

namespace {

// The overlap the pair's area is laid out for (ComputeBaseline).
constexpr double kPairOverlap = 0.6;

} // namespace

int CStereoPair::InputMatchParams(bool bCheckGroundGrid, unsigned uUses, std::uint64_t nAreaNodeBytes)
{
    qv::CMatchInput dlg;
    dlg.m_dGroundSpacing = m_dSpacingX;
    dlg.m_dMatchThreshold = m_dMatchThresh;
    // A negative search range is shown in the dialog as 0.
    dlg.m_nMaxDisparity = m_nSearchRange > 0 ? static_cast<unsigned>(m_nSearchRange) : 0u;
    // The last paths used in this run (empty at first).
    dlg.m_strLeftImage = m_strLeftImage;
    dlg.m_strRightImage = m_strRightImage;
    dlg.m_strLeftOrn = m_strLeftOrn;
    dlg.m_strRightOrn = m_strRightOrn;
    dlg.m_strMatchedPoints = m_strMatchedPoints;
    // Browse sets an image's orientation file; an image typed into its edit
    // gets the one beside it too, never the previous image's.
    auto followImage = [](const std::string& image, const std::string& presetImage, std::string& orn,
                          const std::string& presetOrn) {
        if (!image.empty() && (orn.empty() || (image != presetImage && orn == presetOrn)))
            orn = qv::DeriveOrientationPath(image);
    };
    if (bCheckGroundGrid) {
        // This check runs at OK while the dialog is open. It reads only the orientation files, in
        // temporaries, and takes the base from the two projection centres. An empty string accepts
        // the answers, and unreadable files are left for LoadPair to report.
        dlg.m_fnCheckGroundGrid = [&](const qv::CMatchInput& answered) -> std::string {
            std::string leftOrn = answered.m_strLeftOrn, rightOrn = answered.m_strRightOrn;
            followImage(answered.m_strLeftImage, m_strLeftImage, leftOrn, m_strLeftOrn);
            followImage(answered.m_strRightImage, m_strRightImage, rightOrn, m_strRightOrn);
            CAerialPhoto left, right;
            if (left.LoadOrientation(leftOrn) != 1 || right.LoadOrientation(rightOrn) != 1)
                return {};
            const double bx = right.m_dXs - left.m_dXs, by = right.m_dYs - left.m_dYs;
            // The memory refusal is tested before the refusal of a spacing too coarse to lay out
            // any node.
            if (!SharedAreaGridFits(bx, by, kPairOverlap, answered.m_dGroundSpacing))
                return std::string(tinio::kMsgNoMemoryForPoints);
            return SharedAreaNodeRefusal(bx, by, kPairOverlap, answered.m_dGroundSpacing);
        };
    }
    if (uUses != 0) {
        // Only the left orientation is resolved here, because CheckMatchFields needs nothing but
        // the left photo's ground pixel size.
        dlg.m_fnCheckFields = [&](const qv::CMatchInput& answered, int* pFocusId) {
            std::string leftOrn = answered.m_strLeftOrn;
            followImage(answered.m_strLeftImage, m_strLeftImage, leftOrn, m_strLeftOrn);
            return CheckMatchFields(answered, leftOrn, uUses, pFocusId, nAreaNodeBytes);
        };
    }
    if (dlg.DoModal() != qv::IDOK)
        return -1;
    // These calls must run before m_strLeftImage and m_strRightImage are overwritten below,
    // because they compare the answers with the previous paths.
    followImage(dlg.m_strLeftImage, m_strLeftImage, dlg.m_strLeftOrn, m_strLeftOrn);
    followImage(dlg.m_strRightImage, m_strRightImage, dlg.m_strRightOrn, m_strRightOrn);

    m_nWinWidth = dlg.m_nTargetWidth;
    m_nWinHeight = dlg.m_nTargetHeight;
    m_dSpacingX = dlg.m_dGroundSpacing;
    m_dSpacingY = dlg.m_dGroundSpacing;
    m_dDemAccuracy = dlg.m_dDemAccuracy;
    m_strLeftImage = dlg.m_strLeftImage;
    m_strRightImage = dlg.m_strRightImage;
    m_strLeftOrn = dlg.m_strLeftOrn;
    m_strRightOrn = dlg.m_strRightOrn;
    m_strDem = dlg.m_strDem;
    m_strMatchedPoints = dlg.m_strMatchedPoints;
    m_dMatchThresh = dlg.m_dMatchThreshold;
    // Max Disparity is clamped to the dialog's limit before the cast to 32 bits.
    m_nSearchRange = static_cast<std::int32_t>(std::min<unsigned>(dlg.m_nMaxDisparity, qv::CMatchInput::kMaxDisparityLimit));
    return 1;
}

namespace {

int ShowOpenError(const std::string& strItem)
{
    // It always returns -1, so callers can return its result directly.
    qv::AfxMessageBox("Open " + strItem + " error!", qv::MB_ICONEXCLAMATION);
    return -1;
}

} // namespace

int CStereoPair::LoadPair()
{
    // 1. A DEM held from before goes; a new one is read last, when a path is
    // given, and kept only when it could be read.
    m_pDEM.reset();
    // 3. Two new photos; photos held before are freed (owned) or forgotten (borrowed).
    m_pLeftHeader = m_pRightHeader = nullptr;
    m_pLeftPhoto.Own(std::make_unique<CAerialPhoto>());
    m_pRightPhoto.Own(std::make_unique<CAerialPhoto>());
    // 4, 5.
    if (m_pLeftPhoto->LoadOrientation(m_strLeftOrn) != 1)
        return ShowOpenError("Left Orientation Parameters File");
    if (m_pRightPhoto->LoadOrientation(m_strRightOrn) != 1)
        return ShowOpenError("Right Orientation Parameters File");
    if (m_pLeftPhoto->OpenImage(m_strLeftImage) != 1)
        return ShowOpenError("Left Image");
    m_pLeftPhoto->m_strImagePath = m_strLeftImage;
    if (m_pRightPhoto->OpenImage(m_strRightImage) != 1)
        return ShowOpenError("Right Image");
    m_pRightPhoto->m_strImagePath = m_strRightImage;
    if (!m_strDem.empty()) {
        auto dem = std::make_unique<CErdasImage>();
        if (dem->Open(m_strDem) != 1)
            return ShowOpenError("DEM File");
        m_pDEM = std::move(dem);
    }
    return 1;
}

int CStereoPair::ComputeBaseline()
{
    if (!m_pLeftPhoto || !m_pRightPhoto)
        return -1;
    const CAerialPhoto& l = *m_pLeftPhoto;
    const CAerialPhoto& r = *m_pRightPhoto;
    m_dOverlap = kPairOverlap;
    m_dBaseX = r.m_dXs - l.m_dXs;
    m_dBaseY = r.m_dYs - l.m_dYs;
    m_dBaseZ = r.m_dZs - l.m_dZs;
    // The flying height above ground for a forward overlap of 60 %, taken
    // from the camera's height.
    const double b = std::sqrt(m_dBaseX * m_dBaseX + m_dBaseY * m_dBaseY);
    // The mean height is the camera height minus the flying height derived from the base. For
    // example, with base 600, focal 0.153, frame width 0.23 and overlap 0.6: 600 × 0.153 / (0.4 ×
    // 0.23) ≈ 997.8, so a camera height of 1500 gives about 502.2.
    m_dMeanHeight = l.m_dZs - b * l.m_dFocal / ((1.0 - m_dOverlap) * l.m_dFrameWidth);
    m_pLeftHeader = l.m_image.GetHeader();
    m_pRightHeader = r.m_image.GetHeader();
    return 1;
}

int CStereoPair::ComputeOverlapArea()
{
    const double dx = m_dSpacingX, dy = m_dSpacingY;
    // The negated comparisons also reject NaN spacings.
    if (!(dx > 0.0) || !(dy > 0.0) || !std::isfinite(dx) || !std::isfinite(dy) || !m_pLeftPhoto)
        return -1;
    double box[4];
    SharedAreaBox(m_dBaseX, m_dBaseY, m_dOverlap, box);
    double xmin = box[0], ymin = box[1];
    const double xmax = box[2], ymax = box[3];
    // The node counts come from the box's own extent, so the snapping below moves the area without
    // changing its size.
    const double nCols = std::trunc((xmax - xmin) / dx);
    const double nRows = std::trunc((ymax - ymin) / dy);
    // The box is shifted to ground coordinates by the left centre and truncated, then snapped onto
    // multiples of the spacing. For example, with a relative minimum of -300.4, Xs 666960.7 and dx
    // 7: 666660.3 becomes 666660, then 666659.
    xmin = std::trunc(xmin + m_pLeftPhoto->m_dXs);
    ymin = std::trunc(ymin + m_pLeftPhoto->m_dYs);
    xmin = std::trunc(xmin / dx) * dx;
    ymin = std::trunc(ymin / dy) * dy;
    const double area[4] = {xmin, ymin, xmin + nCols * dx, ymin + nRows * dy};
    // All four values are checked before any member is written, so a failure leaves the previous
    // area in place.
    for (const double v : area)
        if (!std::isfinite(v))
            return -1;
    m_dAreaXMin = area[0];
    m_dAreaYMin = area[1];
    m_dAreaXMax = area[2];
    m_dAreaYMax = area[3];
    return 1;
}

void CStereoPair::SharedAreaBox(double bx, double by, double p, double box[4])
{
    const double b = std::sqrt(bx * bx + by * by);
    // The rectangle in the base frame (origin at the left centre, x along
    // the base), its corners turned onto the ground axes.
    const double x0 = (0.5 - p) / (1.0 - p) * b, x1 = 0.5 / (1.0 - p) * b;
    const double y0 = -0.5 / (1.0 - p) * b, y1 = 0.5 / (1.0 - p) * b;
    const double theta = std::atan2(by, bx);
    const double c = std::cos(theta), s = std::sin(theta);
    double xmin = HUGE_VAL, xmax = -HUGE_VAL, ymin = HUGE_VAL, ymax = -HUGE_VAL;
    // All four corners are rotated because the axis-aligned box of a turned rectangle depends on
    // every corner.
    for (const auto& [x, y] : {std::pair{x0, y0}, std::pair{x1, y0}, std::pair{x1, y1}, std::pair{x0, y1}}) {
        const double gx = x * c - y * s, gy = x * s + y * c;
        xmin = std::min(xmin, gx), xmax = std::max(xmax, gx);
        ymin = std::min(ymin, gy), ymax = std::max(ymax, gy);
    }
    box[0] = xmin;
    box[1] = ymin;
    box[2] = xmax;
    box[3] = ymax;
}

bool CStereoPair::SharedAreaGridFits(double bx, double by, double p, double s)
{
    // A spacing that is not positive and finite counts as fitting, so that the dialog's other
    // field checks refuse it instead.
    if (!(s > 0.0) || !std::isfinite(s))
        return true;
    double box[4];
    SharedAreaBox(bx, by, p, box);
    return tinio::GridNodesFit(std::trunc((box[2] - box[0]) / s), std::trunc((box[3] - box[1]) / s),
                              tinio::kPointRecordSize);
}

int CStereoPair::UnloadPair()
{
    // The headers are cleared first, since they point into rasters that Reset may free.
    m_pLeftHeader = m_pRightHeader = nullptr;
    m_pLeftPhoto.Reset();
    m_pRightPhoto.Reset();
    m_pDEM.reset();
    return 1;
}

// ---- photo sets ----------------------------------------------------------------------

int CStereoPair::SetPhotos(CAerialPhoto* pLeft, CAerialPhoto* pRight)
{
    // A null photo is refused before anything changes, so the slots keep what they held.
    if (!pLeft || !pRight)
        return -1;
    m_pLeftHeader = m_pRightHeader = nullptr;
    m_pLeftPhoto.Borrow(pLeft);
    m_pRightPhoto.Borrow(pRight);
    // SetImagePaths always returns 1, so this call succeeds once both photos are given.
    return SetImagePaths(pLeft->m_strImagePath, pRight->m_strImagePath);
}

int CStereoPair::SetImagePaths(const std::string& strLeft, const std::string& strRight)
{
    m_strLeftImage = strLeft;
    m_strRightImage = strRight;
    m_strLeftOrn = qv::DeriveOrientationPath(strLeft);
    m_strRightOrn = qv::DeriveOrientationPath(strRight);
    return 1;
}

int CStereoPair::SetMatchedPointsPath(const std::string& strPath)
{
    m_strMatchedPoints = strPath;
    return 1;
}

void CStereoPair::ForgetBorrowedPhotos()
{
    // An owned photo keeps its raster header; only the headers of borrowed photos are cleared,
    // along with the photos themselves.
    if (!m_pLeftPhoto.IsOwned())
        m_pLeftHeader = nullptr;
    if (!m_pRightPhoto.IsOwned())
        m_pRightHeader = nullptr;
    m_pLeftPhoto.ForgetBorrowed();
    m_pRightPhoto.ForgetBorrowed();
}

int CStereoPair::InputMatchParamsFromPhotos()
{
    if (!m_pLeftPhoto || !m_pRightPhoto)
        return -1;
    // The orientation paths are derived anew from the image paths. Threshold and Max Disparity are
    // not copied back from this dialog.
    m_strLeftOrn = qv::DeriveOrientationPath(m_strLeftImage);
    m_strRightOrn = qv::DeriveOrientationPath(m_strRightImage);
    qv::CMatchInput dlg;
    dlg.m_strLeftImage = m_strLeftImage;
    dlg.m_strRightImage = m_strRightImage;
    dlg.m_strLeftOrn = m_strLeftOrn;
    dlg.m_strRightOrn = m_strRightOrn;
    dlg.m_strMatchedPoints = m_strMatchedPoints;
    dlg.m_bImagesFixed = 1;
    if (dlg.DoModal() != qv::IDOK)
        return -1;
    m_nWinWidth = dlg.m_nTargetWidth;
    m_nWinHeight = dlg.m_nTargetHeight;
    m_dSpacingX = dlg.m_dGroundSpacing;
    m_dSpacingY = dlg.m_dGroundSpacing;
    m_dDemAccuracy = dlg.m_dDemAccuracy;
    m_strDem = dlg.m_strDem;
    m_strMatchedPoints = dlg.m_strMatchedPoints;
    return 1;
}

int CStereoPair::LoadImages()
{
    if (!m_pLeftPhoto || !m_pRightPhoto)
        return -1;
    // A raster with no band pointers has not been opened yet, so only a photo whose raster is
    // missing is opened again.
    if (m_pLeftPhoto->m_image.m_ppBands == nullptr) {
        if (m_pLeftPhoto->OpenImage(m_strLeftImage) != 1)
            return ShowOpenError("Left Image");
    }
    if (m_pRightPhoto->m_image.m_ppBands == nullptr) {
        if (m_pRightPhoto->OpenImage(m_strRightImage) != 1)
            return ShowOpenError("Right Image");
    }
    return 1;
}

int CStereoPair::LoadDEM()
{
    if (m_strDem.empty())
        return -1;
    m_pDEM.reset();
    auto dem = std::make_unique<CErdasImage>();
    if (dem->Open(m_strDem) != 1)
        return ShowOpenError(m_strDem);
    // The area is clipped to where the DEM lies and the nodes take its heights.
    if (!dem->CheckMapGeometry(m_strDem))
        return -1;
    m_pDEM = std::move(dem);
    return 1;
}

int CStereoPair::ClipAreaToDEM()
{
    if (!m_pDEM)
        return -1;
    DRect rect(m_dAreaXMin, m_dAreaYMin, m_dAreaXMax, m_dAreaYMax);
    const int r = m_pDEM->ClipRectToMapExtent(&rect);
    // A negative clip result is returned with the area left unchanged.
    if (r < 0)
        return r;
    const double dx = m_dSpacingX, dy = m_dSpacingY;
    if (!(dx > 0.0) || !(dy > 0.0))
        return -1;
    // The minimum is rounded up and the maximum down, so the area stays inside the clip. For
    // example, with x0 103.2, x1 497.9 and dx 5, the area becomes 105 to 495.
    const double xmin = std::ceil(rect.m_dX0 / dx) * dx;
    const double ymin = std::ceil(rect.m_dY0 / dy) * dy;
    const double xmax = std::floor(rect.m_dX1 / dx) * dx;
    const double ymax = std::floor(rect.m_dY1 / dy) * dy;
    // When rounding leaves no full cell in either direction, the call gives -1 and keeps the old
    // area.
    if (!(xmin < xmax) || !(ymin < ymax))
        return -1;
    m_dAreaXMin = xmin;
    m_dAreaYMin = ymin;
    m_dAreaXMax = xmax;
    m_dAreaYMax = ymax;
    return r;
}

int CStereoPair::FreeImages(bool bLeft, bool bRight)
{
    if (bLeft && m_pLeftPhoto)
        m_pLeftPhoto->FreeImage();
    if (bRight && m_pRightPhoto)
        m_pRightPhoto->FreeImage();
    return 1;
}

// ---- outputs and progress --------------------------------------------------------------

std::string CStereoPair::OutputName(const std::string& strSuffix) const
{
    // The suffix replaces the extension, so the output sits beside the left image.
    return qv::CutAtLastDotInName(m_strLeftImage) + strSuffix;
}

bool CStereoPair::CheckOutputName(const std::string& strPath) const
{
    for (const std::string* in : {&m_strLeftImage, &m_strRightImage, &m_strLeftOrn, &m_strRightOrn, &m_strDem}) {
        // An empty path names no input, so it cannot clash with an output.
        if (in->empty())
            continue;
        if (qv::IsSameFile(*in, strPath)) {
            qv::AfxMessageBox("Output file " + strPath + " would replace an input file!", qv::MB_ICONEXCLAMATION);
            // The outputs held with it are not put in place either.
            if (m_pHeldFiles != nullptr)
                m_pHeldFiles->bFailed = true;
            return false;
        }
    }
    return true;
}

CStereoPair::CHeldOutputs::CHeldOutputs(CStereoPair& pair) : m_pair(pair)
{
    // Only the first holder creates the set. A nested holder has an empty m_pFiles and leaves the
    // files to the outer holder.
    if (pair.m_pHeldFiles == nullptr) {
        m_pFiles = std::make_unique<CHeldFiles>();
        pair.m_pHeldFiles = m_pFiles.get();
    }
}

CStereoPair::CHeldOutputs::~CHeldOutputs()
{
    // Only the holder that created the set detaches it from the pair.
    if (m_pFiles)
        m_pair.m_pHeldFiles = nullptr;
}

bool CStereoPair::CHeldOutputs::Commit(bool bKeep)
{
    // The flag checked is that of the set the pair holds now, which may belong to an outer holder.
    CHeldFiles* pFiles = m_pair.m_pHeldFiles;
    const bool bOk = bKeep && pFiles != nullptr && !pFiles->bFailed;
    // A holder that does not own the set only reports its result; the outer holder does the
    // placing.
    if (!m_pFiles)
        return bOk;
    // The set is detached before it is committed or aborted, so later writes go directly to their
    // real paths.
    m_pair.m_pHeldFiles = nullptr;
    if (!bOk) {
        m_pFiles->set.Abort();
        return false;
    }
    std::string strFailed;
    // Commit reports the name it could not place, and that name goes into the message.
    if (!m_pFiles->set.Commit(&strFailed)) {
        qv::AfxMessageBox("Write file " + strFailed + " error!", qv::MB_ICONEXCLAMATION);
        return false;
    }
    return true;
}

bool CStereoPair::WriteOutputFile(const std::string& strPath,
                                  const std::function<int(const std::string&)>& write) const
{
    CHeldFiles* pHeld = m_pHeldFiles;
    const std::string strWritten = pHeld != nullptr ? pHeld->set.TempFor(strPath) : strPath;
    // An empty temporary name is treated like a failed write.
    const int r = strWritten.empty() ? -1 : write(strWritten);
    if (r < 0) {
        if (pHeld != nullptr)
            pHeld->bFailed = true;
        qv::AfxMessageBox("Write file " + strPath + " error!", qv::MB_ICONEXCLAMATION);
        return false;
    }
    if (r == 0 && pHeld != nullptr)
        pHeld->set.Drop(strPath);
    return true;
}

bool CStereoPair::WriteFixedResult(const std::string& strName,
                                   const std::function<int(const std::string&)>& write) const
{
    if (!CheckOutputName(strName))
        return false;
    return WriteOutputFile(strName, write);
}

bool CStereoPair::WritePointsResult(const std::string& strName, const CTinPoints* pPoints) const
{
    // A null set has nothing to write, which counts as success.
    if (!pPoints)
        return true;
    return WriteFixedResult(strName, [&](const std::string& s) { return DumpPointSet(s, pPoints, 1); });
}

void CStereoPair::ShowProgress(const std::string& strText) const
{
    if (m_pStatusBar)
        m_pStatusBar->SetStatusText(strText);
}

bool CStereoPair::CheckDemSize() const
{
    // Without a DEM or a left photo there is nothing to compare, so the check passes.
    if (!m_pDEM || !m_pLeftPhoto)
        return true;
    const CImageSize a = m_pDEM->GetSize(), b = m_pLeftPhoto->m_image.GetSize();
    if (a.cx == b.cx && a.cy == b.cy)
        return true;
    qv::AfxMessageBox("The DEM must have the size of the left image!", qv::MB_ICONEXCLAMATION);
    return false;
}
