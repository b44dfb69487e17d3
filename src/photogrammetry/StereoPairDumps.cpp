#include "photogrammetry/StereoPairDumps.h"

#include "geometry/GeomPolygon.h"
#include "numerics/Geometry.h"

#include "platform/AtomicReplace.h"
#include "platform/CLocale.h"
#include "platform/Interaction.h"

#include <algorithm>
#include <cstdint>
#include <functional>

namespace {

// Writes the text that fill appends, chunk by chunk.
int WriteText(const std::string& strPath, std::size_t nLines, const std::function<void(std::size_t, std::string&)>& fill)
{
    qv::CAtomicReplace file(strPath);
    if (!file.Create() || !file.Stream())
        return -1;
    std::string s;
    for (std::size_t i = 0; i < nLines; ++i) {
        fill(i, s);
        if (s.size() >= (1u << 16) || i + 1 == nLines) {
            if (std::fwrite(s.data(), 1, s.size(), file.Stream()) != s.size())
                return -1;
            s.clear();
        }
    }
    return file.Commit() ? 1 : -1;
}

// The same when the trace is on.
int WriteDump(const std::string& strPath, std::size_t nLines, const std::function<void(std::size_t, std::string&)>& fill)
{
    return qv::TraceEnabled() ? WriteText(strPath, nLines, fill) : 0;
}

void AppendRecord(std::string& s, const TinPoint& p)
{
    const double v[4] = {p.x, p.y, p.z, p.w};
    for (int k = 0; k < 4; ++k) {
        qv::AppendGeneralC(s, v[k], 15);
        s += k < 3 ? ' ' : '\n';
    }
}

std::size_t StrideCount(std::size_t n, int nStep)
{
    const std::size_t step = static_cast<std::size_t>(std::max(nStep, 1));
    return (n + step - 1) / step;
}

} // namespace

int DumpPointSet(const std::string& strPath, const CTinPoints* pPoints, int nStep)
{
    if (!pPoints)
        return 0;
    const std::size_t step = static_cast<std::size_t>(std::max(nStep, 1));
    return WriteText(strPath, StrideCount(std::size_t(pPoints->GetCount()), nStep), [&](std::size_t i, std::string& s) {
        AppendRecord(s, *pPoints->GetPoint(static_cast<int>(i * step)));
    });
}

int DumpTinPointVector(const std::string& strPath, const std::vector<TinPoint>& points, int nStep)
{
    const std::size_t step = static_cast<std::size_t>(std::max(nStep, 1));
    return WriteText(strPath, StrideCount(points.size(), nStep),
                     [&](std::size_t i, std::string& s) { AppendRecord(s, points[i * step]); });
}

int DumpFeatures(const std::string& strPath, const RowProfile& profile)
{
    const std::size_t n = profile.m_vNodes.size();
    return WriteDump(strPath, n + 2, [&](std::size_t i, std::string& s) {
        if (i == 0) {
            s += "%nPixel = " + std::to_string(profile.m_nPixels) + "  nFeatures = " + std::to_string(profile.m_nFeatures)
                 + '\n';
            return;
        }
        if (i == 1) {
            s += "%pos category prevFT nextFT matchPos score\n";
            return;
        }
        const FeatureNode& f = profile.m_vNodes[i - 2];
        s += std::to_string(f.pos) + ' ';
        qv::AppendGeneralC(s, f.category, 6);
        s += ' ' + std::to_string(f.prevFT) + ' ' + std::to_string(f.nextFT) + ' ' + std::to_string(f.matchPos) + ' ';
        qv::AppendGeneralC(s, f.matchPos > 0 ? f.score : 0.0, 6);
        s += '\n';
    });
}

int DumpText(const std::string& strPath, const std::string& strText)
{
    return WriteDump(strPath, 1, [&](std::size_t, std::string& s) { s += strText; });
}

int DumpIntPairs(const std::string& strPath, const std::vector<int>& values)
{
    return WriteDump(strPath, values.size() / 2, [&](std::size_t i, std::string& s) {
        const std::int64_t a = values[2 * i], b = values[2 * i + 1];
        s += std::to_string(a) + ' ' + std::to_string(b) + ' ' + std::to_string(b - a) + '\n';
    });
}

int DumpSpanPairs(const std::string& strPath, const std::vector<int>& values, int nOffsetA, int nOffsetB)
{
    return WriteDump(strPath, values.size() / 2, [&](std::size_t i, std::string& s) {
        const std::int64_t a = std::int64_t(values[2 * i]) + nOffsetA, b = std::int64_t(values[2 * i + 1]) + nOffsetB;
        s += std::to_string(a) + ' ' + std::to_string(b) + ' ' + std::to_string(a - b) + '\n';
    });
}

int DumpArcCentres(const std::string& strPath, const std::vector<TopoArc>& arcs)
{
    return WriteText(strPath, arcs.size(), [&](std::size_t i, std::string& s) {
        const TopoArc& a = arcs[i];
        DRect box;
        PointArrayBounds(a.m_pts, &box);
        s += std::to_string(i) + ' ';
        qv::AppendGeneralC(s, (box.m_dX0 + box.m_dX1) / 2, 15);
        s += ' ';
        qv::AppendGeneralC(s, (box.m_dY0 + box.m_dY1) / 2, 15);
        s += ' ' + std::to_string(a.m_nLeft) + ' ' + std::to_string(a.m_nRight) + '\n';
    });
}
