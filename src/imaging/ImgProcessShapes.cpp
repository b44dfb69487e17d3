// CImgProcess: shape analysis of region outlines. An outline is split into
// straight segments, straightened onto them, and classified by its parallel
// pairs of sides and its right angles between consecutive sides.

#include "imaging/ImgProcess.h"

#include "classification/ClassDefinition.h"
#include "geometry/Curve.h"
#include "platform/AtomicReplace.h"
#include "platform/CLocale.h"
#include "platform/Interaction.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace {

// Lends a vertex array to a CCurve for its segment tools and takes it back.
class CBorrowedOutline {
public:
    // Points the curve at the caller's array while this object lives; the destructor clears both
    // members, so the curve is left holding no pointer into an array it does not own.
    CBorrowedOutline(CCurve& curve, int n, CPoint2D* pVerts) : m_curve(curve)
    {
        m_curve.m_nPts = n;
        m_curve.m_pPts = pVerts;
    }
    ~CBorrowedOutline()
    {
        m_curve.m_pPts = nullptr;
        m_curve.m_nPts = 0;
    }
    CBorrowedOutline(const CBorrowedOutline&) = delete;
    CBorrowedOutline& operator=(const CBorrowedOutline&) = delete;

private:
    CCurve& m_curve;
};

// Moves every segment's run of vertices onto the segment's line.
void StraightenSegments(CCurve& curve, const std::vector<LineSegRecord>& segs)
{
    for (const LineSegRecord& seg : segs) {
        CPoint2D* pRun = nullptr;
        bool bCopied = false;
        // A segment whose run cannot be fetched stays unstraightened.
        if (curve.GetClosedRun(&seg, &pRun, &bCopied) != 1)
            continue;
        double line[3] = {seg.line[0], seg.line[1], seg.line[2]};
        // m_pCoef points at this local copy only for the projection and is cleared after, so no
        // pointer into this stack frame outlives the loop step.
        curve.m_pCoef = line;
        curve.ProjectToLine(seg.nPts, pRun);
        curve.m_pCoef = nullptr;
        // A copied run is projected in the copy, written back into the outline, then freed;
        // otherwise the projection already worked in the outline itself.
        if (bCopied) {
            curve.PutClosedRun(&seg, pRun);
            delete[] pRun;
        }
    }
}

} // namespace

// Moves pVerts in place onto the found segments before classifying; a null pSegs or a failed
// extraction gives SHAPE_UNCLASSIFIED.
int CImgProcess::SegmentOutline(int n, CPoint2D* pVerts, double tol, std::vector<LineSegRecord>* pSegs,
                                const double* pExtent)
{
    if (pSegs == nullptr)
        return SHAPE_UNCLASSIFIED;
    CCurve curve;
    CBorrowedOutline lend(curve, n, pVerts);
    if (curve.ExtractLineSegments(n, pVerts, pSegs, tol) != 1)
        return SHAPE_UNCLASSIFIED;
    StraightenSegments(curve, *pSegs);
    return ClassifyOutline(n, pVerts, pSegs, pExtent);
}

// Straightens pVerts when extraction succeeds and returns 1 either way.
int CImgProcess::SegmentOutlineOnly(int n, CPoint2D* pVerts, double tol)
{
    std::vector<LineSegRecord> segs;
    CCurve curve;
    CBorrowedOutline lend(curve, n, pVerts);
    if (curve.ExtractLineSegments(n, pVerts, &segs, tol) == 1)
        StraightenSegments(curve, segs);
    return 1;
}

