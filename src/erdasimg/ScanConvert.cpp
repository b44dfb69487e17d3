// Scan conversion of polygons (CErdasImage statics), the ScanSpan and
// ScanPolygon members, and cutting or masking scan polygons out of images.

#include "erdasimg/ErdasImage.h"

#include "erdasimg/PixelConvert.h"
#include "platform/AtomicReplace.h"
#include "numerics/Geometry.h"
#include "platform/CLocale.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

namespace {

// The most rows a polygon may span on its grid.
constexpr std::int64_t kMaxScanRows = std::int64_t(1) << 26;

// Half the largest double: the start of the bounds.
constexpr double kHalfMaxDouble = 8.988465674311579e307;

int TruncSat(double v)
{
    return qv::TruncToIntSaturated(v);
}

// (int)right - (int)left of one pair, in 64 bits.
std::int64_t PairPixels(const double* pXs, int k)
{
    // Done in 64 bits so INT_MAX minus INT_MIN cannot overflow; the pair (2.7, 5.2) gives 5 - 2 =
    // 3 pixels.
    return std::int64_t(TruncSat(pXs[2 * k + 1])) - std::int64_t(TruncSat(pXs[2 * k]));
}

} // namespace

// ---- ScanSpan / ScanPolygon -------------------------------------------------------------

int ScanSpan::CopyFrom(const ScanSpan& source)
{
    // Copying onto itself changes nothing and reports whether the span has any values, as a real
    // copy would.
    if (&source == this)
        return m_nCount >= 1 ? 1 : 0;
    m_dY = source.m_dY;
    m_nCount = source.m_nCount;
    // The old values are freed before anything is allocated, so an empty source leaves this span
    // with none.
    m_pXs.reset();
    if (source.m_nCount < 1 || !source.m_pXs)
        return 0;
    m_pXs.reset(new (std::nothrow) double[static_cast<std::size_t>(source.m_nCount)]);
    if (!m_pXs) {
        // The count is reset so the span never claims values it does not hold.
        m_nCount = 0;
        return -1;
    }
    std::memcpy(m_pXs.get(), source.m_pXs.get(), static_cast<std::size_t>(source.m_nCount) * sizeof(double));
    return 1;
}

void ScanPolygon::Release()
{
    m_pSpans.reset();
    // Without spans there are no lines: nothing may walk a null span array.
    m_nLines = 0;
}

ScanPolygon* ScanPolygon::CopyFrom(const ScanPolygon& source)
{
    if (&source == this)
        return this;
    // Releasing first means a failed allocation leaves a polygon with no lines, never the old
    // spans under the new bounds.
    Release();
    m_nId = source.m_nId;
    m_dMinX = source.m_dMinX;
    m_dMinY = source.m_dMinY;
    m_dMaxX = source.m_dMaxX;
    m_dMaxY = source.m_dMaxY;
    m_nPixels = source.m_nPixels;
    if (source.m_nLines < 1 || !source.m_pSpans)
        return this;
    m_pSpans.reset(new (std::nothrow) ScanSpan[static_cast<std::size_t>(source.m_nLines)]);
    if (!m_pSpans)
        return this;
    // Lines are counted only once the array exists, keeping Release's rule that lines imply spans.
    m_nLines = source.m_nLines;
    // A span that fails to copy ends the loop: it and all later spans stay empty (count 0), while
    // the bounds and pixel count keep the source's values.
    for (int i = 0; i < m_nLines; ++i)
        if (m_pSpans[std::size_t(i)].CopyFrom(source.m_pSpans[std::size_t(i)]) < 0)
            break;
    return this;
}

int ScanPolygon::Offset(double dx, double dy)
{
    for (int i = 0; i < m_nLines && m_pSpans; ++i) {
        ScanSpan& s = m_pSpans[std::size_t(i)];
        if (s.m_nCount % 2 != 0)
            return -1;
        if (s.m_nCount < 1)
            continue;   // an empty span keeps its "no row" mark
        for (int k = 0; k < s.m_nCount; ++k)
            s.m_pXs[std::size_t(k)] += dx;
        s.m_dY += dy;
    }
    // The bounds move even when there are no spans, so they follow the polygon either way.
    m_dMinX += dx;
    m_dMaxX += dx;
    m_dMinY += dy;
    m_dMaxY += dy;
    return 1;
}

