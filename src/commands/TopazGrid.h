// The elevation input of the TOPAZ hydrology model ("DEDNM.INP") from an
// ESRI ASCII grid: no header, one value per line, "%f" (six decimals), in
// the grid's order (rows from the top, each row from west to east).
#pragma once

#include <cstdio>

namespace qv {

// Reads the ASCII grid from its start and writes its values to out.
// Header lines are taken by keyword, in any order and case: ncols and nrows
// (required, whole numbers above 0), xllcorner or xllcenter, yllcorner or
// yllcenter, cellsize, NODATA_value (each optional, read and not used); the
// first line that begins with a number starts the values. The grid's
// no-data value is copied like any other value. Numbers are read and written
// in the C locale.
// 1; -1 for a header without ncols or nrows, an unknown keyword or a bad
// header number; -2 for fewer than nrows x ncols values or one that is no
// number; -3 when a write to out fails. Values already written stay in out
// on failure: the caller writes through a replace-on-commit file.
int WriteTopazDem(std::FILE* grid, std::FILE* out);

} // namespace qv
