// The text files of a polygon set: ".vec" (arcs with their points, then
// polygons with their arc lists, measures and extents), ".poly" (each
// region's outline vertices) and ".nod" (the nodes), and small point dumps.

#include "geometry/GeomPolygon.h"

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>

#include "geometry/GeomTextWriter.h"
#include "platform/CLocale.h"
#include "platform/Interaction.h"
#include "platform/PathName.h"
#include "platform/RegularFile.h"

// ---- names ------------------------------------------------------------------------

std::string CGeomPolygon::DefaultName(const char* suffix, const char* noImageName) const
{
    // An image name is cut at the first dot of its name part and given the suffix; with no image
    // the given fallback is used.
    const std::string image = GetImageFileName();
    if (image.empty())
        return noImageName;
    return qv::CutAtFirstDotInName(image) + suffix;
}

// An empty name is replaced by the default name, which is refused, with a warning to the user,
// when it equals the image's own file name; a caller-given name is not checked. nullptr when
// nothing is opened.
std::unique_ptr<qv::CGeomTextWriter> CGeomPolygon::OpenOutput(const std::string& name, const char* suffix) const
{
    std::string path = name;
    if (path.empty()) {
        const std::string fallback = std::string("polygons") + suffix;
        path = DefaultName(suffix, fallback.c_str());
        if (path == GetImageFileName()) {
            qv::AfxMessageBox("The output file " + path + " would replace the image it is made from.", qv::MB_ICONEXCLAMATION);
            return nullptr;
        }
    }
    auto out = std::make_unique<qv::CGeomTextWriter>(path);
    // Callers write into the open writer and report -1 unless Commit succeeds.
    if (!out->Open())
        return nullptr;
    return out;
}

// ---- writers --------------------------------------------------------------------------

namespace {

// Closes a polygon record with two lines, area, perimeter and centroid, then the extent x0, y0,
// x1, y1, and a blank line; ReadVecText reads these eight values in this order.
void PutPolygonTail(qv::CGeomTextWriter& out, const RegionPolygon& rec)
{
    out.Num(rec.m_dArea).Put(", ").Num(rec.m_dPerimeter).Put(", ").Num(rec.m_ptCentroid.x).Put(", ").Num(rec.m_ptCentroid.y).Put('\n');
    out.Num(rec.m_rcExtent.m_dX0).Put(", ").Num(rec.m_rcExtent.m_dY0).Put(", ").Num(rec.m_rcExtent.m_dX1).Put(", ");
    out.Num(rec.m_rcExtent.m_dY1).Put("\n\n");
}

// The count line of the polygon part: the count and the set's extent, read back by ReadVecText as
// a count followed by four separated doubles.
void PutHeader(qv::CGeomTextWriter& out, long long count, const DRect& rc)
{
    out.Int(count).Put(", ").Num(rc.m_dX0).Put(", ").Num(rc.m_dY0).Put(", ").Num(rc.m_dX1).Put(", ").Num(rc.m_dY1).Put('\n');
}

} // namespace

// ".vec" layout: the arc count; per arc "id, left, right, n", n lines of x, y and a blank line;
// then the header and per polygon "id, key, class, arc count", the arc id list and the tail.
int CGeomPolygon::WriteVec(const std::string& name)
{
    const auto file = OpenOutput(name, ".vec");
    if (!file)
        return -1;
    qv::CGeomTextWriter& out = *file;
    out.Int(static_cast<long long>(m_arcs.size())).Put('\n');
    for (const TopoArc& arc : m_arcs) {
        const int n = arc.PointCount();
        out.Int(arc.m_nId).Put(", ").Int(arc.m_nLeft).Put(", ").Int(arc.m_nRight).Put(", ").Int(n).Put('\n');
        for (int i = 0; i < n; ++i)
            out.Num(arc.m_pts[2 * std::size_t(i)]).Put(", ").Num(arc.m_pts[2 * std::size_t(i) + 1]).Put('\n');
        out.Put('\n');
    }
    PutHeader(out, m_nPolygons, m_rcExtent);
    for (int p = 0; p < m_nPolygons && m_pPolygons; ++p) {
        const RegionPolygon& rec = m_pPolygons[std::size_t(p)];
        // The key goes out as a signed 32-bit value; ReadVecText accepts INT_MIN to UINT32_MAX and
        // casts back to uint32, so the key survives a round trip.
        out.Int(rec.m_nId).Put(", ").Int(static_cast<std::int32_t>(rec.m_dwKey)).Put(", ").Int(rec.m_nClass).Put(", ");
        out.Int(static_cast<long long>(rec.m_arcIds.size())).Put('\n');
        bool first = true;
        for (int id : rec.m_arcIds) {
            if (!first)
                out.Put(", ");
            out.Int(id);
            first = false;
        }
        out.Put('\n');
        PutPolygonTail(out, rec);
    }
    return out.Commit() ? 1 : -1;
}

