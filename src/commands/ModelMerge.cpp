#include "commands/ModelMerge.h"

#include "numerics/Geometry.h"
#include "platform/Interaction.h"
#include "tin/TINPoints.h"
#include "tin/TinFileIo.h"
#include "platform/RegularFile.h"

#include <cmath>
#include <cstdio>
#include <memory>

namespace qv {

namespace {

struct CFileCloser {
    void operator()(std::FILE* fp) const { std::fclose(fp); }
};

// The header of a previous merged file: extent (xmin, ymin, xmax, ymax) and
// spacings; false when the file is shorter than a header.
bool ReadMergedHeader(std::FILE* fp, DRect* pExtent, double* pDx, double* pDy)
{
    unsigned char h[tinio::kPointsHeaderSize];
    if (!tinio::ReadExact(fp, h, sizeof h))
        return false;
    *pExtent = DRect(tinio::GetDouble(h + 4), tinio::GetDouble(h + 28), tinio::GetDouble(h + 20),
                     tinio::GetDouble(h + 12));
    *pDx = tinio::GetDouble(h + 36);
    *pDy = tinio::GetDouble(h + 44);
    return true;
}

bool AnyNodeHeld(const CTinPoints& grid)
{
    const std::size_t n = std::size_t(grid.m_nRows) * std::size_t(grid.m_nCols);
    for (std::size_t i = 0; i < n; ++i)
        if (grid.m_pCells[i].z != kNoHeight)
            return true;
    return false;
}

} // namespace

int MergeModelFiles(const std::string& strMerged, double dx, double dy, DRect extent,
                    const std::vector<std::string>& files)
{
    // A previous merged file joins when its spacings are these. What is there
    // but is not a regular file (a pipe, a folder) is neither read nor replaced.
    bool bNotRegular = false;
    std::unique_ptr<std::FILE, CFileCloser> pPrevious(OpenRegularFile(strMerged, "rb", &bNotRegular));
    if (bNotRegular) {
        AfxMessageBox("Write file " + strMerged + " error!", MB_ICONEXCLAMATION);
        return -1;
    }
    if (pPrevious) {
        DRect prev;
        double prevDx = 0.0, prevDy = 0.0;
        if (!ReadMergedHeader(pPrevious.get(), &prev, &prevDx, &prevDy)) {
            pPrevious.reset();
        } else if (prevDx != dx || prevDy != dy) {
            AfxMessageBox("The points spacing of " + strMerged + " does match the ground spacing you just input.",
                          MB_OKCANCEL);
            return -1;
        } else {
            std::rewind(pPrevious.get());
            const bool bPoint = prev.m_dX1 - prev.m_dX0 == 0.0 && prev.m_dY1 - prev.m_dY0 == 0.0;
            const bool bUsable = std::isfinite(prev.m_dX0) && std::isfinite(prev.m_dY0) && std::isfinite(prev.m_dX1)
                                 && std::isfinite(prev.m_dY1) && prev.m_dX0 <= prev.m_dX1 && prev.m_dY0 <= prev.m_dY1;
            if (!bPoint && bUsable)
                DRectUnion(&extent, &prev);
        }
    }
    // The grid, sized before it is allocated; the previous file's
    // records first, then the files in order (records off the grid are
    // passed over).
    const double box[4] = {extent.m_dX0, extent.m_dY0, extent.m_dX1, extent.m_dY1};
    CTinPoints grid(dx, dy, box);
    if (!grid.m_pCells) {
        AfxMessageBox("Can not allocate memory for points!\n");
        return -1;
    }
    if (pPrevious) {
        grid.ReadGridValues(pPrevious.get());
        pPrevious.reset();
    }
    for (const std::string& strFile : files)
        grid.LoadGridValues(strFile);
    if (!AnyNodeHeld(grid))
        return 0;
    if (grid.SaveGrid(strMerged) != 1) {
        AfxMessageBox("Write file " + strMerged + " error!", MB_ICONEXCLAMATION);
        return -1;
    }
    return 1;
}

} // namespace qv
