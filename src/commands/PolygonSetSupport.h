// What the shape-analysis and vector commands share: the view's polygon set
// (the one Vectorization made, or one read from a vector file when the view
// holds none), the region and polygon number labels of image windows, the
// image window they draw into, and the polygon number asked in the value
// dialog.
#pragma once

#include "dib/DibDoc.h"
#include "platform/Dialogs.h"
#include "shell/QuorvaneView.h"

#include <string>
#include <vector>

class CGeomPolygon;
class RegionPolygon;

namespace qv {

// The open dialog of vector files.
inline constexpr const char kVectorFileFilter[] = "Vectors Files (*.vec)|*.vec|All Files (*.*)|*.*|";
// A polygon number the set has no record for.
inline constexpr const char kMsgPolygonOutOfRange[] = "Polygon number out of range!";

// The view's polygon set. When the view holds one it is used and nothing is
// asked (*pChosen empty). Otherwise a new empty set becomes the view's, with
// the cell size of the stereo pair's region sets, and an open dialog asks a
// vector file, which the set reads (*pChosen = its path). Null when the
// dialog was cancelled (silently) or the file cannot be read ("Open vector
// file <path> error!", MB_ICONEXCLAMATION): the view then holds no set.
// With bAxes the set's polygons get their principal axes when it was read
// now or when one of them has none yet (EnsurePrincipalAxes).
CGeomPolygon* GetPolygonSet(CQuorvaneView& view, std::string* pChosen, bool bAxes);

// Gives the set's polygons their principal axes when the set was read now
// (bRead) or when a polygon has none yet (a set read by a command that
// computes none).
void EnsurePrincipalAxes(CGeomPolygon& set, bool bRead);

// A label "%d" of the record's id at its centroid (pixels) for each of the
// count records, in array order, whose area is not exactly 0.0 (an unset
// area of -1.0 gets one too). 1.
int AddRegionLabels(int count, const RegionPolygon* records, std::vector<DibLabel>* labels);
// The same over the records of a list, in list order. 1.
int AddPolygonLabels(const std::vector<RegionPolygon>* records, std::vector<DibLabel>* labels);

// The window the shape and vector commands draw into: the view's last image
// window while it is open; otherwise a new empty image window, which becomes
// the view's last one, its document and scroll area the size of the set's
// extent (its maximum x and y truncated), points at pixel corners, zoom 1,
// and its document titled pTitle when given. A closed handle when no window
// can be had.
CImageWindowRef PolygonDrawingWindow(CQuorvaneView& view, const CGeomPolygon& set, const std::string* pTitle);

// The same for any drawing of nWidth x nHeight pixels: the view's last image
// window while it is open, else a new empty one of that size, set up as
// above; *pbNew, when given, tells whether the window is new.
CImageWindowRef LastOrBlankImageWindow(CQuorvaneView& view, const std::string* pTitle, int nWidth, int nHeight,
                                       bool* pbNew = nullptr);

// The polygon number typed in the value dialog (truncated toward zero) when
// it names a record of the set; otherwise false after "Polygon number out of
// range!" (MB_ICONEXCLAMATION).
bool PolygonNumberOf(const CGeomPolygon& set, double value, int* pNumber);

// The rule of the polygon number's prompt: a number that names a record of
// the set (0 to its count - 1, truncated toward zero), others refused with
// "Polygon number out of range! Please enter an integer between 0 and
// <count - 1>." A set without records gets no rule: the number typed is
// then refused by PolygonNumberOf.
CValueRule PolygonNumberRule(const CGeomPolygon& set);

// Plots the polygon's first ring in the graph window as a new element,
// style 0, in red, its rows upwards (y negated) with bFlipY. Nothing for a
// polygon without vertices.
void PlotPolygonRing(CQuorvaneView& view, const CGeomPolygon& set, int number, bool bFlipY);

// The points as interleaved x, y for the graph window's plots.
std::vector<double> FlatPoints(int n, const CPoint2D* points);

} // namespace qv
