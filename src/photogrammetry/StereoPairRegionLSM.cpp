// Region least-squares matching: the grey values of sample pixels of a left
// region fitted to the right raster by a radiometric shift and gain and an
// affine (or column-only, or second-order) mapping about the region's
// centroid; the outline arcs of matched regions carried over; the sample
// lists of a scan polygon and of a grid; and the variants no command uses.

#include "photogrammetry/StereoPair.h"

#include "geometry/DumpFormat.h"
#include "geometry/GeomPolygon.h"
#include "numerics/Geometry.h"
#include "numerics/NumericCast.h"
#include "photogrammetry/LeastSquaresMatch.h"
#include "photogrammetry/LsmSampling.h"
#include "photogrammetry/RasterChecks.h"
#include "platform/CLocale.h"
#include "platform/Interaction.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <new>
#include <string>

// Which mapping a region match fits and how it ends.
struct CStereoPair::CRegionLsmModel {
    bool bColumnOnly = false;
    bool bSecondOrder = false;
    bool bAltDivergence = false;   // a shift itself beyond the bound diverges too

    int Params() const { return bSecondOrder ? (bColumnOnly ? 8 : 14) : (bColumnOnly ? 5 : 8); }
    // Index of the column shift and of the row shift (-1: none).
    int ColumnShift() const { return 2; }
    int RowShift() const { return bColumnOnly ? -1 : (bSecondOrder ? 8 : 5); }
    // The row shift the start moves by.
    int StartRowShift() const { return bSecondOrder ? RowShift() : 5; }
};

namespace {

constexpr int kRegionMaxIterations = 20;
constexpr int kRegionLastIteration = 19;
constexpr double kShiftConverged = 0.15;
constexpr double kShiftDiverged = 10.0;
constexpr int kMinOutlineVertices = 8;
// Samples a region match takes at most (its two arrays of doubles stay
// below about 2 GB).
constexpr std::int64_t kMaxRegionSamples = std::int64_t(1) << 27;

void TraceNumber(std::string& s, double v) { qv::AppendDumpDouble(s, v); }

// A start a region match may begin from: inside the right raster.
bool StartInside(const CErdasImage& R, const CPoint2D& p)
{
    const LanHeader& h = *R.GetHeader();
    return qv::HasRasterPixels(&R) && p.x >= 0.0 && p.x < double(h.ICOLS) && p.y >= 0.0 && p.y < double(h.IROWS);
}

// The left raster's band-0 value at (trunc(y), trunc(x)) truncated to a
// byte, 0 outside.
std::uint8_t LeftByte(const CErdasImage& L, double x, double y)
{
    const double tx = std::trunc(x), ty = std::trunc(y);
    double v = 0.0;
    if (tx >= 0.0 && ty >= 0.0 && tx < double(L.GetSize().cx) && ty < double(L.GetSize().cy))
        L.GetPixel(0, int(ty), int(tx), &v);
    return static_cast<std::uint8_t>(qv::Int64FromDouble(v) & 0xFF);
}

// The mapping's terms of an offset pair: 1, a, b and, second-order, a^2, a b, b^2.
int MappingTerms(bool bSecondOrder, double a, double b, double out[6])
{
    out[0] = 1.0;
    out[1] = a;
    out[2] = b;
    if (!bSecondOrder)
        return 3;
    out[3] = a * a;
    out[4] = a * b;
    out[5] = b * b;
    return 6;
}

} // namespace

// ---- sample lists -------------------------------------------------------------------------------

int CStereoPair::ScanPolygonToPixels(const ScanPolygon* pPolygon, std::vector<CPoint2D>* pOut)
{
    if (pOut == nullptr)
        return -1;
    pOut->clear();
    if (pPolygon == nullptr)
        return 1;
    try {
        for (int i = 0; i < pPolygon->m_nLines; ++i) {
            const ScanSpan* s = pPolygon->GetSpan(i);
            if (s == nullptr || s->m_nCount == 0)
                continue;
            if (s->m_nCount % 2 != 0 || !s->m_pXs) {
                pOut->clear();
                return -2;
            }
            const double y = std::trunc(s->m_dY);
            for (int k = 0; k + 1 < s->m_nCount; k += 2) {
                const std::int64_t x0 = qv::Int64FromDouble(s->m_pXs[k]), x1 = qv::Int64FromDouble(s->m_pXs[k + 1]);
                if (x1 - x0 > kMaxRegionSamples || std::int64_t(pOut->size()) + (x1 - x0) > kMaxRegionSamples) {
                    pOut->clear();
                    return -1;
                }
                for (std::int64_t x = x0; x < x1; ++x)
                    pOut->emplace_back(double(x), y);
            }
        }
    } catch (const std::bad_alloc&) {
        pOut->clear();
        pOut->shrink_to_fit();
        return -1;
    }
    return 1;
}

