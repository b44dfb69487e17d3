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
// 0 < p < 1 and the grid it gives has nodes the memory can hold and at
// least one node (an overlap whose grid the memory cannot hold gets
// tinio::kMsgNoMemoryForPoints, one that lays out no node
// CStereoPair::SharedAreaNodeRefusal's message, and is asked again), walks
// the grid and writes the points file whole ("Write file <path> error!"
// when that fails). A run where no node is matched (a spacing that is not
// positive and finite visits none) writes no file, after kMsgNoMatchFound.
// Returns the number of records written, -5 when none was matched, or -1
// (nothing written).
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

// The check of the window the handlers give the matching inputs: a target
// window that leaves no pixel of a photo, kept 200 pixels plus half the
// window off its edges, where a node may project is refused (the photos'
// sizes read from their headers; photos that cannot be read are left to the
// loading).
std::string CheckGroundWindowAnswers(const CMatchInput& answered, int* pFocusId);

} // namespace qv
