#include "commands/TinCreation.h"

#include "tin/TIN.h"
#include "tin/TINPoints.h"
#include "tin/TinFileIo.h"
#include "tin/Triangulate.h"
#include "platform/RegularFile.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <locale>
#include <memory>

namespace qv {

namespace {

// The triangulation output, freed by the set that made it.
class CTriangulation {
public:
    explicit CTriangulation(CTinPoints& points) : m_points(points) { std::memset(&m_out, 0, sizeof m_out); }
    ~CTriangulation() { m_points.FreeTriangulation(&m_out); }
    CTriangulation(const CTriangulation&) = delete;
    CTriangulation& operator=(const CTriangulation&) = delete;
    triangulateio* Get() { return &m_out; }

private:
    CTinPoints& m_points;
    triangulateio m_out;
};

// Marks every record whose z is the no-height value deleted; their number.
int MarkNoHeightsDeleted(CTinPoints& points)
{
    int n = 0;
    for (int i = 0; i < points.GetCount(); ++i) {
        TinPoint* p = points.GetPoint(i);
        if (p->z == kNoHeight) {
            p->id = -1;
            ++n;
        }
    }
    return n;
}

} // namespace

ECreateTin CreateTinFromPointsFile(const std::string& strPoints, const std::string& strTin,
                                   const std::function<void()>& onTriangulate, int* pnTriangles, int* pnNoHeight)
{
    CTinPoints points;
    {
        std::FILE* fp = OpenRegularFile(strPoints, "rb");
        if (!fp)
            return ECreateTin::PointsNotOpened;
        const int nRead = points.ReadBinary(fp);
        std::fclose(fp);
        if (nRead < 1)
            return ECreateTin::PointsNotRead;
    }
    // A missing height is no height to triangulate: such records are dropped
    // (the others keep their ids, their positions in the file).
    const int nNoHeight = MarkNoHeightsDeleted(points);
    if (pnNoHeight)
        *pnNoHeight = nNoHeight;
    if (nNoHeight > 0) {
        if (nNoHeight == points.GetCount())
            return ECreateTin::NoHeights;
        points.Compact();
    }
    if (onTriangulate)
        onTriangulate();

    CTriangulation tri(points);
    if (!points.Triangulate(nullptr, nullptr, tri.Get()))
        return ECreateTin::PointsNotRead;
    if (pnTriangles)
        *pnTriangles = tri.Get()->numberoftriangles;

    tinio::CReplaceBinaryFile file;
    std::FILE* fp = file.Open(strTin);
    if (!fp)
        return ECreateTin::TinNotOpened;
    if (points.WriteTriangles(fp, tri.Get()) != 0 || !file.Commit()) {
        file.Discard();
        return ECreateTin::TinNotWritten;
    }
    return ECreateTin::Done;
}

int RunSlopeFilterPasses(CTin& tin, double dMaxSlope, double dMinElevation)
{
    int nPasses = 0;
    while (nPasses < kSlopeFilterPasses) {
        ++nPasses;
        if (tin.SlopeFilter(dMaxSlope, dMinElevation) <= 0)
            break;
    }
    return nPasses;
}

bool ReadBatchPairs(const std::string& strList, std::vector<std::pair<std::string, std::string>>& pairs)
{
    if (!IsRegularFile(strList))
        return false;
    std::ifstream in(strList, std::ios::binary);
    if (!in)
        return false;
    in.imbue(std::locale::classic());
    // Names are taken at white space as the list's readers always have: blank,
    // tab, line ends (a list written on another system keeps its '\r').
    std::string first, name;
    bool bHaveFirst = false;
    while (in >> name) {
        if (!bHaveFirst) {
            first = std::move(name);
            bHaveFirst = true;
        } else {
            pairs.emplace_back(std::move(first), std::move(name));
            bHaveFirst = false;
        }
        name.clear();
    }
    return true;
}

} // namespace qv
