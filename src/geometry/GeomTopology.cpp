// Region topology of a labelled raster: regions and nodes row by row, then
// arcs by walking the boundaries from node to node.

#include "geometry/GeomPolygon.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "erdasimg/PixelConvert.h"
#include "numerics/NumericCast.h"

namespace {

// Steps of the four directions: 0 up, 1 right, 2 down, 3 left.
constexpr int kDRow[4] = {-1, 0, 1, 0};
constexpr int kDCol[4] = {0, 1, 0, -1};

bool TestBit(const std::vector<std::uint64_t>& bits, std::int64_t i)
{
    return (bits[static_cast<std::size_t>(i >> 6)] >> (i & 63)) & 1u;
}

void SetBit(std::vector<std::uint64_t>& bits, std::int64_t i)
{
    bits[static_cast<std::size_t>(i >> 6)] |= std::uint64_t{1} << (i & 63);
}

} // namespace

std::size_t CGeomPolygon::PixelValuesHash::operator()(const std::vector<std::int64_t>& v) const noexcept
{
    std::uint64_t h = 0x9E3779B97F4A7C15ull ^ v.size();
    for (std::int64_t x : v) {
        std::uint64_t k = static_cast<std::uint64_t>(x) * 0xBF58476D1CE4E5B9ull;
        k ^= k >> 31;
        h = (h ^ k) * 0x94D049BB133111EBull;
        h ^= h >> 29;
    }
    return static_cast<std::size_t>(h);
}

RegionPolygon& RegionPolygon::operator=(const RegionPolygon& o)
{
    if (this == &o)
        return *this;
    m_nId = o.m_nId;
    m_dwKey = o.m_dwKey;
    m_nClass = o.m_nClass;
    m_nVertices = o.m_nVertices;
    m_dArea = o.m_dArea;
    m_dPerimeter = o.m_dPerimeter;
    m_ptCentroid = o.m_ptCentroid;
    m_pVertices = o.m_pVertices;
    m_rcExtent = o.m_rcExtent;
    m_nMatchState = o.m_nMatchState;
    std::copy(std::begin(o.m_dMatchParams), std::end(o.m_dMatchParams), std::begin(m_dMatchParams));
    return *this;
}

CGeomPolygon::CGeomPolygon() = default;

CGeomPolygon::CGeomPolygon(CErdasImage* image) : m_pImage(image), m_pHeader(image ? image->GetHeader() : nullptr) {}

CGeomPolygon::~CGeomPolygon() = default;

int CGeomPolygon::Columns() const { return m_pHeader ? m_pHeader->ICOLS : 0; }
int CGeomPolygon::Rows() const { return m_pHeader ? m_pHeader->IROWS : 0; }
int CGeomPolygon::Bands() const { return m_pHeader ? m_pHeader->NBANDS : 0; }

std::int64_t CGeomPolygon::CornerKey(std::int64_t row, std::int64_t col) const
{
    return (static_cast<std::int64_t>(Columns()) + 1) * row + col;
}

bool CGeomPolygon::ReadPixelValues(int row, int col, std::int64_t* out) const
{
    if (!m_pImage || row < 0 || col < 0 || row >= Rows() || col >= Columns())
        return false;
    const int nb = Bands();
    if (nb < 1)
        return false;
    for (int b = 0; b < nb; ++b) {
        double v = 0.0;
        if (!m_pImage->GetPixel(b, row, col, &v))
            return false;
        out[b] = qv::Int64FromDouble(v);
    }
    return true;
}

std::uint32_t CGeomPolygon::PackKey(const std::int64_t* values) const
{
    auto trunc32 = [](std::int64_t v) {
        return static_cast<std::uint32_t>(static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT_MIN, INT_MAX)));
    };
    std::uint32_t key = trunc32(values[0]);
    for (int b = 1; b < Bands(); ++b)
        key = key * 256u + trunc32(values[b]);
    return key;
}

int CGeomPolygon::RegisterValues(const std::int64_t* values, int row, int col)
{
    const int nb = Bands();
    m_scratch.assign(values, values + nb);
    auto it = m_mapRegions.find(m_scratch);
    if (it != m_mapRegions.end())
        return it->second.id;
    RegionInfo info;
    info.id = ++m_nLastRegionId;
    info.x = col;
    info.y = row;
    info.key = PackKey(values);
    m_mapRegions.emplace(m_scratch, info);
    m_regionKeys.push_back(info.key);
    return info.id;
}