int CStereoPair::GridToPixels(int w, int h, double cx, double cy, std::vector<CPoint2D>* pOut)
{
    if (pOut == nullptr)
        return -1;
    pOut->clear();
    if (w < 1 || h < 1 || std::int64_t(w) * h > kMaxRegionSamples)
        return -1;
    try {
        pOut->reserve(std::size_t(w) * std::size_t(h));
    } catch (const std::bad_alloc&) {
        return -1;
    }
    for (int i = 0; i < h; ++i)
        for (int j = 0; j < w; ++j)
            pOut->emplace_back(j + cx - w / 2, i + cy - h / 2);
    return 1;
}

int CStereoPair::RegionSamples(const RegionPolygon& region, int nMode, std::unique_ptr<ScanPolygon>* ppScan,
                               std::vector<CPoint2D>* pOut)
{
    pOut->clear();
    CGeomPolygon* pSet = m_pLeftRegions.get();
    const bool bInSet = pSet != nullptr && pSet->m_pPolygons && region.m_nId >= 0 && region.m_nId < pSet->m_nPolygons;
    if (nMode == 1) {
        if (!bInSet)
            return 0;
        int nTotal = 0;
        CPoint2D* pVerts = nullptr;
        const int nFirst = pSet->GetPolygonVertices(region.m_nId, &nTotal, &pVerts);
        std::unique_ptr<CPoint2D[]> verts(pVerts);
        if (nFirst < 0 && nTotal > 0)
            return -1;
        if (nFirst < kMinOutlineVertices)
            return 0;
        try {
            pOut->assign(verts.get(), verts.get() + nFirst);
        } catch (const std::bad_alloc&) {
            return -1;
        }
        return 1;
    }
    if (nMode == 2) {
        std::unique_ptr<ScanPolygon> local;
        std::unique_ptr<ScanPolygon>& scan = ppScan != nullptr ? *ppScan : local;
        int rc = 1;
        if (!scan && bInSet) {
            // The region's scan polygon from the left set's scan lines.
            if (!pSet->m_pPolyScan && pSet->BuildScanIndex(false) != 1)
                rc = -1;
            if (rc == 1 && pSet->m_pPolyScan) {
                scan.reset(new (std::nothrow) ScanPolygon);
                if (!scan || CErdasImage::BuildScanPolygon(pSet->m_pPolyScan[std::size_t(region.m_nId)], scan.get()) < 0)
                    rc = -1;
            }
        }
        if (rc == 1 && scan) {
            rc = ScanPolygonToPixels(scan.get(), pOut);
            if (rc == -2)
                rc = 0;
        }
        // The scan polygon is used once.
        scan.reset();
        return rc;
    }
    if (nMode == 3) {
        const double cx = std::trunc(region.m_ptCentroid.x), cy = std::trunc(region.m_ptCentroid.y);
        const std::int64_t hw = qv::Int64FromDouble(region.m_rcExtent.m_dX1 - region.m_rcExtent.m_dX0 + 1.0) / 2;
        const std::int64_t hh = qv::Int64FromDouble(region.m_rcExtent.m_dY1 - region.m_rcExtent.m_dY0 + 1.0) / 2;
        if (hw < 0 || hh < 0)
            return 0;
        if ((2 * hw + 1) > kMaxRegionSamples || (2 * hh + 1) > kMaxRegionSamples
            || (2 * hw + 1) * (2 * hh + 1) > kMaxRegionSamples)
            return -1;
        return GridToPixels(int(2 * hw + 1), int(2 * hh + 1), cx, cy, pOut) == 1 ? 1 : -1;
    }
    return 0;
}

// ---- the match ----------------------------------------------------------------------------------

int CStereoPair::RegionShiftStatus(double cu, double cv, double tu, double tv, bool bShiftsToo)
{
    if (std::fabs(cu) < kShiftConverged && std::fabs(cv) < kShiftConverged)
        return 1;
    if (!(std::fabs(cu) <= kShiftDiverged && std::fabs(cv) <= kShiftDiverged))
        return -1;
    if (bShiftsToo && !(std::fabs(tu) <= kShiftDiverged && std::fabs(tv) <= kShiftDiverged))
        return -1;
    return 0;
}

