#include "tin/PackedGridIndex.h"

#include "tin/TinFileIo.h"

#include <bit>
#include <limits>
#include <new>

namespace {

// Offsets and entries a band of rows should take at most while its cells are
// built: well within the second-level cache and its address translations.
constexpr std::uint64_t kBandBytes = std::uint64_t(1) << 22;
// Storage of freed bands after which it is handed back to the system.
constexpr std::size_t kReleaseBytes = std::size_t(1) << 26;
// Rows and columns one entry of a filler can span.
constexpr int kMaxSpan = 0xFFFF;

} // namespace

CPackedGridIndex::~CPackedGridIndex() = default;

int CPackedGridIndex::FreeCells()
{
    decltype(m_start)().swap(m_start);
    m_pEntries.reset();
    m_nEntries = 0;
    m_bPacked = false;
    return CGridIndex::FreeCells();
}

int CPackedGridIndex::MeanPointsPerCell() const
{
    const double cells = double(m_nRows) * double(m_nCols);
    if (cells <= 0.0)
        return 0;
    return static_cast<int>(double(m_nEntries) / cells + 0.5);
}

int CPackedGridIndex::InitFromCount(const double* extent, int n, int perCell)
{
    FreeCells();
    return CGridIndex::InitFromCount(extent, n, perCell);
}

void CPackedGridIndex::CopyGeometry(const CGridIndex& other)
{
    FreeCells();
    CGridIndex::CopyGeometry(other);
}

bool CPackedGridIndex::FillCells(std::int32_t n, const std::uint32_t* cells)
{
    FreeCells();
    const std::size_t nCells = std::size_t(m_nRows) * std::size_t(m_nCols);
    if (m_nRows < 1 || m_nCols < 1 || n < 0 || (n > 0 && !cells))
        return false;
    try {
        m_start.assign(nCells + 1, 0u);
        m_pEntries = qv::MakeLargeArray<std::int32_t>(std::max<std::size_t>(std::size_t(n), 1));
        if (!m_pEntries)
            throw std::bad_alloc();
    } catch (const std::bad_alloc&) {
        FreeCells();
        return false;
    }
    m_nEntries = std::size_t(n);
    // Counting sort: counts (cell k's in m_start[k + 1]), offsets, then each
    // item placed at its cell's next free entry, which leaves the offsets one
    // cell on.
    for (std::int32_t i = 0; i < n; ++i)
        ++m_start[std::size_t(cells[i]) + 1];
    for (std::size_t k = 1; k <= nCells; ++k)
        m_start[k] += m_start[k - 1];
    for (std::int32_t i = 0; i < n; ++i)
        m_pEntries[m_start[cells[i]]++] = i;
    for (std::size_t k = nCells; k > 0; --k)
        m_start[k] = m_start[k - 1];
    m_start[0] = 0;
    m_bPacked = true;
    return true;
}

// ---------------------------------------------------------------- filling

CPackedGridIndex::CFiller::CFiller(CPackedGridIndex& grid, std::uint64_t expectedEntries) : m_grid(grid)
{
    grid.FreeCells();
    if (grid.m_nRows < 1 || grid.m_nCols < 1) {
        m_bFailed = true;
        return;
    }
    const std::uint64_t rows = std::uint64_t(grid.m_nRows);
    const std::uint64_t cells = rows * std::uint64_t(grid.m_nCols);
    const std::uint64_t perRow = ((expectedEntries + cells) * 4) / rows + 1;
    // A power of two, so that a row's band is a shift away.
    const std::uint64_t fit = std::clamp<std::uint64_t>(kBandBytes / perRow, 1, std::min<std::uint64_t>(rows, kMaxSpan));
    m_nBandShift = std::bit_width(fit) - 1;
    m_nBandRows = 1 << m_nBandShift;
    try {
        m_bands.resize(std::size_t((grid.m_nRows - 1) / m_nBandRows + 1));
    } catch (const std::bad_alloc&) {
        m_bFailed = true;
    }
}

CPackedGridIndex::CFiller::~CFiller() = default;

bool CPackedGridIndex::CFiller::NewChunk(CBand& b, const CEntry& e)
{
    try {
        b.chunks.emplace_back(new CEntry[kChunk]);
    } catch (const std::bad_alloc&) {
        return false;
    }
    b.chunks.back()[0] = e;
    b.used = 1;
    return true;
}