std::uint32_t CGeomPolygon::GetRegionKey(int row, int col) const
{
    m_scratch.resize(static_cast<std::size_t>(std::max(Bands(), 1)));
    return ReadPixelValues(row, col, m_scratch.data()) ? PackKey(m_scratch.data()) : kOutsideKey;
}

int CGeomPolygon::GetRowKeys(int row, std::uint32_t* out) const
{
    for (int c = 0; c < Columns(); ++c)
        out[c] = GetRegionKey(row, c);
    return 1;
}

int CGeomPolygon::GetPixelBands(int row, int col, int* out) const
{
    const int n = std::min(3, Bands());
    m_scratch.resize(static_cast<std::size_t>(std::max(Bands(), 1)));
    const bool inside = ReadPixelValues(row, col, m_scratch.data());
    for (int b = 0; b < n; ++b)
        out[b] = inside ? static_cast<int>(std::clamp<std::int64_t>(m_scratch[std::size_t(b)], INT_MIN, INT_MAX)) : -1;
    return 1;
}

bool CGeomPolygon::IsSameRegion(int row1, int col1, int row2, int col2) const
{
    const std::size_t nb = static_cast<std::size_t>(std::max(Bands(), 1));
    m_scratch.resize(2 * nb);
    const bool in1 = ReadPixelValues(row1, col1, m_scratch.data());
    const bool in2 = ReadPixelValues(row2, col2, m_scratch.data() + nb);
    if (in1 != in2)
        return false;
    return !in1 || std::equal(m_scratch.begin(), m_scratch.begin() + static_cast<std::ptrdiff_t>(nb),
                              m_scratch.begin() + static_cast<std::ptrdiff_t>(nb));
}

bool CGeomPolygon::RegisterRegion(int row, int col)
{
    std::vector<std::int64_t> values(static_cast<std::size_t>(std::max(Bands(), 1)));
    if (!ReadPixelValues(row, col, values.data()))
        return false;
    const int before = m_nLastRegionId;
    RegisterValues(values.data(), row, col);
    return m_nLastRegionId != before;
}

void CGeomPolygon::ResetTopology()
{
    m_mapRegions.clear();
    m_mapNodes.clear();
    m_nodes.clear();
    m_arcs.clear();
    m_nPolygons = 0;
    m_pPolygons.reset();
    m_pPolyScan.reset();
    m_pRowScan.reset();
    m_nRowScanCount = 0;
    m_nLastRegionId = -1;
    m_nLastArcId = 0;
    m_regionKeys.clear();
    m_nodeBits.clear();
    m_islandCandidates.clear();
}

int CGeomPolygon::BuildTopology()
{
    ResetTopology();
    if (!m_pImage)
        return -1;
    if (FindNodes() < 0)
        return -1;
    const int rc = TraceArcs();
    m_islandCandidates.clear();
    m_islandCandidates.shrink_to_fit();
    if (rc < 0)
        return -1;
    BuildPolygons();
    return 1;
}

int CGeomPolygon::FindNodes()
{
    if (!m_pImage)
        return -1;
    const int W = Columns(), H = Rows(), nb = Bands();
    // An image without pixels (a failed read) has no regions.
    if (W < 1 || H < 1 || nb < 1 || m_pImage->GetBands() == nullptr)
        return 1;
    const std::size_t nW = static_cast<std::size_t>(W), nB = static_cast<std::size_t>(nb);
    // Pixel values of the previous and the current row, and their region
    // ids with the outside (-1) at both ends.
    std::vector<std::int64_t> prevVals(nW * nB), curVals(nW * nB);
    std::vector<int> prevIds(nW + 2, -1), curIds(nW + 2, -1);
    std::vector<unsigned char*> rowPtr(nB);
    bool prevInside = false;
    const int pack = m_pImage->GetPackType();
    const std::size_t bpp = static_cast<std::size_t>(m_pImage->GetBytesPerPixel());

    for (int r = 0; r <= H; ++r) {
        bool curInside = r < H;
        for (int b = 0; b < nb && curInside; ++b)
            curInside = m_pImage->GetRowPtr(r, b, &rowPtr[std::size_t(b)]) == 1 && rowPtr[std::size_t(b)] != nullptr;
        if (curInside) {
            for (std::size_t b = 0; b < nB; ++b) {
                const unsigned char* p = rowPtr[b];
                for (std::size_t c = 0; c < nW; ++c, p += bpp)
                    curVals[c * nB + b] = qv::Int64FromDouble(qv::LoadPixel(p, pack));
            }
            for (std::size_t c = 0; c < nW; ++c) {
                const std::int64_t* v = &curVals[c * nB];
                int id;
                if (c > 0 && std::equal(v, v + nB, v - nB))
                    id = curIds[c];
                else if (prevInside && std::equal(v, v + nB, &prevVals[c * nB]))
                    id = prevIds[c + 1];
                else
                    id = RegisterValues(v, r, static_cast<int>(c));
                curIds[c + 1] = id;
            }
        } else {
            std::fill(curIds.begin(), curIds.end(), -1);
        }

        for (int c = 0; c <= W; ++c) {
            const int UL = prevIds[std::size_t(c)], UR = prevIds[std::size_t(c) + 1];
            const int LR = curIds[std::size_t(c) + 1], LL = curIds[std::size_t(c)];
            const bool d0 = UL != UR, d1 = UR != LR, d2 = LR != LL, d3 = LL != UL;
            const int count = d0 + d1 + d2 + d3;
            if (count >= 3) {
                TopoNode node(c, r);
                const bool differ[4] = {d0, d1, d2, d3};
                const int ids[4] = {UL, UR, LR, LL};
                for (int s = 0; s < 4; ++s) {
                    node.arc[s] = differ[s] ? -2 : -1;
                    node.region[s] = ids[s];
                    node.key[s] = ids[s] < 0 ? kOutsideKey : m_regionKeys[std::size_t(ids[s])];
                }
                m_nodes.push_back(node);
            } else if (count == 2 && d1 && d2) {
                // The top-left corner of a ring that may meet no node.
                m_islandCandidates.push_back({CornerKey(r, c), UL, LR});
            }
        }
        std::swap(prevVals, curVals);
        std::swap(prevIds, curIds);
        prevInside = curInside;
    }
    return 1;
}