// Writes the line segments of the listed regions as arcs of their own, numbered from 1 across all
// regions with both sides -1. Every entry is checked before the file is opened, so bad input
// leaves no file behind.
int CGeomPolygon::WriteVecPolygons(const std::string& name, std::vector<RegionPolygon>& list)
{
    long long nSegments = 0;
    for (const RegionPolygon& rec : list) {
        if (rec.m_segments.empty())
            continue;
        // Segments need the entry's own vertices to be written.
        if (rec.m_pVertices == nullptr || rec.m_nVertices < 1)
            return -1;
        for (const LineSegRecord& seg : rec.m_segments)
            if (seg.nPts < 0)
                return -1;
        nSegments += static_cast<long long>(rec.m_segments.size());
    }
    const auto file = OpenOutput(name, ".vec");
    if (!file)
        return -1;
    qv::CGeomTextWriter& out = *file;
    out.Int(nSegments).Put('\n');
    long long k = 0;
    for (const RegionPolygon& rec : list) {
        const long long nv = rec.m_nVertices;
        for (const LineSegRecord& seg : rec.m_segments) {
            out.Int(++k).Put(", -1, -1, ").Int(seg.nPts).Put('\n');
            for (int j = 0; j < seg.nPts; ++j) {
                // Wraps start + j into 0..nv-1, negative values included. Example: nv 10, start 8,
                // j 3 gives 1; start -2, j 0 gives 8.
                const long long i = ((static_cast<long long>(seg.start) + j) % nv + nv) % nv;
                const CPoint2D& v = rec.m_pVertices[i];
                out.Num(v.x).Put(", ").Num(v.y).Put('\n');
            }
            out.Put('\n');
        }
    }
    // The header counts the listed regions but takes this set's extent.
    PutHeader(out, static_cast<long long>(list.size()), m_rcExtent);
    k = 0;
    for (const RegionPolygon& rec : list) {
        out.Int(rec.m_nId).Put(", ").Int(static_cast<std::int32_t>(rec.m_dwKey)).Put(", ").Int(rec.m_nClass).Put(", ");
        out.Int(static_cast<long long>(rec.m_segments.size())).Put('\n');
        // Both passes walk the list and its segments in the same order, so the numbers written
        // here are exactly the arc numbers of the first pass.
        for (std::size_t s = 0; s < rec.m_segments.size(); ++s) {
            if (s > 0)
                out.Put(", ");
            out.Int(++k);
        }
        out.Put('\n');
        PutPolygonTail(out, rec);
    }
    return out.Commit() ? 1 : -1;
}

// ".poly" always goes to the default name; each region record is "id, key" followed by one line
// per vertex.
int CGeomPolygon::WritePoly()
{
    const auto file = OpenOutput(std::string(), ".poly");
    if (!file)
        return -1;
    qv::CGeomTextWriter& out = *file;
    out.Put("\nRegions:\n");
    std::vector<CPoint2D> pts;
    for (int p = 0; p < m_nPolygons && m_pPolygons; ++p) {
        const RegionPolygon& rec = m_pPolygons[std::size_t(p)];
        if (p > 0)
            out.Put('\n');
        out.Int(rec.m_nId).Put(", ").Int(static_cast<std::int32_t>(rec.m_dwKey)).Put('\n');
        // The vertices of the record the id names (its own in a built set).
        pts.clear();
        // An id outside the set gives a record without vertex lines.
        if (rec.m_nId >= 0 && rec.m_nId < m_nPolygons)
            CollectVertices(m_pPolygons[std::size_t(rec.m_nId)], pts);
        for (const CPoint2D& v : pts)
            out.Num(v.x).Put(", ").Num(v.y).Put('\n');
        out.Put('\n');
    }
    return out.Commit() ? 1 : -1;
}

