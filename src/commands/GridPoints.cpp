/*
 * Reads the fixed header of points files, builds value grids after checking their size, saves them
 * when any node holds a height, and merges several grid files into one. MergeGridPointsFiles
 * drives the rest: it reads each source's header with ReadPointsFileHeader, builds one grid over
 * the union of the accepted extents with MakeValueGrid, loads every accepted source into it and
 * writes it with SaveValueGrid. Each step returns early on failure, while the merge passes over a
 * bad source instead of stopping.
 */
#include "commands/GridPoints.h"

#include "commands/CommandSupport.h"
#include "platform/Interaction.h"
#include "platform/RegularFile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace qv {

int ReadPointsFileHeader(const std::string& path, PointsFileHeader* pHeader)
{
    std::FILE* fp = OpenRegularFile(path, "rb");
    if (!fp)
        return -1;
    // 52 bytes: a 4-byte count at offset 0, then six 8-byte doubles at offsets 4 to 44 in the
    // order xmin, ymax, xmax, ymin, dx, dy.
    unsigned char b[52];
    // The file is closed before the bytes are decoded; any read shorter than the 52 bytes yields
    // -2.
    const bool whole = std::fread(b, 1, sizeof b, fp) == sizeof b;
    std::fclose(fp);
    if (!whole)
        return -2;
    PointsFileHeader h;
    // Copied byte by byte because the doubles at offsets 4, 12, … are not 8-byte aligned in the
    // buffer; the bytes are taken in the host's byte order.
    std::memcpy(&h.nCount, b, 4);
    double* fields[6] = {&h.dXMin, &h.dYMax, &h.dXMax, &h.dYMin, &h.dDX, &h.dDY};
    for (int i = 0; i < 6; ++i)
        std::memcpy(fields[i], b + 4 + 8 * i, 8);
    *pHeader = h;
    return 1;
}

std::unique_ptr<CTinPoints> MakeValueGrid(double dx, double dy, const double box[4])
{
    // Rejects zero, negatives, NaN and infinity.
    const auto positive = [](double v) { return v > 0.0 && std::isfinite(v); };
    bool ok = positive(dx) && positive(dy) && std::isfinite(box[0]) && std::isfinite(box[1]) &&
              std::isfinite(box[2]) && std::isfinite(box[3]) && box[0] <= box[2] && box[1] <= box[3];
    if (ok) {
        // Counts include both edges: a height of 10 with dy 2.5 gives floor(4 + tolerance) + 1 = 5
        // rows, and the tolerance keeps a quotient of 3.9999999 from losing the last row.
        const double rows = std::floor((box[3] - box[1]) / dy + CTinPoints::kGridNodeTolerance) + 1.0;
        const double cols = std::floor((box[2] - box[0]) / dx + CTinPoints::kGridNodeTolerance) + 1.0;
        // Each count is bounded before it is cast to 64 bits, so the casts stay in range and the
        // product cannot overflow.
        ok = rows <= double(CTinPoints::kMaxValueGridCells) && cols <= double(CTinPoints::kMaxValueGridCells) &&
             std::int64_t(rows) * std::int64_t(cols) <= CTinPoints::kMaxValueGridCells;
    }
    std::unique_ptr<CTinPoints> grid;
    if (ok) {
        grid = std::make_unique<CTinPoints>(dx, dy, box);
        // A grid whose cells could not be allocated is refused like one that is too large, with
        // the same message.
        ok = grid->m_pCells != nullptr;
    }
    if (!ok) {
        AfxMessageBox(kMsgNoMemoryForPoints, MB_ICONEXCLAMATION);
        return nullptr;
    }
    return grid;
}

int SaveValueGrid(CTinPoints& grid, const std::string& path)
{
    const std::int64_t n = std::int64_t(grid.m_nRows) * grid.m_nCols;
    const TinGridCell* cells = grid.m_pCells.get();
    // kNoHeight marks a node that no record reached; a grid of only such nodes, or one without
    // cells, writes nothing and returns 0.
    if (!cells || std::none_of(cells, cells + n, [](const TinGridCell& c) { return c.z != kNoHeight; }))
        return 0;
    // Any result other than 1 from SaveGrid is a write failure.
    if (grid.SaveGrid(path) != 1) {
        AfxMessageBox(MsgWriteFile(path), MB_ICONEXCLAMATION);
        return -1;
    }
    return 1;
}

int MergeGridPointsFiles(const std::string& target, const std::vector<std::string>& sources)
{
    // Pointers into sources, which outlives the merge; only the files accepted here are loaded
    // later.
    std::vector<const std::string*> merged;
    bool bReference = false;
    double dx = 0.0, dy = 0.0;
    double box[4] = {0.0, 0.0, 0.0, 0.0}; // xmin, ymin, xmax, ymax
    for (const std::string& path : sources) {
        PointsFileHeader h;
        if (ReadPointsFileHeader(path, &h) != 1)
            continue;
        // Written as negated tests so that a NaN spacing is passed over as well.
        if (!(h.dDX > 0.0) || !(h.dDY > 0.0) || !std::isfinite(h.dDX) || !std::isfinite(h.dDY))
            continue;
        // The y bounds are put in order, since a header may carry its ymax below its ymin.
        double rect[4] = {h.dXMin, std::min(h.dYMin, h.dYMax), h.dXMax, std::max(h.dYMin, h.dYMax)};
        // Only when both axes collapse; an extent with xmin equal to xmax but distinct y bounds is
        // kept.
        if (rect[0] == rect[2] && rect[1] == rect[3])
            continue; // a single point
        if (!bReference) {
            bReference = true;
            dx = h.dDX;
            dy = h.dDY;
            std::copy(rect, rect + 4, box);
        } else if (h.dDX != dx || h.dDY != dy) {
            AfxMessageBox(path + ": The points spacing does not match, so won't be merged.", MB_OKCANCEL);
            continue;
        } else {
            box[0] = std::min(box[0], rect[0]);
            box[1] = std::min(box[1], rect[1]);
            box[2] = std::max(box[2], rect[2]);
            box[3] = std::max(box[3], rect[3]);
        }
        merged.push_back(&path);
    }
    // No source accepted: no grid is built and no file is written.
    if (merged.empty())
        return 0;

    std::unique_ptr<CTinPoints> grid = MakeValueGrid(dx, dy, box);
    if (!grid)
        return -1;
    // Loaded in list order, which settles equal-w ties in favour of the earlier source.
    for (const std::string* path : merged)
        grid->LoadGridValues(*path);
    const int saved = SaveValueGrid(*grid, target);
    // A 0 from SaveValueGrid passes through, e.g. when the accepted files put no record on any
    // node.
    return saved < 0 ? -1 : saved;
}

} // namespace qv
