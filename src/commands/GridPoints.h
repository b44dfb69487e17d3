// Regular grids of points shared by the point and matching commands: the
// points-file header read on its own, value grids sized before they are
// allocated, and the merge of several grid files into one.
//
// A record belongs to a grid node when its position, in spacings from the
// grid's origin, lies within CTinPoints::kGridNodeTolerance of whole numbers
// (CTinPoints::GridNodeOf); records off the nodes or outside the grid are
// passed over, never written past the grid.
#pragma once

#include "tin/TINPoints.h"
#include "tin/TinFileIo.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qv {

// The message of a grid or raster whose size cannot be had.
using tinio::kMsgNoMemoryForPoints;

// The 52-byte header of a points file (".pts").
struct PointsFileHeader {
    std::int32_t nCount = 0;
    double dXMin = 0.0;
    double dYMax = 0.0;
    double dXMax = 0.0;
    double dYMin = 0.0;
    double dDX = 0.0;
    double dDY = 0.0;
};

// Reads the header of a points file. 1; -1 when the file cannot be opened;
// -2 when it is shorter than the header.
int ReadPointsFileHeader(const std::string& path, PointsFileHeader* pHeader);

// A value grid (CTinPoints' grid form) with spacing dx, dy over box {xmin,
// ymin, xmax, ymax}; its size is computed in 64 bits first. Null, after
// kMsgNoMemoryForPoints (MB_ICONEXCLAMATION), when a spacing is not positive
// and finite, the box is inverted or not finite, or the grid is too large to
// be had.
std::unique_ptr<CTinPoints> MakeValueGrid(double dx, double dy, const double box[4]);

// Writes the occupied nodes of a value grid to path, replacing an existing
// file only when the new one is whole. 1; 0 when no node is occupied
// (nothing written); -1 after "Write file <path> error!" (MB_ICONEXCLAMATION).
int SaveValueGrid(CTinPoints& grid, const std::string& path);

// Merges grid files of one spacing into the target points file:
//  - a source that cannot be opened, is shorter than its header, has a
//    spacing that is not positive and finite, or whose header extent is a
//    single point is passed over silently;
//  - the first source that is not passed over sets the reference spacing;
//    a later one whose dx or dy differs from it in any digit shows path +
//    ": The points spacing does not match, so won't be merged." (OK and
//    Cancel, the answer not consulted) and is passed over;
//  - the grid covers the union of the merged sources' header extents (y
//    bounds put in order), sized before allocation (MakeValueGrid);
//  - each node takes the record of the highest w; of equal w the record of
//    the source earlier in the list (LoadGridValues).
// 1 when the target was written; 0 when nothing was merged (no file
// written); -1 after a message (grid too large, target not written).
int MergeGridPointsFiles(const std::string& target, const std::vector<std::string>& sources);

} // namespace qv