double CStereoPair::RunRegionLsm(RegionPolygon* pRegion, CPoint2D* pStart, double* T, int nMode,
                                 std::unique_ptr<ScanPolygon>* ppScan, const CRegionLsmModel& model)
{
    if (pRegion == nullptr || pStart == nullptr || T == nullptr || !m_pLeftPhoto || !m_pRightPhoto)
        return -1.0;
    const CErdasImage& L = m_pLeftPhoto->m_image;
    const CErdasImage& R = m_pRightPhoto->m_image;
    if (!StartInside(R, *pStart))
        return -1.0;
    const double cx = std::trunc(pRegion->m_ptCentroid.x), cy = std::trunc(pRegion->m_ptCentroid.y);
    const int p = model.Params();

    std::vector<CPoint2D> samples;
    const int rcSamples = RegionSamples(*pRegion, nMode, ppScan, &samples);
    if (rcSamples < 0)
        return -1.0;
    const std::size_t n = samples.size();
    if (n < std::size_t(p))
        return 0.0;

    // Offsets and left values of the samples.
    std::vector<double> offX, offY, gL, r;
    try {
        offX.resize(n);
        offY.resize(n);
        gL.resize(n);
    } catch (const std::bad_alloc&) {
        return -1.0;
    }
    try {
        r.resize(n);
    } catch (const std::bad_alloc&) {
        return -2.0;
    }
    for (std::size_t i = 0; i < n; ++i) {
        offX[i] = std::trunc(samples[i].x) - cx;
        offY[i] = std::trunc(samples[i].y) - cy;
        gL[i] = LeftByte(L, samples[i].x, samples[i].y);
    }

    const bool bTrace = qv::TraceEnabled();
    if (bTrace)
        qv::TraceText("\nRegion ID: " + std::to_string(pRegion->m_nId) + "\n");
    const bool bByteFast = qv::IsByteRaster(&R);
    const int iu = model.ColumnShift(), iv = model.RowShift();
    const int nTerms = model.bSecondOrder ? 6 : 3;
    const int vBase = iu + nTerms;   // first coefficient of v
    double score = -1.0;
    bool bConverged = false, bDiverged = false;
    int t = 0;
    while (t < kRegionMaxIterations) {
        ++t;
        double N[qv::lsm::kMaxSmallOrder * qv::lsm::kMaxSmallOrder] = {};
        double c[qv::lsm::kMaxSmallOrder] = {};
        for (std::size_t i = 0; i < n; ++i) {
            double termsD[6];
            MappingTerms(model.bSecondOrder, offX[i], offY[i], termsD);
            double u = 0.0, v = offY[i];
            for (int k = 0; k < nTerms; ++k)
                u += T[iu + k] * termsD[k];
            if (!model.bColumnOnly) {
                v = 0.0;
                for (int k = 0; k < nTerms; ++k)
                    v += T[vBase + k] * termsD[k];
            }
            double f, gx, gy;
            qv::lsm::SampleWithGradient(R, bByteFast, pStart->y + v, pStart->x + u, &f, &gx, &gy);
            f = T[1] * f + T[0];
            gx *= T[1];
            gy *= T[1];
            r[i] = f;
            // The design's mapping columns use the transformed offsets u, v.
            double termsU[6];
            MappingTerms(model.bSecondOrder, u, v, termsU);
            double a[qv::lsm::kMaxSmallOrder];
            a[0] = 1.0;
            a[1] = f;
            for (int k = 0; k < nTerms; ++k)
                a[iu + k] = gx * termsU[k];
            if (!model.bColumnOnly)
                for (int k = 0; k < nTerms; ++k)
                    a[vBase + k] = gy * termsU[k];
            const double l = gL[i] - f;
            for (int j = 0; j < p; ++j) {
                const double aj = a[j];
                for (int k = j; k < p; ++k)
                    N[j * p + k] += aj * a[k];
                c[j] += aj * l;
            }
        }
        for (int j = 0; j < p; ++j)
            for (int k = 0; k < j; ++k)
                N[j * p + k] = N[k * p + j];
        if (bConverged) {
            score = 1.0;
            break;
        }
        if (t == kRegionLastIteration) {
            score = 0.0;
            break;
        }
        double corr[qv::lsm::kMaxSmallOrder];
        if (!qv::lsm::SolveSmallSystem(N, p, c, p, false, corr)) {
            // A region without texture: nothing can be solved.
            bDiverged = true;
            score = -1.0;
            break;
        }
        for (int j = 0; j < p; ++j)
            T[j] += corr[j];
        const double cu = corr[iu], cv = iv >= 0 ? corr[iv] : 0.0;
        if (bTrace) {
            std::string s;
            TraceNumber(s, qv::lsm::Trunc3(T[iu]));
            s += ' ';
            TraceNumber(s, qv::lsm::Trunc3(iv >= 0 ? T[iv] : T[model.StartRowShift()]));
            s += ' ';
            TraceNumber(s, score);
            s += '\n';
            qv::TraceText(s);
        }
        const int status = RegionShiftStatus(cu, cv, T[iu], iv >= 0 ? T[iv] : 0.0, model.bAltDivergence);
        if (status > 0) {
            bConverged = true;
            continue;
        }
        if (status < 0) {
            bDiverged = true;
            score = -1.0;
            break;
        }
    }
    if (bTrace)
        qv::TraceText(bDiverged ? "Diverge\n\n" : bConverged ? "Converged\n\n" : "Irregular\n\n\n");
    if (!bDiverged) {
        pStart->x += T[iu];
        // The second-order column-only mapping has no row shift.
        if (!(model.bSecondOrder && model.bColumnOnly))
            pStart->y += T[model.StartRowShift()];
        if (bTrace) {
            std::string s;
            TraceNumber(s, pStart->x);
            s += ", ";
            TraceNumber(s, pStart->y);
            s += '\n';
            qv::TraceText(s);
        }
    }
    return score;
}

