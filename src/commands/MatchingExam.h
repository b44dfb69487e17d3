// Pieces of the matching exam and the segments profile (CommandsMatching.cpp)
// that tests check on their own: where the exam places its four windows and
// which columns of an image row the segments profile marks.
#pragma once

#include "platform/Windows.h"

#include <vector>

namespace qv {

// The matching exam's windows in the main window's client area of W x H
// pixels, in the order they are placed: left patch, right patch, left photo,
// right photo; each kept within the area (PlaceWithinArea). nPatchesBottom
// is the lower edge of the patch windows as they stand once placed (a
// backend keeps a window at least as tall as its title bar, frame and
// scroll bars; 0 for the places asked): where it reaches within
// kExamPhotoGap of the photos' place, the photos move down to stand that
// gap below it, as tall as before where the area has room, else to the
// area's lower edge, so that no patch covers a photo's title bar.
constexpr int kExamPhotoGap = 10;
struct CExamPlaces {
    CFramePlace leftPatch, rightPatch, leftPhoto, rightPhoto;
};
CExamPlaces ExamWindowPlaces(int nAreaWidth, int nAreaHeight, int nPatchesBottom = 0);

// One image row's profile: the absolute first differences |v[i+1] - v[i]|
// as (i, value) pairs for i = 0 .. n - 2, and the marked columns i + 1
// where |v[i+2] - 2 v[i+1] + v[i]| > 9 (both empty for fewer than two values).
struct CRowProfile {
    std::vector<double> xy;
    std::vector<int> marks;
};
CRowProfile SegmentRowProfile(const std::vector<double>& values);

} // namespace qv