int CImgProcess::ClassifyOutline(int n, const CPoint2D* pVerts, const std::vector<LineSegRecord>* pSegs,
                                 const double* pExtent) const
{
    if (pVerts == nullptr || pSegs == nullptr || n < 1)
        return SHAPE_UNCLASSIFIED;
    const std::vector<LineSegRecord>& segs = *pSegs;
    const int m = static_cast<int>(segs.size());
    // Fewer than two segments cannot make a pair of sides.
    if (m < 2)
        return SHAPE_UNCLASSIFIED;

    // The curve's segment tools only read the outline here.
    CCurve curve;
    CBorrowedOutline lend(curve, n, const_cast<CPoint2D*>(pVerts));

    const double pi = std::numbers::pi;
    std::vector<double> angle(std::size_t(m), 0.0);
    std::vector<double> length(std::size_t(m), 0.0);
    std::vector<char> onBorder(std::size_t(m), 0);
    double total = 0.0;
    for (int k = 0; k < m; ++k) {
        const LineSegRecord& s = segs[std::size_t(k)];
        // Folds each segment's direction into [-pi/2, pi/2], since a line has no sense of
        // direction: an angle of 3pi/4 becomes -pi/4.
        double a = std::atan2(-s.line[0], s.line[1]);
        if (a > pi / 2)
            a -= pi;
        else if (a < -pi / 2)
            a += pi;
        angle[std::size_t(k)] = a;
        length[std::size_t(k)] = curve.SegmentLength(&s);
        total += length[std::size_t(k)];
        // pExtent is {x0, y0, x1, y1}; a segment whose first and last vertex (the index wrapping
        // past the end) share an x on the left or right edge, or a y on the top or bottom edge, is
        // marked as border and left out of every pair below.
        if (pExtent != nullptr && s.nPts >= 1 && s.start >= 0 && s.start < n) {
            const CPoint2D& p = pVerts[s.start];
            const CPoint2D& q = pVerts[(s.start + s.nPts - 1) % n];
            const bool vertical = p.x == q.x && (p.x == pExtent[0] || p.x == pExtent[2]);
            const bool horizontal = p.y == q.y && (p.y == pExtent[1] || p.y == pExtent[3]);
            onBorder[std::size_t(k)] = vertical || horizontal;
        }
    }

    int nParallel = 0;
    int nRight = 0;
    double parallelSum = 0.0;
    for (int i = 0; i < m; ++i) {
        if (onBorder[std::size_t(i)])
            continue;
        for (int j = i + 1; j < m; ++j) {
            if (onBorder[std::size_t(j)])
                continue;
            // The angle between two lines folded into [0, pi/2]: directions of 80 and -80 degrees
            // differ by 160, counted as 20.
            double d = std::abs(angle[std::size_t(i)] - angle[std::size_t(j)]);
            if (d > pi / 2)
                d = pi - d;
            if (d < m_dParallelTol) {
                const double s = std::min(length[std::size_t(i)], length[std::size_t(j)]);
                const double dist = curve.SegmentDistance(&segs[std::size_t(i)], &segs[std::size_t(j)]);
                // Counts only when the shorter side exceeds 30 and the distance exceeds half of
                // it: lengths 40 and 100 at distance 25 give 25 / 40 = 0.625, adding 25 to
                // parallelSum.
                if (s > 30.0 && dist / s > 0.5) {
                    parallelSum += dist;
                    ++nParallel;
                }
            } else if (pi / 2 - d < m_dPerpTol && (j == i + 1 || (i == 0 && j == m - 1))) {
                ++nRight;
            }
        }
    }
    // For a total length of 400 and a parallelSum of 120 the ratio 0.3 passes; four or more right
    // angles then make the outline rectangular.
    if (nParallel >= 1 && total > 0.0 && parallelSum / total > 0.25)
        return nRight >= 4 ? SHAPE_RECTANGULAR : SHAPE_PARALLEL;
    return SHAPE_UNCLASSIFIED;
}