// ".nod": two header lines, then per node its position, a tab and its four arc entries.
int CGeomPolygon::WriteNodes()
{
    const auto file = OpenOutput(std::string(), ".nod");
    if (!file)
        return -1;
    qv::CGeomTextWriter& out = *file;
    out.Put("Nodes:\n(col, row),\tArcs(1,2,3,4)\n");
    for (const TopoNode& n : m_nodes) {
        out.Num(n.x).Put(", ").Num(n.y).Put('\t');
        out.Int(n.arc[0]).Put(", ").Int(n.arc[1]).Put(", ").Int(n.arc[2]).Put(", ").Int(n.arc[3]).Put('\n');
    }
    return out.Commit() ? 1 : -1;
}

// ---- reader ---------------------------------------------------------------------------

namespace {

// Numbers and separators of a ".vec" text. Numbers are separated by blanks
// (line ends included) and one separator character, which may be any
// character that cannot begin a number.
class CVecScanner {
public:
    CVecScanner(const char* text, std::size_t size) : m_p(text), m_end(text + size) {}

    // Bytes not read yet.
    std::size_t Remaining() const { return static_cast<std::size_t>(m_end - m_p); }

    // Reads an optional sign and decimal digits. Fails when there is no digit, when a digit, dot,
    // letter or underscore follows at once, or when the value lies outside [lo, hi]; only leading
    // blanks are consumed then.
    bool Int(std::int64_t lo, std::int64_t hi, std::int64_t* out)
    {
        SkipBlanks();
        const char* p = m_p;
        bool neg = false;
        if (p < m_end && (*p == '+' || *p == '-'))
            neg = *p++ == '-';
        const char* digits = p;
        std::uint64_t v = 0;
        while (p < m_end && IsDigit(*p)) {
            // Stopping once v exceeds 10^18 keeps v * 10 + 9 within 64 bits.
            if (v > 1000000000000000000ull)
                return false;   // far beyond any count, id or key
            v = v * 10 + static_cast<std::uint64_t>(*p++ - '0');
        }
        // Rejects integers running into other text, such as "12a" or "3.5".
        if (p == digits || (p < m_end && !EndsNumber(*p)))
            return false;
        const std::int64_t s = neg ? -static_cast<std::int64_t>(v) : static_cast<std::int64_t>(v);
        if (s < lo || s > hi)
            return false;
        m_p = p;
        *out = s;
        return true;
    }

    bool Int(int* out)
    {
        std::int64_t v = 0;
        if (!Int(INT_MIN, INT_MAX, &v))
            return false;
        *out = static_cast<int>(v);
        return true;
    }

    // Accepts digits with an optional fraction (".5", "5." and "5.e3" pass) and an optional
    // exponent that needs a digit. from_chars is given the text after the sign, and the sign is
    // applied at the end: "-.5" reads as -0.5.
    bool Double(double* out)
    {
        SkipBlanks();
        const char* p = m_p;
        if (p < m_end && (*p == '+' || *p == '-'))
            ++p;
        const char* mant = p;
        std::size_t nDigits = 0;
        while (p < m_end && IsDigit(*p))
            ++p, ++nDigits;
        if (p < m_end && *p == '.') {
            ++p;
            while (p < m_end && IsDigit(*p))
                ++p, ++nDigits;
        }
        // A lone "." or a number without mantissa digits is rejected.
        if (nDigits == 0)
            return false;
        if (p < m_end && (*p == 'e' || *p == 'E')) {
            ++p;
            if (p < m_end && (*p == '+' || *p == '-'))
                ++p;
            const char* exp = p;
            while (p < m_end && IsDigit(*p))
                ++p;
            if (p == exp)
                return false;
        }
        // The number must end the text or be followed by a character EndsNumber allows: "1.5x"
        // fails.
        if (p < m_end && !EndsNumber(*p))
            return false;
        double v = 0.0;
        const auto r = std::from_chars(mant, p, v, std::chars_format::general);
        if (r.ec == std::errc::result_out_of_range) {
            // Beyond the double range: the largest double (the writer's
            // 15 digits of DBL_MAX read back as DBL_MAX); below it, zero or
            // a denormal as the C library rounds it.
            const std::string token(mant, p);
            double w = 0.0;
            qv::ParseDoubleC(token.c_str(), w);
            v = std::isinf(w) ? DBL_MAX : w;
        } else if (r.ec != std::errc() || r.ptr != p) {
            return false;
        }
        *out = *m_p == '-' ? -v : v;
        m_p = p;
        return true;
    }

    // Consumes exactly one non-blank character that cannot begin a number (a comma, but also a
    // letter); two numbers separated by blanks alone fail here.
    bool Sep()
    {
        SkipBlanks();
        if (m_p == m_end || IsDigit(*m_p) || *m_p == '+' || *m_p == '-' || *m_p == '.')
            return false;
        ++m_p;
        return true;
    }

