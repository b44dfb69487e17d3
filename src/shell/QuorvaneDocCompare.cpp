// The comparisons of the document's TIN with check points: the height
// difference of every point the TIN covers, a log beside the document, and
// the difference statistics.
#include "shell/QuorvaneDoc.h"

#include "numerics/Statistics.h"
#include "platform/AtomicReplace.h"
#include "platform/CLocale.h"
#include "platform/Dialogs.h"
#include "platform/FileDialog.h"
#include "platform/Interaction.h"
#include "platform/PathName.h"
#include "platform/RegularFile.h"
#include "platform/Runtime.h"
#include "tin/TinFileIo.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <new>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace qv {

namespace {

constexpr std::size_t kPointRecordBytes = 32; // x, y, z, w
constexpr std::size_t kChunkRecords = 1 << 16;

constexpr const char kMsgNoPointCompared[] = "No point was compared: none lies on the TIN!";
constexpr const char kMsgNoPointWithHeightCompared[] = "No point was compared: none with a height lies on the TIN!";

struct FileCloser {
    void operator()(std::FILE* fp) const
    {
        if (fp)
            std::fclose(fp);
    }
};

// A number as the log writes it: general notation, 15 significant digits.
std::string G15(double v) { return FormatC("%.15g", v); }

bool SameFile(const std::string& a, const std::string& b)
{
    std::error_code ec1, ec2;
    const std::filesystem::path pa = std::filesystem::weakly_canonical(std::filesystem::path(a), ec1);
    const std::filesystem::path pb = std::filesystem::weakly_canonical(std::filesystem::path(b), ec2);
    return !ec1 && !ec2 && pa == pb;
}

// The comparison log: written under a temporary name and put in place when
// it is whole. A log that cannot be created, or whose name is that of one of
// the files it describes, is reported and not written; the comparison
// still runs and shows its results.
class CCompareLog {
public:
    CCompareLog(std::string strPath, const std::vector<std::string>& inputs) : m_strPath(std::move(strPath)), m_file(m_strPath)
    {
        for (const std::string& input : inputs)
            if (!input.empty() && SameFile(input, m_strPath)) {
                Fail();
                return;
            }
        if (!m_file.Create() || !m_file.Stream())
            Fail();
    }

    void Write(const std::string& line)
    {
        if (m_bFailed)
            return;
        if (std::fwrite(line.data(), 1, line.size(), m_file.Stream()) != line.size()) {
            m_file.Abort();
            Fail();
        }
    }

    void Finish()
    {
        if (!m_bFailed && !m_file.Commit())
            Fail();
    }

    // Leaves no log (and an earlier one as it was).
    void Discard()
    {
        if (!m_bFailed)
            m_file.Abort();
        m_bFailed = true;
    }

private:
    void Fail()
    {
        if (!m_bFailed)
            AfxMessageBox("Write file " + m_strPath + " error!", MB_ICONEXCLAMATION);
        m_bFailed = true;
    }

    std::string m_strPath;
    CAtomicReplace m_file;
    bool m_bFailed = false;
};

// The summary line and the two boxes that end both comparisons; false,
// with no log written, when no point was compared (no statistics to give).
// nNoHeight check points had no height (z -4096) and were not compared:
// pane 0 says so.
bool FinishComparison(CCompareLog& log, const std::vector<double>& dz, int n, std::int64_t nNoHeight,
                      std::int64_t start, std::int64_t end)
{
    if (nNoHeight > 0)
        SetStatusText(std::to_string(nNoHeight) +
                      (nNoHeight == 1 ? " check point with no height (z = -4096) was"
                                      : " check points with no height (z = -4096) were") +
                      " not compared.");
    if (n == 0) {
        log.Discard();
        AfxMessageBox(nNoHeight > 0 ? kMsgNoPointWithHeightCompared : kMsgNoPointCompared, MB_ICONEXCLAMATION);
        return false;
    }
    const int count = static_cast<int>(dz.size());
    const double* a = dz.data();
    const double mean = MeanValue(a, count, kNoDataValue);
    const double stddev = StdDevValue(a, mean, count, kNoDataValue);
    const double rms = RmsValue(a, count, kNoDataValue);
    const double minDz = MinValue(a, count, kNoDataValue);
    const double maxDz = MaxValue(a, count, kNoDataValue);
    log.Write(FormatC("%d, ", n) + G15(minDz) + ", " + G15(maxDz) + ", " + G15(mean) + ", " + G15(stddev) + ", " +
              G15(rms) + "\n");
    log.Finish();
    ShowElapsedTime(start, end);
    AfxMessageBox(FormatC("mean: %f stddev: %f RMS: %f", mean, stddev, rms), MB_ICONINFORMATION);
    return true;
}

} // namespace

