// Diagnostic dumps of the matchers: text files at the path given, replaced
// on every call, written only while the debug trace is on (qv::TraceEnabled).
// Integers in decimal, doubles with 15 significant digits, fields separated
// by one blank, one record a line. Each returns 1 when written, 0 when
// nothing is written (trace off, nothing to dump), -1 when the file cannot
// be written.
#pragma once

#include "photogrammetry/RowProfile.h"
#include "tin/TINPoints.h"

#include <string>
#include <vector>

// x y z w of records 0, step, 2 step, ... (step below 1 taken as 1).
int DumpPointSet(const std::string& strPath, const CTinPoints* pPoints, int nStep);
int DumpTinPointVector(const std::string& strPath, const std::vector<TinPoint>& points, int nStep);
// The same whatever the trace, for a command whose documented output it is:
// 1 when written, -1 when the file cannot be written.
int WriteTinPointVector(const std::string& strPath, const std::vector<TinPoint>& points, int nStep);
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

class TopoArc;
// Per arc i of the list (from 0): i, the centre x and y of the bounding box
// of its points (0 0 for an arc without points), its left and right region.
int DumpArcCentres(const std::string& strPath, const std::vector<TopoArc>& arcs);
