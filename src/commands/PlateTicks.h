// The tick search of Matching > Template Matching: the ticks of plate
// levels 8 and 9 searched in a scanned plate image with a rasterised cross
// of each level, each found tick refined (by least-squares matching, or for
// small marks from the grey profiles across its bars).
#pragma once

#include "erdasimg/ErdasImage.h"
#include "photogrammetry/PlateDetection.h"

#include <cstdio>
#include <vector>

namespace qv {

// Where the search puts what it finds: every candidate position (the
// search's best before refinement) and every final tick, as x, y pairs.
struct CTickOverlays {
    std::vector<double>* pCandidates = nullptr;
    std::vector<double>* pTicks = nullptr;
};

// Searches levels 8 and 9 of the plate (its layout and control affine set)
// in band 0 of the image, whose XCELL is the plate units per pixel. Each
// searched level writes its template "crossTemplate<L>.lan" and the template
// turned a quarter "crossTemplate_r<L>.lan" to the current folder; each tick
// writes its lines to the log (when given) and appends its final position
// to its side's detected ticks. A level whose marks are too small for the
// pixel size, or whose template cannot be made, is skipped, and so are both
// levels for an XCELL that is not a positive number. A tick whose window
// holds no candidate starts its refinement from its predicted position.
// Returns the number of levels searched.
int SearchPlateTicks(const CErdasImage& image, CPlateDetector& plate, std::FILE* pLog, const CTickOverlays& out);

} // namespace qv
