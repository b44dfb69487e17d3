// Drawing a TIN's edges into part of its drawing: only the triangles that can
// show inside a clip rectangle are visited (found through the TIN's triangle
// grid), and lines that would only paint pixels already painted by the same
// call are left out. The picture inside the clip is the one CTin::DrawTin
// gives (every triangle stroked as the closed path 0, 1, 2, 0, a corner (x,
// y) at (trunc((x - minX) * scale), trunc((maxY - y) * scale))), for every
// painter that paints the same pixels for the same call.
#pragma once

#include "platform/Painter.h"

#include <cstdint>
#include <vector>

class CTin;

namespace qv {

// What one drawing did (for tests and benchmarks).
struct CTinDrawStats {
    std::int64_t nVisited = 0;   // triangle entries looked at
    std::int64_t nTriangles = 0; // triangles that could show
    std::int64_t nLines = 0;     // lines handed to the painter
    bool bWholeTin = false;      // every triangle was walked in order, without the grid
};

// Buffers kept between drawings, so that repainting does not allocate.
struct CTinDrawScratch {
    std::vector<std::int32_t> m_vertexXY;  // drawing position of every vertex
    std::vector<std::uint16_t> m_painted;  // per clip pixel: short lines already drawn from it
    std::vector<std::uint32_t> m_stamps;   // per triangle: the drawing that last drew it
    std::uint32_t m_nStamp = 0;
};

// Draws the edges of the TIN's triangles that can touch clip (drawing
// pixels, right and bottom exclusive) with the pen; -1 without triangles or
// for a scale that is not positive and finite, else 1.
int DrawTinClipped(const CTin& tin, IPainter& dc, double scale, const PaintRect& clip, const PaintPen& pen,
                   CTinDrawScratch* pScratch = nullptr, CTinDrawStats* pStats = nullptr);

} // namespace qv
