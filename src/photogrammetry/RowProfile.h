// Row profiles of the row-by-row matchers: one node per pixel of an image
// row, the features (zero crossings, or extrema of a smoothed grey-value
// profile) chained through the indices of their neighbours, so that a
// matcher walks the features of a row without scanning its pixels.
#pragma once

#include "numerics/MatchPair.h"

#include <cfloat>
#include <cstdint>
#include <vector>

// One pixel of a zero-crossing row.
struct FeatureNode {
    std::int32_t pos = 0;          // the pixel's column
    float category = 0.0f;         // the zero-crossing byte; 0 no feature, 5 control feature
    std::int32_t matchPos = -1;    // matched column in the other row, -1 none
    float score = -FLT_MAX;        // correlation of the current match
    std::int32_t prevFT = -1;      // nearest feature before this pixel, -1 none
    std::int32_t nextFT = -1;      // nearest feature after this pixel, -1 none
    bool control = false;          // fixed by a control pair; the matchers skip it
};

// One sample of a smoothed grey-value row.
struct ExtremumNode {
    std::int32_t pos = 0;          // the sample index
    std::uint8_t type = 0;         // 2 maximum, 1 minimum, 0 none
    std::int32_t matchPos = -1;    // matched sample in the other row, -1 none
    float score = -FLT_MAX;        // correlation of the current match
    std::int32_t prev = -1;        // nearest extremum at or before the node (0 none, -1 for node 0)
    std::int32_t next = -1;        // nearest extremum after it (the last index none, -1 for the last node)
};

// One image row with its nodes. The buffers are kept from row to row.
template <class TNode> struct CRowProfileOf {
    std::int32_t m_nRow = 0;                 // the image row
    std::int32_t m_nPixels = 0;              // pixels in the row
    std::vector<std::uint8_t> m_vSamples;    // the row's bytes: smoothed grey values of an extremum row, the
                                             // zero-crossing bytes of a feature row (not read by its matchers)
    std::int32_t m_nFeatures = 0;            // features in the row (control features included)
    std::vector<TNode> m_vNodes;             // m_nPixels nodes

    // Sizes both buffers for n pixels.
    void Resize(int n)
    {
        m_nPixels = n < 0 ? 0 : n;
        m_vSamples.resize(static_cast<std::size_t>(m_nPixels));
        m_vNodes.resize(static_cast<std::size_t>(m_nPixels));
    }
    TNode* Nodes() { return m_vNodes.data(); }
    const TNode* Nodes() const { return m_vNodes.data(); }
};

using RowProfile = CRowProfileOf<FeatureNode>;
using ExtremumProfile = CRowProfileOf<ExtremumNode>;

// The first feature of a zero-crossing profile (node 0 when it is one), -1
// for none.
inline int FirstFeature(const RowProfile& p)
{
    if (p.m_nPixels < 1)
        return -1;
    const FeatureNode& n0 = p.m_vNodes[0];
    return n0.category != 0.0f ? 0 : n0.nextFT;
}

// Control pairs bucketed by left image row.
struct CMatchRowTable {
    std::int32_t nRows = 0;                      // number of buckets
    std::int32_t firstRow = -1;                  // left image row of bucket 0
    std::vector<std::vector<CMatchPair>> rows;   // bucket k: pairs whose left y rounds to firstRow + k
};
