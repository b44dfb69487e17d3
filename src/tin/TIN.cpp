#include "tin/TIN.h"

#include "platform/CLocale.h"
#include "platform/Interaction.h"
#include "tin/TinFileIo.h"
#include "numerics/NumericCast.h"
#include "platform/RegularFile.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>

static_assert(offsetof(CTinVertex, z) - offsetof(CTinVertex, x) == 2 * sizeof(double),
              "a vertex's x, y, z are handed out as three consecutive doubles");

namespace {

constexpr std::size_t kCornerSize = sizeof(TinPoint);
constexpr std::size_t kTriangleSize = 3 * kCornerSize;
constexpr std::size_t kPointRecordSize = 32;
// Triangles moved per read or write call.
constexpr std::size_t kChunkTriangles = 1 << 14;
// The most bins a height histogram may have.
constexpr std::int64_t kMaxHistogramBins = std::int64_t(1) << 26;
// How many triangles ahead storing asks for memory it will need.
constexpr std::int32_t kFarAhead = 16;
constexpr std::int32_t kNearAhead = 8;

std::unique_ptr<unsigned char[]> NewBuffer(std::size_t n)
{
    return std::unique_ptr<unsigned char[]>(new (std::nothrow) unsigned char[n]);
}

void PutCorner(unsigned char* p, const CTinVertex& v)
{
    tinio::PutInt32(p, v.id);
    tinio::PutDouble(p + 4, v.x);
    tinio::PutDouble(p + 12, v.y);
    tinio::PutDouble(p + 20, v.z);
    tinio::PutDouble(p + 28, v.w);
}


void PutPointRecord(unsigned char* p, const CTinVertex& v)
{
    tinio::PutDouble(p, v.x);
    tinio::PutDouble(p + 8, v.y);
    tinio::PutDouble(p + 16, v.z);
    tinio::PutDouble(p + 24, v.w);
}


std::uint64_t Mix(std::uint64_t h)
{
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    return h;
}

} // namespace

// From (id, x, y) to a vertex index in constant time per corner record.
// Ids in 0 .. maxId (the usual case: the point set's record numbers) go
// through a table indexed by id with a chain of the vertices sharing an id;
// any other id (negative ones, as the surface commands leave them, or ids far
// beyond the vertex count) through an open-addressing hash table. The id
// table keeps lookups near one another in memory when the file's triangles
// are, which a hash cannot.
class CTin::CVertexLookup {
public:
    explicit CVertexLookup(const CTinVertexArray& vertices) : m_vertices(vertices) {}

    bool Init(std::size_t expected, std::int32_t minId, std::int32_t maxId)
    {
        try {
            const std::int64_t limit = std::max<std::int64_t>(4 * std::int64_t(expected), 1 << 20);
            if (maxId >= 0 && maxId < limit)
                m_head.assign(std::size_t(maxId) + 1, -1);
            m_next.reserve(expected);
            // Hash ids only when some id falls outside the table.
            const bool hashed = minId < 0 || std::int64_t(maxId) >= std::int64_t(m_head.size());
            return Rehash(std::bit_ceil(std::max<std::size_t>(16, hashed ? 2 * expected : 16)));
        } catch (const std::bad_alloc&) {
            return false;
        }
    }

    // The vertex with the record's id, x and y, or -1.
    int Find(const TinPoint& r) const
    {
        const std::int32_t id = r.id;
        const double x = r.x, y = r.y;
        if (id >= 0 && std::size_t(id) < m_head.size()) {
            for (std::int32_t v = m_head[std::size_t(id)]; v >= 0; v = m_next[std::size_t(v)]) {
                const CTinVertex& c = m_vertices[std::size_t(v)];
                if (c.x == x && c.y == y)
                    return v;
            }
            return -1;
        }
        for (std::size_t i = Hash(id, x, y) & m_mask;; i = (i + 1) & m_mask) {
            const std::int32_t v = m_slots[i];
            if (v < 0)
                return -1;
            const CTinVertex& c = m_vertices[std::size_t(v)];
            if (c.id == id && c.x == x && c.y == y)
                return v;
        }
    }

    // Cache hints for a record met soon: its id's table slot, and (once
    // that slot is likely cached) the first vertex it names.
    void PrefetchSlot(std::int32_t id) const
    {
        if (id >= 0 && std::size_t(id) < m_head.size())
            __builtin_prefetch(&m_head[std::size_t(id)]);
    }
    void PrefetchVertex(std::int32_t id) const
    {
        if (id >= 0 && std::size_t(id) < m_head.size()) {
            const std::int32_t v = m_head[std::size_t(id)];
            if (v >= 0)
                __builtin_prefetch(&m_vertices[std::size_t(v)]);
        }
    }