int ScanPolygon::OffsetTo(double dx, double dy, ScanPolygon* target) const
{
    // The target must have the same shape: same lines, same counts.
    if (target == nullptr || target == this || target->m_nLines != m_nLines || (m_nLines > 0 && (!m_pSpans || !target->m_pSpans)))
        return -1;
    // Every span is checked before anything is written, so a mismatch on the last line still
    // leaves target untouched.
    for (int i = 0; i < m_nLines; ++i) {
        const ScanSpan& s = m_pSpans[std::size_t(i)];
        const ScanSpan& t = target->m_pSpans[std::size_t(i)];
        if (s.m_nCount % 2 != 0 || s.m_nCount != t.m_nCount || (s.m_nCount > 0 && (!s.m_pXs || !t.m_pXs)))
            return -1;
    }
    for (int i = 0; i < m_nLines; ++i) {
        const ScanSpan& s = m_pSpans[std::size_t(i)];
        ScanSpan& t = target->m_pSpans[std::size_t(i)];
        // An empty span keeps the source's row mark unshifted, as Offset does.
        if (s.m_nCount < 1) {
            t.m_dY = s.m_dY;
            continue;
        }
        t.m_dY = s.m_dY + dy;
        for (int k = 0; k < s.m_nCount; ++k)
            t.m_pXs[std::size_t(k)] = s.m_pXs[std::size_t(k)] + dx;
    }
    target->m_dMinX = m_dMinX + dx;
    target->m_dMaxX = m_dMaxX + dx;
    target->m_dMinY = m_dMinY + dy;
    target->m_dMaxY = m_dMaxY + dy;
    return 1;
}

int ScanPolygon::ClipX(int x0, int x1)
{
    if (x0 >= x1)
        return -1;
    if (x0 >= m_dMaxX || x1 <= m_dMinX) {
        // Entirely outside: nothing is left, and nothing stale stays behind.
        Release();
        m_nPixels = 0;
        return 1;
    }
    // The bounds start inverted (min at the old max, max at the old min) so the first kept span
    // sets them; if no span survives they stay that way.
    double minX = m_dMaxX, maxX = m_dMinX, minY = m_dMaxY, maxY = m_dMinY;
    bool bFirst = true;
    for (int i = 0; i < m_nLines && m_pSpans; ++i) {
        ScanSpan& s = m_pSpans[std::size_t(i)];
        if (s.m_nCount % 2 != 0)
            return -1;
        const int nPairs = s.m_nCount / 2;
        if (nPairs < 1)
            continue;
        double* p = s.m_pXs.get();
        int k = 0;
        // Pairs are sorted, so k skips the pairs ending left of x0 and j skips those starting
        // right of x1. With pairs (1,3) (5,9) (12,15), x0=4 and x1=10 give k=1, j=1.
        while (k < nPairs && p[2 * k + 1] < x0)
            ++k;
        int j = nPairs - 1;
        while (j >= 0 && p[2 * j] > x1)
            --j;
        // No pair meets the columns, so the span becomes empty with the -1 row mark.
        if (k > j) {
            s.m_nCount = 0;
            s.m_pXs.reset();
            s.m_dY = -1.0;
            continue;
        }
        // A pair whose integer extent holds x0 is cut to start there, and one holding x1 is cut to
        // end there: (2,12) with x0=4 and x1=10 becomes (4,10), 6 pixels.
        if (TruncSat(p[2 * k]) <= x0 && x0 <= TruncSat(p[2 * k + 1]))
            p[2 * k] = x0;
        if (TruncSat(p[2 * j]) <= x1 && x1 <= TruncSat(p[2 * j + 1]))
            p[2 * j + 1] = x1;
        const int nKeep = 2 * (j - k + 1);
        // The kept pairs move to the front of the same buffer; the ranges overlap, so memmove is
        // needed.
        std::memmove(p, p + 2 * k, static_cast<std::size_t>(nKeep) * sizeof(double));
        s.m_nCount = nKeep;
        minX = std::min(minX, p[0]);
        maxX = std::max(maxX, p[nKeep - 1]);
        // The first kept row becomes the minimum and each later one the maximum, which is right
        // for spans stored by ascending row, as RasterizePolygon builds them.
        if (bFirst) {
            minY = maxY = s.m_dY;
            bFirst = false;
        } else {
            maxY = s.m_dY;
        }
    }
    m_dMinX = minX;
    m_dMaxX = maxX;
    m_dMinY = minY;
    m_dMaxY = maxY;
    // The pixel count is recomputed from the trimmed pairs.
    CErdasImage::CountScanPixels(this);
    return 1;
}