bool CQuorvaneDoc::ComparesAPoint(std::FILE* fp, std::size_t nRecords, double xStart, double yStart, double xEnd,
                                  double yEnd, bool* pNoHeight) const
{
    if (::fseeko(fp, off_t(tinio::kPointsHeaderSize), SEEK_SET) != 0)
        return false;
    std::vector<unsigned char> chunk;
    try {
        chunk.resize(std::min(nRecords, kChunkRecords) * kPointRecordBytes);
    } catch (const std::bad_alloc&) {
        return true; // told by the comparison itself
    }
    for (std::size_t first = 0; first < nRecords; first += kChunkRecords) {
        const std::size_t n = std::min(kChunkRecords, nRecords - first);
        if (!tinio::ReadExact(fp, chunk.data(), n * kPointRecordBytes))
            return false;
        for (std::size_t k = 0; k < n; ++k) {
            const unsigned char* r = chunk.data() + k * kPointRecordBytes;
            const double x = tinio::GetDouble(r), y = tinio::GetDouble(r + 8), z = tinio::GetDouble(r + 16);
            if (!(x >= xStart && x <= xEnd && y >= yStart && y <= yEnd))
                continue;
            if (z == kNoHeight) {
                if (pNoHeight)
                    *pNoHeight = true;
                continue;
            }
            double zTin;
            if (TinHeightAt(x, y, &zTin) && std::isfinite(zTin - z))
                return true;
        }
    }
    return false;
}

std::string CQuorvaneDoc::GetCompareLogPath() const
{
    return CutAtLastDotInName(m_strPathName) + ".log";
}

bool CQuorvaneDoc::TinHeightAt(double x, double y, double* pZ) const
{
    if (!std::isfinite(x) || !std::isfinite(y) || m_pTin->GetTriangleCount() <= 0)
        return false;
    const double pt[2] = {x, y};
    int tri = -1;
    const int code = m_pTin->FindTriangle(pt, &tri);
    double z;
    if (code >= 0 && code <= 2) {
        const double* v = m_pTin->GetTriangleVertex(tri, code);
        if (!v)
            return false;
        z = v[2];
    } else if (code == 3) {
        // A triangle standing on edge has no height here: such a point is not compared.
        const double pt3[3] = {x, y, std::numeric_limits<double>::quiet_NaN()};
        z = m_pTin->InterpolateZ(pt3, tri);
    } else {
        return false;
    }
    if (!std::isfinite(z))
        return false;
    *pZ = z;
    return true;
}

int CQuorvaneDoc::CompareTinWithPoints(const std::string& strPtsPath)
{
    std::unique_ptr<std::FILE, FileCloser> fp(qv::OpenRegularFile(strPtsPath, "rb"));
    if (!fp) {
        AfxMessageBox("Open file error!\n");
        return -1;
    }
    // The header: count, xmin, ymax, xmax, ymin, dx, dy. The count must fit
    // in what the file holds before anything is sized by it.
    unsigned char h[tinio::kPointsHeaderSize];
    const bool bHeader = tinio::ReadExact(fp.get(), h, sizeof h);
    const std::int32_t count = bHeader ? tinio::GetInt32(h) : -1;
    const std::int64_t rest = bHeader ? tinio::RemainingBytes(fp.get()) : -1;
    if (!bHeader || count < 0 || (rest >= 0 && std::int64_t{count} * std::int64_t{kPointRecordBytes} > rest)) {
        AfxMessageBox("Read points file error!\n");
        return -1;
    }
    const double xmin = tinio::GetDouble(h + 4);
    double ymax = tinio::GetDouble(h + 12);
    const double xmax = tinio::GetDouble(h + 20);
    double ymin = tinio::GetDouble(h + 28);
    if (ymax < ymin)
        std::swap(ymax, ymin);

    // The extent to compare in, offered from the TIN's extent. A rectangle
    // that holds no point on the TIN is refused at OK: one the header's
    // extent misses holds no point at all.
    CExtentInput dlg;
    const std::size_t nRecords = static_cast<std::size_t>(count);
    dlg.m_fnCheckExtent = [&](const CExtentInput& a) -> std::string {
        if (xmin > a.m_dXEnd || xmax < a.m_dXStart || ymin > a.m_dYEnd || ymax < a.m_dYStart)
            return "The rectangle holds no point of " + strPtsPath + "!";
        bool bNoHeight = false;
        if (ComparesAPoint(fp.get(), nRecords, a.m_dXStart, a.m_dYStart, a.m_dXEnd, a.m_dYEnd, &bNoHeight))
            return {};
        return "The rectangle holds no point of " + strPtsPath + (bNoHeight ? " with a height" : "") + " on the TIN!";
    };
    const double* e = m_pTin->GetExtent();
    const double ext[4] = {e[0], e[1], e[2], e[3]};
    double rc[4];
    float cell = 1.0f;
    if (dlg.InputExtent(ext, rc, &cell) != 0)
        return -2;
    if (::fseeko(fp.get(), off_t(tinio::kPointsHeaderSize), SEEK_SET) != 0) {
        AfxMessageBox("Read points file error!\n");
        return -1;
    }
    const double xStart = rc[0], yStart = rc[1], xEnd = rc[2], yEnd = rc[3];

    std::vector<double> dz;
    std::unique_ptr<unsigned char[]> chunk(new (std::nothrow) unsigned char[kChunkRecords * kPointRecordBytes]);
    try {
        dz.assign(static_cast<std::size_t>(count), kNoDataValue);
    } catch (const std::bad_alloc&) {
        chunk.reset();
    }
    if (!chunk) {
        AfxMessageBox("Can not allocate memory for points!\n");
        return -4;
    }

    const std::int64_t start = CurrentTime();
    std::int64_t end;
    int n = 0;
    std::int64_t nNoHeight = 0;
    CCompareLog log(GetCompareLogPath(), {strPtsPath, m_strPathName});
    {
        CWaitCursor wait;
        for (std::size_t first = 0; first < dz.size(); first += kChunkRecords) {
            const std::size_t nRecords = std::min(kChunkRecords, dz.size() - first);
            if (!tinio::ReadExact(fp.get(), chunk.get(), nRecords * kPointRecordBytes))
                break; // the file shrank while it was read: what was read is compared
            for (std::size_t k = 0; k < nRecords; ++k) {
                const unsigned char* r = chunk.get() + k * kPointRecordBytes;
                const double x = tinio::GetDouble(r), y = tinio::GetDouble(r + 8), z = tinio::GetDouble(r + 16);
                if (!(x >= xStart && x <= xEnd && y >= yStart && y <= yEnd))
                    continue;
                if (z == kNoHeight) {
                    ++nNoHeight; // a missing height is not compared
                    continue;
                }
                double zTin;
                if (!TinHeightAt(x, y, &zTin))
                    continue;
                const double d = zTin - z;
                if (!std::isfinite(d))
                    continue; // a point without a usable height is not compared
                dz[first + k] = d;
                ++n;
                log.Write(FormatC("%zu, ", first + k) + G15(x) + ", " + G15(y) + ", " + G15(z) + ", " + G15(d) + "\n");
            }
        }
        fp.reset();
        chunk.reset();
        end = CurrentTime();
    }
    return FinishComparison(log, dz, n, nNoHeight, start, end) ? 0 : -5;
}

