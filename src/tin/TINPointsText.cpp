// Text point imports and point lists of the point set: x, y, z[, w] and
// id, x, y, z, w text to points files, id-point lists, match-pair lists and
// fixed-width pair reports into point sets, the pairing of two sets and the
// text listing of a set.

#include "tin/TINPoints.h"

#include "numerics/Geometry.h"
#include "numerics/NumericCast.h"
#include "platform/AtomicReplace.h"
#include "platform/CLocale.h"
#include "platform/Interaction.h"
#include "platform/RegularFile.h"
#include "platform/TextScan.h"
#include "tin/TinFileIo.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <initializer_list>
#include <string_view>
#include <sys/types.h>
#include <utility>

namespace {

// The first line's characters that choose a list's format.
constexpr std::size_t kFirstLineChars = 255;
// Characters kept of a pair report's line (its fields take 88).
constexpr std::size_t kReportLineChars = 1023;
constexpr int kReportHeaderLines = 11;
constexpr int kReportWidths[9] = {8, 10, 10, 8, 10, 14, 8, 10, 10};

struct CFileCloser {
    void operator()(std::FILE* fp) const { std::fclose(fp); }
};
using CFilePtr = std::unique_ptr<std::FILE, CFileCloser>;

// The first line of a list with its '\r' removed (files made on Windows),
// its token count and the separator it calls for; false for an empty
// stream. bCommaTest is the test that keeps the comma separator.
struct CListFormat {
    int nTokens = 0;
    qv::ETextSeparator sep = qv::ETextSeparator::Comma;
};

bool ReadListFormat(std::FILE* fp, bool (*bCommaTest)(std::string_view), CListFormat* pFormat)
{
    std::string line;
    if (!qv::ReadLine(fp, &line, kFirstLineChars))
        return false;
    line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
    pFormat->nTokens = CTinPoints::CountTokens(line);
    pFormat->sep = pFormat->nTokens > 1 && !bCommaTest(line) ? qv::ETextSeparator::Blank : qv::ETextSeparator::Comma;
    return true;
}

// Opens both files of an import; the reader at the input's start.
bool OpenImport(const std::string& in, const std::string& out, CFilePtr* pIn, tinio::CPointsFileWriter* pOut)
{
    if (in.empty() || out.empty())
        return false;
    pIn->reset(qv::OpenRegularFile(in, "r"));
    return *pIn && pOut->Open(out);
}

// The stream's position, to go back to after the first line; -1 when the
// stream cannot tell (a pipe).
off_t StartOf(std::FILE* fp)
{
    return ::ftello(fp);
}

bool Rewind(std::FILE* fp, off_t pos)
{
    return pos >= 0 && ::fseeko(fp, pos, SEEK_SET) == 0;
}

// The sets of a reader, created when missing.
bool EnsureSet(std::unique_ptr<CTinPoints>* pp)
{
    if (!*pp)
        pp->reset(new (std::nothrow) CTinPoints());
    return *pp != nullptr;
}

// One field of a pair report: a decimal number filling its whole width
// (leading blanks allowed).
bool ReportField(std::string_view field, double* pValue)
{
    qv::CTextScanner in(field);
    return in.Double(pValue) && in.NextIsEnd();
}

} // namespace

int CTinPoints::CountTokens(const std::string& line)
{
    std::vector<char> buf(line.begin(), line.end());
    buf.push_back('\0');
    return ::CountTokens(buf.data());
}

