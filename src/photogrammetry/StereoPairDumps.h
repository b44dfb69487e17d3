// Text files of the matchers at the path given, replaced on every call (a
// file is replaced only once it is written whole). Integers in decimal,
// doubles with 15 significant digits, fields separated by one blank, one
// record a line. Each returns 1 when written, 0 when nothing is written,
// -1 when the file cannot be written.
//
// The point and arc lists are the results of their commands ("GroundPts.log",
// "DP_GroundPts.log", "Polylines.txt") and are written whatever the trace;
// the profile, text and pair dumps are diagnostics, written only while the
// debug trace is on (qv::TraceEnabled).
#pragma once

#include "photogrammetry/RowProfile.h"
#include "tin/TINPoints.h"

#include <string>
#include <vector>

// ---- results, written whatever the trace ----
// x y z w of records 0, step, 2 step, ... (step below 1 taken as 1); a null
// set writes nothing (0), an empty one an empty file.
int DumpPointSet(const std::string& strPath, const CTinPoints* pPoints, int nStep);
int DumpTinPointVector(const std::string& strPath, const std::vector<TinPoint>& points, int nStep);

class TopoArc;
// Per arc i of the list (from 0): i, the centre x and y of the bounding box
// of its points (0 0 for an arc without points), its left and right region.
int DumpArcCentres(const std::string& strPath, const std::vector<TopoArc>& arcs);

// ---- diagnostics, written only while the debug trace is on ----
// "%nPixel = <pixels>  nFeatures = <features>", the titles "%pos category
// prevFT nextFT matchPos score", then per node: position, category, the
// previous and next feature, the match and its score (0 when the match is
// not positive).
int DumpFeatures(const std::string& strPath, const RowProfile& profile);
// Text as it stands.
int DumpText(const std::string& strPath, const std::string& strText);
// Per consecutive pair (a, b) of the list: a b b-a.
int DumpIntPairs(const std::string& strPath, const std::vector<int>& values);
// Per consecutive pair: a := first + nOffsetA, b := second + nOffsetB; a b a-b.
int DumpSpanPairs(const std::string& strPath, const std::vector<int>& values, int nOffsetA, int nOffsetB);