int CQuorvaneDoc::CompareTinWithPointsInMask(const std::string& strPtsPath)
{
    CTinPoints points;
    if (points.Load(strPtsPath) < 0) {
        AfxMessageBox("Read points file error!\n");
        return -1;
    }
    // A header whose extent misses some records would leave them out of the
    // index: the extent is then taken from the records.
    if (points.BuildGridIndex(1) < 0) {
        points.UpdateExtent();
        points.BuildGridIndex(1);
    }

    CFileDialog dlg(true, "msk", {}, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                    "Mask Files (*.msk)|*.msk|All Files (*.*)|*.*|");
    if (dlg.DoModal() != IDOK)
        return -1;
    const std::string strMask = dlg.GetPathName();
    std::vector<CSelectRegion> regions;
    if (CTinPoints::LoadRegions(strMask, &regions) < 0 || regions.empty()) {
        AfxMessageBox("Read region file error!\n");
        return -2;
    }

    // A point inside two regions is collected, compared and counted twice.
    std::vector<int> ids;
    std::vector<double> dz;
    try {
        for (const CSelectRegion& region : regions)
            points.SelectInRegion(&region, &ids);
        if (ids.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
            throw std::bad_alloc();
        dz.assign(ids.size(), kNoDataValue);
    } catch (const std::bad_alloc&) {
        AfxMessageBox("Can not allocate memory for points!\n");
        return -4;
    }
    if (ids.empty()) {
        AfxMessageBox("There is no Points in the comparing area!\n");
        return -3;
    }

    const std::int64_t start = CurrentTime();
    std::int64_t end;
    int n = 0;
    std::int64_t nNoHeight = 0;
    CCompareLog log(GetCompareLogPath(), {strPtsPath, strMask, m_strPathName});
    {
        CWaitCursor wait;
        for (std::size_t i = 0; i < ids.size(); ++i) {
            const TinPoint* p = points.GetPoint(ids[i]);
            if (!p)
                continue;
            const double x = p->x, y = p->y, z = p->z;
            if (z == kNoHeight) {
                ++nNoHeight; // a missing height is not compared
                continue;
            }
            double zTin;
            if (!TinHeightAt(x, y, &zTin))
                continue;
            const double d = zTin - z;
            if (!std::isfinite(d))
                continue;
            dz[i] = d;
            ++n;
            log.Write(G15(x) + ", " + G15(y) + ", " + G15(d) + "\n");
        }
        end = CurrentTime();
    }
    return FinishComparison(log, dz, n, nNoHeight, start, end) ? 0 : -5;
}

} // namespace qv
