// Feeds arbitrary bytes, as a points file, to the reader that merges point
// values into a 16 x 16 value grid, from a file and from a stream. Both roads
// give the same grid; every cell holds its initial value or the height and
// weight of one of the file's records.
#include "tin/TINPoints.h"
#include "FuzzSupport.h"

#include <cstring>
#include <vector>

namespace {

std::vector<TinGridCell> Cells(const CTinPoints& g)
{
    return std::vector<TinGridCell>(g.m_pCells.get(), g.m_pCells.get() + std::size_t(g.m_nRows) * std::size_t(g.m_nCols));
}

bool FromRecord(const TinGridCell& c, const std::uint8_t* data, std::size_t size)
{
    for (std::size_t at = 52; at + 32 <= size; at += 32) {
        double z, w;
        std::memcpy(&z, data + at + 16, 8);
        std::memcpy(&w, data + at + 24, 8);
        if (std::memcmp(&z, &c.z, 8) == 0 && std::memcmp(&w, &c.w, 8) == 0)
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const double box[4] = {0.0, 0.0, 15.0, 15.0};
    const std::string path = qvfuzz::ScratchPath(".pts");
    Require(qvfuzz::WriteFile(path, data, size));
    CTinPoints grid(1.0, 1.0, box);
    Require(grid.m_nRows == 16 && grid.m_nCols == 16);
    const std::vector<TinGridCell> before = Cells(grid);
    const int r = grid.LoadGridValues(path);
    Require(r == 1 || r == -2);
    const std::vector<TinGridCell> after = Cells(grid);
    for (std::size_t k = 0; k < after.size(); ++k) {
        Require(after[k].index == before[k].index);
        const bool same = std::memcmp(&after[k].z, &before[k].z, 8) == 0 && std::memcmp(&after[k].w, &before[k].w, 8) == 0;
        Require(same || (r == 1 && FromRecord(after[k], data, size)));
    }

    if (std::FILE* fp = qvfuzz::MemoryStream(data, size)) {
        CTinPoints streamed(1.0, 1.0, box);
        const int rs = streamed.ReadGridValues(fp);
        std::fclose(fp);
        Require(rs == r);
        const std::vector<TinGridCell> cells = Cells(streamed);
        for (std::size_t k = 0; k < cells.size(); ++k)
            Require(cells[k].index == after[k].index && std::memcmp(&cells[k].z, &after[k].z, 8) == 0 &&
                    std::memcmp(&cells[k].w, &after[k].w, 8) == 0);
    }
    return 0;
}
