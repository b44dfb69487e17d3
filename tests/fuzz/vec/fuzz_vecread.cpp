// Feeds arbitrary bytes to the ".vec" reader, from memory and through a file
// on /dev/shm; whatever is accepted must be a sound polygon set whose
// vertices, measures, fits and scan lines can be had, and which writes, reads
// back and writes again to the same bytes.
#include "geometry/GeomPolygon.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// Stops the run with abort whenever a checked rule fails, which the fuzzing engine reports as a
// crash together with the input that caused it.
void Require(bool ok)
{
    if (!ok)
        std::abort();
}

std::string TempPath(const char* tag)
{
    // The process id keeps the paths of fuzzing processes running side by side apart, and the tag
    // keeps apart the three files one run writes.
    return std::string("/dev/shm/qv_fuzz_vec_") + std::to_string(::getpid()) + "_" + tag + ".vec";
}

std::string Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file as raw bytes; a file that cannot be opened gives an empty string.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::string& path, const std::uint8_t* data, std::size_t size)
{
    std::FILE* fp = std::fopen(path.c_str(), "wb");
    Require(fp != nullptr);
    // The short-circuit skips fwrite for empty input, so ReadVec still finds an empty file to
    // read.
    Require(size == 0 || std::fwrite(data, 1, size, fp) == size);
    std::fclose(fp);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CGeomPolygon set;
    // A return of 1 means the bytes were accepted; any other value is a refusal, and the file read
    // below must give the same code.
    const int rc = set.ReadVecText(reinterpret_cast<const char*>(data), size);

    // The file road gives the same answer.
    const std::string input = TempPath("in");
    WriteFile(input, data, size);
    CGeomPolygon viaFile;
    Require(viaFile.ReadVec(input) == rc);
    std::remove(input.c_str());
    // A refused read must leave no polygons and no arcs behind.
    if (rc != 1) {
        Require(set.m_nPolygons == 0 && set.m_arcs.empty());
        return 0;
    }

    Require(set.m_nPolygons >= 1 && !set.m_arcs.empty());
    // Gates BuildScanIndex at the end: scan rows are indexed by whole units of y above the
    // extent's bottom, so a span of 4096 or more, or a non-finite one, would ask for huge row
    // tables.
    bool smallRows = std::isfinite(set.m_rcExtent.m_dY0) && std::isfinite(set.m_rcExtent.m_dY1)
                     && std::fabs(set.m_rcExtent.m_dY1 - set.m_rcExtent.m_dY0) < 4096;
    for (int p = 0; p < set.m_nPolygons; ++p) {
        const RegionPolygon& rec = set.m_pPolygons[std::size_t(p)];
        long long sum = 0;
        for (int id : rec.m_arcIds) {
            // Arc ids are signed and 1-based: the sign gives the direction and abs(id) - 1 indexes
            // m_arcs, so 0 and anything past the array are invalid.
            Require(id != 0 && std::size_t(std::abs(id)) <= set.m_arcs.size());
            // Consecutive arcs share an end point, so each arc adds its point count minus one;
            // arcs of 3 and 4 points make a ring of 2 + 3 = 5 vertices.
            sum += set.m_arcs[std::size_t(std::abs(id)) - 1].PointCount() - 1;
        }
        Require(sum == rec.m_nVertices);
        int total = 0;
        CPoint2D* v = nullptr;
        // Allocates v, freed with delete[] below; only the first vertices are checked for the
        // scan-row limits.
        const int first = set.GetPolygonVertices(p, &total, &v);
        Require(total == rec.m_nVertices && first >= 0 && first <= total);
        for (int i = 0; i < first; ++i)
            if (!std::isfinite(v[i].y) || std::fabs(v[i].y) > 1e6)
                smallRows = false;
        if (first > 0) {
            double ymin = v[0].y, ymax = v[0].y;
            for (int i = 1; i < first; ++i) {
                ymin = std::fmin(ymin, v[i].y);
                ymax = std::fmax(ymax, v[i].y);
            }
            if (!(ymax - ymin < 4096))
                smallRows = false;
        }
        delete[] v;
    }
    // A side of -1 has no polygon; any other value must index an existing polygon.
    for (const TopoArc& arc : set.m_arcs)
        Require(arc.m_nLeft >= -1 && arc.m_nLeft < set.m_nPolygons && arc.m_nRight >= -1 && arc.m_nRight < set.m_nPolygons);

    // Write, read back, write again: the same bytes.
    const std::string first = TempPath("a"), second = TempPath("b");
    // Writing the re-read set must reproduce the first file byte for byte.
    Require(set.WriteVec(first) == 1);
    CGeomPolygon back;
    Require(back.ReadVec(first) == 1);
    Require(back.WriteVec(second) == 1);
    Require(Slurp(first) == Slurp(second));
    std::remove(first.c_str());
    std::remove(second.c_str());

    // These results are not checked; the calls only have to finish without tripping abort or the
    // sanitizers.
    set.ComputePrincipalAxes();
    set.ComputeShapeMeasures();
    set.ComputeExtent();
    for (int p = 0; p < set.m_nPolygons; ++p) {
        double across = 0, along = 0;
        RectSide sides[4];
        CPoint2D corners[5];
        // GetOrientedRect fills the four sides that FitPolygonRectangle turns into five corners.
        set.GetOrientedRect(p, &across, &along, sides);
        set.FitPolygonRectangle(p, sides, corners);
    }
    std::vector<std::vector<double>> rings;
    set.GetPolygonRings(&rings);
    // The extent is tested again because ComputeExtent above may have changed it.
    if (smallRows && std::fabs(set.m_rcExtent.m_dY1 - set.m_rcExtent.m_dY0) < 4096) {
        set.BuildScanIndex(false);
        // Every scan line must hold crossings and sit in the row given by floor(y - bottom of
        // extent).
        for (int r = 0; r < set.m_nRowScanCount; ++r)
            for (const ScanLine& l : set.m_pRowScan[std::size_t(r)])
                Require(!l.m_xs.empty() && std::floor(l.m_dY - set.m_rcExtent.m_dY0) == r);
    }
    return 0;
}