bool CGeomPolygon::IsSamePixel(const int* bands, int row, int col) const
{
    if (bands == nullptr)
        return false;
    int values[3];
    GetPixelBands(row, col, values);
    const int n = std::min(3, Bands());
    return std::equal(values, values + std::max(n, 0), bands);
}

int CGeomPolygon::RegionIdAt(int row, int col) const
{
    std::vector<std::int64_t> values(static_cast<std::size_t>(std::max(Bands(), 1)));
    if (!ReadPixelValues(row, col, values.data()))
        return -1;
    values.resize(static_cast<std::size_t>(Bands()));
    const auto it = m_mapRegions.find(values);
    return it == m_mapRegions.end() ? -1 : it->second.id;
}

void CGeomPolygon::AppendCornerNode(int row, int col, const int arcs[4])
{
    TopoNode node(col, row);
    // Upper-left, upper-right, lower-right, lower-left.
    const int pr[4] = {row - 1, row - 1, row, row};
    const int pc[4] = {col - 1, col, col, col - 1};
    for (int s = 0; s < 4; ++s) {
        const int id = RegionIdAt(pr[s], pc[s]);
        node.arc[s] = arcs[s];
        node.region[s] = id;
        node.key[s] = id < 0 ? kOutsideKey : m_regionKeys[std::size_t(id)];
    }
    m_nodes.push_back(node);
}

bool CGeomPolygon::IsNodeCorner(int row, int col, TopoNode* node) const
{
    // Side s separates pixels s and (s + 1) mod 4 of upper-left,
    // upper-right, lower-right, lower-left.
    const int pr[4] = {row - 1, row - 1, row, row};
    const int pc[4] = {col - 1, col, col, col - 1};
    int differ = 0;
    for (int s = 0; s < 4; ++s) {
        const int t = (s + 1) % 4;
        if (IsSameRegion(pr[s], pc[s], pr[t], pc[t])) {
            if (node)
                node->arc[s] = -1;
        } else {
            ++differ;
        }
    }
    return differ > 2;
}

int CGeomPolygon::FindBorderColumnNode(int row, int col)
{
    const int W = Columns();
    if (row <= 0 || row >= Rows() || (col != 0 && col != W) || W < 1)
        return -1;
    const int pc = col == 0 ? 0 : W - 1;
    if (IsSameRegion(row - 1, pc, row, pc))
        return 0;
    int arcs[4] = {-2, -2, -2, -2};
    arcs[col == 0 ? 3 : 1] = -1;   // the outside on both sides
    AppendCornerNode(row, col, arcs);
    return 1;
}