namespace {

// A list's first line, '\r' removed; false at the end of the input.
bool ReadFirstLine(std::FILE* fp, std::string* pLine)
{
    if (!qv::ReadLine(fp, pLine, kFirstLineChars))
        return false;
    pLine->erase(std::remove(pLine->begin(), pLine->end(), '\r'), pLine->end());
    return true;
}

bool StartsWithNumber(std::string_view line)
{
    qv::CTextScanner in(line);
    double v = 0.0;
    return in.Double(&v);
}

bool StartsWithWholeNumber(std::string_view line)
{
    qv::CTextScanner in(line);
    std::int32_t v = 0;
    return in.Int(&v);
}

// Whether a list's first line is a header (a line of column names, as GIS
// tools write them): it holds a token, and a row cannot begin with it.
bool IsHeaderLine(const std::string& line, bool (*bStartsRow)(std::string_view))
{
    return CTinPoints::CountTokens(line) > 0 && !bStartsRow(line);
}

bool IsBlankLine(std::string_view line)
{
    return line.find_first_not_of(" \t\v\f") == std::string_view::npos;
}

// Goes to the input's start, past a UTF-8 byte-order mark (editors on
// Windows write one); false when the input cannot be placed.
bool RewindPastByteOrderMark(std::FILE* fp)
{
    if (!Rewind(fp, 0))
        return false;
    unsigned char mark[3];
    if (std::fread(mark, 1, 3, fp) == 3 && mark[0] == 0xEF && mark[1] == 0xBB && mark[2] == 0xBF)
        return true;
    return Rewind(fp, 0);
}

// The texts of the lines asked (numbers from 1, 0 for none), read in one
// pass from the input's start; '\r' and a byte-order mark removed.
void FillLineTexts(std::FILE* fp, std::initializer_list<std::pair<std::int64_t, std::string*>> lines)
{
    std::int64_t nLast = 0;
    for (const auto& [n, pText] : lines)
        nLast = std::max(nLast, n);
    if (nLast < 1 || !RewindPastByteOrderMark(fp))
        return;
    std::string line;
    for (std::int64_t i = 1; i <= nLast && ReadFirstLine(fp, &line); ++i)
        for (const auto& [n, pText] : lines)
            if (n == i)
                *pText = line;
}

// The separator a list's first row shows, for the report.
CTinPoints::CTextImport::ESeparator SeparatorOf(const std::string& row, bool bComma)
{
    using ESeparator = CTinPoints::CTextImport::ESeparator;
    if (bComma)
        return ESeparator::Comma;
    // Blanks or tabs between the numbers, not before or after them.
    const std::size_t first = row.find_first_not_of(" \t\v\f");
    const std::size_t end = row.find_last_not_of(" \t\v\f") + 1;
    const std::string_view numbers = std::string_view(row).substr(first, end - first);
    return numbers.find(' ') == std::string_view::npos ? ESeparator::Tabs : ESeparator::Blanks;
}

// Counts a row in one of the report's kinds: how many, and the first line.
void CountRow(std::int64_t line, std::int64_t* pCount, std::int64_t* pFirstLine)
{
    if ((*pCount)++ == 0)
        *pFirstLine = line;
}

// A text import, x, y, z[, w] rows or (bWithId) id, x, y, z[, w] rows: the
// header, the separator and the numbers of a row from the list's first
// lines, then every line a row until the end of the list or a line that is
// not a row of numbers. Rows of fewer numbers than x, y and z are skipped,
// the numbers after those wanted are not read (both counted). 0, -1 or -2
// as the imports give them; the report tells what was read.
int ImportTextRows(const std::string& in, const std::string& out, double cell, bool bWithId,
                   CTinPoints::CTextImport& report)
{
    CFilePtr fin;
    tinio::CPointsFileWriter writer;
    if (!OpenImport(in, out, &fin, &writer) || !RewindPastByteOrderMark(fin.get()))
        return -1;
    const auto startsRow = bWithId ? StartsWithWholeNumber : StartsWithNumber;
    std::string line;
    bool bLine = ReadFirstLine(fin.get(), &line);
    if (bLine && IsHeaderLine(line, startsRow)) {
        report.bHeader = true;
        report.strHeader = line;
        bLine = ReadFirstLine(fin.get(), &line);
    }
    while (bLine && IsBlankLine(line))
        bLine = ReadFirstLine(fin.get(), &line);
    // The separator and the number of values from the first row.
    int nTokens = 0;
    qv::ETextSeparator sep = qv::ETextSeparator::Comma;
    if (bLine && startsRow(line)) {
        nTokens = CTinPoints::CountTokens(line);
        // (An id list's first row too: a decimal id is then told as no row
        // of numbers separated by commas.)
        const bool bComma = nTokens <= 1 || qv::ScansAsNumberCommaNumber(line);
        sep = bComma ? qv::ETextSeparator::Comma : qv::ETextSeparator::Blank;
        report.separator = SeparatorOf(line, bComma);
    }
    // x, y, z and, when the first row has four or more tokens, w; an id
    // list's rows hold id, x, y, z and w.
    report.nRowValues = bWithId ? 5 : nTokens >= 4 ? 4 : 3;
    const int nLeast = bWithId ? 4 : 3;
    if (!RewindPastByteOrderMark(fin.get()))
        return -1;
    if (!bWithId && qv::TraceEnabled())
        qv::TraceText("x, y, z\n");
    qv::CTextScanner scan(fin.get());
    if (report.bHeader)
        scan.SkipLine();
    double v[4] = {0.0, 0.0, 0.0, 1.0};
    while (!scan.AtEnd()) {
        const std::int64_t n = scan.Line();
        std::int32_t id = 0;
        const qv::CLineRow row = scan.ScanLineRow(sep, report.nRowValues, bWithId ? &id : nullptr, v);
        if (!row.bRow) {
            report.nStopLine = n;
            break;
        }
        if (row.bMore)
            CountRow(n, &report.nLong, &report.nFirstLongLine);
        if (row.nValues < nLeast) {
            CountRow(n, &report.nSkipped, &report.nFirstSkippedLine);
            continue;
        }
        if (!writer.Add(v[0], v[1], v[2], v[3]))
            return -1;
    }
    report.nPoints = writer.Count();
    FillLineTexts(fin.get(), {{report.nStopLine, &report.strStopText},
                              {report.nFirstSkippedLine, &report.strFirstSkippedText},
                              {report.nFirstLongLine, &report.strFirstLongText}});
    if (report.nPoints == 0)
        return -2;
    return writer.Finish(cell) ? 0 : -1;
}

} // namespace

