// One correspondence between a pixel of the left image and a pixel of the
// right image: produced by the stereo matchers, kept in vectors by value by
// the stereo pair, the point sets and the transformation estimators, and
// exchanged through the match-pair file.
#pragma once

#include "numerics/Points.h"

#include <cstdint>

class CMatchPair {
public:
    std::int32_t m_nId = -1;   // a running number or the id of the feature it came from
    CPoint2D m_ptLeft;         // left pixel: x column, y row; unset by default
    CPoint2D m_ptRight;        // right pixel
    double m_dScore = -1.0;    // correlation, ratio or measure; -1.0 when the source gives none

    CMatchPair() = default;
    CMatchPair(std::int32_t id, const CPoint2D& left, const CPoint2D& right, double score)
        : m_nId(id), m_ptLeft(left), m_ptRight(right), m_dScore(score) {}

    // Orders by left row alone; pairs on one row keep no particular order.
    bool operator<(const CMatchPair& other) const { return m_ptLeft.y < other.m_ptLeft.y; }
};
