// Space intersection of the stereo pair: single pixel pairs, match pairs and
// point-set pairs turned into ground points through the two photos' rays.

#include "photogrammetry/RayIntersection.h"
#include "photogrammetry/StereoPair.h"

int CStereoPair::IntersectRays(const CPoint2D& left, const CPoint2D& right, CPoint3D* pOut) const
{
    // *pOut is written only on INTERSECT_OK, so a failed intersection leaves the caller's point as
    // it was.
    if (!m_pLeftPhoto || !m_pRightPhoto || pOut == nullptr)
        return INTERSECT_NO_INPUT;
    const double B[3] = {m_dBaseX, m_dBaseY, m_dBaseZ};
    double P[3];
    const int res = IntersectPhotoRays(*m_pLeftPhoto, left, *m_pRightPhoto, right, B, P);
    if (res != INTERSECT_OK)
        return res;
    *pOut = CPoint3D(P[0], P[1], P[2]);
    return INTERSECT_OK;
}

int CStereoPair::IntersectImagePoints(CPoint2D left, CPoint2D right, const LanHeader* pLeftHeader,
                                      const LanHeader* pRightHeader, CPoint3D* pOut) const
{
    if (pLeftHeader == nullptr || pRightHeader == nullptr)
        return INTERSECT_NO_INPUT;
    // The header's start offsets move raster-relative positions into frame positions before the
    // rays are built. The points are parameters taken by value, so the caller's own points do not
    // change.
    left.x += pLeftHeader->XSTART;
    left.y += pLeftHeader->YSTART;
    right.x += pRightHeader->XSTART;
    right.y += pRightHeader->YSTART;
    return IntersectRays(left, right, pOut);
}

int CStereoPair::IntersectMatchPair(const CMatchPair* pPair, CPoint3D* pOut) const
{
    if (pPair == nullptr || !m_pLeftPhoto || !m_pRightPhoto)
        return INTERSECT_NO_INPUT;
    return IntersectImagePoints(pPair->m_ptLeft, pPair->m_ptRight, m_pLeftPhoto->m_image.GetHeader(),
                                m_pRightPhoto->m_image.GetHeader(), pOut);
}

int CStereoPair::IntersectMatchPairs(const std::vector<CMatchPair>& pairs, std::unique_ptr<CTinPoints>* ppOut) const
{
    if (ppOut == nullptr || !m_pLeftPhoto || !m_pRightPhoto)
        return -1;
    if (!*ppOut)
        *ppOut = std::make_unique<CTinPoints>();
    CTinPoints& out = **ppOut;
    // Ids are nFirst plus the pair's index, so a pair that fails to intersect leaves a gap in the
    // ids. For example, with 10 points already held, pair 3 gets id 13.
    const int nFirst = out.GetCount();
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        const CMatchPair& m = pairs[i];
        CPoint3D P;
        if (IntersectMatchPair(&m, &P) != INTERSECT_OK)
            continue;
        const TinPoint rec{static_cast<std::int32_t>(nFirst + static_cast<std::int64_t>(i)), P.x, P.y, P.z,
                           m.m_dScore};
        // An out-of-memory result stops the loop at once, and the points added before it stay in
        // the output.
        if (out.AddPoint(&rec) == -3)
            return -3;
    }
    return 1;
}

int CStereoPair::IntersectPointSets(const CTinPoints* pLeft, const CTinPoints* pRight,
                                    std::unique_ptr<CTinPoints>* ppOut) const
{
    if (pLeft == nullptr || pRight == nullptr || ppOut == nullptr || !m_pLeftPhoto || !m_pRightPhoto)
        return -1;
    // The two sets are paired by index, so their counts must be equal.
    if (pLeft->GetCount() != pRight->GetCount())
        return -2;
    if (!*ppOut)
        *ppOut = std::make_unique<CTinPoints>();
    CTinPoints& out = **ppOut;
    const LanHeader* hl = m_pLeftPhoto->m_image.GetHeader();
    const LanHeader* hr = m_pRightPhoto->m_image.GetHeader();
    for (int i = 0; i < pLeft->GetCount(); ++i) {
        const TinPoint* a = pLeft->GetPoint(i);
        const TinPoint* b = pRight->GetPoint(i);
        // A left point with a negative id is skipped. The new point takes its id and weight from
        // the left point.
        if (a->id < 0)
            continue;
        CPoint3D P;
        if (IntersectImagePoints(CPoint2D(a->x, a->y), CPoint2D(b->x, b->y), hl, hr, &P) != INTERSECT_OK)
            continue;
        const TinPoint rec{a->id, P.x, P.y, P.z, a->w};
        if (out.AddPoint(&rec) == -3)
            return -3;
    }
    return 1;
}
