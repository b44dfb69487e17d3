// Filters that change the heights of a stored TIN in place (the slope filter
// against spikes and pits, distance-weighted smoothing), and the per-vertex
// slopes with their histogram and threshold.
#include "tin/TIN.h"

#include "numerics/Geometry.h"

#include <algorithm>
#include <cmath>
#include <new>

int CTin::HighestCorner(int tri) const
{
    const CTinTriangle* t = GetTriangle(tri);
    if (!t)
        return -1;
    int best = 0;
    for (int k = 1; k < 3; ++k)
        if (m_pVertices[std::size_t(t->m_nVertex[k])].z > m_pVertices[std::size_t(t->m_nVertex[best])].z)
            best = k;
    return best;
}

int CTin::LowestCorner(int tri) const
{
    const CTinTriangle* t = GetTriangle(tri);
    if (!t)
        return -1;
    int best = 0;
    for (int k = 1; k < 3; ++k)
        if (m_pVertices[std::size_t(t->m_nVertex[k])].z < m_pVertices[std::size_t(t->m_nVertex[best])].z)
            best = k;
    return best;
}

double CTin::SpikeReplacementZ(int vertex, double cosLimit) const
{
    const CTinVertex* v = GetVertex(vertex);
    if (!v || v->m_triangles.empty())
        return kNoHeight;
    const int m = v->m_triangles.size();
    double normalZ = 0.0, heights = 0.0;
    for (std::int32_t t : v->m_triangles) {
        const CTinTriangle& tri = m_pTriangles[std::size_t(t)];
        normalZ += tri.m_dNormal[2];
        for (std::int32_t u : tri.m_nVertex)
            heights += m_pVertices[std::size_t(u)].z;
    }
    if (normalZ / m > cosLimit)
        return kNoHeight;
    // The other two corners of each triangle: a neighbour shared by two
    // triangles counts twice.
    return (heights - m * v->z) / (2.0 * m);
}

int CTin::SlopeFilter(double maxSlopeDeg, double minStep)
{
    const double cosLimit = std::cos(maxSlopeDeg * 3.141592653589793 / 180.0);
    int changed = 0;
    for (int pass = 0; pass < 2; ++pass) {
        const bool spikes = pass == 0;
        for (std::int32_t t = 0; t < std::int32_t(m_pTriangles.size()); ++t) {
            const CTinTriangle& tri = m_pTriangles[std::size_t(t)];
            // Judged by the current normal, which earlier changes may have
            // updated.
            if (!(tri.m_dNormal[2] <= cosLimit))
                continue;
            const int a = spikes ? HighestCorner(t) : LowestCorner(t);
            const std::int32_t va = tri.m_nVertex[a];
            const double za = m_pVertices[std::size_t(va)].z;
            const double zb = m_pVertices[std::size_t(tri.m_nVertex[(a + 1) % 3])].z;
            const double zc = m_pVertices[std::size_t(tri.m_nVertex[(a + 2) % 3])].z;
            const bool step = spikes ? (za - zb >= minStep && za - zc >= minStep) : (zb - za >= minStep && zc - za >= minStep);
            if (!step)
                continue;
            const double h = SpikeReplacementZ(va, cosLimit);
            if (h == kNoHeight)
                continue;
            m_pVertices[std::size_t(va)].z = h;
            CalcVertexTriangleNormals(va);
            NormalizeVertexTriangleNormals(va);
            ++changed;
        }
    }
    return changed;
}

int CTin::SmoothTin()
{
    std::vector<double> heights;
    try {
        heights.resize(m_pVertices.size());
    } catch (const std::bad_alloc&) {
        return -1;
    }
    for (std::size_t i = 0; i < m_pVertices.size(); ++i) {
        const CTinVertex& v = m_pVertices[i];
        double sum = 0.0, weight = 0.0;
        for (std::int32_t t : v.m_triangles) {
            for (std::int32_t j : m_pTriangles[std::size_t(t)].m_nVertex) {
                // Neighbours are told apart by vertex, not by id: ids need not
                // be unique.
                if (std::size_t(j) == i)
                    continue;
                const CTinVertex& u = m_pVertices[std::size_t(j)];
                const double dx = u.x - v.x, dy = u.y - v.y, dz = u.z - v.z;
                const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
                if (d != 0.0) {
                    sum += u.z / d;
                    weight += 1.0 / d;
                }
            }
        }
        heights[i] = weight != 0.0 ? (sum / weight + v.z) / 2.0 : v.z;
    }
    for (std::size_t i = 0; i < m_pVertices.size(); ++i)
        m_pVertices[i].z = heights[i];
    // Later interpolation and slope passes must see the new planes.
    if (!m_pTriangles.empty()) {
        CalcTriangleNormals();
        NormalizeTriangleNormals();
    }
    return 1;
}