int CTinPoints::ImportXYZText(const std::string& in, const std::string& out, double cell, CTextImport* pReport)
{
    CTextImport report;
    const int r = ImportTextRows(in, out, cell, false, report);
    if (pReport)
        *pReport = std::move(report);
    return r;
}

int CTinPoints::ImportIdXYZWText(const std::string& in, const std::string& out, double cell, CTextImport* pReport)
{
    CTextImport report;
    const int r = ImportTextRows(in, out, cell, true, report);
    if (pReport)
        *pReport = std::move(report);
    return r;
}

int CTinPoints::DumpText(const std::string& path) const
{
    qv::CAtomicReplace file(path.empty() ? std::string("tinPoint.txt") : path);
    std::FILE* fp = file.Create() ? file.Stream() : nullptr;
    bool ok = fp != nullptr;
    std::string s;
    for (std::int32_t i = 0; ok && i < m_nPoints; ++i) {
        const TinPoint& p = m_pPoints[std::size_t(i)];
        s += std::to_string(p.id);
        for (const double v : {+p.x, +p.y, +p.z, +p.w}) {
            s += ", ";
            qv::AppendGeneralC(s, v, 15);
        }
        s += '\n';
        if (s.size() >= (1u << 16) || i + 1 == m_nPoints) {
            ok = std::fwrite(s.data(), 1, s.size(), fp) == s.size();
            s.clear();
        }
    }
    if (!ok || !file.Commit()) {
        if (qv::TraceEnabled())
            qv::TraceText("Unable to open file for dump\n");
        return -1;
    }
    return 0;
}

namespace {

// Where the reading of a list that began at start ended: the line that is
// no row (0 when the list was read to its end), its text and the separator.
void TellStop(std::FILE* fp, off_t start, std::int64_t nLine, qv::ETextSeparator sep, qv::CListStop* pStop)
{
    if (!pStop)
        return;
    pStop->nLine = nLine;
    pStop->sep = sep;
    pStop->strText = nLine > 0 ? qv::LineTextAt(fp, start, nLine, kFirstLineChars) : std::string();
}

} // namespace

int CTinPoints::LoadIdPoints(const std::string& path, std::unique_ptr<CTinPoints>* ppSet, qv::CListStop* pStop)
{
    const CFilePtr fp(qv::OpenRegularFile(path, "r"));
    if (!fp)
        return -1;
    return ReadIdPoints(fp.get(), ppSet, pStop);
}

int CTinPoints::ReadIdPoints(std::FILE* fp, std::unique_ptr<CTinPoints>* ppSet, qv::CListStop* pStop)
{
    if (pStop)
        *pStop = qv::CListStop();
    if (!fp || !ppSet)
        return -1;
    if (!EnsureSet(ppSet))
        return -2;
    const off_t start = StartOf(fp);
    CListFormat format;
    if (!ReadListFormat(fp, qv::ScansAsIntCommaNumber, &format))
        return 1;
    if (!Rewind(fp, start))
        return -1;
    // A row a line: the id and at most four numbers, as many as the first
    // line holds.
    qv::CTextScanner scan(fp);
    std::int64_t nStop = 0;
    while (!scan.AtEnd()) {
        const std::int64_t nLine = scan.Line();
        std::int32_t id = 0;
        double v[4] = {0.0, 0.0, 0.0, 0.0};
        const qv::CLineRow row = scan.ScanLineRow(format.sep, std::clamp(format.nTokens, 1, 5), &id, v);
        if (!row.bRow) {
            nStop = nLine;
            break;
        }
        const int n = row.nValues;
        if (n < 3)
            continue;
        TinPoint p{id, v[0], v[1], 0.0, 0.0};
        if (n == 4) {
            p.w = v[2];
        } else if (n >= 5) {
            p.z = v[2];
            p.w = v[3];
        }
        if ((*ppSet)->AddPoint(&p) == -3)
            return -2;
    }
    TellStop(fp, start, nStop, format.sep, pStop);
    return 1;
}