double CStereoPair::MatchRegionLSM(RegionPolygon* pRegion, CPoint2D* pStart, double T[8], int nMode, bool bColumnOnly,
                                   std::unique_ptr<ScanPolygon>* ppScan, int /*nUnused*/)
{
    CRegionLsmModel model;
    model.bColumnOnly = bColumnOnly;
    return RunRegionLsm(pRegion, pStart, T, nMode, ppScan, model);
}

double CStereoPair::MatchRegionLSMAlt(RegionPolygon* pRegion, CPoint2D* pStart, double T[8], int nMode,
                                      std::unique_ptr<ScanPolygon>* ppScan, int /*nUnused*/)
{
    CRegionLsmModel model;
    model.bAltDivergence = true;
    return RunRegionLsm(pRegion, pStart, T, nMode, ppScan, model);
}

double CStereoPair::MatchRegionLSMV2(RegionPolygon* pRegion, CPoint2D* pStart, double* T, int nMode, bool bColumnOnly,
                                     std::unique_ptr<ScanPolygon>* ppScan, int /*nUnused*/)
{
    CRegionLsmModel model;
    model.bColumnOnly = bColumnOnly;
    model.bSecondOrder = true;
    return RunRegionLsm(pRegion, pStart, T, nMode, ppScan, model);
}

// ---- outline arcs -------------------------------------------------------------------------------

int CStereoPair::MarkMatchedOutlineArcs()
{
    CGeomPolygon* pSet = m_pLeftRegions.get();
    if (pSet == nullptr || !pSet->m_pPolygons)
        return 1;
    for (int p = 0; p < pSet->m_nPolygons; ++p) {
        const RegionPolygon& region = pSet->m_pPolygons[std::size_t(p)];
        if (region.m_nMatchState != 2)
            continue;
        const double ox = std::trunc(region.m_ptCentroid.x), oy = std::trunc(region.m_ptCentroid.y);
        for (const int a : region.m_arcIds) {
            const std::int64_t idx = std::int64_t(a < 0 ? -std::int64_t(a) : a) - 1;
            if (idx < 0 || idx >= std::int64_t(pSet->m_arcs.size()))
                continue;
            TopoArc& arc = pSet->m_arcs[std::size_t(idx)];
            if (arc.m_bFlag != 0)
                continue;
            DRect box;
            if (PointArrayBounds(arc.m_pts, &box) != 1)
                continue;
            arc.m_box[0] = box.m_dX0;
            arc.m_box[1] = box.m_dY0;
            arc.m_box[2] = box.m_dX1;
            arc.m_box[3] = box.m_dY1;
            const CPoint2D centre((box.m_dX0 + box.m_dX1) / 2.0, (box.m_dY0 + box.m_dY1) / 2.0);
            arc.m_ptCorner1 = centre;
            AffineWithOffset(centre.x, centre.y, &arc.m_ptCorner2, ox, oy, region.m_ptMatched.x, region.m_ptMatched.y,
                             region.m_dMatchParams + 2);
            arc.m_bFlag = a > 0 ? 2 : -2;
        }
    }
    return 1;
}

// ---- variants ---------------------------------------------------------------------------------