    bool SepDouble(double* out) { return Sep() && Double(out); }
    bool SepInt(int* out) { return Sep() && Int(out); }

private:
    static bool IsDigit(char c) { return c >= '0' && c <= '9'; }
    static bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
    static bool EndsNumber(char c)
    {
        // A number may not run straight into a digit, a dot, a letter or an underscore.
        return !IsDigit(c) && c != '.' && !(c >= 'a' && c <= 'z') && !(c >= 'A' && c <= 'Z') && c != '_';
    }
    void SkipBlanks()
    {
        while (m_p < m_end && IsBlank(*m_p))
            ++m_p;
    }

    const char* m_p;
    const char* m_end;
};

// The fewest bytes an arc record ("1,1,1,1 0,0") and a polygon record
// ("0,0,0,0 0,0,0,0 0,0,0,0") can take, each followed by a blank.
constexpr std::size_t kMinArcBytes = 12;
constexpr std::size_t kMinPolygonBytes = 24;

} // namespace

// Parses a whole ".vec" text into locals and replaces the members only after every check passes,
// so any failure returns -1 with the object unchanged. Caches of nodes and scans are then cleared.
int CGeomPolygon::ReadVecText(const char* text, std::size_t size)
{
    if (text == nullptr)
        return -1;
    CVecScanner in(text, size);
    std::int64_t nArcs = 0;
    // Each arc needs at least kMinArcBytes of the remaining text, so impossible counts fail before
    // any allocation; the +1 admits a last record without a trailing blank. Example: 100 bytes
    // left allow at most 9 arcs.
    if (!in.Int(1, INT_MAX, &nArcs) || static_cast<std::uint64_t>(nArcs) > in.Remaining() / kMinArcBytes + 1)
        return -1;
    std::vector<TopoArc> arcs;
    try {
        arcs.resize(static_cast<std::size_t>(nArcs));
        for (TopoArc& arc : arcs) {
            std::int64_t n = 0;
            // An arc needs at least one point, and each point takes about four bytes ("0,0 ") of
            // the text.
            if (!in.Int(&arc.m_nId) || !in.SepInt(&arc.m_nLeft) || !in.SepInt(&arc.m_nRight) || !in.Sep()
                || !in.Int(1, INT_MAX, &n) || static_cast<std::uint64_t>(n) > in.Remaining() / 4 + 1)
                return -1;
            arc.m_pts.resize(2 * static_cast<std::size_t>(n));
            for (std::size_t i = 0; i < arc.m_pts.size(); i += 2)
                if (!in.Double(&arc.m_pts[i]) || !in.SepDouble(&arc.m_pts[i + 1]))
                    return -1;
        }

        std::int64_t nPolygons = 0;
        DRect extent;
        if (!in.Int(1, INT_MAX, &nPolygons) || static_cast<std::uint64_t>(nPolygons) > in.Remaining() / kMinPolygonBytes + 1
            || !in.SepDouble(&extent.m_dX0) || !in.SepDouble(&extent.m_dY0) || !in.SepDouble(&extent.m_dX1)
            || !in.SepDouble(&extent.m_dY1))
            return -1;
        auto polygons = std::make_unique<RegionPolygon[]>(static_cast<std::size_t>(nPolygons));
        for (std::int64_t p = 0; p < nPolygons; ++p) {
            RegionPolygon& rec = polygons[static_cast<std::size_t>(p)];
            std::int64_t key = 0, nIds = 0;
            // Here the separators are read apart because the key's range is wider than int's; -1
            // reads back as the largest uint32.
            if (!in.Int(&rec.m_nId) || !in.Sep() || !in.Int(INT_MIN, UINT32_MAX, &key) || !in.SepInt(&rec.m_nClass)
                || !in.Sep() || !in.Int(0, INT_MAX, &nIds) || static_cast<std::uint64_t>(nIds) > in.Remaining() / 2 + 1)
                return -1;
            rec.m_dwKey = static_cast<std::uint32_t>(key);
            std::int64_t nVertices = 0;
            for (std::int64_t j = 0; j < nIds; ++j) {
                std::int64_t id = 0;
                // Ids lie in ±1..nArcs and 0 is rejected, so |id| - 1 always indexes arcs; a
                // separator comes between ids, not before the first.
                if ((j > 0 && !in.Sep()) || !in.Int(-nArcs, nArcs, &id) || id == 0)
                    return -1;
                rec.m_arcIds.push_back(static_cast<int>(id));
                // Each arc contributes its point count less one. Example: arcs of 5 and 3 points
                // give 6 vertices.
                nVertices += arcs[static_cast<std::size_t>(std::abs(id)) - 1].PointCount() - 1;
            }
            if (nVertices > INT_MAX)
                return -1;
            rec.m_nVertices = static_cast<int>(nVertices);
            // Area and the extent's first value follow line ends, not separators, so they are read
            // with Double alone, as the writer lays them out.
            if (!in.Double(&rec.m_dArea) || !in.SepDouble(&rec.m_dPerimeter) || !in.SepDouble(&rec.m_ptCentroid.x)
                || !in.SepDouble(&rec.m_ptCentroid.y) || !in.Double(&rec.m_rcExtent.m_dX0)
                || !in.SepDouble(&rec.m_rcExtent.m_dY0) || !in.SepDouble(&rec.m_rcExtent.m_dX1)
                || !in.SepDouble(&rec.m_rcExtent.m_dY1))
                return -1;
        }
        // An arc's sides name polygons by index, or the outside.
        for (const TopoArc& arc : arcs)
            if (arc.m_nLeft < -1 || arc.m_nLeft >= nPolygons || arc.m_nRight < -1 || arc.m_nRight >= nPolygons)
                return -1;

        m_arcs = std::move(arcs);
        m_pPolygons = std::move(polygons);
        m_nPolygons = static_cast<int>(nPolygons);
        m_rcExtent = extent;
    } catch (const std::bad_alloc&) {
        return -1;
    }
    // The next arc id continues from the count read, and the node and scan caches, which described
    // the previous set, are dropped.
    m_nLastArcId = static_cast<int>(m_arcs.size());
    m_nodes.clear();
    m_mapNodes.clear();
    m_nodeBits.clear();
    m_pPolyScan.reset();
    m_pRowScan.reset();
    m_nRowScanCount = 0;
    return 1;
}