    // Enters vertex v (the last one stored); false when memory runs out.
    bool Insert(std::int32_t v)
    {
        try {
            const std::int32_t id = m_vertices[std::size_t(v)].id;
            if (id >= 0 && std::size_t(id) < m_head.size()) {
                m_next.resize(std::size_t(v) + 1, -1);
                m_next[std::size_t(v)] = m_head[std::size_t(id)];
                m_head[std::size_t(id)] = v;
                return true;
            }
        } catch (const std::bad_alloc&) {
            return false;
        }
        if (2 * (m_nUsed + 1) > m_slots.size() && !Rehash(2 * m_slots.size()))
            return false;
        Place(v);
        ++m_nUsed;
        return true;
    }

private:
    static std::uint64_t Hash(std::int32_t id, double x, double y)
    {
        // +0.0 folds -0.0 into 0.0, which compare equal.
        const std::uint64_t hx = std::bit_cast<std::uint64_t>(x + 0.0);
        const std::uint64_t hy = std::bit_cast<std::uint64_t>(y + 0.0);
        return Mix(hx ^ Mix(hy ^ (std::uint64_t(std::uint32_t(id)) << 1)));
    }

    void Place(std::int32_t v)
    {
        const CTinVertex& c = m_vertices[std::size_t(v)];
        std::size_t i = Hash(c.id, c.x, c.y) & m_mask;
        while (m_slots[i] >= 0)
            i = (i + 1) & m_mask;
        m_slots[i] = v;
    }