// Appends to m_shapes, which is not cleared here, each region that is not the background, lies
// within g_classDef1's area, length and width ranges and classifies as a regular shape; then
// measures m_shapes and writes them to strVecName, -2 when that write fails.
int CImgProcess::AnalyzeShapes(CGeomPolygon* pRegions, const std::string& strVecName)
{
    if (pRegions == nullptr)
        return -1;
    const DRect& all = pRegions->m_rcExtent;
    const double extent[4] = {all.m_dX0, all.m_dY0, all.m_dX1, all.m_dY1};
    const double cell = pRegions->m_dCellSize;
    for (int i = 0; i < pRegions->m_nPolygons && pRegions->m_pPolygons; ++i) {
        RegionPolygon& region = pRegions->m_pPolygons[std::size_t(i)];
        const DRect& rc = region.m_rcExtent;
        // The background spans the whole width and touches the top or the bottom.
        if (rc.m_dX0 == all.m_dX0 && rc.m_dX1 == all.m_dX1 && (rc.m_dY0 == all.m_dY0 || rc.m_dY1 == all.m_dY1))
            continue;
        // A region without vertices keeps length and width 0.
        double across = 0.0;
        double along = 0.0;
        RectSide sides[4];
        pRegions->GetOrientedRect(i, &across, &along, sides);
        const double width = across * cell;
        const double length = along * cell;
        if (!g_classDef1.Holds(CClassDefinition::RANGE_AREA, region.m_dArea)
            || !g_classDef1.Holds(CClassDefinition::RANGE_LENGTH, length)
            || !g_classDef1.Holds(CClassDefinition::RANGE_WIDTH, width))
            continue;
        CPoint2D* pVerts = nullptr;
        int nTotal = 0;
        // pVerts belongs to this loop: it is deleted on each skip below and handed to the kept
        // shape otherwise.
        const int n = pRegions->GetPolygonVertices(i, &nTotal, &pVerts);
        if (n <= 0) {
            delete[] pVerts;
            continue;
        }
        // The class and the segments are stored on the region even when the region is then
        // skipped.
        region.m_nClass = SegmentOutline(n, pVerts, 1.0, &region.m_segments, extent);
        if (!IsRegularShapeClass(region.m_nClass)) {
            delete[] pVerts;
            continue;
        }
        // The copy takes over the vertex array, so pVerts is not deleted on this path.
        RegionPolygon shape(region);
        shape.m_nVertices = n;
        shape.m_pVertices = pVerts;
        m_shapes.push_back(std::move(shape));
        if (qv::TraceEnabled())
            qv::TraceText(std::to_string(i) + "\n");
    }
    pRegions->ComputeShapeMeasuresFor(&m_shapes);
    return pRegions->WriteVecPolygons(strVecName, m_shapes) < 0 ? -2 : 1;
}

// Appends one ring per kept shape: its class, then x and y of each vertex in order; a shape
// without a vertex array gives a ring of the class alone.
int CImgProcess::GetShapeRings(std::vector<std::vector<double>>* pOut) const
{
    if (pOut == nullptr)
        return -1;
    for (const RegionPolygon& shape : m_shapes) {
        std::vector<double> ring;
        const int n = shape.m_pVertices ? std::max(shape.m_nVertices, 0) : 0;
        ring.reserve(1 + 2 * std::size_t(n));
        ring.push_back(double(shape.m_nClass));
        for (int k = 0; k < n; ++k) {
            ring.push_back(shape.m_pVertices[k].x);
            ring.push_back(shape.m_pVertices[k].y);
        }
        pOut->push_back(std::move(ring));
    }
    return 1;
}

int CImgProcess::WriteShapeStream(std::FILE* pFile) const
{
    if (pFile == nullptr)
        return -1;
    for (const RegionPolygon& shape : m_shapes) {
        // Each shape is an "id key" line followed by one "x, y" line per vertex; the first short
        // write stops the output with -1.
        std::string text = qv::FormatC("%d %d\n", shape.m_nId, static_cast<int>(shape.m_dwKey));
        const int n = shape.m_pVertices ? std::max(shape.m_nVertices, 0) : 0;
        for (int k = 0; k < n; ++k)
            text += qv::FormatC("%f, %f\n", shape.m_pVertices[k].x, shape.m_pVertices[k].y);
        if (std::fwrite(text.data(), 1, text.size(), pFile) != text.size())
            return -1;
    }
    return 1;
}

int CImgProcess::WriteShapes(const std::string& strPath) const
{
    // The target is replaced only by Commit; any failure aborts, leaving an earlier file at
    // strPath as it was, and shows the error in a message box.
    qv::CAtomicReplace file(strPath);
    std::FILE* pFile = file.Create() ? file.Stream() : nullptr;
    if (pFile == nullptr || WriteShapeStream(pFile) != 1 || !file.Commit()) {
        file.Abort();
        qv::AfxMessageBox("Write file " + strPath + " error!", qv::MB_ICONEXCLAMATION);
        return -1;
    }
    return 1;
}
