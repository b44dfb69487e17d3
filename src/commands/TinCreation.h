// The work of the TIN menu's creating and filtering commands, kept apart
// from their dialogs: a points file triangulated into a TIN file, the
// repeated slope filter, and the batch list of TIN files.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

class CTin;

namespace qv {

// What became of a points file on its way to a TIN file.
enum class ECreateTin {
    Done,
    PointsNotOpened, // the points file cannot be opened
    PointsNotRead,   // no record, a malformed file, or no triangulation (fewer than
                     // three distinct points, all on one line, a coordinate that is
                     // not a number, memory)
    NoHeights,       // every record's z is the no-height value: nothing to triangulate
    TinNotOpened,    // the TIN file cannot be created
    TinNotWritten,   // a write fell short; the target stays as it was
};

// Reads the points file, triangulates its points (Delaunay, counter-clockwise
// triangles, of several points at one position the first one) and writes the
// TIN file: a 32-bit triangle count, then the three 36-byte corner records of
// every triangle, each record's id its point's position in the points file.
// A record whose z is the no-height value (kNoHeight) is left out, so the
// TIN spans a void from its edge; pnNoHeight receives how many were. An
// existing TIN file is replaced only by a whole new one. onTriangulate is
// called once the points are read, before the long work (the command turns
// its wait cursor on there); pnTriangles receives the triangle count.
ECreateTin CreateTinFromPointsFile(const std::string& strPoints, const std::string& strTin,
                                   const std::function<void()>& onTriangulate = {}, int* pnTriangles = nullptr,
                                   int* pnNoHeight = nullptr);

// The most slope-filter passes of one filtering.
inline constexpr int kSlopeFilterPasses = 3;

// Runs CTin::SlopeFilter until a pass changes no vertex, kSlopeFilterPasses
// passes at most; returns the number of passes run.
int RunSlopeFilterPasses(CTin& tin, double dMaxSlope, double dMinElevation);

// The pairs (input TIN, output TIN) of a batch list: white-space separated
// names taken two by two, a pair possibly spanning lines; a last name without
// its partner is dropped. Names of any length. False when the list cannot be
// opened.
bool ReadBatchPairs(const std::string& strList, std::vector<std::pair<std::string, std::string>>& pairs);

} // namespace qv
