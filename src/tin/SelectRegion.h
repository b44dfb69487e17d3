// A selection region of a mask file (".msk"): a rectangle given by two
// corners, or a convex polygon stored as a closed ring (first vertex
// repeated as the last, so a triangle has four vertices).
#pragma once

#include <cstdint>
#include <vector>

class CSelectRegion {
public:
    enum : std::int32_t { kRectangle = 0, kPolygon = 1 };

    std::int32_t m_nType = kRectangle;   // 0 rectangle, 1 polygon
    std::int32_t m_nVertices = 0;        // number of stored vertices
    std::vector<double> m_coords;        // x, y of each vertex in turn (2 m_nVertices values)
};