int CGeomPolygon::FindBorderRowNodes(int row)
{
    const int W = Columns(), H = Rows();
    if ((row != 0 && row != H) || W < 1 || H < 1)
        return -1;
    const bool top = row == 0;
    const int pr = top ? 0 : H - 1;
    if (top) {
        RegisterRegion(0, 0);
        // The image's top-left corner starts the border ring when no node
        // lies on it.
        m_islandCandidates.push_back({CornerKey(0, 0), -1, RegionIdAt(0, 0)});
    }
    int lastChange = 0;
    for (int c = 1; c < W; ++c) {
        if (IsSameRegion(pr, lastChange, pr, c))
            continue;
        lastChange = c;
        if (top)
            RegisterRegion(0, c);
        int arcs[4] = {-2, -2, -2, -2};
        arcs[top ? 0 : 2] = -1;
        AppendCornerNode(row, c, arcs);
    }
    return 1;
}

int CGeomPolygon::FindRowNodes(int row)
{
    const int W = Columns();
    if (row <= 0 || row >= Rows() || W < 1)
        return -1;
    RegisterRegion(row, 0);
    FindBorderColumnNode(row, 0);
    for (int c = 1; c < W; ++c) {
        if (!IsSameRegion(row, c - 1, row, c))
            RegisterRegion(row, c);
        TopoNode node(c, row);
        if (IsNodeCorner(row, c, &node))
            AppendCornerNode(row, c, node.arc);
        else if (node.arc[0] == -1 && node.arc[1] == -2 && node.arc[2] == -2 && node.arc[3] == -1)
            // The top-left corner of a ring that may meet no node.
            m_islandCandidates.push_back({CornerKey(row, c), RegionIdAt(row - 1, c - 1), RegionIdAt(row, c)});
    }
    FindBorderColumnNode(row, W);
    return 1;
}

int CGeomPolygon::FindNodesByRows()
{
    if (!m_pImage)
        return -1;
    const int H = Rows();
    if (Columns() < 1 || H < 1 || Bands() < 1 || m_pImage->GetBands() == nullptr)
        return 1;
    FindBorderRowNodes(0);
    for (int r = 1; r < H; ++r)
        FindRowNodes(r);
    FindBorderRowNodes(H);
    return 1;
}

int CGeomPolygon::FindNodeAt(int row, int col) const
{
    if (row < 0 || col < 0 || row > Rows() || col > Columns())
        return -1;
    const std::int64_t key = CornerKey(row, col);
    if (!m_nodeBits.empty() && !TestBit(m_nodeBits, key))
        return -1;
    const auto it = m_mapNodes.find(key);
    return it == m_mapNodes.end() ? -1 : it->second;
}

int CGeomPolygon::StepBoundary(int* row, int* col, int* dir) const
{
    const int d = *dir;
    if (d < 0 || d > 3)
        return -1;
    const std::int64_t nr = std::int64_t(*row) + kDRow[d], nc = std::int64_t(*col) + kDCol[d];
    if (nr < INT_MIN + 1 || nr > INT_MAX || nc < INT_MIN + 1 || nc > INT_MAX)
        return -1;
    *row = static_cast<int>(nr);
    *col = static_cast<int>(nc);
    const int node = FindNodeAt(*row, *col);
    if (node >= 0)
        return node;

    // The four pixels around the corner, each named by the direction whose
    // edge has it on its right: 0 upper-right, 1 lower-right, 2 lower-left,
    // 3 upper-left.
    const std::size_t nb = static_cast<std::size_t>(std::max(Bands(), 1));
    m_scratch.resize(4 * nb);
    const int pr[4] = {*row - 1, *row, *row, *row - 1};
    const int pc[4] = {*col, *col, *col - 1, *col - 1};
    bool inside[4];
    for (int k = 0; k < 4; ++k)
        inside[k] = ReadPixelValues(pr[k], pc[k], m_scratch.data() + std::size_t(k) * nb);
    auto same = [&](int a, int b) {
        if (inside[a] != inside[b])
            return false;
        if (!inside[a])
            return true;
        const std::int64_t* pa = m_scratch.data() + std::size_t(a) * nb;
        return std::equal(pa, pa + nb, m_scratch.data() + std::size_t(b) * nb);
    };
    const int back = (d + 2) % 4;
    if (!same((back + 1) % 4, back))
        *dir = (d + 3) % 4;   // ahead-left differs: turn left
    else if (!same((back + 2) % 4, back))
        ;                     // ahead-right differs: straight on
    else
        *dir = (d + 1) % 4;   // turn right
    return -1;
}