int ScanPolygon::DumpSpans(const std::string& strPath) const
{
    qv::CAtomicReplace file(strPath);
    if (!file.Create())
        return -1;
    std::FILE* fp = file.Stream();
    if (fp == nullptr)
        return -1;
    // The whole text is built in memory and written in one fwrite; a short write aborts instead of
    // committing.
    std::string text;
    if (m_nLines > 0 && m_pSpans) {
        text += qv::FormatC("%d\n", m_nId);
        for (int i = 0; i < m_nLines; ++i) {
            const ScanSpan& s = m_pSpans[std::size_t(i)];
            // Rows marked -1.0 are empty spans, such as those ClipX clears, and are left out.
            if (s.m_dY == -1.0)
                continue;
            text += qv::FormatC("%f, ", s.m_dY);
            for (int k = 0; k < s.m_nCount && s.m_pXs; ++k)
                text += qv::FormatC("%f ", s.m_pXs[std::size_t(k)]);
            text += "\n";
        }
    }
    // An empty polygon commits an empty file.
    if (!text.empty() && std::fwrite(text.data(), 1, text.size(), fp) != text.size()) {
        file.Abort();
        return -1;
    }
    return file.Commit() ? 1 : -1;
}

// ---- conversion -------------------------------------------------------------------------

int CErdasImage::RasterizePolygon(int n, const double* xy, double x0, double y0, double yCell, double xCell, ScanPolygon* pOut)
{
    if (pOut == nullptr)
        return -1;
    DRect rc;
    if (xy == nullptr || n < 1 || PolygonBounds(xy, n, &rc) != 1)
        return -1;
    // These are the grid rows covering the polygon's bounds. With y0=0, yCell=10 and y from 5 to
    // 37, dA=0 and dB=4.
    const double dA = std::floor((rc.m_dY0 - y0) / yCell);
    const double dB = std::ceil((rc.m_dY1 - y0) / yCell);
    // A grid that cannot be had (zero or non-finite cells, rows beyond reach).
    if (!std::isfinite(dA) || !std::isfinite(dB) || std::fabs(dA) > INT_MAX / 2 || std::fabs(dB) > INT_MAX / 2
        || std::fabs(dB - dA) >= double(kMaxScanRows))
        return -1;
    // A negative yCell reverses dA and dB; min and max restore their order.
    const int r0 = static_cast<int>(std::min(dA, dB));
    const int r1 = static_cast<int>(std::max(dA, dB));
    std::vector<ScanLine> lines;
    try {
        // There is one ScanLine per row r0..r1, indexed by r - r0; an allocation failure returns
        // -1.
        lines.resize(static_cast<std::size_t>(r1 - r0 + 1));
        for (int i = 1; i <= n; ++i) {
            // P->C is the current edge and N is the vertex after C, used to decide C's row;
            // indices wrap, so the last edge closes the outline.
            const double* P = xy + 2 * (i - 1);
            const double* C = xy + 2 * (i % n);
            const double* N = xy + 2 * ((i + 1) % n);
            if (P[1] == C[1])
                continue;   // horizontal edges give no crossings
            int ra = TruncSat((P[1] - y0) / yCell);
            int rb = TruncSat((C[1] - y0) / yCell);
            // Through a vertex passed monotonically the outline crosses its
            // row once: the row is taken away from the incoming edge.
            if (P[1] > C[1] && C[1] > N[1])
                rb = rb > INT_MIN ? rb - 1 : rb;
            else if (P[1] < C[1] && C[1] < N[1])
                rb = rb < INT_MAX ? rb + 1 : rb;
            if (rb < ra)
                std::swap(ra, rb);
            // Clamping to the grid rows keeps the index into lines in range.
            ra = std::max(ra, r0);
            rb = std::min(rb, r1);
            // This is the inverse slope: x moves k for each unit of y along the edge.
            const double k = (C[0] - P[0]) / (C[1] - P[1]);
            for (int r = ra; r <= rb; ++r) {
                // The edge's x at grid line y0 + r*yCell, then turned into a column. For P=(0,0),
                // C=(10,20), y0=0, yCell=10 and r=1: k=0.5 and x=5, which is column 5 when x0=0
                // and xCell=1.
                const double x = P[0] + k * (y0 + r * yCell - P[1]);
                ScanLine& line = lines[std::size_t(r - r0)];
                line.m_xs.push_back(static_cast<double>(TruncSat((x - x0) / xCell)));
                line.m_dY = r;
            }
        }
    } catch (const std::bad_alloc&) {
        return -1;
    }
    // Sorting turns each row's crossings into left-right pairs.
    for (ScanLine& line : lines)
        std::sort(line.m_xs.begin(), line.m_xs.end());
    BuildScanPolygon(lines, pOut);
    return 1;
}