bool CPackedGridIndex::CFiller::Add(std::int32_t item, int r0, int r1, int c0, int c1)
{
    if (m_bFailed)
        return false;
    m_nTotal += std::uint64_t(r1 - r0 + 1) * std::uint64_t(c1 - c0 + 1);
    if (m_nTotal > std::numeric_limits<std::uint32_t>::max()) {
        m_bFailed = true;
        return false;
    }
    const std::size_t cols = std::size_t(m_grid.m_nCols);
    const int b0 = r0 >> m_nBandShift, b1 = r1 >> m_nBandShift;
    if (b0 == b1 && c1 - c0 <= kMaxSpan) {
        // The usual box: one entry.
        const CEntry entry{item, std::uint32_t(std::size_t(r0 - (b0 << m_nBandShift)) * cols + std::size_t(c0)),
                           std::uint16_t(r1 - r0), std::uint16_t(c1 - c0)};
        if (Push(b0, entry))
            return true;
        m_bFailed = true;
        return false;
    }
    // One entry per band the rows cross and per kMaxSpan + 1 columns: every
    // cell still receives the item once.
    for (int b = b0; b <= b1; ++b) {
        const int first = b << m_nBandShift;
        const int rowFrom = std::max(r0, first), rowTo = std::min(r1, first + m_nBandRows - 1);
        for (int c = c0; c <= c1; c += kMaxSpan + 1) {
            const int cTo = std::min(c1, c + kMaxSpan);
            const CEntry entry{item, std::uint32_t(std::size_t(rowFrom - first) * cols + std::size_t(c)),
                               std::uint16_t(rowTo - rowFrom), std::uint16_t(cTo - c)};
            if (!Push(b, entry)) {
                m_bFailed = true;
                return false;
            }
        }
    }
    return true;
}

bool CPackedGridIndex::CFiller::Finish()
{
    CPackedGridIndex& g = m_grid;
    if (m_bFailed)
        return false;
    const std::size_t cols = std::size_t(g.m_nCols);
    try {
        g.m_start.assign(std::size_t(g.m_nRows) * cols + 1, 0u);
        // Every entry is written before it is read.
        g.m_pEntries = qv::MakeLargeArray<std::int32_t>(std::size_t(std::max<std::uint64_t>(m_nTotal, 1)));
        if (!g.m_pEntries)
            throw std::bad_alloc();
        // Its pages are taken as the bands fill them, while the bands' own
        // storage goes.
        g.m_nEntries = std::size_t(m_nTotal);
        std::vector<std::uint32_t> cursor(std::size_t(m_nBandRows) * cols);
        std::size_t freed = 0; // chunks freed since the last release
        for (std::size_t b = 0; b < m_bands.size(); ++b) {
            CBand& band = m_bands[b];
            const int rowFirst = int(b) * m_nBandRows;
            const std::size_t k0 = std::size_t(rowFirst) * cols;
            const std::size_t k1 = std::size_t(std::min(g.m_nRows, rowFirst + m_nBandRows)) * cols;
            // Count the band's cells (cell k's count goes to m_start[k + 1]).
            std::uint32_t* count = g.m_start.data() + k0 + 1;
            for (std::size_t c = 0; c < band.chunks.size(); ++c) {
                const std::size_t n = c + 1 == band.chunks.size() ? band.used : kChunk;
                for (const CEntry* e = band.chunks[c].get(), *end = e + n; e != end; ++e) {
                    std::uint32_t* row = count + e->cell;
                    for (int r = 0; r <= e->rows; ++r, row += cols)
                        for (int k = 0; k <= e->cols; ++k)
                            ++row[k];
                }
            }
            // Counts to offsets, following the previous band's.
            for (std::size_t k = k0; k < k1; ++k) {
                cursor[k - k0] = g.m_start[k];
                g.m_start[k + 1] += g.m_start[k];
            }
            std::int32_t* entries = g.m_pEntries.get();
            for (std::size_t c = 0; c < band.chunks.size(); ++c) {
                const std::size_t n = c + 1 == band.chunks.size() ? band.used : kChunk;
                for (const CEntry* e = band.chunks[c].get(), *end = e + n; e != end; ++e) {
                    const std::int32_t item = e->item;
                    std::uint32_t* row = cursor.data() + e->cell;
                    for (int r = 0; r <= e->rows; ++r, row += cols)
                        for (int k = 0; k <= e->cols; ++k)
                            entries[row[k]++] = item;
                }
            }
            freed += band.chunks.size();
            decltype(band.chunks)().swap(band.chunks);
            // The bands' storage goes back to the system as the entries
            // take their pages, not only at the end.
            if (freed * kChunk * sizeof(CEntry) >= kReleaseBytes) {
                tinio::ReleaseFreedMemory();
                freed = 0;
            }
        }
    } catch (const std::bad_alloc&) {
        g.FreeCells();
        return false;
    }
    g.m_bPacked = true;
    return true;
}