    bool Rehash(std::size_t size)
    {
        try {
            CIdArray old;
            old.swap(m_slots);
            m_slots.assign(size, -1);
            m_mask = size - 1;
            for (std::int32_t v : old)
                if (v >= 0)
                    Place(v);
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }

    const CTinVertexArray& m_vertices;
    using CIdArray = std::vector<std::int32_t, qv::CLargeAllocator<std::int32_t>>;
    CIdArray m_head; // first vertex of each id in the table
    CIdArray m_next; // next vertex with the same id
    CIdArray m_slots;
    std::size_t m_mask = 0;
    std::size_t m_nUsed = 0;
};

CTin::CTin()
    : m_nTriangles(0), m_dMinX(0.0), m_dMaxX(0.0), m_dMinY(0.0), m_dMaxY(0.0), m_dMinZ(0.0), m_dMaxZ(0.0),
      m_nPoints(0), m_dPtXMin(0.0), m_dPtYMax(0.0), m_dPtXMax(0.0), m_dPtYMin(0.0), m_dPtZMin(0.0), m_dPtZMax(0.0),
      m_dDX(1.0), m_dDY(1.0), m_nCapacity(0)
{
}

CTin::~CTin() = default;

// ---------------------------------------------------------------- reading

int CTin::ReadTIN(std::FILE* fp)
{
    unsigned char h[4];
    if (!fp || !tinio::ReadExact(fp, h, 4)) {
        m_nTriangles = 0;
        qv::AfxMessageBox("ReadTIN: Read TIN error!", qv::MB_OK);
        return -2;
    }
    const std::int32_t n = tinio::GetInt32(h);
    const std::int64_t rest = tinio::RemainingBytes(fp);
    if (n < 0 || (rest >= 0 && std::int64_t(n) * std::int64_t(kTriangleSize) > rest)) {
        m_nTriangles = 0;
        qv::AfxMessageBox("ReadTIN: Read TIN error!", qv::MB_OK);
        return -2;
    }
    // The count goes to the debug trace, with the other engines' traces.
    if (qv::TraceEnabled())
        qv::TraceText(qv::FormatC("Number of triangles = %d\n", n));
    m_pRecords.reset();
    m_recordBox.valid = false;
    m_nTriangles = n;
    if (n == 0)
        return 0;
    // Vertex and record indices are int32: 3 N must stay below 2^31.
    if (n > INT_MAX / 3) {
        m_nTriangles = 0;
        qv::AfxMessageBox("ReadTIN: Memory allocation error!", qv::MB_OK);
        return -1;
    }
    const std::size_t corners = 3 * std::size_t(n);
    // From a stream of unknown size the array grows as records arrive.
    std::size_t capacity = rest >= 0 ? corners : std::min(corners, 3 * kChunkTriangles);
    m_pRecords = qv::MakeLargeArray<TinPoint>(capacity);
    if (!m_pRecords) {
        m_nTriangles = 0;
        qv::AfxMessageBox("ReadTIN: Memory allocation error!", qv::MB_OK);
        return -1;
    }
    tinio::PrefaultForWrite(m_pRecords.get(), capacity * kCornerSize);
    for (std::size_t done = 0; done < corners;) {
        const std::size_t k = std::min(corners - done, 3 * kChunkTriangles);
        if (done + k > capacity) {
            const std::size_t grown = std::min(corners, std::max(2 * capacity, done + k));
            qv::LargeArray<TinPoint> p = qv::MakeLargeArray<TinPoint>(grown);
            if (!p) {
                m_pRecords.reset();
                m_nTriangles = 0;
                qv::AfxMessageBox("ReadTIN: Memory allocation error!", qv::MB_OK);
                return -1;
            }
            std::memcpy(p.get(), m_pRecords.get(), done * kCornerSize);
            m_pRecords = std::move(p);
            capacity = grown;
        }
        // The extent is gathered while the records are at hand.
        const bool ok = tinio::ReadExact(fp, m_pRecords.get() + done, k * kCornerSize)
                        && AddRecordsToBox(m_recordBox, m_pRecords.get() + done, k);
        if (!ok) {
            m_pRecords.reset();
            m_nTriangles = 0;
            qv::AfxMessageBox("ReadTIN: Read TIN error!", qv::MB_OK);
            return -2;
        }
        done += k;
    }
    return 0;
}

int CTin::ReadTinFile(const std::string& path)
{
    std::FILE* fp = qv::OpenRegularFile(path, "rb");
    if (!fp) {
        qv::AfxMessageBox("Open file " + path + " error!", qv::MB_ICONEXCLAMATION);
        return -1;
    }
    const int r = ReadTIN(fp);
    std::fclose(fp);
    return r;
}

int CTin::IndexTinFile(const std::string& path)
{
    std::FILE* fp = qv::OpenRegularFile(path, "rb");
    if (!fp) {
        qv::AfxMessageBox("Open file " + path + " error!", qv::MB_ICONEXCLAMATION);
        return -1;
    }
    int r = -1;
    if (fseeko(fp, 4, SEEK_SET) == 0)
        r = StoreTriangle(fp);
    std::fclose(fp);
    return r;
}

bool CTin::AddRecordsToBox(CRecordBox& box, const TinPoint* r, std::size_t n)
{
    if (n == 0)
        return true;
    if (!box.valid) {
        box.x0 = box.x1 = r[0].x;
        box.y0 = box.y1 = r[0].y;
        box.z0 = box.z1 = r[0].z;
        box.id0 = box.id1 = r[0].id;
        box.valid = true;
    }
    // Kept in locals: the records could alias the box for all the compiler
    // knows.
    double x0 = box.x0, x1 = box.x1, y0 = box.y0, y1 = box.y1, z0 = box.z0, z1 = box.z1;
    std::int32_t id0 = box.id0, id1 = box.id1;
    bool finite = true;
    for (std::size_t i = 0; i < n; ++i) {
        const double x = r[i].x, y = r[i].y, z = r[i].z;
        const std::int32_t id = r[i].id;
        finite &= std::isfinite(x) & std::isfinite(y);
        id0 = std::min(id0, id);
        id1 = std::max(id1, id);
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
        z0 = z < z0 ? z : z0;
        z1 = z > z1 ? z : z1;
    }
    box.x0 = x0;
    box.x1 = x1;
    box.y0 = y0;
    box.y1 = y1;
    box.z0 = z0;
    box.z1 = z1;
    box.id0 = id0;
    box.id1 = id1;
    return finite;
}

int CTin::CalcTinExtent()
{
    if (m_nTriangles <= 0 || !m_pRecords)
        return -1;
    // Reading gathers the box as the records arrive; records placed by
    // other means are measured here.
    if (!m_recordBox.valid)
        AddRecordsToBox(m_recordBox, m_pRecords.get(), 3 * std::size_t(m_nTriangles));
    const CRecordBox& b = m_recordBox;
    m_dMinX = b.x0;
    m_dMaxX = b.x1;
    m_dMinY = b.y0;
    m_dMaxY = b.y1;
    m_dMinZ = b.z0;
    m_dMaxZ = b.z1;
    m_nMinId = b.id0;
    m_nMaxId = b.id1;
    qv::AfxMessageBox(qv::FormatC("triangles: %d\nmin: %f %f %f\nmax: %f %f %f", m_nTriangles, m_dMinX, m_dMinY,
                                  m_dMinZ, m_dMaxX, m_dMaxY, m_dMaxZ),
                      qv::MB_OK | qv::MB_ICONINFORMATION);
    return 1;
}

int CTin::StoreFailed(int code)
{
    m_pLookup.reset();
    m_pTriFiller.reset();
    tinio::ReleaseFreedMemory();
    m_pRecords.reset();
    m_triGrid.FreeCells();
    m_vertexGrid.FreeCells();
    m_nTriangles = 0;
    return code;
}

int CTin::StoreTriangle(std::FILE* fp)
{
    if (m_nTriangles <= 0 || !m_pRecords) {
        qv::AfxMessageBox("StoreTriangle: No TIN read", qv::MB_OK);
        return -1;
    }
    const std::int32_t n = m_nTriangles;
    CalcTinExtent();
    m_dPtXMin = m_dMinX;
    m_dPtXMax = m_dMaxX;
    m_dPtYMin = m_dMinY;
    m_dPtYMax = m_dMaxY;
    m_dPtZMin = m_dMinZ;
    m_dPtZMax = m_dMaxZ;
    m_pRecords.reset();

    if (m_dMinX == m_dMaxX && m_dMinY == m_dMaxY)
        return StoreFailed(-1);
    // The second pass reads 108 bytes per triangle from here.
    const std::int64_t rest = tinio::RemainingBytes(fp);
    if (!fp || (rest >= 0 && rest < std::int64_t(n) * std::int64_t(kTriangleSize))) {
        qv::AfxMessageBox("ReadTIN: Read TIN error!", qv::MB_OK);
        return StoreFailed(-1);
    }

    m_nCapacity = n >= 20 ? static_cast<std::int32_t>(0.6 * n) : n;
    // Whatever was derived from an earlier TIN goes with it.
    m_pNeighbours.clear();
    m_pTriangleAreas.clear();
    m_pSlopes.clear();
    m_pLabels.clear();
    m_regions.clear();
    m_triangleStamps.clear();
    m_selected.clear();
    try {
        m_pTriangles.clear();
        m_pTriangles.reserve(std::size_t(n));
        tinio::PrefaultForWrite(m_pTriangles.data(), std::size_t(n) * sizeof(CTinTriangle));
        m_pVertices.clear();
        m_pVertices.reserve(std::size_t(m_nCapacity));
        m_nPoints = 0;
        m_pLookup = std::make_unique<CVertexLookup>(m_pVertices);
    } catch (const std::bad_alloc&) {
        qv::AfxMessageBox("StoreTriangle: Memory allocation error!", qv::MB_OK);
        return StoreFailed(-1);
    }
    const double ext[4] = {m_dMinX, m_dMaxX, m_dMinY, m_dMaxY};
    auto buffer = NewBuffer(kChunkTriangles * kTriangleSize);
    if (m_triGrid.InitFromCount(ext, n, 1) != 0 || !buffer || !m_pLookup->Init(std::size_t(m_nCapacity), m_nMinId, m_nMaxId)) {
        qv::AfxMessageBox("StoreTriangle: Memory allocation error!", qv::MB_OK);
        return StoreFailed(-1);
    }
    m_vertexGrid.CopyGeometry(m_triGrid);
    // A stored TIN's triangle boxes take about six cells each.
    try {
        m_pTriFiller = std::make_unique<CPackedGridIndex::CFiller>(m_triGrid, 6 * std::uint64_t(n));
    } catch (const std::bad_alloc&) {
        qv::AfxMessageBox("StoreTriangle: Memory allocation error!", qv::MB_OK);
        return StoreFailed(-1);
    }

    for (std::int32_t t0 = 0; t0 < n;) {
        const std::int32_t k = std::min<std::int32_t>(n - t0, std::int32_t(kChunkTriangles));
        if (!tinio::ReadExact(fp, buffer.get(), std::size_t(k) * kTriangleSize)) {
            qv::AfxMessageBox("ReadTIN: Read TIN error!", qv::MB_OK);
            return StoreFailed(-1);
        }
        const unsigned char* p = buffer.get();
        for (std::int32_t t = t0; t < t0 + k; ++t) {
            // Storing is bound by memory latency: ask for what triangles a
            // few steps ahead will touch while this one is stored.
            if (t + kFarAhead < t0 + k)
                PrefetchFar(p + kFarAhead * kTriangleSize);
            if (t + kNearAhead < t0 + k)
                PrefetchNear(p + kNearAhead * kTriangleSize);
            CTinTriangle tri;
            tri.m_nIndex = t;
            for (int c = 0; c < 3; ++c, p += kCornerSize) {
                // Field by field straight from the buffer: a copy of the
                // packed record read back through its unaligned doubles
                // would stall on every corner.
                TinPoint rec;
                rec.id = tinio::GetInt32(p);
                rec.x = tinio::GetDouble(p + 4);
                rec.y = tinio::GetDouble(p + 12);
                rec.z = tinio::GetDouble(p + 20);
                rec.w = tinio::GetDouble(p + 28);
                // The file may have changed since the first pass.
                if (!std::isfinite(rec.x) || !std::isfinite(rec.y)) {
                    qv::AfxMessageBox("ReadTIN: Read TIN error!", qv::MB_OK);
                    return StoreFailed(-1);
                }
                const int v = FindOrAddVertex(t, rec);
                if (v < 0) {
                    qv::AfxMessageBox("StoreTriangle: Memory allocation error!", qv::MB_OK);
                    return StoreFailed(-1);
                }
                tri.m_nVertex[c] = v;
            }
            // The corners were just visited: the unit normal is made now
            // rather than in a sweep of its own.
            ComputeNormal(m_pVertices[std::size_t(tri.m_nVertex[0])], m_pVertices[std::size_t(tri.m_nVertex[1])],
                          m_pVertices[std::size_t(tri.m_nVertex[2])], tri.m_dNormal);
            NormalizeNormal(tri.m_dNormal);
            m_pTriangles.push_back(tri);
            if (StoreOneTriangle(t) != 1) {
                qv::AfxMessageBox("StoreTriangle: Memory allocation error!", qv::MB_OK);
                return StoreFailed(-1);
            }
        }
        t0 += k;
    }
    m_pLookup.reset();
    // Both grids are filled now that every vertex and triangle is known,
    // each cell listing its items in storing order.
    if (!IndexTriangles() || !IndexVertices()) {
        qv::AfxMessageBox("StoreTriangle: Memory allocation error!", qv::MB_OK);
        return StoreFailed(-1);
    }
    // Storing freed hundreds of megabytes of small blocks (the grids'
    // working lists) that the allocator would otherwise keep from the system.
    tinio::ReleaseFreedMemory();
    return 0;
}

void CTin::PrefetchFar(const unsigned char* triangle) const
{
    for (int c = 0; c < 3; ++c)
        m_pLookup->PrefetchSlot(tinio::GetInt32(triangle + c * kCornerSize));
}

void CTin::PrefetchNear(const unsigned char* triangle) const
{
    for (int c = 0; c < 3; ++c)
        m_pLookup->PrefetchVertex(tinio::GetInt32(triangle + c * kCornerSize));
}

int CTin::GridRow(double y) const
{
    const int r = qv::TruncToIntSaturated((y - m_dMinY) / m_triGrid.m_dCellSize);
    return std::clamp(r, 0, m_triGrid.m_nRows - 1);
}

int CTin::GridCol(double x) const
{
    const int c = qv::TruncToIntSaturated((x - m_dMinX) / m_triGrid.m_dCellSize);
    return std::clamp(c, 0, m_triGrid.m_nCols - 1);
}

void CTin::TriangleCells(int t, int* r0, int* r1, int* c0, int* c1) const
{
    const CTinTriangle& tri = m_pTriangles[std::size_t(t)];
    const CTinVertex& a = m_pVertices[std::size_t(tri.m_nVertex[0])];
    const CTinVertex& b = m_pVertices[std::size_t(tri.m_nVertex[1])];
    const CTinVertex& c = m_pVertices[std::size_t(tri.m_nVertex[2])];
    *r0 = GridRow(std::min({a.y, b.y, c.y}));
    *r1 = GridRow(std::max({a.y, b.y, c.y}));
    *c0 = GridCol(std::min({a.x, b.x, c.x}));
    *c1 = GridCol(std::max({a.x, b.x, c.x}));
}

int CTin::StoreOneTriangle(int t)
{
    // The cells are noted now, while the corners are at hand, and the grid
    // is built from them once all triangles are stored.
    if (!m_pTriFiller || !GetTriangle(t))
        return -1;
    int r0, r1, c0, c1;
    TriangleCells(t, &r0, &r1, &c0, &c1);
    return m_pTriFiller->Add(t, r0, r1, c0, c1) ? 1 : -1;
}

bool CTin::IndexTriangles()
{
    const bool ok = m_pTriFiller && m_pTriFiller->Finish();
    m_pTriFiller.reset();
    return ok;
}

bool CTin::IndexVertices()
{
    std::vector<std::uint32_t, qv::CLargeAllocator<std::uint32_t>> cells;
    try {
        cells.resize(m_pVertices.size());
    } catch (const std::bad_alloc&) {
        return false;
    }
    const std::size_t cols = std::size_t(m_vertexGrid.m_nCols);
    for (std::size_t i = 0; i < m_pVertices.size(); ++i)
        cells[i] = std::uint32_t(std::size_t(GridRow(m_pVertices[i].y)) * cols + std::size_t(GridCol(m_pVertices[i].x)));
    return m_vertexGrid.FillCells(m_nPoints, cells.data());
}

int CTin::FindVertexInCell(const TinPoint& record) const
{
    if (!m_vertexGrid.HasCells() || !std::isfinite(record.x) || !std::isfinite(record.y))
        return -1;
    for (std::int32_t v : m_vertexGrid.Cell(GridRow(record.y), GridCol(record.x))) {
        const CTinVertex& c = m_pVertices[std::size_t(v)];
        if (c.id == record.id && c.x == record.x && c.y == record.y)
            return v;
    }
    return -1;
}

int CTin::AppendVertex(const TinPoint& record)
{
    if (m_nPoints == INT_MAX)
        return -1;
    try {
        if (m_nPoints + 1 > m_nCapacity) {
            // Grows by half (at least ten), so storing stays linear even when
            // a file holds far more vertices than the usual half of its
            // triangle count.
            const std::int64_t cap = std::min<std::int64_t>(INT_MAX, std::int64_t(m_nCapacity) + std::max(10, m_nCapacity / 2));
            m_pVertices.reserve(std::size_t(cap));
            m_nCapacity = static_cast<std::int32_t>(cap);
        }
        m_pVertices.push_back(CTinVertex{record.id, record.x, record.y, record.z, record.w, CIndexList()});
    } catch (const std::bad_alloc&) {
        return -1;
    }
    return m_nPoints++;
}

int CTin::FindOrAddVertex(int t, const TinPoint& record)
{
    if (!m_pLookup)
        return -1;
    int v = m_pLookup->Find(record);
    if (v < 0) {
        v = AppendVertex(record);
        if (v < 0 || !m_pLookup->Insert(v))
            return -1;
    }
    if (!m_pVertices[std::size_t(v)].m_triangles.push_back(t))
        return -1;
    return v;
}

// ---------------------------------------------------------------- normals

void CTin::ComputeNormal(const CTinVertex& a, const CTinVertex& b, const CTinVertex& c, double* n)
{
    const double ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z;
    const double vx = c.x - b.x, vy = c.y - b.y, vz = c.z - b.z;
    n[0] = uy * vz - uz * vy;
    n[1] = uz * vx - ux * vz;
    n[2] = ux * vy - uy * vx;
}

void CTin::NormalizeNormal(double* n)
{
    const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (len == 0.0) {
        n[0] = n[1] = 0.0;
        n[2] = 1.0;
        return;
    }
    n[0] /= len;
    n[1] /= len;
    n[2] /= len;
}

int CTin::CalcTriangleNormals()
{
    if (m_nTriangles == 0) {
        qv::AfxMessageBox("StoreTriangle: No TIN read", qv::MB_OK);
        return -1;
    }
    for (CTinTriangle& t : m_pTriangles)
        ComputeNormal(m_pVertices[std::size_t(t.m_nVertex[0])], m_pVertices[std::size_t(t.m_nVertex[1])],
                      m_pVertices[std::size_t(t.m_nVertex[2])], t.m_dNormal);
    return 1;
}

int CTin::NormalizeTriangleNormals()
{
    for (CTinTriangle& t : m_pTriangles)
        NormalizeNormal(t.m_dNormal);
    return 1;
}

int CTin::CalcVertexTriangleNormals(int v)
{
    const CTinVertex* p = GetVertex(v);
    if (!p)
        return -1;
    for (std::int32_t i : p->m_triangles) {
        CTinTriangle& t = m_pTriangles[std::size_t(i)];
        ComputeNormal(m_pVertices[std::size_t(t.m_nVertex[0])], m_pVertices[std::size_t(t.m_nVertex[1])],
                      m_pVertices[std::size_t(t.m_nVertex[2])], t.m_dNormal);
    }
    return 1;
}

int CTin::NormalizeVertexTriangleNormals(int v)
{
    const CTinVertex* p = GetVertex(v);
    if (!p)
        return -1;
    for (std::int32_t i : p->m_triangles)
        NormalizeNormal(m_pTriangles[std::size_t(i)].m_dNormal);
    return 1;
}

// ---------------------------------------------------------------- writing

int CTin::WriteTin(std::FILE* fp)
{
    std::int32_t live = 0;
    for (const CTinTriangle& t : m_pTriangles)
        if (t.m_nIndex >= 0)
            ++live;
    auto buffer = NewBuffer(kChunkTriangles * kTriangleSize);
    if (!fp || !buffer)
        return -1;
    unsigned char h[4];
    tinio::PutInt32(h, live);
    if (!tinio::WriteExact(fp, h, 4))
        return -1;
    std::size_t used = 0;
    for (const CTinTriangle& t : m_pTriangles) {
        if (t.m_nIndex < 0)
            continue;
        unsigned char* p = buffer.get() + used * kTriangleSize;
        for (int k = 0; k < 3; ++k)
            PutCorner(p + k * kCornerSize, m_pVertices[std::size_t(t.m_nVertex[k])]);
        if (++used == kChunkTriangles) {
            if (!tinio::WriteExact(fp, buffer.get(), used * kTriangleSize))
                return -1;
            used = 0;
        }
    }
    return tinio::WriteExact(fp, buffer.get(), used * kTriangleSize) ? 0 : -1;
}

int CTin::WriteTinStream(std::FILE* fp)
{
    if (!fp)
        return -1;
    unsigned char h[4];
    tinio::PutInt32(h, m_nTriangles);
    if (!tinio::WriteExact(fp, h, 4))
        return -1;
    std::int32_t written = 0;
    unsigned char rec[kCornerSize];
    for (const CTinTriangle& t : m_pTriangles) {
        if (t.m_nIndex < 0)
            continue;
        for (int k = 0; k < 3; ++k) {
            PutCorner(rec, m_pVertices[std::size_t(t.m_nVertex[k])]);
            if (!tinio::WriteExact(fp, rec, kCornerSize))
                return -1;
        }
        ++written;
    }
    if (written < m_nTriangles) {
        tinio::PutInt32(h, written);
        if (fseeko(fp, 0, SEEK_SET) != 0 || !tinio::WriteExact(fp, h, 4))
            return -1;
    }
    return 0;
}

int CTin::WriteTinFile(const std::string& path)
{
    tinio::CReplaceBinaryFile file;
    std::FILE* fp = file.Open(path);
    if (!fp) {
        qv::AfxMessageBox("Open file " + path + " to write error!", qv::MB_ICONEXCLAMATION);
        return -1;
    }
    if (WriteTin(fp) != 0 || !file.Commit()) {
        file.Discard();
        qv::AfxMessageBox("Write file " + path + " error!", qv::MB_ICONEXCLAMATION);
        return -2;
    }
    return 0;
}

namespace {

// Writes the 32-byte point records of the vertices for which take(v) holds,
// through a bounded buffer. 0 when done, nAllocFail when the buffer cannot
// be had, -2 when a write fails.
template <class Take>
int WriteVertexRecords(std::FILE* fp, const CTinVertexArray& vertices, Take take, int nAllocFail)
{
    constexpr std::size_t kChunk = 1 << 16;
    auto buffer = NewBuffer(kChunk * kPointRecordSize);
    if (!buffer)
        return nAllocFail;
    std::size_t used = 0;
    for (const CTinVertex& v : vertices) {
        if (!take(v))
            continue;
        PutPointRecord(buffer.get() + used * kPointRecordSize, v);
        if (++used == kChunk) {
            if (!tinio::WriteExact(fp, buffer.get(), used * kPointRecordSize))
                return -2;
            used = 0;
        }
    }
    return tinio::WriteExact(fp, buffer.get(), used * kPointRecordSize) ? 0 : -2;
}

} // namespace

int CTin::WritePoints(std::FILE* fp)
{
    if (m_nPoints <= 0 || !fp)
        return -1;
    unsigned char h[tinio::kPointsHeaderSize];
    tinio::PutPointsHeader(h, m_nPoints, m_dPtXMin, m_dPtYMax, m_dPtXMax, m_dPtYMin, m_dDX, m_dDY);
    if (!tinio::WriteExact(fp, h, tinio::kPointsHeaderSize))
        return -2;
    const int r = WriteVertexRecords(fp, m_pVertices, [](const CTinVertex&) { return true; }, -1);
    return r < 0 ? r : m_nPoints;
}

int CTin::WriteSelectedPoints(std::FILE* fp, bool kept)
{
    if (m_nPoints <= 0 || !fp)
        return -1;
    if (fseeko(fp, off_t(tinio::kPointsHeaderSize), SEEK_SET) != 0)
        return -2;
    std::int32_t count = 0;
    double xmin = 0.0, xmax = 0.0, ymin = 0.0, ymax = 0.0;
    const int r = WriteVertexRecords(
        fp, m_pVertices,
        [&](const CTinVertex& v) {
            if ((v.id >= 0) != kept)
                return false;
            if (count == 0) {
                xmin = xmax = v.x;
                ymin = ymax = v.y;
            } else {
                xmin = std::min(xmin, v.x);
                xmax = std::max(xmax, v.x);
                ymin = std::min(ymin, v.y);
                ymax = std::max(ymax, v.y);
            }
            ++count;
            return true;
        },
        -2);
    if (r < 0)
        return r;
    unsigned char h[tinio::kPointsHeaderSize];
    tinio::PutPointsHeader(h, count, xmin, ymax, xmax, ymin, m_dDX, m_dDY);
    if (fseeko(fp, 0, SEEK_SET) != 0 || !tinio::WriteExact(fp, h, tinio::kPointsHeaderSize))
        return -2;
    return count > 0 ? 1 : -1;
}

int CTin::WriteKeptPoints(std::FILE* fp)
{
    return WriteSelectedPoints(fp, true);
}

int CTin::WriteRemovedPoints(std::FILE* fp)
{
    return WriteSelectedPoints(fp, false);
}

int CTin::WritePointsFile(const std::string& path, int mode)
{
    tinio::CReplaceBinaryFile file;
    std::FILE* fp = file.Open(path);
    if (!fp) {
        qv::AfxMessageBox("Write file " + path + " error!", qv::MB_ICONEXCLAMATION);
        return -1;
    }
    int r = -2;
    switch (mode) {
    case 0: r = WritePoints(fp); break;
    case 1: r = WriteKeptPoints(fp); break;
    case 2: r = WriteRemovedPoints(fp); break;
    default: break;
    }
    // A kept or removed file with no qualifying vertex is still whole (a
    // header with count 0); anything else that failed leaves no file behind.
    const bool whole = r >= 0 || (r == -1 && (mode == 1 || mode == 2) && m_nPoints > 0);
    const bool committed = whole && file.Commit();
    if (r < 0 || !committed) {
        if (!committed)
            file.Discard();
        qv::AfxMessageBox("Write file " + path + " error!", qv::MB_ICONEXCLAMATION);
        return -2;
    }
    return r;
}

// ---------------------------------------------------------------- access

CTinTriangle* CTin::GetTriangle(int i)
{
    return i >= 0 && std::size_t(i) < m_pTriangles.size() ? &m_pTriangles[std::size_t(i)] : nullptr;
}

const CTinTriangle* CTin::GetTriangle(int i) const
{
    return i >= 0 && std::size_t(i) < m_pTriangles.size() ? &m_pTriangles[std::size_t(i)] : nullptr;
}

CTinVertex* CTin::GetVertex(int i)
{
    return i >= 0 && std::size_t(i) < m_pVertices.size() ? &m_pVertices[std::size_t(i)] : nullptr;
}

const CTinVertex* CTin::GetVertex(int i) const
{
    return i >= 0 && std::size_t(i) < m_pVertices.size() ? &m_pVertices[std::size_t(i)] : nullptr;
}

double* CTin::GetTriangleVertex(int triangle, int k)
{
    const CTinTriangle* t = GetTriangle(triangle);
    if (!t || k < 0 || k > 2)
        return nullptr;
    return &m_pVertices[std::size_t(t->m_nVertex[k])].x;
}

int CTin::CalcTriangleBox(int triangle, double* box) const
{
    const CTinTriangle* t = GetTriangle(triangle);
    if (!t)
        return -1;
    const CTinVertex& a = m_pVertices[std::size_t(t->m_nVertex[0])];
    const CTinVertex& b = m_pVertices[std::size_t(t->m_nVertex[1])];
    const CTinVertex& c = m_pVertices[std::size_t(t->m_nVertex[2])];
    box[0] = std::min({a.x, b.x, c.x});
    box[1] = std::max({a.x, b.x, c.x});
    box[2] = std::min({a.y, b.y, c.y});
    box[3] = std::max({a.y, b.y, c.y});
    box[4] = std::min({a.z, b.z, c.z});
    box[5] = std::max({a.z, b.z, c.z});
    return 1;
}

int CTin::CalcPointZRange()
{
    if (m_pVertices.empty())
        return 1;
    double z0 = m_pVertices[0].z, z1 = z0;
    for (const CTinVertex& v : m_pVertices) {
        if (v.z < z0) z0 = v.z;
        if (v.z > z1) z1 = v.z;
    }
    m_dPtZMin = m_dMinZ = z0;
    m_dPtZMax = m_dMaxZ = z1;
    return 1;
}

void CTin::CopyTinExtentToPoints()
{
    m_dPtXMin = m_dMinX;
    m_dPtXMax = m_dMaxX;
    m_dPtYMin = m_dMinY;
    m_dPtYMax = m_dMaxY;
    m_dPtZMin = m_dMinZ;
    m_dPtZMax = m_dMaxZ;
}

int CTin::SetPointSpacing(double d)
{
    if (d == 0.0) {
        d = m_nPoints > 0 ? std::sqrt((m_dPtXMax - m_dPtXMin) * (m_dPtYMax - m_dPtYMin) / m_nPoints) : 0.0;
        if (d == 0.0)
            d = 1.0;
    }
    m_dDX = m_dDY = d;
    return 1;
}

int CTin::ZHistogram(double bin, int* nBins, double** values, int** counts)
{
    if (!(bin > 0.0) || !nBins || !values || !counts)
        return -1;
    CalcPointZRange();
    delete[] *values;
    delete[] *counts;
    *values = nullptr;
    *counts = nullptr;
    *nBins = 0;
    // A bin far smaller than the height range (a stray height of 1e9 with
    // bins of half a metre) would ask for tens of gigabytes: refused as
    // memory that cannot be had.
    const double span = (m_dPtZMax - m_dPtZMin) / bin;
    if (!(span >= 0.0) || span >= double(kMaxHistogramBins - 1))
        return -2;
    const int n = static_cast<int>(span) + 1;
    std::unique_ptr<double[]> v(new (std::nothrow) double[std::size_t(n)]);
    std::unique_ptr<int[]> c(new (std::nothrow) int[std::size_t(n)]());
    if (!v || !c)
        return -2;
    for (int k = 0; k < n; ++k)
        v[std::size_t(k)] = m_dPtZMin + k * bin;
    for (const CTinVertex& p : m_pVertices) {
        const double k = (p.z - m_dPtZMin) / bin;
        if (k >= 0.0 && k < n)
            ++c[std::size_t(k)];
    }
    *nBins = n;
    *values = v.release();
    *counts = c.release();
    return 1;
}

int CTin::AddUniqueIndex(CIndexList& list, int index)
{
    if (list.contains(index))
        return 0;
    return list.push_back(index) ? 1 : -1;
}

int CTin::BuildVertexNeighbours()
{
    if (!m_pNeighbours.empty() || m_pVertices.empty())
        return 0;
    try {
        std::vector<CIndexList> lists(m_pVertices.size());
        // The last vertex that listed each neighbour: distinctness without a
        // search, however many triangles share a vertex.
        std::vector<std::int32_t> seen(m_pVertices.size(), -1);
        for (std::size_t v = 0; v < m_pVertices.size(); ++v) {
            for (std::int32_t t : m_pVertices[v].m_triangles) {
                for (std::int32_t u : m_pTriangles[std::size_t(t)].m_nVertex) {
                    if (std::size_t(u) == v || seen[std::size_t(u)] == std::int32_t(v))
                        continue;
                    seen[std::size_t(u)] = std::int32_t(v);
                    if (!lists[v].push_back(u))
                        return -1;
                }
            }
        }
        m_pNeighbours = std::move(lists);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    return 1;
}

int CTin::DrawTin(qv::IPainter* dc, double scale, const qv::PaintPen& pen) const
{
    if (m_pTriangles.empty() || !dc)
        return -1;
    for (const CTinTriangle& t : m_pTriangles) {
        int px[3], py[3];
        for (int k = 0; k < 3; ++k) {
            const CTinVertex& v = m_pVertices[std::size_t(t.m_nVertex[k])];
            px[k] = qv::TruncToIntSaturated((v.x - m_dMinX) * scale);
            py[k] = qv::TruncToIntSaturated((m_dMaxY - v.y) * scale);
        }
        dc->Line(px[0], py[0], px[1], py[1], pen);
        dc->Line(px[1], py[1], px[2], py[2], pen);
        dc->Line(px[2], py[2], px[0], py[0], pen);
    }
    return 1;
}
