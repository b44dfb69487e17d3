// Scan-converted polygons: per grid row, the sorted column positions where
// an outline crosses the row, taken in pairs (left, right) as runs of inside
// pixels. ScanLine is the growable form made while rasterising; ScanPolygon
// with its ScanSpan rows is the compact form kept, counted, copied, shifted,
// clipped and used to cut pixels out of images (CErdasImage).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One row of crossings while a polygon is rasterised.
struct ScanLine {
    std::int32_t m_nIndex = -1;   // region id, copied into ScanPolygon::m_nId
    double m_dY = -1.0;           // grid row
    std::vector<double> m_xs;     // column crossings, sorted ascending before use
};

// One row of a ScanPolygon. A pair (left, right) covers the columns from
// (int)left up to but not including (int)right.
class ScanSpan {
public:
    double m_dY = -1.0;                 // grid row; -1.0 for an empty span
    std::int32_t m_nCount = 0;          // number of x values (even in a valid polygon)
    std::unique_ptr<double[]> m_pXs;    // the x values, in pairs

    // Copies row and count and, for a count of at least 1, the x values.
    // 0 for an empty span, -1 when the copy cannot be had, else 1.
    int CopyFrom(const ScanSpan& source);
};

class ScanPolygon {
public:
    ScanPolygon() = default;
    ~ScanPolygon() = default;
    ScanPolygon(const ScanPolygon&) = delete;
    ScanPolygon& operator=(const ScanPolygon&) = delete;
    ScanPolygon(ScanPolygon&&) noexcept = default;
    ScanPolygon& operator=(ScanPolygon&&) noexcept = default;

    // Frees the spans and their x values; the polygon then has no lines.
    void Release();
    // Replaces the content with a copy of source (id, bounds, line and pixel
    // counts, every span). Copying stops at a span whose x values cannot be
    // had. Returns this.
    ScanPolygon* CopyFrom(const ScanPolygon& source);
    // Adds dx to every x value and dy to every row, then to the bounds; -1
    // at a span with an odd count (earlier spans already shifted, bounds
    // not), else 1.
    int Offset(double dx, double dy);
    // Writes this polygon shifted by (dx, dy) into target's spans and bounds.
    // The target must hold spans of the same counts (a CopyFrom copy); -1,
    // writing nothing, when it does not, or at an odd span; else 1.
    int OffsetTo(double dx, double dy, ScanPolygon* target) const;
    // Keeps only the parts of the spans inside columns x0..x1 and recounts
    // the pixels; -1 when x0 >= x1 or at an odd span, else 1. A polygon
    // entirely outside the columns loses its spans (no lines, 0 pixels).
    int ClipX(int x0, int x1);
    // Diagnostic text: the id, then per non-empty row "row, " and its x
    // values each followed by a space. The file is replaced; 1, -1 when it
    // cannot be written.
    int DumpSpans(const std::string& strPath) const;

    // The span of line i, null outside 0..m_nLines-1.
    const ScanSpan* GetSpan(int i) const { return i >= 0 && i < m_nLines && m_pSpans ? &m_pSpans[std::size_t(i)] : nullptr; }

    std::int32_t m_nId = -1;
    double m_dMinX = 0.0;   // smallest x value of all spans
    double m_dMinY = 0.0;   // smallest row of the non-empty spans
    double m_dMaxX = 0.0;
    double m_dMaxY = 0.0;
    std::int32_t m_nLines = 0;
    std::unique_ptr<ScanSpan[]> m_pSpans;
    std::int32_t m_nPixels = -1;   // -1 = not counted
};