int CTin::CalcPointSlopes()
{
    if (m_pNeighbours.empty() && BuildVertexNeighbours() < 0)
        return -1;
    try {
        m_pSlopes.resize(m_pVertices.size());
    } catch (const std::bad_alloc&) {
        return -1;
    }
    for (std::size_t i = 0; i < m_pVertices.size(); ++i) {
        const CTinVertex& v = m_pVertices[i];
        double slope = 0.0;
        if (i < m_pNeighbours.size()) {
            for (std::int32_t j : m_pNeighbours[i]) {
                const CTinVertex& u = m_pVertices[std::size_t(j)];
                const double dxy = Distance2D(v.x, v.y, u.x, u.y);
                if (dxy != 0.0)
                    slope = std::max(slope, std::fabs(v.z - u.z) / dxy);
            }
        }
        m_pSlopes[i] = slope;
    }
    return 1;
}

int CTin::SlopeHistogram(double bin, int* nBins, double** centres, int** counts)
{
    if (m_pSlopes.empty() || m_pSlopes.size() != m_pVertices.size())
        return -1;
    return HistogramDoubles(m_nPoints, m_pSlopes.data(), bin, nBins, centres, counts, nullptr, nullptr);
}

int CTin::SlopeThreshold(double bin, double fraction, double* threshold)
{
    // Fewer than 20 vertices: 5 % of them is less than one vertex.
    if (!threshold || m_nPoints < 20 || m_pSlopes.size() != std::size_t(m_nPoints) || !(bin > 0.0))
        return -1;
    // The histogram's range: the slopes' own, NaN taking no part.
    double lo = 0.0, hi = 0.0;
    std::vector<double> valid;
    try {
        valid.reserve(m_pSlopes.size());
    } catch (const std::bad_alloc&) {
        return -1;
    }
    for (double s : m_pSlopes) {
        if (std::isnan(s))
            continue;
        if (valid.empty())
            lo = hi = s;
        lo = std::min(lo, s);
        hi = std::max(hi, s);
        valid.push_back(s);
    }
    const double span = (hi - lo) / bin;
    if (valid.empty() || !std::isfinite(span) || !std::isfinite(lo))
        return -1;
    if (span + 1.0 <= double(m_nPoints)) {
        // A histogram no larger than the TIN: walk it.
        int nb = 0;
        double* centres = nullptr;
        int* counts = nullptr;
        double lo2 = lo, hi2 = hi;
        const int r = HistogramDoubles(m_nPoints, m_pSlopes.data(), bin, &nb, &centres, &counts, &lo2, &hi2);
        if (r == 1)
            HistogramPercentile(m_nPoints, nb, centres, counts, fraction, threshold);
        delete[] centres;
        delete[] counts;
        return r == 1 ? 1 : -1;
    }
    // A far finer histogram than vertices (a millimetre step between two
    // points makes one steep slope): the walk from the top stops in the bin
    // of the target-th largest slope, found here by selection; a walk that
    // runs out of slopes stops at the bottom bin.
    // Bin numbers may pass the range of an int here: they stay doubles.
    const long long target = static_cast<long long>(m_nPoints * fraction);
    if (target <= 0) {
        *threshold = std::trunc(span) * bin + lo;
        return 1;
    }
    if (target > static_cast<long long>(valid.size())) {
        *threshold = lo;
        return 1;
    }
    const auto nth = valid.begin() + (target - 1);
    std::nth_element(valid.begin(), nth, valid.end(), [](double a, double b) { return a > b; });
    *threshold = std::trunc((*nth - lo) / bin) * bin + lo;
    return 1;
}