int CGeomPolygon::TraceSide(int node, int side, std::vector<std::uint64_t>& visited, std::int64_t maxSteps)
{
    TopoArc arc;
    arc.m_nId = ++m_nLastArcId;
    TopoNode& start = m_nodes[std::size_t(node)];
    start.arc[side] = arc.m_nId;
    arc.m_nLeft = start.region[side];
    arc.m_nRight = start.region[(side + 1) % 4];
    int row = static_cast<int>(start.y), col = static_cast<int>(start.x), dir = side;
    arc.m_pts.push_back(col);
    arc.m_pts.push_back(row);
    for (std::int64_t steps = 0;; ++steps) {
        if (steps >= maxSteps)
            return -1;   // a walk longer than all pixel edges together
        const int last = dir;
        const int reached = StepBoundary(&row, &col, &dir);
        arc.m_pts.push_back(col);
        arc.m_pts.push_back(row);
        if (row >= 0 && col >= 0 && row <= Rows() && col <= Columns())
            SetBit(visited, CornerKey(row, col));
        if (reached >= 0) {
            m_nodes[std::size_t(reached)].arc[(last + 2) % 4] = arc.m_nId;
            break;
        }
    }
    m_arcs.push_back(std::move(arc));
    return 1;
}

int CGeomPolygon::TraceArcs()
{
    if (!m_pImage)
        return -1;
    if (m_nodes.empty() && m_islandCandidates.empty())
        return 1;
    const std::int64_t nCorners = (std::int64_t(Columns()) + 1) * (std::int64_t(Rows()) + 1);
    const std::size_t nWords = static_cast<std::size_t>((nCorners + 63) / 64);
    m_nodeBits.assign(nWords, 0);
    std::vector<std::uint64_t> visited(nWords, 0);
    m_mapNodes.reserve(m_nodes.size());
    for (std::size_t i = 0; i < m_nodes.size(); ++i) {
        const std::int64_t key = CornerKey(static_cast<std::int64_t>(m_nodes[i].y), static_cast<std::int64_t>(m_nodes[i].x));
        m_mapNodes[key] = static_cast<int>(i);
        SetBit(m_nodeBits, key);
    }
    // Every walk covers distinct pixel edges: more steps than edges means
    // it runs in a circle.
    const std::int64_t maxSteps = 2 * nCorners + 4;
    auto traceNode = [&](std::size_t i) {
        for (int s = 0; s < 4; ++s)
            if (m_nodes[i].arc[s] == -2 && TraceSide(static_cast<int>(i), s, visited, maxSteps) < 0)
                return false;
        return true;
    };
    const std::size_t nNodes = m_nodes.size();
    for (std::size_t i = 0; i < nNodes; ++i)
        if (!traceNode(i))
            return -1;

    // Rings that met no node: the first corner of each in row-major order
    // becomes a node, and one arc runs round from it.
    const std::int64_t W1 = std::int64_t(Columns()) + 1;
    for (const IslandCandidate& cand : m_islandCandidates) {
        if (TestBit(visited, cand.corner))
            continue;
        TopoNode node(static_cast<double>(cand.corner % W1), static_cast<double>(cand.corner / W1));
        const int ids[4] = {cand.outer, cand.outer, cand.inner, cand.outer};
        const int arcs[4] = {-1, -2, -2, -1};
        for (int s = 0; s < 4; ++s) {
            node.arc[s] = arcs[s];
            node.region[s] = ids[s];
            node.key[s] = ids[s] < 0 ? kOutsideKey : m_regionKeys[std::size_t(ids[s])];
        }
        m_nodes.push_back(node);
        m_mapNodes[cand.corner] = static_cast<int>(m_nodes.size() - 1);
        SetBit(m_nodeBits, cand.corner);
        if (!traceNode(m_nodes.size() - 1))
            return -1;
    }
    return 1;
}

int CGeomPolygon::GetNodeCoords(std::vector<double>* out) const
{
    for (const TopoNode& n : m_nodes) {
        out->push_back(n.x);
        out->push_back(n.y);
    }
    return 1;
}

int CGeomPolygon::GetArcPolylines(std::vector<std::vector<double>>* out) const
{
    for (const TopoArc& a : m_arcs) {
        std::vector<double> line;
        line.reserve(a.m_pts.size() + 1);
        line.push_back(0.0);
        line.insert(line.end(), a.m_pts.begin(), a.m_pts.end());
        out->push_back(std::move(line));
    }
    return 1;
}

int CGeomPolygon::GetArcPointVectors(std::vector<std::vector<double>*>* out)
{
    for (TopoArc& a : m_arcs)
        out->push_back(&a.m_pts);
    return 1;
}

std::string CGeomPolygon::GetImageFileName() const { return m_pImage ? m_pImage->GetFileName() : std::string(); }

int CGeomPolygon::SetName(const std::string& name)
{
    m_strPolyName = name;
    return 1;
}
