// Feeds arbitrary text to the plate's control point file reader. A refused
// file leaves the detector as it was; an accepted one holds a pair count of
// 3 to 40, a frame of 0 to 9, finite points and a finite transform, and
// reads the same twice. The refit from ticks of that frame placed by the
// transform then succeeds or is refused cleanly, and stays finite.
#include "photogrammetry/PlateDetection.h"
#include "numerics/Geometry.h"
#include "FuzzSupport.h"

#include <cmath>
#include <cstring>

namespace {

bool Finite(const CPoint2D& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

bool IsUnset(const CPoint2D& p) { return p == CPoint2D(); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = qvfuzz::ScratchPath(".txt");
    Require(qvfuzz::WriteFile(path, data, size));

    CPlateDetector d;
    const int rc = d.ReadControlPoints(path);
    Require(rc == 1 || rc == -1);
    if (rc != 1) {
        const CPlateDetector fresh;
        Require(d.m_nControl == fresh.m_nControl && d.m_nFrameUsed == fresh.m_nFrameUsed);
        Require(std::memcmp(d.m_dAffine, fresh.m_dAffine, sizeof d.m_dAffine) == 0);
        for (int i = 0; i < CPlateDetector::kMaxControl; ++i)
            Require(IsUnset(d.m_ptPlate[i]) && IsUnset(d.m_ptImage[i]));
        return 0;
    }
    Require(d.m_nControl >= 3 && d.m_nControl <= 40);
    Require(d.m_nFrameUsed >= 0 && d.m_nFrameUsed <= 9);
    for (double v : d.m_dAffine)
        Require(std::isfinite(v));
    for (int i = 0; i < CPlateDetector::kMaxControl; ++i) {
        if (i < d.m_nControl)
            Require(Finite(d.m_ptPlate[i]) && Finite(d.m_ptImage[i]));
        else
            Require(IsUnset(d.m_ptPlate[i]) && IsUnset(d.m_ptImage[i]));
    }

    CPlateDetector again;
    Require(again.ReadControlPoints(path) == 1);
    Require(std::memcmp(again.m_dAffine, d.m_dAffine, sizeof d.m_dAffine) == 0);
    Require(again.m_nControl == d.m_nControl && again.m_nFrameUsed == d.m_nFrameUsed);

    // Two ticks a side on the frame used, detected where the transform puts them.
    const double corner[4][2][2] = {{{-30, 40}, {30, 40}}, {{-30, -40}, {30, -40}},
                                    {{-40, 30}, {-40, -30}}, {{40, 30}, {40, -30}}};
    for (int side = 0; side < 4; ++side) {
        CPlateSideTicks& s = d.m_vFrames[std::size_t(d.m_nFrameUsed)][std::size_t(side)];
        s.m_nTicks = 2;
        for (const auto& p : corner[side]) {
            s.m_vNominal.emplace_back(p[0], p[1]);
            CPoint2D q;
            AffineApply(p[0], p[1], &q, d.m_dAffine);
            s.m_vDetected.push_back(q);
        }
    }
    double before[6];
    std::memcpy(before, d.m_dAffine, sizeof before);
    const int refit = d.FitAffineFromTicks();
    Require(refit == 1 || refit == -1);
    if (refit == -1)
        Require(std::memcmp(before, d.m_dAffine, sizeof before) == 0);
    for (double v : d.m_dAffine)
        Require(std::isfinite(v));
    CPoint2D out;
    Require(d.TickToImage(d.m_nFrameUsed, 3, 1, &out) == 1);
    Require(d.TickToImage(d.m_nFrameUsed, 3, 2, &out) == -1);
    return 0;
}