int CErdasImage::BuildScanPolygon(const std::vector<ScanLine>& lines, ScanPolygon* pOut)
{
    if (pOut == nullptr)
        return -1;
    // Releasing first makes a polygon with no lines the result for the 0 and -1 cases.
    pOut->Release();
    if (lines.empty() || lines.size() > std::size_t(INT_MAX))
        return 0;
    pOut->m_pSpans.reset(new (std::nothrow) ScanSpan[lines.size()]);
    if (!pOut->m_pSpans)
        return -1;
    pOut->m_nLines = static_cast<std::int32_t>(lines.size());
    // The bounds start at plus or minus half the largest double so any real value replaces them;
    // with no non-empty line they stay there.
    double minX = kHalfMaxDouble, minY = kHalfMaxDouble, maxX = -kHalfMaxDouble, maxY = -kHalfMaxDouble;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const ScanLine& line = lines[i];
        // m_nId takes each line's index in turn, so the last line's index is kept.
        pOut->m_nId = line.m_nIndex;
        // An empty line keeps a default span: count 0, row -1.0.
        if (line.m_xs.empty() || line.m_xs.size() > std::size_t(INT_MAX))
            continue;
        ScanSpan& s = pOut->m_pSpans[i];
        s.m_pXs.reset(new (std::nothrow) double[line.m_xs.size()]);
        if (!s.m_pXs) {
            // On failure everything is freed, so no half-built polygon remains.
            pOut->Release();
            return -1;
        }
        s.m_dY = line.m_dY;
        minY = std::min(minY, line.m_dY);
        maxY = std::max(maxY, line.m_dY);
        s.m_nCount = static_cast<std::int32_t>(line.m_xs.size());
        for (std::size_t k = 0; k < line.m_xs.size(); ++k) {
            const double x = line.m_xs[k];
            s.m_pXs[k] = x;
            minX = std::min(minX, x);
            maxX = std::max(maxX, x);
        }
    }
    pOut->m_dMinX = minX;
    pOut->m_dMinY = minY;
    pOut->m_dMaxX = maxX;
    pOut->m_dMaxY = maxY;
    CountScanPixels(pOut);
    return 1;
}

int CErdasImage::CountScanPixels(ScanPolygon* pPoly)
{
    if (pPoly == nullptr)
        return -1;
    // The sum is kept in 64 bits and clamped to int when stored. Pairs (2,5) and (8,10) give 3 + 2
    // = 5. An odd span returns -1 and leaves the count reached so far.
    std::int64_t nSum = 0;
    pPoly->m_nPixels = 0;
    for (int i = 0; i < pPoly->m_nLines && pPoly->m_pSpans; ++i) {
        const ScanSpan& s = pPoly->m_pSpans[std::size_t(i)];
        if (s.m_nCount % 2 != 0)
            return -1;
        for (int k = 0; k < s.m_nCount / 2 && s.m_pXs; ++k)
            nSum += PairPixels(s.m_pXs.get(), k);
        pPoly->m_nPixels = static_cast<std::int32_t>(std::clamp<std::int64_t>(nSum, INT_MIN, INT_MAX));
    }
    return pPoly->m_nPixels;
}

// ---- cutting and masking -------------------------------------------------------------------