int CTinPoints::LoadPointPairs(const std::string& path, std::unique_ptr<CTinPoints>* pA, std::unique_ptr<CTinPoints>* pB,
                               qv::CListStop* pStop)
{
    const CFilePtr fp(qv::OpenRegularFile(path, "r"));
    if (!fp)
        return -1;
    return ReadPointPairs(fp.get(), pA, pB, pStop);
}

int CTinPoints::ReadPointPairs(std::FILE* fp, std::unique_ptr<CTinPoints>* pA, std::unique_ptr<CTinPoints>* pB,
                               qv::CListStop* pStop)
{
    if (pStop)
        *pStop = qv::CListStop();
    if (!fp || !pA || !pB)
        return -1;
    std::int64_t nNext = *pA ? (*pA)->GetCount() : 0;
    if (!EnsureSet(pA) || !EnsureSet(pB))
        return -2;
    const off_t start = StartOf(fp);
    CListFormat format;
    if (!ReadListFormat(fp, qv::ScansAsNumberCommaNumber, &format))
        return 1;
    if (!Rewind(fp, start))
        return -1;
    // A row a line: the index and at most five numbers, as many as the
    // first line holds.
    qv::CTextScanner scan(fp);
    std::int64_t nStop = 0;
    while (!scan.AtEnd()) {
        const std::int64_t nLine = scan.Line();
        std::int32_t index = 0;
        double v[5] = {0.0, 0.0, 0.0, 0.0, 0.0};
        const qv::CLineRow row = scan.ScanLineRow(format.sep, std::clamp(format.nTokens, 1, 6), &index, v);
        if (!row.bRow) {
            nStop = nLine;
            break;
        }
        const int n = row.nValues;
        if (n < 5)
            continue;
        if (nNext > INT32_MAX)
            return -2;
        const double w = n >= 6 ? v[4] : -1.0;
        const std::int32_t id = static_cast<std::int32_t>(nNext++);
        const TinPoint a{id, v[1], v[0], 0.0, w};
        const TinPoint b{id, v[3], v[2], 0.0, w};
        if ((*pA)->AddPoint(&a) == -3 || (*pB)->AddPoint(&b) == -3)
            return -2;
    }
    TellStop(fp, start, nStop, format.sep, pStop);
    return 1;
}

int CTinPoints::LoadPointPairsReport(const std::string& path, std::unique_ptr<CTinPoints>* pA,
                                     std::unique_ptr<CTinPoints>* pB)
{
    const CFilePtr fp(qv::OpenRegularFile(path, "r"));
    if (!fp)
        return -1;
    return ReadPointPairsReport(fp.get(), pA, pB);
}

int CTinPoints::ReadPointPairsReport(std::FILE* fp, std::unique_ptr<CTinPoints>* pA, std::unique_ptr<CTinPoints>* pB)
{
    if (!fp || !pA || !pB)
        return -1;
    if (!EnsureSet(pA) || !EnsureSet(pB))
        return -2;
    std::string line;
    for (int k = 0; k < kReportHeaderLines; ++k)
        if (!qv::ReadLine(fp, &line, kReportLineChars))
            return 1;
    while (qv::ReadLine(fp, &line, kReportLineChars)) {
        double f[9];
        std::size_t pos = 0;
        int nGood = 0;
        for (; nGood < 9; ++nGood) {
            const std::size_t width = static_cast<std::size_t>(kReportWidths[nGood]);
            if (pos + width > line.size() || !ReportField(std::string_view(line).substr(pos, width), &f[nGood]))
                break;
            pos += width;
        }
        if (nGood < 9)
            break;
        const TinPoint a{qv::TruncToIntSaturated(f[0]), f[4], f[3], 0.0, f[8]};
        const TinPoint b{qv::TruncToIntSaturated(f[1]), f[7], f[6], 0.0, f[8]};
        if ((*pA)->AddPoint(&a) == -3 || (*pB)->AddPoint(&b) == -3)
            return -2;
    }
    return 1;
}

int PointSetsToMatches(const CTinPoints* a, const CTinPoints* b, std::vector<CMatchPair>* out)
{
    if (!a || !b || !out || a->GetCount() != b->GetCount())
        return -1;
    const std::int64_t base = static_cast<std::int64_t>(out->size());
    std::int64_t nAdded = 0;
    for (int i = 0; i < a->GetCount(); ++i) {
        const TinPoint& p = *a->GetPoint(i);
        if (p.id < 0)
            continue;
        const TinPoint& q = *b->GetPoint(i);
        const std::int64_t id = std::min<std::int64_t>(base + nAdded++, INT32_MAX);
        out->emplace_back(static_cast<std::int32_t>(id), CPoint2D(p.x, p.y), CPoint2D(q.x, q.y), +p.w);
    }
    return 1;
}
