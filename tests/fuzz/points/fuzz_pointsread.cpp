// Feeds arbitrary bytes to the points file reader, from a file and from a
// stream of unknown size, then builds the grid index over what was read.
// Accepted records are the file's own bytes; both roads agree; the index has
// cells in proportion to the records and lists every record it took once.
#include "tin/TINPoints.h"
#include "FuzzSupport.h"

#include <algorithm>
#include <cstring>

namespace {

double DoubleAt(const std::uint8_t* p)
{
    double v;
    std::memcpy(&v, p, 8);
    return v;
}

bool SameBits(double a, double b) { return std::memcmp(&a, &b, 8) == 0; }

void CheckSet(const CTinPoints& set, int r, const std::uint8_t* data, std::size_t size)
{
    Require(r == 1 || r == -1 || r == -2 || r == -3 || r == -4);
    if (r != 1) {
        return;
    }
    std::int32_t count;
    std::memcpy(&count, data, 4);
    Require(count > 0 && set.GetCount() == count);
    Require((size - 52) / 32 >= static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const TinPoint* p = set.GetPoint(i);
        const std::uint8_t* q = data + 52 + 32 * static_cast<std::size_t>(i);
        Require(p->id == i && SameBits(p->x, DoubleAt(q)) && SameBits(p->y, DoubleAt(q + 8)) &&
                SameBits(p->z, DoubleAt(q + 16)) && SameBits(p->w, DoubleAt(q + 24)));
    }
    Require(SameBits(set.m_dXMin, DoubleAt(data + 4)) && SameBits(set.m_dXMax, DoubleAt(data + 20)));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = qvfuzz::ScratchPath(".pts");
    Require(qvfuzz::WriteFile(path, data, size));
    CTinPoints set;
    const int r = set.Load(path);
    CheckSet(set, r, data, size);

    if (std::FILE* fp = qvfuzz::MemoryStream(data, size)) {
        CTinPoints streamed;
        const int rs = streamed.ReadBinary(fp);
        std::fclose(fp);
        CheckSet(streamed, rs, data, size);
        Require(rs == r);
    }
    if (r != 1)
        return 0;

    const int perCell = 1 + data[size - 1] % 8;
    const int built = set.BuildGridIndex(perCell);
    Require(built == 0 || built == -1);
    const CGridIndex& g = set.m_gridIndex;
    const std::int64_t n = set.GetCount();
    const std::int64_t rows = g.m_nRows, cols = g.m_nCols;
    Require(rows <= n / perCell + 2 && cols <= n / perCell + 2 && rows * cols <= 3 * n / perCell + 4);
    if (built == 0) {
        std::int64_t listed = 0;
        for (const CIndexList& cell : g.m_ppCells)
            listed += cell.size();
        Require(listed == n);
    }
    return 0;
}