unsigned char** CErdasImage::ExtractScanPolygon(const ScanPolygon* pPoly)
{
    if (pPoly == nullptr)
        return nullptr;
    // The cut-out is pixels x 1: all pixels packed into one row in span order, with m_rcSub
    // holding the integer bounds even when the cut fails.
    m_szSub = {pPoly->m_nPixels, 1};
    m_rcSub = {TruncSat(pPoly->m_dMinX), TruncSat(pPoly->m_dMinY), TruncSat(pPoly->m_dMaxX), TruncSat(pPoly->m_dMaxY)};
    if (pPoly->m_nPixels < 1 || !HasPixels())
        return nullptr;
    // Every pair must lie in the image and the pairs must hold exactly the
    // counted pixels, or the copy would leave the image or the buffer.
    std::int64_t nTotal = 0;
    for (int i = 0; i < pPoly->m_nLines && pPoly->m_pSpans; ++i) {
        const ScanSpan& s = pPoly->m_pSpans[std::size_t(i)];
        if (s.m_nCount % 2 != 0)
            return nullptr;
        if (s.m_nCount < 1)
            continue;
        const int nRow = TruncSat(s.m_dY);
        if (!s.m_pXs || nRow < 0 || nRow >= m_Header.IROWS)
            return nullptr;
        for (int k = 0; k < s.m_nCount / 2; ++k) {
            const int l = TruncSat(s.m_pXs[std::size_t(2 * k)]);
            const int r = TruncSat(s.m_pXs[std::size_t(2 * k + 1)]);
            if (l < 0 || r < l || r > m_Header.ICOLS)
                return nullptr;
            nTotal += r - l;
        }
    }
    if (nTotal != pPoly->m_nPixels)
        return nullptr;
    if (PrepareSubBuffer(pPoly->m_nPixels, false) == nullptr)
        return nullptr;
    const std::size_t nBpp = static_cast<std::size_t>(m_nBytesPerPixel);
    // For each band the pairs are copied end to end in row order, so the buffer fills with exactly
    // the nTotal pixels checked above.
    for (int b = 0; b < m_Header.NBANDS; ++b) {
        unsigned char* pDst = m_ppSub[b];
        for (int i = 0; i < pPoly->m_nLines; ++i) {
            const ScanSpan& s = pPoly->m_pSpans[std::size_t(i)];
            if (s.m_nCount < 1)
                continue;
            const int nRow = TruncSat(s.m_dY);
            for (int k = 0; k < s.m_nCount / 2; ++k) {
                const int l = TruncSat(s.m_pXs[std::size_t(2 * k)]);
                const std::size_t nBytes = static_cast<std::size_t>(PairPixels(s.m_pXs.get(), k)) * nBpp;
                std::memcpy(pDst, m_ppBands[b] + PixelOffset(nRow, l), nBytes);
                pDst += nBytes;
            }
        }
    }
    return m_ppSub;
}

int CErdasImage::MaskScanPolygon(const ScanPolygon* pPoly)
{
    // A sub-image of w x h pixels is expected, with its top-left at m_rcSub's x0, y0; any mismatch
    // returns 0.
    const std::int64_t w = m_szSub.cx, h = m_szSub.cy;
    if (pPoly == nullptr || m_ppSub == nullptr || w < 1 || h < 1 || w * h != m_nSubPixels)
        return 0;
    for (int i = 0; i < pPoly->m_nLines && pPoly->m_pSpans; ++i)
        if (pPoly->m_pSpans[std::size_t(i)].m_nCount % 2 != 0)
            return 0;
    const std::size_t nBpp = static_cast<std::size_t>(m_nSubBytesPerPixel);
    // Only rows that have a non-empty span are touched; other rows of the sub-image stay as they
    // are.
    for (int i = 0; i < pPoly->m_nLines; ++i) {
        const ScanSpan& s = pPoly->m_pSpans[std::size_t(i)];
        if (s.m_nCount < 1 || !s.m_pXs)
            continue;
        // The span's row is turned into a sub-image row, and rows outside the sub-image are
        // skipped.
        const std::int64_t wr = std::int64_t(TruncSat(s.m_dY)) - m_rcSub.y0;
        if (wr < 0 || wr >= h)
            continue;
        // Each pixel outside every half-open pair is zeroed in all bands: with the pair (3,6) and
        // x0=2, columns wc 1 to 3 are kept.
        for (std::int64_t wc = 0; wc < w; ++wc) {
            const std::int64_t x = m_rcSub.x0 + wc;
            bool bInside = false;
            for (int k = 0; k < s.m_nCount / 2 && !bInside; ++k)
                bInside = TruncSat(s.m_pXs[std::size_t(2 * k)]) <= x && x < TruncSat(s.m_pXs[std::size_t(2 * k + 1)]);
            if (bInside)
                continue;
            const std::size_t nOff = static_cast<std::size_t>(wr * w + wc) * nBpp;
            for (int b = 0; b < m_nSubBandCount; ++b)
                std::memset(m_ppSub[b] + nOff, 0, nBpp);
        }
    }
    return 1;
}
