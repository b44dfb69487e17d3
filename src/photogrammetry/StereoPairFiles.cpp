// Match-pair files and region-match files of the stereo pair. Both are text,
// one record a line, numbers in the C locale; the writers replace a file
// only once it is written whole.

#include "photogrammetry/StereoPair.h"

#include "platform/AtomicReplace.h"
#include "platform/CLocale.h"
#include "platform/RegularFile.h"
#include "platform/TextScan.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <new>
#include <sys/types.h>

namespace {

// The first line's characters that choose the match-pair file's separator.
constexpr std::size_t kFirstLineChars = 255;
// Text gathered before one write.
constexpr std::size_t kWriteChunk = 1 << 16;
// How far a region-match line's centroid may lie from its region's.
constexpr double kCentroidTolerance = 1e-6;

bool WriteText(std::FILE* fp, std::string& s)
{
    const bool ok = std::fwrite(s.data(), 1, s.size(), fp) == s.size();
    s.clear();
    return ok;
}

void AppendValue(std::string& s, double v, const char* pszAfter)
{
    qv::AppendFixedC(s, v, 6);
    s += pszAfter;
}

// "%d, %f, %f, %f, %f, %f": an id, two points row first, and a score, the
// start of both files' lines.
void AppendIdPointsScore(std::string& s, std::int32_t id, const CPoint2D& a, const CPoint2D& b, double score,
                         const char* pszAfter)
{
    s += std::to_string(id);
    s += ", ";
    AppendValue(s, a.y, ", ");
    AppendValue(s, a.x, ", ");
    AppendValue(s, b.y, ", ");
    AppendValue(s, b.x, ", ");
    AppendValue(s, score, pszAfter);
}

// Runs print on the temporary file of the target and renames it over the
// target when it succeeded. 1, or -1.
template <class F> int WriteReplacing(const std::string& strPath, F print)
{
    qv::CAtomicReplace file(strPath);
    if (!file.Create() || !file.Stream())
        return -1;
    if (print(file.Stream()) != 1)
        return -1;
    return file.Commit() ? 1 : -1;
}

// Reads the first line of a match-pair file: its first kFirstLineChars
// characters into *pHead (a '\r' as a blank) and the number of its fields
// over the whole line (the tokens between blanks, commas, tabs and line
// ends), so a long line of wide numbers counts every value. False at the
// end of the stream.
bool ReadFirstLine(std::FILE* fp, std::string* pHead, int* pFields)
{
    pHead->clear();
    int c = std::getc(fp);
    if (c == EOF)
        return false;
    std::int64_t n = 0;
    bool bInField = false;
    for (; c != EOF && c != '\n'; c = std::getc(fp)) {
        const bool bSeparator = c == ' ' || c == ',' || c == '\t' || c == '\r';
        if (pHead->size() < kFirstLineChars)
            pHead->push_back(c == '\r' ? ' ' : static_cast<char>(c));
        if (!bSeparator && !bInField)
            ++n;
        bInField = !bSeparator;
    }
    *pFields = static_cast<int>(std::min<std::int64_t>(n, INT_MAX));
    return true;
}

} // namespace

// ---- match-pair files -----------------------------------------------------------------

int CStereoPair::PrintMatchPairs(std::FILE* fp, const std::vector<CMatchPair>& pairs, int nStart, int nStep)
{
    if (!fp || nStart < 0 || nStep < 1)
        return -1;
    std::string s;
    for (std::size_t i = std::size_t(nStart); i < pairs.size(); i += std::size_t(nStep)) {
        const CMatchPair& p = pairs[i];
        AppendIdPointsScore(s, p.m_nId, p.m_ptLeft, p.m_ptRight, p.m_dScore, "\n");
        if (s.size() >= kWriteChunk && !WriteText(fp, s))
            return -1;
    }
    return WriteText(fp, s) ? 1 : -1;
}

int CStereoPair::WriteMatchPairs(const std::string& strPath, const std::vector<CMatchPair>& pairs, int nStart, int nStep)
{
    if (nStart < 0 || nStep < 1)
        return -1;
    return WriteReplacing(strPath, [&](std::FILE* fp) { return PrintMatchPairs(fp, pairs, nStart, nStep); });
}

int CStereoPair::ReadMatchPairs(const std::string& strPath, std::vector<CMatchPair>* pPairs, qv::CListStop* pStop)
{
    if (!pPairs)
        return -1;
    std::FILE* fp = qv::OpenRegularFile(strPath, "r");
    if (!fp)
        return -1;
    const int r = ScanMatchPairs(fp, pPairs, pStop);
    std::fclose(fp);
    return r;
}

