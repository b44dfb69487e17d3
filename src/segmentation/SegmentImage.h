// Graph-based segmentation of an 8-bit grey or colour image: every pixel a
// vertex, every pair of neighbouring pixels (right, down, down-right,
// up-right) an edge weighted by the colour distance of the Gaussian-smoothed
// image; edges are merged in ascending weight order while the weight stays
// within both components' adaptive thresholds, then components smaller than
// a minimum size are absorbed, and every region gets one random colour.
#pragma once

#include "platform/Runtime.h"
#include "segmentation/DisjointSet.h"
#include "segmentation/SegImage.h"

#include <memory>

namespace qv {

// One graph edge between the pixels with linear indices a and b (row x width
// + column); edges compare by weight alone.
struct SegEdge {
    float w;
    int a;
    int b;
};
inline bool operator<(const SegEdge& e1, const SegEdge& e2) { return e1.w < e2.w; }

// The colour distance between pixels (x1, y1) and (x2, y2) of three float
// planes: the square root of the sum of the squared differences, formed in
// double precision.
float EdgeDiff(const SegImage<float>* r, const SegImage<float>* g, const SegImage<float>* b, int x1, int y1, int x2,
               int y2);

// A colour from three successive draws of gen: the low byte of the first is
// r, of the second g, of the third b.
SegRgb RandomRgb(CRandSequence& gen);

// Sorts the edges by ascending weight in place (equal weights in no set
// order) and merges the nVertices single-pixel components: an edge joins its
// two components when its weight is at most both components' thresholds,
// which start at c and become the joining weight + c / the merged size.
// Null when the forest cannot be had or the counts are negative.
std::unique_ptr<CDisjointSet> SegmentGraph(int nVertices, int nEdges, SegEdge* edges, float c);

// The components of the image after the merge and the absorption of those
// smaller than minSize pixels, over the pixels' linear indices. `in` is read
// as grey when its m_nType is 1 and it has one byte a pixel, as colour
// (bytes 0, 1, 2 = r, g, b) when m_nType is 3 and it has three. Null for any
// other input, an empty one, one whose pixel count or 4 x its pixel count
// passes the int range, a sigma that is not a finite number, or memory that
// cannot be had.
std::unique_ptr<CDisjointSet> SegmentRegions(const SegImageBase* in, float sigma, float c, int minSize);

// The segmentation as a colour image of the input's size: pixel k gets the
// colour drawn k-th from a generator of its own seeded with 55 (the program
// generator's sequence after SRand(55), which stays undisturbed), where k is
// the root of its region. Stores the number of regions in *numComponents
// (when given). Null, with *numComponents unchanged, where SegmentRegions
// is null or the result cannot be had.
std::unique_ptr<SegImage<SegRgb>> SegmentImage(const SegImageBase* in, float sigma, float c, int minSize,
                                               int* numComponents);

} // namespace qv
