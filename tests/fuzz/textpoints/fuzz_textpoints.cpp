// Feeds arbitrary bytes to the text point imports and the point-list
// readers; the first byte picks one (0 x, y, z text, 1 id-x-y-z-w text, 2
// id-point list, 3 match-pair list, 4 pair report). Imports always finish
// with nothing written (no point read) or a whole points file of finite
// records inside its header's extent; every row is a line (the points and
// the rows skipped never outnumber the lines, the lines told lie in the
// list); a file of those records as text
// imports again to the same records; lists give finite records, pairs in
// step.
#include "platform/CLocale.h"
#include "platform/TextScan.h"
#include "tin/TINPoints.h"

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

void Require(bool ok)
{
    if (!ok)
        std::abort();
}

std::string TempPath(const char* name)
{
    return "/dev/shm/qv-fuzz-" + std::to_string(::getpid()) + "-" + name;
}

void WriteFile(const std::string& path, const std::uint8_t* data, std::size_t size)
{
    std::FILE* fp = std::fopen(path.c_str(), "wb");
    Require(fp != nullptr);
    Require(std::fwrite(data, 1, size, fp) == size);
    std::fclose(fp);
}

std::vector<std::uint8_t> ReadFile(const std::string& path)
{
    std::vector<std::uint8_t> out;
    std::FILE* fp = std::fopen(path.c_str(), "rb");
    Require(fp != nullptr);
    std::uint8_t buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, fp)) > 0)
        out.insert(out.end(), buf, buf + n);
    std::fclose(fp);
    return out;
}

// The records of a points file whose header and size agree, its extent
// holding every record.
std::vector<double> CheckPointsFile(const std::string& path, double cell)
{
    const std::vector<std::uint8_t> b = ReadFile(path);
    Require(b.size() >= 52);
    std::int32_t count;
    double h[6];
    std::memcpy(&count, b.data(), 4);
    std::memcpy(h, b.data() + 4, 48);
    Require(count >= 0 && b.size() == 52 + 32 * std::size_t(count));
    Require(h[4] == cell && h[5] == cell);
    std::vector<double> v((b.size() - 52) / 8);
    if (!v.empty())
        std::memcpy(v.data(), b.data() + 52, b.size() - 52);
    if (count == 0)
        Require(h[0] == 0 && h[1] == 0 && h[2] == 0 && h[3] == 0);
    for (std::size_t i = 0; i < v.size(); i += 4) {
        for (int k = 0; k < 4; ++k)
            Require(std::isfinite(v[i + std::size_t(k)]));
        Require(h[0] <= v[i] && v[i] <= h[2] && h[3] <= v[i + 1] && v[i + 1] <= h[1]);
    }
    return v;
}

void CheckImport(int (*import)(const std::string&, const std::string&, double, CTinPoints::CTextImport*),
                 bool bWithId, const std::uint8_t* data, std::size_t size)
{
    const std::string in = TempPath("in.txt"), out = TempPath("out.pts");
    WriteFile(in, data, size);
    std::remove(out.c_str());
    CTinPoints::CTextImport report;
    const int r = import(in, out, 0.5, &report);
    // No point: nothing written; a stop is inside the list.
    Require(r == 0 || r == -2);
    Require(report.nStopLine >= 0 && report.nSkipped >= 0 && report.strStopText.size() <= 255);
    Require(report.nLong >= 0 && report.strFirstLongText.size() <= 255);
    std::int64_t nLines = 1;
    for (std::size_t i = 0; i < size; ++i)
        nLines += data[i] == '\n';
    Require(report.nStopLine <= nLines && report.nFirstSkippedLine <= nLines && report.nFirstLongLine <= nLines);
    Require(report.nPoints + report.nSkipped + (report.nStopLine > 0) <= nLines);
    if (r == -2) {
        Require(report.nPoints == 0 && ::access(out.c_str(), F_OK) != 0);
        std::remove(in.c_str());
        return;
    }
    const std::vector<double> recs = CheckPointsFile(out, 0.5);
    Require(recs.size() == 4 * std::size_t(report.nPoints));
    // The records as text import to the same records.
    std::string text;
    for (std::size_t i = 0; i < recs.size(); i += 4) {
        if (bWithId)
            text += qv::FormatC("%zu, ", i / 4);
        text += qv::FormatC("%.17g, %.17g, %.17g, %.17g\n", recs[i], recs[i + 1], recs[i + 2], recs[i + 3]);
    }
    WriteFile(in, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    Require(import(in, out, 0.5, nullptr) == 0);
    Require(CheckPointsFile(out, 0.5) == recs);
    std::remove(in.c_str());
    std::remove(out.c_str());
}

void CheckRecords(const CTinPoints& s)
{
    for (int i = 0; i < s.GetCount(); ++i) {
        const TinPoint& p = *s.GetPoint(i);
        Require(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z) && std::isfinite(p.w));
    }
}

// A stop names a line of the input (counted from 1), quoting the start of
// that very line without its '\r', and comes after every row read.
void CheckStop(const qv::CListStop& stop, const std::uint8_t* data, std::size_t size, int nRead)
{
    if (stop.nLine == 0)
        return;
    Require(stop.nLine > nRead && stop.strText.size() <= 255);
    std::int64_t line = 1;
    std::size_t i = 0;
    for (; i < size && line < stop.nLine; ++i)
        line += data[i] == '\n';
    Require(line == stop.nLine);
    std::string text;
    for (; i < size && data[i] != '\n'; ++i)
        if (data[i] != '\r')
            text += char(data[i]);
    Require(text.compare(0, stop.strText.size(), stop.strText) == 0);
}

void CheckLists(int kind, const std::uint8_t* data, std::size_t size)
{
    std::FILE* fp = size ? ::fmemopen(const_cast<std::uint8_t*>(data), size, "r") : std::tmpfile();
    Require(fp != nullptr);
    std::unique_ptr<CTinPoints> a, b;
    qv::CListStop stop;
    if (kind == 2) {
        Require(CTinPoints::ReadIdPoints(fp, &a, &stop) == 1);
        CheckRecords(*a);
        CheckStop(stop, data, size, a->GetCount());
    } else {
        Require((kind == 3 ? CTinPoints::ReadPointPairs(fp, &a, &b, &stop)
                           : CTinPoints::ReadPointPairsReport(fp, &a, &b)) == 1);
        CheckStop(stop, data, size, a->GetCount());
        Require(a->GetCount() == b->GetCount());
        CheckRecords(*a);
        CheckRecords(*b);
        for (int i = 0; i < a->GetCount(); ++i)
            Require(+a->GetPoint(i)->w == +b->GetPoint(i)->w);
        std::vector<CMatchPair> pairs;
        Require(PointSetsToMatches(a.get(), b.get(), &pairs) == 1);
    }
    std::fclose(fp);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const int kind = data[0] % 5;
    if (kind == 0)
        CheckImport(&CTinPoints::ImportXYZText, false, data + 1, size - 1);
    else if (kind == 1)
        CheckImport(&CTinPoints::ImportIdXYZWText, true, data + 1, size - 1);
    else
        CheckLists(kind, data + 1, size - 1);
    return 0;
}
