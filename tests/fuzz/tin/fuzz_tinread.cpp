// Feeds arbitrary bytes to the TIN reader and the storing of what it read,
// from a file (as the commands load it) and from a stream of unknown size
// (as the document does, repositioned after the count). Whatever is stored
// has the file's triangles, corners that name the file's records, and grids
// with cells in proportion to the triangles.
#include "tin/TIN.h"
#include "FuzzSupport.h"

#include <cstdio>
#include <cstring>

namespace {

void Check(const CTin& tin, int read, int stored, const std::uint8_t* data, std::size_t size)
{
    Require(read == 0 || read == -1 || read == -2);
    Require(stored == 0 || stored == -1);
    if (read != 0)
        return;
    std::int32_t n;
    std::memcpy(&n, data, 4);
    Require(n >= 0 && (size - 4) / 108 >= static_cast<std::size_t>(n));
    if (stored != 0)
        return;
    Require(tin.GetTriangleCount() == n && tin.GetPointCount() <= 3 * n);
    for (int t = 0; t < n; ++t) {
        const CTinTriangle* tri = tin.GetTriangle(t);
        Require(tri != nullptr && tri->m_nIndex == t);
        for (int k = 0; k < 3; ++k) {
            const CTinVertex* v = tin.GetVertex(tri->m_nVertex[k]);
            Require(v != nullptr);
            TinPoint rec;
            std::memcpy(&rec, data + 4 + 108 * static_cast<std::size_t>(t) + 36 * k, 36);
            Require(v->id == rec.id && v->x == rec.x && v->y == rec.y);
            Require(v->m_triangles.contains(t));
        }
    }
    const CGridIndex& g = tin.m_triGrid;
    const std::int64_t rows = g.m_nRows, cols = g.m_nCols;
    Require(rows <= n + 2 && cols <= n + 2 && rows * cols <= 3 * std::int64_t(n) + 4);
    Require(tin.m_vertexGrid.m_nRows == g.m_nRows && tin.m_vertexGrid.m_nCols == g.m_nCols);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The reader announces the triangle count on standard output.
    Require(std::freopen("/dev/null", "w", stdout) != nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = qvfuzz::ScratchPath(".tin");
    Require(qvfuzz::WriteFile(path, data, size));
    CTin tin;
    const int read = tin.ReadTinFile(path);
    const int stored = read == 0 ? tin.IndexTinFile(path) : -1;
    Check(tin, read, stored, data, size);

    if (std::FILE* fp = qvfuzz::MemoryStream(data, size)) {
        CTin doc;
        const int r = doc.ReadTIN(fp);
        const int s = r == 0 && std::fseek(fp, 4, SEEK_SET) == 0 ? doc.StoreTriangle(fp) : -1;
        std::fclose(fp);
        Check(doc, r, s, data, size);
        // Both roads accept the same files (a refusal may differ in its
        // reason: a count no memory can hold is found before or after the
        // file's size is known).
        Require((r == 0) == (read == 0) && s == stored);
    }
    return 0;
}
