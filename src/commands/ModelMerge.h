// The merge of points files on a common grid: each grid node keeps the
// record of the best score. Used by Match Muiti-Models for its models'
// files and a previous merged file.
#pragma once

#include "numerics/Points.h"

#include <string>
#include <vector>

namespace qv {

// The merge: a previous merged file at strMerged joins first when its
// spacings are dx, dy (its extent widens the grid unless it is a single
// point; another spacing ends the merge with its message, nothing written),
// then the files in order, on the grid over extent; each node keeps the
// record of the best score, of equal scores the first read. Records off the
// grid's nodes are passed over. 1 written; 0 nothing to write; -1 after a
// message (the spacing's, "Can not allocate memory for points!\n" or
// "Write file <path> error!", also given when strMerged names something that
// is not a regular file, such as a pipe, which is neither read nor replaced).
int MergeModelFiles(const std::string& strMerged, double dx, double dy, DRect extent,
                    const std::vector<std::string>& files);

} // namespace qv
