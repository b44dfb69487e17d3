// Matching an oriented stereo pair on a grid of ground points, written as a
// points file: Ground-Based Matching (cell centres; a contrast-rich left
// pixel near the node searched along its epipolar segment in the right
// photo, the rays intersected) and Vertical Line Locus (grid corners; the
// height searched along the vertical line through the node). The handlers
// ask the matching inputs; this runs the rest, the overlap dialog included.
#pragma once

#include <string>

namespace qv {

class CMatchInput;

enum class EGroundMatcher { GroundBased, VerticalLineLocus };

struct CGroundMatchParams {
    std::string strLeftImage, strRightImage;
    std::string strLeftOrn, strRightOrn;
    std::string strDem;
    std::string strPoints;       // the output (".pts" already appended when needed)
    int nWidth = 9, nHeight = 9; // matching window
    double dSpacing = 1.0;       // grid spacing, also the file's dx and dy
    double dDemAccuracy = 2.0;   // half range of the height search
};

// The overlap's prompt and its default.
inline constexpr const char kOverlapPrompt[] = "Please input the overlap % of the stereo pair";
inline constexpr double kDefaultOverlap = 0.6;

// Loads the photos and the DEM ("Open <item> error!" at the first failure),
// creates the output ("Open file <path> error!"), asks the overlap until
// 0 < p < 1 and the grid it gives has nodes the memory can hold (an overlap
// whose grid they cannot gets tinio::kMsgNoMemoryForPoints and is asked
// again), walks the grid and writes the points file whole ("Write file
// <path> error!" when that fails). A spacing that is not positive and
// finite visits no node: the file holds its header only. Returns the number
// of records written, or -1 (nothing written).
int RunGroundGridMatch(EGroundMatcher kind, const CGroundMatchParams& params);

// The orientation file of a photo of the matching inputs: the one set with
// a browsed image, else the one beside an image typed.
std::string MatchOrientationPath(const std::string& image, const std::string& orn);

// The check the handlers give the matching inputs: a ground spacing whose
// grid over the area the two photos share at the overlap's preset
// (kDefaultOverlap) has nodes the memory cannot hold is refused with
// tinio::kMsgNoMemoryForPoints (the dialog stays open). The photos are
// placed by the orientation files the answers name (those beside images
// typed rather than browsed); photos whose orientation cannot be read are
// left to the loading, which reports them.
std::string CheckGroundGridAnswers(const CMatchInput& answered);

} // namespace qv
