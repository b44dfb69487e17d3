// Pieces of the matching exam and the segments profile (CommandsMatching.cpp)
// that tests check on their own: where the exam places its four windows and
// which columns of an image row the segments profile marks.
#pragma once

#include "platform/Windows.h"

#include <vector>

namespace qv {

// Where the matching exam's windows stand so far (0: not placed yet, or as
// asked): the lower edge of the patch windows and the right edges of the
// left patch and the left photo, as a backend keeps a window at least as
// large as its title bar, frame and scroll bars.
struct CExamShown {
    int nPatchesBottom = 0;
    int nLeftPatchRight = 0;
    int nLeftPhotoRight = 0;
};

// The matching exam's windows in the main window's client area of W x H
// pixels, in the order they are placed: left patch, right patch, left photo,
// right photo; each kept within the area (PlaceWithinArea) as far as the
// windows placed before it leave room. Where the patches reach down within
// kExamPhotoGap of the photos' place, the photos move down to stand that
// gap below them, as tall as before where the area has room, else to the
// area's lower edge (at least 1 pixel, below the area where the patches
// reach its edge); where the left window of a pair reaches within that gap
// of the right one, the right one moves right to stand that gap beside it.
// So no window covers another's title bar; a window the backend keeps
// larger than the area's room is placed again at the same corner and
// reaches beyond the area, which scrolls to it.
constexpr int kExamPhotoGap = 10;
struct CExamPlaces {
    CFramePlace leftPatch, rightPatch, leftPhoto, rightPhoto;
};
CExamPlaces ExamWindowPlaces(int nAreaWidth, int nAreaHeight, const CExamShown& shown = {});

// One image row's profile: the absolute first differences |v[i+1] - v[i]|
// as (i, value) pairs for i = 0 .. n - 2, and the marked columns i + 1
// where |v[i+2] - 2 v[i+1] + v[i]| > 9 (both empty for fewer than two values).
struct CRowProfile {
    std::vector<double> xy;
    std::vector<int> marks;
};
CRowProfile SegmentRowProfile(const std::vector<double>& values);

} // namespace qv