int CStereoPair::ScanMatchPairs(std::FILE* fp, std::vector<CMatchPair>* pPairs, qv::CListStop* pStop)
{
    if (!fp || !pPairs)
        return -1;
    const off_t start = ::ftello(fp);
    std::string line;
    int n = 0;
    if (!ReadFirstLine(fp, &line, &n))
        return 1;
    const qv::ETextSeparator sep =
        n > 1 && !qv::ScansAsNumberCommaNumber(line) ? qv::ETextSeparator::Blank : qv::ETextSeparator::Comma;
    if (start < 0 || ::fseeko(fp, start, SEEK_SET) != 0)
        return -1;
    // A row a line: the id and at most five numbers, as many as the first
    // line holds; a short row never takes the next line's numbers.
    const int nWanted = std::clamp(n, 1, 6);
    qv::CTextScanner in(fp);
    std::int64_t nStop = 0;
    try {
        while (!in.AtEnd()) {
            const std::int64_t nLine = in.Line();
            std::int32_t id = 0;
            double v[5] = {0.0, 0.0, 0.0, 0.0, -1.0};
            const qv::CLineRow row = in.ScanLineRow(sep, nWanted, &id, v);
            if (!row.bRow) {
                nStop = nLine;
                break;
            }
            if (row.nValues < 5)
                continue;
            pPairs->emplace_back(id, CPoint2D(v[1], v[0]), CPoint2D(v[3], v[2]), row.nValues >= 6 ? v[4] : -1.0);
        }
    } catch (const std::bad_alloc&) {
        return -2;
    }
    if (pStop) {
        pStop->nLine = nStop;
        pStop->sep = sep;
        pStop->strText = nStop > 0 ? qv::LineTextAt(fp, start, nStop, kFirstLineChars) : std::string();
    }
    return 1;
}

std::string CStereoPair::MatchPairsStoppedText(const std::string& strPath, const qv::CListStop& stop,
                                               std::size_t nRead, const char* pszPair)
{
    return qv::IdListStoppedText(strPath, stop, nRead, pszPair);
}

// ---- region-match files ----------------------------------------------------------------

int CStereoPair::PrintRegionMatchRecords(std::FILE* fp, int n, const CRegionMatchGetter& get)
{
    if (!fp)
        return -1;
    std::string s;
    CRegionMatchRecord r;
    for (int i = 0; i < n; ++i) {
        if (!get(i, &r))
            continue;
        AppendIdPointsScore(s, r.nId, r.ptCentroid, r.ptMatched, r.dScore, " ");
        for (int k = 0; k < 7; ++k)
            AppendValue(s, r.dParams[k], ", ");
        AppendValue(s, r.dParams[7], "\n");
        if (s.size() >= kWriteChunk && !WriteText(fp, s))
            return -1;
    }
    return WriteText(fp, s) ? 1 : -1;
}

int CStereoPair::WriteRegionMatchRecords(const std::string& strPath, int n, const CRegionMatchGetter& get)
{
    if (n <= 0 || !get)
        return 0;
    return WriteReplacing(strPath, [&](std::FILE* fp) { return PrintRegionMatchRecords(fp, n, get); });
}

int CStereoPair::ReadRegionMatchRecords(const std::string& strPath, int n, const CRegionCentroidOf& centroidOf,
                                        const CRegionMatchSetter& set, qv::CListStop* pStop)
{
    std::FILE* fp = qv::OpenRegularFile(strPath, "r");
    if (!fp)
        return -1;
    const int r = ScanRegionMatchRecords(fp, n, centroidOf, set, pStop);
    std::fclose(fp);
    return r;
}

int CStereoPair::ScanRegionMatchRecords(std::FILE* fp, int n, const CRegionCentroidOf& centroidOf,
                                        const CRegionMatchSetter& set, qv::CListStop* pStop)
{
    if (!fp || !centroidOf || !set)
        return -1;
    const off_t start = ::ftello(fp);
    qv::CTextScanner in(fp);
    // A line that is no region match ends the reading: its result, and
    // where it stopped.
    auto stop = [&](int result, std::int64_t nLine) {
        if (pStop) {
            pStop->nLine = nLine;
            pStop->strText = qv::LineTextAt(fp, start, nLine, kFirstLineChars);
        }
        return result;
    };
    // A record's values stand on its line: a line that ends before them is
    // refused, whatever follows them is not read.
    auto next = [&](double* pValue) { return in.SkipBlanksInLine() && in.Double(pValue); };
    while (!in.AtEnd()) {
        const std::int64_t nLine = in.Line();
        CRegionMatchRecord r;
        // "%d, %lf, %lf,": the id must name a region of that centroid.
        double cy = 0.0, cx = 0.0;
        if (!in.Int(&r.nId) || !in.Literal(',') || !next(&cy) || !in.Literal(',') || !next(&cx))
            return stop(-1, nLine);
        in.Literal(',');
        if (r.nId < 0 || r.nId >= n)
            return stop(-1, nLine);
        const CPoint2D c = centroidOf(r.nId);
        if (!(std::fabs(cx - c.x) <= kCentroidTolerance && std::fabs(cy - c.y) <= kCentroidTolerance))
            return stop(-1, nLine);
        r.ptCentroid = CPoint2D(cx, cy);
        // "%lf, %lf,": the matched position.
        double my = 0.0, mx = 0.0;
        if (!next(&my) || !in.Literal(',') || !next(&mx))
            return stop(-2, nLine);
        in.Literal(',');
        r.ptMatched = CPoint2D(mx, my);
        // The score, then "%lf, " seven times and "%lf\n".
        if (!next(&r.dScore))
            return stop(-3, nLine);
        for (int k = 0; k < 8; ++k) {
            if (!next(&r.dParams[k]))
                return stop(-3, nLine);
            if (k < 7)
                in.Literal(',');
        }
        in.SkipLine();
        set(r.nId, r);
    }
    return 1;
}