// The whole file is read into memory first; -1 when it cannot be opened, on a read error, for an
// empty file or when memory runs out.
int CGeomPolygon::ReadVec(const std::string& name)
{
    std::FILE* fp = qv::OpenRegularFile(name, "rb");
    if (fp == nullptr)
        return -1;
    std::string text;
    // 64 KiB buffer on the stack.
    char buf[1 << 16];
    std::size_t n;
    try {
        while ((n = std::fread(buf, 1, sizeof buf, fp)) > 0)
            text.append(buf, n);
    } catch (const std::bad_alloc&) {
        std::fclose(fp);
        return -1;
    }
    const bool failed = std::ferror(fp) != 0;
    std::fclose(fp);
    if (failed || text.empty())
        return -1;
    return ReadVecText(text.data(), text.size());
}

// ---- point dumps ----------------------------------------------------------------------

int WritePointsText(const std::string& path, const std::vector<CPoint2D>& points)
{
    // One line "index, x, y" per point, indices counting from 0.
    qv::CGeomTextWriter out(path);
    if (!out.Open())
        return -1;
    long long i = 0;
    for (const CPoint2D& p : points)
        out.Int(i++).Put(", ").DumpNum(p.x).Put(", ").DumpNum(p.y).Put('\n');
    return out.Commit() ? 1 : -1;
}

int WriteArcText(int number, const TopoArc* arc)
{
    // A null arc writes nothing and returns 0.
    if (arc == nullptr)
        return 0;
    // The file name is relative, "Arc" followed by the number and ".txt".
    qv::CGeomTextWriter out(qv::FormatC("Arc%d.txt", number));
    if (!out.Open())
        return -1;
    for (int i = 0; i < arc->PointCount(); ++i)
        out.Int(i).Put(", ").DumpNum(arc->m_pts[2 * std::size_t(i)]).Put(", ").DumpNum(arc->m_pts[2 * std::size_t(i) + 1]).Put('\n');
    return out.Commit() ? 1 : -1;
}

int WritePointArrayText(const std::string& path, int n, const CPoint2D* points)
{
    qv::CGeomTextWriter out(path);
    if (!out.Open())
        return -1;
    // With null points an empty file is still written and committed.
    for (int i = 0; i < n && points; ++i)
        out.DumpNum(points[i].x).Put(' ').DumpNum(points[i].y).Put('\n');
    return out.Commit() ? 1 : -1;
}