double CStereoPair::LSMatchWindowLogged(RegionPolygon* pRegion, CPoint2D* pStart, double p[3], std::FILE* pLog)
{
    if (pRegion == nullptr || pStart == nullptr || p == nullptr || !m_pLeftPhoto || !m_pRightPhoto
        || !m_pLeftRegions)
        return -1.0;
    const CErdasImage& L = m_pLeftPhoto->m_image;
    const CErdasImage& R = m_pRightPhoto->m_image;
    if (!StartInside(R, *pStart))
        return -1.0;
    int nTotal = 0;
    CPoint2D* pVerts = nullptr;
    const int nFirst = m_pLeftRegions->GetPolygonVertices(pRegion->m_nId, &nTotal, &pVerts);
    const std::unique_ptr<CPoint2D[]> verts(pVerts);
    if (nFirst < 3)
        return nFirst < 0 && nTotal > 0 ? -1.0 : 0.0;
    const double cx = std::trunc(pRegion->m_ptCentroid.x), cy = std::trunc(pRegion->m_ptCentroid.y);
    const std::size_t n = std::size_t(nFirst);
    std::vector<unsigned char> gL(n);
    std::vector<double> r(n);
    double S = 0.0, Q = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        gL[i] = LeftByte(L, verts[i].x, verts[i].y);
        S += gL[i];
        Q += double(gL[i]) * gL[i];
    }
    const bool bByteFast = qv::IsByteRaster(&R);
    double score = 0.0;
    bool bConverged = false, bDiverged = false;
    int t = 0;
    while (t < kRegionMaxIterations) {
        ++t;
        double N[9] = {}, c[3] = {};
        for (std::size_t i = 0; i < n; ++i) {
            const double x = pStart->x + p[0] + (std::trunc(verts[i].x) - cx);
            const double y = pStart->y + (std::trunc(verts[i].y) - cy);
            double f, gx, gy;
            qv::lsm::SampleWithGradient(R, bByteFast, y, x, &f, &gx, &gy);
            f = p[2] * f + p[1];
            gx *= p[2];
            r[i] = f;
            const double a[3] = {gx, 1.0, f};
            const double l = double(gL[i]) - f;
            for (int j = 0; j < 3; ++j) {
                for (int k = 0; k < 3; ++k)
                    N[j * 3 + k] += a[j] * a[k];
                c[j] += a[j] * l;
            }
        }
        score = CorrCoefSumsByteDouble(gL.data(), S, Q, r.data(), int(std::min<std::size_t>(n, INT_MAX)));
        if (bConverged || t == kRegionLastIteration + 1)
            break;
        double d[3];
        if (!qv::lsm::SolveSmallSystem(N, 3, c, 3, false, d)) {
            bDiverged = true;
            break;
        }
        for (int j = 0; j < 3; ++j)
            p[j] += d[j];
        if (pLog != nullptr)
            std::fputs(qv::FormatC("%f %f\n", qv::lsm::Trunc3(p[0]), score).c_str(), pLog);
        if (std::fabs(d[0]) < 0.1) {
            bConverged = true;
            continue;
        }
        if (std::fabs(p[0]) > 30.0 || std::fabs(d[0]) > 30.0) {
            bDiverged = true;
            break;
        }
    }
    if (pLog != nullptr)
        std::fputs(qv::FormatC("%s\n", bDiverged ? "Diverge" : bConverged ? "Converged" : "Irregular").c_str(), pLog);
    if (bDiverged)
        return 0.0;
    pStart->x += p[0];
    return score;
}

int CStereoPair::LSMatchRegionWindow(RegionPolygon* pRegion, CPoint2D* pPos, int w, int h, double T[8])
{
    if (pRegion == nullptr || pPos == nullptr || T == nullptr || !m_pLeftPhoto || !m_pRightPhoto || w < 1 || h < 1)
        return -1;
    int cx = 0, cy = 0;
    if (!qv::TruncToInt(pRegion->m_ptCentroid.x, &cx) || !qv::TruncToInt(pRegion->m_ptCentroid.y, &cy))
        return -1;
    const std::int64_t x0 = std::int64_t(cx) - w / 2, x1 = std::int64_t(cx) + w / 2;
    const std::int64_t y0 = std::int64_t(cy) - h / 2, y1 = std::int64_t(cy) + h / 2;
    const CImageSize sz = m_pLeftPhoto->m_image.GetSize();
    if (x0 < 0 || y0 < 0 || x1 >= sz.cx || y1 >= sz.cy)
        return -1;
    return qv::TruncToIntSaturated(MatchLeftWindowLsm(int(x0), int(x1), int(y0), int(y1), pPos, T, false));
}
